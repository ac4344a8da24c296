#include "gfx/r_shadow_sun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
void Transform(const float p[3], const float m[4][4], float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

// The texel (column, row) of a world point in a partition's square.
void Texel(const gfx_sun_partition_t &p, const float point[3], float out[2]) {
  float clip[4];
  Transform(point, p.viewProjectionMatrix, clip);
  out[0] = (clip[0] / clip[3] + 1) * 0.5f * 1024;
  out[1] = (1 - clip[1] / clip[3]) * 0.5f * 1024;
}

// A sun straight overhead (so sun-plane x is -y and sun-plane y is x) and a camera at `eye` whose
// near plane, 4 units out along the world direction `look` (level), spans 4 units either side.
gfx_sun_shadow_input_t Overhead(const float eye[3], const float look[2]) {
  gfx_sun_shadow_input_t in{};
  in.sunDirection[2] = 1;
  for (int k = 0; k < 3; ++k) in.viewOrigin[k] = eye[k];
  in.viewForward[0] = look[0], in.viewForward[1] = look[1];
  in.zNear = 4;
  const float side[2] = {-look[1], look[0]};
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int c = 0; c < 4; ++c) {
    in.nearCorners[c][0] = eye[0] + look[0] * 4 + side[0] * 4 * corners[c][0];
    in.nearCorners[c][1] = eye[1] + look[1] * 4 + side[1] * 4 * corners[c][0];
    in.nearCorners[c][2] = eye[2] + 4 * corners[c][1];
  }
  in.worldMinZ = -100, in.worldMaxZ = 500;
  in.sampleSizeNear = 0.25f;
  in.ratio = 1, in.ratioNumerator = 1, in.mapSize = 1024;
  return in;
}

TEST(SunShadowPartitions, AStraightDownSunBuildsItsSideAxisFromX) {
  const float eye[3] = {0, 0, 100}, look[2] = {0, -1};
  gfx_sun_shadow_t sun;
  R_PlaceSunShadowPartitions(Overhead(eye, look), &sun);
  EXPECT_FLOAT_EQ(sun.forward[2], -1);
  EXPECT_NEAR(sun.side[1], 1, 1e-6f);
  EXPECT_NEAR(sun.up[0], 1, 1e-6f);
  // The world's height maps inside the depth range, one unit spare either side.
  for (const float z : {-100.0f, 500.0f}) {
    const float p[3] = {0, 0, z};
    float clip[4];
    Transform(p, sun.partitions[0].viewProjectionMatrix, clip);
    EXPECT_GT(clip[2], 0) << z;
    EXPECT_LT(clip[2], 1) << z;
  }
  EXPECT_NEAR(sun.depthScale, 1.0f / 602, 1e-9f);
}

TEST(SunShadowPartitions, TheNearViewportStartsOrEndsAtTheEye) {
  struct case_t {
    const char *what;
    float look[2];  // world direction; sun-plane x is -y
    int firstColumn, endColumn;
    float eyeColumn;
  };
  const case_t cases[] = {
      {"looking along +x", {0, -1}, 0, 512, 1},
      {"looking along -x", {0, 1}, 512, 1024, 1023},
  };
  for (const case_t &c : cases) {
    const float eye[3] = {37.3f, -12.6f, 100};
    gfx_sun_shadow_t sun;
    R_PlaceSunShadowPartitions(Overhead(eye, c.look), &sun);
    const gfx_sun_partition_t &p0 = sun.partitions[0];
    EXPECT_EQ(p0.viewport.x, c.firstColumn) << c.what;
    EXPECT_EQ(p0.viewport.x + p0.viewport.width, c.endColumn) << c.what;
    EXPECT_FLOAT_EQ(p0.eyeTexel[0], c.eyeColumn) << c.what;
    // The near plane is 8 across and 4 deep: the extent is 8, the viewport's full height used.
    EXPECT_FLOAT_EQ(sun.extent, 8) << c.what;
    EXPECT_EQ(p0.viewport.height, 1024) << c.what;
    // The projection puts the eye on its texel (the snapped origin rounds it by less than one).
    float texel[2];
    Texel(p0, eye, texel);
    EXPECT_LE(texel[0], c.eyeColumn + 1e-3f) << c.what;
    EXPECT_GT(texel[0], c.eyeColumn - 1) << c.what;
    EXPECT_NEAR(texel[1], p0.eyeTexel[1], 1) << c.what;
  }
}

