// Message boxes and questions: an SDL box when a display is there, otherwise the text on standard
// error and the default answer. A scripted answer (tests) skips the box.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

bool QuitAsked() { return Sys_QuitRequested() || Sys_ConsoleQuitTyped(); }

// A box's processes die with the thread that started them: an abandoned box never outlives the
// game, holding its port, its lock file and the streams of whoever started it. The display's
// toolkit forks a process of its own for the box; a thread whose forks are tied names the process
// they tie to here (the forked child's thread starts with its parent thread's value).
thread_local pid_t t_tieForksTo = 0;

void TieToParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent ended before the tie was made
}

void TieForkedChild() {
  if (t_tieForksTo) TieToParent(t_tieForksTo);
}

// Before the game's window is up the box is shown by a process of its own: the game's display
// state is never touched from two threads at once (the start goes on while an abandoned box is
// up), and a quit closes the box. Its answer comes back through a pipe: the button, or -1 for no box.
bool ShowBoxProcessUnlessQuit(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                              sys_mb_answer_t defaultAnswer, sys_mb_answer_t *answer) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t game = getpid();
  const pid_t box = fork();
  if (box < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (box == 0) {
    close(fds[0]);
    TieToParent(game);
    t_tieForksTo = getpid();
    sys_mb_answer_t pressed = defaultAnswer;
    const int reply =
        ShowSdlBox(text, caption, buttons, icon, defaultAnswer, &pressed) ? static_cast<int>(pressed) : -1;
    // No exit handlers: they are the game's.
    _exit(write(fds[1], &reply, sizeof(reply)) == static_cast<ssize_t>(sizeof(reply)) ? 0 : 1);
  }
  close(fds[1]);
  Sys_StartConsoleInput();
  int reply = -1;
  for (;;) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) {
      // The answer, or the end of a box process that had none.
      if (read(fds[0], &reply, sizeof(reply)) != static_cast<ssize_t>(sizeof(reply))) reply = -1;
      break;
    }
    if (QuitAsked()) {
      kill(box, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  while (waitpid(box, nullptr, 0) < 0 && errno == EINTR) {}
  if (reply < 0) return false;
  *answer = static_cast<sys_mb_answer_t>(reply);
  return true;
}

// Once the window is up (a fatal error's box) a forked process would share the game's display
// connection: the box is shown on a thread of its own, and the waiting thread leaves it to a quit
// and touches the display no more. The record is the thread's and the waiter's: whichever is
// last frees it.
struct box_call_t {
  std::string text, caption;
  sys_mb_buttons_t buttons;
  sys_mb_icon_t icon;
  sys_mb_answer_t defaultAnswer;
  sys_mb_answer_t answer;
  bool shown;
  std::atomic<bool> done{false};
};

void *BoxThread(void *argument) {
  pthread_setname_np(pthread_self(), "MessageBox");
  t_tieForksTo = getpid();
  const std::unique_ptr<std::shared_ptr<box_call_t>> held(static_cast<std::shared_ptr<box_call_t> *>(argument));
  box_call_t &call = **held;
  call.shown =
      ShowSdlBox(call.text.c_str(), call.caption.c_str(), call.buttons, call.icon, call.defaultAnswer, &call.answer);
  call.done.store(true);
  return nullptr;
}

bool ShowBoxThreadUnlessQuit(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                             sys_mb_answer_t defaultAnswer, sys_mb_answer_t *answer) {
  auto call = std::make_shared<box_call_t>();
  call->text = text;
  call->caption = caption;
  call->buttons = buttons;
  call->icon = icon;
  call->defaultAnswer = call->answer = defaultAnswer;
  call->shown = false;
  auto *threadsShare = new std::shared_ptr<box_call_t>(call);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, BoxThread, threadsShare) != 0) {
    delete threadsShare;
    return false;
  }
  pthread_detach(thread);
  Sys_StartConsoleInput();
  while (!call->done.load()) {
    if (QuitAsked()) return false;
    usleep(20000);
  }
  *answer = call->answer;
  return call->shown;
}

// Shows the box and waits for its answer; false when there was no box, or when a quit (a signal,
// or "quit" typed on standard input) came first: the caller then takes the default answer and the
// quit runs as soon as the frame loop does.
bool ShowBoxUnlessQuit(const char *text, const char *caption, sys_mb_buttons_t buttons, sys_mb_icon_t icon,
                       sys_mb_answer_t defaultAnswer, sys_mb_answer_t *answer) {
  if (QuitAsked()) return false;
  static const bool tied = pthread_atfork(nullptr, nullptr, TieForkedChild) == 0;
  (void)tied;
  if (SDL_WasInit(SDL_INIT_VIDEO)) return ShowBoxThreadUnlessQuit(text, caption, buttons, icon, defaultAnswer, answer);
  return ShowBoxProcessUnlessQuit(text, caption, buttons, icon, defaultAnswer, answer);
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
