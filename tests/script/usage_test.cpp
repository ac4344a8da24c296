// The thread and variable usage report, and the usage figures it is built from.
#include "fixtures/fs_fixture.h"
#include "waits_fixture.h"

namespace {

using vkfixture::CaptureOutput;

class UsageTest : public WaitTest {};

TEST_F(UsageTest, NothingWaitingPrintsNothing) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  EXPECT_EQ(CaptureOutput([] { Scr_DumpScriptThreads(kInst); }), "");
}

TEST_F(UsageTest, ThreadsWaitingAtTheSamePlaceArePrintedOnceWithTheirFigures) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  asm_.Load(R"(
sleep:
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  PushByte 1
  StoreLocal0
  PushString "x"
  PushLevel
  Endon
  PushFloat 1
  Wait
  End
main:
  CheckNoExtraArgs
  NewLocal m
  PushByte 2
  StoreLocal0
  CallNoArgs sleep
  End
other:
  CheckNoExtraArgs
  PushString "e"
  PushLevel
  Waittill
  End
)");
  Start("main");
  Start("main");
  Start("other");
  Scr_GetEntityObjectId(5, kInst, CLASS_NUM_ENTITY, 0);
  const std::string out = CaptureOutput([] { Scr_DumpScriptThreads(kInst); });
  // main's two threads: sleep's frame (1 + 2 locals) and its endon entry (1 + 1), main's frame
  // (1 + 1 local): 5 variables and 2 for the endon each.
  const std::string mainRun = "count: 2, var usage: 10, endon usage: 4\n";
  const std::string otherRun = "count: 1, var usage: 1, endon usage: 0\n";
  ASSERT_NE(out.find(mainRun), std::string::npos) << out;
  ASSERT_NE(out.find(otherRun), std::string::npos) << out;
  EXPECT_EQ(out.find("********************************\n"), 0u) << out;
  EXPECT_NE(out.find("********************************\nvar usage: 11, endon usage: 4\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ent type 'entity'... count: 1, var usage: 1\n********************************\n"),
            std::string::npos)
      << out;
  // The run of main's threads shows sleep's position, then where main called it.
  const size_t run = out.find(mainRun);
  const size_t called = out.find("called from:\n", run);
  EXPECT_NE(called, std::string::npos) << out;
  EXPECT_LT(called, out.find("var usage: 11")) << out;
  Scr_FreeAllThreads(kInst, true);
}

TEST_F(UsageTest, ObjectUsageSharesArraysAmongTheirHolders) {
  const unsigned int a = Scr_AllocStruct(kInst);
  const unsigned int b = Scr_AllocStruct(kInst);
  const unsigned int array = Scr_AllocArray(kInst);
  for (int i = 0; i < 3; i++) {
    Scr_SetVariableValue(kInst, ScrInt(i), Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, i, array)));
  }
  Scr_SetVariableValue(kInst, ScrObject(array), Scr_GetVariable(kInst, a, 1));
  Scr_AddRefToObject(kInst, array);
  Scr_SetVariableValue(kInst, ScrObject(array), Scr_GetVariable(kInst, b, 1));
  Scr_SetVariableValue(kInst, ScrInt(5), Scr_GetVariable(kInst, b, 2));
  // The array: 1 + 3 elements = 4, split between two holders.
  EXPECT_FLOAT_EQ(Scr_GetObjectUsage(kInst, array), 4.0f);
  EXPECT_FLOAT_EQ(Scr_GetObjectUsage(kInst, a), 1.0f + 1.0f + 2.0f);
  EXPECT_FLOAT_EQ(Scr_GetObjectUsage(kInst, b), 1.0f + 2.0f + 2.0f);
  EXPECT_FLOAT_EQ(Scr_GetEndonUsage(a, kInst), 0.0f);
  Scr_RemoveRefToObject(kInst, a);
  Scr_RemoveRefToObject(kInst, b);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, array));
}

// Arrays nested as deep as the objects allow, measured on a stack far smaller than a frame a level
// would take, and one array held twice at each of forty levels, whose paths a walk of each would
// never end: each array is measured once and its share counted at every holder.
TEST_F(UsageTest, DeepAndSharedNestingIsMeasuredOnce) {
  auto put = [](unsigned int array, int key, unsigned int value) {
    Scr_SetVariableValue(kInst, ScrObject(value), Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, key, array)));
  };
  constexpr int kDepth = 16000;
  const unsigned int top = Scr_AllocArray(kInst);
  unsigned int level = top;
  for (int i = 0; i < kDepth; i++) {
    const unsigned int nested = Scr_AllocArray(kInst);
    put(level, 0, nested);
    level = nested;
  }
  float usage = 0.0f;
  ScrRunOnSmallStack(256 * 1024, [&] { usage = Scr_GetObjectUsage(kInst, top); });
  EXPECT_FLOAT_EQ(usage, 2.0f * kDepth + 1.0f);  // each level itself, its element and the next
  Scr_RemoveRefToObject(kInst, top);
  unsigned int shared = Scr_AllocArray(kInst);
  for (int i = 0; i < 40; i++) {
    const unsigned int pair = Scr_AllocArray(kInst);
    put(pair, 0, shared);
    Scr_AddRefToObject(kInst, shared);
    put(pair, 1, shared);
    shared = pair;
  }
  // A pair: itself, two elements and half of the level below twice.
  EXPECT_FLOAT_EQ(Scr_GetObjectUsage(kInst, shared), 3.0f * 40 + 1.0f);
  Scr_RemoveRefToObject(kInst, shared);
}

}  // namespace
