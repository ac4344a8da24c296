#pragma once
// Streaming tests: streamed files from the sound writer as loose files of the sandbox, aliases that
// stream them, and a loop that loads windows, runs the frame and renders through the null device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "snd_play_fixture.h"
#include "soundwriter/sound_writer.h"

namespace sndtest {

// Distinct, seeded 16-bit samples, so that a gap, a repeat or a reorder shows.
// Quiet halves them, for sums that must not clip.
inline std::vector<int16_t> Pattern(size_t count, uint32_t seed, bool quiet = false) {
  std::vector<int16_t> samples(count);
  uint32_t state = seed;
  for (int16_t &s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int16_t>(state >> 16) / (quiet ? 2 : 1));
  }
  return samples;
}

// A sample as heard on the output: a 2-D sound at full volume, under the mixer's global -5 dB.
inline float Level(int16_t sample) { return static_cast<float>(sample) / 32768.0f * std::pow(10.0f, -0.25f); }

class SoundStream : public SoundPlay {
 protected:
  void SetUp() override {
    SoundPlay::SetUp();
    SND_SetStreamReadHook(nullptr);
  }
  void TearDown() override {
    SND_SetStreamReadHook(nullptr);
    if (SND_IsStarted()) SND_StopSounds(0x20);
    for (int stream = 0; stream < SND_STREAM_CHANNELS; ++stream) SND_StopStream(stream);
    // Nothing of this test's files stays open or cached for the next.
    SND_CloseStreamFiles();
    SoundPlay::TearDown();
  }
  // A loose streamed file of the sandbox (its shared folder, where loose files are allowed).
  void WriteStream(const std::string &name, const std::vector<int16_t> &samples, bool looping, int channels = 1) {
    WriteLoose("sound/" + name, soundwriter::StreamedFile(samples, 48000, channels, looping));
  }
  void WriteLoose(const std::string &qpath, const std::vector<uint8_t> &bytes) {
    vkfixture::WriteFile(box_.base + "/main_shared/" + qpath, std::string(bytes.begin(), bytes.end()));
  }
  // Loads what the streams ask for, on this thread (the stream thread may take part).
  static void Pump() { SND_StreamUpdate(); }
  // One sound frame (a looping alias here has no owner that refreshes it each frame).
  static void StreamFrame() {
    Now() += 16;
    SND_Update();
  }
  // Runs the frames and renders output until `frames` left-channel samples are collected or the
  // channel goes quiet; the samples heard. Each frame renders what a device plays in 16 ms, so the
  // voice's two queued parts always outlast it.
  static std::vector<float> Listen(int channel, size_t frames, int chunk = 768) {
    std::vector<float> heard;
    for (int guard = 0; heard.size() < frames && guard < 1000000; ++guard) {
      Pump();
      StreamFrame();
      if (!SND_IsChannelActive(channel)) break;
      Audio_NullRender(chunk);
      const auto out = Audio_NullOutput();
      for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
    }
    return heard;
  }
  // Waits (without a time limit that a loaded machine could miss) for a condition of another thread.
  template <typename F>
  static bool WaitFor(F &&done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  static snd_stream_t &StreamRecord(int stream) { return SND_StreamMemory().streams[stream]; }
  static int AttachedWindows(int stream) {
    snd_stream_t &s = StreamRecord(stream);
    SpinLockGuard hold(&s.lock);
    return (s.window[0] ? 1 : 0) + (s.window[1] ? 1 : 0);
  }
  static int HeldWindows() {
    int held = 0;
    for (int i = 0; i < SND_STREAM_WINDOW_COUNT; ++i) held += SND_StreamMemory().windowTable[i].refCount.load() ? 1 : 0;
    return held;
  }
};

}  // namespace sndtest
