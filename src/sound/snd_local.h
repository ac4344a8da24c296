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
// Every row is given the longest row's cells: a table of more than this many is refused.
constexpr int64_t SND_CSV_MAX_CELLS = int64_t{1} << 22;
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
// The alias column of this header name (any case), 0 for none.
int SND_AliasColumnId(const char *name);
// Subtitle string file lookups in the local copy "soundaliases/subtitle.st".
bool SND_SubtitleReferenceExists(const char *cell);
const char *SND_FindSubtitleReference(const char *text);
void SND_SetSubtitleEntry(const char *reference, const char *text);
int SND_LocalizeAliasFile(const char *fileName);

// ----- lookup -----
uint32_t SND_AliasTableHash(const char *name);
void SND_ResetAliasNameTable(int slotCount);
// The cache entries' hits and fills (tests read them).
struct snd_alias_cache_stats_t {
  int hits, misses, firstProbeHits;
};
snd_alias_cache_stats_t SND_AliasCacheStats();
// The index in its list that a saved channel alias (0 the alias, 1 the root alias) is restored to.
int SND_SavedChannelAliasIndex(int channel, int which);

// ----- runtime -----
constexpr int SND_MAX_CHANNELS = 70;
constexpr int SND_FIRST_WORLD_CHANNEL = 16;
constexpr int SND_WORLD_CHANNELS = 44;
constexpr int SND_LOCAL_CHANNELS = 16;
constexpr int SND_ENTITY_WORLD = 1022;
constexpr int SND_ENTITY_NONE = 1023;
// Below this a volume, fade time or level counts as none.
constexpr float SND_EPSILON = 0.0000152879f;
struct snd_fade_t {
  float current, target, rate;
};
struct snd_runtime_bus_t {
  const snd_bus_t *bus;
  float current, target, rate;
  bool pausable;
};
// The caller's record that lets sounds played together from one place compute occlusion once.
struct snd_occlusion_cache_t {
  float origin[3];
  float occlusion;
  uint8_t valid;
};
struct snd_play_request_t {
  const snd_alias_t *alias;
  const snd_alias_t *rootAlias;
  float fraction;
  int entity;
  float origin[3];
  float direction[3];
  float volumeScale;
  int keptValue;
  float zero;
  float fadeInMs;
  int startDelay;
  snd_occlusion_cache_t *occlusionCache;
  uint8_t master;
  uint8_t followsTimescale;
  int playbackClass;
};
constexpr int SND_SUBTITLE_QUEUE = 4;
struct snd_subtitle_entry_t {
  int pending;
  const snd_alias_t *alias;
};
struct snd_subtitle_queue_t {
  snd_subtitle_entry_t entries[SND_SUBTITLE_QUEUE];
  int count;
};
struct snd_channel_t {
  int state;  // 0 free, 1 waiting for stream data, 2 playing
  int sourceChannels;
  int sampleRate;
  int endTime;
  int entity;        // bits 0-29 the entity number, bit 30 the local client
  int positionMode;  // 0 follows the owner entity, 2 fixed
  int bus;
  int startDelay;
  int keptValue;
  float keptFloat;
  int startTime;
  int refreshTime;
  int length;
  int handle;
  snd_subtitle_queue_t subtitles;
  const snd_alias_t *alias;
  const snd_alias_t *rootAlias;
  float fraction;
  float localOffset[3];
  float origin[3];
  float entityVelocity[3];
  float entityAxes[3][3];
  float direction[3];
  float moveVelocity[3];
  float distance;
  float distanceGain;
  float reverbDistanceGain;
  float fluxGain;
  float volumeFraction;
  float volumeScale;
  float pitchFraction;
  float priority;
  snd_fade_t doppler;
  snd_fade_t fade;
  snd_fade_t scriptVolume;
  snd_fade_t scriptPitch;
  snd_fade_t occlusion;
  int listener;
  int playbackClass;
  float volume;
  float reverbGain;
  int matrixSources;
  int outputChannels;
  float matrix[16];
  uint8_t paused;
  uint8_t followsTimescale;
  uint8_t master;  // played as a master sound, whatever its alias says
};
// One local listener: where a local client hears from, its axes forward, left, up.
struct snd_listener_state_t {
  float origin[3];
  float axes[3][3];
  int entity;
  bool active;
};
constexpr int SND_LISTENERS = 2;
constexpr int SND_STABLE_RANDOM_SLOTS = 140;
struct snd_stable_random_slot_t {
  int32_t key;  // -1 free
  uint32_t time;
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
  snd_channel_t chaninfo[SND_MAX_CHANNELS];
  bool outputMayStart;
  int reverbSlot;
  const snd_reverb_patch_t *reverbRoom;
  int busVolumeSlot;
  bool paused;
  int pauseStartTime;
  int playbackHandleCounter;
  snd_listener_state_t listeners[SND_LISTENERS];
  snd_stable_random_slot_t stableRandom[SND_STABLE_RANDOM_SLOTS];
  bool stableRandomReady;
};
extern snd_runtime_t g_snd;
bool SND_Disabled();
// The sound clock in milliseconds; tests replace the source.
extern int (*g_sndClock)();

