// The profile menus end to end: a real vkgame client on a private X server creates a profile by
// typing its name into the new-profile pop-up, makes it the active one from the profile list and
// deletes it again, all by pointer clicks and keys from the X server's own input devices. The profile
// folder and the file naming the last choice appear in the per-user folder and go again, and
// com_playerProfile, read through the game's console, follows each step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"

namespace {
namespace fs = std::filesystem;
using vkfixture::RunningGame;
using vkfixture::VirtualDisplay;

class ProfileMenusEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vk_ui_profiles_e2e_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    game_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Asks the console for a dvar until it has the value (each answer passes through a frame).
  bool DvarBecomes(const std::string &name, const std::string &value, int timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const size_t from = game_->Output().size();
      game_->Console(name);
      const auto answer = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < answer) {
        const std::string out = game_->Output();
        if (out.size() > from && out.find("\"" + name + "\" is: \"" + value + "\"", from) != std::string::npos)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  // Lets at least one frame pass: a console answer comes from the frame's command buffer.
  void Frame() {
    const size_t from = game_->Output().size();
    game_->Console("ui_multiplayer");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      const std::string out = game_->Output();
      if (out.size() > from && out.find("\"ui_multiplayer\" is:", from) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void Click(const VirtualDisplay &display, int x, int y) {
    int left = 0, top = 0;
    display.WindowOrigin(640, 480, &left, &top);
    display.MovePointer(left + x, top + y);
    Frame();
    display.Click();
    Frame();
  }
  // The first path below the game's folder whose last parts are `tail` ("" when there is none).
  fs::path Find(const fs::path &tail) const {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const fs::path &path = it->path();
      const std::string text = path.generic_string(), end = "/" + tail.generic_string();
      if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) return path;
    }
    return {};
  }
  fs::path dir_;
  std::unique_ptr<RunningGame> game_;
};

}  // namespace

TEST_F(ProfileMenusEndToEnd, CreateSelectAndDeleteAProfileByPointerAndKeys) {
  if (VirtualDisplay::FindXvfb().empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  VirtualDisplay display("640x480x24");
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
  game_ = std::make_unique<RunningGame>(VK_GAME_BINARY, dir_, "+set useFastFile 0 +set com_startupIntroPlayed 1",
                                        RunningGame::Role::Client, display.Display());
  ASSERT_TRUE(game_->WaitForOutput("Main window opened (640x480", 60000)) << game_->Output();
  ASSERT_TRUE(DvarBecomes("ui_menuOpen", "1")) << game_->Output();
  int left = -1, top = -1;
  ASSERT_TRUE(display.SettledWindowOrigin(640, 480, [&] { Frame(); }, &left, &top)) << "the window did not settle";
  // Before any choice the placeholder profile holds the player's files.
  EXPECT_TRUE(DvarBecomes("com_playerProfile", "$$$")) << game_->Output();

  // Profiles on the main menu: with no account the new-profile pop-up opens over the list.
  Click(display, 320, 335);
  ASSERT_TRUE(DvarBecomes("ui_profileMenuOpen", "1")) << game_->Output();
  ASSERT_TRUE(DvarBecomes("ui_profileCreateOpen", "1")) << game_->Output();
  // A name of three letters is refused with its pop-up, which OK closes.
  Click(display, 320, 232);  // the name field
  display.Type("abc");
  display.Key("Return");
  ASSERT_TRUE(DvarBecomes("ui_playerProfileNameNew", "abc")) << game_->Output();
  Click(display, 240, 273);  // OK
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "profile_len_incorrect_popmenu")) << game_->Output();
  EXPECT_TRUE(Find("profiles/abc").empty());
  Click(display, 320, 263);  // its OK
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "none")) << game_->Output();
  // A good name makes the account and its folder; the pop-up closes.
  Click(display, 320, 232);
  for (int i = 0; i < 3; ++i) display.Key("BackSpace");
  display.Type("alpha7");
  display.Key("Return");
  ASSERT_TRUE(DvarBecomes("ui_playerProfileNameNew", "alpha7")) << game_->Output();
  Click(display, 240, 273);
  ASSERT_TRUE(DvarBecomes("ui_profileCreateOpen", "0")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("qn_numaccounts", "1")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("ui_playerProfileSelected", "alpha7")) << game_->Output();
  const fs::path folder = Find("profiles/alpha7");
  ASSERT_FALSE(folder.empty()) << "no profile folder";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(Find("profiles/active.txt").empty());

  // Its row, then Select: it becomes the active profile and the last choice.
  Click(display, 320, 180);
  Click(display, 210, 333);
  ASSERT_TRUE(DvarBecomes("com_playerProfile", "alpha7")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("ui_profileMenuOpen", "0")) << game_->Output();
  const fs::path active = folder.parent_path() / "active.txt";
  EXPECT_TRUE(fs::exists(active));

  // Deleting needs the online service: without it the menu says so and nothing goes. A new profile
  // may restart the video (its configuration latches settings), which opens the window and the main
  // menu afresh: the menu is asked for until it opens.
  bool reopened = false;
  for (int tries = 0; tries < 10 && !reopened; ++tries) {
    ASSERT_TRUE(display.SettledWindowOrigin(640, 480, [&] { Frame(); }, &left, &top)) << "the window did not settle";
    Click(display, 320, 335);
    reopened = DvarBecomes("ui_profileMenuOpen", "1", 5000);
  }
  ASSERT_TRUE(reopened) << game_->Output();
  Click(display, 430, 333);  // Delete
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "not_online_popmenu")) << game_->Output();
  EXPECT_TRUE(fs::is_directory(folder));
  Click(display, 320, 263);  // its OK
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "none")) << game_->Output();
  // Logged on, Delete asks first; Yes deletes the folder and the last choice with it.
  game_->Console("set qn_loggedin 1");
  Click(display, 430, 333);
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "profile_del_sure_popmenu")) << game_->Output();
  Click(display, 240, 263);  // Yes
  ASSERT_TRUE(DvarBecomes("ui_profilePopup", "profile_must_create_popmenu")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("com_playerProfile", "")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("qn_numaccounts", "0")) << game_->Output();
  EXPECT_TRUE(DvarBecomes("ui_playerProfileSelected", "")) << game_->Output();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(active));
  EXPECT_EQ(game_->Quit(30000), 0) << game_->Output();
}
