// The handlers of the simple entity types: general models, items, missiles, script movers and
// planes, one-shot and looping effects, and primary lights.
#include <climits>
#include <cmath>
#include <cstdint>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"
#include "cgame/hud/hud_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "worldobjects/worldobjects_public.h"

// Turns an entity's newest snapshot state and its pose into what is seen or heard: scene models,
// brush models, effects and light records. The model handlers share one path: a model is looked
// up, bound to a DObj for the entity, and added to the scene at the pose with a lighting origin,
// and a failed step ends the call. The effect handlers keep a handle and a trigger time in the
// pose between calls, so a spawned effect is not started again each time. Lights and moving brush
// models draw nothing here: they write to the per-client tables below.
cg_dynamic_primary_light_t cg_dynamicPrimaryLights[CG_MAX_LOCAL_CLIENTS][CG_MAX_PRIMARY_LIGHTS];
// rotationLimit is a cosine: 1 or more means the light does not turn, -1 or less that it turns
// freely. translationLimit is a distance from the rest place, and 0 or less means it does not
// move.
cg_primary_light_limits_t cg_primaryLightLimits[CG_MAX_PRIMARY_LIGHTS];
// The box last linked for a brush model, kept by submodel index and not by entity number. While
// its set flag is false the next update links without comparing.
cg_bmodel_bounds_t cg_bmodelWorldBounds[CG_MAX_LOCAL_CLIENTS][CG_MAX_BMODELS];
// Links are appended in call order, so a brush model that moved twice has two entries and the
// later one holds the newer box.
std::vector<cg_bmodel_link_t> cg_bmodelLinks[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr int EF_NODRAW = 0x20;
constexpr int EF_AIM_TARGET = 0x800;
// Unlike EF_NODRAW this is tested after the DObj has been fetched, so a hidden mover still has its
// object requested and merely isn't added to the scene.
constexpr int EF_HIDE_MODEL = 0x200;
// A solid field with this value marks a script mover as a brush model, whose index is then a
// submodel number and not a place in gameModels.
constexpr int BMODEL_SOLID = 0xffffff;
constexpr float BMODEL_MARGIN = 16.0f;
constexpr size_t MAX_BMODEL_LINKS = 4096;

// Index 0 stands for no model. The slot itself may be empty too, so callers need just one null
// test for both cases.
XModel *IndexedModel(int localClientNum, int index) {
  if (index <= 0 || index >= CG_MAX_MODELS) return nullptr;
  return cgsArray[localClientNum].gameModels[index];
}

void AddModel(int localClientNum, centity_t *cent, DObj *obj, int renderFlags, float burnFraction) {
  vec3_t lighting;
  CG_GetEntityLightingOrigin(cent, lighting);
  R_AddDObjToScene(&cent->pose, renderFlags, burnFraction, obj, cent->nextState.number, lighting, localClientNum);
}

void R_LinkBModelEntity(int localClientNum, int entityNum, int index, const float *mins, const float *maxs) {
  std::vector<cg_bmodel_link_t> &links = cg_bmodelLinks[localClientNum];
  // A full list ignores further links without a message.
  if (links.size() >= MAX_BMODEL_LINKS) return;
  cg_bmodel_link_t link{};
  link.entityNum = entityNum;
  link.index = index;
  Vec3Copy(mins, link.mins);
  Vec3Copy(maxs, link.maxs);
  links.push_back(link);
}

// Direction of the pitch and yaw of angles (degrees).
void AnglesToForward(const float *angles, float *out) {
  // Degrees become radians first. Angles (0, 90) give (0, 1, 0), and a positive pitch points
  // downward because of the minus sign on z.
  const float pitch = angles[0] * 0.017453292f, yaw = angles[1] * 0.017453292f;
  out[0] = cosf(pitch) * cosf(yaw);
  out[1] = cosf(pitch) * sinf(yaw);
  out[2] = -sinf(pitch);
}

// Items whose world model is missing, printed once each until the client game starts again.
bool g_itemModelWarned[4096];

// The period is the server's: a trigger time past the clock's end is held there instead of wrapping
// round behind the clock, which would retrigger without end.
int TriggerTimeAfter(int time, int period) { return HeldInt(int64_t{time} + period); }

}  // namespace

