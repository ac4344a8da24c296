// The world drawn on the real backend: a floor of the demo map's floor material under a camera that
// looks straight down, through the back end's frame (the scene view's passes, the list walk and the
// world triangles' tessellation), read back from the frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/r_drawsurf.h"
#include "gfx/rb_floor_fixture.h"

namespace {
using vkfloor::kSize;

class WorldOnDevice : public vkfloor::FloorOnDevice {
 protected:
  std::vector<uint8_t> Draw(const char *bakedLight, const char *primaryReaches = "$white") {
    std::vector<uint8_t> pixels = DrawFrame(bakedLight, primaryReaches);
    EXPECT_EQ(rb_tessStats.draws, 1) << "the floor in one draw";
    return pixels;
  }
};

TEST_F(WorldOnDevice, TheFloorReadsItsColourMapTimesTheBakedLightAndTheRestTheClearColour) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<uint8_t> dark = Draw("$black"), mid = Draw("$gray"), bright = Draw("$white");
  ASSERT_EQ(mid.size(), size_t{kSize} * kSize * 4);
  // Outside the floor: the clear colour.
  for (const auto &p : {std::pair{2u, 2u}, std::pair{61u, 61u}, std::pair{2u, 61u}}) {
    const uint8_t *c = At(mid, p.first, p.second);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 255) << "pixel " << p.first << "," << p.second;
  }
  // On the floor: nothing without light, the painted colour under mid grey (which the lit shader
  // doubles to 1), twice that (clamped) under white.
  int painted = 0;
  for (uint32_t y = 20; y < 44; y += 4)
    for (uint32_t x = 20; x < 44; x += 4) {
      const uint8_t *d = At(dark, x, y), *m = At(mid, x, y), *b = At(bright, x, y);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(d[k], 0) << x << "," << y;
        EXPECT_NEAR(b[k], std::min(255, 2 * m[k]), 3) << x << "," << y;
        painted += m[k];
      }
      EXPECT_FALSE(m[0] == 0 && m[1] == 0 && m[2] == 255) << "the floor covers " << x << "," << y;
    }
  EXPECT_GT(painted, 0);
  // r_lightMap's debug images stand in for the lightmap: black, white and grey whatever it holds.
  const struct {
    const char *setting, *lightmap;
    const std::vector<uint8_t> *like;
  } debugCases[] = {{"Black", "$white", &dark}, {"White", "$black", &bright}, {"Gray", "$black", &mid}};
  for (const auto &c : debugCases) {
    Dvar_SetFromStringByName("r_lightMap", c.setting);
    const std::vector<uint8_t> pixels = Draw(c.lightmap);
    for (uint32_t y = 20; y < 44; y += 8)
      for (uint32_t x = 20; x < 44; x += 8)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(At(pixels, x, y)[k], At(*c.like, x, y)[k], 1) << c.setting;
  }
  Dvar_SetFromStringByName("r_lightMap", "Unchanged");
  // The lit pass stays inside the view's scissor rectangle: the left half here.
  view_->scissorViewport = {0, 0, static_cast<int>(kSize / 2), static_cast<int>(kSize)};
  const std::vector<uint8_t> left = Draw("$gray");
  for (uint32_t y = 20; y < 44; y += 8) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(At(left, 24, y)[k], At(mid, 24, y)[k]) << "inside, row " << y;
    const uint8_t *out = At(left, 40, y);
    EXPECT_TRUE(out[0] == 0 && out[1] == 0 && out[2] == 255) << "outside the rectangle, row " << y;
  }
  ExpectNoValidationMessages();
}
// The world's depth techniques: walked as the depth prepass the floor lays its depth and no colour;
// walked as the float-Z pass it writes its view depth (64 units, past what a byte holds) in red.
TEST_F(WorldOnDevice, TheDepthPassesDrawTheFloorsDepthWithoutColourAndItsViewDepth) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_DEPTH_PREPASS;
  const std::vector<uint8_t> depthOnly = Draw("$gray");
  for (uint32_t y = 4; y < kSize; y += 8)
    for (uint32_t x = 4; x < kSize; x += 8) {
      const uint8_t *c = At(depthOnly, x, y);
      EXPECT_TRUE(c[0] == 0 && c[1] == 0 && c[2] == 255) << "no colour at " << x << "," << y;
    }
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_BUILD_FLOAT_Z;
  const std::vector<uint8_t> floatZ = Draw("$gray");
  for (uint32_t y = 20; y < 44; y += 8)
    for (uint32_t x = 20; x < 44; x += 8) EXPECT_EQ(At(floatZ, x, y)[0], 255) << x << "," << y;
  const uint8_t *outside = At(floatZ, 2, 2);
  EXPECT_TRUE(outside[0] == 0 && outside[1] == 0 && outside[2] == 255);
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_LIT;
  ExpectNoValidationMessages();
}
// A surface whose primary light is the sun draws with the material's sun technique: the baked light
// plus the sun's colour on faces turned towards it (by the cosine of the angle), as much of it as
// the lightmap's primary image lets through; a surface without a primary light ignores the sun.
TEST_F(WorldOnDevice, TheSunLightsFacesTurnedTowardsItByTheCosine) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NE(Material_GetTechnique(floor_, TECHNIQUE_LIT_SUN), nullptr) << "the floor has a sun technique";
  // The lighting mode's technique types, as the device's start sets them up; put back afterwards.
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  R_SetupTechniqueTypeTable();
  ASSERT_EQ(gfxLightingMode, 3);
  // Straight up, packed: x and y at their bias of 127, z at 254 with length byte 63 (127 per unit).
  for (gfx_world_vertex_t &v : world_.vertices) v.normal = 127u | 127u << 8 | 254u << 16 | 63u << 24;
  world_.primaryLights.assign(2, com_primary_light_t{});
  world_.primaryLights[1].type = 1;
  const std::vector<uint8_t> painted = Draw("$gray");  // the colour as painted: no sun yet
  surfaces_->drawSurfs[0] = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 1);
  const float c60 = 0.5f, s60 = 0.8660254f;
  const struct {
    const char *name;
    float dir[3];
    float diffuse;
    uint32_t primaryLight;
    const char *reaches;  // the lightmap's primary image
    float expected;       // of the painted colour
  } cases[] = {
      {"overhead", {0, 0, 1}, 1, 1, "$white", 1},
      {"overhead at half strength", {0, 0, 2}, 0.5f, 1, "$white", 0.5f},
      {"sixty degrees from overhead", {s60, 0, c60}, 1, 1, "$white", c60},
      {"below the floor", {0, 0, -1}, 1, 1, "$white", 0},
      {"no primary light", {0, 0, 1}, 1, 0, "$white", 0},
      {"kept off by what stands in its way", {0, 0, 1}, 1, 1, "$black", 0},
      {"half of it reaching the floor", {0, 0, 1}, 1, 1, "$gray", 0.5f},
  };
  for (const auto &c : cases) {
    surfaces_->drawSurfs[0] =
        R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, c.primaryLight);
    for (int k = 0; k < 3; ++k) view_->sunPosition[k] = c.dir[k], view_->sunDiffuse[k] = c.diffuse;
    view_->sunDiffuse[3] = 1;
    // No baked light: what the floor shows is the sun's.
    const std::vector<uint8_t> lit = Draw("$black", c.reaches);
    for (uint32_t y = 20; y < 44; y += 8)
      for (uint32_t x = 20; x < 44; x += 8)
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(At(lit, x, y)[k], c.expected * At(painted, x, y)[k], 3) << c.name << " at " << x << "," << y;
  }
  memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  ExpectNoValidationMessages();
}
// A surface whose primary light is an omni or a spot light adds the light's colour by the cosine
// and a falloff to nothing at its radius; the spot's cone ends at its outer cosine.
TEST_F(WorldOnDevice, OmniAndSpotLightsFallOffWithDistanceAndTheSpotsCone) {
  StartOnDevice();
  if (IsSkipped() || HasFatalFailure()) return;
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  R_SetupTechniqueTypeTable();
  for (gfx_world_vertex_t &v : world_.vertices) v.normal = 127u | 127u << 8 | 254u << 16 | 63u << 24;
  const std::vector<uint8_t> painted = Draw("$gray");
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  light.origin[2] = 32;
  light.direction[2] = 1;
  light.radius = 64;
  light.outerCos = 0.9f;
  light.innerCos = 0.95f;
  for (float &c : light.colour) c = 1;
  surfaces_->drawSurfs[0] = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 1);
  for (const uint8_t type : {uint8_t{3}, uint8_t{2}}) {
    light.type = type;
    const std::vector<uint8_t> lit = Draw("$black");
    for (uint32_t y = 20; y < 44; y += 6)
      for (uint32_t x = 20; x < 44; x += 6) {
        // The floor point under the pixel (128 units across the frame), 32 units below the light.
        const float wx = ((x + 0.5f) / 32 - 1) * 64, wy = ((y + 0.5f) / 32 - 1) * 64;
        const float d = std::sqrt(wx * wx + wy * wy + 32 * 32), cosine = 32 / d;
        const float falloff = std::max(0.0f, 1 - d / 64);
        float amount = falloff * falloff * cosine;
        if (type == 2) amount *= std::clamp((cosine - 0.9f) / 0.05f, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(At(lit, x, y)[k], amount * At(painted, x, y)[k], 4)
              << (type == 3 ? "omni" : "spot") << " at " << x << "," << y;
      }
  }
  memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  ExpectNoValidationMessages();
}
}  // namespace
