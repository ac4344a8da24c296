// Least form of the script movers' method table until their family is built: no method yet.
#include "game/script/game_script_public.h"

scr_method_t Scr_GetMoverMethod(const char **) { return nullptr; }
