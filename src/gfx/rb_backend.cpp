// The frame hand-off and the render thread, in their least form: a frame record carries only its
// issue flags (the front end builds no commands yet), and executing one begins the device frame,
// lets the cinematic thread run its step, clears the frame buffer and presents.
//
// With the SMP back end the main thread publishes the record and the "Backend" thread executes it;
// otherwise the issuing thread executes it at once.
#include <atomic>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// The render thread's events (see Sys_SpawnRenderThread).
constexpr int kRenderWake = 0;  // auto-reset: a frame was published
constexpr int kFrameDone = 1;   // manual reset: the record may be refilled
constexpr int kWorkerWake = 4;

gfx_backend_frame_t g_frames[2];
int g_frameIndex = 0;
gfx_backend_frame_t *g_frontEndFrame = &g_frames[0];
int g_frontEndFrameCount = 0;
std::atomic<gfx_backend_frame_t *> g_pendingFrame{nullptr};
std::atomic<gfx_backend_frame_t *> g_executingFrame{nullptr};
std::atomic<int> g_backEndFrameCount{0};
std::atomic<int> g_frameExecutionMsec{0};

Sys_Event *RenderEvent(int which) { return Sys_RenderEvent(which); }

bool HandOffAllowed() {
  const dvar_t *smp = Dvar_FindVar("sys_smp_allowed");
  return R_DvarInt("r_smp_backend", 0) && smp && smp->current.enabled && Sys_ThreadExists(THREAD_BACKEND);
}

// The front end takes the other record, fresh.
void SwitchFrame() {
  ++g_frontEndFrameCount;
  g_frameIndex ^= 1;
  g_frontEndFrame = &g_frames[g_frameIndex];
  *g_frontEndFrame = gfx_backend_frame_t{};
  g_frontEndFrame->frameCount = g_frontEndFrameCount;
}

// A wait that never holds the device lock.
void WaitForBackEnd() {
  const bool held = R_ReleaseDeviceLock();
  Sys_WaitForRenderBackend();
  if (held) R_AcquireDeviceLock();
}

// The record's commands: none are built yet, so the frame is the cleared screen.
void ExecuteFrameCommands(const gfx_backend_frame_t *) {
  if (!dx.device) return;
  const dvar_t *clear = Dvar_FindVar("r_clearColor");
  float rgba[4] = {0, 0, 0, 0};
  if (clear && clear->type == DVAR_TYPE_COLOR)
    for (int i = 0; i < 4; ++i) rgba[i] = clear->current.color[i] / 255.0f;
  dx.device->Clear(gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color, rgba);
}

void ExecuteRecord(gfx_backend_frame_t *frame) {
  RB_BeginFrame(frame);
  if (frame->issueFlags & R_ISSUE_EXECUTE_AND_PRESENT) ExecuteFrameCommands(frame);
  // The end of the commands ends the scene.
  dx.inScene = false;
}
}  // namespace

bool R_SortMaterialsAtFrameStart() {
  if (!rgWorld || !Material_MaterialsChanged()) return false;
  Material_ClearMaterialsChanged();
  // Nothing may draw with the keys while they change.
  if (Sys_IsMainThread()) R_WaitForRenderThread();
  WaitForBackEnd();
  R_SortMaterials();
  R_UpdateWorldSurfaceKeys();
  return true;
}

void R_BeginFrame() {
  R_NoteSceneCall("begin frame");
  if (!R_IsInitialized()) return;
  Material_RemapTechniqueSets();
  R_SortMaterialsAtFrameStart();
}

void RB_BeginFrame(gfx_backend_frame_t *frame) {
  if (frame->issueFlags & R_ISSUE_BEGIN_FRAME) ++g_backEndFrameCount;
  if (dx.device) {
    dx.inScene = true;
    dx.device->BeginFrame();
  }
  // After the scene begins, so that the planes it binds serve this frame's draws.
  R_Cinematic_UpdateFrame();
}

void RB_SwapBuffers() {
  if (dx.device) R_PresentFrame();
}

void RB_RenderFrame(gfx_backend_frame_t *frame) {
  const int start = Sys_Milliseconds();
  const uint32_t flags = frame->issueFlags;
  ExecuteRecord(frame);
  g_frameExecutionMsec = Sys_Milliseconds() - start;
  // From here on the main thread may refill the record.
  RenderEvent(kFrameDone)->Set();
  RenderEvent(kWorkerWake)->Set();
  if (flags & R_ISSUE_EXECUTE_AND_PRESENT) RB_SwapBuffers();
}

void RB_RenderThreadMain(unsigned int) {
  for (;;) {
    try {
      RecoveryPoint recovery;
      R_ReleaseDeviceLock();
      for (;;) {
        RenderEvent(kRenderWake)->Wait();
        if (gfx_backend_frame_t *frame = g_pendingFrame.exchange(nullptr)) {
          g_executingFrame = frame;
          const bool took = R_AcquireDeviceLock();
          RB_RenderFrame(frame);
          if (took) R_ReleaseDeviceLock();
        }
        g_executingFrame = nullptr;
      }
    } catch (const com_error_exception_t &) {
      // The main thread may be waiting for this record: nothing can be recovered.
      if (g_executingFrame) Sys_Error("%s", Com_GetErrorMessage());
      Com_ResetErrorState();
    }
  }
}

void R_IssueRenderCommands(uint32_t flags) {
  g_frontEndFrame->issueFlags = flags;
  if (HandOffAllowed()) {
    // The record about to be refilled must be free, and the device usable.
    WaitForBackEnd();
    while (!RenderEvent(kFrameDone)->IsSet()) {
      const bool held = R_ReleaseDeviceLock();
      RenderEvent(kFrameDone)->Wait(1);
      if (held) R_AcquireDeviceLock();
    }
    const bool took = R_AcquireDeviceLock();
    gfx_backend_frame_t *frame = g_frontEndFrame;
    SwitchFrame();
    RenderEvent(kFrameDone)->Reset();
    g_pendingFrame = frame;
    RenderEvent(kRenderWake)->Set();
    RenderEvent(kWorkerWake)->Set();
    if (took) R_ReleaseDeviceLock();
    return;
  }
  if (Sys_IsMainThread()) R_WaitForRenderThread();
  WaitForBackEnd();
  gfx_backend_frame_t *frame = g_frontEndFrame;
  SwitchFrame();
  const bool took = R_AcquireDeviceLock();
  ExecuteRecord(frame);
  if (Sys_IsRenderThread()) {
    RenderEvent(kFrameDone)->Set();
    RenderEvent(kWorkerWake)->Set();
  }
  if (frame->issueFlags & R_ISSUE_EXECUTE_AND_PRESENT) RB_SwapBuffers();
  if (took) R_ReleaseDeviceLock();
}

void R_WaitForIssuedFrames() {
  while (g_pendingFrame.load() || g_executingFrame.load() || !RenderEvent(kFrameDone)->IsSet()) {
    const bool held = R_ReleaseDeviceLock();
    RenderEvent(kFrameDone)->Wait(1);
    if (held) R_AcquireDeviceLock();
  }
}

void R_DrawClearFrame() {
  gfx_backend_frame_t frame;
  frame.issueFlags = R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT;
  ExecuteRecord(&frame);
  RB_SwapBuffers();
}

int RB_BackEndFrameCount() { return g_backEndFrameCount; }
int R_FrontEndFrameCount() { return g_frontEndFrameCount; }
