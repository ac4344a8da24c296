// The technique batch's way to the device: the two dynamic rings (no-overwrite appends, a discard
// on wrap), the draw of every pass of the batch's technique, the clear colour and the GPU wait.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

gfx_ring_t gfxDynamicVertexRing, gfxDynamicIndexRing;

namespace {
uint64_t g_ringDevice;  // serial of the device the rings live on
int g_skippedDraws;
bool g_skipWarned;

GpuDevice *Device() { return gfxCmdBufState.prim.device; }

bool DeviceUsable(GpuDevice *d) { return d->TestCooperativeLevel() == GPU_OK; }

}  // namespace

void R_CreateDynamicRings() {
  GpuDevice *d = Device();
  if (!d || g_ringDevice == d->Serial()) return;
  gfxDynamicVertexRing = {0, GFX_DYNAMIC_VB_BYTES, 0};
  gfxDynamicIndexRing = {0, GFX_DYNAMIC_IB_INDICES, 0};
  if (d->CreateDynamicBuffer(GPU_BUFFER_VERTEX, GFX_DYNAMIC_VB_BYTES, &gfxDynamicVertexRing.buffer) != GPU_OK ||
      d->CreateDynamicBuffer(GPU_BUFFER_INDEX, size_t(GFX_DYNAMIC_IB_INDICES) * 2, &gfxDynamicIndexRing.buffer) !=
          GPU_OK)
    Com_Error(ERR_FATAL, "Couldn't create the dynamic vertex and index buffers\n");
  g_ringDevice = d->Serial();
}

void RB_InitBackEndStateIfNeeded(GpuDevice *device) {
  gfx_cmd_buf_state_t *state = &gfxCmdBufState;
  if (!device || (state->prim.device == device && state->prim.deviceSerial == device->Serial())) return;
  R_HW_SetFixedRenderStates(device);
  R_InitSamplerStates();
  R_InitDeviceState(state, device);
  R_CreateDynamicRings();
}

uint32_t R_UploadBatchVertices(int vertexCount, const void *vertices) {
  gfx_ring_t &ring = gfxDynamicVertexRing;
  const uint32_t bytes = static_cast<uint32_t>(vertexCount) * 32u;
  const uint32_t offset = ring.used;
  GpuDevice *d = Device();
  if (DeviceUsable(d)) {
    const gpu_result_t r =
        d->WriteBuffer(ring.buffer, offset, vertices, bytes, offset ? GPU_WRITE_NO_OVERWRITE : GPU_WRITE_DISCARD);
    if (r != GPU_OK) R_FatalLockError(r);
  }
  // The vertex ring moves on even while the device is unusable.
  ring.used += bytes;
  return offset;
}

int R_UploadBatchIndices(int triCount, const uint16_t *indices) {
  gfx_ring_t &ring = gfxDynamicIndexRing;
  const uint32_t count = 3u * static_cast<uint32_t>(triCount);
  if (ring.used + count > ring.total) ring.used = 0;
  const uint32_t first = ring.used;
  GpuDevice *d = Device();
  const bool usable = DeviceUsable(d);
  if (usable) {
    const gpu_result_t r = d->WriteBuffer(ring.buffer, size_t(first) * 2, indices, size_t(count) * 2,
                                          first ? GPU_WRITE_NO_OVERWRITE : GPU_WRITE_DISCARD);
    if (r != GPU_OK) R_FatalLockError(r);
  }
  if (gfxCmdBufState.prim.indexBuffer != ring.buffer) R_SetIndices(&gfxCmdBufState.prim, ring.buffer);
  if (usable) ring.used += count;
  return static_cast<int>(first);
}

void R_SetBatchStreams(gfx_prim_state_t *prim, gpu_buffer_t buffer, uint32_t offset, uint32_t stride) {
  // Streams 1 and 2 are unbound when they hold anything.
  const gfx_stream_t streams[3] = {{stride, buffer, offset}, {0, 0, 0}, {0, 0, 0}};
  R_SetStreamSources(prim, streams);
}

