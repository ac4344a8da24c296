// Physics entities: an entity on the physics trajectory is driven by the rigid-body world. Its body
// is made on first use and its state copied back every frame until it sleeps or falls out of the
// world. Bodies are made under the physics step lock, then the object lock (the step runs its jobs
// on worker threads), and read under the object lock alone.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "physics/physics_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int kObjectSet = 0;
constexpr float kWorldFloor = -10000.0f;

const char *ClassName(const gentity *ent) {
  return ent->classname ? Scr_StringIdToText(ent->classname, SCRIPTINSTANCE_SERVER) : "";
}

void StopAt(trajectory_t &tr, const float *value) {
  tr.trType = TR_STATIONARY;
  tr.trTime = level.time;
  Vec3Copy(value, tr.trBase);
  Vec3Clear(tr.trDelta);
}

}  // namespace

void G_CreateEntityPhysObj(gentity *ent) {
  CriticalSectionGuard step(CRITSECT_PHYSICS_STEP);
  CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
  float quat[4];
  AnglesToQuat(ent->s.lerp.apos.trBase, quat);
  const PhysPreset *preset = nullptr;
  vec3_t mins, maxs;
  Vec3Copy(ent->mins, mins);
  Vec3Copy(ent->maxs, maxs);
  if (ent->classname != scr_const.script_brushmodel) {
    const XModel *model = ent->model ? g_cachedModels[ent->model] : nullptr;
    preset = XModelGetPhysPreset(model);
    if (!preset && !model) {
      Com_PrintWarning(CON_CHANNEL_SERVER, "Failed to create physics object for '%s'.  No physics preset.\n",
                       ClassName(ent));
      ent->physObj = -1;
      return;
    }
    if (!preset) {
      const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      XModelGetBounds(model, identity, mins, maxs);
    }
  }
  const int obj = Phys_ObjCreate(kObjectSet, ent->s.lerp.pos.trBase, quat, preset, mins, maxs, ent->s.surfType);
  if (!obj) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "Failed to create physics object for '%s'.\n", ClassName(ent));
    ent->physObj = -1;
    return;
  }
  ent->physObj = obj;
  // A launch leaves the point in the position delta and the force in the angle delta.
  const float *force = ent->s.lerp.apos.trDelta;
  if (force[0] != 0.0f || force[1] != 0.0f || force[2] != 0.0f)
    Phys_ObjAddImpulse(kObjectSet, obj, ent->s.lerp.pos.trDelta, force);
}

void G_UpdateEntityFromPhysObj(gentity *ent) {
  float quat[4];
  {
    CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
    Phys_ObjGetInterpolatedState(kObjectSet, ent->physObj, ent->currentOrigin, quat);
  }
  float axis[3][3];
  UnitQuatToAxis(quat, axis);
  AxisToAngles(axis, ent->currentAngles);
}

void G_RunPhysicsEntity(gentity *ent) {
  if (ent->physObj == 0) {
    ent->s.lerp.pos.trDuration = 0;  // the launch counter
    ent->s.lerp.pos.trTime = 0;
    G_CreateEntityPhysObj(ent);
  }
  if (ent->physObj == -1) {
    StopAt(ent->s.lerp.pos, ent->s.lerp.pos.trBase);
    StopAt(ent->s.lerp.apos, ent->s.lerp.apos.trBase);
    return;
  }
  G_UpdateEntityFromPhysObj(ent);
  int flags;
  {
    CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
    flags = Phys_ObjGetBodyFlags(kObjectSet, ent->physObj);
  }
  if (!(flags & PHYS_BODY_ASLEEP) && ent->currentOrigin[2] >= kWorldFloor) return;
  Phys_ObjRelease(kObjectSet, ent->physObj);
  ent->physObj = 0;
  StopAt(ent->s.lerp.pos, ent->currentOrigin);
  StopAt(ent->s.lerp.apos, ent->currentAngles);
  ent->s.groundEntityNum = ENTITYNUM_WORLD;
}
