// The game's view of squads: the server keeps every client's squad word.
#include "game/game_public.h"
#include "server/server_public.h"

int G_GetClientSquad(const gclient_t *client) {
  if (client < g_clients || client >= g_clients + CLIENT_SLOT_COUNT) return 0;
  return SV_GetClientSquadID(static_cast<int>(client - g_clients));
}
