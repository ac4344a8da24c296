// Least spawn-variable parser over the engine's tokenizer; the server-game work replaces this file.
#include <cstring>

#include "game/game_public.h"
#include "universal/com_error.h"
#include "universal/parse.h"
#include "universal/q_shared.h"

// The shared read cursor: each G_ParseSpawnVars call moves current past one block, and the
// spawning passes set it back to start to read the text again.
SpawnVarParsePosition spawnVarParsePosition;

namespace {
// Copies the token into the block's own storage, because the next Com_Parse reuses its buffer. The
// pointer returned holds until the next block is parsed.
const char *AddSpawnVarToken(SpawnVar *spawnVar, const char *token) {
  const int len = static_cast<int>(strlen(token));
  // The extra 1 is the terminator, which is copied as well.
  if (spawnVar->numSpawnVarChars + len + 1 > MAX_SPAWN_VARS_CHARS)
    Com_Error(ERR_DROP, "G_AddSpawnVarToken: MAX_SPAWN_VARS_CHARS");
  char *dest = spawnVar->spawnVarChars + spawnVar->numSpawnVarChars;
  memcpy(dest, token, len + 1);
  spawnVar->numSpawnVarChars += len + 1;
  return dest;
}
}  // namespace

// Replaces the previous block and returns false only when no text is left. The block is marked
// valid only once its closing brace has been read.
bool G_ParseSpawnVars(SpawnVar *spawnVar) {
  spawnVar->spawnVarsValid = false;
  spawnVar->numSpawnVars = 0;
  spawnVar->numSpawnVarChars = 0;
  const char *token = Com_Parse(&spawnVarParsePosition.current);
  if (!token[0]) return false;
  if (strcmp(token, "{")) Com_Error(ERR_DROP, "G_ParseSpawnVars: found %s when expecting {", token);
  for (;;) {
    token = Com_Parse(&spawnVarParsePosition.current);
    if (!token[0]) Com_Error(ERR_DROP, "G_ParseSpawnVars: EOF without closing brace");
    if (!strcmp(token, "}")) break;
    if (spawnVar->numSpawnVars == MAX_SPAWN_VARS) Com_Error(ERR_DROP, "G_ParseSpawnVars: MAX_SPAWN_VARS");
    const char *key = AddSpawnVarToken(spawnVar, token);
    token = Com_Parse(&spawnVarParsePosition.current);
    if (!token[0]) Com_Error(ERR_DROP, "G_ParseSpawnVars: EOF without closing brace");
    if (!strcmp(token, "}")) Com_Error(ERR_DROP, "G_ParseSpawnVars: closing brace without data");
    spawnVar->spawnVars[spawnVar->numSpawnVars][0] = key;
    spawnVar->spawnVars[spawnVar->numSpawnVars][1] = AddSpawnVarToken(spawnVar, token);
    ++spawnVar->numSpawnVars;
  }
  spawnVar->spawnVarsValid = true;
  return true;
}

// Takes the first key that matches, ignoring case. The output is set either way, so a caller may
// ignore the result when the default will do.
int G_GetSpawnVarString(const SpawnVar *spawnVar, const char *key, const char *defaultString, const char **out) {
  for (int i = 0; i < spawnVar->numSpawnVars; ++i) {
    if (!I_stricmp(key, spawnVar->spawnVars[i][0])) {
      *out = spawnVar->spawnVars[i][1];
      return 1;
    }
  }
  *out = defaultString;
  return 0;
}
