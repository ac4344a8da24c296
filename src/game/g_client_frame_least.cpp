// Least forms of the client steps that the game frame calls and whose work is not built yet: squads.
#include "game/game_public.h"

// No squads yet: every client is in none.
int G_GetClientSquad(const gclient_t *) { return 0; }
