#pragma once
// Effects.
#include "universal/universal_public.h"

// Clears the table of loaded effect definitions (used without fast files after an error).
void FX_ClearLoadedEffectTable();
void FX_KillEffectsForRestart(int time);
void FX_RestartMarkedEffects();

struct fx_t;
// The effect definition of a name, registered once: the zone's effect asset with fast files; without
// them the effect files are not read yet (least form) and no effect is registered.
fx_t *FX_Register(const char *name);
