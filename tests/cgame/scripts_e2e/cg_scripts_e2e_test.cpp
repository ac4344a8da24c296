// A client in this process joins a dedicated server on the demo map: its client game loads the
// client scripts, runs the map's client main once and then the connect callback for local client 0,
// spawns the map's client-side crate from entity number 1024 and draws it; a map restart on the
// server gives the crate the same number and runs the restart callback after the main; a full
// restart starts the client's scripts again. A test
// binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_script.h"
#include "fixtures/in_process_client.h"
#include "fixtures/print_capture.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The entity number of the client-side entity named by the targetname, -1 when none is in use.
int ClientSideEntityNamed(const char *name) {
  const scr_string_t id = Scr_FindString(name, SCRIPTINSTANCE_CLIENT);
  if (!id) return -1;
  for (int slot = 0; slot < CG_CLIENT_SIDE_ENTITIES; ++slot)
    if (cg_clientSideEntityInUse[0][slot] && cg_clientSideEntities[0][slot].cent.nextState.targetname == id)
      return cg_clientSideEntities[0][slot].cent.nextState.number;
  return -1;
}

bool InScene(int entityNum) {
  for (const cg_scene_dobj_t &d : cg_scene[0].dobjs)
    if (d.entityNum == entityNum) return true;
  return false;
}

class ClientScriptsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_cg_scripts_server_");
    server_ = vkfixture::StartDemoServer(serverDir_, "+set demo_bots 0");
    ASSERT_TRUE(server_);
    capture_ = std::make_unique<PrintCapture>();
    vkfixture::StartInProcessClient(server_->port(), {{"name", "Scripter"}, {"developer", "1"}, {"developer_script", "1"}});
  }
  void TearDown() override {
    DemoGameTest::TearDown();
    capture_.reset();
  }
  bool RunUntil(const std::function<bool()> &done, int frames = 3000) {
    for (int frame = 0; frame < frames; ++frame) {
      Com_RunFrame();
      if (done()) return true;
    }
    return false;
  }
  std::unique_ptr<PrintCapture> capture_;
};

TEST_F(ClientScriptsEndToEnd, TheDemoMapsClientScriptsRunAndItsCrateIsDrawnAcrossARestart) {
  ASSERT_TRUE(RunUntil([] { return clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap; }))
      << capture_->Text();
  ASSERT_TRUE(CG_ClientScriptsLoaded()) << capture_->Text();
  std::string out = capture_->Text();
  // The level main runs once, before the connect callback of local client 0.
  EXPECT_EQ(Count(out, "mp_demo client main\n"), 1u) << out;
  const size_t main = out.find("mp_demo client main\n");
  const size_t connect = out.find("local client 0 connected\n");
  ASSERT_NE(connect, std::string::npos) << out;
  EXPECT_LT(main, connect);
  EXPECT_EQ(out.find("Could not find script"), std::string::npos) << out;
  EXPECT_EQ(out.find("Could not find label"), std::string::npos) << out;
  // The map's client-only crate takes a client-side number and is drawn.
  const int crate = ClientSideEntityNamed("client_crate");
  ASSERT_GE(crate, CG_FIRST_CLIENT_SIDE_ENTITY);
  EXPECT_NE(out.find("mp_demo client crate " + std::to_string(crate) + "\n"), std::string::npos) << out;
  ASSERT_TRUE(RunUntil([crate] { return InScene(crate); }, 200));
  // The map's own occlusion volume is kept.
  EXPECT_EQ(CG_OcclusionOverrideCount(), 1);

  // The fast restart sends the client the "map_restart" command: the client-side entities are
  // spawned again with the same numbers, and the main runs again before the restart callback.
  server_->Console("fast_restart");
  ASSERT_TRUE(RunUntil([this] { return capture_->Text().find("client map restart\n") != std::string::npos; }))
      << capture_->Text();
  out = capture_->Text();
  const size_t restart = out.find("client map restart\n");
  const size_t secondMain = out.find("mp_demo client main\n", main + 1);
  ASSERT_NE(secondMain, std::string::npos) << out;
  EXPECT_LT(secondMain, restart);
  EXPECT_EQ(ClientSideEntityNamed("client_crate"), crate);
  EXPECT_TRUE(RunUntil([crate] { return InScene(crate); }, 200));

  // A full map restart starts the client game again: main and connect anew.
  server_->Console("map_restart");
  ASSERT_TRUE(RunUntil([this] { return Count(capture_->Text(), "local client 0 connected\n") >= 2; })) << capture_->Text();
  out = capture_->Text();
  EXPECT_EQ(Count(out, "mp_demo client main\n"), 3u) << out;
  ASSERT_TRUE(RunUntil([] { return clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap; }));
  EXPECT_EQ(ClientSideEntityNamed("client_crate"), crate);
}

}  // namespace
