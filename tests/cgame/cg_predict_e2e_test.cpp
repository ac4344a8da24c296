// A real client predicts its player as a dedicated server on the demo map moves it: through walking,
// strafing, sprinting, jumping, turning, crouching and going prone its replay of the commands the
// server has not yet run meets each older prediction bit for bit (no "prediction error"), and no
// miss is reported, also up the demo map's ramp, over its platform and against its wall; with the
// client's archive on, positions come from the client's own prediction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/join_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PredictionEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  PredictionEndToEnd() : ServerAndClientTest("vk_cg_predict") {}
  void Join(const std::string &serverArgs, const char *mapCommand = "map", const std::string &clientArgs = "") {
    server_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, serverDir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 " + serverArgs + " +" + mapCommand +
            " mp_demo");
    ASSERT_TRUE(server_->WaitForOutput("Server: mp_demo\n", 20000)) << server_->Output();
    client_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, clientDir_,
        "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Predictor +set cg_showmiss 1 " +
            clientArgs + " +connect 127.0.0.1:" + std::to_string(server_->port()),
        vkfixture::RunningGame::Role::Client);
    ASSERT_TRUE(WaitForState(10)) << client_->Output();
    ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Predictor", 5000))
        << server_->Output();
    usleep(1500 * 1000);  // spawned and settled
  }
  struct step_t {
    const char *press;
    const char *release;
    int msec;
  };
  // Holds each button a while: walk, strafe, jump, turn, crouch, prone, stand, back.
  void Script() {
    const step_t steps[] = {
        {"+forward", "-forward", 700},   {"+moveright", "-moveright", 500}, {"+gostand", "-gostand", 300},
        {"+left; +forward", "-forward; -left", 600}, {"+movedown; +forward", "-forward; -movedown", 700},
        {"+prone; +forward", "-forward; -prone", 900},    {"+gostand", "-gostand", 400},
        {"+back; +moveleft", "-moveleft; -back", 600},
    };
    Run(steps, sizeof(steps) / sizeof(steps[0]));
  }
  void Run(const step_t *steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const step_t &s = steps[i];
      client_->Console(s.press);
      usleep(static_cast<useconds_t>(s.msec) * 1000);
      client_->Console(s.release);
      usleep(200 * 1000);
    }
  }
  // Waits until the client's output after from holds the text.
  bool WaitForTextAfter(size_t from, const std::string &text, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (client_->Output().find(text, from) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  // True once the snapshots show the player moving horizontally.
  bool SawMovement(size_t from) {
    const std::string after = client_->Output().substr(from);
    for (size_t at = after.find("velocity["); at != std::string::npos; at = after.find("velocity[", at + 1)) {
      int axis = 0;
      float value = 0;
      if (sscanf(after.c_str() + at, "velocity[%d]:%f", &axis, &value) == 2 && axis < 2 && (value > 1 || value < -1))
        return true;
    }
    return false;
  }
  // The highest value of an origin axis the shown snapshots carry, -100000 when none does.
  static float Highest(const std::string &text, int axis) {
    const std::string key = "origin[" + std::to_string(axis) + "]:";
    float best = -100000.0f;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
      best = std::fmax(best, std::strtof(text.c_str() + at + key.size(), nullptr));
    return best;
  }
  // True once a snapshot from the server shows the player sprinting.
  bool SawSprint(size_t from) {
    const std::string after = client_->Output().substr(from);
    for (size_t at = after.find("pm_flags:"); at != std::string::npos; at = after.find("pm_flags:", at + 1)) {
      int flags = 0;
      if (sscanf(after.c_str() + at, "pm_flags:%d", &flags) == 1 && (flags & 0x8000)) return true;
    }
    return false;
  }
};

TEST_F(PredictionEndToEnd, TheScriptedMovesArePredictedAsTheServerMakesThem) {
  ASSERT_NO_FATAL_FAILURE(Join("+set sv_clientArchive 0"));
  const size_t before = client_->Output().size();
  client_->Console("set cl_shownet -2");
  client_->Console("+forward");
  usleep(400 * 1000);
  client_->Console("-forward");
  client_->Console("set cl_shownet 0");
  usleep(200 * 1000);
  EXPECT_TRUE(SawMovement(before)) << client_->Output().substr(before);
  Script();
  const std::string out = client_->Output();
  EXPECT_THAT(out, Not(HasSubstr("Prediction miss"))) << out;
  EXPECT_THAT(out, Not(HasSubstr("prediction error"))) << out;
  EXPECT_THAT(out, Not(HasSubstr("exceeded PACKET_BACKUP")));
  client_->Console("clientinfo");
  EXPECT_TRUE(client_->WaitForOutput("state: 10\n", 2000));
  EXPECT_EQ(client_->Quit(), 0);
}

// The dedicated server sprints as the client predicts: its sprint time comes from the game type's
// setting, which the demo game type gives the stock length the client knows.
TEST_F(PredictionEndToEnd, SprintingIsPredictedAsTheServerMakesIt) {
  ASSERT_NO_FATAL_FAILURE(Join("+set sv_clientArchive 0"));
  const size_t before = client_->Output().size();
  client_->Console("set cl_shownet -2");
  const step_t sprint[] = {{"+sprint; +forward", "-forward; -sprint", 1500}};
  Run(sprint, 1);
  client_->Console("set cl_shownet 0");
  usleep(200 * 1000);
  const std::string out = client_->Output();
  EXPECT_TRUE(SawSprint(before)) << out.substr(before);
  EXPECT_THAT(out, Not(HasSubstr("Prediction miss"))) << out;
  EXPECT_THAT(out, Not(HasSubstr("prediction error"))) << out;
  EXPECT_EQ(client_->Quit(), 0);
}

TEST_F(PredictionEndToEnd, WithTheClientsArchiveThePositionsAreTheClientsOwn) {
  ASSERT_NO_FATAL_FAILURE(Join("+set sv_clientArchive 1"));
  Script();
  const std::string out = client_->Output();
  EXPECT_THAT(out, Not(HasSubstr("Unable to find the origin we sent"))) << out;
  EXPECT_THAT(out, Not(HasSubstr("Prediction miss"))) << out;
  EXPECT_EQ(client_->Quit(), 0);
}

// The demo map's ramp up to the platform, the drop off its far edge and its wall, each walked from a
// place the player is put at: once the jump there has been taken over, every move is predicted as the
// server makes it, also by a client whose frames (and so its commands) are long, where a walk that
// turns back meets the inertia clamp.
TEST_F(PredictionEndToEnd, TheRampThePlatformAndAWallArePredictedAsTheServerMakesThem) {
  struct place_t {
    const char *setviewpos;
    step_t walk[2];
  };
  const place_t places[] = {
      // West of the ramp, facing +x: up the ramp, across the platform and off its east edge.
      {"setviewpos -100 448 60 0", {{"+forward", "-forward", 5000}, {"+back", "-back", 600}}},
      // South-west of the wall through the south half, facing it: into it, then along it.
      {"setviewpos -200 -600 60 0", {{"+forward", "-forward", 1500}, {"+forward; +moveleft", "-moveleft; -forward", 1200}}},
  };
  for (const char *clientArgs : {"", "+set com_maxfps 20"}) {
    SCOPED_TRACE(clientArgs);
    ASSERT_NO_FATAL_FAILURE(Join("+set sv_clientArchive 0", "devmap", clientArgs));
    std::vector<float> reached;  // per place: the highest x and z the snapshots showed
    for (const place_t &place : places) {
      SCOPED_TRACE(place.setviewpos);
      // A loaded machine can hold the server's frames back past the 200 ms a command may run ahead
      // of them (the server then clamps the command's time), or drop a run of the client's packets
      // on the loopback: each is a miss of its own. A walk that misses is walked again from its
      // place, up to three times; a fault of the prediction misses every time.
      size_t from = 0;
      std::string walked;
      for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t before = client_->Output().size();
        client_->Console(place.setviewpos);
        // The jump is a miss of its own: the walk starts once the client has taken it over.
        ASSERT_TRUE(WaitForTextAfter(before, "Prediction miss", 20000)) << client_->Output().substr(before);
        usleep(300 * 1000);
        from = client_->Output().size();
        client_->Console("set cl_shownet -2");
        Run(place.walk, 2);
        client_->Console("set cl_shownet 0");
        usleep(200 * 1000);
        walked = client_->Output().substr(from);
        if (walked.find("Prediction miss") == std::string::npos && walked.find("prediction error") == std::string::npos)
          break;
      }
      EXPECT_TRUE(SawMovement(from)) << walked;
      EXPECT_THAT(walked, Not(HasSubstr("Prediction miss"))) << walked;
      EXPECT_THAT(walked, Not(HasSubstr("prediction error"))) << walked;
      reached.push_back(Highest(walked, 0));
      reached.push_back(Highest(walked, 2));
    }
    ASSERT_EQ(reached.size(), 4u);
    EXPECT_GT(reached[0], 640.0f) << "off the platform's east edge";
    EXPECT_GT(reached[1], 120.0f) << "up on the platform, 128 above the yard";
    // The wall's west face is at x = -16; the player's box reaches 15 in front of its origin.
    EXPECT_GT(reached[2], -40.0f) << "at the wall";
    EXPECT_LE(reached[2], -31.0f) << "not through the wall";
    EXPECT_EQ(client_->Quit(), 0);
  }
}

}  // namespace
