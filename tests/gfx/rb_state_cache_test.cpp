// The back end's state cache on the null device: which device calls each change makes, the
// sampler words, render targets, viewports and depth bias; pass setup's versioned constants; the
// gamma and technique-type tables; code matrices; the device-call log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/spine_test_support.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_state.h"

namespace {
// Copies the float's bytes rather than converting its value, because Direct3D render states carry
// floats as 32-bit integers and the device log prints them so. Bits(-1.0f) is 0xBF800000, which a
// call string shows as 3212836864.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Puts the state cache on a null device that records each call as text in script.log. A test
// changes state or source, then compares Calls() with the exact strings it expects, so an extra
// call fails as surely as a missing one.
class StateCache : public ::testing::Test {
 protected:
  // The metrics are filled in before R_InitSamplerStates, which builds its table from them. The
  // log is emptied last, so the first Calls() of a test holds nothing from the set-up.
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_RegisterDvars();
    // Saved ahead of the ASSERT below: gtest still runs TearDown when SetUp fails, and it would
    // otherwise put back zeroed metrics.
    savedMetrics = gfxMetrics;
    gfxMetrics = {};
    gfxMetrics.maxAnisotropy = 16;
    gfxMetrics.slopeScaleDepthBias = true;
    for (bool &f : script.adapters[0].formatRenderable) f = true;
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 64;
    params.height = 64;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    R_InitSamplerStates();
    R_InitDeviceState(&state, device.get());
    R_InitCmdBufSourceState(&source);
    script.log.clear();
  }
  void TearDown() override {
    gfxMetrics = savedMetrics;
    // The render-target table is global and outlives the fixture, so entries a test filled in are
    // emptied for the next one.
    for (gfx_render_target_t &t : gfxRenderTargets) t = {};
  }
  void SetFloat(const char *name, float v) { Dvar_SetFloatFromSource(Dvar_FindVar(name), v, DVAR_SOURCE_INTERNAL); }
  void SetInt(const char *name, int v) { Dvar_SetIntFromSource(Dvar_FindVar(name), v, DVAR_SOURCE_INTERNAL); }
  // The device calls made since the last look.
  std::vector<std::string> Calls() {
    // The swap hands over the log and leaves it empty, so reading is destructive: a second look
    // without work in between returns nothing.
    std::vector<std::string> calls;
    calls.swap(script.log);
    return calls;
  }
  gfx_cmd_buf_context_t Context() { return {&source, &state}; }

  // Declared before the instance and the device because members are destroyed in reverse order:
  // the script, whose address the instance was given, goes after both.
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  gfx_cmd_buf_state_t state{};
  gfx_cmd_buf_source_state_t source{};
  gfx_metrics_t savedMetrics{};
};

constexpr uint32_t kWrite = GFXS0_COLORWRITE_RGB | GFXS0_COLORWRITE_ALPHA;
// Agrees with the initial device state in the colour-write, alpha-test and cull fields, so a word
// built on it differs only by what a case adds.
constexpr uint32_t kBase0 = kWrite | GFXS0_ATEST_DISABLE | GFXS0_CULL_NONE;

// Packs one blend half: source factor in bits 0-3, destination in 4-7, operation from bit 8.
// Blend(5, 6, 1) is 0x165. Shifted left by 16 the same layout describes alpha; factors must stay
// below 16 or they spill into the next field.
uint32_t Blend(uint32_t src, uint32_t dst, uint32_t op) { return src | dst << 4 | op << 8; }

