#pragma once
// The back end's device-state cache and draw context: what the device has (render and sampler
// states, textures, streams, viewport, render target), the input of the draws (code constants,
// code images, code matrices), pass setup and the technique batch, and the device-call log.
#include <cstdint>
#include <cstdio>
#include <string>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_state_bits.h"
#include "gfx/r_tables.h"

struct material_t;
struct material_technique_t;
struct material_pass_t;
struct material_shader_t;
struct material_shader_argument_t;
struct gfx_image_t;

constexpr int GFX_SAMPLER_COUNT = 16;
constexpr int GFX_CONST_REGISTERS = 256;
constexpr int GFX_CODE_MATRIX_COUNT = 36;
constexpr int GFX_CODE_VECTOR_COUNT = 105;
static_assert(GFX_CODE_VECTOR_COUNT == GFX_SHADER_INPUT_VECTORS, "the shader input holds every code vector");
constexpr int GFX_MATRIX_FAMILY_COUNT = 9;
constexpr int GFX_RENDERTARGET_NONE = 19;

struct gfx_stream_t {
  uint32_t stride;
  gpu_buffer_t buffer;
  uint32_t offset;
};
struct gfx_prim_state_t {
  GpuDevice *device;
  uint64_t deviceSerial;  // which device the cache describes
  gpu_buffer_t indexBuffer;
  int vertexFormat;
  const void *vertexDecl;  // the bound declaration record's entry for the format
  gfx_stream_t streams[3];
  int vertexDeclFormat;  // the format vertexDecl's inputs were bound for
};
struct gfx_const_cache_entry_t {
  uint32_t a, b;  // vertex: {version, argument}; pixel: {argument, version}
};
// The device-side draw state.
struct gfx_cmd_buf_state_t {
  uint8_t samplerState[GFX_SAMPLER_COUNT];
  uint32_t samplerStateWord[GFX_SAMPLER_COUNT];
  const void *samplerTexture[GFX_SAMPLER_COUNT];  // the bound image's texture field, or null
  gfx_prim_state_t prim;
  int depthRangeType;
  float depthRangeNear, depthRangeFar;
  uint8_t alphaRef;
  uint32_t refStateBits[2];
  uint32_t activeStateBits[2];
  int viewport[4];
  int renderTargetId;
  // Pass drawing.
  const material_t *material;
  int techType;
  const material_technique_t *technique;
  const material_pass_t *pass;
  int passIndex;
  const material_shader_t *vertexShader, *pixelShader;
  gfx_const_cache_entry_t vertexConstCache[GFX_CONST_REGISTERS];
  gfx_const_cache_entry_t pixelConstCache[GFX_CONST_REGISTERS];
};

// The input of the draws.
struct gfx_cmd_buf_source_state_t {
  float matrices[GFX_CODE_MATRIX_COUNT][4][4];
  float vectors[GFX_CODE_VECTOR_COUNT][4];
  const gfx_image_t *codeImages[GFX_CODE_SAMPLER_COUNT];
  uint8_t codeSamplerStates[GFX_CODE_SAMPLER_COUNT];
  uint16_t constantVersions[CODE_CONST_COUNT];
  uint16_t matrixVersions[GFX_MATRIX_FAMILY_COUNT];
  float eyeOffset[4];
  float viewMatrix[4][4], projectionMatrix[4][4], viewProjectionMatrix[4][4];
  float lightInputMatrix[4][4];
  float outdoorMatrix[4][4];
  int projectionMode;
  float depthHackZ;
  int viewMode;  // gfx_view_mode_t
  int sceneViewport[4];
  int viewportIsTarget;
  int renderTargetWidth, renderTargetHeight;
  bool viewportDirty;
  bool forceNearestFilter;
  int time;
  // What the list walk and the tessellation routines keep per walk and per object.
  int primaryLight;              // 0 none
  const void *shadowLookupOwner;  // whose matrix the shadow lookup holds
  float materialTime;            // the current object's time offset, 0 without one
  float objectFloats[3];
  bool spotFactorsSet;  // lightSpotFactors was written since the source was set up
  bool depthHackNegated;  // depthFromClip's w is negated for a near-range object
  const void *placementMarker;
  float viewTime;  // seconds
  int defaultDepthRange;  // 0 the scene range, 1 the near range of a source that is not a camera's
  // How many times each matrix was rebuilt (tests check that nothing unread is computed).
  int matrixBuilds[GFX_CODE_MATRIX_COUNT];
};
struct gfx_cmd_buf_context_t {
  gfx_cmd_buf_source_state_t *source;
  gfx_cmd_buf_state_t *state;
};
extern gfx_cmd_buf_state_t gfxCmdBufState;
extern gfx_cmd_buf_source_state_t gfxCmdBufSourceState;
extern gfx_cmd_buf_context_t gfxCmdBufContext;

