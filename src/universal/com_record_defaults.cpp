/*
 * Keeps start-up values as name and value pairs and writes them into a record through a field
 * table its owner supplies, so the values don't depend on the record's layout. A separate helper
 * marks fixed words of a client record with -1. Neither touches other bytes, so a caller that
 * expects zeros elsewhere must clear the record first.
 */
#include "universal/com_record_defaults.h"

#include <strings.h>
#include <cstring>

const com_field_default_t g_vehicleDefStartupDefaults[VEHICLE_DEF_STARTUP_DEFAULT_COUNT] = {
    {"maxSpeed", 1100.0f},
    {"accel", 300.0f},
    {"nitrous_reverse_scale", 0.8f},
    {"nitrous_steer_angle_max", 0.6f},
    {"nitrous_steer_speed", 5.0f},
    {"nitrous_wheel_radius", 15.0f},
    {"nitrous_susp_spring_k", 20.0f},
    {"nitrous_susp_damp_k", 1.0f},
    {"nitrous_susp_adj", 10.0f},
    {"nitrous_susp_hard_limit", 23.0f},
    {"nitrous_tire_fric_fwd", 2.5f},
    {"nitrous_tire_fric_side", 2.3f},
    {"nitrous_tire_fric_brake", 2.3f},
    {"nitrous_tire_fric_hand_brake", 0.0f},
    {"nitrous_body_mass", 1.0f},
    {"nitrous_roll_stability", 10.0f},
    {"nitrous_roll_resistance", 100.0f},
    {"nitrous_upright_strength", 50.0f},
    {"nitrous_tilt_fakey", 0.25f},
    {"nitrous_peel_out_max_speed", 150.0f},
    {"nitrous_inertia_scale_x", 1.0f},
    {"nitrous_tire_damp_coast", 10.0f},
    {"nitrous_tire_damp_brake", 100.0f},
    {"nitrous_tire_damp_hand", 10000.0f},
    {"nitrous_traction_type", 2.0f},
    {"nitrous_mass_center_offset_z", 20.0f},
};

int Com_ApplyFieldDefaults(void *record, const com_record_field_t *fields, int fieldCount,
                           const com_field_default_t *defaults, int defaultCount) {
  int written = 0;
  unsigned char *base = static_cast<unsigned char *>(record);
  for (int d = 0; d < defaultCount; ++d) {
    for (int f = 0; f < fieldCount; ++f) {
      if (strcasecmp(fields[f].name, defaults[d].name)) continue;
      if (fields[f].kind == COM_FIELD_INT) {
        // Integer fields take the value truncated toward zero: 1100.0f is stored as 1100, 0.8f
        // would become 0.
        const int value = static_cast<int>(defaults[d].value);
        memcpy(base + fields[f].offset, &value, sizeof(value));
      } else {
        memcpy(base + fields[f].offset, &defaults[d].value, sizeof(float));
      }
      ++written;
      // Only the first field of a name is written, so a result below defaultCount means some
      // default found no field.
      break;
    }
  }
  return written;
}

// The highest index is 17, so words must hold at least 18 entries.
void Com_SetClientRecordStartWords(int32_t *words) {
  for (int index : CLIENT_STARTUP_MARKED_WORDS) words[index] = -1;
}
