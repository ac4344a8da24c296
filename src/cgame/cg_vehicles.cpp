// Vehicles, helicopters and vehicle corpses on the client: the per-frame handler, the pose union it
// fills from the snapshots and the local rider's view, and the bone controllers that turn the
// union into hull, turret, gunner, recoil and wheel bones while a skeleton is calculated.
#include "cgame/cg_vehicles.h"
#include "cgame/cg_entities.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "cgame/cg_script.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int EF_NODRAW = 0x20;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr float SHORT_PER_DEGREE = 182.04445f;  // 65536 / 360
// The wheel trace starts this far above the wheel's rest point. CG_VehicleControllers uses the
// same number to turn the trace fraction back into a height, so both places depend on it.
constexpr float WHEEL_REST_RISE = 40.0f;
constexpr int WHEEL_TRACE_MASK = 0x211;

// The order is the wheel number used throughout: 0 and 1 are the front wheels that steer, a
// four-wheeler uses the first four and a tank all six.
const char *const kWheelTags[CG_VEH_WHEELS] = {"tag_wheel_front_left", "tag_wheel_front_right",
                                               "tag_wheel_back_left",  "tag_wheel_back_right",
                                               "tag_wheel_middle_left", "tag_wheel_middle_right"};
const char *const kGunnerTurretTags[4] = {"tag_gunner_turret1", "tag_gunner_turret2", "tag_gunner_turret3",
                                          "tag_gunner_turret4"};
const char *const kGunnerBarrelTags[4] = {"tag_gunner_barrel1", "tag_gunner_barrel2", "tag_gunner_barrel3",
                                          "tag_gunner_barrel4"};

// The records of the server's entity numbers, made on a vehicle's first pose.
std::unique_ptr<cg_vehicle_record_t[]> g_vehicleRecords[CG_MAX_LOCAL_CLIENTS];
// Pointers that are borrowed and not owned. A null entry means that the entity has no client-side
// vehicle, and the pose then comes from the snapshots.
cg_client_vehicle_t *g_clientVehicles[CG_MAX_LOCAL_CLIENTS][CG_MAX_ENTITIES];

int LocalOf(const cpose_t *pose) { return pose->localClientNum < CG_MAX_LOCAL_CLIENTS ? pose->localClientNum : 0; }

// Inverse of CG_AngleToShort16 up to rounding, with results from -180 to just under 180: -16384
// gives -90.
float ShortToDegrees(int16_t v) { return static_cast<float>(v) * (360.0f / 65536.0f); }

// The centity of a pose (poses are the first member of their centity).
const centity_t *EntityOfPose(const cpose_t *pose) { return reinterpret_cast<const centity_t *>(pose); }

// Searches once and remembers the outcome, including a failure, so later frames skip the string
// search. Resetting the cache to CG_BONE_NOT_LOOKED_UP makes the next call search again.
void LookUpBone(const DObj *obj, const char *name, uint8_t &cache) {
  if (cache != CG_BONE_NOT_LOOKED_UP) return;
  const uint16_t id = Scr_FindString(name, SCRIPTINSTANCE_SERVER);
  uint8_t found = CG_BONE_NOT_LOOKED_UP;
  cache = id && DObjGetBoneIndex(obj, id, &found) ? found : CG_BONE_MISSING;
}

// As LookUpBone, for a string id that is already known. The range test comes before the cast,
// which would otherwise cut a large id down to some other valid one.
void LookUpBoneById(const DObj *obj, int id, uint8_t &cache) {
  if (cache != CG_BONE_NOT_LOOKED_UP) return;
  uint8_t found = CG_BONE_NOT_LOOKED_UP;
  cache = id > 0 && id < 65536 && DObjGetBoneIndex(obj, static_cast<uint16_t>(id), &found) ? found : CG_BONE_MISSING;
}

// The second test matters when a cached index was found on a model with more bones than the
// present one.
bool BoneUsable(const DObj *obj, uint8_t bone) { return bone < CG_BONE_NOT_LOOKED_UP && bone < obj->boneCount; }

void PoseBone(DObj *obj, const uint32_t *mask, uint8_t bone, const float *angles, const float *translation) {
  if (!BoneUsable(obj, bone)) return;
  DObjSetBoneLocalPose(angles, bone, obj, mask, translation);
}

