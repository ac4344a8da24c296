#pragma once
// Visibility through cells and portals: the view's frustum and eye, the portal walk that narrows
// the frustum at each portal and queues each reached cell's cull commands on the workers, the sun
// caster rows, the cell linking of dynamic entities, and the cell static pass.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"

struct gfx_view_parms_t;
struct gfx_view_info_t;

constexpr int GFX_PORTAL_HULL_BUFFERS = 256;
constexpr int GFX_PORTAL_HULL_POINTS = 64;
constexpr int GFX_PORTAL_QUEUE_MAX = 256;
constexpr int GFX_PORTAL_PLANE_POOL = 2048;
constexpr int GFX_PORTAL_PLANE_POOL_FLUSH = 2032;  // a walk step adds at most 16 planes
constexpr float GFX_EYE_IN_PORTAL_DIST = 0.125f;

// The walk's eye: a point (eyeW 1) or, for the sun, the negated sun direction (eyeW 0).
struct gfx_vis_eye_t {
  float eyeOrigin[3];
  float eyeW;
  bool isDirectional;
  const gfx_cull_plane_t *nearPlane;  // null for the sun
  const gfx_cull_plane_t *farPlane;   // null without a far distance and for the sun
};
const gfx_vis_eye_t &R_VisEye();

// Command 5, "cell static".
struct gfx_cell_static_cmd_t {
  const gfx_world_cell_t *cell;
  const gfx_cull_plane_t *planes;
  uint8_t planeCount;
  uint8_t frustumPlaneCount;  // leading planes that are the view frustum's own
  uint16_t viewIndex;
};
// Commands 6 ("cell scene ent"), 7 ("cell dyn model") and 8 ("cell dyn brush").
struct gfx_cell_ent_cmd_t {
  const gfx_cull_plane_t *planes;
  int32_t cellIndex;
  uint8_t planeCount;
  uint8_t frustumPlaneCount;
  uint16_t viewIndex;
};
static_assert(sizeof(gfx_cell_static_cmd_t) == 24 && sizeof(gfx_cell_ent_cmd_t) == 16, "cell command records");

// The view frustum (four side planes from the view-projection matrix, the near plane 0.1 behind the
// eye, the far plane when there is a far distance) of the local client's slot, and the eye.
void R_SetupViewFrustum(int localClientNum, const gfx_view_parms_t *view);
// The cell holding the point in the attached world, -1 outside every cell or without a world.
int R_CellForPoint(const float point[3]);
// The world part of a view's visibility from the eye's cell: every cell while r_warm_dpvs is set,
// else the visible cells; then the sky surfaces for view 0 when the view has a far plane.
void R_CullWorldForView(gfx_view_info_t *view, int eyeCell);
void R_FindVisibleCells(int eyeCell);
void R_QueueAllCells();
// The sun's shadow view: with sm_strictCull the cells the main view's visible cells cast into.
void R_QueueShadowCasterCells();
// Once per attached world: which cells each cell reaches walking towards the sun.
void R_BuildSunCasterBits();
// Queues commands 5, 7, 6 and 8 for a cell, for the calling thread's view.
void R_AddCellCullWork(int cellIndex, const gfx_cull_plane_t *planes, int planeCount, int frustumPlaneCount);
// The last walk's visible cells: bit c of word c / 32, least significant first.
const std::vector<uint32_t> &R_VisibleCellBits();
bool R_CellVisible(int cellIndex);
// Planes of the pool in use (tests watch it start over).
int R_PortalPlanePoolUsed();
// Forgets the walk's per-world state (called when a world goes).
void R_ResetVisibility();
// A frame's start: its walks fill the plane pool from the beginning.
void R_BeginVisibilityFrame();

// The cell tree walked with a box: axial planes split the box, other planes pass it whole to both
// sides; `visit` gets every cell reached (a cell may come more than once).
template <typename Visit>
void R_WalkCellTreeWithBox(const gfx_world_t &world, const float mins[3], const float maxs[3], Visit &&visit);
// True as soon as the box reaches a leaf of `cellIndex`.
bool R_BoxTouchesCell(const gfx_world_t &world, int cellIndex, const float mins[3], const float maxs[3]);

// Dynamic entities (kind 0 models, 1 brushes) in the rows of dynEntCellBits.
void R_LinkDynEntToCells(int dynEntId, int kind, const float mins[3], const float maxs[3]);
void R_UnlinkDynEntFromCells(int dynEntId, int kind);
// The static models whose placement bounds overlap the box, from the AABB trees of the cells whose
// bounds overlap it; at most `capacity`. Returns the count.
int R_StaticModelsInBox(const float mins[3], const float maxs[3], uint16_t *out, int capacity);

// The cell static pass (command 5) and the sky surfaces of view 0.
void R_CellStaticWorker(const void *record);
void R_MarkSkySurfaces(const gfx_cull_plane_t *planes, int planeCount);

// ---- the template ----
// `budget`: the nodes a walk may still visit (a broken map's stream may share subtrees).
void R_WalkCellTreeNode(const gfx_world_t &world, size_t at, float *box, int depth, size_t *budget,
                        void (*visit)(void *, int), void *context);
template <typename Visit>
void R_WalkCellTreeWithBox(const gfx_world_t &world, const float mins[3], const float maxs[3], Visit &&visit) {
  float box[6] = {mins[0], mins[1], mins[2], maxs[0], maxs[1], maxs[2]};
  using V = std::remove_reference_t<Visit>;
  auto thunk = [](void *context, int cell) { (*static_cast<V *>(context))(cell); };
  size_t budget = world.cellTree.size();
  R_WalkCellTreeNode(world, 0, box, 0, &budget, thunk, const_cast<void *>(static_cast<const void *>(&visit)));
}
