#include "gfx/r_light_cookies.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/core_setup.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_tables.h"
#include "universal/universal_public.h"

namespace {
class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    R_RegisterDvars();
    R_ClearCookieCandidates(candidates);
  }
  void Fill(const std::vector<float> &priorities) {
    R_ClearCookieCandidates(candidates);
    for (size_t i = 0; i < priorities.size(); ++i) candidates[i] = {static_cast<int>(i), priorities[i]};
  }
  // Two updates a second apart (the first only starts the clock); the cookies of the second.
  std::vector<std::pair<int, float>> TwoUpdates() {
    std::vector<std::pair<int, float>> added;
    R_ChooseCookies(candidates, &range, 1000, [](int, float) { return true; });
    R_ChooseCookies(candidates, &range, 2000, [&](int slot, float fade) {
      added.push_back({slot, fade});
      return true;
    });
    return added;
  }
  gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES];
  gfx_cookie_range_t range;
};

TEST_F(Cookies, RangeGrowsStaysOrShrinks) {
  // The first beyond the range at position 2, below sc_wantCount 12 - margin 1: grows by 5 a second.
  Fill({1, 2, 20});
  EXPECT_EQ(TwoUpdates().size(), 2u);
  EXPECT_FLOAT_EQ(range.range, 15.0f);
  // Candidates running out before the range: it stays.
  R_ResetCookieRange(&range);
  Fill({1, 2});
  TwoUpdates();
  EXPECT_FLOAT_EQ(range.range, 10.0f);
  // The first beyond at position 14 (past 12 + 1): shrinks by 2 a second; at 13 it stays.
  std::vector<float> many(14, 1.0f);
  many.push_back(50.0f);
  R_ResetCookieRange(&range);
  Fill(many);
  TwoUpdates();
  EXPECT_FLOAT_EQ(range.range, 8.0f);
  many.erase(many.begin());
  R_ResetCookieRange(&range);
  Fill(many);
  TwoUpdates();
  EXPECT_FLOAT_EQ(range.range, 10.0f);
  // All 24 within it: shrinks, and never below 0.0001.
  R_ResetCookieRange(&range);
  Fill(std::vector<float>(24, 0.5f));
  EXPECT_EQ(TwoUpdates().size(), 24u);
  EXPECT_FLOAT_EQ(range.range, 8.0f);
  Dvar_SetFloat(Dvar_FindVar("sc_shadowInRate"), 1000);
  TwoUpdates();
  EXPECT_FLOAT_EQ(range.range, 0.0001f);
}

TEST_F(Cookies, FadesAndTheRangeEdge) {
  // sc_fadeRange 0.25: full below 7.5, fading to 0 at R; a caster exactly at R is still added.
  Fill({0, 5, 8.75f, 10, 10.5f});
  const auto added = TwoUpdates();
  ASSERT_EQ(added.size(), 4u);
  EXPECT_FLOAT_EQ(added[0].second, 1.0f);
  EXPECT_FLOAT_EQ(added[1].second, 1.0f);
  EXPECT_FLOAT_EQ(added[2].second, 0.5f);
  EXPECT_EQ(added[3].first, 3);
  EXPECT_FLOAT_EQ(added[3].second, 0.0f);
  // A refused cookie is not counted; the count is limited to sc_debugReceiverCount.
  int calls = 0;
  EXPECT_EQ(R_ChooseCookies(candidates, &range, 3000, [&](int, float) { return ++calls % 2 == 0; }), 2);
  Dvar_SetInt(Dvar_FindVar("sc_debugReceiverCount"), 1);
  EXPECT_EQ(R_ChooseCookies(candidates, &range, 4000, [](int, float) { return true; }), 1);
}

