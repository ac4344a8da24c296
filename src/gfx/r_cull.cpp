// Culling tests over 20-byte planes whose corner offsets were set when the plane was made, so a box
// test reads one corner per plane.
#include "gfx/r_cull.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/r_scene.h"
#include "universal/universal_public.h"

namespace {
// Indexed by client slot, then by view. View 0 is the one that the point and segment tests at the
// end of this file read.
gfx_view_frustum_t g_frusta[GFX_MAX_LOCAL_CLIENTS][GFX_CULL_VIEWS];
// Each thread has its own copy starting at 0, so a thread that works for another view has to set
// it first.
thread_local int t_cullView = 0;
// Every frustum starts not set up.
struct FrustaStart {
  // Static storage starts zeroed, which would read as a frustum with 0 planes. The reset stores -1
  // to mark the slots as not set up.
  FrustaStart() { R_ResetViewFrusta(); }
} g_frustaStart;

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float PlaneDist(const gfx_cull_plane_t &plane, const float *p) { return Dot(plane.normal, p) + plane.dist; }

// A dvar that does not exist, or is not a bool, counts as off, so culling stays active.
bool WarmDpvs() {
  const dvar_t *warm = Dvar_FindVar("r_warm_dpvs");
  return warm && warm->type == DVAR_TYPE_BOOL && warm->current.enabled;
}

int ClampClient(int localClientNum) {
  return localClientNum < 0 ? 0 : (localClientNum >= GFX_MAX_LOCAL_CLIENTS ? GFX_MAX_LOCAL_CLIENTS - 1 : localClientNum);
}

const gfx_view_frustum_t &Camera(int localClientNum) { return g_frusta[ClampClient(localClientNum)][0]; }
// Reads the "not set up" value -1 as 0 planes. The loops over the camera planes then run no pass,
// and nothing is culled.
int CameraPlanes(const gfx_view_frustum_t &f) { return f.planeCount < 0 ? 0 : f.planeCount; }

// The extreme of a unimodal sequence around a convex polygon: start at the better end and walk on
// while the values keep improving.
template <typename Better>
float PolygonExtreme(int count, const gfx_cull_plane_t &plane, const float (*points)[3], Better better) {
  // With no points there is no distance to report, and points[count - 1] would lie before the
  // array, so 0 is returned first.
  if (count <= 0) return 0;
  const float first = PlaneDist(plane, points[0]);
  const float last = PlaneDist(plane, points[count - 1]);
  float best;
  // The first and last points are neighbours on the polygon, so the better of them shows which way
  // the values improve. For a maximum over distances 1, 3, 5, 2, the last (2) beats the first (1),
  // the walk goes back to 5 and stops at 3. A neighbour with an equal value also ends the walk.
  if (better(last, first)) {
    best = last;
    for (int i = count - 2; i >= 0; --i) {
      const float d = PlaneDist(plane, points[i]);
      if (!better(d, best)) break;
      best = d;
    }
  } else {
    best = first;
    for (int i = 1; i < count; ++i) {
      const float d = PlaneDist(plane, points[i]);
      if (!better(d, best)) break;
      best = d;
    }
  }
  return best;
}
}  // namespace

void R_SetCullPlaneCornerOffsets(gfx_cull_plane_t *plane) {
  // Offsets 12, 16, 20 select maxs and 0, 4, 8 select mins. A normal of (1, -2, 0) gives 12, 4, 8:
  // maxs[0], mins[1], mins[2]. A zero component adds nothing to the distance, so either corner
  // would do there.
  for (int k = 0; k < 3; ++k) plane->cornerOffsets[k] = static_cast<uint8_t>(plane->normal[k] > 0.0f ? 12 + 4 * k : 4 * k);
  plane->pad = 0;
}

bool R_BoxOutsidePlanes(int planeCount, const float mins[3], const float maxs[3], const gfx_cull_plane_t *planes) {
  // Both corners must lie in one array, because the plane's byte offsets span mins and maxs
  // together. Offset 16 divided by 4 is box[4], which is maxs[1].
  float box[6];
  std::memcpy(box, mins, 12);
  std::memcpy(box + 3, maxs, 12);
  for (int i = 0; i < planeCount; ++i) {
    const gfx_cull_plane_t &p = planes[i];
    // This is the distance of the corner farthest along the normal; if it is not inside, no other
    // corner is. With normal (1, 0, 0), dist -10 and x from 2 to 8, it is 8 - 10 = -2, so the box
    // is outside.
    const float value = p.normal[0] * box[p.cornerOffsets[0] / 4] + p.normal[1] * box[p.cornerOffsets[1] / 4] +
                        p.normal[2] * box[p.cornerOffsets[2] / 4] + p.dist;
    if (value <= 0) return true;
  }
  // False does not prove that the box is visible: a box beyond a corner of the volume may straddle
  // each plane and still miss the volume.
  return false;
}

