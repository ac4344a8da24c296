// The sound output over the audio layer: the device search, the output with its reverb submix, one
// source voice per channel with its callbacks and occlusion low-pass, and the per-frame output of
// each voice (effect level, reverb send, gain matrix, frequency ratio).
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "sound/sound_public.h"
#include "sound/snd_local.h"

// Each channel has one source voice, which feeds the output and, when it exists, a one-channel
// reverb submix. SND_InitXAudio2 finds a device, SND_InitMixer opens it and builds the submix, and
// then SND_CreateVoice can prepare a channel for SND_StartVoice. Loaded channels submit their
// whole wave at creation, while stream channels are fed by SND_SubmitStreamPart and give each
// window back when it ends. The per-frame update pushes g_sndVoiceMix to the voice, and the voice
// records in g_sndOutput are shared with the audio callbacks.
snd_output_t g_sndOutput;
snd_voice_mix_t g_sndVoiceMix[SND_MAX_CHANNELS];

namespace {
// Program-long callback objects, one per channel: loaded channels set streamEnded, stream channels
// also hand their submitted windows back.
class ResidentVoice : public audio_voice_callback_t {
 public:
  int channel = 0;
  void OnStreamEnd() override { g_sndOutput.voices[channel].streamEnded = 1; }
};
class StreamVoice : public ResidentVoice {
 public:
  // A slot holds a submitted window until an exchange takes it out, so of OnBufferEnd, a refused
  // submit and SND_TakeBackStreamParts just one returns it. With two slots, no more than two
  // windows may be in flight; a third would overwrite one not yet returned.
  std::atomic<const uint8_t *> slots[2] = {nullptr, nullptr};
  int counter = 0;
  void OnBufferEnd(void *context) override {
    // The context is the stream index times 256 plus the slot: 513 means stream 2, slot 1, as 513
    // & 1 is 1 and 513 >> 8 is 2.
    const uintptr_t value = reinterpret_cast<uintptr_t>(context);
    const uint8_t *window = slots[value & 1].exchange(nullptr);
    if (window) SND_ReturnStreamBuffer(window, static_cast<int>(value >> 8));
  }
};
ResidentVoice g_residentVoices[SND_MAX_CHANNELS];
StreamVoice g_streamVoices[SND_STREAM_CHANNELS];
// Runs in static initialisation after the two arrays above, so the callbacks carry their channel
// numbers before main begins.
const bool g_callbacksReady = [] {
  for (int i = 0; i < SND_MAX_CHANNELS; ++i) g_residentVoices[i].channel = i;
  for (int i = 0; i < SND_STREAM_CHANNELS; ++i) g_streamVoices[i].channel = SND_FIRST_STREAM_CHANNEL + i;
  return true;
}();

std::unique_ptr<SND_Reverb> g_reverb;
std::unique_ptr<OcclusionLpfAPO> g_lpf[SND_MAX_CHANNELS];

bool IsStreamChannel(int channel) { return channel >= SND_FIRST_STREAM_CHANNEL; }
audio_voice_callback_t *CallbackOf(int channel) {
  if (IsStreamChannel(channel)) return &g_streamVoices[channel - SND_FIRST_STREAM_CHANNEL];
  return &g_residentVoices[channel];
}

// A number is given only to cap a larger device, as 12 channels to 8; otherwise 0 is passed, and
// SND_InitMixer reads back what was opened.
int ProbeChannels(const audio_device_t &device) { return device.channels > 8 ? 8 : 0; }
int ProbeRate(const audio_device_t &device) { return device.sampleRate > 48000 ? 48000 : 0; }
}  // namespace

bool SND_SubmitStreamPart(int channel, const uint8_t *data, uint32_t size) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  StreamVoice &stream = g_streamVoices[channel - SND_FIRST_STREAM_CHANNEL];
  if (!record.voice) return false;
  const int slot = stream.counter & 1;
  ++stream.counter;
  // Stored before the submit, because OnBufferEnd may look for the window before
  // Audio_SubmitBuffer has returned.
  stream.slots[slot].store(data);
  audio_buffer_t buffer;
  buffer.bytes = size;
  buffer.data = data;
  buffer.context = reinterpret_cast<void *>(static_cast<uintptr_t>((channel - SND_FIRST_STREAM_CHANNEL) * 256 + slot));
  if (Audio_SubmitBuffer(record.voice, buffer)) return true;
  // Refused: the part goes back at once.
  if (const uint8_t *part = stream.slots[slot].exchange(nullptr))
    SND_ReturnStreamBuffer(part, channel - SND_FIRST_STREAM_CHANNEL);
  return false;
}

