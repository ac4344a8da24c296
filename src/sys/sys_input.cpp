// Mouse input: capture with the window's activity, cursor motion for the client, button keys.
#include <cstdlib>

#include "platform/pad/pad_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// initialized says whether mouse input is wanted at all, active whether the window holds the
// capture. lastX and lastY are the point the next motion is measured from.
struct mouse_state_t {
  bool initialized;
  bool active;
  int lastX, lastY;
  int oldButtonState;
};

mouse_state_t g_mouse;
InputWindow *g_window;
const dvar_t *in_mouse;

// The hook is looked up on each call, so a hook installed later takes effect without setting the
// handlers again.
void DefaultGamepadButtonEvent(int localClientNum, int key, int down, int time) {
  com_hooks.gamepadButtonEvent(localClientNum, key, down, time);
}
bool DefaultMouseEvent(int dx, int dy) { return com_hooks.mouseEvent(dx, dy); }
in_client_handlers_t g_handlers = {DefaultGamepadButtonEvent, DefaultMouseEvent};

// False without a window. MouseMove uses g_window unchecked and relies on IN_MouseFrame asking
// WindowForeground first.
bool WindowActive() { return g_window && g_window->IsActive(); }
bool WindowForeground() { return g_window && g_window->IsForeground(); }

// A display to open devices on: none on a dedicated server or without a windowing system.
bool HaveDisplay() {
  if (Dvar_GetIntByName("dedicated") != 0) return false;
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void MouseMove() {
  int x, y;
  if (!g_window->GetCursorPos(&x, &y)) return;
  if (Dvar_GetBoolByName("r_fullscreen")) {
    int left, top, right, bottom;
    g_window->GetRect(&left, &top, &right, &bottom);
    // The right and bottom edges lie outside the window: with right at 1920, an x of 1920 becomes
    // 1919. Clamping before the subtraction keeps lastX and lastY inside as well.
    int cx = x < left ? left : x >= right ? right - 1 : x;
    int cy = y < top ? top : y >= bottom ? bottom - 1 : y;
    if (cx != x || cy != y) {
      g_window->SetCursorPos(cx, cy);
      x = cx;
      y = cy;
    }
  }
  const int dx = x - g_mouse.lastX;
  const int dy = y - g_mouse.lastY;
  g_mouse.lastX = x;
  g_mouse.lastY = y;
  // Mouse look: put the cursor back in the middle so that it never reaches an edge.
  if (g_handlers.mouseEvent(dx, dy) && (dx || dy)) IN_CenterCursor();
}
}  // namespace

// The old window gives up its capture before it is forgotten. The new one is not captured here;
// with active cleared, the next IN_MouseFrame does that.
void IN_SetWindow(InputWindow *window) {
  if (g_window == window) return;
  if (g_mouse.active && g_window) g_window->SetCaptured(false);
  g_mouse.active = false;
  g_window = window;
}
InputWindow *IN_GetWindow() { return g_window; }

// A null argument or a null member selects the default handler, so g_handlers can be called
// without a check. The pointers are copied, and the caller's struct need not live on.
void IN_SetClientHandlers(const in_client_handlers_t *handlers) {
  g_handlers.gamepadButtonEvent =
      handlers && handlers->gamepadButtonEvent ? handlers->gamepadButtonEvent : DefaultGamepadButtonEvent;
  g_handlers.mouseEvent = handlers && handlers->mouseEvent ? handlers->mouseEvent : DefaultMouseEvent;
}

void GPad_RegisterDvars();
void GPad_StopRumble();
void GPad_SendButtonEvent(int localClientNum, int key, int down, int time) {
  g_handlers.gamepadButtonEvent(localClientNum, key, down, time);
}

void IN_Init() {
  in_mouse = Dvar_RegisterBool("in_mouse", true, DVAR_ARCHIVE | DVAR_LATCH, "Initialize the mouse drivers");
  if (!in_mouse->current.enabled) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Mouse control not active.\n");
    g_mouse.initialized = false;
  } else {
    g_mouse.initialized = true;
  }
  // Tests and tools may have installed a pad already; otherwise the real pad, where devices may open.
  if (!Pad_HasDevice() && HaveDisplay()) Pad_SetDevice(Pad_SdlDevice());
  GPad_RegisterDvars();
  GPad_StopRumble();
  Dvar_ClearModified(in_mouse);
}

bool IN_MouseInitialized() { return g_mouse.initialized; }
bool IN_MouseActive() { return g_mouse.active; }

void IN_ActivateMouse(bool force) {
  if (!g_mouse.initialized) return;
  // A mouse switched off since initialisation also loses a capture it still holds.
  if (!in_mouse || !in_mouse->current.enabled) {
    if (g_mouse.active && g_window) g_window->SetCaptured(false);
    g_mouse.active = false;
    return;
  }
  // Makes the call from every frame cheap; force repeats the capture and takes a fresh starting
  // point.
  if (!force && g_mouse.active) return;
  const bool wasActive = g_mouse.active;
  g_mouse.active = WindowForeground();
  if (g_mouse.active && g_window) {
    g_window->SetCaptured(true);
    // Motion starts from where the cursor is now, not from before the capture.
    g_window->GetCursorPos(&g_mouse.lastX, &g_mouse.lastY);
  } else if (wasActive && g_window) {
    g_window->SetCaptured(false);
  }
}

void IN_DeactivateMouse() {
  if (!g_mouse.initialized || !g_mouse.active) return;
  g_mouse.active = false;
  if (g_window) g_window->SetCaptured(false);
}

// The exclusive or picks the buttons that changed, so a held button sends nothing. Going from
// state 1 to state 2 sends K_MOUSE1 up and K_MOUSE1 + 1 down. The five key codes must be
// consecutive.
void IN_MouseButtons(int state) {
  for (int i = 0; i < 5; ++i) {
    const int bit = 1 << i;
    if ((state ^ g_mouse.oldButtonState) & bit)
      Sys_QueEvent(0, SE_KEY, K_MOUSE1 + i, (state & bit) ? 1 : 0, 0, nullptr);
  }
  g_mouse.oldButtonState = state;
}

void IN_CenterCursor() {
  if (!g_window) return;
  int left, top, right, bottom;
  g_window->GetRect(&left, &top, &right, &bottom);
  // The middle also becomes the last position, so the jump itself does not count as motion. In a
  // window from 0 to 800 that is 400, and a cursor found at 410 next frame gives dx 10.
  g_mouse.lastX = (left + right) / 2;
  g_mouse.lastY = (top + bottom) / 2;
  g_window->SetCursorPos(g_mouse.lastX, g_mouse.lastY);
}

void IN_MouseFrame() {
  if (Dvar_FindVar("ClickToContinue") && Dvar_GetBoolByName("ClickToContinue") && g_window)
    g_window->PostLeftButtonDown();
  if (!g_mouse.initialized) return;
  if (!WindowActive()) {
    IN_DeactivateMouse();
    return;
  }
  // Takes the capture back once the window is active again after IN_DeactivateMouse released it.
  IN_ActivateMouse(false);
  if (WindowForeground()) {
    MouseMove();
    GPad_Frame();
  }
}
