// Runtime errors in the interpreter: the texts, what the stack looks like afterwards, who hears of
// them at which level, the watchdog, and byte code that would leave the program or the stack.
#include <cstring>
#include <functional>

#include "fixtures/fs_fixture.h"
#include "interp_fixture.h"
#include "sys/sys_public.h"

namespace {

using vkfixture::CaptureOutput;

TEST_F(InterpTest, OpcodeErrorTextsAndRecovery) {
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"PushCallMark\n PushByte 1\n CallPointer main\n Pop", "int is not a function pointer"},
      {"PushCallMark\n PushByte 1\n CallOn main\n Pop", "int is not an object"},
      {"PushByte 3\n PushZero\n ThreadPointer 1\n Pop", "int is not a function pointer"},
      {"PushByte 3\n PushByte 1\n ThreadOn main 1\n Pop", "int is not an object"},
      {"NewLocal v\n PushString \"x\"\n StoreLocal0\n RefLocal0\n Increment\n StoreRef",
       "++ must be applied to an int (applied to string)"},
      {"NewLocal v\n RefLocal0\n Decrement\n StoreRef", "-- must be applied to an int (applied to undefined)"},
      {"PushFloat 1.5\n Complement\n Pop", "~ cannot be applied to \"float\""},
      {"PushByte 1\n Size\n Pop", "size cannot be applied to int"},
      {"PushByte 1\n PushByte 5\n PushElement\n Pop", "int is not an array, string, or vector"},
      {"PushByte 5\n PushString \"ab\"\n PushElement\n Pop", "string index 5 out of range"},
      {"PushFloat 1\n PushVector 1 2 3\n PushElement\n Pop", "float is not a vector index"},
      {"PushByte 3\n PushVector 1 2 3\n PushElement\n Pop", "vector index 3 out of range"},
      {"NewLocal a\n PushInt 8388608\n RefLocalElement0\n PushByte 1\n StoreRef", "array index 8388608 out of range"},
      {"NewLocal a\n PushFloat 1\n RefLocalElement0\n PushByte 1\n StoreRef", "float is not an array index"},
      {"NewLocal a\n PushString \"s\"\n StoreLocal0\n PushZero\n RefLocalElement0\n PushByte 1\n StoreRef",
       "string characters cannot be individually changed"},
      {"NewLocal a\n PushVector 1 2 3\n StoreLocal0\n PushZero\n RefLocalElement 0\n PushByte 1\n StoreRef",
       "vector components cannot be individually changed"},
      {"PushByte 1\n PushByte 2\n PushString \"x\"\n MakeVector\n Pop", "type string is not a float"},
      {"PushArgsMark\n PushByte 1\n PushLevel\n Notify", "first parameter of notify must evaluate to a string"},
      {"PushArgsMark\n PushString \"e\"\n PushByte 2\n Notify", "int is not an object"},
      {"PushArgsMark\n PushString \"e\"\n PushNewArray\n Notify", "array is not an object"},
      {"PushString \"e\"\n PushNewArray\n Waittill", "array is not an object"},
      {"PushString \"e\"\n PushByte 2\n Endon", "int is not an object"},
      {"PushUndefined\n PushLevel\n Endon", "first parameter of endon must evaluate to a string"},
      {"PushByte 1\n PushLevel\n Waittill", "first parameter of waittill must evaluate to a string"},
      {"PushFloat -1\n Wait", "negative wait is not allowed"},
      {"PushString \"x\"\n Wait", "type string is not a float"},
      {"PushEntityObject 0 999", "unknown object"},
      {"RefNamedLocal zz\n PushByte 1\n StoreRef", "cannot create a new local variable in the debugger"},
      {"PushByte 1\n SelectFieldObject\n PushField f\n Pop", "int is not a field object"},
      {"PushNewArray\n StoreLevelField a\n SelectLevel\n PushField a\n SelectFieldObject\n PushByte 1\n StoreSelfField b",
       "array is not a field object"},
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n PushByte 77\n Return\n");
    EXPECT_EQ(RunForInt(), 77) << c.body;
    EXPECT_STREQ(State().lastRuntimeError, c.message) << c.body;
    EXPECT_EQ(Scr_StackDepth(kInst), 0) << c.body;
    EXPECT_EQ(State().frameCount, 0) << c.body;
  }
}

TEST_F(InterpTest, AcceptedEdgeValues) {
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  NewLocal a
  PushByte 5
  PushInt -8290306
  RefLocalElement0
  StoreRef
  PushInt -8290306
  PushLocalElement 0
  Return
)");
  EXPECT_EQ(RunForInt(), 5);
  EXPECT_STREQ(State().lastRuntimeError, "");
}

TEST_F(InterpTest, AThreadSurvivesARecoverableTypeError) {
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  PushString "a"
  PushLevel
  Subtract                      ; string - struct: the result is undefined
  CallBuiltin1 record
  Pop
  PushString "after"
  CallBuiltin1 record
  Pop
  PushByte 1
  Return
)");
  const std::string out = CaptureOutput([&] { EXPECT_EQ(RunForInt(), 1); });
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "after"}));
  EXPECT_STRNE(State().lastRuntimeError, "");
  EXPECT_EQ(out, "");  // neither developer nor logfile: nobody hears of it
}

