// The vehicle definitions the vehicle configstrings name, read on the client with the vehicles'
// field table.
#include <cstddef>
#include <cstring>

#include "cgame/cg_local.h"
#include "database/database_public.h"
#include "game/vehicles/game_vehicles_public.h"

namespace {

// The member name also serves as the key in the vehicle file, so renaming a member changes which
// key is read. Keys that differ from their member, such as maxSpeed for maxSpeedMph, have rows of
// their own.
#define CL_FIELD(key, type) {#key, static_cast<int>(offsetof(cg_vehicle_client_def_t, key)), type}
// The parser knows a member only by its offset and type code, so the code must match the member's
// real type and size or the write runs over its neighbours.
const info_field_t kClientFields[] = {
    CL_FIELD(texureScroll, IFT_BOOL),
    CL_FIELD(isNitrous, IFT_BOOL),
    CL_FIELD(texureScrollScale, IFT_FLOAT),
    CL_FIELD(wheelRotRate, IFT_FLOAT),
    CL_FIELD(extraWheelRotScale, IFT_FLOAT),
    {"maxSpeed", static_cast<int>(offsetof(cg_vehicle_client_def_t, maxSpeedMph)), IFT_FLOAT},
    CL_FIELD(turretHorizSpanLeft, IFT_FLOAT),
    CL_FIELD(turretHorizSpanRight, IFT_FLOAT),
    CL_FIELD(turretVertSpanUp, IFT_FLOAT),
    CL_FIELD(turretVertSpanDown, IFT_FLOAT),
    {"gunnerWeapon", static_cast<int>(offsetof(cg_vehicle_client_def_t, gunnerWeapon[0])), IFT_STRING_64},
    {"gunnerWeapon1", static_cast<int>(offsetof(cg_vehicle_client_def_t, gunnerWeapon[1])), IFT_STRING_64},
    {"gunnerWeapon2", static_cast<int>(offsetof(cg_vehicle_client_def_t, gunnerWeapon[2])), IFT_STRING_64},
    {"gunnerWeapon3", static_cast<int>(offsetof(cg_vehicle_client_def_t, gunnerWeapon[3])), IFT_STRING_64},
    CL_FIELD(engineModLoopSnd, IFT_STRING_64),
    CL_FIELD(engineModLoopSndPlyr, IFT_STRING_64),
    CL_FIELD(engineModLoopLoadSnd, IFT_STRING_64),
    CL_FIELD(engineModLoopLoadSndPlyr, IFT_STRING_64),
    CL_FIELD(tankBodyDmgLeftSnd, IFT_STRING_64),
    CL_FIELD(tankBodyDmgRightSnd, IFT_STRING_64),
    CL_FIELD(tankGrindLeftSnd, IFT_STRING_64),
    CL_FIELD(tankGrindRightSnd, IFT_STRING_64),
    CL_FIELD(tankGrindLeftDmgSnd, IFT_STRING_64),
    CL_FIELD(tankGrindRightDmgSnd, IFT_STRING_64),
    CL_FIELD(wheelMtrlSndSoft, IFT_STRING_64),
    CL_FIELD(wheelMtrlSndHard, IFT_STRING_64),
    CL_FIELD(tankBoostPerkSnd, IFT_STRING_64),
    CL_FIELD(tankBoostPerkSndPlyr, IFT_STRING_64),
    CL_FIELD(numWheelMtrlSndSoft, IFT_INT),
    CL_FIELD(numWheelMtrlSndHard, IFT_INT),
    CL_FIELD(engineModLoopNaturalRPMs, IFT_FLOAT),
    CL_FIELD(idleRPMs, IFT_FLOAT),
    CL_FIELD(gear1MinRPMs, IFT_FLOAT),
    CL_FIELD(gear1MaxRPMs, IFT_FLOAT),
    CL_FIELD(gearChangeMPH, IFT_FLOAT),
    CL_FIELD(gear2MinRPMs, IFT_FLOAT),
    CL_FIELD(gear2MaxRPMs, IFT_FLOAT),
    CL_FIELD(engineModLoopModRate, IFT_FLOAT),
    CL_FIELD(engineModLoopAttenuation, IFT_FLOAT),
    CL_FIELD(engineModLoopCrossfadeLoadScale, IFT_FLOAT),
    CL_FIELD(engineModLoopCrossfadeDamageScale, IFT_FLOAT),
    CL_FIELD(trackLengthInches, IFT_INT),
    CL_FIELD(clacksCurveDamageStart, IFT_FLOAT),
    CL_FIELD(clacksCurveDamageEnd, IFT_FLOAT),
    CL_FIELD(clacksCurveMaxOmitted, IFT_FLOAT),
    CL_FIELD(treadGrindAttenuation, IFT_FLOAT),
    CL_FIELD(treadDamageLoopHealthRatio, IFT_FLOAT),
};
#undef CL_FIELD
// Taken from the array itself, so a new row is parsed without a second edit.
constexpr int kClientFieldCount = static_cast<int>(sizeof(kClientFields) / sizeof(kClientFields[0]));

}  // namespace

