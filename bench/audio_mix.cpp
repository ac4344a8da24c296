// The mixer under a full load: 70 voices at ratio 1.3 with the occlusion low-pass on, sending to the
// reverb submix and into 6 outputs at 48 kHz, against a plain scalar loop doing the same work
// (resample, filter, six gains and the reverb send per voice, the reverb, the clamp). The counter
// "realtime" is the mixed seconds per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/audio_public.h"
#include "sound/sound_public.h"

namespace {
// One block is 512 frames at 48 kHz, about 10.7 ms of sound. Both benchmarks take their load from
// these constants, so a change here keeps them comparable.
constexpr int kVoices = 70, kOutputs = 6, kRate = 48000, kSourceRate = 44100, kBlock = 512;
constexpr float kRatio = 1.3f, kLevel = -30.0f;

const snd_reverb_patch_t kRoom = {"bench", -1000, -400, 0, 1.49f, 0.83f, -1000, 0.007f, 200, 0.011f, 100, 100, 5000};

// One second of a sine at 110 + 7 * voice Hz: 110 Hz for voice 0, 593 Hz for voice 69. The whole
// number of cycles lets the end run into the start without a jump when it loops.
std::vector<int16_t> Source(int voice) {
  std::vector<int16_t> s(kSourceRate);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * (110 + voice * 7) * static_cast<double>(i) / kSourceRate));
  return s;
}

// Gains run from 0.10 to 0.16, and a voice's six outputs all differ: voice 3 on output 5 gives 8 %
// 7 = 1, so 0.11.
float Gain(int voice, int output) { return 0.1f + 0.01f * static_cast<float>((voice + output) % 7); }

void BM_Mixer(benchmark::State &state) {
  Audio_SelectBackend(AUDIO_BACKEND_NULL);
  Audio_NullSetDevices({audio_null_device_t{audio_device_t{"Bench", "null:bench", kOutputs, kRate}, true}});
  Audio_Startup();
  Audio_OpenOutput(0, 0, 0);
  SND_Reverb reverb;
  reverb.SetPatch(kRoom);
  audio_voice_t *submix = Audio_CreateSubmixVoice(1, kRate);
  Audio_SetEffect(submix, &reverb);
  const std::vector<float> ones(kOutputs, 1.0f);
  Audio_SetOutputMatrix(submix, nullptr, 1, kOutputs, ones.data());
  std::vector<std::vector<int16_t>> sources;
  // Voices get raw pointers to the filters, so each filter has its own allocation and stays put
  // while this vector grows. The sample data in sources likewise keeps its address when the outer
  // vector reallocates.
  std::vector<std::unique_ptr<OcclusionLpfAPO>> filters;
  audio_format_t format;
  format.channels = 1;
  format.sampleRate = kSourceRate;
  format.bitsPerSample = 16;
  format.blockAlign = 2;
  format.avgBytesPerSec = kSourceRate * 2;
  for (int v = 0; v < kVoices; ++v) {
    sources.push_back(Source(v));
    audio_voice_t *sends[2] = {nullptr, submix};
    audio_voice_t *voice = Audio_CreateSourceVoice(format, 4.0f, nullptr, sends);
    filters.push_back(std::make_unique<OcclusionLpfAPO>(kRate));
    filters.back()->SetParameters(snd_lpf_params_t{1, 0, 0, kLevel, 0.25f});
    Audio_SetEffect(voice, filters.back().get());
    float matrix[kOutputs];
    for (int k = 0; k < kOutputs; ++k) matrix[k] = Gain(v, k);
    Audio_SetOutputMatrix(voice, nullptr, 1, kOutputs, matrix);
    // The plain loop repeats this send level as a literal 0.3f; the two must change together.
    const float send = 0.3f;
    Audio_SetOutputMatrix(voice, submix, 1, 1, &send);
    audio_buffer_t buffer;
    buffer.data = reinterpret_cast<const uint8_t *>(sources.back().data());
    buffer.bytes = static_cast<uint32_t>(sources.back().size() * 2);
    // Looping without end keeps all voices sounding however many iterations are run.
    buffer.loopCount = AUDIO_LOOP_INFINITE;
    Audio_SubmitBuffer(voice, buffer);
    Audio_SetFrequencyRatio(voice, kRatio);
    Audio_StartVoice(voice);
  }
  std::vector<float> out(kBlock * kOutputs);
  for (auto _ : state) {
    Audio_Mix(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  // 1000 iterations are about 10.67 s of sound; mixed in 0.1 s, they show as roughly 107.
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                  benchmark::Counter::kIsRate);
  // Must come before the return destroys the reverb, filters and samples that the voices point to.
  Audio_Shutdown();
}
BENCHMARK(BM_Mixer);

// The same work as one plain loop per voice over pre-decoded floats.
void BM_PlainLoop(benchmark::State &state) {
  struct voice_t {
    std::vector<float> samples;
    // Position and filter memory carry over from block to block, so the sound continues across
    // iterations.
    double position = 0;
    float memory = 0;
    float gains[kOutputs];
  };
  std::vector<voice_t> voices(kVoices);
  for (int v = 0; v < kVoices; ++v) {
    for (int16_t s : Source(v)) voices[static_cast<size_t>(v)].samples.push_back(s / 32768.0f);
    for (int k = 0; k < kOutputs; ++k) voices[static_cast<size_t>(v)].gains[k] = Gain(v, k);
  }
  const OcclusionLpfAPO::coefficients_t c = OcclusionLpfAPO::Coefficients(kLevel, 0.25f, kRate);
  SND_Reverb reverb;
  reverb.SetPatch(kRoom);
  // Source frames per output frame: 1.3 * 44100 / 48000 = 1.194375.
  const double step = static_cast<double>(kRatio) * kSourceRate / kRate;
  std::vector<float> out(kBlock * kOutputs), wet(kBlock), dry(kBlock);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    std::fill(wet.begin(), wet.end(), 0.0f);
    for (voice_t &v : voices) {
      const size_t n = v.samples.size();
      for (int f = 0; f < kBlock; ++f) {
        const size_t i = static_cast<size_t>(v.position);
        const float t = static_cast<float>(v.position - static_cast<double>(i));
        // The last sample interpolates towards sample 0, which closes the loop and avoids reading
        // past the end.
        const float s0 = v.samples[i], s1 = v.samples[i + 1 < n ? i + 1 : 0];
        dry[static_cast<size_t>(f)] = s0 + (s1 - s0) * t;
        v.position += step;
        // One subtraction is enough because the step is far smaller than n; it keeps position
        // below n, so the index above stays valid.
        if (v.position >= static_cast<double>(n)) v.position -= static_cast<double>(n);
      }
      for (int f = 0; f < kBlock; ++f) {
        v.memory = c.a * dry[static_cast<size_t>(f)] - c.b * v.memory;
        for (int k = 0; k < kOutputs; ++k) out[static_cast<size_t>(f * kOutputs + k)] += v.gains[k] * v.memory;
        wet[static_cast<size_t>(f)] += 0.3f * v.memory;
      }
    }
    // Runs once per block, after all voices have added their send, and leaves its result in wet.
    reverb.Process(wet.data(), kBlock, 1, kRate);
    for (int f = 0; f < kBlock; ++f)
      for (int k = 0; k < kOutputs; ++k) {
        float &o = out[static_cast<size_t>(f * kOutputs + k)];
        // The mono reverb goes equally to all six outputs, as the submix's matrix of ones does,
        // and the clamp follows the full sum.
        o = std::clamp(o + wet[static_cast<size_t>(f)], -1.0f, 1.0f);
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop);
}  // namespace
