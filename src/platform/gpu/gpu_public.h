#pragma once
// The GPU device interface: the small set of device services the renderer needs (device on a window
// or headless, colour images used as render targets, clears, present, read-back, occlusion queries,
// capabilities, lost-device answers). Backends: null (records every call, scripted by tests) and
// Vulkan 1.3 (built when libvulkan is found).
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // The depth of a GPU_FORMAT_D24S8 image: filled only by CopyImageToTexture from one of its size
  // (UpdateTexture refuses it) and read through a comparison sampler, as shadow maps are.
  GPU_TEX_DEPTH = 11,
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

// The sampler a draw reads a texture with: minification filter 0 nearest, 1 linear, 2
// anisotropic; magnification 0 nearest, 1 linear; mip 0 none (level 0 only), 1 nearest, 2 linear;
// addressing per axis 0 wrap, 1 clamp; the anisotropy of an anisotropic filter (0: the device's
// largest) and the mip level bias. A comparison sampler (`compare` a comparison 1 NEVER .. 8
// ALWAYS, 0 none) reads a GPU_TEX_DEPTH texture as 1 where the reference depth passes the test
// against the texel and 0 where it fails; with linear filtering the four nearest answers are
// blended, which softens a shadow's edge. Shaders declare such a stage as a shadow sampler.
struct gpu_sampler_t {
  uint8_t filter = 1, mip = 0;
  uint8_t clampU = 0, clampV = 0, clampW = 0;
  uint8_t magFilter = 1;
  uint8_t maxAnisotropy = 0;
  float mipBias = 0;
  uint8_t compare = 0;
  bool operator==(const gpu_sampler_t &o) const {
    return filter == o.filter && mip == o.mip && clampU == o.clampU && clampV == o.clampV && clampW == o.clampW &&
           magFilter == o.magFilter && maxAnisotropy == o.maxAnisotropy && mipBias == o.mipBias &&
           compare == o.compare;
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
  bool textureFormats[GPU_TEX_FORMAT_COUNT] = {true, true, true, true, true, true,
                                               true, true, true, true, true, true};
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
  // Byte offsets of the three streams into their buffers.
  uint32_t vertexOffset = 0;
  uint32_t streamOffsets[2] = {0, 0};
  // An indexed draw: `indexCount` 16-bit indices of `indices` from `firstIndex` on; without an
  // index buffer the first `vertexCount` vertices are drawn in order.
  gpu_buffer_t indices = 0;
  uint32_t firstIndex = 0, indexCount = 0;
  // The viewport in target pixels (y down) with its depth range, and the scissor rectangle; both
  // cover the whole target when not given.
  bool hasViewport = false;
  float viewport[6] = {0, 0, 0, 0, 0, 1};  // x, y, width, height, min z, max z
  bool hasScissor = false;
  int32_t scissor[4] = {0, 0, 0, 0};  // x, y, width, height
  // Depth bias in depth units (a D3D-style bias) and its slope factor.
  float depthBias = 0, slopeScaleDepthBias = 0;
};

// Dynamic buffers are written by the CPU while frames draw from them: an append that must not
// touch what draws already read (no-overwrite), or a discard that starts the buffer afresh (the
// device keeps the old contents for the draws recorded before it).
enum gpu_buffer_kind_t : uint8_t { GPU_BUFFER_VERTEX = 0, GPU_BUFFER_INDEX = 1 };
enum gpu_write_mode_t : uint8_t { GPU_WRITE_NO_OVERWRITE = 0, GPU_WRITE_DISCARD = 1 };

// The device's settable state, in the shape the renderer's state cache speaks: render states and
// sampler states by name with their classic enumeration values (blend factors 1 ZERO .. 10
// INVDESTCOLOR, blend operations 1 ADD .. 5 MAX, comparisons 1 NEVER .. 8 ALWAYS, stencil
// operations 1 KEEP .. 8 DECR, cull 1 NONE, 2 CW, 3 CCW, fill 2 WIREFRAME, 3 SOLID, filters 0 NONE,
// 1 POINT, 2 LINEAR, 3 ANISOTROPIC, address 1 WRAP, 3 CLAMP; float states as their bits). Each set
// call replaces one value; DrawIndexedPrimitive draws with all of them through Draw.
enum gpu_render_state_t : uint8_t {
  GPU_RS_ZENABLE,
  GPU_RS_ZWRITEENABLE,
  GPU_RS_ZFUNC,
  GPU_RS_ALPHATESTENABLE,
  GPU_RS_ALPHAFUNC,
  GPU_RS_ALPHAREF,
  GPU_RS_ALPHABLENDENABLE,
  GPU_RS_SEPARATEALPHABLENDENABLE,
  GPU_RS_BLENDOP,
  GPU_RS_SRCBLEND,
  GPU_RS_DESTBLEND,
  GPU_RS_BLENDOPALPHA,
  GPU_RS_SRCBLENDALPHA,
  GPU_RS_DESTBLENDALPHA,
  GPU_RS_COLORWRITEENABLE,
  GPU_RS_CULLMODE,
  GPU_RS_FILLMODE,
  GPU_RS_STENCILENABLE,
  GPU_RS_TWOSIDEDSTENCILMODE,
  GPU_RS_STENCILPASS,
  GPU_RS_STENCILFAIL,
  GPU_RS_STENCILZFAIL,
  GPU_RS_STENCILFUNC,
  GPU_RS_CCW_STENCILPASS,
  GPU_RS_CCW_STENCILFAIL,
  GPU_RS_CCW_STENCILZFAIL,
  GPU_RS_CCW_STENCILFUNC,
  GPU_RS_STENCILREF,
  GPU_RS_DEPTHBIAS,
  GPU_RS_SLOPESCALEDEPTHBIAS,
  GPU_RS_SCISSORTESTENABLE,
  GPU_RS_ADAPTIVETESS_Y,
  GPU_RS_COUNT
};
const char *Gpu_RenderStateName(gpu_render_state_t state);
enum gpu_sampler_state_t : uint8_t {
  GPU_SAMP_MINFILTER,
  GPU_SAMP_MAGFILTER,
  GPU_SAMP_MIPFILTER,
  GPU_SAMP_MAXANISOTROPY,
  GPU_SAMP_MIPMAPLODBIAS,
  GPU_SAMP_ADDRESSU,
  GPU_SAMP_ADDRESSV,
  GPU_SAMP_ADDRESSW,
  GPU_SAMP_COUNT
};
const char *Gpu_SamplerStateName(gpu_sampler_state_t state);
constexpr int GPU_MAX_CONST_REGISTERS = 256;
struct gpu_device_state_t {
  uint32_t renderStates[GPU_RS_COUNT] = {};
  uint32_t samplerStates[GPU_MAX_SAMPLER_STAGES][GPU_SAMP_COUNT] = {};
  gpu_texture_t textures[GPU_MAX_SAMPLER_STAGES] = {};
  struct stream_t {
    gpu_buffer_t buffer = 0;
    uint32_t offset = 0, stride = 0;
  } streams[3];
  gpu_buffer_t indices = 0;
  gpu_image_t color = 0, depthStencil = 0;
  float viewport[6] = {0, 0, 0, 0, 0, 1};
  int32_t scissor[4] = {0, 0, 0, 0};
  gpu_shader_t vertexShader = 0, pixelShader = 0;
  std::vector<gpu_vertex_attr_t> vertexDecl;
  float vertexConsts[GPU_MAX_CONST_REGISTERS][4] = {};
  float pixelConsts[GPU_MAX_CONST_REGISTERS][4] = {};
  int vertexConstRows = 0, pixelConstRows = 0;  // one past the highest register written
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;
  virtual const gpu_caps_t &Caps() const = 0;
  // The image that present shows (the back buffer), at the size of the last create or reset.
  virtual gpu_image_t BackBuffer() = 0;
  virtual gpu_result_t CreateImage(uint32_t width, uint32_t height, gpu_format_t format, uint32_t samples,
                                   gpu_image_t *out) = 0;
  // An image the frame being recorded may use goes once that frame is submitted and done.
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
  // Whether the frame work submitted so far has finished (the frame fence). Both backends finish a
  // frame's work before Present returns, so it has; a backend that overlaps frames answers itself.
  virtual bool FrameFenceSignalled() { return true; }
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
  // A buffer of `bytes` (vertices, or 16-bit indices) the CPU rewrites through WriteBuffer; a
  // write past its end fails and changes nothing.
  virtual gpu_result_t CreateDynamicBuffer(gpu_buffer_kind_t kind, size_t bytes, gpu_buffer_t *out) = 0;
  virtual gpu_result_t WriteBuffer(gpu_buffer_t buffer, size_t offset, const void *data, size_t bytes,
                                   gpu_write_mode_t mode) = 0;
  // A dynamic buffer written in place: MapBuffer gives `bytes` of CPU memory standing for the
  // buffer from offset 0 (16-byte aligned; contents undefined), UnmapBuffer sends its first
  // `usedBytes` to the buffer as a discard (none: nothing is sent) and ends the mapping.
  virtual gpu_result_t MapBuffer(gpu_buffer_t buffer, size_t bytes, void **out);
  virtual gpu_result_t UnmapBuffer(gpu_buffer_t buffer, size_t usedBytes);
  // Event queries for throttling the CPU: Issue marks the point in the work recorded so far;
  // EventDone answers whether the device has passed it (GPU_ERROR for a query never issued).
  virtual gpu_result_t IssueEvent(gpu_query_t query) = 0;
  virtual gpu_result_t EventDone(gpu_query_t query, bool *done) = 0;
  // Named regions of the recorded work for GPU debuggers; no effect on drawing.
  virtual void BeginLabel(const char *name) = 0;
  virtual void EndLabel() = 0;

