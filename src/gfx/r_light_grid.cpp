// Model lighting from the light grid. Dynamic lighting slots are claimed with an atomic
// fetch-and on the frame's free bits, so two workers lighting entities at once never share one.
#include "gfx/r_light_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_image.h"
#include "gfx/r_light_grid_log.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_world_surfaces.h"
#include "universal/universal_public.h"

namespace {
// Lights models by blending colour sets from the corners of a light grid cell into small blocks of
// a volume texture. A handle request claims a block and queues a patch; the upload step later
// turns the queued patches into texels and sends the volume out. Static blocks come first in the
// volume and dynamic ones after, each kind with its own bookkeeping. R_BeginModelLightingFrame has
// to run each frame, since it frees dynamic slots and ages static handles. Workers share the slot
// masks and patch lists through atomics, and the static tables through a lock.
constexpr int kModelLightingSampler = 3;
// Shifts coordinates so that cells count up from -131072: coordinate 0 is the start of cell 4096
// on a 32-unit axis.
constexpr int kGridOffset = 131072;
// 64 blocks of 4 texels fill the volume's width of 256.
constexpr int kBlocksPerRow = 64;
constexpr int kVolumeWidth = 256;
constexpr int kVolumeDepth = 4;

// Colour number of texel (slice, row, column): the inner texels of slices 1 and 2 repeat the
// corners of slices 0 and 3.
constexpr uint8_t kTexelColor[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{16, 17, 18, 19}, {20, 0, 3, 21}, {22, 12, 15, 23}, {24, 25, 26, 27}},
    {{28, 29, 30, 31}, {32, 40, 43, 33}, {34, 52, 55, 35}, {36, 37, 38, 39}},
    {{40, 41, 42, 43}, {44, 45, 46, 47}, {48, 49, 50, 51}, {52, 53, 54, 55}},
};

// The volume's sizes, the dynamic slots' bookkeeping and the CPU copy of the texels.
struct ModelLighting {
  model_lighting_sizes_t sizes{};
  // The origin a slot was last lit for; FLT_MAX marks one that must not match a model.
  std::vector<float> origins;  // 3 a slot
  std::vector<uint16_t> info;  // primary light | reflection probe << 8
  // One mask per frame in a ring of four. A set bit is a free slot, and the top bit of a word is
  // its lowest slot.
  std::unique_ptr<std::atomic<uint32_t>[]> freeBits[4];
  int words = 0;
  int ring = 0;
  // Set when a search finds no slot, so later requests in the same frame skip the search.
  std::atomic<bool> full{false};
  // The word of the last successful claim. It is only a starting hint, so a stale value costs time
  // and nothing else.
  std::atomic<int> cursor{0};
  // Patches overwrite just their own blocks, so the other blocks keep their lighting from earlier
  // uploads.
  std::vector<uint8_t> texels;
};
ModelLighting *g_lighting = nullptr;
// When set, it takes the place of the model hook's sight test.
gfx_light_grid_sight_t g_sightTest = nullptr;
// R_SetModelLightingRecord picks which of the two new patches go to, by the low bit of the record
// index.
model_lighting_patch_list_t g_patchLists[2];
// The volume's image, found or made at device start, for the render thread's uploads.
std::atomic<gfx_image_t *> g_volumeImage{nullptr};
std::atomic<int> g_patchRecord{0};

