// Zones: which are loaded with which flags, the queue the database thread works through, where
// a zone's file is found, and how the main thread waits for loads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "universal/universal_public.h"

#include "database/database_public.h"
#include "database/db_internal.h"
#include "database/db_services.h"
#include "sys/sys_public.h"

// Slots are handed out from 1 up; index 0 stands for no zone. An empty name marks a free slot, so
// an unload clears the name last. A slot keeps its number while its zone is loaded, unlike a row
// of g_loadedZones.
xzone_t g_zones[XZONE_SLOT_COUNT];
int g_zoneIndex;
std::atomic<bool> g_localizedStartupZoneLoaded;

namespace {
// One row per loaded zone, packed at the front of g_loadedZones in load order. The stack is
// remembered because PMem_Free is given the same one the allocation began with.
struct xzone_loaded_t {
  uint16_t zoneIndex;
  int flags;
  int stack;
  xzone_memory_t mem;
};
xzone_loaded_t g_loadedZones[MAX_LOADED_ZONES];
int g_loadedZoneCount;

struct xzone_queue_t {
  char name[64];
  int flags;
};
xzone_queue_t g_zoneQueue[MAX_LOADED_ZONES];
int g_zoneQueueCount;
std::mutex g_zoneQueueLock;

bool g_initialized;
std::atomic<bool> g_threadStarted;
thread_local bool t_isDatabaseThread;

// Free flags are unloaded bit by bit in this fixed order; zones of 4 or 0 are never unloaded by flags.
constexpr int g_zoneFreeOrder[] = {2048, 512, 256, 128, 64, 32, 16, 8, 2, 1};

// Compares the whole value, not single bits: 256 gives the high stack, but 258, which is 256 + 2,
// falls to the default and goes low.
int StackForFlags(int flags) {
  switch (flags) {
    case 1:
    case 8:
    case 32:
    case 64:
    case 256:
    case 512:
      return PHYS_ALLOC_HIGH;
    default:
      return PHYS_ALLOC_LOW;
  }
}

// A load screen's, a patch's, a default or a localized zone may be missing: a warning, not an error.
bool IsOptionalZone(const char *name) {
  return strstr(name, "_load") || strstr(name, "_patch") || strstr(name, "default") || strstr(name, "localized_");
}

// Zone, mod and map names come from settings, commands and the network: each part goes through
// the file system's path checks before it becomes a path, and the path is found whatever its case.
const char *ZonePath(int source, const char *zoneName) {
  // Returns null for a refused path, otherwise a per-thread buffer that the next call on the same
  // thread overwrites. Source 0 is the language folder under the base path; 1 is the mod folder
  // and any other value a user map's folder, both under the local app data path.
  if (!FS_IsSafeRelativePath(zoneName)) return nullptr;
  const char *basePath = Dvar_GetStringByName("fs_basepath");
  if (!*basePath) basePath = *Sys_ExeFolder() ? Sys_ExeFolder() : ".";
  const char *appData = Dvar_GetStringByName("fs_localAppData");
  char file[MAX_OSPATH];
  Com_sprintf(file, sizeof(file), "%s.ff", zoneName);
  char folder[MAX_OSPATH];
  const char *root = appData;
  switch (source) {
    case 0:
      Com_sprintf(folder, sizeof(folder), "zone/%s", Sys_EarlyLanguageName());
      if (!FS_IsSafeRelativePath(folder)) return nullptr;
      root = basePath;
      break;
    case 1: {
      const char *game = Dvar_GetStringByName("fs_game");
      if (!*game || !FS_IsValidGameFolder(game)) return nullptr;
      I_strncpyz(folder, game, sizeof(folder));
      break;
    }
    default: {
      char mapName[64];
      I_strncpyz(mapName, zoneName, sizeof(mapName));
      // A load zone lies in its map's own folder: mp_x_load becomes usermaps/mp_x/mp_x_load.ff.
      // Only the folder name is cut, as the file name was built above.
      if (char *load = strstr(mapName, "_load")) *load = 0;
      Com_sprintf(folder, sizeof(folder), "usermaps/%s", mapName);
      if (!FS_IsSafeRelativePath(folder)) return nullptr;
      break;
    }
  }
  char osPath[MAX_OSPATH];
  if (!FS_BuildOSPath(root, folder, file, osPath, true)) return nullptr;
  static thread_local char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  return resolved;
}

// Hands the caller an open descriptor to close, or -1 when the path is refused, cannot be opened
// or is no regular file. The size is written on success only, and one above 0x7FFFFFFF is reported
// as that value to fit the int.
int OpenZoneFile(int source, const char *zoneName, int *fileSize) {
  const char *path = ZonePath(source, zoneName);
  if (!path) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *fileSize = static_cast<int>(st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : st.st_size);
  return fd;
}

// Finds the file, takes a slot and a row for it, then reads it between PMem_BeginAlloc and
// PMem_EndAlloc. False means a missing optional zone, which uses up neither slot nor row; other
// failures leave through Com_Error or an exception. DB_QueueZones has already checked that the
// table has room for the row.
bool DB_LoadXZone(const char *name, int flags) {
  xzone_loaded_t &loaded = g_loadedZones[g_loadedZoneCount];
  loaded = xzone_loaded_t{};
  int fileSize = 0;
  int source = 0;
  int fd = -1;
  if (*Dvar_GetStringByName("fs_game")) {
    if (!I_stricmp(name, "mod")) {
      fd = OpenZoneFile(1, name, &fileSize);
      source = 1;
    } else {
      int mainSize;
      // This open is only a probe. When it succeeds fd stays -1, and the general open further down
      // gets the same file again with its size and source 0.
      const int mainFd = OpenZoneFile(0, name, &mainSize);
      if (mainFd >= 0) {
        close(mainFd);  // main zones cannot be replaced by a mod
      } else {
        fd = OpenZoneFile(1, name, &fileSize);
        source = 1;
        if (fd < 0) {
          fd = OpenZoneFile(2, name, &fileSize);
          source = 2;
        }
      }
    }
  }
  if (fd < 0) {
    fd = OpenZoneFile(0, name, &fileSize);
    source = 0;
  }
  if (fd < 0) {
    const char *path = ZonePath(0, name);
    if (!path) path = name;
    if (IsOptionalZone(path)) {
      Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: Could not find zone '%s'\n", path);
      return false;
    }
    // Waiters loop until this event is set. It is set before the error because the batch will not
    // reach the Set at its end.
    DB_Event(DATABASE_EVENT_LOADED).Set();
    Com_Error(ERR_DROP, "ERROR: Could not find zone '%s'\n", path);
  }
  int slot = 1;
  while (slot < XZONE_SLOT_COUNT && g_zones[slot].name[0]) ++slot;
  if (slot >= XZONE_SLOT_COUNT) {
    close(fd);
    Com_Error(ERR_DROP, "Max zone count exceeded");
  }
  xzone_t &zone = g_zones[slot];
  I_strncpyz(zone.name, name, sizeof(zone.name));
  zone.flags = flags;
  zone.fileSize = fileSize;
  zone.source = source;
  loaded.zoneIndex = static_cast<uint16_t>(slot);
  loaded.flags = flags;
  ++g_loadedZoneCount;

  loaded.stack = StackForFlags(flags);
  // A high-stack zone begins its allocation only after $init has closed, so this thread polls once
  // a millisecond. Low-stack zones go straight on.
  if (loaded.stack == PHYS_ALLOC_HIGH && PMem_IsAllocOpen("$init")) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "Waiting for $init to finish.  There may be assets missing from code_post_gfx.\n");
    const int start = Sys_Milliseconds();
    while (PMem_IsAllocOpen("$init")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Com_Printf(CON_CHANNEL_SYSTEM, "Waited %d ms for $init to finish.\n", Sys_Milliseconds() - start);
  }
  PMem_BeginAlloc(zone.name, loaded.stack);
  // Takes bit 4 of the flags: 16 gives 1, 32 gives 0.
  g_loadProgress.progressFlag = (flags >> 4) & 1;
  g_loadProgress.readsCompleted = 0;
  g_loadProgress.externalLoaded = 0;
  g_zoneIndex = slot;
  try {
    DB_SetLoadStream(fd, zone.name, &loaded.mem, loaded.stack, fileSize);
    DB_LoadXFile();
  } catch (...) {
    // The allocation must be ended on failure too, or it would stay open under this name. The
    // exception then travels on to DB_Thread.
    DB_CloseXFile();
    PMem_EndAlloc(zone.name, loaded.stack);
    throw;
  }
  PMem_EndAlloc(zone.name, loaded.stack);
  return true;
}

