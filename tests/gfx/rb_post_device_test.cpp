// Post passes on the real backend over a copy of the finished frame: the project's "postfx_color"
// film technique and its symmetric filter techniques.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_post_filter.h"
#include "gfx/r_scene.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_post.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_sun.h"
#include "gfx/rb_state.h"

namespace {
// Tests post-processing passes on a real Vulkan device by drawing flat colours into a 32 x 24
// target, running a pass over them and comparing the pixels read back. The base fixture fills a
// map of material, technique and shader files. A case then makes an instance and a device,
// registers the materials it needs, paints a scene with frame.Frame and runs the pass between
// BeginFrame and Present. The derived fixture adds a view and runs the scene-pass chain or a
// hand-made plan. Renderer globals such as the sun record, the hooks, the lighting mode and the
// render targets are shared between cases, so they are reset or put back.
constexpr uint32_t kWidth = 32, kHeight = 24;

// Reads from the source tree under VK_SOURCE_DIR, so the cases run the project's own techniques
// and shaders. The path is relative to content/main, and the same string then serves as the key in
// `files`.
std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

// Prepares files only and opens no device. A case sets frame.instance and calls frame.Use itself,
// and registers materials after that. Any material a case names must have its entry in `files`
// before the Material_Register call.
class PostPassesOnDevice : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "statemaps/replace.sm", "techniques/screen.tech",
                             "techsets/screen.techset", "shaders/textured_ps", "shaders/default_vs",
                             "techniques/postfx_color.tech", "techsets/postfx_color.techset",
                             "shaders/postfx_color_ps", "techniques/postfx_passthrough.tech",
                             "techsets/postfx.techset", "shaders/postfx_ps", "techniques/glow_setup.tech",
                             "techsets/glow_setup.techset", "shaders/glow_setup_ps", "techniques/glow_apply.tech",
                             "techsets/glow_apply.techset", "shaders/glow_apply_ps", "techniques/feedback_blend.tech", "techsets/feedback_blend.techset",
                             "shaders/feedback_ps", "techniques/feedback_film_blend.tech",
                             "techsets/feedback_film_blend.techset", "shaders/feedback_film_blend_ps"})
      files[path] = ContentFile(path);
    // The material names and their technique sets differ here: glow_consistent_setup uses
    // glow_setup and glow_apply_bloom uses glow_apply, while postfx uses the set of its own name.
    // Only the apply material gets a state of its own, because it has to add to the picture
    // underneath, whereas the other two keep RawMaterial's default.
    for (const char *name : {"postfx", "glow_consistent_setup", "glow_apply_bloom"}) {
      RawMaterial raw;
      raw.name = name;
      raw.techset = std::string(name) == "postfx" ? "postfx" : (std::string(name) == "glow_apply_bloom" ? "glow_apply" : "glow_setup");
      if (raw.techset == "glow_apply") raw.state[0] = 0x18004922u;  // additive: one plus one
      files[std::string("materials/") + name] = raw.Build();
    }
    // The filter's material name is written into the pass by R_AddSymmetricFilterPass, so all
    // eight tap counts are supplied rather than only the one a given radius happens to need.
    // Technique, set, pixel shader and material share a single name per count.
    for (int taps = 1; taps <= 8; ++taps) {
      const std::string name = "filter_symmetric_" + std::to_string(taps);
      // The braces build a list of temporary strings. A range-for keeps that list alive until the
      // loop ends, so the reference stays valid through the body.
      for (const std::string &path : {"techniques/" + name + ".tech", "techsets/" + name + ".techset",
                                      "shaders/" + name + "_ps"})
        files[path] = ContentFile(path);
      RawMaterial filter;
      filter.name = name;
      filter.techset = name;
      files["materials/" + name] = filter.Build();
    }
    // The keys are the library names without the leading "shaders/" of the content path:
    // "lib/transform.glsl" is read from shaders/lib/transform.glsl. A shader that takes in another
    // library file needs a further entry here.
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")},
                               {"lib/filter_symmetric.glsl", ContentFile("shaders/lib/filter_symmetric.glsl")},
                               {"lib/motion_blur.glsl", ContentFile("shaders/lib/motion_blur.glsl")},
                               {"lib/postfx_overlay.glsl", ContentFile("shaders/lib/postfx_overlay.glsl")}});

    // The material is spelled "feedbackblend" and its technique set "feedback_blend". The same
    // holds for feedbackfilmblend and feedback_film_blend below, so one cannot be derived from the
    // other by copying the name.
    RawMaterial blend;
    blend.name = "feedbackblend";
    blend.techset = "feedback_blend";
    blend.state[0] = 0x18004965u;  // blended by the quad's alpha
    files["materials/feedbackblend"] = blend.Build();
    for (int taps = 1; taps <= 8; ++taps) {
      const std::string name = "motionblurfilter" + std::to_string(taps);
      for (const std::string &path : {"techniques/" + name + ".tech", "techsets/" + name + ".techset",
                                      "shaders/" + name + "_ps"})
        files[path] = ContentFile(path);
      RawMaterial motion;
      motion.name = name;
      motion.techset = name;
      files["materials/" + name] = motion.Build();
    }
    // The loop variable is a std::string although the list holds literals, because the body joins
    // it to other literals with +, which two plain character pointers do not allow.
    for (const std::string name : {"revivefx", "poison", "motionblurradial"}) {
      for (const std::string &path : {"techniques/" + name + ".tech", "techsets/" + name + ".techset",
                                      "shaders/" + name + "_ps"})
        files[path] = ContentFile(path);
      RawMaterial effect;
      effect.name = name;
      effect.techset = name;
      files["materials/" + name] = effect.Build();
    }
    for (const char *path : {"techniques/postfx_overlay.tech", "techsets/postfx_overlay.techset",
                             "shaders/postfx_overlay_ps"})
      files[path] = ContentFile(path);
    // Four materials share the postfx_overlay set and differ in name only. With the black image as
    // their colour map, the overlay case expects the scene's own colours back unchanged while the
    // magnitude is zero.
    for (const char *name : {"flamethrowerfx_color_distort_overlay_bloom", "survival_electric_shock_overlay",
                             "survival_transporter_overlay", "watersheeting_color_distort_blur"}) {
      RawMaterial overlay;
      overlay.name = name;
      overlay.techset = "postfx_overlay";
      overlay.textures.push_back({"colorMap", "$black", 0x0A, 2});
      files[std::string("materials/") + name] = overlay.Build();
    }
    for (const char *path : {"techniques/motionblurframebased.tech", "techsets/motionblurframebased.techset",
                             "shaders/motionblurframebased_ps"})
      files[path] = ContentFile(path);
    RawMaterial frameBased;
    frameBased.name = "motionblurframebased";
    frameBased.techset = "motionblurframebased";
    frameBased.state[0] = 0x18004965u;  // blended by the weight, as the built-in list says
    files["materials/motionblurframebased"] = frameBased.Build();
    RawMaterial filmBlend;
    filmBlend.name = "feedbackfilmblend";
    filmBlend.techset = "feedback_film_blend";
    filmBlend.state[0] = 0x18004965u;
    files["materials/feedbackfilmblend"] = filmBlend.Build();
    // This blend gives source + (1 - alpha) x picture, so one quad can darken and lighten at once.
    // With alpha 0.5 and a black source, 204 becomes 102; a source of 0.25 on top adds 64. The
    // white colour map leaves the quad's own colour and alpha to decide both parts.
    RawMaterial glareBlind;
    glareBlind.name = "$glare_blind";
    glareBlind.techset = "screen";
    glareBlind.state[0] = 0x18004962u;  // one plus the inverse alpha, as the built-in list says
    glareBlind.textures.push_back({"colorMap", "$white", 0x0A, 2});
    files["materials/$glare_blind"] = glareBlind.Build();
    // The paint for the scenes: a stretch pic drawn with this material shows the colour it is
    // given, for example 0.5 as 128 and 0.75 as 191. Some cases use it as the sun's sprite or
    // flare material too, which gives a plain white quad.
    RawMaterial white;
    white.name = "white";
    white.techset = "screen";
    white.textures.push_back({"colorMap", "$white", 0x0A, 2});
    files["materials/white"] = white.Build();
    RawMaterial film;
    film.name = "postfx_color";
    film.techset = "postfx_color";
    files["materials/postfx_color"] = film.Build();
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
  }
  // Goes in the reverse order of the set-up: the target is released first, and only then what the
  // base class prepared.
  void TearDown() override {
    frame.Release();
    MaterialFiles::TearDown();
  }
  gpu_null_script_t script;
  // Holds the Vulkan instance as well as the target. The instance has to be set before Use, since
  // MakeDevice builds the device from it.
  FrameTarget frame;
};

