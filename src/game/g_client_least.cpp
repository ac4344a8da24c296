// Least form of the game's side of a client's connection until it lands: every client may join,
// and connecting, beginning, thinking and leaving change nothing in the game.
#include "game/game_public.h"

const char *ClientConnect(int, unsigned int) { return nullptr; }
void ClientUserinfoChanged(int) {}
void ClientBegin(int) {}
void ClientDisconnect(int) {}
void ClientThink(int) {}
void ClientCommand(int) {}
void G_SetClientCommandTime(int, int) {}
