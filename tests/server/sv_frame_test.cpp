// The server frame: real time turned into whole game frames of 1000 / sv_fps ms.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "server/server.h"

namespace {

class ServerFrame : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "sv_frame_room");
    G_InitEntityPool();
    sv_fps = Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_NOFLAG, "Server frames per second");
    sv_timeout = Dvar_RegisterInt("sv_timeout", 240, 0, 1800, DVAR_NOFLAG, "seconds without any message");
    sv_connectTimeout = Dvar_RegisterInt("sv_connectTimeout", 45, 0, 1800, DVAR_NOFLAG,
                                         "seconds without any message when a client is loading");
    sv_zombietime =
        Dvar_RegisterInt("sv_zombietime", 2, 0, 1800, DVAR_NOFLAG, "seconds to sync messages after disconnect");
    sv.timeResidual = 0;
    svs.time = 0;
    level.time = 0;
  }
};

TEST_F(ServerFrame, EngineFramesBecomeWholeGameFramesAtTheStep) {
  struct Case {
    int fps, engineMsec, engineFrames;
    int step;                   // server time per game frame
    std::vector<int> runAfter;  // engine frames (1-based) after which a game frame ran
  } cases[] = {
      {20, 16, 10, 50, {4, 7, 10}},  // 64, 62, 60 ms of residual: every third or fourth engine frame
      {30, 16, 5, 33, {3, 5}},       // 33 ms, not 33.3
      {20, 120, 1, 50, {1, 1}},      // a slow engine frame runs two game frames back to back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fps);
    Dvar_SetInt(sv_fps, c.fps);
    sv.timeResidual = 0;
    svs.time = 0;
    level.time = 0;
    std::vector<int> ranAfter;
    for (int i = 1; i <= c.engineFrames; ++i) {
      const int before = level.framenum;
      SV_Frame(c.engineMsec);
      for (int n = before; n < level.framenum; ++n) ranAfter.push_back(i);
      EXPECT_EQ(level.time, svs.time) << "the game runs at the server time";
    }
    const std::vector<int> &expected = c.runAfter;
    EXPECT_EQ(ranAfter, expected);
    EXPECT_EQ(svs.time, static_cast<int>(expected.size()) * c.step);
    EXPECT_EQ(sv.timeResidual, c.engineMsec * c.engineFrames - svs.time);
  }
}

}  // namespace

namespace {

TEST(ServerId, EverySpawnAdvancesTheHighBitsAndSixteenSpawnsComeBackToTheStart) {
  const int first = SV_AdvanceServerId();
  EXPECT_EQ(first & 0x0F, 0);
  EXPECT_NE(first & 0xF0, 0);
  int id = first;
  for (int i = 0; i < 14; ++i) {
    const int next = SV_AdvanceServerId();
    EXPECT_NE(next & 0xF0, 0) << "never 0";
    EXPECT_EQ(next, id == 0xF0 ? 0x10 : id + 0x10);
    id = next;
  }
  // The sixteenth spawn comes back to the first one's id: the high bits take fifteen values.
  EXPECT_EQ(SV_AdvanceServerId(), first);
}

}  // namespace
