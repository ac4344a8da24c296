// Play requests: the one path every sound takes to a channel, with its secondary alias, the refresh
// of a looping sound, the audible range, probability, the restricted-bus rule and instance limits,
// its priority and distance delay; and the play functions over it.
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Turns an alias and an entity into a playing channel and answers with a handle, or -1 when
// nothing started. The public play functions settle on one alias and go through Play to
// SND_PlayAliasInternal, which calls itself for the secondary alias before it judges the main one.
// A running loop is refreshed before chance and limits are asked, and what passes them is packed
// into one request for the loaded or streamed starter. The state shared between plays is the
// channel table in g_snd and a per-thread path of nested aliases.
constexpr int LIMIT_NONE = 0;
constexpr int LIMIT_OLDEST = 1;
constexpr int LIMIT_REJECT = 2;
constexpr int LIMIT_PRIORITY = 3;
constexpr float SPEED_OF_SOUND = 13397.244f;
constexpr int SECONDARY_WALK_STEPS = 10;
// The secondaries a play is nested in: an alias file's ring longer than the walk comes round to one
// of them, and a chain deeper than the channels could never be heard whole.
constexpr int SECONDARY_NESTING_MAX = SND_MAX_CHANNELS;
// Each thread has its own path and depth, so plays nested on one thread do not look like a ring to
// another.
thread_local const char *g_secondaryPath[SECONDARY_NESTING_MAX];
thread_local int g_secondaryDepth;

// True when the secondary is one the play is already nested in, or the nesting is full.
bool SecondaryComesRound(const char *name) {
  // A full path answers true as well, which keeps the write at g_secondaryPath[g_secondaryDepth]
  // inside the array.
  if (g_secondaryDepth >= SECONDARY_NESTING_MAX) return true;
  for (int i = 0; i < g_secondaryDepth; ++i)
    if (!I_stricmp(g_secondaryPath[i], name)) return true;
  return false;
}

const float kOriginZero[3] = {0, 0, 0};

float Distance(const float *a, const float *b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

const float *NearestListenerOrigin(const float *point) { return g_snd.listeners[SND_NearestListener(point)].origin; }

bool ReportsMissingAliases() { return Dvar_GetBoolByName("snd_reportSndAliasErrors"); }

void ReportMissingAlias(const char *name) {
  if (ReportsMissingAliases() && name && name[0]) Com_Printf(CON_CHANNEL_SOUND, "Missing sound alias '%s'\n", name);
}

bool SameList(const snd_alias_t *a, const snd_alias_t *b) {
  // Names are compared without regard to case, so another pick from the same list still matches a
  // running loop. A null alias or name matches nothing.
  return a && b && a->aliasName && b->aliasName && !I_stricmp(a->aliasName, b->aliasName);
}

// A fade already heading to the same end is left alone; under 0.00001 s it jumps.
void RefadeChannel(snd_channel_t *channel, int fadeMs) {
  // The sign gives the direction: -500 heads to silence and 500 to full, both at a rate of 2 per
  // second. The current level is not touched, so a reversed fade goes on from where it stands.
  const float target = fadeMs < 0 ? 0.0f : 1.0f;
  if (channel->fade.target == target) return;
  const float seconds = static_cast<float>(fadeMs < 0 ? -fadeMs : fadeMs) / 1000.0f;
  channel->fade.target = target;
  if (seconds < 0.00001f) {
    channel->fade.rate = 0;
    channel->fade.current = target;
  } else {
    channel->fade.rate = 1.0f / seconds;
  }
}

int Play(const snd_alias_t *alias, int entity, const float *origin, int fadeMs, bool master, int playbackClass) {
  if (!alias) return -1;
  // Zeroed, so it starts out not valid. The alias and its secondaries share it, and an occlusion
  // computed for one of them serves the others.
  snd_occlusion_cache_t cache{};
  return SND_PlayAliasInternal(alias, alias, 0, 1, entity, origin ? origin : kOriginZero, nullptr, 0, fadeMs, master,
                               true, playbackClass, nullptr, &cache);
}

void SetStartedVolume(int handle, float volume) {
  if (handle != -1) SND_SetSoundVolume(handle, volume);
}
}  // namespace

