// Least vehicle services of player movement until vehicles land: names come from the game's least
// entity records, and no vehicle has a physics object to drive.
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"

uint16_t VEH_GetVehicleDefName(int, int entityNum) { return BG_LeastVehicleName(&g_moveEntities, entityNum); }

void VEH_PlayerDriveServer(int, int, const usercmd_t *) {}
void VEH_PlayerDriveClient(int, int, const usercmd_t *) {}
