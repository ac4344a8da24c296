#pragma once
// Inside the sound system: the channel mixing (gains, pitch, distance curves, low-pass levels,
// panning), its global fades (bus-volume and reverb priority slots, the reverb room, master/slave
// ducking), the occlusion thread, and the automatic-gun, fly-by and swim sounds.
#include <cstdint>

// ----- speaker configurations -----
struct snd_speaker_t {
  int channelBit;
  float angle;  // radians clockwise from the front
};
struct snd_speaker_config_t {
  const char *name;
  uint32_t channelMask;
  int outputChannels;
  int panningChannels;
  int speakerCount;
  snd_speaker_t speakers[8];
};
// The selected configuration, and one by its index in the "snd_speakerConfiguration" list.
const snd_speaker_config_t *SND_CurrentSpeakerConfig();
const snd_speaker_config_t *SND_SpeakerConfig(int index);

// ----- mixing -----
// Factor bits of SND_GetChannelVolume.
enum : uint32_t {
  SND_GAIN_VOLUME = 0x1,
  SND_GAIN_SCALE = 0x2,
  SND_GAIN_BUSES = 0x4,
  SND_GAIN_DISTANCE = 0x8,
  SND_GAIN_FLUX = 0x10,
  SND_GAIN_FADE = 0x20,
  SND_GAIN_MASTER = 0x40,
  SND_GAIN_SLAVE = 0x80,
  SND_GAIN_SCRIPT = 0x100,
  SND_GAIN_OCCLUSION = 0x200,
  SND_GAIN_TEAM = 0x400,
  SND_GAIN_DRY = 0x800,
  SND_GAIN_MENU = 0x1000,
  SND_GAIN_GLOBAL = 0x2000,
  SND_GAIN_ALL = 0xffff,
  SND_GAIN_REVERB = 0xf5f7,
};
float SND_GetChannelVolume(const snd_channel_t *channel, uint32_t factors);
float SND_GetChannelLpfLevel(const snd_channel_t *channel);
float SND_EvalDistanceCurve(float distance, float minDistance, float maxDistance, int innerCurve, int outerCurve);
float SND_GetFluxGain(const snd_channel_t *channel);
float SND_GetOmniAmount(const snd_channel_t *channel);
void SND_EqualPowerPan(float fraction, float *first, float *second);
// Gains of each output (at most 8) for a mono 3-D sound at `origin`, heard by `listener`.
void SND_ComputeSpeakerMatrix3D(const snd_speaker_config_t *config, const snd_listener_state_t &listener,
                                const float *origin, float omni, float centerPercentage, float lfePercentage,
                                float *gains);

// ----- global fades -----
constexpr int SND_BUS_VOLUME_SLOTS = 4;
constexpr int SND_REVERB_SLOTS = 3;
constexpr int SND_ROOM_PARAMETERS = 12;
struct snd_bus_slot_t {
  snd_fade_t buses[SND_MAX_BUSES];  // rate per millisecond
  uint8_t active;
};
struct snd_reverb_slot_t {
  const snd_reverb_patch_t *room;
  snd_fade_t dry, wet;  // rate per millisecond
  uint8_t active;
};
struct snd_mix_state_t {
  snd_bus_slot_t busSlots[SND_BUS_VOLUME_SLOTS];
  int busSlot;
  snd_reverb_slot_t reverbSlots[SND_REVERB_SLOTS];
  int reverbSlot;
  snd_fade_t room[SND_ROOM_PARAMETERS];  // rate per second
  snd_reverb_patch_t roomParameters;     // the currents, in the reverb effect's ranges
  snd_fade_t slave;
  float globalAttenuation;
};
extern snd_mix_state_t g_sndMix;
// The slots' and the room's start values (SND_Init).
void SND_InitMixState();
void SND_UpdateGlobalAttenuation();
void SND_SetBusVolumes(int slot, int fadeMs, const float *volumes);
void SND_DeactivateBusVolumes(int slot, int fadeMs);
void SND_SetReverb(int slot, const char *roomName, float dry, float wet, int fadeMs);
void SND_DeactivateReverb(int slot, int fadeMs);
void SND_SetBusVolume(const char *busName, float volume);
void SND_UpdateBusVolumeFades(int frameMs);
void SND_UpdateReverbRoom(int frameMs);
void SND_UpdateSlaveFade(float dt);
// The stop of sounds also ends the client's reverb (without flag 0x1) and bus-volume (without 0x10)
// slots at once.
void SND_StopSoundsSlots(int flags);
const snd_reverb_patch_t &SND_ReverbRoomParameters();

// ----- occlusion -----
struct snd_occlusion_request_t {
  int handle;  // -1 empty
  float listener[3];
  float source[3];
  float result;
  int traceHint;
};
void SND_StopOcclusionThread();
void SND_ResetOcclusion();
void SND_UpdateOcclusionRequests();
// Whether the thread has finished the snapshot it was handed (tests wait on it).
bool SND_OcclusionIdle();
const snd_occlusion_request_t &SND_OcclusionRequest(int channel);

// ----- water, automatic guns, fly-bys -----
constexpr int SND_SWIMMERS = SND_LISTENERS + 4;
// Depth below the water surface of a local listener's swimmer record (above 0: underwater).
float SND_ListenerWaterDepth(int listener);
void SND_ResetSimulations();
void SND_UpdateSimulations(int frameMs);
void SND_StopEntityAutoSims(int entity);
// The swim sets name the alias lists of the runtime that ends.
void SND_ClearSwimAliases();
