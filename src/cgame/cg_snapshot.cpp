// Snapshot processing: the client game's current and next snapshot, the client infos, the player's
// own entity, every entity's next state, entities that left, renames, the kill cam, the menu the
// server asked for, dogs, damage feedback and the predicted items.
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapons.h"
#include "physics/physics_public.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "worldobjects/worldobjects_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"

namespace {

// A snapshot with this bit is passed over while the client has no current snapshot yet, so play
// starts at the first one without it.
constexpr int SNAPFLAG_NOT_ACTIVE = 2;
// Compared by XOR between two snapshots: the value itself does not matter, only a flip, which
// makes CG_ProcessSnapshots start over.
constexpr int SNAPFLAG_SERVERCOUNT = 4;
constexpr int PS_OTHERFLAG_FOLLOW = 2;   // the player state follows another client: not predicted
constexpr int PS_OTHERFLAG_KILLCAM = 4;
// Works as a toggle too: when the bit differs between an entity's next and current state, the new
// state is taken over at once instead of being blended in.
constexpr int EF_TOGGLE = 2;
constexpr int EF_DEAD_CLONE = 0x10;
constexpr int EF_LINK_VEHICLE = 0x4000;
constexpr float VEHICLE_SEAT_TWEEN_SECONDS = 0.6f;
constexpr int PM_INTERMISSION = 4;
constexpr float LAST_POSITION_UNSET = 131072.0f;

// One bit for each entity number: n >> 5 picks the word and n & 31 the bit, so entity 70 is bit 6
// of word 2. There is no range check inside, so a number from the network has to pass IsEntityNum
// or IsClientNum before it comes here.
struct entity_mask_t {
  uint32_t bits[CG_MAX_ENTITIES / 32] = {};
  void Set(int n) { bits[n >> 5] |= 1u << (n & 31); }
  void Clear(int n) { bits[n >> 5] &= ~(1u << (n & 31)); }
  bool Test(int n) const { return bits[n >> 5] & (1u << (n & 31)); }
};

bool IsClientNum(int n) { return n >= 0 && n < MAX_CLIENTS; }
bool IsEntityNum(int n) { return n >= 0 && n < CG_MAX_ENTITIES; }

centity_t &Entity(int localClientNum, int n) { return cg_entitiesArray[localClientNum][n]; }

// Where cg.time lies between the two snapshots: with server times 1000 and 1050, time 1025 gives
// 0.5. Values below 0 are raised to 0, but those above 1 pass, so time 1060 gives 1.2. Equal
// server times give 0 instead of a division by zero, as happens when both pointers name the same
// snapshot.
float Interpolation(const cgame_glob_t &cg) {
  if (!cg.snap || !cg.nextSnap) return 0;
  const int64_t delta = int64_t{cg.nextSnap->serverTime} - cg.snap->serverTime;
  if (!delta) return 0;
  const float f = static_cast<float>(int64_t{cg.time} - cg.snap->serverTime) / static_cast<float>(delta);
  return f < 0 ? 0 : f;
}

// A configstring named by an index from the network, "" when the index is out of the range.
const char *ModelName(int index) {
  // Null for an index out of range is what lets UpdateClientInfo tell a bad index from a name and
  // refuse the client state.
  if (index < 0 || index >= CG_MAX_MODELS) return nullptr;
  return CL_GetConfigString(CS_MODELS + index);
}

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand.
// Longer names are cut; size must be at least 1.
void CopyName(char *to, const char *from, size_t size) {
  strncpy(to, from, size - 1);
  to[size - 1] = 0;
}

// Takes a client state over into its client info; false when the client state names no client.
bool UpdateClientInfo(int localClientNum, const client_state_t &cs) {
  if (!IsClientNum(cs.clientIndex)) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetNextSnap: client state of client %i skipped\n", cs.clientIndex);
    return false;
  }
  const char *model = ModelName(cs.modelindex);
  const char *attachModels[6];
  // One bad model or tag index among the six drops the whole client state by clearing model.
  // Nothing has been written to the client info at this point, so a refused state leaves no
  // half-updated record, and nextValid is not raised for it.
  for (int k = 0; k < 6; ++k) {
    attachModels[k] = ModelName(cs.attachModelIndex[k]);
    if (!attachModels[k] || cs.attachTagIndex[k] < 0 || cs.attachTagIndex[k] >= CG_MAX_MODELS) model = nullptr;
  }
  if (!model) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetNextSnap: client state of client %i names no model\n", cs.clientIndex);
    return false;
  }
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_client_info_t &ci = cg.animScriptData.clientInfo[cs.clientIndex];
  // The old team is read before team is overwritten below. A record that was not valid takes the
  // new team for both, so a client's first state does not look like a change of team.
  ci.oldTeam = ci.infoValid ? ci.team : cs.team;
  ci.infoValid = 1;
  ci.nextValid = 1;
  ci.clientNum = cs.clientIndex;
  ci.team = cs.team;
  ci.squadID = cs.squadID;
  ci.squadTargetLocation = cs.squadTargetLocation;
  ci.rank = cs.rank;
  ci.prestige = cs.prestige;
  ci.perks = cs.perks;
  ci.needsRevive = cs.needsRevive;
  CopyName(ci.clanAbbrev, cs.clanAbbrev, sizeof(ci.clanAbbrev));
  ci.lastStandStartTime = cs.lastStandStartTime;
  ci.attachedVehEntNum = cs.attachedVehEntNum;
  ci.attachedVehSeat = cs.attachedVehSeat;
  // Each name is compared before the copy overwrites it. The results gather in one flag, and
  // modelsChanged is only raised here, so a request still waiting from an earlier snapshot is not
  // lost.
  bool changed = strcmp(ci.model, model) != 0;
  CopyName(ci.model, model, sizeof(ci.model));
  for (int k = 0; k < 6; ++k) {
    changed |= strcmp(ci.attachModelNames[k], attachModels[k]) != 0;
    CopyName(ci.attachModelNames[k], attachModels[k], sizeof(ci.attachModelNames[k]));
    // The game keeps no tag-name slots among its configstrings: a tag index names no tag yet.
    changed |= ci.attachTagNames[k][0] != 0;
    ci.attachTagNames[k][0] = 0;
  }
  if (changed) ci.modelsChanged = 1;
  // The name is cut to 31 characters and terminated first, so the compare and the print below work
  // on a bounded string.
  char name[32];
  CopyName(name, cs.name, sizeof(name));
  if (strcmp(ci.name, name)) {
    // An empty old name means the record is new or was wiped by CG_TransitionSnapshot, so a
    // client's first name is stored without a rename message.
    if (ci.name[0] && !Dvar_GetBoolByName("cl_noprint"))
      Com_Printf(CON_CHANNEL_GAMENOTIFY, "%s^7 %s %s\n", ci.name, Loc_GetLocalizedString("CGAME_PLAYERRENAMES"), name);
    CopyName(ci.name, name, sizeof(ci.name));
  }
  return true;
}

