#pragma once
// The audio output interface: a device list, one output of at most 8 channels and 48 kHz, submix
// voices with one effect, and source voices that play queued buffers (PCM, MS-ADPCM or xWMA) at a
// frequency ratio through a gain matrix per destination. One mixer serves both backends: it decodes,
// resamples by linear interpolation, runs the voice's effect, applies the matrices and clamps.
// Backends: null (mixes into memory when the caller asks, devices scripted by tests) and SDL2 (SDL's
// audio thread pulls the mixer). Voice callbacks and effects run on the mixing thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int AUDIO_MAX_OUTPUT_CHANNELS = 8;
constexpr int AUDIO_MAX_OUTPUT_RATE = 48000;
constexpr int AUDIO_MAX_VOICE_CHANNELS = 8;
// A buffer with this flag is the last of its stream: the voice's stream end follows it.
constexpr uint32_t AUDIO_END_OF_STREAM = 0x40;
// Loop count that repeats the loop region for ever.
constexpr uint32_t AUDIO_LOOP_INFINITE = 255;
constexpr float AUDIO_MIN_FREQUENCY_RATIO = 1.0f / 1024.0f;

enum audio_format_tag_t : uint16_t {
  AUDIO_FORMAT_PCM = 1,
  AUDIO_FORMAT_ADPCM = 2,
  AUDIO_FORMAT_FLOAT = 3,
  AUDIO_FORMAT_WMA = 0x161,
};

struct audio_device_t {
  std::string name;
  std::string id;  // stable across runs for the same device
  int channels = 0;
  int sampleRate = 0;
};

// A wave format record. `extra` holds the bytes that follow the 18-byte record (the codec's set-up).
struct audio_format_t {
  uint16_t tag = AUDIO_FORMAT_PCM;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t samplesPerBlock = 0;  // ADPCM
  std::vector<uint8_t> extra;
};

// One piece of sound to play. Positions and lengths are in frames of the decoded sound; a length of
// 0 means to the end. `packets` (xWMA) are the cumulative decoded byte counts, one per packet of
// `blockAlign` bytes. The mixer decodes the bytes when they are submitted, so the caller may reuse
// them as soon as the submission returns; the buffer's end callback still says when it was played.
struct audio_buffer_t {
  uint32_t flags = 0;
  uint32_t bytes = 0;
  const uint8_t *data = nullptr;
  uint32_t playBegin = 0, playLength = 0;
  uint32_t loopBegin = 0, loopLength = 0, loopCount = 0;
  const uint32_t *packets = nullptr;
  uint32_t packetCount = 0;
  void *context = nullptr;
};

// Called on the mixing thread, which holds the mixer's lock (voice calls from here are allowed).
class audio_voice_callback_t {
 public:
  virtual ~audio_voice_callback_t() = default;
  virtual void OnStreamEnd() {}
  virtual void OnBufferEnd(void * /*context*/) {}
};

// An effect processes interleaved float frames in place on the mixing thread, at the output rate.
// Its parameters must reach it lock-free (see audio_params_t).
class audio_effect_t {
 public:
  virtual ~audio_effect_t() = default;
  virtual void Process(float *frames, int frameCount, int channels, int sampleRate) = 0;
};

// Lock-free parameter hand-over from one setting thread to the mixing thread: the setter writes a
// free slot and publishes it; the reader takes the newest published slot when there is one.
template <typename T>
class audio_params_t {
 public:
  void Set(const T &value) {
    slots_[back_] = value;
    back_ = published_.exchange(back_ | kFresh) & kIndex;
  }
  // The newest value; true when it changed since the last call.
  bool Take(T *value) {
    if (!(published_.load() & kFresh)) return false;
    front_ = published_.exchange(front_) & kIndex;
    *value = slots_[front_];
    return true;
  }

 private:
  static constexpr int kFresh = 4, kIndex = 3;
  T slots_[3]{};
  int back_ = 0, front_ = 1;
  std::atomic<int> published_{2};
};

struct audio_voice_t;

struct audio_voice_state_t {
  int buffersQueued = 0;  // including the one playing
  void *currentContext = nullptr;
  uint64_t framesPlayed = 0;
};

enum audio_backend_t { AUDIO_BACKEND_NULL = 0, AUDIO_BACKEND_SDL = 1 };

// The backend of the next Audio_Startup: "VK_AUDIO=null" in the environment picks the null backend,
// anything else SDL.
audio_backend_t Audio_DefaultBackend();
void Audio_SelectBackend(audio_backend_t backend);
audio_backend_t Audio_Backend();
// Starts the backend's device list; false when it has none at all. Audio_Shutdown closes everything.
bool Audio_Startup();
void Audio_Shutdown();

int Audio_GetDeviceCount();
bool Audio_GetDevice(int index, audio_device_t *device);

// Opens the output on a device: channels and rate 0 take the device's own (limited to 8 and 48 kHz);
// more than that fails. One output at a time; opening again closes the old one and its voices.
bool Audio_OpenOutput(int device, int channels, int sampleRate);
void Audio_CloseOutput();
bool Audio_OutputOpen();
int Audio_OutputChannels();
int Audio_OutputRate();