// The row is read through a reference, so all uses of it come before the rows shift. Unloading row
// 1 of 4 moves rows 2 and 3 to 1 and 2 and leaves a count of 3, which is why DB_LoadZones walks
// from the last row down. The name is cleared after PMem_Free, which still needs it.
void DB_UnloadXZone(int loadedIndex) {
  xzone_loaded_t &loaded = g_loadedZones[loadedIndex];
  xzone_t &zone = g_zones[loaded.zoneIndex];
  DB_FreeXZoneMemory(&loaded.mem);
  Com_Printf(CON_CHANNEL_SYSTEM, "Unloaded fastfile %s\n", zone.name);
  PMem_Free(zone.name, loaded.stack);
  zone.name[0] = 0;
  for (int i = loadedIndex; i + 1 < g_loadedZoneCount; ++i) g_loadedZones[i] = g_loadedZones[i + 1];
  --g_loadedZoneCount;
}

void DB_LoadQueuedZones() {
  xzone_queue_t queue[MAX_LOADED_ZONES];
  int count;
  {
    // The batch is copied out and the queue emptied under the lock, so the long loads run without
    // holding it.
    std::lock_guard<std::mutex> lock(g_zoneQueueLock);
    count = g_zoneQueueCount;
    memcpy(queue, g_zoneQueue, sizeof(queue));
    g_zoneQueueCount = 0;
  }
  for (int i = 0; i < count; ++i) {
    // A zone creates device objects: it waits while the renderer recovers a lost device.
    DB_BeginZoneLoadForLostDevice();
    try {
      // Only a missing optional zone gives false, so an absent patch zone is replaced by
      // default_mp with the same flags.
      if (!DB_LoadXZone(queue[i].name, queue[i].flags) && strstr(queue[i].name, "_patch"))
        DB_LoadXZone("default_mp", queue[i].flags);
    } catch (...) {
      DB_EndZoneLoadForLostDevice();
      throw;
    }
    DB_EndZoneLoadForLostDevice();
  }
  g_zoneIndex = 0;
  DB_Event(DATABASE_EVENT_LOADED).Set();
}

}  // namespace

