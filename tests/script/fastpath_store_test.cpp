// The interpreter's and the store's fast paths against their general paths: each small program
// runs with the fast paths on and again forced off, and the whole variable store, the free
// counts, the usage report, the log and the last error must come out the same.
#include <cstring>
#include <memory>

#include "fixtures/fs_fixture.h"
#include "waits_fixture.h"

namespace {

using vkfixture::CaptureOutput;

// A loop over local 0 from 0 to `count`, running `body` each time (labels made unique by `tag`).
std::string Loop(const std::string &tag, int count, const std::string &body) {
  return "  PushZero\n  StoreLocal0\n" + tag + "_top:\n  PushLocal0\n  PushInt " + std::to_string(count) +
         "\n  Less\n  JumpIfFalse " + tag + "_done\n" + body + "  RefLocal0\n  Increment\n  StoreRef\n  LoopBack " +
         tag + "_top\n" + tag + "_done:\n";
}

const std::string kHelpers = std::string(kScrFibProgram) + kScrGrowAndStrungProgram + R"(
waiter:
  NewParamLocal x
  CheckNoExtraArgs
  NewLocal y
  PushLocal0
  StoreLocal 1
  PushFloat 0.05
  Wait
  PushLocal 1
  CallBuiltin1 record
  Pop
  End
ender:
  NewParamLocal x
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  PushFloat 0.1
  Wait
  PushLocal0
  CallBuiltin1 record
  Pop
  End
endonleaf:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Less
  JumpIfFalse endonleaf_more
  PushString "stop"
  PushLevel
  Endon
  PushLocal0
  Return
endonleaf_more:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call endonleaf
  PushCallMark
  PushLocal0
  PushByte 2
  Subtract
  Call endonleaf
  Add
  Return
stopper:
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  PushArgsMark
  PushString "stop"
  PushLevel
  Notify
  End
)";

struct store_snapshot_t {
  std::unique_ptr<scr_variable_t[]> vars;
  size_t count = 0;
  unsigned int childFree = 0, standaloneUsed = 0;
  std::string report, error;
  std::vector<std::string> log;
  std::vector<int> freeBlocks;
};

class FastPathStoreTest : public WaitTest {
 protected:
  void TearDown() override {
    g_scrFastPaths = true;
    WaitTest::TearDown();
  }

  store_snapshot_t RunAndSnapshot(const std::string &program, bool fast, int frames) {
    Fresh();
    Log().clear();
    g_scrFastPaths = fast;
    Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
    asm_.Load(kHelpers + program);
    Start("main");
    Frames(frames);
    store_snapshot_t snap;
    snap.report = CaptureOutput([] { Scr_DumpScriptThreads(kInst); });
    const scr_instance_state_t &s = State();
    snap.count = sizeof(s.variables) / sizeof(s.variables[0]);
    snap.vars.reset(new scr_variable_t[snap.count]);
    memcpy(snap.vars.get(), s.variables, sizeof(s.variables));
    snap.childFree = s.childFree;
    snap.standaloneUsed = s.standaloneUsed;
    snap.error = s.lastRuntimeError;
    snap.log = Log();
    snap.freeBlocks = ScrFreeBlockCounts(kInst);
    g_scrFastPaths = true;
    return snap;
  }
};

