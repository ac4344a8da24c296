// Render targets, their shared surfaces and the queries made with the device; created at start-up
// and after every reset, released before a reset and at shutdown.
#include <cstdio>

#include "gfx/gfx_device.h"
#include "gfx/r_clouds.h"
#include "gfx/rb_sun.h"
#include "gfx/r_water_draw.h"
#include "universal/universal_public.h"

// Builds the table of render targets on the device, plus the buffers and queries that live
// alongside them, and fills the table of code images by sampler slot. R_InitDeviceResources runs
// the device side: targets come first, and an image failure is remembered in g_targetFailed and
// turned into a false return once the target pass is over. Several targets share one surface, so
// each entry carries ownership flags that R_ShutdownRenderTargets uses to destroy a shared surface
// once. R_ReleaseDeviceResources undoes the device work and needs the device to be still alive.
// R_InitCodeImages touches only its own table and makes no device calls.
const char *const gfxRenderTargetNames[R_RENDERTARGET_COUNT] = {
    "R_RENDERTARGET_SAVED_SCREEN",
    "R_RENDERTARGET_FRAME_BUFFER",
    "R_RENDERTARGET_SCENE",
    "R_RENDERTARGET_SCENE_NV_NULLCOLOR",
    "R_RENDERTARGET_RESOLVED_POST_SUN",
    "R_RENDERTARGET_RESOLVED_SCENE",
    "R_RENDERTARGET_FLOAT_Z",
    "R_RENDERTARGET_DYNAMICSHADOWS",
    "R_RENDERTARGET_PINGPONG_0",
    "R_RENDERTARGET_PINGPONG_1",
    "R_RENDERTARGET_SHADOWCOOKIE",
    "R_RENDERTARGET_SHADOWCOOKIE_BLUR",
    "R_RENDERTARGET_POST_EFFECT_SRC",
    "R_RENDERTARGET_POST_EFFECT_GODRAYS",
    "R_RENDERTARGET_POST_EFFECT_0",
    "R_RENDERTARGET_POST_EFFECT_1",
    "R_RENDERTARGET_SHADOWMAP_SUN",
    "R_RENDERTARGET_SHADOWMAP_SPOT",
};

gfx_render_target_t gfxRenderTargets[R_RENDERTARGET_COUNT];
gfx_code_image_t gfxCodeImages[GFX_CODE_SAMPLER_COUNT];

namespace {
// Direct3D format numbers, kept for the start-up texts.
constexpr int kFormatA8R8G8B8 = 21;
constexpr int kFormatR5G6B5 = 23;
constexpr int kFormatA1R5G5B5 = 25;
constexpr int kFormatA8B8G8R8 = 32;

// A failed surface at start-up fails the hardware step; the caller turns it into a lowered setting
// or, after a reset, into the fatal banner.
bool g_targetFailed;

// On failure it logs, raises g_targetFailed and returns 0 instead of stopping, so the remaining
// targets are still attempted and one run logs each surface that failed.
gpu_image_t MakeImage(const char *what, int width, int height, gpu_format_t format, uint32_t samples) {
  gpu_image_t image = 0;
  gpu_result_t r =
      dx.device->CreateImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, samples, &image);
  if (r != GPU_OK) {
    R_Print("Couldn't create the %s surface (%i x %i): %s\n", what, width, height, Gpu_ResultText(r));
    g_targetFailed = true;
    return 0;
  }
  return image;
}

// Copies the entry by value and drops both ownership flags, so the source stays the sole owner of
// its surfaces. The source must be complete first: later changes to it do not reach the copy.
void Copy(gfx_render_target_id_t to, gfx_render_target_id_t from) {
  gfxRenderTargets[to] = gfxRenderTargets[from];
  gfxRenderTargets[to].ownsColor = false;
  gfxRenderTargets[to].ownsDepth = false;
}

// A quarter of the size, but at least 1 so that no image gets a zero side: 1280 gives 320, while 3
// shifts to 0 and becomes 1.
int Quarter(int size) { return size >> 2 > 0 ? size >> 2 : 1; }