int g_builtinParams;
void AddBuiltin() {
  g_builtinParams = Scr_GetNumParam(InterpTest::kInst);
  Scr_PushInt(InterpTest::kInst, Scr_GetInt(InterpTest::kInst, 0) + Scr_GetInt(InterpTest::kInst, 1));
}
void ThirdBuiltin() { Scr_GetInt(InterpTest::kInst, 2); }
void FloatBuiltin() { Scr_PushFloat(InterpTest::kInst, Scr_GetFloat(InterpTest::kInst, 0) * 2); }
void StringBuiltin() {
  scr_string_t id = Scr_GetStringId(InterpTest::kInst, 0);
  Scr_PushString(InterpTest::kInst, (std::string(Scr_StringIdToText(id, InterpTest::kInst)) + "!").c_str());
}
void LowerBuiltin() { Scr_PushStringId(InterpTest::kInst, Scr_GetLowercaseStringId(InterpTest::kInst, 0)); }
void EntnumMethod(scr_entref_t ref) {
  Scr_PushInt(InterpTest::kInst, ref.entnum * 100 + ref.classnum * 10 + Scr_GetNumParam(InterpTest::kInst));
}
void IntArgMethod(scr_entref_t) { Scr_GetInt(InterpTest::kInst, 0); }
void ArrayBuiltin() {
  Scr_PushNewArray(InterpTest::kInst);
  Scr_PushInt(InterpTest::kInst, 4);
  Scr_AppendTopToArray(InterpTest::kInst);
  Scr_PushString(InterpTest::kInst, "v");
  Scr_SetTopInArrayByString(InterpTest::kInst, Scr_InternString("k", InterpTest::kInst, 0));
}

TEST_F(InterpTest, BuiltinFunctionsAndMethods) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  // Held by the test, so that the entity's object outlives each call.
  Scr_AddRefToObject(kInst, Scr_GetEntityObjectId(5, kInst, CLASS_NUM_ENTITY, 0));
  asm_.AddFunction("add", AddBuiltin);
  asm_.AddFunction("third", ThirdBuiltin);
  asm_.AddFunction("float", FloatBuiltin);
  asm_.AddFunction("string", StringBuiltin);
  asm_.AddFunction("lower", LowerBuiltin);
  asm_.AddFunction("array", ArrayBuiltin);
  asm_.AddMethod("entnum", EntnumMethod);
  asm_.AddMethod("intarg", IntArgMethod);
  const struct {
    const char *body;
    const char *result;
    const char *message;
    int errorPos;
  } cases[] = {
      {"PushByte 2\n PushByte 40\n CallBuiltin2 add", "42", "", 0},
      {"PushByte 2\n PushByte 40\n PushByte 9\n CallBuiltin 3 add", "49", "", 0},  // parameter 0 is on top
      {"PushByte 2\n PushFloat 4\n CallBuiltin2 add", "undefined", "type float is not an int", 2},
      {"PushFloat 4\n PushByte 2\n CallBuiltin2 add", "undefined", "type float is not an int", 1},
      {"PushByte 1\n PushByte 1\n CallBuiltin2 third", "undefined", "parameter 3 does not exist", 0},
      {"PushByte 3\n CallBuiltin1 float", "6", "", 0},
      {"PushByte 5\n CallBuiltin1 string", "5!", "", 0},
      {"PushVector 1 2 3\n CallBuiltin1 string", "(1, 2, 3)!", "", 0},
      {"PushLevel\n CallBuiltin1 string", "undefined", "cannot cast object to string", 1},
      {"PushString \"MiXed\"\n CallBuiltin1 lower", "mixed", "", 0},
      {"CallBuiltin0 array\n Size", "2", "", 0},
      {"PushEntityObject 0 5\n CallMethod0 entnum", "500", "", 0},
      {"PushByte 1\n PushByte 1\n PushEntityObject 0 5\n CallMethod2 entnum", "502", "", 0},
      {"PushLevel\n CallMethod0 entnum", "undefined", "struct is not an entity", 1},
      {"PushString \"x\"\n PushEntityObject 0 5\n CallMethod1 intarg", "undefined", "type string is not an int", 2},
  };
  for (const auto &c : cases) {
    State();
    Scr_Inst(kInst).lastRuntimeError[0] = 0;
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n Return\n");
    EXPECT_EQ(RunForDebugString(), c.result) << c.body;
    EXPECT_STREQ(State().lastRuntimeError, c.message) << c.body;
    if (*c.message) {
      EXPECT_EQ(State().lastRuntimeErrorPos, c.errorPos) << c.body;
    }
    EXPECT_EQ(Scr_StackDepth(kInst), 0) << c.body;
    EXPECT_EQ(State().paramCount, 0) << c.body;
  }
  EXPECT_EQ(Scr_StringRefCount(Scr_FindString("5!", kInst), kInst), 0u);
}

