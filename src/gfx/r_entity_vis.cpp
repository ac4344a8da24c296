// Scene entity visibility. An entity is visible in a view when the frustum does not cull it and, if
// it is linked into cells, one of its cells was reached by that view's walk. Cell passes on several
// workers only ever store 1 into a byte that is 0, through relaxed atomic stores.
#include "gfx/r_entity_vis.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_light_primary.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_visibility.h"
#include "universal/universal_public.h"

namespace {
// The single state every function in the file works on. Scene adds fill `ents` and the slot maps,
// the frustum pass writes 2 into `visData`, the cell passes turn remaining zeros into 1, and the
// combine step folds those bytes into each entity's `views`. That order matters, because a cell
// pass skips a byte that is already nonzero. The link data is kept per local client and outlives a
// scene, while the rest is reset by R_ClearEntityVisibility.
struct entity_vis_t {
  int entCount = 0;
  std::vector<uint8_t> visData[GFX_ENTITY_VIEWS];
  // Brush entities whose surface records did not fit this scene. Bits run from the least
  // significant up, unlike the link words: entity 35 is bit 3 of word 1 here.
  std::vector<uint32_t> droppedBits;
  // These lead from an entity number found in a cell's link row back to its slot in `ents`.
  // GFX_NO_SLOT means the entity is linked but not in the current scene's list of that kind.
  std::vector<uint16_t> dobjSlot, modelSlot;  // per entity number
  // Per local client: linked bits (most significant first) and the link values.
  std::vector<uint32_t> inCellsBits[GFX_MAX_LOCAL_CLIENTS];
  // Radius given when the entity was linked as a sphere. Unlinking leaves the old value, which is
  // harmless to the cell pass because it reads a radius after finding the entity's bit in a row.
  std::vector<float> linkRadius[GFX_MAX_LOCAL_CLIENTS];
  // Borrowed pointers to six floats, mins then maxs. The cell pass reads through them later, so a
  // caller may move the box in place but must keep the memory alive while the entity is linked.
  std::vector<const float *> linkBounds[GFX_MAX_LOCAL_CLIENTS];
  gfx_scene_vis_ent_t ents[3][GFX_SCENE_SLOTS];
  // May briefly pass GFX_SCENE_SLOTS while an add is being refused, so loops take their limit from
  // R_SceneVisEntityCount, which clamps it.
  std::atomic<int> entCountOf[3];
  // Bytes of scene-surface space handed out so far, shared by brush entities and brush dynamic
  // entities.
  std::atomic<int> surfaceBytes{0};
  int sceneClient = 0;
  int dynModelCount = 0, dynBrushCount = 0;
};
entity_vis_t g_vis;

// A dvar that is missing or not a bool counts as off. When on, the sphere tests in this file are
// skipped and so is the bounds test of brush dynamic entities; the box tests of scene entities
// still run.
bool WarmDpvs() {
  const dvar_t *warm = Dvar_FindVar("r_warm_dpvs");
  return warm && warm->type == DVAR_TYPE_BOOL && warm->current.enabled;
}

// The number shared by entities that have no number of their own. Because many can carry it at
// once, it must not be used to key a slot or a visibility byte; the combine step handles it
// separately.
int EntnumNone() {
  const int none = R_RendererConfig().entnumNone;
  return none > 0 ? none : 1023;
}

int ClientOf(int localClientNum) {
  return localClientNum < 0 ? 0 : std::min(localClientNum, GFX_MAX_LOCAL_CLIENTS - 1);
}

// A client's first word in a link row.
size_t ClientWord(int localClientNum) { return static_cast<size_t>(ClientOf(localClientNum)) * (g_vis.entCount / 32); }

// Also false for every number while nothing is allocated, since `entCount` is then 0, so it guards
// the indexing of all the per-entity arrays.
bool EntnumValid(int entnum) { return entnum >= 0 && entnum < g_vis.entCount; }

void MarkByte(uint8_t &byte) {
  // Leaves a 2 from the frustum pass untouched, and skips the store when another worker has
  // already marked the byte.
  std::atomic_ref<uint8_t> ref(byte);
  if (ref.load(std::memory_order_relaxed) == 0) ref.store(1, std::memory_order_relaxed);
}
uint8_t ReadByte(uint8_t &byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed); }

// The rows of a cell in table 0 or 1 of the world's links (bytes, 1,024 per row).
uint32_t *LinkRow(gfx_world_t &world, int table, int cell) {
  const size_t cells = world.cells.size();
  // Table 1's rows follow all of table 0's. With 10 cells, table 1 and cell 3 give row 13, which
  // starts at word 13 * 256 = 3328.
  const size_t row = static_cast<size_t>(table) * cells + static_cast<size_t>(cell);
  // A negative cell converts to a huge unsigned value and fails the first test. The second
  // requires the whole row to lie inside the buffer, so callers may index any of its 256 words.
  if (static_cast<size_t>(cell) >= cells || (row + 1) * GFX_CELL_LINK_ROW_WORDS * 4 > world.sceneEntCellBits.size())
    return nullptr;
  return reinterpret_cast<uint32_t *>(world.sceneEntCellBits.data()) + row * GFX_CELL_LINK_ROW_WORDS;
}

