// Least forms of the spawn's steps that joining and the online session fill in later: the drop of
// a client (refused at a map change, timed out) and the fetch of the stored XP multiplier.
#include "server/server.h"

// Until clients can join there is nobody to tell: the slot only becomes a zombie.
void SV_LeastDropClient(sv_client_t *cl, const char *) {
  cl->state = CS_ZOMBIE;
  cl->lastPacketTime = svs.time;
}

void SV_FetchXpMultiplier() {}
