// The static-model cache: block sizes, the per-frame limits, least-recently-used eviction that
// spares pages a frame in flight may read, invalidation, the fill, the group assignment and the
// two console commands.
#include "gfx/r_smodel_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "universal/universal_public.h"

namespace {
// A one-level model of `verts` vertices and `tris` triangles visible to `dist`.
struct TestModel {
  // The surface points into this object's vectors and the model at its surface, so a copy would
  // still refer to the original. Vertex i sits at x = i, which lets a test tell vertices apart,
  // and indices wrap at the vertex count.
  TestModel(int verts, int tris, float dist = 1000) {
    vertices.resize(static_cast<size_t>(verts));
    for (int i = 0; i < verts; ++i) {
      GfxPackedVertex &v = vertices[static_cast<size_t>(i)];
      v = GfxPackedVertex{};
      v.xyz[0] = static_cast<float>(i);
      v.normal = 0x007F7FFF;   // +x, w 0
      v.tangent = 0x007FFF7F;  // +y
      v.texCoord = 0x3C003800;  // s 1.0, t 0.5
      const uint8_t color[4] = {10, 20, 30, 40};
      std::memcpy(v.color, color, 4);
    }
    for (int t = 0; t < 3 * tris; ++t) indices.push_back(static_cast<uint16_t>(t % verts));
    surface.vertCount = static_cast<uint16_t>(verts);
    surface.triCount = static_cast<uint16_t>(tris);
    surface.verts = vertices.data();
    surface.triIndices = indices.data();
    model.name = "crate";
    model.numSurfaces = 1;
    model.surfaces = &surface;
    model.numLods = 1;
    model.lods[0].dist = dist;
    model.lods[0].numSurfaces = 1;
    model.lods[0].firstSurface = 0;
  }
  std::vector<GfxPackedVertex> vertices;
  std::vector<uint16_t> indices;
  XSurface surface{};
  XModel model{};
};

// Tests place models, call Load, then start a frame with NextFrame before they cache anything. An
// instance is named by its position in world.staticModelDrawInsts, so a second Place carries on
// numbering from the first. Assignments are overridden after Load, because Load works them out.
class StaticModelCache : public ::testing::Test {
 protected:
  void SetUp() override {
    R_RegisterDvars();
    Dvar_SetBoolByName("r_smp_worker", false);  // fills run on the calling thread
  }
  void TearDown() override {
    R_InitStaticModelCacheForWorld(nullptr);
    // The dvar outlives the fixture, so it is put back for tests that run later.
    Dvar_SetBoolByName("r_smp_worker", true);
  }
  // `count` instances of a model in a 10-unit cluster at x = `x`.
  void Place(const TestModel &m, int count, float x = 0) {
    for (int i = 0; i < count; ++i) {
      gfx_static_model_draw_inst_t inst{};
      inst.origin[0] = x + static_cast<float>(i % 5) * 2;
      inst.origin[1] = static_cast<float>(i / 5) * 2;
      inst.axis[0][0] = inst.axis[1][1] = inst.axis[2][2] = 1;
      inst.scale = 1;
      inst.model = &m.model;
      world.staticModelDrawInsts.push_back(inst);
    }
  }
  void Load() { R_InitStaticModelCacheForWorld(&world); }
  void NextFrame() { R_BeginStaticModelCacheFrame(++record); }
  gfx_world_t world{};
  int record = 0;
};

TEST_F(StaticModelCache, SeventeenVerticesTakeAThirtyTwoVertexBlock) {
  TestModel m(17, 5);
  Place(m, 20);
  Load();
  const smc_lod_assignment_t a = R_StaticModelCacheAssignment(&m.model, 0);
  EXPECT_EQ(1, a.group);
  // 17 rounds up to 32, which is 2 to the power of 5.
  EXPECT_EQ(5, a.sizeClass);
  NextFrame();
  const uint16_t h0 = R_CacheStaticModel(0, 0, 0), h1 = R_CacheStaticModel(0, 1, 0);
  ASSERT_NE(0, h0);
  ASSERT_NE(0, h1);
  EXPECT_EQ(32, R_StaticModelCacheBlockVerts(h0));
  EXPECT_EQ(32, R_StaticModelCacheFirstVertex(h1) - R_StaticModelCacheFirstVertex(h0)) << "buddies of one page";
  EXPECT_EQ(h0, R_CacheStaticModel(0, 0, 0)) << "a cached level keeps its handle";
  EXPECT_EQ(2u, R_StaticModelCacheFrameFills().size());
  // Frame vertices are counted in whole blocks, 2 x 32, not by the 17 used, and the repeated call
  // added nothing.
  EXPECT_EQ(64, R_StaticModelCacheFrameVerts());
}

TEST_F(StaticModelCache, FillsPerFrameAndVerticesPerFrameAreBounded) {
  TestModel small(10, 4), large(400, 100);
  Place(small, 300);
  Place(large, 20, 500);
  Load();
  // Pinning groups and block sizes keeps the sums below independent of how Load spreads the
  // models. The cache call counts groups from 0, so group 1 is passed as 0.
  R_SetStaticModelCacheAssignment(&small.model, 0, {1, 4});
  R_SetStaticModelCacheAssignment(&large.model, 0, {2, 9});
  NextFrame();
  // These blocks take 256 x 16 = 4,096 vertices, half the vertex limit, so it is the fill count
  // that stops the next one.
  for (int i = 0; i < SMC_FRAME_FILLS; ++i) ASSERT_NE(0, R_CacheStaticModel(0, i, 0)) << i;
  EXPECT_EQ(0, R_CacheStaticModel(0, SMC_FRAME_FILLS, 0)) << "the 257th fill of a frame";
  EXPECT_EQ(0, R_StaticModelCacheHandle(SMC_FRAME_FILLS, 0));
  NextFrame();
  EXPECT_NE(0, R_CacheStaticModel(0, SMC_FRAME_FILLS, 0)) << "the next frame takes it";
  // 512-vertex blocks: 16 fill the frame's 8,192 vertices.
  for (int i = 0; i < 15; ++i) ASSERT_NE(0, R_CacheStaticModel(1, 300 + i, 0)) << i;
  // The small block and 15 large ones come to 16 + 7,680 = 7,696; another 512 would make 8,208.
  EXPECT_EQ(0, R_CacheStaticModel(1, 315, 0)) << "past 8,192 vertices";
}

TEST_F(StaticModelCache, RecentlyUsedPagesAreNeverEvicted) {
  TestModel m(300, 100);
  Place(m, 129);
  Load();
  R_SetStaticModelCacheAssignment(&m.model, 0, {1, 9});
  // 128 whole pages fill the group, 16 a frame.
  for (int f = 0; f < 8; ++f) {
    NextFrame();
    for (int i = 0; i < 16; ++i) ASSERT_NE(0, R_CacheStaticModel(0, 16 * f + i, 0));
  }
  for (int f = 0; f < 3; ++f) {
    NextFrame();
    // Asking again for a cached instance marks its page as used and costs no fill: 128 pages of
    // 512 would be far past the frame's 8,192 vertices.
    for (int i = 0; i < 128; ++i) R_CacheStaticModel(0, i, 0);
  }
  NextFrame();
  EXPECT_EQ(0, R_CacheStaticModel(0, 128, 0)) << "every page was used within the last 3 frames";
  for (int i = 0; i < 128; ++i) ASSERT_NE(0, R_StaticModelCacheHandle(i, 0)) << "nothing evicted: " << i;
  // Model 0's page ages while the rest stay in use: at 4 frames old it is the one evicted.
  for (int f = 0; f < 3; ++f) {
    NextFrame();
    for (int i = 1; i < 128; ++i) R_CacheStaticModel(0, i, 0);
  }
  // Instance 0 was last requested in the frame before the refused call, which is now 4 frames ago.
  // Reading its handle after that call did not count as a use; otherwise the page would be 3
  // frames old and still be kept.
  const uint16_t old = R_StaticModelCacheHandle(0, 0);
  const uint16_t taken = R_CacheStaticModel(0, 128, 0);
  EXPECT_EQ(old, taken) << "the new model takes the evicted page";
  EXPECT_EQ(0, R_StaticModelCacheHandle(0, 0)) << "eviction clears the owner's handle";
  for (int i = 1; i < 128; ++i) ASSERT_NE(0, R_StaticModelCacheHandle(i, 0)) << i;
}

TEST_F(StaticModelCache, ANewLightingBlockRefillsTheModel) {
  TestModel m(20, 6);
  Place(m, 20);
  Load();
  R_SetStaticModelCacheLighting(3, 5);
  NextFrame();
  const uint16_t first = R_CacheStaticModel(0, 3, 0);
  ASSERT_NE(0, first);
  EXPECT_EQ(18u, R_StaticModelCacheStaging()[0].lighting & 0xFF) << "5 x 4 - 2";
  NextFrame();
  R_SetStaticModelCacheLighting(3, 5);  // the same block: nothing changes
  EXPECT_EQ(first, R_StaticModelCacheHandle(3, 0));
  R_SetStaticModelCacheLighting(3, 9);
  EXPECT_EQ(0, R_StaticModelCacheHandle(3, 0)) << "a moved lighting block clears the handles";
  // A new frame makes the refill that frame's sole fill, so its vertices are found at staging 0
  // again. The value checked is 9 x 4 - 2 = 34.
  NextFrame();
  const uint16_t again = R_CacheStaticModel(0, 3, 0);
  ASSERT_NE(0, again);
  ASSERT_EQ(1u, R_StaticModelCacheFrameFills().size());
  EXPECT_EQ(34u, R_StaticModelCacheStaging()[0].lighting & 0xFF) << "refilled with the new block";
}

TEST_F(StaticModelCache, TheFillTransformsIntoWorldSpaceAndTheUploadCopiesIt) {
  TestModel m(20, 6);
  Place(m, 20);
  // Instance 0 turned a quarter about z, doubled and moved to (100, 0, 0).
  gfx_static_model_draw_inst_t &inst = world.staticModelDrawInsts[0];
  std::memset(inst.axis, 0, sizeof(inst.axis));
  inst.axis[0][1] = 1;   // forward is +y
  inst.axis[1][0] = -1;  // left is -x
  inst.axis[2][2] = 1;
  inst.scale = 2;
  inst.origin[0] = 100;
  Load();
  NextFrame();
  const uint16_t h = R_CacheStaticModel(0, 0, 0);
  ASSERT_NE(0, h);
  // The 3 doubles to 6, the forward axis +y takes it to (0, 6, 0), and the origin adds 100 in x.
  const smc_vertex_t &v = R_StaticModelCacheStaging()[3];  // model vertex (3, 0, 0)
  EXPECT_FLOAT_EQ(100, v.xyz[0]);
  EXPECT_FLOAT_EQ(6, v.xyz[1]);
  EXPECT_FLOAT_EQ(0, v.xyz[2]);
  EXPECT_EQ(0x3C003800u, v.texCoord) << "the packed pair as the model vertex has it";
  // The colour bytes 10, 20, 30, 40 read as one little-endian word.
  EXPECT_EQ(0x281E140Au, v.color);
  // The lowest byte is x, and 7F stands for zero. DF lies 96 above it and 1F 96 below, so the
  // turned normal and tangent have equal size along +y and -x.
  EXPECT_EQ(0x407FDF7Fu, v.normal) << "+x turns to +y";
  EXPECT_EQ(0x407F7F1Fu, v.tangent) << "+y turns to -x";
  EXPECT_EQ(0x80u, (v.lighting >> 16) & 0xFF);
  // TestModel leaves binormalSign at 0, which counts as not negative.
  EXPECT_EQ(2u, v.lighting >> 24) << "binormal sign not negative";
  // The indices address the block.
  const int first = R_StaticModelCacheFirstVertex(h);
  // A block has four index slots per vertex, so its indices start at 4 times its first vertex. The
  // 18 stored values already include that first vertex.
  const uint16_t *indices = R_StaticModelCacheIndices() + static_cast<size_t>(first) * 4;
  for (int t = 0; t < 18; ++t) EXPECT_EQ(static_cast<uint16_t>(first + m.indices[static_cast<size_t>(t)]), indices[t]);
  // The upload takes the same record number the frame was begun with.
  R_UploadStaticModelCache(record);
  EXPECT_FLOAT_EQ(6, R_StaticModelCacheVertices()[first + 3].xyz[1]);
}

TEST_F(StaticModelCache, GroupsGoByCoveragePerVertexToTheSmallestBudget) {
  // Coverage is every instance of a tight cluster; the block class follows the vertex count.
  TestModel f(16, 5), a(16, 5), d(16, 5), c(16, 5), b(40, 10), few(16, 5), huge(600, 10);
  Place(f, 30, 0);
  Place(a, 20, 1000);
  Place(d, 17, 2000);
  Place(c, 16, 3000);
  Place(b, 20, 4000);
  Place(few, 15, 5000);
  Place(huge, 20, 6000);
  // Models are taken by instances per block vertex: 30/16, 20/16, 17/16, 16/16, then 20/64 for b,
  // whose 40 vertices need a block of 64. By instance count alone b would come before d. 15
  // instances are too few, and 600 vertices exceed the 512 of a whole page, so those two get group
  // 0, which means not cached.
  Load();
  struct Row {
    const TestModel *model;
    int group, sizeClass;
  };
  // Budgets after f, a, d, c: 480, 320, 272, 256 vertices; b goes to the smallest.
  const Row rows[] = {{&f, 1, 4}, {&a, 2, 4}, {&d, 3, 4}, {&c, 4, 4}, {&b, 4, 6}, {&few, 0, 0}, {&huge, 0, 0}};
  for (const Row &r : rows) {
    const smc_lod_assignment_t got = R_StaticModelCacheAssignment(&r.model->model, 0);
    EXPECT_EQ(r.group, got.group) << r.model->vertices.size() << " vertices";
    EXPECT_EQ(r.sizeClass, got.sizeClass);
  }
}

TEST_F(StaticModelCache, StatsPrintTheShareAllocatedAndUsedAndFlushClearsEveryHandle) {
  TestModel m(20, 6);
  Place(m, 20);
  Load();
  {
    PrintCapture capture;
    R_StaticModelCacheStats_f();
    // With nothing allocated the second line is left out, as there is no total to take a share of.
    EXPECT_EQ("0.00% of cache is currently allocated.\n", capture.Text());
  }
  NextFrame();
  for (int i = 0; i < 20; ++i) ASSERT_NE(0, R_CacheStaticModel(0, i, 0));
  {
    PrintCapture capture;
    R_StaticModelCacheStats_f();
    // 20 blocks of 32 are 640 of 262,144 vertices (4 groups of 128 pages of 512), or 0.24%. Each
    // block uses 20 of its 32, or 62.5%.
    EXPECT_EQ("0.24% of cache is currently allocated.\n62.50% allocated cache vertices are used.\n", capture.Text());
  }
  R_StaticModelCacheFlush_f();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(0, R_StaticModelCacheHandle(i, 0)) << i;
  {
    PrintCapture capture;
    R_StaticModelCacheStats_f();
    EXPECT_EQ("0.00% of cache is currently allocated.\n", capture.Text());
  }
}
}  // namespace
