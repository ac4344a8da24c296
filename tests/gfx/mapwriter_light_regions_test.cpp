// The map writer's spot lights and their regions: the cone line sets the last light's direction and
// cosines, region and slab lines give it regions, and the three region lumps hold a count per
// primary light, the regions' slabs with their further-slab counts, and those slabs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/mapwriter_lumps.h"
#include "mapwriter/mapwriter.h"

namespace {
using maplumps::F32;
using maplumps::Find;
using maplumps::U32;

const char *kFloor =
    "material floor 0 1\n"
    "brush -512 -512 -16 512 512 0 0\n";
const char *kRegion = "lightregion 0 0 -50 0 0 0 0 0 0 100 200 60 300 300 300 300 300 300\n";

TEST(MapwriterLightRegions, ASpotLightWithRegionsWritesTheRegionLumps) {
  const std::string text = std::string(kFloor) +
                           "light 3 0 0 500 300 lamp\n"
                           "light 2 100 0 120 400 spot\n"
                           "lightcone 0 0 1 0.5 0.8\n" +
                           kRegion + "lightslab 1 0 0 20 30\n" + kRegion;
  mapwriter::MapDescription desc;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(text, &desc, &error)) << error;
  ASSERT_EQ(desc.lights.size(), 2u);
  const mapwriter::PrimaryLight &spot = desc.lights[1];
  EXPECT_EQ(spot.direction[2], 1.0f);
  EXPECT_EQ(spot.outerCos, 0.5f);
  EXPECT_EQ(spot.innerCos, 0.8f);
  ASSERT_EQ(spot.regions.size(), 2u);
  EXPECT_EQ(spot.regions[0].extraSlabs.size(), 1u);
  EXPECT_TRUE(desc.lights[0].regions.empty());
  const std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(desc);
  const mapwriter::BspLump *counts = Find(lumps, 62), *regions = Find(lumps, 63), *slabs = Find(lumps, 64);
  ASSERT_TRUE(counts && regions && slabs);
  // The two lights every map carries, the lamp, the spot.
  EXPECT_EQ(counts->bytes, (std::vector<uint8_t>{0, 0, 0, 2}));
  ASSERT_EQ(regions->bytes.size(), 2u * 76);
  EXPECT_EQ(F32(regions->bytes, 2 * 4), -50.0f) << "z's centre";
  EXPECT_EQ(F32(regions->bytes, 9 * 4), 100.0f) << "x's half-width";
  EXPECT_EQ(F32(regions->bytes, 11 * 4), 60.0f) << "z's half-width";
  EXPECT_EQ(U32(regions->bytes, 72), 1u);
  EXPECT_EQ(U32(regions->bytes, 76 + 72), 0u);
  ASSERT_EQ(slabs->bytes.size(), 20u);
  const float slab[5] = {1, 0, 0, 20, 30};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(F32(slabs->bytes, 4 * static_cast<size_t>(k)), slab[k]) << k;
  // The spot's record (lump 43, 132 bytes each from version 17) keeps its cone.
  const mapwriter::BspLump *lights = Find(lumps, 43);
  ASSERT_TRUE(lights);
  ASSERT_EQ(lights->bytes.size(), 4u * 132);
  const size_t at = 3 * 132;
  EXPECT_EQ(lights->bytes[at], 2);
  EXPECT_EQ(F32(lights->bytes, at + 8 + 12 + 8), 1.0f) << "direction z";
  EXPECT_EQ(F32(lights->bytes, at + 8 + 36 + 4), 0.5f) << "outer cosine";
  EXPECT_EQ(F32(lights->bytes, at + 8 + 36 + 8), 0.8f) << "inner cosine";
}

TEST(MapwriterLightRegions, MapsWithoutRegionsWriteNoRegionLumps) {
  mapwriter::MapDescription desc;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(std::string(kFloor) + "light 2 0 0 100 200 plain\n", &desc, &error)) << error;
  const std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(desc);
  for (uint32_t id : {62u, 63u, 64u}) {
    const mapwriter::BspLump *lump = Find(lumps, id);
    EXPECT_TRUE(!lump || lump->bytes.empty()) << id;
  }
}

TEST(MapwriterLightRegions, MisplacedOrShortLinesAreRefused) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"lightcone 0 0 1 0.5 0.8\n", "lightcone before any light"},
      {"light 2 0 0 0 100 a\nlightcone 0 0 1 0.5\n", "lightcone DX DY DZ OUTERCOS INNERCOS"},
      {"lightregion 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1\n", "lightregion before any light"},
      {"light 2 0 0 0 100 a\nlightregion 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1\n", "lightregion C0 .. C8 H0 .. H8"},
      {"light 2 0 0 0 100 a\nlightslab 1 0 0 0 1\n", "lightslab before any light region"},
      {"light 2 0 0 0 100 a\nlightregion 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1\nlightslab 1 0 0 x 1\n",
       "lightslab DX DY DZ CENTRE HALFWIDTH"},
  };
  for (const auto &c : cases) {
    mapwriter::MapDescription desc;
    std::string error;
    EXPECT_FALSE(mapwriter::ParseDescription(std::string(kFloor) + c.text, &desc, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}
}  // namespace
