#pragma once
// Vehicles, helicopters, vehicle corpses and mounted guns on the client: their per-frame handlers,
// the pose union their bone controllers read, the seats players ride in, the water around players
// and dogs, the vehicles' sounds, and the dogs.
#include <string>
#include <vector>

#include "cgame/cg_entities.h"

// Bone slots of the vehicle pose union's cache.
enum cg_vehicle_bone_t : int {
  CG_VEH_BONE_WHEEL = 0,  // six: front left, front right, back left, back right, middle left, middle right
  CG_VEH_BONE_BODY = 6,
  CG_VEH_BONE_TURRET = 7,
  CG_VEH_BONE_BARREL = 8,
  CG_VEH_BONE_RECOIL = 9,
  CG_VEH_BONE_GUNNER_TURRET = 10,  // four
  CG_VEH_BONE_GUNNER_BARREL = 14,  // four
  CG_VEH_BONE_EXTRA_WHEEL = 18,    // four, tanks only
  CG_VEH_BONE_COUNT = 22,
};
constexpr int CG_VEH_WHEELS = 6;

// The client vehicle record of one vehicle entity, made on its first pose and kept with it.
struct cg_vehicle_wheel_trace_t {
  vec3_t hitPos;
  int hitIndex;
};
struct cg_vehicle_record_t {
  int gunnerFireTime[4];
  int wheelSurfType[CG_VEH_WHEELS];
  int mainGunFireTime;  // 0 never
  float treadScroll[2];
  bool hasWheelTraces;
  vec3_t traceMins, traceMaxs;
  cg_vehicle_wheel_trace_t wheelTraces[CG_VEH_WHEELS];
};
// The record of a vehicle entity (made and zeroed on first use), null for numbers past the server's.
cg_vehicle_record_t *CG_GetVehicleRecord(int localClientNum, centity_t *cent);

// The client-predicted physics of a vehicle (its subsystem fills these; until then nothing does and
// vehicles have none). Only the words the client game reads and the sound word it owns.
struct cg_client_vehicle_t {
  float speed;     // signed, units per second
  float throttle;  // -1..1
  vec3_t angularVelocity;
  bool boostActive;
  uint32_t soundFlags;  // CG_VEH_SND_*
  int clackCounter[2];
  // The wheels as the physics leaves them.
  int wheelSurfType[6];
  float suspensionOffset[6];
  bool noSmoothing;
  float wheelRotation[6];  // radians
  float wheelYaw[6];       // degrees, of the wheel's orientation
  uint32_t stateFlags;     // 0x10: airborne
  float water;             // the definition's water value, 0 for land vehicles
  int contacts;            // water contacts this frame
  float turnInput;
  bool handOver;
  // The instance as the client physics keeps it.
  bool local;        // the vehicle the local player drives
  bool hasBody;      // a physics body exists
  bool physicsOnly;  // posed by its physics alone
  int handOverTime;  // the next snapshot's server time last handed over
  vec3_t bodyOrigin, bodyAngles;
};
// The client vehicle physics' face (least form: no instance is ever made, calls are counted; the
// server-state hand-overs are kept for tests).
cg_client_vehicle_t *VehicleCl_Acquire(int entityNum);
void VehicleCl_Init(cg_client_vehicle_t *vehicle, centity_t *cent);
void VehicleCl_SetServerState(cg_client_vehicle_t *vehicle, const entity_state_t *es, const trajectory_t *pos,
                              const trajectory_t *apos, float dt);
bool VehicleCl_GetPose(const cg_client_vehicle_t *vehicle, float *origin, float *angles);
void VehicleCl_Release(cg_client_vehicle_t *vehicle);
struct cg_vehicle_handover_t {
  trajectory_t pos, apos;
  float dt;
};
extern std::vector<cg_vehicle_handover_t> cg_vehicleHandovers;
extern int cg_vehicleAcquireCalls;
// Positions linearly or, with angles set, as angles; the to-trajectory's type, the duration lerped
// and rounded down, the start time the next snapshot's command time.
void CG_LerpTrajectory(trajectory_t *out, const cgame_glob_t *cg, const trajectory_t *from, const trajectory_t *to,
                       float f, bool angles);
void CG_UpdateClientVehicle(cgame_glob_t *cg, centity_t *cent, int time);
void CG_UpdateLocalClientVehicle(cgame_glob_t *cg, centity_t *cent);
// The first rule of an entity's placement: a client-predicted vehicle with its instance is placed
// by it (true: nothing else places it this frame).
bool CG_PlaceClientVehicle(int localClientNum, centity_t *cent);
constexpr uint32_t CG_VEH_SND_OCCUPIED = 0x1;
constexpr uint32_t CG_VEH_SND_BOOST = 0x2;
constexpr uint32_t CG_VEH_SND_MAIN_OVERHEAT = 0x4;
constexpr uint32_t CG_VEH_SND_GUNNER_OVERHEAT = 0x8;
cg_client_vehicle_t *CG_GetClientVehicle(int localClientNum, int entityNum);
// Gives an entity a client vehicle (or takes it away with null); the physics does this.
void CG_SetClientVehicle(int localClientNum, int entityNum, cg_client_vehicle_t *vehicle);