// Low byte first and without a bounds check: callers make sure that at + 1 is inside the data.
uint16_t ReadU16(const std::vector<uint8_t> &d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// A run of a row: its column and height counts, its z base and its byte size. False past the data.
struct Run {
  uint32_t cols, zCount, zBase, size;
};
bool ReadRun(const std::vector<uint8_t> &d, size_t at, bool wideBase, Run *run) {
  if (at + 2 > d.size()) return false;
  run->cols = d[at];
  run->zCount = d[at + 1];
  run->zBase = 0;
  run->size = 2;
  // An empty run stores no z base, so it takes two bytes in both formats.
  if (run->zCount == 0) return true;
  if (wideBase) {
    if (at + 4 > d.size()) return false;
    run->zBase = ReadU16(d, at + 2);
    run->size = 4;
  } else {
    if (at + 3 > d.size()) return false;
    run->zBase = d[at + 2];
    run->size = 3;
  }
  return true;
}

// Turns an index past the table into -1, so the entry readers below need no check of their own.
int EntryOrNone(const gfx_light_grid_t &grid, uint32_t index) {
  return index < grid.EntryCount() ? static_cast<int>(index) : -1;
}
// An entry is four bytes: the colour set number in two, the primary light, then one sight-test bit
// per corner.
uint8_t EntryPrimary(const gfx_light_grid_t &grid, int entry) { return grid.entries[4 * entry + 2]; }
uint8_t EntryCorners(const gfx_light_grid_t &grid, int entry) { return grid.entries[4 * entry + 3]; }
uint16_t EntryColors(const gfx_light_grid_t &grid, int entry) { return ReadU16(grid.entries, 4 * entry); }

// Cells measure 32 by 32 by 64 units. An x of 48 lies 4097.5 cells along, so in cell 4097 its
// fraction is 0.5.
void CellOf(const float *p, uint32_t *cell, float *frac) {
  const int shifts[3] = {5, 5, 6};
  const float sizes[3] = {32, 32, 64};
  for (int i = 0; i < 3; ++i) {
    cell[i] = static_cast<uint32_t>(R_LightGridUnits(p[i]) >> shifts[i]);
    frac[i] = (p[i] + kGridOffset) / sizes[i] - static_cast<float>(static_cast<int>(cell[i]));
  }
}

void CornerPosition(const gfx_light_grid_t &grid, const uint32_t *cell, int corner, float *out) {
  uint32_t c[3] = {cell[0], cell[1], cell[2]};
  // A corner number is three bits: 4 steps along the row axis, 2 along the column axis, 1 upwards.
  // Weights and entries use the same numbering, so corner 5 is the next row and one step up.
  if (corner & 4) ++c[grid.rowAxis];
  if (corner & 2) ++c[grid.colAxis];
  if (corner & 1) ++c[2];
  // Cells below 4096 lie at negative coordinates, so the number is made signed before the offset
  // comes off.
  out[0] = static_cast<float>(static_cast<int>(c[0]) * 32 - kGridOffset);
  out[1] = static_cast<float>(static_cast<int>(c[1]) * 32 - kGridOffset);
  out[2] = static_cast<float>(static_cast<int>(c[2]) * 64 - kGridOffset);
}

bool CornerVisible(const gfx_light_grid_t &grid, const uint32_t *cell, int corner, const float *point) {
  const gfx_light_grid_sight_t test = g_sightTest ? g_sightTest : gfx_model_hooks.lightGridSight;
  // Without a test, corners count as visible.
  if (!test) return true;
  float pos[3];
  CornerPosition(grid, cell, corner, pos);
  float d[3] = {point[0] - pos[0], point[1] - pos[1], point[2] - pos[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len > 0)
    for (int i = 0; i < 3; ++i) pos[i] += d[i] / len * 0.01f;
  return test(point, pos);
}

bool NeedsSightTest(const gfx_light_grid_t &grid, int entry, int corner) {
  return (EntryCorners(grid, entry) >> corner) & 1;
}

// Whether the primary light reaches a corner: the sun always, type 0 never, others by radius and
// (for cone lights) cone.
bool PrimaryLightReaches(uint8_t light, const float *corner) {
  const gfx_world_t *world = rgWorld;
  if (!world || light >= world->primaryLights.size()) return false;
  const com_primary_light_t &l = world->primaryLights[light];
  if (l.type == 1) return true;
  if (l.type == 0) return false;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = l.origin[i] - corner[i];
  const float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // Compares squares, so the root is taken only for lights that need the cone test.
  if (dist2 > l.radius * l.radius) return false;
  // At distance zero there is no direction to test against a cone, so the corner counts as
  // reached.
  if (l.type == 3 || dist2 <= 0) return true;
  const float dist = std::sqrt(dist2);
  // `d` runs from the corner to the light, so the stored direction must point back against the
  // beam for this cosine to be high inside the cone.
  return (d[0] * l.direction[0] + d[1] * l.direction[1] + d[2] * l.direction[2]) / dist >= l.outerCos;
}

// Lights a block from one colour set when no corner of the cell can be used: set 1 inside the
// grid, set 0 outside. A set number past the table becomes the last set with primary light 0.
void AddFallbackPatch(const gfx_light_grid_t &grid, int block, bool inside, bool dynamicModel, uint8_t *result) {
  model_lighting_patch_t *patch = R_AllocModelLightingPatch();
  patch->block = static_cast<uint16_t>(block);
  patch->colorCount = 1;
  patch->sunVisibility = 255;
  const uint32_t colorCount = grid.ColorCount();
  const uint16_t last = static_cast<uint16_t>(colorCount ? colorCount - 1 : 0);
  // The debug dvar gives dynamic models outside the grid the last colour set, so that they can be
  // told apart.
  if (R_DvarInt("r_showMissingLightGrid", 0) && dynamicModel && !inside) {
    patch->colorIndices[0] = last;
    *result = 0;
    return;
  }
  const uint32_t set = inside ? 1 : 0;
  if (set < colorCount) {
    patch->colorIndices[0] = static_cast<uint16_t>(set);
    *result = static_cast<uint8_t>(grid.sunPrimaryLightIndex);
  } else {
    patch->colorIndices[0] = last;
    *result = 0;
  }
}

void MarkUsed(std::atomic<uint32_t> *bits, int slot) {
  // Slot 37 is word 1 with mask 0x04000000. The atomic AND leaves the bits other workers are
  // clearing intact.
  bits[slot >> 5].fetch_and(~(0x80000000u >> (slot & 31)), std::memory_order_relaxed);
}
}  // namespace

model_lighting_sizes_t R_ModelLightingSizes(int viewCount) {
  model_lighting_sizes_t s{};
  s.dynamicSlots = 1024 * viewCount;
  int k = 0;
  while ((1 << k) <= s.dynamicSlots) ++k;  // the bit length of N
  // Static slots fill the total up to a power of two. One view has 1024 dynamic slots, so k is 11
  // and 1024 static slots remain; the loop adds 2048, which gives 3072 static slots and 4096
  // blocks.
  s.staticSlots = (1 << k) - s.dynamicSlots;
  while (s.staticSlots < 2048) {
    s.staticSlots += 1 << k;
    ++k;
  }
  s.blocks = 1 << k;
  // 64 blocks a row, each 4 texels high, come to blocks / 16 texels: 256 for 4096 blocks.
  s.height = s.blocks / 16;
  return s;
}

namespace {
// The static models' handles: who holds which, when each was last used, the handles free for
// reuse this frame. Static-model passes of several views may ask at once: one lock guards it.
struct StaticLighting {
  std::mutex lock;
  // Handles 1 to `given` have been handed out since the last reset; 0 means no handle.
  int given = 0;
  uint32_t frame = 0;
  std::vector<uint16_t> handleOf;  // per instance
  std::vector<int> ownerOf;        // per handle - 1
  std::vector<uint32_t> lastUsed;  // per handle - 1
  std::vector<uint16_t> reuse;     // popped from the back
  // Set when an instance gets a new handle and cleared when its lighting is picked up for
  // computing.
  std::vector<uint8_t> needsLighting;
  // Atomic, so that an update with nothing to do can return without the lock.
  std::atomic<bool> pending{false};
};
StaticLighting g_static;

void ResetStaticLighting() {
  std::lock_guard<std::mutex> hold(g_static.lock);
  // Owners and last-used frames may stay stale: a fresh handle overwrites both before they are
  // read.
  g_static.given = 0;
  std::fill(g_static.handleOf.begin(), g_static.handleOf.end(), uint16_t{0});
  std::fill(g_static.needsLighting.begin(), g_static.needsLighting.end(), uint8_t{0});
  g_static.reuse.clear();
  g_static.pending = false;
}
}  // namespace

void R_InitModelLighting() {
  if (g_lighting) return;
  g_lighting = new ModelLighting;
  ModelLighting &m = *g_lighting;
  m.sizes = R_ModelLightingSizes(1);
  m.words = m.sizes.dynamicSlots / 32;
  m.origins.assign(3 * static_cast<size_t>(m.sizes.dynamicSlots), FLT_MAX);
  m.info.assign(static_cast<size_t>(m.sizes.dynamicSlots), 0);
  for (auto &bits : m.freeBits) bits = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(m.words));
  m.texels.assign(static_cast<size_t>(kVolumeWidth) * m.sizes.height * kVolumeDepth * 4, 0);
  // Marks the slots free; until then the new masks do not stand for free slots.
  R_ResetModelLighting();
}

