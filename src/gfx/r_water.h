#pragma once
// The water texture: a height image rebuilt from a wave spectrum by a two-dimensional FFT.
#include <atomic>
#include <cstdint>

#include "universal/universal_public.h"

constexpr int WATER_SINE_TABLE_SIZE = 1024;
constexpr int WATER_MAX_CELLS = 4096;  // 64 x 64

struct water_map_t {
  float time;
  const fft_complex_t *amplitudes;  // M * N, row-major
  const float *frequencies;         // M * N angular frequencies
  int M;
  int N;
  void *image;  // the L8 texture's image record, handed to the uploader
};

// Hands one level of the water texture (L8, size x size bytes) to the device.
typedef void (*water_upload_t)(void *image, int level, const uint8_t *bytes, int size);

// The per-program scratch (at most one update runs at a time).
struct water_scratch_t {
  fft_complex_t cells[WATER_MAX_CELLS];
  uint8_t bytes[WATER_MAX_CELLS];
};

void R_InitWaterTables();
float R_WaterSine(int index);
// False (and nothing done) for a grid that is not square, a power of two from 4 to 64.
bool R_WaterGridIsValid(const water_map_t &water);
void R_AnimateWaterSpectrum(const water_map_t &water, fft_complex_t *cells, float time);
void R_TransposeComplexSquare(fft_complex_t *cells, int size);
void R_WaterFFT2D(const water_map_t &water, fft_complex_t *cells);
void R_WaterSpectrumToBytes(const water_map_t &water, const fft_complex_t *cells, uint8_t *bytes);
void R_DownsampleBytes2x2(const uint8_t *source, uint8_t *destination, int width, int height);
// Uploads level 0 and every smaller level down to 1 x 1 (shrinking `bytes` in place).
void R_UploadWaterImage(uint8_t *bytes, const water_map_t &water, water_upload_t upload);
// The body of the worker command "water": rebuilds and uploads the image, then gives back the
// water-busy count.
void R_UpdateWaterImage(const water_map_t *water, water_upload_t upload, std::atomic<int> *waterBusy);

// The water texture's uploader through the image system: `image` is the water image's record
// (gfx_image_t), its level `level` gets the bytes.
void R_UploadWaterLevel(void *image, int level, const uint8_t *bytes, int size);
// Binding a water map for a draw at `time`: when its stored time differs, the time is stored and,
// when `drawWater` is on, the worker command "water" runs, admitted only while the busy count is 0
// (it takes the count to 1 and the command gives it back). No worker thread runs commands yet, so
// the admitted command runs on the calling thread. True when the command ran.
bool R_BindWaterMap(water_map_t *water, float time, bool drawWater, std::atomic<int> *waterBusy,
                    water_upload_t upload = R_UploadWaterLevel);

struct material_water_t;
// The back end binding a material's water texture for a draw at `time` (seconds): when the time
// differs from the one stored, it is stored and, with r_drawWater on, the worker command "water"
// is queued to rebuild the texture for it. True when the command was queued. A zone's record is
// rebuilt from its own grids into its own image; one without a usable grid or an image is left
// alone.
bool R_BindWaterTexture(material_water_t *record, float time);
// The body of the worker command "water": its record is the index of a water map (4 bytes).
void R_WaterUpdateCmd(const void *record);
// Gives a water map its L8 texture when the image system holds none for it (at material load,
// on the main thread). False without a device or when the texture could not be made.
bool R_SetupWaterMapImage(struct water_spectrum_t *map);