// ----- play requests, channels and their update -----
int SND_PlayAliasInternal(const snd_alias_t *alias, const snd_alias_t *rootAlias, float fraction, float volume,
                          int entity, const float *origin, int *outChannel, int keptValue, int fadeMs, bool master,
                          bool followsTimescale, int playbackClass, const float *direction,
                          snd_occlusion_cache_t *occlusionCache);
bool SND_CheckSecondaryAlias(const snd_alias_t *alias, const snd_alias_t *secondary);
int SND_RefreshLoopingSound(const snd_alias_t *root, const snd_alias_t *alias, float fraction, int entity,
                            const float *origin, int *outChannel, int fadeMs);
bool SND_ApplyAliasLimit(int entity, int type, uint32_t nameHash, int countLimit, bool entityOnly, float priority);
float SND_GetAliasCloseness(const snd_alias_t *alias, const float *origin);
float SND_GetAliasPriority(const snd_alias_t *alias, float closeness);
bool SND_IsNullSoundFile(const snd_file_t *file);
bool SND_IsLoopingAlias(const snd_alias_t *alias);
bool SND_Is3DAlias(const snd_alias_t *alias);
int SND_AliasMoveType(const snd_alias_t *alias);
// The name of an alias's sound file: a loaded sound's name, or "dir\\name" of a streamed one; none
// when the alias has no file.
const char *SND_SoundFileName(const snd_alias_t *alias, char *buffer, size_t size, const char *none);
bool SND_IsStreamChannel(int channel);
bool SND_IsChannelActive(int channel);
bool SND_IsChannelFree(int channel);
int SND_StartLoadedRequest(const snd_play_request_t &request, int *outChannel);
int SND_StartStreamedRequest(const snd_play_request_t &request, int *outChannel);
int SND_ChooseLocalChannel(const snd_play_request_t &request);
int SND_ChooseWorldChannel(const snd_play_request_t &request);
int SND_ChooseStreamChannel(const snd_play_request_t &request);
int SND_StealFromBus(int first, int count, int bus);
int SND_ReplaceEntityBusSound(int first, int count, const snd_play_request_t &request, int bus);
int SND_StealByPriority(int first, int count, const snd_play_request_t &request);
void SND_StopChannel(int channel);
bool SND_HasBusRoom(int bus);
bool SND_IsListenerActive();
int SND_NearestListener(const float *point);
int SND_NewPlaybackHandle(int channel);
void SND_StopEntityBusSounds(int entity, int bus);
snd_channel_t *SND_FindChannelByHandle(int handle);
int SND_ChannelIndex(const snd_channel_t *channel);
// The voice starts and per-frame steps of the output.
int SND_StartLoadedSound(const snd_play_request_t &request, int *outChannel);
int SND_StartStreamedSound(const snd_play_request_t &request, int channel);
void SND_UpdateLoadedChannel(int channel, int frameMs);
void SND_UpdateStreamChannel(int channel, int frameMs);
void SND_ResumeLoadedChannel(int channel, int pausedMs);
int SND_GetChannelLength(int channel);
// Channel set-up from a request.
void SND_SetUpChannel(int channel, const snd_play_request_t &request);
float SND_StableRandom(int key, uint32_t now);
void SND_InitRandomFractions(snd_channel_t *channel);
void SND_InitChannelFades(snd_channel_t *channel, float fadeInMs);
void SND_PlaceChannel(snd_channel_t *channel, const float *origin);
void SND_InitMoveVelocity(snd_channel_t *channel, const float *listenerOrigin);
bool SND_IsTeammateSound(int localClientNum, int entity);
void SND_SetChannelStreamInfo(int channel, int state, int sourceChannels, int sampleRate, int lengthMs);
void SND_ClearSubtitles(snd_channel_t *channel);
void SND_FlushChannelSubtitles(snd_channel_t *channel, int lengthMs);
// One step of a fade triple over dt seconds.
void SND_FadeValue(snd_fade_t *fade, float dt);
// The mixing of a channel: its first and per-frame 3-D values, its direct gain and reverb send, and
// its occlusion.
void SND_UpdateChannel3D(snd_channel_t *channel, float dt);
float SND_GetChannelGain(const snd_channel_t *channel);
float SND_GetChannelReverbSend(const snd_channel_t *channel);
float SND_GetChannelPitch(const snd_channel_t *channel);
// The occluded share 0..1 of the line from listener to source: with 4 samples per fan on the
// occlusion thread, 2 elsewhere; the hint keeps the last blocker between calls.
float SND_ComputeOcclusion(bool fromThread, int *traceHint, const float *listener, const float *source);
void SND_UpdateChannels(int frameMs);
void SND_ChainNextAlias(int channel);
// A fixed channel takes the point; a following one keeps it as an offset in its entity's axes.
void SND_SetChannelOrigin(snd_channel_t *channel, const float *point);
void SND_DrawDebugOverlay(int mode);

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