  // The settable state (classic device semantics). Setting a colour target also resets the
  // viewport to the whole target, as such devices do.
  void SetRenderState(gpu_render_state_t state, uint32_t value);
  void SetSamplerState(int stage, gpu_sampler_state_t state, uint32_t value);
  void SetTexture(int stage, gpu_texture_t texture);
  void SetStreamSource(int stream, gpu_buffer_t buffer, uint32_t offset, uint32_t stride);
  void SetIndices(gpu_buffer_t buffer);
  void SetRenderTarget(gpu_image_t color, uint32_t width, uint32_t height);
  void SetDepthStencilSurface(gpu_image_t depthStencil);
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ);
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetVertexShader(gpu_shader_t shader);
  void SetPixelShader(gpu_shader_t shader);
  void SetVertexDeclaration(const std::vector<gpu_vertex_attr_t> &attrs);
  void SetVertexShaderConstantF(int reg, const float *rows, int rowCount);
  void SetPixelShaderConstantF(int reg, const float *rows, int rowCount);
  // Draws `triCount` triangles of the bound indices from `baseIndex`, over `vertexCount` vertices.
  gpu_result_t DrawIndexedPrimitive(uint32_t vertexCount, uint32_t baseIndex, uint32_t triCount);
  const gpu_device_state_t &State() const { return state_; }
  // A number no other device of this process has had (a new device may reuse an old address).
  uint64_t Serial() const { return serial_; }
  // The draw DrawIndexedPrimitive would make now.
  gpu_draw_t DrawFromState(uint32_t vertexCount, uint32_t baseIndex, uint32_t triCount) const;

