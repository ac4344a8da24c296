// The client game's hand-over to the next user command: the selected weapon and offhand, the
// extra buttons the weapon commands asked for, no kick yet, the shellshock's sensitivity scale and
// the turn-speed limits (a shellshock's or a vehicle weapon's; 1 and none without).
#include "cgame/cg_shellshock.h"
#include "cgame/cg_weapons.h"

void CG_GetUserCmdInput(int localClientNum, const player_state_t *, cg_usercmd_input_t *out) {
  *out = {};
  cg_weapon_select_t &ws = cg_weaponSelects[localClientNum];
  out->weapon = static_cast<uint8_t>(CG_CheckedWeaponIndex(cgArray[localClientNum].weaponSelect));
  out->offHandIndex = static_cast<uint8_t>(CG_CheckedWeaponIndex(ws.offhandWeapon));
  out->extraButtons = ws.extraButtons;
  out->clearToggleAds = ws.clearToggleAds;
  ws.extraButtons = 0;
  ws.clearToggleAds = false;
  const cg_shock_state_t &shock = cg_shockStates[localClientNum];
  out->fovSensitivityScale = shock.sensitivityScale;
  out->maxPitchSpeed = shock.maxPitchSpeed;
  out->maxYawSpeed = shock.maxYawSpeed;
  CG_ViewTurnLimits(localClientNum, cgArray[localClientNum].predictedPlayerState, &out->maxPitchSpeed, &out->maxYawSpeed);
}