// Finds the definition for an entity, or null when the client or the type is out of range. Callers
// have to handle null, as an entity can name a type that was not registered.
const cg_vehicle_def_t *CG_ClientVehicleDef(int localClientNum, const entity_state_t *es) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  const cgs_t &cgs = cgsArray[localClientNum];
  // Only the low 16 bits are used, which also keeps the index from being negative.
  const int index = es->un2.vehicleState.vehicleType & 0xffff;
  if (index >= cgs.vehicleDefCount || index >= CG_MAX_VEHICLE_DEFS) return nullptr;
  return &cgs.vehicleDefs[index];
}

// Reads one vehicle file into the slot at index. It adds one to vehicleDefCount whatever the index
// is, so the slots must be filled in order from 0 for the count to work as a bound.
void CG_RegisterVehicleDef(int localClientNum, const char *name, int index) {
  if (!name[0]) return;
  if (index < 0 || index >= CG_MAX_VEHICLE_DEFS) return;
  cgs_t &cgs = cgsArray[localClientNum];
  // A name from the server becomes a file path: anything but a plain name is refused as a file
  // that cannot be read.
  if (!CG_IsPlainName(name)) Com_Error(ERR_DROP, "\x15" "Cannot parse vehicle on client: %s\n", name);
  // Built only after the name check, which relies on Com_Error not returning.
  char path[MAX_QPATH];
  Com_sprintf(path, sizeof(path), "vehicles/%s", name);
  char buffer[MAX_INFO_STRING_FILE];
  const char *info = Com_LoadInfoString(path, "vehicle file", "VEHICLEFILE", buffer);
  cg_vehicle_def_t &vehicle = cgs.vehicleDefs[index];
  // Clears the slot so that nothing from an earlier registration remains beside the newly parsed
  // fields.
  vehicle = cg_vehicle_def_t{};
  I_strncpyz(vehicle.name, name, sizeof(vehicle.name));
  // The same text is parsed twice: first into the definition shared with the vehicle code, then
  // into the client's own fields by the table above. Either one failing ends in the error.
  if (!VEH_ParseVehicleFields(&vehicle.def, info) ||
      !Info_ParseFields(&vehicle.cl, kClientFields, kClientFieldCount, info, IFT_LOADER_FIRST, nullptr, nullptr))
    Com_Error(ERR_DROP, "\x15" "Cannot parse vehicle on client: %s\n", name);
  ++cgs.vehicleDefCount;
}

// Registers the named vehicles without gaps. Configstrings "", "a", "", "b" give "a" index 0 and
// "b" index 1, so a definition's index is its rank among the names in use and not its configstring
// number.
void CG_RegisterVehicleDefs(int localClientNum) {
  cgs_t &cgs = cgsArray[localClientNum];
  // CG_RegisterVehicleDef counts up from here, so without the reset a second run would add to the
  // old count.
  cgs.vehicleDefCount = 0;
  int n = 0;
  for (int i = 0; i < MAX_VEHICLE_CONFIGSTRINGS && n < CG_MAX_VEHICLE_DEFS; ++i) {
    const char *name = CL_GetConfigString(CS_VEHICLES + i);
    if (!name[0]) continue;
    CG_RegisterVehicleDef(localClientNum, name, n++);
  }
}
