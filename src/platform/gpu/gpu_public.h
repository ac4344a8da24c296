#pragma once
// The GPU device interface: the small set of device services the renderer needs (device on a window
// or headless, colour images used as render targets, clears, present, read-back, occlusion queries,
// capabilities, lost-device answers). Backends: null (records every call, scripted by tests) and
// Vulkan 1.3 (built when libvulkan is found).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum gpu_result_t : int {
  GPU_OK = 0,
  GPU_ERROR = 1,             // the step failed for good
  GPU_DEVICE_LOST = 2,       // lost, not resettable yet (try again later)
  GPU_DEVICE_NOT_RESET = 3,  // lost and resettable now
  GPU_OUT_OF_MEMORY = 4,
  GPU_UNSUPPORTED = 5,
};
const char *Gpu_ResultText(gpu_result_t result);

enum gpu_format_t : int {
  GPU_FORMAT_RGBA8 = 0,  // 8-bit unsigned normalised red, green, blue, alpha
  GPU_FORMAT_RGBA16F = 1,
  GPU_FORMAT_R32F = 2,
  GPU_FORMAT_D24S8 = 3,
  GPU_FORMAT_COUNT
};

typedef uint32_t gpu_texture_t;  // 0 = none

// Sampled textures. The byte layouts are the renderer's texture formats; the backend maps each to a
// device format with component swizzles (L8 reads L, L, L, 1; A8 reads 0, 0, 0, A; A8L8 reads L, L,
// L, A; X8R8G8B8 reads alpha 1). Block formats are the device's BC formats where it has them
// (`gpu_caps_t::textureFormats`); elsewhere the caller decodes them to RGBA8 on the CPU.
enum gpu_texture_format_t : uint8_t {
  GPU_TEX_BGRA8 = 0,  // bytes B, G, R, A
  GPU_TEX_BGRX8 = 1,  // bytes B, G, R, unused
  GPU_TEX_RGBA8 = 2,  // bytes R, G, B, A (the CPU decoders' output)
  GPU_TEX_L8 = 3,
  GPU_TEX_A8 = 4,
  GPU_TEX_A8L8 = 5,  // bytes L, A
  GPU_TEX_BC1 = 6,
  GPU_TEX_BC2 = 7,
  GPU_TEX_BC3 = 8,
  GPU_TEX_R32F = 9,
  GPU_TEX_RG16F = 10,
  GPU_TEX_FORMAT_COUNT
};
enum gpu_texture_type_t : uint8_t { GPU_TEXTURE_2D = 0, GPU_TEXTURE_3D = 1, GPU_TEXTURE_CUBE = 2 };
struct gpu_texture_desc_t {
  gpu_texture_type_t type = GPU_TEXTURE_2D;
  gpu_texture_format_t format = GPU_TEX_BGRA8;
  uint32_t width = 1, height = 1, depth = 1, levels = 1;
  // Dynamic textures are rewritten often and live in host-visible memory; the others are
  // device-local and filled through a staging copy.
  bool dynamic = false;
};
// Bytes of one level (one face) of a texture, rows tightly packed (block rows for BC formats);
// 0 for a format out of range.
size_t Gpu_TextureLevelBytes(gpu_texture_format_t format, uint32_t width, uint32_t height, uint32_t depth);

// The sampler a draw reads a texture with: filter 0 nearest, 1 linear, 2 anisotropic; mip 0 none
// (level 0 only), 1 nearest, 2 linear; addressing per axis 0 wrap, 1 clamp.
struct gpu_sampler_t {
  uint8_t filter = 1, mip = 0;
  uint8_t clampU = 0, clampV = 0, clampW = 0;
  bool operator==(const gpu_sampler_t &o) const {
    return filter == o.filter && mip == o.mip && clampU == o.clampU && clampV == o.clampV && clampW == o.clampW;
  }
};
constexpr int GPU_MAX_SAMPLER_STAGES = 16;
// A texture bound to a pixel sampler stage: the shader's binding is the stage plus
// GPU_SAMPLER_BINDING_BASE in set 1.
constexpr int GPU_SAMPLER_BINDING_BASE = 1;
struct gpu_texture_binding_t {
  uint8_t stage = 0;
  gpu_texture_t texture = 0;
  gpu_sampler_t sampler;
};

