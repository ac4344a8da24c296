// Worker commands: queueing or running at once, full rings, the waits and their order, the run
// gates of the worker threads, the "fx remaining" steps, and producers and takers on many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effects/effects_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"

namespace {
// A record big enough for every type; its first word names the command.
struct Record {
  // The words after the id stay zero, so a type with a record longer than 4 bytes still gets
  // defined contents.
  uint32_t words[WORKER_CMD_MAX_BYTES / 4] = {};
};
Record Cmd(uint32_t id) {
  Record r;
  r.words[0] = id;
  return r;
}

// Guards g_log: a work function runs on whichever thread takes its command, which may be a worker,
// a waiter or the caller of the add.
std::mutex g_logMutex;
std::vector<std::string> g_log;
void Log(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(line);
}
// Swapping empties the log as it is read, so each expectation sees only the lines logged since the
// previous call. SetUp calls it just to drop leftovers.
std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::vector<std::string> out;
  out.swap(g_log);
  return out;
}

// A work function receives only the record, not its type, so the type is baked in as a template
// argument. Type 17 with id 512 logs "17:512".
template <int Type>
void LogWork(const void *record) {
  uint32_t id;
  memcpy(&id, record, 4);
  Log(std::to_string(Type) + ":" + std::to_string(id));
}

// Registers the switch only when it is missing, then sets it either way, so the value takes effect
// whether or not an earlier step registered it.
void SetBool(const char *name, bool value) {
  if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, value, 0, "test");
  Dvar_SetBoolByName(name, value);
}

// Each case starts with no worker threads but with the worker switches on. Commands therefore stay
// in their rings until the test waits for them or starts threads itself, which makes the order of
// the log predictable.
class WorkerCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Sys_InitCriticalSections();
    // As in the program, only the main thread writes the system console.
    Sys_InitMainThread();
    // Ended before the queues are set up again below, so no thread takes from a ring while it is
    // being reset.
    StopWorkers();
    if (!Dvar_FindVar("r_warningRepeatDelay"))
      Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    SetBool("sys_smp_allowed", true);
    SetBool("r_smp_worker", true);
    SetBool("fx_enable", true);
    R_InitWorkerCmdQueues();
    R_ResetWorkerCmdWork();
    // A warning repeats only after a delay, so a print remembered from an earlier case could
    // swallow the one that the full-ring case looks for.
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    // The fx remaining command waits for this event before its camera copy. Left reset, a case
    // that queues no independent effects would have nothing to set it.
    Sys_RenderEvent(5)->Set();
    FX_LeastClearCalls();
    TakeLog();
  }
  void TearDown() override {
    // Commands still queued are run while the work functions of the case are installed; only then
    // are the threads ended and the functions put back.
    R_WaitWorkerCmds();
    StopWorkers();
    R_ResetWorkerCmdWork();
    SetBool("r_smp_worker", true);
    Sys_ForgetMainThread();
    // The switches registered here (SMP allowed, workers on) would make a later case of the
    // process queue its commands for workers that do not run.
    SpineTestEmptyRegistry();
  }
  static void StopWorkers() {
    // Covers every worker slot, not just the started ones: a case may open a gate with no thread
    // behind it, and that gate must be closed again too.
    for (int i = 0; i < WORKER_THREAD_MAX; ++i) {
      R_SuspendWorkerThread(i);
      if (Sys_ThreadExists(THREAD_WORKER0 + i)) {
        // A failed ASSERT returns from this helper only; the calling SetUp, TearDown or test
        // carries on.
        ASSERT_TRUE(Sys_StopThread(THREAD_WORKER0 + i));
      }
    }
  }
  static void StartWorkers(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(R_CreateWorkerThread(i));
      R_ResumeWorkerThread(i);
    }
  }
};

