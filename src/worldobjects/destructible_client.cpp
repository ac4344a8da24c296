// Client destructibles: the pool keyed by entity and local client, model lists from the pieces'
// stages, local damage, the server's hit events, the kill-cam history and the label switch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "effects/effects_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "sound/sound_public.h"
#include "worldobjects/destructible_local.h"
#include "worldobjects/worldobjects_public.h"

// The ties to the client game. Entries may be null, and each use in the destructible code tests
// its hook first: without them time reads 0, no entity is found and no model list is rebuilt.
destructible_cl_hooks_t destructibleCl_hooks;

namespace {
constexpr int kEntityTypeScriptMover = 6;
constexpr int kEntityTypeVehicle = 14;
constexpr int kDestructibleFlag = 0x20000;
// Index of the config string for definition slot 0. An entity with slot 3 has its definition's
// name in string 2966.
constexpr int kDestructibleConfigStrings = 2963;
constexpr int kMaxDisabledLabels = 10;
constexpr int kMaxGameStateEntries = 32;
constexpr int kMaxLocalClients = 4;
// Pieces hand damage on to their children; a chain is never longer than the pieces.
constexpr int kMaxPropagationDepth = DESTRUCTIBLE_MAX_PIECES;

// A slot is free when its entity number is DESTRUCTIBLE_NO_ENTITY. Records never move while in
// use, because spring rows and the model index table refer to them by their place here.
destructible_t g_pool[DESTRUCTIBLE_CL_POOL_SIZE];
int g_poolCount;
bool g_poolReady;
// Index, in the entity's model list, of each piece's current model (-1 none); filled by Create.
int8_t g_pieceModelIndex[DESTRUCTIBLE_CL_POOL_SIZE][DESTRUCTIBLE_MAX_PIECES];
// Labels whose pieces are left out of model lists, for all records and local clients alike. Only
// the first g_disabledLabelCount entries count.
uint16_t g_disabledLabels[kMaxDisabledLabels];
int g_disabledLabelCount;

// Healths received with the game state, kept until DestructibleCl_Create builds the entity they
// belong to.
struct game_state_store_t {
  destructible_game_state_entry_t entries[kMaxGameStateEntries];
  int count;
};
game_state_store_t g_gameState[kMaxLocalClients];

// Marks all slots free once, before first use. Functions that walk the pool call it first, as
// zeroed slots would not carry the free mark.
void EnsurePool() {
  if (g_poolReady) return;
  for (destructible_t &d : g_pool) d.entityNumber = DESTRUCTIBLE_NO_ENTITY;
  memset(g_pieceModelIndex, -1, sizeof(g_pieceModelIndex));
  g_poolReady = true;
}

// Records handed in are always entries of the pool.
int8_t *PieceModelIndex(const destructible_t *record) {
  // The modulo keeps the row inside the table whatever the subtraction gives.
  return g_pieceModelIndex[static_cast<size_t>(record - g_pool) % DESTRUCTIBLE_CL_POOL_SIZE];
}

// Label 0 means the piece has no label, so it is never disabled.
bool LabelDisabled(uint16_t label) {
  if (!label) return false;
  for (int i = 0; i < g_disabledLabelCount; ++i)
    if (g_disabledLabels[i] == label) return true;
  return false;
}

bool ClientOnly(const destructible_t *record) { return record->def && record->def->clientOnly; }

// Serves as the end of a piece's stage list when the piece is destroyed outright.
int StageCountWithModels(const destructible_piece_t &piece) {
  int count = 0;
  for (const destructible_stage_t &stage : piece.stages)
    if (stage.model) ++count;
  return count;
}

// Least health lost in one hit that makes a damage sound. It is 10 when the dvar is not
// registered.
float DamageSoundThreshold() {
  const dvar_t *threshold = Dvar_FindVar("vehicle_piece_damagesfx_threshold");
  return threshold ? threshold->current.value : 10.0f;
}

// Asks for the entity's model list to be made again. Callers that damage several pieces do this
// once at the end.
void Rebuild(destructible_t *record) {
  if (destructibleCl_hooks.rebuildModel) destructibleCl_hooks.rebuildModel(record->localClient, record->entityNumber);
}

// A piece's position for radius damage and explosion hits: the centre of its stage-0 model's bounds
// on its attach bone, else the entity's origin.
void PieceCentre(const destructible_t *record, int piece, const destructible_cl_entity_t &ent, float *out) {
  const destructible_piece_t &p = record->def->pieces[piece];
  float axis[3][3], origin[3];
  if (p.attachBone && ent.hasModelInstance) {
    if (p.attachBoneName && destructibleCl_hooks.getTagWorldTransform &&
        destructibleCl_hooks.getTagWorldTransform(record->localClient, record->entityNumber, p.attachBoneName, axis,
                                                  origin)) {
      // The centre is in the model's own space, so it is turned by the bone's axes and then moved
      // to the bone. Bounds from (0,0,0) to (10,4,2) give (5,2,1), which an unturned bone at x 100
      // puts at x 105.
      float centre[3] = {0, 0, 0};
      if (const XModel *model = p.stages[0].model)
        for (int k = 0; k < 3; ++k) centre[k] = (model->mins[k] + model->maxs[k]) * 0.5f;
      for (int k = 0; k < 3; ++k)
        out[k] = origin[k] + centre[0] * axis[0][k] + centre[1] * axis[1][k] + centre[2] * axis[2][k];
      return;
    }
    // A bone name that named no bone leaves the piece at the world origin.
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // A piece without a bone, or an entity without a model instance, is measured from the entity's
  // origin.
  for (int k = 0; k < 3; ++k) out[k] = ent.origin[k];
}

// The output is reset before the hook is asked, so without a hook callers work with the default
// values.
bool GetEntity(const destructible_t *record, destructible_cl_entity_t *out) {
  *out = destructible_cl_entity_t{};
  return destructibleCl_hooks.getEntity &&
         destructibleCl_hooks.getEntity(record->localClient, record->entityNumber, out);
}

bool DamagePieceAtDepth(destructible_t *record, int piece, int damage, const float *point, const float *dir,
                        int meansOfDeath, bool propagate, int depth);

float BulletForce() {
  const dvar_t *force = Dvar_FindVar("dynEnt_bulletForce");
  return force ? force->current.value : 800.0f;
}

// Every hit on a piece whose health lies in one of its model's constraint windows hangs the piece
// on physics bodies (once) and pushes them along the hit.
void PushPieceDoll(destructible_t *record, int piece, const float *dir, const float *point, int health,
                   int meansOfDeath) {
  // A reference, so a new doll's handle lands in the record. If creation fails the handle stays 0
  // and the next hit tries again.
  int &doll = record->xdolls[piece];
  if (!doll) {
    const uint16_t bone = record->def->pieces[piece].attachBoneName;
    const int modelNumber = XDoll_FindModelWithBone(record->localClient, record->entityNumber, bone);
    doll = XDoll_Create(record->localClient, record->entityNumber, modelNumber, piece, bone, health);
    if (!doll) return;
  }
  record->flags |= DESTRUCTIBLE_FLAG_DOLL_TOUCHED;
  // The new health is passed on before the direction is tested, so constraints are dealt with even
  // when there is no push to apply.
  XDoll_FreeConstraints(doll, health);
  if (!dir || !point) return;
  // Fire pushes with a hundredth of a bullet's force: 8 instead of 800 at the default.
  const float scale = BulletForce() * (meansOfDeath == DESTRUCTIBLE_MOD_BURNED ? 0.01f : 1.0f);
  const float force[3] = {dir[0] * scale, dir[1] * scale, dir[2] * scale};
  XDoll_ApplyForce(doll, force, point);
}

// The piece a hit model stands for: model 0 is the base piece; later models are the pieces that
// still show a model, in order.
int PieceOfHitPart(const destructible_t *record, int hitPart) {
  // Undoes the numbering of DestructibleCl_Create, which skips destroyed and disabled pieces. Each
  // hidden piece passed moves the answer, and with it the loop's end, one further: with piece 1
  // gone, hit part 1 becomes 2, piece 2 is present, and the result is 2.
  if (hitPart == 0) return 0;
  int piece = hitPart;
  // A fast file's record may count more pieces than a record keeps healths for.
  for (int p = 1; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES) && p <= piece; ++p)
    if (Destructible_GetPieceStage(record->def, p, record->health[p]) < 0 ||
        LabelDisabled(record->def->pieces[p].pieceLabel))
      ++piece;
  return piece < record->def->numPieces ? piece : -1;
}

void RecordPendingState(destructible_t *record, const uint32_t *masks, int time) {
  if (!record->pendingUsed) {
    // The first entry stands for the entity as it was before any hit: every piece pristine.
    destructible_pending_state_t &first = record->pendingStates[0];
    first = destructible_pending_state_t{};
    // Sets the stage-0 bit of pieces 0 to 30, which DestructibleCl_HealthFromMasks reads as full
    // health.
    first.masks[0] = 0x7fffffff;
    // Not 0, because a zero time marks an unused entry.
    first.time = 1;
    record->pendingUsed = true;
    return;
  }
  // The oldest entry drops out and the newest goes last. DestructibleCl_ApplyPendingStates relies
  // on this order from old to new.
  for (int i = 1; i < 5; ++i) record->pendingStates[i - 1] = record->pendingStates[i];
  destructible_pending_state_t &last = record->pendingStates[4];
  memcpy(last.masks, masks, sizeof(last.masks));
  last.time = time;
}
}  // namespace

