// Least source reader of the script loader: the prefix, then the file text, one line at a time.
#include "script/scr_compile_services.h"

namespace {
const char *g_sourcePos = "";
const char *g_pendingSource = nullptr;
}  // namespace

void Scr_SetSourceInput(const char *prefix, const char *text) {
  g_sourcePos = prefix ? prefix : "";
  g_pendingSource = text;
}

int Scr_ReadSourceLine(char *buf, int n) {
  int count = 0;
  while (count < n) {
    if (!*g_sourcePos) {
      if (!g_pendingSource) break;
      g_sourcePos = g_pendingSource;
      g_pendingSource = nullptr;
      continue;
    }
    char c = *g_sourcePos++;
    buf[count++] = c;
    if (c == '\n') break;
  }
  return count;
}