// Runs the same scene through the film pass twice, first fully desaturated and then with the film
// off. Red fills the upper left 16 x 12 pixels, teal the lower right 16 x 12, and grey the other
// two quarters, so a sample point in each quarter covers all three colours.
TEST_F(PostPassesOnDevice, VulkanFullDesaturationGivesEqualChannelsAndNoneKeepsTheColours) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  // Taken before the device is made, so that messages raised while making it count against the
  // case as well. The end of the case compares with this number rather than with zero, which
  // leaves earlier messages out of the comparison.
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("postfx_color", 0)->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1}, teal[4] = {0, 0.5f, 0.75f, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
  // The grey goes first because later pictures cover earlier ones. The scene is painted again
  // before each pass, since the pass writes its result over the frame.
  auto scene = [&] {
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white);
      R_AddCmdDrawStretchPic(0, 0, 16, 12, 0, 0, 1, 1, red, white);
      R_AddCmdDrawStretchPic(16, 12, 16, 12, 0, 0, 1, 1, teal, white);
    });
  };
  // The pass gets a device frame of its own after the scene's frame is finished. ASSERT macros
  // need a function returning void and leave only that function, so a failure in here marks the
  // case as failed but the lines after the call still run.
  auto pass = [&](const gfx_film_def_t &def) {
    gfx_film_parms_t parms{};
    R_SetupFilmParms(def, &parms);
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    ASSERT_TRUE(RB_DrawFilmPass(parms));
    ASSERT_EQ(dx.device->Present(), GPU_OK);
  };
  // Pixels are four bytes each, row by row from the top, so (20, 16) starts at byte (16 x 32 + 20)
  // x 4 = 2128. The pointer goes into the vector passed in and is valid only as long as that
  // vector is.
  auto at = [&](const std::vector<uint8_t> &p, int x, int y) { return &p[(y * kWidth + x) * 4]; };
  gfx_film_def_t def{};
  def.enabled = true;
  // The braces above zero the record, so contrast and both tints have to be set to 1 by hand. At 1
  // they are neutral, which leaves desaturation as the only thing that changes the picture.
  def.contrast = 1;
  def.desaturation = 1;
  for (int i = 0; i < 3; ++i) def.darkTint[i] = def.lightTint[i] = 1;
  scene();
  pass(def);
  const std::vector<uint8_t> grey1 = frame.Pixels();
  for (const auto &xy : std::vector<std::pair<int, int>>{{2, 2}, {20, 16}, {28, 3}, {5, 20}}) {
    const uint8_t *p = at(grey1, xy.first, xy.second);
    EXPECT_NEAR(p[0], p[1], 1) << xy.first << "," << xy.second;
    EXPECT_NEAR(p[1], p[2], 1) << xy.first << "," << xy.second;
  }
  // Red's luminance is 0.2125: about 54.
  EXPECT_NEAR(at(grey1, 2, 2)[0], 54, 2);
  EXPECT_NEAR(at(grey1, 28, 3)[0], 128, 2) << "grey stays grey";
  // With the film off the colours come through.
  def.enabled = false;
  scene();
  // The pass is expected to draw even when the film is disabled: RB_DrawFilmPass must still return
  // true, and the parameters set up from the disabled record must give the colours back unchanged.
  pass(def);
  const std::vector<uint8_t> kept = frame.Pixels();
  EXPECT_NEAR(at(kept, 2, 2)[0], 255, 1);
  EXPECT_NEAR(at(kept, 2, 2)[1], 0, 1);
  EXPECT_NEAR(at(kept, 20, 16)[2], 191, 2);
  // Waiting for the device first lets the submitted work finish, so that messages raised on its
  // way are counted by the next line.
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// Blurs a vertical edge between columns 15 (white) and 16 (black) with a radius of 1.5 pixels. The
// outer five columns on either side lie well beyond the filter's reach and must keep their values,
// while the columns at the edge must be mixed.
TEST_F(PostPassesOnDevice, VulkanBlurAcrossAHardEdgeRampsAndLeavesFarPixels) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  gfx_filter_pass_t pass;
  const int size[2] = {static_cast<int>(kWidth), static_cast<int>(kHeight)};
  R_AddSymmetricFilterPass(&pass, 1.5f, size, 0);
  // The filter planner has chosen the material by now, so the case registers whatever name stands
  // in the pass and prints it on failure.
  ASSERT_NE(Material_Register(pass.materialName, 0)->techniqueSet, nullptr) << pass.materialName << LogText();
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
    R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, on, white);
  });
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  ASSERT_TRUE(RB_DrawFilterPassOverFrame(pass));
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  const std::vector<uint8_t> p = frame.Pixels();
  for (int y : {0, 12, 23}) {
    auto red = [&](int x) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
    // Brightness may only fall from left to right. One step of slack allows for rounding to 8
    // bits, so a ringing or displaced filter fails while a rounding wobble does not.
    for (int x = 1; x < static_cast<int>(kWidth); ++x) EXPECT_LE(red(x), red(x - 1) + 1) << x << "," << y;
    for (int x : {0, 1, 2, 3, 4}) EXPECT_NEAR(red(x), 255, 1) << "far left " << x;
    for (int x : {27, 28, 29, 30, 31}) EXPECT_NEAR(red(x), 0, 1) << "far right " << x;
    EXPECT_LT(red(15), 250) << "the edge is softened";
    EXPECT_GT(red(16), 5);
    // Guards against a filter that flattens the picture altogether: within three columns across
    // the edge the brightness still has to drop by more than 50.
    EXPECT_GT(red(14), red(17) + 50);
  }
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// A 4 x 4 patch of 255 lies in a field of 0.25, which reads as 64. The cutoff of 0.5 falls between
// the two, so only the patch can give off a glow, and any rise in the field comes from it.
TEST_F(PostPassesOnDevice, VulkanGlowSpreadsABrightPatchIntoItsNeighbours) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  for (const char *name : {"postfx", "glow_consistent_setup", "glow_apply_bloom"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  for (int taps = 1; taps <= 8; ++taps)
    ASSERT_NE(Material_Register(("filter_symmetric_" + std::to_string(taps)).c_str(), 0)->techniqueSet, nullptr);
  // The patch covers columns 8 to 11 and rows 8 to 11. The points checked below are therefore one
  // column to its left (7) and two and four columns beyond its right side (13 and 15).
  const float dim[4] = {0.25f, 0.25f, 0.25f, 1}, bright[4] = {1, 1, 1, 1};
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, dim, white);
    R_AddCmdDrawStretchPic(8, 8, 4, 4, 0, 0, 1, 1, bright, white);
  });
  gfx_glow_def_t def{};
  def.enabled = true;
  def.bloomCutoff = 0.5f;
  def.bloomIntensity = 1;
  gfx_glow_parms_t glow{};
  R_SetupGlowParms(def, &glow);
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  ASSERT_TRUE(RB_DrawGlowOverFrame(glow, 1.5f));
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  const std::vector<uint8_t> p = frame.Pixels();
  auto red = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  EXPECT_EQ(red(9, 9), 255) << "the patch stays bright";
  // Its neighbours, below the cutoff themselves, are lit by its glow, fading with the distance.
  EXPECT_GT(red(13, 9), 64 + 20);
  EXPECT_GT(red(7, 10), 64 + 20);
  EXPECT_GT(red(13, 9), red(15, 9));
  // Far away the dim scene is as it was: nothing there is above the cutoff.
  EXPECT_NEAR(red(28, 20), 64, 1);
  EXPECT_NEAR(red(1, 22), 64, 1);
  // A ray strength changes nothing here: without the god-ray target there are no rays, and the
  // bright image bound in their place must not be added a second time.
  glow.glowApply[2] = 1;
  // The glow has been added onto the frame, so the scene is painted afresh. Otherwise the second
  // result would hold two glows and could not be compared with the first.
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, dim, white);
    R_AddCmdDrawStretchPic(8, 8, 4, 4, 0, 0, 1, 1, bright, white);
  });
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  ASSERT_TRUE(RB_DrawGlowOverFrame(glow, 1.5f));
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  // Compares the two whole pictures byte for byte, with no tolerance, because the draws are the
  // same apart from the ray strength.
  EXPECT_EQ(frame.Pixels(), p);
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