TEST_F(InterpTest, ErrorLevelsAndReport) {
  const char *program = R"(
inner:
  CheckNoExtraArgs
  PushCallMark
  PushByte 1
  CallPointer
  Return
main:
  CheckNoExtraArgs
  PushCallMark
  Call inner
  Return
)";
  asm_.Load(program);
  // logfile only: reported to the log, not raised, not on the console
  scrDebugSwitches[kInst].debugInfo = 1;
  std::string out = CaptureOutput([&] { EXPECT_EQ(RunForDebugString(), "undefined"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(State().lastRuntimeErrorLevel, -1);
  // developer: on the console, then the engine error of level 4, which ends the level here
  scrDebugSwitches[kInst].developer = 1;
  std::string message;
  out = CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
  EXPECT_EQ(message, "\x15script runtime error\n(see console for details)\nint is not a function pointer");
  EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT);
  EXPECT_NE(out.find("******* script runtime error *******\n"), std::string::npos) << out;
  EXPECT_NE(out.find("int is not a function pointer: "), std::string::npos) << out;
  EXPECT_NE(out.find("called from:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("started from:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("************************************\n"), std::string::npos) << out;
  // during map start with debug information every error stops the level
  Fresh();
  asm_.Load(program);
  scrDebugSwitches[kInst].debugInfo = 1;
  Scr_SetMapStart(kInst, true);
  CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
  EXPECT_NE(message.find("int is not a function pointer"), std::string::npos);
  EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT_DROP);
  Scr_SetMapStart(kInst, false);
}

TEST_F(InterpTest, ErrorsOutsideScriptsAndFirstMessageWins) {
  EXPECT_DEATH(Scr_Error("no script is running", kInst, false), "no script is running");
  asm_.AddFunction("twice", [] {
    Scr_RecordErrorMessage(kInst, "first");
    Scr_Error("second", kInst, false);
  });
  asm_.Load("main:\n CheckNoExtraArgs\n CallBuiltin0 twice\n Return\n");
  RunForResult();
  EXPECT_STREQ(State().lastRuntimeError, "first");
  const std::string long_(2000, 'x');
  Scr_RecordErrorMessage(kInst, long_.c_str());
  EXPECT_EQ(strlen(Scr_GetPendingError(kInst)), 1023u);
  Scr_ClearPendingError(kInst);
}

// A loop that never waits; the "age" built-in makes the watchdog see 3 s without a wait.
constexpr const char *kSpin = R"(
spin:
  CheckNoExtraArgs
  NewLocal i
  PushZero
  StoreLocal0
top:
  CallBuiltin0 age
  Pop
  RefLocal0
  Increment
  StoreRef
  PushLocal0
  PushInt 1000
  Less
  JumpIfFalse done
  LoopBack top
done:
  PushLocal0
  Return
forever:
  CheckNoExtraArgs
loop:
  CallBuiltin0 age
  Pop
  LoopBack loop
nested:
  CheckNoExtraArgs
  PushCallMark
  PushByte 1
  Call depth1
  Return
depth1:
  NewParamLocal unused
  CheckNoExtraArgs
  CallNoArgs forever
  Return
main:
  CheckNoExtraArgs
  PushByte 3
  PushByte 4
  Thread nested 0
  CallBuiltin1 record
  Pop
  Add
  Return
)";

TEST_F(InterpTest, Watchdog) {
  asm_.AddFunction("age", [] { Scr_Inst(kInst).lastWaitTime = Sys_Milliseconds() - 3000; });
  asm_.Load(kSpin);
  // map start: only a warning, and the loop goes on
  Scr_SetMapStart(kInst, true);
  std::string out = CaptureOutput([&] { EXPECT_EQ(RunForInt("spin"), 1000); });
  EXPECT_NE(out.find("script runtime warning: potential infinite loop in script.\n"), std::string::npos);
  Scr_SetMapStart(kInst, false);
  // otherwise the thread is killed, frame by frame, and only that thread: its caller goes on
  out = CaptureOutput([&] { EXPECT_EQ(RunForInt("main"), 7); });
  EXPECT_NE(out.find("script runtime error: potential infinite loop in script - killing thread.\n"), std::string::npos);
  EXPECT_EQ(Log(), std::vector<std::string>{"undefined"});
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_EQ(RunForDebugString("forever"), "undefined");
  // developer: a terminal error that stops the level
  scrDebugSwitches[kInst].developer = scrDebugSwitches[kInst].debugInfo = 1;
  std::string message;
  CaptureOutput([&] { message = EngineError([&] { RunForResult("forever"); }); });
  EXPECT_NE(message.find("potential infinite loop in script"), std::string::npos);
  EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT_DROP);
}

