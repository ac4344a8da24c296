// The cinematic arena and the open order (see r_cinematic.h).
#include "gfx/r_cinematic.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "universal/universal_public.h"

void R_Cinematic_ArenaInit(cinematic_arena_t *arena, size_t size) {
  arena->base = static_cast<uint8_t *>(std::malloc(size));
  if (!arena->base) Com_Error(ERR_FATAL, "Out of memory");
  arena->size = size;
  arena->used = 0;
}

void R_Cinematic_ArenaShutdown(cinematic_arena_t *arena) {
  std::free(arena->base);
  *arena = cinematic_arena_t{};
}

void R_Cinematic_ArenaReset(cinematic_arena_t *arena) { arena->used = 0; }

void *R_Cinematic_ArenaAlloc(cinematic_arena_t *arena, size_t bytes) {
  const size_t start = (arena->used + 15) & ~static_cast<size_t>(15);
  if (!arena->base || start > arena->size || bytes > arena->size - start) return nullptr;
  arena->used = start + bytes;
  return arena->base + start;
}

size_t R_Cinematic_ArenaFreeBytes(const cinematic_arena_t *arena) { return arena->size - arena->used; }

bool R_Cinematic_IoSize(const cinematic_arena_t *arena, size_t *ioSize, std::string *reason) {
  const size_t free = R_Cinematic_ArenaFreeBytes(arena);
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
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

std::string R_Cinematic_VideoPath(const char *name) {
  return std::string("video/") + name + "." + CINEMA_FILE_EXTENSION;
}

bool R_Cinematic_ReadIntoArena(cinematic_arena_t *arena, const char *qpath, uint8_t **bytes, size_t *size,
                               std::string *reason) {
  fs_handle_t file = 0;
  const int length = FS_FOpenFileRead(qpath, &file);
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

cinema_t *OpenOne(cinematic_arena_t *arena, const char *name, std::string *reason) {
  if (!R_Cinematic_NameValid(name)) {
    *reason = "Bad video name";
    return nullptr;
  }
  const size_t mark = arena->used;
  uint8_t *bytes = nullptr;
  size_t size = 0;
  cinema_t *video = nullptr;
  if (R_Cinematic_ReadIntoArena(arena, R_Cinematic_VideoPath(name).c_str(), &bytes, &size, reason)) {
    std::string error;
    video = Cinema_OpenMemory(bytes, size, &error);
    if (!video) *reason = "Open: " + error;
  }
  if (!video) arena->used = mark;
  return video;
}

}  // namespace

cinema_t *R_Cinematic_OpenFromMemory(cinematic_arena_t *arena, const char *name) {
  std::string reason;
  if (cinema_t *video = OpenOne(arena, name, &reason)) return video;
  Com_PrintWarning(CON_CHANNEL_GFX, "R_Cinematic_Open '%s' failed: %s; trying default.\n", name, reason.c_str());
  if (cinema_t *video = OpenOne(arena, "default", &reason)) return video;
  Com_PrintWarning(CON_CHANNEL_GFX, "R_Cinematic_Open '%s' failed: %s; not playing movie.\n", "default",
                   reason.c_str());
  return nullptr;
}
