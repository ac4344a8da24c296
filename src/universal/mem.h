#pragma once
// Memory: zeroed heap blocks, the support-library arena, physical-memory stacks, the hunk,
// memory files.
#include "universal/com_types.h"

// A zeroed heap block; failure is fatal.
void *Z_Malloc(int size, const char *name, int type);
void Z_Free(void *ptr, int type);

// Hunk memory (least form until the hunk lands: plain heap blocks).
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void *Hunk_AllocAlign(int size, int alignment);
void *Hunk_AllocLowAlign(int size, int alignment);

// ---- least declarations awaiting the memory work (definitions in mem_least_collision.cpp) ----
// Temporary high hunk memory: 16-byte aligned, not zeroed, released all at once.
void *Hunk_AllocateTempMemoryHigh(int size);
void Hunk_ClearTempMemoryHigh();
// User hunks: separately reserved arenas.
struct hunk_user_t;
hunk_user_t *Hunk_UserCreate(int maxSize, const char *name, bool fixed, bool tempMem, bool debugMem, int type);
void *Hunk_UserAlloc(hunk_user_t *user, int size, int alignment);
void Hunk_UserDestroy(hunk_user_t *user);
char *Hunk_CopyString(hunk_user_t *user, const char *text);
// CRC-32 (reflected, polynomial 0xEDB88320) continued from crc over length bytes.
uint32_t Com_Crc32(uint32_t crc, const void *data, size_t length);
