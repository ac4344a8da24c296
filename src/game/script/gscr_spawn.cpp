// Spawning entities from script: any class the dynamic spawn table knows, collision models, script
// vehicles, planes and helicopters owned by a player, and the turret weapons registered while the
// level starts. Parameters are read before the entity is allocated, and an entity whose spawn
// fails is freed before the error is raised, so a failed call leaves no entity behind.
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "game/vehicles/game_vehicles_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kScriptVehicleSpawnFlag = 1;
constexpr int kContentsVehicle = 0x200000;
constexpr int kEntityFlagCollisionModel = 0x200;

// Owns a freshly allocated entity until the built-in hands it to the script; an error raised by
// a set-up routine of another subsystem unwinds through here and frees it too.
class PendingEntity {
 public:
  PendingEntity() : ent_(G_Spawn()) {}
  PendingEntity(const PendingEntity &) = delete;
  PendingEntity &operator=(const PendingEntity &) = delete;
  ~PendingEntity() { Free(); }
  gentity *operator->() const { return ent_; }
  gentity *get() const { return ent_; }
  void Free() {
    if (ent_) G_FreeEntity(ent_);
    ent_ = nullptr;
  }
  // Pushes the entity as the result; it is the script's from now on.
  void Return() { Scr_PushEntity(Release()); }
  // Hands the entity over to the caller.
  gentity *Release() {
    gentity *ent = ent_;
    ent_ = nullptr;
    return ent;
  }

 private:
  gentity *ent_;
};

// The owner of a plane or helicopter: parameter 0, which must be a player entity.
gentity *OwnerParam() {
  gentity *owner = GScr_GetEntity(0);
  if (!owner) return nullptr;
  if (!owner->client) {
    Scr_ParamError(0, "Owner entity is not a player", kInst);
    return nullptr;
  }
  return owner;
}

// The model of a collision model or vehicle: 0 for an empty name, which the caller refuses.
int ModelParam(const char *errorFormat) {
  const char *name = Scr_GetString(kInst, 0);
  const int model = name[0] ? G_ModelIndex(name) : 0;
  if (!model) Scr_ParamErrorF(0, kInst, errorFormat, name);
  return model;
}

void UnableToSpawn(PendingEntity &ent, scr_string_t classname) {
  ent.Free();
  Scr_ErrorF(kInst, false, "unable to spawn \"%s\" entity", Scr_StringIdToText(classname, kInst));
}

// spawn and spawnplane: the class, origin and optional flags from parameter `first` on.
struct ClassSpawn {
  scr_string_t classname;
  float origin[3];
  int spawnflags;
};
ClassSpawn ReadClassSpawn(unsigned int first) {
  ClassSpawn s{};
  s.classname = Scr_GetStringId(kInst, first);
  Scr_GetVector(kInst, first + 1, s.origin);
  if (Scr_GetNumParam(kInst) > static_cast<int>(first) + 2) s.spawnflags = Scr_GetInt(kInst, first + 2);
  return s;
}
void Place(gentity *ent, const ClassSpawn &s) {
  Scr_SetStringSlot(kInst, s.classname, &ent->classname);
  Vec3Copy(s.origin, ent->currentOrigin);
  ent->spawnflags = s.spawnflags;
}

// spawncollision and spawnvehicle: the class, model, target name and place of the new entity.
void PlaceModel(gentity *ent, scr_string_t classname, int model, scr_string_t targetname, const float *origin,
                const float *angles) {
  Scr_SetStringSlot(kInst, classname, &ent->classname);
  ent->model = static_cast<uint16_t>(model);
  Scr_SetStringSlot(kInst, targetname, &ent->targetname);
  Vec3Copy(origin, ent->currentOrigin);
  Vec3Copy(angles, ent->currentAngles);
}

}  // namespace

void GScr_Spawn() {
  const ClassSpawn s = ReadClassSpawn(0);
  PendingEntity ent;
  Place(ent.get(), s);
  if (!G_CallSpawnEntity(ent.get())) return UnableToSpawn(ent, s.classname);
  ent.Return();
}

