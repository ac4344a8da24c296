// The simulated water field. The main thread owns the window, the blocks and the slot queues; each
// "water sim" command steps one band of 16 cell rows under the mutex and then builds the vertices
// of the band the command before it stepped. Splashes and pushes from other threads are queued
// under the mutex and applied by the next step, so no thread writes the field while a step runs.
#include "gfx/r_water_sim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "gfx/r_workers.h"
#include "universal/universal_public.h"

namespace {

constexpr int kCellCount = WATERSIM_CELLS * WATERSIM_CELLS;
constexpr int kDelayQueueSize = 1024;
// The farthest block the window is placed at: its cells, 16 a block, and their neighbours' stay
// well within the int range.
constexpr int kMostViewBlock = 1 << 26;
// Each step keeps 63/64 of a value, so damping alone brings it down to about 37% after 64 steps.
constexpr float kDamping = 1.0f - 1.0f / 64.0f;
constexpr float kWaveRadius = 125.0f;
constexpr float kWaveStrength = 25.0f;

// The pointers stay null until RegisterDvars runs, so readers test them and fall back to a
// default.
struct Dvars {
  const dvar_t *enabled, *debug, *flatten, *waveSeedDelay, *curlAmount, *curlMax, *curlReduce, *minShoreHeight,
      *foamAppear, *foamDisappear, *windAmount, *windDir, *windMax, *particleGravity, *particleLimit,
      *particleLength, *particleWidth, *scroll;
};
Dvars g_dvars;

// The parameter block the steps read (copied from the dvars once a frame, on the main thread).
struct Params {
  bool flatten = false;
  float waveSeedDelay = 500, curlAmount = 0.5f, curlMax = 0.4f, curlReduce = 0.95f, minShoreHeight = 0.04f;
  float foamAppear = 20, foamDisappear = 0.78f, windAmount = 0.02f, windMax = 0.4f;
  float windCos = 0, windSin = 0;
};

// One 16 by 16 cell piece of the window. Its vertex slots and their ticks are parallel arrays,
// with the newest at slotCount - 1, and baseHeight is the level its vertex heights are encoded
// against.
struct Block {
  int cellX = 0, cellY = 0;  // world cell of the block's first cell
  int baseHeight = 0;        // cells
  int slots[4] = {-1, -1, -1, -1};
  int slotTicks[4] = {0, 0, 0, 0};
  int slotCount = 0;  // oldest first
  int lastUpdate = 0;
};

// A released slot and the frames it must still wait before it returns to the free list.
// R_WaterSimFrame counts it down once per call while the simulation is on.
struct DelayEntry {
  int slot;
  int frames;
};

struct PendingSplash {
  bool push;
  float origin[3];
  float a, b;  // radius and strength, or factor and target
};

struct State {
  std::mutex mutex;
  // Two generations of the field. A step reads one and overwrites the other, which until then
  // holds the generation before, so both are needed to carry the motion on.
  std::vector<water_cell_t> levels[2];
  // World units, whereas a cell's h is in cells: the surface lies at base + WATERSIM_CELL_SIZE *
  // h.
  std::vector<int16_t> base;
  std::vector<uint8_t> minHeight;
  // Written as a byte but read as signed, so 128 to 255 turn negative. Negative means open water:
  // an amount of 0.5 stores 200, read as -56, and moves; 0.2 stores 80 and is held still by
  // StepRows.
  std::vector<int8_t> shore;
  std::vector<uint32_t> color;
  Block blocks[WATERSIM_BLOCKS * WATERSIM_BLOCKS];
  // Which level each band of 16 rows was last written to. Bands step at different ticks, so one
  // flag for the whole field would not do.
  int rowNewest[WATERSIM_BLOCKS] = {};
  const water_static_grid_t *grid = nullptr;
  bool hasWater = false;
  bool active = false;
  bool initialised = false;
  int origin[2] = {0, 0};  // window centre, world cells (multiples of 16)
  // Stored position of the window centre. A world cell is stored at (cell - origin + offset) &
  // 255, which lets the window move without copying the field.
  int offset[2] = {0, 0};
  bool windowPlaced = false;
  int tick = 0;
  int pendingMs = 0;
  float waveTimer = 0;
  Params params;
  std::vector<int> freeSlots;
  DelayEntry delay[kDelayQueueSize];
  int delayCount = 0;
  // The band the latest command steps, whose vertices are left to the next command; -1 before the
  // first.
  int prevRow = -1;
  int prevDestination = 0;
  PendingSplash pending[WATERSIM_MAX_PENDING_SPLASHES];
  int pendingCount = 0;
  // The last splash points, for the debug markers: a ring, `debugNext` the oldest once it is full.
  float debugPoints[WATERSIM_DEBUG_POINTS][3] = {};
  int debugCount = 0, debugNext = 0;
  // The smoothed water height at the view, how far the view is below it, and a value that settles
  // at 1 while the view rests.
  float viewerHeight = 0, viewerDepth = 0, movement = 1;
  float lastView[3] = {0, 0, 0};
  bool haveLastView = false;
  std::vector<uint8_t> vertexMemory;
};

State g;
// Per vertex slot: its vertices are written (set by the building worker after the write, cleared
// when the main thread hands the slot to a block), and the device copy lags them (taken by the
// render thread when it sends the slot).
std::atomic<bool> g_slotBuilt[WATERSIM_VERTEX_SLOTS];
std::atomic<bool> g_slotDirty[WATERSIM_VERTEX_SLOTS];

void QueueToWorkers(const water_sim_cmd_t &cmd) { R_AddWorkerCmd(WRKCMD_WATER_SIM, &cmd); }
water_sim_queue_t g_queue = QueueToWorkers;

// The default device is plain memory: it is always ready, and its unlock has nothing to do.
uint8_t *MemoryLock() { return g.vertexMemory.data(); }
void MemoryUnlock() {}
bool MemoryReady() { return true; }
const water_sim_device_t kMemoryDevice = {MemoryLock, MemoryUnlock, MemoryReady};
const water_sim_device_t *g_device = &kMemoryDevice;

// Both coordinates wrap, so neighbours of edge cells need no special case: column -1 reads 255 and
// row 256 reads 0.
int Index(int column, int row) { return (row & 255) * WATERSIM_CELLS + (column & 255); }

float DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }

// A dvar that is not registered counts as on.
bool DvarOn(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return !dvar || dvar->current.enabled;
}

// Window-relative cell of a world position, truncated toward zero; false outside the window. A
// position (an entity's, which a server sends) may be any float: one past the int range, or not a
// number, lies outside.
bool RelativeCell(const float *point, int *column, int *row) {
  if (!(point[0] == point[0]) || !(point[1] == point[1])) return false;
  // Subtracted in 64 bits, since a clamped coordinate minus the origin could overflow an int.
  const int64_t cx = int64_t{TruncToIntClamped(point[0] * (1.0f / WATERSIM_CELL_SIZE))} - g.origin[0];
  const int64_t cy = int64_t{TruncToIntClamped(point[1] * (1.0f / WATERSIM_CELL_SIZE))} - g.origin[1];
  // Leaves -127 to 127 on each axis. With the offset at 128, that is stored cells 1 to 255.
  if (cx <= -128 || cx >= 128 || cy <= -128 || cy >= 128) return false;
  *column = (cx + g.offset[0]) & 255;
  *row = (cy + g.offset[1]) & 255;
  return true;
}