// Where a wheel bone rests in the world: its base translation turned by the pose.
void WheelRestPoint(const DObj *obj, const cpose_t &pose, int bone, const float (*axis)[3], float *out) {
  dobj_anim_mat_t base;
  DObjGetBoneBaseMatrix(&base, obj, bone);
  for (int i = 0; i < 3; ++i)
    out[i] = pose.origin[i] + base.trans[0] * axis[0][i] + base.trans[1] * axis[1][i] + base.trans[2] * axis[2][i];
}

// Needs a finite value; both callers test for that first. For example 49152 becomes -16384, the
// same direction as a signed short.
int16_t WrapShort(double value) {
  // Angles wrap at 65536: reduce first so that no conversion overflows.
  double r = std::fmod(value, 65536.0);
  if (r < 0) r += 65536.0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r) & 0xffffu));
}

// The hull-relative (pitch, yaw) of a world direction given by view angles.
void ViewRelativeToHull(const float *viewAngles, const float *hullAngles, float *out) {
  // Goes through direction vectors because subtracting angles is right only for a level hull. On a
  // level hull at yaw 90 a view at yaw 120 comes out as yaw 30; on a tilted hull pitch and yaw
  // mix.
  vec3_t forward, right, up;
  AnglesToVectors(viewAngles, forward, right, up);
  float axis[3][3];
  AnglesToAxis(hullAngles, axis);
  const vec3_t local = {Vec3Dot(forward, axis[0]), Vec3Dot(forward, axis[1]), Vec3Dot(forward, axis[2])};
  VectorToAngles(local, out);
}

}  // namespace

uint8_t cg_vehSeatFlag;
float cg_vehicleGunPitchOffset[CG_MAX_LOCAL_CLIENTS];

// Returns the client's lasting record for this entity number, or null when a number is out of
// range. The array for a local client is allocated on first use and stays at a fixed address,
// which the pointer kept in the entity relies on.
cg_vehicle_record_t *CG_GetVehicleRecord(int localClientNum, centity_t *cent) {
  const int number = cent->nextState.number;
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || number < 0 || number >= CG_MAX_ENTITIES)
    return nullptr;
  if (!g_vehicleRecords[localClientNum]) g_vehicleRecords[localClientNum] = std::make_unique<cg_vehicle_record_t[]>(CG_MAX_ENTITIES);
  cg_vehicle_record_t *record = &g_vehicleRecords[localClientNum][number];
  // The entity's pointer doubles as a mark of ownership. When it does not point at this record, as
  // after the entity was cleared, the record is wiped so that a new vehicle does not inherit
  // treads or wheel hits from the number's last user.
  if (cent->vehicle != record) {
    *record = cg_vehicle_record_t{};
    cent->vehicle = record;
  }
  return record;
}

cg_client_vehicle_t *CG_GetClientVehicle(int localClientNum, int entityNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || entityNum < 0 || entityNum >= CG_MAX_ENTITIES)
    return nullptr;
  return g_clientVehicles[localClientNum][entityNum];
}

// Stores the pointer without taking ownership, so pass null before the vehicle is destroyed.
// Numbers out of range are ignored.
void CG_SetClientVehicle(int localClientNum, int entityNum, cg_client_vehicle_t *vehicle) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || entityNum < 0 || entityNum >= CG_MAX_ENTITIES)
    return;
  g_clientVehicles[localClientNum][entityNum] = vehicle;
}

// Types without wheels of this kind return 0, which makes the wheel lookups and ground traces
// below do nothing.
int CG_VehicleWheelCount(int vehicleType) {
  if (vehicleType == VEH_WHEELS_4) return 4;
  if (vehicleType == VEH_TANK) return 6;
  return 0;
}

// Bits 13 to 15 are read as one value and not as separate flags: 0x6000 gives 0x600. Values not
// listed give 0.
int CG_VehicleRenderFlags(int eFlags) {
  switch (eFlags & 0xE000) {
    case 0x2000: return 0x200;
    case 0x4000: return 0x400;
    case 0x6000: return 0x600;
    case 0x8000: return 0x800;
    case 0xA000: return 0x100;
    default: return 0;
  }
}

