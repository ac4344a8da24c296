#pragma once
// The server game's face to the other subsystems.

// Runs a console command of the running game (entitylist, addip, removeip, listip, say) from the
// current console tokenisation; 1 when it handled the command.
int ConsoleCommand();

// ---- player movement on the server ----
#include "bgame/bgame_public.h"

// The server's movement context of each client slot.
extern player_move_t g_clientMoves[MAX_CLIENTS];
// Least entity boxes of the server's world that movement traces (until game entities carry them).
extern bg_least_entities_t g_moveEntities;
// The server's client think: moves the client's player state by the command; lastCmd is the
// command the server executed last.
void G_ClientMoveThink(int clientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *lastCmd);
// The server row of the shared rules' side table.
void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount);
void G_WeaponEventHook(int entityNum, int event);
int G_GetEntityPosition(int localClientNum, int entityNum, float *out);
int G_LinkHook(gentity *ent, gentity *other, int value);
int G_GetPlayerCurrentWeapon(const player_state_t *ps, int localClientNum);
bool G_IsNotPlayer(int localClientNum, int entityNum);

// The level's spawn-variable block: the key/value pairs of one brace block of the entity text.
constexpr int MAX_SPAWN_VARS = 64;
constexpr int MAX_SPAWN_VAR_CHARS = 2048;
struct spawn_var_t {
  int spawnVarsValid;
  int numSpawnVars;
  const char *spawnVars[MAX_SPAWN_VARS][2];  // key, value: pointers into spawnVarChars
  int numSpawnVarChars;
  char spawnVarChars[MAX_SPAWN_VAR_CHARS];
};

// Where the spawn-variable parser reads: the start of the entity text and the current position.
struct spawn_var_parse_position_t {
  const char *start;
  const char *current;
};
extern spawn_var_parse_position_t spawnVarParsePosition;

// Reads the next brace block at the parse position; false at the end of the text. A malformed
// block is a drop error.
bool G_ParseSpawnVars(spawn_var_t *spawnVar);
// The value of the first pair whose key matches without regard to case, else the default.
bool G_GetSpawnVarString(const spawn_var_t *spawnVar, const char *key, const char *defaultString, const char **out);

// The session string of the game's level record: a script string id, 0 for none; quitting
// releases it.
#include <cstdint>
extern uint16_t levelSessionString;

// Least script start of the server game (until scripts start at map start): adds "runscript".
void G_RegisterLeastScriptCommands();
