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

// Bucket of a file name in a table of hashSize (a power of two) chains.
int FS_HashFileName(const char *fname, int hashSize);
// Files read by FS_ReadFile into a buffer and not yet released.
int FS_LoadStack();
// Creates every folder of an OS path up to its last separator. A path holding ".." or "::" is refused
// with a warning and the result true; otherwise false.
bool FS_CreatePath(const char *osPath);

// The program's per-user folder (256 bytes) of a shell folder: 5 personal documents, 0x1c local
// application data.
constexpr int FS_FOLDER_PERSONAL = 5;
constexpr int FS_FOLDER_LOCAL_APPDATA = 0x1c;
void FS_GetUserDataFolder(int folderId, char *out);