bool DB_IsDatabaseThread() { return t_isDatabaseThread; }

bool DB_StartDatabaseThread() {
  bool expected = false;
  // The exchange lets one caller through to spawn the thread; later callers find it true and
  // report success at once.
  if (!g_threadStarted.compare_exchange_strong(expected, true)) return true;
  return Sys_SpawnDatabaseThread(DB_Thread);
}

void DB_Thread(unsigned int) {
  t_isDatabaseThread = true;
  for (;;) {
    DB_Event(DATABASE_EVENT_WAKE).Wait(-1);
    try {
      DB_LoadQueuedZones();
    } catch (const com_error_exception_t &) {
      // The database thread's recovery point: an error here cannot be undone.
      Sys_Error("%s", Com_GetErrorMessage());
    }
  }
}

const char *DB_GetZoneName(int zoneIndex) {
  return zoneIndex > 0 && zoneIndex < XZONE_SLOT_COUNT ? g_zones[zoneIndex].name : "";
}
int DB_GetZoneFlags(int zoneIndex) {
  return zoneIndex > 0 && zoneIndex < XZONE_SLOT_COUNT ? g_zones[zoneIndex].flags : 0;
}

void DB_InitXAssets() {
  DB_InitXAssetPools();
  DB_InitXAssetEntries();
}

void DB_WaitAndSyncXAssets() {
  // The wait is cut into steps of 500 so that a keep-alive goes out between them. The assets are
  // synced only once the batch has finished.
  db_hooks.beginRemoteScreenUpdate();
  while (!DB_Event(DATABASE_EVENT_LOADED).Wait(500)) db_hooks.sendLoadingKeepAlive();
  db_hooks.endRemoteScreenUpdate();
  db_hooks.sendLoadingKeepAlive();
  DB_SyncXAssets();
}

