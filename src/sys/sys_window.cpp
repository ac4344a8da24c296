// The main window: its procedure (keys, characters, the wheel, activation, focus, session and
// power requests), the key translation, and the SDL pump that feeds the procedure. Without a
// display, or on a dedicated server, no window exists and the procedure only runs when called.
#include <SDL.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Null while no window exists. The procedure itself sets it on SYS_WM_CREATE and clears it on
// SYS_WM_DESTROY, so creation and destruction must send those messages; the event code below hands
// this pointer to the procedure.
SDL_Window *g_window;
// True from a successful SDL video start until Sys_StopWindowSystem. The pump and the clipboard
// code test it before they touch SDL.
bool g_videoStarted;
// True while the window is active and not minimized; Sys_AppActivate alone writes it.
bool g_appActive;
Uint32 g_mouseButtons;  // the buttons held as the events read so far give them
bool g_minimized;
// Focus as SDL last reported it, kept apart from g_appActive so that a restored window is
// activated again only if it also has the focus.
bool g_hasFocus;
// The time stamped on queued key and character events. The pump sets it for each SDL event and
// puts it back to 0 when it has drained the queue.
int g_messageTime;
// Made after the SDL window and destroyed before it, because it is built on that window.
InputWindow *g_inputWindow;
// Stays null until the first SYS_WM_CREATE registers it, so the focus messages check the pointer
// first.
const dvar_t *r_autopriority;

// Engine keys by virtual key 0..145: {normal, extended}.
struct key_pair_t {
  // An entry of 0 means that the table has no key, and Sys_MapKey then falls back to the character
  // in the key data.
  uint8_t normal, extended;
};
key_pair_t g_keyTable[146];

// Runs once, on the first Sys_MapKey call. Where the two numbers differ, the extended flag
// separates two physical keys: virtual key 13 gives 13 for Enter and 191 for keypad Enter, and 36
// gives 182 for keypad 7 and 165 for Home.
void BuildKeyTable() {
  auto set = [](int vk, int normal, int extended) {
    g_keyTable[vk] = {static_cast<uint8_t>(normal), static_cast<uint8_t>(extended)};
  };
  set(1, 200, 200);
  set(2, 201, 201);
  set(4, 202, 202);
  set(5, 203, 203);
  set(6, 204, 204);
  set(8, 127, 127);
  set(9, 9, 9);
  set(12, 186, 0);
  set(13, 13, 191);
  set(16, 160, 160);
  set(17, 159, 159);
  set(18, 158, 158);
  set(19, 153, 153);
  set(20, 151, 151);
  set(27, 27, 27);
  set(32, 32, 32);
  set(33, 184, 164);
  set(34, 190, 163);
  set(35, 188, 166);
  set(36, 182, 165);
  set(37, 185, 156);
  set(38, 183, 154);
  set(39, 187, 157);
  set(40, 189, 155);
  set(45, 192, 161);
  set(46, 193, 162);
  for (int vk = 48; vk <= 57; ++vk) set(vk, vk, vk);
  // Letters give their lower-case code: virtual key 65 becomes 97.
  for (int vk = 65; vk <= 90; ++vk) set(vk, vk + 32, vk);
  // Same numbers as the normal column of the movement keys, so a pad key keeps its engine key
  // whatever num lock says: pad 7 arrives as 103 or as 36, and both give 182.
  const int pad[10] = {192, 188, 189, 190, 185, 186, 187, 182, 183, 184};
  for (int i = 0; i < 10; ++i) set(96 + i, pad[i], pad[i]);
  set(106, 198, 198);
  set(107, 196, 196);
  set(109, 195, 195);
  set(110, 193, 193);
  set(111, 194, 194);
  for (int i = 0; i < 12; ++i) set(112 + i, 167 + i, 167 + i);
  set(144, 197, 197);
}

