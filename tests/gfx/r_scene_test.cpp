// The scene driver: view matrices and viewports, level of detail, the sun shadow scale, the film
// transform and the underwater fog, and a view of the least world through the per-view driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_scene_fixture.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"

namespace {
// Builds a 640 x 480 view with a 90 degree horizontal field, since the tangent of half of it is 1;
// 0.75 keeps the vertical one in the 4:3 shape. Everything else is zero, so zNear falls back to
// r_znear, there is no scissor, and the local client is 0.
gfx_view_def_t ViewAt(float x, float y, float z) {
  gfx_view_def_t def{};
  def.tanHalfFovX = 1.0f;
  def.tanHalfFovY = 0.75f;
  def.vieworg[0] = x;
  def.vieworg[1] = y;
  def.vieworg[2] = z;
  // Looking down +x: forward x, left y, up z.
  def.viewaxis[0][0] = 1;
  def.viewaxis[1][1] = 1;
  def.viewaxis[2][2] = 1;
  def.width = 640;
  def.height = 480;
  return def;
}

// Starts the front end afresh for each case and offers a zeroed world. The world is not installed
// here: a case that renders sets rgWorld itself, which lets one case check the error for having
// none.
class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneTestStartFrontEnd();
    vidConfig.sceneWidth = 640;
    vidConfig.sceneHeight = 480;
    vidConfig.displayWidth = 640;
    vidConfig.displayHeight = 480;
    // The level of detail scales depend on the values stored by the previous view, so leftovers
    // from another case would change the results.
    for (gfx_lod_parms_t &lod : rg_lodParms) lod = {};
  }
  void TearDown() override {
    // The world is a member of the fixture and dies with it, so the global pointer must be cleared
    // first.
    rgWorld = nullptr;
    R_EndFrame();
  }
  gfx_world_t world{};
};

TEST_F(Scene, ViewMatrixRowsProjectionAndInverse) {
  gfx_view_def_t def = ViewAt(10, 20, 30);
  // Forward (0, 1, 0), left (-1, 0, 0), up (0, 0, 1).
  float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  // The camera is turned off the world axes so that a swapped row and column, or a lost sign,
  // shows up. For the origin (10, 20, 30) the last row is 10 x -1 = -10, then -30 for up and -20
  // for forward.
  memcpy(def.viewaxis, axis, sizeof(axis));
  def.zNear = 2;
  gfx_view_parms_t parms;
  R_SetupViewParms(&def, &parms);
  const float want[4][4] = {
      {1, 0, 0, 0},                  // (-left.x, up.x, forward.x, 0)
      {0, 0, 1, 0},                  // (-left.y, up.y, forward.y, 0)
      {0, 1, 0, 0},                  // (-left.z, up.z, forward.z, 0)
      {-10, -30, -20, 1},            // (origin . left, -origin . up, -origin . forward, 1)
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(parms.viewMatrix[r][c], want[r][c]) << r << "," << c;
  EXPECT_FLOAT_EQ(parms.projectionMatrix[0][0], 0.99951171875f / 1.0f);
  EXPECT_FLOAT_EQ(parms.projectionMatrix[1][1], 0.99951171875f / 0.75f);
  EXPECT_FLOAT_EQ(parms.projectionMatrix[2][2], 0.99951171875f);
  // This 1 copies the view depth into w, which is why the point tested below ends with a w of 100.
  EXPECT_FLOAT_EQ(parms.projectionMatrix[2][3], 1);
  // Depth is 0.99951171875 x (z - zNear), so it is 0 at the near plane, z = 2. After division by w
  // it approaches 0.99951171875 with distance, with no far plane in the matrix.
  EXPECT_FLOAT_EQ(parms.projectionMatrix[3][2], -2 * 0.99951171875f);
  EXPECT_FLOAT_EQ(parms.projectionMatrix[3][3], 0);
  EXPECT_FLOAT_EQ(parms.zNear, 2);
  EXPECT_FLOAT_EQ(parms.depthHackNearClip, -0.1f);
  float product[4][4];
  // Multiplying back checks the inverse without a second set of expected values. The tolerance is
  // absolute because the rounding of the products and cofactors adds up.
  MatrixMultiply44(parms.viewProjectionMatrix, parms.inverseViewProjectionMatrix, product);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(product[r][c], r == c ? 1 : 0, 1e-4) << r << "," << c;
  // A point in front of the eye lands in the middle of the screen.
  const float point[4] = {10, 120, 30, 1};
  float clip[4] = {};
  // Points are row vectors multiplied from the left, so the translation sits in the matrix's last
  // row. The point is 120 - 20 = 100 in front of the eye and level with it, which makes x and y 0.
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) clip[c] += point[k] * parms.viewProjectionMatrix[k][c];
  EXPECT_NEAR(clip[0], 0, 1e-4);
  EXPECT_NEAR(clip[1], 0, 1e-4);
  EXPECT_NEAR(clip[3], 100, 1e-3);
  // The default near plane is r_znear, at least 0.01.
  def.zNear = 0;
  // 0.001 is below the floor, so the result shows both that the dvar is read when zNear is 0 and
  // that it is clamped.
  Dvar_SetFloatByName("r_znear", 0.001f);
  R_SetupViewParms(&def, &parms);
  EXPECT_FLOAT_EQ(parms.zNear, 0.01f);
}

