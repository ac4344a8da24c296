// The vehicle definitions the vehicle configstrings name, read on the client with the vehicles'
// field table.
#include <cstring>

#include "cgame/cg_local.h"
#include "database/database_public.h"
#include "game/vehicles/game_vehicles_public.h"

void CG_RegisterVehicleDef(int localClientNum, const char *name, int index) {
  if (!name[0]) return;
  if (index < 0 || index >= CG_MAX_VEHICLE_DEFS) return;
  cgs_t &cgs = cgsArray[localClientNum];
  // A name from the server becomes a file path: anything but a plain name is refused as a file
  // that cannot be read.
  if (!CG_IsPlainName(name)) Com_Error(ERR_DROP, "\x15" "Cannot parse vehicle on client: %s\n", name);
  char path[MAX_QPATH];
  Com_sprintf(path, sizeof(path), "vehicles/%s", name);
  char buffer[MAX_INFO_STRING_FILE];
  const char *info = Com_LoadInfoString(path, "vehicle file", "VEHICLEFILE", buffer);
  cg_vehicle_def_t &vehicle = cgs.vehicleDefs[index];
  vehicle = cg_vehicle_def_t{};
  I_strncpyz(vehicle.name, name, sizeof(vehicle.name));
  if (!VEH_ParseVehicleFields(&vehicle.def, info)) Com_Error(ERR_DROP, "\x15" "Cannot parse vehicle on client: %s\n", name);
  ++cgs.vehicleDefCount;
}

void CG_RegisterVehicleDefs(int localClientNum) {
  cgs_t &cgs = cgsArray[localClientNum];
  cgs.vehicleDefCount = 0;
  int n = 0;
  for (int i = 0; i < MAX_VEHICLE_CONFIGSTRINGS && n < CG_MAX_VEHICLE_DEFS; ++i) {
    const char *name = CL_GetConfigString(CS_VEHICLES + i);
    if (!name[0]) continue;
    CG_RegisterVehicleDef(localClientNum, name, n++);
  }
}
