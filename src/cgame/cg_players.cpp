// Player and corpse entities: the bodies of the other players and of the corpses, posed through the
// shared player animation rules, lit by stance, placed on the bone of what they ride, with the
// weapon hidden while it would poke through a wall.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapons.h"

namespace {

constexpr int EF_CROUCHING = 0x4;
constexpr int EF_PRONE = 0x8;
constexpr int EF_NODRAW = 0x20;
// Two bits tested together: either one counts as being on a turret.
constexpr int EF_ON_TURRET = 0x100 | 0x200;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int EF_LINKED_TO_BONE = 0x10000;
constexpr int EF_NOT_PLAYER = 0x40000;
constexpr int OTHERFLAG_OWN_VIEW = 0x2 | 0x4;
constexpr int TAG_BLEND_MSEC = 600;
constexpr int TAG_GAP_MSEC = 300;
constexpr float WEAPON_CLEAR_DEPTH = 3.0f;
constexpr int WEAPON_TRACE_CONTENTS = 0x1001;
// Size of the per-client tables: the players' records come first, the corpses' follow from index
// MAX_CLIENTS on. ExtraFor and ExtraForInfo must both keep to this layout.
constexpr int CLIENT_INFOS = MAX_CLIENTS + CG_CORPSE_INFOS;

// What this client keeps per client info beside the shared record.
struct player_extra_t {
  // The entity's pose holds a pointer to this controller after CG_PlayerUpdateBones, so it lives
  // in the static table and not on the stack.
  cg_player_controller_t controller;
  // Together with weaponHidden, the last decision of CG_UpdatePlayerWeaponVisibility.
  // CG_BuildWeaponAttachments reads both when the model is put together, so a change of either
  // must also mark the client info dirty.
  int knifeShown;
  int weaponHidden;
  // Client time before which a visible weapon is not traced against the walls again.
  int nextWallCheck;
  // The last placement taken without blending. It stays fixed during a glide and serves as its
  // starting point.
  vec3_t savedOrigin;
  vec3_t savedAngles;
  // Zero-based bone the rider was last placed on. With lastTime it tells a change of seat from a
  // fresh start after a pause.
  int lastBone;
  int lastTime;
  // Client times between which the rider glides to a new bone; both 0 when no glide is wanted.
  int blendStart;
  int blendEnd;
};
player_extra_t g_extra[CG_MAX_LOCAL_CLIENTS][CLIENT_INFOS];

// Finds the record by the entity's state: corpses by entity number, anything else by client
// number. Unlike CG_ClientInfoForEntity it does not reject other entity types, so callers here
// check the client info as well.
player_extra_t *ExtraFor(int localClientNum, const centity_t *cent) {
  const int n = cent->nextState.number;
  if (cent->nextState.eType == ET_PLAYER_CORPSE) {
    if (n < CG_FIRST_CORPSE || n >= CG_FIRST_CORPSE + CG_CORPSE_INFOS) return nullptr;
    return &g_extra[localClientNum][MAX_CLIENTS + n - CG_FIRST_CORPSE];
  }
  const int client = cent->nextState.clientNum;
  if (client < 0 || client >= MAX_CLIENTS) return nullptr;
  return &g_extra[localClientNum][client];
}

float LerpAngle(float from, float to, float f) {
  float d = (to - from) / 360.0f;
  // Brings the turn into half a circle either way, so the short way round is taken. From 350 to 10
  // the raw turn is -340 degrees; this makes it +20, and halfway gives 360. The result is not
  // wrapped back below 360.
  d -= std::floor(d + 0.5f);
  return from + 360.0f * f * d;
}

// The shared animation code works through this global pointer. It has to be set to the right local
// client before the BG_ calls, or they would work on the data of whichever client set it last.
void UseScriptData(int localClientNum) { globalScriptData = &cgArray[localClientNum].animScriptData; }

// The extra record of a client info, found by where the info lives: a player's in a local
// client's anim-script data, a corpse's in its client statics.
player_extra_t *ExtraForInfo(const cg_client_info_t *ci) {
  // Compares the pointer with each table's address range, as the caller has neither the local
  // client nor the entity number. An info outside all of them gives null.
  for (int lc = 0; lc < CG_MAX_LOCAL_CLIENTS; ++lc) {
    const cg_client_info_t *players = cgArray[lc].animScriptData.clientInfo;
    if (ci >= players && ci < players + MAX_CLIENTS) return &g_extra[lc][ci - players];
    const cg_client_info_t *corpses = cgsArray[lc].corpseInfo;
    if (ci >= corpses && ci < corpses + CG_CORPSE_INFOS) return &g_extra[lc][MAX_CLIENTS + (ci - corpses)];
  }
  return nullptr;
}

}  // namespace

