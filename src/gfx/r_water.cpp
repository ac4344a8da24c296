#include "gfx/r_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/r_image.h"
#include "gfx/r_water_maps.h"
#include "gfx/r_workers.h"

namespace {

float waterSine[WATER_SINE_TABLE_SIZE];
fft_complex_t waterTwiddles[FFT_TABLE_SIZE];
int waterBitReverse[FFT_TABLE_SIZE];
bool waterTablesReady;
water_scratch_t waterScratch;

int Log2(int size) {
  int k = 0;
  while ((1 << k) < size) ++k;
  return k;
}

}  // namespace

void R_InitWaterTables() {
  for (int i = 0; i < WATER_SINE_TABLE_SIZE; ++i) {
    waterSine[i] = std::sin(static_cast<float>(i) * 0.3515625f * 0.017453292f);
  }
  FFT_InitTables(waterTwiddles, waterBitReverse);
  waterTablesReady = true;
}

float R_WaterSine(int index) { return waterSine[index & (WATER_SINE_TABLE_SIZE - 1)]; }

bool R_WaterGridIsValid(const water_map_t &water) {
  const int m = water.M;
  return m == water.N && m >= 4 && m <= 64 && (m & (m - 1)) == 0 && water.amplitudes && water.frequencies;
}

void R_AnimateWaterSpectrum(const water_map_t &water, fft_complex_t *cells, float time) {
  const float phaseTime = time * 162.97466f;
  const int count = water.M * water.N;
  for (int i = 0; i < count; ++i) {
    const float omega = water.frequencies[i];
    uint32_t bits;
    memcpy(&bits, &omega, 4);
    if (bits == 0) {
      cells[i] = {0.0f, 0.0f};
      continue;
    }
    const float product = phaseTime * omega;
    // A zone's grid may hold any float: a phase past the 64-bit range (or not a number) takes phase
    // 0, as every float from 2^34 up does, whose whole part is a multiple of the table's 1024.
    const int64_t p = std::fabs(product) < 9.2e18f ? static_cast<int64_t>(product) & 1023 : 0;
    cells[i].real = waterSine[(p + 255) & 1023] * water.amplitudes[i].real;
    cells[i].imag = waterSine[p] * water.amplitudes[i].imag;
  }
}

void R_TransposeComplexSquare(fft_complex_t *cells, int size) {
  for (int i = 1; i < size; ++i) {
    for (int j = 0; j < i; ++j) {
      const fft_complex_t t = cells[i * size + j];
      cells[i * size + j] = cells[j * size + i];
      cells[j * size + i] = t;
    }
  }
}

void R_WaterFFT2D(const water_map_t &water, fft_complex_t *cells) {
  const int k = Log2(water.M);
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = 0; row < water.N; ++row) FFT_Transform(cells + row * water.M, k, waterBitReverse, waterTwiddles);
    R_TransposeComplexSquare(cells, water.M);
  }
}

void R_WaterSpectrumToBytes(const water_map_t &water, const fft_complex_t *cells, uint8_t *bytes) {
  const int count = water.M * water.N;
  const float scale = 1.0f / static_cast<float>(count);
  for (int i = 0; i < count; ++i) {
    float magnitude = std::sqrt(cells[i].real * cells[i].real + cells[i].imag * cells[i].imag) * scale;
    // A zone's grid may hold any float, and infinite waves meeting give no number: the byte is 0.
    if (!(magnitude == magnitude)) magnitude = 0.0f;
    if (magnitude >= 1.0f) magnitude = 1.0f;
    bytes[i] = static_cast<uint8_t>(magnitude * 255.999f);
  }
}

