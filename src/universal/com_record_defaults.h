#pragma once
// Start-up contents of global records. The engine core's own records start zeroed and are set up by
// their owners' start-up code; what other subsystems give their records before anything reads them is
// kept here as data, so each owner applies the same values (vehicle definitions through their field
// table, the others from these constants).
#include "universal/com_types.h"

// A named start-up value of a definition field.
struct com_field_default_t {
  const char *name;
  float value;
};

enum com_record_field_kind_t : int { COM_FIELD_INT, COM_FIELD_FLOAT };

// A field of the owner's record, found by name.
struct com_record_field_t {
  const char *name;
  int offset;
  com_record_field_kind_t kind;
};

// Vehicle definitions never loaded from a file (both games' tables of 32): these fields, everything else
// (bounds, the other mass-centre offsets, the buoyancy box) 0. Loading a vehicle file clears the whole
// definition first.
constexpr int VEHICLE_DEF_TABLE_COUNT = 32;
constexpr int VEHICLE_DEF_STARTUP_DEFAULT_COUNT = 26;
extern const com_field_default_t g_vehicleDefStartupDefaults[VEHICLE_DEF_STARTUP_DEFAULT_COUNT];

// Writes each default into the record's field of the same name (names compared without regard to ASCII
// case; a default without a field is skipped). Returns the number of fields written.
int Com_ApplyFieldDefaults(void *record, const com_record_field_t *fields, int fieldCount,
                           const com_field_default_t *defaults, int defaultCount);

// The rope pool: every rope starts free, its points cleared and both end entities "none".
constexpr int ROPE_STARTUP_POOL_COUNT = 32;
constexpr int ROPE_STARTUP_POINT_COUNT = 100;
constexpr int STARTUP_ENTITYNUM_NONE = 1023;

// The two tables of 64 dynamic-entity records: entity "none", a counter 0x7FFFFFFF, a flag 1, all else 0.
constexpr int DYNENT_STARTUP_TABLE_COUNT = 64;
constexpr int DYNENT_STARTUP_COUNTER = 0x7FFFFFFF;
constexpr int DYNENT_STARTUP_FLAG = 1;

// Collision-geometry visitors of the movement records (64 server clients and 1 client), the server
// game's 16 and the vehicles' 16: constructed empty with room for 200 entries and bounds of +-1e38.
constexpr int PMOVE_STARTUP_SERVER_RECORDS = 64;
constexpr int PMOVE_STARTUP_CLIENT_RECORDS = 1;
constexpr int COLGEOM_STARTUP_INLINED_ENTRIES = 200;
constexpr float COLGEOM_STARTUP_BOUND = 1e38f;
constexpr int SERVER_GAME_STARTUP_VISITORS = 16;
constexpr int VEHICLE_STARTUP_RECORDS = 16;

// The sound globals: cleared, the platform name "pc", one scale 1.0.
inline constexpr char SND_STARTUP_PLATFORM[] = "pc";
constexpr float SND_STARTUP_SCALE = 1.0f;

// Three records of the client start with their first and eighteenth 32-bit words -1.
constexpr int CLIENT_STARTUP_MARKED_WORDS[2] = {0, 17};
void Com_SetClientRecordStartWords(int32_t *words);
