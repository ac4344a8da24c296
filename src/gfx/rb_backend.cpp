// The frame spine: the two frame records and their switch, the frame's begin and end, the issue
// (hand-off to the render thread or execution on the issuing thread), the render thread with its
// remote redraw loop, the device lock and the main thread's side of remote screen updates.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_foliage.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/rb_state.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_clouds.h"
#include "gfx/rb_codemesh.h"
#include "gfx/r_sun.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/rb_tess.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_visibility.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// The render thread's events (see Sys_SpawnRenderThread).
constexpr int kRenderWake = 0;  // auto-reset: a frame was published, remote updates began
constexpr int kFrameDone = 1;   // manual reset: the record may be refilled
constexpr int kWorkerWake = 4;

gfx_backend_frame_t g_frames[2];
gfx_view_cmds_t g_viewInfo[2][GFX_MAX_VIEWS];
int g_frameIndex = 1;
gfx_backend_frame_t *g_frontEndFrame;
int g_frontEndFrameCount;
int g_viewCount;
const gfx_cmd_list_t *g_lastEnded;
// Whether R_EndFrame ended the main run since R_BeginFrame started it.
bool g_mainRunEnded;
int g_lastSwitchMsec;

std::atomic<gfx_backend_frame_t *> g_pendingFrame{nullptr};
std::atomic<gfx_backend_frame_t *> g_executingFrame{nullptr};
std::atomic<int> g_backEndFrameCount{0};
std::atomic<int> g_frameExecutionMsec{0};
std::atomic<int> g_throttlePresentMsec{0};

// The device lock: the device section, the guard over owner and count.
std::atomic<int> g_lockOwner{0};
int g_lockCount;

// Remote screen updates.
std::atomic<int> g_remoteCount{0};
std::atomic<int> g_remoteActive{0};
std::atomic<int> g_remoteAck{0};
std::atomic<int> g_remoteMainWaits{0};
std::atomic<int> g_remoteLoopEntries{0};

gfx_client_hooks_t g_hooks;
int g_frameMark;

Sys_Event *RenderEvent(int which) { return Sys_RenderEvent(which); }

// Takes the device lock unless the thread owns it, and gives back only what it took, also when an
// error unwinds through it.
struct DeviceLockScope {
  int took = R_AcquireDeviceLock();
  ~DeviceLockScope() {
    if (took) R_ReleaseDeviceLock();
  }
  DeviceLockScope() = default;
  DeviceLockScope(const DeviceLockScope &) = delete;
  DeviceLockScope &operator=(const DeviceLockScope &) = delete;
};

// A non-zero id per thread for the lock's owner word.
int ThreadId() {
  static std::atomic<int> next{1};
  thread_local const int id = next++;
  return id;
}

bool SmpAllowed() {
  const dvar_t *smp = Dvar_FindVar("sys_smp_allowed");
  return smp && smp->current.enabled;
}

bool HandOffAllowed() {
  return R_DvarInt("r_smp_backend", 0) && SmpAllowed() && Sys_ThreadExists(THREAD_BACKEND) && !g_remoteActive.load();
}

// A wait that never holds the device lock.
void WaitForBackEnd() {
  const int held = R_ReleaseDeviceLock();
  Sys_WaitForRenderBackend();
  if (held) R_AcquireDeviceLock();
}

void DecommitScratch(gfx_backend_frame_t *frame) {
  if (!frame->scratch) {
    void *p = mmap(nullptr, GFX_FRAME_SCRATCH_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) Com_Error(ERR_FATAL, "rb_backend: out of memory");
    frame->scratch = static_cast<uint8_t *>(p);
  }
  if (!frame->scratchCommitted) return;
  madvise(frame->scratch, frame->scratchCommitted, MADV_DONTNEED);
  mprotect(frame->scratch, frame->scratchCommitted, PROT_NONE);
  frame->scratchCommitted = 0;
}