void R_ShutdownModelLighting() {
  delete g_lighting;
  g_lighting = nullptr;
  // The static models' handles name blocks of the volume just freed.
  ResetStaticLighting();
}

void R_ResetModelLighting() {
  if (!g_lighting) return;
  ModelLighting &m = *g_lighting;
  // All four masks are filled, so slots used just before the reset can be claimed at once.
  for (auto &bits : m.freeBits)
    for (int w = 0; w < m.words; ++w) bits[w].store(0xFFFFFFFFu, std::memory_order_relaxed);
  std::fill(m.origins.begin(), m.origins.end(), FLT_MAX);
  m.full = false;
  m.cursor = 0;
  ResetStaticLighting();
}

void R_BeginModelLightingFrame() {
  {
    // Static handles unused for more than three frames may go to another model.
    std::lock_guard<std::mutex> hold(g_static.lock);
    ++g_static.frame;
    g_static.reuse.clear();
    // A handle last used in frame 10 is listed from frame 14 on. The unsigned difference stays
    // right when the frame counter wraps.
    for (int h = 0; h < g_static.given; ++h)
      if (g_static.frame - g_static.lastUsed[static_cast<size_t>(h)] > 3)
        g_static.reuse.push_back(static_cast<uint16_t>(h + 1));
  }
  if (!g_lighting) return;
  ModelLighting &m = *g_lighting;
  // Steps to the oldest mask and, below, frees all its slots for this frame. The two masks before
  // it stay, since claims must still avoid the slots those frames used.
  m.ring = (m.ring + 1) & 3;
  m.full = false;
  for (int w = 0; w < m.words; ++w) m.freeBits[m.ring][w].store(0xFFFFFFFFu, std::memory_order_relaxed);
}

const model_lighting_sizes_t &R_ModelLightingSizesInUse() {
  R_InitModelLighting();
  return g_lighting->sizes;
}

model_lighting_patch_list_t *R_ModelLightingPatchList(int recordIndex) { return &g_patchLists[recordIndex & 1]; }
void R_SetModelLightingRecord(int recordIndex) { g_patchRecord = recordIndex & 1; }

model_lighting_patch_t *R_AllocModelLightingPatch() {
  model_lighting_patch_list_t &list = g_patchLists[g_patchRecord.load()];
  // fetch_add gives each concurrent caller its own index.
  const int index = list.count.fetch_add(1);
  if (index >= GFX_MODEL_LIGHTING_PATCH_LIMIT) {
    list.count.store(GFX_MODEL_LIGHTING_PATCH_LIMIT);
    Com_Error(ERR_FATAL, "modelLightingPatchList ran out of elements.");
  }
  model_lighting_patch_t *patch = &list.patches[index];
  // Cleared because callers set only the fields they need, such as no weights for a single colour
  // set.
  memset(patch, 0, sizeof(*patch));
  return patch;
}

void R_SetLightGridSightTest(gfx_light_grid_sight_t test) { g_sightTest = test; }

