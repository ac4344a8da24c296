// Two headless clients on a dedicated server on the map with the glass floor: the footsteps of the
// one that walks reach the other's snapshots as events of the walker's entity, in order and once
// each, as his own player state made them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "fixtures/cg_events_map.h"
#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"

namespace {

constexpr const char *kMapPath = "maps/mp/cg_events.d3dbsp";

bool IsFootstep(int event) { return event >= EV_FOOTSTEP_SPRINT && event <= EV_FOOTSTEP_PRONE; }

// The events a sequence of snapshots of one entity (or player state) carries, each once, in order.
struct EventReader {
  bool started = false;
  int last = 0;
  std::vector<int> events;
  template <typename State>
  void Read(const State &s) {
    if (!started) {
      started = true;
      last = s.eventSequence;
      return;
    }
    int fresh = (s.eventSequence - last) & 0xff;
    if (fresh > 4) fresh = 4;
    for (int i = fresh; i > 0; --i) events.push_back(s.events[(s.eventSequence - i) & 3]);
    last = s.eventSequence;
  }
  int Footsteps() const {
    int n = 0;
    for (int e : events) n += IsFootstep(e);
    return n;
  }
};

class EventDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_cg_event_delivery_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(fixtures::EventsMap());
    std::string error;
    std::filesystem::create_directories(dir_ / "main" / "maps" / "mp");
    ASSERT_TRUE(mapwriter::WriteFile((dir_ / "main" / kMapPath).string(), map, &error)) << error;
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set demo_bots 0 "
        "+set sv_reconnectlimit 0 +map cg_events");
    ASSERT_TRUE(game_->WaitForOutput("Server: cg_events\n", 20000)) << game_->Output();
  }
  void TearDown() override {
    clients_.clear();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  vkfixture::TestClient *Enter(const std::string &name) {
    const std::string ip = "127.0.0." + std::to_string(20 + clients_.size());
    clients_.push_back(
        std::make_unique<vkfixture::TestClient>(game_->port(), ip.c_str(), 4800 + static_cast<int>(clients_.size())));
    vkfixture::TestClient *client = clients_.back().get();
    vkfixture::GameStateView gs;
    const std::string failed = vkfixture::JoinGame(*client, name, &gs);
    if (!failed.empty()) {
      ADD_FAILURE() << name << ": " << failed << "\n" << game_->Output();
      return nullptr;
    }
    serverId_ = vkfixture::ServerIdByte(gs);
    clientNums_.push_back(gs.clientNum);
    times_.push_back(100);
    client->SendUserMove(serverId_, times_.back());
    return client;
  }
  // Each client sends a command every 50 ms and reads its messages; each snapshot is handed to
  // look(client index, snapshot) once.
  void Play(int ms, const std::function<void(size_t, const vkfixture::SnapshotView &)> &look) {
    std::vector<int> seen(clients_.size(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      for (size_t i = 0; i < clients_.size(); ++i) {
        vkfixture::TestClient &client = *clients_[i];
        if (const vkfixture::SnapshotView *last = client.LastSnapshot())
          times_[i] = last->serverTime > times_[i] ? last->serverTime : times_[i] + 1;
        else ++times_[i];
        client.SendDeltaMove(serverId_, times_[i]);
      }
      for (size_t i = 0; i < clients_.size(); ++i) {
        clients_[i]->ReceiveMessages(25);
        for (const auto &[sequence, snapshot] : clients_[i]->snapshots()) {
          if (sequence <= seen[i]) continue;
          seen[i] = sequence;
          if (snapshot.complete) look(i, snapshot);
        }
      }
    }
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::vector<std::unique_ptr<vkfixture::TestClient>> clients_;
  std::vector<int> clientNums_, times_;
  int serverId_ = 0;
};

TEST_F(EventDelivery, TheWalkersFootstepsReachTheOtherClientAsEventsOfHisEntity) {
  vkfixture::TestClient *alpha = Enter("Alpha");
  vkfixture::TestClient *bravo = Enter("Bravo");
  ASSERT_TRUE(alpha && bravo);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Bravo\n", 3000)) << game_->Output();
  Play(1500, [](size_t, const vkfixture::SnapshotView &) {});  // both spawn and land
  const int walker = clientNums_[1];
  vkfixture::TestClient::HeldInput walk;
  walk.forward = 127;
  bravo->Hold(walk);
  EventReader own, seen;
  int snapshotsWithWalker = 0;
  Play(3000, [&](size_t client, const vkfixture::SnapshotView &snap) {
    if (client == 1) {
      own.Read(snap.ps);
      return;
    }
    const auto it = snap.entities.find(walker);
    if (it == snap.entities.end()) return;
    ++snapshotsWithWalker;
    seen.Read(it->second);
  });
  ASSERT_GT(snapshotsWithWalker, 20) << game_->Output();
  ASSERT_GE(own.Footsteps(), 4) << "the walker's own player state steps";
  // Every step he made is heard by the other (snapshots lost on the way aside, of which there are
  // none on the loopback address).
  EXPECT_GE(seen.Footsteps(), own.Footsteps() - 1) << "seen " << seen.events.size() << " events";
}

}  // namespace
