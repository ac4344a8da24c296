#pragma once
// The tessellation routines of the surface types and what they share.
#include <cstdint>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/rb_draw_surf_list.h"

// Draws and lighting changes made by the routines (tests read them).
struct rb_tess_stats_t {
  int draws;
  int lightingChanges;
};
extern rb_tess_stats_t rb_tessStats;

uint32_t R_TessTrianglesList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                             gfx_cmd_buf_state_t *prepassState);
// World surfaces whose indices the front end copied into the frame's pre-tessellated store: one
// draw a group, with the lightmap and probe changes of the triangles' routine.
uint32_t R_TessTrianglesPreTessList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                    gfx_cmd_buf_state_t *prepassState);
// Static models from surfaces kept in memory: rows 5 and, until surfaces get their own device
// buffers, 2.
uint32_t R_TessStaticModelSkinnedDrawSurfList(const rb_walk_context_t &context,
                                              gfx_cmd_buf_source_state_t *prepassSource,
                                              gfx_cmd_buf_state_t *prepassState);
// Static models drawn from the static-model cache's buffer: per record every handle's cached
// indices of the surface in one index range, one draw (row 4).
uint32_t R_TessStaticModelCachedList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                     gfx_cmd_buf_state_t *prepassState);
// Render thread, at the frame's start: the record's newly filled cache blocks into the device's
// cache buffer (made once per device, filled with everything cached so far), no-overwrite writes.
void RB_UploadStaticModelCacheVerts(GpuDevice *device, int record);
// The device's cache buffer (0 before the first upload on it).
gpu_buffer_t RB_StaticModelCacheBuffer();
// The frame's code meshes as the back end reads them: per mesh its first triangle in the mesh index
// buffer, its triangle count and its arguments (first slot and count, four floats a slot).
struct gfx_code_mesh_t {
  uint32_t firstTri;
  uint32_t triCount;
  uint16_t argOffset;
  uint16_t argCount;
};
struct gfx_code_mesh_frame_t {
  const gfx_code_mesh_t *meshes;
  uint32_t meshCount;
  const float (*args)[4];
  uint32_t argCount;
  gpu_buffer_t vertexBuffer, indexBuffer;
  uint32_t vertexCount;
};
// The code meshes the routine draws (null: none until the front end fills them).
void RB_SetCodeMeshFrame(const gfx_code_mesh_frame_t *frame);
uint32_t R_TessCodeMeshList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                            gfx_cmd_buf_state_t *prepassState);
// Rope meshes in the code-mesh buffers: a record's argument offset is its model-lighting handle.
uint32_t R_TessRopeMeshList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                            gfx_cmd_buf_state_t *prepassState);
// The common prologue's restore: depthFromClip's w, the source's default depth range and the
// identity placement when another placement is current.
void RB_RestoreDefaultPlacement(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
// The frame's particle clouds: radii, axis direction, colour (blue, green, red, alpha), the
// cloud's vertices and its placement; every cloud draws 4,096 vertices as 2,048 triangles of the quad index buffer.
struct gfx_particle_cloud_t {
  float radius[2];
  float axis[2];
  uint8_t color[4];
  gpu_buffer_t vertices;
  // Where the sprite set's unit cube is put: its centre and its half size.
  float origin[3];
  float scale;
};
struct gfx_particle_cloud_frame_t {
  const gfx_particle_cloud_t *clouds;
  uint32_t cloudCount;
  gpu_buffer_t quadIndices;
};
void RB_SetParticleCloudFrame(const gfx_particle_cloud_frame_t *frame);
uint32_t R_TessParticleCloudList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                 gfx_cmd_buf_state_t *prepassState);
// An entity drawn in the near depth range (first-person models): depthFromClip's w negated and
// the near range [0, 1/64] until an ordinary object restores both. Only camera lists switch it on.
void RB_SetDepthHack(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, bool depthHack,
                     bool cameraList);
// The particle cloud matrix of radii r0, r1 and axis direction `axis` (two columns).
void R_ParticleCloudMatrix(float r0, float r1, const float axis[2], float out[4]);

inline bool R_RangeInsideIndices(const gfx_world_t &world, int first, int count) {
  return first >= 0 && count >= 0 && static_cast<size_t>(first) + static_cast<size_t>(count) <= world.indices.size();
}
// Animated-model surfaces: skinned records from the skinned-vertex buffer or the skinning's
// temporary copy, rigid records from the surface's vertices under the bone's placement.
uint32_t R_TessXModelSkinnedDrawSurfList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                         gfx_cmd_buf_state_t *prepassState);
uint32_t R_TessXModelRigidDrawSurfList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                       gfx_cmd_buf_state_t *prepassState);
// The skinned-vertex buffer of frame record `index` on the current device (0: none), and its
// mapping for the record's cached skinning and the send of what the skinning wrote.
gpu_buffer_t RB_SkinnedVertexBuffer(int index);
struct gfx_backend_frame_t;
void RB_LockSkinnedVertices(gfx_backend_frame_t *frame);
void RB_UnlockSkinnedVertices(gfx_backend_frame_t *frame);
// The attached world's vertices on `device` (made once per world and device; 0 without any).
class GpuDevice;
gpu_buffer_t RB_WorldVertexBuffer(GpuDevice *device, const gfx_world_t &world);

// A run of world triangles gathered for one draw from the dynamic index ring, their indices rebased
// onto the world's vertices; `firstIndex` is where the run starts in the world's index array.
struct rb_world_index_run_t {
  int firstIndex = -1;
  int triCount = 0;
  std::vector<uint16_t> indices;
};
// Draws the run, if any, and empties it.
void RB_FlushWorldIndexRun(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int vertexCount,
                           rb_world_index_run_t *run);
// Brush-entity surfaces: world surfaces under their entity's placement; the key's object field is
// the surface's entry in the frame's scene-surface words.
uint32_t R_TessBModel(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                      gfx_cmd_buf_state_t *prepassState);
