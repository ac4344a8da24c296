// The sun's occlusion queries on the real backend: the device counts the query quad's pixels that
// pass the depth test, the count answers once the work was sent, and the back end reads it a ring
// of frames later into the sun's visibility (and through it the flare).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_scene.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_sun.h"

namespace {
constexpr uint32_t kWidth = 32, kHeight = 24;

std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

int g_traceCalls = 0;
int BlockedTrace(int, const float *, const float *) {
  ++g_traceCalls;
  return 1;
}
gfx_query_read_t NeverAnswers(gpu_query_t, uint32_t *pixels) {
  *pixels = 0;
  return QUERY_NOT_READY;
}

class SunQueriesOnDevice : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "statemaps/default.sm", "techniques/screen.tech",
                             "techsets/screen.techset", "shaders/textured_ps", "shaders/default_vs",
                             "techniques/debug_color.tech", "techsets/debug_color.techset", "shaders/vertex_color_ps"})
      files[path] = ContentFile(path);
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")}});
    auto add = [&](const char *name, const char *techset, uint32_t state0, uint32_t state1, bool textured) {
      RawMaterial m;
      m.name = name;
      m.techset = techset;
      m.state[0] = state0;
      m.state[1] = state1;
      if (textured) m.textures.push_back({"colorMap", "$white", 0x0A, 2});
      files[std::string("materials/") + name] = m.Build();
    };
    add("white", "screen", 0x18004800u, 2, true);
    // The built-ins as the content has them: the query quads in black, with and without the depth test.
    add("$additive", "debug_color", 0x18004922u, 4, true);
    add("$additive_nodepth", "screen", 0x18004922u, 2, true);
    add("$glare_blind", "screen", 0x18004962u, 2, true);
    // A wall: adds nothing to the picture but lays its depth in front of everything.
    add("wall", "debug_color", 0x18004922u, 1, false);
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
    savedHooks = gfx_hooks;
    savedOps = gfxOcclusionOps;
    savedTotal = R_CalibrationTotal();
    // Whatever an earlier start's calibration found, each case starts uncalibrated.
    R_SetCalibrationTotal(0);
    gfx_hooks.sunSightTrace = BlockedTrace;
    g_traceCalls = 0;
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
  }
  void TearDown() override {
    if (dx.device) dx.device->WaitIdle();
    R_ReleaseSunQueries();
    R_ReleaseCoronaQueries();
    R_StopDeviceOcclusionQueries();
    gfxOcclusionOps = savedOps;
    R_SetCalibrationTotal(savedTotal);
    R_SetSunQueryGpuCount(1);
    gfx_hooks = savedHooks;
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
    frame.Release();
    MaterialFiles::TearDown();
  }
  // The device with a depth buffer under the frame's target; false (the case skips) without Vulkan.
  bool Start() {
    if (!frame.UseValidatedWithDepth(kWidth, kHeight, &messagesBefore)) return false;
    white = Material_Register("white", 0);
    wall = Material_Register("wall", 0);
    EXPECT_NE(white->techniqueSet, nullptr) << LogText();
    EXPECT_NE(wall->techniqueSet, nullptr) << LogText();
    for (const char *name : {"$additive", "$additive_nodepth", "$glare_blind"})
      EXPECT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
    const float black[4] = {0, 0, 0, 1};
    // One frame through the command list makes the target the back end's.
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
    view.viewProjection[0][2] = 0.5f;  // the view looks along +x, y to the left, z up
    view.viewProjection[0][3] = 1;
    view.viewProjection[1][0] = -1;
    view.viewProjection[2][1] = 1;
    view.forward[0] = 1;
    view.renderTargetWidth = view.displayWidth = kWidth;
    view.renderTargetHeight = view.displayHeight = kHeight;
    view.timeMsec = 1000;
    return true;
  }
  void BeginCleared() {
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    const float black[4] = {0, 0, 0, 1};
    dx.device->Clear(frame.target, black);
    dx.device->ClearDepthStencil(frame.depth, 1, 0);
  }
  void DrawWall() {
    gfx_vertex_t v[4] = {};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
      v[k].xyzw[0] = corners[k][0];
      v[k].xyzw[1] = corners[k][1];
      v[k].xyzw[2] = 0.1f;
      v[k].xyzw[3] = 1;
      v[k].color = 0xff000000u;
      v[k].normal = GFX_PACKED_NORMAL_2D;
    }
    gfxSunDrawOps.quad(wall, v);
  }
  // One frame of the sun's passes, with or without the wall; the flare's strength in the middle.
  int SunFrame(bool withWall) {
    BeginCleared();
    if (withWall) DrawWall();
    view.frame = ++frameNumber;
    view.timeMsec += 10;
    RB_DrawSun(view, 0);
    RB_DrawSunPostEffects(view, 0, 1);
    RB_EndTessSurface();
    EXPECT_EQ(dx.device->Present(), GPU_OK);
    const std::vector<uint8_t> p = frame.Pixels();
    EXPECT_EQ(p[(2 * kWidth + 2) * 4], 0) << "the flare stays about the sun";
    return p[(12 * kWidth + 16) * 4];
  }
  // The sun straight ahead with a flare that fades out over 30 ms and in at once.
  void FlaringSun() {
    gfx_sun_fx_t &fx = *R_WorldSunFx();
    fx = {};
    fx.valid = 1;
    fx.flareMaterial = white;
    fx.sunFxPosition[0] = 1;
    fx.flareMinDot = 0.5f;
    fx.flareMaxDot = 0.9f;
    fx.flareMaxAlpha = 1;
    fx.flareMaxSize = 200;
    fx.flareFadeOutTime = 30;
  }
  void ExpectNoValidationMessages() {
    dx.device->WaitIdle();
    EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }

  FrameTarget frame;
  material_t *white = nullptr, *wall = nullptr;
  gfx_sun_view_t view{};
  int frameNumber = 0, messagesBefore = 0;
  gfx_hooks_t savedHooks;
  gfx_occlusion_ops_t savedOps{};
  uint32_t savedTotal = 0;
};

