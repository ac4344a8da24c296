// Client piece breaking: stage transitions with their debris, effects and sounds, burning pieces,
// the per-frame burn check and the spring table that wobbles pieces on their bones.
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "effects/effects_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"
#include "worldobjects/destructible_local.h"
#include "worldobjects/worldobjects_public.h"

namespace {
// A spring row belongs to one record at a time. Records store the row as index + 1, so 0 can mean
// no row.
constexpr int kSpringRows = 32;
constexpr int kSpringEntries = 32;
// Both burn constants are in milliseconds: records are looked over about every 300, and a piece
// stops burning after 60000.
constexpr int kBurnCheckPeriod = 300;
constexpr int kBurnLifetime = 60000;
constexpr int kVehicleBoltBone = 511;
constexpr int kEntityTypeVehicle = 14;
constexpr int kEntityTypeVehicleCorpse = 16;

// One wobbling bone. The base is its rest angles, the offset is the swing away from them, and the
// velocity is the rate of that swing per second.
struct spring_entry_t {
  int bone;  // 0 free
  int piece;
  float base[3];
  float offset[3];
  float velocity[3];
};
// Live entries are packed in the first count slots. Removal moves the last one into the gap, so an
// entry's index does not stay fixed.
struct spring_row_t {
  spring_entry_t entries[kSpringEntries];
  uint16_t count;
  uint16_t owner;  // pool index + 1, 0 free
};
spring_row_t g_springs[kSpringRows];
int g_burnAccumulator;

// Values are copied out of the raw bytes with memcpy, which needs no alignment and breaks no
// aliasing rule. The offset must leave four bytes inside the image.
float ConstraintValue(const phys_constraint_t &c, int offset) {
  float v;
  memcpy(&v, c.raw + offset, sizeof(v));
  return v;
}
// Offsets of the values in a constraint's stream image.
constexpr int kDamp = 108, kPower = 112, kShakeX = 116, kShakeY = 120, kShakeZ = 124, kSpinScale = 128;
// A launch constraint keeps its angles in the slots where a shake constraint keeps its X and Y
// strengths, so the constraint's type decides which names apply.
constexpr int kPitch = kShakeX, kYaw = kShakeY;

const phys_constraint_t *FirstConstraint(const destructible_piece_t &piece) {
  return piece.physConstraint ? &piece.physConstraint->constraints[0] : nullptr;
}

// A draw of 0 gives -1, 16384 gives 0 and 32767 gives just under 1.
float RandomUnit() { return static_cast<float>(Com_Rand()) * 2.0f / 32768.0f - 1.0f; }

// The output is reset before the hook is asked. Callers here ignore the result and go on with the
// default values when no hook is set.
bool GetEntity(const destructible_t *record, destructible_cl_entity_t *out) {
  *out = destructible_cl_entity_t{};
  return destructibleCl_hooks.getEntity &&
         destructibleCl_hooks.getEntity(record->localClient, record->entityNumber, out);
}

// Bone angles of a model's base pose, from the bone's rotation.
void BaseAngles(const XModel *model, int bone, float *angles) {
  // Zeroed first, so a missing model or a bone the model lacks gives a rest pose of zero angles.
  angles[0] = angles[1] = angles[2] = 0.0f;
  if (!model || !model->boneNames || !model->basePose) return;
  for (int b = 0; b < model->numBones; ++b) {
    if (model->boneNames[b] != bone) continue;
    float axis[3][3];
    QuatToAxis(model->basePose[b].quat, axis);
    AxisToAngles(axis, angles);
    return;
  }
}

// Unlinks both sides: the record and the entity are told they have no row before the row is wiped.
// When the owner has already left the pool, only the row is cleared.
void FreeRow(int row) {
  spring_row_t &r = g_springs[row];
  if (r.owner) {
    if (destructible_t *record = DestructibleCl_GetRecord(r.owner - 1)) {
      record->springRow = 0;
      if (destructibleCl_hooks.setSpringRow)
        destructibleCl_hooks.setSpringRow(record->localClient, record->entityNumber, 0);
    }
  }
  r = spring_row_t{};
}

// Steps each spring by updating velocity first and then moving the offset by the new velocity.
// With offset 10, velocity 0, power 20, damp 2 and 50 ms, the pull makes the velocity -10, damping
// makes it -9, and the offset becomes 9.55.
void UpdateSprings(int msec) {
  const float dt = static_cast<float>(msec) * 0.001f;
  for (int row = 0; row < kSpringRows; ++row) {
    spring_row_t &r = g_springs[row];
    if (!r.owner || !r.count) continue;
    const destructible_t *record = DestructibleCl_GetRecord(r.owner - 1);
    if (!record || !record->def) {
      FreeRow(row);
      continue;
    }
    for (int i = 0; i < r.count;) {
      spring_entry_t &e = r.entries[i];
      // The piece number is checked against the current definition. An entry without a constraint
      // has no strengths to read, so it is left as it stands.
      const phys_constraint_t *c = e.piece < record->def->numPieces ? FirstConstraint(record->def->pieces[e.piece]) : nullptr;
      if (!c) {
        ++i;
        continue;
      }
      const float power = ConstraintValue(*c, kPower), damp = ConstraintValue(*c, kDamp);
      float v2 = 0.0f, o2 = 0.0f;
      for (int k = 0; k < 3; ++k) {
        e.velocity[k] -= e.offset[k] * power * dt;
        e.velocity[k] -= e.velocity[k] * damp * dt;
        e.offset[k] += e.velocity[k] * dt;
        v2 += e.velocity[k] * e.velocity[k];
        o2 += e.offset[k] * e.offset[k];
      }
      // Both must be small (lengths under 0.01). At the end of a swing the velocity is near zero
      // while the offset is large, and in the middle it is the other way round.
      if (v2 < 0.0001f && o2 < 0.0001f) {
        // The last entry fills the gap and the index does not advance, so the moved entry still
        // gets its step in this frame.
        r.entries[i] = r.entries[--r.count];
        r.entries[r.count] = spring_entry_t{};
        continue;
      }
      ++i;
    }
    if (!r.count) FreeRow(row);
  }
}

// Visitor for DestructibleCl_ForEachRecord. It puts out each piece whose burn has lasted over a
// minute, and the record's own burnStart stays set, so the burn fraction holds at its end value.
void CheckBurning(destructible_t *record) {
  if (!record->def) {
    record->burnStart = 0;
    return;
  }
  const int now = DestructibleCl_ClientTime(record->localClient);
  for (int p = 0; p < record->def->numPieces && p < DESTRUCTIBLE_MAX_PIECES; ++p) {
    const int burnTime = record->pieceBurn[p].burnTime;
    // In 64 bits: the client's time follows the server's, which can jump across the int range.
    if (burnTime && int64_t{now} - burnTime > kBurnLifetime) DestructibleCl_SetPieceBurning(p, record, false);
  }
}
}  // namespace

