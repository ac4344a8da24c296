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

// A light that casts shadows carries its flag (byte 1 of its record) and is the primary light of
// the world surfaces wholly inside one of its regions: the six faces of the box under it, not the
// floor the region only touches, nor anything of a light with the same region that casts none.
TEST(MapwriterLightRegions, AShadowCastingLightIsThePrimaryLightOfTheSurfacesInsideItsRegions) {
  // A cell turns on the renderer's lumps, the surfaces among them.
  const char *box = "brush 100 0 0 140 40 40 0\ncell -512 -512 -16 512 512 200\n";
  const char *region = "lightregion 0 0 -70 0 0 0 0 0 0 30 30 40 1000 1000 1000 1000 1000 1000\n";
  const struct {
    const char *what;
    const char *lights;
    uint8_t flag;
    int boxLight;
  } cases[] = {
      {"casts shadows", "lightshadow\n", 1, 2},
      {"casts none", "", 0, 1},
  };
  for (const auto &c : cases) {
    mapwriter::MapDescription desc;
    std::string error;
    const std::string text = std::string(kFloor) + box + "light 2 120 20 100 300 lamp\nlightcone 0 0 1 0.5 0.8\n" +
                             c.lights + region;
    ASSERT_TRUE(mapwriter::ParseDescription(text, &desc, &error)) << error;
    const std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(desc);
    const mapwriter::BspLump *lights = Find(lumps, 43), *surfaces = Find(lumps, 9);
    ASSERT_TRUE(lights && surfaces) << c.what;
    ASSERT_EQ(lights->bytes.size(), 3u * 132);
    EXPECT_EQ(lights->bytes[2 * 132 + 1], c.flag) << c.what;
    EXPECT_EQ(lights->bytes[1], 0) << "the sun's record";
    ASSERT_EQ(surfaces->bytes.size(), 12u * 28) << "the floor's faces and the box's";
    int boxFaces = 0, sunFaces = 0;
    for (size_t i = 0; i < 12; ++i) {
      const uint8_t light = surfaces->bytes[28 * i + 4];
      EXPECT_TRUE(light == 1 || light == c.boxLight) << c.what << " " << static_cast<int>(light);
      boxFaces += light == c.boxLight && c.boxLight != 1;
      sunFaces += light == 1;
    }
    EXPECT_EQ(boxFaces, c.boxLight == 1 ? 0 : 6) << c.what;
    EXPECT_EQ(sunFaces, c.boxLight == 1 ? 12 : 6) << c.what;
    // The box's underside never sees the sun; under a shadow-casting light, which shadows it at run
    // time, its primary image says the light reaches every luxel.
    const mapwriter::BspLump *lightmaps = Find(lumps, 1), *verts = Find(lumps, 10);
    ASSERT_TRUE(lightmaps && verts);
    constexpr size_t kVertex = 68, kPrimary = 2 * 512 * 512 * 4;
    int checked = 0;
    for (size_t i = 0; i < 12; ++i) {
      const size_t first = U32(surfaces->bytes, 28 * i + 16);
      const float x = F32(verts->bytes, first * kVertex), normalZ = F32(verts->bytes, first * kVertex + 20);
      if (normalZ != -1.0f || x < 100 || x > 140) continue;
      ASSERT_EQ(surfaces->bytes[28 * i + 2], 0) << "the first page";
      for (size_t v = 0; v < 4; ++v) {
        const size_t at = (first + v) * kVertex + 36;
        const size_t tx = static_cast<size_t>(F32(verts->bytes, at) * 1024);
        const size_t ty = static_cast<size_t>(F32(verts->bytes, at + 4) * 1024);
        ASSERT_LT(kPrimary + ty * 1024 + tx, lightmaps->bytes.size());
        EXPECT_EQ(lightmaps->bytes[kPrimary + ty * 1024 + tx], c.boxLight == 1 ? 0 : 255)
            << c.what << " corner " << v;
        ++checked;
      }
    }
    EXPECT_EQ(checked, 4) << c.what;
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
      {"lightshadow\n", "lightshadow before any light"},
      {"light 2 0 0 0 100 a\nlightshadow 1\n", "lightshadow takes no values"},
  };
  for (const auto &c : cases) {
    mapwriter::MapDescription desc;
    std::string error;
    EXPECT_FALSE(mapwriter::ParseDescription(std::string(kFloor) + c.text, &desc, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}
}  // namespace
