// Baselines of the engine core: an idle dedicated frame (no server running) and printing to the log.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "database/database_public.h"
#include "dedicated_start.h"
#include "host/host_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
void StartDedicated() {
  static bool started;
  if (started) return;
  started = true;
  // Logs go to the scratch folder.
  vkbench::StartDedicatedProcess("+set logfile 1");
}
}  // namespace

// One whole idle dedicated frame, its pacing included (a dedicated frame waits for at least 1 ms).
static void BM_IdleDedicatedFrame(benchmark::State &state) {
  StartDedicated();
  for (auto _ : state) Com_RunFrame();
}
BENCHMARK(BM_IdleDedicatedFrame)->Unit(benchmark::kMicrosecond);

// The same frame's work without the pacing wait: the event pump, the command buffers, the server
// frame and the frame-time rules.
static void BM_IdleDedicatedFrameWork(benchmark::State &state) {
  StartDedicated();
  for (auto _ : state) {
    Com_EventLoop();
    Cbuf_Execute(0, 0);
    Cbuf_ExecuteServerBuffer();
    benchmark::DoNotOptimize(Com_ModifyFrameMsec(1));
    Com_CheckDedicatedChange();
  }
}
BENCHMARK(BM_IdleDedicatedFrameWork);

// One line printed on the log-only channel with logfile 1 (buffered writes through the file layer).
static void BM_ComPrintfToLog(benchmark::State &state) {
  StartDedicated();
  int i = 0;
  for (auto _ : state) Com_Printf(CON_CHANNEL_LOGFILEONLY, "frame %d: nothing to report here\n", ++i);
}
BENCHMARK(BM_ComPrintfToLog);

// The same line with logfile 2 (flushed after every write).
static void BM_ComPrintfToLogSync(benchmark::State &state) {
  StartDedicated();
  Dvar_SetInt(com_logfile, 2);
  int i = 0;
  for (auto _ : state) Com_Printf(CON_CHANNEL_LOGFILEONLY, "frame %d: nothing to report here\n", ++i);
  Dvar_SetInt(com_logfile, 1);
}
BENCHMARK(BM_ComPrintfToLogSync);

// Reference: the C library's own formatted write to a buffered file.
static void BM_ReferenceFprintf(benchmark::State &state) {
  StartDedicated();
  FILE *f = fopen("reference.log", "wb");
  int i = 0;
  for (auto _ : state) fprintf(f, "frame %d: nothing to report here\n", ++i);
  fclose(f);
}
BENCHMARK(BM_ReferenceFprintf);
