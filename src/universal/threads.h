#pragma once
// The engine's thread layer: named engine threads, the indexed critical sections,
// events, the reader/writer spin lock and the per-thread context.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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

// A recursive mutex over a futex word, laid out here so that enter and leave run in the caller
// without a call when no other thread holds the section (the script string table and memory tree
// take one on every string and block made or freed). The word is 0 free, 1 held, 2 held with
// sleepers possible; the owner and depth are touched only by the owner.
struct sys_critical_section_t {
  std::atomic<int> word{0};
  std::atomic<uintptr_t> owner{0};
  unsigned int depth = 0;
};
// Zero from the start (constant initialised): a section can be entered before any set-up runs,
// and none is ever destroyed, as engine threads may still wait on them while the process ends.
extern sys_critical_section_t g_sysCriticalSections[CRITSECT_COUNT];

// The address of a thread-local names the calling thread for as long as it lives.
inline uintptr_t Sys_CriticalSectionSelf() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}
// The contended paths, out of line: sleep until the word is taken, and wake one sleeper.
void Sys_WaitCriticalSection(sys_critical_section_t *section);
void Sys_WakeCriticalSection(sys_critical_section_t *section);

// Kept for the start-up order of callers; the sections need no set-up.
void Sys_InitCriticalSections();

// Enters when the calling thread holds the section already or no thread does.
inline bool Sys_TryEnterSection(sys_critical_section_t &section, uintptr_t self) {
  if (section.owner.load(std::memory_order_relaxed) == self) {
    ++section.depth;
    return true;
  }
  int expected = 0;
  if (!section.word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  section.owner.store(self, std::memory_order_relaxed);
  section.depth = 1;
  return true;
}

inline void Sys_EnterCriticalSection(int index) {
  sys_critical_section_t &section = g_sysCriticalSections[index];
  const uintptr_t self = Sys_CriticalSectionSelf();
  if (Sys_TryEnterSection(section, self)) [[likely]]
    return;
  Sys_WaitCriticalSection(&section);
  section.owner.store(self, std::memory_order_relaxed);
  section.depth = 1;
}

// Enters only when no other thread holds the section; never waits.
inline bool Sys_TryEnterCriticalSection(int index) {
  return Sys_TryEnterSection(g_sysCriticalSections[index], Sys_CriticalSectionSelf());
}

// Leaving a section the thread does not hold does nothing, as with the library's mutex.
inline void Sys_LeaveCriticalSection(int index) {
  sys_critical_section_t &section = g_sysCriticalSections[index];
  if (section.owner.load(std::memory_order_relaxed) != Sys_CriticalSectionSelf()) [[unlikely]]
    return;
  if (--section.depth) return;
  section.owner.store(0, std::memory_order_relaxed);
  if (section.word.exchange(0, std::memory_order_release) == 2) [[unlikely]]
    Sys_WakeCriticalSection(&section);
}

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

// A guard that remembers how it entered: its leave needs no test of the owner (the caller holds the
// section for the guard's whole life), and one that re-entered only gives its depth back (the outer
// entry leaves the section). For the shortest sections, entered on every saved stack's block.
class CriticalSectionHeldGuard {
 public:
  explicit CriticalSectionHeldGuard(int index) : section_(g_sysCriticalSections[index]) {
    const uintptr_t self = Sys_CriticalSectionSelf();
    nested_ = section_.owner.load(std::memory_order_relaxed) == self;
    if (nested_) {
      ++section_.depth;
      return;
    }
    int expected = 0;
    const bool taken =
        section_.word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    if (!taken) [[unlikely]]
      Sys_WaitCriticalSection(&section_);
    section_.owner.store(self, std::memory_order_relaxed);
    section_.depth = 1;
  }
  // The depth stays at 1 after the outer leave: the next owner sets it as it enters.
  ~CriticalSectionHeldGuard() {
    if (nested_) {
      --section_.depth;
      return;
    }
    section_.owner.store(0, std::memory_order_relaxed);
    if (section_.word.exchange(0, std::memory_order_release) == 2) [[unlikely]]
      Sys_WakeCriticalSection(&section_);
  }
  CriticalSectionHeldGuard(const CriticalSectionHeldGuard &) = delete;
  CriticalSectionHeldGuard &operator=(const CriticalSectionHeldGuard &) = delete;

 private:
  sys_critical_section_t &section_;
  bool nested_;
};

// Reader/writer spin lock guarding the dvar and asset registries. Not recursive, no owner.
// Releasing a side is an atomic decrement of its count at the call site.
struct rw_spinlock_t {
  std::atomic<int> readCount{0};
  std::atomic<int> writeCount{0};
};
// Readers take the lock on hot paths (every dvar lookup): inline, and the spin is out of line.
void Sys_WaitForWriters(rw_spinlock_t *lock);
inline void Sys_LockRead(rw_spinlock_t *lock) {
  lock->readCount.fetch_add(1);
  if (lock->writeCount.load()) [[unlikely]]
    Sys_WaitForWriters(lock);
}
void Sys_LockWrite(rw_spinlock_t *lock);
inline void Sys_UnlockRead(rw_spinlock_t *lock) { lock->readCount.fetch_sub(1); }
inline void Sys_UnlockWrite(rw_spinlock_t *lock) { lock->writeCount.fetch_sub(1); }

// An event with automatic or manual reset; waits may time out.
class Sys_Event {
 public:
  Sys_Event(bool manualReset = false, bool initialState = false)
      : manualReset_(manualReset), signalled_(initialState) {}
  void Init(bool manualReset, bool initialState);
  void Set();
  void Reset();
  // Waits until signalled; a negative timeout waits forever. An automatic event is reset by the
  // wait that takes it. Returns false on timeout.
  bool Wait(int timeoutMs = -1);
  // Tests without waiting (and without resetting).
  bool IsSet();
  // Wakes every waiter without signalling (a waiter asked to stop sees it).
  void WakeWaiters();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool manualReset_;
  bool signalled_;
};

// Grace periods for data that other engine threads read without a lock (dvar string values).
// An engine thread never holds such a pointer across a wait on an event or a sleep, so once every
// other engine thread is waiting, not running, or has come back from a wait since a grace period
// began, none of them can still hold what was retired before it.
// Starts a grace period (the caller has already unlinked what it retires); returns its number.
uint64_t Sys_BeginReaderGracePeriod();
// True when no engine thread but the caller can still hold data retired before `period` began.
bool Sys_ReaderGracePeriodOver(uint64_t period);

// One record per engine thread.
struct thread_context_t {
  char vaBuffers[16][1024];  // the formatting ring of va
  int vaNext;
  int recoveryDepth;   // active recovery points of this thread (Com_Error unwinds to the innermost)
  void *traceScratch;  // the collision world's per-thread trace record
  int threadIndex;
};

typedef void (*thread_function_t)(unsigned int threadIndex);

void Sys_InitMainThread();
bool Sys_IsMainThread();
// True once Sys_InitMainThread ran.
bool Sys_MainThreadRecorded();
// Undoes Sys_InitMainThread on the calling main thread: it is again a thread the engine did not
// start (test binaries run many starts of the engine in one process).
void Sys_ForgetMainThread();
bool Sys_IsRenderThread();
bool Sys_IsDatabaseThread();
bool Sys_IsStreamThread();
// Index of the calling engine thread, or -1 for a thread the engine did not create.
int Sys_GetThreadIndex();
// The calling thread's context; a thread the engine did not create gets a context of its own.
thread_context_t *Sys_GetThreadContext();
// Names the calling thread (for the debugger and the system tools).
void Sys_SetThreadName(const char *name);
const char *Sys_GetThreadName(int index);

// Creates the thread suspended behind its start gate; false (and the error printed) on failure.
bool Sys_CreateThread(int index, thread_function_t function);
// Opens the start gate of a created thread.
void Sys_ResumeThread(int index);
bool Sys_ThreadExists(int index);
// Waits for an engine thread to end (tests and orderly quits only; engine threads run for ever).
void Sys_JoinThread(int index);
// Ends an engine thread at its next wait on an event and joins it (test binaries, which start the
// engine many times in one process). False, and the thread left running, when it does not reach a
// wait within timeoutMs.
bool Sys_StopThread(int index, int timeoutMs = 5000);
void Sys_SuspendOtherThreads();

bool Sys_SpawnRenderThread(thread_function_t function);
bool Sys_SpawnDatabaseThread(thread_function_t function);
bool Sys_SpawnStreamThread(thread_function_t function);
bool Sys_SpawnCinematicThread(thread_function_t function);
void Sys_SpawnOcclusionThread(thread_function_t function);
// The ideal processor chosen for a thread at its spawn (a preference: Linux has no such hint).
int Sys_GetIdealProcessor(int index);

// The per-thread event sets of the spawners.
enum { RENDER_EVENT_COUNT = 8, DATABASE_EVENT_COUNT = 4, STREAM_EVENT_COUNT = 3, CINEMATIC_EVENT_COUNT = 2 };
enum {
  DATABASE_EVENT_WAKE = 0,
  DATABASE_EVENT_LOADED = 1,
  DATABASE_EVENT_SYNCED = 2,
  DATABASE_EVENT_READ_PERMISSION = 3
};
enum { STREAM_EVENT_ENABLED = 0, STREAM_EVENT_WAITING = 1, STREAM_EVENT_POSTED = 2 };
Sys_Event *Sys_RenderEvent(int which);
Sys_Event *Sys_DatabaseEvent(int which);
Sys_Event *Sys_StreamEvent(int which);
Sys_Event *Sys_CinematicEvent(int which);
Sys_Event *Sys_OcclusionEvent();

void Sys_WakeRenderThread();
void Sys_WaitForRenderBackend();
void Sys_SyncDatabase();

// Stream requests: slots 0 to 10.
enum { STREAM_REQUEST_COUNT = 11 };
void Sys_PostStreamRequest(int slot);
int Sys_WaitForStreamRequest();
void Sys_StreamThreadMain(unsigned int threadIndex);

// Processor affinity.
struct sys_affinity_t {
  int processorCount;
  unsigned long long processMask;
  unsigned long long pinMasks[8];
};
// Fills the processor data from a process affinity mask (exposed for the tests).
void Sys_ComputeAffinityMasks(unsigned long long processMask, sys_affinity_t *out);
void Sys_InitAffinityMasks();
const sys_affinity_t *Sys_GetAffinity();
int Sys_GetProcessorCount();
void Sys_LockThreadAffinity();
void Sys_UnlockThreadAffinity();

void Sys_Sleep(int msec);
