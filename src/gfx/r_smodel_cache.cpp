/*
 * Keeps static models' vertices in one large buffer, already moved into the world and tagged with
 * their lighting, in blocks of 16 to 512 vertices. On the front end, R_CacheStaticModel finds or
 * allocates the block of an instance and detail level, writes its indices and queues a worker
 * command; R_StaticModelCacheFill then writes the vertices to the frame's staging area, and
 * R_UploadStaticModelCache copies them into the buffer on the render thread. Blocks are halves of
 * halves of a page, and pages return to their group whole, least recently used first.
 * R_InitStaticModelCacheForWorld comes first, R_BeginStaticModelCacheFrame before a frame's first
 * request, and a frame's fills must be done before its upload.
 */
#include "gfx/r_smodel_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_workers.h"
#include "universal/universal_public.h"

namespace {
constexpr uint16_t kNoOwner = 0xFFFF;
// A page is a binary tree in array order, 1 + 2 + 4 + 8 + 16 + 32 nodes; node n has children 2n +
// 1 and 2n + 2. Its six depths are the six block classes, the whole page at depth 0 being class 5.
constexpr int kTreeNodes = 63;
// A group owns consecutive pages, so dividing a page number by this gives its group.
constexpr int kPagesPerGroup = SMC_PAGE_COUNT / SMC_GROUP_COUNT;
constexpr int kClasses = 6;  // 16, 32, 64, 128, 256, 512 vertices

// Only the first slot of an allocated block has a meaningful owner, level and class. The owner and
// level lead back to the handle that names the slot, so eviction can clear it.
struct smc_slot_t {
  int32_t firstVertex;
  uint16_t lod;
  uint16_t owner;
  uint8_t sizeClass;  // 0..5 while the slot starts an allocated block
};

struct smc_page_t {
  int prev = -1, next = -1;
  bool inUse = false;
  // Far enough back that the first Touch of a new page never takes it for one already touched this
  // frame.
  int lastUsedFrame = -1000;
  uint16_t counts[kTreeNodes] = {};
  bool allocated[kTreeNodes] = {};
};

struct smc_block_t {
  int page;
  int node;
};

// A page is either in the in-use list or among the free pages, never both. Free blocks belong to
// in-use pages only.
struct smc_group_t {
  int head = -1, tail = -1;  // in-use pages, least recently used first
  std::vector<int> freePages;
  std::vector<smc_block_t> freeBlocks[kClasses];
};

struct smc_t {
  smc_slot_t slots[SMC_SLOT_COUNT];
  smc_page_t pages[SMC_PAGE_COUNT];
  smc_group_t groups[SMC_GROUP_COUNT];
  int frame = 0;
  const gfx_world_t *world = nullptr;
  // One handle for each instance and level: the block's first slot plus 1, with 0 for not cached.
  std::vector<std::array<uint16_t, SMC_MAX_LODS>> handles;
  std::vector<uint16_t> lighting;
  // Per frame record: the lighting handle each drawn model had when its frame was built.
  std::vector<uint16_t> frameLighting[2];
  int drawRecord = 0;  // the record the render thread draws (its own variable)
  bool everUploaded = false;  // render thread's too
  std::map<std::pair<const XModel *, int>, smc_lod_assignment_t> assignments;
  std::vector<uint16_t> fills;
  // Staging vertices handed out so far this frame; the next block starts here.
  int frameVerts = 0;
  // One staging area per frame record: the front end fills one while the render thread copies the other.
  int record = 0;
  std::unique_ptr<smc_vertex_t[]> staging[2] = {std::make_unique<smc_vertex_t[]>(SMC_FRAME_VERTS),
                                                std::make_unique<smc_vertex_t[]>(SMC_FRAME_VERTS)};
  std::unique_ptr<smc_vertex_t[]> buffer = std::make_unique<smc_vertex_t[]>(SMC_VERTEX_COUNT);
  // Four indices for each vertex. A block's indices start at four times its first vertex, so one
  // allocation covers both.
  std::unique_ptr<uint16_t[]> indices = std::make_unique<uint16_t[]>(static_cast<size_t>(SMC_VERTEX_COUNT) * 4);
  struct pending_t {
    uint16_t handle;
    int offset, count;
  };
  std::vector<pending_t> uploads[2];
};
smc_t &Cache() {
  static smc_t *cache = new smc_t();  // lives for the program: the render thread may read it at exit
  return *cache;
}

// (2 << depth) - 1 is the first node of the next depth: 1, 3, 7 and so on. Node 5 is past 1 and 3
// but not 7, so its depth is 2.
int NodeDepth(int node) {
  int depth = 0;
  while ((2 << depth) - 1 <= node) ++depth;
  return depth;
}
// The first slot (within the page) and the class of a tree node.
int NodeFirstSlot(int node) {
  const int depth = NodeDepth(node);
  // The position within the depth times the slots each node spans there. Node 5 is the third at
  // depth 2, where nodes span 8 slots, so it starts at slot 16.
  return (node - ((1 << depth) - 1)) << (5 - depth);
}

// The page must be in this list: one that isn't has no neighbours, and both head and tail would be
// reset, losing the whole list.
void Unlink(smc_group_t &g, int p) {
  smc_page_t &page = Cache().pages[p];
  if (page.prev >= 0) Cache().pages[page.prev].next = page.next;
  else g.head = page.next;
  if (page.next >= 0) Cache().pages[page.next].prev = page.prev;
  else g.tail = page.prev;
  page.prev = page.next = -1;
}
void LinkRecent(smc_group_t &g, int p) {
  smc_page_t &page = Cache().pages[p];
  page.prev = g.tail;
  page.next = -1;
  if (g.tail >= 0) Cache().pages[g.tail].next = p;
  else g.head = p;
  g.tail = p;
}
// Moves a page to the recent end at its first use in a frame. The list thus stays sorted by last
// use, which lets TakeBlock judge all pages by the head alone.
void Touch(int p) {
  smc_t &c = Cache();
  smc_page_t &page = c.pages[p];
  if (page.lastUsedFrame == c.frame) return;
  page.lastUsedFrame = c.frame;
  smc_group_t &g = c.groups[p / kPagesPerGroup];
  Unlink(g, p);
  LinkRecent(g, p);
}

void ClearOwner(int slot) {
  smc_t &c = Cache();
  smc_slot_t &s = c.slots[slot];
  // The handle is cleared only if it still names this slot; the instance may have been given
  // another block since.
  if (s.owner != kNoOwner && s.owner < c.handles.size() && s.lod < SMC_MAX_LODS &&
      c.handles[s.owner][s.lod] == slot + 1)
    c.handles[s.owner][s.lod] = 0;
  s.owner = kNoOwner;
}

void EvictPage(int p) {
  smc_t &c = Cache();
  smc_page_t &page = c.pages[p];
  // Has to run before the flags are cleared, as they tell which slots start a block.
  for (int node = 0; node < kTreeNodes; ++node)
    if (page.allocated[node]) ClearOwner(p * SMC_SLOTS_PER_PAGE + NodeFirstSlot(node));
  std::memset(page.counts, 0, sizeof(page.counts));
  std::memset(page.allocated, 0, sizeof(page.allocated));
  smc_group_t &g = c.groups[p / kPagesPerGroup];
  // Halves of the page still on the free lists go with it.
  for (std::vector<smc_block_t> &list : g.freeBlocks)
    list.erase(std::remove_if(list.begin(), list.end(), [p](const smc_block_t &b) { return b.page == p; }),
               list.end());
  // A page that isn't in the list must not be unlinked, see Unlink.
  if (page.inUse) Unlink(g, p);
  page.inUse = false;
  g.freePages.push_back(p);
}

// Takes a free block of the class or splits one of the next class up, down from a whole page if
// need be. With no free blocks, class 2 takes node 0, then 1, 3 and 7, and leaves nodes 2, 4 and 8
// free for classes 4, 3 and 2. Blocks are not merged again; their space comes back only when the
// page is evicted.
bool TakeBlock(int group, int cls, smc_block_t *out) {
  smc_t &c = Cache();
  smc_group_t &g = c.groups[group];
  if (!g.freeBlocks[cls].empty()) {
    *out = g.freeBlocks[cls].back();
    g.freeBlocks[cls].pop_back();
    return true;
  }
  if (cls == kClasses - 1) {
    if (g.freePages.empty()) {
      // Only a page no frame in flight can still be drawing from.
      if (g.head < 0 || c.frame - c.pages[g.head].lastUsedFrame < SMC_EVICT_AGE) return false;
      EvictPage(g.head);
    }
    // After an eviction this is the page just pushed.
    const int p = g.freePages.back();
    g.freePages.pop_back();
    c.pages[p].inUse = true;
    LinkRecent(g, p);
    *out = {p, 0};
    return true;
  }
  smc_block_t parent;
  // Failure can only come from the top class, before any split, so the free lists are unchanged.
  if (!TakeBlock(group, cls + 1, &parent)) return false;
  g.freeBlocks[cls].push_back({parent.page, 2 * parent.node + 2});
  *out = {parent.page, 2 * parent.node + 1};
  return true;
}

bool AllocBlock(int group, int cls, smc_block_t *out) {
  if (!TakeBlock(group, cls, out)) return false;
  smc_page_t &page = Cache().pages[out->page];
  // EvictPage finds the handles to clear through this flag. Halves that are merely free don't have
  // it.
  page.allocated[out->node] = true;
  const uint16_t verts = static_cast<uint16_t>(SMC_SLOT_VERTS << cls);
  for (int n = out->node; n > 0;) {
    n = (n - 1) / 2;
    page.counts[n] = static_cast<uint16_t>(page.counts[n] + verts);
  }
  return true;
}

// Stops at the first surface outside the model, as the index and vertex loops do, so all three
// agree on a level's size. `triangles` may be null.
int LodVertexCount(const XModel &model, int lod, int *triangles) {
  const XModelLod &level = model.lods[lod];
  int verts = 0, tris = 0;
  for (int s = 0; s < level.numSurfaces; ++s) {
    const int surface = level.firstSurface + s;
    if (surface >= model.numSurfaces || !model.surfaces) break;
    verts += model.surfaces[surface].vertCount;
    tris += model.surfaces[surface].triCount;
  }
  if (triangles) *triangles = tris;
  return verts;
}

// Unpacks a packed direction ((byte - 127) x (w + 192)), rotates it with the fixed-point matrix and
// packs it again with a fourth byte of 64.
uint32_t RotatePacked(uint32_t packed, const int32_t rot[3][3]) {
  const int w = static_cast<int>(packed >> 24);
  int32_t v[3];
  for (int i = 0; i < 3; ++i) v[i] = (static_cast<int>((packed >> (8 * i)) & 0xFF) - 127) * (w + 192);
  uint32_t out = 64u << 24;
  for (int i = 0; i < 3; ++i) {
    // Three products of up to 32385 x 32768 can pass 31 bits, hence the 64-bit sum.
    const int64_t sum = static_cast<int64_t>(rot[i][0]) * v[0] + static_cast<int64_t>(rot[i][1]) * v[1] +
                        static_cast<int64_t>(rot[i][2]) * v[2];
    // The matrix has 15 fractional bits, so shifting by 23 also divides by 256, which is what the
    // fourth byte of 64 undoes (64 + 192). The constant is 127.5 in this scale: a sum of 0 gives
    // 127, and 32385 x 32768 gives 254. The byte cast below wraps instead of clamping, so the
    // rotation must not lengthen the vector.
    const int64_t b = (sum + 0x3FC00000) >> 23;
    out |= static_cast<uint32_t>(static_cast<uint8_t>(b)) << (8 * i);
  }
  return out;
}

uint32_t LightingWord(uint16_t lightingHandle, bool binormalNegative) {
  const int height = std::max(1, R_ModelLightingSizesInUse().height);
  // Handles count from 1. The first byte runs 2, 6, up to 254 and repeats every 64 handles, while
  // the second goes up by 4: handle 66 gives 262 & 255 = 6 and a step of (65 >> 4) & ~3 = 4.
  const uint32_t b0 = static_cast<uint32_t>(lightingHandle * 4 - 2) & 0xFF;
  const uint32_t b1 = (((static_cast<uint32_t>(lightingHandle) - 1) >> 4) & ~3u) + 2u * (256u / static_cast<uint32_t>(height));
  return b0 | ((b1 & 0xFF) << 8) | (0x80u << 16) | ((binormalNegative ? 0u : 2u) << 24);
}
}  // namespace

