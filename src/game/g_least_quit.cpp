// Least form of the game's level record as quitting sees it, until the game exists: no session
// string is held.
#include "game/game_public.h"

uint16_t levelSessionString;
