// Least form of the file system: one folder (the current directory) and stdio handles. The search
// path, archives and handle kinds arrive with the file-system work, which replaces this file.
#include <cstdio>
#include <cstdlib>

#include "database/fs.h"

namespace {
// Hands out small integer handles that index a fixed table of stdio streams. An open takes the
// lowest empty slot, reads and writes turn the handle back into a stream through Get, and a close
// empties the slot for reuse. Slot 0 is never filled, so 0 can mean failure and Get answers null
// for it.
constexpr int MAX_HANDLES = 62;
FILE *g_handles[MAX_HANDLES];
bool g_initialized;

// A failed fopen leaves null in the slot, so the slot stays free. With slots 1 to 61 taken, the
// result is 0.
fileHandle_t Open(const char *qpath, const char *mode) {
  for (int i = 1; i < MAX_HANDLES; ++i) {
    if (!g_handles[i]) {
      g_handles[i] = fopen(qpath, mode);
      return g_handles[i] ? i : 0;
    }
  }
  return 0;
}
FILE *Get(fileHandle_t f) { return f > 0 && f < MAX_HANDLES ? g_handles[f] : nullptr; }
}  // namespace

bool FS_Initialized() { return g_initialized; }
void FS_InitFilesystem() { g_initialized = true; }
void FS_Shutdown() { g_initialized = false; }

int FS_FOpenFileRead(const char *qpath, fileHandle_t *file) {
  const fileHandle_t f = Open(qpath, "rb");
  // Written before the failure check, so a caller that passes a pointer gets 0 on failure. A null
  // pointer asks for the size alone, and the handle is closed again below.
  if (file) *file = f;
  if (!f) return -1;
  FILE *fp = Get(f);
  fseek(fp, 0, SEEK_END);
  const long len = ftell(fp);
  fseek(fp, 0, SEEK_SET);
  if (!file) FS_FCloseFile(f);
  return static_cast<int>(len);
}

int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode) {
  switch (mode) {
    // Reading returns the file length; the other modes return 0 on success.
    case FS_READ: return FS_FOpenFileRead(qpath, f);
    case FS_WRITE: *f = FS_FOpenFileWrite(qpath); return *f ? 0 : -1;
    default: *f = FS_FOpenFileAppend(qpath); return *f ? 0 : -1;
  }
}

fileHandle_t FS_FOpenFileWrite(const char *qpath, bool) { return Open(qpath, "wb"); }
fileHandle_t FS_FOpenFileAppend(const char *qpath, bool) { return Open(qpath, "ab"); }

int FS_Read(void *buffer, int len, fileHandle_t f) {
  FILE *fp = Get(f);
  return fp ? static_cast<int>(fread(buffer, 1, len, fp)) : 0;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) {
  FILE *fp = Get(f);
  return fp ? static_cast<int>(fwrite(buffer, 1, len, fp)) : 0;
}

void FS_Flush(fileHandle_t f) {
  if (FILE *fp = Get(f)) fflush(fp);
}

void FS_FCloseFile(fileHandle_t f) {
  if (FILE *fp = Get(f)) {
    fclose(fp);
    g_handles[f] = nullptr;
  }
}

int FS_ReadFile(const char *qpath, void **buffer) {
  fileHandle_t f;
  const int len = FS_FOpenFileRead(qpath, &f);
  if (len < 0) {
    if (buffer) *buffer = nullptr;
    return -1;
  }
  if (!buffer) {
    FS_FCloseFile(f);
    return len;
  }
  // One extra byte holds a terminator, so text can be used as a C string; an empty file still
  // yields a block. The caller releases it with FS_FreeFile.
  char *data = static_cast<char *>(malloc(len + 1));
  const int got = FS_Read(data, len, f);
  data[got] = 0;
  FS_FCloseFile(f);
  *buffer = data;
  return got;
}

void FS_FreeFile(void *buffer) { free(buffer); }