TEST_F(Scene, InverseByCofactorsOfAHandMatrix) {
  // The last column is (0, 0, 1, 0), as in a projection, so a shortcut that assumes an affine
  // matrix would fail. The determinant is 2 x 4 x 2 = 16.
  const float m[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 1}, {3, 0, -2, 0}};
  float inv[4][4];
  MatrixInverse44(m, inv);
  const float want[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0.75f, 0, 0, -0.5f}, {-0.75f, 0, 1, 0.5f}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(inv[r][c], want[r][c]) << r << "," << c;
}

TEST_F(Scene, SceneViewportsScaleTheDisplayRectangle) {
  // Each row gives a rectangle on the 640 x 480 display and its expected place in a 1280 x 960
  // scene, twice the size on both axes. Only the first covers the whole display, so it alone
  // counts as full screen.
  struct Row {
    int x, y, w, h;
    gfx_viewport_t want;
    bool fullScreen;
  } rows[] = {
      {0, 0, 640, 480, {0, 0, 1280, 960}, true},
      {1, 1, 3, 3, {2, 2, 6, 6}, false},
      {320, 0, 320, 240, {640, 0, 640, 480}, false},
  };
  for (const Row &row : rows) {
    gfx_view_def_t def = ViewAt(0, 0, 0);
    def.x = row.x;
    def.y = row.y;
    def.width = row.w;
    def.height = row.h;
    gfx_scene_setup_t setup;
    // The scene size comes before the display size; swapping the pairs would halve the rectangles
    // instead of doubling them.
    R_SetupSceneView(&def, 1280, 960, 640, 480, &setup);
    EXPECT_EQ(setup.sceneViewport.x, row.want.x);
    EXPECT_EQ(setup.sceneViewport.y, row.want.y);
    EXPECT_EQ(setup.sceneViewport.width, row.want.width);
    EXPECT_EQ(setup.sceneViewport.height, row.want.height);
    EXPECT_EQ(setup.scissorViewport.width, row.want.width) << "without a scissor, the scene viewport";
    // The display viewport stays in display units and is not scaled with the scene.
    EXPECT_EQ(setup.displayViewport.width, row.w);
    EXPECT_EQ(setup.isRenderingFullScreen, row.fullScreen);
  }
  // A scissor scales with floor divisions: x 1 -> 2, the end 4 -> 8 on a 2x scene.
  gfx_view_def_t def = ViewAt(0, 0, 0);
  def.useScissor = true;
  def.scissorX = 1;
  def.scissorY = 3;
  def.scissorWidth = 3;
  def.scissorHeight = 2;
  gfx_scene_setup_t setup;
  R_SetupSceneView(&def, 1280, 960, 640, 480, &setup);
  EXPECT_EQ(setup.scissorViewport.x, 2);
  // Vertically the start goes from 3 to 6 and the end from 5 to 10, so the height is 10 - 6 = 4.
  // Scaling both ends and subtracting keeps neighbouring rectangles from gaps or overlaps.
  EXPECT_EQ(setup.scissorViewport.y, 6);
  EXPECT_EQ(setup.scissorViewport.width, 6);
  EXPECT_EQ(setup.scissorViewport.height, 4);
}

TEST_F(Scene, SunShadowScaleSnapsToASmallRatio) {
  // The map size is the ratio's share of 1024 rounded up: 3/10 gives 307.2 and so 308, and 5/9
  // gives about 568.9 and so 569. A scale of 0.55 has no exact small fraction and moves to 5/9,
  // about 0.556.
  struct Row {
    float scale, ratio;
    int mapSize;
  } rows[] = {{0.3f, 3.0f / 10, 308}, {0.55f, 5.0f / 9, 569}, {1.0f, 1.0f, 1024}, {0.5f, 0.5f, 512}};
  for (const Row &row : rows) {
    float ratio;
    int mapSize;
    R_SnapSunShadowScale(row.scale, &ratio, &mapSize);
    EXPECT_FLOAT_EQ(ratio, row.ratio) << row.scale;
    EXPECT_EQ(mapSize, row.mapSize) << row.scale;
  }
}

