// The view of a local client each frame: its mode, the rig that places the camera (first and third
// person, turret, cube-map faces, intermission, the five kill cameras), and the order in which the
// view effects apply. The result is the frame's view record the scene takes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_weapons.h"
#include "ui/ui_public.h"

// Builds one view record per local client in a fixed sequence: mode and tween, field of view and
// viewport, one camera rig, the effects on top, then copies for other readers of the frame.
// Position is kept in def.vieworg; orientation exists twice, as refdefViewAngles, to which offsets
// are added, and as def.viewaxis, which is rebuilt from them. CG_KillCamHoldView works on the
// finished view and so belongs after CG_CalcViewValues. Sway, landing, seat and last kill camera
// pose stay in the record from frame to frame.
cg_view_state_t cg_views[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kOtherFlagFollow = 0x2;
constexpr int kPmIntermission = 5;
constexpr int kThirdPersonFocus = 512;
constexpr int kClipMask = 0x800811;

// One kill camera setting. The rows serve twice: registration walks them, and Dv takes its
// fallback values from them.
struct killcam_dvar_row_t {
  const char *name;
  float value, min, max;
  const char *description;
};

// Just under the largest float, about 3.403e38, so it is a finite bound that in practice does not
// limit.
constexpr float kUnbounded = 3.4e38f;
const char *const kBlurText = "Sets the radius of the gaussian blur used by depth of field, in pixels at 640x480";
// Rows are found by name, so their order is free; a setting read through Dv without a row here
// falls back to 0.
const killcam_dvar_row_t kKillCamDvars[] = {
    {"cg_kamikazeCamFov", 45, 0.1f, 160, "Helicopter kill camera field of view."},
    {"cg_heliKillCamDist", 1000, 0, kUnbounded, "Helicopter kill camera distance from helicopter."},
    {"cg_heliKillCamFov", 15, 0.1f, 160, "Helicopter kill camera field of view."},
    {"cg_heliKillCamZDist", 50, 0, kUnbounded, "Helicopter kill camera distance above the helicopter."},
    {"cg_heliKillCamNearBlur", 4, 4, 10, kBlurText},
    {"cg_heliKillCamFarBlur", 2, 0, 10, kBlurText},
    {"cg_heliKillCamFarBlurStart", 100, 0, kUnbounded, "Helicopter kill camera distance above the helicopter."},
    {"cg_heliKillCamFarBlurDist", 300, 0, kUnbounded, "Helicopter kill camera distance above the helicopter."},
    {"cg_heliKillCamNearBlurStart", 0, 0, kUnbounded, "Helicopter kill camera distance above the helicopter."},
    {"cg_heliKillCamNearBlurEnd", 100, 0, 10000, "Helicopter kill camera distance above the helicopter."},
    {"cg_airstrikeKillCamFov", 50, 0.1f, 160, "Airstrike kill camera field of view."},
    {"cg_airstrikeKillCamCloseXYDist", 24, 0, kUnbounded, "Airstrike kill camera closest distance in front of the bomb."},
    {"cg_airstrikeKillCamCloseZDist", 24, 0, kUnbounded, "Airstrike kill camera closest distance above the target."},
    {"cg_airstrikeKillCamNearBlur", 4, 4, 10, kBlurText},
    {"cg_airstrikeKillCamFarBlur", 2, 0, 10, kBlurText},
    {"cg_airstrikeKillCamFarBlurStart", 100, 0, kUnbounded, "Airstrike kill camera distance above the airplane."},
    {"cg_airstrikeKillCamFarBlurDist", 300, 0, kUnbounded, "Airstrike kill camera distance above the airplane."},
    {"cg_airstrikeKillCamNearBlurStart", 0, 0, kUnbounded, "Airstrike kill camera distance above the airplane."},
    {"cg_airstrikeKillCamNearBlurEnd", 100, 0, 10000, "Airstrike kill camera distance above the airplane."},
    {"cg_explosiveKillCamUpDist", 5, -kUnbounded, kUnbounded, "Explosive kill camera: distance of camera vertically from explosive."},
    {"cg_explosiveKillCamBackDist", 35, -kUnbounded, kUnbounded, "Explosive kill camera: distance of camera backwards from explosive."},
    {"cg_explosiveKillCamWallOutDist", 10, -kUnbounded, kUnbounded, "Explosive kill camera when stuck to wall: distance of camera out from wall."},
    {"cg_explosiveKillCamWallSideDist", 30, -kUnbounded, kUnbounded, "Explosive kill camera when stuck to wall: distance of camera along wall from explosive."},
    {"cg_explosiveKillCamGroundUpDist", 15, -kUnbounded, kUnbounded, "Explosive kill camera when stuck to ground: distance of camera vertically from explosive."},
    {"cg_explosiveKillCamGroundBackDist", 30, -kUnbounded, kUnbounded, "Explosive kill camera when stuck to ground: distance of camera backwards from explosive."},
    {"cg_dogKillCamFov", 90, 0.1f, 160, "Dog kill camera field of view."},
    {"cg_dogKillCamForwardDist", -40, -kUnbounded, kUnbounded, "Dog kill camera: distance of target camera vertically from dog."},
    {"cg_dogKillCamUpDist", 10, -kUnbounded, kUnbounded, "Dog kill camera: distance of camera target vertically from dog."},
    {"cg_dogKillCamSideDist", 0, -kUnbounded, kUnbounded, "Dog kill camera: distance of camera target vertically from dog."},
    {"cg_dogKillCamDistFromEyes", 20, -kUnbounded, kUnbounded, "Dog kill camera: distance of camera past the delta from player target to dog eye"},
    {"cg_dogKillMinDistFromTarget", 100, 0, kUnbounded, "Dog kill camera: minimum distance that the camera will approach the target"},
    {"cg_artilleryKillCamFov", 30, 0.1f, 160, "Artillery kill camera field of view."},
    {"cg_artilleryKillCamUpDist", 10, -kUnbounded, kUnbounded, "artillery kill camera: distance of camera vertically from artillery."},
    {"cg_artilleryKillCamBackDist", 125, -kUnbounded, kUnbounded, "artillery kill camera: distance of camera backwards from artillery."},
    {"cg_artilleryKillCamWallOutDist", 10, -kUnbounded, kUnbounded, "artillery kill camera when stuck to wall: distance of camera out from wall."},
    {"cg_artilleryKillCamWallSideDist", 30, -kUnbounded, kUnbounded, "artillery kill camera when stuck to wall: distance of camera along wall from artillery."},
    {"cg_artilleryKillCamGroundUpDist", 15, -kUnbounded, kUnbounded, "artillery kill camera when stuck to ground: distance of camera vertically from artillery."},
    {"cg_artilleryKillCamGroundBackDist", 30, -kUnbounded, kUnbounded, "artillery kill camera when stuck to ground: distance of camera backwards from artillery."},
};

float Dv(const char *name) {
  for (const killcam_dvar_row_t &row : kKillCamDvars)
    if (!strcmp(row.name, name)) return CG_DvarFloat(name, row.value);
  return CG_DvarFloat(name, 0.0f);
}

// The range test keeps 0 and numbers past bg_numWeapons away from the table; callers must handle
// null.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
}

