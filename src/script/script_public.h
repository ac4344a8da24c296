#pragma once
// The script language runtime's face.
#include <cstdint>

typedef uint16_t scr_string_t;
enum scriptInstance_t : int { SCRIPTINSTANCE_SERVER = 0, SCRIPTINSTANCE_CLIENT = 1 };

scr_string_t Scr_InternStringOfSize(scriptInstance_t inst, const char *text, int user, int len);
const char *Scr_StringIdToText(scr_string_t id, scriptInstance_t inst);
void Scr_RemoveRefToString(scr_string_t id, scriptInstance_t inst);
void Scr_AddAssetStringRef(scr_string_t id);
void Scr_ShiftAssetStringRefs();
void Scr_ReleaseUserStrings(scriptInstance_t inst, int user);