TEST_F(InterpTest, WatchdogReadsTheClockAtEvery256thBackwardJump) {
  // The watch's start is made old once before the loop: the clock is read (and the map start's
  // warning printed) at the 256th backward jump and not at the 255th, whether the back jump runs
  // in its own handler or fused with the loop's increment before it. A plain jump back (byte code
  // the compiler does not make) counts as LoopBack does.
  const struct {
    const char *latch;
    int turns;
    bool warned;
    const char *back = "LoopBack top";
  } cases[] = {
      {"RefLocal0\n  Increment\n  StoreRef", 255, false},
      {"RefLocal0\n  Increment\n  StoreRef", 256, true},
      {"RefLocal0\n  Increment\n  StoreRef", 600, true},
      {"PushLocal0\n  PushByte 1\n  Add\n  StoreLocal0", 255, false},
      {"PushLocal0\n  PushByte 1\n  Add\n  StoreLocal0", 256, true},
      {"RefLocal0\n  Increment\n  StoreRef", 255, false, "Jump top"},
      {"RefLocal0\n  Increment\n  StoreRef", 256, true, "Jump top"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.latch) + " " + c.back + " x" + std::to_string(c.turns));
    Fresh();
    asm_.AddFunction("age", [] { Scr_Inst(kInst).lastWaitTime = Sys_Milliseconds() - 3000; });
    asm_.Load("main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushZero\n  StoreLocal0\n  CallBuiltin0 age\n  Pop\n"
              "top:\n  PushLocal0\n  PushInt " +
              std::to_string(c.turns) + "\n  Less\n  JumpIfFalse done\n  " + c.latch + "\n  " + c.back +
              "\ndone:\n  PushLocal0\n  Return\n");
    Scr_SetMapStart(kInst, true);
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "fast paths" : "general paths");
      g_scrFastPaths = fast;
      std::string out = CaptureOutput([&] { EXPECT_EQ(RunForInt(), c.turns); });
      g_scrFastPaths = true;
      EXPECT_EQ(out.find("potential infinite loop") != std::string::npos, c.warned) << out;
    }
    Scr_SetMapStart(kInst, false);
  }
}

TEST_F(InterpTest, WatchdogReadsTheClockOnEvery256thBackwardJump) {
  // The watch's start is made old at turn 300: the clock read of the 256th backward jump still
  // sees a fresh start, the one of the 512th kills the thread, so turns 0 to 511 of 2000 run. The latch is
  // a local's step with the jump (its fused form) or a store and a plain jump.
  const struct {
    const char *name;
    const char *latch;
  } cases[] = {
      {"step and jump", "RefLocal0\n  Increment\n  StoreRef\n  LoopBack top"},
      {"store and jump", "PushLocal0\n  PushByte 1\n  Add\n  StoreLocal0\n  LoopBack top"},
      {"store and a plain jump back", "PushLocal0\n  PushByte 1\n  Add\n  StoreLocal0\n  Jump top"},
  };
  for (const auto &c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      Log().clear();
      g_scrFastPaths = fast;
      asm_.AddFunction("age", [] { Scr_Inst(kInst).lastWaitTime = Sys_Milliseconds() - 3000; });
      asm_.Load(std::string(R"(
spin:
  CheckNoExtraArgs
  NewLocal i
  PushZero
  StoreLocal0
top:
  PushLocal0
  PushUShort 2000
  Less
  JumpIfFalse done
  PushLocal0
  CallBuiltin1 record
  Pop
  PushLocal0
  PushUShort 300
  Equal
  JumpIfFalse young
  CallBuiltin0 age
  Pop
young:
  )") + c.latch +
                "\ndone:\n  PushLocal0\n  Return\n");
      std::string result;
      const std::string out = CaptureOutput([&] { result = RunForDebugString("spin"); });
      g_scrFastPaths = true;
      EXPECT_EQ(result, "undefined");
      EXPECT_NE(out.find("potential infinite loop in script - killing thread"), std::string::npos) << out;
      ASSERT_EQ(Log().size(), 512u);
      EXPECT_EQ(Log().back(), "511");
    }
  }
}

TEST_F(InterpTest, AThreadKilledFrameByFrameLeavesItsStarterItsLocals) {
  // The killed thread and each of its frames have locals, and so has the frame that started it: the
  // starter goes on with its own, where they were, and nothing of the thread is left.
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    Log().clear();
    g_scrFastPaths = fast;
    asm_.AddFunction("age", [] { Scr_Inst(kInst).lastWaitTime = Sys_Milliseconds() - 3000; });
    asm_.Load(R"(
starter:
  CheckNoExtraArgs
  NewLocal a
  PushByte 20
  StoreLocal0
  NewLocal b
  PushByte 3
  StoreLocal0
  Thread nested 0
  CallBuiltin1 record
  Pop
  PushLocal1
  PushLocal0
  Subtract
  Return
nested:
  CheckNoExtraArgs
  NewLocal c
  PushByte 9
  StoreLocal0
  PushCallMark
  PushByte 1
  Call depth1
  Return
depth1:
  NewParamLocal unused
  CheckNoExtraArgs
  NewLocal d
  PushByte 7
  StoreLocal0
  CallNoArgs forever
  Return
forever:
  CheckNoExtraArgs
  NewLocal e
loop:
  CallBuiltin0 age
  Pop
  LoopBack loop
)");
    const uint32_t *const base = State().localVars;
    std::string out = CaptureOutput([&] { EXPECT_EQ(RunForInt("starter"), 17); });
    g_scrFastPaths = true;
    EXPECT_NE(out.find("potential infinite loop in script - killing thread"), std::string::npos) << out;
    EXPECT_EQ(Log(), std::vector<std::string>{"undefined"});
    EXPECT_EQ(State().frameCount, 0);
    EXPECT_EQ(Scr_StackDepth(kInst), 0);
    EXPECT_EQ(State().localVars, base);
  }
}