// A look-at axis: forward toward the target, left level, up their cross product.
void LookAt(const float *from, const float *to, float (*axis)[3]) {
  Vec3Sub(to, from, axis[0]);
  // Vec3Normalize returns the length it found. Points that coincide give no direction, so the
  // world axes are used.
  if (Vec3Normalize(axis[0]) == 0.0f) {
    Vec3Set(axis[0], 1, 0, 0);
    Vec3Set(axis[1], 0, 1, 0);
    Vec3Set(axis[2], 0, 0, 1);
    return;
  }
  // Forward turned a quarter in the ground plane, with z left at 0 so the camera does not roll:
  // forward (1, 0, 0) gives left (0, 1, 0) and up (0, 0, 1). Looking straight up or down leaves no
  // horizontal part, and the next line then supplies a fixed left.
  Vec3Set(axis[1], -axis[0][1], axis[0][0], 0.0f);
  if (Vec3Normalize(axis[1]) == 0.0f) Vec3Set(axis[1], 1, 0, 0);
  Vec3Cross(axis[0], axis[1], axis[2]);
}

// Keeps the two forms of orientation in step. CG_KillCamHoldView rebuilds the axis from the
// angles, so a rig that set the axis alone would lose its look there.
void SetAxisAndAngles(cg_view_state_t &view, const float (*axis)[3]) {
  memcpy(view.def.viewaxis, axis, sizeof(view.def.viewaxis));
  AxisToAngles(view.def.viewaxis, view.refdefViewAngles);
}

// Sweeps a box 8 units wide toward the wanted place and, if that is blocked, tries once more
// toward a raised point. What the second sweep reaches is taken as it is.
void ClipCamera(int localClientNum, const float *from, const float *desired, float *out) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  static const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
  // A rider's sweep ignores the vehicle he is locked to, anyone else's ignores himself; otherwise
  // the camera could be stopped by what it is attached to.
  const int skip = (ps.eFlags & EF_VEHICLE) ? ps.viewlocked_entNum : ps.clientNum;
  trace_t trace;
  CG_Trace(&trace, from, mins, maxs, desired, skip, kClipMask);
  if (trace.fraction >= 1.0f) {
    Vec3Copy(desired, out);
    return;
  }
  float second[3];
  Vec3Lerp(from, desired, trace.fraction, second);
  // The sooner the way is blocked, the higher the camera goes: stopped at a quarter of the way it
  // rises 24 units. The raised point may lie behind something else, hence the sweep from the start
  // again.
  second[2] += (1.0f - trace.fraction) * 32.0f;
  CG_Trace(&trace, from, mins, maxs, second, skip, kClipMask);
  Vec3Lerp(from, second, trace.fraction, out);
}

// 3 is a rider in seats 1 to 4, 2 the driver in seat 0, 4 a fixed turret, 1 is pm_type 1 and 0 the
// rest. The vehicle tests come first, so a rider who also has the turret flag counts as a rider.
// Other seats fall through to the later tests.
int GetViewMode(const player_state_t &ps) {
  if ((ps.eFlags & EF_VEHICLE) && ps.vehiclePos >= 1 && ps.vehiclePos <= 4) return 3;
  if ((ps.eFlags & EF_VEHICLE) && ps.viewlocked_entNum != ENTITYNUM_NONE && ps.vehiclePos == 0) return 2;
  if ((ps.eFlags & EF_TURRET) && ps.viewlocked_entNum != ENTITYNUM_NONE) return 4;
  if (ps.pm_type == 1) return 1;
  return 0;
}

// Called when the mode differs from the last frame's. Picks a tween to soften the jump, such as
// 0.4 seconds from a turret back to 0 or 0.5 into the driver's seat, and rebases the input angles
// on entering mode 3.
void ViewModeChanged(int localClientNum, int from, int to) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  player_state_t &ps = cg.predictedPlayerState;
  float tween = 0.0f;
  if (to == 0 && from == 4) tween = 0.4f;
  else if (to == 2 && !(ps.otherFlags & kOtherFlagFollow)) tween = 0.5f;
  else if (to == 3) {
    if (from == 1) tween = 0.4f;
    else if (from == 2) tween = 0.5f;
    else if (ps.vehiclePos != view.lastVehicleSeat) tween = 0.5f;
    // Remembered so that coming back to the same seat from mode 0 or 4 starts no tween.
    view.lastVehicleSeat = ps.vehiclePos;
    view.vehicleRebase = 1;
  } else if (to == 4 && (ps.eFlags & EF_VEHICLE)) {
    tween = 0.4f;
  }
  // No tween in the frame the kill camera switches on or off.
  if (tween > 0.0f && cg.killcam.active == cg.killcam.wasActive) CG_StartCameraTween(localClientNum, tween);
  if (to == 3 && !(ps.otherFlags & kOtherFlagFollow)) {
    ps.viewangles[2] = 0.0f;
    // The input that, with the delta angles added, reproduces the present view: a view yaw of 90
    // with a delta of 30 leaves 60. Roll was set to 0 just above, so its delta is simply negated.
    // The input must be zeroed first because the result is added to it.
    const float delta[3] = {ps.viewangles[0] - ps.delta_angles[0], ps.viewangles[1] - ps.delta_angles[1],
                            -ps.delta_angles[2]};
    CL_ZeroViewAngles(localClientNum);
    CL_AddViewAngles(localClientNum, delta);
  }
}

