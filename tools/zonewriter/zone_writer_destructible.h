#pragma once
// Zone writer: destructible definitions.
#include "zonewriter/zone_writer_fx.h"
#include "zonewriter/zone_writer_sound.h"

namespace zonewriter {

struct DestructibleStageDesc {
  AssetRef<XModelDesc> model;
  AssetRef<FxDesc> breakEffect;
  std::shared_ptr<std::string> breakSound;  // name stub
  std::optional<std::string> breakNotify, loopSound;
  std::array<AssetRef<XModelDesc>, 3> spawnModels;
  float breakHealth = 0;
};
struct DestructiblePieceDesc {
  std::array<DestructibleStageDesc, 5> stages;
  std::optional<std::string> attachBone;
  std::string attachBoneName, pieceLabel;  // script strings ("" the null entry)
  AssetRef<PhysConstraintsDesc> physConstraint;
  std::shared_ptr<std::string> damageSound, burnSound;
  AssetRef<FxDesc> burnEffect;
};
struct DestructibleDesc {
  std::string name;
  AssetRef<XModelDesc> pristineModel;
  bool hasPieces = true;
  std::vector<DestructiblePieceDesc> pieces;
};

void WriteDestructible(StreamWriter &w, const DestructibleDesc &def);

}  // namespace zonewriter
