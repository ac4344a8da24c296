// The post passes' own render targets on the real backend: the blur into post effect 0 through the
// ping-pong targets, and the depth of field reading the float-Z depth, which blurs what lies past
// the far start and keeps what is in focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_scene.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_post.h"
#include "gfx/rb_state.h"

namespace {
constexpr uint32_t kWidth = 128, kHeight = 96;  // the quarter-size targets are 32 x 24

std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

// A 2-D quad that writes its depth into the float-Z target the way the scene's float-Z pass does
// (1 / w; the 2-D projection puts every pixel at depth 1).
const char kFloatZQuadTech[] = R"({
  stateMap replace;
  vertexShader 3.0 default_vs
  {
  }
  pixelShader 3.0 test_floatz_quad_ps
  {
  }
  vertex.position = code.position;
  vertex.color[0] = code.color;
  vertex.texcoord[0] = code.texcoord[0];
}
)";

const char kFloatZQuadPs[] = R"(
layout(location = 2) in vec4 inColor;
layout(location = 5) in vec2 inTexcoord;
layout(location = 0) out vec4 fragColor;

void ps_main() { fragColor = vec4(1.0 / gl_FragCoord.w, inTexcoord, inColor.a); }
)";

class PostTargetsOnDevice : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "statemaps/replace.sm", "techniques/screen.tech",
                             "techsets/screen.techset", "shaders/textured_ps", "shaders/default_vs",
                             "techniques/postfx_passthrough.tech", "techsets/postfx.techset", "shaders/postfx_ps", "techniques/glow_setup.tech", "techsets/glow_setup.techset",
                             "shaders/glow_setup_ps", "techniques/glow_apply.tech", "techsets/glow_apply.techset",
                             "shaders/glow_apply_ps", "techniques/glow_godrays.tech", "techsets/glow_godrays.techset",
                             "shaders/glow_godrays_ps", "techniques/feedback_blend.tech",
                             "techsets/feedback_blend.techset", "shaders/feedback_ps"})
      files[path] = ContentFile(path);
    std::vector<std::pair<std::string, std::string>> materials = {{"postfx", "postfx"}};
    for (int taps = 1; taps <= 8; ++taps) materials.push_back({"filter_symmetric_" + std::to_string(taps), ""});
    for (const char *name : {"dof_downsample", "dof_near_coc", "small_blur", "postfx_dof"})
      materials.push_back({name, ""});
    materials.push_back({"glow_consistent_setup", "glow_setup"});
    materials.push_back({"glow_apply_bloom", "glow_apply"});
    materials.push_back({"glow_godrays", "glow_godrays"});
    materials.push_back({"feedbackblend", "feedback_blend"});
    for (const auto &m : materials) {
      builtins.push_back(m.first);
      const std::string techset = m.second.empty() ? m.first : m.second;
      if (m.second.empty())
        for (const std::string &path :
             {"techniques/" + m.first + ".tech", "techsets/" + m.first + ".techset", "shaders/" + m.first + "_ps"})
          files[path] = ContentFile(path);
      RawMaterial raw;
      raw.name = m.first;
      raw.techset = techset;
      // The built-in list's blends: the glow adds one plus one, the feedback by the quad's alpha.
      if (m.first == "glow_apply_bloom") raw.state[0] = 0x18004922u;
      if (m.first == "feedbackblend") raw.state[0] = 0x18004965u;
      files["materials/" + m.first] = raw.Build();
    }
    files["techniques/test_floatz_quad.tech"] = kFloatZQuadTech;
    files["shaders/test_floatz_quad_ps"] = kFloatZQuadPs;
    files["techsets/test_floatz_quad.techset"] = "\"unlit\":\n  test_floatz_quad;\n";
    RawMaterial depthQuad;
    depthQuad.name = "test_floatz_quad";
    depthQuad.techset = "test_floatz_quad";
    files["materials/test_floatz_quad"] = depthQuad.Build();
    RawMaterial white;
    white.name = "white";
    white.techset = "screen";
    white.textures.push_back({"colorMap", "$white", 0x0A, 2});
    files["materials/white"] = white.Build();
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")},
                               {"lib/filter_symmetric.glsl", ContentFile("shaders/lib/filter_symmetric.glsl")}});
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
    savedScene[0] = vidConfig.sceneWidth;
    savedScene[1] = vidConfig.sceneHeight;
    savedAspect = vidConfig.aspectRatioScenePixel;
    vidConfig.sceneWidth = static_cast<int>(kWidth);
    vidConfig.sceneHeight = static_cast<int>(kHeight);
    vidConfig.aspectRatioScenePixel = 1;
    view = std::make_unique<gfx_view_info_t>();
    view->sceneViewport = view->displayViewport = view->scissorViewport = {0, 0, static_cast<int>(kWidth),
                                                                           static_cast<int>(kHeight)};
    view->isRenderingFullScreen = true;
    view->viewParms.zNear = 1;
  }
  void TearDown() override {
    if (dx.device) {
      dx.device->WaitIdle();
      RB_ReleaseRenderTargetImages();
      for (int id : kTargets) {
        if (gfxRenderTargets[id].color) dx.device->DestroyImage(gfxRenderTargets[id].color);
        gfxRenderTargets[id] = {};
      }
    }
    vidConfig.sceneWidth = savedScene[0];
    vidConfig.sceneHeight = savedScene[1];
    vidConfig.aspectRatioScenePixel = savedAspect;
    frame.Release();
    MaterialFiles::TearDown();
  }
  // The device and the post chain's targets: the float-Z image of the scene's size, the others a
  // quarter of it.
  bool Start() {
    std::string whyNot;
    frame.instance = ValidatedVulkanInstance(&whyNot);
    if (!frame.instance) {
      skipReason = whyNot;
      return false;
    }
    messagesBefore = Gpu_ValidationMessageCount();
    frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
    for (int id : kTargets) {
      const bool depth = id == R_RENDERTARGET_FLOAT_Z;
      const int w = depth ? kWidth : kWidth / 4, h = depth ? kHeight : kHeight / 4;
      gpu_image_t image = 0;
      EXPECT_EQ(dx.device->CreateImage(w, h, depth ? GPU_FORMAT_R32F : GPU_FORMAT_RGBA8, 1, &image), GPU_OK);
      gfxRenderTargets[id] = {nullptr, image, 0, w, h, true, false};
    }
    // The chain's materials, registered as the renderer's start registers its built-ins.
    for (const std::string &name : builtins)
      EXPECT_NE(Material_Register(name.c_str(), 0)->techniqueSet, nullptr) << name << LogText();
    white = Material_Register("white", 0);
    EXPECT_NE(white->techniqueSet, nullptr) << LogText();
    return white->techniqueSet != nullptr;
  }
  // The view's chain worked out and run on the device.
  void RunChain() {
    gfx_post_target_t target{};
    target.targetWidth = kWidth;
    target.targetHeight = kHeight;
    target.viewport[2] = kWidth;
    target.viewport[3] = kHeight;
    gfx_post_plan_t plan;
    RB_BuildPostEffectPlan(*view, target, &plan);
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    ASSERT_TRUE(RB_RunPostEffectPlan(plan, *view));
    ASSERT_EQ(dx.device->Present(), GPU_OK);
  }
  // Vertical stripes 8 pixels wide, white from x = 0, over the whole frame.
  void Stripes() {
    const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      for (uint32_t x = 0; x < kWidth; x += 16) R_AddCmdDrawStretchPic(x, 0, 8, kHeight, 0, 0, 1, 1, on, white);
    });
  }
  std::vector<uint8_t> Read(int id) {
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(dx.device->ReadBack(gfxRenderTargets[id].color, &pixels, &w, &h), GPU_OK);
    return pixels;
  }
  void ExpectNoValidationMessages() {
    dx.device->WaitIdle();
    EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }
  static constexpr int kTargets[] = {R_RENDERTARGET_FLOAT_Z,       R_RENDERTARGET_PINGPONG_0,
                                     R_RENDERTARGET_PINGPONG_1,    R_RENDERTARGET_POST_EFFECT_0,
                                     R_RENDERTARGET_POST_EFFECT_1, R_RENDERTARGET_POST_EFFECT_SRC,
                                     R_RENDERTARGET_POST_EFFECT_GODRAYS};
  gpu_null_script_t script;
  FrameTarget frame;
  material_t *white = nullptr;
  std::vector<std::string> builtins;
  std::unique_ptr<gfx_view_info_t> view;
  std::string skipReason;
  int messagesBefore = 0;
  int savedScene[2] = {};
  float savedAspect = 0;
};

