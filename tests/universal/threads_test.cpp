// The thread layer: start gate, names, critical sections, events, the reader/writer lock, the
// recursive spin lock, stream requests and processor affinity.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fixtures/spine_test_support.h"

namespace {
// How long a test's stand-in render thread stays busy before it lets a waiting thread go.
constexpr int kBusyRenderMs = 2000;
}  // namespace

TEST(Threads, CreatedThreadWaitsForItsCreatorAndCarriesItsName) {
  SpineTestInitCore();
  static std::atomic<bool> ran{false};
  static std::atomic<int> index{-2};
  static char name[16];
  static Sys_Event done(true, false);
  ASSERT_TRUE(Sys_CreateThread(THREAD_CINEMATIC, [](unsigned int) {
    pthread_getname_np(pthread_self(), name, sizeof(name));
    index = Sys_GetThreadIndex();
    ran = true;
    done.Set();
  }));
  Sys_Sleep(30);
  EXPECT_FALSE(ran.load()) << "runs only once resumed";
  Sys_ResumeThread(THREAD_CINEMATIC);
  ASSERT_TRUE(done.Wait(5000));
  Sys_JoinThread(THREAD_CINEMATIC);
  EXPECT_STREQ(name, "Cinematic");
  EXPECT_EQ(index.load(), THREAD_CINEMATIC);
  EXPECT_TRUE(Sys_IsMainThread());
  EXPECT_EQ(Sys_GetThreadIndex(), THREAD_MAIN);
}

TEST(Threads, CriticalSectionsAreRecursiveAndExclusive) {
  Sys_InitCriticalSections();
  Sys_InitCriticalSections();  // a second call does nothing
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 5000; ++i) {
        CriticalSectionGuard outer(CRITSECT_CBUF);
        CriticalSectionGuard inner(CRITSECT_CBUF);
        ++counter;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, 8 * 5000);
}

// A thread that finds the section held sleeps until the holder leaves it, and sees what the holder
// wrote inside; several sleepers are woken one after another.
TEST(Threads, CriticalSectionWaitersSleepUntilTheHolderLeaves) {
  Sys_InitCriticalSections();
  std::atomic<bool> held{false};
  int written = 0;
  std::vector<int> seen(3, -1);
  std::thread holder([&] {
    CriticalSectionGuard guard(CRITSECT_ROPE);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    written = 42;
  });
  while (!held) std::this_thread::yield();
  std::vector<std::thread> waiters;
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&, w] {
      CriticalSectionGuard guard(CRITSECT_ROPE);
      seen[w] = written;
      written++;
    });
  }
  holder.join();
  for (std::thread &t : waiters) t.join();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{42, 43, 44}));
}

// Only the holder's own enters nest and only its leaves count: another thread's try fails and its
// leave does nothing, and the section is free again after the holder's last leave.
TEST(Threads, CriticalSectionCountsOnlyTheHoldersEntersAndLeaves) {
  const auto fromOtherThread = [](auto step) {
    std::thread other(step);
    other.join();
  };
  bool otherEntered = true;
  ASSERT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_ROPE));
  Sys_EnterCriticalSection(CRITSECT_ROPE);
  ASSERT_TRUE(Sys_TryEnterCriticalSection(CRITSECT_ROPE));
  fromOtherThread([&] {
    Sys_LeaveCriticalSection(CRITSECT_ROPE);
    Sys_LeaveCriticalSection(CRITSECT_ROPE);
    Sys_LeaveCriticalSection(CRITSECT_ROPE);
    otherEntered = Sys_TryEnterCriticalSection(CRITSECT_ROPE);
  });
  EXPECT_FALSE(otherEntered) << "another thread's leaves released the holder's section";
  Sys_LeaveCriticalSection(CRITSECT_ROPE);
  Sys_LeaveCriticalSection(CRITSECT_ROPE);
  fromOtherThread([&] { otherEntered = Sys_TryEnterCriticalSection(CRITSECT_ROPE); });
  EXPECT_FALSE(otherEntered) << "held while one enter is left";
  Sys_LeaveCriticalSection(CRITSECT_ROPE);
  fromOtherThread([&] {
    otherEntered = Sys_TryEnterCriticalSection(CRITSECT_ROPE);
    if (otherEntered) Sys_LeaveCriticalSection(CRITSECT_ROPE);
  });
  EXPECT_TRUE(otherEntered) << "free after the holder's last leave";
  Sys_LeaveCriticalSection(CRITSECT_ROPE);  // not held: does nothing
  fromOtherThread([&] {
    otherEntered = Sys_TryEnterCriticalSection(CRITSECT_ROPE);
    if (otherEntered) Sys_LeaveCriticalSection(CRITSECT_ROPE);
  });
  EXPECT_TRUE(otherEntered);
}

