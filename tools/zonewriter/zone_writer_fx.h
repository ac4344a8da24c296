#pragma once
// Zone writer: effects and impact-effect tables.
#include "zonewriter/zone_writer_model.h"

namespace zonewriter {

struct FxVisualDesc {
  AssetRef<MaterialDesc> material;
  AssetRef<XModelDesc> model;
  std::optional<std::string> name;  // an effect by name (type 11) or a sound name (type 9)
};
struct FxMarkDesc {
  AssetRef<MaterialDesc> first, second;
};
struct FxTrailDesc {
  std::vector<uint8_t> verts;  // 20 bytes each
  std::vector<uint16_t> inds;
};
struct FxElemDesc {
  uint8_t elemType = 0;
  uint8_t velSampleCount = 0, angleSampleCount = 0;
  std::vector<FxVisualDesc> visuals;  // decals: use marks
  std::vector<FxMarkDesc> marks;
  bool hasVisuals = true;  // the out-of-line array (decals, and two visuals or more) is coded -1
  std::optional<std::string> effectOnImpact, effectOnDeath, effectEmitted;
  std::optional<FxTrailDesc> trail;
};
struct FxDesc {
  std::string name;
  std::vector<FxElemDesc> elems;  // counted as looping elements
};
struct ImpactFxDesc {
  std::string name;
  std::vector<AssetRef<FxDesc>> effects;  // up to 16 * 35, the rest 0
};

void WriteFx(StreamWriter &w, const FxDesc &fx);
void WriteImpactFx(StreamWriter &w, const ImpactFxDesc &impact);
// The impact record of a map from the effect names of its tables, kind by kind (35 targets each;
// an empty name plays nothing): one effect asset per distinct name, written with its first use.
ImpactFxDesc ImpactFxFromNames(const std::string &name, const std::vector<std::string> &effectNames);
void WriteFxRef(StreamWriter &w, const AssetRef<FxDesc> &ref, uint32_t code);

}  // namespace zonewriter
