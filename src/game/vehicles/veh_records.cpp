// Script vehicle records: the pool a vehicle entity takes its record from, the vehicle's team as
// scripts set it and as its riders give it, and the vehicle methods that only touch the record.
// The definitions, seats, motion and turrets join with the vehicles themselves.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

scr_vehicle_t g_scrVehicles[MAX_SCRIPT_VEHICLES];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

void ClearRecord(scr_vehicle_t *veh, int entNum) {
  *veh = {};
  veh->entNum = entNum;
  for (int &occupant : veh->occupants) occupant = ENTITY_NONE;
}

scr_vehicle_t *FreeRecord() {
  for (scr_vehicle_t &veh : g_scrVehicles)
    if (veh.entNum == ENTITY_NONE) return &veh;
  return nullptr;
}

// The self of a vehicle method: an entity of class "script_vehicle" that has its record.
scr_vehicle_t *ScriptVehicleOf(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  if (ent->classname != scr_const.script_vehicle) {
    Scr_ErrorF(kInst, false, "entity %i is not a script_vehicle\n", ref.entnum);
    return nullptr;
  }
  if (!ent->vehicle) {
    Scr_ErrorF(kInst, false, "entity %i doesn't have a script_vehicle\n", ref.entnum);
    return nullptr;
  }
  return ent->vehicle;
}

void CMD_VEH_SetVehicleTeam(scr_entref_t ref) {
  scr_vehicle_t *veh = ScriptVehicleOf(ref);
  if (!veh) return;
  const char *name = Scr_GetString(kInst, 0);
  if (Scr_GetPendingError(kInst)) return;
  if (!I_stricmp(name, "axis")) veh->team = TEAM_AXIS;
  else if (!I_stricmp(name, "allies")) veh->team = TEAM_ALLIES;
  else if (!I_stricmp(name, "none")) veh->team = TEAM_FREE;
  else Scr_Error("setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'\n", kInst, false);
}

// The rows of the vehicle method table that are built; the rest join with the vehicles (a row
// without its method would hide an entity method of the same name).
const gscr_method_def_t kVehicleMethods[] = {
    {"setvehicleteam", CMD_VEH_SetVehicleTeam, 0},
};

}  // namespace

void VEH_ClearVehicles() {
  for (scr_vehicle_t &veh : g_scrVehicles) ClearRecord(&veh, ENTITY_NONE);
}

void VEH_SpawnScriptVehicle(const char *typeName, gentity *ent, int) {
  scr_vehicle_t *veh = FreeRecord();
  if (!veh) Com_Error(ERR_DROP, "\x15Hit max vehicle count [%d]\n", MAX_SCRIPT_VEHICLES);
  // No definition is loaded yet: only a missing name has none to find.
  if (!typeName || !typeName[0]) Com_Error(ERR_DROP, "\x15" "Can't find info for script vehicle [%s]\n", "");
  ClearRecord(veh, ent->s.number);
  ent->vehicle = veh;
  // A vehicle entity carries its model in the vehicle's networked field.
  ent->s.eType = ET_VEHICLE;
  G_UpdateEntityDObj(ent);
}

void G_VehFreeEntity(gentity *ent) {
  if (ent->vehicle) ent->vehicle->entNum = ENTITY_NONE;
  ent->vehicle = nullptr;
}

int VEH_GetOccupantTeam(const gentity *vehicle) {
  if (!vehicle->vehicle) return TEAM_FREE;
  for (const int occupant : vehicle->vehicle->occupants) {
    if (occupant < 0 || occupant >= ENTITY_NONE) continue;
    const gentity *rider = &g_entities[occupant];
    if (rider->client) return rider->client->sess.sessionTeam;
  }
  return TEAM_FREE;
}

int GVeh_GetTeam(const gentity *ent) { return VEH_GetOccupantTeam(ent); }

bool GVeh_AllowsLaunch(const gentity *ent) { return ent->vehicle && ent->vehicle->allowLaunch; }

scr_method_t GVeh_GetMethod(const char **name) {
  for (const gscr_method_def_t &row : kVehicleMethods) {
    if (strcmp(*name, row.name) != 0) continue;
    *name = row.name;
    return row.handler;
  }
  return nullptr;
}
