/*
 * Steps the water simulation synchronously and checks how its blocks become draw surfaces, block
 * records, device draws and debug lines. A step writes vertex slots, R_AddWaterDrawSurfs turns
 * drawable blocks into records plus sort keys in draw list 1, and RB_DrawSurfList goes from a
 * key's object bits back to its record. The draw lists, records, water material and gfxCmdBufState
 * are globals, so the fixture resets them around each test. Blocks must be stepped before surfaces
 * can be added.
 */
#include "gfx/r_water_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_debug.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_scene.h"
#include "gfx/r_material.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_state.h"
#include "gfx/rb_tess.h"
#include "universal/universal_public.h"

namespace {

// Runs the step on the calling thread, so its results are there when R_WaterSimFrame returns.
void RunInPlace(const water_sim_cmd_t &cmd) { R_WaterSimStep(&cmd); }

// Water at height 100 over world -8000..8000, stepped until every block has two written slots.
class WaterDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_WaterSimInit();
    R_WaterSimSetQueue(RunInPlace);
    R_WaterSimSetDevice(nullptr);
    samples.assign(40 * 40, water_static_sample_t{100, 0, 1, {10, 20, 30, 40}});
    // The grid points into samples, so the vector must not be resized while the simulation uses
    // this grid.
    grid = {{-20, -20}, 40, 40, samples.data()};
    R_WaterSimReset(&grid, 45);
    Dvar_SetFloat(Dvar_FindVar("r_watersim_waveSeedDelay"), 50000);
    technique = material_technique_t{};
    technique.name = "water";
    technique.passCount = 1;
    technique.passes = passes;
    set = techset_t{};
    set.name = "water_set";
    set.techniques[TECHNIQUE_LIT] = &technique;
    material = material_t{};
    material.name = "water_test";
    material.techniqueSet = &set;
    sorted[0] = &material;
    Material_SetSortedMaterials(sorted, 1);
    R_SetWaterMaterial(&material);
    R_InitDrawSurfLists();
    R_ResetDrawSurfLists();
    R_BeginWaterFrame(0);
  }
  void TearDown() override {
    R_SetWaterMaterial(nullptr);
    Material_SetSortedMaterials(nullptr, 0);
    R_WaterSimSetQueue(nullptr);
    // Detaches the simulation from the grid before the fixture's members are destroyed.
    R_WaterSimReset(nullptr, 45);
    R_BeginWaterFrame(0);
    gfxCmdBufState = gfx_cmd_buf_state_t{};
  }
  void StepUntilDrawable() {
    // An 18 ms frame is one tick and steps one of 16 block rows, whose vertices are built by the
    // step after it. Two slots for all rows thus take 2 x 16 + 1 = 33 ticks, which 40 covers.
    // Separate frames matter because released slots come back three frames later, so one long
    // frame would run out.
    for (int frame = 0; frame < 40; ++frame) R_WaterSimFrame(18, view);
  }
  std::vector<gfx_draw_surf_t> ListOne() const {
    const int n = gfx_draw_surf_partial_lists.count[1].load();
    return {gfx_draw_surf_partial_lists.buffer[1], gfx_draw_surf_partial_lists.buffer[1] + n};
  }
  std::vector<water_static_sample_t> samples;
  water_static_grid_t grid{};
  material_pass_t passes[1] = {};
  material_technique_t technique{};
  techset_t set{};
  material_t material{};
  material_t *sorted[1] = {};
  const float view[3] = {0, 0, 200};
};

TEST_F(WaterDraw, OnlyBlocksWithTwoWrittenSlotsBecomeSurfacesWithTheWaterKey) {
  R_WaterSimFrame(0, view);
  EXPECT_EQ(R_AddWaterDrawSurfs(view, nullptr, 0), 0) << "no block has written vertices yet";
  StepUntilDrawable();
  const int added = R_AddWaterDrawSurfs(view, nullptr, 0);
  // The window is 256 cells wide at 16 cells a block, hence 16 x 16 blocks.
  EXPECT_EQ(added, 256);
  const std::vector<gfx_draw_surf_t> keys = ListOne();
  ASSERT_EQ(keys.size(), 256u);
  const gfx_draw_surf_t key = keys[0];
  EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), GFX_SURF_XMODEL_WATER);
  EXPECT_NE(key & DRAWSURF_SHADOW_CASTER_BIT, 0u);
  EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 63u)
      << "one before the material's sort 0, wrapping";
  // A reference to the live frame, so the count read further down includes the second view.
  const gfx_water_frame_t &frame = *R_WaterFrameOf(0);
  ASSERT_EQ(frame.count, 256);
  int nearCount = 0;
  for (int i = 0; i < frame.count; ++i) {
    const gfx_water_block_record_t &r = frame.records[i];
    EXPECT_EQ(r.vertexCount, 289u);
    EXPECT_NE(r.firstVertex[0], r.firstVertex[1]);
    // Each slot holds one block of 17 x 17 = 289 vertices, so a first vertex is a slot number
    // times 289.
    EXPECT_EQ(r.firstVertex[0] % 289, 0u);
    EXPECT_FLOAT_EQ(r.origin[2], 100) << "base height 4 cells";
    EXPECT_GE(r.phase, 0);
    EXPECT_LT(r.phase, 2.1f);
    if (r.indexBuffer == 0) {
      ++nearCount;
      EXPECT_EQ(r.triCount, 512u);
    } else {
      EXPECT_EQ(r.triCount, 160u);
    }
  }
  // Seen from the middle of a 6400 unit window, the central blocks lie within 1500 units and the
  // corner ones do not, so both index sets must occur.
  EXPECT_GT(nearCount, 0);
  EXPECT_LT(nearCount, 256);
  // A second view of the frame adds its own records after the first view's.
  EXPECT_EQ(R_AddWaterDrawSurfs(view, nullptr, 0), 256);
  EXPECT_EQ(frame.count, 512);
  // Without a material nothing is added.
  R_ResetDrawSurfLists();
  R_BeginWaterFrame(0);
  R_SetWaterMaterial(nullptr);
  EXPECT_EQ(R_AddWaterDrawSurfs(view, nullptr, 0), 0);
}

