// The renderer's console commands. Where their work belongs to parts of the renderer that are not
// built yet (picmip) each says so instead of doing nothing silently.
#include "gfx/gfx_device.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_screenshot.h"
#include "gfx/r_sun.h"
#include "gfx/r_smodel_cache.h"
#include "universal/universal_public.h"

namespace {
cmd_function_s g_cmdRecords[9];

void NotYet(const char *what) { Com_Printf(CON_CHANNEL_GFX, "%s: not available in this build\n", what); }

// Screenshots read the presented frame: the render thread finishes first and the device is held.
void TakeScreenshot(int format) {
  R_WaitForRenderThread();
  const int acquired = R_AcquireDeviceLock();
  ScreenShot(format);
  if (acquired) R_ReleaseDeviceLock();
}
void R_Screenshot_f() { TakeScreenshot(SCREENSHOT_TGA); }
void R_ScreenshotJpeg_f() { TakeScreenshot(SCREENSHOT_JPEG); }
void R_ApplyPicmip_f() {
  R_WaitForRenderThread();
  NotYet("r_applyPicmip");
}
void R_ReloadMaterialTextures_f() { R_ReloadMaterialTexturesCommand(); }

struct gfx_command_t {
  const char *name;
  xcommand_t function;
};
const gfx_command_t kCommands[9] = {
    {"screenshot", R_Screenshot_f},
    {"screenshotJpeg", R_ScreenshotJpeg_f},
    {"imagelist", R_ImageList_f},
    {"r_applyPicmip", R_ApplyPicmip_f},
    {"reloadmaterialtextures", R_ReloadMaterialTextures_f},
    {"r_loadsun", R_LoadSun_f},
    {"r_savesun", R_SaveSun_f},
    {"r_smc_stats", R_StaticModelCacheStats_f},
    {"r_smc_flush", R_StaticModelCacheFlush_f},
};
}  // namespace

void R_RegisterCmds() {
  for (int i = 0; i < 9; ++i) Cmd_AddCommand(kCommands[i].name, kCommands[i].function, &g_cmdRecords[i]);
}

void R_UnregisterCmds() {
  for (const gfx_command_t &command : kCommands) Cmd_RemoveCommand(command.name);
}

int R_CommandCount() { return 9; }
const char *R_CommandName(int index) { return index >= 0 && index < 9 ? kCommands[index].name : nullptr; }
