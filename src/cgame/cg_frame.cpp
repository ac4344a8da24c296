// The client game's frame: the clock, the snapshots brought up to date, the prediction, the scene,
// the effects and sound work of the frame, the full-screen effects and the 2-D layer, in that order;
// and the six performance histories.
#include <climits>
#include <cmath>
#include <cstring>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_hud_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "sound/sound_public.h"
#include "xanim/xanim_public.h"

// Runs one local client's frame as a fixed chain of steps over that client's records in cgArray
// and cgFrameArray, and keeps rolling timing statistics apart from it. The clock is settled first,
// snapshots are taken in against it, and work then stops early if there is nothing to show. After
// that come the entities, the user command, prediction and the final view; effects, listener, blur
// and focus read that view, so they follow it. The small update functions hand results on through
// the shared records rather than return values, which makes the order of calls in
// CG_RunClientFrame part of their contract.
perf_history_t cg_perfHistories[CG_PERF_HISTORIES];

namespace {
constexpr int SNAPFLAG_NOT_ACTIVE = 2;
constexpr int CLIENT_STATE_ACTIVE = 10;
constexpr int OTHERFLAG_FOLLOW = 0x2;
constexpr int OTHERFLAG_ACTIVE = 0x4;
// Bits 0x10, 0x8 and 0x2; the last is OTHERFLAG_FOLLOW, so a player who is following someone can't
// hold a location selection open.
constexpr int OTHERFLAGS_NO_LOCATION = 0x1A;
constexpr int KEYCATCH_LOCATION = 0x8;
constexpr int CS_FAR_DISTANCE = 6;
constexpr int CLEARANCE_FIRST_FRAME = 50;
constexpr float CLEARANCE_HEIGHT = 1024.0f;
constexpr int PERK_GAS_MASK = 25;
constexpr int WATER_SHEETING_DEPTH = 5;
constexpr int WATER_SHEETING_FADE_MSEC = 3000;
// What the sights focus on: the solids a shot meets.
constexpr int FOCUS_TRACE_MASK = 0x280e833;

const dvar_t *Find(const char *name) { return Dvar_FindVar(name); }
float DvarFloat(const char *name, float fallback) { return CG_DvarFloat(name, fallback); }
int DvarInt(const char *name, int fallback = 0) { return CG_DvarInt(name, fallback); }
bool DvarOn(const char *name) {
  const dvar_t *d = Find(name);
  return d && d->current.enabled;
}
// A missing dvar gives zeros in every component, while DvarFloat and DvarInt give the caller's
// fallback and DvarOn gives false.
void DvarVector(const char *name, float *out, int count) {
  const dvar_t *d = Find(name);
  for (int i = 0; i < count; ++i) out[i] = d ? d->current.vector[i] : 0.0f;
}

// A nonzero flag reloads the look from the r_flameFX dvars, which all three effects share, and
// cancels any fade. A zero flag starts the fade clock: a fade dvar of 1.0 becomes 1000 ms. The
// effect stays active until CG_TimedScreenFxFade ends it.
void StartTimedFx(int localClientNum, cg_timed_screen_fx_t *fx, int flag) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (flag) {
    fx->contrast = DvarFloat("r_flameFX_contrast", 1.0f);
    fx->brightness = DvarFloat("r_flameFX_brightness", 0.0f);
    fx->desaturation = DvarFloat("r_flameFX_desaturation", 0.0f);
    fx->magnitude = DvarFloat("r_flameFX_magnitude", 1.0f);
    DvarVector("r_flameFX_lightTint", fx->lightTint, 3);
    DvarVector("r_flameFX_darkTint", fx->darkTint, 3);
    fx->distortionScaleFactor = DvarFloat("r_flameFX_distortionScaleFactor", 1.0f);
    fx->fps = static_cast<float>(DvarInt("r_flameFX_FPS", 15));
    fx->active = 1;
    fx->fadeDuration = 0;
    return;
  }
  // A fade already begun keeps its start time, so repeated zero flags don't prolong it. The
  // duration also stays set after the fade has ended; only a nonzero flag clears it.
  if (fx->fadeDuration > 0) return;
  fx->fadeStartTime = fx->fadeCurrentTime = cg.time;
  fx->fadeDuration = static_cast<int>(DvarFloat("r_flameFX_fadeDuration", 1.0f) * 1000.0f);
}