TEST_F(PostPassesOnDevice, VulkanTheSunSpriteShowsWhereTheSunProjects) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float black[4] = {0, 0, 0, 1};
  // This is the world's shared record, held by reference, so whatever is set here outlives the
  // case unless cleared. It is emptied at the end because it points to a material of this case.
  gfx_sun_fx_t &fx = *R_WorldSunFx();
  fx = {};
  fx.valid = 1;
  fx.spriteMaterial = white;
  fx.spriteSize = 200;  // a diameter of 200 pixels of a 640-wide screen: a fifth of this one
  // The view looks along +x; the sun lies a little to the right of the centre and above it.
  const float len = std::sqrt(1 + 0.2f * 0.2f + 0.3f * 0.3f);
  fx.sunFxPosition[0] = 1 / len;
  fx.sunFxPosition[1] = -0.2f / len;
  fx.sunFxPosition[2] = 0.3f / len;
  gfx_sun_view_t view{};
  // A point is multiplied as a row vector, so row i holds what coordinate i adds to clip x, y, z
  // and w. That gives clip x = -y, clip y = z, clip z = x / 2 and w = x. The sun's direction (1,
  // -0.2, 0.3) / len thus divides out to (0.2, 0.3) whatever len is.
  view.viewProjection[0][2] = 0.5f;
  view.viewProjection[0][3] = 1;
  view.viewProjection[1][0] = -1;
  view.viewProjection[2][1] = 1;
  view.forward[0] = 1;
  view.renderTargetWidth = view.displayWidth = kWidth;
  view.renderTargetHeight = view.displayHeight = kHeight;
  // Sun effects carry state from one frame to the next, as the flare's fade further down shows, so
  // the case starts from none.
  R_ResetSunEffectState();
  // No collision world here: nothing blocks the low-quality test's trace.
  const gfx_hooks_t savedHooks = gfx_hooks;
  gfx_hooks.sunSightTrace = nullptr;
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
  ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
  RB_DrawSun(view, 0);
  // Ends the surface batch before Present, so that the sprite belongs to the frame about to be
  // read back.
  RB_EndTessSurface();
  ASSERT_EQ(dx.device->Present(), GPU_OK);
  const std::vector<uint8_t> p = frame.Pixels();
  auto red = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  // Clip (0.2, 0.3): x = (0.2 + 1) / 2 x 32 = 19.2, y = (1 - 0.3) / 2 x 24 = 8.4 from the top.
  EXPECT_EQ(red(19, 8), 255) << "the sprite covers the sun's point";
  EXPECT_EQ(red(2, 21), 0) << "far from the sun nothing is drawn";
  EXPECT_EQ(red(30, 22), 0);
  dx.device->WaitIdle();
  *R_WorldSunFx() = {};
  gfx_hooks = savedHooks;
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

int g_sunBlocked = 0;
// Stands in for the world's sight trace and ignores its arguments. Zero means the sun is seen and
// nonzero means it is covered; reading the answer from a global lets a case put up and remove the
// wall between frames without changing the hook.
int BlockedSightTrace(int, const float *, const float *) { return g_sunBlocked; }

