// The sound output on the audio layer's null backend: the device search, the output and its speaker
// configuration, voices from wave files with their matrices and ends, the occlusion low-pass and the
// submix reverb.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "snd_test_support.h"
#include "snd_wave_builder.h"
#include "sound/sound_public.h"

namespace {
using sndtest::WaveBuilder;

audio_null_device_t Device(const char *name, int channels, int rate, bool accepts = true) {
  return audio_null_device_t{audio_device_t{name, std::string("null:") + name, channels, rate}, accepts};
}

class SoundOutput : public sndtest::SoundFiles {
 protected:
  void TearDown() override {
    SND_ShutdownRuntime();
    sndtest::UseNullDevice(2);
    g_snd = snd_runtime_t{};
    for (snd_voice_mix_t &mix : g_sndVoiceMix) mix = snd_voice_mix_t{};
    SoundFiles::TearDown();
  }
  void Init(const std::vector<audio_null_device_t> &devices, const char *force = nullptr) {
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    Audio_NullSetDevices(devices);
    WriteGlobals();
    Start();
    if (force) Dvar_SetFromStringByName(force, "1");
    PrintCapture capture;
    SND_Init();
  }
  static std::vector<uint8_t> MonoWave(const std::vector<int16_t> &samples, uint16_t tag = 1) {
    return WaveBuilder().Format(tag, 1, 48000, 96000, 2, 16).Chunk("data", sndtest::Samples16(samples)).Done();
  }
  std::vector<float> Render(int frames) {
    Audio_NullRender(frames);
    const auto out = Audio_NullOutput();
    return std::vector<float>(out.begin(), out.end());
  }
};

TEST_F(SoundOutput, TheFirstDeviceThatTakesTheOutputIsChosenWithinEightChannelsAndFortyEightKilohertz) {
  Init({Device("broken", 2, 48000, false), Device("wide", 10, 96000)});
  ASSERT_TRUE(SND_IsStarted());
  EXPECT_FALSE(g_snd.noDevice);
  EXPECT_EQ(g_sndOutput.deviceIndex, 1);
  EXPECT_STREQ(SND_OutputDeviceId(), "null:wide");
  EXPECT_EQ(Audio_OutputChannels(), 8);
  EXPECT_EQ(Audio_OutputRate(), 48000);
  EXPECT_EQ(SND_OutputChannels(), 8);
  EXPECT_TRUE(g_sndOutput.reverbSubmix);
  EXPECT_STREQ(Dvar_GetStringByName("snd_speakerConfiguration"), "7.1");
}

TEST_F(SoundOutput, SixChannelsSelectFivePointOneWithoutCentre) {
  Init({Device("six", 6, 48000)});
  ASSERT_TRUE(SND_IsStarted());
  EXPECT_STREQ(Dvar_GetStringByName("snd_speakerConfiguration"), "5.1 No Center 3D");
  EXPECT_EQ(SND_SpeakerOutputChannels(), 6);
}

TEST_F(SoundOutput, NoDeviceKeepsTheRuntimeStopped) {
  Init({});
  EXPECT_TRUE(g_snd.noDevice);
  EXPECT_FALSE(SND_IsStarted());
  EXPECT_FALSE(Audio_OutputOpen());
  Init({Device("refuses", 2, 48000, false)});
  EXPECT_FALSE(SND_IsStarted());
  EXPECT_STREQ(SND_OutputDeviceId(), "");
}

TEST_F(SoundOutput, ForcedSevenPointOneExchangesOutputsFourSixAndFiveSeven) {
  Init({Device("stereo", 2, 48000)}, "snd_force71");
  ASSERT_TRUE(SND_IsStarted());
  ASSERT_EQ(Audio_OutputChannels(), 8);
  const std::vector<uint8_t> wave = MonoWave(std::vector<int16_t>(64, 8192));
  ASSERT_TRUE(SND_CreateVoice(16, wave.data(), static_cast<int>(wave.size()), false));
  snd_voice_mix_t &mix = g_sndVoiceMix[16];
  mix.volume = 0.5f;
  mix.matrix[0][4] = 1.0f;
  mix.matrix[0][5] = 0.5f;
  mix.matrix[0][0] = 1.0f;
  SND_UpdateVoiceOutput(16);
  SND_StartVoice(16);
  const std::vector<float> out = Render(16);
  for (int f = 0; f < 16; ++f) {
    const float *frame = &out[static_cast<size_t>(f * 8)];
    EXPECT_EQ(frame[0], 0.125f) << f;
    EXPECT_EQ(frame[4], 0.0f) << f;
    EXPECT_EQ(frame[5], 0.0f) << f;
    EXPECT_EQ(frame[6], 0.125f) << f;
    EXPECT_EQ(frame[7], 0.0625f) << f;
  }
}

TEST_F(SoundOutput, AVoicePlaysItsWaveToTheEndAndSetsStreamEnded) {
  Init({Device("stereo", 2, 48000)});
  std::vector<int16_t> samples;
  for (int i = 0; i < 100; ++i) samples.push_back(static_cast<int16_t>(i * 64));
  const std::vector<uint8_t> wave = MonoWave(samples);
  ASSERT_TRUE(SND_CreateVoice(3, wave.data(), static_cast<int>(wave.size()), false));
  EXPECT_EQ(g_sndOutput.voices[3].frameCount, 100);
  EXPECT_EQ(SND_GetLoadedChannelLength(3), 2);
  g_sndVoiceMix[3].volume = 1;
  g_sndVoiceMix[3].matrix[0][0] = g_sndVoiceMix[3].matrix[0][1] = 1;
  SND_UpdateVoiceOutput(3);
  SND_StartVoice(3);
  EXPECT_EQ(g_sndOutput.voices[3].playing, 1);
  std::vector<float> out = Render(60);
  EXPECT_FALSE(SND_VoiceStreamEnded(3));
  // 0 dB passes the low-pass untouched: the samples arrive exactly.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(out[static_cast<size_t>(2 * i)], samples[static_cast<size_t>(i)] / 32768.0f) << i;
  Render(60);
  EXPECT_TRUE(SND_VoiceStreamEnded(3));
  // A pitch beyond the voice's maximum ratio of 4 is clamped.
  SND_SetVoiceRate(3, 10.0f);
  EXPECT_EQ(Audio_GetFrequencyRatio(g_sndOutput.voices[3].voice), 4.0f);
  SND_StopLoadedVoice(3);
  EXPECT_FALSE(g_sndOutput.voices[3].voice);
}

// A pitch follows an entity's speed (a server's) and an alias's pitch (a file's): one whose rate
// lies past the int range is held at the voice's maximum, not turned round to its minimum.
TEST_F(SoundOutput, APitchPastTheIntRangeHoldsTheVoiceAtItsMaximumRatio) {
  Init({Device("stereo", 2, 48000)});
  const std::vector<uint8_t> wave = MonoWave(std::vector<int16_t>(64, 8192));
  ASSERT_TRUE(SND_CreateVoice(5, wave.data(), static_cast<int>(wave.size()), false));
  struct Case {
    float pitch;
    float ratio;
  } cases[] = {{10.0f, 4.0f},
               {1e6f, 4.0f},
               {1e10f, 4.0f},
               {INFINITY, 4.0f},
               {0.5f, 0.5f},
               {-1e10f, AUDIO_MIN_FREQUENCY_RATIO},
               {NAN, AUDIO_MIN_FREQUENCY_RATIO}};
  for (const Case &c : cases) {
    SND_SetVoiceRate(5, 1.0f);
    SND_SetVoiceRate(5, c.pitch);
    EXPECT_EQ(Audio_GetFrequencyRatio(g_sndOutput.voices[5].voice), c.ratio) << c.pitch;
  }
}

TEST_F(SoundOutput, WavesAVoiceCannotPlayFailItsCreation) {
  Init({Device("stereo", 2, 48000)});
  const std::vector<uint8_t> unknown = MonoWave({1, 2, 3}, 0x55);
  EXPECT_FALSE(SND_CreateVoice(4, unknown.data(), static_cast<int>(unknown.size()), false)) << "unknown tag";
  const std::vector<uint8_t> noData = WaveBuilder().Pcm16(1, 48000).Done();
  EXPECT_FALSE(SND_CreateVoice(4, noData.data(), static_cast<int>(noData.size()), false));
  EXPECT_FALSE(g_sndOutput.voices[4].voice);
  const std::vector<uint8_t> good = MonoWave({1, 2, 3});
  EXPECT_TRUE(SND_CreateVoice(4, good.data(), static_cast<int>(good.size()), true));
}

TEST(SoundLowPass, ZeroDecibelsLeavesSamplesAndMinusEightyFollowsTheRecurrence) {
  const OcclusionLpfAPO::coefficients_t open = OcclusionLpfAPO::Coefficients(0, 0.25f, 48000);
  EXPECT_EQ(open.a, 1.0f);
  EXPECT_EQ(open.b, 0.0f);
  const OcclusionLpfAPO::coefficients_t shut = OcclusionLpfAPO::Coefficients(-80, 0.25f, 48000);
  EXPECT_NEAR(shut.g, 1e-6, 1e-12);
  EXPECT_NEAR(shut.t, 0.1, 1e-7);

  OcclusionLpfAPO lpf(48000);
  std::vector<float> frames(64);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = (i % 7) * 0.1f - 0.3f;
  const std::vector<float> input = frames;
  lpf.SetParameters(snd_lpf_params_t{1, 0, 0, 0, 0.25f});
  lpf.Process(frames.data(), 32, 2, 48000);
  EXPECT_EQ(frames, input);

  // A step into each channel of a stereo voice, over two buffers: y[n] = a x[n] - b y[n-1] with the
  // memory carried between the buffers.
  OcclusionLpfAPO step(48000);
  step.SetParameters(snd_lpf_params_t{1, 0, 0, -80, 0.25f});
  const float heights[2] = {1.0f, -0.5f};
  std::vector<float> expected[2];
  float y[2] = {0, 0};
  for (int n = 0; n < 64; ++n)
    for (int c = 0; c < 2; ++c) expected[c].push_back(y[c] = shut.a * heights[c] - shut.b * y[c]);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> buffer;
    for (int n = 0; n < 32; ++n) buffer.insert(buffer.end(), {heights[0], heights[1]});
    step.Process(buffer.data(), 32, 2, 48000);
    for (int n = 0; n < 32; ++n)
      for (int c = 0; c < 2; ++c)
        ASSERT_FLOAT_EQ(buffer[static_cast<size_t>(n * 2 + c)], expected[c][static_cast<size_t>(pass * 32 + n)]) << n;
  }

