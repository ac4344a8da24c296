// The frame's code and mark meshes: record limits, the lists by material sort, reservations and
// argument slots, particle clouds, quad stamps and ropes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effects/effects_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_quadstamp.h"
#include "gfx/r_ropes.h"
#include "gfx/r_warnings.h"
#include "gfx/rb_codemesh.h"
#include "gfx/rb_state.h"
#include "platform/gpu/gpu_public.h"

namespace {
// A material with the techniques of the given types, a sort and flags.
struct TestMaterial {
  material_t material{};
  techset_t techset{};
  material_technique_t technique{};
  // The material points at the techset and technique inside the same object, so a copied or moved
  // TestMaterial would still point into the one it came from. Build it in place and keep it alive
  // while a draw list may refer to it.
  TestMaterial(const char *name, std::initializer_list<int> types, uint8_t sort, uint8_t flags = 0) {
    material.name = name;
    material.techniqueSet = &techset;
    // The listed types share one technique object; the types left out stay null from the value
    // initialization, and that null is what the refusal cases rely on.
    for (int type : types) techset.techniques[type] = &technique;
    material.raw[MTL_RAW_SORT_KEY] = sort;
    material.raw[MTL_RAW_FLAGS] = flags;
    // The key template carries the sort and a fixed material index of 5, which the first case
    // reads back out of a finished surface key.
    Material_SetKeyTemplate(&material, uint64_t{sort} << DRAWSURF_PRIMARY_SORT_SHIFT | uint64_t{5} << DRAWSURF_MATERIAL_SHIFT);
  }
};

class CodeMesh : public ::testing::Test {
 protected:
  // These initializers run when the fixture is constructed, before SetUp changes the globals, so
  // TearDown can put the earlier technique types back.
  int savedLit = gfxLitTechType, savedEmissive = gfxEmissiveTechType;
  uint32_t savedFrame = R_WarningFrame();
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Sys_InitMainThread();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    // Moving to a new warning frame and clearing the warnings keeps an earlier case's message from
    // holding back one that this case expects to capture.
    R_SetWarningFrame(savedFrame + 1);
    R_ResetFrameWarnings();
    gfxLitTechType = TECHNIQUE_LIT;
    gfxEmissiveTechType = TECHNIQUE_EMISSIVE;
    R_ResetDrawSurfLists();
    // Reservations, mesh records and ropes all go to the record begun here, so this has to come
    // before the first add or reserve of a case.
    R_BeginEffectsGeometryFrame(0, 1);
  }
  void TearDown() override {
    // Both records go back empty: a case that begins the second one leaves its reservations there,
    // which a later case's frame on that record would send.
    R_BeginEffectsGeometryFrame(1, 0);
    // Record 0 is begun last, which leaves it as the current one after the case.
    R_BeginEffectsGeometryFrame(0, 0);
    R_ResetDrawSurfLists();
    R_ResetFrameWarnings();
    gfxLitTechType = savedLit;
    gfxEmissiveTechType = savedEmissive;
    Sys_ForgetMainThread();
  }
  static int ListCount(int list) { return gfx_draw_surf_partial_lists.count[list].load(); }
  static gfx_draw_surf_t ListSurf(int list, int i) { return gfx_draw_surf_partial_lists.buffer[list][i]; }
};

// Fills the record array to its exact limit and then asks for one more. The third argument is an
// offset into the indices and the record keeps it as a triangle number: the last call passes 3 *
// 2047 and firstTri reads 2047.
TEST_F(CodeMesh, The2048thCodeMeshIsDrawnAndThe2049thAndItsSurfaceRefused) {
  TestMaterial sprite("sprite", {TECHNIQUE_EMISSIVE}, 20);
  for (uint32_t i = 0; i < GFX_CODE_MESH_LIMIT; ++i)
    R_AddCodeMeshDrawSurf(&sprite.material, i, 3 * i, 0, 0, "test", GFX_CODE_MESH_LIST_EMISSIVE);
  EXPECT_EQ(ListCount(13), 2048);
  // The surface's object field holds the index of its mesh record, which is how the key leads back
  // to the geometry.
  const gfx_draw_surf_t last = ListSurf(13, 2047);
  EXPECT_EQ(R_DrawSurfField(last, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), 2047u);
  EXPECT_EQ(R_DrawSurfField(last, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), uint32_t{GFX_SURF_CODE_MESH});
  EXPECT_EQ(R_DrawSurfField(last, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS), 5u);
  EXPECT_EQ(R_EffectsGeometry()->codeMeshes[2047].firstTri, 2047u);
  PrintCapture capture;
  // The capture starts after the 2048 accepted calls, so the text it holds comes from the refused
  // one. The list must not grow either, or a surface would name a record that does not exist.
  R_AddCodeMeshDrawSurf(&sprite.material, 0, 0, 0, 0, "test", GFX_CODE_MESH_LIST_EMISSIVE);
  EXPECT_EQ(ListCount(13), 2048);
  EXPECT_NE(capture.Text().find("GFX_CODE_MESH_LIMIT(2048) exceeded - not drawing code mesh"), std::string::npos);
}

