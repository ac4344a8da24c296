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

// Physical-memory stacks (least form until they land): stack 0 grows up, stack 1 down; each user
// opens a named allocation, allocates inside it and frees it whole.
enum { PHYS_ALLOC_LOW = 0, PHYS_ALLOC_HIGH = 1, PHYS_ALLOC_COUNT = 2 };
void PMem_Init();
void PMem_BeginAlloc(const char *name, int stack);
void PMem_EndAlloc(const char *name, int stack);
void *PMem_Alloc(uint32_t size, uint32_t alignment, int stack);
void PMem_Free(const char *name, int stack);
bool PMem_IsAllocOpen(const char *name);
