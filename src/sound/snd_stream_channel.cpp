// The stream channels' side of streaming: starting a streamed or primed alias on its channel, the
// per-frame hand-over of stream parts to the channel's voice, and stopping.
#include "sound/snd_local.h"

namespace {
int StreamOf(int channel) { return channel - SND_FIRST_STREAM_CHANNEL; }

// A failed stream ends its channel, and its file counts as missing from now on: before the chain
// goes on, which a ring of aliases may bring back to it.
void EndStreamChannel(int c) {
  snd_channel_t &channel = g_snd.chaninfo[c];
  const snd_alias_t *alias = channel.alias;
  SND_FlushChannelSubtitles(&channel, 0);
  if (alias && alias->soundFile) alias->soundFile->exists = 0;
  SND_ChainNextAlias(c);
}
}  // namespace

int SND_StreamLengthMs(int stream) {
  const snd_stream_header_record_t *header = SND_GetStreamHeader(stream);
  if (!header) return 0;
  const uint32_t rate = SND_StreamPrivField(*header, 16);
  return rate ? static_cast<int>(uint64_t{SND_StreamPrivField(*header, 24)} * 1000 / rate) : 0;
}

int SND_StartStreamedSound(const snd_play_request_t &request, int channel) {
  const snd_alias_t *alias = request.alias;
  const snd_file_t *file = alias->soundFile;
  const char *dir = file && file->u.streamed.dir ? file->u.streamed.dir : "";
  const char *name = file && file->u.streamed.name ? file->u.streamed.name : "";
  char path[SND_STREAM_NAME_SIZE + 64];
  if (*dir) Com_sprintf(path, sizeof(path), "sound/%s/%s", dir, name);
  else Com_sprintf(path, sizeof(path), "sound/%s", name);
  if (!file || !file->exists) {
    Com_PrintError(CON_CHANNEL_SOUND,
                   "Tried to play streamed sound '%s' from alias '%s', but it was not found at load time.\n", path,
                   alias->aliasName);
    g_snd.chaninfo[channel].handle = -1;
    return -1;
  }
  snd_play_request_t started = request;
  if (started.startDelay == -1) started.startDelay = 0;
  SND_StopChannel(channel);
  uint32_t primeSize = 0;
  const uint8_t *primeData = nullptr;
  if (SND_AliasType(alias) == 3) {
    if (file->u.streamed.primed && file->u.streamed.primed->data) {
      primeSize = file->u.streamed.primed->dataSize;
      primeData = file->u.streamed.primed->data;
    } else {
      Com_Printf(CON_CHANNEL_SOUND, "alias %s was primed but has no prime data\n", alias->aliasName);
    }
  }
  SND_RequestStream(StreamOf(channel), path, SND_IsLoopingAlias(alias), primeSize, primeData);
  SND_SetUpChannel(channel, started);
  SND_SetChannelStreamInfo(channel, 1, 0, 0, 0);
  SND_UpdateStreamChannel(channel, 0);
  if (!g_snd.chaninfo[channel].alias) return -1;
  return SND_NewPlaybackHandle(channel);
}

void SND_UpdateStreamChannel(int c, int frameMs) {
  const int stream = StreamOf(c);
  const int state = SND_GetStreamState(stream);
  // A failed stream ends whether or not its header ever arrived.
  if (state == SND_STREAM_FAILED) {
    EndStreamChannel(c);
    return;
  }
  const snd_stream_header_record_t *header = SND_GetStreamHeader(stream);
  if (state == SND_STREAM_IDLE || state == SND_STREAM_WAITING || !header) return;
  snd_channel_t &channel = g_snd.chaninfo[c];
  if (!g_sndOutput.voices[c].voice) {
    if (state != SND_STREAM_DATA) return;
    if (!SND_CreateVoice(c, header->header, -1, false)) {
      EndStreamChannel(c);
      return;
    }
    const int length = SND_StreamLengthMs(stream);
    SND_FlushChannelSubtitles(&channel, length);
    SND_SetChannelStreamInfo(c, 2, static_cast<int>(SND_StreamPrivField(*header, 20)),
                             static_cast<int>(SND_StreamPrivField(*header, 16)), length);
    SND_UpdateChannel3D(&channel, 0);
  }
  while (SND_HasStreamCapacity(stream) > 0 && SND_QueuedBuffers(c) < 2) {
    const uint8_t *data = nullptr;
    uint32_t size = 0, offset = 0;
    const int got = SND_GetStreamData(stream, &data, &size, &offset);
    if (got == SND_STREAM_WAITING) break;
    if (got == SND_STREAM_ENDED) {
      if (SND_QueuedBuffers(c) > 0) break;
      SND_ChainNextAlias(c);
      return;
    }
    if (got == SND_STREAM_FAILED || !SND_SubmitStreamPart(c, data, size)) {
      EndStreamChannel(c);
      return;
    }
  }
  SND_UpdateLoadedChannel(c, frameMs);
}

void SND_StopStreamChannel(int c) {
  SND_StopVoiceOnly(c);
  // The parts the voice still holds go back before the stream lets its windows go.
  SND_TakeBackStreamParts(c);
  SND_StopStream(StreamOf(c));
  SND_StopLoadedVoice(c);
}
