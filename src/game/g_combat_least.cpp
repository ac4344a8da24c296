// Least forms of the calls the damage code makes into actors, vehicles, destructibles, turrets, the
// player animation script and missiles until those are built.
#include "game/g_combat_local.h"

bool G_ActorIsAlive(const gentity *) { return true; }
int G_VehicleHitFromUnderneath(const gentity *, const float *, int) { return 0; }
int G_DestructibleDamage(gentity *, const float *, const float *, int damage, int, int) { return damage; }
void G_DynEntRadiusDamage(const float *, float, float, const float *, float, float) {}
void G_SentientDied(sentient_t *) {}
void G_VehicleUnlinkPlayer(gentity *, const char *) {}
int G_PlayerDeathAnimation(gentity *) { return -1; }
gentity *G_FireGrenade(gentity *, const float *, const float *, int, uint8_t, int, int) { return nullptr; }
void G_SetLastStandAnimCondition(gentity *, int) {}
void G_GetWeaponSpread(const player_state_t *, const weapon_def_t *def, float *minSpread, float *maxSpread) {
  *minSpread = def->hipSpreadStandMin;
  *maxSpread = def->hipSpreadMax;
}
gentity *G_FireRocket(const float *, const float *, int, gentity *, const float *, gentity *, const float *) {
  return nullptr;
}
void G_FireFlameThrower(const weapon_aim_t *, gentity *) {}
