#pragma once
// Client entities inside the client game: the per-frame pass with its dispatch by type, their
// model instances and skeletons, the sector tree their traces walk, the player and corpse
// handlers, and the scene record they are handed to.
#include <atomic>
#include <string>
#include <vector>

#include "cgame/cg_local.h"

// ---- the entity pass ----
extern const char *const cg_entityTypeNames[ET_FIRST_EVENT];    // "ET_GENERAL" ...
extern const char *const cg_entityDisplayNames[ET_FIRST_EVENT];  // "General" ...
int CG_AddPacketEntities(int localClientNum);
void CG_AddPacketEntity(int localClientNum, int entityNum);
void CG_CalcEntityLerpPositions(int localClientNum, centity_t *cent);
void CG_InterpolateEntityPosition(cgame_glob_t *cg, centity_t *cent);
void CG_AdjustPositionForMover(int localClientNum, const float *in, int moverNum, int fromTime, int toTime, float *out,
                               float *deltaAngles);
void CG_AddCEntity(centity_t *cent, int localClientNum);
void CG_InitPoseUnion(centity_t *cent);
void CG_GetEntityLightingOrigin(centity_t *cent, float *out);
void CG_UpdateEntityLoopSound(centity_t *cent);
void CG_AddClientSideEntity(int localClientNum, client_side_entity_t *record);
void CG_UpdateEntityPhysicsObject(int localClientNum, centity_t *cent);
void CG_CreateEntityPhysicsObject(int localClientNum, centity_t *cent);
void CG_UpdateEntityRagdoll(int localClientNum, centity_t *cent);
// Ragdolls of client entities (cg_ragdoll.cpp): the entity's ragdoll made (the handle it goes to
// depends on the kill camera), its references dropped, its bones refreshed after a new instance;
// EV_PHYS_LAUNCH; the model roots the ragdolls read, installed at start.
void CG_CreateEntityRagdoll(int localClientNum, centity_t *cent);
void CG_ReleaseEntityRagdolls(centity_t *cent);
void CG_UpdateEntityRagdollPoses(centity_t *cent);
void CG_PhysLaunchEvent(int localClientNum, const entity_state_t *es);
void CG_InstallRagdollHooks();
bool CG_IsBrushModel(const centity_t *cent);
// The world box of a brush model from its submodel's bounds at the pose.
void CG_UpdateBModelWorldBounds(int localClientNum, centity_t *cent, bool force);
// The vehicle definition an entity state names (low 16 bits of un2.vehicleState.vehicleType),
// null when the index is at or past the definitions read.
const vehicle_def_t *CG_VehicleDefForState(int localClientNum, const entity_state_t *es);

// ---- handlers by type (cg_ents_simple.cpp, cg_turrets.cpp, cg_vehicles.cpp, cg_dogs.cpp) ----
void CG_General(int localClientNum, centity_t *cent);
void CG_Item(int localClientNum, centity_t *cent);
// Forgets which item indices were already reported without a model.
void CG_ResetItemWarnings();
void CG_Missile(int localClientNum, centity_t *cent);
void CG_ScriptMover(int localClientNum, centity_t *cent);
void CG_Fx(int localClientNum, centity_t *cent);
void CG_LoopFx(int localClientNum, centity_t *cent);
void CG_PrimaryLight(int localClientNum, centity_t *cent);
void CG_Turret(int localClientNum, centity_t *cent);
void CG_Vehicle(int localClientNum, centity_t *cent);
void CG_Actor(int localClientNum, centity_t *cent);
void CG_ActorCorpse(int localClientNum, centity_t *cent);

