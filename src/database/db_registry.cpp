// The asset registry: (type, name) to the one record every user holds, over a fixed entry pool
// with 16-bit links. Records never move while visible: later zones exchange contents in place.
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "database/db_services.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Guards the bucket chains, the free list and the override chains. Helpers that can fail while it
// is write-held release it just before raising the error, because control does not come back to
// the function that took it.
rw_spinlock_t g_dbHashLock;
// Entries refer to each other by 16-bit index into this pool through three links: nextHash (same
// bucket), nextOverride (hidden copies of the same asset) and nextFree. Zone index 0 marks a
// placeholder filled from the type's default asset; any other value is the zone the contents came
// from.
xasset_entry_t g_assetEntryPool[XASSET_ENTRY_POOL_SIZE];
uint16_t db_hashTable[XASSET_HASH_SIZE];
// When set, an override is applied at once in DB_LinkXAssetEntry instead of being queued for
// DB_SyncXAssets.
bool g_isSyncLoad;

namespace {
uint16_t g_freeEntryHead;
// Entries that hold newer copies of visible assets, kept in arrival order until DB_SyncXAssets
// links them. They are in no bucket meanwhile, so lookups cannot see them.
xasset_entry_t *g_copyInfo[XASSET_COPY_LIST_SIZE];
int g_copyInfoCount;
bool g_subsystemsSaved;
bool g_mainThreadInSync;
// Used only as a flag that missingasset.csv was already created; the handle itself is closed after
// each line.
fileHandle_t g_missingAssetFile;

uint16_t EntryIndex(const xasset_entry_t *entry) { return static_cast<uint16_t>(entry - g_assetEntryPool); }
// Index 0 maps to null, which is how the ends of all the chains are recognised.
xasset_entry_t *Entry(uint16_t index) { return index ? &g_assetEntryPool[index] : nullptr; }

const char *EntryName(const xasset_entry_t *entry) { return DB_GetXAssetName(&entry->asset); }

// The record pointer is dropped here, so the caller must have freed the record first, as
// ReleaseEntry does. The entry goes to the front of the free list and is the next one handed out.
void FreeEntry(xasset_entry_t *entry) {
  entry->asset.header.data = nullptr;
  entry->nextFree = g_freeEntryHead;
  g_freeEntryHead = EntryIndex(entry);
}

// Expects the write lock to be held. The returned entry has an empty record and is in no bucket:
// the caller fills the record, name included, and then links it.
xasset_entry_t *DB_AllocXAssetEntry(xasset_type_t type, int zoneIndex) {
  if (!g_freeEntryHead) {
    Sys_UnlockWrite(&g_dbHashLock);
    Com_Error(ERR_DROP, "Could not allocate asset - increase XASSET_ENTRY_POOL_SIZE");
  }
  xasset_entry_t *entry = Entry(g_freeEntryHead);
  g_freeEntryHead = entry->nextFree;
  entry->asset.type = type;
  entry->asset.header = DB_AllocXAssetHeader(type);
  entry->zoneIndex = static_cast<uint8_t>(zoneIndex);
  entry->inUse = 0;
  entry->nextHash = 0;
  entry->nextOverride = 0;
  entry->nextFree = 0;
  return entry;
}

// The bucket is computed from the name inside the record, so the record must be filled before this
// call.
void LinkAtBucketHead(xasset_entry_t *entry) {
  const int bucket = DB_HashForName(EntryName(entry), entry->asset.type);
  entry->nextHash = db_hashTable[bucket];
  db_hashTable[bucket] = EntryIndex(entry);
}

void CopyRecordBytes(xasset_entry_t *dest, const xasset_entry_t *src) {
  memcpy(dest->asset.header.data, src->asset.header.data, DB_GetXAssetTypeSize(src->asset.type));
}

// The hook runs first, while both records still hold their own contents. Its last argument is true
// when the destination was a placeholder. The destination keeps its address and links; only
// contents and zone change.
void DB_CopyXAssetData(xasset_entry_t *dest, xasset_entry_t *src) {
  DB_RunCopyHook(dest->asset.type, dest->asset.header, src->asset.header, dest->zoneIndex == 0);
  CopyRecordBytes(dest, src);
  dest->zoneIndex = src->zoneIndex;
}

// Exchanges contents so the visible record keeps its address while the newer data moves in.
void SwapRecordContents(xasset_entry_t *visible, xasset_entry_t *newer) {
  const int size = DB_GetXAssetTypeSize(visible->asset.type);
  // The old bytes are kept aside because the copy below overwrites them. Visible A from zone 1 and
  // newer B from zone 2 end as visible B from zone 2 and hidden A from zone 1.
  std::vector<uint8_t> saved(static_cast<uint8_t *>(visible->asset.header.data),
                             static_cast<uint8_t *>(visible->asset.header.data) + size);
  const uint8_t oldZone = visible->zoneIndex;
  DB_CopyXAssetData(visible, newer);
  memcpy(newer->asset.header.data, saved.data(), size);
  newer->zoneIndex = oldZone;
}

// The name is interned so that the placeholder does not depend on the caller's string. The length
// passed includes the terminating zero.
void InternPlaceholderName(xasset_entry_t *entry, const char *name) {
  const uint16_t id = db_hooks.internScriptString(name, 4, static_cast<int>(strlen(name)) + 1);
  DB_SetXAssetName(entry->asset.type, &entry->asset.header, id ? db_hooks.scriptStringText(id) : nullptr);
}

bool DatabaseIdle() { return DB_Event(DATABASE_EVENT_SYNCED).IsSet(); }

void LogMissingAsset(xasset_type_t type, const char *name) {
  if (type == ASSET_TYPE_SOUND || type == ASSET_TYPE_MENU || type == ASSET_TYPE_LOCALIZE_ENTRY ||
      type == ASSET_TYPE_SNDDRIVER_GLOBALS)
    return;
  if (!FS_Initialized()) return;
  // A name may be a script's or a server's of any length: the line is built whole, where va's
  // buffer overran, which dropped the server or the connection.
  const std::string line =
      std::string(DB_GetXAssetTypeName(type)) + (type == ASSET_TYPE_WEAPON ? ",mp/" : ",") + name + "\n";
  // The first line of a run creates the file; later lines append.
  fileHandle_t f =
      g_missingAssetFile ? FS_FOpenFileAppend("missingasset.csv", true) : FS_FOpenFileWrite("missingasset.csv", true);
  // A failed open stores 0 here, so the next missing asset tries to create the file again rather
  // than append.
  g_missingAssetFile = f;
  if (!f) return;
  FS_Write(line.c_str(), static_cast<int>(line.size()), f);
  FS_FCloseFile(f);
}

// A wait of exactly 100 msec or less is not reported. For longer waits, types other than sound can
// print two messages, the wait and the failed load; a sound prints the wait alone.
void ReportMissingWait(int msec, xasset_type_t type, const char *name) {
  if (msec > 100) {
    if (type == ASSET_TYPE_SOUND) {
      Com_Printf(CON_CHANNEL_FILES, "Waited %i msec for missing asset \"%s\".\n", msec, name);
      return;
    }
    Com_PrintError(CON_CHANNEL_ERROR, "Waited %i msec for missing asset \"%s\".\n", msec, name);
  }
  if (type == ASSET_TYPE_SOUND) return;
  const char *typeName = DB_GetXAssetTypeName(type);
  if (type == ASSET_TYPE_LOCALIZE_ENTRY) {
    // Missing localized strings stay silent unless loc_warnings is on; loc_warningsAsErrors only
    // raises the level of that message.
    if (!Dvar_GetBoolByName("loc_warnings")) return;
    if (Dvar_GetBoolByName("loc_warningsAsErrors"))
      Com_PrintError(CON_CHANNEL_ERROR, "Could not load %s \"%s\".\n", typeName, name);
    else Com_PrintWarning(CON_CHANNEL_FILES, "Could not load %s \"%s\".\n", typeName, name);
    return;
  }
  if (type == ASSET_TYPE_RAWFILE && strstr(name, ".cfg")) return;
  Com_PrintError(CON_CHANNEL_ERROR, "Could not load %s \"%s\".\n", typeName, name);
}

template <typename Fn>
void ForEachVisibleEntry(Fn &&fn) {
  for (int bucket = 0; bucket < XASSET_HASH_SIZE; ++bucket) {
    for (uint16_t index = db_hashTable[bucket]; index;) {
      xasset_entry_t *entry = Entry(index);
      // The next index is read before the callback runs, so the callback may release the entry it
      // is given. Hidden overrides are not visited, and locking is left to the caller.
      index = entry->nextHash;
      fn(entry);
    }
  }
}

}  // namespace

