#include "gfx/r_water_maps.h"

#include <cmath>
#include <memory>

namespace {
std::vector<std::unique_ptr<water_spectrum_t>> g_maps;
constexpr int kMaxGridCells = 1 << 20;  // far past any water texture; keeps a bad definition bounded
}  // namespace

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
  for (const auto &map : g_maps)
    if (R_WaterDefsMatch(map->def, def)) return map.get();
  if (static_cast<int>(g_maps.size()) >= MAX_WATER_MAPS) {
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
  for (int i = -def.N / 2; i < def.N - def.N / 2; ++i) {
    for (int j = -def.M / 2; j < def.M - def.M / 2; ++j, ++n) {
      const double k0 = twoPi * i / (def.N * static_cast<double>(def.P1));
      const double k1 = twoPi * j / (def.M * static_cast<double>(def.P2));
      float gauss0, gauss1;
      RandomGaussianPair(&gauss0, &gauss1);
      const double kw = k0 * def.windDir[0] + k1 * def.windDir[1];
      const double k2 = k0 * k0 + k1 * k1;
      if (kw <= 0.0 || k2 <= 0.0) {
        map->amplitudes[n] = {0.0f, 0.0f};
        map->frequencies[n] = 0.0f;
        continue;
      }
      const double inner = A * std::exp(-1.0 / (k2 * V * V * V * V / g)) * kw * kw / (k2 * k2 * k2) * 0.5;
      const double scale = A * std::sqrt(inner > 0.0 ? inner : 0.0);
      map->amplitudes[n] = {static_cast<float>(scale * gauss0), static_cast<float>(scale * gauss1)};
      const double w = g * std::sqrt(k2);
      map->frequencies[n] = static_cast<float>(std::sqrt(w > 0.0 ? w : 0.0));
    }
  }
  map->imageName = "watersetup" + std::to_string(g_maps.size());
  g_maps.push_back(std::move(map));
  return g_maps.back().get();
}

int R_WaterMapCount() { return static_cast<int>(g_maps.size()); }
void R_ClearWaterMaps() { g_maps.clear(); }
