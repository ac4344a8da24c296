// Client entities: the records of every entity number, the per-frame pass that positions each one
// for the client-game time (interpolation, extrapolation, movers, physics objects, ragdolls),
// links it into the sector tree, tells the renderer and dispatches it by type.
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_vehicles.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"

// Turns the next snapshot into posed, linked and dispatched entities each frame.
// CG_AddPacketEntities clears the scene and walks the snapshot; CG_AddPacketEntity poses one
// entity, mostly through CG_CalcEntityLerpPositions, keeps its sector link current and ends in
// CG_AddCEntity, which picks the handler by eType. Client-side records take a shorter path through
// CG_AddClientSideEntity. The steps share the pose inside each centity_t, so an entity placed from
// another's pose has to come after it. In that pose a physObjId of 0 means no physics object has
// been made yet, and -1 that the entity has none and will not be drawn.
client_side_entity_t cg_clientSideEntities[CG_MAX_LOCAL_CLIENTS][CG_CLIENT_SIDE_ENTITIES];
// Runs parallel to the records above, by the same index; a record whose flag is 0 is skipped by
// CG_AddClientSideEntity.
uint8_t cg_clientSideEntityInUse[CG_MAX_LOCAL_CLIENTS][CG_CLIENT_SIDE_ENTITIES];

// Entries stand in the order of the entity type values. One left out would still compile and leave
// a null pointer at the end, so a new type needs its entry in both tables.
const char *const cg_entityTypeNames[ET_FIRST_EVENT] = {
    "ET_GENERAL",      "ET_PLAYER",      "ET_PLAYER_CORPSE",   "ET_ITEM",         "ET_MISSILE",
    "ET_INVISIBLE",    "ET_SCRIPTMOVER", "ET_SOUND_BLEND",     "ET_FX",           "ET_LOOP_FX",
    "ET_PRIMARY_LIGHT", "ET_MG42",       "ET_HELICOPTER",      "ET_PLANE",        "ET_VEHICLE",
    "ET_VEHICLE_COLLMAP", "ET_VEHICLE_CORPSE", "ET_ACTOR",      "ET_ACTOR_SPAWNER", "ET_ACTOR_CORPSE",
};
const char *const cg_entityDisplayNames[ET_FIRST_EVENT] = {
    "General",       "Player",          "Corpse", "Item",          "Missle",        "Invisible entity", "Scriptmover",
    "Sound blend",   "FX",              "Loop FX", "Primary Light", "MG42",          "Helicopter",       "Plane",
    "Vehicle",       "Vehicle collmap", "Vehicle corpse", "Actor",  "Actor spawner", "Actor corpse",
};

namespace {

constexpr int EF_NODRAW = 0x20;
constexpr int EF_TURRET_OR_VEHICLE = 0x100 | 0x200 | 0x4000;
constexpr int EF_VIEWLOCKED = 0x100 | 0x200;
constexpr int MAX_DEFERRED_PLAYERS = 64;
// A squared distance, 16 units, compared without a square root. It pairs with the pad below: an
// entity may drift up to 16 units before it is linked again, and the padded radius still covers it
// meanwhile.
constexpr float NOTIFY_DISTANCE_SQUARED = 256.0f;
constexpr float NOTIFY_PAD = 16.0f;
constexpr int PHYS_CLIENT_OBJECT_SET = 1;
constexpr float PHYS_WORLD_FLOOR = -10000.0f;
constexpr int MAX_MODEL_INDEX = 512;


// The spare record for effects asking of entity numbers no record has.
centity_t g_spareEntity[CG_MAX_LOCAL_CLIENTS];

bool DvarOn(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  // A dvar that is missing or not a bool counts as off; the type is tested before the bool is
  // read.
  return d && d->type == DVAR_TYPE_BOOL && d->current.enabled;
}

float LerpAngle(float from, float to, float f) {
  // Takes the shorter way round by wrapping the difference, in turns, to between -0.5 and 0.5.
  // From 350 to 10 at f = 0.5, d goes from -0.944 to 0.056 and the result is 360, so results can
  // lie outside 0..360.
  float d = (to - from) / 360.0f;
  d -= std::floor(d + 0.5f);
  return from + 360.0f * f * d;
}

bool IsRagdollTrajectory(int trType) { return trType >= TR_RAGDOLL && trType <= TR_RAGDOLL_INTERPOLATE; }

// The player or corpse whose client info takes the movement direction, lean and view angles.
void PlayerInfoTakesPose(int localClientNum, centity_t *cent, float movementDir, float lean) {
  if (cg_client_info_t *ci = CG_ClientInfoForEntity(localClientNum, cent)) {
    ci->moveYawOffset = movementDir;
    ci->lean = lean;
    // The full view angles are saved before pitch and roll are zeroed below; the other order would
    // lose them. Without client info the pose is still levelled and keeps only its yaw.
    Vec3Copy(cent->pose.angles, ci->viewAngles);
  }
  cent->pose.angles[0] = 0.0f;
  cent->pose.angles[2] = 0.0f;
}

}  // namespace

