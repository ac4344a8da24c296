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
// The team of an entity's script vehicle (0 without one), and whether its vehicle may be launched
// by launchvehicle.
int GVeh_GetTeam(const gentity *ent);
bool GVeh_AllowsLaunch(const gentity *ent);
// The player-helicopter dvars, registered with the game dvars.
void GHeli_RegisterDvars();
// The script vehicle's and the helicopter's method tables, searched by the server's method lookup.
scr_method_t GVeh_GetMethod(const char **name);
scr_method_t GHeli_GetMethod(const char **name);
// Spawn functions of the map's vehicles and vehicle collision maps.
void SP_script_vehicle(gentity *ent);
void SP_script_vehicle_collmap(gentity *ent);

// ---- vehicle definitions ----
// The least vehicle definition: the fields that the custom field types of vehicle files fill
// (the rest of the record joins when vehicles land).
enum vehicle_type_t : int16_t {
  VEH_WHEELS_4 = 0,
  VEH_TANK = 1,
  VEH_PLANE = 2,
  VEH_BOAT = 3,
  VEH_ARTILLERY = 4,
  VEH_HELICOPTER = 5,
  VEH_TYPE_COUNT = 6,
};
enum vehicle_traction_type_t : int32_t {
  TRACTION_TYPE_FRONT = 0,
  TRACTION_TYPE_BACK = 1,
  TRACTION_TYPE_ALL_WD = 2,
  TRACTION_TYPE_COUNT = 3,
};
struct vehicle_def_t {
  int16_t type;
  float maxSpeed;  // units per second
  float accel;
  float collisionSpeed;
  float engineSndSpeed;
  int32_t tractionType;
  // The physics-driven vehicles' own speed block, filled from the same keys.
  float physMaxSpeed;
  float physAccel;
  float nitrousBodyMass;
  int32_t extraWheelLeft1;
  int32_t extraWheelRight1;
  int32_t extraWheelLeft2;
  int32_t extraWheelRight2;
};
struct info_field_t;
extern const info_field_t vehicleFields[];
extern const int vehicleFieldCount;
// Fills a definition from the info text of a vehicle file; false when a field failed.
bool VEH_ParseVehicleFields(vehicle_def_t *def, const char *info);