void DB_QueueZones(const xzone_info_t *zoneInfo, int zoneCount) {
  int queued = 0;
  {
    std::lock_guard<std::mutex> lock(g_zoneQueueLock);
    int requested = 0;
    for (int i = 0; i < zoneCount; ++i)
      if (zoneInfo[i].name) ++requested;
    // More zones than free slots would overflow the tables: refuse the whole request.
    if (g_loadedZoneCount >= MAX_LOADED_ZONES || g_loadedZoneCount + requested > MAX_LOADED_ZONES)
      Com_Error(ERR_DROP, "Max zone count exceeded");
    for (int i = 0; i < zoneCount; ++i) {
      if (!zoneInfo[i].name) continue;
      // A name longer than a zone's names none; cut, it would name another (a map's load zone cut
      // inside its "_load" is no longer optional, and a required zone missing ends the loader).
      if (strlen(zoneInfo[i].name) >= sizeof(g_zoneQueue[queued].name)) {
        if (!IsOptionalZone(zoneInfo[i].name)) Com_Error(ERR_DROP, "ERROR: Could not find zone '%s'\n", zoneInfo[i].name);
        Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: Could not find zone '%s'\n", zoneInfo[i].name);
        continue;
      }
      I_strncpyz(g_zoneQueue[queued].name, zoneInfo[i].name, sizeof(g_zoneQueue[queued].name));
      Com_Printf(CON_CHANNEL_SYSTEM, "Loading fastfile %s\n", g_zoneQueue[queued].name);
      g_zoneQueue[queued].flags = zoneInfo[i].allocFlags;
      ++queued;
    }
    g_zoneQueueCount = queued;
  }
  // With nothing queued the events stay untouched. Resetting LOADED here would leave a sync caller
  // waiting for a load that never starts.
  if (!queued) return;
  if (!DB_StartDatabaseThread()) Sys_Error("Failed to create database thread");
  // Both resets come before the wake. The other way round, the database thread could finish and
  // set LOADED before the reset wiped it, and waiters would hang.
  DB_Event(DATABASE_EVENT_SYNCED).Reset();
  DB_Event(DATABASE_EVENT_LOADED).Reset();
  DB_Event(DATABASE_EVENT_WAKE).Set();
}

// Waits for the running batch, unlinks the assets of zones matched by the free flags, sweeps,
// releases their memory and then queues the new zones. With sync it returns after the batch is
// loaded, otherwise right after queuing.
void DB_LoadZones(const xzone_info_t *zoneInfo, int zoneCount, bool sync) {
  if (!g_initialized) {
    g_initialized = true;
    DB_InitXAssets();
  }
  DB_WaitAndSyncXAssets();
  bool unloaded = false;
  for (int i = 0; i < zoneCount; ++i) {
    for (int z = g_loadedZoneCount - 1; z >= 0; --z) {
      if (!(g_loadedZones[z].flags & zoneInfo[i].freeFlags)) continue;
      // State is saved and the write lock taken at the first match, so a request that frees
      // nothing does neither.
      if (!unloaded) {
        unloaded = true;
        DB_SaveSubsystemState();
        Sys_LockWrite(&g_dbHashLock);
      }
      DB_UnloadXAssetsForZone(g_loadedZones[z].zoneIndex, true);
    }
  }
  if (unloaded) {
    // The sweep runs when the assets of all matched zones are unlinked but before any of their
    // memory is released.
    DB_SweepUnreferencedAssets();
    for (int i = 0; i < zoneCount; ++i) {
      // The order of the bits decides, not the order of loading: with free flags 258, zones
      // carrying 256 go before those carrying 2.
      for (const int bit : g_zoneFreeOrder) {
        if (!(zoneInfo[i].freeFlags & bit)) continue;
        for (int z = g_loadedZoneCount - 1; z >= 0; --z)
          if (g_loadedZones[z].flags & bit) DB_UnloadXZone(z);
      }
    }
    Sys_UnlockWrite(&g_dbHashLock);
    DB_RestoreSubsystemState();
  }
  if (sync) DB_SaveSubsystemState();
  g_isSyncLoad = sync;
  DB_QueueZones(zoneInfo, zoneCount);
  if (sync) {
    while (!DB_Event(DATABASE_EVENT_LOADED).Wait(500)) db_hooks.sendLoadingKeepAlive();
    DB_RestoreSubsystemState();
    g_isSyncLoad = false;
  }
}

