// The gamepad's virtual axes: the axis commands, the linear and squared responses over the fake
// pad, the trigger as the attack axis, the presets and the configuration's axis lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cgame_public.h"
#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/print_capture.h"
#include "platform/pad/pad_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

class GamepadAxes : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInputTestClient();
    if (!Cmd_FindCommand("bindaxis")) CL_RegisterGamepadCommands();
    CL_ResetGamepadAxisBindings();
    Pad_SetDevice(&pad);
    IN_Init();
    // Sticks and triggers as the device reports them: no dead zones.
    Dvar_SetFromStringByNameFromSource("gpad_stick_deadzone_min", "0", DVAR_SOURCE_INTERNAL);
    Dvar_SetFromStringByNameFromSource("gpad_stick_deadzone_max", "0", DVAR_SOURCE_INTERNAL);
    Dvar_SetFromStringByNameFromSource("gpad_button_deadzone", "0", DVAR_SOURCE_INTERNAL);
    GPad_Frame();  // the pad answers
  }
  void TearDown() override {
    pad.state = {};
    GPad_Frame();
    Pad_SetDevice(nullptr);
    IN_Init();
    CL_ResetGamepadAxisBindings();
    clInput = {};
    ResetClientRecords();
    NET_Shutdown();
  }

 public:
  static std::string Run(const std::string &line) { return RunAndCapture(line); }
  void Sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry, uint8_t rightTrigger = 0) {
    pad.state.thumbLX = lx;
    pad.state.thumbLY = ly;
    pad.state.thumbRX = rx;
    pad.state.thumbRY = ry;
    pad.state.rightTrigger = rightTrigger;
    GPad_Frame();
  }
  FakePadDevice pad;
};

TEST_F(GamepadAxes, BindaxisUpperCasesItsNamesAndDefaultsToSquared) {
  Run("bindaxis a_lstick_y va_forward");
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_FORWARD].realAxis, 3);
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_FORWARD].inputType, MAP_SQUARED);
  Run("bindaxis A_RTRIGGER VA_ATTACK map_linear");
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_ATTACK].realAxis, 4);
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_ATTACK].inputType, MAP_LINEAR);

  struct Case {
    const char *line;
    const char *printed;
  };
  const char *usage = "bindaxis <real axis> [virtual axis] : setup pad axis\n";
  const Case cases[] = {
      {"bindaxis", usage},
      {"bindaxis A_LSTICK_X", usage},
      {"bindaxis A_NOSE VA_SIDE", "\"A_NOSE\" isn't a valid axis\n"},
      {"bindaxis A_LSTICK_X VA_ELBOW", "\"VA_ELBOW\" isn't a valid axis\n"},
      {"bindaxis A_LSTICK_X VA_SIDE MAP_CUBED", "\"MAP_CUBED\" isn't a valid input type\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.line), c.printed) << c.line;
    EXPECT_EQ(clGamepadAxes[0].bindings[VA_SIDE].realAxis, -1) << "nothing changes: " << c.line;
  }
}

TEST_F(GamepadAxes, UnbindallaxisKeepsTheInputTypes) {
  Run("bindaxis A_RSTICK_X VA_YAW MAP_LINEAR");
  Run("unbindallaxis");
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_YAW].realAxis, -1);
  EXPECT_EQ(clGamepadAxes[0].bindings[VA_YAW].inputType, MAP_LINEAR);
  EXPECT_EQ(CL_GamepadAxisValue(0, VA_YAW), 0.0f);
}