TEST_F(Scene, FilmOffGivesTheNeutralTransformAndOnFollowsTheSettings) {
  gfx_film_parms_t parms;
  // An empty definition has its enable flag false, so the settings are passed over and fixed
  // values are written.
  R_SetupFilmParms({}, &parms);
  const float bias[4] = {0, 0, 0, 4095}, base[4] = {1.0f / 4096, 1.0f / 4096, 1.0f / 4096, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(parms.colorBias[i], bias[i]);
    EXPECT_EQ(parms.colorTintBase[i], base[i]);
    EXPECT_EQ(parms.colorTintDelta[i], 0.0f);
  }
  // On: d = 0.5 -> (0.5 + 0.5 x 1) x 0.5 = 0.5; k = 2 x 0.5 = 1; o = 0.1 + 0.5 - 1 = -0.4.
  gfx_film_def_t film{true, 2, 0.1f, 0.5f, false, {0.5f, 0.25f, 0}, {1, 1, 1}};
  R_SetupFilmParms(film, &parms);
  EXPECT_FLOAT_EQ(parms.colorBias[0], -0.4f);
  EXPECT_FLOAT_EQ(parms.colorBias[3], 1);
  // With k = 1 the base is the first tint unchanged, 0.25 for green. The delta is the step from
  // the first tint to the second, so red gets 1 - 0.5 = 0.5.
  EXPECT_FLOAT_EQ(parms.colorTintBase[1], 0.25f);
  EXPECT_FLOAT_EQ(parms.colorTintDelta[0], 0.5f);
  film.invert = true;
  R_SetupFilmParms(film, &parms);
  // Inverting negates the tint terms and lifts the bias by 1 here, from -0.4 to 0.6, so that
  // bright input comes out dark.
  EXPECT_FLOAT_EQ(parms.colorBias[0], 0.6f);
  EXPECT_FLOAT_EQ(parms.colorTintBase[1], -0.25f);
}

TEST_F(Scene, UnderwaterFogRecord) {
  gfx_fog_t fog{};
  // A value other than 0 is put in first, so the check below proves that the record's times are
  // written and not merely left at zero.
  fog.startTime = 5;
  R_SetUnderwaterFog(&fog);
  EXPECT_EQ(fog.startTime, 0);
  EXPECT_EQ(fog.endTime, 0);
  // The packed colour is read byte by byte, because the order in memory is what matters and a
  // comparison of whole integers would hide it.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&fog.color);
  EXPECT_EQ(bytes[0], 80) << "blue";
  EXPECT_EQ(bytes[1], 64) << "green";
  EXPECT_EQ(bytes[2], 0) << "red";
  EXPECT_EQ(bytes[3], 0) << "alpha";
  EXPECT_FLOAT_EQ(fog.startDistance, -100.0f);
  EXPECT_FLOAT_EQ(fog.density, 0.012f);
  EXPECT_FLOAT_EQ(fog.heightFalloff, 0.01f);
  EXPECT_FLOAT_EQ(fog.baseHeight, -900.0f);
  const float origin[3] = {0, 0, 0};
  EXPECT_FALSE(R_ViewIsUnderwater(origin)) << "no water is loaded";
}

TEST_F(Scene, LevelOfDetailScalesAndChoice) {
  gfx_view_def_t def = ViewAt(0, 0, 0);
  def.tanHalfFovY = 1.0f;
  // r is the half-angle tangent times 2.118673. The stored scale was cleared to 0 by the fixture,
  // so this first call has to take r.
  R_SetupLodParms(&def, 0);
  const float r1 = 2.118673f;
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidFovScale, r1) << "a stored scale at or below r takes r";
  EXPECT_FLOAT_EQ(rg_lodParms[0].projectionFactor, 1.77f);
  // A narrower view: the stored scale is more than 1.1 times r, so it takes r.
  def.tanHalfFovY = 0.9f;
  R_SetupLodParms(&def, 0);
  // The stored scale is 1 / 0.9, about 1.11 times the new r, just past the 1.1 limit.
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidFovScale, 0.9f * r1);
  // Wider again: below r, so r.
  def.tanHalfFovY = 0.95f;
  R_SetupLodParms(&def, 0);
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidFovScale, 0.95f * r1);
  // Slightly narrower: within the threshold, the stored scale stays.
  def.tanHalfFovY = 0.93f;
  Dvar_SetFloatByName("r_lodScaleRigid", 2);
  Dvar_SetFloatByName("r_lodBiasRigid", -10);
  R_SetupLodParms(&def, 0);
  const float kept = 0.95f * r1;
  // 0.95 / 0.93 is about 1.02, inside the limit, so the old scale is kept and small zoom changes
  // leave the levels alone. The new dvar values still apply, multiplied by the kept scale.
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidFovScale, kept);
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidScale, kept * 2);
  EXPECT_FLOAT_EQ(rg_lodParms[0].rigidBias, kept * -10);
  EXPECT_FLOAT_EQ(rg_lodParms[0].skinnedFovScale, kept) << "the skinned scale follows the same rule";
  // Choice: distance 100 at placement scale 2 is 50; scaled 50 x 2s - 10s.
  const float switches[3] = {200, 400, 800};
  const float model[3] = {100, 0, 0};
  const float scaled = 50 * kept * 2 - 10 * kept;  // about 180
  EXPECT_LT(scaled, 200);
  // The scaled distance of about 181 is below the first switch distance of 200, so level 0 is
  // drawn.
  EXPECT_EQ(R_SelectModelLod(switches, 3, model, 2, false, 0), 0);
  const float far[3] = {1000, 0, 0};
  // At placement scale 1 the distance of 1000 becomes about 4005, past the last switch distance of
  // 800. Callers must treat -1 as no model and not use it as an index.
  EXPECT_EQ(R_SelectModelLod(switches, 3, far, 1, false, 0), -1) << "beyond the last level: not drawn";
  Dvar_SetBoolByName("r_warm_dpvs", true);
  EXPECT_EQ(R_SelectModelLod(switches, 3, far, 1, false, 0), 0) << "the warm-up draws level 0";
}

