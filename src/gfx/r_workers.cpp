// Worker threads and worker commands. Producers reserve ring elements with atomic adds and publish
// them in reservation order; takers claim through the available count and advance the read index
// by compare-exchange. Records are copied word by word through atomic references, so a taker that
// reads an element a late producer is refilling (its compare-exchange then fails) races with
// nothing.
#include "gfx/r_workers.h"

#include <cstring>

#include "effects/effects_public.h"
#include "gfx/gfx_device.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_visibility.h"
#include "gfx/r_water.h"
#include "gfx/r_water_sim.h"
#include "gfx/r_warnings.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
struct worker_cmd_type_info_t {
  const char *name;
  uint32_t bytes;
  uint32_t entries;
};
// Looked up by command type, so the rows must keep the enum's order. Row 1, the water sim, has 8
// slots of 84 bytes: a 672-byte ring.
constexpr worker_cmd_type_info_t kTypes[WRKCMD_COUNT] = {
    {"water", 4, 16},           {"water sim", 84, 8},       {"fx spot light", 32, 1},
    {"fx non dependent", 32, 1}, {"fx remaining", 32, 1},   {"cell static", 24, 256},
    {"cell scene ent", 16, 512}, {"cell dyn model", 16, 512}, {"cell dyn brush", 16, 512},
    {"dpvs ent", 16, 2048},      {"add scene ent", 4, 1},   {"spot shadow ent", 8, 256},
    {"cookie", 16, 1},           {"bound ent", 4, 256},     {"skin ent", 4, 1024},
    {"fx verts", 76, 2},         {"mark verts", 32, 1},     {"smodelcache", 4, 512},
    {"skin model", 32, 1024},    {"zorb physics", 68, 6},   {"zorb physics collision", 68, 6},
};
// Records travel as 32-bit words through stack buffers of WORKER_CMD_MAX_BYTES. A size that is no
// multiple of 4 would lose its tail, and a larger one would overrun the buffers.
constexpr bool TableFits() {
  for (const worker_cmd_type_info_t &type : kTypes)
    if (type.bytes > WORKER_CMD_MAX_BYTES || type.bytes % 4 != 0 || type.bytes == 0) return false;
  return true;
}
static_assert(TableFits(), "worker command records are whole words of at most 192 bytes");
constexpr uint32_t StorageWords() {
  uint32_t words = 0;
  for (const worker_cmd_type_info_t &type : kTypes) words += type.bytes * type.entries / 4;
  return words;
}

uint32_t g_storage[StorageWords()];
worker_cmd_queue_t g_queues[WRKCMD_COUNT];
worker_cmd_work_t g_work[WRKCMD_COUNT];

std::atomic<int> g_sleepers{0};
// The awaited type of the main thread [0] and of every other thread [1]; -1 for none.
std::atomic<int> g_preferred[2] = {-1, -1};
// 1 while a water rebuild is claimed or running. CanRunNow raises it; R_ProcessWorkerCmd or
// LostRace gives it back.
std::atomic<int> g_waterBusy{0};
std::atomic<bool> g_workerGate[WORKER_THREAD_MAX];
// Threads are created suspended. This records that the one system resume has been spent;
// afterwards the gate alone controls the worker.
std::atomic<bool> g_workerStarted[WORKER_THREAD_MAX];

constexpr int kWorkerWakeEvent = 4;
constexpr int kEffectsDoneEvent = 5;
Sys_Event *WorkerWake() { return Sys_RenderEvent(kWorkerWakeEvent); }
Sys_Event *EffectsDone() { return Sys_RenderEvent(kEffectsDoneEvent); }

bool DvarOn(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->type == DVAR_TYPE_BOOL && dvar->current.enabled;
}
bool SmpAllowed() { return DvarOn("sys_smp_allowed"); }

void WakeSleepers() {
  if (g_sleepers.load() > 0) WorkerWake()->Set();
}

// Sleeping in a worker wait, also when a stop request unwinds the wait.
struct SleeperScope {
  SleeperScope() { ++g_sleepers; }
  ~SleeperScope() { --g_sleepers; }
  SleeperScope(const SleeperScope &) = delete;
  SleeperScope &operator=(const SleeperScope &) = delete;
};

// The frame's fence has passed when the record has none; the records carry no fence query yet.
bool FrameFencePassed() { return true; }