centity_t *CG_GetClientEntity(int localClientNum, int entityNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || entityNum < 0 || entityNum >= CG_ALL_ENTITIES)
    return nullptr;
  // Numbers below CG_MAX_ENTITIES are snapshot entities; the rest, up to CG_ALL_ENTITIES, map onto
  // the client-side records.
  if (entityNum < CG_MAX_ENTITIES) return &cg_entitiesArray[localClientNum][entityNum];
  return &cg_clientSideEntities[localClientNum][entityNum - CG_FIRST_CLIENT_SIDE_ENTITY].cent;
}

centity_t *CG_GetEntityForFx(int localClientNum, int entityNum) {
  // Never returns null: a bad client number falls back to client 0 and a bad entity number to that
  // client's spare record, so effects code can read the result directly.
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) localClientNum = 0;
  if (entityNum >= CG_ALL_ENTITIES || entityNum < 0) return &g_spareEntity[localClientNum];
  return CG_GetClientEntity(localClientNum, entityNum);
}

bool CG_IsBrushModel(const centity_t *cent) { return cent->nextState.solid == 0xffffff; }

const vehicle_def_t *CG_VehicleDefForState(int localClientNum, const entity_state_t *es) {
  const cgs_t &cgs = cgsArray[localClientNum];
  // The mask keeps the index from being negative, so only the upper bounds need testing, against
  // both the definitions read and the array's size.
  const int index = es->un2.vehicleState.vehicleType & 0xffff;
  if (index >= cgs.vehicleDefCount || index >= CG_MAX_VEHICLE_DEFS) return nullptr;
  return &cgs.vehicleDefs[index].def;
}

void CG_InterpolateEntityPosition(cgame_glob_t *cg, centity_t *cent) {
  const float f = cg->frameInterpolation;
  vec3_t from, to;
  // Each state is evaluated at its own snapshot's server time and the two results are blended, so
  // both snapshots must be non-null. With f = 0.25, an origin going from 100 to 108 gives 102.
  BG_EvaluateTrajectory(&cent->currentState.lerp.pos, cg->snap->serverTime, from);
  BG_EvaluateTrajectory(&cent->nextState.lerp.pos, cg->nextSnap->serverTime, to);
  for (int i = 0; i < 3; ++i) cent->pose.origin[i] = from[i] + f * (to[i] - from[i]);
  BG_EvaluateTrajectory(&cent->currentState.lerp.apos, cg->snap->serverTime, from);
  BG_EvaluateTrajectory(&cent->nextState.lerp.apos, cg->nextSnap->serverTime, to);
  for (int i = 0; i < 3; ++i) cent->pose.angles[i] = LerpAngle(from[i], to[i], f);
  const int type = cent->nextState.eType;
  if (type == ET_PLAYER || type == ET_PLAYER_CORPSE) {
    const auto &cu = cent->currentState.lerp.u.player;
    const auto &nu = cent->nextState.lerp.u.player;
    PlayerInfoTakesPose(cg->localClientNum, cent,
                        LerpAngle(static_cast<float>(cu.movementDir), static_cast<float>(nu.movementDir), f),
                        LerpAngle(cu.leanf, nu.leanf, f));
  } else if (type == ET_ACTOR) {
    cent->pose.actor.bodyPitch = LerpAngle(cent->currentState.lerp.u.actor.proneInfo.fBodyPitch,
                                           cent->nextState.lerp.u.actor.proneInfo.fBodyPitch, f);
  }
}

