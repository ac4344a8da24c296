// The seats players ride in (a rider is placed at his seat's tag on the vehicle's model) and the
// water around players and dogs: ripples where they wade and their swimming sounds.
#include <climits>
#include <cmath>

#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_vehicles.h"
#include "effects/effects_public.h"
#include "sound/sound_public.h"

namespace {

// Turns a rider's seat number into a tag pose on the vehicle's model, and runs two timers per
// wading entity: one for sampling the water height, one for the next ripple. Both timers are kept
// in the entity's pose beside the last sampled height, so ripples and swim sounds between samples
// reuse that height. The entity path and the local player's path share this state but read origin
// and speed from different places, the entity states for one and the predicted player state for
// the other. The functions at the end answer small vehicle queries, falling back to -1 or 0 on
// arguments they cannot use.
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int NO_VEHICLE = 1023;
constexpr int LOWEST_VEHICLE_NUMBER = 80;


void Identity(float (*axis)[3], float *origin) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  Vec3Clear(origin);
}

// Times wrap as the clock does rather than overflow.
int WrapAdd(int time, int delay) {
  // The sum is done unsigned because signed overflow is undefined: 2147483647 plus 1 comes out as
  // -2147483648.
  return static_cast<int>(static_cast<uint32_t>(time) + static_cast<uint32_t>(delay));
}

// Draws the wait until the next ripple as the base plus a random share of the spread. With the
// fallbacks 400 and 200 and a draw of 16384 the wait is 500 ms; a speed below 5 makes it 1500, and
// faster movement in water 250. Slowness is tested first, so a slow wader gets the long wait. A
// null w still uses up a draw.
void ScheduleRipple(cg_water_state_t *w, int time, float speed, bool inWater) {
  const dvar_t *frequency = Dvar_FindVar("cg_waterTrailRippleFrequency");
  const dvar_t *variance = Dvar_FindVar("cg_waterTrailRippleVariance");
  // Widened before the multiplication, because a large spread times a draw of up to 32767 would
  // not fit an int.
  const long long base = frequency ? frequency->current.integer : 400;
  const long long spread = variance ? variance->current.integer : 200;
  long long delay = base + spread * CG_VehicleRandom() / 32768;
  if (speed < 5.0f)
    delay *= 3;
  else if (inWater)
    delay = static_cast<long long>(static_cast<float>(delay) * 0.5f);
  // Holds a huge setting to about 1.07 billion ms so that the cast to int below keeps its value.
  if (delay > 0x3fffffff) delay = 0x3fffffff;
  if (w) w->nextRippleTime = WrapAdd(time, static_cast<int>(delay));
}

// In water the samples come 200 to 399 ms apart, out of it twice as far: a draw of 16384 gives 300
// or 600.
void ScheduleWaterCheck(cg_water_state_t *w, int time, bool inWater) {
  int delay = 200 + (200 * CG_VehicleRandom()) / 32768;
  if (!inWater) delay *= 2;
  if (w) w->nextCheckTime = WrapAdd(time, delay);
}

}  // namespace

// Indexed by seat number, so the order matters: 0 is the driver, 1 to 4 the gunners, 5 to 8 the
// passengers.
const char *const cg_vehicleSeatTags[9] = {"tag_driver",    "tag_gunner1",    "tag_gunner2",
                                           "tag_gunner3",   "tag_gunner4",    "tag_passenger",
                                           "tag_passenger2", "tag_passenger3", "tag_passenger4"};
std::vector<cg_water_call_t> cg_waterCalls;

void CG_RecordWaterCall(const cg_water_call_t &call) {
  // A log for tests: the older half goes once it is full.
  if (cg_waterCalls.size() >= 2048) cg_waterCalls.erase(cg_waterCalls.begin(), cg_waterCalls.begin() + 1024);
  cg_waterCalls.push_back(call);
}

// Null unless the entity is a player whose client number fits the table, so callers must test the
// result. localClientNum has to be a valid index already.
cg_client_info_t *CG_GetPlayerClientInfo(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent || cent->nextState.eType != ET_PLAYER) return nullptr;
  const int clientNum = cent->nextState.clientNum;
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[clientNum];
}

// Three sources must agree: the attached number in the client info, the player's in-vehicle flag
// and the type of the entity attached to. Numbers up to and including 80 are refused, so 81 is the
// first that can pass.
bool CG_IsPlayerInVehicle(int entityNum, int localClientNum) {
  const cg_client_info_t *ci = CG_GetPlayerClientInfo(localClientNum, entityNum);
  if (!ci) return false;
  const int vehicle = ci->attachedVehEntNum;
  if (vehicle == NO_VEHICLE || vehicle <= LOWEST_VEHICLE_NUMBER || vehicle >= CG_MAX_ENTITIES) return false;
  // Not tested for null, since CG_GetPlayerClientInfo above succeeds only if this same lookup
  // does.
  const centity_t *player = CG_GetClientEntity(localClientNum, entityNum);
  if (!(player->nextState.lerp.eFlags & EF_IN_VEHICLE)) return false;
  return cg_entitiesArray[localClientNum][vehicle].nextState.eType == ET_VEHICLE;
}

