// The per-client scrambling of channel bodies and the last step of every server message: Huffman
// coding, scrambling, the channel, and the time of the client's next snapshot.
#include <cstring>

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

// Coded bodies can grow by 11/8 before the channel refuses them.
uint8_t g_sendBuffer[MAX_MSGLEN * 11 / 8 + 16];

}  // namespace

void SV_Netchan_Scramble(uint8_t *data, int length, uint8_t key, const char *text) {
  int j = 0;
  for (int i = 0; i < length; ++i) {
    if (!text[j]) j = 0;
    key ^= static_cast<uint8_t>(static_cast<uint8_t>(text[j]) << (i & 1));
    // An empty text folds in zeros: what lies after its end is never read.
    if (text[j]) ++j;
    data[i] ^= key;
  }
}

void SV_Netchan_Decode(sv_client_t *cl, uint8_t *data, int length) {
  const uint8_t key = static_cast<uint8_t>(cl->serverId ^ cl->challenge ^ cl->messageAcknowledge);
  SV_Netchan_Scramble(data, length, key,
                      cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text);
}

void SV_Netchan_Encode(sv_client_t *cl, uint8_t *data, int length) {
  const uint8_t key = static_cast<uint8_t>(cl->challenge ^ cl->netchan.outgoingSequence);
  SV_Netchan_Scramble(data, length, key, cl->lastClientCommandString);
}

int SV_RateMsec(const sv_client_t *cl, int messageSize) {
  const int bytes = messageSize < 1500 ? messageSize : 1500;
  int rate = cl->rate;
  if (sv_maxRate && sv_maxRate->current.integer) {
    if (sv_maxRate->current.integer < 1000) Dvar_SetInt(sv_maxRate, 1000);
    if (sv_maxRate->current.integer < rate) rate = sv_maxRate->current.integer;
  }
  if (rate <= 0) rate = 1000;
  const int msec = (bytes + 48) * 1000 / rate;
  const dvar_t *debugRate = Dvar_FindVar("sv_debugRate");
  if (debugRate && debugRate->current.enabled)
    Com_Printf(CON_CHANNEL_SERVER, "It would take %ims to send %i bytes to client %s (rate %i)\n", msec, bytes,
               cl->name, rate);
  return msec;
}

void SV_SendMessageToClient(msg_t *msg, sv_client_t *cl) {
  if (msg->cursize < 4) return;
  memcpy(g_sendBuffer, msg->data, 4);
  const int size = MSG_HuffmanCompress(msg->cursize - 4, msg->data + 4, g_sendBuffer + 4) + 4;
  if (cl->dropReason) SV_DropClient(cl, cl->dropReason);
  // A body that grew past what the channel carries cannot go out; the client cannot be kept.
  if (size > MAX_MSGLEN) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: client disconnected for msg overflow: %s\n", cl->name);
    NET_OutOfBandPrint(NS_SERVER, cl->netchan.remoteAddress, "disconnect");
    SV_DropClient(cl, "EXE_SERVERMESSAGEOVERFLOW");
    return;
  }
  client_frame_t &frame = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  frame.messageSize = size;
  frame_times_t &times = cl->frameTimes[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  times.messageSent = Sys_Milliseconds();
  times.messageAcked = -1;
  SV_Netchan_Encode(cl, g_sendBuffer + 4, size - 4);
  Netchan_Transmit(&cl->netchan, size, g_sendBuffer);
  if (!cl->netchan.unsentFragments) SV_ClearNextFrame(cl);

  const net_address_t &adr = cl->netchan.remoteAddress;
  if (adr.type == NA_LOOPBACK || NET_IsLanAddress(adr)) {
    cl->nextSnapshotTime = svs.time - 1;
    return;
  }
  int wait = SV_RateMsec(cl, size);
  if (wait < cl->snapshotMsec) {
    wait = cl->snapshotMsec;
    cl->rateDelayed = 0;
  } else {
    cl->rateDelayed = 1;
  }
  cl->nextSnapshotTime = svs.time + wait;
  if (cl->state != CS_ACTIVE && !cl->downloadName[0] && cl->nextSnapshotTime < svs.time + 1000)
    cl->nextSnapshotTime = svs.time + 1000;
}
