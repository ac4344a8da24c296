// What animated models read of the two sides, for the table the host fills: a server-side instance
// asks the server game's entities and clients, a client-side one the client game of local client 0.
#include <cstring>

#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "collision/collision_public.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

const gentity *ServerEntity(int entityNum) {
  if (entityNum < 0 || entityNum >= GENTITY_COUNT) return nullptr;
  return &g_entities[entityNum];
}

const cgame_glob_t &ClientGlob() { return cgArray[0]; }

const entity_state_t *SnapshotEntity(const cg_snapshot_t &snap, int entityNum) {
  for (int i = 0; i < snap.numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i)
    if (snap.entities[i].number == entityNum) return &snap.entities[i];
  return nullptr;
}

bool IsClientLocalPlayer(int entityNum) {
  const cgame_glob_t &cg = ClientGlob();
  return cg.predictedValid && cg.predictedPlayerState.clientNum == entityNum;
}

const entity_state_t *ClientEntityState(int entityNum) {
  if (IsClientLocalPlayer(entityNum)) return &ClientGlob().predictedPlayerEntity;
  const centity_t *cent = CG_GetClientEntity(0, entityNum);
  return cent ? &cent->currentState : nullptr;
}

const entity_state_t *EntityState(bool serverSide, int entityNum) {
  if (serverSide) {
    const gentity *ent = ServerEntity(entityNum);
    return ent ? &ent->s : nullptr;
  }
  return ClientEntityState(entityNum);
}

bool IKImport_IsPlayer(bool serverSide, int entityNum) {
  if (serverSide) {
    const gentity *ent = ServerEntity(entityNum);
    if (!ent || ent->s.eType != ET_PLAYER) return false;
    return !ent->client || ent->client->connected == CON_CONNECTED;
  }
  const centity_t *cent = CG_GetClientEntity(0, entityNum);
  return cent && (cent->flags & CENT_VALID) && cent->currentState.eType == ET_PLAYER &&
         !(cent->currentState.lerp.eFlags & IK_EF_NOT_PLAYER);
}

void IKImport_GetEntityFlags(bool serverSide, int entityNum, int *eFlags, int *trType) {
  const entity_state_t *s = EntityState(serverSide, entityNum);
  *eFlags = s ? s->lerp.eFlags : 0;
  *trType = s ? s->lerp.pos.trType : 0;
}

void IKImport_GetEntityTransform(bool serverSide, int entityNum, float *origin, float *yaw, float *viewAngles) {
  memset(origin, 0, 3 * sizeof(float));
  memset(viewAngles, 0, 3 * sizeof(float));
  *yaw = 0;
  if (serverSide) {
    const gentity *ent = ServerEntity(entityNum);
    if (!ent) return;
    memcpy(origin, ent->currentOrigin, 3 * sizeof(float));
    *yaw = ent->currentAngles[1];
    if (ent->client) memcpy(viewAngles, ent->client->ps.viewangles, 3 * sizeof(float));
    return;
  }
  if (IsClientLocalPlayer(entityNum)) {
    const player_state_t &ps = ClientGlob().predictedPlayerState;
    memcpy(origin, ps.origin, 3 * sizeof(float));
    memcpy(viewAngles, ps.viewangles, 3 * sizeof(float));
    *yaw = ps.viewangles[1];
    return;
  }
  const centity_t *cent = CG_GetClientEntity(0, entityNum);
  if (!cent) return;
  memcpy(origin, cent->pose.origin, 3 * sizeof(float));
  *yaw = cent->pose.angles[1];
  // Other players' view angles come with their animation records; without one they stay zero.
}

void IKImport_GetVelocity(bool serverSide, int entityNum, float *velocity) {
  memset(velocity, 0, 3 * sizeof(float));
  if (entityNum < 0 || entityNum >= 64) return;
  if (serverSide) {
    const gentity *ent = ServerEntity(entityNum);
    if (ent && ent->client) memcpy(velocity, ent->client->ps.velocity, 3 * sizeof(float));
    return;
  }
  // The move between the current and the next snapshot over their interval.
  const cgame_glob_t &cg = ClientGlob();
  if (!cg.snap || !cg.nextSnap) return;
  const entity_state_t *from = SnapshotEntity(*cg.snap, entityNum);
  const entity_state_t *to = SnapshotEntity(*cg.nextSnap, entityNum);
  // In 64 bits: the server's clock may jump by the whole int range between two snapshots.
  const int64_t interval = int64_t{cg.nextSnap->serverTime} - cg.snap->serverTime;
  if (!from || !to || interval <= 0) return;
  const float seconds = interval * 0.001f;
  for (int k = 0; k < 3; ++k) velocity[k] = (to->lerp.pos.trBase[k] - from->lerp.pos.trBase[k]) / seconds;
}

