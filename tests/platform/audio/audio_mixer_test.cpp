// The audio layer's mixer on the null backend: exact samples through matrices, ratios, loops and
// stream ends, the devices and the formats it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/audio_public.h"

namespace {
// Plays small known signals through the null backend and compares the rendered samples with values
// worked out by hand. The fixture opens a mono output at 48 kHz for each test, and a test that
// needs another layout calls Open again. Ramp, Buffer and Pcm16 make the input, Render runs the
// mixer on the calling thread and returns its samples, and RampValue gives the float expected for
// a frame. No time passes on its own: voices advance when Render is called.
class AudioMixer : public ::testing::Test {
 protected:
  void SetUp() override { Open(1); }
  // Leaves an ordinary stereo device behind, since the device list would otherwise stay as the
  // last test set it.
  void TearDown() override {
    Audio_Shutdown();
    Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Null output", "null:0", 2, 48000}, true}});
  }
  // The shutdown comes first so that a test can reopen with other settings, and the device list
  // must be in place before the startup. A failed ASSERT leaves this function but not the test
  // that called it.
  void Open(int channels, int rate = 48000) {
    Audio_Shutdown();
    Audio_SelectBackend(AUDIO_BACKEND_NULL);
    Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test", "null:test", channels, rate}, true}});
    ASSERT_TRUE(Audio_Startup());
    ASSERT_TRUE(Audio_OpenOutput(0, 0, 0));
  }
  static audio_format_t Pcm16(int channels, int rate) {
    audio_format_t f;
    f.tag = AUDIO_FORMAT_PCM;
    f.channels = static_cast<uint16_t>(channels);
    f.sampleRate = static_cast<uint32_t>(rate);
    f.bitsPerSample = 16;
    // A frame is two bytes for every channel: 4 bytes for stereo, which at 48000 frames makes
    // 192000 bytes a second.
    f.blockAlign = static_cast<uint16_t>(channels * 2);
    f.avgBytesPerSec = f.sampleRate * f.blockAlign;
    return f;
  }
  // 16-bit samples whose float values are exact: k * 256 / 32768.
  static std::vector<uint8_t> Ramp(int frames, int step = 256) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
      // Counting starts at one step, so even the first frame differs from silence. With the
      // default step the values fit 16 bits up to 127 frames (127 * 256 = 32512).
      const int16_t v = static_cast<int16_t>((i + 1) * step);
      // The low byte goes first, as PCM data has it.
      bytes.push_back(static_cast<uint8_t>(v & 0xff));
      bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
    return bytes;
  }
  // The divisor is a power of two, so the result is exact and the tests may compare with ==. Frame
  // 0 is 256 / 32768 = 0.0078125 and frame 63 is 0.5.
  static float RampValue(int i, int step = 256) { return static_cast<float>((i + 1) * step) / 32768.0f; }
  // The buffer holds a pointer into the vector and not the samples, so the vector must live for as
  // long as a voice may play it. This is why the tests keep their ramps in named variables.
  static audio_buffer_t Buffer(const std::vector<uint8_t> &bytes, uint32_t flags = 0) {
    audio_buffer_t b;
    b.data = bytes.data();
    b.bytes = static_cast<uint32_t>(bytes.size());
    b.flags = flags;
    return b;
  }
  // Returns a copy of the interleaved output, frames times channels values, so that an earlier
  // result stays readable after the next render.
  std::vector<float> Render(int frames) {
    Audio_NullRender(frames);
    const auto out = Audio_NullOutput();
    return std::vector<float>(out.begin(), out.end());
  }
};

// Counts the stream ends and keeps the contexts of ended buffers in order, so that a test can tell
// which buffer ended and when.
struct EndCounter : audio_voice_callback_t {
  int streamEnds = 0;
  std::vector<void *> bufferEnds;
  void OnStreamEnd() override { ++streamEnds; }
  void OnBufferEnd(void *context) override { bufferEnds.push_back(context); }
};

TEST_F(AudioMixer, ARampAtRatioOneThroughAUnitMatrixIsUnchanged) {
  const auto ramp = Ramp(64);
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 48000), 4.0f, nullptr);
  ASSERT_TRUE(voice);
  ASSERT_TRUE(Audio_SubmitBuffer(voice, Buffer(ramp)));
  Audio_StartVoice(voice);
  // Six frames more than the buffer holds are asked for, to see that the voice falls silent at its
  // end.
  const std::vector<float> out = Render(70);
  ASSERT_EQ(out.size(), 70u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], RampValue(i)) << i;
  for (int i = 64; i < 70; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f) << "silence after the buffer";
}

