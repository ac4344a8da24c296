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

// ---- least declarations awaiting the file-system work (definitions in fs_least_collision.cpp) ----
enum fsOrigin_t : int { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };
// Set by every open for reading on the main thread; the frame's code warnings read and clear it.
extern int com_fileAccessed;
int FS_Seek(fileHandle_t f, long offset, int origin);
// Rewrites an existing loose file in place; 0 when it cannot.
fileHandle_t FS_FOpenFileOverWrite(const char *qpath);
