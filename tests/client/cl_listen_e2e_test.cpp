// A client whose profile is new (its start-up intro not yet played) started with a map or a connect
// on its command line: the intro is queued during the start and runs after the map start or the
// connect, and must leave the connection alone, so that the client reaches the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/game_folder.h"
#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class FreshProfileJoins : public vkfixture::ServerAndClientTest {
 protected:
  FreshProfileJoins() : ServerAndClientTest("vk_cl_fresh") {}
  // The client (in its own folder, no profile yet) with the command line, waited for until active;
  // then what it printed about its intro and its connection.
  void JoinAndCheck(const std::string &args, const std::string &playerName) {
    client_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, clientDir_,
                                                       "+set useFastFile 0 +set developer 1 +set showpackets 1 " + args,
                                                       vkfixture::RunningGame::Role::Client);
    vkfixture::RunningGame &server = server_ ? *server_ : *client_;
    ASSERT_TRUE(server.WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for " + playerName, 60000))
        << server.Output() << client_->Output();
    ASSERT_TRUE(WaitForState(10)) << client_->Output();
    // The intro was queued (the profile is new) and refused while connecting.
    const std::string out = client_->Output();
    EXPECT_THAT(out, HasSubstr("Cinematic 'Velmoor' not played while connecting or connected\n"));
    EXPECT_THAT(out, HasSubstr("->'connectResponse "));
    EXPECT_THAT(out, Not(HasSubstr("connectResponse packet while not connecting")));
    EXPECT_THAT(out, Not(HasSubstr("Unwanted challenge response received")));
    EXPECT_THAT(out, Not(HasSubstr("is < CA_CONNECTED")));
    EXPECT_EQ(client_->Quit(), 0) << client_->Output();
  }
};

// The own listen server's map start connects the client over the loopback, from either map command.
TEST_F(FreshProfileJoins, AListenServerFromTheCommandLineBecomesActive) {
  for (const char *map : {"+devmap mp_demo", "+map mp_demo"}) {
    SCOPED_TRACE(map);
    // Each run with a new profile: the last one wrote its own.
    client_.reset();
    std::filesystem::remove_all(clientDir_);
    vkfixture::CopyBaseArchives(clientDir_);
    ASSERT_NO_FATAL_FAILURE(JoinAndCheck(std::string("+set dedicated 0 +set sv_pure 0 ") + map, "Unknown Soldier"));
  }
}

// A connect to a remote server: the intro comes while the challenge is under way.
TEST_F(FreshProfileJoins, AConnectFromTheCommandLineReachesTheGame) {
  ASSERT_TRUE(StartDemoServer()) << server_->Output();
  ASSERT_NO_FATAL_FAILURE(
      JoinAndCheck("+set name Freshman +connect 127.0.0.1:" + std::to_string(server_->port()), "Freshman"));
  EXPECT_THAT(client_->Output(), HasSubstr("->'challengeResponse "));
}

class ListenGameAgain : public vkfixture::ServerAndClientTest {
 protected:
  ListenGameAgain() : ServerAndClientTest("vk_cl_again") {}
};

// Leaving the own listen game stops the client game with the level, so the next map starts on a
// fresh one (a client game that outlived its level freed its view models from the freed hunk).
TEST_F(ListenGameAgain, DisconnectThenTheMapAgainBecomesActiveAgain) {
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set sv_pure 0 +set developer 1 +set com_startupIntroPlayed 1 +set dedicated 0 "
      "+devmap mp_demo",
      vkfixture::RunningGame::Role::Client);
  ASSERT_NO_FATAL_FAILURE(DisconnectThenDemoMapAgainTwice());
  EXPECT_EQ(client_->Quit(), 0) << client_->Output();
}

}  // namespace
