// Least forms of the game clients' steps that the game frame calls (trigger touches, the client's
// entity frame, its end of frame, votes and the scoreboard); the game clients' code replaces them.
#include "game/game_public.h"

void G_TouchTriggers(gentity *) {}
void G_RunClient(gentity *) {}
void ClientEndFrame(gentity *) {}
void CheckVote() {}
void SendScoreboardIfNeeded() {}
// No squads yet: every client is in none.
int G_GetClientSquad(const gclient_t *) { return 0; }
