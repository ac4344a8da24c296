// The mixer both backends pull: voices, their queues and sends, decoding to float, linear
// resampling, the voice effects, the gain matrices and the final clamp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/audio/audio_local.h"

namespace {
struct send_t {
  audio_voice_t *destination;  // null: the output
  std::vector<float> matrix;   // destination channels x source channels
};

struct queued_t {
  audio_buffer_t desc;
  std::vector<float> frames;
  uint32_t frameCount = 0;
  uint32_t playEnd = 0, loopBegin = 0, loopEnd = 0, loopsLeft = 0;
};

struct output_t {
  bool open = false;
  int channels = 0;
  int rate = 0;
};

// Chosen at first use, so that a process may set its environment first.
int g_backendChoice = -1;
audio_backend_t Current() {
  if (g_backendChoice < 0) g_backendChoice = Audio_DefaultBackend();
  return static_cast<audio_backend_t>(g_backendChoice);
}
bool g_started = false;
output_t g_output;
std::vector<audio_voice_t *> g_sources;
std::vector<audio_voice_t *> g_submixes;
std::vector<float> g_voiceScratch;
bool g_generalMixOnly = false;

const audio_backend_ops_t &Ops() { return Current() == AUDIO_BACKEND_SDL ? Audio_SdlOps() : Audio_NullOps(); }
}  // namespace

struct audio_voice_t {
  bool source = false;
  int channels = 0;
  int rate = 0;
  float maxRatio = 1;
  float ratio = 1;
  audio_format_t format;
  audio_voice_callback_t *callback = nullptr;
  audio_effect_t *effect = nullptr;
  std::vector<send_t> sends;
  std::deque<queued_t> queue;
  bool running = false;
  uint32_t position = 0;  // frame of the front buffer
  double fraction = 0;    // between `position` and the next frame
  uint64_t framesPlayed = 0;
  std::vector<float> input;  // submixes: what their sources sent this pass
};

std::recursive_mutex &Audio_Lock() {
  static std::recursive_mutex lock;
  return lock;
}

void Audio_SetGeneralMixOnly(bool general) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  g_generalMixOnly = general;
}

audio_backend_t Audio_DefaultBackend() {
  const char *choice = getenv("VK_AUDIO");
  return choice && !strcmp(choice, "null") ? AUDIO_BACKEND_NULL : AUDIO_BACKEND_SDL;
}

void Audio_SelectBackend(audio_backend_t backend) {
  if (backend == Current()) return;
  Audio_Shutdown();
  g_backendChoice = backend;
}
audio_backend_t Audio_Backend() { return Current(); }

bool Audio_Startup() {
  if (!g_started) g_started = Ops().startup();
  return g_started;
}

void Audio_Shutdown() {
  Audio_CloseCapture();
  Audio_CloseOutput();
  if (g_started) Ops().shutdown();
  g_started = false;
}

int Audio_GetDeviceCount() { return g_started ? Ops().deviceCount() : 0; }
bool Audio_GetDevice(int index, audio_device_t *device) {
  if (!g_started || index < 0 || index >= Ops().deviceCount()) return false;
  return Ops().device(index, device);
}

bool Audio_OpenOutput(int index, int channels, int sampleRate) {
  Audio_CloseOutput();
  audio_device_t device;
  if (!Audio_GetDevice(index, &device)) return false;
  if (channels < 0 || channels > AUDIO_MAX_OUTPUT_CHANNELS || sampleRate < 0 || sampleRate > AUDIO_MAX_OUTPUT_RATE)
    return false;
  if (!channels) channels = std::clamp(device.channels, 1, AUDIO_MAX_OUTPUT_CHANNELS);
  if (!sampleRate) sampleRate = std::clamp(device.sampleRate > 0 ? device.sampleRate : 48000, 8000, AUDIO_MAX_OUTPUT_RATE);
  {
    std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
    g_output = output_t{true, channels, sampleRate};
  }
  if (!Ops().open(index, channels, sampleRate)) {
    std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
    g_output = output_t{};
    return false;
  }
  return true;
}