TEST_F(Cookies, CandidatePrioritiesAndSelection) {
  float p = -1;
  EXPECT_TRUE(R_CookieCandidatePriority(100, 10, 0, &p));
  EXPECT_FLOAT_EQ(p, 5.0f);
  EXPECT_TRUE(R_CookieCandidatePriority(100, 10, 0x800, &p));
  EXPECT_FLOAT_EQ(p, 0.0f);
  EXPECT_TRUE(R_CookieCandidatePriority(100, 10, 0x600, &p));
  EXPECT_FLOAT_EQ(p, 1.25f);
  EXPECT_TRUE(R_CookieCandidatePriority(100, 10, 0x400, &p));
  EXPECT_FLOAT_EQ(p, 20.0f);
  // The flag that sorts an entity a step earlier keeps it out, read as the camera pass reads it;
  // the flag beside it does not.
  EXPECT_FALSE(R_CookieCandidatePriority(100, 10, 0x1, &p));
  EXPECT_TRUE(R_CookieCandidatePriority(100, 10, 0x2, &p));
  EXPECT_FLOAT_EQ(p, 5.0f);
  EXPECT_FALSE(R_CookieCandidatePriority(100, 10, 0x200, &p));
  EXPECT_FALSE(R_CookieCandidatePriority(100, 0, 0, &p));
  EXPECT_FALSE(R_CookieCandidatePriority(1e12f, 1, 0, &p));
  // 30 offers, the farther replacing nothing once 24 are held; class 0x800 goes first.
  for (int slot = 0; slot < 30; ++slot) {
    float priority = 0;
    ASSERT_TRUE(R_CookieCandidatePriority(100.0f + slot, 10, slot == 29 ? 0x800u : 0u, &priority));
    R_OfferCookieCandidate(candidates, slot, priority);
  }
  R_SortCookieCandidates(candidates);
  EXPECT_EQ(candidates[0].slot, 29);
  EXPECT_EQ(candidates[1].slot, 0);
  EXPECT_EQ(candidates[23].slot, 22);
  for (int i = 1; i < MAX_COOKIE_CANDIDATES; ++i) EXPECT_LE(candidates[i - 1].priority, candidates[i].priority);
}
}  // namespace

#include <cmath>

#include "gfx/r_scene.h"

namespace {
void Transform(const float p[3], const float m[4][4], float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}
float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(SunShadowAxes, OrthonormalWithTheHelperByTilt) {
  const float overhead[3] = {0.1f, 0.2f, 0.97f}, low[3] = {0.8f, 0.0f, 0.6f};
  float f[3], s[3], u[3];
  // Straight down: the side axis comes from (1, 0, 0), so up is that helper itself.
  R_SunShadowAxes(overhead, f, s, u);
  EXPECT_NEAR(u[0] / std::sqrt(Dot(u, u)), 0.99f, 0.02f);
  EXPECT_NEAR(Dot(f, s), 0, 1e-6f);
  EXPECT_NEAR(Dot(s, u), 0, 1e-6f);
  EXPECT_NEAR(Dot(s, s), 1, 1e-6f);
  // A low sun: the helper is (0, 0, 1), so the side axis is level.
  R_SunShadowAxes(low, f, s, u);
  EXPECT_FLOAT_EQ(f[0], -0.8f);
  EXPECT_NEAR(s[2], 0, 1e-6f);
  EXPECT_NEAR(Dot(f, u), 0, 1e-6f);
  EXPECT_NEAR(Dot(u, u), 1, 1e-5f);
}

TEST(CookieView, TheBoxFillsTheCookieAndTheMatrixMapsToTexture) {
  const float sun[3] = {0.6f, 0.0f, 0.8f};
  const float mins[3] = {90, -20, 0}, maxs[3] = {110, 20, 70};
  gfx_view_parms_t view;
  R_SetupCookieView(sun, mins, maxs, 200, &view);
  EXPECT_EQ(view.projectionMatrix[0][0], std::nextafter(0.984375f, 0.0f));
  EXPECT_FLOAT_EQ(view.origin[0], sun[0]);  // the negated forward axis
  EXPECT_FLOAT_EQ(view.origin[2], sun[2]);
  float cookie[4][4];
  R_CookieMatrix(view.viewProjectionMatrix, cookie);
  // Every corner stays inside 0.9375 x 0.98437494 of the clip square, some reach it on each axis;
  // the centre is mid-texture at depth 0.5.
  float extreme[2] = {0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const float p[3] = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1], corner & 4 ? maxs[2] : mins[2]};
    float clip[4];
    Transform(p, view.viewProjectionMatrix, clip);
    for (int a = 0; a < 2; ++a) extreme[a] = std::max(extreme[a], std::fabs(clip[a]));
    EXPECT_FLOAT_EQ(clip[3], 1.0f);
  }
  for (int a = 0; a < 2; ++a) EXPECT_NEAR(extreme[a], 0.9375f * 0.984375f, 1e-5f);
  const float centre[3] = {100, 0, 35};
  float clip[4], tex[4];
  Transform(centre, view.viewProjectionMatrix, clip);
  EXPECT_NEAR(clip[0], 0, 1e-5f);
  EXPECT_NEAR(clip[2], 0.5f, 1e-6f);
  Transform(centre, cookie, tex);
  EXPECT_NEAR(tex[0], 0.5f, 1e-5f);
  EXPECT_NEAR(tex[1], 0.5f, 1e-5f);
  // Texture v runs against clip y.
  const float step[3] = {centre[0] + view.axis[2][0] * 5, centre[1] + view.axis[2][1] * 5, centre[2] + view.axis[2][2] * 5};
  Transform(step, view.viewProjectionMatrix, clip);
  Transform(step, cookie, tex);
  EXPECT_GT(clip[1], 0);
  EXPECT_NEAR(tex[1], 0.5f - clip[1] * 0.5f, 1e-5f);
  // Depth over sc_length: 100 units along the sun's forward axis is half of 200.
  const float deeper[3] = {centre[0] + view.axis[0][0] * 100, centre[1] + view.axis[0][1] * 100,
                           centre[2] + view.axis[0][2] * 100};
  Transform(deeper, view.viewProjectionMatrix, clip);
  EXPECT_NEAR(clip[2], 0.75f, 1e-5f);
}
}  // namespace

