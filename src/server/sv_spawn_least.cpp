// Least form of the spawn's drop of a client (refused at a map change, timed out) until joining
// fills it in.
#include "server/server.h"

// Until clients can join there is nobody to tell: the slot only becomes a zombie.
void SV_LeastDropClient(sv_client_t *cl, const char *) {
  cl->state = CS_ZOMBIE;
  cl->lastPacketTime = svs.time;
}
