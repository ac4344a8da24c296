#pragma once
// The zone writer's description of a renderer world, so a world loaded from a map file can be
// written into a zone and read back.
#include "gfx/gfx_world.h"
#include "zonewriter/zone_writer_world.h"

namespace worldzone {
// Materials and static models become named assets of the zone; lightmaps become images carrying
// their texels.
zonewriter::GfxMapDesc Describe(const gfx_world_t &world);
}  // namespace worldzone
