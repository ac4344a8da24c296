// Least form of the client game's services; the client game replaces it.
#include "cgame/cgame_public.h"

#include "client/client_public.h"
#include "universal/universal_public.h"

void CG_ProcessSnapshots(int) {}
// No client game runs, so the local client controls no entity.
int cgLocalPlayerEntityNum = -1;

// Until the client game starts for real, its start loads the world's collision and returns.
void CG_Init(int, int, int, int) {
  char path[MAX_QPATH];
  Com_sprintf(path, sizeof(path), "maps/mp/%s.d3dbsp", Info_ValueForKey(CL_GetConfigString(0), "mapname"));
  CL_LoadWorldCollision(path);
}

void CG_Shutdown(int) {}

void CG_ActiveFrame(int localClientNum) {
  static cg_snapshot_t snap;
  if (CL_GetSnapshot(localClientNum, CL_GetLatestSnapshotNumber(localClientNum), &snap)) {
    const player_state_t &ps = snap.ps;
    CL_SetPredictedState(localClientNum, ps.origin, ps.velocity, ps.viewangles, ps.bobCycle, ps.movementDir,
                         ps.commandTime);
  }
  CL_QueueUserCmd(localClientNum);
  if (CL_PacketDue()) CL_WritePacket(localClientNum);
}

const cl_cgame_calls_t clCGameCalls = {CG_Init, CG_Shutdown, CG_ActiveFrame, CG_GetUserCmdInput, CG_AimAssistMouse};
