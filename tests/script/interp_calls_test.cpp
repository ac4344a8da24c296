// The interpreter on assembled byte code: pushes and operators, calls and their limit, threads,
// loops and switch, built-in functions and methods.
#include "interp_fixture.h"

namespace {

// Pins opcode numbers for a spread of instructions between 0 and 134. Byte code written with raw
// .byte values depends on these numbers, so renumbering an opcode has to show up here.
TEST_F(InterpTest, AssemblerUsesTheOpcodeNumbers) {
  const struct {
    const char *text;
    uint8_t opcode;
  } cases[] = {{"End", 0},
               {"PushByte 1", 4},
               {"PushVector 1 2 3", 12},
               {"PushLocal0", 24},
               {"NewParamLocal x", 48},
               {"StoreRef", 57},
               {"CallBuiltin0 record", 62},
               {"CallMethod 2 record", 75},
               {"Wait", 76},
               {"Thread main 0", 84},
               {"LoopBack 0", 99},
               {"Switch +0", 124},
               {"Abort", 128},
               {"ProfileEnd 0", 134}};
  for (const auto &c : cases) {
    asm_.Load(std::string("main: ") + c.text);
    // The program starts with main's first instruction, so offset 0 holds the opcode and its
    // operands follow, unchecked.
    EXPECT_EQ(asm_.Code().at(0), c.opcode) << c.text;
  }
}

// Operators take the operand pushed first as the left one: 7, 5, Subtract gives 2. MakeVector and
// PushElement read from the top down instead: 3, 2, 1.5 makes (1.5, 2, 3), and the container lies
// above its index, so 1, "xyz" gives "y".
TEST_F(InterpTest, PushesAndOperators) {
  const struct {
    const char *body;
    const char *result;
  } cases[] = {
      {"PushByte 200", "200"},
      {"PushNegByte 0", "0"},
      {"PushNegUShort 65535", "-65535"},
      {"PushInt -7", "-7"},
      {"PushFloat 1.5", "1.5"},
      {"PushString \"Hello\"", "Hello"},
      {"PushVector 1 2 3", "(1, 2, 3)"},
      {"PushByte 7\n PushByte 5\n Subtract", "2"},
      {"PushByte 7\n PushByte 2\n Divide", "3.5"},
      {"PushByte 7\n PushByte 3\n Modulo", "1"},
      {"PushByte 1\n PushByte 4\n ShiftLeft", "16"},
      {"PushNegByte 16\n PushByte 2\n ShiftRight", "-4"},
      {"PushByte 6\n PushByte 3\n BitXor", "5"},
      {"PushString \"a\"\n PushByte 1\n Add", "a1"},
      {"PushByte 3\n PushByte 3\n LessEqual", "1"},
      {"PushZero\n Not", "1"},
      {"PushZero\n Complement", "-1"},
      {"PushString \"abc\"\n Size", "3"},
      {"PushString \"\"\n Size", "0"},
      {"PushNewArray\n Size", "0"},
      {"PushLevel\n Size", "1"},
      {"PushByte 3\n PushByte 2\n PushFloat 1.5\n MakeVector", "(1.5, 2, 3)"},
      {"PushByte 1\n PushString \"xyz\"\n PushElement", "y"},
      {"PushByte 2\n PushVector 4 5 6\n PushElement", "6"},
      {"PushUndefined", "undefined"},
      {".byte 200\n .byte 135\n PushByte 9", "9"},  // bytes beyond the opcode set are skipped
      {"Nop\n ProfileBegin 0\n ProfileEnd 0\n PushByte 4", "4"},
  };
  for (const auto &c : cases) {
    // Return takes the top value as the result, so a body has to leave one on the stack.
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n Return\n");
    EXPECT_EQ(RunForDebugString(), c.result) << c.body;
    // The result alone is not enough: a failed operator also yields undefined, which is just what
    // the PushUndefined case expects.
    EXPECT_EQ(State().lastRuntimeError[0], 0) << c.body << ": " << State().lastRuntimeError;
  }
}

TEST_F(InterpTest, RecursiveCalls) {
  // PushCallMark goes below the arguments, so that Call can tell where they begin. A CallNoArgs
  // needs no mark pushed before it.
  asm_.Load(std::string(kScrFibProgram) + R"(
main:
  CheckNoExtraArgs
  PushCallMark
  PushByte 15
  Call fib
  Return
)");
  EXPECT_EQ(RunForInt(), 610);
  // A right result could still hide a frame or a stack value left behind by one of the recursive
  // calls.
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
}

TEST_F(InterpTest, CallFormsAndSelf) {
  // An object or function pointer is pushed after the arguments, so it lies on top when the call
  // runs. The two Pops take off the PushField value and the level that getself returned, leaving
  // the running sum of 42 on top for the last Add.
  asm_.Load(R"(
getself:
  CheckNoExtraArgs
  PushSelf
  Return
twice:
  NewParamLocal x
  CheckNoExtraArgs
  PushLocal0
  PushLocal0
  Add
  Return
main:
  CheckNoExtraArgs
  PushByte 5
  StoreLevelField count
  PushCallMark
  PushNewArray
  PushFunction getself
  CallOnPointer                 ; self := the array
  Size                          ; 0
  PushCallMark
  PushByte 21
  PushFunction twice
  CallPointer                   ; 42
  Add
  CallNoArgs getself            ; level, our self
  PushField count               ; ignored: no field object selected yet
  Pop
  Pop
  PushCallMark
  PushLevel
  CallOn getself
  SelectFieldObject
  PushField count
  Add
  Return
)");
  // 0 for the empty array's size, 42 from twice(21), and 5 read from level's count through the
  // object getself returned.
  EXPECT_EQ(RunForInt(), 47);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
}

// Arguments are pushed last one first, so the top value becomes the first parameter. In the second
// call a = 1, b = 2, and the 3 at the bottom is the one dropped.
TEST_F(InterpTest, MissingArgumentsAreUndefinedAndExtraOnesAreDroppedWithAnError) {
  scrDebugSwitches[kInst].debugInfo = 1;
  asm_.Load(R"(
two:
  NewParamLocal a
  NewParamLocal b
  CheckNoExtraArgs
  PushLocal0                    ; b, the newest local
  CallBuiltin1 record
  Pop
  PushLocal1                    ; a
  Return
main:
  CheckNoExtraArgs
  PushCallMark
  PushByte 1
  Call two                      ; a = 1, b undefined
  CallBuiltin1 record
  Pop
  PushCallMark
  PushByte 3
  PushByte 2
  PushByte 1
  Call two                      ; one too many
  Return
)");
  EXPECT_EQ(RunForInt(), 1);
  // The callee records b before its caller records the result: undefined and 1 come from the first
  // call, 2 is b in the second.
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "1", "2"}));
  // The error does not stop the call: two still ran with its first two arguments and returned 1.
  EXPECT_STREQ(State().lastRuntimeError, "function called with too many parameters");
}

