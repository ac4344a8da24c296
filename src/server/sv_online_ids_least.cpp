// Least form of the online identities the server hands out until the online glue provides them:
// no online service exists here, so the ids are fixed local values and no ticket passes.
#include "server/server.h"

int SV_LocalAccountId() { return 1; }
uint64_t SV_LocalOnlineId() { return 0x0110000100000001ull; }
uint64_t SV_OnlineSessionId() { return 0; }
bool SV_OnlineCheckTicket(const uint8_t *, int, uint64_t *, uint64_t *) { return false; }
