#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "gfx/r_water.h"

namespace {

struct Uploads {
  std::vector<std::pair<int, std::vector<uint8_t>>> levels;
};
Uploads *currentUploads;

void Collect(void *, int level, const uint8_t *bytes, int size) {
  currentUploads->levels.emplace_back(level, std::vector<uint8_t>(bytes, bytes + size * size));
}

struct Grid {
  std::vector<fft_complex_t> amplitudes;
  std::vector<float> frequencies;
  water_map_t map{};
  Grid(int m, uint32_t seed, float amplitude) : amplitudes(m * m), frequencies(m * m) {
    uint32_t x = seed;
    for (int i = 0; i < m * m; ++i) {
      x = x * 214013u + 2531011u;
      amplitudes[i] = {amplitude * (((x >> 16) & 0xFF) / 255.0f - 0.5f),
                       amplitude * (((x >> 8) & 0xFF) / 255.0f - 0.5f)};
      frequencies[i] = (i % 5 == 0) ? 0.0f : 0.3f + 0.01f * static_cast<float>(i);
    }
    map = {1.75f, amplitudes.data(), frequencies.data(), m, m, nullptr};
  }
};

TEST(WaterImage, MatchesADirectTransformOnSmallGrids) {
  R_InitWaterTables();
  for (const int m : {4, 8, 16}) {
    SCOPED_TRACE(m);
    Grid grid(m, 7u + m, 3.0f * m);
    static water_scratch_t scratch;
    R_AnimateWaterSpectrum(grid.map, scratch.cells, grid.map.time);
    std::vector<fft_complex_t> animated(scratch.cells, scratch.cells + m * m);
    R_WaterFFT2D(grid.map, scratch.cells);
    R_WaterSpectrumToBytes(grid.map, scratch.cells, scratch.bytes);
    for (int u = 0; u < m; ++u) {
      for (int v = 0; v < m; ++v) {
        std::complex<double> sum = 0;
        for (int y = 0; y < m; ++y) {
          for (int x = 0; x < m; ++x) {
            const double angle = 2 * M_PI * (static_cast<double>(u) * y + static_cast<double>(v) * x) / m;
            sum += std::complex<double>(animated[y * m + x].real, animated[y * m + x].imag) * std::polar(1.0, angle);
          }
        }
        const double magnitude = std::min(1.0, std::abs(sum) / (m * m));
        EXPECT_NEAR(scratch.bytes[u * m + v], std::floor(magnitude * 255.999), 1.0) << u << "," << v;
      }
    }
  }
}

TEST(WaterImage, PhaseUsesTheSineTableAndZeroFrequencyIsSilent) {
  R_InitWaterTables();
  EXPECT_FLOAT_EQ(R_WaterSine(0), 0.0f);
  EXPECT_NEAR(R_WaterSine(256), 1.0f, 1e-6);
  const fft_complex_t amplitude[4] = {{2, 3}, {2, 3}, {2, 3}, {2, 3}};
  const float frequency[4] = {0.0f, 1.0f, -0.0f, 2.0f};
  const water_map_t map{0.0f, amplitude, frequency, 2, 2, nullptr};
  fft_complex_t cells[4];
  R_AnimateWaterSpectrum(map, cells, 0.5f);
  EXPECT_EQ(cells[0].real, 0.0f);
  EXPECT_EQ(cells[0].imag, 0.0f);
  // p = trunc(0.5 * 162.97466 * 1) = 81: real uses entry 81 + 255, imaginary entry 81.
  EXPECT_FLOAT_EQ(cells[1].real, R_WaterSine(336) * 2);
  EXPECT_FLOAT_EQ(cells[1].imag, R_WaterSine(81) * 3);
  // Negative zero is not "all bits zero": its phase is 0.
  EXPECT_FLOAT_EQ(cells[2].real, R_WaterSine(255) * 2);
  EXPECT_FLOAT_EQ(cells[2].imag, 0.0f);
}

// A zone's frequency grid may hold any float: a phase past the 64-bit range, or not a number, reads
// the table's entry 0 as the phases from 2^34 up do (the check of the conversion is the sanitizer's).
TEST(WaterImage, PhasesPastTheIntRangeTakeTheFirstEntry) {
  R_InitWaterTables();
  const float huge[] = {1e12f, 1e20f, -1e20f, 3e38f, INFINITY, -INFINITY, NAN};
  for (const float frequency : huge) {
    const fft_complex_t amplitude[4] = {{2, 3}, {2, 3}, {2, 3}, {2, 3}};
    const float frequencies[4] = {frequency, frequency, frequency, frequency};
    const water_map_t map{0.0f, amplitude, frequencies, 2, 2, nullptr};
    fft_complex_t cells[4];
    R_AnimateWaterSpectrum(map, cells, 0.5f);
    EXPECT_FLOAT_EQ(cells[0].real, R_WaterSine(255) * 2) << frequency;
    EXPECT_FLOAT_EQ(cells[0].imag, 0.0f) << frequency;
  }
}

TEST(WaterImage, UpdateUploadsTheMipChainAndGivesBackTheBusyCount) {
  R_InitWaterTables();
  Uploads uploads;
  currentUploads = &uploads;
  Grid silent(4, 1, 100.0f);
  for (float &f : silent.frequencies) f = 0.0f;
  std::atomic<int> busy{1};
  R_UpdateWaterImage(&silent.map, Collect, &busy);
  EXPECT_EQ(busy.load(), 0);
  ASSERT_EQ(uploads.levels.size(), 3u);
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(uploads.levels[level].first, level);
    EXPECT_EQ(uploads.levels[level].second, std::vector<uint8_t>((4 >> level) * (4 >> level), 0));
  }
  // A 64 x 64 grid uploads seven levels; each is the 2x2 average of the one before.
  uploads.levels.clear();
  Grid waves(64, 3, 4000.0f);
  busy = 1;
  R_UpdateWaterImage(&waves.map, Collect, &busy);
  ASSERT_EQ(uploads.levels.size(), 7u);
  for (size_t level = 1; level < 7; ++level) {
    const int size = 64 >> level;
    std::vector<uint8_t> expected(static_cast<size_t>(size) * size);
    R_DownsampleBytes2x2(uploads.levels[level - 1].second.data(), expected.data(), size * 2, size * 2);
    EXPECT_EQ(uploads.levels[level].second, expected) << level;
  }
  // Grids outside the scratch's shape upload nothing.
  uploads.levels.clear();
  Grid odd(6, 3, 1.0f);
  busy = 1;
  R_UpdateWaterImage(&odd.map, Collect, &busy);
  EXPECT_TRUE(uploads.levels.empty());
  EXPECT_EQ(busy.load(), 0);
  currentUploads = nullptr;
}

