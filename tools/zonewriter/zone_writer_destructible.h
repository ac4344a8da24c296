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
  float breakHealth = 0;  // a fraction of the piece's health, as the loaded record keeps it
  int flags = 0;          // 1: explosive damage only
};
struct DestructiblePieceDesc {
  std::array<DestructibleStageDesc, 5> stages;
  std::optional<std::string> attachBone;
  std::string attachBoneName, pieceLabel;  // script strings ("" the null entry)
  AssetRef<PhysConstraintsDesc> physConstraint;
  std::shared_ptr<std::string> damageSound, burnSound;
  AssetRef<FxDesc> burnEffect;
  int health = 0;
  uint8_t parentPiece = 0;
  float parentDamage = 0, bulletDamageScale = 0, explosiveDamageScale = 0, damageEntity = 0;
};
struct DestructibleDesc {
  std::string name;
  AssetRef<XModelDesc> pristineModel;
  bool hasPieces = true;
  bool clientOnly = false;
  std::vector<DestructiblePieceDesc> pieces;
};

void WriteDestructible(StreamWriter &w, const DestructibleDesc &def);

}  // namespace zonewriter