int DestructibleCl_ClientTime(int localClientNum) {
  return destructibleCl_hooks.getTime ? destructibleCl_hooks.getTime(localClientNum) : 0;
}

// Null for an index out of range and for a free slot alike, which is how the spring code notices
// that a row's owner has gone.
destructible_t *DestructibleCl_GetRecord(int poolIndex) {
  EnsurePool();
  if (poolIndex < 0 || poolIndex >= DESTRUCTIBLE_CL_POOL_SIZE) return nullptr;
  destructible_t *record = &g_pool[poolIndex];
  return record->entityNumber == DESTRUCTIBLE_NO_ENTITY ? nullptr : record;
}

// Gives -1 for a record outside the pool. Such a record gets no spring row.
int DestructibleCl_PoolIndex(const destructible_t *record) {
  if (record < g_pool || record >= g_pool + DESTRUCTIBLE_CL_POOL_SIZE) return -1;
  return static_cast<int>(record - g_pool);
}

// Entity and local client together are the key, so each local client has its own record of one
// entity. The free mark itself is never found.
destructible_t *DestructibleCl_Find(int localClientNum, int entityNum) {
  EnsurePool();
  for (destructible_t &d : g_pool)
    if (d.entityNumber == entityNum && d.localClient == localClientNum && entityNum != DESTRUCTIBLE_NO_ENTITY)
      return &d;
  return nullptr;
}

