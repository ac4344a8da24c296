/*
 * Checks how water definitions are matched to a shared table of maps, and the wave spectrum a map
 * holds. R_FindWaterMap returns an existing map when the definition is close enough, otherwise
 * fills a new entry, and gives null once the table is full. The table is global, so the fixture
 * clears it around each test.
 */
#include "gfx/r_water_maps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/core_setup.h"
#include "fixtures/print_capture.h"

namespace {

water_def_t Def() { return water_def_t{8, 4, 10.0f, 20.0f, {1.0f, 0.0f}, 5.0f, 9.8f, 0.5f, 1.0f}; }

class WaterMaps : public ::testing::Test {
 protected:
  void SetUp() override { R_ClearWaterMaps(); }
  void TearDown() override { R_ClearWaterMaps(); }
};

TEST_F(WaterMaps, DefinitionsWithinTheTolerancesShareAMap) {
  const water_def_t base = Def();
  struct Case {
    const char *what;
    void (*change)(water_def_t &);
    bool same;
  };
  const Case cases[] = {
      {"amplitude within 0.001", [](water_def_t &d) { d.amplitude += 0.0009f; }, true},
      {"amplitude past 0.001", [](water_def_t &d) { d.amplitude += 0.002f; }, false},
      {"gravity within 0.1", [](water_def_t &d) { d.gravity += 0.09f; }, true},
      {"wind speed past 0.1", [](water_def_t &d) { d.windSpeed += 0.2f; }, false},
      {"a longer wind vector, one direction", [](water_def_t &d) { d.windDir[0] = 3.0f; }, true},
      {"wind turned by 10 degrees", [](water_def_t &d) { d.windDir[0] = 0.985f, d.windDir[1] = 0.174f; }, false},
      {"another patch size", [](water_def_t &d) { d.P2 = 21.0f; }, false},
      {"another grid", [](water_def_t &d) { d.M = 16; }, false},
  };
  for (const Case &c : cases) {
    water_def_t other = base;
    c.change(other);
    EXPECT_EQ(R_WaterDefsMatch(base, other), c.same) << c.what;
  }
  const water_spectrum_t *first = R_FindWaterMap(base);
  ASSERT_NE(first, nullptr);
  water_def_t close = base;
  close.gravity += 0.05f;
  EXPECT_EQ(R_FindWaterMap(close), first);
  // The number starts at 0 only because the fixture emptied the table.
  EXPECT_EQ(first->imageName, "watersetup0");
}

TEST_F(WaterMaps, SpectrumOfAMap) {
  const water_spectrum_t *map = R_FindWaterMap(Def());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->amplitudes.size(), 32u);
  // Row i = -2..1 (outer), cell j = -4..3 (inner); wind along the first component of k.
  for (int i = -2; i < 2; ++i) {
    for (int j = -4; j < 4; ++j) {
      // Row-major over 4 rows of 8: i = -2, j = -4 gives 0, and i = 1, j = 3 gives 3 x 8 + 7 = 31.
      const size_t n = static_cast<size_t>((i + 2) * 8 + (j + 4));
      const double k0 = 2 * M_PI * i / (4 * 10.0), k1 = 2 * M_PI * j / (8 * 20.0);
      // Waves running against or across the wind are zeroed, which also covers the zero vector at
      // i = 0, j = 0.
      if (i <= 0) {
        EXPECT_EQ(map->amplitudes[n].real, 0.0f) << i << "," << j;
        EXPECT_EQ(map->frequencies[n], 0.0f);
      } else {
        // Deep-water dispersion, sqrt(gravity x |k|): i = 1, j = 0 gives |k| = 0.157 and a
        // frequency of about 1.24.
        EXPECT_NEAR(map->frequencies[n], std::sqrt(9.8 * std::sqrt(k0 * k0 + k1 * k1)), 1e-5);
      }
    }
  }
}

TEST_F(WaterMaps, AtMostSixteenMaps) {
  for (int m = 0; m < MAX_WATER_MAPS; ++m) {
    water_def_t d = Def();
    // A whole unit apart, so no two definitions match and each takes its own entry.
    d.P1 = 10.0f + m;
    ASSERT_NE(R_FindWaterMap(d), nullptr);
  }
  water_def_t extra = Def();
  extra.P1 = 99.0f;
  PrintCapture capture;
  EXPECT_EQ(R_FindWaterMap(extra), nullptr);
  EXPECT_NE(capture.Text().find("ERROR: map uses more than 16 waterMap textures\n"), std::string::npos);
  EXPECT_EQ(R_WaterMapCount(), 16);
}

}  // namespace
