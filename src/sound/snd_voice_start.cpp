// The voice side of a channel: starting a loaded sound on its chosen channel, the per-frame step of
// a voice (start delay, output, start, rate, end), resuming after a pause and a channel's length.
#include <cstdio>

#include "sound/snd_local.h"

int SND_StartLoadedSound(const snd_play_request_t &request, int *outChannel) {
  *outChannel = -1;
  const snd_alias_t *alias = request.alias;
  const int channel = SND_Is3DAlias(alias) ? SND_ChooseWorldChannel(request) : SND_ChooseLocalChannel(request);
  if (channel < 0) return -1;
  const loaded_sound_t *sound = alias->soundFile->u.loadedSound;
  g_snd.chaninfo[channel] = snd_channel_t{};
  if (!SND_CreateVoice(channel, sound->data, static_cast<int>(sound->dataSize), SND_IsLoopingAlias(alias))) return -1;
  const snd_voice_t &voice = g_sndOutput.voices[channel];
  snd_channel_t &record = g_snd.chaninfo[channel];
  record.state = 2;
  record.sampleRate = voice.sampleRate;
  record.sourceChannels = voice.channelCount;
  record.endTime = g_snd.time;
  // The length is the wave file's and the delay the alias file's: their end is held at the clock's.
  if (!SND_IsLoopingAlias(alias) && voice.sampleRate > 0)
    record.endTime =
        HeldInt(int64_t{record.endTime} + static_cast<int>(int64_t{voice.frameCount} * 1000 / voice.sampleRate) +
                request.startDelay);
  SND_SetUpChannel(channel, request);
  *outChannel = channel;
  return SND_NewPlaybackHandle(channel);
}

void SND_UpdateLoadedChannel(int c, int frameMs) {
  snd_channel_t &channel = g_snd.chaninfo[c];
  if (channel.paused || !channel.alias) return;
  // A finished fade-out ends the sound.
  if (channel.fade.target <= 0 && channel.fade.current <= 0) {
    SND_StopChannel(c);
    return;
  }
  if (SND_VoiceStreamEnded(c)) {
    SND_ChainNextAlias(c);
    return;
  }
  channel.startDelay = channel.startDelay > frameMs ? channel.startDelay - frameMs : 0;
  SND_UpdateVoiceOutput(c);
  // A stream's voice starts once it has a part queued.
  if (!g_sndOutput.voices[c].playing && channel.startDelay == 0 &&
      (!SND_IsStreamChannel(c) || SND_QueuedBuffers(c) > 0))
    SND_StartVoice(c);
  SND_SetVoiceRate(c, SND_GetChannelPitch(&channel));
}

void SND_ResumeLoadedChannel(int c, int pausedMs) {
  snd_channel_t &channel = g_snd.chaninfo[c];
  channel.startTime = HeldInt(int64_t{channel.startTime} + pausedMs);
  channel.endTime = HeldInt(int64_t{channel.endTime} + pausedMs);
  channel.paused = 0;
  g_sndVoiceMix[c].paused = false;
  if (channel.state != 1 && channel.startDelay == 0) SND_StartVoice(c);
}

int SND_GetChannelLength(int c) {
  const snd_channel_t &channel = g_snd.chaninfo[c];
  const int delay = channel.alias ? channel.alias->startDelay : 0;
  // Lengths and delays come from files: their sum is held within the int range.
  if (SND_IsStreamChannel(c)) return HeldInt(int64_t{SND_StreamLengthMs(c - SND_FIRST_STREAM_CHANNEL)} + delay);
  return HeldInt(int64_t{SND_GetLoadedChannelLength(c)} + delay);
}
