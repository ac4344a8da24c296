// Least form of the game's client commands until they land: the game answers none.
#include "game/game_public.h"

void ClientCommand(int) {}