// depth(n): n == 0 ? 0 : 1 + depth(n - 1)
constexpr const char *kDepth = R"(
depth:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  JumpIfTrue deeper
  PushZero
  Return
deeper:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call depth
  PushByte 1
  Add
  Return
)";

TEST_F(InterpTest, NestedCallLimit) {
  asm_.Load(std::string(kDepth) + R"(
ok:
  CheckNoExtraArgs
  PushCallMark
  PushByte 29                   ; 30 calls below the root function
  Call depth
  Return
over:
  CheckNoExtraArgs
  PushCallMark
  PushByte 30
  Call depth
  Return
)");
  // depth(29) runs for n = 29 down to 0, which is 30 calls. The last returns 0 and the other 29
  // add 1 apiece.
  EXPECT_EQ(RunForInt("ok"), 29);
  EXPECT_STREQ(State().lastRuntimeError, "");
  // The 31st call fails: its result is undefined, and undefined + 1 fails in turn.
  EXPECT_EQ(RunForDebugString("over"), "undefined");
  // The refused call must also clear its mark and argument, and the 30 frames above the root must
  // still return normally.
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  // With both switches on, the error is raised as an engine error instead of letting the script go
  // on, so the text names the overflow and not the failed addition that would follow it.
  scrDebugSwitches[kInst].debugInfo = 1;
  scrDebugSwitches[kInst].developer = 1;
  const std::string message = EngineError([&] { RunForResult("over"); });
  // The hex escape ends at the "s" because that is no hex digit. A text beginning with a to f
  // would be read as part of the escape.
  EXPECT_EQ(message, "\x15script runtime error\n(see console for details)\n"
                     "script stack overflow (too many embedded function calls)");
  EXPECT_EQ(State().lastRuntimeErrorLevel, ERR_SCRIPT);
  // Errors about a parameter give a position counted from 1; 0 here means that no parameter is at
  // fault.
  EXPECT_EQ(State().lastRuntimeErrorPos, 0);
}

