// Clients join a dedicated server on the demo map over UDP: the challenge exchange, connect, the
// stats upload, the game state, entering the world, and every refusal in the server's own words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "server/play_e2e_fixture.h"
#include "server/server.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::string InfoValue(const std::string &info, const std::string &key) {
  const std::string needle = "\\" + key + "\\";
  size_t at = info.find(needle);
  if (at == std::string::npos) return "<none>";
  at += needle.size();
  return info.substr(at, info.find_first_of("\\\n", at) - at);
}

uint32_t NameGuid(const std::string &name) {
  uint32_t guid = 0;
  for (size_t i = 0; i < 4 && i < name.size(); ++i)
    guid |= static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << (8 * i);
  return guid;
}

class Joining : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vkfixture::MakeGameFolder("vk_sv_join_"); }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // A dedicated LAN server on the demo map; waits until it answers a status query.
  void StartServer(const std::string &extra = "") {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_reconnectlimit 0 " + extra +
            " +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
    ASSERT_THAT(vkfixture::FirstInfoReply(game_->port()), StartsWith("infoResponse")) << game_->Output();
  }
  std::string Status(const char *ip = "127.0.0.251") {
    vkfixture::QuerySocket query(ip);
    query.Send(game_->port(), "getstatus");
    return query.Receive(2000);
  }
  // Connects a client through challenge and connect; the connect reply.
  std::string Join(vkfixture::TestClient &client, const std::string &name, const std::string &extra = "") {
    EXPECT_NE(client.GetChallenge(), 0);
    return client.Connect(client.UserInfo(name, extra));
  }
  // Joins, uploads the stats, loads the game state and enters the world with a first command.
  void EnterWorld(vkfixture::TestClient &client, const std::string &name, vkfixture::GameStateView *gs) {
    ASSERT_EQ(Join(client, name), "connectResponse ");
    ASSERT_EQ(client.SendAllStats(), "statResponse 0");
    client.SendChannelPacket(0);
    ASSERT_TRUE(client.ReceiveGameState(gs, 3000)) << game_->Output();
    client.SendUserMove(ServerIdByte(*gs), 100);
    ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for " + name + "\n", 3000));
  }
  // The low byte of the server id the clients must report (from the system info configstring).
  static int ServerIdByte(const vkfixture::GameStateView &gs) {
    const auto found = gs.configstrings.find(CS_SYSTEMINFO);
    if (found == gs.configstrings.end()) return -1;
    return atoi(InfoValue(found->second, "sv_serverid").c_str()) & 0xFF;
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(Joining, ChallengeConnectStatsGameStateAndEnteringTheWorld) {
  StartServer("+set sv_privatePassword letmein");
  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4242);

  // The same address gets the same challenge until it has connected; the reply carries the
  // server's local id in Base64 (8 bytes, least significant first).
  const int challenge = client.GetChallenge();
  ASSERT_NE(challenge, 0) << game_->Output();
  client.SendOob("getchallenge");
  const std::string again = client.ReceiveOob(2000);
  EXPECT_EQ(again, "challengeResponse " + std::to_string(challenge) + " AQAAAAEAEAE=");

  const std::string reply = client.Connect(client.UserInfo("Alpha", "\\password\\swordfish"));
  EXPECT_EQ(reply, "connectResponse ");
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Alpha (num 0 guid " +
                                       std::to_string(static_cast<int32_t>(NameGuid("Alpha"))) + ")\n",
                                   3000))
      << game_->Output();
  EXPECT_THAT(game_->Output(), HasSubstr("LAN client: set GUID to " + std::to_string(NameGuid("Alpha")) + "\n"));
  EXPECT_THAT(game_->Output(), HasSubstr(" challenge ping from 127.0.0.1:"));

  // After connecting, the address's record is spent: a new exchange makes a new challenge.
  client.SendOob("getchallenge");
  const std::string fresh = client.ReceiveOob(2000);
  ASSERT_THAT(fresh, StartsWith("challengeResponse "));
  EXPECT_NE(fresh, again);

  // Before its stats the client gets no game state, only the request for them (each time).
  client.SendChannelPacket(0);
  EXPECT_EQ(client.ReceiveOob(2000), "requeststats\n");
  client.SendChannelPacket(0);
  EXPECT_EQ(client.ReceiveOob(2000), "requeststats\n");

  // Stats blocks: a block numbered 7 and a short block are refused; the reply lists the missing.
  client.SendStatsPacket(7, 1240);
  client.SendStatsPacket(0, 1000);
  EXPECT_EQ(client.ReceiveOob(500), "");
  ASSERT_TRUE(game_->WaitForOutput("Invalid stat packet 7 of stats data\n", 2000)) << game_->Output();
  client.SendStatsPacket(0, 1240);
  EXPECT_EQ(client.ReceiveOob(2000), "statResponse 126");
  // A stats block from another port of the host is not this client's.
  vkfixture::TestClient other(game_->port(), "127.0.0.1", 4242);
  other.SendStatsPacket(1, 1240);
  EXPECT_TRUE(game_->WaitForOutput("Received stats packet from unknown remote client 127.0.0.1\n", 2000));
  // With some stats in, the game state waits without asking again.
  client.SendChannelPacket(0);
  EXPECT_EQ(client.ReceiveOob(500), "");
  EXPECT_EQ(client.SendAllStats(), "statResponse 0");
  EXPECT_THAT(game_->Output(), HasSubstr("Received packet 6 of stats data\n"));

  client.SendChannelPacket(0);
  vkfixture::GameStateView gs;
  ASSERT_TRUE(client.ReceiveGameState(&gs, 3000)) << game_->Output();
  EXPECT_TRUE(gs.complete);
  EXPECT_EQ(gs.clientNum, 0);
  EXPECT_EQ(gs.lastClientCommand, 0);
  EXPECT_THAT(game_->Output(), HasSubstr("Going from CS_CONNECTED to CS_CLIENTLOADING for Alpha\n"));
  // Once the game state is out, the stats are settled: a late block is nobody's.
  client.SendStatsPacket(2, 1240);
  EXPECT_EQ(client.ReceiveOob(500), "");
  EXPECT_THAT(game_->Output(), HasSubstr("Sending "));
  // The configstrings as the server holds them: server info and system info, the constant
  // slots only where they differ from their names, other slots only when not empty.
  ASSERT_TRUE(gs.configstrings.count(CS_SERVERINFO));
  EXPECT_EQ(InfoValue(gs.configstrings[CS_SERVERINFO], "mapname"), "mp_demo");
  ASSERT_TRUE(gs.configstrings.count(CS_SYSTEMINFO));
  G_InitConstConfigstrings();
  int previous = -1;
  for (size_t i = 0; i < gs.configIndices.size(); ++i) {
    const int index = gs.configIndices[i];
    EXPECT_GT(index, previous) << "ascending";
    const std::string &text = gs.configstrings[index];
    const char *def = nullptr;
    for (int row = 0; row < CONST_CONFIGSTRING_COUNT; ++row)
      if (constConfigstrings[row].index == index) def = constConfigstrings[row].name;
    if (def) {
      EXPECT_NE(text, def) << index;
      if (text.empty()) {
        EXPECT_TRUE(gs.configIndexInFull[i]) << "an emptied default keeps its full index " << index;
      }
    } else {
      EXPECT_FALSE(text.empty()) << index;
    }
    if (index != previous + 1) {
      EXPECT_TRUE(gs.configIndexInFull[i]) << index;
    }
    previous = index;
  }
  // The baselines of the map's linked entities (the door at least), in entity order, then the
  // spawn's checksum feed.
  EXPECT_FALSE(gs.baselines.empty());
  for (size_t i = 1; i < gs.baselines.size(); ++i) EXPECT_GT(gs.baselines[i].number, gs.baselines[i - 1].number);
  for (const entity_state_t &baseline : gs.baselines) EXPECT_GE(baseline.number, 1);
  EXPECT_NE(gs.checksumFeed, 0);

  // The first user command with the current server id enters the world.
  const int serverId = ServerIdByte(gs);
  ASSERT_GT(serverId, 0);
  client.SendUserMove(serverId, 100);
  EXPECT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Alpha\n", 3000)) << game_->Output();
  const std::string status = Status();
  EXPECT_THAT(status, HasSubstr("\"Alpha\"\n"));

  // A password in the user info is never printed.
  EXPECT_THAT(game_->Output(), Not(HasSubstr("swordfish")));
}