// ---- players and corpses ----
void CG_Player(int localClientNum, centity_t *cent);
void CG_Corpse(int localClientNum, centity_t *cent);
void CG_ResetPlayerEntity(int localClientNum, centity_t *cent, int reset);
void CG_PlayerUpdateBones(DObj *obj, centity_t *cent);
bool CG_PositionPlayerOnTag(DObj *obj, const entity_state_t *es, centity_t *cent);
void CG_PlayerTurretAnims(DObj *obj, centity_t *cent);
void CG_UpdatePlayerWeaponVisibility(DObj *obj, centity_t *cent);
bool CG_IsWeaponModelClear(const float (*axis)[3], const float *origin, centity_t *cent, const XModel *model);
// The client info of a player entity (its client number) or of a corpse (entity number 64..71);
// null for numbers outside those.
cg_client_info_t *CG_ClientInfoForEntity(int localClientNum, const centity_t *cent);
// The lighting origin by stance: 12 units up prone, 20 crouched, 32 standing.
void CG_PlayerLightingOrigin(const centity_t *cent, float *out);
float CG_BurnFraction(int localClientNum, centity_t *cent);
// How far a burn begun at a time has gone by another, 0..1 over two seconds.
float CG_BurnFractionAt(int time, int burnStartTime);
// Whether the wall test hid the player's weapon.
bool CG_IsWeaponHidden(int localClientNum, const centity_t *cent);
// The bone a player's weapon hangs from: cg_weaponleftbone when the gun-hand notetrack named the
// left hand, cg_weaponrightbone otherwise.
const char *CG_GetWeaponTagName(const cg_client_info_t *ci);
// The held weapon's models added to a player's body instance: the world model of the variant in
// use on the weapon bone unless the wall test hid it, and the knife on "tag_inhand" while shown.
uint16_t CG_BuildWeaponAttachments(dobj_model_entry_t *models, uint16_t count, cg_client_info_t *ci);
// Whether a player is in the local client's view: his middle, cg_playerFrustumHalfHeight up, not
// culled with that half height as the margin.
bool CG_IsPlayerInFrustum(const centity_t *cent, int localClientNum);
// The renderer's point cull it asks (replaceable where no view is set up).
extern bool (*cg_cullPointAndRadius)(int localClientNum, const float point[3], float margin);

// ---- model instances and skeletons ----
constexpr int CG_SKEL_MEMORY_SIZE = 262144;
struct cg_skel_memory_t {
  int timeStamp;  // never 0
  std::atomic<int> position;
  std::atomic<int> highWater;  // the most handed out in a frame (statistics only)
  alignas(16) uint8_t area[CG_SKEL_MEMORY_SIZE + 16];
  uint8_t *start;
  std::atomic<int> warnedCalc;       // the stamps each path last warned at
  std::atomic<int> warnedRender;
};
extern cg_skel_memory_t cg_skelMemory[CG_MAX_LOCAL_CLIENTS];
// A new skeleton frame: the stamp moves on (never 0) and the memory starts again.
void CG_StartSkeletonFrame(int localClientNum);
void *CL_AllocSkelMemory(int localClientNum, int bytes);
bool CL_DObjSkelIsBoneUpToDate(DObj *obj, int bone);
bool CL_DObjSkelForRender(DObj *obj, const uint32_t *mask, dobj_anim_mat_t **out);
DObj *CG_GetEntityDObjFor(int entityNum, int localClientNum, int eType, XModel *model);
void CG_AfterEntityDObjCreated(centity_t *cent);
xanim_list_t *CG_CreateEntityAnimTree(int eType, int localClientNum, int entityNum);
// The turret's list "MG42" (root over its weapon's idle and fire animations) and the helicopter's
// "helicopter" (root over "bh_rotors").
constexpr int CG_TURRET_ANIM_COUNT = 3, CG_TURRET_ANIM_IDLE = 1, CG_TURRET_ANIM_FIRE = 2;
constexpr int CG_HELICOPTER_ANIM_COUNT = 2, CG_HELICOPTER_ANIM_ROTORS = 1;
xanim_list_t *CG_CreateTurretAnimTree(centity_t *cent);
xanim_list_t *CG_CreateHelicopterAnimTree();
// The lists above are made once per client-game start (they live on the map's hunk).
void CG_ResetEntityAnimLists();
void CG_DObjCalcSkeleton(DObj *obj, const cpose_t *pose, int bone);
const dobj_anim_mat_t *CG_DObjCalcSkeletonForRender(DObj *obj, const uint32_t *mask, const cpose_t *pose);
void CG_ApplyPoseControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask);
// An actor's root bone from its body pitch and height offset.
void CG_ActorRootController(const cpose_t *pose, DObj *obj, const uint32_t *mask);
bool CG_DObjGetWorldTagPos(DObj *obj, const cpose_t *pose, const char *tagName, float (*axis)[3], float *origin);
bool CG_DObjGetTagOrigin(DObj *obj, const cpose_t *pose, const char *tagName, float *origin);
bool CG_DObjGetWorldBoneMatrix(DObj *obj, const cpose_t *pose, int bone, float (*axis)[3], float *origin);
void BoneMat_ToAxis(const dobj_anim_mat_t *mat, float (*axis)[3]);
void BoneMat_TransformPoint(const dobj_anim_mat_t *mat, const float *point, float *out);
bool Vec3Equal(const float *a, const float *b);
void QuatFromYawHalfAngle(float *quat, float degrees);
// The cpose_t of the instance's entity (its owner number - 1), or null.
const cpose_t *CG_PoseOfDObj(const DObj *obj);
// The skeleton origin: bone matrices hold translations relative to it.
const float *CG_SkeletonOrigin(int localClientNum);
// The segment against an instance posed for it, from the skeleton origin: by its hit volumes or by
// its models' collision surfaces of the mask. False when the instance cannot be posed this frame or
// nothing is met before `fraction`.
bool CG_TraceDObjPosed(int localClientNum, DObj *obj, centity_t *cent, const float *start, const float *end,
                       int contentMask, bool hitVolumes, float fraction, DObjTrace_s *t);
