// The vehicle rigs of the view: the driver's seat, the passengers' and gunners' seats, the chase
// camera of a third-person driver and the kamikaze camera. They place the camera on tags of the
// vehicle's model instance and share a reference matrix so that the vehicle's own rotation reaches
// the view only as far as the influence dvar lets it.
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_local.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kOtherFlagFollow = 0x2;
constexpr int kVehicleTypeKamikaze = 2;

// Valid indices run from 1 to bg_numWeapons inclusive; 0 and anything outside that range give
// null, which callers take to mean that there is no gun.
const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
}

// The vehicle the local player is view-locked to, with its model instance (null when either is missing).
centity_t *LockedVehicle(int localClientNum, DObj **obj) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  *obj = nullptr;
  // The number is checked before it is used as an index, and ENTITYNUM_NONE or above counts as not
  // locked.
  if (ps.viewlocked_entNum < 0 || ps.viewlocked_entNum >= ENTITYNUM_NONE) return nullptr;
  centity_t *cent = CG_GetClientEntity(localClientNum, ps.viewlocked_entNum);
  if (!cent) return nullptr;
  *obj = Com_GetClientDObj(ps.viewlocked_entNum, localClientNum);
  return cent;
}

// A null instance gives false before any lookup and leaves axis and origin unwritten, so they may
// be read only after a true result.
bool Tag(DObj *obj, centity_t *cent, const char *name, float (*axis)[3], float *origin) {
  return obj && CG_DObjGetWorldTagPos(obj, &cent->pose, name, axis, origin);
}

// View angles are input angles plus delta_angles, so the input is set to the difference: a
// predicted yaw of 90 with a delta of 30 leaves 60. The zeroing comes first because the second
// call adds.
void SetInputAnglesFromPredicted(int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  const float delta[3] = {ps.viewangles[0] - ps.delta_angles[0], ps.viewangles[1] - ps.delta_angles[1],
                          ps.viewangles[2] - ps.delta_angles[2]};
  CL_ZeroViewAngles(localClientNum);
  CL_AddViewAngles(localClientNum, delta);
}

void Jitter(float *angles, const weapon_def_t *w) {
  angles[0] += w->vertViewJitter * RandomSignedFloat();
  angles[1] += w->horizViewJitter * RandomSignedFloat();
}

}  // namespace

