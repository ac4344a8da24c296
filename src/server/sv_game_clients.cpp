// The server's client records as the game reads them: user info, the latest command, the drop
// request and the voice queue of each listener.
#include <cstring>

#include "server/server.h"
#include "universal/universal_public.h"

namespace {

sv_client_t *ClientOrNull(int clientNum) {
  if (!sv_maxclients || clientNum < 0 || clientNum >= sv_maxclients->current.integer || clientNum >= SV_MAX_CLIENTS)
    return nullptr;
  return &svs.clients[clientNum];
}

}  // namespace

void SV_GetUserinfo(int clientNum, char *buffer, int bufferSize) {
  if (bufferSize < 1) Com_Error(ERR_DROP, "SV_GetUserinfo: size < 1");
  const sv_client_t *cl = ClientOrNull(clientNum);
  if (!cl)
    Com_Error(ERR_DROP,
              "\x15"
              "SV_GetUserinfo: bad index %i\n",
              clientNum);
  I_strncpyz(buffer, cl->userinfo, bufferSize);
}

void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
  const sv_client_t *cl = ClientOrNull(clientNum);
  if (!cl) Com_Error(ERR_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
  *cmd = cl->lastUsercmd;
}

// The drop runs where the server handles its pending drops, outside the game's frame.
void SV_GameDropClient(int clientNum, const char *reason) {
  sv_client_t *cl = ClientOrNull(clientNum);
  if (!cl || cl->state == CS_FREE || cl->state == CS_ZOMBIE || cl->dropReason) return;
  cl->dropReason = reason;
}

void SV_QueueVoicePacket(int talkerNum, int listenerNum, const uint8_t *data, int size) {
  sv_client_t *cl = ClientOrNull(listenerNum);
  // The size travels in one byte.
  if (!cl || size < 1 || size > 255) return;
  if (cl->voicePacketCount >= MAX_VOICE_PACKETS) return;
  voice_packet_t &packet = cl->voicePackets[cl->voicePacketCount++];
  packet.talker = static_cast<uint8_t>(talkerNum);
  memcpy(packet.data, data, static_cast<size_t>(size));
  packet.dataSize = size;
}

int SV_ClientHasClientMuted(int listenerNum, int talkerNum) {
  const sv_client_t *cl = ClientOrNull(listenerNum);
  if (!cl || talkerNum < 0 || talkerNum >= SV_MAX_CLIENTS) return 0;
  return cl->muteList[talkerNum] != 0;
}

int SV_ClientWantsVoiceData(int clientNum) {
  const sv_client_t *cl = ClientOrNull(clientNum);
  return cl ? cl->sendVoice : 0;
}

int SV_AreaEntities(const float *mins, const float *maxs, int *entityList, int maxCount, int contentMask) {
  cm_area_query_t query = {mins, maxs, entityList, 0, maxCount, contentMask};
  CM_AreaEntities(&query);
  // Static models answer with -1; only entities are listed.
  int count = 0;
  for (int i = 0; i < query.count; ++i)
    if (entityList[i] != -1) entityList[count++] = entityList[i];
  return count;
}

int SV_GetClientPing(int clientNum) {
  const sv_client_t *cl = ClientOrNull(clientNum);
  return cl ? cl->ping : 0;
}
