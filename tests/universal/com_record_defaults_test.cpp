/*
 * Checks the start-up values given to records before anything is loaded into them. A field table
 * describes where each named member lies and what type it has, and Com_ApplyFieldDefaults uses it
 * to write the defaults whose names it finds there. The second test covers the fixed words set in
 * a client record.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "universal/universal_public.h"

namespace {

// A stand-in vehicle definition with a few of the real fields, laid out by its own field table.
struct test_vehicle_def_t {
  char name[64];
  float maxSpeed;
  float accel;
  float nitrous_body_mass;
  int nitrous_traction_type;
  float nitrous_mass_center_offset_z;
  float nitrous_mass_center_offset_x;
  float mins[3], maxs[3];
};

const com_record_field_t kVehicleFields[] = {
    {"maxSpeed", offsetof(test_vehicle_def_t, maxSpeed), COM_FIELD_FLOAT},
    {"accel", offsetof(test_vehicle_def_t, accel), COM_FIELD_FLOAT},
    {"nitrous_body_mass", offsetof(test_vehicle_def_t, nitrous_body_mass), COM_FIELD_FLOAT},
    {"nitrous_traction_type", offsetof(test_vehicle_def_t, nitrous_traction_type), COM_FIELD_INT},
    {"nitrous_mass_center_offset_z", offsetof(test_vehicle_def_t, nitrous_mass_center_offset_z), COM_FIELD_FLOAT},
    {"nitrous_mass_center_offset_x", offsetof(test_vehicle_def_t, nitrous_mass_center_offset_x), COM_FIELD_FLOAT},
};

TEST(RecordDefaults, UnloadedVehicleSlotReadsTheStartupValues) {
  // Zeroed first, so a field without a default must still read 0 afterwards.
  test_vehicle_def_t table[VEHICLE_DEF_TABLE_COUNT] = {};
  for (test_vehicle_def_t &def : table) {
    // Six fields are described but five are set: nitrous_mass_center_offset_x has no default.
    EXPECT_EQ(
        Com_ApplyFieldDefaults(&def, kVehicleFields, 6, g_vehicleDefStartupDefaults, VEHICLE_DEF_STARTUP_DEFAULT_COUNT),
        5);
  }
  const test_vehicle_def_t &slot = table[31];
  EXPECT_FLOAT_EQ(slot.maxSpeed, 1100.0f);
  EXPECT_FLOAT_EQ(slot.accel, 300.0f);
  EXPECT_FLOAT_EQ(slot.nitrous_body_mass, 1.0f);
  EXPECT_EQ(slot.nitrous_traction_type, 2);
  EXPECT_FLOAT_EQ(slot.nitrous_mass_center_offset_z, 20.0f);
  EXPECT_FLOAT_EQ(slot.nitrous_mass_center_offset_x, 0.0f);  // the other offsets and the bounds stay 0
  EXPECT_FLOAT_EQ(slot.maxs[2], 0.0f);

  // A set drops duplicates, so equal sizes prove that no field name is listed twice in the
  // defaults.
  std::set<std::string> names;
  for (const com_field_default_t &d : g_vehicleDefStartupDefaults) names.insert(d.name);
  EXPECT_EQ(names.size(), static_cast<size_t>(VEHICLE_DEF_STARTUP_DEFAULT_COUNT));
}

TEST(RecordDefaults, ClientRecordsMarkTheirFirstAndEighteenthWords) {
  int32_t words[20] = {};
  Com_SetClientRecordStartWords(words);
  // Indices 0 and 17 become -1; the words after 17 are checked too, which would show a write past
  // it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(words[i], (i == 0 || i == 17) ? -1 : 0) << i;
}

}  // namespace
