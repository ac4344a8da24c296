// The debug-line and debug-string lists: allocated on first use, appended to until full.
#include <cstring>
#include <vector>

#include "client/client_public.h"
#include "universal/universal_public.h"

client_debug_t clDebug;

namespace {
std::vector<debug_line_t> g_lineStorage;
std::vector<debug_string_t> g_stringStorage;
}  // namespace

bool CL_EnsureDebugLineBuffers() {
  if (g_lineStorage.empty()) {
    g_lineStorage.resize(2 * MAX_DEBUG_LINES);
    clDebug.clLines = {g_lineStorage.data(), 0, MAX_DEBUG_LINES};
    clDebug.svLines = {g_lineStorage.data() + MAX_DEBUG_LINES, 0, MAX_DEBUG_LINES};
  }
  return true;
}

bool CL_EnsureDebugStringBuffers() {
  if (g_stringStorage.empty()) {
    g_stringStorage.resize(2 * MAX_DEBUG_STRINGS);
    clDebug.clStrings = {g_stringStorage.data(), 0, MAX_DEBUG_STRINGS};
    clDebug.svStrings = {g_stringStorage.data() + MAX_DEBUG_STRINGS, 0, MAX_DEBUG_STRINGS};
  }
  return true;
}

void CL_AddDebugLineToList(debug_line_list_t *list, const float *start, const float *end, const float *color,
                           int depthTest, int duration) {
  if (!list->lines || list->num >= list->max) return;
  debug_line_t &line = list->lines[list->num++];
  memcpy(line.start, start, sizeof(line.start));
  memcpy(line.end, end, sizeof(line.end));
  memcpy(line.color, color, sizeof(line.color));
  line.depthTest = depthTest;
  line.duration = duration;
}

void CL_AddDebugStringToList(debug_string_list_t *list, const float *origin, const float *color, float scale,
                             const char *text, int duration) {
  if (!list->strings || list->num >= list->max) return;
  debug_string_t &entry = list->strings[list->num++];
  memcpy(entry.origin, origin, sizeof(entry.origin));
  memcpy(entry.color, color, sizeof(entry.color));
  entry.scale = scale;
  I_strncpyz(entry.text, text, sizeof(entry.text));
  entry.duration = duration;
}