TEST(SunShadowPartitions, WithoutTheScaledModeBothShareOneViewport) {
  const float eye[3] = {1000.4f, 333.3f, 60}, look[2] = {0.6f, 0.8f};
  gfx_sun_shadow_t sun;
  R_PlaceSunShadowPartitions(Overhead(eye, look), &sun);
  const gfx_viewport_t &a = sun.partitions[0].viewport, &b = sun.partitions[1].viewport;
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // T is one far texel, four near ones: the shared origin sits on it.
  EXPECT_FLOAT_EQ(sun.partitions[1].sampleSize, 1.0f);
  EXPECT_FLOAT_EQ(std::fmod(sun.snap[0], 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(std::fmod(sun.snap[1], 1.0f), 0.0f);
  // The far-from-near parameters for ratio 1.
  EXPECT_FLOAT_EQ(sun.farFromNear[0][3], 0.25f);
  EXPECT_FLOAT_EQ(sun.farFromNear[1][0], 16);
  EXPECT_FLOAT_EQ(sun.farFromNear[1][1], 32);
  // Both partitions keep the eye on their own texel.
  for (const gfx_sun_partition_t &p : sun.partitions) {
    float texel[2];
    Texel(p, eye, texel);
    EXPECT_NEAR(texel[0], p.eyeTexel[0], 1);
    EXPECT_NEAR(texel[1], p.eyeTexel[1], 1);
  }
}

// The lookup takes a world point to the near partition's texel of the 1,024 x 2,048 map, and the
// far-from-near constants take that on to the far partition's texel in the map's lower half; the
// rectangles are the rendered viewports in the same coordinates, and hold the eye.
TEST(SunShadowPartitions, TheLookupReachesBothPartitionsTexelsInTheMap) {
  const float eye[3] = {1000.4f, 333.3f, 60};
  for (const bool scaled : {false, true}) {
    for (const float look0 : {0.6f, -0.6f}) {
      const float look[2] = {look0, 0.8f};
      gfx_sun_shadow_input_t in = Overhead(eye, look);
      if (scaled) in.scaled = true, in.ratio = 0.5f, in.ratioNumerator = 1, in.mapSize = 512;
      gfx_sun_shadow_t sun;
      R_PlaceSunShadowPartitions(in, &sun);
      const float points[][3] = {{1000.4f, 333.3f, 60}, {1040, 300, 0}, {900, 420, 250}, {1200, 100, -50}};
      for (const auto &point : points) {
        float coord[4], nearTexel[2], farTexel[2];
        Transform(point, sun.lookupMatrix, coord);
        Texel(sun.partitions[0], point, nearTexel);
        Texel(sun.partitions[1], point, farTexel);
        EXPECT_FLOAT_EQ(coord[3], 1);
        EXPECT_NEAR(coord[0] * 1024, nearTexel[0], 1e-2f) << scaled;
        EXPECT_NEAR(coord[1] * 2048, nearTexel[1], 1e-2f) << scaled;
        float clip[4];
        Transform(point, sun.partitions[0].viewProjectionMatrix, clip);
        EXPECT_FLOAT_EQ(coord[2], clip[2]) << "the casters' depth";
        const float *f = sun.farFromNear[0];
        EXPECT_NEAR((coord[0] * f[3] + f[0]) * 1024, farTexel[0], 1e-2f) << scaled;
        EXPECT_NEAR((coord[1] * f[3] + f[1]) * 2048, farTexel[1] + 1024, 1e-2f) << scaled;
      }
      float eyeCoord[4];
      Transform(eye, sun.lookupMatrix, eyeCoord);
      const gfx_viewport_t &v0 = sun.partitions[0].viewport, &v1 = sun.partitions[1].viewport;
      EXPECT_FLOAT_EQ(sun.nearRect[0] * 1024, static_cast<float>(v0.x));
      EXPECT_FLOAT_EQ(sun.nearRect[3] * 2048, static_cast<float>(v0.y + v0.height));
      EXPECT_FLOAT_EQ(sun.farRect[1] * 2048, static_cast<float>(1024 + v1.y));
      EXPECT_FLOAT_EQ(sun.farRect[2] * 1024, static_cast<float>(v1.x + v1.width));
      EXPECT_GE(eyeCoord[0], sun.nearRect[0]);
      EXPECT_LT(eyeCoord[0], sun.nearRect[2]);
      EXPECT_GE(eyeCoord[1], sun.nearRect[1]);
      EXPECT_LT(eyeCoord[1], sun.nearRect[3]);
    }
  }
}

TEST(SunShadowPartitions, ACentrePointStaysAtTheFarPartitionsMiddle) {
  // The scaled mode at ratio 1/2: a 512-texel used square from texel 256.
  for (const float dx : {0.0f, 13.7f, -250.2f}) {
    const float eye[3] = {400 + dx, -80, 100}, look[2] = {1, 0};
    gfx_sun_shadow_input_t in = Overhead(eye, look);
    in.scaled = true;
    in.ratio = 0.5f, in.ratioNumerator = 1, in.mapSize = 512;
    in.center[0] = 128, in.center[1] = 64, in.center[2] = 10;
    gfx_sun_shadow_t sun;
    R_PlaceSunShadowPartitions(in, &sun);
    const gfx_sun_partition_t &p1 = sun.partitions[1];
    EXPECT_FLOAT_EQ(p1.sampleSize, 0.25f * 8);
    float texel[2];
    Texel(p1, in.center, texel);
    EXPECT_NEAR(texel[0], 512, 1) << dx;
    EXPECT_NEAR(texel[1], 512, 1) << dx;
    EXPECT_EQ(p1.viewport.x, 256) << dx;
    EXPECT_EQ(p1.viewport.width, 512) << dx;
    EXPECT_EQ(p1.viewport.y, 256) << dx;
    EXPECT_EQ(p1.viewport.height, 512) << dx;
    // The near partition still follows the eye.
    Texel(sun.partitions[0], eye, texel);
    EXPECT_NEAR(texel[0], sun.partitions[0].eyeTexel[0], 1) << dx;
  }
}

TEST(SunShadowPartitions, HullsAndTheBoundaryPlane) {
  const float eye[3] = {0, 0, 100}, look[2] = {0, -1};
  gfx_sun_shadow_t sun;
  R_PlaceSunShadowPartitions(Overhead(eye, look), &sun);
  // Near: the near plane's two far corners pairs project to the same two points, so the hull is the
  // eye and those two points; the eye is flagged.
  const gfx_sun_partition_t &p0 = sun.partitions[0];
  ASSERT_EQ(p0.hullCount, 3);
  int flagged = 0;
  for (int h = 0; h < p0.hullCount; ++h) {
    if (!p0.hullExtra[h]) continue;
    ++flagged;
    EXPECT_FLOAT_EQ(p0.hull[h][0], p0.clipOffset[0]);
    EXPECT_FLOAT_EQ(p0.hull[h][1], p0.clipOffset[1]);
  }
  EXPECT_EQ(flagged, 1);
  // s is 1 at E / (1,023 x 0.25 x 4) units along the camera's forward axis from the eye.
  const float distance = 1023.0f * 0.25f * 4 / 8;
  const float p[3] = {eye[0], eye[1] - distance, eye[2]};
  const float s = sun.boundaryPlane[0] * p[0] + sun.boundaryPlane[1] * p[1] + sun.boundaryPlane[2] * p[2] +
                  sun.boundaryPlane[3];
  EXPECT_NEAR(s, 1, 1e-5f);
}

TEST(SunShadowPartitions, ConvexHullDropsInnerAndCollinearPoints) {
  const float points[][2] = {{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}};
  int order[9];
  const int n = R_ConvexHull2D(points, 6, order);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[2], 3);
  EXPECT_EQ(order[3], 4);
}
}  // namespace

