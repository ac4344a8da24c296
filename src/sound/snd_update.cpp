// The channel table's run time: the per-frame update, pausing, the refresh rule of looping sounds,
// every way of stopping sounds, the effects-sound queue, chaining, and the debug overlay and lists.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/snd_local.h"
#include "sys/sys_public.h"

// Runs the sound channels once they are started. SND_Update reads the replaceable clock, settles
// pausing, moves the bus fades and simulations, and then updates each channel, so later steps see
// the new time and pause state. The ways of stopping sounds differ in which channels they choose,
// but all end in SND_StopChannel. Calls that take a handle look it up first and do nothing to the
// table when it no longer names a channel. Effects sounds wait in a fixed queue until
// SND_PlayFxSounds starts them, and looping sounds live only as long as they are asked for again.
int (*g_sndClock)() = Sys_Milliseconds;
snd_client_services_t snd_clientServices;

namespace {
constexpr int FX_QUEUE_SIZE = 44;
constexpr int DEBUG_LIST_MAX = 44;
constexpr int STOP_ALL = 0x20;
constexpr int STOP_STREAMS = 0x8;

struct fx_sound_t {
  const snd_alias_t *alias;
  int entity;
  float origin[3];
};
// Filled from any thread: each caller takes its slot with one atomic increment, and the main thread
// reads the slots only while no effects update runs.
fx_sound_t g_fxQueue[FX_QUEUE_SIZE];
// Counts requests, not stored entries: it runs past FX_QUEUE_SIZE when the queue overflows, so
// readers must clamp it.
std::atomic<int> g_fxCount{0};

// A stream that fails or ends as it starts chains on inside its own start: such nested chains are
// counted, and one deeper than the channels could hold goes no further.
constexpr int CHAIN_NESTING_MAX = SND_MAX_CHANNELS;
// Per thread, because the nested starts it counts all happen on one call stack.
thread_local int g_chainDepth;

// Set by the renderer, possibly on the render thread; applied by the main thread.
std::atomic<bool> g_lostDevicePause{false};

bool InRange(int channel, int first, int count) { return channel >= first && channel < first + count; }

bool BusPausable(int bus) { return bus >= 0 && bus < SND_MAX_BUSES && g_snd.buses[bus].pausable; }

// The client may leave either drawing callback unset; drawing is then skipped.
void DebugLine(const float *a, const float *b, const float *color) {
  if (snd_clientServices.addDebugLine) snd_clientServices.addDebugLine(a, b, color, 0, 1);
}
void DebugString(const float *at, const float *color, float scale, const char *text) {
  if (snd_clientServices.addDebugString) snd_clientServices.addDebugString(at, color, scale, text, 1);
}

void DebugCross(const float *at, float half, const float *color) {
  for (int axis = 0; axis < 3; ++axis) {
    float a[3] = {at[0], at[1], at[2]}, b[3] = {at[0], at[1], at[2]};
    a[axis] -= half;
    b[axis] += half;
    DebugLine(a, b, color);
  }
}

// Fills one record per channel in the range, up to DEBUG_LIST_MAX, and returns that number.
// Channels with nothing to show keep their place with channel and priority -1, so callers must
// test for it. The array needs room for the smaller of count and DEBUG_LIST_MAX.
int DebugInfo(int first, int count, snd_channel_debug_info_t *records) {
  const int listed = count < DEBUG_LIST_MAX ? count : DEBUG_LIST_MAX;
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  for (int i = 0; i < listed; ++i) {
    const int c = first + i;
    snd_channel_debug_info_t &record = records[i];
    record = snd_channel_debug_info_t{};
    const snd_channel_t &channel = g_snd.chaninfo[c];
    // Without driver globals there is no bus volume to test, so the channel counts as audible.
    const bool audible = !globals || globals->buses[channel.bus].volumeMod >= SND_EPSILON;
    if (!SND_IsChannelActive(c) || channel.state != 2 || !channel.alias || !audible) {
      record.channel = -1;
      record.priority = -1;
      continue;
    }
    const char *name = SND_SoundFileName(channel.alias, record.fileName, sizeof(record.fileName), "");
    // The name may come back as a pointer to other storage than the record's buffer; only then is
    // a copy needed.
    if (name != record.fileName) I_strncpyz(record.fileName, name, sizeof(record.fileName));
    record.aliasName = channel.alias->aliasName;
    // The position within the listed range, not the index into g_snd.chaninfo.
    record.channel = i;
    record.priority = channel.priority;
    record.lowPassDb = g_sndVoiceMix[c].lpfLevel;
    record.directGain = channel.volume;
    record.reverbSend = channel.reverbGain;
    record.distance = channel.distance;
    record.pitch = SND_GetChannelPitch(&channel);
    record.entity = channel.entity & 0x3fffffff;
  }
  return listed;
}
}  // namespace

