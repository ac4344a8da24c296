// The movement step: one code path for the client's prediction and the server's client think. The
// side byte of the context only picks the row of the side table; nothing here keeps state between
// steps or reads a clock.
#include <cmath>
#include <cstring>

#include "bgame/bg_local.h"

// Advances a player by one command. BG_SetupPlayerMove fills the move record, BG_PlayerMove cuts
// the command's time into short steps, and BG_PlayerMoveSingle runs each step: it filters the
// input, sets up the step's timing, then takes one path by movement type, turret, mantle or
// ordinary movement. The player state is changed in place and carries results from step to step,
// while the step's locals are zeroed each time. Helpers edit the record's copy of the command, so
// their order decides what input later calls see.
void BG_LeaveLadder(player_state_t *ps) {
  if (!(ps->pm_flags & PMF_LADDER)) return;
  ps->pm_flags &= ~PMF_LADDER;
  ps->pm_flags |= PMF_LADDER_FALL;
}

namespace {

// Heights of the water surface above the player's origin, in ascending order because
// BG_GetWaterLevel stops at the first one not reached. A surface 50 units up passes 3, 24 and 45,
// giving level 3, where swimming begins.
constexpr int WATER_LEVEL_HEIGHTS[5] = {3, 24, 45, 54, 60};

// For the linked and turret paths, which return without a ground trace: the ground fields must be
// cleared by hand or they would keep an older step's ground.
void StopInPlace(player_state_t *ps, player_move_locals_t *pml) {
  ps->groundEntityNum = ENTITYNUM_NONE;
  Vec3Clear(ps->velocity);
  pml->walking = 0;
  pml->groundPlane = 0;
  pml->nearGround = 0;
}

void StopMoves(usercmd_t *cmd) {
  cmd->forwardmove = 0;
  cmd->rightmove = 0;
}

bool OnTurret(const player_state_t *ps) { return (ps->eFlags & EF_TURRET) != 0; }

// Aim update, sprint and the aim-walk flag open most paths of the step.
void AimSprintAimWalk(player_move_t *pm, player_move_locals_t *pml) {
  // The sight flag must be settled first, since BG_UpdateAimWalk reads PMF_SIGHT_AIMING.
  PM_UpdateAimDownSightFlag(pm, pml);
  PM_UpdateSprint(pm, pml);
  BG_UpdateAimWalk(pm);
}

// The button masks add up: a player both frozen and just respawned keeps only the buttons that
// both masks allow, so attack is dropped.
void ApplyFreezes(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  usercmd_t *cmd = &pm->cmd;
  bool frozen = false;
  if ((ps->pm_flags & PMF_FROZEN) || ps->weaponstate == WEAPON_DEPLOYING) {
    cmd->buttons &= BUTTON_STANCE_TOGGLE | BUTTON_CROUCH | BUTTON_PRONE;
    frozen = true;
  }
  if (ps->pm_flags & PMF_RESPAWNED) {
    // Attack stays in the mask because BG_PlayerMoveSingle ends the respawn hold only once attack
    // and prone are both released; stripping it here would hide a held button from that test.
    cmd->buttons &= BUTTON_STANCE_TOGGLE | BUTTON_CROUCH | BUTTON_PRONE | BUTTON_ATTACK;
    frozen = true;
  }
  if (BG_WeaponFreezesMovementWhenFiring(ps->weapon) && ps->weaponstate == WEAPON_FIRING) {
    cmd->buttons &= ~(BUTTON_JUMP | BUTTON_LEANLEFT | BUTTON_LEANRIGHT);
    frozen = true;
  }
  if (frozen) {
    StopMoves(cmd);
    Vec3Clear(ps->velocity);
  }
  // Busy stops the movement input but, unlike the freezes above, leaves the velocity alone.
  if (cmd->buttons & BUTTON_BUSY) {
    cmd->buttons &= 0x8001b02;
    StopMoves(cmd);
  }
}

// While PMF_PRONEMOVE_OVERRIDDEN is set, a prone player's movement input is zeroed later in the
// step. This decides when that hold ends.
void UpdateProneAds(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (!(ps->pm_flags & PMF_PRONEMOVE_OVERRIDDEN)) return;
  if (!(ps->pm_flags & PMF_PRONE) || (BG_WeaponHasAdsOverlayReticle(ps->weapon) && ps->fWeaponPosFrac > 0.0f) ||
      OnTurret(ps)) {
    ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
    return;
  }
  // Only a larger push than in the previous command counts. Going from 0 to 127 tries to leave the
  // sight; holding 127 or flipping it to -127 does not.
  const bool forwardGrew = std::abs(pm->cmd.forwardmove) > std::abs(pm->oldcmd.forwardmove);
  const bool sideGrew = std::abs(pm->cmd.rightmove) > std::abs(pm->oldcmd.rightmove);
  if (forwardGrew || sideGrew) {
    if (PM_ExitAimDownSight(pm)) {
      ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
      BG_AddMoveEvent(ps, EV_RESET_ADS);
    }
    return;
  }
  const int ws = ps->weaponstate;
  // Once the sight is down, the hold also ends without new input, but only in these weapon states.
  // The range test depends on the order of the weapon state enum.
  if (!(ps->pm_flags & PMF_SIGHT_AIMING) &&
      ((ws >= WEAPON_READY && ws <= WEAPON_DROPPING_QUICK) || ws == WEAPON_RELOADING))
    ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
}

void UpdateFiringFlag(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (pm->cmd.buttons & BUTTON_BUSY) ps->eFlags |= EF_BUSY;
  else ps->eFlags &= ~EF_BUSY;
  // Cleared first and worked out anew each step, so every early return below leaves the flag off.
  ps->eFlags &= ~EF_FIRING;
  if (ps->pm_type == PM_INTERMISSION || (ps->pm_flags & PMF_RESPAWNED) || OnTurret(ps)) return;
  if (ps->weaponstate != WEAPON_READY && ps->weaponstate != WEAPON_FIRING) return;
  if (BG_ClipIsEmpty(ps, ps->weapon) || BG_WeaponIsOverheated(ps, ps->weapon) ||
      (ps->weapFlags & WEAPFLAG_OVERHEAT_BLOCK))
    return;
  // A weapon time still running keeps the flag on between shots after the button is released.
  if ((pm->cmd.buttons & BUTTON_ATTACK) || ps->weaponTime > 0) ps->eFlags |= EF_FIRING;
}

// The move's displacement replaces a velocity that the world did not let the player follow; then
// the smoothed horizontal velocity follows and the velocity snaps to whole numbers, alike on both
// sides.
void FixVelocity(player_state_t *ps, const player_move_locals_t *pml) {
  vec3_t moved;
  Vec3Sub(ps->origin, pml->previousOrigin, moved);
  const float frametimeSq = pml->frametime * pml->frametime;
  // Squared lengths are compared, so 0.25 means half the speed. At velocity 200 and a 0.05 second
  // step, a move of 4 units is 80 per second; 6400 is below 10000, so the velocity becomes 80.
  if (Vec3LengthSq(moved) / frametimeSq < 0.25f * Vec3LengthSq(ps->velocity)) {
    for (int i = 0; i < 3; ++i) ps->velocity[i] = moved[i] / pml->frametime;
  }
  // The step length is also the blend weight: a 0.05 second step closes 5 percent of the gap. The
  // cap at 1 prevents overshoot.
  const float f = pml->frametime < 1.0f ? pml->frametime : 1.0f;
  for (int i = 0; i < 2; ++i) ps->oldVelocity[i] += (ps->velocity[i] - ps->oldVelocity[i]) * f;
  for (int i = 0; i < 3; ++i) ps->velocity[i] = std::rint(ps->velocity[i]);
}

}  // namespace