void CG_ResetItemWarnings() { memset(g_itemModelWarned, 0, sizeof(g_itemModelWarned)); }

void CG_General(int localClientNum, centity_t *cent) {
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  XModel *model = IndexedModel(localClientNum, cent->nextState.index);
  if (!model) return;
  DObj *obj = CG_GetEntityDObjFor(cent->nextState.number, localClientNum, cent->nextState.eType, model);
  if (!obj) return;
  // Announced only once the model and the DObj are known to exist, so an entity that can't be
  // drawn isn't announced.
  CG_AnnounceScriptEntity(localClientNum, cent);
  AddModel(localClientNum, cent, obj, 0, 0.0f);
}

void CG_Item(int localClientNum, centity_t *cent) {
  const int itemIndex = cent->nextState.index;
  // This must come before the index is split and before it is used on g_itemModelWarned, which has
  // 4096 places. It also runs before the no-draw test, so a hidden item with a bad index is an
  // error as well.
  if (itemIndex < 0 || itemIndex >= 4096) Com_Error(ERR_DROP, "\x15" "Bad item index %i on entity", itemIndex);
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  // The item index packs two numbers: 515 is 2 * 256 + 3, so weapon 3 with its world model 2. The
  // range check above keeps modelNum within 0 to 15.
  const int weapon = itemIndex % 256, modelNum = itemIndex / 256;
  // An invalid weapon leaves def null, which ends in the same warn-once branch as a weapon without
  // that world model.
  const weapon_def_t *def = BG_IsWeaponIndexValid(weapon) ? BG_GetWeaponDef(weapon) : nullptr;
  XModel *model = def ? def->worldModel[modelNum] : nullptr;
  if (!model) {
    // The weapon files name world models the content does not ship yet: the item is left undrawn
    // with one print per item index per start rather than ending the game.
    if (!g_itemModelWarned[itemIndex]) {
      g_itemModelWarned[itemIndex] = true;
      Com_PrintError(CON_CHANNEL_ERROR, "No XModel loaded for item index %i, weap index %i, model %i (%s)\n", itemIndex,
                     weapon, modelNum, def && def->displayName ? def->displayName : "");
    }
    return;
  }
  DObj *obj = CG_GetEntityDObjFor(cent->nextState.number, localClientNum, ET_ITEM, model);
  if (obj) AddModel(localClientNum, cent, obj, 0, 0.0f);
}

// Points the pose along the flight path. The distance covered in 5 ms is measured on the
// trajectory of each of the two snapshots and the two steps are blended by the frame
// interpolation. At 0.5, steps (10, 0, 0) and (0, 10, 0) blend to (5, 5, 0), a yaw of 45 degrees.
void CG_MissileFaceVelocity(centity_t *cent) {
  const cgame_glob_t &cg = cgArray[cent->pose.localClientNum];
  if (!cg.nextSnap || !cg.snap) return;
  const float f = cg.frameInterpolation;
  vec3_t a, b, d1, d2, d;
  // The snapshots' times are the server's: a step past the int's end is held there.
  BG_EvaluateTrajectory(&cent->currentState.lerp.pos, HeldInt(int64_t{cg.snap->serverTime} + 5), b);
  BG_EvaluateTrajectory(&cent->currentState.lerp.pos, cg.snap->serverTime, a);
  Vec3Sub(b, a, d1);
  BG_EvaluateTrajectory(&cent->nextState.lerp.pos, HeldInt(int64_t{cg.nextSnap->serverTime} + 5), b);
  BG_EvaluateTrajectory(&cent->nextState.lerp.pos, cg.nextSnap->serverTime, a);
  Vec3Sub(b, a, d2);
  for (int i = 0; i < 3; ++i) d[i] = d1[i] + f * (d2[i] - d1[i]);
  vec3_t angles;
  VectorToAngles(d, angles);
  // A direction holds no roll, so the roll is blended separately from the two angular
  // trajectories.
  vec3_t rollFrom, rollTo;
  BG_EvaluateTrajectory(&cent->currentState.lerp.apos, cg.snap->serverTime, rollFrom);
  BG_EvaluateTrajectory(&cent->nextState.lerp.apos, cg.nextSnap->serverTime, rollTo);
  cent->pose.angles[0] = angles[0];
  cent->pose.angles[1] = angles[1];
  cent->pose.angles[2] = rollFrom[2] + f * (rollTo[2] - rollFrom[2]);
}