cg_client_info_t *CG_ClientInfoForEntity(int localClientNum, const centity_t *cent) {
  const int n = cent->nextState.number;
  if (cent->nextState.eType == ET_PLAYER_CORPSE) {
    // Corpse numbers come from the network: only 64..71 have corpse infos.
    if (n < CG_FIRST_CORPSE || n >= CG_FIRST_CORPSE + CG_CORPSE_INFOS) return nullptr;
    return &cgsArray[localClientNum].corpseInfo[n - CG_FIRST_CORPSE];
  }
  if (cent->nextState.eType != ET_PLAYER) return nullptr;
  // Players are looked up by clientNum, not by entity number, and the range is checked because the
  // value indexes the table.
  const int client = cent->nextState.clientNum;
  if (client < 0 || client >= MAX_CLIENTS) return nullptr;
  return &cgArray[localClientNum].animScriptData.clientInfo[client];
}

void CG_PlayerLightingOrigin(const centity_t *cent, float *out) {
  Vec3Copy(cent->pose.origin, out);
  const int flags = cent->nextState.lerp.eFlags;
  // Prone is tested first and wins when both stance bits are set. The point lies 12, 20 or 32
  // units above the entity's origin.
  out[2] += (flags & EF_PRONE) ? 12.0f : (flags & EF_CROUCHING) ? 20.0f : 32.0f;
}

float CG_BurnFractionAt(int time, int burnStartTime) {
  // Both times follow the server's clock, which may jump across the whole int range.
  const float f = static_cast<float>(int64_t{time} - burnStartTime) * 0.0005f;
  return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

float CG_BurnFraction(int localClientNum, centity_t *cent) {
  // A start time of 0 means the body is not burning.
  if (!cent->pose.burnStartTime) return 0.0f;
  const float f = CG_BurnFractionAt(cgArray[localClientNum].time, cent->pose.burnStartTime);
  // The flag goes once the burn is complete, but the start time stays, so later calls keep
  // returning 1 and the body stays fully burnt.
  if (f >= 1.0f) cent->flags &= ~CENT_BURNING;
  return f;
}

void CG_UpdatePlayerModel(int localClientNum, int clientNum) {
  ++cg_leastCounts.playerModelUpdates;
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  centity_t *cent = &cg_entitiesArray[localClientNum][clientNum];
  if (!(cent->flags & CENT_VALID)) return;
  cg_client_info_t &ci = cgArray[localClientNum].animScriptData.clientInfo[clientNum];
  // Hands the change over to dobjDirty and clears its own mark, so one change of models asks for
  // one rebuild.
  if (ci.modelsChanged) {
    ci.dobjDirty = 1;
    ci.modelsChanged = 0;
  }
  UseScriptData(localClientNum);
  // Rebuilds through the shared code, which is why the script data was pointed at this local
  // client just before.
  BG_UpdatePlayerDObj(localClientNum, Com_GetClientDObj(clientNum, localClientNum), &cent->nextState, &ci, 0);
}

void CG_ResetPlayerEntity(int localClientNum, centity_t *cent, int reset) {
  if ((cent->nextState.lerp.eFlags & EF_NOT_PLAYER) || !reset) return;
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  cg_client_info_t *ci = CG_ClientInfoForEntity(localClientNum, cent);
  // Both the model and the client info are needed; without either, nothing has been altered yet.
  if (!obj || !ci) return;
  // The old goal weights are cleared first; the loop after then gives the root animations their
  // full weight back. In the other order the clearing would wipe the roots too.
  if (obj->animTree) XAnimClearTreeGoalWeights(0, obj, 0.0f);
  const anim_script_data_t &data = cgArray[localClientNum].animScriptData;
  for (uint16_t root : {data.legsAnim, data.torsoAnim, data.turningAnim})
    if (root) XAnimSetGoalWeight(root, obj, 1.0f, 0.0f, 1.0f, 0, 0, false);
  memset(&ci->legs, 0, sizeof(ci->legs));
  memset(&ci->torso, 0, sizeof(ci->torso));
  // After the wipe the yaw and pitch are seeded from the view angles. Left at 0, the body would
  // start out facing a fixed direction instead of where the player looks.
  ci->legs.yawAngle = ci->viewAngles[1];
  ci->torso.yawAngle = ci->viewAngles[1];
  ci->torso.pitchAngle = ci->viewAngles[0];
  const dvar_t *debug = Dvar_FindVar("cg_debugposition");
  if (debug && debug->type == DVAR_TYPE_BOOL && debug->current.enabled)
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "%i ResetPlayerEntity yaw=%i\n", cent->nextState.number,
               static_cast<int>(ci->torso.yawAngle));
}

