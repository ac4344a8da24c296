#pragma once
// The file system: search path of game folders and archives, file handles, listings.
#include "universal/com_types.h"

typedef int fileHandle_t;

enum fsMode_t : int { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 };

// True once the search path exists (the log opens only then).
bool FS_Initialized();
void FS_InitFilesystem();
void FS_Shutdown();

int FS_FOpenFileRead(const char *qpath, fileHandle_t *file);
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);
fileHandle_t FS_FOpenFileWrite(const char *qpath, bool useLocalAppData = false);
fileHandle_t FS_FOpenFileAppend(const char *qpath, bool useLocalAppData = false);
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_FCloseFile(fileHandle_t f);
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);

// The program's per-user folder ($XDG_DATA_HOME/<game folder>, default ~/.local/share/<game folder>),
// without a trailing '/'; false when it cannot be formed within size.
bool FS_GetUserDataFolder(char *buffer, int size);
// Creates every folder of the path (up to its last '/').
bool FS_CreatePath(const char *path);
// Installs the pure server's archive lists (empty texts clear them).
void FS_PureServerSetLoadedVkds(const char *sums, const char *names);
// Resets the counter of nested loads.
void FS_ResetLoadStack();
