// The player model's animation each frame: legs and torso yaw swinging toward the view and the
// movement, the entity state's legs and torso animations blended into the player's tree with blend
// times from stance and movement, rates from the ground speed, the aim and lean angles of the spine,
// neck and head chasing their targets, model rebuilds, and the legs' root motion.
#include <cmath>
#include <cstring>

#include "bgame/bg_animation_local.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons.h"
#include "script/script_public.h"

namespace {

constexpr int EF_CROUCHING = 0x4;
constexpr int EF_PRONE = 0x8;
constexpr int EF_DEAD_BLEND = 0x10;
constexpr int EF_VEHICLE_EXITING = 0x10000;
constexpr int EF_LOCKED_YAW = 0x8000;
constexpr int EF_VIEW_LOCKED = 0x40000;
constexpr int EF_AIMING = 0x80000;
constexpr float kBoneAngleSpeed = 0.36f;  // degrees per ms
constexpr float kOffsetSpeed = 0.1f;      // units per ms
// The single-precision number one step above 3.75.
constexpr float kLegsLeanRoll = 3.7500002f;

// Wraps an angle into -180 up to but not including 180: 270 becomes -90, and 180 becomes -180.
float Norm(float a) { return a - 360.0f * floorf(a / 360.0f + 0.5f); }
// The signed shortest turn from b to a: Diff(350, 10) is -20, not 340.
float Diff(float a, float b) { return Norm(a - b); }

// One bit per movetype, joined from two 32-bit words. Several bits may be set, because
// BG_UpdateConditionsFromEntityState copies an animation's whole movetypes mask.
uint64_t MoveMask(const cg_client_info_t *ci) { return BG_ConditionMask(ci->conditionValues[ANIM_COND_MOVETYPE]); }
bool Climbing(const cg_client_info_t *ci) {
  return (MoveMask(ci) & ((1ull << ANIM_MT_CLIMBUP) | (1ull << ANIM_MT_CLIMBDOWN))) != 0;
}

float FrameTime() { return globalScriptData ? static_cast<float>(globalScriptData->frameTime) : 0.0f; }

bool IkEnabled() {
  const dvar_t *ik = Dvar_FindVar("ik_enable");
  return ik && ik->current.enabled;
}

// Node 0 stands for not found, so null covers a missing tree, an empty one and an animation that
// isn't in it.
xanim_info_t *InfoOf(const xanim_tree_t *tree, int anim) {
  if (!tree || !tree->root) return nullptr;
  const uint16_t node = XAnimFindInfo_r(tree, anim, tree->root);
  return node ? &g_xanimInfo[node] : nullptr;
}

// For conditions stored as bits. Bit 35 puts 8 in the second word and 0 in the first; a bit
// outside 0 to 63 clears both.
void SetExactly(cg_client_info_t *ci, int condition, int bit) {
  const uint64_t mask = bit >= 0 && bit < 64 ? 1ull << bit : 0;
  ci->conditionValues[condition][0] = static_cast<uint32_t>(mask);
  ci->conditionValues[condition][1] = static_cast<uint32_t>(mask >> 32);
}
// For conditions stored as plain numbers; the second word is cleared so that nothing left there is
// read as part of the mask.
void SetValue(cg_client_info_t *ci, int condition, uint32_t value) {
  ci->conditionValues[condition][0] = value;
  ci->conditionValues[condition][1] = 0;
}

bool Moves(const player_anim_t *anim) { return anim && anim->moveSpeed != 0.0f; }
bool Loops(const player_anim_t *anim) { return anim && (anim->flags & ANIMFL_LOOPING); }

// Lands exactly on the target once it is within one step, so the value can't overshoot and
// oscillate.
void MoveToward(float *value, float target, float step) {
  const float d = target - *value;
  if (d > step) *value += step;
  else if (d < -step) *value -= step;
  else *value = target;
}

}  // namespace

