// Packets that reach the client: out-of-band commands (answered only from the peers that may send
// them), sequenced packets from the server through the net channel, the server's disconnect
// notices, and voice packets in both directions.
#include <cstdio>
#include <cstring>

#include "client/cl_stats.h"
#include "client/client.h"
#include "online/online_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int MAX_VOICE_COUNT = 40;
// Inclusive: talkers run from 0 to 63. The number arrives as a byte that can say up to 255 and
// indexes cls.talkerMuted, so it is tested against this first.
constexpr int MAX_VOICE_TALKER = 63;
// A frame's length travels in one byte on the wire.
constexpr int VOICE_WIRE_FRAME_MAX = 255;
constexpr int VOICE_SEND_INTERVAL = 200;

// Pops the out-of-band command's tokenisation whichever way its handler leaves.
struct TokenizeGuard {
  ~TokenizeGuard() { Cmd_EndTokenizedString(); }
};

// The base address leaves out the port, so another port of the server's host passes too. Without
// the state test, an address left from an ended connection could still match.
bool FromServer(net_address_t from) {
  return CL_State(0) >= CA_CONNECTING && NET_CompareBaseAdr(from, clientConnections[0].serverAddress);
}

bool DownloadInProgress() { return clientUIActives[0].downloadActive != 0; }

// Moves the connection from CA_CONNECTING to CA_CHALLENGING. A repeated response then fails the
// state test, so it cannot replace the challenge number, from which CL_Netchan_Decode later starts
// its key.
void ChallengeResponse(net_address_t from) {
  client_connection_t &clc = clientConnections[0];
  // Only the host being connected to: anyone else could move the connection to an address of
  // their choosing.
  if (CL_State(0) != CA_CONNECTING || !NET_CompareBaseAdr(from, clc.serverAddress)) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_CHALLENGE))
      Com_Printf(CON_CHANNEL_CLIENT, "Unwanted challenge response received.  Ignored.\n");
    return;
  }
  clc.challenge = atoi(Cmd_GetArg(1));
  CL_SetState(0, CA_CHALLENGING);
  clc.connectPacketCount = 0;
  clc.connectTime = CONNECT_NOW;
  // The id counts only if the text decodes to exactly 8 bytes; otherwise it stays 0. The lowest
  // byte comes first: 01 02 and six zeros give 0x201.
  uint8_t id[8] = {};
  uint64_t onlineId = 0;
  if (Live_Base64Decode(Cmd_GetArg(2), id, sizeof(id)) == 8)
    for (int i = 0; i < 8; ++i) onlineId |= static_cast<uint64_t>(id[i]) << (8 * i);
  clc.serverOnlineId = onlineId;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "CHALLENGERESPONSE: Got server licenseid %llx\n",
             static_cast<unsigned long long>(onlineId));
  clc.serverAddress = from;  // the server may answer from another port of the same host
  Com_DPrintf(CON_CHANNEL_CLIENT, "challenge: %d\n", clc.challenge);
}

void ConnectResponse(net_address_t from) {
  client_connection_t &clc = clientConnections[0];
  const connstate_t state = CL_State(0);
  if (state >= CA_CONNECTED) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_CONNECT))
      Com_Printf(CON_CHANNEL_CLIENT, "Dup connect received.  Ignored.\n");
    return;
  }
  if (state != CA_CHALLENGING) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_CONNECT))
      Com_Printf(CON_CHANNEL_CLIENT, "connectResponse packet while not connecting.  Ignored.\n");
    return;
  }
  if (!NET_CompareBaseAdr(from, clc.serverAddress)) {
    if (!CL_RemotePrintAllowed(CL_REMOTE_PRINT_CONNECT)) return;
    Com_Printf(CON_CHANNEL_CLIENT, "connectResponse from a different address.  Ignored.\n");
    char sender[64];
    I_strncpyz(sender, NET_AdrToString(from), sizeof(sender));
    Com_Printf(CON_CHANNEL_CLIENT, "%s should have been %s\n", sender, NET_AdrToString(clc.serverAddress));
    return;
  }
  // Binds the channel to the sender's full address, port included; CL_ProcessPacket and
  // CL_DisconnectPacket compare with that from now on. The buffers are part of clc and must last
  // as long as the channel.
  Netchan_Setup(NS_CLIENT1, &clc.netchan, from, CL_NetQPort(), clc.netchanOutgoingBuffer, CL_OUT_BUFFER,
                clc.netchanIncomingBuffer, CL_FRAGMENT_BUFFER);
  // The server's mod folder has stats of its own.
  if (I_stricmp(Cmd_GetArg(1), Dvar_GetStringByName("fs_game"))) CL_ReadPlayerStats(Cmd_GetArg(1));
  // Comes after the possible reload above, so that the stats sent are those of the server's mod
  // folder.
  CL_BeginSendingStats();
}

