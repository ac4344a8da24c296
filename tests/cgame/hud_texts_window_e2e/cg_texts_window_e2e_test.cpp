// The HUD's texts on screen end to end: a vkgame client in a window joins a dedicated server whose
// game type turns the spawned player to the sky and has the script print a bold notice to him
// every second. Read back through the X server, the bold-notice window fills with the script's
// text, and a "say" from the client comes back as a chat line above the chat position. The tests'
// game type that kills the bots for the player each second shows the kill's centre print at the
// centre-print item.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cgame/cg_window_fixture.h"

namespace {

using vkfixture::WindowBox;

constexpr const char *kGameType = R"(main()
{
	maps\mp\gametypes\dm::main();
	level.gametype = "textstest";
	level.onSpawned = ::onSpawned;
}

onSpawned()
{
	// Up at the sky, so that little else moves behind the texts.
	self setPlayerAngles( ( -80, 0, 0 ) );
	self thread boldNotices();
}

boldNotices()
{
	self endon( "disconnect" );
	for ( ;; )
	{
		self iprintlnbold( "WWWWWWWW" );
		wait 1;
	}
}
)";

// The test game type that kills the other players for the one named "Watcher" each second.
std::string KillingGameType() {
  std::ifstream in(VK_SOURCE_DIR "/tests/fixtures/gametypes/vktexts.gsc");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The texts' white (glyph cores) against anything the view may show behind them.
bool IsWhite(uint32_t c) {
  using vkfixture::PixelBlue, vkfixture::PixelGreen, vkfixture::PixelRed;
  return PixelRed(c) > 220 && PixelGreen(c) > 220 && PixelBlue(c) > 220;
}
int WhitePixels(const std::vector<uint32_t> &pixels) {
  int count = 0;
  for (uint32_t c : pixels) count += IsWhite(c) ? 1 : 0;
  return count;
}

// hud.menu's bold-notice window from y 100, 60 high, its lines centred on the screen (read wide on
// both sides of x 320); the chat's first line, 16 high, above its position (5, 204).
const WindowBox kBoldNotices{170, 100, 300, 60};
const WindowBox kFirstChatLine{0, 186, 320, 18};
// The right half of the centre print ("You killed bot…", centred at x 320 from y 170), clear of
// the chat line and the bold notices.
const WindowBox kCentrePrint{322, 160, 120, 40};

using TextsWindowEndToEnd = vkfixture::WindowedGameTest;

TEST_F(TextsWindowEndToEnd, TheScriptsBoldNoticeAndASayShowInTheWindow) {
  if (!StartGames("textstest", kGameType, 0)) return;
  const std::vector<uint32_t> notices = ReadUntil(kBoldNotices, [](const auto &p) { return WhitePixels(p) > 60; });
  ASSERT_FALSE(notices.empty()) << "the window could not be read";
  EXPECT_GT(WhitePixels(notices), 60) << "the bold notice\n" << client_->Output();

  const int before = WhitePixels(ReadUntil(kFirstChatLine, [](const auto &) { return true; }));
  client_->Console("say WWWWWWWWWWWW");
  const std::vector<uint32_t> chat =
      ReadUntil(kFirstChatLine, [before](const auto &p) { return WhitePixels(p) > before + 60; });
  EXPECT_GT(WhitePixels(chat), before + 60) << "the chat line\n" << server_->Output();
  EXPECT_TRUE(server_->WaitForOutput("WWWWWWWWWWWW", 10000)) << server_->Output();
}

TEST_F(TextsWindowEndToEnd, AKillsCentrePrintShowsInTheWindow) {
  const std::string script = KillingGameType();
  ASSERT_FALSE(script.empty());
  if (!StartGames("vktexts", script, 2)) return;
  const std::vector<uint32_t> centre = ReadUntil(kCentrePrint, [](const auto &p) { return WhitePixels(p) > 40; });
  ASSERT_FALSE(centre.empty()) << "the window could not be read";
  EXPECT_GT(WhitePixels(centre), 40) << "the centre print\n" << server_->Output();
}

}  // namespace