TEST_F(AudioMixer, AMatrixGivesExactlyItsGainsPerOutput) {
  Open(2);
  const auto ramp = Ramp(32);
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 48000), 4.0f, nullptr);
  ASSERT_TRUE(voice);
  const float matrix[2] = {0.5f, 0.25f};
  ASSERT_TRUE(Audio_SetOutputMatrix(voice, nullptr, 1, 2, matrix));
  // The refused matrix must also leave the accepted one in force: the samples below still show 0.5
  // and 0.25.
  EXPECT_FALSE(Audio_SetOutputMatrix(voice, nullptr, 1, 3, matrix)) << "the output has two channels";
  ASSERT_TRUE(Audio_SubmitBuffer(voice, Buffer(ramp)));
  Audio_StartVoice(voice);
  const std::vector<float> out = Render(32);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(out[static_cast<size_t>(2 * i)], RampValue(i) * 0.5f) << i;
    EXPECT_EQ(out[static_cast<size_t>(2 * i + 1)], RampValue(i) * 0.25f) << i;
  }
}

TEST_F(AudioMixer, RatioTwoInterpolatesAndRatiosAboveTheMaximumAreClamped) {
  // A 36 kHz source at ratio 2 into 48 kHz steps 1.5 source frames per output frame: every other
  // output frame falls half-way between two source frames.
  const auto ramp = Ramp(40);
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 36000), 4.0f, nullptr);
  ASSERT_TRUE(voice);
  Audio_SetFrequencyRatio(voice, 2.0f);
  EXPECT_EQ(Audio_GetFrequencyRatio(voice), 2.0f);
  ASSERT_TRUE(Audio_SubmitBuffer(voice, Buffer(ramp)));
  Audio_StartVoice(voice);
  const std::vector<float> out = Render(20);
  for (int i = 0; i < 20; ++i) {
    // Output frame 3 lies at source position 4.5, so whole is 4 and the expected value is the mean
    // of frames 4 and 5. The last output frame needs source frames 28 and 29, well inside the
    // ramp's 40.
    const int whole = i * 3 / 2;
    const float expected = (i % 2) ? RampValue(whole) + (RampValue(whole + 1) - RampValue(whole)) * 0.5f : RampValue(whole);
    EXPECT_FLOAT_EQ(out[static_cast<size_t>(i)], expected) << i;
  }
  // The upper limit is the 4.0 given when the voice was created, while the lower one is a constant
  // of the audio layer. Both clamp the value instead of refusing it.
  Audio_SetFrequencyRatio(voice, 9.0f);
  EXPECT_EQ(Audio_GetFrequencyRatio(voice), 4.0f);
  Audio_SetFrequencyRatio(voice, -1.0f);
  EXPECT_EQ(Audio_GetFrequencyRatio(voice), AUDIO_MIN_FREQUENCY_RATIO);
}

TEST_F(AudioMixer, ALoopingBufferWrapsSeamlessly) {
  const auto ramp = Ramp(5);
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 48000), 4.0f, nullptr);
  audio_buffer_t buffer = Buffer(ramp);
  buffer.loopCount = AUDIO_LOOP_INFINITE;
  ASSERT_TRUE(Audio_SubmitBuffer(voice, buffer));
  Audio_StartVoice(voice);
  std::vector<float> out = Render(7);
  // The second render begins in the middle of a pass through the loop (7 = 5 + 2), so the seam
  // between two renders is tested together with the wraps.
  const std::vector<float> more = Render(9);
  out.insert(out.end(), more.begin(), more.end());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], RampValue(static_cast<int>(i % 5))) << i;
  // Half speed across the wrap interpolates from the last frame towards the first.
  Audio_SetFrequencyRatio(voice, 0.5f);
  // After 16 frames the voice stands at frame 1 of the loop. At half speed frame 4 then comes at
  // output 6, the mean of frames 4 and 0 at output 7, and frame 0 at output 8.
  const std::vector<float> slow = Render(20);
  const size_t last = static_cast<size_t>(std::find(slow.begin(), slow.end(), RampValue(4)) - slow.begin());
  // If the value was not found, last is the vector's size, and this check stops the test before it
  // reads past the end.
  ASSERT_LT(last + 2, slow.size());
  EXPECT_FLOAT_EQ(slow[last + 1], (RampValue(4) + RampValue(0)) * 0.5f);
  EXPECT_EQ(slow[last + 2], RampValue(0));
}