// Between frames view.vehicleRef holds the transposed body axes. Each driven frame multiplies them
// by the new axes to get the rotation since then, stores the new reference, and turns both the
// camera and the predicted view angles by a share of that rotation.
void CG_VehicleDriverView(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  player_state_t &ps = cg.predictedPlayerState;
  DObj *obj;
  centity_t *vehicle = LockedVehicle(localClientNum, &obj);
  float body[3][3], barrel[3][3], seat[3][3], bodyOrigin[3], barrelOrigin[3], seatOrigin[3];
  if (!vehicle || !Tag(obj, vehicle, "tag_body", body, bodyOrigin) ||
      !Tag(obj, vehicle, "tag_barrel", barrel, barrelOrigin) || !Tag(obj, vehicle, "tag_player", seat, seatOrigin))
    return;
  // Outside the vehicle no camera is placed, but the reference still follows the body (except for
  // type 5), so the first driven frame sees one frame's rotation and not a large jump.
  if (!(ps.eFlags & EF_VEHICLE) || ps.viewlocked_entNum == ENTITYNUM_NONE) {
    if (ps.vehicleType != 5) MatrixTranspose(body, view.vehicleRef);
    return;
  }
  // A rebase makes the reference match the current body, so this frame's rotation comes out as
  // identity and the view doesn't swing.
  if (view.vehicleRebase) {
    MatrixTranspose(body, view.vehicleRef);
    view.vehicleRebase = 0;
  }
  // The vehicle's rotation since the last frame.
  float rotation[3][3];
  // A rotation's transpose is its inverse, so this product is the change since the stored frame.
  // It must be taken before the next line overwrites the reference.
  MatrixMultiply(view.vehicleRef, body, rotation);
  MatrixTranspose(body, view.vehicleRef);

  Vec3Copy(barrelOrigin, ps.origin);
  float eye[3];
  Vec3Mad(barrelOrigin, ps.viewHeightCurrent, seat[2], eye);

  const bool following = (ps.otherFlags & kOtherFlagFollow) && cg.renderingThirdPerson;
  float saved[2] = {ps.viewangles[0], ps.viewangles[1]};
  // A follower's camera is worked out with cleared view angles; the saved pitch and yaw go back at
  // the end, and roll is zeroed in either case.
  if (following) Vec3Clear(ps.viewangles);

  float offset[3] = {0.0f, 0.0f, 0.0f};
  const weapon_def_t *gun = WeaponDef(vehicle->currentState.weapon);
  if (gun && !following) BG_LerpWeaponStanceOffset(ps.fWeaponPosFrac, gun, offset);
  // In third person the camera sits at least 300 units behind: an offset of -120 becomes -300,
  // while -450 stays.
  if (cg.renderingThirdPerson && !following && offset[0] > -300.0f) offset[0] = -300.0f;

  float *org = view.def.vieworg;
  Vec3Mad(eye, offset[0], barrel[0], org);
  Vec3Mad(org, offset[1], seat[1], org);
  Vec3Mad(org, offset[2], seat[2], org);
  // The clip runs from the point without the forward offset to the wanted place. It is skipped
  // once the aim is half way in or when there is no forward offset.
  if (offset[0] != 0.0f && ps.fWeaponPosFrac < 0.5f) {
    float from[3];
    Vec3Mad(org, -offset[0], barrel[0], from);
    const float desired[3] = {org[0], org[1], org[2]};
    CG_ClipThirdPersonCamera(localClientNum, from, desired, org);
  }

  // Only the influence's share of the vehicle's rotation turns the view.
  float q[4];
  AxisToQuat(rotation, q);
  // q and -q are the same rotation, but blending from identity needs the one with w at or above
  // zero: half way to (0, 0, 0, -1) would be all zeros.
  if (q[3] < 0.0f)
    for (float &c : q) c = -c;
  const float influence = CG_DvarFloat("cg_viewVehicleInfluence", 0.0f);
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float scaled[4];
  for (int i = 0; i < 4; ++i) scaled[i] = identity[i] + (q[i] - identity[i]) * influence;
  float turned[3][3];
  QuatToAxis(scaled, turned);

  float barrelTurned[3][3], angles[3];
  MatrixMultiply(barrel, turned, barrelTurned);
  AxisToAngles(barrelTurned, angles);
  view.refdefViewAngles[0] = angles[0];
  view.refdefViewAngles[1] = angles[1];
  // Roll is brought to within half a turn of zero before it is scaled, so 350 at half aim gives -5
  // and not 175. At the hip the horizon stays level.
  const float roll = angles[2] - 360.0f * std::floor(angles[2] / 360.0f + 0.5f);
  view.refdefViewAngles[2] = roll * ps.fWeaponPosFrac;

  float viewAxis[3][3], viewTurned[3][3], a[3];
  AnglesToAxis(ps.viewangles, viewAxis);
  MatrixMultiply(viewAxis, turned, viewTurned);
  AxisToAngles(viewTurned, a);
  ps.viewangles[0] = a[0];
  // An armed vehicle of type 1 keeps the player's own yaw; otherwise the yaw turns with the
  // vehicle's share.
  if (!(ps.vehicleType == 1 && gun)) ps.viewangles[1] = a[1];
  if (following) {
    ps.viewangles[0] = saved[0];
    ps.viewangles[1] = saved[1];
  }
  ps.viewangles[2] = 0.0f;
}

// Adds to the refdef angles, which CG_VehicleDriverView assigns outright, so it has to run after
// that placement to have an effect.
void CG_VehicleViewJitter(int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  if (!(ps.eFlags & 0x40)) return;
  DObj *obj;
  const centity_t *vehicle = LockedVehicle(localClientNum, &obj);
  if (!vehicle) return;
  if (const weapon_def_t *gun = WeaponDef(vehicle->currentState.weapon)) Jitter(cg_views[localClientNum].refdefViewAngles, gun);
}

