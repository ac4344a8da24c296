// The built-in that adds a test client (the bots of the game types).
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

void GScr_AddTestClient() { Scr_PushEntityOrUndefined(SV_AddTestClient()); }
