// Least asset registry: a plain list of registered raw files and models by name, enough for the
// loaders that read them; the asset-database work replaces this file.
#include <vector>

#include "database/db_registry.h"
#include "universal/com_error.h"
#include "universal/q_shared.h"

namespace {
struct LeastAsset {
  xasset_type_t type;
  xasset_header_t header;
};
std::vector<LeastAsset> g_assets;

const char *AssetName(xasset_type_t type, xasset_header_t header) {
  if (type == ASSET_TYPE_RAWFILE) return header.rawfile->name;
  if (type == ASSET_TYPE_XMODEL) return *reinterpret_cast<const char *const *>(header.data);
  return nullptr;
}
}  // namespace

xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool, int) {
  for (const LeastAsset &asset : g_assets) {
    const char *assetName = AssetName(asset.type, asset.header);
    if (asset.type == type && assetName && !I_stricmp(assetName, name)) return asset.header;
  }
  if (type == ASSET_TYPE_RAWFILE || type == ASSET_TYPE_LOCALIZE_ENTRY || type == ASSET_TYPE_XMODEL) return {};
  Com_Error(ERR_DROP, "Could not load asset \"%s\" of type %i without fast files", name, type);
  return {};
}

xasset_header_t DB_AddXAsset(xasset_type_t type, xasset_header_t header) {
  g_assets.push_back({type, header});
  return header;
}
