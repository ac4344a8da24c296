// Copies of the screen on the real backend, with the built-in materials as the content describes
// them: the shellshock's fading saved screen and its flash's shot and white layers over the frame,
// and the scene's copy after the lit surfaces that later passes read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_frame_target.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_scene.h"
#include "gfx/r_sun.h"
#include "gfx/rb_post.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_state.h"
#include "gfx/rb_sun.h"
#include "materialwriter/materialwriter.h"
#include "sys/sys_public.h"

namespace {
constexpr uint32_t kWidth = 32, kHeight = 24;

std::string SourceFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/" + path);
}

class ScreenCopiesOnDevice : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "techniques/screen.tech", "techsets/screen.techset",
                             "shaders/textured_ps", "shaders/default_vs", "techniques/shellshock.tech",
                             "techsets/shellshock.techset", "shaders/feedback_ps"})
      files[path] = SourceFile(std::string("content/main/") + path);
    Material_SetShaderLibrary({{"lib/transform.glsl", SourceFile("content/main/shaders/lib/transform.glsl")}});
    // The materials the shock draws with, exactly as the renderer's built-in list makes them.
    std::vector<materialwriter::Material> builtins;
    std::string error;
    ASSERT_TRUE(materialwriter::Parse(SourceFile("content/materials/builtins.txt"), &builtins, &error)) << error;
    for (const materialwriter::Material &m : builtins)
      if (m.name == "white" || m.name == "shellshock" || m.name == "$glare_blind")
        files["materials/" + m.name] = materialwriter::Build(m);
    for (const char *name : {"white", "shellshock", "$glare_blind"})
      ASSERT_EQ(files.count(std::string("materials/") + name), 1u) << name;
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
  }
  void TearDown() override {
    gfxCmdBufContext.source->codeImages[9] = nullptr;
    frame.Release();
    MaterialFiles::TearDown();
  }
  // Starts the device; false (the case skipped) where there is none.
  bool StartDevice() {
    std::string whyNot;
    frame.instance = ValidatedVulkanInstance(&whyNot);
    if (!frame.instance) return false;
    messagesBefore = Gpu_ValidationMessageCount();
    frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
    white = Material_Register("white", 0);
    EXPECT_NE(white->techniqueSet, nullptr) << LogText();
    EXPECT_NE(Material_Register("shellshock", 0)->techniqueSet, nullptr) << LogText();
    EXPECT_NE(Material_Register("$glare_blind", 0)->techniqueSet, nullptr) << LogText();
    return true;
  }
  void Fill(const float *color) { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, color, white); }
  // A red screen saved on the shock's slot, stamped `agoMs` before now.
  void SaveRed(int agoMs) {
    frame.Frame([&] {
      Fill(kRed);
      R_AddCmdSaveScreen(R_SHELLSHOCK_SAVED_SCREEN_SLOT);
    });
    backEnd.savedScreenTimes[R_SHELLSHOCK_SAVED_SCREEN_SLOT] = Sys_Milliseconds() - agoMs;
  }
  std::vector<int> Centre() {
    const std::vector<uint8_t> p = frame.Pixels();
    if (p.size() != size_t{kWidth} * kHeight * 4) return {};
    const uint8_t *c = &p[((kHeight / 2) * kWidth + kWidth / 2) * 4];
    return {c[0], c[1], c[2]};
  }
  void ExpectNoValidationMessages() {
    dx.device->WaitIdle();
    EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }
  static constexpr float kRed[4] = {1, 0, 0, 1};
  static constexpr float kBlue[4] = {0, 0, 1, 1};
  FrameTarget frame;
  material_t *white = nullptr;
  int messagesBefore = 0;
};

void ExpectColour(const std::vector<int> &got, const std::vector<int> &want, const char *what) {
  ASSERT_EQ(got.size(), 3u) << what;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
}

