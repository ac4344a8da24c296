// The remote console of a dedicated server over UDP on the loopback network: a right and a wrong
// password, a flood from one host that leaves another served, and a log without the password.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "server/dedicated_server_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

TEST_F(ServerQueries, TheRemoteConsoleAnswersItsOperatorAndKeepsThePasswordOut) {
  StartServer("+set rcon_password Op3nSesame");
  vkfixture::QuerySocket operatorSocket("127.0.0.2");
  const std::string status = FirstReply(operatorSocket, "rcon Op3nSesame status");
  ASSERT_THAT(status, StartsWith("print\nmap: mp_demo\n")) << game_->Output();
  EXPECT_THAT(status, HasSubstr("num score ping guid       name            lastmsg address"));

  vkfixture::QuerySocket flooder("127.0.0.1");
  usleep(600000);
  flooder.Send(game_->port(), "rcon wrong status");
  EXPECT_EQ(flooder.Receive(2000), "print\nInvalid password.\n");
  // The flood's own requests vanish within the interval; the operator elsewhere is still served.
  for (int i = 0; i < 30; ++i) flooder.Send(game_->port(), "rcon guess" + std::to_string(i) + " status");
  operatorSocket.Send(game_->port(), "rcon Op3nSesame serverinfo");
  std::string reply;
  for (int i = 0; i < 10 && reply.find("Server info settings:") == std::string::npos; ++i)
    reply = operatorSocket.Receive(500);
  EXPECT_THAT(reply, StartsWith("print\nServer info settings:\n"));
  EXPECT_LE(flooder.CountReplies(300), 1) << "one host gets at most one answer per interval";

  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
  const std::string out = game_->Output();
  EXPECT_THAT(out, HasSubstr("Rcon from 127.0.0.2:"));
  EXPECT_THAT(out, HasSubstr("Bad rcon from 127.0.0.1:"));
  EXPECT_THAT(out, Not(HasSubstr("Op3nSesame")));
}

}  // namespace
