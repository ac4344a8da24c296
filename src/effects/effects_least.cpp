// Least form of the effects services; the effects system replaces it.
#include "effects/effects_public.h"

void FX_ClearLoadedEffectTable() {}
void FX_KillEffectsForRestart(int) {}
void FX_RestartMarkedEffects() {}
