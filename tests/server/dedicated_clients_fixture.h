#pragma once
// A dedicated vkgame on the demo map in a folder of its own (the ban list too), with headless
// clients that join it and enter the world, console lines with what they printed, and the channel
// of every client kept going so that server commands arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "server/dedicated_server_fixture.h"

namespace vkfixture {

class DedicatedClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_clients_" + std::to_string(getpid()));
    CopyBaseArchives(dir_);
  }
  void TearDown() override {
    clients_.clear();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  void StartServer(const std::string &extra = "") {
    game_ = std::make_unique<RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set fs_homepath " + dir_.string() +
            " +set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_reconnectlimit 0 " + extra +
            " +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
  }
  // A client from its own loopback address that joins (with more user info) and enters the world.
  TestClient &Enter(const std::string &name, const char *ip, const std::string &userinfo = "") {
    clients_.push_back(std::make_unique<TestClient>(game_->port(), ip, 4711));
    TestClient &client = *clients_.back();
    EXPECT_NE(client.GetChallenge(), 0) << game_->Output();
    EXPECT_EQ(client.Connect(client.UserInfo(name, userinfo)), "connectResponse ");
    EXPECT_EQ(client.SendAllStats(), "statResponse 0");
    LoadAndEnter(client, name);
    return client;
  }
  // Loads the game state the client is sent and enters the world with a first command. Packets that
  // reach the server while it loads a map are lost, so the request is repeated; a new map asks for
  // the stats again first.
  void LoadAndEnter(TestClient &client, const std::string &name) {
    GameStateView gs;
    bool loaded = false;
    for (int i = 0; i < 20 && !loaded; ++i) {
      client.SendChannelPacket(0);
      loaded = client.ReceiveGameState(&gs, 250);
      // A new map wants the stats again before its game state.
      for (const std::string &text : client.DrainOob(0))
        if (text == "requeststats\n") client.SendAllStats();
    }
    ASSERT_TRUE(loaded) << game_->Output();
    serverId_ = atoi(InfoValue(gs.configstrings[CS_SYSTEMINFO], "sv_serverid").c_str()) & 0xFF;
    const size_t mark = game_->Output().size();
    for (int i = 0; i < 30 && game_->Output().find("to CS_ACTIVE for " + name + "\n", mark) == std::string::npos; ++i) {
      client.SendUserMove(serverId_, moveTime_ += 50);
      client.ReceiveMessages(100);
    }
    ASSERT_NE(game_->Output().find("to CS_ACTIVE for " + name + "\n", mark), std::string::npos) << game_->Output();
  }
  // Runs a console line and returns what the server printed after it, once `until` shows up.
  std::string Run(const std::string &line, const std::string &until) {
    const size_t mark = game_->Output().size();
    game_->Console(line);
    for (int waited = 0; waited < 5000; waited += 50) {
      const std::string out = game_->Output().substr(mark);
      if (out.find(until) != std::string::npos) return out;
      usleep(50000);
    }
    return game_->Output().substr(mark);
  }
  // Keeps every client's channel going for a while, so the server commands arrive.
  void Pump(int ms) {
    for (int waited = 0; waited < ms; waited += 100)
      for (auto &client : clients_) {
        client->SendUserMove(serverId_, moveTime_ += 50);
        client->ReceiveMessages(50);
      }
  }
  static bool Received(const TestClient &client, const std::string &command) {
    for (const auto &[number, text] : client.serverCommands())
      if (text == command) return true;
    return false;
  }

  std::filesystem::path dir_;
  std::unique_ptr<RunningGame> game_;
  std::vector<std::unique_ptr<TestClient>> clients_;
  int serverId_ = 0;
  int moveTime_ = 100;
};

}  // namespace vkfixture
