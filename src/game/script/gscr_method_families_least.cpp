// Least form of the script movers' method table until their family is built: only setcandamage,
// whose text is the movers' own and which any entity accepts.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

void ScriptEntCmd_SetCanDamage(scr_entref_t entref) {
  if (Scr_GetNumParam(SCRIPTINSTANCE_SERVER) != 1)
    Scr_Error("illegal call to setcandamage()\n", SCRIPTINSTANCE_SERVER, false);
  gentity *ent = GScr_GetEntityOfMethod(entref);
  ent->canDamage = static_cast<uint8_t>(Scr_GetInt(SCRIPTINSTANCE_SERVER, 0));
}

}  // namespace

scr_method_t Scr_GetMoverMethod(const char **name) {
  return !strcmp(*name, "setcandamage") ? ScriptEntCmd_SetCanDamage : nullptr;
}
