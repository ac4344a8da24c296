// The cinematic's sound on the sound output: the decoded sound of each video frame is queued on one
// source voice of its own, which plays while the video plays and goes with it.
#include <mutex>

#include "sound/snd_local.h"

namespace {
std::mutex g_lock;  // the cinematic thread plays; the main thread may ask
audio_voice_t *g_voice;
int g_channels;
bool g_paused;
}  // namespace

bool SND_CinematicSoundAllowed() { return !SND_Disabled() && !g_snd.noDevice && Audio_OutputOpen(); }

bool SND_OpenCinematicVoice(int sampleRate, int channels) {
  SND_CloseCinematicVoice();
  if (!SND_CinematicSoundAllowed() || channels < 1 || channels > 2 || sampleRate <= 0) return false;
  audio_format_t format;
  format.tag = AUDIO_FORMAT_PCM;
  format.channels = static_cast<uint16_t>(channels);
  format.sampleRate = static_cast<uint32_t>(sampleRate);
  format.bitsPerSample = 16;
  format.blockAlign = static_cast<uint16_t>(channels * 2);
  format.avgBytesPerSec = format.sampleRate * format.blockAlign;
  audio_voice_t *voice = Audio_CreateSourceVoice(format, 1.0f, nullptr);
  if (!voice) return false;
  // Stereo goes to the front pair, mono to both; the video's volume is already in its samples.
  const int outputs = Audio_OutputChannels();
  std::vector<float> matrix(static_cast<size_t>(outputs * channels), 0.0f);
  for (int k = 0; k < std::min(outputs, 2); ++k)
    matrix[static_cast<size_t>(k * channels + (channels == 2 ? k : 0))] = 1.0f;
  if (outputs == 1) std::fill(matrix.begin(), matrix.end(), 1.0f / static_cast<float>(channels));
  Audio_SetOutputMatrix(voice, nullptr, channels, outputs, matrix.data());
  std::lock_guard<std::mutex> hold(g_lock);
  g_voice = voice;
  g_channels = channels;
  g_paused = false;
  return true;
}

void SND_QueueCinematicSound(const int16_t *samples, size_t count) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_voice || !samples || count < static_cast<size_t>(g_channels)) return;
  audio_buffer_t buffer;
  buffer.data = reinterpret_cast<const uint8_t *>(samples);
  buffer.bytes = static_cast<uint32_t>(count - count % static_cast<size_t>(g_channels)) * 2;
  if (Audio_SubmitBuffer(g_voice, buffer) && !g_paused && !Audio_VoiceRunning(g_voice)) Audio_StartVoice(g_voice);
}

void SND_PauseCinematicVoice(bool paused) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_paused = paused;
  if (!g_voice) return;
  if (paused) Audio_StopVoice(g_voice);
  else if (Audio_GetVoiceState(g_voice).buffersQueued) Audio_StartVoice(g_voice);
}

void SND_CloseCinematicVoice() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_voice) return;
  Audio_StopVoice(g_voice);
  Audio_FlushBuffers(g_voice);
  Audio_DestroyVoice(g_voice);
  g_voice = nullptr;
}

bool SND_CinematicVoiceOpen() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_voice != nullptr;
}