void CG_AdjustPositionForMover(int localClientNum, const float *in, int moverNum, int fromTime, int toTime, float *out,
                               float *deltaAngles) {
  // Cleared first, so the early returns below report no turn.
  if (deltaAngles) Vec3Clear(deltaAngles);
  // Ground entity numbers come from the network: only 1..1021 can name a mover.
  if (moverNum <= 0 || moverNum >= ENTITYNUM_WORLD) {
    Vec3Copy(in, out);
    return;
  }
  // The mover's trajectory is read instead of its pose, so the result does not depend on whether
  // the mover was already placed this frame.
  const centity_t *mover = &cg_entitiesArray[localClientNum][moverNum];
  if (mover->nextState.eType != ET_SCRIPTMOVER && mover->nextState.eType != ET_PLANE) {
    Vec3Copy(in, out);
    return;
  }
  vec3_t oldOrigin, newOrigin;
  // The rider gains what the mover travels between the two times: if it goes from x = 10 to x =
  // 14, a rider at 50 ends at 54. Passing the same array as in and out works, since each component
  // is read before it is written.
  BG_EvaluateTrajectory(&mover->currentState.lerp.pos, fromTime, oldOrigin);
  BG_EvaluateTrajectory(&mover->currentState.lerp.pos, toTime, newOrigin);
  // Translated only: a rider is not turned with the mover.
  for (int i = 0; i < 3; ++i) out[i] = in[i] + (newOrigin[i] - oldOrigin[i]);
  if (deltaAngles) {
    vec3_t oldAngles, newAngles;
    BG_EvaluateTrajectory(&mover->currentState.lerp.apos, fromTime, oldAngles);
    BG_EvaluateTrajectory(&mover->currentState.lerp.apos, toTime, newAngles);
    Vec3Sub(newAngles, oldAngles, deltaAngles);
  }
}

void CG_CalcEntityLerpPositions(int localClientNum, centity_t *cent) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // A client-predicted vehicle with its physics instance is placed by it; one without (the client
  // physics makes none yet) by the ordinary rules below. A definition index past the definitions
  // read names no definition at all.
  if (CG_PlaceClientVehicle(localClientNum, cent)) return;
  const int trType = cent->currentState.lerp.pos.trType;
  if (trType == TR_PHYSICS) {
    CG_UpdateEntityPhysicsObject(localClientNum, cent);
    return;
  }
  const int number = cent->nextState.number;
  // Blending reads both snapshots' server times, so both must exist. Players on TR_LINEAR_STOP are
  // blended too, while a TR_INTERPOLATE state whose next one is TR_PHYSICS falls through to plain
  // evaluation at cg.time.
  if (cg.snap && cg.nextSnap &&
      ((trType == TR_INTERPOLATE && cent->nextState.lerp.pos.trType != TR_PHYSICS) ||
       (trType == TR_LINEAR_STOP && number >= 0 && number < MAX_CLIENTS))) {
    CG_InterpolateEntityPosition(&cg, cent);
    return;
  }
  BG_EvaluateTrajectory(&cent->currentState.lerp.pos, cg.time, cent->pose.origin);
  BG_EvaluateTrajectory(&cent->currentState.lerp.apos, cg.time, cent->pose.angles);
  const int type = cent->nextState.eType;
  if (type == ET_PLAYER || type == ET_PLAYER_CORPSE)
    PlayerInfoTakesPose(localClientNum, cent, static_cast<float>(cent->nextState.lerp.u.player.movementDir),
                        cent->nextState.lerp.u.player.leanf);
  // Carries the entity along with the mover it stands on, from the snapshot's time to the
  // client's. Blended entities have returned above and get no such shift.
  if (cg.snap)
    CG_AdjustPositionForMover(localClientNum, cent->pose.origin, cent->nextState.groundEntityNum, cg.snap->serverTime,
                              cg.time, cent->pose.origin, nullptr);
  // Comes last, so that a pose written by the ragdoll is not overwritten by the trajectory.
  if (DvarOn("ragdoll_enable") && IsRagdollTrajectory(trType)) CG_UpdateEntityRagdoll(localClientNum, cent);
}

