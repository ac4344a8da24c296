// A client in this process joins a dedicated server on a map with a glass floor (the demo map's
// default surface makes no footsteps) and walks round: its predicted footsteps are played as
// entity events and asked of the sound system with the glass aliases of the view owner's tables,
// on its entity at its place. A test binary of its own: the client starts as the game program
// starts it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "cgame/cg_events.h"
#include "cgame/cg_test_aliases.h"
#include "client/client_public.h"
#include "fixtures/cg_events_map.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/spine_test_support.h"
#include "sound/sound_public.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;
constexpr const char *kMapPath = "maps/mp/cg_events.d3dbsp";

// Footstep aliases of every surface, each silent, so that the log shows which the client game
// picked; other names are the sound system's.
snd_alias_list_t *FindAlias(const char *name) {
  snd_alias_list_t *list = cgtest::FindTestAlias(name);
  return list ? list : SND_FindAliasList(name);
}
void AddSilentAliases() {
  for (const char *table : cg_movementTableNames)
    for (int s = 0; s < CG_SURFACE_TYPES; ++s) cgtest::AddTestAlias(std::string(table) + "_" + cg_surfaceNames[s]);
}

class EventsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_cg_events_server_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(fixtures::EventsMap());
    std::string error;
    std::filesystem::create_directories(serverDir_ / "main" / "maps" / "mp");
    ASSERT_TRUE(mapwriter::WriteFile((serverDir_ / "main" / kMapPath).string(), map, &error)) << error;
    server_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, serverDir_,
        std::string("+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set demo_bots 0 ") +
            "+map cg_events");
    ASSERT_TRUE(server_->WaitForOutput("Server: cg_events\n", 20000)) << server_->Output();
    AddSilentAliases();
    cg_findAliasList = FindAlias;
    const std::string folder = SpineTestEnterTempFolder();
    std::filesystem::create_directories(folder + "/main/maps/mp");
    ASSERT_TRUE(mapwriter::WriteFile(folder + "/main/" + kMapPath, map, &error)) << error;
    // The test's map is a loose file of the client's own folder.
    vkfixture::StartInProcessClient(server_->port(), "Listener", {{"fs_usedevdir", "1"}});
  }
  void TearDown() override {
    vkfixture::StopInProcessClient();
    cg_findAliasList = SND_FindAliasList;
    server_.reset();
    std::filesystem::remove_all(serverDir_);
  }
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
};

TEST_F(EventsEndToEnd, TheListenersOwnFootstepsPlayTheGlassAliasesOfTheViewOwnerWhereItIs) {
  for (int frame = 0; frame < 3000 && !(clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap);
       ++frame)
    Com_RunFrame();
  ASSERT_EQ(clientUIActives[0].connectionState, CLIENT_STATE_ACTIVE);
  // Walks in a tight circle (about a second round) about where it spawned, on the glass.
  Cbuf_AddText(0, "+forward\n");
  int steps = 0;
  for (int frame = 0; frame < 3000 && steps < 8; ++frame) {
    if (frame % 10 == 0) {
      const float turn[3] = {0, 15, 0};
      CL_AddViewAngles(0, turn);
    }
    const size_t before = cg_soundLog.size();
    Com_RunFrame();
    if (cg_soundLog.size() < before) continue;  // the log kept its newer half
    const cgame_glob_t &cg = cgArray[0];
    for (size_t i = before; i < cg_soundLog.size(); ++i) {
      const cg_sound_log_entry_t &e = cg_soundLog[i];
      if (e.stop || std::string(e.alias).rfind("step_", 0) != 0) continue;
      EXPECT_EQ(e.entityNum & 0x3fffffff, cg.predictedPlayerState.clientNum) << e.alias;
      EXPECT_EQ(std::string(e.alias), "step_run_plr_glass") << "the view owner's table, the glass floor";
      // Played where the predicted player stood when its events ran, at most a frame or two ago.
      float d[3];
      Vec3Sub(e.origin, cg.predictedPlayerState.origin, d);
      EXPECT_LT(Vec3Length(d), 32.0f) << e.alias;
      ++steps;
    }
  }
  Cbuf_AddText(0, "-forward\n");
  EXPECT_GE(steps, 8) << "footsteps heard";
}

}  // namespace
