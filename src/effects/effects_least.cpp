// Least form of the effects services; the effects system replaces it.
#include "database/database_public.h"
#include "effects/effects_public.h"

void FX_ClearLoadedEffectTable() {}
void FX_KillEffectsForRestart(int) {}
void FX_RestartMarkedEffects() {}

fx_t *FX_Register(const char *name) {
  if (!name || !name[0] || !useFastFile || !useFastFile->current.enabled) return nullptr;
  return DB_FindXAssetHeader(ASSET_TYPE_FX, name, true, -1).fx;
}