TEST_F(WorkerCmds, TheTableHasTheTypesSizesAndCapacities) {
  struct Row {
    int type;
    const char *name;
    int bytes, entries;
  } rows[] = {{0, "water", 4, 16},          {1, "water sim", 84, 8},       {4, "fx remaining", 32, 1},
              {9, "dpvs ent", 16, 2048},     {14, "skin ent", 4, 1024},     {15, "fx verts", 76, 2},
              {17, "smodelcache", 4, 512},   {19, "zorb physics", 68, 6},   {20, "zorb physics collision", 68, 6}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(R_WorkerCmdName(row.type), row.name);
    EXPECT_EQ(R_WorkerCmdSize(row.type), row.bytes);
    EXPECT_EQ(R_WorkerCmdCapacity(row.type), row.entries);
    const worker_cmd_queue_t &queue = R_WorkerCmdQueue(row.type);
    // The reserve position counts bytes while capacityElements counts entries: for water, 4 bytes
    // x 16 entries start it at 64.
    EXPECT_EQ(queue.reservePos.load(), static_cast<uint32_t>(row.bytes * row.entries)) << "starts at the capacity";
    EXPECT_EQ(queue.capacityElements, static_cast<uint32_t>(row.entries));
  }
}

// At namespace scope because the work is a plain function pointer, so its lambda cannot capture.
// Atomic because the release thread writes it while the test's thread may read it.
std::atomic<bool> g_released{false};

TEST_F(WorkerCmds, WithWorkersOffACommandRunsBeforeTheAddReturnsOnceItsCheckAllows) {
  SetBool("r_smp_worker", false);
  g_released = false;
  R_SetWorkerCmdWork(WRKCMD_WATER, [](const void *record) {
    uint32_t id;
    memcpy(&id, record, 4);
    Log(std::string(g_released.load() ? "after release " : "before release ") + std::to_string(id));
  });
  // Another water rebuild is running: the check refuses until it gives the counter back.
  R_WaterBusyCounter()->store(1);
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before the counter is given back: once the check sees 0, the work is certain to see
    // true. In the other order it could log "before release" although the check did its job.
    g_released = true;
    R_WaterBusyCounter()->store(0);
  });
  const Record cmd = Cmd(7);
  R_AddWorkerCmd(WRKCMD_WATER, &cmd);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"after release 7"}) << "it ran before the add returned, once allowed";
  release.join();
  EXPECT_EQ(R_WaterBusyCounter()->load(), 0) << "the water work gives the counter back";
  EXPECT_EQ(R_WorkerCmdQueue(WRKCMD_WATER).outstanding.load(), 0);
}

TEST_F(WorkerCmds, AFullRingRunsTheCommandOnTheCallerWithTheWarningButSmodelCacheSilently) {
  R_SetWorkerCmdWork(WRKCMD_WATER, LogWork<0>);
  R_SetWorkerCmdWork(WRKCMD_SMODEL_CACHE, LogWork<17>);
  PrintCapture capture;
  // Ids 0 to 15 fill the 16 entries, and with no worker running they stay there.
  for (uint32_t i = 0; i < 16; ++i) {
    const Record cmd = Cmd(i);
    R_AddWorkerCmd(WRKCMD_WATER, &cmd);
  }
  EXPECT_TRUE(TakeLog().empty()) << "16 fit";
  const Record water17 = Cmd(16);
  R_AddWorkerCmd(WRKCMD_WATER, &water17);
  // The command that found no room overtakes the 16 queued before it, so a full ring gives up the
  // order of the commands.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"0:16"}) << "the 17th runs on the caller";
  EXPECT_NE(capture.Text().find("worker command size exceeded for type 0\n"), std::string::npos);
  EXPECT_EQ(R_WorkerCmdQueue(WRKCMD_WATER).outstanding.load(), 16);

  PrintCapture quiet;
  // One more than the 512 entries: ids 0 to 511 are queued and id 512 runs at once.
  for (uint32_t i = 0; i < 513; ++i) {
    const Record cmd = Cmd(i);
    R_AddWorkerCmd(WRKCMD_SMODEL_CACHE, &cmd);
  }
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"17:512"});
  EXPECT_EQ(quiet.Text().find("exceeded"), std::string::npos) << "no warning for the static-model cache";
  R_WaitWorkerCmds();
  // The two commands run by the caller were already taken from the log, so 528 lines remain: 16 of
  // water and 512 of the static-model cache.
  EXPECT_EQ(TakeLog().size(), 16u + 512u) << "every queued command runs once";
}

