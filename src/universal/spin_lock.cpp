#include "universal/spin_lock.h"

#include <sched.h>
#include <unistd.h>

uint64_t Sys_SpinLockThreadId() {
  static thread_local const uint64_t id = static_cast<uint64_t>(gettid());
  return id;
}

void Sys_SpinLockAcquire(sys_spin_lock_t *lock) {
  const uint64_t self = Sys_SpinLockThreadId();
  if (lock->word.load(std::memory_order_acquire) == self) {
    ++lock->count;
    return;
  }
  for (;;) {
    uint64_t expected = 0;
    if (lock->word.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) break;
    sched_yield();
  }
  lock->owner.store(self, std::memory_order_relaxed);
  lock->count = 1;
}

void Sys_SpinLockRelease(sys_spin_lock_t *lock) {
  if (--lock->count > 0) return;
  lock->owner.store(0, std::memory_order_relaxed);
  lock->word.store(0, std::memory_order_release);
}

bool Sys_SpinLockHeld(const sys_spin_lock_t *lock) {
  return lock->word.load(std::memory_order_acquire) == Sys_SpinLockThreadId();
}
