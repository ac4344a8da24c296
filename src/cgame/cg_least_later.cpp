// Least forms of the client game's later work, called by its start, shutdown and snapshot
// processing: prediction takes the snapshot's player state, server commands run through the
// client, entity events, player models, model instances and client scripts are only counted, the
// impact tables load empty and the client-game commands are not there yet. The active frame queues
// the frame's user command and sends the command packet when one is due.
#include <cstring>

#include "cgame/cg_local.h"

cg_least_counts_t cg_leastCounts;

void CG_ResetPredictedPlayerState(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  ++cg_leastCounts.predictionResets;
  if (!cg.snap) return;
  cg.predictedPlayerState = cg.snap->ps;
  cg.predictedValid = 1;
}

void CG_ExecuteNewServerCommands(int localClientNum, int latestSequence) {
  cgs_t &cgs = cgsArray[localClientNum];
  while (cgs.serverCommandSequence < latestSequence) CL_CGameNeedsServerCommand(localClientNum, ++cgs.serverCommandSequence);
}

void CG_CheckEvents(int, centity_t *) { ++cg_leastCounts.eventChecks; }
void CG_PlayerStateEvents(int, const player_state_t *, const player_state_t *) {}
void CG_ClearPoseUnion(int, centity_t *) {}
void CG_UpdatePlayerModel(int, int) { ++cg_leastCounts.playerModelUpdates; }

void CG_RegisterWeapons(int) {
  // One bit per weapon index, four to a lower-case hexadecimal digit, lowest index first.
  char bits[264];
  I_strncpyz(bits, CL_GetConfigString(CS_ITEMS), sizeof(bits));
  for (int i = 1; i < 256; ++i) {
    const int digitIndex = i / 4;
    if (digitIndex >= static_cast<int>(strlen(bits))) break;
    const char c = bits[digitIndex];
    const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0);
    if (digit & (1 << (i % 4))) CG_RegisterWeapon(i);
  }
}

bool CG_RegisterImpactEffects(const char *) { return true; }
void CG_RegisterCommands(int) { ++cg_leastCounts.commandsRegistered; }
void CG_RemoveCommands(int) { --cg_leastCounts.commandsRegistered; }

void CG_FreeEntityDObj(int localClientNum, int entityNum) {
  if (centity_t *cent = CG_GetClientEntity(localClientNum, entityNum)) cent->dobjValid = 0;
}

void CG_InitLocalClientScripts(int) {}
void CG_ShutdownLocalClientScripts(int) { cg_leastCounts.scriptThreads = 0; }
void CG_ResetAimAssist(int) {}

void CG_ActiveFrame(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // The frame's time follows the client's server time; the snapshots are brought up to it.
  cg.oldTime = cg.time;
  cg.time = CL_GetServerTime(localClientNum);
  cg.frametime = cg.time - cg.oldTime;
  CG_ProcessSnapshots(localClientNum);
  if (cg.nextSnap) {
    const player_state_t &ps = cg.nextSnap->ps;
    CL_SetPredictedState(localClientNum, ps.origin, ps.velocity, ps.viewangles, ps.bobCycle, ps.movementDir,
                         ps.commandTime);
  }
  CL_QueueUserCmd(localClientNum);
  if (CL_PacketDue()) CL_WritePacket(localClientNum);
}

const cl_cgame_calls_t clCGameCalls = {CG_RegisterDvars, CG_Init, CG_Shutdown, CG_ActiveFrame, CG_GetUserCmdInput, CG_AimAssistMouse};