// Leaves the instances' handles alone, so they must be cleared first or they would name slots that
// are free again. It also drops the uploads of both frame records, so the render thread must not
// be copying at the time.
void R_ResetStaticModelCache() {
  smc_t &c = Cache();
  for (int s = 0; s < SMC_SLOT_COUNT; ++s) c.slots[s] = {s * SMC_SLOT_VERTS, 0, kNoOwner, 0};
  for (int p = 0; p < SMC_PAGE_COUNT; ++p) c.pages[p] = smc_page_t{};
  for (int g = 0; g < SMC_GROUP_COUNT; ++g) {
    c.groups[g] = smc_group_t{};
    // Popped from the back: the group's first page is used first.
    for (int p = kPagesPerGroup - 1; p >= 0; --p) c.groups[g].freePages.push_back(g * kPagesPerGroup + p);
  }
  c.fills.clear();
  c.frameVerts = 0;
  c.uploads[0].clear();
  c.uploads[1].clear();
  c.everUploaded = false;  // nothing in the memory copy is addressed any more
}

void R_FlushStaticModelCache() {
  smc_t &c = Cache();
  // Evicting page by page is what clears the handles; the reset alone would not.
  for (int g = 0; g < SMC_GROUP_COUNT; ++g)
    while (c.groups[g].head >= 0) EvictPage(c.groups[g].head);
  R_ResetStaticModelCache();
}

