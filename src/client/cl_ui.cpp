// The client's side of the menus: what they use of the client (view, keys, bindings, cursor), and
// the start of the UI with its commands.
#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"

namespace {
bool g_overstrike;

void ViewSize(int *width, int *height) {
  const screen_placement_t *full = uiClient.fullPlacement ? uiClient.fullPlacement() : nullptr;
  if (!full) return;
  *width = static_cast<int>(full->realViewportSize[0]);
  *height = static_cast<int>(full->realViewportSize[1]);
}

// The system cursor is the window layer's; without a window there is nothing to show.
void ShowCursor(bool show) {
  if (InputWindow *window = IN_GetWindow()) window->SetCursorShown(show);
}

void SetCursorPos(int x, int y) {
  if (InputWindow *window = IN_GetWindow()) window->SetCursorPos(x, y);
}

bool Overstrike(int) { return g_overstrike; }
void SetOverstrike(int, bool on) { g_overstrike = on; }

bool g_servicesSet;
}  // namespace

void CL_SetUIServices() {
  uiClient.viewSize = ViewSize;
  uiClient.releaseAllKeys = CL_ReleaseAllKeys;
  uiClient.showCursor = ShowCursor;
  uiClient.setCursorPos = SetCursorPos;
  uiClient.findKeysBoundToCommand = CL_FindKeysBoundToCommand;
  uiClient.setKeyBinding = CL_SetKeyBinding;
  uiClient.getKeyBinding = CL_GetKeyBinding;
  uiClient.keyNumberToName = CL_KeyNumberToName;
  uiClient.overstrike = Overstrike;
  uiClient.setOverstrike = SetOverstrike;
  uiClient.getPlayerStat = CL_GetPlayerStat;
  uiClient.setPlayerStat = [](int, int index, int value) { CL_SetPlayerStat(index, value); };
  uiClient.drawGameMessageWindow = [](int localClientNum, int windowIndex, int x, int y, int horzAlign, int vertAlign,
                                      font_t *, float scale, const float *color, int style, int textAlign, int mode) {
    Con_DrawGameMessageWindow(windowIndex, localClientNum, static_cast<float>(x), static_cast<float>(y), horzAlign,
                              vertAlign, scale, color, style, textAlign, mode);
  };
  uiMenuServices.registerFont = R_RegisterFont;
  CL_LeastFeeders_Install();
  CL_InstallBrowserForMenus();
}

void CL_StartUI() {
  const std::lock_guard<std::recursive_mutex> starting(SCR_UIStartLock());
  if (!g_servicesSet) {
    g_servicesSet = true;
    CL_SetUIServices();
  }
  if (!cls.uiStarted) {
    UI_Init(0);
    cls.uiStarted = 1;
    // The start loaded the menus: their stop frees them, whichever start it was.
    clMenusLoaded = 1;
    if (FS_Initialized()) CL_ReadServerCache();
    // The main menu is for a client that is not in a game: one already connecting (a connect on
    // the command line runs before the UI starts) keeps its keys for the game.
    if (Sys_GetMainWindow() && CL_State(0) == CA_DISCONNECTED) UI_OpenMenuById(0, 1);
  }
  cls.uiStarted = 1;
}

void CL_UIMouseMove(int localClientNum) {
  int x = 0, y = 0;
  InputWindow *window = IN_GetWindow();
  if (!window || !window->GetCursorPos(&x, &y)) return;
  UI_MouseMove(localClientNum, x, y);
}