TEST_F(Scene, RenderSceneNeedsAWorldAndAddsNoViewWithNoRefresh) {
  const gfx_view_def_t def = ViewAt(0, 0, 0);
  // The call does not return normally without a world, so it runs inside DropError, which hands
  // back the message. The leading character is part of the text compared.
  EXPECT_EQ(DropError([&] { R_RenderSceneRegistered(&def, 0); }), "\x15R_RenderScene: NULL worldmodel");
  rgWorld = &world;
  Dvar_SetBoolByName("r_norefresh", true);
  R_RenderSceneRegistered(&def, 0);
  // r_norefresh is honoured before a view record is taken, so the count stays at 0 and no empty
  // view is left for the back end.
  EXPECT_EQ(R_FrontEndViewCount(), 0);
  Dvar_SetBoolByName("r_norefresh", false);
  R_RenderSceneRegistered(&def, 0);
  EXPECT_EQ(R_FrontEndViewCount(), 1);
}

TEST_F(Scene, AViewOfTheLeastWorldRunsEveryStepInOrderAndGetsEmptyLists) {
  rgWorld = &world;
  const gfx_view_def_t def = ViewAt(1, 2, 3);
  // Fills the scene-wide values, such as the sun and the time, that the per-view driver then
  // reads.
  R_BeginScene(&def);
  R_RenderSceneRegistered(&def, 0);
  const std::vector<std::string> want = {
      "take scene view", "shadow type", "view record", "visible primary lights", "fog and sun constants",
      "sun direction debug", "post effects", "near plane", "frustum and motion blur", "screen effects",
      "visibility", "spot light", "pre-tessellation lock", "sky box", "world surfaces",
      "static models and dynamic entities", "dynamic entity visibility", "sun shadow surfaces", "scene entities",
      "dynamic lights", "shadow casters", "static model lighting", "pre-tessellation unlock", "draw lists",
      "float z", "warm-up off"};
  std::vector<std::string> steps;
  // The step names are recorded while the view runs, so this compares the order in which the steps
  // really ran. Moving a step in the driver means changing the list above, and the order carries
  // dependencies: visibility comes before the surface steps, and the warm-up is switched off last.
  for (int i = 0; i < R_SceneStepCount(); ++i) steps.emplace_back(R_SceneStep(i));
  EXPECT_EQ(steps, want);
  const gfx_view_info_t &view = R_SceneViews()[0];
  for (const gfx_draw_list_info_t &list : view.drawLists) {
    EXPECT_EQ(list.drawSurfCount, 0);
    // Each list must point at the stored view record and not at a temporary copy, because the list
    // is read after the driver returns.
    EXPECT_EQ(list.viewInfo, &view);
    EXPECT_EQ(list.cameraView, 1);
    EXPECT_FLOAT_EQ(list.eyeOffset[3], 1);
  }
  // The eye offset carries the view origin, here z = 3 from ViewAt(1, 2, 3), with 1 in its fourth
  // place.
  EXPECT_FLOAT_EQ(view.drawLists[0].eyeOffset[2], 3);
  EXPECT_FLOAT_EQ(view.viewParms.origin[0], 1);
  EXPECT_TRUE(view.isRenderingFullScreen);
  EXPECT_EQ(view.shadowType, 2) << "sm_enable is on by default";
  // The driver waits for its workers, so the lists are complete once the call returns.
  EXPECT_TRUE(R_AllWorkerQueuesIdle());
  // The view's 2-D run starts where the list stands when the view is taken, unless it has none.
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  // Nothing has been added to the command list since the view was taken, so its present end is
  // still the address the view recorded.
  EXPECT_EQ(frame->viewInfo[0].cmds, frame->commands->base + frame->commands->used);
  R_ClearNextViewCommands();
  R_RenderSceneRegistered(&def, 0);
  // After R_ClearNextViewCommands the next view holds null, which tells a view without 2-D
  // commands apart from one whose run happens to be empty.
  EXPECT_EQ(frame->viewInfo[1].cmds, nullptr);
  EXPECT_EQ(frame->viewInfoCount, 2);
}