void R_InitStaticModelCacheForWorld(const gfx_world_t *world) {
  smc_t &c = Cache();
  // Comes before the new world is set, while handles and slot owners still belong to the same
  // instances.
  R_FlushStaticModelCache();
  // The pointer is only borrowed: the world must stay alive until the next call. With a null
  // world, R_CacheStaticModel returns 0.
  c.world = world;
  const size_t count = world ? world->staticModelDrawInsts.size() : 0;
  c.handles.assign(count, {0, 0, 0, 0});
  c.lighting.assign(count, 0);
  c.frameLighting[0].assign(count, 0);
  c.frameLighting[1].assign(count, 0);
  c.assignments.clear();
  if (world) R_AssignStaticModelCacheGroups(world);
}

// A level without an assignment gets size class 0, which R_CacheStaticModel turns down.
smc_lod_assignment_t R_StaticModelCacheAssignment(const XModel *model, int lod) {
  const auto it = Cache().assignments.find({model, lod});
  return it == Cache().assignments.end() ? smc_lod_assignment_t{0, 0} : it->second;
}
void R_SetStaticModelCacheAssignment(const XModel *model, int lod, smc_lod_assignment_t assignment) {
  Cache().assignments[{model, lod}] = assignment;
}

// Picks the model levels worth caching, sizes their blocks and spreads them over the groups. A
// level's worth is estimated by sampling how many of its instances would show it at once from one
// viewpoint.
void R_AssignStaticModelCacheGroups(const gfx_world_t *world) {
  smc_t &c = Cache();
  const std::vector<gfx_static_model_draw_inst_t> &insts = world->staticModelDrawInsts;
  std::vector<int> order(insts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Brings the instances of a model together as one run. std::less orders unrelated pointers,
  // which plain < does not promise.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return std::less<const XModel *>()(insts[static_cast<size_t>(a)].model, insts[static_cast<size_t>(b)].model);
  });
  struct candidate_t {
    const XModel *model;
    int lod, k, coverage;
  };
  std::vector<candidate_t> candidates;
  constexpr size_t kMaxCandidates = 512;
  for (size_t run = 0; run < order.size();) {
    const XModel *model = insts[static_cast<size_t>(order[run])].model;
    size_t end = run;
    while (end < order.size() && insts[static_cast<size_t>(order[end])].model == model) ++end;
    const int count = static_cast<int>(end - run);
    // Fewer than 16 instances can never reach the coverage of 16 asked for below. The limit counts
    // all levels of a model, so a model is taken whole or not at all.
    if (model && count >= 16 && candidates.size() + static_cast<size_t>(std::max<int>(model->numLods, 0)) <= kMaxCandidates) {
      float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
      for (size_t i = run; i < end; ++i)
        for (int a = 0; a < 2; ++a) {
          lo[a] = std::min(lo[a], insts[static_cast<size_t>(order[i])].origin[a]);
          hi[a] = std::max(hi[a], insts[static_cast<size_t>(order[i])].origin[a]);
        }
      const float centre[2] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f};
      const float radius[2] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f};
      // One sample for every four instances, but at least 100: 404 instances give 101.
      const int samples = count >= 404 ? count / 4 : 100;
      float prevDistSq = 0;
      for (int j = 0; j < model->numLods && j < SMC_MAX_LODS; ++j) {
        int tris = 0;
        const int verts = LodVertexCount(*model, j, &tris);
        // A block of 2^k vertices has room for four times as many indices, and both must fit. 100
        // vertices and 200 triangles need max(400, 600) / 4 = 150, so k is 8 and the block has 256
        // vertices.
        const int n = (std::max(4 * verts, 3 * tris) + 3) / 4;
        int k = 0;
        while ((1 << k) < n) ++k;  // bit length of n - 1
        k = std::max(k, 4);
        const float distSq = model->lods[j].dist * model->lods[j].dist;
        // A level over 512 vertices doesn't fit in a page and stays uncached.
        if (k <= 9) {
          int coverage = 0;
          for (int s = 0; s < samples && coverage < count; ++s) {
            const float angle = static_cast<float>(Com_Rand()) / 32768.0f * 6.28318530718f;
            // The square root spreads the points evenly over the ellipse around the instances;
            // without it they would crowd at the centre.
            const float r = std::sqrt(static_cast<float>(Com_Rand()) / 32768.0f);
            const float px = centre[0] + std::cos(angle) * r * radius[0];
            const float py = centre[1] + std::sin(angle) * r * radius[1];
            int here = 0;
            for (size_t i = run; i < end; ++i) {
              const float dx = insts[static_cast<size_t>(order[i])].origin[0] - px;
              const float dy = insts[static_cast<size_t>(order[i])].origin[1] - py;
              const float d = dx * dx + dy * dy;
              // A level shows between the previous level's distance and its own, so only instances
              // in that ring count.
              if (d > prevDistSq && d < distSq) ++here;
            }
            coverage = std::max(coverage, here);
          }
          if (coverage > 15) candidates.push_back({model, j, k, coverage});
        }
        // Moves on even for a level that was skipped, because the next ring starts where this one
        // ends.
        prevDistSq = distSq;
      }
    }
    run = end;
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const candidate_t &a, const candidate_t &b) {
    // Compares coverage per block vertex without dividing. Coverage 40 at k = 5 against 100 at k =
    // 8 is 40 << 8 = 10240 against 100 << 5 = 3200, so the first comes first.
    return static_cast<int64_t>(a.coverage) << b.k > static_cast<int64_t>(b.coverage) << a.k;
  });
  int64_t budgets[SMC_GROUP_COUNT] = {};
  for (const candidate_t &cand : candidates) {
    int g = 0;
    // The group with the smallest load takes the next candidate, the lowest number winning a tie.
    for (int i = 1; i < SMC_GROUP_COUNT; ++i)
      if (budgets[i] < budgets[g]) g = i;
    // The load is the expected vertices, held to 65,536: at k = 8 at most 256 instances count.
    budgets[g] += static_cast<int64_t>(std::min(1 << (16 - cand.k), cand.coverage)) << cand.k;
    // The group is stored plus 1, which leaves 0 for no assignment.
    c.assignments[{cand.model, cand.lod}] = {static_cast<uint8_t>(g + 1), static_cast<uint8_t>(cand.k)};
  }
}

