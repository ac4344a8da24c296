#pragma once
// Sound: aliases, play requests, output, streaming and voice.
#include <string>
#include <vector>

#include "database/database_public.h"
#include "platform/audio/audio_public.h"
#include "universal/universal_public.h"

constexpr int SND_ALIAS_RECORD_COUNT = 16;

// Least form of the sound system's alias records until the sound work lands: only the 64-character
// name that the engine core clears before start-up.
struct snd_alias_record_t {
  char name[64];
};
extern snd_alias_record_t soundAliasRecords[SND_ALIAS_RECORD_COUNT];
// Clears the name field of each of the sound system's alias records; runs among the static
// initialisers, before start-up.
void Com_ClearSoundAliasRecordNames();
// The sound system's face.

// Stops playing sounds: 0x20 every channel, 8 the streamed channels among others.
void SND_StopSounds(int flags);
// Waits for the streaming requests and closes every streamed file.
void SND_CloseStreamFiles();
// Sound.

// Start-up: the runtime, its dvars and commands; the output on the first device that takes it.
void SND_Init();
bool SND_InitOutput();
// Starts the audio engine and chooses the device; at once when the engine exists.
void SND_InitXAudio2();
// The chosen device's stable id, empty when none was chosen.
const char *SND_OutputDeviceId();
bool SND_IsStarted();
int SND_OutputChannels();
void SND_UpdateSpeakerConfigNames(int outputChannels);
void SND_FadeInLevel();
// The runtime's parts of the client's reset and shutdown.
void SND_ResetRuntime();
void SND_ShutdownRuntime();
float SND_MasterFadeTarget();
float SND_MasterFadeRate();
// The game sounds' master fade: its target volume and rate (per second).
void SND_SetMasterFade(float target, float rate);

// One sound channel as the developer overlay lists it: the playing file ("folder\\file", empty for a
// free channel), its alias and the mix figures.
struct snd_channel_info_t {
  char fileName[128];
  char aliasName[64];
  int channel;
  float priority, los, dryLevel, wetLevel, distance, pitch;
  int entity;
};
constexpr int SND_CHANNEL_INFO_MAX = 44;
enum snd_channel_kind_t { SND_CHANNELS_3D, SND_CHANNELS_STREAM, SND_CHANNELS_2D };
// The channels of a kind, at most max records; the count.
int SND_GetChannelInfo(snd_channel_kind_t kind, snd_channel_info_t *out, int max);
// The active reverb's name, or null when none is active.
const char *SND_ActiveReverbName();
// Until the mixer reports its channels, tests give the records each kind lists.
void SND_SetLeastChannelInfo(snd_channel_kind_t kind, const snd_channel_info_t *records, int count);
void SND_StreamUpdate();
void SND_StopSounds(int flags);
void SND_StartOcclusionThread();

// Sound pack files opened for the pack indexes of loaded zones (8 slots).
void SND_AddPackIndex(void *packIndex);
// The "packindex" release hook: closes the pack file registered for this record, if any.
void SND_ClosePackIndex(void *packIndex);
bool SND_IsPackIndexOpen(const void *packIndex);

// Sound buses and aliases as the shared game rules see them.
constexpr int SND_MAX_BUSES = 64;
struct snd_alias_list_t;
struct snd_alias_t;
// The alias list of this name, or null.
snd_alias_list_t *SND_FindAliasList(const char *name);
// The number of defined sound buses (0 on a dedicated server) and each bus's name.
int SND_GetBusCount();
const char *SND_GetBusName(int bus);
// Replaces the current bus table by the buses of a bus.csv text (null: none), for tools and tests
// that have no global table files.
bool SND_LoadBusTableText(const char *text);
// Bus-volume priority slots 1..3 over the start-up's slot 0 (the highest active one is heard): a
// slot's volume per bus (SND_MAX_BUSES of them), faded to over the time given, and its release.
void SND_SetBusVolumes(int slot, int fadeMs, const float *volumes);
void SND_DeactivateBusVolumes(int slot, int fadeMs);
// The slot heard now, and a slot's target volume for a bus (1 for numbers out of range).
int SND_GetCurrentBusVolumeSlot();
float SND_GetBusVolumeTarget(int slot, int bus);

// Alias files by load kind: 0 the menus ("menu"), 1 the client game, 2 the server spawn
// ("maps/mp/%s.d3dbsp").
void SND_LoadSoundAliases(const char *mapPath, int kind);
void SND_UnloadSoundAliases(int kind);
bool SND_AliasKindLoaded(int kind);
// Lookup: the case-insensitive name hash (never 0), the cached list lookup, the pick of one
// variant (seed: an entity number, or 0), and both in one.
uint32_t SND_HashName(const char *name);
snd_alias_list_t *SND_FindAliasListUncached(const char *name);
snd_alias_t *SND_PickAliasFromList(snd_alias_list_t *list, int seed);
snd_alias_t *SND_FindAlias(const char *name, int seed);
bool SND_AddAliasList(const char *name, snd_alias_list_t *list);
void SND_ClearAliasCache();
// Called by the asset database around zone loads.
void SND_SaveChannelAliases();
void SND_RestoreChannelAliases();