// One view's 3-D passes through the scene-pass recipe of the normal render mode, the frame's target
// standing as the scene; the view's lists are empty, so what shows is the sun, the post effects and
// what was drawn before.
class ScenePassesOnDevice : public PostPassesOnDevice {
 protected:
  // Saves each global before changing it, for TearDown to write back. The view starts
  // value-initialised, so effects a case does not set keep their zero or default values. All three
  // viewports begin as the whole target, and cases that test a viewport narrow just the one they
  // need.
  void SetUp() override {
    PostPassesOnDevice::SetUp();
    savedMode = gfxLightingMode;
    savedSamples = dx.multiSampleType;
    // Without multisampling and with r_clear 0 the scene is not cleared: what was drawn before stays.
    dx.multiSampleType = 0;
    // When the dvar is not registered, savedClear keeps its -1 and TearDown leaves the dvar alone.
    if (const dvar_t *clear = Dvar_FindVar("r_clear")) {
      savedClear = clear->current.integer;
      Dvar_SetFromStringByName("r_clear", "0");
    }
    savedHooks = gfx_hooks;
    gfx_hooks.sunSightTrace = nullptr;  // no collision world: nothing blocks the sun
    view = std::make_unique<gfx_view_info_t>();
    view->sceneViewport = view->displayViewport = view->scissorViewport = {0, 0, static_cast<int>(kWidth),
                                                                           static_cast<int>(kHeight)};
    view->isRenderingFullScreen = true;
    view->sceneTimeMsec = 1000;
    // Clip space: the view looks along +x, y to the left, z up.
    float(*m)[4] = view->viewParms.viewProjectionMatrix;
    m[0][2] = 0.5f;
    m[0][3] = 1;
    m[1][0] = -1;
    m[2][1] = 1;
    view->viewParms.axis[0][0] = 1;
    // No sun but the one a case sets: a record an earlier case left may name freed materials.
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
  }
  void TearDown() override {
    gfxLightingMode = savedMode;
    dx.multiSampleType = savedSamples;
    if (savedClear >= 0) Dvar_SetFromStringByName("r_clear", std::to_string(savedClear).c_str());
    gfx_hooks = savedHooks;
    *R_WorldSunFx() = {};
    // The entry is a copy of the frame buffer's, not a target of its own, so it is emptied and
    // nothing is destroyed through it. This comes before the base TearDown releases the frame, so
    // the table does not go on naming its images.
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    PostPassesOnDevice::TearDown();
  }
  // Runs the view's whole pass chain once over the picture the last frame.Frame call left. The
  // scene target is made a copy of the frame buffer's entry, so passes that write the scene write
  // the very pixels the case reads. Call it after frame.Use and after painting. Since the result
  // stays in the frame, a case paints again before the next call.
  void DrawView() {
    // The record lives on the stack and the view points to it only while the passes run. The
    // pointer is cleared at the end of the method so that the view does not keep an address that
    // has gone out of use.
    gfx_backend_frame_t record;
    record.frameCount = ++frameCount;
    gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
    R_ResetFrameSurfaces(surfaces);
    record.surfaces = surfaces;
    record.sceneViews = view.get();
    record.viewInfoCount = 1;
    view->frame = &record;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    gfxLightingMode = 3;
    ASSERT_NE(gfxCmdBufContext.state->prim.device, nullptr);
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    EXPECT_TRUE(RB_DrawFrameSceneView(&record, *gfxCmdBufContext.source, gfxCmdBufContext.state));
    RB_EndTessSurface();
    ASSERT_EQ(dx.device->Present(), GPU_OK);
    view->frame = nullptr;
  }
  // Meant as a case's last step, with the count it took before making its device. Besides the
  // comparison, each recorded message is added as a failure of its own so that its text shows up
  // in the log.
  void ExpectNoValidationMessages(int before) {
    dx.device->WaitIdle();
    EXPECT_EQ(Gpu_ValidationMessageCount(), before);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }
  std::unique_ptr<gfx_view_info_t> view;
  // savedClear uses -1 to mean that nothing was saved. frameCount is raised before each DrawView,
  // so successive draws of a case count as separate frames.
  int savedMode = 0, savedSamples = 0, savedClear = -1, frameCount = 0;
  gfx_hooks_t savedHooks;
};

// The sun and the expected points are those of the direct RB_DrawSun case, now reached through the
// view's passes. The sprite should therefore land on pixel (19, 8) again, from clip (0.2, 0.3).
TEST_F(ScenePassesOnDevice, VulkanTheViewsPassesDrawTheSunSprite) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float black[4] = {0, 0, 0, 1};
  gfx_sun_fx_t &fx = *R_WorldSunFx();
  fx = {};
  fx.valid = 1;
  fx.spriteMaterial = white;
  fx.spriteSize = 200;
  const float len = std::sqrt(1 + 0.2f * 0.2f + 0.3f * 0.3f);
  fx.sunFxPosition[0] = 1 / len;
  fx.sunFxPosition[1] = -0.2f / len;
  fx.sunFxPosition[2] = 0.3f / len;
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
  DrawView();
  std::vector<uint8_t> p = frame.Pixels();
  // Captures the vector by reference, so after `p` is assigned anew further down the same helper
  // reads the second picture.
  auto red = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  EXPECT_EQ(red(19, 8), 255) << "the sprite covers the sun's point";
  EXPECT_EQ(red(2, 21), 0);
  EXPECT_EQ(red(30, 22), 0);
  // A world without a sun record draws none.
  fx.valid = 0;
  // The material, size and position are still in the record; only the valid flag has changed. The
  // frame is painted black again, so a white pixel could come only from this second draw.
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
  DrawView();
  p = frame.Pixels();
  EXPECT_EQ(red(19, 8), 0);
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheViewEndsWithItsFilmPass) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("postfx_color", 0)->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1}, teal[4] = {0, 0.5f, 0.75f, 1};
  auto scene = [&] {
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, teal, white);
      R_AddCmdDrawStretchPic(0, 0, 16, 12, 0, 0, 1, 1, red, white);
    });
  };
  gfx_film_def_t &def = view->filmDef;
  def.enabled = true;
  def.contrast = 1;
  def.desaturation = 1;
  for (int i = 0; i < 3; ++i) def.darkTint[i] = def.lightTint[i] = 1;
  // The view carries the film twice: the definition with its enabled flag and the parameters
  // worked out from it. A change to the definition's values needs this call again to reach the
  // parameters.
  R_SetupFilmParms(def, &view->film);
  scene();
  DrawView();
  std::vector<uint8_t> p = frame.Pixels();
  auto at = [&](int x, int y) { return &p[(y * kWidth + x) * 4]; };
  for (const auto &xy : std::vector<std::pair<int, int>>{{2, 2}, {20, 16}, {28, 3}, {5, 20}}) {
    EXPECT_NEAR(at(xy.first, xy.second)[0], at(xy.first, xy.second)[1], 1) << xy.first << "," << xy.second;
    EXPECT_NEAR(at(xy.first, xy.second)[1], at(xy.first, xy.second)[2], 1) << xy.first << "," << xy.second;
  }
  EXPECT_NEAR(at(2, 2)[0], 54, 2) << "red's luminance";
  // A view without an effect leaves the picture as it was.
  def.enabled = false;
  // The worked-out parameters in view->film are left as they were, with full desaturation. The
  // colours must come through all the same, so the definition's flag alone has to switch the film
  // off.
  scene();
  DrawView();
  p = frame.Pixels();
  EXPECT_NEAR(at(2, 2)[0], 255, 1);
  EXPECT_NEAR(at(2, 2)[1], 0, 1);
  EXPECT_NEAR(at(20, 16)[2], 191, 2);
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheBlurFeedbackSoftensAnEdgeOpaqueAtItsLimitAndPartlyBelowIt) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  for (const char *name : {"postfx", "feedbackblend"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  for (int taps = 1; taps <= 8; ++taps)
    ASSERT_NE(Material_Register(("filter_symmetric_" + std::to_string(taps)).c_str(), 0)->techniqueSet, nullptr);
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  auto scene = [&] {
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, on, white);
    });
  };
  // The limit on a 24-line target is 1440 / 24 = 60: a blur of 60 (3 pixels here) draws opaque.
  view->blurAmount = 60;
  scene();
  DrawView();
  std::vector<uint8_t> p = frame.Pixels();
  for (int y : {0, 12, 23}) {
    auto red = [&](int x) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
    for (int x = 1; x < static_cast<int>(kWidth); ++x) EXPECT_LE(red(x), red(x - 1) + 1) << x << "," << y;
    // Three columns at either side lie outside the wider blur's reach. The 1.5 pixel filter case
    // above can check five.
    for (int x : {0, 1, 2}) EXPECT_NEAR(red(x), 255, 1) << "far left " << x;
    for (int x : {29, 30, 31}) EXPECT_NEAR(red(x), 0, 1) << "far right " << x;
    EXPECT_LT(red(15), 245) << "the edge is softened";
    EXPECT_GT(red(16), 10);
  }
  // Column 16 is the first black column, so in the sharp picture it holds 0 and all its brightness
  // comes from the blur. That makes it the place to read the blend weight.
  const int opaqueEdge = p[(12 * kWidth + 16) * 4];
  // Half the limit: the same blur at half its weight over the sharp picture.
  view->blurAmount = 30;
  scene();
  DrawView();
  p = frame.Pixels();
  const int halfEdge = p[(12 * kWidth + 16) * 4];
  EXPECT_GT(halfEdge, 2);
  // Blending at a weight of 0.5 over 0 leaves half the blurred value: if the opaque draw gave 80,
  // this one should give about 40. The tolerance covers rounding in the blur, the blend and the
  // integer division.
  EXPECT_NEAR(halfEdge, opaqueEdge / 2, 3);
  EXPECT_NEAR(p[(12 * kWidth + 31) * 4], 0, 1);
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheViewsEndDarkensByTheBlindAndLeavesThePictureWithoutIt) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("$glare_blind", 0)->techniqueSet, nullptr) << LogText();
  const float grey[4] = {0.8f, 0.8f, 0.8f, 1};
  gfx_sun_fx_t &fx = *R_WorldSunFx();
  fx = {};
  fx.valid = 1;
  fx.sunFxPosition[0] = 1;  // straight ahead, wholly on the screen
  // The view looks straight at the sun, a dot product of 1, which lies beyond blindMaxDot. The
  // darkening thus works at its full set amount, and the numbers below follow from blindMaxDarken
  // alone. The glare's limits are chosen the same way.
  fx.blindMinDot = 0;
  fx.blindMaxDot = 0.5f;
  view->sunEffectScale = 1;
  // Paints the grey again for every reading, because the quad changes the frame itself. Without
  // that a second darkening by half would take 102 to 51 instead of starting from 204.
  auto drawn = [&] {
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white); });
    DrawView();
    return static_cast<int>(frame.Pixels()[(12 * kWidth + 16) * 4]);
  };
  // No blind and no glare: the quad is still drawn, and changes nothing.
  EXPECT_NEAR(drawn(), 204, 1);
  fx.blindMaxDarken = 0.5f;  // fade times 0: at once
  EXPECT_NEAR(drawn(), 102, 2) << "half darkened";
  // The glare adds its grey over what the blind left.
  fx.glareMinDot = 0;
  fx.glareMaxDot = 0.5f;
  fx.glareMaxLighten = 0.25f;
  // The blind halves 204 to 102, then a quarter of 255, about 64, is added, which gives 166. The
  // other order would give (204 + 64) held at 255 and halved, about 128, and fail here.
  EXPECT_NEAR(drawn(), 102 + 64, 3) << "darkened, then lightened";
  fx.blindMaxDarken = 0;
  EXPECT_NEAR(drawn(), 255, 1) << "lightened only: 204 + 64, held at white";
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanASplitScreenViewRecoloursOnlyItsDisplayViewport) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("postfx_color", 0)->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1};
  gfx_film_def_t &def = view->filmDef;
  def.enabled = true;
  def.contrast = 1;
  def.desaturation = 1;
  for (int i = 0; i < 3; ++i) def.darkTint[i] = def.lightTint[i] = 1;
  R_SetupFilmParms(def, &view->film);
  view->isRenderingFullScreen = false;
  // Only the display viewport is narrowed; the scene viewport still spans the target. Columns 15
  // and 16 checked below are the last inside and the first outside, so a viewport wrong by a
  // single pixel shows.
  view->displayViewport = {0, 0, 16, static_cast<int>(kHeight)};  // the left half
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, red, white); });
  DrawView();
  const std::vector<uint8_t> p = frame.Pixels();
  auto at = [&](int x, int y) { return &p[(y * kWidth + x) * 4]; };
  for (int y : {0, 12, 23}) {
    for (int x : {0, 8, 15}) {
      EXPECT_NEAR(at(x, y)[0], 54, 2) << x << "," << y << " inside the viewport";
      EXPECT_NEAR(at(x, y)[1], 54, 2) << x << "," << y;
    }
    for (int x : {16, 24, 31}) {
      EXPECT_NEAR(at(x, y)[0], 255, 1) << x << "," << y << " outside it";
      EXPECT_NEAR(at(x, y)[1], 0, 1) << x << "," << y;
    }
  }
  ExpectNoValidationMessages(messagesBefore);
}