// Pose of the entity the kill camera watches, or the one stored in the killcam state when that
// entity is absent or not valid.
void KillCamPose(int localClientNum, float *origin, float *angles) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int num = cg.predictedPlayerState.killCamEntity;
  const centity_t *cent = num >= 0 && num != ENTITYNUM_NONE ? CG_GetClientEntity(localClientNum, num) : nullptr;
  if (cent && (cent->flags & CENT_VALID)) {
    Vec3Copy(cent->pose.origin, origin);
    Vec3Copy(cent->pose.angles, angles);
    return;
  }
  Vec3Copy(cg.killcam.origin, origin);
  Vec3Copy(cg.killcam.angles, angles);
}

// The point to look at, 50 units above the player's origin. The entity's own pose wins over the
// predicted origin when it is valid.
void KillCamTarget(int localClientNum, float *target) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  Vec3Copy(cg.predictedPlayerState.origin, target);
  if (const centity_t *self = CG_GetClientEntity(localClientNum, cg.predictedPlayerState.clientNum))
    if (self->flags & CENT_VALID) Vec3Copy(self->pose.origin, target);
  target[2] += 50.0f;
}

// Entries 0 and 1 bound the near blur, 2 and 3 the far blur, 4 and 5 are their radii. The far blur
// is measured from the target: at a length of 500 the default settings start it at 600 and end it
// at 900. The missile and dog cameras use this too.
void AirstrikeDepthOfField(cg_view_state_t &view, float length) {
  view.dof[0] = Dv("cg_airstrikeKillCamNearBlurStart");
  view.dof[1] = Dv("cg_airstrikeKillCamNearBlurEnd");
  view.dof[2] = length + Dv("cg_airstrikeKillCamFarBlurStart");
  view.dof[3] = view.dof[2] + Dv("cg_airstrikeKillCamFarBlurDist");
  view.dof[4] = Dv("cg_airstrikeKillCamNearBlur");
  view.dof[5] = Dv("cg_airstrikeKillCamFarBlur");
}

// Stands on the line from the target through the raised kill camera entity, dist beyond it, so
// that the two line up in the picture. With the anchor 2000 from the target and the default
// settings the camera is 3000 away, the near blur ends at 2900 and the far blur begins at 3100.
void HeliKillCamView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  float origin[3], angles[3];
  KillCamPose(localClientNum, origin, angles);
  const float anchor[3] = {origin[0], origin[1], origin[2] + Dv("cg_heliKillCamZDist")};
  const float *player = cg.predictedPlayerState.origin;
  const float target[3] = {player[0], player[1], player[2] - 50.0f};
  float axis[3][3];
  LookAt(anchor, target, axis);
  const float dist = Dv("cg_heliKillCamDist");
  Vec3Mad(anchor, -dist, axis[0], view.def.vieworg);
  SetAxisAndAngles(view, axis);
  const float length = Vec3Distance(target, anchor);
  view.dof[4] = Dv("cg_heliKillCamNearBlur");
  view.dof[5] = Dv("cg_heliKillCamFarBlur");
  view.dof[0] = Dv("cg_heliKillCamNearBlurStart");
  view.dof[1] = dist + length - Dv("cg_heliKillCamNearBlurEnd");
  view.dof[2] = dist + length + Dv("cg_heliKillCamFarBlurStart");
  view.dof[3] = view.dof[2] + Dv("cg_heliKillCamFarBlurDist");
  CG_SetFov(localClientNum, Dv("cg_heliKillCamFov"));
}

void AirstrikeKillCamView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  float origin[3], angles[3], target[3];
  KillCamPose(localClientNum, origin, angles);
  KillCamTarget(localClientNum, target);
  const float lowest = target[2] + Dv("cg_airstrikeKillCamCloseZDist");
  // Holds the camera above the target even when the bomb has come down beside it. The target point
  // is already 50 above the player, so the default 24 means at least 74 above his origin.
  if (origin[2] < lowest) origin[2] = lowest;
  Vec3Copy(origin, view.def.vieworg);
  float axis[3][3];
  LookAt(origin, target, axis);
  SetAxisAndAngles(view, axis);
  AirstrikeDepthOfField(view, Vec3Distance(target, origin));
  CG_ApplyShakes(localClientNum);
  CG_SetFov(localClientNum, Dv("cg_airstrikeKillCamFov"));
}