// The server's share of the per-level sound-alias state: whether it was filled, cleared at game
// shutdown.
extern bool sndServerAliasesFilled;
void SND_ClearServerAliasState();
// The loaded alias list of a name from the alias hash (case ignored), or none.
snd_alias_list_t *SND_FindAliasListInHash(const char *name);
// The sound asset of a name unless it is the type's default asset, else none.
snd_alias_list_t *SND_FindAliasListAsset(const char *name);

// The pause of the sound output: paused while the renderer's lost-device pause flag or cl_paused
// is set. SND_UpdatePause applies a change (the renderer calls it after it changed its flag).
void SND_SetLostDevicePause(bool paused);
bool SND_LostDevicePause();
void SND_UpdatePause();
bool SND_IsPaused();

// Video sound: a playing video's sound is marked while it plays (volume above 1.52879e-05), with a
// change flag and the time of the change in milliseconds, which the sound update reads.
void SND_BeginVideoSound(float volume);
void SND_EndVideoSound();
bool SND_VideoSoundPlaying();
// The change flag, cleared by the read.
bool SND_TakeVideoSoundChange();
int SND_VideoSoundChangeTime();
// Changes since start (tests count begin and end pairs with it).
int SND_VideoSoundChangeCount();

// The cinematic's sound: one source voice on the sound output's device for the decoded sound of the
// playing video (16-bit interleaved), from the cinematic thread. Allowed unless path or probe
// generation run or no device was found.
bool SND_CinematicSoundAllowed();
bool SND_OpenCinematicVoice(int sampleRate, int channels);
void SND_QueueCinematicSound(const int16_t *samples, size_t count);
void SND_PauseCinematicVoice(bool paused);
void SND_CloseCinematicVoice();
bool SND_CinematicVoiceOpen();

// The client's sound services: the reset on disconnect, a local client's listener reset, the
// shutdown. The game sounds' fade is SND_SetMasterFade.
void SND_Reset();
void SND_ResetListener(int localClientNum);
void SND_Shutdown();
// The listeners, one per local client: the client game places each every frame (axes forward,
// left, up); the client clears one when its local client goes away.
void SND_SetListener(int listener, int entity, const float *origin, const float (*axes)[3]);
void SND_ClearListener(int listener);
// Runs once at program start, before any sound work.
void SND_ResetSoundState();

// Playing sounds. Each returns a playback handle, or -1 when nothing plays; entity 1022 is the world.
int SND_PlaySoundAlias(const snd_alias_t *alias, int entity, const float *origin);
int SND_PlaySoundAliasAsMaster(const snd_alias_t *alias, int entity, const float *origin);
int SND_PlaySoundAliasEx(const snd_alias_t *alias, int entity, int fadeMs, const float *origin);
int SND_PlayLocalSoundAlias(const snd_alias_t *alias, int localClientNum, int playbackClass);
int SND_PlayLocalSoundAliasByName(const char *name, int localClientNum, int playbackClass);
int SND_PlaySoundAliasByName(const char *name, int entity, const float *origin);
int SND_PlaySoundAliasByNameWithVolume(const char *name, int entity, const float *origin, float volume);
int SND_PlayAliasFromList(snd_alias_list_t *list, int entity, const float *origin);
int SND_PlayAliasFromListWithVolume(snd_alias_list_t *list, int entity, const float *origin, float volume);
// A sound's length in milliseconds; false when the handle has no channel (-1: true with 0).
bool SND_GetSoundLength(int handle, int *length);
void SND_StopSoundByHandle(int handle);
bool SND_SetSoundVolume(int handle, float volume);
// The script controls of a playing sound: the volume rate and the pitch target (0.1..2, taken at
// once while the pitch rate is 0) and rate, per second; the current volume and pitch, and the sound
// clock's time since it started. False (and 0) when no channel has the handle.
bool SND_SetSoundVolumeRate(int handle, float rate);
bool SND_SetSoundPitch(int handle, float pitch);
bool SND_SetSoundPitchRate(int handle, float rate);
bool SND_GetSoundVolume(int handle, float *volume);
bool SND_GetSoundPitch(int handle, float *pitch);
bool SND_GetPlaybackTime(int handle, int *ms);
bool SND_IsHandlePlaying(int handle);
void SND_StopEntitySounds(int entity, const char *aliasName);
void SND_StopEntitySoundsAndSims(int entity);
void SND_SetChannelOriginByHandle(int handle, const float *point);
// Subtitles of a started sound: shown once its length is known.
bool SND_AddPlaybackSubtitle(const snd_alias_t *alias, int handle);

