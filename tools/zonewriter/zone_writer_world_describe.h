#pragma once
// Zone writer: the renderer's world a map file gave, described for a zone's world record.
#include <functional>

#include "gfx/gfx_world.h"
#include "zonewriter/zone_writer_world.h"

namespace zonewriter {
// Fills a world material's description once, on its first use (the name is set already); without
// it the zone names the material alone.
using WorldMaterialFiller = std::function<void(const material_t &, MaterialDesc *)>;
// Materials and static models become named assets of the zone; lightmaps become images carrying
// their texels.
GfxMapDesc DescribeWorld(const gfx_world_t &world, const WorldMaterialFiller &fill = {});
}  // namespace zonewriter
