// Waits: ticks from seconds on both instances, the wait errors, the order in which due threads
// resume, and saved stacks of nested calls.
#include <cstring>

#include "fixtures/fs_fixture.h"
#include "waits_fixture.h"

namespace {

// The test pushes the wait's length as the one argument. The "after" entry comes only once Wait is
// passed, so its "@time" suffix gives the tick in which the thread went on.
constexpr const char *kWaitArg = R"(
waitarg:
  NewParamLocal t
  CheckNoExtraArgs
  PushLocal0
  Wait
  PushString "after"
  CallBuiltin1 tick
  Pop
  End
)";

// The server runs 20 ticks per second. Fractions round to the nearest tick with halves going up
// (0.025 s is 0.5, so 1; 0.075 s is 1.5, so 2), and a nonzero wait takes at least one tick: 0.01 s
// is 0.2 but gives 1. The last row is just under the longest wait accepted.
TEST_F(WaitTest, SecondsBecomeTicksOnTheServerRate) {
  const struct {
    bool isFloat;
    float f;
    int i;
    unsigned int ticks;
  } cases[] = {
      {true, 0.05f, 0, 1},  {true, 0.01f, 0, 1}, {true, 0.0f, 0, 0},
      {true, 0.025f, 0, 1}, {true, 1.0f, 0, 20}, {true, 0.075f, 0, 2},
      {false, 0, 2, 40},    {false, 0, 0, 0},    {true, 838860.7f, 0, 16777214},
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(kWaitArg);
    if (c.isFloat) Scr_PushFloat(kInst, c.f);
    else Scr_PushInt(kInst, c.i);
    uint16_t id = Scr_ExecThread(kInst, asm_.Handle("waitarg"), 1);
    ASSERT_EQ(Scr_GetObjectTypeById(kInst, id), (unsigned)SCR_TYPE_TIME_THREAD) << c.f << " " << c.i;
    // A waiting thread's object name holds its due tick, not the length of the wait. The two agree
    // here because the script time is 0. A zero wait is filed as well, under the current tick.
    EXPECT_EQ(Scr_ObjectName(kInst, id), c.ticks) << c.f << " " << c.i;
    EXPECT_NE(Scr_FindVariable(kInst, State().timeArrayId, c.ticks), 0u);
    Scr_FreeThread(kInst, id);
  }
}

// The double rounding against the long double one for every float product from half a tick to
// 2^24 ticks, the limit and past it (every product a wait of the accepted range makes on either
// instance; below half a tick both take the long double).
TEST(WaitTicksTest, DoubleRoundingGivesTheLongDoubleTicksForEveryProduct) {
  // Bit patterns of positive floats rise in the same order as their values, so adding one to the
  // bits visits each float in the range exactly once.
  uint32_t bits = 0x3f000000u;        // 0.5
  const uint32_t last = 0x4b800000u;  // 2^24
  uint64_t differences = 0;
  float first = 0;
  for (; bits <= last; bits++) {
    float p;
    memcpy(&p, &bits, 4);
    // llrintl rounds halves to even in the default mode. The added 2^-30 tips a half upwards
    // without moving other products to another tick: 0.5 gives 1 instead of 0, and 2.5 gives 3
    // instead of 2.
    const int exact = (int)__builtin_llrintl((long double)p + 0x1p-30L);
    // The counter rises only on a mismatch, and its old value is zero only for the first one, so
    // the earliest differing product is kept for the failure message.
    if (Scr_WaitTicksOfProduct(p) != exact && !differences++) first = p;
  }
  EXPECT_EQ(differences, 0u) << "first at " << first;
}

// A refused wait records its message and files nothing. 838860.75 s is 16777215 ticks and is
// refused, while 838860.7 s, at 16777214, passes in the test above. The integer 838861 gives
// 16777220.
TEST_F(WaitTest, WaitErrorsLetTheThreadGoOn) {
  const struct {
    bool isFloat;
    float f;
    int i;
    const char *message;
  } cases[] = {
      {true, 838860.75f, 0, "wait is too long"},
      {true, -0.5f, 0, "negative wait is not allowed"},
      {false, 0, -1, "negative wait is not allowed"},
      {false, 0, 838861, "wait is too long"},
  };
  for (const auto &c : cases) {
    Fresh();
    Log().clear();
    asm_.Load(kWaitArg);
    if (c.isFloat) Scr_PushFloat(kInst, c.f);
    else Scr_PushInt(kInst, c.i);
    Start("waitarg", 1);
    EXPECT_STREQ(State().lastRuntimeError, c.message);
    // The thread did not wait: it went on in the same tick.
    EXPECT_EQ(Log(), std::vector<std::string>{"after@0"});
    EXPECT_EQ(TimeListTicks(), 0u);
  }
}