// The front end takes the other record.
void SwitchFrame() {
  const int now = Sys_Milliseconds();
  if (g_hooks.addFrameTimingSample && g_frontEndFrame)
    g_hooks.addFrameTimingSample({now - g_lastSwitchMsec, g_frameExecutionMsec.load(), g_throttlePresentMsec.load()});
  g_lastSwitchMsec = now;
  ++g_frontEndFrameCount;
  R_SetWarningFrame(static_cast<uint32_t>(g_frontEndFrameCount));
  g_frameIndex ^= 1;
  gfx_backend_frame_t *frame = &g_frames[g_frameIndex];
  DecommitScratch(frame);
  R_ResetDebugGlobals(&frame->debugGlobals);
  frame->frameCount = g_frontEndFrameCount;
  frame->viewInfoCount = g_viewCount;
  frame->viewInfoIndex = 0;
  frame->viewInfo = g_viewInfo[g_frameIndex];
  frame->surfaces = R_FrameSurfacesOf(g_frameIndex);
  R_ResetFrameSurfaces(frame->surfaces);
  frame->sceneViews = R_BeginSceneRecord(g_frameIndex);
  R_BeginModelFrame(g_frameIndex, g_frontEndFrameCount);
  R_BeginWaterFrame(g_frameIndex);
  R_BeginEffectsGeometryFrame(g_frameIndex, g_frontEndFrameCount);
  frame->commands = R_CmdListOf(g_frameIndex);
  frame->skinnedVbIndex = g_frameIndex;
  frame->skinnedVertsUsed = 0;
  frame->cmds = nullptr;
  frame->issueFlags = 0;
  frame->nextViewHasNoCommands = false;
  g_mainRunEnded = false;
  g_frontEndFrame = frame;
}

// The skinned-vertex buffers, on the device that made them.
gpu_buffer_t g_skinnedVb[2];
uint64_t g_skinnedVbDevice;
gfx_skinning_state_t g_skinning;

// Buffers and mappings of an earlier device went with it.
void ForgetSkinnedVbOfOtherDevices(GpuDevice *device) {
  if (device && g_skinnedVbDevice == device->Serial()) return;
  g_skinnedVb[0] = g_skinnedVb[1] = 0;
  for (gfx_backend_frame_t &f : g_frames) f.skinnedVerts = nullptr;
  g_skinnedVbDevice = device ? device->Serial() : 0;
}

// Maps the record's skinned-vertex buffer whole; a device that refuses is fatal.
void LockSkinnedVertexBuffer(gfx_backend_frame_t *frame) {
  GpuDevice *device = dx.device.get();
  ForgetSkinnedVbOfOtherDevices(device);
  if (!device || frame->skinnedVerts) return;
  gpu_buffer_t &buffer = g_skinnedVb[frame->skinnedVbIndex & 1];
  gpu_result_t r = GPU_OK;
  if (!buffer) r = device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, GFX_SKINNED_VB_BYTES, &buffer);
  void *mapped = nullptr;
  if (r == GPU_OK) r = device->MapBuffer(buffer, GFX_SKINNED_VB_BYTES, &mapped);
  if (r != GPU_OK) {
    buffer = 0;
    R_FatalLockError(r);
  }
  if (reinterpret_cast<uintptr_t>(mapped) & 15) {
    // Cached skinning writes whole 16-byte vectors: none this frame.
    device->UnmapBuffer(buffer, 0);
    frame->skinnedVerts = nullptr;
    return;
  }
  frame->skinnedVerts = static_cast<uint8_t *>(mapped);
  frame->skinnedVertsUsed = 0;
  if (!g_skinning.scratch[0]) {
    void *p = mmap(nullptr, 2 * GFX_SKIN_SCRATCH_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) Com_Error(ERR_FATAL, "rb_backend: out of memory");
    g_skinning.scratch[0] = static_cast<uint8_t *>(p);
    g_skinning.scratch[1] = g_skinning.scratch[0] + GFX_SKIN_SCRATCH_BYTES;
  }
  ++g_skinning.scratchIndex;
}

// What the frame wrote: the skinning's reservations count with what the record noted itself.
uint32_t SkinnedBytesUsed(const gfx_backend_frame_t *frame) {
  return std::max(frame->skinnedVertsUsed, R_SkinnedCacheBytesUsed());
}

// Sends what the frame wrote and ends the mapping.
void UnlockSkinnedVertexBuffer(gfx_backend_frame_t *frame) {
  GpuDevice *device = dx.device.get();
  ForgetSkinnedVbOfOtherDevices(device);
  if (!frame->skinnedVerts) return;
  frame->skinnedVerts = nullptr;
  const gpu_buffer_t buffer = g_skinnedVb[frame->skinnedVbIndex & 1];
  if (!buffer) return;
  const gpu_result_t r = device->UnmapBuffer(buffer, std::min(SkinnedBytesUsed(frame), GFX_SKINNED_VB_BYTES));
  if (r != GPU_OK) R_FatalLockError(r);
}