// The chain's own materials run from a worked-out chain: the camera blur along its direction, and
// the blur feedback with the film folded in.
TEST_F(ScenePassesOnDevice, VulkanTheMotionBlurFiltersBlurAlongTheirDirectionOnly) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  for (int n = 2; n <= 8; ++n)
    ASSERT_NE(Material_Register(R_MotionBlurFilterName(n - 1), 0)->techniqueSet, nullptr) << n << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  // The scene is the same both times and only the direction changes. Along the edge the samples
  // all have the same colour, so a filter that ignored its direction would soften the edge in the
  // second round and fail.
  for (const bool across : {true, false}) {
    gfx_post_plan_t plan;
    plan.constants = {};
    // Four texels either way: across the edge (x) or along it (y).
    const float step = 4.0f / (across ? kWidth : kHeight);
    plan.constants.motionblurDirectionAndMagnitude[across ? 0 : 1] = 1;
    plan.constants.motionblurDirectionAndMagnitude[2] = step;
    // The copy has to come before the draw. The draw writes the scene target, so the picture it
    // filters must be held in another image, here the resolved scene.
    plan.steps.push_back({POST_STEP_COPY_SCENE, nullptr, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_SCENE, 0, true,
                          0xffffffffu});
    plan.steps.push_back({POST_STEP_DRAW, "motionblurfilter4", R_RENDERTARGET_SCENE, 0, 0, true, 0xffffffffu});
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, on, white);
    });
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    ASSERT_TRUE(RB_RunPostEffectPlan(plan, *view));
    ASSERT_EQ(dx.device->Present(), GPU_OK);
    const std::vector<uint8_t> p = frame.Pixels();
    auto red = [&](int x) { return static_cast<int>(p[(12 * kWidth + x) * 4]); };
    EXPECT_NEAR(red(2), 255, 1) << across;
    EXPECT_NEAR(red(29), 0, 1) << across;
    if (across) {
      EXPECT_LT(red(15), 240) << "the edge is smeared";
      EXPECT_GT(red(16), 15);
      for (int x = 1; x < static_cast<int>(kWidth); ++x) EXPECT_LE(red(x), red(x - 1) + 1) << x;
    } else {
      EXPECT_NEAR(red(15), 255, 1) << "a blur along the edge keeps it sharp";
      EXPECT_NEAR(red(16), 0, 1);
    }
  }
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheFilmBlurFeedbackRecoloursWhatItBlends) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  for (const char *name : {"postfx", "feedbackfilmblend", "postfx_color"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  for (int taps = 1; taps <= 8; ++taps)
    ASSERT_NE(Material_Register(("filter_symmetric_" + std::to_string(taps)).c_str(), 0)->techniqueSet, nullptr);
  const float red[4] = {1, 0, 0, 1};
  gfx_film_def_t &def = view->filmDef;
  def.enabled = true;
  def.contrast = 1;
  def.desaturation = 1;
  for (int i = 0; i < 3; ++i) def.darkTint[i] = def.lightTint[i] = 1;
  R_SetupFilmParms(def, &view->film);
  // The limit worked out in the blur case above: 60 on 24 lines draws the feedback opaque. The
  // scene is one flat red, which a blur cannot alter, so the pixels show the film's part alone,
  // and 54 is red's luminance once more.
  view->blurAmount = 60;
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, red, white); });
  DrawView();
  const std::vector<uint8_t> p = frame.Pixels();
  for (const auto &xy : std::vector<std::pair<int, int>>{{2, 2}, {16, 12}, {30, 22}}) {
    const uint8_t *at = &p[(xy.second * kWidth + xy.first) * 4];
    EXPECT_NEAR(at[0], 54, 3) << xy.first << "," << xy.second;
    EXPECT_NEAR(at[1], 54, 3) << xy.first << "," << xy.second;
  }
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanReviveKeepsTheMiddleInItsFirstLookAndTurnsTheCornersToItsSecond) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  for (const char *name : {"postfx", "revivefx"})
    ASSERT_NE(Material_Register(name, 0)->techniqueSet, nullptr) << name << LogText();
  for (int taps = 1; taps <= 8; ++taps)
    ASSERT_NE(Material_Register(("filter_symmetric_" + std::to_string(taps)).c_str(), 0)->techniqueSet, nullptr);
  const float red[4] = {1, 0, 0, 1};
  gfx_revive_def_t &revive = view->revive;
  revive.enabled = true;
  revive.blurRadius = 4;
  // Both looks start out neutral, with contrast and tints at 1, so that desaturation of the edge
  // look is the only difference between middle and corner.
  for (gfx_revive_tint_t *tint : {&revive.center, &revive.edge}) {
    tint->contrast = 1;
    for (int i = 0; i < 3; ++i) tint->darkTint[i] = tint->lightTint[i] = 1;
  }
  revive.edge.desaturation = 1;  // the middle keeps its colour, the edge goes grey
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, red, white); });
  DrawView();
  const std::vector<uint8_t> p = frame.Pixels();
  auto at = [&](int x, int y) { return &p[(y * kWidth + x) * 4]; };
  EXPECT_NEAR(at(16, 12)[0], 255, 3) << "the middle";
  EXPECT_NEAR(at(16, 12)[1], 0, 3);
  for (const auto &xy : std::vector<std::pair<int, int>>{{0, 0}, {31, 0}, {0, 23}, {31, 23}}) {
    // A corner is nearly the edge look but keeps about a twelfth of the middle's: 54 + 201 / 12 =
    // 70 in whole numbers. The tolerance of 25 accepts 45 to 95, which still rules out an
    // unchanged 255.
    EXPECT_NEAR(at(xy.first, xy.second)[0], 54 + (255 - 54) / 12, 25) << "a corner";
    // Pure red has no green or blue, so whatever grey is mixed in raises the two alike.
    EXPECT_NEAR(at(xy.first, xy.second)[1], at(xy.first, xy.second)[2], 1);
    EXPECT_GT(at(xy.first, xy.second)[1], 35);
  }
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanPoisonSeesTheSceneTwiceShiftedEitherWay) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("poison", 0)->techniqueSet, nullptr) << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  // At time 0 with no warp settings the double vision is 1.25 x amount / width in texture units:
  // 4 texels of 32 for an amount of 3.2.
  view->poisonAmount = 3.2f;
  view->sceneTime = 0;
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
    R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, on, white);
  });
  DrawView();
  const std::vector<uint8_t> p = frame.Pixels();
  auto red = [&](int x) { return static_cast<int>(p[(12 * kWidth + x) * 4]); };
  // Column x averages what lies 4 to its left and 4 to its right. Column 10 reads 6 and 14, both
  // in the white half. Column 0 reads past the border and must still be white, so the sampling
  // must not wrap round to the dark right side.
  for (int x : {0, 2, 10}) EXPECT_NEAR(red(x), 255, 1) << x << ": both views lit";
  // Column 13 reads 9 and 17, and column 18 reads 14 and 22: one white and one black each, hence
  // 128. From column 20 on both reads fall in the dark half.
  for (int x : {13, 15, 16, 18}) EXPECT_NEAR(red(x), 128, 2) << x << ": one view of each side";
  for (int x : {21, 29, 31}) EXPECT_NEAR(red(x), 0, 1) << x << ": both views dark";
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheRadialBlurStreaksTowardsItsOriginAsFarAsItsReach) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("motionblurradial", 0)->techniqueSet, nullptr) << LogText();
  const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 1};
  // A bright patch about the origin, the middle of the target.
  auto drawn = [&](float fade) {
    gfx_post_plan_t plan;
    plan.constants = {};
    float *c = plan.constants.motionblurDirectionAndMagnitude;
    c[0] = kWidth / 2.0f;
    c[1] = kHeight / 2.0f;
    c[2] = fade;
    c[3] = 1;
    plan.steps.push_back({POST_STEP_COPY_SCENE, nullptr, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_SCENE, 0, true,
                          0xffffffffu});
    plan.steps.push_back({POST_STEP_DRAW, "motionblurradial", R_RENDERTARGET_SCENE, 0, 0, true, 0xffffffffu});
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, off, white);
      R_AddCmdDrawStretchPic(12, 8, 8, 8, 0, 0, 1, 1, on, white);
    });
    EXPECT_EQ(dx.device->BeginFrame(), GPU_OK);
    EXPECT_TRUE(RB_RunPostEffectPlan(plan, *view));
    EXPECT_EQ(dx.device->Present(), GPU_OK);
    return frame.Pixels();
  };
  auto red = [&](const std::vector<uint8_t> &p, int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
  const std::vector<uint8_t> none = drawn(0);
  EXPECT_NEAR(red(none, 28, 12), 0, 1) << "a fade of 0 reaches nowhere";
  EXPECT_NEAR(red(none, 16, 12), 255, 1);
  const std::vector<uint8_t> full = drawn(1);
  EXPECT_NEAR(red(full, 16, 12), 255, 1) << "the origin stays";
  EXPECT_GT(red(full, 28, 12), 40) << "outside the patch the streak towards it shows";
  // With a full reach the samples span the way to the origin. From column 24 about 4 of 8.5 pixels
  // lie in the patch, from column 30 about 4 of 14.5, so the nearer pixel must be brighter.
  EXPECT_GT(red(full, 24, 12), red(full, 30, 12)) << "more of the way lies in the patch nearer it";
  ExpectNoValidationMessages(messagesBefore);
}

