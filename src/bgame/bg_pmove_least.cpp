// Least forms of the movement step's later stages: each does nothing but report itself to the
// stage hook, until the rules of its stage land and replace it here.
#include <cmath>

#include "bgame/bg_weapons_local.h"

// Stages below call this first, passing their own name, so a listener sees the state before the
// stage has changed it. Null turns reporting off; the aim spread update reports through the same
// pointer.
void (*bg_pmoveStageHook)(const player_move_t *pm, const char *stage) = nullptr;

namespace {
inline void Stage(const player_move_t *pm, const char *name) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, name);
}
}  // namespace

// The inner call picks the overload that takes the player state, a float step time, the command
// and the side, so this function does not call itself.
void BG_UpdateViewAngles(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "BG_UpdateViewAngles");
  BG_UpdateViewAngles(pm->ps, static_cast<float>(pml->msec), &pm->cmd, pm->side);
}
void PM_UpdateMeleeCharge(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_UpdateMeleeCharge");
  BG_UpdateMeleeCharge(pm, pml);
}
void PM_UpdateAimDownSightFlag(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_UpdateAimDownSightFlag");
  BG_UpdateAimDownSightFlag(pm, pml);
}
// The sprint rules take no step locals, so the second parameter is unnamed and serves only to keep
// the stage signature uniform.
void PM_UpdateSprint(player_move_t *pm, player_move_locals_t *) {
  Stage(pm, "PM_UpdateSprint");
  BG_UpdateSprint(pm);
}
void PM_CheckDuck(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_CheckDuck");
  BG_CheckDuck(pm, pml);
}
void PM_NoclipMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_NoclipMove");
  BG_NoclipMove(pm, pml);
}
void PM_UfoMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_UfoMove");
  BG_UfoMove(pm, pml);
}
void PM_SpectatorMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_SpectatorMove");
  BG_SpectatorMove(pm, pml);
}
void PM_UpdateAimDownSightLerp(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_UpdateAimDownSightLerp");
  BG_UpdateAimDownSight(pm, pml);
}
// Sets the state alone: weaponTime and weaponDelay keep whatever was still running, so a caller
// that wants the timers cleared must do that itself.
void PM_ResetWeaponState(player_move_t *pm) {
  Stage(pm, "PM_ResetWeaponState");
  pm->ps->weaponstate = WEAPON_READY;
}

// Only the report happens here; neither the player state nor the step locals change.
void BG_UpdateTurretWeapon(player_move_t *pm, player_move_locals_t *) { Stage(pm, "BG_UpdateTurretWeapon"); }
void PM_GroundTrace(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_GroundTrace");
  BG_GroundTrace(pm, pml);
}
// Hands over to the stance rules, not to BG_CheckProne, which is the geometric test of whether a
// body fits.
void PM_CheckProne(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_CheckProne");
  BG_CheckProneStance(pm, pml);
}
void PM_DeadFriction(player_move_t *pm, player_move_locals_t *) {
  Stage(pm, "PM_DeadFriction");
  BG_DeadFriction(pm->ps);
}
void PM_CheckLadderMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_CheckLadderMove");
  BG_CheckLadderMove(pm, pml);
}
void PM_LadderMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_LadderMove");
  BG_LadderMove(pm, pml);
}
void PM_WaterMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_WaterMove");
  BG_WaterMove(pm, pml);
}
void PM_WalkMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_WalkMove");
  BG_WalkMove(pm, pml);
}
void PM_AirMove(player_move_t *pm, player_move_locals_t *pml) {
  Stage(pm, "PM_AirMove");
  BG_AirMove(pm, pml);
}
void PM_FoliageSounds(player_move_t *pm, player_move_locals_t *) {
  Stage(pm, "PM_FoliageSounds");
  BG_FoliageSounds(pm);
}

// Aiming ends whenever movement asks (until the aiming rules land).
bool PM_ExitAimDownSight(player_move_t *pm) {
  // The answer does not depend on the player, and no aim state is changed here.
  Stage(pm, "PM_ExitAimDownSight");
  return true;
}
// No animation script is loaded: no scripted animation plays.
int BG_PlayScriptedAnim(player_move_t *pm) {
  Stage(pm, "BG_PlayScriptedAnim");
  return -1;
}

// Unlike the stages above, this query does not report to the hook.
bool BG_ShockAffectsMovement(const player_state_t *) { return false; }