TEST_F(InterpTest, WatchdogStartsAgainForEachResumedThread) {
  // Two threads resumed in one pass: the first leaves the watch's start 3 s old and then leaves
  // its run in one of the ways below; the second, which waited since an earlier tick, starts its
  // watch afresh, so its loop is no infinite one. Only a wait of a tick or more reads the clock as
  // it leaves: a frame-end wait, a wait of 0 and a thread started inside that waited leave the
  // old start behind, and the pass must read the clock itself.
  const struct {
    const char *name;
    const char *before;  // after the loop, before the watch's start is made old
    const char *leave;   // after it
  } cases[] = {
      {"ends", "", "End"},
      {"waits for the frame's end", "", "WaittillFrameEnd\n  End"},
      {"waits 0", "", "PushZero\n  Wait\n  End"},
      {"started a thread that waited", "Thread sub 0\n  Pop\n  ", "End"},
      {"started a thread that waited, then waits 0", "Thread sub 0\n  Pop\n  ", "PushZero\n  Wait\n  End"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    asm_.AddFunction("age", [] { Scr_Inst(kInst).lastWaitTime = Sys_Milliseconds() - 3000; });
    asm_.Load(std::string(R"(
sub:
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  End
waiter:
  CheckNoExtraArgs
  NewLocal i
  PushFloat 0.05
  Wait
  PushZero
  StoreLocal0
spin:
  RefLocal0
  Increment
  StoreRef
  PushLocal0
  PushInt 1000
  Less
  JumpIfFalse spun
  LoopBack spin
spun:
  PushLocal0
  CallBuiltin1 record
  Pop
  )") + c.before +
              R"(CallBuiltin0 age
  Pop
  )" + c.leave +
              R"(
main:
  CheckNoExtraArgs
  Thread waiter 0
  Pop
  Thread waiter 0
  Pop
  PushZero
  Return
)");
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "fast paths" : "general paths");
      g_scrFastPaths = fast;
      Log().clear();
      std::string out = CaptureOutput([&] {
        EXPECT_EQ(RunForInt(), 0);
        for (int frame = 0; frame < 3; frame++) Scr_RunFrameThreads(kInst);
      });
      g_scrFastPaths = true;
      EXPECT_EQ(out.find("potential infinite loop"), std::string::npos) << out;
      EXPECT_EQ(Log(), (std::vector<std::string>{"1000", "1000"}));
      EXPECT_EQ(State().frameCount, 0);
    }
  }
}

TEST_F(InterpTest, BadByteCodeIsAScriptErrorNamingThePosition) {
  // String 0 has no text: joined to a number it would be read as one.
  static const std::string pushStringZero =
      "PushByte 5\n .byte " + std::to_string(OP_PushString) + "\n .u16 0\n Add";
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"Jump +100000", "bad byte code at 1: jump outside the program"},
      {"Jump -100", "bad byte code at 1: jump outside the program"},
      {"PushByte 1\n JumpIfTrue +60000", "bad byte code at 3: jump outside the program"},
      {"LoopBack +500", "bad byte code at 1: jump outside the program"},
      {"Add", "bad byte code at 1: stack underflow"},
      {"PushZero\n Pop\n Pop", "bad byte code at 3: stack underflow"},
      {"Return", "bad byte code at 1: stack underflow"},
      // A callee's Return with nothing pushed would take its own call's mark for the result.
      {"CallNoArgs callee\n End\ncallee:\n Return", "bad byte code at 7: stack underflow"},
      {"PushByte 1\n CallNoArgs callee\n End\ncallee:\n Return", "bad byte code at 9: stack underflow"},
      // A callee that popped its own call's mark has no place left for its result but the slot at
      // the thread's start, which holds the value of whoever started the thread.
      {"CallNoArgs callee\n End\ncallee:\n Pop\n PushByte 7\n Return", "bad byte code at 10: stack underflow"},
      {"CallNoArgs callee\n End\ncallee:\n Pop\n End", "bad byte code at 8: stack underflow"},
      {"CallNoArgs callee\n End\ncallee:\n Pop\n NewLocal b\n PushByte 4\n StoreLocal0\n PushLocal0\n Return",
       "bad byte code at 15: stack underflow"},
      // The opcode after a step that runs two (a new local and its store) names itself.
      {"PushZero\n NewLocal a\n StoreLocal0\n Add", "bad byte code at 6: stack underflow"},
      {"PushCallMark\n Call @99999", "bad byte code at 2: jump outside the program"},
      {"PushZero\n Thread @99999 0", "bad byte code at 2: jump outside the program"},
      {"PushZero\n Thread main 5", "bad byte code at 2: stack underflow"},
      {"PushZero\n Switch +40000", "bad byte code at 2: jump outside the program"},
      {"PushZero\n Switch +0\n .u16 9000", "bad byte code at 2: switch table outside the program"},
      {"SwitchTable\n .u16 0", ""},  // a table at the end skips to the end: OP_End
      // Switches that go back, which would loop where the watchdog never looks.
      {"PushZero\n Switch -5", "bad byte code at 2: switch table before the switch"},
      {"PushZero\n Switch +0\n .u16 1\n .u32 0\n .u32 1", "bad byte code at 2: switch case before the switch"},
      {"DropLocals 3", "bad byte code at 1: local variable count"},
      {"PushLocal 7", "bad byte code at 1: local variable index"},
      {"NewLocal a\n PushZero\n StoreLocal 1", "bad byte code at 5: local variable index"},
      {"CallBuiltin0 #900", "bad byte code at 1: unknown built-in"},
      {"PushZero\n CallMethod1 #0", "bad byte code at 2: stack underflow"},
      {"PushLevel\n CallMethod0 #0", "bad byte code at 2: built-in called as the wrong kind"},
      {pushStringZero.c_str(), "bad byte code at 3: string constant 0"},
      // Handlers that write their position only for their errors, each after another opcode, so
      // that a missed write names the one before.
      {"PushZero\n PushLocal0", "bad byte code at 2: local variable index"},
      {"PushZero\n PushLocal3", "bad byte code at 2: local variable index"},
      {"PushZero\n PushLocal 4", "bad byte code at 2: local variable index"},
      {"PushZero\n RefLocal0\n Increment\n StoreRef", "bad byte code at 2: local variable index"},
      {"PushZero\n RefLocal 4\n Increment\n StoreRef", "bad byte code at 2: local variable index"},
      {"PushZero\n Pop\n JumpIfFalse +0", "bad byte code at 3: stack underflow"},
      {"PushZero\n Pop\n JumpIfTrue +0", "bad byte code at 3: stack underflow"},
      {"PushZero\n JumpIfFalse +60000", "bad byte code at 2: jump outside the program"},
      {"PushZero\n Pop\n JumpIfTrue +60000", "bad byte code at 3: stack underflow"},
      {"PushZero\n Pop\n Jump +100000", "bad byte code at 3: jump outside the program"},
      {"PushZero\n Pop\n LoopBack +500", "bad byte code at 3: jump outside the program"},
      {"PushZero\n Add", "bad byte code at 2: stack underflow"},
      {"PushZero\n Less", "bad byte code at 2: stack underflow"},
      {"PushZero\n Pop\n Return", "bad byte code at 3: stack underflow"},
  };
  for (const auto &c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "fast paths" : "general paths");
      Fresh();
      asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n");
      std::string message;
      g_scrFastPaths = fast;
      const std::string out = CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
      g_scrFastPaths = true;
      if (!*c.message) {
        EXPECT_EQ(message, "") << c.body;
        continue;
      }
      EXPECT_EQ(message, std::string("\x15script runtime error\n(see console for details)\n") + c.message) << c.body;
      EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT_DROP) << c.body;
    }
  }
}

