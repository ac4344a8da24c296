// Client-predicted vehicles: a vehicle whose definition is driven by the client physics is placed
// by its physics instance, which the snapshots hand their states over to.
#include <cmath>

#include "cgame/cg_vehicles.h"

std::vector<cg_vehicle_handover_t> cg_vehicleHandovers;
int cg_vehicleAcquireCalls;

namespace {

// The difference is taken in turns and wrapped into [-0.5, 0.5), which picks the short way round.
// From 350 to 10 at 0.5 it is -0.944, wrapped to 0.056, giving 360. The result is not brought back
// into 0..360, and an exact half turn runs downwards.
float LerpAngle(float from, float to, float f) {
  float d = (to - from) / 360.0f;
  d -= std::floor(d + 0.5f);
  return from + 360.0f * f * d;
}

// Seconds from the next snapshot's command time to the given time, negative when that time lies
// behind it: 5000 against 5050 gives -0.05. Without a next snapshot the step is 0. The subtraction
// is done in 64 bits so it can't overflow.
float HandOverStep(const cgame_glob_t *cg, int time) {
  const int commandTime = cg->nextSnap ? cg->nextSnap->ps.commandTime : time;
  return static_cast<float>(static_cast<int64_t>(time) - commandTime) * 0.001f;
}

}  // namespace

// ---- the physics' face, least form ----

cg_client_vehicle_t *VehicleCl_Acquire(int) {
  // The client vehicle physics is not part of this program yet: no instance.
  ++cg_vehicleAcquireCalls;
  // With null the caller registers nothing, so the count rises again at each later placement that
  // gets this far.
  return nullptr;
}

void VehicleCl_Init(cg_client_vehicle_t *vehicle, centity_t *) {
  if (vehicle) *vehicle = cg_client_vehicle_t{};
}

void VehicleCl_SetServerState(cg_client_vehicle_t *, const entity_state_t *, const trajectory_t *pos,
                              const trajectory_t *apos, float dt) {
  // The log stays bounded: at 1024 entries the oldest 512 go, which shifts the indices of the
  // rest.
  if (cg_vehicleHandovers.size() >= 1024) cg_vehicleHandovers.erase(cg_vehicleHandovers.begin(), cg_vehicleHandovers.begin() + 512);
  cg_vehicleHandovers.push_back({*pos, *apos, dt});
}

bool VehicleCl_GetPose(const cg_client_vehicle_t *vehicle, float *origin, float *angles) {
  // On false, origin and angles are left as they were.
  if (!vehicle || !vehicle->hasBody) return false;
  Vec3Copy(vehicle->bodyOrigin, origin);
  Vec3Copy(vehicle->bodyAngles, angles);
  return true;
}

void VehicleCl_Release(cg_client_vehicle_t *) {}

// ---- placement ----

void CG_LerpTrajectory(trajectory_t *out, const cgame_glob_t *cg, const trajectory_t *from, const trajectory_t *to,
                       float f, bool angles) {
  out->trType = to->trType;
  for (int i = 0; i < 3; ++i) {
    out->trBase[i] = angles ? LerpAngle(from->trBase[i], to->trBase[i], f) : from->trBase[i] + f * (to->trBase[i] - from->trBase[i]);
    out->trDelta[i] = angles ? LerpAngle(from->trDelta[i], to->trDelta[i], f)
                             : from->trDelta[i] + f * (to->trDelta[i] - from->trDelta[i]);
  }
  // Worked in double so that the difference of two ints can't overflow. 100 to 201 at 0.5 gives
  // 150.5, stored as 150.
  const double duration = std::floor(from->trDuration + static_cast<double>(f) * (static_cast<double>(to->trDuration) - from->trDuration));
  // Converting a non-finite or out-of-range double to int is undefined, so such a duration falls
  // back to the to-trajectory's.
  out->trDuration = std::isfinite(duration) && std::fabs(duration) < 2e9 ? static_cast<int>(duration) : to->trDuration;
  out->trTime = cg->nextSnap ? cg->nextSnap->ps.commandTime : to->trTime;
}

void CG_UpdateLocalClientVehicle(cgame_glob_t *cg, centity_t *cent) {
  cg_client_vehicle_t *v = CG_GetClientVehicle(cg->localClientNum, cent->nextState.number);
  if (!v) return;
  // The pose is refreshed before the hand-over test, so it follows the body even on frames that
  // hand nothing over.
  if (v->hasBody) VehicleCl_GetPose(v, cent->pose.origin, cent->pose.angles);
  // handOverTime limits the local vehicle to one hand-over per snapshot, however many frames are
  // drawn in between.
  if (!cg->nextSnap || v->handOverTime == cg->nextSnap->serverTime || v->physicsOnly) return;
  VehicleCl_SetServerState(v, &cent->nextState, &cent->nextState.lerp.pos, &cent->nextState.lerp.apos,
                           HandOverStep(cg, cg->time));
  v->handOverTime = cg->nextSnap->serverTime;
}

void CG_UpdateClientVehicle(cgame_glob_t *cg, centity_t *cent, int time) {
  cg_client_vehicle_t *v = CG_GetClientVehicle(cg->localClientNum, cent->nextState.number);
  if (!v) return;
  if (v->local) {
    CG_UpdateLocalClientVehicle(cg, cent);
    return;
  }
  if (!v->hasBody) return;
  if (v->physicsOnly) {
    VehicleCl_GetPose(v, cent->pose.origin, cent->pose.angles);
    return;
  }
  if (!cg->snap || !cg->nextSnap) return;
  CG_InterpolateEntityPosition(cg, cent);
  trajectory_t pos, apos;
  // Unlike the local vehicle's raw snapshot state, these trajectories are blended at the frame's
  // fraction and handed over on each call.
  CG_LerpTrajectory(&pos, cg, &cent->currentState.lerp.pos, &cent->nextState.lerp.pos, cg->frameInterpolation, false);
  CG_LerpTrajectory(&apos, cg, &cent->currentState.lerp.apos, &cent->nextState.lerp.apos, cg->frameInterpolation, true);
  VehicleCl_SetServerState(v, &cent->nextState, &pos, &apos, HandOverStep(cg, time));
}

bool CG_PlaceClientVehicle(int localClientNum, centity_t *cent) {
  if (cent->nextState.eType != ET_VEHICLE) return false;
  const dvar_t *clientSide = Dvar_FindVar("sv_clientSideVehicles");
  if (!clientSide || clientSide->type != DVAR_TYPE_BOOL || !clientSide->current.enabled) return false;
  const cg_vehicle_def_t *def = CG_ClientVehicleDef(localClientNum, &cent->nextState);
  if (!def || !def->cl.isNitrous) return false;
  cgame_glob_t &cg = cgArray[localClientNum];
  const int number = cent->nextState.number;
  // un3 matters only for making an instance; one already registered is used whatever its value.
  if (!CG_GetClientVehicle(localClientNum, number) && cent->nextState.un3) {
    if (cg_client_vehicle_t *v = VehicleCl_Acquire(number)) {
      VehicleCl_Init(v, cent);
      CG_SetClientVehicle(localClientNum, number, v);
    }
  }
  // Looked up again because the block above may just have registered one. During a killcam the
  // instance is kept, but placement is left to the caller's other rules.
  if (!CG_GetClientVehicle(localClientNum, number) || cg.killcam.active) return false;
  CG_UpdateClientVehicle(&cg, cent, cg.time);
  return true;
}
