// The SDL2 backend headless: SDL's disk driver writes what the mixer gives it to a file, which the
// test reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_public.h"

namespace {
// Fixture that points SDL's disk audio driver at a file in a directory of its own and selects the
// SDL backend. The variables are set before the test starts audio, since SDL looks them up when it
// picks a driver and opens a device.
class AudioSdlDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("vk_audio_sdl_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    Audio_SelectBackend(AUDIO_BACKEND_SDL);
  }
  void TearDown() override {
    // Shuts down while the SDL backend is still selected and the directory still exists.
    Audio_Shutdown();
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, file_;
};

TEST_F(AudioSdlDisk, AVoicesToneReachesTheFile) {
  ASSERT_TRUE(Audio_Startup());
  ASSERT_GE(Audio_GetDeviceCount(), 1);
  ASSERT_TRUE(Audio_OpenOutput(0, 2, 48000));
  EXPECT_EQ(Audio_OutputChannels(), 2);
  // 1 kHz: 48 samples per period, half amplitude, looping.
  std::vector<uint8_t> bytes;
  // 4800 samples are 100 whole periods, so the loop joins without a step. Sample 12 is a peak:
  // 16384 * sin(pi / 2) = 16384.
  for (int i = 0; i < 4800; ++i) {
    const int16_t v = static_cast<int16_t>(lround(16384 * sin(2 * M_PI * i / 48.0)));
    // Low byte first, as 16-bit little-endian PCM.
    bytes.push_back(static_cast<uint8_t>(v & 0xff));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
  }
  audio_format_t format;
  format.channels = 1;
  format.sampleRate = 48000;
  format.bitsPerSample = 16;
  format.blockAlign = 2;
  format.avgBytesPerSec = 96000;
  audio_voice_t *voice = Audio_CreateSourceVoice(format, 4.0f, nullptr);
  ASSERT_TRUE(voice);
  audio_buffer_t buffer;
  buffer.data = bytes.data();
  buffer.bytes = static_cast<uint32_t>(bytes.size());
  buffer.loopCount = AUDIO_LOOP_INFINITE;
  ASSERT_TRUE(Audio_SubmitBuffer(voice, buffer));
  Audio_StartVoice(voice);
  // The disk driver writes at the real-time pace.
  for (int i = 0; i < 100 && Audio_GetVoiceState(voice).framesPlayed < 9600; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // 9600 frames are two passes over the 4800-frame buffer, so the loop has been taken.
  ASSERT_GE(Audio_GetVoiceState(voice).framesPlayed, 9600u);
  Audio_CloseOutput();

  std::ifstream in(file_, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(raw.size() / sizeof(float));
  memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  ASSERT_GE(samples.size(), 2u * 4800);
  // Both channels carry the tone: count upward zero crossings and the peak over the sounding part.
  size_t start = 0;
  while (start < samples.size() && samples[start] == 0.0f) ++start;
  // Both channels hold equal values, so the first non-zero sample is a left one and start is even,
  // which the pairing of i with i + 1 needs.
  const size_t end = std::min(samples.size(), start + 2 * 4800);
  int crossings = 0;
  float peak = 0;
  for (size_t i = start + 2; i < end; i += 2) {
    if (samples[i - 2] < 0 && samples[i] >= 0) ++crossings;
    peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_EQ(samples[i], samples[i + 1]) << "mono reaches both outputs";
  }
  // The window starts just after the tone's first zero, so a crossing at either edge may be lost
  // or gained.
  EXPECT_NEAR(crossings, 100, 2) << "100 periods of 1 kHz in 0.1 s";
  // 16384 / 32768 = 0.5.
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}
}  // namespace