// A connecting client that sends one stats block again and again stays connecting: the block's
// first arrival is told, its repeats within the remote budget.
TEST_F(Joining, AStatsBlockSentAgainAndAgainIsToldWithinTheRemoteBudget) {
  StartServer();
  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4243);
  ASSERT_EQ(Join(client, "Repeater"), "connectResponse ");
  for (int i = 0; i < 40; ++i) {
    client.SendStatsPacket(0, 1240);
    ASSERT_EQ(client.ReceiveOob(2000), "statResponse 126") << i;
  }
  client.SendStatsPacket(1, 1240);
  ASSERT_EQ(client.ReceiveOob(2000), "statResponse 124");
  ASSERT_TRUE(game_->WaitForOutput("Received packet 1 of stats data\n", 2000)) << game_->Output();
  const int told = vkfixture::CountOccurrences(game_->Output(), "Received packet 0 of stats data\n");
  EXPECT_GE(told, 1);
  EXPECT_LE(told, 1 + SV_REMOTE_LOG_PER_HOST);
}

TEST_F(Joining, RefusalsInTheServersWords) {
  StartServer("+set sv_maxclients 3 +set sv_privateClients 1 +set sv_privatePassword letmein");
  std::filesystem::create_directories(dir_ / "main");
  std::ofstream(dir_ / "main" / "ban.txt") << "12345 someone\r\n" << NameGuid("Bann") << " Banned\r\n";
  struct Case {
    const char *ip;
    std::string extra;    // appended to the user info
    bool challengeFirst;  // a real challenge (else the key holds 0, which no record has)
    std::string reply;    // the whole reply text
  } cases[] = {
      {"127.0.0.11", "\\protocol\\93", false, "error\n\x15Please download the latest patch at "},
      {"127.0.0.12", "\\protocol\\99", false, "error\nEXE_SERVER_IS_DIFFERENT_VER\x15Trh_Afn MP\n"},
      {"127.0.0.13", "", false, "error\nEXE_BAD_CHALLENGE"},
      {"127.0.0.14", "", true, "error\n\x15You are permanently banned from this server"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ip);
    vkfixture::TestClient client(game_->port(), c.ip, 100);
    if (c.challengeFirst) {
      ASSERT_NE(client.GetChallenge(), 0);
    }
    // A key given twice counts with its first value, so an override goes in front.
    EXPECT_EQ(client.Connect(c.extra + client.UserInfo(c.challengeFirst ? "Bann" : "Nobody")), c.reply);
  }
  EXPECT_THAT(game_->Output(), HasSubstr("rejected connection from permanently banned GUID " +
                                         std::to_string(static_cast<int32_t>(NameGuid("Bann"))) + "\n"));
  EXPECT_THAT(game_->Output(), HasSubstr("    rejected connect from protocol version 99 (should be 100)\n"));
  // No refused sender holds a slot.
  EXPECT_THAT(Status(), Not(HasSubstr("\"")));

  // Without the private password the search starts after the private slot; two public slots.
  vkfixture::TestClient first(game_->port(), "127.0.0.21", 1);
  vkfixture::TestClient second(game_->port(), "127.0.0.22", 1);
  vkfixture::TestClient third(game_->port(), "127.0.0.23", 1);
  EXPECT_EQ(Join(first, "First"), "connectResponse ");
  EXPECT_EQ(Join(second, "Second"), "connectResponse ");
  EXPECT_EQ(Join(third, "Third"), "error\nEXE_SERVERISFULL");
  EXPECT_TRUE(game_->WaitForOutput("Rejected a connection.\n", 2000));
  EXPECT_THAT(game_->Output(), HasSubstr("for First (num 1 guid"));
  EXPECT_THAT(game_->Output(), HasSubstr("for Second (num 2 guid"));
  // With it the private slot 0 is open.
  EXPECT_EQ(third.Connect(third.UserInfo("Third", "\\password\\letmein")), "connectResponse ");
  EXPECT_TRUE(game_->WaitForOutput("for Third (num 0 guid", 2000));

  // The same qport from the same host while connected.
  EXPECT_EQ(first.Connect(first.UserInfo("First")), "error\nEXE_ERR_QPORT");
  EXPECT_THAT(game_->Output(), HasSubstr(":reconnect. same qport: 1, same port: 1\n"));

  // A client that leaves turns its slot into a zombie; its next connect takes that same slot.
  second.QueueCommand("disconnect");
  second.SendChannelPacket(0);
  EXPECT_EQ(second.ReceiveOob(2000), "disconnect EXE_DISCONNECTED");
  EXPECT_TRUE(game_->WaitForOutput("2:Second EXE_DISCONNECTED\n", 2000)) << game_->Output();
  vkfixture::TestClient secondAgain(game_->port(), "127.0.0.22", 1);
  EXPECT_EQ(Join(secondAgain, "Second"), "connectResponse ");
  const std::string out = game_->Output();
  const size_t retaken = out.rfind("Going from CS_FREE to CS_CONNECTED for Second (num 2 guid");
  EXPECT_NE(retaken, out.find("Going from CS_FREE to CS_CONNECTED for Second (num 2 guid")) << out;
}

