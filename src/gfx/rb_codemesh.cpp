// Code meshes to the device: one discard write of the bytes the frame used, per buffer.
#include "gfx/rb_codemesh.h"

#include <algorithm>

#include "gfx/gfx_device.h"

namespace {
// The device buffers of one dynamic block (made once per device) filled with the bytes the frame
// used: false when a buffer cannot be made or written.
template <typename Upload>
bool WriteDynamicBlock(GpuDevice *device, const gfx_dynamic_geometry_t &block, size_t vertexCapacityBytes,
                       size_t indexCapacity, Upload *upload, size_t *vertexBytes, size_t *indexCount) {
  // Buffers of a device that is gone are not this device's to write, also when this device took
  // the old one's address.
  if (upload->device != device || upload->serial != device->Serial()) {
    // The old handles are dropped without a destroy call, since only the device that made them may
    // destroy them. Zeroing both makes the two tests below create new buffers on this device.
    upload->device = device;
    upload->serial = device->Serial();
    upload->vertexBuffer = upload->indexBuffer = 0;
  }
  // The buffer is sized for the full capacity, not for this frame's bytes, so later frames reuse
  // it whatever they use.
  if (!upload->vertexBuffer &&
      device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, vertexCapacityBytes, &upload->vertexBuffer) != GPU_OK)
    return false;
  // When this creation fails, the vertex buffer made above stays in the upload, and the next call
  // only has to make the index buffer. Indices take two bytes each, hence the doubled size.
  if (!upload->indexBuffer &&
      device->CreateDynamicBuffer(GPU_BUFFER_INDEX, indexCapacity * 2, &upload->indexBuffer) != GPU_OK)
    return false;
  // A failed vertex reservation leaves the used count past the capacity: only the capacity holds data.
  *vertexBytes = static_cast<size_t>(std::clamp(block.vertsUsed, 0, block.vertCapacity));
  *indexCount = std::min(block.indicesUsed, block.indexCapacity);
  // An empty block skips the write and still succeeds, so a frame without meshes is not an error.
  if (*vertexBytes &&
      device->WriteBuffer(upload->vertexBuffer, 0, block.storage, *vertexBytes, GPU_WRITE_DISCARD) != GPU_OK)
    return false;
  return !*indexCount ||
         device->WriteBuffer(upload->indexBuffer, 0, block.indices, *indexCount * 2, GPU_WRITE_DISCARD) == GPU_OK;
}

// Only the buffers' own device destroys them: another one may hold the same handles for its own.
template <typename Upload>
void ReleaseDynamicBlock(GpuDevice *device, Upload *upload) {
  if (device && device == upload->device && device->Serial() == upload->serial) {
    if (upload->vertexBuffer) device->DestroyBuffer(upload->vertexBuffer);
    if (upload->indexBuffer) device->DestroyBuffer(upload->indexBuffer);
  }
  // The handles are cleared even when the device did not match and nothing was destroyed, so a
  // later upload starts by creating its own.
  upload->vertexBuffer = upload->indexBuffer = 0;
  upload->device = nullptr;
  upload->serial = 0;
}
}  // namespace

bool RB_UploadCodeMeshes(GpuDevice *device, const gfx_effects_geometry_t &geometry, rb_code_mesh_upload_t *upload) {
  // Cleared before anything can fail: on each early return the tessellation has no frame at all
  // instead of the last one, whose buffers may be half rewritten by then.
  RB_SetCodeMeshFrame(nullptr);
  if (!device) return false;
  size_t vertexBytes = 0, indexCount = 0;
  if (!WriteDynamicBlock(device, geometry.codeMesh, size_t{GFX_CODE_MESH_VERTS} * GFX_CODE_MESH_VERT_STRIDE,
                         GFX_CODE_MESH_INDICES, upload, &vertexBytes, &indexCount))
    return false;
  // The counter is held to the limit, so the loop stays inside both the record array and
  // upload->meshes.
  const uint32_t count = std::min(geometry.codeMeshCount.load(), GFX_CODE_MESH_LIMIT);
  for (uint32_t i = 0; i < count; ++i) {
    const gfx_code_mesh_record_t &r = geometry.codeMeshes[i];
    // A record whose triangles would reach past the written indices draws none of them.
    const bool inside = (static_cast<uint64_t>(r.firstTri) + r.value) * 3 <= indexCount;
    upload->meshes[i] = {r.firstTri, inside ? r.value : 0, r.value16[0], r.value16[1]};
  }
  // The frame points into the upload itself, so the upload must stay in place, unmoved, as long as
  // the frame is set.
  upload->frame.meshes = upload->meshes;
  upload->frame.meshCount = count;
  upload->frame.args = geometry.codeMeshArgs;
  upload->frame.argCount = std::min(geometry.codeMeshArgCount.load(), GFX_CODE_MESH_ARGS_LIMIT);
  upload->frame.vertexBuffer = upload->vertexBuffer;
  upload->frame.indexBuffer = upload->indexBuffer;
  upload->frame.vertexCount = static_cast<uint32_t>(vertexBytes / GFX_CODE_MESH_VERT_STRIDE);
  // Published last, once both buffers are written and each field of the frame is filled.
  RB_SetCodeMeshFrame(&upload->frame);
  return true;
}

