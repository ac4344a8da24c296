// The aim assist: stick input through a view-input graph into turn rates that accelerate, the
// slowdown over an enemy, the lock-on that follows a target, the melee turn toward its victim
// and the melee charge, over the frame's aim targets projected onto the screen.
#include "cgame/cg_aim_assist.h"
#include "cgame/cg_frame.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/database_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"

// One state per local client. AimAssist_BuildScreenTargets writes the view and the screen targets,
// the step functions read them and keep their own progress here from one step to the next.
aim_assist_state_t aaGlobArray[CG_MAX_LOCAL_CLIENTS];
// Filled by the entity pass, nearest first. Copying it to the current list leaves it filled and
// insertion does not look for duplicates, so AimTarget_ClearBuildList has to run before a new pass
// or an entity would stand in it twice.
aim_target_list_t aimTargetBuildList[CG_MAX_LOCAL_CLIENTS];
aim_target_list_t aimTargetCurrentList[CG_MAX_LOCAL_CLIENTS];
// Shapes for the stick input; aim_input_graph_index picks the one ShapeStickInput reads.
graph_float_t aimViewInputGraphs[AIM_VIEW_INPUT_GRAPHS];

namespace {
// This bit and the next are tested together as the mask 0x300: a mounted player needs no ammo for
// the slowdown and takes the sight fraction from the button.
constexpr int PLAYER_EFLAGS_TURRET = 0x100;
constexpr int PLAYER_EFLAGS_VEHICLE = 0x200;
constexpr int BUTTON_MELEE = 0x4;
constexpr int BUTTON_ADS = 0x800;
constexpr int WEAPSTATE_MELEE = 13;
constexpr int CENTITY_IN_NEXT_SNAPSHOT = 0x2;
// The reciprocal of 0.75 x tan(32.5 degrees): the turn scale is 1 at the default view.
constexpr float FOV_TURN_SCALE = 2.0929139f;
constexpr float NEAR_PLANE = 4.0f;
// Slightly below 1 (about 0.9995), so a point exactly on the edge of the field of view lands just
// inside the screen limit of 1.
constexpr float PROJECTION_SCALE = 1.0f - 1.0f / 2048.0f;
// Start value for the screen bounds, far outside the -1 to 1 range, so that the first projected
// corner replaces both the minimum and the maximum.
constexpr float SCREEN_LIMIT = 131072.0f;

struct aim_dvars_t {
  const dvar_t *inputGraphEnabled, *inputGraphDebug, *inputGraphIndex;
  const dvar_t *turnratePitch, *turnratePitchAds, *turnrateYaw, *turnrateYawAds;
  const dvar_t *accelEnabled, *accelDebug, *accelLerp;
  const dvar_t *slowdownEnabled, *slowdownDebug, *slowdownWidth, *slowdownHeight, *slowdownExtWidth,
      *slowdownExtHeight, *slowdownPitch, *slowdownPitchAds, *slowdownYaw, *slowdownYawAds;
  const dvar_t *autoaimLerp, *autoaimEnabled, *autoaimDebug, *autoaimWidth, *autoaimHeight;
  const dvar_t *meleeEnabled, *meleeDebug, *meleeLerp, *meleeWidth, *meleeHeight, *meleeRange, *bayonetRange,
      *meleeMaxPitch;
  const dvar_t *lockonEnabled, *lockonDebug, *lockonDeflection, *lockonStrength, *lockonWidth, *lockonHeight;
  const dvar_t *scaleViewAxis;
};
// All handles are null until AimAssist_RegisterDvars has run. The steps read them without a test,
// which is why RunAimStep checks one of them before it calls a step.
aim_dvars_t aim;

struct aim_target_dvars_t {
  const dvar_t *sentientRadius, *sentientHalfHeight, *expandOnScreen, *expandFastUpdates, *minDistance,
      *fastInterval, *slowInterval;
};
// Registered apart from the handles above, by AimTarget_RegisterDvars. AimTarget_ConsiderEntity
// takes no targets while sentientRadius is still null.
aim_target_dvars_t aimTarget;

// The three helpers fix the flag to DVAR_CHEAT, so that the long registration lists state just a
// name, a default, a range and a text.
const dvar_t *Bool(const char *name, bool value, const char *description) {
  return Dvar_RegisterBool(name, value, DVAR_CHEAT, description);
}
const dvar_t *Float(const char *name, float value, float min, float max, const char *description) {
  return Dvar_RegisterFloat(name, value, min, max, DVAR_CHEAT, description);
}
const dvar_t *Int(const char *name, int value, int min, int max, const char *description) {
  return Dvar_RegisterInt(name, value, min, max, DVAR_CHEAT, description);
}

// A client without a controller (a negative number) is checked against pad 0. AimAssist_MouseStep
// leaves the view alone when this is true.
bool PadConnected(int localClientNum) {
  const int controller = CL_ControllerForLocalClient(localClientNum);
  const gpad_state_t *pad = GPad_GetState(controller >= 0 ? controller : 0);
  return pad && pad->present;
}

// Does not clamp: the result stays between the two ends only while f is within 0 to 1.
float Lerp(float from, float to, float f) { return from + (to - from) * f; }
// Zero counts as positive. That does no harm in StepTurnRates, where a centred axis gives a speed
// of 0 to multiply with.
float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// A body without the tag has no aim tag: the project's player model carries no "j_helmet", and a
// drop for every player in view would end every game, so the target takes its default height.
bool DefaultTagPos(int localClientNum, centity_t *cent, const char *tagName, float *out) {
  const DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj) return false;
  const uint16_t name = Scr_FindString(tagName, SCRIPTINSTANCE_SERVER);
  uint8_t bone = CG_BONE_NOT_LOOKED_UP;
  // The bone is looked up before the position is asked for, so a missing tag ends here with out
  // unwritten. Callers must test the result before they read the position.
  if (!name || !DObjGetBoneIndex(obj, name, &bone)) return false;
  CachedTag_NoCache_GetTagPos(localClientNum, cent, out, tagName);
  return true;
}

// Until the client traces through entities, the world alone hides a target.
bool DefaultLineOfSight(int, centity_t *, const float *from, const float *to) {
  trace_t trace;
  const float zero[3] = {0, 0, 0};
  // Zero extents turn the box trace into a line. Anything hit before the end leaves the fraction
  // below 1 and hides the target.
  CG_TraceWorldBox(&trace, from, to, zero, zero, 0x803003);
  return trace.fraction >= 1.0f;
}

// Null when no weapon is held (number 0 or below). Callers test for it before AimAssistRange,
// which reads the definition unchecked.
const weapon_def_t *CurrentWeapon(const player_state_t *ps, int localClientNum) {
  const int weapon = CG_GetPlayerCurrentWeapon(ps, localClientNum);
  return weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
}

// Blends the hip range into the sight range: with 800 and 1200, a fraction of 0.25 gives 900.
float AimAssistRange(const weapon_def_t *weapon, float adsFraction) {
  return Lerp(weapon->aimAssistRange, weapon->aimAssistRangeAds, adsFraction);
}

