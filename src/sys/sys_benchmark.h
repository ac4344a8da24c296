#pragma once
// Benchmark automation: with "-openautomate" on the command line the program serves an outside
// benchmark harness's commands before the game starts (publishing and applying its graphics options,
// listing its benchmarks), then starts the game normally or runs one benchmark map.
//
// Start-up calls OA_CheckCommandLine once, before it copies the command line; when the text it returns
// is not empty, OA_BuildBenchmarkCommandLine gives the text to append to the command line. When a run
// that the harness started ends with quit and OA_QuitReturnsToCommandLoop() is true, the process does
// not exit: once the shutdown is done, OA_ContinueCommandLoop serves the harness's next commands and
// returns only when the game is to start again (with a new benchmark text); otherwise it ends the
// process.
#include "sys/sys_public.h"
#include "universal/universal_public.h"

constexpr int OA_OPTION_COUNT = 10;
constexpr int OA_MAX_OPTION_VALUES = 16;

struct benchmark_option_t {
  int id;
  int type;  // oa_option_type_t
  char dvarName[56];
  char label[60];
  char values[OA_MAX_OPTION_VALUES][64];
  int valueCount;
  int intMin, intMax;
  float floatMin, floatMax;
};

extern const benchmark_option_t g_benchmarkOptions[OA_OPTION_COUNT];

// Process exit codes of the command loop.
enum oa_exit_code_t : int {
  OA_EXIT_DONE = 0,
  OA_EXIT_UNKNOWN_COMMAND = 255,
  OA_EXIT_PUBLISH_FAILED = 254,
  OA_EXIT_REPORT_FAILED = 253,
  OA_EXIT_APPLY_FAILED = 252,
  OA_EXIT_LIST_FAILED = 251,
};

// The command loop without ending the process: -1 when the game is to start (benchmarkText filled or
// empty), else the exit code the process ends with.
int OA_RunCommandLoop(char *benchmarkText);

int OA_PublishOptions();
int OA_ReportCurrentOptions();
int OA_ApplyOptions();
int OA_ListBenchmarks();