// Reads the frame's view origin and axes, so both callers run it after CG_CalcViewValues and
// CG_KillCamHoldView. An r_zfar of 0 means the far distance comes from the server's config string.
void SetEffectsCamera(int localClientNum) {
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  float zfar = DvarFloat("r_zfar", 0.0f);
  if (zfar == 0.0f) zfar = static_cast<float>(atof(CL_GetConfigString(CS_FAR_DISTANCE)));
  FX_SetCamera(localClientNum, fs.viewOrigin, cg_frameViews[localClientNum].viewAxis, zfar);
}

// The key catcher bit doubles as the record that a selection is open: the cursor is placed only on
// the frame that sets the bit, and later frames leave it where the player moved it. Once the
// selection ends the bit is dropped and the cursor is held at the centre, 0.5 on both axes.
void LocationSelection(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  const int catchers = CL_GetKeyCatchers(localClientNum);
  if (ps.locationSelectionInfo && !(ps.otherFlags & OTHERFLAGS_NO_LOCATION)) {
    if (!(catchers & KEYCATCH_LOCATION)) {
      // A selection starts at the player's own place on the map, or centred for kind 1.
      if ((ps.locationSelectionInfo & 3) == 1) fs.locationCursor[0] = fs.locationCursor[1] = 0.5f;
      else CG_CompassGetPlayerMapPos(localClientNum, fs.locationCursor);
      CL_AddKeyCatchers(localClientNum, KEYCATCH_LOCATION);
    }
    return;
  }
  if (catchers & KEYCATCH_LOCATION) CL_MaskKeyCatchers(localClientNum, ~KEYCATCH_LOCATION);
  fs.locationCursor[0] = fs.locationCursor[1] = 0.5f;
}

// Only an index from 1 to CG_MAX_SHELLSHOCKS - 1 replaces the running shellshock with the
// snapshot's. Index 0 or one out of range leaves the record as it was, and the update still runs
// so that a shock set elsewhere plays on.
void TakeShellshock(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.snap->ps;
  if (ps.shellshockIndex <= 0 || ps.shellshockIndex >= CG_MAX_SHELLSHOCKS) {
    // The client game's own shellshock (its commands set the record).
  } else {
    cg.shellshockParams = cg_shellshockParams[ps.shellshockIndex];
    cg.shellshockStartTime = ps.shellshockTime;
    cg.shellshockDuration = ps.shellshockDuration;
  }
  CG_ShellshockUpdate(localClientNum);
}
}  // namespace

void CG_StartFlameFX(int localClientNum, int flag) { StartTimedFx(localClientNum, &cgFrameArray[localClientNum].burning, flag); }
void CG_StartElectrifiedFX(int localClientNum, int flag) {
  StartTimedFx(localClientNum, &cgFrameArray[localClientNum].electrified, flag);
}
void CG_StartTransporterFX(int localClientNum, int flag) {
  StartTimedFx(localClientNum, &cgFrameArray[localClientNum].transporter, flag);
}

// Ends the effect strictly after its duration: a fade of 1000 ms begun at 5000 is still active at
// 6000 and goes off at 6001. With no fade under way the effect is left alone, however long it has
// been burning.
void CG_TimedScreenFxFade(int localClientNum, cg_timed_screen_fx_t *fx) {
  if (!fx->active || fx->fadeDuration <= 0) return;
  const int time = cgArray[localClientNum].time;
  fx->fadeCurrentTime = time;
  // The clock follows the server's and may jump across the int range: figured in 64 bits.
  if (int64_t{time} - fx->fadeStartTime > fx->fadeDuration) fx->active = 0;
}

// Judged from the newest state held, the next snapshot if there is one and else the current. The
// dvar or a dead player decides first; the entity flag and a kill-cam of nonzero kind can only
// turn third person on, never off.
void CG_UpdateThirdPerson(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const cg_snapshot_t *next = cg.nextSnap ? cg.nextSnap : cg.snap;
  if (!next) return;
  cg.renderingThirdPerson = DvarInt("cg_thirdPerson") != 0 || next->ps.pm_type >= PM_DEAD;
  if (next->ps.eFlags & 0x10000) cg.renderingThirdPerson = 1;
  if (cg.killcam.active && cg.killcam.kind) cg.renderingThirdPerson = 1;
}

// The origin is interpolated between the two snapshots, but the view height is taken whole from
// the next one. With heights 100 and 120, a fraction of 0.25 and a view height of 60, the eye is
// at 105 + 60 = 165. If either snapshot is missing and no kill-cam holds the eye, the last eye
// origin stays. The skeleton frame starts in every case.
void CG_SetFrameEyeOrigin(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  if (cg.killcam.active && cg.killcam.kind) {
    Vec3Copy(cg.killcam.origin, fs.eyeOrigin);
  } else if (cg.snap && cg.nextSnap) {
    Vec3Lerp(cg.snap->ps.origin, cg.nextSnap->ps.origin, cg.frameInterpolation, fs.eyeOrigin);
    fs.eyeOrigin[2] += cg.nextSnap->ps.viewHeightCurrent;
  }
  CG_StartSkeletonFrame(localClientNum);
}