// Turns a stored column or row back into its distance from the window centre, -128 to 127. With an
// offset of 128, stored 0 gives -128 and stored 200 gives 72.
int Relative(int stored, int axis) {
  int rel = (stored - g.offset[axis]) & 255;
  if (rel >= 128) rel -= 256;
  return rel;
}

// Finds the static sample covering a cell; samples lie 16 cells apart and mins counts in samples.
// With mins 2, cell 40 gives (40 - 32) / 16 = 0.5, sample 0. Cell 31 floors to -1 and is rejected,
// where truncation would have let it into sample 0.
const water_static_sample_t *StaticSample(const water_static_grid_t *grid, int unitX, int unitY) {
  if (!grid || !grid->samples || grid->width <= 0 || grid->height <= 0) return nullptr;
  // In doubles and 64 bits: the grid's corner is the map file's.
  const int64_t sx = static_cast<int64_t>(std::floor((unitX - grid->mins[0] * 16.0) / 16.0));
  const int64_t sy = static_cast<int64_t>(std::floor((unitY - grid->mins[1] * 16.0) / 16.0));
  if (sx < 0 || sy < 0 || sx >= grid->width || sy >= grid->height) return nullptr;
  return &grid->samples[sy * grid->width + sx];
}

// Fills block b's cells from the static water, bilinear over the four samples around it.
void InitBlock(int b) {
  Block &block = g.blocks[b];
  const int bx = b % WATERSIM_BLOCKS, by = b / WATERSIM_BLOCKS;
  const water_static_sample_t none = {WATER_NO_HEIGHT, 0, 0, {0, 0, 0, 0}};
  const water_static_sample_t *s[4];
  // Bit 0 of k steps one sample along x and bit 1 one along y, the same order as the weights in w
  // below.
  for (int k = 0; k < 4; ++k) {
    const water_static_sample_t *sample =
        StaticSample(g.grid, block.cellX + (k & 1) * 16, block.cellY + (k >> 1) * 16);
    s[k] = sample ? sample : &none;
  }
  for (int i = 0; i < 16; ++i) {
    const float v = i / 16.0f;
    for (int j = 0; j < 16; ++j) {
      const float u = j / 16.0f;
      // The weights add up to 1. For i = 4 and j = 8 they are 0.375, 0.375, 0.125 and 0.125.
      const float w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
      float height = 0, minH = 0, amount = 0, colour[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        height += w[k] * s[k]->height;
        minH += w[k] * s[k]->minHeight;
        amount += w[k] * s[k]->amount;
        for (int c = 0; c < 4; ++c) colour[c] += w[k] * s[k]->color[c];
      }
      const int index = Index(bx * 16 + j, by * 16 + i);
      // Clamped first, because converting a float outside the target's range is undefined. The
      // blended height can be anything when a neighbour has no water.
      g.base[index] = static_cast<int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, height)));
      g.minHeight[index] = static_cast<uint8_t>(std::fmax(0.0f, std::fmin(255.0f, minH / 25.0f)));
      g.shore[index] = static_cast<int8_t>(static_cast<uint8_t>(std::fmax(0.0f, std::fmin(255.0f, amount * 400.0f))));
      uint32_t packed = 0;
      // Channel 0 goes in the lowest byte; BuildBlockVertices copies the packed word as it is.
      for (int c = 0; c < 4; ++c) packed |= static_cast<uint32_t>(static_cast<uint8_t>(colour[c])) << (8 * c);
      g.color[index] = packed;
      const float minLevel = static_cast<int8_t>(g.minHeight[index]);
      // A cell below its minimum in either generation is cleared in both. Clearing just one would
      // leave a difference between them, which the next step would turn into a wave.
      if (minLevel > g.levels[0][index].h || minLevel > g.levels[1][index].h) {
        g.levels[0][index] = water_cell_t{};
        g.levels[1][index] = water_cell_t{};
      }
    }
  }
  // Whole cells, rounded down from the first cell: a base of 130 units gives 5. Vertex heights are
  // stored relative to this so that they fit in a byte.
  block.baseHeight = static_cast<int>(std::floor(g.base[Index(bx * 16, by * 16)] / 25.0f));
}

// Retires a slot through the delay queue, so it is not handed out and overwritten straight away.
// The caller must drop its own reference.
void ReleaseSlot(int slot) {
  if (g.delayCount < kDelayQueueSize) {
    g.delay[g.delayCount++] = DelayEntry{slot, WATERSIM_SLOT_DELAY_FRAMES};
  } else {
    g.freeSlots.push_back(slot);  // a full queue hands the slot straight back rather than lose it
  }
}

void ReleaseBlockSlots(Block &block) {
  for (int k = 0; k < block.slotCount; ++k) ReleaseSlot(block.slots[k]);
  block.slotCount = 0;
}

// Rebuilds the whole window around a centre given in cells, which must be multiples of 16 to keep
// blocks aligned. With the offset at 128, the first block starts at centre - 128 and the last at
// centre + 112. Each block gives up its slots, as their vertices show the old place.
void PlaceWindow(int centreX, int centreY) {
  g.origin[0] = centreX;
  g.origin[1] = centreY;
  // The centre sits in the middle of the stored field, so the stored border (never splashed) is the
  // window's rim.
  g.offset[0] = g.offset[1] = 128;
  for (int b = 0; b < WATERSIM_BLOCKS * WATERSIM_BLOCKS; ++b) {
    Block &block = g.blocks[b];
    block.cellX = g.origin[0] + Relative((b % WATERSIM_BLOCKS) * 16, 0);
    block.cellY = g.origin[1] + Relative((b / WATERSIM_BLOCKS) * 16, 1);
    ReleaseBlockSlots(block);
    InitBlock(b);
  }
  g.windowPlaced = true;
}

// Shifts the window by whole blocks. Origin and offset move together, so a cell that stays inside
// keeps its storage and its waves; only blocks that leave are moved to the far side and refilled.
// Moving by +1 turns a corner at -128 into -144, which wraps to 112. A shift below 16 blocks needs
// at most one wrap.
void MoveWindow(int dx, int dy) {
  g.origin[0] += dx * 16;
  g.origin[1] += dy * 16;
  g.offset[0] = (g.offset[0] + dx * 16) & 255;
  g.offset[1] = (g.offset[1] + dy * 16) & 255;
  for (int b = 0; b < WATERSIM_BLOCKS * WATERSIM_BLOCKS; ++b) {
    Block &block = g.blocks[b];
    bool moved = false;
    for (int axis = 0; axis < 2; ++axis) {
      int &corner = axis ? block.cellY : block.cellX;
      const int rel = corner - g.origin[axis];
      if (rel < -128) corner += 256, moved = true;
      if (rel >= 128) corner -= 256, moved = true;
    }
    if (moved) {
      ReleaseBlockSlots(block);
      InitBlock(b);
    }
  }
}

// Adds a bump n cells wide to the newest level, fading with the square of the distance weight. The
// wave seeding's radius of 125 gives n = 5: the cell nearest the centre is 0.71 cells off, so w =
// 0.86 and it takes 74% of the strength. The caller holds the mutex.
void ApplySplash(const float *origin, float radius, float strength) {
  int column, row;
  if (!RelativeCell(origin, &column, &row)) return;
  const int n = static_cast<int>(radius / WATERSIM_CELL_SIZE);
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    const int r = row - n / 2 + i;
    // A splash is cut off at the stored border instead of wrapping, which also keeps r / 16 a
    // valid band number.
    if (r <= 0 || r >= 255) continue;
    for (int j = 0; j < n; ++j) {
      const int c = column - n / 2 + j;
      if (c <= 0 || c >= 255) continue;
      const float di = i - n * 0.5f, dj = j - n * 0.5f;
      const float w = std::fmax(0.0f, 1.0f - std::sqrt(dj * dj + di * di) / n);
      // The level is looked up per row because a splash can span two bands whose newest levels
      // differ. The newest level is the one the band's next step reads.
      g.levels[g.rowNewest[r / 16]][Index(c, r)].h += w * w * strength / WATERSIM_CELL_SIZE;
    }
  }
}