// Word-0 and word-1 changes from the initial state: each case's device calls, exactly.
TEST_F(StateCache, PassWordsSendOnlyWhatTheDeviceLacks) {
  struct Case {
    const char *what;
    int word;
    uint32_t bits;
    std::vector<std::string> calls;
  };
  // The sent stencil values are the field values plus one: pass 2 goes out as STENCILPASS 3 and
  // function 7 as STENCILFUNC 8, while the fail fields left at 0 go out as 1.
  const uint32_t stencilFront =
      2u | GFXS1_STENCIL_FRONT_ENABLE | 2u << GFXS1_STENCIL_FRONT_PASS_SHIFT | 7u << GFXS1_STENCIL_FRONT_FUNC_SHIFT;
  // Every list is the complete difference from a freshly initialised state, in sending order. That
  // is why GT0 has no ALPHAREF call while GE128 does, and why factors or a depth function whose
  // feature is off give an empty list.
  const std::vector<Case> cases = {
      {"blend factors with blending off", 0, kBase0 | Blend(5, 6, 0) | Blend(3, 4, 0) << 16, {}},
      {"alpha blend operation 0 takes the colour's",
       0,
       kBase0 | Blend(5, 6, 1),
       {"SetRenderState ALPHABLENDENABLE 1", "SetRenderState BLENDOP 1", "SetRenderState SRCBLEND 5",
        "SetRenderState DESTBLEND 6", "SetRenderState BLENDOPALPHA 1", "SetRenderState SRCBLENDALPHA 5",
        "SetRenderState DESTBLENDALPHA 6"}},
      {"colour write alpha only",
       0,
       GFXS0_COLORWRITE_RGB | GFXS0_ATEST_DISABLE | GFXS0_CULL_NONE,
       {"SetRenderState COLORWRITEENABLE 7"}},
      {"alpha test GT0",
       0,
       kWrite | GFXS0_CULL_NONE | 1u << GFXS0_ATEST_SHIFT,
       {"SetRenderState ALPHATESTENABLE 1", "SetRenderState ALPHAFUNC 5"}},
      {"alpha test GE128",
       0,
       kWrite | GFXS0_CULL_NONE | 3u << GFXS0_ATEST_SHIFT,
       {"SetRenderState ALPHATESTENABLE 1", "SetRenderState ALPHAFUNC 7", "SetRenderState ALPHAREF 128"}},
      {"back-face culling", 0, kWrite | GFXS0_ATEST_DISABLE | GFXS0_CULL_BACK, {"SetRenderState CULLMODE 3"}},
      {"two-sided stencil off: back faces get the front's",
       1,
       stencilFront,
       {"SetRenderState STENCILENABLE 1", "SetRenderState STENCILPASS 3", "SetRenderState STENCILFAIL 1",
        "SetRenderState STENCILZFAIL 1", "SetRenderState CCW_STENCILPASS 3", "SetRenderState CCW_STENCILFAIL 1",
        "SetRenderState CCW_STENCILZFAIL 1", "SetRenderState STENCILFUNC 8", "SetRenderState CCW_STENCILFUNC 8"}},
      {"depth test less with write",
       1,
       GFXS1_DEPTHWRITE | GFXS1_DEPTHTEST_LESS,
       {"SetRenderState ZWRITEENABLE 1", "SetRenderState ZENABLE 1", "SetRenderState ZFUNC 2"}},
      {"depth function while the test is off", 1, GFXS1_DEPTHTEST_DISABLE | GFXS1_DEPTHTEST_EQUAL, {}},
      {"slope-scaled polygon offset",
       1,
       2u | 1u << GFXS1_POLYGON_OFFSET_SHIFT,
       {"SetRenderState SLOPESCALEDEPTHBIAS " + std::to_string(Bits(-1.0f)),
        "SetRenderState DEPTHBIAS " + std::to_string(Bits(-1.0f / 65536.0f))}},
  };
  for (const Case &c : cases) {
    // Each case starts over from the initial state; without this the calls would depend on what
    // the case before it left in the cache.
    R_InitDeviceState(&state, device.get());
    script.log.clear();
    if (c.word == 0) R_ChangeState_0(&state, c.bits);
    else R_ChangeState_1(&state, c.bits);
    state.refStateBits[c.word] = c.bits;
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  // After the alpha-blend case the active word holds the colour factors for alpha.
  R_InitDeviceState(&state, device.get());
  // The requested alpha half is 0, yet bits 16-26 of the active word must read 0x165, the same as
  // the colour half. The active word records what the device holds, not what the caller asked for.
  R_ChangeState_0(&state, kBase0 | Blend(5, 6, 1));
  EXPECT_EQ(state.activeStateBits[0] >> 16 & 0x7FF, Blend(5, 6, 1));
}

// Switching blending off leaves the factors and operations both in the device and in the active
// word. Had the cache forgotten them, the last change would cost all seven calls of the
// alpha-blend case above instead of one.
TEST_F(StateCache, DisabledBlendKeepsFactorsSoReenablingCostsOneCall) {
  R_ChangeState_0(&state, kBase0 | Blend(5, 6, 1));
  // The test stores the reference word itself after each change, so the next change is measured
  // against the word last asked for.
  state.refStateBits[0] = kBase0 | Blend(5, 6, 1);
  R_ChangeState_0(&state, kBase0);
  state.refStateBits[0] = kBase0;
  script.log.clear();
  R_ChangeState_0(&state, kBase0 | Blend(5, 6, 1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState ALPHABLENDENABLE 1"}));
}

TEST_F(StateCache, WithoutSlopeBiasOnlyTheDoubledDepthBiasIsSent) {
  gfxMetrics.slopeScaleDepthBias = false;
  // Offset 2 gives -2/65536, and the missing slope term is made up for by doubling that to
  // -4/65536. These are exact binary fractions, so comparing the bit patterns is sound.
  R_ChangeState_1(&state, 2u | 2u << GFXS1_POLYGON_OFFSET_SHIFT);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState DEPTHBIAS " +
                                               std::to_string(Bits(2.0f * (-1.0f * 2.0f / 65536.0f)))}));
}

