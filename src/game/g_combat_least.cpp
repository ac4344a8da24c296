// Least forms of the calls the damage code makes into actors, vehicles, destructibles, turrets, the
// player animation script until those are built.
#include "game/g_combat_local.h"
#include "worldobjects/worldobjects_public.h"

bool G_ActorIsAlive(const gentity *) { return true; }
// The dyn-ents are built: their static copies take the radius damage.
void G_DynEntRadiusDamage(const float *origin, float radius, float coneAngleCos, const float *coneDirection,
                          float innerDamage, float outerDamage) {
  DynEnt_RadiusDamage(origin, radius, coneAngleCos, coneDirection, innerDamage, outerDamage);
}
int G_VehicleHitFromUnderneath(const gentity *, const float *, int) { return 0; }
int G_DestructibleDamage(gentity *, const float *, const float *, int damage, int, int) { return damage; }
void G_SentientDied(sentient_t *) {}
void G_VehicleUnlinkPlayer(gentity *, const char *) {}
int G_PlayerDeathAnimation(gentity *) { return -1; }
void G_SetLastStandAnimCondition(gentity *, int) {}
int G_VehicleSeatGunnerWeapon(const gentity *, int) { return 0; }
