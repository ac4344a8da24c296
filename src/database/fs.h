#pragma once
// The file system: one name space of relative game paths over an ordered search path of game
// folders and .vkd archives, the numbered file handles, pure-server lists and file listings.
#include <cstdio>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

typedef int fs_handle_t;  // 0 means none
typedef fs_handle_t fileHandle_t;

enum fsMode_t : int { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 };

// The kind of thread that opens a file for reading; it selects the handle range.
enum fs_thread_t : int {
  FS_THREAD_MAIN = 0,      // handles 1..49
  FS_THREAD_STREAM = 1,    // handles 50..59, the sound system's streamed files
  FS_THREAD_DATABASE = 2,  // handle 60, the image loader
  FS_THREAD_BACKEND = 3,   // handle 61, appends from threads other than the main thread
};

enum fsOrigin_t : int { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };

constexpr int MAX_OSPATH = 256;
constexpr int MAX_FILE_HANDLES = 62;
constexpr int MAX_VKDFILES = 1024;
constexpr int MAX_FOUND_FILES = 8191;

struct searchpath_t;

// ----- dvars and state -----
extern const dvar_t *fs_debug;
extern const dvar_t *fs_copyfiles;
extern const dvar_t *fs_cdpath;
extern const dvar_t *fs_basepath;
extern const dvar_t *fs_basegame;
extern const dvar_t *fs_gameDirVar;  // "fs_game"
extern const dvar_t *fs_ignoreLocalized;
extern const dvar_t *fs_homepath;
extern const dvar_t *fs_personalDocuments;
extern const dvar_t *fs_localAppData;
extern const dvar_t *fs_restrict;
extern const dvar_t *fs_usedevdir;

extern char fs_gamedir[256];
extern searchpath_t *fs_searchpaths;
// Set by every main-thread open for reading; the frame's code warnings read and clear it.
extern int fs_fileOpened;
// Files read by FS_ReadFile and not yet released; error recovery resets it.
extern int fs_loadStack;

// ----- search path, start-up and restart -----
bool FS_Initialized();
void FS_InitFilesystem();
void FS_RegisterDvars();
void FS_Startup(const char *gameName);
void FS_Restart(int localClientNum, int checksumFeed);
// The checksum feed of the last start (the pure checksums are made with it).
int FS_ChecksumFeed();
void FS_Shutdown();
void FS_AddGameDirectory(const char *root, const char *folder);
void FS_AddSearchFolder(const char *root, const char *folder, bool localized, int language);
void FS_AddVkdFilesForGameDirectory(const char *root, const char *folder);
void FS_AddVkdFilesForGameDirectoryOnce(const char *folder);
// Files read by FS_ReadFile and not yet released (the hunk checks it is 0 before it starts).
inline int FS_LoadStack() { return fs_loadStack; }
bool FS_UseSearchPath(const searchpath_t *entry);
// True when some entry of the search path is localized for the language (no filter applied).
bool FS_IsLanguageOnSearchPath(int language);
void FS_DisplayPath(bool onlyUsed);
void FS_AddCommands();
void FS_RemoveCommands();
// Total number of members in all loaded archives.
int FS_TotalVkdFileCount();

// ----- OS paths -----
// out is <base>/<game>/<qpath>; false when it would not fit (fatal unless quiet).
bool FS_BuildOSPath(const char *base, const char *game, const char *qpath, char *out, bool quiet = false);
void FS_ReplaceSeparators(char *path);
// Creates every folder of osPath; true when the path is refused.
bool FS_CreatePath(const char *osPath);
// out (256 bytes): the program's per-user folder of folderId, its shell folder created when missing. A path
// longer than FS_USER_DATA_FOLDER_MAX characters is refused: false, and out is empty.
constexpr int FS_USER_DATA_FOLDER_MAX = 255;
bool FS_GetUserDataFolder(int folderId, char *out);
// Opens an OS path, finding every existing component whatever its case.
FILE *FS_FileOpenOS(const char *osPath, const char *mode);
// Maps each existing component of path to its spelling on disk (case-insensitive match).
void FS_ResolveCaseless(const char *path, char *out, int outSize);

// ----- names -----
// Cleans a relative game path into out (256 bytes); false when refused.
bool FS_SanitizeFilename(const char *qpath, char *out, int outSize = 256);
// 0 when equal ignoring ASCII case, with '\\' and ':' equal to '/'.
int FS_FilenameCompare(const char *a, const char *b);
int FS_PathCmp(const char *a, const char *b);
// A relative game path that cannot leave the game's folders.
bool FS_IsSafeRelativePath(const char *path);
// A valid fs_game: "" or one folder below mods/.
bool FS_IsValidGameFolder(const char *game);
// A file a server may make us download: below mods/ or usermaps/, archive or zone extension.
bool FS_IsDownloadPathAllowed(const char *qpath);

