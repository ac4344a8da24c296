// Least form of the item set-up until items land: a weapon placed in the map stays a plain
// entity with its fields and the weapon's number.
#include "game/game_public.h"

void G_SpawnItem(gentity *ent, int weapon) { ent->s.weapon = weapon; }