void CG_Missile(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  // launchTime may lie ahead of the client's clock; until it is reached the missile is neither
  // drawn nor heard, and its launch effects wait too.
  if ((es.lerp.eFlags & EF_NODRAW) || es.lerp.u.missile.launchTime > cgArray[localClientNum].time) return;
  const int weapon = BG_IsWeaponIndexValid(es.weapon) ? es.weapon : 0;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return;
  // Outside the launch block, so the alias is requested on each call that gets here, at the
  // missile's present place.
  if (def->projectileSound) CG_PlaySoundAlias(def->projectileSound, es.number, cent->pose.origin);
  DObj *obj = def->projectileModel
                  ? CG_GetEntityDObjFor(es.number, localClientNum, es.eType, def->projectileModel)
                  : nullptr;
  // The flag on the entity makes this block run once. It comes before the test for a DObj, so a
  // missile without a model still gets its trail, ignition sound and compass point.
  if (!(cent->flags & CENT_MISSILE_LAUNCHED)) {
    cent->flags |= CENT_MISSILE_LAUNCHED;
    if (def->projTrailEffect) CG_PlayFxOnEntityTag(localClientNum, def->projTrailEffect, es.number, 0, 0);
    if (def->projIgnitionSound) CG_PlaySoundAlias(def->projIgnitionSound, es.number, cent->pose.origin);
    // For explosion type 8 the explosion effect starts at launch and is attached to the flying
    // missile.
    if (def->projExplosionType == 8 && def->projExplosionEffect)
      CG_PlayFxOnEntityTag(localClientNum, def->projExplosionEffect, es.number, 0, 0);
    // The compass point is the base of the trajectory, not the pose, which has moved on along it.
    if (def->weaponType == 5) CG_CompassAddFlakPoint(localClientNum, es.lerp.pos.trBase);
  }
  if (!obj) return;
  // Has to run before AddModel, which hands the pose to the renderer.
  if (def->guidedMissileType == 4) CG_MissileFaceVelocity(cent);
  AddModel(localClientNum, cent, obj, 0, 0.0f);
  // Only a drawn missile warns the player.
  CG_AddMissileIndicator(localClientNum, cent);
}

