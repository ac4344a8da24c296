// Least form of the services the server commands reach whose owners are not built yet (menus, the
// HUD's menus, sound mixing, weapon selection, stats, squads, dynamic entities, fog): every call is
// one line of a log that tests read.
#include <cstdarg>
#include <cstdio>

#include "cgame/cg_servercmds.h"

namespace {
std::vector<std::string> g_effects;
}

void CG_NoteServerCmdEffect(const char *fmt, ...) {
  // A long run keeps only the newer half.
  if (g_effects.size() >= 4096) g_effects.erase(g_effects.begin(), g_effects.begin() + 2048);
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  g_effects.emplace_back(line);
}

const std::vector<std::string> &CG_ServerCmdEffects() { return g_effects; }
void CG_ClearServerCmdEffects() { g_effects.clear(); }