// Case and slash direction do not affect the bucket. The type seeds the hash: type value 1 with
// name "ab" gives 1 * 31 + 97 = 128, then 128 * 31 + 98 = 4066, before masking. The mask needs
// XASSET_HASH_SIZE to be a power of two.
int DB_HashForName(const char *name, xasset_type_t type) {
  uint32_t hash = static_cast<uint32_t>(type);
  for (; *name; ++name) {
    int c = tolower(static_cast<unsigned char>(*name));
    if (c == '\\') c = '/';
    hash = hash * 31 + static_cast<uint32_t>(c);
  }
  return static_cast<int>(hash & (XASSET_HASH_SIZE - 1));
}

void DB_InitXAssetEntries() {
  memset(db_hashTable, 0, sizeof(db_hashTable));
  // Index 0 is never used, so 0 means none; the rest start on the free list in order.
  for (int i = 1; i < XASSET_ENTRY_POOL_SIZE; ++i) {
    g_assetEntryPool[i] = xasset_entry_t{};
    // With a pool of 4 entries the list would run 1, 2, 3 and then 0, the end.
    g_assetEntryPool[i].nextFree = static_cast<uint16_t>(i + 1 < XASSET_ENTRY_POOL_SIZE ? i + 1 : 0);
  }
  g_freeEntryHead = 1;
  g_copyInfoCount = 0;
  g_missingAssetFile = 0;
}