// The red channel of row y of an RGBA picture `width` wide.
std::vector<int> Row(const std::vector<uint8_t> &p, uint32_t width, uint32_t y) {
  std::vector<int> row(width);
  for (uint32_t x = 0; x < width; ++x) row[x] = p[(y * width + x) * 4];
  return row;
}

// A hard edge in post effect 1 blurred into post effect 0 ramps down across the edge and leaves the
// far ends as they were; a blur too small for any pass still brings the image across.
TEST_F(PostTargetsOnDevice, VulkanABlurIntoPostEffectZeroRampsAcrossAnEdge) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  const struct {
    float radius;
    bool ramps;
  } cases[] = {{10, true}, {0.5f, false}};
  for (const auto &c : cases) {
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    const float clear[4] = {0.25f, 0.25f, 0.25f, 1};
    dx.device->Clear(gfxRenderTargets[R_RENDERTARGET_POST_EFFECT_0].color, clear);
    // The edge: white on the left half of post effect 1, drawn there through the batch.
    R_RewindCmdList(R_CurrentCmdList());
    const int left[4] = {0, 0, 16, 24};
    ASSERT_TRUE(RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_1, "white", nullptr, 0, nullptr, 0xFF000000u));
    ASSERT_TRUE(RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_1, "white", nullptr, 0, left, 0xFFFFFFFFu));
    ASSERT_TRUE(RB_BlurImage(R_RENDERTARGET_POST_EFFECT_1, c.radius)) << c.radius;
    ASSERT_EQ(dx.device->Present(), GPU_OK);
    const std::vector<int> row = Row(Read(R_RENDERTARGET_POST_EFFECT_0), 32, 12);
    EXPECT_NEAR(row[0], 255, 2) << c.radius;
    EXPECT_NEAR(row[31], 0, 2) << c.radius;
    for (int x = 1; x < 32; ++x) EXPECT_LE(row[x], row[x - 1] + 1) << c.radius << " at " << x;
    if (c.ramps) {
      EXPECT_LT(row[15], 230) << "the edge is softened";
      EXPECT_GT(row[16], 25);
    } else {
      EXPECT_NEAR(row[15], 255, 2) << "the image comes across as it is";
      EXPECT_NEAR(row[16], 0, 2);
    }
  }
  ExpectNoValidationMessages();
}