// Returns the pair's record, taking a free slot if it has none. A record that exists keeps its
// healths, flags and definition, and only its burn clock and spring link start again.
destructible_t *DestructibleCl_Alloc(int entityNum, int localClientNum) {
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  if (!record) {
    for (destructible_t &d : g_pool) {
      if (d.entityNumber != DESTRUCTIBLE_NO_ENTITY) continue;
      record = &d;
      ++g_poolCount;
      break;
    }
    // The error unwinds to a recovery point and does not return, so the record is not null after
    // this line.
    if (!record) Com_Error(ERR_DROP, "Ran out of cg destructibles");
    const destructible_t cleared{};
    *record = cleared;
    record->entityNumber = entityNum;
    record->localClient = static_cast<uint8_t>(localClientNum);
    memset(PieceModelIndex(record), -1, DESTRUCTIBLE_MAX_PIECES);
  }
  record->burnStart = 0;
  record->springRow = 0;
  return record;
}

// Gives back what the record holds and frees its slot. Null or an already free record is ignored,
// which lets DestructibleCl_Release pass on a failed search and DestructibleCl_FreeAll visit each
// slot.
void DestructibleCl_Free(destructible_t *record) {
  if (!record || record->entityNumber == DESTRUCTIBLE_NO_ENTITY) return;
  // Must come before the entity number is cleared: FreeRow looks the record up in the pool and
  // passes its entity number to the hook, and a free slot would not be found.
  DestructibleCl_ReleaseSpringRow(record);
  // Runs over the whole arrays, not the definition's piece count, since a record may have no
  // definition.
  for (int p = 0; p < DESTRUCTIBLE_MAX_PIECES; ++p) {
    XDoll_Free(record->xdolls[p]);
    record->xdolls[p] = 0;
    const int handle = record->pieceBurn[p].burnEffect;
    if (handle && FX_IsEffectHandleValid(record->localClient, handle)) FX_KillEffect(record->localClient, handle);
    record->pieceBurn[p] = destructible_piece_burn_t{};
  }
  record->entityNumber = DESTRUCTIBLE_NO_ENTITY;
  record->def = nullptr;
  record->burnStart = 0;
  record->flags = 0;
  record->pendingUsed = false;
  memset(record->pendingStates, 0, sizeof(record->pendingStates));
  memset(PieceModelIndex(record), -1, DESTRUCTIBLE_MAX_PIECES);
  if (g_poolCount > 0) --g_poolCount;
}

void DestructibleCl_Release(int localClientNum, int entityNum) {
  DestructibleCl_Free(DestructibleCl_Find(localClientNum, entityNum));
}

// Frees the records first and wipes the spring rows last, so that each record can still hand back
// its own row. The disabled labels go too, while healths received from the server are left.
void DestructibleCl_FreeAll() {
  EnsurePool();
  for (destructible_t &d : g_pool) DestructibleCl_Free(&d);
  g_poolCount = 0;
  g_disabledLabelCount = 0;
  DestructibleCl_ResetSprings();
}

void DestructibleCl_FreeLocalClient(int localClientNum) {
  EnsurePool();
  for (destructible_t &d : g_pool)
    if (d.entityNumber != DESTRUCTIBLE_NO_ENTITY && d.localClient == localClientNum) DestructibleCl_Free(&d);
}

// Null when there is no definition or it has no pieces.
XModel *Destructible_GetBaseModel(const DestructibleDef *def) {
  return def && def->numPieces > 0 && def->pieces ? def->pieces[0].stages[0].model : nullptr;
}

