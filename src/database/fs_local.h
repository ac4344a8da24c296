#pragma once
// Records shared by the file-system sources (search path, archives, handles).
#include <unzip.h>

#include <cstdio>

#include "database/fs.h"

struct vkd_entry_t {
  uint32_t position;  // the member's record in the central directory
  const char *name;   // lower case, in the archive's name pool
  vkd_entry_t *next;  // same hash chain
};

struct vkd_t {
  char osPath[256];
  char baseName[256];
  char gamedir[256];
  unzFile reader;  // shared reader
  uint64_t length;  // the file's size when loaded: no member's data reaches past it
  int32_t checksum;
  int32_t pureChecksum;
  int32_t inUse;  // changed only by atomic exchange
  int32_t fileCount;
  uint8_t referenced;
  int32_t hashSize;
  vkd_entry_t **hashTable;
  vkd_entry_t *entries;  // fileCount entries followed by the name pool
};

struct directory_t {
  char path[256];
  char gamedir[256];
};

struct searchpath_t {
  searchpath_t *next;
  vkd_t *archive;
  directory_t *folder;
  int32_t localized;
  int32_t mainFolder;
  int32_t looseAllowed;
  int32_t language;
};

struct fs_handle_data_t {
  FILE *file;   // a loose file
  unzFile zip;  // the reader positioned on an archive member
  int32_t privateReader;
  int32_t sync;
  int32_t fileSize;
  uint32_t memberPosition;
  vkd_t *archive;
  char name[256];
};

extern fs_handle_data_t fsh[MAX_FILE_HANDLES];
extern int fs_checksumFeed;
extern int fs_numServerVkds;  // pure list count
extern int fs_fakeChkSum;     // the loose-file marker

// Internal helpers shared between the sources.
fs_handle_t FS_HandleForFile(int kind);
vkd_entry_t *FS_FindVkdEntry(const vkd_t *archive, const char *name);
void FS_AddReferencedVkd(vkd_t *archive);
void FS_ClearReferencedVkds();
int FS_EngineRandom();
void FS_FreeSearchPaths();
void FS_CloseHandles();
// The archives of the search path are owned here; FS_FreeVkd closes and frees one.
void FS_FreeVkd(vkd_t *archive);
vkd_t *FS_LoadVkdFile(const char *osPath, const char *fileName);
// A zip reader on an archive file (positioned reads, no exceptions cross its callbacks).
unzFile FS_OpenVkdReader(const char *osPath);
// The smallest power of two above the entry count, at most 2048.
int FS_VkdHashSize(int entryCount);
bool FS_IsLocalizedArchiveName(const char *name);
// Whether a loose file of this entry may be opened under the current pure rules.
bool FS_PureAllowsLoose(const searchpath_t *entry);