// A near object (the left half, depth 1) and a far one (the right half, depth 1,000) behind the
// far end: the far half is blurred to grey, the near half keeps its stripes exactly; without a far
// blur, or without the float-Z target, nothing changes; with a near range it is the other way.
TEST_F(PostTargetsOnDevice, VulkanDepthOfFieldBlursTheFarObjectAndKeepsTheNearOneSharp) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  ASSERT_NE(Material_Register("test_floatz_quad", 0)->techniqueSet, nullptr) << LogText();
  for (const char *name : {"dof_downsample", "dof_near_coc", "small_blur", "postfx_dof"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  gfx_dof_def_t &dof = view->dof;
  dof = {};
  dof.farStart = 100;
  dof.farEnd = 500;
  dof.nearBlur = 32;
  dof.farBlur = 32;
  auto run = [&](bool withDepth) {
    Stripes();
    const gpu_image_t depth = gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color;
    if (!withDepth) gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color = 0;
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    if (withDepth) {
      const float far[4] = {1000, 1000, 1000, 1000};
      dx.device->Clear(depth, far);
      const int nearHalf[4] = {0, 0, static_cast<int>(kWidth / 2), static_cast<int>(kHeight)};
      ASSERT_TRUE(RB_DrawIntoRenderTarget(R_RENDERTARGET_FLOAT_Z, "test_floatz_quad", nullptr, 0, nearHalf,
                                          0xFFFFFFFFu));
    }
    gfx_post_target_t target{};
    target.targetWidth = kWidth;
    target.targetHeight = kHeight;
    target.viewport[2] = kWidth;
    target.viewport[3] = kHeight;
    gfx_post_plan_t plan;
    RB_BuildPostEffectPlan(*view, target, &plan);
    ASSERT_EQ(plan.main, POST_MAIN_DEPTH_OF_FIELD);
    ASSERT_TRUE(RB_RunPostEffectPlan(plan, *view));
    ASSERT_EQ(dx.device->Present(), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color = depth;
  };
  auto contrast = [](const std::vector<int> &row, int from, int to) {
    const auto [lo, hi] = std::minmax_element(row.begin() + from, row.begin() + to);
    return *hi - *lo;
  };
  run(true);
  std::vector<int> row = Row(frame.Pixels(), kWidth, kHeight / 2);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(row[x], (x / 8) % 2 ? 0 : 255) << "near, at " << x;
  // The far half is even grey (near the frame's right border the clamped reads darken it).
  EXPECT_LT(contrast(row, 64, 112), 32) << "the far stripes are blurred";
  for (int x = 64; x < 112; ++x) {
    EXPECT_GT(row[x], 100) << "far, at " << x;
    EXPECT_LT(row[x], 160) << "far, at " << x;
  }
  // No far blur: the far blur's share of the near blur is 0 and the whole picture stays.
  dof.farBlur = 0;
  run(true);
  row = Row(frame.Pixels(), kWidth, kHeight / 2);
  for (int x = 0; x < 128; ++x) EXPECT_EQ(row[x], (x / 8) % 2 ? 0 : 255) << "no far blur, at " << x;
  // No float-Z target: nothing tells near from far and the scene stays as it is.
  dof.farBlur = 32;
  run(false);
  row = Row(frame.Pixels(), kWidth, kHeight / 2);
  for (int x = 0; x < 128; ++x) EXPECT_EQ(row[x], (x / 8) % 2 ? 0 : 255) << "no depth, at " << x;
  // A near range instead (0 to 50): the near half is blurred, its blur reaches a little over the
  // edge, and the far half away from it stays sharp.
  dof = {};
  dof.nearEnd = 50;
  dof.nearBlur = 32;
  run(true);
  row = Row(frame.Pixels(), kWidth, kHeight / 2);
  EXPECT_LT(contrast(row, 8, 56), 64) << "the near stripes are blurred";
  EXPECT_GT(row[66], 20) << "the near blur reaches over the edge";
  EXPECT_LT(row[66], 235);
  for (int x = 96; x < 128; ++x) EXPECT_EQ(row[x], (x / 8) % 2 ? 0 : 255) << "far, at " << x;
  ExpectNoValidationMessages();
}

// The blur feedback blurs through the post targets (post effect 0 holds the blurred edge) and
// lays the blur over the frame: a hard edge ramps, the far ends stay. The glow shrinks what is
// above its cutoff into the post-effect source, blurs it into post effect 0 and adds it back: a
// bright patch brightens its neighbours and leaves far pixels dark.
TEST_F(PostTargetsOnDevice, VulkanTheBlurFeedbackAndTheGlowRunThroughThePostTargets) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  for (const char *name : {"feedbackblend", "glow_consistent_setup", "glow_apply_bloom", "postfx"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  // At a blur of 20 (above the limit 1440 / 96 = 15) the blend is opaque.
  view->blurAmount = 20;
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
    R_AddCmdDrawStretchPic(0, 0, kWidth / 2, kHeight, 0, 0, 1, 1, on, white);
  });
  RunChain();
  std::vector<int> row = Row(frame.Pixels(), kWidth, kHeight / 2);
  EXPECT_NEAR(row[1], 255, 2);
  EXPECT_NEAR(row[126], 0, 2);
  EXPECT_LT(row[62], 245) << "the edge is softened";
  EXPECT_GT(row[65], 10);
  for (uint32_t x = 1; x < kWidth; ++x) EXPECT_LE(row[x], row[x - 1] + 1) << x;
  const std::vector<int> blurred = Row(Read(R_RENDERTARGET_POST_EFFECT_0), kWidth / 4, kHeight / 8);
  EXPECT_GT(blurred[15], 25);
  EXPECT_LT(blurred[15], 230) << "post effect 0 holds the blurred edge";
  view->blurAmount = 0;
  // The glow: a white patch in the middle of black, its cutoff a half.
  view->glowDef = {};
  view->glowDef.enabled = true;
  view->glowDef.bloomIntensity = 1;
  view->glowDef.radius = 40;  // 10 texels of the quarter-size targets
  view->glow.glowSetup[0] = 0.5f;
  view->glow.glowSetup[1] = 2;
  view->glow.glowApply[3] = 1;
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
    R_AddCmdDrawStretchPic(56, 40, 16, 16, 0, 0, 1, 1, on, white);
  });
  RunChain();
  const std::vector<uint8_t> p = frame.Pixels();
  auto red = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  EXPECT_EQ(red(64, 48), 255);
  EXPECT_GT(red(53, 48), 10) << "the glow reaches past the patch";
  EXPECT_GT(red(64, 37), 10);
  EXPECT_EQ(red(4, 4), 0) << "far pixels stay dark";
  EXPECT_EQ(red(124, 90), 0);
  ExpectNoValidationMessages();
}