// Sys_Milliseconds time of the last printed warning, or INT_MIN before the first. One value serves
// the three messages and the local clients together, so one message can hold back another.
int g_lastTagMatrixWarning = INT_MIN;

// Gives the tag's world pose, or the identity axis at the world origin if the vehicle or its model
// instance is not there. Nothing is returned, so a caller cannot tell the fallback from a real
// pose.
void GetTagMatrix(int vehicleEntityNum, int localClientNum, float (*axis)[3], const char *tag, float *origin) {
  centity_t *vehicle = vehicleEntityNum >= 0 && vehicleEntityNum < CG_MAX_ENTITIES
                           ? &cg_entitiesArray[localClientNum][vehicleEntityNum]
                           : nullptr;
  const char *warning = nullptr;
  DObj *obj = nullptr;
  if (!vehicle || vehicle->nextState.eType != ET_VEHICLE) {
    warning = "Calling GetTagMarix on an entity that is not a vehicle.\n";
  } else if (!(vehicle->flags & CENT_VALID)) {
    warning = "Vehicle being used by a player was not included in latest snapshot.\n";
  } else {
    // un3 is read as a model index only once the entity is known to be a vehicle; 0 and numbers
    // out of range count as no model.
    const int modelIndex = vehicle->nextState.un3;
    XModel *model = modelIndex > 0 && modelIndex < CG_MAX_MODELS ? cgsArray[localClientNum].gameModels[modelIndex] : nullptr;
    obj = model ? CG_GetEntityDObjFor(vehicleEntityNum, localClientNum, ET_VEHICLE, model) : nullptr;
    if (!obj) warning = "GetTagMatrix() unable to get vehicle DObj.\n";
  }
  if (warning) {
    // The server's states lead here every frame a rider's vehicle is missing: at most one a second.
    const int now = Sys_Milliseconds();
    // INT_MIN is tested first, because subtracting it from a positive time would overflow. The
    // last test is for a clock that went back: without it the warnings would stay silent until the
    // clock had caught up.
    if (g_lastTagMatrixWarning == INT_MIN || now - g_lastTagMatrixWarning >= 1000 || now < g_lastTagMatrixWarning) {
      g_lastTagMatrixWarning = now;
      Com_PrintWarning(CON_CHANNEL_CLIENT, "%s", warning);
    }
    Identity(axis, origin);
    return;
  }
  CG_DObjGetWorldTagPos(obj, &vehicle->pose, tag, axis, origin);
}

// ci must not be null; angles and origin may each be null if not wanted. Seats outside 0 to 8 use
// the driver's tag.
void CG_GetPlayerVehicleSeatPose(const cg_client_info_t *ci, int localClientNum, float *angles, float *origin) {
  const int seat = ci->attachedVehSeat;
  const char *tag = seat >= 0 && seat < 9 ? cg_vehicleSeatTags[seat] : cg_vehicleSeatTags[0];
  float axis[3][3];
  vec3_t where;
  // Filled beforehand, so the pose is defined even if the tag lookup writes nothing.
  Identity(axis, where);
  GetTagMatrix(ci->attachedVehEntNum, localClientNum, axis, tag, where);
  if (angles) AxisToAngles(axis, angles);
  if (origin) Vec3Copy(where, origin);
}

// ---- water ----

cg_water_state_t *CG_EntityWaterState(centity_t *cent) {
  // The water state lies in a different pose member for each type; other types have none, and
  // callers must expect null.
  switch (cent->nextState.eType) {
    case ET_PLAYER:
      return &cent->pose.player.water;
    case ET_ACTOR:
      return &cent->pose.actor.water;
    default:
      return nullptr;
  }
}

int CG_GetNextRippleTime(centity_t *cent) {
  const cg_water_state_t *w = CG_EntityWaterState(cent);
  // The largest int is not less than any time, so an entity without water state is never due.
  return w ? w->nextRippleTime : 2147483647;
}

void CG_ScheduleNextRipple(centity_t *cent, int time, float speed, bool inWater) {
  ScheduleRipple(CG_EntityWaterState(cent), time, speed, inWater);
}

void CG_ScheduleNextWaterCheck(centity_t *cent, int time, bool inWater) {
  ScheduleWaterCheck(CG_EntityWaterState(cent), time, inWater);
}

