// Least form of the posed model bodies of breakable pieces until the rigid-body world lands: the
// pool of 16 records, one body in the least physics world (object set 1) per bone that the
// model's physics constraints name, each body's pose stored every frame and written into its bone
// of the model's skeleton. No constraints are made between the bodies and no anchor holds them:
// the least world moves each body on its own schedule.
#include <cstring>

#include "database/database_public.h"
#include "physics/physics_public.h"

namespace {

constexpr int kObjectSet = 1;
constexpr int kMetalSurface = 13;
constexpr int kMinHealthOffset = 96, kMaxHealthOffset = 100;
// A push is a force; the bodies take it as an impulse of a thousandth of it.
constexpr float kForceScale = 0.001f;
// A model instance holds at most this many models.
constexpr int kMaxInstanceModels = 32;

struct xdoll_body_t {
  int bone;  // in the model instance, -1 missing
  const char *boneName;
  int object;  // 0 none
  vec3_t position;
  float quat[4];
};

struct xdoll_t {
  int refCount;
  int entityNum;
  int localClientNum;
  int modelNumber;
  int pieceValue;
  uint16_t name;
  const phys_constraints_t *constraints;
  int bodyCount;
  xdoll_body_t bodies[XDOLL_MAX_BODIES];
};

xdoll_t g_xdolls[XDOLL_MAX];
xdoll_client_hooks_t g_hooks;

xdoll_t *Record(int handle) {
  xdoll_t *x = handle >= 1 && handle <= XDOLL_MAX ? &g_xdolls[handle - 1] : nullptr;
  return x && x->refCount > 0 ? x : nullptr;
}

int RawInt(const phys_constraint_t &c, int offset) {
  int v;
  std::memcpy(&v, c.raw + offset, sizeof(v));
  return v;
}

bool WindowHolds(const phys_constraint_t &c, int health) {
  return RawInt(c, kMinHealthOffset) < health && health <= RawInt(c, kMaxHealthOffset);
}

bool AnyWindowHolds(const phys_constraints_t *set, int health) {
  const uint32_t count = set->count < PHYS_CONSTRAINT_COUNT ? set->count : PHYS_CONSTRAINT_COUNT;
  for (uint32_t k = 0; k < count; ++k)
    if (WindowHolds(set->constraints[k], health)) return true;
  return false;
}

// The distinct bone names of the constraints in their order, "parent" (the world) excepted.
void CollectBodies(xdoll_t &x) {
  const uint32_t count = x.constraints->count < PHYS_CONSTRAINT_COUNT ? x.constraints->count : PHYS_CONSTRAINT_COUNT;
  for (uint32_t k = 0; k < count; ++k) {
    const phys_constraint_t &c = x.constraints->constraints[k];
    for (const char *name : {c.bone1_name, c.bone2_name}) {
      if (!name || !*name || !std::strcmp(name, "parent")) continue;
      bool known = false;
      for (int b = 0; b < x.bodyCount && !known; ++b) known = !std::strcmp(x.bodies[b].boneName, name);
      if (known || x.bodyCount >= XDOLL_MAX_BODIES) continue;
      xdoll_body_t &body = x.bodies[x.bodyCount++];
      body.bone = -1;
      body.boneName = name;
    }
  }
}

void CreateBody(xdoll_t &x, const XModel *model, xdoll_body_t &body) {
  if (!g_hooks.boneWorldPose || !g_hooks.boneWorldPose(x.localClientNum, x.entityNum, x.modelNumber, body.boneName,
                                                       &body.bone, body.position, body.quat)) {
    body.bone = -1;
    return;
  }
  if (!model->physPreset) {
    Com_Printf(CON_CHANNEL_CLIENT, "XDoll: Failed to model physPreset\n");
    return;
  }
  // The least world gives bodies no surface: every piece is taken for metal.
  body.object =
      Phys_ObjCreate(kObjectSet, body.position, body.quat, model->physPreset, model->mins, model->maxs, kMetalSurface);
  if (!body.object) Com_Printf(CON_CHANNEL_CLIENT, "XDoll: Failed to create rigid body\n");
}

void ReleaseBodies(xdoll_t &x) {
  for (int b = 0; b < x.bodyCount; ++b)
    if (x.bodies[b].object) Phys_ObjRelease(kObjectSet, x.bodies[b].object);
}

}  // namespace