void CG_PlayerUpdateBones(DObj *obj, centity_t *cent) {
  // A local client number outside the table falls back to the first one, so the arrays below are
  // not indexed past their end.
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  cent->pose.eType = static_cast<uint8_t>(cent->nextState.eType);
  cg_client_info_t *ci = CG_ClientInfoForEntity(lc, cent);
  player_extra_t *extra = ExtraFor(lc, cent);
  if (!ci || !ci->infoValid || !extra) {
    // The pointer is cleared so that the pose does not keep using a controller from an earlier
    // frame.
    cent->pose.player.control = nullptr;
    return;
  }
  UseScriptData(lc);
  BG_UpdatePlayerAngles(&cent->nextState, ci, cgArray[lc].frametime);
  static const char *const kBones[6] = {"back_low", "back_mid", "back_up", "neck", "head", "pelvis"};
  for (int i = 0; i < 6; ++i) {
    uint8_t &index = cent->pose.player.boneIndex[i];
    // Each bone name is looked up once per pose and the index is kept. A failed lookup is stored
    // as CG_BONE_MISSING, which also ends the search for that bone.
    if (index != CG_BONE_NOT_LOOKED_UP) continue;
    const uint16_t name = Scr_FindString(kBones[i], SCRIPTINSTANCE_SERVER);
    uint8_t found = CG_BONE_NOT_LOOKED_UP;
    index = name && DObjGetBoneIndex(obj, name, &found) ? found : CG_BONE_MISSING;
  }
  Vec3Copy(ci->modelOffset, extra->controller.originOffset);
  Vec3Clear(extra->controller.angles);
  // Linked only after the controller's offset and angles have been filled in for this frame.
  cent->pose.player.control = &extra->controller;
}

// False means the rider has no valid place and CG_Player then draws nothing of it; an entity not
// linked to a bone is left where it is and gives true.
bool CG_PositionPlayerOnTag(DObj *, const entity_state_t *es, centity_t *cent) {
  if (!(es->lerp.eFlags & EF_LINKED_TO_BONE)) return true;
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  const int otherNum = es->otherEntityNum;
  if (otherNum < 0 || otherNum >= CG_MAX_ENTITIES) return false;
  centity_t *other = &cg_entitiesArray[lc][otherNum];
  DObj *otherObj = Com_GetClientDObj(otherNum, lc);
  if (!(other->flags & CENT_VALID) || !otherObj) return false;
  // The index is checked before the bone is formed: an entity that was of another type may leave any
  // int there, and the int's least less 1 overflowed.
  if (es->lerp.u.player.vehicleAnimBoneIndex < 1) return false;
  // The state holds the bone number plus one, so 1 stands for bone 0, and 0 for no bone.
  const int bone = es->lerp.u.player.vehicleAnimBoneIndex - 1;
  float axis[3][3];
  vec3_t origin, angles;
  if (!CG_DObjGetWorldBoneMatrix(otherObj, &other->pose, bone, axis, origin)) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP,
                     "WARNING: aborting player positioning on turret since 'tag_weapon' does not exist\n");
    return false;
  }
  // The rider's vehicle animation moves the tag before the angles are read from it.
  BG_VehicleAnimTagOffset(es->number, axis, origin);
  AxisToAngles(axis, angles);
  // Bone 0 gets a quarter turn on top of the tag's own yaw.
  if (bone == 0) angles[1] += 90.0f;
  player_extra_t *extra = ExtraFor(lc, cent);
  if (!extra) return false;
  // The clock follows the server's, which may jump across the int range: the times' differences
  // are figured in 64 bits, and a glide whose start lies ahead (the clock went back) is over.
  const int now = cgArray[lc].time;
  const int64_t since = int64_t{now} - extra->lastTime;
  // A rider placed no more than 300 ms ago and now on another bone has changed places in view, so
  // it glides there over 600 ms rather than jumping.
  if (bone != extra->lastBone && since >= 0 && since <= TAG_GAP_MSEC) {
    extra->blendStart = now;
    extra->blendEnd = HeldInt(int64_t{now} + TAG_BLEND_MSEC);
  } else if (bone != extra->lastBone) {
    extra->blendStart = extra->blendEnd = 0;  // after a gap the new bone is taken at once
  }
  if (extra->blendEnd > now && now >= extra->blendStart && extra->blendEnd > extra->blendStart) {
    // With a glide from 1000 to 1600, time 1150 gives 0.25. The target is the bone's present
    // place, so the rider still meets a moving vehicle at the end.
    const float f = static_cast<float>(int64_t{now} - extra->blendStart) /
                    static_cast<float>(int64_t{extra->blendEnd} - extra->blendStart);
    for (int i = 0; i < 3; ++i) {
      cent->pose.origin[i] = extra->savedOrigin[i] + f * (origin[i] - extra->savedOrigin[i]);
      cent->pose.angles[i] = LerpAngle(extra->savedAngles[i], angles[i], f);
    }
  } else {
    Vec3Copy(origin, cent->pose.origin);
    Vec3Copy(angles, cent->pose.angles);
    // Saved only outside a glide. Saving during one would move the starting point along and spoil
    // the even blend.
    Vec3Copy(origin, extra->savedOrigin);
    Vec3Copy(angles, extra->savedAngles);
  }
  extra->lastBone = bone;
  // Updated on each successful placement, so the next call can tell how long the rider went
  // without one.
  extra->lastTime = now;
  return true;
}

