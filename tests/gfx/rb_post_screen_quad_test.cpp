// The prebuilt screen quads: their vertices and indices, and what drawing one sends.
#include <gtest/gtest.h>

#include "fixtures/spine_test_support.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material.h"
#include "gfx/rb_post.h"

namespace {
TEST(ScreenQuad, TheQuadCoversItsRectangleWhiteWithTheUpNormalAndFullTexture) {
  gfx_screen_quad_t quad{};
  R_BuildScreenQuadVerts(&quad, 10, 20, 300, 200);
  // The far sides are origin plus size: 10 + 300 = 310 and 20 + 200 = 220.
  const float xy[4][2] = {{10, 20}, {310, 20}, {310, 220}, {10, 220}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    const gfx_vertex_t &v = quad.verts[k];
    EXPECT_EQ(v.xyzw[0], xy[k][0]) << k;
    EXPECT_EQ(v.xyzw[1], xy[k][1]) << k;
    EXPECT_EQ(v.xyzw[2], 0.0f);
    EXPECT_EQ(v.xyzw[3], 1.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(v.normal, 0x3FFE7F7Fu);
    EXPECT_EQ(v.texCoord[0], st[k][0]) << k;
    EXPECT_EQ(v.texCoord[1], st[k][1]) << k;
  }
  // The two triangles share the diagonal from corner 0 to corner 2 and wind the same way, so
  // culling treats both halves alike.
  const uint16_t indices[6] = {3, 0, 2, 2, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(quad.indices[i], indices[i]);
  EXPECT_EQ(quad.indexCount, 6);
  // Four vertices of 32 bytes: 16 for the position, 4 each for colour and normal, 8 for the
  // texture coordinates.
  EXPECT_EQ(quad.vertexBytes, 128);
}

// Gives the tests a one-pass technique and a material whose set has no technique yet. A test fills
// the slot it needs, so the slot decides whether the quad is drawn.
class ScreenQuadDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    technique.name = "t";
    technique.passCount = 1;
    technique.passes = passes;
    set.name = "quad_set";
    material.name = "quad";
    material.techniqueSet = &set;
    R_BuildScreenQuadVerts(&quad, 0, 0, 64, 32);
    // The open batch is ended and the log emptied before logging starts, so the records counted
    // below are the test's own.
    RB_EndTessSurface();
    RB_ClearDrawLog();
    RB_SetDrawLogging(true);
  }
  void TearDown() override {
    RB_SetDrawLogging(false);
    RB_ClearDrawLog();
  }
  material_pass_t passes[1] = {};
  material_technique_t technique{};
  techset_t set{};
  material_t material{};
  gfx_screen_quad_t quad{};
};

TEST_F(ScreenQuadDraw, AMaterialWithAnUnlitTechniqueDrawsTheQuadIn2D) {
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  // Starting in 3D means the 2D mode checked below has to come from the draw call.
  backEnd.viewMode = VIEW_MODE_3D;
  ASSERT_TRUE(RB_DrawScreenQuad(&material, quad));
  EXPECT_EQ(backEnd.viewMode, VIEW_MODE_2D);
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  const rb_draw_record_t &r = RB_DrawLog()[0];
  EXPECT_EQ(r.material, "quad");
  EXPECT_EQ(r.techType, TECHNIQUE_UNLIT);
  ASSERT_EQ(r.verts.size(), 4u);
  EXPECT_EQ(r.verts[2].xyzw[0], 64.0f);
  EXPECT_EQ(r.verts[2].xyzw[1], 32.0f);
  EXPECT_EQ(r.indices, (std::vector<uint16_t>{3, 0, 2, 2, 0, 1}));
}

TEST_F(ScreenQuadDraw, NoUnlitTechniqueNoMaterialOrAnUnbuiltQuadDrawsNothing) {
  set.techniques[TECHNIQUE_LIT] = &technique;  // a technique, but not the one the quad draws with
  EXPECT_FALSE(RB_DrawScreenQuad(&material, quad));
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  // The unlit slot is filled by now, so the null material alone is the reason for this refusal.
  EXPECT_FALSE(RB_DrawScreenQuad(nullptr, quad));
  EXPECT_FALSE(RB_DrawScreenQuad(&material, gfx_screen_quad_t{}));
  EXPECT_TRUE(RB_DrawLog().empty());
}
}  // namespace