void Audio_CloseOutput() {
  if (!Audio_OutputOpen()) return;
  // The backend's thread stops before the voices go.
  Ops().close();
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  for (audio_voice_t *voice : g_sources) delete voice;
  for (audio_voice_t *voice : g_submixes) delete voice;
  g_sources.clear();
  g_submixes.clear();
  g_output = output_t{};
}

// The mixing thread reads the output too: every look goes through the lock.
bool Audio_OutputOpen() {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return g_output.open;
}
int Audio_OutputChannels() {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return g_output.open ? g_output.channels : 0;
}
int Audio_OutputRate() {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return g_output.open ? g_output.rate : 0;
}

namespace {
std::vector<float> DefaultMatrix(int sourceChannels, int destinationChannels) {
  std::vector<float> matrix(static_cast<size_t>(sourceChannels * destinationChannels), 0.0f);
  for (int d = 0; d < destinationChannels; ++d)
    for (int s = 0; s < sourceChannels; ++s)
      if (s == d || sourceChannels == 1) matrix[static_cast<size_t>(d * sourceChannels + s)] = 1.0f;
  return matrix;
}

bool KnownVoice(const audio_voice_t *voice) {
  return std::find(g_sources.begin(), g_sources.end(), voice) != g_sources.end() ||
         std::find(g_submixes.begin(), g_submixes.end(), voice) != g_submixes.end();
}

int DestinationChannels(const audio_voice_t *destination) {
  return destination ? destination->channels : g_output.channels;
}

bool MakeSends(audio_voice_t *voice, std::span<audio_voice_t *const> sends, bool allowSubmixes) {
  if (sends.empty()) {
    voice->sends.push_back(send_t{nullptr, DefaultMatrix(voice->channels, g_output.channels)});
    return true;
  }
  for (audio_voice_t *destination : sends) {
    if (destination && (!allowSubmixes || std::find(g_submixes.begin(), g_submixes.end(), destination) == g_submixes.end()))
      return false;
    voice->sends.push_back(send_t{destination, DefaultMatrix(voice->channels, DestinationChannels(destination))});
  }
  return true;
}

bool ValidFormat(const audio_format_t &f) {
  if (f.channels < 1 || f.channels > AUDIO_MAX_VOICE_CHANNELS || f.sampleRate < 1 || f.sampleRate > 384000) return false;
  switch (f.tag) {
    case AUDIO_FORMAT_PCM:
      return (f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32) &&
             f.blockAlign == f.channels * f.bitsPerSample / 8;
    case AUDIO_FORMAT_FLOAT:
      return f.bitsPerSample == 32 && f.blockAlign == f.channels * 4;
    case AUDIO_FORMAT_ADPCM:
      return f.blockAlign > 0 && f.samplesPerBlock > 0 && f.bitsPerSample == 4 && f.channels <= 2;
    case AUDIO_FORMAT_WMA:
      return f.blockAlign > 0 && f.avgBytesPerSec > 0;
    default:
      return false;
  }
}
}  // namespace

audio_voice_t *Audio_CreateSubmixVoice(int channels, int sampleRate, std::span<audio_voice_t *const> sends) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  // Submixes run at the output rate: the mixer resamples only at the sources.
  if (!g_output.open || channels < 1 || channels > AUDIO_MAX_VOICE_CHANNELS || sampleRate != g_output.rate) return nullptr;
  auto voice = std::make_unique<audio_voice_t>();
  voice->channels = channels;
  voice->rate = sampleRate;
  if (!MakeSends(voice.get(), sends, false)) return nullptr;
  g_submixes.push_back(voice.get());
  return voice.release();
}

audio_voice_t *Audio_CreateSourceVoice(const audio_format_t &format, float maxFrequencyRatio,
                                       audio_voice_callback_t *callback, std::span<audio_voice_t *const> sends) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!g_output.open || !ValidFormat(format) || !(maxFrequencyRatio >= AUDIO_MIN_FREQUENCY_RATIO)) return nullptr;
  auto voice = std::make_unique<audio_voice_t>();
  voice->source = true;
  voice->channels = format.channels;
  voice->rate = static_cast<int>(format.sampleRate);
  voice->maxRatio = std::min(maxFrequencyRatio, 1024.0f);
  voice->format = format;
  voice->callback = callback;
  if (!MakeSends(voice.get(), sends, true)) return nullptr;
  g_sources.push_back(voice.get());
  return voice.release();
}

