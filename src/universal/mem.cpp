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
