// The reply budget of status and info answers: no sender, nor a crowd of forged senders, gets more
// than a bounded number of replies per window.
#include <gtest/gtest.h>

#include "fixtures/print_capture.h"
#include "server/server.h"

namespace {

net_address_t Host(uint32_t n) {
  net_address_t a{};
  a.type = NA_IP;
  a.ip[0] = 10;
  a.ip[1] = static_cast<uint8_t>(n >> 16);
  a.ip[2] = static_cast<uint8_t>(n >> 8);
  a.ip[3] = static_cast<uint8_t>(n);
  a.port = static_cast<uint16_t>(n * 7);
  return a;
}

int Allowed(net_address_t from, int now, int tries) {
  int allowed = 0;
  for (int i = 0; i < tries; ++i) allowed += SV_ReplyBudgetAllows(from, now) ? 1 : 0;
  return allowed;
}

TEST(ReplyBudget, OneHostGetsItsShareAndOtherHostsAreStillAnswered) {
  SV_ResetReplyBudget();
  EXPECT_EQ(Allowed(Host(1), 1000, 500), SV_REPLY_BUDGET_PER_HOST);
  // Another port of the same host shares its budget.
  net_address_t otherPort = Host(1);
  otherPort.port = 9;
  EXPECT_FALSE(SV_ReplyBudgetAllows(otherPort, 1500));
  EXPECT_TRUE(SV_ReplyBudgetAllows(Host(2), 1500)) << "one browser query of a new host is answered";
  // The next window gives the host its share again.
  EXPECT_EQ(Allowed(Host(1), 1000 + SV_REPLY_BUDGET_WINDOW_MSEC, 500), SV_REPLY_BUDGET_PER_HOST);
}

TEST(ReplyBudget, ACrowdOfHostsStaysWithinTheGlobalBudget) {
  struct Case {
    const char *name;
    int hosts, perHost;
  } cases[] = {
      {"a few hosts each flooding", 100, 50},
      {"forged hosts once each, more than the table", 20000, 1},
      {"forged hosts twice each", 3000, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SV_ResetReplyBudget();
    int allowed = 0;
    for (int h = 0; h < c.hosts; ++h) allowed += Allowed(Host(static_cast<uint32_t>(h)), 5000 + h % 900, c.perHost);
    EXPECT_EQ(allowed, SV_REPLY_BUDGET_GLOBAL);
    // The global budget renews with its window.
    EXPECT_TRUE(SV_ReplyBudgetAllows(Host(0xABCDEF), 5000 + SV_REPLY_BUDGET_WINDOW_MSEC));
  }
}

TEST(ReplyBudget, AClockGoingBackStartsANewWindow) {
  SV_ResetReplyBudget();
  EXPECT_EQ(Allowed(Host(3), 100000, 50), SV_REPLY_BUDGET_PER_HOST);
  EXPECT_EQ(Allowed(Host(3), 500, 50), SV_REPLY_BUDGET_PER_HOST);
}

TEST(ReplyBudget, JoiningHasABudgetOfItsOwn) {
  SV_ResetReplyBudget();
  for (int h = 0; h < 5000; ++h) SV_ReplyBudgetAllows(Host(static_cast<uint32_t>(h)), 7000);
  EXPECT_FALSE(SV_ReplyBudgetAllows(Host(99999), 7000)) << "browsers spent their budget";
  EXPECT_TRUE(SV_JoinBudgetAllows(Host(99999), 7000)) << "a player is still answered";
}

TEST(RemoteLog, FloodsPrintTheirShareAndOneCountOfTheRest) {
  SV_ResetRemoteLog();
  int allowed = 0;
  std::string text;
  {
    PrintCapture capture;
    for (int h = 0; h < 200; ++h)
      for (int n = 0; n < 5; ++n) allowed += SV_RemoteLogAllows(SV_LOG_STATS, Host(static_cast<uint32_t>(h)), 1000);
    // Another kind has a budget of its own.
    EXPECT_TRUE(SV_RemoteLogAllows(SV_LOG_RCON, Host(1), 1000));
    SV_FlushRemoteLog(1000 + SV_REMOTE_LOG_WINDOW_MSEC - 1);
    EXPECT_EQ(capture.Text(), "") << "the count waits for the window's end";
    SV_FlushRemoteLog(1000 + SV_REMOTE_LOG_WINDOW_MSEC);
    text = capture.Text();
  }
  EXPECT_EQ(allowed, SV_REMOTE_LOG_GLOBAL);
  EXPECT_EQ(text, std::to_string(1000 - SV_REMOTE_LOG_GLOBAL) + " similar messages suppressed\n");
  // One host alone gets its share, and the count comes before the next line allowed.
  SV_ResetRemoteLog();
  for (int n = 0; n < 20; ++n) allowed = SV_RemoteLogAllows(SV_LOG_ACKNOWLEDGE, Host(5), 2000) ? n : allowed;
  EXPECT_EQ(allowed, SV_REMOTE_LOG_PER_HOST - 1);
  PrintCapture capture;
  EXPECT_TRUE(SV_RemoteLogAllows(SV_LOG_ACKNOWLEDGE, Host(5), 2000 + SV_REMOTE_LOG_WINDOW_MSEC));
  EXPECT_EQ(capture.Text(), std::to_string(20 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n");
}

}  // namespace