void Audio_DestroyVoice(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!voice || !KnownVoice(voice)) return;
  std::erase(g_sources, voice);
  std::erase(g_submixes, voice);
  // Sources that sent to a destroyed submix lose that send.
  for (audio_voice_t *source : g_sources)
    std::erase_if(source->sends, [voice](const send_t &send) { return send.destination == voice; });
  delete voice;
}

void Audio_SetEffect(audio_voice_t *voice, audio_effect_t *effect) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (KnownVoice(voice)) voice->effect = effect;
}

bool Audio_SetOutputMatrix(audio_voice_t *voice, audio_voice_t *destination, int sourceChannels,
                           int destinationChannels, const float *matrix) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!KnownVoice(voice) || !matrix || sourceChannels != voice->channels) return false;
  for (send_t &send : voice->sends) {
    if (send.destination != destination) continue;
    if (destinationChannels != DestinationChannels(destination)) return false;
    send.matrix.assign(matrix, matrix + sourceChannels * destinationChannels);
    return true;
  }
  return false;
}

bool Audio_GetOutputMatrix(audio_voice_t *voice, audio_voice_t *destination, std::vector<float> *matrix) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!KnownVoice(voice)) return false;
  for (const send_t &send : voice->sends)
    if (send.destination == destination) {
      *matrix = send.matrix;
      return true;
    }
  return false;
}

bool Audio_DecodeBuffer(const audio_format_t &format, const audio_buffer_t &buffer, std::vector<float> *frames,
                        std::string *error) {
  frames->clear();
  if (!ValidFormat(format)) {
    *error = "unsupported format";
    return false;
  }
  if (!buffer.data || !buffer.bytes) {
    *error = "empty buffer";
    return false;
  }
  if (format.tag == AUDIO_FORMAT_ADPCM || format.tag == AUDIO_FORMAT_WMA) return Audio_DecodeCodec(format, buffer, frames, error);
  const size_t count = buffer.bytes / format.blockAlign * format.channels;
  frames->resize(count);
  const uint8_t *p = buffer.data;
  const int bytes = format.bitsPerSample / 8;
  for (size_t i = 0; i < count; ++i, p += bytes) {
    float value;
    if (format.tag == AUDIO_FORMAT_FLOAT) {
      memcpy(&value, p, 4);
    } else if (bytes == 1) {
      value = (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    } else if (bytes == 2) {
      value = static_cast<int16_t>(p[0] | p[1] << 8) * (1.0f / 32768.0f);
    } else if (bytes == 3) {
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
      value = static_cast<float>(v) * (1.0f / 8388608.0f);
    } else {
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
      value = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
    (*frames)[i] = value;
  }
  if (count == 0) {
    *error = "buffer shorter than one frame";
    return false;
  }
  return true;
}

bool Audio_SubmitBuffer(audio_voice_t *voice, const audio_buffer_t &buffer) {
  // Decoding happens outside the lock: the mixing thread goes on meanwhile.
  audio_format_t format;
  {
    std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
    if (!KnownVoice(voice) || !voice->source) return false;
    format = voice->format;
  }
  queued_t queued;
  queued.desc = buffer;
  std::string error;
  if (!Audio_DecodeBuffer(format, buffer, &queued.frames, &error)) return false;
  queued.frameCount = static_cast<uint32_t>(queued.frames.size() / format.channels);
  const uint64_t playEnd = buffer.playLength ? uint64_t{buffer.playBegin} + buffer.playLength : queued.frameCount;
  if (buffer.playBegin >= queued.frameCount || playEnd > queued.frameCount) return false;
  queued.playEnd = static_cast<uint32_t>(playEnd);
  if (buffer.loopCount) {
    const uint64_t loopEnd = buffer.loopLength ? uint64_t{buffer.loopBegin} + buffer.loopLength : queued.playEnd;
    if (buffer.loopBegin >= loopEnd || loopEnd > queued.playEnd) return false;
    queued.loopBegin = buffer.loopBegin;
    queued.loopEnd = static_cast<uint32_t>(loopEnd);
    queued.loopsLeft = buffer.loopCount;
  }
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!KnownVoice(voice)) return false;
  if (voice->queue.empty()) {
    voice->position = buffer.playBegin;
    voice->fraction = 0;
  }
  voice->queue.push_back(std::move(queued));
  return true;
}

void Audio_FlushBuffers(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!KnownVoice(voice) || voice->queue.empty()) return;
  // A running voice keeps the buffer it is playing; a stopped one drops every buffer.
  const size_t keep = voice->running ? 1 : 0;
  while (voice->queue.size() > keep) {
    void *context = voice->queue.back().desc.context;
    voice->queue.pop_back();
    if (voice->callback) voice->callback->OnBufferEnd(context);
  }
  if (voice->queue.empty()) voice->position = 0, voice->fraction = 0;
}

