// Least form of the player animation script's events until the script lands: no script is loaded,
// so no event has a command and nothing plays. The rule that a dead player gets no command but for
// DEATH is the script's own and holds already.
#include "bgame/bg_local.h"

void (*bg_animScriptEventHook)(const player_state_t *ps, int event, bool isContinue, bool force) = nullptr;

int BG_AnimScriptEvent(player_state_t *ps, int event, bool isContinue, bool force) {
  if (ps->pm_type >= PM_DEAD && event != ANIM_EVENT_DEATH) return -1;
  if (bg_animScriptEventHook) bg_animScriptEventHook(ps, event, isContinue, force);
  return -1;
}
