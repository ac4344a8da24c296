#pragma once
// The static-model cache: world-space copies of placed props' vertices in one large buffer, so many
// cached models draw in few batches. Pages of 512 vertices hold buddy blocks of 16..512 vertices in
// four independent groups, evicted least recently used first and never while a frame in flight may
// still read them.
#include <cstdint>
#include <vector>

struct gfx_world_t;
struct XModel;

constexpr int SMC_VERTEX_BYTES = 32;
constexpr int SMC_VERTEX_COUNT = 262144;
constexpr int SMC_BUFFER_BYTES = SMC_VERTEX_COUNT * SMC_VERTEX_BYTES;
constexpr int SMC_PAGE_COUNT = 512;
constexpr int SMC_PAGE_VERTS = 512;
constexpr int SMC_SLOTS_PER_PAGE = 32;
constexpr int SMC_SLOT_VERTS = 16;
constexpr int SMC_SLOT_COUNT = SMC_PAGE_COUNT * SMC_SLOTS_PER_PAGE;
constexpr int SMC_GROUP_COUNT = 4;
constexpr int SMC_FRAME_FILLS = 256;
constexpr int SMC_FRAME_VERTS = 8192;
constexpr int SMC_EVICT_AGE = 4;  // frames a page stays unused before it may be rewritten
constexpr int SMC_MAX_LODS = 4;

// Laid out as vertex format 15 reads it: the model vertex's colour and packed texture coordinates
// are copied as they are, so the model techniques draw cached and uncached vertices alike.
struct smc_vertex_t {
  float xyz[3];
  uint32_t color;
  uint32_t texCoord;
  uint32_t normal;
  uint32_t tangent;
  uint32_t lighting;
};
static_assert(sizeof(smc_vertex_t) == SMC_VERTEX_BYTES, "cached vertices are 32 bytes");

// The worker command's record: the block's handle and its vertex offset in the frame's staging.
struct smc_fill_cmd_t {
  uint16_t handle;
  uint16_t stagingOffset;
};
static_assert(sizeof(smc_fill_cmd_t) == 4, "the fill command is 4 bytes");

// A model level's cache group (1..4, 0 never cached) and block size class (4..9: 2^k vertices).
struct smc_lod_assignment_t {
  uint8_t group;
  uint8_t sizeClass;
};

// Everything free: every group's pages whole and unused; no frame yet.
void R_ResetStaticModelCache();
// Evicts every used page (clearing its owners' handles), then resets.
void R_FlushStaticModelCache();
// At world load: one set of four handles and a lighting handle per static model, then the groups.
void R_InitStaticModelCacheForWorld(const gfx_world_t *world);
void R_AssignStaticModelCacheGroups(const gfx_world_t *world);
smc_lod_assignment_t R_StaticModelCacheAssignment(const XModel *model, int lod);
void R_SetStaticModelCacheAssignment(const XModel *model, int lod, smc_lod_assignment_t assignment);

// A new frame built into frame record `record` (0 or 1): its fills and staging start empty.
void R_BeginStaticModelCacheFrame(int record);
int R_StaticModelCacheFrame();
// The handle of a static model's level, allocating and queueing its fill when needed; 0 when the
// level is not cached this frame (the caller draws it uncached).
uint16_t R_CacheStaticModel(int group, int instance, int lod);
uint16_t R_StaticModelCacheHandle(int instance, int lod);
// Worker command: transforms the block's model level into the staging area.
void R_StaticModelCacheFill(const void *record);
// The lighting block a static model's cached vertices address; a change invalidates its handles.
void R_SetStaticModelCacheLighting(int instance, uint16_t lightingHandle);
void R_InvalidateStaticModelCache(int instance);
void R_ClearAllStaticModelCacheHandles();

// The frame's filled handles, vertices and staging; the first vertex of a handle's block.
const std::vector<uint16_t> &R_StaticModelCacheFrameFills();
int R_StaticModelCacheFrameVerts();
const smc_vertex_t *R_StaticModelCacheStaging();
int R_StaticModelCacheFirstVertex(uint16_t handle);
int R_StaticModelCacheBlockVerts(uint16_t handle);
// The cached index list (relative to the handle's group region) and the buffer's memory copy.
const uint16_t *R_StaticModelCacheIndices();
const smc_vertex_t *R_StaticModelCacheVertices();
// Render thread, at the frame's start: copies the record's filled blocks into the buffer's memory
// copy and, through `write` when given, into the device buffer (first vertex, vertices, count).
using smc_block_writer_t = void (*)(void *user, int firstVertex, const smc_vertex_t *vertices, int count);
void R_UploadStaticModelCache(int record, smc_block_writer_t write = nullptr, void *user = nullptr);
// Render thread: the blocks waiting in a record, and whether any block was ever copied (a new
// device's buffer then starts from the memory copy).
int R_StaticModelCachePendingUploads(int record);
bool R_StaticModelCacheEverUploaded();
// The lighting handle a static model was given for the frame the render thread last began drawing
// (kept per frame record, so the front end building the next frame never writes what is read).
uint16_t R_StaticModelCacheDrawLighting(int instance);

// Console commands.
void R_StaticModelCacheStats_f();
void R_StaticModelCacheFlush_f();
