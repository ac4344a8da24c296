// The voice relay: coded voice frames arrive in connectionless "v" packets, are routed (by the
// game's rule once the talker is in the game, to everyone who wants voice before that) into each
// listener's queue, and leave with the listener's next server message. The data is never decoded;
// every size a client sends is checked before the bytes are used.
#include <cstdlib>

#include "server/server.h"
#include "server/sv_snapshot.h"

namespace {

// A frame's size travels in one byte; 0 is no frame.
constexpr int MAX_VOICE_FRAME_SIZE = 255;
// Each talker's frames per second that are passed on; the rest are dropped, so a flood from one
// client cannot be multiplied into the listeners' traffic.
constexpr int VOICE_FRAMES_PER_SECOND = 60;
constexpr int VOICE_BUDGET_WINDOW_MSEC = 1000;

struct talker_budget_t {
  int windowStart;
  int frames;
};
talker_budget_t g_budgets[SV_MAX_CLIENTS];

int MaxClients() {
  const int count = sv_maxclients ? sv_maxclients->current.integer : SV_MAX_CLIENTS;
  return count < SV_MAX_CLIENTS ? count : SV_MAX_CLIENTS;
}

bool VoiceOn() { return sv_voice && sv_voice->current.enabled; }

// The sender must match a slot's whole address and qport: voice never moves a client's address, so
// a packet from another port cannot speak for (or redirect) someone else's slot.
sv_client_t *FindTalker(net_address_t from, int qport) {
  for (int i = 0; i < MaxClients(); ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state == CS_FREE || cl.netchan.qport != qport) continue;
    if (NET_CompareAdr(from, cl.netchan.remoteAddress)) return &cl;
  }
  return nullptr;
}

bool BudgetAllows(int talker) {
  talker_budget_t &budget = g_budgets[talker];
  if (svs.time - budget.windowStart >= VOICE_BUDGET_WINDOW_MSEC || svs.time < budget.windowStart) {
    budget.windowStart = svs.time;
    budget.frames = 0;
  }
  if (budget.frames >= VOICE_FRAMES_PER_SECOND) return false;
  ++budget.frames;
  return true;
}

// The next frame of the packet; false ends the packet (a bad size, or the packet ends early).
bool ReadFrame(const sv_client_t *cl, msg_t *msg, uint8_t *data, int *size) {
  *size = MSG_ReadByte(msg);
  if (msg->overflowed) return false;
  if (*size < 1 || *size > MAX_VOICE_FRAME_SIZE) {
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
      Com_Printf(CON_CHANNEL_SERVER, "Received invalid voice packet of size %i from %s\n", *size, cl->name);
    return false;
  }
  MSG_ReadData(msg, data, *size);
  return !msg->overflowed;
}

// Reads every frame of the packet and hands each one that the talker's budget allows on.
template <typename Relay>
void ReadFrames(sv_client_t *cl, msg_t *msg, Relay relay) {
  const int count = MSG_ReadByte(msg);
  if (msg->overflowed) return;
  uint8_t data[MAX_VOICE_PACKET_DATA];
  for (int i = 0; i < count; ++i) {
    int size = 0;
    if (!ReadFrame(cl, msg, data, &size)) return;
    if (BudgetAllows(SV_ClientNum(cl))) relay(data, size);
  }
}

}  // namespace

void SV_PlayerVoice(sv_client_t *cl, msg_t *msg) {
  if (!VoiceOn()) return;
  ReadFrames(cl, msg, [cl](const uint8_t *data, int size) {
    if (cl->gameEntity && cl->gameEntity->client) sv_gameHooks.relayVoice(cl->gameEntity, data, size);
  });
}

void SV_PreGameVoice(sv_client_t *cl, msg_t *msg) {
  if (!VoiceOn()) return;
  const int talker = SV_ClientNum(cl);
  ReadFrames(cl, msg, [talker](const uint8_t *data, int size) {
    for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
      const sv_client_t &listener = svs.clients[i];
      if (i == talker || listener.state < CS_CONNECTED || !listener.sendVoice) continue;
      if (SV_ClientHasClientMuted(i, talker)) continue;
      SV_QueueVoicePacket(talker, i, data, size);
    }
  });
}

void SV_VoicePacket(net_address_t from, msg_t *msg) {
  const int qport = MSG_ReadShort(msg) & 0xFFFF;
  if (msg->overflowed) return;
  sv_client_t *cl = FindTalker(from, qport);
  if (!cl || cl->state == CS_ZOMBIE) return;
  cl->lastPacketTime = svs.time;
  if (cl->state == CS_ACTIVE) SV_PlayerVoice(cl, msg);
  else SV_PreGameVoice(cl, msg);
}

void SV_SendClientVoiceData(sv_client_t *cl) {
  if (cl->state != CS_ACTIVE || cl->voicePacketCount <= 0) return;
  // Forty frames of at most 256 bytes fit many times over.
  uint8_t buffer[16384];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteString(&msg, "v");
  MSG_WriteByte(&msg, cl->voicePacketCount);
  for (int i = 0; i < cl->voicePacketCount; ++i) {
    const voice_packet_t &frame = cl->voicePackets[i];
    MSG_WriteByte(&msg, frame.talker);
    MSG_WriteByte(&msg, frame.dataSize);
    MSG_WriteData(&msg, frame.data, frame.dataSize);
  }
  if (msg.overflowed) {
    Com_Printf(CON_CHANNEL_SERVER, "WARNING: voice msg overflowed for %s\n", cl->name);
    return;
  }
  NET_OutOfBandDataQuiet(NS_SERVER, cl->netchan.remoteAddress, msg.data, msg.cursize);
  cl->voicePacketCount = 0;
}

namespace {

void SetMute(sv_client_t *cl, bool muted) {
  const int n = Cmd_Argc() > 1 ? atoi(Cmd_GetArg(1)) : 0;
  if (n < 0 || n >= SV_MAX_CLIENTS) {
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
      Com_Printf(CON_CHANNEL_DONT_FILTER, muted ? "Invalid mute client %i\n" : "Invalid unmute client %i\n", n);
    return;
  }
  cl->muteList[n] = muted ? 1 : 0;
}

}  // namespace

void SV_ClientMute_f(sv_client_t *cl) { SetMute(cl, true); }

void SV_ClientUnmute_f(sv_client_t *cl) { SetMute(cl, false); }

void SV_ResetVoiceBudgets() {
  for (talker_budget_t &budget : g_budgets) budget = {};
}
