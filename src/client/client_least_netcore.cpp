// Least forms of client services the network core calls, until the client lands: no prediction
// ring and no local client yet.
#include "client/client_public.h"

bool CL_FindArchivedPrediction(int, float *, float *, float *, int *, int *) { return false; }
bool CL_AnyLocalClientActive() { return false; }
