// What the player stands on, landings with their fall damage and events, and foliage sounds.
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

constexpr int SURF_NODAMAGE = 0x1;
constexpr int SURF_SLICK = 0x2;
constexpr int SURF_NOSTEPS = 0x2000;
constexpr int CONTENTS_FOLIAGE = 0x2;

// Tried in this order: up first, then sideways, then down, then the diagonals.
constexpr int ESCAPE_OFFSETS[26][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},  {0, 1, 1},    {-1, 0, 0},  {0, -1, 0}, {1, 0, 0},   {0, 1, 0},
    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1},   {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},   {-1, 1, 1},
    {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},   {-1, 1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
};

// Sweeps the player's own box and skips the player's own entity. Passing the same point as start
// and end turns the sweep into a test of whether the box fits there.
void TracePlayer(player_move_t *pm, trace_t *trace, const float *start, const float *end) {
  BG_PlayerTrace(pm, trace, start, pm->mins, pm->maxs, end, pm->ps->clientNum, pm->traceMask);
}

// Clears the ground entity and the three ground fields together, so that later code never sees a
// half-grounded state. Velocity and pm_flags are left to the caller.
void Airborne(player_move_t *pm, player_move_locals_t *pml) {
  pm->ps->groundEntityNum = ENTITYNUM_NONE;
  pml->walking = 0;
  pml->groundPlane = 0;
  pml->nearGround = 0;
}

void EndJumpSlowdown(player_state_t *ps) {
  ps->pm_flags &= ~PMF_JUMPING;
  ps->jumpOriginZ = 0.0f;
}

void PlayJumpAnim(player_move_t *pm) {
  BG_AnimScriptEvent(pm->ps, pm->cmd.forwardmove < 0 ? ANIM_EVENT_JUMPBK : ANIM_EVENT_JUMP, false, true);
}

}  // namespace

// Any water level above 0 replaces the ground's own type, but a no-steps surface gives 0 even in
// water.
int BG_GroundSoundSurface(const player_move_locals_t *pml, const player_state_t *ps) {
  if (pml->groundTrace.surfaceFlags & SURF_NOSTEPS) return 0;
  return ps->waterLevel ? SURF_TYPE_WATER : BG_SurfaceTypeFromFlags(pml->groundTrace.surfaceFlags);
}

bool BG_GroundSoundsOn(const player_move_locals_t *pml, const player_state_t *ps, int surface) {
  return !(pml->groundTrace.surfaceFlags & SURF_NOSTEPS) && (surface || ps->waterLevel);
}

// The surface is encoded by adding its type to the base event, so the pain events must stay in the
// same order as the surface types. The result is 0 when the ground makes no sound.
int BG_GetLandingPainEvent(const player_move_locals_t *pml, const player_state_t *ps) {
  const int surface = BG_GroundSoundSurface(pml, ps);
  return BG_GroundSoundsOn(pml, ps, surface) ? EV_LANDING_PAIN_DEFAULT + surface : 0;
}

// Tries the 26 neighbouring points one unit away and moves the origin to the first where the box
// fits, then settles it downward. On success the caller's trace is the settling one, so the caller
// can go on with it. On failure the origin is unchanged and the player is already marked airborne.
int BG_CorrectAllSolid(player_move_t *pm, player_move_locals_t *pml, trace_t *trace) {
  player_state_t *ps = pm->ps;
  for (const int *offset : ESCAPE_OFFSETS) {
    vec3_t point;
    for (int i = 0; i < 3; ++i) point[i] = ps->origin[i] + static_cast<float>(offset[i]);
    TracePlayer(pm, trace, point, point);
    if (trace->startsolid) continue;
    Vec3Copy(point, ps->origin);
    vec3_t down;
    Vec3Copy(point, down);
    // From an upward offset this ends 0.25 below the old height, as deep as the usual probe in
    // BG_GroundTrace. Starting at z 100, the point is 101 and the end 99.75; a fraction of 0.8
    // settles the player at 100.
    down[2] -= 1.25f;
    TracePlayer(pm, trace, point, down);
    pml->groundTrace = *trace;
    for (int i = 0; i < 3; ++i) ps->origin[i] = point[i] + (down[i] - point[i]) * trace->fraction;
    return 1;
  }
  Airborne(pm, pml);
  EndJumpSlowdown(ps);
  return 0;
}