TEST_F(SunQueriesOnDevice, VulkanAQueryCountsItsPixelsOnceItsWorkIsSent) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  gpu_query_t query = 0, unused = 0;
  ASSERT_EQ(dx.device->CreateOcclusionQuery(&query), GPU_OK);
  ASSERT_EQ(dx.device->CreateOcclusionQuery(&unused), GPU_OK);
  EXPECT_NE(query, unused);
  uint64_t samples = 7;
  bool ready = true;
  EXPECT_EQ(dx.device->OcclusionQueryResult(unused, true, &samples, &ready), GPU_ERROR) << "never issued";
  EXPECT_FALSE(ready);
  EXPECT_EQ(dx.device->EndOcclusionQuery(query), GPU_ERROR) << "not begun";

  // A 16 x 16 square, half of it behind an 8-pixel-wide wall on the left.
  BeginCleared();
  gfx_vertex_t v[4] = {};
  const float square[4][2] = {{-0.5f, -2 / 3.0f}, {0.5f, -2 / 3.0f}, {0.5f, 2 / 3.0f}, {-0.5f, 2 / 3.0f}};
  const float leftHalf[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
  auto quad = [&](material_t *m, const float (*xy)[2], float z) {
    for (int k = 0; k < 4; ++k) {
      v[k] = {};
      v[k].xyzw[0] = xy[k][0];
      v[k].xyzw[1] = xy[k][1];
      v[k].xyzw[2] = z;
      v[k].xyzw[3] = 1;
      v[k].color = 0xff000000u;
      v[k].normal = GFX_PACKED_NORMAL_2D;
    }
    gfxSunDrawOps.quad(m, v);
  };
  quad(wall, leftHalf, 0.1f);
  ASSERT_EQ(dx.device->BeginOcclusionQuery(query), GPU_OK);
  EXPECT_EQ(dx.device->BeginOcclusionQuery(query), GPU_ERROR) << "already open";
  quad(R_FindBuiltinMaterial("$additive"), square, 0.5f);
  ASSERT_EQ(dx.device->EndOcclusionQuery(query), GPU_OK);
  EXPECT_EQ(dx.device->OcclusionQueryResult(query, false, &samples, &ready), GPU_OK);
  EXPECT_FALSE(ready) << "its work is still being recorded";
  EXPECT_EQ(samples, 0u);
  EXPECT_EQ(dx.device->OcclusionQueryResult(query, true, &samples, &ready), GPU_OK);
  EXPECT_TRUE(ready) << "a flushing read sends the work";
  EXPECT_EQ(samples, 128u) << "the half of the square in front of the wall";
  // The frame goes on after the flush; a query left open ends with the work and counts what it saw.
  ASSERT_EQ(dx.device->BeginOcclusionQuery(unused), GPU_OK);
  quad(R_FindBuiltinMaterial("$additive_nodepth"), square, 0.5f);
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  EXPECT_EQ(dx.device->OcclusionQueryResult(unused, false, &samples, &ready), GPU_OK);
  EXPECT_TRUE(ready);
  EXPECT_EQ(samples, 256u) << "without the depth test the wall hides nothing";
  EXPECT_EQ(dx.device->EndOcclusionQuery(unused), GPU_ERROR) << "ended with the work already";
  // Read again: the count stays until the query is issued anew.
  EXPECT_EQ(dx.device->OcclusionQueryResult(query, false, &samples, &ready), GPU_OK);
  EXPECT_EQ(samples, 128u);
  dx.device->DestroyOcclusionQuery(query);
  EXPECT_EQ(dx.device->OcclusionQueryResult(query, true, &samples, &ready), GPU_ERROR) << "released";
  EXPECT_EQ(dx.device->BeginOcclusionQuery(query), GPU_ERROR);
  dx.device->DestroyOcclusionQuery(unused);
  ExpectNoValidationMessages();
}

