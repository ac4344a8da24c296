// Sending a built server message: Huffman coding after the plain leading command number, the
// outgoing scrambling, the channel, and the time of the client's next snapshot.
#include <cstring>

#include "server/server.h"
#include "server/sv_snapshot.h"
#include "sys/sys_public.h"

void SV_Netchan_Encode(const sv_client_t *cl, uint8_t *data, int length) {
  // Built at run time from values both ends hold; nothing secret and no integrity: it only keeps
  // casual observers from reading the stream.
  uint8_t key = static_cast<uint8_t>(cl->challenge ^ cl->netchan.outgoingSequence);
  const char *text = cl->lastClientCommandString;
  int j = 0;
  for (int i = 0; i < length; ++i) {
    if (!text[j]) j = 0;
    key ^= static_cast<uint8_t>(static_cast<uint8_t>(text[j]) << (i & 1));
    ++j;
    data[i] ^= key;
  }
}

void SV_SendMessageToClient(msg_t *msg, sv_client_t *cl) {
  static uint8_t coded[MAX_MSGLEN * 11 / 8 + 8];
  const int head = msg->cursize < 4 ? msg->cursize : 4;
  memcpy(coded, msg->data, static_cast<size_t>(head));
  int size = head + MSG_HuffmanCompress(msg->cursize - head, msg->data + head, coded + head);
  if (size > MAX_MSGLEN) size = MAX_MSGLEN;
  if (cl->dropReason) {
    const char *reason = cl->dropReason;
    cl->dropReason = nullptr;
    SV_LeastDropClient(cl, reason);
    return;
  }
  client_frame_t *frame = &cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  frame->messageSize = size;
  frame->messageSent = Sys_Milliseconds();
  frame->messageAcked = -1;
  SV_Netchan_Encode(cl, coded + head, size - head);
  Netchan_Transmit(&cl->netchan, size, coded);
  if (!cl->netchan.unsentFragments) SV_StartNewFrame(cl);

  if (cl->netchan.remoteAddress.type == NA_LOOPBACK || NET_IsLanAddress(cl->netchan.remoteAddress)) {
    cl->nextSnapshotTime = svs.time - 1;
    return;
  }
  int msec = SV_RateMsec(cl, size);
  if (msec < cl->snapshotMsec) {
    msec = cl->snapshotMsec;
    cl->rateDelayed = 0;
  } else {
    cl->rateDelayed = 1;
  }
  cl->nextSnapshotTime = svs.time + msec;
  if (cl->state != CS_ACTIVE && !cl->downloadName[0] && cl->nextSnapshotTime < svs.time + 1000)
    cl->nextSnapshotTime = svs.time + 1000;
}
