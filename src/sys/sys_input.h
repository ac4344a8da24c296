#pragma once
// Mouse and gamepad input: key events from the mouse buttons, the pad's buttons and triggers,
// mouse motion for the client, and the pad's stick and trigger values.
#include "universal/universal_public.h"

constexpr int GPAD_COUNT = 1;       // only pad 0 is read
constexpr int GPAD_STICK_AXES = 4;  // left x, left y, right x, right y
enum gpad_stick_dir_t : int { GPAD_STICK_POS = 0, GPAD_STICK_NEG = 1 };

struct gpad_state_t {
  bool present;
  uint16_t buttons;
  uint16_t prevButtons;
  float triggers[2];
  float prevTriggers[2];
  float sticks[GPAD_STICK_AXES];
  float prevSticks[GPAD_STICK_AXES];
  bool stickPressed[GPAD_STICK_AXES][2];
  bool prevStickPressed[GPAD_STICK_AXES][2];
  uint16_t vibration[2];
};

// Button codes of the pad-to-key table: digital buttons and the two triggers.
constexpr int GPAD_DIGITAL_CODE = 0x10000000;
constexpr int GPAD_TRIGGER_CODE = 0x20000000;
constexpr int K_MOUSE1 = 200;  // keys 200 to 204: the five mouse buttons
constexpr int K_MWHEELDOWN = 205;
constexpr int K_MWHEELUP = 206;

// The window the mouse belongs to, as the input code sees it. Coordinates are the window's own.
class InputWindow {
 public:
  virtual ~InputWindow() = default;
  virtual bool IsActive() = 0;      // the application is active and not minimised
  virtual bool IsForeground() = 0;  // the window has the input focus
  virtual bool GetCursorPos(int *x, int *y) = 0;
  virtual void SetCursorPos(int x, int y) = 0;
  // The client area as left, top, right, bottom (right and bottom exclusive).
  virtual void GetRect(int *left, int *top, int *right, int *bottom) = 0;
  // Captured: the cursor is hidden and kept in the window; released: shown and free again.
  virtual void SetCaptured(bool captured) = 0;
  virtual void PostLeftButtonDown() = 0;
  // The system cursor over the window while it is not captured (the menus hide it where they draw their own).
  virtual void SetCursorShown(bool) {}
};

// The main window's input view; null means no window (nothing is active). The caller keeps ownership.
void IN_SetWindow(InputWindow *window);
InputWindow *IN_GetWindow();
// The input view over an SDL window (the window procedure creates it with the window).
InputWindow *IN_CreateSdlWindow(void *sdlWindow);
void IN_DestroySdlWindow(InputWindow *window);

// The client's handlers that input reaches; tests redirect them. Null members restore the client's.
struct in_client_handlers_t {
  void (*gamepadButtonEvent)(int localClientNum, int key, int down, int time);
  bool (*mouseEvent)(int dx, int dy);
};
void IN_SetClientHandlers(const in_client_handlers_t *handlers);

void IN_Init();
void IN_MouseFrame();
void IN_ActivateMouse(bool force);
void IN_DeactivateMouse();
void IN_MouseButtons(int state);
void IN_CenterCursor();
bool IN_MouseInitialized();
bool IN_MouseActive();

void GPad_Frame();
float GPad_GetButtonValue(int pad, int code);
const gpad_state_t *GPad_GetState(int pad);
// Key of a pad-to-key table code, or 0.
int GPad_KeyForCode(int code);
// The pad-to-key table code of a key, or 0.
int GPad_CodeForKey(int key);
