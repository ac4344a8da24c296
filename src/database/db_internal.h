#pragma once
// Shared state of the asset database's files (types, registry, zones, stream, walk).
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "database/db_assets.h"
#include "universal/universal_public.h"

// --- Types, pools and handler tables -------------------------------------------------------

struct xasset_type_info_t {
  const char *name;
  int streamSize;  // bytes of the record's stream image
  int nativeSize;  // bytes of the native record
  int limit;
  const char *defaultName;  // "" when the type has none
  bool hasPool;
  bool singleRecord;
  int nameOffset;  // byte offset of the name pointer in the native record
};
extern const xasset_type_info_t g_assetTypeInfo[ASSET_TYPE_COUNT];

xasset_header_t DB_AllocXAssetHeader(xasset_type_t type);
void DB_FreeXAssetHeader(xasset_type_t type, xasset_header_t header);
void DB_RunReleaseHook(xasset_type_t type, xasset_header_t header);
void DB_RunCopyHook(xasset_type_t type, xasset_header_t dest, xasset_header_t src, bool destIsPlaceholder);
// Number of free records left in a type's pool (tests and the limit report).
int DB_GetXAssetPoolFreeCount(xasset_type_t type);

// --- Registry ------------------------------------------------------------------------------

constexpr int XASSET_ENTRY_POOL_SIZE = 32768;
constexpr int XASSET_HASH_SIZE = 32768;
constexpr int XASSET_COPY_LIST_SIZE = 3072;

struct xasset_entry_t {
  xasset_t asset;  // type and record
  uint8_t zoneIndex;
  uint8_t inUse;
  uint16_t nextHash;
  uint16_t nextOverride;
  uint16_t nextFree;
};

extern rw_spinlock_t g_dbHashLock;
extern xasset_entry_t g_assetEntryPool[XASSET_ENTRY_POOL_SIZE];
extern uint16_t db_hashTable[XASSET_HASH_SIZE];

void DB_InitXAssetEntries();
void DB_InitXAssetPools();
xasset_entry_t *DB_FindXAssetEntry(xasset_type_t type, const char *name);
xasset_entry_t *DB_LinkXAssetEntry(xasset_entry_t *newEntry, bool isSync);
xasset_entry_t *DB_CreateDefaultEntry(xasset_type_t type, const char *name);
void DB_UnloadXAssetsForZone(int zoneIndex, bool keepAsDefault);
void DB_SweepUnreferencedAssets();
void DB_ResetInUseMarks();
void DB_FreeAllXAssetEntries();
int DB_HashForName(const char *name, xasset_type_t type);
// Tells dependent subsystems that assets are about to change, and lets them restore.
void DB_SaveSubsystemState();
void DB_RestoreSubsystemState();
// Number of entries on the pending-copy list (tests).
int DB_GetPendingCopyCount();
// True while loads are linked at once (a synchronous load).
extern bool g_isSyncLoad;

// --- Events and the database thread --------------------------------------------------------

// The database thread's events belong to the thread layer, which creates them with the thread.
using db_event_t = Sys_Event;
inline db_event_t &DB_Event(int which) { return *Sys_DatabaseEvent(which); }
bool DB_IsDatabaseThread();
// The database thread's function (start-up spawns it; a load queued without it spawns it).
void DB_Thread(unsigned int threadIndex);

// --- Zones ---------------------------------------------------------------------------------

constexpr int XZONE_SLOT_COUNT = 33;
constexpr int MAX_LOADED_ZONES = 32;
constexpr int XFILE_BLOCK_COUNT = 7;

enum xfile_block_t : int {
  XFILE_BLOCK_TEMP = 0,
  XFILE_BLOCK_RUNTIME = 1,
  XFILE_BLOCK_LARGE_RUNTIME = 2,
  XFILE_BLOCK_PHYSICAL_RUNTIME = 3,
  XFILE_BLOCK_VIRTUAL = 4,
  XFILE_BLOCK_LARGE = 5,
  XFILE_BLOCK_PHYSICAL = 6,
};

