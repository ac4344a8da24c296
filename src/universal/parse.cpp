// Least form of the parser: whitespace and quotes only. Sessions, modes and errors arrive with the
// parser work.
#include "universal/parse.h"

#include <cstring>

void Com_InitParse() {}
void Com_BeginParseSession(const char *) {}
void Com_EndParseSession() {}

const char *Com_Parse(const char **data_p) {
  static thread_local char token[1024];
  token[0] = 0;
  const char *p = *data_p;
  if (!p) return token;
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  int len = 0;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"' && len < 1023) token[len++] = *p++;
    if (*p == '"') ++p;
  } else {
    while (*p && static_cast<unsigned char>(*p) > ' ' && len < 1023) token[len++] = *p++;
  }
  token[len] = 0;
  *data_p = p;
  return token;
}
