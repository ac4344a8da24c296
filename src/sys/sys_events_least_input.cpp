// Least form of the system event ring for the input code, until the window and event work replaces
// it: a ring of 256 events under the event lock, without the message pump.
#include <cstdlib>

#include "sys/sys_public.h"
#include "universal/threads.h"

namespace {
constexpr int EVENT_RING = 256;
sys_event_t g_events[EVENT_RING];
unsigned g_head;
unsigned g_tail;
}  // namespace

void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr) {
  CriticalSectionGuard lock(CRITSECT_SYS_EVENT_QUEUE);
  if (g_head - g_tail >= EVENT_RING) {
    free(g_events[g_tail % EVENT_RING].evPtr);
    ++g_tail;
  }
  g_events[g_head++ % EVENT_RING] = sys_event_t{time ? time : Sys_Milliseconds(), type, value, value2, ptrLength, ptr};
}

sys_event_t Sys_GetEvent() {
  CriticalSectionGuard lock(CRITSECT_SYS_EVENT_QUEUE);
  if (g_head != g_tail) return g_events[g_tail++ % EVENT_RING];
  return sys_event_t{Sys_Milliseconds(), SE_NONE, 0, 0, 0, nullptr};
}
