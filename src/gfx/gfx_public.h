#pragma once
// The renderer: device and resources, scene, back end.
#include "universal/com_types.h"

// Device lock of the calling thread: each returns true when it changed the lock.
bool R_AcquireDeviceLock();
bool R_ReleaseDeviceLock();
void RB_RenderThreadMain(unsigned int threadIndex);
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
