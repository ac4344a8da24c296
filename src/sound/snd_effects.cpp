// The occlusion low-pass of every source voice and the reverb of the submix.
#include "sound/sound_public.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void AdvanceFade(OcclusionLpfAPO::fade_t *fade, float dt) {
  if (fade->rate <= 0) {
    fade->current = fade->target;
    return;
  }
  const float step = fade->rate * dt;
  if (fade->current < fade->target) fade->current = std::min(fade->current + step, fade->target);
  else fade->current = std::max(fade->current - step, fade->target);
}
constexpr float kFilterEpsilon = 0.0000152879f;
}  // namespace

OcclusionLpfAPO::coefficients_t OcclusionLpfAPO::Coefficients(float level, float mix, int sampleRate) {
  const float L = std::clamp(level, -80.0f, 0.0f);
  if (L >= -0.000001f) return coefficients_t{1, 1, 1, 0};
  const float f = std::clamp(mix, 0.0f, 0.99f);
  const float g = powf(10.0f, (1 - f) * L * 0.1f);
  const float w = cosf(31415.928f / static_cast<float>(sampleRate));
  const float r = sqrtf(std::max(0.0f, 2 * (1 - w) * g - (1 - w * w) * g * g));
  const float u = ((1 - w * g) - r) / (1 - g);
  const float t = powf(10.0f, f * L * 0.05f);
  return coefficients_t{g, t, t * (1 - u), -u};
}

void OcclusionLpfAPO::Apply(const snd_lpf_params_t &p) {
  if (p.mode == 1) {
    level.target = level.current = p.level1;
    mix.target = mix.current = p.mix1;
    return;
  }
  level.target = p.level0;
  mix.target = p.mix0;
  if (level.rate == 0) level.current = level.target;
  if (mix.rate == 0) mix.current = mix.target;
}

void OcclusionLpfAPO::Process(float *frames, int frameCount, int channels, int sampleRate) {
  snd_lpf_params_t p;
  if (params_.Take(&p)) Apply(p);
  if ((channels != 1 && channels != 2) || frameCount <= 0 || sampleRate <= 0) return;
  const float dt = static_cast<float>(frameCount) / static_cast<float>(masteringRate_ > 0 ? masteringRate_ : sampleRate);
  AdvanceFade(&level, dt);
  AdvanceFade(&mix, dt);
  const coefficients_t c = Coefficients(level.current, mix.current, sampleRate);
  a = c.a;
  b = c.b;
  const bool filters = fabsf(1 - a) > kFilterEpsilon && fabsf(b) > kFilterEpsilon;
  for (int ch = 0; ch < channels; ++ch) {
    float y = a * frames[ch] - b * memory[ch];
    frames[ch] = y;
    if (filters) {
      for (int n = 1; n < frameCount; ++n) {
        float &x = frames[n * channels + ch];
        y = a * x - b * y;
        x = y;
      }
    } else {
      y = frames[(frameCount - 1) * channels + ch];
    }
    memory[ch] = y;
  }
}

// ----- reverb -----
// The I3DL2 values as this reverb reads them (levels in millibels, 10^(mB / 2000) as a gain, -10000
// and below silent):
//   room            gain of everything the reverb puts out;
//   roomHF          gain at HFReference of a one-pole low-pass on the reverb's input;
//   roomRolloffFactor  distance roll-off, which the sound mixing applies before the send: unused here;
//   decayTime       seconds in which the late tail falls 60 dB (each delay line's feedback gain);
//   decayHFRatio    the decay time at HFReference relative to decayTime (each line's damping);
//   reflections, reflectionsDelay   gain and delay of four early taps (spread over 11 ms);
//   reverb, reverbDelay             gain of the late tail and its delay after the first reflection;
//   diffusion       0-100 %: strength of the two all-pass diffusers before the late lines;
//   density         0-100 %: the late lines' lengths, from half to full length;
//   HFReference     the frequency of roomHF and decayHFRatio.
namespace {
float MillibelGain(float mB) { return mB <= -10000 ? 0.0f : powf(10.0f, mB / 2000.0f); }

// The coefficient k of y[n] = (1 - k) x[n] + k y[n-1] whose gain at `frequency` is `gain` (<= 1).
float OnePoleFor(float gain, float frequency, int rate) {
  if (gain >= 0.9999f) return 0.0f;
  gain = std::max(gain, 0.0001f);
  const float c = cosf(2.0f * 3.14159265f * std::min(frequency, rate * 0.49f) / static_cast<float>(rate));
  const float g2 = gain * gain;
  const float p = 1 - g2 * c, q = 1 - g2;
  return std::clamp((p - sqrtf(std::max(0.0f, p * p - q * q))) / q, 0.0f, 0.999f);
}

constexpr int kLineLengths[4] = {1433, 1601, 1867, 2053};  // samples at 48 kHz, mutually prime
constexpr int kDiffuserLengths[2] = {142, 107};
constexpr float kReflectionSpread[4] = {0.0f, 0.0043f, 0.0071f, 0.0107f};

// A clamp that takes a field that is not a number (a fast file's globals are copied as they are) as
// the range's low end: the delays and lengths become ints.
float Held(float value, float lo, float hi) { return std::fmin(std::fmax(value, lo), hi); }
}  // namespace

