// Least form of the vehicles' services until vehicles land: no vehicle record exists to release.
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

void G_VehFreeEntity(gentity *ent) { ent->vehicle = nullptr; }
// No script vehicle records exist yet: no team, and nothing to launch.
int GVeh_GetTeam(const gentity *) { return 0; }
bool GVeh_AllowsLaunch(const gentity *) { return false; }

// Without vehicle records no seat can be taken.
int VEH_GetUseHintString(const gentity *, const gentity *) { return -1; }

// The helicopter dvars come with the player-flown helicopters.
void GHeli_RegisterDvars() {}

// The script vehicle's and the player helicopter's method tables have no rows yet.
scr_method_t GVeh_GetMethod(const char **) { return nullptr; }
scr_method_t GHeli_GetMethod(const char **) { return nullptr; }

// Script vehicles and their collision maps spawn as plain entities with their fields.
void SP_script_vehicle(gentity *) {}
void SP_script_vehicle_collmap(gentity *) {}

// No vehicle records exist yet: a script vehicle keeps the fields its spawner gave it.
void VEH_SpawnScriptVehicle(const char *, gentity *, int) {}

// The helicopter's networked identity; its flight joins with the vehicle simulation.
void VEH_SpawnHelicopter(const char *modelName, gentity *ent, gentity *owner, const char *) {
  ent->model = static_cast<uint16_t>(modelName[0] ? G_ModelIndex(modelName) : 0);
  ent->s.eType = ET_HELICOPTER;
  ent->s.lerp.u.vehicle.teamAndOwnerIndex = (owner->s.number << 2) | owner->client->sess.sessionTeam;
  ent->svFlags |= SVF_OBJECTIVE;
}

// No vehicle takes a player yet, so no seat is there to leave.
void VEH_UnlinkPlayer(gentity *, gentity *, int, const char *) {}
// No vehicle is simulated yet: a hidden one has nothing to stop.
void VEH_HideVehicle(gentity *) {}