// The flame, shock and transporter overlays and the water sheeting waver the scene sideways in
// ripples down the screen by their magnitude; with the film off they recolour nothing.
TEST_F(ScenePassesOnDevice, VulkanTheOverlaysWaverTheSceneByTheirMagnitudeAndKeepItsColours) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1}, teal[4] = {0, 0.5f, 0.75f, 1};
  // The pointer to a member names which of the view's four overlay records a case switches on, so
  // one loop body serves all four. A new overlay needs its record here and in the line that clears
  // them.
  struct overlay_case_t {
    const char *material;
    gfx_overlay_fx_def_t gfx_view_info_t::*fx;
  } cases[] = {{"flamethrowerfx_color_distort_overlay_bloom", &gfx_view_info_t::flame},
               {"survival_electric_shock_overlay", &gfx_view_info_t::electricShock},
               {"survival_transporter_overlay", &gfx_view_info_t::transporter},
               {"watersheeting_color_distort_blur", &gfx_view_info_t::waterSheeting}};
  for (const overlay_case_t &c : cases) {
    SCOPED_TRACE(c.material);
    ASSERT_NE(Material_Register(c.material, 0)->techniqueSet, nullptr) << LogText();
    // Clears all four records on every round, so the overlay enabled in the round before does not
    // add its own waver to this one.
    view->flame = view->electricShock = view->transporter = view->waterSheeting = {};
    view->filmDef = {};  // an unset film record: the film is off
    view->sceneTime = 0;
    gfx_overlay_fx_def_t &fx = (*view).*(c.fx);
    fx.enabled = true;
    fx.fps = 10;
    auto edgeScene = [&] {
      frame.Frame([&] {
        R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, teal, white);
        R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, red, white);
      });
    };
    // No magnitude: the picture as it was, its colours kept.
    edgeScene();
    DrawView();
    std::vector<uint8_t> p = frame.Pixels();
    auto at = [&](int x, int y) { return &p[(y * kWidth + x) * 4]; };
    // Two of the points sit right at the edge, in rows 1 and 4, the rows that are checked with a
    // magnitude later. A shift already present at magnitude zero would show there.
    for (const auto &xy : std::vector<std::pair<int, int>>{{2, 2}, {15, 1}, {16, 4}, {28, 20}}) {
      const bool left = xy.first < 16;
      EXPECT_NEAR(at(xy.first, xy.second)[0], left ? 255 : 0, 1) << xy.first << "," << xy.second;
      EXPECT_NEAR(at(xy.first, xy.second)[1], left ? 0 : 128, 1) << xy.first << "," << xy.second;
      EXPECT_NEAR(at(xy.first, xy.second)[2], left ? 0 : 191, 2) << xy.first << "," << xy.second;
    }
    // A magnitude of 4 texels: at time 0 row 1 reads 4 to its right (the edge moves left), row 4
    // 4 to its left (the edge moves right).
    fx.magnitude = 4.0f / kWidth;
    edgeScene();
    DrawView();
    p = frame.Pixels();
    // Row 1 reads 4 columns to its right: column 11 sees 15, the last red one, and column 12 sees
    // 16, the first teal one. In row 4 it is the other way round: column 19 sees 15 and column 20
    // sees 16.
    EXPECT_NEAR(at(11, 1)[0], 255, 1);
    EXPECT_NEAR(at(12, 1)[0], 0, 1) << "teal drawn over the edge's left";
    EXPECT_NEAR(at(12, 1)[2], 191, 2);
    EXPECT_NEAR(at(19, 4)[0], 255, 1) << "red drawn over the edge's right";
    EXPECT_NEAR(at(20, 4)[0], 0, 1);
    // Even a full shift of 4 keeps these points on their own side: column 2 reads at most 6 and
    // column 28 at least 24. They hold whatever the ripple does in row 12.
    EXPECT_NEAR(at(2, 12)[0], 255, 1) << "far from the edge nothing changes";
    EXPECT_NEAR(at(28, 12)[2], 191, 2);
  }
  ExpectNoValidationMessages(messagesBefore);
}