TEST_F(CodeMesh, ListsFollowTheMaterialSort) {
  // Sorts 24 and 48 have lists of their own and the others share the general one. The reflected
  // list is the emissive list plus three, for example 14 and 17 for sort 48. Marks are stricter:
  // sort 23 is refused although effects accept it.
  struct Case {
    uint8_t sort;
    int codeList, reflectedList, markList;  // -1: refused
  } cases[] = {{23, 13, 16, -1}, {24, 15, 18, 8}, {48, 14, 17, 7}, {30, 13, 16, 6}};
  const float origin[3] = {1, 2, 3};
  // Five different values, so that a swapped field shows. The checks below find 7 as the lightmap,
  // 9 as the primary light and 11 as the reflection probe in the key, and 13 and 300 as the
  // lighting and model values in the record.
  const gfx_mark_lighting_t lighting = {7, 9, 11, 13, 300};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sort);
    R_ResetDrawSurfLists();
    // The warnings are cleared for each case so that the refusal text can print again.
    R_ResetFrameWarnings();
    TestMaterial fx("fx", {TECHNIQUE_EMISSIVE}, c.sort);
    TestMaterial mark("mark", {TECHNIQUE_LIT}, c.sort);
    R_AddCodeMeshDrawSurf(&fx.material, 0, 0, 0, 0, "test", GFX_CODE_MESH_LIST_EMISSIVE);
    R_AddCodeMeshDrawSurf(&fx.material, 0, 0, 0, 0, "test", GFX_CODE_MESH_LIST_REFLECTED);
    PrintCapture capture;
    // The last argument is an index offset, as for code meshes: 6 becomes firstTri 2 in the
    // record.
    R_AddMarkMeshDrawSurf(origin, &mark.material, &lighting, 42, 6);
    EXPECT_EQ(ListCount(c.codeList), 1);
    EXPECT_EQ(ListCount(c.reflectedList), 1);
    if (c.markList < 0) {
      // A refused mark must be in none of the three mark lists, so their sum is checked and not
      // one list.
      EXPECT_EQ(ListCount(6) + ListCount(7) + ListCount(8), 0);
      EXPECT_NE(capture.Text().find("non impact mark material 'mark' used for impact mark"), std::string::npos);
      continue;
    }
    ASSERT_EQ(ListCount(c.markList), 1);
    const gfx_draw_surf_t key = ListSurf(c.markList, 0);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS), 7u);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS), 9u);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS), 11u);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), uint32_t{GFX_SURF_MARK_MESH});
    // The record is found through the key and not assumed to be number 0, because the loop empties
    // the lists without beginning a new geometry frame.
    const uint32_t index = R_DrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    const gfx_mark_mesh_record_t &r = R_EffectsGeometry()->markMeshes[index];
    EXPECT_EQ(r.firstTri, 2u);
    EXPECT_EQ(r.value, 42u);
    EXPECT_EQ(r.modelValue, 300);
    EXPECT_EQ(r.lightingValue, 13);
    EXPECT_EQ(r.origin[2], 3.0f);
  }
}

// There are two separate grounds for refusal: the first material has no emissive technique, and
// the second has one but carries the world flag.
TEST_F(CodeMesh, MaterialsWithoutTheirTechniqueAreRefused) {
  TestMaterial lit("litOnly", {TECHNIQUE_LIT}, 30);
  TestMaterial world("worldFx", {TECHNIQUE_EMISSIVE}, 30, MTL_FLAG_WORLD);
  for (const TestMaterial *m : {&lit, &world}) {
    R_ResetFrameWarnings();
    PrintCapture capture;
    R_AddCodeMeshDrawSurf(&m->material, 0, 0, 0, 0, "beam", GFX_CODE_MESH_LIST_EMISSIVE);
    EXPECT_NE(capture.Text().find(std::string("non effect material '") + m->material.name +
                                  "' used for effect (or code geom) 'beam'"),
              std::string::npos);
  }
  EXPECT_EQ(ListCount(13), 0);
  // A refused material must not use up a mesh record either.
  EXPECT_EQ(R_EffectsGeometry()->codeMeshCount.load(), 0u);
  // Full-bright drawing takes any material silently and still refuses it.
  Dvar_RegisterBool("r_fullbright", true, 0, "");
  // Without this reset a missing message could merely mean that the repeat was held back, and the
  // check for silence would prove nothing.
  R_ResetFrameWarnings();
  PrintCapture capture;
  R_AddCodeMeshDrawSurf(&lit.material, 0, 0, 0, 0, "beam", GFX_CODE_MESH_LIST_EMISSIVE);
  EXPECT_EQ(capture.Text().find("non effect material"), std::string::npos);
  EXPECT_EQ(ListCount(13), 0);
}