// Backward travel of the barrel after a shot, in a fast kick and a slow return. It reaches 24 at
// 250 ms, is back to 12 at 875 ms and ends at 0 at 1500 ms. Both formulas give x = 1 at 250 ms, so
// there is no jump where they meet.
float CG_VehicleRecoilAmount(int sinceFire) {
  if (sinceFire < 0 || sinceFire >= 1500) return 0.0f;
  float x = sinceFire < 250 ? std::pow(static_cast<float>(sinceFire) * 0.004f, 0.25f)
                            : 1.0f - static_cast<float>(sinceFire - 250) * 0.0008f;
  x = FloatClamp(x, 0.0f, 1.0f);
  // A sine from -90 to 90 degrees eases the movement at both ends: x = 0 gives 0, 0.5 gives 12 and
  // 1 gives 24.
  return (std::sin(x * static_cast<float>(M_PI) - static_cast<float>(M_PI) / 2.0f) + 1.0f) * 0.5f * 24.0f;
}

// Turns the short way round. From 350 to 10, d becomes 20 / 360, so half way gives 360 and not
// 180. The result is not wrapped, and callers that need a range have to reduce it.
float CG_LerpVehicleAngle(float from, float to, float f) {
  float d = (to - from) / 360.0f;
  d -= std::floor(d + 0.5f);
  return from + f * 360.0f * d;
}

// Rounds to the nearest of 65536 steps a turn: 90 gives 16384 and 270 gives -16384. Infinity and
// NaN give 0, as they have no valid integer form.
int16_t CG_AngleToShort16(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  return WrapShort(std::floor(static_cast<double>(degrees) * SHORT_PER_DEGREE + 0.5));
}

// Adds this frame's track movement to the record, which CG_Vehicle later takes off the material
// time. Vehicles without tread scrolling have it held at 0.
void CG_VehicleTreadScroll(cg_client_vehicle_t *clientVehicle, centity_t *cent, int frameTime, float speed) {
  const int lc = LocalOf(&cent->pose);
  cg_vehicle_record_t *record = CG_GetVehicleRecord(lc, cent);
  if (!record) return;
  const cg_vehicle_def_t *def = CG_ClientVehicleDef(lc, &cent->nextState);
  if (!def || !def->cl.texureScroll) {
    record->treadScroll[0] = record->treadScroll[1] = 0.0f;
    return;
  }
  const dvar_t *scaleDvar = Dvar_FindVar("g_vehicleTexScrollScale");
  // A positive dvar overrides the scale in the vehicle's definition; if it is missing, zero or
  // negative, the definition counts.
  const float scale = scaleDvar && scaleDvar->current.value > 0.0f ? scaleDvar->current.value : def->cl.texureScrollScale;
  // A vehicle afloat turns its tracks by its steering alone.
  const float s = clientVehicle && clientVehicle->water != 0.0f && clientVehicle->contacts >= 1 && !clientVehicle->handOver
                      ? std::fabs(clientVehicle->turnInput) * 3.0f
                      : 1.0f;
  // 0.0056818184 is 1 / 176, so at speed 176 with both scales at 1, a frame of 1000 ms adds 1.0 to
  // each track once the 0.001 below is applied.
  const float rate = s * speed * 0.0056818184f * scale * static_cast<float>(frameTime);
  // The scroll is a running sum, so one infinite or NaN value would spoil it for good.
  if (!std::isfinite(rate)) return;
  record->treadScroll[0] += rate * 0.001f;
  record->treadScroll[1] += rate * 0.001f;
  // Turning on the spot runs the tracks against each other (the destructible body's part of it
  // comes with client destructibles).
}

// Records two calls in a frame, one at the vehicle and one 200 units behind it along the hull. The
// second starts as a copy of the first, so fields not set again are shared.
void CG_VehicleWaterWake(centity_t *cent) {
  float axis[3][3];
  AnglesToAxis(cent->pose.angles, axis);
  cg_water_call_t near{'w', {cent->pose.origin[0], cent->pose.origin[1], cent->pose.origin[2]}, -1.2f, 0.1f,
                       cent->nextState.number, ""};
  CG_RecordWaterCall(near);
  cg_water_call_t behind = near;
  for (int i = 0; i < 3; ++i) behind.point[i] = cent->pose.origin[i] - axis[0][i] * 200.0f;
  behind.value = 0.18f;
  behind.speed = 0.9f;
  CG_RecordWaterCall(behind);
}