// The blur lays the saved screen over the new frame by its fading alpha: 8 of 20 seconds in,
// 0.01 ^ 0.4 = 0.158 (byte 40) of the saved red over the blue.
TEST_F(ScreenCopiesOnDevice, VulkanTheBlurFadesTheSavedScreenOverTheFrame) {
  if (!StartDevice()) VK_NO_VULKAN_DEVICE("no Vulkan device");
  SaveRed(8000);
  frame.Frame([&] {
    Fill(kBlue);
    R_AddCmdBlur(20000, 0, 0, 1, 1);
  });
  ExpectColour(Centre(), {40, 0, 215}, "a sixth of the saved screen");
  // Past its time the blur leaves the frame alone.
  SaveRed(25000);
  frame.Frame([&] {
    Fill(kBlue);
    R_AddCmdBlur(20000, 0, 0, 1, 1);
  });
  ExpectColour(Centre(), {0, 0, 255}, "the blur has ended");
  ExpectNoValidationMessages();
}

// The flash: the saved shot at its strength over the frame, then white at its own over both.
TEST_F(ScreenCopiesOnDevice, VulkanTheFlashLaysTheShotThenWhiteOverTheFrame) {
  if (!StartDevice()) VK_NO_VULKAN_DEVICE("no Vulkan device");
  struct row_t {
    const char *what;
    float white, shot;
    std::vector<int> colour;
  };
  // Shot 0.75 (191) of red over blue: (191, 0, 64); white 0.5 (128) over that.
  const row_t rows[] = {
      {"shot only", 0.0f, 0.75f, {191, 0, 64}},
      {"white only", 0.5f, 0.0f, {128, 128, 255}},
      {"both", 0.5f, 0.75f, {223, 128, 160}},
      {"neither", 0.0f, 0.0f, {0, 0, 255}},
  };
  for (const row_t &row : rows) {
    SaveRed(0);
    frame.Frame([&] {
      Fill(kBlue);
      R_AddCmdShellshockFlash(row.white, row.shot, 0, 0, 1, 1);
    });
    ExpectColour(Centre(), row.colour, row.what);
  }
  ExpectNoValidationMessages();
}