// A glow wide enough to need every pass the Gaussian has (a vision file's radius has no bound)
// still blooms: the setup pass and the blur's passes share one chain of GFX_FILTER_PASSES, so the
// blur's last pass is left out rather than written past the chain.
TEST_F(PostTargetsOnDevice, VulkanAGlowWiderThanTheChainStillBlooms) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  for (const char *name : {"glow_consistent_setup", "glow_apply_bloom", "postfx"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  view->glowDef = {};
  view->glowDef.enabled = true;
  view->glowDef.bloomIntensity = 1;
  view->glow.glowSetup[0] = 0.5f;
  view->glow.glowSetup[1] = 2;
  view->glow.glowApply[3] = 1;
  // 250 texels of the quarter-size targets, a sigma of 50: 32 passes of the Gaussian.
  view->glowDef.radius = 1000;
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
    R_AddCmdDrawStretchPic(0, 0, kWidth / 2, kHeight, 0, 0, 1, 1, on, white);
  });
  RunChain();
  const std::vector<int> row = Row(frame.Pixels(), kWidth, kHeight / 2);
  EXPECT_EQ(row[4], 255);
  EXPECT_GT(row[124], 60) << "the bloom spreads over the dark half";
  ExpectNoValidationMessages();
}

// The god rays: a bright patch right of the rays' centre streams outwards along the line from the
// centre (further right) with rays on; with a ray expansion of 0 the same view leaves that line
// dark. Pixels towards the centre and off the line stay dark either way.
TEST_F(PostTargetsOnDevice, VulkanGodRaysStreamABrightPatchAwayFromTheirCentre) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  ASSERT_NE(Material_Register("glow_godrays", 0)->techniqueSet, nullptr) << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  auto run = [&](float expansion) {
    view->glowDef = {};
    view->glowDef.enabled = true;
    view->glowDef.bloomIntensity = 1;
    view->glowDef.radius = 4;  // one texel of the quarter-size targets: the bloom stays near the patch
    view->glowDef.rayExpansion = expansion;
    view->glowDef.rayIntensity = 4;
    R_SetupGlowParms(view->glowDef, &view->glow);
    // The sun straight ahead: the rays' centre is the middle of the screen.
    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float sunAhead[3] = {0, 0, 1};
    identity[2][3] = 1;  // w := z
    R_SetupGlowRays(identity, sunAhead, view->glowDef.rayIntensity, &view->glow);
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      R_AddCmdDrawStretchPic(80, 44, 8, 8, 0, 0, 1, 1, on, white);
    });
    RunChain();
    return frame.Pixels();
  };
  const std::vector<uint8_t> rays = run(3), none = run(0);
  auto red = [&](const std::vector<uint8_t> &p, int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  // Along the line from the centre (64, 48) through the patch, past it.
  for (int x : {96, 104, 112}) {
    EXPECT_GT(red(rays, x, 48), 12) << "the ray reaches " << x;
    EXPECT_LE(red(none, x, 48), 2) << "no ray at " << x;
  }
  EXPECT_GT(red(rays, 100, 48), red(rays, 124, 48)) << "the ray fades away from the patch";
  for (const std::vector<uint8_t> *p : {&rays, &none}) {
    EXPECT_EQ(red(*p, 84, 48), 255) << "the patch itself";
    EXPECT_LE(red(*p, 40, 48), 2) << "nothing streams towards the centre's other side";
    EXPECT_LE(red(*p, 104, 80), 2) << "off the line";
    EXPECT_LE(red(*p, 4, 4), 2);
  }
  ExpectNoValidationMessages();
}