// A player state that follows another player came, or its vehicle seat changed: the view angles
// the player's own commands carry start again.
void ZeroViewAnglesOnViewChange(int localClientNum, const player_state_t &ps) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || !(ps.otherFlags & PS_OTHERFLAG_FOLLOW)) return;
  // Getting into or out of a vehicle flips the flag and only zeroes the angles. A changed seat
  // with the flag unchanged also starts the camera tween, since the view then moves from one seat
  // to another.
  if ((ps.eFlags ^ cg.snap->ps.eFlags) & EF_LINK_VEHICLE) {
    CL_ZeroViewAngles(localClientNum);
  } else if (ps.vehiclePos != cg.snap->ps.vehiclePos) {
    CL_ZeroViewAngles(localClientNum);
    CG_StartCameraTween(localClientNum, VEHICLE_SEAT_TWEEN_SECONDS);
  }
}

// Installs the player state by one of three routes. A followed or kill-cam player is turned into
// an entity state and handled like a network entity: full reset, reset on the toggle bit, or left
// to interpolate. Intermission resets the player's entity. Otherwise the entity is left alone and
// only prediction may be restarted. The caller must have checked ps.clientNum, which is used as an
// index here.
void ApplyPlayerEntity(int localClientNum, cg_snapshot_t *s, entity_mask_t &mask) {
  cgame_glob_t &cg = cgArray[localClientNum];
  player_state_t &ps = s->ps;
  const int num = ps.clientNum;
  const bool snapChanged = cg.snap && (ps.stats[4] != cg.snap->ps.stats[4] || ps.clientNum != cg.snap->ps.clientNum);
  if (ps.otherFlags & (PS_OTHERFLAG_FOLLOW | PS_OTHERFLAG_KILLCAM)) {
    centity_t &cent = Entity(localClientNum, num);
    BG_PlayerStateToEntityState(&ps, &cent.nextState, 0, BG_SIDE_CLIENT);
    cent.nextState.number = num;
    cent.flags |= CENT_VALID;
    // Must come before the branches below: it compares the new state with cg.snap->ps, which they
    // overwrite with the new one.
    ZeroViewAnglesOnViewChange(localClientNum, ps);
    if (cg.resetPrediction || snapChanged) {
      cg.playerStateReset = 1;
      // The old client number has to be read before the next line replaces cg.snap->ps. With its
      // bit cleared, the old player's entity gets a full reset if the new snapshot lists it, and
      // EntityLeft passes over it if not.
      if (cg.snap && IsClientNum(cg.snap->ps.clientNum)) mask.Clear(cg.snap->ps.clientNum);
      // Writing the new state into the current snapshot leaves nothing to blend from. The damage
      // and event comparison at the end of CG_SetNextSnap then sees two equal states.
      if (cg.snap) cg.snap->ps = ps;
      CG_SetEntityNextState(localClientNum, &cent, 1);
      CG_ResetPredictedPlayerState(localClientNum);
    } else if (!mask.Test(num)) {
      if (cg.snap) cg.snap->ps = ps;
      CG_SetEntityNextState(localClientNum, &cent, 1);
      memset(cg.predictedError, 0, sizeof(cg.predictedError));
    } else if ((cent.nextState.lerp.eFlags ^ cent.currentState.lerp.eFlags) & EF_TOGGLE) {
      if (cg.snap) cg.snap->ps = ps;
      CG_SetEntityNextState(localClientNum, &cent, 0);
      memset(cg.predictedError, 0, sizeof(cg.predictedError));
    }
    return;
  }
  if (ps.pm_type == PM_INTERMISSION) {
    if (cg.snap && IsClientNum(cg.snap->ps.clientNum)) mask.Clear(cg.snap->ps.clientNum);
    CG_SetEntityNextState(localClientNum, &Entity(localClientNum, num), 1);
    return;
  }
  // A forced reset, or a change of stats[4] or of the client number, replaces the old player state
  // so that prediction starts from the new one. Without either, the current snapshot keeps its own
  // player state.
  if ((cg.resetPrediction || snapChanged) && cg.snap) {
    cg.snap->ps = ps;
    CG_ResetPredictedPlayerState(localClientNum);
  }
}