TEST_F(FastPathStoreTest, ProgramsLeaveTheSameStoreWithFastPathsOnAndOff) {
  const struct {
    const char *name;
    std::string program;
    int frames;
    size_t logged;  // records the program makes: it ran as far as meant
  } cases[] = {
      {"calls",
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 12\n  Call fib\n  CallBuiltin1 record\n  Pop\n  End\n", 0,
       1},
      {"locals of every kind",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal s\n  NewLocal v\n  NewLocal o\n  PushString \"abc\"\n"
       "  StoreLocal 1\n  PushVector 1 2 3\n  StoreLocal 2\n  PushLevel\n  StoreLocal 3\n  PushFloat 2.5\n"
       "  StoreLocal0\n  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"int arrays",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  NewLocal sum\n  PushNewArray\n  StoreLocal 1\n"
       "  PushZero\n  StoreLocal 2\n" +
           Loop("fill", 300, "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
           Loop("sum", 300, "  PushLocal 2\n  PushLocal0\n  PushLocalElement 1\n  Add\n  StoreLocal 2\n") +
           "  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"arrays whose elements share hash chains",
       // Two arrays made one after the other with overlapping int keys fill neighbouring buckets.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  NewLocal b\n  NewLocal c\n  PushNewArray\n"
       "  StoreLocal 1\n  PushNewArray\n  StoreLocal 2\n  PushNewArray\n  StoreLocal 3\n" +
           Loop(
               "fill", 400,
               "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n  PushLocal0\n  PushLocal0\n"
               "  RefLocalElement 2\n  StoreRef\n  PushString \"e\"\n  PushLocal0\n  RefLocalElement 3\n  StoreRef\n") +
           "  PushUndefined\n  StoreLocal 2\n  End\n",
       0, 0},
      {"arrays under string keys",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  PushNewArray\n  StoreLocal 1\n  PushByte 1\n"
       "  PushString \"k1\"\n  RefLocalElement 1\n  StoreRef\n  PushByte 2\n  PushString \"k2\"\n  RefLocalElement 1\n"
       "  StoreRef\n  End\n",
       0, 0},
      {"threads that wait",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 50, "  PushLocal0\n  Thread waiter 1\n  Pop\n") +
           "  End\n",
       1, 0},
      {"threads that wait and finish",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 50, "  PushLocal0\n  Thread waiter 1\n  Pop\n") +
           "  End\n",
       4, 50},
      {"endon ends waiting threads",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 20, "  PushLocal0\n  Thread ender 1\n  Pop\n") +
           "  Thread stopper 0\n  Pop\n  End\n",
       4, 0},  // the notify ends them before they record
      {"frames whose locals mix counted and uncounted values",
       // The last locals go in one step, the rest through the full removal from the string on.
       "mixed:\n  NewParamLocal n\n  CheckNoExtraArgs\n  NewLocal s\n  NewLocal a\n  NewLocal f\n  NewLocal k\n"
       "  PushString \"text\"\n  StoreLocal 1\n  PushNewArray\n  StoreLocal 2\n  PushLocal0\n  PushLocal0\n"
       "  RefLocalElement 2\n  StoreRef\n  PushFloat 0.5\n  StoreLocal 3\n  PushLocal0\n  StoreLocal 4\n"
       "  PushLocal 4\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("calls", 40, "  PushCallMark\n  PushLocal0\n  Call mixed\n  CallBuiltin1 record\n  Pop\n") + "  End\n",
       0, 40},
      // Frames that return into steps that touch no variable are given back late; each case ends
      // them in another way.
      {"recursion that takes returned frames again",
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 16\n  Call fib\n  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushByte 9\n  Call fib\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 2},
      {"returned frames given back by a built-in, another callee and a method call",
       "other:\n  NewParamLocal m\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
       "pair:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n"
       "  Call fib\n  PushLocal0\n  CallBuiltin1 record\n  Pop\n  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 3\n  Subtract\n  Call other\n  Add\n  Add\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("calls", 6,
                "  PushCallMark\n  PushLocal0\n  PushByte 8\n  Add\n  Call pair\n  CallBuiltin1 record\n  Pop\n"
                "  PushCallMark\n  PushLocal0\n  PushNewArray\n  CallOn pair\n  CallBuiltin1 record\n  Pop\n") +
           "  End\n",
       0, 24},
      {"returned frames given back by an error and a thread",
       "leaf:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushByte 1\n  Less\n  JumpIfFalse leaf_more\n"
       "  PushZero\n  PushLocalElement 0\n  Return\n"
       "leaf_more:\n  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call leaf\n  PushCallMark\n"
       "  PushLocal0\n  PushByte 2\n  Subtract\n  Call fib\n  PushLocal0\n  Thread waiter 1\n  Pop\n  Add\n"
       "  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 7\n  Call leaf\n  CallBuiltin1 record\n  Pop\n  End\n",
       1, 1},
      {"recursion while an endon is registered",
       "main:\n  CheckNoExtraArgs\n  PushString \"stop\"\n  PushLevel\n  Endon\n  PushCallMark\n  PushByte 11\n"
       "  Call fib\n  CallBuiltin1 record\n  Pop\n  PushFloat 0.05\n  Wait\n  End\n",
       0, 1},
      // Frames taken from returned ones that go on with other steps: a new local, a string
      // local, an endon in a callee below them.
      {"taken frames that make a local, hold a string or sit above an endon",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushByte 9\n  StoreLocal0\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call grow\n  CallBuiltin1 record\n  Pop\n"
       "  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call strung\n  CallBuiltin1 record\n  Pop\n"
       "  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call endonleaf\n  CallBuiltin1 record\n"
       "  Pop\n  CallBuiltin1 record\n  Pop\n  PushFloat 0.05\n  Wait\n  End\n",
       0, 6},
      {"errors inside frames",
       "bad:\n  NewParamLocal x\n  CheckNoExtraArgs\n  NewLocal y\n  PushByte 3\n  StoreLocal0\n  PushZero\n"
       "  PushLocalElement 0\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushCallMark\n  PushByte 1\n  Call bad\n  CallBuiltin1 record\n  Pop\n"
       "  End\n",
       0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const store_snapshot_t fast = RunAndSnapshot(c.program, true, c.frames);
    const store_snapshot_t general = RunAndSnapshot(c.program, false, c.frames);
    ASSERT_EQ(fast.count, general.count);
    size_t firstDiff = fast.count;
    for (size_t i = 0; i < fast.count && firstDiff == fast.count; i++)
      if (memcmp(&fast.vars[i], &general.vars[i], sizeof(scr_variable_t)) != 0) firstDiff = i;
    EXPECT_EQ(firstDiff, fast.count) << "first differing slot";
    EXPECT_EQ(fast.childFree, general.childFree);
    EXPECT_EQ(fast.standaloneUsed, general.standaloneUsed);
    EXPECT_EQ(fast.report, general.report);
    EXPECT_EQ(fast.error, general.error);
    EXPECT_EQ(fast.log, general.log);
    EXPECT_EQ(fast.log.size(), c.logged);
    EXPECT_EQ(fast.freeBlocks, general.freeBlocks);
  }
}

}  // namespace
