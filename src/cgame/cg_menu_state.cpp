// What the menus read of the client game's own records: the flash-bang test (the blinding itself,
// or the flash's vision still strong) and the game type.
#include "cgame/cg_local.h"

bool CG_IsFlashbangedForMenus(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return false;
  if (CG_IsFlashbangBlinding(localClientNum)) return true;
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return false;
  const player_state_t &ps = cg.snap->ps;
  return !(ps.perks & (1 << 24)) && ps.visionSetLerpRatio >= 0.25f;
}

const char *CG_GetGameTypeForMenus(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return "";
  return cgsArray[localClientNum].gametype;
}
