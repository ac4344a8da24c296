#include <pthread.h>

#include <mutex>
#include <thread>

#include "universal/threads.h"

namespace {
std::recursive_mutex g_criticalSections[CRITSECT_COUNT];
pthread_t g_mainThread;
bool g_mainThreadSet = false;
thread_local int t_threadIndex = -1;
}  // namespace

void Sys_InitCriticalSections() {}
void Sys_EnterCriticalSection(int index) { g_criticalSections[index].lock(); }
void Sys_LeaveCriticalSection(int index) { g_criticalSections[index].unlock(); }

void Sys_LockRead(rw_spinlock_t *lock) {
  for (;;) {
    if (lock->writeCount.load(std::memory_order_acquire) == 0) {
      lock->readCount.fetch_add(1, std::memory_order_acq_rel);
      if (lock->writeCount.load(std::memory_order_acquire) == 0) return;
      lock->readCount.fetch_sub(1, std::memory_order_release);
    }
    std::this_thread::yield();
  }
}

void Sys_LockWrite(rw_spinlock_t *lock) {
  for (;;) {
    int expected = 0;
    if (lock->readCount.load(std::memory_order_acquire) == 0 &&
        lock->writeCount.compare_exchange_weak(expected, 1, std::memory_order_acq_rel)) {
      if (lock->readCount.load(std::memory_order_acquire) == 0) return;
      lock->writeCount.fetch_sub(1, std::memory_order_release);
    }
    std::this_thread::yield();
  }
}

void Sys_InitMainThread() {
  g_mainThread = pthread_self();
  g_mainThreadSet = true;
  t_threadIndex = THREAD_MAIN;
}

bool Sys_IsMainThread() { return g_mainThreadSet && pthread_equal(pthread_self(), g_mainThread); }
bool Sys_IsRenderThread() { return t_threadIndex == THREAD_BACKEND; }
int Sys_GetThreadIndex() { return t_threadIndex; }
