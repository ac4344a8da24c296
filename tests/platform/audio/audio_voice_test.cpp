// Voice chat's devices in the audio layer: the capture ring (the null backend's test source, and
// SDL's disk driver reading a file headless) and the talker voices the mixer adds to the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio/audio_public.h"

namespace {

// Consecutive values make a lost, repeated or misplaced sample show up in a comparison.
std::vector<int16_t> Ramp(int count, int from) {
  std::vector<int16_t> samples(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(from + i);
  return samples;
}

// The bytes of the parts, in order.
std::vector<int16_t> Joined(const audio_ring_parts_t &parts) {
  std::vector<int16_t> out;
  // A part of 0 bytes adds nothing, so a range that does not wrap joins correctly too.
  for (int p = 0; p < 2; ++p) {
    const int16_t *samples = reinterpret_cast<const int16_t *>(parts.data[p]);
    out.insert(out.end(), samples, samples + parts.bytes[p] / 2);
  }
  return out;
}

// Fixture for the null backend with one stereo output at 48000 Hz and a capture device present.
// The device settings are made before Audio_Startup. TearDown puts the capture device back,
// because one test takes it away and the setting is not tied to a fixture object.
class AudioVoiceNull : public ::testing::Test {
 protected:
  void SetUp() override {
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test output", "null:test", 2, 48000}, true}});
    Audio_NullSetCaptureDevice(true);
    ASSERT_TRUE(Audio_Startup());
  }
  void TearDown() override {
    // Goes over every voice number, so a test that stops early at a failed assertion leaves no
    // voice to the next one.
    for (int t = 0; t < AUDIO_TALKER_VOICES; ++t) Audio_DestroyTalkerVoice(t);
    Audio_Shutdown();
    Audio_NullSetCaptureDevice(true);
  }
};

TEST_F(AudioVoiceNull, CaptureRecordsOnlyWhileStartedAndWrapsIntoTwoParts) {
  ASSERT_TRUE(Audio_OpenCapture());
  int capture = -1, read = -1;
  // Fed before the capture is started, so these 100 samples must leave the position at 0.
  Audio_NullFeedCapture(Ramp(100, 0));
  ASSERT_TRUE(Audio_GetCapturePositions(&capture, &read));
  EXPECT_EQ(read, 0);
  ASSERT_TRUE(Audio_StartCapture());
  // Up to 200 bytes before the ring's end, then 600 bytes wrapped to its start.
  Audio_NullFeedCapture(Ramp(AUDIO_VOICE_RING_BYTES / 2 - 100, 0));
  ASSERT_TRUE(Audio_GetCapturePositions(&capture, &read));
  // Positions are in bytes: half the ring's bytes less 100 samples, at 2 bytes each, ends 200
  // bytes short of the ring's size.
  EXPECT_EQ(read, AUDIO_VOICE_RING_BYTES - 200);
  Audio_NullFeedCapture(Ramp(400, 7));
  ASSERT_TRUE(Audio_GetCapturePositions(&capture, &read));
  // 400 samples are 800 bytes: 200 fill the end of the ring and 600 go on from its start.
  EXPECT_EQ(read, 600);
  EXPECT_EQ(capture, read);
  audio_ring_parts_t parts;
  ASSERT_TRUE(Audio_LockCapture(AUDIO_VOICE_RING_BYTES - 200, 800, &parts));
  EXPECT_EQ(parts.bytes[0], 200);
  EXPECT_EQ(parts.bytes[1], 600);
  EXPECT_EQ(Joined(parts), Ramp(400, 7));
  // An offset equal to the ring's size is already outside it; the last sample starts 2 bytes
  // earlier.
  EXPECT_FALSE(Audio_LockCapture(AUDIO_VOICE_RING_BYTES, 2, &parts));
  ASSERT_TRUE(Audio_StopCapture());
  Audio_NullFeedCapture(Ramp(10, 0));
  ASSERT_TRUE(Audio_GetCapturePositions(&capture, &read));
  // Stopping keeps the position, and the 10 samples fed afterwards do not move it.
  EXPECT_EQ(read, 600);
}

TEST_F(AudioVoiceNull, WithoutACaptureDeviceNothingOpens) {
  // Overrides what the fixture set, after audio has started, so opening must look at the present
  // setting.
  Audio_NullSetCaptureDevice(false);
  EXPECT_FALSE(Audio_OpenCapture());
  EXPECT_FALSE(Audio_StartCapture());
  int capture, read;
  EXPECT_FALSE(Audio_GetCapturePositions(&capture, &read));
}

TEST_F(AudioVoiceNull, TalkerVoicesPlayTheirRingAtTheirFrequencyIntoEveryChannel) {
  ASSERT_TRUE(Audio_OpenOutput(0, 2, 48000));
  ASSERT_TRUE(Audio_CreateTalkerVoice(3, AUDIO_VOICE_RATE));
  // 8192 / 32768 = 0.25. The whole ring holds one level, so the output is the same wherever the
  // cursor stands.
  std::vector<int16_t> level(AUDIO_VOICE_RING_BYTES / 2, 8192);
  ASSERT_TRUE(Audio_WriteTalkerVoice(3, 0, reinterpret_cast<const uint8_t *>(level.data()), AUDIO_VOICE_RING_BYTES));
  Audio_NullRender(4800);
  for (float s : Audio_NullOutput()) ASSERT_EQ(s, 0.0f) << "a stopped voice is silent";
  ASSERT_TRUE(Audio_PlayTalkerVoice(3));
  Audio_NullRender(4800);
  // Every output sample has the full 0.25: the voice is not divided between the two channels.
  for (float s : Audio_NullOutput()) ASSERT_FLOAT_EQ(s, 0.25f);
  int cursor = -1;
  // The cursor is a byte offset, so a count of samples is doubled to compare with it.
  ASSERT_TRUE(Audio_GetTalkerPosition(3, &cursor));
  // 0.1 s at 8,192 Hz: 819 whole samples.
  EXPECT_EQ(cursor, 819 * 2);
  ASSERT_TRUE(Audio_SetTalkerPosition(3, 0));
  ASSERT_TRUE(Audio_SetTalkerFrequency(3, 2 * AUDIO_VOICE_RATE));
  Audio_NullRender(4800);
  ASSERT_TRUE(Audio_GetTalkerPosition(3, &cursor));
  // Twice the rate for the same 0.1 s: 16,384 * 0.1 = 1638.4, of which 1638 whole samples show.
  EXPECT_EQ(cursor, 1638 * 2);
  // The ring loops: a cursor near its end comes round to the start.
  ASSERT_TRUE(Audio_SetTalkerPosition(3, AUDIO_VOICE_RING_BYTES - 2));
  // 48 frames are 1 ms, about 16 samples at the doubled rate. One of them uses up the ring's last
  // 2 bytes, so the cursor ends near byte 30.
  Audio_NullRender(48);
  ASSERT_TRUE(Audio_GetTalkerPosition(3, &cursor));
  EXPECT_LT(cursor, 100);
  ASSERT_TRUE(Audio_StopTalkerVoice(3));
  EXPECT_FALSE(Audio_TalkerVoicePlaying(3));
  EXPECT_FALSE(Audio_WriteTalkerVoice(64, 0, reinterpret_cast<const uint8_t *>(level.data()), 2));
  // The last position that can be set lies below the ring's size, as for locking the capture.
  EXPECT_FALSE(Audio_SetTalkerPosition(3, AUDIO_VOICE_RING_BYTES));
  Audio_DestroyTalkerVoice(3);
  EXPECT_FALSE(Audio_TalkerVoiceExists(3));
}

TEST(AudioVoiceSdlDisk, CaptureReadsTheDiskDriversInputFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vk_audio_capture_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // 8192 distinct samples, 16384 bytes, so the first 2048 read back can match only the start of
  // the file.
  const std::vector<int16_t> spoken = Ramp(8192, -4096);
  {
    // The enclosing block closes the stream, so all bytes are written out before the driver opens
    // the file.
    std::ofstream in(dir / "in.raw", std::ios::binary);
    in.write(reinterpret_cast<const char *>(spoken.data()), static_cast<std::streamsize>(spoken.size() * 2));
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  Audio_SelectBackend(AUDIO_BACKEND_SDL);
  // Capture opens here without a call to Audio_Startup before it.
  ASSERT_TRUE(Audio_OpenCapture());
  ASSERT_TRUE(Audio_StartCapture());
  // The disk driver reads at the real-time pace: wait for a quarter of the file, however long.
  int capture = 0, read = 0;
  // Gives up after 600 waits of 50 ms, about 30 s; the assertion after the loop then reports the
  // shortfall.
  for (int i = 0; i < 600 && read < 4096; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Audio_GetCapturePositions(&capture, &read));
  }
  ASSERT_GE(read, 4096);
  audio_ring_parts_t parts;
  ASSERT_TRUE(Audio_LockCapture(0, 4096, &parts));
  // 4096 bytes are 2048 samples, and the ring is filled from offset 0 with the file's first
  // sample.
  EXPECT_EQ(Joined(parts), std::vector<int16_t>(spoken.begin(), spoken.begin() + 2048));
  Audio_Shutdown();
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILEIN");
  unsetenv("SDL_DISKAUDIOFILE");
  std::filesystem::remove_all(dir);
}

}  // namespace