// The explosive and artillery cameras: one rule, their own dvars.
void MissileKillCamView(int localClientNum, bool artillery) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const char *set = artillery ? "cg_artilleryKillCam" : "cg_explosiveKillCam";
  // Joins the prefix and a suffix into a full setting name, which has to match a row of the table
  // or the distance falls back to 0.
  const auto dist = [&](const char *what) { return Dv(va("%s%s", set, what)); };
  float e[3], angles[3], target[3];
  KillCamPose(localClientNum, e, angles);
  KillCamTarget(localClientNum, target);
  float d[3];
  Vec3Sub(target, e, d);
  Vec3Normalize(d);
  float look[3][3];
  // A second basis beside the missile's own: look[2] is the up direction seen along the line to
  // the target, while n, from the entity's angles, serves as the normal of a wall it sticks to.
  LookAt(e, target, look);
  float n[3], right[3], up[3];
  AnglesToVectors(angles, n, right, up);
  float desired[3];
  const int stick = cg.killcam.missileKind;
  // Kind 3 uses the wall distances, 2 the ground distances, and the remaining kinds the plain
  // pair.
  if (stick == 3) {
    float p[3];
    // p is the direction to the target with its part along n removed, so it runs along the wall.
    // The camera steps out along n and then back along p, away from the target. With the target
    // straight out from the wall p has no length, and the sideways step is skipped rather than
    // divided by zero.
    Vec3Mad(d, -Vec3Dot(n, d), n, p);
    const float length = Vec3Length(p);
    Vec3Mad(e, dist("WallOutDist"), n, desired);
    if (length > 0.0f) Vec3Mad(desired, -dist("WallSideDist") / length, p, desired);
  } else if (stick == 2) {
    // Back from the target first, then up. look[2] is at right angles to d, so the lift does not
    // change how far back the camera stands.
    Vec3Mad(e, -dist("GroundBackDist"), d, desired);
    Vec3Mad(desired, dist("GroundUpDist"), look[2], desired);
  } else {
    Vec3Mad(e, -dist("BackDist"), d, desired);
    Vec3Mad(desired, dist("UpDist"), look[2], desired);
  }
  static const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
  const int mask = artillery ? 0x11 : 0x811;
  float start[3];
  Vec3Copy(e, start);
  trace_t trace;
  CG_Trace(&trace, start, mins, maxs, desired, cg.predictedPlayerState.clientNum, mask);
  // A start inside something solid gets two more tries: moved 4.1 units off the surface, just over
  // the box's half width of 4, and then as a bare point from the original place.
  if (trace.startsolid) {
    if (stick == 1 || stick == 2) start[2] += 4.1f;
    else if (stick == 3) Vec3Mad(start, 4.1f, n, start);
    CG_Trace(&trace, start, mins, maxs, desired, cg.predictedPlayerState.clientNum, mask);
    if (trace.startsolid) {
      static const float none[3] = {0, 0, 0};
      Vec3Copy(e, start);
      CG_Trace(&trace, start, none, none, desired, cg.predictedPlayerState.clientNum, mask);
    }
  }
  float camera[3];
  if (trace.startsolid) {
    // With each try stuck the camera stays at the missile itself.
    Vec3Copy(e, camera);
  } else if (trace.fraction < 1.0f) {
    float hit[3], rest[3];
    Vec3Lerp(start, desired, trace.fraction, hit);
    // Slides along what was hit by removing the part of the blocked remainder that points into it.
    // With a remainder of (10, 0, -5) on a floor whose normal is (0, 0, 1), the goal is the
    // desired point raised by 5. A second sweep checks the slide, and if it starts in solid the
    // camera rests at the first hit.
    Vec3Sub(desired, hit, rest);
    float slid[3];
    Vec3Mad(desired, -Vec3Dot(rest, trace.normal), trace.normal, slid);
    CG_Trace(&trace, hit, mins, maxs, slid, cg.predictedPlayerState.clientNum, mask);
    Vec3Lerp(hit, slid, trace.startsolid ? 0.0f : trace.fraction, camera);
  } else {
    Vec3Copy(desired, camera);
  }
  Vec3Copy(camera, view.def.vieworg);
  float axis[3][3];
  // LookAt catches only a length of exactly 0; points this close would give a direction made of
  // rounding error.
  if (Vec3Distance(camera, target) < 0.001f) {
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    memcpy(axis, identity, sizeof(axis));
  } else {
    LookAt(camera, target, axis);
  }
  SetAxisAndAngles(view, axis);
  AirstrikeDepthOfField(view, Vec3Distance(target, camera));
  CG_ApplyShakes(localClientNum);
  CG_SetFov(localClientNum, artillery ? Dv("cg_artilleryKillCamFov") : Dv("cg_airstrikeKillCamFov"));
  if (artillery) {
    cgame_glob_t &mut = cgArray[localClientNum];
    // An empty first slot leaves the old parameters in place; start and duration are zeroed either
    // way.
    mut.shellshockParams = cg_shellshockParams[0] ? cg_shellshockParams[0] : mut.shellshockParams;
    mut.shellshockStartTime = 0;
    mut.shellshockDuration = 0;
  }
}

// Looks past the dog at its victim. The model's eye tag is preferred; without a usable model or
// tag, the pose raised by 32 units stands in for the eyes.
void DogKillCamView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  float eye[3], angles[3], target[3];
  float forward[3], left[3], up[3];
  const int num = cgArray[localClientNum].predictedPlayerState.killCamEntity;
  centity_t *dog = num >= 0 && num < ENTITYNUM_NONE ? CG_GetClientEntity(localClientNum, num) : nullptr;
  DObj *obj = dog && (dog->flags & CENT_VALID) ? Com_GetClientDObj(num, localClientNum) : nullptr;
  float tag[3][3];
  if (obj && CG_DObjGetWorldTagPos(obj, &dog->pose, "tag_eye", tag, eye)) {
    // The eye tag's rows run forward, up, minus left.
    Vec3Copy(tag[0], forward);
    Vec3Negate(tag[2], left);
    Vec3Copy(tag[1], up);
  } else {
    KillCamPose(localClientNum, eye, angles);
    eye[2] += 32.0f;
    float right[3];
    AnglesToVectors(angles, forward, right, up);
    Vec3Negate(right, left);
  }
  KillCamTarget(localClientNum, target);
  float p[3];
  // p is a pivot near the eyes rather than the camera. The default forward distance of -40 puts it
  // behind them.
  Vec3Mad(eye, Dv("cg_dogKillCamForwardDist"), forward, p);
  Vec3Mad(p, Dv("cg_dogKillCamSideDist"), left, p);
  Vec3Mad(p, Dv("cg_dogKillCamUpDist"), up, p);
  float toward[3];
  Vec3Sub(target, p, toward);
  // Measured from the target through the pivot and on by the margin: a pivot 150 away with the
  // default 20 puts the camera 170 from the target.
  const float dist = Vec3Normalize(toward) + Dv("cg_dogKillCamDistFromEyes");
  float camera[3];
  const float minimum = Dv("cg_dogKillMinDistFromTarget");
  // Too near, the camera keeps last frame's direction from the target and holds the minimum
  // distance, so it does not swing about as the dog closes in. A last position exactly on the
  // target has no direction, and the line through the pivot is used instead.
  if (dist < minimum) {
    float side[3];
    Vec3Sub(view.killcamLastOrigin, target, side);
    if (Vec3Normalize(side) == 0.0f) Vec3Negate(toward, side);
    Vec3Mad(target, minimum, side, camera);
  } else {
    Vec3Mad(target, -dist, toward, camera);
  }
  Vec3Copy(camera, view.def.vieworg);
  float axis[3][3];
  LookAt(camera, target, axis);
  SetAxisAndAngles(view, axis);
  AirstrikeDepthOfField(view, Vec3Distance(target, camera));
  CG_SetFov(localClientNum, Dv("cg_dogKillCamFov"));
}