// Calls `each` with every entity number set in the words, most significant bit first.
template <typename Each>
void ForEachBit(const uint32_t *words, size_t count, Each each) {
  for (size_t w = 0; w < count; ++w) {
    // Each word is read once into a local copy, so bits changed in memory during the callbacks do
    // not affect the walk over that word.
    uint32_t bits = std::atomic_ref<uint32_t>(const_cast<uint32_t &>(words[w])).load(std::memory_order_relaxed);
    while (bits) {
      // For word 1 holding 0x10000000, `__builtin_clz` gives 3, `top` is 28 and the entity number
      // is 32 + 3 = 35. The loop condition keeps zero away from `__builtin_clz`, whose result is
      // undefined for it.
      const int top = 31 - __builtin_clz(bits);
      bits &= ~(1u << top);
      each(static_cast<int>(w * 32) + (31 - top));
    }
  }
}

void LinkInto(int table, const float mins[3], const float maxs[3], int entnum, int localClientNum) {
  gfx_world_t *world = rgWorld;
  if (!world) return;
  // Each client owns `entCount / 32` consecutive words of a row. With 1536 entities, client 1
  // starts at word 48, so its entity 35 is in word 49 under the mask 0x80000000 >> 3 = 0x10000000.
  const size_t word = ClientWord(localClientNum) + static_cast<size_t>(entnum >> 5);
  const uint32_t bit = 0x80000000u >> (entnum & 31);
  R_WalkCellTreeWithBox(*world, mins, maxs, [&](int cell) {
    if (uint32_t *row = LinkRow(*world, table, cell)) row[word] |= bit;
    // Set inside the walk, so an entity whose box reaches no cell stays unlinked. That matters
    // later: CombineViews shows an unlinked entity unless the frustum culled it, whereas a linked
    // one needs a cell pass to mark it.
    g_vis.inCellsBits[ClientOf(localClientNum)][static_cast<size_t>(entnum >> 5)] |= bit;
  });
}

bool SphereOutside(const gfx_cull_plane_t *planes, int count, const float *centre, float radius) {
  return R_CullSphereWithPlanes(count, centre, radius, planes);
}

gfx_cell_ent_cmd_t Record(const void *record) {
  // Copied out because the command arrives as untyped bytes; the copy makes no assumption about
  // the alignment of `record`.
  gfx_cell_ent_cmd_t cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  return cmd;
}

// The bytes of three views the combining gives an entity; brush entities (`masked` false) have no
// shader-parameter masks and no entnumNone rule.
void CombineViews(const gfx_scene_vis_ent_t &e, bool linked, bool masked, uint8_t *out, int views) {
  const int none = masked ? EntnumNone() : -1;
  for (int k = 0; k < views; ++k) {
    // An untouched byte (0) means hidden for a linked entity, since no visited cell marked it, but
    // visible for an unlinked one, since no cell could have. A 2 passes through unchanged in both
    // cases, which is why callers test bit 0 rather than nonzero.
    const uint8_t v = EntnumValid(e.entnum) ? g_vis.visData[k][static_cast<size_t>(e.entnum)] : 0;
    const uint32_t mask = R_ViewFrustum(g_vis.sceneClient, k).flags;
    // An entity whose shader-parameter flags share a bit with the view's flags is hidden in that
    // view, whatever its byte says.
    const bool off = masked && e.hasShaderParams && (e.shaderParamFlags & mask) != 0;
    // The byte at the shared number may come from any of its users, so it is ignored: such an
    // entity counts as visible unless its flags mask the view.
    if (e.entnum == none) out[k] = off ? 0 : 1;
    else if (off) out[k] = 0;
    else out[k] = linked ? v : (v == 0 ? 1 : v);
  }
}
}  // namespace

// Sizes every per-entity array and resets it, cell links included. Other functions call it on
// first use when `entCount` is 0.
void R_AllocEntityVisibility() {
  const int configured = R_RendererConfig().entCount;
  // Rounded up to a multiple of 32 so that bit arrays and each client's share of a row are whole
  // words: 1000 becomes 1024. A count of zero or less selects 1536.
  g_vis.entCount = configured > 0 ? (configured + 31) / 32 * 32 : 1536;
  const size_t n = static_cast<size_t>(g_vis.entCount);
  for (std::vector<uint8_t> &view : g_vis.visData) view.assign(n, 0);
  g_vis.droppedBits.assign(n / 32, 0);
  g_vis.dobjSlot.assign(n, GFX_NO_SLOT);
  g_vis.modelSlot.assign(n, GFX_NO_SLOT);
  for (int c = 0; c < GFX_MAX_LOCAL_CLIENTS; ++c) {
    g_vis.inCellsBits[c].assign(n / 32, 0);
    g_vis.linkRadius[c].assign(n, 0);
    g_vis.linkBounds[c].assign(n, nullptr);
  }
  for (std::atomic<int> &count : g_vis.entCountOf) count = 0;
}

