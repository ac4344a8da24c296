#pragma once
// What the destructibles' own files share.
#include "worldobjects/worldobjects_public.h"

// Means of death of the shared numbering that the pieces treat apart.
constexpr int DESTRUCTIBLE_MOD_GRENADE = 3;
constexpr int DESTRUCTIBLE_MOD_GRENADE_SPLASH = 4;
constexpr int DESTRUCTIBLE_MOD_PROJECTILE_SPLASH = 6;
constexpr int DESTRUCTIBLE_MOD_EXPLOSIVE = 15;
constexpr int DESTRUCTIBLE_MOD_BURNED = 17;
constexpr int DESTRUCTIBLE_EVENT_BULLET_HIT = 50;
constexpr int DESTRUCTIBLE_EVENT_EXPLOSION_HIT = 51;
// Constraint kinds a piece's first constraint may have.
constexpr int DESTRUCTIBLE_CONSTRAINT_SHAKE = 6;
constexpr int DESTRUCTIBLE_CONSTRAINT_LAUNCH = 7;

int DestructibleCl_ClientTime(int localClientNum);
// The attach bone's world transform (its id returned) or the entity's axis and origin (0).
int DestructibleCl_GetPieceWorldTransform(const destructible_t *record, int piece, float axis[3][3], float *origin);
void DestructibleCl_ReleaseSpringRow(destructible_t *record);
void DestructibleCl_ResetSprings();
int DestructibleCl_ForEachRecord(void (*visit)(destructible_t *record));
bool Destructible_HasChanged(const destructible_t *record);
void Destructible_WriteGameStateRecords(msg_t *msg, const destructible_t *records, int count);

// Damage and health values come from files scaled by floats of the files: converted within range,
// so that no value from a file overflows the conversion (NaN counts as 0).
inline int DestructibleFloatToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 1073741824.0f) return 1073741824;
  if (v <= -1073741824.0f) return -1073741824;
  return static_cast<int>(v);
}