// Fills the pose union for one frame from either the client vehicle or the snapshots, with the
// local rider's view on top. CG_VehicleControllers reads the result later, so whatever the bones
// need must be stored here.
void CG_VehicleUpdatePose(int localClientNum, DObj *obj, centity_t *cent) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_vehicle_record_t *record = CG_GetVehicleRecord(localClientNum, cent);
  if (!record || !obj) return;
  cpose_t &pose = cent->pose;
  auto &vp = pose.vehicle;
  const entity_state_t &cur = cent->currentState;
  const entity_state_t &next = cent->nextState;
  const cg_vehicle_def_t *def = CG_ClientVehicleDef(localClientNum, &next);
  cg_client_vehicle_t *clientVehicle = CG_GetClientVehicle(localClientNum, next.number);

  const float pitchRad = pose.angles[0] * static_cast<float>(M_PI / 180.0);
  const float yawRad = pose.angles[1] * static_cast<float>(M_PI / 180.0);
  const vec3_t forward = {std::cos(yawRad) * std::cos(pitchRad), std::sin(yawRad) * std::cos(pitchRad), -std::sin(pitchRad)};
  // Without a client vehicle the speed is the part of the snapshot velocity along the nose, so it
  // is negative in reverse and the wheels and treads turn backwards.
  const float speed = clientVehicle ? clientVehicle->speed : Vec3Dot(cur.lerp.pos.trDelta, forward);
  CG_VehicleTreadScroll(clientVehicle, cent, cg.frametime, speed);

  const int wheelCount = def ? CG_VehicleWheelCount(def->def.type) : 0;
  if (wheelCount >= 1 && !record->hasWheelTraces) {
    record->hasWheelTraces = true;
    // The box starts inside out, so the first fmin and fmax take the real trace points. A hitIndex
    // of -1 marks a wheel that has not hit ground yet.
    Vec3Set(record->traceMins, 1e38f, 1e38f, 1e38f);
    Vec3Set(record->traceMaxs, -1e38f, -1e38f, -1e38f);
    for (cg_vehicle_wheel_trace_t &w : record->wheelTraces) {
      Vec3Set(w.hitPos, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
      w.hitIndex = -1;
    }
  }

  const float f = cg.frameInterpolation;
  const auto &cu = cur.lerp.u.vehicle;
  const auto &nu = next.lerp.u.vehicle;
  auto lerpShort = [f](float from, float to) { return CG_AngleToShort16(CG_LerpVehicleAngle(from, to, f)); };
  // Blends the gun in world yaw and then takes off the hull yaw being shown. With the hull going
  // from 0 to 20 and the gun from 30 to 10, the world yaw stays at 30; at a shown hull yaw of 10
  // the turret gets 20 and does not swing with the hull.
  auto lerpedGunYaw = [&]() {
    const float yaw = CG_LerpVehicleAngle(cu.gunYaw + cur.lerp.apos.trBase[1], nu.gunYaw + next.lerp.apos.trBase[1], f);
    return CG_AngleToShort16(yaw - pose.angles[1]);
  };

  const player_state_t &ps = cg.predictedPlayerState;
  const bool localRides = (ps.eFlags & EF_IN_VEHICLE) && ps.viewlocked_entNum == next.number;
  bool skipGunPitch = false;
  bool gunnerDone[4] = {false, false, false, false};
  if (!localRides) {
    vp.gunYaw = lerpedGunYaw();
  } else {
    const int seat = ps.vehiclePos;
    const dvar_t *lock = Dvar_FindVar("vehLockTurretToPlayerView");
    const bool lockTurret = lock && lock->type == DVAR_TYPE_BOOL && lock->current.enabled;
    if (seat >= 1 && seat <= 4 && cg_vehSeatFlag) {
      // The gun follows the view about the barrel's rest orientation, in both states.
      const int k = seat - 1;
      // Uses a cache of its own, because on a vehicle's first pose the one in the union is filled
      // only further down.
      uint8_t bone = CG_BONE_NOT_LOOKED_UP;
      LookUpBone(obj, kGunnerBarrelTags[k], bone);
      vec3_t baseAngles = {0, 0, 0};
      if (BoneUsable(obj, bone)) {
        dobj_anim_mat_t base;
        DObjGetBoneBaseMatrix(&base, obj, bone);
        float axis[3][3];
        BoneMat_ToAxis(&base, axis);
        AxisToAngles(axis, baseAngles);
      }
      // Both states get the same angles, so the later blend returns them whatever the fraction. cu
      // and nu are references into these states, which is why the gunner loop below sees the
      // change.
      for (entity_state_t *es : {&cent->currentState, &cent->nextState}) {
        es->lerp.u.vehicle.gunnerAngles[k].pitch = ps.viewangles[0] + baseAngles[0];
        es->lerp.u.vehicle.gunnerAngles[k].yaw = ps.viewangles[1] + baseAngles[1];
      }
      vp.gunYaw = lerpedGunYaw();
    } else if (seat == 0 && lockTurret) {
      vec3_t rel;
      ViewRelativeToHull(ps.viewangles, pose.angles, rel);
      vp.gunYaw = CG_AngleToShort16(rel[1]);
      vp.gunPitch = CG_AngleToShort16(rel[0]);
      // The pitch was set from the view just above, and the blend of the snapshot pitch further
      // down would overwrite it.
      skipGunPitch = true;
      DObjClearSkeleton(obj);
    } else {
      vp.gunYaw = lerpedGunYaw();
      if (seat >= 1 && seat <= 4) {
        const int k = seat - 1;
        const float relYaw = ps.viewangles[1] - pose.angles[1];
        float axis[3][3];
        AnglesToAxis(pose.angles, axis);
        // The hull's tilt seen along the view: what the view clamp adds to the gunner's pitch.
        const float tilt = PitchOfPlaneAlongYaw(axis[2], ps.viewangles[1]);
        cg_vehicleGunPitchOffset[localClientNum] = tilt;
        vp.gunnerYaw[k] = CG_AngleToShort16(relYaw);
        vp.gunnerPitch[k] = CG_AngleToShort16(ps.viewangles[0] - tilt);
        gunnerDone[k] = true;
      }
      DObjClearSkeleton(obj);
    }
  }

  if (!clientVehicle) {
    vp.bodyPitch = lerpShort(cu.bodyPitch, nu.bodyPitch);
    vp.bodyRoll = lerpShort(cu.bodyRoll, nu.bodyRoll);
    vp.steerYaw = lerpShort(cu.steerYaw, nu.steerYaw);
    const float rate = def ? def->cl.wheelRotRate : 0.0f;
    if (rate == 0.0f) {
      vp.wheelSpin = 0;
    } else {
      // The factor is 182.04446 short steps a degree times 0.001 seconds a millisecond. Rate 1,
      // speed 100 and 20 ms give 364 steps, which is 2 degrees.
      const double step = std::floor(static_cast<double>(rate) * cg.frametime * speed * 0.18204446 + 0.5);
      if (std::isfinite(step)) vp.wheelSpin = WrapShort(static_cast<double>(vp.wheelSpin) + step);
    }
  } else {
    // A client vehicle brings its own wheel angles, so the snapshot-driven ones are held at zero.
    vp.bodyPitch = vp.bodyRoll = vp.steerYaw = vp.wheelSpin = 0;
  }
  if (!skipGunPitch) vp.gunPitch = lerpShort(cu.gunPitch, nu.gunPitch);

  vp.recoil =
      record->mainGunFireTime ? CG_VehicleRecoilAmount(HeldInt(int64_t{cg.time} - record->mainGunFireTime)) : 0.0f;

  for (int k = 0; k < 4; ++k) {
    // The local gunner's angles already come from the view, which is newer than the snapshots.
    if (gunnerDone[k]) continue;
    vp.gunnerPitch[k] = lerpShort(cu.gunnerAngles[k].pitch, nu.gunnerAngles[k].pitch);
    vp.gunnerYaw[k] = lerpShort(cu.gunnerAngles[k].yaw, nu.gunnerAngles[k].yaw);
  }

  LookUpBone(obj, "tag_body", vp.boneIndex[CG_VEH_BONE_BODY]);
  LookUpBone(obj, "tag_turret", vp.boneIndex[CG_VEH_BONE_TURRET]);
  LookUpBone(obj, "tag_barrel", vp.boneIndex[CG_VEH_BONE_BARREL]);
  LookUpBone(obj, "barrel_recoil", vp.boneIndex[CG_VEH_BONE_RECOIL]);
  for (int k = 0; k < 4; ++k) {
    LookUpBone(obj, kGunnerTurretTags[k], vp.boneIndex[CG_VEH_BONE_GUNNER_TURRET + k]);
    LookUpBone(obj, kGunnerBarrelTags[k], vp.boneIndex[CG_VEH_BONE_GUNNER_BARREL + k]);
  }
  vp.extraWheelSpinScale = def ? def->cl.extraWheelRotScale : 0.0f;
  // The extra wheels are named by string ids in the definition and not by fixed tags, and are
  // looked up for tanks only.
  if (def && def->def.type == VEH_TANK) {
    const int ids[4] = {def->def.extraWheelLeft1, def->def.extraWheelRight1, def->def.extraWheelLeft2,
                        def->def.extraWheelRight2};
    for (int i = 0; i < 4; ++i) LookUpBoneById(obj, ids[i], vp.boneIndex[CG_VEH_BONE_EXTRA_WHEEL + i]);
  }

  // Wheels follow the ground only in frames the renderer skins the model.
  if (pose.renderRequest != 2) {
    // Forgetting the wheel bones makes the controllers skip the wheels, and the next frame that
    // needs them looks them up again.
    memset(&vp.boneIndex[CG_VEH_BONE_WHEEL], CG_BONE_NOT_LOOKED_UP, CG_VEH_WHEELS);
    return;
  }
  for (int i = 0; i < wheelCount; ++i) LookUpBone(obj, kWheelTags[i], vp.boneIndex[CG_VEH_BONE_WHEEL + i]);
  if (clientVehicle) {
    // The share of the remaining distance covered in this frame: 0.48 at 16 ms, and a full jump
    // from about 34 ms on. The clamp keeps a long frame from overshooting the target.
    const float smoothing = FloatClamp(static_cast<float>(cg.frametime) * 0.001f * 30.0f, 0.0f, 1.0f);
    const bool airborne = (clientVehicle->stateFlags & 0x10) != 0;
    for (int i = 0; i < CG_VEH_WHEELS; ++i) {
      // Stored before the bone test, so the surface is known even for a wheel the model has no
      // bone for.
      record->wheelSurfType[i] = clientVehicle->wheelSurfType[i];
      if (!BoneUsable(obj, vp.boneIndex[CG_VEH_BONE_WHEEL + i])) continue;
      const float target = clientVehicle->suspensionOffset[i];
      // On this path wheelHeight is a height in units. On the trace path below it is a fraction,
      // and the controllers tell the two apart by whether a client vehicle exists.
      vp.wheelHeight[i] = clientVehicle->noSmoothing ? target : vp.wheelHeight[i] + (target - vp.wheelHeight[i]) * smoothing;
      vp.wheelSpinAngle[i] = clientVehicle->wheelRotation[i] * 57.295776f;
      vp.wheelSteerAngle[i] = i < 2 && !airborne ? clientVehicle->wheelYaw[i] - 90.0f : 0.0f;
    }
    if (airborne) CG_RecordWaterCall({'d', {pose.origin[0], pose.origin[1], pose.origin[2]}, 100.0f, 30.0f, next.number, ""});
    if (clientVehicle->water != 0.0f) {
      if (clientVehicle->contacts >= 1 && std::fabs(speed) > 5.0f) {
        // Spawns the wake only when the stored handle is no longer valid, so a running effect is
        // not started again each frame.
        if (!FX_IsEffectHandleValid(localClientNum, vp.wakeEffectHandle)) {
          vp.wakeEffectHandle = 0;
          const dvar_t *fx = Dvar_FindVar("fx_enable");
          uint8_t wake = CG_BONE_NOT_LOOKED_UP;
          LookUpBone(obj, "tag_wake", wake);
          if ((!fx || fx->current.enabled) && BoneUsable(obj, wake)) {
            if (const fx_t *effect = FX_RegisterEffect("vehicle/water/fx_wake_lvt_churn")) {
              const int handle = FX_SpawnEffect(localClientNum, effect, cg.time, pose.origin, nullptr, next.number, wake,
                                                FX_NONE, FX_NONE);
              vp.wakeEffectHandle = handle > 0 ? handle : 0;
            }
          }
        }
      } else if (FX_IsEffectHandleValid(localClientNum, vp.wakeEffectHandle)) {
        vp.wakeEffectHandle = 0;
      }
    }
    return;
  }
  if (record->hasWheelTraces) {
    float axis[3][3];
    AnglesToAxis(pose.angles, axis);
    const vec3_t zero = {0, 0, 0};
    for (int i = 0; i < wheelCount; ++i) {
      const uint8_t bone = vp.boneIndex[CG_VEH_BONE_WHEEL + i];
      if (!BoneUsable(obj, bone)) continue;
      vec3_t rest, start, end;
      WheelRestPoint(obj, pose, bone, axis, rest);
      for (int j = 0; j < 3; ++j) {
        // The trace runs along the hull's own up axis, from 40 above the rest point to the
        // suspension travel below it, so it stays in line with the wheel on a slope.
        start[j] = rest[j] + axis[2][j] * WHEEL_REST_RISE;
        end[j] = rest[j] - axis[2][j] * vp.suspensionTravel;
      }
      for (int j = 0; j < 3; ++j) {
        record->traceMins[j] = std::fmin(record->traceMins[j], std::fmin(start[j], end[j]) - 30.0f);
        record->traceMaxs[j] = std::fmax(record->traceMaxs[j], std::fmax(start[j], end[j]) + 30.0f);
      }
      trace_t tr;
      CG_TraceWorldBox(&tr, start, end, zero, zero, WHEEL_TRACE_MASK);
      vp.wheelHeight[i] = tr.fraction;
      // A miss keeps the last hit and surface of the wheel, while wheelHeight is already 1 and
      // lets the wheel hang at full travel.
      if (tr.fraction < 1.0f) {
        cg_vehicle_wheel_trace_t &w = record->wheelTraces[i];
        for (int j = 0; j < 3; ++j) w.hitPos[j] = start[j] + tr.fraction * (end[j] - start[j]);
        w.hitIndex = i;
        record->wheelSurfType[i] = (tr.surfaceFlags >> SURF_TYPE_SHIFT) & 0x1f;
      }
    }
  }
}