// A failed selection is repaired by selecting a scratch struct. With every object in use that
// struct cannot be made: the repair's own error ends the level, as a terminal error does.
TEST_F(InterpTest, ASelectionRepairedWithEveryObjectInUseEndsTheLevel) {
  for (const char *select : {"NewLocal a\n PushByte 3\n StoreLocal0\n CallBuiltin0 fill\n Pop\n SelectLocalObject 0",
                             "CallBuiltin0 fill\n Pop\n PushByte 3\n SelectFieldObject"}) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(select) + (fast ? ", fast paths" : ", general paths"));
      Fresh();
      asm_.AddFunction("fill", [] {
        while (Scr_FreeListNext(Scr_Inst(kInst).variables, SCR_OBJECT_BASE, 0)) Scr_AllocStruct(kInst);
      });
      asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + select + "\n PushField f\n Return\n");
      std::string message;
      g_scrFastPaths = fast;
      CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
      g_scrFastPaths = true;
      EXPECT_EQ(message,
                "\x15script runtime error\n(see console for details)\nexceeded maximum number of script variables");
      EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT_DROP);
    }
  }
}

// The free child ids walked from the list's head: each one free, as many as the pool counts.
bool ChildFreeListSound(const scr_instance_state_t &st) {
  const scr_variable_t *vars = st.variables;
  unsigned int count = 0;
  for (unsigned int id = Scr_FreeListNext(vars, SCR_CHILD_BASE, 0); id;
       id = Scr_FreeListNext(vars, SCR_CHILD_BASE, id)) {
    if (id >= SCR_CHILD_END - SCR_CHILD_BASE || ++count > st.childFree) return false;
    const scr_variable_t &is = vars[SCR_CHILD_BASE + id];
    if (Scr_StatusState(Scr_ContentsOf(vars, is, SCR_CHILD_BASE + id, is.storage).status) != SCR_SLOT_FREE)
      return false;
  }
  return count == st.childFree;
}

// Every live object's children, walked from its last: each one live, and the walk ends (no cycle).
bool ObjectChildListsSound(const scr_instance_state_t &st) {
  const scr_variable_t *vars = st.variables;
  for (unsigned int id = 1; id < SCR_OBJECT_END - SCR_OBJECT_BASE; id++) {
    if (Scr_StatusState(vars[SCR_OBJECT_BASE + id].status) == SCR_SLOT_FREE) continue;
    unsigned int count = 0;
    for (unsigned int c = vars[SCR_OBJECT_BASE + id].prevSibling; c;) {
      if (c >= SCR_VARIABLE_COUNT || ++count > SCR_CHILD_END - SCR_CHILD_BASE) return false;
      if (Scr_StatusState(vars[c].status) == SCR_SLOT_FREE) return false;
      const unsigned int prev = vars[c].prevSibling;
      c = prev ? vars[SCR_CHILD_BASE + prev].storage : 0;
    }
  }
  return true;
}