TEST_F(WaterDraw, TheNearSetIsTakenBelow1500UnitsFromTheBlocksCentre) {
  water_sim_block_view_t block{};
  block.cellX = 0;
  block.cellY = 0;
  block.baseHeight = 0;
  block.olderSlot = 3;
  block.newerSlot = 5;
  block.newerTick = 10;
  block.tick = 14;
  gfx_water_block_record_t r{};
  // The block's centre is 8 cells x 25 = 200 units from its corner in x and y; equal y and z leave
  // a distance along x alone.
  const float nearView[3] = {200 + 1499, 200, 0};
  R_FillWaterBlockRecord(block, nearView, &r);
  EXPECT_EQ(r.indexBuffer, 0u);
  EXPECT_EQ(r.triCount, 512u);
  EXPECT_EQ(r.firstVertex[0], 3u * 289);
  EXPECT_EQ(r.firstVertex[1], 5u * 289);
  // (tick 14 - newerTick 10) / 16 ticks per trip round the rows = 0.25.
  EXPECT_FLOAT_EQ(r.phase, 0.25f);
  // Exactly 1500 already counts as far.
  const float farView[3] = {200 + 1500, 200, 0};
  R_FillWaterBlockRecord(block, farView, &r);
  EXPECT_EQ(r.indexBuffer, 1u);
  EXPECT_EQ(r.triCount, 160u);
}

TEST_F(WaterDraw, BlocksOutsideThePlanesAreSkipped) {
  StepUntilDrawable();
  // Keep x > 0 only: the blocks wholly at x <= -600 (their bounds reach 24 cells past the corner) go.
  gfx_cull_plane_t plane{};
  plane.normal[0] = 1;
  plane.dist = 0;
  R_SetCullPlaneCornerOffsets(&plane);
  const int added = R_AddWaterDrawSurfs(view, &plane, 1);
  EXPECT_GT(added, 0);
  EXPECT_LT(added, 256);
  const gfx_water_frame_t &frame = *R_WaterFrameOf(0);
  // The reach is 24 x 25 = 600 units: a block at -400 ends at 200 and stays, one at -800 ends at
  // -200 and goes.
  for (int i = 0; i < frame.count; ++i) EXPECT_GT(frame.records[i].origin[0] + 24 * 25, 0);
}