void DB_ShutdownXAssets() {
  DB_WaitAndSyncXAssets();
  Sys_LockWrite(&g_dbHashLock);
  // Keeps the order of DB_LoadZones: unlink, sweep, then release memory. No rows are shifted,
  // since the count is simply set to 0 at the end.
  for (int z = g_loadedZoneCount - 1; z >= 0; --z) DB_UnloadXAssetsForZone(g_loadedZones[z].zoneIndex, false);
  DB_FreeAllXAssetEntries();
  DB_SweepUnreferencedAssets();
  for (int z = g_loadedZoneCount - 1; z >= 0; --z) {
    xzone_loaded_t &loaded = g_loadedZones[z];
    DB_FreeXZoneMemory(&loaded.mem);
    PMem_Free(g_zones[loaded.zoneIndex].name, loaded.stack);
    g_zones[loaded.zoneIndex].name[0] = 0;
  }
  g_loadedZoneCount = 0;
  g_localizedStartupZoneLoaded = false;
  Sys_UnlockWrite(&g_dbHashLock);
}

bool DB_IsUiZoneLoaded() {
  for (int i = 1; i < XZONE_SLOT_COUNT; ++i)
    if (!I_stricmp(g_zones[i].name, "ui_mp")) return true;
  return false;
}

bool DB_FastFileExists(const char *name, int source) {
  int size;
  const int fd = OpenZoneFile(source, name, &size);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int DB_GetFastFileSize(int source, const char *name) {
  int size = 0;
  const int fd = OpenZoneFile(source, name, &size);
  if (fd < 0) return 0;
  close(fd);
  return size;
}

bool DB_ModFastFileExists() {
  if (!*Dvar_GetStringByName("fs_game")) return false;
  return DB_FastFileExists("mod", 1);
}

void DB_LoadLocalizedMapZone(const char *mapName) {
  // Flag 2 loads on the low stack, and free flags 274, which are 256 + 16 + 2, first unload the
  // zones carrying one of those bits.
  xzone_info_t info{va("localized_%s", mapName), 2, 274};
  DB_LoadZones(&info, 1, false);
}

// The server publishes these so that clients can compare their fast files.
static const char *DB_ZoneList(bool sizes) {
  // The name list and the size list share this one buffer, so a caller that needs both must copy
  // the first before asking for the second.
  static char list[2080];
  list[0] = 0;
  const bool dedicated = Dvar_GetIntByName("dedicated") != 0;
  bool first = true;
  const auto append = [&](const char *item) {
    if (!first) I_strncat(list, sizeof(list), " ");
    first = false;
    I_strncat(list, sizeof(list), item);
  };
  for (int slot = 1; slot < XZONE_SLOT_COUNT; ++slot) {
    const xzone_t &zone = g_zones[slot];
    if (!zone.name[0] || !strncmp(zone.name, "localized_", 10)) continue;
    const char *loadName = va("%s_load", zone.name);
    // A dedicated server also lists the load zone of each user map, sized from disk at this
    // moment. A missing file gives 0 and is left out of both lists, so their entries line up:
    // usermaps/mp_x usermaps/mp_x_load goes with sizes such as 100 20.
    const int loadSize = zone.source == 2 && dedicated ? DB_GetFastFileSize(2, loadName) : 0;
    if (sizes) {
      append(va("%i", zone.fileSize));
      if (loadSize) append(va("%i", loadSize));
      continue;
    }
    if (zone.source == 1) append(va("%s/%s", Dvar_GetStringByName("fs_game"), zone.name));
    else if (zone.source == 2) append(va("usermaps/%s", zone.name));
    else append(zone.name);
    if (loadSize) append(va("usermaps/%s", loadName));
  }
  return list;
}

const char *DB_GetZoneNameList() { return DB_ZoneList(false); }
const char *DB_GetZoneSizeList() { return DB_ZoneList(true); }
int DB_GetLoadedZoneCount() { return g_loadedZoneCount; }

bool DB_IsZoneLoaded(const char *name) {
  // The name test keeps an empty query from matching a free slot.
  for (int i = 1; i < XZONE_SLOT_COUNT; ++i)
    if (g_zones[i].name[0] && !I_stricmp(g_zones[i].name, name)) return true;
  return false;
}

bool DB_IsLocalizedStartupZoneLoaded() { return g_localizedStartupZoneLoaded.load(); }

void DB_LoadZone(const char *name, int allocFlags, int freeFlags) {
  const xzone_info_t info{name, allocFlags, freeFlags};
  DB_LoadZones(&info, 1, false);
}

void DB_ResetZoneLoadCounters() {
  g_loadProgress.readsExpected = 0;
  g_loadProgress.readsCompleted = 0;
  g_loadProgress.externalExpected = 0;
  g_loadProgress.externalLoaded = 0;
}
