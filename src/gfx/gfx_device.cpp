// Renderer start-up and shutdown: the window request, device creation with its fallbacks and the
// fatal banner, over the GPU interface.
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_font.h"
#include "gfx/r_image.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_grid_log.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_model_buffers.h"
#include "gfx/r_sun.h"
#include "gfx/r_water.h"
#include "gfx/r_workers.h"
#include "gfx/rb_sun.h"
#include "gfx/rb_state.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

vid_config_t vidConfig;
gfx_dx_t dx;

namespace {
std::vector<std::string> g_trace;
bool g_initialized;
gfx_platform_t g_platform;
bool g_platformSet;

// The display modes offered without a monitor to ask (headless, or a window system that lists none).
std::vector<gfx_display_mode_t> DefaultDisplayModes() {
  return {{640, 480, 60},   {800, 600, 60},  {1024, 768, 60},  {1280, 720, 60},
          {1280, 1024, 60}, {1440, 900, 60}, {1680, 1050, 60}, {1920, 1080, 60}};
}

// Whether the instance made by the program's own platform gives its devices the window's surface.
bool g_windowSurface;
bool g_deviceValidation;

// The device that draws nothing: a machine without a usable GPU, or VK_GPU=null (the tests' choice).
std::unique_ptr<GpuInstance> NullInstance() {
  static gpu_null_script_t *script = [] {
    auto *s = new gpu_null_script_t;  // lives as long as the program's devices
    s->keepLog = false;
    gpu_caps_t &caps = s->adapters[0];
    caps.adapterName = "null device";
    caps.maxTextureSize = 16384;
    caps.maxAnisotropy = 16;
    caps.sampleCountMask = 1 | 2 | 4 | 8;
    for (bool &f : caps.formatRenderable) f = true;
    for (bool &f : caps.formatBlendable) f = true;
    caps.occlusionQueries = true;
    caps.deviceLocalBytes = 256ull << 20;
    return s;
  }();
  return Gpu_CreateNullInstance(script);
}

std::unique_ptr<GpuInstance> ProgramInstance(std::string *error) {
  g_windowSurface = false;
  const char *choice = getenv("VK_GPU");
  if (choice && strcmp(choice, "null") == 0) {
    R_Print("VK_GPU is \"null\": the renderer draws nothing\n");
    return NullInstance();
  }
  std::string why;
  std::unique_ptr<GpuInstance> instance;
  if (Sys_HaveDisplay()) {
    instance = Gpu_CreateVulkanInstanceForWindows(g_deviceValidation, &why);
    g_windowSurface = instance != nullptr;
    if (!instance) R_Print("No Vulkan surface for a window (%s); drawing off screen\n", why.c_str());
  }
  if (!instance) instance = Gpu_CreateVulkanInstance(g_deviceValidation, nullptr, &why);
  if (instance) return instance;
  // Without a GPU the game still runs (a dedicated machine, a test host): nothing is drawn.
  R_Print("No Vulkan device (%s); the renderer draws nothing\n", why.c_str());
  if (error) *error = why;
  return NullInstance();
}

void DefaultPlatform(gfx_platform_t *p) {
  p->createInstance = ProgramInstance;
  p->createWindow = [](gfx_window_params_t *wnd) {
    wnd->hwnd = nullptr;
    // Without a display the device draws into its own images: no window, and that is no failure.
    if (!Sys_HaveDisplay()) return true;
    if (!Sys_CreateMainWindow(wnd->x, wnd->y, wnd->displayWidth, wnd->displayHeight, wnd->fullscreen, g_windowSurface))
      return false;
    // The device presents on the window only when the instance can make its surface.
    if (g_windowSurface) wnd->hwnd = Sys_GetMainWindow();
    return true;
  };
  p->destroyWindow = [](void *) { Sys_DestroyMainWindow(); };
  p->sleep = [](int msec) { Sys_Sleep(msec); };
  p->monitorSize = R_GetMonitorDimensions;
  p->fatal = []() { Sys_DirectXInitError(); };
  p->displayModes = []() {
    std::vector<gfx_display_mode_t> modes = R_SystemDisplayModes(dx.monitorIndex);
    return modes.empty() ? DefaultDisplayModes() : modes;
  };
  p->logicalCpuCount = R_LogicalCpuCount;
  p->monitors = R_SystemMonitors;
  p->loadZones = R_DatabaseLoadZones;
  // The window system does not say which adapter drives which monitor: adapter n drives monitor n.
  p->adapterMonitor = [](unsigned adapterIndex) {
    return adapterIndex < R_SystemMonitors().size() ? static_cast<int>(adapterIndex) : -1;
  };
}

}  // namespace

