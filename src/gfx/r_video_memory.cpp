// The adapters' local video memory for the texture-memory estimate: the largest device-local heap
// an adapter reports, taken over the adapters that drive no monitor of their own.
#include "gfx/gfx_device.h"

uint64_t R_GetDirectDrawLocalVideoMemory(GpuInstance *instance, unsigned adapterIndex) {
  gpu_caps_t caps;
  if (!instance || !instance->AdapterCaps(adapterIndex, &caps)) return 0;
  return caps.deviceLocalBytes;
}

bool R_EnumVideoMemoryCallback(GpuInstance *instance, const gfx_video_memory_entry_t &entry, uint64_t *largest) {
  if (entry.hasMonitor) return true;
  const uint64_t bytes = R_GetDirectDrawLocalVideoMemory(instance, entry.adapterIndex);
  if (bytes > *largest) *largest = bytes;
  return true;
}

uint64_t R_EnumerateVideoMemory(GpuInstance *instance) {
  uint64_t largest = 0;
  const unsigned count = instance ? instance->AdapterCount() : 0;
  for (unsigned i = 0; i < count; ++i) {
    const gfx_video_memory_entry_t entry{i, R_Platform().adapterMonitor && R_Platform().adapterMonitor(i) >= 0};
    if (!R_EnumVideoMemoryCallback(instance, entry, &largest)) break;
  }
  return largest;
}
