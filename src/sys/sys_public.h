#pragma once
// The system layer: process entry, clock, system console, message boxes, sockets, hardware.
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

// Writes text to the system console (standard output) when called on the main thread.
void Sys_Print(const char *text);

// System events (keys, characters, console lines) in the event ring, drained by the frame.
enum sys_event_type_t : int { SE_NONE = 0, SE_KEY = 1, SE_CHAR = 2, SE_CONSOLE = 3 };
struct sys_event_t {
  int evTime;
  int evType;
  int evValue;
  int evValue2;
  int evPtrLength;
  void *evPtr;  // a Z_Malloc block the consumer frees; null when none
};
void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr);
sys_event_t Sys_GetEvent();

#include "sys/sys_input.h"
#include "sys/sys_hardware.h"

// Start-up: the early message texts (a reference without a text is returned as is) and the
// single-instance lock file.
const char *Sys_EarlyLocalize(const char *reference);
void Sys_DeleteLockFile();