TEST_F(StateCache, SamplersSendOnceAndTheNearestOverrideKeepsTheMipMode) {
  gfx_image_t image;
  image.name = "test";
  // In this byte 2 in the low bits is the linear filter and 0x08 the nearest mip level; no clamp
  // bit is set, hence wrap.
  R_SetSampler(&source, &state, 0, 0x0A, &image);  // linear, nearest mip level, wrap
  const std::vector<std::string> first = Calls();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], "SetTexture 0 0");
  R_SetSampler(&source, &state, 0, 0x0A, &image);
  EXPECT_TRUE(Calls().empty()) << "the same image and byte again";
  source.forceNearestFilter = true;
  // The override replaces only the filter bits: 0x12 becomes 0x11, with the mip bit 0x10 kept. A
  // fresh stage already filters nearest, so besides the texture just the mip filter has to be
  // sent.
  R_SetSampler(&source, &state, 1, 0x12, &image);  // trilinear: sent as nearest with blended levels
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTexture 1 0", "SetSamplerState 1 MIPFILTER 2"}));
  EXPECT_EQ(state.samplerState[1], 0x11);
  // The sampler words: the byte's filter and mip bits from the table, the clamp bits as addresses.
  const uint32_t word = R_SamplerWord(0x62);  // linear, no mipmaps, clamp U and V
  EXPECT_EQ(word >> 8 & 0xF, 2u);
  EXPECT_EQ(word >> 16 & 0xF, 0u);
  EXPECT_EQ(word >> 20 & 3, 3u);
  EXPECT_EQ(word >> 22 & 3, 3u);
  EXPECT_EQ(word >> 24 & 3, 1u);
}

// What a draw samples with is the sampler word whole: both filters, the mip filter, the anisotropy
// and the mip bias.
TEST_F(StateCache, ADrawSamplesWithTheWholeSamplerWord) {
  gfx_image_t image;
  image.name = "test";
  struct Case {
    const char *what;
    uint8_t byte;
    gpu_sampler_t want;
  };
  // Argument order is minification filter, magnification filter, mip filter, anisotropy, bias,
  // clamp in U; the rows of the case table are read against it.
  const auto sampler = [](uint8_t filter, uint8_t mag, uint8_t mip, uint8_t aniso, float bias, uint8_t clampU) {
    gpu_sampler_t s;
    s.filter = filter, s.magFilter = mag, s.mip = mip, s.maxAnisotropy = aniso, s.mipBias = bias, s.clampU = clampU;
    return s;
  };
  const Case cases[] = {
      {"nearest", 0x01, sampler(0, 0, 0, 1, 0.5f, 0)},
      {"trilinear, clamped in U", 0x32, sampler(1, 1, 2, 1, 0.5f, 1)},
      // Anisotropic minification (4 taps) with linear magnification, no mipmaps.
      {"anisotropic", 0x04, sampler(2, 1, 0, 4, 0.5f, 0)},
  };
  gfxMetrics.hasAnisotropicMinFilter = true;
  // The table has to be rebuilt after the metric changes, since the one from SetUp was made
  // without anisotropic minification and the last case expects it.
  R_InitSamplerStates();
  dxMipBias = 0.5f;
  for (const Case &c : cases) {
    R_InitDeviceState(&state, device.get());
    R_SetSampler(&source, &state, 0, c.byte, &image);
    // The image has no texture of its own, so id 1 is bound directly on the device; the draw then
    // carries exactly one texture whose sampler can be inspected.
    device->SetTexture(0, 1);
    const gpu_draw_t draw = device->DrawFromState(3, 0, 1);
    ASSERT_EQ(draw.textures.size(), 1u) << c.what;
    const gpu_sampler_t &got = draw.textures[0].sampler;
    EXPECT_EQ(got.filter, c.want.filter) << c.what;
    EXPECT_EQ(got.magFilter, c.want.magFilter) << c.what;
    EXPECT_EQ(got.mip, c.want.mip) << c.what;
    EXPECT_EQ(got.maxAnisotropy, c.want.maxAnisotropy) << c.what;
    EXPECT_FLOAT_EQ(got.mipBias, c.want.mipBias) << c.what;
    EXPECT_EQ(got.clampU, c.want.clampU) << c.what;
  }
  // The fixture does not restore dxMipBias, so the test resets it by hand, then rebuilds the
  // sampler table from the metric it has switched off again.
  dxMipBias = 0;
  gfxMetrics.hasAnisotropicMinFilter = false;
  R_InitSamplerStates();
}

