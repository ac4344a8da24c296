// Least vehicle field table: the rows whose keys take the custom field types.
#include <cstddef>

#include "bgame/bgame_public.h"
#include "game/vehicles/game_vehicles_public.h"

// Maps keys of a vehicle file's info text to members of vehicle_def_t, each row giving the key,
// the member's byte offset and the custom type that selects its conversion. VEH_ParseVehicleFields
// hands the table to the shared info parser, with BG_ParseVehicleCustomField as the handler for
// those types. The keys maxSpeed and accel each have two rows, because the definition holds each
// value in two members.
const info_field_t vehicleFields[] = {
    {"type", static_cast<int>(offsetof(vehicle_def_t, type)), VFT_TYPE},
    {"maxSpeed", static_cast<int>(offsetof(vehicle_def_t, maxSpeed)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"accel", static_cast<int>(offsetof(vehicle_def_t, accel)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"collisionSpeed", static_cast<int>(offsetof(vehicle_def_t, collisionSpeed)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"engineSndSpeed", static_cast<int>(offsetof(vehicle_def_t, engineSndSpeed)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"nitrous_traction_type", static_cast<int>(offsetof(vehicle_def_t, tractionType)), VFT_TRACTION_TYPE},
    {"maxSpeed", static_cast<int>(offsetof(vehicle_def_t, physMaxSpeed)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"accel", static_cast<int>(offsetof(vehicle_def_t, physAccel)), VFT_MPH_TO_INCHES_PER_SECOND},
    {"nitrous_body_mass", static_cast<int>(offsetof(vehicle_def_t, nitrousBodyMass)), VFT_POUNDS_TO_GAME_MASS},
    {"extraWheelLeft1", static_cast<int>(offsetof(vehicle_def_t, extraWheelLeft1)), VFT_SCRIPT_STRING},
    {"extraWheelRight1", static_cast<int>(offsetof(vehicle_def_t, extraWheelRight1)), VFT_SCRIPT_STRING},
    {"extraWheelLeft2", static_cast<int>(offsetof(vehicle_def_t, extraWheelLeft2)), VFT_SCRIPT_STRING},
    {"extraWheelRight2", static_cast<int>(offsetof(vehicle_def_t, extraWheelRight2)), VFT_SCRIPT_STRING},
};
// Counted here because the header declares the array without a size, so sizeof works only beside
// the definition.
const int vehicleFieldCount = static_cast<int>(sizeof(vehicleFields) / sizeof(vehicleFields[0]));

// The offsets hold only for a vehicle_def_t, so def must point to one.
bool VEH_ParseVehicleFields(vehicle_def_t *def, const char *info) {
  return Info_ParseFields(def, vehicleFields, vehicleFieldCount, info, VFT_NUM, BG_ParseVehicleCustomField, nullptr);
}
