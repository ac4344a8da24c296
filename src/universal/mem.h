#pragma once
// Memory: zeroed heap blocks, the support-library arena, physical-memory stacks, the hunk,
// memory files.
#include "universal/com_types.h"

// A zeroed heap block; failure is fatal.
void *Z_Malloc(int size, const char *name, int type);
void Z_Free(void *ptr, int type);