// Tears down an entity that the current snapshot lists and the new one does not. CG_ResetEntity
// does not deal with effects, so they are killed here, and that has to happen before
// CG_ClearPoseUnion, while the effect handle can still be read from the pose.
void EntityLeft(int localClientNum, centity_t &cent) {
  CG_ResetEntity(localClientNum, &cent);
  // Its effects end with it: a live instance an effect entity holds is killed.
  if (cent.pose.eType == ET_FX || cent.pose.eType == ET_LOOP_FX) {
    if (FX_IsEffectHandleValid(localClientNum, cent.pose.fx.effectHandle))
      FX_KillEffect(localClientNum, cent.pose.fx.effectHandle);
    cent.pose.fx.effectHandle = 0;
  }
  CG_ClearPoseUnion(localClientNum, &cent);
  // What the entity showed goes with it: its instance, and its place in the sector tree.
  CG_FreeEntityDObj(localClientNum, cent.nextState.number);
  CG_UnlinkEntity(localClientNum, cent.nextState.number);
}

// A corpse takes the record of whom it shows, keeping its own animation tree: always when the entity
// is a fresh clone (its events start over), else only when the record shows someone else.
template <typename Record>
void TakeCorpseRecord(centity_t *cent, Record &corpse, const Record &source, bool showsOther) {
  const bool clone = cent->nextState.lerp.eFlags & EF_DEAD_CLONE;
  if (clone || showsOther) {
    // The assignment copies the whole record, the source's tree pointer included. Without saving
    // and restoring its own pointer the corpse would lose its tree and share the one of the living
    // player or dog.
    xanim_tree_t *tree = corpse.animTree;
    corpse = source;
    corpse.animTree = tree;
    // A fresh clone goes on with the pose the body had at death.
    if (clone && tree && source.animTree) XAnimCloneAnimTree(tree, source.animTree);
  }
  cent->previousEventSequence = clone ? 0 : cent->nextState.eventSequence;
}

// Once a dog's state is known its record refreshes its model instance; a script entity that holds
// it hears of every change of enemy.
void RefreshActor(int localClientNum, centity_t &cent) {
  // The actor number comes from the network and indexes cg.actors, so it is checked first; a bad
  // one skips the refresh but not the entity's events, which the caller still runs.
  const int actorNum = cent.nextState.lerp.u.actor.index.actorNum;
  if (actorNum < 0 || actorNum >= CG_MAX_ACTORS) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetNextSnap: actor %i of entity %i skipped\n", actorNum, cent.nextState.number);
    return;
  }
  CG_UpdateActorDObj(localClientNum, &cent, &cgArray[localClientNum].actors[actorNum]);
  if ((cent.flags & CENT_SCRIPT_ENTITY) && cent.currentState.lerp.u.actor.enemy != cent.nextState.lerp.u.actor.enemy)
    CG_NotifyScriptEntity(localClientNum, cent.nextState.number, "enemy");
}

// The menu a server command asked for opens once the menus can open it.
void OpenPendingMenu(int localClientNum) {
  cg_menu_request_t &request = cgArray[localClientNum].pendingMenu;
  if (!request.name[0]) return;
  // The request is cleared only when the menu did open. Otherwise it stays and is tried again when
  // CG_SetNextSnap takes the next snapshot.
  if (Menu_OpenByName(&uiInfoArray, request.name)) request = cg_menu_request_t{};
}

// A kill-cam entity named by the network is a number below 1024; others count as none.
int KillcamEntity(const player_state_t &ps) {
  if (IsEntityNum(ps.killCamEntity)) return ps.killCamEntity;
  Com_DPrintf(CON_CHANNEL_CLIENT, "CG_TransitionKillcam: kill-cam entity %i skipped\n", ps.killCamEntity);
  return ENTITYNUM_NONE;
}

// Snapshots behind the newest past which reading warns and starts over nearer.
constexpr int kFarBehind = 1000;
static_assert(kFarBehind >= LAGOMETER_SAMPLES, "the drops read after a far jump fill the lagometer's ring");

}  // namespace

// Gives the next snapshot the client still holds, or null once the newest number has been tried.
// Numbers that cannot be fetched are noted in the lagometer with ping -1 and passed over.
cg_snapshot_t *CG_ReadNextSnapshot(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  // With latest 5000 and processed 1200 the gap is 3800, so processed jumps to 4000 and reading
  // goes on at 4001. The subtraction is done in 64 bits because two ints far apart could overflow.
  if (int64_t{cg.latestSnapshotNum} - cgs.processedSnapshotNum > kFarBehind) {
    Com_PrintWarning(CON_CHANNEL_CLIENT, "WARNING: CG_ReadNextSnapshot: way out of range, %i > %i\n",
                     cg.latestSnapshotNum, cgs.processedSnapshotNum);
    // The client holds only its newest few snapshots, so every number farther back is a dropped
    // one, and a thousand drops fill the lagometer's ring as any more would: a far jump (a server's
    // or a demo's numbers) starts there instead of asking for each of up to 2^31 numbers.
    cgs.processedSnapshotNum = cg.latestSnapshotNum - kFarBehind;
  }
  while (cgs.processedSnapshotNum < cg.latestSnapshotNum) {
    // Counted before the fetch, so a number that fails is not asked for again.
    ++cgs.processedSnapshotNum;
    // The two buffers take turns: the one cg.snap does not point at is overwritten, or the first
    // when there is no current snapshot. A next snapshot waiting in that buffer is lost, which is
    // why the normal path reads only after it has become the current one.
    cg_snapshot_t *buffer = cg.snap == &cg.activeSnapshots[0] ? &cg.activeSnapshots[1] : &cg.activeSnapshots[0];
    if (CL_GetSnapshot(localClientNum, cgs.processedSnapshotNum, buffer)) {
      CG_AddLagometerSnapshotInfo(buffer->ping, buffer->snapFlags);
      return buffer;
    }
    CG_AddLagometerSnapshotInfo(-1, 0);
  }
  return nullptr;
}

