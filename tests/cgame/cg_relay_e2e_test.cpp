// Prediction and the connection through a lossy link: the relay itself drops, delays, reorders and
// duplicates by its seed; a real client playing through it (10 % lost, 40 +- 30 ms late, 5 %
// reordered and 5 % doubled, both ways) stays connected and in step: the reliable commands of both
// directions arrive once and in order, a configstring changed meanwhile ends as the server has it,
// each snapshot decodes against a base the client holds, the time delta is never reset, and its
// cg_showmiss prints show the misses the losses cause, none beyond what the lost commands allow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/join_fixture.h"
#include "fixtures/lossy_relay.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A plain UDP socket on 127.0.0.1 with its port.
struct Socket {
  Socket() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Socket() { close(fd); }
  void SendTo(int to, int32_t number) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(to));
    sendto(fd, &number, sizeof(number), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
  }
  // Every number that arrives until msec pass without one, or until there are `until` of them.
  std::vector<int32_t> Receive(int msec, size_t until = SIZE_MAX) const {
    std::vector<int32_t> got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < until && poll(&p, 1, msec) > 0) {
      int32_t n = 0;
      if (recv(fd, &n, sizeof(n), 0) == sizeof(n)) got.push_back(n);
    }
    return got;
  }
  int fd;
  int port;
};

vkfixture::relay_direction_t Lossy(int drop, int delay, int jitter, int reorder, int duplicate) {
  vkfixture::relay_direction_t d;
  d.dropPercent = drop;
  d.delayMsec = delay;
  d.jitterMsec = jitter;
  d.reorderPercent = reorder;
  d.duplicatePercent = duplicate;
  return d;
}

std::vector<int32_t> RelayOnce(uint32_t seed, std::vector<vkfixture::LossyRelay::dropped_t> *dropped) {
  Socket server, client;
  const vkfixture::relay_direction_t lossy = Lossy(20, 5, 3, 10, 10);
  vkfixture::LossyRelay relay(server.port, seed, lossy, lossy);
  for (int32_t i = 0; i < 200; ++i) {
    client.SendTo(relay.port(), i);
    usleep(500);
  }
  // Once the relay has taken all 200, what it passes on is known: every one not dropped, and the
  // doubles. The wait ends on that count, not on a quiet moment, which a starved relay thread makes.
  for (int waited = 0; relay.Arrivals(vkfixture::LossyRelay::TO_SERVER).size() < 200 && waited < 10000; waited += 10)
    usleep(10 * 1000);
  *dropped = relay.Dropped();
  const size_t passed = 200 - dropped->size() + static_cast<size_t>(relay.Duplicated(vkfixture::LossyRelay::TO_SERVER));
  std::vector<int32_t> got = server.Receive(10000, passed);
  for (int32_t n : server.Receive(300)) got.push_back(n);  // nothing more
  EXPECT_EQ(got.size(), passed);
  EXPECT_EQ(static_cast<int>(got.size()), relay.Forwarded(vkfixture::LossyRelay::TO_SERVER));
  return got;
}

TEST(LossyRelay, ASeedDropsDoublesAndReordersTheSameAndLogsWhatItDropped) {
  std::vector<vkfixture::LossyRelay::dropped_t> dropped, again;
  const std::vector<int32_t> got = RelayOnce(1234, &dropped);
  const std::vector<int32_t> repeat = RelayOnce(1234, &again);
  ASSERT_EQ(dropped.size(), again.size());
  for (size_t i = 0; i < dropped.size(); ++i) EXPECT_EQ(dropped[i].sequence, again[i].sequence);
  EXPECT_GT(dropped.size(), 10u);
  EXPECT_LT(dropped.size(), 80u);
  // What was not dropped arrived, some of it twice, some of it after a later one.
  std::vector<int> seen(200, 0);
  for (int32_t n : got) ++seen[static_cast<size_t>(n)];
  for (const auto &d : dropped) EXPECT_EQ(seen[static_cast<size_t>(d.sequence)], 0) << d.sequence;
  int doubled = 0, lost = 0;
  for (int n : seen) doubled += n > 1, lost += n == 0;
  EXPECT_EQ(lost, static_cast<int>(dropped.size()));
  EXPECT_GT(doubled, 0);
  bool reordered = false;
  for (size_t i = 1; i < got.size(); ++i) reordered |= got[i] < got[i - 1];
  EXPECT_TRUE(reordered);
}