// The held guard nests with the section's other enters either way round, keeps the section from
// other threads while any enter is left, and frees it with the outermost leave; under many threads
// it excludes the plain guard's holders as they exclude it.
TEST(Threads, HeldGuardNestsWithTheOtherEntersAndExcludesOtherThreads) {
  const auto otherCanEnter = [] {
    bool entered = false;
    std::thread other([&] {
      entered = Sys_TryEnterCriticalSection(CRITSECT_ROPE);
      if (entered) Sys_LeaveCriticalSection(CRITSECT_ROPE);
    });
    other.join();
    return entered;
  };
  {
    CriticalSectionHeldGuard outer(CRITSECT_ROPE);
    Sys_EnterCriticalSection(CRITSECT_ROPE);
    { CriticalSectionHeldGuard inner(CRITSECT_ROPE); }
    EXPECT_FALSE(otherCanEnter()) << "an inner held guard's leave freed the section";
    Sys_LeaveCriticalSection(CRITSECT_ROPE);
    EXPECT_FALSE(otherCanEnter()) << "the outer held guard's enter is left";
  }
  EXPECT_TRUE(otherCanEnter()) << "free after the outer held guard";
  Sys_EnterCriticalSection(CRITSECT_ROPE);
  { CriticalSectionHeldGuard inner(CRITSECT_ROPE); }
  EXPECT_FALSE(otherCanEnter()) << "a held guard inside a plain enter freed the section";
  Sys_LeaveCriticalSection(CRITSECT_ROPE);
  EXPECT_TRUE(otherCanEnter()) << "free after the plain enter's leave";

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < 5000; ++i) {
        if (t % 2) {
          CriticalSectionHeldGuard guard(CRITSECT_ROPE);
          ++counter;
        } else {
          CriticalSectionGuard guard(CRITSECT_ROPE);
          CriticalSectionHeldGuard inner(CRITSECT_ROPE);
          ++counter;
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, 8 * 5000);
}

TEST(Threads, EventsResetAutomaticallyOrByHandAndTimeOut) {
  Sys_Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(20)) << "the wait that took it reset it";
  Sys_Event manual(true, false);
  EXPECT_FALSE(manual.Wait(10));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.IsSet());
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());
}

TEST(Threads, ManualEventReleasesEveryWaiterAutomaticOnlyOne) {
  Sys_Event manual(true, false);
  Sys_Event automatic(false, false);
  std::atomic<int> manualWoken{0}, automaticWoken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (manual.Wait(5000)) ++manualWoken;
    });
    threads.emplace_back([&] {
      if (automatic.Wait(300)) ++automaticWoken;
    });
  }
  Sys_Sleep(50);
  manual.Set();
  automatic.Set();
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(manualWoken.load(), 6);
  EXPECT_EQ(automaticWoken.load(), 1);
}

TEST(Threads, ReaderWriterLockUnderManyThreads) {
  rw_spinlock_t lock;
  long first = 0, second = 0;  // written together under the writer side
  std::atomic<bool> torn{false};
  std::atomic<int> readersInside{0};
  std::atomic<bool> writerSawReader{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Sys_LockWrite(&lock);
        if (readersInside.load()) writerSawReader = true;
        ++first;
        ++second;
        Sys_UnlockWrite(&lock);
      }
    });
  }
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4000; ++i) {
        Sys_LockRead(&lock);
        ++readersInside;
        if (first != second) torn = true;
        --readersInside;
        Sys_UnlockRead(&lock);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_FALSE(torn.load());
  EXPECT_FALSE(writerSawReader.load());
  EXPECT_EQ(first, 4 * 2000);
  EXPECT_EQ(lock.readCount.load(), 0);
  EXPECT_EQ(lock.writeCount.load(), 0);
}