// Returns the bone name the transform came from, or 0 when it fell back to the entity's own origin
// and angles. The record must have a definition and the piece must be in range, as neither is
// checked.
int DestructibleCl_GetPieceWorldTransform(const destructible_t *record, int piece, float axis[3][3], float *origin) {
  const destructible_piece_t &p = record->def->pieces[piece];
  if (p.attachBone && p.attachBoneName && destructibleCl_hooks.getTagWorldTransform &&
      destructibleCl_hooks.getTagWorldTransform(record->localClient, record->entityNumber, p.attachBoneName, axis,
                                                origin))
    return p.attachBoneName;
  destructible_cl_entity_t ent;
  GetEntity(record, &ent);
  AnglesToAxis(ent.angles, axis);
  for (int k = 0; k < 3; ++k) origin[k] = ent.origin[k];
  return 0;
}

// Plays out the leaving of one stage and changes no health. DestructibleCl_SetPieceHealth calls it
// once for each stage crossed. Of toStage only the value -1 matters: it means the piece is gone.
// Both point and dir are read without a test.
void DestructibleCl_BreakPieceStage(destructible_t *record, int piece, int fromStage, int toStage, const float *point,
                                    const float *dir, int meansOfDeath) {
  if (fromStage < 0 || fromStage >= DESTRUCTIBLE_STAGES) return;
  const DestructibleDef *def = record->def;
  const destructible_piece_t &p = def->pieces[piece];
  const destructible_stage_t &stage = p.stages[fromStage];
  float axis[3][3], origin[3];
  const int bone = DestructibleCl_GetPieceWorldTransform(record, piece, axis, origin);
  destructible_cl_entity_t ent;
  GetEntity(record, &ent);
  const bool burning = record->pieceBurn[piece].burnTime != 0;
  const int time = DestructibleCl_ClientTime(record->localClient);

  float launch[3] = {dir[0], dir[1], dir[2]};
  float launchPos[3] = {point[0], point[1], point[2]};
  const phys_constraint_t *constraint = FirstConstraint(p);
  // A launch constraint replaces the hit direction with a fixed one, turned by the entity's pitch
  // and yaw. Pitch is positive downwards: with power 100 and a total pitch of -90 degrees, the
  // launch is 100 straight up.
  if (constraint && constraint->type == DESTRUCTIBLE_CONSTRAINT_LAUNCH) {
    const float yaw = (ent.angles[1] + ConstraintValue(*constraint, kYaw)) * 0.017453292f;
    const float pitch = (ent.angles[0] + ConstraintValue(*constraint, kPitch)) * 0.017453292f;
    const float power = ConstraintValue(*constraint, kPower);
    launch[0] = power * std::cos(pitch) * std::cos(yaw);
    launch[1] = power * std::cos(pitch) * std::sin(yaw);
    launch[2] = -power * std::sin(pitch);
    // Scatters the launch position separately on each axis. A scale of 4 moves each coordinate by
    // -4 to just under 4.
    const float spin = ConstraintValue(*constraint, kSpinScale);
    for (float &v : launchPos) v += spin * RandomUnit();
  }

  // Debris are shared by every local client: only the first launches them.
  if (record->localClient == 0) {
    // The fraction runs from 0 to 1 over five seconds, so this is the milliseconds burnt, held at
    // 5000: two seconds give about 2000. -1 marks a piece that is not burning, since 0 is a valid
    // burn time.
    const int burnTime = burning ? DestructibleFloatToInt(DestructibleCl_GetBurnFraction(record) * 5000.0f) : -1;
    for (const XModel *model : stage.spawnModel) {
      if (!model) continue;
      // A model without a physics preset is reported and skipped, and the rest of the list still
      // launches.
      if (!model->physPreset) {
        Com_PrintWarning(CON_CHANNEL_FX, "Spawn model %s for destructible %s doesn't have physPreset.\n",
                         model->name ? model->name : "", def->name ? def->name : "");
        continue;
      }
      if (!destructible_debrisOps.launch) continue;
      const uint16_t id =
          destructible_debrisOps.launch(record->localClient, model, origin, axis, launchPos, launch, meansOfDeath);
      // The id 0xffff is taken as no debris made, so there is nothing to set alight.
      if (id != 0xffff && burnTime >= 0 && destructible_debrisOps.setBurning)
        destructible_debrisOps.setBurning(id, burnTime);
    }
  }
  // When the piece goes for good, its last model becomes debris too. Its physics doll is freed for
  // this local client whatever its number, and the handle is zeroed so that DestructibleCl_Free
  // does not free it again.
  if (stage.model && stage.model->physPreset && toStage == -1) {
    XDoll_Free(record->xdolls[piece]);
    record->xdolls[piece] = 0;
    if (record->localClient == 0 && destructible_debrisOps.launch)
      destructible_debrisOps.launch(record->localClient, stage.model, origin, axis, launchPos, launch, meansOfDeath);
  }

  // Three ways to place the effect, in order: on the piece's bone, bolted to a vehicle or its
  // corpse by entity number, or loose in the world at the piece's transform.
  if (stage.breakEffect) {
    if (bone && destructibleCl_hooks.playFxOnTag) {
      destructibleCl_hooks.playFxOnTag(record->localClient, record->entityNumber, stage.breakEffect,
                                       static_cast<uint16_t>(bone), false);
    } else if (ent.eType == kEntityTypeVehicle || ent.eType == kEntityTypeVehicleCorpse) {
      FX_SpawnEffect(record->localClient, stage.breakEffect, time, origin, axis, record->entityNumber,
                     kVehicleBoltBone, FX_NONE, FX_NONE);
    } else {
      FX_PlayOrientedEffect(record->localClient, stage.breakEffect, time, origin, axis);
    }
  }
  if (stage.breakSound) {
    if (snd_alias_t *alias = SND_PickAliasFromList(stage.breakSound, record->entityNumber)) {
      const int handle = SND_PlaySoundAlias(alias, record->entityNumber, origin);
      SND_AddPlaybackSubtitle(alias, handle);
    }
  }
}