TEST_F(SunQueriesOnDevice, VulkanTheRenderersQueryCountsOnlyWhatIsDrawnBetweenItsBeginAndEnd) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  gpu_query_t query = 0;
  uint32_t code = 0;
  ASSERT_TRUE(gfxOcclusionOps.create(&query, &code));
  BeginCleared();
  // The wall over the left half waits in the batch when the query begins: it is drawn before the
  // query, so its own pixels are not counted, and it hides that half of the square.
  gfx_vertex_t v[4] = {};
  auto corners = [&](const float (*xy)[2], float z) {
    for (int k = 0; k < 4; ++k) {
      v[k] = {};
      v[k].xyzw[0] = xy[k][0];
      v[k].xyzw[1] = xy[k][1];
      v[k].xyzw[2] = z;
      v[k].xyzw[3] = 1;
      v[k].color = 0xff000000u;
      v[k].normal = GFX_PACKED_NORMAL_2D;
    }
  };
  const float leftHalf[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
  corners(leftHalf, 0.1f);
  RB_SetIdentity();
  RB_BeginSurface(wall, TECHNIQUE_UNLIT);
  RB_CheckTessOverflow(wall, 4, 6);
  std::memcpy(&tess.verts[tess.vertexCount], v, sizeof(v));
  RB_EndQuad(false);
  ASSERT_GT(tess.indexCount, 0) << "the wall is still batched";
  gfxOcclusionOps.begin(query);
  const float square[4][2] = {{-0.5f, -2 / 3.0f}, {0.5f, -2 / 3.0f}, {0.5f, 2 / 3.0f}, {-0.5f, 2 / 3.0f}};
  corners(square, 0.5f);
  gfxSunDrawOps.quad(R_FindBuiltinMaterial("$additive"), v);
  gfxOcclusionOps.end(query);
  EXPECT_EQ(R_WaitForQuery(query), 128) << "a flushing read answers within the frame";
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  EXPECT_FALSE(R_IsQueryPending(query));
  gfxOcclusionOps.release(query);
  EXPECT_EQ(R_WaitForQuery(query), -1) << "a released query answers nothing";
  ExpectNoValidationMessages();
}

