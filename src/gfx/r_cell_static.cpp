// The cell static pass: marks the static models and world surfaces of one visible cell that lie
// inside the planes bounding its visible part. Workers for different cells run at once; each only
// ever writes 1 into a byte that is 0, through relaxed atomic stores.
#include <atomic>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/r_visibility.h"
#include "universal/universal_public.h"

namespace {
constexpr int kMaxCellPlanes = 16;

// The calling thread's targets: the view's byte arrays.
thread_local uint8_t *t_modelVis = nullptr;
thread_local size_t t_modelVisCount = 0;
thread_local uint8_t *t_surfaceVis = nullptr;
thread_local size_t t_surfaceVisCount = 0;

void Mark(uint8_t *bytes, size_t count, size_t index) {
  if (index >= count) return;
  std::atomic_ref<uint8_t> byte(bytes[index]);
  if (byte.load(std::memory_order_relaxed) == 0) byte.store(1, std::memory_order_relaxed);
}
bool Marked(const uint8_t *bytes, size_t count, size_t index) {
  return index >= count || std::atomic_ref<uint8_t>(const_cast<uint8_t &>(bytes[index])).load(std::memory_order_relaxed);
}

bool WarmDpvs() {
  const dvar_t *warm = Dvar_FindVar("r_warm_dpvs");
  return warm && warm->type == DVAR_TYPE_BOOL && warm->current.enabled;
}

float CornerDist(const gfx_cull_plane_t &p, const float *box, bool farthest) {
  float d = p.dist;
  for (int k = 0; k < 3; ++k) {
    const int far = p.cornerOffsets[k] / 4;
    // The nearest corner takes the other bound on each axis.
    const int index = farthest ? far : (far >= 3 ? far - 3 : far + 3);
    d += p.normal[k] * box[index];
  }
  return d;
}

void Box(const float *mins, const float *maxs, float *box) {
  std::memcpy(box, mins, 12);
  std::memcpy(box + 3, maxs, 12);
}

bool OutsideAny(const float *box, const gfx_cull_plane_t *const *planes, int count) {
  for (int i = 0; i < count; ++i)
    if (CornerDist(*planes[i], box, true) <= 0) return true;
  return false;
}

// Everything listed by the node and under it, without tests: the static-model placement leaves
// lists on inner nodes and moves surface ranges down, so a node's own lists need not cover its
// subtree.
void MarkNodeWhole(const gfx_world_cell_t &cell, size_t at, int depth, size_t &budget) {
  if (at >= cell.aabbTree.size() || depth > 64 || budget == 0) return;
  --budget;
  const gfx_aabb_tree_t &node = cell.aabbTree[at];
  for (uint16_t index : node.staticModelIndexes) Mark(t_modelVis, t_modelVisCount, index);
  for (int s = 0; s < node.surfaceCount; ++s)
    Mark(t_surfaceVis, t_surfaceVisCount, static_cast<size_t>(node.startSurface) + static_cast<size_t>(s));
  if (node.childrenOffset <= 0) return;
  for (int c = 0; c < node.childCount; ++c)
    MarkNodeWhole(cell, at + static_cast<size_t>(node.childrenOffset) + static_cast<size_t>(c), depth + 1, budget);
}

// `budget` counts the nodes a broken map's tree (children shared between nodes) may still visit.
void MarkTree(const gfx_world_t &world, const gfx_world_cell_t &cell, size_t at, const gfx_cull_plane_t *const *planes,
              int planeCount, bool warm, int depth, size_t &budget) {
  if (at >= cell.aabbTree.size() || depth > 64 || budget == 0) return;
  --budget;
  const gfx_aabb_tree_t &node = cell.aabbTree[at];
  const gfx_cull_plane_t *kept[kMaxCellPlanes];
  int keptCount = 0;
  if (!warm) {
    float box[6];
    Box(node.mins, node.maxs, box);
    for (int i = 0; i < planeCount; ++i) {
      if (CornerDist(*planes[i], box, true) <= 0) return;
      // A plane the whole box is inside of says nothing further down.
      if (CornerDist(*planes[i], box, false) < 0) kept[keptCount++] = planes[i];
    }
  }
  if (warm || keptCount == 0) {
    ++budget;
    MarkNodeWhole(cell, at, depth, budget);
    return;
  }
  if (node.childCount) {
    if (node.childrenOffset <= 0) return;
    for (int c = 0; c < node.childCount; ++c)
      MarkTree(world, cell, at + static_cast<size_t>(node.childrenOffset) + static_cast<size_t>(c), kept, keptCount,
               false, depth + 1, budget);
    return;
  }
  for (uint16_t index : node.staticModelIndexes) {
    if (index >= world.staticModelInsts.size() || Marked(t_modelVis, t_modelVisCount, index)) continue;
    float box[6];
    Box(world.staticModelInsts[index].mins, world.staticModelInsts[index].maxs, box);
    if (!OutsideAny(box, kept, keptCount)) Mark(t_modelVis, t_modelVisCount, index);
  }
  for (int s = 0; s < node.surfaceCount; ++s) {
    const size_t index = static_cast<size_t>(node.startSurface) + static_cast<size_t>(s);
    if (index >= world.surfaces.size() || Marked(t_surfaceVis, t_surfaceVisCount, index)) continue;
    float box[6];
    R_SurfaceBounds(world.surfaces[index], box, box + 3);
    if (!OutsideAny(box, kept, keptCount)) Mark(t_surfaceVis, t_surfaceVisCount, index);
  }
}
}  // namespace

