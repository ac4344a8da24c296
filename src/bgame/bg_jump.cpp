// Jumping: the jump from the ground or a ladder, its event, the slowdown after landing, and the
// apex limit of the step slide move. The registration also holds the slide move's push switch.
#include <cmath>

#include "bgame/bg_local.h"

const dvar_t *jump_height;
const dvar_t *jump_stepSize;
const dvar_t *jump_slowdownEnable;
const dvar_t *jump_ladderPushVel;
const dvar_t *jump_spreadAdd;
const dvar_t *player_push_enabled;

namespace {

constexpr int JUMP_MIN_INTERVAL = 500;
constexpr int SLOWDOWN_LONG = 1800;
constexpr int SLOWDOWN_SHORT = 1200;
constexpr float SLOWDOWN_LOW_LANDING = 18.0f;
constexpr int SURF_NO_FOOTSTEPS = 0x2000;

bool SlowdownEnabled() { return BG_DvarInt(jump_slowdownEnable, 1) != 0; }

// The factor that weakens a jump and brakes a landing while the slowdown runs on pm_time.
float SlowdownScale(int pmTime) { return pmTime >= 1700 ? 2.5f : 1.0f + static_cast<float>(pmTime) * 0.00088235294f; }

}  // namespace

void Jump_RegisterDvars() {
  jump_height = Dvar_RegisterFloat("jump_height", 39.0f, 0.0f, 1000.0f, 0x180, "The maximum height of a player's jump");
  jump_stepSize =
      Dvar_RegisterFloat("jump_stepSize", 18.0f, 0.0f, 64.0f, 0x180, "The maximum step up to the top of a jump arc");
  jump_slowdownEnable = Dvar_RegisterBool("jump_slowdownEnable", true, 0x180, "Slow player movement after jumping");
  jump_ladderPushVel =
      Dvar_RegisterFloat("jump_ladderPushVel", 128.0f, 0.0f, 1024.0f, 0x180, "The velocity of a jump off of a ladder");
  jump_spreadAdd = Dvar_RegisterFloat("jump_spreadAdd", 64.0f, 0.0f, 512.0f, 0x180,
                                      "The amount of spread scale to add as a side effect of jumping");
  player_push_enabled = Dvar_RegisterBool("player_push_enabled", true, 0x80,
                                          "pushes a player 1 inch along the trace normal if startsolid flag is set");
}

bool BG_PlayerPushEnabled() { return BG_DvarInt(player_push_enabled, 1) != 0; }
float Jump_GetHeight() { return BG_DvarValue(jump_height, 39.0f); }
float Jump_GetStepSize() { return BG_DvarValue(jump_stepSize, 18.0f); }

bool Jump_Check(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (ps->pm_flags & PMF_NO_JUMP) return false;
  // In 64 bits: a server's state may carry a jump time anywhere in the int range.
  if (int64_t{pm->cmd.serverTime} - ps->jumpTime < JUMP_MIN_INTERVAL) return false;
  if (ps->pm_flags & (PMF_RESPAWNED | PMF_MANTLE)) return false;
  if (ps->pm_type >= PM_DEAD) return false;
  if (BG_GetStanceFromViewHeight(ps) != 0) return false;
  if (!(pm->cmd.buttons & BUTTON_JUMP)) return false;
  if (pm->oldcmd.buttons & BUTTON_JUMP) {
    // Held from before: it must be released and pressed again.
    pm->cmd.buttons &= ~BUTTON_JUMP;
    return false;
  }
  Jump_Start(pm, pml, Jump_GetHeight());
  Jump_AddSurfaceEvent(ps, pml);
  if (ps->pm_flags & PMF_LADDER) Jump_PushOffLadder(ps, pml);
  BG_AnimScriptEvent(ps, pm->cmd.forwardmove < 0 ? ANIM_EVENT_JUMPBK : ANIM_EVENT_JUMP, false, true);
  return true;
}

