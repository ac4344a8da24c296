#pragma once
// Server game logic. Least declarations of the spawn-variable parser for the collision world's entity
// text (definitions in g_spawn_least_collision.cpp); the server-game work replaces them.
#include "universal/com_types.h"

constexpr int MAX_SPAWN_VARS = 64;
constexpr int MAX_SPAWN_VARS_CHARS = 2048;

struct SpawnVar {
  bool spawnVarsValid;
  int numSpawnVars;
  const char *spawnVars[MAX_SPAWN_VARS][2];  // key / value pairs
  int numSpawnVarChars;
  char spawnVarChars[MAX_SPAWN_VARS_CHARS];
};

// The entity text's start and the parser's current position (the level record's parse position).
struct SpawnVarParsePosition {
  const char *entityStart;
  const char *current;
};
extern SpawnVarParsePosition spawnVarParsePosition;

// Reads the next brace block of key/value pairs; false at the end of the text; a malformed block is
// a drop error.
bool G_ParseSpawnVars(SpawnVar *spawnVar);
// Finds the key ignoring case: its value (or the default) and whether it was found.
int G_GetSpawnVarString(const SpawnVar *spawnVar, const char *key, const char *defaultString, const char **out);
