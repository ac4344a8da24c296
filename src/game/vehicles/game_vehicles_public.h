#pragma once
// The vehicles' face to the game and the shared rules.
#include <cstdint>

#include "bgame/bgame_public.h"

struct usercmd_t;
struct gentity;
struct scr_entref_t;
typedef void (*scr_method_t)(scr_entref_t entref);

// The script string of the vehicle definition name of a game entity.
uint16_t VEH_GetVehicleDefName(int localClientNum, int entityNum);
// Feed a driver's command to the vehicle's physics object on each side.
void VEH_PlayerDriveServer(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
void VEH_PlayerDriveClient(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
// The hint string for using the vehicle from the seat the player could take, -1 when he cannot.
int VEH_GetUseHintString(const gentity *vehicle, const gentity *player);
// Releases the script vehicle record of an entity.
void G_VehFreeEntity(gentity *ent);
// ---- script vehicle records ----
// The least script vehicle record: what the game and its scripts read of a vehicle until the
// vehicles' motion, seats and turrets land.
constexpr int MAX_SCRIPT_VEHICLES = 16;
constexpr int VEH_SEAT_COUNT = 9;  // 0 driver, 1..4 gunners, 5..8 passengers
constexpr uint32_t VEH_FLAG_PLAYER_DRIVES = 0x1;
struct scr_vehicle_t {
  int entNum;  // the owning entity; 1023 (ENTITY_NONE) when the record is free
  uint32_t flags;
  int team;            // 0 none, 1 axis, 2 allies, as setvehicleteam writes it
  float currentSpeed;  // inches per second, negative when reversing
  int allowLaunch;     // launchvehicle acts on the vehicle only with this set
  int occupants[VEH_SEAT_COUNT];  // entity number per seat, 1023 empty
};
extern scr_vehicle_t g_scrVehicles[MAX_SCRIPT_VEHICLES];
// Marks every record free (a level start).
void VEH_ClearVehicles();
// The team of the first rider with a client, in seat order; 0 when none.
int VEH_GetOccupantTeam(const gentity *vehicle);
// The team getteam answers for a vehicle entity (its riders'; 0 without a record), and whether its
// vehicle may be launched by launchvehicle.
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
// Makes an allocated entity a script vehicle of the named vehicle type.
void VEH_SpawnScriptVehicle(const char *typeName, gentity *ent, int flag);
// Makes an allocated entity a helicopter of the type flown for the owner player, with the model.
void VEH_SpawnHelicopter(const char *modelName, gentity *ent, gentity *owner, const char *typeName);
// Takes a player out of the vehicle seat he occupies; the label names the caller in messages.
void VEH_UnlinkPlayer(gentity *player, gentity *vehicle, int flag, const char *label);
// Takes a vehicle entity that script hid out of the vehicle simulation.
void VEH_HideVehicle(gentity *vehicle);

// ---- vehicle definitions ----
// The least vehicle definition, vehicle_def_t, is the shared rules' (bgame/bg_periphery.h): their
// custom field types of vehicle files fill it.
struct info_field_t;
extern const info_field_t vehicleFields[];
extern const int vehicleFieldCount;
// Fills a definition from the info text of a vehicle file; false when a field failed.
bool VEH_ParseVehicleFields(vehicle_def_t *def, const char *info);
