#pragma once
// Culling: boxes, spheres, points and polygons against plane sets, frustum planes from a matrix,
// polygon clipping, and the per-view frustum slots of the views being rendered.
#include <cstdint>

// A point p is inside when normal . p + dist > 0. cornerOffsets are the byte offsets, into a box
// stored as {mins[3], maxs[3]}, of the coordinate farthest along the normal on each axis.
struct gfx_cull_plane_t {
  float normal[3];
  float dist;
  uint8_t cornerOffsets[3];
  uint8_t pad;
};
static_assert(sizeof(gfx_cull_plane_t) == 20, "culling planes are 20 bytes");

constexpr int GFX_FRUSTUM_MAX_PLANES = 14;
constexpr int GFX_CULL_VIEWS = 3;  // the camera and the two sun-shadow partitions
constexpr int GFX_CLIP_POLYGON_MAX = 128;

// One frustum of a view slot; planeCount -1 while the frustum is not set up.
struct gfx_view_frustum_t {
  uint32_t flags;
  gfx_cull_plane_t planes[GFX_FRUSTUM_MAX_PLANES];
  int32_t planeCount;
};

// Fills the corner offsets from the signs of the normal (+0 counts as not positive).
void R_SetCullPlaneCornerOffsets(gfx_cull_plane_t *plane);
// A box is {mins[3], maxs[3]}. Culled when one plane has the box wholly on its outer side (the
// corner farthest along the normal at most on the plane); never culled while r_warm_dpvs is set.
bool R_CullBoxWithPlanes(int planeCount, const float box[6], const gfx_cull_plane_t *planes);
bool R_CullBoxWithPlanes(int planeCount, const float mins[3], const float maxs[3], const gfx_cull_plane_t *planes);
// The same test without the shader-warming exception.
bool R_BoxOutsidePlanes(int planeCount, const float mins[3], const float maxs[3], const gfx_cull_plane_t *planes);
// Culled when normal . centre + dist + radius <= 0 for one plane.
bool R_CullSphereWithPlanes(int planeCount, const float centre[3], float radius, const gfx_cull_plane_t *planes);
// True for an empty polygon, or when one plane has no vertex strictly inside.
bool R_PolygonOutsidePlanes(const float (*points)[3], int count, int planeCount, const gfx_cull_plane_t *planes);
// Keeps the part of the polygon inside the plane, writing at most 128 points to `out`. With no
// vertex behind the plane the input is kept as it is: *kept is `in` and nothing is copied;
// otherwise *kept is `out`. Returns the kept point count (0 when no vertex is in front).
int R_ClipPolygonByPlane(const gfx_cull_plane_t &plane, const float (*in)[3], int count, float (*out)[3],
                         const float (**kept)[3]);
// The largest and the smallest signed distance of a convex polygon's points to the plane.
float R_PolygonMaxPlaneDistance(int count, const gfx_cull_plane_t &plane, const float (*points)[3]);
float R_PolygonMinPlaneDistance(int count, const gfx_cull_plane_t &plane, const float (*points)[3]);
// One plane per 4-component clip-space plane, from a row-major 4x4 matrix.
void R_BuildFrustumPlanes(gfx_cull_plane_t *out, int count, const float matrix[4][4], const float (*clipPlanes)[4]);

// The frustum `index` (0..2) of a local client's view slot.
gfx_view_frustum_t &R_ViewFrustum(int localClientNum, int index);
// Every frustum of every slot back to "not set up", flags 0.
void R_ResetViewFrusta();
// The frustum index the calling thread works for (0 until set).
void R_SetThreadCullView(int view);
int R_ThreadCullView();