TEST_F(SunQueriesOnDevice, VulkanAWallInFrontOfTheSunHidesItAndTheFlareFadesUntilItGoes) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  R_CreateSunQueries();
  ASSERT_NE(sunQueries[0].handle[0], 0u);
  ASSERT_NE(sunQueries[0].handle[1], 0u);
  BeginCleared();
  R_InitSunCalibration();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  EXPECT_EQ(R_CalibrationTotal(), 256u) << "the 16 x 16 calibration square, read with a flush";
  ASSERT_NE(sunQueries[0].handle[0], 0u) << "a calibrated device keeps its sun queries";
  FlaringSun();
  // Two frames fill the ring of two slots; the first answer is read two frames after its issue.
  EXPECT_EQ(SunFrame(false), 0);
  EXPECT_EQ(SunFrame(false), 0);
  EXPECT_NEAR(SunFrame(false), 255, 1) << "seen: the flare at full strength";
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 1.0f);
  // The wall: the two frames already issued still saw the sun, then the flare fades over 30 ms.
  EXPECT_NEAR(SunFrame(true), 255, 1);
  EXPECT_NEAR(SunFrame(true), 255, 1);
  EXPECT_NEAR(SunFrame(true), 170, 2) << "hidden: a third of the way out after 10 of 30 ms";
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.0f);
  EXPECT_NEAR(SunFrame(true), 85, 2);
  EXPECT_EQ(SunFrame(true), 0) << "gone three frames after the wall's first answer";
  // The wall goes: two frames later the sun is seen again.
  EXPECT_EQ(SunFrame(false), 0);
  EXPECT_EQ(SunFrame(false), 0);
  EXPECT_NEAR(SunFrame(false), 255, 1) << "visible again with no fade-in time";
  EXPECT_EQ(g_traceCalls, 0) << "with queries the sight trace (blocked here) never decides";
  ExpectNoValidationMessages();
}

TEST_F(SunQueriesOnDevice, VulkanAQueryThatDoesNotAnswerInTimeKeepsThePreviousVisibility) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  R_CreateSunQueries();
  R_SetCalibrationTotal(256);
  FlaringSun();
  for (int i = 0; i < 3; ++i) SunFrame(false);
  ASSERT_FLOAT_EQ(sunQueries[0].visibility, 1.0f);
  // The wall is up, but no query answers within the poll bound: the sun stays as it was.
  const auto read = gfxOcclusionOps.read;
  gfxOcclusionOps.read = NeverAnswers;
  EXPECT_EQ(R_WaitForQuery(sunQueries[0].handle[0]), -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(SunFrame(true), 255, 1) << "frame " << i;
    EXPECT_FLOAT_EQ(sunQueries[0].visibility, 1.0f);
  }
  // Answers again: the slots issued behind the wall report it.
  gfxOcclusionOps.read = read;
  SunFrame(true);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.0f);
  EXPECT_EQ(g_traceCalls, 0);
  ExpectNoValidationMessages();
}

TEST_F(SunQueriesOnDevice, VulkanCalibrationMeasuresAgainstAClearedDepthAndWithoutAnAnswerFallsBackToTheTrace) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  R_CreateSunQueries();
  // What the depth buffer held before (here: nearest everywhere) does not hide the square.
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  dx.device->ClearDepthStencil(frame.depth, 0, 0);
  R_InitSunCalibration();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  EXPECT_EQ(R_CalibrationTotal(), 256u);
  ASSERT_NE(sunQueries[0].handle[0], 0u);
  // A calibration the device never answers gives 0: the sun's queries go, the trace decides.
  const auto read = gfxOcclusionOps.read;
  gfxOcclusionOps.read = NeverAnswers;
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  R_InitSunCalibration();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  gfxOcclusionOps.read = read;
  EXPECT_EQ(R_CalibrationTotal(), 0u);
  EXPECT_EQ(sunQueries[0].handle[0], 0u) << "the sun's queries are released";
  EXPECT_EQ(sunQueries[0].handle[1], 0u);
  FlaringSun();
  SunFrame(false);
  EXPECT_GT(g_traceCalls, 0) << "the low-quality test decides";
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 0.0f) << "its blocked trace hides the sun";
  // The device made again (after a lost device) brings no queries back: the trace still decides.
  R_CreateSunQueries();
  EXPECT_EQ(sunQueries[0].handle[0], 0u) << "queries whose results would all be discarded";
  // A restart whose calibration measures brings them back.
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  R_InitSunCalibration();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  EXPECT_EQ(R_CalibrationTotal(), 256u);
  EXPECT_NE(sunQueries[0].handle[0], 0u);
  ExpectNoValidationMessages();
}