// Returns the visible entry, which may be a placeholder; callers test zoneIndex to tell. Takes no
// lock itself, so the caller must hold it for reading or writing.
xasset_entry_t *DB_FindXAssetEntry(xasset_type_t type, const char *name) {
  for (uint16_t index = db_hashTable[DB_HashForName(name, type)]; index;) {
    xasset_entry_t *entry = Entry(index);
    if (entry->asset.type == type && !I_stricmp(EntryName(entry), name)) return entry;
    index = entry->nextHash;
  }
  return nullptr;
}

// Follows the override chain to its end, so the contents come from the copy hidden deepest rather
// than from the visible one. The header is null when the type names no default or the default is
// not loaded.
static xasset_header_t DB_FindDefaultHeader(xasset_type_t type) {
  xasset_header_t header{};
  const char *defaultName = DB_GetDefaultAssetName(type);
  if (!*defaultName) return header;
  xasset_entry_t *entry = DB_FindXAssetEntry(type, defaultName);
  if (!entry) return header;
  while (entry->nextOverride) entry = Entry(entry->nextOverride);
  return entry->asset.header;
}

// Must be called with the write lock held. The entry belongs to zone 0, so a later real asset of
// this name is copied into the same record and pointers already handed out stay valid.
xasset_entry_t *DB_CreateDefaultEntry(xasset_type_t type, const char *name) {
  const xasset_header_t source = DB_FindDefaultHeader(type);
  if (!source.data) {
    Sys_UnlockWrite(&g_dbHashLock);
    if (type == ASSET_TYPE_COL_MAP_SP || type == ASSET_TYPE_COL_MAP_MP)
      Com_Error(ERR_DROP,
                "Couldn't find the bsp for this map.  Please build the fast file associated with %s and try again.",
                name);
    Com_Error(ERR_DROP, "Could not load default asset '%s' for asset type '%s'.\nTried to load asset '%s'.",
              DB_GetDefaultAssetName(type), DB_GetXAssetTypeName(type), name);
  }
  xasset_entry_t *entry = DB_AllocXAssetEntry(type, 0);
  memcpy(entry->asset.header.data, source.data, DB_GetXAssetTypeSize(type));
  // A default sound plays nothing: its alias list's alias pointer and count are cleared.
  if (type == ASSET_TYPE_SOUND) {
    entry->asset.header.sound->head = nullptr;
    entry->asset.header.sound->count = 0;
  }
  // The copied record still carries the default asset's name; it must get its own name before it
  // is linked, or it would land in the default's bucket.
  InternPlaceholderName(entry, name);
  LinkAtBucketHead(entry);
  entry->inUse = 1;
  return entry;
}

