// The mixer's faster paths (mono voices resampled side by side, both sends of a voice in one pass)
// against its general steps: the same scene mixed both ways must give the same bits, the same
// positions and the same callbacks, over formats, ratios, channel counts, sends, loops and buffer ends.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_local.h"

namespace {
// Describes a scene that Mix builds and renders twice, once with the general steps forced and once
// with the faster paths allowed. Noise makes its samples, Recursion adds an effect with memory,
// and Ends writes the callbacks into a log in the order they come. The test then compares the
// Result of both runs, so anything Mix does must depend on the row alone and not on the run.
struct Case {
  const char *what;
  uint16_t tag, bits;
  int voiceChannels, sourceRate, outputChannels, submixChannels;  // 0: no submix
  float ratio;
  int voices;
  bool effect, loop, twoBuffers;
  bool startPastLoop;  // the play start lies beyond a short loop's end
};

// A stateful effect whose output depends on every sample and on the block sizes it is given.
struct Recursion : audio_effect_t {
  // One value per channel is carried over from block to block. A first sample of 1 followed by 0
  // gives 0.6 and then 0.18, so a sample that is skipped, doubled or out of order changes what
  // follows it.
  float memory[AUDIO_MAX_VOICE_CHANNELS] = {};
  void Process(float *frames, int frameCount, int channels, int) override {
    for (int c = 0; c < channels; ++c)
      for (int n = 0; n < frameCount; ++n) {
        float &x = frames[n * channels + c];
        memory[c] = 0.6f * x + 0.3f * memory[c];
        x = memory[c];
      }
  }
};

// The voices of a run write into one shared log, so the comparison covers the order of events
// between voices as well as within one. The context is printed as a number, 1 for a voice's first
// buffer and 2 for its second, because real addresses would differ from run to run.
struct Ends : audio_voice_callback_t {
  std::vector<std::string> *log;
  int voice = 0;
  void OnStreamEnd() override { log->push_back("stream " + std::to_string(voice)); }
  void OnBufferEnd(void *context) override {
    log->push_back("buffer " + std::to_string(voice) + " " + std::to_string(reinterpret_cast<uintptr_t>(context)));
  }
};

// Sample bytes of an irregular signal, so that every rounding shows.
std::vector<uint8_t> Noise(const Case &c, int frames, uint32_t seed) {
  std::vector<uint8_t> bytes;
  const int samples = frames * c.voiceChannels;
  for (int i = 0; i < samples; ++i) {
    // The unsigned arithmetic wraps at 32 bits by design, and the same seed gives the same bytes,
    // which both runs rely on.
    seed = seed * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat after short periods, so they are dropped, leaving
    // 24 bits.
    const uint32_t r = seed >> 8;
    if (c.tag == AUDIO_FORMAT_FLOAT) {
      // The 24 bits are centred on zero and scaled to the range from -0.7 up to just below 0.7: r
      // = 0 gives -0.7 and r = 1 << 23 gives 0.
      const float v = static_cast<float>(static_cast<int32_t>(r) - (1 << 23)) / static_cast<float>(1 << 23) * 0.7f;
      uint8_t b[4];
      memcpy(b, &v, 4);
      bytes.insert(bytes.end(), b, b + 4);
    } else {
      // The shifts bind tighter than the ^, so each byte of r is mixed with bits of the seed
      // shifted by 3.
      for (int k = 0; k < c.bits / 8; ++k) bytes.push_back(static_cast<uint8_t>(r >> (k * 8) ^ seed >> 3));
    }
  }
  return bytes;
}

struct Result {
  std::vector<float> out;
  std::vector<std::string> log;
  std::vector<uint64_t> played;
};

// Builds the scene of a row from nothing, renders it and returns the samples, the callbacks and
// the play positions. The switch between the paths is set before the output is opened, so the
// whole run goes one way.
Result Mix(const Case &c, bool general) {
  Result result;
  Audio_SetGeneralMixOnly(general);
  Audio_Shutdown();
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Test", "null:paths", c.outputChannels, 48000}, true}});
  EXPECT_TRUE(Audio_Startup());
  EXPECT_TRUE(Audio_OpenOutput(0, 0, 0));
  audio_voice_t *submix = c.submixChannels ? Audio_CreateSubmixVoice(c.submixChannels, 48000) : nullptr;
  audio_format_t f;
  f.tag = c.tag;
  f.channels = static_cast<uint16_t>(c.voiceChannels);
  f.sampleRate = static_cast<uint32_t>(c.sourceRate);
  f.bitsPerSample = c.bits;
  f.blockAlign = static_cast<uint16_t>(c.voiceChannels * c.bits / 8);
  f.avgBytesPerSec = f.sampleRate * f.blockAlign;
  // Voices are given pointers into these containers. Growing the outer vector moves the inner
  // ones, which keep their storage, and the effects and callbacks sit behind unique_ptr, so the
  // addresses hold until the shutdown below.
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::unique_ptr<Recursion>> effects;
  std::vector<std::unique_ptr<Ends>> ends;
  std::vector<audio_voice_t *> voices;
  for (int v = 0; v < c.voices; ++v) {
    ends.push_back(std::make_unique<Ends>());
    ends.back()->log = &result.log;
    ends.back()->voice = v;
    // A null send means the output itself. Without a submix the span is cut to that one entry.
    audio_voice_t *sends[2] = {nullptr, submix};
    audio_voice_t *voice =
        Audio_CreateSourceVoice(f, 4.0f, ends.back().get(), std::span<audio_voice_t *const>(sends, submix ? 2 : 1));
    EXPECT_TRUE(voice) << c.what;
    if (!voice) return result;
    voices.push_back(voice);
    std::vector<float> matrix(static_cast<size_t>(c.voiceChannels * c.outputChannels));
    // The gains run from 0.05 to 0.154 and are shifted by one place per voice, so that mixed-up
    // channels or voices would show in the samples.
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = 0.05f + 0.013f * static_cast<float>((i + static_cast<size_t>(v)) % 9);
    EXPECT_TRUE(Audio_SetOutputMatrix(voice, nullptr, c.voiceChannels, c.outputChannels, matrix.data()));
    if (submix) {
      std::vector<float> wet(static_cast<size_t>(c.voiceChannels * c.submixChannels), 0.3f + 0.01f * static_cast<float>(v));
      EXPECT_TRUE(Audio_SetOutputMatrix(voice, submix, c.voiceChannels, c.submixChannels, wet.data()));
    }
    if (c.effect) {
      effects.push_back(std::make_unique<Recursion>());
      Audio_SetEffect(voice, effects.back().get());
    }
    // Lengths differ per voice, so that buffer ends and loop wraps fall at different frames.
    const int frames = 300 + 97 * v;
    data.push_back(Noise(c, frames, 17u + static_cast<uint32_t>(v)));
    audio_buffer_t b;
    b.data = data.back().data();
    b.bytes = static_cast<uint32_t>(data.back().size());
    b.context = reinterpret_cast<void *>(uintptr_t{1});
    if (c.loop) {
      // Odd voices loop without end and even ones twice, so that both kinds are mixed side by
      // side.
      b.loopCount = (v % 2) ? AUDIO_LOOP_INFINITE : 2;
      b.loopBegin = static_cast<uint32_t>(v * 5);
      if (c.startPastLoop) {
        // For voice 7 the loop covers frames 35 to 55 while play starts at frame 250, which still
        // lies inside the shortest buffer of 300 frames.
        b.loopLength = 20;
        b.playBegin = 250;
      }
    }
    EXPECT_TRUE(Audio_SubmitBuffer(voice, b));
    if (c.twoBuffers) {
      data.push_back(Noise(c, 200, 91u + static_cast<uint32_t>(v)));
      audio_buffer_t second;
      second.data = data.back().data();
      second.bytes = static_cast<uint32_t>(data.back().size());
      // The stream end is marked on the second buffer alone, so rows without one are not asked to
      // report it.
      second.flags = AUDIO_END_OF_STREAM;
      second.context = reinterpret_cast<void *>(uintptr_t{2});
      EXPECT_TRUE(Audio_SubmitBuffer(voice, second));
    }
    // Voices next to each other get slightly different steps, for example 1.3, 1.313 and 1.326.
    // The highest value in the table, 3.9 * 1.02 = 3.978, stays below the maximum of 4 given at
    // creation, so no ratio is clamped.
    Audio_SetFrequencyRatio(voice, c.ratio * (1.0f + 0.01f * static_cast<float>(v % 3)));
    Audio_StartVoice(voice);
  }
  // Blocks of several sizes, long enough to cross every buffer's end.
  for (int block : {64, 512, 37, 480, 1, 256, 512, 512, 300}) {
    Audio_NullRender(block);
    // The output is that of the last render, so it is copied before the next one. The blocks add
    // up to 2674 frames.
    const auto out = Audio_NullOutput();
    result.out.insert(result.out.end(), out.begin(), out.end());
  }
  // The positions must be read while the voices still exist, that is before the shutdown.
  for (audio_voice_t *voice : voices) result.played.push_back(Audio_GetVoiceState(voice).framesPlayed);
  Audio_Shutdown();
  // The switch outlasts the shutdown, so it is set back for the tests that run afterwards.
  Audio_SetGeneralMixOnly(false);
  return result;
}

TEST(AudioMixPaths, TheFastPathsGiveTheGeneralPathsBits) {
  const Case cases[] = {
      {"the game's voices: mono 16-bit, 44.1 kHz, ratio 1.3, 6 outputs and a mono reverb", AUDIO_FORMAT_PCM, 16, 1, 44100, 6, 1, 1.3f, 9, true, true, false, false},
      {"ratio 1 at the output rate", AUDIO_FORMAT_PCM, 16, 1, 48000, 2, 1, 1.0f, 4, false, false, true, false},
      {"slower than the output, ending streams", AUDIO_FORMAT_PCM, 8, 1, 22050, 2, 0, 0.7f, 5, true, false, true, false},
      {"fast, 24-bit, into 8 outputs and a stereo submix", AUDIO_FORMAT_PCM, 24, 1, 48000, 8, 2, 3.9f, 6, false, true, false, false},
      {"32-bit into one output", AUDIO_FORMAT_PCM, 32, 1, 32000, 1, 1, 1.7f, 3, true, true, true, false},
      {"float samples into 6 outputs", AUDIO_FORMAT_FLOAT, 32, 1, 44100, 6, 0, 2.25f, 8, false, false, false, false},
      {"stereo voices", AUDIO_FORMAT_PCM, 16, 2, 44100, 6, 1, 1.3f, 5, true, true, true, false},
      {"three-channel voices", AUDIO_FORMAT_PCM, 16, 3, 48000, 2, 1, 1.1f, 3, false, true, false, false},
      {"a play start past the loop's end", AUDIO_FORMAT_PCM, 16, 1, 44100, 6, 1, 1.3f, 8, true, true, false, true},
      {"mono into five outputs, which have no kernel of their own", AUDIO_FORMAT_PCM, 16, 1, 44100, 5, 1, 1.3f, 5, true, true, false, false},
  };
  for (const Case &c : cases) {
    const Result general = Mix(c, true), fast = Mix(c, false);
    ASSERT_EQ(general.out.size(), fast.out.size()) << c.what;
    ASSERT_FALSE(general.out.empty()) << c.what;
    // Comparing bytes is stricter than comparing floats, which would take 0.0 and -0.0 as equal.
    // The size check above keeps memcmp inside both vectors.
    EXPECT_EQ(memcmp(general.out.data(), fast.out.data(), general.out.size() * sizeof(float)), 0) << c.what;
    EXPECT_EQ(general.log, fast.log) << c.what;
    EXPECT_EQ(general.played, fast.played) << c.what;
    // Two silent runs would also be equal, so a scene that plays nothing must not count as a pass.
    bool sounds = false;
    for (float v : general.out) sounds = sounds || v != 0.0f;
    EXPECT_TRUE(sounds) << c.what << ": the scene is not silent";
  }
}
}  // namespace
