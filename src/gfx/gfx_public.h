#pragma once
// The renderer.
#include "universal/com_types.h"

typedef void (*gfx_enum_callback_t)(void *asset, void *userData);
// Every material, technique set and image the renderer holds (used without fast files).
void Material_EnumAll(gfx_enum_callback_t callback, void *userData);
void Techset_EnumAll(gfx_enum_callback_t callback, void *userData);
void Image_EnumAll(gfx_enum_callback_t callback, void *userData);
// Registers r_reflectionProbeGenerate and the other reflection-probe settings.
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