#include "gfx/r_cull.h"

namespace {
TEST(SunShadowPartitions, TheCullingFrustumKeepsCastersTowardsTheSun) {
  // The sun straight overhead, the camera looking along world -y and a little down.
  const float eye[3] = {0, 0, 100}, look[2] = {0, -1};
  gfx_sun_shadow_input_t in = Overhead(eye, look);
  in.viewForward[1] = -0.8f, in.viewForward[2] = -0.6f;
  gfx_sun_shadow_t sun;
  R_PlaceSunShadowPartitions(in, &sun);
  // The camera's planes: one whose inside is up, towards the sun (kept: it only cuts what lies
  // beyond the view from the light), and one whose inside is down (dropped: it would cut casters).
  gfx_cull_plane_t camera[2] = {};
  camera[0].normal[2] = 1, camera[0].dist = -50;   // z > 50
  camera[1].normal[2] = -1, camera[1].dist = 400;  // z < 400
  const int count = R_SetupSunPartitionFrustum(0, sun, 0, false, 1, camera, 2);
  const gfx_view_frustum_t &frustum = R_ViewFrustum(0, 1);
  EXPECT_EQ(frustum.flags, 1u);
  EXPECT_EQ(frustum.planeCount, count);
  // Three hull edges; of the boundary planes only the upper one points towards the sun; of the
  // camera's, z > 50.
  EXPECT_EQ(count, 3 + 1 + 1);
  auto inside = [&](float x, float y, float z) {
    const float p[3] = {x, y, z};
    return !R_BoxOutsidePlanes(frustum.planeCount, p, p, frustum.planes);
  };
  EXPECT_TRUE(inside(0, -2, 100)) << "in front of the eye";
  EXPECT_TRUE(inside(0, -2, 390)) << "above it, towards the sun: a caster";
  EXPECT_TRUE(inside(0, -2, 450)) << "beyond the camera's upper plane, still a caster";
  EXPECT_FALSE(inside(0, -2, 40)) << "below the camera's lower plane, away from the sun";
  EXPECT_FALSE(inside(50, -2, 100)) << "beside the hull";
  EXPECT_FALSE(inside(0, 30, 100)) << "behind the eye";
  // The far partition's frustum is number 2.
  R_SetupSunPartitionFrustum(0, sun, 1, false, 1, camera, 2);
  EXPECT_EQ(R_ViewFrustum(0, 2).flags, 1u);
  EXPECT_GT(R_ViewFrustum(0, 2).planeCount, 3);
  R_ResetViewFrusta();
}
}  // namespace

