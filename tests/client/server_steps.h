#pragma once
// The server's own steps for the client tests, behind plain calls: the client's and the server's
// internal headers cannot share one file (each has its own copies of the protocol's constants).
// One server slot (slot 0) speaks to the local client over the loopback.
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "universal/universal_public.h"

namespace server_steps {

// The server's configstrings at their defaults (the system info names the server id), no map, the
// slot connected with its stats sent, its channel to the local client on the qport.
void Start(int serverId, int challenge, int checksumFeed, int qport);
void Stop();
// While a game runs, configstring changes go to the slot as server commands.
void SetGameRunning(bool running);
void SetConfigstring(int index, const char *text);
void SetBaseline(const entity_state_t &s);

// The game state (the slot connected again first, as at a map change); true when the server then
// counts the slot loading.
bool SendGameState();
// The slot is counted active (as its first command packet would make it on a running game).
void SetActive();
// A reliable server command for the slot.
void SendCommand(const char *text);
void Drop(const char *reason);
// One message with the snapshot of this frame, as the send step writes it (time advanced 50 ms).
void SendSnapshot(const player_state_t &ps, const std::vector<entity_state_t> &entities,
                  const std::vector<client_state_t> &clients);
// One message without a snapshot (as to a slot still loading).
void SendMessageWithoutSnapshot();
// A channel packet from the local client through the server's channel step.
void Receive(net_address_t from, msg_t *msg);

// What the slot holds.
struct slot_view_t {
  bool loading, active, zombie;
  int lastClientCommand;
  std::string lastClientCommandString;
  usercmd_t lastUsercmd;
  float predictedOrigin[3];
  int predictedOriginServerTime;
  int messageAcknowledge;
  int deltaMessage;
  int reliableSequence;
  int nextMessage;  // the channel's next outgoing message
};
slot_view_t Slot();
int Time();
// Both ends of the channel move to the message number; call before anything is sent.
void StartAtMessage(int sequence);
// The delta base the next snapshot is told (as the slot's packets would set it).
void SetDeltaMessage(int message);

// A game client for the slot that is not connected: the server's command step hands it each
// command it runs, and it keeps the last two.
void WatchGame();
usercmd_t GameLastCommand();
usercmd_t GamePreviousCommand();

}  // namespace server_steps