// More than a test for water: success also claims g_waterBusy, so it must be followed by
// R_ProcessWorkerCmd or LostRace, or later rebuilds stay blocked. The remaining effects are held
// back until the spot light and non-dependent commands have finished, not merely been taken.
bool CanRunNow(int type) {
  switch (type) {
    case WRKCMD_WATER: {
      int idle = 0;
      return g_waterBusy.compare_exchange_strong(idle, 1);
    }
    case WRKCMD_FX_REMAINING:
      return g_queues[WRKCMD_FX_SPOT_LIGHT].outstanding.load() == 0 &&
             g_queues[WRKCMD_FX_NON_DEPENDENT].outstanding.load() == 0;
    case WRKCMD_WATER_SIM:
    case WRKCMD_FX_VERTS:
    case WRKCMD_MARK_VERTS:
    case WRKCMD_SMODEL_CACHE:
    case WRKCMD_SKIN_MODEL:
      return FrameFencePassed();
    default:
      return true;
  }
}

void LostRace(int type) {
  if (type == WRKCMD_WATER) g_waterBusy.fetch_sub(1);
}

// Takes and runs one command of a type; false when none could be taken.
bool TakeAndRun(int type) {
  worker_cmd_queue_t &queue = g_queues[type];
  // The old value decides: with one command left, the first taker sees 1 and goes on, while a
  // second sees 0, puts its decrement back and leaves.
  if (queue.available.fetch_sub(1, std::memory_order_acquire) <= 0) {
    queue.available.fetch_add(1);
    return false;
  }
  alignas(16) uint32_t local[WORKER_CMD_MAX_BYTES / 4];
  uint64_t taken = queue.readIndex.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t index = static_cast<uint32_t>(taken % queue.capacityElements);
    const uint32_t *element = queue.buffer + index * queue.elementSize / 4;
    for (uint32_t i = 0; i < queue.elementSize / 4; ++i)
      local[i] = std::atomic_ref<uint32_t>(const_cast<uint32_t &>(element[i])).load(std::memory_order_relaxed);
    // Asked before the slot is taken, so a command that may not run yet stays at the head of its
    // ring.
    if (!CanRunNow(type)) {
      queue.available.fetch_add(1);
      return false;
    }
    // Success proves the slot still held this command while it was copied. On failure, taken is
    // reloaded with the current count and the loop copies the new head.
    if (queue.readIndex.compare_exchange_strong(taken, taken + 1, std::memory_order_acq_rel)) break;
    LostRace(type);
  }
  R_ProcessWorkerCmd(type, local);
  // Lowered after the work has run, because the waits and the ring's admission check count a
  // running command as outstanding. The wake that follows lets sleepers test their predicates
  // again.
  queue.outstanding.fetch_sub(1, std::memory_order_acq_rel);
  WakeSleepers();
  return true;
}

int ThreadKind() { return Sys_IsMainThread() ? 0 : 1; }

// One helping round; stops as soon as the predicate (when given) holds. True when anything ran.
bool HelpRound(bool (*predicate)()) {
  // The reset comes before the scan so that a signal raised during it survives to the next wait; a
  // reset afterwards could wipe it out.
  WorkerWake()->Reset();
  bool ranAny = false;
  bool ran;
  // Passes repeat until one runs nothing, since a finished command can queue more work or release
  // a held type.
  do {
    ran = false;
    int preferred = g_preferred[0].load();
    if (preferred < 0) preferred = g_preferred[1].load();
    if (preferred >= 0 && g_queues[preferred].available.load() > 0) {
      while (TakeAndRun(preferred)) {
        ran = ranAny = true;
        if (predicate && predicate()) return true;
      }
    }
    for (int type = 0; type < WRKCMD_COUNT; ++type) {
      if (g_queues[type].available.load() <= 0) continue;
      while (TakeAndRun(type)) {
        ran = ranAny = true;
        if (predicate && predicate()) return true;
      }
    }
  } while (ran);
  return ranAny;
}

// --- The works of the types this subsystem owns; the rest belong to later work -------------------
void NoWork(const void *) {}

// The water rebuild's record names a water map by index.
void WaterWork(const void *record) { R_WaterUpdateCmd(record); }

void FxSpotLightWork(const void *record) {
  fx_system_t *system;
  memcpy(&system, record, sizeof(system));
  FX_UpdateSpotLight(system);
}

// The event is set with effects switched off too, because R_ProcessRemainingEffects waits for it
// without regard to that setting.
void FxNonDependentWork(const void *record) {
  fx_system_t *system;
  memcpy(&system, record, sizeof(system));
  if (DvarOn("fx_enable")) FX_UpdateEffects(system, 1);
  EffectsDone()->Set();
}

void FxRemainingWork(const void *record) {
  fx_remaining_cmd_t cmd;
  memcpy(&cmd, record, sizeof(cmd));
  R_ProcessRemainingEffects(&cmd);
}

