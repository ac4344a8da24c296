// Walker of destructible definitions: pieces, each with its five damage stages.
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// The raw copy comes first, then each code in the image is resolved into a typed member beside it.
// Data stored inline comes off the stream in call order, so these calls must keep their sequence.
void Load_Stage(destructible_stage_t &stage, const uint8_t *image) {
  memcpy(stage.raw, image, sizeof(stage.raw));
  stage.model = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 0)).model;
  stage.breakEffect = LoadAssetRef(ASSET_TYPE_FX, U32(image, 12)).fx;
  stage.breakSound = LoadAssetByStub(ASSET_TYPE_SOUND, U32(image, 16)).sound;
  stage.breakNotify = LoadString(U32(image, 20));
  stage.loopSound = LoadString(U32(image, 24));
  // Three model codes at offsets 28, 32 and 36; the last ends at 40, the stage stride Load_Piece
  // steps by.
  for (int i = 0; i < 3; ++i) stage.spawnModel[i] = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 28 + 4 * i)).model;
}

void Load_Piece(destructible_piece_t &piece, const uint8_t *image) {
  memcpy(piece.raw, image, sizeof(piece.raw));
  // Stage i starts at 40 * i: with five stages the last runs from 160 to 200, where the code of
  // attachBone follows.
  for (int i = 0; i < DESTRUCTIBLE_STAGE_COUNT; ++i) Load_Stage(piece.stages[i], image + 40 * i);
  piece.attachBone = LoadString(U32(image, 200));
  piece.attachBoneName = ScriptString(U16(image, 204));
  piece.physConstraint = LoadAssetRef(ASSET_TYPE_PHYSCONSTRAINTS, U32(image, 224)).physConstraints;
  piece.damageSound = LoadAssetByStub(ASSET_TYPE_SOUND, U32(image, 232)).sound;
  piece.burnEffect = LoadAssetRef(ASSET_TYPE_FX, U32(image, 236)).fx;
  piece.burnSound = LoadAssetByStub(ASSET_TYPE_SOUND, U32(image, 240)).sound;
  piece.pieceLabel = ScriptString(U16(image, 244));
}
}  // namespace

DestructibleDef Load_DestructibleDef(const uint8_t *image) {
  DestructibleDef def{};
  def.name = LoadString(U32(image, 0));
  def.numPieces = I32(image, 8);
  def.clientOnly = I32(image, 16);
  // Tested before the cast below, which would turn -1 into 4294967295 pieces.
  if (def.numPieces < 0) DB_CorruptFile("destructible pieces");
  def.pristineModel = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 4)).model;
  def.pieces = LoadInlineStruct<destructible_piece_t>(U32(image, 12), 4, static_cast<uint32_t>(def.numPieces), 248,
                                                      "destructible pieces", Load_Piece);
  return def;
}

// Visits the same assets and script strings the loaders above stored. Members filled by
// LoadString, such as loopSound and breakNotify, are plain text and get no mark.
void Mark_DestructibleDef(const DestructibleDef *def) {
  MarkHeader(ASSET_TYPE_XMODEL, def->pristineModel);
  // A definition without a piece array still has its pristine model marked; numPieces is not
  // looked at then.
  if (!def->pieces) return;
  for (int p = 0; p < def->numPieces; ++p) {
    const destructible_piece_t &piece = def->pieces[p];
    for (const destructible_stage_t &stage : piece.stages) {
      MarkHeader(ASSET_TYPE_XMODEL, stage.model);
      for (XModel *model : stage.spawnModel) MarkHeader(ASSET_TYPE_XMODEL, model);
      MarkHeader(ASSET_TYPE_FX, stage.breakEffect);
      MarkHeader(ASSET_TYPE_SOUND, stage.breakSound);
    }
    MarkScriptString(piece.attachBoneName);
    MarkScriptString(piece.pieceLabel);
    MarkHeader(ASSET_TYPE_PHYSCONSTRAINTS, piece.physConstraint);
    MarkHeader(ASSET_TYPE_SOUND, piece.damageSound);
    MarkHeader(ASSET_TYPE_SOUND, piece.burnSound);
    MarkHeader(ASSET_TYPE_FX, piece.burnEffect);
  }
}