// A mover takes one of two paths: a brush model goes straight to the renderer by submodel number,
// anything else is drawn as a model with burn and render flags worked out from its state.
void CG_ScriptMover(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (es.lerp.eFlags & EF_NODRAW) return;
  if (es.solid == BMODEL_SOLID) {
    if ((cent->flags & CENT_VALID) && (es.lerp.eFlags & EF_AIM_TARGET)) AimTarget_ConsiderEntity(cent, localClientNum);
    // The test for 0 or less comes first, so the cast to unsigned never sees a negative index.
    if (es.index <= 0 || static_cast<uint32_t>(es.index) >= cm.numSubmodels) return;
    R_AddBrushModelToScene(localClientNum, es.index, cent->pose.origin, cent->pose.angles, es.number);
    return;
  }
  // A client-side destructible has no model index: its first piece gives the model.
  XModel *model = CG_DestructibleBaseModel(cent);
  if (!model) model = IndexedModel(localClientNum, es.index);
  if (!model) return;
  DObj *obj = CG_GetEntityDObjFor(es.number, localClientNum, es.eType, model);
  if (!obj || (es.lerp.eFlags & EF_HIDE_MODEL)) return;
  float burn = 0.0f;
  // A burnStartTime of 0 means the entity is not burning.
  if (cent->pose.burnStartTime) burn = CG_BurnFractionAt(cgArray[localClientNum].time, cent->pose.burnStartTime);
  int renderFlags = cent->pose.isRagdoll ? 4 : 0;
  if (const auto *destructible = static_cast<const destructible_t *>(cent->destructible)) {
    // For a destructible this replaces the flag chosen from isRagdoll rather than adding to it.
    renderFlags = (cent->pose.destroyed || (destructible->flags & DESTRUCTIBLE_FLAG_DOLL_TOUCHED)) ? 4 : 0;
    const float charred = DestructibleCl_GetBurnFraction(destructible);
    // The stronger of the two burns wins: 0.3 from the burn time and 0.6 from the destructible
    // draw at 0.6.
    if (charred > burn) burn = charred;
  }
  AddModel(localClientNum, cent, obj, renderFlags, burn);
}

// Computes the world box of a turned brush model and relinks it if needed. Unforced, a box of 0 to
// 10 on an axis is stored as -16 to 26; moved by 12 it is still inside and nothing happens, moved
// by 17 it reaches 27 and is linked anew. With force it is linked at its exact size each time.
void CG_UpdateBModelWorldBounds(int localClientNum, centity_t *cent, bool force) {
  const int index = cent->nextState.index;
  // Two limits apply: the size of cg_bmodelWorldBounds and the number of submodels the loaded map
  // really has.
  if (index <= 0 || index >= CG_MAX_BMODELS || static_cast<uint32_t>(index) >= cm.numSubmodels) return;
  vec3_t mins, maxs;
  CM_ModelBounds(index, mins, maxs);
  float axis[3][3];
  AnglesToAxis(cent->pose.angles, axis);
  // The box starts inside out, so the first corner sets both ends.
  vec3_t lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner pick the side on each axis: corner 5 (binary 101) takes maximum x,
    // minimum y and maximum z.
    const vec3_t local = {(corner & 1) ? maxs[0] : mins[0], (corner & 2) ? maxs[1] : mins[1],
                          (corner & 4) ? maxs[2] : mins[2]};
    for (int i = 0; i < 3; ++i) {
      const float v = cent->pose.origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
      lo[i] = std::fmin(lo[i], v);
      hi[i] = std::fmax(hi[i], v);
    }
  }
  cg_bmodel_bounds_t &stored = cg_bmodelWorldBounds[localClientNum][index];
  if (!force && stored.set) {
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && lo[i] >= stored.mins[i] && hi[i] <= stored.maxs[i];
    if (inside) return;
  }
  // Unforced, the stored box is padded so a slow mover is relinked only now and then.
  const float pad = force ? 0.0f : BMODEL_MARGIN;
  for (int i = 0; i < 3; ++i) {
    stored.mins[i] = lo[i] - pad;
    stored.maxs[i] = hi[i] + pad;
  }
  stored.set = true;
  R_LinkBModelEntity(localClientNum, cent->nextState.number, index, stored.mins, stored.maxs);
}

// Spawns the effect at the pose's origin but turned by the base of the angular trajectory. Returns
// 0 when effects are switched off or the index is out of range; a missing fx_enable counts as on.
fx_effect_handle_t CG_StartEntityEffect(centity_t *cent, int startTime) {
  const dvar_t *enable = Dvar_FindVar("fx_enable");
  if (enable && !enable->current.enabled) return 0;
  const int localClientNum = cent->pose.localClientNum;
  const int index = cent->nextState.un1.value;
  if (index <= 0 || index >= CG_MAX_EFFECTS) return 0;
  const fx_t *def = cgsArray[localClientNum].fxs[index];
  float axis[3][3];
  AnglesToAxis(cent->nextState.lerp.apos.trBase, axis);
  return FX_SpawnEffect(localClientNum, def, startTime, cent->pose.origin, axis, FX_NONE, FX_NONE, FX_NONE, FX_NONE);
}