bool SND_IsLoopingAlias(const snd_alias_t *alias) { return (alias->flags & SND_FLAG_LOOPING) != 0; }
bool SND_Is3DAlias(const snd_alias_t *alias) { return (alias->flags & SND_FLAG_SPATIALIZED) != 0; }
int SND_AliasMoveType(const snd_alias_t *alias) { return static_cast<int>((alias->flags >> SND_FLAG_MOVE_TYPE_SHIFT) & 7); }

bool SND_IsNullSoundFile(const snd_file_t *file) {
  if (!file) return false;
  const char *name = nullptr;
  if (file->type == SND_FILE_LOADED) name = file->u.loadedSound ? file->u.loadedSound->name : nullptr;
  else name = file->u.streamed.name;
  if (!name) return false;
  const char *base = strrchr(name, '/');
  const char *back = strrchr(name, '\\');
  if (back && (!base || back > base)) base = back;
  return !I_stricmp(base ? base + 1 : name, "null.wav");
}

float SND_GetAliasCloseness(const snd_alias_t *alias, const float *origin) {
  const float range = alias->distReverbMax;
  if (!(range > 0)) return 0;
  // 1 at the listener, 0 at the range's edge and beyond: 250 units away with a range of 1000 gives
  // 0.75.
  return 1.0f - FloatClamp(Distance(NearestListenerOrigin(origin), origin) / range, 0, 1);
}

float SND_GetAliasPriority(const snd_alias_t *alias, float closeness) {
  // Outside the thresholds the priority is flat, between them it runs in a line. With thresholds
  // 0.2 and 0.8 and priorities 10 and 40, closeness 0.5 gives t = 0.5 and priority 25.
  if (closeness <= alias->minPriorityThreshold) return alias->minPriority;
  if (closeness >= alias->maxPriorityThreshold) return alias->maxPriority;
  const float span = alias->maxPriorityThreshold - alias->minPriorityThreshold;
  const float t = span == 0 ? 0.5f : (closeness - alias->minPriorityThreshold) / span;
  return alias->minPriority + t * (alias->maxPriority - alias->minPriority);
}

// The looping mismatches are printed and the secondary still plays; false comes back just for a
// chain that leads to the alias itself.
bool SND_CheckSecondaryAlias(const snd_alias_t *alias, const snd_alias_t *secondary) {
  if (!SND_IsLoopingAlias(alias) && SND_IsLoopingAlias(secondary)) {
    Com_PrintError(CON_CHANNEL_SOUND,
                   "Error: a non-looping alias cannot have a looping secondary alias.\nAlias sequence: '%s'->'%s'\n",
                   alias->aliasName, alias->secondaryAliasName);
  } else if (SND_IsLoopingAlias(alias) && SND_IsLoopingAlias(secondary)) {
    const snd_alias_list_t *list = SND_FindAliasList(alias->secondaryAliasName);
    if (!list || list->count > 1)
      Com_PrintError(CON_CHANNEL_SOUND,
                     "Error: a looping alias cannot have a looping secondary aliasName that refers to multiple "
                     "aliases.\nAlias sequence: '%s'->'%s'\n",
                     alias->aliasName, alias->secondaryAliasName);
  }
  // Starts at the secondary, so A->B->A is caught on the first step. A ring that leaves out the
  // alias would keep the walk going forever; the step limit ends it, and the nested plays deal
  // with it.
  const snd_alias_t *at = secondary;
  for (int step = 0; step < SECONDARY_WALK_STEPS && at; ++step) {
    const char *next = at->secondaryAliasName;
    if (!next || !next[0]) break;
    if (!I_stricmp(next, alias->aliasName)) {
      Com_PrintError(CON_CHANNEL_SOUND,
                     "Error: Infinite recursion in secondary aliases sequenced together.\nAlias sequence start: "
                     "'%s'->'%s'\n",
                     alias->aliasName, alias->secondaryAliasName);
      return false;
    }
    snd_alias_list_t *list = SND_FindAliasList(next);
    if (!list) {
      ReportMissingAlias(next);
      break;
    }
    at = SND_PickAliasFromList(list, 0);
  }
  return true;
}