bool R_DvarBool(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->current.enabled;
}

float R_DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : fallback;
}

int R_DvarInt(const char *name, int fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d) return fallback;
  switch (d->type) {
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
      return d->current.integer;
    case DVAR_TYPE_BOOL:
      return d->current.enabled ? 1 : 0;
    case DVAR_TYPE_STRING:
      return atoi(d->current.string);
    default:
      return fallback;
  }
}

namespace {

// The text of an enumeration dvar's current entry ("" when missing).
const char *DvarEnumText(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d) return "";
  if (d->type == DVAR_TYPE_STRING) return d->current.string;
  if (d->type != DVAR_TYPE_ENUM) return "";
  int i = d->current.integer;
  if (i < 0 || i >= d->domain.enumeration.stringCount) return "";
  return d->domain.enumeration.strings[i];
}

void ReleaseWindow() {
  if (dx.windowHandle || dx.windowCount) R_Platform().destroyWindow(dx.windowHandle);
  dx.windowHandle = nullptr;
  dx.windowCount = 0;
}

gpu_device_params_t DeviceParams(const gfx_window_params_t &wnd) {
  gpu_device_params_t params;
  params.nativeWindow = wnd.hwnd;
  params.width = static_cast<uint32_t>(wnd.displayWidth);
  params.height = static_cast<uint32_t>(wnd.displayHeight);
  params.samples = dx.multiSampleType > 1 ? static_cast<uint32_t>(dx.multiSampleType) : 1;
  params.vsync = R_DvarInt("r_vsync", 1) != 0;
  params.adapterIndex = dx.adapterIndex;
  return params;
}

bool R_CreateDevice(const gfx_window_params_t &wnd) {
  gpu_caps_t caps;
  if (!dx.instance->AdapterCaps(dx.adapterIndex, &caps)) caps = gpu_caps_t{};
  dx.multiSampleType = R_SetupAntiAliasing(caps, wnd.aaSamples);
  gpu_result_t r = R_CreateDeviceInternal(DeviceParams(wnd));
  if (r != GPU_OK) {
    R_Print("Couldn't create a Direct3D device: %s\n", Gpu_ResultText(r));
    return false;
  }
  return true;
}

// The workers were created suspended by the common start-up; those switched on run from here.
void ResumeWorkerThreads() {
  const int count = R_DvarInt("r_smp_worker_threads", 0);
  for (int i = 0; i < count && i < 8; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "r_smp_worker_thread%d", i);
    dvar_t *worker = Dvar_FindVar(name);
    if (!worker) continue;
    worker->modified = false;
    if (worker->current.enabled) R_ResumeWorkerThread(i);
  }
}

// The image system makes its textures on the renderer's device; it starts once per device.
std::unique_ptr<r_gpu_texture_device_t> g_textureDevice;
std::unique_ptr<image_file_source_t> g_imageSource;

void R_StartImageSystem() {
  if (!dx.device || g_textureDevice) return;
  g_textureDevice = std::make_unique<r_gpu_texture_device_t>(dx.device.get());
  imageGlobals.device = g_textureDevice.get();
  if (FS_Initialized()) g_imageSource = Image_FileSystemSource(FS_THREAD_MAIN);
  R_InitImages(static_cast<int>(dx.device->Caps().deviceLocalBytes >> 20), g_imageSource.get());
}

void R_StopImageSystem() {
  if (!g_textureDevice) return;
  R_FreeLightDefs();  // they name images of this device
  R_ShutdownImages();
  imageGlobals.device = nullptr;
  imageGlobals.source = nullptr;
  R_CreateModelLightingImage();  // forgets the released volume
  g_textureDevice.reset();
  g_imageSource.reset();
}

