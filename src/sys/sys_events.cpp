// The system event ring: filled by the window procedure and the console input, drained by the frame.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
sys_event_t g_eventQueue[SYS_EVENT_QUEUE_SIZE];
unsigned int g_eventHead;
unsigned int g_eventTail;
}  // namespace

void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr) {
  CriticalSectionGuard guard(CRITSECT_SYS_EVENT_QUEUE);
  if (g_eventHead - g_eventTail >= SYS_EVENT_QUEUE_SIZE) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Sys_QueEvent: overflow\n");
    sys_event_t &oldest = g_eventQueue[g_eventTail % SYS_EVENT_QUEUE_SIZE];
    if (oldest.evPtr) Z_Free(oldest.evPtr, 0);
    ++g_eventTail;
  }
  sys_event_t &ev = g_eventQueue[g_eventHead % SYS_EVENT_QUEUE_SIZE];
  ++g_eventHead;
  ev.evTime = time ? time : Sys_Milliseconds();
  ev.evType = type;
  ev.evValue = value;
  ev.evValue2 = value2;
  ev.evPtrLength = ptrLength;
  ev.evPtr = ptr;
}

namespace {
// The next event; takeConsole also takes a typed line the command buffer has room for.
sys_event_t NextEvent(bool takeConsole) {
  CriticalSectionGuard guard(CRITSECT_SYS_EVENT_QUEUE);
  if (g_eventHead > g_eventTail) return g_eventQueue[g_eventTail++ % SYS_EVENT_QUEUE_SIZE];
  // The process's own quit request (SIGINT, SIGTERM) stands for the window system's quit message.
  if (Sys_QuitRequested()) Com_QuitThroughHost();
  // The window procedure may queue events meanwhile: the event lock is recursive.
  Sys_PumpWindowMessages();
  // A typed line is taken only when the command buffer has room for it, so none is dropped.
  const int pending = takeConsole ? Sys_ConsolePendingLength() : -1;
  const char *line = pending >= 0 && pending < Cbuf_FreeSpace(0) ? Sys_ConsoleInput() : nullptr;
  if (line) {
    const int len = static_cast<int>(strlen(line));
    char *text = static_cast<char *>(Z_Malloc(len + 1, "Sys_GetEvent", 0));
    memcpy(text, line, len);
    text[len ? len - 1 : 0] = 0;  // without its newline
    if (!isatty(STDIN_FILENO)) {
      char echo[1024];
      Dvar_MaskSecretsInLine(text, echo, sizeof(echo));  // a secret's value never shows in the echo
      // The line may fill the echo's buffer: va's could not hold it with its frame, and overran,
      // which dropped the server.
      char shown[sizeof(echo) + 2];
      snprintf(shown, sizeof(shown), "]%s\n", echo);
      Sys_Print(shown);
    }
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, len + 1, text);
  }
  if (g_eventHead > g_eventTail) return g_eventQueue[g_eventTail++ % SYS_EVENT_QUEUE_SIZE];
  sys_event_t none{};
  none.evTime = Sys_Milliseconds();
  return none;
}
}  // namespace

sys_event_t Sys_GetEvent() { return NextEvent(true); }

// Lines typed meanwhile stay with the console: a command an operator types while a map loads runs
// after the load instead of being thrown away with the input events.
void Sys_DrainEvents() {
  for (;;) {
    const sys_event_t ev = NextEvent(false);
    if (ev.evType == SE_NONE) return;
    if (ev.evPtr) Z_Free(ev.evPtr, 0);
  }
}

void Sys_ClearEventQueue() {
  CriticalSectionGuard guard(CRITSECT_SYS_EVENT_QUEUE);
  for (; g_eventTail < g_eventHead; ++g_eventTail) {
    sys_event_t &ev = g_eventQueue[g_eventTail % SYS_EVENT_QUEUE_SIZE];
    if (ev.evPtr) Z_Free(ev.evPtr, 0);
    ev.evPtr = nullptr;
  }
  g_eventHead = g_eventTail = 0;
}

int Sys_QueuedEventCount() {
  CriticalSectionGuard guard(CRITSECT_SYS_EVENT_QUEUE);
  return static_cast<int>(g_eventHead - g_eventTail);
}