void CG_PlayerTurretAnims(DObj *obj, centity_t *cent) {
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  const int turretNum = cent->nextState.otherEntityNum;
  // Numbers below MAX_CLIENTS belong to players, so they cannot be the turret.
  if (turretNum < MAX_CLIENTS || turretNum >= ENTITYNUM_NONE) return;
  cg_client_info_t *ci = CG_ClientInfoForEntity(lc, cent);
  if (!ci || !ci->infoValid || !ci->torso.animation || !(ci->torso.animation->flags & 0x4)) return;
  centity_t *turret = &cg_entitiesArray[lc][turretNum];
  DObj *turretObj = Com_GetClientDObj(turretNum, lc);
  if (!(turret->flags & CENT_VALID) || !turretObj || !obj) return;
  const bool gunner = (cent->nextState.lerp.eFlags & EF_IN_VEHICLE) != 0;
  char tag[32];
  if (gunner) {
    // Seats 1 to 4 are the gunners; the seat number comes from the network.
    const int seat = cent->currentState.lerp.u.player.vehicleSeat;
    if (seat < 1 || seat > 4) return;
    // Seat 2 gives "tag_gunner2"; the check above keeps the name to the four gunner tags.
    snprintf(tag, sizeof(tag), "tag_gunner%d", seat);
  } else {
    snprintf(tag, sizeof(tag), "tag_weapon");
  }
  float axis[3][3];
  vec3_t origin;
  if (!CG_DObjGetWorldTagPos(turretObj, &turret->pose, tag, axis, origin)) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, "WARNING: aborting player positioning on turret since '%s' does not exist\n",
                     tag);
    return;
  }
  // The turret poses of the player (the blend of the torso animation's children) belong to the
  // turrets, which are built with their own type.
}