void CubemapShotView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  // The first rows look along +x, -x, +y, -y, up and down, for faces 1 to 6 in that order.
  static const float axes[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  const int size = view.cubemapSize > 0 ? view.cubemapSize : 64;
  view.def.x = view.def.y = 0;
  // One extra pixel on each side. The tangent grows by the same ratio, 66 / 64 = 1.03125 at size
  // 64, so the inner pixels still cover exactly 90 degrees.
  view.def.width = view.def.height = size + 2;
  view.def.tanHalfFovX = view.def.tanHalfFovY = static_cast<float>(size + 2) / static_cast<float>(size);
  Vec3Set(view.def.vieworg, ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent);
  // Faces count from 1, and the caller must have checked the range 1 to 6. refdefViewAngles are
  // not updated here.
  memcpy(view.def.viewaxis, axes[view.cubemapFace - 1], sizeof(view.def.viewaxis));
}

// After a step the eye starts viewZSmooth away from its new height and closes the gap evenly: for
// a step of 16 smoothed over 100 ms it is still 12 lower after 25 ms.
void SmoothViewHeight(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  if (fs.viewZSmooth == 0.0f) return;
  // Subtracted in 64 bits, because two times far apart could overflow an int. A step time still
  // ahead of the clock gives a negative difference and no smoothing.
  const int d = HeldInt(int64_t{cg.time} - fs.stepViewTime);
  if (d < 0) return;
  // The setting has no upper bound: its milliseconds are held at the int's end.
  const int total = TruncToIntClamped(CG_DvarFloat("cg_viewZSmoothingTime", 0.1f) * 1000.0f);
  // With a smoothing time of 0 the test fails and f is 1, so the division by zero is not reached.
  const float f = d < total ? static_cast<float>(d) / static_cast<float>(total) : 1.0f;
  view.def.vieworg[2] -= (1.0f - f) * fs.viewZSmooth;
}

// Turns the bare origin into the eye's place. The angle offsets go first because the sideways bob
// follows a right vector made from them; the height limit goes last because bob, landing and lean
// all move the eye before it.
void OffsetFirstPersonView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  // Intermission in the next snapshot stops the offsets early, and on a turret TurretView has
  // already placed the view.
  if ((cg.nextSnap && cg.nextSnap->ps.pm_type == kPmIntermission) || (ps.eFlags & EF_TURRET)) return;
  // The weapon's view-angle offsets: damage kick, idle sway, movement and sight bob.
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  weapon_view_state_t &motion = view.viewMotion;
  // The player state and the idle time are handed over by address, and the idle time lives in the
  // view record, so it carries on from frame to frame.
  motion.ps = &ps;
  motion.horizontalSpeed = view.xyspeed;
  motion.frametime = static_cast<float>(cg.frametime) * 0.001f;
  motion.time = cg.time;
  motion.damageTime = fs.damageSnapshotTime;
  motion.damagePitch = fs.kickForward;
  motion.damageYaw = fs.kickSide;
  motion.idleTime = &view.viewIdleTime;
  float offsets[3];
  BG_CalculateViewMovementAngles(&motion, offsets);
  for (int i = 0; i < 3; ++i) view.refdefViewAngles[i] += offsets[i];
  float *org = view.def.vieworg;
  org[2] += ps.viewHeightCurrent;
  org[2] += BG_GetVerticalBobFactor(&ps, view.bobCycleAngle, view.xyspeed, 8.0f, 1.0f);
  float forward[3], right[3], up[3];
  AnglesToVectors(view.refdefViewAngles, forward, right, up);
  Vec3Mad(org, BG_GetHorizontalBobFactor(&ps, view.bobCycleAngle, view.xyspeed, 8.0f, 1.0f), right, org);
  const int d = HeldInt(int64_t{cg.time} - view.landTime);
  // The landing offset builds up over 150 ms and dies away over the next 300. A landChange of -12
  // lowers the eye by 6 at 75 ms, by 12 at 150 and by 6 again at 300.
  if (d > 0 && d < 150) org[2] += view.landChange * static_cast<float>(d) * 0.006666667f;
  else if (d >= 150 && d < 450) org[2] += view.landChange * (1.0f - static_cast<float>(d - 150) * 0.0033333334f);
  if (ps.leanf != 0.0f) Com_ApplyLeanToPosition(org, view.refdefViewAngles[1], ps.leanf);
  // Whatever the offsets add up to, the eye stays at least 8 units above the player's origin.
  if (org[2] < ps.origin[2] + 8.0f) org[2] = ps.origin[2] + 8.0f;
}

// The client's input view angles, as its newest user command carries them (the predicted ones
// less the delta angles before any command exists).
void InputViewAngles(int localClientNum, float *angles) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  usercmd_t cmd;
  if (CL_GetUserCmd(localClientNum, CL_GetCurrentCmdNumber(localClientNum), &cmd)) {
    // Command angles are 16 bits for a full turn. The mask brings negative values into range:
    // -16384 becomes 49152, which is 270 degrees.
    for (int i = 0; i < 3; ++i) angles[i] = static_cast<float>(cmd.angles[i] & 0xFFFF) * (360.0f / 65536.0f);
    return;
  }
  for (int i = 0; i < 3; ++i) angles[i] = ps.viewangles[i] - ps.delta_angles[i];
}