TEST_F(Scene, AFifthViewIsRefusedWithOneWarningPerFrame) {
  rgWorld = &world;
  const gfx_view_def_t def = ViewAt(0, 0, 0);
  for (int i = 0; i < 4; ++i) R_RenderSceneRegistered(&def, 0);
  EXPECT_EQ(R_FrontEndViewCount(), 4);
  // The capture starts once the four accepted views are done, so the text belongs to the refusals
  // alone.
  PrintCapture capture;
  R_RenderSceneRegistered(&def, 0);
  // A second refusal in the same frame: it returns -1, leaves the count alone and must not repeat
  // the warning. Finding the same position from both ends of the text proves that the message is
  // there once.
  EXPECT_EQ(R_TakeSceneView(), -1);
  EXPECT_EQ(R_FrontEndViewCount(), 4) << "nothing is written past the four view records";
  const std::string text = capture.Text();
  const std::string warning = "too many scene views (more than 4) - not drawing view\n";
  ASSERT_NE(text.find(warning), std::string::npos);
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "once per frame";
}

TEST_F(Scene, LockedPvsCullsFromTheLockedOriginAndWarmUpLastsOneView) {
  rgWorld = &world;
  Dvar_SetBoolByName("r_lockPvs", true);
  const gfx_view_def_t locked = ViewAt(100, 0, 0);
  // The setting takes effect when a scene begins, so this call is the one that stores the locked
  // view.
  R_BeginScene(&locked);
  EXPECT_FLOAT_EQ(R_LockedViewParms().origin[0], 100);
  const gfx_view_def_t moved = ViewAt(500, 0, 0);
  R_BeginScene(&moved);
  EXPECT_FLOAT_EQ(R_LockedViewParms().origin[0], 100) << "locked once, when the setting changed";
  Dvar_SetBoolByName("r_warm_dpvs", true);
  R_RenderSceneRegistered(&moved, 0);
  // The locked origin and the current one serve different uses in the same view: culling stays at
  // 100 while the picture is drawn from 500. That makes it possible to move away and look at what
  // was culled.
  EXPECT_FLOAT_EQ(rg_lodParms[0].origin[0], 100) << "level of detail and culling from the locked origin";
  EXPECT_FLOAT_EQ(R_SceneViews()[0].viewParms.origin[0], 500) << "drawing from the current one";
  EXPECT_FALSE(Dvar_FindVar("r_warm_dpvs")->current.enabled) << "the warm-up lasts one view";
}

TEST_F(Scene, BoxVisibilityOfTheThreeCullingViews) {
  // View 0 keeps x >= 0, view 1 keeps x <= -100; view 2 is not set up.
  const gfx_cull_plane_t front = {{1, 0, 0}, 0, {}, 0};
  // A point is kept when the normal's dot product plus the distance is at least 0. For this plane
  // that is -x - 100 >= 0, so x <= -100.
  const gfx_cull_plane_t back = {{-1, 0, 0}, -100, {}, 0};
  R_SetCullingViewPlanes(0, 0, &front, 1);
  R_SetCullingViewPlanes(0, 1, &back, 1);
  // A count of -1 marks the view as not set up, so its bit, 0x4, stays clear in the results below.
  R_SetCullingViewPlanes(0, 2, nullptr, -1);
  const float aMins[3] = {10, 0, 0}, aMaxs[3] = {20, 1, 1};
  const float bMins[3] = {-200, 0, 0}, bMaxs[3] = {-150, 1, 1};
  const float cMins[3] = {-5, 0, 0}, cMaxs[3] = {5, 1, 1};
  // Bit n of the result stands for culling view n, so 0x1 is view 0 and 0x2 is view 1.
  EXPECT_EQ(R_BoxVisibleInViews(0, aMins, aMaxs), 0x1);
  EXPECT_EQ(R_BoxVisibleInViews(0, bMins, bMaxs), 0x2);
  EXPECT_EQ(R_BoxVisibleInViews(0, cMins, cMaxs), 0x1) << "a box across a plane is not culled";
  // A rendered view sets up culling view 0 from its frustum (looking down +x, 90 degrees wide).
  rgWorld = &world;
  const gfx_view_def_t def = ViewAt(0, 0, 0);
  R_RenderSceneRegistered(&def, 0);
  const float ahead[2][3] = {{100, -10, -10}, {110, 10, 10}};
  const float behind[2][3] = {{-110, -10, -10}, {-100, 10, 10}};
  // At x = 20 a 90 degree frustum reaches y = 20, so a box starting at y = 200 lies well outside
  // its side plane.
  const float aside[2][3] = {{10, 200, -1}, {20, 210, 1}};
  // The mask keeps the check to view 0, because the planes of the other culling views are not what
  // this part is about.
  EXPECT_EQ(R_BoxVisibleInViews(0, ahead[0], ahead[1]) & 1, 1);
  EXPECT_EQ(R_BoxVisibleInViews(0, behind[0], behind[1]) & 1, 0);
  EXPECT_EQ(R_BoxVisibleInViews(0, aside[0], aside[1]) & 1, 0);
}
}  // namespace

