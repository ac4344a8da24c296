// The server's own steps for the client tests (see server_steps.h).
#include "client/server_steps.h"

#include <cstring>
#include <memory>

#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "server/sv_snapshot.h"

namespace server_steps {

namespace {

constexpr int kStatsComplete = 0x7F;

sv_client_t *SlotRecord() { return &svs.clients[0]; }

net_address_t LocalClient() {
  net_address_t adr{};
  adr.type = NA_LOOPBACK;
  return adr;
}

// Owns the record that g_entities[0].client points at as a plain pointer, so that pointer has to
// be cleared before this one is reset. It is null until WatchGame runs and again after Stop.
std::unique_ptr<gclient_t> g_watcher;

// What the send step spreads over its next frames: the rest of a fragmented message.
void SendFragments(sv_client_t *cl) {
  // The state is tested on every pass, so sending ends if the slot becomes free midway.
  // SV_ClearNextFrame runs once, after the last fragment; a message that was not fragmented skips
  // the loop.
  while (cl->state != CS_FREE && cl->netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&cl->netchan);
    if (!cl->netchan.unsentFragments) SV_ClearNextFrame(cl);
  }
}

}  // namespace

// Rebuilds slot 0 and the server state around it, so each test can call it again. The wipe of the
// client records has to come before the slot's fields and its channel are set, or it would erase
// them.
void Start(int serverId, int challenge, int checksumFeed, int qport) {
  SV_Init();
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  Dvar_SetInt(sv_maxclients, 4);
  G_InitConstConfigstrings();
  for (uint16_t &slot : sv.configstrings) slot = 0;
  SV_InitConfigstrings();
  for (sv_client_t &c : svs.clients) memset(static_cast<void *>(&c), 0, sizeof(c));
  for (sv_entity_t &e : sv.svEntities) e.baseline = {};
  SV_AllocSnapshotRings();
  svs.time = 1000;
  sv.state = SS_DEAD;
  sv.checksumFeed = checksumFeed;
  Dvar_SetFromStringFromSource(sv_serverid, std::to_string(serverId).c_str(), DVAR_SOURCE_INTERNAL);
  // For serverId 7 the stored text is "\sv_serverid\7", matching the dvar set just above. The
  // state is already SS_DEAD here, so no game counts as running when the string changes.
  SV_SetConfigstring(CS_SYSTEMINFO, ("\\sv_serverid\\" + std::to_string(serverId)).c_str());
  Dvar_SetBool(sv_pure, false);
  sv_client_t *cl = SlotRecord();
  cl->state = CS_CONNECTED;
  cl->challenge = challenge;
  cl->statPacketsReceived = kStatsComplete;
  cl->rate = 25000;
  cl->snapshotMsec = 50;
  I_strncpyz(cl->name, "Player", sizeof(cl->name));
  Netchan_Setup(NS_SERVER, &cl->netchan, LocalClient(), qport, cl->netchanOutgoingBuffer, MAX_MSGLEN,
                cl->netchanIncomingBuffer, MAX_FRAGMENT_BUFFER);
}

void Stop() {
  g_entities[0].client = nullptr;
  g_watcher.reset();
  sv.state = SS_DEAD;
}

void SetGameRunning(bool running) { sv.state = running ? SS_GAME : SS_DEAD; }

void SetConfigstring(int index, const char *text) { SV_SetConfigstring(index, text); }

// The entity's own number is the index, so it must lie within sv.svEntities. A later Start clears
// the baseline again.
void SetBaseline(const entity_state_t &s) { sv.svEntities[s.number].baseline.s = s; }

// The result is read back from the slot's state: it is false if SV_SendClientGameState leaves the
// slot in any state but CS_CLIENTLOADING.
bool SendGameState() {
  SlotRecord()->state = CS_CONNECTED;
  SV_SendClientGameState(SlotRecord());
  return SlotRecord()->state == CS_CLIENTLOADING;
}

void SetActive() { SlotRecord()->state = CS_ACTIVE; }