void Audio_StartVoice(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (KnownVoice(voice)) voice->running = true;
}
void Audio_StopVoice(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (KnownVoice(voice)) voice->running = false;
}
bool Audio_VoiceRunning(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return KnownVoice(voice) && voice->running;
}

audio_voice_state_t Audio_GetVoiceState(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  audio_voice_state_t state;
  if (!KnownVoice(voice)) return state;
  state.buffersQueued = static_cast<int>(voice->queue.size());
  state.currentContext = voice->queue.empty() ? nullptr : voice->queue.front().desc.context;
  state.framesPlayed = voice->framesPlayed;
  return state;
}

void Audio_SetFrequencyRatio(audio_voice_t *voice, float ratio) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!KnownVoice(voice) || !voice->source) return;
  if (!(ratio >= AUDIO_MIN_FREQUENCY_RATIO)) ratio = AUDIO_MIN_FREQUENCY_RATIO;
  voice->ratio = std::min(ratio, voice->maxRatio);
}

float Audio_GetFrequencyRatio(audio_voice_t *voice) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return KnownVoice(voice) ? voice->ratio : 0.0f;
}

namespace {
const float kSilence[AUDIO_MAX_VOICE_CHANNELS] = {};

// Source frames per output frame.
double Step(const audio_voice_t *voice) { return static_cast<double>(voice->ratio) * voice->rate / g_output.rate; }

// The frame after the current one, through loops and into the next buffer.
const float *NextFrame(const audio_voice_t *voice) {
  const queued_t &b = voice->queue.front();
  const uint32_t channels = static_cast<uint32_t>(voice->channels);
  const uint32_t limit = b.loopsLeft ? b.loopEnd : b.playEnd;
  if (voice->position + 1 < limit) return &b.frames[(voice->position + 1) * channels];
  if (b.loopsLeft) return &b.frames[b.loopBegin * channels];
  if (voice->queue.size() > 1) {
    const queued_t &n = voice->queue[1];
    return &n.frames[n.desc.playBegin * channels];
  }
  return kSilence;
}

// Steps one frame on; false when the voice ran out of buffers.
bool Advance(audio_voice_t *voice) {
  queued_t &b = voice->queue.front();
  ++voice->position;
  ++voice->framesPlayed;
  if (b.loopsLeft && voice->position >= b.loopEnd) {
    voice->position = b.loopBegin;
    if (b.loopsLeft != AUDIO_LOOP_INFINITE) --b.loopsLeft;
    return true;
  }
  if (voice->position < b.playEnd) return true;
  const audio_buffer_t finished = b.desc;
  voice->queue.pop_front();
  voice->position = voice->queue.empty() ? 0 : voice->queue.front().desc.playBegin;
  if (voice->callback) {
    voice->callback->OnBufferEnd(finished.context);
    if (finished.flags & AUDIO_END_OF_STREAM) voice->callback->OnStreamEnd();
  }
  return !voice->queue.empty();
}

// Resamples the voice's queue into `out` (frames x voice channels); the frames not reached are 0.
// C is the channel count when known at compile time (0: read it from the voice).
template <int C>
void RenderSourceAs(audio_voice_t *voice, float *out, int frames) {
  const int channels = C ? C : voice->channels;
  const double step = Step(voice);
  int f = 0;
  bool more = true;
  while (more && f < frames && !voice->queue.empty()) {
    const queued_t &b = voice->queue.front();
    const uint32_t limit = b.loopsLeft ? b.loopEnd : b.playEnd;
    const float *data = b.frames.data();
    // The common case in locals: frames inside this buffer, before its loop end or its end.
    uint32_t position = voice->position;
    double fraction = voice->fraction;
    uint64_t played = voice->framesPlayed;
    bool atLimit = false;
    for (; f < frames; ++f) {
      const float *s0 = data + static_cast<size_t>(position) * static_cast<uint32_t>(channels);
      float *o = out + f * channels;
      if (fraction == 0) {
        for (int c = 0; c < channels; ++c) o[c] = s0[c];
      } else if (position + 1 < limit) {
        const float t = static_cast<float>(fraction);
        for (int c = 0; c < channels; ++c) o[c] = s0[c] + (s0[c + channels] - s0[c]) * t;
      } else {
        voice->position = position;
        const float *s1 = NextFrame(voice);
        const float t = static_cast<float>(fraction);
        for (int c = 0; c < channels; ++c) o[c] = s0[c] + (s1[c] - s0[c]) * t;
      }
      fraction += step;
      while (fraction >= 1.0 && position + 1 < limit) {
        fraction -= 1.0;
        ++position;
        ++played;
      }
      if (fraction >= 1.0) {
        atLimit = true;
        ++f;
        break;
      }
    }
    voice->position = position;
    voice->fraction = fraction;
    voice->framesPlayed = played;
    if (!atLimit) break;
    // A loop wrap or a buffer end: the queue's state moves on, one frame at a time.
    while (voice->fraction >= 1.0) {
      voice->fraction -= 1.0;
      if (!(more = Advance(voice))) {
        voice->fraction = 0;
        break;
      }
    }
  }
  std::fill(out + static_cast<size_t>(f) * channels, out + static_cast<size_t>(frames) * channels, 0.0f);
}

void RenderSource(audio_voice_t *voice, float *out, int frames) {
  if (voice->channels == 1) RenderSourceAs<1>(voice, out, frames);
  else if (voice->channels == 2) RenderSourceAs<2>(voice, out, frames);
  else RenderSourceAs<0>(voice, out, frames);
}

// Whether the voice's next `frames` output frames all fall inside its current buffer, short of its
// loop end or end, with room for the interpolation's next frame: then nothing but the position moves.
bool Interior(const audio_voice_t *voice, int frames) {
  const double step = Step(voice);
  const queued_t &b = voice->queue.front();
  const uint32_t limit = b.loopsLeft ? b.loopEnd : b.playEnd;
  // The margin covers the rounding of the fraction's sums. A play start may lie past the loop's end.
  const double reach = voice->fraction + step * frames + 2.0;
  return reach < static_cast<double>(limit) - static_cast<double>(voice->position);
}

// Resamples L mono voices that stay inside their buffers (Interior) side by side, each into its own
// `frames` floats at out + l * frames. The values are those of RenderSourceAs; what differs is that
// each voice's chain of fraction sums, which bounds one voice's speed, runs beside the others.
template <int L>
void RenderInteriorMono(audio_voice_t *const *voices, float *out, int frames) {
  const float *data[L];
  uint32_t position[L];
  double fraction[L], step[L];
  for (int l = 0; l < L; ++l) {
    const audio_voice_t *v = voices[l];
    step[l] = Step(v);
    data[l] = v->queue.front().frames.data();
    position[l] = v->position;
    fraction[l] = v->fraction;
  }
  for (int f = 0; f < frames; ++f)
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      const float *s0 = data[l] + position[l];
      float *o = out + l * frames + f;
      if (fraction[l] == 0) *o = s0[0];
      else *o = s0[0] + (s0[1] - s0[0]) * static_cast<float>(fraction[l]);
      fraction[l] += step[l];
      // Whole frames off at once: taking a whole number from the fraction is exact, so this is the
      // one-at-a-time subtraction's value, without a branch that follows the ratio's pattern.
      const uint32_t whole = static_cast<uint32_t>(static_cast<int64_t>(fraction[l]));
      fraction[l] -= static_cast<double>(whole);
      position[l] += whole;
    }
  for (int l = 0; l < L; ++l) {
    audio_voice_t *v = voices[l];
    v->framesPlayed += position[l] - v->position;
    v->position = position[l];
    v->fraction = fraction[l];
  }
}