namespace {
TEST_F(Scene, ScreenEffectsTakeTheViewsBlocksOrTheDebugSettings) {
  gfx_scene_setup_t setup{};
  setup.flame.enabled = true;
  setup.flame.invert = true;
  setup.flame.magnitude = 7;
  setup.waterSheeting.extra[0] = 5;
  setup.revive.clientDriven = true;
  setup.revive.blurRadius = 3;
  gfx_view_info_t view{};
  // The debug settings are still off, so the blocks of the view definition pass through unchanged.
  R_SetupScreenEffects(setup, &view);
  EXPECT_FLOAT_EQ(view.flame.magnitude, 7) << "copied from the view definition";
  EXPECT_TRUE(view.flame.invert);
  EXPECT_FLOAT_EQ(view.waterSheeting.extra[0], 5);

  Dvar_SetBoolByName("r_flameFX_enable", true);
  Dvar_SetFloatByName("r_flameFX_magnitude", 0.25f);
  Dvar_SetBoolByName("r_waterSheetingFX_enable", true);
  Dvar_SetBoolByName("r_reviveFX_debug", true);
  // The view is reused on purpose: the values copied by the first call must be replaced, including
  // the invert flag and the extra field that were set above.
  R_SetupScreenEffects(setup, &view);
  for (const gfx_overlay_fx_def_t *fx : {&view.flame, &view.electricShock, &view.transporter}) {
    EXPECT_FLOAT_EQ(fx->magnitude, 0.25f) << "all three overlays follow the flame settings";
    EXPECT_FALSE(fx->invert);
  }
  EXPECT_FLOAT_EQ(view.waterSheeting.extra[0], 0) << "the two further fields are cleared";
  EXPECT_FLOAT_EQ(view.revive.blurRadius, 3) << "a record the client drives keeps its own values";
  setup.revive.clientDriven = false;
  // With clientDriven off, r_reviveFX_debug may fill the record, where before it had to leave the
  // client's values alone.
  R_SetupScreenEffects(setup, &view);
  EXPECT_TRUE(view.revive.frameMotionBlur);

  // Poison: amount 1, no pulse, time 0: b1 = (sin 0 + 1) x 0.5 x (3 - 1) + 1 = 2.
  Dvar_SetFloatByName("r_poisonFX_blurMin", 1);
  Dvar_SetFloatByName("r_poisonFX_blurMax", 3);
  Dvar_SetFloatByName("r_poisonFX_pulse", 1);
  setup.poisonAmount = 1;
  // Time 0 makes the sine 0, which puts the blur halfway between the minimum of 1 and the maximum
  // of 3.
  view.sceneTime = 0;
  R_SetupScreenEffects(setup, &view);
  EXPECT_FLOAT_EQ(view.blurAmount, 2);
  setup.poisonAmount = 0;
  R_SetupScreenEffects(setup, &view);
  EXPECT_FLOAT_EQ(view.blurAmount, 0);
  // The view's own blur (the menus') stands unless the poison's takes over; none below 0.
  struct blur_case_t {
    float blur, poison, want;
  };
  // A blur of 4 with poison gives 2, so the poison's value replaces the view's own, with no sum or
  // maximum taken. Without poison the 4 stands, and -1 is raised to 0.
  for (const blur_case_t &b : {blur_case_t{4, 0, 4}, blur_case_t{4, 1, 2}, blur_case_t{-1, 0, 0}}) {
    setup.blur = b.blur;
    setup.poisonAmount = b.poison;
    R_SetupScreenEffects(setup, &view);
    EXPECT_FLOAT_EQ(view.blurAmount, b.want) << b.blur << " " << b.poison;
  }
  setup.blur = setup.poisonAmount = 0;
}
}  // namespace

namespace {
TEST_F(Scene, RopesNearTheViewAreTubesAndFartherOnesRibbons) {
  const float view[3] = {0, 0, 0};
  // A rope from (160, -10, 0) to (160, 10, 0): centre 160 away, radius 10, nearest point 150.
  const float a[3] = {160, -10, 0}, b[3] = {160, 10, 0};
  // The nearest point is estimated from a sphere around the rope, centre distance minus half the
  // length: 160 - 10 = 150. The limit itself still counts as near.
  EXPECT_TRUE(R_RopeIsTube(view, a, b));
  const float c[3] = {161, -10, 0}, d[3] = {161, 10, 0};
  EXPECT_FALSE(R_RopeIsTube(view, c, d)) << "151 units away";
  // Room for the larger case: a tube segment has four sides of two triangles, 4 x 2 x 3 = 24
  // indices, and a ribbon has one side and 6.
  uint16_t indices[24];
  ASSERT_EQ(R_RopeSegmentIndices(true, indices), 24);
  // Each end of a tube segment has five vertices, 0 to 4 and 5 to 9, so side i joins i and i + 1
  // to i + 5 and i + 6. The last side ends at vertices 4 and 9 and does not wrap to 0 and 5.
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 5, 1, 6, 5}));
  EXPECT_EQ(std::vector<uint16_t>(indices + 18, indices + 24), (std::vector<uint16_t>{3, 4, 8, 4, 9, 8}));
  ASSERT_EQ(R_RopeSegmentIndices(false, indices), 6);
  // A ribbon has two vertices at each end, so the far end starts at index 2.
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
}