void R_InitSystems() {
  R_TraceStep("image system");
  R_StartImageSystem();
  R_CreateModelLightingImage();
  R_CreateLoadedXModelBuffers();
  R_TraceStep("material system");
  if (FS_Initialized()) R_StartMaterialSystem();  // the renderer's own content comes through the file system
  // The frame's gamma pass draws with a material of the loose content (fast files carry none yet).
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  if (FS_Initialized() && !(fastFile && fastFile->current.enabled)) Material_Register("gamma", 0);
  R_SetupTechniqueTypeTable();
  // The default dynamic light definition, from the loose content when it is there.
  R_TraceStep("light_dynamic");
  if (FS_Initialized() && !(fastFile && fastFile->current.enabled)) R_RegisterDefaultLightDef();
  R_ClearFog();
  R_TraceStep("fog record cleared");
  g_initialized = true;
}

bool R_InitHardware(gfx_window_params_t *wnd) {
  if (!R_CreateDevice(*wnd)) return false;
  // Before the graphics zones: their images are made on the device as they load.
  R_StartImageSystem();
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  if (useFastFile && useFastFile->current.enabled) R_LoadGraphicsZones();
  dx.gpuCount = 1;
  if (R_DvarInt("r_multiGpu", 0)) {
    dx.gpuCount = 2;
    if (gfxVendor.nvApiAvailable) R_QueryGpuCount();
  }
  R_StoreWindowSettings(*wnd);
  if (!R_InitDeviceResources()) {
    R_StopImageSystem();
    R_ReleaseDeviceResources();
    R_ReleaseDeviceShaders(dx.device.get());
    dx.device.reset();
    return false;
  }
  R_Print("Setting initial state...\n");
  R_InitSystems();
  R_Cinematic_Init();
  dx.windowCount = 1;
  dx.windowHandle = wnd->hwnd;
  dx.windowWidth = wnd->displayWidth;
  dx.windowHeight = wnd->displayHeight;
  R_InitDrawSurfLists();
  ResumeWorkerThreads();
  return true;
}

bool R_CreateGameWindow(gfx_window_params_t *wnd) {
  if (wnd->fullscreen)
    R_Print("Attempting %i x %i fullscreen with 32 bpp at %i hz\n", wnd->displayWidth, wnd->displayHeight, wnd->hz);
  else R_Print("Attempting %i x %i window at (%i, %i)\n", wnd->displayWidth, wnd->displayHeight, wnd->x, wnd->y);
  if (!R_Platform().createWindow(wnd)) {
    R_Print("Couldn't create a window.\n");
    return false;
  }
  dx.windowCount = 1;  // owned from here: a failed hardware step destroys it before the next try
  dx.windowHandle = wnd->hwnd;
  R_Print("Game window successfully created.\n");
  return true;
}

void R_PreCreateWindow() {
  if (!dx.instance) {
    R_Print("Getting Direct3D 9 interface...\n");
    std::string error;
    dx.instance = R_Platform().createInstance(&error);
    if (!dx.instance || dx.instance->AdapterCount() == 0) {
      dx.instance.reset();
      R_Print("Direct3D 9 failed to initialize\n");
      if (!error.empty()) R_Print("%s\n", error.c_str());
      // Nothing can be drawn: stop before any device call.
      R_FatalInitError("Couldn't initialize renderer");
    }
  }
  dx.adapterIndex = R_ChooseAdapter();
  R_CheckVendorFeatures();
  gpu_caps_t caps;
  for (int tries = 0;; ++tries) {
    if (dx.instance->AdapterCaps(dx.adapterIndex, &caps)) break;
    if (tries + 1 == 20) R_FatalInitError("GetDeviceCaps failed: device error");
    R_Platform().sleep(100);
  }
  R_StoreDeviceCaps(caps);
  R_EnumDisplayModes();
}

