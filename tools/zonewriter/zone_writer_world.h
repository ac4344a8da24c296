#pragma once
// Zone writer: the renderer's world.
#include <map>
#include <set>

#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_model.h"

namespace zonewriter {

struct GfxCellDesc;
// `raw`: the plain fields of a structure's image (at most its size); the members' counts and codes
// are written over them.
struct GfxCellTreeDesc {
  std::shared_ptr<std::vector<uint16_t>> indices;  // shared: written once, then by offset code
  std::vector<uint8_t> raw{};
};
struct GfxPortalDesc {
  std::shared_ptr<GfxCellDesc> cell;           // a cell written before (by code) or here (-1)
  std::optional<std::vector<float>> vertices;  // three per vertex
  std::vector<uint8_t> raw{};
};
struct GfxCellDesc {
  std::optional<std::vector<GfxCellTreeDesc>> trees;
  std::optional<std::vector<GfxPortalDesc>> portals;
  std::optional<std::vector<uint32_t>> words;
  std::optional<std::vector<uint8_t>> bytes;
  std::vector<uint8_t> raw{};
};
struct GfxGroupDesc {
  std::optional<std::vector<uint16_t>> a, b;
};
struct GfxLightRegionDesc {
  // Each hull's array of 20-byte records (nullopt: the hull's member is 0).
  std::optional<std::vector<std::optional<std::vector<uint8_t>>>> hulls;
  std::vector<std::vector<uint8_t>> hullRaw{};  // per hull, as `raw` above
};
struct GfxLightDesc {
  AssetRef<LightDefDesc> def;
  std::vector<uint8_t> raw{};
};

struct GfxMapDesc {
  std::string name;
  std::optional<std::string> secondName, thirdName;
  // Plain fields at their image offsets (also raw member codes); the counts and codes of the
  // members below are derived from their data and override these.
  std::map<size_t, uint32_t> fields;
  // Plain inline data by member offset (see the table in the writer for element sizes).
  std::map<size_t, std::vector<uint8_t>> plain;
  // Run-time members (block "runtime", nothing in the stream) coded non-zero.
  std::set<size_t> runtime;
  AssetRef<ImageDesc> skyImage, worldImage;
  AssetRef<MaterialDesc> worldMaterialA, worldMaterialB, worldMaterialC;
  std::shared_ptr<GfxLightDesc> light;
  std::optional<std::vector<AssetRef<ImageDesc>>> reflectionProbes;
  std::shared_ptr<std::vector<uint8_t>> planes;  // 20 bytes each
  std::optional<std::vector<std::shared_ptr<GfxCellDesc>>> cells;
  std::optional<std::vector<std::pair<AssetRef<ImageDesc>, AssetRef<ImageDesc>>>> lightmaps;
  std::optional<std::vector<AssetRef<MaterialDesc>>> materialEntries;
  std::optional<std::vector<GfxGroupDesc>> groups;
  std::optional<std::vector<GfxLightRegionDesc>> lightRegions;
  std::optional<std::vector<AssetRef<MaterialDesc>>> surfaces;
  std::optional<std::vector<AssetRef<XModelDesc>>> staticModels;
  // Per element of the arrays above, as `raw` above.
  std::vector<std::vector<uint8_t>> reflectionProbeRaw, surfaceRaw, staticModelRaw;
};

void WriteGfxMap(StreamWriter &w, const GfxMapDesc &map);
// Cells whose portals name each other hold each other alive: once the map is written this lets
// them go (the portals forget their cells).
void ReleaseGfxCellLinks(GfxMapDesc *map);

}  // namespace zonewriter
