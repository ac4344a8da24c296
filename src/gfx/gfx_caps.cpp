// Device capabilities: the checks over the capability words, the shader path, the metrics the
// renderer reads, the shadow-map formats and the texture-memory figure.
#include <cstdio>

#include "gfx/gfx_device.h"
#include "universal/universal_public.h"

// Judges a graphics device by its capability words and records what the renderer may use.
// R_StoreDeviceCaps drives the work: it clears gfxMetrics, lets R_PickRenderer run the table
// checks and choose a shader path, then fills in limits, feature flags and shadow-map formats. The
// checks share a two-bit mask of paths, bit 0 for shader model 2.0 and bit 1 for 3.0, and a failed
// row acts according to its severity. The texture-memory figure is worked out separately and
// leaves gfxMetrics alone.
gfx_metrics_t gfxMetrics;

namespace {
// One test of a capability word, chosen by a pointer to member so that a single loop can check
// different words. Without forbidden bits, the row fails unless all the required bits are set.
// With them, a forbidden bit is a failure only if the required bits don't make up for it.
struct caps_bit_row_t {
  uint32_t gpu_caps_t::*field;
  uint32_t required, forbidden;
  int severity;
  const char *text;
};
// Both ends are inclusive, and a max of 0xFFFFFFFF leaves the value without an upper limit.
struct caps_range_row_t {
  uint32_t gpu_caps_t::*field;
  uint32_t min, max;
  int severity;
  const char *text;
};

// Severity 4 is ours: the separate-alpha row reports and turns glow off instead of stopping.
constexpr int kSeverityGlowOff = 4;

const caps_bit_row_t kBitRows[] = {
    {&gpu_caps_t::caps2, 0x20000000, 0, 0, "doesn't support dynamic textures"},
    {&gpu_caps_t::caps2, 0x20000, 0, 1, "doesn't support fullscreen gamma"},
    {&gpu_caps_t::caps3, 0x20, 0, 0, "doesn't support alpha blending"},
    {&gpu_caps_t::caps3, 0x100, 0, 1, "doesn't accelerate dynamic textures"},
    {&gpu_caps_t::presentationIntervals, 0x80000000, 0, 1, "doesn't support immediate frame buffer swapping"},
    {&gpu_caps_t::presentationIntervals, 0x1, 0, 1, "doesn't support vertical sync"},
    {&gpu_caps_t::devCaps, 0x8000, 0, 0, "is not at least DirectX 7 compliant"},
    {&gpu_caps_t::devCaps, 0x10400, 0, 1, "doesn't accelerate transform and lighting"},
    {&gpu_caps_t::devCaps, 0x80000, 0, 1, "doesn't accelerate rasterization"},
    {&gpu_caps_t::primitiveMiscCaps, 0x2, 0, 0, "can't disable depth buffer writes"},
    {&gpu_caps_t::primitiveMiscCaps, 0x80, 0, 0, "can't disable individual color channel writes"},
    {&gpu_caps_t::primitiveMiscCaps, 0x800, 0, 0, "doesn't support frame buffer blending ops beside add"},
    {&gpu_caps_t::primitiveMiscCaps, 0x20000, 0, kSeverityGlowOff,
     "doesn't support separate alpha blend, glow will be disabled"},
    {&gpu_caps_t::primitiveMiscCaps, 0x70, 0, 0, "doesn't support all face culling modes"},
    {&gpu_caps_t::rasterCaps, 0x2000000, 0, 2, "doesn't support high-quality polygon offset"},
    {&gpu_caps_t::zCmpCaps, 0x8d, 0, 0, "doesn't support the required depth comparison modes"},
    {&gpu_caps_t::srcBlendCaps, 0x3ff, 0, 0, "doesn't support the required frame buffer source blend modes"},
    {&gpu_caps_t::destBlendCaps, 0x3ff, 0, 0, "doesn't support the required frame buffer destination blend modes"},
    {&gpu_caps_t::alphaCmpCaps, 0xd2, 0, 0, "doesn't support the required alpha comparison modes"},
    {&gpu_caps_t::textureCaps, 0x4, 0, 0, "doesn't support alpha in textures"},
    {&gpu_caps_t::textureCaps, 0x800, 0, 0, "doesn't support cubemap textures"},
    {&gpu_caps_t::textureCaps, 0x4000, 0, 0, "doesn't support mipmapped textures"},
    {&gpu_caps_t::textureCaps, 0x100, 0x2, 0, "doesn't support restricted use of non-power-of-2 textures"},
    {&gpu_caps_t::textureCaps, 0x1, 0, 1, "doesn't support perspective correct texturing"},
    {&gpu_caps_t::textureCaps, 0, 0x20, 0, "doesn't support non-square textures"},
    {&gpu_caps_t::textureFilterCaps, 0x3030300, 0, 0, "doesn't support the required texture filtering modes"},
    {&gpu_caps_t::cubeTextureFilterCaps, 0x3000300, 0, 0,
     "doesn't support the required cubemap texture filtering modes"},
    {&gpu_caps_t::textureAddressCaps, 0x4, 0, 0, "doesn't support texture clamping"},
    {&gpu_caps_t::textureAddressCaps, 0x1, 0, 0, "doesn't support texture wrapping"},
    {&gpu_caps_t::stencilCaps, 0x1ff, 0, 2, "doesn't support the required stencil operations"},
    {&gpu_caps_t::devCaps2, 0x1, 0, 0, "doesn't support vertex stream offsets"},
    {&gpu_caps_t::stretchRectFilterCaps, 0x200, 0, 1,
     "doesn't support linear filtering when copying and shrinking the frame buffer"},
    {&gpu_caps_t::declTypes, 0x1, 0, 0, "doesn't support UBYTE4N vertex data"},
};

// Shader versions carry a marker in the high word, 0xFFFE for vertex and 0xFFFF for pixel shaders,
// with major and minor in the two low bytes. Each version is tested twice: below 2.0 is fatal,
// below 3.0 only costs the 3.0 path. A device reporting 0xFFFE0200 passes the first vertex row and
// fails the second.
const caps_range_row_t kRangeRows[] = {
    {&gpu_caps_t::maxTextureWidth, 2048, 0xFFFFFFFF, 0, "doesn't support large enough 2D textures"},
    {&gpu_caps_t::maxTextureHeight, 2048, 0xFFFFFFFF, 0, "doesn't support large enough 2D textures"},
    {&gpu_caps_t::maxVolumeExtent, 256, 0xFFFFFFFF, 0, "doesn't support large enough 3D textures"},
    {&gpu_caps_t::maxTextureBlendStages, 8, 0xFFFFFFFF, 0,
     "doesn't support enough texture coordinates for the DirectX 9 code path"},
    {&gpu_caps_t::maxSimultaneousTextures, 8, 0xFFFFFFFF, 0,
     "doesn't support enough textures for the DirectX 9 code path"},
    {&gpu_caps_t::maxStreams, 1, 0xFFFFFFFF, 0, "is not a DirectX 9 driver"},
    {&gpu_caps_t::vertexShaderVersion, 0xFFFE0200, 0xFFFEFFFF, 0, "doesn't support vertex shader 2.0 or better"},
    {&gpu_caps_t::pixelShaderVersion, 0xFFFF0200, 0xFFFFFFFF, 0, "doesn't support pixel shader 2.0 or better"},
    {&gpu_caps_t::vertexShaderVersion, 0xFFFE0300, 0xFFFEFFFF, 3, "doesn't support vertex shader 3.0 or better"},
    {&gpu_caps_t::pixelShaderVersion, 0xFFFF0300, 0xFFFFFFFF, 3, "doesn't support pixel shader 3.0 or better"},
};

const char *const kPathNames[2] = {"Shader model 2.0", "Shader model 3.0"};

// Severity 0 is a fatal error, 1 a warning, 2 a printed note, and 3 also clears the shader model
// 3.0 bit in paths. Only severity 3 touches the mask, so a card that fails just a 3.0 row goes on
// with 3 & ~2 = 1.
void Report(int severity, const char *text, unsigned *paths) {
  switch (severity) {
    case 0:
      R_Print("Video card or driver %s.\n", text);
      Com_Error(ERR_FATAL, "Video card or driver %s.\n", text);
      break;
    case 1:
      Com_PrintWarning(CON_CHANNEL_GFX, "Video card or driver %s.\n", text);
      R_TraceStep(text);
      break;
    case 2:
      R_Print("Video card or driver %s.\n", text);
      break;
    case 3:
      R_Print("Video card or driver %s.\n", text);
      *paths &= ~2u;
      R_Print("  Shader model 3.0 rendering path will not be available.\n");
      break;
    case kSeverityGlowOff:
      Com_PrintWarning(CON_CHANNEL_GFX, "Video card or driver %s.\n", text);
      R_TraceStep(text);
      gfxMetrics.glowDisabled = true;
      // The metric is set even when the dvar doesn't exist; the dvar is switched off as well so
      // that its value agrees.
      if (const dvar_t *glow = Dvar_FindVar("r_glow")) Dvar_SetBoolFromSource(glow, false, DVAR_SOURCE_INTERNAL);
      break;
  }
}
}  // namespace

