// The cinematic arena and the open order (see r_cinematic.h).
#include "gfx/r_cinematic.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "database/database_public.h"
#include "universal/universal_public.h"

// Overwrites base without freeing it, so an arena that already has a block must go through
// R_Cinematic_ArenaShutdown first.
void R_Cinematic_ArenaInit(cinematic_arena_t *arena, size_t size) {
  arena->base = static_cast<uint8_t *>(std::malloc(size));
  if (!arena->base) Com_Error(ERR_FATAL, "Out of memory");
  arena->size = size;
  arena->used = 0;
}

void R_Cinematic_ArenaShutdown(cinematic_arena_t *arena) {
  // Freeing null does nothing, so an arena that was never set up, or was already shut down, may
  // come here too.
  std::free(arena->base);
  *arena = cinematic_arena_t{};
}

// Takes back all blocks at once without touching their bytes. The next allocation writes over
// them, so nothing may still be using a block from this arena.
void R_Cinematic_ArenaReset(cinematic_arena_t *arena) { arena->used = 0; }

void *R_Cinematic_ArenaAlloc(cinematic_arena_t *arena, size_t bytes) {
  // Rounds up to a multiple of 16: used = 20 starts the block at 32, used = 32 stays at 32.
  const size_t start = (arena->used + 15) & ~static_cast<size_t>(15);
  // The rounded start can pass the end when the size is no multiple of 16, so it is tested before
  // the subtraction, which would otherwise wrap. Comparing with the remainder also keeps a huge
  // request from overflowing a sum.
  if (!arena->base || start > arena->size || bytes > arena->size - start) return nullptr;
  arena->used = start + bytes;
  return arena->base + start;
}

// Counts from the unrounded end, so an allocation may get up to 15 bytes less than this.
size_t R_Cinematic_ArenaFreeBytes(const cinematic_arena_t *arena) { return arena->size - arena->used; }

bool R_Cinematic_IoSize(const cinematic_arena_t *arena, size_t *ioSize, std::string *reason) {
  const size_t free = R_Cinematic_ArenaFreeBytes(arena);
  // Exactly the reserve also fails, so a successful size is at least 1. An empty arena of the
  // default size gives 0x1800000 - 0x180000 = 0x1680000.
  if (free <= CINEMATIC_IO_RESERVE) {
    *reason = "No room for the read buffer (" + std::to_string(free) + " bytes free)";
    return false;
  }
  *ioSize = free - CINEMATIC_IO_RESERVE;
  return true;
}

