// Least form of the turret spawn function until turrets land: the entity keeps its map fields.
#include "game/game_public.h"

void SP_turret(gentity *) {}

// The turret rows' operations.
void G_TurretInitThink(gentity *) {}
void G_TurretThink(gentity *) {}
void G_TurretUse(gentity *, gentity *, gentity *) {}
void G_TurretBoneController(const gentity *, int *) {}
