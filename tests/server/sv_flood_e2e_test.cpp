// A dedicated server under floods from many forged loopback hosts: the lines remote senders cause
// stay few in the console and its log, status queries are still answered, players still get a
// challenge, and remote-console guesses get a bounded number of answers overall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

int CountOf(const std::string &text, const std::string &needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class FloodedServer : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vkfixture::MakeGameFolder("vk_sv_flood_"); }
  void TearDown() override {
    senders_.clear();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  void StartServer(const std::string &extra = "") {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set logfile 1 +set fs_homepath " + dir_.string() + " " + extra +
            " +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
    ASSERT_THAT(Ask("127.0.0.250", "getinfo x"), StartsWith("infoResponse")) << game_->Output();
  }
  // One answer of the server to a request from its own host, asked until it comes (about 5 s).
  std::string Ask(const char *ip, const std::string &request) {
    vkfixture::QuerySocket query(ip);
    std::string reply;
    for (int i = 0; i < 25 && reply.empty(); ++i) {
      query.Send(game_->port(), request);
      reply = query.Receive(200);
    }
    return reply;
  }
  // Senders on hosts 127.0.1.1 onwards, each sending `each` raw packets made by `packet`.
  void Flood(int hosts, int each, const std::function<std::string(int host, int n)> &packet) {
    while (static_cast<int>(senders_.size()) < hosts) {
      const int h = static_cast<int>(senders_.size());
      const std::string ip = "127.0." + std::to_string(1 + h / 250) + "." + std::to_string(1 + h % 250);
      senders_.push_back(std::make_unique<vkfixture::QuerySocket>(ip.c_str()));
    }
    for (int n = 0; n < each; ++n)
      for (int h = 0; h < hosts; ++h) senders_[static_cast<size_t>(h)]->SendRaw(game_->port(), packet(h, n));
  }
  int RepliesToSenders(int quietMs = 30) {
    int count = 0;
    for (auto &sender : senders_) count += sender->CountReplies(quietMs);
    return count;
  }
  std::string LogFile() const {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
      if (entry.path().filename() == "console_mp.log") {
        std::ifstream in(entry.path());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    return "";
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::vector<std::unique_ptr<vkfixture::QuerySocket>> senders_;
};

const std::string kOob(4, '\xff');

TEST_F(FloodedServer, EachRemoteFloodLeavesTheLogBoundedAndStatusAnswered) {
  StartServer("+set rcon_password Op3nSesame");
  struct Case {
    const char *name;
    std::function<std::string(int, int)> packet;
    const char *logged;  // what one such packet prints
  } cases[] = {
      {"stats of unknown clients",
       [](int, int n) { return kOob + "stats" + std::string(1, '\0') + "\x12\x34" + std::string(1, char(n % 7)); },
       "Received stats packet from unknown remote client"},
      {"oversized info requests", [](int, int) { return kOob + "getinfo " + std::string(900, 'c'); },
       "Oversized info request"},
      {"remote console guesses",
       [](int h, int n) { return kOob + "rcon guess" + std::to_string(h * 100 + n) + " status"; }, "Bad rcon from"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = game_->Output().size();
    Flood(200, 10, c.packet);
    usleep(300000);
    // A fresh host is answered at once.
    vkfixture::QuerySocket fresh("127.0.0.77");
    fresh.Send(game_->port(), "getstatus");
    EXPECT_THAT(fresh.Receive(1000), StartsWith("statusResponse\n"));
    const std::string lines = game_->Output().substr(before);
    // The window's own lines and at most one count of the suppressed ones.
    EXPECT_GE(CountOf(lines, c.logged), 1);
    EXPECT_LE(CountOf(lines, c.logged), 10 + 1) << lines.substr(0, 4000);
    EXPECT_LE(CountOf(lines, "similar messages suppressed"), 1);
    EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 40) << lines.substr(0, 4000);
    RepliesToSenders(5);
  }
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
  const std::string log = LogFile();
  ASSERT_FALSE(log.empty());
  EXPECT_LE(CountOf(log, "Received stats packet from unknown remote client"), 11);
  EXPECT_LE(CountOf(log, "Oversized info request"), 11);
  EXPECT_LE(CountOf(log, "Bad rcon from"), 11);
  // What the floods wrote, from their first line on (the start-up before it lists every dvar).
  const size_t floodStart = log.find("Received stats packet from unknown remote client");
  ASSERT_NE(floodStart, std::string::npos);
  EXPECT_LT(log.size() - floodStart, 32u * 1024u) << "6,000 packets leave a log of a few lines";
  EXPECT_THAT(log, Not(HasSubstr("Op3nSesame")));
  EXPECT_THAT(log, Not(HasSubstr("guess")));
}

TEST_F(FloodedServer, APlayerStillGetsAChallengeDuringAStatusFlood) {
  StartServer();
  vkfixture::TestClient player(game_->port(), "127.0.0.9", 4711);
  int challenges = 0;
  for (int round = 0; round < 5; ++round) {
    Flood(300, 2, [](int, int) { return kOob + "getstatus"; });
    if (player.GetChallenge(1000) != 0) ++challenges;
  }
  EXPECT_EQ(challenges, 5) << game_->Output();
  // The flood itself was held to the browse budget: far fewer answers than requests.
  EXPECT_LT(RepliesToSenders(), 300 * 2);
}

TEST_F(FloodedServer, RemoteConsoleGuessesFromManyHostsGetABoundedNumberOfAnswers) {
  StartServer("+set rcon_password Op3nSesame");
  Flood(250, 4, [](int h, int n) { return kOob + "rcon guess" + std::to_string(h) + "x" + std::to_string(n) + " status"; });
  usleep(300000);
  EXPECT_LE(RepliesToSenders(), 10) << "the failed attempts of all hosts share one budget";
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
  const std::string out = game_->Output();
  EXPECT_THAT(out, Not(HasSubstr("Op3nSesame")));
  EXPECT_THAT(out, Not(HasSubstr("guess")));
  EXPECT_LE(CountOf(out, "Bad rcon from"), 11);
}

}  // namespace
