// Least forms of the server-message reader and the command packet until the client messages land:
// the reader keeps the server's reliable commands and, from a game state, its command sequence and
// server id; the packet carries the reliable commands not yet acknowledged and no user commands.
#include <cstring>

#include "client/client.h"
#include "universal/universal_public.h"

namespace {
constexpr int SVC_GAMESTATE = 1;
constexpr int SVC_CONFIGSTRING_MARK = 2;
constexpr int SVC_SERVERCOMMAND = 8;
constexpr int CLC_CLIENTCOMMAND = 2;
constexpr int CLC_EOF = 3;
// The configstring of the server's system info.
constexpr int SYSTEMINFO_CONFIGSTRING = 1;
constexpr int PACKET_HEADER_BYTES = 9;

uint8_t g_body[MAX_MSGLEN];

void ReadGameState(msg_t *in) {
  client_connection_t &clc = clientConnections[0];
  clc.serverCommandSequence = MSG_ReadLong(in);
  if (MSG_ReadByte(in) != SVC_CONFIGSTRING_MARK) return;
  const int count = MSG_ReadShort(in);
  int previous = -1;
  for (int i = 0; i < count && !in->overflowed; ++i) {
    const int index = MSG_ReadBit(in) ? previous + 1 : MSG_ReadBits(in, 12);
    const char *text = MSG_ReadBigString(in);
    if (index == SYSTEMINFO_CONFIGSTRING) clients[0].serverId = atoi(Info_ValueForKey(text, "sv_serverid"));
    previous = index;
  }
}
}  // namespace

void CL_ParseServerMessage(msg_t *msg) {
  client_connection_t &clc = clientConnections[0];
  const int coded = msg->cursize - msg->readcount;
  if (coded <= 0) return;
  const int length = MSG_HuffmanDecompress(msg->data + msg->readcount, coded, g_body, sizeof(g_body));
  msg_t in{};
  MSG_InitReadOnly(&in, g_body, length > 0 ? length : 0);
  MSG_BeginReading(&in);
  for (;;) {
    const int op = MSG_ReadByte(&in);
    if (in.overflowed || op != SVC_SERVERCOMMAND) {
      if (op == SVC_GAMESTATE && !in.overflowed) ReadGameState(&in);
      break;
    }
    const int number = MSG_ReadLong(&in);
    char text[MAX_STRING_CHARS];
    MSG_ReadStringBuffer(&in, text, sizeof(text));
    if (in.overflowed) break;
    // Only the next commands are kept: an old or far-future number would wrap over unread ones.
    if (number <= clc.serverCommandSequence || number - clc.serverCommandSequence > MAX_RELIABLE_COMMANDS) continue;
    I_strncpyz(clc.serverCommands[number & RELIABLE_MASK], text, MAX_STRING_CHARS);
    clc.serverCommandSequence = number;
  }
}

bool CL_PacketDue() {
  const client_connection_t &clc = clientConnections[0];
  const connstate_t state = CL_State(0);
  if (clc.demoplaying || state == CA_CINEMATIC || state == CA_LOGO) return false;
  if (state != CA_PRIMED && state != CA_ACTIVE && cls.realtime - clc.lastPacketSentTime < 1000) return false;
  return true;
}

void CL_QueueUserCmd(int) {}
void CL_SetCGameTime(int) {}

void CL_WritePacket(int) {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  const connstate_t state = CL_State(0);
  if (clc.demoplaying || state < CA_CONNECTED) return;
  uint8_t body[CL_OUT_BUFFER];
  msg_t msg;
  MSG_Init(&msg, body, sizeof(body));
  for (int n = clc.reliableAcknowledge + 1; n <= clc.reliableSequence; ++n) {
    MSG_WriteBits(&msg, CLC_CLIENTCOMMAND, 3);
    MSG_WriteLong(&msg, n);
    MSG_WriteString(&msg, clc.reliableCommands[n & RELIABLE_MASK]);
  }
  MSG_WriteBits(&msg, CLC_EOF, 3);
  if (msg.overflowed) Com_Error(ERR_DROP, "Overflow compressed msg buf in CL_WritePacket()");
  uint8_t packet[CL_OUT_BUFFER * 2];
  packet[0] = static_cast<uint8_t>(cl.serverId);
  for (int i = 0; i < 4; ++i) {
    packet[1 + i] = static_cast<uint8_t>(clc.serverMessageSequence >> (8 * i));
    packet[5 + i] = static_cast<uint8_t>(clc.serverCommandSequence >> (8 * i));
  }
  const int n = MSG_HuffmanCompress(msg.cursize, body, packet + PACKET_HEADER_BYTES);
  cl.outPackets[clc.netchan.outgoingSequence & PACKET_MASK] = {cl.userCmdNumber, 0, cls.realtime};
  clc.lastPacketSentTime = cls.realtime;
  if (cl_showSend->current.enabled)
    Com_Printf(CON_CHANNEL_CLIENT, "%i to %s\n", n + PACKET_HEADER_BYTES, NET_AdrToString(clc.serverAddress));
  uint8_t key = static_cast<uint8_t>(clc.challenge ^ clc.serverMessageSequence ^ cl.serverId);
  const char *t = clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK];
  uint8_t *data = packet + PACKET_HEADER_BYTES;
  for (int i = 0, j = 0; i < n; ++i) {
    if (!t[j]) j = 0;
    key ^= static_cast<uint8_t>(static_cast<uint8_t>(t[j]) << (i & 1));
    // An empty text folds in zeros: what lies after its end is never read.
    if (t[j]) ++j;
    data[i] ^= key;
  }
  Netchan_Transmit(&clc.netchan, n + PACKET_HEADER_BYTES, packet);
  while (clc.netchan.unsentFragments) Netchan_TransmitNextFragment(&clc.netchan);
}