// Sends: destinations of the voice's sound, null for the output. No sends: the output alone.
audio_voice_t *Audio_CreateSubmixVoice(int channels, int sampleRate, std::span<audio_voice_t *const> sends = {});
// Fails (null) for a tag the mixer cannot decode or a format whose fields are zero where they count.
audio_voice_t *Audio_CreateSourceVoice(const audio_format_t &format, float maxFrequencyRatio,
                                       audio_voice_callback_t *callback,
                                       std::span<audio_voice_t *const> sends = {});
void Audio_DestroyVoice(audio_voice_t *voice);
// The effect stays the caller's; null removes it.
void Audio_SetEffect(audio_voice_t *voice, audio_effect_t *effect);
// matrix[d * sourceChannels + s]: the gain of source channel s in destination channel d. Fails when
// the destination is not a send or the counts do not match.
bool Audio_SetOutputMatrix(audio_voice_t *voice, audio_voice_t *destination, int sourceChannels,
                           int destinationChannels, const float *matrix);
bool Audio_GetOutputMatrix(audio_voice_t *voice, audio_voice_t *destination, std::vector<float> *matrix);

// Source voices. A buffer that cannot be decoded is refused (false) and never queued.
bool Audio_SubmitBuffer(audio_voice_t *voice, const audio_buffer_t &buffer);
void Audio_FlushBuffers(audio_voice_t *voice);
void Audio_StartVoice(audio_voice_t *voice);
void Audio_StopVoice(audio_voice_t *voice);
bool Audio_VoiceRunning(audio_voice_t *voice);
audio_voice_state_t Audio_GetVoiceState(audio_voice_t *voice);
// Clamped to [AUDIO_MIN_FREQUENCY_RATIO, the voice's maximum].
void Audio_SetFrequencyRatio(audio_voice_t *voice, float ratio);
float Audio_GetFrequencyRatio(audio_voice_t *voice);

// Decodes a whole buffer into interleaved float frames as the mixer does (false: cannot).
bool Audio_DecodeBuffer(const audio_format_t &format, const audio_buffer_t &buffer, std::vector<float> *frames,
                        std::string *error);

// The mixer itself: mixes `frames` output frames into `out` (interleaved, output channels wide), as
// each backend's thread does. Exposed for the benchmark.
void Audio_Mix(float *out, int frames);

// ----- the null backend -----
struct audio_null_device_t {
  audio_device_t device;
  bool accepts = true;  // false: opening an output on it fails
};
// The scripted device list (the default: one stereo 48 kHz device that accepts).
void Audio_NullSetDevices(const std::vector<audio_null_device_t> &devices);
// Mixes exactly `frames` frames on the caller's thread; the output keeps them until the next call.
void Audio_NullRender(int frames);
std::span<const float> Audio_NullOutput();

// ----- voice chat: one capture device and 64 talker voices -----
// Both speak 16-bit mono. The capture device fills a looping ring of AUDIO_VOICE_RING_BYTES at
// AUDIO_VOICE_RATE; its reader follows with a read position of its own. A talker voice is a looping
// ring of the same size that the mixer adds to every output channel beside the source voices, read
// at its own frequency from its play cursor. Every call is safe from any thread.
constexpr int AUDIO_VOICE_RING_BYTES = 51200;
constexpr int AUDIO_VOICE_RATE = 8192;
constexpr int AUDIO_TALKER_VOICES = 64;

// Opens the default capture device; false when there is none.
bool Audio_OpenCapture();
void Audio_CloseCapture();
bool Audio_CaptureOpen();
bool Audio_StartCapture();
bool Audio_StopCapture();
// capture: where the device writes next; read: the end of what may be read (the same here).
bool Audio_GetCapturePositions(int *capture, int *read);
// The ring's bytes from offset on, as at most two parts (the second from the ring's start). The parts
// point into the ring and stay valid until the device laps them.
struct audio_ring_parts_t {
  const uint8_t *data[2] = {nullptr, nullptr};
  int bytes[2] = {0, 0};
};
bool Audio_LockCapture(int offset, int length, audio_ring_parts_t *parts);

// Talker voices: created stopped and silent at the given frequency.
bool Audio_CreateTalkerVoice(int talker, int sampleRate);
void Audio_DestroyTalkerVoice(int talker);
bool Audio_TalkerVoiceExists(int talker);
// Copies count bytes into the ring from offset on, wrapping at its end.
bool Audio_WriteTalkerVoice(int talker, int offset, const uint8_t *bytes, int count);
bool Audio_PlayTalkerVoice(int talker);
bool Audio_StopTalkerVoice(int talker);
bool Audio_TalkerVoicePlaying(int talker);
// The byte offset the voice plays next (even), and its change.
bool Audio_GetTalkerPosition(int talker, int *playCursor);
bool Audio_SetTalkerPosition(int talker, int offset);
bool Audio_SetTalkerFrequency(int talker, int sampleRate);
int Audio_TalkerFrequency(int talker);

// The null backend's capture: present or not (default present), and a test source that the open,
// started device records as if spoken into it.
void Audio_NullSetCaptureDevice(bool present);
void Audio_NullFeedCapture(std::span<const int16_t> samples);
