// Device buffers of registered models. A surface's handles live in its two renderer words (index
// buffer, vertex buffer) and are good only on the device they were made on: each word keeps the
// low half of that device's serial, and a new device drops the old words without releasing them.
#include "gfx/r_model_buffers.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "gfx/gfx_device.h"
#include "universal/universal_public.h"

namespace {
uint32_t Handle(const void *word) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)); }

// Static buffers on the renderer's device: a buffer the CPU writes once, through a copy that the
// unlock sends.
class GpuBufferDevice : public r_buffer_device_t {
 public:
  explicit GpuBufferDevice(GpuDevice *device) : device_(device) {}
  uint32_t CreateVertexBuffer(int bytes, bool) override { return Create(GPU_BUFFER_VERTEX, bytes); }
  uint32_t CreateIndexBuffer(int bytes, bool) override { return Create(GPU_BUFFER_INDEX, bytes); }
  uint8_t *Lock(uint32_t buffer) override {
    auto it = staging_.find(buffer);
    return it == staging_.end() ? nullptr : it->second.data();
  }
  void Unlock(uint32_t buffer) override {
    auto it = staging_.find(buffer);
    if (it == staging_.end()) return;
    if (device_->WriteBuffer(buffer, 0, it->second.data(), it->second.size(), GPU_WRITE_DISCARD) != GPU_OK)
      Com_PrintWarning(CON_CHANNEL_GFX, "A model buffer could not be filled\n");
    staging_.erase(it);
  }
  void Release(uint32_t buffer) override {
    staging_.erase(buffer);
    device_->DestroyBuffer(buffer);
  }

 private:
  uint32_t Create(gpu_buffer_kind_t kind, int bytes) {
    gpu_buffer_t buffer = 0;
    if (bytes <= 0 || device_->CreateDynamicBuffer(kind, static_cast<size_t>(bytes), &buffer) != GPU_OK) return 0;
    staging_[buffer].assign(static_cast<size_t>(bytes), 0);
    return buffer;
  }
  GpuDevice *device_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> staging_;
};

GpuDevice *CurrentDevice() { return dx.device.get(); }

// A word holds the handle in its low half and the low half of its device's serial above it.
uint32_t SerialBits(const GpuDevice *device) { return static_cast<uint32_t>(device->Serial()); }
void *WordOn(const r_buffer_device_t *, uint32_t handle, uint32_t serial) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(serial) << 32 | handle);
}
bool OnDevice(const void *word, const GpuDevice *device) {
  return word && device && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word) >> 32) == SerialBits(device);
}
}  // namespace

bool R_CreateXModelBuffersOn(r_buffer_device_t *device, XModel *model, uint32_t tag) {
  bool allMade = true;
  const auto stale = [tag](const void *word) {
    return word && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word) >> 32) != tag;
  };
  for (int i = 0; i < model->numSurfaces && model->surfaces; ++i) {
    XSurface &s = model->surfaces[i];
    // Words of another device went with it.
    if (stale(s.renderBuffer0) || stale(s.renderBuffer1)) s.renderBuffer0 = s.renderBuffer1 = nullptr;
    if (!s.renderBuffer0 && s.triIndices && s.triCount) {
      const int used = 6 * s.triCount;
      const int bytes = (used + 31) & ~31;
      uint32_t buffer = 0;
      uint8_t *data = R_AllocStaticIndexBufferOn(device, bytes, &buffer);
      if (!data) {
        // Without indices of its own the surface keeps no vertex buffer either.
        allMade = false;
        continue;
      }
      memcpy(data, s.triIndices, static_cast<size_t>(used));
      memset(data + used, 0, static_cast<size_t>(bytes - used));
      device->Unlock(buffer);
      s.renderBuffer0 = WordOn(device, buffer, tag);
    }
    if (!s.renderBuffer0 || s.deformed || s.renderBuffer1 || !s.verts || !s.vertCount) continue;
    const int bytes = 32 * s.vertCount;
    const uint32_t buffer = device->CreateVertexBuffer(bytes, false);
    if (!buffer) continue;
    uint8_t *data = device->Lock(buffer);
    if (!data) {
      device->Release(buffer);
      continue;
    }
    memcpy(data, s.verts, static_cast<size_t>(bytes));
    device->Unlock(buffer);
    s.renderBuffer1 = WordOn(device, buffer, tag);
  }
  return allMade;
}

void R_FreeXModelBuffersOn(r_buffer_device_t *device, XModel *model) {
  for (int i = 0; i < model->numSurfaces && model->surfaces; ++i) {
    XSurface &s = model->surfaces[i];
    if (s.renderBuffer0) device->Release(Handle(s.renderBuffer0));
    if (s.renderBuffer1 && !s.deformed) device->Release(Handle(s.renderBuffer1));
    s.renderBuffer0 = s.renderBuffer1 = nullptr;
  }
}

// Holds the device lock for its scope unless the thread held it already.
struct DeviceLock {
  int took = R_AcquireDeviceLock();
  ~DeviceLock() {
    if (took) R_ReleaseDeviceLock();
  }
};

void R_CreateXModelBuffers(XModel *model) {
  if (!model || !CurrentDevice()) return;
  DeviceLock lock;
  GpuDevice *device = CurrentDevice();
  if (!device) return;
  GpuBufferDevice buffers(device);
  R_CreateXModelBuffersOn(&buffers, model, SerialBits(device));
}

void R_FreeXModelBuffers(XModel *model) {
  if (!model) return;
  DeviceLock lock;
  for (int i = 0; i < model->numSurfaces && model->surfaces; ++i) {
    XSurface &s = model->surfaces[i];
    if (!s.deformed && s.renderBuffer1) R_ReleaseSurfaceBuffer(s.renderBuffer1);
    if (s.renderBuffer0) R_ReleaseSurfaceBuffer(s.renderBuffer0);
    s.renderBuffer0 = s.renderBuffer1 = nullptr;
  }
}

void R_ReleaseSurfaceBuffer(void *word) {
  GpuDevice *device = CurrentDevice();
  // A buffer of an earlier device went with that device.
  if (!OnDevice(word, device)) return;
  DeviceLock lock;
  device->DestroyBuffer(Handle(word));
}

void R_CreateLoadedXModelBuffers() {
  // The hunk's kind of loaded loose models; fast-file models are made as their zones load.
  constexpr int kLooseModelData = 5;
  Hunk_EnumFileData(
      kLooseModelData, [](void *model, void *) { R_CreateXModelBuffers(static_cast<XModel *>(model)); }, nullptr);
}

gpu_buffer_t R_XSurfaceIndexBuffer(const XSurface &surface) {
  return OnDevice(surface.renderBuffer0, CurrentDevice()) ? Handle(surface.renderBuffer0) : 0;
}

gpu_buffer_t R_XSurfaceVertexBuffer(const XSurface &surface) {
  return !surface.deformed && OnDevice(surface.renderBuffer0, CurrentDevice()) &&
                 OnDevice(surface.renderBuffer1, CurrentDevice())
             ? Handle(surface.renderBuffer1)
             : 0;
}