TEST_F(AudioMixer, BuffersEndInOrderAndTheLastEndsTheStream) {
  const auto a = Ramp(10), b = Ramp(6);
  EndCounter counter;
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 48000), 4.0f, &counter);
  // The tokens' values are not used. Their addresses serve as two contexts that cannot be
  // confused.
  int tokens[2];
  audio_buffer_t first = Buffer(a);
  first.context = &tokens[0];
  audio_buffer_t last = Buffer(b, AUDIO_END_OF_STREAM);
  last.context = &tokens[1];
  ASSERT_TRUE(Audio_SubmitBuffer(voice, first));
  ASSERT_TRUE(Audio_SubmitBuffer(voice, last));
  EXPECT_EQ(Audio_GetVoiceState(voice).buffersQueued, 2);
  Audio_StartVoice(voice);
  // Twelve frames take the ten of the first buffer and two of the second, so one buffer has ended
  // and the stream has not.
  std::vector<float> out = Render(12);
  EXPECT_EQ(out[9], RampValue(9));
  EXPECT_EQ(out[10], RampValue(0)) << "the second buffer follows without a gap";
  ASSERT_EQ(counter.bufferEnds.size(), 1u);
  EXPECT_EQ(counter.bufferEnds[0], &tokens[0]);
  EXPECT_EQ(counter.streamEnds, 0);
  EXPECT_EQ(Audio_GetVoiceState(voice).currentContext, &tokens[1]);
  // Four frames are left and ten are rendered, so the end falls inside the block.
  Render(10);
  ASSERT_EQ(counter.bufferEnds.size(), 2u);
  EXPECT_EQ(counter.streamEnds, 1);
  EXPECT_EQ(Audio_GetVoiceState(voice).buffersQueued, 0);
  // The position counts the 10 + 6 frames that came from buffers, not the 22 that were rendered.
  EXPECT_EQ(Audio_GetVoiceState(voice).framesPlayed, 16u);
}

TEST_F(AudioMixer, AStoppedVoiceHoldsItsPlaceAndASubmixCarriesItsSources) {
  Open(2);
  const auto ramp = Ramp(8);
  audio_voice_t *submix = Audio_CreateSubmixVoice(1, 48000);
  ASSERT_TRUE(submix);
  EXPECT_FALSE(Audio_CreateSubmixVoice(1, 44100)) << "submixes run at the output rate";
  audio_voice_t *sends[2] = {nullptr, submix};
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(1, 48000), 4.0f, nullptr, sends);
  ASSERT_TRUE(voice);
  // The two ways are kept apart by channel: the dry signal goes to the left output alone, while
  // the submix receives half of it and plays on the right alone.
  const float dry[2] = {1.0f, 0.0f}, wet[1] = {0.5f}, out[2] = {0.0f, 1.0f};
  ASSERT_TRUE(Audio_SetOutputMatrix(voice, nullptr, 1, 2, dry));
  ASSERT_TRUE(Audio_SetOutputMatrix(voice, submix, 1, 1, wet));
  ASSERT_TRUE(Audio_SetOutputMatrix(submix, nullptr, 1, 2, out));
  ASSERT_TRUE(Audio_SubmitBuffer(voice, Buffer(ramp)));
  Audio_StartVoice(voice);
  std::vector<float> mixed = Render(3);
  Audio_StopVoice(voice);
  // Two stereo frames make four zeros. The ramp must go on at frame 3 afterwards, so stopping a
  // voice neither rewinds it nor lets it run on unheard.
  EXPECT_EQ(Render(2), std::vector<float>(4, 0.0f));
  Audio_StartVoice(voice);
  const std::vector<float> rest = Render(5);
  mixed.insert(mixed.end(), rest.begin(), rest.end());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(mixed[static_cast<size_t>(2 * i)], RampValue(i)) << i;
    EXPECT_EQ(mixed[static_cast<size_t>(2 * i + 1)], RampValue(i) * 0.5f) << i;
  }
  // The voice is still alive and had a send to this submix. Destroying the submix has to remove
  // that send, so a matrix for it is refused afterwards.
  Audio_DestroyVoice(submix);
  EXPECT_FALSE(Audio_SetOutputMatrix(voice, submix, 1, 1, wet)) << "the send went with the submix";
}