// Characters of 128 and above that have a key of their own.
constexpr int HIGH_CHARACTER_KEYS[20][2] = {{181, 128}, {191, 129}, {223, 130}, {224, 131}, {225, 132},
                                            {228, 133}, {229, 134}, {230, 135}, {231, 136}, {232, 137},
                                            {233, 138}, {236, 139}, {241, 140}, {242, 141}, {243, 142},
                                            {246, 143}, {248, 144}, {249, 145}, {250, 146}, {252, 147}};

// A dvar that is not registered counts as off.
bool DvarOn(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->current.enabled;
}

// A wheel step has no held state, so a press and its release are queued together; otherwise the
// key would stay down.
void QueueWheel(bool up) {
  const int key = up ? K_MWHEELUP : K_MWHEELDOWN;
  Sys_QueEvent(g_messageTime, SE_KEY, key, 1, 0, nullptr);
  Sys_QueEvent(g_messageTime, SE_KEY, key, 0, 0, nullptr);
}

void SetProcessPriority(bool normal) {
  // Returning to normal from idle needs the right to raise priority; without it the idle
  // priority stays, which is harmless.
  setpriority(PRIO_PROCESS, 0, normal ? 0 : 19);
}

// In full screen the position is not stored, so vid_xpos and vid_ypos keep the last windowed
// place.
void OnMove(int left, int top) {
  const dvar_t *fullscreen = Dvar_FindVar("r_fullscreen");
  if (fullscreen && fullscreen->current.enabled) {
    IN_ActivateMouse(false);
    return;
  }
  // SDL reports the corner of the client area, while the dvars hold the corner of the frame: with
  // a client left of 110 and a border of 10, vid_xpos becomes 100. Without a window the borders
  // count as 0.
  int borderTop = 0, borderLeft = 0;
  if (g_window) SDL_GetWindowBordersSize(g_window, &borderTop, &borderLeft, nullptr, nullptr);
  if (const dvar_t *x = Dvar_FindVar("vid_xpos")) {
    Dvar_SetInt(x, left - borderLeft);
    // The value follows the window here, so the modified mark that the set may leave is removed
    // and the move does not look like a changed setting.
    Dvar_ClearModified(x);
  }
  if (const dvar_t *y = Dvar_FindVar("vid_ypos")) {
    Dvar_SetInt(y, top - borderTop);
    Dvar_ClearModified(y);
  }
  if (g_appActive) IN_ActivateMouse(true);
}

void OnDisplayChange() {
  if (g_window) {
    const int display = SDL_GetWindowDisplayIndex(g_window);
    SDL_Rect bounds;
    int w, h;
    if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_GetWindowSize(g_window, &w, &h);
      // A window exactly as large as its display is taken to cover it and is moved back to the
      // display's corner, which may have shifted with the new layout. Smaller windows stay where
      // they are.
      if (w == bounds.w && h == bounds.h) SDL_SetWindowPosition(g_window, bounds.x, bounds.y);
    }
  }
  IN_CenterCursor();
}

// ---- SDL to window messages

int EventTime(Uint32 timestamp) {
  // Converts an SDL timestamp to the Sys_Milliseconds clock by way of the event's age: at tick
  // 5000 an event stamped 4990 is 10 ms old, so the result is the present time less 10. A stamp
  // ahead of the tick count gives age 0, not a huge unsigned difference.
  const Uint32 now = SDL_GetTicks();
  const int age = now >= timestamp ? static_cast<int>(now - timestamp) : 0;
  return Sys_Milliseconds() - age;
}