// A client trace's result from an instance trace's hit (walkable by its normal).
void CG_TraceResultFromDObj(const DObjTrace_s &t, int contents, trace_t *out);
// Counts for tests: skeleton calculations done.
extern std::atomic<int> cg_skeletonCalcCount;

// ---- animation of instances ----
// Footsteps of a dog made pending by its notetracks, in the entity's flags.
constexpr uint32_t CENT_DOGSTEP_LEFT_FRONT = 0x200;
constexpr uint32_t CENT_DOGSTEP_RIGHT_FRONT = 0x400;
constexpr uint32_t CENT_DOGSTEP_LEFT_BACK = 0x800;
constexpr uint32_t CENT_DOGSTEP_RIGHT_BACK = 0x1000;
// Advances the instance's anim tree by the frame time, collecting the notetracks it passes.
void CG_UpdateAnimTrees(const cgame_glob_t *cg, DObj *obj);
// Handles the notetracks the last update collected, for entity number entityNum.
void CG_ProcessEntityNotetracks(int localClientNum, int entityNum);
// "sound_" notetracks reached, per local client (their script callback is not run yet).
extern int cg_soundNotetracks[CG_MAX_LOCAL_CLIENTS];

// ---- the sector tree ----
constexpr int CG_SECTOR_NODES = 1024;
struct cg_sector_t {
  float split;
  uint16_t axis;
  uint16_t parent;  // while free: the next free node
  uint16_t high;
  uint16_t low;
  uint16_t firstEntity;  // entity number + 1
};
struct cg_sector_tree_t {
  vec3_t mins;
  vec3_t maxs;
  uint16_t freeHead;
  cg_sector_t nodes[CG_SECTOR_NODES];
};
struct cg_entity_link_t {
  uint16_t node;
  uint16_t next;  // entity number + 1
  float mins[2];
  float maxs[2];
};
extern cg_sector_tree_t cg_sectorTrees[CG_MAX_LOCAL_CLIENTS];
extern cg_entity_link_t cg_entityLinks[CG_MAX_LOCAL_CLIENTS][CG_ALL_ENTITIES];
bool CG_EntityCanLink(int localClientNum, int entityNum);
bool CG_IsEntityLinked(int localClientNum, int entityNum);
int CG_GetEntityContents(const centity_t *cent);
int CG_GetEntityModelContents(const DObj *obj, const centity_t *cent);
struct cg_area_query_t {
  vec3_t mins;
  vec3_t maxs;
  int contentMask;
  int *list;
  int capacity;
  int count;
};
void CG_ClipEntitiesInSectors(int localClientNum, int node, cg_area_query_t *query);
// The packed bounds of a solid that is not a brush model.
void CG_UnpackSolid(int solid, float *mins, float *maxs);

// ---- occlusion override volumes ----
struct cg_occlusion_volume_t {
  vec3_t mins;
  vec3_t maxs;
};
extern std::vector<cg_occlusion_volume_t> cg_occlusionVolumes;
constexpr int CG_MAX_OCCLUSION_CROSSINGS = 32;
struct cg_crossing_t {
  float enter;
  float leave;
  int index;
};
// Orders crossings by entry, ties by index: a strict weak ordering.
bool CG_CrossingBefore(const cg_crossing_t &a, const cg_crossing_t &b);

// ---- the scene, until the renderer's scene takes client entities ----
struct cg_scene_dobj_t {
  int entityNum;
  int renderFlags;
  float burnFraction;
  vec3_t origin;
  vec3_t angles;
  vec3_t lightingOrigin;
  const DObj *obj;
  uint8_t eType;
  // The material times of the model and of its alternate model (a vehicle's treads), -1 none.
  float materialTime;
  float secondMaterialTime;
  int alternateModel = -1;
};
struct cg_scene_bmodel_t {
  int entityNum;
  int index;
  vec3_t origin;
  vec3_t angles;
};
struct cg_scene_relink_t {
  int entityNum;
  vec3_t origin;
  float radius;
};
struct cg_scene_t {
  std::vector<cg_scene_dobj_t> dobjs;
  std::vector<cg_scene_bmodel_t> bmodels;
  std::vector<cg_scene_relink_t> relinks;
  std::vector<int> workerCmds;  // command types, run at once
  int frames;
};
extern cg_scene_t cg_scene[CG_MAX_LOCAL_CLIENTS];
constexpr int CG_MAX_SCENE_DOBJS = 1024;
void CG_ClearScene(int localClientNum);
void R_AddDObjToScene(const cpose_t *pose, int renderFlags, float burnFraction, const DObj *obj, int entityNum,
                      const float *lightingOrigin, int localClientNum);
