#pragma once
// A dedicated server on the map with the glass floor and a client of this process that joins it,
// with silent footstep aliases of every surface so that the sound log shows which were picked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cgame/cg_events.h"
#include "cgame/cg_test_aliases.h"
#include "client/client_public.h"
#include "fixtures/cg_events_map.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/spine_test_support.h"
#include "sound/sound_public.h"

namespace eventse2e {

constexpr int CLIENT_STATE_ACTIVE = 10;
constexpr const char *kMapPath = "maps/mp/cg_events.d3dbsp";

// Footstep aliases of every surface, each silent, so that the log shows which the client game
// picked; other names are the sound system's.
inline snd_alias_list_t *FindAlias(const char *name) {
  snd_alias_list_t *list = cgtest::FindTestAlias(name);
  return list ? list : SND_FindAliasList(name);
}
inline void AddSilentAliases() {
  for (const char *table : cg_movementTableNames)
    for (int s = 0; s < CG_SURFACE_TYPES; ++s) cgtest::AddTestAlias(std::string(table) + "_" + cg_surfaceNames[s]);
}

class EventsEndToEnd : public ::testing::Test {
 protected:
  explicit EventsEndToEnd(std::string extra = "+set demo_bots 0") : extra_(std::move(extra)) {}
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_cg_events_server_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(fixtures::EventsMap());
    std::string error;
    std::filesystem::create_directories(serverDir_ / "main" / "maps" / "mp");
    ASSERT_TRUE(mapwriter::WriteFile((serverDir_ / "main" / kMapPath).string(), map, &error)) << error;
    server_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, serverDir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 " + extra_ + " +map cg_events");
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
  // Runs frames until the client is in the game with a snapshot to show; false when it never got there.
  bool Enter() {
    for (int frame = 0; frame < 3000 && !(clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap);
         ++frame)
      Com_RunFrame();
    return clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE;
  }
  std::string extra_;
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
};

}  // namespace eventse2e