// Moves the pair of snapshots along until cg.time lies from cg.snap's server time up to, but not
// including, cg.nextSnap's, or until there is nothing more to read. The first loop finds a
// starting snapshot; the second alternates between reading a next one and making it current.
void CG_ProcessSnapshots(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  int n = 0;
  CL_GetCurrentSnapshotNumber(localClientNum, &n, &cg.latestSnapshotTime);
  if (n != cg.latestSnapshotNum) {
    if (n < cg.latestSnapshotNum) Com_Error(ERR_DROP, "\x15" "CG_ProcessSnapshots: n < cgameGlob->latestSnapshotNum");
    cg.latestSnapshotNum = n;
  }
  while (!cg.snap) {
    cg_snapshot_t *s = CG_ReadNextSnapshot(localClientNum);
    if (!s) return;
    if (s->snapFlags & SNAPFLAG_NOT_ACTIVE) continue;
    // The order matters: the first call drops the old world and sets the clock, the second
    // installs the snapshot's entities and clients, the third makes it current. Afterwards cg.snap
    // and cg.nextSnap are the same, which is the sign for the loop below to read another.
    CG_SetInitialSnapshot(localClientNum, s);
    CG_SetNextSnap(localClientNum, s);
    CG_TransitionSnapshot(localClientNum);
    CG_ResetAimAssist(localClientNum);
  }
  cg.frameInterpolation = Interpolation(cg);
  for (;;) {
    if (cg.nextSnap == cg.snap || cg.cubemapShot) {
      cg_snapshot_t *s = CG_ReadNextSnapshot(localClientNum);
      if (!s) break;
      // Tested before the check on server time, so a restarted count may bring an earlier time
      // without ending in the error below. The snapshot is then installed like a first one.
      if ((s->snapFlags ^ cg.nextSnap->snapFlags) & SNAPFLAG_SERVERCOUNT) {
        CG_SetInitialSnapshot(localClientNum, s);
        CG_SetNextSnap(localClientNum, s);
        CG_TransitionSnapshot(localClientNum);
        continue;
      }
      if (s->serverTime < cg.nextSnap->serverTime)
        Com_Error(ERR_DROP, "\x15" "CG_ProcessSnapshots: Server time went backwards");
      CG_SetNextSnap(localClientNum, s);
      cg.animScriptData.snapshotTime = s->serverTime;
    }
    // With snapshots at 1000 and 1050 and cg.time 1060, the one at 1050 becomes current and the
    // next is read; if that is at 1100, 1060 lies between them and the loop ends.
    if (cg.time < cg.snap->serverTime || cg.time >= cg.nextSnap->serverTime) {
      CG_TransitionSnapshot(localClientNum);
      continue;
    }
    break;
  }
  if (cg.predictedItemsClient != localClientNum && cg.nextSnap) CG_BuildPredictedItemList(localClientNum, cg.nextSnap);
  // A clock behind the current snapshot makes the loop above step on until no snapshot is left.
  // The clock is then pulled up to the one it stopped at, so the frame does not run at a time
  // before its own snapshot.
  if (cg.time < cg.snap->serverTime) {
    cg.time = cg.snap->serverTime;
    cg.physicsTime = cg.snap->physicsTime;
    cg.animScriptData.time = cg.snap->serverTime;
  }
}

void CG_SetInitialSnapshot(int localClientNum, cg_snapshot_t *s) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // Called with null while cg.snap still points at the old snapshot, since that snapshot's list
  // tells which entities to reset.
  CG_SetNextSnap(localClientNum, nullptr);
  CG_ClearSectorTree(localClientNum);
  cg.snap = cg.nextSnap = s;
  cg.time = cg.oldTime = s->serverTime;
  CL_ClearMapLoadingScreen(localClientNum);
  cg.animScriptData.time = s->serverTime;
  CG_RegisterSounds();
  const player_state_t &ps = s->ps;
  float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  float axes[3][3];
  AnglesToAxis(ps.viewangles, axes);
  SND_SetListener(localClientNum, ps.clientNum, eye, axes);
  SND_SetMasterFade(1.0f, 4.0f);
  CG_ResetPredictedPlayerState(localClientNum);
  // Cleared again so that the CG_SetNextSnap call that follows finds no earlier snapshot: its mask
  // stays empty and the listed entities get a full reset.
  cg.nextSnap = nullptr;
}

