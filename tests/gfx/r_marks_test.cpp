// Impact marks: clipping, the facing test, the lightmap rule, capacity, the model lists, marks on
// static and animated models, queries from two threads at once and the least effects' mark passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effects/effects_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_marks.h"
#include "gfx/r_material.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/rb_state.h"

namespace {
// What the emitter received, call by call.
struct Emitted {
  struct Call {
    std::vector<mark_triangle_t> tris;
    std::vector<mark_vertex_t> verts;
    float origin[3];
  };
  std::vector<Call> calls;
  int TriCount() const {
    int n = 0;
    for (const Call &c : calls) n += static_cast<int>(c.tris.size());
    return n;
  }
};

// The arrays are copied out because the pointers are good for this call at most: the tests hand
// R_MarkFragments one triangle buffer that the next query writes over. `arg` must be the Emitted
// given to R_MarkFragments.
void Record(int triCount, void *arg, const mark_triangle_t *tris, int vertCount, const mark_vertex_t *verts,
            const mark_query_t *, const float origin[3], const float (*)[3]) {
  Emitted::Call call;
  call.tris.assign(tris, tris + triCount);
  call.verts.assign(verts, verts + vertCount);
  // The size comes from the destination, since `origin` as a parameter is a pointer and its sizeof
  // would be that of a pointer.
  memcpy(call.origin, origin, sizeof(call.origin));
  static_cast<Emitted *>(arg)->calls.push_back(call);
}

using Vec = std::array<float, 3>;

// A world of one cell whose one cull group holds the world surfaces; further surfaces (brush
// models) are added after it.
struct MarkWorldFixture {
  // Surfaces point at `wall` in this same object, so a fixture that already holds surfaces must
  // not be copied or moved: the copy's surfaces would still name the old wall.
  gfx_world_t world{};
  material_t wall{};
  MarkWorldFixture() {
    wall.name = "wall";
    world.cellTree = {1};
    world.cells.resize(1);
    world.cells[0].cullGroupCount = 1;
    world.cells[0].firstCullGroup = 0;
    // The bounds reach far beyond the coordinates the tests use, so the cull group never decides
    // whether a surface is found. Its surface count starts at zero and AddSurface raises it.
    world.cullGroups = {{{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}, 0, 0}};
    world.cullGroupIndices = {0};
  }
  // A polygon fan as one surface; the corners are stored in the given order.
  int AddSurface(const std::vector<Vec> &corners, uint8_t lightmap = 31, uint8_t probe = 0, bool inWorld = true) {
    gfx_surface_t s{};
    s.material = &wall;
    // The surface's own vertices start here. Its indices below count from 0 within the surface,
    // and this offset is stored beside them as the first vertex.
    const int first = static_cast<int>(world.vertices.size());
    float mins[3] = {1e9f, 1e9f, 1e9f}, maxs[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < corners.size(); ++i) {
      gfx_world_vertex_t v{};
      for (int k = 0; k < 3; ++k) {
        v.xyz[k] = corners[i][k];
        mins[k] = std::min(mins[k], v.xyz[k]);
        maxs[k] = std::max(maxs[k], v.xyz[k]);
      }
      // The corner's number serves as its lightmap coordinate, so a clipped vertex shows by its
      // value how the three corners were blended.
      v.lmapCoord[0] = static_cast<float>(i);
      v.normal = 0x3F7F7FFE;  // +x
      world.vertices.push_back(v);
    }
    R_SetSurfaceI32(&s, GFX_SURFACE_BASE_INDEX, static_cast<int32_t>(world.indices.size()));
    R_SetSurfaceI32(&s, GFX_SURFACE_FIRST_VERTEX, first);
    // Each corner from the third on closes one triangle with corner 0 and the corner before it:
    // four corners give (0, 1, 2) and (0, 2, 3). The winding follows the order of the corners, so
    // that order decides which way the surface faces.
    for (size_t i = 2; i < corners.size(); ++i) {
      world.indices.push_back(0);
      world.indices.push_back(static_cast<uint16_t>(i - 1));
      world.indices.push_back(static_cast<uint16_t>(i));
    }
    // A fan of n corners has n - 2 triangles, so 302 corners give 300. The subtraction is unsigned
    // and would wrap for fewer than two corners.
    R_SetSurfaceU16(&s, GFX_SURFACE_TRI_COUNT, static_cast<uint16_t>(corners.size() - 2));
    s.raw[GFX_SURFACE_LIGHTMAP_INDEX] = lightmap;
    s.raw[GFX_SURFACE_PROBE_INDEX] = probe;
    s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = 4;
    R_SetSurfaceBounds(&s, mins, maxs);
    world.surfaces.push_back(s);
    // The count covers the surface list from its start to its present end. World surfaces must
    // therefore be added before brush model surfaces: a later world surface would pull the brush
    // surfaces in front of it into the cull group.
    if (inWorld) world.cullGroups[0].surfaceCount = static_cast<int32_t>(world.surfaces.size());
    return static_cast<int>(world.surfaces.size()) - 1;
  }
  // A floor square facing up over [-h, h]^2 at height z (stored clockwise seen from above).
  int AddFloor(float h, float z, uint8_t lightmap = 31) {
    return AddSurface({{-h, -h, z}, {-h, h, z}, {h, h, z}, {h, -h, z}}, lightmap);
  }
};

// Row 0 is the direction the mark faces, here straight up to suit a floor, and rows 1 and 2 span
// the mark's plane. The wall query further down uses -y as its row 0 in the same way.
const float kUp[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
const float kZero[3] = {0, 0, 0};

// Sets up a world, a mark material and a recording emitter for each test. The emitter, the mark
// world and the hooks are global, so they are put back afterwards.
class Marks : public ::testing::Test {
 protected:
  MarkWorldFixture fix;
  // Zeroed flags leave the world flag clear, and such a mark lands on surfaces whose lightmap
  // index is 31. That is the default of AddSurface and AddFloor, so a test that sets the flag has
  // to give its floor another index.
  material_t mark{};
  Emitted emitted;
  mark_triangle_t tris[MARK_MAX_TRIANGLES];
  // The hooks are copied while the fixture is constructed, before a test body can replace them, so
  // TearDown restores what was there before.
  gfx_mark_hooks_t savedMarkHooks = gfx_mark_hooks;
  gfx_model_hooks_t savedModelHooks = gfx_model_hooks;
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    mark.name = "bullet_mark";
    R_SetMarkEmitter(Record);
    R_SetMarkWorld(&fix.world);
  }
  // The world lives inside the fixture, so the global pointer to it has to be dropped before the
  // fixture goes away.
  void TearDown() override {
    R_SetMarkEmitter(nullptr);
    R_SetMarkWorld(nullptr);
    gfx_mark_hooks = savedMarkHooks;
    gfx_model_hooks = savedModelHooks;
  }
  // Runs a whole query in one step. A true result means that room did not run out, not that
  // something was marked, so callers look at `emitted` as well. Calls are appended to it, so a
  // test that queries twice resets it in between.
  bool Query(const float *origin, float radius, mark_query_t *q, const float (*axis)[3] = kUp, bool models = false) {
    R_BeginMarkFragments(&mark, kZero, q, models, origin, axis, radius);
    return R_MarkFragments(q, tris, &emitted);
  }
};

TEST(MarkClip, SidesWithinHalfAUnitAreOnThePlane) {
  // The plane x = 0 with its front towards +x, so a vertex's signed distance is simply its x.
  const mark_plane_t plane = {{1, 0, 0}, 0};
  struct Case {
    float x[3];
    int count;
    bool whole;
  } cases[] = {
      {{0.4f, 5, 5}, 3, true},   // on and front: kept whole
      {{-0.4f, 5, 5}, 3, true},  // on (behind by less than 0.5) and front: kept whole
      {{-0.4f, -0.4f, 5}, 3, true},
      {{-0.6f, 5, 5}, 4, false},  // a back vertex: split, the crossing inserted on both edges
      {{-0.6f, -0.6f, 5}, 3, false},
      {{-1, -2, -3}, 0, false},        // all back: dropped
      {{0.2f, -0.2f, 0.4f}, 0, false},  // no front vertex: dropped
  };
  for (const Case &c : cases) {
    // A clip vertex is six floats: the position, then its weights for the triangle's three
    // corners.
    float in[3][6] = {};
    for (int i = 0; i < 3; ++i) {
      in[i][0] = c.x[i];
      in[i][1] = static_cast<float>(i);
      // Corner i starts with weight 1 for itself and 0 for the others. The weights sum to 1, and
      // any blend between two vertices keeps that sum, which is checked on the output.
      in[i][3 + i] = 1;
    }
    float out[MARK_CLIP_MAX_VERTS][6];
    const int n = R_ClipMarkPolyToPlane(in, 3, plane, out);
    EXPECT_EQ(n, c.count) << c.x[0] << " " << c.x[1] << " " << c.x[2];
    for (int i = 0; i < n; ++i) {
      // The bound is -0.5 and not 0 because a vertex within half a unit behind the plane counts as
      // on it and is kept where it stands, not moved onto the plane.
      EXPECT_GE(out[i][0], -0.5f);
      EXPECT_NEAR(out[i][3] + out[i][4] + out[i][5], 1.0f, 1e-5f) << "the weights are interpolated";
    }
    if (c.whole) {
      // A triangle that needs no split has to come out bit for bit, in the same order and with the
      // same weights.
      EXPECT_EQ(memcmp(in, out, sizeof(in)), 0);
    }
  }
}

// Cutting a convex polygon by one plane adds at most one vertex, so three corners and six planes
// can give no more than 3 + 6 = 9.
TEST(MarkClip, SixPlanesLeaveAtMostNineVertices) {
  // A triangle much larger than a unit cube, clipped by the cube's six planes.
  mark_plane_t planes[6];
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) planes[2 * j].normal[i] = axis[j][i], planes[2 * j + 1].normal[i] = -axis[j][i];
    // Opposite normals sharing the distance -10 keep x >= -10 and -x >= -10, so the box reaches
    // from -10 to 10 on each axis.
    planes[2 * j].dist = planes[2 * j + 1].dist = -10;
  }
  // The clipper reads one buffer and writes the other, and `current` names the one holding the
  // latest polygon. The weights stay zero, as only positions are looked at here.
  float buffers[2][MARK_CLIP_MAX_VERTS][6] = {};
  const float tri[3][3] = {{-100, -30, 1}, {100, -30, 2}, {0, 100, -3}};
  for (int v = 0; v < 3; ++v) memcpy(buffers[0][v], tri[v], sizeof(tri[v]));
  int count = 3, current = 0;
  for (int k = 0; k < 6; ++k) {
    count = R_ClipMarkPolyToPlane(buffers[current], count, planes[k], buffers[current ^ 1]);
    current ^= 1;
    // This must stop the test at once, since the next round would read and write past the end of
    // the buffers.
    ASSERT_LE(count, MARK_CLIP_MAX_VERTS);
  }
  EXPECT_GE(count, 4);
  // The extra half unit is the clipper's tolerance: a vertex at 10.4 counts as on the plane and
  // stays there.
  for (int v = 0; v < count; ++v)
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(buffers[current][v][i]), 10.5f);
}