TEST_F(StateCache, ATargetSharingTheColourSendsOnlyItsDepthAndKeepsTheViewport) {
  // Both targets have colour surface 5 and the same size and differ only in depth, 6 against 7.
  // This lets the switch skip the colour call, which in Direct3D 9 would also reset the viewport
  // to the full target.
  gfxRenderTargets[R_RENDERTARGET_SCENE] = {nullptr, 5, 6, 64, 64, false, false};
  gfxRenderTargets[R_RENDERTARGET_FLOAT_Z] = {nullptr, 5, 7, 64, 64, false, false};
  R_SetRenderTarget(R_RENDERTARGET_SCENE, &source, &state);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderTarget 5", "SetDepthStencilSurface 6"}));
  const int rect[4] = {4, 4, 20, 20};
  R_SetViewportIfChanged(rect, &state);
  // The repeated rectangle must add nothing: one SetViewport is expected for the two requests.
  R_SetViewportIfChanged(rect, &state);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetViewport 4 4 20 20 0 1"}));
  R_SetRenderTarget(R_RENDERTARGET_FLOAT_Z, &source, &state);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetDepthStencilSurface 7"}));
  EXPECT_EQ(std::vector<int>(state.viewport, state.viewport + 4), (std::vector<int>{4, 4, 20, 20}));
  R_SetRenderTarget(R_RENDERTARGET_FLOAT_Z, &source, &state);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(StateCache, ScaledViewportShrinksAboutItsCentreExceptIn2D) {
  // At 0.5 the 1280 x 720 view becomes 640 x 360, and half of what was cut off moves the origin:
  // (1280 - 640) / 2 = 320 and (720 - 360) / 2 = 180.
  SetFloat("r_scaleViewport", 0.5f);
  source.sceneViewport[2] = 1280;
  source.sceneViewport[3] = 720;
  source.viewMode = VIEW_MODE_3D;
  int rect[4];
  R_GetViewport(&source, rect);
  EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{320, 180, 640, 360}));
  source.viewMode = VIEW_MODE_2D;
  R_GetViewport(&source, rect);
  EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 0, 1280, 720}));
}

