// The client entities' ragdolls: creating one when an entity's trajectory turns to a ragdoll's,
// taking the pose origin from it, dropping the references when the entity's model or record goes,
// the launches of EV_PHYS_LAUNCH, and the model roots the ragdolls ask the client game for; the
// model instances' bones the posed bodies of breakable pieces start from.
#include "cgame/cg_entities.h"
#include "cgame/cg_vehicles.h"
#include "physics/physics_public.h"

namespace {

// A range test, so it depends on the ragdoll types staying adjacent in the enum, from TR_RAGDOLL
// to TR_RAGDOLL_INTERPOLATE.
bool IsPhysicsTrajectory(int trType) { return trType >= TR_RAGDOLL && trType <= TR_RAGDOLL_INTERPOLATE; }

// The world position of the root bone of the entity's model instance.
bool EntityRootPose(int localClientNum, int entityNum, float *position) {
  // Serves as a hook called from the ragdoll code, so the client number is checked before it is
  // used. False means position must not be relied on.
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return false;
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  DObj *obj = cent ? Com_GetClientDObj(entityNum, localClientNum) : nullptr;
  if (!obj) return false;
  float axis[3][3];
  return CG_DObjGetWorldBoneMatrix(obj, &cent->pose, 0, axis, position);
}

bool EntityRootOrientation(int localClientNum, int entityNum, float *quat) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return false;
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  DObj *obj = cent ? Com_GetClientDObj(entityNum, localClientNum) : nullptr;
  float axis[3][3], origin[3];
  // quat is written only on success; a missing instance or bone matrix leaves the caller's value
  // as it was.
  if (!obj || !CG_DObjGetWorldBoneMatrix(obj, &cent->pose, 0, axis, origin)) return false;
  AxisToQuat(axis, quat);
  return true;
}

// For a bad client number *cent is not written, so callers set it to null first.
DObj *InstanceOf(int localClientNum, int entityNum, centity_t **cent) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  *cent = CG_GetClientEntity(localClientNum, entityNum);
  return *cent ? Com_GetClientDObj(entityNum, localClientNum) : nullptr;
}

const XModel *InstanceModel(int localClientNum, int entityNum, int modelNumber) {
  centity_t *cent = nullptr;
  const DObj *obj = InstanceOf(localClientNum, entityNum, &cent);
  return obj && modelNumber >= 0 && modelNumber < obj->modelCount ? obj->models[modelNumber] : nullptr;
}

// Finds a bone by name within one model of the instance and reports its pose along with its index
// over the whole instance. Fails if the model number, the name or the matrix is not available.
bool InstanceBoneWorldPose(int localClientNum, int entityNum, int modelNumber, const char *boneName, int *bone,
                           float *position, float *quat) {
  centity_t *cent = nullptr;
  DObj *obj = InstanceOf(localClientNum, entityNum, &cent);
  if (!obj || modelNumber < 0 || modelNumber >= obj->modelCount || !boneName) return false;
  // Bone names are compared as interned string numbers; 0 means the name is not interned, so no
  // bone can match it.
  const uint16_t name = Scr_FindString(boneName, SCRIPTINSTANCE_SERVER);
  if (!name) return false;
  int first = 0;
  // Bones are numbered through all models in order. If model 0 has 20 bones, bone 3 of model 1 is
  // number 23 of the instance.
  for (int m = 0; m < modelNumber; ++m) first += obj->models[m]->numBones;
  const XModel *model = obj->models[modelNumber];
  for (int k = 0; k < model->numBones; ++k) {
    if (model->boneNames[k] != name) continue;
    float axis[3][3];
    if (!CG_DObjGetWorldBoneMatrix(obj, &cent->pose, first + k, axis, position)) return false;
    AxisToQuat(axis, quat);
    *bone = first + k;
    return true;
  }
  return false;
}