void R_FreeEntityVisibility() {
  for (std::vector<uint8_t> &view : g_vis.visData) view = {};
  g_vis.droppedBits = {};
  g_vis.dobjSlot = {};
  g_vis.modelSlot = {};
  for (int c = 0; c < GFX_MAX_LOCAL_CLIENTS; ++c) {
    g_vis.inCellsBits[c] = {};
    g_vis.linkRadius[c] = {};
    g_vis.linkBounds[c] = {};
  }
  // Zero marks the arrays as gone: EntnumValid then rejects every number, and the next function
  // that needs them allocates again.
  g_vis.entCount = 0;
}

// Runs before a scene's entities are added. The cell links are deliberately not touched here, so
// entities linked earlier stay linked; R_ClearSceneEntCellLinks drops those.
void R_ClearEntityVisibility() {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  std::fill(g_vis.dobjSlot.begin(), g_vis.dobjSlot.end(), GFX_NO_SLOT);
  std::fill(g_vis.modelSlot.begin(), g_vis.modelSlot.end(), GFX_NO_SLOT);
  std::fill(g_vis.droppedBits.begin(), g_vis.droppedBits.end(), 0u);
  for (std::vector<uint8_t> &view : g_vis.visData) std::fill(view.begin(), view.end(), 0);
  if (gfx_world_t *world = rgWorld)
    for (int v = 0; v < GFX_CULL_VIEWS; ++v) {
      std::fill(world->staticModelVisData[v].begin(), world->staticModelVisData[v].end(), 0);
      std::fill(world->surfaceVisData[v].begin(), world->surfaceVisData[v].end(), 0);
      for (int k = 0; k < 2; ++k) std::fill(world->dynEntVisData[k][v].begin(), world->dynEntVisData[k][v].end(), 0);
    }
  for (std::atomic<int> &count : g_vis.entCountOf) count = 0;
  g_vis.surfaceBytes = 0;
  g_vis.dynModelCount = g_vis.dynBrushCount = 0;
  R_SetThreadCullView(0);
}

uint8_t *R_EntityVisData(int view) {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  // An out-of-range view is clamped to the nearest valid one. The pointer covers `entCount` bytes
  // and stops being valid once the arrays are freed or resized.
  return g_vis.visData[std::clamp(view, 0, GFX_ENTITY_VIEWS - 1)].data();
}

bool R_EntityDropped(int entnum) {
  return EntnumValid(entnum) && (g_vis.droppedBits[static_cast<size_t>(entnum >> 5)] >> (entnum & 31)) & 1;
}

int R_AddSceneVisEntity(gfx_scene_vis_kind_t kind, const gfx_scene_vis_ent_t &entity) {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  // The atomic increment gives concurrent callers distinct slots. A caller that lands past the end
  // puts the counter back to the maximum and gets -1.
  const int slot = g_vis.entCountOf[kind].fetch_add(1);
  if (slot >= GFX_SCENE_SLOTS) {
    g_vis.entCountOf[kind].store(GFX_SCENE_SLOTS);
    return -1;
  }
  g_vis.ents[kind][slot] = entity;
  // The shared number is left out of the maps, as each new user would replace the previous one's
  // slot. Brush entities get no map entry either; their cell test uses the linked bounds instead.
  if (EntnumValid(entity.entnum) && entity.entnum != EntnumNone()) {
    if (kind == SCENE_VIS_DOBJ) g_vis.dobjSlot[static_cast<size_t>(entity.entnum)] = static_cast<uint16_t>(slot);
    if (kind == SCENE_VIS_MODEL) g_vis.modelSlot[static_cast<size_t>(entity.entnum)] = static_cast<uint16_t>(slot);
  }
  return slot;
}