// Moves current toward target in a straight line and stops exactly on it: from 0.8 toward 1 at
// rate 2 with dt 0.25 the step is 0.5, so the result is held at 1. A rate of zero or less jumps to
// the target at once.
void SND_FadeValue(snd_fade_t *fade, float dt) {
  if (fade->rate <= 0) {
    fade->current = fade->target;
    return;
  }
  const float step = fade->rate * dt;
  if (fade->current < fade->target) fade->current = fade->current + step > fade->target ? fade->target : fade->current + step;
  else if (fade->current > fade->target) fade->current = fade->current - step < fade->target ? fade->target : fade->current - step;
}

void SND_SetLostDevicePause(bool paused) { g_lostDevicePause = paused; }
bool SND_LostDevicePause() { return g_lostDevicePause; }
bool SND_IsPaused() { return g_snd.paused; }

void SND_UpdatePause() {
  // Channels pause and resume on the main thread only; another thread's request waits for the update.
  if (Sys_MainThreadRecorded() && !Sys_IsMainThread()) return;
  const bool clientPaused = com_cl_paused && com_cl_paused->current.integer != 0;
  // Either source pauses the sound, and it resumes only when both have let go.
  const bool paused = g_lostDevicePause || clientPaused;
  // The rest runs on a change only; repeating it would restart pauseStartTime and lose the length
  // of the pause.
  if (paused == g_snd.paused) return;
  g_snd.paused = paused;
  if (paused) {
    for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
      snd_channel_t &channel = g_snd.chaninfo[c];
      if (!SND_IsChannelActive(c) || !BusPausable(channel.bus)) continue;
      SND_PauseChannel(c);
      // Marks the channels this pause stopped, so that resuming leaves alone those on buses that
      // kept playing.
      channel.paused = 1;
    }
    g_snd.pauseStartTime = g_snd.time;
    return;
  }
  // g_snd.time keeps running during the pause, so the difference is its length: paused at 10000
  // and resumed at 12500 gives 2500 ms, handed to each resumed channel.
  const int pausedMs = ClockSince(g_snd.time, g_snd.pauseStartTime);
  for (int c = 0; c < SND_MAX_CHANNELS; ++c)
    if (g_snd.chaninfo[c].paused) SND_ResumeLoadedChannel(c, pausedMs);
  g_snd.pauseStartTime = 0;
}

void SND_Update() {
  if (!g_snd.started) return;
  SND_UpdateGlobalAttenuation();
  const int now = g_sndClock();
  // The process's clock wraps round the int range: the frame lasts its few milliseconds across it.
  const int frameMs = ClockSince(now, g_snd.time);
  // Set after the frame length is taken from the old value, and before SND_UpdatePause, which
  // reads the new one.
  g_snd.time = now;
  SND_UpdatePause();
  SND_UpdateBusVolumeFades(frameMs);
  SND_UpdateReverbRoom(frameMs);
  for (snd_runtime_bus_t &bus : g_snd.buses) {
    // Fades of pausable buses stand still during a pause and carry on from the same level
    // afterwards.
    if (g_snd.paused && bus.pausable) continue;
    snd_fade_t fade{bus.current, bus.target, bus.rate};
    SND_FadeValue(&fade, static_cast<float>(frameMs) * 0.001f);
    bus.current = fade.current;
  }
  SND_UpdateSimulations(frameMs);
  SND_UpdateChannels(frameMs);
  SND_UpdateReverbEffect();
  SND_DrawDebugOverlay(Dvar_GetIntByName("snd_draw3D"));
}