void StatResponse(net_address_t from) {
  client_connection_t &clc = clientConnections[0];
  if (!FromServer(from)) return;
  const connstate_t state = CL_State(0);
  if (state > CA_SENDINGSTATS) {
    Com_Printf(CON_CHANNEL_CLIENT, "Dup statResponse received.  Ignored.\n");
    return;
  }
  if (state < CA_SENDINGSTATS) {
    Com_Printf(CON_CHANNEL_CLIENT, "statResponse packet while not syncing stats.  Ignored.\n");
    return;
  }
  // A bit mask of the stats packets the server still wants; 0 ends the upload and makes the client
  // connected.
  const int needed = atoi(Cmd_GetArg(1));
  if (!needed) {
    CL_SetState(0, CA_CONNECTED);
    clc.statsPacketsNeeded = 0;
  } else {
    clc.statsPacketsNeeded = static_cast<uint8_t>(needed & STATS_ALL_PACKETS);
  }
  clc.lastPacketTime = cls.realtime;
  clc.lastPacketSentTime = SEND_NOW;
}

// The marker and the command line have been read by CL_ConnectionlessPacket, so the string read
// here is the text behind them.
void PrintPacket(msg_t *msg, net_address_t from) {
  // Only the server's texts are shown: anyone else could fill the console and the message box. A
  // logged-in remote console's target answers its commands the same way.
  if (!FromServer(from)) {
    const bool rconReply = clBrowser.rconPassword[0] && CL_State(0) < CA_CONNECTED &&
                           clBrowser.rconAddress.type == NA_IP && NET_CompareAdr(from, clBrowser.rconAddress);
    if (rconReply) Com_Printf(CON_CHANNEL_CLIENT, "%.2047s", MSG_ReadBigString(msg));
    return;
  }
  const char *text = MSG_ReadBigString(msg);
  I_strncpyz(clientConnections[0].serverMessage, text, sizeof(clientConnections[0].serverMessage));
  Com_Printf(CON_CHANNEL_CLIENT, "%.2047s", text);
}

void LoadingNewMap(msg_t *msg, net_address_t from) {
  if (!FromServer(from) || DownloadInProgress()) return;
  Menu_CloseAll();
  Cbuf_AddText(0, "uploadStats\n");
  char mapName[MAX_STRING_CHARS], gametype[MAX_STRING_CHARS];
  MSG_ReadStringLine(msg, mapName);
  // Cuts the name to 63 characters: one of 70 loses its last 7, while a shorter one ends before
  // this byte and stays whole.
  mapName[63] = 0;
  MSG_ReadStringLine(msg, gametype);
  CL_SetState(0, CA_CONNECTED);
  CL_ServerChangingMap(mapName, gametype);
}

void RequestStats(net_address_t from) {
  if (!FromServer(from) || DownloadInProgress() || CL_State(0) < CA_CONNECTING) return;
  if (CL_State(0) == CA_SENDINGSTATS) return;
  CL_BeginSendingStats();
}

