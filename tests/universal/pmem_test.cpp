#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "mem_test_util.h"

namespace {
class PhysicalMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    MemTest_InitCore();
    PMem_Init();
    ASSERT_EQ(g_physicalMemory.prim[0].allocListCount, 0);
    ASSERT_EQ(g_physicalMemory.prim[1].allocListCount, 0);
  }
  static size_t Pos(int stack) { return g_physicalMemory.prim[stack].pos; }
};
}  // namespace

TEST_F(PhysicalMemory, BlockAndStacksStartAtTheEnds) {
  EXPECT_STREQ(g_physicalMemory.name, "main");
  EXPECT_EQ(g_physicalMemory.size, 0xD200000u);
  EXPECT_EQ(Pos(0), 0u);
  EXPECT_EQ(Pos(1), 0xD200000u);
  uint8_t *before = g_physicalMemory.buf;
  PMem_Init();
  EXPECT_EQ(g_physicalMemory.buf, before);
}

TEST_F(PhysicalMemory, AlignedPiecesOnBothStacksAndNestedFrees) {
  static const char zoneA[] = "zone_a", zoneB[] = "zone_b", init[] = "$init";
  PMem_BeginAlloc(zoneA, 0);
  EXPECT_EQ(g_physicalMemory.prim[0].allocName, zoneA);
  uint8_t *a1 = static_cast<uint8_t *>(PMem_Alloc(10, 1, 0));
  uint8_t *a2 = static_cast<uint8_t *>(PMem_Alloc(100, 4096, 0));
  EXPECT_EQ(a1, g_physicalMemory.buf);
  EXPECT_EQ(a2, g_physicalMemory.buf + 4096);
  EXPECT_EQ(Pos(0), 4196u);
  PMem_EndAlloc(zoneA, 0);
  EXPECT_EQ(g_physicalMemory.prim[0].allocName, nullptr);
  PMem_BeginAlloc(zoneB, 0);
  PMem_Alloc(50, 16, 0);
  EXPECT_EQ(Pos(0), 4208u + 50u);

  PMem_BeginAlloc(init, 1);
  uint8_t *h1 = static_cast<uint8_t *>(PMem_Alloc(3, 1, 1));
  EXPECT_EQ(h1, g_physicalMemory.buf + 0xD200000 - 3);
  // Zero bytes still move the position down to the alignment.
  uint8_t *h2 = static_cast<uint8_t *>(PMem_Alloc(0, 16, 1));
  EXPECT_EQ(h2, g_physicalMemory.buf + 0xD200000 - 16);
  EXPECT_EQ(Pos(1), 0xD200000u - 16);
  EXPECT_EQ(g_physicalMemoryShortfall, static_cast<int64_t>(Pos(0)) - static_cast<int64_t>(Pos(1)));

  ::testing::internal::CaptureStdout();
  PMem_PrintInfo();
  const std::string report = ::testing::internal::GetCapturedStdout();
  char expected[512];
  snprintf(expected, sizeof(expected),
           "%-18.18s %5.1f\nfree physical      %5.1f\n%-18.18s %5.1f\n%-18.18s %5.1f\n"
           "------------------------\n",
           "$init", 0.0, (0xD200000 - 16 - 4258) / 1048576.0, "zone_b", 0.0, "zone_a", 0.0);
  EXPECT_EQ(report, expected);

  PMem_Free("zone_b", 0);  // another pointer with the same text does not match
  EXPECT_EQ(g_physicalMemory.prim[0].allocListCount, 2);
  ::testing::internal::CaptureStdout();
  PMem_Free(zoneB, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PMem_Free( zone_b, 0 )\n");
  EXPECT_EQ(Pos(0), 4196u);
  PMem_Free(zoneA, 0);
  EXPECT_EQ(Pos(0), 0u);
  PMem_Free(init, 1);
  EXPECT_EQ(Pos(1), 0xD200000u);
}

TEST_F(PhysicalMemory, FreeingOldestFirstIsFatal) {
  static const char first[] = "first", second[] = "second";
  PMem_BeginAlloc(first, 0);
  PMem_Alloc(64, 1, 0);
  PMem_BeginAlloc(second, 0);
  PMem_Alloc(64, 1, 0);
  ExpectComError(ERR_FATAL, "free does not match allocation", [] { PMem_Free(first, 0); });
  // The older record stays marked freed and goes with the newer one.
  PMem_Free(second, 0);
  EXPECT_EQ(g_physicalMemory.prim[0].allocListCount, 0);
  EXPECT_EQ(Pos(0), 0u);
}

TEST_F(PhysicalMemory, MoreAllocationsThanTheTableHoldsIsFatal) {
  static char names[33][8];
  for (int i = 0; i < 33; ++i) snprintf(names[i], sizeof(names[i]), "z%d", i);
  for (int i = 0; i < 32; ++i) PMem_BeginAlloc(names[i], 1);
  ExpectComError(ERR_FATAL, "more than 32 allocations", [] { PMem_BeginAlloc(names[32], 1); });
  EXPECT_EQ(g_physicalMemory.prim[1].allocListCount, 32);
  for (int i = 32; i-- > 0;) PMem_Free(names[i], 1);
  EXPECT_EQ(g_physicalMemory.prim[1].allocListCount, 0);
}

TEST_F(PhysicalMemory, ShortfallRule) {
  static const char low[] = "low", high[] = "high";
  PMem_BeginAlloc(low, 0);
  PMem_Alloc(4096, 4096, 0);
  PMem_BeginAlloc(high, 1);
  PMem_Alloc(1000, 8, 1);
  const size_t gap = Pos(1) - Pos(0);
  // Exactly the gap succeeds.
  EXPECT_EXIT(
      {
        PMem_Alloc(gap, 4096, 0);
        exit(g_physicalMemoryShortfall == 0 && Pos(0) == Pos(1) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // One byte more ends the program with a shortfall of 1.
  EXPECT_EXIT(
      {
        PrintToStderr();
        PMem_Alloc(gap + 1, 4096, 0);
      },
      ExitedNonZero, "Need 1 more bytes of 'main' physical ram for alloc to succeed");
  // Stack 1 measures against stack 0 the same way, without the line.
  EXPECT_EXIT(
      {
        PMem_Alloc(gap + 1, 1, 1);
        exit(0);
      },
      ExitedNonZero, "");
  EXPECT_EXIT(
      {
        PMem_Alloc(0xFFFFFFFFFFFFull, 1, 1);  // far larger than the block: no wrap
        exit(0);
      },
      ExitedNonZero, "");
  EXPECT_EXIT(
      {
        PMem_Alloc(1, SIZE_MAX, 0);  // an alignment beyond the block: no wrap
        exit(0);
      },
      ExitedNonZero, "");
  PMem_Free(high, 1);
  PMem_Free(low, 0);
}

// As at start-up: the main thread fills $init on the high stack while another thread allocates on
// the low one, then waits for $init to close before it opens its own allocation on the high stack.
// What the main thread wrote under $init is there for it (the thread stage runs this under the
// race checker).
TEST_F(PhysicalMemory, TwoThreadsShareTheStacksAndTheOtherWaitsForInitToClose) {
  static const char init[] = "$init", zone[] = "zone_low", later[] = "zone_high";
  PMem_BeginAlloc(init, PHYS_ALLOC_HIGH);
  uint8_t *initBytes = nullptr;
  size_t initBottom = 0;
  std::thread loader([&] {
    PMem_BeginAlloc(zone, PHYS_ALLOC_LOW);
    for (int i = 0; i < 200; ++i) PMem_Alloc(64, 16, PHYS_ALLOC_LOW);
    PMem_EndAlloc(zone, PHYS_ALLOC_LOW);
    while (PMem_IsAllocOpen(init)) std::this_thread::yield();
    PMem_BeginAlloc(later, PHYS_ALLOC_HIGH);
    uint8_t *mine = static_cast<uint8_t *>(PMem_Alloc(16, 16, PHYS_ALLOC_HIGH));
    PMem_EndAlloc(later, PHYS_ALLOC_HIGH);
    EXPECT_LE(mine + 16, g_physicalMemory.buf + initBottom);
    for (int i = 0; i < 4096; ++i) EXPECT_EQ(initBytes[i], static_cast<uint8_t>(i * 7)) << i;
  });
  for (int i = 0; i < 200; ++i) PMem_Alloc(64, 16, PHYS_ALLOC_HIGH);
  initBytes = static_cast<uint8_t *>(PMem_Alloc(4096, 16, PHYS_ALLOC_HIGH));
  for (int i = 0; i < 4096; ++i) initBytes[i] = static_cast<uint8_t>(i * 7);
  initBottom = Pos(PHYS_ALLOC_HIGH);
  PMem_EndAlloc(init, PHYS_ALLOC_HIGH);
  loader.join();
  EXPECT_EQ(Pos(PHYS_ALLOC_LOW), 200u * 64u);
  PMem_Free(later, PHYS_ALLOC_HIGH);
  PMem_Free(init, PHYS_ALLOC_HIGH);
  PMem_Free(zone, PHYS_ALLOC_LOW);
  EXPECT_EQ(Pos(PHYS_ALLOC_HIGH), PMEM_SIZE);
  EXPECT_EQ(Pos(PHYS_ALLOC_LOW), 0u);
}