bool InRegion(const aim_screen_target_t &t, const float *region) {
  return t.minX <= region[0] && t.maxX >= -region[0] && t.minY <= region[1] && t.maxY >= -region[1];
}

// The first (most central) screen target in the region within range, or null.
const aim_screen_target_t *FirstInRegion(const aim_assist_state_t &state, const float *region, float range) {
  // The list is sorted by the distance of each box's centre from the screen centre, so the first
  // match is the most central one and the search can stop there.
  for (int i = 0; i < state.screenTargetCount; ++i) {
    const aim_screen_target_t &t = state.screenTargets[i];
    // Both sides are squared, which saves a root; a target exactly at the range still counts.
    if (t.distSqr <= range * range && InRegion(t, region)) return &t;
  }
  return nullptr;
}

// The screen list is rebuilt with new positions in it each frame, so a target is remembered by
// entity number and looked up again here. Null means it is no longer on the screen.
const aim_screen_target_t *FindScreenTarget(const aim_assist_state_t &state, int entityNum) {
  for (int i = 0; i < state.screenTargetCount; ++i)
    if (state.screenTargets[i].entityNum == entityNum) return &state.screenTargets[i];
  return nullptr;
}

void RegionFromDvars(const dvar_t *width, const dvar_t *height, const aim_assist_state_t &state, float scaleX,
                     float scaleY, float *region) {
  // A full width in virtual pixels over the view width gives a half extent in screen units: 90 /
  // 640 is 0.14, and -0.14 to 0.14 covers 14 percent of the screen's span of 2, which is 90 pixels
  // of 640.
  region[0] = width->current.value * scaleX / state.viewWidth;
  region[1] = height->current.value * scaleY / state.viewHeight;
}

void UpdateRegions(int localClientNum, aim_assist_state_t &state) {
  float scaleX = 1.0f, scaleY = 1.0f;
  // Without a placement the scales stay 1, which fits the 640 by 480 view AimAssist_ClearState
  // falls back to.
  if (uiClient.localPlacement) {
    if (const screen_placement_t *place = uiClient.localPlacement(localClientNum)) {
      scaleX = place->scaleVirtualToReal[0];
      scaleY = place->scaleVirtualToReal[1];
    }
  }
  // Still the answer of the previous step, since ComputeSlowdown runs later. A target is therefore
  // caught with the normal region and held with the extended one, which stops flicker at the
  // border when the extended one is larger.
  if (state.slowdownActive)
    RegionFromDvars(aim.slowdownExtWidth, aim.slowdownExtHeight, state, scaleX, scaleY, state.slowdownRegion);
  else
    RegionFromDvars(aim.slowdownWidth, aim.slowdownHeight, state, scaleX, scaleY, state.slowdownRegion);
  RegionFromDvars(aim.autoaimWidth, aim.autoaimHeight, state, scaleX, scaleY, state.autoAimRegion);
  RegionFromDvars(aim.meleeWidth, aim.meleeHeight, state, scaleX, scaleY, state.autoMeleeRegion);
  RegionFromDvars(aim.lockonWidth, aim.lockonHeight, state, scaleX, scaleY, state.lockOnRegion);
  // These two regions follow the zoom and cover about the same angle at each field of view; the
  // slowdown and lock-on regions keep their size on the screen. The scaling must come after the
  // regions are written afresh, or it would pile up from step to step.
  for (float *region : {state.autoAimRegion, state.autoMeleeRegion}) {
    region[0] *= state.fovRegionScale;
    region[1] *= state.fovRegionScale;
  }
}

// Has to run before the turn, slowdown and lock-on steps, which all blend their hip and sight
// values by this fraction.
void UpdateAdsFraction(aim_assist_state_t &state, const aim_input_t &input) {
  state.adsFraction = input.ps->fWeaponPosFrac;
  // On a mount the button alone decides: holding it counts as fully sighted, whatever the weapon's
  // own position fraction says.
  if ((input.ps->eFlags & (PLAYER_EFLAGS_TURRET | PLAYER_EFLAGS_VEHICLE)) && (input.buttons & BUTTON_ADS))
    state.adsFraction = 1.0f;
}

float ViewSensitivity() {
  const dvar_t *dvar = Dvar_FindVar("input_viewSensitivity");
  // The type is checked before the float is read, and a value under 0.001 is refused, so that a
  // zero or negative setting cannot stop or reverse the turn. The fallback is 1.
  if (dvar && dvar->type == DVAR_TYPE_FLOAT && dvar->current.value >= 0.001f) return dvar->current.value;
  return 1.0f;
}

void ShapeStickInput(float *pitchAxis, float *yawAxis) {
  if (aim.inputGraphEnabled->current.enabled) {
    // The length of the stick vector, not of one axis. A full diagonal reaches 1.41 and is held to
    // 1, the end of the range AimAssist_ParseGraph guarantees a knot for.
    float m = sqrtf(*pitchAxis * *pitchAxis + *yawAxis * *yawAxis);
    m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
    // The graph gives a factor, not a new length. Both axes take the same factor, so the direction
    // of the stick is kept.
    const float g = GraphFloat_GetValue(&aimViewInputGraphs[aim.inputGraphIndex->current.integer], m);
    const float inPitch = *pitchAxis, inYaw = *yawAxis;
    *pitchAxis *= g;
    *yawAxis *= g;
    if (aim.inputGraphDebug->current.enabled) {
      Com_Printf(CON_CHANNEL_PLAYERWEAP, "Input Pit = %f, Output Pit = %f\n", inPitch, *pitchAxis);
      Com_Printf(CON_CHANNEL_PLAYERWEAP, "Input Yaw = %f, Output Yaw = %f\n", inYaw, *yawAxis);
    }
  }
  if (aim.scaleViewAxis->current.enabled) {
    const float p = fabsf(*pitchAxis), y = fabsf(*yawAxis);
    // Weakens the smaller axis by the gap between the two: yaw 0.8 with pitch 0.3 leaves a pitch
    // of 0.3 x 0.5 = 0.15, which makes a nearly level turn more level. Equal axes stay as they
    // are.
    if (y > p) *pitchAxis *= 1.0f - (y - p);
    else *yawAxis *= 1.0f - (p - y);
  }
}