// Tests the sphere against the three frusta up front and stores the result in `views`, so a model
// seen by none of them takes no slot.
int R_AddSceneModelWithCull(const float origin[3], float radius) {
  uint8_t views[3];
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    const gfx_view_frustum_t &f = R_ViewFrustum(g_vis.sceneClient, k);
    const int count = f.planeCount < 0 ? 0 : f.planeCount;
    // A view without planes culls nothing, so the model counts as visible there.
    const bool culled = !WarmDpvs() && count > 0 && SphereOutside(f.planes, count, origin, radius);
    views[k] = culled ? 2 : 1;
    any |= !culled;
  }
  if (!any) return -1;
  const dvar_t *limitDvar = Dvar_FindVar("r_modelLimit");
  // The dvar can lower the limit but not raise it above the slot array. A limit of zero or less
  // refuses every model.
  const int limit = std::min(limitDvar && limitDvar->type == DVAR_TYPE_INT ? limitDvar->current.integer : GFX_SCENE_SLOTS,
                             GFX_SCENE_SLOTS);
  if (R_SceneVisEntityCount(SCENE_VIS_MODEL) >= limit) {
    R_WarnOncePerFrame(1, limit);
    return -1;
  }
  gfx_scene_vis_ent_t e{};
  // With the shared number, R_CombineEntityVisibility keeps the `views` computed here instead of
  // rebuilding them from per-entity bytes.
  e.entnum = EntnumNone();
  std::memcpy(e.origin, origin, 12);
  e.radius = radius;
  std::memcpy(e.views, views, 3);
  return R_AddSceneVisEntity(SCENE_VIS_MODEL, e);
}

gfx_scene_vis_ent_t *R_SceneVisEntity(gfx_scene_vis_kind_t kind, int slot) {
  return slot >= 0 && slot < R_SceneVisEntityCount(kind) ? &g_vis.ents[kind][slot] : nullptr;
}
int R_SceneVisEntityCount(gfx_scene_vis_kind_t kind) { return std::min(g_vis.entCountOf[kind].load(), GFX_SCENE_SLOTS); }

void R_ClearSceneEntCellLinks(int localClientNum) {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  const int c = ClientOf(localClientNum);
  if (gfx_world_t *world = rgWorld)
    for (int table = 0; table < 2; ++table)
      for (size_t cell = 0; cell < world->cells.size(); ++cell)
        if (uint32_t *row = LinkRow(*world, table, static_cast<int>(cell)))
          std::fill(row + ClientWord(c), row + ClientWord(c) + g_vis.entCount / 32, 0u);
  std::fill(g_vis.inCellsBits[c].begin(), g_vis.inCellsBits[c].end(), 0u);
  std::fill(g_vis.linkRadius[c].begin(), g_vis.linkRadius[c].end(), 0.0f);
  std::fill(g_vis.linkBounds[c].begin(), g_vis.linkBounds[c].end(), nullptr);
}

// Clears the client's bit in every cell of both tables, because the cells the entity was linked to
// are not recorded. The cost therefore grows with the world's cell count.
void R_UnlinkSceneEntFromCells(int entnum, int localClientNum) {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  if (!EntnumValid(entnum)) return;
  const int c = ClientOf(localClientNum);
  const size_t word = ClientWord(c) + static_cast<size_t>(entnum >> 5);
  const uint32_t bit = 0x80000000u >> (entnum & 31);
  if (gfx_world_t *world = rgWorld)
    for (int table = 0; table < 2; ++table)
      for (size_t cell = 0; cell < world->cells.size(); ++cell)
        if (uint32_t *row = LinkRow(*world, table, static_cast<int>(cell))) row[word] &= ~bit;
  g_vis.inCellsBits[c][static_cast<size_t>(entnum >> 5)] &= ~bit;
}

// Links by the box around the sphere: origin x 10 with radius 4 spans 6 to 14. The box can reach
// cells the sphere misses, and the cell pass tests the sphere again with the stored radius.
void R_LinkSceneEntToCells(const float origin[3], float radius, int entnum, int localClientNum) {
  // Unlinking first removes the cells of the old position and any box link in table 1, so an
  // entity is in one table at a time per client.
  R_UnlinkSceneEntFromCells(entnum, localClientNum);
  if (!EntnumValid(entnum)) return;
  const float mins[3] = {origin[0] - radius, origin[1] - radius, origin[2] - radius};
  const float maxs[3] = {origin[0] + radius, origin[1] + radius, origin[2] + radius};
  LinkInto(0, mins, maxs, entnum, localClientNum);
  g_vis.linkRadius[ClientOf(localClientNum)][static_cast<size_t>(entnum)] = radius;
}

// Null bounds just unlink the entity. Otherwise the six floats serve both for the cell walk now
// and, through the stored pointer, for the portal test in later cell passes.
void R_RelinkSceneEntity(const float *bounds, int entnum, int localClientNum) {
  R_UnlinkSceneEntFromCells(entnum, localClientNum);
  if (!EntnumValid(entnum) || !bounds) return;
  LinkInto(1, bounds, bounds + 3, entnum, localClientNum);
  g_vis.linkBounds[ClientOf(localClientNum)][static_cast<size_t>(entnum)] = bounds;
}

bool R_SceneEntLinked(int entnum, int localClientNum) {
  if (!EntnumValid(entnum) || g_vis.entCount == 0) return false;
  return g_vis.inCellsBits[ClientOf(localClientNum)][static_cast<size_t>(entnum >> 5)] & (0x80000000u >> (entnum & 31));
}

