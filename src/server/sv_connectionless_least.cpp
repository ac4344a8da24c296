// Least forms of the requests that voice and the remote console answer, until those land: the
// requests get no reply.
#include "server/server.h"

void SV_VoicePacket(net_address_t, msg_t *) {}
void SV_RemoteCommand(net_address_t, msg_t *) {}