void RB_ReleaseCodeMeshes(GpuDevice *device, rb_code_mesh_upload_t *upload) {
  RB_SetCodeMeshFrame(nullptr);
  ReleaseDynamicBlock(device, upload);
}

namespace {
// Kept between frames so that the device buffers are made once and only rewritten after that.
rb_code_mesh_upload_t g_upload;
}  // namespace

void RB_BeginCodeMeshFrame(int index) {
  if (!dx.device) {
    RB_SetCodeMeshFrame(nullptr);
    return;
  }
  RB_UploadCodeMeshes(dx.device.get(), *R_EffectsGeometryOf(index), &g_upload);
}

namespace {
// Null, or the upload whose buffers and records R_TessMarkMeshList draws from; RB_UploadMarkMeshes
// sets it only after a complete upload.
const rb_mark_mesh_upload_t *g_markFrame;
rb_mark_mesh_upload_t g_markUpload;
constexpr int kLightmapPrimarySampler = 4, kLightmapSecondarySampler = 5;
}  // namespace

void RB_SetMarkMeshFrame(const rb_mark_mesh_upload_t *upload) { g_markFrame = upload; }

// Works as RB_UploadCodeMeshes does, except that the upload itself serves as the published frame,
// with no arguments to carry along.
bool RB_UploadMarkMeshes(GpuDevice *device, const gfx_effects_geometry_t &geometry, rb_mark_mesh_upload_t *upload) {
  RB_SetMarkMeshFrame(nullptr);
  if (!device) return false;
  size_t vertexBytes = 0, indexCount = 0;
  if (!WriteDynamicBlock(device, geometry.markMesh, size_t{GFX_MARK_MESH_VERTS} * GFX_MARK_MESH_VERT_STRIDE,
                         GFX_MARK_MESH_INDICES, upload, &vertexBytes, &indexCount))
    return false;
  upload->meshCount = std::min(geometry.markMeshCount.load(), GFX_MARK_MESH_LIMIT);
  for (uint32_t i = 0; i < upload->meshCount; ++i) {
    const gfx_mark_mesh_record_t &r = geometry.markMeshes[i];
    // The sum is made in 64 bits so that a large first triangle cannot wrap round and pass. With
    // 30 indices written, a record at triangle 8 with 2 triangles ends at index 30 and is kept;
    // with 3 it would end at 33 and gets a count of 0.
    const bool inside = (static_cast<uint64_t>(r.firstTri) + r.value) * 3 <= indexCount;
    upload->meshes[i] = {r.firstTri, inside ? r.value : 0};
  }
  upload->vertexCount = static_cast<uint32_t>(vertexBytes / GFX_MARK_MESH_VERT_STRIDE);
  RB_SetMarkMeshFrame(upload);
  return true;
}

void RB_ReleaseMarkMeshes(GpuDevice *device, rb_mark_mesh_upload_t *upload) {
  RB_SetMarkMeshFrame(nullptr);
  ReleaseDynamicBlock(device, upload);
}

