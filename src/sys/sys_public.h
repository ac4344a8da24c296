#pragma once
// The system layer: process entry, clock, system console, message boxes, events, signals, the
// single-instance lock file, hardware, sockets.
#include <cstdint>
#include <string>

#include "universal/universal_public.h"

// Milliseconds since the first call (the first call starts the clock and returns 0); wraps at 32 bits.
int Sys_Milliseconds() noexcept;
// Sys_Milliseconds as of the kernel's last tick (a few milliseconds behind at most), at a sixth of
// its cost: for a watchdog that reads the clock inside tight loops.
int Sys_MillisecondsCoarse() noexcept;
// Fills the buffer from the system's random source (challenges and other values a peer must not guess).
void Sys_RandomBytes(void *buffer, size_t length);

// One interface for message boxes and questions: an SDL box with a display, otherwise the text on
// standard error and the default answer. Tests script the answer with Sys_SetMessageBoxAnswer.
enum sys_mb_buttons_t : int { SYS_MB_OK = 0, SYS_MB_YESNOCANCEL = 1, SYS_MB_YESNO = 2 };
enum sys_mb_icon_t : int { SYS_MB_ICON_INFO = 0, SYS_MB_ICON_WARNING = 1, SYS_MB_ICON_ERROR = 2 };
enum sys_mb_answer_t : int {
  SYS_MB_ANSWER_OK = 0,
  SYS_MB_ANSWER_YES = 1,
  SYS_MB_ANSWER_NO = 2,
  SYS_MB_ANSWER_CANCEL = 3
};
sys_mb_answer_t Sys_MessageBox(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                               sys_mb_answer_t defaultAnswer);
// Scripted answer for headless runs and tests: -1 clears it.
void Sys_SetMessageBoxAnswer(int answer);

// The system console: the terminal. Output goes to standard output, typed lines become console input.
// Writes text to the system console when called on the main thread.
void Sys_Print(const char *text);
void Sys_CreateConsole();
void Sys_ShowConsole();
void Sys_DestroyConsole();
void Sys_ConsoleAppend(const char *text);
// Cleans a text as the output box shows it: line breaks become "\r\n", "^" and a digit vanish.
// Returns the cleaned length; dest holds at most destSize - 1 characters.
int Sys_CleanConsoleText(const char *text, char *dest, int destSize);
// The characters the output box holds (it is emptied when more than 16384 would be held).
int Sys_ConsoleHeldChars();
// Typed lines longer than this are refused with a message, never cut and run.
constexpr int SYS_CONSOLE_LINE_LIMIT = 1024;
// Adds a typed line to the pending input queue, which holds any number of lines.
void Sys_ConsoleAddInput(const char *line);
// The next pending input line (with its newline), or null when none is pending; a refused
// over-long line is reported here and skipped.
const char *Sys_ConsoleInput();
// Bytes the next pending line needs with its newline, or -1 when none is pending.
int Sys_ConsolePendingLength();
void Sys_ConsoleShowError(const char *text);
// The text with every control byte other than tab and newline written as "\xNN", for the terminal.
std::string Sys_EscapeControlBytes(const char *text);
// Starts reading standard input lines into the pending input.
void Sys_StartConsoleInput();
// Whether a typed line waiting to run is a quit (a question box gives way to it).
bool Sys_ConsoleQuitTyped();

void Sys_CreateSplashScreen();
void Sys_DestroySplashScreen();

// System events.
enum sys_event_type_t : int { SE_NONE = 0, SE_KEY = 1, SE_CHAR = 2, SE_CONSOLE = 3 };
struct sys_event_t {
  int evTime;
  int evType;
  int evValue;
  int evValue2;
  int evPtrLength;
  void *evPtr;  // a Z_Malloc block that the consumer frees
};
enum { SYS_EVENT_QUEUE_SIZE = 256 };
void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr);
sys_event_t Sys_GetEvent();
void Sys_DrainEvents();
void Sys_ClearEventQueue();
// The events queued and not yet taken (tests and diagnostics).
int Sys_QueuedEventCount();