  // Mode 0 fades the level at 200 dB per second: 480 frames at 48 kHz move it 2 dB.
  OcclusionLpfAPO fade(48000);
  fade.SetParameters(snd_lpf_params_t{0, -80, 0.25f, 0, 0});
  std::vector<float> block(480);
  fade.Process(block.data(), 480, 1, 48000);
  EXPECT_FLOAT_EQ(fade.level.current, -2.0f);
  EXPECT_EQ(fade.level.target, -80.0f);
}

snd_reverb_patch_t Patch(float room, float decay, float reverb, float reflections) {
  return snd_reverb_patch_t{"test", room, 0, 0, decay, 1.0f, reflections, 0.02f, reverb, 0.04f, 100, 100, 5000};
}

TEST(SoundReverb, TheDefaultRoomIsSilent) {
  SND_Reverb reverb;
  // The "default" row of the project's reverb table.
  reverb.SetPatch(snd_reverb_patch_t{"default", -10000, 0, 0, 1, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000});
  std::vector<float> frames(4800, 0.0f);
  frames[0] = 1.0f;
  for (int pass = 0; pass < 10; ++pass) {
    reverb.Process(frames.data(), 4800, 1, 48000);
    ASSERT_TRUE(std::all_of(frames.begin(), frames.end(), [](float v) { return v == 0.0f; })) << pass;
  }
}

