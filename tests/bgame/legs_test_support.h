#pragma once
// The legs' rules after a move step, run on a player of its own: no world, no traces.
#include "bgame/bg_animation_local.h"

namespace legstest {

// A standing player on a concrete floor, moving forward at the given speed in steps of msec, for
// the legs' rules after each move step.
struct StandingMover {
  explicit StandingMover(float speed, int msec = 50, int clientNum = 0);
  // Runs the legs' rules count times; the events they added.
  int Steps(int count);
  player_state_t ps = {};
  player_move_t pm;
  player_move_locals_t pml = {};
};

inline StandingMover::StandingMover(float speed, int msec, int clientNum) {
  // The context's state is its owner's to clear: the legs read the command's moves and buttons.
  BG_ClearPlayerMoveState(&pm);
  pm.ps = &ps;
  ps.clientNum = clientNum;
  ps.speed = 190;
  ps.moveSpeedScaleMultiplier = 1.0f;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60;
  ps.groundEntityNum = ENTITYNUM_WORLD;
  ps.velocity[0] = speed;
  pm.cmd.forwardmove = 127;
  pml.msec = msec;
  pml.groundTrace.surfaceFlags = 5 << 20;
}

inline int StandingMover::Steps(int count) {
  int events = 0;
  for (int i = 0; i < count; ++i) {
    const int before = ps.eventSequence;
    BG_Footsteps(&pm, &pml);
    events += ps.eventSequence - before;
  }
  return events;
}

}  // namespace legstest
