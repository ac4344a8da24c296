#pragma once
// The renderer.
#include <string>
#include <vector>

#include "universal/universal_public.h"

typedef void (*gfx_enum_callback_t)(void *asset, void *userData);
// Every material, technique set and image the renderer holds (used without fast files).
void Material_EnumAll(gfx_enum_callback_t callback, void *userData);
void Techset_EnumAll(gfx_enum_callback_t callback, void *userData);
void Image_EnumAll(gfx_enum_callback_t callback, void *userData);
// Registers r_reflectionProbeGenerate and the other reflection-probe settings.
// The renderer: device and resources, scene, back end.

// Device lock of the calling thread: each returns true when it changed the lock.
bool R_AcquireDeviceLock();
bool R_ReleaseDeviceLock();
// The "Backend" thread: executes the frame records the main thread publishes.
void RB_RenderThreadMain(unsigned int threadIndex);
// The front end's frame start: the technique-set remap, then, with a world and materials registered
// since the last sort, the sort and the world surfaces' keys.
void R_BeginFrame();
// The frame's end; the 2-D commands the client adds to the frame (a clear of the whole screen, a
// picture in real pixels with its texture rectangle, colour (null white) and material handle).
void R_EndFrame();
void R_AddCmdClearScreen();
void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float *color, int material);
// A material handle by name for the client's 2-D drawing (the same name gives the same handle;
// never 0), and the name of a handle ("" for none).
int R_RegisterMaterialHandle(const char *name);
const char *R_MaterialHandleName(int handle);
// A loose font by name, loaded on first use (errors drop, as the renderer states).
struct font_t;
font_t *R_RegisterFont(const char *name, int imageTrack);
// The text colour of a colour-code character (the team codes '8' and '9' are set each client
// frame); false for a code never set.
void R_SetCodeColor(char code, const uint8_t *rgba);
bool R_GetCodeColor(char code, uint8_t *rgba);
// The scene's call log: one line per frame begin and end, clear, picture and material registration.
void R_NoteSceneCall(const char *text);
const std::vector<std::string> &R_SceneCallLog();
void R_ClearSceneCallLog();
// Issues the frame built since the last issue: handed to the render thread with the SMP back end
// (r_smp_backend and sys_smp_allowed, the thread running), else executed at once on this thread.
constexpr uint32_t R_ISSUE_BEGIN_FRAME = 0x1;
constexpr uint32_t R_ISSUE_EXECUTE_AND_PRESENT = 0x2;
void R_IssueRenderCommands(uint32_t flags);
// Returns once every issued frame has been executed and presented.
void R_WaitForIssuedFrames();
// Records executed with R_ISSUE_BEGIN_FRAME, and records the front end has switched to.
int RB_BackEndFrameCount();
int R_FrontEndFrameCount();
// One step of the main thread's wait for the render thread.
void RB_WaitStep();
void R_BeginRemoteScreenUpdate();
void R_EndRemoteScreenUpdate();
int R_EndAllRemoteScreenUpdates();
void R_RestoreRemoteScreenUpdates(int count);
void R_StartWorkerThreads();
// The frame mark that the frame must not end before, and the wait for it.
void R_SetFrameMark(int frameMark);
void R_WaitForFrameMark();
void R_WaitForRenderThread();
void R_WaitWorkerCmds();
void R_AbortFrame();
void R_Shutdown(int destroyWindow);
void R_ReflectionProbeRegisterDvars();

// --- Device and resources the asset loaders call ----------------------------------------------
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct image_t;
struct material_pass_t;
struct material_shader_t;
struct techset_t;

// Whether a device exists: the asset walk creates no textures, shaders or buffers without one.
extern unsigned char rendererDeviceExists;
// The renderer's loaded world: while set, the "gfx_map" asset is in use and may not be unloaded.
struct gfx_map_t;
extern gfx_map_t *loadedWorld;
// The texture-detail shift the water reduction applies to water grids (0 and up).
extern int waterDetailShift;
// The shader path the renderer runs; shaders built for another path get no device shader.
extern uint16_t rendererShaderPath;

// Builds the device texture of `image` from its load definition (a 16-byte header followed by
// `resourceSize` bytes of texture data) and leaves it in the image's texture.
void Image_LoadFromFastFile(image_t *image, const uint8_t *loadDef);
// The "image" release hook.
void Image_Release(image_t *image);
void Material_CreateVertexDeclaration(material_pass_t *pass);
void Material_CreateVertexShader(material_shader_t *shader);
void Material_CreatePixelShader(material_shader_t *shader);
// The "techset" release hook.
void TechsetReleaseShaders(techset_t *techset);
// Creates a static vertex buffer of `sizeInBytes` into *vb and returns it locked.
void *R_AllocStaticVertexBuffer(void **vb, int sizeInBytes);
void R_UnlockVertexBuffer(void *vb);
// The bytes a live vertex buffer holds (null for anything else); the null device keeps them.
const std::vector<uint8_t> *R_VertexBufferContents(const void *vb);

// What the device was handed, in order (kept until cleared; the null device's call log).
struct r_device_record_t {
  std::string call;  // "texture", "file image", "vertex decl", "vertex shader", "pixel shader",
                     // "vertex buffer", "unlock", "release texture", "release shader"
  std::string name;
  size_t size;  // bytes handed over (texture data, program words * 4, buffer bytes)
  int kind;     // texture: 2 two-dimensional, 3 volume, 6 cube faces; otherwise 0
};
const std::vector<r_device_record_t> &R_DeviceRecords();
void R_ClearDeviceRecords();
// Device objects alive (textures, shaders, declarations, buffers).
int R_LiveDeviceObjectCount();
// The name the driver gives the display adapter that the renderer device would use; false when
// there is no adapter.
bool R_GetAdapterDescription(char *out, int size);
// Brings the renderer up: window, device and resources (nothing on a dedicated server). Fatal on
// failure.
void R_Init();