TEST_F(GamepadAxes, ResponsesFollowTheStick) {
  Run("bindaxis A_LSTICK_X VA_SIDE");
  Run("bindaxis A_LSTICK_Y VA_FORWARD");
  Run("bindaxis A_RSTICK_X VA_YAW MAP_LINEAR");
  Run("bindaxis A_LTRIGGER VA_UP");
  // Half way on both axes of the left stick: each squared axis gives 0.5 x sqrt(0.5).
  Sticks(16384, 16384, 16384, 0);
  const float half = 16384.0f / 32767.0f;
  EXPECT_NEAR(CL_GamepadAxisValue(0, VA_SIDE), half * std::sqrt(2 * half * half), 1e-4);
  EXPECT_NEAR(CL_GamepadAxisValue(0, VA_FORWARD), 0.5f * std::sqrt(0.5f), 1e-3);
  EXPECT_NEAR(CL_GamepadAxisValue(0, VA_YAW), half, 1e-4) << "linear";
  EXPECT_EQ(CL_GamepadAxisValue(0, VA_PITCH), 0.0f) << "unbound";
  // Pushed the other way, the squared response keeps the sign.
  Sticks(-16384, 0, 0, 0);
  EXPECT_NEAR(CL_GamepadAxisValue(0, VA_SIDE), -half * half, 1e-4);
  // A trigger has no partner: squared is its value squared.
  pad.state.leftTrigger = 128;
  GPad_Frame();
  const float trigger = 128.0f / 255.0f;
  EXPECT_NEAR(CL_GamepadAxisValue(0, VA_UP), trigger * trigger, 1e-4);
}

// Dead zones that meet leave no band between the dead and the full zone: a stick at their common
// edge reads as at rest, where it divided 0 by 0 and handed the axes a NaN to convert.
TEST_F(GamepadAxes, DeadZonesThatMeetLeaveTheStickAtTheirEdgeAtRest) {
  Run("bindaxis A_LSTICK_X VA_SIDE MAP_LINEAR");
  Run("bindaxis A_LSTICK_Y VA_FORWARD");
  struct {
    const char *deadMin, *deadMax;
    int16_t x;
    float expected;
  } cases[] = {
      {"1", "0", 32767, 0.0f},       // the whole travel is dead, the edge at full deflection
      {"0.5", "0.5", 16384, 1.0f},   // just past the edge, both zones meet at half way
      {"0.5", "0.5", 16383, 0.0f},   // just before it
      {"0.2", "0.01", 32767, 1.0f},  // the defaults: full deflection
  };
  for (const auto &c : cases) {
    Dvar_SetFromStringByNameFromSource("gpad_stick_deadzone_min", c.deadMin, DVAR_SOURCE_INTERNAL);
    Dvar_SetFromStringByNameFromSource("gpad_stick_deadzone_max", c.deadMax, DVAR_SOURCE_INTERNAL);
    Sticks(c.x, 0, 0, 0);
    const float side = CL_GamepadAxisValue(0, VA_SIDE);
    EXPECT_TRUE(std::isfinite(side)) << c.deadMin << " " << c.deadMax;
    EXPECT_NEAR(side, c.expected, 1e-4) << c.deadMin << " " << c.deadMax << " " << c.x;
    EXPECT_EQ(CL_GamepadAxisValue(0, VA_FORWARD), 0.0f);
  }
}

TEST_F(GamepadAxes, TheRightTriggerFiresAtTheAnalogAttackThreshold) {
  Run("bindaxis A_RTRIGGER VA_ATTACK MAP_LINEAR");
  CL_SetState(0, CA_ACTIVE);
  cls.frametime = 50;
  cls.frame_msec = 50;
  Dvar_SetFromStringByName("cl_modcontrollercheatprotection", "0");
  Dvar_SetFromStringByName("cl_ingame", "1");
  const float threshold = Dvar_FindVar("cl_analog_attack_threshold")->current.value;
  const uint8_t below = static_cast<uint8_t>(threshold * 255.0f - 2.0f);
  const uint8_t above = static_cast<uint8_t>(threshold * 255.0f + 2.0f);
  ASSERT_TRUE(CL_GamepadInUse(0));
  usercmd_t cmd;
  Sticks(0, 0, 0, 0, below);
  CL_BuildUserCmd(0, &cmd);
  EXPECT_EQ(cmd.buttons & 0x1, 0);
  Sticks(0, 0, 0, 0, above);
  EXPECT_GE(CL_GamepadAxisValue(0, VA_ATTACK), threshold);
  CL_BuildUserCmd(0, &cmd);
  EXPECT_EQ(cmd.buttons & 0x1, 0x1);
}