void R_DrawTechnique(const gfx_draw_args_t &args, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  const material_technique_t *t = state->technique;
  if (!t) return;
  if (R_LogFileOn()) R_LogTextF("\n---------- R_DrawTechnique( %s ) ----------\n", t->name ? t->name : "?");
  gfx_ring_t &ring = gfxDynamicVertexRing;
  if (ring.used + 32u * static_cast<uint32_t>(args.vertexCount) > ring.total) ring.used = 0;
  const uint32_t offset = R_UploadBatchVertices(args.vertexCount, tess.verts);
  // The batch's vertices are in the tessellation's own format, whatever the scene's routines
  // declared last: a model's packed format would read its texture coordinates as bytes.
  state->prim.vertexFormat = 0;
  const gfx_cmd_buf_context_t c = {source, state};
  for (int p = 0; p < t->passCount; ++p) {
    R_SetupPass(c, p);
    R_SetVertexDeclAndShader(state);
    if (state->pass->stableArgCount) R_SetPassStablePixelConsts(c);
    R_SetBatchStreams(&state->prim, ring.buffer, offset, 32);
    if (state->pass->perObjArgCount) R_SetPassPerObjectArgs(c);
    R_SetPassPerPrimArgs(c);
    const gpu_result_t r = R_DrawIndexedPrimitive(&state->prim, args);
    if (r != GPU_OK) {
      // No pipeline for this pass: the draw is skipped and said once a frame.
      ++g_skippedDraws;
      if (!g_skipWarned) {
        g_skipWarned = true;
        Com_PrintWarning(CON_CHANNEL_GFX, "A draw of material %s, technique %s, pass %i was skipped: %s\n",
                         state->material && state->material->name ? state->material->name : "?",
                         t->name ? t->name : "?", p, Gpu_ResultText(r));
      }
    }
  }
  if (R_LogFileOn()) R_LogText("\n");
}

int R_SkippedDrawCount() { return g_skippedDraws; }

void R_FatalLockError(gpu_result_t result) {
  R_Print("********** DirectX failed a call to lock a vertex buffer or an index buffer **********\n");
  R_Print("********** error information:  %s\n", Gpu_ResultText(result));
  R_Platform().fatal();
  // The platform's fatal path never returns; a test's stand-in that does still must not go on.
  Com_Error(ERR_FATAL, "a buffer lock failed: %s", Gpu_ResultText(result));
}

void R_BeginBackEndFrame() {
  g_skipWarned = false;
  g_skippedDraws = 0;
}

bool R_GetClearColor(float color[4]) {
  int mode = R_DvarInt("r_clear", 2);
  const bool developer = R_DvarInt("developer", 0) != 0;
  const auto fromDvar = [&](const char *name) {
    const dvar_t *d = Dvar_FindVar(name);
    for (int c = 0; c < 3; ++c) color[c] = d ? d->current.color[c] / 255.0f : 0.0f;
    color[3] = 1.0f;
  };
  if (mode == 0 || (mode == 1 && !developer)) {
    color[0] = color[1] = color[2] = color[3] = 0;
    return false;
  }
  if (mode == 3) {
    fromDvar("r_clearColor");
    return true;
  }
  // "fog color" has no fog state to read here yet: a density of 0, so it blinks.
  fromDvar((Sys_Milliseconds() & 512) ? "r_clearColor2" : "r_clearColor");
  return true;
}

void R_WaitForGpuQuery() {
  GpuDevice *d = dx.device.get();
  if (!d || !dx.eventQuery) return;
  // Polls yield the processor, and a query that never answers counts as done after a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    bool done = false;
    if (d->EventDone(dx.eventQuery, &done) != GPU_OK || done) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      Com_PrintWarning(CON_CHANNEL_GFX, "The GPU query did not answer in time; going on\n");
      return;
    }
    std::this_thread::yield();
  }
}
