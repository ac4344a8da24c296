// Least client rows of player movement until client entities land: the prediction over the local
// client's movement context, and the side operations over the client's own least entity boxes.
#include "cgame/cgame_public.h"

player_move_t cg_pmoves[CG_MAX_LOCAL_CLIENTS];
bg_least_entities_t cg_moveEntities;

void CG_PredictPlayerCommand(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  player_move_t *pm = &cg_pmoves[localClientNum];
  BG_SetupPlayerMove(pm, ps, cmd, oldcmd, BG_SIDE_CLIENT, localClientNum);
  pm->stepHeight = 0.0f;
  BG_PlayerMove(pm);
}

void CG_PlayerTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  BG_LeastTrace(&cg_moveEntities, results, start, mins, maxs, end, passEntityNum, contentMask, items, itemCount);
}

int CG_GetEntityPosition(int, int entityNum, float *out) {
  return BG_LeastEntityPosition(&cg_moveEntities, entityNum, out);
}

uint16_t CG_GetVehicleName(int, int entityNum) { return BG_LeastVehicleName(&cg_moveEntities, entityNum); }

int CG_GetPlayerCurrentWeapon(const player_state_t *ps, int) { return BG_GetHeldWeapon(ps); }

bool CG_IsNotPlayer(int, int entityNum) { return BG_LeastIsNotPlayer(&cg_moveEntities, entityNum); }
