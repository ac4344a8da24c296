#pragma once
// The cinematic playback core's memory and its open order: the arena that holds memory playback and
// the read-ahead buffer, the name rule, and the "default" fallback.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cinema/cinema_public.h"

constexpr size_t CINEMATIC_ARENA_BYTES = 0x1800000;
// Kept free beyond the read-ahead buffer for the decoder's buffer level.
constexpr size_t CINEMATIC_IO_RESERVE = 0x180000;
constexpr int CINEMATIC_MAX_NAME = 255;
constexpr uint32_t CINEMATIC_FLAG_NO_WAIT = 0x1;
constexpr uint32_t CINEMATIC_FLAG_LOOP = 0x2;
constexpr uint32_t CINEMATIC_FLAG_SOUND = 0x4;
constexpr uint32_t CINEMATIC_FLAG_MEMORY = 0x8;

struct cinematic_arena_t {
  uint8_t *base = nullptr;
  size_t size = 0;
  size_t used = 0;
};

// Allocation failure is the engine's out-of-memory error.
void R_Cinematic_ArenaInit(cinematic_arena_t *arena, size_t size = CINEMATIC_ARENA_BYTES);
void R_Cinematic_ArenaShutdown(cinematic_arena_t *arena);
void R_Cinematic_ArenaReset(cinematic_arena_t *arena);
// The next 16-byte aligned block, or null when the arena cannot hold it.
void *R_Cinematic_ArenaAlloc(cinematic_arena_t *arena, size_t bytes);
size_t R_Cinematic_ArenaFreeBytes(const cinematic_arena_t *arena);
// The streaming read-ahead size: the free arena less the reserve; false with a reason when the arena
// has no room beyond the reserve.
bool R_Cinematic_IoSize(const cinematic_arena_t *arena, size_t *ioSize, std::string *reason);

// A requested video name: 1 to 255 letters, digits and '_'.
bool R_Cinematic_NameValid(const char *name);
// The game path of a video: "video/<name>.vkv".
std::string R_Cinematic_VideoPath(const char *name);

// Reads the whole file at the game path into the arena for memory playback.
bool R_Cinematic_ReadIntoArena(cinematic_arena_t *arena, const char *qpath, uint8_t **bytes, size_t *size,
                               std::string *reason);

// Opens `name` for memory playback from the file system, falling back to "default" with the two
// warnings; null when neither plays (the arena is then as it was).
cinema_t *R_Cinematic_OpenFromMemory(cinematic_arena_t *arena, const char *name);