void FxVertsWork(const void *record) {
  FX_GenerateVerts(record);
  R_AddLeastEffectSprites();
}
void MarkVertsWork(const void *record) {
  FX_GenerateMarkVerts(record);
  R_AddLeastEffectMarks();
}

void PhysicsWork(const void *record) {
  // The job's function takes its own record, which it may change: give it a copy of its own.
  alignas(8) uint8_t job[PHYS_JOB_BYTES];
  memcpy(job, record, sizeof(job));
  phys_job_function_t function;
  memcpy(&function, job, sizeof(function));
  if (function) function(job);
}

// Indexed by command type like kTypes. These are the defaults that g_work falls back to when a
// replacement is removed.
constexpr worker_cmd_work_t kOwnWork[WRKCMD_COUNT] = {
    WaterWork,  R_WaterSimStep, FxSpotLightWork, FxNonDependentWork, FxRemainingWork, R_CellStaticWorker, R_CellSceneEntCmd,
    R_CellDynModelCmd, R_CellDynBrushCmd, NoWork,          R_AddSceneEntitiesCamera, NoWork,    R_ShadowCookieCmd,
    R_BoundSceneEntity_Worker, R_SkinSceneEntity_Worker, FxVertsWork, MarkVertsWork, R_StaticModelCacheFill, NoWork, PhysicsWork, NoWork,
};

bool g_queuesReady;
}  // namespace

const char *R_WorkerCmdName(int type) { return type >= 0 && type < WRKCMD_COUNT ? kTypes[type].name : ""; }
int R_WorkerCmdSize(int type) { return static_cast<int>(kTypes[type].bytes); }
int R_WorkerCmdCapacity(int type) { return static_cast<int>(kTypes[type].entries); }
const worker_cmd_queue_t &R_WorkerCmdQueue(int type) { return g_queues[type]; }

// A null work puts the type's own function back. g_work is plain memory, so swap entries while no
// thread can be running commands.
worker_cmd_work_t R_SetWorkerCmdWork(int type, worker_cmd_work_t work) {
  const worker_cmd_work_t previous = g_work[type];
  g_work[type] = work ? work : kOwnWork[type];
  return previous;
}

void R_ResetWorkerCmdWork() {
  for (int type = 0; type < WRKCMD_COUNT; ++type) g_work[type] = kOwnWork[type];
}

// Drops whatever is queued without running it, so no producer or taker may be active. Installed
// work functions survive a repeat call; the defaults go in the first time through.
void R_InitWorkerCmdQueues() {
  uint32_t *next = g_storage;
  for (int type = 0; type < WRKCMD_COUNT; ++type) {
    worker_cmd_queue_t &queue = g_queues[type];
    queue.elementSize = kTypes[type].bytes;
    queue.capacityBytes = kTypes[type].bytes * kTypes[type].entries;
    queue.capacityElements = kTypes[type].entries;
    // Each type keeps a buffer of its own, the unused collision type too: a record queued for it
    // could otherwise overwrite a queued physics job.
    queue.buffer = next;
    next += queue.capacityBytes / 4;
    queue.readIndex = 0;
    queue.commitPos = 0;
    queue.outstanding = 0;
    queue.available = 0;
    // Starts one lap up because the reservation that lands on offset 0 subtracts a lap. In the
    // 672-byte water sim ring the first add returns 672, which is offset 0, and leaves 756; the
    // subtraction makes that 84. From a start of 0 it would wrap below zero and upset the modulo.
    queue.reservePos = queue.capacityBytes;
  }
  g_sleepers = 0;
  g_preferred[0] = -1;
  g_preferred[1] = -1;
  g_waterBusy = 0;
  if (!g_queuesReady) R_ResetWorkerCmdWork();
  g_queuesReady = true;
}

void R_ProcessWorkerCmd(int type, const void *record) {
  WakeSleepers();
  g_work[type](record);
  // The water rebuild gives the counter back when it is done.
  if (type == WRKCMD_WATER) g_waterBusy.store(0);
}

