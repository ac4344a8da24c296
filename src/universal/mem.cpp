#include "universal/mem.h"

#include <cstdlib>

#include "universal/com_error.h"

void *Z_Malloc(int size, const char *name, int type) {
  (void)name;
  (void)type;
  void *block = calloc(1, static_cast<size_t>(size));
  if (!block) Sys_OutOfMemError(__FILE__, __LINE__);
  return block;
}

void Z_Free(void *ptr, int type) {
  (void)type;
  free(ptr);
}

void *Hunk_AllocateTempMemory(int size) {
  void *block = aligned_alloc(16, (static_cast<size_t>(size) + 15) & ~size_t{15});
  if (!block) Sys_OutOfMemError(__FILE__, __LINE__);
  return block;
}

void Hunk_FreeTempMemory(void *buf) { free(buf); }

void *Hunk_AllocAlign(int size, int alignment) {
  (void)alignment;
  return Z_Malloc(size, "Hunk_AllocAlign", 0);
}

void *Hunk_AllocLowAlign(int size, int alignment) {
  (void)alignment;
  return Z_Malloc(size, "Hunk_AllocLowAlign", 0);
}