// Brings the view up in the same order as the full frame: eye, prediction, view weapon, view
// values, kill-cam hold, and the effects camera last because it copies the finished view. The
// effects clock is reset here, where CG_RunClientFrame merely sets it.
void CG_SnapshotStartFrame(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  CG_UpdateThirdPerson(localClientNum);
  CG_SetFrameEyeOrigin(localClientNum);
  CG_PredictPlayerState(localClientNum);
  CG_UpdateViewWeaponAnim(localClientNum);
  CG_CalcViewValues(localClientNum);
  CG_KillCamHoldView(localClientNum);
  FX_ResetTime(localClientNum, cg.time);
  SetEffectsCamera(localClientNum);
}

void CG_UpdateIKTimes(int localClientNum) {
  CG_TraceFrameStep("ik times");
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The IK system forgets states that go unused; every animated entity of the frame keeps its own.
  IK_SetEntityLastUseTime(cg.time, cg.predictedPlayerState.clientNum);
  if (!DvarOn("ik_enable") || !cg.nextSnap) return;
  for (int i = 0; i < cg.nextSnap->numEntities; ++i) {
    const int number = cg.nextSnap->entities[i].number;
    if (Com_GetClientDObj(number, localClientNum)) IK_SetEntityLastUseTime(cg.time, number);
  }
}

// cg_dumpAnims picks the subject: negative, or no such dvar, is off; a positive number is an
// entity; 0 is the view model. Nothing prints while paused, since this runs every frame and would
// repeat the same tree.
void CG_DumpAnims(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int which = DvarInt("cg_dumpAnims", -1);
  if (which < 0 || DvarInt("cl_paused") != 0) return;
  if (which != 0) {
    const DObj *obj = Com_GetClientDObj(which, localClientNum);
    if (!obj) return;
    Com_Printf(CON_CHANNEL_ANIM, "client %i %i:\n", localClientNum, cg.time);
    XAnimPrintTree(obj, "");
    return;
  }
  // Entity 0 asks for the view model: the frag grenade's while one is cooked in the hand.
  const player_state_t &ps = cg.predictedPlayerState;
  const int weapon = ps.grenadeTimeLeft > 0 ? BG_FindWeaponIndexForName("frag_grenade_mp") : ps.weapon;
  if (const DObj *viewModel = weapon > 0 ? CG_GetWeaponViewModel(weapon, localClientNum) : nullptr)
    XAnimPrintTree(viewModel, "");
}

void CG_UpdateOverheadClearance(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  // The count stops at INT_MAX rather than wrapping to a negative number, which would switch the
  // trace off again.
  if (fs.clearanceFrames < INT_MAX) ++fs.clearanceFrames;
  if (fs.clearanceFrames < CLEARANCE_FIRST_FRAME) return;
  static const float mins[3] = {-15, -15, -15}, maxs[3] = {15, 15, 15};
  const float *start = cg.predictedPlayerState.origin;
  const float end[3] = {start[0], start[1], start[2] + CLEARANCE_HEIGHT};
  trace_t trace;
  CG_Trace(&trace, start, mins, maxs, end, cg.predictedPlayerState.clientNum, MASK_PLAYERSOLID);
  CG_TraceFrameStep("clearance trace");
  // A box 30 units wide is swept 1024 units up from the player's origin. A fraction of 0.25 gives
  // 256 units of clearance; a sweep that meets nothing gives M_FLT_MAX, so open sky differs from a
  // ceiling near the end of the sweep.
  fs.overheadClearance = trace.fraction >= 1.0f ? M_FLT_MAX : CLEARANCE_HEIGHT * trace.fraction;
}

void CG_UpdatePoisonFraction(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  const bool gasMask = (ps.perks & (1 << PERK_GAS_MASK)) != 0;
  fs.poisonTarget = ps.poisoned && !gasMask ? 1.0f : 0.0f;
  // The fraction moves two thirds per second, so a full change takes 1.5 seconds: a 30 ms frame
  // moves it by 0.02. The fmin and fmax below stop it on the target, which keeps it from swinging
  // about 0 or 1. A gas mask makes the target 0, so poison already showing fades rather than
  // vanishes.
  const float step = static_cast<float>(cg.frametime) * 0.001f * (2.0f / 3.0f);
  if (fs.poisonFraction < fs.poisonTarget) fs.poisonFraction = std::fmin(fs.poisonTarget, fs.poisonFraction + step);
  else if (fs.poisonFraction > fs.poisonTarget) fs.poisonFraction = std::fmax(fs.poisonTarget, fs.poisonFraction - step);
}

