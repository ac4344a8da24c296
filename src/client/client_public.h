#pragma once
// The client: connection, server messages, demos and downloads, input, console, browser, profiles.
#include "universal/universal_public.h"

// Bytes received by the running download; the download layer's progress stores into it and the menus
// draw it.
extern int cl_downloadCount;

// The client's per-local-client connection record, as far as the engine core reads and sets it.
struct client_ui_state_t {
  int connectionState;
  int keyCatchers;  // 0x10: the menus have the keyboard; 0x11: the console or a text field
  int lastPadActivityTime;
  int nextMenuScrollTime;  // when the next menu scroll key repeat is due
};
constexpr int KEYCATCH_UI = 0x10;
extern client_ui_state_t clientUIActives[1];

// A gamepad key press or release: runs the command bound to the key.
void CL_GamepadButtonEvent(int localClientNum, int key, int down, int time);
// Relative mouse motion; true when the cursor should go back to the window centre (mouse look).
bool CL_MouseEvent(int dx, int dy);
