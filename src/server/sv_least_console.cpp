// The server state other subsystems read, and the frame request that command execution honours.
#include "server/server_public.h"

int serverFramePending;
int serverState;
