// A dedicated server on the demo map answers the queries of server browsers over UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/dedicated_server_fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using vkfixture::InfoKeys;
using vkfixture::InfoValue;

TEST_F(ServerQueries, StatusAndInfoRepliesOverUdp) {
  StartServer();
  vkfixture::QuerySocket query;
  const std::string status = FirstReply(query, "getstatus 123");
  ASSERT_THAT(status, StartsWith("statusResponse\n\\")) << game_->Output();
  const std::string info = status.substr(strlen("statusResponse\n"));
  EXPECT_EQ(InfoValue(info, "challenge"), "123");
  EXPECT_EQ(InfoValue(info, "sv_hostname"), "Queried");
  EXPECT_EQ(InfoValue(info, "mapname"), "mp_demo");
  EXPECT_EQ(InfoValue(info, "g_gametype"), "dm");
  EXPECT_EQ(InfoValue(info, "pswrd"), "1");
  EXPECT_THAT(status, ::testing::Not(HasSubstr("hunter2")));
  // No player lines follow the info string.
  EXPECT_EQ(status.back(), '\n');
  EXPECT_EQ(status.find('\n', strlen("statusResponse\n")), status.size() - 1);

  // Requests are matched ignoring case; the info reply's keys come in their fixed order.
  for (const char *request : {"getinfo xyz", "GETINFO xyz"}) {
    SCOPED_TRACE(request);
    query.Send(game_->port(), request);
    const std::string reply = query.Receive(2000);
    ASSERT_THAT(reply, StartsWith("infoResponse\n"));
    const std::string body = reply.substr(strlen("infoResponse\n"));
    EXPECT_THAT(InfoKeys(body), ::testing::ElementsAre("challenge", "protocol", "hostname", "mapname", "sv_maxclients",
                                                       "gametype", "pure", "pswrd", "hw", "mod", "voice"));
    EXPECT_EQ(InfoValue(body, "challenge"), "xyz");
    EXPECT_EQ(InfoValue(body, "protocol"), "100");
    EXPECT_EQ(InfoValue(body, "hostname"), "Queried");
    EXPECT_EQ(InfoValue(body, "mapname"), "mp_demo");
    EXPECT_EQ(InfoValue(body, "gametype"), "dm");
    EXPECT_EQ(InfoValue(body, "hw"), "2");
  }

  // Unknown, ignored and malformed requests get nothing, and the server goes on answering.
  for (const std::string &bytes :
       {std::string(4, '\xff') + "getnothing", std::string(4, '\xff') + "disconnect", std::string(3, '\xff'),
        std::string(4, '\xff'), std::string(4, '\xff') + std::string(2000, 'g')}) {
    query.SendRaw(game_->port(), bytes);
    EXPECT_EQ(query.Receive(300), "") << bytes.substr(0, 16);
  }
  // A request without the out-of-band header is a channel packet of no client: it is told so.
  query.SendRaw(game_->port(), "getinfo x");
  EXPECT_EQ(query.Receive(1000), "disconnect");
  query.Send(game_->port(), "getinfo again");
  EXPECT_THAT(query.Receive(2000), StartsWith("infoResponse\n"));
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
}

TEST_F(ServerQueries, AServerWhosePortIsTakenAnswersOnTheNextOne) {
  // Another program holds the asked port: the server opens the next and is found there.
  const int held = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const int asked = ntohs(address.sin_port);
  StartServer("+set net_port " + std::to_string(asked));
  EXPECT_NE(game_->port(), asked) << game_->Output();
  vkfixture::QuerySocket query;
  EXPECT_THAT(FirstReply(query, "getinfo x"), StartsWith("infoResponse\n")) << game_->Output();
  close(held);
}

TEST_F(ServerQueries, AFloodFromOneHostIsBoundedWhileAnotherHostIsAnswered) {
  StartServer();
  vkfixture::QuerySocket flood("127.0.0.1"), other("127.0.0.2");
  ASSERT_FALSE(FirstReply(flood, "getinfo warm").empty());
  for (int i = 0; i < 200; ++i) flood.Send(game_->port(), i % 2 ? "getinfo f" : "getstatus f");
  other.Send(game_->port(), "getinfo other");
  const int replies = flood.CountReplies(400);
  // All of it falls in one or two budget windows of the host.
  EXPECT_LE(replies, 2 * 8);
  EXPECT_THAT(other.Receive(2000), StartsWith("infoResponse\n")) << "another host is still answered";
}

// A test game type whose thread prints after each wait: game frames run while the server answers.
TEST_F(ServerQueries, GameFramesRunTheScriptThreadsAtTheServerStep) {
  const std::filesystem::path types = dir_ / "main" / "maps" / "mp" / "gametypes";
  std::filesystem::create_directories(types);
  std::ofstream(types / "tframe.txt") << "\"Frame ticks\"\n";
  std::ofstream(types / "tframe.gsc") << "main()\n{\n\tlevel.startOrder = \"gametype\";\n\tthread ticks();\n}\n\n"
                                         "ticks()\n{\n\tfor ( i = 0; i < 6; i++ )\n\t{\n"
                                         "\t\twait 0.05;\n\t\tprintln( \"tick \" + i );\n\t}\n}\n";
  // println is a developer built-in.
  StartServer("+set g_gametype tframe +set sv_fps 30 +set developer 1 +set developer_script 1");
  ASSERT_TRUE(game_->WaitForOutput("tick 5\n", 10000)) << game_->Output();
  const std::string out = game_->Output();
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const size_t next = out.find("tick " + std::to_string(i) + "\n", at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
}

TEST_F(ServerQueries, KillserverAndQuitShutTheServerDown) {
  StartServer();
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n"));
  game_->Console("killserver");
  ASSERT_TRUE(game_->WaitForOutput("----- Server Shutdown -----\n", 10000)) << game_->Output();
  EXPECT_EQ(query.Receive(200), "") << "the shutdown of that frame is complete";
  // Without a map there is no info reply.
  query.Send(game_->port(), "getinfo down");
  EXPECT_EQ(query.Receive(500), "");
  // The server info no longer names a map.
  game_->Console("mapname");
  EXPECT_TRUE(game_->WaitForOutput("\"mapname\" is: \"\"", 3000)) << game_->Output();
  game_->Console("map mp_demo");
  ASSERT_TRUE(WaitForMapStart(2)) << game_->Output();
  game_->Console("quit");
  ASSERT_EQ(WEXITSTATUS(game_->Quit()), 0);
  const std::string out = game_->Output();
  // Start, kill, start again, quit: each shutdown prints its opening and closing lines in order.
  const size_t firstStart = out.find("------ Server Initialization ------\n");
  const size_t firstDown = out.find("----- Server Shutdown -----\n", firstStart);
  const size_t secondStart = out.find("------ Server Initialization ------\n", firstDown);
  const size_t secondDown = out.find("----- Server Shutdown -----\n", secondStart);
  ASSERT_NE(firstStart, std::string::npos);
  ASSERT_NE(firstDown, std::string::npos) << out;
  ASSERT_NE(secondStart, std::string::npos) << out;
  ASSERT_NE(secondDown, std::string::npos) << out;
  EXPECT_NE(out.find("---------------------------\n", secondDown), std::string::npos);
}

}  // namespace
