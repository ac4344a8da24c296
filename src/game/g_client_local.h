#pragma once
// What the game's client code shares inside the game folder.
#include "universal/universal_public.h"

inline bool G_DvarOn(const dvar_t *d) { return d && d->current.enabled; }
inline int G_DvarInt(const dvar_t *d) { return d ? d->current.integer : 0; }
inline float G_DvarFloat(const dvar_t *d) { return d ? d->current.value : 0.0f; }
inline const char *G_DvarString(const dvar_t *d) { return d ? d->current.string : ""; }
// A dvar another subsystem registers, read by name.
inline float G_DvarFloatByName(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
// The level time some seconds from now, held at the int range's end: g_inactivity's seconds reach
// the int's end, where their milliseconds overflowed.
int G_InactivityDeadline(int seconds);
