// Least forms of the requests that joining and voice answer, and of the client
// channel, until those land: the requests get no reply and channel packets are counted and dropped.
#include "server/server.h"

namespace {
int g_channelPackets;
}

void SV_VoicePacket(net_address_t, msg_t *) {}
void SV_GetChallenge(net_address_t) {}
void SV_DirectConnect(net_address_t) {}
void SV_ReceiveStats(net_address_t, msg_t *) {}
void SV_ChannelPacket(net_address_t, msg_t *) { ++g_channelPackets; }
// Tests read how many channel packets reached the server.
int SV_LeastPacketCount() { return g_channelPackets; }