// The mask starts with the entities of the previous next snapshot and loses those the new one
// lists; bits still set at the end mark entities that left. If the old one had 70 and 71 and the
// new one has 71 and 72, then 70 leaves, 71 is interpolated and 72 is reset. Clients are taken
// over before entities because a corpse copies its client's record.
void CG_SetNextSnap(int localClientNum, cg_snapshot_t *s) {
  cgame_glob_t &cg = cgArray[localClientNum];
  entity_mask_t mask;
  if (cg.nextSnap) {
    for (int i = 0; i < cg.nextSnap->numEntities; ++i) {
      const int num = cg.nextSnap->entities[i].number;
      if (!IsEntityNum(num)) continue;
      Entity(localClientNum, num).flags &= ~CENT_VALID;
      mask.Set(num);
    }
    const int player = cg.nextSnap->ps.clientNum;
    // The loop above has already cleared the flag if the player was in the entity list. A flag
    // still set means the entity was filled from the player state, so it is entered here by hand.
    if (IsClientNum(player) && (Entity(localClientNum, player).flags & CENT_VALID)) {
      Entity(localClientNum, player).flags &= ~CENT_VALID;
      mask.Set(player);
    }
    if (s && !(cg.nextSnap->ps.otherFlags & PS_OTHERFLAG_FOLLOW) && (s->ps.otherFlags & PS_OTHERFLAG_FOLLOW))
      CL_ZeroViewAngles(localClientNum);
  }
  cg.nextSnap = s;
  // Null means there is nothing to go on with: the current snapshot's entities are reset, both
  // snapshot pointers end up null, and the predicted items are emptied.
  if (!s) {
    if (cg.snap)
      for (int i = 0; i < cg.snap->numEntities; ++i) {
        const int num = cg.snap->entities[i].number;
        if (!IsEntityNum(num)) continue;
        CG_ResetEntity(localClientNum, &Entity(localClientNum, num));
        CG_ClearPoseUnion(localClientNum, &Entity(localClientNum, num));
      }
    cg.snap = nullptr;
    cg.predictedItemCount = 0;
    return;
  }
  // A player state that names no client is not installed: the snapshot goes on with client 0's
  // entity untouched.
  const bool playerValid = IsClientNum(s->ps.clientNum);
  if (!playerValid) Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetNextSnap: player state of client %i skipped\n", s->ps.clientNum);
  cg.frameInterpolation = Interpolation(cg);
  // Commands up to this snapshot run before its states are read, so configstrings they change are
  // in place when UpdateClientInfo looks up model names.
  CG_ExecuteNewServerCommands(localClientNum, s->serverCommandSequence);
  OpenPendingMenu(localClientNum);
  const int numClients = s->numClients < CG_MAX_SNAPSHOT_CLIENTS ? s->numClients : CG_MAX_SNAPSHOT_CLIENTS;
  for (int i = 0; i < numClients; ++i) UpdateClientInfo(localClientNum, s->clients[i]);
  cg.lastStats3 = s->ps.stats[3];
  // Lowered before ApplyPlayerEntity, which may raise it again for this snapshot.
  cg.playerStateReset = 0;
  if (playerValid) ApplyPlayerEntity(localClientNum, s, mask);
  // The count is held to the array's size, so a larger one is cut off instead of read past the
  // end.
  const int numEntities = s->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? s->numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < numEntities; ++i) {
    const entity_state_t &es = s->entities[i];
    if (!IsEntityNum(es.number)) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetNextSnap: entity %i skipped\n", es.number);
      continue;
    }
    centity_t &cent = Entity(localClientNum, es.number);
    cent.nextState = es;
    cent.flags |= CENT_VALID;
    // A number not in the mask is new, so its state is taken over with a full reset. A known one
    // with a flipped toggle bit is taken over but keeps its model instance. Otherwise only
    // nextState changes, and currentState stays as the start of the interpolation.
    if (!mask.Test(es.number)) CG_SetEntityNextState(localClientNum, &cent, 1);
    else if ((es.lerp.eFlags ^ cent.currentState.lerp.eFlags) & EF_TOGGLE) CG_SetEntityNextState(localClientNum, &cent, 0);
    mask.Clear(es.number);
  }
  if (cg.snap)
    for (int i = 0; i < cg.snap->numEntities; ++i) {
      const int num = cg.snap->entities[i].number;
      if (IsEntityNum(num) && mask.Test(num)) EntityLeft(localClientNum, Entity(localClientNum, num));
    }
  for (int i = 0; i < numClients; ++i)
    if (IsClientNum(s->clients[i].clientIndex)) CG_UpdatePlayerModel(localClientNum, s->clients[i].clientIndex);
  // The view models follow the player state's model variants and the hands its class wears.
  CG_UpdateWeaponModelVariants(localClientNum, s->ps);
  if (s->ps.viewmodelIndex > 0) CG_UpdateWeaponHands(localClientNum, CG_ServerModel(localClientNum, s->ps.viewmodelIndex));
  CG_BuildPredictedItemList(localClientNum, s);
  // Has to follow the entity loop: it looks at CENT_VALID and at the poses, which are now those of
  // the new snapshot.
  CG_TransitionKillcam(localClientNum);
  // A second pass, so that events run when the snapshot's entities are all installed and not just
  // those listed earlier.
  for (int i = 0; i < numEntities; ++i) {
    if (!IsEntityNum(s->entities[i].number)) continue;
    centity_t &cent = Entity(localClientNum, s->entities[i].number);
    if (cent.nextState.eType == ET_ACTOR) RefreshActor(localClientNum, cent);
    CG_CheckEvents(localClientNum, &cent);
  }
  const bool predicted = !(cg.demoPlayback || (s->ps.otherFlags & PS_OTHERFLAG_FOLLOW) ||
                           (cg_nopredict && cg_nopredict->current.enabled) ||
                           (g_synchronousClients && g_synchronousClients->current.enabled));
  // Without prediction, the player's damage and events have to be found by comparing the two
  // snapshots' player states.
  if (!predicted && cg.snap) {
    const player_state_t &ps = s->ps;
    if (ps.damageEvent != cg.snap->ps.damageEvent && ps.damageCount)
      CG_DamageFeedback(ps.damageYaw, ps.damagePitch, localClientNum, ps.damageCount);
    CG_PlayerStateEvents(localClientNum, &cg.snap->ps, &s->ps);
  }
  cg.resetPrediction = 0;
}

