// The search path: dvars, start-up, restart and shutdown, game folders, archive indexing and the
// commands that show the search path.
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "universal/universal_public.h"

// Builds and tears down the linked list that file lookups walk, and maps game paths to paths on
// disk. FS_Startup registers the dvars and adds folders from lowest to highest priority; each
// folder brings in its archives, which are indexed into hash tables. New entries go to the front
// of their group, with localized entries kept behind all others. FS_Restart shuts down, sets the
// checksum feed and starts again, falling back to the last folders that worked. The path helpers
// at the end find files whose case differs from the request, using a folder cache with its own
// lock.
const dvar_t *fs_debug;
const dvar_t *fs_copyfiles;
const dvar_t *fs_cdpath;
const dvar_t *fs_basepath;
const dvar_t *fs_basegame;
const dvar_t *fs_gameDirVar;
const dvar_t *fs_ignoreLocalized;
const dvar_t *fs_homepath;
const dvar_t *fs_personalDocuments;
const dvar_t *fs_localAppData;
const dvar_t *fs_restrict;
const dvar_t *fs_usedevdir;

char fs_gamedir[256];
searchpath_t *fs_searchpaths;
int fs_checksumFeed;

namespace {
bool g_initialized;
int g_vkdFileCount;
char g_lastValidBase[256];
char g_lastValidGame[256];
bool g_supportedLanguagesPrinted;

cmd_function_s g_pathCmd, g_fullpathCmd, g_dirCmd, g_fdirCmd, g_touchFileCmd;

const char *DvarString(const dvar_t *dvar) { return dvar && dvar->current.string ? dvar->current.string : ""; }

// Case-insensitive comparison with '\' and ':' equal to '/', as game paths are compared.
int PathCharFold(int c) {
  // Folds ASCII letters only, independent of the locale, so the order of archives is the same on
  // every system.
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == '\\' || c == ':') return '/';
  return c;
}

// Keeps the list in two runs: entries that are not localized, then localized ones, each with the
// newest first. Adding A, then localized L, then B gives B, A, L. The lookup order therefore
// follows from the order of the calls.
void InsertSearchPath(searchpath_t *entry) {
  if (!entry->localized) {
    entry->next = fs_searchpaths;
    fs_searchpaths = entry;
    return;
  }
  // Stops at the first localized entry or at the end of the list, so the new entry leads the
  // localized run.
  searchpath_t **link = &fs_searchpaths;
  while (*link && !(*link)->localized) link = &(*link)->next;
  entry->next = *link;
  *link = entry;
}

// The language run after "localized_": letters only, at most 63.
void LocalizedArchiveLanguage(const char *name, char *out) {
  int len = 0;
  // The name must already have passed FS_IsLocalizedArchiveName, since 10 characters are skipped
  // unchecked. "localized_english_vk01.vkd" gives "english", and a name with no letters there
  // gives an empty string. The output needs 64 bytes.
  for (const char *p = name + 10; isalpha(static_cast<unsigned char>(*p)) && len < 63; ++p) out[len++] = *p;
  out[len] = 0;
}

bool VkdNameLess(const std::string &a, const std::string &b) {
  const bool locA = FS_IsLocalizedArchiveName(a.c_str());
  const bool locB = FS_IsLocalizedArchiveName(b.c_str());
  if (locA && locB) {
    char langA[64], langB[64];
    LocalizedArchiveLanguage(a.c_str(), langA);
    LocalizedArchiveLanguage(b.c_str(), langB);
    const bool engA = !I_stricmp(langA, "english");
    const bool engB = !I_stricmp(langB, "english");
    // English archives sort ahead of other languages. Because later insertions go to the front,
    // they end up behind the others in the search path.
    if (engA != engB) return engA;
  }
  // The localized prefix sorts as blanks, so every localized archive comes first.
  std::string keyA = locA ? std::string(10, ' ') + a.substr(10) : a;
  std::string keyB = locB ? std::string(10, ' ') + b.substr(10) : b;
  // A blank sorts below letters and digits, so "localized_english_vk01.vkd" compares as ten blanks
  // and "english_vk01.vkd", ahead of "vk_00.vkd".
  return FS_PathCmp(keyA.c_str(), keyB.c_str()) < 0;
}

void FS_Path_f() { FS_DisplayPath(true); }
void FS_FullPath_f() { FS_DisplayPath(false); }
void FS_TouchFile_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: touchFile <file>\n");
    return;
  }
  FS_FOpenFileRead(Cmd_GetArg(1), nullptr);
}
}  // namespace

void FS_Dir_f();
void FS_NewDir_f();

bool FS_Initialized() { return g_initialized; }
int FS_TotalVkdFileCount() { return g_vkdFileCount; }

bool FS_IsLocalizedArchiveName(const char *name) { return !strncmp(name, "localized_", 10); }

