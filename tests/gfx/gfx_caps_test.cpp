// Device capabilities: every check row and severity, the path messages, the shadow-map candidates,
// the display-mode table and the video-memory rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"

namespace {
class GfxCaps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer preference an earlier test set would choose the path.
    SpineTestFreshCommandsAndDvars();
    // The platform hooks go back to their defaults before the dvars are registered, and the trace
    // is emptied last so that a case sees only its own lines.
    R_ResetPlatform();
    R_RegisterDvars();
    R_ClearTrace();
  }
  bool Traced(const std::string &line) const {
    return std::find(R_Trace().begin(), R_Trace().end(), line) != R_Trace().end();
  }
};

TEST_F(GfxCaps, AFullDeviceReportsNothingAndTakesShaderModel3) {
  // A default gpu_caps_t describes a device that passes every row, which lets the cases below
  // change one field and blame the result on it.
  gpu_caps_t caps;
  // The result is a mask of the usable shader paths: 3 when both are there, 1 when a pixel shader
  // 2.0 device leaves only the lower one.
  EXPECT_EQ(R_CheckDeviceCaps(caps), 3u);
  EXPECT_TRUE(R_Trace().empty());
  R_StoreDeviceCaps(caps);
  const std::vector<std::string> want = {
      "Pixel shader version is 3.0\n",
      "Vertex shader version is 3.0\n",
      "Shader model 2.0 code path is available.\n",
      "Shader model 3.0 code path is available.\n",
      "Using Shader model 3.0 code path because it is the best available path on this hardware.\n",
  };
  EXPECT_EQ(R_Trace(), want);
  // The dvar holds an index and not the mask: 1 is Shader model 3.0 and 0 is Shader model 2.0.
  EXPECT_EQ(Dvar_FindVar("r_rendererInUse")->current.integer, 1);
  EXPECT_EQ(vidConfig.maxTextureSize, 16384);
  EXPECT_EQ(gfxMetrics.maxClipPlanes, 6) << "at most 6";
  EXPECT_TRUE(vidConfig.deviceSupportsGamma);
}

TEST_F(GfxCaps, ReportingRowsBySeverity) {
  struct Case {
    void (*change)(gpu_caps_t *);
    std::string line;
    unsigned paths;
  } cases[] = {
      {[](gpu_caps_t *c) { c->caps2 &= ~0x20000u; }, "doesn't support fullscreen gamma", 3},
      {[](gpu_caps_t *c) { c->presentationIntervals = 0x80000000; }, "doesn't support vertical sync", 3},
      {[](gpu_caps_t *c) { c->rasterCaps = 0; }, "Video card or driver doesn't support high-quality polygon offset.\n",
       3},
      {[](gpu_caps_t *c) { c->stencilCaps = 0xff; },
       "Video card or driver doesn't support the required stencil operations.\n", 3},
      {[](gpu_caps_t *c) { c->pixelShaderVersion = 0xFFFF0200; },
       "Video card or driver doesn't support pixel shader 3.0 or better.\n", 1},
      {[](gpu_caps_t *c) { c->primitiveMiscCaps &= ~0x20000u; },
       "doesn't support separate alpha blend, glow will be disabled", 3},
  };
  for (const Case &c : cases) {
    R_ClearTrace();
    // The caps are made anew for each row; a shared object would add up the changes and report
    // earlier rows again.
    gpu_caps_t caps;
    c.change(&caps);
    EXPECT_EQ(R_CheckDeviceCaps(caps), c.paths) << c.line;
    // Some rows reach the trace as printed text and others as a bracketed entry, so either form
    // counts.
    EXPECT_TRUE(Traced(c.line) || Traced("[" + c.line + "]")) << c.line;
  }
}

TEST_F(GfxCaps, SeparateAlphaTurnsGlowOffInsteadOfStopping) {
  gpu_caps_t caps;
  // The check only reports this bit, as the table above shows; storing the caps is what switches
  // the glow off, even when the user had it on.
  caps.primitiveMiscCaps &= ~0x20000u;
  Dvar_SetBoolByName("r_glow", true);
  R_StoreDeviceCaps(caps);
  EXPECT_TRUE(gfxMetrics.glowDisabled);
  EXPECT_FALSE(Dvar_FindVar("r_glow")->current.enabled);
}