// Vertices and indices have separate counters. A vertex request adds its amount before the limit
// is checked and does not take it back, so once it overflows even a single vertex is refused until
// a new frame begins.
TEST_F(CodeMesh, AnOverflowingVertexReservationFailsEveryLaterOneButNotTheIndices) {
  uint16_t first = 0;
  uint16_t *indices = nullptr;
  ASSERT_TRUE(R_ReserveCodeMeshVerts(100, &first));
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(R_ReserveCodeMeshVerts(4, &first));
  EXPECT_EQ(first, 100);
  {
    PrintCapture capture;
    // 104 vertices are already taken, so a request for the whole limit overshoots by 104.
    EXPECT_FALSE(R_ReserveCodeMeshVerts(GFX_CODE_MESH_VERTS, &first));
    EXPECT_NE(capture.Text().find("GFX_CODE_MESH_VERT_LIMIT((2048 * 4 * 2)) exceeded"), std::string::npos);
  }
  EXPECT_FALSE(R_ReserveCodeMeshVerts(1, &first)) << "the failed amount stays added";
  ASSERT_TRUE(R_ReserveCodeMeshIndices(6, &indices));
  EXPECT_EQ(R_CodeMeshIndexOffset(indices), 0u);
  // The request ends exactly on the limit, 6 + (limit - 6), and must still succeed; the one index
  // asked for afterwards is the first that does not fit.
  ASSERT_TRUE(R_ReserveCodeMeshIndices(GFX_CODE_MESH_INDICES - 6, &indices));
  EXPECT_EQ(R_CodeMeshIndexOffset(indices), 6u);
  PrintCapture capture;
  EXPECT_FALSE(R_ReserveCodeMeshIndices(1, &indices));
  EXPECT_NE(capture.Text().find("GFX_CODE_MESH_INDEX_LIMIT((2048 * 6 * 5)) exceeded"), std::string::npos);
  // The next frame starts empty.
  R_BeginEffectsGeometryFrame(1, 2);
  // The other record has counters of its own that start at zero, so both requests succeed although
  // record 0 is exhausted.
  EXPECT_TRUE(R_ReserveCodeMeshVerts(1, &first));
  EXPECT_TRUE(R_ReserveCodeMeshIndices(1, &indices));
}

// The returned slot is the first of a consecutive run: 200 slots start at 0 and the next 56 start
// at 200, which ends exactly at 256.
TEST_F(CodeMesh, All256ArgumentSlotsServeAndOneMoreIsRefused) {
  uint32_t slot = 99;
  ASSERT_TRUE(R_ReserveCodeMeshArgs(200, &slot));
  EXPECT_EQ(slot, 0u);
  ASSERT_TRUE(R_ReserveCodeMeshArgs(56, &slot));
  EXPECT_EQ(slot, 200u);
  PrintCapture capture;
  EXPECT_FALSE(R_ReserveCodeMeshArgs(1, &slot));
  EXPECT_NE(capture.Text().find("GFX_CODE_MESH_ARGS_LIMIT(256) exceeded"), std::string::npos);
  // Unlike a vertex request, a refused argument request leaves the count where it was.
  EXPECT_EQ(R_EffectsGeometry()->codeMeshArgCount.load(), 256u);
}

// Four threads ask 100 times each, 400 requests for 256 slots, so the threads race both for the
// slots and at the limit.
TEST_F(CodeMesh, ArgumentSlotsFromManyThreadsNeverOverlap) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> taken(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &taken] {
      uint32_t slot;
      // Each thread appends to its own vector, so the test needs no lock and the reservation is
      // the one thing under contention.
      for (int i = 0; i < 100; ++i)
        if (R_ReserveCodeMeshArgs(1, &slot)) taken[t].push_back(slot);
    });
  for (auto &thread : threads) thread.join();
  std::vector<int> seen(256, 0);
  size_t total = 0;
  for (auto &list : taken)
    for (uint32_t slot : list) ++seen[slot], ++total;
  // The total shows that refusals near the limit lose no slot, and the count per slot shows that
  // none was given out twice.
  EXPECT_EQ(total, 256u);
  for (int count : seen) EXPECT_EQ(count, 1);
}