TEST(SoundReverb, ATailOfOneSecondFallsSixtyDecibelsInOneSecond) {
  SND_Reverb reverb;
  reverb.SetPatch(Patch(0, 1.0f, 0, -10000));
  constexpr int kRate = 48000, kBlock = 480;
  std::vector<float> level;  // energy per 10 ms
  std::vector<float> frames(kBlock);
  for (int block = 0; block < 150; ++block) {
    std::fill(frames.begin(), frames.end(), 0.0f);
    if (block == 0) frames[0] = 1.0f;
    reverb.Process(frames.data(), kBlock, 1, kRate);
    double energy = 0;
    for (float v : frames) energy += double{v} * v;
    level.push_back(static_cast<float>(10 * log10(energy + 1e-30)));
  }
  const size_t peak = static_cast<size_t>(std::max_element(level.begin(), level.end()) - level.begin());
  ASSERT_GT(level[peak], -40.0f) << "the tail is heard";
  // The fall from -5 dB to -35 dB below the peak, extended to 60 dB.
  auto firstBelow = [&](float drop) {
    for (size_t i = peak; i < level.size(); ++i)
      if (level[i] <= level[peak] - drop) return static_cast<double>(i);
    return static_cast<double>(level.size());
  };
  const double t60 = (firstBelow(35) - firstBelow(5)) * 0.01 * 2.0;
  EXPECT_GT(t60, 0.8);
  EXPECT_LT(t60, 1.2);
}

// A fast file's driver globals are taken as they are, and its default room reaches the reverb before
// the mixing has clamped a room of its own: a field that is not a number is held at its range's low
// end. A delay's was converted to an int out of range, and the line of that length threw in the
// mixing thread; the others fed the tail with values that are not numbers.
TEST(SoundReverb, APatchFieldThatIsNotANumberKeepsTheLinesInTheirRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float snd_reverb_patch_t::*const fields[] = {
      &snd_reverb_patch_t::reflectionsDelay, &snd_reverb_patch_t::reverbDelay, &snd_reverb_patch_t::density,
      &snd_reverb_patch_t::diffusion,        &snd_reverb_patch_t::decayTime,   &snd_reverb_patch_t::decayHFRatio};
  for (size_t f = 0; f < std::size(fields); ++f) {
    SND_Reverb reverb;
    snd_reverb_patch_t patch = Patch(0, 1.0f, 0, 0);
    patch.*fields[f] = nan;
    reverb.SetPatch(patch);
    std::vector<float> frames(4800, 0.0f);
    frames[0] = 1.0f;
    EXPECT_NO_THROW(reverb.Process(frames.data(), 4800, 1, 48000)) << f;
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](float v) { return std::isfinite(v); })) << f;
  }
}
}  // namespace
