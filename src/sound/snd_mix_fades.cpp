// The mixing's global fades: bus-volume priority slots, reverb priority slots with the faded reverb
// room, the master fade and the master/slave ducking.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

// Bus volumes and reverb settings each live in a bank of numbered slots, where the highest active
// slot is the current one and a change of slot carries on from the levels already reached.
// SND_InitMixState has to run first, as it marks slot 0 active as the floor both banks fall back
// to. The slot setters record targets and rates, and the per-frame updates then move the values:
// slots step per millisecond, the room, master and slave fades per second. State is kept in
// g_sndMix, with the master fade and the runtime buses in g_snd.
snd_mix_state_t g_sndMix;

namespace {
// Rates per second of the twelve room parameters, in the patch's field order.
constexpr float kRoomRates[SND_ROOM_PARAMETERS] = {10000, 10000, 10, 19.9f, 1.9f, 11000,
                                                   0.3f,  12000, 0.1f, 100,  100,  19980};
// Each start lies inside the limits StoreRoomParameters clamps to. Each rate above is the width of
// that range, so a full sweep takes about a second: decayTime runs from 0.1 to 20, hence 19.9.
constexpr float kRoomStart[SND_ROOM_PARAMETERS] = {-10000, 0, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};

// The order must match kRoomRates, kRoomStart and the indexes in StoreRoomParameters, or one
// parameter would fade at another's rate. The index is not checked.
float *PatchField(snd_reverb_patch_t &patch, int i) {
  float *fields[SND_ROOM_PARAMETERS] = {&patch.room,        &patch.roomHF,      &patch.roomRolloffFactor,
                                        &patch.decayTime,   &patch.decayHFRatio, &patch.reflections,
                                        &patch.reflectionsDelay, &patch.reverb, &patch.reverbDelay,
                                        &patch.diffusion,   &patch.density,     &patch.HFReference};
  return fields[i];
}

// Moves by rate x ms toward the target and stops there; the rate ends at 0.
void StepPerMs(snd_fade_t *fade, float ms) {
  if (fade->current == fade->target) {
    fade->rate = 0;
    return;
  }
  // The rate carries the sign of the move: 1 to 0.25 over 500 ms gives -0.0015, so a 16 ms frame
  // leaves 0.976.
  fade->current += fade->rate * ms;
  const bool passed = fade->rate >= 0 ? fade->current >= fade->target : fade->current <= fade->target;
  // A rate of 0 short of the target could not arrive by stepping, so it jumps there.
  if (passed || fade->rate == 0) {
    fade->current = fade->target;
    fade->rate = 0;
  }
}

// The bus-volume and reverb slots rank alike: the highest active one is current, slot 0 always is.
template <typename Slot, size_t N>
int HighestActive(const Slot (&slots)[N], int below) {
  // Slot 0 is returned without a look at its flag, so there is an answer even when no other slot
  // is active.
  for (int s = below - 1; s > 0; --s)
    if (slots[s].active) return s;
  return 0;
}

// Marks a slot active; it becomes current unless a higher one is active.
template <typename Slot, size_t N>
void Activate(Slot (&slots)[N], int slot, int *current) {
  slots[slot].active = 1;
  // The slot is already marked, so the search finds it or a higher one; the test passes only when
  // it is itself the highest.
  if (slot != *current && HighestActive(slots, static_cast<int>(N)) <= slot) *current = slot;
}

// Clears a slot's active byte; when it was current, the highest active lower slot takes over and is
// returned (else -1).
template <typename Slot, size_t N>
int Deactivate(Slot (&slots)[N], int slot, int *current) {
  // Only the flag is cleared, because the callers still read the old slot's levels for TakeOver.
  slots[slot].active = 0;
  if (*current != slot) return -1;
  *current = HighestActive(slots, slot);
  return *current;
}

snd_fade_t FadeFrom(float from, float target, float fadeMs) { return snd_fade_t{from, target, (target - from) / fadeMs}; }

// A slot taking over goes on from the level the old one had reached.
void TakeOver(snd_fade_t *next, const snd_fade_t &old, float fadeMs) { *next = FadeFrom(old.current, next->target, fadeMs); }

const snd_reverb_patch_t *FindRoom(const char *name) {
  char bounded[33];
  I_strncpyz(bounded, name ? name : "", sizeof(bounded));
  if (const snd_reverb_patch_t *room = SND_FindReverbRoom(bounded)) return room;
  if (const snd_reverb_patch_t *room = SND_FindReverbRoom("default")) return room;
  Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Invalid room: '%s'\n", bounded);
  return nullptr;
}

// With both listeners active, or neither, the answer is no and the slot's own room stays.
bool FirstListenerUnderwater() {
  const int active = (g_snd.listeners[0].active ? 1 : 0) + (g_snd.listeners[1].active ? 1 : 0);
  return active == 1 && SND_ListenerWaterDepth(0) > 0;
}

void StoreRoomParameters() {
  snd_reverb_patch_t &p = g_sndMix.roomParameters;
  I_strncpyz(p.name, "current", sizeof(p.name));
  const snd_fade_t *r = g_sndMix.room;
  // The four level parameters are cut to whole numbers toward zero, so -1234.7 is stored as -1234;
  // the others keep their fractions.
  p.room = std::clamp(std::trunc(r[0].current), -10000.0f, 0.0f);
  p.roomHF = std::clamp(std::trunc(r[1].current), -10000.0f, 0.0f);
  p.roomRolloffFactor = std::clamp(r[2].current, 0.0f, 10.0f);
  p.decayTime = std::clamp(r[3].current, 0.1f, 20.0f);
  p.decayHFRatio = std::clamp(r[4].current, 0.1f, 2.0f);
  p.reflections = std::clamp(std::trunc(r[5].current), -10000.0f, 1000.0f);
  p.reflectionsDelay = std::clamp(r[6].current, 0.0f, 0.3f);
  p.reverb = std::clamp(std::trunc(r[7].current), -10000.0f, 2000.0f);
  p.reverbDelay = std::clamp(r[8].current, 0.0f, 0.1f);
  p.diffusion = std::clamp(r[9].current, 0.0f, 100.0f);
  p.density = std::clamp(r[10].current, 0.0f, 100.0f);
  p.HFReference = std::clamp(r[11].current, 20.0f, 20000.0f);
}
}  // namespace

