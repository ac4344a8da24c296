// The command packet: acknowledgements, the unacknowledged reliable commands, the recent user
// commands keyed against the last server command, the predicted origin; paced by cl_maxpackets.
#include <cstring>

#include "client/client.h"
#include "delta/delta_public.h"
#include "universal/universal_public.h"

namespace {
// These tags go out in three bits ahead of each block: the pending client commands first, then at
// most one move block, then the end tag that closes the body.
constexpr int CLC_MOVE = 0;
constexpr int CLC_MOVE_NO_DELTA = 1;
constexpr int CLC_CLIENTCOMMAND = 2;
constexpr int CLC_EOF = 3;
constexpr int MAX_PACKET_USERCMDS = 32;
// One byte of server id and two four-byte sequences: 1 + 4 + 4.
constexpr int PACKET_HEADER_BYTES = 9;

// Records what was just sent to the server, one row per server time. Indexes are wrapped by
// masking, so PREDICTION_HISTORY has to be a power of two; with the head at 0, head - 1 wraps to
// the last slot. A repeat of the newest row's time is dropped, so packets sent between two
// predictions add nothing.
void AppendPrediction(client_active_t &cl) {
  if (cl.predictionHistoryCount &&
      cl.predictionHistory[(cl.predictionHistoryHead - 1) & (PREDICTION_HISTORY - 1)].serverTime ==
          cl.predictedServerTime)
    return;
  predicted_state_t &row = cl.predictionHistory[cl.predictionHistoryHead & (PREDICTION_HISTORY - 1)];
  row.serverTime = cl.predictedServerTime;
  memcpy(row.origin, cl.predictedOrigin, sizeof(row.origin));
  memcpy(row.velocity, cl.predictedVelocity, sizeof(row.velocity));
  memcpy(row.viewangles, cl.predictedAngles, sizeof(row.viewangles));
  row.bobCycle = cl.predictedBobCycle;
  row.movementDir = cl.predictedMovementDir;
  cl.predictionHistoryHead = (cl.predictionHistoryHead + 1) & (PREDICTION_HISTORY - 1);
  // The count stops at the ring's size; from then on each new row replaces the oldest.
  if (cl.predictionHistoryCount < PREDICTION_HISTORY) ++cl.predictionHistoryCount;
}

// Gives the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000. The copy through
// memcpy avoids reading a float through an int pointer.
int FloatBits(float f) {
  int bits;
  memcpy(&bits, &f, sizeof(bits));
  return bits;
}
}  // namespace

// Keeps only the latest prediction. CL_WritePacket sends its origin and time with the next move
// block and files the whole state in the history.
void CL_SetPredictedState(int localClientNum, const float *origin, const float *velocity, const float *viewangles,
                          int bobCycle, int movementDir, int serverTime) {
  client_active_t &cl = clients[localClientNum];
  memcpy(cl.predictedOrigin, origin, sizeof(cl.predictedOrigin));
  memcpy(cl.predictedVelocity, velocity, sizeof(cl.predictedVelocity));
  memcpy(cl.predictedAngles, viewangles, sizeof(cl.predictedAngles));
  cl.predictedBobCycle = bobCycle;
  cl.predictedMovementDir = movementDir;
  cl.predictedServerTime = serverTime;
}

bool CL_PacketDue() {
  const client_connection_t &clc = clientConnections[0];
  const client_active_t &cl = clients[0];
  const connstate_t state = CL_State(0);
  if (clc.demoplaying || state == CA_CINEMATIC || state == CA_LOGO) return false;
  if (clientUIActives[0].downloadActive) return CL_SendTimeDue(clc.lastPacketSentTime, 50);
  // While still connecting, packets are held to the slow interval of 1000. Passing this test is
  // not enough for a remote server, since the packet rate below applies as well.
  if (state != CA_PRIMED && state != CA_ACTIVE && !CL_SendTimeDue(clc.lastPacketSentTime, 1000)) return false;
  const net_address_t &to = clc.netchan.remoteAddress;
  if (to.type == NA_LOOPBACK || NET_IsLanAddress(to)) return true;
  // A missing or non-positive setting falls back to 30, which gives 1000 / 30 = 33 ms between
  // packets and also keeps the division below away from zero.
  const int maxPackets = cl_maxpackets && cl_maxpackets->current.integer > 0 ? cl_maxpackets->current.integer : 30;
  const out_packet_t &previous = cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK];
  return ClockSince(cls.realtime, previous.p_realtime) >= 1000 / maxPackets;
}

// XORs the body in place with a running key, so the same call with the same connection state
// restores it. The key starts from three numbers folded to a byte and takes in one character of
// the latest server command per byte, shifted left by one at odd positions. With the text "abc"
// the characters used are a, b<<1, c, a<<1, b, c<<1.
void CL_ScramblePacketBody(uint8_t *data, int length) {
  const client_connection_t &clc = clientConnections[0];
  uint8_t key = static_cast<uint8_t>(clc.challenge ^ clc.serverMessageSequence ^ clients[0].serverId);
  const char *t = clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK];
  for (int i = 0, j = 0; i < length; ++i) {
    if (!t[j]) j = 0;
    key ^= static_cast<uint8_t>(static_cast<uint8_t>(t[j]) << (i & 1));
    // An empty text folds in zeros: what lies after its end is never read.
    if (t[j]) ++j;
    data[i] ^= key;
  }
}

