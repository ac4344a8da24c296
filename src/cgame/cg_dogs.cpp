// Dogs on the client (every actor is one): the friendly or enemy model a viewer sees, the model
// instance each dog record builds, the live and dead dogs' handlers and their footsteps.
#include <cstring>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vehicles.h"
#include "cgame/hud/hud_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int EF_NODRAW = 0x20;
constexpr int EF_PRONE = 0x8;
constexpr int EF_CROUCH = 0x4;
constexpr int FIRST_ACTOR_CORPSE = 72;

struct foot_t {
  uint32_t flag;
  const char *tag;
  float colour[4];
};
// The position in this table is the foot number used throughout: it selects the flag to test, the
// bone to trace from and the debug colour, and it is the value stored in cg_dogstepCalls.
// Reordering the rows would also change the order set by kOrder in CG_ProcessDogFootsteps.
const foot_t kFeet[4] = {
    {CENT_DOGSTEP_RIGHT_FRONT, "j_palm_ri", {1, 0, 0, 1}},
    {CENT_DOGSTEP_LEFT_FRONT, "j_palm_le", {1, 1, 0, 1}},
    {CENT_DOGSTEP_RIGHT_BACK, "j_ball_ri", {1, 1, 1, 1}},
    {CENT_DOGSTEP_LEFT_BACK, "j_ball_le", {0, 1, 1, 1}},
};

// The shared dog animation state of each record, beside the client game's records.
dog_anim_record_t g_dogStates[CG_MAX_LOCAL_CLIENTS][CG_MAX_ACTORS];
dog_anim_record_t g_dogCorpseStates[CG_MAX_LOCAL_CLIENTS][CG_ACTOR_CORPSES];

// Works out which array a record belongs to from its address, then uses the same index in the
// matching state array, so actors[3] pairs with g_dogStates[client][3]. A pointer outside both
// arrays gives null. The tree pointer is copied on each call because the record may have been
// given another tree since the last one.
dog_anim_record_t *DogStateOf(int localClientNum, cg_actor_t *actor) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  dog_anim_record_t *state = nullptr;
  if (actor >= cg.actors && actor < cg.actors + CG_MAX_ACTORS)
    state = &g_dogStates[localClientNum][actor - cg.actors];
  else if (actor >= cgs.actorCorpses && actor < cgs.actorCorpses + CG_ACTOR_CORPSES)
    state = &g_dogCorpseStates[localClientNum][actor - cgs.actorCorpses];
  if (state) state->animTree = actor->animTree;
  return state;
}

// Corpses are found by entity number, not by the actor index that live dogs carry: entity 75 is
// slot 75 - 72 = 3. Numbers below 72 or past the last slot give null.
cg_actor_t *CorpseRecordOf(int localClientNum, const centity_t *cent) {
  const int slot = cent->nextState.number - FIRST_ACTOR_CORPSE;
  if (slot < 0 || slot >= CG_ACTOR_CORPSES) return nullptr;
  return &cgsArray[localClientNum].actorCorpses[slot];
}

cg_actor_t *ActorRecordOf(int localClientNum, const centity_t *cent) {
  const int actorNum = cent->nextState.lerp.u.actor.index.actorNum;
  if (actorNum < 0 || actorNum >= CG_MAX_ACTORS) return nullptr;
  return &cgArray[localClientNum].actors[actorNum];
}

// Index 0 means no model, so it gives null just as an index beyond the table does.
XModel *ModelOf(int localClientNum, int index) {
  return index > 0 && index < CG_MAX_MODELS ? cgsArray[localClientNum].gameModels[index] : nullptr;
}

// A box around the origin is out of view when it lies wholly behind the viewer (the renderer's
// planes are not the client game's to read).
bool CulledByView(int localClientNum, const float *origin, float radius) {
  const cg_frame_view_t &view = cg_frameViews[localClientNum];
  vec3_t d;
  Vec3Sub(origin, view.viewOrigin, d);
  // The dot product is the distance along the view direction, negative behind the viewer. The
  // factor is the square root of 3, which turns a half side into the half diagonal of a cube: with
  // radius 40 the origin must be more than about 69.3 units behind before the dog is dropped.
  return Vec3Dot(d, view.viewAxis[0]) < -radius * 1.7320508f;
}

