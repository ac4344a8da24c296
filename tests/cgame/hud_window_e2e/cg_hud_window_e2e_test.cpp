// The HUD on screen end to end: a vkgame client in a window of a private X server, drawing on the
// machine's Vulkan driver (the software one under CI), joins a dedicated server on the demo map
// with three bots, in a game type of the test's own that gives each spawned player a count-down
// timer and a labelled value. Read back through the X server, the timer's text changes as it
// counts down beside the filled label, the compass shows the map's top view with the player's
// arrow and the bots' pings, the weapon corner the counter's rounds (fewer after a burst), and the
// held scoreboard one row a player.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cgame/cg_window_fixture.h"

namespace {

// Free-for-all with a timer and a labelled value on every spawn.
constexpr const char *kGameType = R"(main()
{
	maps\mp\gametypes\dm::main();
	level.gametype = "hudtest";
	level.onSpawned = ::onSpawned;
}

onSpawned()
{
	self maps\mp\gametypes\_loadout::giveLoadout();
	timer = newClientHudElem( self );
	timer.x = 20;
	timer.y = 100;
	timer.fontscale = 2;
	timer setTimer( 30 );
	value = newClientHudElem( self );
	value.x = 20;
	value.y = 160;
	value.fontscale = 2;
	value.label = &"HUDTEST score &&1 points";
	value setValue( 5 );
}
)";
using vkfixture::PixelBlue;
using vkfixture::PixelGreen;
using vkfixture::PixelRed;

// The boxes keep clear of the bottom edge, as the window may stand a little off the screen's corner.
using Box = vkfixture::WindowBox;

// The map picture's lit ground (any colour clearly above black).
bool IsLit(uint32_t c) { return PixelRed(c) + PixelGreen(c) + PixelBlue(c) > 90; }
// An enemy's ping: strong red.
bool IsEnemyPing(uint32_t c) { return PixelRed(c) > 170 && PixelGreen(c) < 110 && PixelBlue(c) < 110; }
// The HUD elements' white text.
bool IsText(uint32_t c) { return PixelRed(c) > 160 && PixelGreen(c) > 160 && PixelBlue(c) > 160; }
// The player's own arrow: yellow.
bool IsPlayerArrow(uint32_t c) { return PixelRed(c) > 200 && PixelGreen(c) > 170 && PixelBlue(c) < 120; }
// The clip's rounds: brass.
bool IsRound(uint32_t c) {
  return PixelRed(c) > 150 && PixelGreen(c) > 110 && PixelBlue(c) < 140 && PixelRed(c) > PixelBlue(c) + 50;
}

int CountOf(const std::vector<uint32_t> &pixels, bool (*test)(uint32_t)) {
  int n = 0;
  for (uint32_t c : pixels) n += test(c) ? 1 : 0;
  return n;
}

// The separate bright bands down a box: rows where most pixels are lit, apart by unlit rows.
int BrightBands(const std::vector<uint32_t> &pixels, const Box &box) {
  int bands = 0;
  bool inBand = false;
  for (int y = 0; y < box.h; ++y) {
    int lit = 0;
    for (int x = 0; x < box.w; ++x) {
      const uint32_t c = pixels[y * box.w + x];
      lit += PixelRed(c) > 200 && PixelGreen(c) > 200;
    }
    const bool bright = lit > box.w / 2;
    if (bright && !inBand) ++bands;
    inBand = bright;
  }
  return bands;
}

class HudWindowEndToEnd : public vkfixture::WindowedGameTest {
 protected:
  // Reads a box until `done` holds, pressing a key that wakes the HUD's corners between looks.
  template <typename F>
  std::vector<uint32_t> ReadUntil(const Box &box, F done) {
    return WindowedGameTest::ReadUntil(box, done, [this] {
      client_->Console("+activate");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      client_->Console("-activate");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
  }
};

TEST_F(HudWindowEndToEnd, TheCompassTheAmmoCounterAndTheScoreboardShowOnScreen) {
  // The HUD's colours are read over the clear colour: the world's scene stays off.
  if (!StartGames("hudtest", kGameType, 3)) return;

  // The timer's text, whose pixels change as it counts down, and the label's filled text.
  const Box timer{10, 90, 200, 44}, label{10, 150, 420, 44};
  const std::vector<uint32_t> first = ReadUntil(timer, [](const std::vector<uint32_t> &p) { return CountOf(p, IsText) > 20; });
  ASSERT_FALSE(first.empty()) << "the window at " << left_ << "," << top_ << " could not be read";
  EXPECT_GT(CountOf(first, IsText), 20) << "the timer's text";
  const std::vector<uint32_t> later = ReadUntil(timer, [&](const std::vector<uint32_t> &p) {
    return CountOf(p, IsText) > 20 && p != first;
  });
  EXPECT_NE(later, first) << "the timer did not count down";
  const std::vector<uint32_t> filled =
      ReadUntil(label, [](const std::vector<uint32_t> &p) { return CountOf(p, IsText) > 100; });
  EXPECT_GT(CountOf(filled, IsText), 100) << "the label's text";

  // The compass in the lower left: the map's top view and the pings of the bots (enemies of a
  // free-for-all) the snapshots carry.
  const Box compass{20, 350, 104, 96};
  const std::vector<uint32_t> map = ReadUntil(compass, [](const std::vector<uint32_t> &p) {
    return CountOf(p, IsLit) > static_cast<int>(p.size()) / 3 && CountOf(p, IsEnemyPing) > 4 &&
           CountOf(p, IsPlayerArrow) > 20;
  });
  ASSERT_FALSE(map.empty());
  EXPECT_GT(CountOf(map, IsLit), static_cast<int>(map.size()) / 3) << "the compass map";
  EXPECT_GT(CountOf(map, IsEnemyPing), 4) << "the bots' pings";
  EXPECT_GT(CountOf(map, IsPlayerArrow), 20) << "the player's arrow";

  // The weapon corner in the lower right: a shot wakes it and the clip's rounds show.
  client_->Console("+attack");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client_->Console("-attack");
  const Box rounds{440, 405, 140, 18};
  const std::vector<uint32_t> clip =
      ReadUntil(rounds, [](const std::vector<uint32_t> &p) { return CountOf(p, IsRound) > 40; });
  EXPECT_GT(CountOf(clip, IsRound), 40) << "the clip's rounds";
  // A burst spends rounds from the clip the counter shows.
  const int before = CountOf(clip, IsRound);
  client_->Console("+attack");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  client_->Console("-attack");
  const std::vector<uint32_t> spent =
      ReadUntil(rounds, [&](const std::vector<uint32_t> &p) { return CountOf(p, IsRound) < before; });
  EXPECT_LT(CountOf(spent, IsRound), before) << "the clip did not drop";

  // The scoreboard held open: a row for each of the four players below the column titles.
  client_->Console("+scores");
  const Box rows{100, 112, 400, 76};
  const std::vector<uint32_t> board =
      ReadUntil(rows, [&](const std::vector<uint32_t> &p) { return BrightBands(p, rows) == 4; });
  EXPECT_EQ(BrightBands(board, rows), 4) << "the scoreboard's rows";
  client_->Console("-scores");
  EXPECT_EQ(client_->Quit(60000), 0) << client_->Output();
}

}  // namespace
