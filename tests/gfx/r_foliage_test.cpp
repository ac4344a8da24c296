// Foliage: the foliage count, disturbance slots, the copy the render thread reads, the bend
// constants and the vertex stream 2 buffer's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_foliage.h"
#include "gfx/r_material.h"
#include "gfx/gfx_public.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"

namespace {
// Checks foliage by calling it directly and reading back its counts, slots, records, printed lines
// and shader constants. Foliage and the scene frame are global state, so SetUp starts from a scene
// with a single zeroed view and TearDown clears what a test left behind. A test first calls
// R_InitFoliage, with a world or with null. Tests of the constants then call R_FoliageHandOff,
// which fills a backend frame, and pass the data found through R_FoliageFrameOf to
// R_SetStaticModelLighting, which writes into the fixture's command buffer source.
class Foliage : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    R_InitCmdBufSourceState(&source);
    gfx_scene_frame_t *scene = R_SceneFrame();
    // Disturbances are kept or dropped by their distance from the views, so one view must exist.
    // Zeroed parameters put it at the origin.
    scene->viewParmsCount = 1;
    scene->viewParms[0] = gfx_view_parms_t{};
  }
  void TearDown() override {
    R_SceneFrame()->viewParmsCount = 0;
    // A test's world is a local and is already destroyed when TearDown runs, so foliage is set up
    // again without one.
    R_InitFoliage(nullptr);
    R_FreeVertexStream2();
  }
  gfx_cmd_buf_source_state_t source{};
};

