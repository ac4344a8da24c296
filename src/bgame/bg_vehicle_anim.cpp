// The vehicle animation offsets of riding players: what a player's vehicle animation moves and turns
// its seat tag by. Nothing in the shared rules animates riders yet, so every offset is zero unless
// set; the seat-tag placement already runs through here.
#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"

namespace {
bg_vehicle_anim_offset_t g_offsets[MAX_CLIENTS];
bool g_hasOffset[MAX_CLIENTS];
}  // namespace

void BG_SetVehicleAnimOffset(int clientNum, const bg_vehicle_anim_offset_t *offset) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  g_hasOffset[clientNum] = offset != nullptr;
  g_offsets[clientNum] = offset ? *offset : bg_vehicle_anim_offset_t{};
}

const bg_vehicle_anim_offset_t *BG_GetVehicleAnimOffset(int clientNum) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS || !g_hasOffset[clientNum]) return nullptr;
  return &g_offsets[clientNum];
}

void BG_VehicleAnimTagOffset(int clientNum, float (*axis)[3], float *origin) {
  if (!vehanim_enable || !vehanim_enable->current.enabled) return;
  const bg_vehicle_anim_offset_t *offset = BG_GetVehicleAnimOffset(clientNum);
  if (!offset) return;
  for (int i = 0; i < 3; ++i)
    origin[i] += offset->origin[0] * axis[0][i] + offset->origin[1] * axis[1][i] + offset->origin[2] * axis[2][i];
  float turn[3][3], turned[3][3];
  AnglesToAxis(offset->angles, turn);
  MatrixMultiply(turn, axis, turned);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = turned[i][j];
}