void SND_UpdateChannels(int frameMs) {
  float dt = static_cast<float>(frameMs) * 0.001f;
  // After a hitch of one second the fades and 3D update advance by only 0.25 s, while the
  // per-channel updates below still get the full frameMs.
  dt = dt < 0 ? 0 : dt > 0.25f ? 0.25f : dt;
  SND_UpdateSlaveFade(dt);
  SND_UpdateOcclusionRequests();
  // Placement covers each channel holding an alias, active or not, and is done for the whole table
  // before any voice is updated.
  for (snd_channel_t &channel : g_snd.chaninfo)
    if (channel.alias) SND_UpdateChannel3D(&channel, dt);
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    if (!SND_IsChannelActive(c)) continue;
    if (SND_IsStreamChannel(c)) SND_UpdateStreamChannel(c, frameMs);
    else SND_UpdateLoadedChannel(c, frameMs);
  }
}

// STOP_ALL overrides the other flags. STOP_STREAMS stops streams and nothing else in this table.
// With neither, streams outside the local range play on, and the local channels lose just the
// sounds with a non-zero playbackClass.
void SND_StopSounds(int flags) {
  if (!g_snd.started) return;
  if (flags & STOP_ALL) {
    for (int c = 0; c < SND_MAX_CHANNELS; ++c) SND_StopChannel(c);
    return;
  }
  SND_StopSoundsSlots(flags);
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    if (!SND_IsChannelActive(c)) continue;
    const bool stream = SND_IsStreamChannel(c);
    if (flags & STOP_STREAMS) {
      if (stream) SND_StopChannel(c);
    } else if (InRange(c, 0, SND_LOCAL_CHANNELS)) {
      if (g_snd.chaninfo[c].playbackClass != 0) SND_StopChannel(c);
    } else if (!stream) {
      SND_StopChannel(c);
    }
  }
}

// Stops the entity's looping sounds and those on buses marked stopOnDeath; other one-shots play to
// their end. A null aliasName matches any alias, otherwise the comparison ignores case. The entity
// must equal the stored value in full, upper bits included.
void SND_StopEntitySounds(int entity, const char *aliasName) {
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (!SND_IsChannelActive(c) || !channel.alias || channel.entity != entity) continue;
    const bool stopsOnDeath = globals && globals->buses[channel.bus].stopOnDeath;
    if (!SND_IsLoopingAlias(channel.alias) && !stopsOnDeath) continue;
    if (aliasName && I_stricmp(channel.alias->aliasName, aliasName)) continue;
    SND_StopChannel(c);
  }
}

void SND_StopEntitySoundsAndSims(int entity) {
  SND_StopEntitySounds(entity, nullptr);
  SND_StopEntityAutoSims(entity);
}

// Unlike SND_StopEntitySounds this takes one-shots too, as long as entity and bus both match.
void SND_StopEntityBusSounds(int entity, int bus) {
  for (int c = 0; c < SND_MAX_CHANNELS; ++c)
    if (SND_IsChannelActive(c) && g_snd.chaninfo[c].entity == entity && g_snd.chaninfo[c].bus == bus) SND_StopChannel(c);
}

void SND_StopSoundByHandle(int handle) {
  if (snd_channel_t *channel = SND_FindChannelByHandle(handle)) SND_StopChannel(SND_ChannelIndex(channel));
}

bool SND_IsHandlePlaying(int handle) { return SND_FindChannelByHandle(handle) != nullptr; }