// Turns an angle toward its destination with a dead zone: at rest it stays put until the gap
// exceeds swingTolerance, then *swinging keeps it turning on later frames until it arrives. Both
// angle and flag belong to the caller and must persist between frames.
void BG_SwingAngles(float destination, float swingTolerance, float clampTolerance, float speed, float *angle,
                    int *swinging) {
  if (!*swinging) {
    if (fabsf(Diff(destination, *angle)) <= swingTolerance) return;
    *swinging = 1;
  }
  // The turn is faster the wider the gap. At 40 degrees the scale is 2, so speed 0.2 over 50 ms
  // moves 20 degrees; from 10 degrees down the scale stays at 0.5, which lets the swing finish
  // instead of creeping.
  const float swing = Diff(destination, *angle);
  float scale = fabsf(swing) * 0.05f;
  if (scale < 0.5f) scale = 0.5f;
  const float move = FrameTime() * scale * speed;
  if (swing > 0.0f && swing > move) {
    *angle += move;
  } else if (swing < 0.0f && swing < -move) {
    *angle -= move;
  } else {
    *angle += swing;
    *swinging = 0;
  }
  *angle = Norm(*angle);
  // However slow the swing, the angle may lag by no more than clampTolerance: a gap of 120 with a
  // clamp of 90 is cut to 90. A clamp of 0 snaps to the destination.
  const float left = Diff(destination, *angle);
  if (left > clampTolerance) *angle = Norm(destination - clampTolerance);
  else if (left < -clampTolerance) *angle = Norm(destination + clampTolerance);
}