// With fast files start-up measures before any zone brought the built-ins: nothing to draw is no
// failing device, so the world load (with its sun's sprite) measures again and the queries return.
TEST_F(SunQueriesOnDevice, VulkanACalibrationWithoutItsMaterialRunsAgainAtTheWorldLoad) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  R_CreateSunQueries();
  dvar_t *fastFiles = const_cast<dvar_t *>(Dvar_FindVar("useFastFile"));
  ASSERT_NE(fastFiles, nullptr);
  Dvar_SetBool(fastFiles, true);  // and no zone holds "$additive"
  R_InitSunCalibration();
  EXPECT_EQ(R_CalibrationTotal(), 0u);
  EXPECT_TRUE(R_SunCalibrationDeferred());
  EXPECT_EQ(sunQueries[0].handle[0], 0u) << "start-up hands over to the trace";
  EXPECT_FALSE(R_RetryDeferredSunCalibration()) << "no sun sprite and no built-ins: still nothing to draw";
  EXPECT_EQ(sunQueries[0].handle[0], 0u);
  // By the world load the built-ins are there (the loose one stands for the zone's here); the
  // load's sun step measures, outside any frame.
  Dvar_SetBool(fastFiles, false);
  R_InitSunForWorld("", R_WorldSunFx());
  EXPECT_EQ(R_CalibrationTotal(), 256u);
  EXPECT_FALSE(R_SunCalibrationDeferred());
  for (int s = 0; s < 2; ++s) EXPECT_NE(sunQueries[0].handle[s], 0u) << "slot " << s;
  EXPECT_FALSE(R_RetryDeferredSunCalibration()) << "measured once, it does not run again";
  // The sun is decided by its queries again: seen with nothing in front, the trace never asked.
  FlaringSun();
  for (int i = 0; i < 3; ++i) SunFrame(false);
  EXPECT_FLOAT_EQ(sunQueries[0].visibility, 1.0f);
  EXPECT_EQ(g_traceCalls, 0);

  // A calibration that had its material and measured nothing is a failure: the load leaves it.
  const auto read = gfxOcclusionOps.read;
  gfxOcclusionOps.read = NeverAnswers;
  R_InitSunCalibration();
  gfxOcclusionOps.read = read;
  EXPECT_EQ(R_CalibrationTotal(), 0u);
  EXPECT_FALSE(R_SunCalibrationDeferred());
  EXPECT_FALSE(R_RetryDeferredSunCalibration());
  EXPECT_EQ(sunQueries[0].handle[0], 0u);
  ExpectNoValidationMessages();
}

TEST_F(SunQueriesOnDevice, VulkanACoronaBehindAWallFadesOutAndInFrontOfItShows) {
  if (!Start()) VK_NO_VULKAN_DEVICE("no Vulkan device here");
  ASSERT_TRUE(R_UseDeviceOcclusionQueries());
  R_SetSunQueryGpuCount(1);
  // One corona straight ahead, 10 units away (clip depth 0.5 in this view; its query quad a
  // square of 12 pixels).
  const float corona[8] = {10, 0, 0, 0.2f, 1, 1, 1, 1};
  uint8_t bytes[32];
  std::memcpy(bytes, corona, sizeof(bytes));
  R_SetWorldCoronas(bytes, 1);
  R_CreateCoronaQueries();
  auto coronaFrame = [&](bool withWall) {
    BeginCleared();
    if (withWall) DrawWall();
    view.frame = ++frameNumber;
    view.timeMsec += 50;
    RB_UpdateCoronas(view, 0);
    RB_EndTessSurface();
    EXPECT_EQ(dx.device->Present(), GPU_OK);
    const gfx_corona_view_t &cv = *R_CoronaView(0);
    for (const gfx_corona_probe_t &p : cv.active)
      if (p.active) return p.target;
    for (const gfx_corona_probe_t &p : cv.pending)
      if (p.active) return p.target;
    return -1.0f;
  };
  // Each phase is long enough for the probe's move from pending to active (after 200 ms, with
  // no queries issued) and the two frames of the ring after it.
  float target = 0;
  for (int i = 0; i < 8; ++i) target = coronaFrame(false);
  EXPECT_FLOAT_EQ(target, 1.0f) << "every pixel of the depth-tested quad passes";
  EXPECT_EQ(R_CoronaView(0)->activeCount, 1) << "seen, so kept";
  for (int i = 0; i < 3; ++i) target = coronaFrame(true);
  EXPECT_FLOAT_EQ(target, 0.0f) << "the wall hides the corona";
  for (int i = 0; i < 3; ++i) target = coronaFrame(false);
  EXPECT_FLOAT_EQ(target, 1.0f);
  R_SetWorldCoronas(nullptr, 0);
  ExpectNoValidationMessages();
}
}  // namespace
