// Sun shadow partition placement.
#include "gfx/r_shadow_sun.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_tables.h"
#include "gfx/r_visibility.h"
#include "universal/universal_public.h"

namespace {
float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Starts inverted, so the first Add sets both ends of each axis. The stored bound is the first
// argument of std::min and std::max, which makes a NaN coordinate lose the comparison and leave
// the bounds alone.
struct bounds2_t {
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  void Add(const float p[2]) {
    minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]);
    minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
  }
};

// A float texel or pixel position as an int; a value no camera gives (not finite, far out of
// range) comes out clamped rather than undefined.
int ToInt(float v) {
  // NaN fails to equal itself. It has to go before the clamp, which would pass it through to a
  // cast with undefined behavior.
  if (!(v == v)) return 0;
  // The limit of 2^30 is half the int range, so the margin subtractions done on the result
  // afterwards cannot overflow.
  return static_cast<int>(std::clamp(v, -1073741824.0f, 1073741824.0f));
}
// Keeps the low 16 bits as a signed value, so a size outside the int16_t range wraps instead of
// clamping.
int Keep16(float v) { return static_cast<int>(static_cast<int16_t>(ToInt(v))); }

// Takes the hull in the light's plane and stores it relative to the eye `o`, scaled and moved to
// `offset`. Points numbered `firstExtra` or higher are flagged as extra, which
// R_SetupSunPartitionFrustum uses to pick the edges it keeps.
void BuildHull(const float (*points)[2], int count, int firstExtra, const float o[2], float scale,
               const float offset[2], gfx_sun_partition_t *out) {
  int order[GFX_SUN_HULL_MAX_POINTS];
  out->hullCount = R_ConvexHull2D(points, count, order);
  for (int h = 0; h < out->hullCount; ++h) {
    const float *p = points[order[h]];
    out->hull[h][0] = scale * (p[0] - o[0]) + offset[0];
    out->hull[h][1] = scale * (p[1] - o[1]) + offset[1];
    out->hullExtra[h] = order[h] >= firstExtra;
  }
}
}  // namespace

// Multiplies four clip-space corners, as row vectors, by the inverse view-projection. Clip z is 0
// on the near plane, so row 2 of the matrix drops out of the sum. The corners come out in order
// around the rectangle.
void R_UnprojectNearCorners(const float inv[4][4], float out[4][3]) {
  static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int c = 0; c < 4; ++c) {
    const float x = kCorners[c][0], y = kCorners[c][1];
    float p[4];
    for (int k = 0; k < 4; ++k) p[k] = x * inv[0][k] + y * inv[1][k] + inv[3][k];
    // A zero w would divide to infinity; 1 keeps the corner finite.
    const float w = p[3] != 0 ? p[3] : 1.0f;
    for (int k = 0; k < 3; ++k) out[c][k] = p[k] / w;
  }
}

// Writes indices into `points`, not coordinates, counterclockwise with y up, and returns how many.
// `order` needs room for GFX_SUN_HULL_MAX_POINTS entries. For the square (0,0), (1,0), (1,1),
// (0,1) the result is 0, 1, 2, 3. Points on one line give just the two ends, a single point gives
// 1, and no finite points give 0.
int R_ConvexHull2D(const float (*points)[2], int count, int *order) {
  if (count <= 0) return 0;
  int idx[GFX_SUN_HULL_MAX_POINTS];
  // The local arrays have a fixed size, so points past the maximum are ignored.
  count = std::min(count, GFX_SUN_HULL_MAX_POINTS);
  // A point that is not finite has no place in the order; it is left out.
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (std::isfinite(points[i][0]) && std::isfinite(points[i][1])) idx[kept++] = i;
  count = kept;
  if (count == 0) return 0;
  // By x, then y; an insertion sort, there are at most nine.
  auto before = [&](int a, int b) {
    return points[a][0] < points[b][0] || (points[a][0] == points[b][0] && points[a][1] < points[b][1]);
  };
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && before(idx[j], idx[j - 1]); --j) std::swap(idx[j], idx[j - 1]);
  // Positive when o, a, b turn left. Both passes pop the middle point when this is zero or
  // negative, which removes right turns and straight runs.
  auto cross = [&](int o, int a, int b) {
    return (points[a][0] - points[o][0]) * (points[b][1] - points[o][1]) -
           (points[a][1] - points[o][1]) * (points[b][0] - points[o][0]);
  };
  // Monotone chain: the lower then the upper hull, collinear points dropped.
  int hull[2 * GFX_SUN_HULL_MAX_POINTS];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    while (n >= 2 && cross(hull[n - 2], hull[n - 1], idx[i]) <= 0) --n;
    hull[n++] = idx[i];
  }
  // Walks back from the second-last point. `lower` is fixed at one past the finished lower chain,
  // so the pops here cannot remove a point of that chain.
  for (int i = count - 2, lower = n + 1; i >= 0; --i) {
    while (n >= lower && cross(hull[n - 2], hull[n - 1], idx[i]) <= 0) --n;
    hull[n++] = idx[i];
  }
  // A lone point skips the second pass and has no closing duplicate, hence the test.
  if (n > 1) --n;  // the first point closes the chain
  for (int i = 0; i < n; ++i) order[i] = hull[i];
  return n;
}