// Moves one cell a fraction of the way to a target: a factor of 0.25 takes h from 0 to 0.25 for a
// target of 1, and a factor of 1 lands on it.
void ApplyPush(float factor, float target, const float *origin) {
  int column, row;
  if (!RelativeCell(origin, &column, &row)) return;
  if (column <= 0 || column >= 255 || row <= 0 || row >= 255) return;
  const int index = Index(column, row);
  const float base = g.base[index];
  // Acts only when the resting surface is less than 10 units below the point and less than 200
  // above it, so something far from the water's level does not stir it.
  if (!(base > origin[2] - 10.0f && base < origin[2] + 200.0f)) return;
  float &h = g.levels[g.rowNewest[row / 16]][index].h;
  h = (target - h) * factor + h;
}

// Applied in queue order, since the effect of a push depends on what earlier entries did to the
// cell. Runs with the mutex held.
void ApplyPending() {
  for (int k = 0; k < g.pendingCount; ++k) {
    const PendingSplash &p = g.pending[k];
    if (p.push) {
      ApplyPush(p.a, p.b, p.origin);
    } else {
      ApplySplash(p.origin, p.a, p.b);
    }
  }
  g.pendingCount = 0;
}

// Steps one band of 16 rows by a wave equation over two generations. The new value is half the sum
// of the four neighbours minus the cell's previous value, damped; a flat field of height c
// therefore stays at c times the damping. Curl limiting, wind, the shore mask, sideways pull and
// foam follow in that order, each working on the result of the one before. The caller holds the
// mutex.
void StepRows(const water_sim_cmd_t &cmd) {
  const Params &P = g.params;
  const std::vector<water_cell_t> &S = g.levels[cmd.source & 1];
  std::vector<water_cell_t> &D = g.levels[cmd.destination & 1];
  // Flattening makes the damping zero, which wipes out the wave part of every value in one step.
  const float damping = P.flatten ? 0.0f : kDamping;
  // The wind vector (cos, 0.1, sin) has squared length 1.01, so this scales it to unit length.
  const float inv = 1.0f / std::sqrt(1.01f);
  const float wx = -P.windCos * inv, wup = 0.1f * inv, wy = -P.windSin * inv;
  for (int row = cmd.row; row < cmd.row + 16; ++row) {
    const int rowOffset = Relative(row & 255, 1);
    for (int col = 0; col < WATERSIM_CELLS; ++col) {
      const int index = Index(col, row);
      const water_cell_t &l = S[Index(col - 1, row)], &r = S[Index(col + 1, row)];
      const water_cell_t &u = S[Index(col, row - 1)], &d = S[Index(col, row + 1)];
      const water_cell_t &s = S[index];
      // Copied, not referenced: D[index] is overwritten at the end, and p is still needed for the
      // rise of the surface further down.
      const water_cell_t p = D[index];
      water_cell_t n;
      n.x = ((l.x + r.x + u.x + d.x) * 0.5f - p.x) * damping;
      // With all four neighbours at 1 and a previous value of 0.5 this gives (2 - 0.5) * 63/64,
      // about 1.48.
      n.h = ((l.h + r.h + u.h + d.h) * 0.5f - p.h) * damping;
      n.y = ((l.y + r.y + u.y + d.y) * 0.5f - p.y) * damping;
      const float vx = n.x - (l.x + r.x + u.x + d.x) * 0.25f;
      const float vh = n.h - (l.h + r.h + u.h + d.h) * 0.25f;
      const float vy = n.y - (l.y + r.y + u.y + d.y) * 0.25f;
      // Compares a squared length, so a limit of 0.4 acts on differences from the neighbours' mean
      // longer than about 0.63. The cell is scaled down, not cut off.
      if (vx * vx + vh * vh + vy * vy > P.curlMax) {
        n.x *= P.curlReduce;
        n.h *= P.curlReduce;
        n.y *= P.curlReduce;
      }
      // How far the surface faces the wind. On flat water both slopes vanish and about 0.0995
      // remains, so a wind amount of 0.02 lowers the cell by about 0.002.
      const float N = -0.5f * (r.h - l.h) * wx + wup - 0.5f * (d.h - u.h) * wy;
      if (std::fabs(n.h) < P.windMax && Relative(col, 0) * wx + rowOffset * wup > 0.0f) n.h -= N * P.windAmount;
      // Land and shore cells are pinned at rest and act as a wall to the waves. Shore values are
      // whole numbers, so one of 0 stays pinned at the default of 0.04 and starts to move once
      // minShoreHeight is negative.
      if (!(P.minShoreHeight + g.shore[index] < 0.0f)) n.x = n.h = n.y = 0.0f;
      // Sideways pull, only where the surface is above rest, in proportion to its rise over the
      // last two generations. Dividing by at least 1 keeps small heights from blowing it up.
      const float q = n.h > 0.0f ? (s.h - p.h) * P.curlAmount / std::fmax(n.h, 1.0f) : 0.0f;
      n.x -= q * (r.h - l.h);
      n.y -= q * (d.h - u.h);
      const float scale = 1.0f / std::fmax(n.h, 1.0f);
      const float ex = (n.x - s.x) * scale, ey = (n.y - s.y) * scale;
      // Foam decays and grows with how far the cell moved sideways. With foam 0.5, a movement of
      // 0.1 and the defaults: 0.22 * (0.5 + 20 * 0.01) = 0.154. It is capped at 1.
      n.f = std::fmin(1.0f, (1.0f - P.foamDisappear) * (s.f + P.foamAppear * (ex * ex + ey * ey)));
      D[index] = n;
    }
  }
  // Set once the whole band is written, so later splashes and height queries use the new level.
  g.rowNewest[(cmd.row / 16) & 15] = cmd.destination & 1;
}

// A linear congruential step that returns 15 bits, 0 to 32767; the unsigned arithmetic wraps by
// definition.
uint32_t NextRandom(uint32_t *seed) {
  *seed = *seed * 214013u + 2531011u;
  return (*seed >> 16) & 0x7fff;
}

// Digs a trough, as the strength is passed negated, at a random place far from the window centre.
// The height is left 0 because ApplySplash does not read it.
void SeedWave(uint32_t *seed) {
  int dx, dy;
  R_WaterSimWaveCandidate(seed, &dx, &dy);
  const float origin[3] = {(g.origin[0] + dx) * WATERSIM_CELL_SIZE, (g.origin[1] + dy) * WATERSIM_CELL_SIZE, 0.0f};
  ApplySplash(origin, kWaveRadius, -kWaveStrength);
}

// Rounds to nearest and holds the result to 0 to 255, so an extreme wave flattens out instead of
// wrapping to the other end.
uint8_t ByteOf(float value) {
  const float v = std::floor(value + 0.5f);
  return static_cast<uint8_t>(std::fmax(0.0f, std::fmin(255.0f, v)));
}