// Called with isSync false for a freshly loaded record, which is copied into a pool entry, and
// with true for a pool entry that may change visible contents now. The result is the entry users
// should hold, which is often not the one passed in. Needs the write lock.
xasset_entry_t *DB_LinkXAssetEntry(xasset_entry_t *newEntry, bool isSync) {
  const xasset_type_t type = newEntry->asset.type;
  const char *name = EntryName(newEntry);
  if (name[0] == ',') {
    // A reference to an asset of another zone: bind to it, never override.
    xasset_entry_t *existing = DB_FindXAssetEntry(type, name + 1);
    if (isSync) return existing;
    return existing ? existing : DB_CreateDefaultEntry(type, name + 1);
  }
  xasset_entry_t *existing = DB_FindXAssetEntry(type, name);
  xasset_entry_t *entry = newEntry;
  if (!isSync) {
    entry = DB_AllocXAssetEntry(type, g_zoneIndex);
    memcpy(entry->asset.header.data, newEntry->asset.header.data, DB_GetXAssetTypeSize(type));
  }
  if (!existing) {
    LinkAtBucketHead(entry);
    return entry;
  }
  // A placeholder skips this block: any real asset may fill it, whatever its zone's flags.
  if (existing->zoneIndex) {
    // Types without a default asset may not be loaded twice, apart from raw files and map
    // entities.
    if (!*DB_GetDefaultAssetName(type) && type != ASSET_TYPE_RAWFILE && type != ASSET_TYPE_MAP_ENTS) {
      Sys_UnlockWrite(&g_dbHashLock);
      Com_Error(ERR_DROP, "Attempting to override asset '%s' from zone '%s' with zone '%s'", name,
                DB_GetZoneName(existing->zoneIndex), DB_GetZoneName(entry->zoneIndex));
    }
    const int newFlags = DB_GetZoneFlags(entry->zoneIndex);
    if (newFlags < DB_GetZoneFlags(existing->zoneIndex)) {
      // The newer copy stays hidden behind every copy from a zone with higher flags.
      xasset_entry_t *after = existing;
      // The chain stays sorted by falling zone flags, with a new copy ahead of older ones with
      // equal flags. With 8 visible and 4, 2 hidden, a new copy with flags 4 goes directly behind
      // the 8. Nothing visible changes, so this needs no deferral.
      while (after->nextOverride && DB_GetZoneFlags(Entry(after->nextOverride)->zoneIndex) > newFlags)
        after = Entry(after->nextOverride);
      entry->nextOverride = after->nextOverride;
      after->nextOverride = EntryIndex(entry);
      return existing;
    }
  }
  if (!isSync) {
    if (g_isSyncLoad) return DB_LinkXAssetEntry(entry, true);
    if (g_copyInfoCount >= XASSET_COPY_LIST_SIZE) Sys_Error("g_copyInfo exceeded");
    // The visible record may be in use, so its contents are left until DB_SyncXAssets relinks this
    // entry with isSync true. That call looks up the name and compares flags afresh, since earlier
    // queue items may have changed the visible copy. Until then the caller's record holds the old
    // contents.
    g_copyInfo[g_copyInfoCount++] = entry;
    return existing;
  }
  if (existing->inUse) {
    xasset_t marked = existing->asset;
    Mark_XAsset(&marked);
  }
  if (existing->zoneIndex) {
    // The pool entry goes directly behind the visible one, and the swap then leaves the older
    // contents in it, ready to come back when the newer zone is unloaded.
    entry->nextOverride = existing->nextOverride;
    existing->nextOverride = EntryIndex(entry);
    SwapRecordContents(existing, entry);
  } else {
    // Placeholder contents are not worth keeping, so they are overwritten and the now spare entry
    // returns to the pool.
    DB_CopyXAssetData(existing, entry);
    DB_FreeXAssetHeader(type, entry->asset.header);
    FreeEntry(entry);
  }
  return existing;
}