void R_ClearDynEntCellLinks() {
  g_vis.dynModelCount = g_vis.dynBrushCount = 0;
  if (gfx_world_t *world = rgWorld)
    for (int k = 0; k < 2; ++k) std::fill(world->dynEntCellBits[k].begin(), world->dynEntCellBits[k].end(), 0u);
}

void R_SetSceneVisClient(int localClientNum) { g_vis.sceneClient = ClientOf(localClientNum); }

// Has to finish before the cell passes start: they skip bytes holding 2, and the writes here are
// plain, not atomic. The argument is unused.
void R_FrustumCullSceneEntities(int) {
  if (g_vis.entCount == 0) R_AllocEntityVisibility();
  const bool warm = WarmDpvs();
  for (int view = 0; view < GFX_CULL_VIEWS; ++view) {
    const gfx_view_frustum_t &f = R_ViewFrustum(g_vis.sceneClient, view);
    // With no planes the view's bytes stay 0, which leaves the decision to the cell passes and the
    // combine step.
    if (f.planeCount <= 0) continue;
    uint8_t *bytes = g_vis.visData[view].data();
    auto cull = [&](const gfx_scene_vis_ent_t &e) {
      if (EntnumValid(e.entnum)) bytes[static_cast<size_t>(e.entnum)] = 2;
    };
    for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_DOBJ); ++s) {
      const gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_DOBJ][s];
      // An entity whose skeleton failed is not tested by its box; R_CombineEntityVisibility zeroes
      // all its views anyway.
      if (!e.skeletonFailed && R_CullBoxWithPlanes(f.planeCount, e.mins, e.maxs, f.planes)) cull(e);
    }
    for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_MODEL) && !warm; ++s) {
      const gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_MODEL][s];
      if (SphereOutside(f.planes, f.planeCount, e.origin, e.radius)) cull(e);
    }
    for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_BMODEL); ++s) {
      const gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_BMODEL][s];
      if (R_CullBoxWithPlanes(f.planeCount, e.mins, e.maxs, f.planes)) cull(e);
    }
  }
}

void R_CellSceneEntCmd(const void *record) {
  const gfx_cell_ent_cmd_t cmd = Record(record);
  gfx_world_t *world = rgWorld;
  if (!world || g_vis.entCount == 0 || cmd.viewIndex >= GFX_ENTITY_VIEWS) return;
  uint8_t *bytes = g_vis.visData[cmd.viewIndex].data();
  const bool warm = WarmDpvs();
  // The frustum's planes come first in the command and the portals' planes follow. With 9 planes
  // of which 5 are the frustum's, the portal tests use the 4 from index 5.
  const gfx_cull_plane_t *portalPlanes = cmd.planes + cmd.frustumPlaneCount;
  const int portalCount = cmd.planeCount > cmd.frustumPlaneCount ? cmd.planeCount - cmd.frustumPlaneCount : 0;
  const int c = g_vis.sceneClient;
  const size_t first = ClientWord(c), words = static_cast<size_t>(g_vis.entCount / 32);
  if (const uint32_t *row = LinkRow(*world, 0, cmd.cellIndex))
    ForEachBit(row + first, words, [&](int entnum) {
      uint8_t &byte = bytes[static_cast<size_t>(entnum)];
      // Either culled by the frustum or already marked through another cell; an entity spanning
      // several cells needs to pass in one of them.
      if (ReadByte(byte) != 0) return;
      const float radius = g_vis.linkRadius[c][static_cast<size_t>(entnum)];
      const uint16_t dobj = g_vis.dobjSlot[static_cast<size_t>(entnum)];
      const uint16_t model = g_vis.modelSlot[static_cast<size_t>(entnum)];
      if (dobj != GFX_NO_SLOT) {
        const gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_DOBJ][dobj];
        if (!warm && SphereOutside(portalPlanes, portalCount, e.origin, radius)) return;
        // The sphere test is a cheaper first rejection against the portal planes; the box is then
        // tested against all the command's planes.
        if (R_CullBoxWithPlanes(cmd.planeCount, e.mins, e.maxs, cmd.planes)) return;
        MarkByte(byte);
      } else if (model != GFX_NO_SLOT) {
        const gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_MODEL][model];
        // Without portal planes there is nothing left to test here, so the model is marked at
        // once. A linked entity with neither slot is not in this scene and stays unmarked.
        if (warm || portalCount == 0 || !SphereOutside(portalPlanes, portalCount, e.origin, radius)) MarkByte(byte);
      }
    });
  if (const uint32_t *row = LinkRow(*world, 1, cmd.cellIndex))
    ForEachBit(row + first, words, [&](int entnum) {
      uint8_t &byte = bytes[static_cast<size_t>(entnum)];
      const float *bounds = g_vis.linkBounds[c][static_cast<size_t>(entnum)];
      if (ReadByte(byte) != 0 || !bounds) return;
      // The box is tested against the portal planes alone, so with none of them the outcome rests
      // on R_CullBoxWithPlanes given a count of 0.
      if (!R_CullBoxWithPlanes(portalCount, bounds, bounds + 3, portalPlanes)) MarkByte(byte);
    });
}