// While the player is at the full water depth, the look and the start time are refreshed each
// frame and the duration stays 0, meaning no fade yet. The first frame out of the water sets the
// duration, so the 3000 ms are counted from the last frame under water. Going under again cancels
// the fade.
void CG_UpdateWaterSheeting(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_water_sheeting_t &w = cgFrameArray[localClientNum].waterSheeting;
  if (DvarOn("cg_watersheeting") && cg.predictedPlayerState.waterLevel == WATER_SHEETING_DEPTH) {
    w.contrast = DvarFloat("r_waterSheetingFX_contrast", 1.0f);
    w.brightness = DvarFloat("r_waterSheetingFX_brightness", 0.0f);
    w.desaturation = DvarFloat("r_waterSheetingFX_desaturation", 0.0f);
    DvarVector("r_waterSheetingFX_lightTint", w.lightTint, 3);
    DvarVector("r_waterSheetingFX_darkTint", w.darkTint, 3);
    DvarVector("r_waterSheetingFX_radius", w.radius, 3);
    w.magnitude = DvarFloat("r_waterSheetingFX_magnitude", 1.0f);
    w.distortionScaleFactor = DvarFloat("r_waterSheetingFX_distortionScaleFactor", 1.0f);
    w.scroll = 0.01f;
    w.offset[0] = w.offset[1] = 0.0f;
    w.strength = 0.5f;
    w.intensity = 1.0f;
    w.startTime = cg.time;
    w.active = 1;
    w.duration = 0;
  } else {
    w.strength = 0.3f;
    if (w.active && w.duration == 0) w.duration = WATER_SHEETING_FADE_MSEC;
  }
  if (w.active && w.duration > 0 && int64_t{cg.time} - w.startTime > w.duration) w.active = 0;
}

void CG_UpdateMotionBlur(int localClientNum) {
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  // An exact bytewise comparison: the smallest change of origin or angle counts as movement.
  const bool moved = memcmp(fs.viewOrigin, fs.previousViewOrigin, sizeof(fs.viewOrigin)) ||
                     memcmp(fs.viewAngles, fs.previousViewAngles, sizeof(fs.viewAngles));
  if (!moved) {
    fs.blurDirection[0] = fs.blurDirection[1] = 0.0f;
  } else if (DvarOn("r_motionblur_frameBased_enable") && fs.tanHalfFovX > 0.0f && fs.tanHalfFovY > 0.0f) {
    const cg_frame_view_t &view = cg_frameViews[localClientNum];
    float d[3];
    Vec3Sub(fs.previousViewOrigin, fs.viewOrigin, d);
    const float forward = Vec3Dot(d, view.viewAxis[0]);
    // The previous eye position is projected onto the current view, which needs it to lie in front
    // of the camera; the division by forward below relies on this.
    if (forward > 0.0f) {
      const float aspect = cgsArray[localClientNum].viewAspect > 0.0f ? cgsArray[localClientNum].viewAspect : 4.0f / 3.0f;
      const float x = Vec3Dot(d, view.viewAxis[1]) / (forward * fs.tanHalfFovX);
      const float y = Vec3Dot(d, view.viewAxis[2]) / (forward * fs.tanHalfFovY);
      // Scales to half of a virtual screen 480 high and 480 times the aspect wide. With an aspect
      // of 4:3, a forward part of 10, a sideways part of 2 and a half-angle tangent of 1, x is 0.2
      // and the direction is 0.2 * -320 = -64.
      fs.blurDirection[0] = x * -0.5f * 480.0f * aspect;
      fs.blurDirection[1] = y * -240.0f;
      fs.blurAmount = Vec2Length(fs.blurDirection) * DvarFloat("r_motionblur_directionFactor", 1.0f);
    }
  }
  // Saved whether or not blur is enabled, so that the next call always compares against the frame
  // just before it.
  Vec3Copy(fs.viewOrigin, fs.previousViewOrigin);
  Vec3Copy(fs.viewAngles, fs.previousViewAngles);
}

namespace {
// One stored focus value toward its target: half the way, at most the frame's step, at least 1,
// never past the target.
float ApproachFocus(float current, float target, float step) {
  const float remaining = target - current;
  float move = std::fabs(remaining) * 0.5f;
  if (move > step) move = step;
  // Applied after the step limit, so it wins when the step is below 1. From 0 toward 100 with a
  // step of 16 the value moves to 16; from 99.5 the minimum of 1 exceeds the 0.5 left, and the
  // value lands on 100 exactly.
  if (move < 1.0f) move = 1.0f;
  if (move >= std::fabs(remaining)) return target;
  return remaining > 0.0f ? current + move : current - move;
}
}  // namespace