TEST_F(Foliage, TwentyThousandModelsCountAs16384AndTheRestNeverBend) {
  gfx_world_t world{};
  // The instances have no model and still count: 20000 are asked for, 16384 are kept and the last
  // 3616 are left out.
  world.staticModelDrawInsts.assign(20000, gfx_static_model_draw_inst_t{});
  PrintCapture capture;
  R_InitFoliage(&world);
  EXPECT_EQ(R_FoliageCount(), GFX_FOLIAGE_MAX);
  const std::string text = capture.Text();
  for (const char *line : {"Foliage: --------------------------\n", "Foliage: smodelCount = 20000\n",
                           "Foliage: foliage model count = 16384 (max=16384)\n",
                           "Foliage: sizeof(g_modelInfos) = 16384, element size = 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // Valid indices run from 0 to 16383, so 16384 is the first one past the count; it must read as
  // unbent.
  EXPECT_EQ(R_FoliageBend(16384), 0);
  EXPECT_FALSE(R_IsFoliage(19999));
  // The constants of an instance past the count are never set.
  gfx_backend_frame_t frame;
  R_FoliageHandOff(&frame);
  // The version rises when a constant is set, so an unchanged version shows that the call wrote
  // nothing.
  const uint16_t before = source.constantVersions[94];
  R_SetStaticModelLighting(&source, R_FoliageFrameOf(&frame), 16384, false);
  EXPECT_EQ(source.constantVersions[94], before);
}

TEST_F(Foliage, OnlyModelsWithAFoliageTechniqueAreInTheSet) {
  material_technique_t sway{};
  sway.flags = TECH_FLAG_GRASS_OR_MODEL_MATRIX;
  techset_t set{};
  set.techniques[TECHNIQUE_LIT] = &sway;
  material_t plant{};
  plant.techniqueSet = &set;
  material_t *materials[1] = {&plant};
  XModel model{};
  model.numSurfaces = 1;
  model.materials = materials;
  // Instances 0 and 2 keep a null model, which must be accepted and leave them outside the set.
  gfx_world_t world{};
  world.staticModelDrawInsts.assign(3, gfx_static_model_draw_inst_t{});
  world.staticModelDrawInsts[1].model = &model;
  R_InitFoliage(&world);
  EXPECT_EQ(std::vector<bool>({R_IsFoliage(0), R_IsFoliage(1), R_IsFoliage(2)}),
            (std::vector<bool>{false, true, false}));
}

TEST_F(Foliage, DisturbancesOfOneOwnerShareASlot) {
  R_InitFoliage(nullptr);
  const float near[3] = {100, 0, 0}, far[3] = {5000, 0, 0};
  gfx_foliage_disturb_parms_t parms{};
  parms.radius = 50;
  parms.strength = 2;
  // Owner 5 takes the last slot and then reuses it, owner 6 takes a second, and the far call takes
  // none, which makes two.
  R_FoliageDisturb(near, 5, parms);
  R_FoliageDisturb(near, 5, parms);
  R_FoliageDisturb(near, 6, parms);
  R_FoliageDisturb(far, 7, parms);  // too far from every view
  int inUse = 0;
  for (int s = 0; s < GFX_FOLIAGE_SLOTS; ++s) inUse += R_FoliageSlots()[s].inUse;
  EXPECT_EQ(inUse, 2);
  EXPECT_EQ(R_FoliageSlots()[GFX_FOLIAGE_SLOTS - 1].owner, 5) << "the last free slot first";
}

// A weapon's shot (the client game's call): its parameter set kept as given, the slot placed along
// the shooter's forward axis by the set's offset.
TEST_F(Foliage, AShotDisturbsWithItsParameterSetAlongTheShootersAxis) {
  R_InitFoliage(nullptr);
  const float set[5] = {1.5f, 50, 6, 20, 20}, point[3] = {100, 0, 60};
  const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  R_DisturbFoliage(set, 9, point, axis);
  const gfx_foliage_slot_t &slot = R_FoliageSlots()[GFX_FOLIAGE_SLOTS - 1];
  ASSERT_TRUE(slot.inUse);
  EXPECT_EQ(slot.owner, 9);
  // The offset of 20 along the forward axis (0, 1, 0) moves the point from (100, 0, 60) to (100,
  // 20, 60). The set's first two numbers then follow in swapped order, 50 before 1.5.
  const float want[9] = {100, 20, 60, 50, 1.5f, 6, 1, 0, 20};
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(slot.values[k], want[k]) << k;
}

TEST_F(Foliage, TheRenderThreadReadsTheCopyTakenAtTheHandOff) {
  R_InitFoliage(nullptr);
  const float p[3] = {10, 0, 0};
  R_FoliageExplosion(p);
  gfx_backend_frame_t frame;
  R_FoliageHandOff(&frame);
  // Starts the count again from zero: without it the two explosions below would give 3, not 2.
  R_FoliageBeginFrame();
  R_FoliageExplosion(p);
  R_FoliageExplosion(p);
  ASSERT_NE(R_FoliageFrameOf(&frame), nullptr);
  EXPECT_EQ(R_FoliageFrameOf(&frame)->recordCount[0], 1) << "later writes leave the frame's copy alone";
  EXPECT_EQ(R_FoliageRecordCount(0), 2);
  // With the two already there this asks for 22 records; the count stops at the limit.
  for (int i = 0; i < 20; ++i) R_FoliageExplosion(p);
  EXPECT_EQ(R_FoliageRecordCount(0), GFX_FOLIAGE_VIEW_RECORDS);
}

TEST_F(Foliage, OneBendDrawnTwiceSetsItsConstantsOnce) {
  gfx_world_t world{};
  world.staticModelDrawInsts.assign(4, gfx_static_model_draw_inst_t{});
  R_InitFoliage(&world);
  gfx_backend_frame_t frame;
  R_FoliageHandOff(&frame);
  gfx_foliage_frame_t copy = *R_FoliageFrameOf(&frame);
  // Bends are stored as bytes: 51 / 255 gives the 0.2 expected in constant 94.
  copy.bend[2] = 51;
  // Versions are compared because a second write of the same value would not show in the vectors.
  const uint16_t a = source.constantVersions[94], b = source.constantVersions[98];
  R_SetStaticModelLighting(&source, &copy, 2, false);
  R_SetStaticModelLighting(&source, &copy, 2, false);
  EXPECT_EQ(source.constantVersions[94], a + 1);
  EXPECT_EQ(source.constantVersions[98], b + 1);
  EXPECT_FLOAT_EQ(source.vectors[94][0], 0.2f);
  // A foliage technique takes the sway constant instead.
  R_SetStaticModelLighting(&source, &copy, 2, true);
  EXPECT_FLOAT_EQ(source.vectors[62][0], 0.4f);
  EXPECT_FLOAT_EQ(source.vectors[62][3], 0.3f);
}

TEST_F(Foliage, VertexStream2SaysWhatItNeedsAndWhatItHas) {
  PrintCapture capture;
  R_AllocVertexStream2(4096);
  // The repeated call must find the first one's size and only report it.
  R_AllocVertexStream2(4096);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("vertex stream 2: needs 4096 bytes\n"), std::string::npos) << text;
  // Without a device nothing can be made; an earlier test's device may still be there.
  const bool ok = text.find("vertex stream 2: vertex buffer allocate ok\n") != std::string::npos;
  const bool failed = text.find("vertex stream 2: vertex buffer allocate failed\n") != std::string::npos;
  // The two flags must differ, so exactly one of the outcomes was printed.
  EXPECT_NE(ok, failed) << text;
  if (!dx.device) {
    EXPECT_TRUE(failed);
  }
  EXPECT_NE(text.find("vertex stream 2: already allocated 4096 bytes\n"), std::string::npos) << text;
  // The size is recorded even when no buffer could be made, so this holds with or without a
  // device.
  EXPECT_EQ(R_VertexStream2Size(), 4096u);
  R_FreeVertexStream2();
  EXPECT_EQ(R_VertexStream2Size(), 0u);
}
}  // namespace