void CL_WritePacket(int localClientNum) {
  client_connection_t &clc = clientConnections[localClientNum];
  client_active_t &cl = clients[localClientNum];
  const connstate_t state = CL_State(localClientNum);
  if (clc.demoplaying || state == CA_CINEMATIC || state == CA_LOGO || state < CA_CONNECTED) return;
  usercmd_t previous;
  // The first user command is encoded as a difference from a command derived from the snapshot's
  // player state; each later one is encoded against the command before it.
  MSG_UsercmdFromPlayerState(&previous, &cl.snap.ps);
  uint8_t body[CL_OUT_BUFFER];
  msg_t msg;
  MSG_Init(&msg, body, sizeof(body));
  // A demo's recorded acknowledgement can be any number, the int's end too: counted past it in 64
  // bits, where the next number wrapped to the least and the loop ran through the whole range.
  for (int64_t n = int64_t{clc.reliableAcknowledge} + 1; n <= clc.reliableSequence; ++n) {
    // Every command past the acknowledged one is repeated in each packet until the acknowledgement
    // moves on. With 5 acknowledged and 7 issued, commands 6 and 7 are written, each with its
    // number.
    MSG_WriteBits(&msg, CLC_CLIENTCOMMAND, 3);
    MSG_WriteLong(&msg, static_cast<int>(n));
    MSG_WriteString(&msg, clc.reliableCommands[n & RELIABLE_MASK]);
  }
  const int dup = cl_packetdup ? cl_packetdup->current.integer : 1;
  // The first packets reach back before the ring was written: those records count as command 0.
  const int back = clc.netchan.outgoingSequence - dup - 1;
  // The packet repeats the commands of the last dup packets. With dup 1 and sequence 10 the record
  // of packet 8 is read: if that ended at command 40 and the newest is 45, commands 41 to 45 are
  // sent.
  const int oldCmdNumber = back >= 0 ? cl.outPackets[back & PACKET_MASK].p_cmdNumber : 0;
  int count = cl.userCmdNumber - oldCmdNumber;
  int lastServerTime = 0;
  // The loop below counts back from the newest command, so the cap drops the oldest ones.
  if (count > MAX_PACKET_USERCMDS) {
    Com_Printf(CON_CHANNEL_CLIENT, "MAX_PACKET_USERCMDS\n");
    count = MAX_PACKET_USERCMDS;
  }
  if (count >= 1) {
    if (cl_showSend->current.enabled) Com_Printf(CON_CHANNEL_CLIENT, "(%i)", count);
    // A demo being recorded asks for a full snapshot to start from.
    const bool noDelta =
        clc.demowaiting || CL_NoDelta() || !cl.snap.valid || clc.serverMessageSequence != cl.snap.messageNum;
    MSG_WriteBits(&msg, noDelta ? CLC_MOVE_NO_DELTA : CLC_MOVE, 3);
    MSG_WriteByte(&msg, count);
    // The sequences used here also travel in the packet header, which tells the receiver which
    // server command text and message number went into the key.
    const int key = Com_HashString(clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK], 32) ^
                    clc.checksumFeed ^ clc.serverMessageSequence;
    for (int i = 0; i < count; ++i) {
      const usercmd_t &cmd = cl.userCmds[(cl.userCmdNumber - count + 1 + i) & CMD_MASK];
      MSG_WriteDeltaUsercmdKey(&msg, key, &previous, &cmd);
      previous = cmd;
    }
    lastServerTime = previous.serverTime;
    for (float f : cl.predictedOrigin) MSG_WriteLong(&msg, FloatBits(f));
    MSG_WriteLong(&msg, cl.predictedServerTime);
    AppendPrediction(cl);
  }
  MSG_WriteBits(&msg, CLC_EOF, 3);
  if (msg.overflowed) Com_Error(ERR_DROP, "Overflow compressed msg buf in CL_WritePacket()");
  uint8_t packet[CL_OUT_BUFFER * 2];
  // The header stays outside compression and scrambling. The sequences are stored low byte first,
  // at bytes 1 to 4 and 5 to 8.
  packet[0] = static_cast<uint8_t>(cl.serverId);
  for (int i = 0; i < 4; ++i) {
    packet[1 + i] = static_cast<uint8_t>(clc.serverMessageSequence >> (8 * i));
    packet[5 + i] = static_cast<uint8_t>(clc.serverCommandSequence >> (8 * i));
  }
  const int n = MSG_HuffmanCompress(msg.cursize, body, packet + PACKET_HEADER_BYTES);
  // Filed under the current sequence before transmission. Later calls read the command number to
  // choose what to repeat, and CL_PacketDue reads the time; the server time stays 0 when no
  // command was sent.
  cl.outPackets[clc.netchan.outgoingSequence & PACKET_MASK] = {cl.userCmdNumber, lastServerTime, cls.realtime};
  clc.lastPacketSentTime = cls.realtime;
  if (cl_showSend->current.enabled)
    Com_Printf(CON_CHANNEL_CLIENT, "%i to %s\n", n + PACKET_HEADER_BYTES, NET_AdrToString(clc.serverAddress));
  // Scrambling comes after compression and covers just the n compressed bytes.
  CL_ScramblePacketBody(packet + PACKET_HEADER_BYTES, n);
  Netchan_Transmit(&clc.netchan, n + PACKET_HEADER_BYTES, packet);
  while (clc.netchan.unsentFragments) Netchan_TransmitNextFragment(&clc.netchan);
}