TEST_F(Joining, KickingPlayer1BansNotPlaygroundAndABlankNameCanBeKicked) {
  StartServer();
  // On a LAN both names give one GUID (their first four letters).
  vkfixture::TestClient player1(game_->port(), "127.0.0.41", 41);
  vkfixture::TestClient playground(game_->port(), "127.0.0.42", 42);
  vkfixture::TestClient blank(game_->port(), "127.0.0.43", 43);
  ASSERT_EQ(Join(player1, "Player1"), "connectResponse ");
  ASSERT_EQ(Join(playground, "Playground"), "connectResponse ");
  ASSERT_EQ(Join(blank, "   "), "connectResponse ");
  EXPECT_THAT(Status(), HasSubstr("\"UnnamedPlayer\""));
  game_->Console("kick Player1");
  ASSERT_TRUE(game_->WaitForOutput("Player1 (guid " + std::to_string(static_cast<int32_t>(NameGuid("Player1"))) +
                                       ") was kicked.\n",
                                   3000))
      << game_->Output();
  // The kicked player is banned; another host's player of the same GUID is not.
  vkfixture::TestClient again(game_->port(), "127.0.0.41", 44);
  EXPECT_EQ(Join(again, "Player1"), "error\n\x15You are temporarily banned from this server");
  vkfixture::TestClient other(game_->port(), "127.0.0.45", 45);
  EXPECT_EQ(Join(other, "Playground"), "connectResponse ");
  EXPECT_THAT(Status(), HasSubstr("\"Playground\""));
  // The blank name is kicked by the default name it was given.
  game_->Console("onlykick UnnamedPlayer");
  EXPECT_TRUE(game_->WaitForOutput(":UnnamedPlayer EXE_PLAYERKICKED\n", 3000)) << game_->Output();
}