// The frame: the client empties the effects-sound queue before its client game runs, then plays the
// queue, stops the loops nobody refreshed and updates the channels. Any thread may queue.
void SND_ClearFxSounds();
void SND_QueueFxSound(const snd_alias_t *alias, int entity, const float *origin);
void SND_PlayFxSounds();
void SND_StopUnrefreshedLoops();
void SND_Update();

// Channel lists for the client game's sound list: up to 44 records per range.
struct snd_channel_debug_info_t {
  char fileName[128];
  const char *aliasName;
  int channel;
  float priority;
  float lowPassDb;
  float directGain;
  float reverbSend;
  float distance;
  float pitch;
  int entity;
};
int SND_GetLocalChannelDebugInfo(snd_channel_debug_info_t *records);
int SND_GetWorldChannelDebugInfo(snd_channel_debug_info_t *records);
int SND_GetStreamChannelDebugInfo(snd_channel_debug_info_t *records);
void SND_NotifyCinematicStart(float volume);
void SND_NotifyCinematicStop();

// A weapon as the automatic-gun simulation sees it: the world and first-person fire sounds with
// their alternates, the first-person (view) and world fire effects, the fire time in ms and whether
// the weapon is kept out of the simulation.
struct snd_weapon_fire_info_t {
  snd_alias_list_t *fireSound, *fireSoundPlayer;
  snd_alias_list_t *fireSoundAlt, *fireSoundPlayerAlt;
  const void *viewFlashEffect, *worldFlashEffect;
  int fireTime;
  bool noAutoSim;
};

// What the sound system asks of the client side, filled by the host: the client game's entities, the
// local clients' teams, the subtitle window and the client's debug lists. Null entries give none.
struct snd_client_services_t {
  // Origin, velocity (units per second) and axes of a client-game entity; false when it has none.
  bool (*entityPose)(int localClientNum, int entityNum, float *origin, float *velocity, float (*axes)[3]);
  // The entity's type (1 a player, 20 and above an event), -1 when unknown.
  int (*entityType)(int localClientNum, int entityNum);
  // The local client's own entity number and team, and the team of a player's entity.
  int (*localClientEntity)(int localClientNum);
  int (*localClientTeam)(int localClientNum);
  int (*playerTeam)(int localClientNum, int entityNum);
  void (*showSubtitle)(int durationMs, const snd_alias_t *alias);
  void (*addDebugLine)(const float *start, const float *end, const float *color, int depthTest, int frames);
  void (*addDebugString)(const float *origin, const float *color, float scale, const char *text, int frames);
  // The client game's occlusion trace through the loaded world: true when something of the contents
  // blocks start to end, and whether it started in solid; the hint (0 none) keeps the last blocker.
  // Called from the occlusion thread too.
  bool (*traceSplitAtCrossings)(const float *start, const float *end, int contentMask, int *hint, bool *startSolid);
  // A weapon's fire effect on an entity (the client game places it).
  void (*playFxOnEntityTag)(int localClientNum, const void *effect, int entity, int effectArg0, int effectArg1);
  // What the automatic-gun simulation reads of a weapon; false for an unknown index.
  bool (*weaponFireInfo)(int weaponIndex, struct snd_weapon_fire_info_t *info);
};
extern snd_client_services_t snd_clientServices;

// Voice chat: capture and per-talker playback steps, the stop of every playback, the map-change
// notice, and the play of a received frame (opaque coded bytes), which records the talker's time
// of the system clock.
constexpr int SND_MAX_TALKERS = 64;
bool SND_IsVoiceInitialized();
void SND_VoiceCaptureFrame();
void SND_VoicePlaybackFrame();
void SND_StopVoicePlayback();
void SND_VoiceMapChanged();
void SND_PlayVoicePacket(int talker, const uint8_t *data, int length);
int SND_TalkTime(int talker);
void SND_ClearTalkTimes();

// Voice chat itself (capture, coding, talker playback); the SND_ voice steps above run these.
// What voice chat asks of the client, which fills the table at its start: may it send now, queue one
// coded frame, send the queue when due, does the player talk (cl_talking or the talk button).
struct snd_voice_client_t {
  bool (*sendAllowed)();
  int (*queueFrame)(const uint8_t *bytes, int count);
  void (*flush)();
  bool (*talking)();
};
void Voice_SetClientHooks(const snd_voice_client_t &hooks);
void Voice_Init();
void Voice_Shutdown();
bool Voice_IsInitialized();
void Voice_CaptureFrame();
void Voice_PlaybackFrame();
void Voice_ReceiveData(int talker, const uint8_t *data, int length);
void Voice_StopAllPlayback();
float Voice_GetMicLevel();

