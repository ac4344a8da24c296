// Debug primitives: appended under the debug critical section by any thread, dropped silently when
// their group is full, copied from the client's and server's lists and the plume list at the frame's end.
#include "gfx/r_debug.h"

#include <cstring>

#include "universal/universal_public.h"

namespace {
constexpr int kWarnOutOfDebugMemory = 31;

// Both pointers refer to the list handed to R_SetDebugPlumeList and are null until then. This code
// never frees them.
gfx_debug_plume_t *g_plumes = nullptr;
int *g_plumeCount = nullptr;

// Allocates a group's whole buffer on first use. A buffer that exists is returned without checking
// its size, so the limit must not change while it is held. After a failed allocation the pointer
// stays null and the next call tries again.
template <typename T>
bool EnsureFixed(T **buffer, int limit, const char *name) {
  if (*buffer) return true;
  *buffer = static_cast<T *>(Z_VirtualAlloc(static_cast<int>(sizeof(T)) * limit, name));
  if (*buffer) return true;
  R_WarnOncePerFrame(kWarnOutOfDebugMemory, name);
  return false;
}

// A copied group holds at least `needed` items: grown (contents dropped) when it holds fewer.
template <typename T>
bool EnsureCapacity(T **buffer, int *capacity, int needed, const char *name) {
  if (*buffer && *capacity >= needed) return true;
  // The old size is computed from *capacity, so the buffer must be freed before the capacity is
  // cleared.
  if (*buffer) Z_VirtualFree(*buffer, static_cast<int>(sizeof(T)) * *capacity);
  *buffer = nullptr;
  *capacity = 0;
  // Nothing to hold counts as success with a null buffer, so two empty source lists produce no
  // warning.
  if (needed <= 0) return true;
  *buffer = static_cast<T *>(Z_VirtualAlloc(static_cast<int>(sizeof(T)) * needed, name));
  // The pointer is null and the capacity 0 at this point, so the next frame's copy tries the
  // allocation again.
  if (!*buffer) {
    R_WarnOncePerFrame(kWarnOutOfDebugMemory, name);
    return false;
  }
  *capacity = needed;
  return true;
}

// `bytes` must be the size the buffer was allocated with. Clearing the pointer makes a second
// release do nothing and lets the next use allocate again.
template <typename T>
void Release(T **buffer, int bytes) {
  if (*buffer) Z_VirtualFree(*buffer, bytes);
  *buffer = nullptr;
}

// Copies the fields a record of `source` begins with: T's size of every stride.
template <typename T>
void CopySource(T *to, const gfx_debug_source_t &source) {
  const auto *from = static_cast<const uint8_t *>(source.items);
  // The stride may be larger than T, and the rest of each source record is skipped. With a stride
  // of 48 and 44-byte lines, record 2 is read from byte 96 and 44 bytes are copied.
  for (int i = 0; i < source.count; ++i) memcpy(&to[i], from + static_cast<size_t>(i) * source.stride, sizeof(T));
}

int Count(const gfx_debug_source_t &source, size_t itemSize) {
  // A stride smaller than the item would make the copy read past a source record, so such a list
  // counts as empty, like a null or zero-length one.
  return source.items && source.count > 0 && source.stride >= static_cast<int>(itemSize) ? source.count : 0;
}

template <typename T>
void CopyLists(T **buffer, int *count, int *capacity, const gfx_debug_source_t &client,
               const gfx_debug_source_t &server, const char *name) {
  const int clientCount = Count(client, sizeof(T)), serverCount = Count(server, sizeof(T));
  *count = 0;
  // The count is already 0 here, so a failed allocation leaves an empty group and not last frame's
  // count over a missing buffer.
  if (!EnsureCapacity(buffer, capacity, clientCount + serverCount, name)) return;
  // Passes on the checked count, not the source's own. Client items come first and server items
  // follow directly after them.
  if (clientCount) CopySource(*buffer, {client.items, clientCount, client.stride});
  if (serverCount) CopySource(*buffer + clientCount, {server.items, serverCount, server.stride});
  *count = clientCount + serverCount;
}
}  // namespace

