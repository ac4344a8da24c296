/*
 * Provides an empty function with no parameters, result or effect.
 */
#include "game/script/game_script_public.h"

void Com_DoNothing() {}