// Gives the factors StepTurnRates puts on the turn rates, 1 when nothing slows the view. The
// result is also kept in the state, where the next UpdateRegions reads it to choose the region
// size.
void ComputeSlowdown(aim_assist_state_t &state, const aim_input_t &input, float *pitchScale, float *yawScale) {
  *pitchScale = *yawScale = 1.0f;
  state.slowdownActive = false;
  state.slowdownTarget = AIM_NO_TARGET;
  const player_state_t *ps = input.ps;
  const weapon_def_t *weapon = aim.slowdownEnabled->current.enabled ? CurrentWeapon(ps, input.localClientNum) : nullptr;
  if (weapon) {
    const bool mounted = (ps->eFlags & (PLAYER_EFLAGS_TURRET | PLAYER_EFLAGS_VEHICLE)) != 0;
    // The index is checked against the array size before use; a weapon without a valid clip or
    // ammo slot counts as having 0 there.
    const int clip = weapon->clipIndex >= 0 && weapon->clipIndex < MAX_WEAPONS ? ps->ammoclip[weapon->clipIndex] : 0;
    const int reserve = weapon->ammoIndex >= 0 && weapon->ammoIndex < MAX_WEAPONS ? ps->ammo[weapon->ammoIndex] : 0;
    // An empty weapon gets no slowdown unless the player is mounted, where the player's own ammo
    // does not count.
    if (mounted || clip + reserve > 0) {
      const float range = AimAssistRange(weapon, state.adsFraction);
      if (const aim_screen_target_t *t = FirstInRegion(state, state.slowdownRegion, range)) {
        *pitchScale = Lerp(aim.slowdownPitch->current.value, aim.slowdownPitchAds->current.value, state.adsFraction);
        *yawScale = Lerp(aim.slowdownYaw->current.value, aim.slowdownYawAds->current.value, state.adsFraction);
        state.slowdownActive = true;
        state.slowdownTarget = t->entityNum;
      }
    }
  }
  // This flag frees the pitch alone: the yaw keeps its slowdown and the target stays marked as
  // active.
  if (ps->weapFlags & 0x2) *pitchScale = 1.0f;
  if (aim.slowdownDebug->current.enabled) {
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "Target slowdown pitch scale = %f\n", *pitchScale);
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "Target slowdown yaw scale = %f\n", *yawScale);
  }
}

void StepTurnRates(aim_assist_state_t &state, const aim_input_t &input, aim_output_t &out) {
  // Other local clients leave before ComputeSlowdown too, so their slowdown state is not updated
  // here and their angles get no stick turn.
  if (input.localClientNum != 0) return;
  const float s = ViewSensitivity();
  float pitchAxis = input.pitchAxis, yawAxis = input.yawAxis;
  ShapeStickInput(&pitchAxis, &yawAxis);
  float pitchScale, yawScale;
  ComputeSlowdown(state, input, &pitchScale, &yawScale);
  float pitchRate = Lerp(aim.turnratePitch->current.value, aim.turnratePitchAds->current.value, state.adsFraction) *
                    state.fovTurnScale * pitchScale * s;
  // Degrees per second. With the defaults, a sight fraction of 0.5 gives 175 for yaw; over a
  // target the slowdown factor is 0.45 at that fraction and the rate falls to 78.75, with the view
  // scale and sensitivity at 1.
  float yawRate = Lerp(aim.turnrateYaw->current.value, aim.turnrateYawAds->current.value, state.adsFraction) *
                  state.fovTurnScale * yawScale * s;
  // A cap of 0 means no cap, so it must not be compared as a limit, which would stop the turn.
  if (input.pitchMax != 0.0f && pitchRate > input.pitchMax) pitchRate = input.pitchMax;
  if (input.yawMax != 0.0f && yawRate > input.yawMax) yawRate = input.yawMax;
  // Speeds are kept without a sign and the direction is put back when the angles are written.
  // Flipping the stick from one side to the other thus keeps the speed already built up.
  const float pitchTarget = fabsf(pitchAxis) * pitchRate;
  const float yawTarget = fabsf(yawAxis) * yawRate;
  if (aim.accelEnabled->current.enabled) {
    const float a = aim.accelLerp->current.value * s;
    // Only a rise is eased. A lower target is taken at once, so letting go of the stick stops the
    // turn in the same step.
    state.pitchSpeed = pitchTarget > state.pitchSpeed
                           ? ApproachValueLinear(pitchTarget, state.pitchSpeed, a, input.deltaTime)
                           : pitchTarget;
    state.yawSpeed =
        yawTarget > state.yawSpeed ? ApproachValueLinear(yawTarget, state.yawSpeed, a, input.deltaTime) : yawTarget;
    if (aim.accelDebug->current.enabled) {
      Com_Printf(CON_CHANNEL_PLAYERWEAP, "Target Pit = %f, Current Pit = %f\n", pitchTarget, state.pitchSpeed);
      Com_Printf(CON_CHANNEL_PLAYERWEAP, "Target Yaw = %f, Current Yaw = %f\n", yawTarget, state.yawSpeed);
    }
  } else {
    state.pitchSpeed = pitchTarget;
    state.yawSpeed = yawTarget;
  }
  // Adds to the angles passed in instead of replacing them: 260 degrees per second over 0.016 s
  // turns the view by 4.16 degrees.
  out.pitch += input.deltaTime * Sign(pitchAxis) * state.pitchSpeed;
  out.yaw += state.yawSpeed * input.deltaTime * Sign(yawAxis);
}

// Runs in each gamepad step before StepLockOn, which does nothing while autoAimActive is set.
void ClearAutoAim(aim_assist_state_t &state) {
  state.autoAimTarget = AIM_NO_TARGET;
  state.autoAimPressed = state.autoAimActive = false;
  state.autoAimPitch = state.autoAimYaw = state.autoAimPitchTarget = state.autoAimYawTarget = 0.0f;
  state.autoAimFlags[0] = state.autoAimFlags[1] = false;
}

// Also drops meleeSearched, which allows a new search. A caller that must not search again in the
// same swing has to set it back to true.
void ClearMelee(aim_assist_state_t &state) {
  state.meleeTarget = AIM_NO_TARGET;
  state.meleeActive = false;
  state.meleeSearched = false;
  state.meleeTrackPitch = state.meleeTrackYaw = state.meleeTargetPitch = state.meleeTargetYaw = 0.0f;
}

// Pitch and yaw in degrees from the eye, not from the player's origin, to the target's aim point.
void MeleeTargetAngles(aim_assist_state_t &state, const aim_screen_target_t &t) {
  float dir[3], angles[3];
  for (int i = 0; i < 3; ++i) dir[i] = t.aimPos[i] - state.viewOrigin[i];
  VectorToAngles(dir, angles);
  state.meleeTargetPitch = angles[0];
  state.meleeTargetYaw = angles[1];
}