// Fills the six focus values in the order near start, near end, far start, far end, near blur, far
// blur. Sights down gives a fixed idle set, sights on the way up a direct blend, and sights fully
// up a gradual approach. A dead player skips the first two and always takes the approach.
void CG_UpdateAdsDepthOfField(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  float *dof = cg.depthOfField;
  const bool alive = ps.pm_type < PM_DEAD;
  if (alive && (ps.fWeaponPosFrac == 0.0f || (ps.eFlags & EF_VEHICLE))) {
    const float idle[6] = {0, 0, 5000, 5000, 6, 0};
    memcpy(dof, idle, sizeof(idle));
    return;
  }
  // Focus on the aim targets in sight, else on a plain middle distance.
  float nearDist = 10000.0f, farDist = -1.0f;
  const aim_target_list_t &targets = aimTargetCurrentList[localClientNum];
  for (int i = 0; i < targets.count; ++i) {
    const centity_t *cent = CG_GetClientEntity(localClientNum, targets.targets[i].entityNum);
    if (!cent) continue;
    float d[3];
    Vec3Sub(cent->pose.origin, ps.origin, d);
    const float dist = Vec3Length(d);
    nearDist = std::fmin(nearDist, dist - 30.0f);
    farDist = std::fmax(farDist, dist + 30.0f);
  }
  if (farDist < 0.0f || nearDist > farDist) {
    nearDist = 256.0f;
    farDist = 2500.0f;
  } else {
    // The clamps keep a usable band about a single target: at distance 800 the range 770 to 830
    // becomes 512 to 1000.
    nearDist = FloatClamp(nearDist, 50.0f, 512.0f);
    farDist = FloatClamp(farDist, 1000.0f, 2500.0f);
  }
  // What the sights look at brings the near focus in and may push the far one out.
  constexpr float REACH = 8192.0f;
  const float *forward = cg_frameViews[localClientNum].viewAxis[0];
  const float end[3] = {fs.viewOrigin[0] + forward[0] * REACH, fs.viewOrigin[1] + forward[1] * REACH,
                        fs.viewOrigin[2] + forward[2] * REACH};
  static const float zero[3] = {0, 0, 0};
  trace_t trace;
  CG_Trace(&trace, fs.viewOrigin, zero, zero, end, ps.clientNum, FOCUS_TRACE_MASK);
  // A trace that hits nothing has fraction 1, so open view gives 8192 and pushes the far focus out
  // to there. A hit at 200 with a near focus of 256 pulls the near one in to 170; a hit at 20
  // would give -10 and is held at 1.
  const float hit = trace.fraction * REACH;
  if (hit < nearDist) nearDist = hit - 30.0f;
  if (nearDist < 1.0f) nearDist = 1.0f;
  farDist = std::fmax(farDist, hit);
  if (ps.fWeaponPosFrac != 1.0f && alive) {
    const float f = ps.fWeaponPosFrac;
    // Meets the idle values at f = 0 and the full target at f = 1, so raising the sights causes no
    // jump at either end. With f = 0.5, near 256 and far 2500 it gives 0.5, 128, 3750, 7500, 6, 0.
    const float blend[6] = {f, f * nearDist, 5000.0f + f * (farDist - 5000.0f), 5000.0f + f * (4.0f * farDist - 5000.0f),
                            6.0f, 0.0f};
    memcpy(dof, blend, sizeof(blend));
    return;
  }
  const float target[6] = {1.0f, nearDist, farDist, 4.0f * farDist, 6.0f, 0.0f};
  const float frame = static_cast<float>(cg.frametime);
  // Steps grow with frame time to keep the speed alike at different frame rates: at 16 ms the near
  // distances may move 16 units and the far ones 128.
  const float steps[6] = {frame, frame, 8.0f * frame, 8.0f * frame, frame * 0.002f, frame * 0.002f};
  for (int i = 0; i < 6; ++i) dof[i] = ApproachFocus(dof[i], target[i], steps[i]);
}

