// Voice chat's devices: the capture ring the backend fills, and the talker rings the mixer reads.
#include <algorithm>
#include <cstring>

#include "platform/audio/audio_local.h"

namespace {
// Offsets in the interface count bytes, while talkers are read by 16-bit sample: 51200 bytes are
// 25600 samples, or 3.125 seconds at AUDIO_VOICE_RATE.
constexpr int kRingSamples = AUDIO_VOICE_RING_BYTES / 2;

// No count of unread bytes is kept. A reader compares its own position with writeOffset and must
// keep up, since new sound overwrites the oldest.
struct capture_t {
  bool open = false;
  bool running = false;
  int writeOffset = 0;  // bytes
  uint8_t ring[AUDIO_VOICE_RING_BYTES];
};
capture_t g_capture;
bool g_nullCapturePresent = true;

struct talker_t {
  bool exists = false;
  bool playing = false;
  int sampleRate = AUDIO_VOICE_RATE;
  // Fractional, so a voice whose rate doesn't divide evenly into the output's keeps its exact
  // place between mixes.
  double position = 0;  // samples
  int16_t ring[kRingSamples];
};
talker_t g_talkers[AUDIO_TALKER_VOICES];

// Call with Audio_Lock held and use the result only under it. Null covers both a bad index and a
// voice not created.
talker_t *Talker(int talker) {
  if (talker < 0 || talker >= AUDIO_TALKER_VOICES || !g_talkers[talker].exists) return nullptr;
  return &g_talkers[talker];
}
}  // namespace

void Audio_CaptureReceive(const uint8_t *bytes, int count) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  // Sound that arrives while stopped is dropped and leaves writeOffset where it was.
  if (!g_capture.open || !g_capture.running || count <= 0) return;
  // Only the newest ring's worth of a long delivery can stay.
  if (count > AUDIO_VOICE_RING_BYTES) {
    // Of 60000 bytes, the first 8800 are skipped and the other 51200 fill the ring.
    bytes += count - AUDIO_VOICE_RING_BYTES;
    count = AUDIO_VOICE_RING_BYTES;
  }
  // At writeOffset 51000, a delivery of 1024 bytes puts 200 at the end and 824 at the start, and
  // the offset becomes 824.
  const int first = std::min(count, AUDIO_VOICE_RING_BYTES - g_capture.writeOffset);
  memcpy(g_capture.ring + g_capture.writeOffset, bytes, static_cast<size_t>(first));
  memcpy(g_capture.ring, bytes + first, static_cast<size_t>(count - first));
  g_capture.writeOffset = (g_capture.writeOffset + count) % AUDIO_VOICE_RING_BYTES;
}

bool Audio_OpenCapture() {
  Audio_CloseCapture();
  if (!Audio_Startup()) return false;
  const bool opened = Audio_Backend() == AUDIO_BACKEND_SDL ? Audio_SdlOpenCapture() : g_nullCapturePresent;
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  // The state is reset after a failed open as well. SDL opens devices paused, so no sound comes in
  // before Audio_StartCapture.
  g_capture.open = opened;
  g_capture.running = false;
  g_capture.writeOffset = 0;
  memset(g_capture.ring, 0, sizeof(g_capture.ring));
  return opened;
}

void Audio_CloseCapture() {
  if (!Audio_CaptureOpen()) return;
  // The backend's thread stops before the ring goes.
  if (Audio_Backend() == AUDIO_BACKEND_SDL) Audio_SdlCloseCapture();
  // Taken only after SDL's close, which waits for a running callback. That callback needs this
  // same lock in Audio_CaptureReceive, so holding it earlier could hang both threads.
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  g_capture.open = false;
  g_capture.running = false;
}

bool Audio_CaptureOpen() {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return g_capture.open;
}

bool Audio_StartCapture() {
  {
    std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
    if (!g_capture.open) return false;
    // Set before the device is unpaused, or the first delivery could be dropped. The scope ends
    // the lock before the SDL call, which may have to wait for the callback.
    g_capture.running = true;
  }
  if (Audio_Backend() == AUDIO_BACKEND_SDL) Audio_SdlPauseCapture(false);
  return true;
}

bool Audio_StopCapture() {
  if (!Audio_CaptureOpen()) return false;
  if (Audio_Backend() == AUDIO_BACKEND_SDL) Audio_SdlPauseCapture(true);
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  // Ring and writeOffset are kept, so recorded sound can still be read and a restart goes on from
  // there.
  g_capture.running = false;
  return true;
}

bool Audio_GetCapturePositions(int *capture, int *read) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (!g_capture.open) return false;
  *capture = *read = g_capture.writeOffset;
  return true;
}

// Checks the range against the ring's size, not against writeOffset: the caller picks recorded
// bytes through Audio_GetCapturePositions. A refusal leaves `parts` empty. The lock ends on
// return, so there is no unlock call.
bool Audio_LockCapture(int offset, int length, audio_ring_parts_t *parts) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  *parts = audio_ring_parts_t{};
  if (!g_capture.open || offset < 0 || offset >= AUDIO_VOICE_RING_BYTES || length < 0 || length > AUDIO_VOICE_RING_BYTES)
    return false;
  const int first = std::min(length, AUDIO_VOICE_RING_BYTES - offset);
  parts->data[0] = g_capture.ring + offset;
  parts->bytes[0] = first;
  if (length > first) {
    parts->data[1] = g_capture.ring;
    parts->bytes[1] = length - first;
  }
  return true;
}