void CG_UpdateEntityPhysicsObject(int localClientNum, centity_t *cent) {
  // Each of these early returns leaves the pose as it was, and physObjId too, so an entity still
  // waiting for its model instance is tried again next frame.
  if (!(cent->flags & CENT_VALID) || (cent->nextState.lerp.eFlags & EF_NODRAW) || CG_IsBrushModel(cent)) return;
  const int index = cent->nextState.index;
  // Also the guard for CG_CreateEntityPhysicsObject, which indexes gameModels without a check of
  // its own.
  if (index < 0 || index >= MAX_MODEL_INDEX || !cgsArray[localClientNum].gameModels[index]) return;
  if (!Com_GetClientDObj(cent->nextState.number, localClientNum)) return;
  // Creation stores either a usable id or -1, never 0, so the test after it settles both outcomes.
  if (cent->pose.physObjId == 0) CG_CreateEntityPhysicsObject(localClientNum, cent);
  if (cent->pose.physObjId == -1) {
    Vec3Copy(cent->currentState.lerp.pos.trBase, cent->pose.origin);
    Vec3Copy(cent->currentState.lerp.apos.trBase, cent->pose.angles);
    return;
  }
  float quat[4];
  int flags;
  {
    // Position and body flags are read under one hold of the lock, so that both describe the same
    // moment of the simulation.
    CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
    Phys_ObjGetInterpolatedState(PHYS_CLIENT_OBJECT_SET, cent->pose.physObjId, cent->pose.origin, quat);
    flags = Phys_ObjGetBodyFlags(PHYS_CLIENT_OBJECT_SET, cent->pose.physObjId);
  }
  float axis[3][3];
  UnitQuatToAxis(quat, axis);
  AxisToAngles(axis, cent->pose.angles);
  // A body that fell asleep or dropped below the floor height is given up. The -1 then makes
  // CG_AddPacketEntity unlink the entity and skip its handler, from this same frame on.
  if (!(flags & PHYS_BODY_ASLEEP) && cent->pose.origin[2] >= PHYS_WORLD_FLOOR) return;
  Phys_ObjRelease(PHYS_CLIENT_OBJECT_SET, cent->pose.physObjId);
  cent->pose.physObjId = -1;
}

void CG_CreateEntityPhysicsObject(int localClientNum, centity_t *cent) {
  const XModel *model = cgsArray[localClientNum].gameModels[cent->nextState.index];
  const PhysPreset *preset = XModelGetPhysPreset(model);
  if (!preset) {
    // Once: the object stays at -1, so the entity is neither retried nor drawn.
    Com_PrintWarning(CON_CHANNEL_CLIENT, "Failed to create physics object for '%s'.  No physics preset.\n",
                     XModelGetName(model));
    cent->pose.physObjId = -1;
    return;
  }
  float quat[4];
  AnglesToQuat(cent->currentState.lerp.apos.trBase, quat);
  vec3_t mins, maxs;
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  XModelGetBounds(model, identity, mins, maxs);
  // Two locks are held for the creation, the step lock taken first. Code needing both should keep
  // this order, as taking them the other way round can deadlock.
  CriticalSectionGuard step(CRITSECT_PHYSICS_STEP);
  CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
  const int obj = Phys_ObjCreate(PHYS_CLIENT_OBJECT_SET, cent->currentState.lerp.pos.trBase, quat, preset, mins, maxs,
                                 cent->nextState.surfType);
  if (!obj) {
    Com_PrintWarning(CON_CHANNEL_CLIENT, "Failed to create physics object for '%s'.\n", XModelGetName(model));
    // Storing the 0 that came back would read as not made yet, and creation and its warning would
    // repeat every frame.
    cent->pose.physObjId = -1;
    return;
  }
  cent->pose.physObjId = obj;
  // The launch: the hit point in the position delta, the impulse in the angle delta.
  const float *impulse = cent->currentState.lerp.apos.trDelta;
  // An all-zero impulse means no launch, so the new body is left without a push.
  if (impulse[0] != 0.0f || impulse[1] != 0.0f || impulse[2] != 0.0f)
    Phys_ObjAddImpulse(PHYS_CLIENT_OBJECT_SET, obj, cent->currentState.lerp.pos.trDelta, impulse);
}

