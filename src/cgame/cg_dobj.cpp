// Model instances of client entities and their skeletons: instances from the shared registry,
// reused while the entity's type and model stay; skeletons built on demand under the instance's
// spin lock from the per-frame client skeleton memory, with the client game's bone controllers
// and the entity's place in the world applied before the animation fills in the rest.
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_weapons.h"
#include "physics/physics_public.h"
#include "worldobjects/worldobjects_public.h"

cg_skel_memory_t cg_skelMemory[CG_MAX_LOCAL_CLIENTS];
std::atomic<int> cg_skeletonCalcCount{0};

namespace {

constexpr int SKEL_MEMORY_LIMIT = CG_SKEL_MEMORY_SIZE - 16;  // 262,128
constexpr float LAST_POSITION_UNSET = 131072.0f;
constexpr int PHYS_CLIENT_OBJECT_SET = 1;

struct model_cache_entry_t {
  int eType;
  const XModel *model;
};
model_cache_entry_t g_modelCache[CG_ALL_ENTITIES];

const char *kSkelWarning = "WARNING: CL_SKEL_MEMORY_SIZE exceeded - not calculating skeleton\n";

// Bone sets keep bone 0 in the top bit of the first word, as the animated models do.
bool InSet(const uint32_t *set, int bit) { return (set[bit >> 5] & (0x80000000u >> (bit & 31))) != 0; }

bool AllDone(const uint32_t *mask, const uint32_t *done) {
  for (int i = 0; i < 4; ++i)
    if (mask[i] & ~done[i]) return false;
  return true;
}

// The instance's spin lock: wait for 0, then exchange 0 for 1; spins without sleeping.
void LockSkel(DObj *obj) {
  for (;;) {
    while (obj->skelLock.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    uint32_t expected = 0;
    if (obj->skelLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  }
}
void UnlockSkel(DObj *obj) { obj->skelLock.store(0, std::memory_order_release); }

int LocalClientOf(const DObj *obj) {
  const int lc = obj->localClientNum;
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? lc : 0;
}

void WarnOnce(std::atomic<int> &warned, int stamp) {
  if (warned.exchange(stamp) != stamp) Com_PrintWarning(CON_CHANNEL_CLIENT, "%s", kSkelWarning);
}

void QuatMultiply(const float *a, const float *b, float *out) {
  out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

void QuatRotate(const float *q, const float *v, float *out) {
  dobj_anim_mat_t m{{q[0], q[1], q[2], q[3]}, {0, 0, 0}, 0};
  DObjSetTransWeight(&m);
  BoneMat_TransformPoint(&m, v, out);
}

// Places the instance's root bones in the world, relative to the skeleton origin.
void SetRootTransform(const cpose_t *pose, DObj *obj, const uint32_t *doneBefore) {
  if (!obj->boneMats || !obj->modelCount) return;
  const int roots = obj->models[0]->numRootBones;
  bool allDone = true;
  for (int b = 0; b < roots; ++b) allDone = allDone && InSet(doneBefore, b);
  if (allDone) return;
  const float *skelOrigin = CG_SkeletonOrigin(LocalClientOf(obj));
  vec3_t translation;
  Vec3Sub(pose->origin, skelOrigin, translation);
  float q[4];
  AnglesToQuatHalfAngle(pose->angles, q);
  for (int b = 0; b < roots && b < obj->boneCount; ++b) {
    if (InSet(doneBefore, b)) continue;
    dobj_anim_mat_t &mat = obj->boneMats[b];
    if (InSet(obj->animDoneBits, b)) {
      // A controller posed it: the entity's transform goes on top of that local pose.
      float combined[4], moved[3];
      QuatMultiply(q, mat.quat, combined);
      QuatRotate(q, mat.trans, moved);
      memcpy(mat.quat, combined, sizeof(combined));
      Vec3Add(moved, translation, mat.trans);
      mat.transWeight = 0;
    } else {
      DObjWriteBoneLocalPose(b, obj, translation, pose->angles);
    }
  }
}

// Physics poses are finished world poses: a bone they write is done for the animation too, which
// then poses that bone's children from it. held: the bones no physics pose may take.
template <typename Write>
void WritePhysicsPoses(DObj *obj, const uint32_t *mask, const uint32_t *held, Write write) {
  if (!obj->boneMats) return;
  uint32_t set[4], before[4];
  for (int i = 0; i < 4; ++i) before[i] = set[i] = held[i] | obj->skelDoneBits[i];
  phys_skeleton_t skeleton{obj->boneMats, obj->boneCount, mask, set, CG_SkeletonOrigin(LocalClientOf(obj))};
  write(&skeleton);
  for (int i = 0; i < 4; ++i) {
    const uint32_t written = set[i] & ~before[i];
    obj->animDoneBits[i] |= written;
    obj->skelDoneBits[i] |= written;
  }
}

// The entity's breakable pieces that hang on physics bodies, once its destructible has broken.
void WritePieceBodyPoses(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  if (pose->eType == ET_FIRST_EVENT || !obj->ownerNum) return;
  const int lc = LocalClientOf(obj);
  const destructible_t *record = DestructibleCl_Find(lc, obj->ownerNum - 1);
  if (!record || !(record->flags & DESTRUCTIBLE_FLAG_DOLL_TOUCHED)) return;
  for (int handle : record->xdolls) {
    if (handle <= 0) continue;
    WritePhysicsPoses(obj, mask, obj->animDoneBits,
                      [&](phys_skeleton_t *skeleton) { XDoll_WriteBonePoses(lc, handle, skeleton); });
  }
}

}  // namespace

// ---- the skeleton memory ----
void CG_StartSkeletonFrame(int localClientNum) {
  cg_skel_memory_t &m = cg_skelMemory[localClientNum];
  m.timeStamp = m.timeStamp == 0x7fffffff ? 1 : m.timeStamp + 1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(m.area);
  m.start = m.area + ((16 - (at & 15)) & 15);
  m.position.store(0, std::memory_order_relaxed);
}

void *CL_AllocSkelMemory(int localClientNum, int bytes) {
  cg_skel_memory_t &m = cg_skelMemory[localClientNum];
  const int size = (bytes + 15) & ~15;
  const int old = m.position.fetch_add(size, std::memory_order_relaxed);
  const int end = old + size;
  if (end > SKEL_MEMORY_LIMIT || end < old) return nullptr;
  // Workers allocate at once: the mark only ever rises.
  int seen = m.highWater.load(std::memory_order_relaxed);
  while (end > seen && !m.highWater.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
  }
  return m.start + old;
}

const float *CG_SkeletonOrigin(int localClientNum) { return cgFrameArray[localClientNum].eyeOrigin; }

namespace {
// A new skeleton frame clears the instance's skeleton state and gives it fresh matrices (null
// when the memory ran out); false when nothing can be calculated.
bool PrepareSkeleton(DObj *obj) {
  const int lc = LocalClientOf(obj);
  const int stamp = cg_skelMemory[lc].timeStamp;
  if (obj->skelStamp != stamp) {
    DObjClearSkeleton(obj);
    obj->boneMats = static_cast<dobj_anim_mat_t *>(CL_AllocSkelMemory(lc, obj->boneCount * 32));
    obj->skelStamp = stamp;
  }
  return obj->boneMats != nullptr;
}
}  // namespace

bool CL_DObjSkelIsBoneUpToDate(DObj *obj, int bone) {
  if (!PrepareSkeleton(obj)) return true;
  return bone >= 0 && bone < obj->boneCount && InSet(obj->skelDoneBits, bone);
}

bool CL_DObjSkelForRender(DObj *obj, const uint32_t *mask, dobj_anim_mat_t **out) {
  const bool have = PrepareSkeleton(obj);
  *out = obj->boneMats;
  return !have || AllDone(mask, obj->skelDoneBits);
}

void CG_ActorRootController(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  if (!obj->boneMats || obj->boneCount < 1 || !InSet(mask, 0) || InSet(obj->animDoneBits, 0)) return;
  // Pitched about the y axis by the body pitch, raised by the height offset.
  dobj_anim_mat_t &mat = obj->boneMats[0];
  QuatFromYawHalfAngle(mat.quat, pose->actor.bodyPitch);
  Vec3Set(mat.trans, 0.0f, 0.0f, pose->actor.height);
  DObjSetTransWeight(&mat);
  obj->animDoneBits[0] |= 0x80000000u;
}

void CG_ApplyPoseControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  uint32_t doneBefore[4];
  memcpy(doneBefore, obj->animDoneBits, sizeof(doneBefore));
  if (pose->eType == ET_PLAYER && pose->player.control) {
    const cg_player_controller_t *c = pose->player.control;
    const float zero[3] = {0, 0, 0};
    if (!Vec3Equal(c->angles, zero) || !Vec3Equal(c->originOffset, zero))
      DObjSetBoneLocalPose(c->angles, 0, obj, mask, c->originOffset);
  } else if (pose->eType == ET_ACTOR || pose->eType == ET_ACTOR_CORPSE) {
    CG_ActorRootController(pose, obj, mask);
  } else if (pose->eType == ET_MG42) {
    CG_TurretControllers(pose, obj, mask);
  } else if (pose->eType == ET_VEHICLE || pose->eType == ET_HELICOPTER || pose->eType == ET_VEHICLE_CORPSE) {
    CG_VehicleControllers(pose, obj, mask);
  }
  // A dog's union holds no aim angles or aim bones (where a turret keeps them it keeps its water
  // timers and its height), so no aim controller runs for actors.
  if (pose->destructibleIndex) CG_DestructibleControllers(pose, obj, mask);
  SetRootTransform(pose, obj, doneBefore);
  // The ragdoll's bodies stand where the entity's placement put its root: they take the bones
  // posed before this calculation's controllers ran, the placement notwithstanding.
  if (pose->isRagdoll && (pose->killcamRagdollHandle > 0 || pose->ragdollHandle > 0)) {
    for (int handle : {pose->killcamRagdollHandle, pose->ragdollHandle})
      if (handle > 0)
        WritePhysicsPoses(obj, mask, doneBefore,
                          [&](phys_skeleton_t *skeleton) { Ragdoll_WriteSkeleton(handle, skeleton); });
  }
  WritePieceBodyPoses(pose, obj, mask);
}

void CG_DObjCalcSkeleton(DObj *obj, const cpose_t *pose, int bone) {
  LockSkel(obj);
  const int lc = LocalClientOf(obj);
  if (!CL_DObjSkelIsBoneUpToDate(obj, bone)) {
    uint32_t bits[4];
    DObjGetHierarchyBits(bone, obj, bits);
    CG_ApplyPoseControllers(pose, obj, bits);
    DObjCalcSkel(obj, bits);
    cg_skeletonCalcCount.fetch_add(1, std::memory_order_relaxed);
  } else if (!obj->boneMats) {
    WarnOnce(cg_skelMemory[lc].warnedCalc, cg_skelMemory[lc].timeStamp);
  }
  UnlockSkel(obj);
}

const dobj_anim_mat_t *CG_DObjCalcSkeletonForRender(DObj *obj, const uint32_t *mask, const cpose_t *pose) {
  LockSkel(obj);
  const int lc = LocalClientOf(obj);
  dobj_anim_mat_t *mats = nullptr;
  if (!CL_DObjSkelForRender(obj, mask, &mats)) {
    uint32_t bits[4];
    memcpy(bits, mask, sizeof(bits));
    DObjCompleteHierarchyBits(obj, bits);
    CG_ApplyPoseControllers(pose, obj, bits);
    DObjCalcSkel(obj, bits);
    cg_skeletonCalcCount.fetch_add(1, std::memory_order_relaxed);
  } else if (!mats) {
    WarnOnce(cg_skelMemory[lc].warnedRender, cg_skelMemory[lc].timeStamp);
  }
  UnlockSkel(obj);
  return mats;
}

// ---- bone matrices ----
void BoneMat_ToAxis(const dobj_anim_mat_t *mat, float (*axis)[3]) { DObjAnimMatToAxis(*mat, axis); }

void BoneMat_TransformPoint(const dobj_anim_mat_t *mat, const float *point, float *out) {
  float axis[3][3];
  BoneMat_ToAxis(mat, axis);
  vec3_t p;
  for (int i = 0; i < 3; ++i)
    p[i] = point[0] * axis[0][i] + point[1] * axis[1][i] + point[2] * axis[2][i] + mat->trans[i];
  Vec3Copy(p, out);
}

bool Vec3Equal(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void QuatFromYawHalfAngle(float *quat, float degrees) {
  const float half = degrees * 0.008726646f;
  quat[0] = 0.0f;
  quat[1] = std::sin(half);
  quat[2] = 0.0f;
  quat[3] = std::cos(half);
}

bool CG_DObjGetWorldBoneMatrix(DObj *obj, const cpose_t *pose, int bone, float (*axis)[3], float *origin) {
  if (!obj || bone < 0 || bone >= obj->boneCount) return false;
  CG_DObjCalcSkeleton(obj, pose, bone);
  if (!obj->boneMats) return false;
  const dobj_anim_mat_t &mat = obj->boneMats[bone];
  if (axis) BoneMat_ToAxis(&mat, axis);
  Vec3Add(mat.trans, CG_SkeletonOrigin(LocalClientOf(obj)), origin);
  return true;
}

bool CG_DObjGetWorldTagPos(DObj *obj, const cpose_t *pose, const char *tagName, float (*axis)[3], float *origin) {
  if (!obj) return false;
  const uint16_t name = Scr_FindString(tagName, SCRIPTINSTANCE_SERVER);
  uint8_t bone = CG_BONE_NOT_LOOKED_UP;
  if (!name || !DObjGetBoneIndex(obj, name, &bone)) return false;
  return CG_DObjGetWorldBoneMatrix(obj, pose, bone, axis, origin);
}

bool CG_DObjGetTagOrigin(DObj *obj, const cpose_t *pose, const char *tagName, float *origin) {
  return CG_DObjGetWorldTagPos(obj, pose, tagName, nullptr, origin);
}

const cpose_t *CG_PoseOfDObj(const DObj *obj) {
  if (!obj || !obj->ownerNum) return nullptr;
  const centity_t *cent = CG_GetClientEntity(LocalClientOf(obj), obj->ownerNum - 1);
  return cent ? &cent->pose : nullptr;
}

// ---- instances ----
namespace {
bool LooseAnims() {
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  return !fastFile || !fastFile->current.enabled;
}

// A list entry of an animation by name; loose files are read (or defaulted) first.
void CreateAnimEntry(xanim_list_t *list, int index, const char *name) {
  if (!name) name = "";
  if (LooseAnims()) XAnimFindData(name, XModelHunkAlloc);
  XAnimCreate(list, index, name);
}
}  // namespace

namespace {
// The lists live on the map's hunk: one per turret weapon and one for every helicopter, made on
// first use so that instances coming and going do not grow the hunk. Forgotten at each start.
xanim_list_t *g_turretLists[MAX_WEAPONS];
xanim_list_t *g_helicopterList;
}  // namespace

void CG_ResetEntityAnimLists() {
  memset(g_turretLists, 0, sizeof(g_turretLists));
  g_helicopterList = nullptr;
}

xanim_list_t *CG_CreateTurretAnimTree(centity_t *cent) {
  // The gun idles and fires by its weapon's animations; a turret without a known weapon has none.
  const int weapon = CG_CheckedWeaponIndex(cent->nextState.weapon);
  const weapon_def_t *def = weapon ? BG_GetWeaponDef(weapon) : nullptr;
  if (!def) return nullptr;
  if (g_turretLists[weapon]) return g_turretLists[weapon];
  xanim_list_t *list = XAnimCreateAnims("MG42", CG_TURRET_ANIM_COUNT, XModelHunkAlloc);
  XAnimBlend(list, 0, "root", CG_TURRET_ANIM_IDLE, 2, 0);
  CreateAnimEntry(list, CG_TURRET_ANIM_IDLE, def->animNames[1]);  // idleAnim
  CreateAnimEntry(list, CG_TURRET_ANIM_FIRE, def->animNames[3]);  // fireAnim
  g_turretLists[weapon] = list;
  return list;
}

xanim_list_t *CG_CreateHelicopterAnimTree() {
  if (g_helicopterList) return g_helicopterList;
  xanim_list_t *list = XAnimCreateAnims("helicopter", CG_HELICOPTER_ANIM_COUNT, XModelHunkAlloc);
  XAnimBlend(list, 0, "root", CG_HELICOPTER_ANIM_ROTORS, 1, 0);
  CreateAnimEntry(list, CG_HELICOPTER_ANIM_ROTORS, "bh_rotors");
  g_helicopterList = list;
  return list;
}

xanim_list_t *CG_CreateEntityAnimTree(int eType, int localClientNum, int entityNum) {
  // Dogs animate on their actor record's tree (the shared dog list), not on one of their own.
  if (eType == ET_MG42) {
    centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
    return cent ? CG_CreateTurretAnimTree(cent) : nullptr;
  }
  if (eType == ET_HELICOPTER) return CG_CreateHelicopterAnimTree();
  return nullptr;
}

void CG_AfterEntityDObjCreated(centity_t *cent) {
  CG_UpdateEntityRagdollPoses(cent);
  if (cent->nextState.eType == ET_VEHICLE || cent->nextState.eType == ET_VEHICLE_CORPSE)
    memset(cent->pose.vehicle.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(cent->pose.vehicle.boneIndex));
}

void CG_FreeEntityDObj(int localClientNum, int entityNum) {
  Com_ClientDObjFree(entityNum, localClientNum);
  if (centity_t *cent = CG_GetClientEntity(localClientNum, entityNum)) {
    if (cent->animTreeHolder) {
      if (*cent->animTreeHolder) XAnimReleaseTree(*cent->animTreeHolder);
      delete cent->animTreeHolder;
      cent->animTreeHolder = nullptr;
    }
    // Without a model instance nothing of the entity can be hit or linked by its model.
    if (!cent->nextState.solid && CG_IsEntityLinked(localClientNum, entityNum)) CG_UnlinkEntity(localClientNum, entityNum);
  }
  if (entityNum >= 0 && entityNum < CG_ALL_ENTITIES) g_modelCache[entityNum] = {};
}

DObj *CG_GetEntityDObjFor(int entityNum, int localClientNum, int eType, XModel *model) {
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent) return nullptr;
  DObj *obj = Com_GetClientDObj(entityNum, localClientNum);
  if (obj && model && g_modelCache[entityNum].eType == eType && g_modelCache[entityNum].model == model) return obj;
  if (obj) {
    if (cent->pose.physObjId != 0 && cent->pose.physObjId != -1) {
      if (CG_IsEntityLinked(localClientNum, entityNum)) CG_UnlinkEntity(localClientNum, entityNum);
      CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
      Phys_ObjRelease(PHYS_CLIENT_OBJECT_SET, cent->pose.physObjId);
      cent->pose.physObjId = 0;
    }
    CG_FreeEntityDObj(localClientNum, entityNum);
  }
  if (!model) return nullptr;
  if (!cent->animTreeHolder) {
    if (xanim_list_t *list = CG_CreateEntityAnimTree(eType, localClientNum, entityNum)) {
      cent->animTreeHolder = new xanim_tree_t *{XAnimAllocTree(list)};
    }
  }
  // A client destructible puts its pieces' current models into the list.
  dobj_model_entry_t entries[DESTRUCTIBLE_MAX_PIECES + 1] = {{model, 0, 0}};
  int count = 1;
  if (CG_IsDestructibleEntity(cent))
    count = CG_DestructibleModelList(localClientNum, cent, entries, count, DESTRUCTIBLE_MAX_PIECES + 1);
  if (!entries[0].model) return nullptr;
  obj = Com_ClientDObjCreate(entityNum, entries, static_cast<uint16_t>(count),
                             cent->animTreeHolder ? *cent->animTreeHolder : nullptr, localClientNum);
  g_modelCache[entityNum] = {eType, model};
  for (float &v : cent->lastNotifiedOrigin) v = LAST_POSITION_UNSET;
  CG_AfterEntityDObjCreated(cent);
  // The rotors turn from the moment the helicopter appears.
  if (eType == ET_HELICOPTER && obj && obj->animTree)
    XAnimSetGoalWeightAndChildren(CG_HELICOPTER_ANIM_ROTORS, obj, 1.0f, 0.2f, 1.5f, 0, 0, true);
  return obj;
}

// The anim-script block's callbacks: the player and corpse bodies it builds.
void CG_CreateEntityDObj(dobj_model_entry_t *models, uint16_t count, xanim_tree_t *tree, int entityNum,
                         int localClientNum, cg_client_info_t *) {
  centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  // A model the client never registered has no place in the instance; without its body there is none.
  if (!cent || !count || !models[0].model) return;
  uint16_t kept = 0;
  for (uint16_t i = 0; i < count; ++i)
    if (models[i].model) models[kept++] = models[i];
  if (Com_GetClientDObj(entityNum, localClientNum)) CG_FreeEntityDObj(localClientNum, entityNum);
  // A new body starts its ragdolls afresh.
  CG_ReleaseEntityRagdolls(cent);
  Com_ClientDObjCreate(entityNum, models, kept, tree, localClientNum);
  g_modelCache[entityNum] = {cent->nextState.eType, models[0].model};
  for (float &v : cent->lastNotifiedOrigin) v = LAST_POSITION_UNSET;
}

DObj *CG_GetEntityDObj(int entityNum, int localClientNum) { return Com_GetClientDObj(entityNum, localClientNum); }
void CG_FreeAnimScriptDObj(int entityNum, int localClientNum) { CG_FreeEntityDObj(localClientNum, entityNum); }
