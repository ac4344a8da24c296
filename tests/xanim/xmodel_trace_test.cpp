// Traces against a model's collision triangles, still and posed.
#include <gtest/gtest.h>

#include "collision/collision_public.h"
#include "modelwriter/modelwriter.h"
#include "xanim/xanim_public.h"

namespace {

// A model of two bones whose collision surface on bone 1 is one triangle in the plane z = 0
// facing up: corners (0, 0), (10, 0), (0, 10).
struct TriModel {
  XModelCollTri tri[1];
  XModelCollTri high[1];
  XModelCollSurface surfaces[2]{};
  dobj_anim_mat_t pose[2] = {{{0, 0, 0, 1}, {0, 0, 0}, 2}, {{0, 0, 0, 1}, {0, 0, 0}, 2}};
  XModel model{};
  TriModel() {
    const auto t = modelwriter::CollTri({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
    memcpy(&tri[0], t.data(), sizeof(tri[0]));
    const auto h = modelwriter::CollTri({0, 0, 5}, {10, 0, 5}, {0, 10, 5});
    memcpy(&high[0], h.data(), sizeof(high[0]));
    surfaces[0] = XModelCollSurface{tri, 1, {-0.001f, -0.001f, -0.001f}, {10.001f, 10.001f, 0.001f}, 1, 1, 0x70};
    surfaces[1] = XModelCollSurface{high, 1, {-0.001f, -0.001f, 4.999f}, {10.001f, 10.001f, 5.001f}, 0, 1, 0x80};
    model.numBones = 2;
    model.numRootBones = 2;
    model.basePose = pose;
    model.collSurfaces = surfaces;
    model.numCollSurfaces = 1;
    model.contents = 1;
  }
};

trace_t Fresh() {
  trace_t t{};
  t.fraction = 1.0f;
  t.allsolid = t.startsolid = 1;
  return t;
}

TEST(ModelTrace, EdgesOfThePlaneAndTheTriangle) {
  TriModel m;
  struct Case {
    const char *what;
    vec3_t start, end;
    int bone;
    float fraction;
  };
  const Case cases[] = {
      {"through", {2, 2, 1}, {2, 2, -1}, 1, 0.4375f},
      {"ends on the plane", {2, 2, 1}, {2, 2, 0}, -1, 1.0f},
      {"starts on the plane", {2, 2, 0}, {2, 2, -1}, -1, 1.0f},
      {"from behind", {2, 2, -1}, {2, 2, 1}, -1, 1.0f},
      {"just in front", {2, 2, 0.05f}, {2, 2, -1}, 1, 0.0f},
      {"on the s = 0 edge", {0, 2, 1}, {0, 2, -1}, 1, 0.4375f},
      {"on the s + t = 1 edge", {5, 5, 1}, {5, 5, -1}, 1, 0.4375f},
      {"0.002 outside s", {-0.02f, 2, 1}, {-0.02f, 2, -1}, -1, 1.0f},
      {"0.002 outside s + t", {5.01f, 5.01f, 1}, {5.01f, 5.01f, -1}, -1, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    trace_t t = Fresh();
    EXPECT_EQ(XModelTraceLine(c.start, c.end, &m.model, &t, 1), c.bone);
    EXPECT_FLOAT_EQ(t.fraction, c.fraction);
    if (c.bone >= 0) {
      EXPECT_EQ(t.normal[2], 1.0f);
      EXPECT_EQ(t.surfaceFlags, 0x70);
      EXPECT_EQ(t.contents, 1);
      EXPECT_EQ(t.startsolid, 0);
      EXPECT_EQ(t.allsolid, 0);
    }
  }
  // Contents outside the mask, a shorter trace and a negative collision LOD miss.
  trace_t t = Fresh();
  const vec3_t a = {2, 2, 1}, b = {2, 2, -1};
  EXPECT_EQ(XModelTraceLine(a, b, &m.model, &t, 2), -1);
  t.fraction = 0.4f;
  EXPECT_EQ(XModelTraceLine(a, b, &m.model, &t, 1), -1);
  m.model.collisionLod = -1;
  t = Fresh();
  EXPECT_EQ(XModelTraceLine(a, b, &m.model, &t, 1), -1);
  EXPECT_EQ(t.fraction, 1.0f);
  EXPECT_EQ(t.startsolid, 1);
  uint32_t bones[4] = {};
  const uint32_t none[4] = {};
  XModelAddCollBones(none, &m.model, 0, 1, bones);
  EXPECT_EQ(bones[0], 0u);
}

TEST(ModelTrace, NearerOfOverlappingSurfacesWins) {
  for (int order = 0; order < 2; ++order) {
    TriModel m;
    m.model.numCollSurfaces = 2;
    if (order) std::swap(m.surfaces[0], m.surfaces[1]);
    trace_t t = Fresh();
    const vec3_t a = {2, 2, 10}, b = {2, 2, -10};
    EXPECT_EQ(XModelTraceLine(a, b, &m.model, &t, 1), 0) << order;
    EXPECT_EQ(t.surfaceFlags, 0x80);
    EXPECT_FLOAT_EQ(t.fraction, (5 - 0.125f) / 20);
  }
}

TEST(ModelTrace, AnimatedTraceCarriesTheSegmentIntoBindSpace) {
  TriModel m;
  const vec3_t a = {2, 2, 1}, b = {2, 2, -1};
  uint32_t hidden[4] = {};
  // In the bind pose the animated trace is the still one.
  trace_t still = Fresh(), posed = Fresh();
  EXPECT_EQ(XModelTraceLine(a, b, &m.model, &still, 1), 1);
  EXPECT_EQ(XModelTraceLineAnimated(hidden, &m.model, 0, &posed, m.pose, a, b, 1), 1);
  EXPECT_EQ(posed.fraction, still.fraction);
  // Bone 1 moved 100 along x: the same world segment misses, the moved one hits.
  dobj_anim_mat_t moved[2] = {m.pose[0], m.pose[1]};
  moved[1].trans[0] = 100;
  posed = Fresh();
  EXPECT_EQ(XModelTraceLineAnimated(hidden, &m.model, 0, &posed, moved, a, b, 1), -1);
  const vec3_t a2 = {102, 2, 1}, b2 = {102, 2, -1};
  EXPECT_EQ(XModelTraceLineAnimated(hidden, &m.model, 0, &posed, moved, a2, b2, 1), 1);
  EXPECT_FLOAT_EQ(posed.fraction, 0.4375f);
  // Turned upside down (180 degrees about x): a segment rising from below hits, the normal stays
  // in bind space.
  moved[1] = dobj_anim_mat_t{{1, 0, 0, 0}, {0, 0, 0}, 2};
  posed = Fresh();
  const vec3_t up0 = {2, -2, -1}, up1 = {2, -2, 1};
  EXPECT_EQ(XModelTraceLineAnimated(hidden, &m.model, 0, &posed, moved, up0, up1, 1), 1);
  EXPECT_EQ(posed.normal[2], 1.0f);
  // A hidden bone (instance bone firstBone + 1) is never hit, nor added as a collision bone.
  hidden[0] = 0x80000000u >> 6;
  posed = Fresh();
  EXPECT_EQ(XModelTraceLineAnimated(hidden, &m.model, 5, &posed, m.pose, a, b, 1), -1);
  uint32_t bones[4] = {};
  XModelAddCollBones(hidden, &m.model, 5, 1, bones);
  EXPECT_EQ(bones[0], 0u);
  hidden[0] = 0;
  XModelAddCollBones(hidden, &m.model, 5, 1, bones);
  EXPECT_EQ(bones[0], 0x80000000u >> 6);
}

}  // namespace
