// The mods list in a real vkgame client's window: three mod folders in the client's per-user
// folder, the main menu's Mods button clicked by the X server's pointer. The list box shows a row
// per mod; the wheel and the arrow keys move its highlight, a click selects a row and a double click
// runs that row's mod (the game folder becomes it). Rows and highlight are read back through the X
// server; the mods' descriptions differ in length, so a row's text width tells which mod it shows.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_window_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace vkfixture;

// mods.menu: the list box at (170, 100), 300 wide, rows 20 high from y 101; the box read leaves
// out its frame and scroll bar. Main menu: the Mods button.
constexpr int kRowHeight = 20, kRows = 10;
const Box kList{172, 101, 268, kRowHeight * kRows};
constexpr int kMainModsX = 320, kMainModsY = 375;

// The selection's highlight: the list's outline colour, blue over the dark backdrop.
bool IsHighlight(uint32_t c) { return Blue(c) > 80 && Blue(c) > Red(c) + 30 && !IsLightText(c); }

// The row whose band holds the most highlight, -1 when none does.
int HighlightedRow(const std::vector<uint32_t> &pixels) {
  int best = -1, most = 50;
  for (int row = 0; row < kRows && static_cast<size_t>((row + 1) * kRowHeight * kList.w) <= pixels.size(); ++row) {
    int count = 0;
    for (int i = row * kRowHeight * kList.w; i < (row + 1) * kRowHeight * kList.w; ++i) count += IsHighlight(pixels[i]) ? 1 : 0;
    if (count > most) {
      most = count;
      best = row;
    }
  }
  return best;
}

// The width of a row's text: from its first to its last column with text.
int TextWidth(const std::vector<uint32_t> &pixels, int row) {
  int first = -1, last = -1;
  for (int x = 0; x < kList.w; ++x)
    for (int y = row * kRowHeight; y < (row + 1) * kRowHeight && static_cast<size_t>(y * kList.w + x) < pixels.size(); ++y)
      if (IsLightText(pixels[static_cast<size_t>(y * kList.w + x)])) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

using ModsWindowEndToEnd = MenuWindowTest;

TEST_F(ModsWindowEndToEnd, TheModsListMovesByWheelKeysAndClicksAndADoubleClickRunsTheMod) {
  if (!CanRun()) return;
  ASSERT_FALSE(root_.empty());
  // Descriptions of clearly different lengths: a short one, a middle one and a long one.
  struct Mod {
    const char *folder, *description;
  } const mods[] = {{"alpha", "Al"}, {"beta", "Beta mod here"}, {"gamma", "The gamma mod of the long name"}};
  const fs::path appData = root_ / "client" / "appdata";
  for (const Mod &mod : mods) {
    fs::create_directories(appData / "mods" / mod.folder);
    std::ofstream(appData / "mods" / mod.folder / "description.txt") << mod.description;
  }
  auto modOfWidth = [&](int width) -> const Mod & { return width < 40 ? mods[0] : width < 200 ? mods[1] : mods[2]; };
  if (!StartClient("+set fs_localAppData " + appData.string())) return;

  Click(kMainModsX, kMainModsY);
  ASSERT_TRUE(DvarBecomes("ui_modsOpen", "1")) << client_->Output();
  std::vector<uint32_t> list =
      ReadUntil(kList, [](const auto &p) { return RowsWithText(p, kList.w, kRowHeight) == 3 && HighlightedRow(p) == 0; });
  ASSERT_FALSE(list.empty()) << "the window could not be read";
  ASSERT_EQ(RowsWithText(list, kList.w, kRowHeight), 3) << client_->Output();
  EXPECT_EQ(HighlightedRow(list), 0);
  // Each mod shows once.
  std::vector<std::string> shown;
  for (int row = 0; row < 3; ++row) shown.push_back(modOfWidth(TextWidth(list, row)).folder);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "beta", "gamma"}))
      << "text widths " << TextWidth(list, 0) << " " << TextWidth(list, 1) << " " << TextWidth(list, 2);

  // The pointer rests over the list's empty rows; the wheel and the arrow keys move the selection.
  ASSERT_TRUE(display_.FocusWindow(640, 480));
  display_.MovePointer(left_ + 300, top_ + kList.y + 6 * kRowHeight + 10);
  Frame();
  auto highlightBecomes = [&](int row) {
    return HighlightedRow(ReadUntil(kList, [row](const auto &p) { return HighlightedRow(p) == row; }));
  };
  display_.Click(5);  // the wheel down
  EXPECT_EQ(highlightBecomes(1), 1) << "the wheel down";
  display_.Click(4);  // the wheel up
  EXPECT_EQ(highlightBecomes(0), 0) << "the wheel up";
  display_.Key("Down");
  EXPECT_EQ(highlightBecomes(1), 1) << "the down arrow";
  display_.Key("Up");
  EXPECT_EQ(highlightBecomes(0), 0) << "the up arrow";

  // A click selects the third row (given again, well apart from the first, when a loaded machine
  // missed it); a double click on it runs its mod.
  const int thirdRowY = kList.y + 2 * kRowHeight + 10;
  Click(300, thirdRowY);
  int looks = 0;
  const std::vector<uint32_t> selected = ReadUntil(
      kList, [](const auto &p) { return HighlightedRow(p) == 2; },
      [&] {
        if (++looks % 20 == 0) Click(300, thirdRowY);
      });
  EXPECT_EQ(HighlightedRow(selected), 2) << "the click";
  list = ReadUntil(kList, [](const auto &) { return true; });
  const Mod &third = modOfWidth(TextWidth(list, 2));
  // A loaded machine may draw a frame slower than the double-click time between the two clicks: the
  // double click is given again until the mod runs.
  bool ran = false;
  for (int tries = 0; tries < 12 && !ran; ++tries) {
    display_.Click();
    display_.Click();
    ran = DvarBecomes("fs_game", std::string("mods/") + third.folder, 5000);
  }
  EXPECT_TRUE(ran) << client_->Output();
  EXPECT_EQ(client_->Quit(60000), 0);
}

}  // namespace