void R_InitGraphicsApi() {
  if (dx.device) {
    R_InitSystems();
    return;
  }
  R_PreCreateWindow();
  for (;;) {
    gfx_window_params_t wnd;
    R_SetWndParms(&wnd);
    bool ok = R_CreateGameWindow(&wnd) && R_InitHardware(&wnd);
    if (ok) break;
    ReleaseWindow();
    if (!R_ReduceWindowSettings(wnd)) R_FatalInitError("Couldn't initialize renderer");
  }
  dx.targetWindowIndex = 0;
}
}  // namespace

void R_Print(const char *fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  g_trace.push_back(text);
  Com_Printf(CON_CHANNEL_GFX, "%s", text);
}

const std::vector<std::string> &R_Trace() { return g_trace; }
void R_ClearTrace() { g_trace.clear(); }
void R_TraceStep(const char *step) { g_trace.push_back(std::string("[") + step + "]"); }

gfx_platform_t &R_Platform() {
  if (!g_platformSet) R_ResetPlatform();
  return g_platform;
}
void R_SetDeviceValidation(bool on) { g_deviceValidation = on; }

// The hardware detection names the video card before the renderer starts: the name the driver
// gives the device's adapter, or without a device the first adapter of a Vulkan instance made for
// the question. Under VK_GPU=null no driver is asked: there is no video card to name.
bool R_GetAdapterDescription(char *out, int size) {
  if (!out || size <= 0) return false;
  std::string name;
  if (dx.device) {
    name = dx.device->Caps().adapterName;
  } else {
    const char *choice = getenv("VK_GPU");
    if (choice && strcmp(choice, "null") == 0) return false;
    std::unique_ptr<GpuInstance> instance = Gpu_CreateVulkanInstance(false, nullptr, nullptr);
    gpu_caps_t caps;
    if (!instance || instance->AdapterCount() == 0 || !instance->AdapterCaps(0, &caps)) return false;
    name = caps.adapterName;
  }
  if (name.empty()) return false;
  snprintf(out, static_cast<size_t>(size), "%s", name.c_str());
  return true;
}
void R_ResetPlatform() {
  DefaultPlatform(&g_platform);
  g_platformSet = true;
}

bool R_IsInitialized() { return g_initialized; }

void R_FatalInitError(const char *message) {
  R_Print("********** DirectX returned an unrecoverable error code during initialization  **********\n");
  R_Print("********** Initialization also happens while playing if DirectX loses a device **********\n");
  R_Print("********** Consult the readme for how to continue from this problem            **********\n");
  R_Print("\n%s\n", message);
  R_Platform().fatal();
  // The platform's fatal path never returns; a test's stand-in that does still must not continue.
  Sys_DirectXInitError();
}

void R_RegisterWindowDvars() {
  R_RegisterDvars();
  R_RegisterSunDvars();
  Dvar_RegisterBool("wideScreen", true, DVAR_ROM, "True if the game video is running in 16x9 aspect, false if 4x3.");
}