// A sun far beside the view puts the rays' centre far off the screen. Each pixel's line to it is
// cut at the screen edge, so a bright patch at the right edge streams leftwards, fading with the
// length of the line it is averaged over; reads past the edge would all land on the edge texels
// and paint the whole row as bright as the patch. The same holds for a centre at any distance.
TEST_F(PostTargetsOnDevice, VulkanGodRaysFromACentreFarOffTheScreenStopAtItsEdge) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  ASSERT_NE(Material_Register("glow_godrays", 0)->techniqueSet, nullptr) << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  auto run = [&](float centreX, float centreY) {
    view->glowDef = {};
    view->glowDef.enabled = true;
    view->glowDef.bloomIntensity = 1;
    view->glowDef.radius = 4;
    view->glowDef.rayExpansion = 3;
    view->glowDef.rayIntensity = 1;
    R_SetupGlowParms(view->glowDef, &view->glow);
    view->glow.rayCentre[0] = centreX;
    view->glow.rayCentre[1] = centreY;
    view->glow.rayScale = 1;
    view->glow.glowApply[2] = view->glowDef.rayIntensity;
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      R_AddCmdDrawStretchPic(kWidth - 8, 44, 8, 8, 0, 0, 1, 1, on, white);
    });
    RunChain();
    return frame.Pixels();
  };
  auto red = [&](const std::vector<uint8_t> &p, int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  const struct {
    float centre[2];
    const char *what;
  } cases[] = {
      {{20.0f, 0.5f}, "twenty screens to the right"},
      {{1.0e9f, 0.5f}, "a billion screens to the right"},
  };
  std::vector<uint8_t> first;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> p = run(c.centre[0], c.centre[1]);
    EXPECT_EQ(red(p, kWidth - 4, 48), 255) << "the patch itself";
    EXPECT_GT(red(p, 64, 48), 8) << "the ray reaches the middle of the screen";
    EXPECT_LT(red(p, 8, 48), 64) << "a line mostly dark is dim, not the edge's colour";
    EXPECT_LT(red(p, 32, 48) + 8, red(p, 64, 48)) << "the ray brightens towards the patch";
    EXPECT_LT(red(p, 64, 48) + 16, red(p, 96, 48));
    EXPECT_LT(red(p, 96, 48) + 16, red(p, 112, 48));
    EXPECT_LE(red(p, 64, 8), 2) << "off the line";
    EXPECT_LE(red(p, 64, 88), 2);
    if (first.empty()) {
      first = p;
    } else {
      for (int x : {8, 64, 96, 112}) EXPECT_NEAR(red(p, x, 48), red(first, x, 48), 2) << x;
    }
  }
  ExpectNoValidationMessages();
}