TEST_F(AudioMixer, TheOutputIsClampedAndFloatAndEightBitSourcesDecode) {
  audio_format_t f;
  f.tag = AUDIO_FORMAT_FLOAT;
  f.channels = 1;
  f.sampleRate = 48000;
  f.bitsPerSample = 32;
  f.blockAlign = 4;
  // The two middle values lie outside the range from -1 to 1 and come out as 1 and -1. The others
  // pass unchanged, which shows that clamping does not scale.
  const float values[4] = {0.5f, 1.5f, -2.0f, -0.25f};
  std::vector<uint8_t> bytes(sizeof(values));
  memcpy(bytes.data(), values, sizeof(values));
  audio_voice_t *voice = Audio_CreateSourceVoice(f, 4.0f, nullptr);
  ASSERT_TRUE(voice);
  ASSERT_TRUE(Audio_SubmitBuffer(voice, Buffer(bytes)));
  Audio_StartVoice(voice);
  EXPECT_EQ(Render(4), (std::vector<float>{0.5f, 1.0f, -1.0f, -0.25f}));
  audio_format_t u8 = Pcm16(1, 48000);
  u8.bitsPerSample = 8;
  u8.blockAlign = 1;
  // Eight-bit samples are unsigned with silence at 128: 192 gives (192 - 128) / 128 = 0.5 and 64
  // gives -0.5.
  const std::vector<uint8_t> eight = {128, 192, 64};
  std::vector<float> decoded;
  std::string error;
  // Decoding needs no voice. The format and the buffer are enough, and the samples are returned as
  // floats.
  ASSERT_TRUE(Audio_DecodeBuffer(u8, Buffer(eight), &decoded, &error)) << error;
  EXPECT_EQ(decoded, (std::vector<float>{0.0f, 0.5f, -0.5f}));
}

TEST_F(AudioMixer, FormatsAndBuffersItCannotPlayAreRefused) {
  // The other fields of a row are kept plausible so that the named fault is what refuses it: nine
  // channels come with the matching block of 18 bytes, and the stereo row's block of 2 is wrong
  // because a frame takes 4.
  struct Case {
    const char *what;
    uint16_t tag, channels, bits, blockAlign;
    uint32_t rate;
  } cases[] = {
      {"unknown tag", 0x55, 1, 16, 2, 48000},      {"zero channels", 1, 0, 16, 0, 48000},
      {"nine channels", 1, 9, 16, 18, 48000},      {"zero rate", 1, 1, 16, 2, 0},
      {"block align not the frame", 1, 2, 16, 2, 48000}, {"twelve bits", 1, 1, 12, 2, 48000},
      {"ADPCM without its block", 2, 1, 4, 0, 48000},
  };
  for (const Case &c : cases) {
    audio_format_t f;
    f.tag = c.tag;
    f.channels = c.channels;
    f.bitsPerSample = c.bits;
    f.blockAlign = c.blockAlign;
    f.sampleRate = c.rate;
    f.avgBytesPerSec = c.rate * c.blockAlign;
    EXPECT_FALSE(Audio_CreateSourceVoice(f, 4.0f, nullptr)) << c.what;
  }
  audio_voice_t *voice = Audio_CreateSourceVoice(Pcm16(2, 48000), 4.0f, nullptr);
  // A stereo 16-bit frame takes 4 bytes, so three do not make one.
  const std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_FALSE(Audio_SubmitBuffer(voice, Buffer(three))) << "shorter than one frame";
  // Ramp writes 16 bytes here, which the stereo voice reads as 4 frames rather than 8.
  const auto ramp = Ramp(8);
  audio_buffer_t bad = Buffer(ramp);
  // The frames are numbered 0 to 3, so a start at 4 is the first one past the end.
  bad.playBegin = 4;
  EXPECT_FALSE(Audio_SubmitBuffer(voice, bad)) << "play start past the end";
  bad.playBegin = 0;
  bad.loopCount = 1;
  // The start is put back to a valid place so that the loop alone is at fault: 2 + 9 = 11 frames
  // against the 4 there are.
  bad.loopBegin = 2;
  bad.loopLength = 9;
  EXPECT_FALSE(Audio_SubmitBuffer(voice, bad)) << "loop past the end";
  // A refused buffer must not stay in the queue.
  EXPECT_EQ(Audio_GetVoiceState(voice).buffersQueued, 0);
}

