// Particle clouds on the device: the sprite set and the frame's clouds.
#include "gfx/r_clouds.h"

#include <algorithm>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_buffers.h"
#include "gfx/r_codemesh.h"

namespace {
gfx_particle_cloud_buffers_t g_buffers;
// Static storage, because the frame handed to the back end points into this array after the
// function that fills it has returned.
gfx_particle_cloud_t g_clouds[GFX_PARTICLE_CLOUD_LIMIT];
gfx_particle_cloud_frame_t g_frame;
}  // namespace

bool R_CreateParticleCloudDeviceBuffers(GpuDevice *device) {
  R_ReleaseParticleCloudDeviceBuffers(device);
  if (!device) return false;
  // Each quad has 4 vertices of 5 floats and 6 indices, so 1,024 quads give 81,920 vertex bytes
  // and 12,288 index bytes.
  std::vector<float> vertices(PARTICLE_CLOUD_QUADS * 4 * 5);
  std::vector<uint16_t> indices(PARTICLE_CLOUD_QUADS * 6);
  R_BuildParticleCloud(vertices.data(), indices.data());
  // Built in a local and published once both buffers exist, so a failure leaves the global set
  // empty from the release above.
  gfx_particle_cloud_buffers_t made;
  made.device = device;
  if (device->CreateVertexBuffer(vertices.data(), vertices.size() * sizeof(float), &made.vertices) != GPU_OK) return false;
  if (device->CreateDynamicBuffer(GPU_BUFFER_INDEX, indices.size() * sizeof(uint16_t), &made.indices) != GPU_OK ||
      device->WriteBuffer(made.indices, 0, indices.data(), indices.size() * sizeof(uint16_t), GPU_WRITE_DISCARD) !=
          GPU_OK) {
    // A zero handle means creation itself failed; a nonzero one means the write failed and the
    // index buffer must go too.
    if (made.indices) device->DestroyBuffer(made.indices);
    device->DestroyBuffer(made.vertices);
    return false;
  }
  g_buffers = made;
  return true;
}

void R_ReleaseParticleCloudDeviceBuffers(GpuDevice *device) {
  // Done before the buffers are destroyed, since the current frame carries their handles.
  RB_SetParticleCloudFrame(nullptr);
  // Buffers of a device that is gone are not this device's to release.
  if (device && g_buffers.device == device) {
    if (g_buffers.vertices) device->DestroyBuffer(g_buffers.vertices);
    if (g_buffers.indices) device->DestroyBuffer(g_buffers.indices);
  }
  g_buffers = gfx_particle_cloud_buffers_t{};
}

const gfx_particle_cloud_buffers_t &R_ParticleCloudDeviceBuffers() { return g_buffers; }

void RB_BeginParticleCloudFrame(int index) {
  // Without a set made on the current device the frame is cleared, so clouds of an earlier frame
  // are not left set.
  if (!dx.device || g_buffers.device != dx.device.get() || !g_buffers.vertices) {
    RB_SetParticleCloudFrame(nullptr);
    return;
  }
  const gfx_effects_geometry_t &geometry = *R_EffectsGeometryOf(index);
  // The count is read once and capped, so the loop cannot run past the cloud array even if the
  // counter exceeds the limit.
  const uint32_t count = std::min(geometry.cloudCount.load(), GFX_PARTICLE_CLOUD_LIMIT);
  for (uint32_t i = 0; i < count; ++i) {
    const gfx_particle_cloud_record_t &r = geometry.clouds[i];
    gfx_particle_cloud_t &c = g_clouds[i];
    std::copy(r.radius, r.radius + 2, c.radius);
    std::copy(r.axis, r.axis + 2, c.axis);
    std::copy(r.color, r.color + 4, c.color);
    c.vertices = g_buffers.vertices;
    std::copy(r.origin, r.origin + 3, c.origin);
    c.scale = r.scale;
  }
  // The frame borrows the static array and the index buffer, so its contents last until the next
  // call overwrites them or the set is released.
  g_frame = {g_clouds, count, g_buffers.indices};
  RB_SetParticleCloudFrame(&g_frame);
}
