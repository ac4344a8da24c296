// Least dynamic-entity spawn: no dynamic entities yet; the world-objects work replaces this file.
#include "worldobjects/worldobjects_public.h"

void DynEnt_LoadEntities() {}
