// The console end to end: a real vkgame client in a window on a private X server joins a dedicated
// server on the demo map; the server's chat reaches the client's console, and a command typed on
// the console line through the X server's own keyboard runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"

using ::testing::HasSubstr;
using vkfixture::VirtualDisplay;

namespace {

class ConsoleEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  ConsoleEndToEnd() : ServerAndClientTest("vk_cl_console") {}
  // Asks the client for a dvar until it has the value (each answer passes through a frame).
  bool DvarBecomes(const std::string &name, const std::string &value, int tries = 60) {
    for (int i = 0; i < tries; ++i) {
      client_->Console(name);
      if (client_->WaitForOutput("\"" + name + "\" is: \"" + value + "\"", 1000)) return true;
    }
    return false;
  }
};

TEST_F(ConsoleEndToEnd, ServerChatShowsInTheConsoleAndATypedCommandRuns) {
  if (VirtualDisplay::FindXvfb().empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  VirtualDisplay display("640x480x24");
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";

  ASSERT_TRUE(StartDemoServer()) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Reader "
      "+set con_gameMsgWindow0Filter gamenotify,obituary,client +connect 127.0.0.1:" +
          std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client, display.Display());
  ASSERT_TRUE(client_->WaitForOutput("Main window opened (", 60000)) << client_->Output();
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Reader", 60000))
      << server_->Output();

  // The server's chat line arrives as its chat server command and is printed on the client channel.
  server_->Console("say hello from the server");
  ASSERT_TRUE(client_->WaitForOutput("console: hello from the server\n", 60000)) << client_->Output();
  // Game message window 0 was set to show that channel from the start; what the window then holds
  // is read in the client game's own tests, as a separate process shows no window record.
  EXPECT_TRUE(DvarBecomes("con_gameMsgWindow0Filter", "gamenotify,obituary,client")) << client_->Output();

  // Keys reach the window under the pointer.
  int left = 0, top = 0;
  ASSERT_TRUE(display.WindowOrigin(640, 480, &left, &top)) << "no window of 640x480";
  display.MovePointer(left + 320, top + 240);
  bool ran = false;
  // The first key may come before the window takes the keyboard: the line is typed again, with the
  // console closed and opened anew, until the command runs.
  for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
    display.Key("grave");
    usleep(300 * 1000);
    display.Key("slash");
    display.Type("set conprobe 42");
    display.Key("Return");
    ran = DvarBecomes("conprobe", "42", 20);
    if (!ran) display.Key("grave");
  }
  EXPECT_TRUE(ran) << client_->Output();
  // Lines from standard input carry no slash: this one came from the console line.
  EXPECT_THAT(client_->Output(), HasSubstr("]/set conprobe 42")) << "the typed line is echoed";
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
