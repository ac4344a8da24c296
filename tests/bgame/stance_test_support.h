#pragma once
// A player in the stance room moved by whole server-side steps, for the jump, sprint, stance and
// view tests.
#include <gtest/gtest.h>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"
#include "fixtures/stance_maps.h"

namespace stancetest {

inline int ToCmdAngle(float degrees) { return static_cast<int>(std::lround(degrees * 65536.0 / 360.0)) & 0xffff; }

class RoomMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    // Other tests of this binary change the rules' dvars; these tests expect the defaults.
    for (const bg_dvar_row_t &row : bgDvarRows) ResetDvar(*row.handle);
    for (const dvar_t *d :
         {jump_height, jump_stepSize, jump_slowdownEnable, jump_ladderPushVel, jump_spreadAdd, player_push_enabled})
      ResetDvar(d);
    Reset();
  }
  // Internal source: a cheat-protected dvar must come back even when an earlier test cleared sv_cheats.
  static void ResetDvar(const dvar_t *d) {
    dvar_t *dvar = const_cast<dvar_t *>(d);
    Dvar_SetVariant(dvar, dvar->reset, DVAR_SOURCE_INTERNAL);
  }
  // A standing player at rest on the floor at the spot, looking along +x.
  void Reset(float x = 0, float y = 0, float z = 0) {
    ps_ = {};
    ps_.commandTime = 10000;
    ps_.clientNum = 0;
    ps_.gravity = 800;
    ps_.speed = 190;
    ps_.moveSpeedScaleMultiplier = 1.0f;
    ps_.viewHeightTarget = 60;
    ps_.viewHeightCurrent = 60.0f;
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    ps_.deadYaw = 999;
    Vec3Set(ps_.origin, x, y, z);
    cmd_ = {};
    cmd_.serverTime = ps_.commandTime;
    oldcmd_ = cmd_;
    PmoveRecord_Construct(&pm_);
  }
  // Moves by `count` commands of `msec` each with the buttons, moves and view yaw.
  void Run(int count, int msec, int buttons, int forward = 0, int right = 0) {
    for (int i = 0; i < count; ++i) {
      cmd_.serverTime = ps_.commandTime + msec;
      cmd_.buttons = buttons;
      cmd_.forwardmove = static_cast<int8_t>(forward);
      cmd_.rightmove = static_cast<int8_t>(right);
      BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
      BG_PlayerMove(&pm_);
      oldcmd_ = cmd_;
    }
  }
  void LookAt(float pitch, float yaw) {
    cmd_.angles[0] = ToCmdAngle(pitch);
    cmd_.angles[1] = ToCmdAngle(yaw);
  }
  // The events added since the sequence, oldest first.
  std::vector<std::pair<int, int>> EventsSince(int sequence) const {
    std::vector<std::pair<int, int>> out;
    for (int s = sequence; s != ps_.eventSequence; s = (s + 1) & 0xff)
      out.push_back({ps_.events[s & 3], ps_.eventParms[s & 3]});
    return out;
  }
  bool HasEvent(int sequence, int event, int parm = -1) const {
    for (const auto &e : EventsSince(sequence))
      if (e.first == event && (parm < 0 || e.second == parm)) return true;
    return false;
  }
  fixtures::MovementWorld world_{stancemaps::StanceRoom(), "stance_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  usercmd_t cmd_ = {}, oldcmd_ = {};
};

}  // namespace stancetest
