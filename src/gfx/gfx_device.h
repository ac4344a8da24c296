#pragma once
// The renderer device: start-up, window request, device creation with its fallbacks, render targets,
// queries, lost-device recovery and shutdown, over the GPU interface of platform/gpu.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cmds.h"
#include "platform/gpu/gpu_public.h"

// The window request built before every creation attempt.
struct gfx_window_params_t {
  void *hwnd;  // out: the window (null headless)
  int hz;
  bool fullscreen;
  int x, y;
  int sceneWidth, sceneHeight;
  int displayWidth, displayHeight;
  int aaSamples;
};

// What the rest of the program reads about the screen.
struct vid_config_t {
  int sceneWidth, sceneHeight;
  int displayWidth, displayHeight;
  int displayFrequency;
  bool isFullscreen;
  float aspectRatioWindow;
  float aspectRatioScenePixel;
  float aspectRatioDisplayPixel;
  int maxTextureSize;
  int maxTextureMaps;
  bool deviceSupportsGamma;
};

// Values derived from the device capabilities.
struct gfx_metrics_t {
  bool hasAnisotropicMinFilter, hasAnisotropicMagFilter;
  int maxAnisotropy;
  int maxClipPlanes;
  bool hasHardwareShadowmap;
  int shadowmapFormatPrimary, shadowmapFormatSecondary;  // Direct3D format numbers
  bool shadowmapBuildDepth;                              // true: TECHNIQUE_BUILD_SHADOWMAP_DEPTH, false: ..._COLOR
  int shadowmapSamplerState;
  bool slopeScaleDepthBias;
  bool canMipCubemaps;
  bool hasTransparencyMsaa;
  bool glowDisabled;  // the device cannot blend alpha separately
  int shaderPath;     // 0 shader model 2.0, 1 shader model 3.0
};
extern gfx_metrics_t gfxMetrics;
extern vid_config_t vidConfig;

struct gfx_display_mode_t {
  int width, height, hz;
};

// A monitor: its rectangle on the desktop.
struct gfx_monitor_t {
  int x, y, width, height;
};

enum gfx_render_target_id_t : int {
  R_RENDERTARGET_SAVED_SCREEN,
  R_RENDERTARGET_FRAME_BUFFER,
  R_RENDERTARGET_SCENE,
  R_RENDERTARGET_SCENE_NV_NULLCOLOR,
  R_RENDERTARGET_RESOLVED_POST_SUN,
  R_RENDERTARGET_RESOLVED_SCENE,
  R_RENDERTARGET_FLOAT_Z,
  R_RENDERTARGET_DYNAMICSHADOWS,
  R_RENDERTARGET_PINGPONG_0,
  R_RENDERTARGET_PINGPONG_1,
  R_RENDERTARGET_SHADOWCOOKIE,
  R_RENDERTARGET_SHADOWCOOKIE_BLUR,
  R_RENDERTARGET_POST_EFFECT_SRC,
  R_RENDERTARGET_POST_EFFECT_GODRAYS,
  R_RENDERTARGET_POST_EFFECT_0,
  R_RENDERTARGET_POST_EFFECT_1,
  R_RENDERTARGET_SHADOWMAP_SUN,
  R_RENDERTARGET_SHADOWMAP_SPOT,
  R_RENDERTARGET_COUNT
};
extern const char *const gfxRenderTargetNames[R_RENDERTARGET_COUNT];

// One render target: its image name (null for surfaces only), colour and depth surfaces, size.
// Targets that share surfaces hold the same handles; only the owner releases them.
struct gfx_render_target_t {
  const char *imageName;
  gpu_image_t color;
  gpu_image_t depthStencil;
  int width, height;
  bool ownsColor, ownsDepth;
};
extern gfx_render_target_t gfxRenderTargets[R_RENDERTARGET_COUNT];

// Code samplers: the default image (by name; null for none) and sampler-state byte of each.
constexpr int GFX_CODE_SAMPLER_COUNT = 36;
struct gfx_code_image_t {
  const char *image;
  uint8_t samplerState;
};
extern gfx_code_image_t gfxCodeImages[GFX_CODE_SAMPLER_COUNT];
void R_InitCodeImages();
// The shadow-map samplers follow the shadow-map path chosen from the capabilities.
void R_SetShadowmapCodeSamplers();

