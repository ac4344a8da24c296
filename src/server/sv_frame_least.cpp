// Least form of the step around a game frame that later work fills in: the online session upkeep.
#include "server/server.h"

void SV_OnlineSessionFrame() {}