void R_BeginStaticModelCacheFrame(int record) {
  smc_t &c = Cache();
  // Page ages and Touch are measured in this counter, so it moves once a frame, before any
  // request.
  ++c.frame;
  c.record = record & 1;
  c.uploads[c.record].clear();
  c.fills.clear();
  c.frameVerts = 0;
}
int R_StaticModelCacheFrame() { return Cache().frame; }

// Only looks the handle up. It does not touch the page, so it doesn't keep the block from being
// evicted.
uint16_t R_StaticModelCacheHandle(int instance, int lod) {
  const smc_t &c = Cache();
  if (instance < 0 || static_cast<size_t>(instance) >= c.handles.size() || lod < 0 || lod >= SMC_MAX_LODS) return 0;
  return c.handles[static_cast<size_t>(instance)][static_cast<size_t>(lod)];
}

// Returns the handle, or 0 when the instance can't be cached this frame. `group` counts from 0,
// unlike the group stored in the assignment.
uint16_t R_CacheStaticModel(int group, int instance, int lod) {
  smc_t &c = Cache();
  if (!c.world || instance < 0 || static_cast<size_t>(instance) >= c.handles.size() || lod < 0 ||
      lod >= SMC_MAX_LODS || group < 0 || group >= SMC_GROUP_COUNT)
    return 0;
  // The reference stays valid through the allocation below: an eviction may zero handles but does
  // not resize the table.
  uint16_t &handle = c.handles[static_cast<size_t>(instance)][static_cast<size_t>(lod)];
  if (handle) {
    Touch((handle - 1) / SMC_SLOTS_PER_PAGE);
    return handle;
  }
  const gfx_static_model_draw_inst_t &inst = c.world->staticModelDrawInsts[static_cast<size_t>(instance)];
  if (!inst.model || lod >= inst.model->numLods) return 0;
  const smc_lod_assignment_t assignment = R_StaticModelCacheAssignment(inst.model, lod);
  if (assignment.sizeClass < 4 || assignment.sizeClass > 9) return 0;
  const int cls = assignment.sizeClass - 4;
  const int blockVerts = SMC_SLOT_VERTS << cls;
  // Checked before allocating, so a full frame leaves nothing to undo.
  if (static_cast<int>(c.fills.size()) >= SMC_FRAME_FILLS || c.frameVerts + blockVerts > SMC_FRAME_VERTS) return 0;
  smc_block_t block;
  if (!AllocBlock(group, cls, &block)) return 0;
  const int slot = block.page * SMC_SLOTS_PER_PAGE + NodeFirstSlot(block.node);
  handle = static_cast<uint16_t>(slot + 1);
  c.fills.push_back(handle);
  smc_slot_t &s = c.slots[slot];
  // The worker reads the owner, level and class from the slot, so they are set before the command
  // is queued at the end.
  s.owner = static_cast<uint16_t>(instance);
  s.lod = static_cast<uint16_t>(lod);
  s.sizeClass = static_cast<uint8_t>(cls);
  const smc_fill_cmd_t cmd{handle, static_cast<uint16_t>(c.frameVerts)};
  c.uploads[c.record].push_back({handle, c.frameVerts, blockVerts});
  c.frameVerts += blockVerts;
  // The level's triangles, addressed where the block sits in its group's region.
  const XModel &model = *inst.model;
  const XModelLod &level = model.lods[lod];
  uint16_t *out = c.indices.get() + static_cast<size_t>(s.firstVertex) * 4;
  const size_t room = static_cast<size_t>(blockVerts) * 4;
  size_t written = 0;
  int vertexOffset = 0;
  for (int i = 0; i < level.numSurfaces; ++i) {
    const int surface = level.firstSurface + i;
    if (surface >= model.numSurfaces || !model.surfaces) break;
    const XSurface &surf = model.surfaces[surface];
    // Surface indices count from the surface's own first vertex, so the vertices of the earlier
    // surfaces are added. The cast keeps the low 16 bits: a sum of 65,552 is stored as 16.
    for (int t = 0; surf.triIndices && t < 3 * surf.triCount && written < room; ++t)
      out[written++] = static_cast<uint16_t>(s.firstVertex + vertexOffset + surf.triIndices[t]);
    vertexOffset += surf.vertCount;
  }
  // A page fresh from the free list still has an old stamp. Without this, a later request in the
  // same frame could evict it.
  Touch(block.page);
  R_AddWorkerCmd(WRKCMD_SMODEL_CACHE, &cmd);
  return handle;
}

