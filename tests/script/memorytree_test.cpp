#include <algorithm>
#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_CLIENT;

class MemoryTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ScrTestResetInstance(kInst); }
};

TEST_F(MemoryTreeTest, SizeClasses) {
  struct Case {
    int bytes, size;
  } cases[] = {{1, 0}, {12, 0}, {13, 1}, {24, 1}, {25, 2}, {3072, 8}, {3073, 9}, {6144, 9}, {65535, 13}};
  for (const Case &c : cases) EXPECT_EQ(MT_GetSize(c.bytes, kInst), c.size) << c.bytes;
  // Every size, the small ones' table and the rest alike: the smallest class whose blocks (12 << k
  // bytes) hold it.
  for (int bytes = 1; bytes <= MT_MAX_ALLOC; bytes++) {
    int k = 0;
    while ((12 << k) < bytes) k++;
    ASSERT_EQ(MT_GetSize(bytes, kInst), k) << bytes;
  }
}

TEST_F(MemoryTreeTest, LargestRequestIsAScriptError) {
  std::string error = ScrRunCatching(kInst, [] { MT_GetSize(65536, kInst); });
  EXPECT_EQ(error, "failed memory allocation for script usage");
}

TEST_F(MemoryTreeTest, FirstNodesAfterReset) {
  EXPECT_EQ(MT_AllocIndex(kInst, 4), 1);
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 2);
}

TEST_F(MemoryTreeTest, ResetStateHasOneBlockPerClassBelow16) {
  for (int k = 0; k <= 16; k++) {
    uint16_t block = 0;
    int n = MT_ListFreeBlocks(kInst, k, &block, 1);
    EXPECT_EQ(n, k < 16 ? 1 : 0) << k;
    if (k < 16) {
      EXPECT_EQ(block, 1u << k);
    }
  }
}

TEST_F(MemoryTreeTest, SplittingTheLastLargeBlock) {
  // Use up every class below 15 so that only the block at 32,768 is left.
  for (int k = 0; k <= 13; k++) ASSERT_EQ(MT_AllocIndex(kInst, std::min((1 << k) * 12, 65535)), 1u << k);
  ASSERT_EQ(MT_AllocIndex(kInst, 65535), 16384);  // the class-14 block, as two class-13 halves
  ASSERT_EQ(MT_AllocIndex(kInst, 65535), 24576);
  EXPECT_EQ(MT_AllocIndex(kInst, 1), 32768);
  for (int k = 0; k < 15; k++) {
    uint16_t blocks[4];
    int n = MT_ListFreeBlocks(kInst, k, blocks, 4);
    ASSERT_EQ(n, 1) << k;
    EXPECT_EQ(blocks[0], 32768 + (1 << k)) << k;
  }
}

TEST_F(MemoryTreeTest, FreeingEverythingRestoresTheResetState) {
  std::vector<int> reset = ScrFreeBlockCounts(kInst);
  std::vector<std::pair<uint16_t, int>> blocks;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; i++) {
    x = x * 214013 + 2531011;
    int bytes = 1 + (int)((x >> 16) % 200);
    blocks.push_back({MT_AllocIndex(kInst, bytes), bytes});
  }
  // Free in a scrambled order.
  for (size_t i = 0; i < blocks.size(); i++) {
    size_t j = (i * 7919) % blocks.size();
    std::swap(blocks[i], blocks[j]);
  }
  for (auto &b : blocks) MT_FreeIndex(b.second, kInst, b.first);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
  for (int k = 0; k < 16; k++) {
    uint16_t block = 0;
    MT_ListFreeBlocks(kInst, k, &block, 1);
    EXPECT_EQ(block, 1u << k);
  }
}