void SND_Reverb::Configure(const snd_reverb_patch_t &patch, int rate) {
  patch_ = patch;
  rate_ = rate;
  configured_ = true;
  const float scale = static_cast<float>(rate) / 48000.0f;
  roomGain_ = MillibelGain(patch.room);
  inputHfCoefficient_ = OnePoleFor(MillibelGain(std::min(patch.roomHF, 0.0f)), patch.HFReference, rate);
  const float reflectionsDelay = Held(patch.reflectionsDelay, 0.0f, 0.3f);
  const float reverbDelay = Held(patch.reverbDelay, 0.0f, 0.1f);
  for (int i = 0; i < 4; ++i) reflectionTaps_[i] = static_cast<int>((reflectionsDelay + kReflectionSpread[i]) * rate);
  lateTap_ = static_cast<int>((reflectionsDelay + reverbDelay) * rate);
  predelay_.assign(static_cast<size_t>(std::max(lateTap_, reflectionTaps_[3]) + 1), 0.0f);
  predelayPos_ = 0;
  reflectionsGain_ = 0.5f * MillibelGain(patch.reflections);
  lateGain_ = MillibelGain(patch.reverb);
  diffusion_ = 0.6f * Held(patch.diffusion, 0.0f, 100.0f) / 100.0f;
  for (int i = 0; i < 2; ++i) {
    diffuser_[i].assign(static_cast<size_t>(std::max(1, static_cast<int>(kDiffuserLengths[i] * scale))), 0.0f);
    diffuserPos_[i] = 0;
  }
  const float density = 0.5f + 0.5f * Held(patch.density, 0.0f, 100.0f) / 100.0f;
  const float decay = std::fmax(patch.decayTime, 0.1f);
  const float hfDecay = decay * Held(patch.decayHFRatio, 0.1f, 2.0f);
  for (int i = 0; i < 4; ++i) {
    const int length = std::max(1, static_cast<int>(kLineLengths[i] * scale * density));
    line_[i].assign(static_cast<size_t>(length), 0.0f);
    linePos_[i] = 0;
    lineMemory_[i] = 0;
    // 60 dB over the decay time: each pass through a line of n samples loses 60 n / (T rate) dB.
    lineGain_[i] = powf(10.0f, -3.0f * length / (decay * rate));
    const float hfGain = powf(10.0f, -3.0f * length / (hfDecay * rate)) / lineGain_[i];
    lineDamp_[i] = OnePoleFor(std::min(hfGain, 1.0f), patch.HFReference, rate);
  }
  inputHfMemory_ = 0;
}

void SND_Reverb::Process(float *frames, int frameCount, int channels, int sampleRate) {
  snd_reverb_patch_t patch;
  // The same patch again keeps the tail that is ringing.
  if (params_.Take(&patch) && (!configured_ || memcmp(&patch, &patch_, sizeof(patch)) != 0))
    Configure(patch, sampleRate);
  else if (!configured_ || sampleRate != rate_)
    Configure(patch_, sampleRate);
  if (channels != 1) return;
  const size_t predelaySize = predelay_.size();
  for (int n = 0; n < frameCount; ++n) {
    const float x = frames[n];
    inputHfMemory_ = (1 - inputHfCoefficient_) * x + inputHfCoefficient_ * inputHfMemory_;
    predelay_[predelayPos_] = inputHfMemory_ * roomGain_;
    auto delayed = [&](int tap) { return predelay_[(predelayPos_ + predelaySize - static_cast<size_t>(tap)) % predelaySize]; };
    const float early = reflectionsGain_ * (delayed(reflectionTaps_[0]) - delayed(reflectionTaps_[1]) +
                                            delayed(reflectionTaps_[2]) - delayed(reflectionTaps_[3]));
    float u = delayed(lateTap_) * lateGain_;
    predelayPos_ = (predelayPos_ + 1) % predelaySize;
    for (int i = 0; i < 2; ++i) {
      std::vector<float> &d = diffuser_[i];
      const float held = d[diffuserPos_[i]];
      const float v = u + diffusion_ * held;
      d[diffuserPos_[i]] = v;
      u = held - diffusion_ * v;
      diffuserPos_[i] = (diffuserPos_[i] + 1) % d.size();
    }
    float out[4], damped[4];
    for (int i = 0; i < 4; ++i) {
      out[i] = line_[i][linePos_[i]];
      lineMemory_[i] = (1 - lineDamp_[i]) * out[i] + lineDamp_[i] * lineMemory_[i];
      damped[i] = lineMemory_[i] * lineGain_[i];
    }
    // Householder feedback: lossless mixing of the four lines.
    const float half = 0.5f * (damped[0] + damped[1] + damped[2] + damped[3]);
    for (int i = 0; i < 4; ++i) {
      line_[i][linePos_[i]] = damped[i] - half + u;
      linePos_[i] = (linePos_[i] + 1) % line_[i].size();
    }
    frames[n] = early + 0.5f * (out[0] + out[1] + out[2] + out[3]);
  }
}
