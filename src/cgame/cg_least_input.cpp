// Least forms of the client game's hand-over to the next user command and of its aim assist: the
// snapshot's weapon and offhand, no kick, sensitivity scale 1, no speed limits; the aim assist
// passes the view through.
#include "cgame/cgame_public.h"

void CG_GetUserCmdInput(int, const player_state_t *ps, cg_usercmd_input_t *out) {
  *out = {};
  out->weapon = static_cast<uint8_t>(ps->weapon);
  out->offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
  out->fovSensitivityScale = 1.0f;
}

void CG_AimAssistMouse(int, float *, float *, float *, uint8_t *) {}