void BG_GroundTraceMissed(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  trace_t trace;
  vec3_t down;
  Vec3Copy(ps->origin, down);
  // Read before the entity is cleared below: it tells a player who has just left the ground from
  // one already in the air. Only the first gets the long probe, and the jump animation plays only
  // if 64 units below are clear.
  if (ps->groundEntityNum != ENTITYNUM_NONE) {
    down[2] -= 64.0f;
    TracePlayer(pm, &trace, ps->origin, down);
    if (trace.fraction == 1.0f) {
      PlayJumpAnim(pm);
      pml->nearGround = 0;
    } else {
      // One 64th of the 64 unit probe is one unit, the same reach as the short probe in the other
      // branch.
      pml->nearGround = trace.fraction < 1.0f / 64.0f;
    }
  } else {
    down[2] -= 1.0f;
    TracePlayer(pm, &trace, ps->origin, down);
    pml->nearGround = trace.fraction < 1.0f;
  }
  ps->groundEntityNum = ENTITYNUM_NONE;
  pml->groundPlane = 0;
  pml->walking = 0;
}

// Works out the impact from the position and velocity before the move, since the current velocity
// may already have been changed by the contact. Needs pml->groundTrace to hold the surface landed
// on.
void BG_CrashLand(player_state_t *ps, player_move_locals_t *pml) {
  if (ps->waterLevel == 3) return;
  const float g = static_cast<float>(ps->gravity);
  // A state received with no gravity has no fall to compute.
  if (!(g > 0.0f)) return;
  // Solves previous z + b*t - g/2*t*t = current z for the time of impact. With g 800, b -400 and a
  // drop of 10, the impact speed is about 419.5 and h is 110: the height of a fall from rest that
  // ends at that speed.
  const float a = -g * 0.5f, b = pml->previousVelocity[2], c = pml->previousOrigin[2] - ps->origin[2];
  const float den = b * b - 4.0f * a * c;
  // The player is now higher than the arc could have reached, so there is no impact time and the
  // root would not be a number.
  if (den < 0.0f) return;
  const float t = (-b - std::sqrt(den)) / (2.0f * a);
  const float v = -(b - g * t);
  const float h = v * v / (2.0f * g);

  const float minHeight = BG_DvarValue(bg_fallDamageMinHeight, 128.0f);
  const float maxHeight = BG_DvarValue(bg_fallDamageMaxHeight, 300.0f);
  int damage = 0;
  if (minHeight >= maxHeight) {
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "bg_fallDamageMaxHeight must be greater than bg_fallDamageMinHeight\n");
  } else if (h > minHeight && !(pml->groundTrace.surfaceFlags & SURF_NODAMAGE) && ps->pm_type < PM_DEAD) {
    if (h >= maxHeight) {
      damage = 100;
    } else {
      // With the fallback limits 128 and 300, a fall of 214 gives 86 / 172, or 50 damage. A fall
      // just over the minimum truncates to 0 and is handled as harmless.
      damage = static_cast<int>((h - minHeight) / (maxHeight - minHeight) * 100.0f);
      if (damage > 100) damage = 100;
    }
  }
  // Halving can turn 1 into 0, which then takes the path without damage.
  if (damage && ps->waterLevel == 2) damage /= 2;

  int dip = 0;
  if (h > 12.0f) {
    // Held before the conversion: a server's state may carry any velocity, and a fall from far
    // enough dips past the int's end.
    const float steps = ((h - 12.0f) * 0.03846154f + 1.0f) * 4.0f;
    // The dip starts at about 4 just above a height of 12, is about 8 at 38 and reaches its cap of
    // 24 near 142.
    dip = steps >= 24.0f ? 24 : static_cast<int>(steps);
    BG_AnimScriptEvent(ps, ANIM_EVENT_LAND, false, true);
  }
  const int surface = BG_GroundSoundSurface(pml, ps);
  const bool sounds = BG_GroundSoundsOn(pml, ps, surface);
  if (!damage) {
    if (h <= 4.0f) return;
    if (h < 8.0f) {
      if (sounds) BG_AddMoveEventWithParm(ps, EV_FOOTSTEP_WALK, surface);
    } else if (h < 12.0f) {
      if (sounds) BG_AddMoveEventWithParm(ps, EV_FOOTSTEP_RUN, surface);
    } else {
      Vec3Scale(ps->velocity, 0.67f, ps->velocity);
      if (sounds) BG_AddMoveEventWithParm(ps, EV_LANDING_DEFAULT + surface, dip);
    }
    return;
  }
  float factor = 0.67f;
  if (damage < 100 && !(pml->groundTrace.surfaceFlags & SURF_SLICK)) {
    // Damage 10 gives 850 ms and a factor of 0.395. From damage 29 the factor is 0.2, and from 43
    // the time stays at 2000. Full damage or slick ground sets no timer and keeps 0.67.
    const int slow = damage * 35 + 500;
    ps->pm_flags |= PMF_TIME_HARDLANDING;
    ps->pm_time = slow < 2000 ? slow : 2000;
    factor = slow >= 1500 ? 0.2f : 0.5f - static_cast<float>(slow - 500) * 0.001f * 0.3f;
  }
  Vec3Scale(ps->velocity, factor, ps->velocity);
  BG_AddMoveEventWithParm(ps, BG_GetLandingPainEvent(pml, ps), damage);
}

