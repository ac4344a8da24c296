// Least form of the renderer's model services until the renderer's materials land: a material
// from a file is a named record made once per name (nothing is read), surfaces own no objects.
#include <map>
#include <memory>
#include <string>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

lod_params_t rg_lodParams = {{0, 0, 0}, {{1, 0}, {1, 0}}};

namespace {
struct LeastMaterial {
  std::string name;
  material_t record{};
};
std::map<std::string, std::unique_ptr<LeastMaterial>> &FileMaterials() {
  static std::map<std::string, std::unique_ptr<LeastMaterial>> materials;
  return materials;
}
}  // namespace

material_t *Material_RegisterFromAsset(const char *name) {
  return DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, true, -1).material;
}

material_t *Material_RegisterFromFile(const char *name, int imageTrack) {
  // Once the loose material system runs (its default material exists) a file is a real material;
  // before that a named stand-in serves the loaders checked without a renderer.
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  if (!(useFastFile && useFastFile->current.enabled) && Material_Register("", 0))
    return Material_Register(name, imageTrack);
  std::unique_ptr<LeastMaterial> &m = FileMaterials()[name];
  if (!m) {
    m = std::make_unique<LeastMaterial>();
    m->name = name;
    m->record.name = m->name.c_str();
  }
  return &m->record;
}

bool R_ModelVertColorEnabled() {
  // Looked up on every call: a record kept from before a reset of the dvars would name whatever
  // dvar took its place.
  const dvar_t *dvar = Dvar_FindVar("r_modelVertColor");
  if (!dvar || dvar->type != DVAR_TYPE_BOOL)
    dvar = Dvar_RegisterBool("r_modelVertColor", true, 0,
                             "Set to 0 to replace all model vertex colors with white when loaded");
  return dvar->current.enabled;
}

bool R_WarmDObjEnabled() { return Dvar_FindVar("r_warm_dobj") && Dvar_GetBoolByName("r_warm_dobj"); }
