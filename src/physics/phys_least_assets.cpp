// Least forms of the physics assets that models name, until the physics subsystem lands: with
// fast files the asset database answers; the loose preset, constraint and collision-map files are
// not parsed yet, so they are reported missing (a present collision map is not read).
#include "database/database_public.h"
#include "physics/physics_public.h"
#include "universal/universal_public.h"

PhysPreset *Phys_FindOrLoadPreset(const char *name) {
  if (Dvar_GetBoolByName("useFastFile")) return DB_FindXAssetHeader(ASSET_TYPE_PHYSPRESET, name, true, -1).physPreset;
  Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: Cannot find physics preset '%s'.\n", name);
  return nullptr;
}

phys_constraints_t *Phys_FindOrLoadConstraints(const char *name) {
  if (Dvar_GetBoolByName("useFastFile"))
    return DB_FindXAssetHeader(ASSET_TYPE_PHYSCONSTRAINTS, name, true, -1).physConstraints;
  Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: Cannot find physics constraints '%s'.\n", name);
  return nullptr;
}

collision_geom_list_t *Phys_LoadCollmap(const char *modelName, int physics) {
  char path[256];
  Com_sprintf(path, sizeof(path), physics ? "phys_collmaps/%s.map" : "collmaps/%s.map", modelName);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length == 0) Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: physics collmap '%s' has 0 length\n", path);
  if (buffer) FS_FreeFile(buffer);
  return nullptr;
}