void CG_ClearPoseUnion(int localClientNum, centity_t *cent) {
  cpose_t &pose = cent->pose;
  // Switches on the type the union was last set up for, not the entity's new type, so what the old
  // type held is what gets released.
  switch (pose.unionType) {
    case ET_PLAYER:
      memset(&pose.player, 0, sizeof(pose.player));
      break;
    case ET_FX:
    case ET_LOOP_FX:
      // A running effect is killed while its handle is still known; zeroing the handle first would
      // leave it playing with no owner. The validity test covers effects that have already ended.
      if (FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle)) FX_KillEffect(localClientNum, pose.fx.effectHandle);
      pose.fx.triggerTime = 0;
      pose.fx.effectHandle = 0;
      break;
    case ET_MG42:
      memset(&pose.turret, 0, sizeof(pose.turret));
      break;
    case ET_HELICOPTER:
    case ET_VEHICLE:
      memset(&pose.vehicle, 0, sizeof(pose.vehicle));
      memset(&pose.player, 0, sizeof(pose.player));
      break;
    case ET_ACTOR:
    case ET_ACTOR_CORPSE:
      memset(&pose.actor, 0, sizeof(pose.actor));
      break;
    default:
      break;
  }
  pose.unionType = 0;
}

void CG_InitPoseUnion(centity_t *cent) {
  cpose_t &pose = cent->pose;
  // Everything is zeroed before the switch, since the bone tables filled there would be wiped by a
  // later memset. CG_ClearPoseUnion has to run earlier still, as this loses any effect handle.
  memset(&pose.vehicle, 0, sizeof(pose.vehicle));
  memset(&pose.player, 0, sizeof(pose.player));
  memset(&pose.actor, 0, sizeof(pose.actor));
  const int type = cent->nextState.eType;
  switch (type) {
    case ET_PLAYER:
      memset(pose.player.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(pose.player.boneIndex));
      pose.unionType = static_cast<uint8_t>(type);
      break;
    case ET_MG42:
      memset(pose.turret.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(pose.turret.boneIndex));
      pose.unionType = static_cast<uint8_t>(type);
      break;
    case ET_HELICOPTER:
    case ET_VEHICLE:
      memset(pose.vehicle.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(pose.vehicle.boneIndex));
      pose.unionType = static_cast<uint8_t>(type);
      break;
    case ET_FX:
    case ET_LOOP_FX:
    case ET_ACTOR:
      pose.unionType = static_cast<uint8_t>(type);
      break;
    default:
      pose.unionType = 0;
      break;
  }
}

void CG_GetEntityLightingOrigin(centity_t *cent, float *out) {
  // The clear precedes the write, so a caller may pass the entity's own lightingOrigin as out and
  // still get the point, 4 units above the pose origin.
  Vec3Clear(cent->lightingOrigin);
  Vec3Copy(cent->pose.origin, out);
  out[2] += 4.0f;
}

namespace {

// Where an entity's loop sound plays: a brush model's at the centre of its bounds.
void LoopSoundOrigin(const centity_t *cent, float *out) {
  Vec3Copy(cent->pose.origin, out);
  // Index 0 and indices past the map's submodels have no bounds to ask for and keep the pose
  // origin. Otherwise half the sum of the bounds is added: mins 0 and maxs 128 on an axis move the
  // point by 64.
  if (!CG_IsBrushModel(cent) || cent->nextState.index <= 0 || static_cast<uint32_t>(cent->nextState.index) >= cm.numSubmodels)
    return;
  vec3_t mins, maxs;
  CM_ModelBounds(cent->nextState.index, mins, maxs);
  for (int i = 0; i < 3; ++i) out[i] += 0.5f * (mins[i] + maxs[i]);
}

}  // namespace

