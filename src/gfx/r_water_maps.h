#pragma once
// The map's wave spectra: one per distinct water definition of its materials, the source of the
// water texture's FFT update.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "universal/universal_public.h"

constexpr int MAX_WATER_MAPS = 16;

struct water_def_t {
  int M;  // cells per row
  int N;  // rows
  float P1, P2;  // patch sizes
  float windDir[2];
  float windSpeed;
  float gravity;
  float amplitude;
  float timeScale;
};

struct water_spectrum_t {
  water_def_t def;
  std::vector<fft_complex_t> amplitudes;  // N x M, row-major
  std::vector<float> frequencies;         // N x M angular frequencies
  std::string imageName;                  // "watersetup%i"
  int index = 0;                          // its place among the map's water maps
  // What a material's water texture points at: the grids above, the sizes and the image record.
  material_water_t record{};
  image_t image{};
  // The time the texture was last bound for; the "water" command rebuilds the image for it.
  std::atomic<float> boundTime{0.0f};
};

// The gravity-like constant of every material water texture (world units per second squared).
constexpr float WATER_GRAVITY = 800.0f;
constexpr int WATER_DEF_BYTES = 28;
// The definition a material file's water texture holds: the grid size (16 bits) at 0, two bytes
// not read, six floats at 4 to 24. The grid is square, its side the size shifted down by
// `picmipShift` but at least 4; the floats are the patch sizes (4, 8), the wind direction (16, 20),
// the wind speed (24) and the amplitude (12).
water_def_t R_WaterDefFromMaterial(const uint8_t *definition, int picmipShift);

// Whether two definitions share a water map.
bool R_WaterDefsMatch(const water_def_t &a, const water_def_t &b);
// The water map of a definition, made on first use; null past 16 maps (with the error printed) or
// for a grid that holds no cells.
const water_spectrum_t *R_FindWaterMap(const water_def_t &def);
int R_WaterMapCount();
// The water map at an index (the "water" command's record), null past the count.
water_spectrum_t *R_WaterMapAt(int index);
// The water map whose record a material's water texture points at; null for a record made
// elsewhere (a zone's).
water_spectrum_t *R_WaterMapOfRecord(const material_water_t *record);
// Forgets every water map (none is found or rebuilt again); their records stay readable for the
// materials that still point at them.
void R_ClearWaterMaps();

// A zone's water texture record is a water map of its own: the zone wrote its grids, sizes and
// image. The renderer keeps, per record it has bound, the time it was last bound for, in fixed
// slots that a worker's "water" command names by number (the command's record with this bit).
constexpr int MAX_ZONE_WATER_RECORDS = 16;
constexpr uint32_t WATER_CMD_ZONE_RECORD = 0x80000000u;
struct water_zone_slot_t {
  std::atomic<const material_water_t *> record{nullptr};
  std::atomic<float> boundTime{0.0f};
  // The levels the record's image takes: a level that failed to upload is not tried again.
  std::atomic<int> levelLimit{32};
};
// The slot of a zone's record, taken on its first bind; -1 (the error printed once until the
// slots are cleared) when every slot holds another record.
int R_ZoneWaterSlot(const material_water_t *record);
water_zone_slot_t *R_ZoneWaterSlotAt(int slot);
// At a map load: the slots let go of the records of zones that may be gone.
void R_ClearZoneWaterSlots();