// Lights or puts out one piece. Putting out kills a live effect and clears the piece's burn state,
// but does not touch the record's burnStart.
void DestructibleCl_SetPieceBurning(int piece, destructible_t *record, bool on) {
  destructible_piece_burn_t &burn = record->pieceBurn[piece];
  const int lc = record->localClient;
  if (!on) {
    if (burn.burnEffect && FX_IsEffectHandleValid(lc, burn.burnEffect)) FX_KillEffect(lc, burn.burnEffect);
    burn = destructible_piece_burn_t{};
    return;
  }
  // While burnStart is set, no other piece of the record is lit either. DestructibleCl_Alloc and
  // DestructibleCl_Free clear it.
  if (record->burnStart) return;
  const destructible_piece_t &p = record->def->pieces[piece];
  const int time = DestructibleCl_ClientTime(lc);
  if (p.burnEffect && !(burn.burnEffect && FX_IsEffectHandleValid(lc, burn.burnEffect))) {
    if (p.attachBoneName && destructibleCl_hooks.playFxOnTag) {
      burn.burnEffect = destructibleCl_hooks.playFxOnTag(lc, record->entityNumber, p.burnEffect, p.attachBoneName, true);
    } else {
      destructible_cl_entity_t ent;
      GetEntity(record, &ent);
      float axis[3][3];
      AnglesToAxis(ent.angles, axis);
      burn.burnEffect = FX_SpawnEffect(lc, p.burnEffect, time, ent.origin, axis, FX_NONE, FX_NONE, FX_NONE, FX_NONE);
    }
  }
  // The times are set even when the piece has no burn effect, so the burn fraction and the
  // one-minute limit work without one.
  burn.burnTime = time;
  record->burnStart = time;
}