// Extends an entity's model list by its pieces and returns the new length. The caller supplies
// models[0], the entity's own model. The list comes back unchanged when the entity is not
// destructible or no definition is found.
int DestructibleCl_Create(int localClientNum, int entityNum, destructible_model_entry_t *models, int count,
                          int maxCount) {
  EnsurePool();
  if (count < 1 || !models) return count;
  destructible_cl_entity_t ent{};
  if (!destructibleCl_hooks.getEntity || !destructibleCl_hooks.getEntity(localClientNum, entityNum, &ent))
    return count;
  // Needs both the destructible flag and one of two entity types, a vehicle or a script mover.
  if (!(ent.eFlags & kDestructibleFlag) || (ent.eType != kEntityTypeVehicle && ent.eType != kEntityTypeScriptMover))
    return count;
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  const DestructibleDef *def = record ? record->def : nullptr;
  // A definition already on the record wins, including one set by DestructibleCl_SpawnClientOnly.
  // Otherwise slots 0 to 63 are looked up by name.
  if (!def && destructibleCl_hooks.getConfigString && ent.defSlot >= 0 && ent.defSlot < 64)
    def = Destructible_FindDef(destructibleCl_hooks.getConfigString(localClientNum, kDestructibleConfigStrings + ent.defSlot));
  if (!def || def->numPieces < 1) return count;
  // Taken only once the definition is known, so an entity without one uses up no pool slot.
  record = DestructibleCl_Alloc(entityNum, localClientNum);
  record->def = def;
  const int numPieces = std::min(def->numPieces, DESTRUCTIBLE_MAX_PIECES);
  const destructible_game_state_entry_t *saved = nullptr;
  // Healths are filled in only the first time. Later rebuilds of the list must keep the damage
  // taken since.
  if (!(record->flags & DESTRUCTIBLE_FLAG_INITIALISED)) {
    saved = DestructibleCl_FindGameStateRecord(localClientNum, entityNum);
    for (int p = 0; p < numPieces; ++p) {
      record->health[p] = static_cast<int16_t>(Destructible_GetPieceValues(&def->pieces[p]).health);
      // A saved health replaces the full one. Pieces beyond the saved count keep full health.
      if (saved && p < saved->pieceCount) record->health[p] = saved->health[p];
      record->pieceBurn[p] = destructible_piece_burn_t{};
    }
  }
  int8_t *modelIndex = PieceModelIndex(record);
  // Cleared before the walk, so pieces skipped below, or cut off by a full list, read as having no
  // model.
  memset(modelIndex, -1, DESTRUCTIBLE_MAX_PIECES);
  for (int p = 0; p < numPieces; ++p) {
    const destructible_piece_t &piece = def->pieces[p];
    if (LabelDisabled(piece.pieceLabel)) continue;
    const int stage = Destructible_GetPieceStage(def, p, record->health[p]);
    if (stage < 0) continue;
    // The base piece takes the place of the entity's own model and adds no entry. If it is gone or
    // disabled, models[0] stays as the caller set it.
    if (p == 0) {
      models[0].model = piece.stages[stage].model;
      modelIndex[0] = 0;
      continue;
    }
    if (count >= maxCount) break;
    uint16_t bone = piece.attachBoneName;
    // A piece without an attach bone hangs on the base model's first bone. The base is read here,
    // after piece 0 may have replaced it.
    if (!piece.attachBone) {
      const XModel *base = models[0].model;
      bone = base && base->numBones && base->boneNames ? base->boneNames[0] : 0;
    }
    modelIndex[p] = static_cast<int8_t>(count);
    models[count++] = {piece.stages[stage].model, bone};
  }
  // The saved healths are used up. From here on the record itself holds the state.
  if (saved) DestructibleCl_RemoveGameStateRecord(localClientNum, entityNum);
  record->flags |= DESTRUCTIBLE_FLAG_INITIALISED;
  return count;
}

// Sets up a record with a given definition and no config string. A new record is not yet marked
// initialised, so the first DestructibleCl_Create that accepts the entity fills in its healths.
destructible_t *DestructibleCl_SpawnClientOnly(int localClientNum, int entityNum, const DestructibleDef *def) {
  if (!def) return nullptr;
  EnsurePool();
  destructible_t *record = DestructibleCl_Alloc(entityNum, localClientNum);
  record->def = def;
  return record;
}

// Turns the server's stage masks into a health. Mask s has bit p set when piece p is in stage s,
// the lowest stage found wins, and a piece in no mask is gone (-1). The piece number must be below
// 32 for the shift.
int DestructibleCl_HealthFromMasks(const DestructibleDef *def, int piece, const uint32_t *masks) {
  const destructible_piece_t &p = def->pieces[piece];
  const uint32_t bit = 1u << piece;
  if (masks[0] & bit) return Destructible_GetPieceValues(&p).health;
  for (int s = 1; s < DESTRUCTIBLE_STAGES; ++s) {
    // One point under the health at which the stage before breaks: with full health 200 and a
    // break fraction of 0.5, stage 1 gives 99.
    if (masks[s] & bit)
      return DestructibleFloatToInt(static_cast<float>(Destructible_GetPieceValues(&p).health) *
                                    Destructible_GetStageBreakHealth(&p.stages[s - 1])) -
             1;
  }
  return -1;
}