// The limit is a cosine of 0.5. The cases at 59 degrees (about 0.515) and 61 degrees (about 0.485)
// lie close on either side of it, while 120 degrees faces away altogether.
TEST(MarkFacing, WithinSixtyDegreesOfTheMarkDirection) {
  const float direction[3] = {0, 0, 1};
  for (const auto &[degrees, faces] : std::vector<std::pair<float, bool>>{{0, true}, {59, true}, {61, false}, {120, false}}) {
    const float r = degrees * 3.14159265f / 180;
    // A triangle whose normal is tilted by `degrees` from +z about the x axis.
    const float a[3] = {0, 0, 0}, b[3] = {0, std::cos(r), -std::sin(r)}, c[3] = {1, 0, 0};
    EXPECT_EQ(R_MarkTriangleFacesMark(a, b, c, direction), faces) << degrees;
  }
}

TEST_F(Marks, AWallFacing61DegreesAwayGetsNoneAnd59One) {
  for (const auto &[degrees, marked] : std::vector<std::pair<float, bool>>{{59, true}, {61, false}}) {
    // The fixture assigned here has no surfaces yet, so no pointer to the temporary's wall comes
    // along. It replaces the square of the previous round, which would otherwise be marked again.
    fix = MarkWorldFixture();
    emitted = Emitted();
    R_SetMarkWorld(&fix.world);
    const float r = degrees * 3.14159265f / 180;
    // A square through the origin, tilted about the x axis.
    const float cy = 5 * std::cos(r), sz = 5 * std::sin(r);
    fix.AddSurface({{-5, -cy, sz}, {-5, cy, -sz}, {5, cy, -sz}, {5, -cy, sz}});
    mark_query_t q;
    // The query succeeds at both angles: a surface turned too far away is passed over, which is no
    // failure.
    EXPECT_TRUE(Query(kZero, 2, &q));
    EXPECT_EQ(!emitted.calls.empty(), marked) << degrees;
  }
}