// The record passed in is only a source to copy from; callers must use the returned header, whose
// address stays fixed while its contents may be exchanged later.
xasset_header_t DB_AddXAsset(xasset_type_t type, xasset_header_t header) {
  xasset_entry_t loaded{};
  loaded.asset.type = type;
  loaded.asset.header = header;
  Sys_LockWrite(&g_dbHashLock);
  xasset_entry_t *entry = DB_LinkXAssetEntry(&loaded, false);
  const xasset_header_t result = entry->asset.header;
  Sys_UnlockWrite(&g_dbHashLock);
  return result;
}

// An asset that is not registered counts as default too. Unlike DB_FindXAssetHeader, this neither
// waits nor creates a placeholder.
bool DB_IsXAssetDefault(xasset_type_t type, const char *name) {
  Sys_LockRead(&g_dbHashLock);
  const xasset_entry_t *entry = DB_FindXAssetEntry(type, name);
  const bool isDefault = !entry || !entry->zoneIndex;
  Sys_UnlockRead(&g_dbHashLock);
  return isDefault;
}

// Looks the name up repeatedly while a load is under way and falls back to a placeholder. A
// waitMsec of -1 sets no time limit; 0 gives up after the first pass that reaches the time check.
// Localized strings and raw files give a null header when missing, so callers must test for it.
xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool errorIfMissing, int waitMsec) {
  int waitStart = 0;
  bool firstPass = true;
  bool waited = false;
  xasset_entry_t *found = nullptr;
  for (;;) {
    Sys_LockRead(&g_dbHashLock);
    xasset_entry_t *entry = DB_FindXAssetEntry(type, name);
    Sys_UnlockRead(&g_dbHashLock);
    if (entry) {
      if (entry->zoneIndex) {
        found = entry;
        break;
      }
      if (Sys_IsMainThread() && !DatabaseIdle()) db_hooks.sendLoadingKeepAlive();
      // A placeholder is accepted only once the database is idle; before that the real asset may
      // still arrive and replace its contents.
      if (DatabaseIdle()) {
        found = entry;
        break;
      }
    }
    // The database thread must not wait here, as it would be waiting for its own work.
    if (DB_IsDatabaseThread()) break;
    if (firstPass) {
      firstPass = false;
      waitStart = Sys_Milliseconds();
      // The load may have finished between the lookup and this test, so an idle database gets one
      // more lookup before the name is taken as missing.
      if (DatabaseIdle()) continue;
    }
    if (DatabaseIdle()) break;
    if (g_localizedStartupZoneLoaded.load() && PMem_IsAllocOpen("$init")) break;
    if (DB_Event(DATABASE_EVENT_LOADED).IsSet() && Sys_IsMainThread()) {
      // The zones are loaded but their queued copies are not linked yet. The main thread does that
      // itself rather than wait for it.
      DB_SyncXAssets();
    } else {
      waited = true;
      db_hooks.beginRemoteScreenUpdate();
      std::this_thread::yield();
      db_hooks.endRemoteScreenUpdate();
    }
    if (waitMsec != -1 && Sys_Milliseconds() - waitStart >= waitMsec) break;
  }
  if (!found) {
    Sys_LockWrite(&g_dbHashLock);
    // Another thread may have added the asset after the last lookup, so the search is repeated
    // under the write lock to avoid a second entry for one name. This also picks up a placeholder
    // that the loop had declined.
    found = DB_FindXAssetEntry(type, name);
    if (!found) {
      if (errorIfMissing && Dvar_GetIntByName("developer")) LogMissingAsset(type, name);
      if (errorIfMissing && waited) ReportMissingWait(Sys_Milliseconds() - waitStart, type, name);
      if (type == ASSET_TYPE_LOCALIZE_ENTRY || type == ASSET_TYPE_RAWFILE) {
        Sys_UnlockWrite(&g_dbHashLock);
        return xasset_header_t{};
      }
      found = DB_CreateDefaultEntry(type, name);
      Sys_UnlockWrite(&g_dbHashLock);
      return found->asset.header;
    }
    Sys_UnlockWrite(&g_dbHashLock);
  }
  found->inUse = 1;
  if (waited)
    Com_Printf(CON_CHANNEL_FILES, "Waited %i msec for asset '%s' of type '%s'.\n", Sys_Milliseconds() - waitStart, name,
               DB_GetXAssetTypeName(type));
  return found->asset.header;
}

