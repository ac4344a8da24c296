// The shadow cookies' passes on the null device: per cookie its casters drawn into the cookie target
// through the cookie's view, the target copied for the receivers, then the receivers drawn into the
// scene reading the copy through the cookie's texture-space matrix with its fade; and the cookies
// that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_image.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_sun.h"
#include "gfx/r_tables.h"
#include "gfx/rb_cookie.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_null_device.h"
#include "gfx/rb_post.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_tess.h"

namespace {
// What one drawn run saw: its technique, the target bound, the first surface's index in its list,
// the matrices it was drawn through, the cookie's lookup, image and constants.
struct Drawn {
  int techType, target;
  uint32_t index;
  float viewProjection[4][4];
  float lookup[4][4];
  const gfx_image_t *cookieImage;
  float shadowParms[4];
  float sun[4];
  size_t logSize;  // the device log's length when it was drawn
};
std::vector<Drawn> g_drawn;
const gpu_null_script_t *g_script;

uint32_t Record(const rb_walk_context_t &c, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) {
  Drawn d{};
  d.techType = c.state->techType;
  d.target = c.state->renderTargetId;
  d.index = c.index;
  memcpy(d.viewProjection, c.source->viewProjectionMatrix, sizeof(d.viewProjection));
  memcpy(d.lookup, c.source->lightInputMatrix, sizeof(d.lookup));
  d.cookieImage = c.source->codeImages[6];
  memcpy(d.shadowParms, c.source->vectors[CONST_SRC_CODE_SHADOW_PARMS], sizeof(d.shadowParms));
  memcpy(d.sun, c.source->vectors[36], sizeof(d.sun));
  d.logSize = g_script->log.size();
  g_drawn.push_back(d);
  return 1;
}

class CookiePasses : public ::testing::Test {
 protected:
  void SetUp() override {
    nulldevice::StartPassDvars();
    // The frame record taken below starts the model scene's frame, which keeps the skinned-vertex
    // cache's setting until the next one: these cases skin nothing, and a later case of the process
    // drawing animated models without the cache's buffer must not find it on.
    Dvar_SetBoolByName("r_skinCache", false);
    script.adapters[0].formatRenderable[GPU_FORMAT_RGBA8] = true;
    script.adapters[0].formatRenderable[GPU_FORMAT_D24S8] = true;
    g_script = &script;
    instance = Gpu_CreateNullInstance(&script);
    // The cookie's copy is made on the renderer's device.
    ASSERT_NO_FATAL_FAILURE(nulldevice::UseDevice(instance.get(), 64, 64));
    savedMode = gfxLightingMode;
    savedSamples = dx.multiSampleType;
    gfxLightingMode = 3;
    dx.multiSampleType = 0;
    R_InitSamplerStates();
    R_InitDeviceState(&state, dx.device.get());
    R_InitCmdBufSourceState(&source);
    ASSERT_EQ(dx.device->CreateImage(64, 64, GPU_FORMAT_RGBA8, 1, &scene), GPU_OK);
    ASSERT_EQ(dx.device->CreateImage(128, 128, GPU_FORMAT_RGBA8, 1, &cookie), GPU_OK);
    ASSERT_EQ(dx.device->CreateImage(128, 128, GPU_FORMAT_D24S8, 1, &cookieDepth), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, scene, 0, 64, 64, false, false};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE] = {nullptr, cookie, cookieDepth, 128, 128, false, false};
    RB_ResetTessTable();
    for (rb_tess_fn &fn : rb_tessTable) fn = Record;
    g_drawn.clear();
    // One material with a one-pass caster and receiver technique.
    technique.name = "t";
    technique.passCount = 1;
    technique.passes = passes;
    set.name = "cookie_set";
    set.techniques[TECHNIQUE_SHADOWCOOKIE_CASTER] = &technique;
    set.techniques[TECHNIQUE_SHADOWCOOKIE_RECEIVER] = &technique;
    material.name = "cookie_material";
    material.techniqueSet = &set;
    sorted[0] = &material;
    Material_SetSortedMaterials(sorted, 1);
    surfaces = R_FrameSurfaces();
    R_ResetFrameSurfaces(surfaces);
    // Eight keys of material 0 (whatever an earlier frame left in the array).
    for (int i = 0; i < 8; ++i) surfaces->drawSurfs[i] = 0;
    surfaces->drawSurfCount = 8;
    view = std::make_unique<gfx_view_info_t>();
    view->sceneViewport = {0, 0, 64, 64};
    view->scissorViewport = {0, 0, 64, 64};
    view->shadowType = 1;
    view->sunPosition[2] = 2;  // straight up, twice the unit length
    for (gfx_draw_list_info_t &list : view->drawLists) list.baseTechType = TECHNIQUE_LIT;
    // A record an earlier view at this address left is not this view's.
    R_ViewCookies(view.get()) = {};
    RB_SetSceneTrace(&trace);
  }
  void TearDown() override {
    RB_SetSceneTrace(nullptr);
    RB_ResetTessTable();
    Material_SetSortedMaterials(nullptr, 0);
    R_ViewCookies(view.get()) = {};
    gfxLightingMode = savedMode;
    dx.multiSampleType = savedSamples;
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE] = {};
    RB_ReleaseRenderTargetImages();
    R_ResetFrameSurfaces(surfaces);
    backEnd.frame = nullptr;
    gfxCmdBufState = gfx_cmd_buf_state_t{};
    dx.device.reset();
  }
  // Cookie `c` with its caster pass over surfaces [casterFirst, +casters) and its receiver pass over
  // [receiverFirst, +receivers), its view a scale of `scale` on every axis.
  void AddCookie(int c, float fade, float scale, int casterFirst, int casters, int receiverFirst, int receivers) {
    gfx_view_cookies_t &cookies = R_ViewCookies(view.get());
    cookies.set.count = std::max(cookies.set.count, c + 1);
    gfx_cookie_t &cookie = cookies.set.cookies[c];
    gfx_view_parms_t &parms = cookies.set.views[c];
    parms = {};
    for (int k = 0; k < 4; ++k) parms.viewProjectionMatrix[k][k] = parms.viewMatrix[k][k] = k < 3 ? scale : 1;
    for (int k = 0; k < 4; ++k) parms.projectionMatrix[k][k] = 1;
    cookie.view = &parms;
    cookie.fade = fade;
    R_CookieMatrix(parms.viewProjectionMatrix, cookie.matrix);
    cookies.passes[cookies.passCount++] = {TECHNIQUE_SHADOWCOOKIE_CASTER, casterFirst, casters, c};
    cookies.passes[cookies.passCount++] = {TECHNIQUE_SHADOWCOOKIE_RECEIVER, receiverFirst, receivers, c};
  }
  std::vector<std::string> Draw() {
    trace.clear();
    g_drawn.clear();
    script.log.clear();
    RB_DrawSceneView(view.get(), &source, &state);
    return trace;
  }
  // The trace from the lit pass's walk to the resolve after it.
  static std::vector<std::string> CookieSteps(const std::vector<std::string> &t) {
    auto lit = std::find(t.begin(), t.end(), "walk lit 8 0");
    auto resolve = std::find(lit, t.end(), "resolve");
    return lit < resolve ? std::vector<std::string>(lit + 1, resolve - 1) : std::vector<std::string>{};
  }

  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  gfx_cmd_buf_state_t state{};
  gfx_cmd_buf_source_state_t source{};
  gpu_image_t scene = 0, cookie = 0, cookieDepth = 0;
  material_pass_t passes[1] = {};
  material_technique_t technique{};
  techset_t set{};
  material_t material{};
  material_t *sorted[1] = {};
  gfx_frame_surfaces_t *surfaces = nullptr;
  std::unique_ptr<gfx_view_info_t> view;
  std::vector<std::string> trace;
  int savedMode = 0, savedSamples = 0;
};

