// A real client in a game on a dedicated server restarts its video: the renderer and the client
// game start again around the same connection, and the game goes on without a new connect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class VidRestartEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  VidRestartEndToEnd() : ServerAndClientTest("vk_cl_vidr") {}
};

TEST_F(VidRestartEndToEnd, InAGameTheClientGameStartsAgainOnTheSameConnection) {
  ASSERT_TRUE(StartDemoServer()) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Restarter +connect 127.0.0.1:" +
          std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  const size_t before = client_->Output().size();
  EXPECT_EQ(vkfixture::CountOccurrences(client_->Output(), "CL_InitCGame: "), 1);
  client_->Console("vid_restart");
  // The output so far holds every text waited for: the waits read only what follows.
  const auto waitAfter = [&](const std::string &text) {
    for (int i = 0; i < 300; ++i) {
      if (client_->Output().find(text, before) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  };
  ASSERT_TRUE(waitAfter("CL_InitCGame: ")) << client_->Output().substr(before);
  bool active = false;
  for (int i = 0; i < 40 && !active; ++i) {
    client_->Console("clientinfo");
    usleep(250 * 1000);
    active = client_->Output().find("state: 10\n", client_->Output().rfind("CL_InitCGame: ")) != std::string::npos;
  }
  EXPECT_TRUE(active) << client_->Output().substr(before);
  const std::string after = client_->Output().substr(before);
  EXPECT_THAT(after, HasSubstr("CL_InitCGame: "));
  EXPECT_THAT(after, HasSubstr("----- R_Init -----"));
  EXPECT_THAT(after, Not(HasSubstr("challengeResponse")));
  // One connection all along: the server saw the client connect once.
  EXPECT_EQ(vkfixture::CountOccurrences(server_->Output(), "Going from CS_FREE to CS_CONNECTED for Restarter"),
            1);
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
