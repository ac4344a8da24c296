#pragma once
// The engine's thread layer: named engine threads, the indexed critical sections,
// events, the reader/writer spin lock and the per-thread context.
#include <atomic>
#include "universal/com_types.h"

enum engine_thread_t : int {
  THREAD_MAIN = 0,
  THREAD_BACKEND = 1,
  THREAD_WORKER0 = 2,
  THREAD_WORKER7 = 9,
  THREAD_OCCLUSION = 10,
  THREAD_CINEMATIC = 11,
  THREAD_DATABASE = 12,
  THREAD_STREAM = 13,
  THREAD_COUNT = 14,
};

// Critical sections by purpose; indices without a purpose are never entered.
enum critsect_t : int {
  CRITSECT_FX = 0,
  CRITSECT_SOUND_OCCLUSION = 1,
  CRITSECT_CONSOLE = 2,  // printing: client console, game messages, the log file
  CRITSECT_COM_ERROR = 4,
  CRITSECT_STATMON = 5,
  CRITSECT_DEBUG_LINE = 6,
  CRITSECT_ALLOC_MARK = 7,
  CRITSECT_GENERATE_MARK = 8,
  CRITSECT_FX_UPDATE = 9,
  CRITSECT_SCRIPT_STRING = 11,
  CRITSECT_MEMORY_TREE = 12,
  CRITSECT_RD_BUFFER = 13,
  CRITSECT_SYS_EVENT_QUEUE = 14,
  CRITSECT_FATAL_ERROR = 16,
  CRITSECT_DRAW_DEVICE = 17,
  CRITSECT_RENDER_HANDOFF = 18,
  CRITSECT_MISSING_ASSET = 19,
  CRITSECT_PHYSICS_CREATE = 20,
  CRITSECT_PHYSICS_STEP = 21,
  CRITSECT_PHYSICS_GEOM_CACHE = 22,
  CRITSECT_ONLINE_FRIENDS = 23,
  CRITSECT_SOUND_CHANNELS = 24,
  CRITSECT_CINEMATIC = 25,
  CRITSECT_CINEMATIC_TARGET = 26,
  CRITSECT_IK = 28,
  CRITSECT_TL_ALLOC = 29,
  CRITSECT_FLAME_FIRST = 31,
  CRITSECT_FLAME_LAST = 39,
  CRITSECT_CBUF = 42,
  CRITSECT_ROPE = 43,
  CRITSECT_COUNT = 47,
};

void Sys_InitCriticalSections();
void Sys_EnterCriticalSection(int index);
void Sys_LeaveCriticalSection(int index);

// RAII guard over one indexed critical section.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(int index) : index_(index) { Sys_EnterCriticalSection(index_); }
  ~CriticalSectionGuard() { Sys_LeaveCriticalSection(index_); }
  CriticalSectionGuard(const CriticalSectionGuard &) = delete;
  CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

 private:
  int index_;
};

// Reader/writer spin lock guarding the dvar and asset registries. Releasing a side is an
// atomic decrement of its count at the call site.
struct rw_spinlock_t {
  std::atomic<int> readCount{0};
  std::atomic<int> writeCount{0};
};
void Sys_LockRead(rw_spinlock_t *lock);
void Sys_LockWrite(rw_spinlock_t *lock);
inline void Sys_UnlockRead(rw_spinlock_t *lock) { lock->readCount.fetch_sub(1, std::memory_order_release); }
inline void Sys_UnlockWrite(rw_spinlock_t *lock) { lock->writeCount.fetch_sub(1, std::memory_order_release); }

void Sys_InitMainThread();
bool Sys_IsMainThread();
bool Sys_IsRenderThread();
// Index of the calling engine thread, or -1 for a thread the engine did not create.
int Sys_GetThreadIndex();

// The engine's processor count: processors in the process affinity mask, 1 when the mask is empty
// or has one bit, at most 8.
int Sys_GetProcessorCount();