void SND_InitMixState() {
  g_sndMix = snd_mix_state_t{};
  for (snd_fade_t &bus : g_sndMix.busSlots[0].buses) bus = snd_fade_t{1, 1, 0};
  g_sndMix.busSlots[0].active = 1;
  g_sndMix.reverbSlots[0] = snd_reverb_slot_t{SND_FindReverbRoom("default"), {1, 1, 0}, {0, 0, 0}, 1};
  for (int i = 0; i < SND_ROOM_PARAMETERS; ++i) g_sndMix.room[i] = snd_fade_t{kRoomStart[i], kRoomStart[i], kRoomRates[i]};
  StoreRoomParameters();
  SND_UpdateGlobalAttenuation();
}

void SND_UpdateGlobalAttenuation() {
  // Turns decibels into a linear factor: 0 gives 1 and -20 gives 0.1.
  g_sndMix.globalAttenuation = std::pow(10.0f, Dvar_GetFloatByName("snd_global_attenuation") / 20.0f);
}

void SND_SetBusVolumes(int slot, int fadeMs, const float *volumes) {
  if (slot < 0 || slot >= SND_BUS_VOLUME_SLOTS || !volumes) return;
  // A fade of 0 or less becomes 1 ms, which keeps FadeFrom from dividing by zero.
  const float fade = static_cast<float>(std::max(fadeMs, 1));
  // Bound before Activate can move busSlot, so the fade starts from the slot in use until now. It
  // may be the same slot as the target; each level is read before it is overwritten.
  const snd_bus_slot_t &current = g_sndMix.busSlots[g_sndMix.busSlot];
  snd_bus_slot_t &target = g_sndMix.busSlots[slot];
  for (int b = 0; b < SND_MAX_BUSES; ++b) target.buses[b] = FadeFrom(current.buses[b].current, volumes[b], fade);
  Activate(g_sndMix.busSlots, slot, &g_sndMix.busSlot);
}

