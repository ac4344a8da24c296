// Sound occlusion: the line-of-sight traces between listener and source, and the occlusion thread
// that runs them over one snapshot of the 3-D channels at a time while the main thread goes on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
constexpr int CONTENTS_MASK = 0x31;
constexpr int WAITING_FRAMES_WARNING = 4;

// Written by the main thread only while the thread is idle and the lock is held; read and written
// by the thread only under the lock.
snd_occlusion_request_t g_requests[SND_MAX_CHANNELS];
// Whether the snapshot handed over is traced: "snd_losOcclusion" as the main thread found it at the
// hand-over. The thread reads no dvar itself (the registry is the main thread's).
bool g_traceSnapshot = true;
std::atomic<int> g_issued{0};
std::atomic<int> g_completed{0};
unsigned g_waitingFrames;
std::atomic<int> g_running{0};

void ClearRequests() {
  for (snd_occlusion_request_t &request : g_requests) {
    request = snd_occlusion_request_t{};
    request.handle = -1;
  }
}

bool Trace(const float *start, const float *end, int *hint, bool *startSolid) {
  *startSolid = false;
  return snd_clientServices.traceSplitAtCrossings &&
         snd_clientServices.traceSplitAtCrossings(start, end, CONTENTS_MASK, hint, startSolid);
}

void RunRequests() {
  CriticalSectionGuard hold(CRITSECT_SOUND_OCCLUSION);
  if (!g_running.load()) return;
  const bool trace = g_traceSnapshot;
  for (snd_occlusion_request_t &request : g_requests)
    if (request.handle != -1)
      request.result =
          trace ? SND_ComputeOcclusion(true, &request.traceHint, request.listener, request.source) : 0.0f;
  g_completed.store(g_issued.load());
}

void OcclusionThread(unsigned int) {
  while (g_running.load()) {
    Sys_OcclusionEvent()->Wait(-1);
    if (!g_running.load()) return;
    // The hand-over point: the main thread has finished writing the snapshot.
    Sys_EnterCriticalSection(CRITSECT_SOUND_OCCLUSION);
    Sys_LeaveCriticalSection(CRITSECT_SOUND_OCCLUSION);
    // Switched off, a snapshot still completes (clear), so that hand-offs go on and switching it
    // back on resumes tracing.
    RunRequests();
  }
}
}  // namespace

float SND_ComputeOcclusion(bool fromThread, int *traceHint, const float *listener, const float *source) {
  bool startSolid;
  if (!Trace(listener, source, traceHint, &startSolid)) return 0;
  float d[3] = {source[0] - listener[0], source[1] - listener[1], source[2] - listener[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length < SND_EPSILON) return 0;
  for (float &c : d) c /= length;
  const int n = fromThread ? 4 : 2;
  const float up[3] = {0, 0, 1};
  const float side[3] = {d[1], -d[0], 0};
  struct fan_t {
    const float *direction;
    float listenerStep, sourceStep;
  } const fans[3] = {{up, 10, 40.0f / static_cast<float>(n)},
                     {side, 15, 50.0f / static_cast<float>(n)},
                     {side, -15, -50.0f / static_cast<float>(n)}};
  float result = 1;
  for (const fan_t &fan : fans) {
    int total = 0, blocked = 0;
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= n; ++j) {
        float start[3], end[3];
        for (int k = 0; k < 3; ++k) {
          start[k] = listener[k] + fan.direction[k] * (static_cast<float>(i) * fan.listenerStep);
          end[k] = source[k] + fan.direction[k] * (static_cast<float>(j) * fan.sourceStep);
        }
        const bool hit = Trace(start, end, traceHint, &startSolid);
        if (startSolid) continue;
        ++total;
        if (hit) ++blocked;
      }
    const float value = total ? std::max(0.2f, static_cast<float>(blocked) / static_cast<float>(total)) : 1.0f;
    result = std::min(result, value);
  }
  return std::min(result, 1.0f);
}

void SND_StartOcclusionThread() {
  if (g_running.load()) return;
  ClearRequests();
  g_issued = 0;
  g_completed = 0;
  g_waitingFrames = 0;
  g_running.store(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  Sys_SpawnOcclusionThread(OcclusionThread);
}

void SND_StopOcclusionThread() {
  if (!g_running.load()) return;
  g_running.store(0);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  {
    CriticalSectionGuard hold(CRITSECT_SOUND_OCCLUSION);
    Sys_OcclusionEvent()->Set();
  }
  // The thread leaves at its next look at the running flag; nothing of it outlives the sound system.
  Sys_JoinThread(THREAD_OCCLUSION);
  g_issued = 0;
  g_completed = 0;
}

void SND_ResetOcclusion() {
  // Taking the lock waits out a pass in progress; a snapshot handed over but not yet begun finds no
  // request left, so nothing traces the world of the level that ends.
  CriticalSectionGuard hold(CRITSECT_SOUND_OCCLUSION);
  ClearRequests();
  g_issued = 0;
  g_completed = 0;
}

bool SND_OcclusionIdle() { return g_issued.load() == g_completed.load(); }

const snd_occlusion_request_t &SND_OcclusionRequest(int channel) { return g_requests[channel]; }

void SND_UpdateOcclusionRequests() {
  if (!g_running.load()) return;
  if (g_issued.load() != g_completed.load() || !Sys_TryEnterCriticalSection(CRITSECT_SOUND_OCCLUSION)) {
    ++g_waitingFrames;
    return;
  }
  int written = 0;
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    snd_occlusion_request_t &request = g_requests[c];
    snd_channel_t &channel = g_snd.chaninfo[c];
    if (!SND_IsChannelActive(c) || !channel.alias || !SND_Is3DAlias(channel.alias)) {
      request.handle = -1;
      request.traceHint = 0;
      continue;
    }
    if (request.handle == channel.handle) {
      channel.occlusion.target = request.result;
      if (channel.occlusion.rate == 0) channel.occlusion.current = request.result;
    } else {
      // A new sound on this channel starts without the last one's blocker.
      request.traceHint = 0;
    }
    request.handle = channel.handle;
    memcpy(request.listener, g_snd.listeners[channel.listener].origin, sizeof(request.listener));
    memcpy(request.source, channel.origin, sizeof(request.source));
    request.result = 0;
    ++written;
  }
  if (written) {
    g_traceSnapshot = Dvar_GetBoolByName("snd_losOcclusion");
    g_issued.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (g_running.load()) Sys_OcclusionEvent()->Set();
  }
  if (g_waitingFrames > WAITING_FRAMES_WARNING)
    Com_Printf(CON_CHANNEL_SOUND,
               "PERFORMANCE WARNING: occlusion thread is tracing when client wants to update for %d frames...\n",
               static_cast<int>(g_waitingFrames));
  g_waitingFrames = 0;
  Sys_LeaveCriticalSection(CRITSECT_SOUND_OCCLUSION);
}
