// Least form of the voice step of a server message until the voice relay comes: the queue is
// emptied so that it never stays full.
#include "server/server.h"
#include "server/sv_snapshot.h"

void SV_SendClientVoiceData(sv_client_t *cl) { cl->voicePacketCount = 0; }
