#pragma once
// The map's wave spectra: one per distinct water definition of its materials, the source of the
// water texture's FFT update.
#include <string>
#include <vector>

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
};

// Whether two definitions share a water map.
bool R_WaterDefsMatch(const water_def_t &a, const water_def_t &b);
// The water map of a definition, made on first use; null past 16 maps (with the error printed) or
// for a grid that holds no cells.
const water_spectrum_t *R_FindWaterMap(const water_def_t &def);
int R_WaterMapCount();
// At map load: forgets the previous map's spectra.
void R_ClearWaterMaps();