// Made on first use and then shared by the targets that ask for depth. Without multisampling it is
// simply the frame buffer's own depth surface, so that one has to be created earlier. With
// multisampling, for example 4 samples, a separate display-sized surface with 1 sample is made,
// because the frame buffer's surface has a different sample count.
gpu_image_t SingleSampleDepthStencil() {
  gfx_render_target_t &fb = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  if (!dx.singleSampleDepthStencilSurface && dx.multiSampleType <= 1)
    dx.singleSampleDepthStencilSurface = fb.depthStencil;
  if (!dx.singleSampleDepthStencilSurface)
    dx.singleSampleDepthStencilSurface =
        MakeImage("single-sample depth-stencil", vidConfig.displayWidth, vidConfig.displayHeight, GPU_FORMAT_D24S8, 1);
  return dx.singleSampleDepthStencilSurface;
}

// The depth surface attached here is the shared one, hence ownsDepth is false. A caller that wants
// private depth must set depthStencil and ownsDepth after this call, which would overwrite them. A
// failed colour image leaves ownsColor true with a zero handle, which the shutdown loop skips.
void SetTarget(gfx_render_target_id_t id, const char *imageName, int width, int height, gpu_format_t format,
               bool withDepth) {
  gfx_render_target_t &t = gfxRenderTargets[id];
  t.imageName = imageName;
  t.width = width;
  t.height = height;
  t.color = MakeImage(imageName, width, height, format, 1);
  t.ownsColor = true;
  t.depthStencil = withDepth ? SingleSampleDepthStencil() : 0;
  t.ownsDepth = false;
}

// True only when the dvar exists, is an integer and equals 2; the type is tested before the
// integer is read. In this mode start-up makes no depth surfaces, off-screen targets, particle
// buffers or occlusion queries.
bool PathBuilding() {
  const dvar_t *paths = Dvar_FindVar("g_connectpaths");
  return paths && paths->type == DVAR_TYPE_INT && paths->current.integer == 2;
}

void R_InitRenderTargets() {
  const int dw = vidConfig.displayWidth, dh = vidConfig.displayHeight;
  const int sw = vidConfig.sceneWidth, sh = vidConfig.sceneHeight;
  gfx_render_target_t &fb = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  fb.imageName = nullptr;
  fb.width = dw;
  fb.height = dh;
  fb.color = dx.device->BackBuffer();
  fb.ownsColor = false;  // the swapchain owns its images
  if (!PathBuilding()) {
    uint32_t samples = dx.multiSampleType > 1 ? static_cast<uint32_t>(dx.multiSampleType) : 1;
    fb.depthStencil = MakeImage("frame buffer depth-stencil", dw, dh, GPU_FORMAT_D24S8, samples);
    fb.ownsDepth = true;
  }
  // Must follow the frame buffer set-up above, since the scene entry takes over its colour and
  // depth handles as they are now.
  Copy(R_RENDERTARGET_SCENE, R_RENDERTARGET_FRAME_BUFFER);
  R_Print("Requested frame buffer to be %s\n", R_RenderTargetFormatName(kFormatA8R8G8B8));
  R_Print("DirectX returned a frame buffer that is %s\n", R_RenderTargetFormatName(kFormatA8R8G8B8));
  // Path building stops with just the frame buffer and scene entries filled, both without a depth
  // surface.
  if (PathBuilding()) return;
  SetTarget(R_RENDERTARGET_RESOLVED_SCENE, "$resolved_scene", sw, sh, GPU_FORMAT_RGBA8, true);
  const dvar_t *floatz = Dvar_FindVar("r_floatz");
  // With the dvar missing or off, this entry keeps its empty state and no image is made.
  if (floatz && floatz->current.enabled) SetTarget(R_RENDERTARGET_FLOAT_Z, "$floatz", sw, sh, GPU_FORMAT_R32F, true);
  Copy(R_RENDERTARGET_DYNAMICSHADOWS, R_RENDERTARGET_RESOLVED_SCENE);
  Copy(R_RENDERTARGET_RESOLVED_POST_SUN, R_RENDERTARGET_RESOLVED_SCENE);
  SetTarget(R_RENDERTARGET_SAVED_SCREEN, "$savedscreen", dw, dh, GPU_FORMAT_RGBA8, false);
  // No vendor interface here: the driver's 'NULL' colour target never exists.
  SetTarget(R_RENDERTARGET_SHADOWMAP_SUN, "$shadowmap_sun", 1024, 2048, GPU_FORMAT_RGBA8, false);
  // The shadow maps have fixed sizes unrelated to the display, so each gets a depth surface
  // matching its colour image and owns it.
  gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SUN].depthStencil =
      MakeImage("sun shadow-map depth", 1024, 2048, GPU_FORMAT_D24S8, 1);
  gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SUN].ownsDepth = true;
  SetTarget(R_RENDERTARGET_SHADOWMAP_SPOT, "$shadowmap_spot", 512, 2048, GPU_FORMAT_RGBA8, false);
  gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SPOT].depthStencil =
      MakeImage("spot shadow-map depth", 512, 2048, GPU_FORMAT_D24S8, 1);
  gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SPOT].ownsDepth = true;
  SetTarget(R_RENDERTARGET_SHADOWCOOKIE, "$shadow_cookie", 128, 128, GPU_FORMAT_RGBA8, false);
  SetTarget(R_RENDERTARGET_SHADOWCOOKIE_BLUR, "$shadow_cookie_blur", 128, 128, GPU_FORMAT_RGBA8, false);
  // Both cookie targets use this one surface, but only the first is marked as owner; marking both
  // would destroy it twice at shutdown.
  gpu_image_t cookieDepth = MakeImage("shadow-cookie depth-stencil", 128, 128, GPU_FORMAT_D24S8, 1);
  gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE].depthStencil = cookieDepth;
  gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE].ownsDepth = true;
  gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE_BLUR].depthStencil = cookieDepth;
  static const struct {
    gfx_render_target_id_t id;
    const char *name;
  } quarters[] = {{R_RENDERTARGET_POST_EFFECT_0, "$post_effect_0"},
                  {R_RENDERTARGET_POST_EFFECT_1, "$post_effect_1"},
                  {R_RENDERTARGET_POST_EFFECT_SRC, "$post_effect_src"},
                  {R_RENDERTARGET_POST_EFFECT_GODRAYS, "$post_effect_godrays"},
                  {R_RENDERTARGET_PINGPONG_0, "$pingpong_0"},
                  {R_RENDERTARGET_PINGPONG_1, "$pingpong_1"}};
  for (const auto &q : quarters) SetTarget(q.id, q.name, Quarter(sw), Quarter(sh), GPU_FORMAT_RGBA8, true);
}

