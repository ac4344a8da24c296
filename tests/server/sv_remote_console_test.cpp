// The remote console: its answers to right, wrong, empty and missing passwords, the rebuilt command
// line, long output in "print" pieces, the per-host rate limit, and the password kept out of the
// log. Replies go to the loopback sender and are read from the client's loop queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "server/server.h"
#include "universal/universal_public.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> g_args;

class RemoteConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    rcon_password = Dvar_RegisterString("rcon_password", "", DVAR_NOFLAG, "Password for the rcon command");
    Dvar_MarkSecret(rcon_password);
    Dvar_SetString(rcon_password, "");
    SV_ResetRconRate();
    SV_ResetRemoteLog();
    NET_ClearLoopback();
    Cmd_AddCommand(
        "t_args",
        [] {
          g_args.clear();
          for (int i = 0; i < Cmd_Argc(); ++i) g_args.push_back(Cmd_GetArg(i));
          Com_Printf(CON_CHANNEL_DONT_FILTER, "ran t_args\n");
        },
        &argsCmd_);
    Cmd_AddCommand(
        "t_long",
        [] {
          // 30 lines of 100 characters.
          for (int i = 0; i < 30; ++i)
            Com_Printf(CON_CHANNEL_DONT_FILTER, "%02d%s\n", i,
                       std::string(97, static_cast<char>('a' + i % 26)).c_str());
        },
        &longCmd_);
    g_args.clear();
  }
  void TearDown() override {
    Cmd_RemoveCommand("t_args");
    Cmd_RemoveCommand("t_long");
    Dvar_SetString(rcon_password, "");
  }
  static net_address_t Host(uint8_t last) {
    net_address_t from{};
    from.type = NA_LOOPBACK;
    from.ip[3] = last;
    return from;
  }
  // Sends one request as the connectionless dispatch would; the printed text goes to `log`.
  static void Request(const std::string &line, std::string *log = nullptr) {
    const std::string out = vkfixture::CaptureOutput([&] {
      SV_Cmd_TokenizeString(line.c_str());
      SV_RemoteCommand(Host(1), nullptr);
      SV_Cmd_EndTokenizedString();
    });
    if (log) *log += out;
  }
  // Every "print" packet the sender got since the last call.
  static std::vector<std::string> Replies() {
    std::vector<std::string> replies;
    std::vector<uint8_t> data(MAX_MSGLEN);
    for (;;) {
      msg_t m;
      net_address_t from;
      MSG_Init(&m, data.data(), static_cast<int>(data.size()));
      if (!NET_GetLoopPacket(NS_CLIENT1, &from, &m)) break;
      replies.emplace_back(reinterpret_cast<const char *>(m.data) + 4, static_cast<size_t>(m.cursize - 4));
    }
    return replies;
  }
  static std::string Reply() {
    const std::vector<std::string> replies = Replies();
    std::string all;
    for (const std::string &r : replies) all += r;
    return all;
  }
  cmd_function_s argsCmd_{}, longCmd_{};
};