// The main window. A dedicated server, or a run without a display, opens nothing; the event queue
// runs all the same. The window's messages reach Sys_MainWndProc in the form below (our own
// numbering; the SDL pump translates into it).
enum sys_window_message_t : int {
  SYS_WM_CREATE = 1,
  SYS_WM_DESTROY,
  SYS_WM_MOVE,      // wParam, lParam: the client area's left and top on the desktop
  SYS_WM_ACTIVATE,  // wParam: active; lParam: minimised
  SYS_WM_SETFOCUS,
  SYS_WM_KILLFOCUS,
  SYS_WM_CLOSE,
  SYS_WM_QUERYENDSESSION,  // lParam: reason bits
  SYS_WM_ENDSESSION,       // wParam: ending; lParam: reason bits
  SYS_WM_DISPLAYCHANGE,
  SYS_WM_KEYDOWN,  // wParam: virtual key; lParam: key data (see Sys_MapKey)
  SYS_WM_SYSKEYDOWN,
  SYS_WM_KEYUP,
  SYS_WM_SYSKEYUP,
  SYS_WM_CHAR,            // wParam: character code
  SYS_WM_SYSCOMMAND,      // wParam: command
  SYS_WM_MOUSEBUTTONS,    // mouse move and every button message; wParam: button bits
  SYS_WM_MOUSEWHEEL,      // wParam: wheel delta in its high 16 bits, signed
  SYS_WM_POWERBROADCAST,  // wParam: the notification
  SYS_WM_WHEEL_ROLL,      // the registered wheel message; wParam: delta (signed)
};
enum : int {
  SYS_WND_DEFAULT = -1,  // the result of the system's default handling
  SYS_ENDSESSION_CLOSEAPP = 0x1,
  SYS_SC_SCREENSAVE = 0xF140,
  SYS_PBT_APMQUERYSUSPEND = 0x0,
  SYS_PBT_APMQUERYSTANDBY = 0x1,
  SYS_BROADCAST_QUERY_DENY = 0x424D5144,
};
// Key data of the key messages: bits 0-15 the character the key gives without modifiers (the
// system's character mapping), bits 16-23 the scan code, bit 24 the extended-key flag.
constexpr int SYS_KEYDATA_EXTENDED = 1 << 24;
constexpr int SYS_SCANCODE_TILDE = 0x29;
intptr_t Sys_MainWndProc(void *window, int message, uintptr_t wParam, intptr_t lParam);
// The engine key number of a key message (0 for none).
int Sys_MapKey(int virtualKey, int keyData);
void Sys_AppActivate(bool active, bool minimized);
bool Sys_IsAppActive();
bool Sys_IsMinimized();
// Opens the main window when there is a display and this is no dedicated server; false otherwise.
bool Sys_HaveDisplay();
// Starts the window system (once); false without a display.
bool Sys_StartWindowSystem();
// Closes the main window and the window system's display connection (a later start opens a new one).
void Sys_StopWindowSystem();
// With `vulkanSurface` the window can carry a Vulkan surface (the GPU device's swapchain).
bool Sys_CreateMainWindow(int x, int y, int width, int height, bool fullscreen, bool vulkanSurface = false);
void Sys_DestroyMainWindow();
// The main window (an SDL window) or null.
void *Sys_GetMainWindow();

// The displays (monitors) of the window system, in its order; none without a display.
struct sys_display_t {
  int x, y, width, height;  // the display's rectangle on the desktop
};
int Sys_GetDisplayCount();
bool Sys_GetDisplay(int index, sys_display_t *out);
// The display modes of a display: width, height and refresh rate (0 when the system does not say).
struct sys_display_mode_t {
  int width, height, hz;
};
int Sys_GetDisplayModes(int index, sys_display_mode_t *modes, int maxModes);
// The main window's client area on the desktop; false without a window.
bool Sys_GetMainWindowRect(int *x, int *y, int *width, int *height);
// Takes the window system's waiting messages and dispatches them to the window procedure.
void Sys_PumpWindowMessages();
// The time of the message being handled (0 when none: events are then stamped with the clock).
void Sys_SetMessageTime(int time);

