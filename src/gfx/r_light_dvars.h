#pragma once
// The lights' dvar reads, with a fallback for a dvar that is not registered (tests register few).
#include "universal/universal_public.h"

inline float R_LightDvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

inline bool R_LightDvarBool(const char *name, bool fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.enabled : fallback;
}
