#include "gfx/r_light_cookies.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/core_setup.h"
#include "gfx/gfx_device.h"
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
  EXPECT_FALSE(R_CookieCandidatePriority(100, 10, 0x2, &p));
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