// At rate 0 the new volume applies at once; otherwise only the target changes. For a gradual
// change the rate must therefore be set before the volume, since a call made at rate 0 has already
// moved current.
bool SND_SetSoundVolume(int handle, float volume) {
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel) return false;
  channel->scriptVolume.target = FloatClamp(volume, 0, 1);
  if (channel->scriptVolume.rate == 0) channel->scriptVolume.current = channel->scriptVolume.target;
  return true;
}

bool SND_SetSoundVolumeRate(int handle, float rate) {
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel) return false;
  channel->scriptVolume.rate = rate;
  return true;
}

// Follows the same rate rule as the volume, with the target held between 0.1 and 2.
bool SND_SetSoundPitch(int handle, float pitch) {
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel) return false;
  channel->scriptPitch.target = FloatClamp(pitch, 0.1f, 2.0f);
  if (channel->scriptPitch.rate == 0) channel->scriptPitch.current = channel->scriptPitch.target;
  return true;
}

bool SND_SetSoundPitchRate(int handle, float rate) {
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel) return false;
  channel->scriptPitch.rate = rate;
  return true;
}

// Writes 0 when the handle names no channel, so the return value is what tells a silent sound from
// an ended one.
bool SND_GetSoundVolume(int handle, float *volume) {
  const snd_channel_t *channel = SND_FindChannelByHandle(handle);
  *volume = channel ? channel->scriptVolume.current : 0.0f;
  return channel != nullptr;
}

bool SND_GetSoundPitch(int handle, float *pitch) {
  const snd_channel_t *channel = SND_FindChannelByHandle(handle);
  *pitch = channel ? channel->scriptPitch.current : 0.0f;
  return channel != nullptr;
}

// The result is negative while the start time still lies ahead.
bool SND_GetPlaybackTime(int handle, int *ms) {
  const snd_channel_t *channel = SND_FindChannelByHandle(handle);
  // A start held at the clock's end (a long delay) lies far ahead: the difference is held too.
  *ms = channel ? HeldInt(int64_t{g_snd.time} - channel->startTime) : 0;
  return channel != nullptr;
}

void SND_SetChannelOriginByHandle(int handle, const float *point) {
  if (snd_channel_t *channel = SND_FindChannelByHandle(handle)) SND_SetChannelOrigin(channel, point);
}

void SND_SetChannelOrigin(snd_channel_t *channel, const float *point) {
  if (channel->positionMode == 2) {
    memcpy(channel->origin, point, sizeof(channel->origin));
    return;
  }
  // Kept in the entity's axes so that the sound moves with it from the next frame on.
  SND_PlaceChannel(channel, point);
  SND_PlaceChannel(channel, nullptr);
}

// Stops each looping sound that was not asked for again since the previous call. With 5000 stored
// by that call, a loop whose refreshTime is 5000 stays and one left at 4984 stops.
void SND_StopUnrefreshedLoops() {
  // Returning before the stored time moves lets loops outlive a client pause, during which they
  // may go unrefreshed.
  if (!g_snd.started || (com_cl_paused && com_cl_paused->current.integer)) return;
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (!channel.alias || !SND_IsLoopingAlias(channel.alias)) continue;
    bool candidate;
    // What counts as running depends on the channel range: local channels need an output voice,
    // and streams of playbackClass 0 are exempt from the rule.
    if (InRange(c, 0, SND_LOCAL_CHANNELS)) candidate = g_sndOutput.voices[c].voice != nullptr;
    else if (SND_IsStreamChannel(c)) candidate = SND_IsChannelActive(c) && channel.playbackClass != 0;
    else candidate = SND_IsChannelActive(c);
    if (candidate && channel.refreshTime != g_snd.lastLoopRefreshTime) SND_StopChannel(c);
  }
  // Must come after the loop, which still compares against the previous value.
  g_snd.lastLoopRefreshTime = g_snd.time;
}

void SND_ClearFxSounds() { g_fxCount.store(0, std::memory_order_relaxed); }