// A mono source into D destination channels, the common case of the game's voices.
template <int D>
void SendMono(const float *in, int frames, const float *m, float *dest) {
  float gains[D];
  for (int k = 0; k < D; ++k) gains[k] = m[k];
  for (int f = 0; f < frames; ++f) {
    const float v = in[f];
    float *d = dest + f * D;
    for (int k = 0; k < D; ++k) d[k] += gains[k] * v;
  }
}

// A mono source into two destinations in one pass, the game's dry and reverb sends: each
// destination sample gets the same sum in the same order as from two passes.
template <int D0, int D1>
void SendMonoPair(const float *in, int frames, const float *m0, float *dest0, const float *m1, float *dest1) {
  float g0[D0], g1[D1];
  for (int k = 0; k < D0; ++k) g0[k] = m0[k];
  for (int k = 0; k < D1; ++k) g1[k] = m1[k];
  for (int f = 0; f < frames; ++f) {
    const float v = in[f];
    float *d0 = dest0 + f * D0;
    float *d1 = dest1 + f * D1;
    // Unrolled, the gains stay in registers.
#pragma GCC unroll 8
    for (int k = 0; k < D0; ++k) d0[k] += g0[k] * v;
#pragma GCC unroll 8
    for (int k = 0; k < D1; ++k) d1[k] += g1[k] * v;
  }
}