// ----- handles: reading -----
int FS_FOpenFileRead(const char *qpath, fs_handle_t *file, int kind = FS_THREAD_MAIN);
int FS_FOpenFileReadMain(const char *qpath, fs_handle_t *file);
int FS_FOpenFileReadDatabase(const char *qpath, fs_handle_t *file);
int FS_FOpenFileByMode(const char *qpath, fs_handle_t *f, fsMode_t mode);
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
int FS_Read(void *buffer, int len, fs_handle_t f);
int FS_Seek(fs_handle_t f, int offset, int origin);
// Reads len bytes at offset without a shared file position: a positional read of a loose file, the
// archive reader for a member. The bytes read (short at the end), or -1 on an error (errno set).
int FS_ReadAt(fs_handle_t f, int64_t offset, void *buffer, int len);
int FS_FTell(fs_handle_t f);
int FS_filelength(fs_handle_t f);
void FS_FCloseFile(fs_handle_t f);
bool FS_SubtitleTableExists();
bool FS_LocalFileExists(const char *qpath);
int FS_SV_FOpenFileRead(const char *qpath, fs_handle_t *fp);
// The qpath a handle was opened with ("" for none).
const char *FS_HandleName(fs_handle_t f);

// ----- handles: writing -----
fs_handle_t FS_FOpenFileWrite(const char *qpath, bool useLocalAppData = false);
fs_handle_t FS_FOpenFileAppend(const char *qpath, bool useLocalAppData = false);
fs_handle_t FS_FOpenFileWriteToDirForThread(const char *gameFolder, const char *base, const char *qpath);
fs_handle_t FS_FOpenFileWriteForThread(const char *qpath);
fs_handle_t FS_FOpenFileOverWrite(const char *qpath);
fs_handle_t FS_SV_FOpenFileWrite(const char *qpath);
int FS_Write(const void *buffer, int len, fs_handle_t f);
int FS_Printf(fs_handle_t f, const char *fmt, ...) VK_PRINTF(2, 3);
void FS_Flush(fs_handle_t f);
bool FS_WriteFile(const char *qpath, const void *buffer, int size);
bool FS_WriteFileToDir(const char *gameFolder, const char *base, const char *qpath, const void *buffer, int size);
void FS_CopyFile(const char *fromOSPath, const char *toOSPath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
bool FS_DeleteFromPlayers(const char *qpath);
bool FS_DeleteFromLocalAppData(const char *qpath);

// ----- pure-server lists -----
extern uint8_t fs_pureBypass;
bool FS_VkdIsPure(const struct vkd_t *archive);
const char *FS_LoadedVkdChecksums();
void FS_LoadedVkdChecksumsAndNames(const char **checksums, const char **names);
const char *FS_LoadedVkdPureChecksums();
void FS_ReferencedVkdChecksumsAndNames(const char **checksums, const char **names);
const char *FS_ReferencedVkdPureChecksums();
int FS_PureServerSetLoadedVkds(const char *checksums, const char *names);
// names receive owned copies; release them with FS_ReleaseStringList.
int FS_ParseChecksumNameLists(const char *checksumsText, const char *namesText, int *checksums, const char **names,
                              int maxCount = MAX_VKDFILES);
void FS_ReleaseStringList(int *count, const char **names, int capacity = MAX_VKDFILES);
// The server's referenced archives and fast files as the client keeps them.
void FS_SetServerReferencedVkds(const char *checksums, const char *names);
void FS_SetServerReferencedFastFiles(const char *sizes, const char *names);
// Lets both lists go until the next game state names them again (a map change is coming).
void FS_ReleaseServerReferencedLists();
// Set when a mod folder's zones are to be loaded with the next map.
extern bool fs_modZoneFlag;
int FS_CompareVkds(char *out, int size, bool forDownload);
int FS_CompareFastFiles(char *out, int size, bool forDownload);
int FS_NeedFiles(bool forDownload, char *out /* 1024 bytes */);
// A file's path under the per-user data folder (out: MAX_OSPATH bytes), and whether it exists.
bool FS_LocalAppDataOSPath(const char *qpath, char *out);
bool FS_LocalAppDataFileExists(const char *qpath);
// Whether the archive downloaded to tempQpath (under the per-user data folder) has the checksum the
// server references for finalQpath ("<name>.vkd").
bool FS_DownloadedVkdMatchesServer(const char *tempQpath, const char *finalQpath);
// The checksum an archive file has as the search path would load it; false when it is no archive.
bool FS_VkdFileChecksum(const char *osPath, int32_t *checksum);
bool FS_IsBaseVkd(const char *name);
bool FS_IsServerOnlyVkd(const char *name);
int FS_PureListCount();
// The size of the zone file the asset database would load for a referenced fast file.
typedef int (*fs_zone_size_fn)(const char *shortName, int zoneClass);
void FS_SetZoneSizeFunction(fs_zone_size_fn fn);
int FS_LooseFileMarker();

// ----- listings -----
const char **FS_ListFilteredFiles(searchpath_t *searchPath, const char *path, const char *extension, const char *filter,
                                  bool allowLoose, int *numFiles);
const char **FS_ListFiles(const char *path, const char *extension, bool allowLoose, int *numFiles);
int FS_GetFileList(const char *path, const char *extension, bool allowLoose, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
const char **FS_ListPhysicFiles(int *numFiles);
void FS_FreeFileList(const char **list);
void FS_SortFileList(const char **list, int count);
int FS_ReturnPath(const char *name, char *folderOut, int *depth);
const char *FS_GetMapBaseName(const char *mapPath);
const char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numFiles,
                           bool wantSubs);
void Sys_FreeFileList(const char **list);
bool Sys_DirectoryHasContent(const char *directory);
bool Sys_RemoveDirectoryTree(const char *directory);
