// End to end: the demo map's level script sets exponential fog and the naked vision set on a
// dedicated server, and a headless client that joins finds both configstrings in its game state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"

namespace {

const char kLevelScript[] = R"(
main()
{
	level.startOrder = level.startOrder + " map";
	setexpfog( 250, 1000, 0.5, 0.5, 0.75, 0 );
	visionsetnaked( "mp_demo_dusk", 0.5 );
}
)";

TEST(LevelMood, FogAndVisionSetReachAJoiningClientsGameState) {
  const std::filesystem::path dir = vkfixture::MakeGameFolder("vk_gscr_fog_e2e_");
  // A mod's archive comes before the packed content: its level script is the one the map runs.
  std::filesystem::create_directories(dir / "home" / "mods" / "mood");
  ASSERT_TRUE(vkfixture::WriteZip((dir / "home" / "mods" / "mood" / "mood.vkd").string(),
                                  {{"maps/mp/mp_demo.gsc", kLevelScript}}));
  {
    vkfixture::RunningGame game(VK_GAME_BINARY, dir,
                                "+set fs_homepath " + (dir / "home").string() +
                                    " +set fs_game mods/mood +set dedicated 1 +set developer 1 +set useFastFile 0 "
                                    "+set sv_pure 0 +set sv_reconnectlimit 0 +map mp_demo");
    ASSERT_TRUE(game.WaitForOutput("Server: mp_demo\n", 20000)) << game.Output();
    vkfixture::TestClient client(game.port(), "127.0.0.1", 4343);
    vkfixture::GameStateView gs;
    ASSERT_EQ(vkfixture::JoinGame(client, "Misty", &gs, "connectResponse mods/mood"), "") << game.Output();
    EXPECT_TRUE(gs.complete);
    EXPECT_EQ(gs.configstrings[CS_FOGVARS], "250 0.001 0 0 0.5 0.5 0.75 0") << game.Output();
    EXPECT_EQ(gs.configstrings[CS_VISION_NAKED], "\"mp_demo_dusk\" 500");
    EXPECT_GT(vkfixture::ServerIdByte(gs), 0);
    game.Quit();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