// A split-screen view: everything lies past the far end, but only its display viewport (the right
// half) is blurred; the left half keeps its stripes.
TEST_F(PostTargetsOnDevice, VulkanASplitScreenViewsDepthOfFieldDrawsOnlyInItsViewport) {
  if (!Start()) VK_NO_VULKAN_DEVICE(skipReason);
  view->isRenderingFullScreen = false;
  view->displayViewport = {static_cast<int>(kWidth / 2), 0, static_cast<int>(kWidth / 2), static_cast<int>(kHeight)};
  view->dof = {};
  view->dof.farStart = 100;
  view->dof.farEnd = 500;
  view->dof.nearBlur = view->dof.farBlur = 32;
  Stripes();
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  const float far[4] = {1000, 1000, 1000, 1000};
  dx.device->Clear(gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color, far);
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  RunChain();
  const std::vector<int> row = Row(frame.Pixels(), kWidth, kHeight / 2);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(row[x], (x / 8) % 2 ? 0 : 255) << "outside the viewport, at " << x;
  for (int x = 72; x < 112; ++x) {
    EXPECT_GT(row[x], 100) << "inside, at " << x;
    EXPECT_LT(row[x], 160) << "inside, at " << x;
  }
  ExpectNoValidationMessages();
}

// A filter chain's routing: one pass reads the source and writes the final target; longer chains
// go through ping-pong 0, then 1, then 0 again, the last pass writing the final target.
TEST(PostTargetChain, PassesPingPongBetweenTheTwoTargets) {
  const int s = R_RENDERTARGET_POST_EFFECT_1, f = R_RENDERTARGET_POST_EFFECT_0;
  const int p0 = R_RENDERTARGET_PINGPONG_0, p1 = R_RENDERTARGET_PINGPONG_1;
  const struct {
    int passCount;
    std::vector<std::pair<int, int>> steps;  // input, output
  } cases[] = {{1, {{s, f}}}, {3, {{s, p0}, {p0, p1}, {p1, f}}}, {4, {{s, p0}, {p0, p1}, {p1, p0}, {p0, f}}}};
  for (const auto &c : cases)
    for (int i = 0; i < c.passCount; ++i) {
      EXPECT_EQ(RB_BlurFilterStepInput(i, s), c.steps[i].first) << c.passCount << " passes, pass " << i;
      EXPECT_EQ(RB_BlurFilterStepOutput(i, c.passCount, f), c.steps[i].second) << c.passCount << " passes, pass " << i;
    }
}

