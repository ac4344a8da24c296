#pragma once
// The vehicles' face to the game: what freeing an entity asks of them.
struct gentity;

// Releases the script vehicle record of an entity.
void G_VehFreeEntity(gentity *ent);
