// Least forms of the movement step's later stages: each does nothing but report itself to the
// stage hook, until the rules of its stage land and replace it here.
#include "bgame/bg_local.h"

void (*bg_pmoveStageHook)(const player_move_t *pm, const char *stage) = nullptr;

namespace {
inline void Stage(const player_move_t *pm, const char *name) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, name);
}
}  // namespace

void BG_UpdateConditionsFromPlayerState(player_move_t *pm) { Stage(pm, "BG_UpdateConditionsFromPlayerState"); }
void BG_UpdateAimSpreadScale(player_move_t *pm, player_move_locals_t *) { Stage(pm, "BG_UpdateAimSpreadScale"); }
void BG_UpdateViewAngles(player_move_t *pm, player_move_locals_t *) { Stage(pm, "BG_UpdateViewAngles"); }
void PM_UpdateMeleeCharge(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_UpdateMeleeCharge"); }
void PM_UpdateAimDownSightFlag(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_UpdateAimDownSightFlag"); }
void PM_UpdateSprint(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_UpdateSprint"); }
void PM_CheckDuck(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_CheckDuck"); }
void PM_Footsteps(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_Footsteps"); }
void BG_UpdatePlayerWeapon(player_move_t *pm, player_move_locals_t *) { Stage(pm, "BG_UpdatePlayerWeapon"); }
void PM_NoclipMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_NoclipMove"); }
void PM_UfoMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_UfoMove"); }
void PM_SpectatorMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_SpectatorMove"); }
void PM_UpdateAimDownSightLerp(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_UpdateAimDownSightLerp"); }
void PM_ResetWeaponState(player_move_t *pm) {
  Stage(pm, "PM_ResetWeaponState");
  pm->ps->weaponstate = WEAPON_READY;
}

void BG_UpdateTurretWeapon(player_move_t *pm, player_move_locals_t *) { Stage(pm, "BG_UpdateTurretWeapon"); }
void PM_GroundTrace(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_GroundTrace"); }
void Mantle_Check(player_move_t *pm, player_move_locals_t *) { Stage(pm, "Mantle_Check"); }
void Mantle_Move(player_move_t *pm, player_move_locals_t *) { Stage(pm, "Mantle_Move"); }
void PM_CheckProne(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_CheckProne"); }
void PM_DeadFriction(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_DeadFriction"); }
void PM_CheckLadderMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_CheckLadderMove"); }
void PM_LadderMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_LadderMove"); }
void PM_WaterMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_WaterMove"); }
void PM_WalkMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_WalkMove"); }
void PM_AirMove(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_AirMove"); }
void PM_FoliageSounds(player_move_t *pm, player_move_locals_t *) { Stage(pm, "PM_FoliageSounds"); }

// No weapon definitions exist yet: no weapon freezes the player, has an overlay reticle, runs dry
// or overheats, and aiming ends whenever movement asks.
bool BG_WeaponFreezesMovementWhenFiring(int) { return false; }
bool BG_WeaponHasAdsOverlayReticle(int) { return false; }
bool BG_ClipIsEmpty(const player_state_t *, int) { return false; }
bool BG_WeaponIsOverheated(const player_state_t *, int) { return false; }
bool PM_ExitAimDownSight(player_move_t *pm) {
  Stage(pm, "PM_ExitAimDownSight");
  return true;
}
// No animation script is loaded: no scripted animation plays.
int BG_PlayScriptedAnim(player_move_t *pm) {
  Stage(pm, "BG_PlayScriptedAnim");
  return -1;
}