TEST_F(StateCache, DepthRangesAreTheSceneAndTheDepthHackRange) {
  // The two ranges meet at 1/64 = 0.015625: the scene uses the part from there to 1 and the depth
  // hack the part below, so what is drawn with the hack lands in front of the scene. The rectangle
  // is all zeros because no viewport was set.
  R_SetDepthRange(&state, 0);
  R_SetDepthRange(&state, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetViewport 0 0 0 0 0.015625 1", "SetViewport 0 0 0 0 0 0.015625"}));
}

// ---- Pass setup ----
// A pass whose shader reads the probe cube always gets a cube on its stage: the draw's own, else
// the black built-in (a 2-D image there is a mismatch the device refuses); other passes get none.
TEST_F(StateCache, AProbeReadingPassGetsACubeEvenWithoutItsOwn) {
  gfx_image_t probe, flat, black;
  probe.name = "probe", probe.mapType = MAPTYPE_CUBE, probe.texture = 7;
  flat.name = "flat", flat.mapType = MAPTYPE_2D, flat.texture = 8;
  black.name = "$blackcube", black.mapType = MAPTYPE_CUBE, black.texture = 9;
  gfx_image_t *const savedBlack = imageGlobals.blackCube;
  material_pass_t reads{}, ignores{};
  // Flag 1 is the one that asks for the probe. Both passes carry flag 2, which shows that another
  // sampler flag does not bind a cube.
  reads.customSamplerFlags = 1 | 2;
  ignores.customSamplerFlags = 2 | 4;
  struct Case {
    const char *what;
    const material_pass_t *pass;
    const gfx_image_t *given;
    gfx_image_t *fallback;
    const gfx_image_t *want;  // what stage 1 holds afterwards (null: nothing bound)
  };
  // A copy of the black cube with texture 0, so a fallback that exists but has nothing to bind
  // must count as no fallback.
  gfx_image_t missingTexture = black;
  missingTexture.texture = 0;
  const Case cases[] = {
      {"the draw's cube", &reads, &probe, &black, &probe},
      {"no cube", &reads, nullptr, &black, &black},
      {"a 2-D image", &reads, &flat, &black, &black},
      {"no fallback either", &reads, nullptr, nullptr, nullptr},
      {"a fallback without a texture", &reads, nullptr, &missingTexture, nullptr},
      {"a pass not reading the probe", &ignores, &probe, &black, nullptr},
      {"no pass", nullptr, nullptr, &black, nullptr},
  };
  for (const Case &c : cases) {
    R_InitDeviceState(&state, device.get());
    imageGlobals.blackCube = c.fallback;
    state.pass = c.pass;
    R_SetReflectionProbe(&source, &state, c.given);
    // The cache keeps the address of the image's texture field, so this compares which image is
    // bound, not the texture number.
    EXPECT_EQ(state.samplerTexture[1], c.want ? &c.want->texture : nullptr) << c.what;
  }
  imageGlobals.blackCube = savedBlack;
  // The passes are locals of this test, so the fixture's state must not go on pointing at them.
  state.pass = nullptr;
}

// A material, its state table and a technique of up to three passes in one object. The pointers
// lead into the object's own arrays, so it must not be copied or moved, and it must outlive the
// pass setups that use it.
struct TestPass {
  material_t material{};
  uint8_t states[3 * 8] = {};
  material_shader_argument_t args[3][4] = {};
  material_pass_t passes[3] = {};
  material_technique_t technique{};
  explicit TestPass(int passCount) {
    material.name = "m";
    material.stateBitsTable = states;
    material.stateBitsCount = static_cast<uint8_t>(passCount);
    material.raw[MTL_RAW_STATE_INDEX + TECHNIQUE_UNLIT] = 0;
    for (int p = 0; p < passCount; ++p) {
      // Each pass owns eight bytes of the table: word 0, then word 1. All passes get the same
      // pair, so switching pass brings no state change into a test about constants.
      const uint32_t words[2] = {kBase0, 2};
      memcpy(states + 8 * p, words, 8);
      passes[p].args = args[p];
    }
    technique.name = "t";
    technique.passCount = static_cast<uint16_t>(passCount);
    technique.passes = passes;
  }
  // Replaces the pass's argument list from the start, so a test can call it again to change what
  // the pass binds. At most four arguments fit.
  void Stable(int pass, std::initializer_list<material_shader_argument_t> list) {
    int n = 0;
    for (const material_shader_argument_t &a : list) args[pass][n++] = a;
    passes[pass].stableArgCount = static_cast<uint8_t>(n);
  }
};

// Binds a code constant to vertex register reg. A plain vector takes one row; a matrix passes 4
// and fills four consecutive registers.
material_shader_argument_t CodeVertex(int reg, int index, int rows = 1) {
  material_shader_argument_t a{};
  a.type = MTL_ARG_CODE_VERTEX_CONST;
  a.dest = static_cast<uint16_t>(reg);
  a.u.value = CodeConstValue(index, 0, rows);
  return a;
}

TEST_F(StateCache, CodeConstantsAreSentOncePerVersionAndLiteralsAlways) {
  TestPass t(2);
  t.Stable(0, {CodeVertex(4, 30), CodeVertex(5, 31)});
  t.Stable(1, {CodeVertex(4, 30), CodeVertex(5, 31)});
  state.material = &t.material;
  state.techType = TECHNIQUE_UNLIT;
  state.technique = &t.technique;
  R_SetupPass(Context(), 0);
  R_SetupPass(Context(), 1);
  // Pass setup makes other device calls too, so these are filtered out. Calls() still drains the
  // whole log, so each use covers only the setups since the last one.
  auto constCalls = [&] {
    std::vector<std::string> out;
    for (const std::string &c : Calls())
      if (c.rfind("SetVertexShaderConstantF", 0) == 0) out.push_back(c);
    return out;
  };
  EXPECT_EQ(constCalls(),
            (std::vector<std::string>{"SetVertexShaderConstantF 4 rows 1", "SetVertexShaderConstantF 5 rows 1"}))
      << "two passes binding the same constants send them once";
  // Only constant 31 gets a new version. Pass 0 therefore resends register 5 and leaves register
  // 4, whose constant 30 is unchanged.
  R_MarkCodeConstantChanged(&source, 31);
  R_SetupPass(Context(), 0);
  EXPECT_EQ(constCalls(), (std::vector<std::string>{"SetVertexShaderConstantF 5 rows 1"}));
  // A literal in register 4 is always sent and leaves the register unknown.
  static const float literal[4] = {1, 2, 3, 4};
  material_shader_argument_t lit{};
  lit.type = MTL_ARG_LITERAL_VERTEX_CONST;
  lit.dest = 4;
  lit.u.literalConst = literal;
  t.Stable(1, {lit});
  R_SetupPass(Context(), 1);
  R_SetupPass(Context(), 1);
  // Three sends to register 4 are expected: the literal twice, then constant 30 again, because the
  // literal overwrote it even though its version never changed. Register 5 is still current and
  // stays out of the list.
  R_SetupPass(Context(), 0);
  EXPECT_EQ(constCalls(),
            (std::vector<std::string>{"SetVertexShaderConstantF 4 rows 1", "SetVertexShaderConstantF 4 rows 1",
                                      "SetVertexShaderConstantF 4 rows 1"}));
  EXPECT_FLOAT_EQ(device->State().vertexConsts[4][0], source.vectors[30][0]);
}

TEST_F(StateCache, ACodeMatrixIsSentWithItsRowsAndNotBuiltWhenNobodyReadsIt) {
  TestPass t(1);
  t.Stable(0, {CodeVertex(0, CODE_CONST_FIRST_MATRIX + 1, 4)});  // the inverse world matrix
  state.material = &t.material;
  state.techType = TECHNIQUE_UNLIT;
  state.technique = &t.technique;
  // Rotation, origin, scale. With no rotation the inverse is easy to check: its first element is 1
  // / 2 = 0.5, and its translation, in the fourth row and so in register 3, starts with -10 / 2 =
  // -5.
  gfx_placement_t placement = {{0, 0, 0, 1}, {10, 20, 30}, 2};
  R_SetModelPlacement(&source, placement);
  R_SetupPass(Context(), 0);
  EXPECT_EQ(source.matrixBuilds[1], 1);
  EXPECT_FLOAT_EQ(device->State().vertexConsts[0][0], 0.5f);
  EXPECT_FLOAT_EQ(device->State().vertexConsts[3][0], -5.0f);
  // Matrices are built on demand: only the inverse is read here, so every later derived one must
  // show no build.
  for (int m = 2; m < GFX_CODE_MATRIX_COUNT; ++m) EXPECT_EQ(source.matrixBuilds[m], 0) << "matrix " << m;
  R_SetupPass(Context(), 0);
  EXPECT_EQ(source.matrixBuilds[1], 1) << "current: neither built nor sent again";
}

TEST_F(StateCache, AnUnsuppliedCodeSamplerDropsNamingTheMaterial) {
  TestPass t(1);
  material_shader_argument_t sampler{};
  sampler.type = MTL_ARG_CODE_PIXEL_SAMPLER;
  sampler.u.value = 9;
  t.Stable(0, {sampler});
  state.material = &t.material;
  state.techType = TECHNIQUE_UNLIT;
  state.technique = &t.technique;
  try {
    R_SetupPass(Context(), 0);
    // Reached only if the setup returns normally; the drop is expected to leave it by exception.
    ADD_FAILURE() << "no drop";
  } catch (const com_error_exception_t &) {
    EXPECT_NE(std::string(Com_GetErrorMessage())
                  .find("Tried to use 'feedback' when it isn't valid. Material='m', tech='t', techType=4"),
              std::string::npos)
        << Com_GetErrorMessage();
  }
  Com_EndErrorHandling();
}

// ---- Code matrices ----
TEST_F(StateCache, DerivedMatricesEqualDirectComputation) {
  gfx_placement_t placement = {{0.2f, 0.3f, 0.1f, 0.927f}, {5, -3, 2}, 1.5f};
  const float len = std::sqrt(0.04f + 0.09f + 0.01f + 0.927f * 0.927f);
  // The quaternion is only nearly of unit length (its squared length is about 0.9993). Without
  // this step the rotation would carry a slight scale, which could exceed the 1e-5 tolerance
  // below.
  for (float &q : placement.quat) q /= len;
  source.eyeOffset[0] = 1, source.eyeOffset[1] = 2, source.eyeOffset[2] = 3;
  R_SetModelPlacement(&source, placement);
  float base[4][4];
  memcpy(base, R_GetCodeMatrix(&source, CODE_CONST_FIRST_MATRIX, 0), sizeof(base));
  const float *inverse = R_GetCodeMatrix(&source, CODE_CONST_FIRST_MATRIX + 1, 0);
  const float *transpose = R_GetCodeMatrix(&source, CODE_CONST_FIRST_MATRIX + 2, 0);
  const float *invTranspose = R_GetCodeMatrix(&source, CODE_CONST_FIRST_MATRIX + 3, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float product = 0;
      // Multiplies row i of the world matrix by column j of the inverse, both stored row by row;
      // the result must be the identity.
      for (int k = 0; k < 4; ++k) product += base[i][k] * inverse[4 * k + j];
      EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
      EXPECT_FLOAT_EQ(transpose[4 * i + j], base[j][i]);
      EXPECT_NEAR(invTranspose[4 * i + j], inverse[4 * j + i], 1e-5f);
    }
  // Origin x 5 minus eye offset x 1 gives 4.
  EXPECT_FLOAT_EQ(base[3][0], 4.0f) << "the translation is camera-relative";
  // World-view-projection with the identity view-projection is the absolute world.
  const float *wvp = R_GetCodeMatrix(&source, CODE_CONST_FIRST_MATRIX + 20, 3);
  EXPECT_FLOAT_EQ(wvp[0], 5.0f);
  EXPECT_FLOAT_EQ(wvp[2], 2.0f);
}

// ---- Tables ----
TEST_F(StateCache, GammaRampIsIdentityAtOneAndThePowerElsewhere) {
  uint16_t ramp[256];
  SetFloat("r_gamma", 1.0f);
  R_BuildGammaRamp(ramp);
  // 257 is 65535 / 255, so entry 255 reaches exactly 65535.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp[i], i * 257) << i;
  SetFloat("r_gamma", 2.0f);
  R_BuildGammaRamp(ramp);
  // The exponent is 1 / gamma: 65535 * sqrt(128 / 255) is about 46431.
  EXPECT_EQ(ramp[128], 46431);
  uint8_t bytes[2] = {128, 255};
  R_GammaCorrect(bytes, 2);
  EXPECT_EQ(bytes[0], 180);  // 46431 * 255 / 65535, truncated
  EXPECT_EQ(bytes[1], 255);
}

TEST_F(StateCache, TechniqueTypesFollowTheLightingModeAndTheLightsThisFrame) {
  R_SetupTechniqueTypeTable();
  EXPECT_EQ(gfxLightingMode, 3);
  EXPECT_EQ(gfxTechniqueTypeTable[0][1][0], TECHNIQUE_LIT_SUN);
  EXPECT_EQ(gfxTechniqueTypeTable[0][1][2], TECHNIQUE_LIT_SUN_FADE);
  EXPECT_EQ(gfxTechniqueTypeTable[7][6][1], TECHNIQUE_LIT_OMNI_SHADOW_CHARRED);
  EXPECT_EQ(gfxTechniqueTypeTable[3][4][0], TECHNIQUE_LIT_INSTANCED_SUN_SHADOW);
  EXPECT_EQ(gfxTechniqueTypeTable[11][0][0], 61);
  static uint8_t view[15][4][256];
  // Two lights of the same type that differ only in the shadow flag, so any difference between
  // their columns comes from that flag.
  const gfx_view_light_t lights[2] = {{2, false}, {2, true}};
  R_SetViewTechniqueTypes(lights, 2, view);
  EXPECT_EQ(view[0][0][0], TECHNIQUE_LIT_SPOT) << "a light not casting this frame";
  EXPECT_EQ(view[0][0][1], TECHNIQUE_LIT_SPOT_SHADOW);
  EXPECT_EQ(view[0][2][1], TECHNIQUE_LIT_SPOT_SHADOW_FADE);
  EXPECT_EQ(view[5][2][1], TECHNIQUE_LIT_SPOT_SHADOW) << "rows without a fade take the plain type";
  SetInt("r_fullbright", 1);
  // The table does not follow the dvar by itself; it has to be set up again before fullbright
  // shows in it.
  R_SetupTechniqueTypeTable();
  EXPECT_EQ(gfxLitTechType, TECHNIQUE_UNLIT);
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 7; ++c) ASSERT_EQ(gfxTechniqueTypeTable[r][c][0], TECHNIQUE_UNLIT);
}

