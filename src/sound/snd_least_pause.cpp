// Least form of the sound pause until the sound output lands: the pause state follows the
// renderer's lost-device flag and cl_paused, so that the renderer's side of the hand-off runs.
#include <atomic>

#include "sound/sound_public.h"
#include "universal/universal_public.h"

namespace {
// Set by the renderer, possibly on the render thread; the pause itself changes on the main thread.
std::atomic<bool> g_lostDevicePause{false};
bool g_paused;
}  // namespace

void SND_SetLostDevicePause(bool paused) { g_lostDevicePause = paused; }
bool SND_LostDevicePause() { return g_lostDevicePause; }

void SND_UpdatePause() {
  const bool clientPaused = com_cl_paused && com_cl_paused->current.integer != 0;
  const bool paused = g_lostDevicePause || clientPaused;
  if (paused == g_paused) return;
  g_paused = paused;
}

bool SND_IsPaused() { return g_paused; }
