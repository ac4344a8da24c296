#pragma once
// Inside the sound system: the global tables' loaders, the alias tables and the runtime state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "platform/audio/audio_public.h"
#include "sound/sound_public.h"
#include "universal/universal_public.h"

// ----- the CSV dialect of the global tables -----
// The cells point into the table's own copy of the file text, cut in place.
struct snd_csv_table_t {
  std::unique_ptr<char[]> text;
  std::vector<const char *> cells;  // rows x columns, null where a row is short
  int columnCount = 0;
  int rowCount = 0;
  const char *Cell(int row, int column) const { return cells[static_cast<size_t>(row * columnCount + column)]; }
};
snd_csv_table_t SND_ParseCsv(const char *text, int length, const char *path);
bool SND_CheckCsvCells(const snd_csv_table_t &table, int rowCount, const char *path);

enum snd_csv_kind_t { SND_CSV_TEXT = 0, SND_CSV_FLOAT = 1, SND_CSV_INT = 2, SND_CSV_ENUM = 3 };
struct snd_csv_column_t {
  const char *name;
  int offset;
  bool required;
  snd_csv_kind_t kind;
  float min, max;
  int maxLength;
  const char *const *words;  // null-terminated, for enumerations
};
int SND_SetCsvField(const snd_csv_column_t *columns, int count, const char *path, const char *columnName,
                    const char *value, int row, void *record);

// ----- global tables -----
void SND_LoadGlobals(snd_driver_globals_t *globals);
// The same with the five texts from a reader (path in, text out; false: no such file).
typedef bool (*snd_table_reader_t)(const char *path, std::string *text);
void SND_LoadGlobalsWith(snd_driver_globals_t *globals, snd_table_reader_t reader);
bool SND_LoadReverbPatches(snd_driver_globals_t *globals);
bool SND_LoadBuses(snd_driver_globals_t *globals);
bool SND_LoadCurves(snd_driver_globals_t *globals);
bool SND_LoadSpeakerMaps(snd_driver_globals_t *globals);
bool SND_LoadEffectPatches(snd_driver_globals_t *globals);
float SND_EvaluateCurve(const snd_curve_t *curve, float x);
const snd_speaker_layout_t *SND_FindSpeakerLayout(const snd_speaker_map_t *map, int sourceCount, int destinationCount);
snd_speaker_layout_t SND_ExpandSpeakerLayout(const snd_speaker_layout_t *layout, int destinationCount);
int SND_FindBusIndex(const char *name);
int SND_FindCurveIndex(const char *name);
int SND_FindSpeakerMapIndex(const char *name);
const snd_reverb_patch_t *SND_FindReverbRoom(const char *name);
// The record aliases and channels refer to, or null.
snd_driver_globals_t *SND_CurrentGlobals();
void SND_SetCurrentGlobals(snd_driver_globals_t *globals);
// The alias loader's own record, filled when no record is current yet.
snd_driver_globals_t *SND_AliasLoaderGlobals();
int SND_CompareGlobalNames(const char *a, const char *b);
// The words of a null-terminated list, comma-separated, as the enumeration messages show them.
std::string SND_JoinWords(const char *const *words);

// ----- aliases -----
constexpr uint32_t SND_FLAG_LOOPING = 1u << 0;
constexpr uint32_t SND_FLAG_MASTER = 1u << 1;
constexpr uint32_t SND_FLAG_SLAVE = 1u << 2;
constexpr uint32_t SND_FLAG_FULLDRYLEVEL = 1u << 3;
constexpr uint32_t SND_FLAG_NOWETLEVEL = 1u << 4;
constexpr uint32_t SND_FLAG_RLOOPING = 1u << 5;
constexpr uint32_t SND_FLAG_SPATIALIZED = 1u << 6;
constexpr uint32_t SND_FLAG_REAL_DELAY = 1u << 7;
constexpr uint32_t SND_FLAG_DISTANCE_LPF = 1u << 8;
constexpr uint32_t SND_FLAG_MATURE_YES = 1u << 9;
constexpr uint32_t SND_FLAG_MATURE_NO = 1u << 10;
constexpr uint32_t SND_FLAG_DOPPLER = 1u << 11;
constexpr uint32_t SND_FLAG_ISBIG = 1u << 12;
constexpr int SND_FLAG_TYPE_SHIFT = 13;
constexpr int SND_FLAG_PRIORITY_SHIFT = 15;
constexpr int SND_FLAG_BUS_SHIFT = 22;
constexpr int SND_FLAG_MOVE_TYPE_SHIFT = 28;
constexpr int SND_RANDOMIZE_VARIANT = 4;
inline int SND_AliasType(const snd_alias_t *alias) { return (alias->flags >> SND_FLAG_TYPE_SHIFT) & 3; }
inline int SND_AliasBus(const snd_alias_t *alias) { return (alias->flags >> SND_FLAG_BUS_SHIFT) & 63; }
inline int SND_AliasPriority(const snd_alias_t *alias) { return (alias->flags >> SND_FLAG_PRIORITY_SHIFT) & 127; }