// Queues a copy of the record, or runs the command on the calling thread when workers are switched
// off or the ring is full. The record must hold the type's full element size and may be discarded
// on return.
void R_AddWorkerCmd(int type, const void *record) {
  if (type < 0 || type >= WRKCMD_COUNT) return;
  if (!g_queuesReady) R_InitWorkerCmdQueues();
  worker_cmd_queue_t &queue = g_queues[type];
  if (DvarOn("r_smp_worker") && SmpAllowed()) {
    // Counting first admits at most a ring's worth of commands. With the single slot of the
    // remaining effects, the first producer gets 0 and queues; a second gets 1 and falls through
    // to run its own command.
    const int32_t old = queue.outstanding.fetch_add(1, std::memory_order_acq_rel);
    if (old < static_cast<int32_t>(queue.capacityElements)) {
      const uint32_t position = queue.reservePos.fetch_add(queue.elementSize);
      // The modulo keeps the offset right for a producer that reserves between another's add and
      // its lap subtraction: 756 in a 672-byte ring still gives 84.
      const uint32_t offset = position % queue.capacityBytes;
      if (offset == 0) queue.reservePos.fetch_sub(queue.capacityBytes);
      uint32_t *element = queue.buffer + offset / 4;
      const auto *words = static_cast<const uint32_t *>(record);
      alignas(16) uint32_t copy[WORKER_CMD_MAX_BYTES / 4];
      memcpy(copy, words, queue.elementSize);
      for (uint32_t i = 0; i < queue.elementSize / 4; ++i)
        std::atomic_ref<uint32_t>(element[i]).store(copy[i], std::memory_order_relaxed);
      uint32_t next = offset + queue.elementSize;
      if (next == queue.capacityBytes) next = 0;
      for (;;) {
        // A failed exchange overwrites expected, so it is set again on each try. The loop holds
        // this producer until those with earlier slots have published, because available promises
        // an unbroken run of filled slots.
        uint32_t expected = offset;
        if (queue.commitPos.compare_exchange_weak(expected, next, std::memory_order_release,
                                                  std::memory_order_relaxed))
          break;
      }
      queue.available.fetch_add(1, std::memory_order_release);
      WakeSleepers();
      return;
    }
    if (type != WRKCMD_SMODEL_CACHE) R_WarnOncePerFrame(R_WARN_WORKER_CMD_SIZE, type);
    queue.outstanding.fetch_sub(1);
  }
  while (!CanRunNow(type)) Sys_Sleep(1);
  R_ProcessWorkerCmd(type, record);
}

void R_AddPhysicsWorkerCmd(const void *record) { R_AddWorkerCmd(WRKCMD_PHYSICS, record); }
void R_WaitPhysicsWorkerCmds() { R_WaitWorkerCmdsOfType(WRKCMD_PHYSICS); }

// The waiting thread runs queued commands itself, so a wait can finish with no worker gate open.
// The device lock is given up meanwhile, letting other threads take it, and regained if it was
// held.
void R_WaitWorkerCmdsUntil(bool (*predicate)()) {
  const int held = R_ReleaseDeviceLock();
  while (!predicate()) {
    if (HelpRound(predicate)) continue;
    if (predicate()) break;
    SleeperScope sleeping;
    WorkerWake()->Wait(1);
  }
  if (held) R_AcquireDeviceLock();
}

namespace {
// Wait predicates take no argument, so the type to test travels here; being thread-local, it keeps
// threads that wait for different types apart.
thread_local int t_awaitedType = -1;
bool AwaitedTypeIdle() { return g_queues[t_awaitedType].outstanding.load() == 0; }
}  // namespace

void R_WaitWorkerCmdsOfType(int type) {
  if (type < 0 || type >= WRKCMD_COUNT) return;
  const int kind = ThreadKind();
  // A command run while helping may itself wait for another type. Restoring the outer value lets
  // the interrupted wait go on testing its own type.
  const int outer = t_awaitedType;
  g_preferred[kind] = type;
  if (g_queues[type].outstanding.load() > 0) {
    WakeSleepers();
    t_awaitedType = type;
    R_WaitWorkerCmdsUntil(AwaitedTypeIdle);
    t_awaitedType = outer;
  }
  g_preferred[kind] = -1;
}

bool R_AllWorkerQueuesIdle() {
  for (const worker_cmd_queue_t &queue : g_queues)
    if (queue.outstanding.load() != 0) return false;
  return true;
}

bool R_NonWaterWorkerQueuesIdle() {
  for (int type = WRKCMD_FX_SPOT_LIGHT; type < WRKCMD_COUNT; ++type)
    if (g_queues[type].outstanding.load() != 0) return false;
  return true;
}

// The water rebuilds are left out: one queued while no worker runs would hold the release for ever.
bool R_WorkerQueuesIdle() { return R_NonWaterWorkerQueuesIdle(); }

void R_WaitWorkerCmds() {
  if (!g_queuesReady) return;
  R_WaitWorkerCmdsUntil(R_AllWorkerQueuesIdle);
}

