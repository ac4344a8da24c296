// Least forms of the method tables searched before the entity methods (players and script movers) until their families
// are built: players have only a least "spawn", movers no method yet.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

// spawn( origin, angles ): the client spawn at the point; the spawned player takes damage, which
// the game type's damage switch will decide once the methods for it exist.
void PlayerSpawnLeast(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent->client) Scr_ObjectError(va("entity %i is not a player", entref.entnum));
  float origin[3], angles[3];
  Scr_GetVector(SCRIPTINSTANCE_SERVER, 0, origin);
  Scr_GetVector(SCRIPTINSTANCE_SERVER, 1, angles);
  ClientSpawn(ent, origin, angles);
  ent->canDamage = 1;
}

}  // namespace

scr_method_t Player_GetMethod(const char **name) { return !strcmp(*name, "spawn") ? PlayerSpawnLeast : nullptr; }
scr_method_t Scr_GetMoverMethod(const char **) { return nullptr; }