int FS_PathCmp(const char *a, const char *b) {
  for (;;) {
    // The unsigned cast makes bytes above 127 sort after ASCII instead of turning negative.
    const int ca = PathCharFold(static_cast<unsigned char>(*a++));
    const int cb = PathCharFold(static_cast<unsigned char>(*b++));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// Returns 0 for a match, like strcmp, but has no ordering: any difference gives 1. Sorting needs
// FS_PathCmp.
int FS_FilenameCompare(const char *a, const char *b) { return FS_PathCmp(a, b) ? 1 : 0; }

namespace {
VK_NORETURN void UserDataFolderTooLong() {
  Com_Error(ERR_FATAL,
            "\x15"
            "The per-user folder's path is longer than %i characters",
            FS_USER_DATA_FOLDER_MAX);
}
}  // namespace

void FS_RegisterDvars() {
  fs_debug = Dvar_RegisterInt("fs_debug", 0, 0, 2, DVAR_NOFLAG, "Enable file system debugging information");
  fs_copyfiles = Dvar_RegisterBool("fs_copyfiles", false, DVAR_INIT, "Copy all used files to another location");
  fs_cdpath = Dvar_RegisterString("fs_cdpath", "", DVAR_INIT, "CD path");
  fs_basepath = Dvar_RegisterString("fs_basepath", Sys_ExeFolder(), DVAR_INIT | DVAR_GROUP_200, "Base game path");
  fs_basegame = Dvar_RegisterString("fs_basegame", "", DVAR_INIT, "Base game name");
  fs_gameDirVar = Dvar_RegisterString("fs_game", "", DVAR_INIT | DVAR_SERVERINFO | DVAR_SYSTEMINFO,
                                      "Game data directory. Must be \"\" or a sub directory of 'mods/'.");
  fs_ignoreLocalized =
      Dvar_RegisterBool("fs_ignoreLocalized", false, DVAR_LATCH | DVAR_CHEAT, "Ignore localized files");
  // Takes its default from fs_basepath, so that dvar must be registered first. When nobody sets a
  // home path the two are equal, and FS_Startup skips the home folders.
  fs_homepath =
      Dvar_RegisterString("fs_homepath", fs_basepath->reset.string, DVAR_INIT | DVAR_GROUP_200, "Game home path");
  char folder[256];
  if (!FS_GetUserDataFolder(FS_FOLDER_PERSONAL, folder)) UserDataFolderTooLong();
  fs_personalDocuments = Dvar_RegisterString("fs_personalDocuments", folder, DVAR_INIT, "user saved game path.");
  if (!FS_GetUserDataFolder(FS_FOLDER_LOCAL_APPDATA, folder)) UserDataFolderTooLong();
  fs_localAppData = Dvar_RegisterString("fs_localAppData", folder, DVAR_INIT, "user application data path.");
  fs_restrict = Dvar_RegisterBool("fs_restrict", false, DVAR_INIT, "Restrict file access for demos etc.");
  fs_usedevdir = Dvar_RegisterBool("fs_usedevdir", false, DVAR_INIT, "Use development directories.");
}

void FS_AddCommands() {
  Cmd_AddCommand("path", FS_Path_f, &g_pathCmd);
  Cmd_AddCommand("fullpath", FS_FullPath_f, &g_fullpathCmd);
  Cmd_AddCommand("dir", FS_Dir_f, &g_dirCmd);
  Cmd_AddCommand("fdir", FS_NewDir_f, &g_fdirCmd);
  Cmd_AddCommand("touchFile", FS_TouchFile_f, &g_touchFileCmd);
}

// Must name the same commands as FS_AddCommands, since each restart removes them and adds them
// again.
void FS_RemoveCommands() {
  Cmd_RemoveCommand("path");
  Cmd_RemoveCommand("fullpath");
  Cmd_RemoveCommand("dir");
  Cmd_RemoveCommand("fdir");
  Cmd_RemoveCommand("touchFile");
}

// Entries for other languages stay in the list and are filtered here, so a change of language
// takes effect without rebuilding the search path.
bool FS_UseSearchPath(const searchpath_t *entry) {
  if (!entry->localized) return true;
  if (fs_ignoreLocalized && fs_ignoreLocalized->current.enabled) return false;
  return entry->language == Loc_CurrentLanguage();
}

bool FS_IsLanguageOnSearchPath(int language) {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->localized && sp->language == language) return true;
  return false;
}

vkd_entry_t *FS_FindVkdEntry(const vkd_t *archive, const char *name) {
  // The hash must use the size the table was built with. The comparison ignores case and treats
  // '\' and ':' as '/'.
  const int hash = FS_HashFileName(name, archive->hashSize);
  for (vkd_entry_t *entry = archive->hashTable[hash]; entry; entry = entry->next)
    if (!FS_FilenameCompare(entry->name, name)) return entry;
  return nullptr;
}

// ----- archives -----

int FS_VkdHashSize(int entryCount) {
  // 0 entries give 1 bucket, 5 give 8, 8 give 16, and 1024 or more give 2048. Larger archives
  // simply have longer chains.
  int hashSize = 1;
  while (entryCount >= hashSize && hashSize < 1025) hashSize *= 2;
  return hashSize;
}

// Reads the archive's directory twice: the first pass measures the names, the second fills one
// block sized from that result. Returns null, with the reader closed, if the directory cannot be
// read in full. On success the archive owns the reader.
vkd_t *FS_LoadVkdFile(const char *osPath, const char *fileName) {
  unzFile reader = FS_OpenVkdReader(osPath);
  if (!reader) return nullptr;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(reader, &global) != UNZ_OK) {
    unzClose(reader);
    return nullptr;
  }
  // Far beyond any real archive; keeps every count and offset within 32 bits.
  if (global.number_entry > 0x1000000) {
    unzClose(reader);
    return nullptr;
  }
  const int count = static_cast<int>(global.number_entry);

  char name[256];
  unz_file_info64 info{};
  size_t namesLength = 0;
  int walked = 0;
  for (int err = unzGoToFirstFile(reader); err == UNZ_OK && walked < count; err = unzGoToNextFile(reader), ++walked) {
    if (unzGetCurrentFileInfo64(reader, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // The unzip library leaves a name that fills the buffer without a terminator. Longer names are
    // therefore cut to 255 characters, and in the same way in both passes, so the measured length
    // stays right.
    name[sizeof(name) - 1] = 0;
    namesLength += strlen(name) + 1;
  }
  // A directory that cannot be read to its end is no archive: indexed in part it would hide
  // files and give the archive a checksum of its own.
  if (walked != count) {
    unzClose(reader);
    return nullptr;
  }
  const int entryCount = walked;
  g_vkdFileCount += count;
  // Undoes the count added just above and closes the reader, for failures after this point. The
  // caller frees its own allocations first.
  const auto refuse = [&] {
    g_vkdFileCount -= count;
    unzClose(reader);
    return nullptr;
  };

  // The entry array and the text of all names share one allocation, so freeing entries also frees
  // every name.
  auto *entries = static_cast<vkd_entry_t *>(
      Z_Malloc(static_cast<int>(sizeof(vkd_entry_t) * entryCount + namesLength), "FS_LoadVkdFile", 0));
  std::vector<uint8_t> crcBytes;
  crcBytes.reserve(static_cast<size_t>(entryCount) * 4);

  const int hashSize = FS_VkdHashSize(count);

  auto *archive = static_cast<vkd_t *>(
      Z_Malloc(static_cast<int>(sizeof(vkd_t) + sizeof(vkd_entry_t *) * hashSize), "FS_LoadVkdFile", 0));
  // The table sits directly behind the structure in the same block. Its buckets are not
  // initialised here, so empty chains depend on zeroed memory from Z_Malloc.
  archive->hashTable = reinterpret_cast<vkd_entry_t **>(archive + 1);
  I_strncpyz(archive->osPath, osPath, sizeof(archive->osPath));
  I_strncpyz(archive->baseName, fileName, sizeof(archive->baseName));
  const size_t baseLen = strlen(archive->baseName);
  // The extension is dropped because server lists carry bare names, and FS_CompareVkds adds ".vkd"
  // back when it builds a file name.
  if (baseLen > 4 && !I_stricmp(archive->baseName + baseLen - 4, ".vkd")) archive->baseName[baseLen - 4] = 0;
  archive->reader = reader;
  struct stat st {};
  archive->length = stat(osPath, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  archive->fileCount = count;
  archive->hashSize = hashSize;
  archive->entries = entries;
  archive->inUse = 0;

  char *pool = reinterpret_cast<char *>(entries + entryCount);
  int index = 0;
  for (int err = unzGoToFirstFile(reader); err == UNZ_OK && index < entryCount; err = unzGoToNextFile(reader)) {
    if (unzGetCurrentFileInfo64(reader, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    name[sizeof(name) - 1] = 0;
    // Members of size zero, such as folder records, do not count towards the checksum.
    if (info.uncompressed_size != 0) {
      const uint32_t crc = static_cast<uint32_t>(info.crc);
      // The bytes are written lowest first whatever the machine's byte order: 0x11223344 is fed as
      // 44 33 22 11. Client and server must agree on this, or their checksums would differ.
      for (int b = 0; b < 4; ++b) crcBytes.push_back(static_cast<uint8_t>(crc >> (8 * b)));
    }
    for (char *c = name; *c; ++c)
      if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    const size_t len = strlen(name) + 1;
    memcpy(pool, name, len);
    vkd_entry_t *entry = &entries[index++];
    entry->name = pool;
    pool += len;
    entry->position = static_cast<uint32_t>(unzGetOffset64(reader));
    const int hash = FS_HashFileName(entry->name, hashSize);
    // New entries go to the head of the chain, so if an archive holds the same name twice, the
    // later member is the one found.
    entry->next = archive->hashTable[hash];
    archive->hashTable[hash] = entry;
  }
  // The second pass can still fail on a read error, and an index with gaps must not be used.
  if (index != entryCount) {
    Z_Free(entries, 0);
    Z_Free(archive, 0);
    return refuse();
  }
  archive->fileCount = index;

  const uInt crcLen = static_cast<uInt>(crcBytes.size());
  // This is a CRC over the members' CRCs, not over the file's bytes. It changes with the members'
  // contents and order, but not with their names or dates.
  archive->checksum = static_cast<int32_t>(crc32(0, crcBytes.data(), crcLen));
  // The pure checksum covers the same bytes but starts from the server's feed, so it differs from
  // one feed to another. This is why the feed must be set before archives are loaded.
  archive->pureChecksum =
      fs_checksumFeed ? static_cast<int32_t>(crc32(static_cast<uint32_t>(fs_checksumFeed), crcBytes.data(), crcLen))
                      : archive->checksum;
  return archive;
}

// The hash table goes with the archive block and the names with the entries. No file handle may
// still use the shared reader at this point.
void FS_FreeVkd(vkd_t *archive) {
  if (archive->reader) {
    unzCloseCurrentFile(archive->reader);
    unzClose(archive->reader);
  }
  Z_Free(archive->entries, 0);
  Z_Free(archive, 0);
}

void FS_AddVkdFilesForGameDirectory(const char *root, const char *folder) {
  char dirPath[MAX_OSPATH];
  FS_BuildOSPath(root, folder, "", dirPath);
  int numFiles = 0;
  const char **files = Sys_ListFiles(dirPath, "vkd", nullptr, &numFiles, false);
  if (numFiles > MAX_VKDFILES) {
    Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: Exceeded max number of vkd files in %s/%s (%%1/%%1)\n", root, folder);
    numFiles = MAX_VKDFILES;
  }
  // Only "main" directly below fs_basepath gets the strict rules: it must contain archives, and
  // their names must start with "vk_" or "localized_".
  const bool baseFolder = !I_stricmp(folder, "main") && fs_basepath && !I_stricmp(root, DvarString(fs_basepath));
  if (baseFolder && !numFiles) {
    if (fs_usedevdir && fs_usedevdir->current.enabled) {
      Com_PrintWarning(CON_CHANNEL_FILES, "ERROR: No VKD files found in /main, please fix before shipping the game\n");
    } else {
      // The list is released before Com_Error because control does not come back to the release
      // further down.
      if (files) FS_FreeFileList(files);
      Com_Error(ERR_FATAL, "No VKD files found in /main");
    }
  }
  std::vector<std::string> names;
  names.reserve(numFiles);
  for (int i = 0; i < numFiles; ++i) names.emplace_back(files[i]);
  if (files) FS_FreeFileList(files);
  // Each archive is inserted in front of the previous one, so ascending order gives the highest
  // name priority: vk_00 and vk_01 end up as vk_01, vk_00.
  std::stable_sort(names.begin(), names.end(), VkdNameLess);

  for (const std::string &fileName : names) {
    const char *name = fileName.c_str();
    bool localized = false;
    int language = 0;
    if (FS_IsLocalizedArchiveName(name)) {
      char langName[64];
      LocalizedArchiveLanguage(name, langName);
      if (!langName[0]) {
        Com_PrintWarning(CON_CHANNEL_FILES,
                         "WARNING: Localized assets vkd file %s/%s/%s has invalid name (no language specified). Proper "
                         "naming convention is: localized_[language]_vkd#.vkd\n",
                         root, folder, name);
        // Bad archives are skipped one by one, and the rest of the folder still loads.
        continue;
      }
      if (!Loc_GetLanguageIndex(langName, &language)) {
        Com_PrintWarning(CON_CHANNEL_FILES,
                         "WARNING: Localized assets vkd file %s/%s/%s has invalid name (bad language name specified). "
                         "Proper naming convention is: localized_[language]_vkd#.vkd\n",
                         root, folder, name);
        if (!g_supportedLanguagesPrinted) {
          g_supportedLanguagesPrinted = true;
          Com_PrintWarning(CON_CHANNEL_FILES, "Supported languages are:\n");
          for (int i = 0; i < MAX_LANGUAGES; ++i)
            Com_PrintWarning(CON_CHANNEL_FILES, "    %s\n", Loc_GetLanguageName(i));
        }
        continue;
      }
      localized = true;
    } else if (baseFolder && I_strnicmp(name, "vk_", 3)) {
      Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: Invalid VKD %s in \\main.\n", name);
      continue;
    }
    char osPath[MAX_OSPATH];
    if (!FS_BuildOSPath(root, folder, name, osPath, true)) continue;
    char resolved[MAX_OSPATH];
    FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
    vkd_t *archive = FS_LoadVkdFile(resolved, name);
    if (!archive) {
      Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: Couldn't open archive %s: not a readable .vkd file, left out\n",
                       resolved);
      continue;
    }
    I_strncpyz(archive->gamedir, folder, sizeof(archive->gamedir));
    // The folder pointer stays unset, and code that walks the list tells archive entries from
    // folder entries by which of the two pointers is present.
    auto *entry = static_cast<searchpath_t *>(Z_Malloc(sizeof(searchpath_t), "FS_AddVkdFilesForGameDirectory", 0));
    entry->archive = archive;
    entry->localized = localized;
    entry->language = language;
    InsertSearchPath(entry);
  }
}

// A folder counts as added when any loaded archive carries its name, whichever root it came from.
// Only archives are added, with no entry for loose files.
void FS_AddVkdFilesForGameDirectoryOnce(const char *folder) {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !I_stricmp(sp->archive->gamedir, folder)) return;
  FS_AddVkdFilesForGameDirectory(DvarString(fs_localAppData), folder);
}

void FS_AddSearchFolder(const char *root, const char *folder, bool localized, int language) {
  char name[256];
  if (localized) {
    // The language folder lies inside the game folder, for example "main/english".
    Com_sprintf(name, sizeof(name), "%s/%s", folder, Loc_GetLanguageName(language));
  } else {
    I_strncpyz(name, folder, 64);
  }
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (!sp->folder || I_stricmp(sp->folder->path, root) || I_stricmp(sp->folder->gamedir, name)) continue;
    // A folder that is already listed keeps its first entry and its place. A conflict in language
    // or kind produces a warning and changes nothing.
    if (sp->localized != static_cast<int>(localized)) {
      Com_PrintWarning(CON_CHANNEL_FILES,
                       "WARNING: game folder %s/%s added as both localized & non-localized. Using folder as %s\n", root,
                       name, sp->localized ? "localized" : "non-localized");
    } else if (sp->localized && sp->language != language) {
      Com_PrintWarning(CON_CHANNEL_FILES,
                       "WARNING: game folder %s/%s re-added as localized folder with different language\n", root, name);
    }
    return;
  }
  if (localized) {
    char osPath[MAX_OSPATH];
    if (!FS_BuildOSPath(root, name, "", osPath, true)) return;
    char resolved[MAX_OSPATH];
    FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
    // Language folders are optional, so one that is missing or empty is left out without a
    // message.
    if (!Sys_DirectoryHasContent(resolved)) return;
  } else {
    // The last plain folder added becomes the default that FS_BuildOSPath uses when no game is
    // given.
    I_strncpyz(fs_gamedir, name, sizeof(fs_gamedir));
  }
  auto *entry = static_cast<searchpath_t *>(Z_Malloc(sizeof(searchpath_t), "FS_AddSearchFolder", 0));
  entry->folder = static_cast<directory_t *>(Z_Malloc(sizeof(directory_t), "FS_AddSearchFolder", 0));
  I_strncpyz(entry->folder->path, root, sizeof(entry->folder->path));
  I_strncpyz(entry->folder->gamedir, name, sizeof(entry->folder->gamedir));
  entry->localized = localized;
  entry->language = language;
  if (fs_usedevdir && fs_usedevdir->current.enabled) {
    entry->mainFolder = 0;
    entry->looseAllowed = 1;
  } else {
    // Tests the folder argument rather than the built name, so "main/english" gets the same flag
    // as "main".
    entry->mainFolder = !I_stricmp(folder, "main");
    entry->looseAllowed = !I_stricmp(folder, "players");
  }
  // The folder goes in before its archives. As later entries land in front, the archives are
  // searched ahead of loose files in the same folder.
  InsertSearchPath(entry);
  FS_AddVkdFilesForGameDirectory(root, name);
}

void FS_AddGameDirectory(const char *root, const char *folder) {
  // Counts down so that language 0 is inserted last and leads the localized run for this folder.
  for (int language = MAX_LANGUAGES - 1; language >= 0; --language) FS_AddSearchFolder(root, folder, true, language);
  FS_AddSearchFolder(root, folder, false, 0);
}

// ----- start-up, restart, shutdown -----

void FS_Startup(const char *gameName) {
  // The order of the calls below sets the priority, with later folders searched first. With just a
  // base path and fs_game "mods/abc", the plain folders run mods/abc, usermaps, mods, main,
  // main_shared, players from front to back.
  Com_Printf(CON_CHANNEL_FILES, "----- FS_Startup -----\n");
  FS_RegisterDvars();
  const char *basepath = DvarString(fs_basepath);
  const char *homepath = DvarString(fs_homepath);
  const char *cdpath = DvarString(fs_cdpath);
  const char *localAppData = DvarString(fs_localAppData);
  const bool devdir = fs_usedevdir->current.enabled;
  static const char *const devFolders[] = {"devraw_shared", "devraw", "raw_shared", "raw"};

  // A mod folder comes from servers and the console: it must stay below mods/.
  if (DvarString(fs_gameDirVar)[0] && !FS_IsValidGameFolder(DvarString(fs_gameDirVar))) {
    Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: fs_game \"%s\" refused: it must be \"\" or a folder below mods/\n",
                     DvarString(fs_gameDirVar));
    Dvar_SetString(fs_gameDirVar, "");
  }
  // Read after the check above, which may have replaced the dvar's string; a pointer taken earlier
  // could be stale.
  const char *game = DvarString(fs_gameDirVar);

  if (basepath[0]) {
    if (devdir)
      for (const char *dev : devFolders) FS_AddGameDirectory(basepath, dev);
    FS_AddGameDirectory(localAppData, "players");
  }
  if (homepath[0] && I_stricmp(homepath, basepath) && devdir)
    for (const char *dev : devFolders) FS_AddGameDirectory(homepath, dev);
  if (cdpath[0] && I_stricmp(cdpath, basepath)) {
    if (devdir)
      for (const char *dev : devFolders) FS_AddGameDirectory(cdpath, dev);
    FS_AddGameDirectory(cdpath, gameName);
  }
  if (basepath[0]) {
    char shared[256];
    Com_sprintf(shared, sizeof(shared), "%s_shared", gameName);
    FS_AddGameDirectory(basepath, shared);
    FS_AddGameDirectory(basepath, gameName);
  }
  if (basepath[0] && I_stricmp(homepath, basepath)) FS_AddGameDirectory(homepath, gameName);
  const char *basegame = DvarString(fs_basegame);
  if (basegame[0] && !I_stricmp(gameName, "main") && I_stricmp(basegame, gameName)) {
    if (cdpath[0]) FS_AddGameDirectory(cdpath, basegame);
    if (basepath[0]) FS_AddGameDirectory(basepath, basegame);
    if (homepath[0] && I_stricmp(homepath, basepath)) FS_AddGameDirectory(homepath, basegame);
  }
  if (game[0] && !I_stricmp(gameName, "main") && I_stricmp(game, gameName)) {
    if (cdpath[0]) FS_AddGameDirectory(cdpath, game);
    // These use FS_AddSearchFolder directly, so mods and user maps get no language folders. The
    // mod itself comes last, which puts it in front and makes it the default in fs_gamedir.
    FS_AddSearchFolder(localAppData, "mods", false, 0);
    FS_AddSearchFolder(localAppData, "usermaps", false, 0);
    FS_AddSearchFolder(localAppData, game, false, 0);
    if (homepath[0] && I_stricmp(homepath, basepath)) FS_AddGameDirectory(homepath, game);
  }
  g_initialized = true;
  FS_AddCommands();
  FS_DisplayPath(true);
  // The current fs_game is now built into the search path, so the change counts as handled.
  Dvar_ClearModified(fs_gameDirVar);
  Com_Printf(CON_CHANNEL_FILES, "----------------------\n");
  Com_Printf(CON_CHANNEL_FILES, "%d files in vkd files\n", g_vkdFileCount);
}

namespace {
// Opens and closes a required file; false when it is missing or empty.
bool RequiredFilePresent(const char *name) {
  fs_handle_t f = 0;
  const int len = FS_FOpenFileRead(name, &f);
  if (f) FS_FCloseFile(f);
  return len > 0;
}

void StartLanguage() {
  Loc_CreateStringState();
  Loc_ClearStrings();
  Loc_InitLanguage();
}

// Called only after the required file was found, so the saved pair is known to give a working
// search path for FS_Restart to return to.
void RememberValidFolders() {
  I_strncpyz(g_lastValidBase, DvarString(fs_basepath), sizeof(g_lastValidBase));
  I_strncpyz(g_lastValidGame, DvarString(fs_gameDirVar), sizeof(g_lastValidGame));
}
}  // namespace

void FS_InitFilesystem() {
  static const char *const commandLineNames[] = {"fs_cdpath",    "fs_basepath", "fs_homepath", "fs_game",
                                                 "fs_copyfiles", "fs_restrict", "loc_language"};
  // FS_Startup reads these dvars while it builds the search path, so values from the command line
  // have to be in place before it runs.
  for (const char *name : commandLineNames) Com_ApplyCommandLineSets(name);
  Loc_RegisterDvars();
  FS_Startup("main");
  StartLanguage();
  if (!RequiredFilePresent("fileSysCheck.cfg"))
    Com_Error(ERR_FATAL, "Couldn't load %s.  Make sure Tarnhold is run from the correct folder.", "fileSysCheck.cfg");
  RememberValidFolders();
}

// Rebuilds the search path for a new checksum feed or game folder. If the new folders lack the
// required file, it restores the last valid ones, restarts once more and then reports the error as
// a drop.
void FS_Restart(int localClientNum, int checksumFeed) {
  const dvar_t *dedicated = Dvar_FindVar("dedicated");
  if (!dedicated || !dedicated->current.integer) {
    // Sound streams read from files, so they are stopped and closed before FS_Shutdown closes the
    // handles and frees the archives. Dedicated servers skip this and its one-second wait.
    db_hooks.stopSounds(0x20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    db_hooks.closeSoundStreamFiles();
  }
  FS_Shutdown();
  // Must be set before FS_Startup, because every archive's pure checksum is computed from it
  // during loading.
  fs_checksumFeed = checksumFeed;
  FS_ClearReferencedVkds();
  FS_Startup("main");
  StartLanguage();
  if (!RequiredFilePresent("default_mp.cfg")) {
    if (g_lastValidBase[0]) {
      FS_PureServerSetLoadedVkds("", "");
      Dvar_SetString(fs_basepath, g_lastValidBase);
      Dvar_SetString(fs_gameDirVar, g_lastValidGame);
      // Emptied before the recursive call. If the fallback fails as well, the nested call sees no
      // saved folder and ends in the fatal error instead of recursing without end.
      g_lastValidBase[0] = 0;
      g_lastValidGame[0] = 0;
      Dvar_SetBool(fs_restrict, false);
      FS_Restart(localClientNum, checksumFeed);
      Com_Error(ERR_DROP, "Invalid game folder\n");
    }
    Com_Error(ERR_FATAL, "Couldn't load %s.  Make sure Tarnhold is run from the correct folder.", "default_mp.cfg");
  }
  // Must run before RememberValidFolders overwrites the saved name, or a change of mod would never
  // be noticed and its config would not be executed.
  if (I_stricmp(DvarString(fs_gameDirVar), g_lastValidGame) && !Com_CheckSafeModeArg())
    Cbuf_AddText(0, va("exec %s\n", "config_mp.cfg"));
  RememberValidFolders();
}

void FS_FreeSearchPaths() {
  searchpath_t *sp = fs_searchpaths;
  while (sp) {
    // The link is read first because the entry is freed before the loop moves on.
    searchpath_t *next = sp->next;
    if (sp->archive) FS_FreeVkd(sp->archive);
    if (sp->folder) Z_Free(sp->folder, 0);
    Z_Free(sp, 0);
    sp = next;
  }
  fs_searchpaths = nullptr;
}

void FS_Shutdown() {
  if (Loc_StringStateExists()) {
    Loc_ClearStrings();
    Loc_DestroyStringState();
  }
  // Handles go first: they can point to an archive and use its shared reader, both of which the
  // next call frees.
  FS_CloseHandles();
  FS_FreeSearchPaths();
  g_vkdFileCount = 0;
  FS_RemoveCommands();
  g_initialized = false;
}

void FS_DisplayPath(bool onlyUsed) {
  Com_Printf(CON_CHANNEL_FILES, "Current language: %s\n", Loc_GetLanguageName(Loc_CurrentLanguage()));
  if (fs_ignoreLocalized && fs_ignoreLocalized->current.enabled)
    Com_Printf(CON_CHANNEL_FILES, "    localized assets are being ignored\n");
  Com_Printf(CON_CHANNEL_FILES, "Current search path:\n");
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (onlyUsed && !FS_UseSearchPath(sp)) continue;
    if (sp->archive) {
      Com_Printf(CON_CHANNEL_FILES, "%s (%i files)\n", sp->archive->osPath, sp->archive->fileCount);
      if (sp->localized)
        Com_Printf(CON_CHANNEL_FILES, "    localized assets vkd file for %s\n", Loc_GetLanguageName(sp->language));
      if (fs_numServerVkds) {
        if (FS_VkdIsPure(sp->archive)) Com_Printf(CON_CHANNEL_FILES, "    on the pure list\n");
        else Com_Printf(CON_CHANNEL_FILES, "    not on the pure list\n");
      }
    } else {
      Com_Printf(CON_CHANNEL_FILES, "%s/%s\n", sp->folder->path, sp->folder->gamedir);
      if (sp->localized)
        Com_Printf(CON_CHANNEL_FILES, "    localized assets game folder for %s\n", Loc_GetLanguageName(sp->language));
    }
  }
  Com_Printf(CON_CHANNEL_FILES, "\nFile Handles:\n");
  // Starts at 1 because handle 0 means that no file is open.
  for (int i = 1; i < MAX_FILE_HANDLES; ++i)
    if (fsh[i].file || fsh[i].zip) Com_Printf(CON_CHANNEL_FILES, "handle %i: %s\n", i, fsh[i].name);
}

// ----- OS paths -----

bool FS_BuildOSPath(const char *base, const char *game, const char *qpath, char *out, bool quiet) {
  if (!game || !game[0]) game = fs_gamedir;
  // The 2 stands for the two slashes, and >= keeps one byte for the terminator. In quiet mode a
  // path that is too long returns false with an empty output; otherwise it is a fatal error.
  if (strlen(base) + strlen(game) + strlen(qpath) + 2 >= MAX_OSPATH) {
    out[0] = 0;
    if (quiet) return false;
    Com_Error(ERR_FATAL, "\x15"
                         "FS_BuildOSPath: os path length exceeded\n");
  }
  Com_sprintf(out, MAX_OSPATH, "%s/%s/%s", base, game, qpath);
  FS_ReplaceSeparators(out);
  return true;
}

void FS_ReplaceSeparators(char *path) {
  // Works in place, which is possible because the output is never longer than the input. Runs of
  // mixed separators shrink to one: "/data//main\maps" becomes "/data/main/maps".
  char *dst = path;
  bool lastWasSeparator = false;
  for (const char *src = path; *src; ++src) {
    if (*src == '/' || *src == '\\') {
      if (!lastWasSeparator) *dst++ = '/';
      lastWasSeparator = true;
    } else {
      *dst++ = *src;
      lastWasSeparator = false;
    }
  }
  *dst = 0;
}

bool FS_CreatePath(const char *osPath) {
  // The return value is inverted: true means the path was refused and nothing was created.
  if (strstr(osPath, "..") || strstr(osPath, "::")) {
    Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: refusing to create relative path \"%s\"\n", osPath);
    return true;
  }
  char path[MAX_OSPATH];
  I_strncpyz(path, osPath, sizeof(path));
  // Starts past the first character so that a leading '/' does not produce an empty name. For
  // "/a/b/c.cfg" it creates "/a" and "/a/b"; the part after the last separator is taken as the
  // file.
  for (char *p = path + 1; *p; ++p) {
    if (*p != '/' && *p != '\\') continue;
    const char saved = *p;
    *p = 0;
    // The result is ignored because folders that already exist also make mkdir fail.
    mkdir(path, 0777);
    *p = saved;
  }
  return false;
}