// Names are compared without regard to case and an unknown one is ignored. Handlers find their
// arguments in the tokenised command line, or read on in msg behind it.
void ConnectionlessCommand(msg_t *msg, net_address_t from) {
  const char *c = Cmd_GetArg(0);
  const connstate_t state = CL_State(0);
  if (!I_stricmp(c, "v")) {
    if (FromServer(from)) CL_VoicePacket(msg);
  } else if (!I_stricmp(c, "vt") || !I_stricmp(c, "relay")) {
  } else if (!I_stricmp(c, "challengeResponse")) {
    ChallengeResponse(from);
  } else if (!I_stricmp(c, "connectResponse")) {
    ConnectResponse(from);
  } else if (!I_stricmp(c, "statResponse")) {
    StatResponse(from);
  } else if (!I_stricmp(c, "infoResponse")) {
    CL_HandleInfoResponse(from, msg, CL_BrowserMilliseconds());
  } else if (!I_stricmp(c, "statusResponse")) {
    CL_HandleStatusResponse(from, msg);
  } else if (!I_stricmp(c, "disconnect")) {
    // The sender is tested by host here and by full address in CL_DisconnectPacket. Null stands
    // for a notice without a reason.
    if (FromServer(from)) CL_DisconnectPacket(0, from, Cmd_Argc() >= 2 ? Cmd_GetArg(1) : nullptr);
  } else if (!I_stricmp(c, "echo")) {
    // Never answered: a reply to whatever address a packet claims would reflect traffic at it.
  } else if (!I_stricmp(c, "print")) {
    PrintPacket(msg, from);
  } else if (!I_stricmp(c, "error")) {
    if (state != CA_DISCONNECTED && FromServer(from)) Com_Error(ERR_DROP, "%s", MSG_ReadBigString(msg));
  } else if (!I_stricmp(c, "updateResponse")) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_UPDATE))
      Com_DPrintf(CON_CHANNEL_CLIENT, "CL_UpdateInfoPacket:  Auto-Updater has bad address\n");
  } else if (!I_strnicmp(c, "getserversResponse", 18)) {
    // The master server's list arrives with the browser.
  } else if (!I_stricmp(c, "loadingnewmap")) {
    LoadingNewMap(msg, from);
  } else if (!I_stricmp(c, "requeststats")) {
    RequestStats(from);
  } else if (!I_stricmp(c, "fastrestart")) {
    clientConnections[0].fastRestartFromServer = state == CA_ACTIVE && FromServer(from) ? 1 : 0;
  }
}

}  // namespace

// ---- out-of-band packets --------------------------------------------------------------------------

void CL_ConnectionlessPacket(int, msg_t *msg, net_address_t from) {
  // CL_ProcessPacket has already read the leading -1, so reading starts over and the marker is
  // skipped again.
  MSG_BeginReading(msg);
  MSG_ReadLong(msg);
  char line[MAX_STRING_CHARS];
  MSG_ReadStringLine(msg, line);
  if (showpackets && showpackets->current.integer)
    Com_Printf(CON_CHANNEL_SYSTEM, "recv: %s->'%s'\n", NET_AdrToString(from), line);
  Cmd_TokenizeString(line);
  // Must follow Cmd_TokenizeString and outlive the handler, whose Cmd_GetArg calls need the tokens
  // it pops.
  TokenizeGuard guard;
  ConnectionlessCommand(msg, from);
}

// Ends the connection on the server's notice, but not until the server has been silent for 3
// seconds: with the last packet at 10000, a notice at 11500 is ignored and one at 13000 is taken.
void CL_DisconnectPacket(int localClientNum, net_address_t from, const char *reason) {
  const client_connection_t &clc = clientConnections[localClientNum];
  if (CL_State(localClientNum) < CA_CONNECTING) return;
  if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) return;
  // A late copy of a notice must not end the next connection.
  if (ClockSince(cls.realtime, clc.lastPacketTime) < 3000) return;
  // Relies on Com_Error not returning: with a reason, the general message below is not reached.
  if (reason) CL_DropWithReason(reason);
  Com_Error(ERR_DROP, "EXE_SERVER_DISCONNECTED");
}

void CL_DropWithReason(const char *reason) {
  Com_Error(ERR_SERVERDISCONNECT, "EXE_SERVERDISCONNECTREASON\x15%s", reason);
}

// ---- sequenced packets --------------------------------------------------------------------------

void CL_Netchan_Decode(uint8_t *data, int length) {
  const client_connection_t &clc = clientConnections[0];
  // Only the low byte counts: challenge 0x1234 and sequence 5 start the key at 0x31.
  uint8_t key = static_cast<uint8_t>(clc.challenge ^ clc.serverMessageSequence);
  const char *s = clc.reliableCommands[clc.reliableAcknowledge & RELIABLE_MASK];
  int index = 0;
  for (int j = 0; j < length; ++j) {
    // The text starts over when it runs out. From key 0x31 with the text "ab", 'a' (0x61) gives
    // 0x50, 'b' shifted to 0xC4 gives 0x94, and 'a' again gives 0xF5.
    if (!s[index]) index = 0;
    key ^= static_cast<uint8_t>(static_cast<uint8_t>(s[index]) << (j & 1));
    data[j] ^= key;
    // An empty text folds in zeros: what lies after its end is never read.
    if (s[index]) ++index;
  }
}