// Code constants the viewport writes.
constexpr int CONST_SRC_CODE_RENDER_TARGET_SIZE = 30;
constexpr int CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE = 31;
constexpr int CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET = 32;
// Code constants the frame start writes.
constexpr int CONST_SRC_CODE_DEBUG_BUMPMAP = 40;
constexpr int CONST_SRC_CODE_OUTDOOR_FEATHER_PARMS = 49;

// The device texture of an image, when the image system makes its textures on `device`; else 0.
gpu_texture_t R_ImageDeviceTexture(GpuDevice *device, const gfx_image_t *image);

struct material_texture_t;
const material_texture_t *R_FindMaterialTexture(const material_t *m, uint32_t hash);
const float *R_FindMaterialConstant(const material_t *m, uint32_t hash);

// ---- Device-call log ----
// The file ("dx.log" in the per-user folder) is written only while r_logFile is not 0.
bool R_LogFileOn();
void R_LogText(const char *text);
void R_LogTextF(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void R_LogFileFrame();
void R_OpenLogFile();
void R_CloseLogFile();
std::string R_LogFilePath();
// Tests put the log's folder elsewhere; empty goes back to the per-user folder.
void R_SetLogFileFolder(const std::string &folder);
const char *R_TechniqueTypeName(int type);
void R_LogStateBits0(uint32_t changed, uint32_t bits);
void R_LogStateBits1(uint32_t changed, uint32_t bits);

// ---- State cache ----
void R_HW_SetFixedRenderStates(GpuDevice *device);
void R_ChangeState_0(gfx_cmd_buf_state_t *state, uint32_t bits0);
void R_ChangeState_1(gfx_cmd_buf_state_t *state, uint32_t bits1);
void R_ForceAllStates(gfx_cmd_buf_state_t *state, const uint32_t bits[2]);
void R_SetSampler(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int sampler,
                  uint8_t samplerState, const gfx_image_t *image);
void R_SetSamplerStateOnly(gfx_cmd_buf_state_t *state, int sampler, uint8_t samplerState);
void R_UnbindImageFromSamplers(const gfx_image_t *image, gfx_cmd_buf_state_t *state);
void R_InitSamplerStates();
uint32_t R_SamplerWord(uint8_t samplerState);
uint32_t R_HW_SetSamplerState(GpuDevice *device, int sampler, uint32_t word, uint32_t oldWord);
void R_ForceSamplerState(GpuDevice *device, int sampler, uint32_t word);
extern float dxMipBias;
void R_SetRenderTarget(int id, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
void R_SetRenderTargetSize(gfx_cmd_buf_source_state_t *source, int id);
void R_ClearScreenInternal(const float color[4], GpuDevice *device, int whichToClear, float depth, int stencil);
void R_GetViewport(const gfx_cmd_buf_source_state_t *source, int rect[4]);
void R_SetViewportIfChanged(const int rect[4], gfx_cmd_buf_state_t *state);
void R_SetViewportCodeConstants(gfx_cmd_buf_source_state_t *source, const int rect[4]);
void R_SetDepthRange(gfx_cmd_buf_state_t *state, int type);
void R_SetStreamSource(gfx_prim_state_t *prim, int stream, gpu_buffer_t buffer, uint32_t offset, uint32_t stride);
void R_SetIndices(gfx_prim_state_t *prim, gpu_buffer_t buffer);
struct gfx_draw_args_t {
  int vertexCount, triCount, baseIndex;
};
gpu_result_t R_DrawIndexedPrimitive(gfx_prim_state_t *prim, const gfx_draw_args_t &args);
void R_HW_SetPolygonOffset(GpuDevice *device, float scale, float bias);
void R_SetAlphaRefZero(gfx_cmd_buf_state_t *state);
// The device state after creation or a reset (cache cleared but for the device).
void R_InitDeviceState(gfx_cmd_buf_state_t *state, GpuDevice *device);
// Marks a code constant changed.
void R_MarkCodeConstantChanged(gfx_cmd_buf_source_state_t *source, int index);

// Streams 0, 1 and 2, each set only when one of its three values differs.
void R_SetStreamSources(gfx_prim_state_t *prim, const gfx_stream_t streams[3]);
// The material's unlit technique for 2-D drawing, stored in the state; false when it has none.
bool R_BeginMaterial(const material_t *material, gfx_cmd_buf_state_t *state);
// Runs `callback` on a copy of the global state with every shader register unknown; the copy
// replaces the global state afterwards.
void R_DrawCall(void (*callback)(const void *userData, gfx_cmd_buf_context_t context), const void *userData,
                gfx_cmd_buf_source_state_t *source);

// ---- Code matrices ----
const float *R_GetCodeMatrix(gfx_cmd_buf_source_state_t *source, int index, int row);
struct gfx_placement_t {
  float quat[4];
  float origin[3];
  float scale;
};
void R_SetModelPlacement(gfx_cmd_buf_source_state_t *source, const gfx_placement_t &placement);
// The world matrix as given (relative to the eye), with the versions of the matrices built from it.
void R_SetWorldMatrix(gfx_cmd_buf_source_state_t *source, const float m[4][4]);
void R_SetCodeMatrix32(gfx_cmd_buf_source_state_t *source, const float m[4][4]);
void R_InitCmdBufSourceState(gfx_cmd_buf_source_state_t *source);

// ---- Pass setup ----
void R_SetupPass(gfx_cmd_buf_context_t context, int passIndex);
void R_SetPassStablePixelConsts(gfx_cmd_buf_context_t context);
void R_SetPassPerObjectArgs(gfx_cmd_buf_context_t context);
// Binds a draw surface's lightmap pair (`primary`, `secondary`: the world's images for the index):
// nothing for index 31; with r_lightMap 1 the images, primary on sampler 2 and secondary on 3, each
// only when the current pass reads it; other r_lightMap values bind a debug image to both.
void R_SetLightmap(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int lightmapIndex,
                   const gfx_image_t *primary, const gfx_image_t *secondary);
// Binds a draw surface's reflection-probe cube on sampler 1 when the current pass reads it; a
// missing cube (or an image that is no cube) binds the black built-in cube instead.
void R_SetReflectionProbe(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
                          const gfx_image_t *cube);
void R_SetPassPerPrimArgs(gfx_cmd_buf_context_t context);
void R_SetVertexShaderConst(gfx_cmd_buf_state_t *state, int reg, const float data[4]);
void R_SetVertexDeclAndShader(gfx_cmd_buf_state_t *state);
void R_SetPixelShader(gfx_cmd_buf_state_t *state, const material_shader_t *shader);
// The image a material texture entry draws with after the overrides (dvars, mature filter).
const gfx_image_t *R_MaterialTextureImage(const material_t *material, const void *textureEntry);
extern bool rg_textureOverride;

// ---- Batches ----
constexpr uint32_t GFX_DYNAMIC_VB_BYTES = 1048576;
constexpr uint32_t GFX_DYNAMIC_IB_INDICES = 1048576;
struct gfx_ring_t {
  uint32_t used, total;
  gpu_buffer_t buffer;
};
extern gfx_ring_t gfxDynamicVertexRing, gfxDynamicIndexRing;
// Makes the two rings on the cache's device (again after a device change).
void R_CreateDynamicRings();
// Makes the cache describe `device` when it describes another: fixed states, sampler words,
// initial state, rings.
void RB_InitBackEndStateIfNeeded(GpuDevice *device);
void R_DrawTechnique(const gfx_draw_args_t &args, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
uint32_t R_UploadBatchVertices(int vertexCount, const void *vertices);
int R_UploadBatchIndices(int triCount, const uint16_t *indices);
void R_SetBatchStreams(gfx_prim_state_t *prim, gpu_buffer_t buffer, uint32_t offset, uint32_t stride);
bool R_GetClearColor(float color[4]);
// A ring that cannot be written: the fatal banner, then the platform's fatal path.
[[noreturn]] void R_FatalLockError(gpu_result_t result);
// Waits for the single event query with a time-out; an answerless query counts as done.
void R_WaitForGpuQuery();
// Draws skipped because no device pipeline could be made for them this frame.
int R_SkippedDrawCount();
void R_BeginBackEndFrame();

// ---- Frame start ----
// Applies the renderer settings changed since the last frame (main thread, R_BeginFrame's first
// step) and fills the front end's record with the default shader input.
void R_ApplyFrameDvarChanges();
// The pixel-cost colour key on the "gfx" channel (the frame start prints it when r_showPixelCost goes off).
void R_PixelCostPrintKey();
// The GPU-sync mode: 0 with r_multiGpu on, else r_gpuSync.
int R_GpuSyncMode();

// ---- Tables ----
void R_BuildGammaRamp(uint16_t ramp[256]);
void R_GammaCorrect(uint8_t *bytes, int count);
void RB_SetGammaRamp(const uint16_t ramp[256]);
const uint16_t *RB_GammaRamp();
// The frame's last pass: the finished frame drawn through the ramp (nothing for the identity).
void RB_ApplyGammaRamp();
// After a present: a changed r_gamma or r_ignorehwgamma sets the ramp anew where gamma applies.
void RB_UpdateGammaRampFromDvars();
extern uint8_t gfxTechniqueTypeTable[15][7][4];
extern int gfxLightingMode, gfxLitTechType, gfxEmissiveTechType;
void R_SetupTechniqueTypeTable();
struct gfx_view_light_t {
  int kind;  // 0 none, 1 sun, 2 spot, 3 omni
  bool castsShadowThisFrame;
};
// The per-view table: [row][variant][light].
void R_SetViewTechniqueTypes(const gfx_view_light_t *lights, int count, uint8_t out[15][4][256]);
void R_Set2DProjection(const int viewport[4], gfx_cmd_buf_source_state_t *source);
void RB_Set2DState(gfx_cmd_buf_source_state_t *source);