void R_StaticModelCacheFill(const void *record) {
  smc_fill_cmd_t cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  smc_t &c = Cache();
  if (!cmd.handle || cmd.handle > SMC_SLOT_COUNT || !c.world) return;
  const smc_slot_t &s = c.slots[cmd.handle - 1];
  // An instance invalidated after its fill was queued has no owner any more, and the fill is
  // dropped.
  if (s.owner == kNoOwner || s.owner >= c.world->staticModelDrawInsts.size()) return;
  const gfx_static_model_draw_inst_t &inst = c.world->staticModelDrawInsts[s.owner];
  if (!inst.model || s.lod >= inst.model->numLods) return;
  const int blockVerts = SMC_SLOT_VERTS << s.sizeClass;
  const int room = std::min(blockVerts, SMC_FRAME_VERTS - static_cast<int>(cmd.stagingOffset));
  int32_t rot[3][3];
  float m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m[i][j] = inst.axis[j][i] * inst.scale;  // row i of the rotation: component i of each axis
      // Directions are rotated without the scale so that they keep their length; 1.0 becomes
      // 32768.
      rot[i][j] = static_cast<int32_t>(std::lround(inst.axis[j][i] * 32768.0f));
    }
  const uint16_t lighting = s.owner < c.lighting.size() ? c.lighting[s.owner] : 0;
  // The record is read when the command runs, so all fills must be done before the next
  // R_BeginStaticModelCacheFrame switches it.
  smc_vertex_t *out = c.staging[c.record].get() + cmd.stagingOffset;
  const XModel &model = *inst.model;
  const XModelLod &level = model.lods[s.lod];
  int at = 0;
  for (int i = 0; i < level.numSurfaces; ++i) {
    const int surface = level.firstSurface + i;
    if (surface >= model.numSurfaces || !model.surfaces) break;
    const XSurface &surf = model.surfaces[surface];
    // Vertices of all surfaces follow each other without gaps, which is the layout the indices in
    // R_CacheStaticModel assume.
    for (int v = 0; surf.verts && v < surf.vertCount && at < room; ++v, ++at) {
      const GfxPackedVertex &pv = surf.verts[v];
      smc_vertex_t &cv = out[at];
      for (int r = 0; r < 3; ++r)
        cv.xyz[r] = m[r][0] * pv.xyz[0] + m[r][1] * pv.xyz[1] + m[r][2] * pv.xyz[2] + inst.origin[r];
      std::memcpy(&cv.color, pv.color, sizeof(cv.color));
      cv.texCoord = pv.texCoord;
      cv.normal = RotatePacked(pv.normal, rot);
      cv.tangent = RotatePacked(pv.tangent, rot);
      uint8_t sign[4];
      // Tests the sign bit itself, in the last byte on a little-endian machine, so a negative zero
      // counts as negative.
      std::memcpy(sign, &pv.binormalSign, 4);
      cv.lighting = LightingWord(lighting, (sign[3] & 0x80) != 0);
    }
  }
}

