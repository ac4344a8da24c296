// The thread layer over pthreads: engine threads are created suspended behind a start gate and
// resumed by their creator; the 47 critical sections are recursive mutexes over a futex word (inline in the header).
#include "universal/threads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "sys/sys_public.h"
#include "universal/com_dvars.h"
#include "universal/com_error.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

namespace {
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is a plain int");

const char *const s_threadNames[THREAD_COUNT] = {
    "Main",    "Backend", "Worker0", "Worker1",   "Worker2",   "Worker3",  "Worker4",
    "Worker5", "Worker6", "Worker7", "occlusion", "Cinematic", "Database", "Stream",
};

struct thread_record_t {
  pthread_t id;
  std::atomic<bool> exists;
  std::atomic<bool> running;
  thread_function_t function;
  Sys_Event *gate;
  int idealProcessor;
  std::atomic<int> niceDelta;  // the spawner's priority: -1 above normal, +1 below normal
  std::atomic<bool> stopRequested;     // Sys_StopThread: leave at the next wait
  std::atomic<Sys_Event *> waitingOn;  // the event the thread waits on, else null
};
// Thrown from a wait of a thread asked to stop; its thread entry ends the thread.
struct thread_stop_t {};
thread_record_t g_threads[THREAD_COUNT];
thread_context_t *g_contexts = new thread_context_t[THREAD_COUNT]();

thread_local thread_context_t *t_context;

sys_affinity_t g_affinity;
std::atomic<int> g_affinityLockCount{0};

// Each set starts as its spawner creates it, so that waits on a thread not started return as if idle.
Sys_Event *g_renderEvents =
    new Sys_Event[RENDER_EVENT_COUNT]{{false, false}, {true, true}, {true, true}, {false, false},
                                      {true, false},  {true, true}, {true, true}, {true, true}};
Sys_Event *g_databaseEvents =
    new Sys_Event[DATABASE_EVENT_COUNT]{{false, false}, {true, true}, {true, true}, {true, true}};
Sys_Event *g_streamEvents = new Sys_Event[STREAM_EVENT_COUNT]{{true, false}, {true, false}, {false, false}};
Sys_Event *g_cinematicEvents = new Sys_Event[CINEMATIC_EVENT_COUNT]{{true, true}, {true, false}};
Sys_Event *g_occlusionEvent = new Sys_Event(false, false);
std::atomic<bool> g_streamRequests[STREAM_REQUEST_COUNT];

// Reader grace periods: the period each engine thread has last seen at a quiescent point, 0 while
// it waits, sleeps, or does not run.
std::atomic<uint64_t> g_readerPeriod{1};
std::atomic<uint64_t> g_readerSeen[THREAD_COUNT];

void ReaderOnline(int index) {
  g_readerSeen[index].store(g_readerPeriod.load());
  // Pairs with the fence in Sys_ReaderGracePeriodOver: what this thread reads from here on was
  // stored before that check saw it waiting.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void ReaderOffline(int index) { g_readerSeen[index].store(0); }

// Marks the calling engine thread (other than the main thread, which frees retired data) as
// holding no shared pointer for the scope of a wait.
class ReaderQuiescentScope {
 public:
  ReaderQuiescentScope() : index_(Sys_GetThreadIndex()) {
    if (index_ > THREAD_MAIN && index_ < THREAD_COUNT) ReaderOffline(index_);
  }
  ~ReaderQuiescentScope() {
    if (index_ > THREAD_MAIN && index_ < THREAD_COUNT) ReaderOnline(index_);
  }
  ReaderQuiescentScope(const ReaderQuiescentScope &) = delete;
  ReaderQuiescentScope &operator=(const ReaderQuiescentScope &) = delete;

 private:
  int index_;
};

void SuspendSignalHandler(int) {
  // The thread stays here until the process ends (the fatal paths exit while it waits).
  sigset_t none;
  sigemptyset(&none);
  for (;;) sigsuspend(&none);
}

void InstallSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SuspendSignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
  });
}