// Works in a plane seen along the sun, with x = -side and y = up. The camera's near corners and
// the eye give the shape of the view's footprint, which is sized to fill the near partition, while
// the far one uses texels `factor` times larger. `out` is cleared first because the matrices below
// set just their nonzero cells. The steps depend on each other: snap gives the origin texels,
// those give the clip offsets, and the offsets feed the matrices and hulls.
void R_PlaceSunShadowPartitions(const gfx_sun_shadow_input_t &in, gfx_sun_shadow_t *out) {
  *out = {};
  R_SunShadowAxes(in.sunDirection, out->forward, out->side, out->up);
  auto plane = [&](const float p[3], float q[2]) { q[0] = -Dot3(p, out->side), q[1] = Dot3(p, out->up); };

  // Depth: the view's 40,000-unit square over the world's height, one unit spare either side.
  float lo = FLT_MAX, hi = -FLT_MAX;
  // The bits of c choose the low or high side on x, y and z, giving the eight corners of the box.
  for (int c = 0; c < 8; ++c) {
    const float p[3] = {in.viewOrigin[0] + (c & 1 ? 20000.0f : -20000.0f), in.viewOrigin[1] + (c & 2 ? 20000.0f : -20000.0f),
                        c & 4 ? in.worldMaxZ : in.worldMinZ};
    const float d = Dot3(p, out->forward);
    lo = std::min(lo, d), hi = std::max(hi, d);
  }
  // Depth is d * depthScale + depthBias. With lo = -100 and hi = 898 the scale is 0.001 and the
  // bias 0.101, so the ends land at 0.001 and 0.999. The added 2 also keeps the divisor above zero
  // when the box is flat along the sun.
  out->depthScale = 1.0f / (hi - lo + 2.0f);
  out->depthBias = -(lo - 1.0f) * out->depthScale;

  const float ratio = in.scaled ? in.ratio : 1.0f;
  const int num = in.scaled ? in.ratioNumerator : 1;
  const int M = in.scaled ? in.mapSize : GFX_SUN_PARTITION_SIZE;
  // Far texel size over near texel size: 4 unscaled, 5.33 at ratio 0.75. The ratio must not be
  // zero; R_SetupSunShadowPartitions replaces a nonpositive one with 1.
  const float factor = 4.0f / ratio;
  float o[2], c[4][2], n[4][2];
  plane(in.viewOrigin, o);
  // Places the inner points on the lines from the eye to the near corners, at 0.75 / 4 = 0.1875 of
  // the way when unscaled. Seen at the far partition's scale, that is 75% of the near partition's
  // reach, matching the 0.75 where R_SetupSunPartitionFrustum starts the far range.
  const float a = 0.75f / factor;
  for (int k = 0; k < 4; ++k) {
    plane(in.nearCorners[k], c[k]);
    for (int j = 0; j < 2; ++j) n[k][j] = o[j] + a * (c[k][j] - o[j]);
  }
  // F holds the corners and the eye and sets the scale. N swaps the eye for the inner points, so
  // it can be smaller on the eye's side; the far viewport is trimmed by that difference.
  bounds2_t F, N;
  for (int k = 0; k < 4; ++k) F.Add(c[k]), N.Add(c[k]), N.Add(n[k]);
  F.Add(o);
  const float eX = F.maxX - F.minX, eY = F.maxY - F.minY;
  float E = eX >= eY ? eX : eY;
  if (!(E > 0)) E = 1.0f;  // a degenerate camera: keep the arithmetic finite
  out->extent = E;
  // Texels per unit of footprint: the longer side spans 1,023 texels, from the middle of the first
  // to the last.
  const float k = 1023.0f / E;
  const float s[2] = {in.sampleSizeNear, in.sampleSizeNear * factor};
  // The snap step is a whole number of texels in both partitions, so the texel grid stays put in
  // the world as the camera moves. Unscaled it is 1 far texel or 4 near ones; with ratio 0.75 and
  // numerator 3 it is 3 far texels or 16 near ones.
  const float T = static_cast<float>(num) * s[1];
  out->snap[0] = std::floor(o[0] / T) * T;
  out->snap[1] = std::floor(o[1] / T) * T;
  // Because of the floor this lies from 0 up to the step, for negative positions too: with a step
  // of 1, -0.3 snaps to -1 and leaves 0.7.
  out->eyeOffset[0] = o[0] - out->snap[0];
  out->eyeOffset[1] = o[1] - out->snap[1];
  // The margin that centers an M-texel square in the partition; it is 0 when unscaled.
  const int m = (GFX_SUN_PARTITION_SIZE - M) >> 1;
  const float mf = static_cast<float>(m), Mf = static_cast<float>(M);
  const float u = Mf / 1024.0f;
  // A center of exactly (0, 0, 0) means none is set, and the far partition then follows the
  // camera.
  const bool centreMode = in.center[0] != 0 || in.center[1] != 0 || in.center[2] != 0;
  float cc[2] = {0, 0};
  if (centreMode) plane(in.center, cc);

  gfx_sun_partition_t &p0 = out->partitions[0], &p1 = out->partitions[1];
  p0.sampleSize = s[0], p1.sampleSize = s[1];
  // 1: the near partition's size.
  const int W0 = Keep16(std::ceil(1024.0f * eX / E - 0.001f)), H0 = Keep16(std::ceil(1024.0f * eY / E - 0.001f));
  p0.viewport.width = W0, p0.viewport.height = H0;
  // 2: columns; the map extends from the eye the way the camera looks.
  if (o[0] >= (F.minX + F.maxX) * 0.5f) {
    // The footprint's right edge goes to texel 1023 and the eye sits left of it by its own
    // distance, so the space is spent on the side with the view.
    p0.eyeTexel[0] = 1023.0f - (F.maxX - o[0]) * k;
    p0.viewport.x = 1024 - W0;
    if (centreMode) {
      // The chosen center sits at texel 512, and the eye is offset from there by its distance in
      // far texels. The eye may then fall outside the map.
      p1.eyeTexel[0] = 512.0f + (o[0] - cc[0]) / s[1];
      p1.viewport.x = m, p1.viewport.width = M;
    } else {
      p1.eyeTexel[0] = (1023.0f - mf) - (F.maxX - o[0]) * u * k;
      p1.viewport.x = m;
      // When the eye is the rightmost point, N ends short of F and that difference comes off the
      // right side. When N reaches as far as F nothing is cut, and M caps the width.
      p1.viewport.width = std::min(M, ToInt(std::ceil((1024.0f - mf) - (F.maxX - N.maxX) * k)) - m);
    }
  } else {
    p0.eyeTexel[0] = 1.0f + (o[0] - F.minX) * k;
    p0.viewport.x = 0;
    if (centreMode) {
      p1.eyeTexel[0] = 512.0f + (o[0] - cc[0]) / s[1];
      p1.viewport.x = m;
    } else {
      p1.eyeTexel[0] = (mf + 1.0f) + (o[0] - F.minX) * u * k;
      // The mirror case: the left side moves in and the right one stays at 1024 - m, so the width
      // has to be worked out after x.
      p1.viewport.x = std::max(m, ToInt(std::floor(mf + (N.minX - F.minX) * k)));
    }
    p1.viewport.width = (1024 - m) - p1.viewport.x;
  }
  // 3: rows, mirrored (rows grow as y falls).
  if (o[1] <= (F.minY + F.maxY) * 0.5f) {
    // A low eye goes near the bottom of the map, since F.minY falls on row 1023.
    p0.eyeTexel[1] = 1023.0f - (o[1] - F.minY) * k;
    p0.viewport.y = 1024 - H0;
    if (centreMode) {
      p1.eyeTexel[1] = 512.0f - (o[1] - cc[1]) / s[1];
      p1.viewport.y = m, p1.viewport.height = M;
    } else {
      p1.eyeTexel[1] = (1023.0f - mf) - (o[1] - F.minY) * u * k;
      p1.viewport.y = m;
      p1.viewport.height = std::min(M, ToInt(std::ceil((1024.0f - mf) - (N.minY - F.minY) * k)) - m);
    }
  } else {
    p0.eyeTexel[1] = 1.0f + (F.maxY - o[1]) * k;
    p0.viewport.y = 0;
    if (centreMode) {
      p1.eyeTexel[1] = 512.0f - (o[1] - cc[1]) / s[1];
      p1.viewport.y = m;
    } else {
      p1.eyeTexel[1] = (mf + 1.0f) + (F.maxY - o[1]) * u * k;
      p1.viewport.y = std::max(m, ToInt(std::floor(mf + (F.maxY - N.maxY) * k)));
    }
    p1.viewport.height = (1024 - m) - p1.viewport.y;
  }
  // 4
  if (!in.scaled) p1.viewport = p0.viewport;
  // 5-6: the shared origin's texel, each partition's clip offset and its matrices.
  for (int i = 0; i < 2; ++i) {
    gfx_sun_partition_t &p = out->partitions[i];
    // Steps from the eye's texel back to the snapped origin, then rounds down to a whole texel so
    // the projection stays aligned to the grid. With eye texel 1023, offset 0.3 and texel size
    // 0.25, the column is floor(1021.8) = 1021. The row has the opposite sign because rows run
    // against y.
    p.originTexel[0] = ToInt(std::floor(p.eyeTexel[0] + (out->snap[0] - o[0]) / s[i]));
    p.originTexel[1] = ToInt(std::floor(p.eyeTexel[1] - (out->snap[1] - o[1]) / s[i]));
    const float U = static_cast<float>(p.originTexel[0]) / 1024.0f, V = static_cast<float>(p.originTexel[1]) / 1024.0f;
    // Texel to clip space with y flipped: texel 256 on both axes gives (-0.5, 0.5).
    p.clipOffset[0] = 2 * U - 1, p.clipOffset[1] = 1 - 2 * V;
    for (int j = 0; j < 3; ++j) {
      p.viewMatrix[j][0] = -out->side[j];
      p.viewMatrix[j][1] = out->up[j];
      p.viewMatrix[j][2] = out->forward[j];
    }
    // The snapped origin is already in plane coordinates, so it goes in negated without rotation.
    // The z translation stays 0, as depthBias carries the depth offset.
    p.viewMatrix[3][0] = -out->snap[0];
    p.viewMatrix[3][1] = -out->snap[1];
    p.viewMatrix[3][3] = 1;
    const float scale = 2.0f / (s[i] * 1024.0f);
    p.projectionMatrix[0][0] = scale;
    p.projectionMatrix[1][1] = scale;
    p.projectionMatrix[2][2] = out->depthScale;
    p.projectionMatrix[3][0] = p.clipOffset[0];
    p.projectionMatrix[3][1] = p.clipOffset[1];
    p.projectionMatrix[3][2] = out->depthBias;
    p.projectionMatrix[3][3] = 1;
    MatrixMultiply44(p.viewMatrix, p.projectionMatrix, p.viewProjectionMatrix);
    MatrixInverse44(p.viewProjectionMatrix, p.inverseViewProjectionMatrix);
  }
  // 7
  const float U0 = static_cast<float>(p0.originTexel[0]) / 1024.0f, V0 = static_cast<float>(p0.originTexel[1]) / 1024.0f;
  const float U1 = static_cast<float>(p1.originTexel[0]) / 1024.0f, V1 = static_cast<float>(p1.originTexel[1]) / 1024.0f;
  const float q = ratio / 4.0f;
  // far0 turns a near lookup into a far one: scale by q, then add the first two values. Near
  // texels shrink by q around the shared origin, so U0 maps to U1. The v offset is halved, with 1
  // added first, because the far partition fills the lower half of the stacked map.
  const float far0[4] = {U1 - q * U0, (V1 - q * V0 + 1.0f) / 2.0f, 0, q}, far1[4] = {16.0f / ratio, 32.0f / ratio, 0, 0};
  std::memcpy(out->farFromNear[0], far0, sizeof(far0));
  std::memcpy(out->farFromNear[1], far1, sizeof(far1));
  // 8: hulls of the camera's near corners with the eye, and with the inner points.
  float points0[5][2], points1[8][2];
  for (int j = 0; j < 4; ++j) {
    std::memcpy(points0[j], c[j], sizeof(c[j]));
    std::memcpy(points1[j], c[j], sizeof(c[j]));
    std::memcpy(points1[4 + j], n[j], sizeof(n[j]));
  }
  std::memcpy(points0[4], o, sizeof(o));
  // Uses the footprint scale 2 / E rather than the texel size, so the hull fills the clip square
  // whatever the near distance. The extra points are the eye here and the four inner points in the
  // next call. Both calls need the clip offsets from the loop above.
  BuildHull(points0, 5, 4, o, 2.0f / E, p0.clipOffset, &p0);
  BuildHull(points1, 8, 4, o, 2.0f / E, p1.clipOffset, &p1);
  // 9: s = 1 at the near partition's far edge along the camera's forward axis.
  const float nScale = E / (1023.0f * in.sampleSizeNear * in.zNear);
  for (int j = 0; j < 3; ++j) out->boundaryPlane[j] = in.viewForward[j] * nScale;
  out->boundaryPlane[3] = -Dot3(out->boundaryPlane, in.viewOrigin);
  // The lookup and the rendered rectangles, partition p in rows p x 1,024 onward.
  R_SunShadowLookupMatrix(p0.viewProjectionMatrix, out->lookupMatrix);
  for (int i = 0; i < 2; ++i) {
    const gfx_viewport_t &v = out->partitions[i].viewport;
    float *rect = i == 0 ? out->nearRect : out->farRect;
    // Left, top, right, bottom as fractions of a 1,024 by 2,048 map; a full far partition has v
    // from 0.5 to 1.
    rect[0] = static_cast<float>(v.x) / 1024.0f;
    rect[1] = static_cast<float>(v.y + 1024 * i) / 2048.0f;
    rect[2] = static_cast<float>(v.x + v.width) / 1024.0f;
    rect[3] = static_cast<float>(v.y + v.height + 1024 * i) / 2048.0f;
  }
}