// Locals are numbered from the newest, so i is local 0 and sum is local 1. RefLocal0 selects i,
// Increment pushes its value plus one, and StoreRef writes that back. The sum is pushed before
// DropLocals, since its local is gone afterwards.
TEST_F(InterpTest, LoopsAndLocals) {
  // sum = 0; for (i = 0; i < 100; i++) sum += i;  then the locals are dropped
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  NewLocal sum
  NewLocal i
  PushZero
  StoreLocal 1
  PushZero
  StoreLocal0
top:
  PushLocal0
  PushByte 100
  Less
  JumpIfFalse done
  PushLocal1
  PushLocal0
  Add
  StoreLocal 1
  RefLocal0
  Increment
  StoreRef
  LoopBack top
done:
  PushLocal1
  DropLocals 2
  Return
)");
  // The body runs for i = 0 to 99: 99 * 100 / 2 = 4950.
  EXPECT_EQ(RunForInt(), 4950);
}

// One table can mix string and integer cases. Tables and case labels have to lie after their
// Switch, as jumping back is refused as bad byte code. With no match and no default, execution
// goes on behind the table, which is why nodefault has its PushByte 9 there.
TEST_F(InterpTest, Switch) {
  asm_.Load(R"(
pick:
  NewParamLocal v
  CheckNoExtraArgs
  PushLocal0
  Switch table
  SwitchTable
a:
  PushByte 1
  Return
b:
  PushByte 2
  Return
c:
  PushByte 3
  Return
table:
  SwitchTable "go":b 7:a default:c
)"
            R"(
nodefault:
  NewParamLocal v
  CheckNoExtraArgs
  PushLocal0
  Switch table2
table2:
  SwitchTable 7:hit
  PushByte 9                    ; no case matched
  Return
hit:
  PushByte 1
  Return
main7:
  CheckNoExtraArgs
  PushCallMark
  PushByte 7
  Call pick
  Return
maingo:
  CheckNoExtraArgs
  PushCallMark
  PushString "go"
  Call pick
  Return
mainother:
  CheckNoExtraArgs
  PushCallMark
  PushString "stop"
  Call pick
  Return
nomatch:
  CheckNoExtraArgs
  PushCallMark
  PushByte 8
  Call nodefault
  Return
float:
  CheckNoExtraArgs
  PushCallMark
  PushFloat 1.5
  Call pick
  Return
range:
  CheckNoExtraArgs
  PushCallMark
  PushInt 8388608
  Call pick
  Return
)");
  EXPECT_EQ(RunForInt("main7"), 1);
  EXPECT_EQ(RunForInt("maingo"), 2);
  EXPECT_EQ(RunForInt("mainother"), 3);
  EXPECT_EQ(RunForInt("nomatch"), 9);
  // A value that cannot be switched on takes the default case after the error.
  EXPECT_EQ(RunForInt("float"), 3);
  // Checked before the next run, whose own error replaces this text.
  EXPECT_STREQ(State().lastRuntimeError, "cannot switch on float");
  EXPECT_EQ(RunForInt("range"), 3);
  EXPECT_STREQ(State().lastRuntimeError, "switch index 8388608 out of range");
  // The switch gave back the value's reference: only the program's remains.
  EXPECT_EQ(Scr_StringRefCount(Scr_FindString("stop", kInst), kInst), 1u);
}

// Thread calls take their argument count as an operand and use no call mark. A thread that ends
// without waiting leaves its return value on the starter's stack, so the sum is 21 * 2 + 0 = 42.
TEST_F(InterpTest, ThreadCalls) {
  asm_.Load(R"(
child:
  NewParamLocal x
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Multiply
  Return
selfsize:
  CheckNoExtraArgs
  PushSelf
  Size
  Return
main:
  CheckNoExtraArgs
  PushByte 21
  Thread child 1                ; ends at once: its result replaces the argument
  PushNewArray
  PushFunction selfsize
  ThreadOnPointer 0             ; self := the array, size 0
  Add
  Return
)");
  EXPECT_EQ(RunForInt(), 42);
  EXPECT_EQ(State().frameCount, 0);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
}

}  // namespace