// Read only when a capture opens, so one already open is unaffected.
void Audio_NullSetCaptureDevice(bool present) { g_nullCapturePresent = present; }

// Takes the same path as SDL's deliveries, so the capture must be open and started for samples to
// be kept.
void Audio_NullFeedCapture(std::span<const int16_t> samples) {
  if (Audio_Backend() != AUDIO_BACKEND_NULL) return;
  Audio_CaptureReceive(reinterpret_cast<const uint8_t *>(samples.data()), static_cast<int>(samples.size_bytes()));
}

// An existing voice is not refused but starts over: stopped, rewound and silent.
bool Audio_CreateTalkerVoice(int talker, int sampleRate) {
  if (talker < 0 || talker >= AUDIO_TALKER_VOICES || sampleRate <= 0) return false;
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t &voice = g_talkers[talker];
  voice.exists = true;
  voice.playing = false;
  voice.sampleRate = sampleRate;
  voice.position = 0;
  memset(voice.ring, 0, sizeof(voice.ring));
  return true;
}

void Audio_DestroyTalkerVoice(int talker) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  if (talker_t *voice = Talker(talker)) voice->exists = voice->playing = false;
}

bool Audio_TalkerVoiceExists(int talker) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  return Talker(talker) != nullptr;
}

// The play cursor is neither checked nor moved, so the writer must stay clear of it. A stopped
// voice can be filled before it plays.
bool Audio_WriteTalkerVoice(int talker, int offset, const uint8_t *bytes, int count) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  if (!voice || offset < 0 || offset >= AUDIO_VOICE_RING_BYTES || count < 0 || count > AUDIO_VOICE_RING_BYTES)
    return false;
  uint8_t *ring = reinterpret_cast<uint8_t *>(voice->ring);
  const int first = std::min(count, AUDIO_VOICE_RING_BYTES - offset);
  memcpy(ring + offset, bytes, static_cast<size_t>(first));
  memcpy(ring, bytes + first, static_cast<size_t>(count - first));
  return true;
}

namespace {
// The position is left alone, so playing after a stop resumes where the voice was.
bool SetPlaying(int talker, bool playing) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  if (!voice) return false;
  voice->playing = playing;
  return true;
}
}  // namespace

bool Audio_PlayTalkerVoice(int talker) { return SetPlaying(talker, true); }
bool Audio_StopTalkerVoice(int talker) { return SetPlaying(talker, false); }

bool Audio_TalkerVoicePlaying(int talker) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  return voice && voice->playing;
}

// The fraction is cut before doubling, which keeps the offset even: position 10.75 gives 20, not
// 21.
bool Audio_GetTalkerPosition(int talker, int *playCursor) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  if (!voice) return false;
  *playCursor = static_cast<int>(voice->position) * 2;
  return true;
}

bool Audio_SetTalkerPosition(int talker, int offset) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  if (!voice || offset < 0 || offset >= AUDIO_VOICE_RING_BYTES) return false;
  // An odd offset rounds down to its sample: 101 becomes sample 50.
  voice->position = offset / 2;
  return true;
}

bool Audio_SetTalkerFrequency(int talker, int sampleRate) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  if (!voice || sampleRate <= 0) return false;
  voice->sampleRate = sampleRate;
  return true;
}

// Stored rates are above 0, so 0 can only mean that there is no such voice.
int Audio_TalkerFrequency(int talker) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  talker_t *voice = Talker(talker);
  return voice ? voice->sampleRate : 0;
}

// Takes no lock itself although it reads and moves the talkers, so the caller must hold
// Audio_Lock. It adds to `out`, which must already hold valid samples.
void Audio_MixTalkers(float *out, int frames, int channels, int outputRate) {
  if (outputRate <= 0) return;
  for (talker_t &voice : g_talkers) {
    if (!voice.exists || !voice.playing) continue;
    // Ring samples per output frame: 8192 Hz into 48000 Hz steps about 0.17, so one sample spans
    // nearly six frames.
    const double step = static_cast<double>(voice.sampleRate) / outputRate;
    double position = voice.position;
    for (int f = 0; f < frames; ++f) {
      const int index = static_cast<int>(position);
      const double fraction = position - index;
      const float a = voice.ring[index];
      // The wrap blends the last sample into the first, so the loop has no seam.
      const float b = voice.ring[(index + 1) % kRingSamples];
      // With a = 1000, b = 2000 and fraction 0.25 this gives 1250, scaled to about 0.038.
      const float sample = static_cast<float>((a + (b - a) * fraction) * (1.0 / 32768.0));
      for (int c = 0; c < channels; ++c) out[static_cast<size_t>(f) * channels + c] += sample;
      position += step;
      // Subtracting keeps the fraction, where a reset to 0 would shift the timing: 25600.1 goes on
      // at 0.1.
      if (position >= kRingSamples) position -= kRingSamples;
    }
    voice.position = position;
  }
}