TEST_F(CodeMesh, ParticleCloudsTakeTheirListsAndThe257thIsRefused) {
  TestMaterial cloud("cloud", {TECHNIQUE_EMISSIVE}, 48);
  TestMaterial plain("plain", {TECHNIQUE_LIT}, 30);
  // The returned cloud is not filled in, because this case looks at the count and the surfaces
  // alone.
  for (uint32_t i = 0; i < GFX_PARTICLE_CLOUD_LIMIT; ++i) ASSERT_NE(R_AddParticleCloudToScene(&cloud.material), nullptr);
  EXPECT_EQ(ListCount(14), 256);
  EXPECT_EQ(R_DrawSurfField(ListSurf(14, 255), DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
            uint32_t{GFX_SURF_PARTICLE_CLOUD});
  EXPECT_EQ(R_DrawSurfField(ListSurf(14, 255), DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), 255u);
  {
    PrintCapture capture;
    EXPECT_EQ(R_AddParticleCloudToScene(&cloud.material), nullptr);
    EXPECT_NE(capture.Text().find("GFX_PARTICLE_CLOUD_LIMIT(256) exceeded - not drawing particle cloud"),
              std::string::npos);
    // If the failed add stayed in the count, a reader that walks the clouds by it would run past
    // the last valid one.
    EXPECT_EQ(R_EffectsGeometry()->cloudCount.load(), 256u) << "the count is taken back";
  }
  PrintCapture capture;
  EXPECT_FALSE(R_AddParticleCloudDrawSurf(&plain.material, 3));
  EXPECT_NE(capture.Text().find("non effect material 'plain' used for effect (or code geom) 'UNKNOWN-FX'"),
            std::string::npos);
  EXPECT_EQ(ListCount(13), 0);
}

// A rope uses a code mesh record but is lit, so its light goes into the key. The index offset 12
// becomes firstTri 4, and 17 and 33 come back unchanged as the record's value and first 16-bit
// value.
TEST_F(CodeMesh, RopeMeshesAreList9WithTheirLightAndNoPrepass) {
  TestMaterial rope("rope", {TECHNIQUE_LIT}, 9);
  R_AddRopeMeshDrawSurf(&rope.material, 17, 12, 33, 4);
  ASSERT_EQ(ListCount(9), 1);
  const gfx_draw_surf_t key = ListSurf(9, 0);
  EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), uint32_t{GFX_SURF_ROPE_MESH});
  EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS), 3u);
  EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS), 4u);
  const gfx_code_mesh_record_t &r = R_EffectsGeometry()->codeMeshes[0];
  EXPECT_EQ(r.firstTri, 4u);
  EXPECT_EQ(r.value, 17u);
  EXPECT_EQ(r.value16[0], 33);
  EXPECT_EQ(r.value16[1], 1);
}

// ---- quad stamps ----

TEST_F(CodeMesh, HalfFloatsTruncateFlushAndSaturate) {
  // Halves step by 2^-10 just above 1, so 1.0009 lies short of the next step at 1.0009765625 and
  // must stay 0x3C00, where rounding to nearest would give 0x3C01. Values too small for a normal
  // half become plain zero, without even the sign. Values too large give 0x7FFF, not the IEEE
  // infinity 0x7C00.
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 0x3C00},
      {0.5f, 0x3800},
      {-2.0f, 0xC000},
      {1.0009765625f, 0x3C01},             // exact
      {1.0009f, 0x3C00},                   // truncated toward zero
      {std::ldexp(1.0f, -14), 0x0400},     // the smallest normal half
      {std::ldexp(1.0f, -15), 0},          // below it: exactly 0
      {std::ldexp(1.5f, -15), 0},          // also 0, not a wrong small number
      {-std::ldexp(1.9f, -15), 0},
      {std::ldexp(1.0f, -30), 0},
      {65504.0f, 0x7BFF},
      {1e9f, 0x7FFF},                      // saturated
  };
  for (const Case &c : cases) EXPECT_EQ(R_QuadStampHalfFloat(c.value), c.half) << c.value;
}

TEST_F(CodeMesh, PolynomialSineAndCosineStayNearTheLibrary) {
  // Quarter turns are held to a tight tolerance because errors there would visibly skew upright
  // quads; the sweep below allows 0.06 between them.
  const struct {
    float degrees, sine, cosine;
  } exact[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}};
  for (const auto &c : exact) {
    float s, co;
    R_QuadStampSinCos(c.degrees, &s, &co);
    EXPECT_NEAR(s, c.sine, 1e-4f) << c.degrees;
    EXPECT_NEAR(co, c.cosine, 1e-4f) << c.degrees;
  }
  // The sweep covers two full turns either way, so the reduction of negative and large angles is
  // tested too. The step of 7.5 is exact in a float, so the loop reaches 720 without drift.
  for (float d = -720; d <= 720; d += 7.5f) {
    float s, co;
    R_QuadStampSinCos(d, &s, &co);
    EXPECT_NEAR(s, std::sin(d * 0.017453292f), 0.06f) << d;
    EXPECT_NEAR(co, std::cos(d * 0.017453292f), 0.06f) << d;
  }
}

TEST_F(CodeMesh, AtlasFractionOneSelectsTheLastFrame) {
  // The frame is the fraction times rows times columns, cut to a whole number and held to the last
  // frame: 0.99 * 8 is 7.92 and gives 7, 1.0 * 8 would be 8 and gives 7, and 2.0 * 9 would be 18
  // and gives 8.
  const struct {
    float fraction;
    int rows, columns, frame;
  } cases[] = {{1.0f, 2, 4, 7}, {0.0f, 2, 4, 0}, {0.99f, 2, 4, 7}, {0.5f, 2, 4, 4}, {0.2f, 1, 1, 0}, {2.0f, 3, 3, 8}};
  for (const auto &c : cases) EXPECT_EQ(R_QuadStampAtlasFrame(c.fraction, c.rows, c.columns), c.frame) << c.fraction;
}

