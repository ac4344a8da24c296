// Pure-server lists: the published archive lists, the client's checksum text, the installed pure
// list and the comparison of a server's referenced archives and fast files with ours.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "universal/universal_public.h"

// Turns the search path and the record of used archives into checksum and name texts, and parses
// the matching texts of a server back into lists. Each list is a pair of arrays that share an
// index and a count, with the names held as owned copies. FS_PureServerSetLoadedVkds installs the
// pure list that FS_VkdIsPure tests against. The server's referenced lists feed FS_NeedFiles,
// which runs the archive comparison first and the fast file comparison second, on one text buffer.
// The referenced records sit behind a mutex, while the search path and the server lists are read
// without one.
uint8_t fs_pureBypass;
int fs_numServerVkds;

namespace {
constexpr int LIST_TEXT_SIZE = 8192;
constexpr int MAX_REFERENCED_FASTFILES = 32;

// The number and the name at one index belong to the same archive, and entries from
// fs_numServerVkds on are not valid.
int fs_serverVkds[MAX_VKDFILES];
const char *fs_serverVkdNames[MAX_VKDFILES];

// Holds copies of the archive's fields instead of a pointer, because FS_Restart frees the archives
// through FS_Shutdown before it clears this list.
struct referenced_vkd_t {
  referenced_vkd_t *next;
  int32_t checksum;
  char baseName[256];
  char gamedir[256];
};
referenced_vkd_t *g_referencedVkds;
// Opens on the streaming and image threads add to the list while the main thread reads it.
std::mutex g_referencedLock;

int fs_numServerReferencedVkds;
int fs_serverReferencedVkds[MAX_VKDFILES];
const char *fs_serverReferencedVkdNames[MAX_VKDFILES];
int fs_numServerReferencedFFs;
int fs_serverReferencedFFSizes[MAX_REFERENCED_FASTFILES];
const char *fs_serverReferencedFFNames[MAX_REFERENCED_FASTFILES];

const char *DvarString(const dvar_t *dvar) { return dvar && dvar->current.string ? dvar->current.string : ""; }

// The longest number, "-2147483648 ", takes 13 bytes with its terminator. The trailing blank
// separates the tokens, so the text needs no check for a first entry. The buffer must be
// LIST_TEXT_SIZE bytes long.
void AppendNumber(char *text, int value) {
  char number[16];
  Com_sprintf(number, sizeof(number), "%i ", value);
  I_strncat(text, LIST_TEXT_SIZE, number);
}

void AppendName(char *text, const char *name) {
  if (text[0]) I_strncat(text, LIST_TEXT_SIZE, " ");
  I_strncat(text, LIST_TEXT_SIZE, name);
}

// Leading blanks, an optional sign and digits; a token without digits gives 0.
int ParseDecimal(const char *s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  // Unsigned arithmetic lets large input wrap instead of overflowing a signed int. "4294967295"
  // becomes -1, and "-2147483648" comes back as the lowest int.
  uint32_t value = 0;
  while (*s >= '0' && *s <= '9') value = value * 10 + static_cast<uint32_t>(*s++ - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

// The copy belongs to the list it is stored in and is freed by FS_ReleaseStringList.
char *CopyName(const char *name) {
  const size_t len = strlen(name) + 1;
  auto *copy = static_cast<char *>(Z_Malloc(static_cast<int>(len), "FS_InternName", 0));
  memcpy(copy, name, len);
  return copy;
}

// Ties Cmd_EndTokenizedString to the scope, so every return path closes the tokenized text.
// Copying is disabled because a second guard would end the same text twice.
struct TokenGuard {
  explicit TokenGuard(const char *text) { Cmd_TokenizeString(text ? text : ""); }
  ~TokenGuard() { Cmd_EndTokenizedString(); }
  TokenGuard(const TokenGuard &) = delete;
  TokenGuard &operator=(const TokenGuard &) = delete;
};

// Tokens past maxCount are dropped, and the return value is the number of entries written.
int TokenizeNumbers(const char *text, int *out, int maxCount) {
  TokenGuard guard(text);
  int count = Cmd_Argc();
  if (count > maxCount) count = maxCount;
  for (int i = 0; i < count; ++i) out[i] = ParseDecimal(Cmd_GetArg(i));
  return count;
}

int TokenizeNames(const char *text, const char **out, int maxCount) {
  TokenGuard guard(text);
  int count = Cmd_Argc();
  if (count > maxCount) count = maxCount;
  // Each token is copied because the names are used long after the guard has ended the tokenized
  // text.
  for (int i = 0; i < count; ++i) out[i] = CopyName(Cmd_GetArg(i));
  return count;
}

bool OsFileExists(const char *osPath) {
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  struct stat st;
  return stat(resolved, &st) == 0;
}

// The size of the zone the asset database would load: its paths and their checks are the database's.
int DefaultZoneSize(const char *shortName, int zoneClass) { return DB_GetFastFileSize(zoneClass, shortName); }
fs_zone_size_fn g_zoneSize = DefaultZoneSize;
}  // namespace

void FS_SetZoneSizeFunction(fs_zone_size_fn fn) { g_zoneSize = fn ? fn : DefaultZoneSize; }
int FS_PureListCount() { return fs_numServerVkds; }
int FS_LooseFileMarker() { return fs_fakeChkSum; }

// Goes by checksum alone, so a renamed archive still matches. With no list installed every archive
// passes.
bool FS_VkdIsPure(const vkd_t *archive) {
  if (!fs_numServerVkds) return true;
  for (int i = 0; i < fs_numServerVkds; ++i)
    if (archive->checksum == fs_serverVkds[i]) return true;
  return false;
}

void FS_AddReferencedVkd(vkd_t *archive) {
  // Localized archives never enter the list, just as the checksum texts below leave them out.
  if (FS_IsLocalizedArchiveName(archive->baseName)) return;
  std::lock_guard<std::mutex> lock(g_referencedLock);
  // One walk both looks for a duplicate and ends on the tail link, so records keep the order of
  // first use. The lock must cover the search and the append, or two threads could add the same
  // archive.
  referenced_vkd_t **link = &g_referencedVkds;
  for (; *link; link = &(*link)->next)
    if ((*link)->checksum == archive->checksum && !I_stricmp((*link)->baseName, archive->baseName)) return;
  // The next pointer is not set below, so the end of the list depends on Z_Malloc returning zeroed
  // memory.
  auto *record = static_cast<referenced_vkd_t *>(Z_Malloc(sizeof(referenced_vkd_t), "FS_AddReferencedVkd", 0));
  record->checksum = archive->checksum;
  I_strncpyz(record->baseName, archive->baseName, sizeof(record->baseName));
  I_strncpyz(record->gamedir, archive->gamedir, sizeof(record->gamedir));
  *link = record;
}

int FS_ChecksumFeed() { return fs_checksumFeed; }

void FS_ClearReferencedVkds() {
  std::lock_guard<std::mutex> lock(g_referencedLock);
  while (g_referencedVkds) {
    referenced_vkd_t *next = g_referencedVkds->next;
    Z_Free(g_referencedVkds, 0);
    g_referencedVkds = next;
  }
}

// The text is static and the next call overwrites it. Checksums appear in search order.
const char *FS_LoadedVkdChecksums() {
  static char text[LIST_TEXT_SIZE];
  text[0] = 0;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !sp->localized) AppendNumber(text, sp->archive->checksum);
  return text;
}

void FS_LoadedVkdChecksumsAndNames(const char **checksums, const char **names) {
  static char sums[LIST_TEXT_SIZE], nameText[LIST_TEXT_SIZE];
  sums[0] = nameText[0] = 0;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (!sp->archive || sp->localized) continue;
    AppendNumber(sums, sp->archive->checksum);
    AppendName(nameText, sp->archive->baseName);
  }
  *checksums = sums;
  *names = nameText;
}