// Runs while a skeleton is calculated and reads only what CG_VehicleUpdatePose left in the union.
// Bones that were not found are skipped by PoseBone, so one function serves different vehicle
// models.
void CG_VehicleControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  const auto &vp = pose->vehicle;
  const float bodyPitch = ShortToDegrees(vp.bodyPitch);
  const float bodyRoll = ShortToDegrees(vp.bodyRoll);
  const float gunYaw = ShortToDegrees(vp.gunYaw);
  const float gunPitch = ShortToDegrees(vp.gunPitch);
  const float steerYaw = ShortToDegrees(vp.steerYaw);
  const float wheelSpin = ShortToDegrees(vp.wheelSpin);
  const float spare = ShortToDegrees(vp.spareAngle);
  const vec3_t none = {0, 0, 0};
  {
    const vec3_t a = {bodyPitch, 0, bodyRoll};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_BODY], a, none);
  }
  {
    const vec3_t a = {0, gunYaw, 0};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_TURRET], a, none);
  }
  {
    const vec3_t a = {gunPitch, 0, 0};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_BARREL], a, none);
  }
  if (vp.recoil > 0.0f) {
    const vec3_t t = {-vp.recoil, 0, 0};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_RECOIL], none, t);
  }
  for (int k = 0; k < 4; ++k) {
    const vec3_t yaw = {0, ShortToDegrees(vp.gunnerYaw[k]), 0};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_GUNNER_TURRET + k], yaw, none);
    const vec3_t pitch = {ShortToDegrees(vp.gunnerPitch[k]), 0, 0};
    PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_GUNNER_BARREL + k], pitch, none);
  }
  const centity_t *cent = EntityOfPose(pose);
  const int lc = LocalOf(pose);
  // Has to agree with the path the pose update took, as it decides whether wheelHeight is read as
  // a fraction or as a height.
  const bool physics = CG_GetClientVehicle(lc, cent->nextState.number) != nullptr;
  const float travel = vp.suspensionTravel;
  for (int i = 0; i < CG_VEH_WHEELS; ++i) {
    const uint8_t bone = vp.boneIndex[CG_VEH_BONE_WHEEL + i];
    if (!BoneUsable(obj, bone)) continue;
    if (!physics) {
      // The wheel sits where the ground is, within the travel above or below its rest.
      const float c = std::fmax((WHEEL_REST_RISE + travel) * vp.wheelHeight[i], WHEEL_REST_RISE - travel);
      const vec3_t t = {0, 0, WHEEL_REST_RISE - c};
      const bool steers = i < 2 && vp.steerYaw != 0;
      const vec3_t a = {steers ? wheelSpin : 0.0f, steers ? steerYaw : 0.0f, steers ? spare : 0.0f};
      PoseBone(obj, mask, bone, a, t);
    } else {
      const vec3_t t = {0, 0, vp.wheelHeight[i]};
      PoseBone(obj, mask, bone, none, t);
      int children[128];
      // The wheel bone itself only moves up and down; spin and steering go to its children, so the
      // suspension offset is not turned along with the wheel.
      const int count = DObjGetBoneChildren(obj, bone, children);
      for (int c = 0; c < count && c < 128; ++c) {
        const vec3_t a = {vp.wheelSpinAngle[i], vp.wheelSteerAngle[i], 0};
        if (children[c] >= 0 && children[c] < obj->boneCount) PoseBone(obj, mask, static_cast<uint8_t>(children[c]), a, none);
      }
    }
  }
  // The extra wheels have no height of their own and borrow the spin of wheels 0 to 3, scaled by
  // the definition. That spin is set only with a client vehicle.
  if (physics) {
    for (int i = 0; i < 4; ++i) {
      const vec3_t a = {vp.extraWheelSpinScale * vp.wheelSpinAngle[i], 0, 0};
      PoseBone(obj, mask, vp.boneIndex[CG_VEH_BONE_EXTRA_WHEEL + i], a, none);
    }
  }
}

