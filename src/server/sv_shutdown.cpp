// The end of a running server, the kill request that ends it from the frame, and the server id
// that every spawn advances.
#include <cstring>

#include "gfx/gfx_public.h"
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
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  Com_Printf(CON_CHANNEL_SERVER, "----- Server Shutdown -----\n");
  // The final message that carries the reason comes with snapshots (SV_FinalMessage).
  (void)reason;
  SV_ShutdownGameProgs();
  for (sv_client_t &cl : svs.clients)
    if (cl.state >= CS_CONNECTED) SV_DropClient(&cl, "EXE_DISCONNECTED");
  SV_ClearConfigstrings();
  memset(&sv, 0, sizeof(sv));
  serverState = SS_DEAD;
  Dvar_SetBoolByName("sv_running", false);
  // The server info names no map once none runs.
  Dvar_SetStringByName("mapname", "");
  // Clients, snapshot rings and challenges: nothing of this server survives it.
  memset(&svs, 0, sizeof(svs));
  Com_Printf(CON_CHANNEL_SERVER, "---------------------------\n");
}

void SV_AddKillServerCommand() { Cmd_AddCommand("killserver", SV_KillServer_f, &g_killServerCmd); }
