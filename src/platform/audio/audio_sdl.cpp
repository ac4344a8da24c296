// The SDL2 backend: SDL's audio devices, and SDL's audio thread pulling the mixer as float frames.
#include <SDL.h>

#include <algorithm>

#include "platform/audio/audio_local.h"

namespace {
std::vector<audio_device_t> g_devices;
SDL_AudioDeviceID g_device;

void Pull(void *, Uint8 *stream, int length) {
  // Nothing may unwind through SDL's thread: a failed mix plays silence.
  try {
    Audio_MixBytes(stream, length);
  } catch (...) {
    std::fill(stream, stream + length, Uint8{0});
  }
}

bool Startup() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_devices.clear();
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char *name = SDL_GetAudioDeviceName(i, 0);
    if (!name) continue;
    audio_device_t device{name, std::string("sdl:") + name, 2, 48000};
    SDL_AudioSpec spec;
    if (SDL_GetAudioDeviceSpec(i, 0, &spec) == 0) {
      if (spec.channels) device.channels = spec.channels;
      if (spec.freq > 0) device.sampleRate = spec.freq;
    }
    g_devices.push_back(device);
  }
  // Drivers that name no devices still have their default one.
  if (g_devices.empty()) g_devices.push_back(audio_device_t{"Default output", "sdl:default", 2, 48000});
  return true;
}

void Shutdown() {
  g_devices.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int DeviceCount() { return static_cast<int>(g_devices.size()); }
bool Device(int index, audio_device_t *device) {
  *device = g_devices[static_cast<size_t>(index)];
  return true;
}

bool Open(int index, int channels, int rate) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 1024;
  want.callback = Pull;
  const audio_device_t &device = g_devices[static_cast<size_t>(index)];
  const char *name = device.id == "sdl:default" ? nullptr : device.name.c_str();
  // SDL converts to what the device takes, so the mixer always sees the format asked for.
  g_device = SDL_OpenAudioDevice(name, 0, &want, nullptr, 0);
  if (!g_device) return false;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void Close() {
  if (!g_device) return;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
}

const audio_backend_ops_t kOps = {Startup, Shutdown, DeviceCount, Device, Open, Close};
}  // namespace

const audio_backend_ops_t &Audio_SdlOps() { return kOps; }

namespace {
SDL_AudioDeviceID g_captureDevice;

void Captured(void *, Uint8 *stream, int length) {
  // Nothing may unwind through SDL's thread: a failed hand-over drops the bytes.
  try {
    Audio_CaptureReceive(stream, length);
  } catch (...) {
  }
}
}  // namespace

bool Audio_SdlOpenCapture() {
  SDL_AudioSpec want{};
  want.freq = AUDIO_VOICE_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = Captured;
  // SDL converts from what the device records, so the ring always holds the format asked for.
  g_captureDevice = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
  return g_captureDevice != 0;
}

void Audio_SdlCloseCapture() {
  if (!g_captureDevice) return;
  SDL_CloseAudioDevice(g_captureDevice);
  g_captureDevice = 0;
}

void Audio_SdlPauseCapture(bool paused) {
  if (g_captureDevice) SDL_PauseAudioDevice(g_captureDevice, paused ? 1 : 0);
}