TEST_F(CodeMesh, OneQuadWritesFourVerticesSixIndicesAndOneSurface) {
  TestMaterial fx("stamp", {TECHNIQUE_EMISSIVE}, 20);
  R_LockDynamicVertexBuffer();
  uint16_t first;
  // Starting at a vertex other than 0 shows that the indices are offset by the quad's first
  // vertex.
  ASSERT_TRUE(R_ReserveCodeMeshVerts(2, &first));  // the quad starts at vertex 2
  const uint8_t rgba[4] = {10, 20, 30, 40};
  const float origin[3] = {100, 0, 0}, axis[3] = {-1, 0, 0}, left[3] = {0, 4, 0}, up[3] = {0, 0, 2};
  R_BuildQuadStampCodeMeshVerts(rgba, origin, axis, left, up, &fx.material, 0, 0.25f, 1, 0.5f);
  ASSERT_EQ(ListCount(13), 1);
  const gfx_effects_geometry_t *g = R_EffectsGeometry();
  EXPECT_EQ(g->codeMesh.indicesUsed, 6u);
  // The pattern is 0, 1, 3 and 3, 1, 2 with 2 added, two triangles that share the edge between
  // corners 1 and 3.
  const uint16_t expect[6] = {2, 3, 5, 5, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g->codeMesh.indices[i], expect[i]);
  const auto *v = reinterpret_cast<const gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(2));
  // The corners go round the quad as +left +up, -left +up, -left -up and +left -up from the
  // origin, so left and up are half extents: a left of 4 gives a quad 8 wide.
  const float corners[4][3] = {{100, 4, 2}, {100, -4, 2}, {100, -4, -2}, {100, 4, -2}};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[c].xyz[i], corners[c][i]);
  EXPECT_EQ(v[0].w, 1.0f);
  // The color is packed with alpha on top, then red, green and blue: 40, 10, 20, 30 become 28, 0A,
  // 14, 1E in hex.
  EXPECT_EQ(v[0].color, 0x280A141Eu);
  // Two half floats share the word, s in the upper 16 bits and t in the lower; 0.25 is 0x3400.
  EXPECT_EQ(v[0].texCoord, 0x00003400u);  // s 0, t 0.25
  EXPECT_EQ(v[2].texCoord, 0x3C003800u);  // s 1, t 0.5
  // The low three bytes hold x, y and z as 127 + 127 * n, so +1 is FE, 0 is 7F and -1 is 00. The
  // left vector's y of -4 after negation is clamped to -1 first, otherwise it would not fit the
  // byte.
  EXPECT_EQ(v[0].normal, 0x3F7F7FFEu);    // +x from the negated axis
  EXPECT_EQ(v[0].tangent, 0x3F7F007Fu);   // -y from the negated left vector (not unit: clamped)
  EXPECT_EQ(g->codeMeshes[0].firstTri, 0u);
  // For a code mesh from a quad, the value is the number of triangles, here 2.
  EXPECT_EQ(g->codeMeshes[0].value, 2u);
}

