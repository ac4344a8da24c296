// The entity state other clients see of a player, built from the player state after each move: the
// server does it for every client and the client game for its predicted player, with the same code.
#include <cmath>

#include "bgame/bg_local.h"

namespace {

constexpr int EF_DEAD = 0x40000;
constexpr int EF_AIMING = 0x80000;
constexpr int OTHERFLAG_VISIBLE = 0x6;
constexpr int EVENT_RING = 4;

// Events that concern only the player himself stay in his player state.
bool PrivateEvent(int event) {
  switch (event) {
    case EV_FIRE_MELEE:
    case EV_RELOAD_ADDAMMO:
    case EV_RELOAD_START_NOTIFY:
    case EV_STANCE_FORCE_STAND:
    case EV_STANCE_FORCE_CROUCH:
    case EV_STANCE_FORCE_PRONE:
    case EV_SWITCH_OFFHAND:
    case EV_EMPTY_OFFHAND:
    case EV_RESET_ADS:
    case EV_PREP_OFFHAND:
    case EV_USE_OFFHAND:
    case EV_MELEE_BLOOD:
    case EV_BULLET_HIT_CLIENT_SMALL:
    case EV_BULLET_HIT_CLIENT_LARGE:
      return true;
    default:
      return false;
  }
}

void StillTrajectory(trajectory_t *tr, const float *base, bool snap) {
  tr->trType = TR_INTERPOLATE;
  tr->trTime = 0;
  tr->trDuration = 0;
  Vec3Clear(tr->trDelta);
  for (int i = 0; i < 3; ++i) tr->trBase[i] = snap ? std::trunc(base[i]) : base[i];
}

// The share of torso and waist pitch shown while the view height moves into or out of prone.
float PronePitchBlend(const player_state_t *ps) {
  if (ps->viewHeightLerpTime == 0) return 1.0f;
  const int duration = BG_GetViewHeightLerpTime(ps->viewHeightLerpTarget, ps->viewHeightLerpDown);
  // In 64 bits: a server's state may carry a curve's start anywhere in the int range.
  float f = static_cast<float>(int64_t{ps->commandTime} - ps->viewHeightLerpTime) / static_cast<float>(duration);
  f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  return ps->viewHeightLerpDown ? f : 1.0f - f;
}

// A sequence counter of the conversion that is far ahead of the player's sequence wrapped past 255
// and is really behind it.
int Unwrap(int counter, int sequence) { return counter > sequence + 64 ? counter - 256 : counter; }

}  // namespace

void BG_PlayerStateToEntityState(player_state_t *ps, entity_state_t *s, int snap, uint8_t side) {
  StillTrajectory(&s->lerp.pos, ps->origin, snap != 0);
  StillTrajectory(&s->lerp.apos, ps->viewangles, snap != 0);
  s->lerp.u.player.movementDir = static_cast<int16_t>(ps->movementDir);

  s->lerp.eFlags = ps->eFlags;
  if (ps->pm_type >= PM_DEAD) s->lerp.eFlags |= EF_DEAD;
  else s->lerp.eFlags &= ~EF_DEAD;
  if (ps->pm_flags & PMF_SIGHT_AIMING) s->lerp.eFlags |= EF_AIMING;
  else s->lerp.eFlags &= ~EF_AIMING;

  s->un2.anim.legsAnim = ps->legsAnim;
  s->un2.anim.torsoAnim = ps->torsoAnim;
  s->lerp.u.player.leanf = ps->leanf;
  if (ps->eFlags & EF_TURRET) s->otherEntityNum = ps->viewlocked_entNum;
  s->eType = (ps->otherFlags & OTHERFLAG_VISIBLE) ? ET_PLAYER : ET_INVISIBLE;
  s->clientNum = ps->clientNum;
  s->weapon = ps->weapon & 0xff;
  s->weaponModel = ps->weaponModels[ps->weapon & 0xff];
  s->groundEntityNum = ps->groundEntityNum & 0xffff;

  const bool prone = ps->viewHeightTarget == 11 || (ps->viewHeightTarget == 22 && ps->waterLevel == 0);
  if (prone) {
    const float b = PronePitchBlend(ps);
    s->un2.anim.fTorsoPitch = BG_AngleNormalize180(ps->fTorsoPitch) * b;
    s->un2.anim.fWaistPitch = BG_AngleNormalize180(ps->fWaistPitch) * b;
  } else {
    s->un2.anim.fTorsoPitch = 0.0f;
    s->un2.anim.fWaistPitch = 0.0f;
  }

  const int sequence = ps->eventSequence;
  int p = Unwrap(ps->entityEventParmSequence, sequence);
  if (p < sequence) {
    if (p < sequence - EVENT_RING) p = sequence - EVENT_RING;
    s->eventParm = ps->eventParms[p & (EVENT_RING - 1)] & 0xff;
    p = (p + 1) & 0xff;
  } else {
    s->eventParm = 0;
  }
  ps->entityEventParmSequence = p;

  const bg_side_callbacks_t &row = bgSideCallbacks[side];
  int q = Unwrap(ps->entityEventSequence, sequence);
  if (q < sequence - EVENT_RING) q = sequence - EVENT_RING;
  for (; q < sequence; ++q) {
    const int slot = q & (EVENT_RING - 1);
    const int event = ps->events[slot];
    if (row.weaponEventHook) row.weaponEventHook(s->number, event);
    if (PrivateEvent(event)) continue;
    const int to = s->eventSequence & (EVENT_RING - 1);
    s->events[to] = event;
    s->eventParms[to] = ps->eventParms[slot];
    s->eventSequence = (s->eventSequence + 1) & 0xff;
  }
  ps->entityEventSequence = sequence;

  s->loopSound =
      static_cast<int>(static_cast<uint32_t>(ps->loopSound[0]) | static_cast<uint32_t>(ps->loopSound[1]) << 16);

  if (ps->eFlags & EF_VEHICLE) {
    s->otherEntityNum = ps->viewlocked_entNum & 0xffff;
    s->lerp.u.player.vehicleAnimBoneIndex = ps->vehicleAnimBoneIndex;
    s->lerp.u.player.vehicleSeat = ps->vehiclePos;
    s->lerp.u.player.vehicleType = ps->vehicleType;
  }
}
