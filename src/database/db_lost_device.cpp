// The lost-device pause of the database thread: the renderer must not have zones create device
// objects while it releases and re-creates them, so it asks the database thread to park at its next
// safe point (between zones and between reads of a zone) and waits until it does.
#include <atomic>

#include "database/database_public.h"
#include "universal/universal_public.h"

namespace {
std::atomic<bool> g_pauseRequested{false};
std::atomic<bool> g_atSafePoint{true};  // idle or parked
std::atomic<bool> g_loadingZone{false};
}  // namespace

void DB_BeginRecoverLostDevice() {
  g_pauseRequested = true;
  // Pairs with the database thread clearing its safe point before it looks at the request: one of
  // the two always sees the other's store.
  while (!g_atSafePoint) Sys_Sleep(0);
}

void DB_EndRecoverLostDevice() {
  if (!g_loadingZone) g_atSafePoint = true;
  g_pauseRequested = false;
}

void DB_LostDevicePause() {
  for (;;) {
    g_atSafePoint = false;
    if (!g_pauseRequested) return;
    g_atSafePoint = true;
    while (g_pauseRequested) Sys_Sleep(25);
  }
}

void DB_BeginZoneLoadForLostDevice() {
  g_loadingZone = true;
  DB_LostDevicePause();
}

void DB_EndZoneLoadForLostDevice() {
  g_loadingZone = false;
  g_atSafePoint = true;
}

bool DB_LostDevicePauseRequested() { return g_pauseRequested; }
bool DB_AtLostDeviceSafePoint() { return g_atSafePoint; }
bool DB_LoadingZoneForLostDevice() { return g_loadingZone; }
