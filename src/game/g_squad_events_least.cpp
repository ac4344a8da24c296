// Least form of the squad marker until squad objectives land: the marker is only recorded in the
// server's squad record; the members' marker bits are not written.
#include "game/game_public.h"
#include "server/server_public.h"

void G_SetSquadObjective(float u, float v, int squad, int on) {
  if (squad) SV_SetSquadObjective(squad, u, v, on);
}