void RunDogstep(int localClientNum, centity_t *cent, int foot) {
  cg_dogstepCalls.push_back(foot);
  // Bounds the log: the 1025th entry drops the oldest 512 and leaves 513. A step is logged even
  // when no script callback is set.
  if (cg_dogstepCalls.size() > 1024) cg_dogstepCalls.erase(cg_dogstepCalls.begin(), cg_dogstepCalls.begin() + 512);
  if (!cg_scriptCallbacks.playDogstep || !Scr_GetLevelObject(SCRIPTINSTANCE_CLIENT)) return;
  vec3_t point;
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj || !CG_DObjGetTagOrigin(obj, &cent->pose, kFeet[foot].tag, point)) Vec3Copy(cent->pose.origin, point);
  vec3_t start = {point[0], point[1], point[2] + 15.0f};
  // The trace runs 30 units, from 15 above the paw to 15 below it. A fraction of 0.5 puts the
  // ground at paw height, and a trace that hits nothing (fraction 1) reports the lower end.
  vec3_t end = {point[0], point[1], point[2] - 15.0f};
  const vec3_t zero = {0, 0, 0};
  trace_t tr;
  CG_TraceWorldBox(&tr, start, end, zero, zero, 0x811);
  vec3_t ground;
  for (int i = 0; i < 3; ++i) ground[i] = start[i] + tr.fraction * (end[i] - start[i]);
  // Five bits give 0 to 31; 0 and 31 fall outside the named range and are reported as "default".
  const int surface = (tr.surfaceFlags >> 20) & 0x1f;
  const char *surfaceName = surface >= 1 && surface <= 30 ? BG_GetSurfaceTypeName(surface) : "default";
  // Pushed last first: the script declares (local client, entity, position, surface, burning).
  Scr_PushInt(SCRIPTINSTANCE_CLIENT, (cent->flags & CENT_BURNING) ? 1 : 0);
  Scr_PushString(SCRIPTINSTANCE_CLIENT, surfaceName ? surfaceName : "default");
  Scr_PushVector(SCRIPTINSTANCE_CLIENT, ground);
  Scr_PushObject(SCRIPTINSTANCE_CLIENT,
                 Scr_GetEntityObjectId(cent->nextState.number, SCRIPTINSTANCE_CLIENT, CLASS_NUM_ENTITY, localClientNum));
  Scr_PushInt(SCRIPTINSTANCE_CLIENT, localClientNum);
  // The count must match the five pushes above.
  CG_RunScriptCallback(cg_scriptCallbacks.playDogstep, 5);
}

}  // namespace

std::vector<int> cg_dogstepCalls;

// Without a second model in un3 every viewer sees index. With one, a viewer on the dog's team sees
// index and everyone else sees un3, as do all viewers of a dog with no team. The viewer is the
// local client, or the player in the predicted state when the 0x2 flag is set and no kill camera
// runs.
int CG_GetActorModelIndex(const cgame_glob_t *cg, const centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (!es.un3) return es.index;
  const int team = es.lerp.u.actor.team;
  if (!team) return es.un3;
  const player_state_t &ps = cg->predictedPlayerState;
  int viewer = cg->clientNum;
  if ((ps.otherFlags & 0x2) && !cg->killcam.active) viewer = ps.clientNum;
  if (viewer < 0 || viewer >= MAX_CLIENTS) return es.un3;
  return cg->animScriptData.clientInfo[viewer].team == team ? es.index : es.un3;
}

// Brings the model instance in line with the record. A clean record whose instance already has the
// right tree and model is left alone; otherwise the old instance is freed first and a new one is
// built if both tree and model exist.
void CG_UpdateActorDObj(int localClientNum, centity_t *cent, cg_actor_t *actor) {
  ++cg_leastCounts.actorRefreshes;
  if (!(cent->flags & CENT_VALID) || !actor) return;
  const int number = cent->nextState.number;
  DObj *obj = Com_GetClientDObj(number, localClientNum);
  const int modelIndex = CG_GetActorModelIndex(&cgArray[localClientNum], cent);
  xanim_tree_t *tree = actor->animTree;
  XModel *model = ModelOf(localClientNum, modelIndex);
  if (tree && !model) {
    // No model to show: the tree's animation state and the instance go.
    if (tree->root) {
      XAnimFreeInfo(tree, tree->root);
    }
    if (obj) CG_FreeEntityDObj(localClientNum, number);
    return;
  }
  if (obj) {
    if (!actor->dirty && obj->animTree == tree && obj->modelCount > 0 && obj->models[0] == model) return;
    CG_FreeEntityDObj(localClientNum, number);
  }
  if (!tree || !model) return;
  const dobj_model_entry_t entry{model, 0, 0};
  Com_ClientDObjCreate(number, &entry, 1, tree, localClientNum);
  // Cleared only once an instance has been built, so a record still lacking its tree or model
  // stays dirty.
  actor->dirty = 0;
  Vec3Set(cent->lastNotifiedOrigin, 131072.0f, 131072.0f, 131072.0f);
}