// Returns the number of assets found, even beyond maxCount: with five assets and room for three,
// three are stored and 5 is returned. A null array only counts.
int DB_GetAllXAssetsOfType(xasset_type_t type, xasset_header_t *assets, int maxCount) {
  int count = 0;
  Sys_LockRead(&g_dbHashLock);
  ForEachVisibleEntry([&](xasset_entry_t *entry) {
    if (entry->asset.type != type) return;
    if (assets && count < maxCount) assets[count] = entry->asset.header;
    ++count;
  });
  Sys_UnlockRead(&g_dbHashLock);
  return count;
}

// The callback runs with the read lock held, so it must not do anything that takes the write lock,
// such as adding an asset or looking up one that is missing.
void DB_EnumXAssets(xasset_type_t type, void (*func)(xasset_header_t, void *), void *userData, bool includeOverrides) {
  Sys_LockRead(&g_dbHashLock);
  ForEachVisibleEntry([&](xasset_entry_t *entry) {
    if (entry->asset.type != type) return;
    func(entry->asset.header, userData);
    if (!includeOverrides) return;
    for (uint16_t o = entry->nextOverride; o; o = Entry(o)->nextOverride) func(Entry(o)->asset.header, userData);
  });
  Sys_UnlockRead(&g_dbHashLock);
}

// The name only selects the bucket; the match is by record address, so another record of the same
// name is not marked.
void DB_SetXAssetInUse(xasset_type_t type, xasset_header_t header) {
  const char *name = DB_GetXAssetHeaderName(type, &header);
  for (uint16_t index = db_hashTable[DB_HashForName(name, type)]; index;) {
    xasset_entry_t *entry = Entry(index);
    if (entry->asset.type == type && entry->asset.header.data == header.data) {
      entry->inUse = 1;
      return;
    }
    index = entry->nextHash;
  }
  // An asset without an entry has nothing to mark.
}

void DB_SaveSubsystemState() {
  // A second call before the matching restore does nothing, so the state saved first is not
  // overwritten.
  if (g_subsystemsSaved) return;
  g_subsystemsSaved = true;
  R_ClearWorldCachedReferences();
  SND_SaveChannelAliases();
  db_hooks.saveDObjModelLists();
  FX_KillEffectsForRestart();
}

void DB_RestoreSubsystemState() {
  techsetRemapFlag = 1;
  db_hooks.remapTechniqueSets();
  g_subsystemsSaved = false;
  SND_RestoreChannelAliases();
  db_hooks.restoreDObjModelLists();
  db_hooks.restartMarkedEffects();
  techsetRemapFlag = 1;
  db_hooks.rebuildWeaponAmmoTables();
}

int DB_GetPendingCopyCount() { return g_copyInfoCount; }

