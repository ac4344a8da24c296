#pragma once
// The vehicles' face to the game and the shared rules.
#include <cstdint>

struct usercmd_t;
struct gentity;

// The script string of the vehicle definition name of a game entity.
uint16_t VEH_GetVehicleDefName(int localClientNum, int entityNum);
// Feed a driver's command to the vehicle's physics object on each side.
void VEH_PlayerDriveServer(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
void VEH_PlayerDriveClient(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
// Releases the script vehicle record of an entity.
void G_VehFreeEntity(gentity *ent);
// The player-helicopter dvars, registered with the game dvars.
void GHeli_RegisterDvars();