void *Sys_ThreadMain(void *param) {
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(param));
  thread_record_t &thread = g_threads[index];
  Sys_SetThreadName(s_threadNames[index]);
  Sys_InstallAltSignalStack();
  t_context = &g_contexts[index];
  t_context->threadIndex = index;
  try {
    thread.gate->Wait();
    ReaderOnline(index);
    // Priorities are a best effort: raising one needs a privilege the process may not have.
    if (const int delta = thread.niceDelta.load())
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + delta);
    thread.function(static_cast<unsigned int>(index));
  } catch (const thread_stop_t &) {
    // Asked to stop (Sys_StopThread).
  } catch (const com_error_exception_t &) {
    // A thread function without a recovery point of its own: the error cannot be recovered.
    Sys_Error("%s", Com_GetErrorMessage());
  }
  ReaderOffline(index);
  thread.running = false;
  return nullptr;
}

void PinThread(int index, unsigned long long mask) {
  if (!g_threads[index].exists || !mask) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int bit = 0; bit < 64; ++bit)
    if (mask & (1ull << bit)) CPU_SET(bit, &set);
  pthread_setaffinity_np(g_threads[index].id, sizeof(set), &set);  // best effort
}

bool IsDedicated() {
  const dvar_t *dedicated = Dvar_FindVar("dedicated");
  return dedicated && dedicated->current.integer;
}

