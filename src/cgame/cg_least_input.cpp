// Least form of the client game's hand-over to the next user command: the snapshot's weapon and
// offhand, no kick, the shellshock's sensitivity scale and turn-speed limits (1 and none without).
#include "cgame/cg_shellshock.h"

void CG_GetUserCmdInput(int localClientNum, const player_state_t *ps, cg_usercmd_input_t *out) {
  *out = {};
  out->weapon = static_cast<uint8_t>(ps->weapon);
  out->offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
  const cg_shock_state_t &shock = cg_shockStates[localClientNum];
  out->fovSensitivityScale = shock.sensitivityScale;
  out->maxPitchSpeed = shock.maxPitchSpeed;
  out->maxYawSpeed = shock.maxYawSpeed;
}