struct xblock_t {
  uint8_t *data;
  uint32_t size;
};
struct xzone_memory_t {
  xblock_t blocks[XFILE_BLOCK_COUNT];
};

struct xzone_t {
  char name[64];
  int flags;
  int fileSize;
  int source;
};
extern xzone_t g_zones[XZONE_SLOT_COUNT];
const char *DB_GetZoneName(int zoneIndex);
int DB_GetZoneFlags(int zoneIndex);
// The zone slot being loaded on the database thread (0 when none).
extern int g_zoneIndex;
extern std::atomic<bool> g_localizedStartupZoneLoaded;

// --- Load stream ---------------------------------------------------------------------------

constexpr uint32_t XFILE_VERSION = 387;
constexpr int XFILE_READ_SIZE = 0x40000;
constexpr int XFILE_RING_SIZE = 0x80000;
constexpr int XFILE_HEADER_SIZE = 36;
constexpr int XASSET_LIST_SIZE = 16;
constexpr int MAX_STREAM_POS_STACK = 64;
constexpr int MAX_DEFERRED_STREAMS = 4096;

struct xfile_t {
  uint32_t size;
  uint32_t externalSize;
  uint32_t blockSize[XFILE_BLOCK_COUNT];
};

struct db_load_progress_t {
  int readsExpected;
  int progressFlag;
  std::atomic<int> readsCompleted;
  int externalExpected;
  std::atomic<int> externalLoaded;
};
extern db_load_progress_t g_loadProgress;

// The zone loader puts the open file, the zone's name, memory record and stack into the load
// stream; DB_LoadXFile then loads it. Every failure is a level-1 Com_Error naming the zone.
void DB_SetLoadStream(int fd, const char *zoneName, xzone_memory_t *zoneMem, int stack, int fileSize);
void DB_LoadXFile();
void DB_CloseXFile();
void DB_FreeXZoneMemory(xzone_memory_t *zoneMem);
extern const char *const g_blockNames[XFILE_BLOCK_COUNT];

extern uint8_t *g_streamPos;
extern int g_streamBlock;
void DB_PushStreamPos(int block);
void DB_PopStreamPos();
void DB_AlignStreamPos(int alignment);
void Load_Stream(bool atStreamStart, void *dest, int size);
void DB_LoadXFileData(void *dest, int size);
// Reads a NUL-terminated text at g_streamPos; returns where it starts.
const char *Load_XString();
// Resolves a stream string code (0, -1 or an offset code).
const char *Load_XStringCode(uint32_t code);
// Load_XStringCode of each of `count` codes (4 bytes each, host order) into values, as one call
// each would load them.
void Load_XStringCodes(const uint8_t *codes, size_t count, const char **values);
// Resolves an offset code of data read earlier; `size` bytes must lie in what was loaded.
uint8_t *DB_ResolveOffsetCode(uint32_t code, uint32_t size);
// Raises the corrupt-file error for the zone being loaded.
VK_NORETURN void DB_CorruptFile(const char *what);
// The zone's script-string list entry for an index read from the stream.
uint16_t DB_ScriptStringForIndex(uint16_t index);

// Alias slots: the stream's 4-byte slot holds a token naming a registered header.
// The kind (an asset type, or ALIAS_KIND_TEXTURE) keeps a slot from being read as another kind.
constexpr int ALIAS_KIND_TEXTURE = ASSET_TYPE_COUNT;
uint32_t DB_RegisterAliasToken(xasset_header_t header, int kind = -1);
xasset_header_t DB_HeaderForAliasToken(uint32_t token, int kind = -1);

// --- Walk ----------------------------------------------------------------------------------

void DB_BeginAssetWalk();
void Load_XAsset(xasset_t *asset);
// Advances the stream position over `size` reserved bytes of the current block (nothing is read).
void DB_ReserveStream(int size);
// The physical-memory stack of the zone being loaded.
extern int g_zoneStack;
void Mark_XAsset(const xasset_t *asset);
