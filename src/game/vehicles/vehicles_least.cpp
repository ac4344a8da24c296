// Least form of the vehicles' services until vehicles land: no vehicle record exists to release.
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

void G_VehFreeEntity(gentity *ent) { ent->vehicle = nullptr; }
// No script vehicle records exist yet: no team, and nothing to launch.
int GVeh_GetTeam(const gentity *) { return 0; }
bool GVeh_AllowsLaunch(const gentity *) { return false; }

// The helicopter dvars come with the player-flown helicopters.
void GHeli_RegisterDvars() {}

// The script vehicle's and the player helicopter's method tables have no rows yet.
scr_method_t GVeh_GetMethod(const char **) { return nullptr; }
scr_method_t GHeli_GetMethod(const char **) { return nullptr; }

// Script vehicles and their collision maps spawn as plain entities with their fields.
void SP_script_vehicle(gentity *) {}
void SP_script_vehicle_collmap(gentity *) {}