// The one place where a hit's new health is stored and its effects are played. Returns true when
// the piece changed stage. With rebuild false, the caller must then have the model list rebuilt.
bool DestructibleCl_SetPieceHealth(int piece, destructible_t *record, const float *dir, const float *point,
                                   int health, int meansOfDeath, bool rebuild) {
  const DestructibleDef *def = record->def;
  const destructible_piece_t &p = def->pieces[piece];
  // Read before the store below, as the stage change and the damage sound both compare old with
  // new.
  const int old = record->health[piece];
  record->health[piece] = static_cast<int16_t>(health);
  const int oldStage = Destructible_GetPieceStage(def, piece, old);
  const int newStage = Destructible_GetPieceStage(def, piece, health);
  if (meansOfDeath == DESTRUCTIBLE_MOD_BURNED) DestructibleCl_SetPieceBurning(piece, record, true);
  // Only a piece that is still there can shake. It does so even when the health stays the same,
  // which gives feedback for hits the server decides.
  if (newStage != -1 && p.physConstraint && p.physConstraint->constraints[0].type == DESTRUCTIBLE_CONSTRAINT_SHAKE)
    DestructibleCl_SpringImpulse(record, piece, dir, point, meansOfDeath);
  // The sound marks a hard hit that broke nothing: falling from 50 to 35 within a stage loses 15
  // and passes the default threshold of 10. Breaks have sounds of their own.
  if (def->clientOnly && newStage == oldStage && newStage != -1 && health < old && p.damageSound &&
      static_cast<float>(old - health) >= DamageSoundThreshold()) {
    float axis[3][3], origin[3];
    DestructibleCl_GetPieceWorldTransform(record, piece, axis, origin);
    SND_PlayAliasFromList(p.damageSound, record->entityNumber, origin);
  }
  bool changed = false;
  if (newStage != oldStage && oldStage != -1) {
    // A destroyed piece runs through all the stages it has models for, so none of their debris or
    // effects is left out.
    const int last = newStage != -1 ? newStage : StageCountWithModels(p);
    for (int s = oldStage; s < last; ++s) {
      // Only the last step of a destroyed piece goes to -1. With three models, a piece shot away
      // from stage 0 plays 0 to 1, 1 to 2 and 2 to -1.
      const int to = (s + 1 == last && newStage == -1) ? -1 : s + 1;
      DestructibleCl_BreakPieceStage(record, piece, s, to, point, dir, meansOfDeath);
    }
    if (rebuild) Rebuild(record);
    changed = true;
  }
  // Runs for each hit, whether or not the stage changed.
  PushPieceDoll(record, piece, dir, point, health, meansOfDeath);
  return changed;
}

namespace {
// Damages one piece, then hands shares on to its children by calling itself. Returns true if any
// piece reached changed stage, and rebuilds nothing itself.
bool DamagePieceAtDepth(destructible_t *record, int piece, int damage, const float *point, const float *dir,
                        int meansOfDeath, bool propagate, int depth) {
  const DestructibleDef *def = record->def;
  const destructible_piece_t &p = def->pieces[piece];
  const int full = Destructible_GetPieceValues(&p).health;
  const int h = record->health[piece];
  // Subtracted in 64 bits so that a huge damage cannot overflow, then held at -1: health 30 less
  // 100 gives -1.
  int n = static_cast<int>(std::max<int64_t>(static_cast<int64_t>(h) - damage, -1));
  const int oldStage = Destructible_GetPieceStage(def, piece, h);
  int newStage = Destructible_GetPieceStage(def, piece, n);
  if (meansOfDeath == DESTRUCTIBLE_MOD_EXPLOSIVE || meansOfDeath == DESTRUCTIBLE_MOD_BURNED)
    DestructibleCl_SetPieceBurning(piece, record, true);
  const bool explosive = meansOfDeath == DESTRUCTIBLE_MOD_GRENADE_SPLASH ||
                         meansOfDeath == DESTRUCTIBLE_MOD_PROJECTILE_SPLASH ||
                         meansOfDeath == DESTRUCTIBLE_MOD_EXPLOSIVE;
  if (!explosive && oldStage >= 0) {
    // Such a stage shrugs off anything but explosions. The early return also keeps the damage from
    // the piece's children.
    if (Destructible_GetStageFlags(&p.stages[oldStage]) & DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY) return false;
    // A piece that would be gone crosses every later stage it has.
    const int last = newStage >= 0 ? newStage : StageCountWithModels(p) - 1;
    // Other damage cannot carry a piece past an explosive-only stage, so the walk looks for the
    // first one in its way.
    for (int j = oldStage + 1; j <= last && j < DESTRUCTIBLE_STAGES; ++j) {
      if (!(Destructible_GetStageFlags(&p.stages[j]) & DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY)) continue;
      // Stops the piece one point above the health at which that stage would break: with full
      // health 100 and a fraction of 0.25, it is left at 26.
      n = DestructibleFloatToInt(static_cast<float>(full) * Destructible_GetStageBreakHealth(&p.stages[j])) + 1;
      newStage = Destructible_GetPieceStage(def, piece, n);
      break;
    }
  }
  bool changed = DestructibleCl_SetPieceHealth(piece, record, dir, point, n, meansOfDeath, false);
  if (propagate && depth < kMaxPropagationDepth) {
    for (int c = 0; c < std::min(def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++c) {
      // A piece is never its own child (piece 0's parent field reads 0 by default).
      if (c == piece) continue;
      const destructible_piece_values_t child = Destructible_GetPieceValues(&def->pieces[c]);
      if (child.parentPiece != piece) continue;
      // The share is taken from the incoming damage, not from what the parent had left to lose: 40
      // at 0.5 gives the child 20. A share that comes to 0 ends the chain.
      const int share = DestructibleFloatToInt(static_cast<float>(damage) * child.parentDamage);
      if (share)
        changed |= DamagePieceAtDepth(record, c, share, point, dir, meansOfDeath, propagate, depth + 1);
    }
  }
  return changed;
}
}  // namespace

bool DestructibleCl_DamagePiece(destructible_t *record, int piece, int damage, const float *point, const float *dir,
                                int meansOfDeath, bool propagate) {
  // Checks the record and the piece once here, so the recursion below can go without.
  if (!record || !record->def || piece < 0 || piece >= std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES))
    return false;
  return DamagePieceAtDepth(record, piece, damage, point, dir, meansOfDeath, propagate, 0);
}

