// Channel set-up from a request: ownership and bookkeeping, stable random fractions per alias and
// entity, the first fades, placement and entity following, the first 3-D values and occlusion, the
// sideways sweep of the move types, and the first volume and reverb send.
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Fills a channel record from a play request, so that it begins with its own place, occlusion and
// gain. SND_SetUpChannel drives the work in a fixed order: bookkeeping, random fractions and
// fades, then placement, then the 3-D values and occlusion that depend on the place, and volume
// and reverb send near the end. Entity pose, type and team come through callbacks in
// snd_clientServices, each tested for null before use. The table of stable random slots in g_snd
// is shared by all channels and is made ready on first use.
constexpr uint32_t STABLE_RANDOM_KEEP_MS = 30000;
constexpr int RANDOMIZE_VOLUME = 1;
constexpr int RANDOMIZE_PITCH = 2;
constexpr int ENTITY_TYPE_PLAYER = 1;
constexpr int ENTITY_TYPE_FIRST_EVENT = 20;
constexpr float VOICE_HEIGHT = 64;

// The low 30 bits are the entity and bit 30 the local client: 0x40000005 is entity 5 of client 1.
int EntityNumber(int entity) { return entity & 0x3fffffff; }
int LocalClientOf(int entity) { return (entity >> 30) & 1; }

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Normalize(float *v) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

float RandomFraction() { return static_cast<float>(Com_Rand()) / 32768.0f; }

void ResetStableRandom() {
  for (snd_stable_random_slot_t &slot : g_snd.stableRandom) slot = snd_stable_random_slot_t{-1, 0};
  g_snd.stableRandomReady = true;
}

float InitialOcclusion(snd_channel_t *channel, const snd_play_request_t &request) {
  const snd_alias_t *alias = channel->alias;
  if (!Dvar_GetBoolByName("snd_losOcclusion") || alias->occlusionLevel < SND_EPSILON) return 0;
  const bool spatial = SND_Is3DAlias(alias);
  snd_occlusion_cache_t *cache = request.occlusionCache;
  if (spatial && cache && cache->valid) return cache->occlusion;
  // Far sounds with the flag get half their level as an estimate: 0.8 gives 0.4. It is not put in
  // the cache, which takes computed values alone.
  if (channel->distance > Dvar_GetFloatByName("snd_occlusion_cull_distance") && (alias->flags & SND_FLAG_DISTANCE_LPF))
    return alias->occlusionLevel * 0.5f;
  if (!spatial) return 0;
  int hint = 0;
  const float occlusion = SND_ComputeOcclusion(false, &hint, g_snd.listeners[channel->listener].origin, channel->origin);
  if (cache) {
    cache->occlusion = occlusion;
    cache->valid = 1;
    memcpy(cache->origin, channel->origin, sizeof(cache->origin));
  }
  return occlusion;
}
}  // namespace

// The slot a key lands in is its random number: slot / 139. A key asked for again within 30
// seconds keeps its slot and so gets the same value.
float SND_StableRandom(int key, uint32_t now) {
  if (!g_snd.stableRandomReady) ResetStableRandom();
  // -1 marks a free slot, so it cannot serve as a key.
  if (key == -1) key = 0;
  snd_stable_random_slot_t *slots = g_snd.stableRandom;
  // Expired slots are freed before the search, so a stale key gets a new place. The unsigned
  // difference stays right when the clock wraps.
  for (int i = 0; i < SND_STABLE_RANDOM_SLOTS; ++i)
    if (slots[i].time == 0 || (slots[i].key != -1 && now - slots[i].time > STABLE_RANDOM_KEEP_MS))
      slots[i] = snd_stable_random_slot_t{-1, 0};
  for (int i = 0; i < SND_STABLE_RANDOM_SLOTS; ++i)
    if (slots[i].key == key) {
      slots[i].time = now;
      return static_cast<float>(i) / 139.0f;
    }
  // The middle of the longest run of free slots spreads the keys over [0, 1].
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < SND_STABLE_RANDOM_SLOTS;) {
    if (slots[i].key != -1) {
      ++i;
      continue;
    }
    int end = i;
    while (end < SND_STABLE_RANDOM_SLOTS && slots[end].key == -1) ++end;
    if (end - i > bestLength) {
      bestLength = end - i;
      bestStart = i;
    }
    i = end;
  }
  // A free run from slot 10 to 19 gives slot 15, a value of about 0.108; of equally long runs the
  // first is taken.
  int slot = bestStart >= 0 ? bestStart + bestLength / 2 : 0;
  if (bestStart < 0)
    for (int i = 1; i < SND_STABLE_RANDOM_SLOTS; ++i)
      if (slots[i].time > slots[slot].time) slot = i;
  slots[slot] = snd_stable_random_slot_t{key, now};
  return static_cast<float>(slot) / 139.0f;
}