// Folds the clip-to-texture step into the matrix, one row at a time. u is (x + w) / 2 and v is (w
// - y) / 4, so clip y from 1 to -1 covers v from 0 to 0.5, the near partition's half. The far half
// is reached through farFromNear.
void R_SunShadowLookupMatrix(const float viewProjection[4][4], float out[4][4]) {
  for (int r = 0; r < 4; ++r) {
    const float *m = viewProjection[r];
    out[r][0] = 0.5f * (m[0] + m[3]);
    out[r][1] = 0.25f * (m[3] - m[1]);
    out[r][2] = m[2];
    out[r][3] = m[3];
  }
}

bool R_ViewCastsSunShadow(const gfx_view_info_t &view) {
  // Index 0 stands for no sun, which also covers having no world. The upper limit of 256 keeps the
  // word index below 8; light 37, for example, is bit 5 of word 1.
  const int sun = rgWorld ? rgWorld->sunPrimaryLightIndex : 0;
  if (view.shadowType != 2 || sun <= 0 || sun >= 256) return false;
  return (view.shadowCastingLights[sun >> 5] >> (sun & 31)) & 1;
}

// Cull views 1 and 2 are the near and far partitions, the numbers R_SetupSunPartitionFrustum
// stores its planes under. The thread's own cull view is put back at the end, since later culling
// on this thread would otherwise use the far partition.
void R_QueueSunShadowCasterCells() {
  const int previous = R_ThreadCullView();
  const dvar_t *warm = Dvar_FindVar("r_warm_dpvs");
  const bool everyCell = warm && warm->current.enabled;
  for (int frustum = 1; frustum <= 2; ++frustum) {
    R_SetThreadCullView(frustum);
    if (everyCell)
      R_QueueAllCells();
    else
      R_QueueShadowCasterCells();
  }
  R_SetThreadCullView(previous);
}