// Only cuts the link between instance and block. The block stays allocated until its page is
// evicted, and without an owner that eviction leaves the instance's newer handles alone.
void R_InvalidateStaticModelCache(int instance) {
  smc_t &c = Cache();
  if (instance < 0 || static_cast<size_t>(instance) >= c.handles.size()) return;
  for (uint16_t &handle : c.handles[static_cast<size_t>(instance)]) {
    if (handle) c.slots[handle - 1].owner = kNoOwner;
    handle = 0;
  }
}

void R_SetStaticModelCacheLighting(int instance, uint16_t lightingHandle) {
  smc_t &c = Cache();
  if (instance < 0 || static_cast<size_t>(instance) >= c.lighting.size()) return;
  // Written even when the handle hasn't changed, because the two records take turns and this one
  // may hold an older value.
  if (static_cast<size_t>(instance) < c.frameLighting[c.record].size())
    c.frameLighting[c.record][static_cast<size_t>(instance)] = lightingHandle;
  if (c.lighting[static_cast<size_t>(instance)] == lightingHandle) return;
  c.lighting[static_cast<size_t>(instance)] = lightingHandle;
  // The lighting is baked into each cached vertex, so a new handle means the vertices have to be
  // filled again.
  R_InvalidateStaticModelCache(instance);
}