void R_CellStaticWorker(const void *record) {
  gfx_cell_static_cmd_t cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  gfx_world_t *world = rgWorld;
  if (!world || !cmd.cell || cmd.viewIndex >= GFX_CULL_VIEWS) return;
  std::vector<uint8_t> &models = world->staticModelVisData[cmd.viewIndex];
  std::vector<uint8_t> &surfaces = world->surfaceVisData[cmd.viewIndex];
  t_modelVis = models.data();
  t_modelVisCount = models.size();
  t_surfaceVis = surfaces.data();
  t_surfaceVisCount = surfaces.size();
  const int planeCount = cmd.planeCount < kMaxCellPlanes ? cmd.planeCount : kMaxCellPlanes;
  const gfx_cull_plane_t *planes[kMaxCellPlanes];
  for (int i = 0; i < planeCount; ++i) planes[i] = &cmd.planes[i];
  const gfx_world_cell_t &cell = *cmd.cell;
  size_t budget = cell.aabbTree.size();
  MarkTree(*world, cell, 0, planes, planeCount, WarmDpvs(), 0, budget);
  for (int g = 0; g < cell.cullGroupCount; ++g) {
    const size_t entry = static_cast<size_t>(cell.firstCullGroup) + static_cast<size_t>(g);
    if (cell.firstCullGroup < 0 || entry >= world->cullGroupIndices.size()) break;
    const uint32_t groupIndex = world->cullGroupIndices[entry];
    if (groupIndex >= world->cullGroups.size()) continue;
    const gfx_cull_group_t &group = world->cullGroups[groupIndex];
    if (R_CullBoxWithPlanes(planeCount, group.mins, group.maxs, cmd.planes)) continue;
    for (int s = 0; s < group.surfaceCount; ++s)
      Mark(t_surfaceVis, t_surfaceVisCount, static_cast<size_t>(group.startSurface) + static_cast<size_t>(s));
  }
}

void R_MarkSkySurfaces(const gfx_cull_plane_t *planes, int planeCount) {
  gfx_world_t *world = rgWorld;
  if (!world) return;
  // The cell passes may be marking the same bytes on the workers meanwhile.
  std::vector<uint8_t> &vis = world->surfaceVisData[0];
  for (int32_t sky : world->skySurfaces) {
    const size_t index = static_cast<size_t>(sky);
    if (sky < 0 || index >= vis.size() || index >= world->surfaces.size() || Marked(vis.data(), vis.size(), index))
      continue;
    float mins[3], maxs[3];
    R_SurfaceBounds(world->surfaces[index], mins, maxs);
    if (planeCount == 0 || !R_BoxOutsidePlanes(planeCount, mins, maxs, planes)) Mark(vis.data(), vis.size(), index);
  }
}