TEST_F(CodeMesh, QuadArrayRotatesAndAnimatesItsQuads) {
  TestMaterial fx("flame", {TECHNIQUE_EMISSIVE}, 20);
  fx.material.raw[MTL_RAW_ATLAS] = 2;      // rows
  fx.material.raw[MTL_RAW_ATLAS + 1] = 2;  // columns
  const float view[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  gfx_quad_stamp_point_t points[2] = {};
  // The point holds its position with a w, then the rotation in degrees, the radius and the atlas
  // fraction. A fraction of 1.0 is used here to reach the last frame.
  points[0] = {{0, 0, 0, 1}, 0, 1, 1.0f, 0};
  points[1] = {{10, 0, 0, 0.5f}, 90, 2, 0.3f, 0};
  R_BuildQuadStampCodeMeshVertsArray(view, &fx.material, points, 2);
  const gfx_effects_geometry_t *g = R_EffectsGeometry();
  ASSERT_EQ(g->codeMesh.indicesUsed, 12u);
  // The second quad repeats the index pattern with 4 added, so it starts at 4 and ends at 2 + 4 =
  // 6.
  EXPECT_EQ(g->codeMesh.indices[6], 4);
  EXPECT_EQ(g->codeMesh.indices[11], 6);
  const auto *v = reinterpret_cast<const gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(0));
  // The last frame of the 2 x 2 atlas: s 0.5 .. 1, t 0.5 .. 1.
  EXPECT_EQ(v[0].texCoord, 0x38003800u);
  EXPECT_EQ(v[2].texCoord, 0x3C003C00u);
  EXPECT_EQ(v[0].xyz[1], 1.0f);
  EXPECT_EQ(v[0].xyz[2], 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  // Rotated 90 degrees: the first corner moves from (+left, +up) to (-left, +up).
  EXPECT_NEAR(v[4].xyz[1], -2.0f, 1e-3f);
  EXPECT_NEAR(v[4].xyz[2], 2.0f, 1e-3f);
  EXPECT_EQ(v[4].w, 0.5f);
  // Fraction 0.3 of 4 frames is frame 1: s 0.5 .. 1, t 0 .. 0.5.
  EXPECT_EQ(v[4].texCoord, 0x38000000u);
  // Both quads share one surface, so an array costs a single mesh record however many points it
  // has.
  EXPECT_EQ(ListCount(13), 1);
  // Nothing for no points.
  R_BuildQuadStampCodeMeshVertsArray(view, &fx.material, points, 0);
  EXPECT_EQ(g->codeMesh.indicesUsed, 12u);
}

TEST_F(CodeMesh, AQuadThatDoesNotFitIsNotDrawn) {
  TestMaterial fx("stamp", {TECHNIQUE_EMISSIVE}, 20);
  uint16_t first;
  // Three vertices are left and a quad needs four, so it misses by one.
  ASSERT_TRUE(R_ReserveCodeMeshVerts(GFX_CODE_MESH_VERTS - 3, &first));
  const uint8_t rgba[4] = {255, 255, 255, 255};
  const float origin[3] = {0, 0, 0}, axis[3] = {1, 0, 0}, left[3] = {0, 1, 0}, up[3] = {0, 0, 1};
  PrintCapture capture;
  R_BuildQuadStampCodeMeshVerts(rgba, origin, axis, left, up, &fx.material, 0, 0, 1, 1);
  EXPECT_NE(capture.Text().find("GFX_CODE_MESH_VERT_LIMIT((2048 * 4 * 2)) exceeded"), std::string::npos);
  EXPECT_EQ(ListCount(13), 0);
  // No index is taken, so the vertex reservation has to fail before the indices are asked for.
  EXPECT_EQ(R_EffectsGeometry()->codeMesh.indicesUsed, 0u);
}

// ---- ropes ----

gfx_rope_t Rope(const material_t *material, float y0, float y1, int points) {
  // Builds a straight rope along y through x = 0 and z = 0, which lets the cases work out its
  // bounds and rings by hand.
  gfx_rope_t rope{};
  rope.material = material;
  rope.pointCount = points;
  for (int i = 0; i < points; ++i) {
    rope.points[i][0] = 0;
    // The points are evenly spaced with both ends included: -10 to 10 with 3 points gives -10, 0
    // and 10. The division needs at least two points, so cases that want a bad count change it
    // afterwards.
    rope.points[i][1] = y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(points - 1);
    rope.points[i][2] = 0;
  }
  rope.width = 2;
  rope.color[0] = rope.color[1] = rope.color[2] = rope.color[3] = 255;
  rope.lightingValue = 12;
  rope.primaryLight = 3;
  return rope;
}

TEST_F(CodeMesh, RopesNearAreTubesAndFarAreRibbons) {
  TestMaterial material("rope", {TECHNIQUE_LIT}, 9);
  // A rope from y = -10 to 10 has a bounding sphere of radius 10 about the origin.
  const float view150[3] = {160, 0, 0}, view151[3] = {161, 0, 0};
  const struct {
    const float *view;
    uint32_t verts, indices;
  } cases[] = {{view150, 5 * 3, 24 * 2}, {view151, 2 * 3, 6 * 2}};
  // A tube has five vertices for each point and 24 indices for each segment, four sides of two
  // triangles. A ribbon has two and six. Three points make two segments, hence 15 and 48 against 6
  // and 12.
  for (const auto &c : cases) {
    R_BeginEffectsGeometryFrame(0, 1);
    R_ResetDrawSurfLists();
    gfx_rope_t rope = Rope(&material.material, -10, 10, 3);
    ASSERT_TRUE(R_AddRopeToScene(&rope));
    R_AddRopesFrom(c.view);
    const gfx_effects_geometry_t *g = R_EffectsGeometry();
    // The vertex counter advances by the vertex stride while the index counter counts whole
    // indices, so only the first needs scaling.
    EXPECT_EQ(g->codeMesh.vertsUsed, static_cast<int32_t>(c.verts * GFX_CODE_MESH_VERT_STRIDE));
    EXPECT_EQ(g->codeMesh.indicesUsed, c.indices);
    ASSERT_EQ(ListCount(9), 1);
    EXPECT_EQ(g->codeMeshes[0].value16[0], 12);
    EXPECT_EQ(g->codeMeshes[0].value, c.indices / 3) << "the record carries its triangle count";
    EXPECT_EQ(g->codeMeshArgCount.load(), 1u);
    // An index at or past the vertex count would draw with vertices that belong to another mesh.
    for (uint32_t i = 0; i < c.indices; ++i) EXPECT_LT(g->codeMesh.indices[i], c.verts);
  }
}

TEST_F(CodeMesh, ATubeRingCirclesItsPoint) {
  TestMaterial material("rope", {TECHNIQUE_LIT}, 9);
  gfx_rope_t rope = Rope(&material.material, -10, 10, 2);
  ASSERT_TRUE(R_AddRopeToScene(&rope));
  const float view[3] = {5, 0, 0};
  R_AddRopesFrom(view);
  const auto *v = reinterpret_cast<const gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(0));
  for (int k = 0; k < 5; ++k) {
    // The width of 2 is a diameter, so the ring lies 1 from the rope's axis, measured in x and z
    // because the rope runs along y.
    EXPECT_NEAR(std::hypot(v[k].xyz[0], v[k].xyz[2]), 1.0f, 1e-4f) << k;
    EXPECT_EQ(v[k].xyz[1], -10.0f);
  }
  // The fifth vertex repeats the first to close the ring, so a ring has four sides and the next
  // point's ring begins at vertex 5.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[4].xyz[i], v[0].xyz[i], 1e-4f);
  EXPECT_EQ(v[5].xyz[1], 10.0f);
}

