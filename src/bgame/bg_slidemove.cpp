// The slide move (the box swept along its velocity, sliding along what it hits) and the step slide
// move around it (stepping up onto ledges and down onto ground below).
#include <cmath>

#include "bgame/bg_local.h"

namespace {

// Moves the player for one frame and settles where the feet end up. BG_StepSlideMove first runs
// BG_SlideMove plainly and keeps that result, then may run it again from the start point raised by
// a step, drops the player back down, and keeps whichever attempt got further along the starting
// velocity. BG_SlideMove sweeps the box, collects the planes it hits and bends the velocity along
// them, with BG_SortClipPlanes choosing the order. Origin and velocity are changed directly in the
// player state, so each retry must first restore the saved copies.
constexpr int MAX_BUMPS = 4;
// Two starting planes and one for each bump make six at most. With more than six bumps,
// BG_SlideMove could meet its full-list stop.
constexpr int MAX_CLIP_PLANES = 8;
constexpr float STEP_SIZE = 18.0f;
constexpr float PRONE_STEP_SIZE = 10.0f;
constexpr float STEP_DOWN = 9.0f;

void TracePlayer(player_move_t *pm, trace_t *trace, const float *start, const float *end) {
  BG_PlayerTrace(pm, trace, start, pm->mins, pm->maxs, end, pm->ps->clientNum, pm->traceMask);
}

// The output may be the start array itself, since each component is read before it is written.
void TraceEndPos(const float *start, const float *end, float fraction, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * fraction;
}

// The direction is not normalized, so the result is distance times speed: fit for comparing two
// ends of the same move, not as a length.
float HorizontalProgress(const float *origin, const float *start, const float *dir) {
  return (origin[0] - start[0]) * dir[0] + (origin[1] - start[1]) * dir[1];
}

}  // namespace

// Fills order with plane indices, the plane most against the direction first, and returns that
// lowest dot product. Dots of -0.2, -0.9 and 0.5 give the order 1, 0, 2 and return -0.9. The count
// must not pass MAX_CLIP_PLANES; a count of zero returns 0 and leaves order unwritten.
float BG_SortClipPlanes(const float *direction, const float (*planes)[3], int count, int *order) {
  float dots[MAX_CLIP_PLANES];
  for (int i = 0; i < count; ++i) {
    const float dot = Vec3Dot(planes[i], direction);
    // Insertion: an equal value goes before the earlier one.
    int at = i;
    while (at > 0 && dots[at - 1] >= dot) {
      dots[at] = dots[at - 1];
      order[at] = order[at - 1];
      --at;
    }
    dots[at] = dot;
    order[at] = i;
  }
  return count ? dots[0] : 0.0f;
}