// A local hit on a model of the entity. Client-only destructibles take the damage here, and for
// others the call changes no health.
void DestructibleCl_Damage(int localClientNum, int entityNum, int hitPart, const float *dir, const float *point,
                           int damage, int meansOfDeath) {
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  if (!record || !record->def) return;
  const int piece = PieceOfHitPart(record, hitPart);
  if (piece < 0 || piece >= DESTRUCTIBLE_MAX_PIECES) return;
  if (!ClientOnly(record)) {
    // The server decides the stages; the hit only gives its immediate feedback here.
    DestructibleCl_SetPieceHealth(piece, record, dir, point, record->health[piece], meansOfDeath, false);
    return;
  }
  bool changed = false;
  if (meansOfDeath == DESTRUCTIBLE_MOD_BURNED) {
    // Each piece takes a random share of 1..damage (a damage below 1 counts as 1).
    const int most = std::max(damage, 1);
    for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p)
      changed |= DestructibleCl_DamagePiece(record, p, Com_Rand() % most + 1, point, dir, meansOfDeath, true);
  } else {
    // Direct hits are scaled by the piece that was hit: 30 at a scale of 1.5 takes 45. Children
    // then get shares of the scaled value.
    const float scale = Destructible_GetPieceValues(&record->def->pieces[piece]).bulletDamageScale;
    changed = DestructibleCl_DamagePiece(record, piece, DestructibleFloatToInt(static_cast<float>(damage) * scale),
                                         point, dir, meansOfDeath, true);
  }
  if (changed) Rebuild(record);
}

// Damages each piece of a client-only destructible within the radius and returns the damage meant
// for the entity as a whole.
float DestructibleCl_RadiusDamage(int localClientNum, int entityNum, const float *origin, float maxDamage,
                                  float minDamage, float radius, int meansOfDeath) {
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  // The radius test also keeps the division by the radius below from dividing by zero.
  if (!record || !ClientOnly(record) || radius <= 0.0f) return 0.0f;
  destructible_cl_entity_t ent;
  GetEntity(record, &ent);
  float result = 0.0f;
  bool changed = false;
  for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p) {
    float position[3];
    PieceCentre(record, p, ent, position);
    float delta[3];
    for (int k = 0; k < 3; ++k) delta[k] = position[k] - origin[k];
    const float squared = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
    // Compares squares, so pieces out of reach cost no square root.
    if (squared >= radius * radius) continue;
    const float dist = std::sqrt(squared);
    const destructible_piece_values_t values = Destructible_GetPieceValues(&record->def->pieces[p]);
    // Falls in a straight line from the maximum at the centre to the minimum at the edge: 100 and
    // 20 over a radius of 200 give 80 at distance 50, and a scale of 0.5 makes that 40.
    const float dmg = (minDamage + (1.0f - dist / radius) * (maxDamage - minDamage)) * values.explosiveDamageScale;
    // Points up when the piece sits on the blast's centre, where there is no direction to
    // normalise.
    float dir[3] = {0.0f, 0.0f, 1.0f};
    if (dist > 0.001f)
      for (int k = 0; k < 3; ++k) dir[k] = delta[k] / dist;
    // The largest single piece counts, not the sum, so an entity with many pieces does not take
    // more for having them.
    if (values.damageEntity > 0.0f) result = std::max(result, dmg * values.damageEntity);
    changed |= DestructibleCl_DamagePiece(record, p, DestructibleFloatToInt(dmg), origin, dir, meansOfDeath, true);
  }
  if (changed) Rebuild(record);
  return result;
}

