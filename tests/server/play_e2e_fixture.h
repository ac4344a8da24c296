#pragma once
// A dedicated vkgame on the demo map with headless UDP clients that join, enter the world and
// then play: each sends a user command every 50 ms and reads the server's messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"

namespace vkfixture {

// The first answer of a starting server to "getinfo", asked again while it starts (about 10 s at
// most); "" when none came.
inline std::string FirstInfoReply(int port) {
  QuerySocket query("127.0.0.250");
  std::string reply;
  for (int i = 0; i < 50 && reply.empty(); ++i) {
    query.Send(port, "getinfo x");
    reply = query.Receive(200);
  }
  return reply;
}

}  // namespace vkfixture

class PlayingClients : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vkfixture::MakeGameFolder("vk_sv_play_"); }
  void TearDown() override {
    clients_.clear();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // A dedicated LAN server on the demo map (developer prints on); waits for its first answer.
  // "devmap" starts it with cheats.
  void StartServer(const std::string &extra = "", const std::string &mapCommand = "map") {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_reconnectlimit 0 " + extra + " +" + mapCommand +
            " mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
    ASSERT_EQ(vkfixture::FirstInfoReply(game_->port()).rfind("infoResponse", 0), 0u) << game_->Output();
  }
  // A client on its own address that joins, uploads its stats, loads the game state and enters
  // the world with its first user command block. Null (after a failure) when it did not.
  vkfixture::TestClient *Enter(const std::string &name, const std::string &extra = "", const std::string &before = "") {
    const std::string ip = "127.0.0." + std::to_string(10 + clients_.size());
    clients_.push_back(
        std::make_unique<vkfixture::TestClient>(game_->port(), ip.c_str(), 4700 + static_cast<int>(clients_.size())));
    vkfixture::TestClient *client = clients_.back().get();
    if (client->GetChallenge() == 0) return Fail("no challenge");
    if (client->Connect(client->UserInfo(name, extra)) != "connectResponse ") return Fail("not connected");
    if (client->SendAllStats() != "statResponse 0") return Fail("stats refused");
    client->SendChannelPacket(0);
    vkfixture::GameStateView gs;
    if (!client->ReceiveGameState(&gs, 3000)) return Fail("no game state");
    serverId_ = ServerIdByte(gs);
    gameStates_[client] = gs;
    if (!before.empty()) {
      client->QueueCommand(before);
      client->SendChannelPacket(serverId_);
    }
    times_[client] = 100;
    client->SendUserMove(serverId_, times_[client]);
    return client;
  }
  // Plays until the client's snapshots' times have moved on by more than 200 ms (frames run);
  // false when they have not within 5 s.
  bool TimesMoveOn(vkfixture::TestClient *client) {
    int first = 0;
    return Play(5000, [&] {
      const vkfixture::SnapshotView *last = client->LastSnapshot();
      if (!last) return false;
      if (!first) first = last->serverTime;
      return last->serverTime > first + 200;
    });
  }
  // Every client sends a command every 50 ms (with delta, or without) and reads its messages,
  // for the time given or until done() holds. Whether done() held.
  bool Play(int ms, const std::function<bool()> &done = nullptr, bool delta = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      for (auto &client : clients_) {
        if (dropped_.count(client.get())) continue;
        int &time = times_[client.get()];
        if (const vkfixture::SnapshotView *last = client->LastSnapshot())
          time = last->serverTime > time ? last->serverTime : time + 1;
        else ++time;
        if (delta) client->SendDeltaMove(serverId_, time);
        else client->SendUserMove(serverId_, time);
      }
      for (auto &client : clients_) client->ReceiveMessages(50 / static_cast<int>(clients_.size()));
      if (done && done()) return true;
    }
    return done ? done() : true;
  }
  // Queues a command and plays until the client has received a server command holding the text.
  bool Says(vkfixture::TestClient *client, const std::string &command, vkfixture::TestClient *listener,
            const std::string &text, int ms = 3000) {
    const size_t before = listener->serverCommands().size();
    if (!command.empty()) client->QueueCommand(command);
    return Play(ms, [&] { return !Received(listener, text, before).empty(); });
  }
  // The first server command since the first `from` that holds the text ("" none).
  static std::string Received(const vkfixture::TestClient *client, const std::string &text, size_t from = 0) {
    size_t i = 0;
    for (const auto &[number, command] : client->serverCommands())
      if (i++ >= from && command.find(text) != std::string::npos) return command;
    return "";
  }
  vkfixture::TestClient *Fail(const char *what) {
    ADD_FAILURE() << what << "\n" << game_->Output();
    return nullptr;
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::vector<std::unique_ptr<vkfixture::TestClient>> clients_;
  std::map<vkfixture::TestClient *, int> times_;
  std::map<vkfixture::TestClient *, vkfixture::GameStateView> gameStates_;
  std::set<vkfixture::TestClient *> dropped_;  // clients that no longer send
  int serverId_ = 0;
};