bool R_Cinematic_NameValid(const char *name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length > CINEMATIC_MAX_NAME) return false;
  for (size_t i = 0; i < length; ++i) {
    // isalnum is undefined for negative values, which a plain char above 127 may be.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

std::string R_Cinematic_VideoPath(const char *name) {
  return std::string("video/") + name + "." + CINEMA_FILE_EXTENSION;
}

// Fails with a reason and leaves the outputs alone. After a short read the block stays taken;
// R_Cinematic_OpenWithDefault rewinds the arena for its openers.
bool R_Cinematic_ReadIntoArena(cinematic_arena_t *arena, const char *qpath, uint8_t **bytes, size_t *size,
                               std::string *reason, int fileKind) {
  fs_handle_t file = 0;
  const int length = FS_FOpenFileRead(qpath, &file, fileKind);
  if (length < 0 || !file) {
    *reason = "Open failed";
    return false;
  }
  const size_t free = R_Cinematic_ArenaFreeBytes(arena);
  bool ok = false;
  if (length == 0) {
    *reason = "Zero file size";
  } else if (static_cast<size_t>(length) > free) {
    *reason = "Cinematic too big (" + std::to_string(length) + " > " + std::to_string(free) + ")";
  } else {
    // Can still be null after the size test because of the alignment. With 20 of 100 bytes used,
    // 80 are free, but the block starts at 32 and 75 bytes no longer fit in the remaining 68.
    auto *dest = static_cast<uint8_t *>(R_Cinematic_ArenaAlloc(arena, static_cast<size_t>(length)));
    const int got = dest ? FS_Read(dest, length, file) : 0;
    if (!dest) {
      *reason = "Cinematic too big (" + std::to_string(length) + " > " + std::to_string(free) + ")";
    } else if (got != length) {
      *reason = "Read was short (wanted " + std::to_string(length) + " got " + std::to_string(got) + ")";
    } else {
      *bytes = dest;
      *size = static_cast<size_t>(length);
      ok = true;
    }
  }
  FS_FCloseFile(file);
  return ok;
}

namespace {

// Atomic because the hook may be set on one thread while another is reading.
std::atomic<void (*)(uint64_t, size_t)> g_readHook{nullptr};

// One open file of the file system; the handle's position is shared, so each read seeks under the
// lock first.
struct fs_video_source_t {
  std::mutex lock;
  fs_handle_t file = 0;
};

bool ReadFileSource(void *context, uint64_t offset, void *dest, size_t size) {
  auto *source = static_cast<fs_video_source_t *>(context);
  // Loaded once, so the pointer tested is the pointer called. It runs before the lock is taken, so
  // a slow hook doesn't hold up another reader.
  if (void (*hook)(uint64_t, size_t) = g_readHook.load()) hook(offset, size);
  // The file system calls take int, and a larger value would be changed by the casts below.
  if (offset > INT32_MAX || size > INT32_MAX) return false;
  std::lock_guard hold(source->lock);
  if (FS_Seek(source->file, static_cast<int>(offset), FS_SEEK_SET) != 0) return false;
  return FS_Read(dest, static_cast<int>(size), source->file) == static_cast<int>(size);
}

bool ReadMemorySource(void *context, uint64_t offset, void *dest, size_t size) {
  const auto *source = static_cast<const std::span<const uint8_t> *>(context);
  // Written as a subtraction so offset + size can't wrap. In 100 bytes, offset 90 leaves 10, and a
  // read of 20 fails without copying anything.
  if (offset > source->size() || size > source->size() - offset) return false;
  std::memcpy(dest, source->data() + offset, size);
  return true;
}

// Frees the span alone; the bytes stay with their owner.
void CloseMemorySource(void *context) { delete static_cast<std::span<const uint8_t> *>(context); }

// Destroys the mutex along with the source, so no read may still be running.
void CloseFileSource(void *context) {
  auto *source = static_cast<fs_video_source_t *>(context);
  FS_FCloseFile(source->file);
  delete source;
}

cinema_t *OpenFromArena(cinematic_arena_t *arena, const char *name, std::string *reason) {
  if (!R_Cinematic_NameValid(name)) {
    *reason = "Bad video name";
    return nullptr;
  }
  uint8_t *bytes = nullptr;
  size_t size = 0;
  if (!R_Cinematic_ReadIntoArena(arena, R_Cinematic_VideoPath(name).c_str(), &bytes, &size, reason)) return nullptr;
  std::string error;
  cinema_t *video = Cinema_OpenMemory(bytes, size, &error);
  if (!video) *reason = "Open: " + error;
  return video;
}

}  // namespace

void R_Cinematic_SetReadHook(void (*hook)(uint64_t offset, size_t bytes)) { g_readHook = hook; }

bool R_Cinematic_OpenFileReader(const char *qpath, cinema_reader_t *reader, std::string *reason) {
  fs_handle_t file = 0;
  // The stream range: the cinematic thread is not the main thread.
  const int length = FS_FOpenFileRead(qpath, &file, FS_THREAD_STREAM);
  if (length < 0 || !file) {
    *reason = "Open failed";
    return false;
  }
  if (length == 0) {
    // No source owns the handle yet, so it is closed here. Once the reader is filled in, its close
    // callback does that.
    FS_FCloseFile(file);
    *reason = "Zero file size";
    return false;
  }
  auto *source = new fs_video_source_t;
  source->file = file;
  reader->context = source;
  reader->read = ReadFileSource;
  reader->close = CloseFileSource;
  reader->size = static_cast<uint64_t>(length);
  return true;
}

bool R_Cinematic_FindRawFile(const char *qpath, const uint8_t **bytes, size_t *size, std::string *reason) {
  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, qpath, false, 0).rawfile;
  // A negative length is refused here, before the cast to size_t would turn it into a huge one.
  if (!raw || !raw->buffer || raw->len < 0) {
    *reason = std::string("Couldn't find rawfile '") + qpath + "' in db";
    return false;
  }
  if (raw->len == 0) {
    *reason = "Zero file size";
    return false;
  }
  *bytes = reinterpret_cast<const uint8_t *>(raw->buffer);
  *size = static_cast<size_t>(raw->len);
  return true;
}

void R_Cinematic_MemoryReader(const uint8_t *bytes, size_t size, cinema_reader_t *reader) {
  // The context is a single pointer, so address and length travel together in a heap span that
  // CloseMemorySource deletes.
  reader->context = new std::span<const uint8_t>(bytes, size);
  reader->read = ReadMemorySource;
  reader->close = CloseMemorySource;
  reader->size = size;
}

cinema_t *R_Cinematic_OpenWithDefault(cinematic_arena_t *arena, const char *name, const cinematic_open_fn &openOne) {
  std::string reason;
  // Rewinding to this mark rather than resetting keeps blocks that were allocated before the call.
  // It also gives the second attempt the same room as the first.
  const size_t mark = arena->used;
  if (cinema_t *video = openOne(name, &reason)) return video;
  arena->used = mark;
  Com_PrintWarning(CON_CHANNEL_GFX, "R_Cinematic_Open '%s' failed: %s; trying default.\n", name, reason.c_str());
  // Tried even when name is already "default", in which case the same open runs twice and both
  // warnings print.
  if (cinema_t *video = openOne("default", &reason)) return video;
  arena->used = mark;
  Com_PrintWarning(CON_CHANNEL_GFX, "R_Cinematic_Open '%s' failed: %s; not playing movie.\n", "default",
                   reason.c_str());
  return nullptr;
}

cinema_t *R_Cinematic_OpenFromMemory(cinematic_arena_t *arena, const char *name) {
  return R_Cinematic_OpenWithDefault(
      arena, name, [arena](const char *one, std::string *reason) { return OpenFromArena(arena, one, reason); });
}