TEST_F(MemoryTreeTest, HigherPriorityBlockIsTakenFirst) {
  // Leave class-1 free blocks 4, 6 and 8: take 1, 2-3, then the class-2 and class-3 blocks split.
  ASSERT_EQ(MT_AllocIndex(kInst, 12), 1);
  ASSERT_EQ(MT_AllocIndex(kInst, 24), 2);
  // Split 4-7 and 8-15 into class-1 blocks by taking them as class 1 and freeing some back.
  uint16_t a = MT_AllocIndex(kInst, 24);  // 4 (from the class-2 block)
  uint16_t b = MT_AllocIndex(kInst, 24);  // 6
  uint16_t c = MT_AllocIndex(kInst, 24);  // 8 (class-3 block split)
  uint16_t d = MT_AllocIndex(kInst, 24);  // 10
  ASSERT_EQ(a, 4);
  ASSERT_EQ(b, 6);
  ASSERT_EQ(c, 8);
  ASSERT_EQ(d, 10);
  // Free 4, 6 and 8 without their buddies being free (5-5? buddies are 6/4 and 10): 4 and 6 merge,
  // so keep 6's buddy 4 apart by freeing 4 and 8 first, then check the order among 4, 8 and 12.
  MT_FreeIndex(24, kInst, 4);
  MT_FreeIndex(24, kInst, 8);
  // Free class-1 blocks now: 4, 8 and 12 (the upper half left from splitting 8-15).
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 8);   // priority 65,523
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 4);   // 65,522
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 12);  // below both
}

TEST_F(MemoryTreeTest, BlockPriorityOrderFromTheTable) {
  // Block 4 before block 6 in class 1: 6 is free only when 4 is taken.
  ASSERT_EQ(MT_AllocIndex(kInst, 12), 1);
  ASSERT_EQ(MT_AllocIndex(kInst, 24), 2);
  ASSERT_EQ(MT_AllocIndex(kInst, 24), 4);
  ASSERT_EQ(MT_AllocIndex(kInst, 24), 6);
  MT_FreeIndex(24, kInst, 6);
  MT_FreeIndex(24, kInst, 2);  // 2 and its buddy 0 never merge
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 2);
  EXPECT_EQ(MT_AllocIndex(kInst, 24), 6);
}