// Without a device nothing is drawn or read and nothing fails hard.
TEST(PostTargetChain, WithoutADeviceNothingIsDrawn) {
  ASSERT_EQ(dx.device, nullptr);
  EXPECT_EQ(RB_RenderTargetImage(R_RENDERTARGET_FLOAT_Z), nullptr);
  EXPECT_EQ(RB_RenderTargetImage(-1), nullptr);
  EXPECT_EQ(RB_RenderTargetImage(R_RENDERTARGET_COUNT), nullptr);
  EXPECT_FALSE(RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_0, "postfx", nullptr, 0, nullptr, 0xFFFFFFFFu));
  EXPECT_FALSE(RB_BlurImage(R_RENDERTARGET_POST_EFFECT_1, 4));
  gfx_post_constants_t constants{};
  EXPECT_FALSE(RB_ApplyDepthOfField(constants, nullptr, 8, nullptr));
  EXPECT_EQ(RB_SetBatchRenderTarget(R_RENDERTARGET_POST_EFFECT_0), R_RENDERTARGET_FRAME_BUFFER);
  EXPECT_EQ(RB_SetBatchRenderTarget(-5), R_RENDERTARGET_POST_EFFECT_0) << "an id out of range selects the frame";
  EXPECT_EQ(RB_SetBatchRenderTarget(R_RENDERTARGET_FRAME_BUFFER), R_RENDERTARGET_FRAME_BUFFER);
}
}  // namespace