#include "gfx/r_cull.h"

namespace {
TEST(CookieView, ReceiversInsideTheFivePlanes) {
  const float sun[3] = {0, 0, 1};  // straight down: the cookie looks along -z
  const float mins[3] = {-10, -10, 0}, maxs[3] = {10, 10, 60};
  gfx_view_parms_t view;
  R_SetupCookieView(sun, mins, maxs, 100, &view);
  gfx_cull_plane_t planes[5];
  R_CookiePlanes(view.viewProjectionMatrix, planes);
  struct case_t {
    const char *what;
    float mins[3], maxs[3];
    bool inside;
  };
  const case_t cases[] = {
      {"under the caster", {-5, -5, -40}, {5, 5, -20}, true},
      {"beside the cookie", {30, -5, -40}, {40, 5, -20}, false},
      // Clip depth 0 lies sc_length (100) above the caster's centre (z 30): a box above it is behind.
      {"above the cookie's start", {-5, -5, 140}, {5, 5, 160}, false},
      {"just below the cookie's start", {-5, -5, 120}, {5, 5, 125}, true},
      {"straddling a side", {5, -5, -40}, {30, 5, -20}, true},
  };
  for (const case_t &c : cases) EXPECT_EQ(R_BoxInCookie(planes, c.mins, c.maxs), c.inside) << c.what;
}

// A cookie's world receivers over a two-cell world (x >= 0 is cell 0 with surfaces 0 and 1, x < 0
// cell 1 with 2 and 3): the surfaces near the segment, seen by the camera and of a material with
// the receiver technique, sorted by surface, each run of equal keys one draw surface.
TEST(CookieReceivers, TheWorldSurfacesNearTheSegmentThatTakeACookie) {
  cplane_t nodePlanes[2] = {{{1, 0, 0}, 0, 0, 0, {0, 0}}, {{0, 1, 0}, 0, 1, 0, {0, 0}}};
  gfx_world_t world{};
  world.planes = nodePlanes;
  world.planeCount = 2;
  world.cells.resize(2);
  world.cellTree = {3, 6, 4, 3, 1, 1, 2};
  material_technique_t technique{};
  techset_t receiving{}, plain{};
  receiving.techniques[TECHNIQUE_SHADOWCOOKIE_RECEIVER] = &technique;
  material_t takes{}, refuses{};
  takes.techniqueSet = &receiving;
  refuses.techniqueSet = &plain;
  for (int i = 0; i < 4; ++i) {
    gfx_surface_t s{};
    const float x = i < 2 ? 10.0f + 10 * i : -20.0f - 10 * i;
    const float mins[3] = {x, -5, 0}, maxs[3] = {x + 4, 5, 4};
    R_SetSurfaceBounds(&s, mins, maxs);
    s.material = &takes;
    world.surfaces.push_back(s);
  }
  world.cullGroups = {{{0, -5, 0}, {40, 5, 4}, 2, 0}, {{0, -5, 0}, {40, 5, 4}, 2, 0}, {{-60, -5, 0}, {0, 5, 4}, 2, 2}};
  world.cullGroupIndices = {0, 1, 2};
  world.cells[0].cullGroupCount = 2, world.cells[0].firstCullGroup = 0;
  world.cells[1].cullGroupCount = 1, world.cells[1].firstCullGroup = 2;
  gfx_cull_plane_t open[5];
  for (gfx_cull_plane_t &p : open) {
    p = {{0, 0, 1}, 1e6f, {}, 0};
    R_SetCullPlaneCornerOffsets(&p);
  }
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  // The surfaces of each draw surface written, in order.
  const auto surfacesOf = [&](const gfx_draw_surf_t *out, int count) {
    std::vector<std::vector<int>> lists;
    for (int k = 0; k < count; ++k) {
      std::vector<int> run;
      uint32_t at = R_DrawSurfField(out[k], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
      for (; at < GFX_SURF_DATA_WORDS && frame->surfData[at] != 0; at += 1 + (frame->surfData[at] + 1) / 2)
        for (uint32_t j = 0; j < frame->surfData[at]; ++j)
          run.push_back(static_cast<int>((frame->surfData[at + 1 + j / 2] >> (16 * (j & 1))) & 0xFFFF));
      lists.push_back(run);
    }
    return lists;
  };
  using Lists = std::vector<std::vector<int>>;
  const float across[2][3] = {{-100, 0, 2}, {100, 0, 2}}, front[2][3] = {{50, -100, 2}, {50, 100, 2}};
  const struct {
    const char *what;
    const float (*segment)[3];
    std::vector<uint8_t> seen;
    int refusing;  // a surface whose material has no receiver technique, or -1
    std::vector<uint64_t> keys;
    Lists lists;
  } cases[] = {{"every surface, one key", across, {1, 1, 1, 1}, -1, {7, 7, 7, 7}, {{0, 1, 2, 3}}},
               {"a key change starts a draw surface", across, {1, 1, 1, 1}, -1, {7, 7, 9, 9}, {{0, 1}, {2, 3}}},
               {"unseen by the camera", across, {1, 0, 1, 0}, -1, {7, 7, 7, 7}, {{0, 2}}},
               {"a material that takes no cookie", across, {1, 1, 1, 1}, 1, {7, 7, 7, 7}, {{0, 2, 3}}},
               {"in front of x = 0 only", front, {1, 1, 1, 1}, -1, {7, 7, 7, 7}, {{0, 1}}}};
  for (const auto &c : cases) {
    R_ResetFrameSurfaces(frame);
    world.surfaceVisData[0] = c.seen;
    for (int i = 0; i < 4; ++i) world.surfaces[static_cast<size_t>(i)].material = i == c.refusing ? &refuses : &takes;
    world.bspDrawSurfs.clear();
    for (uint64_t key : c.keys) world.bspDrawSurfs.push_back(key << DRAWSURF_MATERIAL_SHIFT);
    gfx_draw_surf_t out[8];
    const int count = R_CookieWorldReceivers(world, c.segment[0], c.segment[1], 5, open, out, 8);
    EXPECT_EQ(surfacesOf(out, count), c.lists) << c.what;
  }
  // The capacity holds.
  R_ResetFrameSurfaces(frame);
  world.surfaceVisData[0] = {1, 1, 1, 1};
  gfx_draw_surf_t out[8];
  EXPECT_EQ(R_CookieWorldReceivers(world, across[0], across[1], 5, open, out, 1), 1);
  R_ResetFrameSurfaces(frame);
}
}  // namespace
