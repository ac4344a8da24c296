#pragma once
// The frame's code meshes handed to the back end: the used part of the record's vertex and index
// storage is sent to two dynamic device buffers and the records become the meshes the code-mesh
// tessellation draws.
#include "gfx/r_codemesh.h"
#include "gfx/rb_tess.h"
#include "platform/gpu/gpu_public.h"

struct rb_code_mesh_upload_t {
  GpuDevice *device = nullptr;  // the device the buffers belong to
  uint64_t serial = 0;          // and its serial: a later device can take a freed one's address
  gpu_buffer_t vertexBuffer = 0, indexBuffer = 0;
  gfx_code_mesh_t meshes[GFX_CODE_MESH_LIMIT];
  gfx_code_mesh_frame_t frame{};
};

// Sends a record's code meshes (creating the buffers on first use) and points the tessellation at
// them; false when the device refuses a buffer (nothing is drawn from it then).
bool RB_UploadCodeMeshes(GpuDevice *device, const gfx_effects_geometry_t &geometry, rb_code_mesh_upload_t *upload);
// Lets go of the buffers (device release) and of the tessellation's pointer.
void RB_ReleaseCodeMeshes(GpuDevice *device, rb_code_mesh_upload_t *upload);
// The back end's frame start: the code meshes of frame record `index` on the current device.
void RB_BeginCodeMeshFrame(int index);

// The frame's mark meshes as the back end reads them: each record's first triangle and count in
// the mark index buffer; the vertices are in the world's layout.
struct rb_mark_mesh_t {
  uint32_t firstTri;
  uint32_t triCount;
};
struct rb_mark_mesh_upload_t {
  GpuDevice *device = nullptr;
  uint64_t serial = 0;
  gpu_buffer_t vertexBuffer = 0, indexBuffer = 0;
  rb_mark_mesh_t meshes[GFX_MARK_MESH_LIMIT];
  uint32_t meshCount = 0;
  uint32_t vertexCount = 0;
};
bool RB_UploadMarkMeshes(GpuDevice *device, const gfx_effects_geometry_t &geometry, rb_mark_mesh_upload_t *upload);
void RB_ReleaseMarkMeshes(GpuDevice *device, rb_mark_mesh_upload_t *upload);
// The marks drawn (null: none).
void RB_SetMarkMeshFrame(const rb_mark_mesh_upload_t *upload);
// World marks: in the lit technique each change of the key's lightmap binds that lightmap;
// contiguous index ranges merge into one draw.
uint32_t R_TessMarkMeshList(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                            gfx_cmd_buf_state_t *prepassState);
void RB_BeginMarkMeshFrame(int index);