// Applies the queued overrides and then signals SYNCED, which ends the waits in
// DB_FindXAssetHeader. The signal comes after the subsystems are restored, so waiters do not
// proceed on half-exchanged records.
void DB_SyncXAssets() {
  if (DB_Event(DATABASE_EVENT_SYNCED).IsSet()) return;
  if (!g_copyInfoCount) {
    techsetRemapFlag = 1;
    db_hooks.rebuildWeaponAmmoTables();
    DB_Event(DATABASE_EVENT_SYNCED).Set();
    return;
  }
  int remoteUpdates = 0;
  if (Sys_IsMainThread()) {
    g_mainThreadInSync = true;
    remoteUpdates = db_hooks.endAllRemoteScreenUpdates();
    g_mainThreadInSync = false;
    // The count is read again because the queue may have been emptied while the screen updates
    // were being ended; then only those updates need restoring.
    if (!g_copyInfoCount) {
      db_hooks.restoreRemoteScreenUpdates(remoteUpdates);
      return;
    }
  }
  // Subsystems let go of the records before the contents change underneath them, and pick them up
  // again after the lock is released.
  DB_SaveSubsystemState();
  Sys_LockWrite(&g_dbHashLock);
  for (int i = 0; i < g_copyInfoCount; ++i) DB_LinkXAssetEntry(g_copyInfo[i], true);
  g_copyInfoCount = 0;
  Sys_UnlockWrite(&g_dbHashLock);
  DB_RestoreSubsystemState();
  if (Sys_IsMainThread()) db_hooks.restoreRemoteScreenUpdates(remoteUpdates);
  DB_Event(DATABASE_EVENT_SYNCED).Set();
}

void DB_Update() {
  if (DB_Event(DATABASE_EVENT_SYNCED).IsSet()) return;
  db_hooks.sendLoadingKeepAlive();
  if (DB_Event(DATABASE_EVENT_LOADED).IsSet()) DB_SyncXAssets();
}

static void ReleaseEntry(xasset_entry_t *entry) {
  DB_FreeXAssetHeader(entry->asset.type, entry->asset.header);
  FreeEntry(entry);
}

// Removes a zone's copies and brings back what they hid. With keepAsDefault, an asset with nothing
// behind it stays as a placeholder, so pointers to it remain valid. The caller must hold the write
// lock, which the failure path releases.
void DB_UnloadXAssetsForZone(int zoneIndex, bool keepAsDefault) {
  for (int bucket = 0; bucket < XASSET_HASH_SIZE; ++bucket) {
    // Walks the address of each link rather than the entries, so the head of a bucket and a middle
    // entry are unlinked by the same assignment.
    for (uint16_t *link = &db_hashTable[bucket]; *link;) {
      xasset_entry_t *entry = Entry(*link);
      // Older copies of this zone hidden behind any entry go first: a zone that holds an asset
      // twice hides its own first copy, which must not become the copy shown once the zone goes.
      for (uint16_t *o = &entry->nextOverride; *o;) {
        xasset_entry_t *older = Entry(*o);
        if (older->zoneIndex == zoneIndex) {
          DB_RunReleaseHook(older->asset.type, older->asset.header);
          *o = older->nextOverride;
          ReleaseEntry(older);
        } else {
          o = &older->nextOverride;
        }
      }
      if (entry->zoneIndex == zoneIndex) {
        if (entry->inUse && keepAsDefault) Mark_XAsset(&entry->asset);
        DB_RunReleaseHook(entry->asset.type, entry->asset.header);
        if (entry->nextOverride) {
          xasset_entry_t *older = Entry(entry->nextOverride);
          DB_RunCopyHook(entry->asset.type, entry->asset.header, older->asset.header, true);
          // The hidden copy's contents move into the visible record, which keeps its address, and
          // the emptied entry is released. It cannot be from the zone being unloaded, as those
          // were removed above.
          CopyRecordBytes(entry, older);
          entry->zoneIndex = older->zoneIndex;
          entry->nextOverride = older->nextOverride;
          ReleaseEntry(older);
        } else if (!keepAsDefault) {
          *link = entry->nextHash;
          ReleaseEntry(entry);
          // The link already points at the following entry, so advancing it would skip one.
          continue;
        } else {
          const xasset_header_t source = DB_FindDefaultHeader(entry->asset.type);
          // Matching data means this entry is itself the default asset, which cannot stand in for
          // itself, so it is removed.
          if (!source.data || source.data == entry->asset.header.data) {
            *link = entry->nextHash;
            const bool hasDefault = *DB_GetDefaultAssetName(entry->asset.type) != 0;
            const char *typeName = DB_GetXAssetTypeName(entry->asset.type);
            ReleaseEntry(entry);
            if (hasDefault) {
              Sys_UnlockWrite(&g_dbHashLock);
              Sys_Error("Could not load default asset for asset type '%s'", typeName);
            }
            continue;
          }
          // The entry becomes a placeholder holding the default's contents under its own name.
          const char *ownName = EntryName(entry);
          // This overwrites the name as well, which is why the entry's own name was fetched first
          // and is put back afterwards.
          memcpy(entry->asset.header.data, source.data, DB_GetXAssetTypeSize(entry->asset.type));
          DB_SetXAssetName(entry->asset.type, &entry->asset.header, ownName);
          entry->zoneIndex = 0;
        }
      }
      link = &entry->nextHash;
    }
  }
}

