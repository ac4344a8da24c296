// Least server rows of player movement until game entities and clients land: the client think
// over the server's movement contexts, and the side operations over the least entity boxes.
#include "game/game_public.h"

player_move_t g_clientMoves[MAX_CLIENTS];
bg_least_entities_t g_moveEntities;

void G_ClientMoveThink(int clientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *lastCmd) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  player_move_t *pm = &g_clientMoves[clientNum];
  BG_ClearPlayerMoveState(pm);
  pm->ps = ps;
  pm->cmd = *cmd;
  pm->oldcmd = *lastCmd;
  pm->localClientNum = -1;
  pm->side = BG_SIDE_SERVER;
  if (ps->pm_type == PM_SPECTATOR) pm->traceMask = MASK_SPECTATOR;
  else pm->traceMask = ps->pm_type < PM_DEAD ? MASK_PLAYERSOLID : MASK_DEADSOLID;
  BG_PlayerMove(pm);
}

void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  BG_LeastTrace(&g_moveEntities, results, start, mins, maxs, end, passEntityNum, contentMask, items, itemCount);
}

// No weapons fire on the server yet.
void G_WeaponEventHook(int, int) {}

int G_GetEntityPosition(int, int entityNum, float *out) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES || !g_moveEntities.entities[entityNum].inUse) return 0;
  Vec3Copy(g_moveEntities.entities[entityNum].origin, out);
  return 1;
}

// No entity can be linked to another yet: the link is refused.
int G_LinkHook(gentity *, gentity *, int) { return 0; }

int G_GetPlayerCurrentWeapon(const player_state_t *ps, int) { return BG_GetHeldWeapon(ps); }

bool G_IsNotPlayer(int, int entityNum) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES) return true;
  return !g_moveEntities.entities[entityNum].isPlayer;
}
