#pragma once
// Internal to the collision world.
#include <vector>

#include "collision/collision_public.h"

// The calling thread's trace record; a thread without one is a fatal error.
inline trace_thread_info_t *CM_TracingThread() {
  trace_thread_info_t *info = CM_GetTraceThreadInfo();
  if (!info) Com_Error(ERR_FATAL, "thread %i has no trace record", Sys_GetThreadIndex());
  return info;
}

// Load-time checks of the shapes the query walks follow (run with the thread records; drop errors):
// the terrain tree walks' stack is sized from the trees, whose walks must stay bounded; the BSP
// nodes form a tree from node 0; the leaves' brush trees end, stay shallow and are walked in bounded time.
void CM_MeasureAabbTreeStack();
void CM_CheckNodeTree();
void CM_CheckLeafBrushTrees();

// The disk load's steps, in the order CM_LoadMap runs them.
void CM_LoadMapData(const char *name);
void CM_LoadStaticModels();

// Scoring a split of a leaf's brushes on an axis at a candidate (adjusted to the middle of the
// gap): min(count on each side) - 1 times the smaller gap to the node's bounds; 0 for none.
float CMod_ScoreSplit(int axis, const uint16_t *list, int count, const float *mins, const float *maxs,
                      float *candidate);
// The same scores from the list's bounds sorted once per axis, for large lists.
struct CMod_SplitAxisIndex {
  struct Entry {
    float value;  // the bound sorted on
    float other;  // the brush's other bound on the axis
  };
  std::vector<Entry> byMin, byMax;
  std::vector<float> flats;           // brushes with mins == maxs
  std::vector<uint32_t> nextNotFlat;  // for each place in byMax, the first place from it of a brush not flat
  void Build(int axis, const uint16_t *list, int count);
};
float CMod_ScoreSplitIndexed(const CMod_SplitAxisIndex &index, int axis, const float *mins, const float *maxs,
                             float *candidate);
constexpr int CMOD_INDEXED_SPLIT_MIN = 48;