// The virtual key and key data of an SDL key.
void TranslateSdlKey(const SDL_Keysym &sym, int *virtualKey, int *keyData) {
  // Key data packs the character into the low 16 bits, the scan code into the bits from 16 up, and
  // the extended flag; Sys_MapKey unpacks the same layout. A key with no virtual key leaves here
  // as 0 and is then known by its scan code or character alone.
  const SDL_Scancode sc = sym.scancode;
  // The key's character in the current layout without modifiers, so letters follow the layout and
  // not the position on the board.
  const SDL_Keycode unshifted = SDL_GetKeyFromScancode(sc);
  int vk = 0;
  bool extended = false;
  int scan = 0;
  const bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
  switch (sc) {
    case SDL_SCANCODE_GRAVE:
      // The key is marked by its position, and Sys_MapKey turns that mark into 126 before it looks
      // at anything else, so the key works whatever character the layout puts there.
      scan = SYS_SCANCODE_TILDE;
      break;
    case SDL_SCANCODE_RETURN:
      vk = 13;
      break;
    case SDL_SCANCODE_KP_ENTER:
      vk = 13;
      // The extended flag is what tells this key from the main Enter, as both share virtual key
      // 13.
      extended = true;
      break;
    case SDL_SCANCODE_ESCAPE:
      vk = 27;
      break;
    case SDL_SCANCODE_BACKSPACE:
      vk = 8;
      break;
    case SDL_SCANCODE_TAB:
      vk = 9;
      break;
    case SDL_SCANCODE_SPACE:
      vk = 32;
      break;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      vk = 16;
      break;
    case SDL_SCANCODE_LCTRL:
      vk = 17;
      break;
    case SDL_SCANCODE_RCTRL:
      vk = 17;
      extended = true;
      break;
    case SDL_SCANCODE_LALT:
      vk = 18;
      break;
    case SDL_SCANCODE_RALT:
      vk = 18;
      extended = true;
      break;
    case SDL_SCANCODE_PAUSE:
      vk = 19;
      break;
    case SDL_SCANCODE_CAPSLOCK:
      vk = 20;
      break;
    case SDL_SCANCODE_PAGEUP:
      vk = 33;
      // The separate navigation keys carry the extended flag; the pad keys send the same virtual
      // keys without it when num lock is off.
      extended = true;
      break;
    case SDL_SCANCODE_PAGEDOWN:
      vk = 34;
      extended = true;
      break;
    case SDL_SCANCODE_END:
      vk = 35;
      extended = true;
      break;
    case SDL_SCANCODE_HOME:
      vk = 36;
      extended = true;
      break;
    case SDL_SCANCODE_LEFT:
      vk = 37;
      extended = true;
      break;
    case SDL_SCANCODE_UP:
      vk = 38;
      extended = true;
      break;
    case SDL_SCANCODE_RIGHT:
      vk = 39;
      extended = true;
      break;
    case SDL_SCANCODE_DOWN:
      vk = 40;
      extended = true;
      break;
    case SDL_SCANCODE_INSERT:
      vk = 45;
      extended = true;
      break;
    case SDL_SCANCODE_DELETE:
      vk = 46;
      extended = true;
      break;
    case SDL_SCANCODE_KP_MULTIPLY:
      vk = 106;
      break;
    case SDL_SCANCODE_KP_PLUS:
      vk = 107;
      break;
    case SDL_SCANCODE_KP_MINUS:
      vk = 109;
      break;
    case SDL_SCANCODE_KP_DIVIDE:
      vk = 111;
      extended = true;
      break;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      vk = 144;
      break;
    case SDL_SCANCODE_KP_PERIOD:
      // Both values map to engine key 193. They differ in Sys_MapKey, where 110 counts as a pad
      // character and can give '.' instead.
      vk = numLock ? 110 : 46;
      break;
    default:
      if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
        vk = 112 + (sc - SDL_SCANCODE_F1);
      } else if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) {
        // Scancodes run 1..9, 0; without num lock the pad keys are the movement keys.
        const int digit = sc == SDL_SCANCODE_KP_0 ? 0 : sc - SDL_SCANCODE_KP_1 + 1;
        // Indexed by pad digit: 7 gives 36, the Home key, and 5 gives 12. The extended flag stays
        // off, so the table's normal column applies.
        static const int movement[10] = {45, 35, 40, 34, 37, 12, 39, 36, 38, 33};
        vk = numLock ? 96 + digit : movement[digit];
      } else if (unshifted >= 'a' && unshifted <= 'z') {
        // Virtual keys of letters are the upper-case codes, so 'a' becomes 65.
        vk = static_cast<int>(unshifted - 'a' + 'A');
      } else if (unshifted >= '0' && unshifted <= '9') {
        vk = static_cast<int>(unshifted);
      }
      break;
  }
  int character = 0;
  // SDL sets the mask bit in key codes that stand for no character, such as the function keys.
  // Those keep character 0, as do codes that would not fit in 16 bits.
  if (!(unshifted & SDLK_SCANCODE_MASK) && unshifted > 0 && unshifted < 0x10000)
    character = static_cast<int>(unshifted);
  // Pad key codes carry the mask bit too, so their characters are filled in by hand, whatever the
  // state of num lock.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0)
    character = sc == SDL_SCANCODE_KP_0 ? '0' : '1' + (sc - SDL_SCANCODE_KP_1);
  if (sc == SDL_SCANCODE_KP_PERIOD) character = '.';
  if (character >= 'a' && character <= 'z') character -= 32;  // the system maps letters upper case
  *virtualKey = vk;
  *keyData = (character & 0xffff) | (scan << 16) | (extended ? SYS_KEYDATA_EXTENDED : 0);
}