// ---- poses and controllers ----
// The shared vehicle-seat flag: a local gunner's gun follows his barrel's rest orientation (the
// vehicles set it; nothing does yet).
extern uint8_t cg_vehSeatFlag;
// The pitch the hull's tilt adds along a local gunner's view, for the view clamp.
extern float cg_vehicleGunPitchOffset[CG_MAX_LOCAL_CLIENTS];
int CG_VehicleWheelCount(int vehicleType);
int CG_VehicleRenderFlags(int eFlags);
// The barrel's recoil (units) ms after the main gun fired.
float CG_VehicleRecoilAmount(int sinceFire);
// The angle from from to to, the short way round, at fraction f.
float CG_LerpVehicleAngle(float from, float to, float f);
int16_t CG_AngleToShort16(float degrees);
void CG_VehicleUpdatePose(int localClientNum, DObj *obj, centity_t *cent);
void CG_VehicleTreadScroll(cg_client_vehicle_t *clientVehicle, centity_t *cent, int frameTime, float speed);
void CG_VehicleWaterWake(centity_t *cent);
// The index among the instance's models of the vehicle's tread model, -1 none.
int CG_VehicleTreadModel(const centity_t *cent, const DObj *obj);
void CG_VehicleControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask);
void CG_TurretControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask);
void CG_TurretUpdatePose(centity_t *cent);
void CG_TurretOverheat(centity_t *cent, int localClientNum);
// The pivot translation a turret's aim tags take at gun pitch p and yaw y (degrees), offset o.
void CG_TurretPivotTranslation(float pitch, float yaw, float offset, float *out);

// ---- seats ----
extern const char *const cg_vehicleSeatTags[9];
cg_client_info_t *CG_GetPlayerClientInfo(int localClientNum, int entityNum);
bool CG_IsPlayerInVehicle(int entityNum, int localClientNum);
void GetTagMatrix(int vehicleEntityNum, int localClientNum, float (*axis)[3], const char *tag, float *origin);
void CG_GetPlayerVehicleSeatPose(const cg_client_info_t *ci, int localClientNum, float *angles, float *origin);

// ---- water ----
// The water fields of a player's or a dog's pose union, null for other types.
cg_water_state_t *CG_EntityWaterState(centity_t *cent);
void CG_EntityWaterEffects(centity_t *cent);
void CG_PlayWaterRippleEffect(const float *point, float waterHeight);
int CG_GetNextRippleTime(centity_t *cent);
void CG_ScheduleNextRipple(centity_t *cent, int time, float speed, bool inWater);
void CG_ScheduleNextWaterCheck(centity_t *cent, int time, bool inWater);
// Least records of the services the water and wake effects call.
struct cg_water_call_t {
  char kind;  // 'r' ripple, 's' swim sounds, 'l' local swim sounds, 'w' water-sim blend, 'd' disturbance
  vec3_t point;
  float value;
  float speed;
  int entity;
  std::string what;
};
extern std::vector<cg_water_call_t> cg_waterCalls;
void CG_RecordWaterCall(const cg_water_call_t &call);

// ---- sounds ----
void CG_VehicleSounds(int localClientNum, centity_t *cent);
// The engine's RPM at a speed (mph) for a definition; idle when the throttle is known to be 0.
float CG_VehicleEngineRPM(const struct cg_vehicle_client_def_t &def, float mph, bool idle);
// The chance a clack is left out at a damage (0..1).
float CG_VehicleClackOmitChance(const struct cg_vehicle_client_def_t &def, float damage);
// Surface hardness for clacks: 1 hard, 0 soft, -1 no surface (type 0).
int CG_SurfaceClackHardness(int surfType);
// The volume factor of a turret axis at an angle within limits [-low, high] (degrees).
float CG_TurretRotateFade(float angle, float low, float high);
struct cg_vehicle_sound_call_t {
  int entity;
  std::string alias;
  vec3_t origin;
  float volume;
  float pitch;
};
extern std::vector<cg_vehicle_sound_call_t> cg_vehicleSoundCalls;

// ---- dogs ----
int CG_GetActorModelIndex(const cgame_glob_t *cg, const centity_t *cent);
void CG_ProcessDogFootsteps(centity_t *cent, int localClientNum);
void CG_DrawDogFootDebug(int localClientNum, int foot, centity_t *cent);
// A draw from the engine's shared random seed (0..32767), for the vehicles' and water effects' variation.
int CG_VehicleRandom();
// The seat warnings' rate limit starts again (at each client-game start).
void CG_ResetVehicleWarnings();
// The feet whose "playDogstep" callbacks ran, in order (least until the client scripts call back).
extern std::vector<int> cg_dogstepCalls;
