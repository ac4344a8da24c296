// Least form of the server services of start-up and the frame; the server replaces it.
#include "game/game_public.h"
#include "server/server_public.h"

void SV_InitConstConfigStrings() { G_InitConstConfigstrings(); }
void SV_AddDedicatedCommands() {}
