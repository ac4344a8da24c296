// Least form of the dvar built-in the demo game type reads, until the dvar family lands.
#include <cstdlib>

#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

void GScr_GetDvarInt() {
  const dvar_t *dvar = Dvar_FindVar(Scr_GetString(SCRIPTINSTANCE_SERVER, 0));
  Scr_PushInt(SCRIPTINSTANCE_SERVER, dvar ? atoi(Dvar_ValueToString(dvar, dvar->current)) : 0);
}
