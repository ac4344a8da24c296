#pragma once
// One case's dedicated server on the demo map and the client in this process joined to it, for the
// client game's end-to-end tests: a fixture's SetUp names the server's folder, the test game type,
// the server's settings and the client's; the client disconnects and the server stops after the case.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "fixtures/in_process_client.h"

namespace vkfixture {

class DemoGameTest : public ::testing::Test {
 protected:
  // The server from a new folder whose name starts with folderPrefix, with the test game type of
  // tests/fixtures/gametypes named gameType (none when empty) installed and chosen before the
  // settings; then the client, with its settings, connects to it.
  void StartGame(const char *folderPrefix, const std::string &gameType, const std::string &serverSettings,
                 const std::vector<std::pair<std::string, std::string>> &clientSettings) {
    serverDir_ = MakeGameFolder(folderPrefix);
    std::string settings = serverSettings;
    if (!gameType.empty()) {
      InstallTestGameType(serverDir_, gameType);
      settings = "+set g_gametype " + gameType + (serverSettings.empty() ? "" : " " + serverSettings);
    }
    server_ = StartDemoServer(serverDir_, settings);
    ASSERT_TRUE(server_);
    StartInProcessClient(server_->port(), clientSettings);
  }
  void TearDown() override {
    StopInProcessClient();
    server_.reset();
    std::filesystem::remove_all(serverDir_);
  }
  // Runs frames until the client is active with a snapshot to come and the condition holds (the
  // count bounds the run, not a time).
  template <typename F>
  bool RunActiveUntil(F condition, int frames = 4000) {
    constexpr int kClientActive = 10;
    for (int frame = 0; frame < frames; ++frame) {
      Com_RunFrame();
      if (clientUIActives[0].connectionState == kClientActive && cgArray[0].nextSnap && condition()) return true;
    }
    return false;
  }
  std::filesystem::path serverDir_;
  std::unique_ptr<RunningGame> server_;
};

}  // namespace vkfixture