TEST_F(Scene, EachViewCarriesTheGlareAndBlurItsClientHandedOver) {
  rgWorld = &world;
  gfx_view_def_t facing = ViewAt(0, 0, 0), away = ViewAt(0, 0, 0);
  // The initialiser order is screen x, screen y, horizontal spread, intensity, vertical spread:
  // the intensity stands between the two spreads.
  facing.glare = {0.75f, 0.4f, 0.25f, 0.6f, 0.25f};
  facing.blur = 3.0f;
  away.glare = {0.5f, 0.5f, 0.25f, 0.0f, 0.25f};
  away.localClientNum = 1;
  R_BeginScene(&facing);
  R_RenderSceneRegistered(&facing, 0);
  // The second view gets no scene begin of its own, so its glare has to come from its own
  // definition and not from anything kept for the scene.
  R_RenderSceneRegistered(&away, 1);
  struct want_t {
    float screenX, screenY, spreadX, intensity, spreadY;
  };
  const want_t wants[2] = {{0.75f, 0.4f, 0.25f, 0.6f, 0.25f}, {0.5f, 0.5f, 0.25f, 0.0f, 0.25f}};
  for (int i = 0; i < 2; ++i) {
    const gfx_glare_def_t &glare = R_SceneViews()[i].glare;
    EXPECT_FLOAT_EQ(glare.screenX, wants[i].screenX) << i;
    EXPECT_FLOAT_EQ(glare.screenY, wants[i].screenY) << i;
    EXPECT_FLOAT_EQ(glare.spreadX, wants[i].spreadX) << i;
    EXPECT_FLOAT_EQ(glare.intensity, wants[i].intensity) << i;
    EXPECT_FLOAT_EQ(glare.spreadY, wants[i].spreadY) << i;
  }
  EXPECT_FLOAT_EQ(R_SceneViews()[0].blurAmount, 3.0f) << "the view's blur goes with it";
  // The second view asked for no blur, so a 3 here would mean that the first view's value had
  // leaked into it.
  EXPECT_FLOAT_EQ(R_SceneViews()[1].blurAmount, 0.0f);
}

// The god rays stream from the glare position the client game hands over with the view, as strong
// as its glare intensity; a glare that is not a number gives no rays rather than a broken centre.
TEST_F(Scene, TheGodRaysComeFromTheGlareTheClientHandedOver) {
  rgWorld = &world;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The first three rows are finite and pass through, even a centre far outside the screen, which
  // is not clamped. In the last three a single bad number, in either coordinate or in the
  // intensity, resets the centre to the middle and the scale to 0.
  const struct {
    gfx_glare_def_t glare;
    float centre[2];
    float scale;
  } cases[] = {
      {{0.75f, 0.4f, 0.25f, 0.6f, 0.25f}, {0.75f, 0.4f}, 0.6f},
      {{0.5f, 0.5f, 0.25f, 0.0f, 0.25f}, {0.5f, 0.5f}, 0.0f},
      {{-7.5f, 0.5f, 0.25f, 0.35f, 0.25f}, {-7.5f, 0.5f}, 0.35f},  // far beside the view
      {{nan, 0.5f, 0.25f, 1.0f, 0.25f}, {0.5f, 0.5f}, 0.0f},
      {{0.5f, inf, 0.25f, 1.0f, 0.25f}, {0.5f, 0.5f}, 0.0f},
      {{0.5f, 0.5f, 0.25f, nan, 0.25f}, {0.5f, 0.5f}, 0.0f},
  };
  for (const auto &c : cases) {
    // Six cases in one frame would exceed the four views a frame can hold, and the first record
    // would remain that of the first case. The world pointer is set once, before the loop.
    SceneTestStartFrontEnd();  // each case the first view of a fresh frame
    gfx_view_def_t def = ViewAt(0, 0, 0);
    // The last two values are the ray expansion, 2, and the ray intensity, 3, which the checks
    // below use.
    def.glow = {true, 0.5f, 0, 1, 5, 2, 3};
    def.glare = c.glare;
    R_BeginScene(&def);
    R_RenderSceneRegistered(&def, 0);
    const gfx_glow_parms_t &glow = R_SceneViews()[0].glow;
    SCOPED_TRACE(testing::Message() << c.glare.screenX << ", " << c.glare.screenY << " x " << c.glare.intensity);
    EXPECT_FLOAT_EQ(glow.rayCentre[0], c.centre[0]);
    EXPECT_FLOAT_EQ(glow.rayCentre[1], c.centre[1]);
    EXPECT_FLOAT_EQ(glow.rayScale, c.scale);
    // For the first case this is 3 x 0.6 = 1.8, and a glare without intensity gives 0.
    EXPECT_FLOAT_EQ(glow.glowApply[2], 3 * c.scale) << "the ray scale times the ray intensity";
    EXPECT_FLOAT_EQ(glow.rayExpansion, 2);
  }
}

