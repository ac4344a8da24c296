// Least forms of the steps around a game frame that later work fills in: pings, the info
// configstrings and test clients, client messages and the online session upkeep.
#include "server/server.h"

bool SV_CheckTimeWrap() { return false; }
void SV_CalcPings() {}
void SV_UpdateConfigstrings() {}
void SV_SendClientMessages() {}
void SV_OnlineSessionFrame() {}
