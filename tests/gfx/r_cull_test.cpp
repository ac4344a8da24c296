// Culling tests: boxes, points, segments and polygons against planes, clipping, extreme plane
// distances and frustum planes from a matrix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cull.h"

namespace {
// A point p lies on the kept side when normal · p + dist is above zero, so dist is added, not
// subtracted. The normal is stored as given, and callers that rely on true distances must pass one
// of unit length.
gfx_cull_plane_t Plane(float x, float y, float z, float dist) {
  gfx_cull_plane_t p{{x, y, z}, dist, {}, 0};
  // The offsets depend on the signs of the normal, so they are filled in only after it is set.
  R_SetCullPlaneCornerOffsets(&p);
  return p;
}

class Culling : public ::testing::Test {
 protected:
  // Registration comes after the fresh start of the dvars because Warm finds its dvar by name.
  // Resetting the frusta gives each case views without planes.
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    R_ResetPlatform();
    R_RegisterDvars();
    R_ResetViewFrusta();
  }
  void TearDown() override { R_ResetViewFrusta(); }
  static void Warm(bool on) { Dvar_SetBoolByName("r_warm_dpvs", on); }
};

// Offsets are in bytes over mins followed by maxs, six floats in a row: mins at 0, 4, 8 and maxs
// at 12, 16, 20. The normal (1, -1, 0) thus picks maxs x, mins y and mins z.
TEST_F(Culling, CornerOffsetsPickTheFarCornerAndPlusZeroIsNotPositive) {
  const gfx_cull_plane_t p = Plane(1, -1, 0, 0);
  EXPECT_EQ(p.cornerOffsets[0], 12);
  EXPECT_EQ(p.cornerOffsets[1], 4);
  EXPECT_EQ(p.cornerOffsets[2], 8) << "+0 takes the mins";
}

TEST_F(Culling, ABoxTouchingAPlaneFromOutsideIsCulled) {
  const gfx_cull_plane_t keepPositiveX = Plane(1, 0, 0, 0);
  const struct {
    float minX, maxX;
    bool culled;
  } cases[] = {{-10, 0, true}, {-10, -1, true}, {-10, 0.01f, false}, {-1, 5, false}, {3, 5, false}};
  // Only the corner farthest along the normal counts: maxX = 0 gives distance 0 and is culled,
  // while 0.01 is in front and keeps the box.
  for (const auto &c : cases) {
    const float mins[3] = {c.minX, 0, 0}, maxs[3] = {c.maxX, 1, 1};
    EXPECT_EQ(R_CullBoxWithPlanes(1, mins, maxs, &keepPositiveX), c.culled) << c.minX << ".." << c.maxX;
  }
  // A box across two planes near the frustum's corner is kept: no single plane has it outside.
  const gfx_cull_plane_t corner[2] = {Plane(1, 0, 0, 0), Plane(0, 1, 0, 0)};
  const float mins[3] = {-4, -4, 0}, maxs[3] = {1, 1, 1};
  EXPECT_FALSE(R_CullBoxWithPlanes(2, mins, maxs, corner));
}

TEST_F(Culling, ShaderWarmingNeverCulls) {
  const gfx_cull_plane_t p = Plane(1, 0, 0, 0);
  const float mins[3] = {-100, 0, 0}, maxs[3] = {-50, 1, 1};
  EXPECT_TRUE(R_CullBoxWithPlanes(1, mins, maxs, &p));
  Warm(true);
  EXPECT_FALSE(R_CullBoxWithPlanes(1, mins, maxs, &p));
  EXPECT_TRUE(R_BoxOutsidePlanes(1, mins, maxs, &p)) << "the plain test ignores the warming";
  Warm(false);
}

TEST_F(Culling, APointOnAPlaneIsOutsideOnlyWithAPositiveMargin) {
  // This is a reference to the shared view state, so planes written through it are what the
  // culling calls below read.
  gfx_view_frustum_t &camera = R_ViewFrustum(0, 0);
  EXPECT_FALSE(R_CullPointAndRadius(0, std::array<float, 3>{-5, 0, 0}.data(), 0)) << "no frustum culls nothing";
  camera.planes[0] = Plane(1, 0, 0, 0);
  camera.planeCount = 1;
  const float onPlane[3] = {0, 3, 3};
  // A point is culled when its distance is less than the margin. Here the distance is 0: 0 < 0 and
  // 0 < -1 fail, 0 < 0.5 holds.
  EXPECT_FALSE(R_CullPointAndRadius(0, onPlane, 0));
  EXPECT_FALSE(R_CullPointAndRadius(0, onPlane, -1));
  EXPECT_TRUE(R_CullPointAndRadius(0, onPlane, 0.5f));
  // Segments: culled only with both ends over 100 units outside one plane.
  const float a[3] = {-150, 0, 0}, b[3] = {-101, 9, 0}, c[3] = {-99, 0, 0};
  // The ends lie at -150 and -101, both past -100; c at -99 is enough to keep the second segment.
  EXPECT_TRUE(R_CullSegmentForView(0, a, b));
  EXPECT_FALSE(R_CullSegmentForView(0, a, c));
  // Every view: the one camera frustum here.
  EXPECT_TRUE(R_PointCulledInAllViews(a, 0));
  EXPECT_FALSE(R_PointCulledInAllViews(onPlane, 0));
  // The plane itself stays in the array; the count alone decides that it is no longer tested.
  camera.planeCount = 0;
  EXPECT_FALSE(R_PointCulledInAllViews(a, 0)) << "a frustum without planes sees everything";
}