// The fragments of one message go out back to back and a message is lost when they arrive out of
// order: jitter alone must not reorder them, only the reorder rate does.
TEST(LossyRelay, JitterAloneKeepsTheOrderOfADirection) {
  Socket server, client;
  vkfixture::LossyRelay relay(server.port, 99, Lossy(0, 30, 25, 0, 0), Lossy(0, 30, 25, 0, 0));
  std::vector<int32_t> sent;
  for (int32_t i = 0; i < 100; ++i) {
    client.SendTo(relay.port(), i);
    sent.push_back(i);
    if (i % 4 == 3) usleep(2000);  // bursts of four, as fragments go
  }
  EXPECT_EQ(server.Receive(10000, sent.size()), sent);
}

// A blackout drops every packet of its direction for its time, logged as lost; it is the longest
// loss between two packets that got through, and a single lost packet is no run of two.
TEST(LossyRelay, ABlackoutDropsItsDirectionForItsTimeAndIsTheLongestLoss) {
  Socket server, client;
  vkfixture::LossyRelay relay(server.port, 5, Lossy(0, 0, 0, 0, 0), Lossy(0, 0, 0, 0, 0));
  const auto sendRange = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) client.SendTo(relay.port(), i);
  };
  // Each batch is through the relay before the next step, however late its thread runs.
  sendRange(0, 10);
  std::vector<int32_t> got = server.Receive(10000, 10);
  relay.Blackout(vkfixture::LossyRelay::TO_SERVER, 1000);
  sendRange(10, 20);
  usleep(1200 * 1000);
  sendRange(20, 30);
  for (int32_t n : server.Receive(10000, 10)) got.push_back(n);
  for (int32_t n : server.Receive(300)) got.push_back(n);  // nothing more
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < 30; ++i)
    if (i < 10 || i >= 20) kept.push_back(i);
  EXPECT_EQ(got, kept);
  const auto dropped = relay.Dropped();
  ASSERT_EQ(dropped.size(), 10u);
  for (size_t i = 0; i < dropped.size(); ++i) EXPECT_EQ(dropped[i].sequence, static_cast<int32_t>(10 + i));
  const auto arrivals = relay.Arrivals(vkfixture::LossyRelay::TO_SERVER);
  ASSERT_EQ(arrivals.size(), 30u);
  for (size_t i = 0; i < arrivals.size(); ++i) EXPECT_EQ(arrivals[i].lost, i >= 10 && i < 20) << i;
  EXPECT_GE(relay.LongestLossMsec(vkfixture::LossyRelay::TO_SERVER, 2), 1000);
  EXPECT_EQ(relay.LongestLossMsec(vkfixture::LossyRelay::TO_SERVER, 11), 0);
  EXPECT_EQ(relay.LongestLossMsec(vkfixture::LossyRelay::TO_CLIENT, 2), 0);
}

class ThroughTheRelay : public vkfixture::ServerAndClientTest {
 protected:
  ThroughTheRelay() : ServerAndClientTest("vk_cg_relay") {}
  // Through the lossy link the game state takes a try more whenever a fragment is lost, each try a
  // client packet apart (one a second while connecting), and on a loaded machine each frame comes
  // late: the wait is long, since it only ends early on success.
  bool WaitForActive() {
    for (int i = 0; i < 120; ++i) {
      const size_t from = client_->Output().size();
      client_->Console("clientinfo");
      if (WaitForOutputAfter(*client_, from, "state: 10\n", 500)) return true;
    }
    return false;
  }
  // Waits for text printed after the given point of the output.
  static bool WaitForOutputAfter(const vkfixture::RunningGame &game, size_t from, const std::string &text,
                                 int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      const std::string out = game.Output();
      if (out.size() > from && out.find(text, from) != std::string::npos) return true;
      usleep(20 * 1000);
    }
    return false;
  }
};