// A cell of the level a command wrote; rows past 255 belong to the band stepped after, in the
// other level.
const water_cell_t &Sample(int level, int col, int row) {
  if (row > 255) {
    row -= 256;
    level ^= 1;
  }
  return g.levels[level & 1][Index(col, row)];
}

// A zero vector stays zero instead of dividing by zero.
void Normalise(float *v) {
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length <= 0.0f) length = 1.0f;
  for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Writes a block's 17 by 17 vertices, 16 bytes each. The extra row and column repeat the first
// ones of the next blocks, so neighbouring blocks meet without gaps. It reads two rows past the
// band, which is why the band after it has to be stepped first.
void BuildBlockVertices(uint8_t *out, int bx, int by, int level) {
  const int col0 = bx * 16, row0 = by * 16;
  const Block &block = g.blocks[by * WATERSIM_BLOCKS + bx];
  for (int i = 0; i < 17; ++i) {
    for (int j = 0; j < 17; ++j) {
      const int c = col0 + j, r = row0 + i;
      const water_cell_t &a = Sample(level, c, r), &b = Sample(level, c + 1, r);
      const water_cell_t &e = Sample(level, c, r + 1), &f = Sample(level, c + 1, r + 1);
      // A vertex takes the mean of the four cells around it, which smooths displacement, height
      // and foam.
      const float ax = (a.x + b.x + e.x + f.x) * 0.25f, ay = (a.y + b.y + e.y + f.y) * 0.25f;
      const float ah = (a.h + b.h + e.h + f.h) * 0.25f, af = (a.f + b.f + e.f + f.f) * 0.25f;
      const int index = Index(c, r);
      const water_cell_t &cl = Sample(level, c - 1, r), &cr = Sample(level, c + 1, r);
      // Sample only folds rows past the end, so the row above row 0 is named here as 255, in the
      // same level.
      const water_cell_t &ru = Sample(level, c, r - 1 < 0 ? 255 : r - 1), &rd = Sample(level, c, r + 1);
      float t1[3] = {4 + cr.x - cl.x, cr.y - cl.y, cr.h - cl.h};
      float t2[3] = {rd.x - ru.x, 4 + rd.y - ru.y, rd.h - ru.h};
      Normalise(t1);
      Normalise(t2);
      uint8_t *v = out + (i * 17 + j) * WATERSIM_VERTEX_BYTES;
      // Positions are stored in eighths of a cell with a bias of 64, covering -8 to 23.875 cells.
      // Column 3 displaced by 0.25 gives 8 * 3.25 + 64 = 90.
      v[0] = ByteOf(8 * (j + ax) + 64);
      v[1] = ByteOf(8 * (i + ay) + 64);
      // With a base of 130, a block level of 5 and a wave of 0.5 this is 8 * (0.5 + 5.2 - 5) + 64
      // = 69.6, stored as 70.
      v[2] = ByteOf(8 * (ah + g.base[index] / 25.0f - block.baseHeight) + 64);
      // Foam has the low six bits to itself; holding it to 62 keeps it out of the two flag bits
      // above. Foam 0.5 becomes 32.
      uint8_t flags = static_cast<uint8_t>(std::fmax(0.0f, std::fmin(62.0f, std::floor(af * 63 + 0.5f))));
      // The last block's closing row is stored row 256, which the row byte below wraps to 0. The
      // flag tells it apart from the real row 0, and 0x40 does the same for columns.
      if (i == 16 && ((row0 + i) & 255) == 0) flags |= 0x80;
      if (j == 16 && ((col0 + j) & 255) == 0) flags |= 0x40;
      v[3] = flags;
      // Maps -1 to 1 onto 1 to 255, with 0 at 128. The height part of each tangent is not stored.
      v[4] = ByteOf(t1[0] * 127 + 128);
      v[5] = ByteOf(t1[1] * 127 + 128);
      v[6] = ByteOf(t2[0] * 127 + 128);
      v[7] = ByteOf(t2[1] * 127 + 128);
      memcpy(v + 8, &g.color[index], 4);
      v[12] = static_cast<uint8_t>((col0 + j) & 255);
      v[13] = static_cast<uint8_t>((row0 + i) & 255);
      // Shifts the signed shore value to 0 to 255: open water at -56 becomes 72.
      v[14] = ByteOf(g.shore[index] + 128.0f);
      v[15] = static_cast<uint8_t>(112 + 2 * i);
    }
  }
}

// Builds the band stepped by the command before this one, because its lower edge needs rows of the
// band just stepped. The first command has no such band and builds nothing.
void BuildRowVertices(const water_sim_cmd_t &cmd) {
  if (cmd.prevRow < 0) return;
  if (!g_device->deviceReady()) return;  // the blocks keep their old vertices
  const int by = (cmd.prevRow / 16) & 15;
  for (int bx = 0; bx < WATERSIM_BLOCKS; ++bx) {
    const int slot = cmd.slots[bx];
    // A block without a slot has nowhere to put vertices and is passed over.
    if (slot < 0 || slot >= WATERSIM_VERTEX_SLOTS) continue;
    uint8_t *memory = g_device->lock();
    // The remaining slots stay marked unbuilt, so R_WaterSimDrawableBlocks leaves them out.
    if (!memory) return;
    BuildBlockVertices(memory + static_cast<size_t>(slot) * WATERSIM_BLOCK_VERTS * WATERSIM_VERTEX_BYTES, bx, by,
                       cmd.prevDestination);
    g_device->unlock();
    // Dirty goes before built: a thread that sees the slot as built then also sees its vertices
    // and the need to send them.
    g_slotDirty[slot].store(true, std::memory_order_release);
    g_slotBuilt[slot].store(true, std::memory_order_release);
  }
}

// Gives a block a fresh slot, releasing from the oldest end first and shifting the rest down along
// with their ticks. The free list must not be empty; R_WaterSimFrame checks for a whole row's
// worth before it calls this.
void GiveSlot(Block &block, int tick) {
  while (block.slotCount >= 2) {
    ReleaseSlot(block.slots[0]);
    for (int k = 1; k < block.slotCount; ++k) {
      block.slots[k - 1] = block.slots[k];
      block.slotTicks[k - 1] = block.slotTicks[k];
    }
    --block.slotCount;
  }
  block.slots[block.slotCount] = g.freeSlots.back();
  // Cleared before the command that will fill the slot is queued, so old vertices in a reused slot
  // never pass for this block's.
  g_slotBuilt[block.slots[block.slotCount]].store(false, std::memory_order_relaxed);
  block.slotTicks[block.slotCount] = tick;
  ++block.slotCount;
  g.freeSlots.pop_back();
}

// Runs under the mutex, so a step sees one consistent set of values even when a dvar changes in
// the middle of a frame.
void ReadParams() {
  Params &P = g.params;
  P.flatten = g_dvars.flatten && g_dvars.flatten->current.enabled;
  P.waveSeedDelay = DvarFloat(g_dvars.waveSeedDelay, 500);
  P.curlAmount = DvarFloat(g_dvars.curlAmount, 0.5f);
  P.curlMax = DvarFloat(g_dvars.curlMax, 0.4f);
  P.curlReduce = DvarFloat(g_dvars.curlReduce, 0.95f);
  P.minShoreHeight = DvarFloat(g_dvars.minShoreHeight, 0.04f);
  P.foamAppear = DvarFloat(g_dvars.foamAppear, 20);
  P.foamDisappear = DvarFloat(g_dvars.foamDisappear, 0.78f);
  P.windAmount = DvarFloat(g_dvars.windAmount, 0.02f);
  P.windMax = DvarFloat(g_dvars.windMax, 0.4f);
  const float theta = DvarFloat(g_dvars.windDir, 45) * static_cast<float>(M_PI) / 180.0f;
  P.windCos = std::cos(theta);
  P.windSin = std::sin(theta);
}