// Turns the view toward one victim per melee swing: a single search picks it, later steps follow
// it by entity number, and the change of angle is added to the output.
void StepAutoMelee(aim_assist_state_t &state, const aim_input_t &input, aim_output_t &out) {
  const weapon_def_t *weapon = CurrentWeapon(input.ps, input.localClientNum);
  // Leaving the melee weapon state resets everything, and that is what lets the next swing search
  // again.
  if (!aim.meleeEnabled->current.enabled || input.ps->weaponstate != WEAPSTATE_MELEE || !weapon) {
    ClearMelee(state);
    return;
  }
  const bool bayonet = weapon->bayonet == 1;
  const float range = bayonet ? aim.bayonetRange->current.value : aim.meleeRange->current.value;
  if (!state.meleeSearched) {
    // Set before the search so that a swing that finds nobody does not try again: an enemy who
    // walks into the region halfway through is not taken.
    state.meleeSearched = true;
    if (const aim_screen_target_t *t = FirstInRegion(state, state.autoMeleeRegion, range)) {
      state.meleeTrackPitch = state.viewAngles[0];
      state.meleeTrackYaw = state.viewAngles[1];
      state.meleeTarget = t->entityNum;
      state.meleeActive = true;
      MeleeTargetAngles(state, *t);
    }
  }
  if (!state.meleeActive) return;
  const aim_screen_target_t *t = FindScreenTarget(state, state.meleeTarget);
  if (!t) {
    ClearMelee(state);
    // ClearMelee has just reset this. Without setting it again the next step would pick another
    // victim in the middle of the same swing.
    state.meleeSearched = true;
    return;
  }
  MeleeTargetAngles(state, *t);
  // A bayonet starts each step from the live view. Other weapons go on from their own stored
  // angles, so the turn runs its course whatever the player does with the view meanwhile.
  if (bayonet) {
    state.meleeTrackPitch = state.viewAngles[0];
    state.meleeTrackYaw = state.viewAngles[1];
  }
  const float lerp = aim.meleeLerp->current.value;
  const float pitch = ApproachAngle(state.meleeTargetPitch, state.meleeTrackPitch, lerp, input.deltaTime);
  const float yaw = ApproachAngle(state.meleeTargetYaw, state.meleeTrackYaw, lerp, input.deltaTime);
  // Adding the difference keeps the player's own input in the result. The wrap keeps a turn over
  // the 0/360 seam short: from 359 to 1 is 2 degrees, not -358.
  out.pitch += AngleWrap180(pitch - state.meleeTrackPitch);
  out.yaw += AngleWrap180(yaw - state.meleeTrackYaw);
  if (!bayonet) {
    // The next step continues from here; without this the turn would start again from the angles
    // at the start of the swing.
    state.meleeTrackPitch = pitch;
    state.meleeTrackYaw = yaw;
  }
}

void StepLockOn(aim_assist_state_t &state, const aim_input_t &input, aim_output_t &out) {
  // Saved before the field is cleared, so that each early return below leaves no lock while the
  // last target can still be preferred further down.
  const int previous = state.lockOnTarget;
  state.lockOnTarget = AIM_NO_TARGET;
  // The melee turn has priority over the lock, which needs StepAutoMelee to have set meleeActive
  // earlier in the same step.
  if (!aim.lockonEnabled->current.enabled || (input.ps->weapFlags & 0x2) || state.autoAimActive || state.meleeActive)
    return;
  const float deflection = aim.lockonDeflection->current.value;
  // One of the three axes past the threshold is enough, strafing included. A player with idle
  // sticks is not turned after a target.
  if (fabsf(input.pitchAxis) < deflection && fabsf(input.yawAxis) < deflection && fabsf(input.rightAxis) < deflection)
    return;
  const weapon_def_t *weapon = CurrentWeapon(input.ps, input.localClientNum);
  if (!weapon) return;
  const float range = AimAssistRange(weapon, state.adsFraction);
  // The earlier target is kept while it stays in range and in the region, even if another is now
  // more central; otherwise the lock would jump between enemies standing close together.
  const aim_screen_target_t *t = FindScreenTarget(state, previous);
  if (!t || !(t->distSqr < range * range) || !InRegion(*t, state.lockOnRegion))
    t = FirstInRegion(state, state.lockOnRegion, range);
  // The distance is a divisor below, so a target at distance 0 is left out.
  if (!t || !(t->distSqr > 0.0f)) return;
  state.lockOnTarget = t->entityNum;
  const float d = sqrtf(t->distSqr);
  float v[3];
  // Relative to the player, so that strafing around a standing target turns the view as well.
  for (int i = 0; i < 3; ++i) v[i] = t->velocity[i] - input.ps->velocity[i];
  const float strength = aim.lockonStrength->current.value * input.deltaTime;
  // Sideways speed over distance is an angular speed in radians, times 180 / pi in degrees. 100
  // units per second at 500 units is 11.5 degrees per second, of which a strength of 0.6 follows
  // 6.9.
  out.yaw += Vec3Dot(v, state.viewAxis[1]) / (static_cast<float>(M_PI) * d) * 180.0f * strength;
  // Subtracted because pitch grows downwards: a target that rises lowers the pitch.
  out.pitch -= Vec3Dot(v, state.viewAxis[2]) / (static_cast<float>(M_PI) * d) * 180.0f * strength;
}

void StepMeleeCharge(aim_assist_state_t &state, const aim_input_t &input, aim_output_t &out) {
  // Zeroed first, so that each early return reports no charge.
  out.meleeChargeYaw = 0.0f;
  out.meleeChargeDist = 0;
  // The bit is PMF_PRONE: a prone player does not charge.
  if (input.ps->pm_flags & 0x1) return;
  const weapon_def_t *weapon = CurrentWeapon(input.ps, input.localClientNum);
  const bool bayonet = weapon && weapon->bayonet == 1;
  float range;
  if (bayonet) {
    range = aim.bayonetRange->current.value;
  } else {
    if (!(input.buttons & BUTTON_MELEE)) return;
    range = aim.meleeRange->current.value;
  }
  const aim_screen_target_t *t = FirstInRegion(state, state.autoMeleeRegion, range);
  if (!t) return;
  if (!bayonet) {
    // A victim already within the normal melee reach needs no charge. Bayonets skip this test.
    const float reach = Dvar_GetFloatByName("player_meleeRange");
    if (reach * reach > t->distSqr) return;
  } else if (!state.meleeActive && !(input.buttons & BUTTON_MELEE)) {
    // A bayonet may go on without the button while StepAutoMelee holds a victim, so that step has
    // to run first.
    return;
  }
  float dir[3];
  for (int i = 0; i < 3; ++i) dir[i] = t->aimPos[i] - state.viewOrigin[i];
  // Flattened because the charge goes along the ground and needs just a yaw.
  dir[2] = 0.0f;
  out.meleeChargeYaw = VectorToYaw(dir);
  // Measured between the two origins, while the yaw above is taken from the eye to the aim point.
  const float dist = sqrtf(t->distSqr);
  // Limited before the cast, since a float beyond 255 does not fit the byte and converting it is
  // undefined. The fraction is cut: 130.7 becomes 130.
  out.meleeChargeDist = static_cast<uint8_t>(dist > 255.0f ? 255.0f : dist);
}