// Returns true if the move hit something, false if the first sweep ran its full length.
bool BG_SlideMove(player_move_t *pm, player_move_locals_t *pml, int gravity) {
  player_state_t *ps = pm->ps;
  vec3_t primalVelocity, endVelocity{};
  Vec3Copy(ps->velocity, primalVelocity);
  if (gravity) {
    endVelocity[0] = ps->velocity[0];
    endVelocity[1] = ps->velocity[1];
    endVelocity[2] = ps->velocity[2] - static_cast<float>(ps->gravity) * pml->frametime;
    // Moving at the mean of the old and new fall speed gives the exact distance under constant
    // gravity. From 100 with gravity 800 over 0.05 seconds, the end speed is 60 and the mean 80, a
    // rise of 4 units. The end speed is clipped alongside and put back after the loop.
    ps->velocity[2] = (ps->velocity[2] + endVelocity[2]) * 0.5f;
    primalVelocity[2] = endVelocity[2];
    if (pml->groundPlane) BG_ClipVelocity(ps->velocity, pml->groundTrace.normal, ps->velocity);
  }
  float planes[MAX_CLIP_PLANES][3];
  int numPlanes = 0;
  if (pml->groundPlane) Vec3Copy(pml->groundTrace.normal, planes[numPlanes++]);
  // The direction of travel counts as a plane as well, so clipping cannot turn the player back
  // against the way they were going.
  Vec3NormalizeTo(ps->velocity, planes[numPlanes++]);

  float timeLeft = pml->frametime;
  int bump = 0;
  for (; bump < MAX_BUMPS; ++bump) {
    vec3_t end;
    Vec3Mad(ps->origin, timeLeft, ps->velocity, end);
    trace_t trace;
    TracePlayer(pm, &trace, ps->origin, end);
    if (trace.allsolid) {
      // Stuck in solid: the fall speed is dropped so that it does not build up from frame to
      // frame, while the horizontal velocity stays.
      ps->velocity[2] = 0.0f;
      return true;
    }
    if (trace.startsolid && BG_PlayerPushEnabled()) Vec3Add(ps->origin, trace.normal, ps->origin);
    if (trace.fraction > 0.0f) TraceEndPos(ps->origin, end, trace.fraction, ps->origin);
    if (trace.fraction == 1.0f) break;
    BG_AddTouchEnt(pm, Trace_GetEntityHitId(&trace));
    // The next bump gets only the unused time: 0.05 seconds with a fraction of 0.4 leaves 0.03.
    timeLeft -= timeLeft * trace.fraction;
    if (numPlanes >= MAX_CLIP_PLANES) {
      Vec3Clear(ps->velocity);
      return true;
    }
    int i = 0;
    for (; i < numPlanes; ++i) {
      if (Vec3Dot(trace.normal, planes[i]) > 0.999f) {
        // The same plane again: nudge off it instead of adding it twice.
        BG_ClipVelocity(ps->velocity, trace.normal, ps->velocity);
        Vec3Add(trace.normal, ps->velocity, ps->velocity);
        break;
      }
    }
    if (i < numPlanes) continue;
    Vec3Copy(trace.normal, planes[numPlanes++]);
    int order[MAX_CLIP_PLANES];
    const float into = BG_SortClipPlanes(ps->velocity, planes, numPlanes, order);
    // The velocity already leads away from every plane, so the rest of the time is spent on it
    // unchanged.
    if (into >= 0.1f) continue;
    // Keeps the hardest hit of the move: a dot of -250 is an impact of 250.
    if (pml->impactSpeed < -into) pml->impactSpeed = -into;
    vec3_t clipVelocity, endClipVelocity;
    const float *first = planes[order[0]];
    BG_ClipVelocity(ps->velocity, first, clipVelocity);
    BG_ClipVelocity(endVelocity, first, endClipVelocity);
    for (int j = 1; j < numPlanes; ++j) {
      const float *plane = planes[order[j]];
      if (Vec3Dot(clipVelocity, plane) >= 0.1f) continue;
      BG_ClipVelocity(clipVelocity, plane, clipVelocity);
      BG_ClipVelocity(endClipVelocity, plane, endClipVelocity);
      if (Vec3Dot(clipVelocity, first) >= 0.0f) continue;
      // Into both planes: slide along their crease.
      vec3_t dir;
      // The cross product of the two normals runs along both surfaces. For walls facing (-1,0,0)
      // and (0,-1,0) it is vertical, so a velocity of (200,200,-50) keeps only its -50.
      Vec3Cross(first, plane, dir);
      Vec3Normalize(dir);
      Vec3Scale(dir, Vec3Dot(dir, ps->velocity), clipVelocity);
      Vec3Scale(dir, Vec3Dot(dir, endVelocity), endClipVelocity);
      for (int k = 1; k < numPlanes; ++k) {
        if (k == j) continue;
        if (Vec3Dot(clipVelocity, planes[order[k]]) < 0.1f) {
          // A third plane blocks the crease, so the player is in a corner and stops dead.
          // Returning here also skips the gravity speed below.
          Vec3Clear(ps->velocity);
          return true;
        }
      }
    }
    Vec3Copy(clipVelocity, ps->velocity);
    Vec3Copy(endClipVelocity, endVelocity);
  }
  if (gravity) Vec3Copy(endVelocity, ps->velocity);
  // While pm_time runs, hits do not cost speed: the velocity from before clipping comes back, with
  // gravity already in it. This must follow the gravity copy, which it overrides.
  if (ps->pm_time) Vec3Copy(primalVelocity, ps->velocity);
  return bump != 0;
}

