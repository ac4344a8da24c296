#pragma once
// Zone writer: the collision map (from a loaded collision world), the map entities, the common
// map and the game map's path data.
#include <set>

#include "collision/collision_public.h"
#include "zonewriter/zone_writer_fx.h"
#include "zonewriter/zone_writer_model.h"

namespace zonewriter {

struct XModelPiecesDesc {
  std::string name;
  std::vector<std::pair<AssetRef<XModelDesc>, std::array<float, 3>>> pieces;
};
struct DynEntDefDesc {
  AssetRef<XModelDesc> model;
  AssetRef<FxDesc> effect;
  std::shared_ptr<XModelPiecesDesc> pieces;  // shared: written once, then by offset code
  AssetRef<PhysPresetDesc> physPreset;
  std::string scriptName;  // script string ("" the null entry)
};

// What a collision map carries besides the collision world's own arrays.
struct ColMapExtras {
  std::optional<std::vector<DynEntDefDesc>> dynEntDefs[2];
  uint16_t dynEntCollCount[2] = {0, 0};
  std::set<size_t> runtime;  // run-time members coded non-zero (280 to 316)
  std::optional<std::vector<PhysConstraintDesc>> constraints;
  // Static models' models by the loaded model (default: a bare model of the same name).
  std::function<AssetRef<XModelDesc>(const XModel *)> modelFor;
  // Raw overrides of image words, for tests of odd values (applied last).
  std::map<size_t, uint32_t> fields;
};

// Writes the world `m` (as the collision world holds it: spare brush, material -1, box hull)
// as a collision-map record and everything below it.
void WriteColMap(StreamWriter &w, const col_map_t &m, const ColMapExtras &extras = {});
// Map entities: the text including its terminating NUL (numEntityChars = its size).
void WriteMapEnts(StreamWriter &w, const std::string &name, const std::optional<std::vector<uint8_t>> &text);

struct ComMapDesc {
  std::string name;
  std::vector<uint8_t> raw = std::vector<uint8_t>(64);  // plain fields of the image
  // Primary lights: the 68 plain bytes and the name.
  std::optional<std::vector<std::pair<std::vector<uint8_t>, std::optional<std::string>>>> lights;
  std::optional<std::vector<uint8_t>> gridCells;  // 8 bytes each
  // Burn cells: column, row and the optional 32 bytes of data.
  std::optional<std::vector<std::tuple<int, int, std::optional<std::vector<uint8_t>>>>> burnCells;
};
void WriteComMap(StreamWriter &w, const ComMapDesc &map);

struct PathNodeDesc {
  std::vector<uint8_t> raw = std::vector<uint8_t>(128);
  std::string targetname, linkname, noteworthy, target, animscript;  // script strings
  std::optional<std::vector<uint8_t>> links;                         // 12 bytes each
};
struct PathNodeTreeDesc {
  int axis = -1;
  float dist = 0;
  std::shared_ptr<PathNodeTreeDesc> child[2];  // axis >= 0: read here (-1) or by offset code
  std::optional<std::vector<uint16_t>> nodes;  // axis < 0
};
struct GameMapDesc {
  std::string name;
  std::optional<std::vector<PathNodeDesc>> nodes;
  bool nodeRuntime = false;
  std::optional<std::vector<uint16_t>> shorts1, shorts2;
  std::optional<std::vector<uint8_t>> visBytes;
  std::optional<std::vector<std::shared_ptr<PathNodeTreeDesc>>> trees;
};
void WriteGameMap(StreamWriter &w, const GameMapDesc &map);

}  // namespace zonewriter
