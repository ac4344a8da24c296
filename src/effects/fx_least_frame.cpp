// Least form of the effects system's frame steps until effects are drawn: the calls are noted as
// texts while a log is set, and the impact marks' frame counter advances.
#include <climits>

#include "effects/effects_public.h"

namespace {
std::vector<std::string> *g_frameLog;
int g_markFrame = 1;

void Note(const std::string &text) {
  if (g_frameLog) g_frameLog->push_back(text);
}
}  // namespace

void FX_SetFrameCallLog(std::vector<std::string> *log) { g_frameLog = log; }
void FX_SetTime(int, int time) { Note("fx time " + std::to_string(time)); }
void FX_RewindTo(int, int time) { Note("fx rewind " + std::to_string(time)); }
void FX_ResetTime(int, int time) { Note("fx reset " + std::to_string(time)); }
void FX_SetCamera(int, const float *, const float (*)[3], float zfar) {
  Note("fx camera " + std::to_string(static_cast<int>(zfar)));
}
void FX_QueueWorkerCommand(int, int type) { Note("fx worker " + std::to_string(type)); }
void FX_AdvanceMarkFrame() { g_markFrame = g_markFrame == INT_MAX ? 1 : g_markFrame + 1; }
int FX_MarkFrameCount() { return g_markFrame; }
