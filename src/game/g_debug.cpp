// The game's debug drawing into the server debug lists that the local client of a listen server
// draws; with no local client renderer (a dedicated server) nothing is drawn.
#include <cmath>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {
// Shapes are broken into straight lines and, like strings, added to the server lists in clDebug.
// Each drawing function first asks whether drawing is possible and whether the buffers exist, then
// adds its entries and marks the list as changed. The circle and the arc compute their points
// first and join neighbours afterwards.
constexpr int CIRCLE_POINTS = 16;
constexpr int ARC_POINTS = 16;

// The buffers are requested only when drawing is active, so a dedicated server never asks for
// them.
bool CanDrawLines() { return G_DebugDrawActive() && CL_EnsureDebugLineBuffers(); }
bool CanDrawStrings() { return G_DebugDrawActive() && CL_EnsureDebugStringBuffers(); }

// Makes no check of its own: callers must have passed CanDrawLines first.
void AddLine(const float *start, const float *end, const float *color, int depthTest, int duration) {
  CL_AddDebugLineToList(&clDebug.svLines, start, end, color, depthTest, duration);
  clDebug.svLinesChanged = true;
}
}  // namespace

bool G_DebugDrawActive() { return !Com_IsDedicated() && CL_IsRendererStarted(); }

void G_DebugLineWithDuration(const float *start, const float *end, const float *color, int depthTest, int duration) {
  if (!CanDrawLines()) return;
  AddLine(start, end, color, depthTest, duration);
}

void G_DebugLine(const float *start, const float *end, const float *color, int depthTest) {
  G_DebugLineWithDuration(start, end, color, depthTest, 0);
}

void G_DebugBox(const float *origin, const float *mins, const float *maxs, float yaw, const float *color,
                int duration) {
  if (!CanDrawLines()) return;
  float corners[8][3];
  CG_DebugBoxCorners(origin, mins, maxs, yaw, corners);
  for (const auto &edge : cg_debugBoxEdges) AddLine(corners[edge[0]], corners[edge[1]], color, 1, duration);
}

void G_DebugCircle(const float *centre, float radius, const float *normal, const float *color, int depthTest,
                   int duration) {
  if (!CanDrawLines()) return;
  float n[3];
  Vec3NormalizeTo(normal, n);
  // The first axis in the plane comes from the coordinate axis the normal leans on least.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(n[i]) < std::fabs(n[k])) k = i;
  float axis[3] = {0, 0, 0};
  axis[k] = 1.0f;
  float first[3];
  // Removes the part of the axis along the normal, leaving a vector in the circle's plane. For a
  // normal of (0, 0, 1) the axes become +x and +y.
  Vec3Mad(axis, -Vec3Dot(axis, n), n, first);
  Vec3Normalize(first);
  float second[3];
  Vec3Cross(n, first, second);
  float points[CIRCLE_POINTS][3];
  for (int i = 0; i < CIRCLE_POINTS; ++i) {
    // Steps of 22.5 degrees. Point 16 would repeat point 0, so it isn't stored.
    const double angle = 2.0 * M_PI * i / CIRCLE_POINTS;
    const float c = static_cast<float>(std::cos(angle)) * radius;
    const float s = static_cast<float>(std::sin(angle)) * radius;
    for (int j = 0; j < 3; ++j) points[i][j] = centre[j] + first[j] * c + second[j] * s;
  }
  // The remainder closes the ring by joining point 15 to point 0.
  for (int i = 0; i < CIRCLE_POINTS; ++i)
    AddLine(points[i], points[(i + 1) % CIRCLE_POINTS], color, depthTest, duration);
}

void G_DebugHorizontalCircle(const float *centre, float radius, const float *color, int depthTest, int duration) {
  const float up[3] = {0, 0, 1};
  G_DebugCircle(centre, radius, up, color, depthTest, duration);
}

void G_DebugArc(const float *centre, float radius, float startYaw, float endYaw, const float *color) {
  if (!CanDrawLines()) return;
  // Lets an arc run through zero: 350 to 10 becomes -10 to 10, a sweep of 20 degrees instead of
  // 340 backwards.
  if (endYaw < startYaw) startYaw -= 360.0f;
  float points[ARC_POINTS][3];
  for (int i = 0; i < ARC_POINTS; ++i) {
    // Divides by 15, one less than the points, so the first and last fall exactly on the two yaws.
    const float yaw = startYaw + static_cast<float>(i) * (endYaw - startYaw) / (ARC_POINTS - 1);
    const double radians = yaw * (M_PI / 180.0);
    points[i][0] = centre[0] + static_cast<float>(std::cos(radians)) * radius;
    points[i][1] = centre[1] + static_cast<float>(std::sin(radians)) * radius;
    points[i][2] = centre[2];
  }
  // Fifteen segments with no closing one, since an arc stays open.
  for (int i = 0; i + 1 < ARC_POINTS; ++i) AddLine(points[i], points[i + 1], color, 1, 0);
}

// Strings have their own buffers, list and changed flag, separate from those of the lines.
void G_DebugString(const float *position, const float *color, float scale, const char *text, int duration) {
  if (!CanDrawStrings()) return;
  CL_AddDebugStringToList(&clDebug.svStrings, position, color, scale, text, duration);
  clDebug.svStringsChanged = true;
}