TEST_F(Marks, AFloorMarkIsClippedToTheCubeWithBlendedLightmapCoordinates) {
  fix.AddFloor(50, 0);
  mark_query_t q;
  // With radius 4 the mark's cube covers x 6 to 14, y 16 to 24 and z -3 to 5, which are the bounds
  // checked below.
  const float origin[3] = {10, 20, 1};
  ASSERT_TRUE(Query(origin, 4, &q));
  ASSERT_EQ(emitted.calls.size(), 1u);
  const Emitted::Call &call = emitted.calls[0];
  // The cube lies wholly on the y > x side of the floor's diagonal, so one floor triangle holds
  // the entire mark. Its clipped square makes a fan of at least two triangles.
  ASSERT_GE(call.tris.size(), 2u);
  for (const mark_vertex_t &v : call.verts) {
    EXPECT_GE(v.xyz[0], 6 - 1e-3f);
    EXPECT_LE(v.xyz[0], 14 + 1e-3f);
    EXPECT_GE(v.xyz[1], 16 - 1e-3f);
    EXPECT_LE(v.xyz[1], 24 + 1e-3f);
    EXPECT_EQ(v.xyz[2], 0.0f);
    EXPECT_NEAR(v.normal[0], 1.0f, 0.01f);
    // The containing triangle has corners numbered 0, 1 and 2. At the mark's centre (10, 20) their
    // weights are 0.3, 0.1 and 0.6, which blend to 1.3. A value of 0 would belong to corner 0
    // alone, far outside the mark.
    EXPECT_GT(v.lmapCoord[0], 0.0f);
  }
  const mark_triangle_t &t = call.tris[0];
  EXPECT_EQ(t.lightmapIndex, 31);
  EXPECT_EQ(t.primaryLightIndex, 4);
  EXPECT_EQ(t.modelSurface, 0);
  EXPECT_EQ(t.indices[2], 0) << "fans share their first vertex";
  // The shared vertex comes last, so the first triangle reads (1, 2, 0). That is a rotation of (0,
  // 1, 2) and keeps the winding.
  EXPECT_EQ(t.indices[0], 1);
  EXPECT_EQ(t.indices[1], 2);
  // Far from the floor: nothing.
  emitted = Emitted();
  // The cube now spans z 26 to 34 and misses the floor at 0.
  const float far[3] = {10, 20, 30};
  EXPECT_TRUE(Query(far, 4, &q));
  EXPECT_TRUE(emitted.calls.empty());
}

TEST_F(Marks, TheWorldFlagDecidesBetweenLightmappedAndUnlitSurfaces) {
  const int lit = fix.AddFloor(10, 0, 3);
  // Both floors lie inside the cube and face the mark, so the lightmap rule alone decides which of
  // them is taken.
  const int unlit = fix.AddFloor(10, 0.5f, 31);
  struct Case {
    bool worldFlag;
    int surface;
  } cases[] = {{true, lit}, {false, unlit}};
  for (const Case &c : cases) {
    emitted = Emitted();
    // With the flag the mark takes the surface with lightmap 3, without it the one with index 31.
    // One emitted call in each round shows that the other floor was left out.
    mark.raw[MTL_RAW_FLAGS] = c.worldFlag ? MTL_FLAG_WORLD : 0;
    mark_query_t q;
    ASSERT_TRUE(Query(kZero, 2, &q));
    ASSERT_EQ(emitted.calls.size(), 1u);
    const uint8_t want = fix.world.surfaces[c.surface].raw[GFX_SURFACE_LIGHTMAP_INDEX];
    for (const mark_triangle_t &t : emitted.calls[0].tris) EXPECT_EQ(t.lightmapIndex, want) << c.worldFlag;
  }
}

TEST_F(Marks, MaterialsThatRefuseMarksAndMissingSurfaceTypesAreSkipped) {
  fix.AddFloor(10, 0);
  mark_query_t q;
  // With this bit set in the wall's flags the query still returns true, but the wall gives no
  // fragments.
  fix.wall.raw[MTL_RAW_FLAGS] = 0x04;
  ASSERT_TRUE(Query(kZero, 2, &q));
  EXPECT_TRUE(emitted.calls.empty());
  fix.wall.raw[MTL_RAW_FLAGS] = 0;
  // The surface must have each type bit the mark asks for, not just one of them: 0x6 & 0x2 leaves
  // 0x2 and is skipped, while 0x6 & 0xF gives back 0x6 and is marked.
  Raw_Set32(mark.raw, MTL_RAW_SURFACE_MASK, 0x6);
  Raw_Set32(fix.wall.raw, MTL_RAW_SURFACE_MASK, 0x2);
  ASSERT_TRUE(Query(kZero, 2, &q));
  EXPECT_TRUE(emitted.calls.empty());
  Raw_Set32(fix.wall.raw, MTL_RAW_SURFACE_MASK, 0xF);
  ASSERT_TRUE(Query(kZero, 2, &q));
  EXPECT_EQ(emitted.calls.size(), 1u);
}

TEST_F(Marks, RunningOutOfRoomEndsTheQueryAndEarlierFansStand) {
  fix.AddFloor(10, 0);
  // A brush model of 300 small facing triangles inside the cube.
  std::vector<Vec> fan;
  // Corner 0 is the centre and corners 1 to 301 lie on an arc of radius 0.1, making 300 triangles.
  // The arc ends at 6.02 radians, short of a full turn. Starting at +y and going towards +x makes
  // the fan clockwise from above, so it faces up like the floor.
  for (int i = 0; i <= 301; ++i) {
    const float a = static_cast<float>(i) * 0.02f;
    const float r = i > 0 ? 0.1f : 0.0f;
    fan.push_back({std::sin(a) * r, std::cos(a) * r, 0.2f});
  }
  gfx_brush_model_t door{};
  // Kept out of the cull group, so the world pass does not meet these triangles and they arrive
  // through the brush model alone.
  door.startSurface = fix.AddSurface(fan, 31, 0, false);
  door.surfaceCount = 1;
  mark_query_t q;
  R_BeginMarkFragments(&mark, kZero, &q, false, kZero, kUp, 2);
  mark_bmodel_entry_t entry{&door, {0, 0, 0}, {0, 0, 0}, 7};
  ASSERT_TRUE(R_MarkFragments_AddBModel(&q, &entry));
  // The capture has to exist before the query runs, because the warning is printed during it.
  PrintCapture capture;
  // The 300 triangles exceed the 255 the query has room for, and here the shortage is reported as
  // a failure.
  EXPECT_FALSE(R_MarkFragments(&q, tris, &emitted));
  EXPECT_NE(capture.Text().find("R_MarkFragments: Too many triangles to mark, max 255 radius 2.00 at 0.00 0.00 0.00"),
            std::string::npos);
  ASSERT_EQ(emitted.calls.size(), 1u) << "the world's fans were emitted before the brush model ran out";
  EXPECT_GE(emitted.calls[0].tris.size(), 2u);
  // The floor gives just a few triangles, so fewer than ten shows that no part of the brush
  // model's fan slipped into the world's call.
  EXPECT_LT(emitted.calls[0].tris.size(), 10u);
}