TEST_F(Joining, ReconnectingTooSoonIsSilent) {
  StartServer("+set sv_reconnectlimit 30");
  vkfixture::TestClient client(game_->port(), "127.0.0.31", 7);
  EXPECT_EQ(Join(client, "Quick"), "connectResponse ");
  client.SendOob("connect \"" + client.UserInfo("Quick") + "\"");
  EXPECT_EQ(client.ReceiveOob(1000), "");
  EXPECT_THAT(game_->Output(), HasSubstr(":reconnect rejected : too soon\n"));
}

TEST_F(Joining, NoChallengeWhileTheServerReauthenticatesOrItsSessionFailed) {
  StartServer();
  struct Case {
    const char *set, *unset, *printed;
  } cases[] = {
      {"set sv_qnlsgerror 1", "set sv_qnlsgerror 0",
       "Dedicated server: Session update failure, rejecting incoming connection\n"},
      {"set sv_authenticating 1", "set sv_authenticating 0",
       "Dedicated server: Rejecting incoming connection, we're re-authing\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set);
    game_->Console(c.set);
    vkfixture::TestClient client(game_->port(), "127.0.0.35", 2);
    EXPECT_TRUE(game_->WaitForOutput("]" + std::string(c.set), 2000));
    client.SendOob("getchallenge");
    EXPECT_EQ(client.ReceiveOob(500), "");
    EXPECT_TRUE(game_->WaitForOutput(c.printed, 2000)) << game_->Output();
    game_->Console(c.unset);
    EXPECT_NE(client.GetChallenge(), 0);
  }
}

TEST_F(Joining, ALoadingClientIsKeptByKeepAlivesAndTimesOutWithout) {
  StartServer("+set sv_connectTimeout 1 +set sv_zombietime 1");
  vkfixture::TestClient watcher(game_->port(), "127.0.0.40", 1);
  vkfixture::TestClient kept(game_->port(), "127.0.0.41", 1);
  vkfixture::TestClient silent(game_->port(), "127.0.0.42", 1);
  vkfixture::GameStateView gs;
  for (vkfixture::TestClient *c : {&watcher, &kept, &silent}) {
    EXPECT_EQ(Join(*c, c == &watcher ? "Watcher" : c == &kept ? "Kept" : "Silent"), "connectResponse ");
    EXPECT_EQ(c->SendAllStats(), "statResponse 0");
    c->SendChannelPacket(0);
    ASSERT_TRUE(c->ReceiveGameState(&gs, 3000));
  }
  // The watcher is in the game and keeps talking; it hears of the drop.
  watcher.SendUserMove(ServerIdByte(gs), 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Watcher\n", 3000));
  // The silent one is dropped while loading: it is told out of band, turns zombie, then is freed.
  std::string told;
  for (int i = 0; i < 40 && told.empty(); ++i) {
    kept.SendOob("XX");
    watcher.SendUserMove(ServerIdByte(gs), 200 + i);
    told = silent.ReceiveOob(100);
  }
  EXPECT_EQ(told, "disconnect EXE_TIMEDOUT");
  EXPECT_TRUE(game_->WaitForOutput("2:Silent EXE_TIMEDOUT\n", 2000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("Going to CS_ZOMBIE from 3 for Silent\n", 100));
  for (int i = 0; i < 20; ++i) {
    kept.SendOob("XX");
    silent.SendOob("XX");  // a zombie is not kept alive
    watcher.SendUserMove(ServerIdByte(gs), 300 + i);
    watcher.ReceiveMessages(100);
  }
  EXPECT_TRUE(game_->WaitForOutput("Going from CS_ZOMBIE to CS_FREE for client #2\n", 2000)) << game_->Output();
  // Everyone in the game is told who left and why, and that the slot is empty.
  bool announced = false, slotEmptied = false;
  std::string heard;
  for (const auto &entry : watcher.serverCommands()) {
    heard += entry.second + "|";
    // The demo content translates no engine texts, so the reason goes without the 0x14 mark.
    announced |= entry.second == "e \"\x15Silent^7 EXE_TIMEDOUT\"";
    slotEmptied |= entry.second == "K 2";
  }
  EXPECT_TRUE(announced) << heard;
  EXPECT_TRUE(slotEmptied) << heard;
  EXPECT_THAT(game_->Output(), Not(HasSubstr("Kept EXE_TIMEDOUT")));
  EXPECT_THAT(Status(), HasSubstr("\"Kept\""));
}

TEST_F(Joining, BotsJoinFromTheConsoleThroughTheDemoGameType) {
  // println, which shows the script's "begin", is a developer built-in.
  StartServer("+set developer_script 1");
  game_->Console("set demo_bots 3");
  for (int n = 0; n < 3; ++n) {
    const std::string name = "bot" + std::to_string(n);
    EXPECT_TRUE(game_->WaitForOutput(
        "Going from CS_FREE to CS_CONNECTED for " + name + " (num " + std::to_string(n) + " guid " +
            std::to_string(2 + n) + ")\n",
        5000))
        << game_->Output();
    EXPECT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for " + name + "\n", 2000));
  }
  // Each bot has its own GUID beside the host's (1). Test clients need no challenge and no stats,
  // and they show in the status list.
  const std::string status = Status();
  for (const char *name : {"\"bot0\"", "\"bot1\"", "\"bot2\""}) EXPECT_THAT(status, HasSubstr(name));
  EXPECT_THAT(game_->Output(), Not(HasSubstr("requeststats")));
  // Each entered the world: the game type's script heard "begin" from every one.
  EXPECT_TRUE(game_->WaitForOutput("player begins\nplayer begins\nplayer begins\n", 2000)) << game_->Output();
  // The value is kept: no fourth bot comes a second later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_THAT(game_->Output(), Not(HasSubstr("for bot3")));
}

TEST_F(Joining, GarbageOnAClientsChannelNeverBringsTheServerDown) {
  StartServer();
  vkfixture::TestClient client(game_->port(), "127.0.0.61", 9);
  ASSERT_EQ(Join(client, "Target"), "connectResponse ");
  EXPECT_EQ(client.SendAllStats(), "statResponse 0");
  // Random datagrams of up to 63 bytes; every other one carries an ascending sequence and the
  // client's qport, so that its random acknowledgements and body reach the client's channel.
  uint32_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  vkfixture::QuerySocket raw("127.0.0.61");
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    const size_t length = next() % 64;
    for (size_t k = 0; k < length; ++k) bytes += static_cast<char>(next() & 0xFF);
    if (bytes.size() >= 6 && i % 2 == 0) {
      bytes[0] = static_cast<char>(i + 1);  // a plain sequence (no fragment bit)
      bytes[1] = bytes[2] = bytes[3] = 0;
      bytes[4] = 9;  // the qport
      bytes[5] = 0;
    }
    raw.SendRaw(game_->port(), bytes);
  }
  EXPECT_TRUE(game_->WaitForOutput("", 100));
  EXPECT_THAT(Status("127.0.0.62"), StartsWith("statusResponse")) << game_->Output();
}

TEST_F(Joining, TheGamePasswordIsTheGamesRefusal) {
  StartServer("+set g_password opensesame");
  vkfixture::TestClient wrong(game_->port(), "127.0.0.71", 3);
  EXPECT_EQ(Join(wrong, "Guess", "\\password\\wrongguess"), "error\nGAME_INVALIDPASSWORD");
  EXPECT_TRUE(game_->WaitForOutput("Game rejected a connection: GAME_INVALIDPASSWORD.\n", 2000));
  EXPECT_THAT(Status(), Not(HasSubstr("\"Guess\""))) << "the refused slot stays free";
  vkfixture::TestClient right(game_->port(), "127.0.0.72", 3);
  EXPECT_EQ(Join(right, "Knows", "\\password\\opensesame"), "connectResponse ");
  EXPECT_THAT(Status(), HasSubstr("\"Knows\""));
  EXPECT_THAT(game_->Output(), Not(HasSubstr("wrongguess")));
}

TEST_F(Joining, AMapChangeKeepsTheSlotsAndAsksForStatsAgain) {
  StartServer();
  vkfixture::TestClient client(game_->port(), "127.0.0.81", 5);
  vkfixture::GameStateView gs;
  ASSERT_NO_FATAL_FAILURE(EnterWorld(client, "Stayer", &gs));
  game_->Console("map mp_demo");
  EXPECT_EQ(client.ReceiveOob(5000), "loadingnewmap\nmp_demo\ndm");
  EXPECT_EQ(client.ReceiveOob(5000), "requeststats\n");
  // The client keeps its slot: it uploads its stats again and, once it acknowledges a message
  // newer than its old game state, gets the new map's.
  EXPECT_EQ(client.SendAllStats(), "statResponse 0");
  EXPECT_GT(client.ReceiveMessages(300), 0) << "a connected client's channel keeps going";
  client.SendChannelPacket(ServerIdByte(gs));
  vkfixture::GameStateView next;
  ASSERT_TRUE(client.ReceiveGameState(&next, 3000)) << game_->Output();
  EXPECT_EQ(next.clientNum, gs.clientNum);
  EXPECT_NE(ServerIdByte(next), ServerIdByte(gs));
  EXPECT_THAT(Status(), HasSubstr("\"Stayer\""));
}

// A client that loads and never enters could chat without end: what it sends to the game is held
// as a player's is, while the server's own commands are not.
TEST_F(Joining, ChatFromAClientThatNeverEntersIsHeldLikeAPlayers) {
  StartServer("+set sv_showCommands 1 +set sv_floodprotect 4");
  vkfixture::TestClient client(game_->port(), "127.0.0.92", 8);
  ASSERT_EQ(Join(client, "Loader"), "connectResponse ");
  ASSERT_EQ(client.SendAllStats(), "statResponse 0");
  client.SendChannelPacket(0);
  vkfixture::GameStateView gs;
  ASSERT_TRUE(client.ReceiveGameState(&gs, 3000)) << game_->Output();
  const int serverId = ServerIdByte(gs);
  for (int n = 0; n < 5; ++n) {
    client.QueueCommand("say " + std::to_string(n));
    client.SendChannelPacket(serverId);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    client.ReceiveMessages(60);
  }
  client.QueueCommand("userinfo \"\\name\\Loader\\rate\\25000\"");
  client.SendChannelPacket(serverId);
  ASSERT_TRUE(game_->WaitForOutput("clientCommand: 6 : userinfo", 2000)) << game_->Output();
  const std::string out = game_->Output();
  EXPECT_THAT(out, HasSubstr("client text ignored for Loader: say 4\n"));
  for (const char *ran : {"say 0", "say 3", "userinfo"})
    EXPECT_THAT(out, Not(HasSubstr(std::string("client text ignored for Loader: ") + ran))) << ran;
  EXPECT_THAT(out, Not(HasSubstr("Going from CS_CLIENTLOADING to CS_ACTIVE for Loader")));
}

TEST_F(Joining, ClientCommandsRunOnceInOrderFloodsAreHeldAndALossDrops) {
  StartServer("+set sv_showCommands 1 +set sv_floodprotect 4");
  vkfixture::TestClient client(game_->port(), "127.0.0.91", 8);
  vkfixture::GameStateView gs;
  ASSERT_NO_FATAL_FAILURE(EnterWorld(client, "Talker", &gs));
  const int serverId = ServerIdByte(gs);

  // A command is resent in every packet until the server's messages show it ran; it runs once.
  client.QueueCommand("userinfo \"\\name\\Renamed\\rate\\25000\"");
  for (int i = 0; i < 3; ++i) client.SendUserMove(serverId, 150 + i);
  ASSERT_TRUE(game_->WaitForOutput("clientCommand: 1 : userinfo", 2000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("\"Renamed\"", 100) || Status().find("\"Renamed\"") != std::string::npos);
  std::string out = game_->Output();
  EXPECT_EQ(out.find("clientCommand: 1 :"), out.rfind("clientCommand: 1 :"));

  // Of five commands within 800 ms each, the fifth is held back; "score" is never held. (A pause
  // first, so that the user info does not count among them.)
  client.ReceiveMessages(900);
  for (int n = 0; n < 5; ++n) {
    client.QueueCommand("say " + std::to_string(n));
    client.SendUserMove(serverId, 200 + n);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    client.ReceiveMessages(60);
  }
  client.QueueCommand("score");
  client.SendUserMove(serverId, 300);
  ASSERT_TRUE(game_->WaitForOutput("clientCommand: 7 : score", 2000)) << game_->Output();
  out = game_->Output();
  EXPECT_THAT(out, HasSubstr("client text ignored for Renamed: say 4\n"));
  for (const char *ran : {"say 0", "say 1", "say 2", "say 3", "score"})
    EXPECT_THAT(out, Not(HasSubstr(std::string("client text ignored for Renamed: ") + ran + "\n")));

  // A command number past the next one means commands were lost: the client is dropped.
  client.ReceiveMessages(200);
  client.QueueCommand("say lost");
  client.QueueCommand("say after");
  client.LoseCommands(1);
  client.SendUserMove(serverId, 400);
  EXPECT_TRUE(game_->WaitForOutput("Client Renamed lost 1 clientCommands\n", 2000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("0:Renamed EXE_LOSTRELIABLECOMMANDS\n", 2000));
  // It was in the game: the reason comes as a reliable command of its last messages.
  client.ReceiveMessages(300);
  bool told = false;
  for (const auto &entry : client.serverCommands()) told |= entry.second == "w \"EXE_LOSTRELIABLECOMMANDS\"";
  EXPECT_TRUE(told);
}

}  // namespace
