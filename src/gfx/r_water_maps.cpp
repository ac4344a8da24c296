/*
 * Builds and keeps the wave spectra behind water textures, and tracks which zone records have been
 * bound. A lookup by definition returns a spectrum that matches closely enough, or fills a new one
 * with random amplitudes shaped by the wind and publishes it by raising an atomic count, so a
 * reader that stays below the count finds a finished map. Clearing drops the count and retires the
 * maps without freeing them. Zone records use a separate table of fixed slots behind its own
 * mutex.
 */
#include "gfx/r_water_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {
// Fixed slots: a worker's "water" command reads a map by index while the main thread may add one.
std::array<std::unique_ptr<water_spectrum_t>, MAX_WATER_MAPS> g_maps;
std::atomic<int> g_count{0};
// Maps forgotten by a clear stay alive: a material may still point at one's record.
std::vector<std::unique_ptr<water_spectrum_t>> g_retired;
constexpr int kMaxGridCells = 1 << 20;  // far past any water texture; keeps a bad definition bounded
}  // namespace

// Sizes must match exactly, the other values within a tolerance. Wind is compared by the cosine
// between directions, so its length does not matter. A zero wind vector gives cosine 0 and so
// matches nothing, not even itself. The time scale is not compared.
bool R_WaterDefsMatch(const water_def_t &a, const water_def_t &b) {
  if (a.M != b.M || a.N != b.N || a.P1 != b.P1 || a.P2 != b.P2) return false;
  if (std::fabs(a.amplitude - b.amplitude) > 0.001f) return false;
  if (std::fabs(a.gravity - b.gravity) > 0.1f || std::fabs(a.windSpeed - b.windSpeed) > 0.1f) return false;
  const double dot = static_cast<double>(a.windDir[0]) * b.windDir[0] + static_cast<double>(a.windDir[1]) * b.windDir[1];
  const double la = static_cast<double>(a.windDir[0]) * a.windDir[0] + static_cast<double>(a.windDir[1]) * a.windDir[1];
  const double lb = static_cast<double>(b.windDir[0]) * b.windDir[0] + static_cast<double>(b.windDir[1]) * b.windDir[1];
  const double cosine = dot / (std::sqrt(la * lb) + 1e-10);
  return std::fabs(cosine - 1.0) <= 0.001;
}

const water_spectrum_t *R_FindWaterMap(const water_def_t &def) {
  const int count = g_count.load();
  for (int i = 0; i < count; ++i)
    if (R_WaterDefsMatch(g_maps[i]->def, def)) return g_maps[i].get();
  if (count >= MAX_WATER_MAPS) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: map uses more than %i waterMap textures\n", MAX_WATER_MAPS);
    return nullptr;
  }
  if (def.M <= 0 || def.N <= 0 || static_cast<long long>(def.M) * def.N > kMaxGridCells) return nullptr;
  auto map = std::make_unique<water_spectrum_t>();
  map->def = def;
  map->amplitudes.resize(static_cast<size_t>(def.M) * def.N);
  map->frequencies.resize(map->amplitudes.size());
  const double twoPi = 2.0 * M_PI;
  const double V = def.windSpeed, g = def.gravity, A = def.amplitude;
  size_t n = 0;
  // Centres the wave numbers on zero for even and odd sizes: N = 4 runs from -2 to 1, N = 5 from
  // -2 to 2.
  for (int i = -def.N / 2; i < def.N - def.N / 2; ++i) {
    for (int j = -def.M / 2; j < def.M - def.M / 2; ++j, ++n) {
      const double k0 = twoPi * i / (def.N * static_cast<double>(def.P1));
      const double k1 = twoPi * j / (def.M * static_cast<double>(def.P2));
      float gauss0, gauss1;
      // Drawn before the skip below, so each cell uses up one pair whatever the wind direction.
      RandomGaussianPair(&gauss0, &gauss1);
      const double kw = k0 * def.windDir[0] + k1 * def.windDir[1];
      const double k2 = k0 * k0 + k1 * k1;
      // Keeps only waves that travel with the wind. The test also catches the zero wave, which
      // would divide by zero below.
      if (kw <= 0.0 || k2 <= 0.0) {
        map->amplitudes[n] = {0.0f, 0.0f};
        map->frequencies[n] = 0.0f;
        continue;
      }
      // Energy grows with the square of kw, so waves along the wind are strongest. The exponential
      // suppresses long waves, whose small k2 makes the exponent strongly negative.
      const double inner = A * std::exp(-1.0 / (k2 * V * V * V * V / g)) * kw * kw / (k2 * k2 * k2) * 0.5;
      const double scale = A * std::sqrt(inner > 0.0 ? inner : 0.0);
      map->amplitudes[n] = {static_cast<float>(scale * gauss0), static_cast<float>(scale * gauss1)};
      const double w = g * std::sqrt(k2);
      map->frequencies[n] = static_cast<float>(std::sqrt(w > 0.0 ? w : 0.0));
    }
  }
  map->index = count;
  map->imageName = "watersetup" + std::to_string(count);
  map->image.name = map->imageName.c_str();
  map->image.raw[0] = 3;  // a 2-D texture
  // These pointers lead into the map's own vectors and string, so neither may be resized later.
  // Moving the unique_ptr leaves them valid because the map itself stays put.
  map->record.complexGrid = reinterpret_cast<float *>(map->amplitudes.data());
  map->record.scalarGrid = map->frequencies.data();
  map->record.gridM = def.M;
  map->record.gridN = def.N;
  map->record.image = &map->image;
  g_maps[count] = std::move(map);
  // Raised only after the slot is filled, so no reader can index an empty one.
  g_count.store(count + 1);
  return g_maps[count].get();
}