namespace {
// Calls `test` with every dynamic entity of a kind linked to the command's cell whose byte in the
// command's view is still 0; marks it when the test passes.
template <typename Test>
void ForEachUnmarkedDynEnt(const gfx_cell_ent_cmd_t &cmd, int kind, Test test) {
  gfx_world_t *world = rgWorld;
  if (!world || cmd.viewIndex >= GFX_CULL_VIEWS || cmd.cellIndex < 0) return;
  const size_t words = static_cast<size_t>(world->dynEntVisWords[kind]);
  const size_t start = static_cast<size_t>(cmd.cellIndex) * words;
  // The cell's whole row must be inside the bit array, so a world without these rows yields no
  // entities.
  if (start + words > world->dynEntCellBits[kind].size()) return;
  std::vector<uint8_t> &bytes = world->dynEntVisData[kind][cmd.viewIndex];
  ForEachBit(world->dynEntCellBits[kind].data() + start, words, [&](int id) {
    // Rows are whole words, so a set bit can lie beyond the byte array; the size test comes first
    // to keep the read in bounds.
    if (static_cast<size_t>(id) >= bytes.size() || ReadByte(bytes[static_cast<size_t>(id)]) != 0) return;
    if (test(id)) MarkByte(bytes[static_cast<size_t>(id)]);
  });
}
}  // namespace

void R_CellDynModelCmd(const void *record) {
  const gfx_cell_ent_cmd_t cmd = Record(record);
  const bool warm = WarmDpvs();
  ForEachUnmarkedDynEnt(cmd, 0, [&](int id) {
    if (warm || cmd.planeCount == 0) return true;
    float centre[3], radius;
    // The test fails when the hook is not set or reports no sphere, and `centre` and `radius` are
    // read after it succeeds.
    return gfx_hooks.dynEntModelSphere && gfx_hooks.dynEntModelSphere(id, centre, &radius) &&
           !SphereOutside(cmd.planes, cmd.planeCount, centre, radius);
  });
}

void R_CellDynBrushCmd(const void *record) {
  const gfx_cell_ent_cmd_t cmd = Record(record);
  // The brush bounds test runs for the command's view.
  const int savedView = R_ThreadCullView();
  R_SetThreadCullView(cmd.viewIndex);
  const bool warm = WarmDpvs();
  ForEachUnmarkedDynEnt(cmd, 1, [&](int id) {
    if (warm) return true;
    float mins[3], maxs[3];
    int surfaces = 0;
    return gfx_hooks.dynEntBrushBounds && gfx_hooks.dynEntBrushBounds(id, mins, maxs, &surfaces) &&
           !R_CullBoxWithPlanes(cmd.planeCount, mins, maxs, cmd.planes);
  });
  // Puts back the view the thread had, so whatever runs next on this worker does not inherit the
  // command's view.
  R_SetThreadCullView(savedView);
}

namespace {
// Whether a non-sun light of the view's shadowed set has the brush entity's bit.
bool ViewLightsTouchEntity(const uint32_t *shadowedLights, int entnum) {
  const gfx_world_t *world = rgWorld;
  if (!shadowedLights || !world) return false;
  // Starts after the sun's index and stops at 256, the size of the light set. Light 37 is bit 5 of
  // word 1.
  for (int light = world->sunPrimaryLightIndex + 1; light < std::min(world->primaryLightCount, 256); ++light)
    if (((shadowedLights[light >> 5] >> (light & 31)) & 1u) && R_BrushEntityCastsSpotShadow(entnum, light)) return true;
  return false;
}
}  // namespace