// What the client hands the renderer when it loads the start-up zones.
struct gfx_config_t {
  int maxClientViews;     // 1 in this program
  int entCount;           // 1536
  int entnumNone;         // 1023
  int entnumOrdinaryEnd;  // 1022
  int reserved[2];        // not read by the renderer
  const char *codeFastFileName;
  const char *patchFastFileName;
  const char *optionalFastFileName;
  const char *commonFastFileName;
  const char *localizedCodeFastFileName;
  const char *localizedCommonFastFileName;
  const char *modFastFileName;
};
// Keeps the configuration, makes sure the renderer's settings exist, applies the latched
// r_loadForRenderer and loads the configured zones.
void R_ConfigureRenderer(const gfx_config_t *config);
const gfx_config_t &R_RendererConfig();
// Loads the configured fast files: the code zones (at once when a mod zone is configured), then the
// common ones without waiting.
void R_LoadGraphicsZones();

// Stereo display: whether the driver draws in stereo (never without the vendor interface), and the
// overhead texts the HUD hands over instead of drawing them while it does (kept, not drawn).
bool R_IsStereoActive();
void R_QueueStereoOverheadText(const char *text, int length, const float *origin, float scale, const uint8_t *color);

// The height of the water surface at a point: the simulated water when it covers the point, else
// the world's static water; -3.4028235e38 when there is none.
float R_GetWaterHeight(const float *point);

// --- Cinematics --------------------------------------------------------------------------------
// Full-screen videos decoded on the "Cinematic" thread. Flags: 0x1 the back end does not wait for an
// opening video, 0x2 loop, 0x4 video sound, 0x8 play from memory, 0x20 the video is a raw file of the
// asset database, 0x40 (with 0x1) never pause on a starved read buffer. An empty name stops playback.
void R_Cinematic_Init(size_t arenaBytes = 0x1800000);
void R_Cinematic_Shutdown();
void R_Cinematic_StartPlayback(const char *name, uint32_t flags, float volume);
// The back end's step at the start of every frame: lets the thread run one step, binds the planes.
void R_Cinematic_UpdateFrame();
bool R_Cinematic_WaitForThread(bool waitAll);
bool R_Cinematic_IsFinished();
bool R_Cinematic_IsStarved();
// Whether a video is current.
bool R_Cinematic_IsPlaying();
void R_Cinematic_BeginLostDevice();
void R_Cinematic_EndLostDevice();

// --- Models ------------------------------------------------------------------------------------
struct material_t;
// A material by name from the asset database, or from its material file with the image track.
material_t *Material_RegisterFromAsset(const char *name);
material_t *Material_RegisterFromFile(const char *name, int imageTrack);
// r_modelVertColor (registered on first use): 0 replaces model vertex colours with white at load.
bool R_ModelVertColorEnabled();
// Releases one renderer object of a model surface.
void R_ReleaseSurfaceBuffer(void *buffer);
// The level-of-detail origin and the (scale, bias) pairs for models without and with deformed
// surfaces; r_warm_dobj makes every model that would not be drawn take level 0.
struct lod_params_t {
  float origin[3];
  float ramp[2][2];
};
extern lod_params_t rg_lodParams;
bool R_WarmDObjEnabled();

// --- Texture files ("images/<name>.vki") --------------------------------------------------------
enum img_format_t : uint8_t {
  IMG_FORMAT_ARGB32 = 1,
  IMG_FORMAT_RGB24 = 2,
  IMG_FORMAT_LUMINANCE_ALPHA = 3,
  IMG_FORMAT_LUMINANCE = 4,
  IMG_FORMAT_ALPHA = 5,
  IMG_FORMAT_WAVELET_ARGB32 = 6,
  IMG_FORMAT_WAVELET_RGB24 = 7,
  IMG_FORMAT_WAVELET_LUMINANCE_ALPHA = 8,
  IMG_FORMAT_WAVELET_LUMINANCE = 9,
  IMG_FORMAT_WAVELET_ALPHA = 10,
  IMG_FORMAT_DXT1 = 11,
  IMG_FORMAT_DXT3 = 12,
  IMG_FORMAT_DXT5 = 13,
};
constexpr uint32_t IMAGE_FLAG_NOPICMIP = 0x1;
constexpr uint32_t IMAGE_FLAG_NOMIPMAPS = 0x2;
constexpr uint32_t IMAGE_FLAG_CUBEMAP = 0x4;
constexpr uint32_t IMAGE_FLAG_VOLMAP = 0x8;
constexpr uint32_t IMAGE_FLAG_DYNAMIC = 0x10000;
constexpr uint32_t IMAGE_FLAG_RENDER_TARGET = 0x20000;
constexpr uint32_t IMAGE_FLAG_SYSTEMMEM = 0x40000;
// The three prefix codes of the wavelet stream, as bit strings in stream order: the code of
// `magnitude` in table 1-3 (null when the table has none), and each table's escape code with the
// width of the plain number behind it and the bias subtracted from that number.
const char *R_WaveletMagnitudeCode(int table, int magnitude);
const char *R_WaveletEscapeCode(int table, int *numberBits, int *bias);

// --- Materials, technique sets, state maps, shaders and their arguments ----------------------------
#include "gfx/r_material.h"
