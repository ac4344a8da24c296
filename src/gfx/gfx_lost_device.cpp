// Lost device: detection at present, release once per loss, reset and re-creation, and the frame
// that presents.
#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// The render thread's device-OK event (manual reset, initially set; the render thread waits on it
// while the device is lost). The main thread's wait polls it after the frame-done event (1).
constexpr int RENDER_EVENT_DEVICE_OK = 7;
bool g_lostDeviceReleased;
gpu_result_t g_lastCooperativeLevel = GPU_OK;

Sys_Event *DeviceOkEvent() { return Sys_RenderEvent(RENDER_EVENT_DEVICE_OK); }

void SetSoundPause(bool paused) {
  SND_SetLostDevicePause(paused);
  SND_UpdatePause();
  R_TraceStep(paused ? "sound paused" : "sound resumed");
}

// Holds the device lock the way the caller did, around a wait that must not hold it.
struct DeviceLockReleased {
  int held = R_ReleaseDeviceLock();
  ~DeviceLockReleased() {
    if (held) R_AcquireDeviceLock();
  }
};

void PresentFailed(gpu_result_t r) { Com_Error(ERR_FATAL, "Direct3DDevice9::Present failed: %s\n", Gpu_ResultText(r)); }

bool R_ReleaseForLostDevice() {
  {
    // The render thread has seen the loss and parked, and the frame's worker commands are done.
    // The water rebuilds are not waited for: with no worker to take them they would wait for ever.
    DeviceLockReleased unlocked;
    while (DeviceOkEvent()->IsSet() || !R_WorkerQueuesIdle()) Sys_Sleep(1);
  }
  R_Print(" - R_Cinematic_BeginLostDevice()...\n");
  R_Cinematic_BeginLostDevice();
  R_Print("DB_BeginRecoverLostDevice()...\n");
  DB_BeginRecoverLostDevice();
  R_Print("R_ResetModelLighting()...\n");
  R_Print("R_ReleaseAllModels()...\n");
  R_Print("R_ReleaseLostImages()...\n");
  R_Print("Material_ReleaseAll()...\n");
  Material_ReleaseAllTechniqueSets();
  R_Print("R_ReleaseWorld()...\n");
  R_ReleaseWorld();
  return true;
}

bool R_ResetDevice() {
  gpu_device_params_t params;
  params.nativeWindow = dx.windowHandle;
  params.width = static_cast<uint32_t>(vidConfig.displayWidth);
  params.height = static_cast<uint32_t>(vidConfig.displayHeight);
  params.samples = dx.multiSampleType > 1 ? static_cast<uint32_t>(dx.multiSampleType) : 1;
  params.adapterIndex = dx.adapterIndex;
  if (dx.device->Reset(params) != GPU_OK) return false;
  if (!R_InitDeviceResources()) R_FatalInitError("Couldn't reinitialize after a lost Direct3D device");
  R_TraceStep("initial device state");
  return true;
}

bool R_RecoverLostDevice() {
  R_Print("Recovering lost device...\n");
  R_Print("R_ResetDevice()...\n");
  if (!R_ResetDevice()) return false;
  R_Print("R_ReloadWorld()...\n");
  R_ReloadWorld();
  R_Print("Material_ReloadAll()...\n");
  Material_RecreateAllTechniqueSets();
  R_Print("R_ReloadLostImages()...\n");
  R_Print("R_OptimizeAllModels()...\n");
  R_Print("DB_EndRecoverLostDevice()...\n");
  DB_EndRecoverLostDevice();
  R_Print("R_Cinematic_EndLostDevice()...\n");
  R_Cinematic_EndLostDevice();
  R_Print("R_AbortRenderCommands()...\n");
  R_AbortFrame();
  R_Print("R_PushRemoteScreenUpdate()...\n");
  R_Print("Finished recovering lost device.\n");
  return true;
}

void ReleaseOnce() {
  if (g_lostDeviceReleased) return;
  R_ReleaseForLostDevice();
  R_ReleaseDeviceResources();
  g_lostDeviceReleased = true;
}
}  // namespace

bool R_DeviceOk() { return DeviceOkEvent()->IsSet(); }
// A new device has released nothing yet, whatever a loss of the one before left behind (a fatal
// error in its recovery leaves the mark set).
void R_ForgetLostDevice() {
  g_lostDeviceReleased = false;
  g_lastCooperativeLevel = GPU_OK;
}
bool R_LostDeviceReleased() { return g_lostDeviceReleased; }
bool R_SoundLostDevicePause() { return SND_LostDevicePause(); }

void R_CheckLostDevice() {
  if (!dx.device) return;
  const int took = R_AcquireDeviceLock();
  gpu_result_t r = dx.device->TestCooperativeLevel();
  switch (r) {
    case GPU_DEVICE_LOST:
      ReleaseOnce();
      SetSoundPause(true);
      // Keep the connection and the window alive while the device cannot come back.
      if (com_hooks.keepAlivePump) com_hooks.keepAlivePump();
      Sys_PumpWindowMessages();
      R_Platform().sleep(5);
      break;
    case GPU_DEVICE_NOT_RESET:
      ReleaseOnce();
      if (R_RecoverLostDevice()) g_lostDeviceReleased = false;
      break;
    case GPU_OK:
      DeviceOkEvent()->Set();
      if (g_lastCooperativeLevel != GPU_OK) SetSoundPause(false);
      break;
    default:
      if (took) R_ReleaseDeviceLock();
      PresentFailed(r);
  }
  g_lastCooperativeLevel = r;
  if (took) R_ReleaseDeviceLock();
}

void RB_WaitStep() {
  // The main thread's wait for the render thread brings a lost device back meanwhile. While the
  // device is fine the render thread is the one using it: the wait only waits for its frame.
  if (dx.device && Sys_IsMainThread() && !R_DeviceOk()) {
    R_CheckLostDevice();
  } else {
    Sys_RenderEvent(1)->Wait(1);
  }
}

void R_PresentFrame() {
  gpu_result_t r = dx.device->Present();
  if (r == GPU_OK) return;
  if (r != GPU_DEVICE_LOST && r != GPU_DEVICE_NOT_RESET) PresentFailed(r);
  DeviceLockReleased unlocked;
  DeviceOkEvent()->Reset();
  const dvar_t *smp = Dvar_FindVar("sys_smp_allowed");
  if (smp && smp->current.enabled && !Sys_IsMainThread()) {
    // The main thread's wait for this thread recovers the device.
    DeviceOkEvent()->Wait();
  } else {
    // Nobody else recovers: the presenting thread runs the state machine itself.
    while (!DeviceOkEvent()->IsSet()) R_CheckLostDevice();
  }
}

bool R_ReadBackFrame(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) {
  if (!dx.device) return false;
  return dx.device->ReadBack(gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color, rgba, width, height) == GPU_OK;
}
