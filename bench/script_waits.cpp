// Waiting threads: a notify delivered to 10,000 waiting threads (delivery alone, and delivery plus
// their resumption), and 10,000 threads that each wait one frame, run for 100 frames. The
// figure to read is ns per resumed (or woken) thread.
#include <benchmark/benchmark.h>

#include "../tests/script/scr_asm.h"
#include "../tests/script/scr_shared.h"
#include "script/scr_local.h"
#include "script/scr_threads.h"
#include "script/script_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kThreads = 10000;
constexpr int kFrames = 100;

// A listener ends after one notify, so each iteration has to start new ones, while a frames thread
// loops until it is freed from outside.
const char *const kProgram = R"(
listener:
  CheckNoExtraArgs
  NewLocal got
  PushString "go"
  PushLevel
  Waittill
  BindWaittillParam 0
  DropArgs
  End
notifier:
  NewParamLocal a1
  CheckNoExtraArgs
  PushArgsMark
  PushLocal0
  PushString "go"
  PushLevel
  Notify
  End
frames:
  CheckNoExtraArgs
top:
  PushFloat 0.05
  Wait
  LoopBack top
)";

ScrAsm *g_asm;

void Setup() {
  // The library may call a benchmark function several times, so the instance and program are built
  // once and shared by all three benchmarks.
  if (g_asm) return;
  ScrTestFreshInstance(kInst);
  g_asm = new ScrAsm(kInst);
  g_asm->Load(kProgram);
}

void StartThreads(const char *label, int n) {
  const uint32_t handle = g_asm->Handle(label);
  // Only the returned thread handle is given up here; the thread itself stays suspended at its
  // wait.
  for (int i = 0; i < n; i++) Scr_FreeThread(kInst, Scr_ExecThread(kInst, handle, 0));
}

void Notify() {
  // The argument must be on the stack before the thread starts; the count of 1 below matches it,
  // and the notifier passes it on as a1.
  Scr_PushInt(kInst, 7);
  Scr_FreeThread(kInst, Scr_ExecThread(kInst, g_asm->Handle("notifier"), 1));
}

inline benchmark::Counter NsPer(double n) {
  // The inverted rate is time / (n * iterations), in seconds: 2 ms per iteration over 10,000
  // threads gives 200 ns.
  return benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NotifyDelivery10kWaiters(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    state.PauseTiming();
    StartThreads("listener", kThreads);
    state.ResumeTiming();
    Notify();  // every waiter moves into the current tick with the argument appended
    state.PauseTiming();
    // Lets the woken listeners run to their end, untimed, so that none pile up for the next
    // iteration.
    Scr_RunFrameThreads(kInst);
    state.ResumeTiming();
  }
  state.counters["ns/thread"] = NsPer(kThreads);
}

void BM_NotifyAndResume10kWaiters(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    state.PauseTiming();
    StartThreads("listener", kThreads);
    state.ResumeTiming();
    Notify();
    Scr_RunFrameThreads(kInst);
  }
  state.counters["ns/thread"] = NsPer(kThreads);
}

void BM_WaitOneFrame10kThreads100Frames(benchmark::State &state) {
  Setup();
  StartThreads("frames", kThreads);
  Scr_RunFrameThreads(kInst);
  for (auto _ : state) {
    for (int f = 0; f < kFrames; f++) Scr_RunFrameThreads(kInst);
  }
  // One iteration resumes 10,000 * 100 = 1,000,000 threads.
  state.counters["ns/thread"] = NsPer((double)kThreads * kFrames);
  // These threads never end by themselves; left alive, they would add to the load of the next run.
  Scr_FreeAllThreads(kInst, true);
  Scr_AllocRootObjects(kInst);
}

}  // namespace

BENCHMARK(BM_NotifyDelivery10kWaiters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotifyAndResume10kWaiters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitOneFrame10kThreads100Frames)->Unit(benchmark::kMillisecond);