constexpr int SND_ALIAS_KINDS = 3;
struct snd_alias_table_t {
  snd_alias_t *aliases;
  int aliasCount;
  snd_file_t *files;
  int fileCount;
  bool loaded;
};
extern snd_alias_table_t g_sndAliasTables[SND_ALIAS_KINDS];
bool SND_MatchLoadSpec(const char *mapName, const char *kindString, const char *spec, const char *path);
int SND_MatchPlatform(const char *cell, const char *path, const char *aliasName);
const char *SND_PlatformName(int index);
// Reads one alias file's text as the loader does and sorts its rows with the duplicate rules;
// the rows that stay.
int SND_ReadAliasText(const char *text, const char *path, const char *mapName);

// ----- lookup -----
uint32_t SND_AliasTableHash(const char *name);
void SND_ResetAliasNameTable(int slotCount);
// The cache entries' hits and fills (tests read them).
struct snd_alias_cache_stats_t {
  int hits, misses, firstProbeHits;
};
snd_alias_cache_stats_t SND_AliasCacheStats();

// ----- runtime -----
constexpr int SND_MAX_CHANNELS = 70;
struct snd_fade_t {
  float current, target, rate;
};
struct snd_runtime_bus_t {
  const snd_bus_t *bus;
  float current, target, rate;
  bool pausable;
};
struct snd_channel_aliases_t {
  const snd_alias_t *alias0;
  const snd_alias_t *alias1;
  int index0, index1;
};
struct snd_runtime_t {
  bool started;
  bool noDevice;
  int localChannelCount, worldChannelCount, streamChannelCount;
  snd_fade_t masterFade;
  snd_runtime_bus_t buses[SND_MAX_BUSES];
  int voiceBus;
  int outputChannels;
  int time;
  int lastLoopRefreshTime;
  float slaveFade[2];
  float slaveFadeRate;
  uint32_t channelNameHash[SND_MAX_CHANNELS];
  snd_channel_aliases_t channels[SND_MAX_CHANNELS];
  bool outputMayStart;
  int reverbSlot;
  const snd_reverb_patch_t *reverbRoom;
  int busVolumeSlot;
  bool paused;
};
extern snd_runtime_t g_snd;
bool SND_Disabled();

// ----- stream memory -----
// The streaming work's buffers: 20 read windows of 536,576 bytes, the 10 stream records and the 20
// window records. Reserved once per process from the top of the physical-memory stack; the records
// stay unused until the streaming work fills them.
constexpr size_t SND_STREAM_WINDOW_BYTES = 20 * 536576;
constexpr size_t SND_STREAM_RECORD_BYTES = 24720;
constexpr size_t SND_STREAM_WINDOW_RECORD_BYTES = 5600;
struct snd_stream_memory_t {
  uint8_t *windows;
  uint8_t *streamRecords;
  uint8_t *windowRecords;
};
void SND_InitStreamMemory();
const snd_stream_memory_t &SND_StreamMemory();

// ----- speaker configurations -----
// Selects the first configuration with this many outputs (none: the dvar stays).
void SND_SelectSpeakerConfiguration(int outputChannels);
// The output count of the selected configuration.
int SND_SpeakerOutputChannels();

