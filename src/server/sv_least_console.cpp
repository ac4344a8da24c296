// Least form until the server lands: no server runs, so no frame is ever due.
#include "server/server_public.h"

int serverFramePending;
int serverState;
void SV_RunFrame() {}