// time2 serves as the trigger's identity. With 5000 stored, calls that still carry 5000 return at
// once; when 7000 arrives the old effect is killed and a new one starts at 7000.
void CG_Fx(int localClientNum, centity_t *cent) {
  cpose_t &pose = cent->pose;
  if (pose.fx.triggerTime == cent->nextState.time2) return;
  if (FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle)) FX_KillEffect(localClientNum, pose.fx.effectHandle);
  pose.fx.effectHandle = 0;
  pose.fx.triggerTime = 0;
  pose.fx.effectHandle = CG_StartEntityEffect(cent, cent->nextState.time2);
  // The time is stored only for a valid handle, so a failed start is tried again on the next call.
  if (FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle)) pose.fx.triggerTime = cent->nextState.time2;
}

void CG_LoopFx(int localClientNum, centity_t *cent) {
  cpose_t &pose = cent->pose;
  const float cull = cent->nextState.lerp.u.loopFx.cullDist;
  const int period = cent->nextState.lerp.u.loopFx.period;
  // A cull distance of 0 means no limit. Returning here leaves triggerTime alone, so the loop
  // below makes up the missed periods when the view comes near again.
  if (cull != 0.0f) {
    vec3_t d;
    Vec3Sub(cent->pose.origin, cgFrameArray[localClientNum].viewOrigin, d);
    if (Vec3Dot(d, d) >= cull * cull) return;
  }
  const int now = cgArray[localClientNum].time;
  if (!FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle)) {
    pose.fx.effectHandle = CG_StartEntityEffect(cent, now);
    if (!FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle)) return;
    pose.fx.triggerTime = TriggerTimeAfter(now, period);
  }
  if (period <= 0) {
    // Without a period the effect plays once; retriggering would never catch up.
    static int warnedEntity = -1;
    if (warnedEntity != cent->nextState.number) {
      warnedEntity = cent->nextState.number;
      Com_DPrintf(CON_CHANNEL_FX, "looping effect on entity %i has period %i: played once\n", cent->nextState.number, period);
    }
    return;
  }
  // Each retrigger gets the time it was due, not the present one. With triggerTime 1100, period
  // 100 and now 1350, it fires for 1100, 1200 and 1300 and leaves 1400. The handle is tested again
  // on each turn since a retrigger may end the effect.
  while (FX_IsEffectHandleValid(localClientNum, pose.fx.effectHandle) && now >= pose.fx.triggerTime) {
    FX_RetriggerEffect(localClientNum, pose.fx.effectHandle, pose.fx.triggerTime);
    // A time held at INT_MAX can't advance any more, so without this break the loop would not end
    // once the clock got there.
    if (pose.fx.triggerTime == INT_MAX) break;
    pose.fx.triggerTime = TriggerTimeAfter(pose.fx.triggerTime, period);
  }
}

// Pulls origin back onto a sphere around the default place. With limit 10, an offset of (30, 40,
// 0) has length 50 and becomes (6, 8, 0). An offset of zero returns early, so the division never
// meets a zero length.
void CG_ClampPrimaryLightOrigin(const float *defaultOrigin, float limit, float *origin) {
  vec3_t d;
  Vec3Sub(origin, defaultOrigin, d);
  const float lengthSq = Vec3Dot(d, d);
  if (lengthSq <= limit * limit) return;
  const float scale = limit / sqrtf(lengthSq);
  for (int i = 0; i < 3; ++i) origin[i] = defaultOrigin[i] + d[i] * scale;
}

