#pragma once
// The light-grid point log: every grid point whose cell the sampler touched, kept in a hash set so a
// later run can see which points of the neighbourhood were never lit by a sample, and written next
// to the map as "<map>.grid" when the renderer shuts down.
#include <cstddef>
#include <cstdint>
#include <vector>

struct gfx_light_grid_t;
struct gfx_cull_plane_t;
struct gfx_debug_globals_t;

constexpr uint32_t GFX_GRID_LOG_BUCKETS = 1048583;
constexpr uint32_t GFX_GRID_LOG_NODES = 1048576;
constexpr int GFX_GRID_LOG_NAME_LIMIT = 63;

// A world coordinate in grid units from the grid's corner (a cell is 32 of them across and 64 high).
// In 64 bits and held: a position (an entity's or the view's, which a server sends) may be any
// float, and one past the int range, or not a number, lies outside the grid.
int64_t R_LightGridUnits(float coordinate);

// Adds the 8 corners of a sampled cell (row axis with bit 2, column axis with bit 1, z with bit 0).
void R_LightGridLog_AddCell(const uint32_t *cell, const gfx_light_grid_t &grid);
// Adds one point; false when it was already held or the log is full.
bool R_LightGridLog_AddPoint(uint16_t x, uint16_t y, uint16_t z);
bool R_LightGridLog_Contains(uint16_t x, uint16_t y, uint16_t z);
uint32_t R_LightGridLog_Count();

// Adds the records of a file's bytes: nothing when the size is not a multiple of 6, at most the
// first 1,048,576 records. Returns the records read.
uint32_t R_LightGridLog_LoadBytes(const uint8_t *data, size_t size);
// At world load, with r_vc_makelog 2: reads the map's log file when there is one.
void R_LightGridLog_Load(const char *mapPath);
// The log's records in bucket order, each chain from its head (6 bytes each, little-endian).
std::vector<uint8_t> R_LightGridLog_Bytes();
// At shutdown with a world: writes the log when it holds points, then frees it.
void R_LightGridLog_Save(const char *mapPath);
void R_LightGridLog_Free();

// The map path up to its extension plus ".grid"; a drop error when longer than 63 characters.
void R_LightGridLog_FileName(const char *mapPath, char *out, size_t outSize);

// Marks with "." the unlogged grid points around the view's cell that lie inside every plane.
void R_LightGridLog_Show(const float *viewOrigin, const gfx_cull_plane_t *planes, int planeCount,
                         gfx_debug_globals_t *record);
