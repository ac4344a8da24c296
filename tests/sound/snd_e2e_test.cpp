// The program end to end: a dedicated server reads the demo map's sound aliases without an error,
// and a client without a display starts sound and lists the menu sounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"

namespace {
class SoundEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_snd_e2e_" + std::to_string(getpid()));
    vkfixture::CopyBaseArchives(dir_);
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(SoundEndToEnd, TheDedicatedServerReadsTheDemoAliasesWithoutAnError) {
  game_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, dir_,
                                                   "+set dedicated 1 +set useFastFile 0 +map mp_demo");
  ASSERT_TRUE(game_->WaitForOutput("------- Game Initialization -------\n", 20000)) << game_->Output();
  game_->Quit();
  const std::string out = game_->Output();
  // The sound messages are "ERROR: ..."; a fresh folder's missing profile is not a sound matter.
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(out.find("sound file"), std::string::npos) << out;
  EXPECT_EQ(out.find("sound alias"), std::string::npos) << out;
}

TEST_F(SoundEndToEnd, AClientWithoutADisplayStartsSoundAndListsTheMenuSounds) {
  game_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, dir_, "+set dedicated 0 +set useFastFile 0",
                                                   vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(game_->WaitForOutput("------- sound system successfully initialized -------\n", 20000))
      << game_->Output();
  ASSERT_TRUE(game_->WaitForOutput("--- Common Initialization Complete ---", 20000)) << game_->Output();
  game_->Console("snd_list");
  ASSERT_TRUE(game_->WaitForOutput("total usage", 10000)) << game_->Output();
  game_->Quit();
  const std::string out = game_->Output();
  const size_t start = out.find("\n------- sound system initialization -------\n");
  ASSERT_NE(start, std::string::npos) << out;
  EXPECT_LT(start, out.find("------- sound system successfully initialized -------\n"));
  const size_t list = out.find("currently loaded menu sounds:\n");
  ASSERT_NE(list, std::string::npos) << out;
  for (const char *file : {"ui/click.wav", "ui/back.wav", "ui/open.wav"})
    EXPECT_NE(out.find(file, list), std::string::npos) << file << "\n" << out;
  EXPECT_EQ(out.find("demo/hum.wav", list), std::string::npos) << "the hum loads on the demo map only";
  EXPECT_EQ(out.find("FAILED TO LOAD"), std::string::npos) << out;
}

TEST_F(SoundEndToEnd, AClientWithoutADisplayStartsSoundOnSdlAndShutsDownCleanly) {
  // The program's own choice of backend (SDL), on SDL's disk driver, which needs no sound hardware.
  const std::string audio = getenv("VK_AUDIO") ? getenv("VK_AUDIO") : "";
  const std::filesystem::path out = dir_ / "audio.raw";
  unsetenv("VK_AUDIO");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  game_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, dir_, "+set dedicated 0 +set useFastFile 0",
                                                   vkfixture::RunningGame::Role::Client);
  if (!audio.empty()) setenv("VK_AUDIO", audio.c_str(), 1);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_TRUE(game_->WaitForOutput("------- sound system successfully initialized -------\n", 20000))
      << game_->Output();
  ASSERT_TRUE(game_->WaitForOutput("--- Common Initialization Complete ---", 20000)) << game_->Output();
  EXPECT_EQ(game_->Quit(), 0) << game_->Output();
  EXPECT_TRUE(std::filesystem::exists(out)) << "SDL's disk driver opened its file";
}
}  // namespace