void MarkSkinnedVbFullness(const gfx_backend_frame_t *frame) {
  g_skinning.nearlyFull = SkinnedBytesUsed(frame) >= GFX_SKINNED_VB_NEARLY_FULL;
}

bool RemoteUpdatesApply() {
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  return fastFile && fastFile->current.enabled && Sys_IsMainThread() && SmpAllowed() &&
         Sys_ThreadExists(THREAD_BACKEND) && !(g_hooks.fullyConnected && g_hooks.fullyConnected());
}

// Sleeps a millisecond with the device lock released, waiting for the back end meanwhile.
void RemoteWaitStep(bool countAsWaiting) {
  if (countAsWaiting) ++g_remoteMainWaits;
  Sys_Sleep(1);
  Sys_WaitForRenderBackend();
  if (countAsWaiting) --g_remoteMainWaits;
}

// The render thread's redraw loop, entered when remote updates are open.
void RemoteRedrawLoop() {
  if (!g_remoteCount.load()) return;
  ++g_remoteLoopEntries;
  g_remoteActive = 1;
  g_remoteAck = 1;
  while (g_remoteCount.load()) {
    {
      DeviceLockScope lock;
      if (g_hooks.redrawScreen) g_hooks.redrawScreen();
    }
    // Without a redraw the loop would only spin.
    if (!g_hooks.redrawScreen) Sys_Sleep(1);
  }
  g_remoteActive = 0;
  g_remoteAck = 1;
}

void RenderThreadLoop() {
  R_ReleaseDeviceLock();
  for (;;) {
    RenderEvent(kRenderWake)->Wait();
    if (gfx_backend_frame_t *frame = g_pendingFrame.exchange(nullptr)) {
      g_executingFrame = frame;
      DeviceLockScope lock;
      RB_RenderFrame(frame);
    }
    RemoteRedrawLoop();
    g_executingFrame = nullptr;
  }
}
}  // namespace

// --- Device lock ---------------------------------------------------------------------------------
int R_AcquireDeviceLock() {
  if (g_lockOwner.load() == ThreadId()) return 0;
  Sys_EnterCriticalSection(CRITSECT_DRAW_DEVICE);
  CriticalSectionGuard guard(CRITSECT_RENDER_HANDOFF);
  ++g_lockCount;
  g_lockOwner = ThreadId();
  return 1;
}

int R_ReleaseDeviceLock() {
  {
    CriticalSectionGuard guard(CRITSECT_RENDER_HANDOFF);
    if (g_lockOwner.load() != ThreadId()) return 0;
    if (--g_lockCount == 0) g_lockOwner = 0;
  }
  Sys_LeaveCriticalSection(CRITSECT_DRAW_DEVICE);
  return 1;
}

int R_WaitForRenderThread() {
  if (Sys_IsRenderThread() || !R_IsInitialized() || !SmpAllowed() || !Sys_ThreadExists(THREAD_BACKEND)) return 0;
  if (g_lockOwner.load() != ThreadId()) return 0;
  R_ReleaseDeviceLock();
  return R_AcquireDeviceLock();
}

// --- Records ---------------------------------------------------------------------------------------
gfx_backend_frame_t *R_FrontEndFrame() {
  if (!g_frontEndFrame) SwitchFrame();
  return g_frontEndFrame;
}

gfx_cmd_list_t *R_CurrentCmdList() { return R_FrontEndFrame()->commands; }
const gfx_cmd_list_t *R_LastEndedCmdList() { return g_lastEnded; }

void *R_CommitFrameScratch(gfx_backend_frame_t *frame, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t want = (frame->scratchCommitted + bytes + page - 1) / page * page;
  if (!frame->scratch || want > GFX_FRAME_SCRATCH_BYTES) return nullptr;
  if (mprotect(frame->scratch, want, PROT_READ | PROT_WRITE)) return nullptr;
  void *p = frame->scratch + frame->scratchCommitted;
  frame->scratchCommitted = want;
  return p;
}

void R_SetClientHooks(const gfx_client_hooks_t &hooks) { g_hooks = hooks; }