bool IKImport_IsOnGround(bool serverSide, int entityNum) {
  const entity_state_t *s = EntityState(serverSide, entityNum);
  if (!s) return false;
  const int flags = s->lerp.eFlags;
  if (flags & (IK_EF_IN_VEHICLE | IK_EF_NOT_PLAYER)) return false;
  return s->groundEntityNum != ENTITYNUM_NONE || (flags & IK_EF_ON_TURRET);
}

bool IKImport_IsLocalViewPlayer(bool serverSide, int entityNum) {
  if (serverSide) return false;
  const cgame_glob_t &cg = ClientGlob();
  if (!cg.predictedValid) return false;
  const player_state_t &ps = cg.predictedPlayerState;
  return (ps.pm_type == 4 || (ps.otherFlags & 0x2)) && ps.clientNum == entityNum;
}

const weapon_def_t *IKImport_GetWeaponDef(bool serverSide, int entityNum) {
  const entity_state_t *s = EntityState(serverSide, entityNum);
  if (!s || s->weapon <= 0 || s->weapon >= bg_numWeapons) return nullptr;
  return BG_GetWeaponDef(s->weapon);
}

bool IKImport_IsWeaponGrenade(const weapon_def_t *def) { return def->weaponClass == WEAPCLASS_GRENADE; }

bool IKImport_IsOnTurret(bool serverSide, int entityNum) {
  int eFlags, trType;
  IKImport_GetEntityFlags(serverSide, entityNum, &eFlags, &trType);
  return (eFlags & IK_EF_ON_TURRET) != 0;
}

bool IKImport_IsTurretFiring(bool serverSide, int entityNum) {
  const entity_state_t *s = EntityState(serverSide, entityNum);
  if (!s) return false;
  if (!(s->lerp.eFlags & IK_EF_ON_TURRET)) return (s->lerp.eFlags & IK_EF_TURRET_FIRING) != 0;
  const entity_state_t *turret = EntityState(serverSide, s->otherEntityNum);
  return turret && (turret->lerp.eFlags & IK_EF_TURRET_FIRING);
}

float IKImport_GetLean(bool serverSide, int entityNum) {
  if (serverSide) {
    const gentity *ent = ServerEntity(entityNum);
    return ent ? ent->s.lerp.u.player.leanf : 0;
  }
  // The client's lean is in the player's animation record, which the client game keeps no block
  // for yet: no lean.
  return 0;
}

bool IKImport_GetBoneAngles(bool serverSide, int entityNum, float (*angles)[3]) {
  // The client game keeps no animation block yet: its players have no record there.
  if (!serverSide || entityNum < 0 || entityNum >= MAX_CLIENTS) return false;
  const anim_script_data_t *data = G_GetAnimScriptData();
  const cg_client_info_t &ci = data->clientInfo[entityNum];
  if (!ci.infoValid) return false;
  // Lower, middle and upper back, neck, head and waist: IK bones 2, 3, 4, 5, 6 and 1.
  for (int k = 0; k < 6; ++k) memcpy(angles[k], ci.boneAngles[k], 3 * sizeof(float));
  return true;
}

void IKImport_TraceWorldBox(bool serverSide, int entityNum, trace_t *trace, const float *start, const float *end,
                            const float *mins, const float *maxs, int contentmask) {
  if (serverSide) {
    // The pass entity is set up as for any server trace; the world trace ignores entities anyway.
    // Before the game has handed the server its entities there is no pass entity to set up.
    trace_skip_params_t skip;
    if (SV_GentityNum(0)) SV_SetupTraceSkipParams(&skip, entityNum);
    CM_BoxTrace(trace, start, end, mins, maxs, CLIPHANDLE_WORLD, contentmask);
  } else {
    CG_TraceWorldBox(trace, start, end, mins, maxs, contentmask);
  }
}

void IKImport_DrawLine(const float *start, const float *end, const float *color) {
  if (!CL_EnsureDebugLineBuffers()) return;
  CL_AddDebugLineToList(&clDebug.clLines, start, end, color, 0, 1);
}

int LocalPlayerEntityNum() { return cgLocalPlayerEntityNum; }

}  // namespace

xanim_hooks_t xanim_hooks = {
    .localPlayerEntityNum = LocalPlayerEntityNum,
    .ikIsPlayer = IKImport_IsPlayer,
    .ikGetEntityFlags = IKImport_GetEntityFlags,
    .ikGetEntityTransform = IKImport_GetEntityTransform,
    .ikGetVelocity = IKImport_GetVelocity,
    .ikIsOnGround = IKImport_IsOnGround,
    .ikIsLocalViewPlayer = IKImport_IsLocalViewPlayer,
    .ikGetWeaponDef = IKImport_GetWeaponDef,
    .ikIsWeaponGrenade = IKImport_IsWeaponGrenade,
    .ikIsOnTurret = IKImport_IsOnTurret,
    .ikIsTurretFiring = IKImport_IsTurretFiring,
    .ikGetLean = IKImport_GetLean,
    .ikGetBoneAngles = IKImport_GetBoneAngles,
    .ikTraceWorldBox = IKImport_TraceWorldBox,
    .ikDrawLine = IKImport_DrawLine,
};
