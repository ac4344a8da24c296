// The server row of the shared movement's weapon-event operation: every shot a player's movement
// fires kicks the server's view of that player as the predicting client kicks its own.
#include "bgame/bgame_public.h"
#include "game/game_public.h"

void G_WeaponFireRecoilHook(int entityNum, int event) {
  if (event != EV_FIRE_WEAPON && event != EV_FIRE_WEAPON_LASTSHOT && event != EV_FIRE_WEAPON_MG42) return;
  if (entityNum < 0 || entityNum >= MAX_CLIENTS) return;
  gclient_t *client = g_entities[entityNum].client;
  if (!client) return;
  // The gun's kick belongs to the client's view model; the server keeps only the view's.
  float gunKickVelocity[3] = {0, 0, 0};
  BG_WeaponFireRecoil(&client->ps, gunKickVelocity, client->kickAngles);
}