 protected:
  // A backend that logs calls answers true and takes one line per set call.
  virtual bool StateLogOn() const { return false; }
  virtual void StateLog(std::string) {}

 private:
  gpu_device_state_t state_;
  uint64_t serial_ = NextSerial();
  struct mapping_t {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    bool mapped = false;
  };
  std::map<gpu_buffer_t, mapping_t> mappings_;
  static uint8_t *Aligned(const mapping_t &m);
  static uint64_t NextSerial();

 public:
  // Textures: creation (levels, faces and slices undefined until written), the bytes of one level of
  // one face (Gpu_TextureLevelBytes of it, all slices of a volume level), and release. An update
  // while a frame is recorded is seen by that frame's draws.
  virtual gpu_result_t CreateTexture(const gpu_texture_desc_t &desc, gpu_texture_t *out) = 0;
  virtual gpu_result_t UpdateTexture(gpu_texture_t texture, uint32_t face, uint32_t level, const void *data,
                                     size_t bytes) = 0;
  virtual void DestroyTexture(gpu_texture_t texture) = 0;
  // Copies a colour image (not multisampled) into level 0 of a 2-D texture of any uncompressed
  // format (a float image, such as the float-Z target, into GPU_TEX_R32F keeps its values), scaled
  // with linear filtering when the sizes differ; the texture's other levels keep what they held.
  // A GPU_FORMAT_D24S8 image goes only into a GPU_TEX_DEPTH texture of its own size (its depth,
  // unscaled); any other pairing with a depth image or a depth texture fails.
  virtual gpu_result_t CopyImageToTexture(gpu_image_t image, gpu_texture_t texture) = 0;
  // Whether a texture is a GPU_TEX_DEPTH one. The settable state reads such a texture through a
  // less-or-equal comparison sampler (the shadow-map test: lit where the reference depth is not
  // beyond the texel's), every other texture without comparison.
  virtual bool TextureIsDepth(gpu_texture_t) const { return false; }

