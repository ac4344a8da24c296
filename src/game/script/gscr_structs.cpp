// spawnstruct: a new empty struct whose only reference is the returned value.
#include "game/script/game_script_public.h"

void GScr_SpawnStruct() {
  const unsigned int id = Scr_AllocStruct(SCRIPTINSTANCE_SERVER);
  Scr_PushObject(SCRIPTINSTANCE_SERVER, id);
  Scr_RemoveRefToObject(SCRIPTINSTANCE_SERVER, id);
}