void SND_TakeBackStreamParts(int channel) {
  StreamVoice &stream = g_streamVoices[channel - SND_FIRST_STREAM_CHANNEL];
  for (std::atomic<const uint8_t *> &slot : stream.slots)
    if (const uint8_t *part = slot.exchange(nullptr)) SND_ReturnStreamBuffer(part, channel - SND_FIRST_STREAM_CHANNEL);
}

int SND_QueuedBuffers(int channel) {
  const snd_voice_t &record = g_sndOutput.voices[channel];
  return record.voice ? Audio_GetVoiceState(record.voice).buffersQueued : 0;
}

// Neither flushes nor destroys the voice, so SND_StartVoice can run it again; SND_StopLoadedVoice
// is the one that frees it.
void SND_StopVoiceOnly(int channel) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  if (!record.voice || !record.playing) return;
  record.playing = 0;
  record.streamEnded = 0;
  Audio_StopVoice(record.voice);
}

void SND_InitXAudio2() {
  if (g_sndOutput.engine) return;
  // Stays true until a device below has opened, even though engine is already set.
  g_snd.noDevice = true;
  g_sndOutput.deviceIndex = -1;
  g_sndOutput.deviceId.clear();
  if (!Audio_Startup()) return;
  g_sndOutput.engine = true;
  const int count = Audio_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    audio_device_t device;
    if (!Audio_GetDevice(i, &device)) continue;
    // A listed device counts only if it really opens. It is closed again at once, and
    // SND_InitMixer reopens it by index.
    if (!Audio_OpenOutput(i, ProbeChannels(device), ProbeRate(device))) continue;
    Audio_CloseOutput();
    g_sndOutput.deviceIndex = i;
    g_sndOutput.device = device;
    // The audio layer's ids are stable already: no text to scan for one.
    g_sndOutput.deviceId = device.id;
    g_snd.noDevice = false;
    break;
  }
}

bool SND_InitMixer() {
  audio_device_t device;
  const int index = g_sndOutput.deviceIndex >= 0 ? g_sndOutput.deviceIndex : 0;
  if (!Audio_GetDevice(index, &device)) return false;
  int channels = ProbeChannels(device);
  if (Dvar_GetBoolByName("snd_force71")) channels = 8;
  else if (Dvar_GetBoolByName("snd_force51")) channels = 6;
  if (!Audio_OpenOutput(index, channels, ProbeRate(device))) return false;
  g_sndOutput.outputChannels = Audio_OutputChannels();
  g_sndOutput.outputRate = Audio_OutputRate();
  g_reverb = std::make_unique<SND_Reverb>();
  // If no submix can be made, voices get a single send and play without reverb.
  g_sndOutput.reverbSubmix = Audio_CreateSubmixVoice(1, std::min(g_sndOutput.outputRate, 48000));
  if (g_sndOutput.reverbSubmix) {
    Audio_SetEffect(g_sndOutput.reverbSubmix, g_reverb.get());
    // The one reverb channel goes to every output at full gain.
    const std::vector<float> ones(static_cast<size_t>(g_sndOutput.outputChannels), 1.0f);
    Audio_SetOutputMatrix(g_sndOutput.reverbSubmix, nullptr, 1, g_sndOutput.outputChannels, ones.data());
  }
  SND_SelectSpeakerConfiguration(g_sndOutput.outputChannels);
  SND_UpdateSpeakerConfigNames(g_sndOutput.outputChannels);
  SND_UpdateReverbEffect();
  return true;
}

void SND_ShutdownMixer() {
  SND_CloseCinematicVoice();
  // Voices go before the submix they send to, and the submix before g_reverb, which it uses as its
  // effect.
  for (int channel = 0; channel < SND_MAX_CHANNELS; ++channel) SND_StopLoadedVoice(channel);
  for (StreamVoice &stream : g_streamVoices) {
    stream.slots[0] = nullptr;
    stream.slots[1] = nullptr;
  }
  if (g_sndOutput.reverbSubmix) Audio_DestroyVoice(g_sndOutput.reverbSubmix);
  g_sndOutput.reverbSubmix = nullptr;
  Audio_CloseOutput();
  g_reverb.reset();
  g_sndOutput.outputChannels = 0;
  g_sndOutput.outputRate = 0;
}