// The back end draws one block a surface: the block's index set, its two slots as the streams
// (stride 16), a world matrix moved to its origin, and the phase in waterParms; the slots'
// vertices are sent once.
TEST_F(WaterDraw, TheRoutineDrawsABlockASurfaceFromItsTwoSlots) {
  StepUntilDrawable();
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  gpu_device_params_t params;
  params.width = 64;
  params.height = 64;
  ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  RB_InitBackEndStateIfNeeded(device.get());
  gfx_cmd_buf_source_state_t source;
  R_InitCmdBufSourceState(&source);
  RB_ResetTessTable();
  ASSERT_EQ(R_AddWaterDrawSurfs(view, nullptr, 0), 256);
  gfx_water_frame_t &frame = *R_WaterFrameOf(0);
  // One near and one far block.
  int nearAt = -1, farAt = -1;
  // The conditional picks which variable is assigned, so each ends with the index of the last
  // block of its kind.
  for (int i = 0; i < frame.count; ++i) (frame.records[i].indexBuffer == 0 ? nearAt : farAt) = i;
  ASSERT_GE(nearAt, 0);
  ASSERT_GE(farAt, 0);
  std::vector<gfx_draw_surf_t> keys = ListOne();
  // The object bits hold the record index; clearing them leaves a key into which another index can
  // be ORed.
  const gfx_draw_surf_t base = keys[0] & ~DRAWSURF_OBJECT_MASK;
  // A different primary light does not end the run.
  std::vector<gfx_draw_surf_t> run = {base | static_cast<uint32_t>(nearAt),
                                      (base | static_cast<uint32_t>(farAt)) + (uint64_t{1} << DRAWSURF_PRIMARY_LIGHT_SHIFT)};
  rb_draw_list_t list{};
  list.drawSurfs = run.data();
  list.count = 2;
  list.techType = TECHNIQUE_LIT;
  rb_tessStats = {};
  RB_DrawSurfList(nullptr, list, &source, &gfxCmdBufState);
  EXPECT_EQ(rb_tessStats.draws, 2);
  gfx_water_buffers_t buffers;
  ASSERT_TRUE(RB_WaterDeviceBuffers(gfxCmdBufState.prim.device, &buffers));
  const gfx_water_block_record_t &last = frame.records[farAt];
  // The bound state is that of the last surface drawn, which is the far block.
  EXPECT_EQ(gfxCmdBufState.prim.indexBuffer, buffers.farIndices);
  EXPECT_NE(buffers.nearIndices, buffers.farIndices);
  EXPECT_EQ(gfxCmdBufState.prim.streams[0].buffer, buffers.vertices);
  EXPECT_EQ(gfxCmdBufState.prim.streams[0].stride, 16u);
  EXPECT_EQ(gfxCmdBufState.prim.streams[0].offset, last.firstVertex[0] * 16);
  EXPECT_EQ(gfxCmdBufState.prim.streams[1].offset, last.firstVertex[1] * 16);
  EXPECT_FLOAT_EQ(source.vectors[CONST_SRC_CODE_WATER_PARMS][0], last.phase);
  // Dividing by 289 turns the first vertex back into a slot number; false means the draw already
  // took the slot's dirty mark.
  EXPECT_FALSE(R_WaterSimTakeDirtySlot(static_cast<int>(last.firstVertex[1] / 289))) << "sent with the draw";
  // A record index past the frame's records draws nothing and is still consumed.
  frame.count = 0;
  rb_tessStats = {};
  const int stoppedBefore = RB_StoppedWalkCount();
  RB_DrawSurfList(nullptr, list, &source, &gfxCmdBufState);
  EXPECT_EQ(rb_tessStats.draws, 0);
  EXPECT_EQ(RB_StoppedWalkCount(), stoppedBefore);
  // The global command state still points at the device, so the buffers are released and the state
  // cleared before the local device is destroyed.
  RB_ReleaseWaterDeviceBuffers(gfxCmdBufState.prim.device);
  gfxCmdBufState = gfx_cmd_buf_state_t{};
  RB_ResetTessTable();
}

}  // namespace

// The debug markers: with r_watersim_debug on, the last 16 splashes (pushes are not splashes) are
// kept oldest first and each becomes a cross of three debug lines in the frame record; off, or after
// a map load, there are none.
TEST_F(WaterDraw, TheLastSixteenSplashesBecomeDebugCrossesWhileTheSettingIsOn) {
  StepUntilDrawable();
  float points[WATERSIM_DEBUG_POINTS][3];
  for (int k = 0; k < 17; ++k) {
    const float at[3] = {static_cast<float>(10 * k), 0, 100};
    R_WaterSimAddSplash(at, 100, 1);
    R_WaterSimPush(0.5f, 1, at);
  }
  EXPECT_EQ(R_WaterSimDebugPoints(points), 0) << "off";
  Dvar_SetBool(Dvar_FindVar("r_watersim_debug"), true);
  // The splashes were added while the setting was off and still show up now: it gates reading the
  // points, not recording them.
  ASSERT_EQ(R_WaterSimDebugPoints(points), WATERSIM_DEBUG_POINTS);
  for (int k = 0; k < WATERSIM_DEBUG_POINTS; ++k) EXPECT_EQ(points[k][0], 10.0f * (k + 1)) << "the first one dropped";

  gfx_backend_frame_t *frame = R_FrontEndFrame();
  ASSERT_NE(frame, nullptr);
  R_ResetDebugGlobals(&frame->debugGlobals);
  gfx_view_info_t info{};
  memcpy(info.viewParms.origin, view, sizeof(float) * 3);
  R_WaterSimFrame(&info);
  ASSERT_EQ(frame->debugGlobals.lineCount, 3 * WATERSIM_DEBUG_POINTS);
  const gfx_debug_line_t &first = frame->debugGlobals.lines[0];
  // The oldest kept splash is at x = 10 and its cross reaches 8 units each way, from 2 to 18.
  EXPECT_EQ(first.start[0], 2.0f);
  EXPECT_EQ(first.end[0], 18.0f);
  R_ResetDebugGlobals(&frame->debugGlobals);
  Dvar_SetBool(Dvar_FindVar("r_watersim_debug"), false);
  R_WaterSimFrame(&info);
  EXPECT_EQ(frame->debugGlobals.lineCount, 0);
  Dvar_SetBool(Dvar_FindVar("r_watersim_debug"), true);
  // The setting is on here, so the zero that follows comes from the reset.
  R_WaterSimReset(&grid, 45);
  EXPECT_EQ(R_WaterSimDebugPoints(points), 0) << "a map load forgets them";
  Dvar_SetBool(Dvar_FindVar("r_watersim_debug"), false);
}