TEST(Threads, RecursiveSpinLockIsReentrantForItsOwnerAndExclusiveForOthers) {
  sys_spin_lock_t lock;
  Sys_SpinLockAcquire(&lock);
  Sys_SpinLockAcquire(&lock);
  EXPECT_TRUE(Sys_SpinLockHeld(&lock));
  EXPECT_EQ(lock.count, 2);
  EXPECT_EQ(lock.word.load(), Sys_SpinLockThreadId());
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    EXPECT_FALSE(Sys_SpinLockHeld(&lock));
    Sys_SpinLockAcquire(&lock);
    otherGotIt = true;
    Sys_SpinLockRelease(&lock);
  });
  Sys_SpinLockRelease(&lock);
  // Still held once: the other thread cannot have it yet.
  EXPECT_FALSE(otherGotIt.load());
  EXPECT_TRUE(Sys_SpinLockHeld(&lock));
  Sys_SpinLockRelease(&lock);
  other.join();
  EXPECT_TRUE(otherGotIt.load());
  EXPECT_EQ(lock.word.load(), 0u);

  // Counts changed by several threads, each taking the lock twice, add up.
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        SpinLockGuard outer(&lock);
        SpinLockGuard inner(&lock);
        ++total;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(total, 6 * 3000);
  EXPECT_EQ(lock.word.load(), 0u);
}

TEST(Threads, StreamRequestsWaitForStreamingAndServeTheLowestFirst) {
  SpineTestInitCore();
  static std::vector<int> served;
  static Sys_Event done(true, false);
  // The spawner sets the stream events up; the test's own function takes the requests.
  ASSERT_TRUE(Sys_SpawnStreamThread([](unsigned int) {
    for (int i = 0; i < 3; ++i) served.push_back(Sys_WaitForStreamRequest());
    done.Set();
  }));
  Sys_PostStreamRequest(7);
  Sys_PostStreamRequest(2);
  ASSERT_TRUE(Sys_StreamEvent(STREAM_EVENT_WAITING)->Wait(5000));
  Sys_Sleep(20);
  EXPECT_TRUE(served.empty()) << "nothing is taken before streaming is enabled";
  Sys_StreamEvent(STREAM_EVENT_ENABLED)->Set();
  Sys_Sleep(20);
  Sys_PostStreamRequest(10);
  ASSERT_TRUE(done.Wait(5000));
  Sys_JoinThread(THREAD_STREAM);
  EXPECT_EQ(served, (std::vector<int>{2, 7, 10}));
}

TEST(Threads, AffinityMasksByProcessorCount) {
  sys_affinity_t a;
  Sys_ComputeAffinityMasks(0x1, &a);
  EXPECT_EQ(a.processorCount, 1);
  EXPECT_EQ(a.pinMasks[0], 0x1u);
  Sys_ComputeAffinityMasks(0x0, &a);
  EXPECT_EQ(a.processorCount, 1);
  Sys_ComputeAffinityMasks(0x5, &a);  // two processors: 0 and 2
  EXPECT_EQ(a.processorCount, 2);
  EXPECT_EQ(a.pinMasks[0], 0x1u);
  EXPECT_EQ(a.pinMasks[1], 0x4u);
  Sys_ComputeAffinityMasks(0x7, &a);
  EXPECT_EQ(a.processorCount, 3);
  EXPECT_EQ(a.pinMasks[1], 0x4u);
  EXPECT_EQ(a.pinMasks[2], 0x2u);
  Sys_ComputeAffinityMasks(0xf, &a);
  EXPECT_EQ(a.processorCount, 4);
  EXPECT_EQ(a.pinMasks[1], 0x8u);
  EXPECT_EQ(a.pinMasks[3], 0x4u);
  Sys_ComputeAffinityMasks(0x3f, &a);
  EXPECT_EQ(a.processorCount, 6);
  for (unsigned long long mask : a.pinMasks) EXPECT_EQ(mask, 0x3fu) << "no pinning";
  Sys_ComputeAffinityMasks(0xffff, &a);
  EXPECT_EQ(a.processorCount, 8);
}