const char *FS_LoadedVkdPureChecksums() {
  static char text[LIST_TEXT_SIZE];
  text[0] = 0;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !sp->localized) AppendNumber(text, sp->archive->pureChecksum);
  return text;
}

void FS_ReferencedVkdChecksumsAndNames(const char **checksums, const char **names) {
  static char sums[LIST_TEXT_SIZE], nameText[LIST_TEXT_SIZE];
  sums[0] = nameText[0] = 0;
  char joined[520];
  // Covers just the walk over the records; the search path below is not guarded by this lock.
  std::unique_lock<std::mutex> lock(g_referencedLock);
  for (const referenced_vkd_t *r = g_referencedVkds; r; r = r->next) {
    AppendNumber(sums, r->checksum);
    Com_sprintf(joined, sizeof(joined), "%s/%s", r->gamedir, r->baseName);
    AppendName(nameText, joined);
  }
  lock.unlock();
  const char *game = DvarString(fs_gameDirVar);
  // With a mod active, archives of the mod folder and of usermaps are listed even when nothing has
  // opened them yet. Those marked as referenced are skipped here because the first loop covers the
  // used ones.
  if (game[0]) {
    for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
      const vkd_t *archive = sp->archive;
      if (!archive || sp->localized || archive->referenced) continue;
      if (I_stricmp(archive->gamedir, game) && I_strnicmp(archive->gamedir, "usermaps", 8)) continue;
      AppendNumber(sums, archive->checksum);
      Com_sprintf(joined, sizeof(joined), "%s/%s", archive->gamedir, archive->baseName);
      AppendName(nameText, joined);
    }
  }
  *checksums = sums;
  *names = nameText;
}