void R_EnumDisplayModes() {
  std::vector<gfx_display_mode_t> modes;
  for (gfx_display_mode_t m : R_Platform().displayModes()) {
    if (modes.size() >= 256) break;
    if (m.hz == 0) m.hz = 60;
    modes.push_back(m);
  }
  std::sort(modes.begin(), modes.end(), [](const gfx_display_mode_t &a, const gfx_display_mode_t &b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.hz < b.hz;
  });
  dx.displayModes = modes;
  dx.resolutionNames.clear();
  dx.refreshRateNames.clear();
  std::vector<int> rates;
  for (const gfx_display_mode_t &m : modes) {
    if (std::find(rates.begin(), rates.end(), m.hz) == rates.end()) rates.push_back(m.hz);
    if (m.width < 640 || m.height < 480) continue;
    char text[32];
    snprintf(text, sizeof(text), "%ix%i", m.width, m.height);
    if (dx.resolutionNames.empty() || dx.resolutionNames.back() != text) dx.resolutionNames.push_back(text);
  }
  if (dx.resolutionNames.empty()) {
    char text[64];
    snprintf(text, sizeof(text), "No valid resolutions of %i x %i or above found", 640, 480);
    R_FatalInitError(text);
  }
  std::sort(rates.begin(), rates.end());
  int defaultRate = -1;
  for (size_t i = 0; i < rates.size(); ++i) {
    char text[32];
    snprintf(text, sizeof(text), "%i Hz", rates[i]);
    dx.refreshRateNames.push_back(text);
    if (defaultRate < 0 && rates[i] >= 60) defaultRate = static_cast<int>(i);
  }
  if (defaultRate < 0) defaultRate = static_cast<int>(rates.size()) - 1;
  // The enumeration dvars keep pointers to their texts: those live as long as the program.
  static std::vector<std::vector<std::string>> kept;
  static std::vector<std::vector<const char *>> keptLists;
  kept.push_back(dx.resolutionNames);
  kept.push_back(dx.refreshRateNames);
  keptLists.emplace_back();
  for (const std::string &s : kept[kept.size() - 2]) keptLists.back().push_back(s.c_str());
  keptLists.back().push_back(nullptr);
  const char **modeList = keptLists.back().data();
  keptLists.emplace_back();
  for (const std::string &s : kept.back()) keptLists.back().push_back(s.c_str());
  keptLists.back().push_back(nullptr);
  const char **rateList = keptLists.back().data();
  Dvar_RegisterEnum("r_mode", modeList, 0, DVAR_ARCHIVE | DVAR_LATCH, "Direct X resolution mode");
  Dvar_RegisterEnum("r_displayRefresh", rateList, defaultRate, DVAR_ARCHIVE | DVAR_LATCH | 0x200, "Refresh rate");
}