// What the device can do: filled from the driver's properties and format support (Vulkan) or given
// by the test (null).
struct gpu_caps_t {
  std::string adapterName;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint32_t maxTextureSize = 0;
  uint32_t maxAnisotropy = 0;
  uint32_t sampleCountMask = 1;  // bit n set: 2^n samples supported for colour and depth targets
  bool formatRenderable[GPU_FORMAT_COUNT] = {};
  bool formatBlendable[GPU_FORMAT_COUNT] = {};
  bool occlusionQueries = false;
  bool separateAlphaBlend = true;
  uint64_t deviceLocalBytes = 0;  // size of the largest device-local memory heap
  bool softwareRasterizer = false;
  // The renderer's capability words, in the bit layout its checks were written for. A Vulkan 1.3
  // device has every feature they ask about; the null backend's test clears what it wants missing.
  uint32_t caps2 = 0x20020000, caps3 = 0x120, presentationIntervals = 0x80000001, devCaps = 0x98400;
  uint32_t primitiveMiscCaps = 0x208f2, rasterCaps = 0x2000000, zCmpCaps = 0xff, srcBlendCaps = 0x3ff;
  uint32_t destBlendCaps = 0x3ff, alphaCmpCaps = 0xff, textureCaps = 0x14905, textureFilterCaps = 0x7030700;
  uint32_t cubeTextureFilterCaps = 0x7000700, textureAddressCaps = 0x3f, stencilCaps = 0x1ff, devCaps2 = 0x1;
  uint32_t stretchRectFilterCaps = 0x3000300, declTypes = 0x3ff;
  uint32_t maxTextureWidth = 16384, maxTextureHeight = 16384, maxVolumeExtent = 2048;
  uint32_t maxTextureBlendStages = 8, maxSimultaneousTextures = 16, maxStreams = 16, maxUserClipPlanes = 8;
  uint32_t vertexShaderVersion = 0xFFFE0300, pixelShaderVersion = 0xFFFF0300;
  // Colour formats a depth texture can be drawn with for shadow maps: bit 0 R5G6B5, bit 1 X8R8G8B8,
  // bit 2 A8R8G8B8; and whether a depth-stencil format can be sampled as a texture.
  uint32_t shadowColorFormats = 0x7;
  bool depthTextures = true;
  uint64_t availableTextureBytes = 0;
  // Texture formats the device samples (the BC ones are missing on some devices).
  bool textureFormats[GPU_TEX_FORMAT_COUNT] = {true, true, true, true, true, true, true, true, true, true, true};
};

// Creation request for a device. Without a native window the device draws into its own images.
struct gpu_device_params_t {
  void *nativeWindow = nullptr;  // the SDL window, when one exists
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
  bool vsync = false;
  uint32_t adapterIndex = 0;
};

typedef uint32_t gpu_image_t;   // 0 = none
typedef uint32_t gpu_query_t;   // 0 = none
typedef uint32_t gpu_shader_t;  // 0 = none
typedef uint32_t gpu_buffer_t;  // 0 = none