// Drops placeholders that nobody has used since DB_ResetInUseMarks cleared the flags. Loaded
// assets are kept whether or not they are marked in use.
void DB_SweepUnreferencedAssets() {
  db_hooks.shiftAssetScriptStringRefs();
  ForEachVisibleEntry([](xasset_entry_t *entry) {
    if (entry->zoneIndex) Mark_XAsset(&entry->asset);
  });
  for (int bucket = 0; bucket < XASSET_HASH_SIZE; ++bucket) {
    for (uint16_t *link = &db_hashTable[bucket]; *link;) {
      xasset_entry_t *entry = Entry(*link);
      if (!entry->zoneIndex) {
        if (!entry->inUse) {
          *link = entry->nextHash;
          ReleaseEntry(entry);
          continue;
        }
        // A kept placeholder has no zone behind it, so its name is interned anew here, before the
        // release of script strings at the end.
        InternPlaceholderName(entry, EntryName(entry));
      }
      link = &entry->nextHash;
    }
  }
  db_hooks.releaseScriptStrings(8);
}

void DB_ResetInUseMarks() {
  // The flags are cleared only after loading has finished, so the marks of a running load are not
  // mixed with the new round.
  if (!DB_Event(DATABASE_EVENT_LOADED).IsSet()) DB_Event(DATABASE_EVENT_LOADED).Wait(-1);
  ForEachVisibleEntry([](xasset_entry_t *entry) { entry->inUse = 0; });
}

void DB_FreeAllXAssetEntries() {
  ForEachVisibleEntry([](xasset_entry_t *entry) { ReleaseEntry(entry); });
  // The buckets still hold the indexes of released entries at this point, so they are cleared
  // before any further lookup.
  memset(db_hashTable, 0, sizeof(db_hashTable));
}

// The replacement's bytes go into the original's record, so everyone already holding the original
// sees the new model. Pointers inside the record are copied as they are, so both models then share
// the data behind them.
void DB_ReplaceModel(const char *original, const char *replacement) {
  xasset_header_t dest = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, original, true, -1);
  const xasset_header_t src = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, replacement, true, -1);
  // Read before the copy, which overwrites the name; without restoring it the record would no
  // longer match its bucket.
  const char *ownName = DB_GetXAssetHeaderName(ASSET_TYPE_XMODEL, &dest);
  memcpy(dest.data, src.data, DB_GetXAssetTypeSize(ASSET_TYPE_XMODEL));
  DB_SetXAssetName(ASSET_TYPE_XMODEL, &dest, ownName);
}