TEST_F(CodeMesh, RopesThatDoNotFitWarnAndAreSkipped) {
  TestMaterial material("rope", {TECHNIQUE_LIT}, 9);
  // Far enough away for ribbons, so a rope of two points needs exactly 4 vertices and 6 indices.
  const float far[3] = {1000, 0, 0};
  {
    uint16_t *indices;
    // Five indices are left, one fewer than the ribbon needs, while the vertices still have room.
    ASSERT_TRUE(R_ReserveCodeMeshIndices(GFX_CODE_MESH_INDICES - 5, &indices));
    gfx_rope_t rope = Rope(&material.material, -10, 10, 2);
    ASSERT_TRUE(R_AddRopeToScene(&rope));
    PrintCapture capture;
    R_AddRopesFrom(far);
    EXPECT_NE(capture.Text().find("GFX_CODE_MESH_INDEX_LIMIT((2048 * 6 * 5)) exceeded"), std::string::npos);
    EXPECT_EQ(ListCount(9), 0);
  }
  // The new frame frees the indices again, so the second half runs short of vertices alone.
  R_BeginEffectsGeometryFrame(0, 1);
  EXPECT_EQ(R_RopeCount(), 0) << "the record switch empties the rope list";
  uint16_t first;
  ASSERT_TRUE(R_ReserveCodeMeshVerts(GFX_CODE_MESH_VERTS - 3, &first));
  gfx_rope_t rope = Rope(&material.material, -10, 10, 2);
  ASSERT_TRUE(R_AddRopeToScene(&rope));
  PrintCapture capture;
  R_AddRopesFrom(far);
  EXPECT_NE(capture.Text().find("GFX_CODE_MESH_VERT_LIMIT((2048 * 4 * 2)) exceeded"), std::string::npos);
  EXPECT_EQ(ListCount(9), 0);
}

TEST_F(CodeMesh, RopeListRefusesBadRopes) {
  TestMaterial material("rope", {TECHNIQUE_LIT}, 9);
  gfx_rope_t one = Rope(&material.material, 0, 1, 2);
  // The count is changed after the rope is built, since the helper would divide by zero for one
  // point and, for too many, write past the end of the points.
  one.pointCount = 1;
  EXPECT_FALSE(R_AddRopeToScene(&one));
  gfx_rope_t many = Rope(&material.material, 0, 1, 2);
  many.pointCount = GFX_MAX_ROPE_POINTS + 1;
  EXPECT_FALSE(R_AddRopeToScene(&many));
  EXPECT_FALSE(R_AddRopeToScene(nullptr));
  gfx_rope_t ok = Rope(&material.material, 0, 1, 2);
  // The same rope may be added again and again, so one object is enough to fill the list to its
  // limit.
  for (int i = 0; i < GFX_MAX_ROPES; ++i) EXPECT_TRUE(R_AddRopeToScene(&ok));
  EXPECT_FALSE(R_AddRopeToScene(&ok));
}
}  // namespace

namespace {
TEST_F(CodeMesh, TheLeastEffectsSpritesBecomeCameraFacingQuads) {
  TestMaterial additive("additive_sprite", {TECHNIQUE_EMISSIVE}, 48);
  const float origin[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The camera's axes give the quad its left and up, so with these unit axes the first corner lies
  // at +radius in both y and z.
  FX_SetCamera(0, origin, axis, 1000);
  FX_SpriteBegin();
  fx_sprite_t sprite{};
  sprite.material = &additive.material;
  sprite.pos[0] = 50;
  sprite.color[0] = 0.5f;
  sprite.color[3] = 1;
  sprite.radius = 3;
  FX_SpriteAdd(&sprite);
  // The same object is reused for the second sprite. The first one still draws with radius 3, so
  // the list has to hold the sprite's values and not its address.
  sprite.radius = 0;  // nothing to draw
  FX_SpriteAdd(&sprite);
  R_AddLeastEffectSprites();
  // The list is begun again because its sprite points at a material that lives on this test's
  // stack.
  FX_SpriteBegin();
  ASSERT_EQ(ListCount(14), 1) << "sort 48";
  const auto *v = reinterpret_cast<const gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(0));
  EXPECT_EQ(v[0].xyz[0], 50.0f);
  EXPECT_EQ(v[0].xyz[1], 3.0f);
  EXPECT_EQ(v[0].xyz[2], 3.0f);
  // Red 0.5 is 127.5 of 255 and rounds up to 0x80, and the alpha of 1 becomes the FF on top.
  EXPECT_EQ(v[0].color, 0xFF800000u);
  // Six indices are one quad, so the sprite with radius 0 added nothing.
  EXPECT_EQ(R_EffectsGeometry()->codeMesh.indicesUsed, 6u);
}
}  // namespace