// Made for row vectors: a point is multiplied from the left, and the translation sits in the last
// row. ProjectBoundsToScreen relies on this layout.
void BuildViewProjection(aim_assist_state_t &state, float tanHalfFovX, float tanHalfFovY) {
  // View space: x along left, y along up, z along forward; then a perspective with an infinite far
  // plane, depth 0 at the near plane and towards 1 far away.
  float view[4][4] = {};
  for (int i = 0; i < 3; ++i) {
    view[i][0] = -state.viewAxis[1][i];
    view[i][1] = state.viewAxis[2][i];
    view[i][2] = state.viewAxis[0][i];
  }
  // Moves the eye to the zero point. This entry is positive because its column already holds the
  // negated axis.
  view[3][0] = Vec3Dot(state.viewOrigin, state.viewAxis[1]);
  view[3][1] = -Vec3Dot(state.viewOrigin, state.viewAxis[2]);
  view[3][2] = -Vec3Dot(state.viewOrigin, state.viewAxis[0]);
  view[3][3] = 1.0f;
  float projection[4][4] = {};
  projection[0][0] = PROJECTION_SCALE / tanHalfFovX;
  projection[1][1] = -PROJECTION_SCALE / tanHalfFovY;  // y down, as the device's clip space
  projection[2][2] = 1.0f;
  // Copies the forward distance into w, so the later division by w gives the perspective, and w at
  // or below 0 means a point not in front of the eye.
  projection[2][3] = 1.0f;
  projection[3][2] = -NEAR_PLANE;
  MatrixMultiply44(view, projection, state.viewProj);
  MatrixInverse44(state.viewProj, state.invViewProj);
}

// Gives the screen rectangle and depth range around the entity's turned box, cut to the screen.
// False means that nothing usable is on the screen, and the bounds must not be used then.
bool ProjectBoundsToScreen(const aim_assist_state_t &state, const centity_t *cent, const aim_target_t &target,
                           float *screenMins, float *screenMaxs) {
  float axis[3][3];
  AnglesToAxis(cent->pose.angles, axis);
  for (int i = 0; i < 3; ++i) {
    screenMins[i] = SCREEN_LIMIT;
    screenMaxs[i] = -SCREEN_LIMIT;
  }
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number choose maximum or minimum per axis: corner 5, binary
    // 101, takes the maximum x, the minimum y and the maximum z.
    const float local[3] = {(corner & 1) ? target.maxs[0] : target.mins[0], (corner & 2) ? target.maxs[1] : target.mins[1],
                            (corner & 4) ? target.maxs[2] : target.mins[2]};
    float world[4] = {0, 0, 0, 1};
    for (int i = 0; i < 3; ++i)
      world[i] = cent->pose.origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
    float clip[4] = {};
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) clip[c] += world[r] * state.viewProj[r][c];
    // Dividing by a w of 0 or less would fail or mirror the point, so such corners are skipped and
    // a box partly behind the eye is bounded by its other corners.
    if (clip[3] <= 0.0f) continue;
    // The projection has y pointing down; the minus turns it up again.
    const float p[3] = {clip[0] / clip[3], -clip[1] / clip[3], clip[2] / clip[3]};
    for (int i = 0; i < 3; ++i) {
      if (p[i] < screenMins[i]) screenMins[i] = p[i];
      if (p[i] > screenMaxs[i]) screenMaxs[i] = p[i];
    }
  }
  // With all corners skipped the start values remain, 131072 against -131072, and the box is
  // refused here. A box with no extent on some axis is refused too.
  for (int i = 0; i < 3; ++i)
    if (!(screenMins[i] < screenMaxs[i])) return false;
  if (screenMaxs[0] < -1.0f || screenMins[0] > 1.0f || screenMaxs[1] < -1.0f || screenMins[1] > 1.0f ||
      screenMaxs[2] < 0.0f || screenMins[2] > 1.0f)
    return false;
  const float low[3] = {-1, -1, 0}, high[3] = {1, 1, 1};
  // Cutting comes after the test for boxes wholly outside, and it means that the centre used for
  // sorting is that of the visible part.
  for (int i = 0; i < 3; ++i) {
    if (screenMins[i] < low[i]) screenMins[i] = low[i];
    if (screenMaxs[i] > high[i]) screenMaxs[i] = high[i];
  }
  return true;
}

// Inserts into a list of 64 sorted by ascending key: a full list drops its last entry first, and an
// item that would land at position 64 stays out.
template <typename T, typename Key>
void InsertSorted(T *items, int &count, const T &item, Key key) {
  // Equal keys are passed over, so a newcomer goes behind entries with the same key.
  int at = 0;
  while (at < count && key(items[at]) <= key(item)) ++at;
  if (at >= AIM_MAX_TARGETS) return;
  // Makes room for the shift below: with 64 entries and position 10, the count drops to 63,
  // entries 10 to 62 move up by one and the count ends at 64 again.
  if (count == AIM_MAX_TARGETS) --count;
  for (int i = count; i > at; --i) items[i] = items[i - 1];
  items[at] = item;
  ++count;
}

void InsertScreenTarget(aim_assist_state_t &state, const aim_screen_target_t &target) {
  InsertSorted(state.screenTargets, state.screenTargetCount, target,
               [](const aim_screen_target_t &t) { return t.screenDistSqr; });
}

// Reads one graph file's text into its graph.
void LoadGraph(int index) {
  char path[64];
  snprintf(path, sizeof(path), "aim_assist/view_input_%d.graph", index);
  // One buffer serves all the graph files, so each text has to be parsed before the next file is
  // loaded.
  static char buffer[MAX_INFO_STRING_FILE];
  const char *text = Com_LoadInfoString(path, "graph", "GRAPH_FLOAT_FILE", buffer);
  AimAssist_ParseGraph(&aimViewInputGraphs[index], text, path);
}
}  // namespace

// Replaceable source of tag positions. It is called without a null test, so a replacement must be
// a real function, and it must return false when it has not written the position.
bool (*aimTargetTagPos)(int localClientNum, centity_t *cent, const char *tagName, float *out) = DefaultTagPos;
bool (*aimTargetLineOfSight)(int localClientNum, centity_t *cent, const float *from, const float *to) =
    DefaultLineOfSight;