// Characters of the control keys that the window system sends after their key messages.
int ControlCharacter(const SDL_Keysym &sym) {
  // SDL text input does not deliver control characters, so the pump asks here after each key
  // press. A result of 0 means that no character event is sent.
  switch (sym.scancode) {
    case SDL_SCANCODE_BACKSPACE:
      return 8;
    case SDL_SCANCODE_TAB:
      return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return 13;
    case SDL_SCANCODE_ESCAPE:
      return 27;
    default:
      break;
  }
  const SDL_Keycode key = SDL_GetKeyFromScancode(sym.scancode);
  // Ctrl with a letter gives 1 to 26, for example Ctrl+C gives 3. With Alt held as well the
  // combination gives nothing here.
  if ((sym.mod & KMOD_CTRL) && !(sym.mod & KMOD_ALT) && key >= 'a' && key <= 'z')
    return static_cast<int>(key - 'a' + 1);
  return 0;
}

void DispatchText(const char *utf8) {
  // Characters of the 8-bit range become character events; the client knows no others.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
    // The lead byte holds the top bits of the code and tells how many continuation bytes follow.
    // The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 233, which is sent; a code of 256 or more is
    // decoded and dropped.
    unsigned int code;
    int extra;
    if (*p < 0x80) {
      code = *p;
      extra = 0;
    } else if ((*p & 0xe0) == 0xc0) {
      code = *p & 0x1f;
      extra = 1;
    } else if ((*p & 0xf0) == 0xe0) {
      code = *p & 0x0f;
      extra = 2;
    } else if ((*p & 0xf8) == 0xf0) {
      code = *p & 0x07;
      extra = 3;
    } else {
      // A byte that cannot start a sequence is skipped alone, and decoding resumes at the next
      // one.
      ++p;
      continue;
    }
    ++p;
    bool valid = true;
    for (int i = 0; i < extra; ++i, ++p) {
      // The pointer stays on the byte that broke the sequence, so that byte is read again as a new
      // start. The terminating zero also fails this test, so a cut-off sequence cannot run past
      // the end of the string.
      if ((*p & 0xc0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (*p & 0x3f);
    }
    if (valid && code > 0 && code < 256) Sys_MainWndProc(g_window, SYS_WM_CHAR, code, 0);
  }
}

// The buttons held as of one event: the event's own state, not the state now (a press and its
// release read in one pump would both see the buttons up, and the click would be lost).
int MouseButtonBits(Uint32 state) {
  int bits = 0;
  if (state & SDL_BUTTON_LMASK) bits |= 0x1;
  // The bit order differs from SDL's, where the middle button comes before the right one: SDL's
  // right mask 4 becomes 0x2 and its middle mask 2 becomes 0x4.
  if (state & SDL_BUTTON_RMASK) bits |= 0x2;
  if (state & SDL_BUTTON_MMASK) bits |= 0x4;
  if (state & SDL_BUTTON_X1MASK) bits |= 0x8;
  if (state & SDL_BUTTON_X2MASK) bits |= 0x10;
  return bits;
}

void DispatchWindowEvent(const SDL_WindowEvent &ev) {
  switch (ev.event) {
    case SDL_WINDOWEVENT_MOVED:
      // Positions can be negative on a multi-display desktop. The sign survives the unsigned
      // parameter because the procedure casts it back to int.
      Sys_MainWndProc(g_window, SYS_WM_MOVE, static_cast<uintptr_t>(ev.data1), ev.data2);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g_hasFocus = true;
      // Focus gained while still minimized does not activate the game, as Sys_AppActivate needs
      // both conditions; the later restore event does, because g_hasFocus is already true by then.
      Sys_MainWndProc(g_window, SYS_WM_ACTIVATE, 1, g_minimized);
      Sys_MainWndProc(g_window, SYS_WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g_hasFocus = false;
      Sys_MainWndProc(g_window, SYS_WM_ACTIVATE, 0, g_minimized);
      Sys_MainWndProc(g_window, SYS_WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      Sys_MainWndProc(g_window, SYS_WM_ACTIVATE, 0, 1);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // Restored without the focus, the window is no longer minimized but the game stays inactive.
      Sys_MainWndProc(g_window, SYS_WM_ACTIVATE, g_hasFocus, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      Sys_MainWndProc(g_window, SYS_WM_CLOSE, 0, 0);
      break;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      Sys_MainWndProc(g_window, SYS_WM_DISPLAYCHANGE, 0, 0);
      break;
#endif
    default:
      break;
  }
}
}  // namespace

bool Sys_HaveDisplay() {
  // A false result keeps SDL video from starting at all, and the pump then returns at once. A
  // display variable that is set but empty counts as missing.
  if (Com_IsDedicated()) return false;
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void *Sys_GetMainWindow() { return g_window; }
bool Sys_IsAppActive() { return g_appActive; }
bool Sys_IsMinimized() { return g_minimized; }
void Sys_SetMessageTime(int time) { g_messageTime = time; }

bool Sys_StartWindowSystem() {
  if (!Sys_HaveDisplay()) return false;
  // Repeated calls are harmless: video is started once, and after a failure the next call tries
  // again.
  if (!g_videoStarted) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      Com_Printf(CON_CHANNEL_SYSTEM, "Couldn't start the window system: %s\n", SDL_GetError());
      return false;
    }
    g_videoStarted = true;
  }
  return true;
}

bool Sys_CreateMainWindow(int x, int y, int width, int height, bool fullscreen, bool vulkanSurface) {
  // An existing window is kept as it is, even if the arguments ask for another size or mode.
  // Destroy it first to change them.
  if (g_window) return true;
  if (!Sys_StartWindowSystem()) return false;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (vulkanSurface) flags |= SDL_WINDOW_VULKAN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window *window = SDL_CreateWindow("Tarnhold Multiplayer", x, y, width, height, flags);
  if (!window) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Couldn't create the main window: %s\n", SDL_GetError());
    return false;
  }
  // The display stays in use while the game runs: no screen saver, no display power-off.
  SDL_DisableScreenSaver();
  // SDL has no create message, so it is sent by hand. It must come before the pump next runs,
  // since it sets the g_window that the dispatched events are sent with.
  Sys_MainWndProc(window, SYS_WM_CREATE, 0, 0);
  g_inputWindow = IN_CreateSdlWindow(window);
  IN_SetWindow(g_inputWindow);
  SDL_RaiseWindow(window);
  Com_Printf(CON_CHANNEL_SYSTEM, "Main window opened (%ix%i%s)\n", width, height, fullscreen ? ", full screen" : "");
  return true;
}

void Sys_DestroyMainWindow() {
  if (!g_window) return;
  // The destroy message clears g_window, so the pointer is held here for the SDL call that
  // follows.
  SDL_Window *window = g_window;
  if (g_inputWindow) {
    IN_DestroySdlWindow(g_inputWindow);
    g_inputWindow = nullptr;
  }
  Sys_MainWndProc(window, SYS_WM_DESTROY, 0, 0);
  SDL_DestroyWindow(window);
}

void Sys_StopWindowSystem() {
  // The window goes first, while the video system that it belongs to is still running.
  Sys_DestroyMainWindow();
  if (!g_videoStarted) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoStarted = false;
}

void Sys_AppActivate(bool active, bool minimized) {
  g_minimized = minimized;
  // Runs on each activation change, both ways: a key released while another window has the focus
  // sends no release here and would otherwise stay held.
  com_hooks.releaseAllKeys(0);
  const bool wasActive = g_appActive;
  g_appActive = active && !minimized;
  // Done on the change from inactive to active, not on repeated activation messages.
  if (g_appActive && !wasActive) Com_TouchMemory();
  if (!g_appActive) IN_DeactivateMouse();
  else IN_ActivateMouse(true);
}

// Turns a virtual key and its key data into an engine key, trying the tilde scan code, then the
// table, then the character. A result of 0 means no key, and the procedure queues nothing for it.
int Sys_MapKey(int virtualKey, int keyData) {
  // Key 13 has a nonzero entry once the table is built, so it serves as the built mark.
  if (!g_keyTable[13].normal) BuildKeyTable();
  if (((keyData >> 16) & 0xff) == SYS_SCANCODE_TILDE) return 126;
  const bool extended = (keyData & SYS_KEYDATA_EXTENDED) != 0;
  if (virtualKey >= 1 && virtualKey <= 145) {
    const bool padCharacter = (virtualKey >= 96 && virtualKey <= 105) || virtualKey == 110;
    // While one of these catcher bits is set, a pad digit or point skips the table and gives its
    // character: with num lock on, pad 5 gives '5' (53) and not 186.
    const bool skipTable = padCharacter && !extended && (com_hooks.keyCatchers(0) & 0x11);
    if (!skipTable) {
      const int key = extended ? g_keyTable[virtualKey].extended : g_keyTable[virtualKey].normal;
      if (key) return key;
    }
  }
  const int character = keyData & 0xffff;
  // Punctuation has no virtual key here and ends at this line: '-' arrives as virtual key 0 with
  // character 45 and returns 45.
  if (character < 128) return character;
  for (const auto &pair : HIGH_CHARACTER_KEYS)
    if (pair[0] == character) return pair[1];
  // Key numbers end at 255: characters beyond the 8-bit range have none.
  return character < 256 ? character : 0;
}

// Handles one message and returns either its own answer or SYS_WND_DEFAULT. The pump and the
// window functions call it directly and ignore the result. It may run with no window, as the
// handlers that need one check g_window.
intptr_t Sys_MainWndProc(void *window, int message, uintptr_t wParam, intptr_t lParam) {
  // Every message tells the system that the display is in use (with SDL the screen saver stays
  // off for the window's lifetime).
  switch (message) {
    case SYS_WM_WHEEL_ROLL:
      QueueWheel(static_cast<intptr_t>(wParam) > 0);
      return SYS_WND_DEFAULT;
    case SYS_WM_CREATE:
      g_window = static_cast<SDL_Window *>(window);
      // Probe generation does not run in full screen: the dvar is turned off and the restart is
      // queued as a command, so it does not run inside window creation.
      if (DvarOn("r_reflectionProbeGenerate") && DvarOn("r_fullscreen")) {
        Dvar_SetBoolByName("r_fullscreen", false);
        Cbuf_AddText(0, "vid_restart\n");
      }
      r_autopriority =
          Dvar_RegisterBool("r_autopriority", false, DVAR_ARCHIVE,
                            "Automatically set the priority of the windows process when the game is minimized");
      return SYS_WND_DEFAULT;
    case SYS_WM_DESTROY:
      g_window = nullptr;
      return SYS_WND_DEFAULT;
    case SYS_WM_MOVE:
      OnMove(static_cast<int>(wParam), static_cast<int>(lParam));
      return SYS_WND_DEFAULT;
    case SYS_WM_ACTIVATE:
      Sys_AppActivate(wParam != 0, lParam != 0);
      return SYS_WND_DEFAULT;
    case SYS_WM_SETFOCUS:
    case SYS_WM_KILLFOCUS:
      if (r_autopriority && r_autopriority->current.enabled) {
        // Focus restores the normal priority and its loss lowers it, but only with the dvar on;
        // otherwise the priority is left alone.
        SetProcessPriority(message == SYS_WM_SETFOCUS);
        return 0;
      }
      return SYS_WND_DEFAULT;
    case SYS_WM_CLOSE:
      // The quit goes through the command buffer, so it runs when the buffer is next executed and
      // not inside the message handler.
      Cbuf_AddText(0, "quit\n");
      return SYS_WND_DEFAULT;
    case SYS_WM_QUERYENDSESSION:
      if (lParam & SYS_ENDSESSION_CLOSEAPP) return 1;
      return SYS_WND_DEFAULT;
    case SYS_WM_ENDSESSION:
      if (lParam & SYS_ENDSESSION_CLOSEAPP) Com_QuitThroughHost();
      return SYS_WND_DEFAULT;
    case SYS_WM_DISPLAYCHANGE:
      OnDisplayChange();
      return SYS_WND_DEFAULT;
    case SYS_WM_KEYDOWN:
    case SYS_WM_SYSKEYDOWN: {
      // Alt with either Enter key, since both arrive as 13. The press is consumed here in every
      // case and queues no key; the display mode is switched only when com_developer is nonzero
      // and connectionState is not 8.
      if (message == SYS_WM_SYSKEYDOWN && wParam == 13) {
        if (com_hooks.connectionState(0) == 8) return 0;
        const dvar_t *fullscreen = Dvar_FindVar("r_fullscreen");
        if (fullscreen && com_developer && com_developer->current.integer) {
          Dvar_SetBool(fullscreen, !fullscreen->current.enabled);
          Cbuf_AddText(0, "vid_restart\n");
        }
        return 0;
      }
      const int key = Sys_MapKey(static_cast<int>(wParam), static_cast<int>(lParam));
      if (key) Sys_QueEvent(g_messageTime, SE_KEY, key, 1, 0, nullptr);
      return 0;
    }
    case SYS_WM_KEYUP:
    case SYS_WM_SYSKEYUP: {
      const int key = Sys_MapKey(static_cast<int>(wParam), static_cast<int>(lParam));
      if (key) Sys_QueEvent(g_messageTime, SE_KEY, key, 0, 0, nullptr);
      return 0;
    }
    case SYS_WM_CHAR:
      Sys_QueEvent(g_messageTime, SE_CHAR, static_cast<int>(wParam), 0, 0, nullptr);
      return SYS_WND_DEFAULT;
    case SYS_WM_SYSCOMMAND:
      if (wParam == SYS_SC_SCREENSAVE) return 0;
      return SYS_WND_DEFAULT;
    case SYS_WM_MOUSEBUTTONS:
      // Keeps the five button bits that MouseButtonBits can set.
      IN_MouseButtons(static_cast<int>(wParam & 0x1f));
      return SYS_WND_DEFAULT;
    case SYS_WM_MOUSEWHEEL:
      // The wheel distance sits in the upper 16 bits as a signed number. The size is ignored, so
      // one message queues one step however large the distance is.
      QueueWheel(static_cast<int16_t>((wParam >> 16) & 0xffff) > 0);
      return SYS_WND_DEFAULT;
    case SYS_WM_POWERBROADCAST:
      if (wParam == SYS_PBT_APMQUERYSUSPEND || wParam == SYS_PBT_APMQUERYSTANDBY) return SYS_BROADCAST_QUERY_DENY;
      return SYS_WND_DEFAULT;
    default:
      return SYS_WND_DEFAULT;
  }
}

void Sys_PumpWindowMessages() {
  // SDL events belong to the thread that runs the video system, so calls from other threads return
  // without reading anything.
  if (!g_videoStarted || !Sys_IsMainThread()) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    g_messageTime = EventTime(ev.common.timestamp);
    switch (ev.type) {
      case SDL_QUIT:
        g_messageTime = 0;
        Com_QuitThroughHost();
      case SDL_WINDOWEVENT:
        DispatchWindowEvent(ev.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int vk, keyData;
        TranslateSdlKey(ev.key.keysym, &vk, &keyData);
        // With Alt held (or for Alt itself) the window system sends its system-key messages.
        const bool system = (ev.key.keysym.mod & KMOD_ALT) || vk == 18;
        const int message = ev.type == SDL_KEYDOWN ? (system ? SYS_WM_SYSKEYDOWN : SYS_WM_KEYDOWN)
                                                   : (system ? SYS_WM_SYSKEYUP : SYS_WM_KEYUP);
        Sys_MainWndProc(g_window, message, static_cast<uintptr_t>(vk), keyData);
        if (ev.type == SDL_KEYDOWN)
          if (const int character = ControlCharacter(ev.key.keysym))
            Sys_MainWndProc(g_window, SYS_WM_CHAR, character, 0);
        break;
      }
      case SDL_TEXTINPUT:
        DispatchText(ev.text.text);
        break;
      case SDL_MOUSEMOTION:
        // Motion events carry the full button state, so this replaces the tracked state, while
        // press and release events below change one bit each.
        g_mouseButtons = ev.motion.state;
        Sys_MainWndProc(g_window, SYS_WM_MOUSEBUTTONS, static_cast<uintptr_t>(MouseButtonBits(g_mouseButtons)), 0);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (ev.type == SDL_MOUSEBUTTONDOWN) g_mouseButtons |= SDL_BUTTON(ev.button.button);
        else g_mouseButtons &= ~SDL_BUTTON(ev.button.button);
        Sys_MainWndProc(g_window, SYS_WM_MOUSEBUTTONS, static_cast<uintptr_t>(MouseButtonBits(g_mouseButtons)), 0);
        break;
      case SDL_MOUSEWHEEL: {
        // One wheel notch counts as 120. A notch down is -120, stored as 0xFF88 in the upper half,
        // which the procedure reads back as -120.
        const int delta = ev.wheel.y * 120;
        Sys_MainWndProc(g_window, SYS_WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16, 0);
        break;
      }
      case SDL_DISPLAYEVENT:
        Sys_MainWndProc(g_window, SYS_WM_DISPLAYCHANGE, 0, 0);
        break;
      default:
        break;
    }
  }
  // Messages sent to the procedure outside the pump must not carry the time of the last SDL event.
  g_messageTime = 0;
}