bool R_ParseResolution(const char *text, int *width, int *height) {
  int w = 0, h = 0;
  char extra = 0;
  if (!text || sscanf(text, "%ix%i%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

int R_ClosestRefreshRate(const std::vector<gfx_display_mode_t> &modes, int width, int height, int hz) {
  int lo = 0, hi = static_cast<int>(modes.size()) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const gfx_display_mode_t &m = modes[mid];
    int cmp = m.width != width     ? (m.width < width ? -1 : 1)
              : m.height != height ? (m.height < height ? -1 : 1)
              : m.hz != hz         ? (m.hz < hz ? -1 : 1)
                                   : 0;
    if (cmp == 0) return hz;
    if (cmp < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  if (hi >= 0 && modes[hi].width == width && modes[hi].height == height) return modes[hi].hz;
  if (lo < static_cast<int>(modes.size())) return modes[lo].hz;
  return hz;  // an empty table, or past its end: keep the request
}

float R_AspectRatioFor(int setting, bool fullscreen, bool monitorKnown, int monitorWidth, int monitorHeight,
                       int displayWidth, int displayHeight) {
  switch (setting) {
    case 1:
      return 4.0f / 3.0f;
    case 2:
      return 1.6f;
    case 3:
      return 16.0f / 9.0f;
    default:
      break;
  }
  int w = displayWidth, h = displayHeight;
  if (fullscreen && monitorKnown) {
    w = monitorWidth;
    h = monitorHeight;
  }
  if (w <= 0) return 4.0f / 3.0f;
  long r = std::lround(h * 16.0 / w);
  if (r == 10) return 1.6f;
  if (r < 10) return 16.0f / 9.0f;
  return 4.0f / 3.0f;
}

void R_SetWndParms(gfx_window_params_t *wnd) {
  *wnd = gfx_window_params_t{};
  wnd->fullscreen = R_DvarInt("r_fullscreen", 0) != 0;
  dx.adapterNativeIsValid = R_Platform().monitorSize(&dx.adapterNativeWidth, &dx.adapterNativeHeight);
  bool haveMode = false;
  if (!wnd->fullscreen) {
    const dvar_t *custom = Dvar_FindVar("r_customMode");
    int w, h;
    if (custom && custom->type == DVAR_TYPE_STRING && R_ParseResolution(custom->current.string, &w, &h) &&
        (!dx.adapterNativeIsValid || (w <= dx.adapterNativeWidth && h <= dx.adapterNativeHeight))) {
      wnd->displayWidth = w;
      wnd->displayHeight = h;
      haveMode = true;
    }
  }
  if (!haveMode && !R_ParseResolution(DvarEnumText("r_mode"), &wnd->displayWidth, &wnd->displayHeight)) {
    // No mode list (the enumeration found nothing): the smallest mode the game runs in.
    wnd->displayWidth = 640;
    wnd->displayHeight = 480;
  }
  wnd->sceneWidth = wnd->displayWidth;
  wnd->sceneHeight = wnd->displayHeight;
  if (wnd->fullscreen) {
    int rate = 60;
    if (sscanf(DvarEnumText("r_displayRefresh"), "%i Hz", &rate) != 1) rate = 60;
    wnd->hz = R_ClosestRefreshRate(dx.displayModes, wnd->displayWidth, wnd->displayHeight, rate);
  } else {
    wnd->hz = 60;
  }
  wnd->x = R_DvarInt("vid_xpos", 0);
  wnd->y = R_DvarInt("vid_ypos", 0);
  wnd->hwnd = nullptr;
  wnd->aaSamples = R_DvarInt("r_aaSamples", 1);
}

// Lowers one setting against the request that just failed, so that a first start (no successful
// configuration yet) can still lower its mode and refresh rate.
bool R_ReduceWindowSettings(const gfx_window_params_t &failed) {
  const dvar_t *aa = Dvar_FindVar("r_aaSamples");
  if (aa && aa->current.integer > 1) {
    Dvar_SetIntFromSource(aa, aa->current.integer - 1, DVAR_SOURCE_INTERNAL);
    return true;
  }
  const dvar_t *refresh = Dvar_FindVar("r_displayRefresh");
  if (refresh && refresh->current.integer > 0 && failed.hz > 60) {
    Dvar_SetIntFromSource(refresh, refresh->current.integer - 1, DVAR_SOURCE_INTERNAL);
    return true;
  }
  const dvar_t *mode = Dvar_FindVar("r_mode");
  if (mode && mode->current.integer > 0 && (failed.displayWidth > 640 || failed.displayHeight > 480)) {
    Dvar_SetIntFromSource(mode, mode->current.integer - 1, DVAR_SOURCE_INTERNAL);
    return true;
  }
  return false;
}

void R_StoreWindowSettings(const gfx_window_params_t &wnd) {
  vidConfig.sceneWidth = wnd.sceneWidth;
  vidConfig.sceneHeight = wnd.sceneHeight;
  vidConfig.displayWidth = wnd.displayWidth;
  vidConfig.displayHeight = wnd.displayHeight;
  vidConfig.displayFrequency = wnd.hz;
  vidConfig.isFullscreen = wnd.fullscreen;
  float ratio = R_AspectRatioFor(R_DvarInt("r_aspectRatio", 0), wnd.fullscreen, dx.adapterNativeIsValid,
                                 dx.adapterNativeWidth, dx.adapterNativeHeight, wnd.displayWidth, wnd.displayHeight);
  vidConfig.aspectRatioWindow = ratio;
  const dvar_t *wide = Dvar_FindVar("wideScreen");
  bool isWide = ratio != 4.0f / 3.0f;
  if (wide) {
    if (wide->type == DVAR_TYPE_BOOL) Dvar_SetBoolFromSource(wide, isWide, DVAR_SOURCE_INTERNAL);
    else Dvar_SetFromStringFromSource(wide, isWide ? "1" : "0", DVAR_SOURCE_INTERNAL);
  }
  vidConfig.aspectRatioScenePixel = wnd.sceneWidth ? ratio * wnd.sceneHeight / wnd.sceneWidth : 1.0f;
  vidConfig.aspectRatioDisplayPixel = wnd.displayWidth ? ratio * wnd.displayHeight / wnd.displayWidth : 1.0f;
}

int R_SetupAntiAliasing(const gpu_caps_t &caps, int aaSamples) {
  for (int count = aaSamples; count >= 2; --count) {
    if ((count & (count - 1)) || !(caps.sampleCountMask & static_cast<uint32_t>(count))) continue;
    R_Print("Using %ix anti-aliasing\n", count);
    return count;
  }
  return 0;
}

gpu_result_t R_CreateDeviceInternal(const gpu_device_params_t &request) {
  gpu_device_params_t params = request;
  for (;;) {
    R_Print("Creating Direct3D device...\n");
    int failures = 0;
    for (;;) {
      dx.adapterNativeIsValid = R_Platform().monitorSize(&dx.adapterNativeWidth, &dx.adapterNativeHeight);
      gpu_result_t r = dx.instance->CreateDevice(params, &dx.device);
      if (r == GPU_OK) {
        R_ForgetLostDevice();
        R_CreateStereoHandle();
        dx.adapterIndex = params.adapterIndex;
        dx.adapterFullscreenWidth = static_cast<int>(params.width);
        dx.adapterFullscreenHeight = static_cast<int>(params.height);
        return GPU_OK;
      }
      R_Platform().sleep(100);
      // Another program holding the screen is waited out without limit.
      if (r != GPU_DEVICE_LOST) ++failures;
      if (failures < 20) continue;
      if (params.adapterIndex != 0) {
        params.adapterIndex = 0;
        dx.adapterIndex = 0;
        break;
      }
      return r;
    }
  }
}

void R_Init() {
  // A dedicated server draws nothing: no window, no device.
  if (Com_IsDedicated()) return;
  R_Print("----- R_Init -----\n");
  R_RegisterWindowDvars();
  R_RegisterCmds();
  R_InitCodeImages();
  // A start measures the sun anew: what an earlier start's calibration found does not hold back the
  // new device's queries.
  R_SetCalibrationTotal(0);
  R_InitGraphicsApi();
  R_TraceStep("fonts/smalldevfont");
  R_RegisterDevFont();
  R_InitWaterTables();
  R_InitSunCalibration();
}

font_t *rgSmallDevFont;

void R_RegisterDevFont() {
  rgSmallDevFont = nullptr;
  // From its file without fast files; the graphics zones carry it otherwise (not yet wired). A file
  // system without the default content (tests) has none, and that is no reason to stop.
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  if (!FS_Initialized() || (useFastFile && useFastFile->current.enabled)) return;
  if (FS_ReadFile("fonts/smalldevfont", nullptr) < 0) {
    R_Print("No development font: fonts/smalldevfont is missing\n");
    return;
  }
  rgSmallDevFont = R_RegisterFont("fonts/smalldevfont", 3);
}

void R_ComErrorCleanup() {
  R_WaitForRenderThread();
  if (dx.inScene && dx.device) {
    // Bounded: a device that keeps refusing must not hang the error path.
    for (int tries = 0; tries < 10; ++tries)
      if (dx.device->Present() == GPU_OK) break;
  }
  dx.inScene = false;
}

void R_Shutdown(int destroyWindow) {
  if (!g_initialized) {
    // The window may exist without the renderer (the least client opens it).
    if (destroyWindow) R_Platform().destroyWindow(nullptr);
    return;
  }
  R_WaitForRenderThread();
  // Held to the end: the main thread runs its frames without the lock, and the render thread's
  // frame, open until its present, must not see its targets and materials go.
  const int took = R_AcquireDeviceLock();
  // Queued frames draw with this start's materials, which the next start frees.
  R_DropQueuedFrames();
  // The video's planes are images: they go before the image system.
  R_Cinematic_Shutdown();
  g_initialized = false;
  // Fonts point at materials, which the next start registers anew.
  R_ClearFonts();
  R_ForgetCmdMaterialRefs();
  rgSmallDevFont = nullptr;
  // So does the world's sun effect: the next start's calibration would draw with a freed record.
  R_WorldSunFx()->spriteMaterial = nullptr;
  R_WorldSunFx()->flareMaterial = nullptr;
  R_TraceStep("release world");
  if (rgWorld) R_LightGridLog_Save(rgWorld->name.c_str());
  R_ReleaseWorld();
  rgWorld = nullptr;
  R_ShutdownWorldFade();
  if (destroyWindow) {
    R_StopImageSystem();
    R_ReleaseDeviceResources();
    ReleaseWindow();
    R_ReleaseDeviceShaders(dx.device.get());  // the records outlive the device
    dx.device.reset();
    dx.instance.reset();
    R_TraceStep("device released");
  }
  if (took) R_ReleaseDeviceLock();
  R_UnregisterCmds();
}
