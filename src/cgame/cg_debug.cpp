// The client game's debug drawing into the client debug-line list, and the least form of the
// client frame's time and view (the client frame sets them when it lands; tests set them now).
#include "cgame/cgame_public.h"
#include "client/client_public.h"

cg_frame_view_t cg_frameViews[CG_MAX_LOCAL_CLIENTS];

void CG_DebugStar(const float *point, int frames, const float *color) {
  if (!CL_EnsureDebugLineBuffers()) return;
  constexpr float HALF = 5.0f;
  for (int axis = 0; axis < 3; ++axis) {
    float start[3] = {point[0], point[1], point[2]};
    float end[3] = {point[0], point[1], point[2]};
    start[axis] -= HALF;
    end[axis] += HALF;
    CL_AddDebugLineToList(&clDebug.clLines, start, end, color, 0, frames);
  }
}