// Builds the planes a caster must touch to matter for one partition and returns their count. The
// sides come from the hull, swept along the sun; the rest come from the split distance and the
// camera. R_PlaceSunShadowPartitions must have filled `sun` first.
int R_SetupSunPartitionFrustum(int localClientNum, const gfx_sun_shadow_t &sun, int partition, bool scaled,
                               float ratio, const gfx_cull_plane_t *cameraPlanes, int cameraPlaneCount) {
  const int index = partition == 0 ? 0 : 1;
  const gfx_sun_partition_t &p = sun.partitions[index];
  gfx_view_frustum_t &frustum = R_ViewFrustum(localClientNum, index + 1);
  // 1: the hull in the partition's clip space, relative to the shared origin, closed.
  const float toTexels = 2.0f / (p.sampleSize * 1024.0f);
  float hull[GFX_SUN_HULL_MAX_POINTS + 1][2];
  bool extra[GFX_SUN_HULL_MAX_POINTS + 1];
  const int n = std::clamp(p.hullCount, 0, GFX_SUN_HULL_MAX_POINTS);
  float centre[2] = {0, 0};
  for (int h = 0; h < n; ++h) {
    // The stored hull is relative to the eye while the matrix is relative to the snapped origin,
    // so the gap between them is added in clip units.
    hull[h][0] = p.hull[h][0] + sun.eyeOffset[0] * toTexels;
    hull[h][1] = p.hull[h][1] + sun.eyeOffset[1] * toTexels;
    extra[h] = p.hullExtra[h];
    centre[0] += hull[h][0] / static_cast<float>(n), centre[1] += hull[h][1] / static_cast<float>(n);
  }
  // Repeating the first point lets edge e read e + 1 without wrapping.
  if (n > 0) hull[n][0] = hull[0][0], hull[n][1] = hull[0][1], extra[n] = extra[0];
  // 2: one plane along the sun per edge, inside towards the hull (whichever way the hull turns).
  float clip[GFX_FRUSTUM_MAX_PLANES][4];
  int count = 0;
  const bool farScaled = index == 1 && scaled;
  for (int e = 0; e < n && count < GFX_FRUSTUM_MAX_PLANES; ++e) {
    // In the scaled far partition, an edge between two plain camera corners is dropped and the
    // square below bounds that side. Edges touching an inner point stay.
    if (farScaled && !extra[e] && !extra[e + 1]) continue;
    const float *a = hull[e], *b = hull[e + 1];
    float plane[4] = {b[1] - a[1], a[0] - b[0], 0, 0};
    plane[3] = -(plane[0] * a[0] + plane[1] * a[1]);
    // Testing the centroid makes the positive side the inside. Edge (0,0) to (1,0) gives normal
    // (0,-1); with the centroid at (0.5, 0.5) the test is -0.5, so it flips to (0,1).
    if (plane[0] * centre[0] + plane[1] * centre[1] + plane[3] < 0)
      for (float &v : plane) v = -v;
    // Repeated hull points make an edge without a direction, which cannot bound anything.
    if (plane[0] == 0 && plane[1] == 0) continue;
    std::memcpy(clip[count++], plane, sizeof(plane));
  }
  if (farScaled) {
    const float r2 = 2 * ratio;
    // Keeps clip x and y within plus or minus `ratio`: at 0.75, the middle three quarters of the
    // map on each axis.
    const float square[4][4] = {{r2, 0, 0, r2 * ratio}, {0, -r2, 0, r2 * ratio}, {-r2, 0, 0, r2 * ratio},
                                {0, r2, 0, r2 * ratio}};
    for (const auto &plane : square)
      if (count < GFX_FRUSTUM_MAX_PLANES) std::memcpy(clip[count++], plane, sizeof(plane));
  }
  // 3
  R_BuildFrustumPlanes(frustum.planes, count, p.viewProjectionMatrix, clip);
  frustum.flags = 1;
  // 4: planes facing against the sun's view direction only.
  auto append = [&](const float normal[3], float dist) {
    // Such a plane cuts off what lies farther along the sun than the view. A plane facing the
    // other way would cut casters nearer the sun, whose shadows can still fall into view.
    if (count >= GFX_FRUSTUM_MAX_PLANES || !(Dot3(normal, sun.forward) < 0)) return;
    float length = std::sqrt(Dot3(normal, normal));
    if (length == 0) length = 1;
    gfx_cull_plane_t &plane = frustum.planes[count++];
    for (int k = 0; k < 3; ++k) plane.normal[k] = normal[k] / length;
    // The distance is divided by the same length as the normal, or the plane would move.
    plane.dist = dist / length;
    R_SetCullPlaneCornerOffsets(&plane);
  };
  const float *bn = sun.boundaryPlane;
  // Range of s on the boundary plane: 0 to 1 near, 0.75 to 4 / ratio far. The two overlap from
  // 0.75 to 1, so casters there go into both maps.
  const float low = index == 0 ? 0.0f : 0.75f, high = index == 0 ? 1.0f : 4.0f / ratio;
  append(bn, bn[3] - low);
  const float back[3] = {-bn[0], -bn[1], -bn[2]};
  // Gives high - s, which is positive before the far limit. The scaled far partition leaves it
  // out, having the square instead.
  if (index == 0 || !scaled) append(back, high - bn[3]);
  for (int c = 0; c < cameraPlaneCount; ++c) append(cameraPlanes[c].normal, cameraPlanes[c].dist);
  // 5
  frustum.planeCount = count;
  return count;
}