TEST_F(Marks, BrushModelsAreMarkedWhereTheyArePlaced) {
  gfx_brush_model_t lift{};
  lift.startSurface = fix.AddSurface({{-5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, {5, -5, 0}}, 31, 0, false);
  lift.surfaceCount = 1;
  mark_query_t q;
  // The origin lies on the lift as placed. At the surface's stored height of 0 the mark would be
  // 40 units away and find nothing.
  const float origin[3] = {100, 0, 40};
  R_BeginMarkFragments(&mark, kZero, &q, false, origin, kUp, 2);
  // Turned 90 degrees about z and lifted to z = 40.
  mark_bmodel_entry_t entry{&lift, {100, 0, 40}, {0, 90, 0}, 7};
  ASSERT_TRUE(R_MarkFragments_AddBModel(&q, &entry));
  ASSERT_TRUE(R_MarkFragments(&q, tris, &emitted));
  ASSERT_EQ(emitted.calls.size(), 1u);
  for (const mark_vertex_t &v : emitted.calls[0].verts) {
    // The brush model's fragments come out in world space: stored height 0 plus the placement's
    // 40.
    EXPECT_NEAR(v.xyz[2], 40.0f, 1e-4f);
    EXPECT_NEAR(v.xyz[0], 100.0f, 2.01f);
  }
}

// The lists are filled in turn to show that each has its own 32 places. The entries are empty and
// the null object does no harm, because the query is never run.
TEST_F(Marks, The33rdModelOfEachListIsRefused) {
  mark_query_t q;
  R_BeginMarkFragments(&mark, kZero, &q, true, kZero, kUp, 2);
  mark_dobj_entry_t dobj{nullptr, nullptr, 1};
  mark_bmodel_entry_t bmodel{};
  for (int i = 0; i < MARK_MAX_MODELS; ++i) {
    EXPECT_TRUE(R_MarkFragments_AddDObj(&q, &dobj));
    EXPECT_TRUE(R_MarkFragments_AddBModel(&q, &bmodel));
  }
  EXPECT_FALSE(R_MarkFragments_AddDObj(&q, &dobj));
  EXPECT_FALSE(R_MarkFragments_AddBModel(&q, &bmodel));
  // A refused add leaves the count alone, so the entries already in the list stay valid.
  EXPECT_EQ(q.dobjCount, 32);
  EXPECT_EQ(q.bmodelCount, 32);
}

// A one-surface model whose rigid run is one floor square in bind space.
struct MarkModel {
  // The model, surface and material list point at members of this same object, so a MarkModel must
  // stay where it was built and not be copied.
  XModel model{};
  XSurface surface{};
  material_t material{};
  material_t *materials[1] = {&material};
  GfxPackedVertex verts[4]{};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  XRigidVertList rigid{64, 4, 0, 2, nullptr};  // bone 1
  dobj_anim_mat_t basePose[2]{};
  MarkModel() {
    const float corners[4][3] = {{-5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, {5, -5, 0}};
    for (int i = 0; i < 4; ++i) {
      memcpy(verts[i].xyz, corners[i], sizeof(corners[i]));
      verts[i].normal = 0x3F7FFE7F;  // +y
    }
    surface.vertCount = 4;
    surface.triCount = 2;
    surface.verts = verts;
    surface.triIndices = indices;
    surface.numRigidLists = 1;
    surface.rigidLists = &rigid;
    model.numBones = 2;
    model.numSurfaces = 1;
    model.numLods = 1;
    model.lods[0].numSurfaces = 1;
    model.surfaces = &surface;
    model.materials = materials;
    model.basePose = basePose;
    // Both bones get the identity turn and no translation, so the bind pose leaves the square
    // where its vertices put it.
    for (auto &p : basePose) p.quat[3] = 1, p.transWeight = 2;
  }
};

// Every triangle of the surface, whatever the box (the test stands in for the triangle trees).
bool VisitAll(const XSurface *surface, int, const float *, const float *, gfx_mark_triangle_visitor_t visitor,
              void *context) {
  // The visitor takes two sets of corners and gets the same three for both. A false answer from it
  // ends the walk and is passed on to the caller.
  for (int t = 0; t < surface->triCount; ++t) {
    const GfxPackedVertex *v[3] = {&surface->verts[surface->triIndices[3 * t]],
                                   &surface->verts[surface->triIndices[3 * t + 1]],
                                   &surface->verts[surface->triIndices[3 * t + 2]]};
    if (!visitor(context, v, v)) return false;
  }
  return true;
}

TEST_F(Marks, StaticModelsAreMarkedInTheWorldWithTheirIndex) {
  MarkModel m;
  gfx_mark_hooks.visitTrianglesInBox = VisitAll;
  gfx_static_model_draw_inst_t inst{};
  inst.model = &m.model;
  inst.scale = 2;
  // Scale 2 and this origin carry the square from -5..5 to x 20..40 and y -10..10 at z 8. The
  // bounds set below must enclose that placement.
  inst.origin[0] = 30;
  inst.origin[2] = 8;
  for (int i = 0; i < 3; ++i) inst.axis[i][i] = 1;
  inst.primaryLightIndex = 6;
  inst.reflectionProbeIndex = 2;
  // Two equal instances, of which the tree lists index 1 alone. The expected model number 1 can
  // then come only from the tree's index, not from a count of models found.
  fix.world.staticModelDrawInsts = {inst, inst};
  fix.world.staticModelInsts.resize(2);
  for (auto &b : fix.world.staticModelInsts) {
    b.mins[0] = 20, b.mins[1] = -10, b.mins[2] = 7;
    b.maxs[0] = 40, b.maxs[1] = 10, b.maxs[2] = 9;
  }
  fix.world.cells[0].aabbTree.resize(1);
  gfx_aabb_tree_t &root = fix.world.cells[0].aabbTree[0];
  for (int i = 0; i < 3; ++i) root.mins[i] = -1e4f, root.maxs[i] = 1e4f;
  root.staticModelIndexes = {1};
  root.staticModelCount = 1;
  mark_query_t q;
  const float origin[3] = {32, 1, 9};
  ASSERT_TRUE(Query(origin, 3, &q, kUp, true));
  EXPECT_EQ(q.staticModelCount, 1);
  ASSERT_EQ(emitted.calls.size(), 1u);
  const Emitted::Call &call = emitted.calls[0];
  EXPECT_EQ(call.tris[0].lightmapIndex, 31);
  EXPECT_EQ(call.tris[0].primaryLightIndex, 6);
  EXPECT_EQ(call.tris[0].reflectionProbeIndex, 2);
  EXPECT_EQ(call.tris[0].modelSurface, MARK_SURFACE_STATIC_MODEL);
  EXPECT_EQ(call.tris[0].modelNumber, 1);
  for (const mark_vertex_t &v : call.verts) {
    EXPECT_NEAR(v.xyz[2], 8.0f, 1e-4f) << "placed in the world";
    EXPECT_GE(v.xyz[0], 29 - 1e-3f);
    EXPECT_LE(v.xyz[0], 35 + 1e-3f);
    // Model vertices carry no lightmap coordinate, so it stays zero, unlike the blended values of
    // a world surface.
    EXPECT_EQ(v.lmapCoord[0], 0.0f);
  }
  // The world query does not mark models.
  emitted = Emitted();
  ASSERT_TRUE(Query(origin, 3, &q));
  EXPECT_TRUE(emitted.calls.empty());
}

struct PosedModel {
  MarkModel m;
  XModel *models[1] = {&m.model};
  dobj_anim_mat_t pose[2]{};
  uint32_t hidden[4] = {0, 0, 0, 0};
};
// The hooks below are plain functions with no context of their own, so they find the model through
// this pointer. It must name a living PosedModel whenever a query or an adder uses them.
PosedModel *g_posed;

// The object itself is ignored, which is why the tests can pass a PosedModel's address cast to a
// DObj pointer: it is never read as a DObj here.
bool DescribePosed(const DObj *, gfx_dobj_desc_t *out) {
  out->modelCount = 1;
  out->models = g_posed->models;
  out->boneCount = 2;
  out->hiddenParts = g_posed->hidden;
  return true;
}
const dobj_anim_mat_t *PosePosed(DObj *, const uint32_t *, const void *) { return g_posed->pose; }

TEST_F(Marks, AnimatedModelsAreMarkedInTheirBonesSpace) {
  PosedModel posed;
  g_posed = &posed;
  gfx_mark_hooks.visitTrianglesInBox = VisitAll;
  gfx_model_hooks.describeDObj = DescribePosed;
  gfx_model_hooks.calcSkeleton = PosePosed;
  for (auto &p : posed.pose) p.quat[3] = 1, p.transWeight = 2;
  // The model's rigid vertices hang on bone 1, so this moves the square, while bone 0 stays at the
  // origin.
  posed.pose[1].trans[2] = 50;  // bone 1 lifted to z = 50
  mark_query_t q;
  const float origin[3] = {1, 2, 51};
  R_BeginMarkFragments(&mark, kZero, &q, true, origin, kUp, 3);
  mark_dobj_entry_t entry{reinterpret_cast<DObj *>(&posed), nullptr, 77};
  ASSERT_TRUE(R_MarkFragments_AddDObj(&q, &entry));
  ASSERT_TRUE(R_MarkFragments(&q, tris, &emitted));
  ASSERT_EQ(emitted.calls.size(), 1u);
  const Emitted::Call &call = emitted.calls[0];
  EXPECT_EQ(call.tris[0].modelSurface, MARK_SURFACE_ANIMATED_MODEL);
  EXPECT_EQ(call.tris[0].modelNumber, 77);
  for (const mark_vertex_t &v : call.verts) EXPECT_NEAR(v.xyz[2], 0.0f, 1e-4f) << "in the bone's space";
  // The emitter gets the mark's origin in the bone's space too: (1, 2, 51) less the bone's lift of
  // 50 is (1, 2, 1).
  EXPECT_NEAR(call.origin[2], 1.0f, 1e-4f);
  EXPECT_NEAR(call.origin[0], 1.0f, 1e-4f);
  // A hidden bone takes no marks.
  posed.hidden[0] = 1u << 30;
  emitted = Emitted();
  R_BeginMarkFragments(&mark, kZero, &q, true, origin, kUp, 3);
  ASSERT_TRUE(R_MarkFragments_AddDObj(&q, &entry));
  ASSERT_TRUE(R_MarkFragments(&q, tris, &emitted));
  EXPECT_TRUE(emitted.calls.empty());
}

// A level naming more surfaces than its model has: the model's arrays end at its own count (here
// a second floor stands just past it, where a read would find it).
TEST_F(Marks, ALevelNamingSurfacesPastTheModelsOwnMarksOnlyItsOwn) {
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "static");
    PosedModel posed;
    g_posed = &posed;
    XModel &model = posed.m.model;
    // The model still counts one surface while its level claims two. The copy in the second place
    // is a perfectly markable floor, so reading past the model's count would show up as a second
    // call, not as a crash.
    XSurface surfaces[2] = {posed.m.surface, posed.m.surface};
    material_t *materials[2] = {&posed.m.material, &posed.m.material};
    model.surfaces = surfaces;
    model.materials = materials;
    model.lods[0].numSurfaces = 2;
    gfx_mark_hooks.visitTrianglesInBox = VisitAll;
    emitted = Emitted();
    // The static round comes first and leaves its instance and tree behind. They are cleared so
    // that the animated round finds just its own model.
    fix.world.staticModelDrawInsts.clear();
    fix.world.cells[0].aabbTree.clear();
    mark_query_t q;
    if (animated) {
      gfx_model_hooks.describeDObj = DescribePosed;
      gfx_model_hooks.calcSkeleton = PosePosed;
      for (auto &p : posed.pose) p.quat[3] = 1, p.transWeight = 2;
      const float origin[3] = {1, 2, 1};
      R_BeginMarkFragments(&mark, kZero, &q, true, origin, kUp, 3);
      mark_dobj_entry_t entry{reinterpret_cast<DObj *>(&posed), nullptr, 77};
      ASSERT_TRUE(R_MarkFragments_AddDObj(&q, &entry));
      ASSERT_TRUE(R_MarkFragments(&q, tris, &emitted));
    } else {
      gfx_static_model_draw_inst_t inst{};
      inst.model = &model;
      inst.scale = 1;
      for (int i = 0; i < 3; ++i) inst.axis[i][i] = 1;
      fix.world.staticModelDrawInsts = {inst};
      fix.world.staticModelInsts.resize(1);
      for (int i = 0; i < 3; ++i)
        fix.world.staticModelInsts[0].mins[i] = -10, fix.world.staticModelInsts[0].maxs[i] = 10;
      fix.world.cells[0].aabbTree.resize(1);
      gfx_aabb_tree_t &root = fix.world.cells[0].aabbTree[0];
      for (int i = 0; i < 3; ++i) root.mins[i] = -1e4f, root.maxs[i] = 1e4f;
      root.staticModelIndexes = {0};
      root.staticModelCount = 1;
      const float origin[3] = {1, 2, 1};
      ASSERT_TRUE(Query(origin, 3, &q, kUp, true));
    }
    EXPECT_EQ(emitted.calls.size(), 1u) << "only the model's one surface";
    // The low six bits hold the surface's index within the model, which can only be 0 here.
    for (const Emitted::Call &call : emitted.calls) EXPECT_EQ(call.tris[0].modelSurface & 0x3F, 0);
  }
}

