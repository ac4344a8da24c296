// Least form until the client lands: there is never an active connection, so every command that
// reaches the server connection is unknown (commands beginning with '-' are ignored silently).
#include "client/client_public.h"

#include "universal/universal_public.h"

void CL_ForwardCommandToServer(const char *) {
  const char *cmd = Cmd_GetArg(0);
  if (cmd[0] == '-') return;
  Com_Printf(CON_CHANNEL_CLIENT, "Unknown command \"%s\"\n", cmd);
}