void SND_ShutdownXAudio2() {
  SND_ShutdownMixer();
  Audio_Shutdown();
  // This also clears engine, without which a later SND_InitXAudio2 would return at once.
  g_sndOutput = snd_output_t{};
}

bool SND_CreateVoice(int channel, const uint8_t *data, int size, bool looping) {
  if (channel < 0 || channel >= SND_MAX_CHANNELS || !Audio_OutputOpen()) return false;
  // The old voice goes first, so a failure further down leaves the channel empty rather than with
  // its last sound.
  SND_StopLoadedVoice(channel);
  snd_wave_info_t wave;
  if (!SND_ParseWaveFile(data, size, &wave)) return false;
  audio_format_t format;
  if (!SND_ReadWaveFormat(wave, &format)) return false;
  // Some writers put a wrong average rate in ADPCM headers; the block layout gives the true one.
  if (format.tag == AUDIO_FORMAT_ADPCM) {
    // For example, 48000 Hz with 70-byte blocks of 128 samples gives 48000 * 70 / 128 = 26250
    // bytes a second.
    const uint32_t average = format.sampleRate * format.blockAlign / format.samplesPerBlock;
    if (average != format.avgBytesPerSec) format.avgBytesPerSec = average;
  }
  audio_voice_t *sends[2] = {nullptr, g_sndOutput.reverbSubmix};
  const size_t sendCount = g_sndOutput.reverbSubmix ? 2 : 1;
  audio_voice_t *voice = Audio_CreateSourceVoice(format, 4.0f, CallbackOf(channel), std::span(sends, sendCount));
  if (!voice) return false;
  snd_voice_t &record = g_sndOutput.voices[channel];
  record = snd_voice_t{};
  record.voice = voice;
  // The voice is given a raw pointer to this filter, so g_lpf must keep it until
  // SND_StopLoadedVoice has destroyed the voice.
  g_lpf[channel] = std::make_unique<OcclusionLpfAPO>(g_sndOutput.outputRate);
  Audio_SetEffect(voice, g_lpf[channel].get());
  record.lpf = g_lpf[channel].get();
  record.sampleRate = static_cast<int>(format.sampleRate);
  record.frameCount = static_cast<int>(wave.frameCount);
  record.channelCount = format.channels;
  record.lastRate = record.sampleRate;
  if (!IsStreamChannel(channel)) {
    audio_buffer_t buffer;
    buffer.flags = AUDIO_END_OF_STREAM;
    buffer.data = wave.data;
    if (wave.packetCount) {
      // The table is kept in the record, not in a local, so that it outlives this call along with
      // the voice whose buffer points to it.
      record.packets.resize(static_cast<size_t>(wave.packetCount));
      for (int i = 0; i < wave.packetCount; ++i) record.packets[static_cast<size_t>(i)] = SND_ReadU32(wave.packets + i * 4);
      buffer.packets = record.packets.data();
      buffer.packetCount = static_cast<uint32_t>(wave.packetCount);
      // Capped at the data present: 100 packets of 2230 bytes ask for 223000, but with 220000
      // bytes of data the buffer gets 220000.
      buffer.bytes = static_cast<uint32_t>(std::min<int64_t>(int64_t{format.blockAlign} * wave.packetCount, wave.dataSize));
    } else {
      buffer.bytes = static_cast<uint32_t>(wave.dataSize);
    }
    buffer.loopCount = looping ? AUDIO_LOOP_INFINITE : 0;
    if (!Audio_SubmitBuffer(voice, buffer)) {
      SND_StopLoadedVoice(channel);
      return false;
    }
  } else {
    g_streamVoices[channel - SND_FIRST_STREAM_CHANNEL].counter = 0;
  }
  record.streamEnded = 0;
  record.playing = 0;
  return true;
}

void SND_StartVoice(int channel) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  if (!record.voice || record.playing) return;
  // The level goes in the fourth field with the first at 1, while SND_UpdateVoiceOutput uses the
  // second with the first at 0. The channel's mix entry must be filled before the start.
  if (record.lpf) record.lpf->SetParameters(snd_lpf_params_t{1, 0, 0, g_sndVoiceMix[channel].lpfLevel, 0.25f});
  record.playing = 1;
  // Cleared before the voice starts; done later, it could wipe an end that OnStreamEnd had already
  // reported for a short sound.
  record.streamEnded = 0;
  Audio_StartVoice(record.voice);
}