  // Occlusion queries: the samples of the draws recorded between Begin and End that pass their
  // depth and stencil tests. One query is open at a time (a Begin ends another open one, and so
  // does the end of the recorded work). The count is read later without waiting: `ready` stays
  // false while the device has not finished the work yet; `flush` first sends the work recorded so
  // far on its way, so that the query can answer. A query never ended, or one whose work was lost,
  // answers GPU_ERROR; a device without occlusion queries answers GPU_UNSUPPORTED.
  virtual gpu_result_t CreateOcclusionQuery(gpu_query_t *out) {
    *out = 0;
    return GPU_UNSUPPORTED;
  }
  virtual void DestroyOcclusionQuery(gpu_query_t) {}
  virtual gpu_result_t BeginOcclusionQuery(gpu_query_t) { return GPU_UNSUPPORTED; }
  virtual gpu_result_t EndOcclusionQuery(gpu_query_t) { return GPU_UNSUPPORTED; }
  virtual gpu_result_t OcclusionQueryResult(gpu_query_t, bool /*flush*/, uint64_t *samples, bool *ready) {
    *samples = 0;
    *ready = false;
    return GPU_UNSUPPORTED;
  }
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
// Every call is appended to the script's log as one line ("CreateDevice 640x480 adapter 0", ...)
// while keepLog is on; with it off nothing is formatted or kept.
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
  // Run as each present starts, before the device's own lock (tests: a present that takes its time).
  std::function<void()> beforePresent;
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
  // The texture bindings of every draw, in order (kept with the log only).
  std::vector<std::vector<gpu_texture_binding_t>> drawTextures;
  // Every draw whole (bindings, constants, streams, viewport), in order (kept with the log only).
  std::vector<gpu_draw_t> draws;
  // The bytes of each dynamic buffer as written.
  std::map<gpu_buffer_t, std::vector<uint8_t>> buffers;
  // EventDone answers "not yet" this many times for each issued event (-1: never done).
  int eventPendingPolls = 0;
  // MapBuffer hands out an address this many bytes past its aligned one (a misaligned mapping).
  int mapSkew = 0;
  // Draws the device took, counted with the log off too (which keeps no draw records).
  uint64_t drawCalls = 0;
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
// How many pipelines a Vulkan device has made (0 for other devices).
size_t Gpu_PipelineCount(GpuDevice *device);
// Whether the last instance made runs under the validation layer.
bool Gpu_ValidationActive();
// Messages the validation layer reported (warnings and errors) since start, over every instance.
int Gpu_ValidationMessageCount();
const std::vector<std::string> &Gpu_ValidationMessages();
