// The client game's side of the client destructibles: the services they call back, the model
// list of a destructible entity, its bone overrides, the server's destructible events and the
// client-side destructible map entities.
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_local.h"
#include "client/client_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {
// Tested together with the entity type, never alone; a client-only destructible is given the same
// bit when it spawns.
constexpr int kDestructibleFlag = 0x20000;

// Type, flags and definition slot come from the next snapshot state, but origin and angles from
// the current pose. On false, out is left unwritten.
bool GetEntity(int localClientNum, int entityNum, destructible_cl_entity_t *out) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent) return false;
  out->eType = cent->nextState.eType;
  out->eFlags = cent->nextState.lerp.eFlags;
  out->defSlot = cent->nextState.un1.value;
  Vec3Copy(cent->pose.origin, out->origin);
  Vec3Copy(cent->pose.angles, out->angles);
  out->hasModelInstance = Com_GetClientDObj(entityNum, localClientNum) != nullptr;
  return true;
}

const char *GetConfigString(int, int index) { return CL_GetConfigString(index); }

// May calculate the skeleton, which takes the instance's spin lock. That lock does not nest, so a
// call from a bone controller, which already runs under it, would spin forever. Also false when
// the skeleton memory has run out.
bool GetTagWorldTransform(int localClientNum, int entityNum, uint16_t tag, float axis[3][3], float origin[3]) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  DObj *obj = Com_GetClientDObj(entityNum, localClientNum);
  if (!cent || !obj) return false;
  uint8_t bone = 0;
  if (!DObjGetBoneIndex(obj, tag, &bone)) return false;
  return CG_DObjGetWorldBoneMatrix(obj, &cent->pose, bone, axis, origin);
}

// The model instance is made again from the pieces' stages when the entity is next drawn.
void RebuildModel(int localClientNum, int entityNum) { CG_FreeEntityDObj(localClientNum, entityNum); }

int PlayFxOnTag(int localClientNum, int entityNum, const fx_t *fx, uint16_t tag, bool) {
  CG_PlayFxOnEntityTag(localClientNum, fx, entityNum, tag, 0);
  return 0;
}

int GetTime(int localClientNum) { return cgArray[localClientNum].time; }
bool KillcamPlaying(int localClientNum) { return cgArray[localClientNum].killcam.active != 0; }
// The client time as the replayed snapshot has it.
int ReplayTime(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // The difference is taken in 64 bits because two ints can lie further apart than an int holds:
  // 2,000,000,000 less -500,000,000 is 2,500,000,000. Before the first snapshot the plain client
  // time serves.
  return cg.snap ? HeldInt(int64_t{cg.time} - cg.snap->ps.deltaTime) : cg.time;
}
}  // namespace

void CG_InitDestructibles(int localClientNum) {
  destructible_cl_hooks_t &hooks = destructibleCl_hooks;
  hooks.getEntity = GetEntity;
  hooks.getConfigString = GetConfigString;
  hooks.getTagWorldTransform = GetTagWorldTransform;
  hooks.rebuildModel = RebuildModel;
  hooks.playFxOnTag = PlayFxOnTag;
  hooks.getTime = GetTime;
  hooks.killcamPlaying = KillcamPlaying;
  hooks.replayTime = ReplayTime;
  // The entities of this local client start afresh: so do their destructibles, and a new level
  // starts with every piece switched on.
  DestructibleCl_FreeLocalClient(localClientNum);
  // Tied to the first local client, so that starting another one does not reset the pieces again.
  if (localClientNum == 0) DestructibleCl_DisablePiecesByLabel(0);
}

bool CG_IsDestructibleEntity(const centity_t *cent) {
  const int type = cent->nextState.eType;
  return (cent->nextState.lerp.eFlags & kDestructibleFlag) && (type == ET_SCRIPTMOVER || type == ET_VEHICLE);
}