bool R_CullBoxWithPlanes(int planeCount, const float mins[3], const float maxs[3], const gfx_cull_plane_t *planes) {
  if (WarmDpvs()) return false;
  return R_BoxOutsidePlanes(planeCount, mins, maxs, planes);
}

bool R_CullBoxWithPlanes(int planeCount, const float box[6], const gfx_cull_plane_t *planes) {
  return R_CullBoxWithPlanes(planeCount, box, box + 3, planes);
}

bool R_CullSphereWithPlanes(int planeCount, const float centre[3], float radius, const gfx_cull_plane_t *planes) {
  // The radius is compared with a plane distance, so the normals must have unit length, as
  // R_BuildFrustumPlanes makes them. r_warm_dpvs has no effect here.
  for (int i = 0; i < planeCount; ++i)
    if (PlaneDist(planes[i], centre) + radius <= 0) return true;
  return false;
}

bool R_PolygonOutsidePlanes(const float (*points)[3], int count, int planeCount, const gfx_cull_plane_t *planes) {
  if (count <= 0) return true;
  for (int p = 0; p < planeCount; ++p) {
    bool anyInside = false;
    // Stops at the first vertex inside. A vertex exactly on the plane, at distance 0, does not
    // count as inside.
    for (int i = 0; i < count && !anyInside; ++i) anyInside = PlaneDist(planes[p], points[i]) > 0;
    if (!anyInside) return true;
  }
  return false;
}

int R_ClipPolygonByPlane(const gfx_cull_plane_t &plane, const float (*in)[3], int count, float (*out)[3],
                         const float (**kept)[3]) {
  constexpr float kEpsilon = 0.001f;
  float dist[GFX_CLIP_POLYGON_MAX];
  int side[GFX_CLIP_POLYGON_MAX];  // -1 back, 0 on the plane, 1 front
  // The two arrays above have a fixed size, so surplus input points are dropped before anything is
  // written to them.
  if (count > GFX_CLIP_POLYGON_MAX) count = GFX_CLIP_POLYGON_MAX;
  bool anyFront = false, anyBack = false;
  for (int i = 0; i < count; ++i) {
    // The shift moves the cut 0.001 to the inner side. In terms of the unshifted distance, a
    // vertex is behind below 0, on the plane from 0 to 0.002, and in front above 0.002.
    dist[i] = PlaneDist(plane, in[i]) - kEpsilon;
    side[i] = dist[i] < -kEpsilon ? -1 : (dist[i] > kEpsilon ? 1 : 0);
    anyFront |= side[i] > 0;
    anyBack |= side[i] < 0;
  }
  *kept = out;
  // A polygon with vertices only on or behind the plane is dropped whole, so one lying in the
  // plane gives 0 points.
  if (!anyFront) return 0;
  if (!anyBack) {
    *kept = in;
    return count;
  }
  int n = 0;
  // Counts every point but writes only while there is room in `out`; the return below limits the
  // count to what was written.
  auto append = [&](const float *p) {
    if (n < GFX_CLIP_POLYGON_MAX) std::memcpy(out[n], p, 12);
    ++n;
  };
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    if (side[i] >= 0) append(in[i]);
    // Negative only when one end is in front and the other behind. An edge that ends on the plane
    // adds no cut point, since that vertex is already kept by itself.
    if (side[i] * side[j] < 0) {
      // The signs differ, so the divisor cannot be 0 and t lies between 0 and 1. Shifted distances
      // of 4 and -2 give t = 4 / 6, two thirds of the way from i to j.
      const float t = dist[i] / (dist[i] - dist[j]);
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = in[i][k] + (in[j][k] - in[i][k]) * t;
      append(p);
    }
  }
  return n < GFX_CLIP_POLYGON_MAX ? n : GFX_CLIP_POLYGON_MAX;
}