// Decides whether an entity becomes an aim target. The plain tests on state, team and direction
// come first, and the tag lookups and the line of sight trace run for what is left.
void AimTarget_ConsiderEntity(centity_t *cent, int localClientNum) {
  if (!cent || localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || !aimTarget.sentientRadius) return;
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (ps.otherFlags & 0x2) return;
  // By pmtype_t these are noclip, ufo, spectator, intermission and the two dead kinds. Normal
  // movement and last stand go on.
  switch (ps.pm_type) {
    case 2: case 3: case 4: case 5: case 8: case 9:
      return;
    default:
      break;
  }
  const entity_state_t &es = cent->currentState;
  const int number = es.number;
  const bool player = es.eType == ET_PLAYER;
  if (player) {
    if (number < 0 || number >= MAX_CLIENTS) return;
    const cg_client_info_t &ci = cg.animScriptData.clientInfo[number];
    if (!ci.infoValid || !ci.nextValid) return;
    // Team 0 means no team here, and then nobody is left out as a team mate.
    const int localTeam = ps.clientNum >= 0 && ps.clientNum < MAX_CLIENTS ? cg.animScriptData.clientInfo[ps.clientNum].team : 0;
    if (localTeam != 0 && ci.team == localTeam) return;
  } else if (!((es.lerp.eFlags & 0x800) && es.solid == 0xffffff)) {
    return;
  }
  // The view comes from the last AimAssist_BuildScreenTargets, because the new one is stored after
  // the entity pass has filled the list.
  const aim_assist_state_t &state = aaGlobArray[localClientNum];
  float toEntity[3];
  for (int i = 0; i < 3; ++i) toEntity[i] = cent->pose.origin[i] - state.viewOrigin[i];
  // Drops what lies behind the plane through the eye. With the view axis still zero after a reset
  // the product is 0 and nothing is dropped.
  if (Vec3Dot(toEntity, state.viewAxis[0]) < 0.0f) return;

  aim_target_t target{};
  target.entityNum = number;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = cent->pose.origin[i] - ps.origin[i];
  // From the player's origin, not the eye. The value is copied to the screen target and all the
  // range tests use it.
  target.distSqr = Vec3LengthSq(d);
  const float r = aimTarget.sentientRadius->current.value;
  if (player) {
    float helmet[3];
    // Height above the entity's origin up to the helmet tag, or twice the half height without the
    // tag: 64 units by default.
    const float height = aimTargetTagPos(localClientNum, cent, "j_helmet", helmet) ? helmet[2] - cent->pose.origin[2]
                                                                                  : 2.0f * aimTarget.sentientHalfHeight->current.value;
    const float mins[3] = {-r, -r, 0}, maxs[3] = {r, r, height};
    memcpy(target.mins, mins, sizeof(mins));
    memcpy(target.maxs, maxs, sizeof(maxs));
  } else {
    // The brush's own collision bounds come with the client entities' model handles; until then
    // a box of the sentient radius stands for it.
    for (int i = 0; i < 3; ++i) {
      target.mins[i] = -r;
      target.maxs[i] = r;
    }
  }
  float aimPoint[3];
  // Without the head tag the point is the middle of the box, for a player of default height 32
  // units above the origin.
  if (!player || !aimTargetTagPos(localClientNum, cent, "j_head", aimPoint))
    for (int i = 0; i < 3; ++i) aimPoint[i] = cent->pose.origin[i] + (target.mins[i] + target.maxs[i]) * 0.5f;
  if (!aimTargetLineOfSight(localClientNum, cent, state.viewOrigin, aimPoint)) return;
  const int snapTime = cg.snap ? cg.snap->serverTime : 0;
  const int nextTime = cg.nextSnap ? cg.nextSnap->serverTime : 0;
  // In 64 bits: the snapshots' times are the server's and may lie across the int range.
  const float seconds = static_cast<float>(int64_t{nextTime} - snapTime) * 0.001f;
  // Without a next snapshot the time is not positive and the velocity stays zero. With 50 ms
  // between snapshots, a move of 10 units gives 200 units per second.
  if (seconds > 0.0f)
    for (int i = 0; i < 3; ++i)
      target.velocity[i] = (cent->nextState.lerp.pos.trBase[i] - cent->currentState.lerp.pos.trBase[i]) / seconds;
  AimTarget_AddToBuildList(localClientNum, target);
}

void AimAssist_RegisterDvars() {
  aim.inputGraphEnabled = Bool("aim_input_graph_enabled", true, "Use graph for adjusting view input");
  aim.inputGraphDebug = Bool("aim_input_graph_debug", false, "Debug the view input graphs");
  aim.inputGraphIndex = Int("aim_input_graph_index", 3, 0, 3, "Which input graph to use");
  aim.turnratePitch =
      Float("aim_turnrate_pitch", 90, 0, 1080, "The vertical turn rate for aim assist when firing from the hip");
  aim.turnratePitchAds = Float("aim_turnrate_pitch_ads", 55, 0, 1080,
                               "The turn rate up and down for aim assist when aiming down the sight");
  aim.turnrateYaw =
      Float("aim_turnrate_yaw", 260, 0, 1080, "The horizontal turn rate for aim assist when firing from the hip");
  aim.turnrateYawAds = Float("aim_turnrate_yaw_ads", 90, 0, 1080,
                             "The horizontal turn rate for aim assist when aiming down the sight");
  aim.accelEnabled = Bool("aim_accel_turnrate_enabled", true, "Enable/disable acceleration of the turnrates");
  aim.accelDebug = Bool("aim_accel_turnrate_debug", false, "Turn on debugging info for the acceleration");
  aim.accelLerp = Float("aim_accel_turnrate_lerp", 1200, 0, 4000, "The acceleration of the turnrates");
  aim.slowdownEnabled =
      Bool("aim_slowdown_enabled", true, "Slowdown the turn rate when the cross hair passes over a target");
  aim.slowdownDebug = Bool("aim_slowdown_debug", false, "Turn on debugging info for aim slowdown");
  aim.slowdownWidth = Float("aim_slowdown_region_width", 90, 0, 640, "The screen width of the aim slowdown region");
  aim.slowdownHeight =
      Float("aim_slowdown_region_height", 90, 0, 480, "The screen height of the aim assist slowdown region");
  // The same default as the normal region, so holding a target longer than it takes to catch it
  // needs a larger value here.
  aim.slowdownExtWidth = Float("aim_slowdown_region_extended_width", 90, 0, 640,
                               "The screen width of the extended aim slowdown region");
  aim.slowdownExtHeight = Float("aim_slowdown_region_extended_height", 90, 0, 480,
                                "The screen height of the extended aim assist slowdown region");
  aim.slowdownPitch =
      Float("aim_slowdown_pitch_scale", 0.4f, 0, 1, "The vertical aim assist slowdown ratio from the hip");
  aim.slowdownPitchAds = Float("aim_slowdown_pitch_scale_ads", 0.5f, 0, 1,
                               "The vertical aim assist slowdown ratio when aiming down the sight");
  aim.slowdownYaw =
      Float("aim_slowdown_yaw_scale", 0.4f, 0, 1, "The horizontal aim assist slowdown ratio from the hip");
  aim.slowdownYawAds = Float("aim_slowdown_yaw_scale_ads", 0.5f, 0, 1,
                             "The horizontal aim assist slowdown ratio when aiming down the sight");
  aim.autoaimLerp = Float("aim_autoaim_lerp", 40, 0, 100,
                          "The rate in degrees per second that the auto aim will converge to its target");
  aim.autoaimEnabled = Bool("aim_autoaim_enabled", false, "Turn on auto aim");
  aim.autoaimDebug = Bool("aim_autoaim_debug", false, "Turn on auto aim debugging");
  aim.autoaimWidth = Float("aim_autoaim_region_width", 160, 0, 640,
                           "The width of the auto aim region in virtual screen coordinates (0 - 640)");
  aim.autoaimHeight = Float("aim_autoaim_region_height", 120, 0, 480,
                            "The height of the auto aim region in virtual screen coordinates (0 - 480)");
  aim.meleeEnabled = Bool("aim_automelee_enabled", true, "Turn on auto melee");
  aim.meleeDebug = Dvar_RegisterBool("aim_automelee_debug", false, DVAR_CHEAT, "Turn on auto melee debugging");
  aim.meleeLerp = Float("aim_automelee_lerp", 40, 0, 100,
                        "The rate in degrees per second that the auto melee will converge to its target");
  aim.meleeWidth = Float("aim_automelee_region_width", 320, 0, 640,
                         "The width of the auto melee region in virtual screen coordinates (0 - 640)");
  aim.meleeHeight = Float("aim_automelee_region_height", 240, 0, 480,
                          "The height of the auto melee region in virtual screen coordinates (0 - 480)");
  // The upper limit of 255, here and for the bayonet, matches the byte that carries the charge
  // distance.
  aim.meleeRange = Float("aim_automelee_range", 128, 0, 255, "The range of the auto melee");
  aim.bayonetRange = Float("aim_autobayonet_range", 200, 0, 255, "The range of the auto bayonet");
  aim.meleeMaxPitch =
      Float("aim_automelee_maxpitch", 30, 0, 80, "The max pitch that the auto melee will pull the camera down");
  aim.lockonEnabled = Bool("aim_lockon_enabled", false, "Aim lock on helps the player to stay on target");
  aim.lockonDebug = Bool("aim_lockon_debug", false, "Turn on debugging info for aim lock on");
  aim.lockonDeflection =
      Float("aim_lockon_deflection", 0.05f, 0, 1, "The amount of stick deflection for the lockon to activate");
  aim.lockonStrength =
      Float("aim_lockon_strength", 0.6f, 0, 1, "The amount of aim assistance given by the target lock on");
  aim.lockonWidth = Float("aim_lockon_region_width", 90, 0, 640,
                          "The width of the auto aim region in virtual screen coordinates(0-640)");
  aim.lockonHeight = Float("aim_lockon_region_height", 90, 0, 480,
                           "The height of the auto aim region in virtual screen coordinates(0-480)");
  aim.scaleViewAxis = Bool("aim_scale_view_axis", true,
                           "Scale the influence of each input axis so that the major axis has more influence on the "
                           "control");
}