bool CG_IsWeaponModelClear(const float (*axis)[3], const float *origin, centity_t *cent, const XModel *model) {
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  vec3_t mins, maxs;
  // The identity axis yields the bounds in the model's own space; the tag's axis is applied
  // afterwards.
  XModelGetBounds(model, identity, mins, maxs);
  if (mins[0] > maxs[0]) return true;  // no vertices: nothing to poke through
  vec3_t back, front;
  for (int i = 0; i < 3; ++i) {
    // The weapon is reduced to a line along its forward axis, from the rear of its bounds to the
    // front.
    back[i] = origin[i] + axis[0][i] * mins[0];
    front[i] = origin[i] + axis[0][i] * maxs[0];
  }
  const float zero[3] = {0, 0, 0};
  trace_t trace;
  CG_TraceWorldAndEntities(&trace, back, zero, zero, front, cent->nextState.number, WEAPON_TRACE_CONTENTS, false,
                           false, false, 0, 0, nullptr);
  // Length of the part beyond the first hit. A 40 unit weapon stopped at 0.95 has 2 units inside
  // and counts as clear; stopped at 0.8 it has 8 and needs the second trace.
  const float inside = (1.0f - trace.fraction) * (maxs[0] - mins[0]);
  if (inside <= WEAPON_CLEAR_DEPTH) return true;
  // Deeper in: it shows only where the viewer has a clear line to its back end.
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  CG_TraceWorldAndEntities(&trace, cgFrameArray[lc].viewOrigin, zero, zero, back, cent->nextState.number,
                           WEAPON_TRACE_CONTENTS, false, false, false, 0, 0, nullptr);
  // A blocked line means the viewer cannot see the back end, so the weapon may stay. Only an open
  // line gives false and gets it hidden.
  return trace.fraction < 1.0f;
}

void CG_UpdatePlayerWeaponVisibility(DObj *obj, centity_t *cent) {
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  cg_client_info_t *ci = CG_ClientInfoForEntity(lc, cent);
  player_extra_t *extra = ExtraFor(lc, cent);
  const int weapon = cent->nextState.weapon;
  if (!ci || !extra || weapon <= 0 || !BG_IsWeaponIndexValid(weapon)) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return;
  // worldModel is read with an index below 16; a larger number falls back to model 0, as in
  // CG_BuildWeaponAttachments.
  const int modelNumber = ci->lastWeaponModel < 16 ? ci->lastWeaponModel : 0;
  const XModel *world = def->worldModel[modelNumber];
  // The toggle bit is masked off so that the animation number compares the same in either state of
  // the bit. This runs before the timed wall check, so the knife does not wait for it.
  const int knife = def->worldKnifeModel && ci->torso.animation && BG_IsKnifeMeleeAnim(ci->torso.animationNumber & ~ANIM_TOGGLEBIT);
  if (knife != extra->knifeShown) {
    extra->knifeShown = knife;
    ci->dobjDirty = 1;
  }
  const int now = cgArray[lc].time;
  // Only a visible weapon waits between checks. A hidden one is traced on each call, so it comes
  // back as soon as there is room.
  if (!extra->weaponHidden) {
    // The clock follows the server's, which may stand anywhere in the int range: the sums are
    // made in 64 bits, and a next check past the range's end wraps to one due at once.
    if (now < extra->nextWallCheck && static_cast<int64_t>(extra->nextWallCheck) - now <= 200) return;
    // The random part spreads the traces of several players over different frames. A time more
    // than 200 ms ahead can only be left from before the clock went back, and the test above does
    // not wait for it.
    extra->nextWallCheck = static_cast<int>(static_cast<int64_t>(now) + 100 + Com_Rand() % 100);
  }
  if (!world || XModelIsDefault(world)) return;
  const char *tag = CG_GetWeaponTagName(ci);
  float axis[3][3];
  vec3_t origin;
  if (!CG_DObjGetWorldTagPos(obj, &cent->pose, tag, axis, origin)) return;
  const int hidden = CG_IsWeaponModelClear(axis, origin, cent, world) ? 0 : 1;
  if (hidden != extra->weaponHidden) {
    // The model is not changed here; the dirty mark asks for a rebuild, which then reads the new
    // value.
    extra->weaponHidden = hidden;
    ci->dobjDirty = 1;
  }
}

const char *CG_GetWeaponTagName(const cg_client_info_t *ci) {
  // The bone names can be set by dvar; the fixed names serve while the dvars do not exist. A null
  // client info gets the right hand.
  if (ci && ci->leftHandGun) return cg_weaponleftbone ? cg_weaponleftbone->current.string : "tag_weapon_left";
  return cg_weaponrightbone ? cg_weaponrightbone->current.string : "tag_weapon_right";
}

