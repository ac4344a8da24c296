// The collision world record, the per-thread trace records and the model-level accessors.
#include <cstring>
#include <new>

#include "collision/cm_local.h"

col_map_t cm;

namespace {
// Each thread's record and slots on cache lines of their own: every trace writes its thread's
// checkCount, and threads tracing side by side must not share those lines.
struct alignas(64) ThreadTraceSlots {
  trace_thread_info_t info;
  col_brush_t boxBrush;
  col_submodel_t boxModel;
  const cmodel_collision_list_t *modelCollision;
};
ThreadTraceSlots g_threadSlots[TRACE_THREAD_COUNT];

void InitThreadRecord(int index) {
  trace_thread_info_t &info = g_threadSlots[index].info;
  info.checkCount = 0;
  const int count = cm.numPartitions > 0 ? cm.numPartitions : 0;
  void *stamps = Hunk_AllocAlign(static_cast<int>(sizeof(std::atomic<int>)) * (count > 0 ? count : 1), 64);
  info.partitionStamps = static_cast<std::atomic<int> *>(stamps);
  for (int i = 0; i < count; ++i) new (&info.partitionStamps[i]) std::atomic<int>(0);
  g_threadSlots[index].boxBrush = cm.boxBrush ? *cm.boxBrush : col_brush_t{};
  g_threadSlots[index].boxModel = cm.boxModel;
  g_threadSlots[index].modelCollision = nullptr;
  info.boxBrush = &g_threadSlots[index].boxBrush;
  info.boxModel = &g_threadSlots[index].boxModel;
  info.modelCollision = &g_threadSlots[index].modelCollision;
}

col_brush_t *ThreadBoxBrush() { return CM_TracingThread()->boxBrush; }
col_submodel_t *ThreadBoxModel() { return CM_TracingThread()->boxModel; }
}  // namespace

void CM_InitThreadData() {
  // The area tree chains static models by their number + 1 in 16 bits: past them a link wrapped
  // onto another model and made the chains cycle, which linking walked for good.
  if (cm.numStaticModels > 0xffff)
    Com_Error(ERR_DROP,
              "\x15"
              "CM_LoadMap: %s: %u static models are more than the 65535 the area tree can hold",
              cm.name ? cm.name : "", cm.numStaticModels);
  CM_CheckNodeTree();
  CM_CheckLeafBrushTrees();
  CM_MeasureAabbTreeStack();
  for (ThreadTraceSlots &slots : g_threadSlots) slots.info = {};
  InitThreadRecord(THREAD_MAIN);
  InitThreadRecord(THREAD_BACKEND);
  int workers = Dvar_GetIntByName("r_smp_worker_threads");
  if (workers > 8) workers = 8;
  for (int i = 0; i < workers; ++i) InitThreadRecord(THREAD_WORKER0 + i);
  InitThreadRecord(THREAD_OCCLUSION);
}

trace_thread_info_t *CM_GetTraceThreadInfo() {
  const int index = Sys_GetThreadIndex();
  if (index < 0 || index >= TRACE_THREAD_COUNT) return nullptr;
  trace_thread_info_t *info = &g_threadSlots[index].info;
  return info->boxBrush ? info : nullptr;
}

col_submodel_t *CM_ClipHandleToModel(int handle) {
  if (static_cast<uint32_t>(handle) < cm.numSubmodels) return &cm.submodels[handle];
  return ThreadBoxModel();
}

uint16_t Trace_GetEntityHitId(const trace_t *trace) {
  switch (trace->hitType) {
    case TRACE_HITTYPE_ENTITY:
      return trace->hitId;
    case TRACE_HITTYPE_DYNENT_MODEL:
    case TRACE_HITTYPE_DYNENT_BRUSH:
      return ENTITYNUM_WORLD;
    default:
      return ENTITYNUM_NONE;
  }
}

void CM_ModelBounds(int handle, float *mins, float *maxs) {
  const col_submodel_t *model = CM_ClipHandleToModel(handle);
  Vec3Copy(model->mins, mins);
  Vec3Copy(model->maxs, maxs);
}

col_brush_t *CM_FirstLeafBrush(const col_leaf_t *leaf) {
  if (!leaf->leafBrushNode || static_cast<uint32_t>(leaf->leafBrushNode) >= cm.numLeafBrushNodes) return nullptr;
  const col_leaf_brush_node_t *node = &cm.leafBrushNodes[leaf->leafBrushNode];
  // A model whose brushes were partitioned has a split root: take the first brush reachable, the
  // straddling subtree (the next node) before side 0.
  while (node->leafBrushCount <= 0) node += node->leafBrushCount < 0 ? 1 : node->data.children.childOffset[0];
  return &cm.brushes[node->data.leaf.brushes[0]];
}

int CM_ModelSurfaceFlags(int handle) {
  if (static_cast<uint32_t>(handle) >= cm.numSubmodels) return 0;
  const col_brush_t *brush = CM_FirstLeafBrush(&cm.submodels[handle].leaf);
  if (!brush) return 0;
  return cm.materials[brush->axialMaterialNum[0][0]].surfaceFlags;
}

bool CM_PointInBrushModel(int handle, const float *origin, const float *point) {
  const col_brush_t *brush;
  if (static_cast<uint32_t>(handle) >= cm.numSubmodels) brush = ThreadBoxBrush();
  else brush = CM_FirstLeafBrush(&cm.submodels[handle].leaf);
  if (!brush) return false;
  vec3_t p;
  Vec3Sub(point, origin, p);
  for (int i = 0; i < 3; ++i)
    if (!(p[i] > brush->mins[i] && p[i] < brush->maxs[i])) return false;
  for (uint32_t i = 0; i < brush->numSides; ++i) {
    const col_plane_t *plane = brush->sides[i].plane;
    if (Vec3Dot(plane->normal, p) > plane->dist) return false;
  }
  return true;
}

namespace {
// The row handed out for clusters outside the visibility data: nothing is visible from them.
uint8_t *g_noVisibilityRow;
}  // namespace

void CM_SetOutOfRangeVisibilityRow(uint8_t *row) { g_noVisibilityRow = row; }

const uint8_t *CM_ClusterVisibility(int cluster) {
  if (!cm.hasVisibility) return cm.visibility;
  if (cluster < 0 || cluster >= cm.numClusters) return g_noVisibilityRow;
  return cm.visibility + static_cast<size_t>(cluster) * static_cast<size_t>(cm.clusterBytes);
}

int CM_TempBoxModel(const float *mins, const float *maxs, int contents) {
  col_submodel_t *model = ThreadBoxModel();
  col_brush_t *brush = ThreadBoxBrush();
  Vec3Copy(mins, model->mins);
  Vec3Copy(maxs, model->maxs);
  Vec3Copy(mins, brush->mins);
  Vec3Copy(maxs, brush->maxs);
  brush->contents = contents;
  return BOX_MODEL_HANDLE;
}

int CM_TempModelCollision(const cmodel_collision_list_t *collision) {
  *CM_TracingThread()->modelCollision = collision;
  return TEMP_MODEL_HANDLE;
}

void CM_Unload() {
  // The name lives in the level's hunk, which goes right after: nothing may keep pointing at it.
  memset(&cm, 0, sizeof(cm));
  g_noVisibilityRow = nullptr;
}