// The local player's own body: its player entity or a corpse of its client.
bool IsOwnBody(const cgame_glob_t &cg, const centity_t *cent) {
  return cent->nextState.number == cg.clientNum ||
         (cent->nextState.eType == ET_PLAYER_CORPSE && cent->nextState.clientNum == cg.clientNum);
}

}  // namespace

void CG_InstallRagdollHooks() {
  const ragdoll_client_hooks_t hooks = {EntityRootPose, EntityRootOrientation};
  Ragdoll_SetClientHooks(&hooks);
  const xdoll_client_hooks_t xdollHooks = {InstanceModel, InstanceBoneWorldPose};
  XDoll_SetClientHooks(&xdollHooks);
}

void CG_CreateEntityRagdoll(int localClientNum, centity_t *cent) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const bool killcam = cg.killcam.active != 0;
  // In a killcam the ragdoll is never asked to restart, whatever the entity's flag says.
  const int restart = killcam ? 0 : (cent->nextState.lerp.eFlags & 0x10) != 0;
  // Only the local player's own body in a killcam is not shared. Its handle goes into a separate
  // field, so the ordinary ragdoll's handle is not overwritten.
  const int share = killcam && IsOwnBody(cg, cent) ? 0 : 1;
  const int handle = Ragdoll_Create(localClientNum, cent->nextState.number, restart, share);
  if (share) cent->pose.ragdollHandle = handle;
  else cent->pose.killcamRagdollHandle = handle;
  cent->pose.isRagdoll = 1;
}

// Creates a ragdoll only while both handles are zero, then moves the pose origin to its root. A
// killcam handle takes precedence over the ordinary one.
void CG_UpdateEntityRagdoll(int localClientNum, centity_t *cent) {
  if (!cent->pose.ragdollHandle && !cent->pose.killcamRagdollHandle) CG_CreateEntityRagdoll(localClientNum, cent);
  if (cent->pose.killcamRagdollHandle > 0) Ragdoll_GetRootOrigin(cent->pose.killcamRagdollHandle, cent->pose.origin);
  else if (cent->pose.ragdollHandle > 0) Ragdoll_GetRootOrigin(cent->pose.ragdollHandle, cent->pose.origin);
}

// Gives up both references and zeroes the handles, so that a second call releases nothing and the
// next update can create a new ragdoll. isRagdoll is left as it is.
void CG_ReleaseEntityRagdolls(centity_t *cent) {
  for (int *handle : {&cent->pose.ragdollHandle, &cent->pose.killcamRagdollHandle}) {
    if (*handle > 0) Ragdoll_Release(*handle);
    *handle = 0;
  }
}

void CG_UpdateEntityRagdollPoses(centity_t *cent) {
  if (!cent->pose.isRagdoll) return;
  for (int handle : {cent->pose.ragdollHandle, cent->pose.killcamRagdollHandle})
    if (handle > 0) Ragdoll_Update(handle);
}

void CG_PhysLaunchEvent(int localClientNum, const entity_state_t *es) {
  // Launches are handled for the first local client only.
  if (localClientNum != 0) return;
  const int target = es->otherEntityNum;
  if (target < 0 || target >= CG_MAX_ENTITIES) return;
  centity_t *cent = CG_GetClientEntity(localClientNum, target);
  if (!cent) return;
  // A vehicle's physics takes its own pushes; the client has none to give it yet.
  if (CG_GetClientVehicle(localClientNum, target)) return;
  // The launch may arrive before the entity's first ragdoll update, so the ragdoll is created
  // here; otherwise there would be nothing to push.
  if (!cent->pose.isRagdoll && IsPhysicsTrajectory(cent->currentState.lerp.pos.trType) && !cent->pose.ragdollHandle)
    CG_CreateEntityRagdoll(localClientNum, cent);
  // Only the ordinary handle receives launches. The event's trBase and whether its parameter is
  // nonzero are passed on.
  if (cent->pose.isRagdoll && cent->pose.ragdollHandle > 0)
    Ragdoll_QueueLaunch(cent->pose.ragdollHandle, es->lerp.pos.trBase, es->eventParm != 0);
}