// Destroys owned surfaces, then empties the table whether or not a device exists. Copied entries
// hold the same handles but no ownership flags, so they are passed over.
void R_ShutdownRenderTargets() {
  if (dx.device) {
    for (gfx_render_target_t &t : gfxRenderTargets) {
      if (t.ownsColor && t.color) dx.device->DestroyImage(t.color);
      if (t.ownsDepth && t.depthStencil) dx.device->DestroyImage(t.depthStencil);
    }
    gfx_render_target_t &fb = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    // Without multisampling this handle equals the frame buffer's depth, already destroyed in the
    // loop above. The comparison needs the old handle, so the entries are cleared only afterwards.
    if (dx.singleSampleDepthStencilSurface && dx.singleSampleDepthStencilSurface != fb.depthStencil)
      dx.device->DestroyImage(dx.singleSampleDepthStencilSurface);
  }
  for (gfx_render_target_t &t : gfxRenderTargets) t = gfx_render_target_t{};
  dx.singleSampleDepthStencilSurface = 0;
}
}  // namespace

const char *R_RenderTargetFormatName(int format) {
  switch (format) {
    case kFormatA8R8G8B8:
    case kFormatA8B8G8R8:
      return "24-bit color with 8-bit alpha";
    case kFormatR5G6B5:
      return "16-bit color";
    case kFormatA1R5G5B5:
      return "15-bit color with 1-bit alpha";
    default: {
      // The text stays valid until the next unknown format on the same thread. The longest result
      // is 25 characters plus the terminator, which fits in 32.
      static thread_local char text[32];
      snprintf(text, sizeof(text), "unknown format 0x%08x", static_cast<unsigned>(format));
      return text;
    }
  }
}