#include "gfx/r_visibility.h"

namespace {
TEST(SunShadowPartitions, TheScenesStepFromAView) {
  EXPECT_EQ(R_SunShadowScaleNumerator(0.3f), 3);
  EXPECT_EQ(R_SunShadowScaleNumerator(0.55f), 5);
  EXPECT_EQ(R_SunShadowScaleNumerator(1.0f), 1);
  // A camera at (0, 0, 100) looking along world -y, the sun straight overhead.
  gfx_view_def_t def{};
  def.tanHalfFovX = def.tanHalfFovY = 1;
  def.vieworg[2] = 100;
  const float axis[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  std::memcpy(def.viewaxis, axis, sizeof(axis));
  def.zNear = 4;
  gfx_view_info_t view{};
  R_SetupViewParms(&def, &view.viewParms);
  view.sunPosition[2] = 1;
  R_SetupViewFrustum(0, &view.viewParms);
  gfx_sun_shadow_t sun;
  R_SetupSunShadowPartitions(view, &sun);
  // The near plane's corners come from the camera: 8 wide, so the eye sits at column 1 (looking
  // along sun-plane +x) whatever the sample size setting.
  EXPECT_NEAR(sun.extent, 8, 0.01f);  // the projection's 1 - 1/2048 widens it a little
  EXPECT_NEAR(sun.partitions[0].eyeTexel[0], 1, 1e-3f);
  EXPECT_EQ(sun.partitions[0].viewport.x, 0);
  EXPECT_EQ(R_ViewFrustum(0, 1).flags, 1u);
  EXPECT_EQ(R_ViewFrustum(0, 2).flags, 1u);
  EXPECT_GE(R_ViewFrustum(0, 1).planeCount, 3);
  R_ResetViewFrusta();
}
}  // namespace

namespace {
TEST(SunShadowPartitions, AnUnusableCameraGivesFiniteTexelsNotUndefinedOnes) {
  const float look[2] = {0, -1};
  for (const float bad : {std::nanf(""), 1e38f, -1e38f}) {
    const float eye[3] = {bad, 0, 100};
    gfx_sun_shadow_t sun;
    R_PlaceSunShadowPartitions(Overhead(eye, look), &sun);
    for (const gfx_sun_partition_t &p : sun.partitions) {
      EXPECT_LE(std::abs(p.originTexel[0]), 1 << 30);
      EXPECT_LE(std::abs(p.viewport.width), 1 << 30);
    }
  }
}
}  // namespace
