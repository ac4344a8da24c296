// The server frame: real time turned into whole game frames of 1000 / sv_fps ms, with the steps
// around each game frame, and the frame-time statistics the engine's warnings read.
#include <time.h>

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int FRAME_TIME_RING = 10;

struct frame_stats_t {
  int ring[FRAME_TIME_RING];
  int count;
  int average, minimum, maximum;
  int lastMsec;
  int64_t lastTicks;  // performance-counter nanoseconds of the last game frame
};
frame_stats_t g_frameStats;

int64_t PerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void RecordFrameTime(int msec) {
  frame_stats_t &s = g_frameStats;
  s.lastMsec = msec;
  s.ring[s.count % FRAME_TIME_RING] = msec;
  ++s.count;
  if (s.count < FRAME_TIME_RING) return;
  int sum = 0, low = s.ring[0], high = s.ring[0];
  for (int t : s.ring) {
    sum += t;
    if (t < low) low = t;
    if (t > high) high = t;
  }
  s.average = static_cast<int>(static_cast<float>(sum) * 0.1f);
  s.minimum = low < 1 ? 1 : low;
  s.maximum = high;
}

bool SV_CheckPaused() {
  if (!Dvar_GetIntByName("cl_paused")) return false;
  int connected = 0;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i)
    if (svs.clients[i].state >= CS_CONNECTED) ++connected;
  const bool paused = connected <= 1;
  if (Dvar_FindVar("sv_paused")) Dvar_SetIntByName("sv_paused", paused ? 1 : 0);
  return paused;
}

}  // namespace

void SV_RunFrame() {
  SV_ResetSkeletonCache();
  const int64_t start = PerformanceCounter();
  G_RunFrame(svs.time);
  const int64_t ticks = PerformanceCounter() - start;
  g_frameStats.lastTicks = ticks;
  RecordFrameTime(static_cast<int>(ticks / 1000000));
}

void SV_Frame(int msec) {
  const int frameMsec = 1000 / (sv_fps ? sv_fps->current.integer : 20);
  sv.timeResidual += msec;
  if (sv.timeResidual < frameMsec) return;
  if (SV_CheckTimeWrap()) return;
  SV_CalcPings();
  SV_UpdateConfigstrings();
  for (;;) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    SV_RunFrame();
    if (sv.timeResidual < frameMsec) break;
    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_OnlineSessionFrame();
  }
  SV_CheckTimeouts();
  SV_SendClientMessages();
  SV_OnlineSessionFrame();
}

int SV_CheckKillAndRunFrame(int msec) {
  if (sv.killServer) {
    sv.killServer = 0;
    SV_Shutdown(sv.killReason ? sv.killReason : "EXE_SERVERKILLED");
    sv.killReason = nullptr;
    return msec;
  }
  if (Dvar_GetBoolByName("sv_running") && sv.state == SS_GAME && !SV_CheckPaused()) SV_Frame(msec);
  return msec;
}

int SV_GetLastFrameMsec() { return g_frameStats.lastMsec; }

void SV_GetFrameTimeStats(int *average, int *minimum, int *maximum, int *count) {
  *average = g_frameStats.average;
  *minimum = g_frameStats.minimum;
  *maximum = g_frameStats.maximum;
  *count = g_frameStats.count;
}