// ----- sound files -----
constexpr int SND_STREAM_HEADER_SIZE = 2096;
struct snd_wave_info_t {
  const uint8_t *format;  // the "fmt " chunk's data
  int formatSize;
  const uint8_t *data;
  int dataSize;
  const uint8_t *packets;  // "dpds": little-endian u32 each
  int packetCount;
  uint32_t frameCount;
};
// A little-endian u32 of a sound file.
uint32_t SND_ReadU32(const uint8_t *p);
// size -1: the RIFF size stands for it, and no chunk header is read past the stream header region.
bool SND_ParseWaveFile(const uint8_t *data, int size, snd_wave_info_t *info);
// The format record of a parsed wave; false for a record too short for its tag.
bool SND_ReadWaveFormat(const snd_wave_info_t &wave, audio_format_t *format);
const uint8_t *SND_FindPrivChunk(const uint8_t *header);
struct snd_stream_header_record_t {
  uint8_t header[SND_STREAM_HEADER_SIZE];
  uint8_t priv[32];  // bytes 8-39 of the "PRIV" chunk
  bool looping;
  bool headerValid;
  bool error;
  uint32_t dataEnd;
};
void SND_ValidateStreamHeader(const uint8_t *header, snd_stream_header_record_t *record, const char *name,
                              uint32_t fileLength);
uint32_t SND_StreamPrivField(const snd_stream_header_record_t &record, int offsetInChunk);

// ----- output -----
constexpr int SND_FIRST_STREAM_CHANNEL = 60;
constexpr int SND_STREAM_CHANNELS = 10;
class OcclusionLpfAPO;
struct snd_voice_t {
  audio_voice_t *voice;
  std::atomic<int> streamEnded;  // set on the mixing thread, read by the next frame
  int playing;
  int sampleRate;
  int frameCount;
  int channelCount;
  OcclusionLpfAPO *lpf;
  int lastRate;
  std::vector<uint32_t> packets;
  snd_voice_t() : voice(nullptr), streamEnded(0), playing(0), sampleRate(0), frameCount(0), channelCount(0), lpf(nullptr), lastRate(0) {}
  snd_voice_t &operator=(const snd_voice_t &) = delete;
  snd_voice_t &operator=(snd_voice_t &&other) noexcept {
    voice = other.voice;
    streamEnded = other.streamEnded.load();
    playing = other.playing;
    sampleRate = other.sampleRate;
    frameCount = other.frameCount;
    channelCount = other.channelCount;
    lpf = other.lpf;
    lastRate = other.lastRate;
    packets = std::move(other.packets);
    return *this;
  }
};
struct snd_output_t {
  bool engine = false;
  int deviceIndex = -1;
  std::string deviceId;
  audio_device_t device;
  int outputChannels = 0;
  int outputRate = 0;
  audio_voice_t *reverbSubmix = nullptr;
  snd_voice_t voices[SND_MAX_CHANNELS];
};
extern snd_output_t g_sndOutput;
// What the channel mixing computes for each voice every frame: volume, the gain matrix (source j,
// output k), the reverb send and the low-pass level in dB.
struct snd_voice_mix_t {
  float volume;
  float matrix[AUDIO_MAX_VOICE_CHANNELS][AUDIO_MAX_OUTPUT_CHANNELS];
  float reverbSend;
  float lpfLevel;
  bool paused;
};
extern snd_voice_mix_t g_sndVoiceMix[SND_MAX_CHANNELS];
void SND_InitXAudio2();
bool SND_InitMixer();
void SND_ShutdownMixer();
void SND_ShutdownXAudio2();
bool SND_CreateVoice(int channel, const uint8_t *data, int size, bool looping);
void SND_StartVoice(int channel);
void SND_StopLoadedVoice(int channel);
void SND_PauseChannel(int channel);
void SND_UpdateVoiceOutput(int channel);
void SND_SetVoiceRate(int channel, float pitch);
int SND_GetLoadedChannelLength(int channel);
void SND_UpdateReverbEffect();
bool SND_VoiceStreamEnded(int channel);
void SND_ReturnStreamWindow(int stream, const uint8_t *window);
