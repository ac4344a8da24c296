// Least form of the world objects' services; the world objects replace it.
#include "worldobjects/worldobjects_public.h"

void DynEnt_LoadEntities() {}
// No client dynamic entities exist yet.
void DynEntCl_Frame(int) {}
void DynEntCl_ViewStep() {}

// No destructible records and no dynamic entities exist yet: nothing is freed and no trace is
// clipped, but the point trace still clamps its fraction.
#include "collision/collision_public.h"

void Destructible_Free(destructible_t *) {}
// No pieces take any of it: the entity keeps the whole damage.
float Destructible_RadiusDamage(gentity *, const float *, float damage, float, float, int, gentity *) { return damage; }
void DynEnt_ClipPointTrace(const float *, const float *, int, trace_t *results) {
  if (results->fraction > 1.0f) results->fraction = 1.0f;
}
void DynEnt_ClipMoveTrace(const float *, const float *, const float *, const float *, int, trace_t *) {}

void DynEnt_BulletDamage(int, int, int) {}