// The caller's list goes through a local copy that DestructibleCl_Create rewrites, and the result
// replaces the caller's entries. The return value is the new entry count, which the model instance
// is then built from.
int CG_DestructibleModelList(int localClientNum, centity_t *cent, dobj_model_entry_t *models, int count,
                             int maxCount) {
  const int entityNum = cent->nextState.number;
  destructible_model_entry_t list[DESTRUCTIBLE_MAX_PIECES + 8];
  const int kept = count < DESTRUCTIBLE_MAX_PIECES + 8 ? count : DESTRUCTIBLE_MAX_PIECES + 8;
  for (int i = 0; i < kept; ++i) list[i] = {models[i].model, models[i].attachBone};
  // Bounded by both arrays: CG_GetEntityDObjFor has room for DESTRUCTIBLE_MAX_PIECES + 1 entries,
  // fewer than the local list, so its size decides there.
  const int limit = maxCount < DESTRUCTIBLE_MAX_PIECES + 8 ? maxCount : DESTRUCTIBLE_MAX_PIECES + 8;
  const int built = DestructibleCl_Create(localClientNum, entityNum, list, kept, limit);
  for (int i = 0; i < built; ++i) models[i] = {list[i].model, list[i].attachBone, 0};
  // Looked up only after the create call, so that a record made by it is found.
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  cent->destructible = record;
  // Stored one higher so that 0 can mean no destructible: pool index 0 becomes 1, and
  // CG_DestructibleControllers takes the one off again. The byte has room for pool indices up to
  // 254.
  cent->pose.destructibleIndex = record ? static_cast<uint8_t>(DestructibleCl_PoolIndex(record) + 1) : 0;
  return built;
}

// CG_ApplyPoseControllers calls this only for a nonzero destructibleIndex, so the index passed on
// is never -1. It must run before the root placement, which combines the entity's transform with
// any root bone posed here.
void CG_DestructibleControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  destructible_bone_override_t overrides[32];
  const int count = DestructibleCl_GetBoneOverrides(pose->destructibleIndex - 1, overrides, 32);
  const vec3_t none = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    uint8_t bone = 0;
    // An override whose bone this model lacks is skipped, and the rest still apply.
    if (!overrides[i].bone || !DObjGetBoneIndex(obj, overrides[i].bone, &bone)) continue;
    DObjSetBoneLocalPose(overrides[i].angles, bone, obj, mask, none);
  }
}

XModel *CG_DestructibleBaseModel(const centity_t *cent) {
  const auto *record = static_cast<const destructible_t *>(cent->destructible);
  if (!record || !record->def || record->def->numPieces < 1) return nullptr;
  return Destructible_GetBaseModel(record->def);
}

void CG_DestructibleHitEvent(int localClientNum, const entity_state_t *es, int event) {
  uint32_t masks[DESTRUCTIBLE_STAGES];
  for (int s = 0; s < DESTRUCTIBLE_STAGES; ++s) masks[s] = static_cast<uint32_t>(es->lerp.u.anonymous.data[s]);
  // Only the low byte of the value is passed on: 0x0203 arrives as 3.
  DestructibleCl_HandleHitEvent(localClientNum, event, es->otherEntityNum, es->lerp.pos.trBase, es->lerp.pos.trDelta,
                                masks, es->un1.value & 0xff);
}

int CG_DestructibleTreadModel(int localClientNum, int entityNum) {
  const uint16_t label = Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER);
  // A zero label gives no name to search for, so the answer is -1, without a search.
  return label ? DestructibleCl_FindPieceModelIndex(localClientNum, entityNum, label) : -1;
}

bool CG_SpawnClientSideDestructible(int localClientNum, centity_t *cent, const DestructibleDef *def) {
  if (!DestructibleCl_SpawnClientOnly(localClientNum, cent->nextState.number, def)) return false;
  CG_HoldClientSideEntityAtItsPose(cent, ET_SCRIPTMOVER, kDestructibleFlag);
  // Only the record pointer is set here; the pose's index follows when CG_DestructibleModelList
  // runs for the model instance.
  cent->destructible = DestructibleCl_Find(localClientNum, cent->nextState.number);
  return true;
}
