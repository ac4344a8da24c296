// Message boxes and questions: an SDL box when a display is there, otherwise the text on standard
// error and the default answer. A scripted answer (tests) skips the box.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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
  if (scripted < 0 && !server && HasDisplay() && ShowSdlBox(text, caption, buttons, icon, defaultAnswer, &answer))
    return answer;
  fprintf(stderr, "%s: %s\n", Sys_EscapeControlBytes(caption).c_str(), Sys_EscapeControlBytes(text).c_str());
  fflush(stderr);
  return scripted >= 0 ? static_cast<sys_mb_answer_t>(scripted) : defaultAnswer;
}