// The points must be in order around a convex polygon, because the search stops at the first value
// that does not improve.
float R_PolygonMaxPlaneDistance(int count, const gfx_cull_plane_t &plane, const float (*points)[3]) {
  return PolygonExtreme(count, plane, points, [](float a, float b) { return a > b; });
}

float R_PolygonMinPlaneDistance(int count, const gfx_cull_plane_t &plane, const float (*points)[3]) {
  return PolygonExtreme(count, plane, points, [](float a, float b) { return a < b; });
}

void R_BuildFrustumPlanes(gfx_cull_plane_t *out, int count, const float matrix[4][4], const float (*clipPlanes)[4]) {
  for (int p = 0; p < count; ++p) {
    const float *c = clipPlanes[p];
    gfx_cull_plane_t &plane = out[p];
    // A point p maps to clip space as the row vector (p, 1) times the matrix, so its dot product
    // with c equals p dotted with the matrix times c. That product is the plane in the space of p:
    // rows 0 to 2 give the normal, row 3 gives dist.
    for (int k = 0; k < 3; ++k)
      plane.normal[k] = matrix[k][0] * c[0] + matrix[k][1] * c[1] + matrix[k][2] * c[2] + matrix[k][3] * c[3];
    plane.dist = matrix[3][0] * c[0] + matrix[3][1] * c[1] + matrix[3][2] * c[2] + matrix[3][3] * c[3];
    float length = std::sqrt(Dot(plane.normal, plane.normal));
    // Avoids dividing by zero; a zero normal stays zero.
    if (length == 0) length = 1;
    for (float &v : plane.normal) v /= length;
    // Dividing dist by the same length keeps the plane in place and turns its values into true
    // distances. Normal (0, 3, 4) with dist 10 becomes (0, 0.6, 0.8) with dist 2.
    plane.dist /= length;
    // The box test trusts these offsets, so they have to be set again whenever a normal changes
    // sign.
    R_SetCullPlaneCornerOffsets(&plane);
  }
}

gfx_view_frustum_t &R_ViewFrustum(int localClientNum, int index) {
  // Out-of-range arguments are clamped to the nearest slot: view 7 gives view 2. The result refers
  // to the shared slot, so writes through it change what later tests see.
  return g_frusta[ClampClient(localClientNum)][index < 0 ? 0 : (index >= GFX_CULL_VIEWS ? GFX_CULL_VIEWS - 1 : index)];
}

void R_ResetViewFrusta() {
  for (auto &slot : g_frusta)
    for (gfx_view_frustum_t &f : slot) {
      f = {};
      f.planeCount = -1;
    }
}

void R_SetThreadCullView(int view) { t_cullView = view; }
int R_ThreadCullView() { return t_cullView; }

bool R_CullPointAndRadius(int localClientNum, const float point[3], float margin) {
  const gfx_view_frustum_t &f = Camera(localClientNum);
  // A negative margin keeps points behind the plane: with -50, a point is culled once it is more
  // than 50 units outside one plane.
  for (int i = 0; i < CameraPlanes(f); ++i)
    if (PlaneDist(f.planes[i], point) < margin) return true;
  return false;
}

bool R_CullSegmentForView(int localClientNum, const float a[3], const float b[3]) {
  const gfx_view_frustum_t &f = Camera(localClientNum);
  // Both ends must be more than 100 units behind the same plane. Ends that are behind different
  // planes keep the segment, as its middle may still cross the view.
  for (int i = 0; i < CameraPlanes(f); ++i)
    if (PlaneDist(f.planes[i], a) < -100 && PlaneDist(f.planes[i], b) < -100) return true;
  return false;
}

bool R_PointCulledInAllViews(const float point[3], float margin) {
  const int clients = R_RendererConfig().maxClientViews;
  // At least one view is tested even when the configured count is 0, and never more than there are
  // slots.
  const int count = clients < 1 ? 1 : (clients > GFX_MAX_LOCAL_CLIENTS ? GFX_MAX_LOCAL_CLIENTS : clients);
  for (int c = 0; c < count; ++c) {
    const gfx_view_frustum_t &f = Camera(c);
    // A view without planes can cull nothing, so the point counts as visible. It also means
    // planeCount is positive in the loop below.
    if (CameraPlanes(f) == 0) return false;
    bool culled = false;
    for (int i = 0; i < f.planeCount && !culled; ++i) culled = PlaneDist(f.planes[i], point) < margin;
    if (!culled) return false;
  }
  return true;
}