// Returns 0 after undoing the whole move when a prone body does not fit at the new place, and 1
// when the move stands.
int BG_ProneStepCheck(player_move_t *pm, const float *startOrigin, const float *startVelocity) {
  player_state_t *ps = pm->ps;
  if (!(ps->pm_flags & PMF_PRONE)) return 1;
  if (BG_ProneBodyFits(pm, ps->origin)) return 1;
  Vec3Copy(startOrigin, ps->origin);
  Vec3Copy(startVelocity, ps->velocity);
  return 0;
}

void BG_StepSlideMove(player_move_t *pm, player_move_locals_t *pml, int gravity) {
  player_state_t *ps = pm->ps;
  const bool onLadder = (ps->pm_flags & PMF_LADDER) != 0;
  int onGround = pml->groundPlane && !onLadder;
  if (onLadder || (ps->groundEntityNum == ENTITYNUM_NONE && (ps->pm_flags & PMF_JUMPING) && ps->pm_time)) {
    onGround = 0;
    ps->jumpOriginZ = 0.0f;
    ps->pm_flags &= ~PMF_JUMPING;
  }
  vec3_t startOrigin, startVelocity;
  Vec3Copy(ps->origin, startOrigin);
  Vec3Copy(ps->velocity, startVelocity);
  const bool clipped = BG_SlideMove(pm, pml, gravity);
  float stepSize = (ps->pm_flags & PMF_PRONE) ? PRONE_STEP_SIZE : STEP_SIZE;
  bool jumpStep = false;
  float apex = 0.0f;
  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if ((ps->pm_flags & PMF_JUMPING) && ps->pm_time) {
      ps->pm_flags &= ~PMF_JUMPING;
      ps->jumpOriginZ = 0.0f;
    }
    apex = ps->jumpOriginZ + Jump_GetHeight();
    if (clipped && (ps->pm_flags & PMF_JUMPING) && apex > startOrigin[2]) {
      jumpStep = true;
      stepSize = Jump_GetStepSize();
      // A step may not lift a jump above its apex: with the apex at 140 and a start at 130, a step
      // size of 18 is cut to 10.
      if (startOrigin[2] + stepSize > apex) stepSize = apex - startOrigin[2];
      if (stepSize < 1.0f) return;
    } else if (!(onLadder && ps->velocity[2] > 0.0f)) {
      // In the air only a blocked jump below its apex or a climb up a ladder may step; otherwise
      // the plain slide stands.
      return;
    }
  }
  vec3_t downOrigin, downVelocity;
  Vec3Copy(ps->origin, downOrigin);
  Vec3Copy(ps->velocity, downVelocity);

  float stepUp = 0.0f;
  // A slope steeper than about 26 degrees tries the step even if nothing was hit.
  if (clipped || (pml->groundPlane && pml->groundTrace.normal[2] < 0.9f)) {
    vec3_t up;
    Vec3Copy(startOrigin, up);
    up[2] += stepSize + 1.0f;
    trace_t trace;
    TracePlayer(pm, &trace, startOrigin, up);
    // The extra unit traced is taken off again as headroom: a clear 19 gives a step of 18, a
    // fraction of 0.5 gives 8.5.
    stepUp = (stepSize + 1.0f) * trace.fraction - 1.0f;
    if (stepUp >= 1.0f) {
      Vec3Copy(startOrigin, ps->origin);
      ps->origin[2] += stepUp;
      Vec3Copy(startVelocity, ps->velocity);
      BG_SlideMove(pm, pml, gravity);
    } else {
      stepUp = 0.0f;
    }
  }
  if (onGround || stepUp != 0.0f) {
    vec3_t down;
    Vec3Copy(ps->origin, down);
    // Takes back the rise and, from the ground, reaches 9 units further to follow ground that
    // falls away: 18 up means 27 down.
    down[2] -= stepUp + (onGround ? STEP_DOWN : 0.0f);
    trace_t trace;
    TracePlayer(pm, &trace, ps->origin, down);
    const int hitEntity = Trace_GetEntityHitId(&trace);
    if (trace.fraction < 1.0f && hitEntity < MAX_CLIENTS) {
      // Never step onto another player.
      Vec3Copy(downOrigin, ps->origin);
      Vec3Copy(downVelocity, ps->velocity);
      return;
    }
    if (trace.fraction == 1.0f) {
      // Nothing below: only the rise is undone, not the extra reach, so walking off a ledge
      // becomes a fall.
      if (stepUp != 0.0f) ps->origin[2] -= stepUp;
    } else if (!trace.walkable && trace.normal[2] < 0.3f) {
      // Too steep to stand on, beyond about 72 degrees, so the plain slide is kept.
      Vec3Copy(downOrigin, ps->origin);
      Vec3Copy(downVelocity, ps->velocity);
      return;
    } else {
      TraceEndPos(ps->origin, down, trace.fraction, ps->origin);
      BG_ProjectVelocity(trace.normal, ps->velocity, ps->velocity);
    }
  }
  const float stepped = HorizontalProgress(ps->origin, startOrigin, startVelocity);
  const float slid = HorizontalProgress(downOrigin, startOrigin, startVelocity);
  // A tie goes to the plain slide. Without a step up both ends match horizontally, so this branch
  // is taken and the drop to the ground is made again from the slide's end.
  if (stepped <= slid + 0.001f || (jumpStep && ps->origin[2] >= apex)) {
    Vec3Copy(downOrigin, ps->origin);
    Vec3Copy(downVelocity, ps->velocity);
    if (onGround) {
      vec3_t down;
      Vec3Copy(ps->origin, down);
      down[2] -= STEP_DOWN;
      trace_t trace;
      TracePlayer(pm, &trace, ps->origin, down);
      if (trace.fraction < 1.0f) {
        TraceEndPos(ps->origin, down, trace.fraction, ps->origin);
        BG_ClipVelocity(ps->velocity, trace.normal, ps->velocity);
      }
    }
  }
  if (jumpStep && ps->origin[2] > startOrigin[2]) Jump_ClampVelocity(pm, startOrigin);
  if (!onGround || ps->pm_type >= PM_DEAD || !BG_ProneStepCheck(pm, startOrigin, startVelocity)) return;
  const float dz = ps->origin[2] - startOrigin[2];
  if (std::fabs(dz) <= 0.5f || FloatRoundToInt(dz) == 0) return;
  // In 64 bits: a command's time may lie near the int's end.
  if (pm->stepTime < ps->commandTime || pm->stepTime > int64_t{ps->commandTime} + 1000) {
    pm->stepHeight += dz;
    pm->stepTime = ps->commandTime;
  }
  // The higher the step, the more speed it costs: with a step size of 18, a change of 9 keeps 0.6
  // of the velocity and one of 18 keeps 0.2.
  Vec3Scale(ps->velocity, (1.0f - std::fabs(dz) / stepSize) * 0.8f + 0.19999999f, ps->velocity);
  pm->horizontalSpeed = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
  const int rounded = FloatRoundToInt(std::fabs(dz));
  if (rounded > 3 && ps->groundEntityNum != ENTITYNUM_NONE && BG_FootstepsAllowed(pm)) {
    // A step up or down is a footstep's worth of the bob cycle.
    const int old = ps->bobCycle;
    const int add = (rounded / 2 < 4 ? rounded / 2 : 4);
    // The cycle wraps at 256: a step of 18 adds 4 * 1.25 + 7 = 12, so 250 becomes 6.
    ps->bobCycle = static_cast<int>(static_cast<float>(add) * 1.25f + 7.0f + static_cast<float>(old)) & 255;
    if (BG_BobCycleCrossedFootstep(old, ps->bobCycle)) BG_FootstepEvent(pml, true, ps, pm);
  }
}
