// Message boxes and questions: an SDL box when a display is there, otherwise the text on standard
// error and the default answer. A scripted answer (tests) skips the box.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
std::atomic<int> g_scriptedAnswer{-1};

bool HasDisplay() {
  const char *x11 = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && x11[0]) || (wayland && wayland[0]);
}

bool ShowSdlBox(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                sys_mb_answer_t defaultAnswer, sys_mb_answer_t *answer) {
  SDL_MessageBoxButtonData data[3];
  int count = 0;
  auto add = [&](sys_mb_answer_t id, const char *label) {
    Uint32 flags = 0;
    if (id == defaultAnswer) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (id == SYS_MB_ANSWER_CANCEL || (buttons == SYS_MB_YESNO && id == SYS_MB_ANSWER_NO) || buttons == SYS_MB_OK)
      flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[count++] = SDL_MessageBoxButtonData{flags, static_cast<int>(id), label};
  };
  if (buttons == SYS_MB_OK) {
    add(SYS_MB_ANSWER_OK, "OK");
  } else {
    add(SYS_MB_ANSWER_YES, "Yes");
    add(SYS_MB_ANSWER_NO, "No");
    if (buttons == SYS_MB_YESNOCANCEL) add(SYS_MB_ANSWER_CANCEL, "Cancel");
  }
  const Uint32 flags = icon == SYS_MB_ICON_ERROR     ? SDL_MESSAGEBOX_ERROR
                       : icon == SYS_MB_ICON_WARNING ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
  const SDL_MessageBoxData box{flags, nullptr, caption, text, count, data, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) return false;
  *answer = static_cast<sys_mb_answer_t>(pressed);
  return true;
}
// A box shown on a thread of its own, so that the waiting thread still hears a quit.
struct box_call_t {
  std::string text, caption;
  sys_mb_buttons_t buttons;
  sys_mb_icon_t icon;
  sys_mb_answer_t defaultAnswer;
  sys_mb_answer_t answer;
  bool shown;
  std::atomic<bool> done{false};
};

// The display's box runs in a process the box thread forks, with the game's files and sockets (its
// port, the lock file, the streams of whoever started it). A box abandoned for a quit would outlive
// the game and hold them all: its process is tied to the box thread, which lives while the box is up.
thread_local bool t_boxThread = false;
thread_local pid_t t_boxGame = 0;

void TieBoxProcess() {
  if (!t_boxThread) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != t_boxGame) _exit(1);  // the game ended before the tie was made
}

void *BoxThread(void *argument) {
  pthread_setname_np(pthread_self(), "MessageBox");
  t_boxThread = true;
  t_boxGame = getpid();
  static const bool tied = pthread_atfork(nullptr, nullptr, TieBoxProcess) == 0;
  (void)tied;
  auto *call = static_cast<box_call_t *>(argument);
  call->shown = ShowSdlBox(call->text.c_str(), call->caption.c_str(), call->buttons, call->icon, call->defaultAnswer,
                           &call->answer);
  call->done.store(true);
  return nullptr;
}

// Shows the box and waits for its answer; false when there was no box, or when a quit (a signal,
// or "quit" typed on standard input) came first: the caller then takes the default answer and the
// quit runs as soon as the frame loop does. An abandoned box stays until the process ends.
bool ShowBoxUnlessQuit(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                       sys_mb_answer_t defaultAnswer, sys_mb_answer_t *answer) {
  auto *call = new box_call_t;
  call->text = text;
  call->caption = caption;
  call->buttons = buttons;
  call->icon = icon;
  call->defaultAnswer = call->answer = defaultAnswer;
  call->shown = false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, BoxThread, call) != 0) {
    delete call;
    return false;
  }
  pthread_detach(thread);
  Sys_StartConsoleInput();
  while (!call->done.load()) {
    if (Sys_QuitRequested() || Sys_ConsoleQuitTyped()) return false;  // the box keeps its record
    usleep(20000);
  }
  const bool shown = call->shown;
  *answer = call->answer;
  delete call;
  return shown;
}
}  // namespace

void Sys_SetMessageBoxAnswer(int answer) { g_scriptedAnswer.store(answer); }

sys_mb_answer_t Sys_MessageBox(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                               sys_mb_answer_t defaultAnswer) {
  text = text ? text : "";
  caption = caption ? caption : "";
  const int scripted = g_scriptedAnswer.load();
  sys_mb_answer_t answer = defaultAnswer;
  // A dedicated server is run from a terminal or a service: a box on some display would hold its
  // start (and its quit on standard input or a signal) until someone clicked it.
  const dvar_t *dedicated = Dvar_FindVar("dedicated");
  const bool server = dedicated && dedicated->current.integer != 0;
  if (scripted < 0 && !server && HasDisplay() && ShowBoxUnlessQuit(text, caption, buttons, icon, defaultAnswer, &answer))
    return answer;
  fprintf(stderr, "%s: %s\n", Sys_EscapeControlBytes(caption).c_str(), Sys_EscapeControlBytes(text).c_str());
  fflush(stderr);
  return scripted >= 0 ? static_cast<sys_mb_answer_t>(scripted) : defaultAnswer;
}