// Four zero distances mean the player state sets no focus of its own, and the sights decide
// instead; the two blur values don't count in that test. During a kill-cam of nonzero kind the
// current focus is left untouched.
void CG_UpdateDepthOfFieldFromState(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (cg.killcam.active && cg.killcam.kind) return;
  if (!cg.snap) return;
  const player_state_t &ps = cg.snap->ps;
  if (ps.dofNearStart == 0.0f && ps.dofNearEnd == 0.0f && ps.dofFarStart == 0.0f && ps.dofFarEnd == 0.0f) {
    CG_UpdateAdsDepthOfField(localClientNum);
    return;
  }
  const float values[6] = {ps.dofNearStart, ps.dofNearEnd, ps.dofFarStart, ps.dofFarEnd, ps.dofNearBlur, ps.dofFarBlur};
  memcpy(cg.depthOfField, values, sizeof(values));
}

// Run after prediction, so the player is placed from this frame's state. Animation comes before
// the position and bone work, because the pose must be current when the entity joins the scene.
// Without a model instance only the animation and notes are skipped.
void CG_AddPlayerEntity(int localClientNum) {
  CG_TraceFrameStep("add player entity");
  cgame_glob_t &cg = cgArray[localClientNum];
  const int number = cg.predictedPlayerState.clientNum;
  centity_t *cent = CG_GetClientEntity(localClientNum, number);
  if (!cent) return;
  // The followed (or kill-cam) player is not among the snapshot's entities: the entity pass never
  // animated it, so its model runs and its notes play here.
  if (DObj *obj = Com_GetClientDObj(number, localClientNum)) {
    CG_UpdateAnimTrees(&cg, obj);
    CG_ProcessEntityNotetracks(localClientNum, number);
  }
  CG_CalcEntityLerpPositions(localClientNum, cent);
  // Its bones are looked up again in this frame's pose.
  memset(cent->pose.player.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(cent->pose.player.boneIndex));
  CG_AddCEntity(cent, localClientNum);
}

void CG_AddViewLockedEntity(int localClientNum, int entityNum) {
  CG_TraceFrameStep("add view-locked entity");
  if (centity_t *cent = CG_GetClientEntity(localClientNum, entityNum)) CG_AddCEntity(cent, localClientNum);
}

// Valid numbers run from 0 to bg_numWeapons inclusive. Anything else falls back to the
// lowest-numbered weapon the player has, or to 0 when there is none.
void CG_ValidateWeaponSelect(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (cg.weaponSelect < bg_numWeapons + 1 && cg.weaponSelect >= 0) return;
  Com_Printf(CON_CHANNEL_PLAYERWEAP, "WARNING: Invalid weaponSelect setting %i (out of range 0 - %i)\n", cg.weaponSelect,
             bg_numWeapons);
  cg.weaponSelect = 0;
  for (int i = 1; i <= bg_numWeapons && i < MAX_WEAPONS; ++i)
    if (BG_PlayerHasWeapon(i, &cg.predictedPlayerState)) {
      cg.weaponSelect = i;
      return;
    }
}