// The same program text gets other ticks on the client: 0.5 s is 30 here and would be 10 on the
// server, and 0.01 s is 0.6, rounded to 1.
TEST_F(WaitTest, ClientInstanceWaitsAtSixtyTicksPerSecond) {
  constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;
  ResetClientInstance();
  ScrAsm client(kClient);
  client.Load("waitarg:\n NewParamLocal t\n CheckNoExtraArgs\n PushLocal0\n Wait\n End\n");
  const struct {
    float f;
    unsigned int ticks;
  } cases[] = {{1.0f, 60}, {0.01f, 1}, {0.5f, 30}, {0.0f, 0}};
  for (const auto &c : cases) {
    Scr_PushFloat(kClient, c.f);
    uint16_t id = Scr_ExecThread(kClient, client.Handle("waitarg"), 1);
    EXPECT_EQ(Scr_ObjectName(kClient, id), c.ticks) << c.f;
    Scr_FreeThread(kClient, id);
  }
  // No frame has run, so the threads of all the cases are still waiting; dropping their ids did
  // not end them. Freeing them all also releases the time list itself, hence the zero id.
  Scr_FreeAllThreads(kClient, true);
  EXPECT_EQ(Scr_Inst(kClient).timeArrayId, 0u);
}

// The client's waits, deliveries and resumes keep to the client's own lists and clock: a thread waits
// a tick twice, is resumed at each, and ends; another is woken by a notify and resumed; the server's
// time list stays as it was.
TEST_F(WaitTest, ClientInstanceResumesItsOwnWaitingThreads) {
  constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;
  ResetClientInstance();
  ScrAsm client(kClient);
  client.Load("waiter:\n CheckNoExtraArgs\n PushFloat 0.01\n Wait\n PushFloat 0.01\n Wait\n End\n");
  const unsigned int serverTicks = TimeListTicks();
  const uint32_t start = Scr_GetScriptTime(kClient);
  // The id is held across the frames because the due tick is read from the thread object after
  // each one.
  const uint16_t id = Scr_ExecThread(kClient, client.Handle("waiter"), 0);
  EXPECT_EQ(Scr_ObjectName(kClient, id), start + 1) << "waits for the next tick";
  // A frame runs the threads due at the current tick and then advances the clock. This one handles
  // tick start, so a thread due at start + 1 is untouched until the next.
  Scr_RunFrameThreads(kClient);
  EXPECT_EQ(Scr_ObjectName(kClient, id), start + 1) << "not due yet";
  Scr_RunFrameThreads(kClient);
  EXPECT_EQ(Scr_ObjectName(kClient, id), start + 2) << "resumed, and waits again";
  Scr_RunFrameThreads(kClient);
  Scr_RunFrameThreads(kClient);
  unsigned int waiting = 0;
  for (unsigned int c = Scr_FirstChild(Scr_Inst(kClient).timeArrayId, kClient); c; c = Scr_NextSibling(kClient, c))
    waiting++;
  EXPECT_LE(waiting, 1u) << "at most the resumed tick's emptied entry is left";
  EXPECT_EQ(TimeListTicks(), serverTicks);
  Scr_FreeThread(kClient, id);

  // A client thread woken by a client notify is filed in the client's current tick.
  client.Load(
      "listener:\n CheckNoExtraArgs\n PushString \"go\"\n PushLevel\n Waittill\n DropArgs\n PushFloat 0.01\n"
      " Wait\n End\n"
      "pinger:\n CheckNoExtraArgs\n PushArgsMark\n PushByte 1\n PushString \"go\"\n PushLevel\n Notify\n End\n");
  const uint16_t listener = Scr_ExecThread(kClient, client.Handle("listener"), 0);
  EXPECT_EQ(Scr_GetObjectTypeById(kClient, listener), (unsigned)SCR_TYPE_NOTIFY_THREAD);
  // Notify does not run the listener. It only moves it from the notify list to the time list, so
  // the listener's code continues in the next frame.
  Scr_FreeThread(kClient, Scr_ExecThread(kClient, client.Handle("pinger"), 0));
  EXPECT_EQ(Scr_GetObjectTypeById(kClient, listener), (unsigned)SCR_TYPE_TIME_THREAD);
  EXPECT_EQ(Scr_ObjectName(kClient, listener), Scr_GetScriptTime(kClient)) << "woken in the current tick";
  Scr_RunFrameThreads(kClient);
  // The frame resumes the listener in tick T, where it waits until T + 1, and then moves the clock
  // to T + 1. The name therefore equals the new time.
  EXPECT_EQ(Scr_ObjectName(kClient, listener), Scr_GetScriptTime(kClient)) << "resumed, and waits a tick";
  EXPECT_EQ(TimeListTicks(), serverTicks);
  Scr_FreeThread(kClient, listener);
  Scr_FreeAllThreads(kClient, true);
}