void CG_UpdateEntityLoopSound(centity_t *cent) {
  // Only the low 16 bits name the sound; the high half holds the fade that CG_AddClientSideEntity
  // counts. The index offsets into the config strings, so 0 and anything from 256 up are refused.
  const int index = cent->nextState.loopSound & 0xffff;
  if (!index || index >= 256) return;
  const char *name = CL_GetConfigString(CS_SOUND_ALIASES + index);
  if (!name || !name[0]) return;
  vec3_t origin;
  LoopSoundOrigin(cent, origin);
  // The client's loop-sound player belongs to the client sounds, which are not built yet: the
  // alias is looked up and the position kept, nothing plays.
  (void)SND_FindAlias(name, 0);
}

void CG_AddClientSideEntity(int localClientNum, client_side_entity_t *record) {
  // The index comes from pointer arithmetic, so the record must be an element of this same
  // client's array.
  const int index = static_cast<int>(record - cg_clientSideEntities[localClientNum]);
  if (index < 0 || index >= CG_CLIENT_SIDE_ENTITIES || !cg_clientSideEntityInUse[localClientNum][index]) return;
  centity_t *cent = &record->cent;
  if (record->loopAliasName[0]) {
    record->pendingLoopAlias = SND_FindAlias(record->loopAliasName, 0);
    // Emptying the name makes the lookup happen once per request instead of every frame.
    record->loopAliasName[0] = 0;
  }
  int &loop = cent->nextState.loopSound;
  // A negative high half is a fade under way: the frame time is added until it reaches zero. With
  // a frame time of 16, -100 becomes -84 and the sound stays; -10 becomes 6, which ends the fade
  // and clears the index and the alias.
  if ((loop & 0xffff) && static_cast<int16_t>(loop >> 16) < 0) {
    int fade = static_cast<int16_t>(loop >> 16) + cgArray[localClientNum].frametime;
    if (fade >= 0) {
      loop = 0;
      record->pendingLoopAlias = nullptr;
    } else {
      // The fade goes through uint16_t so that its sign bits cannot spill: -84 is stored as 0xFFAC
      // in the high half, and the index in the low half is kept.
      loop = (loop & 0xffff) | (static_cast<int>(static_cast<uint16_t>(static_cast<int16_t>(fade))) << 16);
    }
  }
  switch (cent->nextState.eType) {
    case ET_SCRIPTMOVER:
      CG_LinkEntity(localClientNum, cent->nextState.number);
      CG_ScriptMover(localClientNum, cent);
      break;
    case ET_LOOP_FX:
      CG_LoopFx(localClientNum, cent);
      break;
    case ET_PRIMARY_LIGHT:
      CG_PrimaryLight(localClientNum, cent);
      break;
    default:
      break;
  }
}