// Looks for a channel on this entity that already plays the loop and renews it in place of
// starting a second one. Returns its handle, or -1 when the caller has to start the loop.
int SND_RefreshLoopingSound(const snd_alias_t *root, const snd_alias_t *alias, float fraction, int entity,
                            const float *origin, int *outChannel, int fadeMs) {
  // World channels first, then local ones (which must have a voice), then streams.
  const int ranges[3][2] = {{SND_FIRST_WORLD_CHANNEL, SND_FIRST_STREAM_CHANNEL},
                            {0, SND_FIRST_WORLD_CHANNEL},
                            {SND_FIRST_STREAM_CHANNEL, SND_MAX_CHANNELS}};
  for (int range = 0; range < 3; ++range)
    for (int c = ranges[range][0]; c < ranges[range][1]; ++c) {
      snd_channel_t &channel = g_snd.chaninfo[c];
      if (channel.entity != entity || !SND_IsChannelActive(c) || !channel.alias) continue;
      if (range == 1 && !g_sndOutput.voices[c].voice) continue;
      if (!SND_IsLoopingAlias(channel.alias) || !SameList(channel.alias, alias) || !SameList(channel.rootAlias, root))
        continue;
      channel.fraction = fraction;
      if (fadeMs != 0) RefadeChannel(&channel, fadeMs);
      channel.refreshTime = g_snd.lastLoopRefreshTime;
      if (outChannel) *outChannel = c;
      // World and stream channels take the caller's new origin; local ones keep theirs.
      if (range != 1) memcpy(channel.origin, origin, sizeof(channel.origin));
      return channel.handle;
    }
  return -1;
}

// One pass counts the sounds with this name and notes the earliest start and the lowest priority,
// then the type decides. True means the new sound may start, and at most one channel is stopped to
// make room. With a limit of 3, two playing sounds let a third in without cost.
bool SND_ApplyAliasLimit(int entity, int type, uint32_t nameHash, int countLimit, bool entityOnly, float priority) {
  int count = 0, oldest = -1, lowest = -1;
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    if (g_snd.channelNameHash[c] != nameHash || !g_snd.chaninfo[c].alias) continue;
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (entityOnly && channel.entity != entity) continue;
    ++count;
    if (oldest < 0 || channel.startTime < g_snd.chaninfo[oldest].startTime) oldest = c;
    if (lowest < 0 || channel.priority < g_snd.chaninfo[lowest].priority) lowest = c;
  }
  if (count < countLimit) return true;
  switch (type) {
    case LIMIT_REJECT:
      return false;
    case LIMIT_OLDEST:
      // A limit of 0 gets here with nothing playing, hence the test for -1.
      if (oldest >= 0) SND_StopChannel(oldest);
      return true;
    case LIMIT_PRIORITY: {
      if (lowest < 0) return false;
      // The boost protects what is playing: against priority 50 with a boost of 10, a new sound
      // needs more than 60.
      const float boost = Dvar_GetFloatByName("snd_playing_priority_boost");
      // Only a request that wins takes the place: a refusal leaves the sound playing.
      if (!(priority > g_snd.chaninfo[lowest].priority + boost)) return false;
      SND_StopChannel(lowest);
      return true;
    }
    default:
      return true;
  }
}