TEST_F(WaitTest, DueThreadsResumeNewestFirstAndFrameEndThreadsLastOldestFirst) {
  asm_.Load(R"(
waiter:
  NewParamLocal name
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  PushLocal0
  CallBuiltin1 tick
  Pop
  End
ender:
  NewParamLocal name
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  WaittillFrameEnd
  PushLocal0
  CallBuiltin1 tick
  Pop
  End
zero:
  CheckNoExtraArgs
  PushZero
  Wait
  PushString "zero"
  CallBuiltin1 tick
  Pop
  End
)");
  // Taken after the load, so that whatever the program itself holds is in both counts and only
  // what the threads leave behind can differ.
  const census_t start = Census();
  const char *order[][2] = {{"waiter", "A"}, {"waiter", "B"}, {"ender", "E1"}, {"ender", "E2"}};
  for (const auto &o : order) {
    Scr_PushString(kInst, o[1]);
    Start(o[0], 1);
  }
  Start("zero");
  EXPECT_TRUE(Log().empty());
  Frames(1);  // tick 0: only the zero wait is due
  EXPECT_EQ(Log(), std::vector<std::string>{"zero@0"});
  Log().clear();
  Frames(1);
  // The due threads resume as E2, E1, B, A. The enders log nothing yet, but put themselves off to
  // the frame's end, E2 first. That queue runs in order of arrival, so E2 precedes E1 although it
  // was started later.
  EXPECT_EQ(Log(), (std::vector<std::string>{"B@1", "A@1", "E2@1", "E1@1"}));
  EXPECT_EQ(Scr_GetScriptTime(kInst), 2u);
  EXPECT_EQ(TimeListTicks(), 0u);
  EXPECT_EQ(Census(), start);
}

TEST_F(WaitTest, AThreadWaitingInNestedCallsResumesInTheInnermostCall) {
  asm_.Load(R"(
inner:
  NewParamLocal x
  CheckNoExtraArgs
  PushString "deep"
  PushFloat 0.1
  Wait
  CallBuiltin1 record
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  PushLocal0
  PushByte 1
  Add
  Return
middle:
  NewParamLocal y
  CheckNoExtraArgs
  NewLocal m
  PushString "middle local"
  StoreLocal0
  PushCallMark
  PushLocal1
  Call inner
  PushLocal0
  CallBuiltin1 record
  Pop
  Return
outer:
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  PushString "kept"
  StoreLocal 1
  PushVector 1 2 3
  StoreLocal0
  PushCallMark
  PushByte 5
  Call middle
  CallBuiltin1 record
  Pop
  PushLocal1
  CallBuiltin1 record
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  End
)");
  const census_t start = Census();
  Start("outer");
  // Wait moves the whole call chain, three frames and their operands, off the live stack, leaving
  // the interpreter empty for other threads.
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  Frames(2);  // 0.1 s is two ticks
  EXPECT_TRUE(Log().empty());
  Frames(1);
  // "deep" was an operand pushed before the wait, and 5 is inner's parameter. Inner returns 5 + 1,
  // which middle leaves on the stack under its own record call and passes on, so outer logs 6.
  // Local numbers count from the newest: in outer, b is local 0 and a is local 1.
  EXPECT_EQ(Log(), (std::vector<std::string>{"deep", "5", "middle local", "6", "kept", "(1, 2, 3)"}));
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Census(), start);
}