// Binding a water map: a new time is stored; the update runs only with drawing on and only when no
// other update holds the busy count, which it gives back.
TEST(WaterImage, BindingStoresTheTimeAndAdmitsOneUpdateAtATime) {
  Uploads uploads;
  currentUploads = &uploads;
  Grid grid(4, 3, 50.0f);
  std::atomic<int> busy{0};
  EXPECT_FALSE(R_BindWaterMap(&grid.map, grid.map.time, true, &busy, Collect)) << "the same time: nothing";
  EXPECT_FALSE(R_BindWaterMap(&grid.map, 2.0f, false, &busy, Collect)) << "water drawing off";
  EXPECT_EQ(grid.map.time, 2.0f);
  busy = 1;
  EXPECT_FALSE(R_BindWaterMap(&grid.map, 3.0f, true, &busy, Collect)) << "another update runs";
  EXPECT_EQ(grid.map.time, 3.0f);
  EXPECT_EQ(busy.load(), 1);
  EXPECT_TRUE(uploads.levels.empty());
  busy = 0;
  EXPECT_TRUE(R_BindWaterMap(&grid.map, 4.0f, true, &busy, Collect));
  EXPECT_EQ(uploads.levels.size(), 3u);
  EXPECT_EQ(busy.load(), 0);
}

TEST(WaterImage, BytesSaturateAndDownsampleRounds) {
  const water_map_t map{0, nullptr, nullptr, 2, 2, nullptr};
  const fft_complex_t cells[4] = {{4, 0}, {0, 8}, {2, 0}, {0.004f, 0}};
  uint8_t bytes[4];
  R_WaterSpectrumToBytes(map, cells, bytes);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 127);
  EXPECT_EQ(bytes[3], 0);
  // A cell of no number (a zone's grid may hold any float) gives 0; an infinite one saturates. The
  // conversion of the former is checked by the sanitizer.
  const fft_complex_t odd[4] = {{NAN, 0}, {0, NAN}, {INFINITY, 0}, {-INFINITY, INFINITY}};
  R_WaterSpectrumToBytes(map, odd, bytes);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 255);
  struct Case {
    int width, height;
    std::vector<uint8_t> source, expected;
  };
  const Case cases[] = {
      {1, 1, {9}, {9}},
      {4, 1, {1, 2, 10, 13}, {1, 11}},
      {1, 2, {5, 8}, {6}},
      {2, 2, {1, 2, 3, 5}, {2}},
      {4, 2, {0, 4, 255, 255, 4, 4, 255, 254}, {3, 254}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> out = c.source;
    R_DownsampleBytes2x2(out.data(), out.data(), c.width, c.height);
    out.resize(c.expected.size());
    EXPECT_EQ(out, c.expected) << c.width << "x" << c.height;
  }
}

}  // namespace