namespace {
int g_processedPackets;
}  // namespace

int CL_ProcessedPacketCount() { return g_processedPackets; }

// Out-of-band packets go first, since they have to work before there is a connection. A sequenced
// one must pass the state, size and address tests before the net channel sees it.
void CL_ProcessPacket(net_address_t from, msg_t *msg, int) {
  ++g_processedPackets;
  client_connection_t &clc = clientConnections[0];
  MSG_BeginReading(msg);
  const int first = MSG_ReadLong(msg);
  if (msg->cursize >= 4 && first == -1) {
    CL_ConnectionlessPacket(0, msg, from);
    return;
  }
  const connstate_t state = CL_State(0);
  // These three come before the sender is known to be the server.
  if (state < CA_CONNECTED) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_SEQUENCED))
      Com_DPrintf(CON_CHANNEL_CLIENT, "%s: Got msg sequence %i but connstate (%i) is < CA_CONNECTED\n",
                  NET_AdrToString(from), first, state);
    return;
  }
  if (msg->cursize < 4) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_SEQUENCED))
      Com_Printf(CON_CHANNEL_CLIENT, "%s: Runt packet\n", NET_AdrToString(from));
    return;
  }
  if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_SEQUENCED))
      Com_DPrintf(CON_CHANNEL_CLIENT, "%s:sequenced packet without connection\n", NET_AdrToString(from));
    return;
  }
  // Set before the channel judges the packet, so one it turns down still counts as a sign of life.
  clc.lastPacketTime = cls.realtime;
  if (!Netchan_Process(&clc.netchan, msg)) return;
  const int oldMessageSequence = clc.serverMessageSequence;
  const int oldAcknowledge = clc.reliableAcknowledge;
  // Lowest byte first, with the top bit cleared so that the number is never negative: 05 01 00 80
  // gives 0x105.
  clc.serverMessageSequence = static_cast<int>(static_cast<uint32_t>(msg->data[0]) | (msg->data[1] << 8) |
                                               (msg->data[2] << 16) | (static_cast<uint32_t>(msg->data[3]) << 24)) &
                              0x7FFFFFFF;
  // Taken before the acknowledgement is read, so the count given to CL_RecordParsedMessage leaves
  // its 4 bytes out.
  const int headerBytes = msg->readcount;
  clc.reliableAcknowledge = MSG_ReadLong(msg);
  // Only an acknowledgement of a command that was queued and may still be in the ring is believed.
  if (msg->overflowed || clc.reliableAcknowledge > clc.reliableSequence) {
    clc.serverMessageSequence = oldMessageSequence;
    clc.reliableAcknowledge = oldAcknowledge;
    return;
  }
  if (clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS) {
    // The commands count as received; the dropped message is not acknowledged as read.
    clc.serverMessageSequence = oldMessageSequence;
    clc.reliableAcknowledge = clc.reliableSequence;
    return;
  }
  CL_Netchan_Decode(msg->data + msg->readcount, msg->cursize - msg->readcount);
  CL_ParseServerMessage(msg);
  // The parser reports failure through this flag alone and has put serverCommandSequence back
  // itself; the two numbers set here are put back here.
  if (msg->overflowed) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "ignoring illegible message\n");
    clc.serverMessageSequence = oldMessageSequence;
    clc.reliableAcknowledge = oldAcknowledge;
    return;
  }
  CL_RecordParsedMessage(msg, headerBytes);
}

// ---- voice --------------------------------------------------------------------------------------

bool CL_VoiceTransmitAllowed() {
  return CL_DvarInt("sv_voice") && cl_voice->current.enabled && CL_DvarInt("rate") >= 5000 && CL_State(0) == CA_ACTIVE &&
         (CL_IsTalking() || clVoice.count > 0);
}

void CL_InitVoiceHooks() {
  snd_voice_client_t hooks{};
  hooks.sendAllowed = CL_VoiceTransmitAllowed;
  // Returns count even for a frame that was refused, so the sound code does not learn of the drop.
  hooks.queueFrame = [](const uint8_t *bytes, int count) {
    CL_QueueVoicePacket(bytes, count);
    return count;
  };
  hooks.flush = CL_VoiceSendFrame;
  hooks.talking = CL_IsTalking;
  Voice_SetClientHooks(hooks);
}

