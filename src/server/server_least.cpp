// Least form of the constant configstrings' set-up; the server replaces it.
#include "game/game_public.h"
#include "server/server_public.h"

void SV_InitConstConfigStrings() { G_InitConstConfigstrings(); }
