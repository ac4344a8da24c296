// The database thread's side of the renderer's lost-device pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "database/database_public.h"

namespace {
using namespace std::chrono_literals;

TEST(DbLostDevicePause, TheRendererWaitsForTheNextSafePointOfAZoneLoad) {
  ASSERT_TRUE(DB_AtLostDeviceSafePoint()) << "idle";
  // Handshake between the threads: 1 means the zone has begun, 2 lets the database thread go on to
  // its pause.
  std::atomic<int> step{0};
  std::atomic<bool> recovered{false};
  std::thread database([&]() {
    DB_BeginZoneLoadForLostDevice();  // no request: the zone starts
    step = 1;
    while (step != 2) std::this_thread::yield();
    DB_LostDevicePause();  // between two reads: parks while the request stands
    EXPECT_TRUE(recovered) << "the zone goes on only after the recovery";
    DB_EndZoneLoadForLostDevice();
  });
  while (step != 1) std::this_thread::yield();
  EXPECT_FALSE(DB_AtLostDeviceSafePoint()) << "loading";
  std::atomic<bool> paused{false};
  std::thread renderer([&]() {
    DB_BeginRecoverLostDevice();
    paused = true;
  });
  // If the call did not block, 50 ms would normally be enough for paused to turn true.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(paused) << "the renderer waits while the zone is between safe points";
  step = 2;
  renderer.join();
  EXPECT_TRUE(DB_AtLostDeviceSafePoint());
  // Parked is not finished: the thread is at a safe point while its zone still counts as loading.
  EXPECT_TRUE(DB_LoadingZoneForLostDevice());
  // Set before the request is lifted, since the parked thread may wake at once and check it.
  recovered = true;
  DB_EndRecoverLostDevice();
  EXPECT_FALSE(DB_LostDevicePauseRequested());
  database.join();
  EXPECT_TRUE(DB_AtLostDeviceSafePoint());
  EXPECT_FALSE(DB_LoadingZoneForLostDevice());
}

TEST(DbLostDevicePause, AZoneDoesNotStartWhileARecoveryRuns) {
  DB_BeginRecoverLostDevice();  // idle: at once
  std::atomic<bool> started{false};
  std::thread database([&]() {
    DB_BeginZoneLoadForLostDevice();
    started = true;
    DB_EndZoneLoadForLostDevice();
  });
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(started);
  EXPECT_TRUE(DB_AtLostDeviceSafePoint()) << "parked before the zone";
  // The recovery has to end before the join, or the database thread would stay blocked in
  // DB_BeginZoneLoadForLostDevice and the join would hang.
  DB_EndRecoverLostDevice();
  database.join();
  EXPECT_TRUE(started);
}
}  // namespace