void SND_InitRandomFractions(snd_channel_t *channel) {
  const char *name = channel->alias->aliasName ? channel->alias->aliasName : "";
  // The name's hash fills the upper half and the entity is mixed in, so the same alias on another
  // entity has a different key.
  const int key = static_cast<int>(static_cast<uint32_t>(Com_HashString(name, static_cast<int>(strlen(name)))) << 16) ^
                  channel->entity;
  const uint32_t now = static_cast<uint32_t>(g_snd.time);
  const int randomize = channel->alias->randomizeType;
  // The top bit is set for volume and cleared for pitch, so the two have different keys and do not
  // share one value. Without its flag, each play draws a fresh number.
  channel->volumeFraction = (randomize & RANDOMIZE_VOLUME)
                                ? SND_StableRandom(static_cast<int>(static_cast<uint32_t>(key) | 0x80000000u), now)
                                : RandomFraction();
  channel->pitchFraction = (randomize & RANDOMIZE_PITCH)
                               ? SND_StableRandom(static_cast<int>(static_cast<uint32_t>(key) & 0x7fffffffu), now)
                               : RandomFraction();
}

void SND_InitChannelFades(snd_channel_t *channel, float fadeInMs) {
  if (fadeInMs > SND_EPSILON) {
    const float seconds = fadeInMs / 1000.0f;
    channel->fade = snd_fade_t{0, 1, 1.0f / seconds};
    if (seconds < 0.00001f) channel->fade = snd_fade_t{1, 1, 0};
    SND_FadeValue(&channel->fade, 0);
  } else {
    channel->fade = snd_fade_t{1, 1, 5};
  }
  channel->scriptVolume = snd_fade_t{1, 1, 10};
  channel->scriptPitch = snd_fade_t{1, 1, 4};
  channel->doppler = snd_fade_t{0, 0, Dvar_GetFloatByName("snd_dopplerRate")};
  channel->occlusion = snd_fade_t{0, 0, Dvar_GetFloatByName("snd_occlusion_rate")};
}

// With an origin, stores the sound's place relative to its entity; with null, rebuilds the origin
// from that offset and the entity's present pose. With unturned axes, an entity at 100 and a sound
// at 130 store 30, so the entity at 200 puts the sound at 230.
void SND_PlaceChannel(snd_channel_t *channel, const float *origin) {
  if (channel->positionMode == 2) return;
  float entityOrigin[3] = {0, 0, 0};
  const int localClient = LocalClientOf(channel->entity);
  if (snd_clientServices.entityPose)
    snd_clientServices.entityPose(localClient, EntityNumber(channel->entity), entityOrigin, channel->entityVelocity,
                                  channel->entityAxes);
  const float(*axes)[3] = channel->entityAxes;
  if (origin) {
    float delta[3] = {origin[0] - entityOrigin[0], origin[1] - entityOrigin[1], origin[2] - entityOrigin[2]};
    // Voices sit 64 units up on their entity.
    const char *bus = SND_GetBusName(channel->bus);
    // The lift goes into the offset alone; the origin stored below stays as given, so it shows
    // once the place is rebuilt from the entity.
    if (bus && !I_stricmp(bus, "voice"))
      delta[2] += VOICE_HEIGHT;
    for (int i = 0; i < 3; ++i) channel->localOffset[i] = Dot(axes[i], delta);
    memcpy(channel->origin, origin, sizeof(channel->origin));
    return;
  }
  for (int i = 0; i < 3; ++i)
    channel->origin[i] = entityOrigin[i] + channel->localOffset[0] * axes[0][i] + channel->localOffset[1] * axes[1][i] +
                         channel->localOffset[2] * axes[2][i];
}

// Types 1 and 2 head for the listener, 3 and up along the request's direction; 1 and 3 lean to one
// side, the rest to the other. An early return leaves the zero velocity that set-up stored.
void SND_InitMoveVelocity(snd_channel_t *channel, const float *listenerOrigin) {
  const snd_alias_t *alias = channel->alias;
  const int moveType = SND_AliasMoveType(alias);
  if (moveType == 0) return;
  if (!SND_Is3DAlias(alias)) {
    Com_Printf(CON_CHANNEL_SOUND, "Alias %s has move_type but is not 3d\n", alias->aliasName);
    return;
  }
  float d[3];
  if (moveType >= 3) {
    memcpy(d, channel->direction, sizeof(d));
    if (Dot(d, d) < SND_EPSILON) {
      Com_Printf(CON_CHANNEL_SOUND, "Alias %s has move_type of shot but has no direction\n", alias->aliasName);
      return;
    }
  } else {
    for (int i = 0; i < 3; ++i) d[i] = listenerOrigin[i] - channel->origin[i];
  }
  Normalize(d);
  const float side = (moveType == 1 || moveType == 3) ? -1.0f : 1.0f;
  const float s = Dvar_GetFloatByName("snd_flux_separation");
  const float perpendicular[3] = {side * d[1], side * -d[0], 0};
  float v[3];
  // At s = 0 the sound goes straight along d, at 1 wholly sideways. With d = (1, 0, 0), side 1 and
  // s = 0.5 this gives (0.5, -0.5, 0), which is then scaled to length 1.
  for (int i = 0; i < 3; ++i) v[i] = d[i] + s * (perpendicular[i] - d[i]);
  Normalize(v);
  // The speed covers the whole range in one moveTime: 1000 over 2 gives 500. A moveTime near zero
  // leaves the sound still.
  const float speed = alias->moveTime > SND_EPSILON ? alias->distReverbMax / alias->moveTime : 0;
  for (int i = 0; i < 3; ++i) channel->moveVelocity[i] = v[i] * speed;
}