// A followed player seen from behind along the follower's own look.
void OffsetThirdPersonFollowView(int localClientNum, int mode) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  float angles[3];
  InputViewAngles(localClientNum, angles);
  angles[2] = 0.0f;
  // In mode 1 the follower's yaw is relative to the followed player's: 170 plus 30 wraps to -160.
  // In other modes it stands by itself.
  if (CG_DvarInt("cg_thirdPersonMode", 1) == 1) angles[1] = AngleWrap180(view.refdefViewAngles[1] + angles[1]);
  // A followed driver is viewed from a fixed 512 units; the range setting applies to the others.
  const float range = mode == 2 && cg.renderingThirdPerson ? 512.0f : CG_DvarFloat("cg_thirdPersonRange", 120.0f);
  float forward[3], right[3], up[3];
  AnglesToVectors(angles, forward, right, up);
  float *org = view.def.vieworg;
  float from[3], focus[3], desired[3];
  // Saved because org is also where ClipCamera writes its result.
  Vec3Copy(org, from);
  Vec3Mad(org, static_cast<float>(kThirdPersonFocus), forward, focus);
  Vec3Mad(org, -range, forward, desired);
  ClipCamera(localClientNum, from, desired, org);
  float toFocus[3];
  Vec3Sub(focus, org, toFocus);
  float horizontal = std::sqrt(toFocus[0] * toFocus[0] + toFocus[1] * toFocus[1]);
  // The camera aims at a point 512 units ahead instead of along the look, so it stays on the same
  // spot when a wall shortens its distance. Holding the horizontal distance to at least 1 keeps
  // the pitch just short of vertical.
  if (horizontal < 1.0f) horizontal = 1.0f;
  const float axisAngles[3] = {-std::atan2(toFocus[2], horizontal) * 180.0f / kPi,
                               angles[1] - CG_DvarFloat("cg_thirdPersonAngle", 0.0f), 0.0f};
  AnglesToAxis(axisAngles, view.def.viewaxis);
}

// Pulls the camera back from the eye, either along the follower's input or, for the player's own
// view, along his look turned by cg_thirdPersonAngle.
void OffsetThirdPersonView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  float *org = view.def.vieworg;
  // On a turret the origin comes from the turret's tag, so the eye height is not added.
  if (!(ps.eFlags & EF_TURRET)) org[2] += ps.viewHeightCurrent;
  if (ps.otherFlags & kOtherFlagFollow) {
    OffsetThirdPersonFollowView(localClientNum, 0);
    return;
  }
  float focusAngles[3];
  Vec3Copy(view.refdefViewAngles, focusAngles);
  if (CG_DvarInt("cg_thirdPerson", 0) == 2) focusAngles[0] = 0.0f;
  if (ps.pm_type >= 8) focusAngles[1] = static_cast<float>(ps.deadYaw);
  // Pitch is used in two ways. Looking 60 degrees down, the focus point is taken at the limit of
  // 45, so it stays well ahead, while the line back to the camera is tilted by half the full
  // pitch, 30.
  const float limitedPitch[3] = {focusAngles[0] < 45.0f ? focusAngles[0] : 45.0f, focusAngles[1], 0.0f};
  float forward[3], right[3], up[3];
  AnglesToVectors(limitedPitch, forward, right, up);
  float focus[3];
  Vec3Mad(org, static_cast<float>(kThirdPersonFocus), forward, focus);
  const float thirdAngle = CG_DvarFloat("cg_thirdPersonAngle", 0.0f);
  const float back[3] = {focusAngles[0] * 0.5f, focusAngles[1] - thirdAngle, 0.0f};
  AnglesToVectors(back, forward, right, up);
  float from[3];
  Vec3Copy(org, from);
  // The sweep starts 8 units above the eye, but the focus was taken from the eye itself.
  from[2] += 8.0f;
  float desired[3];
  Vec3Mad(from, -CG_DvarFloat("cg_thirdPersonRange", 120.0f), forward, desired);
  ClipCamera(localClientNum, from, desired, org);
  float toFocus[3];
  Vec3Sub(focus, org, toFocus);
  float horizontal = std::sqrt(toFocus[0] * toFocus[0] + toFocus[1] * toFocus[1]);
  if (horizontal < 1.0f) horizontal = 1.0f;
  const float angles[3] = {-std::atan2(toFocus[2], horizontal) * 180.0f / kPi, focusAngles[1] - thirdAngle, 0.0f};
  // Only the axis takes the camera's direction; refdefViewAngles keep the player's look.
  AnglesToAxis(angles, view.def.viewaxis);
}

void TurretView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  centity_t *turret = CG_GetClientEntity(localClientNum, ps.viewlocked_entNum);
  DObj *obj = turret ? Com_GetClientDObj(ps.viewlocked_entNum, localClientNum) : nullptr;
  float axis[3][3];
  // The tag's position goes straight into vieworg, replacing the origin set earlier, while its
  // axis is not used: the direction stays with the view angles.
  if (!obj || !CG_DObjGetWorldTagPos(obj, &turret->pose, "tag_player", axis, view.def.vieworg))
    Com_Error(ERR_DROP, "Turret has no bone: tag_player");
  const weapon_def_t *w = WeaponDef(turret->currentState.weapon);
  if (!w) return;
  if (!cg.renderingThirdPerson) {
    view.def.vieworg[0] += w->proneOfsF;
    view.def.vieworg[1] += w->proneOfsR;
    view.def.vieworg[2] += w->proneOfsU;
    if (ps.viewlocked == 2) {
      view.refdefViewAngles[0] += w->vertViewJitter * RandomSignedFloat();
      view.refdefViewAngles[1] += w->horizViewJitter * RandomSignedFloat();
    }
  }
  cg_sway_state_t &sway = view.turretSway;
  // Sway starts afresh if the clock went back or more than 300 ms have passed since the turret was
  // last viewed; old angles would otherwise show as a jolt. The subtraction is in 64 bits because
  // the time less 300 may fall below the int's range.
  if (sway.lastTime > cg.time || sway.lastTime < int64_t{cg.time} - 300) {
    sway = cg_sway_state_t{};
    Vec3Copy(ps.viewangles, sway.previousAngles);
  }
  CG_CalculateWeaponSway(w, &ps, sway.previousAngles, cg.frametime, 2.0f, sway.angles, sway.offset);
  float forward[3], right[3], up[3];
  AnglesToVectors(view.refdefViewAngles, forward, right, up);
  // Along the view's forward, left and minus up.
  Vec3Mad(view.def.vieworg, -sway.offset[0], right, view.def.vieworg);
  Vec3Mad(view.def.vieworg, -sway.offset[1], up, view.def.vieworg);
  sway.lastTime = cg.time;
}