// Blends the two generations of a cell: t = 0 gives the older one and 1 the newest. The level is
// chosen by the row's own band.
void Interpolated(int column, int row, float t, float *x, float *y, float *h) {
  const int newest = g.rowNewest[(row & 255) / 16];
  const water_cell_t &a = g.levels[newest ^ 1][Index(column, row)];
  const water_cell_t &b = g.levels[newest][Index(column, row)];
  *x = a.x + (b.x - a.x) * t;
  *y = a.y + (b.y - a.y) * t;
  *h = a.h + (b.h - a.h) * t;
}

// How far a row is between its two generations. A tick adds 16/256, so a full round takes 16
// ticks, and rows further down lag: at tick 5, row 0 gives 80/256 and row 16 gives 64/256. The
// result stays below 1.
float LevelT(int row) { return static_cast<float>((g.tick * 16 - row) & 255) / 256.0f; }

// Reads the window position, so the caller must hold the mutex.
bool SimCovers(const float *point, int *column, int *row) {
  return g.active && DvarOn("r_gfxopt_water_simulation") && RelativeCell(point, column, row);
}

// The answer where the simulation does not reach: a flat surface facing up, with no flow. The
// height may be the no-water value, which the caller has to check for.
void StaticSurface(const float *origin, water_surface_t *out, bool withPosition) {
  if (withPosition) {
    out->position[0] = origin[0];
    out->position[1] = origin[1];
    out->position[2] = R_StaticWaterHeight(g.grid, origin);
    const float axes[2][3] = {{1, 0, 0}, {0, 1, 0}};
    memcpy(out->axis, axes, sizeof(axes));
  }
  out->normal[0] = out->normal[1] = 0;
  out->normal[2] = 1;
  out->flow[0] = out->flow[1] = out->pad = 0;
}

// Samples the cell and its four neighbours at the current phase and derives normal, flow and, on
// request, position and axes. Outside the window, or with the simulation off, the static water
// answers.
void Surface(const float *origin, water_surface_t *out, bool withPosition) {
  std::lock_guard<std::mutex> lock(g.mutex);
  int column, row;
  if (!SimCovers(origin, &column, &row)) {
    StaticSurface(origin, out, withPosition);
    return;
  }
  const float t = LevelT(row);
  float x[5], y[5], h[5];  // centre, column - 1, column + 1, row - 1, row + 1
  const int offsets[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (int k = 0; k < 5; ++k) Interpolated(column + offsets[k][0], row + offsets[k][1], t, &x[k], &y[k], &h[k]);
  float px, py, previous;
  // One tick earlier, as a tick moves the phase by 1/16. The difference from the centre is the
  // current rise or fall.
  Interpolated(column, row, t - 1.0f / 16.0f, &px, &py, &previous);
  float t1[3] = {2 + x[2] - x[1], y[2] - y[1], h[2] - h[1]};
  float t2[3] = {x[4] - x[3], 2 + y[4] - y[3], h[4] - h[3]};
  // The cross product of the two tangents. On flat water (2, 0, 0) and (0, 2, 0) give (0, 0, 4),
  // straight up.
  float normal[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2], t1[0] * t2[1] - t1[1] * t2[0]};
  Normalise(normal);
  memcpy(out->normal, normal, sizeof(normal));
  const float dh = (h[0] - previous) * 25.0f * 16.0f;
  // Slope times vertical speed. A rise of 0.01 in a tick makes dh 4, and heights of 0.2 and 0.1 on
  // either side give a flow of 0.4 toward the lower side.
  out->flow[0] = (h[1] - h[2]) * dh;
  out->flow[1] = (h[3] - h[4]) * dh;
  out->pad = 0;
  if (withPosition) {
    out->position[0] = origin[0];
    out->position[1] = origin[1];
    out->position[2] = g.base[Index(column, row)] + WATERSIM_CELL_SIZE * h[0];
    Normalise(t1);
    Normalise(t2);
    memcpy(out->axis[0], t1, sizeof(t1));
    memcpy(out->axis[1], t2, sizeof(t2));
  }
}

// Can be called from any thread. While the simulation is off the entry is dropped, so nothing
// piles up to burst out when it starts.
void QueuePending(const PendingSplash &splash) {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (!g.active) return;
  // A full queue drops the newest: one frame's worth of splashes is far below the bound.
  if (g.pendingCount < WATERSIM_MAX_PENDING_SPLASHES) g.pending[g.pendingCount++] = splash;
  // Only splashes leave debug markers, and they do so even when the queue above was full.
  if (splash.push) return;
  memcpy(g.debugPoints[g.debugNext], splash.origin, sizeof(splash.origin));
  g.debugNext = (g.debugNext + 1) % WATERSIM_DEBUG_POINTS;
  if (g.debugCount < WATERSIM_DEBUG_POINTS) ++g.debugCount;
}

// Registering again finds the dvars already registered; a world load looks them up anew so the
// pointers always name dvars of the registry now in use.
void RegisterDvars() {
  g_dvars.enabled = Dvar_RegisterBool("r_watersim_enabled", true, 0, "Enables dynamic water simulation");
  g_dvars.debug = Dvar_RegisterBool("r_watersim_debug", false, 0, "Enables bullet debug markers");
  g_dvars.flatten = Dvar_RegisterBool("r_watersim_flatten", false, 0, "Flattens the water surface out");
  g_dvars.waveSeedDelay = Dvar_RegisterFloat("r_watersim_waveSeedDelay", 500, 1, 50000, 0,
                                             "Time between seeding a new wave (ms)");
  g_dvars.curlAmount = Dvar_RegisterFloat("r_watersim_curlAmount", 0.5f, 0, 1, 0, "Amount of curl applied");
  g_dvars.curlMax = Dvar_RegisterFloat("r_watersim_curlMax", 0.4f, 0, 8, 0, "Maximum curl limit");
  g_dvars.curlReduce = Dvar_RegisterFloat("r_watersim_curlReduce", 0.95f, 0, 1, 0,
                                          "Amount curl gets reduced by when over limit");
  g_dvars.minShoreHeight = Dvar_RegisterFloat("r_watersim_minShoreHeight", 0.04f, -5, 5, 0,
                                              "Allows water to lap over the shoreline edge");
  g_dvars.foamAppear = Dvar_RegisterFloat("r_watersim_foamAppear", 20, 0, 20, 0, "Rate foam appears at");
  g_dvars.foamDisappear = Dvar_RegisterFloat("r_watersim_foamDisappear", 0.78f, 0, 1, 0, "Rate foam disappears at");
  g_dvars.windAmount = Dvar_RegisterFloat("r_watersim_windAmount", 0.02f, 0, 0.2f, 0, "Amount of wind applied");
  g_dvars.windDir = Dvar_RegisterFloat("r_watersim_windDir", 45, 0, 360, 0, "Wind direction (degrees)");
  g_dvars.windMax = Dvar_RegisterFloat("r_watersim_windMax", 0.4f, 0, 4, 0, "Maximum wind limit");
  g_dvars.particleGravity = Dvar_RegisterFloat("r_watersim_particleGravity", 0.03f, 0, 0.5f, 0, "Particle gravity");
  g_dvars.particleLimit = Dvar_RegisterFloat("r_watersim_particleLimit", 2.5f, 0, 10, 0,
                                             "Limit at which particles get spawned");
  g_dvars.particleLength = Dvar_RegisterFloat("r_watersim_particleLength", 0.03f, 0, 0.5f, 0,
                                              "Length of each particle");
  g_dvars.particleWidth = Dvar_RegisterFloat("r_watersim_particleWidth", 2, 0, 8, 0, "Width of each particle");
  g_dvars.scroll = Dvar_RegisterVec2("r_watersim_scroll", 0, 0, -10, 10, 0, "XY coords to scroll water in");
}
}  // namespace

