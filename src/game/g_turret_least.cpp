// Least form of the turret spawn function until turrets land: the entity keeps its map fields.
#include "game/game_public.h"

void SP_turret(gentity *) {}