// The view model may carry the camera: the view weapon is placed at the view first, then a
// "tag_camera" of its model (moved by the weapon's animations) becomes the view.
void ViewFromCameraTag(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  // These states have their own camera placement or show no view weapon, so the tag is not looked
  // for.
  if (ps.pm_type == 2 || ps.pm_type == 3 || (ps.eFlags & (EF_VEHICLE | EF_TURRET)) || cg.renderingThirdPerson) return;
  const int weapon = CG_CheckedWeaponIndex(BG_GetViewmodelWeaponIndex(&ps));
  if (weapon < 1) return;
  DObj *obj = CG_GetWeaponViewModel(weapon, localClientNum);
  if (!obj) return;
  float quat[4];
  AxisToQuat(view.def.viewaxis, quat);
  CG_SetViewWeaponPlacement(localClientNum, quat, view.def.vieworg);
  cpose_t pose;
  CG_ViewWeaponPose(localClientNum, &pose);
  float axis[3][3], origin[3];
  // The tag is read into locals first, so a model without it leaves the view as it was.
  if (!CG_DObjGetWorldTagPos(obj, &pose, "tag_camera", axis, origin)) return;
  Vec3Copy(origin, view.def.vieworg);
  SetAxisAndAngles(view, axis);
}

}  // namespace

void CG_ClipThirdPersonCamera(int localClientNum, const float *from, const float *desired, float *out) {
  ClipCamera(localClientNum, from, desired, out);
}

void CG_RegisterKillCamDvars() {
  for (const killcam_dvar_row_t &row : kKillCamDvars)
    Dvar_RegisterFloat(row.name, row.value, row.min, row.max, DVAR_CHEAT, row.description);
}

// An active kill camera of kind 0 is no special view and goes through the ordinary player view.
bool CG_IsKillCamSpecialView(int localClientNum) {
  const killcam_state_t &kc = cgArray[localClientNum].killcam;
  return kc.active && kc.kind != 0;
}

// Resets the whole record, sway and landing included. -1 matches no seat, so the first entry into
// mode 3 counts as a change of seat.
void CG_ClearView(int localClientNum) {
  cg_views[localClientNum] = cg_view_state_t{};
  cg_views[localClientNum].lastVehicleSeat = -1;
  cg_views[localClientNum].fov = 65.0f;
  // With the sights down the next move is into them.
  cg_views[localClientNum].adsZoomingIn = 1;
}

void CG_SetLanding(int localClientNum, float change) {
  cg_views[localClientNum].landChange = change;
  // The offset needs a time later than this one, so it first shows in the following frame.
  cg_views[localClientNum].landTime = cgArray[localClientNum].time;
}