// Allocates the field and vertex memory and fills the free list. R_WaterSimFrame does nothing
// until this has run, and a reset calls it when needed.
void R_WaterSimInit() {
  RegisterDvars();
  std::lock_guard<std::mutex> lock(g.mutex);
  for (auto &level : g.levels) level.assign(kCellCount, water_cell_t{});
  g.base.assign(kCellCount, 0);
  g.minHeight.assign(kCellCount, 0);
  g.shore.assign(kCellCount, 0);
  g.color.assign(kCellCount, 0);
  g.vertexMemory.assign(WATERSIM_VERTEX_BUFFER_BYTES, 0);
  g.freeSlots.clear();
  // Pushed from high to low, because slots are taken from the back: slot 0 goes out first.
  for (int slot = WATERSIM_VERTEX_SLOTS - 1; slot >= 0; --slot) g.freeSlots.push_back(slot);
  g.initialised = true;
}

// Starts over for a new world: still water, every slot free, no window. The static samples are
// only copied in when the next active frame places the window, so the grid must outlive its use
// here.
void R_WaterSimReset(const water_static_grid_t *grid, float windDirDegrees) {
  if (!g.initialised) R_WaterSimInit();
  else RegisterDvars();
  std::lock_guard<std::mutex> lock(g.mutex);
  for (auto &level : g.levels) std::fill(level.begin(), level.end(), water_cell_t{});
  g.grid = grid;
  int16_t baseHeight;
  // An unusable grid leaves this false, which makes R_WaterSimFrame keep the simulation off.
  g.hasWater = R_StaticWaterBaseHeight(grid, &baseHeight);
  g.active = false;
  g.windowPlaced = false;
  g.origin[0] = g.origin[1] = g.offset[0] = g.offset[1] = 0;
  g.tick = 0;
  g.pendingMs = 0;
  g.waveTimer = 0;
  g.delayCount = 0;
  g.pendingCount = 0;
  g.debugCount = g.debugNext = 0;
  g.prevRow = -1;
  g.prevDestination = 0;
  g.haveLastView = false;
  g.viewerHeight = g.viewerDepth = 0;
  g.movement = 1;
  // Rebuilt from scratch, not topped up: slots held by blocks or waiting in the delay queue are
  // forgotten above and below, so each slot is listed exactly once.
  g.freeSlots.clear();
  for (int slot = WATERSIM_VERTEX_SLOTS - 1; slot >= 0; --slot) g.freeSlots.push_back(slot);
  for (int b = 0; b < WATERSIM_BLOCKS * WATERSIM_BLOCKS; ++b) {
    g.blocks[b] = Block{};
    // Block row r is first due at tick r + 1, so the rows come round in turn.
    g.blocks[b].lastUpdate = b / WATERSIM_BLOCKS - 15;
  }
  for (int &level : g.rowNewest) level = 0;
  if (g_dvars.windDir) Dvar_SetFloat(g_dvars.windDir, windDirDegrees);
}

// The main thread's turn each frame: refresh parameters, free slots that have waited long enough,
// move the window under the view, smooth the viewer values, then turn elapsed time into fixed
// steps. Steps are only recorded here. The field itself changes when the queued commands run
// R_WaterSimStep.
void R_WaterSimFrame(int elapsedMs, const float *viewOrigin) {
  if (!g.initialised) return;
  std::vector<water_sim_cmd_t> commands;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    ReadParams();
    // Switching off keeps the window and the slots; the time spent off is not made up later.
    if (!(g_dvars.enabled && g_dvars.enabled->current.enabled) || !g.hasWater) {
      g.active = false;
      return;
    }
    int kept = 0;
    for (int k = 0; k < g.delayCount; ++k) {
      // Packs the queue in place. The write position never passes the read position, so no entry
      // is lost.
      if (--g.delay[k].frames <= 0) {
        g.freeSlots.push_back(g.delay[k].slot);
      } else {
        g.delay[kept++] = g.delay[k];
      }
    }
    g.delayCount = kept;

    // Held where the window's cells (16 a block) stay within the int range: the view is where a
    // server puts the player, which may be any float.
    const int viewBlock[2] = {std::clamp(TruncToIntClamped(viewOrigin[0] / 400.0f), -kMostViewBlock, kMostViewBlock),
                              std::clamp(TruncToIntClamped(viewOrigin[1] / 400.0f), -kMostViewBlock, kMostViewBlock)};
    if (!g.windowPlaced) {
      PlaceWindow(viewBlock[0] * 16, viewBlock[1] * 16);
    } else {
      // In blocks. The origin is a multiple of 16, so the division is exact for negative positions
      // too.
      const int dx = viewBlock[0] - g.origin[0] / 16, dy = viewBlock[1] - g.origin[1] / 16;
      // A shift of 16 blocks or more leaves no overlap with the old window, so everything is
      // rebuilt instead.
      if (std::abs(dx) < 16 && std::abs(dy) < 16) {
        if (dx || dy) MoveWindow(dx, dy);
      } else {
        PlaceWindow(viewBlock[0] * 16, viewBlock[1] * 16);
      }
    }
    g.active = true;

    float moved = 0;
    if (g.haveLastView) {
      const float d[3] = {viewOrigin[0] - g.lastView[0], viewOrigin[1] - g.lastView[1], viewOrigin[2] - g.lastView[2]};
      moved = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    memcpy(g.lastView, viewOrigin, sizeof(g.lastView));
    g.haveLastView = true;
    // Each frame blends in 1/32 of the new value. A resting view drifts toward 1; one that moves
    // 25 units or more in a frame adds nothing and loses about 3%.
    g.movement = 0.03125f * std::sqrt(std::fmax(0.0f, std::fmin(1.0f, 1.0f - moved / 25.0f))) + 0.96875f * g.movement;
    int column, row;
    // The static height is only the fallback; inside the window the live surface replaces it.
    float sample = R_StaticWaterHeight(g.grid, viewOrigin);
    if (RelativeCell(viewOrigin, &column, &row)) {
      float x, y, h;
      Interpolated(column, row, LevelT(row), &x, &y, &h);
      sample = g.base[Index(column, row)] + WATERSIM_CELL_SIZE * h;
    }
    // Follows an eighth of the difference each frame, so waves do not make it jump: going from 0
    // to a steady 80 gives 10, then 18.75.
    g.viewerHeight = 0.125f * sample + 0.875f * g.viewerHeight;
    g.viewerDepth = g.viewerHeight - viewOrigin[2];

    // A negative time counts as none, and the sum is made in 64 bits before it is held to the int
    // range.
    g.pendingMs = HeldInt(static_cast<int64_t>(g.pendingMs) + (elapsedMs > 0 ? elapsedMs : 0));
    const bool drawWater = DvarOn("r_drawWater");
    bool outOfSlots = false;
    while (g.pendingMs >= WATERSIM_STEP_MS && !outOfSlots) {
      g.pendingMs -= WATERSIM_STEP_MS;
      if (drawWater) ++g.tick;
      for (int by = 0; by < WATERSIM_BLOCKS; ++by) {
        Block *rowBlocks = &g.blocks[by * WATERSIM_BLOCKS];
        // The blocks of a row are stamped together, so the first one speaks for all 16.
        if (g.tick - rowBlocks[0].lastUpdate < 16) continue;
        // Checked before anything changes: the row stays due and is tried again next frame, after
        // more slots have finished waiting. Time not yet stepped stays in pendingMs.
        if (static_cast<int>(g.freeSlots.size()) < WATERSIM_BLOCKS) {
          outOfSlots = true;
          break;
        }
        water_sim_cmd_t cmd;
        cmd.row = by * 16;
        // Bit 4 of the tick flips every 16 ticks, so a band stepped 16 ticks later reads the level
        // it wrote last time. Tick 1 writes level 1 and tick 17 reads it.
        cmd.source = (g.tick & 16) ? 1 : 0;
        cmd.destination = cmd.source ^ 1;
        cmd.prevRow = g.prevRow;
        cmd.prevDestination = g.prevDestination;
        for (int bx = 0; bx < WATERSIM_BLOCKS; ++bx) {
          rowBlocks[bx].lastUpdate = g.tick;
          cmd.slots[bx] = -1;
        }
        // The slots go to the previous band, whose vertices this command builds, not to the band
        // it steps.
        if (g.prevRow >= 0) {
          Block *prevBlocks = &g.blocks[(g.prevRow / 16) * WATERSIM_BLOCKS];
          for (int bx = 0; bx < WATERSIM_BLOCKS; ++bx) {
            GiveSlot(prevBlocks[bx], g.tick);
            cmd.slots[bx] = prevBlocks[bx].slots[prevBlocks[bx].slotCount - 1];
          }
        }
        // Updated only after the command has taken the old values; the next command then builds
        // this band.
        g.prevRow = cmd.row;
        g.prevDestination = cmd.destination;
        commands.push_back(cmd);
      }
      // Without drawing the tick stands, so once every due row has stepped the later steps change
      // nothing: a long frame (a server's clock jump) would count through them one by one.
      if (!drawWater && !outOfSlots) g.pendingMs %= WATERSIM_STEP_MS;
    }
  }
  // Queued outside the lock: a command run in place takes it itself.
  for (const water_sim_cmd_t &cmd : commands) g_queue(cmd);
}