void XDoll_SetClientHooks(const xdoll_client_hooks_t *hooks) { g_hooks = hooks ? *hooks : xdoll_client_hooks_t{}; }

void XDoll_Init() {
  for (xdoll_t &x : g_xdolls) {
    if (x.refCount > 0) ReleaseBodies(x);
    x = xdoll_t{};
  }
}

int XDoll_Create(int localClientNum, int entityNum, int modelNumber, int pieceValue, uint16_t name, int health) {
  const XModel *model = g_hooks.model ? g_hooks.model(localClientNum, entityNum, modelNumber) : nullptr;
  if (!model || !model->physConstraints || !AnyWindowHolds(model->physConstraints, health)) return 0;
  for (int i = 0; i < XDOLL_MAX; ++i) {
    xdoll_t &x = g_xdolls[i];
    if (x.refCount > 0 && x.pieceValue == pieceValue && x.entityNum == entityNum &&
        x.localClientNum == localClientNum) {
      ++x.refCount;
      return i + 1;
    }
  }
  for (int i = 0; i < XDOLL_MAX; ++i) {
    xdoll_t &x = g_xdolls[i];
    if (x.refCount > 0) continue;
    x = xdoll_t{};
    x.refCount = 1;
    x.entityNum = entityNum;
    x.localClientNum = localClientNum;
    x.modelNumber = modelNumber;
    x.pieceValue = pieceValue;
    x.name = name;
    x.constraints = model->physConstraints;
    CollectBodies(x);
    for (int b = 0; b < x.bodyCount; ++b) CreateBody(x, model, x.bodies[b]);
    return i + 1;
  }
  return 0;
}

void XDoll_FreeConstraints(int handle, int) {
  // The least world joins no bodies: there is no constraint to make or free as the health moves.
  (void)Record(handle);
}

void XDoll_ApplyForce(int handle, const float *force, const float *point) {
  const xdoll_t *x = Record(handle);
  if (!x || !force || !point) return;
  const float impulse[3] = {force[0] * kForceScale, force[1] * kForceScale, force[2] * kForceScale};
  for (int b = 0; b < x->bodyCount; ++b)
    if (x->bodies[b].object) Phys_ObjAddImpulse(kObjectSet, x->bodies[b].object, point, impulse);
}

int XDoll_FindModelWithBone(int localClientNum, int entityNum, uint16_t boneName) {
  if (!boneName || !g_hooks.model) return 0;
  for (int m = 0; m < kMaxInstanceModels; ++m) {
    const XModel *model = g_hooks.model(localClientNum, entityNum, m);
    if (!model) break;
    if (!model->boneNames) continue;
    for (int k = 0; k < model->numBones; ++k)
      if (model->boneNames[k] == boneName) return m;
  }
  return 0;
}

void XDoll_Free(int handle) {
  xdoll_t *x = Record(handle);
  if (!x) return;
  ReleaseBodies(*x);
  *x = xdoll_t{};
}

int XDoll_RefCount(int handle) {
  const xdoll_t *x = Record(handle);
  return x ? x->refCount : 0;
}

int XDoll_BodyCount(int handle) {
  const xdoll_t *x = Record(handle);
  int n = 0;
  if (x)
    for (int b = 0; b < x->bodyCount; ++b) n += x->bodies[b].object != 0;
  return n;
}

void XDoll_Frame(int) {
  for (xdoll_t &x : g_xdolls) {
    if (x.refCount <= 0) continue;
    for (int b = 0; b < x.bodyCount; ++b) {
      xdoll_body_t &body = x.bodies[b];
      if (body.object) Phys_ObjGetInterpolatedState(kObjectSet, body.object, body.position, body.quat);
    }
  }
}

void XDoll_WriteBonePoses(int localClientNum, int handle, phys_skeleton_t *skeleton) {
  const xdoll_t *x = Record(handle);
  if (!x || x->localClientNum != localClientNum) return;
  for (int b = 0; b < x->bodyCount; ++b) {
    const xdoll_body_t &body = x->bodies[b];
    // Bone 0 is the entity's own place in the world, never a piece's.
    if (body.object && body.bone > 0) Phys_WriteSkeletonBone(skeleton, body.bone, body.position, body.quat);
  }
}
