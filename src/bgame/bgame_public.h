#pragma once
// Shared game rules.
#include "universal/universal_public.h"

void BG_UpdateWindGusts(int msec);
void BG_RebuildWeaponAmmoTables();
// The shared game rules' face.
#include "bgame/bg_public.h"

// True when traces test an entity against its animated model's collision: vehicles and their
// corpses do, brush entities, actors and players do not, every other entity does.
bool BG_EntityUsesModelCollision(const entity_state_t *s);
