// Least form of the memory start-up calls; the memory work replaces it.
#include "universal/mem.h"

void PMem_Init() {}
void PMem_BeginAlloc(const char *, int) {}
void PMem_EndAlloc(const char *, int) {}
void Hunk_Init() {}
void Hunk_InitDebugMemory() {}
void Hunk_ReleaseIdlePages() {}
void Sys_InitTLSupport() {}