// Finds the closest fraction n / d with d up to 10 and returns n. For 0.75, d = 4 gives 3 / 4 with
// no error, so 3. The strict comparison keeps the smaller denominator on a tie. The result sets
// how many far texels one snap step covers.
int R_SunShadowScaleNumerator(float scale) {
  float best = 1.0f;
  int numerator = 1;
  for (int d = 1; d <= 10; ++d) {
    const float n = std::floor(static_cast<float>(d) * scale + 0.5f);
    const float error = std::fabs(n / static_cast<float>(d) - scale);
    if (error < best) best = error, numerator = static_cast<int>(n);
  }
  return numerator;
}

// Gathers camera, world and dvar values, places the partitions, then builds both frustums from the
// result. The camera's own frustum, number 0, must already be set up for this view, because its
// planes are copied into both.
void R_SetupSunShadowPartitions(const gfx_view_info_t &view, gfx_sun_shadow_t *out) {
  gfx_sun_shadow_input_t in{};
  const gfx_view_parms_t &camera = view.viewParms;
  for (int k = 0; k < 3; ++k) {
    in.sunDirection[k] = view.sunPosition[k];
    in.viewOrigin[k] = camera.origin[k];
    in.viewForward[k] = camera.axis[0][k];
  }
  // The boundary plane divides by zNear, so a nonpositive value is replaced.
  in.zNear = camera.zNear > 0 ? camera.zNear : 1.0f;
  R_UnprojectNearCorners(camera.inverseViewProjectionMatrix, in.nearCorners);
  if (rgWorld) in.worldMinZ = rgWorld->mins[2], in.worldMaxZ = rgWorld->maxs[2];
  const dvar_t *sample = Dvar_FindVar("sm_sunSampleSizeNear");
  in.sampleSizeNear = sample ? sample->current.value : 0.25f;
  if (const dvar_t *centre = Dvar_FindVar("sm_sunShadowCenter"))
    for (int k = 0; k < 3; ++k) in.center[k] = centre->current.vector[k];
  in.scaled = R_DvarInt("r_rendererInUse", 0) == 1;
  in.ratio = rg_shadowMapScale.ratio > 0 ? rg_shadowMapScale.ratio : 1.0f;
  in.mapSize = rg_shadowMapScale.mapSize > 0 ? rg_shadowMapScale.mapSize : GFX_SUN_PARTITION_SIZE;
  const dvar_t *scale = Dvar_FindVar("sm_sunShadowScale");
  in.ratioNumerator = in.scaled ? R_SunShadowScaleNumerator(scale ? scale->current.value : 1.0f) : 1;
  R_PlaceSunShadowPartitions(in, out);
  const gfx_view_frustum_t &cameraFrustum = R_ViewFrustum(view.localClientNum, 0);
  const int cameraPlanes = std::clamp(cameraFrustum.planeCount, 0, GFX_FRUSTUM_MAX_PLANES);
  for (int p = 0; p < 2; ++p)
    R_SetupSunPartitionFrustum(view.localClientNum, *out, p, in.scaled, in.scaled ? in.ratio : 1.0f,
                               cameraFrustum.planes, cameraPlanes);
}