void SND_DeactivateBusVolumes(int slot, int fadeMs) {
  // Slot 0 is the start-up's and stays.
  if (slot <= 0 || slot >= SND_BUS_VOLUME_SLOTS) return;
  const int lower = Deactivate(g_sndMix.busSlots, slot, &g_sndMix.busSlot);
  // A slot that was not current had no say in the mix, so no levels change hands.
  if (lower < 0) return;
  const float fade = static_cast<float>(std::max(fadeMs, 1));
  for (int b = 0; b < SND_MAX_BUSES; ++b)
    TakeOver(&g_sndMix.busSlots[lower].buses[b], g_sndMix.busSlots[slot].buses[b], fade);
}

int SND_GetCurrentBusVolumeSlot() { return g_sndMix.busSlot; }

float SND_GetBusVolumeTarget(int slot, int bus) {
  if (slot < 0 || slot >= SND_BUS_VOLUME_SLOTS || bus < 0 || bus >= SND_MAX_BUSES) return 1.0f;
  return g_sndMix.busSlots[slot].buses[bus].target;
}

void SND_SetReverb(int slot, const char *roomName, float dry, float wet, int fadeMs) {
  if (slot < 0 || slot >= SND_REVERB_SLOTS) return;
  const float fade = static_cast<float>(std::max(fadeMs, 1));
  const snd_reverb_slot_t &current = g_sndMix.reverbSlots[g_sndMix.reverbSlot];
  snd_reverb_slot_t &target = g_sndMix.reverbSlots[slot];
  // The slot's room changes at once while dry and wet fade; SND_UpdateReverbRoom glides the room's
  // parameters.
  target.room = FindRoom(roomName);
  target.dry = FadeFrom(current.dry.current, dry, fade);
  target.wet = FadeFrom(current.wet.current, wet, fade);
  Activate(g_sndMix.reverbSlots, slot, &g_sndMix.reverbSlot);
}

void SND_DeactivateReverb(int slot, int fadeMs) {
  if (slot <= 0 || slot >= SND_REVERB_SLOTS) return;
  const int lower = Deactivate(g_sndMix.reverbSlots, slot, &g_sndMix.reverbSlot);
  if (lower < 0) return;
  const float fade = static_cast<float>(std::max(fadeMs, 1));
  TakeOver(&g_sndMix.reverbSlots[lower].dry, g_sndMix.reverbSlots[slot].dry, fade);
  TakeOver(&g_sndMix.reverbSlots[lower].wet, g_sndMix.reverbSlots[slot].wet, fade);
}

void SND_SetBusVolume(const char *busName, float volume) {
  const int bus = SND_FindBusIndex(busName);
  if (bus < 0 || bus >= SND_MAX_BUSES) {
    Com_Printf(CON_CHANNEL_SOUND, "Invalid bus %s\n", busName ? busName : "");
    return;
  }
  snd_runtime_bus_t &runtime = g_snd.buses[bus];
  runtime.target = FloatClamp(volume, 0, 1);
  // With no rate set on the bus the new volume holds at once; otherwise only the target moves.
  if (runtime.rate == 0) runtime.current = runtime.target;
}

void SND_UpdateBusVolumeFades(int frameMs) {
  const float ms = static_cast<float>(frameMs);
  snd_bus_slot_t &slot = g_sndMix.busSlots[g_sndMix.busSlot];
  for (int b = 0; b < SND_MAX_BUSES; ++b) {
    // A held bus keeps its level and rate, so its fade resumes after the pause from where it
    // stood.
    if (g_snd.paused && g_snd.buses[b].pausable) continue;
    StepPerMs(&slot.buses[b], ms);
  }
  snd_fade_t &master = g_snd.masterFade;
  // This rate is a size per second without direction, which comes from comparing current with
  // target: rate 2 over 16 ms moves 0.032.
  if (master.rate > 0) {
    const float step = master.rate * ms * 0.001f;
    if (master.current < master.target) master.current = std::min(master.current + step, master.target);
    else master.current = std::max(master.current - step, master.target);
  } else {
    master.current = master.target;
  }
  // Both must be near zero, so a fade on its way up from silence stops no channel.
  if (master.current < SND_EPSILON && master.target < SND_EPSILON)
    for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
      const snd_channel_t &channel = g_snd.chaninfo[c];
      if (!SND_IsChannelActive(c) || !channel.alias) continue;
      if (channel.playbackClass != 0 || SND_IsLoopingAlias(channel.alias)) SND_StopChannel(c);
    }
}