TEST_F(Marks, QueriesFromTwoThreadsAtOnceKeepTheirOwnVertices) {
  fix.AddFloor(100, 0);
  // A wall at y = 30 facing -y. The wall query's cube also cuts the floor, but the floor is turned
  // 90 degrees from that mark and is refused, so each query yields exactly one call.
  fix.AddSurface({{-100, 30, -100}, {-100, 30, 100}, {100, 30, 100}, {100, 30, -100}});
  auto run = [this](const float *origin, const float (*axis)[3], Emitted *out) {
    // Each thread has its own triangle buffer, query and Emitted, so Record needs no lock. What
    // remains shared is the world and the mark material, which neither thread changes here.
    mark_triangle_t own[MARK_MAX_TRIANGLES];
    for (int i = 0; i < 200; ++i) {
      mark_query_t q;
      R_BeginMarkFragments(&mark, kZero, &q, false, origin, axis, 4);
      R_MarkFragments(&q, own, out);
    }
  };
  Emitted floorMarks, wallMarks;
  const float floorAt[3] = {0, 0, 1}, wallAt[3] = {0, 29, 0};
  const float wallAxis[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  std::thread a(run, floorAt, kUp, &floorMarks);
  std::thread b(run, wallAt, wallAxis, &wallMarks);
  a.join();
  b.join();
  ASSERT_EQ(floorMarks.calls.size(), 200u);
  ASSERT_EQ(wallMarks.calls.size(), 200u);
  // The two surfaces differ in the coordinate tested, so a vertex from the other thread's query
  // would stand out by its value.
  for (const auto &call : floorMarks.calls)
    for (const mark_vertex_t &v : call.verts) ASSERT_EQ(v.xyz[2], 0.0f);
  for (const auto &call : wallMarks.calls)
    for (const mark_vertex_t &v : call.verts) ASSERT_EQ(v.xyz[1], 30.0f);
}
}  // namespace

