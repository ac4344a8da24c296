// Least form of the vehicles' services until vehicles land: seats, simulation and the helicopter's
// flight join with them.
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

// Without vehicle records no seat can be taken.
int VEH_GetUseHintString(const gentity *, const gentity *) { return -1; }

// The helicopter dvars come with the player-flown helicopters.
void GHeli_RegisterDvars() {}

// The player helicopter's method table has no rows yet.
scr_method_t GHeli_GetMethod(const char **) { return nullptr; }

// Script vehicles and their collision maps spawn as plain entities with their fields.
void SP_script_vehicle(gentity *) {}
void SP_script_vehicle_collmap(gentity *) {}

// The helicopter's networked identity; its flight joins with the vehicle simulation.
void VEH_SpawnHelicopter(const char *modelName, gentity *ent, gentity *owner, const char *typeName) {
  ent->model = static_cast<uint16_t>(modelName[0] ? G_ModelIndex(modelName) : 0);
  VEH_SpawnScriptVehicle(typeName, ent, 0);
  ent->s.eType = ET_HELICOPTER;
  ent->s.lerp.u.vehicle.teamAndOwnerIndex = (owner->s.number << 2) | owner->client->sess.sessionTeam;
  ent->svFlags |= SVF_OBJECTIVE;
}

// No vehicle takes a player yet, so no seat is there to leave.
void VEH_UnlinkPlayer(gentity *, gentity *, int, const char *) {}
// No vehicle is simulated yet: a hidden one has nothing to stop.
void VEH_HideVehicle(gentity *) {}