// Returns 1 when a frame was drawn and 0 when it stopped early. A frame that stops early has still
// moved the clock and added a lagometer sample, and past the loading check it has also processed
// snapshots.
int CG_RunClientFrame(int serverTime, int localClientNum, bool demoPlayback, bool cubemapShot, int cubemapFace,
                      bool shouldDraw) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  // 1-2
  R_NoteSceneCall("clear client scene");
  FX_AdvanceMarkFrame();
  cg.demoPlayback = demoPlayback;
  cg.cubemapShot = cubemapShot;
  cg.cubemapFace = cubemapFace;
  cg.shouldDraw = shouldDraw;
  cg.localClientNum = localClientNum;
  // Cleared ahead of the early returns, so a frame that never reaches the physics step doesn't
  // report the previous frame's counts to the performance histories.
  Phys_ClearClientFrameCounters();
  // 3
  cg.oldTime = cg.time;
  cg.time = serverTime;
  fs.snapshotTime = serverTime;
  cg.physicsTime = serverTime;
  // Held within the int range: the times follow a server's, which can lie anywhere in it.
  cg.frametime = HeldInt(int64_t{serverTime} - cg.oldTime);
  // The clock went back, for example from 5000 to 4800. The frame then counts as 0 ms long and
  // oldTime is pulled to 4800 too, so later steps see neither a negative length nor an old time
  // ahead of the present.
  if (cg.frametime < 0) {
    // The smoke restart rewinds the effects and starts the smoke of the next snapshot again.
    CG_RestartSmokeGrenades(localClientNum);
    cg.frametime = 0;
    cg.oldTime = cg.time;
  }
  // 4-5
  CG_AddLagometerFrameInfo(HeldInt(int64_t{cg.time} - cg.latestSnapshotTime));
  if (cgsArray[localClientNum].isLoading) return 0;
  // 6-7
  CG_ProcessSnapshots(localClientNum);
  // Past this check cg.nextSnap is set, and the rest of the frame reads it without testing again.
  if (!shouldDraw || !cg.nextSnap || (cg.nextSnap->snapFlags & SNAPFLAG_NOT_ACTIVE) ||
      CL_IsWaitingForServerMap(localClientNum))
    return 0;
  fs.menusClosedForLoading = 0;
  // 8
  CG_UpdateIKTimes(localClientNum);
  CG_VisionUpdate(localClientNum);
  CG_SetFrameEyeOrigin(localClientNum);
  Vec3Copy(fs.eyeOrigin, fs.viewOrigin);
  fs.viewTime = cg.time;
  R_NoteSceneCall("view parms");
  CG_SetViewParms(localClientNum);
  // 9
  FX_SetTime(localClientNum, cg.time);
  FX_ClearBeamLists(localClientNum);
  CG_EffectsWorkerCommand(localClientNum, 3);
  // 10-11
  TakeShellshock(localClientNum);
  CG_UpdateThirdPerson(localClientNum);
  CG_AnimateSnapshotEntities(localClientNum);
  // 12
  fs.aimTargetCount = 0;
  AimTarget_ClearBuildList(localClientNum);
  CG_HudViewStartEntities(localClientNum);
  // Only noted here; the entity is added after prediction, next to the player's own.
  fs.viewlockedEntity = CG_AddPacketEntities(localClientNum) ? cg.predictedPlayerState.viewlocked_entNum : ENTITYNUM_NONE;
  CG_AddLocalEntities(localClientNum);
  FX_SpriteBegin();
  CG_AddHudElemWaypoints(localClientNum);
  CG_AddPlayerHeadIcons(localClientNum);
  // 13
  LocationSelection(localClientNum);
  // 14
  if (cg.nextSnap->ps.otherFlags & OTHERFLAG_ACTIVE) {
    CG_UpdateViewKick(localClientNum);
  } else {
    Vec3Clear(fs.kickAngles);
    Vec3Clear(fs.kickSpeeds);
  }
  // 15
  CL_WaitForRenderQuery();
  CG_UpdateViewTurnLimits(localClientNum);
  // 16
  if (clientUIActives[localClientNum].connectionState == CLIENT_STATE_ACTIVE) {
    CG_TraceFrameStep("user command");
    // Queued ahead of the prediction, so this frame's input is already there when the prediction
    // runs.
    CL_QueueUserCmd(localClientNum);
  }
  // 17
  Scr_ClearThreadProfileMs(SCRIPTINSTANCE_CLIENT);
  // The client scripts run once, with local client 0, not once per split-screen view.
  if (localClientNum == 0) CG_RunClientScriptFrame(localClientNum);
  // 18
  CG_TraceFrameStep("predict");
  CG_PredictPlayerState(localClientNum);
  // 19-20
  if (cg.nextSnap->ps.otherFlags & (OTHERFLAG_FOLLOW | OTHERFLAG_ACTIVE)) CG_AddPlayerEntity(localClientNum);
  if (fs.viewlockedEntity != ENTITYNUM_NONE) CG_AddViewLockedEntity(localClientNum, fs.viewlockedEntity);
  // 21
  CG_UpdateViewWeaponAnim(localClientNum);
  CG_CalcViewValues(localClientNum);
  CG_LocalPlayerWaterEffects(localClientNum);
  CG_KillCamHoldView(localClientNum);
  // 22
  SetEffectsCamera(localClientNum);
  {
    float effectsAxis[3][3];
    AnglesToAxis(fs.viewAngles, effectsAxis);
    CG_QueueEffectsView(localClientNum, fs.viewOrigin, effectsAxis, fs.tanHalfFovX, fs.tanHalfFovY);
  }
  CG_EffectsWorkerCommand(localClientNum, 2);
  // 23
  {
    float listenerAxes[3][3];
    AnglesToAxis(fs.viewAngles, listenerAxes);
    // The listener stands at the finished camera but belongs to the next snapshot's player, who
    // may be someone being followed.
    SND_SetListener(localClientNum, cg.nextSnap->ps.clientNum, fs.viewOrigin, listenerAxes);
  }
  CG_AddViewWeapon(localClientNum);
  // 24
  CG_FireClientStep(localClientNum);
  CG_FlamethrowerClientStep(localClientNum);
  CG_UpdateOverheadClearance(localClientNum);
  if (localClientNum == 0) CG_DumpAnims(localClientNum);
  CG_ClientPhysicsFrame(localClientNum);
  CG_EffectsWorkerCommand(localClientNum, 4);
  // 25
  fs.previousAimTargetCount = fs.aimTargetCount;
  CG_UpdateAimAssist(localClientNum);
  // 26
  CG_UpdateMotionBlur(localClientNum);
  CG_UpdateDepthOfFieldFromState(localClientNum);
  if (cg.snap) CG_UpdateWaterSheeting(localClientNum);
  CG_TimedScreenFxFade(localClientNum, &fs.burning);
  CG_UpdatePoisonFraction(localClientNum);
  CG_TimedScreenFxFade(localClientNum, &fs.electrified);
  CG_TimedScreenFxFade(localClientNum, &fs.transporter);
  // 27
  R_NoteSceneCall("projection 2d");
  R_AddCmdProjectionSet2D();
  CG_DrawShellshockEffects(localClientNum);
  CG_TraceFrameStep("draw 2d");
  CG_FillHudView(localClientNum);
  CG_Draw2D(localClientNum);
  CG_TakeHudSceneRestriction(localClientNum);
  // 28-29
  CG_ValidateWeaponSelect(localClientNum);
  CG_RenderSceneView(localClientNum);
  CG_UpdateBattleChat();
  CG_ClientSoundsFrame(localClientNum);
  return 1;
}