void BG_GroundTrace(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  vec3_t start, end;
  Vec3Copy(ps->origin, start);
  Vec3Copy(ps->origin, end);
  if (ps->eFlags & 0x300) {
    end[2] -= 1.0f;
  } else {
    start[2] += 0.25f;
    end[2] -= 0.25f;
  }
  trace_t trace;
  TracePlayer(pm, &trace, start, end);
  pml->groundTrace = trace;
  // A failed correction has already set the airborne state, so nothing is left to do here.
  if (trace.allsolid && !BG_CorrectAllSolid(pm, pml, &trace)) return;
  if (trace.startsolid) {
    // Only the raised start may be blocked, so the probe is repeated from just under the origin
    // before giving up.
    start[2] = ps->origin[2] - 0.001f;
    TracePlayer(pm, &trace, start, end);
    if (trace.startsolid) {
      Airborne(pm, pml);
      return;
    }
    // Landing damage and sounds read their surface flags from this copy, so it must follow the
    // repeated trace.
    pml->groundTrace = trace;
  }
  if (trace.fraction == 1.0f) {
    BG_GroundTraceMissed(pm, pml);
    return;
  }
  // Rising off the plane faster than 10 units per second counts as leaving it. Running up a slope
  // moves along the plane, gives a product near 0 and stays grounded.
  if (!(ps->pm_flags & PMF_LADDER) && ps->velocity[2] > 0.0f && Vec3Dot(ps->velocity, trace.normal) > 10.0f) {
    PlayJumpAnim(pm);
    Airborne(pm, pml);
    return;
  }
  if (!trace.walkable) {
    // Too steep to stand on: the plane is kept, but with no ground entity a later step onto
    // walkable ground still counts as a landing.
    ps->groundEntityNum = ENTITYNUM_NONE;
    pml->groundPlane = 1;
    pml->nearGround = 1;
    pml->walking = 0;
    EndJumpSlowdown(ps);
    return;
  }
  pml->groundPlane = 1;
  pml->nearGround = 1;
  pml->walking = 1;
  // Must run before the entity is stored below, because the old value is the only sign that the
  // player was in the air.
  if (ps->groundEntityNum == ENTITYNUM_NONE) BG_CrashLand(ps, pml);
  ps->groundEntityNum = Trace_GetEntityHitId(&trace);
  BG_AddTouchEnt(pm, ps->groundEntityNum);
}

void BG_FoliageSounds(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const float minSpeed = BG_DvarValue(bg_foliagesnd_minspeed, 40.0f);
  const int now = ps->commandTime;
  if (pm->horizontalSpeed >= minSpeed) {
    const float maxSpeed = BG_DvarValue(bg_foliagesnd_maxspeed, 180.0f);
    // With the fallback settings a speed of 110 gives f 0.5 and an interval of 1000 ms.
    float f = (pm->horizontalSpeed - minSpeed) / (maxSpeed - minSpeed);
    if (f > 1.0f) f = 1.0f;
    const int slow = BG_DvarInt(bg_foliagesnd_slowinterval, 1500), fast = BG_DvarInt(bg_foliagesnd_fastinterval, 500);
    // Held in the int range, the time's sums in 64 bits: a server's settings may make the intervals
    // any int (whose float rounds past the end, and equal speeds give no number), and a server's
    // state may carry any sound time.
    const int interval = TruncToIntClamped(static_cast<float>(slow) + static_cast<float>(fast - slow) * f);
    if (int64_t{ps->foliageSoundTime} + interval < now) {
      vec3_t mins, maxs;
      Vec3Scale(pm->mins, 0.75f, mins);
      Vec3Scale(pm->maxs, 0.75f, maxs);
      maxs[2] = pm->maxs[2] * 0.9f;
      trace_t trace;
      // A trace without movement, using a shrunken box so that merely brushing the foliage stays
      // silent.
      BG_PlayerTrace(pm, &trace, ps->origin, mins, maxs, ps->origin, ps->clientNum, CONTENTS_FOLIAGE);
      if (trace.startsolid) {
        BG_AddMoveEventWithParm(ps, EV_FOLIAGE_SOUND, 0);
        // Restarted only when a sound plays, so a player outside foliage is tested again on the
        // next call.
        ps->foliageSoundTime = now;
      }
    }
  } else if (int64_t{ps->foliageSoundTime} + BG_DvarInt(bg_foliagesnd_resetinterval, 500) < now) {
    // After a slow spell the timer is cleared, so the next fast move through foliage need not wait
    // out the old interval.
    ps->foliageSoundTime = 0;
  }
}