water_def_t R_WaterDefFromMaterial(const uint8_t *definition, int picmipShift) {
  const int size = definition[0] | definition[1] << 8;
  const int shift = picmipShift < 0 ? 0 : picmipShift > 15 ? 15 : picmipShift;
  float f[6];
  memcpy(f, definition + 4, sizeof(f));
  water_def_t def{};
  // A size of 64 shifted by 1 gives 32; a size of 16 shifted by 3 would give 2 and is held at 4.
  def.M = def.N = std::max(size >> shift, 4);
  def.P1 = f[0];
  def.P2 = f[1];
  def.gravity = WATER_GRAVITY;
  def.windDir[0] = f[3];
  def.windDir[1] = f[4];
  def.windSpeed = f[5];
  def.amplitude = f[2];
  def.timeScale = 1.0f;
  return def;
}

int R_WaterMapCount() { return g_count.load(); }

water_spectrum_t *R_WaterMapAt(int index) {
  return index >= 0 && index < g_count.load() ? g_maps[index].get() : nullptr;
}

water_spectrum_t *R_WaterMapOfRecord(const material_water_t *record) {
  const int count = g_count.load();
  for (int i = 0; i < count; ++i)
    if (&g_maps[i]->record == record) return g_maps[i].get();
  return nullptr;
}

void R_ClearWaterMaps() {
  // Zeroed before the slots are emptied, so a lookup that starts from here on finds no map to
  // dereference.
  g_count.store(0);
  for (auto &map : g_maps)
    if (map) g_retired.push_back(std::move(map));
}

namespace {
std::array<water_zone_slot_t, MAX_ZONE_WATER_RECORDS> g_zoneSlots;
// Taking a slot (the back end's binds) and clearing them (a map load) do not interleave.
std::mutex g_zoneSlotLock;
bool g_zoneSlotsFullReported;
}  // namespace

int R_ZoneWaterSlot(const material_water_t *record) {
  if (!record) return -1;
  std::lock_guard<std::mutex> lock(g_zoneSlotLock);
  int free = -1;
  // The whole table is searched before a free slot is used, so a record never takes two slots.
  for (int i = 0; i < MAX_ZONE_WATER_RECORDS; ++i) {
    const material_water_t *held = g_zoneSlots[i].record.load();
    if (held == record) return i;
    if (!held && free < 0) free = i;
  }
  if (free < 0) {
    if (!g_zoneSlotsFullReported)
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: map uses more than %i waterMap textures\n", MAX_ZONE_WATER_RECORDS);
    g_zoneSlotsFullReported = true;
    return -1;
  }
  water_zone_slot_t &slot = g_zoneSlots[free];
  slot.boundTime.store(0.0f);
  slot.levelLimit.store(32);
  // Stored last: whoever sees the record in the slot also sees its bound time and level limit
  // reset.
  slot.record.store(record);
  return free;
}

water_zone_slot_t *R_ZoneWaterSlotAt(int slot) {
  return slot >= 0 && slot < MAX_ZONE_WATER_RECORDS ? &g_zoneSlots[slot] : nullptr;
}

void R_ClearZoneWaterSlots() {
  std::lock_guard<std::mutex> lock(g_zoneSlotLock);
  // Only the record marks a slot as taken; the other fields are reset when it is next handed out.
  for (water_zone_slot_t &slot : g_zoneSlots) slot.record.store(nullptr);
  g_zoneSlotsFullReported = false;
}
