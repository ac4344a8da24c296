// Channel choice and start: which of the 70 channels a request gets (a free one, or one taken by bus
// limit, restricted bus or priority), the starts of loaded and streamed requests, playback handles,
// the listener queries and stopping one channel.
#include <cfloat>
#include <cstring>

#include "sound/snd_local.h"

namespace {
constexpr int VOICE_LIMIT_REJECT = 2;
constexpr int VOICE_LIMIT_SOFTEST = 3;

// Gives null when there are no current globals or the bus index is out of range. Callers take null
// to mean a bus with no voice limit and no restriction.
const snd_bus_t *BusRecord(int bus) {
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  return globals && bus >= 0 && bus < SND_MAX_GLOBAL_BUSES ? &globals->buses[bus] : nullptr;
}

float SquaredDistance(const float *a, const float *b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// The first channel of the range that the predicate's choice rules leave: bus room, restricted bus,
// then the first free one. -2 when the rules give no channel at all.
int ChooseByBus(int first, int count, const snd_play_request_t &request) {
  // The result has three meanings: 0 or more is a channel ready for use, -1 means the rules allow
  // the sound but nothing is free, so the caller may still steal by priority, and -2 is a refusal
  // that must not lead to a steal.
  const int bus = SND_AliasBus(request.alias);
  const snd_bus_t *record = BusRecord(bus);
  if (!SND_HasBusRoom(bus)) {
    if (record && record->voiceLimitType == VOICE_LIMIT_REJECT) return -2;
    // SND_HasBusRoom counts voices on all channels, but the steal looks only at this range. When
    // the bus's voices all lie outside it, the result is -1 and the search goes on below.
    const int stolen = SND_StealFromBus(first, count, bus);
    if (stolen >= 0) return stolen;
  }
  if (record && record->restricted) {
    const int replaced = SND_ReplaceEntityBusSound(first, count, request, bus);
    if (replaced >= 0) return replaced;
  }
  for (int c = first; c < first + count; ++c)
    if (SND_IsChannelFree(c)) return c;
  return -1;
}
}  // namespace

// Without a file the result is `none` itself and the buffer stays untouched, so use the returned
// pointer rather than the buffer. A streamed file with dir "music" and name "a.wav" gives
// "music\a.wav".
const char *SND_SoundFileName(const snd_alias_t *alias, char *buffer, size_t size, const char *none) {
  const snd_file_t *file = alias ? alias->soundFile : nullptr;
  if (!file) return none;
  if (file->type == SND_FILE_LOADED) {
    I_strncpyz(buffer, file->u.loadedSound && file->u.loadedSound->name ? file->u.loadedSound->name : "",
               static_cast<int>(size));
  } else {
    snprintf(buffer, size, "%s\\%s", file->u.streamed.dir ? file->u.streamed.dir : "",
             file->u.streamed.name ? file->u.streamed.name : "");
  }
  return buffer;
}

bool SND_IsStreamChannel(int channel) { return channel >= SND_FIRST_STREAM_CHANNEL; }

// Not the exact opposite of SND_IsChannelFree: for channels below SND_FIRST_WORLD_CHANNEL this
// reads the name hash, while the other reads the output voice.
bool SND_IsChannelActive(int channel) {
  if (!SND_IsStreamChannel(channel)) return g_snd.channelNameHash[channel] != 0;
  // A stream channel counts as busy if any one of voice, channel state or stream state says so.
  // Stream states are indexed from 0, hence the subtraction.
  return g_sndOutput.voices[channel].voice || g_snd.chaninfo[channel].state != 0 ||
         SND_GetStreamState(channel - SND_FIRST_STREAM_CHANNEL) != SND_STREAM_IDLE;
}

bool SND_IsChannelFree(int channel) {
  if (channel < SND_FIRST_WORLD_CHANNEL) return !g_sndOutput.voices[channel].voice;
  if (!SND_IsStreamChannel(channel)) return g_snd.channelNameHash[channel] == 0;
  return !g_sndOutput.voices[channel].voice && g_snd.chaninfo[channel].state == 0 &&
         SND_GetStreamState(channel - SND_FIRST_STREAM_CHANNEL) == SND_STREAM_IDLE;
}

bool SND_HasBusRoom(int bus) {
  const snd_bus_t *record = BusRecord(bus);
  if (!record) return true;
  int active = 0;
  for (int c = 0; c < SND_MAX_CHANNELS; ++c)
    if (SND_IsChannelActive(c) && g_snd.chaninfo[c].bus == bus) ++active;
  // The new sound needs a slot of its own, so the test is strict: with maxVoices 4, three active
  // voices leave room and four do not.
  return active < record->maxVoices;
}

bool SND_IsListenerActive() { return g_snd.listeners[0].active || g_snd.listeners[1].active; }

int SND_NearestListener(const float *point) {
  if (SND_Disabled() || g_snd.noDevice) return 0;
  const snd_listener_state_t &l0 = g_snd.listeners[0], &l1 = g_snd.listeners[1];
  const float d0 = l0.active ? SquaredDistance(point, l0.origin) : FLT_MAX;
  float d1 = l1.active ? SquaredDistance(point, l1.origin) : FLT_MAX;
  // The second listener competes only within a radius of 0.
  if (l1.active && d1 > 0) d1 = FLT_MAX;
  // Listener 0 wins ties and is also the answer when neither listener is active, so the result can
  // always be used as an index.
  return l1.active && d0 > d1 ? 1 : 0;
}

int SND_NewPlaybackHandle(int channel) {
  // Wraps back to 1 before counter x 256 would overflow, so a handle is never 0 or -1.
  if (g_snd.playbackHandleCounter < 1 || g_snd.playbackHandleCounter > 0x7fffffff / 256 - 1)
    g_snd.playbackHandleCounter = 1;
  // The low 8 bits hold the channel and the rest the counter: counter 3 on channel 5 gives 3 * 256
  // + 5 = 773. This relies on channel numbers staying below 256.
  const int handle = g_snd.playbackHandleCounter * 256 + channel;
  ++g_snd.playbackHandleCounter;
  g_snd.chaninfo[channel].handle = handle;
  return handle;
}

// -1 is what a failed start returns, so it never matches. The alias test skips records that hold
// no sound, whatever handle value they contain.
snd_channel_t *SND_FindChannelByHandle(int handle) {
  if (handle == -1) return nullptr;
  for (snd_channel_t &channel : g_snd.chaninfo)
    if (channel.handle == handle && channel.alias) return &channel;
  return nullptr;
}

int SND_ChannelIndex(const snd_channel_t *channel) { return static_cast<int>(channel - g_snd.chaninfo); }

// The output is stopped first, then the records are cleared; the zero name hash is what makes a
// world channel free again. An index out of range is ignored, so -1 may be passed.
void SND_StopChannel(int channel) {
  if (channel < 0 || channel >= SND_MAX_CHANNELS) return;
  if (SND_IsStreamChannel(channel)) SND_StopStreamChannel(channel);
  else SND_StopLoadedVoice(channel);
  g_snd.chaninfo[channel] = snd_channel_t{};
  g_snd.channelNameHash[channel] = 0;
  g_sndVoiceMix[channel] = snd_voice_mix_t{};
}

// Stops one voice of the bus within the range and returns its channel, or -1 if it has none there.
// The victim is the quietest voice under VOICE_LIMIT_SOFTEST, otherwise the oldest: at time 5000,
// a voice started at 1000 goes before one started at 4000. Ties go to the lower channel.
int SND_StealFromBus(int first, int count, int bus) {
  const snd_bus_t *record = BusRecord(bus);
  const bool softest = record && record->voiceLimitType == VOICE_LIMIT_SOFTEST;
  int best = -1;
  // Starting values that the first match has to beat: volumes must be below 2.0 to be picked, and
  // ages start from 0.
  float bestValue = softest ? 2.0f : -1.0f;
  for (int c = first; c < first + count; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (!SND_IsChannelActive(c) || channel.bus != bus) continue;
    // Widened to 64 bits so that the subtraction cannot overflow an int.
    const float value = softest ? channel.volume : static_cast<float>(int64_t{g_snd.time} - channel.startTime);
    if (softest ? value < bestValue : value > bestValue) {
      bestValue = value;
      best = c;
    }
  }
  if (best >= 0) SND_StopChannel(best);
  return best;
}

int SND_ReplaceEntityBusSound(int first, int count, const snd_play_request_t &request, int bus) {
  for (int c = first; c < first + count; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (SND_IsChannelActive(c) && channel.entity == request.entity && channel.bus == bus) {
      SND_StopChannel(c);
      return c;
    }
  }
  return -1;
}

// Only picks a channel; the caller has to stop it. Levels above the request's own priority are not
// looked at, so a more important sound is never taken, and -1 means that every candidate outranks
// the request or there is none.
int SND_StealByPriority(int first, int count, const snd_play_request_t &request) {
  const int top = SND_AliasPriority(request.alias);
  int bestChannel = -1, bestLevel = 0;
  float bestVolume = 0;
  for (int level = 0; level <= top; ++level) {
    int candidate = -1;
    for (int c = first; c < first + count; ++c) {
      const snd_channel_t &channel = g_snd.chaninfo[c];
      if (!channel.alias || SND_AliasPriority(channel.alias) != level) continue;
      if (candidate < 0 || channel.volume < g_snd.chaninfo[candidate].volume) candidate = c;
    }
    if (candidate < 0) continue;
    const float volume = g_snd.chaninfo[candidate].volume;
    // A higher level must be quieter by 0.05 per level of difference.
    if (bestChannel < 0 || bestVolume > volume + 0.05f * static_cast<float>(level - bestLevel)) {
      bestChannel = candidate;
      bestLevel = level;
      bestVolume = volume;
    }
  }
  return bestChannel;
}

int SND_ChooseLocalChannel(const snd_play_request_t &request) {
  const int chosen = ChooseByBus(0, SND_LOCAL_CHANNELS, request);
  // Turns the refusal code -2 into the plain -1 that callers expect, without trying a priority
  // steal.
  if (chosen != -1) return chosen < 0 ? -1 : chosen;
  const int stolen = SND_StealByPriority(0, SND_LOCAL_CHANNELS, request);
  if (stolen >= 0) SND_StopChannel(stolen);
  return stolen;
}

int SND_ChooseWorldChannel(const snd_play_request_t &request) {
  const snd_alias_t *alias = request.alias;
  const float priority = SND_GetAliasPriority(alias, SND_GetAliasCloseness(alias, request.origin));
  for (int c = SND_FIRST_WORLD_CHANNEL; c < SND_FIRST_STREAM_CHANNEL; ++c)
    if (SND_IsChannelFree(c)) return c;
  // Reached only when no world channel is free. An alias with a priority range competes by its
  // computed priority; one with both bounds at 0 falls through to the level and volume rule.
  if (alias->minPriority != 0 || alias->maxPriority != 0) {
    int lowest = -1;
    float lowestValue = 10000000000.0f;
    for (int c = SND_FIRST_WORLD_CHANNEL; c < SND_FIRST_STREAM_CHANNEL; ++c)
      if (g_snd.chaninfo[c].priority < lowestValue) {
        lowestValue = g_snd.chaninfo[c].priority;
        lowest = c;
      }
    // The newcomer must beat the lowest playing priority by more than the boost, which keeps
    // sounds of similar priority from cutting each other off. With a lowest of 40 and a boost of
    // 5, 45 is refused and 46 gets the channel.
    if (lowest < 0 || !(priority > lowestValue + Dvar_GetFloatByName("snd_playing_priority_boost"))) return -1;
    SND_StopChannel(lowest);
    return lowest;
  }
  const int stolen = SND_StealByPriority(SND_FIRST_WORLD_CHANNEL, SND_WORLD_CHANNELS, request);
  if (stolen >= 0) SND_StopChannel(stolen);
  return stolen;
}

int SND_ChooseStreamChannel(const snd_play_request_t &request) {
  const int chosen = ChooseByBus(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS, request);
  if (chosen != -1) return chosen < 0 ? -1 : chosen;
  const int stolen = SND_StealByPriority(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS, request);
  if (stolen < 0) return -1;
  const snd_channel_t &channel = g_snd.chaninfo[stolen];
  // A sound never gives way to itself heard from farther away.
  if (channel.alias == request.alias) {
    // The playing sound is measured from its own stored listener, the request from its nearest
    // one. `channel` refers to the live record, so this must come before SND_StopChannel clears
    // it. At equal distance the new sound takes over.
    const float playing = SquaredDistance(channel.origin, g_snd.listeners[channel.listener].origin);
    const float wanted = SquaredDistance(request.origin, g_snd.listeners[SND_NearestListener(request.origin)].origin);
    if (playing < wanted) return -1;
  }
  SND_StopChannel(stolen);
  return stolen;
}

// Needs a non-null request.alias. Both early exits set *outChannel to -1 and return before
// SND_StartLoadedSound is called.
int SND_StartLoadedRequest(const snd_play_request_t &request, int *outChannel) {
  const snd_alias_t *alias = request.alias;
  const snd_file_t *file = alias->soundFile;
  if (!file || !file->exists || file->type != SND_FILE_LOADED || !file->u.loadedSound || !file->u.loadedSound->data) {
    char buffer[256];
    Com_DPrintf(CON_CHANNEL_SOUND, "Tried to play sound '%s' from alias '%s', but it was not successfully loaded.\n",
                SND_SoundFileName(alias, buffer, sizeof(buffer), "null soundFile"), alias->aliasName);
    *outChannel = -1;
    return -1;
  }
  if (SND_Is3DAlias(alias) && !SND_IsListenerActive()) {
    Com_Printf(CON_CHANNEL_SOUND,
               "attempted to play spatialized alias '%s' while there is no active listener. Most likely this "
               "means you tried to play a spatialized sound while not in a level.\n",
               alias->aliasName);
    *outChannel = -1;
    return -1;
  }
  return SND_StartLoadedSound(request, outChannel);
}

int SND_StartStreamedRequest(const snd_play_request_t &request, int *outChannel) {
  const snd_file_t *file = request.alias->soundFile;
  *outChannel = -1;
  // Tested before a channel is chosen, because choosing one may stop a sound that is playing.
  if (!file || !file->exists) return -1;
  const int channel = SND_ChooseStreamChannel(request);
  *outChannel = channel;
  if (channel < 0 || (SND_Is3DAlias(request.alias) && !SND_IsListenerActive())) return -1;
  return SND_StartStreamedSound(request, channel);
}