// --- Threads --------------------------------------------------------------------------------------
void R_StartWorkerThreads() {
  if (!g_queuesReady) R_InitWorkerCmdQueues();
  const dvar_t *count = Dvar_FindVar("r_smp_worker_threads");
  if (!SmpAllowed() || !count) return;
  for (int i = 0; i < count->current.integer && i < WORKER_THREAD_MAX; ++i) {
    if (Sys_ThreadExists(THREAD_WORKER0 + i)) continue;
    if (!R_CreateWorkerThread(i)) Com_Error(ERR_FATAL, "Failed to create thread");
  }
}

bool R_CreateWorkerThread(int worker) {
  g_workerGate[worker] = false;
  g_workerStarted[worker] = false;
  return Sys_CreateThread(THREAD_WORKER0 + worker, R_WorkerThreadMain);
}

// The gate opens before the first system resume, so the new thread finds it open. The exchange
// lets one caller alone make that resume; later calls reopen the gate and wake the workers.
void R_ResumeWorkerThread(int worker) {
  if (worker < 0 || worker >= WORKER_THREAD_MAX) return;
  g_workerGate[worker] = true;
  if (Sys_ThreadExists(THREAD_WORKER0 + worker) && !g_workerStarted[worker].exchange(true))
    Sys_ResumeThread(THREAD_WORKER0 + worker);
  WorkerWake()->Set();
}

// Closing the gate does not interrupt a worker: it finishes its current HelpRound, which goes on
// until a pass finds nothing to run, and then takes no more.
void R_SuspendWorkerThread(int worker) {
  if (worker >= 0 && worker < WORKER_THREAD_MAX) g_workerGate[worker] = false;
}

bool R_WorkerThreadRunning(int worker) {
  return worker >= 0 && worker < WORKER_THREAD_MAX && g_workerGate[worker].load();
}

void R_WorkerThreadMain(unsigned int threadIndex) {
  const int worker = static_cast<int>(threadIndex) - THREAD_WORKER0;
  try {
    RecoveryPoint recovery;
    R_ReleaseDeviceLock();
    for (;;) {
      {
        SleeperScope sleeping;
        WorkerWake()->Wait(1);
      }
      if (!R_WorkerThreadRunning(worker)) continue;
      HelpRound(nullptr);
    }
  } catch (const com_error_exception_t &) {
    Sys_Error("%s", Com_GetErrorMessage());
  }
}

void R_ApplyWorkerThreadEnables() {
  const int count = R_DvarInt("r_smp_worker_threads", 0);
  bool changed = false;
  char name[32];
  for (int i = 0; i < count && i < WORKER_THREAD_MAX; ++i) {
    snprintf(name, sizeof(name), "r_smp_worker_thread%d", i);
    const dvar_t *enable = Dvar_FindVar(name);
    if (enable && enable->modified) changed = true;
  }
  if (!changed) return;
  // The render thread is waited for first, so commands it queued up to then are drained by the
  // second wait before the gates change.
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  for (int i = 0; i < count && i < WORKER_THREAD_MAX; ++i) {
    snprintf(name, sizeof(name), "r_smp_worker_thread%d", i);
    dvar_t *enable = Dvar_FindVar(name);
    if (!enable || !enable->modified) continue;
    enable->modified = false;
    if (enable->current.enabled) R_ResumeWorkerThread(i);
    else
      R_SuspendWorkerThread(i);
  }
}

std::atomic<int> *R_WaterBusyCounter() { return &g_waterBusy; }
void R_ResetEffectsDone() { EffectsDone()->Reset(); }

void R_ProcessRemainingEffects(const fx_remaining_cmd_t *cmd) {
  fx_system_t *system;
  memcpy(&system, &cmd->system, sizeof(system));
  const bool enabled = DvarOn("fx_enable");
  if (enabled) FX_UpdateEffects(system, 0);
  if (gfx_hooks.effectsFrameWork) gfx_hooks.effectsFrameWork(cmd->localClientNum);
  R_AddRopes();
  // The independent effects run as a separate command. The camera copy and the draw lists come
  // after they report done, and both vertex commands are queued after that wait.
  if (SmpAllowed()) EffectsDone()->Wait();
  if (enabled) FX_CopyCameraForDraw(system);
  R_AddWorkerCmd(WRKCMD_MARK_VERTS, cmd);
  FX_PrepareDrawLists(system);
  alignas(8) uint8_t verts[FX_VERTS_CMD_BYTES];
  FX_BuildVertsCmd(system, cmd->flag, cmd->value, verts);
  R_AddWorkerCmd(WRKCMD_FX_VERTS, verts);
}
