// Least form of the HUD until it draws: it records the lagometer's snapshot samples and registers
// its dvars.
#include "cgame/hud/hud_public.h"

lagometer_t lagometer;

void CG_AddLagometerSnapshotInfo(int ping, int flags) {
  const int slot = lagometer.snapshotCount++ & (LAGOMETER_SAMPLES - 1);
  lagometer.snapshotSamples[slot] = ping;
  lagometer.snapshotFlags[slot] = flags;
}

void CG_RegisterHudDvars() {
  Dvar_RegisterFloat("hud_fade_offhand", 0, 0, 30, DVAR_ARCHIVE, "The time for the offhand weapons to fade in seconds");
}