// The variable register still naming a variable that is gone (byte code that stores twice after
// one reference, the first store of undefined removing the variable, or that drops the referenced
// local first) is bad byte code where it would be written through: the freed slot is on the free
// list, whose links a store or a new array there would overwrite. So is a store of undefined after
// another object was selected: the variable would be freed and left in its own parent's children.
TEST_F(InterpTest, AWriteThroughAStaleReferenceIsBadByteCode) {
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"RefSelfField f\n PushUndefined\n StoreRef\n PushZero\n StoreRef", "bad byte code at 7: freed variable"},
      {"PushZero\n RefSelfField f\n PushUndefined\n StoreRef\n PushZero\n RefElement\n PushZero\n StoreRef",
       "bad byte code at 8: freed variable"},
      {"PushZero\n NewLocal a\n RefLocal0\n DropLocals 1\n PushByte 7\n StoreRef",
       "bad byte code at 10: freed variable"},
      // Read through it, the variable is undefined and nothing is written.
      {"RefSelfField f\n PushUndefined\n StoreRef\n Increment\n StoreRef",
       "++ must be applied to an int (applied to undefined)"},
      // A new variable made in the freed slot is a live one: the store is no error.
      {"RefSelfField f\n PushUndefined\n StoreRef\n PushByte 3\n StoreSelfField f\n PushByte 4\n StoreRef", ""},
      // (self is level here.)
      {"RefSelfField f\n PushZero\n StoreRef\n RefSelfField f\n SelectAnim\n PushUndefined\n StoreRef",
       "bad byte code at 11: variable of another object"},
      {"RefAnimField f\n PushZero\n StoreRef\n RefAnimField f\n SelectSelfChecked\n PushUndefined\n StoreRef",
       "bad byte code at 11: variable of another object"},
      {"NewLocal a\n PushZero\n RefLocalElement0\n PushZero\n StoreRef\n PushZero\n RefLocalElement0\n "
       "SelectSelfChecked\n PushUndefined\n StoreRef",
       "bad byte code at 12: variable of another object"},
      // Any other value is stored in the variable itself, wherever it lives.
      {"RefSelfField f\n PushZero\n StoreRef\n RefSelfField f\n SelectAnim\n PushByte 5\n StoreRef", ""},
      // The object register left naming an array that is freed since (its only holder set to
      // undefined): a field made on it would take the free slot's links.
      {"NewLocal a\n PushZero\n RefLocalElement0\n PushZero\n StoreRef\n RefLocal0\n PushUndefined\n StoreRef\n "
       "RefField f\n PushByte 1\n StoreRef",
       "cannot set field of undefined"},
      // Nothing referenced at all: no entity's native field is pending either, and the store or
      // the element's array would be made under the object free list's head.
      {"PushByte 1\n StoreRef", "bad byte code at 3: no variable referenced"},
      {"PushByte 1\n PushZero\n RefElement\n StoreRef", "bad byte code at 4: no variable referenced"},
      {"PushZero\n ClearElement", "bad byte code at 2: no variable referenced"},
      // The selection made again names the variable's own parent.
      {"RefSelfField f\n PushZero\n StoreRef\n RefSelfField f\n SelectAnim\n SelectSelfChecked\n PushUndefined\n "
       "StoreRef",
       ""},
  };
  for (const auto &c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.body) + (fast ? ", fast paths" : ", general paths"));
      Fresh();
      asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n RefSelfField g\n PushByte 1\n StoreRef\n" +
                " RefSelfField h\n PushByte 2\n StoreRef\n");
      std::string message;
      g_scrFastPaths = fast;
      CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
      g_scrFastPaths = true;
      // Bad byte code ends the level with its engine error; any other error is the script's own.
      if (strstr(c.message, "bad byte code")) {
        EXPECT_EQ(message, std::string("\x15script runtime error\n(see console for details)\n") + c.message);
      } else {
        EXPECT_EQ(std::string(State().lastRuntimeError), c.message);
      }
      EXPECT_TRUE(ChildFreeListSound(State()));
      EXPECT_TRUE(ObjectChildListsSound(State()));
    }
  }
}

// The free object ids walked from the list's head: each one free, every free object among them.
bool ObjectFreeListSound(const scr_instance_state_t &st) {
  const scr_variable_t *vars = st.variables;
  unsigned int listed = 0, free = 0;
  for (unsigned int id = Scr_ObjectFreeListFirst(vars); id; id = vars[SCR_OBJECT_BASE + id].value) {
    if (id >= SCR_OBJECT_END - SCR_OBJECT_BASE || ++listed > SCR_OBJECT_END) return false;
    if (Scr_StatusState(vars[SCR_OBJECT_BASE + id].status) != SCR_SLOT_FREE) return false;
  }
  for (unsigned int id = 1; id < SCR_OBJECT_END - SCR_OBJECT_BASE; id++)
    free += Scr_StatusState(vars[SCR_OBJECT_BASE + id].status) == SCR_SLOT_FREE;
  return listed == free;
}