// Keeps the pointers and copies nothing, so the list and its counter must stay valid while frames
// are copied. R_CopyDebugPlumes writes to both.
void R_SetDebugPlumeList(gfx_debug_plume_t *plumes, int *count) {
  g_plumes = plumes;
  g_plumeCount = count;
}

void R_AddDebugLine(gfx_debug_globals_t *record, const float *start, const float *end, const float *color) {
  // The lock also covers the first allocation; otherwise two threads could both see a null buffer
  // and one allocation would be lost.
  CriticalSectionGuard guard(CRITSECT_DEBUG_LINE);
  if (record->lineCount + 1 > record->lineLimit) return;
  if (!EnsureFixed(&record->lines, record->lineLimit, "R_AddDebugLine")) return;
  // The count is raised only after the limit check and the allocation have passed, so a dropped
  // line leaves no unfilled slot.
  gfx_debug_line_t &line = record->lines[record->lineCount++];
  memcpy(line.start, start, sizeof(line.start));
  memcpy(line.end, end, sizeof(line.end));
  memcpy(line.color, color, sizeof(line.color));
  line.depthTest = 0;
}

void R_AddDebugBox(gfx_debug_globals_t *record, const float *mins, const float *maxs, const float *color) {
  // Corner numbers are bit masks, with bit 0 for x, bit 1 for y and bit 2 for z set where maxs is
  // used. Corner 5 is (maxs, mins, maxs). The two ends of an edge differ in exactly one bit, as 3
  // and 7 do.
  static const int kEdges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                    {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
  float corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? maxs[0] : mins[0];
    corners[i][1] = (i & 2) ? maxs[1] : mins[1];
    corners[i][2] = (i & 4) ? maxs[2] : mins[2];
  }
  // Each edge takes the lock separately, so the lock must not be held here for the whole box.
  // Lines of other threads may land between the edges, and a box that reaches the limit keeps only
  // its first ones.
  for (const auto &edge : kEdges) R_AddDebugLine(record, corners[edge[0]], corners[edge[1]], color);
}

void R_AddDebugPolygon(gfx_debug_globals_t *record, int vertCount, const float (*verts)[3]) {
  if (vertCount <= 0) return;
  CriticalSectionGuard guard(CRITSECT_DEBUG_LINE);
  // Both limits are checked before anything is stored, so a polygon is added whole or not at all.
  // With 4090 of 4096 vertices used, a polygon of 8 is dropped.
  if (record->vertCount + vertCount > record->vertLimit || record->polyCount + 1 > record->polyLimit) return;
  if (!EnsureFixed(&record->verts, record->vertLimit, "(debugGlobalsEntry->verts)")) return;
  if (!EnsureFixed(&record->polys, record->polyLimit, "(debugGlobalsEntry->polys)")) return;
  gfx_debug_poly_t &poly = record->polys[record->polyCount++];
  const float cyan[4] = {0.0f, 1.0f, 1.0f, 0.25f};
  memcpy(poly.color, cyan, sizeof(cyan));
  // Must be read before vertCount grows. With 10 vertices stored, a quad gets firstVert 10 and the
  // total becomes 14.
  poly.firstVert = record->vertCount;
  poly.vertCount = vertCount;
  memcpy(record->verts + record->vertCount, verts, sizeof(float[3]) * vertCount);
  record->vertCount += vertCount;
}

void R_AddDebugString(gfx_debug_globals_t *record, const float *origin, const float *color, float scale,
                      const char *text) {
  CriticalSectionGuard guard(CRITSECT_DEBUG_LINE);
  if (record->stringCount + 1 > record->stringLimit) return;
  if (!EnsureFixed(&record->strings, record->stringLimit, "R_AddDebugString")) return;
  gfx_debug_string_t &entry = record->strings[record->stringCount++];
  memcpy(entry.origin, origin, sizeof(entry.origin));
  memcpy(entry.color, color, sizeof(entry.color));
  entry.scale = scale;
  // strncpy adds no terminator when the text fills its limit. Clearing the array first and copying
  // at most 95 characters leaves a zero at the end and no old text behind a short string.
  memset(entry.text, 0, sizeof(entry.text));
  strncpy(entry.text, text ? text : "", 95);
}