// Brings the pieces to the stages the server sent. The masks describe the whole entity, so one
// event can break several pieces.
void DestructibleCl_HandleHitEvent(int localClientNum, int event, int entityNum, const float *origin, const float *dir,
                                   const uint32_t *masks, int meansOfDeath) {
  destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  if (!record || !record->def) return;
  const bool killcam = destructibleCl_hooks.killcamPlaying && destructibleCl_hooks.killcamPlaying(localClientNum);
  // A hit replayed by the kill cam is not recorded again, as the history is what the replay is
  // built from.
  if (!killcam) RecordPendingState(record, masks, DestructibleCl_ClientTime(localClientNum));
  destructible_cl_entity_t ent;
  GetEntity(record, &ent);
  for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p) {
    const int health = DestructibleCl_HealthFromMasks(record->def, p, masks);
    // Events only lower health. A piece already at or below the server's value is left alone and
    // plays nothing twice.
    if (health >= record->health[p]) continue;
    float direction[3] = {0.0f, 0.0f, 1.0f};
    // A bullet has one direction for all pieces. Any other hit pushes each piece away from its
    // origin, and dir is not read.
    if (event == DESTRUCTIBLE_EVENT_BULLET_HIT) {
      for (int k = 0; k < 3; ++k) direction[k] = dir[k];
    } else {
      float position[3], delta[3];
      PieceCentre(record, p, ent, position);
      for (int k = 0; k < 3; ++k) delta[k] = position[k] - origin[k];
      const float length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
      if (length >= 0.001f)
        for (int k = 0; k < 3; ++k) direction[k] = delta[k] / length;
    }
    DestructibleCl_SetPieceHealth(p, record, direction, origin, health, meansOfDeath, true);
  }
}

// Hides the pieces with this label on all destructibles. Label 0 empties the list instead, without
// rebuilding any model.
void DestructibleCl_DisablePiecesByLabel(uint16_t label) {
  EnsurePool();
  if (!label) {
    g_disabledLabelCount = 0;
    return;
  }
  // A label already listed, or one more than the list can hold, changes nothing.
  if (LabelDisabled(label) || g_disabledLabelCount >= kMaxDisabledLabels) return;
  // Added before the rebuilds, so that a list made during them already leaves the label out.
  g_disabledLabels[g_disabledLabelCount++] = label;
  for (destructible_t &d : g_pool) {
    if (d.entityNumber == DESTRUCTIBLE_NO_ENTITY || !d.def) continue;
    for (int p = 0; p < std::min(d.def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p) {
      if (d.def->pieces[p].pieceLabel != label) continue;
      Rebuild(&d);
      // One matching piece is enough, as a rebuild covers the whole entity.
      break;
    }
  }
}

// Sets a local client's destructibles to how they stood at the replay's time.
void DestructibleCl_ApplyPendingStates(int localClientNum) {
  EnsurePool();
  const int t = destructibleCl_hooks.replayTime ? destructibleCl_hooks.replayTime(localClientNum) : 0;
  for (destructible_t &d : g_pool) {
    if (d.entityNumber == DESTRUCTIBLE_NO_ENTITY || d.localClient != localClientNum || !d.def) continue;
    int latest = -1;
    // Entries run from old to new, so the last match is the newest before that time: times 0, 0,
    // 300, 500 and 900 with a replay time of 700 pick 500.
    for (int i = 0; i < 5; ++i)
      if (d.pendingStates[i].time && d.pendingStates[i].time < t) latest = i;
    if (latest < 0) continue;
    // Healths are written straight into the record, so no debris, effects or sounds play. Unlike a
    // hit event, this can also raise them.
    for (int p = 0; p < std::min(d.def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p)
      d.health[p] = static_cast<int16_t>(DestructibleCl_HealthFromMasks(d.def, p, d.pendingStates[latest].masks));
    Rebuild(&d);
  }
}

// Answers for the first piece with the label. -1 means there is no such piece or it has no model
// in the list now.
int DestructibleCl_FindPieceModelIndex(int localClientNum, int entityNum, uint16_t label) {
  const destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  if (!record || !record->def || !label) return -1;
  for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p)
    if (record->def->pieces[p].pieceLabel == label) return PieceModelIndex(record)[p];
  return -1;
}

int DestructibleCl_GetHitSurfaceKind(int localClientNum, int entityNum, int hitModelIndex) {
  const destructible_t *record = DestructibleCl_Find(localClientNum, entityNum);
  // The script string pool must be ready before the names below can be looked up in it.
  if (!record || !record->def || hitModelIndex < 0 || !scrStringPoolsReady[SCRIPTINSTANCE_SERVER].load()) return 0;
  const uint16_t left = Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER);
  const uint16_t right = Scr_FindLowercaseString("right_tread", SCRIPTINSTANCE_SERVER);
  const uint16_t armor = Scr_FindLowercaseString("tank_armor", SCRIPTINSTANCE_SERVER);
  const int8_t *modelIndex = PieceModelIndex(record);
  for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p) {
    if (modelIndex[p] != hitModelIndex) continue;
    const uint16_t label = record->def->pieces[p].pieceLabel;
    // The label is tested first, so an unlabelled piece cannot match a lookup that gave 0.
    if (label && (label == left || label == right)) return 32;
    if (label && label == armor) return 16;
    return 0;
  }
  return 0;
}