// Runs every row even after a failure that isn't fatal, so one pass reports all the shortcomings.
// The result has bit p set for each path p that is still usable.
unsigned R_CheckDeviceCaps(const gpu_caps_t &caps) {
  unsigned paths = 3;
  for (const caps_bit_row_t &row : kBitRows) {
    uint32_t value = caps.*row.field;
    bool missing = (value & row.required) != row.required;
    // One forbidden bit is enough, whereas required bits must all be there. In the non-power-of-2
    // row, a value of 0x2 is reported, but 0x102 passes because the required 0x100 is present, and
    // 0 passes because nothing is forbidden.
    bool forbidden = row.forbidden && (value & row.forbidden);
    // A row with forbidden bits reports only when one of them is present.
    bool report = row.forbidden ? (forbidden && (row.required == 0 || missing)) : missing;
    if (report) Report(row.severity, row.text, &paths);
  }
  for (const caps_range_row_t &row : kRangeRows) {
    uint32_t value = caps.*row.field;
    if (value < row.min || value > row.max) Report(row.severity, row.text, &paths);
  }
  return paths;
}

int R_PickRenderer(const gpu_caps_t &caps) {
  // The two low bytes are major and minor: 0xFFFF0300 prints as 3.0.
  R_Print("Pixel shader version is %i.%i\n", (caps.pixelShaderVersion >> 8) & 0xff, caps.pixelShaderVersion & 0xff);
  R_Print("Vertex shader version is %i.%i\n", (caps.vertexShaderVersion >> 8) & 0xff, caps.vertexShaderVersion & 0xff);
  unsigned paths = R_CheckDeviceCaps(caps);
  int best = -1;
  // Paths are visited in rising order, so best ends as the highest one available.
  for (int p = 0; p < 2; ++p)
    if (paths & (1u << p)) {
      R_Print("%s code path is available.\n", kPathNames[p]);
      best = p;
    }
  if (best < 0) {
    Com_Error(ERR_FATAL, "No valid rendering code path detected.\n");
    return 0;
  }
  int chosen = best;
  const dvar_t *pref = Dvar_FindVar("r_rendererPreference");
  // Values other than 0 and 1 mean no preference, and a missing dvar is treated the same way
  // through the 2.
  int wanted = pref ? pref->current.integer : 2;
  if (wanted < 0 || wanted >= 2) {
    R_Print("Using %s code path because it is the best available path on this hardware.\n", kPathNames[best]);
  } else if (paths & (1u << wanted)) {
    chosen = wanted;
    // pref can't be null here: without the dvar, wanted is 2 and the first branch is taken.
    R_Print("Using %s code path because r_rendererPreference is set to %s.\n", kPathNames[wanted],
            pref->domain.enumeration.strings[wanted]);
  } else {
    R_Print("Using %s code path because the requested %s code path is unavailable.\n", kPathNames[best],
            kPathNames[wanted]);
  }
  if (const dvar_t *inUse = Dvar_FindVar("r_rendererInUse")) {
    // The dvar may have been registered as a number or as another type, so the path is written as
    // an integer where the type allows it and as text otherwise.
    if (inUse->type == DVAR_TYPE_INT || inUse->type == DVAR_TYPE_ENUM) {
      Dvar_SetIntFromSource(inUse, chosen, DVAR_SOURCE_INTERNAL);
    } else {
      char text[16];
      snprintf(text, sizeof(text), "%i", chosen);
      Dvar_SetFromStringFromSource(inUse, text, DVAR_SOURCE_INTERNAL);
    }
  }
  return chosen;
}