// Freed blocks wait outside their trees with fast paths on: every block handed out, every free
// list read midway and the nodes' bytes at the end are those of the general path.
TEST_F(MemoryTreeTest, FreedBlocksTakenBackAsTheGeneralPathTakesThem) {
  struct step_t {
    int bytes;  // an allocation of this many bytes, or 0: a free
    int which;  // for a free, the live block this many from the newest (the newest is 0)
  };
  // Block 1 of 12 bytes, then blocks 2, 4, 6 ... of 24 bytes (class 1), five or seven of them.
  const std::vector<step_t> kFiveOf24 = {{12, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}, {24, 0}};
  std::vector<step_t> kSevenOf24 = kFiveOf24;
  kSevenOf24.insert(kSevenOf24.end(), {{24, 0}, {24, 0}});
  auto Then = [](std::vector<step_t> steps, std::initializer_list<step_t> more) {
    steps.insert(steps.end(), more);
    return steps;
  };
  const struct {
    const char *name;
    std::vector<step_t> steps;
  } cases[] = {
      // A string replaced by the next one of its size, as a loop building texts does.
      {"one size made and freed in turn", {{14, 0}, {14, 0}, {0, 1}, {14, 0}, {0, 1}, {14, 0}, {0, 1}, {0, 0}}},
      // Two classes, each freed block waiting while the other class is freed and taken.
      {"two sizes interleaved",
       {{14, 0}, {40, 0}, {0, 1}, {0, 0}, {40, 0}, {14, 0}, {0, 0}, {14, 0}, {0, 1}, {40, 0}, {0, 0}, {0, 0}}},
      // A waiting block is the buddy the next free merges with, up several classes.
      {"a waiting buddy merged", {{12, 0}, {12, 0}, {24, 0}, {48, 0}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {12, 0}, {0, 0}}},
      // The waiting block has a lower priority than the tree's best: the tree's comes first.
      {"a waiting block behind the tree's best",
       {{24, 0}, {24, 0}, {24, 0}, {24, 0}, {0, 3}, {0, 1}, {24, 0}, {24, 0}, {24, 0}, {0, 2}, {0, 0}}},
      // Splits of larger blocks leave a waiting half in each class on the way down.
      {"splits of large blocks", {{3000, 0}, {12, 0}, {200, 0}, {0, 2}, {12, 0}, {0, 1}, {3000, 0}, {0, 0}, {0, 0}}},
      // Two of a class freed before two are taken (an operand and the value it replaces), the
      // better ranked first (8 above 4) and last, each buddy in use.
      {"two waiting, the better freed first", Then(kFiveOf24, {{0, 1}, {0, 2}, {24, 0}, {24, 0}, {0, 0}, {0, 1}})},
      {"two waiting, the better freed last", Then(kFiveOf24, {{0, 3}, {0, 1}, {24, 0}, {24, 0}, {0, 0}, {0, 1}})},
      // A third freed while two wait, ranked above both (8 over 4 and 12), between them (4 between 8
      // and 12) and below both (12 under 8 and 4): the lowest of the three goes into the tree.
      {"a third above the two waiting", Then(kSevenOf24, {{0, 5}, {0, 1}, {0, 2}, {24, 0}, {24, 0}, {24, 0}})},
      {"a third between the two waiting", Then(kSevenOf24, {{0, 3}, {0, 1}, {0, 3}, {24, 0}, {24, 0}, {24, 0}})},
      {"a third below the two waiting", Then(kSevenOf24, {{0, 3}, {0, 4}, {0, 1}, {24, 0}, {24, 0}, {24, 0}})},
      // The buddy a free merges with is the second waiting block (4, with 8 waiting), then the first.
      {"the second waiting block merged", Then(kFiveOf24, {{0, 1}, {0, 2}, {0, 1}, {24, 0}, {0, 0}, {24, 0}})},
      {"the first waiting block merged", Then(kFiveOf24, {{0, 1}, {0, 2}, {0, 0}, {24, 0}, {0, 0}, {24, 0}})},
      // Blocks 1 and 2 have node 0 as their buddy, which is never free.
      {"the blocks beside node 0", {{12, 0}, {24, 0}, {24, 0}, {0, 2}, {0, 1}, {24, 0}, {12, 0}, {0, 0}, {0, 0}}},
  };
  struct run_t {
    std::vector<uint16_t> taken;
    std::vector<std::vector<uint16_t>> lists;
    std::vector<mt_node_t> nodes;
  };
  // The general routines with fast paths off and on, and their inline forms with fast paths on:
  // the vectors' and the waits', and the string table's under the tree's lock.
  enum class path_t { general, fast, fastInline, fastHeldInline };
  auto run = [](const std::vector<step_t> &steps, path_t path, bool listMidway) {
    ScrTestResetInstance(kInst);
    g_scrFastPaths = path != path_t::general;
    run_t r;
    std::vector<std::pair<uint16_t, int>> live;
    auto lists = [&] {
      for (int k = 0; k <= 16; k++) {
        std::vector<uint16_t> blocks(4096);
        blocks.resize((size_t)std::min(4096, MT_ListFreeBlocks(kInst, k, blocks.data(), 4096)));
        r.lists.push_back(blocks);
      }
    };
    auto alloc = [path](int bytes) -> uint16_t {
      if (path == path_t::fastInline) return MT_AllocIndexInline(kInst, bytes);
      if (path != path_t::fastHeldInline) return MT_AllocIndex(kInst, bytes);
      CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
      return MT_AllocIndexHeldInline(kInst, bytes);
    };
    auto release = [path](uint16_t block, int bytes) {
      if (path == path_t::fastInline) return MT_FreeIndexInline(kInst, block, bytes);
      if (path != path_t::fastHeldInline) return MT_FreeIndex(bytes, kInst, block);
      CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
      MT_FreeIndexHeldInline(kInst, block, bytes);
    };
    for (size_t i = 0; i < steps.size(); i++) {
      if (steps[i].bytes) {
        live.push_back({alloc(steps[i].bytes), steps[i].bytes});
        r.taken.push_back(live.back().first);
      } else {
        const auto it = live.end() - 1 - steps[i].which;
        release(it->first, it->second);
        live.erase(it);
      }
      if (listMidway && i % 3 == 2) lists();
    }
    for (int k = 0; k < 8; k++) r.taken.push_back(MT_AllocIndex(kInst, 12 << k));  // the choices left
    lists();
    r.nodes.assign(g_scrMemTree[kInst].nodes, g_scrMemTree[kInst].nodes + MT_NODE_COUNT);
    g_scrFastPaths = true;
    return r;
  };
  for (const auto &c : cases) {
    for (bool listMidway : {false, true}) {
      const run_t general = run(c.steps, path_t::general, listMidway);
      for (path_t path : {path_t::fast, path_t::fastInline, path_t::fastHeldInline}) {
        SCOPED_TRACE(std::string(c.name) + (listMidway ? ", lists read midway" : "") +
                     (path == path_t::fastInline       ? ", inline"
                      : path == path_t::fastHeldInline ? ", held inline"
                                                       : ""));
        const run_t fast = run(c.steps, path, listMidway);
        EXPECT_EQ(fast.taken, general.taken);
        EXPECT_EQ(fast.lists, general.lists);
        EXPECT_EQ(memcmp(fast.nodes.data(), general.nodes.data(), sizeof(mt_node_t) * MT_NODE_COUNT), 0);
      }
    }
  }
}

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(MemoryTreeTest, BadFreesAreFatal) {
  uint16_t block = MT_AllocIndex(kInst, 24);
  EXPECT_DEATH(MT_FreeIndex(12, kInst, block), "wrong size");
  MT_FreeIndex(24, kInst, block);
  EXPECT_DEATH(MT_FreeIndex(24, kInst, block), "not allocated");
}
#else
TEST_F(MemoryTreeTest, BadFreesLeaveTheTreeIntact) {
  uint16_t block = MT_AllocIndex(kInst, 24);
  std::vector<int> before = ScrFreeBlockCounts(kInst);
  MT_FreeIndex(12, kInst, block);  // wrong size
  EXPECT_EQ(ScrFreeBlockCounts(kInst), before);
  MT_FreeIndex(24, kInst, block);
  std::vector<int> after = ScrFreeBlockCounts(kInst);
  MT_FreeIndex(24, kInst, block);      // twice
  MT_FreeIndex(24, kInst, block + 1);  // misplaced
  EXPECT_EQ(ScrFreeBlockCounts(kInst), after);
  EXPECT_EQ(MT_AllocIndex(kInst, 24), block);
}