void R_ClearAllStaticModelCacheHandles() {
  for (size_t i = 0; i < Cache().handles.size(); ++i) R_InvalidateStaticModelCache(static_cast<int>(i));
}

const std::vector<uint16_t> &R_StaticModelCacheFrameFills() { return Cache().fills; }
int R_StaticModelCacheFrameVerts() { return Cache().frameVerts; }
// Belongs to the current record, so the pointer changes from frame to frame.
const smc_vertex_t *R_StaticModelCacheStaging() { return Cache().staging[Cache().record].get(); }
int R_StaticModelCacheFirstVertex(uint16_t handle) {
  return handle && handle <= SMC_SLOT_COUNT ? Cache().slots[handle - 1].firstVertex : -1;
}
int R_StaticModelCacheBlockVerts(uint16_t handle) {
  return handle && handle <= SMC_SLOT_COUNT ? SMC_SLOT_VERTS << Cache().slots[handle - 1].sizeClass : 0;
}
const uint16_t *R_StaticModelCacheIndices() { return Cache().indices.get(); }
const smc_vertex_t *R_StaticModelCacheVertices() { return Cache().buffer.get(); }

void R_UploadStaticModelCache(int record, smc_block_writer_t write, void *user) {
  smc_t &c = Cache();
  const int r = record & 1;
  // R_StaticModelCacheDrawLighting reads through this, so the call is needed before a frame is
  // drawn even if nothing is waiting.
  c.drawRecord = r;
  for (const smc_t::pending_t &p : c.uploads[r]) {
    // Slot s always starts at vertex 16 s: no front-end table is read here.
    const int first = (p.handle - 1) * SMC_SLOT_VERTS;
    const smc_vertex_t *from = c.staging[r].get() + p.offset;
    // Copies the whole block, including the part past the model's last vertex. The memory copy is
    // kept even without a writer.
    std::memcpy(c.buffer.get() + first, from, static_cast<size_t>(p.count) * sizeof(smc_vertex_t));
    if (write) write(user, first, from, p.count);
    c.everUploaded = true;
  }
  // A second call for the same record then copies nothing.
  c.uploads[r].clear();
}

