#pragma once
// The server game's face to the other subsystems.

// Runs a console command of the running game (entitylist, addip, removeip, listip, say) from the
// current console tokenisation; 1 when it handled the command.
int ConsoleCommand();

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