// Chooses between a real depth texture and a depth value stored in a colour target. The roles swap
// with the choice: the primary format is the depth format in the first case and the colour format
// in the second.
void R_PickShadowMapFormats(const gpu_caps_t &caps) {
  // Without the vendor interface the 'NULL' colour target is never a candidate: the first pair is
  // then the same as the second.
  static const uint32_t kColorCandidates[] = {0x1, 0x1, 0x2, 0x4};
  // Parallel to kColorCandidates, so the two must be edited together. The first supported entry
  // wins: with shadowColorFormats 0x6 the first two entries fail and the third, 0x2, selects 22.
  static const int kColorFormats[] = {23, 23, 22, 21};  // R5G6B5, R5G6B5, X8R8G8B8, A8R8G8B8
  for (int i = 0; i < 4; ++i) {
    // Without depth textures no colour format helps, so all four candidates are skipped and the
    // fallback below applies.
    if (!caps.depthTextures || !(caps.shadowColorFormats & kColorCandidates[i])) continue;
    gfxMetrics.shadowmapFormatPrimary = 75;  // D24S8
    gfxMetrics.shadowmapFormatSecondary = kColorFormats[i];
    gfxMetrics.shadowmapBuildDepth = true;
    gfxMetrics.hasHardwareShadowmap = true;
    gfxMetrics.shadowmapSamplerState = 0x62;
    return;
  }
  gfxMetrics.shadowmapFormatPrimary = 114;   // R32F
  gfxMetrics.shadowmapFormatSecondary = 77;  // D24X8
  gfxMetrics.shadowmapBuildDepth = false;
  gfxMetrics.hasHardwareShadowmap = false;
  gfxMetrics.shadowmapSamplerState = 0x61;
}