// Makes the next snapshot current. Clients of the outgoing snapshot are settled first, while
// cg.snap still lists them, then the entities' next lerp data becomes the current one, from which
// the next interpolation starts.
void CG_TransitionSnapshot(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (cg.snap)
    for (int i = 0; i < cg.snap->numClients && i < CG_MAX_SNAPSHOT_CLIENTS; ++i) {
      const int num = cg.snap->clients[i].clientIndex;
      if (!IsClientNum(num)) continue;
      cg_client_info_t &ci = cg.animScriptData.clientInfo[num];
      // UpdateClientInfo raises this mark for clients in a new snapshot. It is used up here; a
      // client found without it was not taken over again, and its record is wiped below.
      if (ci.nextValid) {
        ci.nextValid = 0;
        continue;
      }
      // The tree pointer outlives the memset so that the next client in this slot can use the
      // tree; only the animation infos in it are freed.
      xanim_tree_t *tree = ci.animTree;
      memset(static_cast<void *>(&ci), 0, sizeof(ci));
      ci.animTree = tree;
      if (tree && tree->root) XAnimFreeInfo(tree, tree->root);
      CG_FreeEntityDObj(localClientNum, num);
    }
  cg.snap = cg.nextSnap;
  if (!cg.snap) return;
  // A followed player's entity is filled from the player state and need not be in the entity list,
  // so the loop below may not reach it.
  if (cg.snap->ps.otherFlags & (PS_OTHERFLAG_FOLLOW | PS_OTHERFLAG_KILLCAM) && IsClientNum(cg.snap->ps.clientNum)) {
    centity_t &player = Entity(localClientNum, cg.snap->ps.clientNum);
    player.currentState.lerp = player.nextState.lerp;
  }
  for (int i = 0; i < cg.snap->numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i) {
    const int num = cg.snap->entities[i].number;
    if (!IsEntityNum(num)) continue;
    centity_t &cent = Entity(localClientNum, num);
    cent.currentState.lerp = cent.nextState.lerp;
  }
}