TEST_F(AudioMixer, OutputsAreAtMostEightChannelsAtFortyEightKilohertz) {
  // The output opened by SetUp has to go before a new device list is brought in by a second
  // startup.
  Audio_Shutdown();
  Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Refuses", "null:a", 2, 48000}, false},
                        audio_null_device_t{audio_device_t{"Wide", "null:b", 10, 96000}, true}});
  ASSERT_TRUE(Audio_Startup());
  ASSERT_EQ(Audio_GetDeviceCount(), 2);
  // This device is listed but marked as one that cannot be opened, so being counted does not mean
  // that opening succeeds.
  EXPECT_FALSE(Audio_OpenOutput(0, 0, 0));
  EXPECT_FALSE(Audio_OpenOutput(1, 10, 0));
  EXPECT_FALSE(Audio_OpenOutput(1, 0, 96000));
  // A zero leaves the choice to the audio layer. The device offers 10 channels at 96000, and the
  // output becomes 8 at 48000, whereas asking outright for either of the larger values is refused
  // above.
  ASSERT_TRUE(Audio_OpenOutput(1, 0, 0));
  EXPECT_EQ(Audio_OutputChannels(), 8);
  EXPECT_EQ(Audio_OutputRate(), 48000);
  EXPECT_FALSE(Audio_GetDevice(2, nullptr));
}
}  // namespace

namespace {
// A gain effect whose parameter crosses threads through the lock-free hand-over.
struct GainEffect : audio_effect_t {
  // Set is called on the main thread and Take in Process on the mixing thread. The value in use,
  // current, is touched by Process alone and so needs no lock.
  audio_params_t<float> gain;
  float current = 1;
  void Process(float *frames, int frameCount, int channels, int) override {
    gain.Take(&current);
    for (int i = 0; i < frameCount * channels; ++i) frames[i] *= current;
  }
};

TEST(AudioMixerThreads, VoiceCallsOnTheMainThreadAgainstTheMixingThread) {
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test", "null:test", 2, 48000}, true}});
  ASSERT_TRUE(Audio_Startup());
  ASSERT_TRUE(Audio_OpenOutput(0, 0, 0));
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  // This thread takes the part of a sound device: it renders without pause, so the calls on the
  // main thread can fall at any point of a mixing pass.
  std::thread mixer([&] {
    while (!stop) {
      Audio_NullRender(64);
      ++passes;
    }
  });
  // These are 480 mono frames of 16 bits.
  std::vector<uint8_t> bytes(2 * 480, 0x10);
  audio_format_t format;
  format.channels = 1;
  format.sampleRate = 44100;
  format.bitsPerSample = 16;
  format.blockAlign = 2;
  format.avgBytesPerSec = 88200;
  // The counter is atomic because the callback can come from the mixing thread. Both it and the
  // effect are declared outside the loop, so they outlive the voices that point at them.
  struct Ends : audio_voice_callback_t {
    std::atomic<int> count{0};
    void OnStreamEnd() override { ++count; }
  } ends;
  GainEffect effect;
  for (int round = 0; round < 200; ++round) {
    audio_voice_t *voice = Audio_CreateSourceVoice(format, 4.0f, &ends);
    ASSERT_TRUE(voice);
    Audio_SetEffect(voice, &effect);
    audio_buffer_t buffer;
    buffer.data = bytes.data();
    buffer.bytes = static_cast<uint32_t>(bytes.size());
    buffer.flags = AUDIO_END_OF_STREAM;
    ASSERT_TRUE(Audio_SubmitBuffer(voice, buffer));
    Audio_StartVoice(voice);
    const float matrix[2] = {0.5f, 0.5f};
    Audio_SetOutputMatrix(voice, nullptr, 1, 2, matrix);
    // The ratios go from 1 to 3 in steps of 0.5 and stay below the voice's maximum of 4.
    Audio_SetFrequencyRatio(voice, 1.0f + (round % 5) * 0.5f);
    effect.gain.Set(0.5f + (round % 3) * 0.25f);
    Audio_GetVoiceState(voice);
    // Odd rounds flush and destroy a stopped voice, even rounds one that is still playing, so both
    // ways of ending meet the mixer.
    if (round % 2) Audio_StopVoice(voice);
    Audio_FlushBuffers(voice);
    Audio_DestroyVoice(voice);
  }
  // Waiting for three passes after the last voice was destroyed shows that the mixer still moves
  // on and was not left blocked.
  const int before = passes;
  while (passes < before + 3) std::this_thread::yield();
  stop = true;
  // The thread must have ended before the shutdown, or it could still be rendering while the
  // output is closed.
  mixer.join();
  Audio_Shutdown();
  EXPECT_GE(passes.load(), 3);
}
}  // namespace