// Returns -1 when the vehicle has no client destructible, in which case there is no tread piece to
// ask about.
int CG_VehicleTreadModel(const centity_t *cent, const DObj *) {
  // The tread is the current model of the "left_tread" piece of the vehicle's client destructible.
  if (!cent->destructible) return -1;
  return CG_DestructibleTreadModel(cent->pose.localClientNum, cent->nextState.number);
}

// Prepares and draws one vehicle. The model and DObj come first because the pose needs the
// skeleton's bones, and the pose comes before the scene call because that is what updates the
// tread scroll. Other entity types share this path up to the scene call.
void CG_Vehicle(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (es.lerp.eFlags & EF_NODRAW) return;
  const int modelIndex = es.un3;
  if (modelIndex <= 0 || modelIndex >= CG_MAX_MODELS) return;
  XModel *model = cgsArray[localClientNum].gameModels[modelIndex];
  if (!model) return;
  cent->pose.eType = static_cast<uint8_t>(es.eType);
  DObj *obj = CG_GetEntityDObjFor(es.number, localClientNum, es.eType, model);
  if (!obj) return;
  if (es.eType == ET_VEHICLE) CG_VehicleSounds(localClientNum, cent);
  CG_VehicleUpdatePose(localClientNum, obj, cent);
  CG_AnnounceScriptEntity(localClientNum, cent);
  vec3_t lighting;
  Vec3Copy(cent->pose.origin, lighting);
  lighting[2] += 32.0f;
  // The treads scroll by the material times: each tread's scroll behind the clock.
  const float seconds = static_cast<float>(cgArray[localClientNum].time) * 0.001f;
  const cg_vehicle_record_t *record = CG_GetVehicleRecord(localClientNum, cent);
  const float scroll[2] = {record ? record->treadScroll[0] : 0.0f, record ? record->treadScroll[1] : 0.0f};
  // Taking the scroll off the clock makes the material show the distance driven: if the scroll
  // grows as fast as the time, the two cancel and the texture time stands still.
  R_AddVehicleDObjToScene(&cent->pose, 4 | CG_VehicleRenderFlags(es.lerp.eFlags), obj, es.number, lighting,
                          localClientNum, seconds - scroll[0], seconds - scroll[1], CG_VehicleTreadModel(cent, obj));
  // The compass, wake and flames below are for live vehicles only, so helicopters and corpses
  // leave here.
  if (es.eType != ET_VEHICLE) return;
  CG_CompassUpdateVehicle(localClientNum, es.number);
  CG_CompassUpdateVehicleDriver(es.number, localClientNum);
  // The recorded water calls carry no local client number, so doing this for a second client would
  // record the same wake twice.
  if (localClientNum == 0) CG_VehicleWaterWake(cent);
  CG_VehicleFlames(localClientNum, cent);
}
