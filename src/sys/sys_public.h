#pragma once
// The system layer: process entry, clock, system console, message boxes, events, signals, the
// single-instance lock file, hardware, sockets.
#include "universal/com_types.h"

// Milliseconds since the first call (the first call starts the clock and returns 0); wraps at 32 bits.
int Sys_Milliseconds();

// One interface for message boxes and questions: an SDL box with a display, otherwise the text on
// standard error and the default answer. Tests script the answer with Sys_SetMessageBoxAnswer.
enum sys_mb_buttons_t : int { SYS_MB_OK = 0, SYS_MB_YESNOCANCEL = 1, SYS_MB_YESNO = 2 };
enum sys_mb_icon_t : int { SYS_MB_ICON_INFO = 0, SYS_MB_ICON_WARNING = 1, SYS_MB_ICON_ERROR = 2 };
enum sys_mb_answer_t : int { SYS_MB_ANSWER_OK = 0, SYS_MB_ANSWER_YES = 1, SYS_MB_ANSWER_NO = 2, SYS_MB_ANSWER_CANCEL = 3 };
sys_mb_answer_t Sys_MessageBox(const char *text, const char *caption, sys_mb_buttons_t buttons,
                               sys_mb_icon_t icon, sys_mb_answer_t defaultAnswer);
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
// Adds a typed line to the pending input (at most 507 characters pending in all).
void Sys_ConsoleAddInput(const char *line);
// The pending input line (with its newline) and clears it, or null when none is pending.
const char *Sys_ConsoleInput();
void Sys_ConsoleShowError(const char *text);
// Starts reading standard input lines into the pending input.
void Sys_StartConsoleInput();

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
void Sys_PrintWorkingDirectory();
void Sys_Init();
// Milliseconds per tick of the high-resolution clock (measured once at start-up).
double Sys_GetMsecPerTick();
VK_NORETURN void Sys_Quit();
// Exits the process at once after flushing standard output and error.
VK_NORETURN void Sys_Exit(int code);

// Hardware record.
struct sys_hardware_t {
  char cpuVendor[64];
  char cpuName[96];
  int logicalCpuCount;
  int physicalCpuCount;
  double cpuGHz;
  double configureGHz;
  int sysMB;
  char gpuDescription[128];
  bool SSE;
};
void Sys_DetectHardware();
const sys_hardware_t *Sys_GetHardware();

#include "sys/sys_net.h"
