// Least form of the renderer services of start-up and the frame; the renderer replaces it.
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
Sys_Event *g_workerWake = new Sys_Event(false, false);  // never destroyed: workers wait on it

void WorkerThreadMain(unsigned int) {
  // Nothing is ever queued for the workers.
  for (;;) g_workerWake->Wait();
}
}  // namespace

void R_StartWorkerThreads() {
  const dvar_t *allowed = Dvar_FindVar("sys_smp_allowed");
  const dvar_t *count = Dvar_FindVar("r_smp_worker_threads");
  if (!allowed || !allowed->current.enabled || !count) return;
  for (int i = 0; i < count->current.integer && THREAD_WORKER0 + i <= THREAD_WORKER7; ++i) {
    if (Sys_ThreadExists(THREAD_WORKER0 + i)) continue;
    if (!Sys_CreateThread(THREAD_WORKER0 + i, WorkerThreadMain)) Com_Error(ERR_FATAL, "Failed to create thread");
    Sys_ResumeThread(THREAD_WORKER0 + i);
  }
}
void R_WaitWorkerCmds() {}
// No worker command is ever queued.
bool R_WorkerQueuesIdle() { return true; }
void R_ReflectionProbeRegisterDvars() {}

// No world water is loaded yet.
float R_GetWaterHeight(const float *) { return -3.4028235e38f; }