// Finds up to four entries of one row around a cell: out[0] and out[1] are its column at this
// height and one up, out[2] and out[3] the next column likewise. A slot stays -1 where the grid
// has no entry. `inside` is only ever cleared, so the caller sets it first.
void R_LightGridRowLookup(const gfx_light_grid_t &grid, const uint32_t *cell, int *out, bool *inside) {
  for (int i = 0; i < 4; ++i) out[i] = -1;
  const uint32_t rowAxis = grid.rowAxis & 1, colAxis = grid.colAxis & 1;
  // A cell below the row minimum wraps to a huge value, so the one comparison below rejects both
  // sides.
  const uint32_t rowIndex = cell[rowAxis] - grid.mins[rowAxis];
  if (rowIndex > static_cast<uint32_t>(grid.maxs[rowAxis] - grid.mins[rowAxis]) || rowIndex >= grid.rowDataStart.size())
    return;
  const uint16_t start = grid.rowDataStart[rowIndex];
  // 0xFFFF marks a row without data.
  if (start == 0xFFFF) return;
  const std::vector<uint8_t> &d = grid.rawRowData;
  // Row starts are counted in 4-byte units.
  size_t at = 4 * static_cast<size_t>(start);
  if (at + 12 > d.size()) return;
  // The 12-byte row header holds the first column, column count, first z, z count and the 32-bit
  // number of the row's first entry.
  const uint32_t colStart = ReadU16(d, at), colCount = ReadU16(d, at + 2);
  const uint32_t zStart = ReadU16(d, at + 4), zCount = ReadU16(d, at + 6);
  uint32_t entryBase = d[at + 8] | (d[at + 9] << 8) | (d[at + 10] << 16) | (static_cast<uint32_t>(d[at + 11]) << 24);
  // A z base above 255 does not fit in one byte, so tall rows store it in two.
  const bool wide = zCount > 255;
  at += 12;
  // Signed and wide, because -1 is a valid result: the cell just before the first column still
  // touches it with its far corners.
  int64_t col = static_cast<int64_t>(cell[colAxis]) - colStart;
  const uint32_t zRel = cell[2] - zStart;
  if (col < -1 || col + 1 > static_cast<int64_t>(colCount)) return;
  // zRel wraps when the cell is below the row. Widening before the + 1 keeps 0xFFFFFFFF from
  // turning into 0 and passing. Only a cell below clears `inside`, not one above.
  if (static_cast<uint64_t>(zRel) + 1 > zCount) {
    if (cell[2] < zStart) *inside = false;
    return;
  }
  Run run;
  if (!ReadRun(d, at, wide, &run)) return;
  if (col == -1) {
    if (zRel < run.zBase) *inside = false;
    const uint32_t zr = zRel - run.zBase;
    if (zr < run.zCount) out[2] = EntryOrNone(grid, entryBase + zr);
    // One step below the run, zr is 0xFFFFFFFF and zr + 1 wraps to 0, so the upper corner still
    // finds the run's first entry.
    if (zr + 1 < run.zCount) out[3] = EntryOrNone(grid, entryBase + zr + 1);
    return;
  }
  // Skips whole runs. With 3 columns of 5 entries, column 7 becomes column 4 of what follows and
  // the entry base moves on by 15.
  while (col >= run.cols) {
    entryBase += run.cols * run.zCount;
    col -= run.cols;
    at += run.size;
    if (!ReadRun(d, at, wide, &run)) return;
  }
  uint32_t v = 0, zr = 0;
  // An empty run has no entries for this column, so only the flag can change: a cell under the top
  // of the next filled run counts as outside.
  if (run.zCount == 0) {
    Run next;
    if (ReadRun(d, at + run.size, wide, &next) && next.zCount && zRel < next.zBase + next.zCount) *inside = false;
  } else {
    if (zRel < run.zBase) *inside = false;
    zr = zRel - run.zBase;
    // Entries are stored column by column, upwards. Base 100, column 2, 5 per column and height 3
    // give entry 113, and its neighbour in the next column is 118.
    v = entryBase + static_cast<uint32_t>(col) * run.zCount + zr;
    if (zr < run.zCount) out[0] = EntryOrNone(grid, v);
    if (zr + 1 < run.zCount) out[1] = EntryOrNone(grid, v + 1);
  }
  if (col + 1 < run.cols) {
    if (run.zCount) {
      if (zr < run.zCount) out[2] = EntryOrNone(grid, v + run.zCount);
      if (zr + 1 < run.zCount) out[3] = EntryOrNone(grid, v + run.zCount + 1);
    }
    return;
  }
  // The row's last column has no neighbour, and no further run may be read for it.
  if (cell[colAxis] + 1 == colStart + colCount) return;
  // The next column opens a new run, whose entries follow all of this run's and which has its own
  // z base.
  const uint32_t nextBase = entryBase + run.cols * run.zCount;
  Run next;
  if (!ReadRun(d, at + run.size, wide, &next) || next.zCount == 0) return;
  const uint32_t zrNext = zRel - next.zBase;
  if (zrNext < next.zCount) out[2] = EntryOrNone(grid, nextBase + zrNext);
  if (zrNext + 1 < next.zCount) out[3] = EntryOrNone(grid, nextBase + zrNext + 1);
}

uint8_t R_SampleLightGrid(const float *point, const gfx_light_grid_t &grid, light_grid_sample_t *sample) {
  uint32_t cell[3];
  float frac[3];
  CellOf(point, cell, frac);
  const uint32_t rowAxis = grid.rowAxis & 1, colAxis = grid.colAxis & 1;
  const float fr = frac[rowAxis], fc = frac[colAxis], fz = frac[2];
  // The trilinear weights sum to 1. Fractions 0.25, 0.5 and 0.5 give corner 0 0.1875 and corner 7
  // 0.0625.
  for (int i = 0; i < 8; ++i)
    sample->weights[i] = ((i & 4) ? fr : 1 - fr) * ((i & 2) ? fc : 1 - fc) * ((i & 1) ? fz : 1 - fz);
  sample->inside = true;
  R_LightGridRowLookup(grid, cell, sample->entries, &sample->inside);
  uint32_t nextRow[3] = {cell[0], cell[1], cell[2]};
  // The second lookup fills corners 4 to 7 from the next row; either lookup can clear `inside`.
  ++nextRow[rowAxis];
  R_LightGridRowLookup(grid, nextRow, sample->entries + 4, &sample->inside);
  if (R_DvarInt("r_vc_makelog", 0) != 0) R_LightGridLog_AddCell(cell, grid);

  bool visibleFound = false;
  uint8_t candidate = 0;
  float best = 0;
  for (int i = 0; i < 8; ++i) {
    const int entry = sample->entries[i];
    if (entry < 0) continue;
    const float w = sample->weights[i];
    // Corners of negligible weight are dropped before the sight test, which saves their traces.
    if (w < 0.001f) {
      sample->entries[i] = -1;
      continue;
    }
    const bool visible = !NeedsSightTest(grid, entry, i) || CornerVisible(grid, cell, i, point);
    const uint8_t e = EntryPrimary(grid, entry);
    // The first visible corner discards the hidden ones before it along with their vote. If no
    // corner is visible, the hidden ones stay and choose the light.
    if (visible && !visibleFound) {
      for (int j = 0; j < i; ++j) sample->entries[j] = -1;
      visibleFound = true;
      candidate = e;
      best = w;
      continue;
    }
    if (visibleFound && !visible) {
      sample->entries[i] = -1;
      continue;
    }
    // An ordinary light number outranks 255, and 255 outranks 0. Between two ordinary ones the
    // heavier corner wins.
    if (candidate == 0 || (e != 0 && (candidate == 255 || (e != 255 && w > best)))) {
      candidate = e;
      best = w;
    }
  }
  return candidate;
}