// Two cookies: each one's casters into the cookie target through its own view, cleared first; the
// target copied; then its receivers into the scene through the camera, reading the copy through the
// cookie's matrix with its fade, the strength and the sun's unit direction; the second cookie after
// the first's receivers, its own copy made between.
TEST_F(CookiePasses, EachCookieDrawsItsCastersIntoTheCookieThenItsReceiversIntoTheScene) {
  AddCookie(0, 1.0f, 0.5f, 0, 2, 2, 3);
  AddCookie(1, 0.25f, 0.125f, 5, 1, 6, 2);
  for (int k = 0; k < 4; ++k) view->viewParms.viewProjectionMatrix[k][k] = 3;
  const std::vector<std::string> steps = CookieSteps(Draw());
  const std::vector<std::string> expected = {
      "cookie 0 casters 2 receivers 3", "target 10", "clear 3", "walk cookie 55 2", "target 2", "walk cookie 56 3",
      "cookie 1 casters 1 receivers 2", "target 10", "clear 3", "walk cookie 55 1", "target 2", "walk cookie 56 2",
  };
  EXPECT_EQ(steps, expected);
  const gfx_view_cookies_t &cookies = R_ViewCookies(view.get());
  // One run a surface (the recorder consumes one at a time).
  struct Want {
    int techType, target, cookie;
  } const wants[] = {{55, 10, 0}, {55, 10, 0}, {56, 2, 0}, {56, 2, 0}, {56, 2, 0},
                     {55, 10, 1}, {56, 2, 1}, {56, 2, 1}};
  ASSERT_EQ(g_drawn.size(), std::size(wants));
  for (size_t i = 0; i < g_drawn.size(); ++i) {
    const Drawn &d = g_drawn[i];
    const Want &w = wants[i];
    const gfx_cookie_t &c = cookies.set.cookies[w.cookie];
    EXPECT_EQ(d.techType, w.techType) << i;
    EXPECT_EQ(d.target, w.target) << i;
    if (w.techType == TECHNIQUE_SHADOWCOOKIE_CASTER) {
      EXPECT_EQ(memcmp(d.viewProjection, c.view->viewProjectionMatrix, sizeof(d.viewProjection)), 0)
          << i << ": the caster through the cookie's view";
    } else {
      EXPECT_EQ(d.viewProjection[0][0], 3) << i << ": the receiver through the camera";
      EXPECT_EQ(memcmp(d.lookup, c.matrix, sizeof(d.lookup)), 0) << i << ": the cookie's texture-space matrix";
      ASSERT_NE(d.cookieImage, nullptr) << i;
      EXPECT_EQ(d.cookieImage->width, 128) << i;
      EXPECT_EQ(d.shadowParms[0], c.fade) << i;
      EXPECT_EQ(d.shadowParms[1], RB_COOKIE_SHADOW_STRENGTH) << i;
      EXPECT_EQ(d.sun[2], 1.0f) << i << ": the sun's unit direction";
      EXPECT_EQ(d.sun[3], 2.0f) << i << ": and its length";
    }
  }
  // The target is copied after each cookie's casters and before its receivers.
  const std::string copy = "CopyImageToTexture " + std::to_string(cookie) + " ";
  const auto copies = [&](size_t end) {
    return std::count_if(script.log.begin(), script.log.begin() + static_cast<long>(end),
                         [&](const std::string &l) { return l.rfind(copy, 0) == 0; });
  };
  EXPECT_EQ(copies(g_drawn[1].logSize), 0) << "no copy before the first cookie's casters are drawn";
  EXPECT_EQ(copies(g_drawn[2].logSize), 1);
  EXPECT_EQ(copies(g_drawn[5].logSize), 1) << "the second cookie's casters before its copy";
  EXPECT_EQ(copies(g_drawn[6].logSize), 2);
  // The cookie's clear sets its colour to the far end.
  EXPECT_TRUE(std::find(script.log.begin(), script.log.end(), "Clear " + std::to_string(cookie) + " 1 1 1 1") !=
              script.log.end());
}

