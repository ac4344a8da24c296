// Least form of the effects system's frame steps until effects are drawn: the calls are noted as
// texts while a log is set, and the impact marks' frame counter advances.
#include <climits>

#include "effects/effects_public.h"

namespace {
std::vector<std::string> *g_frameLog;
int g_markFrame = 1;
fx_least_camera_t g_camera;
fx_least_mark_t g_marks[FX_LEAST_MAX_MARKS];
int g_markCount, g_markNext;

void Note(const std::string &text) {
  if (g_frameLog) g_frameLog->push_back(text);
}
}  // namespace

void FX_SetFrameCallLog(std::vector<std::string> *log) { g_frameLog = log; }
void FX_SetTime(int, int time) { Note("fx time " + std::to_string(time)); }
void FX_RewindTo(int, int time) { Note("fx rewind " + std::to_string(time)); }
void FX_ResetTime(int, int time) { Note("fx reset " + std::to_string(time)); }
void FX_SetCamera(int, const float *origin, const float (*axis)[3], float zfar) {
  if (origin && axis) {
    for (int i = 0; i < 3; ++i) {
      g_camera.origin[i] = origin[i];
      for (int j = 0; j < 3; ++j) g_camera.axis[i][j] = axis[i][j];
    }
    g_camera.set = true;
  }
  // The far distance may be the server's configstring: converted within the int's range.
  Note("fx camera " + std::to_string(TruncToIntClamped(zfar)));
}
fx_least_camera_t FX_LeastCamera() { return g_camera; }

// The newest marks replace the oldest once the list is full.
void FX_ImpactMark(const fx_least_mark_t *mark) {
  if (!mark || (!mark->material && !mark->modelMaterial) || !(mark->radius > 0)) return;
  g_marks[g_markNext] = *mark;
  g_markNext = (g_markNext + 1) % FX_LEAST_MAX_MARKS;
  if (g_markCount < FX_LEAST_MAX_MARKS) ++g_markCount;
}
int FX_LeastMarkCount() { return g_markCount; }
const fx_least_mark_t *FX_LeastMarks() { return g_marks; }
void FX_LeastClearMarks() { g_markCount = g_markNext = 0; }
void FX_QueueWorkerCommand(int, int type) { Note("fx worker " + std::to_string(type)); }
void FX_AdvanceMarkFrame() { g_markFrame = g_markFrame == INT_MAX ? 1 : g_markFrame + 1; }
int FX_MarkFrameCount() { return g_markFrame; }
