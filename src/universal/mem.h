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