// A thread waiting for work ends at the stop, whichever event it waits on, and one that never
// reaches a wait is left running; a thread created again after a stop runs as before.
TEST(Threads, AStopEndsAThreadAtItsWaitAndLeavesOneThatNeverWaits) {
  SpineTestInitCore();
  static Sys_Event never(false, false), other(false, false), started(true, false);
  static std::atomic<int> rounds{0};
  started.Reset();
  ASSERT_TRUE(Sys_CreateThread(THREAD_WORKER0 + 5, [](unsigned int) {
    started.Set();
    for (;;) {
      ++rounds;
      (rounds % 2 ? never : other).Wait(rounds % 2 ? -1 : 5);
    }
  }));
  Sys_ResumeThread(THREAD_WORKER0 + 5);
  ASSERT_TRUE(started.Wait(5000));
  EXPECT_TRUE(Sys_StopThread(THREAD_WORKER0 + 5));
  EXPECT_FALSE(Sys_ThreadExists(THREAD_WORKER0 + 5));
  EXPECT_TRUE(Sys_StopThread(THREAD_WORKER0 + 5)) << "a thread that does not exist is stopped";

  static std::atomic<bool> leave{false};
  started.Reset();
  ASSERT_TRUE(Sys_CreateThread(THREAD_WORKER0 + 5, [](unsigned int) {
    started.Set();
    while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  Sys_ResumeThread(THREAD_WORKER0 + 5);
  ASSERT_TRUE(started.Wait(5000)) << "the stop mark of the first thread is gone";
  EXPECT_FALSE(Sys_StopThread(THREAD_WORKER0 + 5, 50));
  EXPECT_TRUE(Sys_ThreadExists(THREAD_WORKER0 + 5));
  leave = true;
  Sys_JoinThread(THREAD_WORKER0 + 5);
}

TEST(Threads, SpawnersChooseTheIdealProcessorsAndEvents) {
  SpineTestInitCore();
  ASSERT_TRUE(Sys_SpawnDatabaseThread([](unsigned int) {}));
  Sys_JoinThread(THREAD_DATABASE);
  const int count = Sys_GetProcessorCount();
  EXPECT_EQ(Sys_GetIdealProcessor(THREAD_DATABASE), count == 1 ? 0 : count == 2 ? 1 : 2);
  EXPECT_TRUE(Sys_DatabaseEvent(DATABASE_EVENT_LOADED)->IsSet());
  EXPECT_FALSE(Sys_DatabaseEvent(DATABASE_EVENT_WAKE)->IsSet());
  PrintCapture capture;
  Sys_SyncDatabase();  // loads finished: returns at once
  EXPECT_EQ(capture.Text(), "Database: Assets Sync Started\nDatabase: Assets Sync Finished\n");
}

// Only a client's main thread waits for the render thread to finish (events 1 and 7); any other
// thread, or a dedicated server, goes on. A watcher frees a wait that should not have happened, so a
// fault fails the test instead of hanging it.
TEST(Threads, WaitForRenderBackendWaitsOnlyOnAClientsMainThread) {
  SpineTestInitCore();
  const auto waitsFor = [](auto &&wait) {
    Sys_RenderEvent(1)->Init(true, false);  // as if the render thread were busy
    Sys_Event finished(true, false);
    std::atomic<bool> freed{false};
    std::thread render([&] {
      if (finished.Wait(kBusyRenderMs)) return;
      freed = true;
      Sys_RenderEvent(1)->Set();
    });
    wait();
    finished.Set();
    render.join();
    return freed.load();
  };
  Dvar_SetInt(com_dedicated, 0);
  EXPECT_TRUE(waitsFor([] { Sys_WaitForRenderBackend(); })) << "a client's main thread waits";
  EXPECT_FALSE(waitsFor([] { std::thread([] { Sys_WaitForRenderBackend(); }).join(); })) << "another thread";
  Dvar_SetInt(com_dedicated, 1);
  EXPECT_FALSE(waitsFor([] { Sys_WaitForRenderBackend(); })) << "a dedicated server";
}

TEST(Threads, ThreadContextHoldsTheRecoveryDepth) {
  SpineTestInitCore();
  EXPECT_EQ(Sys_GetThreadContext()->recoveryDepth, 0);
  {
    RecoveryPoint outer;
    RecoveryPoint inner;
    EXPECT_EQ(Sys_GetThreadContext()->recoveryDepth, 2);
  }
  EXPECT_EQ(Sys_GetThreadContext()->recoveryDepth, 0);
  std::thread foreign([] {
    EXPECT_EQ(Sys_GetThreadIndex(), -1);
    EXPECT_EQ(Sys_GetThreadContext()->threadIndex, -1);
  });
  foreign.join();
}