template <int D0>
bool SendMonoPairTo(int dc1, const float *in, int frames, const float *m0, float *dest0, const float *m1,
                    float *dest1) {
  switch (dc1) {
    case 1: SendMonoPair<D0, 1>(in, frames, m0, dest0, m1, dest1); return true;
    case 2: SendMonoPair<D0, 2>(in, frames, m0, dest0, m1, dest1); return true;
    default: return false;
  }
}

float *Destination(const send_t &send, float *output) { return send.destination ? send.destination->input.data() : output; }

// The two sends of a mono voice in one pass; false for the layouts it has no kernel for.
bool SendFused(const audio_voice_t *voice, const float *in, int frames, float *output) {
  if (voice->channels != 1 || voice->sends.size() != 2) return false;
  const send_t &a = voice->sends[0], &b = voice->sends[1];
  float *dest0 = Destination(a, output), *dest1 = Destination(b, output);
  const int dc1 = DestinationChannels(b.destination);
  const float *m0 = a.matrix.data(), *m1 = b.matrix.data();
  switch (DestinationChannels(a.destination)) {
    case 1: return SendMonoPairTo<1>(dc1, in, frames, m0, dest0, m1, dest1);
    case 2: return SendMonoPairTo<2>(dc1, in, frames, m0, dest0, m1, dest1);
    case 6: return SendMonoPairTo<6>(dc1, in, frames, m0, dest0, m1, dest1);
    case 8: return SendMonoPairTo<8>(dc1, in, frames, m0, dest0, m1, dest1);
    default: return false;
  }
}