void AimTarget_RegisterDvars() {
  aimTarget.sentientRadius = Float("aim_target_sentient_radius", 10, 0, 128,
                                   "The radius used to calculate target bounds for a sentient(actor or player)");
  aimTarget.sentientHalfHeight =
      Float("aim_target_sentient_half_height", 32, 0, 128,
            "The radius used to calculate frustum target center for a sentient(actor or player)");
  aimTarget.expandOnScreen =
      Float("aim_target_frustum_expand_on_screen", -30, -1000, 1000,
            "The frustum expansion to determine if a target is on screen.  Positive is inwards.");
  aimTarget.expandFastUpdates = Float(
      "aim_target_frustum_expand_fast_updates", 40, -1000, 1000,
      "The frustum expansion to determine if a target is in the fast interval tag update zone.  Positive is inwards.");
  aimTarget.minDistance = Float("aim_target_frustum_min_distance", 256, 0, 10000,
                                "If target is inside this distance frustum culling is not applied.");
  const char *interval =
      "How often the aim target tag is updated instead of pulled from cache inside of the \"fast\" zone.";
  aimTarget.fastInterval = Int("aim_target_aim_tag_fast_update_interval", 59, 1, 10000, interval);
  aimTarget.slowInterval = Int("aim_target_aim_tag_slow_update_interval", 131, 1, 10000, interval);
}

void AimAssist_ParseGraph(graph_float_t *graph, const char *text, const char *path) {
  // A quote or a semicolon anywhere in the text refuses the file before it is parsed.
  if (strpbrk(text, "\";"))
    Com_Error(ERR_DROP,
              "\x15"
              "File [%s] is not a valid %s\n",
              path, "graph");
  GraphFloat_ParseBuffer(graph, text, path);
  // Evaluation finds a knot at or past its input: every stick length from 0 to 1 must have one.
  if (graph->knotCount < 2 || !(graph->knots[graph->knotCount - 1][0] >= 1.0f))
    Com_Error(ERR_DROP, "\x15GraphFloat_ParseBuffer: Error parsing graph file [%s]", path);
  graph->scale = 1.0f;
}

void AimAssist_LoadGraphs() {
  for (int i = 0; i < AIM_VIEW_INPUT_GRAPHS; ++i) LoadGraph(i);
}

// Leaves the state without its initialized mark, so the steps hand back their input unchanged
// until AimAssist_ClearState has run for the client.
void AimAssist_Setup(int localClientNum) {
  aaGlobArray[localClientNum] = {};
  AimAssist_RegisterDvars();
  AimAssist_LoadGraphs();
}

void AimAssist_ClearState(int localClientNum) {
  aim_assist_state_t &state = aaGlobArray[localClientNum];
  state = {};
  state.viewWidth = 640.0f;
  state.viewHeight = 480.0f;
  if (uiClient.localPlacement) {
    if (const screen_placement_t *place = uiClient.localPlacement(localClientNum)) {
      // Both sizes must be positive before either is taken, since RegionFromDvars divides by them.
      if (place->realViewportSize[0] > 0 && place->realViewportSize[1] > 0) {
        state.viewWidth = place->realViewportSize[0];
        state.viewHeight = place->realViewportSize[1];
      }
    }
  }
  // Entity number 0 is valid, so the zeroed fields would name a real target.
  state.autoAimTarget = state.slowdownTarget = state.meleeTarget = state.lockOnTarget = AIM_NO_TARGET;
  // Neutral scales until the first view is built.
  state.fovTurnScale = 1.0f;
  state.fovRegionScale = 1.0f;
  state.initialized = true;
}

void CG_ResetAimAssist(int localClientNum) { AimAssist_ClearState(localClientNum); }

void AimTarget_ClearLists(int localClientNum) {
  aimTargetBuildList[localClientNum].count = 0;
  aimTargetCurrentList[localClientNum].count = 0;
}

void AimTarget_ClearBuildList(int localClientNum) { aimTargetBuildList[localClientNum].count = 0; }

void AimTarget_AddToBuildList(int localClientNum, const aim_target_t &target) {
  aim_target_list_t &list = aimTargetBuildList[localClientNum];
  InsertSorted(list.targets, list.count, target, [](const aim_target_t &t) { return t.distSqr; });
}

void AimTarget_UpdateCurrentList(int localClientNum) {
  // A full copy: the steps keep a stable list while the next entity pass refills the other one.
  aimTargetCurrentList[localClientNum] = aimTargetBuildList[localClientNum];
}