void SND_SetUpChannel(int index, const snd_play_request_t &request) {
  snd_channel_t *channel = &g_snd.chaninfo[index];
  const snd_alias_t *alias = request.alias;
  g_snd.channelNameHash[index] = alias->nameHash ? alias->nameHash : SND_HashName(alias->aliasName);
  SND_ClearSubtitles(channel);
  channel->entity = request.entity;
  channel->bus = SND_AliasBus(alias);
  channel->volumeScale = request.volumeScale;
  channel->alias = alias;
  channel->rootAlias = request.rootAlias;
  channel->fraction = request.fraction;
  channel->startDelay = request.startDelay;
  channel->keptValue = request.keptValue;
  channel->keptFloat = request.zero;
  channel->refreshTime = g_snd.lastLoopRefreshTime;
  channel->paused = g_snd.paused && g_snd.buses[channel->bus].pausable ? 1 : 0;
  channel->playbackClass = request.playbackClass;
  // The delay is the alias file's: a start past the clock's end is held there.
  channel->startTime = HeldInt(int64_t{g_snd.time} + request.startDelay);
  channel->followsTimescale = request.followsTimescale;
  channel->master = request.master;
  channel->length = 0;
  memcpy(channel->direction, request.direction, sizeof(channel->direction));
  memset(channel->moveVelocity, 0, sizeof(channel->moveVelocity));
  SND_InitRandomFractions(channel);
  SND_InitChannelFades(channel, request.fadeInMs);

  const bool spatial = SND_Is3DAlias(alias);
  if (!spatial) {
    memset(channel->localOffset, 0, sizeof(channel->localOffset));
    channel->positionMode = 2;
    memcpy(channel->origin, request.origin, sizeof(channel->origin));
  } else {
    // Has to be 0 for the placement, as SND_PlaceChannel does nothing in mode 2. The identity axes
    // below serve when no pose service is set.
    channel->positionMode = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) channel->entityAxes[i][j] = i == j ? 1.0f : 0.0f;
    SND_PlaceChannel(channel, request.origin);
    const int entityNum = EntityNumber(request.entity);
    const int type = snd_clientServices.entityType ? snd_clientServices.entityType(LocalClientOf(request.entity), entityNum) : -1;
    // Mode 2 ends the following of the entity from here on; a sweeping sound's origin would
    // otherwise be overwritten by the next placement.
    if (type >= ENTITY_TYPE_FIRST_EVENT || SND_AliasMoveType(alias) != 0 || entityNum == SND_ENTITY_WORLD)
      channel->positionMode = 2;
  }
  SND_UpdateChannel3D(channel, 0);
  const float occlusion = InitialOcclusion(channel, request);
  // Both ends are the first occlusion, so the sound starts at that level in place of sliding there
  // from 0.
  channel->occlusion = snd_fade_t{occlusion, occlusion, Dvar_GetFloatByName("snd_occlusion_rate")};
  if (spatial) SND_InitMoveVelocity(channel, g_snd.listeners[SND_NearestListener(channel->origin)].origin);
  // Taken once fades, place and occlusion are in the channel, since the gain is worked out from
  // the channel itself.
  channel->volume = FloatClamp(SND_GetChannelGain(channel), 0, 1);
  channel->reverbGain = SND_GetChannelReverbSend(channel);
  channel->doppler.current = channel->doppler.target;
}

bool SND_IsTeammateSound(int localClientNum, int entity) {
  const int team = snd_clientServices.localClientTeam ? snd_clientServices.localClientTeam(localClientNum) : 0;
  const int type = snd_clientServices.entityType ? snd_clientServices.entityType(localClientNum, entity) : -1;
  // A player's own entity is not its teammate; entities other than players count just while the
  // client's team is 0.
  if (type == ENTITY_TYPE_PLAYER) {
    const int own = snd_clientServices.localClientEntity ? snd_clientServices.localClientEntity(localClientNum) : -1;
    if (entity == own) return false;
    const int theirs = snd_clientServices.playerTeam ? snd_clientServices.playerTeam(localClientNum, entity) : 0;
    return theirs == team;
  }
  return team == 0;
}

void SND_SetChannelStreamInfo(int index, int state, int sourceChannels, int sampleRate, int lengthMs) {
  snd_channel_t &channel = g_snd.chaninfo[index];
  channel.state = state;
  channel.sourceChannels = sourceChannels;
  channel.sampleRate = sampleRate;
  // Summed in 64 bits and held at the int range's end, so a very long stream cannot wrap to a time
  // in the past.
  channel.endTime = HeldInt(int64_t{g_snd.time} + lengthMs);
}