namespace {
TEST_F(Marks, TheLeastEffectsMarksAreLaidIntoTheMarkMeshes) {
  const int savedLit = gfxLitTechType;
  gfxLitTechType = TECHNIQUE_LIT;
  Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
  R_ResetDrawSurfLists();
  R_BeginEffectsGeometryFrame(0, 1);
  // The mark below carries the world flag, so the floor needs a lightmap index other than the
  // default 31 to be marked.
  fix.AddFloor(50, 0, 3);
  techset_t set{};
  material_technique_t technique{};
  set.techniques[TECHNIQUE_LIT] = &technique;
  mark.techniqueSet = &set;
  mark.raw[MTL_RAW_SORT_KEY] = 24;
  mark.raw[MTL_RAW_FLAGS] = MTL_FLAG_WORLD;
  FX_LeastClearMarks();
  fx_least_mark_t m{};
  m.material = &mark;
  m.origin[2] = 1;
  memcpy(m.axis, kUp, sizeof(m.axis));
  m.radius = 4;
  m.color[0] = 200, m.color[3] = 255;
  FX_ImpactMark(&m);
  R_AddLeastEffectMarks();
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[8].load(), 1) << "sort 24";
  const gfx_effects_geometry_t *g = R_EffectsGeometry();
  ASSERT_GT(g->markMesh.indicesUsed, 0u);
  const auto *v = reinterpret_cast<const gfx_mark_mesh_vertex_t *>(R_MarkMeshVertex(0));
  for (uint32_t i = 0; i < g->markMesh.indicesUsed; ++i) {
    const gfx_mark_mesh_vertex_t &mv = v[g->markMesh.indices[i]];
    EXPECT_EQ(mv.xyz[2], 0.0f);
    // The texture runs once across the mark's width of 8, from x = -4 at 0 to x = 4 at 1.
    EXPECT_GE(mv.texCoord[0], -1e-4f);
    EXPECT_LE(mv.texCoord[0], 1 + 1e-4f);
    EXPECT_EQ(mv.color[2], 200) << "red is the third byte";
  }
  // The first mesh's value is its triangle count. Three times that equals the indices used, so
  // this one mesh accounts for the whole mark.
  EXPECT_EQ(g->markMeshes[0].value * 3, g->markMesh.indicesUsed);
  // The marks, draw lists and effects geometry are global and would otherwise carry over into the
  // next test.
  FX_LeastClearMarks();
  R_BeginEffectsGeometryFrame(0, 0);
  R_ResetDrawSurfLists();
  gfxLitTechType = savedLit;
}
}  // namespace