// Adds a corner's weight to its colour set, or to a new one while fewer than eight are in use.
void AddColorWeight(uint16_t colors, float w, uint16_t *indices, float *weights, int *sets) {
  int k = 0;
  while (k < *sets && indices[k] != colors) ++k;
  if (k < *sets) {
    weights[k] += w;
  } else if (*sets < 8) {
    indices[*sets] = colors;
    weights[(*sets)++] = w;
  }
}


uint8_t R_ComputeModelLighting(const float *point, const gfx_light_grid_t &grid, uint8_t defaultPrimaryLight,
                               int block, bool dynamicModel) {
  light_grid_sample_t sample;
  uint8_t p = R_SampleLightGrid(point, grid, &sample);
  // 255 is replaced by the sun's index. Where the grid has light regions, a light other than the
  // sun gives way to the caller's default.
  if (p == 255)
    p = static_cast<uint8_t>(grid.sunPrimaryLightIndex);
  else if (grid.hasLightRegions && p != grid.sunPrimaryLightIndex)
    p = defaultPrimaryLight;

  uint32_t cell[3];
  float frac[3];
  CellOf(point, cell, frac);
  float sunWeight = 0, otherWeight = 0, total = 0;
  uint16_t indices[8];
  float weights[8];
  int sets = 0;
  for (int i = 0; i < 8; ++i) {
    const int entry = sample.entries[i];
    if (entry < 0) continue;
    // The sampler keeps hidden corners when it finds none visible. Dropping them here leaves no
    // colour sets, which leads to the fallback patch.
    if (NeedsSightTest(grid, entry, i) && !CornerVisible(grid, cell, i, point)) continue;
    const float w = sample.weights[i];
    const uint8_t light = EntryPrimary(grid, entry);
    if (light == p) {
      // Despite its name this gathers the corners lit by `p`, whether or not that is the sun.
      sunWeight += w;
    } else if (light == 0 || (light == 255 && p != 0)) {
      // A corner without the light lowers visibility only where the light could have reached it;
      // out of range it has no say.
      float corner[3];
      CornerPosition(grid, cell, i, corner);
      if (PrimaryLightReaches(p, corner)) otherWeight += w;
    }
    total += w;
    AddColorWeight(EntryColors(grid, entry), w, indices, weights, &sets);
  }
  if (sets == 0) {
    uint8_t result = 0;
    AddFallbackPatch(grid, block, sample.inside, dynamicModel, &result);
    return result;
  }
  float visibility = 0;
  if (p != 0) {
    if (otherWeight != 0)
      visibility = sunWeight / (otherWeight + sunWeight);
    else
      visibility = sunWeight != 0 ? 1.0f : 0.0f;
  }
  model_lighting_patch_t *patch = R_AllocModelLightingPatch();
  patch->block = static_cast<uint16_t>(block);
  patch->sunVisibility = static_cast<uint8_t>(visibility * 255 + 0.5f);
  patch->colorCount = static_cast<uint8_t>(sets);
  patch->colorIndices[0] = indices[0];
  // A single set needs no weights, since the patch writer copies it unblended.
  if (sets > 1) {
    int sum = 0, largest = 0;
    for (int k = 0; k < sets; ++k) {
      patch->weights[k] = static_cast<uint16_t>(weights[k] / total * 256 + 0.5f);
      patch->colorIndices[k] = indices[k];
      sum += patch->weights[k];
      if (patch->weights[k] > patch->weights[largest]) largest = k;
    }
    // Rounding can miss 256, so the largest weight takes the difference: three equal sets round to
    // 85 each, and the first becomes 86. The writer divides by 256 and relies on this sum.
    patch->weights[largest] = static_cast<uint16_t>(patch->weights[largest] + 256 - sum);
  }
  return p;
}

uint8_t R_PrimaryLightFromValue(const void *arg) {
  // The light number travels in the pointer's own bits, and the pointer is not dereferenced.
  return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(arg));
}