// Runs after the frustum and cell passes, whose bytes it reads. It also claims what a visible
// entity needs to be drawn (skinning, level of detail, surface records) and clears the views of
// one that cannot get it.
void R_CombineEntityVisibility(int localClientNum, const uint32_t *shadowedLights) {
  if (g_vis.entCount == 0) return;
  const int c = ClientOf(localClientNum);
  const int none = EntnumNone();
  for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_DOBJ); ++s) {
    gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_DOBJ][s];
    const bool linked = e.entnum != none && R_SceneEntLinked(e.entnum, c);
    CombineViews(e, linked, true, e.views, GFX_CULL_VIEWS);
    // The spot shadow views take the raw byte. An unlinked entity therefore stays at 0 in them,
    // unlike in the first three views, where CombineViews makes it visible.
    for (int k = GFX_CULL_VIEWS; k < GFX_ENTITY_VIEWS; ++k)
      e.views[k] = EntnumValid(e.entnum) ? g_vis.visData[k][static_cast<size_t>(e.entnum)] : 0;
    if (e.skeletonFailed) std::memset(e.views, 0, sizeof(e.views));
    // An entity seen in some view has its skeleton and skinning claimed here; the cell pass marks
    // linked entities without the exact test, so they are claimed here too (a second claim of an
    // entity already skinned changes nothing).
    bool seen = false;
    for (uint8_t v : e.views) seen |= (v & 1) != 0;
    if (seen && !R_ClaimSkinnedCacheForEnt(s)) std::memset(e.views, 0, sizeof(e.views));
  }
  for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_MODEL); ++s) {
    gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_MODEL][s];
    if (e.entnum == none) {
      // Keeps the bytes it was added with, less the views its flags mask.
      for (int k = 0; k < GFX_CULL_VIEWS; ++k)
        if (e.hasShaderParams && (e.shaderParamFlags & R_ViewFrustum(c, k).flags)) e.views[k] = 0;
    } else {
      CombineViews(e, R_SceneEntLinked(e.entnum, c), true, e.views, GFX_CULL_VIEWS);
    }
    for (int k = GFX_CULL_VIEWS; k < GFX_ENTITY_VIEWS; ++k)
      e.views[k] = EntnumValid(e.entnum) ? g_vis.visData[k][static_cast<size_t>(e.entnum)] : 0;
    // A model seen in some view lists its surfaces at its level of detail; without a level it is
    // seen nowhere.
    bool seen = false;
    for (uint8_t v : e.views) seen |= (v & 1) != 0;
    // The slot number identifies the model to the selection call, so it must match the order in
    // which the scene's models were added.
    if (seen && !R_SelectSceneModelLodSurfs(s)) std::memset(e.views, 0, sizeof(e.views));
  }
  for (int s = 0; s < R_SceneVisEntityCount(SCENE_VIS_BMODEL); ++s) {
    gfx_scene_vis_ent_t &e = g_vis.ents[SCENE_VIS_BMODEL][s];
    CombineViews(e, R_SceneEntLinked(e.entnum, c), false, e.views, GFX_CULL_VIEWS);
    // Bit 0 is tested because a culled view holds 2. An entity no view sees still goes on when a
    // shadowed light touches it, as the shadow is drawn from the same surface records.
    if (!(e.views[0] & 1) && !(e.views[1] & 1) && !(e.views[2] & 1) && !ViewLightsTouchEntity(shadowedLights, e.entnum))
      continue;
    if (!R_AllocBModelSurfRecords(e.surfaceCount, &e.surfaceRecordOffset)) {
      // The dropped bit makes R_BrushEntityCastsSpotShadow answer false, so an entity without
      // records is not asked to cast a shadow.
      if (EntnumValid(e.entnum)) g_vis.droppedBits[static_cast<size_t>(e.entnum >> 5)] |= 1u << (e.entnum & 31);
      std::memset(e.views, 0, 3);
      continue;
    }
    // Written here, before the camera and shadow passes run at once: the shadow passes only read
    // them, the camera pass adds its two floats per surface.
    if (s < R_SceneBModelCount()) R_WriteBModelSurfRecords(*R_SceneBModel(s), e.surfaceRecordOffset);
  }
}

namespace {
// Whether a non-sun light of the view's shadowed set touches the model dynamic entity.
bool ViewLightsTouchDynEnt(const uint32_t *shadowedLights, int id) {
  const gfx_world_t *world = rgWorld;
  if (!shadowedLights || !world) return false;
  for (int light = world->sunPrimaryLightIndex + 1; light < std::min(world->primaryLightCount, 256); ++light)
    if (((shadowedLights[light >> 5] >> (light & 31)) & 1u) && R_DynEntHasPrimaryLight(*world, id, 0, light))
      return true;
  return false;
}
}  // namespace