// Runs one queued command on a worker. Splashes go in first so that this step spreads them, and
// the vertices come last because they need the band just stepped. Commands have to run in the
// order they were queued, as each one builds on the band before it.
void R_WaterSimStep(const void *record) {
  water_sim_cmd_t cmd;
  // Copied out, so the record needs no particular alignment.
  memcpy(&cmd, record, sizeof(cmd));
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    // Seeded from the tick, so the same tick picks the same place for a wave.
    uint32_t seed = static_cast<uint32_t>(g.tick);
    ApplyPending();
    StepRows(cmd);
    // Each command counts as a sixtieth of a second, so a delay of 500 seeds a wave about every 30
    // commands. Adding the delay, not setting it, keeps the remainder. The timer starts at 0, so
    // the first command seeds one at once.
    g.waveTimer -= 16.666666f;
    if (g.waveTimer < 0.0f) {
      g.waveTimer += g.params.waveSeedDelay;
      SeedWave(&seed);
    }
    // Built under the lock too: a later command's splashes and waves may touch these rows.
    BuildRowVertices(cmd);
  }
}

// Draws offsets from the window centre until one is at least 128 cells away, which puts waves in
// the corners. (90, 80) gives 14500, under 16384, and is drawn again; (100, 100) gives 20000 and
// is taken. The loop gives up after 101 draws and keeps the last pair. Returns the number of
// draws.
int R_WaterSimWaveCandidate(uint32_t *seed, int *dx, int *dy) {
  int draws = 0;
  do {
    *dx = static_cast<int>(NextRandom(seed) & 0xff) - 128;
    *dy = static_cast<int>(NextRandom(seed) & 0xff) - 128;
    ++draws;
  } while (*dx * *dx + *dy * *dy < 16384 && draws <= 100);
  return draws;
}

void R_WaterSimAddSplash(const float *origin, float radius, float strength) {
  // A radius under one cell would change nothing, so it takes no queue entry and leaves no debug
  // marker.
  if (static_cast<int>(radius / WATERSIM_CELL_SIZE) <= 0) return;
  PendingSplash splash{false, {origin[0], origin[1], origin[2]}, radius, strength};
  QueuePending(splash);
}

void R_WaterSimAddSplashCells(const float *origin, float radius, float strength) {
  // Takes both values in cells and scales them to world units, which ApplySplash divides out
  // again.
  R_WaterSimAddSplash(origin, radius * WATERSIM_CELL_SIZE, strength * WATERSIM_CELL_SIZE);
}

int R_WaterSimDebugPoints(float out[WATERSIM_DEBUG_POINTS][3]) {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (!g_dvars.debug || !g_dvars.debug->current.enabled) return 0;
  // Until the ring is full the oldest point is at 0; after that it is the one about to be
  // overwritten.
  const int first = g.debugCount < WATERSIM_DEBUG_POINTS ? 0 : g.debugNext;
  for (int k = 0; k < g.debugCount; ++k)
    memcpy(out[k], g.debugPoints[(first + k) % WATERSIM_DEBUG_POINTS], sizeof(out[k]));
  return g.debugCount;
}

void R_WaterSimPush(float factor, float target, const float *origin) {
  // A push reuses the splash record, with the factor and target in place of radius and strength.
  PendingSplash push{true, {origin[0], origin[1], origin[2]}, factor, target};
  QueuePending(push);
}

// The live height where the simulation covers the point, the static one elsewhere. It takes the
// mutex, so it must not be called with the mutex already held.
float R_GetWaterHeight(const float *point) {
  std::lock_guard<std::mutex> lock(g.mutex);
  int column, row;
  if (!SimCovers(point, &column, &row)) return R_StaticWaterHeight(g.grid, point);
  float x, y, h;
  Interpolated(column, row, LevelT(row), &x, &y, &h);
  return g.base[Index(column, row)] + WATERSIM_CELL_SIZE * h;
}

void R_GetWaterSurface(const float *origin, water_surface_t *out) { Surface(origin, out, false); }
void R_GetWaterSurfaceWithHeight(const float *origin, water_surface_t *out) { Surface(origin, out, true); }

float R_StaticWaterHeight(const water_static_grid_t *grid, const float *point) {
  // A world without a water grid keeps the renderer's "no water at all" answer.
  if (!grid) return -3.4028235e38f;
  // A position past the int range, or not a number (an entity's, which a server sends), lies off
  // the grid.
  if (!(point[0] == point[0]) || !(point[1] == point[1])) return WATER_NO_HEIGHT;
  // 0.04 is one over the cell size of 25. This rounds to the nearest cell, while RelativeCell
  // truncates.
  const int ux = TruncToIntClamped(std::floor(point[0] * 0.04f + 0.5f));
  const int uy = TruncToIntClamped(std::floor(point[1] * 0.04f + 0.5f));
  const water_static_sample_t *sample = StaticSample(grid, ux, uy);
  return sample ? sample->height : WATER_NO_HEIGHT;
}

