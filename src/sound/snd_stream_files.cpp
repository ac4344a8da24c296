// The stream thread's files: the cache of 10 open files, reads at an offset (positional reads on
// loose files and pack files, the archive reader inside archives), and the path rule of streams.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Touched only under the stream update's lock.
snd_stream_file_t g_streamFiles[SND_STREAM_FILE_CACHE];
uint32_t g_useCounter;
std::atomic<int> g_streamReads;
std::atomic<void (*)()> g_streamReadHook{nullptr};

void CloseEntry(snd_stream_file_t &entry) {
  if (!entry.inPack && entry.handle) FS_FCloseFile(entry.handle);
  entry = snd_stream_file_t{};
}

snd_stream_file_t *ChooseEntry() {
  snd_stream_file_t *free = nullptr;
  for (snd_stream_file_t &entry : g_streamFiles)
    if (!entry.name[0]) free = &entry;
  if (free) return free;
  snd_stream_file_t *oldest = &g_streamFiles[0];
  for (snd_stream_file_t &entry : g_streamFiles)
    if (entry.useStamp < oldest->useStamp) oldest = &entry;
  CloseEntry(*oldest);
  return oldest;
}
}  // namespace

bool SND_IsStreamPathAllowed(const char *path) {
  if (!path || strlen(path) >= static_cast<size_t>(SND_STREAM_NAME_SIZE)) return false;
  if (I_strnicmp(path, "sound/", 6) || !path[6]) return false;
  return FS_IsSafeRelativePath(path) && !strchr(path, '\\');
}

snd_stream_file_t *SND_OpenStreamFile(const char *path) {
  for (snd_stream_file_t &entry : g_streamFiles)
    if (entry.name[0] && !I_stricmp(entry.name, path)) return &entry;
  snd_stream_file_t *entry = ChooseEntry();
  fs_handle_t handle = 0;
  int length = -1;
  // A second attempt rides out a file that is briefly busy.
  for (int attempt = 0; attempt < 2 && length < 0; ++attempt) {
    length = FS_FOpenFileRead(path, &handle, FS_THREAD_STREAM);
    if (length < 0 && handle) {
      FS_FCloseFile(handle);
      handle = 0;
    }
  }
  if (length >= 0 && handle) {
    entry->handle = handle;
    entry->fileLength = static_cast<uint32_t>(length);
  } else {
    snd_pack_hit_t hit{};
    // An entry whose bytes would run past its pack file's end is not read from it.
    if (!SND_FindInPackFiles(path, &hit) || hit.offset > hit.packLength || hit.size > hit.packLength - hit.offset) {
      Com_Printf(CON_CHANNEL_SOUND, "### Could not open streaming sound %s\n", path);
      return nullptr;
    }
    entry->inPack = true;
    entry->fd = hit.fd;
    entry->packOffset = hit.offset;
    entry->fileLength = hit.size;
  }
  I_strncpyz(entry->name, path, sizeof(entry->name));
  I_strlwr(entry->name);
  return entry;
}

bool SND_ReadStreamFile(snd_stream_file_t *file, const char *path, uint32_t offset, uint8_t *out, uint32_t size) {
  if (void (*hook)() = g_streamReadHook.load()) hook();
  g_streamReads.fetch_add(1);
  int64_t got = 0;
  errno = 0;
  if (file->inPack) {
    while (got < size) {
      const ssize_t n = pread(file->fd, out + got, size - got, static_cast<off_t>(file->packOffset + offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  } else {
    got = FS_ReadAt(file->handle, offset, out, static_cast<int>(size));
  }
  if (got != static_cast<int64_t>(size)) {
    Com_Printf(CON_CHANNEL_SOUND, "### could not read file %s, error: %08X\n", path, static_cast<unsigned>(errno));
    return false;
  }
  file->useStamp = ++g_useCounter;
  return true;
}

void SND_CloseStreamFileCache() {
  for (snd_stream_file_t &entry : g_streamFiles) CloseEntry(entry);
}

void SND_DropPackStreamFiles(int fd) {
  for (snd_stream_file_t &entry : g_streamFiles)
    if (entry.inPack && entry.fd == fd) entry = snd_stream_file_t{};
}

int SND_StreamReadCount() { return g_streamReads.load(); }
void SND_SetStreamReadHook(void (*hook)()) { g_streamReadHook.store(hook); }
