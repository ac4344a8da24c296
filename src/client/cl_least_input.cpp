// The least form of the client game's scoreboard test, until the client game's HUD lands: no
// scoreboard is up.
#include "client/client.h"

bool CL_IsScoreboardUp(int) { return false; }
