#pragma once
// Native record of destructible definitions, their pieces and damage stages (real pointers
// where the stream holds 4-byte codes, so each is larger than its stream image; `raw` keeps
// the plain fields, such as breakHealth and damageEntity, at their stream offsets).
#include <cstdint>

struct XModel;
struct fx_t;
struct snd_alias_list_t;
struct phys_constraints_t;

// Stream image 40 bytes: 0 model, 4 breakHealth, 8 explosiveDamageOnly, 12 breakEffect,
// 16 breakSound, 20 breakNotify, 24 loopSound, 28..36 three spawn models.
struct destructible_stage_t {
  XModel *model;
  fx_t *breakEffect;
  snd_alias_list_t *breakSound;
  const char *breakNotify;
  const char *loopSound;
  XModel *spawnModel[3];
  uint8_t raw[40];
};

// Stream image 248 bytes: 0..199 five stages, 200 attachBone, 204 attachBoneName,
// 224 physConstraint, 232 damageSound, 236 burnEffect, 240 burnSound, 244 pieceLabel.
constexpr int DESTRUCTIBLE_STAGE_COUNT = 5;
struct destructible_piece_t {
  destructible_stage_t stages[DESTRUCTIBLE_STAGE_COUNT];
  const char *attachBone;
  uint16_t attachBoneName;
  uint16_t pieceLabel;
  phys_constraints_t *physConstraint;
  snd_alias_list_t *damageSound;
  fx_t *burnEffect;
  snd_alias_list_t *burnSound;
  uint8_t raw[248];
};

// Stream image 20 bytes: 0 name, 4 pristineModel, 8 numPieces, 12 pieces, 16 clientOnly.
struct DestructibleDef {
  const char *name;
  XModel *pristineModel;
  int numPieces;
  destructible_piece_t *pieces;
  int clientOnly;
};
