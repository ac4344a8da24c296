// The windowed client's own input end to end: a real client in a window on a private X server,
// joined from its command line to a dedicated server on the demo map, plays without closing any
// menu; it turns its player when the X server's own pointer moves (by the pixels moved times
// `sensitivity` times `m_yaw`) and walks while the forward key is held, and a key let go while a
// menu has opened still frees the button it held. What the server made of
// the player is read from a second, windowless player's dump of the entities it receives: the
// server never sends a player its own view angles back (the client's view is its own), so the
// turn is read where the server publishes it, in the player's entity that the others receive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/join_fixture.h"
#include "fixtures/virtual_display.h"

namespace {
using vkfixture::VirtualDisplay;

class WindowedClientEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  WindowedClientEndToEnd() : ServerAndClientTest("vk_cl_window") {}
  void SetUp() override {
    ServerAndClientTest::SetUp();
    watcherDir_ = vkfixture::MakeGameFolder(prefix_ + "_watcher_");
    if (VirtualDisplay::FindXvfb().empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  }
  void TearDown() override {
    watcher_.reset();
    ServerAndClientTest::TearDown();
    display_.reset();
    std::filesystem::remove_all(watcherDir_);
  }

  // Starts a virtual display, the server and, in a window on the display, the client "Looker"
  // with the extra settings and a connect on its command line; returns once the server has the
  // player in the game, which takes the client's commands (no one closes a menu), and the window
  // has settled and has the keyboard focus.
  void JoinInWindow(const std::string &extra) {
    // The window fills a 4:3 screen, so its middle is (320, 240).
    display_ = std::make_unique<VirtualDisplay>("640x480x24");
    ASSERT_FALSE(display_->Display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(StartDemoServer()) << server_->Output();
    client_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, clientDir_,
        "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Looker " + extra + " +connect 127.0.0.1:" +
            std::to_string(server_->port()),
        vkfixture::RunningGame::Role::Client, display_->Display());
    ASSERT_TRUE(WaitForState(10)) << client_->Output();
    ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Looker", 60000))
        << server_->Output() << client_->Output();
    // The window may still be placed after it opens: its corner is taken once it stays put.
    ASSERT_TRUE(display_->SettledWindowOrigin(640, 480, [&] { Frame(); }, &left_, &top_)) << "the window did not settle";
    ASSERT_TRUE(display_->FocusWindow(640, 480));
  }
  // The second player, without a window, dumping the entities it receives; returns once it has
  // received the first player's entity.
  void StartWatcher() {
    watcher_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, watcherDir_,
        "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Watcher +set cl_shownet -1 +connect 127.0.0.1:" +
            std::to_string(server_->port()),
        vkfixture::RunningGame::Role::Client);
    ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Watcher", 60000))
        << server_->Output() << watcher_->Output();
    bool seen = false;
    for (int waited = 0; waited < 60000 && !seen; waited += 50) {
      seen = !std::isnan(Looker("lerp.apos.trBase[1]:"));
      if (!seen) usleep(50 * 1000);
    }
    ASSERT_TRUE(seen) << "the watcher never received the player's entity";
  }
  // A field of the first player's entity (number 0) in the latest change of it that the watcher
  // received with that field (the dump prints one line per changed entity, with the fields that
  // changed); NaN while none came.
  float Looker(const std::string &field) const {
    const std::string out = watcher_->Output();
    const std::string entity = ": #0   ";
    for (size_t end = out.size(); end > 0;) {
      const size_t at = out.rfind(field, end - 1);
      if (at == std::string::npos) break;
      const size_t line = out.rfind('\n', at);
      const size_t start = line == std::string::npos ? 0 : line + 1;
      if (out.find(entity, start) < at) return std::strtof(out.c_str() + at + field.size(), nullptr);
      end = start;
    }
    return NAN;
  }
  float ServerYaw() const { return Looker("lerp.apos.trBase[1]:"); }
  // Lets at least one client frame pass: a console answer comes from the frame's command buffer.
  void Frame() const {
    const size_t from = client_->Output().size();
    client_->Console("m_yaw");
    for (int waited = 0; waited < 30000; waited += 20) {
      const std::string out = client_->Output();
      if (out.size() > from && out.find("\"m_yaw\" is:", from) != std::string::npos) return;
      usleep(20 * 1000);
    }
  }
  // Sets a dvar and waits until the client's console reports the value.
  bool Set(const std::string &name, const std::string &value) const {
    client_->Console("set " + name + " " + value);
    return Reads(name, value);
  }
  // Waits until the client's console reports the dvar's value.
  bool Reads(const std::string &name, const std::string &value) const {
    for (int tries = 0; tries < 60; ++tries) {
      const size_t from = client_->Output().size();
      client_->Console(name);
      for (int waited = 0; waited < 1000; waited += 20) {
        const std::string out = client_->Output();
        if (out.size() > from && out.find("\"" + name + "\" is: \"" + value, from) != std::string::npos) return true;
        usleep(20 * 1000);
      }
    }
    return false;
  }
  // Waits until the server's view of the player has turned to the yaw (degrees, either way round).
  bool YawBecomes(float yaw) const {
    for (int waited = 0; waited < 60000; waited += 50) {
      const float d = std::remainder(ServerYaw() - yaw, 360.0f);
      if (std::fabs(d) < 0.1f) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  std::filesystem::path watcherDir_;
  std::unique_ptr<vkfixture::RunningGame> watcher_;
  std::unique_ptr<VirtualDisplay> display_;
  int left_ = -1, top_ = -1;  // the window's corner on the screen
};

// A connect on the command line runs before the menus start: the main menu, which would hold the
// keys and the mouse, stays closed, so a key pressed in the game runs its binding.
TEST_F(WindowedClientEndToEnd, JoiningFromTheCommandLineOpensNoMainMenu) {
  ASSERT_NO_FATAL_FAILURE(JoinInWindow("+set keytest 0"));
  client_->Console("bind k \"set keytest 1\"");
  Frame();
  ASSERT_TRUE(display_->Key("k"));
  EXPECT_TRUE(Reads("keytest", "1")) << client_->Output();
}

TEST_F(WindowedClientEndToEnd, APointerMoveTurnsThePlayerBySensitivityAndMYaw) {
  // m_yaw 0 until the pointer is in the middle: the moves that bring it there turn nothing.
  ASSERT_NO_FATAL_FAILURE(JoinInWindow("+set m_yaw 0 +set cl_mouseAccel 0 +set m_filter 0"));
  ASSERT_NO_FATAL_FAILURE(StartWatcher());
  // Into the window (which takes the focus and the mouse) and to its middle, where each move that
  // is taken puts the cursor back.
  for (const int dx : {-40, 0, 1, 0}) {
    display_->MovePointer(left_ + 320 + dx, top_ + 240);
    Frame();
    Frame();
  }
  struct Case {
    const char *sensitivity;
    const char *yawScale;
    int dx;
    float turn;  // yaw change: the pointer moving right turns right, to a lower yaw
  };
  const Case cases[] = {
      {"2", "0.05", 100, -10.0f},
      {"1", "0.1", -50, 5.0f},
      {"4", "0.01", 75, -3.0f},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(Set("sensitivity", c.sensitivity)) << client_->Output();
    ASSERT_TRUE(Set("m_yaw", c.yawScale)) << client_->Output();
    // Nothing turns the player but the pointer, so the yaw now is where this move starts (the
    // turn of the move before was seen arriving).
    const float before = ServerYaw();
    display_->MovePointer(left_ + 320 + c.dx, top_ + 240);
    EXPECT_TRUE(YawBecomes(before + c.turn)) << "sensitivity " << c.sensitivity << ", m_yaw " << c.yawScale
                                             << ": from " << before << " the yaw is " << ServerYaw();
    // The next move starts from the middle again.
    ASSERT_TRUE(Set("m_yaw", "0")) << client_->Output();
    display_->MovePointer(left_ + 320, top_ + 240);
    Frame();
    Frame();
  }
}

// Holding the default forward key walks the player: the server moves its entity.
TEST_F(WindowedClientEndToEnd, HoldingTheForwardKeyWalksThePlayer) {
  ASSERT_NO_FATAL_FAILURE(JoinInWindow(""));
  ASSERT_NO_FATAL_FAILURE(StartWatcher());
  const float x0 = Looker("lerp.pos.trBase[0]:"), y0 = Looker("lerp.pos.trBase[1]:");
  ASSERT_FALSE(std::isnan(x0) || std::isnan(y0)) << "the watcher never received the player's position";
  ASSERT_TRUE(display_->KeyState("w", true));
  float walked = 0.0f;
  for (int waited = 0; waited < 60000 && walked < 32.0f; waited += 50) {
    walked = std::hypot(Looker("lerp.pos.trBase[0]:") - x0, Looker("lerp.pos.trBase[1]:") - y0);
    if (walked < 32.0f) usleep(50 * 1000);
  }
  ASSERT_TRUE(display_->KeyState("w", false));
  EXPECT_GE(walked, 32.0f) << "from (" << x0 << ", " << y0 << ")";
}

// A key let go while a menu has opened over the game still sends its release: the button it held
// is free again. With three keys on +forward, a button that still held the first key would find
// the third one the third key down.
TEST_F(WindowedClientEndToEnd, AKeyReleasedWhileAMenuOpensStillSendsTheRelease) {
  ASSERT_NO_FATAL_FAILURE(JoinInWindow("+set keytest 0 +set menutest 0"));
  client_->Console("bind i +forward");
  client_->Console("bind o +forward");
  client_->Console("bind p +forward");
  client_->Console("bind k \"set keytest 1\"");
  client_->Console("bind m \"set menutest 1\"");
  Frame();
  // The X server hands the window its keys in order: w goes down in the game, ESCAPE opens the
  // in-game menu, m goes to the menu, and w comes up while the menu has the keys.
  ASSERT_TRUE(display_->KeyState("w", true));
  ASSERT_TRUE(display_->Key("Escape"));
  ASSERT_TRUE(display_->Key("m"));
  ASSERT_TRUE(display_->KeyState("w", false));
  Frame();
  client_->Console("closemenu main");
  Frame();
  // k marks that every key before it was handled.
  ASSERT_TRUE(display_->KeyState("i", true));
  ASSERT_TRUE(display_->KeyState("o", true));
  ASSERT_TRUE(display_->Key("k"));
  ASSERT_TRUE(Reads("keytest", "1")) << client_->Output();
  EXPECT_TRUE(Reads("menutest", "0")) << "the m key reached the game: no menu was open";
  EXPECT_EQ(client_->Output().find("Three keys down for a button!"), std::string::npos) << client_->Output();
  // The third key does find two down.
  ASSERT_TRUE(display_->KeyState("p", true));
  EXPECT_TRUE(client_->WaitForOutput("Three keys down for a button!", 60000)) << client_->Output();
  for (const char *key : {"p", "o", "i"}) display_->KeyState(key, false);
}

}  // namespace