void PmoveRecord_Construct(player_move_t *pm) { pm->collisionCache.Construct(); }

// The cast assigns only the base part, so members declared in player_move_t itself keep their
// values.
void BG_ClearPlayerMoveState(player_move_t *pm) { static_cast<player_move_state_t &>(*pm) = {}; }

void BG_SetupPlayerMove(player_move_t *pm, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd,
                        uint8_t side, int localClientNum) {
  BG_ClearPlayerMoveState(pm);
  pm->ps = ps;
  // The commands are copied, so the step's edits do not reach the caller's; the player state is
  // held by pointer and must outlive the move.
  pm->cmd = *cmd;
  pm->oldcmd = *oldcmd;
  pm->side = side;
  pm->localClientNum = localClientNum;
  if (ps->pm_type == PM_SPECTATOR) pm->traceMask = MASK_SPECTATOR;
  else pm->traceMask = ps->pm_type < PM_DEAD ? MASK_PLAYERSOLID : MASK_DEADSOLID;
}

void BG_PlayerMove(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int finalTime = pm->cmd.serverTime;
  // A command older than the state is ignored. One with an equal time runs no step but still
  // empties the touch list.
  if (ps->commandTime > finalTime) return;
  // In 64 bits: a command time from a server's snapshot can lie anywhere below the command's.
  if (int64_t{finalTime} - ps->commandTime > PMOVE_MAX_CATCHUP_MSEC)
    ps->commandTime = finalTime - PMOVE_MAX_CATCHUP_MSEC;
  pm->touchCount = 0;
  while (ps->commandTime != finalTime) {
    int msec = finalTime - ps->commandTime;
    // The last step takes the remainder, so the time lands exactly on finalTime, as the loop's
    // inequality test needs. Progress relies on BG_PlayerMoveSingle setting commandTime.
    if (msec > PMOVE_MAX_STEP_MSEC) msec = PMOVE_MAX_STEP_MSEC;
    pm->cmd.serverTime = ps->commandTime + msec;
    BG_PlayerMoveSingle(pm);
    // Makes a button press count as new in the first step only; otherwise night vision would
    // toggle again in each step.
    pm->oldcmd = pm->cmd;
  }
}