// A vehicle: its hull's material time, and the material time of its tread model (an index among
// the instance's models, -1 none).
void R_AddVehicleDObjToScene(const cpose_t *pose, int renderFlags, const DObj *obj, int entityNum,
                             const float *lightingOrigin, int localClientNum, float materialTime,
                             float treadMaterialTime, int treadModel);
void R_AddBrushModelToScene(int localClientNum, int index, const float *origin, const float *angles, int entityNum);
void R_LinkDObjEntity(int localClientNum, int entityNum, const float *origin, float radius);
// The renderer's hand-off of a submitted instance: request 1 runs "bound ent" (13), 2 "skin ent"
// (14); the request word is cleared. Without the renderer's scene the command runs at once.
void R_QueueEntitySkinning(int localClientNum, centity_t *cent);

// ---- the simple entity types (cg_ents_simple.cpp) ----
void CG_MissileFaceVelocity(centity_t *cent);
// Starts the entity's effect (nextState.un1) at its pose; 0 when effects are off or none starts.
int CG_StartEntityEffect(centity_t *cent, int startTime);
void CG_ClampPrimaryLightOrigin(const float *defaultOrigin, float limit, float *origin);
void CG_ClampPrimaryLightDirection(const float *defaultDir, float limit, float *dir);
// A primary light as the frame leaves it for the renderer.
constexpr int CG_MAX_PRIMARY_LIGHTS = 256;
struct cg_dynamic_primary_light_t {
  vec3_t colour;  // premultiplied by the intensity
  vec3_t direction;
  vec3_t origin;
  float radius;
  float cosHalfFovOuter;
  float cosHalfFovInner;
  int exponent;
};
extern cg_dynamic_primary_light_t cg_dynamicPrimaryLights[CG_MAX_LOCAL_CLIENTS][CG_MAX_PRIMARY_LIGHTS];
// How far a primary light may turn (a cosine) and move (units) from its rest; the world's light
// records do not carry them yet, so a light stays fixed unless these are set.
struct cg_primary_light_limits_t {
  float rotationLimit = 1.0f;
  float translationLimit = 0.0f;
};
extern cg_primary_light_limits_t cg_primaryLightLimits[CG_MAX_PRIMARY_LIGHTS];
// The world box each brush model was last linked with, and the relinks made (least form of the
// renderer's cells: recorded, at most 4096 a level).
constexpr int CG_MAX_BMODELS = 1024;
struct cg_bmodel_bounds_t {
  vec3_t mins;
  vec3_t maxs;
  bool set;
};
extern cg_bmodel_bounds_t cg_bmodelWorldBounds[CG_MAX_LOCAL_CLIENTS][CG_MAX_BMODELS];
struct cg_bmodel_link_t {
  int entityNum;
  int index;
  vec3_t mins;
  vec3_t maxs;
};
extern std::vector<cg_bmodel_link_t> cg_bmodelLinks[CG_MAX_LOCAL_CLIENTS];

// Client destructibles (cg_destructibles.cpp).
struct DestructibleDef;
void CG_InitDestructibles(int localClientNum);
bool CG_IsDestructibleEntity(const centity_t *cent);
// Fills the entity's model list from its client destructible; the new count.
int CG_DestructibleModelList(int localClientNum, centity_t *cent, dobj_model_entry_t *models, int count,
                             int maxCount);
void CG_DestructibleControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask);
// The first piece's pristine model of the entity's client destructible, null without one.
XModel *CG_DestructibleBaseModel(const centity_t *cent);
void CG_DestructibleHitEvent(int localClientNum, const entity_state_t *es, int event);
// Index among the entity's models of its "left_tread" piece's current model, -1 without one.
int CG_DestructibleTreadModel(int localClientNum, int entityNum);
bool CG_SpawnClientSideDestructible(int localClientNum, centity_t *cent, const DestructibleDef *def);
// A client-side map entity stands still at its spawn pose, of the type given, with the flags added.
void CG_HoldClientSideEntityAtItsPose(centity_t *cent, int eType, int eFlags);
