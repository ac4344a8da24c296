// Least form of the client frame's view and debug stars: the view is what was set, stars are
// logged instead of drawn.
#include <cstring>

#include "cgame/cgame_public.h"

cg_frame_view_t cg_frameViews[CG_MAX_LOCAL_CLIENTS];
cg_least_star_log_t cg_leastStars;

void CG_DebugStar(const float *point, int frames, const float *color) {
  const int at = cg_leastStars.count++;
  if (at >= CG_LEAST_MAX_STARS) return;
  cg_least_star_t &star = cg_leastStars.stars[at];
  memcpy(star.point, point, sizeof(star.point));
  star.frames = frames;
  memcpy(star.color, color, sizeof(star.color));
}