// How far the record's burn has come: 2500 ms give 0.5, and 5000 ms or more give 1. A clock that
// jumped back gives 0.
float DestructibleCl_GetBurnFraction(const destructible_t *record) {
  if (!record->burnStart) return 0.0f;
  const float f =
      static_cast<float>(int64_t{DestructibleCl_ClientTime(record->localClient)} - record->burnStart) * 0.0002f;
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Pushes the spring of the piece's bone, first claiming a row for the record and an entry for the
// bone if needed. The swing itself comes later, in UpdateSprings.
void DestructibleCl_SpringImpulse(destructible_t *record, int piece, const float *dir, const float *point,
                                  int meansOfDeath) {
  const destructible_piece_t &p = record->def->pieces[piece];
  const phys_constraint_t *constraint = FirstConstraint(p);
  if (!p.attachBoneName || !constraint) return;
  const int poolIndex = DestructibleCl_PoolIndex(record);
  if (poolIndex < 0) return;
  // The record's row counts only if the row names this record as its owner, since rows are cleared
  // and handed out again.
  int row = record->springRow ? record->springRow - 1 : -1;
  if (row < 0 || row >= kSpringRows || g_springs[row].owner != poolIndex + 1) {
    row = -1;
    for (int r = 0; r < kSpringRows; ++r) {
      if (g_springs[r].owner) continue;
      row = r;
      break;
    }
    // With all rows taken, the hit simply causes no wobble.
    if (row < 0) return;
    g_springs[row] = spring_row_t{};
    // Links both ways, each side as index + 1: pool index 4 in row 2 gives owner 5 and springRow
    // 3.
    g_springs[row].owner = static_cast<uint16_t>(poolIndex + 1);
    record->springRow = static_cast<uint8_t>(row + 1);
    if (destructibleCl_hooks.setSpringRow)
      destructibleCl_hooks.setSpringRow(record->localClient, record->entityNumber, row + 1);
  }
  spring_row_t &r = g_springs[row];
  spring_entry_t *entry = nullptr;
  // Entries are matched by bone, so pieces on one bone share an entry, and UpdateSprings takes its
  // strengths from the piece that made it.
  for (int i = 0; i < r.count; ++i)
    if (r.entries[i].bone == p.attachBoneName) entry = &r.entries[i];
  if (!entry) {
    if (r.count >= kSpringEntries) return;
    entry = &r.entries[r.count++];
    *entry = spring_entry_t{};
    entry->bone = p.attachBoneName;
    entry->piece = piece;
    // Rest angles come from the base piece's first model, whose skeleton the attach bone is looked
    // up in.
    BaseAngles(record->def->pieces[0].stages[0].model, p.attachBoneName, entry->base);
  }
  const bool blast = meansOfDeath == DESTRUCTIBLE_MOD_GRENADE_SPLASH ||
                     meansOfDeath == DESTRUCTIBLE_MOD_PROJECTILE_SPLASH ||
                     meansOfDeath == DESTRUCTIBLE_MOD_EXPLOSIVE || meansOfDeath == DESTRUCTIBLE_MOD_BURNED;
  const float gain = blast ? 10.0f : 1.4f;
  // Fire gives a fixed nudge and returns before point and dir are read.
  if (meansOfDeath == DESTRUCTIBLE_MOD_BURNED) {
    entry->velocity[0] += 0.75f;
    entry->velocity[2] += 1.5f;
    return;
  }
  destructible_cl_entity_t ent;
  GetEntity(record, &ent);
  float arm[3], torque[3], axis[3][3];
  // The torque is the arm from the entity's origin to the hit, crossed with the hit direction. A
  // hit straight through the origin gives none.
  for (int k = 0; k < 3; ++k) arm[k] = point[k] - ent.origin[k];
  Vec3Cross(arm, dir, torque);
  AnglesToAxis(entry->base, axis);
  const float along0 = torque[0] * axis[0][0] + torque[1] * axis[0][1] + torque[2] * axis[0][2];
  const float along1 = torque[0] * axis[1][0] + torque[1] * axis[1][1] + torque[2] * axis[1][2];
  // Kicks add to the present velocity, so repeated hits build up. A strength of 0.5 with 10 along
  // the second axis and the bullet gain of 1.4 adds 7 to the first angle's velocity.
  entry->velocity[0] += ConstraintValue(*constraint, kShakeY) * along1 * gain;
  entry->velocity[1] += ConstraintValue(*constraint, kShakeZ) * torque[2] * gain;
  entry->velocity[2] += ConstraintValue(*constraint, kShakeX) * along0 * gain;
}

// Frees the row only if it is still this record's, so a stale number cannot take a row from
// another record.
void DestructibleCl_ReleaseSpringRow(destructible_t *record) {
  const int poolIndex = DestructibleCl_PoolIndex(record);
  const int row = record->springRow - 1;
  if (row >= 0 && row < kSpringRows && g_springs[row].owner == poolIndex + 1) FreeRow(row);
  record->springRow = 0;
}

// Wipes rows without telling records or entities. A record still holding a row number is caught by
// the owner checks elsewhere.
void DestructibleCl_ResetSprings() {
  for (spring_row_t &r : g_springs) r = spring_row_t{};
  g_burnAccumulator = 0;
}

// Writes rest angles plus swing for each live entry and returns how many, at most maxCount. A base
// of 30 with an offset of -2.5 gives 27.5. A record whose row is not its own gives 0.
int DestructibleCl_GetBoneOverrides(int poolIndex, destructible_bone_override_t *overrides, int maxCount) {
  const destructible_t *record = DestructibleCl_GetRecord(poolIndex);
  if (!record || !record->springRow || record->springRow > kSpringRows) return 0;
  const spring_row_t &r = g_springs[record->springRow - 1];
  if (r.owner != poolIndex + 1) return 0;
  int count = 0;
  for (int i = 0; i < r.count && count < maxCount; ++i) {
    destructible_bone_override_t &o = overrides[count++];
    o.bone = static_cast<uint16_t>(r.entries[i].bone);
    for (int k = 0; k < 3; ++k) o.angles[k] = r.entries[i].base[k] + r.entries[i].offset[k];
  }
  return count;
}

void DestructibleCl_Frame(int msec) {
  // Held at the int's end: long frames (a time scale) add more than a check takes off, for hours.
  g_burnAccumulator = HeldInt(int64_t{g_burnAccumulator} + msec);
  // One period comes off per call and the rest carries over: at 16 ms a frame, the 19th frame
  // reaches 304, runs the check and leaves 4.
  if (g_burnAccumulator > kBurnCheckPeriod) {
    g_burnAccumulator -= kBurnCheckPeriod;
    DestructibleCl_ForEachRecord(CheckBurning);
  }
  UpdateSprings(msec);
}

void Destructible_Frame(int msec) { DestructibleCl_Frame(msec); }

// The launcher is set from the start and setBurning is null until something fills it in, so
// DestructibleCl_BreakPieceStage tests both before calling.
destructible_debris_ops_t destructible_debrisOps = {DynEntCl_LaunchPieceModel, nullptr};