void Send(const audio_voice_t *voice, const float *in, int frames, float *output) {
  const int sc = voice->channels;
  for (const send_t &send : voice->sends) {
    float *dest = Destination(send, output);
    const int dc = DestinationChannels(send.destination);
    const float *m = send.matrix.data();
    if (sc == 1) {
      switch (dc) {
        case 1: SendMono<1>(in, frames, m, dest); break;
        case 2: SendMono<2>(in, frames, m, dest); break;
        case 6: SendMono<6>(in, frames, m, dest); break;
        case 8: SendMono<8>(in, frames, m, dest); break;
        default:
          for (int f = 0; f < frames; ++f)
            for (int k = 0; k < dc; ++k) dest[f * dc + k] += m[k] * in[f];
      }
      continue;
    }
    for (int f = 0; f < frames; ++f) {
      const float *s = in + f * sc;
      float *d = dest + f * dc;
      for (int k = 0; k < dc; ++k) {
        float sum = 0;
        for (int j = 0; j < sc; ++j) sum += m[k * sc + j] * s[j];
        d[k] += sum;
      }
    }
  }
}
}  // namespace

namespace {
void MixOpen(float *out, int frames);
}  // namespace

void Audio_Mix(float *out, int frames) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!g_output.open || frames <= 0) return;
  MixOpen(out, frames);
}

void Audio_MixBytes(uint8_t *stream, int bytes) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  const int frameBytes = g_output.open ? g_output.channels * static_cast<int>(sizeof(float)) : 0;
  if (!frameBytes || bytes % frameBytes) {
    std::fill(stream, stream + bytes, uint8_t{0});
    return;
  }
  MixOpen(reinterpret_cast<float *>(stream), bytes / frameBytes);
}

namespace {
// Mono voices resampled side by side: a few, so that their chains overlap without spilling.
constexpr int kLanes = 4;
std::vector<float> g_laneScratch;

// The voice's effect, then its sends.
void Finish(audio_voice_t *voice, float *samples, int frames, float *out) {
  if (voice->effect) voice->effect->Process(samples, frames, voice->channels, g_output.rate);
  if (g_generalMixOnly || !SendFused(voice, samples, frames, out)) Send(voice, samples, frames, out);
}

void MixOpen(float *out, int frames) {
  std::fill(out, out + static_cast<size_t>(frames) * g_output.channels, 0.0f);
  for (audio_voice_t *submix : g_submixes) submix->input.assign(static_cast<size_t>(frames) * submix->channels, 0.0f);
  g_laneScratch.resize(static_cast<size_t>(kLanes) * static_cast<size_t>(frames));
  // Voices wait here to be resampled together; they finish in their own order, so every destination
  // sums them as it would one by one. Resampling inside a buffer calls back nothing.
  audio_voice_t *lanes[kLanes];
  int waiting = 0;
  auto flush = [&] {
    if (waiting == kLanes) RenderInteriorMono<kLanes>(lanes, g_laneScratch.data(), frames);
    else
      for (int l = 0; l < waiting; ++l) RenderSource(lanes[l], g_laneScratch.data() + l * frames, frames);
    for (int l = 0; l < waiting; ++l) Finish(lanes[l], g_laneScratch.data() + l * frames, frames, out);
    waiting = 0;
  };
  // A callback may destroy voices: walk a copy and skip the ones gone.
  const std::vector<audio_voice_t *> sources = g_sources;
  for (audio_voice_t *voice : sources) {
    if (!KnownVoice(voice) || !voice->running || voice->queue.empty()) continue;
    if (!g_generalMixOnly && voice->channels == 1 && Interior(voice, frames)) {
      lanes[waiting++] = voice;
      if (waiting == kLanes) flush();
      continue;
    }
    flush();
    g_voiceScratch.resize(static_cast<size_t>(frames) * voice->channels);
    RenderSource(voice, g_voiceScratch.data(), frames);
    if (!KnownVoice(voice)) continue;
    Finish(voice, g_voiceScratch.data(), frames, out);
  }
  flush();
  for (audio_voice_t *submix : g_submixes) {
    if (submix->effect) submix->effect->Process(submix->input.data(), frames, submix->channels, g_output.rate);
    Send(submix, submix->input.data(), frames, out);
  }
  Audio_MixTalkers(out, frames, g_output.channels, g_output.rate);
  for (size_t i = 0, n = static_cast<size_t>(frames) * g_output.channels; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}
}  // namespace