TEST_F(WorkerCmds, AWaitWithNothingOutstandingReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  for (int type = 0; type < WRKCMD_COUNT; ++type) R_WaitWorkerCmdsOfType(type);
  // The 20 ms cover the waits for all types together, not each one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(WorkerCmds, ASecondFxRemainingRunsOnTheCallerAndTypeTwentyDoesNothing) {
  R_SetWorkerCmdWork(WRKCMD_FX_REMAINING, LogWork<4>);
  const Record first = Cmd(1), second = Cmd(2);
  // This ring has a single entry: the first command fills it, so the second runs inside its add
  // and is logged before the first.
  R_AddWorkerCmd(WRKCMD_FX_REMAINING, &first);
  R_AddWorkerCmd(WRKCMD_FX_REMAINING, &second);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"4:2"});
  R_WaitWorkerCmdsOfType(WRKCMD_FX_REMAINING);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"4:1"});

  // Type 20 has no work: queued or at once, nothing happens and nothing stays outstanding.
  const Record collision = Cmd(3);
  R_AddWorkerCmd(WRKCMD_PHYSICS_COLLISION, &collision);
  R_WaitWorkerCmds();
  SetBool("r_smp_worker", false);
  R_AddWorkerCmd(WRKCMD_PHYSICS_COLLISION, &collision);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_TRUE(R_AllWorkerQueuesIdle());
}

TEST_F(WorkerCmds, AWaiterRunsItsTypeFirstThenTheRestInAscendingOrder) {
  R_SetWorkerCmdWork(2, LogWork<2>);
  R_SetWorkerCmdWork(5, LogWork<5>);
  R_SetWorkerCmdWork(7, LogWork<7>);
  R_SetWorkerCmdWork(9, LogWork<9>);
  // Queued as types 9, 7, 5, 2, 7, so neither the order of the adds nor the ids match the expected
  // order. The wait for type 7 gives ids 2 and 5, oldest first; the general wait then takes types
  // 2, 5 and 9, with ids 4, 3 and 1.
  const Record a = Cmd(1), b = Cmd(2), c = Cmd(3), d = Cmd(4), e = Cmd(5);
  R_AddWorkerCmd(9, &a);
  R_AddWorkerCmd(7, &b);
  R_AddWorkerCmd(5, &c);
  R_AddWorkerCmd(2, &d);
  R_AddWorkerCmd(7, &e);
  R_WaitWorkerCmdsOfType(7);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"7:2", "7:5"})) << "the awaited type, then it stops";
  R_WaitWorkerCmds();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"2:4", "5:3", "9:1"}));
}

TEST_F(WorkerCmds, AGatedWorkerRunsNothingUntilItsGateOpens) {
  std::atomic<int> ran{0};
  // The lambda cannot capture, so it reaches the local count through a static pointer that is set
  // anew on each run.
  static std::atomic<int> *counter;
  counter = &ran;
  R_SetWorkerCmdWork(WRKCMD_DPVS_ENT, [](const void *) { ++*counter; });
  ASSERT_TRUE(R_CreateWorkerThread(0));
  R_ResumeWorkerThread(0);
  R_SuspendWorkerThread(0);
  const Record cmd = Cmd(1);
  R_AddWorkerCmd(WRKCMD_DPVS_ENT, &cmd);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ran.load(), 0);
  // Still outstanding: the command was held back, not lost.
  EXPECT_EQ(R_WorkerCmdQueue(WRKCMD_DPVS_ENT).outstanding.load(), 1);
  R_ResumeWorkerThread(0);
  // Polls for about two seconds at least, ending as soon as the command has run. Calling one of
  // the R_Wait functions instead would run the command on this thread and hide a worker that never
  // takes it.
  for (int i = 0; i < 2000 && ran.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran.load(), 1) << "the open worker takes it without anyone waiting";
}