void BG_PlayerMoveSingle(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  BG_UpdateConditionsFromPlayerState(pm);
  // Until the real level is read further down, a view height target of 22 therefore counts as
  // prone in the stance test.
  ps->waterLevel = 0;
  // Set before the freezes, so a frozen player does not charge.
  if (ps->pm_flags & PMF_MELEE_CHARGE) pm->cmd.forwardmove = 127;
  ApplyFreezes(pm);
  ps->pm_flags &= ~PMF_PRONE_BLOCKED;
  if (ps->pm_type >= PM_DEAD) pm->traceMask &= ~BG_CONTENTS_BODY;
  UpdateProneAds(pm);
  const bool proneStance = BG_GetStanceFromViewHeight(ps) == 1;
  // Prone aiming holds the player still, except with an overlay reticle that has begun to come up.
  if ((ps->pm_flags & PMF_SIGHT_AIMING) && proneStance &&
      (!BG_WeaponHasAdsOverlayReticle(ps->weapon) || ps->fWeaponPosFrac <= 0.0f))
    StopMoves(&pm->cmd);
  UpdateFiringFlag(pm);
  if (ps->pm_type < PM_DEAD && !(pm->cmd.buttons & (BUTTON_ATTACK | BUTTON_PRONE))) ps->pm_flags &= ~PMF_RESPAWNED;

  player_move_locals_t pml;
  memset(&pml, 0, sizeof(pml));
  // Must be read before commandTime moves on, or the step length would be lost.
  int msec = pm->cmd.serverTime - ps->commandTime;
  // At least 1 ms, because FixVelocity divides by the frame time.
  if (msec < 1) msec = 1;
  if (msec > 200) msec = 200;
  pml.msec = msec;
  ps->commandTime = pm->cmd.serverTime;
  // FixVelocity measures the step's displacement from here, so this must precede anything that
  // moves the player.
  Vec3Copy(ps->origin, pml.previousOrigin);
  Vec3Copy(ps->velocity, pml.previousVelocity);
  pml.frametime = static_cast<float>(msec) * 0.001f;

  BG_UpdateAimSpreadScale(pm, &pml);
  BG_UpdateViewAngles(pm, &pml);
  ps->waterLevel = BG_GetWaterLevel(pm);
  AnglesToVectors(ps->viewangles, pml.forward, pml.right, pml.up);

  // With no input the flag keeps its last value. It is read before the stops below, so it follows
  // the player's intent even when movement is denied.
  if (pm->cmd.forwardmove < 0) ps->pm_flags |= PMF_BACKWARDS_RUN;
  else if (pm->cmd.forwardmove > 0 || pm->cmd.rightmove != 0) ps->pm_flags &= ~PMF_BACKWARDS_RUN;
  if (ps->pm_type >= PM_LASTSTAND) StopMoves(&pm->cmd);
  if (proneStance && (ps->pm_flags & PMF_PRONEMOVE_OVERRIDDEN)) StopMoves(&pm->cmd);
  ps->mantleState.flags &= ~0x50;
  PM_UpdateMeleeCharge(pm, &pml);

  // Cases that return skip FixVelocity, so their velocity is neither corrected nor rounded here.
  switch (ps->pm_type) {
    case PM_NORMAL_LINKED:
    case PM_DEAD_LINKED:
      BG_LeaveLadder(ps);
      StopInPlace(ps, &pml);
      BG_UpdateScriptedAnim(pm);
      AimSprintAimWalk(pm, &pml);
      BG_DropTimers(pm, &pml);
      PM_CheckDuck(pm, &pml);
      PM_Footsteps(pm, &pml);
      BG_UpdatePlayerWeapon(pm, &pml);
      // Only the occupant in position 0 who is locked to an entity drives.
      if ((ps->eFlags & EF_VEHICLE) && ps->vehiclePos == 0 && ps->viewlocked_entNum != ENTITYNUM_NONE)
        BG_DriveVehicle(pm);
      return;
    case PM_NOCLIP:
    case PM_UFO:
      BG_LeaveLadder(ps);
      AimSprintAimWalk(pm, &pml);
      BG_DropTimers(pm, &pml);
      if (ps->pm_type == PM_NOCLIP) PM_NoclipMove(pm, &pml);
      else PM_UfoMove(pm, &pml);
      PM_UpdateAimDownSightLerp(pm, &pml);
      return;
    case PM_SPECTATOR:
      BG_LeaveLadder(ps);
      AimSprintAimWalk(pm, &pml);
      PM_CheckDuck(pm, &pml);
      BG_DropTimers(pm, &pml);
      PM_SpectatorMove(pm, &pml);
      PM_UpdateAimDownSightLerp(pm, &pml);
      return;
    case PM_INTERMISSION:
      BG_LeaveLadder(ps);
      PM_UpdateAimDownSightFlag(pm, &pml);
      PM_UpdateSprint(pm, &pml);
      PM_UpdateAimDownSightLerp(pm, &pml);
      return;
    case PM_LASTSTAND:
    case PM_LASTSTAND_LINKED:
      if (ps->weaponstate == WEAPON_DEPLOYING) PM_ResetWeaponState(pm);
      BG_LeaveLadder(ps);
      // Last stand goes on to the ordinary path; clearing the bit keeps it out of the turret
      // branch below.
      ps->eFlags &= ~EF_TURRET;
      break;
    default:
      break;
  }

  if (ps->weaponstate == WEAPON_DEPLOYING && OnTurret(ps)) ps->weaponstate = WEAPON_DEPLOYED;
  // The flag set here makes the breaking down event fire once, not on every step with an empty
  // clip.
  if (ps->weaponstate == WEAPON_DEPLOYED && (BG_ClipIsEmpty(ps, ps->weapon) || !OnTurret(ps)) &&
      !(ps->weapFlags & WEAPFLAG_BREAKING_DOWN)) {
    ps->weapFlags |= WEAPFLAG_BREAKING_DOWN;
    BG_AddMoveEvent(ps, EV_WEAPON_BREAKING_DOWN);
  }

  if (OnTurret(ps)) {
    BG_LeaveLadder(ps);
    StopInPlace(ps, &pml);
    AimSprintAimWalk(pm, &pml);
    BG_CheckNightVision(pm);
    BG_DropTimers(pm, &pml);
    PM_CheckDuck(pm, &pml);
    PM_UpdateAimDownSightLerp(pm, &pml);
    PM_Footsteps(pm, &pml);
    if (ps->weaponstate != WEAPON_DEPLOYING && ps->weaponstate != WEAPON_DEPLOYED &&
        ps->weaponstate != WEAPON_BREAKING_DOWN)
      PM_ResetWeaponState(pm);
    BG_UpdateTurretWeapon(pm, &pml);
    return;
  }

  // A player already mantling skips these calls because the mantle branch makes its own.
  if (!(ps->pm_flags & PMF_MANTLE)) {
    AimSprintAimWalk(pm, &pml);
    PM_CheckDuck(pm, &pml);
    PM_GroundTrace(pm, &pml);
  }
  Mantle_Check(pm, &pml);
  if (ps->pm_flags & PMF_MANTLE) {
    BG_LeaveLadder(ps);
    pml.walking = 0;
    pml.groundPlane = 0;
    ps->groundEntityNum = ENTITYNUM_NONE;
    AimSprintAimWalk(pm, &pml);
    PM_CheckDuck(pm, &pml);
    Mantle_Move(pm, &pml);
    BG_UpdatePlayerWeapon(pm, &pml);
    return;
  }

  BG_UpdateScriptedAnim(pm);
  PM_CheckProne(pm, &pml);
  BG_DropTimers(pm, &pml);
  if (ps->pm_type >= PM_LASTSTAND && pml.walking) PM_DeadFriction(pm, &pml);
  PM_CheckLadderMove(pm, &pml);
  // The order is the priority: a ladder wins over deep water, and deep water over walking.
  if (ps->pm_flags & PMF_LADDER) PM_LadderMove(pm, &pml);
  else if (ps->waterLevel >= 3) PM_WaterMove(pm, &pml);
  else if (pml.walking) PM_WalkMove(pm, &pml);
  else PM_AirMove(pm, &pml);
  // Traced again because the move changed the origin; footsteps and the weapon need the new
  // ground.
  PM_GroundTrace(pm, &pml);
  PM_Footsteps(pm, &pml);
  BG_UpdatePlayerWeapon(pm, &pml);
  PM_FoliageSounds(pm, &pml);
  FixVelocity(ps, &pml);
}