// ----- streaming -----
// Long sounds play from disk through read windows of 536,576 bytes in a pool of 20, loaded by the
// stream thread and handed to the stream channels' voices in parts of at most 67,072 bytes.
constexpr int SND_FIRST_STREAM_CHANNEL = 60;
constexpr int SND_STREAM_CHANNELS = 10;
constexpr uint32_t SND_STREAM_WINDOW_SIZE = 536576;
constexpr int SND_STREAM_WINDOW_COUNT = 20;
constexpr uint32_t SND_STREAM_PART_MAX = 67072;
// A stream whose data ends at or before this offset fits its two windows.
constexpr uint32_t SND_STREAM_TWO_WINDOWS = 2 * SND_STREAM_WINDOW_SIZE;
constexpr int SND_STREAM_MAX_OUTSTANDING = 3;
constexpr int SND_STREAM_NAME_SIZE = 260;
constexpr size_t SND_STREAM_WINDOW_BYTES = size_t{SND_STREAM_WINDOW_COUNT} * SND_STREAM_WINDOW_SIZE;
enum snd_stream_state_t {
  SND_STREAM_IDLE = 0,
  SND_STREAM_DATA = 2,
  SND_STREAM_WAITING = 3,
  SND_STREAM_ENDED = 4,
  SND_STREAM_FAILED = 5,
};
struct snd_stream_window_t {
  uint8_t *buffer;
  std::atomic<int> refCount;
  // Written by the stream thread only, while no stream holds the window.
  char name[SND_STREAM_NAME_SIZE];
  uint32_t offset;
  uint32_t size;
  uint32_t fileLength;
};
struct snd_stream_t {
  char name[SND_STREAM_NAME_SIZE];
  // The header copy, the "PRIV" fields, looping, headerValid, the failed flag (error) and dataEnd.
  snd_stream_header_record_t file;
  sys_spin_lock_t lock;
  // Parts handed back by the mixing thread and not yet processed; filled by compare-and-swap.
  std::atomic<const uint8_t *> returned[3];
  uint32_t readPos;
  uint32_t loadPos;
  snd_stream_window_t *window[2];
  int windowOut[2];
  uint32_t primeSize;
  const uint8_t *primeData;
  int outstanding;
  bool requested;
  bool ended;
};
constexpr size_t SND_STREAM_RECORD_BYTES = sizeof(snd_stream_t) * SND_STREAM_CHANNELS;
constexpr size_t SND_STREAM_WINDOW_RECORD_BYTES = sizeof(snd_stream_window_t) * SND_STREAM_WINDOW_COUNT;
struct snd_stream_memory_t {
  uint8_t *windows;
  uint8_t *streamRecords;
  uint8_t *windowRecords;
  snd_stream_t *streams;  // the records themselves, in the blocks above
  snd_stream_window_t *windowTable;
};
void SND_InitStreamMemory();
const snd_stream_memory_t &SND_StreamMemory();
// stream = channel - 60.
void SND_RequestStream(int stream, const char *path, bool looping, uint32_t primeSize, const uint8_t *primeData);
void SND_StopStream(int stream);
int SND_GetStreamState(int stream);
// The stream's header record (its region copy and "PRIV" fields) once valid, else null.
const snd_stream_header_record_t *SND_GetStreamHeader(int stream);
int SND_HasStreamCapacity(int stream);
int SND_GetStreamData(int stream, const uint8_t **data, uint32_t *size, uint32_t *offset);
void SND_ReturnStreamBuffer(const uint8_t *data, int stream);
void SND_WakeStream(int stream);
// The stream thread's file side: the open-file cache and window loads.
struct snd_stream_file_t {
  char name[SND_STREAM_NAME_SIZE];  // lower case
  fs_handle_t handle;               // a file-system handle, or 0 for a pack's file
  int fd;                           // the pack file's descriptor when inPack
  uint32_t useStamp;
  uint32_t fileLength;
  bool inPack;
  uint64_t packOffset;
};
constexpr int SND_STREAM_FILE_CACHE = 10;
// Opens (or finds) the file in the cache; null with the message printed when it cannot.
snd_stream_file_t *SND_OpenStreamFile(const char *path);
// Reads a window's bytes; false with the message printed on a short read.
bool SND_ReadStreamFile(snd_stream_file_t *file, const char *path, uint32_t offset, uint8_t *out, uint32_t size);
// Empties the cache, closing every file that is not a pack's.
void SND_CloseStreamFileCache();
// Forgets the cached entries that read from a pack file about to close (the first takes the stream
// update's lock, the second expects it held).
void SND_ForgetPackStreamFiles(int fd);
void SND_DropPackStreamFiles(int fd);
// Test hooks of the stream reads: the number of reads made, and a function called before each read
// (a test holds a read back with it).
int SND_StreamReadCount();
void SND_SetStreamReadHook(void (*hook)());
// Pack lookup: the file offset and size of a sound inside a pack slot's file, and the pack's
// descriptor and length.
struct snd_pack_hit_t {
  int fd;
  uint64_t offset;
  uint32_t size;
  uint64_t packLength;
};
bool SND_FindInPackFiles(const char *name, snd_pack_hit_t *hit);
// A pack index is searched only when its entries are there and sorted by hash.
bool SND_IsPackIndexSound(const pack_index_t *index);
const pack_index_entry_t *SND_SearchPackIndex(const pack_index_t *index, uint32_t hash);
// Refuses a stream path of 260 characters or more, or one that leaves the sound folder.
bool SND_IsStreamPathAllowed(const char *path);
// The stream channel's voice glue: submit a part to slot (counter & 1), take both slots back.
bool SND_SubmitStreamPart(int channel, const uint8_t *data, uint32_t size);
void SND_TakeBackStreamParts(int channel);
int SND_QueuedBuffers(int channel);
void SND_StopStreamChannel(int channel);
// Stops a playing voice and keeps it.
void SND_StopVoiceOnly(int channel);
// A stream's length from its header (0 until the header is valid).
int SND_StreamLengthMs(int stream);

// ----- output -----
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

#include "sound/snd_mix.h"
