#pragma once
// World surface and static-model queries by box, by plane set and by a segment with a radius,
// through the cell tree, each cell's cull groups and each cell's AABB tree. Callers pass the lists
// and a visited-cell buffer; nothing is allocated.
#include <cstdint>
#include <span>

#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"

typedef bool (*gfx_surface_filter_t)(const gfx_surface_t *surface, void *context);
typedef bool (*gfx_static_model_filter_t)(int staticModel, void *context);

constexpr int GFX_CAPSULE_SURFACES_MAX = 256;

// Bytes of a visited-cell buffer for the world: one bit per cell.
inline size_t R_VisitedCellBytes(const gfx_world_t &world) { return (world.cells.size() + 7) / 8; }

// One list (listCount 1) or two lists, each with its filter, filled up to `capacity` each; the
// counts are in and out. A cell whose bit is set in `visited` is not searched again.
void R_BoxSurfaces(const gfx_world_t &world, const float mins[3], const float maxs[3],
                   const gfx_surface_filter_t *filters, void *context, const gfx_surface_t ***lists, int capacity,
                   int *counts, int listCount, std::span<uint8_t> visited);
void R_BoxStaticModels(const gfx_world_t &world, const float mins[3], const float maxs[3],
                       gfx_static_model_filter_t filter, void *context, uint16_t *list, int capacity, int *count,
                       std::span<uint8_t> visited);
// The surfaces of one cell not outside the plane set.
void R_PlaneSetSurfaces(const gfx_world_t &world, int cellIndex, const gfx_cull_plane_t *planes, int planeCount,
                        gfx_surface_filter_t filter, void *context, const gfx_surface_t **list, int capacity,
                        int *count, std::span<uint8_t> visited);
// The surfaces near the segment: the cells it passes within `radius` of, searched with the five
// planes. Returns the count (at most 256).
int R_CapsuleSurfaces(const gfx_world_t &world, const float start[3], const float end[3], float radius,
                      const gfx_cull_plane_t *planes, gfx_surface_filter_t filter, void *context,
                      const gfx_surface_t **list);