void CG_VehiclePassengerView(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  const int seat = ps.vehiclePos;
  // The seat number also indexes gunnerWeapon as seat - 1, so anything outside 1 to 4 is turned
  // away here.
  if (seat < 1 || seat > 4) return;
  DObj *obj;
  centity_t *vehicle = LockedVehicle(localClientNum, &obj);
  float barrel[3][3], barrelOrigin[3];
  char tag[32];
  Com_sprintf(tag, sizeof(tag), "tag_gunner_barrel%d", seat);
  if (!vehicle || !Tag(obj, vehicle, tag, barrel, barrelOrigin)) return;
  const cg_vehicle_def_t *def = CG_ClientVehicleDef(localClientNum, &vehicle->currentState);
  if (!def || !def->cl.gunnerWeapon[seat - 1][0]) return;
  const weapon_def_t *gun = WeaponDef(BG_FindWeaponIndexForName(def->cl.gunnerWeapon[seat - 1]));
  if (!gun) return;

  float offset[3] = {0.0f, 0.0f, 0.0f};
  BG_LerpWeaponStanceOffset(ps.fWeaponPosFrac, gun, offset);
  float place[3];
  Vec3Copy(barrelOrigin, place);
  for (int i = 0; i < 3; ++i) Vec3Mad(place, offset[i], barrel[i], place);

  cg_sway_state_t &sway = view.passengerSway;
  // On a rebase the sway's previous angles become the current ones, so the jump into the seat
  // isn't taken for a fast turn. The flag is cleared further down, after this use.
  if (view.vehicleRebase) Vec3Copy(ps.viewangles, sway.previousAngles);
  CG_CalculateWeaponSway(gun, &ps, sway.previousAngles, cg.frametime, 4.0f, sway.angles, sway.offset);
  float *org = view.def.vieworg;
  // The sway moves the camera along the barrel's left and minus up.
  Vec3Mad(place, sway.offset[0], barrel[1], org);
  Vec3Mad(org, -sway.offset[1], barrel[2], org);
  AxisToAngles(barrel, view.refdefViewAngles);

  if (ps.leanf > 0.0f) {
    // Eases the lean at both ends: leanf 0 gives 0, 0.5 gives 0.5 and 1 gives 1.
    const float f = (std::sin(ps.leanf * kPi - kPi * 0.5f) + 1.0f) * 0.5f;
    float gunner[3][3], gunnerOrigin[3];
    Com_sprintf(tag, sizeof(tag), "tag_gunner%d", seat);
    if (Tag(obj, vehicle, tag, gunner, gunnerOrigin)) {
      float leanTo[3];
      Vec3Mad(gunnerOrigin, 53.0f, gunner[2], leanTo);
      Vec3Lerp(org, leanTo, f, org);
      // Pitch levels out as the lean completes. It is wrapped first, so 350 at f 0.5 fades to -5
      // and not to 175.
      view.refdefViewAngles[0] = AngleWrap180(view.refdefViewAngles[0]) * (1.0f - f);
    }
  }

  float vehicleAxis[3][3];
  AnglesToAxis(vehicle->pose.angles, vehicleAxis);
  MatrixTranspose(vehicleAxis, view.vehicleRef);
  view.vehicleRebase = 0;
  SetInputAnglesFromPredicted(localClientNum);

  if (CG_DvarInt("cl_paused", 0) == 0) {
    const cg_vehicle_record_t *record = CG_GetVehicleRecord(localClientNum, vehicle);
    const int fired = record ? record->gunnerFireTime[seat - 1] : 0;
    // The gun shakes for 100 ms from its shot: fired at 5000, it jitters from 5000 through 5099.
    // Zero and future fire times are ignored.
    if (fired > 0 && cg.time >= fired && int64_t{cg.time} - fired < 100) Jitter(view.refdefViewAngles, gun);
  }
}

// Sits 400 units behind and 200 above along the vehicle's own axes and looks back at its origin,
// about 27 degrees down on a level vehicle. It needs the entity's pose but no model instance.
void CG_VehicleChaseView(int localClientNum) {
  cg_view_state_t &view = cg_views[localClientNum];
  DObj *obj;
  const centity_t *vehicle = LockedVehicle(localClientNum, &obj);
  if (!vehicle) return;
  float axis[3][3];
  AnglesToAxis(vehicle->pose.angles, axis);
  const float *center = vehicle->pose.origin;
  Vec3Mad(center, -400.0f, axis[0], view.def.vieworg);
  Vec3Mad(view.def.vieworg, 200.0f, axis[2], view.def.vieworg);
  float toward[3];
  Vec3Sub(center, view.def.vieworg, toward);
  VectorToAngles(toward, view.refdefViewAngles);
  view.refdefViewAngles[2] = 0.0f;
}

void CG_KamikazeView(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  player_state_t &ps = cg.predictedPlayerState;
  DObj *obj;
  centity_t *vehicle = LockedVehicle(localClientNum, &obj);
  float axis[3][3], origin[3];
  // The camera's frame comes from tag_origin if the model has it, else from the entity's pose, and
  // with no vehicle or model from the player's own angles and origin.
  if (vehicle && obj) {
    if (!Tag(obj, vehicle, "tag_origin", axis, origin)) {
      AnglesToAxis(vehicle->pose.angles, axis);
      Vec3Copy(vehicle->pose.origin, origin);
    }
  } else {
    AnglesToAxis(ps.viewangles, axis);
    Vec3Copy(ps.origin, origin);
  }
  // Behind and above the vehicle along its own axis.
  Vec3Mad(origin, -110.0f, axis[0], view.def.vieworg);
  Vec3Mad(view.def.vieworg, 50.0f, axis[2], view.def.vieworg);
  memcpy(view.def.viewaxis, axis, sizeof(view.def.viewaxis));
  AxisToAngles(axis, view.refdefViewAngles);
  // The player's view angles are taken from the vehicle, so aim and camera agree.
  Vec3Copy(view.refdefViewAngles, ps.viewangles);
  CG_SetFov(localClientNum, CG_KamikazeFov());
}

float CG_KamikazeFov() { return CG_DvarFloat("cg_kamikazeCamFov", 45.0f); }

bool CG_IsKamikazeView(int localClientNum) {
  const player_state_t &ps = cgArray[localClientNum].predictedPlayerState;
  return cg_views[localClientNum].viewMode == 2 && ps.vehicleType == kVehicleTypeKamikaze;
}