bool FS_GetUserDataFolder(int folderId, char *out) {
  (void)folderId;  // personal documents and local application data are one folder here
  std::string base;
  const char *xdg = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as it would depend on the current folder. HOME comes
  // next, then the user's account record, then /tmp.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char *home = getenv("HOME");
    if (!home || !home[0]) {
      const passwd *pw = getpwuid(getuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/share";
  }
  // A cut path would name some other folder: a path that does not fit is refused whole.
  const std::string folder = base + "/Corvane/TrhAfn";
  if (folder.size() > FS_USER_DATA_FOLDER_MAX) {
    out[0] = 0;
    return false;
  }
  // Created when missing, as the shell folder would be.
  for (size_t i = 1; i <= base.size(); ++i) {
    if (i == base.size() || base[i] == '/') mkdir(base.substr(0, i).c_str(), 0777);
  }
  memcpy(out, folder.c_str(), folder.size() + 1);
  return true;
}

namespace {
// Folder listings for case-insensitive lookups, kept while the folder is unchanged on disk.
struct folder_names_t {
  // The time and inode are those of the folder when it was listed. A change in either one means
  // that the listing is out of date.
  struct timespec mtime;
  ino_t inode;
  std::unordered_map<std::string, std::string> byLowerName;
};
std::mutex g_folderCacheLock;
std::unordered_map<std::string, folder_names_t> g_folderCache;

std::string LowerAscii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The entry of folder (whose stat is st) that matches name ignoring case, or "".
std::string FindCaseless(const std::string &folder, const struct stat &st, const std::string &name) {
  // Held while the folder is read as well, so two threads cannot list it at once or change the map
  // under each other.
  std::lock_guard<std::mutex> lock(g_folderCacheLock);
  auto it = g_folderCache.find(folder);
  if (it == g_folderCache.end() || it->second.inode != st.st_ino || it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
      it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
    // Bounds the cache by dropping it completely. This invalidates the iterator, which is set
    // again by the insertion below.
    if (g_folderCache.size() > 4096) g_folderCache.clear();
    folder_names_t names{st.st_mtim, st.st_ino, {}};
    // A folder that cannot be opened is stored with an empty listing, so its names count as
    // missing until the folder changes. An empty path means the current folder.
    if (DIR *dir = opendir(folder.empty() ? "." : folder.c_str())) {
      while (const dirent *de = readdir(dir)) names.byLowerName.emplace(LowerAscii(de->d_name), de->d_name);
      closedir(dir);
    }
    it = g_folderCache.insert_or_assign(folder, std::move(names)).first;
  }
  // Entries that differ only in case share one key, and the first one read from the folder is
  // kept.
  const auto hit = it->second.byLowerName.find(LowerAscii(name));
  return hit == it->second.byLowerName.end() ? std::string() : hit->second;
}
}  // namespace

namespace {
void ResolveCaseless(const char *path, char *out, int outSize, bool knownMissing) {
  I_strncpyz(out, path, outSize);
  struct stat st;
  // A path that exists as spelled is returned unchanged, which keeps the usual case cheap. Callers
  // that have just failed to open the path pass knownMissing to save the extra stat.
  if (!out[0] || (!knownMissing && stat(out, &st) == 0)) return;
  std::vector<std::string> parts;
  const bool absolute = path[0] == '/';
  for (const char *p = path; *p;) {
    while (*p == '/') ++p;
    const char *end = p;
    while (*end && *end != '/') ++end;
    if (end > p) parts.emplace_back(p, end);
    p = end;
  }
  // Joins the first count components: for "/a/b/c", prefix(2) is "/a/b" and prefix(0) is "/". For
  // a relative path prefix(0) is empty and stands for the current folder.
  const auto prefix = [&](size_t count) {
    std::string text = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i) text += (i ? "/" : "") + parts[i];
    return text;
  };
  // The longest prefix that exists as spelled; below it each component is looked up ignoring
  // case, and once one is missing the rest stays as given.
  size_t known = parts.size();
  struct stat folderStat {};
  bool haveFolder = false;
  while (known > 0) {
    // Drops the last component before the first test, since the full path is already known to be
    // missing. For "/g/Main/vk_00.vkd" with "main" on disk, "/g/Main" fails and "/g" is found, so
    // the lookup starts at "Main".
    --known;
    const std::string folder = prefix(known);
    if (stat(folder.empty() ? "." : folder.c_str(), &folderStat) == 0) {
      haveFolder = true;
      break;
    }
  }
  if (!haveFolder) return;
  std::string resolved = prefix(known);
  size_t i = known;
  for (; i < parts.size(); ++i) {
    const std::string actual = S_ISDIR(folderStat.st_mode) ? FindCaseless(resolved, folderStat, parts[i]) : "";
    if (actual.empty()) break;
    resolved += (resolved.empty() || resolved == "/" ? "" : "/") + actual;
    // The next lookup needs the state of the folder just entered. On failure the index moves past
    // this component, because it has already been appended and would otherwise appear twice.
    if (i + 1 < parts.size() && stat(resolved.c_str(), &folderStat) != 0) {
      ++i;
      break;
    }
  }
  // Appends the unmatched remainder as given, so a path for a new file still lands in the existing
  // folders with their real spelling.
  for (; i < parts.size(); ++i) resolved += (resolved.empty() || resolved == "/" ? "" : "/") + parts[i];
  if (path[strlen(path) - 1] == '/') resolved += '/';
  I_strncpyz(out, resolved.c_str(), outSize);
}
}  // namespace