void CG_ClientPhysicsFrame(int localClientNum) {
  CG_TraceFrameStep("physics");
  Phys_ClientFrame(cgArray[localClientNum].physicsTime);
}

// Stores the sample in a ring and works out the statistics afresh over the newest count samples,
// or over those there are until the window fills.
void CG_AddPerfSample(perf_history_t *h, int sample) {
  h->samples[h->index % CG_PERF_SAMPLES] = sample;
  h->last = sample;
  // Summed in 64 bits and held: a physics sample after a clock jump is the int's end, and several
  // of them overflowed the sum.
  int64_t total = 0;
  h->average = 0.0f;
  h->deviation = 0.0f;
  h->minimum = INT_MAX;
  h->maximum = 0;
  const int covered = h->index + 1 < h->count ? h->index + 1 : h->count;
  for (int i = 0; i < covered; ++i) {
    // The covered count is at most index + 1, so index - i never drops below 0 and the remainder
    // is a valid slot.
    const int s = h->samples[(h->index - i) % CG_PERF_SAMPLES];
    total += s;
    if (s < h->minimum) h->minimum = s;
    if (s > h->maximum) h->maximum = s;
  }
  h->total = HeldInt(total);
  if (h->count > 0) h->average = static_cast<float>(total) / static_cast<float>(h->count);
  float spread = 0.0f;
  // This is the mean absolute difference, not a root mean square: in a full window split evenly
  // between 10 and 20 the average is 15 and the deviation 5.
  for (int i = 0; i < covered; ++i)
    spread += std::fabs(static_cast<float>(h->samples[(h->index - i) % CG_PERF_SAMPLES]) - h->average);
  if (covered > 0) h->deviation = spread / static_cast<float>(covered);
  // Advanced last, since both loops above take index as the newest sample's place.
  ++h->index;
}

// The counts are window lengths in samples, one for each history in index order. The minimum
// starts at INT_MAX so that the first real sample replaces it.
void CG_InitPerfHistories() {
  static const int counts[CG_PERF_HISTORIES] = {32, 10, 10, 20, 32, 32};
  for (int i = 0; i < CG_PERF_HISTORIES; ++i) {
    cg_perfHistories[i] = {};
    cg_perfHistories[i].count = counts[i];
    cg_perfHistories[i].minimum = INT_MAX;
  }
}

void CG_UpdatePerfHistories(int rendererMsec) {
  static bool started = false;
  static int lastTime = 0;
  const int now = Sys_Milliseconds();
  // The first call sets the last time to now, so the first frame sample is 0 rather than all the
  // time since the clock began.
  if (!started) {
    CG_InitPerfHistories();
    started = true;
    lastTime = now;
  }
  CG_AddPerfSample(&cg_perfHistories[0], now - lastTime);
  lastTime = now;
  CG_AddPerfSample(&cg_perfHistories[3], rendererMsec);
  // The two script instances' time of the frame: the server's counts its last game frame, the
  // client's the threads since the frame's client-script step began.
  CG_AddPerfSample(&cg_perfHistories[1], Scr_GetThreadProfileMs(SCRIPTINSTANCE_SERVER));
  CG_AddPerfSample(&cg_perfHistories[2], Scr_GetThreadProfileMs(SCRIPTINSTANCE_CLIENT));
  const phys_client_frame_counters_t physics = Phys_GetClientFrameCounters();
  CG_AddPerfSample(&cg_perfHistories[4], physics.steppedMsec);
  CG_AddPerfSample(&cg_perfHistories[5], physics.bodyCount);
}