// Returns the slot a model already holds if it has not moved, else claims a free one and queues
// its lighting. 0 means no slot was left.
uint16_t R_GetModelLightingHandle(const float *origin, uint16_t *keptHandle, gfx_primary_light_provider_t provider,
                                  const void *providerArg, uint8_t *info) {
  R_InitModelLighting();
  ModelLighting &m = *g_lighting;
  const int S = m.sizes.staticSlots, N = m.sizes.dynamicSlots;
  std::atomic<uint32_t> *current = m.freeBits[m.ring].get();
  if (*keptHandle && R_DvarInt("r_cacheModelLighting", 1)) {
    // Handles are offset by the static slots and by one, so with 3072 static slots dynamic slot 0
    // has handle 3073.
    const int slot = *keptHandle - S - 1;
    if (slot >= 0 && slot < N && m.origins[3 * slot] == origin[0] && m.origins[3 * slot + 1] == origin[1] &&
        m.origins[3 * slot + 2] == origin[2]) {
      // Marking the slot each frame keeps other models from claiming it while this one is in use.
      MarkUsed(current, slot);
      info[0] = static_cast<uint8_t>(m.info[slot]);
      info[1] = static_cast<uint8_t>(m.info[slot] >> 8);
      return *keptHandle;
    }
  }
  // Comes after the kept-handle test, so unmoved models are still served once the slots have run
  // out.
  if (m.full.load(std::memory_order_acquire)) return 0;
  const std::atomic<uint32_t> *prev1 = m.freeBits[(m.ring + 3) & 3].get();
  const std::atomic<uint32_t> *prev2 = m.freeBits[(m.ring + 2) & 3].get();
  const int start = m.cursor.load(std::memory_order_relaxed);
  int slot = -1;
  for (int n = 0; n < m.words && slot < 0; ++n) {
    const int w = (start + n) % m.words;
    for (;;) {
      const uint32_t cur = current[w].load(std::memory_order_relaxed);
      // A slot must be free in this frame and in both frames before it.
      const uint32_t avail = cur & prev1[w].load(std::memory_order_relaxed) & prev2[w].load(std::memory_order_relaxed);
      if (!avail) break;
      const int bit = __builtin_clz(avail);  // the most significant bit is the lowest slot
      const uint32_t mask = 0x80000000u >> bit;
      // Claimed only when this thread cleared the bit; another worker's claim makes it look again.
      if (current[w].fetch_and(~mask, std::memory_order_acq_rel) & mask) {
        slot = w * 32 + bit;
        m.cursor.store(w, std::memory_order_relaxed);
        break;
      }
    }
  }
  if (slot < 0) {
    // exchange lets only the first worker to find the slots used up give the warning.
    if (!m.full.exchange(true)) R_WarnOncePerFrame(3);
    return 0;
  }
  for (int i = 0; i < 3; ++i) m.origins[3 * slot + i] = origin[i];
  const uint16_t handle = static_cast<uint16_t>(S + slot + 1);
  *keptHandle = handle;
  // Asked only for a newly claimed slot; a kept handle returns the light stored with it.
  const uint8_t defaultLight = provider ? provider(providerArg) : 0;
  uint8_t primary = 0;
  if (rgWorld)
    primary = R_ComputeModelLighting(origin, rgWorld->lightGrid, defaultLight, S + slot, true);
  info[0] = primary;
  info[1] = 0;  // the reflection probe: none until probes are placed
  // Kept so that the cached path can answer without sampling the grid again.
  m.info[slot] = static_cast<uint16_t>(info[0] | (info[1] << 8));
  return handle;
}

void R_WriteModelLightingPatch(const model_lighting_patch_t &patch, const gfx_light_grid_t &grid, uint8_t *texels,
                               uint32_t rowPitch, uint32_t slicePitch) {
  // Block 70 lies in the second row of blocks, 4 texel rows down, and is the seventh across, 96
  // bytes in.
  uint8_t *first = texels + (patch.block / kBlocksPerRow) * 4 * rowPitch + (patch.block % kBlocksPerRow) * 16;
  uint32_t colors[56];
  if (patch.colorCount == 0) {
    for (uint32_t &c : colors) c = patch.constantColor;
  } else {
    const uint32_t colorCount = grid.ColorCount();
    auto set = [&](int k) -> const uint8_t * {
      // A set number past the table falls back to set 0, and an empty table gives null.
      const uint32_t index = patch.colorIndices[k] < colorCount ? patch.colorIndices[k] : 0;
      return colorCount ? &grid.colors[GFX_LIGHT_GRID_COLOR_BYTES * index] : nullptr;
    };
    uint8_t blend[GFX_LIGHT_GRID_COLOR_BYTES] = {};
    if (patch.colorCount == 1) {
      if (const uint8_t *s = set(0)) memcpy(blend, s, sizeof(blend));
    } else if (colorCount) {
      // 16 bits suffice because the weights sum to 256: 256 * 255 + 127 is 65407.
      uint16_t acc[GFX_LIGHT_GRID_COLOR_BYTES];
      const int count = std::min<int>(patch.colorCount, 8);
      const uint8_t *s0 = set(0);
      for (int b = 0; b < GFX_LIGHT_GRID_COLOR_BYTES; ++b) acc[b] = static_cast<uint16_t>(patch.weights[0] * s0[b]);
      for (int k = 1; k < count; ++k) {
        const uint8_t *s = set(k);
        for (int b = 0; b < GFX_LIGHT_GRID_COLOR_BYTES; ++b)
          acc[b] = static_cast<uint16_t>(acc[b] + patch.weights[k] * s[b]);
      }
      for (int b = 0; b < GFX_LIGHT_GRID_COLOR_BYTES; ++b) blend[b] = static_cast<uint8_t>((acc[b] + 127) >> 8);
    }
    for (int c = 0; c < 56; ++c)
      colors[c] = (static_cast<uint32_t>(patch.sunVisibility) << 24) | (blend[3 * c] << 16) | (blend[3 * c + 1] << 8) |
                  blend[3 * c + 2];
  }
  for (int s = 0; s < 4; ++s)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        // Spreads 56 colours over 64 texels; the eight inner texels reuse corner colours.
        const uint32_t value = colors[kTexelColor[s][r][c]];
        memcpy(first + s * slicePitch + r * rowPitch + 4 * c, &value, 4);
      }
}

