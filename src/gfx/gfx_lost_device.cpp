// Lost device: detection at present, release once per loss, reset and re-creation, and the frame
// that presents.
#include <atomic>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
std::atomic<bool> g_deviceOk{true};
bool g_lostDeviceReleased;
gpu_result_t g_lastCooperativeLevel = GPU_OK;
// The sound system's lost-device pause flag, kept here until the sound output has one.
bool g_soundLostDevicePause;

void SND_UpdatePause() { R_TraceStep(g_soundLostDevicePause ? "sound paused" : "sound resumed"); }

void PresentFailed(gpu_result_t r) { Com_Error(ERR_FATAL, "Direct3DDevice9::Present failed: %s\n", Gpu_ResultText(r)); }

bool R_ReleaseForLostDevice() {
  R_Print(" - R_Cinematic_BeginLostDevice()...\n");
  R_Print("DB_BeginRecoverLostDevice()...\n");
  R_Print("R_ResetModelLighting()...\n");
  R_Print("R_ReleaseAllModels()...\n");
  R_Print("R_ReleaseLostImages()...\n");
  R_Print("Material_ReleaseAll()...\n");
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
  R_Print("R_ReloadLostImages()...\n");
  R_Print("R_OptimizeAllModels()...\n");
  R_Print("DB_EndRecoverLostDevice()...\n");
  R_Print("R_Cinematic_EndLostDevice()...\n");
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

bool R_DeviceOk() { return g_deviceOk; }
bool R_LostDeviceReleased() { return g_lostDeviceReleased; }
bool R_SoundLostDevicePause() { return g_soundLostDevicePause; }

void R_CheckLostDevice() {
  if (!dx.device) return;
  gpu_result_t r = dx.device->TestCooperativeLevel();
  switch (r) {
    case GPU_DEVICE_LOST:
      ReleaseOnce();
      g_soundLostDevicePause = true;
      SND_UpdatePause();
      R_Platform().sleep(5);
      break;
    case GPU_DEVICE_NOT_RESET:
      ReleaseOnce();
      if (R_RecoverLostDevice()) g_lostDeviceReleased = false;
      break;
    case GPU_OK:
      g_deviceOk = true;
      if (g_lastCooperativeLevel != GPU_OK) {
        g_soundLostDevicePause = false;
        SND_UpdatePause();
      }
      break;
    default:
      PresentFailed(r);
  }
  g_lastCooperativeLevel = r;
}

void R_DrawClearFrame() {
  if (!dx.device) return;
  const dvar_t *clear = Dvar_FindVar("r_clearColor");
  float rgba[4] = {0, 0, 0, 0};
  if (clear && clear->type == DVAR_TYPE_COLOR)
    for (int i = 0; i < 4; ++i) rgba[i] = clear->current.color[i] / 255.0f;
  dx.inScene = true;
  dx.device->BeginFrame();
  dx.device->Clear(gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color, rgba);
  gpu_result_t r = dx.device->Present();
  dx.inScene = false;
  if (r == GPU_OK) return;
  if (r != GPU_DEVICE_LOST && r != GPU_DEVICE_NOT_RESET) PresentFailed(r);
  // Without a separate thread to recover, the presenting thread runs the state machine itself.
  g_deviceOk = false;
  while (!g_deviceOk) R_CheckLostDevice();
}

bool R_ReadBackFrame(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) {
  if (!dx.device) return false;
  return dx.device->ReadBack(gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color, rgba, width, height) == GPU_OK;
}
