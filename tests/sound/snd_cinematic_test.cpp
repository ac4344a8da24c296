// The cinematic's sound: a project-made video's Opus tone plays through its voice on the sound
// output and stops with the video.
#include <cmath>
#include <string>
#include <vector>

#include "platform/cinema/cinema_public.h"
#include "snd_test_support.h"
#include "vkvwriter/vkvwriter.h"

namespace {
// Runs the sound system on the null device, which the test itself renders step by step, so no real
// time passes. The device and the global tables are set up before SND_Init. On the way out the
// cinematic voice is closed before the runtime, and g_snd is reset so that flags a test changed do
// not reach the next one.
class SoundCinematic : public sndtest::SoundFiles {
 protected:
  void SetUp() override {
    SoundFiles::SetUp();
    sndtest::UseNullDevice(2);
    WriteGlobals();
    Start();
    SND_Init();
    ASSERT_TRUE(SND_IsStarted());
  }
  void TearDown() override {
    SND_CloseCinematicVoice();
    SND_ShutdownRuntime();
    g_snd = snd_runtime_t{};
    SoundFiles::TearDown();
  }
};

TEST_F(SoundCinematic, AVideosToneIsHeardAndStopsWithTheVideo) {
  // One second of video: each of the 30 frames carries 48000 / 30 = 1600 samples of mono sound.
  constexpr int kRate = 48000, kFrames = 30, kTone = 600;
  vkvwriter::Video video;
  video.width = video.height = 16;
  video.rateNumerator = 30;
  for (uint32_t f = 0; f < kFrames; ++f) video.frames.push_back(vkvwriter::Pattern(16, 16, f, false));
  for (int i = 0; i < kRate; ++i) video.audio.push_back(static_cast<int16_t>(lround(12000 * sin(2 * M_PI * kTone * i / kRate))));
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(vkvwriter::Write(video, &file, &error)) << error;
  cinema_t *cinema = Cinema_OpenMemory(file.data(), file.size(), &error);
  ASSERT_TRUE(cinema) << error;
  Cinema_SetTrackVolume(cinema, 0, 32768);

  ASSERT_TRUE(SND_CinematicSoundAllowed());
  ASSERT_TRUE(SND_OpenCinematicVoice(kRate, 1));
  // The targets hold bare pointers into these buffers, so the planes must keep their size and
  // outlive the decoding loop. Each pitch equals its plane's width, which packs the rows without
  // gaps.
  std::vector<uint8_t> planes[3];
  const cinema_planes_desc_t desc = Cinema_PlanesDesc(cinema);
  planes[0].resize(desc.width * desc.height);
  planes[1].resize(desc.chromaWidth * desc.chromaHeight);
  planes[2].resize(desc.chromaWidth * desc.chromaHeight);
  cinema_plane_targets_t targets;
  targets.y = planes[0].data();
  targets.cr = planes[1].data();
  targets.cb = planes[2].data();
  targets.yPitch = desc.width;
  targets.crPitch = targets.cbPitch = desc.chromaWidth;
  // Frame by frame, as the cinematic thread does: decode, queue the frame's sound, let the mixer play
  // a frame's time.
  std::vector<float> heard;
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_TRUE(Cinema_DecodeFrame(cinema, targets)) << Cinema_ErrorText(cinema);
    // The frame's samples are queued before Cinema_NextFrame moves on and before the mixer renders
    // the same 1600 frames of time.
    const std::span<const int16_t> sound = Cinema_FrameSound(cinema);
    SND_QueueCinematicSound(sound.data(), sound.size());
    Cinema_NextFrame(cinema);
    Audio_NullRender(kRate / 30);
    const auto out = Audio_NullOutput();
    // The output is interleaved stereo; taking every second value keeps the left channel, one
    // value per output frame, so indexes into heard count time at 48000 per second.
    for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
  }
  Cinema_Close(cinema);
  // Count the tone's periods over the half second after the codec's start.
  const size_t from = kRate / 10, to = from + kRate / 2;
  ASSERT_GT(heard.size(), to);
  int crossings = 0;
  size_t first = 0, last = 0;
  // Only rising zero crossings count, one per period. The window from 4800 to 28800 holds about
  // 24000 / 80 = 300 of them at 600 Hz.
  for (size_t i = from + 1; i < to; ++i)
    if (heard[i - 1] < 0 && heard[i] >= 0) {
      if (!crossings) first = i;
      last = i;
      ++crossings;
    }
  ASSERT_GT(crossings, 10);
  // N crossings enclose N - 1 periods: 300 crossings at 80 samples each span 23920 samples, and
  // 299 * 48000 / 23920 = 600. The check above for more than 10 crossings also keeps the divisor
  // from being zero.
  const double frequency = (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
  EXPECT_NEAR(frequency, kTone, kTone * 0.01);
  SND_CloseCinematicVoice();
  EXPECT_FALSE(SND_CinematicVoiceOpen());
  Audio_NullRender(480);
  for (float v : Audio_NullOutput()) ASSERT_EQ(v, 0.0f) << "silent once the video is gone";
}

TEST_F(SoundCinematic, NoVoiceWhilePathGenerationRunsOrWithoutADevice) {
  Dvar_SetIntByName("g_connectpaths", 1);
  EXPECT_FALSE(SND_CinematicSoundAllowed());
  Dvar_SetIntByName("g_connectpaths", 0);
  EXPECT_TRUE(SND_CinematicSoundAllowed());
  g_snd.noDevice = true;
  EXPECT_FALSE(SND_CinematicSoundAllowed());
  // The device flag is cleared again first, so that the refusal below is due to the three channels
  // alone.
  g_snd.noDevice = false;
  EXPECT_FALSE(SND_OpenCinematicVoice(48000, 3)) << "mono or stereo";
}
}  // namespace