// The water sheeting's own technique blurs the wavered scene: a hard edge softens by a quarter on
// either side, pixels away from it keep their colours, and the flame overlay keeps the edge hard.
TEST_F(ScenePassesOnDevice, VulkanTheWaterSheetingBlursTheSceneItWavers) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  // Replaces the material of the same name that SetUp made on the plain overlay set. This must be
  // done before the first Material_Register of that name so that the new file is the one loaded.
  for (const char *path : {"techniques/watersheeting.tech", "techsets/watersheeting.techset", "shaders/watersheeting_ps"})
    files[path] = ContentFile(path);
  RawMaterial sheeting;
  sheeting.name = "watersheeting_color_distort_blur";
  sheeting.techset = "watersheeting";
  sheeting.textures.push_back({"colorMap", "$black", 0x0A, 2});
  files["materials/watersheeting_color_distort_blur"] = sheeting.Build();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1}, black[4] = {0, 0, 0, 1};
  const struct {
    gfx_overlay_fx_def_t gfx_view_info_t::*fx;
    const char *material;
    // For the sheeting, a quarter of the other side comes in at either edge pixel: 0.75 x 255 =
    // 191 at column 15 and 0.25 x 255 = 64 at column 16. The flame serves as the control and keeps
    // 255 and 0.
    int edge[2];  // the red at x = 15 and 16
  } cases[] = {{&gfx_view_info_t::waterSheeting, "watersheeting_color_distort_blur", {191, 64}},
               {&gfx_view_info_t::flame, "flamethrowerfx_color_distort_overlay_bloom", {255, 0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.material);
    ASSERT_NE(Material_Register(c.material, 0)->techniqueSet, nullptr) << LogText();
    // Resetting the records also takes the magnitude back to its default, and the case does not
    // set one. The edge is therefore not displaced, and any softening comes from the technique's
    // blur.
    view->flame = view->electricShock = view->transporter = view->waterSheeting = {};
    view->filmDef = {};
    ((*view).*(c.fx)).enabled = true;
    frame.Frame([&] {
      R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white);
      R_AddCmdDrawStretchPic(0, 0, 16, kHeight, 0, 0, 1, 1, red, white);
    });
    DrawView();
    const std::vector<uint8_t> p = frame.Pixels();
    auto redAt = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
    EXPECT_NEAR(redAt(15, 12), c.edge[0], 2);
    EXPECT_NEAR(redAt(16, 12), c.edge[1], 2);
    EXPECT_NEAR(redAt(13, 12), 255, 1) << "away from the edge nothing changes";
    EXPECT_NEAR(redAt(18, 12), 0, 1);
  }
  ExpectNoValidationMessages(messagesBefore);
}

// The float-Z pass sets its target to "far" with the client's viewport quad and "shadowclear" over
// the scene viewport only. Here the float-Z target is the frame and the case's "shadowclear" draws
// black, so the quad shows against the pass's white clear; the quad follows the viewport.
TEST_F(ScenePassesOnDevice, VulkanTheFloatZPassClearsOnlyTheSceneViewportWithTheViewportQuad) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  RawMaterial clear;
  clear.name = "shadowclear";
  clear.techset = "screen";
  clear.textures.push_back({"colorMap", "$black", 0x0A, 2});
  files["materials/shadowclear"] = clear.Build();
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("shadowclear", 0)->techniqueSet, nullptr) << LogText();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  // The left half, the right half and an inset rectangle of columns 8 to 23 and rows 6 to 17. The
  // columns listed are those directly at the borders: 8 and 23 inside, 7 and 24 outside. The first
  // two would not catch a wrong vertical position or size; the third has its own.
  const struct {
    gfx_viewport_t viewport;
    int dark[2], light[2];  // columns inside and outside the viewport
  } cases[] = {{{0, 0, 16, static_cast<int>(kHeight)}, {0, 15}, {16, 31}},
               {{16, 0, 16, static_cast<int>(kHeight)}, {16, 31}, {0, 15}},
               {{8, 6, 16, 12}, {8, 23}, {7, 24}}};
  for (const auto &c : cases) {
    view->sceneViewport = c.viewport;
    // Grey differs from both the quad's black and the pass's white, so a pixel that neither
    // reached would fail on either side of the viewport.
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white); });
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    DrawView();
    // Emptied straight after the draw, because the entry is what switches the pass on; the last
    // part of the case relies on its being empty.
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z] = {};
    const std::vector<uint8_t> p = frame.Pixels();
    auto red = [&](int x, int y) { return static_cast<int>(p[(y * kWidth + x) * 4]); };
    // The middle row of the viewport, for the inset one 6 + 12 / 2 = 12. The extra check below the
    // loops looks at the viewport's last row, for the inset one at (9, 17), so a quad that stops
    // short of the bottom fails.
    const int y = c.viewport.y + c.viewport.height / 2;
    for (int x : c.dark) EXPECT_EQ(red(x, y), 0) << "inside at " << x << "," << y;
    for (int x : c.light) EXPECT_EQ(red(x, y), 255) << "outside at " << x << "," << y;
    EXPECT_EQ(red(c.viewport.x + 1, c.viewport.y + c.viewport.height - 1), 0);
  }
  // Without a float-Z target nothing is drawn: the picture stays as it was.
  view->sceneViewport = {0, 0, 16, static_cast<int>(kHeight)};
  frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white); });
  DrawView();
  const std::vector<uint8_t> p = frame.Pixels();
  // The point lies inside the scene viewport, where the quad would have made it black. The
  // unchanged 128 shows that neither the clear nor the quad ran.
  EXPECT_NEAR(p[(12 * kWidth + 2) * 4], 128, 1);
  ExpectNoValidationMessages(messagesBefore);
}