// The clipboard's text up to its first line break, in a Z_Malloc block the caller frees; null when
// there is none. Sys_CutClipboardText gives the same cut of a given text.
char *Sys_GetClipboardData();
char *Sys_CutClipboardText(const char *text);
// Opens a web address (http and https only) in the desktop's browser and queues "quit"; any other
// target is refused with a message and a drop error.
void Sys_ShellOpenAndQuit(const char *target);
bool Sys_IsOpenableAddress(const char *target);
// Stores a program of the current folder to start once the process quits, and queues "quit".
void Sys_QueueExecAndQuit(const char *program);
const char *Sys_GetProcessOnExit();
void Sys_StartProcessOnExit();
// Starts a program without a shell (argv ends with null); false when it could not be started,
// with errno set. Tests replace it.
using sys_spawn_fn_t = bool (*)(const char *const *argv);
void Sys_SetSpawnHandler(sys_spawn_fn_t handler);

// Signals: SIGINT and SIGTERM ask for the orderly quit; fatal signals take the fatal path with a
// backtrace, on an alternate signal stack (installed per thread).
void Sys_InstallSignalHandlers();
void Sys_InstallAltSignalStack();
bool Sys_QuitRequested();
void Sys_RequestQuit();

// The single-instance check.
enum { SYS_LOCK_FILE_NAME_SIZE = 260 };
// Forms the lock file's name from the per-user folder and the executable's base name; false when
// the name does not fit.
bool Sys_BuildLockFileName();
const char *Sys_GetLockFileName();
void Sys_SetLockFileName(const char *name);
bool Sys_CheckSingleInstance();
bool Sys_IsProcessRunningSameExe(int processId);
void Sys_DeleteLockFile();
// Set by Yes to the improper-quit question.
bool Sys_SafeModeRequested();

// Texts of the message boxes shown before the engine runs ("localization.txt").
enum { SYS_EARLY_LOCALIZATION_SIZE = 4096 };
int Sys_LoadEarlyLocalization();
const char *Sys_EarlyLocalize(const char *reference);
void Sys_ClearEarlyLocalization();

bool Sys_IsDedicatedCommandLine(const char *commandLine);
bool Sys_IsRemoteSession();
bool Sys_CheckParentalControls();
// The executable's file name without its folder.
const char *Sys_ExecutableName();
// The executable's own folder (the installation folder), or "" when it cannot be read.
const char *Sys_ExeFolder();
void Sys_PrintWorkingDirectory();
void Sys_Init();

// Exits the process at once after flushing standard output and error.
VK_NORETURN void Sys_Exit(int code);

#include "sys/sys_hardware.h"
#include "sys/sys_input.h"
#include "sys/sys_net.h"

// ---- Benchmark automation: with "-openautomate" on the command line the process entry serves an
// outside benchmark harness before the game starts (see sys_benchmark.h).
constexpr int OA_BENCHMARK_TEXT_SIZE = 260;
// Reads "-openautomate" from the command line and serves the harness until the game is to start;
// benchmarkText (260 characters) receives the map of the benchmark to run, or is empty. Ends the process
// when the harness says so.
void OA_CheckCommandLine(const char *commandLine, char *benchmarkText);
// True once the harness has started the game: the next quit returns to the command loop.
bool OA_QuitReturnsToCommandLoop();
// Serves the harness's commands after such a quit; returns when the game is to start again.
void OA_ContinueCommandLoop(char *benchmarkText);
// The command-line text that runs a benchmark map; empty for an empty benchmark text.
void OA_BuildBenchmarkCommandLine(const char *benchmarkText, char *out, int outSize);

// Shell folder ids for FS_GetUserDataFolder.
constexpr int FS_FOLDER_PERSONAL = 0x5;
constexpr int FS_FOLDER_LOCAL_APPDATA = 0x1c;

// The client's per-player menu state that the input layer reads and writes (the client owns the
// records; the input layer reaches them through the core's hook table).
struct client_ui_state_t {
  int connectionState;  // connstate_t
  int keyCatchers;      // 0x10: the menus have the keyboard; 0x11: the console or a text field
  int lastPadActivityTime;
  int nextMenuScrollTime;  // when the next menu scroll key repeat is due
  uint8_t active;          // set by the client's start and never cleared
  uint8_t initialized;     // between the client's start and its shutdown
  uint8_t cgameStarted;
  uint8_t cgameLoading;
  uint8_t menuFlags;  // a menu opened in game holds the keys
  uint8_t downloadActive;
};
constexpr int KEYCATCH_UI = 0x10;
