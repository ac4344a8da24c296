#pragma once
// The script language runtime's face.
#include "universal/com_types.h"

// 16-bit id of an interned, reference-counted script string (0 none).
typedef uint16_t scr_string_t;
enum scriptInstance_t : int { SCRIPTINSTANCE_SERVER = 0, SCRIPTINSTANCE_CLIENT = 1 };

scr_string_t Scr_InternStringOfSize(int inst, const char *text, int userBits, int len);
scr_string_t Scr_FindStringOfSize(int inst, const char *text, int len);
void Scr_RemoveRefToString(scr_string_t id, int inst);
const char *Scr_StringIdToText(scr_string_t id, int inst);
void Scr_AddAssetStringRef(scr_string_t id);
void Scr_ShiftAssetStringRefs();
void Scr_ReleaseUserStrings(int inst, int userBits);
