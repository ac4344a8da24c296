#pragma once
// The simulated water field around the viewer: 256 x 256 cells of 25 units on a torus, stepped a
// block row at a time by the "water sim" worker command, answering height and surface queries.
#include <cstdint>

constexpr int WATERSIM_CELLS = 256;
constexpr int WATERSIM_BLOCK_CELLS = 16;
constexpr int WATERSIM_BLOCKS = 16;
constexpr float WATERSIM_CELL_SIZE = 25.0f;
constexpr int WATERSIM_STEP_MS = 18;
constexpr int WATERSIM_BLOCK_VERTS = 17 * 17;
constexpr int WATERSIM_VERTEX_BYTES = 16;
constexpr int WATERSIM_VERTEX_SLOTS = 800;
constexpr int WATERSIM_SLOT_DELAY_FRAMES = 3;
constexpr int WATERSIM_VERTEX_BUFFER_BYTES = WATERSIM_VERTEX_SLOTS * WATERSIM_BLOCK_VERTS * WATERSIM_VERTEX_BYTES;
constexpr int WATERSIM_NEAR_INDICES = 1536;
constexpr int WATERSIM_FAR_INDICES = 480;
constexpr int WATERSIM_MAX_PENDING_SPLASHES = 256;
constexpr int16_t WATER_NO_HEIGHT = -32768;

// One sample of the world's static water, one per 16 x 16 water units (of 25 world units).
struct water_static_sample_t {
  int16_t height;  // WATER_NO_HEIGHT where there is no water
  int8_t minHeight;
  uint8_t amount;
  uint8_t color[4];
};
static_assert(sizeof(water_static_sample_t) == 8);

// The grid the map file gives: `mins` in samples (a sample covers 16 water units).
struct water_static_grid_t {
  int mins[2];
  int width;   // samples along x
  int height;  // samples along y
  const water_static_sample_t *samples;  // width * height, row-major; null for none
};

struct water_cell_t {
  float x;  // displacement along world x, cells
  float h;  // height above the cell's base height, cells
  float y;  // displacement along world y, cells
  float f;  // foam, 0 to 1
};

// The "water sim" worker record (84 bytes).
struct water_sim_cmd_t {
  int32_t row;  // the first cell row, 16 x the block row
  int32_t source;
  int32_t destination;
  int32_t prevRow;  // -1 when the previous command built nothing
  int32_t prevDestination;
  int32_t slots[WATERSIM_BLOCKS];  // the new vertex slot of each block of the previous row
};
static_assert(sizeof(water_sim_cmd_t) == 84);

// Where the step hands its commands: the worker queue by default; tests run them in place.
typedef void (*water_sim_queue_t)(const water_sim_cmd_t &cmd);
// The vertex storage: a pointer to the whole block vertex buffer, or null when the lock failed;
// and whether the device is in its normal state.
struct water_sim_device_t {
  uint8_t *(*lock)();
  void (*unlock)();
  bool (*deviceReady)();
};

// Registers the dvars, clears the field and fills the free-slot list.
void R_WaterSimInit();
// At map load: clears the state, takes the world's static water and its wind direction (degrees).
void R_WaterSimReset(const water_static_grid_t *grid, float windDirDegrees);
void R_WaterSimFrame(int elapsedMs, const float *viewOrigin);
// The "water sim" worker command's body.
void R_WaterSimStep(const void *record);
void R_WaterSimAddSplash(const float *origin, float radius, float strength);
void R_WaterSimAddSplashCells(const float *origin, float radius, float strength);
void R_WaterSimPush(float factor, float target, const float *origin);
constexpr int WATERSIM_DEBUG_POINTS = 16;
// With r_watersim_debug on, the last 16 splash points the simulation took, oldest first (their
// count); none while it is off.
int R_WaterSimDebugPoints(float out[WATERSIM_DEBUG_POINTS][3]);

struct water_surface_t {
  float position[3];
  float axis[2][3];
  float normal[3];
  float flow[2];
  float pad;
};
void R_GetWaterSurface(const float *origin, water_surface_t *out);
void R_GetWaterSurfaceWithHeight(const float *origin, water_surface_t *out);
// The static water height at a point, WATER_NO_HEIGHT where there is none.
float R_StaticWaterHeight(const water_static_grid_t *grid, const float *point);
// The map's base water height: the first real height among samples 0, 100, 200, ...
bool R_StaticWaterBaseHeight(const water_static_grid_t *grid, int16_t *height);

// The shared index buffers (16-bit indices) and their triangle counts.
int R_WaterSimBuildNearIndices(uint16_t *indices);  // returns 512
int R_WaterSimBuildFarIndices(uint16_t *indices);   // returns 160

// Hooks and views for the owner and for tests.
water_sim_queue_t R_WaterSimSetQueue(water_sim_queue_t queue);
void R_WaterSimSetDevice(const water_sim_device_t *device);  // null: the built-in memory buffer
bool R_WaterSimActive();
int R_WaterSimTick();
int R_WaterSimPendingMs();
int R_WaterSimFreeSlots();
// A cell at window-relative cell (column, row) from the centre; false outside the window.
bool R_WaterSimCellAt(const float *point, int *storedColumn, int *storedRow);
water_cell_t *R_WaterSimCell(int level, int storedColumn, int storedRow);
int R_WaterSimNewestLevel(int storedRow);
int8_t R_WaterSimShore(int storedColumn, int storedRow);
int16_t R_WaterSimBaseHeight(int storedColumn, int storedRow);
// The window's centre cell (world cells).
void R_WaterSimOrigin(int *cellX, int *cellY);
// The wave generator's offset draw: the candidate (dx, dy) for a seed, and how many draws it took.
int R_WaterSimWaveCandidate(uint32_t *seed, int *dx, int *dy);
// The first vertex slot of block (column, row)'s newest built slot, -1 when none.
int R_WaterSimBlockNewestSlot(int blockColumn, int blockRow);
// The built-in block vertex memory, for tests.
const uint8_t *R_WaterSimVertexMemory();
// The viewer's smoothed water height and depth below it.
float R_WaterSimViewerDepth();
// A block the scene may draw: the two latest slots whose vertices are written, in world cells.
struct water_sim_block_view_t {
  int cellX, cellY;  // the block's first cell
  int baseHeight;    // cells
  int olderSlot, newerSlot;
  int newerTick;  // the tick the newer slot was built for
  int tick;       // the simulation's tick
};
// The drawable blocks of an active simulation (at most `max`).
int R_WaterSimDrawableBlocks(water_sim_block_view_t *out, int max);
// Whether a slot's vertices changed since the device was last sent them (and clears the mark).
bool R_WaterSimTakeDirtySlot(int slot);
// Every written slot is to be sent again (a new device buffer).
void R_WaterSimMarkSlotsDirty();