void R_CopyDebugStrings(gfx_debug_globals_t *record, const gfx_debug_source_t &client, const gfx_debug_source_t &server) {
  CopyLists(&record->externStrings, &record->externStringCount, &record->externStringLimit, client, server,
            "R_CopyDebugStrings");
  // A source's text is kept NUL-terminated whatever it held.
  for (int i = 0; i < record->externStringCount; ++i) record->externStrings[i].text[95] = 0;
}

void R_CopyDebugLines(gfx_debug_globals_t *record, const gfx_debug_source_t &client, const gfx_debug_source_t &server) {
  CopyLists(&record->externLines, &record->externLineCount, &record->externLineLimit, client, server,
            "R_CopyDebugLines");
}

void R_CopyDebugPlumes(gfx_debug_globals_t *record, int sceneTimeMsec) {
  if (!g_plumes || !g_plumeCount) return;
  // A reference, so the limit and the expiry below also shorten the owner's list.
  int &count = *g_plumeCount;
  if (count > GFX_DEBUG_PLUME_LIMIT) count = GFX_DEBUG_PLUME_LIMIT;
  // The index stays put after a removal, because the last plume has moved into this place and
  // still has to be tested.
  for (int i = 0; i < count;) {
    const int age = sceneTimeMsec - g_plumes[i].startTime;
    // A plume that starts after the scene time is removed as well. With start 1000 and duration
    // 500, a plume is kept at 1500 and removed at 1501.
    if (age < 0 || age > g_plumes[i].duration)
      g_plumes[i] = g_plumes[--count];  // the list keeps no order
    else
      ++i;
  }
  record->plumeCount = 0;
  if (!count || !EnsureFixed(&record->plumes, record->plumeLimit, "(debugGlobalsEntry->plumes)")) return;
  memcpy(record->plumes, g_plumes, sizeof(gfx_debug_plume_t) * count);
  record->plumeCount = count;
}

void R_ResetDebugGlobals(gfx_debug_globals_t *record) {
  // Takes the same lock as the adding functions, since they read and raise these counts.
  CriticalSectionGuard guard(CRITSECT_DEBUG_LINE);
  record->vertCount = record->polyCount = record->stringCount = record->externStringCount = 0;
  record->lineCount = record->externLineCount = record->plumeCount = 0;
}

// Sizes come from the limits, so a limit must still match its buffer here. The copied groups'
// limits are cleared only after their release; the fixed limits stay for the next allocation. The
// releases run outside the lock, so no thread may be adding to the record.
void R_FreeDebugGlobals(gfx_debug_globals_t *record) {
  Release(&record->verts, static_cast<int>(sizeof(float[3])) * record->vertLimit);
  Release(&record->polys, static_cast<int>(sizeof(gfx_debug_poly_t)) * record->polyLimit);
  Release(&record->strings, static_cast<int>(sizeof(gfx_debug_string_t)) * record->stringLimit);
  Release(&record->externStrings, static_cast<int>(sizeof(gfx_debug_string_t)) * record->externStringLimit);
  Release(&record->lines, static_cast<int>(sizeof(gfx_debug_line_t)) * record->lineLimit);
  Release(&record->externLines, static_cast<int>(sizeof(gfx_debug_line_t)) * record->externLineLimit);
  Release(&record->plumes, static_cast<int>(sizeof(gfx_debug_plume_t)) * record->plumeLimit);
  record->externStringLimit = record->externLineLimit = 0;
  R_ResetDebugGlobals(record);
}

void R_CopyFrameDebugPrimitives(gfx_debug_globals_t *record, int sceneTimeMsec) {
  // Starts zeroed, so without a hook the sources are empty and the copied groups drop to 0 items.
  gfx_debug_lists_t lists{};
  if (gfx_hooks.debugLists) gfx_hooks.debugLists(&lists);
  R_CopyDebugStrings(record, lists.clientStrings, lists.serverStrings);
  R_CopyDebugLines(record, lists.clientLines, lists.serverLines);
  R_CopyDebugPlumes(record, sceneTimeMsec);
}
