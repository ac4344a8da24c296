#pragma once
// The map writer's renderer lumps: surfaces from the visible faces of brushes and terrain, a simple
// bake of lightmaps and light grid (ambient plus the sun, shadowed by the brushes), cells, portals,
// cull groups and AABB trees.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "mapwriter/mapwriter.h"

namespace mapwriter {

struct RendererWorld {
  std::vector<int16_t> leafCells;                             // per leaf, -1 outside every cell
  std::vector<std::pair<uint16_t, uint16_t>> modelSurfaces;  // per model (the world first): start, count
  std::map<uint32_t, std::vector<uint8_t>> lumps;
};

// `leafRegions` are the BSP leafs' boxes; `addPlane` gives a collision plane's index.
RendererWorld BuildRendererWorld(const MapDescription &desc, const std::vector<std::pair<Vec3, Vec3>> &leafRegions,
                                 const std::function<uint32_t(const Vec3 &, float)> &addPlane);

}  // namespace mapwriter
