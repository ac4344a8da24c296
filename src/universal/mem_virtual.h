#pragma once
// Address-space reservation for the memory module: reserve without backing, commit read/write,
// decommit (pages return to the system and fault until committed again), release.
#include "universal/com_types.h"

constexpr uint64_t MEM_PAGE_SIZE = 4096;

inline uint64_t Mem_RoundUp(uint64_t value, uint64_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}
inline uint64_t Mem_RoundDown(uint64_t value, uint64_t alignment) {
  return alignment > 1 ? value / alignment * alignment : value;
}

// Null on failure.
void *Mem_Reserve(size_t size);
bool Mem_Commit(void *address, size_t size);
void Mem_Decommit(void *address, size_t size);
void Mem_Release(void *address, size_t size);

struct hunk_user_t;
// Hunk_UserCreate with the source position its out-of-memory exit names.
hunk_user_t *Hunk_UserCreateAt(size_t reserveSize, const char *name, bool fatalWhenFull, bool flag1, bool flag2,
                               int tag, const char *fileName, int line);