// The device record.
struct gfx_dx_t {
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  unsigned adapterIndex;
  bool adapterNativeIsValid;
  int adapterNativeWidth, adapterNativeHeight;
  int adapterFullscreenWidth, adapterFullscreenHeight;
  int multiSampleType;
  std::vector<gfx_display_mode_t> displayModes;  // sorted by width, height, rate
  std::vector<std::string> resolutionNames;
  std::vector<std::string> refreshRateNames;
  int windowCount;
  void *windowHandle;
  int windowWidth, windowHeight;
  int targetWindowIndex;
  gpu_image_t singleSampleDepthStencilSurface;
  gpu_query_t eventQuery;
  gpu_query_t fenceQueries[8];
  int fenceIndex;
  std::vector<gpu_query_t> gpuOcclusionQueries;
  int gpuCount;
  bool inScene;
  int monitorIndex;  // the chosen monitor (-1: none known)
};

// The vendor interface's record. This program has no vendor interface: every feature stays off.
constexpr int GFX_STEREO_TEXT_MAX = 32;
struct gfx_stereo_text_t {
  char text[33];  // the first 32 characters
  float x, y, z, scale;
  uint8_t color[4];
};
struct gfx_vendor_t {
  bool nvApiAvailable;
  bool nullRenderTargetSupported;
  bool stereoHandleValid;
  void *stereoHandle;
  gfx_stereo_text_t stereoTexts[GFX_STEREO_TEXT_MAX];
  int stereoTextCount;
};
extern gfx_vendor_t gfxVendor;
extern gfx_dx_t dx;

// What start-up uses of the platform: tests replace any entry.
struct gfx_platform_t {
  // Makes the GPU instance; null with `error` set when there is none.
  std::function<std::unique_ptr<GpuInstance>(std::string *error)> createInstance;
  // Creates the game window for the request (fills hwnd; headless: no window, success).
  std::function<bool(gfx_window_params_t *wnd)> createWindow;
  std::function<void(void *hwnd)> destroyWindow;
  std::function<void(int msec)> sleep;
  // The monitor size of the adapter; false when unknown.
  std::function<bool(int *width, int *height)> monitorSize;
  // Ends the process after the fatal banner.
  std::function<void()> fatal;
  // The display modes the adapter offers (unsorted is fine).
  std::function<std::vector<gfx_display_mode_t>()> displayModes;
  // The system's monitors in enumeration order, and the monitor an adapter drives (-1: none).
  std::function<std::vector<gfx_monitor_t>()> monitors;
  std::function<int(unsigned adapterIndex)> adapterMonitor;
  // Loads zones through the asset database; with `waitAndSync` the load is waited for under a remote
  // screen update and the loaded assets are linked at once.
  std::function<void(const xzone_info_t *zones, int count, bool waitAndSync)> loadZones;
  // Logical processors of the machine (sizes the worker threads).
  std::function<int()> logicalCpuCount;
};
gfx_platform_t &R_Platform();
// Whether the program's own Vulkan instance loads the validation layer (off unless a test asks).
void R_SetDeviceValidation(bool on);
// Puts the platform back to the program's own (Vulkan when built, SDL window when a display exists).
void R_ResetPlatform();

// Lines printed by start-up, shutdown and recovery on the "gfx" channel, in order, together with the
// steps that print nothing (each such step as "[step]"). Cleared by R_ClearTrace.
const std::vector<std::string> &R_Trace();
void R_ClearTrace();
void R_TraceStep(const char *step);

// An integer, enumeration or boolean dvar's value, a text dvar's value read as an integer, or the
// fallback when the dvar is missing or of another type.
int R_DvarInt(const char *name, int fallback);
// A texture of a back-end pass's own, described to the state cache as a code image.
struct gfx_image_t;
bool R_MakeCodeTexture(GpuDevice *device, gfx_image_t *image, const char *name, gpu_texture_format_t format, int width,
                       int height, bool dynamic);
// Whether a dvar by name is on (false when missing); a float dvar's value (the fallback when
// missing or of another type).
bool R_DvarBool(const char *name);
float R_DvarFloat(const char *name, float fallback);

