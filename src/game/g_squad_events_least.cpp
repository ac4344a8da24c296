// Least forms of the squad markers and squad events until they land: the marker is only recorded
// in the server's squad record, and no event entity is made.
#include "game/game_public.h"
#include "server/server_public.h"

void G_SetSquadObjective(float u, float v, int squad, int on) {
  if (squad) SV_SetSquadObjective(squad, u, v, on);
}

void G_SquadTempEvent(int, int, int) {}

void G_SquadTempEventForClient(int, int, int) {}