// Looks at every hundredth sample for one with water and falls back to the first. Only an unusable
// grid returns false, so a true result can still carry the no-water height.
bool R_StaticWaterBaseHeight(const water_static_grid_t *grid, int16_t *height) {
  if (!grid || !grid->samples || grid->width <= 0 || grid->height <= 0) return false;
  const int count = grid->width * grid->height;
  for (int k = 0; k < count; k += 100) {
    if (grid->samples[k].height != WATER_NO_HEIGHT) {
      *height = grid->samples[k].height;
      return true;
    }
  }
  *height = grid->samples[0].height;
  return true;
}

// Two triangles per cell over the 17 by 17 vertices: 512 triangles, so the caller must provide
// 1536 indices. The first cell gives 0, 17, 1 and 1, 17, 18.
int R_WaterSimBuildNearIndices(uint16_t *indices) {
  int n = 0;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      const int a = 17 * row + column;
      const int tri[6] = {a, a + 17, a + 1, a + 1, a + 17, a + 18};
      for (int v : tri) indices[n++] = static_cast<uint16_t>(v);
    }
  }
  return n / 3;
}

// Covers the block with 8 by 8 patches of two cells each. Inner patches use two triangles, edge
// patches three and corners four: 72 + 72 + 16 = 160. The extra ones take in the midpoint on the
// block's rim, so the rim has every vertex a near block uses and no cracks open between them. Each
// table entry starts with its triangle count.
int R_WaterSimBuildFarIndices(uint16_t *indices) {
  // Per patch position (row class, column class): its triangles over the nine local vertices.
  static const int kTris[3][3][13] = {
      {{4, 0, 3, 1, 1, 3, 8, 1, 8, 2, 3, 6, 8}, {3, 0, 6, 1, 1, 6, 8, 1, 8, 2}, {4, 0, 6, 1, 1, 5, 2, 1, 6, 5, 5, 6, 8}},
      {{3, 0, 3, 2, 2, 3, 8, 3, 6, 8}, {2, 0, 6, 2, 2, 6, 8}, {3, 0, 5, 2, 0, 6, 5, 5, 6, 8}},
      {{4, 0, 3, 2, 3, 7, 2, 3, 6, 7, 2, 7, 8}, {3, 0, 7, 2, 0, 6, 7, 2, 7, 8}, {4, 0, 5, 2, 0, 7, 5, 0, 6, 7, 5, 7, 8}},
  };
  int n = 0;
  for (int pr = 0; pr < 8; ++pr) {
    for (int pc = 0; pc < 8; ++pc) {
      const int *t = kTris[pr == 0 ? 0 : (pr == 7 ? 2 : 1)][pc == 0 ? 0 : (pc == 7 ? 2 : 1)];
      const int first = 17 * 2 * pr + 2 * pc;
      for (int k = 0; k < t[0] * 3; ++k) {
        const int local = t[1 + k];
        // Local vertices count across a 3 by 3 patch. Patch row 1, column 2 starts at 38, so its
        // local vertex 5 is 38 + 17 + 2 = 57.
        indices[n++] = static_cast<uint16_t>(first + 17 * (local / 3) + local % 3);
      }
    }
  }
  return n / 3;
}

// Returns the previous queue so that a caller can put it back; null selects the workers.
water_sim_queue_t R_WaterSimSetQueue(water_sim_queue_t queue) {
  const water_sim_queue_t old = g_queue;
  g_queue = queue ? queue : QueueToWorkers;
  return old;
}

void R_WaterSimSetDevice(const water_sim_device_t *device) { g_device = device ? device : &kMemoryDevice; }

bool R_WaterSimActive() {
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.active;
}
// This and the next two read without the mutex. The values change only in the frame and reset
// calls, so they belong on the thread that makes those.
int R_WaterSimTick() { return g.tick; }
int R_WaterSimPendingMs() { return g.pendingMs; }
int R_WaterSimFreeSlots() { return static_cast<int>(g.freeSlots.size()); }

bool R_WaterSimCellAt(const float *point, int *storedColumn, int *storedRow) {
  return RelativeCell(point, storedColumn, storedRow);
}
// Gives direct access to a stored cell without locking; the level and both coordinates wrap.
water_cell_t *R_WaterSimCell(int level, int storedColumn, int storedRow) {
  return &g.levels[level & 1][Index(storedColumn, storedRow)];
}
int R_WaterSimNewestLevel(int storedRow) { return g.rowNewest[(storedRow & 255) / 16]; }
int8_t R_WaterSimShore(int storedColumn, int storedRow) { return g.shore[Index(storedColumn, storedRow)]; }
int16_t R_WaterSimBaseHeight(int storedColumn, int storedRow) { return g.base[Index(storedColumn, storedRow)]; }
void R_WaterSimOrigin(int *cellX, int *cellY) {
  *cellX = g.origin[0];
  *cellY = g.origin[1];
}
// The newest slot handed to the block, whether or not its vertices are written yet; -1 when it has
// none.
int R_WaterSimBlockNewestSlot(int blockColumn, int blockRow) {
  const Block &block = g.blocks[(blockRow & 15) * WATERSIM_BLOCKS + (blockColumn & 15)];
  return block.slotCount ? block.slots[block.slotCount - 1] : -1;
}
const uint8_t *R_WaterSimVertexMemory() { return g.vertexMemory.data(); }
float R_WaterSimViewerDepth() { return g.viewerDepth; }

// Lists the blocks that can be drawn, each with two written slots to blend between and the ticks
// that give the phase. Stops at max, and returns 0 while the simulation is off.
int R_WaterSimDrawableBlocks(water_sim_block_view_t *out, int max) {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (!g.active) return 0;
  int count = 0;
  for (int b = 0; b < WATERSIM_BLOCKS * WATERSIM_BLOCKS && count < max; ++b) {
    const Block &block = g.blocks[b];
    // The two latest slots whose vertices are written; a slot handed out this frame may still be
    // waiting for its worker.
    int found = 0, slots[2] = {-1, -1}, ticks[2] = {0, 0};
    for (int k = block.slotCount - 1; k >= 0 && found < 2; --k) {
      // The acquire pairs with the release in BuildRowVertices, so a slot that reads as built has
      // its vertices visible here.
      if (!g_slotBuilt[block.slots[k]].load(std::memory_order_acquire)) continue;
      slots[found] = block.slots[k];
      ticks[found] = block.slotTicks[k];
      ++found;
    }
    // One set of vertices is not enough to blend, so the block is left out.
    if (found < 2) continue;
    water_sim_block_view_t &v = out[count++];
    v.cellX = block.cellX;
    v.cellY = block.cellY;
    v.baseHeight = block.baseHeight;
    v.olderSlot = slots[1];
    v.newerSlot = slots[0];
    v.newerTick = ticks[0];
    v.tick = g.tick;
  }
  return count;
}

bool R_WaterSimTakeDirtySlot(int slot) {
  if (slot < 0 || slot >= WATERSIM_VERTEX_SLOTS) return false;
  // Reads and clears in one step, so vertices written afterwards mark the slot dirty again and are
  // not missed.
  return g_slotDirty[slot].exchange(false, std::memory_order_acquire);
}

// Makes every written slot due for sending again, as a new and empty device buffer needs. Slots
// never written hold nothing worth sending.
void R_WaterSimMarkSlotsDirty() {
  for (int slot = 0; slot < WATERSIM_VERTEX_SLOTS; ++slot)
    if (g_slotBuilt[slot].load(std::memory_order_acquire)) g_slotDirty[slot].store(true, std::memory_order_release);
}
