// A real client process joins a dedicated server process on the demo map over UDP on 127.0.0.1:
// the challenge, connect, the stats upload, the active state, delta snapshots and movement by the
// forward button, and a disconnect that frees the slot at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ClientJoins : public vkfixture::ServerAndClientTest {
 protected:
  ClientJoins() : ServerAndClientTest("vk_cl_join") {}
  std::string Status() {
    vkfixture::QuerySocket query("127.0.0.1");
    for (int i = 0; i < 20; ++i) {
      query.Send(server_->port(), "getstatus");
      const std::string reply = query.Receive(300);
      if (!reply.empty()) return reply;
    }
    return "";
  }
};

// The count of non-overlapping occurrences of text in out.
int Count(const std::string &out, const std::string &text) {
  int n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}

TEST_F(ClientJoins, HandshakeWithDedicatedServerThenDisconnectFreesTheSlot) {
  server_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, serverDir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +map mp_demo");
  ASSERT_TRUE(server_->WaitForOutput("Server: mp_demo\n", 20000)) << server_->Output();
  ASSERT_FALSE(Status().empty()) << server_->Output();
  // A dedicated server starts no client.
  EXPECT_THAT(server_->Output(), Not(HasSubstr("----- Client Initialization -----")));

  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set showpackets 1 +set com_startupIntroPlayed 1 +set name Joiner "
          "+connect 127.0.0.1:" +
          std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(server_->WaitForOutput("Received packet 6 of stats data", 20000))
      << server_->Output() << client_->Output();
  ASSERT_TRUE(client_->WaitForOutput("recv: 127.0.0.1:" + std::to_string(server_->port()) + "->'statResponse 0'",
                                     10000))
      << client_->Output();
  ASSERT_TRUE(WaitForState(10)) << client_->Output();

  const std::string out = client_->Output();
  EXPECT_THAT(out, HasSubstr("----- Client Initialization Complete -----"));
  EXPECT_THAT(out, HasSubstr(": getchallenge 0 \""));
  EXPECT_THAT(out, HasSubstr("->'challengeResponse "));
  EXPECT_THAT(out, HasSubstr("->'connectResponse "));
  // Seven stats packets: six of 1240 bytes and the last of 752, each after its header (the
  // out-of-band mark, "stats", the qport and the packet number).
  EXPECT_EQ(Count(out, "OOB Data->127.0.0.1: 1253 bytes"), 6) << out;
  EXPECT_EQ(Count(out, "OOB Data->127.0.0.1: 765 bytes"), 1) << out;
  for (int packet = 0; packet < 7; ++packet)
    EXPECT_THAT(server_->Output(), HasSubstr("Received packet " + std::to_string(packet) + " of stats data"));
  EXPECT_THAT(server_->Output(), HasSubstr("Going from CS_FREE to CS_CONNECTED for Joiner"));
  EXPECT_THAT(Status(), HasSubstr("\"Joiner\""));

  client_->Console("disconnect");
  ASSERT_TRUE(client_->WaitForOutput("PLATFORM_DISCONNECTED_FROM_SERVER", 5000)) << client_->Output();
  // The slot is free at once: the disconnect command arrived, no time-out was waited for.
  ASSERT_TRUE(server_->WaitForOutput("Going from CS_ZOMBIE to CS_FREE", 3000)) << server_->Output();
  EXPECT_THAT(Status(), Not(HasSubstr("\"Joiner\"")));
  const std::string after = client_->Output().substr(out.size());
  EXPECT_GE(Count(after, "[client1] send->127.0.0.1"), 3) << after;
  EXPECT_EQ(client_->Quit(), 0);
}

TEST_F(ClientJoins, AnActiveClientGetsDeltaSnapshotsAndItsForwardButtonMovesThePlayer) {
  // Without the client archive: a client that predicts its moves exactly would otherwise be sent no
  // position at all (it has it already), and the snapshots would not show the movement.
  server_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, serverDir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_clientArchive 0 +map mp_demo");
  ASSERT_TRUE(server_->WaitForOutput("Server: mp_demo\n", 20000)) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Mover +set cl_shownet 3 "
      "+connect 127.0.0.1:" + std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  ASSERT_TRUE(server_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Mover", 5000)) << server_->Output();
  // Once the first full snapshot is acknowledged the next ones are its deltas.
  ASSERT_TRUE(client_->WaitForOutput("delta:-1", 5000)) << client_->Output();
  bool delta = false;
  for (int i = 0; i < 20 && !delta; ++i) {
    const std::string out = client_->Output();
    for (size_t at = out.find("   snapshot:"); at != std::string::npos && !delta; at = out.find("   snapshot:", at + 1)) {
      int snapshot = 0, from = 0;
      if (sscanf(out.c_str() + at, "   snapshot:%d  delta:%d", &snapshot, &from) == 2 && from > 0 && from < snapshot)
        delta = true;
    }
    if (!delta) usleep(200 * 1000);
  }
  EXPECT_TRUE(delta) << client_->Output();
  // The player states the snapshots carry show the movement.
  client_->Console("set cl_shownet -2");
  usleep(500 * 1000);
  const size_t before = client_->Output().size();
  client_->Console("+forward");
  bool moved = false;
  for (int i = 0; i < 30 && !moved; ++i) {
    usleep(100 * 1000);
    const std::string after = client_->Output().substr(before);
    // A horizontal velocity the movement gave the player.
    for (size_t at = after.find("velocity["); at != std::string::npos && !moved; at = after.find("velocity[", at + 1)) {
      int axis = 0;
      float value = 0;
      if (sscanf(after.c_str() + at, "velocity[%d]:%f", &axis, &value) == 2 && axis < 2 && (value > 1 || value < -1))
        moved = true;
    }
  }
  client_->Console("-forward");
  EXPECT_TRUE(moved) << client_->Output().substr(before);
  EXPECT_EQ(client_->Quit(), 0);
}

TEST_F(ClientJoins, AListenServersMapStartConnectsItsOwnClientOverTheLoopback) {
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set sv_pure 0 +map mp_demo",
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(client_->WaitForOutput("Received packet 6 of stats data", 20000)) << client_->Output();
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  EXPECT_THAT(client_->Output(), HasSubstr("Server: localhost\n"));
  const std::string out = client_->Output();
  EXPECT_THAT(out, HasSubstr("Going from CS_FREE to CS_CONNECTED for Unknown Soldier"));
  // The challenge exchange is skipped for the own server.
  EXPECT_THAT(out, Not(HasSubstr("getchallenge")));
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
