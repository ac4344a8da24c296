// The program end to end: a dedicated server reads the demo map's sound aliases without an error,
// and a client without a display starts sound and lists the menu sounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"

namespace {
// Gives each test a game folder of its own, named after the process id so that test processes
// running side by side do not share one. The game object is released before the folder it runs in
// is removed.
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
  // A client on the program's own choice of backend (SDL), on SDL's disk driver, which needs no sound
  // hardware; the driver's file.
  std::filesystem::path StartClientOnDiskAudio() {
    // The value is copied into a string because the pointer from getenv may not survive the
    // unsetenv below. An empty VK_AUDIO is treated like an unset one and is not restored.
    const std::string audio = getenv("VK_AUDIO") ? getenv("VK_AUDIO") : "";
    const std::filesystem::path out = dir_ / "audio.raw";
    // The variables are changed only around the launch of the game and put back afterwards, so
    // later tests in this process start from the earlier VK_AUDIO and without the SDL settings.
    unsetenv("VK_AUDIO");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    game_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, dir_, "+set dedicated 0 +set useFastFile 0",
                                                     vkfixture::RunningGame::Role::Client);
    if (!audio.empty()) setenv("VK_AUDIO", audio.c_str(), 1);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    return out;
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(SoundEndToEnd, TheDedicatedServerReadsTheDemoAliasesWithoutAnError) {
  game_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, dir_,
                                                   "+set dedicated 1 +set useFastFile 0 +map mp_demo");
  ASSERT_TRUE(game_->WaitForOutput("------- Game Initialization -------\n", 20000)) << game_->Output();
  game_->Quit();
  // The output is taken after Quit, so messages printed while shutting down are searched too.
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
  // Both texts are known to be present by now, the second from the wait above, so comparing their
  // positions checks the order of the two messages.
  EXPECT_LT(start, out.find("------- sound system successfully initialized -------\n"));
  const size_t list = out.find("currently loaded menu sounds:\n");
  ASSERT_NE(list, std::string::npos) << out;
  // The search begins at the list's heading, so a file name printed earlier in the log does not
  // count as a listed sound. The check that the hum is absent starts there too.
  for (const char *file : {"ui/click.wav", "ui/back.wav", "ui/open.wav"})
    EXPECT_NE(out.find(file, list), std::string::npos) << file << "\n" << out;
  EXPECT_EQ(out.find("demo/hum.wav", list), std::string::npos) << "the hum loads on the demo map only";
  EXPECT_EQ(out.find("FAILED TO LOAD"), std::string::npos) << out;
}

TEST_F(SoundEndToEnd, AClientWithoutADisplayStartsSoundOnSdlAndShutsDownCleanly) {
  const std::filesystem::path out = StartClientOnDiskAudio();
  ASSERT_TRUE(game_->WaitForOutput("------- sound system successfully initialized -------\n", 20000))
      << game_->Output();
  ASSERT_TRUE(game_->WaitForOutput("--- Common Initialization Complete ---", 20000)) << game_->Output();
  // Quit returns the exit status, and a crash during shutdown would show here as a value other
  // than 0.
  EXPECT_EQ(game_->Quit(), 0) << game_->Output();
  EXPECT_TRUE(std::filesystem::exists(out)) << "SDL's disk driver opened its file";
}