TEST_F(Culling, APolygonWithinAThousandthOfThePlaneClipsToNothing) {
  const gfx_cull_plane_t up = Plane(0, 0, 1, 0);
  const float flat[4][3] = {{0, 0, 0.0005f}, {1, 0, 0.0009f}, {1, 1, -0.0009f}, {0, 1, 0}};
  float out[GFX_CLIP_POLYGON_MAX][3];
  const float(*kept)[3] = nullptr;
  EXPECT_EQ(R_ClipPolygonByPlane(up, flat, 4, out, &kept), 0);
  // Wholly in front: the input itself, not a copy.
  const float above[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}};
  EXPECT_EQ(R_ClipPolygonByPlane(up, above, 3, out, &kept), 3);
  // This compares addresses, so the result is valid only as long as the input polygon is.
  EXPECT_EQ(kept, above);
}

TEST_F(Culling, ASquareCutOnItsDiagonalGivesATriangleWithNoNewPoint) {
  const float s = std::sqrt(0.5f);
  // Through (0,0) and (1,1); the 0.001 offset puts the diagonal exactly on the clipping plane.
  const gfx_cull_plane_t diagonal = Plane(s, -s, 0, 0.001f);
  const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  float out[GFX_CLIP_POLYGON_MAX][3];
  const float(*kept)[3] = nullptr;
  // Corner (1, 0) is at about 0.708 and stays, (0, 1) at about -0.706 goes, and the two on the
  // diagonal are kept as they are.
  ASSERT_EQ(R_ClipPolygonByPlane(diagonal, square, 4, out, &kept), 3);
  ASSERT_EQ(kept, out);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[i][k], square[i][k]) << i;
  // A plane across two edges adds their two crossing points.
  const gfx_cull_plane_t half = Plane(1, 0, 0, -0.5f + 0.001f);
  // Points are cut at distance 0.001, so x - 0.499 = 0.001 puts the cut at x = 0.5. The output
  // follows the input's edges: crossing, (1, 0), (1, 1), crossing.
  ASSERT_EQ(R_ClipPolygonByPlane(half, square, 4, out, &kept), 4);
  EXPECT_FLOAT_EQ(out[0][0], 0.5f);
  EXPECT_FLOAT_EQ(out[3][0], 0.5f);
  EXPECT_FLOAT_EQ(out[3][1], 1.0f);
}

TEST_F(Culling, PolygonsOutsidePlanesAndTheirExtremeDistances) {
  const gfx_cull_plane_t keepPositiveX = Plane(1, 0, 0, 0);
  EXPECT_TRUE(R_PolygonOutsidePlanes(nullptr, 0, 0, nullptr)) << "no vertex";
  const float touching[3][3] = {{0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}};
  EXPECT_TRUE(R_PolygonOutsidePlanes(touching, 3, 1, &keepPositiveX)) << "a vertex on the plane is not inside";
  const float across[3][3] = {{0.5f, 0, 0}, {-1, 0, 0}, {-1, 1, 0}};
  EXPECT_FALSE(R_PolygonOutsidePlanes(across, 3, 1, &keepPositiveX));
  // A regular 12-gon turned to every start: the walks find the brute-force extremes.
  const gfx_cull_plane_t tilted = Plane(std::sqrt(0.5f), std::sqrt(0.5f), 0, 3);
  // The normal points at 45 degrees, midway between the vertices at 30 and 60, so two neighbours
  // share the maximum of about 12.66 and two others the minimum of about -6.66. Turning the start
  // moves these ties through every index, including across the end of the array.
  for (int start = 0; start < 12; ++start) {
    float points[12][3];
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 12; ++i) {
      const float a = static_cast<float>((i + start) % 12) * 0.5235988f;
      points[i][0] = 10 * std::cos(a), points[i][1] = 10 * std::sin(a), points[i][2] = 0;
      const float d = points[i][0] * tilted.normal[0] + points[i][1] * tilted.normal[1] + tilted.dist;
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
    EXPECT_FLOAT_EQ(R_PolygonMaxPlaneDistance(12, tilted, points), hi) << start;
    EXPECT_FLOAT_EQ(R_PolygonMinPlaneDistance(12, tilted, points), lo) << start;
  }
}

TEST_F(Culling, FrustumPlanesFromAMatrixAreNormalisedWithTheirOffsets) {
  // Clip space scaled by 2 in x: the plane -x + w > 0 becomes x < 0.5 with a unit normal.
  const float m[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const float clip[2][4] = {{-1, 0, 0, 1}, {0, 1, 0, 1}};
  gfx_cull_plane_t planes[2];
  // The first plane comes out as -2x + 1 > 0; dividing by the normal's length of 2 gives normal -1
  // and dist 0.5, so dist must be scaled along with the normal.
  R_BuildFrustumPlanes(planes, 2, m, clip);
  EXPECT_FLOAT_EQ(planes[0].normal[0], -1);
  EXPECT_FLOAT_EQ(planes[0].dist, 0.5f);
  EXPECT_EQ(planes[0].cornerOffsets[0], 0);
  EXPECT_FLOAT_EQ(planes[1].normal[1], 1);
  EXPECT_EQ(planes[1].cornerOffsets[1], 16);
}
}  // namespace