// Drawing with shaders: a vertex input of a draw (one stream), and a draw of a triangle list into
// a colour image. The stage constants are the std140 blocks of the two shaders (vertex: set 0,
// binding 0; pixel: set 1, binding 0). The state words are the renderer's pass state (blend, cull,
// colour write); the pipeline for each combination is made at first use and kept.
enum gpu_attr_format_t : uint8_t {
  GPU_ATTR_FLOAT1 = 1,
  GPU_ATTR_FLOAT2 = 2,
  GPU_ATTR_FLOAT3 = 3,
  GPU_ATTR_FLOAT4 = 4,
  GPU_ATTR_COLOR = 5,  // four bytes B, G, R, A as normalised floats
  GPU_ATTR_UBYTE4 = 6,
  GPU_ATTR_UBYTE4N = 7,
  GPU_ATTR_HALF2 = 8,
};
struct gpu_vertex_attr_t {
  uint8_t location;
  gpu_attr_format_t format;
  uint16_t offset;
  uint8_t stream = 0;  // 0 reads `vertices`, 1 and 2 read `streams`
};
struct gpu_draw_t {
  gpu_image_t target = 0;
  gpu_shader_t vertexShader = 0, pixelShader = 0;
  uint32_t stateBits[2] = {0, 0};
  std::vector<gpu_vertex_attr_t> attrs;
  uint32_t stride = 0;
  gpu_buffer_t vertices = 0;
  uint32_t vertexCount = 0;
  // Vertex streams 1 and 2 (buffer and stride), for attributes of those streams.
  gpu_buffer_t streams[2] = {0, 0};
  uint32_t streamStrides[2] = {0, 0};
  std::vector<uint8_t> vertexConsts, pixelConsts;
  // Pixel sampler stages; stages a draw leaves unbound read a white 2-D texture.
  std::vector<gpu_texture_binding_t> textures;
  // A GPU_FORMAT_D24S8 image of the target's size, or 0 (then depth and stencil are off). The
  // depth test, depth write and stencil come from stateBits[1]; stencil masks are 0xFF.
  gpu_image_t depthTarget = 0;
  uint8_t stencilRef = 0;
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;
  virtual const gpu_caps_t &Caps() const = 0;
  // The image that present shows (the back buffer), at the size of the last create or reset.
  virtual gpu_image_t BackBuffer() = 0;
  virtual gpu_result_t CreateImage(uint32_t width, uint32_t height, gpu_format_t format, uint32_t samples,
                                   gpu_image_t *out) = 0;
  virtual void DestroyImage(gpu_image_t image) = 0;
  virtual gpu_result_t CreateQuery(gpu_query_t *out) = 0;
  virtual void DestroyQuery(gpu_query_t query) = 0;
  // Recording: the frame's commands are collected between BeginFrame and Present.
  virtual gpu_result_t BeginFrame() = 0;
  virtual void Clear(gpu_image_t image, const float rgba[4]) = 0;
  // Clears a GPU_FORMAT_D24S8 image's depth and stencil.
  virtual void ClearDepthStencil(gpu_image_t image, float depth, uint8_t stencil) = 0;
  // Submits the frame and shows the back buffer; a headless device keeps it readable.
  virtual gpu_result_t Present() = 0;
  // RGBA8 bytes of `image`, rows top down, after all submitted work finished.
  virtual gpu_result_t ReadBack(gpu_image_t image, std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) = 0;
  // The cooperative-level answer: ok, lost (wait) or not reset (reset now).
  virtual gpu_result_t TestCooperativeLevel() = 0;
  // Rebuilds the swapchain and back buffer at the new size; the caller released its own images first.
  virtual gpu_result_t Reset(const gpu_device_params_t &params) = 0;
  virtual void WaitIdle() = 0;
  // Shader objects from SPIR-V programs, vertex data, and a draw (recorded into the frame).
  virtual gpu_result_t CreateShader(bool isPixelShader, const uint32_t *words, size_t wordCount, gpu_shader_t *out) = 0;
  virtual void DestroyShader(gpu_shader_t shader) = 0;
  virtual gpu_result_t CreateVertexBuffer(const void *data, size_t bytes, gpu_buffer_t *out) = 0;
  virtual void DestroyBuffer(gpu_buffer_t buffer) = 0;
  virtual gpu_result_t Draw(const gpu_draw_t &draw) = 0;
  // Textures: creation (levels, faces and slices undefined until written), the bytes of one level of
  // one face (Gpu_TextureLevelBytes of it, all slices of a volume level), and release. An update
  // while a frame is recorded is seen by that frame's draws.
  virtual gpu_result_t CreateTexture(const gpu_texture_desc_t &desc, gpu_texture_t *out) = 0;
  virtual gpu_result_t UpdateTexture(gpu_texture_t texture, uint32_t face, uint32_t level, const void *data,
                                     size_t bytes) = 0;
  virtual void DestroyTexture(gpu_texture_t texture) = 0;
};