// ---- game-state record ----

bool Destructible_HasChanged(const destructible_t *record) {
  // Compares stages, not healths: a piece that is damaged but still in its first stage does not
  // count as changed.
  if (!record->def) return false;
  for (int p = 0; p < std::min(record->def->numPieces, DESTRUCTIBLE_MAX_PIECES); ++p) {
    const int full = Destructible_GetPieceValues(&record->def->pieces[p]).health;
    if (Destructible_GetPieceStage(record->def, p, record->health[p]) !=
        Destructible_GetPieceStage(record->def, p, full))
      return true;
  }
  return false;
}

// For each changed record, writes the entity number, the piece count and then one health per
// piece. The free mark ends the list, and Destructible_ReadGameState expects this same order.
// Records past the 32nd changed one are not sent.
void Destructible_WriteGameStateRecords(msg_t *msg, const destructible_t *records, int count) {
  int written = 0;
  for (int i = 0; i < count && written < kMaxGameStateEntries; ++i) {
    const destructible_t &d = records[i];
    if (d.entityNumber == DESTRUCTIBLE_NO_ENTITY || !Destructible_HasChanged(&d)) continue;
    const int pieces = std::min(d.def->numPieces, DESTRUCTIBLE_MAX_PIECES);
    MSG_WriteShort(msg, d.entityNumber);
    MSG_WriteByte(msg, pieces);
    for (int p = 0; p < pieces; ++p) MSG_WriteShort(msg, d.health[p]);
    ++written;
  }
  MSG_WriteShort(msg, DESTRUCTIBLE_NO_ENTITY);
}

// The server keeps no destructible records of its own yet: the record is only its end.
void Destructible_WriteGameState(msg_t *msg) { Destructible_WriteGameStateRecords(msg, nullptr, 0); }

void Destructible_ReadGameState(msg_t *msg, int localClientNum) {
  if (localClientNum < 0 || localClientNum >= kMaxLocalClients) return;
  game_state_store_t &store = g_gameState[localClientNum];
  // Emptied first, so a new game state replaces the old one even if reading stops early.
  store.count = 0;
  for (;;) {
    const int entityNum = MSG_ReadShort(msg);
    // Overflow is tested before the number is believed. Entries read in full up to then are kept.
    if (msg->overflowed || entityNum == DESTRUCTIBLE_NO_ENTITY) return;
    const int pieces = MSG_ReadByte(msg);
    if (msg->overflowed) return;
    destructible_game_state_entry_t entry{};
    entry.entityNumber = static_cast<uint16_t>(entityNum);
    entry.pieceCount = static_cast<uint8_t>(std::min(pieces, DESTRUCTIBLE_MAX_PIECES));
    // Healths past what an entry holds are read and dropped, so the next entry still lines up.
    for (int p = 0; p < pieces; ++p) {
      const int health = MSG_ReadShort(msg);
      if (msg->overflowed) return;
      if (p < DESTRUCTIBLE_MAX_PIECES) entry.health[p] = static_cast<int16_t>(health);
    }
    // With the store full, further entries are still read up to the end mark, so that whatever
    // follows in the message lines up.
    if (store.count < kMaxGameStateEntries) store.entries[store.count++] = entry;
  }
}

// The pointer leads into the store and holds only until an entry is removed or the next game state
// is read.
const destructible_game_state_entry_t *DestructibleCl_FindGameStateRecord(int localClientNum, int entityNum) {
  if (localClientNum < 0 || localClientNum >= kMaxLocalClients) return nullptr;
  const game_state_store_t &store = g_gameState[localClientNum];
  for (int i = 0; i < store.count; ++i)
    if (store.entries[i].entityNumber == entityNum) return &store.entries[i];
  return nullptr;
}

bool DestructibleCl_RemoveGameStateRecord(int localClientNum, int entityNum) {
  if (localClientNum < 0 || localClientNum >= kMaxLocalClients) return false;
  game_state_store_t &store = g_gameState[localClientNum];
  for (int i = 0; i < store.count; ++i) {
    if (store.entries[i].entityNumber != entityNum) continue;
    // The last entry fills the gap, so the order of entries is not kept.
    store.entries[i] = store.entries[--store.count];
    return true;
  }
  return false;
}

// The client pool in use, for the per-frame burn check.
int DestructibleCl_ForEachRecord(void (*visit)(destructible_t *record)) {
  // Slots are tested one by one as the walk reaches them, so the visitor may free the record it is
  // given. The result is how many were visited.
  EnsurePool();
  int visited = 0;
  for (destructible_t &d : g_pool) {
    if (d.entityNumber == DESTRUCTIBLE_NO_ENTITY) continue;
    visit(&d);
    ++visited;
  }
  return visited;
}
