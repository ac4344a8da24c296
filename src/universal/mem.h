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

// Start-up and clean-up of the hunk and the physical-memory block.
void PMem_Init();
void PMem_BeginAlloc(const char *name, int allocType);
void PMem_EndAlloc(const char *name, int allocType);
void Hunk_Init();
void Hunk_InitDebugMemory();
// Returns hunk pages above the current marks to the system.
void Hunk_ReleaseIdlePages();
// Sets up the support-library arena and its hooks.
void Sys_InitTLSupport();