// Builds "@ ", the pure checksums of the used archives, the loose-file marker if set, and a
// closing check number. With feed 5, checksums 9 and 3 and no marker, the sum is 5 ^ 9 ^ 3 = 15,
// and 15 ^ 2 archives gives "@ 9 3 13 ".
const char *FS_ReferencedVkdPureChecksums() {
  static char text[LIST_TEXT_SIZE];
  I_strncpyz(text, "@ ", sizeof(text));
  int32_t sum = fs_checksumFeed;
  int32_t count = 0;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (!sp->archive || sp->localized || !sp->archive->referenced) continue;
    AppendNumber(text, sp->archive->pureChecksum);
    sum ^= sp->archive->pureChecksum;
    ++count;
  }
  // The marker is written to the text but is not mixed into the check number.
  if (fs_fakeChkSum) AppendNumber(text, fs_fakeChkSum);
  AppendNumber(text, sum ^ count);
  return text;
}

// Walks the whole capacity rather than the count, so names left behind by a cut or rejected list
// are freed too. Cleared slots make a second call harmless.
void FS_ReleaseStringList(int *count, const char **names, int capacity) {
  for (int i = 0; i < capacity; ++i) {
    if (names[i]) Z_Free(const_cast<char *>(names[i]), 0);
    names[i] = nullptr;
  }
  *count = 0;
}

// Returns 1 when an archive already used is absent from the new list, otherwise 0. The texts are
// parsed into scratch tables first, so a mismatch leaves the installed list as it was. Two empty
// texts remove the list.
int FS_PureServerSetLoadedVkds(const char *checksums, const char *names) {
  static int newSums[MAX_VKDFILES];
  static const char *newNames[MAX_VKDFILES];
  const int sumCount = TokenizeNumbers(checksums, newSums, MAX_VKDFILES);
  int nameCount = TokenizeNames(names, newNames, MAX_VKDFILES);
  if (sumCount != nameCount) {
    // The copies must be released before Com_Error, which does not return here.
    FS_ReleaseStringList(&nameCount, newNames, MAX_VKDFILES);
    Com_Error(ERR_DROP, "vkd sum/name mismatch");
  }
  int result = 0;
  if (sumCount) {
    std::lock_guard<std::mutex> lock(g_referencedLock);
    for (const referenced_vkd_t *r = g_referencedVkds; r && !result; r = r->next) {
      bool listed = false;
      for (int i = 0; i < sumCount && !listed; ++i)
        listed = newSums[i] == r->checksum && !I_stricmp(newNames[i], r->baseName);
      if (!listed) result = 1;
    }
  }
  // When the counts agree and each new pair is already installed, the function leaves early
  // without stopping sounds or replacing anything.
  if (!result && sumCount == fs_numServerVkds) {
    bool same = true;
    for (int i = 0; i < sumCount && same; ++i) {
      bool found = false;
      for (int j = 0; j < fs_numServerVkds && !found; ++j)
        found = fs_serverVkds[j] == newSums[i] && !I_stricmp(fs_serverVkdNames[j], newNames[i]);
      same = found;
    }
    if (same) {
      FS_ReleaseStringList(&nameCount, newNames, MAX_VKDFILES);
      return 0;
    }
  }
  db_hooks.stopSounds(8);
  FS_ReleaseStringList(&fs_numServerVkds, fs_serverVkdNames, MAX_VKDFILES);
  fs_numServerVkds = sumCount;
  if (sumCount) {
    Com_DPrintf(CON_CHANNEL_FILES, "Connected to a pure server.\n");
    for (int i = 0; i < sumCount; ++i) {
      fs_serverVkds[i] = newSums[i];
      fs_serverVkdNames[i] = newNames[i];
      // Ownership moves to the installed list. Without this, the next release of the scratch table
      // would free names still in use.
      newNames[i] = nullptr;
    }
    fs_fakeChkSum = 0;
  }
  return result;
}