namespace {
// The least effects' model passes: marks on the static models the view sees and on the visible
// animated entity they were made on, laid into the frame's mark meshes.
class ModelMarkAdders : public Marks {
 protected:
  techset_t set{};
  material_technique_t technique{};
  int savedLit = gfxLitTechType;
  gfx_world_t *savedWorld = rgWorld;
  PosedModel posed;
  void SetUp() override {
    // The base set-up comes first because it starts the dvars afresh, and the one registered below
    // must outlive that.
    Marks::SetUp();
    g_posed = &posed;
    gfxLitTechType = TECHNIQUE_LIT;
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    set.techniques[TECHNIQUE_LIT] = &technique;
    mark.techniqueSet = &set;
    mark.raw[MTL_RAW_SORT_KEY] = 24;
    rgWorld = &fix.world;
    gfx_mark_hooks.visitTrianglesInBox = VisitAll;
    R_ResetDrawSurfLists();
    R_BeginEffectsGeometryFrame(0, 1);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    FX_LeastClearMarks();
  }
  void TearDown() override {
    g_posed = nullptr;
    FX_LeastClearMarks();
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginEffectsGeometryFrame(0, 0);
    R_ResetDrawSurfLists();
    rgWorld = savedWorld;
    gfxLitTechType = savedLit;
    Marks::TearDown();
  }
  // A mark facing up at `origin` of radius 3 with the model material and no world material.
  void Mark(const float origin[3], int entity = -1) {
    // `material` stays null, so a mark made here takes part in the model passes and not in the
    // world pass. An entity of -1 means it was made on no entity.
    fx_least_mark_t m{};
    m.modelMaterial = &mark;
    memcpy(m.origin, origin, sizeof(m.origin));
    memcpy(m.axis, kUp, sizeof(m.axis));
    m.radius = 3;
    m.color[3] = 255;
    m.markEntity = entity;
    FX_ImpactMark(&m);
  }
  // The laid meshes' vertex heights and their lighting's model values.
  struct Laid {
    std::vector<float> heights;
    std::vector<uint16_t> models;
  };
  static Laid LaidMarks() {
    Laid laid;
    const gfx_effects_geometry_t *g = R_EffectsGeometry();
    const auto *v = reinterpret_cast<const gfx_mark_mesh_vertex_t *>(R_MarkMeshVertex(0));
    // One height is stored per index, so a vertex shared by several triangles appears more than
    // once.
    for (uint32_t i = 0; i < g->markMesh.indicesUsed; ++i) laid.heights.push_back(v[g->markMesh.indices[i]].xyz[2]);
    for (uint32_t m = 0; m < g->markMeshCount.load(); ++m) laid.models.push_back(g->markMeshes[m].modelValue);
    return laid;
  }
};

TEST_F(ModelMarkAdders, StaticModelMarksAreLaidOnlyOnTheStaticModelsTheViewSees) {
  MarkModel m;
  gfx_static_model_draw_inst_t inst{};
  inst.model = &m.model;
  inst.scale = 1;
  inst.origin[2] = 8;
  for (int i = 0; i < 3; ++i) inst.axis[i][i] = 1;
  fix.world.staticModelDrawInsts = {inst, inst};
  fix.world.staticModelDrawInsts[1].origin[2] = 9;  // the second a unit above the first
  fix.world.staticModelInsts.resize(2);
  for (auto &b : fix.world.staticModelInsts) {
    b.mins[0] = b.mins[1] = -5, b.mins[2] = 7;
    b.maxs[0] = b.maxs[1] = 5, b.maxs[2] = 10;
  }
  fix.world.cells[0].aabbTree.resize(1);
  gfx_aabb_tree_t &root = fix.world.cells[0].aabbTree[0];
  for (int i = 0; i < 3; ++i) root.mins[i] = -1e4f, root.maxs[i] = 1e4f;
  root.staticModelIndexes = {0, 1};
  root.staticModelCount = 2;
  // With radius 3 the mark reaches z 5.5 to 11.5 and so both models, at 8 and 9. Visibility alone
  // then decides which of them are marked.
  const float origin[3] = {0, 0, 8.5f};
  Mark(origin);
  const struct {
    std::vector<uint8_t> visible;
    std::vector<float> heights;
  } cases[] = {{{0, 1}, {9}}, {{1, 0}, {8}}, {{1, 1}, {8, 9}}, {{0, 0}, {}}, {{}, {}}};
  for (const auto &c : cases) {
    fix.world.staticModelVisData[0] = c.visible;
    // A new frame empties the mark meshes, so each case counts just what its own pass lays. The
    // mark itself stays from one frame to the next.
    R_BeginEffectsGeometryFrame(0, 1);
    R_AddStaticModelMarks(nullptr);
    const Laid laid = LaidMarks();
    std::vector<float> heights;
    // Heights repeat for shared vertices, so they are reduced to the distinct ones. An exact
    // comparison serves, because the expected heights 8 and 9 are whole numbers.
    for (float h : laid.heights)
      if (std::find(heights.begin(), heights.end(), h) == heights.end()) heights.push_back(h);
    std::sort(heights.begin(), heights.end());
    EXPECT_EQ(heights, c.heights) << "visible " << c.visible.size();
  }
  // A mark with only a world material makes no model pass.
  FX_LeastClearMarks();
  fx_least_mark_t worldOnly{};
  worldOnly.material = &mark;
  memcpy(worldOnly.origin, origin, sizeof(worldOnly.origin));
  memcpy(worldOnly.axis, kUp, sizeof(worldOnly.axis));
  worldOnly.radius = 3;
  FX_ImpactMark(&worldOnly);
  // Both models are visible again, so the missing model material is the one reason left for laying
  // nothing.
  fix.world.staticModelVisData[0] = {1, 1};
  R_BeginEffectsGeometryFrame(0, 1);
  R_AddStaticModelMarks(nullptr);
  EXPECT_EQ(R_EffectsGeometry()->markMeshCount.load(), 0u);
}

// The posed model as an animated model (with its tree) or as a single model.
bool g_posedTree = true;
bool DescribeAnimated(const DObj *obj, gfx_dobj_desc_t *out) {
  DescribePosed(obj, out);
  out->hasAnimTree = g_posedTree;
  return true;
}
// A placement in these tests is just three floats, the position, and the angles are always zero.
void PlacementOrigin(const void *placement, float *origin, float *angles) {
  memcpy(origin, placement, 3 * sizeof(float));
  memset(angles, 0, 3 * sizeof(float));
}

TEST_F(ModelMarkAdders, EntityMarksAreLaidOnTheVisibleEntityInItsCurrentPose) {
  gfx_model_hooks.describeDObj = DescribeAnimated;
  gfx_model_hooks.calcSkeleton = PosePosed;
  gfx_model_hooks.placementFrame = PlacementOrigin;
  for (auto &p : posed.pose) p.quat[3] = 1, p.transWeight = 2;
  // Bone 1 lifted to z = 50 and turned a quarter about z: the square stays level, in the world.
  posed.pose[1].trans[2] = 50;
  // Half of 90 degrees has sine and cosine sqrt(0.5), which makes this a unit quaternion about z,
  // so transWeight can stay 2.
  posed.pose[1].quat[2] = std::sqrt(0.5f), posed.pose[1].quat[3] = std::sqrt(0.5f);
  const float placement[3] = {0, 0, 0};
  const DObj *obj = reinterpret_cast<const DObj *>(&posed);
  const float origin[3] = {1, 2, 51};
  const struct {
    int markEntity;
    uint8_t visibility;  // of entity 77 in the camera's view
    bool single;         // a single model rather than an animated one
    bool laid;
  } cases[] = {{77, 1, true, true}, {77, 1, false, true},   {78, 1, false, false},
               {-1, 1, false, false}, {77, 2, false, false}, {77, 0, true, false}};
  for (const auto &c : cases) {
    FX_LeastClearMarks();
    Mark(origin, c.markEntity);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    // Adding the entity reads this flag through the describe hook, and the answer decides which
    // scene list receives it. It is set for that one call and put back to true straight after.
    g_posedTree = !c.single;
    R_AddDObjToScene(placement, 0, 0, 0, obj, 77, nullptr, 0, 0, -1);
    g_posedTree = true;
    // This must stop the test on failure, because the next line uses entry 0 of that list.
    ASSERT_EQ(c.single ? R_SceneModelCount() : R_SceneDObjCount(), 1);
    R_SceneVisEntity(c.single ? SCENE_VIS_MODEL : SCENE_VIS_DOBJ, 0)->views[0] = c.visibility;
    R_BeginEffectsGeometryFrame(0, 1);
    R_AddEntityMarks(nullptr);
    const Laid laid = LaidMarks();
    EXPECT_EQ(!laid.heights.empty(), c.laid) << c.markEntity << " " << int{c.visibility} << (c.single ? " single" : " animated");
    // R_MarkFragments hands out a bone's marks in the bone's space, so a height of 50 shows that
    // they were carried back through the pose on their way into the mesh.
    for (float h : laid.heights) EXPECT_NEAR(h, 50.0f, 1e-3f) << "on the bone's square in the world";
    if (c.laid) {
      // The mark's texture runs across the mark in the world: its centre at the mark's origin.
      const gfx_effects_geometry_t *g = R_EffectsGeometry();
      const auto *v = reinterpret_cast<const gfx_mark_mesh_vertex_t *>(R_MarkMeshVertex(0));
      for (uint32_t i = 0; i < g->markMesh.indicesUsed; ++i) {
        const gfx_mark_mesh_vertex_t &mv = v[g->markMesh.indices[i]];
        // The divisor is the mark's width, twice the radius of 3: x = 1 gives 0.5 and x = 4 gives
        // 1. As the bone is turned a quarter, texture axes left in the bone's space would fail
        // this.
        EXPECT_NEAR(mv.texCoord[0], 0.5f + (mv.xyz[0] - origin[0]) / 6, 1e-4f);
        EXPECT_NEAR(mv.texCoord[1], 0.5f + (mv.xyz[1] - origin[1]) / 6, 1e-4f);
        EXPECT_GE(mv.xyz[0], origin[0] - 3 - 1e-3f);
        EXPECT_LE(mv.xyz[0], origin[0] + 3 + 1e-3f);
      }
      ASSERT_FALSE(laid.models.empty()) << "drawn with the model material";
      for (uint16_t model : laid.models) EXPECT_EQ(model, 77) << "the entity's number";
    }
  }
}

TEST_F(ModelMarkAdders, EntityMarksThatFindTheIndicesFullWarnOnTheEffectsChannelOnceASecond) {
  gfx_model_hooks.describeDObj = DescribeAnimated;
  gfx_model_hooks.calcSkeleton = PosePosed;
  gfx_model_hooks.placementFrame = PlacementOrigin;
  for (auto &p : posed.pose) p.quat[3] = 1, p.transWeight = 2;
  const float placement[3] = {0, 0, 0};
  const float origin[3] = {1, 2, 1};
  Mark(origin, 77);
  R_AddDObjToScene(placement, 0, 0, 0, reinterpret_cast<const DObj *>(&posed), 77, nullptr, 0, 0, -1);
  ASSERT_EQ(R_SceneDObjCount(), 1);
  R_SceneVisEntity(SCENE_VIS_DOBJ, 0)->views[0] = 1;
  gfx_dynamic_geometry_t &indices = R_EffectsGeometry()->markMesh;
  // The frame has to begin first, since that resets the count of used indices. Setting the count
  // to the capacity then leaves no room for even one triangle.
  const auto fill = [&] {
    R_BeginEffectsGeometryFrame(0, 1);
    indices.indicesUsed = indices.indexCapacity;
  };
  const std::string warning = "FX Marks WARNING: R_ReserveMarkMeshIndices returned false\n";
  const auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    return n;
  };
  PrintCapture capture;
  fill();
  R_AddEntityMarks(nullptr);
  // The second pass follows at once, inside the same second. It fails in the same way, but its
  // warning is held back.
  fill();
  R_AddEntityMarks(nullptr);
  EXPECT_EQ(count(capture.Text()), 1u) << "held to one a second";
  EXPECT_EQ(R_EffectsGeometry()->markMeshCount.load(), 0u) << "the mark did not fit";
}
// A mark made on a brush entity joins the world pass with the entity's model where the entity
// stands, while the mark's box reaches it and entity marks are on.
TEST_F(ModelMarkAdders, ABrushEntitysMarkJoinsTheWorldPassWhereTheEntityStands) {
  Dvar_RegisterBool("fx_marks_ents", true, 0, "marks on entities");
  gfx_brush_model_t lift{};
  lift.startSurface = fix.AddSurface({{-5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, {5, -5, 0}}, 31, 0, false);
  lift.surfaceCount = 1;
  // The bounds are in the model's own space, so with the entity at z 40 they cover 39 to 41 in the
  // world.
  lift.mins[0] = lift.mins[1] = -5, lift.mins[2] = -1;
  lift.maxs[0] = lift.maxs[1] = 5, lift.maxs[2] = 1;
  const float where[3] = {100, 0, 40}, turned[3] = {0, 90, 0};
  const struct {
    int markEntity;
    float height;  // of the mark's origin
    bool entityMarks;
    bool laid;
  } cases[] = {{7, 41, true, true}, {8, 41, true, false}, {-1, 41, true, false}, {7, 44, true, false},
               {7, 41, false, false}};
  for (const auto &c : cases) {
    Dvar_SetBoolByName("fx_marks_ents", c.entityMarks);
    FX_LeastClearMarks();
    fx_least_mark_t m{};
    m.material = &mark;
    // With radius 2 a mark at height 41 covers z 39 to 43 and meets the lift. At height 44 it
    // covers 42 to 46 and passes above its bounds.
    m.origin[0] = 100, m.origin[2] = c.height;
    memcpy(m.axis, kUp, sizeof(m.axis));
    m.radius = 2;
    m.color[3] = 255;
    m.markEntity = c.markEntity;
    FX_ImpactMark(&m);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    // The entity's number is 7, so the case with markEntity 8 names another entity and the one
    // with -1 names none. Neither mark may land on the lift, though both reach it.
    R_AddBrushModelToScene(&lift, where, turned, 7);
    ASSERT_EQ(R_SceneBModelCount(), 1);
    R_BeginEffectsGeometryFrame(0, 1);
    R_AddLeastEffectMarks();
    const Laid laid = LaidMarks();
    EXPECT_EQ(!laid.heights.empty(), c.laid) << c.markEntity << " at " << c.height << (c.entityMarks ? "" : " off");
    for (float h : laid.heights) EXPECT_NEAR(h, 40.0f, 1e-4f) << "on the lift where it stands";
  }
}
}  // namespace