void CG_PlayWaterRippleEffect(const float *point, float waterHeight) {
  // Depth picks the effect: with the surface at 100, a point at 70 or lower gets the waist ripple,
  // one at 71 the knee ripple.
  const char *name = waterHeight - point[2] >= 30.0f ? "bio/player/fx_player_water_waist_ripple"
                                                     : "bio/player/fx_player_water_knee_ripple";
  // The ripple is placed on the surface above the point; the axis' first row is world up.
  const vec3_t at = {point[0], point[1], waterHeight};
  const float axis[3][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
  if (const fx_t *effect = FX_RegisterEffect(name)) FX_PlayOrientedEffect(0, effect, cgArray[0].time, at, axis);
  CG_RecordWaterCall({'r', {at[0], at[1], at[2]}, waterHeight, 0.0f, 0, name});
}

// Height, ripple and sounds run in this order so that the later two use the newest sample.
// Ragdolls and riding players leave early with their timers untouched.
void CG_EntityWaterEffects(centity_t *cent) {
  cg_water_state_t *w = CG_EntityWaterState(cent);
  if (!w) return;
  if (cent->pose.ragdollHandle || cent->pose.killcamRagdollHandle) return;
  if (cent->nextState.eType == ET_PLAYER && (cent->currentState.lerp.eFlags & EF_IN_VEHICLE)) return;
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  const int time = cgArray[lc].time;
  const float *origin = cent->pose.origin;
  if (w->nextCheckTime < time) {
    w->height = CG_GetWaterHeight(origin, 70.0f);
    CG_ScheduleNextWaterCheck(cent, time, w->height >= origin[2]);
  }
  // The distance between the two states' base positions stands in for speed. No time divides it,
  // so it is in units per step between states.
  const float speed = std::sqrt(Vec3DistanceSq(cent->nextState.lerp.pos.trBase, cent->currentState.lerp.pos.trBase));
  if (w->nextRippleTime < time) {
    bool inWater = false;
    if (w->height >= origin[2]) {
      inWater = true;
      CG_PlayWaterRippleEffect(origin, w->height);
    }
    CG_ScheduleNextRipple(cent, time, speed, inWater);
  }
  const int entity = CG_SoundEntityNum(lc, cent->nextState.number);
  SND_UpdateEntitySwimSounds(entity, speed, origin, w->height);
  CG_RecordWaterCall({'s', {origin[0], origin[1], origin[2]}, w->height, speed, entity, ""});
}

void CG_LocalPlayerWaterEffects(int localClientNum) {
  CG_TraceFrameStep("water effects");
  cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (cg.renderingThirdPerson || ps.pm_type == 1) return;
  centity_t *cent = CG_GetClientEntity(localClientNum, ps.clientNum);
  if (!cent) return;
  cg_water_state_t &w = cent->pose.player.water;
  if (ps.waterLevel == 0) {
    // Dry feet replace the height at once instead of waiting for the next sample. Both timers stay
    // as they are, and the swim sounds below still get this value.
    w.height = -1000000.0f;
  } else {
    if (cent->currentState.lerp.eFlags & EF_IN_VEHICLE) return;
    if (w.nextCheckTime < cg.time) {
      // The reach follows the eye height, 70 for an eye at 60, where the entity path passes a
      // fixed 70.
      w.height = CG_GetWaterHeight(ps.origin, ps.viewHeightCurrent + 10.0f);
      ScheduleWaterCheck(&w, cg.time, true);
    }
    if (w.nextRippleTime < cg.time) {
      bool inWater = false;
      if (w.height >= ps.origin[2]) {
        inWater = true;
        CG_PlayWaterRippleEffect(ps.origin, w.height);
      }
      ScheduleRipple(&w, cg.time, Vec3Length(ps.velocity), inWater);
    }
  }
  const int entity = CG_SoundEntityNum(localClientNum, ps.clientNum);
  const float speed = Vec3Length(ps.velocity);
  SND_UpdatePlayerSwimSounds(localClientNum, entity, speed, ps.origin, ps.viewHeightCurrent, w.height);
  CG_RecordWaterCall({'l', {ps.origin[0], ps.origin[1], ps.origin[2]}, w.height, speed, entity, ""});
}

// ---- the seats' view clamp ----
int CG_VehicleTableSet(int localClientNum, int vehicleEntityNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return -1;
  const centity_t *vehicle = CG_GetClientEntity(localClientNum, vehicleEntityNum);
  if (!vehicle || vehicle->nextState.eType != ET_VEHICLE) return -1;
  const cg_vehicle_def_t *def = CG_ClientVehicleDef(localClientNum, &vehicle->nextState);
  // -1 stands for no table set, whether the client, the entity's type or the definition is the
  // cause.
  return def ? CG_VehicleTableSetForName(def->name) : -1;
}

float CG_VehicleTurretYaw(int localClientNum, int vehicleEntityNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return 0.0f;
  const centity_t *vehicle = CG_GetClientEntity(localClientNum, vehicleEntityNum);
  // Only a vehicle's pose union holds a turret angle.
  if (!vehicle || vehicle->pose.unionType != ET_VEHICLE) return 0.0f;
  // The angle is stored in 65536ths of a turn: 16384 becomes 90 degrees.
  return static_cast<float>(vehicle->pose.vehicle.gunYaw) * (360.0f / 65536.0f);
}

float CG_VehicleGunPitch(int localClientNum, int) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return 0.0f;
  return cg_vehicleGunPitchOffset[localClientNum];
}

// INT_MIN lets the next warning through at once, whatever the clock says.
void CG_ResetVehicleWarnings() { g_lastTagMatrixWarning = INT_MIN; }
