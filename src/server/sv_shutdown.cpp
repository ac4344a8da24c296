// The end of a running server, the kill request that ends it from the frame, and the server id
// that every spawn advances.
#include "server/server.h"

namespace {

cmd_function_s g_killServerCmd;
int g_serverId;

// Ends the server at the start of the next frame, outside the command's own execution.
void SV_KillServer_f() { sv.killServer = 1; }

}  // namespace

int SV_AdvanceServerId() {
  // The high four bits count spawns and are never 0; the low four are the map restarts'.
  g_serverId = ((g_serverId & 0xF0) + 0x10) & 0xF0;
  if (!g_serverId) g_serverId = 0x10;
  if (sv_serverid) Dvar_SetInt(sv_serverid, g_serverId);
  return g_serverId;
}

void SV_Shutdown(const char *reason) {
  const dvar_t *running = Dvar_FindVar("sv_running");
  if (!running || !running->current.enabled) return;
  Com_Printf(CON_CHANNEL_SERVER, "----- Server Shutdown -----\n");
  // No client can join yet, so there is nobody to tell the reason.
  (void)reason;
  SV_ShutdownGameProgs();
  SV_ClearConfigstrings();
  sv.state = SS_DEAD;
  serverState = SS_DEAD;
  sv.timeResidual = 0;
  sv.killServer = 0;
  sv.killReason = nullptr;
  Dvar_SetBoolByName("sv_running", false);
  svs.time = 0;
  Com_Printf(CON_CHANNEL_SERVER, "---------------------------\n");
}

void SV_AddKillServerCommand() { Cmd_AddCommand("killserver", SV_KillServer_f, &g_killServerCmd); }
