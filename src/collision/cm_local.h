#pragma once
// Internal to the collision world.
#include "collision/collision_public.h"

// The all-zero row that CM_ClusterVisibility hands out for clusters outside the visibility data.
void CM_SetOutOfRangeVisibilityRow(uint8_t *row);

// The disk load's steps, in the order CM_LoadMap runs them.
void CM_LoadMapData(const char *name);
void CM_LoadStaticModels();