// The inline free takes a block only by its class mark; anything else reaches the general free,
// which reports it and leaves the tree as it was: the blocks handed out after them and the free
// lists are those of the general path.
TEST_F(MemoryTreeTest, BadInlineFreesLeaveTheTreeIntact) {
  auto run = [](bool fast) {
    ScrTestResetInstance(kInst);
    g_scrFastPaths = fast;
    std::vector<uint16_t> live, seen;
    for (int i = 0; i < 9; i++) live.push_back(MT_AllocIndex(kInst, 24));
    // A block whose buddy is in use, so that its right free waits outside the tree (the inline step).
    const auto it = std::find_if(live.begin(), live.end(), [&](uint16_t b) {
      return (b ^ 2) && std::find(live.begin(), live.end(), b ^ 2) != live.end();
    });
    EXPECT_NE(it, live.end());
    const uint16_t block = it == live.end() ? live[0] : *it;
    // The ninth took the class's waiting half, so that the inline step has a free place for one.
    if (fast) {
      EXPECT_EQ(g_scrMemTree[kInst].classes[1].pending, 0u);
    }
    auto lists = [&] {
      for (int k = 0; k <= 16; k++) {
        std::vector<uint16_t> blocks(4096);
        blocks.resize((size_t)std::min(4096, MT_ListFreeBlocks(kInst, k, blocks.data(), 4096)));
        seen.insert(seen.end(), blocks.begin(), blocks.end());
        seen.push_back(0xffff);
      }
    };
    MT_FreeIndexInline(kInst, block + 1, 24);      // misplaced
    MT_FreeIndexInline(kInst, 0, 24);              // node 0
    MT_FreeIndexInline(kInst, block, 12);          // wrong size
    MT_FreeIndexInline(kInst, MT_NODE_COUNT, 24);  // past the tree
    MT_FreeIndexInline(kInst, MT_NODE_COUNT + 2, 24);
    lists();
    MT_FreeIndexInline(kInst, block, 24);
    MT_FreeIndexInline(kInst, block, 24);  // twice
    MT_FreeIndexInline(kInst, block + 1, 24);
    lists();
    for (int k = 0; k < 4; k++) seen.push_back(MT_AllocIndex(kInst, 24));
    lists();
    g_scrFastPaths = true;
    return seen;
  };
  const std::vector<uint16_t> fast = run(true), general = run(false);
  EXPECT_EQ(fast, general);
}
#endif

}  // namespace