// The secondary is played first, and its handle is returned when range, probability or a limit
// then refuses the main alias, so the caller can still address what sounds. outChannel tells the
// main alias's channel alone.
int SND_PlayAliasInternal(const snd_alias_t *alias, const snd_alias_t *rootAlias, float fraction, float volume,
                          int entity, const float *origin, int *outChannel, int keptValue, int fadeMs, bool master,
                          bool followsTimescale, int playbackClass, const float *direction,
                          snd_occlusion_cache_t *occlusionCache) {
  int localChannel = -1;
  if (!outChannel) outChannel = &localChannel;
  if (!g_snd.started || !alias) return -1;
  *outChannel = -1;

  int secondaryHandle = -1;
  if (alias->secondaryAliasName && alias->secondaryAliasName[0]) {
    const snd_alias_t *secondary = SND_FindAlias(alias->secondaryAliasName, entity & 0x3fffffff);
    if (!secondary) {
      Com_PrintError(CON_CHANNEL_SOUND, "Error: unable to find secondary alias '%s'\n", alias->secondaryAliasName);
    } else if (SND_CheckSecondaryAlias(alias, secondary)) {
      if (SecondaryComesRound(secondary->aliasName)) {
        Com_PrintError(CON_CHANNEL_SOUND,
                       "Error: Infinite recursion in secondary aliases sequenced together.\nAlias sequence start: "
                       "'%s'->'%s'\n",
                       alias->aliasName, alias->secondaryAliasName);
      } else {
        // The path unwinds on every way out, an error's too.
        g_secondaryPath[g_secondaryDepth] = alias->aliasName;
        const scoped_depth_t nesting(g_secondaryDepth);
        secondaryHandle =
            SND_PlayAliasInternal(secondary, secondary, fraction, volume, entity, origin, nullptr, keptValue, fadeMs,
                                  master, followsTimescale, playbackClass, direction, occlusionCache);
      }
    }
  }

  const int bus = SND_AliasBus(alias);
  if (Dvar_GetBoolByName("snd_skip_muted_sounds")) {
    const snd_driver_globals_t *globals = SND_CurrentGlobals();
    if (globals && globals->buses[bus].volumeMod < SND_EPSILON) return -1;
  }
  const bool spatial = SND_Is3DAlias(alias);
  if (spatial) {
    // The fraction blends the two ranges: 0.25 between an alias range of 1000 and a root range of
    // 2000 gives 1250.
    const float range = (1 - fraction) * alias->distReverbMax + fraction * rootAlias->distReverbMax;
    const float *listener = NearestListenerOrigin(origin);
    const float dx = origin[0] - listener[0], dy = origin[1] - listener[1], dz = origin[2] - listener[2];
    // Squares are compared to spare the root; a sound exactly at the range still plays. A loop out
    // of range is not refreshed either, as this comes first.
    if (dx * dx + dy * dy + dz * dz > range * range) return secondaryHandle;
  }
  // Before probability and limits, so a running loop is not rolled for again and does not count
  // against its own limit.
  if (SND_IsLoopingAlias(alias)) {
    const int refreshed = SND_RefreshLoopingSound(rootAlias, alias, fraction, entity, origin, outChannel, fadeMs);
    if (refreshed != -1) return refreshed;
  }
  // A negative fade asks a running loop to fade out; with none found there is nothing to start. A
  // null file still lets its secondary sound.
  if (fadeMs < 0 || SND_IsNullSoundFile(alias->soundFile)) return secondaryHandle;
  if (alias->volumeFalloffCurve == -1) {
    Com_PrintError(CON_CHANNEL_SOUND, "Error: '%s' had bad volume curve\n", alias->aliasName);
    return secondaryHandle;
  }
  // Zero or less means no roll at all. At 0.25 a random 8192 gives exactly 0.25 and plays, while
  // 8193 is refused.
  if (alias->probability > 0) {
    const float r = static_cast<float>(Com_Rand()) / 32768.0f;
    if (r > alias->probability) return secondaryHandle;
  }
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  if (globals && globals->buses[bus].restricted) SND_StopEntityBusSounds(entity, bus);

  const float priority = SND_GetAliasPriority(alias, SND_GetAliasCloseness(alias, origin));
  if (alias->limitType != LIMIT_NONE &&
      !SND_ApplyAliasLimit(entity, alias->limitType, alias->nameHash, alias->limitCount, false, priority))
    return secondaryHandle;
  if (alias->entityLimitType != LIMIT_NONE &&
      !SND_ApplyAliasLimit(entity, alias->entityLimitType, alias->nameHash, alias->entityLimitCount, true, priority))
    return secondaryHandle;

  snd_play_request_t request{};
  request.alias = alias;
  request.rootAlias = rootAlias;
  request.fraction = fraction;
  request.entity = entity;
  memcpy(request.origin, origin, sizeof(request.origin));
  if (direction) memcpy(request.direction, direction, sizeof(request.direction));
  request.volumeScale = volume;
  request.keptValue = keptValue;
  request.zero = 0;
  request.fadeInMs = static_cast<float>(fadeMs);
  request.startDelay = alias->startDelay;
  request.occlusionCache = occlusionCache;
  request.master = master || (alias->flags & SND_FLAG_MASTER) ? 1 : 0;
  request.followsTimescale = followsTimescale ? 1 : 0;
  request.playbackClass = playbackClass;
  const float realDelay = Dvar_GetFloatByName("snd_realDelay");
  // The dvar scales the travel time: at 1, a distance of 6698.622 adds about 500 ms, at 2 about
  // 1000.
  if (spatial && (alias->flags & SND_FLAG_REAL_DELAY) && realDelay != 0) {
    const float d = Distance(NearestListenerOrigin(origin), origin);
    // The origin is a server's and the delay a file's: a far (or not a number) distance and a long
    // delay are held at the int range's end.
    request.startDelay =
        HeldInt(int64_t{request.startDelay} + TruncToIntClamped(d * 1000.0f / (SPEED_OF_SOUND / realDelay)));
  }
  // A delay of 7 ms starts at once, 8 ms is kept; a negative delay becomes 0 as well.
  if (request.startDelay < 8) request.startDelay = 0;

  int handle = -1;
  int chosen = -1;
  const int type = SND_AliasType(alias);
  if (type == 1) handle = SND_StartLoadedRequest(request, &chosen);
  else if (type == 2 || type == 3) handle = SND_StartStreamedRequest(request, &chosen);
  if (handle == -1) {
    // A failed start can still have picked a channel; stopping it keeps a half-filled one from
    // being left behind.
    if (chosen >= 0) SND_StopChannel(chosen);
    *outChannel = -1;
  } else {
    *outChannel = chosen;
  }

  // With both playing, the longer one's handle is returned: main 800 ms and secondary 1200 ms
  // gives the secondary, equal lengths the main.
  if (secondaryHandle == -1) return handle;
  if (handle == -1) return secondaryHandle;
  int mainLength = 0, secondaryLength = 0;
  SND_GetSoundLength(handle, &mainLength);
  SND_GetSoundLength(secondaryHandle, &secondaryLength);
  return secondaryLength > mainLength ? secondaryHandle : handle;
}

