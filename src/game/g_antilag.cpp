// Lag compensation: for the hit tests of one shot the other players stand where the shooter saw
// them, then go back where they are.
#include <algorithm>
#include <bit>
#include <cmath>

#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

bool g_antilagCulls = true;

namespace {

constexpr int kAntilagMaxMsec = 400;
constexpr uint8_t kMovedInFull = 1;
constexpr uint8_t kMovedForShot = 2;

bool AntilagOn() { return gameDvars.g_antilag ? gameDvars.g_antilag->current.enabled : true; }

bool Rewindable(const gentity *ent) {
  const gclient_t *client = ent->client;
  return client && client->connected == CON_CONNECTED && client->sess.sessionState == SESS_STATE_PLAYING;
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
  const int count = std::clamp(level.maxclients, 0, CLIENT_SLOT_COUNT);
  // The players traces in the corridor may reach, now or wherever the archive saw them lately,
  // and the unlinked ones (linked by the rewind and the restore alike); the rest stay put.
  const uint64_t slots = count == CLIENT_SLOT_COUNT ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  const uint64_t moving = corridor && Finite(*corridor)
                              ? SV_ClientsInReachOfSegment(corridor->start, corridor->end, corridor->halfSize, count)
                              : slots;
  for (uint64_t rest = moving & slots; rest; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    gentity *ent = &g_entities[i];
    if (!Rewindable(ent)) continue;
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