// Prints on the "gfx" channel and appends the line to the trace.
void R_Print(const char *fmt, ...) VK_PRINTF(1, 2);
void R_RegisterWindowDvars();
// The renderer's dvar table (registering twice returns the same dvars and changes no value), the
// worker-thread switches, and the rows the table counts.
void R_RegisterDvars();
int R_DvarTableCount();
int R_DefaultWorkerThreadCount(int logicalCpus);
int R_LogicalCpuCount();
void R_Init();
bool R_IsInitialized();
// The nine renderer commands: added by R_Init, removed at the end of R_Shutdown.
void R_RegisterCmds();
void R_UnregisterCmds();
int R_CommandCount();
const char *R_CommandName(int index);
VK_NORETURN void R_FatalInitError(const char *message);
void R_ComErrorCleanup();

// The program's own zone loading (the platform's default).
void R_DatabaseLoadZones(const xzone_info_t *zones, int count, bool waitAndSync);

// Monitor and adapter choice, the monitor's size, the vendor features (absent) and the GPU count.
int R_ChooseMonitor();
unsigned R_ChooseAdapter();
bool R_GetMonitorDimensions(int *width, int *height);
void R_CheckVendorFeatures();
void R_CreateStereoHandle();
void R_QueryGpuCount();
// The platform's monitors and modes over the window system's displays (none without a display).
std::vector<gfx_monitor_t> R_SystemMonitors();
std::vector<gfx_display_mode_t> R_SystemDisplayModes(int monitorIndex);

// Start-up steps, exposed for tests.
bool R_ParseResolution(const char *text, int *width, int *height);
int R_ClosestRefreshRate(const std::vector<gfx_display_mode_t> &modes, int width, int height, int hz);
float R_AspectRatioFor(int setting, bool fullscreen, bool monitorKnown, int monitorWidth, int monitorHeight,
                       int displayWidth, int displayHeight);
void R_SetWndParms(gfx_window_params_t *wnd);
bool R_ReduceWindowSettings(const gfx_window_params_t &failed);
void R_StoreWindowSettings(const gfx_window_params_t &wnd);
int R_SetupAntiAliasing(const gpu_caps_t &caps, int aaSamples);
gpu_result_t R_CreateDeviceInternal(const gpu_device_params_t &params);
void R_EnumDisplayModes();

// Capabilities: the checks (returns the available paths, bit 0 and bit 1), the path choice, the
// stored metrics, the shadow-map formats and the texture-memory figure.
unsigned R_CheckDeviceCaps(const gpu_caps_t &caps);
int R_PickRenderer(const gpu_caps_t &caps);
void R_PickShadowMapFormats(const gpu_caps_t &caps);
void R_StoreDeviceCaps(const gpu_caps_t &caps);
int R_RoundVideoMemoryMB(uint64_t bytes);
int R_GetTextureMemoryMB(const gpu_caps_t &caps);
// The local video memory of one adapter (0 when it cannot say), and the enumeration over the
// adapters: an entry of an adapter that drives a monitor is skipped, the others keep the largest.
struct gfx_video_memory_entry_t {
  unsigned adapterIndex;
  bool hasMonitor;
};
uint64_t R_GetDirectDrawLocalVideoMemory(GpuInstance *instance, unsigned adapterIndex);
bool R_EnumVideoMemoryCallback(GpuInstance *instance, const gfx_video_memory_entry_t &entry, uint64_t *largest);
uint64_t R_EnumerateVideoMemory(GpuInstance *instance);

// Render targets and queries.
bool R_InitDeviceResources();
void R_ReleaseDeviceResources();
const char *R_RenderTargetFormatName(int d3dFormat);

// Lost device: one step of the state machine; the device-OK flag; the release counter for tests.
void R_CheckLostDevice();
bool R_DeviceOk();
bool R_LostDeviceReleased();
void R_ForgetLostDevice();
bool R_SoundLostDevicePause();
// Presents the back buffer of the target window; a lost device parks the render thread until the
// main thread's wait brings it back, or, with nobody else to recover it, recovers it here.
void R_PresentFrame();
// Whether the worker command queues that the lost-device release waits for are empty.
bool R_WorkerQueuesIdle();
// The frame: clear the back buffer to r_clearColor and present (a lost device is detected here),
// executed on the calling thread.
void R_DrawClearFrame();
// Opens the device frame of a record, then runs the cinematic step.
void RB_BeginFrame(gfx_backend_frame_t *frame);
// Executes a published record on the render thread: begin, commands, frame done, present.
void RB_RenderFrame(gfx_backend_frame_t *frame);
void RB_SwapBuffers();
bool R_ReadBackFrame(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height);