// Returns a new Z_Malloc block that the caller owns, or null for null. Only the first line is
// kept: "\nab\ncd" becomes "\nab". The block keeps the size of the whole text.
char *Sys_CutClipboardText(const char *text) {
  if (!text) return nullptr;
  const int size = static_cast<int>(strlen(text)) + 1;
  char *copy = static_cast<char *>(Z_Malloc(size, "Sys_GetClipboardData", 0));
  memcpy(copy, text, size);
  // Line breaks and backspaces at the very start stay; the text ends at the first one after them.
  char *p = copy;
  while (*p == '\n' || *p == '\r' || *p == '\b') ++p;
  for (; *p; ++p)
    if (*p == '\n' || *p == '\r' || *p == '\b') {
      *p = 0;
      break;
    }
  return copy;
}

char *Sys_GetClipboardData() {
  // Null covers several cases alike: video not started, no text on the clipboard, a failed read
  // and an empty text.
  if (!g_videoStarted || !SDL_HasClipboardText()) return nullptr;
  char *text = SDL_GetClipboardText();
  if (!text) return nullptr;
  char *copy = text[0] ? Sys_CutClipboardText(text) : nullptr;
  // SDL's string has to go back through SDL_free, so callers receive the separate copy.
  SDL_free(text);
  return copy;
}