void CL_QueueVoicePacket(const uint8_t *data, int length) {
  if (length <= 0 || !CL_VoiceTransmitAllowed()) return;
  // The wire's length byte cannot carry more; the encoder never makes such a frame.
  if (length > VOICE_WIRE_FRAME_MAX) {
    Com_DPrintf(CON_CHANNEL_SOUND, "Voice frame of %i bytes refused\n", length);
    return;
  }
  if (clVoice.count >= VOICE_QUEUE_SLOTS) return;
  memcpy(clVoice.packets[clVoice.count].data, data, static_cast<size_t>(length));
  clVoice.packets[clVoice.count].length = length;
  ++clVoice.count;
  CL_VoiceSendFrame();
}

void CL_VoiceSendFrame() {
  const int now = Sys_Milliseconds();
  // Waits for 200 ms or a tenth frame: after a send at 1000, three frames queued at 1060 wait for
  // a call at 1200 or later, while ten go at once.
  if (now - clVoice.lastVoiceSendTime < VOICE_SEND_INTERVAL && clVoice.count <= 9) return;
  if (clVoice.count) {
    CL_SendVoicePacket();
    // Emptied whatever CL_SendVoicePacket did: frames it left out are dropped, not sent late.
    clVoice.count = 0;
  }
  clVoice.lastVoiceSendTime = now;
}

void CL_SendVoicePacket() {
  const client_connection_t &clc = clientConnections[0];
  const connstate_t state = CL_State(0);
  if (clc.demoplaying || state < CA_LOADING) return;
  uint8_t buffer[CL_OUT_BUFFER];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteString(&msg, "v");
  MSG_WriteShort(&msg, clc.qport);
  // The number of frames that fit is not known yet, so a 0 holds the place and is overwritten
  // after the loop.
  const int countAt = msg.cursize;
  MSG_WriteByte(&msg, 0);
  int count = 0;
  for (int i = 0; i < clVoice.count; ++i) {
    const int length = clVoice.packets[i].length;
    // The out-of-band header takes 4 bytes of the packet; frames that do not fit stay out.
    if (msg.cursize + 1 + length + 4 > msg.maxsize) break;
    MSG_WriteByte(&msg, length);
    MSG_WriteData(&msg, clVoice.packets[i].data, length);
    ++count;
  }
  buffer[countAt] = static_cast<uint8_t>(count);
  if (!count) return;
  NET_OutOfBandDataQuiet(clc.netchan.sock, clc.serverAddress, msg.data, msg.cursize);
  if (cl_showSend->current.enabled) Com_Printf(CON_CHANNEL_CLIENT, "voice: %i\n", msg.cursize);
}

// Each frame comes as talker, length and data. Frames before a bad one have already been handled;
// the rest of the packet is dropped.
void CL_VoicePacket(msg_t *msg) {
  const int count = MSG_ReadByte(msg);
  if (msg->overflowed || count <= 0 || count > MAX_VOICE_COUNT) return;
  uint8_t data[VOICE_WIRE_FRAME_MAX];
  for (int i = 0; i < count; ++i) {
    const int talker = MSG_ReadByte(msg);
    const int length = MSG_ReadByte(msg);
    // A frame must lie whole inside the message.
    if (msg->overflowed || length <= 0 || length > MSG_BytesLeft(msg)) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "Invalid server voice packet of %i bytes\n", msg->cursize);
      return;
    }
    MSG_ReadData(msg, data, length);
    if (talker > MAX_VOICE_TALKER) {
      Com_DPrintf(CON_CHANNEL_CLIENT, "Invalid voice packet - talker was %i\n", talker);
      return;
    }
    // A muted talker's frame has been read all the same, which leaves the position at the next
    // frame.
    if (!cls.talkerMuted[talker] && cl_voice->current.enabled) SND_PlayVoicePacket(talker, data, length);
  }
}

// True for under 300 ms after a talker was heard: a time of 5000 still counts at 5250 but no
// longer at 5300.
bool CL_IsRecentMark(int talker) {
  if (talker < 0 || talker > MAX_VOICE_TALKER) return false;
  // A talker never heard has no time: the clock starts near 0 with the process.
  const int heard = SND_TalkTime(talker);
  return heard && Sys_Milliseconds() - heard < 300;
}
