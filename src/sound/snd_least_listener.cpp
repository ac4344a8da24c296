// Least form of the listener until sounds are placed in the world: the placement is recorded.
#include <cstring>

#include "sound/sound_public.h"

namespace {
snd_listener_t g_listeners[1];
}

void SND_SetListener(int localClientNum, int clientNum, const float *origin, const float *viewangles) {
  if (localClientNum != 0) return;
  snd_listener_t &l = g_listeners[0];
  l.clientNum = clientNum;
  memcpy(l.origin, origin, sizeof(l.origin));
  memcpy(l.viewangles, viewangles, sizeof(l.viewangles));
  ++l.count;
}

const snd_listener_t &SND_GetListener(int) { return g_listeners[0]; }