TEST_F(GamepadAxes, PresetsRunTheConfigurationTheirDvarNames) {
  static std::vector<std::string> execs;
  static cmd_function_s execRecord;
  Cmd_RemoveCommand("exec");
  Cmd_AddCommand("exec", [] { execs.push_back(Cmd_GetArg(1)); }, &execRecord);
  execs.clear();
  Run("bindgpsticksconfigs");
  Run("bindgpbuttonsconfigs");
  EXPECT_EQ(execs, (std::vector<std::string>{"thumbstick_default", "buttons_default"}));
  Dvar_SetStringByName("gpad_sticksConfig", "");
  Run("bindgpsticksconfigs");
  EXPECT_EQ(execs.size(), 2u) << "an empty name runs nothing";
  // A name that would end the exec line and run a command of its own is refused.
  Dvar_SetStringByName("gpad_sticksConfig", "x; quit");
  EXPECT_THAT(Run("bindgpsticksconfigs"), ::testing::HasSubstr("isn't a valid configuration name"));
  EXPECT_EQ(execs.size(), 2u);
  Dvar_SetStringByName("gpad_sticksConfig", "thumbstick_default");
  Cmd_RemoveCommand("exec");
  Cmd_Init();
}

TEST_F(GamepadAxes, ASpectatorsButtonsSetTheCommandsBitsOnlyWhileSpectating) {
  CL_SetState(0, CA_ACTIVE);
  cls.frametime = 50;
  cls.frame_msec = 50;
  Dvar_SetFromStringByName("cl_modcontrollercheatprotection", "0");
  Dvar_SetFromStringByName("cl_ingame", "1");
  if (!Dvar_FindVar("cg_thirdPerson")) Dvar_RegisterBool("cg_thirdPerson", false, DVAR_CHEAT, "");
  Sticks(0, 0, 0, 0);
  ASSERT_TRUE(CL_GamepadInUse(0));
  usercmd_t cmd;
  // A press and release within one frame, as the gamepad's spectator keys send them.
  const auto tap = [](const char *button) { Run(std::string("+") + button + " 200 1\n-" + button + " 200 1"); };
  struct row_t {
    const char *what;
    int pmType, otherFlags;
    const char *button;
    int bits;
    bool anglesCleared;
  };
  const row_t rows[] = {
      {"a playing player: nothing", 0, 0, "toggleSpec", 0, false},
      {"a spectator's toggle: third person and the attack bit", 4, 0, "toggleSpec", 0x1, true},
      {"next while following", 0, 0x2, "specNext", 0x1, true},
      {"previous while following", 0, 0x2, "specPrev", 0x800, true},
  };
  // The client game reads the following flags from its own snapshot.
  static cg_snapshot_t snap;
  cg_snapshot_t *const savedSnap = cgArray[0].nextSnap;
  cgArray[0].nextSnap = &snap;
  for (const row_t &r : rows) {
    clients[0].snap.ps.pm_type = r.pmType;
    clients[0].snap.ps.otherFlags = snap.ps.otherFlags = r.otherFlags;
    clients[0].viewAngles[0] = 10.0f;
    clients[0].viewAngles[1] = 20.0f;
    tap(r.button);
    CL_BuildUserCmd(0, &cmd);
    EXPECT_EQ(cmd.buttons & 0x801, r.bits) << r.what;
    EXPECT_EQ(clients[0].viewAngles[1] == 0.0f, r.anglesCleared) << r.what;
    // Used up: the next command carries nothing of it.
    CL_BuildUserCmd(0, &cmd);
    EXPECT_EQ(cmd.buttons & 0x801, 0) << r.what;
  }
  EXPECT_TRUE(Dvar_GetBoolByName("cg_thirdPerson"));
  Dvar_SetBoolByName("cg_thirdPerson", false);
  clients[0].snap.ps = {};
  snap.ps = {};
  cgArray[0].nextSnap = savedSnap;
}

}  // namespace