// Holds dir within a cone around defaultDir; limit is the cosine of the cone's half angle and both
// vectors must have unit length. With default (0, 0, 1), dir (1, 0, 0) and limit 0.5 the result is
// about (0.866, 0, 0.5).
void CG_ClampPrimaryLightDirection(const float *defaultDir, float limit, float *dir) {
  const float h = Vec3Dot(dir, defaultDir);
  if (h >= limit) return;
  const float g = limit;
  const float denominator = 1.0f - h * h;
  // Straight opposite the default there is no way to turn toward it: keep the default.
  if (denominator <= 1e-12f) {
    Vec3Copy(defaultDir, dir);
    return;
  }
  const float s = sqrtf((1.0f - g * g) / denominator);
  // The part of dir at right angles to the default is rescaled so that, added to g times the
  // default, the length is 1 again.
  for (int i = 0; i < 3; ++i) dir[i] = defaultDir[i] * g + (dir[i] - defaultDir[i] * h) * s;
}

void CG_PrimaryLight(int localClientNum, centity_t *cent) {
  const int index = cent->nextState.index;
  if (index < 0 || index >= CG_MAX_PRIMARY_LIGHTS) return;
  const cgame_glob_t &cg = cgArray[localClientNum];
  const float f = cg.frameInterpolation;
  const auto &from = cent->currentState.lerp.u.primaryLight;
  const auto &to = cent->nextState.lerp.u.primaryLight;
  cg_dynamic_primary_light_t &r = cg_dynamicPrimaryLights[localClientNum][index];
  for (int i = 0; i < 3; ++i) {
    // Colour parts are bytes scaled by intensity: 255 at intensity 2 gives 2.0.
    const float a = from.colorAndExp[i] * from.intensity / 255.0f, b = to.colorAndExp[i] * to.intensity / 255.0f;
    r.colour[i] = a + f * (b - a);
  }
  const cg_primary_light_limits_t &limits = cg_primaryLightLimits[index];
  // The world's record gives the light's rest place and direction.
  vec3_t defaultOrigin = {0, 0, 0}, defaultDirection = {0, 0, 1};
  // The index may fit the table yet exceed the map's light count; the zero origin and upward
  // direction above then stand in.
  if (comWorld.primaryLights && static_cast<uint32_t>(index) < comWorld.primaryLightCount) {
    Vec3Copy(comWorld.primaryLights[index].origin, defaultOrigin);
    Vec3Copy(comWorld.primaryLights[index].direction, defaultDirection);
  }
  // A light that may not turn or move leaves direction or origin in the record untouched, so
  // earlier values there remain.
  if (limits.rotationLimit < 1.0f) {
    vec3_t angles, forward;
    BG_EvaluateTrajectory(&cent->nextState.lerp.apos, cg.time, angles);
    AnglesToForward(angles, forward);
    // The record holds the opposite of the forward vector: zero angles give (-1, 0, 0).
    for (int i = 0; i < 3; ++i) r.direction[i] = -forward[i];
    if (limits.rotationLimit > -1.0f) CG_ClampPrimaryLightDirection(defaultDirection, limits.rotationLimit, r.direction);
  }
  if (limits.translationLimit > 0.0f) {
    // Place and direction are evaluated at the client's time, while colour, radius and cone are
    // blended between the two snapshot states.
    BG_EvaluateTrajectory(&cent->nextState.lerp.pos, cg.time, r.origin);
    CG_ClampPrimaryLightOrigin(defaultOrigin, limits.translationLimit, r.origin);
  }
  r.radius = from.radius + f * (to.radius - from.radius);
  r.cosHalfFovOuter = from.cosHalfFovOuter + f * (to.cosHalfFovOuter - from.cosHalfFovOuter);
  r.cosHalfFovInner = from.cosHalfFovInner + f * (to.cosHalfFovInner - from.cosHalfFovInner);
  // The interpolation is only bounded below: a client time far past the next snapshot's makes the
  // step too great for an int, so it is held there.
  r.exponent = HeldInt(int64_t{from.colorAndExp[3]} + TruncToIntClamped((to.colorAndExp[3] - from.colorAndExp[3]) * f));
}
