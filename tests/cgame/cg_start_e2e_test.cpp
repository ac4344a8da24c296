// A real client joins a dedicated server on the demo map: its client game runs every loading stage
// in order, the renderer's world among them, installs the server's snapshots and reaches the
// active state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/join_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ClientGameStart : public vkfixture::ServerAndClientTest {
 protected:
  ClientGameStart() : ServerAndClientTest("vk_cg_start") {}
};

TEST_F(ClientGameStart, AJoiningClientLoadsEveryStageInOrderAndGoesActive) {
  ASSERT_TRUE(StartDemoServer()) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Loader +connect 127.0.0.1:" +
          std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  const std::string out = client_->Output();
  size_t at = 0;
  // The renderer's world loads from the map file between the map's stage and the media.
  for (const char *stage : {"LOADING... collision map\n", "LOADING... graphics\n", "LOADING... maps/mp/mp_demo.d3dbsp\n",
                            "Loading surfaces...\n", "Loading cells...\n", "Loading entities...\n",
                            "LOADING... game media\n", "LOADING...  - textures\n", "LOADING...  - game media done\n",
                            "LOADING... clients\n"}) {
    const size_t found = out.find(stage, at);
    ASSERT_NE(found, std::string::npos) << stage << out;
    at = found;
  }
  // The world's materials are the content's own.
  EXPECT_THAT(out, Not(HasSubstr("material 'wc/")));
  // Snapshots keep coming and are installed without a drop.
  client_->Console("clientinfo");
  ASSERT_TRUE(client_->WaitForOutput("state: 10\n", 2000));
  EXPECT_THAT(client_->Output(), Not(HasSubstr("CG_ProcessSnapshots")));
  EXPECT_THAT(client_->Output(), Not(HasSubstr("Client/Server game mismatch")));
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