bool R_SortMaterialsAtFrameStart() {
  // The render thread's redraws in a remote screen update leave the sort to the main thread's next
  // frame: the main thread is loading then (attaching the world, registering materials) and both
  // would key the surfaces at once. The loading screen draws no world surface.
  if (Sys_IsRenderThread() || !rgWorld || !Material_MaterialsChanged()) return false;
  Material_ClearMaterialsChanged();
  // Nothing may draw with the keys while they change.
  if (Sys_IsMainThread()) R_WaitForRenderThread();
  WaitForBackEnd();
  R_SortMaterials();
  R_UpdateWorldSurfaceKeys();
  return true;
}

namespace {
// The frame start's settings state (main thread).
gfx_shader_input_t g_shaderInput;
int g_gpuSyncMode = 1;
int g_distortion = -1;  // r_distortion at the last frame start; -1 before the first

// Takes a setting's modified mark: true when it was set.
bool TakeModified(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  if (!d || !d->modified) return false;
  Dvar_ClearModified(d);
  return true;
}

void SetInputVector(int index, float x, float y, float z, float w) {
  float *v = g_shaderInput.vectors[index];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
}
}  // namespace

int R_GpuSyncMode() { return g_gpuSyncMode; }

void R_ApplyFrameDvarChanges() {
  if (rgWorld) {
    static const char *const kTweaks[] = {"r_lightTweakAmbient",      "r_lightTweakDiffuseFraction",
                                          "r_lightTweakSunLight",     "r_lightTweakAmbientColor",
                                          "r_lightTweakSunColor",     "r_lightTweakSunDiffuseColor",
                                          "r_lightTweakSunDirection"};
    bool tweaked = false;
    for (const char *name : kTweaks) tweaked |= TakeModified(name);
    if (tweaked) {
      R_ApplyLightTweaks();
      // The rebuild writes some of the tweaks back: that is no change to apply next frame.
      for (const char *name : kTweaks) TakeModified(name);
    }
  }
  // Both marks go, whichever was set.
  const bool gpuSync = TakeModified("r_gpuSync"), multiGpu = TakeModified("r_multiGpu");
  if (gpuSync || multiGpu) g_gpuSyncMode = R_DvarInt("r_multiGpu", 0) ? 0 : R_DvarInt("r_gpuSync", 1);
  const bool textureOverride =
      R_DvarInt("r_colorMap", 1) != 1 || R_DvarInt("r_normalMap", 1) != 1 || R_DvarInt("r_specularMap", 1) != 1;
  const bool fullbright = TakeModified("r_fullbright"), debugShader = TakeModified("r_debugShader"),
             lightConflicts = TakeModified("r_lightConflicts");
  if (fullbright || debugShader || lightConflicts) {
    // The render thread draws with the table.
    R_WaitForRenderThread();
    R_SetupTechniqueTypeTable();
  }
  if (TakeModified("r_outdoorFeather")) {
    const dvar_t *feather = Dvar_FindVar("r_outdoorFeather");
    const float f = feather && feather->type == DVAR_TYPE_FLOAT ? feather->current.value : 0.0f;
    SetInputVector(CONST_SRC_CODE_OUTDOOR_FEATHER_PARMS, f, f, f, f);
  }
  static const float kDebugBumpmap[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const int debug = R_DvarInt("r_debugShader", 0);
  const float *bump = kDebugBumpmap[debug >= 0 && debug < 5 ? debug : 0];
  SetInputVector(CONST_SRC_CODE_DEBUG_BUMPMAP, bump[0], bump[1], bump[2], bump[3]);
  if (TakeModified("r_showPixelCost") && R_DvarInt("r_showPixelCost", 0) == 0) R_PixelCostPrintKey();
  const int distortion = R_DvarInt("r_distortion", 1);
  if (g_distortion >= 0 && distortion != g_distortion) R_WaitForRenderThread();
  g_distortion = distortion;
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  frame->shaderInput = g_shaderInput;
  frame->textureOverride = textureOverride;
  // A changed sun effect setting refills the world's sun record.
  if (rgWorld) {
    bool sunChanged = false;
    for (const char *name : gfxSunDvarNames) sunChanged |= TakeModified(name);
    if (sunChanged) R_UpdateSunEffect(R_WorldSunFx());
  }
}

void R_BeginFrame() {
  R_NoteSceneCall("begin frame");
  // The main run starts where the screen's drawing begins; the screen code may move it on.
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  frame->cmds = frame->commands->base + frame->commands->used;
  g_mainRunEnded = false;
  // The static-model cache writes the record the back end will draw, also for a device driven
  // without the renderer's start (its draw record follows the executed frame either way).
  if (frame >= g_frames && frame < g_frames + 2) R_BeginStaticModelCacheFrame(static_cast<int>(frame - g_frames));
  R_BeginVisibilityFrame();
  if (!R_IsInitialized()) return;
  if (Sys_IsMainThread()) R_ApplyFrameDvarChanges();
  Material_RemapTechniqueSets();
  R_SortMaterialsAtFrameStart();
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  g_skinning.skinCache = R_DvarInt("r_skinCache", 0) && fastFile && fastFile->current.enabled;
  g_skinning.fastSkin = g_skinning.skinCache && R_DvarInt("r_fastSkin", 0);
  if (g_skinning.skinCache) LockSkinnedVertexBuffer(frame);
}

const gfx_skinning_state_t &R_SkinningState() { return g_skinning; }

void R_SetMainCommandStart() {
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  frame->cmds = frame->commands->base + frame->commands->used;
}

void R_ClearNextViewCommands() { R_FrontEndFrame()->nextViewHasNoCommands = true; }

// The command list's part works before the renderer starts too: the 2-D interface's users may
// build and read back frames without a device.
void R_EndFrame() {
  R_NoteSceneCall("end frame");
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  R_CopyFrameDebugPrimitives(&frame->debugGlobals, R_SceneFrame()->sceneTimeMsec);
  R_AddCmdEndOfList();
  R_RewindCmdList(frame->commands);
  g_lastEnded = frame->commands;
  g_mainRunEnded = true;
  g_viewCount = 0;
  if (gfx_hooks.perfHistories) gfx_hooks.perfHistories(g_frameExecutionMsec.load());
}

void RB_BeginFrame(gfx_backend_frame_t *frame) {
  backEnd.frame = frame;
  backEnd.drawCount = 0;
  backEnd.time = Sys_Milliseconds();
  if (!(frame->issueFlags & R_ISSUE_BEGIN_FRAME)) return;
  ++g_backEndFrameCount;
  if (dx.device) {
    dx.inScene = true;
    dx.device->BeginFrame();
    // The scene's clear until scene views draw: the frame starts in r_clearColor.
    const dvar_t *clear = Dvar_FindVar("r_clearColor");
    float rgba[4] = {0, 0, 0, 0};
    if (clear && clear->type == DVAR_TYPE_COLOR)
      for (int i = 0; i < 4; ++i) rgba[i] = clear->current.color[i] / 255.0f;
    dx.device->Clear(gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color, rgba);
  }
  // After the scene begins, so that the planes it binds serve this frame's draws.
  R_Cinematic_UpdateFrame();
  if (frame >= g_frames && frame < g_frames + 2) RB_BeginModelFrame(static_cast<int>(frame - g_frames));
  if (frame >= g_frames && frame < g_frames + 2) RB_BeginCodeMeshFrame(static_cast<int>(frame - g_frames));
  if (frame >= g_frames && frame < g_frames + 2) RB_BeginMarkMeshFrame(static_cast<int>(frame - g_frames));
  if (frame >= g_frames && frame < g_frames + 2) RB_BeginParticleCloudFrame(static_cast<int>(frame - g_frames));
  if (frame >= g_frames && frame < g_frames + 2)
    RB_UploadStaticModelCacheVerts(dx.device.get(), static_cast<int>(frame - g_frames));
  tess.vertexCount = tess.indexCount = 0;
}

void RB_SwapBuffers() {
  R_LogText("***************** RB_SwapBuffers *****************\n\n\n");
  RB_ApplyGammaRamp();
  if (dx.device) R_PresentFrame();
  R_LogFileFrame();
  RB_UpdateGammaRampFromDvars();
}

void RB_RenderFrame(gfx_backend_frame_t *frame) {
  const int start = Sys_Milliseconds();
  RB_BeginFrame(frame);
  const uint32_t flags = frame->issueFlags;
  RB_ExecuteFrameCommands();
  g_frameExecutionMsec = Sys_Milliseconds() - start;
  // From here on the main thread may refill the record.
  const int released = Sys_Milliseconds();
  RenderEvent(kFrameDone)->Set();
  RenderEvent(kWorkerWake)->Set();
  // No frame-throttle queries exist on the device interface: the frame is presented at once.
  if (flags & R_ISSUE_EXECUTE_AND_PRESENT) RB_SwapBuffers();
  g_throttlePresentMsec = Sys_Milliseconds() - released;
}

void RB_RenderThreadMain(unsigned int) {
  for (;;) {
    try {
      RecoveryPoint recovery;
      RenderThreadLoop();
    } catch (const com_error_exception_t &) {
      if (g_remoteActive.load()) {
        // A redraw failed: the loop ends quietly and the main thread's wait is released.
        g_remoteActive = 0;
        g_remoteAck = 1;
        g_executingFrame = nullptr;
      } else if (g_executingFrame.load()) {
        // The main thread may be waiting for this record: nothing can be recovered.
        Sys_Error("%s", Com_GetErrorMessage());
      }
      Com_ResetErrorState();
    }
  }
}

void R_IssueRenderCommands(uint32_t flags) {
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  frame->issueFlags = flags;
  // A frame whose main run R_EndFrame did not end has no 2-D commands to run.
  if (!g_mainRunEnded) frame->cmds = nullptr;
  if (HandOffAllowed()) {
    // The record about to be refilled must be free, and the device usable.
    WaitForBackEnd();
    while (!RenderEvent(kFrameDone)->IsSet()) {
      const int held = R_ReleaseDeviceLock();
      RenderEvent(kFrameDone)->Wait(1);
      if (held) R_AcquireDeviceLock();
    }
    // No worker may still write into the record (water work may run across the hand-off). The
    // wait helps: with every worker switched off nobody else would empty the queues.
    R_WaitWorkerCmdsUntil(R_NonWaterWorkerQueuesIdle);
    MarkSkinnedVbFullness(frame);
    R_ApplyWorkerThreadEnables();
    UnlockSkinnedVertexBuffer(frame);
    R_FoliageHandOff(frame);
    R_FoliageBeginFrame();
    const int took = R_AcquireDeviceLock();
    SwitchFrame();
    RenderEvent(kFrameDone)->Reset();
    g_pendingFrame = frame;
    RenderEvent(kRenderWake)->Set();
    RenderEvent(kWorkerWake)->Set();
    if (took) R_ReleaseDeviceLock();
    return;
  }
  if (Sys_IsMainThread()) {
    R_WaitForRenderThread();
    R_WaitWorkerCmds();
  }
  MarkSkinnedVbFullness(frame);
  UnlockSkinnedVertexBuffer(frame);
  WaitForBackEnd();
  R_FoliageHandOff(frame);
  R_FoliageBeginFrame();
  SwitchFrame();
  DeviceLockScope lock;
  RB_BeginFrame(frame);
  RB_ExecuteFrameCommands();
  if (Sys_IsRenderThread()) {
    RenderEvent(kFrameDone)->Set();
    RenderEvent(kWorkerWake)->Set();
  }
  if (frame->issueFlags & R_ISSUE_EXECUTE_AND_PRESENT) RB_SwapBuffers();
}

void R_AbortRenderCommands() {
  if (!R_IsInitialized()) return;
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  R_RewindCmdList(frame->commands);
  UnlockSkinnedVertexBuffer(frame);
  g_viewCount = 0;
  // The record switched to must be free. During a lost-device recovery (which aborts the frame
  // itself) the render thread is parked in its present, past its frame's end: no wait then.
  const int held = R_ReleaseDeviceLock();
  while (!RenderEvent(kFrameDone)->IsSet() && R_DeviceOk()) RenderEvent(kFrameDone)->Wait(1);
  if (held) R_AcquireDeviceLock();
  SwitchFrame();
}

void R_DropQueuedFrames() {
  if (!R_IsInitialized()) return;
  // The wait for the render thread only trades the device lock: a record handed over just before
  // may not have been taken yet. Its end is waited for here (a remote redraw may go on meanwhile).
  const int held = R_ReleaseDeviceLock();
  while ((g_pendingFrame.load() || !RenderEvent(kFrameDone)->IsSet()) && R_DeviceOk() &&
         Sys_ThreadExists(THREAD_BACKEND))
    RenderEvent(kFrameDone)->Wait(1);
  if (held) R_AcquireDeviceLock();
  // No worker may still write into the record about to be dropped.
  if (Sys_IsMainThread()) R_WaitWorkerCmds();
  R_AbortRenderCommands();
  // Neither record's ended commands may be run again.
  R_CmdListOf(0)->endedUsed = 0;
  R_CmdListOf(1)->endedUsed = 0;
}

void R_WaitForIssuedFrames() {
  while (g_pendingFrame.load() || g_executingFrame.load() || !RenderEvent(kFrameDone)->IsSet()) {
    const int held = R_ReleaseDeviceLock();
    RenderEvent(kFrameDone)->Wait(1);
    if (held) R_AcquireDeviceLock();
  }
}

void R_DrawClearFrame() {
  gfx_backend_frame_t frame;
  frame.issueFlags = R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT;
  DeviceLockScope lock;
  RB_BeginFrame(&frame);
  RB_ExecuteFrameCommands();
  RB_SwapBuffers();
}

int RB_BackEndFrameCount() { return g_backEndFrameCount; }
int R_FrontEndViewCount() { return g_viewCount; }
void R_SetFrontEndViewCount(int count) {
  g_viewCount = count;
  R_FrontEndFrame()->viewInfoCount = count;
}
// The first record is taken before anything is counted against it.
int R_FrontEndFrameCount() {
  R_FrontEndFrame();
  return g_frontEndFrameCount;
}

// --- Remote screen updates ---------------------------------------------------------------------
void R_BeginRemoteScreenUpdate() {
  if (!RemoteUpdatesApply()) return;
  if (g_remoteCount++ == 0) RenderEvent(kRenderWake)->Set();
}

void R_EndRemoteScreenUpdate() {
  if (!RemoteUpdatesApply() || g_remoteCount.load() <= 0) return;
  if (g_remoteCount.load() > 1) {
    --g_remoteCount;
    return;
  }
  const int held = R_ReleaseDeviceLock();
  // The render thread has entered its loop (or already left it after an error).
  while (!g_remoteAck.load() && !g_remoteActive.load()) RemoteWaitStep(false);
  g_remoteAck = 0;
  g_remoteCount = 0;
  // It leaves the loop once it sees the count at 0; a thread not inside the loop draws no more.
  while (!g_remoteAck.load() && g_remoteActive.load()) RemoteWaitStep(true);
  if (held) R_AcquireDeviceLock();
  g_remoteAck = 0;
}

int R_EndAllRemoteScreenUpdates() {
  const int count = g_remoteCount.load();
  while (g_remoteCount.load() > 0) {
    if (RemoteUpdatesApply()) {
      R_EndRemoteScreenUpdate();
      continue;
    }
    // End no longer applies (the client connected fully, say): close them without the handshake,
    // but never leave the render thread redrawing behind the caller.
    g_remoteCount = 0;
    const int held = R_ReleaseDeviceLock();
    while (g_remoteActive.load()) Sys_Sleep(1);
    if (held) R_AcquireDeviceLock();
    g_remoteAck = 0;
  }
  return count;
}

void R_ResumeRemoteScreenUpdates(int count) {
  for (int i = 0; i < count; ++i) R_BeginRemoteScreenUpdate();
}

int R_RemoteScreenUpdateCount() { return g_remoteCount; }
int R_RemoteScreenUpdateMainWaits() { return g_remoteMainWaits; }
int R_RemoteRedrawLoopEntries() { return g_remoteLoopEntries; }

// --- The frame deadline ------------------------------------------------------------------------
void R_SetFrameMark(int frameMark) { g_frameMark = frameMark; }
void R_WaitFrameDeadline() {
  while (Sys_Milliseconds() - g_frameMark < 0) Sys_Sleep(1);
}

gpu_buffer_t RB_SkinnedVertexBuffer(int index) {
  GpuDevice *device = dx.device.get();
  return device && g_skinnedVbDevice == device->Serial() ? g_skinnedVb[index & 1] : 0;
}

void RB_LockSkinnedVertices(gfx_backend_frame_t *frame) { LockSkinnedVertexBuffer(frame); }
void RB_UnlockSkinnedVertices(gfx_backend_frame_t *frame) { UnlockSkinnedVertexBuffer(frame); }