void Jump_Start(player_move_t *pm, player_move_locals_t *pml, float height) {
  player_state_t *ps = pm->ps;
  float speedSq = static_cast<float>(ps->gravity) * height * 2.0f;
  if ((ps->pm_flags & PMF_JUMPING) && ps->pm_time <= SLOWDOWN_LONG && SlowdownEnabled())
    speedSq /= SlowdownScale(ps->pm_time);
  pml->walking = 0;
  pml->groundPlane = 0;
  pml->nearGround = 0;
  ps->groundEntityNum = ENTITYNUM_NONE;
  ps->jumpOriginZ = ps->origin[2];
  ps->jumpTime = pm->cmd.serverTime;
  // Without gravity (or with a negative one) a jump has no height to reach.
  ps->velocity[2] = speedSq > 0.0f ? std::sqrt(speedSq) : 0.0f;
  ps->pm_flags &= ~(PMF_TIME_HARDLANDING | PMF_TIME_KNOCKBACK);
  ps->pm_flags |= PMF_JUMPING;
  ps->pm_time = 0;
  ps->sprintState.sprintButtonUpRequired = 0;
  ps->aimSpreadScale += BG_DvarValue(jump_spreadAdd, 64.0f);
  if (ps->aimSpreadScale > 255.0f) ps->aimSpreadScale = 255.0f;
}

void Jump_PushOffLadder(player_state_t *ps, player_move_locals_t *pml) {
  ps->velocity[2] *= 0.75f;
  vec3_t dir = {pml->forward[0], pml->forward[1], 0.0f};
  Vec3Normalize(dir);
  if (Vec3Dot(ps->vLadderVec, pml->forward) < 0.0f) {
    // Facing the ladder: the push goes away from it, mirrored about its plane.
    const float along = Vec3Dot(ps->vLadderVec, dir);
    Vec3Mad(dir, -2.0f * along, ps->vLadderVec, dir);
    Vec3Normalize(dir);
  }
  const float push = BG_DvarValue(jump_ladderPushVel, 128.0f);
  ps->velocity[0] = dir[0] * push;
  ps->velocity[1] = dir[1] * push;
  ps->pm_flags &= ~PMF_LADDER;
}

void Jump_AddSurfaceEvent(player_state_t *ps, player_move_locals_t *pml) {
  if (ps->pm_flags & PMF_LADDER) {
    BG_AddPredictableEventWithParm(ps, EV_JUMP, SURF_TYPE_WOOD);
    return;
  }
  const int flags = pml->groundTrace.surfaceFlags;
  if (flags & SURF_NO_FOOTSTEPS) return;
  const int surface = ps->waterLevel ? SURF_TYPE_WATER : (flags >> 20) & 31;
  if (!surface) return;
  BG_AddPredictableEventWithParm(ps, EV_JUMP, surface);
}

float Jump_ApplySlowdown(player_state_t *ps) {
  float factor;
  if (ps->pm_time > SLOWDOWN_LONG) {
    ps->pm_flags &= ~PMF_JUMPING;
    ps->jumpOriginZ = 0.0f;
    factor = 0.65f;
  } else if (ps->pm_time) {
    factor = 1.0f;
  } else if (ps->origin[2] < ps->jumpOriginZ + SLOWDOWN_LOW_LANDING) {
    // The first ground step after the jump: a landing near the jump's height slows longer.
    ps->pm_time = SLOWDOWN_LONG;
    factor = 0.65f;
  } else {
    ps->pm_time = SLOWDOWN_SHORT;
    factor = 0.5f;
  }
  if (SlowdownEnabled()) Vec3Scale(ps->velocity, factor, ps->velocity);
  return factor;
}

float Jump_GetSlowdownFriction(player_state_t *ps) {
  if (ps->pm_time > SLOWDOWN_LONG) {
    ps->pm_flags &= ~PMF_JUMPING;
    ps->jumpOriginZ = 0.0f;
    return 1.0f;
  }
  return SlowdownEnabled() ? SlowdownScale(ps->pm_time) : 1.0f;
}

void Jump_ClampVelocity(player_move_t *pm, const float *) {
  player_state_t *ps = pm->ps;
  const float room = Jump_GetHeight() + ps->jumpOriginZ - ps->origin[2];
  if (room < 0.1f) {
    ps->velocity[2] = 0.0f;
    return;
  }
  const float mostSq = static_cast<float>(ps->gravity) * room * 2.0f;
  const float most = mostSq > 0.0f ? std::sqrt(mostSq) : 0.0f;
  if (ps->velocity[2] > most) ps->velocity[2] = most;
}
