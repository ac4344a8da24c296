// The crosshair on screen end to end: a vkgame client in a window joins a dedicated server whose
// game type gives the spawned player his rifle and turns him to the sky. Read back through the X
// server around the screen centre, what goes when the player turns the crosshair off and comes back
// when he turns it on again is the rifle's four side pieces, above, below, left and right of the
// centre at like distances.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "cgame/cg_window_fixture.h"

namespace {

using vkfixture::WindowBox;

constexpr const char *kGameType = R"(main()
{
	maps\mp\gametypes\dm::main();
	level.gametype = "crosshairtest";
	level.onSpawned = ::onSpawned;
}

onSpawned()
{
	self maps\mp\gametypes\_loadout::giveLoadout();
	// Up at the sky, so that nothing else moves around the screen centre.
	self setPlayerAngles( ( -80, 0, 0 ) );
}
)";

// A box of 100 x 100 around the window's centre.
constexpr int kHalf = 50;
const WindowBox kAroundCentre{320 - kHalf, 240 - kHalf, 2 * kHalf, 2 * kHalf};

// A pixel the crosshair changes: clearly brighter or darker with it than without.
bool Changed(uint32_t a, uint32_t b) {
  using vkfixture::PixelBlue, vkfixture::PixelGreen, vkfixture::PixelRed;
  return std::abs(PixelRed(a) - PixelRed(b)) + std::abs(PixelGreen(a) - PixelGreen(b)) +
             std::abs(PixelBlue(a) - PixelBlue(b)) >
         60;
}

// The changed pixels of each arm of the box (a band 7 pixels wide through the centre, the centre's
// own 13 x 13 pixels left out) and their mean distance from the centre.
struct Arm {
  int changed = 0;
  double distance = 0;
};
struct Arms {
  Arm up, down, left, right;
  int elsewhere = 0;  // changed pixels off the four arms
};

Arms CompareArms(const std::vector<uint32_t> &with, const std::vector<uint32_t> &without) {
  Arms arms;
  if (with.size() != without.size()) return arms;
  for (int y = 0; y < 2 * kHalf; ++y)
    for (int x = 0; x < 2 * kHalf; ++x) {
      const size_t i = static_cast<size_t>(y * 2 * kHalf + x);
      if (!Changed(with[i], without[i])) continue;
      const int dx = x - kHalf, dy = y - kHalf;
      if (std::abs(dx) <= 6 && std::abs(dy) <= 6) continue;
      Arm *arm = nullptr;
      if (std::abs(dx) <= 3) arm = dy < 0 ? &arms.up : &arms.down;
      else if (std::abs(dy) <= 3) arm = dx < 0 ? &arms.left : &arms.right;
      if (!arm) {
        ++arms.elsewhere;
        continue;
      }
      ++arm->changed;
      arm->distance += std::abs(dx) + std::abs(dy);
    }
  for (Arm *arm : {&arms.up, &arms.down, &arms.left, &arms.right})
    if (arm->changed) arm->distance /= arm->changed;
  return arms;
}

bool AllArms(const Arms &a) {
  return a.up.changed >= 2 && a.down.changed >= 2 && a.left.changed >= 2 && a.right.changed >= 2;
}

using CrosshairWindowEndToEnd = vkfixture::WindowedGameTest;

// Frames by the colour of the box's corner, far from the crosshair: the view's background may
// differ from one presented image to the next, so a frame is compared only with frames of its own
// background.
using Frames = std::map<uint32_t, std::vector<uint32_t>>;

const std::vector<uint32_t> *SameBackground(const Frames &frames, const std::vector<uint32_t> &p) {
  const auto it = frames.find(p.empty() ? 0 : p[0]);
  return it == frames.end() ? nullptr : &it->second;
}

TEST_F(CrosshairWindowEndToEnd, TheSidePiecesStandAroundTheCentreAndGoWithTheCrosshair) {
  if (!StartGames("crosshairtest", kGameType, 0)) return;
  // The view settles on the sky once the player has spawned: a frame like the last of its
  // background, twice over.
  Frames with;
  int still = 0;
  const std::vector<uint32_t> first = ReadUntil(kAroundCentre, [&](const std::vector<uint32_t> &p) {
    const std::vector<uint32_t> *last = SameBackground(with, p);
    still = last && *last == p ? still + 1 : 0;
    with[p.empty() ? 0 : p[0]] = p;
    return still >= 2;
  });
  ASSERT_FALSE(first.empty()) << "the window at " << left_ << "," << top_ << " could not be read";
  ASSERT_GE(still, 2) << "the view did not settle";

  client_->Console("cg_drawCrosshair 0");
  Frames without;
  Arms arms;
  ReadUntil(kAroundCentre, [&](const std::vector<uint32_t> &p) {
    const std::vector<uint32_t> *shown = SameBackground(with, p);
    if (!shown) return false;
    without[p[0]] = p;
    arms = CompareArms(*shown, p);
    return AllArms(arms);
  });
  ASSERT_TRUE(AllArms(arms)) << "changed pixels: up " << arms.up.changed << ", down " << arms.down.changed
                             << ", left " << arms.left.changed << ", right " << arms.right.changed;
  // Standing still the rifle's pieces lie at its 12-unit minimum offset, each 8 units long (the
  // window's pixels are the screen's units): between 12 and 20 out, alike on every side; nothing
  // else around the centre goes with the crosshair.
  for (const Arm *arm : {&arms.up, &arms.down, &arms.left, &arms.right}) {
    EXPECT_GT(arm->distance, 12.0);
    EXPECT_LT(arm->distance, 21.0);
  }
  EXPECT_NEAR(arms.up.distance, arms.down.distance, 3.0);
  EXPECT_NEAR(arms.left.distance, arms.right.distance, 3.0);
  EXPECT_NEAR(arms.up.distance, arms.left.distance, 3.0);
  EXPECT_LT(arms.elsewhere, 8) << "changed pixels off the pieces' lines";

  // Back on, the pieces return to their pixels.
  client_->Console("cg_drawCrosshair 1");
  bool returned = false;
  ReadUntil(kAroundCentre, [&](const std::vector<uint32_t> &p) {
    const std::vector<uint32_t> *hidden = SameBackground(without, p), *shown = SameBackground(with, p);
    returned = hidden && shown && AllArms(CompareArms(p, *hidden)) && *shown == p;
    return returned;
  });
  EXPECT_TRUE(returned) << "the pieces did not come back where they were";
  EXPECT_EQ(client_->Quit(60000), 0) << client_->Output();
}

}  // namespace
