// Least forms of the method tables searched before the entity methods (players and script movers) until their families
// are built: none of them has a method yet.
#include "game/script/game_script_public.h"

scr_method_t Player_GetMethod(const char **) { return nullptr; }
scr_method_t Scr_GetMoverMethod(const char **) { return nullptr; }
