// Player movement over the server's movement contexts without a running server: the client think,
// and the side operations over the least entity boxes (the world and boxes a caller links), which
// the shared rules' tests and benchmarks put in the server row in place of the server's world.
#include "game/game_public.h"

player_move_t g_clientMoves[MAX_CLIENTS];
bg_least_entities_t g_moveEntities;

void G_ClientMoveThink(int clientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *lastCmd) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  player_move_t *pm = &g_clientMoves[clientNum];
  BG_SetupPlayerMove(pm, ps, cmd, lastCmd, BG_SIDE_SERVER, -1);
  BG_PlayerMove(pm);
}

void G_LeastTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                  int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  BG_LeastTrace(&g_moveEntities, results, start, mins, maxs, end, passEntityNum, contentMask, items, itemCount);
}

int G_GetEntityPosition(int, int entityNum, float *out) {
  return BG_LeastEntityPosition(&g_moveEntities, entityNum, out);
}

// No entity can be linked to another yet: the link is refused.
int G_LinkHook(gentity *, gentity *, int) { return 0; }

bool G_IsNotPlayer(int, int entityNum) { return BG_LeastIsNotPlayer(&g_moveEntities, entityNum); }
