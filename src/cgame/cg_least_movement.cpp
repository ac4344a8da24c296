// Least client rows of player movement until client entities land: the prediction over the local
// client's movement context, and the side operations over the client's own least entity boxes.
#include "cgame/cgame_public.h"

player_move_t cg_pmoves[CG_MAX_LOCAL_CLIENTS];
bg_least_entities_t cg_moveEntities;

void CG_PredictPlayerCommand(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  player_move_t *pm = &cg_pmoves[localClientNum];
  BG_ClearPlayerMoveState(pm);
  pm->ps = ps;
  pm->cmd = *cmd;
  pm->oldcmd = *oldcmd;
  pm->localClientNum = localClientNum;
  pm->side = BG_SIDE_CLIENT;
  pm->stepHeight = 0.0f;
  if (ps->pm_type == PM_SPECTATOR) pm->traceMask = MASK_SPECTATOR;
  else pm->traceMask = ps->pm_type < PM_DEAD ? MASK_PLAYERSOLID : MASK_DEADSOLID;
  BG_PlayerMove(pm);
}

void CG_PlayerTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  BG_LeastTrace(&cg_moveEntities, results, start, mins, maxs, end, passEntityNum, contentMask, items, itemCount);
}

int CG_GetEntityPosition(int, int entityNum, float *out) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES || !cg_moveEntities.entities[entityNum].inUse) return 0;
  Vec3Copy(cg_moveEntities.entities[entityNum].origin, out);
  return 1;
}

uint16_t CG_GetVehicleName(int, int entityNum) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES) return 0;
  return cg_moveEntities.entities[entityNum].vehicleName;
}

int CG_GetPlayerCurrentWeapon(const player_state_t *ps, int) { return BG_GetHeldWeapon(ps); }

bool CG_IsNotPlayer(int, int entityNum) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES) return true;
  return !cg_moveEntities.entities[entityNum].isPlayer;
}
