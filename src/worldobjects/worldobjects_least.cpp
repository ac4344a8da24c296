// Least form of the world objects' services; the world objects replace it.
#include "worldobjects/worldobjects_public.h"


// No destructible records exist yet: nothing is freed.
#include "collision/collision_public.h"

void Destructible_Free(destructible_t *) {}
// No pieces take any of it: the entity keeps the whole damage.
float Destructible_RadiusDamage(gentity *, const float *, float damage, float, float, int, gentity *) { return damage; }