void R_UploadModelLightingPatches(model_lighting_patch_list_t *list) {
  const int count = std::min(list->count.load(), GFX_MODEL_LIGHTING_PATCH_LIMIT);
  // Emptied before the world test, so patches queued without a world are dropped and not kept for
  // the next one.
  list->count = 0;
  if (!count || !rgWorld) return;
  R_InitModelLighting();
  ModelLighting &m = *g_lighting;
  const uint32_t rowPitch = kVolumeWidth * 4, slicePitch = rowPitch * static_cast<uint32_t>(m.sizes.height);
  for (int i = 0; i < count; ++i) {
    if (list->patches[i].block >= m.sizes.blocks) continue;
    R_WriteModelLightingPatch(list->patches[i], rgWorld->lightGrid, m.texels.data(), rowPitch, slicePitch);
  }
  gfx_image_t *image = g_volumeImage.load(std::memory_order_acquire);
  // The whole volume is sent, not single blocks. Without an image the CPU copy has still been
  // updated.
  if (image && image->texture) Image_UploadLevel(image, 0, 0, m.texels.data());
}

void R_CreateModelLightingImage() {
  gfx_image_t *image = nullptr;
  if (imageGlobals.device) {
    image = Image_FindInHash("$model_lighting");
    if (!image && (image = Image_Alloc("$model_lighting", IMAGE_TRACK_RAW, 0, 0)))
      Image_Setup(image, kVolumeWidth, R_ModelLightingSizesInUse().height, kVolumeDepth,
                  IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS | IMAGE_FLAG_VOLMAP, R_FMT_A8R8G8B8);
  }
  // Stored even when null, so the upload step sees that there is no image. The release pairs with
  // its acquire.
  g_volumeImage.store(image, std::memory_order_release);
  // Lit model techniques read it through their code sampler.
  R_SetCodeImage(kModelLightingSampler, image);
}

// Gives the centre of a block. Handle 71 is block 70: x is 26 / 256, y is 6 / height, and 0.5 is
// the middle of the four slices. The handle must not be 0.
void R_GetModelLightingCoords(uint16_t handle, float *out) {
  const int height = R_ModelLightingSizesInUse().height;
  const int block = handle - 1;
  out[0] = static_cast<float>((block % kBlocksPerRow) * 4 + 2) / kVolumeWidth;
  out[1] = static_cast<float>(((block >> 4) & ~3) + 2) / static_cast<float>(height);
  out[2] = 0.5f;
  out[3] = 1.0f;
}

const uint8_t *R_ModelLightingTexels() {
  R_InitModelLighting();
  return g_lighting->texels.data();
}

void R_GetFxLightingColor(const float *point, uint8_t *out) {
  out[3] = 255;
  const gfx_world_t *world = rgWorld;
  if (!world) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const gfx_light_grid_t &grid = world->lightGrid;
  light_grid_sample_t sample;
  const uint8_t dominant = R_SampleLightGrid(point, grid, &sample);
  float average[3] = {0, 0, 0};
  // Half strength of the sun's colour, used as it stands when the dominant light is not 1.
  float alpha = 128;
  if (dominant == 1) {
    float sunWeight = 0, total = 0;
    uint16_t indices[8];
    float weights[8];
    int sets = 0;
    for (int i = 0; i < 8; ++i) {
      const int entry = sample.entries[i];
      if (entry < 0) continue;
      const uint8_t light = EntryPrimary(grid, entry);
      // Corners lit by any other light are left out, so they affect neither colour nor sun share.
      if (light != 0 && light != 255 && light != 1) continue;
      const float w = sample.weights[i];
      if (light == 1) sunWeight += w;
      total += w;
      AddColorWeight(EntryColors(grid, entry), w, indices, weights, &sets);
    }
    // With no usable corner the point gets the sun's colour at full alpha and no grid colour.
    if (sets == 0 || total <= 0) {
      alpha = 255;
    } else {
      // The sets blended as the volume's patches blend them, then averaged over the 56 colours.
      model_lighting_patch_t blend{};
      blend.colorCount = static_cast<uint8_t>(sets);
      blend.sunVisibility = 255;
      int sum = 0, largest = 0;
      for (int k = 0; k < sets; ++k) {
        blend.colorIndices[k] = indices[k];
        blend.weights[k] = static_cast<uint16_t>(sets == 1 ? 256 : weights[k] / total * 256 + 0.5f);
        sum += blend.weights[k];
        if (blend.weights[k] > blend.weights[largest]) largest = k;
      }
      blend.weights[largest] = static_cast<uint16_t>(blend.weights[largest] + 256 - sum);
      uint8_t texels[4 * 4 * 4 * 4];
      // The pitches describe a single packed block, and the blend's block number is 0, so it
      // starts at the buffer's first byte.
      R_WriteModelLightingPatch(blend, grid, texels, 16, 64);
      // The 56 distinct colours are the block's texels less the eight repeated inner ones.
      int sums[3] = {0, 0, 0};
      for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) {
            if ((s == 1 || s == 2) && (r == 1 || r == 2) && (c == 1 || c == 2)) continue;
            const uint8_t *t = texels + s * 64 + r * 16 + 4 * c;
            // Texels are stored B, G, R, so red is byte 2.
            sums[0] += t[2], sums[1] += t[1], sums[2] += t[0];
          }
      for (int c = 0; c < 3; ++c) average[c] = static_cast<float>(sums[c] / 56);
      alpha = std::trunc(sunWeight / total * 255 + 0.5f);
    }
  }
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>(std::clamp(world->sunLight.color[c] * alpha * 0.5f + average[c], 0.0f, 255.0f));
}