// Handle -1 is a valid question with length 0; false means that no channel has the handle or that
// its length came back negative.
bool SND_GetSoundLength(int handle, int *length) {
  *length = 0;
  if (handle == -1) return true;
  const snd_channel_t *channel = SND_FindChannelByHandle(handle);
  if (!channel) return false;
  *length = SND_GetChannelLength(SND_ChannelIndex(channel));
  return *length >= 0;
}

int SND_PlaySoundAlias(const snd_alias_t *alias, int entity, const float *origin) {
  return Play(alias, entity, origin, 0, false, 1);
}
int SND_PlaySoundAliasAsMaster(const snd_alias_t *alias, int entity, const float *origin) {
  return Play(alias, entity, origin, 0, true, 1);
}
// A positive fade brings the sound in; a negative one starts nothing and fades out a matching loop
// on the entity.
int SND_PlaySoundAliasEx(const snd_alias_t *alias, int entity, int fadeMs, const float *origin) {
  return Play(alias, entity, origin, fadeMs, false, 1);
}

int SND_PlayLocalSoundAlias(const snd_alias_t *alias, int localClientNum, int playbackClass) {
  if (Dvar_GetIntByName("dedicated") != 0 || localClientNum < 0 || localClientNum >= SND_LISTENERS) return -1;
  // Placed at the client's own listener, so even a 3-D alias is at distance 0 and passes the range
  // test.
  return Play(alias, SND_ENTITY_WORLD, g_snd.listeners[localClientNum].origin, 0, false, playbackClass);
}

int SND_PlayLocalSoundAliasByName(const char *name, int localClientNum, int playbackClass) {
  if (Dvar_GetIntByName("dedicated") != 0 || !name) return -1;
  const snd_alias_t *alias = SND_FindAlias(name, 0);
  return alias ? SND_PlayLocalSoundAlias(alias, localClientNum, playbackClass) : -1;
}

int SND_PlayAliasFromList(snd_alias_list_t *list, int entity, const float *origin) {
  if (!list) return -1;
  // The pick is made for SND_ENTITY_WORLD whatever the entity is; a null pick becomes -1 in Play.
  return SND_PlaySoundAlias(SND_PickAliasFromList(list, SND_ENTITY_WORLD), entity, origin);
}

int SND_PlayAliasFromListWithVolume(snd_alias_list_t *list, int entity, const float *origin, float volume) {
  const int handle = SND_PlayAliasFromList(list, entity, origin);
  // The volume is set after the start, on the handle that came back, which is the secondary's when
  // that one is longer.
  SetStartedVolume(handle, volume);
  return handle;
}

int SND_PlaySoundAliasByName(const char *name, int entity, const float *origin) {
  if (!name) return -1;
  snd_alias_list_t *list = SND_FindAliasList(name);
  if (!list) {
    ReportMissingAlias(name);
    return -1;
  }
  return SND_PlayAliasFromList(list, entity, origin);
}

int SND_PlaySoundAliasByNameWithVolume(const char *name, int entity, const float *origin, float volume) {
  const int handle = SND_PlaySoundAliasByName(name, entity, origin);
  SetStartedVolume(handle, volume);
  return handle;
}