void CG_ResetActorAnimTree(centity_t *cent, int localClientNum) {
  cg_actor_t *actor = ActorRecordOf(localClientNum, cent);
  if (!actor) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CG_ResetActorAnimTree: actor %i of entity %i skipped\n",
                cent->nextState.lerp.u.actor.index.actorNum, cent->nextState.number);
    return;
  }
  // Forces the CG_UpdateActorDObj call at the end to rebuild the instance even if tree and model
  // are unchanged.
  actor->dirty = 1;
  if (actor->animTree && actor->animTree->root) {
    if (DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum)) {
      if (obj->animTree == actor->animTree && XAnimFindInfo_r(actor->animTree, 0, actor->animTree->root))
        XAnimClearTreeGoalWeights(0, obj, 0.0f);
    }
  }
  CG_UpdateActorDObj(localClientNum, cent, actor);
}

void CG_ProcessDogFootsteps(centity_t *cent, int localClientNum) {
  if (!(cent->flags & CENT_VALID)) return;
  // Left front, right front, left back, right back, as indices into kFeet.
  static const int kOrder[4] = {1, 0, 3, 2};
  const dvar_t *debug = Dvar_FindVar("cg_footprintsDebug");
  for (int foot : kOrder) {
    if (!(cent->flags & kFeet[foot].flag)) continue;
    RunDogstep(localClientNum, cent, foot);
    if (debug && debug->current.integer) CG_DrawDogFootDebug(localClientNum, foot, cent);
    // Clearing the flag makes each raised step play once, however many frames follow.
    cent->flags &= ~kFeet[foot].flag;
  }
}

void CG_DrawDogFootDebug(int localClientNum, int foot, centity_t *cent) {
  if (foot < 0 || foot >= 4) return;
  vec3_t point;
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj || !CG_DObjGetTagOrigin(obj, &cent->pose, kFeet[foot].tag, point)) Vec3Copy(cent->pose.origin, point);
  CG_DebugStar(point, 30, kFeet[foot].colour);
}

void CG_Actor(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (es.lerp.eFlags & EF_NODRAW) return;
  DObj *obj = Com_GetClientDObj(es.number, localClientNum);
  if (!obj) return;
  cent->pose.eType = static_cast<uint8_t>(es.eType);
  CG_AnnounceScriptEntity(localClientNum, cent);
  cg_actor_t *actor = ActorRecordOf(localClientNum, cent);
  if (actor && actor->animTree && obj->animTree == actor->animTree)
    if (dog_anim_record_t *state = DogStateOf(localClientNum, actor)) Dog_UpdateAnimState(state, localClientNum, &es);
  cent->pose.actor.proneType = 1;
  cent->pose.actor.third = 0.0f;
  cent->pose.actor.height = 0.0f;
  vec3_t lighting;
  Vec3Copy(cent->pose.origin, lighting);
  lighting[2] += 32.0f;
  // The ragdoll root replaces the pose origin before the footsteps and the view test, so both use
  // where the body really lies. The lighting point was taken earlier, from the origin before this
  // change.
  if (cent->pose.isRagdoll && cent->pose.ragdollHandle >= 1)
    Ragdoll_GetRootOrigin(cent->pose.ragdollHandle, cent->pose.origin);
  CG_ProcessDogFootsteps(cent, localClientNum);
  if (!CulledByView(localClientNum, cent->pose.origin, obj->radius))
    R_AddDObjToScene(&cent->pose, 4, 0.0f, obj, es.number, lighting, localClientNum);
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  if (es.eType == ET_ACTOR && ps.pm_type == 0 && !(ps.otherFlags & 0x2) && es.number != ps.clientNum)
    AimTarget_ConsiderEntity(cent, localClientNum);
  CG_CompassUpdateDog(localClientNum, es.number);
}

void CG_ActorCorpse(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (es.lerp.eFlags & EF_NODRAW) return;
  cg_actor_t *corpse = CorpseRecordOf(localClientNum, cent);
  if (!corpse) return;
  // The instance may be freed or rebuilt here, so it has to be looked up after this call and not
  // before.
  CG_UpdateActorDObj(localClientNum, cent, corpse);
  DObj *obj = Com_GetClientDObj(es.number, localClientNum);
  if (!obj) return;
  cent->pose.eType = static_cast<uint8_t>(es.eType);
  if (corpse->animTree && obj->animTree == corpse->animTree)
    if (dog_anim_record_t *state = DogStateOf(localClientNum, corpse)) Dog_UpdateAnimState(state, localClientNum, &es);
  vec3_t lighting;
  Vec3Copy(cent->pose.origin, lighting);
  // Prone is tested first and wins when both flags are set: the lighting point is 12 units up for
  // prone, 20 for crouched and 32 otherwise.
  lighting[2] += (es.lerp.eFlags & EF_PRONE) ? 12.0f : (es.lerp.eFlags & EF_CROUCH) ? 20.0f : 32.0f;
  R_AddDObjToScene(&cent->pose, 0, 0.0f, obj, es.number, lighting, localClientNum);
}
