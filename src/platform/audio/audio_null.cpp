// The null backend: devices a test scripts, and an output that mixes only when asked, on the
// caller's thread, into memory.
#include "platform/audio/audio_local.h"

namespace {
// The trailing true sets `accepts`, so index 0 opens even when Audio_NullSetDevices was never
// called.
std::vector<audio_null_device_t> DefaultDevices() {
  return {audio_null_device_t{audio_device_t{"Null output", "null:0", 2, 48000}, true}};
}
std::vector<audio_null_device_t> g_devices = DefaultDevices();
std::vector<float> g_rendered;
bool g_open;

bool Startup() { return true; }
void Shutdown() {}
int DeviceCount() { return static_cast<int>(g_devices.size()); }
bool Device(int index, audio_device_t *device) {
  *device = g_devices[static_cast<size_t>(index)].device;
  return true;
}
// The channel count and rate are ignored; only the scripted `accepts` decides. A refused open
// drops the earlier output too.
bool Open(int index, int, int) {
  g_open = g_devices[static_cast<size_t>(index)].accepts;
  g_rendered.clear();
  return g_open;
}
void Close() {
  g_open = false;
  g_rendered.clear();
}
const audio_backend_ops_t kOps = {Startup, Shutdown, DeviceCount, Device, Open, Close};
}  // namespace

const audio_backend_ops_t &Audio_NullOps() { return kOps; }

void Audio_NullSetDevices(const std::vector<audio_null_device_t> &devices) { g_devices = devices; }

void Audio_NullRender(int frames) {
  std::lock_guard<std::recursive_mutex> hold(Audio_Lock());
  // With nothing to mix, the last render is dropped so that Audio_NullOutput can't hand out old
  // samples.
  if (!g_open || Audio_Backend() != AUDIO_BACKEND_NULL || frames <= 0) {
    g_rendered.clear();
    return;
  }
  // Sized in samples: 480 stereo frames take 960 floats.
  g_rendered.assign(static_cast<size_t>(frames) * Audio_OutputChannels(), 0.0f);
  Audio_Mix(g_rendered.data(), frames);
}

// A view into g_rendered, not a copy: the next render, open or close ends its use.
std::span<const float> Audio_NullOutput() { return g_rendered; }