int R_StaticModelCachePendingUploads(int record) { return static_cast<int>(Cache().uploads[record & 1].size()); }
bool R_StaticModelCacheEverUploaded() { return Cache().everUploaded; }

// Gives the lighting as it was when the drawn frame was built, not the front end's latest value;
// an instance out of range gives 0.
uint16_t R_StaticModelCacheDrawLighting(int instance) {
  const smc_t &c = Cache();
  const std::vector<uint16_t> &table = c.frameLighting[c.drawRecord];
  return instance >= 0 && static_cast<size_t>(instance) < table.size() ? table[static_cast<size_t>(instance)] : 0;
}

void R_StaticModelCacheStats_f() {
  const smc_t &c = Cache();
  int64_t allocated = 0, used = 0;
  // Counts through the handles, so blocks that lost their instance but still occupy a page are
  // left out.
  for (size_t i = 0; i < c.handles.size(); ++i)
    for (int lod = 0; lod < SMC_MAX_LODS; ++lod) {
      const uint16_t handle = c.handles[i][static_cast<size_t>(lod)];
      if (!handle) continue;
      allocated += R_StaticModelCacheBlockVerts(handle);
      const XModel *model = c.world ? c.world->staticModelDrawInsts[i].model : nullptr;
      if (model) used += LodVertexCount(*model, lod, nullptr);
    }
  Com_Printf(CON_CHANNEL_GFX, "%.2f%% of cache is currently allocated.\n",
             100.0 * static_cast<double>(allocated) / SMC_VERTEX_COUNT);
  // Skipped for an empty cache, where it would divide by zero. A 100-vertex level in a 128-vertex
  // block counts as about 78% used.
  if (allocated)
    Com_Printf(CON_CHANNEL_GFX, "%.2f%% allocated cache vertices are used.\n",
               100.0 * static_cast<double>(used) / static_cast<double>(allocated));
}

void R_StaticModelCacheFlush_f() {
  // The wait comes first, so that no handle is cleared while the render thread is drawing. Pages
  // remain in use afterwards and return through eviction.
  R_WaitForRenderThread();
  R_ClearAllStaticModelCacheHandles();
}
