// The debug-line and debug-string lists of both sides: storage reserved on first use, appended to
// until full, counted down per frame of the side that owns them, and the server lists' copy at the
// end of each server frame, which the renderer draws beside the client lists.
#include <cstring>
#include <memory>
#include <new>

#include "client/client_public.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

// The lists in here hold raw pointers into the arrays owned by g_lineStorage and g_stringStorage.
// They are usable only between a successful CL_EnsureDebug...Buffers call and
// CL_ShutdownDebugData; outside that span the pointers are null, which the add, expire and
// snapshot code tests for.
client_debug_t clDebug;

namespace {

constexpr int R_WARN_OUT_OF_DEBUG_MEMORY = 31;

// Slot 0 backs the client list, slot 1 the server list and slot 2 the snapshot; the Ensure
// functions rely on that order.
std::unique_ptr<debug_line_t[]> g_lineStorage[3];
std::unique_ptr<debug_string_t[]> g_stringStorage[3];
// Set only once all three arrays exist, so a partly failed reservation is tried again on the next
// call.
bool g_linesReady;
bool g_stringsReady;

// Allocates only into an empty slot, so a retry keeps the arrays that were obtained earlier. The
// nothrow form gives null on failure instead of an exception, and the trailing parentheses zero
// the entries.
template <typename T>
bool Reserve(std::unique_ptr<T[]> &storage, int count, const char *what) {
  if (!storage) storage.reset(new (std::nothrow) T[count]());
  if (!storage) R_WarnOncePerFrame(R_WARN_OUT_OF_DEBUG_MEMORY, what);
  return storage != nullptr;
}

// An entry with duration 1 or less goes on this pass. Duration 3 becomes 2, then 1, and is removed
// on the third pass.
template <typename List, typename Entry>
void Expire(List *list, Entry *entries, bool fromServer, bool *present) {
  if (!entries) return;
  for (int i = 0; i < list->num;) {
    // Counted down only while more than one frame is left: a script may give any int, and the
    // least would overflow the step.
    if (entries[i].duration > 1) {
      --entries[i].duration;
      if (fromServer) *present = true;
      ++i;
      continue;
    }
    // The last entry fills the hole, and i stays put so that the moved entry is examined in the
    // same pass. Removing index 0 of three puts entry 2 there and leaves two, so list order is not
    // kept.
    entries[i] = entries[--list->num];
  }
}

}  // namespace

bool CL_EnsureDebugLineBuffers() {
  if (g_linesReady) return true;
  bool ok = true;
  // Reserve stands left of the && so that it runs for each slot even after one has failed.
  for (auto &storage : g_lineStorage) ok = Reserve(storage, MAX_DEBUG_LINES, "Client Debug Lines") && ok;
  if (!ok) return false;
  clDebug.clLines = {g_lineStorage[0].get(), 0, MAX_DEBUG_LINES};
  clDebug.svLines = {g_lineStorage[1].get(), 0, MAX_DEBUG_LINES};
  clDebug.svLinesSnapshot = {g_lineStorage[2].get(), 0, MAX_DEBUG_LINES};
  g_linesReady = true;
  return true;
}

bool CL_EnsureDebugStringBuffers() {
  if (g_stringsReady) return true;
  bool ok = true;
  for (auto &storage : g_stringStorage) ok = Reserve(storage, MAX_DEBUG_STRINGS, "Client Debug Strings") && ok;
  if (!ok) return false;
  clDebug.clStrings = {g_stringStorage[0].get(), 0, MAX_DEBUG_STRINGS};
  clDebug.svStrings = {g_stringStorage[1].get(), 0, MAX_DEBUG_STRINGS};
  clDebug.svStringsSnapshot = {g_stringStorage[2].get(), 0, MAX_DEBUG_STRINGS};
  g_stringsReady = true;
  return true;
}

void CL_AddDebugLineToList(debug_line_list_t *list, const float *start, const float *end, const float *color,
                           int depthTest, int duration) {
  // An unreserved or full list drops the line without telling the caller.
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
  // Text longer than the entry's buffer is cut and still terminated.
  I_strncpyz(entry.text, text, sizeof(entry.text));
  entry.duration = duration;
}

void CL_AddDebugString(const float *origin, const float *color, float scale, const char *text, int duration,
                       bool fromServer) {
  // The renderer test comes first, so nothing is allocated while the renderer is not started.
  if (!CL_IsRendererStarted() || !CL_EnsureDebugStringBuffers()) return;
  CL_AddDebugStringToList(fromServer ? &clDebug.svStrings : &clDebug.clStrings, origin, color, scale, text,
                          duration);
  if (fromServer) clDebug.svStringsChanged = true;
}

void CL_AddDebugStar(bool fromServer, const float *origin, const float *color, const char *text, float size,
                     int duration) {
  if (!CL_IsRendererStarted() || !CL_EnsureDebugLineBuffers()) return;
  const float arm = 5.0f * size;
  for (int axis = 0; axis < 3; ++axis) {
    float start[3] = {origin[0], origin[1], origin[2]};
    float end[3] = {origin[0], origin[1], origin[2]};
    start[axis] -= arm;
    end[axis] += arm;
    CL_AddDebugLineToList(fromServer ? &clDebug.svLines : &clDebug.clLines, start, end, color, 0, duration);
  }
  if (fromServer) clDebug.svLinesChanged = true;
  if (text && text[0]) CL_AddDebugString(origin, color, size, text, duration, fromServer);
}

void CL_ExpireDebugLineList(debug_line_list_t *list, bool fromServer) {
  Expire(list, list->lines, fromServer, &clDebug.svLinesChanged);
}

void CL_ExpireDebugStringList(debug_string_list_t *list, bool fromServer) {
  Expire(list, list->strings, fromServer, &clDebug.svStringsChanged);
}

void CL_ExpireDebugLines() {
  if (CL_IsRendererStarted()) CL_ExpireDebugLineList(&clDebug.svLines, true);
}

void CL_ExpireDebugStrings() {
  if (CL_IsRendererStarted()) CL_ExpireDebugStringList(&clDebug.svStrings, true);
}

// Needs no renderer test: Expire returns at once while a list has no storage.
void CL_ExpireClientDebugLists() {
  CL_ExpireDebugLineList(&clDebug.clLines, false);
  CL_ExpireDebugStringList(&clDebug.clStrings, false);
}

void CL_SnapshotServerDebugDraw() {
  if (!CL_IsRendererStarted()) return;
  debug_line_list_t &lines = clDebug.svLinesSnapshot;
  if (lines.lines && clDebug.svLines.lines) {
    // The count is set first because it sizes the copy. It fits, since all three arrays have the
    // same capacity, and a count of 0 empties the snapshot.
    lines.num = clDebug.svLines.num;
    memcpy(lines.lines, clDebug.svLines.lines, sizeof(debug_line_t) * static_cast<size_t>(lines.num));
  }
  debug_string_list_t &strings = clDebug.svStringsSnapshot;
  if (strings.strings && clDebug.svStrings.strings) {
    strings.num = clDebug.svStrings.num;
    memcpy(strings.strings, clDebug.svStrings.strings, sizeof(debug_string_t) * static_cast<size_t>(strings.num));
  }
}

void CL_ShutdownDebugData() {
  for (auto &storage : g_lineStorage) storage.reset();
  for (auto &storage : g_stringStorage) storage.reset();
  g_linesReady = g_stringsReady = false;
  // Clears the pointers into the freed arrays along with the counts; the lowered ready flags make
  // the next Ensure call allocate afresh.
  clDebug = {};
}