void AimAssist_BuildScreenTargets(int localClientNum, const float *viewOrigin, const float *viewAngles,
                                  float tanHalfFovX, float tanHalfFovY) {
  aim_assist_state_t &state = aaGlobArray[localClientNum];
  if (!state.initialized) return;
  for (int i = 0; i < 3; ++i) {
    state.viewOrigin[i] = viewOrigin[i];
    state.viewAngles[i] = viewAngles[i];
  }
  AnglesToAxis(viewAngles, state.viewAxis);
  // At the default view tanHalfFovY is 0.478 and the scale 1. Zooming until it is half of that
  // halves the turn rates, so the picture moves at a similar speed.
  state.fovTurnScale = tanHalfFovY * FOV_TURN_SCALE;
  const float fov = cg_fov ? cg_fov->current.value : 65.0f;
  // The reverse of the turn scale: the unzoomed half height over the current one. A zoom that
  // halves tanHalfFovY doubles the regions on the screen.
  state.fovRegionScale = 0.75f * tanf(fov * static_cast<float>(M_PI) / 360.0f) / tanHalfFovY;
  BuildViewProjection(state, tanHalfFovX, tanHalfFovY);
  // Rebuilt from nothing, so pointers into the list do not outlive the frame.
  state.screenTargetCount = 0;
  const aim_target_list_t &list = aimTargetCurrentList[localClientNum];
  for (int i = 0; i < list.count; ++i) {
    const aim_target_t &target = list.targets[i];
    centity_t *cent = CG_GetClientEntity(localClientNum, target.entityNum);
    if (!cent || !(cent->flags & CENTITY_IN_NEXT_SNAPSHOT)) continue;
    float mins[3], maxs[3];
    if (!ProjectBoundsToScreen(state, cent, target, mins, maxs)) continue;
    aim_screen_target_t screen{};
    screen.entityNum = target.entityNum;
    screen.minX = mins[0];
    screen.minY = mins[1];
    screen.maxX = maxs[0];
    screen.maxY = maxs[1];
    for (int k = 0; k < 3; ++k) screen.velocity[k] = target.velocity[k];
    screen.distSqr = target.distSqr;
    if (cent->currentState.eType == ET_PLAYER) {
      // Players need this tag: there is no fallback to the box centre, and a player without it
      // does not become a screen target.
      if (!aimTargetTagPos(localClientNum, cent, "j_spine4", screen.aimPos)) continue;
    } else {
      for (int k = 0; k < 3; ++k) screen.aimPos[k] = cent->pose.origin[k] + (target.mins[k] + target.maxs[k]) * 0.5f;
    }
    const float cx = (screen.minX + screen.maxX) * 0.5f, cy = (screen.minY + screen.maxY) * 0.5f;
    // The sort key, squared distance from the screen centre: a box centred at 0.3 and 0.4 has
    // 0.25.
    screen.screenDistSqr = cx * cx + cy * cy;
    InsertScreenTarget(state, screen);
  }
}

// The order matters: regions and sight fraction first, since the steps use them, then the stick
// turn, and the melee turn before the lock-on and the charge, which both look at meleeActive.
aim_output_t AimAssist_GamepadStep(const aim_input_t &input) {
  aim_output_t out{input.pitch, input.yaw, 0.0f, 0};
  if (input.localClientNum < 0 || input.localClientNum >= CG_MAX_LOCAL_CLIENTS) return out;
  aim_assist_state_t &state = aaGlobArray[input.localClientNum];
  if (!state.initialized) return out;
  UpdateRegions(input.localClientNum, state);
  UpdateAdsFraction(state, input);
  StepTurnRates(state, input, out);
  ClearAutoAim(state);
  StepAutoMelee(state, input, out);
  StepLockOn(state, input, out);
  StepMeleeCharge(state, input, out);
  return out;
}

aim_output_t AimAssist_MouseStep(const aim_input_t &input) {
  aim_output_t out{input.pitch, input.yaw, 0.0f, 0};
  if (input.localClientNum < 0 || input.localClientNum >= CG_MAX_LOCAL_CLIENTS) return out;
  aim_assist_state_t &state = aaGlobArray[input.localClientNum];
  // With a pad present the mouse step changes nothing. Otherwise it does the melee turn and the
  // charge, without stick turn, slowdown or lock-on.
  if (!state.initialized || PadConnected(input.localClientNum)) return out;
  UpdateRegions(input.localClientNum, state);
  UpdateAdsFraction(state, input);
  StepAutoMelee(state, input, out);
  StepMeleeCharge(state, input, out);
  return out;
}

// The frame's step: the targets the entity pass found become the current list, placed on the screen of
// the view the frame computed (a view without field of view yet places none).
void CG_UpdateAimAssist(int localClientNum) {
  CG_TraceFrameStep("aim assist");
  // Must come before the screen targets are built, because they are made from the current list.
  AimTarget_UpdateCurrentList(localClientNum);
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  // Also keeps zero out of the divisions by the two tangents further down.
  if (fs.tanHalfFovX > 0.0f && fs.tanHalfFovY > 0.0f)
    AimAssist_BuildScreenTargets(localClientNum, fs.viewOrigin, fs.viewAngles, fs.tanHalfFovX, fs.tanHalfFovY);
}

namespace {
using aim_step_fn = aim_output_t (*)(const aim_input_t &);

// The user-command builder's view step through one of the aim assist's steps, in the client game's
// frame time.
void RunAimStep(int localClientNum, cl_aim_step_t *step, aim_step_fn run) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || !aim.meleeEnabled) return;
  aim_input_t input{};
  // Milliseconds to seconds: a frame of 16 gives 0.016, and all the rates are per second.
  input.deltaTime = static_cast<float>(cgArray[localClientNum].frametime) * 0.001f;
  input.pitch = step->pitch;
  input.pitchAxis = step->pitchAxis;
  input.pitchMax = step->pitchMax;
  input.yaw = step->yaw;
  input.yawAxis = step->yawAxis;
  input.yawMax = step->yawMax;
  input.forwardAxis = step->forwardAxis;
  input.rightAxis = step->rightAxis;
  input.buttons = step->buttons;
  input.localClientNum = localClientNum;
  // Points into the client's live state and is not a copy, so the steps see the predicted player
  // as it is now.
  input.ps = &cgArray[localClientNum].predictedPlayerState;
  const aim_output_t out = run(input);
  // The output started from the input angles, so writing it back loses nothing when a step returns
  // early.
  step->pitch = out.pitch;
  step->yaw = out.yaw;
  step->meleeChargeYaw = out.meleeChargeYaw;
  step->meleeChargeDist = out.meleeChargeDist;
}
}  // namespace

// The mouse's step gets no sticks and no rate caps.
void CG_AimAssistMouse(int localClientNum, cl_aim_step_t *step) {
  step->pitchAxis = step->yawAxis = step->pitchMax = step->yawMax = 0.0f;
  step->forwardAxis = step->rightAxis = 0.0f;
  RunAimStep(localClientNum, step, AimAssist_MouseStep);
}

void CG_AimAssistGamepad(int localClientNum, cl_aim_step_t *step) {
  RunAimStep(localClientNum, step, AimAssist_GamepadStep);
}