// Copies the origin but keeps the alias pointer, so the alias must stay valid until
// SND_PlayFxSounds has run. Slots 0 to 43 are stored; the caller that draws 44 or more gets an
// error print and its sound is dropped.
void SND_QueueFxSound(const snd_alias_t *alias, int entity, const float *origin) {
  const int slot = g_fxCount.fetch_add(1, std::memory_order_relaxed);
  if (slot >= FX_QUEUE_SIZE) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: too many FX sounds %d\n", FX_QUEUE_SIZE);
    return;
  }
  fx_sound_t &entry = g_fxQueue[slot];
  entry.alias = alias;
  entry.entity = entity;
  memcpy(entry.origin, origin, sizeof(entry.origin));
}

void SND_PlayFxSounds() {
  int count = g_fxCount.load(std::memory_order_acquire);
  if (count > FX_QUEUE_SIZE) count = FX_QUEUE_SIZE;
  for (int i = 0; i < count; ++i)
    if (g_fxQueue[i].alias) SND_PlaySoundAlias(g_fxQueue[i].alias, g_fxQueue[i].entity, g_fxQueue[i].origin);
  g_fxCount.store(0, std::memory_order_relaxed);
}

// Replaces a finished channel's sound with the one its alias names as next, at the same place and
// for the same entity. Whatever the outcome, the old channel is stopped.
void SND_ChainNextAlias(int c) {
  snd_channel_t &channel = g_snd.chaninfo[c];
  const snd_alias_t *alias = channel.alias;
  if (!alias || !alias->chainAliasName || !alias->chainAliasName[0]) {
    SND_StopChannel(c);
    return;
  }
  const snd_alias_t *next = SND_FindAlias(alias->chainAliasName, channel.entity & 0x3fffffff);
  // Catches an alias that picks itself. A longer ring of aliases that keep failing at their start
  // is ended by the nesting limit instead.
  if (next == alias) {
    Com_PrintError(CON_CHANNEL_SOUND,
                   "Soundalias \"%s\" is trying to chain to itself - check sound .csv files and correct.\n",
                   alias->chainAliasName);
    SND_StopChannel(c);
    return;
  }
  // channel refers into the table, so what the next sound needs is copied out before the stop.
  const int entity = channel.entity;
  float origin[3];
  memcpy(origin, channel.origin, sizeof(origin));
  SND_StopChannel(c);
  if (!next || g_chainDepth >= CHAIN_NESTING_MAX) return;
  snd_occlusion_cache_t cache{};
  // Holds the depth up by one until this function returns, so a start that chains again from
  // inside the play call sees the higher count.
  const scoped_depth_t nesting(g_chainDepth);
  SND_PlayAliasInternal(next, next, 0, 1, entity, origin, nullptr, 0, 0, false, true, 1, nullptr, &cache);
}

