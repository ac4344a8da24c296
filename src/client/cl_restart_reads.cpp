// What the client game reads of a restart of the map in progress.
#include "client/client.h"

bool CL_IsInServerFastRestart(int localClientNum) {
  return localClientNum == 0 && clientConnections[0].fastRestartFromServer != 0;
}
