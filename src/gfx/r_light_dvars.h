#pragma once
// The lights' dvar reads, with a fallback for a dvar that is not registered (tests register few).
#include "universal/universal_public.h"

inline float R_LightDvarFloat(const char *name, float fallback) { return Dvar_GetFloatByNameOr(name, fallback); }

inline bool R_LightDvarBool(const char *name, bool fallback) { return Dvar_GetBoolByNameOr(name, fallback); }
