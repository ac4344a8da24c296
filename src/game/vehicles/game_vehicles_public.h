#pragma once
// The vehicles' face to the game and the shared rules.
#include <cstdint>

struct usercmd_t;
struct gentity;
struct scr_entref_t;
typedef void (*scr_method_t)(scr_entref_t entref);

// The script string of the vehicle definition name of a game entity.
uint16_t VEH_GetVehicleDefName(int localClientNum, int entityNum);
// Feed a driver's command to the vehicle's physics object on each side.
void VEH_PlayerDriveServer(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
void VEH_PlayerDriveClient(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
// Releases the script vehicle record of an entity.
void G_VehFreeEntity(gentity *ent);
// The player-helicopter dvars, registered with the game dvars.
void GHeli_RegisterDvars();
// The script vehicle's and the helicopter's method tables, searched by the server's method lookup.
scr_method_t GVeh_GetMethod(const char **name);
scr_method_t GHeli_GetMethod(const char **name);
// Spawn functions of the map's vehicles and vehicle collision maps.
void SP_script_vehicle(gentity *ent);
void SP_script_vehicle_collmap(gentity *ent);