class GpuInstance {
 public:
  virtual ~GpuInstance() = default;
  virtual uint32_t AdapterCount() = 0;
  // Capabilities of an adapter before any device exists; false for an index out of range.
  virtual bool AdapterCaps(uint32_t adapterIndex, gpu_caps_t *caps) = 0;
  virtual gpu_result_t CreateDevice(const gpu_device_params_t &params, std::unique_ptr<GpuDevice> *out) = 0;
};

// --- Null backend ---------------------------------------------------------------------------
// Every call is appended to the script's log as one line ("CreateDevice 640x480 adapter 0", ...).
struct gpu_null_script_t {
  std::vector<std::string> log;
  bool keepLog = true;  // off for a device that runs for the whole program (nothing reads its log)
  std::vector<gpu_caps_t> adapters = {gpu_caps_t{}};  // one per adapter
  // AdapterCaps fails this many times before it answers.
  int adapterCapsFailures = 0;
  // CreateDevice answers, taken from the front one by one; GPU_OK once empty.
  std::vector<gpu_result_t> createDeviceResults;
  // Fails the n-th (1-based, counted over every device of the script) CreateImage / CreateQuery with
  // GPU_ERROR; 0 = never.
  int failImageAt = 0;
  int failQueryAt = 0;
  int imageAttempts = 0;
  int queryAttempts = 0;
  // Present answers from the front, GPU_OK once empty; cooperative-level answers likewise.
  std::vector<gpu_result_t> presentResults;
  std::vector<gpu_result_t> cooperativeResults;
  std::vector<gpu_result_t> resetResults;
  // Counters the backend keeps.
  int imagesCreated = 0;
  int shadersCreated = 0;
  int liveShaders = 0;
  int queriesCreated = 0;
  int liveImages = 0;
  int liveQueries = 0;
  // Fails the n-th (1-based) CreateTexture / UpdateTexture with GPU_OUT_OF_MEMORY; 0 = never.
  int failTextureAt = 0;
  int failUpdateAt = 0;
  int textureAttempts = 0;
  int updateAttempts = 0;
  int liveTextures = 0;
  // Every texture's description and the bytes of each (face, level) written, by handle.
  struct texture_record_t {
    gpu_texture_desc_t desc;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> levels;
  };
  std::map<gpu_texture_t, texture_record_t> textures;
  // The texture bindings of every draw, in order.
  std::vector<std::vector<gpu_texture_binding_t>> drawTextures;
};
std::unique_ptr<GpuInstance> Gpu_CreateNullInstance(gpu_null_script_t *script);

// --- Vulkan backend ---------------------------------------------------------------------------
// True when this build carries the Vulkan backend.
bool Gpu_VulkanBuilt();
// Creates the Vulkan instance (with the validation layer when `validate` and it is installed); null
// with `error` set when no instance or no device can be made. `nativeWindowForSurface` is the SDL
// window whose surface extensions the instance needs (null headless).
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstance(bool validate, void *nativeWindowForSurface, std::string *error);
// The same before any window exists: devices of this instance may draw on an SDL window made later
// (with the SDL_WINDOW_VULKAN flag) or headless.
std::unique_ptr<GpuInstance> Gpu_CreateVulkanInstanceForWindows(bool validate, std::string *error);
// The size of a Vulkan device's window swapchain; false headless or while it is out of date.
bool Gpu_SwapchainExtent(GpuDevice *device, uint32_t *width, uint32_t *height);
// Whether the last instance made runs under the validation layer.
bool Gpu_ValidationActive();
// Messages the validation layer reported (warnings and errors) since start, over every instance.
int Gpu_ValidationMessageCount();
const std::vector<std::string> &Gpu_ValidationMessages();
