// Lag compensation: for the hit tests of one shot the other players stand where the shooter saw
// them, then go back where they are.
#include <algorithm>
#include <cmath>

#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

bool g_antilagCulls = true;

namespace {

constexpr int kAntilagMaxMsec = 400;
// Room for rounding between the corridor, the archive's bounds and the interpolated origin.
constexpr float kReachMargin = 1.0f;
constexpr uint8_t kMovedInFull = 1;
constexpr uint8_t kMovedForShot = 2;

bool AntilagOn() { return gameDvars.g_antilag ? gameDvars.g_antilag->current.enabled : true; }

bool Rewindable(const gentity *ent) {
  const gclient_t *client = ent->client;
  return client && client->connected == CON_CONNECTED && client->sess.sessionState == SESS_STATE_PLAYING;
}

// Whether the segment from start to end, grown by halfSize, meets the box (slab test).
bool SegmentMeetsBox(const antilag_corridor_t &c, const float *mins, const float *maxs) {
  float enter = 0.0f, leave = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float lo = mins[i] - c.halfSize[i] - kReachMargin, hi = maxs[i] + c.halfSize[i] + kReachMargin;
    const float s = c.start[i], d = c.end[i] - c.start[i];
    if (d == 0.0f) {
      if (s < lo || s > hi) return false;
      continue;
    }
    float t0 = (lo - s) / d, t1 = (hi - s) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

// Whether traces in the corridor may reach the player where it stands or wherever the archive's
// origins of the window put it.
bool MayReach(const antilag_corridor_t &c, int clientNum, const gentity *ent) {
  float originMins[3], originMaxs[3];
  if (!SV_GetClientPositionBounds(clientNum, originMins, originMaxs)) return true;
  float nowMins[3], nowMaxs[3], relMins[3], relMaxs[3];
  SV_GetEntityTraceBox(ent, nowMins, nowMaxs, relMins, relMaxs);
  if (SegmentMeetsBox(c, nowMins, nowMaxs)) return true;
  float mins[3], maxs[3];
  for (int i = 0; i < 3; ++i) mins[i] = originMins[i] + relMins[i], maxs[i] = originMaxs[i] + relMaxs[i];
  return SegmentMeetsBox(c, mins, maxs);
}

bool Finite(const antilag_corridor_t &c) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(c.start[i]) || !std::isfinite(c.end[i]) || !std::isfinite(c.halfSize[i])) return false;
  return true;
}

}  // namespace

bool G_AntilagRewinds(int gameTime) {
  const int back = level.time - gameTime;
  const dvar_t *fps = Dvar_FindVar("sv_fps");
  const int frameMsec = fps && fps->current.integer > 0 ? 1000 / fps->current.integer : 50;
  return back <= kAntilagMaxMsec && back > frameMsec;
}

void G_RewindClientsForShot(int gameTime, antilag_saved_t *store) { G_RewindClientsForShot(gameTime, nullptr, store); }

void G_RewindClientsForShot(int gameTime, const antilag_corridor_t *corridor, antilag_saved_t *store) {
  *store = {};
  if (!AntilagOn() || !G_AntilagRewinds(gameTime)) return;
  const bool cull = corridor && Finite(*corridor);
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity *ent = &g_entities[i];
    if (!Rewindable(ent)) continue;
    // An unlinked player is linked by the rewind and the restore alike; only linked ones are left.
    if (cull && ent->linked && !MayReach(*corridor, i, ent)) continue;
    float origin[3];
    // Where the snapshot archive saw the player at the shot's time (interpolated between frames).
    if (!SV_GetClientPositionAtTime(i, gameTime, origin)) continue;
    Vec3Copy(ent->currentOrigin, store->origins[i]);
    if (corridor) {
      Vec3Copy(origin, ent->currentOrigin);
      SV_RelinkMovedEntity(ent);
      store->moved[i] = kMovedForShot;
    } else {
      SV_UnlinkEntity(ent);
      Vec3Copy(origin, ent->currentOrigin);
      SV_LinkEntity(ent);
      store->moved[i] = kMovedInFull;
    }
  }
}

void G_RestoreRewoundClients(const antilag_saved_t *store) {
  if (!AntilagOn()) return;
  for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) {
    if (!store->moved[i]) continue;
    gentity *ent = &g_entities[i];
    if (store->moved[i] == kMovedForShot) {
      Vec3Copy(store->origins[i], ent->currentOrigin);
      SV_RelinkMovedEntity(ent);
      continue;
    }
    SV_UnlinkEntity(ent);
    Vec3Copy(store->origins[i], ent->currentOrigin);
    SV_LinkEntity(ent);
  }
}