TEST_F(WorkerCmds, FxRemainingRunsItsStepsInOrder) {
  SetBool("r_smp_worker", false);
  static std::vector<std::string> *steps;
  std::vector<std::string> seen;
  steps = &seen;
  // The hooks are global, so the whole table is saved and put back right after the add, before any
  // assertion can leave the test.
  const gfx_hooks_t saved = gfx_hooks;
  gfx_hooks.effectsFrameWork = [](int localClientNum) { steps->push_back("frame work " + std::to_string(localClientNum)); };
  fx_remaining_cmd_t cmd{};
  cmd.localClientNum = 0;
  cmd.flag = 1;
  cmd.value = 0.5f;
  R_AddWorkerCmd(WRKCMD_FX_REMAINING, &cmd);
  gfx_hooks = saved;
  const fx_least_calls_t &calls = FX_LeastCalls();
  // Copied into strings because calls refers to the shared record, which is cleared further down.
  std::vector<std::string> fx(calls.names, calls.names + calls.count);
  EXPECT_EQ(fx, (std::vector<std::string>{"FX_UpdateEffects 0", "FX_CopyCameraForDraw", "FX_GenerateMarkVerts",
                                          "FX_PrepareDrawLists", "FX_BuildVertsCmd", "FX_GenerateVerts"}));
  EXPECT_EQ(seen, std::vector<std::string>{"frame work 0"});
  // The frame work comes between the update and the camera copy.
  FX_LeastClearCalls();
  // The first hook wrote to a list of its own, which cannot show its place among the effects
  // calls. This one makes a recorded call, so it turns up at index 1, between the update and the
  // camera copy.
  gfx_hooks.effectsFrameWork = [](int) { FX_UpdateSpotLight(nullptr); };
  R_AddWorkerCmd(WRKCMD_FX_REMAINING, &cmd);
  gfx_hooks = saved;
  const fx_least_calls_t &again = FX_LeastCalls();
  ASSERT_GE(again.count, 3);
  EXPECT_STREQ(again.names[1], "FX_UpdateSpotLight");
  EXPECT_STREQ(again.names[2], "FX_CopyCameraForDraw");
}

TEST_F(WorkerCmds, FxRemainingWaitsForTheIndependentEffects) {
  // The independent effects reset the event when queued and set it when done; the rest waits.
  Sys_RenderEvent(5)->Reset();
  SetBool("r_smp_worker", false);
  fx_remaining_cmd_t cmd{};
  // With workers off, this add runs the independent effects on the late thread and sets the event
  // there, while the main thread is held inside its own add.
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fx_remaining_cmd_t independent{};
    R_AddWorkerCmd(WRKCMD_FX_NON_DEPENDENT, &independent);
  });
  R_AddWorkerCmd(WRKCMD_FX_REMAINING, &cmd);
  // Joined before the calls are read, so the late thread no longer adds to them.
  late.join();
  const fx_least_calls_t &calls = FX_LeastCalls();
  std::vector<std::string> fx(calls.names, calls.names + calls.count);
  ASSERT_GE(fx.size(), 3u);
  EXPECT_EQ(fx[0], "FX_UpdateEffects 0");
  EXPECT_EQ(fx[1], "FX_UpdateEffects 1") << "the camera copy waited for the independent effects";
  EXPECT_EQ(fx[2], "FX_CopyCameraForDraw");
}

TEST_F(WorkerCmds, PhysicsJobsCallTheirFunctionWithTheirRecord) {
  // The record begins with a function pointer, hence the alignment.
  alignas(8) uint8_t job[PHYS_JOB_BYTES] = {};
  phys_job_function_t function = [](void *record) {
    const uint8_t *bytes = static_cast<const uint8_t *>(record);
    Log("job " + std::to_string(bytes[PHYS_JOB_BYTES - 1]));
  };
  memcpy(job, &function, sizeof(function));
  // The last byte of the record carries the mark, so the job shows that the full length reached it
  // and not just the pointer at the front.
  job[PHYS_JOB_BYTES - 1] = 42;
  R_AddPhysicsWorkerCmd(job);
  R_WaitPhysicsWorkerCmds();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"job 42"});
}

// Every command carries a unique id; each run marks it. Some works queue further commands.
constexpr int kProducers = 3;
constexpr int kPerProducer = 3000;
// Ids come in separate ranges: 0 to 8999 from the producers, 9000 upward for the children, and the
// top 64 (17936 to 17999) for the fx remaining commands. A third of 9000 makes 3000 children,
// which end at 11999, well below the top range.
constexpr int kIds = kProducers * kPerProducer * 2;
std::atomic<int> g_runs[kIds];
std::atomic<int> g_nextChild{kProducers * kPerProducer};

void CountingWork(const void *record) {
  uint32_t id;
  memcpy(&id, record, 4);
  if (id < static_cast<uint32_t>(kIds)) ++g_runs[id];
  // A third of the first-generation commands queue one more (a worker is then the producer).
  if (id < static_cast<uint32_t>(kProducers * kPerProducer) && id % 3 == 0) {
    const Record child = Cmd(static_cast<uint32_t>(g_nextChild++));
    // Types 5 to 11 only, so a child is never an fx remaining command; id 9 gives 9 % 7 + 5 = 7.
    // If that ring is full the child runs right here inside its parent, but its id is past the
    // first generation, so it queues nothing and the nesting stops at one level.
    R_AddWorkerCmd(static_cast<int>(id % 7 + 5), &child);
  }
}