void SND_StopLoadedVoice(int channel) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  if (!record.voice) return;
  if (record.playing) {
    record.playing = 0;
    record.streamEnded = 0;
    Audio_StopVoice(record.voice);
  }
  Audio_FlushBuffers(record.voice);
  Audio_DestroyVoice(record.voice);
  g_lpf[channel].reset();
  record = snd_voice_t{};
}

void SND_PauseChannel(int channel) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  // Set even when no voice is playing. Clearing playing below lets SND_StartVoice start the voice
  // again instead of returning.
  g_sndVoiceMix[channel].paused = true;
  if (record.voice && record.playing) {
    record.playing = 0;
    record.streamEnded = 0;
    Audio_StopVoice(record.voice);
  }
}

void SND_UpdateVoiceOutput(int channel) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  if (!record.voice) return;
  const snd_voice_mix_t &mix = g_sndVoiceMix[channel];
  if (record.lpf) record.lpf->SetParameters(snd_lpf_params_t{0, mix.lpfLevel, 0.25f, 0, 0});
  const int sources = record.channelCount;
  if (g_sndOutput.reverbSubmix) {
    float send[AUDIO_MAX_VOICE_CHANNELS];
    // The send is shared out over the submix's one input channel.
    for (int j = 0; j < sources; ++j) send[j] = mix.reverbSend;
    Audio_SetOutputMatrix(record.voice, g_sndOutput.reverbSubmix, sources, 1, send);
  }
  const int outputs = Audio_OutputChannels();
  const int n = std::min(SND_SpeakerOutputChannels(), outputs);
  std::vector<float> matrix(static_cast<size_t>(outputs * sources), 0.0f);
  for (int k = 0; k < n; ++k) {
    int source = k;
    // With eight outputs the channel matrix's pairs 4/6 and 5/7 trade places on the way out.
    if (outputs == 8 && k >= 4) source = k ^ 2;
    // Rows are outputs and columns are source channels: for a stereo source, output 3 and channel
    // 1 land at 3 * 2 + 1 = 7. Above, k ^ 2 turns 4, 5, 6, 7 into 6, 7, 4, 5.
    for (int j = 0; j < sources; ++j) matrix[static_cast<size_t>(k * sources + j)] = mix.matrix[j][source] * mix.volume;
  }
  Audio_SetOutputMatrix(record.voice, nullptr, sources, outputs, matrix.data());
}

void SND_SetVoiceRate(int channel, float pitch) {
  snd_voice_t &record = g_sndOutput.voices[channel];
  if (!record.voice || record.sampleRate <= 0) return;
  // The pitch takes the entity's speed (a server's) and the alias's pitch (a file's): a rate past the
  // int range is held at its end rather than converted out of range.
  const int rate = TruncToIntClamped(pitch * static_cast<float>(record.sampleRate));
  // Rates compare as whole hertz: at 44100 a pitch of 1.00001 still truncates to 44100, so so
  // small a change makes no call.
  if (rate == record.lastRate) return;
  record.lastRate = rate;
  Audio_SetFrequencyRatio(record.voice, static_cast<float>(rate) / static_cast<float>(record.sampleRate));
}

int SND_GetLoadedChannelLength(int channel) {
  const snd_voice_t &record = g_sndOutput.voices[channel];
  if (record.sampleRate == 0) return 0;
  // The result is in milliseconds: 66150 frames at 44100 Hz give 1500. In 32 bits the product
  // would overflow above 2147483 frames, about 49 seconds at that rate.
  return static_cast<int>(int64_t{record.frameCount} * 1000 / record.sampleRate);
}

void SND_UpdateReverbEffect() {
  if (!g_reverb) return;
  // The room's faded parameters, once the mixing has a room.
  if (g_sndMix.reverbSlots[g_sndMix.reverbSlot].room) g_reverb->SetPatch(SND_ReverbRoomParameters());
  else if (const snd_reverb_patch_t *room = SND_FindReverbRoom("default")) g_reverb->SetPatch(*room);
}

bool SND_VoiceStreamEnded(int channel) { return g_sndOutput.voices[channel].streamEnded != 0; }

// The pointer leads into deviceId and holds only until SND_InitXAudio2 or SND_ShutdownXAudio2
// changes that string.
const char *SND_OutputDeviceId() { return g_sndOutput.deviceId.c_str(); }