TEST_F(Scene, SunConstantsAndPrimaryLightsOfAView) {
  world.sunLightColor[0] = 0.5f;
  world.sunLightColor[1] = 1;
  world.sunLightColor[2] = 2;
  // The sun light's direction, not the parsed pitch and yaw in degrees.
  world.sunLight.dir[2] = 1;
  world.sunParse.sunDirection[0] = -55;
  world.sunParse.sunDirection[1] = 35;
  world.primaryLightCount = 2;
  rgWorld = &world;
  Dvar_SetFloatByName("r_specularColorScale", 3);
  uint8_t lights[2][64];
  // The light records are treated as 64 opaque bytes, so each is filled with its own value, 0x10
  // or 0x11. Checking the last byte of the second one proves that both were copied in full.
  for (int i = 0; i < 2; ++i) memset(lights[i], 0x10 + i, sizeof(lights[i]));
  gfx_view_def_t def = ViewAt(0, 0, 0);
  def.primaryLights = lights;
  R_BeginScene(&def);
  R_RenderSceneRegistered(&def, 0);
  const gfx_view_info_t &view = R_SceneViews()[0];
  EXPECT_FLOAT_EQ(view.sunPosition[0], 0);
  EXPECT_FLOAT_EQ(view.sunPosition[1], 0);
  EXPECT_FLOAT_EQ(view.sunPosition[2], 1);
  // The fourth component is 0 because this is a direction and not a point.
  EXPECT_FLOAT_EQ(view.sunPosition[3], 0);
  EXPECT_FLOAT_EQ(view.sunDiffuse[2], 2);
  EXPECT_FLOAT_EQ(view.sunDiffuse[3], 1);
  // Specular is the sun colour times r_specularColorScale: 0.5 x 3 = 1.5.
  EXPECT_FLOAT_EQ(view.sunSpecular[0], 1.5f);
  ASSERT_EQ(view.primaryLightCount, 2);
  EXPECT_EQ(view.primaryLights[1][63], 0x11);
  // Works on a copy so that the view record of the scene keeps its unscaled constants.
  gfx_view_info_t scaled = view;
  R_SetupViewSunConstants(&scaled, 0.5f);
  EXPECT_FLOAT_EQ(scaled.sunDiffuse[2], 1);
  // The factor and the dvar both apply: 2 x 3 x 0.5 = 3.
  EXPECT_FLOAT_EQ(scaled.sunSpecular[2], 3);
}
}  // namespace

namespace {
// Kept outside the test because the hook receives only a client number and returns a pointer, so
// the record has to outlive the call.
gfx_sun_override_t g_sun;
const gfx_sun_override_t *TestSun(int) { return &g_sun; }

TEST_F(Scene, SceneBeginAppliesTheScriptedSunAndTheTweakMarks) {
  world.sunLight.dir[0] = 1;
  world.sunLightColor[0] = 0.25f;
  rgWorld = &world;
  // The record is shared by the whole program run, so it is cleared before the fields are set.
  g_sun = {};
  g_sun.directionActive = true;
  g_sun.directionTransition = true;
  g_sun.startDirection[0] = 1;
  g_sun.endDirection[1] = 1;
  // The scene time of 1500 set below lies halfway between 1000 and 2000, so both directions weigh
  // 0.5.
  g_sun.startTime = 1000;
  g_sun.endTime = 2000;
  g_sun.colorActive = true;
  g_sun.color[2] = 0.75f;
  // The hooks are global. They are put back straight after the scene begins, ahead of the checks,
  // so other cases and the second scene begin below run without the script.
  const gfx_hooks_t saved = gfx_hooks;
  gfx_hooks.sunOverride = TestSun;
  gfx_view_def_t def = ViewAt(0, 0, 0);
  def.time = 1500;
  R_BeginScene(&def);
  gfx_hooks = saved;
  // Held by reference, so the checks after the second scene begin see the updated record without
  // fetching it again.
  const gfx_scene_frame_t &scene = *R_SceneFrame();
  // Half way: (0.5, 0.5, 0) normalised.
  EXPECT_NEAR(scene.sunDirection[0], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(scene.sunDirection[1], std::sqrt(0.5f), 1e-6);
  EXPECT_FLOAT_EQ(scene.sunColor[2], 0.75f);
  EXPECT_TRUE(scene.sunDirectionTweaked) << "sm_enable and a scripted direction";
  EXPECT_TRUE(scene.fastSunShadow);
  EXPECT_EQ(scene.sceneTimeMsec, 1500);
  EXPECT_FLOAT_EQ(scene.sceneTime, 1.5f);
  // Without a script the world's sun stays.
  R_BeginScene(&def);
  EXPECT_FLOAT_EQ(scene.sunDirection[0], 1);
  EXPECT_FLOAT_EQ(scene.sunColor[0], 0.25f);
  // sm_enable has not changed, so the mark follows the scripted direction and must be cleared when
  // that is gone.
  EXPECT_FALSE(scene.fastSunShadow);
}
}  // namespace
