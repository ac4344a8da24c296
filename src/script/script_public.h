#pragma once
// Script language runtime.
#include "universal/com_types.h"

typedef uint16_t scr_string_t;

void Scr_InitStringPools(int inst);
void Scr_InitVariables(int inst);
void Scr_InitInstance(int inst);
// The three debug switches of an instance: developer, developer_script, developer or logfile.
void Scr_SetDebugSwitches(int inst, bool developer, bool developerScript, bool developerOrLog);
scr_string_t Scr_InternStringOfSize(int inst, const char *text, int userBits, int length);
void Scr_RemoveRefToString(scr_string_t id, int inst);
void Scr_ReleaseUserStrings(int inst, int userBit);
void Scr_ShutdownMemory(int inst);
void Scr_SetStringPoolsReady(bool ready);