void GScr_SpawnCollision() {
  const int model = ModelParam("SpawnCollision: Collision model name %s is not valid.");
  if (!model) return;
  const scr_string_t targetname = Scr_GetStringId(kInst, 1);
  float origin[3], angles[3];
  Scr_GetVector(kInst, 2, origin);
  Scr_GetVector(kInst, 3, angles);
  PendingEntity ent;
  PlaceModel(ent.get(), scr_const.script_model, model, targetname, origin, angles);
  G_CallSpawnEntity(ent.get());
  ent->s.lerp.eFlags |= kEntityFlagCollisionModel;
  ent.Return();
}

void GScr_SpawnVehicle() {
  const int model = ModelParam("SpawnVehicle: Vehicle model name %s is not valid.");
  if (!model) return;
  const scr_string_t targetname = Scr_GetStringId(kInst, 1);
  const scr_string_t vehicleType = Scr_GetStringId(kInst, 2);
  float origin[3], angles[3];
  Scr_GetVector(kInst, 3, origin);
  Scr_GetVector(kInst, 4, angles);
  const scr_string_t destructible = Scr_GetNumParam(kInst) >= 6 ? Scr_GetStringId(kInst, 5) : 0;
  PendingEntity ent;
  PlaceModel(ent.get(), scr_const.script_vehicle, model, targetname, origin, angles);
  if (destructible) G_SetDestructibleDef(Scr_StringIdToText(destructible, kInst), ent.get());
  VEH_SpawnScriptVehicle(Scr_StringIdToText(vehicleType, kInst), ent.get(), 0);
  gentity *spawned = ent.get();
  ent.Return();
  spawned->spawnflags |= kScriptVehicleSpawnFlag;
  spawned->contents |= kContentsVehicle;
}

void GScr_SpawnPlane() {
  gentity *owner = OwnerParam();
  if (!owner) return;
  const ClassSpawn s = ReadClassSpawn(1);
  PendingEntity ent;
  Place(ent.get(), s);
  const bool spawned = G_CallSpawnEntity(ent.get());
  ent->s.eType = ET_PLANE;
  ent->s.lerp.u.vehicle.teamAndOwnerIndex = (owner->s.number << 2) | owner->client->sess.sessionTeam;
  if (!spawned) return UnableToSpawn(ent, s.classname);
  ent.Return();
}

void GScr_SpawnHelicopter() {
  gentity *owner = OwnerParam();
  if (!owner) return;
  float origin[3], angles[3];
  Scr_GetVector(kInst, 1, origin);
  Scr_GetVector(kInst, 2, angles);
  const scr_string_t vehicleType = Scr_GetStringId(kInst, 3);
  const scr_string_t model = Scr_GetStringId(kInst, 4);
  PendingEntity ent;
  Scr_SetStringSlot(kInst, scr_const.script_vehicle, &ent->classname);
  Vec3Copy(origin, ent->currentOrigin);
  Vec3Copy(angles, ent->currentAngles);
  VEH_SpawnHelicopter(Scr_StringIdToText(model, kInst), ent.get(), owner, Scr_StringIdToText(vehicleType, kInst));
  ent.Return();
}

gentity *GScr_SpawnTurret(uint16_t classname, const float *origin, const char *weaponName) {
  PendingEntity ent;
  Scr_SetStringSlot(kInst, classname, &ent->classname);
  Vec3Copy(origin, ent->currentOrigin);
  G_SpawnTurret(ent.get(), weaponName);
  return ent.Release();
}

void GScr_SpawnTurretBuiltin() {
  const scr_string_t classname = Scr_GetStringId(kInst, 0);
  float origin[3];
  Scr_GetVector(kInst, 1, origin);
  const char *weaponName = Scr_GetString(kInst, 2);
  Scr_PushEntity(GScr_SpawnTurret(classname, origin, weaponName));
}

void GScr_PrecacheTurret() {
  if (!level.initializing) {
    Scr_Error("precacheTurret must be called before any wait statements in the level script\n", kInst, false);
    return;
  }
  G_GetWeaponIndexForName(Scr_GetString(kInst, 0));
}
