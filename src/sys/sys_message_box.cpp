#include <atomic>
#include <cstdio>

#include "sys/sys_public.h"
#include "universal/threads.h"

namespace {
std::atomic<int> g_scriptedAnswer{-1};
}

void Sys_SetMessageBoxAnswer(int answer) { g_scriptedAnswer.store(answer); }

sys_mb_answer_t Sys_MessageBox(const char *text, const char *caption, sys_mb_buttons_t buttons,
                               sys_mb_icon_t icon, sys_mb_answer_t defaultAnswer) {
  (void)buttons;
  (void)icon;
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  const int scripted = g_scriptedAnswer.load();
  return scripted >= 0 ? static_cast<sys_mb_answer_t>(scripted) : defaultAnswer;
}

void Sys_Print(const char *text) {
  if (Sys_GetThreadIndex() > 0) return;
  fputs(text, stdout);
  fflush(stdout);
}