void CG_AddCEntity(centity_t *cent, int localClientNum) {
  if (cent->nextState.loopSound & 0xffff) CG_UpdateEntityLoopSound(cent);
  if (DvarOn("ragdoll_enable") && IsRagdollTrajectory(cent->currentState.lerp.pos.trType))
    CG_CalcEntityLerpPositions(localClientNum, cent);
  // Happens when an entity number takes on another type. The clear must precede the init, because
  // it reads the old type to release what that type held; the handlers then find a union laid out
  // for them.
  if (cent->pose.unionType != cent->nextState.eType) {
    CG_ClearPoseUnion(localClientNum, cent);
    CG_InitPoseUnion(cent);
  }
  switch (cent->nextState.eType) {
    case ET_GENERAL:
      CG_General(localClientNum, cent);
      break;
    case ET_PLAYER:
      CG_Player(localClientNum, cent);
      break;
    case ET_PLAYER_CORPSE:
      CG_Corpse(localClientNum, cent);
      break;
    case ET_ITEM:
      CG_Item(localClientNum, cent);
      break;
    case ET_MISSILE:
      CG_Missile(localClientNum, cent);
      break;
    case ET_INVISIBLE:
    case ET_SOUND_BLEND:
      break;
    case ET_SCRIPTMOVER:
    case ET_PLANE:
      CG_ScriptMover(localClientNum, cent);
      break;
    case ET_FX:
      CG_Fx(localClientNum, cent);
      break;
    case ET_LOOP_FX:
      CG_LoopFx(localClientNum, cent);
      break;
    case ET_PRIMARY_LIGHT:
      CG_PrimaryLight(localClientNum, cent);
      break;
    case ET_MG42:
      CG_Turret(localClientNum, cent);
      break;
    case ET_HELICOPTER:
    case ET_VEHICLE:
    case ET_VEHICLE_CORPSE:
      CG_Vehicle(localClientNum, cent);
      break;
    case ET_ACTOR:
      CG_Actor(localClientNum, cent);
      break;
    case ET_ACTOR_CORPSE:
      CG_ActorCorpse(localClientNum, cent);
      break;
    default:
      // Event types were filtered out by CG_AddPacketEntities, but ET_VEHICLE_COLLMAP and
      // ET_ACTOR_SPAWNER have no case and also end here, as an error that drops the game.
      Com_Error(ERR_DROP, "\x15" "Bad entity type: %i\n", cent->nextState.eType);
  }
}

void CG_AddPacketEntity(int localClientNum, int entityNum) {
  centity_t *cent = &cg_entitiesArray[localClientNum][entityNum];
  vec3_t oldOrigin, oldAngles;
  // The pose before the move is kept so that the world bounds and the sector link are redone only
  // when something changed.
  Vec3Copy(cent->pose.origin, oldOrigin);
  Vec3Copy(cent->pose.angles, oldAngles);
  const int type = cent->nextState.eType;
  DObj *obj = Com_GetClientDObj(entityNum, localClientNum);
  if ((type == ET_SCRIPTMOVER || type == ET_PLANE) && CG_IsBrushModel(cent)) {
    CG_CalcEntityLerpPositions(localClientNum, cent);
    if (!Vec3Equal(oldOrigin, cent->pose.origin) || !Vec3Equal(oldAngles, cent->pose.angles))
      CG_UpdateBModelWorldBounds(localClientNum, cent, false);
  } else {
    if (CG_IsPlayerInVehicle(entityNum, localClientNum)) {
      // A rider sits at his seat's tag; his lean still follows his own states.
      cg_client_info_t *ci = CG_GetPlayerClientInfo(localClientNum, entityNum);
      CG_GetPlayerVehicleSeatPose(ci, localClientNum, cent->pose.angles, cent->pose.origin);
      ci->lean = LerpAngle(cent->currentState.lerp.u.player.leanf, cent->nextState.lerp.u.player.leanf,
                           cgArray[localClientNum].frameInterpolation);
    } else {
      CG_CalcEntityLerpPositions(localClientNum, cent);
    }
    obj = Com_GetClientDObj(entityNum, localClientNum);
    if (obj) {
      vec3_t d;
      Vec3Sub(cent->pose.origin, cent->lastNotifiedOrigin, d);
      // Measured from the origin last reported, not from last frame's, so slow movement adds up
      // until it counts. An offset of (12, 10, 5) gives 269 and links again; (10, 10, 5) gives 225
      // and does not.
      if (Vec3Dot(d, d) > NOTIFY_DISTANCE_SQUARED) {
        Vec3Copy(cent->pose.origin, cent->lastNotifiedOrigin);
        R_LinkDObjEntity(localClientNum, entityNum, cent->pose.origin, DObjGetRadius(obj) + NOTIFY_PAD);
      }
    }
  }
  // Without its physics object the entity must not be left in the sector tree, where traces would
  // still meet it; it gets no handler call either.
  if (cent->pose.physObjId == -1) {
    if (CG_IsEntityLinked(localClientNum, entityNum)) CG_UnlinkEntity(localClientNum, entityNum);
    return;
  }
  if (CG_IsEntityLinked(localClientNum, entityNum)) {
    // A moved entity is linked again because its place in the tree depends on its pose; one that
    // stood still keeps its link.
    if (!Vec3Equal(oldOrigin, cent->pose.origin) || !Vec3Equal(oldAngles, cent->pose.angles))
      CG_LinkEntity(localClientNum, entityNum);
  } else if (CG_EntityCanLink(localClientNum, entityNum)) {
    CG_LinkEntity(localClientNum, entityNum);
  }
  obj = Com_GetClientDObj(entityNum, localClientNum);
  // Copied before the dispatch, so the handler works with the parts hidden by the newest state.
  if (obj) memcpy(obj->hiddenParts, cent->nextState.partBits, sizeof(obj->hiddenParts));
  CG_AddCEntity(cent, localClientNum);
}