int FS_ParseChecksumNameLists(const char *checksumsText, const char *namesText, int *checksums, const char **names,
                              int maxCount) {
  const int count = TokenizeNumbers(checksumsText, checksums, maxCount);
  // Numbers without names are an error, while two empty texts give a valid empty list.
  if (!namesText || !namesText[0]) {
    if (count) Com_Error(ERR_DROP, "file sum/name mismatch");
    return count;
  }
  int nameCount = TokenizeNames(namesText, names, maxCount);
  if (nameCount != count) {
    // The capacity is passed by value, so resetting nameCount inside the call does not shorten the
    // loop.
    FS_ReleaseStringList(&nameCount, names, nameCount);
    Com_Error(ERR_DROP, "file sum/name mismatch");
  }
  return count;
}

void FS_SetServerReferencedVkds(const char *checksums, const char *names) {
  // Releasing first sets the count to 0, so if the parse raises an error the list is left empty
  // instead of half old and half new.
  FS_ReleaseStringList(&fs_numServerReferencedVkds, fs_serverReferencedVkdNames, MAX_VKDFILES);
  fs_numServerReferencedVkds =
      FS_ParseChecksumNameLists(checksums, names, fs_serverReferencedVkds, fs_serverReferencedVkdNames, MAX_VKDFILES);
}

void FS_SetServerReferencedFastFiles(const char *sizes, const char *names) {
  FS_ReleaseStringList(&fs_numServerReferencedFFs, fs_serverReferencedFFNames, MAX_REFERENCED_FASTFILES);
  fs_numServerReferencedFFs = FS_ParseChecksumNameLists(sizes, names, fs_serverReferencedFFSizes,
                                                        fs_serverReferencedFFNames, MAX_REFERENCED_FASTFILES);
}

void FS_ReleaseServerReferencedLists() {
  FS_ReleaseStringList(&fs_numServerReferencedVkds, fs_serverReferencedVkdNames, MAX_VKDFILES);
  FS_ReleaseStringList(&fs_numServerReferencedFFs, fs_serverReferencedFFNames, MAX_REFERENCED_FASTFILES);
}

bool fs_modZoneFlag;