// The text goes through "%s", so a percent sign in it is sent as it stands and not read as a
// format.
void SendCommand(const char *text) { SV_SendServerCommand(SlotRecord(), SV_CMD_RELIABLE, "%s", text); }

void Drop(const char *reason) { SV_DropClient(SlotRecord(), reason); }

void SendSnapshot(const player_state_t &ps, const std::vector<entity_state_t> &entities,
                  const std::vector<client_state_t> &clients) {
  svs.time += 50;
  sv_client_t *cl = SlotRecord();
  // Frames form a ring indexed by the low bits of the outgoing message number, so the frame must
  // be filled before the message is sent and that number moves on.
  client_frame_t &frame = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
  frame.ps = ps;
  for (uint64_t &v : frame.partVersions) v = 0;
  frame.num_entities = static_cast<int>(entities.size());
  // The first index is kept unwrapped and only the array access wraps. With a ring of 100 and the
  // counter at 99, two entities land in places 99 and 0 while first_entity stays 99.
  frame.first_entity = svs.nextSnapshotEntities;
  for (const entity_state_t &e : entities)
    svs.snapshotEntities[svs.nextSnapshotEntities++ % svs.numSnapshotEntities].s = e;
  frame.num_clients = static_cast<int>(clients.size());
  frame.first_client = svs.nextSnapshotClients;
  for (const client_state_t &c : clients) svs.snapshotClients[svs.nextSnapshotClients++ % svs.numSnapshotClients] = c;
  frame.clientListId = 0;
  msg_t msg;
  SV_BeginClientMessage(cl, &msg);
  // On failure nothing is sent, but the time and both ring counters have already advanced.
  if (!SV_WriteSnapshotToClient(cl, &msg)) return;
  SV_EndClientMessage(cl, &msg);
  SendFragments(cl);
}

void SendMessageWithoutSnapshot() {
  sv_client_t *cl = SlotRecord();
  const sv_client_state_t state = cl->state;
  // The loading state is only borrowed for this message. The earlier state returns after the last
  // fragment, replacing whatever state the slot has by then.
  cl->state = CS_CLIENTLOADING;
  msg_t msg;
  SV_BeginClientMessage(cl, &msg);
  SV_EndClientMessage(cl, &msg);
  SendFragments(cl);
  cl->state = state;
}

void Receive(net_address_t from, msg_t *msg) { SV_ChannelPacket(from, msg); }

// Returns a copy, so a view taken before a step can be compared with one taken after it. In a
// state such as CS_CONNECTED all three flags are false.
slot_view_t Slot() {
  const sv_client_t *cl = SlotRecord();
  slot_view_t v{};
  v.loading = cl->state == CS_CLIENTLOADING;
  v.active = cl->state == CS_ACTIVE;
  v.zombie = cl->state == CS_ZOMBIE;
  v.lastClientCommand = cl->lastClientCommand;
  v.lastClientCommandString = cl->lastClientCommandString;
  v.lastUsercmd = cl->lastUsercmd;
  memcpy(v.predictedOrigin, cl->predictedOrigin, sizeof(v.predictedOrigin));
  v.predictedOriginServerTime = cl->predictedOriginServerTime;
  v.messageAcknowledge = cl->messageAcknowledge;
  v.deltaMessage = cl->deltaMessage;
  v.reliableSequence = cl->reliableSequence;
  v.nextMessage = cl->netchan.outgoingSequence;
  return v;
}

int Time() { return svs.time; }

void StartAtMessage(int sequence) { SlotRecord()->netchan.outgoingSequence = sequence; }

void SetDeltaMessage(int message) { SlotRecord()->deltaMessage = message; }

// Calling it again starts with a fresh record, so the commands held by the earlier one are lost.
void WatchGame() {
  g_watcher = std::make_unique<gclient_t>();
  g_entities[0].client = g_watcher.get();
}

// Without a watcher the result is a zeroed command, not an error.
usercmd_t GameLastCommand() { return g_watcher ? g_watcher->lastCmd : usercmd_t{}; }

usercmd_t GamePreviousCommand() { return g_watcher ? g_watcher->oldCmd : usercmd_t{}; }

}  // namespace server_steps