// The scene's passes copy the scene after its lit surfaces for the code sampler "resolvedPostSun":
// a texture of the resolved target's size holding what the scene showed.
TEST_F(ScreenCopiesOnDevice, VulkanTheScenePassesCopyTheSceneForTheResolvedPostSunSampler) {
  if (!StartDevice()) VK_NO_VULKAN_DEVICE("no Vulkan device");
  const int savedMode = gfxLightingMode, savedSamples = dx.multiSampleType;
  const gfx_hooks_t savedHooks = gfx_hooks;
  const gfx_render_target_t savedResolved = gfxRenderTargets[R_RENDERTARGET_RESOLVED_POST_SUN];
  int savedClear = -1;
  // Without multisampling and with r_clear 0 the scene keeps what was drawn before its passes.
  dx.multiSampleType = 0;
  if (const dvar_t *clear = Dvar_FindVar("r_clear")) {
    savedClear = clear->current.integer;
    Dvar_SetFromStringByName("r_clear", "0");
  }
  gfx_hooks.sunSightTrace = nullptr;
  *R_WorldSunFx() = {};
  R_ResetSunEffectState();
  auto view = std::make_unique<gfx_view_info_t>();
  view->sceneViewport = view->displayViewport = view->scissorViewport = {0, 0, static_cast<int>(kWidth),
                                                                         static_cast<int>(kHeight)};
  view->isRenderingFullScreen = true;
  view->sceneTimeMsec = 1000;
  float(*m)[4] = view->viewParms.viewProjectionMatrix;
  m[0][2] = 0.5f;
  m[0][3] = 1;
  m[1][0] = -1;
  m[2][1] = 1;
  view->viewParms.axis[0][0] = 1;
  // The resolved target is half the scene's size here: the copy takes its size.
  gfxRenderTargets[R_RENDERTARGET_RESOLVED_POST_SUN].width = kWidth / 2;
  gfxRenderTargets[R_RENDERTARGET_RESOLVED_POST_SUN].height = kHeight / 2;
  frame.Frame([&] { Fill(kRed); });
  gfx_backend_frame_t record;
  record.frameCount = 1;
  gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
  R_ResetFrameSurfaces(surfaces);
  record.surfaces = surfaces;
  record.sceneViews = view.get();
  record.viewInfoCount = 1;
  view->frame = &record;
  gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  gfxLightingMode = 3;
  // The device log of the view's passes shows each copy as the device's stretch and release.
  const std::filesystem::path logFolder =
      std::filesystem::path(::testing::TempDir()) / ("dxlog_copies_" + std::to_string(getpid()));
  std::filesystem::create_directories(logFolder);
  R_SetLogFileFolder(logFolder.string());
  Dvar_SetFromStringByName("r_logFile", "1");
  R_LogFileFrame();
  ASSERT_TRUE(R_LogFileOn());
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  EXPECT_TRUE(RB_DrawFrameSceneView(&record, *gfxCmdBufContext.source, gfxCmdBufContext.state));
  RB_EndTessSurface();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  view->frame = nullptr;
  Dvar_SetFromStringByName("r_logFile", "0");
  R_LogFileFrame();
  std::string log;
  {
    std::ifstream in(logFolder / "dx.log");
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  R_SetLogFileFolder("");
  std::filesystem::remove_all(logFolder);
  const std::string stretch =
      "context.state->prim.device->StretchRect( gfxRenderTargets[context.state->renderTargetId].surface.color, 0, "
      "imageSurface, 0, D3DTEXF_LINEAR )\nimageSurface->Release()\n";
  const size_t first = log.find(stretch);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(stretch, first + 1), std::string::npos) << "after the lit surfaces and again after the lights";
  const gfx_image_t *copy = RB_ResolvedPostSunImage();
  ASSERT_NE(copy, nullptr) << "the scene was copied";
  EXPECT_NE(copy->texture, 0u);
  EXPECT_EQ(copy->width, kWidth / 2);
  EXPECT_EQ(copy->height, kHeight / 2);
  // The next frame's set-up binds the copy to the "resolvedPostSun" sampler for all it draws.
  gfxCmdBufContext.source->codeImages[10] = nullptr;
  gfx_backend_frame_t next;
  next.issueFlags = R_ISSUE_EXECUTE_AND_PRESENT;
  backEnd.frame = &next;
  RB_ExecuteFrameCommands();
  EXPECT_EQ(gfxCmdBufContext.source->codeImages[10], copy);
  // Drawn back over a blue frame through the saved-screen material, the copy shows the red scene.
  frame.Frame([&] { Fill(kBlue); });
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  gfxCmdBufContext.source->codeImages[9] = copy;
  backEnd.renderTargetWidth = kWidth;
  backEnd.renderTargetHeight = kHeight;
  RB_Set2D();
  RB_DrawStretchPic(Material_Register("shellshock", 0), 0, 0, kWidth, kHeight, 0, 0, 1, 1, 0xFFFFFFFFu);
  RB_EndTessSurface();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  ExpectColour(Centre(), {255, 0, 0}, "the copy holds the scene");
  gfxCmdBufContext.source->codeImages[9] = gfxCmdBufContext.source->codeImages[10] = nullptr;
  gfxLightingMode = savedMode;
  dx.multiSampleType = savedSamples;
  if (savedClear >= 0) Dvar_SetFromStringByName("r_clear", std::to_string(savedClear).c_str());
  gfx_hooks = savedHooks;
  *R_WorldSunFx() = {};
  gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
  gfxRenderTargets[R_RENDERTARGET_RESOLVED_POST_SUN] = savedResolved;
  ExpectNoValidationMessages();
}

}  // namespace
