// Least form of the renderer services of start-up and the frame; the renderer replaces it.
#include "gfx/gfx_public.h"

#include "sys/sys_public.h"
#include "universal/threads.h"

namespace {
int g_frameMark;
}

bool R_AcquireDeviceLock() { return false; }
bool R_ReleaseDeviceLock() { return false; }
void RB_RenderThreadMain(unsigned int) {
  // Nothing is ever handed over: the render thread waits for work that never comes.
  for (;;) Sys_RenderEvent(0)->Wait();
}
void RB_WaitStep() {}
void R_BeginRemoteScreenUpdate() {}
void R_EndRemoteScreenUpdate() {}
int R_EndAllRemoteScreenUpdates() { return 0; }
void R_RestoreRemoteScreenUpdates(int) {}
void R_StartWorkerThreads() {}
void R_SetFrameMark(int frameMark) { g_frameMark = frameMark; }
void R_WaitForFrameMark() {
  while (Sys_Milliseconds() - g_frameMark < 0) Sys_Sleep(1);
}
void R_WaitForRenderThread() {}
void R_WaitWorkerCmds() {}
void R_AbortFrame() {}
void R_Shutdown(int) {}
void R_ReflectionProbeRegisterDvars() {}