void SND_UpdateReverbRoom(int frameMs) {
  snd_reverb_slot_t &slot = g_sndMix.reverbSlots[g_sndMix.reverbSlot];
  // Without a room the earlier targets stay and the fades still run toward them.
  if (slot.room) {
    const snd_reverb_patch_t *room = slot.room;
    if (FirstListenerUnderwater())
      if (const snd_reverb_patch_t *under = SND_FindReverbRoom("UNDERWATER")) room = under;
    g_snd.reverbRoom = room;
    snd_reverb_patch_t targets = *room;
    for (int i = 0; i < SND_ROOM_PARAMETERS; ++i) {
      snd_fade_t &fade = g_sndMix.room[i];
      fade.target = *PatchField(targets, i);
      if (fade.rate == 0) fade.current = fade.target;
    }
  }
  const float seconds = static_cast<float>(frameMs) * 0.001f;
  for (snd_fade_t &fade : g_sndMix.room) SND_FadeValue(&fade, seconds);
  StoreRoomParameters();
  StepPerMs(&slot.dry, static_cast<float>(frameMs));
  StepPerMs(&slot.wet, static_cast<float>(frameMs));
}

const snd_reverb_patch_t &SND_ReverbRoomParameters() { return g_sndMix.roomParameters; }

void SND_UpdateSlaveFade(float dt) {
  // While paused the clock stands at the pause's start, so a master sound does not seem to near
  // its end.
  const int now = g_snd.paused ? g_snd.pauseStartTime : g_snd.time;
  float fadeOut = Dvar_GetFloatByName("snd_slaveFadeOutTime"), fadeIn = Dvar_GetFloatByName("snd_slaveFadeInTime");
  if (fadeOut == 0) fadeOut = 0.001f;
  if (fadeIn == 0) fadeIn = 0.001f;
  float target = 0;
  for (int c = 0; c < SND_MAX_CHANNELS && target == 0; ++c) {
    const snd_channel_t &channel = g_snd.chaninfo[c];
    if (!SND_IsChannelActive(c) || !channel.alias || channel.startDelay > 0 || channel.length <= 0) continue;
    if (!channel.master && !(channel.alias->flags & SND_FLAG_MASTER)) continue;
    // The release begins fadeOut ahead of the end: with 0.5 s and a 3000 ms master started at
    // 10000, the target is 1 up to 12500 and 0 after it. The sum is 64-bit so that it cannot
    // overflow.
    if (static_cast<float>(int64_t{channel.startTime} + channel.length - now) >= fadeOut * 1000) target = 1;
  }
  snd_fade_t &slave = g_sndMix.slave;
  slave.target = target;
  slave.rate = target == 1 ? 1 / fadeIn : 1 / fadeOut;
  SND_FadeValue(&slave, dt);
}

void SND_StopSoundsSlots(int flags) {
  // Going upward, slots below the current one are just unmarked and the current one falls straight
  // to slot 0: with 1 and 3 active, clearing 1 changes no levels and clearing 3 hands over to 0.
  // Flag 0x1 keeps the reverb slots, 0x10 the bus slots.
  if (!(flags & 0x1))
    for (int slot = 1; slot < SND_REVERB_SLOTS; ++slot) SND_DeactivateReverb(slot, 0);
  if (!(flags & 0x10))
    for (int slot = 1; slot < SND_BUS_VOLUME_SLOTS; ++slot) SND_DeactivateBusVolumes(slot, 0);
}
