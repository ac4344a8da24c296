// Footstep events: which event a step makes and with which surface, on the ground and on ladders.
#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

constexpr float LADDER_FOOT_REACH = 31.0f;
// Ladder rungs under the feet: the player's own contents and bodies do not count.
constexpr int LADDER_FOOT_IGNORED_CONTENTS = 0x2000000 | 0x10000 | 0x8000;

}  // namespace

void BG_LadderProbeBox(const player_move_t *pm, float *mins, float *maxs) {
  // Narrower than the player by 6 units on each side and raised 8 above the origin: sides at -15
  // and 15 become -9 and 9.
  Vec3Set(mins, pm->mins[0] + 6.0f, pm->mins[1] + 6.0f, 8.0f);
  // The top never drops below the bottom at 8, so a very low player box cannot turn the probe
  // inside out.
  Vec3Set(maxs, pm->maxs[0] - 6.0f, pm->maxs[1] - 6.0f, pm->maxs[2] > 8.0f ? pm->maxs[2] : 8.0f);
}

bool BG_FootstepsAllowed(const player_move_t *pm) {
  return BG_GetStanceFromViewHeight(pm->ps) == 0 && !(pm->ps->pm_flags & PMF_WALKING) &&
         pm->horizontalSpeed >= BG_DvarValue(player_footstepsThreshhold, 60.0f);
}

int BG_GetFootstepEvent(const player_move_locals_t *pml, const player_state_t *ps) {
  // The first match wins: prone goes before walking, and walking or leaning before sprinting. 0
  // means a silent step.
  if (!BG_GroundSoundsOn(pml, ps, BG_GroundSoundSurface(pml, ps))) return 0;
  if (ps->pm_flags & PMF_PRONE) return EV_FOOTSTEP_PRONE;
  if ((ps->pm_flags & PMF_WALKING) || ps->leanf != 0.0f) return EV_FOOTSTEP_WALK;
  // A sprint is running while its start is later than its last end: start 5000 with end 4200
  // sprints, with end 6000 it runs.
  if (ps->sprintState.lastSprintStart && ps->sprintState.lastSprintEnd < ps->sprintState.lastSprintStart)
    return EV_FOOTSTEP_SPRINT;
  return EV_FOOTSTEP_RUN;
}

void BG_FootstepEvent(const player_move_locals_t *pml, bool allowed, player_state_t *ps, player_move_t *pm) {
  if (!allowed) return;
  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if (!(ps->pm_flags & PMF_LADDER)) return;
    vec3_t mins, maxs, end;
    BG_LadderProbeBox(pm, mins, maxs);
    // Sweeps against the ladder vector: for (1, 0, 0) the box moves 31 units towards -x.
    Vec3Mad(ps->origin, -LADDER_FOOT_REACH, ps->vLadderVec, end);
    trace_t trace;
    BG_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum,
                   pm->traceMask & ~LADDER_FOOT_IGNORED_CONTENTS);
    int surface = trace.fraction < 1.0f ? BG_SurfaceTypeFromFlags(trace.surfaceFlags) : 0;
    // A miss and a surface without a type both give 0; such ladders sound like wood.
    if (!surface) surface = SURF_TYPE_WOOD;
    BG_AddPredictableEventWithParm(ps, EV_FOOTSTEP_RUN, surface);
    return;
  }
  const int event = BG_GetFootstepEvent(pml, ps);
  if (event) BG_AddPredictableEventWithParm(ps, event, BG_GroundSoundSurface(pml, ps));
}
