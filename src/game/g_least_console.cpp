// Least form until the game lands: no game command exists yet.
#include "game/game_public.h"

int ConsoleCommand() { return 0; }
