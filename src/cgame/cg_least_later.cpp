// Least forms of the client game's later work, called by its start, shutdown and snapshot
// processing: server commands reach the client game's dispatch, entity events, dogs and client
// scripts are only counted.
#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"

cg_least_counts_t cg_leastCounts;

void CG_ExecuteNewServerCommands(int localClientNum, int latestSequence) {
  cgs_t &cgs = cgsArray[localClientNum];
  // A demo's command numbers can jump across the int range: every one the client no longer holds is
  // skipped there, at once rather than one by one (which froze playback for seconds).
  if (cgArray[localClientNum].demoPlayback &&
      int64_t{latestSequence} - cgs.serverCommandSequence > CL_MAX_RELIABLE_COMMANDS)
    cgs.serverCommandSequence = latestSequence - CL_MAX_RELIABLE_COMMANDS;
  // A command handed over stays tokenised for the client game to read; its tokenisation ends once
  // it ran (left open, eight chat lines would end the connection).
  while (cgs.serverCommandSequence < latestSequence) {
    if (!CL_CGameNeedsServerCommand(localClientNum, ++cgs.serverCommandSequence)) continue;
    CG_ServerCommand(localClientNum);
    Cmd_EndTokenizedString();
  }
}

void CG_PlayerStateEvents(int, const player_state_t *, const player_state_t *) {}

void CG_BuildPredictedItemList(int localClientNum, const cg_snapshot_t *snap) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg.predictedItemsClient = localClientNum;
  cg.predictedItemCount = 0;
  const int count = snap->numEntities < CG_MAX_SNAPSHOT_ENTITIES ? snap->numEntities : CG_MAX_SNAPSHOT_ENTITIES;
  for (int i = 0; i < count; ++i) {
    // Only server entities (0..1023) are items that prediction foresees.
    if (snap->entities[i].eType != ET_ITEM || snap->entities[i].number < 0 || snap->entities[i].number >= CG_MAX_ENTITIES)
      continue;
    if (centity_t *cent = CG_GetClientEntity(localClientNum, snap->entities[i].number))
      cg.predictedItems[cg.predictedItemCount++] = cent;
  }
}

void CG_PlayAnimScriptSound(int, int) { ++cg_leastCounts.animScriptSounds; }

// Without a screen update (no renderer started) the client's own frame runs the client game's.
void CG_ActiveFrame(int localClientNum) {
  if (SCR_IsScreenSystemUp()) return;
  CG_RunClientFrame(CL_GetServerTime(localClientNum), localClientNum, false, false, 0, true);
}

void CG_DrawDeveloperOverlays(int localClientNum) {
  CG_DrawDebugOverlays(localClientNum);
  CG_DrawDebugInfo(localClientNum);
}

const cl_cgame_calls_t clCGameCalls = {CG_RegisterDvars,   CG_Init,           CG_Shutdown,       CG_ActiveFrame,
                                       CG_RunClientFrame,  CG_GetUserCmdInput, CG_AimAssistMouse, CG_AimAssistGamepad,
                                       CG_ArchiveState,    CG_GamepadKeyOverride, CG_DrawDeveloperOverlays,
                                       CG_SpectatorButtonStep, CG_ScoreboardKey,   CG_NextSnapshotIsIntermission};