TEST_F(GfxCaps, FatalRowsStopWithTheirText) {
  struct Case {
    void (*change)(gpu_caps_t *);
    const char *text;
  } cases[] = {
      {[](gpu_caps_t *c) { c->caps2 = 0x20000; }, "Video card or driver doesn't support dynamic textures.\n"},
      {[](gpu_caps_t *c) {
         // This row needs both conditions: bit 0x2 set and bit 0x100 clear. The end of the test
         // sets 0x2 alone and expects no report.
         c->textureCaps |= 0x2;
         c->textureCaps &= ~0x100u;
       },
       "Video card or driver doesn't support restricted use of non-power-of-2 textures.\n"},
      {[](gpu_caps_t *c) { c->textureCaps |= 0x20; }, "Video card or driver doesn't support non-square textures.\n"},
      {[](gpu_caps_t *c) { c->maxTextureWidth = 1024; },
       "Video card or driver doesn't support large enough 2D textures.\n"},
      {[](gpu_caps_t *c) { c->vertexShaderVersion = 0xFFFE0101; },
       "Video card or driver doesn't support vertex shader 2.0 or better.\n"},
      {[](gpu_caps_t *c) { c->maxStreams = 0; }, "Video card or driver is not a DirectX 9 driver.\n"},
  };
  for (const Case &c : cases) {
    gpu_caps_t caps;
    c.change(&caps);
    R_ClearTrace();
    bool fatal = false;
    try {
      // Held around the call so that the fatal error arrives below as an exception whose level can
      // be read.
      RecoveryPoint recovery;
      R_CheckDeviceCaps(caps);
    } catch (const com_error_exception_t &e) {
      fatal = e.level == ERR_FATAL;
      // The raised error leaves state behind that has to be reset before the next row raises its
      // own.
      Com_ResetErrorState();
    }
    EXPECT_TRUE(fatal) << c.text;
    EXPECT_TRUE(Traced(c.text)) << c.text;
  }
  // Both bits of a forbidden-bit row: present only the allowed one and nothing is reported.
  gpu_caps_t caps;
  caps.textureCaps |= 0x2;  // restricted non-power-of-2 with the 0x100 bit present: fine
  EXPECT_EQ(R_CheckDeviceCaps(caps), 3u);
}

TEST_F(GfxCaps, PreferredPathFallsBackWhenUnavailable) {
  gpu_caps_t caps;
  // The low 16 bits hold the version, major in the upper byte, so 0x0200 is 2.0. Both shader kinds
  // fall short of 3.0 and each gets its own line.
  caps.vertexShaderVersion = 0xFFFE0200;
  caps.pixelShaderVersion = 0xFFFF0200;
  Dvar_SetFromStringByName("r_rendererPreference", "Shader model 3.0");
  EXPECT_EQ(R_PickRenderer(caps), 0);
  EXPECT_TRUE(Traced("Video card or driver doesn't support vertex shader 3.0 or better.\n"));
  EXPECT_TRUE(Traced("Video card or driver doesn't support pixel shader 3.0 or better.\n"));
  EXPECT_TRUE(Traced("Using Shader model 2.0 code path because the requested Shader model 3.0 code path is "
                     "unavailable.\n"));
  EXPECT_STREQ(Dvar_DisplayableValue(Dvar_FindVar("r_rendererInUse")), "Shader model 2.0");
  R_ClearTrace();
  // With a full device again, the choice of the lower path can come only from the preference.
  caps = gpu_caps_t{};
  Dvar_SetFromStringByName("r_rendererPreference", "Shader model 2.0");
  EXPECT_EQ(R_PickRenderer(caps), 0);
  EXPECT_TRUE(Traced("Using Shader model 2.0 code path because r_rendererPreference is set to Shader model 2.0.\n"));
}

TEST_F(GfxCaps, ShadowMapCandidates) {
  // The lowest set bit of colorFormats picks the secondary format: 0x7 gives 23, 0x6 gives 22 and
  // 0x4 gives 21. With no bit set, or without depth textures, the choice falls to the 114 and 77
  // pair, sampler state 0x61 and no hardware shadow maps.
  struct Case {
    uint32_t colorFormats;
    bool depthTextures;
    int primary, secondary, sampler;
    bool hardware;
  } cases[] = {
      {0x7, true, 75, 23, 0x62, true},   {0x6, true, 75, 22, 0x62, true},    {0x4, true, 75, 21, 0x62, true},
      {0x0, true, 114, 77, 0x61, false}, {0x7, false, 114, 77, 0x61, false},
  };
  for (const Case &c : cases) {
    gpu_caps_t caps;
    caps.shadowColorFormats = c.colorFormats;
    caps.depthTextures = c.depthTextures;
    R_PickShadowMapFormats(caps);
    EXPECT_EQ(gfxMetrics.shadowmapFormatPrimary, c.primary) << c.colorFormats;
    EXPECT_EQ(gfxMetrics.shadowmapFormatSecondary, c.secondary) << c.colorFormats;
    EXPECT_EQ(gfxMetrics.shadowmapSamplerState, c.sampler);
    EXPECT_EQ(gfxMetrics.hasHardwareShadowmap, c.hardware);
    EXPECT_EQ(gfxMetrics.shadowmapBuildDepth, c.hardware);
  }
}

