// Least forms of the client steps that the game frame calls and whose work is not built yet: the
// players' trigger touches, the scoreboard sent when asked for, and squads.
#include "game/game_public.h"

void G_TouchTriggers(gentity *) {}
void SendScoreboardIfNeeded() {}
// No squads yet: every client is in none.
int G_GetClientSquad(const gclient_t *) { return 0; }