bool FS_IsBaseVkd(const char *name) {
  // The limit also protects the 64-byte buffers below: the prefix is part of the name, so it fits
  // with its terminator.
  if (strlen(name) > 63) return false;
  char candidate[64];
  for (int n = 0; n < 32; ++n) {
    Com_sprintf(candidate, sizeof(candidate), "%s/vk_%02d", "main", n);
    if (!FS_FilenameCompare(name, candidate)) return true;
  }
  const char *localized = strstr(name, "localized_");
  if (!localized) return false;
  // The 10 is the length of "localized_". For "main/localized_english_vk07" the prefix is
  // "main/localized_" and the rest "english_vk07", which contains "_vk07" and so counts as a base
  // archive.
  const size_t prefixLen = static_cast<size_t>(localized - name) + 10;
  char prefix[64], expected[64];
  memcpy(prefix, name, prefixLen);
  prefix[prefixLen] = 0;
  Com_sprintf(expected, sizeof(expected), "%s/localized_", "main");
  if (FS_FilenameCompare(prefix, expected)) return false;
  char rest[64];
  I_strncpyz(rest, name + prefixLen, sizeof(rest));
  for (char *c = rest; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  for (int n = 0; n < 32; ++n) {
    Com_sprintf(candidate, sizeof(candidate), "_vk%02d", n);
    if (strstr(rest, candidate)) return true;
  }
  return false;
}

bool FS_IsServerOnlyVkd(const char *name) {
  std::string lower = name;
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("_svr_") != std::string::npos;
}

// Returns 0 when nothing is needed, 1 with a list of fetchable archives in out, and 2 with the
// single name of one that cannot be fetched. A download list is made of "@remote@local" pairs,
// here with the same path twice; otherwise it has one line per file.
int FS_CompareVkds(char *out, int size, bool forDownload) {
  if (!fs_numServerReferencedVkds) return 0;
  out[0] = 0;
  const char *game = DvarString(fs_gameDirVar);
  bool userMapAdded = false;
  for (int i = 0; i < fs_numServerReferencedVkds; ++i) {
    const char *name = fs_serverReferencedVkdNames[i];
    if (!name) continue;
    if (game[0] && FS_IsServerOnlyVkd(name)) continue;
    // Only the first usermaps name triggers the indexing. "usermaps/mp_foo/mp_foo" gives the
    // folder "usermaps/mp_foo". This has to happen before the presence test below, so that a map
    // already on disk is found.
    if (!I_strnicmp(name, "usermaps", 8) && !userMapAdded) {
      const char *slash = strlen(name) > 9 ? strchr(name + 9, '/') : nullptr;
      std::string folder = slash ? std::string(name, slash) : std::string();
      // The folder comes from the server: it must stay a plain folder below usermaps.
      if (!slash || !FS_IsSafeRelativePath(folder.c_str()))
        Com_Error(ERR_DROP,
                  "\x15"
                  "Invalid VKD info from server: %s",
                  name);
      FS_AddVkdFilesForGameDirectoryOnce(folder.c_str());
      userMapAdded = true;
    }
    bool present = false;
    for (const searchpath_t *sp = fs_searchpaths; sp && !present; sp = sp->next)
      present = sp->archive && sp->archive->checksum == fs_serverReferencedVkds[i];
    if (present || !name[0]) continue;
    const std::string file = std::string(name) + ".vkd";
    const bool inModOrMaps =
        !I_strnicmp(name, game, static_cast<int>(strlen(game))) || !I_strnicmp(name, "usermaps", 8);
    // Any earlier entries in out are overwritten, since one file that cannot be fetched decides
    // the result.
    if (!game[0] || !inModOrMaps || FS_IsBaseVkd(name) || !FS_IsDownloadPathAllowed(file.c_str())) {
      I_strncpyz(out, file.c_str(), size);
      return 2;
    }
    if (forDownload) {
      I_strncat(out, size, "@");
      I_strncat(out, size, file.c_str());
      I_strncat(out, size, "@");
      I_strncat(out, size, file.c_str());
    } else {
      I_strncat(out, size, file.c_str());
      if (FS_LocalAppDataFileExists(file.c_str())) I_strncat(out, size, " (local file exists with wrong checksum)");
      I_strncat(out, size, "\n");
    }
  }
  if (out[0]) {
    Com_Printf(CON_CHANNEL_FILES, "Need vkds: %s\n", out);
    return 1;
  }
  return 0;
}

bool FS_LocalAppDataOSPath(const char *qpath, char *out) {
  // The path goes in as the game argument, because an empty game would be replaced by fs_gamedir.
  // The empty last part then leaves a trailing '/', which is cut so that the result can name a
  // file.
  if (!FS_BuildOSPath(DvarString(fs_localAppData), qpath, "", out, true)) return false;
  const size_t len = strlen(out);
  if (len && out[len - 1] == '/') out[len - 1] = 0;
  return true;
}

bool FS_LocalAppDataFileExists(const char *qpath) {
  char osPath[MAX_OSPATH];
  return FS_LocalAppDataOSPath(qpath, osPath) && OsFileExists(osPath);
}

// Looks up the final name in the server's list but reads the checksum from the temporary file, so
// a download can be judged before it takes its final name.
bool FS_DownloadedVkdMatchesServer(const char *tempQpath, const char *finalQpath) {
  int32_t expected = 0;
  bool referenced = false;
  for (int i = 0; i < fs_numServerReferencedVkds && !referenced; ++i) {
    const char *name = fs_serverReferencedVkdNames[i];
    if (!name || !name[0]) continue;
    if (!I_stricmp((std::string(name) + ".vkd").c_str(), finalQpath)) {
      referenced = true;
      expected = fs_serverReferencedVkds[i];
    }
  }
  char osPath[MAX_OSPATH];
  int32_t checksum = 0;
  return referenced && FS_LocalAppDataOSPath(tempQpath, osPath) && FS_VkdFileChecksum(osPath, &checksum) &&
         checksum == expected;
}

bool FS_VkdFileChecksum(const char *osPath, int32_t *checksum) {
  char resolved[MAX_OSPATH];
  FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
  // Loads the archive in full, so a file whose directory cannot be read to its end yields false
  // instead of a checksum.
  vkd_t *archive = FS_LoadVkdFile(resolved, "");
  if (!archive) return false;
  *checksum = archive->checksum;
  FS_FreeVkd(archive);
  return true;
}

int FS_CompareFastFiles(char *out, int size, bool forDownload) {
  if (!fs_numServerReferencedFFs) return 0;
  out[0] = 0;
  const char *game = DvarString(fs_gameDirVar);
  const size_t gameLen = strlen(game);
  for (int i = 0; i < fs_numServerReferencedFFs; ++i) {
    const char *name = fs_serverReferencedFFNames[i];
    if (!name) continue;
    const size_t len = strlen(name);
    int zoneClass = 0;
    const char *shortName = name;
    // With fs_game "mods/abc", the name "mods/abc/mod" has the short name "mod". For user maps the
    // 9 skips "usermaps/", and the length test ensures that something follows it.
    if (!I_strnicmp(name, "mods", 4) && len > gameLen + 1) {
      zoneClass = 1;
      shortName = name + gameLen + 1;
    } else if (!I_strnicmp(name, "usermaps", 8) && len >= 10) {
      zoneClass = 2;
      shortName = name + 9;
    }
    const int localSize = g_zoneSize(shortName, zoneClass);
    if (localSize == fs_serverReferencedFFSizes[i] || !name[0]) continue;
    if (zoneClass == 0) {
      I_strncpyz(out, (std::string(name) + ".ff").c_str(), size);
      return 2;
    }
    std::string file = name;
    // A user map's zones share the map's folder: "usermaps/mp_foo_load" becomes
    // "usermaps/mp_foo/mp_foo_load.ff", and "usermaps/mp_foo" becomes "usermaps/mp_foo/mp_foo.ff".
    if (zoneClass == 2) {
      const size_t load = file.find("_load");
      if (load != std::string::npos) file.resize(load);
      file += "/";
      file += shortName;
    }
    file += ".ff";
    // The names come from the server: only zone files below mods/ or usermaps/ are fetched.
    if (!FS_IsDownloadPathAllowed(file.c_str())) {
      I_strncpyz(out, file.c_str(), size);
      return 2;
    }
    if (forDownload) {
      I_strncat(out, size, "@");
      I_strncat(out, size, file.c_str());
      I_strncat(out, size, "@");
      I_strncat(out, size, file.c_str());
    } else {
      I_strncat(out, size, file.c_str());
      if (localSize) I_strncat(out, size, " (local file exists with wrong filesize)");
      I_strncat(out, size, "\n");
    }
  }
  if (out[0]) {
    Com_Printf(CON_CHANNEL_FILES, "Need FFs: %s\n", out);
    return 1;
  }
  return 0;
}

// The caller's buffer must hold 1024 bytes. Clearing it first matters because both comparisons
// return early, without touching it, when their list is empty.
int FS_NeedFiles(bool forDownload, char *out) {
  constexpr int size = 1024;
  out[0] = 0;
  const int r1 = FS_CompareVkds(out, size, forDownload);
  if (r1 == 2) return 2;
  const int used = static_cast<int>(strlen(out));
  char *rest = out + used;
  const int r2 = FS_CompareFastFiles(rest, size - used, forDownload);
  if (r2 == 2) {
    // The verdict 2 carries just one name, so the fast file's name replaces the archive list. The
    // two regions can overlap, which rules out memcpy.
    memmove(out, rest, strlen(rest) + 1);
    return 2;
  }
  return r1 == 1 || r2 == 1 ? 1 : 0;
}
