#pragma once
// A recursive spin lock for records that several threads touch briefly: the owning thread may take
// it again; others yield until the lock word is free.
#include <atomic>
#include <cstdint>

struct sys_spin_lock_t {
  std::atomic<uint64_t> owner{0};  // the holder's thread id, for inspection only
  int count = 0;                   // touched by the holder only
  std::atomic<uint64_t> word{0};   // 0 free, else the holder's thread id
};

// This thread's id as the lock records it (never 0).
uint64_t Sys_SpinLockThreadId();
void Sys_SpinLockAcquire(sys_spin_lock_t *lock);
void Sys_SpinLockRelease(sys_spin_lock_t *lock);
// True when the calling thread holds the lock.
bool Sys_SpinLockHeld(const sys_spin_lock_t *lock);

// Holds a spin lock for a scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(sys_spin_lock_t *lock) : lock_(lock) { Sys_SpinLockAcquire(lock_); }
  ~SpinLockGuard() { Sys_SpinLockRelease(lock_); }
  SpinLockGuard(const SpinLockGuard &) = delete;
  SpinLockGuard &operator=(const SpinLockGuard &) = delete;

 private:
  sys_spin_lock_t *lock_;
};