TEST_F(WorkerCmds, ProducersAndTakersOnManyThreadsRunEveryCommandOnce) {
  // Cleared because the counters are global and would keep the counts of an earlier run in the
  // same process.
  for (auto &runs : g_runs) runs = 0;
  g_nextChild = kProducers * kPerProducer;
  for (int type = 0; type < WRKCMD_COUNT; ++type) R_SetWorkerCmdWork(type, CountingWork);
  StartWorkers(4);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const uint32_t id = static_cast<uint32_t>(p * kPerProducer + i);
        // Every type but the fx remaining one, whose check waits for types 2 and 3.
        int type = static_cast<int>(id % WRKCMD_COUNT);
        // Id 4 would map to fx remaining, so it goes to "dpvs ent" instead.
        if (type == WRKCMD_FX_REMAINING) type = WRKCMD_DPVS_ENT;
        const Record cmd = Cmd(id);
        R_AddWorkerCmd(type, &cmd);
        // Six times per producer, at i = 499, 999 and so on up to 2999, the producer waits for the
        // type it just added and so becomes a taker while the others still add.
        if (i % 500 == 499) R_WaitWorkerCmdsOfType(type);
      }
    });
  }
  // The main thread produces too, then helps.
  for (uint32_t i = 0; i < 64; ++i) {
    // Counts down from id 17999. These ids lie outside the first generation, so they queue no
    // children.
    const Record cmd = Cmd(static_cast<uint32_t>(kIds - 1 - i));
    R_AddWorkerCmd(WRKCMD_FX_REMAINING, &cmd);
  }
  // Joined first, so the wait below cannot finish while a producer still has commands to add.
  for (std::thread &producer : producers) producer.join();
  R_WaitWorkerCmds();
  // A taker's claim that finds nothing lowers the available count and then gives it back, so
  // workers still polling show it a step below 0 for a moment: it reads exact once they are ended.
  StopWorkers();
  // Runs over the ids given out, children included. A count of 0 is a lost command, and 2 or more
  // is one taken twice.
  for (int id = 0; id < g_nextChild.load(); ++id) ASSERT_EQ(g_runs[id].load(), 1) << "command " << id;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(g_runs[kIds - 1 - i].load(), 1);
  for (int type = 0; type < WRKCMD_COUNT; ++type) {
    EXPECT_EQ(R_WorkerCmdQueue(type).outstanding.load(), 0) << "type " << type;
    EXPECT_EQ(R_WorkerCmdQueue(type).available.load(), 0) << "type " << type;
  }
  EXPECT_EQ(R_WaterBusyCounter()->load(), 0);
}
}  // namespace

namespace {
// Creates no threads: only the gates and the modified flags of the settings are looked at.
TEST_F(WorkerCmds, ChangedWorkerSettingsOpenAndCloseTheGates) {
  Dvar_RegisterInt("r_smp_worker_threads", 2, 2, 8, 0, "Number of worker threads");
  Dvar_RegisterBool("r_smp_worker_thread0", true, 0, "Enable worker thread");
  Dvar_RegisterBool("r_smp_worker_thread1", true, 0, "Enable worker thread");
  // Cleared after registration so that only the change made below counts as one.
  for (const char *name : {"r_smp_worker_thread0", "r_smp_worker_thread1"}) Dvar_FindVar(name)->modified = false;
  R_ResumeWorkerThread(0);
  R_ResumeWorkerThread(1);
  Dvar_SetBoolByName("r_smp_worker_thread1", false);
  R_ApplyWorkerThreadEnables();
  EXPECT_TRUE(R_WorkerThreadRunning(0)) << "an unchanged setting leaves its worker alone";
  EXPECT_FALSE(R_WorkerThreadRunning(1));
  // Applying a setting clears its flag, so the next apply acts only on a newer change, such as the
  // one that follows.
  EXPECT_FALSE(Dvar_FindVar("r_smp_worker_thread1")->modified);
  Dvar_SetBoolByName("r_smp_worker_thread1", true);
  R_ApplyWorkerThreadEnables();
  EXPECT_TRUE(R_WorkerThreadRunning(1));
}
}  // namespace