gfx_sun_shadow_t &R_ViewSunShadow(const gfx_view_info_t *view) { return R_RecordOfView<gfx_sun_shadow_t>(view); }

// Appends the staged surfaces to the frame and records the ranges as differences in the running
// count, with the dynamic surfaces right behind the static ones. If the count goes from 100 to 140
// and then 170, the range starts at 100 with 40 static and 30 dynamic. The staging lists must be
// finished before this, and nothing else may append in between.
void R_BuildSunPartitionDrawLists(const gfx_view_info_t *view, gfx_sun_shadow_t *sun) {
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  const int techType = gfxMetrics.shadowmapBuildDepth ? TECHNIQUE_BUILD_SHADOWMAP_DEPTH : TECHNIQUE_BUILD_SHADOWMAP_COLOR;
  for (int p = 0; p < 2; ++p) {
    gfx_sun_partition_draw_list_t &list = sun->drawLists[p];
    const int staging = GFX_SUN_STAGING_LIST_FIRST + 4 * p;
    list.techType = techType;
    list.view = view;
    list.firstDrawSurf = frame->drawSurfCount;
    R_MergeDrawSurfLists(staging, 1);
    list.staticCount = frame->drawSurfCount - list.firstDrawSurf;
    R_MergeDrawSurfLists(staging + 1, 3);
    list.dynamicCount = frame->drawSurfCount - list.firstDrawSurf - list.staticCount;
  }
}