// "localizeSoundAliasFiles": moves the subtitle texts of every alias file into the subtitle string
// file and writes references in their place.
void SND_LocalizeSoundAliasFiles();
// The call log of these services, one line each, which tests read.
const std::vector<std::string> &SND_CallLog();
void SND_ClearCallLog();

// ----- the audio effects of the sound output -----
struct snd_lpf_params_t {
  int mode;  // 0: fade toward level0/mix0; 1: set level1/mix1 at once
  float level0, mix0;
  float level1, mix1;
};

class OcclusionLpfAPO : public audio_effect_t {
 public:
  explicit OcclusionLpfAPO(int masteringRate) : masteringRate_(masteringRate) {}
  // Any thread; reaches the mixing thread lock-free.
  void SetParameters(const snd_lpf_params_t &params) { params_.Set(params); }
  void Process(float *frames, int frameCount, int channels, int sampleRate) override;
  // The coefficients of y[n] = a x[n] - b y[n-1] for a level in dB, a mix and a sample rate, with the
  // two gains they come from.
  struct coefficients_t {
    float g, t, a, b;
  };
  static coefficients_t Coefficients(float level, float mix, int sampleRate);

  struct fade_t {
    float current, target, rate;
  };
  fade_t level{0, 0, 200};
  fade_t mix{0.25f, 0.25f, 5};
  float a = 1, b = 0;
  float memory[2] = {0, 0};

 private:
  void Apply(const snd_lpf_params_t &params);
  audio_params_t<snd_lpf_params_t> params_;
  int masteringRate_;
};

// The submix reverb: early reflections from a tapped delay line and a late tail from a feedback delay
// network of four lines, driven by the twelve I3DL2 values of a reverb patch. Mono in and out.
class SND_Reverb : public audio_effect_t {
 public:
  void SetPatch(const snd_reverb_patch_t &patch) { params_.Set(patch); }
  void Process(float *frames, int frameCount, int channels, int sampleRate) override;

 private:
  void Configure(const snd_reverb_patch_t &patch, int sampleRate);
  audio_params_t<snd_reverb_patch_t> params_;
  // Silent until a patch arrives.
  snd_reverb_patch_t patch_{"", -10000, 0, 0, 1, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};
  bool configured_ = false;
  int rate_ = 0;
  // Input: high-frequency room filter, then the pre-delay line.
  float roomGain_ = 0, inputHfCoefficient_ = 0, inputHfMemory_ = 0;
  std::vector<float> predelay_;
  size_t predelayPos_ = 0;
  int reflectionTaps_[4] = {}, lateTap_ = 0;
  float reflectionsGain_ = 0, lateGain_ = 0;
  // Diffusion all-passes and the four late lines with their damping.
  std::vector<float> diffuser_[2];
  size_t diffuserPos_[2] = {};
  float diffusion_ = 0;
  std::vector<float> line_[4];
  size_t linePos_[4] = {};
  float lineGain_[4] = {}, lineDamp_[4] = {}, lineMemory_[4] = {};
};

// ----- automatic guns, bullet fly-bys, swimming -----
// A weapon-fire event of the client game. entity: bits 0-29 the entity, bit 30 the local client,
// bit 31 the client game's flag that always simulates.
struct snd_weapon_fire_t {
  int effectArg0;
  int entity;
  int weapon;
  float origin[3];
  float velocity[3];
  int effectArg1;
  uint8_t unused;
  uint8_t firstPerson;
  uint8_t alternateSound;
  uint8_t automaticType;  // the weapon fires in the automatic type (7)
  uint8_t ratePerk;
};
void SND_PlayWeaponFire(const snd_weapon_fire_t &request);
void SND_InitAutoSims();
void SND_UpdateAutoSims();
void SND_AddWhizby(int entity, int seed, const float *start, const float *end, snd_alias_list_t *underwater,
                   snd_alias_list_t *normal, snd_alias_list_t *secondSound);
void SND_InitWhizbys();
void SND_UpdateWhizbys(float dt);
// The point of the segment nearest to the point (a segment shorter than 1 unit answers its start).
void SND_ClosestPointOnSegment(const float *start, const float *end, const float *point, float *out);
void SND_RegisterSwimAliases();
void SND_UpdatePlayerSwimSounds(int localClientNum, int entity, float speed, const float *origin, float viewHeight,
                                float surfaceHeight);
void SND_UpdateEntitySwimSounds(int entity, float speed, const float *origin, float surfaceHeight);
void SND_InitWaterState();
void SND_UpdateWaterFades(float dt);