TEST_F(RemoteConsole, EachPasswordGetsItsAnswer) {
  struct Case {
    const char *password;  // the server's
    const char *request;
    const char *reply;
    const char *logged;
  } cases[] = {
      {"", "rcon \"\" t_args", "print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n",
       "Bad rcon from loopback\n"},
      {"", "rcon guess t_args", "print\nThe server must set 'rcon_password' for clients to use 'rcon'.\n",
       "Bad rcon from loopback\n"},
      {"Sesame", "rcon sesame t_args", "print\nInvalid password.\n", "Bad rcon from loopback\n"},
      {"Sesame", "rcon Sesam t_args", "print\nInvalid password.\n", "Bad rcon from loopback\n"},
      {"Sesame", "rcon SesameSesame t_args", "print\nInvalid password.\n", "Bad rcon from loopback\n"},
      {"Sesame", "rcon", "print\nYou must give the password: 'rcon <password> <command>'.\n",
       "Bad rcon from loopback\n"},
      {"Sesame", "rcon Sesame t_args", "print\nran t_args\n", "Rcon from loopback:\nt_args\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    Dvar_SetString(rcon_password, c.password);
    SV_ResetRconRate();
    SV_ResetRemoteLog();
    g_args.clear();
    std::string log;
    Request(c.request, &log);
    EXPECT_EQ(Reply(), c.reply);
    EXPECT_THAT(log, HasSubstr(c.logged));
    // A failed attempt's words (a mistyped password among them) stay out of the log.
    if (std::string(c.logged).starts_with("Bad")) {
      EXPECT_THAT(log, Not(HasSubstr("t_args")));
    }
    EXPECT_EQ(g_args.empty(), std::string(c.reply).find("ran") == std::string::npos) << "runs only when valid";
  }
}

TEST_F(RemoteConsole, ThePasswordNeverReachesTheLogOrTheReply) {
  Dvar_SetString(rcon_password, "Sesame99");
  std::string log;
  for (const char *line : {"rcon Sesame99 t_args", "rcon Sesame9 t_args", "rcon Sesame99 rcon_password",
                           "rcon Sesame99 dvardump", "rcon Sesame99 set rcon_password"}) {
    SV_ResetRconRate();
    Request(line, &log);
    EXPECT_THAT(Reply(), Not(HasSubstr("Sesame99"))) << line;
  }
  EXPECT_THAT(log, Not(HasSubstr("Sesame9")));
}

TEST_F(RemoteConsole, TheCommandLineIsRebuiltWithQuotesWhereNeeded) {
  Dvar_SetString(rcon_password, "pw");
  Request("rcon pw t_args \"hello world\" \"\" plain");
  EXPECT_EQ(g_args, (std::vector<std::string>{"t_args", "hello world", "", "plain"}));
  // A line that reaches the limit is not run at all.
  g_args.clear();
  SV_ResetRconRate();
  Replies();
  Request("rcon pw t_args " + std::string(1020, 'x'));
  EXPECT_TRUE(g_args.empty());
  EXPECT_EQ(Reply(), "");
}

TEST_F(RemoteConsole, LongOutputArrivesInPiecesInOrder) {
  Dvar_SetString(rcon_password, "pw");
  Request("rcon pw t_long");
  const std::vector<std::string> replies = Replies();
  ASSERT_GE(replies.size(), 3u);
  std::string joined;
  for (const std::string &r : replies) {
    ASSERT_THAT(r, StartsWith("print\n"));
    EXPECT_LE(r.size() - 6, 1158u);
    joined += r.substr(6);
  }
  std::string expected;
  for (int i = 0; i < 30; ++i)
    expected += (i < 10 ? "0" : "") + std::to_string(i) + std::string(97, static_cast<char>('a' + i % 26)) + "\n";
  EXPECT_EQ(joined, expected);
}

TEST_F(RemoteConsole, ASecondRequestFromTheSameHostWithinTheIntervalVanishes) {
  Dvar_SetString(rcon_password, "pw");
  Request("rcon pw t_args first");
  Request("rcon pw t_args second");
  EXPECT_EQ(g_args, (std::vector<std::string>{"t_args", "first"}));
  EXPECT_EQ(Replies().size(), 1u);
}

TEST_F(RemoteConsole, TheRateLimitIsKeptPerHost) {
  net_address_t a{}, b{};
  a.type = b.type = NA_IP;
  a.ip[0] = b.ip[0] = 127;
  a.ip[3] = 1;
  b.ip[3] = 2;
  EXPECT_TRUE(SV_RconRateAllows(a, 1000));
  EXPECT_FALSE(SV_RconRateAllows(a, 1300));
  EXPECT_TRUE(SV_RconRateAllows(b, 1300)) << "another host is served";
  // A flood from one host, whatever its port, keeps it refused and leaves the other served.
  for (int t = 1300; t < 1500; ++t) {
    a.port = static_cast<uint16_t>(t);
    SV_RconRateAllows(a, t);
  }
  EXPECT_TRUE(SV_RconRateAllows(b, 1800));
  EXPECT_TRUE(SV_RconRateAllows(a, 1500)) << "the interval counts from the last accepted request";
  // A full table gives the entry heard from longest ago to a new host.
  SV_ResetRconRate();
  for (int i = 0; i < SV_RCON_RATE_SLOTS; ++i) {
    net_address_t h = a;
    h.ip[3] = static_cast<uint8_t>(10 + i);
    EXPECT_TRUE(SV_RconRateAllows(h, 2000 + i));
  }
  net_address_t newcomer = a;
  newcomer.ip[3] = 200;
  EXPECT_TRUE(SV_RconRateAllows(newcomer, 2100));
  net_address_t oldest = a;
  oldest.ip[3] = 10;
  EXPECT_TRUE(SV_RconRateAllows(oldest, 2101)) << "its entry went to the newcomer";
  net_address_t kept = a;
  kept.ip[3] = 20;
  EXPECT_FALSE(SV_RconRateAllows(kept, 2102));
}

TEST_F(RemoteConsole, FailedAttemptsHaveABudgetWhateverTheNumberOfSenders) {
  Dvar_SetString(rcon_password, "pw");
  // Guesses from many hosts: each new host passes the per-host interval, so only the overall
  // budget of failed attempts holds them. Loopback hosts keep the replies countable.
  std::string log;
  for (int i = 0; i < 500; ++i) {
    net_address_t from = Host(static_cast<uint8_t>(i));
    from.ip[2] = static_cast<uint8_t>(i >> 8);
    log += vkfixture::CaptureOutput([&] {
      SV_Cmd_TokenizeString(("rcon guess" + std::to_string(i) + " t_args").c_str());
      SV_RemoteCommand(from, nullptr);
      SV_Cmd_EndTokenizedString();
    });
  }
  EXPECT_EQ(static_cast<int>(Replies().size()), SV_RCON_FAILED_GLOBAL);
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2 * SV_RCON_FAILED_GLOBAL + 1) << log;
  // The right password is not checked either while the window's failures are spent.
  g_args.clear();
  Request("rcon pw t_args late");
  EXPECT_TRUE(g_args.empty());
  EXPECT_TRUE(Replies().empty());
}

}  // namespace
