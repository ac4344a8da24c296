#pragma once
// Native records of the sound assets (real pointers where the stream holds 4-byte codes, so each
// is larger than its stream image; `raw` keeps the image's plain fields at their offsets).
#include <cstddef>
#include <cstdint>

// Stream image 12 bytes: 0 name, 4 data (dataSize bytes, unaligned), 8 dataSize.
struct loaded_sound_t {
  const char *name;
  const uint8_t *data;
  uint32_t dataSize;
};

// Stream image 12 bytes: 0 name, 4 data (in block "large", aligned to 2048), 8 dataSize.
struct snd_stream_data_t {
  const char *name;
  const uint8_t *data;
  uint32_t dataSize;
};

// Stream image 20 bytes: 0 type; 4 a loaded sound (type 1) or the streamed file's 16 bytes
// {0 plain, 4 dir, 8 name, 12 primed}.
constexpr uint8_t SND_FILE_LOADED = 1;
struct snd_streamed_t {
  const char *dir;
  const char *name;
  snd_stream_data_t *primed;
};
struct snd_file_t {
  uint8_t type;
  uint8_t exists;     // image byte 1: the data was loaded or the file is taken to be there
  uint32_t nameHash;  // streamed and primed files: the name hash of the whole file name
  union {
    loaded_sound_t *loadedSound;
    snd_streamed_t streamed;
  } u;
  uint8_t raw[20];
};

// One row of an alias file. Stream image 184 bytes: 0 aliasName, 4 nameHash, 8 subtitle,
// 12 secondaryAliasName, 16 chainAliasName, 20 soundFile, then the plain fields from lastVariant
// on, in this order, 4 bytes each.
struct snd_alias_t {
  const char *aliasName;
  uint32_t nameHash;
  const char *subtitle;
  const char *secondaryAliasName;
  const char *chainAliasName;
  snd_file_t *soundFile;
  int lastVariant;
  float volMin, volMax;
  float pitchMin, pitchMax;
  float distMin, distMax;
  float distReverbMax;
  float slavePercentage;
  float probability;
  float lfePercentage;
  float centerPercentage;
  float envelopMin, envelopMax, envelopPercentage;
  float minPriority, maxPriority;
  float minPriorityThreshold, maxPriorityThreshold;
  float reverbSend;
  float teamVolMod, teamPitchMod;
  float occlusionLevel;
  float occlusionWetDry;
  float moveTime;
  int startDelay;
  int speakerMap;
  uint32_t flags;
  int volumeFalloffCurve, reverbFalloffCurve, volumeMinFalloffCurve, reverbMinFalloffCurve;
  int limitCount, limitType;
  int entityLimitCount, entityLimitType;
  int randomizeType;
  float cylInnerRadius, cylOuterRadius, cylOuterLevel;
};
// The plain fields from lastVariant to the end, as the stream image holds them from offset 24.
constexpr int SND_ALIAS_IMAGE_SIZE = 184;
constexpr int SND_ALIAS_PLAIN_OFFSET = 24;

// Stream image 12 bytes: 0 aliasName, 4 head, 8 count.
struct snd_alias_list_t {
  const char *aliasName;
  snd_alias_t *head;
  int count;
};

// The five global sound tables, always named "singleton". Stream image 23556 bytes: 0 name, then
// the tables in this order with no gaps.
struct snd_reverb_patch_t {
  char name[32];
  float room, roomHF, roomRolloffFactor, decayTime, decayHFRatio, reflections, reflectionsDelay, reverb,
      reverbDelay, diffusion, density, HFReference;
};
struct snd_bus_t {
  char name[32];
  float volumeMod;
  int maxVoices, restricted, pausable, stopOnDeath, isMusic, category, voiceLimitType;
};
struct snd_curve_point_t {
  float x, y;
};
constexpr int SND_CURVE_MAX_POINTS = 8;
struct snd_curve_t {
  char name[32];
  int pointCount;
  snd_curve_point_t points[SND_CURVE_MAX_POINTS];
};
struct snd_speaker_layout_t {
  int sourceCount, destinationCount;
  float gains[16];
};
constexpr int SND_SPEAKER_LAYOUTS = 4;
struct snd_speaker_map_t {
  char name[32];
  snd_speaker_layout_t layouts[SND_SPEAKER_LAYOUTS];
};
struct snd_effect_patch_t {
  char name[32];
  float masterRingmod, reverbRingmod, masterLPRatio, masterLPDB, masterHPRatio, masterHPDB;
};
constexpr int SND_MAX_REVERB_PATCHES = 64;
constexpr int SND_MAX_GLOBAL_BUSES = 64;
constexpr int SND_MAX_CURVES = 32;
constexpr int SND_MAX_SPEAKER_MAPS = 32;
constexpr int SND_MAX_EFFECT_PATCHES = 16;
constexpr int SND_DRIVER_GLOBALS_SIZE = 23556;
struct snd_driver_globals_t {
  const char *name;
  snd_reverb_patch_t reverbPatches[SND_MAX_REVERB_PATCHES];
  snd_bus_t buses[SND_MAX_GLOBAL_BUSES];
  snd_curve_t curves[SND_MAX_CURVES];
  snd_speaker_map_t speakerMaps[SND_MAX_SPEAKER_MAPS];
  snd_effect_patch_t effectPatches[SND_MAX_EFFECT_PATCHES];
};
static_assert(sizeof(snd_driver_globals_t) - offsetof(snd_driver_globals_t, reverbPatches) ==
              SND_DRIVER_GLOBALS_SIZE - 4);