void BG_PlayerAngles(const entity_state_t *es, cg_client_info_t *ci) {
  const int eFlags = es->lerp.eFlags;
  const float yaw = Norm(ci->viewAngles[1]);
  const float m = ci->moveYawOffset;
  const float speed = BG_DvarValue(bg_swingSpeed, 0.2f);
  const bool turret = (eFlags & EF_TURRET) != 0;
  const bool climbing = Climbing(ci);
  const uint64_t idleBits = (1ull << ANIM_MT_IDLE) | (1ull << ANIM_MT_IDLECR);
  // Outside a plain idle both halves are marked as swinging, which takes away the legs' dead zone
  // below. Firing while idle frees only the torso, so the feet can stay planted.
  if (turret || climbing || (eFlags & EF_LOCKED_YAW) || !(MoveMask(ci) & idleBits)) {
    ci->legs.yawing = 1;
    ci->torso.yawing = 1;
    ci->torso.pitching = 1;
  } else if (ci->conditionValues[ANIM_COND_FIRING][0]) {
    ci->torso.yawing = 1;
    ci->torso.pitching = 1;
  }

  // The tests run in order of precedence, and the first match sets both targets. The moveYawOffset
  // turns the legs toward the movement, while the torso mostly keeps to the view.
  float torsoTarget, legsTarget, torsoClamp = 90.0f;
  if (eFlags & EF_VIEW_LOCKED) {
    torsoTarget = legsTarget = yaw;
  } else if (climbing) {
    torsoTarget = legsTarget = yaw + m;
    // A clamp of 0 makes the torso follow the ladder's direction at once.
    torsoClamp = 0.0f;
  } else if (eFlags & EF_LOCKED_YAW) {
    torsoTarget = legsTarget = yaw;
  } else if (eFlags & EF_PRONE) {
    torsoTarget = yaw;
    legsTarget = yaw + m;
  } else if (eFlags & EF_FIRING) {
    torsoTarget = yaw;
    legsTarget = yaw + m;
    // Firing halves the allowed lag, so the torso stays nearer to the aim.
    torsoClamp = 45.0f;
  } else if (eFlags & EF_AIMING) {
    torsoTarget = yaw;
    legsTarget = yaw + m;
  } else {
    torsoTarget = yaw + BG_DvarValue(player_move_factor_on_torso, 0.0f) * m;
    legsTarget = yaw + m;
  }
  BG_SwingAngles(torsoTarget, 0.0f, torsoClamp, speed, &ci->torso.yawAngle, &ci->torso.yawing);

  // A strafe animation already shows the sideways steps, so the legs face the view; adding the
  // movement offset as well would turn them twice.
  const bool strafing = ci->legs.animation && (ci->legs.animation->flags & (ANIMFL_STRAFE_LEFT | ANIMFL_STRAFE_RIGHT));
  if (eFlags & EF_VIEW_LOCKED) {
    BG_SwingAngles(yaw, 0.0f, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
  } else if (eFlags & EF_PRONE) {
    ci->legs.yawing = 0;
    ci->legs.yawAngle = yaw;
  } else if (strafing) {
    ci->legs.yawing = 0;
    BG_SwingAngles(yaw, 0.0f, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
  } else {
    // At the default, resting legs wait until their target is more than 20 degrees away. Once
    // started, the tolerance is 0, so they turn all the way and not just back to the edge of the
    // dead zone.
    const float tolerance = ci->legs.yawing ? 0.0f : BG_DvarValue(bg_legYawTolerance, 20.0f);
    BG_SwingAngles(legsTarget, tolerance, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
  }
  // Applied after the swings so that their result is overwritten: on a turret or ladder the body
  // has no lag at all.
  if (turret) {
    ci->legs.yawAngle = yaw;
    ci->torso.yawAngle = yaw;
  } else if (climbing) {
    ci->legs.yawAngle = yaw + m;
    ci->torso.yawAngle = yaw + m;
  }

  float pitch = 0.0f;
  if (!(eFlags & EF_VIEW_LOCKED) && !turret && !climbing && eFlags != EF_LOCKED_YAW) {
    pitch = ci->viewAngles[0];
    // Makes the pitch signed before it is scaled: 350 becomes -10, and then -20 when inverse
    // kinematics is off.
    if (pitch > 180.0f) pitch -= 360.0f;
    pitch *= IkEnabled() ? 1.0f : 2.0f;
  }
  BG_SwingAngles(pitch, 0.0f, 45.0f, 0.15f, &ci->torso.pitchAngle, &ci->torso.pitching);
}

// Rebuilds the script conditions from the entity state alone. Enumerated conditions such as the
// weapon class go in as bits, simple states as numbers, and the two forms must not be mixed for
// one condition.
void BG_UpdateConditionsFromEntityState(const entity_state_t *es, cg_client_info_t *ci) {
  const int eFlags = es->lerp.eFlags;
  const weapon_def_t *weapDef = BG_GetWeaponDef(es->weapon);
  SetExactly(ci, ANIM_COND_PLAYERANIMTYPE, weapDef->playerAnimType);
  SetExactly(ci, ANIM_COND_WEAPONCLASS, weapDef->weaponClass);
  SetValue(ci, ANIM_COND_WEAPON_POSITION, (eFlags & EF_AIMING) ? 1 : 0);
  const int seat = es->lerp.u.player.vehicleSeat;
  const bool gunnerSeat = (eFlags & EF_VEHICLE) && seat >= 1 && seat <= 4;
  SetValue(ci, ANIM_COND_MOUNTED, ((eFlags & EF_TURRET) || gunnerSeat) ? 1 : 0);
  SetValue(ci, ANIM_COND_UNDERHAND, ci->viewAngles[0] > 0.0f ? 1 : 0);
  SetValue(ci, ANIM_COND_CROUCHING, (eFlags & EF_CROUCHING) ? 1 : 0);
  SetValue(ci, ANIM_COND_FIRING, (eFlags & EF_FIRING) ? 1 : 0);
  const player_anim_t *legs = BG_GetAnimationForIndex(es->un2.anim.legsAnim);
  // An animation that names no movetypes leaves the previous mask in place, so the movement last
  // known still guides the angles.
  if (legs->movetypes) {
    ci->conditionValues[ANIM_COND_MOVETYPE][0] = static_cast<uint32_t>(legs->movetypes);
    ci->conditionValues[ANIM_COND_MOVETYPE][1] = static_cast<uint32_t>(legs->movetypes >> 32);
  }
  // The same codes as BG_UpdateStrafeCondition: 0 for none, 1 for left, 2 for right.
  SetValue(ci, ANIM_COND_STRAFING,
           (legs->flags & ANIMFL_STRAFE_LEFT)    ? 1
           : (legs->flags & ANIMFL_STRAFE_RIGHT) ? 2
                                                 : 0);
  if ((eFlags & EF_VEHICLE) && !(eFlags & EF_VEHICLE_EXITING)) SetExactly(ci, ANIM_COND_VEHICLE_SEAT_TO, seat);
}

// Forgets an animation whose node is gone from the tree or has lost all its weight. The next
// BG_RunLerpFrameRate then sees a different number and starts it again, where it would otherwise
// take it as still playing.
void BG_ClearStaleLerpFrame(const xanim_tree_t *tree, lerp_frame_t *lf) {
  if (!lf->animationNumber) return;
  const xanim_info_t *info = InfoOf(tree, lf->animationNumber & ~ANIM_TOGGLEBIT);
  if (info && info->weight != 0.0f) return;
  lf->animationNumber = 0;
  lf->animation = nullptr;
  lf->animationTime = 150;
}

void BG_SetNewAnimation(int localClientNum, cg_client_info_t *ci, lerp_frame_t *lf, const entity_state_t *es,
                        int newAnimation) {
  anim_script_data_t *data = globalScriptData;
  // Without a model object nothing in lf is changed, so the number still differs next frame and
  // the start is tried again.
  DObj *obj = data->getEntityDObj ? data->getEntityDObj(es->number, localClientNum) : nullptr;
  if (!obj) return;
  const bool isLegs = lf == &ci->legs;
  // Number and animation are saved before lf is overwritten; the fade-out, the blend time and the
  // phase all need the old ones.
  const int oldNumber = lf->animationNumber & ~ANIM_TOGGLEBIT;
  const player_anim_t *oldAnim = lf->animation;
  // Stored with its toggle bit, so the same animation sent with the bit flipped counts as new and
  // is started again. The bit is stripped wherever the number serves as an index.
  lf->animationNumber = newAnimation;
  const int index = newAnimation & ~ANIM_TOGGLEBIT;
  // Negative too: a field the delta coder kept from an entity of another type holds any word.
  if (index < 0 || index >= data->numAnimations)
    Com_Error(ERR_DROP,
              "\x15"
              "Player animation index out of range (%i): %i",
              data->numAnimations, index);
  player_anim_t *anim = nullptr;
  if (index) {
    anim = &data->animations[index];
    lf->animation = anim;
    lf->animationTime = anim->initialLerp;
    if (isLegs && (BG_IsCrouchingAnim(oldNumber) != BG_IsCrouchingAnim(index) ||
                   BG_IsProneAnim(oldNumber) != BG_IsProneAnim(index)))
      // Held at the int's end: the client's time follows the server's.
      ci->stanceChangeTime = HeldInt(int64_t{data->time} + 400);
  } else {
    lf->animation = nullptr;
    lf->animationTime = 200;
  }

  // The first legs animation appears at once. Otherwise the animation's own blend time comes
  // first, then 0 for turret animations, 120 ms into movement, 250 ms from movement to rest and
  // 170 ms between two resting ones.
  int blend;
  if (isLegs && !oldAnim) {
    blend = 0;
  } else if (anim) {
    if (lf->animationTime > 0) blend = lf->animationTime;
    else if (anim->flags & ANIMFL_TURRETANIM) blend = 0;
    else if (Moves(anim)) blend = 120;
    else blend = Moves(oldAnim) ? 250 : 170;
  } else {
    blend = lf->animationTime < 200 ? 200 : lf->animationTime;
    if (Moves(oldAnim)) blend = 250;
  }
  // Wide: the time may have jumped by the int's whole range since the stance change.
  const int64_t stanceDelay = int64_t{ci->stanceChangeTime} - data->time;
  // No blend may end before the stance change does. A crouch begun at time 1000 ends at 1400, so
  // an animation starting at 1100 with a blend of 120 gets 300 instead. This applies to the torso
  // as well as the legs.
  if (blend < stanceDelay) blend = HeldInt(stanceDelay);
  lf->animationTime = blend;
  const float blendSeconds = static_cast<float>(blend) * 0.001f;

  xanim_tree_t *tree = obj->animTree;
  float phase = 0.0f;
  // Going from one looping movement to another keeps the phase, so the feet don't jump. Otherwise
  // it comes from the clock and the client's phaseOffset: time 12340 with period 1000 and offset 2
  // gives 0.34 + 0.72 = 1.06, wrapped to 0.06.
  if (Moves(anim) && Loops(anim)) {
    if (Moves(oldAnim) && Loops(oldAnim)) {
      phase = XAnimGetTime(tree, oldNumber);
    } else {
      const bool primitive = oldAnim && !(oldAnim->flags & ANIMFL_BLENDNODE);
      const int period = primitive ? 200 + oldAnim->duration : 1000;
      const float p = static_cast<float>(data->time % period) / static_cast<float>(period) + 0.36f * ci->phaseOffset;
      phase = p - floorf(p);
    }
  }
  if (oldAnim) XAnimClearTreeGoalWeights(oldNumber, obj, blendSeconds);

  if (anim) {
    // A waiting model rebuild is released as the torso starts an animation; BG_UpdatePlayerDObj
    // then acts on dobjDirty.
    if (!isLegs && ci->pendingDObjRebuild) {
      ci->pendingDObjRebuild = 0;
      ci->dobjDirty = 1;
    }
    if (anim->flags & ANIMFL_DEATHANIM) {
      if (anim->flags & ANIMFL_LOOPING) Com_Error(ERR_DROP, "death animation '%s' is looping", anim->name);
      // With the blend flag the death plays from its beginning. Without it the animation gets full
      // weight at once and is set to time 1.0, its last pose, so the body doesn't fall again.
      if (es->lerp.eFlags & EF_DEAD_BLEND) {
        XAnimSetGoalWeightAndChildren(index, obj, 1.0f, blendSeconds, 1.0f, 0, 0, false);
      } else {
        XAnimSetCompleteGoalWeight(index, obj);
        XAnimSetTime(tree, index, 1.0f);
      }
    } else {
      // Read before the goal weight is set. Only an animation that had no weight gets the new
      // phase; one still fading out continues from its own time.
      const bool wasOff = XAnimGetWeight(tree, index) == 0.0f;
      const uint16_t flags = static_cast<uint16_t>(anim->restart + (localClientNum >= 0 ? 2 : 0));
      XAnimSetGoalWeightAndChildren(index, obj, 1.0f, blendSeconds, 1.0f, 0, flags, !isLegs);
      if (Moves(anim) && wasOff) XAnimSetTime(tree, index, phase);
    }
  }
  // The torso's and the legs' parent nodes share the upper body. A torso animation takes weight 1
  // and leaves the legs 0.01, so it dominates; without one the legs' node goes back to full
  // weight. Both use the same blend time.
  if (!isLegs) {
    const uint16_t flags = static_cast<uint16_t>(anim ? anim->restart : 0);
    XAnimSetGoalWeight(data->torsoAnim, obj, anim ? 1.0f : 0.0f, blendSeconds, 1.0f, 0, flags, false);
    XAnimSetGoalWeight(data->legsAnim, obj, anim ? 0.01f : 1.0f, blendSeconds, 1.0f, 0, flags, false);
  }
}

void BG_RunLerpFrameRate(int newAnimation, cg_client_info_t *ci, lerp_frame_t *lf, int localClientNum,
                         const entity_state_t *es) {
  anim_script_data_t *data = globalScriptData;
  // The second test catches a frame that has the right number but no animation behind it.
  if (newAnimation != lf->animationNumber || (!lf->animation && (newAnimation & ~ANIM_TOGGLEBIT)))
    BG_SetNewAnimation(localClientNum, ci, lf, es, newAnimation);
  const player_anim_t *anim = lf->animation;
  const float *pos = es->lerp.pos.trBase;
  if (anim && anim->moveSpeed != 0.0f && lf->oldFrameSnapshotTime) {
    // Distance is measured once per snapshot, since positions are taken from snapshots; frames in
    // between keep the last scale.
    if (lf->oldFrameSnapshotTime != data->snapshotTime) {
      // Ladder animations are matched to vertical travel, the others to horizontal travel.
      const bool climb = (anim->flags & ANIMFL_LADDERANIM) != 0;
      const float dx = pos[0] - lf->oldFramePos[0], dy = pos[1] - lf->oldFramePos[1];
      const float distance = climb ? fabsf(pos[2] - lf->oldFramePos[2]) : sqrtf(dx * dx + dy * dy);
      // Wide: snapshot times are the server's, which may jump by the int's whole range.
      const float seconds = static_cast<float>(int64_t{data->snapshotTime} - lf->oldFrameSnapshotTime) * 0.001f;
      // Real speed over the speed the animation was made for: 10 units in 50 ms is 200 per second,
      // which for a moveSpeed of 160 gives 1.25.
      float scale = (anim->flags & ANIMFL_SCRIPTEVENT) ? 1.0f : distance / seconds / anim->moveSpeed;
      Vec3Copy(pos, lf->oldFramePos);
      lf->oldFrameSnapshotTime = data->snapshotTime;
      // A slow mover keeps at least a tenth of the rate so the legs don't freeze, except on a
      // ladder, where below 0.01 the climb stops completely.
      if (scale < 0.1f) {
        scale = (climb && scale < 0.01f) ? 0.0f : 0.1f;
      } else if (climb) {
        if (scale > 4.0f) scale = 4.0f;
      } else {
        // The cap falls in a line from 3 at moveSpeed 20 to 2 at 150, so 85 gives 2.5. Slow
        // animations may be sped up more than fast ones.
        const float limit = anim->moveSpeed > 150.0f  ? 2.0f
                            : anim->moveSpeed < 20.0f ? 3.0f
                                                      : 3.0f - (anim->moveSpeed - 20.0f) / 130.0f;
        if (scale > limit) scale = limit;
      }
      lf->animSpeedScale = scale;
    }
  } else {
    // Without a moving animation, or without an earlier sample, the rate is normal and the
    // position is only recorded, giving the next measurement a starting point.
    lf->animSpeedScale = 1.0f;
    Vec3Copy(pos, lf->oldFramePos);
    lf->oldFrameSnapshotTime = data->snapshotTime;
  }
  if (xanim_info_t *info = anim ? InfoOf(ci->animTree, lf->animationNumber & ~ANIM_TOGGLEBIT) : nullptr)
    info->rate = lf->animSpeedScale;
}

// The order matters: the angles use the conditions left from before this call, stale frames are
// cleared before the new numbers are compared, and the legs run before the torso so that a stance
// change also lengthens the torso's blend.
void BG_UpdatePlayerAnims(cg_client_info_t *ci, int localClientNum, const entity_state_t *es) {
  BG_PlayerAngles(es, ci);
  BG_UpdateConditionsFromEntityState(es, ci);
  BG_ClearStaleLerpFrame(ci->animTree, &ci->legs);
  BG_ClearStaleLerpFrame(ci->animTree, &ci->torso);
  // With no torso animation to wait for, the pending rebuild is released now.
  if (ci->pendingDObjRebuild && !(ci->torso.animationNumber & ~ANIM_TOGGLEBIT)) {
    ci->pendingDObjRebuild = 0;
    ci->dobjDirty = 1;
  }
  BG_RunLerpFrameRate(es->un2.anim.legsAnim, ci, &ci->legs, localClientNum, es);
  BG_RunLerpFrameRate(es->un2.anim.torsoAnim, ci, &ci->torso, localClientNum, es);
}

// Fills eight rows: lower, middle and upper back, neck, head, the waist's pitch correction, the
// legs, and last the model's offset, which is in units and not degrees.
void BG_CalcBoneAngleTargets(const entity_state_t *es, const cg_client_info_t *ci, float (*targets)[3]) {
  // Cleared first, so the early return for turrets, vehicles and swimming leaves a neutral pose
  // that the bones ease back to.
  for (int i = 0; i < 8; ++i) targets[i][0] = targets[i][1] = targets[i][2] = 0.0f;
  const int eFlags = es->lerp.eFlags;
  const int lowest = BG_GetConditionLowestBit(ci);
  if ((eFlags & (EF_TURRET | EF_VEHICLE)) || lowest == ANIM_MT_SWIM || lowest == ANIM_MT_SWIMBK) return;
  const bool crouched = (eFlags & EF_CROUCHING) != 0;
  const bool prone = (eFlags & EF_PRONE) != 0;
  const float viewPitch = Norm(ci->viewAngles[0]);
  const float viewYaw = Norm(ci->viewAngles[1]);
  const float t = Norm(ci->torso.yawAngle);
  const float legsYaw = Diff(ci->legs.yawAngle, ci->viewAngles[1]);
  float p = ci->torso.pitchAngle;
  if (Climbing(ci)) p = 0.0f;
  else if (prone) p = p > 0.0f ? p * 0.5f : p * 0.25f;
  p = Norm(p);
  const float lean = ci->lean;
  // Eases the lean while keeping its sign and its ends: 0.5 becomes 0.75 and 1 stays 1. At 0.75
  // the roll is 34.6875 degrees.
  const float l = (2.0f - fabsf(lean)) * lean;
  float r = Norm(l * 46.25f);
  float h = r;
  const float torsoPitch = es->un2.anim.fTorsoPitch, waistPitch = es->un2.anim.fWaistPitch;
  // Two zero pitches mean there is no slope to follow, so the spine gets no correction.
  const float waistDiff = (torsoPitch == 0.0f && waistPitch == 0.0f) ? 0.0f : Diff(torsoPitch, waistPitch);

  const bool left = lean <= 0.0f;
  const dvar_t *shift = crouched ? (left ? player_lean_shift_crouch_left : player_lean_shift_crouch_right)
                                 : (left ? player_lean_shift_left : player_lean_shift_right);
  float sideways = -(BG_DvarValue(shift, 5.0f) * l);
  float forward = 0.0f;
  float *lower = targets[0], *middle = targets[1], *upper = targets[2], *legs = targets[6];
  if (prone) {
    if (lean != 0.0f) h = r * 0.5f;
    legs[0] = torsoPitch;
    legs[1] = legsYaw;
    legs[2] = 0.0f;
    const float radians = t * static_cast<float>(M_PI) / 180.0f;
    // Moves the model as a prone torso turns: at 90 degrees it goes 24 back and 12 to the side,
    // plus another 16 times l when the lean and the turn have the same sign.
    forward = (1.0f - cosf(radians)) * -24.0f;
    sideways -= sinf(radians) * 12.0f;
    if (sinf(radians) * l > 0.0f) sideways -= (1.0f - cosf(radians)) * l * 16.0f;
    // The prone spine uses fixed shares: the turn goes 0.1 to the middle and 0.8 to the upper
    // back, and the upper back alone takes the aim's pitch.
    Vec3Set(lower, waistDiff, r * -1.2f, r * 0.3f);
    Vec3Set(middle, 0.0f, t * 0.1f - r * 0.2f, r * 0.2f);
    Vec3Set(upper, p, t * 0.8f + r, r * -0.2f);
  } else {
    if (lean != 0.0f) {
      const dvar_t *rotate = crouched ? (lean > 0.0f ? player_lean_rotate_crouch_right : player_lean_rotate_crouch_left)
                                      : (lean > 0.0f ? player_lean_rotate_right : player_lean_rotate_left);
      const float k = BG_DvarValue(rotate, 1.0f);
      r *= k;
      h *= k;
    }
    Vec3Set(legs, 0.0f, legsYaw, l * kLegsLeanRoll);
    // Each back bone takes its own share of pitch, yaw and roll from its dvar's vector; an absent
    // dvar contributes nothing.
    const float ptr[3] = {p, t, r};
    for (int i = 0; i < 3; ++i) {
      lower[i] = (player_AimBlend_Back_Low ? player_AimBlend_Back_Low->current.vector[i] : 0.0f) * ptr[i];
      middle[i] = (player_AimBlend_Back_Mid ? player_AimBlend_Back_Mid->current.vector[i] : 0.0f) * ptr[i];
      upper[i] = (player_AimBlend_Back_Up ? player_AimBlend_Back_Up->current.vector[i] : 0.0f) * ptr[i];
    }
    // Added after the shares, so the slope correction reaches the lower back in full.
    lower[0] += waistDiff;
  }
  // Neck and head follow the view itself and not the lagging torso; only their roll comes from the
  // lean.
  const float view[3] = {viewPitch, viewYaw, h};
  for (int i = 0; i < 3; ++i) {
    targets[3][i] = (player_AimBlend_Neck ? player_AimBlend_Neck->current.vector[i] : 0.0f) * view[i];
    targets[4][i] = (player_AimBlend_Head ? player_AimBlend_Head->current.vector[i] : 0.0f) * view[i];
  }
  // The opposite of waistDiff, so this row balances the slope correction given to the lower back.
  Vec3Set(targets[5], (torsoPitch == 0.0f && waistPitch == 0.0f) ? 0.0f : Diff(waistPitch, torsoPitch), 0.0f, 0.0f);
  Vec3Set(targets[7], forward, sideways, 0.0f);
}

// Eases the stored angles and offset toward the targets at a fixed rate: a 50 ms frame allows up
// to 18 degrees per angle and 5 units per offset axis.
void BG_UpdatePlayerAngles(const entity_state_t *es, cg_client_info_t *ci, int frameTime) {
  float targets[8][3];
  BG_CalcBoneAngleTargets(es, ci, targets);
  const float step = static_cast<float>(frameTime) * kBoneAngleSpeed;
  for (int b = 0; b < 7; ++b)
    for (int i = 0; i < 3; ++i) MoveToward(&ci->boneAngles[b][i], targets[b][i], step);
  const float offsetStep = static_cast<float>(frameTime) * kOffsetSpeed;
  for (int i = 0; i < 3; ++i) MoveToward(&ci->modelOffset[i], targets[7][i], offsetStep);
}

void BG_UpdatePlayerDObj(int localClientNum, DObj *obj, const entity_state_t *es, cg_client_info_t *ci,
                         int attachCollisionBits) {
  anim_script_data_t *data = globalScriptData;
  // Turrets and vehicles count as weapon 0, so getting on or off changes the key and forces a
  // rebuild for an armed player.
  const int weaponKey = (es->lerp.eFlags & (EF_TURRET | EF_VEHICLE)) ? 0 : es->weapon;
  // A client with no valid info or model gives up its animation nodes and its object, and nothing
  // is built in their place.
  if (ci->animTree && (!ci->infoValid || !ci->model[0])) {
    if (ci->animTree->root) XAnimFreeInfo(ci->animTree, ci->animTree->root);
    if (data->freeDObj) data->freeDObj(es->number, localClientNum);
    return;
  }
  // An existing object is kept while weapon, weapon model and dirty flag are unchanged; otherwise
  // it is freed before the new one is made under the same entity number.
  if (obj) {
    if (weaponKey == ci->lastWeapon && es->weaponModel == ci->lastWeaponModel && !ci->dobjDirty) return;
    if (data->freeDObj) data->freeDObj(es->number, localClientNum);
  }
  dobj_model_entry_t models[DOBJ_MAX_SUBMODELS] = {};
  uint16_t count = 0;
  // The body goes in first, with no attach bone, and the weapon and attachment models are added
  // after it.
  models[count++] = {data->registerModel ? data->registerModel(ci->model) : nullptr, 0, 0};
  ci->lastWeapon = weaponKey;
  ci->lastWeaponModel = static_cast<uint8_t>(es->weaponModel);
  if (data->addWeaponModels) count = data->addWeaponModels(models, count, ci);
  const bool inVehicle = (es->lerp.eFlags & EF_VEHICLE) != 0;
  for (int i = 0; i < ANIM_BODY_MODEL_ATTACHMENTS && count < DOBJ_MAX_SUBMODELS; ++i) {
    const char *name = ci->attachModelNames[i];
    // The attachment names are packed from the front, so the first empty one ends the list.
    if (!name[0]) break;
    // In a vehicle only the head stays on.
    if (inVehicle && !strstr(name, "head")) break;
    models[count].model = data->registerModel ? data->registerModel(name) : nullptr;
    models[count].attachBone =
        ci->attachTagNames[i][0] ? Scr_FindString(ci->attachTagNames[i], SCRIPTINSTANCE_SERVER) : 0;
    models[count].ignoreCollision = static_cast<uint8_t>((attachCollisionBits >> i) & 1);
    ++count;
  }
  // The dirty flag is cleared only once an object is made, so a missing tree or callback leaves
  // the rebuild pending.
  if (ci->animTree && data->createDObj) {
    data->createDObj(models, count, ci->animTree, es->number, localClientNum, ci);
    ci->dobjDirty = 0;
  }
}

// Reads the legs' root motion from the start of the animation up to its current time; an animation
// that isn't in the tree is read at time 0.
void BG_GetLegsAnimDelta(const xanim_tree_t *tree, int legsAnim, float *trans, float *rot) {
  const int anim = legsAnim & ~ANIM_TOGGLEBIT;
  float time = 0.0f;
  if (anim) {
    if (const xanim_info_t *info = InfoOf(tree, anim)) time = info->time;
  }
  XAnimGetAbsDelta(globalScriptData->animList, anim, rot, trans, time);
}

void BG_ApplyLegsAnimDelta(const entity_state_t *es, const cg_client_info_t *ci, float *origin, float *angles) {
  float rot[2], trans[3], axis[3][3];
  // The movement is turned into world space with the angles as they were on entry, so it must be
  // added before the rotation below changes them.
  BG_GetLegsAnimDelta(ci->animTree, es->un2.anim.legsAnim, trans, rot);
  AnglesToAxis(angles, axis);
  for (int i = 0; i < 3; ++i) origin[i] += trans[0] * axis[0][i] + trans[1] * axis[1][i] + trans[2] * axis[2][i];
  // The pair holds the sine and cosine of half the turn and needn't have unit length, as h divides
  // the length out. A pair of (1, 1) gives h = 1 and atan2(1, 0), a turn of 90 degrees; (0, 0)
  // can't be divided and means no turn.
  const float lengthSquared = rot[0] * rot[0] + rot[1] * rot[1];
  if (lengthSquared == 0.0f) return;
  const float h = 2.0f / lengthSquared;
  const float theta = atan2f(h * rot[0] * rot[1], 1.0f - h * rot[0] * rot[0]);
  const float c = cosf(theta), s = sinf(theta);
  float turned[3][3];
  for (int i = 0; i < 3; ++i) {
    // Turns the first two axes about the third, so the rotation is around the model's own up axis
    // even when the angles are tilted.
    turned[0][i] = c * axis[0][i] + s * axis[1][i];
    turned[1][i] = c * axis[1][i] - s * axis[0][i];
    turned[2][i] = axis[2][i];
  }
  AxisToAngles(turned, angles);
}