float BG_GetPlayerSpeed(const player_state_t *ps, int time) {
  // In 64 bits: a server's state may carry a jump time at the int's end.
  if (ps->pm_flags & PMF_LADDER) return time < int64_t{ps->jumpTime} + 500 ? 0.0f : ps->velocity[2];
  return Vec2Length(ps->velocity);
}

// Returns 1 for prone. A target of 22 depends on water: 1 when dry, 2 at level 1, and 0 when
// deeper.
int BG_GetStanceFromViewHeight(const player_state_t *ps) {
  switch (ps->viewHeightTarget) {
    case 11:
      return 1;
    case 40:
      return 2;
    case 22:
      if (ps->waterLevel == 0) return 1;
      return ps->waterLevel == 1 ? 2 : 0;
    default:
      return 0;
  }
}

int BG_GetWaterLevel(const player_move_t *pm) {
  const player_state_t *ps = pm->ps;
  const float above = bgSideCallbacks[pm->side].waterHeight(ps->origin) - ps->origin[2];
  int level = 0;
  while (level < 5 && above >= static_cast<float>(WATER_LEVEL_HEIGHTS[level])) ++level;
  return level;
}

void BG_AddMoveEvent(player_state_t *ps, int event) { BG_AddMoveEventWithParm(ps, event, 0); }