// The frame-based blur lays the saved screen over the scene by its weight; before anything was
// saved it draws nothing.
TEST_F(ScenePassesOnDevice, VulkanTheFrameBasedBlurLaysTheSavedScreenOverTheSceneByItsWeight) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  ASSERT_NE(Material_Register("motionblurframebased", 0)->techniqueSet, nullptr) << LogText();
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  auto redScene = [&] { frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, red, white); }); };
  auto centre = [&] {
    const std::vector<uint8_t> p = frame.Pixels();
    const uint8_t *c = &p[(12 * kWidth + 16) * 4];
    return std::vector<int>{c[0], c[1], c[2]};
  };
  gfx_post_plan_t plan;
  plan.constants = {};
  // This material takes its blend weight from the third component, the same place where the
  // directional filter above has its step length.
  plan.constants.motionblurDirectionAndMagnitude[2] = 0.25f;
  plan.steps.push_back({POST_STEP_COPY_SCENE, nullptr, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_SCENE, 0, true,
                        0xffffffffu});
  plan.steps.push_back({POST_STEP_DRAW, "motionblurframebased", R_RENDERTARGET_SCENE, 0, 0, true, 0xffffffffu});
  auto runPlan = [&] {
    ASSERT_EQ(dx.device->BeginFrame(), GPU_OK);
    ASSERT_TRUE(RB_RunPostEffectPlan(plan, *view));
    ASSERT_EQ(dx.device->Present(), GPU_OK);
  };
  redScene();
  runPlan();
  // Must run before the save below: it checks the state in which this device has no saved screen.
  // The draw then has to leave the red exactly as it was.
  EXPECT_EQ(centre(), (std::vector<int>{255, 0, 0})) << "nothing saved on this device yet";
  // A blue screen saved, then a red scene: a quarter of the blue over it.
  frame.Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, blue, white);
    // Queued after the blue picture in the same frame, so the saved image holds the blue. Painting
    // red afterwards changes the frame but not what was saved.
    R_AddCmdSaveScreen(0);
  });
  redScene();
  runPlan();
  std::vector<int> c = centre();
  // Three quarters of the red remain, 0.75 x 255 = 191, with a quarter of the blue over them, 0.25
  // x 255 = 64.
  EXPECT_NEAR(c[0], 191, 2);
  EXPECT_NEAR(c[2], 64, 2);
  // Through the view's chain: the frame-based flags with a weight of a half.
  Dvar_SetFromStringByName("r_motionblur_enable", "1");
  Dvar_SetFromStringByName("r_blur_allowed", "1");
  view->motionBlur.frameBased = view->motionBlur.frameBasedSecond = true;
  view->motionBlur.frameBasedValue = 0.5f;
  redScene();
  DrawView();
  c = centre();
  // The blue saved earlier is still the saved screen, and the weight now comes from the view, not
  // the hand-made plan. Half of each colour gives 128 and 128.
  EXPECT_NEAR(c[0], 128, 2);
  EXPECT_NEAR(c[2], 128, 2);
  // Only the first frame-based flag: nothing is drawn.
  view->motionBlur.frameBasedSecond = false;
  redScene();
  DrawView();
  EXPECT_EQ(centre(), (std::vector<int>{255, 0, 0}));
  ExpectNoValidationMessages(messagesBefore);
}

TEST_F(ScenePassesOnDevice, VulkanTheFlareShowsWhileTheSunIsSeenAndFadesOutOnceAWallCoversIt) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  frame.Use(MakeDevice(frame.instance.get(), kWidth, kHeight), kWidth, kHeight);
  material_t *white = Material_Register("white", 0);
  ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  const float black[4] = {0, 0, 0, 1};
  gfx_sun_fx_t &fx = *R_WorldSunFx();
  fx = {};
  fx.valid = 1;
  fx.flareMaterial = white;
  fx.sunFxPosition[0] = 1;  // straight ahead
  // The sun straight ahead gives a dot product of 1, above flareMaxDot, so the angle does not
  // weaken the flare. What changes from frame to frame is then the fade alone.
  fx.flareMinDot = 0.5f;
  fx.flareMaxDot = 0.9f;
  fx.flareMaxAlpha = 1;
  fx.flareMaxSize = 200;
  fx.flareFadeOutTime = 30;
  view->sunEffectScale = 1;
  // Without a device query the sight trace decides: a wall is a blocked trace.
  gfx_hooks.sunSightTrace = BlockedSightTrace;
  g_sunBlocked = 0;
  auto middle = [&] {
    // The fade is measured in scene time, so each reading must move the clock on before it draws.
    // With steps of 10 against a fade-out time of 30, the flare takes three frames to go.
    view->sceneTimeMsec += 10;
    frame.Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, black, white); });
    DrawView();
    const std::vector<uint8_t> p = frame.Pixels();
    EXPECT_EQ(p[(2 * kWidth + 2) * 4], 0) << "the flare stays about the sun";
    return static_cast<int>(p[(12 * kWidth + 16) * 4]);
  };
  EXPECT_NEAR(middle(), 255, 1) << "seen: the flare at full strength";
  EXPECT_NEAR(middle(), 255, 1);
  g_sunBlocked = 1;
  // The initialisers in one declaration are evaluated in order, each finished before the next
  // begins, so the three frames are drawn one after another. The strength goes 255 x 2/3 = 170,
  // 255 x 1/3 = 85, then 0.
  const int first = middle(), second = middle(), third = middle();
  EXPECT_NEAR(first, 170, 2) << "a third of the way out after 10 of 30 ms";
  EXPECT_NEAR(second, 85, 2);
  EXPECT_EQ(third, 0) << "gone three frames after the wall";
  g_sunBlocked = 0;
  // The case sets a fade-out time only, so the fade-in time is still the zero from the cleared
  // record. The first frame after the wall is gone must therefore show the full flare instead of
  // climbing back in steps.
  EXPECT_NEAR(middle(), 255, 1) << "back at once with no fade-in time";
  ExpectNoValidationMessages(messagesBefore);
}
}  // namespace