void R_StoreDeviceCaps(const gpu_caps_t &caps) {
  // The reset has to come first: the checks inside R_PickRenderer may set glowDisabled, and
  // clearing later would lose it.
  gfxMetrics = gfx_metrics_t{};
  gfxMetrics.shaderPath = R_PickRenderer(caps);
  // The smaller side is kept, so a square texture of this size fits both limits.
  vidConfig.maxTextureSize = static_cast<int>(std::min(caps.maxTextureWidth, caps.maxTextureHeight));
  vidConfig.maxTextureMaps = static_cast<int>(caps.maxSimultaneousTextures);
  // The same bit has a row in the checks, but lacking it is only a warning there, so a device
  // without gamma support does reach this line.
  vidConfig.deviceSupportsGamma = (caps.caps2 & 0x20000) != 0;
  gfxMetrics.hasAnisotropicMinFilter = (caps.textureFilterCaps & 0x400) != 0;
  gfxMetrics.hasAnisotropicMagFilter = (caps.textureFilterCaps & 0x4000000) != 0;
  gfxMetrics.maxAnisotropy = static_cast<int>(caps.maxAnisotropy);
  // At most 6 planes are recorded, however many the device offers.
  gfxMetrics.maxClipPlanes = static_cast<int>(std::min<uint32_t>(caps.maxUserClipPlanes, 6));
  gfxMetrics.slopeScaleDepthBias = (caps.rasterCaps & 0x2000000) != 0;
  gfxMetrics.canMipCubemaps = (caps.textureCaps & 0x10000) != 0;
  const dvar_t *aa = Dvar_FindVar("r_aaSamples");
  // Transparency multisampling is a driver format this device interface does not offer.
  gfxMetrics.hasTransparencyMsaa = false;
  (void)aa;
  R_PickShadowMapFormats(caps);
  // The code images are set before the capabilities are known: their shadow-map samplers take the
  // chosen path's state now.
  R_SetShadowmapCodeSamplers();
}

// Rounds up to whole megabytes, then to a power of two, because drivers may report slightly less
// than the card's nominal size. A gap of up to 32 MB is rounded up, a larger one down: 500 gives
// 512, while 400 is 112 short of 512 and gives 256. Zero bytes would give 1, so callers must treat
// zero as unknown beforehand.
int R_RoundVideoMemoryMB(uint64_t bytes) {
  uint64_t b = (bytes + 1048575) / 1048576;
  uint64_t c = 1;
  while (c < b) c <<= 1;
  return static_cast<int>(c - b < 33 ? c : c / 2);
}

int R_GetTextureMemoryMB(const gpu_caps_t &caps) {
  // The chosen adapter first, then the largest of the adapters that drive no monitor.
  const uint64_t local = caps.deviceLocalBytes ? caps.deviceLocalBytes : R_EnumerateVideoMemory(dx.instance.get());
  // Zero stays zero here and means that no video memory size was found; the rounding would turn it
  // into 1 and hide that.
  int video = local ? R_RoundVideoMemoryMB(local) : 0;
  int texture = static_cast<int>(caps.availableTextureBytes >> 20);
  if (!video) {
    R_Print("DirectX reports %i MB of available texture memory, but wouldn't tell available video memory.\n", texture);
    return texture;
  }
  R_Print("DirectX reports %i MB of video memory and %i MB of available texture memory.\n", video, texture);
  // Available texture memory can exceed the card's own, so it is capped at 16 MB under the video
  // size: 512 MB of video memory with 2000 MB available gives 496. When video memory is equal or
  // larger, the available figure is returned unchanged.
  if (video < texture) {
    R_Print("Using video memory size to cap used texture memory at %i MB.\n", video - 16);
    return video - 16;
  }
  return texture;
}