int CG_AddPacketEntities(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  CG_TraceFrameStep("add packet entities");
  CG_ClearScene(localClientNum);
  const player_state_t &ps = cg.predictedPlayerState;
  const int viewlocked = (ps.eFlags & EF_VIEWLOCKED) ? ps.viewlocked_entNum : ENTITYNUM_NONE;
  int metViewlocked = 0;
  int deferred[MAX_DEFERRED_PLAYERS];
  int deferredCount = 0;
  const cg_snapshot_t *next = cg.nextSnap;
  // The count is capped at the array's size, and with no next snapshot the loop is skipped;
  // client-side entities are still added.
  const int count = next ? (next->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? next->numEntities : CG_MAX_SNAPSHOT_ENTITIES) : 0;
  for (int i = 0; i < count; ++i) {
    const int number = next->entities[i].number;
    // The number indexes the entity array directly, so it is checked first.
    if (number < 0 || number >= CG_MAX_ENTITIES) continue;
    centity_t *cent = &cg_entitiesArray[localClientNum][number];
    // Types from ET_FIRST_EVENT up are events, which have no handler and would reach the error in
    // CG_AddCEntity.
    if (cent->nextState.eType >= ET_FIRST_EVENT || cent->nextState.eType < 0) continue;
    if (number == viewlocked) {
      // The entity the view is locked to is only positioned here, neither linked nor dispatched;
      // the return value tells the caller that it was met.
      CG_CalcEntityLerpPositions(localClientNum, cent);
      metViewlocked = 1;
    } else if (cent->nextState.eType == ET_PLAYER && (cent->nextState.lerp.eFlags & EF_TURRET_OR_VEHICLE)) {
      // Players on a turret or in a vehicle wait, since a rider is posed from his seat and the
      // vehicle may come later in the snapshot. Any past the 64th are left out for the frame.
      if (deferredCount < MAX_DEFERRED_PLAYERS) deferred[deferredCount++] = number;
    } else {
      CG_AddPacketEntity(localClientNum, number);
    }
  }
  for (client_side_entity_t &record : cg_clientSideEntities[localClientNum]) CG_AddClientSideEntity(localClientNum, &record);
  // By now the other snapshot entities are placed, so seats are read at this frame's pose.
  for (int i = 0; i < deferredCount; ++i) CG_AddPacketEntity(localClientNum, deferred[i]);
  return metViewlocked;
}

bool (*cg_cullPointAndRadius)(int localClientNum, const float point[3], float margin) = R_CullPointAndRadius;

bool CG_IsPlayerInFrustum(const centity_t *cent, int localClientNum) {
  // The body's middle, with the half height as the margin: a player partly in view counts.
  const float half = CG_DvarFloat("cg_playerFrustumHalfHeight", 36.0f);
  // With a half height of 36, a player whose origin is at z = 100 is tested at z = 136.
  const float middle[3] = {cent->pose.origin[0], cent->pose.origin[1], cent->pose.origin[2] + half};
  return !cg_cullPointAndRadius(localClientNum, middle, -half);
}
