// Least form of the script runtime's start-up services; the script runtime replaces it.
#include "script/script_public.h"

void Scr_InitStringPools(int) {}
void Scr_InitVariables(int) {}
void Scr_InitInstance(int) {}
void Scr_SetDebugSwitches(int, bool, bool, bool) {}
scr_string_t Scr_InternStringOfSize(int, const char *, int, int) { return 1; }
void Scr_RemoveRefToString(scr_string_t, int) {}
void Scr_ReleaseUserStrings(int, int) {}
void Scr_ShutdownMemory(int) {}
void Scr_SetStringPoolsReady(bool) {}
