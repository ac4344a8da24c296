// Code meshes to the device: one discard write of the bytes the frame used, per buffer.
#include "gfx/rb_codemesh.h"

#include <algorithm>

#include "gfx/gfx_device.h"

bool RB_UploadCodeMeshes(GpuDevice *device, const gfx_effects_geometry_t &geometry, rb_code_mesh_upload_t *upload) {
  RB_SetCodeMeshFrame(nullptr);
  if (!device) return false;
  // Buffers of a device that is gone are not this device's to write.
  if (upload->device != device) {
    upload->device = device;
    upload->vertexBuffer = upload->indexBuffer = 0;
  }
  if (!upload->vertexBuffer &&
      device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, size_t{GFX_CODE_MESH_VERTS} * GFX_CODE_MESH_VERT_STRIDE,
                                  &upload->vertexBuffer) != GPU_OK)
    return false;
  if (!upload->indexBuffer &&
      device->CreateDynamicBuffer(GPU_BUFFER_INDEX, size_t{GFX_CODE_MESH_INDICES} * 2, &upload->indexBuffer) != GPU_OK)
    return false;
  const gfx_dynamic_geometry_t &block = geometry.codeMesh;
  // A failed vertex reservation leaves the used count past the capacity: only the capacity holds data.
  const size_t vertexBytes = static_cast<size_t>(std::clamp(block.vertsUsed, 0, block.vertCapacity));
  const size_t indexCount = std::min(block.indicesUsed, block.indexCapacity);
  if (vertexBytes &&
      device->WriteBuffer(upload->vertexBuffer, 0, block.storage, vertexBytes, GPU_WRITE_DISCARD) != GPU_OK)
    return false;
  if (indexCount &&
      device->WriteBuffer(upload->indexBuffer, 0, block.indices, indexCount * 2, GPU_WRITE_DISCARD) != GPU_OK)
    return false;
  const uint32_t count = std::min(geometry.codeMeshCount.load(), GFX_CODE_MESH_LIMIT);
  for (uint32_t i = 0; i < count; ++i) {
    const gfx_code_mesh_record_t &r = geometry.codeMeshes[i];
    // A record whose triangles would reach past the written indices draws none of them.
    const bool inside = (static_cast<uint64_t>(r.firstTri) + r.value) * 3 <= indexCount;
    upload->meshes[i] = {r.firstTri, inside ? r.value : 0, r.value16[0], r.value16[1]};
  }
  upload->frame.meshes = upload->meshes;
  upload->frame.meshCount = count;
  upload->frame.args = geometry.codeMeshArgs;
  upload->frame.argCount = std::min(geometry.codeMeshArgCount.load(), GFX_CODE_MESH_ARGS_LIMIT);
  upload->frame.vertexBuffer = upload->vertexBuffer;
  upload->frame.indexBuffer = upload->indexBuffer;
  upload->frame.vertexCount = static_cast<uint32_t>(vertexBytes / GFX_CODE_MESH_VERT_STRIDE);
  RB_SetCodeMeshFrame(&upload->frame);
  return true;
}

void RB_ReleaseCodeMeshes(GpuDevice *device, rb_code_mesh_upload_t *upload) {
  RB_SetCodeMeshFrame(nullptr);
  if (device) {
    if (upload->vertexBuffer) device->DestroyBuffer(upload->vertexBuffer);
    if (upload->indexBuffer) device->DestroyBuffer(upload->indexBuffer);
  }
  upload->vertexBuffer = upload->indexBuffer = 0;
  upload->device = nullptr;
}

namespace {
rb_code_mesh_upload_t g_upload;
}  // namespace

void RB_BeginCodeMeshFrame(int index) {
  if (!dx.device) {
    RB_SetCodeMeshFrame(nullptr);
    return;
  }
  RB_UploadCodeMeshes(dx.device.get(), *R_EffectsGeometryOf(index), &g_upload);
}