uint8_t R_GetLightGridPrimaryLight(const float *point, const gfx_light_grid_t &grid) {
  light_grid_sample_t sample;
  uint8_t p = R_SampleLightGrid(point, grid, &sample);
  if (p == 255) p = 1;
  for (int i = 0; i < 8; ++i) {
    if (sample.entries[i] < 0) continue;
    const uint8_t light = EntryPrimary(grid, sample.entries[i]);
    // The light stands if a corner names it or names none. If no corner does, or no entries were
    // found, the result is 1.
    if (light == 0 || light == p) return p;
  }
  return 1;
}

// Makes sure a static instance holds a handle for this frame; lighting for a new one is left to
// R_UpdateStaticModelLighting. False means that no handle could be spared.
bool R_AllocStaticModelLighting(int instance) {
  if (instance < 0) return false;
  // Uses the sizes for one view when the volume does not exist yet, the same ones
  // R_InitModelLighting will choose.
  const int slots = g_lighting ? g_lighting->sizes.staticSlots : R_ModelLightingSizes(1).staticSlots;
  std::lock_guard<std::mutex> hold(g_static.lock);
  StaticLighting &st = g_static;
  const size_t i = static_cast<size_t>(instance);
  if (i >= st.handleOf.size()) {
    st.handleOf.resize(i + 1, 0);
    st.needsLighting.resize(i + 1, 0);
  }
  if (st.ownerOf.size() != static_cast<size_t>(slots)) {
    st.ownerOf.assign(static_cast<size_t>(slots), -1);
    st.lastUsed.assign(static_cast<size_t>(slots), 0);
  }
  if (st.handleOf[i]) {
    // Refreshing the frame keeps the handle from being given to another instance.
    st.lastUsed[st.handleOf[i] - 1u] = st.frame;
    return true;
  }
  uint16_t handle = 0;
  if (st.given < slots) {
    handle = static_cast<uint16_t>(++st.given);
  } else {
    while (!st.reuse.empty() && !handle) {
      const uint16_t h = st.reuse.back();
      st.reuse.pop_back();
      // The list dates from the start of the frame, so a handle used since then is passed over.
      if (st.lastUsed[h - 1u] != st.frame) handle = h;
    }
    if (!handle) return false;
    const int previous = st.ownerOf[handle - 1u];
    if (previous >= 0 && static_cast<size_t>(previous) < st.handleOf.size()) {
      // The previous owner loses its handle and any waiting lighting, and gets a new handle when
      // it next asks.
      st.handleOf[static_cast<size_t>(previous)] = 0;
      st.needsLighting[static_cast<size_t>(previous)] = 0;
    }
  }
  st.handleOf[i] = handle;
  st.ownerOf[handle - 1u] = instance;
  st.lastUsed[handle - 1u] = st.frame;
  st.needsLighting[i] = 1;
  st.pending = true;
  return true;
}

uint16_t R_StaticModelLightingHandle(int instance) {
  std::lock_guard<std::mutex> hold(g_static.lock);
  return instance >= 0 && static_cast<size_t>(instance) < g_static.handleOf.size()
             ? g_static.handleOf[static_cast<size_t>(instance)]
             : 0;
}

void R_ComputeStaticModelLighting(int instance) {
  gfx_world_t *world = rgWorld;
  // This takes the static lock itself, so the caller must not hold it.
  const uint16_t handle = R_StaticModelLightingHandle(instance);
  if (!world || !handle || static_cast<size_t>(instance) >= world->staticModelInsts.size() ||
      static_cast<size_t>(instance) >= world->staticModelDrawInsts.size())
    return;
  const gfx_static_model_inst_t &inst = world->staticModelInsts[static_cast<size_t>(instance)];
  gfx_static_model_draw_inst_t &draw = world->staticModelDrawInsts[static_cast<size_t>(instance)];
  const int block = handle - 1;
  uint32_t ground = 0;
  memcpy(&ground, inst.groundLighting, 4);  // B, G, R, A: an A8R8G8B8 word
  // Non-zero ground lighting colours the whole block evenly and skips the grid.
  if (ground) {
    model_lighting_patch_t *patch = R_AllocModelLightingPatch();
    patch->block = static_cast<uint16_t>(block);
    patch->colorCount = 0;
    patch->constantColor = ground;
    return;
  }
  // Samples at the middle of the bounds, three quarters up: heights 0 to 100 give 75.
  const float point[3] = {(inst.mins[0] + inst.maxs[0]) * 0.5f, (inst.mins[1] + inst.maxs[1]) * 0.5f,
                          inst.maxs[2] * 0.75f + inst.mins[2] * 0.25f};
  // The instance's current light goes in as the default and is overwritten with the result.
  draw.primaryLightIndex = R_ComputeModelLighting(point, world->lightGrid, draw.primaryLightIndex, block, false);
}

void R_UpdateStaticModelLighting(gfx_view_info_t *) {
  // Cleared before the scan, so a handle given out meanwhile sets it again and is not lost.
  if (!g_static.pending.exchange(false)) return;
  std::vector<int> due;
  {
    std::lock_guard<std::mutex> hold(g_static.lock);
    for (size_t i = 0; i < g_static.needsLighting.size(); ++i)
      if (g_static.needsLighting[i]) {
        g_static.needsLighting[i] = 0;
        due.push_back(static_cast<int>(i));
      }
  }
  // Runs after the lock is released, since each call locks again to read the handle.
  for (int instance : due) R_ComputeStaticModelLighting(instance);
}