// Mode 1 draws a cross per sound, mode 2 adds alias names, and mode 3 prints the full text block
// for each. In the other modes the full block appears just for the sound nearest the centre of its
// listener's view.
void SND_DrawDebugOverlay(int mode) {
  if (mode <= 0) return;
  // Per entity, the vertical offset where its next text block begins, so several sounds on one
  // entity stack downward. Cleared on each call.
  static int s_entityRecord[SND_ENTITY_NONE + 1];
  memset(s_entityRecord, 0, sizeof(s_entityRecord));
  const float worldColor[4] = {0, 1, 0, 1}, entityColor[4] = {0, 0.75f, 0.75f, 1}, textColor[4] = {1, 1, 1, 0.75f};
  const int now = g_snd.paused ? g_snd.pauseStartTime : g_snd.time;
  int facing = -1;
  // Below any possible cosine, so the first sound measured always becomes the candidate.
  float facingCosine = -2;

  auto verbose = [&](int c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    // Text grows with distance to stay readable: at 1000 units s is 1.75.
    const float s = channel.distance < 10 ? 0.05f : channel.distance * 0.00175f;
    const float scale = 0.85f * s;
    const int entityNum = channel.entity & 0x3fffffff;
    const bool world = entityNum == SND_ENTITY_WORLD;
    const float *mark = world ? worldColor : entityColor;
    char file[128], lines[5][192];
    const char *fileName = SND_SoundFileName(channel.alias, file, sizeof(file), "");
    snprintf(lines[0], sizeof(lines[0]), "Details: %s", channel.alias->aliasName);
    snprintf(lines[1], sizeof(lines[1]), "File: %s", fileName);
    if (world) snprintf(lines[2], sizeof(lines[2]), "Owner: World");
    else snprintf(lines[2], sizeof(lines[2]), "Owner: entity #%i", entityNum);
    snprintf(lines[3], sizeof(lines[3]), "Distance: %.0f / %.0f", static_cast<double>(channel.distance),
             static_cast<double>(channel.alias->distMax));
    snprintf(lines[4], sizeof(lines[4]), "Time: %.3f", static_cast<double>(int64_t{now} - channel.startTime) * 0.001);
    // Numbers beyond the table share its last entry.
    const int record = entityNum <= SND_ENTITY_NONE ? entityNum : SND_ENTITY_NONE;
    float at[3] = {channel.origin[0], channel.origin[1], channel.origin[2] + static_cast<float>(s_entityRecord[record])};
    if (s_entityRecord[record] == 0) DebugCross(at, 5 * scale, mark);
    for (const char *line : lines) {
      DebugString(at, textColor, scale, line);
      // Five lines leave the position 60 * scale below the start. Adding 12 and taking off 15 puts
      // the next block at -63 * scale, a slightly wider gap than between lines.
      at[2] -= 12 * scale;
    }
    // A server's far origin (or one that is no number) gives a block end past the int range.
    s_entityRecord[record] = TruncToIntClamped(at[2] + 12 * scale - 15 * scale - channel.origin[2]);
  };

  for (int c = SND_FIRST_WORLD_CHANNEL; c < SND_MAX_CHANNELS; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (!SND_IsChannelActive(c) || !channel.alias) continue;
    if (SND_IsStreamChannel(c) && !SND_Is3DAlias(channel.alias)) continue;
    if (mode == 3) {
      verbose(c);
      continue;
    }
    const float s = channel.distance < 10 ? 0.05f : channel.distance * 0.00175f;
    const bool world = (channel.entity & 0x3fffffff) == SND_ENTITY_WORLD;
    DebugCross(channel.origin, 5, world ? worldColor : entityColor);
    if (mode == 2) DebugString(channel.origin, textColor, s, channel.alias->aliasName);
    const snd_listener_state_t &listener = g_snd.listeners[channel.listener];
    float d[3] = {channel.origin[0] - listener.origin[0], channel.origin[1] - listener.origin[1],
                  channel.origin[2] - listener.origin[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A sound exactly at the listener has no direction, and dividing by its length would fail.
    if (length <= 0) continue;
    const float cosine = (d[0] * listener.axes[0][0] + d[1] * listener.axes[0][1] + d[2] * listener.axes[0][2]) / length;
    if (cosine > facingCosine) {
      facingCosine = cosine;
      facing = c;
    }
  }
  // A cosine of 0.93 is about 21.6 degrees off the forward axis; with nothing inside that cone no
  // block is drawn.
  if (mode != 3 && facing >= 0 && facingCosine >= 0.93f) verbose(facing);
}

int SND_GetLocalChannelDebugInfo(snd_channel_debug_info_t *records) { return DebugInfo(0, SND_LOCAL_CHANNELS, records); }
int SND_GetWorldChannelDebugInfo(snd_channel_debug_info_t *records) {
  return DebugInfo(SND_FIRST_WORLD_CHANNEL, SND_WORLD_CHANNELS, records);
}
int SND_GetStreamChannelDebugInfo(snd_channel_debug_info_t *records) {
  return DebugInfo(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS, records);
}

void SND_NotifyCinematicStart(float) {}
void SND_NotifyCinematicStop() {}
