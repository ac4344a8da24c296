// The game's side of squads: the server keeps every client's squad word; the squad events tell the
// squad's members (or one player) what happened, through an event entity only they receive.
#include "game/game_public.h"
#include "server/server_public.h"

namespace {

constexpr int SQUAD_EVENT_JOINED = 7;

bool IsPlayerSlot(int n) { return n >= 0 && n < CLIENT_SLOT_COUNT; }

void SetReceives(gentity *event, int clientNum, bool receives) {
  const int bit = 1 << (clientNum & 31);
  if (receives) event->clientMask[clientNum >> 5] &= ~bit;
  else event->clientMask[clientNum >> 5] |= bit;
}

// The event with its kind, heard by nobody yet. Members may be anywhere on the map.
gentity *SquadEvent(int kind) {
  static const float origin[3] = {0.0f, 0.0f, 0.0f};
  gentity *event = G_TempEntity(origin, EV_SQUAD_OBITUARY);
  event->s.eventParm = kind;
  event->clientMask[0] = event->clientMask[1] = -1;
  event->svFlags |= SVF_SEND_ALL;
  return event;
}

}  // namespace

int G_GetClientSquad(const gclient_t *client) {
  if (client < g_clients || client >= g_clients + CLIENT_SLOT_COUNT) return 0;
  return SV_GetClientSquadID(static_cast<int>(client - g_clients));
}

void G_SquadTempEvent(int squad, int kind, int clientNum) {
  gentity *event = SquadEvent(kind);
  if (kind == 5 || kind == SQUAD_EVENT_JOINED || kind == 8) {
    event->s.eventParms[0] = clientNum;
    event->s.eventParms[1] = squad & 0x3F;
  }
  for (int n = 0; n < CLIENT_SLOT_COUNT; ++n) {
    const gentity &player = g_entities[n];
    if (!player.client || SV_GetClientSquadID(n) != squad) continue;
    // The one who joined learns of it by its own squad word.
    if (kind == SQUAD_EVENT_JOINED && n == clientNum) continue;
    SetReceives(event, n, true);
  }
}

void G_SquadTempEventForClient(int otherClientNum, int kind, int receivingClientNum) {
  if (!IsPlayerSlot(receivingClientNum)) return;
  gentity *event = SquadEvent(kind);
  if (kind == 9 || kind == 10) {
    event->s.eventParms[0] = otherClientNum;
    event->s.eventParms[1] = SV_GetClientSquadID(otherClientNum) & 0x3F;
  } else if (kind >= 11 && kind <= 15) {
    event->s.eventParms[0] = receivingClientNum;
    event->s.eventParms[1] = SV_GetClientSquadID(receivingClientNum) & 0x3F;
  }
  SetReceives(event, receivingClientNum, true);
}
