// The client game's debug drawing into the client debug-line list, and the least form of the
// client frame's time and view (the client frame sets them when it lands; tests set them now).
#include <cmath>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "universal/universal_public.h"

cg_frame_view_t cg_frameViews[CG_MAX_LOCAL_CLIENTS];

namespace {
// With no local client (a dedicated server) or no renderer nothing is drawn, nor kept.
bool CanDraw() { return !Com_IsDedicated() && CL_IsRendererStarted() && CL_EnsureDebugLineBuffers(); }
}  // namespace

const int cg_debugBoxEdges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                     {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};

void CG_DebugLine(const float *start, const float *end, const float *color, int depthTest, int frames) {
  if (!CanDraw()) return;
  CL_AddDebugLineToList(&clDebug.clLines, start, end, color, depthTest, frames);
}

void CG_DebugStar(const float *point, int frames, const float *color) {
  if (!CanDraw()) return;
  constexpr float HALF = 5.0f;
  for (int axis = 0; axis < 3; ++axis) {
    float start[3] = {point[0], point[1], point[2]};
    float end[3] = {point[0], point[1], point[2]};
    start[axis] -= HALF;
    end[axis] += HALF;
    CL_AddDebugLineToList(&clDebug.clLines, start, end, color, 0, frames);
  }
}

void CG_DebugBoxCorners(const float *origin, const float *mins, const float *maxs, float yaw, float (*corners)[3]) {
  const double radians = yaw * (M_PI / 180.0);
  const float c = static_cast<float>(std::cos(radians));
  const float s = static_cast<float>(std::sin(radians));
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? maxs[0] : mins[0];
    const float y = (i & 2) ? maxs[1] : mins[1];
    const float z = (i & 4) ? maxs[2] : mins[2];
    corners[i][0] = origin[0] + x * c - y * s;
    corners[i][1] = origin[1] + x * s + y * c;
    corners[i][2] = origin[2] + z;
  }
}

void CG_DebugBox(const float *origin, const float *mins, const float *maxs, float yaw, const float *color,
                 int depthTest, int frames) {
  if (!CanDraw()) return;
  float corners[8][3];
  CG_DebugBoxCorners(origin, mins, maxs, yaw, corners);
  for (const auto &edge : cg_debugBoxEdges)
    CL_AddDebugLineToList(&clDebug.clLines, corners[edge[0]], corners[edge[1]], color, depthTest, frames);
}
