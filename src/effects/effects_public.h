#pragma once
// Effects.
#include "universal/universal_public.h"

// Clears the table of loaded effect definitions (used without fast files after an error).
void FX_ClearLoadedEffectTable();
void FX_KillEffectsForRestart(int time);
void FX_RestartMarkedEffects();
