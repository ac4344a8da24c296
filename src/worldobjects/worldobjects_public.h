#pragma once
// World objects. Least declarations for the collision map load (definitions in
// dynent_least_collision.cpp); the world-objects work replaces them.

// Spawns the map's dynamic entities from the map file's entity lump.
void DynEnt_LoadEntities();
