// Least model lookup until the animated-model loader lands: with fast files the asset database
// answers; without them only models some zone already registered are found (there is no disk
// loader yet), and a missing one is reported as the disk loader would.
#include "database/database_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

xmodel_t *modelLookupByName(const char *name) {
  if (Dvar_GetBoolByName("useFastFile")) return DB_FindXAssetHeader(ASSET_TYPE_XMODEL, name, true, -1).model;
  if (DB_IsXAssetDefault(ASSET_TYPE_XMODEL, name)) {
    Com_PrintError(CON_CHANNEL_ERROR, "ERROR: Cannot find xmodel '%s'.\n", name);
    return nullptr;
  }
  return DB_FindXAssetHeader(ASSET_TYPE_XMODEL, name, false, 0).model;
}