namespace {
TEST_F(CodeMesh, AQuadArrayWithoutAnAtlasTakesTheWholeTexture) {
  TestMaterial fx("plain_stamp", {TECHNIQUE_EMISSIVE}, 20);  // atlas size 0 x 0
  const float view[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The fraction of 0.7 would pick a frame if there were an atlas; without one the corners must
  // run from 0 to 1 regardless.
  gfx_quad_stamp_point_t point = {{0, 0, 0, 1}, 0, 1, 0.7f, 0};
  R_BuildQuadStampCodeMeshVertsArray(view, &fx.material, &point, 1);
  const auto *v = reinterpret_cast<const gfx_code_mesh_vertex_t *>(R_CodeMeshVertex(0));
  EXPECT_EQ(v[0].texCoord, 0x00000000u);
  EXPECT_EQ(v[2].texCoord, 0x3C003C00u);
  EXPECT_EQ(ListCount(13), 1);
}
}  // namespace

namespace {
// A device made after another one was let go can take its address. The back end's record of the
// buffers it sent the frame's code and mark meshes through must then make buffers on the new
// device, not write (or release) the old one's handles there, where they may name nothing or
// buffers of its own.
TEST_F(CodeMesh, ADeviceAtALostDevicesAddressGetsBuffersOfItsOwn) {
  // The returned positions are overwritten by the mark calls and not used, as this case needs both
  // kinds of mesh to have something to upload.
  uint16_t first = 0, *indices = nullptr;
  ASSERT_TRUE(R_ReserveCodeMeshVerts(4, &first));
  ASSERT_TRUE(R_ReserveCodeMeshIndices(6, &indices));
  ASSERT_TRUE(R_ReserveMarkMeshVerts(3, &first));
  ASSERT_TRUE(R_ReserveMarkMeshIndices(3, &indices));
  const gfx_effects_geometry_t &geometry = *R_EffectsGeometry();
  // The scripts are declared before the instances and devices that use them, so they are destroyed
  // after them.
  gpu_null_script_t lostScript, nextScript;
  std::unique_ptr<GpuInstance> lostInstance = Gpu_CreateNullInstance(&lostScript);
  std::unique_ptr<GpuInstance> nextInstance = Gpu_CreateNullInstance(&nextScript);
  gpu_device_params_t params;
  params.width = params.height = 8;
  std::unique_ptr<GpuDevice> lost, next;
  ASSERT_EQ(lostInstance->CreateDevice(params, &lost), GPU_OK);
  ASSERT_EQ(nextInstance->CreateDevice(params, &next), GPU_OK);
  auto codes = std::make_unique<rb_code_mesh_upload_t>();
  auto marks = std::make_unique<rb_mark_mesh_upload_t>();
  // The tessellation is pointed at the records: it forgets them when the case ends, however it ends.
  struct Forget {
    // The object is declared after the upload records, so its destructor runs before they are
    // freed, also when an ASSERT returns early.
    ~Forget() {
      RB_SetCodeMeshFrame(nullptr);
      RB_SetMarkMeshFrame(nullptr);
    }
  } forget;
  ASSERT_TRUE(RB_UploadCodeMeshes(lost.get(), geometry, codes.get()));
  ASSERT_TRUE(RB_UploadMarkMeshes(lost.get(), geometry, marks.get()));
  // The records as they stand once the lost device is gone and the next one sits at its address.
  codes->device = next.get();
  marks->device = next.get();
  const size_t nextBuffers = nextScript.buffers.size();
  EXPECT_TRUE(RB_UploadCodeMeshes(next.get(), geometry, codes.get()));
  EXPECT_TRUE(RB_UploadMarkMeshes(next.get(), geometry, marks.get()));
  // A matching device pointer must not be enough to keep the old handles: a vertex and an index
  // buffer for code meshes and the same for marks make four new ones.
  EXPECT_EQ(nextScript.buffers.size(), nextBuffers + 4) << "two buffers for each kind of mesh";
  for (gpu_buffer_t buffer : {codes->vertexBuffer, codes->indexBuffer, marks->vertexBuffer, marks->indexBuffer})
    EXPECT_EQ(nextScript.buffers.count(buffer), 1u) << buffer;
  // Released through a device that did not make them, the records destroy nothing there.
  auto stale = std::make_unique<rb_code_mesh_upload_t>();
  ASSERT_TRUE(RB_UploadCodeMeshes(lost.get(), geometry, stale.get()));
  // The handles still come from the lost device, and the next device may use the same numbers for
  // buffers of its own.
  stale->device = next.get();
  const size_t logged = nextScript.log.size();
  RB_ReleaseCodeMeshes(next.get(), stale.get());
  // The log is read from the position noted before the release, so earlier entries cannot fail the
  // check.
  for (size_t i = logged; i < nextScript.log.size(); ++i)
    EXPECT_EQ(nextScript.log[i].find("DestroyBuffer"), std::string::npos) << nextScript.log[i];
  // The handle is cleared even though nothing was destroyed, so the record cannot be used with it
  // again.
  EXPECT_EQ(stale->vertexBuffer, 0u);
  // These two records hold buffers the next device made, so they are released through it while it
  // still exists.
  RB_ReleaseCodeMeshes(next.get(), codes.get());
  RB_ReleaseMarkMeshes(next.get(), marks.get());
}
}  // namespace