// Cookies that darken nothing draw nothing and switch no target: no receivers, no casters, faded
// out, a pass outside the frame's surfaces, a receiver pass of another cookie; a view drawing shadow
// maps, or one without lighting, has no cookie steps at all.
TEST_F(CookiePasses, CookiesWithNothingToDarkenDrawNothing) {
  struct Case {
    const char *what;
    float fade;
    int casterFirst, casters, receiverFirst, receivers;
    int shadowType, lightingMode;
    bool pairBroken;
    std::vector<std::string> steps;
  } const cases[] = {
      {"no receivers", 1, 0, 2, 2, 0, 1, 3, false, {"cookie 0 casters 2 receivers 0"}},
      {"no casters", 1, 0, 0, 2, 3, 1, 3, false, {"cookie 0 casters 0 receivers 3"}},
      {"faded out", 0, 0, 2, 2, 3, 1, 3, false, {"cookie 0 casters 2 receivers 3"}},
      {"casters past the frame's surfaces", 1, 6, 4, 2, 3, 1, 3, false, {"cookie 0 casters 0 receivers 3"}},
      {"receivers before the array", 1, 0, 2, -1, 3, 1, 3, false, {"cookie 0 casters 2 receivers 0"}},
      {"a pair of two cookies (the second one's own pair is empty)", 1, 0, 2, 2, 3, 1, 3, true,
       {"cookie 1 casters 0 receivers 0"}},
      {"shadow maps", 1, 0, 2, 2, 3, 2, 3, false, {}},
  };
  for (const Case &c : cases) {
    R_ViewCookies(view.get()) = {};
    AddCookie(0, c.fade, 0.5f, c.casterFirst, c.casters, c.receiverFirst, c.receivers);
    if (c.pairBroken) {
      AddCookie(1, 1, 0.5f, 0, 0, 0, 0);
      R_ViewCookies(view.get()).passes[1].cookie = 1;
    }
    view->shadowType = c.shadowType;
    EXPECT_EQ(CookieSteps(Draw()), c.steps) << c.what;
    EXPECT_TRUE(g_drawn.empty()) << c.what;
  }
  // Outside full lighting the recipe has no cookie steps to take.
  view->shadowType = 1;
  R_ViewCookies(view.get()) = {};
  AddCookie(0, 1, 0.5f, 0, 2, 2, 3);
  gfxLightingMode = 1;
  const std::vector<std::string> t = Draw();
  EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](const std::string &l) { return l.rfind("cookie ", 0) == 0; }));
  EXPECT_TRUE(g_drawn.empty());
}

// Without a cookie target on the device the casters have nowhere to go and the receivers no copy to
// read: no target is selected, nothing is drawn, and the scene is left as the lit pass drew it.
TEST_F(CookiePasses, WithoutACookieTargetNothingIsDrawn) {
  gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE] = {};
  AddCookie(0, 1, 0.5f, 0, 2, 2, 3);
  const std::vector<std::string> steps = CookieSteps(Draw());
  EXPECT_EQ(steps, (std::vector<std::string>{"cookie 0 casters 2 receivers 3"}));
  EXPECT_TRUE(g_drawn.empty());
  const std::string copy = "CopyImageToTexture " + std::to_string(cookie) + " ";
  EXPECT_TRUE(std::none_of(script.log.begin(), script.log.end(),
                           [&](const std::string &l) { return l.rfind(copy, 0) == 0; }));
}
}  // namespace
