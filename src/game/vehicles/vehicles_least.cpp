// Least form of the vehicles' services until vehicles land: no vehicle record exists to release.
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

void G_VehFreeEntity(gentity *ent) { ent->vehicle = nullptr; }

// The helicopter dvars come with the player-flown helicopters.
void GHeli_RegisterDvars() {}