void R_DownsampleBytes2x2(const uint8_t *source, uint8_t *destination, int width, int height) {
  if (width == 1 && height == 1) return;
  if (width < 2 || height < 2) {
    const int count = width / 2 + height / 2;
    for (int i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>((source[2 * i] + source[2 * i + 1]) >> 1);
    return;
  }
  for (int r = 0; r < height / 2; ++r) {
    for (int c = 0; c < width / 2; ++c) {
      const uint8_t *top = source + (2 * r) * width + 2 * c;
      const uint8_t *bottom = top + width;
      destination[r * (width / 2) + c] = static_cast<uint8_t>((top[0] + top[1] + bottom[0] + bottom[1]) >> 2);
    }
  }
}

void R_UploadWaterImage(uint8_t *bytes, const water_map_t &water, water_upload_t upload) {
  int size = water.M;
  upload(water.image, 0, bytes, size);
  for (int level = 1; size > 1; ++level) {
    R_DownsampleBytes2x2(bytes, bytes, size, size);
    size /= 2;
    upload(water.image, level, bytes, size);
  }
}

void R_UpdateWaterImage(const water_map_t *water, water_upload_t upload, std::atomic<int> *waterBusy) {
  if (!waterTablesReady) R_InitWaterTables();
  // Grids outside the scratch's shape are refused here rather than overrunning it.
  if (R_WaterGridIsValid(*water)) {
    R_AnimateWaterSpectrum(*water, waterScratch.cells, water->time);
    R_WaterFFT2D(*water, waterScratch.cells);
    R_WaterSpectrumToBytes(*water, waterScratch.cells, waterScratch.bytes);
    R_UploadWaterImage(waterScratch.bytes, *water, upload);
  }
  if (waterBusy) waterBusy->fetch_sub(1);
}

void R_UploadWaterLevel(void *image, int level, const uint8_t *bytes, int) {
  Image_UploadLevel(static_cast<gfx_image_t *>(image), 0, level, bytes);
}

bool R_BindWaterMap(water_map_t *water, float time, bool drawWater, std::atomic<int> *waterBusy,
                    water_upload_t upload) {
  if (water->time == time) return false;
  water->time = time;
  if (!drawWater) return false;
  int idle = 0;
  if (!waterBusy->compare_exchange_strong(idle, 1)) return false;  // one update at a time: this one waits
  R_UpdateWaterImage(water, upload, waterBusy);
  return true;
}

namespace {
// A zone's record can be rebuilt when its grid is one the rebuild takes and it has an image.
bool ZoneRecordRebuildable(const material_water_t *record) {
  const water_map_t water = {0.0f, reinterpret_cast<const fft_complex_t *>(record->complexGrid), record->scalarGrid,
                             record->gridM, record->gridN, nullptr};
  return record->image && R_WaterGridIsValid(water);
}

struct zone_upload_t {
  gfx_image_t *image;
  water_zone_slot_t *slot;
};
// Each rebuilt level goes into the image's level of its size: a zone image made smaller than its
// grid (by r_picmip_water) takes the grid's smaller levels. A level that fails is not tried again.
void UploadZoneLevel(void *context, int, const uint8_t *bytes, int size) {
  const auto *upload = static_cast<const zone_upload_t *>(context);
  const gfx_image_t *image = upload->image;
  int level = 0;
  while (level < 16 && std::max(1, image->width >> level) > size) ++level;
  if (std::max(1, image->width >> level) != size || std::max(1, image->height >> level) != size) return;
  if (level >= upload->slot->levelLimit.load()) return;
  if (!Image_UploadLevel(upload->image, 0, level, bytes)) upload->slot->levelLimit.store(level);
}

void UpdateZoneRecord(uint32_t slotNumber) {
  water_zone_slot_t *slot = R_ZoneWaterSlotAt(static_cast<int>(slotNumber));
  const material_water_t *record = slot ? slot->record.load() : nullptr;
  if (!record) return;
  gfx_image_t *image = Image_FromRecord(record->image);
  if (!image) return;
  const water_map_t water = {slot->boundTime.load(), reinterpret_cast<const fft_complex_t *>(record->complexGrid),
                             record->scalarGrid, record->gridM, record->gridN, image};
  // Only an L8 square no larger than the grid takes the rebuilt bytes (they are the grid's size).
  if (image->format != R_FMT_L8 || image->width != image->height || image->width > water.M) {
    if (slot->levelLimit.exchange(0) != 0)
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: water image '%s' (%i x %i) does not fit its %i x %i wave grid\n",
                     image->name.c_str(), image->width, image->height, water.M, water.N);
    return;
  }
  zone_upload_t upload = {image, slot};
  water_map_t target = water;
  target.image = &upload;
  R_UpdateWaterImage(&target, UploadZoneLevel, nullptr);
}
}  // namespace

bool R_BindWaterTexture(material_water_t *record, float time) {
  std::atomic<float> *boundTime = nullptr;
  uint32_t command = 0;
  if (water_spectrum_t *map = R_WaterMapOfRecord(record)) {
    boundTime = &map->boundTime;
    command = static_cast<uint32_t>(map->index);
  } else {
    // A zone's record: its own grids and image.
    if (!record || !ZoneRecordRebuildable(record)) return false;
    const int slot = R_ZoneWaterSlot(record);
    if (slot < 0) return false;
    boundTime = &R_ZoneWaterSlotAt(slot)->boundTime;
    command = WATER_CMD_ZONE_RECORD | static_cast<uint32_t>(slot);
  }
  if (boundTime->load() == time) return false;
  boundTime->store(time);
  const dvar_t *drawWater = Dvar_FindVar("r_drawWater");
  if (drawWater && !drawWater->current.enabled) return false;
  R_AddWorkerCmd(WRKCMD_WATER, &command);
  return true;
}

void R_WaterUpdateCmd(const void *record) {
  uint32_t index;
  memcpy(&index, record, sizeof(index));
  if (index & WATER_CMD_ZONE_RECORD) {
    UpdateZoneRecord(index & ~WATER_CMD_ZONE_RECORD);
    return;
  }
  const water_spectrum_t *map = R_WaterMapAt(static_cast<int>(index));
  if (!map) return;
  gfx_image_t *image = Image_FromRecord(&map->image);
  if (!image) return;
  const water_map_t water = {map->boundTime.load(), map->amplitudes.data(), map->frequencies.data(),
                             map->def.M, map->def.N, image};
  // The worker queue gives the water-busy count back once this returns.
  R_UpdateWaterImage(&water, R_UploadWaterLevel, nullptr);
}

bool R_SetupWaterMapImage(water_spectrum_t *map) {
  if (!map || !imageGlobals.device) return false;
  // The sine table is filled here, on the main thread, before any worker rebuilds an image.
  if (!waterTablesReady) R_InitWaterTables();
  if (Image_FromRecord(&map->image)) return true;
  gfx_image_t *image = Image_Alloc(map->imageName.c_str(), IMAGE_TRACK_WATER, TEXTURE_SEMANTIC_WATER_MAP, 0);
  if (!image) return false;
  if (!Image_Setup(image, map->def.M, map->def.N, 1, IMAGE_FLAG_DYNAMIC | IMAGE_FLAG_NOPICMIP, R_FMT_L8)) return false;
  map->image.texture = image;
  return true;
}