// Draws one run of mark surfaces and returns the run's length on every path, also when nothing is
// drawn. The two prepass parameters are not used.
uint32_t R_TessMarkMeshList(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  const rb_draw_list_t &list = *c.list;
  const uint32_t run = R_SkipDrawSurfRun(list.drawSurfs + c.index, list.count - c.index);
  const rb_mark_mesh_upload_t *frame = g_markFrame;
  gfx_cmd_buf_source_state_t *source = c.source;
  gfx_cmd_buf_state_t *state = c.state;
  if (!frame || !state->prim.device) return run;
  RB_RestoreDefaultPlacement(source, state);
  if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
  // The format has to be in place before the declaration and shader are set in the next step.
  state->prim.vertexFormat = 2;
  R_SetVertexDeclAndShader(state);
  if (state->pass && state->pass->stableArgCount) R_SetPassStablePixelConsts({source, state});
  const gfx_stream_t streams[3] = {{GFX_MARK_MESH_VERT_STRIDE, frame->vertexBuffer, 0}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(&state->prim, streams);
  // Binding is skipped when the buffer is already the current one, as it can be from an earlier
  // run of the same frame.
  if (state->prim.indexBuffer != frame->indexBuffer) R_SetIndices(&state->prim, frame->indexBuffer);
  const bool lit = list.techType == TECHNIQUE_LIT;
  const gfx_world_t *world = rgWorld;
  int lightmap = -1;
  uint32_t firstTri = 0, triCount = 0;
  // Draws the gathered range firstTri..firstTri + triCount and empties it. The lambda works on the
  // two counters by reference, so the loop sees the reset and starts a new range. The draw takes a
  // start in indices, hence firstTri * 3.
  const auto flush = [&] {
    if (!triCount) return;
    R_SetPassPerPrimArgs({source, state});
    R_DrawIndexedPrimitive(&state->prim, {static_cast<int>(frame->vertexCount), static_cast<int>(triCount),
                                          static_cast<int>(firstTri * 3)});
    ++rb_tessStats.draws;
    triCount = 0;
  };
  for (uint32_t k = 0; k < run; ++k) {
    const gfx_draw_surf_t key = list.drawSurfs[c.index + k];
    const uint32_t index = R_DrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    // A key can name a mesh past this frame's count, or one whose count was zeroed at upload.
    // Skipping it leaves the gathered range untouched, so the meshes around it can still merge.
    if (index >= frame->meshCount || !frame->meshes[index].triCount) continue;
    const rb_mark_mesh_t &mesh = frame->meshes[index];
    const int lm = static_cast<int>(R_DrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS));
    if (lit && lm != lightmap) {
      // The triangles gathered so far belong to the previous lightmap and must be drawn before the
      // samplers change. Since lightmap starts at -1, the first surface of a lit run binds its
      // own.
      flush();
      lightmap = lm;
      // With no world, or an index past its lightmaps, both images become null instead of being
      // read out of range.
      const gfx_world_lightmap_t *maps =
          world && static_cast<size_t>(lm) < world->lightmaps.size() ? &world->lightmaps[static_cast<size_t>(lm)] : nullptr;
      source->codeImages[kLightmapPrimarySampler] = maps ? static_cast<const gfx_image_t *>(maps->primaryImage) : nullptr;
      source->codeImages[kLightmapSecondarySampler] =
          maps ? static_cast<const gfx_image_t *>(maps->secondaryImage) : nullptr;
      ++rb_tessStats.lightingChanges;
      // The per-object arguments were set before the loop with the earlier code images, so they
      // are set once more after the change.
      if (state->pass && state->pass->perObjArgCount) R_SetPassPerObjectArgs({source, state});
      R_SetLightmap(source, state, lm, source->codeImages[kLightmapPrimarySampler],
                    source->codeImages[kLightmapSecondarySampler]);
    }
    // Meshes merge only while each starts where the last one ended. Records (0, 4), (4, 2) and
    // (10, 3) give two draws: 6 triangles from index 0, then 3 triangles from index 30.
    if (triCount && mesh.firstTri != firstTri + triCount) flush();
    if (!triCount) firstTri = mesh.firstTri;
    triCount += mesh.triCount;
  }
  // The last range has no following mesh to trigger its draw.
  flush();
  return run;
}

void RB_BeginMarkMeshFrame(int index) {
  if (!dx.device) {
    RB_SetMarkMeshFrame(nullptr);
    return;
  }
  RB_UploadMarkMeshes(dx.device.get(), *R_EffectsGeometryOf(index), &g_markUpload);
}
