#pragma once
// The client HUD.
#include "universal/universal_public.h"

// The lagometer's snapshot ring: a received snapshot's ping and flags, or a dropped one (ping -1).
constexpr int LAGOMETER_SAMPLES = 128;
struct lagometer_t {
  int snapshotFlags[LAGOMETER_SAMPLES];
  int snapshotSamples[LAGOMETER_SAMPLES];
  int snapshotCount;  // samples recorded; the ring holds the last 128
};
extern lagometer_t lagometer;
void CG_AddLagometerSnapshotInfo(int ping, int flags);
// The HUD's dvars (least: those the client game reads of it).
void CG_RegisterHudDvars();