TEST_F(StateCache, Set2DTwiceDoesNoMatrixWorkTheSecondTime) {
  source.sceneViewport[2] = 640;
  source.sceneViewport[3] = 480;
  RB_Set2DState(&source);
  const uint16_t versions = source.matrixVersions[2];
  // The scale maps 640 pixels onto the clip range of width 2. The y scale is negative because
  // screen rows count downwards while clip space points up.
  EXPECT_FLOAT_EQ(source.projectionMatrix[0][0], 2.0f / 640);
  EXPECT_FLOAT_EQ(source.projectionMatrix[1][1], -2.0f / 480);
  RB_Set2DState(&source);
  // An unchanged version means constants already sent from this matrix stay valid, so entering 2D
  // again costs no resend.
  EXPECT_EQ(source.matrixVersions[2], versions);
}

// ---- Device-call log ----
class DeviceLog : public StateCache {
 protected:
  // The base set-up comes first because it registers the dvars. The process id in the folder name
  // keeps test processes running at the same time from writing to one log.
  void SetUp() override {
    StateCache::SetUp();
    folder = std::filesystem::path(::testing::TempDir()) / ("dxlog_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    R_SetLogFileFolder(folder.string());
  }
  void TearDown() override {
    // Setting the dvar to 0 closes nothing until the next R_LogFileFrame. That call has to come
    // before the folder is removed, or the log would still be open inside it.
    SetInt("r_logFile", 0);
    R_LogFileFrame();
    R_SetLogFileFolder("");
    std::filesystem::remove_all(folder);
    StateCache::TearDown();
  }
  // Reads the whole file afresh each time. The last test calls this while the log is still open,
  // so it depends on lines reaching the file as they are written.
  std::string Text() {
    std::ifstream in(folder / "dx.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path folder;
};

TEST_F(DeviceLog, OneFrameIsLoggedThenTheDvarReadsZeroAndTheFileCloses) {
  SetInt("r_logFile", 1);
  R_LogFileFrame();  // the present at which it is found positive opens the file
  EXPECT_TRUE(R_LogFileOn());
  R_ChangeState_0(&state, kWrite | GFXS0_ATEST_DISABLE | GFXS0_CULL_BACK);
  // The second frame call counts the dvar down from 1 to 0 and closes the file, so exactly the
  // calls between the two are logged.
  R_LogFileFrame();
  EXPECT_EQ(Dvar_FindVar("r_logFile")->current.integer, 0);
  EXPECT_FALSE(R_LogFileOn());
  const std::string text = Text();
  // The log holds the call as source text, with the expression instead of its value; the decoded
  // line checked next tells which cull mode it was.
  EXPECT_NE(text.find("device->SetRenderState( D3DRS_CULLMODE, s_cullTable[(stateBits0 & GFXS0_CULL_MASK) >> "
                      "GFXS0_CULL_SHIFT] )\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("---------- (*)Cull Face     : Back\n"), std::string::npos) << text;
  R_ChangeState_0(&state, kBase0);
  EXPECT_EQ(Text(), text) << "nothing is written once the log is closed";
}

TEST_F(DeviceLog, DecodedLinesMarkOnlyWhatChangedAndNameUnknownValues) {
  // A count of 5 keeps the log open throughout, since the test passes only one frame.
  SetInt("r_logFile", 5);
  R_LogFileFrame();
  R_ChangeState_0(&state, GFXS0_COLORWRITE_RGB | GFXS0_ATEST_DISABLE | GFXS0_CULL_NONE);
  // With 0 as its first argument this call adds decoded lines without a (*) mark, so the single
  // mark counted below must come from the colour-write change above.
  R_LogStateBits0(0, kWrite | GFXS0_CULL_NONE);  // alpha test field 0
  const std::string text = Text();
  EXPECT_NE(text.find("---------- (*)Color Write   : true, true, true, false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("---------- ( )Blend         : Disabled\n"), std::string::npos) << text;
  EXPECT_NE(text.find("---------- ( )AlphaTest     : Disabled\n"), std::string::npos) << text;
  EXPECT_NE(text.find("---------- ( )Cull Face     : None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("---------- ( )AlphaTest     : unknown - 00000000\n"), std::string::npos) << text;
  size_t marks = 0;
  for (size_t at = text.find("(*)"); at != std::string::npos; at = text.find("(*)", at + 1)) ++marks;
  EXPECT_EQ(marks, 1u) << text;
  EXPECT_EQ(R_LogFilePath(), (folder / "dx.log").string());
}
}  // namespace
