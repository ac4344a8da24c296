// The actors' use of the shared prone fit: on the server, always on the ground, allowed, and with
// the extra clip contents that players' tests leave out.
#include "bgame/bgame_public.h"
#include "game/ai/game_ai_public.h"

int Actor_CheckProne(int entityNum, const float *origin, float yaw, int isProne) {
  return BG_CheckProne(entityNum, origin, 15.0f, 48.0f, yaw, nullptr, nullptr, isProne, 1, 1, BG_SIDE_SERVER, 1, 50.0f);
}
