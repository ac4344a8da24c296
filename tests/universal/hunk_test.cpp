/*
 * Exercises the hunk, one reserved range of memory filled from both ends, along with the user
 * hunks, support allocator, file records and interned strings. Each side of the hunk has a
 * permanent and a temporary mark in g_hunk, and pages are committed and released as these marks
 * move. The Hunk fixture initialises the hunk before each of its cases and clears it afterwards,
 * so the expected offsets count from an empty hunk. Checks that must crash, or that would disturb
 * process-wide state, run in a child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"
#include "mem_test_util.h"
#include "script/script_public.h"
#include "universal/com_hooks.h"

namespace {

// Header in front of a low temporary block. It takes up 16 bytes, of which the tests read these
// two fields.
struct temp_header_t {
  uint32_t magic;
  uint32_t size;
};

const temp_header_t *HeaderOf(const void *block) {
  return reinterpret_cast<const temp_header_t *>(static_cast<const uint8_t *>(block) - 16);
}

class Hunk : public ::testing::Test {
 protected:
  void SetUp() override {
    MemTest_InitCore();
    // The hunk's size and report follow the fast-file and probe settings, which earlier cases of
    // the binary may have registered and set: back to off.
    for (const char *name : {"useFastFile", "r_reflectionProbeGenerate"})
      if (Dvar_FindVar(name)) Dvar_SetBoolByName(name, false);
    Hunk_Init();
  }
  void TearDown() override { Hunk_Clear(); }
};
}  // namespace

TEST_F(Hunk, SizeChoiceLastTestWins) {
  const struct {
    bool useFastFile, probes;
    uint64_t size;
  } cases[] = {{false, false, 0xA000000}, {true, false, 0xA00000}, {false, true, 0x12C00000}, {true, true, 0x12C00000}};
  // The probe setting overrides the fast-file setting: with both on, the size is 0x12C00000 (300
  // MB) and not 0xA00000 (10 MB).
  for (const auto &c : cases) EXPECT_EQ(Hunk_SizeFor(c.useFastFile, c.probes), c.size);
  EXPECT_EQ(g_hunk.size, 0xA000000u);
  // Runs in a child so that the registered settings and the 300 MB hunk do not carry over into
  // this process. Exit code 3 marks a wrong size.
  EXPECT_EXIT(
      {
        Dvar_RegisterBool("useFastFile", true, DVAR_NOFLAG, "");
        R_ReflectionProbeRegisterDvars();
        Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
        Hunk_Init();
        exit(g_hunk.size == 0x12C00000 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Hunk, TemporaryBlocksNewestFirstWithTheirCheckValues) {
  // A permanent block of 5 bytes leaves the low temporary mark unaligned.
  Hunk_AllocLowAlign(5, 1);
  // Each allocation rounds the mark up to 16, places a 16-byte header and then the payload. The
  // header's size counts all three parts. For the third case, 49 rounds to 64, the block starts at
  // 80 and ends at 95, so the size is 95 - 49 = 46.
  const struct {
    int size;
    uint64_t offset;   // of the returned pointer
    uint32_t advance;  // the header's byte count
    uint64_t lowTemp;  // after the allocation
  } cases[] = {
      {0, 32, 27, 32},         // header alone, after rounding 5 up to 16
      {1, 48, 17, 49},         // 1 byte
      {15, 80, 46, 95},        // from 49: rounded to 64, header, 15 bytes
      {16, 112, 33, 128},      // from 95
      {5000, 144, 5016, 5144}  // crosses pages
  };
  std::vector<void *> blocks;
  for (const auto &c : cases) {
    void *block = Hunk_AllocateTempMemory(c.size);
    blocks.push_back(block);
    EXPECT_EQ(static_cast<uint8_t *>(block) - g_hunk.base, static_cast<ptrdiff_t>(c.offset)) << c.size;
    EXPECT_EQ(HeaderOf(block)->magic, HUNK_TEMP_MAGIC);
    EXPECT_EQ(HeaderOf(block)->size, c.advance) << c.size;
    EXPECT_EQ(g_hunk.lowTemp, c.lowTemp) << c.size;
    EXPECT_EQ(g_hunk.lowPermanent, 5u);
  }
  // The mark stands at 5144, which needs two pages of 4096 bytes.
  EXPECT_EQ(g_hunk.lowCommitted, 8192u);
  // Blocks are freed newest first, and each free must put the mark back where it stood before that
  // allocation, padding included. The last one returns to 5, the end of the permanent block.
  for (size_t i = blocks.size(); i-- > 0;) {
    Hunk_FreeTempMemory(blocks[i]);
    EXPECT_EQ(g_hunk.lowTemp, i ? cases[i - 1].lowTemp : 5u) << i;
    if (i) {
      EXPECT_EQ(HeaderOf(blocks[i])->magic, HUNK_TEMP_FREED_MAGIC);
    }
  }
  EXPECT_EQ(g_hunk.lowCommitted, 4096u);
}

TEST_F(Hunk, TemporaryFreeMisuseIsFatal) {
  void *older = Hunk_AllocateTempMemory(64);
  void *newer = Hunk_AllocateTempMemory(64);
  // Freeing out of order is refused without changing the hunk, so both blocks can still be freed
  // properly below.
  ExpectComError(ERR_FATAL, "Hunk_FreeTempMemory: not the newest", [&] { Hunk_FreeTempMemory(older); });
  Hunk_FreeTempMemory(newer);
  // The second free still finds a readable header because the older block keeps the shared first
  // page committed. The freed magic in that header is what gives the mistake away.
  ExpectComError(ERR_FATAL, "Hunk_FreeTempMemory: bad magic", [&] { Hunk_FreeTempMemory(newer); });
  int local;
  ExpectComError(ERR_FATAL, "Hunk_FreeTempMemory: bad magic", [&] { Hunk_FreeTempMemory(&local); });
  ExpectComError(ERR_FATAL, "Hunk_FreeTempMemory: bad magic", [&] { Hunk_FreeTempMemory(nullptr); });
  Hunk_FreeTempMemory(older);
  EXPECT_EQ(g_hunk.lowTemp, 0u);
}

TEST_F(Hunk, OverrunOfATemporaryBlockIsCaughtByTheNextHeader) {
  uint8_t *first = static_cast<uint8_t *>(Hunk_AllocateTempMemory(32));
  void *second = Hunk_AllocateTempMemory(16);
  // The first block covers offsets 16 to 48, and 48 is already aligned, so the second header
  // follows with no gap.
  memset(first, 0xAB, 32 + 4);  // four bytes too many reach the next block's magic
  ExpectComError(ERR_FATAL, "Hunk_FreeTempMemory: bad magic", [&] { Hunk_FreeTempMemory(second); });
}

TEST_F(Hunk, FreedTemporaryPagesAreDecommitted) {
  char *block = static_cast<char *>(Hunk_AllocateTempMemory(100));
  block[0] = 1;
  Hunk_FreeTempMemory(block);
  EXPECT_EQ(g_hunk.lowCommitted, 0u);
  // With no block left the page is gone, so the write must fault. The volatile access keeps the
  // compiler from dropping the store.
  EXPECT_DEATH(*reinterpret_cast<volatile char *>(block) = 2, "");
}

TEST_F(Hunk, PermanentHighAllocationDropsTemporaryHighAndZeroes) {
  uint8_t *temp = static_cast<uint8_t *>(Hunk_AllocateTempMemoryHigh(100));
  // High blocks have no header: 100 bytes are just rounded up to 112, and the block starts exactly
  // 112 bytes below the top.
  EXPECT_EQ(g_hunk.highTemp, 112u);
  EXPECT_EQ(temp, g_hunk.base + g_hunk.size - 112);
  memset(temp, 0xFF, 100);
  // A permanent allocation on this side first throws away the temporary memory, so it starts from
  // the top again: 10 bytes aligned to 4 take 12, not 112 + 12. Pointers to high temporary blocks
  // are dead after this call.
  uint8_t *block = static_cast<uint8_t *>(Hunk_AllocAlign(10, 4));
  EXPECT_EQ(g_hunk.highPermanent, 12u);
  EXPECT_EQ(g_hunk.highTemp, 12u);
  EXPECT_EQ(block, g_hunk.base + g_hunk.size - 12);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0) << i;
  Hunk_AllocateTempMemoryHigh(40);
  // 12 permanent bytes plus 40 make 52, rounded up to 64.
  EXPECT_EQ(g_hunk.highTemp, 64u);
  Hunk_ClearTempMemoryHigh();
  EXPECT_EQ(g_hunk.highTemp, 12u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Hunk_AllocAlign(1, 64)) % 64, 0u);
}

TEST_F(Hunk, ExhaustionRaisesLevelOneWithTheFigures) {
  const int size = static_cast<int>(g_hunk.size);  // 160 MB
  // The hunk is empty, so the 160 MB reported as used comes from the failed request itself. The
  // temporary request counts its header, 167772160 + 16, hence the 16 missing bytes.
  ExpectComError(ERR_DROP,
                 "Hunk_AllocateTempMemory: failed on 167772176 bytes (total 160 MB, low 160 MB, high 0 MB), "
                 "needs 16 more hunk bytes",
                 [&] { Hunk_AllocateTempMemory(size); });
  ExpectComError(ERR_DROP, "Hunk_AllocLowAlign failed on 167772161 bytes (total 160 MB, low 160 MB, high 0 MB)",
                 [&] { Hunk_AllocLowAlign(size + 1, 1); });
  ExpectComError(ERR_DROP, "Hunk_AllocAlign failed on 167772161 bytes (total 160 MB, low 0 MB, high 160 MB)",
                 [&] { Hunk_AllocAlign(size + 1, 1); });
  ExpectComError(ERR_DROP,
                 "Hunk_AllocateTempMemoryHigh: failed on 167772161 bytes (total 160 MB, low 0 MB, high 160 MB)",
                 [&] { Hunk_AllocateTempMemoryHigh(size + 1); });
  // Negative sizes are huge requests, never a wrap.
  ExpectComError(ERR_DROP, "Hunk_AllocAlign failed on -1 bytes", [&] { Hunk_AllocAlign(-1, 1); });
  // Minus 16 is the awkward value: adding the 16-byte header in signed arithmetic would give 0 and
  // pass as an empty request.
  ExpectComError(ERR_DROP, "Hunk_AllocateTempMemory: failed", [&] { Hunk_AllocateTempMemory(-16); });
  // Failed requests must leave the marks where they were.
  EXPECT_EQ(g_hunk.lowTemp, 0u);
  EXPECT_EQ(g_hunk.highTemp, 0u);

  // Exactly full succeeds; one byte more fails.
  void *temp = Hunk_AllocateTempMemory(size - 16 - 4096);
  Hunk_AllocAlign(4096, 1);
  EXPECT_EQ(g_hunk.lowTemp + g_hunk.highTemp, g_hunk.size);
  ExpectComError(ERR_DROP, "Hunk_AllocAlign failed on 1 bytes", [&] { Hunk_AllocAlign(1, 1); });
  Hunk_FreeTempMemory(temp);
}

TEST_F(Hunk, SharedPageBetweenTheSidesStaysCommitted) {
  const uint64_t half = g_hunk.size / 2;
  // The low side ends at half + 100 and the high side starts at half + 208. As half is a multiple
  // of 4096, both offsets fall in the same page.
  void *low = Hunk_AllocateTempMemory(static_cast<int>(half + 100 - 16));
  uint8_t *high = static_cast<uint8_t *>(Hunk_AllocateTempMemoryHigh(static_cast<int>(half - 208)));
  ASSERT_EQ(g_hunk.lowTemp / 4096, (g_hunk.size - g_hunk.highTemp) / 4096);  // both sides use one page
  high[0] = 7;
  // The low side may release its own pages but not the shared one, or the byte just written would
  // be lost and the next write would fault.
  Hunk_FreeTempMemory(low);
  EXPECT_EQ(high[0], 7);
  high[1] = 8;
  Hunk_ClearTempMemoryHigh();
  // Once the second side lets go as well, the shared page must be released too.
  EXPECT_EQ(g_hunk.lowCommitted + g_hunk.highCommitted, 0u);
}

TEST_F(Hunk, PermanentLowAllocationKeepsLiveTemporaryMemory) {
  uint8_t *temp = static_cast<uint8_t *>(Hunk_AllocateTempMemory(64));
  memset(temp, 0x5A, 64);
  uint8_t *block = static_cast<uint8_t *>(Hunk_AllocLowAlign(32, 16));
  // Unlike the high side, the low side does not drop temporary memory: the new permanent block
  // goes above it, and the live block keeps its contents.
  EXPECT_GE(block, temp + 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(temp[i], 0x5A) << i;
  Hunk_FreeTempMemory(temp);  // under permanent memory now: released with the hunk
  // The temporary mark cannot fall below the permanent one, so this free gives no space back.
  EXPECT_EQ(g_hunk.lowTemp, g_hunk.lowPermanent);
  void *next = Hunk_AllocateTempMemory(8);
  Hunk_FreeTempMemory(next);
  EXPECT_EQ(g_hunk.lowTemp, g_hunk.lowPermanent);
}

// Temporary allocation must also work with a blank hunk state, return zeroed memory and accept the
// matching free. The child exits with 3 if a byte is not zero.
TEST_F(Hunk, HeapBeforeTheHunkExists) {
  // In a child: a process whose hunk was never initialised.
  EXPECT_EXIT(
      {
        Hunk_Clear();
        g_hunk = hunk_state_t{};
        uint8_t *block = static_cast<uint8_t *>(Hunk_AllocateTempMemory(64));
        bool zeroed = true;
        for (int i = 0; i < 64; ++i) zeroed &= block[i] == 0;
        Hunk_FreeTempMemory(block);
        exit(zeroed ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Hunk, MeminfoReport) {
  Hunk_AllocLowAlign(1000, 1);
  Hunk_AllocAlign(2000, 1);
  void *temp = Hunk_AllocateTempMemory(10);
  ::testing::internal::CaptureStdout();
  Cmd_FindCommand("meminfo")->function();
  const std::string text = ::testing::internal::GetCapturedStdout();
  // Low temp is 1000 rounded up to 1008, plus a 16-byte header and 10 bytes, which makes 1034. The
  // total in use adds the permanent figures alone, 1000 + 2000, and leaves the temporary 34 bytes
  // out.
  EXPECT_EQ(text, "167772160 bytes total hunk\n\n"
                  "    1000 low permanent\n"
                  "    1034 low temp\n\n"
                  "    2000 high permanent\n\n"
                  "    3000 total hunk in use\n\n");
  Hunk_FreeTempMemory(temp);
  ASSERT_NE(Cmd_FindCommand("pmeminfo"), nullptr);
}

TEST_F(Hunk, TouchMemoryReportsItsSum) {
  uint32_t *low = static_cast<uint32_t *>(Hunk_AllocLowAlign(512, 16));
  // Memory is sampled with one 32-bit read every 256 bytes. Of these three values the first two
  // are hit, so the sum is 3 + 4 = 7.
  low[0] = 3;
  low[64] = 4;    // byte 256
  low[65] = 100;  // not read
  ::testing::internal::CaptureStdout();
  Com_TouchMemory();
  const std::string text = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("Using sum: 7\n"), std::string::npos) << text;
  // With start position 0, rfind matches at the beginning of the text or not at all.
  EXPECT_EQ(text.rfind("Com_TouchMemory: ", 0), 0u) << text;
}

// ---- User hunks --------------------------------------------------------------------------------

TEST(UserHunk, AlignedAllocationsChainAndSizeToFit) {
  MemTest_InitCore();
  hunk_user_t *hunk = Hunk_UserCreate(0x10000, "test", false, false, false, 7);
  const uint8_t *first = hunk->pos;
  // The hunk's own record sits at the start of its block, so the first allocation begins behind
  // it, aligned to 32. One page is committed at the start.
  EXPECT_EQ((first - reinterpret_cast<uint8_t *>(hunk)) % 32, 0);
  EXPECT_EQ(hunk->committedEnd, reinterpret_cast<uint8_t *>(hunk) + 4096);

  uint8_t *a = static_cast<uint8_t *>(Hunk_UserAlloc(hunk, 3, 1));
  EXPECT_EQ(a, first);
  uint8_t *b = static_cast<uint8_t *>(Hunk_UserAlloc(hunk, 8, 64));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
  // Fills the first block exactly: the commit stops at the block's end.
  const size_t rest = static_cast<size_t>(hunk->end - (b + 8));
  uint8_t *c = static_cast<uint8_t *>(Hunk_UserAlloc(hunk, rest, 1));
  c[rest - 1] = 1;
  EXPECT_EQ(hunk->committedEnd, hunk->end);
  EXPECT_EQ(hunk->next, nullptr);

  // A whole new block of the same reserve.
  uint8_t *d = static_cast<uint8_t *>(Hunk_UserAlloc(hunk, 100, 16));
  ASSERT_NE(hunk->next, nullptr);
  // Callers keep passing the first block as the handle; allocation itself goes on in the current
  // block.
  EXPECT_EQ(hunk->current, hunk->next);
  EXPECT_EQ(hunk->next->end - reinterpret_cast<uint8_t *>(hunk->next), 0x10000);
  EXPECT_EQ(hunk->next->name, hunk->name);
  EXPECT_EQ(hunk->next->tag, 7);
  d[99] = 1;

  // Larger than a block: one block sized to fit, no endless chaining.
  uint8_t *big = static_cast<uint8_t *>(Hunk_UserAlloc(hunk, 0x30000, 4096));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 4096, 0u);
  big[0x30000 - 1] = 1;
  ASSERT_NE(hunk->next->next, nullptr);
  EXPECT_EQ(hunk->next->next->next, nullptr);
  // The oversized block still records the usual reserve of 0x10000, although it holds 0x30000
  // bytes.
  EXPECT_EQ(hunk->next->next->reserveSize, 0x10000u);

  EXPECT_STREQ(Hunk_CopyString("copied", hunk), "copied");
  Hunk_UserDestroy(hunk);
}

TEST(UserHunk, FatalWhenFull) {
  MemTest_InitCore();
  hunk_user_t *hunk = Hunk_UserCreate(0x4000, "full", true, false, false, 0);
  Hunk_UserAlloc(hunk, 0x3000, 1);
  // 0x3000 + 0x1000 would equal the reserve exactly, but the hunk's own record also takes space.
  // The third argument of Hunk_UserCreate makes this an error; with false, as in the case above, a
  // new block is chained.
  ExpectComError(ERR_FATAL, "Hunk_UserAlloc: out of memory", [&] { Hunk_UserAlloc(hunk, 0x1000, 1); });
  // An impossible alignment gets its own error and is not reported as lack of memory.
  ExpectComError(ERR_FATAL, "Hunk_UserAlloc: alignment", [&] { Hunk_UserAlloc(hunk, 1, SIZE_MAX); });
  Hunk_UserDestroy(hunk);
}

TEST(UserHunk, DebugMemoryResetsToItsFirstBlock) {
  MemTest_InitCore();
  Hunk_InitDebugMemory();
  hunk_user_t *hunk = g_debugUser;
  ASSERT_NE(hunk, nullptr);
  EXPECT_STREQ(hunk->name, "Hunk_InitDebugMemory");
  EXPECT_EQ(hunk->end - reinterpret_cast<uint8_t *>(hunk), 0x2000000);
  EXPECT_FALSE(hunk->fatalWhenFull);
  EXPECT_TRUE(hunk->flag1);
  uint8_t *first = hunk->pos;
  memset(Hunk_UserAlloc(hunk, 100, 1), 0xEE, 100);
  Hunk_UserAlloc(hunk, 0x1000000, 1);
  // 0x1000000 + 0x1800000 is more than the 0x2000000 reserve, so this request needs a second
  // block.
  Hunk_UserAlloc(hunk, 0x1800000, 1);  // chains
  ASSERT_NE(hunk->next, nullptr);
  // The reset drops the chained block, returns to the first position and leaves one page
  // committed. The bytes filled with 0xEE must read as zero again, because later users count on
  // cleared memory.
  Hunk_ResetDebugMemory();
  EXPECT_EQ(hunk->next, nullptr);
  EXPECT_EQ(hunk->current, hunk);
  EXPECT_EQ(hunk->pos, first);
  EXPECT_EQ(hunk->committedEnd, reinterpret_cast<uint8_t *>(hunk) + 4096);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0) << i;
  Hunk_ShutdownDebugMemory();
  EXPECT_EQ(g_debugUser, nullptr);
}

// ---- Support arena ---------------------------------------------------------------------------------

namespace {
// Globals, because the hooks are plain function pointers and cannot carry state of their own.
int g_sinkCalls;
std::string g_sinkText;
void *RefusingAlloc(size_t, size_t, unsigned int) { return nullptr; }
void RecordingSink(const char *text) {
  ++g_sinkCalls;
  g_sinkText = text;
}
}  // namespace

TEST(SupportArena, AllocatesFromTheArenaAndIsFatalWhenFull) {
  MemTest_InitCore();
  Sys_InitTLSupport();
  void *block = TL_MemAlloc(1000, 128, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u);
  memset(block, 1, 1000);
  // With the support hooks installed, requests are served from a user hunk of fixed size, so
  // running out is fatal and does not chain a new block.
  ExpectComError(ERR_FATAL, "Hunk_UserAlloc: out of memory", [] { TL_MemAlloc(0x700000, 16, 0); });
  EXPECT_GT(TL_GetPerformanceCounter(), 0);
}

TEST(SupportArena, RefusedRequestsAndTheSink) {
  const tl_hooks_t hooks = {RefusingAlloc, RecordingSink};
  TL_SetHooks(&hooks);
  g_sinkCalls = 0;
  // A refused request reaches the sink only if the caller did not allow failure. A request for
  // zero bytes returns null without a message.
  EXPECT_EQ(TL_MemAlloc(100, 16, TL_ALLOC_MAY_FAIL), nullptr);
  EXPECT_EQ(g_sinkCalls, 0);
  EXPECT_EQ(TL_MemAlloc(0, 16, 0), nullptr);
  EXPECT_EQ(g_sinkCalls, 0);
  EXPECT_EQ(TL_MemAlloc(100, 16, 0), nullptr);
  EXPECT_EQ(g_sinkCalls, 1);
  EXPECT_EQ(g_sinkText, "Memory allocation failed. 100 bytes, 16 align");
  const tl_hooks_t none = {nullptr, nullptr};
  // Hooks are process-wide, so the refusing ones must not stay installed. With null hooks the
  // block comes from the C heap, which is why free releases it below.
  TL_SetHooks(&none);
  void *heap = TL_MemAlloc(100, 256, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % 256, 0u);
  free(heap);
}

// ---- File data and interned strings ----------------------------------------------------------------

namespace {
// The allocator passed to Hunk_AddFileData decides how long a record lives: one from the hunk goes
// away at Hunk_Clear, one from the heap stays.
void *LowAlloc(int size) { return Hunk_AllocLowAlign(size, 4); }
void *HeapAlloc(int size) { return Z_Malloc(size); }
void CountModel(void *data, void *userData) { *static_cast<int *>(userData) += *static_cast<int *>(data); }
}  // namespace

TEST_F(Hunk, FileDataFindAddSetEnumerateAndClear) {
  // Static, because the heap record "models/kept" outlives this case and goes on pointing at
  // model3.
  static int model1 = 1, model2 = 10, model3 = 100, anim = 1000;
  // Model records the hunk drops are handed to the renderer's release; these are not models.
  static std::vector<void *> released;
  released.clear();
  const auto savedRelease = com_hooks.xmodelReleaseBuffers;
  // The lambda must convert to a plain function pointer, so it cannot capture; the list it fills
  // is therefore static and is emptied before use.
  com_hooks.xmodelReleaseBuffers = [](void *model) { released.push_back(model); };
  const char *stored = Hunk_AddFileData("models/Tree.xmodel", 5, &model1, LowAlloc);
  EXPECT_STREQ(stored, "models/Tree.xmodel");
  Hunk_AddFileData("models/rock", 5, &model2, LowAlloc);
  Hunk_AddFileData("anims/run", 1, &anim, LowAlloc);
  Hunk_AddFileData("models/kept", 5, &model3, HeapAlloc);
  // Names match regardless of case, but the type has to match as well.
  EXPECT_EQ(Hunk_FindFileData("MODELS/tree.XMODEL", 5), &model1);
  EXPECT_EQ(Hunk_FindFileData("models/tree.xmodel", 1), nullptr);
  EXPECT_EQ(Hunk_FindFileData("anims/run", 1), &anim);
  Hunk_SetFileData("models/rock", &model3);
  EXPECT_EQ(Hunk_FindFileData("models/rock", 5), &model3);
  Hunk_SetFileData("anims/run", &model1);  // only model records are replaced
  EXPECT_EQ(Hunk_FindFileData("anims/run", 1), &anim);
  int sum = 0;
  Hunk_EnumFileData(5, CountModel, &sum);
  // Tree gives 1, rock gives 100 since its data was replaced, and kept gives 100. The animation
  // has type 1 and is skipped.
  EXPECT_EQ(sum, 1 + 100 + 100);
  // The recording hook has to be in place during this call, so it is restored only afterwards.
  Hunk_Clear();
  EXPECT_EQ(Hunk_FindFileData("models/tree.xmodel", 5), nullptr);
  EXPECT_EQ(Hunk_FindFileData("anims/run", 1), nullptr);
  EXPECT_EQ(Hunk_FindFileData("models/kept", 5), &model3);  // stored outside the hunk
  com_hooks.xmodelReleaseBuffers = savedRelease;
  std::sort(released.begin(), released.end());
  // model3 belongs to both rock and kept but is expected once, for rock. model2 was replaced
  // earlier and is not released here.
  std::vector<void *> expected{&model1, &model3};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(released, expected) << "the hunk's two models, not the one kept outside it";
}

TEST(InternedString, SlotTakesTheNewTextAndDropsTheOld) {
  // An earlier case may already have set up the pools, which are shared by the whole process.
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  const char *slot = nullptr;
  Com_SetInternedString(&slot, "first text");
  EXPECT_STREQ(slot, "first text");
  const char *first = slot;
  Com_SetInternedString(&slot, "first text");
  // Setting the same text again keeps the same string: the slot's reference must not run out in
  // between.
  EXPECT_EQ(slot, first);
  // The size counts the terminating null: 10 characters plus 1.
  EXPECT_NE(Scr_FindStringOfSize(SCRIPTINSTANCE_SERVER, "first text", 11), 0);
  Com_SetInternedString(&slot, "second text");
  EXPECT_STREQ(slot, "second text");
  // The slot held the last reference, so the old text leaves the pool and the pointer in first
  // must not be used any more.
  EXPECT_EQ(Scr_FindStringOfSize(SCRIPTINSTANCE_SERVER, "first text", 11), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define HUNK_TEST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature is nested because a preprocessor without __has_feature could not parse
// it in the same condition.
#define HUNK_TEST_LEAK_CHECKER 1
#endif
#endif
#ifdef HUNK_TEST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>

// Heap blocks whose only pointer lives in the hunk or a user hunk are in use, not leaked: menus,
// for one, keep their compiled expressions that way for as long as the hunk holds them.
TEST_F(Hunk, HeapBlocksHeldOnlyByHunkMemoryAreNotLeaks) {
  void **low = static_cast<void **>(Hunk_AllocLowAlign(sizeof(void *), 8));
  hunk_user_t *user = Hunk_UserCreate(1 << 16, "HunkLeakCase", false, false, false, 0);
  void **inUser = static_cast<void **>(Hunk_UserAlloc(user, sizeof(void *), 8));
  *low = Z_Malloc(48, "HunkLeakCase", 0);
  *inUser = Z_Malloc(48, "HunkLeakCase", 0);
  // The check must run while both blocks are still allocated and reachable only through hunk
  // memory. It returns 0 when no leak is found and lets the process continue.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  Z_Free(*low, 0);
  // The pointer is read from the user hunk, so this has to happen before the hunk is destroyed.
  Z_Free(*inUser, 0);
  Hunk_UserDestroy(user);
}
#endif