// The events form a ring of four, so a fifth one overwrites the oldest. The sequence wraps at 256,
// a multiple of four, so slot 3 is followed by slot 0 across the wrap.
void BG_AddMoveEventWithParm(player_state_t *ps, int event, int parm) {
  if (!event) return;
  const int slot = ps->eventSequence & 3;
  ps->events[slot] = event;
  ps->eventParms[slot] = parm;
  ps->eventSequence = (ps->eventSequence + 1) & 0xff;
}

// Unlike BG_AddMoveEventWithParm, this keeps only the low byte of both values (300 becomes 44),
// and an event of 0 still uses a slot.
void BG_AddPredictableEventWithParm(player_state_t *ps, int event, int parm) {
  const int slot = ps->eventSequence & 3;
  ps->events[slot] = event & 0xff;
  ps->eventParms[slot] = parm & 0xff;
  ps->eventSequence = (ps->eventSequence + 1) & 0xff;
}

// The world, duplicates and entities past the limit are dropped silently.
void BG_AddTouchEnt(player_move_t *pm, int entityNum) {
  if (entityNum == ENTITYNUM_WORLD || pm->touchCount >= MAX_TOUCH_ENTITIES) return;
  for (int i = 0; i < pm->touchCount; ++i)
    if (pm->touchEntities[i] == entityNum) return;
  pm->touchEntities[pm->touchCount++] = entityNum;
}

