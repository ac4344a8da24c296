// Least form of the shared game rules used by the frame; the game rules replace it.
#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"

void BG_UpdateWindGusts(int) {}
// No weapon definitions, vehicle boosts or perks yet: the longest sprint is the base sprint time.
int BG_GetMaxSprintTime(const player_state_t *) {
  const float seconds = player_sprintTime ? player_sprintTime->current.value : 4.0f;
  const int ms = static_cast<int>(seconds * 1000.0f);
  return ms < 0 ? 0 : ms > 16383 ? 16383 : ms;
}
