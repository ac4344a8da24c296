// Least form of the item set-up until items land: a weapon placed in the map stays a plain
// entity with its fields and the weapon's number.
#include "game/game_public.h"

void G_SpawnItem(gentity *ent, int weapon) { ent->s.weapon = weapon; }

// The item rows' operations: a touch only takes back the pickup request; nothing is picked up yet.
void Touch_Item(gentity *item, gentity *, int) { item->turretActive = 0; }
void G_DroppedItemThink(gentity *) {}
void FinishSpawningItem(gentity *) {}
void G_ItemEntInfoText(gentity *, const float *) {}
