// Least form of the request that voice answers, until it lands: the request gets no reply.
#include "server/server.h"

void SV_VoicePacket(net_address_t, msg_t *) {}
