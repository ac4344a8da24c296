#pragma once
// Drawing the simulated water: the front end's block records and draw surfaces, and the back end's
// device buffers (the block vertex buffer and the near and far index buffers) and its routine.
#include <cstdint>

#include "gfx/r_cull.h"
#include "gfx/r_water_sim.h"
#include "platform/gpu/gpu_public.h"

struct material_t;
struct rb_walk_context_t;
struct gfx_cmd_buf_source_state_t;
struct gfx_cmd_buf_state_t;
struct gfx_view_info_t;

constexpr float WATER_NEAR_DISTANCE = 1500.0f;
constexpr int WATER_NEAR_TRIANGLES = 512;
constexpr int WATER_FAR_TRIANGLES = 160;
constexpr int WATER_BLOCK_COUNT = WATERSIM_BLOCKS * WATERSIM_BLOCKS;
// Every block for each of the (at most four) views of a frame.
constexpr int WATER_MAX_BLOCK_RECORDS = WATER_BLOCK_COUNT * 4;

// One drawn block (11 words): which shared index buffer (0 near, 1 far), the block vertex buffer
// for both streams (0: the back end's), the first vertex of the older and of the newer slot, the
// phase between them, the vertex and triangle counts and the block's origin in world units.
struct gfx_water_block_record_t {
  uint32_t indexBuffer;
  uint32_t vertexBuffer[2];
  uint32_t firstVertex[2];
  float phase;
  uint32_t vertexCount;
  uint32_t triCount;
  float origin[3];
};
static_assert(sizeof(gfx_water_block_record_t) == 44, "a water record is 11 words");

struct gfx_water_frame_t {
  gfx_water_block_record_t records[WATER_MAX_BLOCK_RECORDS];
  int count;
};
// The records of frame record `index` (0 or 1); the front end fills the one it switched to.
gfx_water_frame_t *R_WaterFrameOf(int index);
void R_BeginWaterFrame(int recordIndex);

// The material the blocks draw with (none: no water surfaces).
void R_SetWaterMaterial(const material_t *material);
const material_t *R_WaterMaterial();
// The water's spray material, registered with the water of a map when the content holds it.
const material_t *R_WaterSprayMaterial();
// The block records and their draw surfaces (partial list 1) for a view: blocks outside the
// planes are skipped (no planes: none). Returns how many surfaces were added.
int R_AddWaterDrawSurfs(const float *viewOrigin, const gfx_cull_plane_t *planes, int planeCount);
// The record of one block as the front end fills it.
void R_FillWaterBlockRecord(const water_sim_block_view_t &block, const float *viewOrigin,
                            gfx_water_block_record_t *out);

// The back end's buffers on a device, made on first use (a new device makes them again); false
// when the index buffers could not be made (failing to make the vertex buffer is fatal).
struct gfx_water_buffers_t {
  gpu_buffer_t vertices, nearIndices, farIndices;
};
bool RB_WaterDeviceBuffers(GpuDevice *device, gfx_water_buffers_t *out);
void RB_ReleaseWaterDeviceBuffers(GpuDevice *device);
uint32_t R_TessXModelWaterList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                               gfx_cmd_buf_state_t *prepassState);

// The world's static water (the grid the engine core read from the map file) starts the
// simulation afresh, and the first material with a water texture becomes the blocks' material;
// a world without the grid keeps the simulation off.
struct com_map_t;
void R_WaterLoadWorld(const com_map_t &map);
void R_WaterUnloadWorld();
// The static water grid the last world load made (null: none).
const water_static_grid_t *R_WaterStaticGrid();