bool BG_PlayerHasWeapon(int weaponIndex, const player_state_t *ps) {
  // One bit per weapon in 32-bit words: weapon 37 is bit 5 of word 1. The index is not checked, so
  // it must lie within the array.
  return (ps->weapons[weaponIndex >> 5] >> (weaponIndex & 31)) & 1;
}

void BG_UpdateAimWalk(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  ps->pm_flags &= ~PMF_WALKING;
  const int ws = ps->weaponstate;
  if (ps->pm_type < PM_DEAD && (pm->cmd.buttons & BUTTON_ADS) && !(ps->pm_flags & PMF_PRONE) &&
      (ps->pm_flags & PMF_SIGHT_AIMING) && !(ws >= WEAPON_RELOADING && ws <= WEAPON_RELOAD_END))
    ps->pm_flags |= PMF_WALKING;
}

void BG_CheckNightVision(player_move_t *pm) {
  if (!(pm->cmd.buttons & BUTTON_NIGHTVISION) || (pm->oldcmd.buttons & BUTTON_NIGHTVISION)) return;
  player_state_t *ps = pm->ps;
  ps->weapFlags ^= WEAPFLAG_NIGHTVISION;
  BG_AddMoveEvent(ps, (ps->weapFlags & WEAPFLAG_NIGHTVISION) ? EV_NIGHTVISION_WEAR : EV_NIGHTVISION_REMOVE);
}

void BG_DropTimers(player_move_t *pm, const player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (ps->pm_time) {
    // Landing on the world ends such a timer early; standing on another entity does not.
    if ((ps->pm_flags & PMF_TIME_ENDS_ON_WORLD) && ps->groundEntityNum == ENTITYNUM_WORLD) {
      ps->pm_flags &= ~PMF_TIME_ENDS_ON_WORLD;
      ps->pm_time = 0;
    } else if (ps->pm_time <= pml->msec) {
      if (ps->pm_flags & PMF_JUMPING) {
        ps->pm_flags &= ~PMF_JUMPING;
        ps->jumpOriginZ = 0.0f;
      }
      ps->pm_flags &= ~(PMF_TIME_HARDLANDING | PMF_TIME_KNOCKBACK | PMF_TIME_ENDS_ON_WORLD);
      ps->pm_time = 0;
    } else {
      ps->pm_time -= pml->msec;
    }
  }
  // Held at zero: a timer of 30 in a 50 ms step ends at 0, not -20.
  ps->legsTimer = ps->legsTimer > pml->msec ? ps->legsTimer - pml->msec : 0;
  ps->torsoTimer = ps->torsoTimer > pml->msec ? ps->torsoTimer - pml->msec : 0;
}

void BG_UpdateScriptedAnim(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (!(ps->pm_flags & PMF_SCRIPTED_ANIM)) return;
  // Zero marks an animation not yet started. A negative duration puts the end 1 ms in the past, so
  // the test below finishes it in the same step.
  if (ps->scriptedAnimTime == 0) {
    const int duration = BG_PlayScriptedAnim(pm);
    // Held at the int's ends: a command's time may lie anywhere in the range.
    ps->scriptedAnimTime = HeldInt(int64_t{pm->cmd.serverTime} + (duration >= 0 ? duration : -1));
  }
  if (pm->cmd.serverTime >= ps->scriptedAnimTime) {
    ps->scriptedAnimTime = 0;
    if (pm->side == BG_SIDE_CLIENT) ps->scriptedAnim = 0;
    ps->pm_flags &= ~PMF_SCRIPTED_ANIM;
    ps->legsTimer = 0;
    ps->torsoTimer = 0;
  }
}

void BG_DriveVehicle(player_move_t *pm) {
  const bg_side_callbacks_t &side = bgSideCallbacks[pm->side];
  // The callback is optional, and it gets the command as the step has filtered it.
  if (side.driveVehicle) side.driveVehicle(pm->localClientNum, pm->ps->viewlocked_entNum, &pm->cmd);
}