// Makes nextState the current state at once, with no blending from the old one. resetLerp 1 also
// drops the model instance; 0 keeps it, for an entity already known.
void CG_SetEntityNextState(int localClientNum, centity_t *cent, int resetLerp) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  entity_state_t &next = cent->nextState;
  memset(cent->lightingOrigin, 0, sizeof(cent->lightingOrigin));
  const int type = next.eType;
  // Compared before currentState is overwritten. The pose, ragdoll and physics body last only when
  // the use count is the same and the type is one of these five; otherwise the entity is reset
  // first.
  const bool keepsPose = cent->currentState.lerp.useCount == next.lerp.useCount &&
                         (type == ET_PLAYER || type == ET_PLAYER_CORPSE || type == ET_VEHICLE || type == ET_ACTOR ||
                          type == ET_ACTOR_CORPSE);
  if (!keepsPose) {
    CG_ResetEntity(localClientNum, cent);
    CG_ClearPoseUnion(localClientNum, cent);
  }
  // Numbers below 80 keep their model instance even on a full reset.
  if (resetLerp && next.number >= 80 && Com_GetClientDObj(next.number, localClientNum))
    CG_FreeEntityDObj(localClientNum, next.number);
  cent->flags &= ~CENT_MISSILE_LAUNCHED;
  cent->pose.clearedOnNewState = 0;
  cent->pose.localClientNum = static_cast<uint8_t>(localClientNum);
  cent->currentState = next;
  // Evaluated at the client's time, so the entity appears where its trajectory has brought it by
  // now and not at its start.
  BG_EvaluateTrajectory(&next.lerp.pos, cg.time, cent->pose.origin);
  BG_EvaluateTrajectory(&next.lerp.apos, cg.time, cent->pose.angles);
  cent->pose.eType = static_cast<uint8_t>(type);
  switch (type) {
    case ET_GENERAL:
    case ET_MISSILE:
      // Normally the count starts at 0, so events the entity brings along still run. With the
      // vehicle flag and a launch more than 200 ago they count as seen: launched at 5000, that
      // holds at time 5300 but not at 5150.
      cent->previousEventSequence =
          (next.lerp.eFlags & EF_LINK_VEHICLE) && int64_t{cg.time} - next.lerp.u.missile.launchTime > 200
              ? next.eventSequence
              : 0;
      break;
    case ET_PLAYER: {
      // Bone indexes belong to one model, so they are marked as not looked up rather than carried
      // over to what may be another.
      memset(cent->pose.player.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(cent->pose.player.boneIndex));
      cent->previousEventSequence = next.eventSequence;
      if (IsClientNum(next.clientNum)) {
        cg_client_info_t &ci = cg.animScriptData.clientInfo[next.clientNum];
        ci.moveYawOffset = static_cast<float>(next.lerp.u.player.movementDir);
        ci.lean = next.lerp.u.player.leanf;
        memcpy(ci.viewAngles, cent->pose.angles, sizeof(ci.viewAngles));
      }
      // The client info has taken the full angles above; the pose then keeps only the yaw.
      // Swapping the two steps would lose the view's pitch and roll.
      cent->pose.angles[0] = cent->pose.angles[2] = 0;
      break;
    }
    case ET_PLAYER_CORPSE: {
      // Corpse entities have a number range of their own, so the slot is the distance from its
      // start: CG_FIRST_CORPSE + 2 uses slot 2. A number outside the range, or a bad client,
      // leaves the records alone.
      const int slot = next.number - CG_FIRST_CORPSE;
      if (slot < 0 || slot >= CG_CORPSE_INFOS || !IsClientNum(next.clientNum)) {
        Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetEntityNextState: corpse %i of client %i skipped\n", next.number,
                    next.clientNum);
        break;
      }
      cg_client_info_t &corpse = cgs.corpseInfo[slot];
      TakeCorpseRecord(cent, corpse, cg.animScriptData.clientInfo[next.clientNum],
                       !corpse.model[0] || corpse.clientNum != next.clientNum);
      corpse.modelsChanged = 1;
      break;
    }
    case ET_SCRIPTMOVER:
    case ET_PLANE:
      cent->previousEventSequence = next.eventSequence;
      break;
    case ET_MG42:
      cent->previousEventSequence = next.eventSequence;
      memset(cent->pose.turret.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(cent->pose.turret.boneIndex));
      break;
    case ET_VEHICLE:
    case ET_VEHICLE_CORPSE:
      cent->previousEventSequence = next.eventSequence;
      memset(cent->pose.vehicle.boneIndex, CG_BONE_NOT_LOOKED_UP, sizeof(cent->pose.vehicle.boneIndex));
      break;
    case ET_ACTOR:
      cent->previousEventSequence = next.eventSequence;
      CG_ResetActorAnimTree(cent, localClientNum);
      break;
    case ET_ACTOR_CORPSE: {
      const int slot = next.number - CG_FIRST_ACTOR_CORPSE;
      const int actorNum = next.lerp.u.actor.index.actorNum;
      if (slot < 0 || slot >= CG_ACTOR_CORPSES || actorNum < 0 || actorNum >= CG_MAX_ACTORS) {
        Com_DPrintf(CON_CHANNEL_CLIENT, "CG_SetEntityNextState: actor corpse %i of actor %i skipped\n", next.number,
                    actorNum);
        break;
      }
      cg_actor_t &corpse = cgs.actorCorpses[slot];
      TakeCorpseRecord(cent, corpse, cg.actors[actorNum], corpse.actorNum != cg.actors[actorNum].actorNum);
      corpse.dirty = 1;
      break;
    }
    case ET_FX:
    case ET_LOOP_FX:
      break;
    default:
      cent->previousEventSequence = next.eventSequence;
      break;
  }
  // Overwritten so that a position remembered for the earlier state is not compared with this
  // one's.
  for (float &v : cent->lastNotifiedOrigin) v = LAST_POSITION_UNSET;
}

// Releases what the entity holds outside its own struct: ragdolls, the physics object, client
// vehicle and destructible. Each is tested first and its handle cleared after, so a repeated call
// finds nothing to release. The per-type pose data is not cleared here; EntityLeft and
// CG_SetEntityNextState do that afterwards.
void CG_ResetEntity(int localClientNum, centity_t *cent) {
  ++cg_leastCounts.entityResets;
  // An entity the scripts were told of hears that it leaves.
  if (cent->flags & CENT_SCRIPT_ENTITY) CG_NotifyScriptEntity(localClientNum, cent->nextState.number, "entityshutdown");
  cent->flags &= ~CENT_SCRIPT_ENTITY;
  // Either the flag or a trajectory type from 10 to 12 means a ragdoll is in charge. Both
  // trajectories are made stationary, so they do not go on referring to a body that is gone.
  if (cent->pose.isRagdoll || (cent->currentState.lerp.pos.trType >= 10 && cent->currentState.lerp.pos.trType <= 12)) {
    cent->pose.isRagdoll = 0;
    CG_ReleaseEntityRagdolls(cent);
    cent->currentState.lerp.pos.trType = TR_STATIONARY;
    cent->currentState.lerp.apos.trType = TR_STATIONARY;
  }
  // Both 0 and -1 mean there is no object to release. The inner block holds the lock for the
  // release alone.
  if (cent->pose.physObjId && cent->pose.physObjId != -1) {
    {
      CriticalSectionGuard objects(CRITSECT_PHYSICS_CREATE);
      Phys_ObjRelease(1, cent->pose.physObjId);
    }
    cent->currentState.lerp.pos.trType = TR_STATIONARY;
    cent->currentState.lerp.apos.trType = TR_STATIONARY;
  }
  cent->pose.physObjId = 0;
  // Its client vehicle physics goes with it.
  const int number = cent->nextState.number;
  // The table entry is cleared right after the release, so a later lookup does not return the
  // freed vehicle.
  if (cg_client_vehicle_t *vehicle = CG_GetClientVehicle(localClientNum, number)) {
    VehicleCl_Release(vehicle);
    CG_SetClientVehicle(localClientNum, number, nullptr);
  }
  // And its vehicle record: a vehicle coming back under the number starts afresh.
  cent->vehicle = nullptr;
  // Its client destructible goes, with the model instance built from its pieces.
  if (cent->destructible) {
    DestructibleCl_Release(localClientNum, number);
    cent->destructible = nullptr;
    cent->pose.destructibleIndex = 0;
    CG_FreeEntityDObj(localClientNum, number);
  }
}

