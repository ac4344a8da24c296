// Lag compensation: for the hit tests of one shot the other players stand where the shooter saw
// them, then go back where they are.
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kAntilagMaxMsec = 400;

bool AntilagOn() { return gameDvars.g_antilag ? gameDvars.g_antilag->current.enabled : true; }

}  // namespace

bool G_AntilagRewinds(int gameTime) {
  const int back = level.time - gameTime;
  const dvar_t *fps = Dvar_FindVar("sv_fps");
  const int frameMsec = fps && fps->current.integer > 0 ? 1000 / fps->current.integer : 50;
  return back <= kAntilagMaxMsec && back > frameMsec;
}

void G_RewindClientsForShot(int gameTime, antilag_saved_t *store) {
  *store = {};
  if (!AntilagOn() || !G_AntilagRewinds(gameTime)) return;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity *ent = &g_entities[i];
    const gclient_t *client = ent->client;
    if (!client || client->connected != CON_CONNECTED || client->sess.sessionState != SESS_STATE_PLAYING) continue;
    float origin[3];
    // Where the snapshot archive saw the player at the shot's time (interpolated between frames).
    if (!SV_GetClientPositionAtTime(i, gameTime, origin)) continue;
    SV_UnlinkEntity(ent);
    Vec3Copy(ent->currentOrigin, store->origins[i]);
    Vec3Copy(origin, ent->currentOrigin);
    SV_LinkEntity(ent);
    store->moved[i] = 1;
  }
}

void G_RestoreRewoundClients(const antilag_saved_t *store) {
  if (!AntilagOn()) return;
  for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) {
    if (!store->moved[i]) continue;
    gentity *ent = &g_entities[i];
    SV_UnlinkEntity(ent);
    Vec3Copy(store->origins[i], ent->currentOrigin);
    SV_LinkEntity(ent);
  }
}
