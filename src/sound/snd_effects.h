#pragma once
// The two audio effects of the sound output: the occlusion low-pass that every source voice carries,
// and the reverb of the one-channel submix.
#include <vector>

#include "database/database_public.h"
#include "platform/audio/audio_public.h"

struct snd_lpf_params_t {
  int mode;  // 0: fade toward level0/mix0; 1: set level1/mix1 at once
  float level0, mix0;
  float level1, mix1;
};

class OcclusionLpfAPO : public audio_effect_t {
 public:
  explicit OcclusionLpfAPO(int masteringRate) : masteringRate_(masteringRate) {}
  // Any thread; reaches the mixing thread lock-free.
  void SetParameters(const snd_lpf_params_t &params) { params_.Set(params); }
  void Process(float *frames, int frameCount, int channels, int sampleRate) override;
  // The coefficients of y[n] = a x[n] - b y[n-1] for a level in dB, a mix and a sample rate, with the
  // two gains they come from.
  struct coefficients_t {
    float g, t, a, b;
  };
  static coefficients_t Coefficients(float level, float mix, int sampleRate);

  struct fade_t {
    float current, target, rate;
  };
  fade_t level{0, 0, 200};
  fade_t mix{0.25f, 0.25f, 5};
  float a = 1, b = 0;
  float memory[2] = {0, 0};

 private:
  void Apply(const snd_lpf_params_t &params);
  audio_params_t<snd_lpf_params_t> params_;
  int masteringRate_;
};

// The submix reverb: early reflections from a tapped delay line and a late tail from a feedback delay
// network of four lines, driven by the twelve I3DL2 values of a reverb patch. Mono in and out.
class SND_Reverb : public audio_effect_t {
 public:
  void SetPatch(const snd_reverb_patch_t &patch) { params_.Set(patch); }
  void Process(float *frames, int frameCount, int channels, int sampleRate) override;

 private:
  void Configure(const snd_reverb_patch_t &patch, int sampleRate);
  audio_params_t<snd_reverb_patch_t> params_;
  // Silent until a patch arrives.
  snd_reverb_patch_t patch_{"", -10000, 0, 0, 1, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};
  bool configured_ = false;
  int rate_ = 0;
  // Input: high-frequency room filter, then the pre-delay line.
  float roomGain_ = 0, inputHfCoefficient_ = 0, inputHfMemory_ = 0;
  std::vector<float> predelay_;
  size_t predelayPos_ = 0;
  int reflectionTaps_[4] = {}, lateTap_ = 0;
  float reflectionsGain_ = 0, lateGain_ = 0;
  // Diffusion all-passes and the four late lines with their damping.
  std::vector<float> diffuser_[2];
  size_t diffuserPos_[2] = {};
  float diffusion_ = 0;
  std::vector<float> line_[4];
  size_t linePos_[4] = {};
  float lineGain_[4] = {}, lineDamp_[4] = {}, lineMemory_[4] = {};
};
