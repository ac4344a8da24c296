// Which entities traces test against their animated model's collision.
#include "bgame/bgame_public.h"

namespace {
constexpr int SOLID_BRUSHMODEL = 0xFFFFFF;
}

bool BG_EntityUsesModelCollision(const entity_state_t *s) {
  if (s->eType == ET_VEHICLE || s->eType == ET_VEHICLE_CORPSE) return true;
  if (s->solid == SOLID_BRUSHMODEL || s->eType == ET_ACTOR || s->eType == ET_PLAYER) return false;
  return true;
}