bool SpawnThread(int index, thread_function_t function, int idealProcessor, int niceDelta = 0) {
  if (!Sys_CreateThread(index, function)) return false;
  g_threads[index].idealProcessor = idealProcessor;
  g_threads[index].niceDelta = niceDelta;
  Sys_ResumeThread(index);
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Critical sections

constinit sys_critical_section_t g_sysCriticalSections[CRITSECT_COUNT];

void Sys_InitCriticalSections() {}

void Sys_WaitCriticalSection(sys_critical_section_t *section) {
  while (section->word.exchange(2, std::memory_order_acquire) != 0)
    syscall(SYS_futex, &section->word, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void Sys_WakeCriticalSection(sys_critical_section_t *section) {
  syscall(SYS_futex, &section->word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Reader/writer spin lock: a reader announces itself first and then waits for the writer; a writer
// waits for the readers, claims, and backs off when a reader slipped in meanwhile.

void Sys_WaitForWriters(rw_spinlock_t *lock) {
  while (lock->writeCount.load()) sched_yield();
}

void Sys_LockWrite(rw_spinlock_t *lock) {
  for (;;) {
    while (lock->readCount.load()) sched_yield();
    if (lock->writeCount.fetch_add(1) + 1 == 1 && lock->readCount.load() == 0) return;
    lock->writeCount.fetch_sub(1);
    sched_yield();
  }
}

// ---------------------------------------------------------------------------------------------
// Events

void Sys_Event::Init(bool manualReset, bool initialState) {
  std::lock_guard<std::mutex> guard(mutex_);
  manualReset_ = manualReset;
  signalled_ = initialState;
}

void Sys_Event::Set() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = true;
  if (manualReset_) cond_.notify_all();
  else cond_.notify_one();
}

void Sys_Event::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = false;
}

bool Sys_Event::Wait(int timeoutMs) {
  ReaderQuiescentScope quiescent;
  const int index = Sys_GetThreadIndex();
  thread_record_t *self = index > THREAD_MAIN && index < THREAD_COUNT ? &g_threads[index] : nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  // Recorded before the stop mark is read: a stop asked meanwhile finds this event and wakes it.
  if (self) self->waitingOn = this;
  const auto ready = [this, self] { return signalled_ || (self && self->stopRequested); };
  const bool woken = timeoutMs < 0 ? (cond_.wait(lock, ready), true)
                                   : cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  if (self) {
    self->waitingOn = nullptr;
    if (self->stopRequested) throw thread_stop_t{};
  }
  if (!woken) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

void Sys_Event::WakeWaiters() {
  std::lock_guard<std::mutex> guard(mutex_);
  cond_.notify_all();
}

bool Sys_Event::IsSet() {
  std::lock_guard<std::mutex> guard(mutex_);
  return signalled_;
}

// ---------------------------------------------------------------------------------------------
// Engine threads

void Sys_InitMainThread() {
  g_threads[THREAD_MAIN].id = pthread_self();
  g_threads[THREAD_MAIN].exists = true;
  g_threads[THREAD_MAIN].running = true;
  Sys_InitAffinityMasks();
  g_threads[THREAD_MAIN].idealProcessor = 0;
  t_context = &g_contexts[THREAD_MAIN];
  t_context->threadIndex = THREAD_MAIN;
  InstallSuspendHandler();
}

void Sys_ForgetMainThread() {
  if (!Sys_IsMainThread()) return;
  g_threads[THREAD_MAIN].exists = false;
  g_threads[THREAD_MAIN].running = false;
  t_context = nullptr;
}

static bool IsThread(int index) {
  return g_threads[index].exists && pthread_equal(pthread_self(), g_threads[index].id);
}

bool Sys_IsMainThread() { return IsThread(THREAD_MAIN); }
bool Sys_MainThreadRecorded() { return g_threads[THREAD_MAIN].exists; }
bool Sys_IsRenderThread() { return IsThread(THREAD_BACKEND); }
bool Sys_IsDatabaseThread() { return IsThread(THREAD_DATABASE); }
bool Sys_IsStreamThread() { return IsThread(THREAD_STREAM); }

int Sys_GetThreadIndex() { return t_context ? t_context->threadIndex : -1; }

thread_context_t *Sys_GetThreadContext() {
  if (!t_context) {
    // A thread the engine did not start: a context of its own, freed when the thread ends.
    static thread_local std::unique_ptr<thread_context_t> foreign;
    if (!foreign) {
      foreign = std::make_unique<thread_context_t>();
      foreign->threadIndex = -1;
    }
    t_context = foreign.get();
  }
  return t_context;
}

void Sys_SetThreadName(const char *name) {
  char shortName[16];
  strncpy(shortName, name, sizeof(shortName) - 1);
  shortName[sizeof(shortName) - 1] = 0;
  pthread_setname_np(pthread_self(), shortName);
}

const char *Sys_GetThreadName(int index) { return index >= 0 && index < THREAD_COUNT ? s_threadNames[index] : ""; }

bool Sys_CreateThread(int index, thread_function_t function) {
  InstallSuspendHandler();
  thread_record_t &thread = g_threads[index];
  thread.function = function;
  if (!thread.gate) thread.gate = new Sys_Event(true, false);
  thread.gate->Reset();
  thread.niceDelta = 0;
  thread.stopRequested = false;
  thread.running = true;
  const int err = pthread_create(&thread.id, nullptr, Sys_ThreadMain, reinterpret_cast<void *>(intptr_t{index}));
  if (err) {
    thread.running = false;
    Com_Printf(CON_CHANNEL_ERROR, "error %d while creating thread %d\n", err, index);
    return false;
  }
  pthread_setname_np(thread.id, s_threadNames[index]);
  thread.exists = true;
  return true;
}

void Sys_ResumeThread(int index) {
  if (g_threads[index].gate) g_threads[index].gate->Set();
}

bool Sys_ThreadExists(int index) { return g_threads[index].exists; }

void Sys_JoinThread(int index) {
  thread_record_t &thread = g_threads[index];
  if (!thread.exists || IsThread(index)) return;
  pthread_join(thread.id, nullptr);
  thread.exists = false;
}

bool Sys_StopThread(int index, int timeoutMs) {
  thread_record_t &thread = g_threads[index];
  if (!thread.exists || IsThread(index) || index == THREAD_MAIN) return true;
  thread.stopRequested = true;
  const int start = Sys_Milliseconds();
  // The event it waits on may change until it reaches one: wake whichever it waits on each round.
  while (thread.running) {
    if (Sys_Event *event = thread.waitingOn.load()) event->WakeWaiters();
    if (Sys_Milliseconds() - start > timeoutMs) {
      thread.stopRequested = false;
      return false;
    }
    Sys_Sleep(1);
  }
  pthread_join(thread.id, nullptr);
  thread.exists = false;
  thread.stopRequested = false;
  return true;
}

void Sys_SuspendOtherThreads() {
  for (int index = 0; index < THREAD_COUNT; ++index) {
    thread_record_t &thread = g_threads[index];
    if (thread.exists && thread.running && !pthread_equal(thread.id, pthread_self())) pthread_kill(thread.id, SIGUSR2);
  }
}

int Sys_GetIdealProcessor(int index) { return g_threads[index].idealProcessor; }

bool Sys_SpawnRenderThread(thread_function_t function) {
  static const bool manual[RENDER_EVENT_COUNT] = {false, true, true, false, true, true, true, true};
  static const bool initial[RENDER_EVENT_COUNT] = {false, true, true, false, false, true, true, true};
  for (int i = 0; i < RENDER_EVENT_COUNT; ++i) g_renderEvents[i].Init(manual[i], initial[i]);
  return SpawnThread(THREAD_BACKEND, function, g_affinity.processorCount == 1 ? 0 : 1, -1);
}

bool Sys_SpawnDatabaseThread(thread_function_t function) {
  g_databaseEvents[DATABASE_EVENT_WAKE].Init(false, false);
  g_databaseEvents[DATABASE_EVENT_LOADED].Init(true, true);
  g_databaseEvents[DATABASE_EVENT_SYNCED].Init(true, true);
  g_databaseEvents[DATABASE_EVENT_READ_PERMISSION].Init(true, true);
  const int count = g_affinity.processorCount;
  return SpawnThread(THREAD_DATABASE, function, count == 1 ? 0 : count == 2 ? 1 : 2);
}

bool Sys_SpawnStreamThread(thread_function_t function) {
  g_streamEvents[STREAM_EVENT_ENABLED].Init(true, false);
  g_streamEvents[STREAM_EVENT_WAITING].Init(true, false);
  g_streamEvents[STREAM_EVENT_POSTED].Init(false, false);
  return SpawnThread(THREAD_STREAM, function, g_affinity.processorCount <= 2 ? 0 : 2);
}

bool Sys_SpawnCinematicThread(thread_function_t function) {
  g_cinematicEvents[0].Init(true, true);
  g_cinematicEvents[1].Init(true, false);
  return SpawnThread(THREAD_CINEMATIC, function, g_affinity.processorCount <= 3 ? 0 : 3, -1);
}

void Sys_SpawnOcclusionThread(thread_function_t function) {
  g_occlusionEvent->Init(false, false);
  SpawnThread(THREAD_OCCLUSION, function, g_affinity.processorCount <= 3 ? 0 : 3, 1);
}

Sys_Event *Sys_RenderEvent(int which) { return &g_renderEvents[which]; }
Sys_Event *Sys_DatabaseEvent(int which) { return &g_databaseEvents[which]; }
Sys_Event *Sys_StreamEvent(int which) { return &g_streamEvents[which]; }
Sys_Event *Sys_CinematicEvent(int which) { return &g_cinematicEvents[which]; }
Sys_Event *Sys_OcclusionEvent() { return g_occlusionEvent; }

void Sys_WakeRenderThread() {
  g_renderEvents[1].Set();
  g_renderEvents[4].Set();
}

void Sys_WaitForRenderBackend() {
  if (!Sys_IsMainThread() || IsDedicated()) return;
  while (!g_renderEvents[1].IsSet() || !g_renderEvents[7].IsSet()) com_hooks.renderWaitStep();
}

void Sys_SyncDatabase() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Database: Assets Sync Started\n");
  const bool heldDeviceLock = com_hooks.releaseDeviceLock();
  while (!g_databaseEvents[DATABASE_EVENT_LOADED].Wait(500)) com_hooks.sendLoadingKeepAlive();
  if (heldDeviceLock) com_hooks.acquireDeviceLock();
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Database: Assets Sync Finished\n");
}

// ---------------------------------------------------------------------------------------------
// Stream requests

void Sys_PostStreamRequest(int slot) {
  g_streamRequests[slot] = true;
  g_streamEvents[STREAM_EVENT_POSTED].Set();
}

int Sys_WaitForStreamRequest() {
  g_streamEvents[STREAM_EVENT_WAITING].Set();
  g_streamEvents[STREAM_EVENT_ENABLED].Wait();
  for (;;) {
    for (int slot = 0; slot < STREAM_REQUEST_COUNT; ++slot) {
      bool expected = true;
      if (g_streamRequests[slot].compare_exchange_strong(expected, false)) {
        g_streamEvents[STREAM_EVENT_WAITING].Reset();
        return slot;
      }
    }
    g_streamEvents[STREAM_EVENT_POSTED].Wait();
  }
}

void Sys_StreamThreadMain(unsigned int) {
  for (;;) {
    try {
      RecoveryPoint recovery;
      for (;;) {
        const int slot = Sys_WaitForStreamRequest();
        if (slot < 10) {
          for (int i = 0; i < 10; ++i) g_streamRequests[i] = false;
          com_hooks.soundStreamUpdate();
        }
      }
    } catch (const com_error_exception_t &) {
      // The stream thread starts its loop again.
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Processor affinity

void Sys_ComputeAffinityMasks(unsigned long long processMask, sys_affinity_t *out) {
  unsigned long long single[32];
  int count = 0;
  for (int bit = 0; bit < 64 && count < 32; ++bit)
    if (processMask & (1ull << bit)) single[count++] = 1ull << bit;
  out->processMask = processMask;
  for (unsigned long long &mask : out->pinMasks) mask = processMask;
  if (count <= 1) {
    out->processorCount = 1;
    return;
  }
  if (count >= 5) {
    out->processorCount = count < 8 ? count : 8;
    return;
  }
  out->processorCount = count;
  out->pinMasks[0] = single[0];
  out->pinMasks[1] = single[count - 1];
  if (count >= 3) out->pinMasks[2] = single[1];
  if (count >= 4) out->pinMasks[3] = single[2];
}

void Sys_InitAffinityMasks() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned long long mask = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int bit = 0; bit < 64; ++bit)
      if (CPU_ISSET(bit, &set)) mask |= 1ull << bit;
  }
  Sys_ComputeAffinityMasks(mask, &g_affinity);
}

const sys_affinity_t *Sys_GetAffinity() { return &g_affinity; }
int Sys_GetProcessorCount() { return g_affinity.processorCount; }

void Sys_LockThreadAffinity() {
  if (g_affinity.processorCount <= 1) return;
  if (g_affinityLockCount.fetch_add(1) != 0) return;
  const bool three = g_affinity.processorCount >= 3;
  PinThread(THREAD_MAIN, g_affinity.pinMasks[0]);
  PinThread(THREAD_BACKEND, g_affinity.pinMasks[1]);
  PinThread(THREAD_DATABASE, g_affinity.pinMasks[three ? 2 : 1]);
  if (three) PinThread(THREAD_WORKER0, g_affinity.pinMasks[2]);
  if (g_affinity.processorCount >= 4) PinThread(THREAD_WORKER0 + 1, g_affinity.pinMasks[3]);
}

void Sys_UnlockThreadAffinity() {
  if (g_affinity.processorCount <= 1) return;
  if (g_affinityLockCount.fetch_sub(1) != 1) return;
  for (int index :
       {int(THREAD_MAIN), int(THREAD_BACKEND), int(THREAD_DATABASE), int(THREAD_WORKER0), THREAD_WORKER0 + 1})
    PinThread(index, g_affinity.processMask);
}

uint64_t Sys_BeginReaderGracePeriod() { return g_readerPeriod.fetch_add(1) + 1; }

bool Sys_ReaderGracePeriodOver(uint64_t period) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const int self = Sys_GetThreadIndex();
  for (int index = THREAD_MAIN + 1; index < THREAD_COUNT; ++index) {
    if (index == self) continue;
    const uint64_t seen = g_readerSeen[index].load();
    if (seen && seen < period) return false;
  }
  return true;
}

void Sys_Sleep(int msec) {
  ReaderQuiescentScope quiescent;
  timespec ts{msec / 1000, (msec % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {}
}
