// Least form of the constant configstrings' set-up; the server replaces it.
#include "server/server_public.h"

void SV_InitConstConfigStrings() { sv_gameHooks.initConstConfigstrings(); }