// Abort leaves the interpreter with nothing pushed for its caller to take as the result: the slot
// above the thread's start still held the array of a thread that bad byte code ended in the level
// before (an error that drops the level leaves the stack's slots as they are), and the array,
// long freed, was released a second time: its free slot's link counted down. With a value
// pushed, that value is the result.
TEST_F(InterpTest, AnAbortWithNothingPushedLeavesNoResultToReleaseAgain) {
  for (const char *body : {"Abort", "PushByte 1\n Abort"}) {
    SCOPED_TRACE(body);
    Fresh();
    asm_.Load("main:\n CheckNoExtraArgs\n PushNewArray\n PushLocal 4\n");
    CaptureOutput([&] { EXPECT_NE(EngineError([&] { RunForResult(); }), ""); });
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + body + "\n");
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, asm_.Handle("main"), 0));
    EXPECT_TRUE(ObjectFreeListSound(State()));
    EXPECT_TRUE(ChildFreeListSound(State()));
  }
}

// A string constant's id must name a live string: a freed string's block (linked in the memory
// tree's free blocks by its first bytes, where a string counts its references) or a node no string
// ever took is refused before a reference is counted there, and the bytes stay as they were.
TEST_F(InterpTest, AStringConstantThatNamesNoStringIsBadByteCode) {
  for (const bool freed : {true, false}) {
    for (const int opcode : {(int)OP_PushString, (int)OP_PushIString}) {
      for (const bool fast : {true, false}) {
        SCOPED_TRACE(std::string(freed ? "freed string" : "never a string") +
                     (fast ? ", fast paths" : ", general paths") +
                     (opcode == OP_PushString ? ", string" : ", localized string"));
        Fresh();
        scr_string_t id = 65535;
        if (freed) {
          id = Scr_InternString("a string soon freed", kInst, 0);
          Scr_RemoveRefToString(id, kInst);
        }
        ASSERT_FALSE(Scr_IsLiveString(kInst, id));
        asm_.Load("main:\n CheckNoExtraArgs\n PushByte 36\n .byte " + std::to_string(opcode) + "\n .u16 " +
                  std::to_string(id) + "\n ShiftLeft\n");
        uint8_t before[sizeof(mt_node_t)];
        memcpy(before, &g_scrMemTree[kInst].nodes[id], sizeof before);
        std::string message;
        g_scrFastPaths = fast;
        CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
        g_scrFastPaths = true;
        EXPECT_EQ(message, "\x15script runtime error\n(see console for details)\nbad byte code at 3: string constant "
                           "that names no string");
        EXPECT_EQ(memcmp(before, &g_scrMemTree[kInst].nodes[id], sizeof before), 0);
        // The tree still hands out blocks of the freed string's class.
        for (int i = 0; i < 8; i++)
          EXPECT_NE(Scr_InternString(("a string soon freed" + std::to_string(i)).c_str(), kInst, 0), 0);
      }
    }
  }
}

// A callee's parameters run one after the other without a dispatch between them: the one that
// finds every local slot in use is named by the error, not the call or the first parameter.
TEST_F(InterpTest, TheParameterThatFillsTheLocalsIsNamedByTheError) {
  // 29 frames of 70 parameters take 2,030 of the 2,048 slots; the 30th frame's 19th parameter is
  // the first with none left.
  std::string callee = "f:\n";
  for (int i = 0; i < 70; i++)
    callee += std::string(i == 18 ? "over:\n" : "") + " NewParamLocal p" + std::to_string(i) + "\n";
  callee += " CheckNoExtraArgs\n PushCallMark\n Call f\n Pop\n End\n";
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    asm_.Load("main:\n CheckNoExtraArgs\n PushCallMark\n Call f\n Pop\n End\n" + callee);
    g_scrFastPaths = fast;
    std::string message;
    CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
    g_scrFastPaths = true;
    EXPECT_EQ(message, "\x15script runtime error\n(see console for details)\nbad byte code at " +
                           std::to_string(asm_.Handle("over")) + ": too many local variables");
  }
}

}  // namespace

namespace {

// Where a script error does not unwind (a load pass), the getters give zero values and leave the
// message pending, reading nothing beyond the parameters.
TEST_F(InterpTest, GetterErrorsThatDoNotUnwind) {
  scr_instance_state_t &s = Scr_Inst(kInst);
  s.loadPassOpen = true;
  EXPECT_EQ(Scr_GetInt(kInst, 0), 0);
  EXPECT_STREQ(Scr_GetPendingError(kInst), "parameter 1 does not exist");
  Scr_ClearPendingError(kInst);
  Scr_PushFloat(kInst, 2.5f);
  s.paramCount = 1;
  s.resultCount = 0;
  EXPECT_EQ(Scr_GetInt(kInst, 0), 0);
  EXPECT_STREQ(Scr_GetPendingError(kInst), "type float is not an int");
  EXPECT_EQ(Scr_GetErrorPos(kInst), 1);
  Scr_ClearPendingError(kInst);
  EXPECT_EQ(Scr_GetFloat(kInst, 0), 2.5f);
  EXPECT_STREQ(Scr_GetDebugString(kInst, 3), "");
  EXPECT_STREQ(Scr_GetPendingError(kInst), "parameter 4 does not exist");
  Scr_ClearPendingError(kInst);
  Scr_ReleaseParams(kInst);
  s.loadPassOpen = false;
}

}  // namespace