uint16_t CG_BuildWeaponAttachments(dobj_model_entry_t *models, uint16_t count, cg_client_info_t *ci) {
  const int weapon = ci->lastWeapon;
  if (weapon <= 0 || !BG_IsWeaponIndexValid(weapon)) return count;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def) return count;
  const player_extra_t *extra = ExtraForInfo(ci);
  XModel *world = def->worldModel[ci->lastWeaponModel < 16 ? ci->lastWeaponModel : 0];
  // Without an extra record the weapon counts as visible. The count is checked before each
  // addition, so the list cannot grow past DOBJ_MAX_SUBMODELS.
  if (world && count < DOBJ_MAX_SUBMODELS && !(extra && extra->weaponHidden))
    models[count++] = {world, Scr_FindString(CG_GetWeaponTagName(ci), SCRIPTINSTANCE_SERVER), 0};
  // Independent of the weapon above: the knife is attached even while the weapon is hidden. With 3
  // models on entry, both together return 5.
  if (def->worldKnifeModel && extra && extra->knifeShown && count < DOBJ_MAX_SUBMODELS)
    models[count++] = {def->worldKnifeModel, Scr_FindString("tag_inhand", SCRIPTINSTANCE_SERVER), 0};
  return count;
}

bool CG_IsWeaponHidden(int localClientNum, const centity_t *cent) {
  const player_extra_t *extra = ExtraFor(localClientNum, cent);
  // An entity without a record counts as not hidden.
  return extra && extra->weaponHidden;
}

void CG_Player(int localClientNum, centity_t *cent) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const int flags = cent->nextState.lerp.eFlags;
  if (flags & (EF_NODRAW | EF_NOT_PLAYER)) return;
  const cg_snapshot_t *next = cg.nextSnap;
  // The viewed player's own body is left out in first person while the snapshot carries one of the
  // own-view flags.
  if (next && (next->ps.otherFlags & OTHERFLAG_OWN_VIEW) && cent->nextState.number == next->ps.clientNum &&
      !cg.renderingThirdPerson)
    return;
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj) return;
  cg_client_info_t *ci = CG_ClientInfoForEntity(localClientNum, cent);
  if (!ci) return;
  UseScriptData(localClientNum);
  // The order matters from here on: animations first, then the place on the bone, then the bones'
  // control, and the wall check last because it reads the weapon tag from the finished pose.
  BG_UpdatePlayerAnims(ci, localClientNum, &cent->nextState);
  if (!CG_PositionPlayerOnTag(obj, &cent->nextState, cent)) return;
  if (flags & (EF_ON_TURRET | EF_IN_VEHICLE)) CG_PlayerTurretAnims(obj, cent);
  CG_PlayerUpdateBones(obj, cent);
  CG_UpdatePlayerWeaponVisibility(obj, cent);
  vec3_t lighting;
  // Taken after the body has been placed, so a rider is lit where it sits and not at its position
  // before.
  CG_PlayerLightingOrigin(cent, lighting);
  Vec3Clear(cent->lightingOrigin);
  const float burn = CG_BurnFraction(localClientNum, cent);
  R_AddDObjToScene(&cent->pose, 4, burn, obj, cent->nextState.number, lighting, localClientNum);
  // The gun is part of the body's instance; what is left is the muzzle flash of a shot.
  CG_AddPlayerWeapon(nullptr, localClientNum, cent, true);
  // The local player must not become a target of the own aim assist.
  if ((cent->flags & CENT_VALID) && cent->nextState.number != cg.predictedPlayerState.clientNum)
    AimTarget_ConsiderEntity(cent, localClientNum);
  CG_EntityWaterEffects(cent);
}

void CG_Corpse(int localClientNum, centity_t *cent) {
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  cg_client_info_t *ci = CG_ClientInfoForEntity(localClientNum, cent);
  if (!ci) return;
  UseScriptData(localClientNum);
  // Corpses take over changed models here, at drawing time; for players CG_UpdatePlayerModel does
  // this step.
  if (ci->modelsChanged) {
    ci->dobjDirty = 1;
    ci->modelsChanged = 0;
  }
  BG_UpdatePlayerDObj(localClientNum, Com_GetClientDObj(cent->nextState.number, localClientNum), &cent->nextState, ci, 0);
  // Fetched after the rebuild and not before, since the rebuild may have created or replaced the
  // object.
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj) return;
  BG_UpdatePlayerAnims(ci, localClientNum, &cent->nextState);
  vec3_t lighting;
  CG_PlayerLightingOrigin(cent, lighting);
  const float burn = CG_BurnFraction(localClientNum, cent);
  R_AddDObjToScene(&cent->pose, 0, burn, obj, cent->nextState.number, lighting, localClientNum);
}
