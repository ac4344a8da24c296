// Picking the material under a ray: the texts of a hit, and the trace's refusals.
#include <gtest/gtest.h>

#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
// The trace callback has no context argument, so the hit to report goes in through this global and
// the ray's end comes out through g_end.
r_pick_hit_t g_hit;
float g_end[3];
// Reports success even for a miss, so whether a pick is accepted rests on the contents of g_hit.
bool Trace(const float *, const float *end, r_pick_hit_t *hit) {
  for (int k = 0; k < 3; ++k) g_end[k] = end[k];
  *hit = g_hit;
  return true;
}

TEST(PickMaterial, TextsOfHitsAndRefusals) {
  struct case_t {
    r_pick_hit_t hit;
    bool ok;
    const char *surface, *contents;
  };
  const auto hit = [](int type, int contents) {
    r_pick_hit_t h;
    h.fraction = 0.5f;
    h.materialName = "wc/brick";
    // The surface type is a number packed into the flags, not a bit of its own, hence the shift.
    h.surfaceFlags = type << SURF_TYPE_SHIFT;
    h.contents = contents;
    return h;
  };
  // Each refusal spoils a single field of a hit that is otherwise accepted, so that field alone
  // must cause it.
  r_pick_hit_t startSolid = hit(2, 1), allSolid = hit(2, 1), miss = hit(2, 1), noMaterial = hit(2, 1);
  startSolid.startSolid = true;
  allSolid.allSolid = true;
  miss.fraction = 1.0f;
  noMaterial.materialName = nullptr;
  // Types 0 and 31 both fall back to the default text, while 30 still has its own name; contents
  // 0x10 lacks bit 1 and reads as nonsolid.
  const case_t cases[] = {
      {hit(2, 1), true, "brick", "solid"},
      {hit(9, 0x10), true, "glass", "^3nonsolid^7"},
      {hit(30, 1), true, "tallgrass", "solid"},
      {hit(0, 1), true, "^1default^7", "solid"},
      {hit(31, 1), true, "^1default^7", "solid"},
      {startSolid, false, "", ""},
      {allSolid, false, "", ""},
      {miss, false, "", ""},
      {noMaterial, false, "", ""},
  };
  for (const case_t &c : cases) {
    std::string material, surface, contents;
    EXPECT_EQ(R_PickMaterialTexts(c.hit, &material, &surface, &contents), c.ok) << c.surface;
    if (!c.ok) continue;
    EXPECT_EQ(material, "wc/brick");
    EXPECT_EQ(surface, c.surface);
    EXPECT_EQ(contents, c.contents);
  }
  std::string longName(5000, 'x');
  r_pick_hit_t tooLong = hit(2, 1);
  // The hit only borrows the pointer, so longName must stay alive and unchanged through the call.
  tooLong.materialName = longName.c_str();
  std::string material, surface, contents;
  EXPECT_FALSE(R_PickMaterialTexts(tooLong, &material, &surface, &contents)) << "a text of 4096 or more";
  // Through the trace: the ray reaches 262144 units along the direction; no trace set, no pick.
  const float start[3] = {1, 2, 3}, direction[3] = {0, 0, -1};
  R_SetPickMaterialTrace(nullptr);
  EXPECT_FALSE(R_PickMaterial(start, direction, &material, &surface, &contents));
  R_SetPickMaterialTrace(Trace);
  g_hit = hit(13, 1);
  ASSERT_TRUE(R_PickMaterial(start, direction, &material, &surface, &contents));
  EXPECT_EQ(surface, "metal");
  // Starting at z 3 and pointing straight down, the ray ends at -262141, while x stays at 1.
  EXPECT_FLOAT_EQ(g_end[2], 3.0f - 262144.0f);
  EXPECT_FLOAT_EQ(g_end[0], 1.0f);
  // Leaves no trace set, so later tests don't pick through this one.
  R_SetPickMaterialTrace(nullptr);
}
}  // namespace