void CG_ResetAllEntities(int localClientNum) {
  for (centity_t &cent : cg_entitiesArray[localClientNum]) CG_ResetEntity(localClientNum, &cent);
}

// Follows the entity the kill cam looks at. A nonzero deltaTime means the kill cam runs. Needs
// cg.nextSnap to be set, as it is when CG_SetNextSnap calls it.
void CG_TransitionKillcam(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  killcam_state_t &kc = cg.killcam;
  const player_state_t &ps = cg.nextSnap->ps;
  kc.wasActive = kc.active;
  bool justActivated = false;
  if (!kc.active) {
    if (!ps.deltaTime) return;
    kc.active = 1;
    kc.holdUntil = 0;
    kc.kind = 0;
    kc.pendingEntity = ENTITYNUM_NONE;
    justActivated = true;
    DestructibleCl_ApplyPendingStates(localClientNum);
  }
  // On leaving the kill cam the entities jump from the replayed time to the present, so they are
  // reset rather than interpolated across the gap.
  if (kc.active && !ps.deltaTime) {
    kc.active = 0;
    DestructibleCl_ApplyPendingStates(localClientNum);
    for (int i = 0; i < cg.nextSnap->numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i) {
      const int num = cg.nextSnap->entities[i].number;
      if (IsEntityNum(num)) CG_SetEntityNextState(localClientNum, &Entity(localClientNum, num), 1);
    }
  }
  int e = KillcamEntity(ps);
  if (kc.active) {
    if (e == ENTITYNUM_NONE) {
      kc.kind = 0;
      kc.pendingEntity = ENTITYNUM_NONE;
    } else if (e == kc.pendingEntity) {
      // This entity was followed and then vanished, so it is not picked up again while the server
      // goes on naming it.
      e = ENTITYNUM_NONE;
    } else if (Entity(localClientNum, e).flags & CENT_VALID) {
      centity_t &cent = Entity(localClientNum, e);
      // Copied on each snapshot in which the entity is valid, so the last place it was seen
      // remains once it is gone.
      memcpy(kc.origin, cent.pose.origin, sizeof(kc.origin));
      memcpy(kc.angles, cent.pose.angles, sizeof(kc.angles));
      switch (cent.pose.eType) {
        case ET_HELICOPTER:
        case ET_VEHICLE:
          kc.kind = 1;
          break;
        case ET_ACTOR:
          kc.kind = 4;
          break;
        case ET_MISSILE: {
          kc.kind = 3;
          const int weapon = cent.currentState.weapon;
          const weapon_def_t *def = weapon > 0 && weapon < bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
          if (def && def->guidedMissileType == 4) kc.kind = 5;
          // 0 while the missile touches nothing, 1 once it rests on an entity. A weapon's
          // stickiness refines that: 1 gives 3, while 2 or 3 gives 2.
          kc.missileKind = 0;
          if (cent.currentState.groundEntityNum != ENTITYNUM_NONE) {
            kc.missileKind = 1;
            if (def && def->stickiness == 1) kc.missileKind = 3;
            else if (def && (def->stickiness == 2 || def->stickiness == 3)) kc.missileKind = 2;
          }
          break;
        }
        default:
          kc.kind = 2;
          break;
      }
      kc.pendingEntity = ENTITYNUM_NONE;
    } else {
      // Set only if the entity was the one followed last time. If 300 was followed and is now
      // missing, 300 becomes pending and e becomes none; the next snapshot naming 300 then takes
      // the pending branch above.
      if (kc.lastEntity == e) kc.pendingEntity = kc.lastEntity;
      e = ENTITYNUM_NONE;
    }
  }
  // Held at the int's end: the client's time follows the server's, which may lie near it.
  if (e != kc.lastEntity && e == ps.killCamEntity && !justActivated) kc.holdUntil = HeldInt(int64_t{cg.time} + 300);
  // Stored last, because the hold test above compares with the earlier entity. That hold runs for
  // 300 from now when the target changes, but not on the kill cam's first snapshot nor when e was
  // replaced by none.
  kc.lastEntity = e;
}

// True while a shock with a nonzero screen type runs. The end is exclusive: start 1000 and
// duration 5000 hold up to time 5999. Without shock parameters it is false.
bool CG_IsFlashbangBlinding(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // In 64 bits: a server's state may carry a shock's start near the int's end.
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration > cg.time &&
         cg.shellshockParams->screenType != 0;  // flashed, not blurred
}

// Judged from the current snapshot, not the next one. Bit 24 of the perks rules it out whatever
// the ratio; otherwise a ratio of exactly 0.25 already counts.
bool CG_IsFlashbangOverlayStrong(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return false;
  if (cg.snap->ps.perks & (1 << 24)) return false;
  return cg.snap->ps.visionSetLerpRatio >= 0.25f;
}