// Fills one staging list with the partition's moving casters, sorts it and returns its count; a
// partition other than 0 or 1 gives 0. Each helper receives the write position and the end of the
// list and returns the new position, so the result has to be stored back every time.
int R_AddSunShadowCasters(int partition, int techType) {
  if (partition < 0 || partition > 1) return 0;
  const int view = partition + 1;
  const int index = GFX_SUN_STAGING_LIST_FIRST + 4 * partition + GFX_SUN_STAGING_SCENE_ENTS;
  gfx_draw_surf_list_t list = R_BeginDrawSurfList(index);
  // Animated entities once skinned (a state past "failed" counts their surface records).
  for (int slot = 0; slot < R_SceneDObjCount(); ++slot) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, slot);
    // Bit 0 marks an entity as visible in this view, so a culled mark of 2 fails the test.
    if (!vis || !(vis->views[view] & 1)) continue;
    gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    // The acquire load comes before the surface records are read, so what a releasing thread wrote
    // before setting the state is seen here.
    if (!ent->obj || ent->state.load(std::memory_order_acquire) <= GFX_SKEL_FAILED) continue;
    list.current = R_AddDObjSurfaces(ent, techType, list.current, list.end);
  }
  for (int slot = 0; slot < R_SceneModelCount(); ++slot) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_MODEL, slot);
    if (!vis || !(vis->views[view] & 1)) continue;
    const gfx_scene_model_t *m = R_SceneModel(slot);
    if (!m->model || m->lod < 0) continue;
    list.current = R_AddXModelSurfaces(m->model, m->surfIndex, m->lod, techType, list.current, list.end);
  }
  // Brush entities the partition sees, through the surface records the combining wrote.
  for (int slot = 0; slot < R_SceneBModelCount(); ++slot) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_BMODEL, slot);
    // An offset of 0 means no surface records were written for this entity.
    if (!vis || !(vis->views[view] & 1) || !vis->surfaceRecordOffset) continue;
    list.current = R_AddBModelSurfaces(*R_SceneBModel(slot), vis->surfaceRecordOffset, techType, list.current, list.end);
  }
  // Brush dynamic entities of the frame's list that the partition sees, at their pose.
  if (rgWorld && gfx_hooks.dynEntBrushPose) {
    const gfx_world_t &w = *rgWorld;
    const std::vector<uint8_t> &seen = w.dynEntVisData[1][view];
    for (int i = 0; i < R_SceneDynBrushCount(); ++i) {
      // Each record is 4 bytes, so entry i needs (i + 1) * 4 of them; the loop stops at the first
      // entry the buffer does not fully hold.
      if (static_cast<size_t>(i + 1) * 4 > w.sceneDynBrushList.size()) break;
      uint16_t fields[2];
      // Copied out because the list is raw bytes with no promise of uint16_t alignment. The second
      // field is the entity's number, the first its surface records.
      memcpy(fields, w.sceneDynBrushList.data() + static_cast<size_t>(i) * 4, sizeof(fields));
      if (fields[1] >= seen.size() || !(seen[fields[1]] & 1)) continue;
      gfx_scene_bmodel_t pose{};
      uint16_t fades[2];
      if (!gfx_hooks.dynEntBrushPose(fields[1], &pose.bmodel, pose.quat, pose.origin, fades) || !pose.bmodel) continue;
      list.current = R_AddBModelSurfaces(pose, fields[0], techType, list.current, list.end);
    }
  }
  // Model dynamic entities of the frame's list that the partition sees, at their pose's level.
  const gfx_world_t *world = rgWorld;
  if (world && gfx_hooks.dynEntModelPose) {
    const std::vector<uint8_t> &seen = world->dynEntVisData[0][view];
    for (int i = 0; i < R_SceneDynModelCount(); ++i) {
      if (static_cast<size_t>(i + 1) * 6 > world->sceneDynModelList.size()) break;
      // In order: the model's level, its surface index and the entity's number.
      uint16_t fields[3];
      memcpy(fields, world->sceneDynModelList.data() + static_cast<size_t>(i) * 6, sizeof(fields));
      const int id = fields[2];
      if (static_cast<size_t>(id) >= seen.size() || !(seen[static_cast<size_t>(id)] & 1)) continue;
      const XModel *model = nullptr;
      float quat[4], origin[3];
      uint16_t fades[2];
      if (!gfx_hooks.dynEntModelPose(id, &model, quat, origin, fades) || !model) continue;
      list.current = R_AddXModelSurfaces(model, fields[1], fields[0], techType, list.current, list.end);
    }
  }
  R_EndDrawSurfList(index, list);
  // The count is read back after the list is closed, so the sort covers the entries just added.
  const int count = gfx_draw_surf_partial_lists.count[index].load();
  R_SortDrawSurfs(count, gfx_draw_surf_partial_lists.buffer[index]);
  return count;
}