TEST_F(WaitTest, SavedStackLayoutKeepsPositionsAsProgramOffsets) {
  asm_.Load(R"(
inner:
  CheckNoExtraArgs
  PushByte 7
  PushFloat 0.05
  Wait
after_wait:
  Pop
  End
outer:
  CheckNoExtraArgs
  PushString "below"
  CallNoArgs inner
after_call:
  Pop
  Pop
  End
)");
  // A nonzero time tells the two stored times apart: the entry is keyed by the due tick 0x1235,
  // while the saved stack keeps the low byte of the tick in which the wait began, 0x34.
  Scr_SetScriptTime(kInst, 0x1234);
  uint16_t id = Scr_ExecThread(kInst, asm_.Handle("outer"), 0);
  const uint32_t tick = Scr_FindVariable(kInst, State().timeArrayId, 0x1235);
  ASSERT_NE(tick, 0u);
  const uint32_t entry = Scr_Vars(kInst)[tick].value;
  // The time list has two levels: a tick leads to an object, whose children are keyed by thread id
  // and hold the saved stacks.
  const uint32_t element = Scr_FindVariable(kInst, entry, SCR_OBJECT_KEY_BASE + id);
  ASSERT_NE(element, 0u);
  EXPECT_EQ(Scr_VariableType(kInst, element), (unsigned)SCR_TYPE_STACK);
  const uint32_t node = Scr_Vars(kInst)[element].value;
  const uint8_t *bytes = static_cast<const uint8_t *>(MT_NodeAddress(kInst, node));
  const scr_saved_stack_t *h = Scr_SavedStack(kInst, node);
  // "below", the callee's frame marker (continuing after the call), 7.
  EXPECT_EQ(h->count, 3);
  // A 13-byte header is followed by five bytes per value, a type byte and four of data. The three
  // values thus start at bytes 13, 18 and 23, and the total is 28.
  EXPECT_EQ(h->size, 13 + 5 * 3);
  EXPECT_EQ(h->pos, asm_.Handle("after_wait"));
  EXPECT_EQ(h->timeByte, 0x34);
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, h->localId), (unsigned)SCR_TYPE_CHILD_FRAME);
  // The saved locals belong to inner's frame, and its caller link leads back to the thread, which
  // serves as outer's frame.
  EXPECT_EQ(Scr_GetCallerFrame(kInst, h->localId), id);
  EXPECT_EQ(bytes[13], SCR_TYPE_STRING);
  EXPECT_EQ(bytes[18], SCR_TYPE_CODEPOS);
  uint32_t continuation;
  // Packed values are not aligned, so the four bytes at offset 19 are copied out rather than read
  // through a pointer.
  memcpy(&continuation, bytes + 19, 4);
  EXPECT_EQ(continuation, asm_.Handle("after_call"));
  EXPECT_EQ(bytes[23], SCR_TYPE_INT);
  EXPECT_EQ(bytes[24], 7);
  Scr_FreeThread(kInst, id);
  Frames(2);
  EXPECT_EQ(TimeListTicks(), 0u);
}

// Saving a stack needs one marker per active call. The first program has a marker with no call; in
// the second, Pop removes the marker of the call to inner.
TEST_F(WaitTest, AFrameMarkerNoCallMadeIsBadByteCodeNotACorruptStack) {
  // A marker without its call, and a call whose marker is gone (the wait then sees an empty stack).
  struct Case {
    const char *program;
    const char *where;
  } const cases[] = {
      {R"(
main:
  CheckNoExtraArgs
  PushCallMark
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  End
)",
       "8"},
      {R"(
inner:
  CheckNoExtraArgs
  Pop
  PushFloat 0.05
  Wait
  End
main:
  CheckNoExtraArgs
  CallNoArgs inner
  End
)",
       "7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    Fresh();  // the last case's error still points into the code the next load replaces
    asm_.Load(c.program);
    std::string message;
    vkfixture::CaptureOutput([&] { message = EngineError([&] { Start("main"); }); });
    EXPECT_EQ(message, std::string("\x15script runtime error\n(see console for details)\nbad byte code at ") + c.where +
                           ": frame markers do not match the calls");
    EXPECT_EQ(TimeListTicks(), 0u);
  }
}

TEST_F(WaitTest, ThreadCallThatWaitsLeavesUndefinedAndTheCallerGoesOn) {
  asm_.Load(R"(
sleeper:
  NewParamLocal v
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  PushLocal0
  CallBuiltin1 tick
  Pop
  End
main:
  CheckNoExtraArgs
  PushString "arg"
  Thread sleeper 1
  CallBuiltin1 record
  Pop
  PushString "main"
  CallBuiltin1 tick
  Pop
  End
)");
  const census_t start = Census();
  Start("main");
  // The sleeper has no result when it first waits, so the Thread call yields undefined at once and
  // main finishes within tick 0. The argument stays with the sleeper until tick 1.
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "main@0"}));
  Frames(2);
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "main@0", "arg@1"}));
  EXPECT_EQ(Census(), start);
}

TEST_F(WaitTest, RunDueThreadsWithoutAnEntryDoesNothingAndTimeWraps) {
  asm_.Load(kWaitArg);
  // Unlike a whole frame, this call leaves the clock where it is.
  Scr_RunDueThreads(kInst);
  EXPECT_EQ(Scr_GetScriptTime(kInst), 0u);
  Scr_SetScriptTime(kInst, SCR_TIME_MASK);
  Scr_PushFloat(kInst, 0.05f);
  Start("waitarg", 1);
  EXPECT_NE(Scr_FindVariable(kInst, State().timeArrayId, 0), 0u);  // due tick wraps to 0
  // This frame handles the last tick before the wrap, in which nothing is due, and moves the clock
  // to 0. The thread resumes in the frame after it.
  Frames(1);
  EXPECT_EQ(Scr_GetScriptTime(kInst), 0u);
  Frames(1);
  EXPECT_EQ(Log(), std::vector<std::string>{"after@0"});
}

}  // namespace