// The numbers of the lines of the output that hold prefix + number + suffix, in the output's order.
std::vector<int> NumberedLines(const std::string &out, const std::string &prefix, const std::string &suffix) {
  std::vector<int> numbers;
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
    const size_t digits = at + prefix.size();
    size_t end = digits;
    while (end < out.size() && isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end == digits || out.compare(end, suffix.size(), suffix) != 0) continue;
    numbers.push_back(std::atoi(out.c_str() + digits));
  }
  return numbers;
}

// The value a console query of the dvar printed ("name" is: "value^7" ...), 0 when none.
float QueriedValue(const vkfixture::RunningGame &game, const std::string &name) {
  const std::string out = game.Output();
  const std::string key = "\"" + name + "\" is: \"";
  const size_t at = out.rfind(key);
  return at == std::string::npos ? 0.0f : std::strtof(out.c_str() + at + key.size(), nullptr);
}

std::vector<float> Misses(const std::string &out) {
  std::vector<float> misses;
  const std::string key = "Prediction miss: ";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
    misses.push_back(std::strtof(out.c_str() + at + key.size(), nullptr));
  return misses;
}

TEST_F(ThroughTheRelay, AClientStaysConnectedAndItsCommandsArriveOnceInOrder) {
  ASSERT_TRUE(StartDemoServer("+set sv_floodProtect 0 +set sv_clientArchive 1")) << server_->Output();
  const vkfixture::relay_direction_t lossy = Lossy(10, 40, 30, 5, 5);
  vkfixture::LossyRelay relay(server_->port(), 70, lossy, lossy);
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Relayed +set cg_showmiss 1 "
      "+set cl_showServerCommands 1 +set cl_showTimeDelta 1 +connect 127.0.0.1:" +
          std::to_string(relay.port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForActive()) << client_->Output();
  ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Relayed", 30000))
      << server_->Output();
  // The player's fastest: running while a jump lifts it.
  for (const char *name : {"g_speed", "g_gravity", "jump_height"}) server_->Console(name);
  ASSERT_TRUE(server_->WaitForOutput("\"jump_height\" is:", 10000)) << server_->Output();
  const float run = QueriedValue(*server_, "g_speed");
  const float lift = std::sqrt(2.0f * QueriedValue(*server_, "g_gravity") * QueriedValue(*server_, "jump_height"));
  const float topSpeed = std::hypot(run, lift);
  ASSERT_GT(run, 0.0f);
  ASSERT_GT(lift, 0.0f);
  const size_t playing = client_->Output().size();

  // About 30 seconds of play: moving about, a numbered reliable command each way every few
  // frames, a configstring changed half way, and once a run of lost commands the server never
  // gets while the player starts to strafe.
  const char *moves[] = {"+forward", "+moveright", "+back", "+moveleft"};
  const char *stops[] = {"-forward", "-moveright", "-back", "-moveleft"};
  for (int i = 1; i <= 100; ++i) {
    if (i % 10 == 1) client_->Console(moves[(i / 10) % 4]);
    client_->Console("say relay" + std::to_string(i));
    server_->Console("say down" + std::to_string(i));
    if (i % 10 == 0) client_->Console(stops[(i / 10 - 1) % 4]);
    if (i % 25 == 0) client_->Console("+gostand");
    if (i % 25 == 2) client_->Console("-gostand");
    if (i == 50) server_->Console("set sv_voiceQuality 7");
    if (i == 65) {
      relay.Blackout(vkfixture::LossyRelay::TO_SERVER, 500);
      client_->Console("+moveright");
      usleep(150 * 1000);
      client_->Console("-moveright");
    }
    usleep(300 * 1000);
  }
  ASSERT_TRUE(server_->WaitForOutput("Relayed: relay100\n", 30000)) << server_->Output() << client_->Output();
  ASSERT_TRUE(client_->WaitForOutput("console: down100\"", 30000)) << client_->Output();

  // Client to server: each once and in order.
  const std::string said = server_->Output();
  size_t at = 0;
  for (int i = 1; i <= 100; ++i) {
    const std::string line = "Relayed: relay" + std::to_string(i) + "\n";
    const size_t found = said.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_EQ(said.find(line, found + 1), std::string::npos) << "once: " << line;
    at = found;
  }
  // Server to client: the client game runs each once and in order.
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<size_t>(i)] = i + 1;
  const std::string heard = client_->Output();
  EXPECT_EQ(NumberedLines(heard, "console: down", "\""), expected);
  // The configstring changed meanwhile ends as the server has it: the system info sets the dvar.
  client_->Console("sv_voiceQuality");
  ASSERT_TRUE(client_->WaitForOutput("\"sv_voiceQuality\" is:", 10000)) << client_->Output();
  EXPECT_EQ(QueriedValue(*client_, "sv_voiceQuality"), 7.0f);

  // Its state is asked anew: the answer printed while it connected does not count.
  const size_t asked = client_->Output().size();
  client_->Console("clientinfo");
  EXPECT_TRUE(WaitForOutputAfter(*client_, asked, "state: 10\n", 10000)) << "the connection stays";
  const std::string out = client_->Output();
  const std::string play = out.substr(playing);
  // Every snapshot decoded against a base the client held, and the time delta was only nudged.
  EXPECT_THAT(out, Not(HasSubstr("Delta from invalid frame")));
  EXPECT_THAT(out, Not(HasSubstr("Delta frame too old")));
  EXPECT_THAT(out, Not(HasSubstr("too old.\n")));
  EXPECT_THAT(out, Not(HasSubstr("Illegible server message")));
  EXPECT_THAT(play, HasSubstr("ideal delta: "));
  EXPECT_THAT(out, Not(HasSubstr("<RESET>")));
  EXPECT_THAT(out, Not(HasSubstr("Unable to find the origin we sent")));
  EXPECT_THAT(out, Not(HasSubstr("CG_ProcessSnapshots")));
  EXPECT_THAT(out, Not(HasSubstr("Server time went backwards")));
  EXPECT_GT(relay.Dropped().size(), 0u);
  EXPECT_GT(relay.Duplicated(vkfixture::LossyRelay::TO_CLIENT), 0);

  // The misses the losses caused are printed, and none is more than the player's top speed over
  // the longest run of commands the server never got: each packet repeats the commands of the
  // one before it, so commands are lost only where two packets or more in a row are.
  const std::vector<float> misses = Misses(play);
  const int longest = relay.LongestLossMsec(vkfixture::LossyRelay::TO_SERVER, 2);
  EXPECT_GE(longest, 500);
  EXPECT_FALSE(misses.empty()) << "the strafe the server never got is a miss";
  const float bound = topSpeed * static_cast<float>(longest) / 1000.0f;
  for (float miss : misses) EXPECT_LE(miss, bound) << "top speed " << topSpeed << ", " << longest << " ms lost";

  // Once the link loses nothing more the prediction is exact again. The losses are behind the
  // client once it runs a server command sent after the server had a packet from the calm link;
  // that frame may still print the last miss after the command, so a second exchange marks where
  // the calm output starts.
  const vkfixture::relay_direction_t calm = Lossy(0, 40, 30, 0, 5);
  relay.Set(vkfixture::LossyRelay::TO_SERVER, calm);
  relay.Set(vkfixture::LossyRelay::TO_CLIENT, calm);
  for (const std::string word : {"calm", "quiet"}) {
    client_->Console("say " + word);
    ASSERT_TRUE(server_->WaitForOutput("Relayed: " + word + "\n", 30000)) << server_->Output();
    server_->Console("say " + word + "ed");
    ASSERT_TRUE(client_->WaitForOutput("console: " + word + "ed\"", 30000)) << client_->Output();
  }
  const size_t calmFrom = client_->Output().find("console: quieted\"");
  for (const char *step : {"+forward", "-forward", "+moveleft", "-moveleft", "+gostand", "-gostand"}) {
    client_->Console(step);
    usleep(400 * 1000);
  }
  client_->Console("say still");
  ASSERT_TRUE(server_->WaitForOutput("Relayed: still\n", 30000)) << server_->Output();
  server_->Console("say stilled");
  ASSERT_TRUE(client_->WaitForOutput("console: stilled\"", 30000)) << client_->Output();
  const std::string calmed = client_->Output().substr(calmFrom);
  EXPECT_THAT(calmed, Not(HasSubstr("Prediction miss"))) << calmed;
  EXPECT_THAT(calmed, Not(HasSubstr("prediction error"))) << calmed;
  EXPECT_EQ(client_->Quit(30000), 0);
}

}  // namespace