// The numbered steps share one record, so their order matters: the mode picks the rig, the origin
// must be set before it is offset, and the angles must be settled before the axis is made from
// them. Cube-map faces, intermission and special kill cameras each skip the ordinary player steps
// 7 to 13.
void CG_CalcViewValues(int localClientNum) {
  CG_TraceFrameStep("view values");
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  player_state_t &ps = cg.predictedPlayerState;
  // 1
  view.def.time = cg.time;
  view.def.localClientNum = localClientNum;
  view.scale = 1.0f;
  // The open menus' blur; the console draws none of its own over the game.
  const float menuBlur = localClientNum == 0 ? uiInfoArray.blurRadiusOut : 0.0f;
  // A negative, infinite or NaN radius counts as no blur.
  view.blur = std::isfinite(menuBlur) && menuBlur > 0.0f ? menuBlur : 0.0f;
  view.def.blur = view.blur;
  // 2
  const int mode = GetViewMode(ps);
  // Compared before viewMode is overwritten, as the change handler needs both the old and the new
  // mode.
  if (mode != view.viewMode) ViewModeChanged(localClientNum, view.viewMode, mode);
  view.viewMode = mode;
  CG_SetFov(localClientNum, -1.0f);
  // 3-4: the frame's face argument, at the size of the renderer's shot under way.
  view.cubemapFace = cg.cubemapShot ? cg.cubemapFace : 0;
  view.cubemapSize = R_CubemapShotSize();
  if (view.cubemapFace >= 1 && view.cubemapFace <= 6) {
    CG_SetFov(localClientNum, -1.0f);
    CubemapShotView(localClientNum);
  } else {
    CG_CurrentViewport(localClientNum, &view.def.x, &view.def.y, &view.def.width, &view.def.height);
    view.drawn = 0;
    // Intermission takes origin and angles straight from the player state, with no eye height, bob
    // or shake.
    if (ps.pm_type == kPmIntermission) {
      // 5
      Vec3Copy(ps.origin, view.def.vieworg);
      Vec3Copy(ps.viewangles, view.refdefViewAngles);
      AnglesToAxis(view.refdefViewAngles, view.def.viewaxis);
    } else if (CG_IsKillCamSpecialView(localClientNum)) {
      // 6
      switch (cg.killcam.kind) {
        case 1: HeliKillCamView(localClientNum); break;
        case 2: AirstrikeKillCamView(localClientNum); break;
        case 3: MissileKillCamView(localClientNum, false); break;
        case 4: DogKillCamView(localClientNum); break;
        default: MissileKillCamView(localClientNum, true); break;
      }
    } else {
      // 7
      view.bobCycleAngle = static_cast<float>(ps.bobCycle & 0xff) * 0.0246399f + 6.28319f;
      view.xyspeed = BG_GetPlayerSpeed(&ps, cg.time);
      Vec3Copy(ps.origin, view.def.vieworg);
      // 8
      const int newestType = cg.nextSnap ? cg.nextSnap->ps.pm_type : ps.pm_type;
      if (!cg.playerStateReset && (newestType == 0 || newestType == 2 || newestType == 3) && !cg.renderingThirdPerson)
        SmoothViewHeight(localClientNum);
      // 9
      Vec3Copy(ps.viewangles, view.refdefViewAngles);
      // 10
      if (mode == 2) {
        // The driver's rigs place the view themselves, so the prediction error in the other branch
        // is not blended in here.
        if (ps.vehicleType == 2) CG_KamikazeView(localClientNum);
        else CG_VehicleDriverView(localClientNum);
        CG_VehicleViewJitter(localClientNum);
      } else {
        const float decay = CG_DvarFloat("cg_errordecay", 100.0f);
        if (decay > 0.0f) {
          // A prediction error fades out evenly instead of snapping: with a decay of 100, 25 ms
          // after it was noted 0.75 of it is still added. Once the fraction leaves the range
          // between 0 and 1 nothing is added and the time is cleared.
          const float f = (decay - static_cast<float>(HeldInt(int64_t{cg.time} - fs.predictedErrorTime))) / decay;
          if (f > 0.0f && f < 1.0f) Vec3Mad(view.def.vieworg, f, cg.predictedError, view.def.vieworg);
          else fs.predictedErrorTime = 0;
        }
        if (mode == 4) TurretView(localClientNum);
      }
      // 11
      if (!cg.renderingThirdPerson) {
        if (mode == 3) CG_VehiclePassengerView(localClientNum);
        else if (mode != 2) OffsetFirstPersonView(localClientNum);
      } else if (mode == 2 && (ps.eFlags & 0x10000)) {
        CG_VehicleChaseView(localClientNum);
      }
      // 12: the kamikaze camera keeps its own field of view.
      CG_ApplyShakes(localClientNum);
      CG_SetFov(localClientNum, CG_IsKamikazeView(localClientNum) ? CG_KamikazeFov() : -1.0f);
      CG_ApplyCameraTween(localClientNum);
      // Made after the shakes and the tween so that it includes their changes to the angles; the
      // camera tag step starts from this axis.
      AnglesToAxis(view.refdefViewAngles, view.def.viewaxis);
      ViewFromCameraTag(localClientNum);
      // 13
      if (cg.renderingThirdPerson) {
        // Comes late because the camera is pulled back from the origin as the earlier steps leave
        // it, and because the axis it writes would be lost to the rebuild above.
        if (mode != 2) OffsetThirdPersonView(localClientNum);
        else if (ps.otherFlags & kOtherFlagFollow) OffsetThirdPersonFollowView(localClientNum, 2);
      }
      float shock[2];
      CG_ShellshockViewOffset(localClientNum, shock);
      if (shock[0] != 0.0f || shock[1] != 0.0f) {
        view.refdefViewAngles[0] += shock[0];
        view.refdefViewAngles[1] += shock[1];
        // In third person the axis belongs to the pulled-back camera, and a rebuild from the
        // player's angles would undo it. The angles take the offset in both cases.
        if (!cg.renderingThirdPerson) AnglesToAxis(view.refdefViewAngles, view.def.viewaxis);
      }
    }
  }
  CG_UpdateVisionEffects(localClientNum);
  // The frame's readers of the view.
  Vec3Copy(view.def.vieworg, fs.viewOrigin);
  Vec3Copy(view.refdefViewAngles, fs.viewAngles);
  fs.tanHalfFovX = view.def.tanHalfFovX;
  fs.tanHalfFovY = view.def.tanHalfFovY;
  cg_frame_view_t &frameView = cg_frameViews[localClientNum];
  frameView.time = cg.time;
  Vec3Copy(view.def.vieworg, frameView.viewOrigin);
  memcpy(frameView.viewAxis, view.def.viewaxis, sizeof(frameView.viewAxis));
}

// Eases the camera from where it last stood to this frame's view, arriving as the hold time runs
// out. The tail runs without a hold as well, so a hold that begins later has a pose to start from.
void CG_KillCamHoldView(int localClientNum) {
  CG_TraceFrameStep("kill cam hold");
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  const killcam_state_t &kc = cg.killcam;
  // A hold time later than the previous frame's keeps the divisor below positive.
  if (kc.active && cg.time < kc.holdUntil && kc.holdUntil > view.previousTime) {
    // The times' differences in 64 bits: the client's time follows the server's, which may jump
    // across the int range between frames.
    const float f = static_cast<float>(cg.frametime) / static_cast<float>(int64_t{kc.holdUntil} - view.previousTime);
    const int num = cg.predictedPlayerState.killCamEntity;
    const centity_t *cent = num >= 0 && num != ENTITYNUM_NONE ? CG_GetClientEntity(localClientNum, num) : nullptr;
    if (cent && (cent->flags & CENT_VALID)) {
      float velocity[3], ahead[3];
      BG_EvaluateTrajectoryDelta(&cent->currentState.lerp.pos, cg.time, velocity);
      // Aims for where the view will be when the hold ends: at 400 units a second with 500 ms left
      // that is 200 units on. The sweep stops this lead at walls, and a start in solid drops it.
      Vec3Mad(view.def.vieworg, static_cast<float>(int64_t{kc.holdUntil} - cg.time) * 0.001f, velocity, ahead);
      static const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
      trace_t trace;
      CG_Trace(&trace, view.def.vieworg, mins, maxs, ahead, cg.predictedPlayerState.clientNum, 0x811);
      if (!trace.startsolid) Vec3Lerp(view.def.vieworg, ahead, trace.fraction, view.def.vieworg);
    }
    Vec3Lerp(view.killcamLastOrigin, view.def.vieworg, f, view.def.vieworg);
    // The wrapped difference takes the short way round: from 170 to -170 is a turn of 20, not of
    // -340, and halfway lies 180.
    for (int k = 0; k < 3; ++k)
      view.refdefViewAngles[k] =
          view.killcamLastAngles[k] + AngleWrap180(view.refdefViewAngles[k] - view.killcamLastAngles[k]) * f;
    AnglesToAxis(view.refdefViewAngles, view.def.viewaxis);
    cg.renderingThirdPerson = 1;
  }
  // Stored after the easing, so the next frame goes on from what was shown. DogKillCamView reads
  // this origin when the dog gets close to its target.
  Vec3Copy(view.def.vieworg, view.killcamLastOrigin);
  Vec3Copy(view.refdefViewAngles, view.killcamLastAngles);
  view.previousTime = cg.time;
}
