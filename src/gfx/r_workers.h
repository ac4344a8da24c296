#pragma once
// Worker threads and worker commands: one ring of fixed-size records per command type, taken by
// the workers and by any thread that waits for queued work.
#include <atomic>
#include <cstdint>

#include "gfx/gfx_public.h"

enum worker_cmd_type_t : int {
  WRKCMD_WATER = 0,
  WRKCMD_WATER_SIM = 1,
  WRKCMD_FX_SPOT_LIGHT = 2,
  WRKCMD_FX_NON_DEPENDENT = 3,
  WRKCMD_FX_REMAINING = 4,
  WRKCMD_CELL_STATIC = 5,
  WRKCMD_CELL_SCENE_ENT = 6,
  WRKCMD_CELL_DYN_MODEL = 7,
  WRKCMD_CELL_DYN_BRUSH = 8,
  WRKCMD_DPVS_ENT = 9,
  WRKCMD_ADD_SCENE_ENT = 10,
  WRKCMD_SPOT_SHADOW_ENT = 11,
  WRKCMD_COOKIE = 12,
  WRKCMD_BOUND_ENT = 13,
  WRKCMD_SKIN_ENT = 14,
  WRKCMD_FX_VERTS = 15,
  WRKCMD_MARK_VERTS = 16,
  WRKCMD_SMODEL_CACHE = 17,
  WRKCMD_SKIN_MODEL = 18,
  WRKCMD_PHYSICS = 19,
  WRKCMD_PHYSICS_COLLISION = 20,
  WRKCMD_COUNT = 21,
};
constexpr int WORKER_CMD_MAX_BYTES = 192;
constexpr int WORKER_THREAD_MAX = 8;

// The positions are 32-bit byte offsets. The read index counts the elements ever taken (the slot is
// that count modulo the capacity): a taker that read a slot and then lost its turn for a whole trip
// round the ring must fail its compare-exchange, which a wrapping element number would let pass
// with the old slot's copy (one command run twice, the one written over it never).
struct worker_cmd_queue_t {
  std::atomic<uint64_t> readIndex;
  std::atomic<uint32_t> reservePos;
  std::atomic<uint32_t> commitPos;
  std::atomic<int32_t> outstanding;  // queued or running
  std::atomic<int32_t> available;    // queued and not taken
  uint32_t elementSize;
  uint32_t *buffer;
  uint32_t capacityBytes;
  uint32_t capacityElements;
};

// The profiler's name of a type, its element size and its capacity in elements.
const char *R_WorkerCmdName(int type);
int R_WorkerCmdSize(int type);
int R_WorkerCmdCapacity(int type);
const worker_cmd_queue_t &R_WorkerCmdQueue(int type);

// The work of a type, called with the taker's copy of the record. Later subsystems put theirs in;
// tests put counters in. Returns the work it replaced.
typedef void (*worker_cmd_work_t)(const void *record);
worker_cmd_work_t R_SetWorkerCmdWork(int type, worker_cmd_work_t work);
// Puts back every type's own work.
void R_ResetWorkerCmdWork();

// The queues' start state: empty, positions at their start, the shared words cleared.
void R_InitWorkerCmdQueues();
void R_AddWorkerCmd(int type, const void *record);
// The physics broad phase, solver and narrow phase: a 68-byte record whose first 8 bytes hold the
// function the worker calls with the record.
constexpr int PHYS_JOB_BYTES = 68;
typedef void (*phys_job_function_t)(void *record);
void R_AddPhysicsWorkerCmd(const void *record);
void R_WaitPhysicsWorkerCmds();
void R_WaitWorkerCmdsOfType(int type);
void R_WaitWorkerCmdsUntil(bool (*predicate)());
void R_ProcessWorkerCmd(int type, const void *record);
// Predicates of the waits: no command outstanding in any queue; none but in the water queues.
bool R_AllWorkerQueuesIdle();
bool R_NonWaterWorkerQueuesIdle();

// Creates a worker thread suspended, its gate closed (the thread layer prints a failure).
bool R_CreateWorkerThread(int worker);
// The worker threads' run gates: a closed gate takes no command.
void R_ResumeWorkerThread(int worker);
void R_SuspendWorkerThread(int worker);
bool R_WorkerThreadRunning(int worker);
// The worker thread's loop (thread indices THREAD_WORKER0 and up).
void R_WorkerThreadMain(unsigned int threadIndex);
// Applies changed r_smp_worker_threadN settings: waits until the queues are idle, then opens or
// closes each changed worker's gate.
void R_ApplyWorkerThreadEnables();

// The water-busy counter: one water rebuild at a time.
std::atomic<int> *R_WaterBusyCounter();
// The effects-done event's state (set by the independent effects, waited for by the rest).
void R_ResetEffectsDone();

// The "fx remaining" record: {effects system, local client, flag byte, a float}.
struct fx_remaining_cmd_t {
  uint64_t system;  // the effects system, as an opaque word
  int32_t localClientNum;
  uint8_t flag;
  uint8_t pad[3];
  float value;
  uint8_t unused[12];
};
static_assert(sizeof(fx_remaining_cmd_t) == 32, "the fx command record is 32 bytes");
void R_ProcessRemainingEffects(const fx_remaining_cmd_t *cmd);