// Builds the compact lists of dynamic entities to draw from the bytes the cell passes left,
// restarting both lists on each call.
void R_CombineDynEntVisibility(const uint32_t *shadowedLights) {
  gfx_world_t *world = rgWorld;
  g_vis.dynModelCount = g_vis.dynBrushCount = 0;
  if (!world) return;
  for (int kind = 0; kind < 2; ++kind) {
    const int count = world->dynEntCount[kind];
    for (int id = 0; id < count; ++id) {
      uint8_t *views[3];
      bool visible = false;
      for (int v = 0; v < GFX_CULL_VIEWS; ++v) {
        std::vector<uint8_t> &bytes = world->dynEntVisData[kind][v];
        views[v] = static_cast<size_t>(id) < bytes.size() ? &bytes[static_cast<size_t>(id)] : nullptr;
        visible |= views[v] && (*views[v] & 1);
      }
      // The shadowed-light exception covers model entities (kind 0); a brush dynamic entity has to
      // be visible in one of the three views.
      if (!visible && !(kind == 0 && ViewLightsTouchDynEnt(shadowedLights, id))) continue;
      bool kept;
      if (kind == 0) {
        uint16_t lod = 0, surfIndex = 0;
        // Room in the list is checked first, so a full list ends the attempt before any surfaces
        // are selected. An entry is three 16-bit values, 6 bytes.
        kept = static_cast<size_t>(g_vis.dynModelCount + 1) * 6 <= world->sceneDynModelList.size() &&
               R_SelectDynModelLodSurfs(id, &lod, &surfIndex);
        if (kept) {
          uint8_t *entry = world->sceneDynModelList.data() + static_cast<size_t>(g_vis.dynModelCount++) * 6;
          const uint16_t fields[3] = {lod, surfIndex, static_cast<uint16_t>(id)};
          std::memcpy(entry, fields, 6);
        }
      } else {
        float mins[3], maxs[3];
        int surfaces = 0;
        if (!gfx_hooks.dynEntBrushBounds || !gfx_hooks.dynEntBrushBounds(id, mins, maxs, &surfaces) || surfaces <= 0)
          continue;
        uint32_t offset = 0;
        kept = static_cast<size_t>(g_vis.dynBrushCount + 1) * 4 <= world->sceneDynBrushList.size() &&
               R_AllocBModelSurfRecords(surfaces, &offset);
        if (kept) {
          uint8_t *entry = world->sceneDynBrushList.data() + static_cast<size_t>(g_vis.dynBrushCount++) * 4;
          // The offset fits 16 bits: at least one surface is reserved here, so the highest
          // possible start is 262144 - 48, giving an offset of (262096 + 32) / 4 = 65532.
          const uint16_t fields[2] = {static_cast<uint16_t>(offset), static_cast<uint16_t>(id)};
          std::memcpy(entry, fields, 4);
          // Its records at its pose now, before the camera and shadow passes run side by side.
          gfx_scene_bmodel_t pose{};
          uint16_t fades[2];
          if (gfx_hooks.dynEntBrushPose && gfx_hooks.dynEntBrushPose(id, &pose.bmodel, pose.quat, pose.origin, fades) &&
              pose.bmodel)
            R_WriteBModelSurfRecords(pose, offset);
        }
      }
      // An entity that got no list entry has its bytes cleared in all three views, so readers of
      // those bytes do not treat it as visible.
      if (!kept)
        for (uint8_t *byte : views)
          if (byte) *byte = 0;
    }
  }
}

int R_SceneDynModelCount() { return g_vis.dynModelCount; }
int R_SceneDynBrushCount() { return g_vis.dynBrushCount; }

bool R_AllocBModelSurfRecords(int surfaceCount, uint32_t *offsetWords) {
  // Each surface takes 16 bytes after a 32-byte header, so 3 surfaces reserve 80 bytes. Reserved
  // first, that block gives offset 8, and the next one starts at byte 80 with offset 28. The
  // header also means a valid offset is never 0, the value that stands for no records.
  const int bytes = (std::max(surfaceCount, 0) + 2) * 16;
  const int start = g_vis.surfaceBytes.fetch_add(bytes);
  if (start + bytes > GFX_SCENE_SURFACE_BYTES) {
    // Gives the refused bytes back, so a later, smaller request can still fit.
    g_vis.surfaceBytes.fetch_sub(bytes);
    R_WarnOncePerFrame(7);
    return false;
  }
  // The first surface entry follows the 32-byte header.
  *offsetWords = static_cast<uint32_t>(start + 32) / 4;
  return true;
}

bool R_BrushEntityCastsSpotShadow(int entnum, int primaryLight) {
  const gfx_world_t *world = rgWorld;
  if (!world || !EntnumValid(entnum) || R_EntityDropped(entnum)) return false;
  // The bit table holds one column per light after the sun's index, so lights up to and including
  // the sun have no bit and return false.
  const int nonSun = world->primaryLightCount - world->sunPrimaryLightIndex - 1;
  const int light = primaryLight - world->sunPrimaryLightIndex - 1;
  if (nonSun <= 0 || light < 0 || light >= nonSun) return false;
  // With 5 primary lights and the sun at index 1 there are 3 columns. Entity 10 and light 3 give
  // column 1 and bit 10 * 3 + 1 = 31, the top bit of word 0.
  const size_t bit = static_cast<size_t>(entnum) * static_cast<size_t>(nonSun) + static_cast<size_t>(light);
  return bit / 32 < world->primaryLightEntityShadowBits.size() &&
         ((world->primaryLightEntityShadowBits[bit / 32] >> (bit % 32)) & 1);
}
