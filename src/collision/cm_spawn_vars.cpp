// The map's entity text read block by block: each brace block's key/value pairs into a spawn-variable
// block. The game spawns its entities from them, the collision world's load keeps the blocks it
// needs, and the client game reads the client-side entities.
#include <cstring>

#include "collision/collision_public.h"
#include "universal/universal_public.h"

spawn_var_parse_position_t spawnVarParsePosition;

namespace {

// The next token of the entity text, or null at its end.
const char *G_GetEntityToken() {
  if (!spawnVarParsePosition.current) return nullptr;
  const char *token = Com_Parse(&spawnVarParsePosition.current);
  if (!spawnVarParsePosition.current && !token[0]) return nullptr;
  return token;
}

}  // namespace

const char *G_AddSpawnVarToken(spawn_var_t *spawnVar, const char *text) {
  const int len = static_cast<int>(strlen(text));
  if (len + 1 + spawnVar->numSpawnVarChars > MAX_SPAWN_VAR_CHARS)
    Com_Error(ERR_DROP, "\x15"
                        "G_AddSpawnVarToken: MAX_SPAWN_VARS");
  char *dest = spawnVar->spawnVarChars + spawnVar->numSpawnVarChars;
  memcpy(dest, text, len + 1);
  spawnVar->numSpawnVarChars += len + 1;
  return dest;
}

bool G_ParseSpawnVars(spawn_var_t *spawnVar) {
  spawnVar->spawnVarsValid = 0;
  spawnVar->numSpawnVars = 0;
  spawnVar->numSpawnVarChars = 0;
  const char *token = G_GetEntityToken();
  if (!token) return false;
  if (strcmp(token, "{"))
    Com_Error(ERR_DROP,
              "\x15"
              "G_ParseSpawnVars: found %s when expecting {",
              token);
  for (;;) {
    token = G_GetEntityToken();
    if (!token)
      Com_Error(ERR_DROP, "\x15"
                          "G_ParseSpawnVars: EOF without closing brace");
    if (!strcmp(token, "}")) break;
    char key[1024];
    I_strncpyz(key, token, sizeof(key));
    token = G_GetEntityToken();
    if (!token)
      Com_Error(ERR_DROP, "\x15"
                          "G_ParseSpawnVars: EOF without closing brace");
    if (!strcmp(token, "}"))
      Com_Error(ERR_DROP, "\x15"
                          "G_ParseSpawnVars: closing brace without data");
    if (spawnVar->numSpawnVars == MAX_SPAWN_VARS)
      Com_Error(ERR_DROP, "\x15"
                          "G_ParseSpawnVars: MAX_SPAWN_VARS");
    spawnVar->spawnVars[spawnVar->numSpawnVars][0] = G_AddSpawnVarToken(spawnVar, key);
    spawnVar->spawnVars[spawnVar->numSpawnVars][1] = G_AddSpawnVarToken(spawnVar, token);
    ++spawnVar->numSpawnVars;
  }
  spawnVar->spawnVarsValid = 1;
  return true;
}

bool G_GetSpawnVarString(const spawn_var_t *spawnVar, const char *key, const char *defaultString, const char **out) {
  for (int i = 0; i < spawnVar->numSpawnVars; ++i) {
    if (!I_stricmp(key, spawnVar->spawnVars[i][0])) {
      *out = spawnVar->spawnVars[i][1];
      return true;
    }
  }
  *out = defaultString;
  return false;
}