TEST_F(GfxCaps, CodeImageDefaultsFollowTheShadowMapPath) {
  // Run before any caps are stored, so the rows below see the defaults. Samplers 7 and 8 are left
  // out of the table because their state depends on the device.
  R_InitCodeImages();
  struct Row {
    int sampler;
    const char *image;
    uint8_t state;
  } rows[] = {
      {0, "$black", 0x01},
      {1, "$white", 0x01},
      {2, "$identitynormalmap", 0x01},
      {3, nullptr, 0xE2},
      {4, nullptr, 0},
      {5, nullptr, 0},
      {6, "$shadow_cookie", 0x62},
      {9, nullptr, 0x62},
      {11, nullptr, 0x62},
      {12, "$post_effect_src", 0x62},
      {13, "$post_effect_godrays", 0x62},
      {14, "$post_effect_0", 0x62},
      {15, "$post_effect_1", 0x62},
      {16, nullptr, 0x00},
      {17, nullptr, 0x00},
      {18, nullptr, 0x62},
      {19, nullptr, 0x62},
      {20, "$floatz", 0x61},
      {21, nullptr, 0},
      {25, nullptr, 0},
      {26, nullptr, 0x62},
      {29, nullptr, 0x62},
      {30, nullptr, 0},
      {31, nullptr, 0x0A},
      {35, nullptr, 0x0A},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(gfxCodeImages[r.sampler].samplerState, r.state) << r.sampler;
    if (r.image) EXPECT_STREQ(gfxCodeImages[r.sampler].image, r.image) << r.sampler;
    else EXPECT_EQ(gfxCodeImages[r.sampler].image, nullptr) << r.sampler;
  }
  EXPECT_STREQ(gfxCodeImages[7].image, "$shadowmap_sun");
  gpu_caps_t caps;
  R_StoreDeviceCaps(caps);
  EXPECT_EQ(gfxCodeImages[7].samplerState, 0x62) << "hardware shadow maps";
  EXPECT_EQ(gfxCodeImages[8].samplerState, 0x62);
  // Storing the caps again must rewrite the state, not only fill it once: 0x62 turns into 0x61
  // when depth textures go.
  caps.depthTextures = false;
  R_StoreDeviceCaps(caps);
  EXPECT_EQ(gfxCodeImages[7].samplerState, 0x61);
}

TEST_F(GfxCaps, DisplayModeTable) {
  // The list is out of order, repeats 1024x768 at two rates, gives one rate as 0 and includes a
  // mode below 640 x 480.
  R_Platform().displayModes = []() {
    return std::vector<gfx_display_mode_t>{{1024, 768, 75}, {800, 600, 0}, {1024, 768, 60}, {320, 240, 50}};
  };
  R_EnumDisplayModes();
  // The small mode and the repeat are gone from the names, which are sorted. The rates are
  // gathered from all four modes: 50 Hz comes from the small one, and the 0 stored as 60 merges
  // with the real 60.
  EXPECT_EQ(dx.resolutionNames, std::vector<std::string>({"800x600", "1024x768"}));
  EXPECT_EQ(dx.refreshRateNames, std::vector<std::string>({"50 Hz", "60 Hz", "75 Hz"}));
  EXPECT_STREQ(Dvar_DisplayableValue(Dvar_FindVar("r_displayRefresh")), "60 Hz");
  EXPECT_STREQ(Dvar_DisplayableValue(Dvar_FindVar("r_mode")), "800x600");
  ASSERT_EQ(dx.displayModes.size(), 4u);
  EXPECT_EQ(dx.displayModes[1].hz, 60) << "0 Hz is stored as 60";
  R_Platform().displayModes = []() { return std::vector<gfx_display_mode_t>{{320, 240, 60}}; };
  // The hook has to leave by an exception here, so that the stop comes back to the test.
  R_Platform().fatal = []() { throw std::runtime_error("fatal"); };
  R_ClearTrace();
  EXPECT_THROW(R_EnumDisplayModes(), std::runtime_error);
  EXPECT_EQ(R_Trace().back(), "\nNo valid resolutions of 640 x 480 or above found\n");
}

TEST_F(GfxCaps, VideoMemoryRoundingAndTheTextureMemoryFigure) {
  // Sizes go up to the next power of two only when close to it. 256 - 200 is 56, so 200 falls to
  // 128; 256 - 250 is 6, so 250 rises to 256.
  EXPECT_EQ(R_RoundVideoMemoryMB(200ull << 20), 128);
  EXPECT_EQ(R_RoundVideoMemoryMB(250ull << 20), 256);
  EXPECT_EQ(R_RoundVideoMemoryMB((256ull << 20) + 1), 256) << "257 MB: 512 - 257 is too far";
  gpu_caps_t caps;
  caps.deviceLocalBytes = 250ull << 20;
  caps.availableTextureBytes = 1024ull << 20;
  // The 250 MB are reported as 256 and give a cap of 240, which is below the 1024 MB available and
  // so becomes the figure.
  EXPECT_EQ(R_GetTextureMemoryMB(caps), 240);
  EXPECT_EQ(R_Trace()[0], "DirectX reports 256 MB of video memory and 1024 MB of available texture memory.\n");
  EXPECT_EQ(R_Trace()[1], "Using video memory size to cap used texture memory at 240 MB.\n");
  // Zero stands for an unknown amount of video memory, so no cap applies and the available 512 MB
  // are used as they are.
  caps.deviceLocalBytes = 0;
  caps.availableTextureBytes = 512ull << 20;
  R_ClearTrace();
  EXPECT_EQ(R_GetTextureMemoryMB(caps), 512);
  EXPECT_EQ(R_Trace()[0],
            "DirectX reports 512 MB of available texture memory, but wouldn't tell available video memory.\n");
}
}  // namespace