void FS_ResolveCaseless(const char *path, char *out, int outSize) { ResolveCaseless(path, out, outSize, false); }

namespace {
// Folders open as streams here; a game file is never a folder.
FILE *OpenRegularFile(const char *path, const char *mode) {
  FILE *f = fopen(path, mode);
  if (!f) return nullptr;
  struct stat st;
  // On Linux, fopen can open a folder for reading, so the type is checked on the open stream.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    // Set after fclose, which may change errno itself. FS_FileOpenOS sees a value other than
    // ENOENT or ENOTDIR and does not search for another spelling.
    errno = EISDIR;
    return nullptr;
  }
  return f;
}
}  // namespace

// Reads try the exact spelling first and search ignoring case only if that fails. Writes resolve
// the path first, so an existing file that differs in case is reused instead of gaining a second
// copy beside it.
FILE *FS_FileOpenOS(const char *osPath, const char *mode) {
  if (!osPath[0]) return nullptr;
  if (mode[0] == 'r') {
    if (FILE *f = OpenRegularFile(osPath, mode)) return f;
    // Only a missing file or folder is worth a second try; a refused permission, for instance,
    // ends here.
    if (errno != ENOENT && errno != ENOTDIR) return nullptr;
  }
  char resolved[MAX_OSPATH];
  ResolveCaseless(osPath, resolved, sizeof(resolved), mode[0] == 'r');
  // Resolving found no other spelling, so opening again would fail in the same way.
  if (mode[0] == 'r' && !strcmp(resolved, osPath)) return nullptr;
  return OpenRegularFile(resolved, mode);
}
