/*
 * Forwards a renderer world to the zone writer's DescribeWorld and returns its description.
 */
#include "gfx/world_zone_fixture.h"

#include "zonewriter/zone_writer_world_describe.h"

namespace worldzone {
zonewriter::GfxMapDesc Describe(const gfx_world_t &world) { return zonewriter::DescribeWorld(world); }
}  // namespace worldzone