// Returns false if a target, the event query or a fence query cannot be made, leaving whatever was
// already created in place for R_ReleaseDeviceResources. Particle buffers fail through
// R_FatalInitError instead, and occlusion queries may fail without failing the step.
bool R_InitDeviceResources() {
  // Cleared on each attempt, otherwise one failure would also fail a later try with lowered
  // settings.
  g_targetFailed = false;
  R_Print("Initializing render targets...\n");
  R_InitRenderTargets();
  if (g_targetFailed) return false;
  if (!PathBuilding()) {
    R_Print("Initializing static model cache...\n");
  }
  R_Print("Initializing dynamic buffers...\n");
  if (!PathBuilding()) {
    R_Print("Initializing particle cloud buffer...\n");
    if (!R_CreateParticleCloudDeviceBuffers(dx.device.get()))
      R_FatalInitError("DirectX didn't create the particle cloud buffers\n");
  }
  R_Print("Creating Direct3D queries...\n");
  dx.fenceIndex = 0;
  gpu_result_t r = dx.device->CreateQuery(&dx.eventQuery);
  if (r != GPU_OK) {
    R_Print("Event query creation failed: %s (0x%08x)\n", Gpu_ResultText(r), static_cast<unsigned>(r));
    return false;
  }
  // Every query is checked: a fence that cannot be made fails the step like the event query.
  for (gpu_query_t &fence : dx.fenceQueries) {
    r = dx.device->CreateQuery(&fence);
    if (r != GPU_OK) {
      R_Print("Event query creation failed: %s (0x%08x)\n", Gpu_ResultText(r), static_cast<unsigned>(r));
      return false;
    }
  }
  if (!PathBuilding()) {
    R_SetSunQueryGpuCount(dx.gpuCount);
    R_UseDeviceOcclusionQueries();
    R_CreateSunQueries();
    R_CreateCoronaQueries();
    // At least one slot is made, even if the GPU count is 0 or negative; slots start at 0, meaning
    // no query.
    dx.gpuOcclusionQueries.assign(static_cast<size_t>(dx.gpuCount > 0 ? dx.gpuCount : 1), 0);
    for (gpu_query_t &q : dx.gpuOcclusionQueries) {
      r = dx.device->CreateQuery(&q);
      if (r != GPU_OK) {
        R_Print("Occlusion query creation failed: %s (0x%08x)\n", Gpu_ResultText(r), static_cast<unsigned>(r));
        // A failed occlusion query is tolerated: the slot is zeroed so that release skips it, and
        // start-up carries on.
        q = 0;
      }
    }
  }
  return true;
}

void R_ReleaseDeviceResources() {
  R_ShutdownRenderTargets();
  if (!dx.device) return;
  R_ReleaseParticleCloudDeviceBuffers(dx.device.get());
  RB_ReleaseWaterDeviceBuffers(dx.device.get());
  // Zeroing the handle after destruction makes a second release harmless and lets queries that
  // were never made pass through.
  auto release = [](gpu_query_t &q) {
    if (q) dx.device->DestroyQuery(q);
    q = 0;
  };
  release(dx.eventQuery);
  for (gpu_query_t &q : dx.fenceQueries) release(q);
  for (gpu_query_t &q : dx.gpuOcclusionQueries) release(q);
  dx.gpuOcclusionQueries.clear();
  R_ReleaseSunQueries();
  R_ReleaseCoronaQueries();
  R_StopDeviceOcclusionQueries();
}

// Slots 7 and 8 take their state from gfxMetrics, cut to 8 bits, so that value has to be settled
// before this runs.
void R_SetShadowmapCodeSamplers() {
  const uint8_t state = static_cast<uint8_t>(gfxMetrics.shadowmapSamplerState);
  gfxCodeImages[7].samplerState = state;
  gfxCodeImages[8].samplerState = state;
}

// Resets the whole table first, so slots not set below, such as 4, 5 and 30, stay at their
// defaults. Slots given a null image get only their sampler state here.
void R_InitCodeImages() {
  for (gfx_code_image_t &c : gfxCodeImages) c = gfx_code_image_t{};
  auto set = [](int sampler, const char *image, uint8_t state) {
    gfxCodeImages[sampler].image = image;
    gfxCodeImages[sampler].samplerState = state;
  };
  set(0, "$black", 0x01);
  set(1, "$white", 0x01);
  set(2, "$identitynormalmap", 0x01);
  set(3, nullptr, 0xE2);
  set(6, "$shadow_cookie", 0x62);
  set(7, "$shadowmap_sun", 0);
  set(8, nullptr, 0);
  for (int i : {9, 10, 11, 18, 19, 26, 27, 28, 29}) set(i, nullptr, 0x62);
  set(12, "$post_effect_src", 0x62);
  set(13, "$post_effect_godrays", 0x62);
  set(14, "$post_effect_0", 0x62);
  set(15, "$post_effect_1", 0x62);
  set(16, nullptr, 0x00);
  set(17, nullptr, 0x00);
  set(20, "$floatz", 0x61);
  for (int i = 31; i <= 35; ++i) set(i, nullptr, 0x0A);
  // Has to come last, because the calls above put 0 into the states of slots 7 and 8.
  R_SetShadowmapCodeSamplers();
}