// The disk driver's file as interleaved stereo floats.
std::vector<float> ReadFloats(const std::filesystem::path &path) {
  // The file is read again in full on each call, while the game may still be writing it. A missing
  // file gives an empty vector, and a float cut off at the end is dropped: 4098 bytes give 1024
  // samples.
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(raw.size() / sizeof(float));
  if (!samples.empty()) memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

TEST_F(SoundEndToEnd, PlayLocalOfAMenuAliasIsHeardAndASpatialAliasWithoutAListenerIsNot) {
  const std::filesystem::path out = StartClientOnDiskAudio();
  ASSERT_TRUE(game_->WaitForOutput("--- Common Initialization Complete ---", 20000)) << game_->Output();
  game_->Console("snd_playLocal demo_step");
  ASSERT_TRUE(game_->WaitForOutput("Playing local sound alias \"demo_step\" at (100.00, 0.00, 0.00).\n", 10000))
      << game_->Output();
  EXPECT_NE(game_->Output().find("attempted to play spatialized alias 'demo_step' while there is no active listener. "
                                 "Most likely this means you tried to play a spatialized sound while not in a level.\n"),
            std::string::npos)
      << game_->Output();
  // The tone is 0.04 s of 880 Hz at half scale, played at 0.8 to 0.9 of its volume on both outputs,
  // under the global attenuation of -5 dB.
  const size_t before = ReadFloats(out).size();
  game_->Console("snd_playLocal ui_click");
  ASSERT_TRUE(game_->WaitForOutput("Playing local sound alias \"ui_click\" at (100.00, 0.00, 0.00).\n", 10000))
      << game_->Output();
  std::vector<float> samples;
  // Polls for at most about two seconds and stops once 48000 more floats, half a second of stereo,
  // have arrived, which leaves ample room for a tone of 0.04 s.
  for (int i = 0; i < 100; ++i) {
    samples = ReadFloats(out);
    if (samples.size() > before + 2 * 48000 / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(game_->Quit(), 0) << game_->Output();
  float quietPeak = 0;
  for (size_t i = 0; i < before && i < samples.size(); ++i) quietPeak = std::max(quietPeak, std::fabs(samples[i]));
  EXPECT_EQ(quietPeak, 0.0f) << "the spatial alias played nothing";
  // The tone begins some time after the mark, so the silence in front of it is skipped. Both
  // outputs carry equal values, so the first non-zero one is a left sample.
  size_t start = before;
  while (start < samples.size() && samples[start] == 0.0f) ++start;
  ASSERT_LT(start, samples.size()) << "the tone reached the file";
  float peak = 0;
  int crossings = 0;
  const size_t end = std::min(samples.size(), start + 2 * 1920);  // 0.04 s of stereo frames
  // Steps over whole stereo frames; the bound on i + 2 keeps the look at the next left sample
  // inside the range.
  for (size_t i = start; i + 2 < end; i += 2) {
    peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_FLOAT_EQ(samples[i], samples[i + 1]) << "both outputs carry the mono sound";
    if (samples[i] < 0 && samples[i + 2] >= 0) ++crossings;
  }
  // -5 dB as an amplitude factor is 10^(-5/20) = 10^-0.25, about 0.562.
  const float attenuation = std::pow(10.0f, -0.25f);
  // The alias's volume varies from 0.8 to 0.9, so the peak may lie anywhere between 0.5 * 0.8 *
  // 0.562 = 0.225 and 0.5 * 0.9 * 0.562 = 0.253, widened by 2 % at either end.
  EXPECT_GT(peak, 0.5f * 0.8f * attenuation * 0.98f);
  EXPECT_LT(peak, 0.5f * 0.9f * attenuation * 1.02f);
  // 880 Hz for 0.04 s makes 35.2 periods, each with one rising crossing; the margin of 2 covers
  // the cut at both ends.
  EXPECT_NEAR(crossings, 35, 2);
}
TEST_F(SoundEndToEnd, TheLeftOnlySpeakerMapCarriesTheToneAtItsMixedGainOnTheLeft) {
  const std::filesystem::path out = StartClientOnDiskAudio();
  ASSERT_TRUE(game_->WaitForOutput("--- Common Initialization Complete ---", 20000)) << game_->Output();
  // Rounded down to an even index so that it falls on a left sample, for instance 4097 to 4096.
  // From an odd index the loop below would swap left and right.
  const size_t before = ReadFloats(out).size() & ~size_t{1};
  game_->Console("snd_playLocal demo_left");
  ASSERT_TRUE(game_->WaitForOutput("Playing local sound alias \"demo_left\"", 10000)) << game_->Output();
  std::vector<float> samples;
  // Waits up to about ten seconds for one second of stereo, 96000 floats, after the mark.
  for (int i = 0; i < 500; ++i) {
    samples = ReadFloats(out);
    if (samples.size() > before + 2 * 48000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(game_->Quit(), 0) << game_->Output();
  // At least a tenth of a second, 4800 stereo frames, must have arrived before the peaks mean
  // anything.
  ASSERT_GT(samples.size(), before + 2 * 4800) << "the tone reached the file";
  // A full-scale tone (16-bit crest 32767) at volume 0.5 on a bus of 0.8, under the global -5 dB.
  const float expected = 32767.0f / 32768.0f * 0.5f * 0.8f * std::pow(10.0f, -0.25f);
  float left = 0, right = 0;
  // Scans to the end of the file rather than finding the tone first, since silence around it
  // cannot raise either peak.
  for (size_t i = before; i + 1 < samples.size(); i += 2) {
    left = std::max(left, std::fabs(samples[i]));
    right = std::max(right, std::fabs(samples[i + 1]));
  }
  EXPECT_NEAR(left, expected, 1.0f / 32768) << "the left channel's crest";
  EXPECT_EQ(right, 0.0f) << "the right channel is silent";
}
}  // namespace
