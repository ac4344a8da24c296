// The interpreter's own handlers for its hottest opcodes against the general ones: the same
// results, reference counts and errors whichever path an opcode takes.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "interp_fixture.h"

namespace {

// A row of the tables below: a program's body and its result, or the last error when it is not "".
struct BodyCase {
  std::string body;
  const char *expect;
};

TEST_F(InterpTest, IntArithmeticAndComparesMatchTheOperators) {
  const struct {
    const char *body;
    const char *result;  // debug string of the result
  } cases[] = {
      {"PushInt 2147483647\n PushByte 1\n Add", "-2147483648"},
      {"PushInt -2147483648\n PushByte 1\n Subtract", "2147483647"},
      {"PushInt 65536\n PushInt 65536\n Multiply", "0"},
      {"PushByte 2\n PushFloat 0.5\n Add", "2.5"},
      {"PushFloat 0.5\n PushByte 2\n Multiply", "1"},
      {"PushString \"a\"\n PushByte 1\n Add", "a1"},
      {"PushNegByte 3\n PushByte 2\n Less", "1"},
      {"PushByte 2\n PushFloat 2.5\n Less", "1"},
      {"PushByte 2\n PushByte 2\n LessEqual", "1"},
      {"PushByte 3\n PushByte 2\n Greater", "1"},
      {"PushByte 2\n PushByte 3\n GreaterEqual", "0"},
      {"PushByte 2\n PushByte 2\n Equal", "1"},
      {"PushString \"x\"\n PushString \"x\"\n Equal", "1"},
      {"PushString \"x\"\n PushString \"y\"\n NotEqual", "1"},
      {"PushByte 2\n PushFloat 2\n NotEqual", "0"},
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n Return\n");
    EXPECT_EQ(RunForDebugString(), c.result) << c.body;
    EXPECT_STREQ(State().lastRuntimeError, "") << c.body;
  }
}

TEST_F(InterpTest, ConditionalJumpsOnIntsAndOtherValues) {
  const struct {
    const char *cond;
    const char *jump;
    int result;
  } cases[] = {
      {"PushZero", "JumpIfFalse", 1},      {"PushByte 7", "JumpIfFalse", 2},  {"PushZero", "JumpIfTrue", 2},
      {"PushNegByte 1", "JumpIfTrue", 1},  {"PushFloat 0", "JumpIfFalse", 1}, {"PushFloat 0.25", "JumpIfTrue", 1},
      {"PushUndefined", "JumpIfFalse", 2},  // an error: the jump is dropped
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.cond + "\n " + c.jump +
              " taken\n PushByte 2\n Return\ntaken:\n PushByte 1\n Return\n");
    EXPECT_EQ(RunForInt(), c.result) << c.cond << " " << c.jump;
    EXPECT_EQ(Scr_StackDepth(kInst), 0);
  }
}

TEST_F(InterpTest, LocalArrayElementsKeepCopyOnWriteAndCounts) {
  // b = a shares the array: writing a[0] copies it first, so b[0] keeps its value; reading
  // elements leaves the array's reference count as it was.
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  PushString "old"
  PushZero
  RefLocalElement 1
  StoreRef
  PushLocal 1
  StoreLocal0
  PushString "new"
  PushZero
  RefLocalElement 1
  StoreRef
  PushZero
  PushLocalElement 0
  PushZero
  PushLocalElement 1
  Add
  PushByte 9
  PushLocalElement 1
  CallBuiltin1 record
  Pop
  PushByte 9
  RefLocalElement0
  PushByte 4
  StoreRef
  PushByte 9
  PushLocalElement 0
  CallBuiltin1 record
  Pop
  PushLocal0
  Size
  CallBuiltin1 record
  Pop
  Return
)");
  EXPECT_EQ(RunForDebugString(), "oldnew");
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "4", "2"}));
  EXPECT_STREQ(State().lastRuntimeError, "");
}

TEST_F(InterpTest, LocalArrayElementErrorsAndOtherContainers) {
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"NewLocal a\n PushByte 1\n PushZero\n RefLocalElement0\n StoreRef\n PushInt 8388608\n PushLocalElement 0\n Pop",
       "array index 8388608 out of range"},
      {"NewLocal a\n PushByte 1\n PushZero\n RefLocalElement0\n StoreRef\n PushFloat 1\n PushLocalElement 0\n Pop",
       "float is not an array index"},
      {"NewLocal a\n PushZero\n PushLocalElement 0\n Pop", "undefined is not an array, string, or vector"},
      {"NewLocal a\n PushLevel\n StoreLocal0\n PushZero\n PushLocalElement 0\n Pop", "struct is not an array"},
      {"NewLocal a\n PushLevel\n StoreLocal0\n PushZero\n RefLocalElement0\n PushByte 1\n StoreRef",
       "struct is not an array"},
      {"NewLocal a\n PushByte 5\n StoreLocal0\n PushZero\n RefLocalElement0\n PushByte 1\n StoreRef",
       "int is not an array"},
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n PushByte 77\n Return\n");
    EXPECT_EQ(RunForInt(), 77) << c.body;
    EXPECT_STREQ(State().lastRuntimeError, c.message) << c.body;
    EXPECT_EQ(Scr_StackDepth(kInst), 0) << c.body;
  }
}

TEST_F(InterpTest, StringElementsAndPushedLocalsHoldTheirReferences) {
  // An element read pushes its own reference: the element survives the array's release.
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  NewLocal a
  PushString "kept"
  PushByte 3
  RefLocalElement0
  StoreRef
  PushByte 3
  PushLocalElement 0
  PushNewArray
  StoreLocal0
  PushLocal0
  PushLocal0
  Pop
  Pop
  Return
)");
  EXPECT_EQ(RunForDebugString(), "kept");
  EXPECT_STREQ(State().lastRuntimeError, "");
}

TEST_F(InterpTest, CompareThenJumpIfFalseActsAsTheTwoOpcodes) {
  // A taken jump outside the program is the jump's error, at the jump's offset; one not taken
  // goes on whatever its target.
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"PushByte 2\n PushByte 1\n Less\n JumpIfFalse +60000", "bad byte code at 6: jump outside the program"},
      {"PushByte 1\n PushByte 1\n NotEqual\n JumpIfFalse +60000", "bad byte code at 6: jump outside the program"},
      {"PushByte 1\n PushByte 2\n Less\n JumpIfFalse +60000\n PushByte 5\n Return", ""},
  };
  for (const auto &c : cases) {
    Fresh();
    asm_.Load(std::string("main:\n CheckNoExtraArgs\n ") + c.body + "\n");
    std::string message;
    vkfixture::CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
    if (!*c.message) {
      EXPECT_EQ(message, "") << c.body;
      continue;
    }
    EXPECT_EQ(message, std::string("\x15script runtime error\n(see console for details)\n") + c.message) << c.body;
  }
  // Loops of both kinds of compare leave the stack as they found it.
  Fresh();
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  NewLocal i
  NewLocal n
  PushZero
  StoreLocal0
  PushZero
  StoreLocal 1
top:
  PushLocal0
  PushByte 10
  GreaterEqual
  JumpIfTrue done
  PushLocal0
  PushByte 3
  Less
  JumpIfFalse skip
  RefLocal 1
  Increment
  StoreRef
skip:
  RefLocal0
  Increment
  StoreRef
  LoopBack top
done:
  PushLocal 1
  Return
)");
  EXPECT_EQ(RunForInt(), 3);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_STREQ(State().lastRuntimeError, "");
}

TEST_F(InterpTest, LoopLatchOutsideTheProgramIsTheJumpsError) {
  // The program's last opcode jumps back by nothing, to the program's end: the fused latch and
  // the single handlers refuse it alike, at the jump's offset.
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    g_scrFastPaths = fast;
    asm_.Load("main:\n CheckNoExtraArgs\n NewLocal i\n PushZero\n StoreLocal0\n RefLocal0\n Increment\n StoreRef\n"
              "end:\n LoopBack +0\n");
    std::string message;
    vkfixture::CaptureOutput([&] { message = EngineError([&] { RunForResult(); }); });
    g_scrFastPaths = true;
    EXPECT_EQ(message, "\x15script runtime error\n(see console for details)\nbad byte code at " +
                           std::to_string(asm_.Handle("end")) + ": jump outside the program");
  }
}

// What one run of a program shows: its result (or the engine error), the last error and where it
// was, the stack, the records made and everything printed.
TEST_F(InterpTest, PushFormsAreRecordedFromTheBytesAfterThePush) {
  // The push before `at` has a record of what follows it from the program's load, and runs the
  // sequence the record names without testing its bytes again: a wrong record gives a wrong
  // result here or in the sequences' own cases (every case also runs on the general paths).
  const std::string intLocal = "NewLocal n\n PushByte 3\n StoreLocal0\n";
  const struct {
    const char *body;
    scr_push_form_t form;
    const char *result;
  } cases[] = {
      {"PushLocal0\nat:\n PushByte 2\n Add\n Return", SCR_PUSH_FORM_BYTE_OP, "5"},
      {"PushLocal0\nat:\n PushInt 100000\n BitXor\n Return", SCR_PUSH_FORM_NONE, "100003"},
      {"PushLocal0\nat:\n PushNegByte 2\n Modulo\n Return", SCR_PUSH_FORM_NONE, "1"},
      {"PushLocal0\nat:\n PushNegByte 5\n Add\n Return", SCR_PUSH_FORM_NONE, "-2"},
      {"PushLocal0\nat:\n PushZero\n BitOr\n Return", SCR_PUSH_FORM_NONE, "3"},
      {"PushLocal0\nat:\n PushByte 4\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_BYTE_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushByte 3\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_BYTE_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushByte 255\n GreaterEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_BYTE_COMPARE_JUMP, "2"},
      {"PushLocal0\nat:\n PushNegByte 4\n Greater\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushUShort 300\n GreaterEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT16_COMPARE_JUMP, "2"},
      {"PushLocal0\nat:\n PushUShort 65535\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT16_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushNegUShort 300\n Greater\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushZero\n NotEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushInt 100000\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT32_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushInt -100000\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT32_COMPARE_JUMP, "2"},
      {"PushLocal0\nat:\n PushInt 3\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_INT32_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushInt 2147483647\n GreaterEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n"
       " Return",
       SCR_PUSH_FORM_INT32_COMPARE_JUMP, "2"},
      {"PushLocal0\nat:\n PushInt 100000\n Less\n JumpIfFalse +60000\n PushByte 1\n Return", SCR_PUSH_FORM_NONE, "1"},
      {"PushLocal0\nat:\n PushNegUShort 300\n Subtract\n Return", SCR_PUSH_FORM_NONE, "303"},
      {"PushByte 1\n PushLocal0\nat:\n PushByte 2\n Multiply\n Add\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_Multiply), "7"},
      {"PushByte 1\n PushLocal0\nat:\n PushByte 2\n Multiply\n Add\n StoreLocal0\n PushLocal0\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW_STORE, OP_Multiply), "7"},
      {"NewLocal m\n PushByte 1\n PushLocal 1\nat:\n PushByte 2\n Multiply\n Add\n StoreLocal 0\n PushLocal0\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW_STORE, OP_Multiply), "7"},
      {"PushString \"s\"\n PushLocal0\nat:\n PushByte 2\n Multiply\n Add\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_Multiply), "s6"},
      // Every operation the records let run, as the one with the value below.
      {"PushByte 20\n PushLocal0\nat:\n PushByte 2\n Add\n Subtract\n Return", SCR_PUSH_FORM_BYTE_OP_BELOW, "15"},
      {"PushByte 20\n PushLocal0\nat:\n PushByte 2\n Subtract\n Multiply\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_Subtract), "20"},
      {"PushByte 22\n PushLocal0\nat:\n PushByte 6\n BitAnd\n BitOr\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_BitAnd), "22"},
      {"PushByte 20\n PushLocal0\nat:\n PushByte 1\n BitOr\n BitXor\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_BitOr), "23"},
      {"PushByte 20\n PushLocal0\nat:\n PushByte 4\n BitXor\n Modulo\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_BitXor), "6"},
      {"PushByte 22\n PushLocal0\nat:\n PushByte 7\n Modulo\n BitAnd\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, OP_Modulo), "2"},
      {"PushByte 9\n PushLocal0\nat:\n PushByte 2\n Multiply\n Divide\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, OP_Multiply), "1.5"},
      {"PushLocal0\nat:\n PushByte 2\n Multiply\n StoreLocal0\n PushLocal0\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_STORE, OP_Multiply), "6"},
      {"NewLocal m\n PushLocal 1\nat:\n PushInt 70000\n BitOr\n StoreLocal 1\n PushLocal 1\n Return",
       SCR_PUSH_FORM_NONE, "70003"},
      {"PushLocal0\nat:\n PushByte 4\n Less\n Return", SCR_PUSH_FORM_NONE, "1"},
      {"PushLocal0\nat:\n PushByte 4\n Divide\n Return", SCR_PUSH_FORM_NONE, "0.75"},
      {"PushLocal0\nat:\n PushFloat 0.5\n Add\n Return", SCR_PUSH_FORM_NONE, "3.5"},
      {"PushLocal0\nat:\n PushLocal0\n Multiply\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Multiply),
       "9"},
      {"PushLocal0\nat:\n PushLocal 0\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "1"},
      {"PushLocal0\nat:\n PushLocal0\n Equal\n JumpIfFalse +60000\n PushByte 1\n Return", SCR_PUSH_FORM_NONE, "1"},
      // an element under the second local added to the first and stored in a local by its long store
      // (a = local 0, n = local 1); the one-byte store is the second local's
      {"NewLocal a\n PushNewArray\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement0\n StoreRef\n"
       " PushLocal 1\nat:\n PushLocal 1\n PushLocalElement 0\n Add\n StoreLocal 1\n PushLocal 1\n Return",
       SCR_PUSH_FORM_ELEMENT_SUM, "10"},
      {"NewLocal a\n PushNewArray\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement0\n StoreRef\n"
       " PushLocal 1\nat:\n PushLocal1\n PushLocalElement 0\n Add\n StoreLocal 0\n PushLocal0\n Return",
       SCR_PUSH_FORM_ELEMENT_SUM, "10"},
      {"NewLocal a\n PushNewArray\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement0\n StoreRef\n"
       " PushLocal 1\nat:\n PushLocal1\n PushLocalElement 0\n Add\n StoreLocal0\n PushLocal0\n Return",
       SCR_PUSH_FORM_SECOND_LOCAL, "10"},
      // the same with a string added to (the handlers' join)
      {"NewLocal a\n PushNewArray\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement0\n StoreRef\n"
       " NewLocal s\n PushString \"s\"\n StoreLocal0\n PushLocal0\nat:\n PushLocal 2\n PushLocalElement 1\n Add\n"
       " StoreLocal 0\n PushLocal0\n Return",
       SCR_PUSH_FORM_ELEMENT_SUM, "s7"},

      {"PushLocal0\nat:\n PushLocal0\n PushByte 1\n Add\n Add\n Return", SCR_PUSH_FORM_NONE, "7"},
      {"PushLocal0\nat:\n PushLocal0\n Less\n Return", SCR_PUSH_FORM_NONE, "0"},
      // At a compare whose OP_JumpIfFalse lands in the program, the jump's record: a local's push
      // before it is a plain push, zero's runs the compare and the jump.
      {"PushLocal0\n PushLocal0\nat:\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_JUMP_IN_PROGRAM, "2"},
      {"PushLocal0\n PushZero\nat:\n GreaterEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_JUMP_IN_PROGRAM, "1"},
      {"PushLocal0\n PushZero\nat:\n GreaterEqual\n JumpIfFalse +60000\n PushByte 1\n Return", SCR_PUSH_FORM_NONE, "1"},
      {"PushLocal0\n PushZero\nat:\n Less\n JumpIfTrue no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_NONE, "1"},
      {"PushLocal0\nat:\n Return", SCR_PUSH_FORM_RETURN, "3"},
      {"PushLocal 0\nat:\n Return", SCR_PUSH_FORM_RETURN, "3"},
      {"PushLocal0\nat:\n StoreLocal0\n PushLocal0\n Return", SCR_PUSH_FORM_NONE, "3"},
      // At a jump or a switch its own record: the push before a jump is a plain push, the push
      // before a switch runs with it.
      {"PushLocal0\nat:\n Jump j\n PushByte 7\n Return\nj:\n Return", SCR_PUSH_FORM_JUMP_IN_PROGRAM, "3"},
      {"PushLocal0\nat:\n Switch t\nt:\n SwitchTable 3:c\n PushByte 7\n Return\nc:\n PushByte 8\n Return",
       SCR_PUSH_FORM_SWITCH_IN_PROGRAM, "8"},
      // After a local's reference: a step, alone or with the loop's back jump.
      {"RefLocal0\nat:\n Increment\n StoreRef\n PushLocal0\n Return", SCR_PUSH_FORM_STEP, "4"},
      {"RefLocal 0\nat:\n Decrement\n StoreRef\n PushLocal0\n Return", SCR_PUSH_FORM_STEP, "2"},
      {"RefLocal0\nat:\n Increment\n Nop\n PushLocal0\n Return", SCR_PUSH_FORM_NONE, "4"},
      // A count up whose jump lands on a push of the same local that an int constant's compare and
      // jump follow (the loop's test): by each constant's push, each compare, each push's length.
      {"top:\n PushLocal0\n PushByte 9\n Less\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9"},
      {"top:\n PushLocal 0\n PushByte 9\n Less\n JumpIfFalse done\n RefLocal 0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9"},
      {"top:\n PushLocal 0\n PushUShort 300\n Less\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "300"},
      {"top:\n PushLocal0\n PushInt 70000\n Less\n JumpIfFalse done\n RefLocal 0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "70000"},
      {"top:\n PushLocal 0\n PushInt 70000\n Less\n JumpIfFalse done\n RefLocal 0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "70000"},
      {"top:\n PushLocal0\n PushByte 9\n LessEqual\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "10"},
      {"top:\n PushLocal0\n PushByte 9\n NotEqual\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "9"},
      {"top:\n PushLocal0\n PushByte 3\n Equal\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "4"},
      // Not the loop's test: another local's push, a test whose jump is not the one tested, no push.
      {"NewLocal i\n PushZero\n StoreLocal0\ntop:\n PushLocal1\n PushByte 9\n Less\n JumpIfFalse done\n"
       " RefLocal 1\n Increment\n StoreRef\n RefLocal0\nat:\n Increment\n StoreRef\n LoopBack top\n"
       "done:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BACK, "6"},
      {"top:\n PushLocal0\n PushByte 9\n GreaterEqual\n JumpIfTrue done\n RefLocal0\nat:\n Increment\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BACK, "9"},
      {"top:\n Nop\n PushLocal0\n PushByte 9\n Less\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n"
       " StoreRef\n LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BACK, "9"},
      // A count down landing on its test, by the head's length.
      {"top:\n PushLocal0\n PushZero\n Greater\n JumpIfFalse done\n RefLocal 0\nat:\n Decrement\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_STEP_LOOP_TEST, "0"},
      {"top:\n PushLocal 0\n PushNegByte 2\n Greater\n JumpIfFalse done\n RefLocal0\nat:\n Decrement\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_STEP_LOOP_TEST_LONG, "-2"},
      {"top:\n PushLocal0\n PushByte 1\n Greater\n JumpIfTrue done\n RefLocal0\nat:\n Decrement\n StoreRef\n"
       " LoopBack top\ndone:\n PushLocal0\n Return",
       SCR_PUSH_FORM_STEP_LOOP_BACK, "3"},
      // A clock read every 256 turns leaves the back jump to its own handler.
      {"NewLocal i\n PushZero\n StoreLocal0\ntop:\n PushLocal0\n PushInt 1000\n Less\n JumpIfFalse done\n"
       " RefLocal 1\n Increment\n StoreRef\n RefLocal0\nat:\n Increment\n StoreRef\n LoopBack top\n"
       "done:\n PushLocal 1\n Return",
       SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "1003"},
      {"NewLocal i\n PushInt 1000\n StoreLocal0\ntop:\n PushLocal0\n PushZero\n Greater\n JumpIfFalse done\n"
       " RefLocal 1\n Increment\n StoreRef\n RefLocal0\nat:\n Decrement\n StoreRef\n LoopBack top\n"
       "done:\n PushLocal 1\n Return",
       SCR_PUSH_FORM_STEP_LOOP_TEST, "1003"},
  };
  const std::string stringLocal = "NewLocal a\n NewLocal k\n PushString \"v\"\n PushString \"k\"\n RefLocalElement 1\n"
                                  " StoreRef\n PushString \"k\"\n StoreLocal0\n";
  const struct {
    const char *body;
    scr_push_form_t form;
    const char *result;
  } stringCases[] = {
      {"PushLocal0\nat:\n PushLocalElement 1\n Return", SCR_PUSH_FORM_STRING_KEY, "v"},
      // the element stored at once into a local: a string key takes the key's own push
      {"PushLocal0\nat:\n PushLocalElement 1\n StoreLocal0\n PushLocal0\n Return", SCR_PUSH_FORM_ELEMENT_STORE, "v"},
      {"PushLocal0\nat:\n PushLocalElement 1\n StoreLocal 1\n PushLocal 1\n Return", SCR_PUSH_FORM_ELEMENT_STORE, "v"},
      {"PushString \"w\"\n PushLocal0\nat:\n RefLocalElement 1\n StoreRef\n PushLocal0\n PushLocalElement 1\n Return",
       SCR_PUSH_FORM_STRING_KEY, "w"},
      {"PushLocal0\nat:\n PushString \"k\"\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_STRING_COMPARE, "1"},
      {"PushLocal0\nat:\n PushString \"k\"\n NotEqual\n Return", SCR_PUSH_FORM_NONE, "0"},
      {"PushLocal0\nat:\n PushString \"w\"\n NotEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_STRING_NOT_EQUAL, "1"},
      {"PushLocal0\nat:\n PushString \"k\"\n NotEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_STRING_NOT_EQUAL, "2"},
      {"PushLocal0\nat:\n PushString \"w\"\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_STRING_COMPARE, "2"},
  };
  const auto check = [&](const std::string &prologue, const char *body, scr_push_form_t form, const char *result) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(body) + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n " + prologue + " " + body + "\n");
      const uint32_t at = asm_.Handle("at");
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)form);
      EXPECT_EQ(RunForDebugString(), result);
      EXPECT_EQ(RunForDebugString(), result);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)form);
      EXPECT_STREQ(State().lastRuntimeError, "");
      g_scrFastPaths = true;
    }
  };
  // A local's size read with its push: an array's count without its reference taken and dropped
  // (a count left one too low lets the write to the copy `b` change `a` in place), anything else
  // OP_Size's own result.
  const std::string arrayLocal = "NewLocal a\n PushByte 5\n PushZero\n RefLocalElement0\n StoreRef\n PushByte 6\n"
                                 " PushByte 9\n RefLocalElement0\n StoreRef\n";
  const struct {
    std::string prologue;
    const char *body;
    const char *result;
  } sizeCases[] = {
      {arrayLocal, "PushLocal0\nat:\n Size\n Return", "2"},
      {arrayLocal,
       "PushLocal 0\nat:\n Size\n Pop\n NewLocal b\n PushLocal1\n StoreLocal0\n PushByte 7\n PushZero\n"
       " RefLocalElement0\n StoreRef\n PushZero\n PushLocalElement 1\n Return",
       "5"},
      {"NewLocal s\n PushString \"abc\"\n StoreLocal0\n", "PushLocal0\nat:\n Size\n Return", "3"},
      // Around the wraps of the length byte, where the length is measured from the text.
      {"NewLocal s\n PushString \"" + std::string(255, 'x') + "\"\n StoreLocal0\n", "PushLocal0\nat:\n Size\n Return",
       "255"},
      {"NewLocal s\n PushString \"" + std::string(256, 'x') + "\"\n StoreLocal0\n", "PushLocal0\nat:\n Size\n Return",
       "256"},
      {"NewLocal s\n PushString \"" + std::string(511, 'x') + "\"\n StoreLocal0\n", "PushLocal0\nat:\n Size\n Return",
       "511"},
      {"NewLocal s\n PushString \"" + std::string(513, 'x') + "\"\n StoreLocal0\n", "PushLocal0\nat:\n Size\n Return",
       "513"},
  };
  for (const auto &c : cases) check(intLocal, c.body, c.form, c.result);
  for (const auto &c : stringCases) check(stringLocal, c.body, c.form, c.result);
  for (const auto &c : sizeCases) check(c.prologue, c.body, SCR_PUSH_FORM_SIZE, c.result);
  // A local compared with the size of the next (`i < a.size`, an array of two, a string of three)
  // and jumped on: every compare, the local on the left, and what the size step leaves to OP_Size.
  const auto sizeCompare = [](const char *compare, const char *jump) {
    return std::string("PushLocal0\nat:\n PushLocal 1\n Size\n ") + compare + "\n JumpIfFalse " + jump +
           "\n PushByte 1\n Return\nno:\n PushByte 2\n Return";
  };
  const auto withI = [](const std::string &array, const char *i) {
    return array + "NewLocal i\n " + i + "\n StoreLocal0\n";
  };
  const std::string stringA = "NewLocal a\n PushString \"abc\"\n StoreLocal0\n";
  const struct {
    std::string prologue, body;
    scr_push_form_t form;
    const char *result;
  } sizeCompareCases[] = {
      {withI(arrayLocal, "PushByte 1"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(arrayLocal, "PushByte 2"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      {withI(arrayLocal, "PushByte 2"), sizeCompare("LessEqual", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(arrayLocal, "PushByte 1"), sizeCompare("Greater", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      {withI(arrayLocal, "PushByte 3"), sizeCompare("Greater", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(arrayLocal, "PushByte 1"), sizeCompare("GreaterEqual", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      {withI(arrayLocal, "PushByte 2"), sizeCompare("Equal", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(arrayLocal, "PushByte 2"), sizeCompare("NotEqual", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      {withI(arrayLocal, "PushNegByte 1"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(arrayLocal, "PushFloat 1.5"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(stringA, "PushByte 2"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "1"},
      {withI(stringA, "PushByte 3"), sizeCompare("Less", "no"), SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      {withI(arrayLocal, "PushByte 1"), sizeCompare("Less", "+60000"), SCR_PUSH_FORM_NONE, "1"},
      {withI(arrayLocal, "PushByte 1"), "PushLocal0\nat:\n PushLocal 1\n Size\n Less\n Return", SCR_PUSH_FORM_NONE,
       "1"},
      {withI(arrayLocal, "PushByte 1"), "PushLocal0\nat:\n PushLocal 1\n Size\n Add\n Return", SCR_PUSH_FORM_NONE, "3"},
  };
  for (const auto &c : sizeCompareCases) check(c.prologue, c.body.c_str(), c.form, c.result);
  // The loop's test with a constant other than a byte's or an int's, below zero; a local counted up
  // from below zero, or up to the largest int, against each constant's push (the compare is signed,
  // a 16-bit bound unsigned); a test with a size (`i < a.size`): an array's with `<` runs with the
  // count up, another compare or a string's leaves it to the head's pushes.
  const auto countUp = [](const std::string &test) {
    return "top:\n PushLocal0\n " + test +
           "\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
           " LoopBack top\ndone:\n PushLocal0\n Return";
  };
  const std::string negLocal = "NewLocal n\n PushNegByte 5\n StoreLocal0\n";
  const std::string zeroI = "NewLocal i\n PushZero\n StoreLocal0\n";
  const std::string bigLocal = "NewLocal n\n PushInt 2147483640\n StoreLocal0\n";
  const struct {
    std::string prologue, test;
    scr_push_form_t form;
    const char *result;
  } loopTestCases[] = {
      {negLocal, "PushNegByte 2\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "-2"},
      {negLocal, "PushZero\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "0"},
      {negLocal, "PushZero\n LessEqual", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "1"},
      {negLocal, "PushByte 3\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "3"},
      {negLocal, "PushUShort 40000\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "40000"},
      {negLocal, "PushInt -2\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "-2"},
      {bigLocal, "PushInt 2147483647\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "2147483647"},
      {bigLocal, "PushInt 2147483647\n NotEqual", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "2147483647"},
      {arrayLocal + zeroI, "PushLocal 1\n Size\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "2"},
      {arrayLocal + zeroI, "PushLocal 1\n Size\n LessEqual", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "3"},
      {stringA + zeroI, "PushLocal 1\n Size\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "3"},
  };
  for (const auto &c : loopTestCases) check(c.prologue, countUp(c.test).c_str(), c.form, c.result);
  // The size is read at every test: the array grows by one element a turn, then the local holds a
  // string, whose length bounds the rest of the loop.
  check(arrayLocal + zeroI,
        "top:\n PushLocal0\n PushLocal 1\n Size\n Less\n JumpIfFalse done\n PushLocal0\n PushByte 5\n Less\n"
        " JumpIfFalse grown\n PushLocal0\n PushLocal0\n RefLocalElement 1\n StoreRef\ngrown:\n PushLocal0\n"
        " PushByte 5\n Equal\n JumpIfFalse skip\n"
        " PushString \"abcdefg\"\n StoreLocal 1\nskip:\n RefLocal0\nat:\n Increment\n StoreRef\n"
        " LoopBack top\ndone:\n PushLocal0\n Return",
        SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "7");
  // The bound in another local (`i < n`): an int with `<` runs with the count up; another compare
  // or a bound that is no int leaves the test to the head's pushes.
  const auto withN = [](const char *n, const char *from = "PushZero") {
    return std::string("NewLocal n\n ") + n + "\n StoreLocal0\n NewLocal i\n " + from + "\n StoreLocal0\n";
  };
  const struct {
    std::string prologue, test;
    scr_push_form_t form;
    const char *result;
  } localBoundCases[] = {
      {withN("PushByte 7"), "PushLocal 1\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "7"},
      {withN("PushByte 7"), "PushLocal1\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "7"},
      {withN("PushByte 3", "PushNegByte 7"), "PushLocal1\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "3"},
      {withN("PushInt 70000"), "PushLocal1\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "70000"},
      {withN("PushByte 7"), "PushLocal1\n LessEqual", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "8"},
      {withN("PushByte 7"), "PushLocal1\n NotEqual", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "7"},
      {withN("PushFloat 6.5"), "PushLocal1\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "7"},
      {withN("PushByte 7"), "PushLocal0\n Less", SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "0"},
  };
  for (const auto &c : localBoundCases) check(c.prologue, countUp(c.test).c_str(), c.form, c.result);
  // The bound stops being an int while the loop runs.
  check(intLocal + "NewLocal i\n PushZero\n StoreLocal0\n",
        "top:\n PushLocal0\n PushLocal1\n Less\n JumpIfFalse done\n PushLocal0\n PushByte 1\n Equal\n"
        " JumpIfFalse skip\n PushFloat 5.5\n StoreLocal 1\nskip:\n RefLocal0\nat:\n Increment\n StoreRef\n"
        " LoopBack top\ndone:\n PushLocal0\n Return",
        SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "6");
  // Count downs against each constant's push and compare; a size is left to the head's pushes.
  const auto countDown = [](const std::string &test) {
    return "top:\n PushLocal0\n " + test +
           "\n JumpIfFalse done\n RefLocal0\nat:\n Decrement\n StoreRef\n"
           " LoopBack top\ndone:\n PushLocal0\n Return";
  };
  const std::string farLocal = "NewLocal n\n PushInt 70000\n StoreLocal0\n";
  const struct {
    std::string prologue, test;
    scr_push_form_t form;
    const char *result;
  } countDownCases[] = {
      {farLocal, "PushUShort 300\n Greater", SCR_PUSH_FORM_STEP_LOOP_TEST, "300"},
      {farLocal, "PushInt 69990\n GreaterEqual", SCR_PUSH_FORM_STEP_LOOP_TEST, "69989"},
      {farLocal, "PushInt 69000\n NotEqual", SCR_PUSH_FORM_STEP_LOOP_TEST, "69000"},
      {negLocal, "PushNegByte 9\n GreaterEqual", SCR_PUSH_FORM_STEP_LOOP_TEST, "-10"},
      {arrayLocal + "NewLocal i\n PushByte 5\n StoreLocal0\n", "PushLocal 1\n Size\n Greater",
       SCR_PUSH_FORM_STEP_LOOP_TEST, "2"},
  };
  for (const auto &c : countDownCases) check(c.prologue, countDown(c.test).c_str(), c.form, c.result);
  // An int operation's result stored into, or added to, an element of a local array under another
  // local (`a[ i ] = i | 1000`), each element read back: the key, the value and the element opcode
  // each as its own handler takes them. A string key, a value local that is no int and an operation
  // the fused step refuses run as the single handlers; a byte constant's operation runs as the
  // byte's operation alone, its record naming that.
  const std::string stringK = "NewLocal k\n PushString \"s\"\n StoreLocal0\n";
  const struct {
    std::string prologue;
    const char *body;
    const char *result;
  } elementCases[] = {
      {withI(arrayLocal, "PushByte 3"),
       "PushLocal0\nat:\n PushUShort 1000\n BitOr\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushLocal0\n"
       " PushLocalElement 1\n Return",
       "1003"},
      {withI(arrayLocal, "PushZero"),
       "PushLocal0\nat:\n PushInt -100000\n Subtract\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushZero\n"
       " PushLocalElement 1\n Return",
       "100000"},
      {withI(arrayLocal, "PushByte 9"),
       "PushLocal0\nat:\n PushInt 100000\n Add\n PushLocal0\n PushLocalElement 1\n Add\n Return", "100015"},
      {"NewLocal i\n PushByte 9\n StoreLocal0\n " + arrayLocal,
       "PushLocal 1\nat:\n PushUShort 500\n Subtract\n PushLocal 1\n RefLocalElement0\n StoreRef\n PushByte 9\n"
       " PushLocalElement 0\n Return",
       "-491"},
      {withI(arrayLocal + stringK, "PushByte 3"),
       "PushLocal0\nat:\n PushUShort 300\n Multiply\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 1\n"
       " PushLocalElement 2\n Return",
       "900"},
      {withI(arrayLocal, "PushString \"s\""),
       "PushLocal0\nat:\n PushUShort 300\n Add\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushLocal0\n"
       " PushLocalElement 1\n Return",
       "s300"},
      {withI(arrayLocal, "PushByte 3"),
       "PushLocal0\nat:\n PushNegUShort 300\n Modulo\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushLocal0\n"
       " PushLocalElement 1\n Return",
       "3"},
  };
  for (const auto &c : elementCases) check(c.prologue, c.body, SCR_PUSH_FORM_INT_OP_KEY, c.result);
  // Each operation on a negative value, the bitwise ones with a constant of either sign.
  const struct {
    const char *i, *operation, *result;
  } operationCases[] = {
      {"PushNegByte 5", "PushUShort 1000\n BitAnd", "1000"},    {"PushNegByte 5", "PushUShort 1000\n BitXor", "-1005"},
      {"PushNegByte 5", "PushNegUShort 300\n BitOr", "-1"},     {"PushNegByte 5", "PushNegUShort 300\n BitAnd", "-304"},
      {"PushNegByte 5", "PushInt -70000\n BitXor", "69995"},    {"PushInt -700", "PushUShort 300\n Modulo", "-100"},
      {"PushInt -700", "PushUShort 300\n Multiply", "-210000"},
  };
  for (const auto &c : operationCases) {
    const std::string body = std::string("PushLocal0\nat:\n ") + c.operation +
                             "\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushLocal0\n PushLocalElement 1\n Return";
    check(withI(arrayLocal, c.i), body.c_str(), SCR_PUSH_FORM_INT_OP_KEY, c.result);
  }
  check(withI(arrayLocal, "PushByte 3"),
        "PushLocal0\nat:\n PushByte 6\n BitAnd\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushByte 3\n"
        " PushLocalElement 1\n Return",
        ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, OP_BitAnd), "2");

  // A patch of the bytes after a push records it again: the push now returns.
  Fresh();
  asm_.Load("main:\n CheckNoExtraArgs\n " + intLocal + " PushLocal0\nat:\n PushLocal0\n Add\n Return\n Return\n");
  const uint32_t at = asm_.Handle("at");
  EXPECT_EQ(RunForDebugString(), "6");
  EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Add));
  Scr_PatchProgramWord(kInst, at, (uint32_t)OP_Return | (uint32_t)OP_Nop << 8 | (uint32_t)OP_Nop << 16 |
                                      (uint32_t)OP_Nop << 24);
  EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)SCR_PUSH_FORM_RETURN);
  EXPECT_EQ(RunForDebugString(), "3");
  EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)SCR_PUSH_FORM_RETURN);
  EXPECT_STREQ(State().lastRuntimeError, "");

  // A patch of what follows an operation and key's push (`a[ i ] = i | 1000`) records what it read
  // again: its constant, its operation, the key's local, the array's local and the element's opcode
  // each run as they stand after it. Locals: a, b (arrays), i = 3, j = 4.
  {
    const auto locals = [](const char *aElements) {
      return std::string("NewLocal a\n ") + aElements +
             "NewLocal b\n PushByte 7\n PushByte 3\n RefLocalElement0\n StoreRef\n"
             "NewLocal i\n PushByte 3\n StoreLocal0\nNewLocal j\n PushByte 4\n StoreLocal0\n";
    };
    // a[ 3 ] new (a[ 4 ] there with 6), or there with 5.
    const std::string fresh =
        locals("PushByte 5\n PushZero\n RefLocalElement0\n StoreRef\n PushByte 6\n PushByte 4\n RefLocalElement0\n"
               " StoreRef\n");
    const std::string held =
        locals("PushByte 5\n PushByte 3\n RefLocalElement0\n StoreRef\n PushByte 6\n PushByte 4\n RefLocalElement0\n"
               " StoreRef\n");
    const auto store = [](const char *readBack) {
      return std::string(
                 " PushLocal 1\nat:\n PushUShort 1000\n BitOr\n PushLocal 1\n RefLocalElement 3\n StoreRef\n ") +
             readBack + "\n Return\n";
    };
    const struct {
      std::string program;
      uint32_t patchAt;  // from `at`
      uint32_t word;
      const char *result, *patchedResult;
    } patches[] = {
        {fresh + store("PushLocal 1\n PushLocalElement 3"), 1,
         7u | (uint32_t)OP_BitOr << 16 | (uint32_t)OP_PushLocal << 24, "1003", "7"},
        {fresh + store("PushLocal 1\n PushLocalElement 3"), 3,
         (uint32_t)OP_Subtract | (uint32_t)OP_PushLocal << 8 | 1u << 16 | (uint32_t)OP_RefLocalElement << 24, "1003",
         "-997"},
        {fresh + store("PushLocal 1\n PushLocalElement 2"), 6,
         (uint32_t)OP_RefLocalElement | 2u << 8 | (uint32_t)OP_StoreRef << 16 | (uint32_t)OP_PushLocal << 24, "7",
         "1003"},
        {held + store("PushLocal0\n PushLocalElement 3"), 4,
         (uint32_t)OP_PushLocal | 0u << 8 | (uint32_t)OP_RefLocalElement << 16 | 3u << 24, "6", "1003"},
        // The element read instead of stored into (the new one's reference goes), or read and added.
        {fresh + store("PushLocal 3\n Size"), 5,
         1u | (uint32_t)OP_PushLocalElement << 8 | 3u << 16 | (uint32_t)OP_Pop << 24, "3", "2"},
        {held + store("PushLocal 1\n PushLocalElement 3"), 6,
         (uint32_t)OP_PushLocalElement | 3u << 8 | (uint32_t)OP_Add << 16 | (uint32_t)OP_Return << 24, "1003", "1008"},
    };
    for (const auto &c : patches) {
      for (const bool fast : {true, false}) {
        SCOPED_TRACE(std::to_string(c.patchAt) + (fast ? " (fast paths)" : " (general paths)"));
        Fresh();
        g_scrFastPaths = fast;
        asm_.Load("main:\n CheckNoExtraArgs\n " + c.program);
        const uint32_t at = asm_.Handle("at");
        EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)SCR_PUSH_FORM_INT_OP_KEY);
        EXPECT_EQ(RunForDebugString(), c.result);
        Scr_PatchProgramWord(kInst, at + c.patchAt, c.word);
        EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)SCR_PUSH_FORM_INT_OP_KEY);
        EXPECT_EQ(RunForDebugString(), c.patchedResult);
        EXPECT_STREQ(State().lastRuntimeError, "");
        g_scrFastPaths = true;
      }
    }
  }

  // A patch of a loop's test, far before its count up or down, records the latch again: a test of
  // another local is no longer the latch's to run, a new bound is read where it stands.
  {
    std::string body;
    for (int i = 0; i < 2 * (int)SCR_PUSH_FORM_REACH; i++) body += " Nop\n";
    const auto program = [&](const char *from, const char *test, const char *step) {
      return "main:\n CheckNoExtraArgs\n " + intLocal + " NewLocal i\n " + from +
             "\n StoreLocal0\ntop:\n PushLocal0\n " + test +
             "\n JumpIfFalse done\n RefLocal 1\n Increment\n StoreRef\n" + body + " RefLocal0\nat:\n " + step +
             "\n StoreRef\n LoopBack top\ndone:\n PushLocal0\n Return\n";
    };
    // The bound of a latch whose record names its slot in the loop tables, else none.
    const auto boundAt = [](uint32_t latch) {
      int32_t bound;
      return Scr_LoopBoundAt(kInst, latch, &bound) ? std::to_string(bound) : std::string("none");
    };
    const struct {
      std::string program;
      scr_push_form_t fused;
      const char *bound, *result;
      uint32_t patchAt;  // from `top`
      uint32_t word;
      scr_push_form_t after;
      const char *patchedBound, *patchedResult;
    } patches[] = {
        {program("PushZero", "PushByte 9\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9", "9", 0,
         (uint32_t)OP_PushLocal1 | (uint32_t)OP_PushByte << 8 | 9u << 16 | (uint32_t)OP_Less << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BACK, "none", "6"},
        {program("PushZero", "PushByte 9\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9", "9", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_Less << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "5", "5"},
        {program("PushZero", "PushByte 9\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9", "9", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_Less << 16 | (uint32_t)OP_JumpIfTrue << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BACK, "none", "0"},
        // A bound's compare other than `<` leaves the test to the latch's decode, and back.
        {program("PushZero", "PushByte 9\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9", "9", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_LessEqual << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "none", "6"},
        {program("PushZero", "PushByte 9\n LessEqual", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_TEST, "none", "10", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_Less << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "5", "5"},
        // A 16-bit and a 32-bit bound patched in place, and a bound of another push.
        {program("PushZero", "PushUShort 40000\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "40000",
         "40000", 2, 300u | (uint32_t)OP_Less << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "300", "300"},
        {program("PushZero", "PushInt 70000\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "70000", "70000",
         2, 70u, SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "70", "70"},
        {program("PushNegByte 9", "PushByte 9\n Less", "Increment"), SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "9", "9", 1,
         (uint32_t)OP_PushNegByte | 2u << 8 | (uint32_t)OP_Less << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_INCREMENT_LOOP_BOUND, "-2", "-2"},
        {program("PushByte 9", "PushByte 0\n Greater", "Decrement"), SCR_PUSH_FORM_STEP_LOOP_TEST, "none", "0", 0,
         (uint32_t)OP_PushLocal1 | (uint32_t)OP_PushByte << 8 | 9u << 16 | (uint32_t)OP_Less << 24,
         SCR_PUSH_FORM_STEP_LOOP_BACK, "none", "3"},
        {program("PushByte 9", "PushByte 0\n Greater", "Decrement"), SCR_PUSH_FORM_STEP_LOOP_TEST, "none", "0", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_Greater << 16 | (uint32_t)OP_JumpIfFalse << 24,
         SCR_PUSH_FORM_STEP_LOOP_TEST, "none", "5"},
        {program("PushByte 9", "PushByte 0\n Greater", "Decrement"), SCR_PUSH_FORM_STEP_LOOP_TEST, "none", "0", 1,
         (uint32_t)OP_PushByte | 5u << 8 | (uint32_t)OP_Greater << 16 | (uint32_t)OP_JumpIfTrue << 24,
         SCR_PUSH_FORM_STEP_LOOP_BACK, "none", "9"},
    };
    for (const auto &c : patches) {
      for (const bool fast : {true, false}) {
        SCOPED_TRACE(std::to_string(c.patchAt) + (fast ? " (fast paths)" : " (general paths)"));
        Fresh();
        g_scrFastPaths = fast;
        asm_.Load(c.program);
        const uint32_t latch = asm_.Handle("at");
        EXPECT_EQ((int)Scr_PushFormAt(kInst, latch), (int)c.fused);
        EXPECT_EQ(boundAt(latch), c.bound);
        EXPECT_EQ(RunForDebugString(), c.result);
        const size_t records = State().loopTestRecords.size();
        Scr_PatchProgramWord(kInst, asm_.Handle("top") + c.patchAt, c.word);
        EXPECT_EQ((int)Scr_PushFormAt(kInst, latch), (int)c.after);
        EXPECT_EQ(boundAt(latch), c.patchedBound);
        EXPECT_EQ(RunForDebugString(), c.patchedResult);
        EXPECT_STREQ(State().lastRuntimeError, "");
        // A latch recorded again keeps its place among the records.
        EXPECT_EQ(State().loopTestRecords.size(), records);
        g_scrFastPaths = true;
      }
    }
    // A patch of the test's jump, far from the latch: the count up leaves the loop where it lands now.
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "exit patched (fast paths)" : "exit patched (general paths)");
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load(program("PushZero", "PushByte 9\n Less", "Increment") + " PushByte 77\n Return\n");
      const uint32_t latch = asm_.Handle("at"), top = asm_.Handle("top");
      EXPECT_EQ(RunForDebugString(), "9");
      // The offset after the compare's jump, two bytes further: past the return of i.
      const uint32_t offset = asm_.Handle("done") - (top + 7) + 2;
      Scr_PatchProgramWord(kInst, top + 3, (uint32_t)OP_Less | (uint32_t)OP_JumpIfFalse << 8 | offset << 16);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, latch), (int)SCR_PUSH_FORM_INCREMENT_LOOP_BOUND);
      EXPECT_EQ(RunForDebugString(), "77");
      EXPECT_STREQ(State().lastRuntimeError, "");
      g_scrFastPaths = true;
    }
  }

  // More count ups than the loop tables have slots: the latches past them keep their loop's test
  // form and run it as before.
  {
    std::string loops;
    const int count = (int)SCR_LOOP_BOUND_SLOTS + 2;
    for (int l = 0; l < count; l++) {
      const std::string n = std::to_string(l);
      loops += " PushZero\n StoreLocal0\ntop" + n + ":\n PushLocal0\n PushByte 3\n Less\n JumpIfFalse done" + n +
               "\n RefLocal 1\n Increment\n StoreRef\n RefLocal0\nat" + n + ":\n Increment\n StoreRef\n LoopBack top" +
               n + "\ndone" + n + ":\n";
    }
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "slots (fast paths)" : "slots (general paths)");
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n NewLocal n\n PushZero\n StoreLocal0\n NewLocal i\n" + loops +
                " PushLocal 1\n Return\n");
      EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at0")), (int)SCR_PUSH_FORM_INCREMENT_LOOP_BOUND);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at" + std::to_string(SCR_LOOP_BOUND_SLOTS - 1))),
                (int)SCR_PUSH_FORM_INCREMENT_LOOP_BOUND);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at" + std::to_string(SCR_LOOP_BOUND_SLOTS))),
                (int)SCR_PUSH_FORM_INCREMENT_LOOP_TEST);
      EXPECT_EQ(RunForDebugString(), std::to_string(3 * count));
      EXPECT_STREQ(State().lastRuntimeError, "");
      g_scrFastPaths = true;
    }
  }

  // Byte code that fails, at load or after a patch that sends a fused sequence's jump out of the
  // program: the record falls back and the error is the single opcodes' own, on both paths alike.
  const struct {
    std::string program;
    int patchAt;  // from `at`; -1: no patch
    uint32_t word;
    scr_push_form_t before, after;
    const char *resultBefore;
  } failing[] = {
      {intLocal + " PushLocal0\nat:\n PushByte 4\n Greater\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n"
                  " Return\n",
       2, (uint32_t)OP_Greater | (uint32_t)OP_JumpIfFalse << 8 | 0xffffu << 16, SCR_PUSH_FORM_BYTE_COMPARE_JUMP,
       SCR_PUSH_FORM_NONE, "2"},
      {intLocal + "top:\n PushLocal0\n PushByte 5\n Less\n JumpIfFalse done\n RefLocal0\nat:\n Increment\n StoreRef\n"
                  " LoopBack top\ndone:\n PushLocal0\n Return\n",
       1, (uint32_t)OP_StoreRef | (uint32_t)OP_LoopBack << 8 | 0xffffu << 16, SCR_PUSH_FORM_INCREMENT_LOOP_BOUND,
       SCR_PUSH_FORM_STEP, "5"},
      {stringLocal + " PushLocal0\nat:\n PushString \"v\"\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n"
                     " PushByte 2\n Return\n",
       3, (uint32_t)OP_Equal | (uint32_t)OP_JumpIfFalse << 8 | 0xffffu << 16, SCR_PUSH_FORM_STRING_COMPARE,
       SCR_PUSH_FORM_NONE, "2"},
      {intLocal + " PushLocal0\nat:\n Jump j\n PushByte 7\n Return\nj:\n Return\n", 1, 100000u,
       SCR_PUSH_FORM_JUMP_IN_PROGRAM, SCR_PUSH_FORM_NONE, "3"},
      {intLocal + " PushLocal0\n PushZero\nat:\n Greater\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n"
                  " Return\n",
       0, (uint32_t)OP_Less | (uint32_t)OP_JumpIfFalse << 8 | 0xffffu << 16, SCR_PUSH_FORM_JUMP_IN_PROGRAM,
       SCR_PUSH_FORM_NONE, "1"},
      // A switch's table far from it: a patch of its case count records the switch again.
      {intLocal + " PushLocal0\nat:\n Switch sw_t\nsw_a:\n PushByte 1\n Return\nsw_b:\n PushInt 2\n Return\n"
                  " PushInt 0\n PushInt 0\n PushInt 0\nsw_t:\n SwitchTable 3:sw_a default:sw_b\n",
       30, 9000u | (Scr_IntegerKeyName(3) & 0xffffu) << 16, SCR_PUSH_FORM_SWITCH_IN_PROGRAM, SCR_PUSH_FORM_NONE, "1"},
      // A count down of a local that stops being an int is the step's own error.
      {intLocal + "top:\n PushLocal0\n PushByte 1\n Greater\n JumpIfFalse done\n PushFloat 1.5\n StoreLocal0\n"
                  " RefLocal0\nat:\n Decrement\n StoreRef\n LoopBack top\ndone:\n PushLocal0\n Return\n",
       -1, 0, SCR_PUSH_FORM_STEP_LOOP_TEST, SCR_PUSH_FORM_STEP_LOOP_TEST, nullptr},
      // A patch that sends a count down's jump out of the program leaves it a plain step.
      {intLocal + "top:\n PushLocal0\n PushZero\n Greater\n JumpIfFalse done\n RefLocal0\nat:\n Decrement\n StoreRef\n"
                  " LoopBack top\ndone:\n PushLocal0\n Return\n",
       1, (uint32_t)OP_StoreRef | (uint32_t)OP_LoopBack << 8 | 0xffffu << 16, SCR_PUSH_FORM_STEP_LOOP_TEST,
       SCR_PUSH_FORM_STEP, "0"},
      // An array's local outside the frame, its key's inside, is the element's own error.
      {intLocal + " PushLocal0\nat:\n PushUShort 300\n BitAnd\n PushLocal0\n RefLocalElement 5\n StoreRef\n"
                  " PushByte 1\n Return\n",
       -1, 0, SCR_PUSH_FORM_INT_OP_KEY, SCR_PUSH_FORM_INT_OP_KEY, nullptr},
      // The same where the caller's array lies where the local would be.
      {"NewLocal a\n PushByte 5\n PushZero\n RefLocalElement0\n StoreRef\n PushCallMark\n Call fill\n Return\n"
       "fill:\n CheckNoExtraArgs\n " +
           intLocal +
           " PushLocal0\nat:\n PushUShort 300\n BitAnd\n PushLocal0\n RefLocalElement 1\n StoreRef\n PushByte 1\n"
           " Return\n",
       -1, 0, SCR_PUSH_FORM_INT_OP_KEY, SCR_PUSH_FORM_INT_OP_KEY, nullptr},
      // The size of an int is the size's own error.
      {intLocal + " PushLocal0\nat:\n Size\n Return\n", -1, 0, SCR_PUSH_FORM_SIZE, SCR_PUSH_FORM_SIZE, nullptr},
      // String 0 is the constant's own error.
      {stringLocal + " PushLocal0\nat:\n .byte " + std::to_string((int)OP_PushString) +
           "\n .u16 0\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return\n",
       -1, 0, SCR_PUSH_FORM_NONE, SCR_PUSH_FORM_NONE, nullptr},
  };
  for (const auto &c : failing) {
    std::string results[2], errors[2];
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(c.program + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n " + c.program);
      const uint32_t patchedAt = asm_.Handle("at");
      EXPECT_EQ((int)Scr_PushFormAt(kInst, patchedAt), (int)c.before);
      if (c.patchAt >= 0) {
        EXPECT_EQ(RunForDebugString(), c.resultBefore);
        Scr_PatchProgramWord(kInst, patchedAt + (uint32_t)c.patchAt, c.word);
      }
      EXPECT_EQ((int)Scr_PushFormAt(kInst, patchedAt), (int)c.after);
      errors[fast] = EngineError([&] { results[fast] = RunForDebugString(); });
      errors[fast] += std::string(" | ") + State().lastRuntimeError;
      g_scrFastPaths = true;
    }
    EXPECT_EQ(results[1], results[0]) << c.program;
    EXPECT_EQ(errors[1], errors[0]) << c.program;
    EXPECT_NE(errors[0], " | ") << c.program;
  }
}

TEST_F(InterpTest, LocalPushesNearAFullStackFailAsTheSingleOpcodes) {
  // `fill` zeros on the stack, then a push of a local that its record fuses with what follows (or a
  // string constant's push, which has a handler of its own): at every fill around the stack's end
  // the fast paths give what the single opcodes give (the room checked before the local, at the
  // push's offset or the next one's).
  const char *bodies[] = {
      "PushLocal0\n PushByte 2\n Add\n Return",
      "PushLocal0\n PushByte 2\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
      "PushLocal 0\n PushByte 2\n Multiply\n Return",
      "PushLocal 9\n PushByte 2\n Add\n Return",
      "PushLocal0\n PushLocal0\n Add\n Return",
      "PushLocal0\n PushString \"a\"\n Equal\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
      "PushLocal0\n Return",
      // the loop's test run with the count up that lands on it
      ("top:\n PushLocal0\n PushByte 9\n Less\n JumpIfFalse done\n RefLocal0\n Increment\n StoreRef\n LoopBack top\n"
       "done:\n PushLocal0\n Return"),
      // the other constants' pushes
      "PushByte 2\n Return",
      "PushNegByte 2\n Return",
      "PushUShort 300\n Return",
      "PushNegUShort 300\n Return",
      "PushInt 70000\n Return",
      "PushFloat 1.5\n Return",
      // a zero compared at once with the int below it, and the zero alone
      "PushByte 3\n PushZero\n LessEqual\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
      "PushByte 3\n PushZero\n Add\n Return",
      // a string constant's push has a handler of its own
      "PushString \"a\"\n PushLocal0\n Add\n Return",
      "PushIString \"a\"\n Return",
  };
  for (const char *body : bodies) {
    int failed = 0, passed = 0;
    for (int fill = SCR_VM_STACK_SIZE - 16; fill <= SCR_VM_STACK_SIZE; fill++) {
      std::string program = "main:\n CheckNoExtraArgs\n NewLocal i\n PushByte 5\n StoreLocal0\n";
      for (int i = 0; i < fill; i++) program += " PushZero\n";
      program += std::string(" ") + body + "\n";
      std::string traces[2];
      for (const bool fast : {true, false}) {
        Fresh();
        g_scrFastPaths = fast;
        asm_.Load(program);
        std::string result, error;
        const std::string output =
            vkfixture::CaptureOutput([&] { error = EngineError([&] { result = RunForDebugString(); }); });
        traces[fast] = result + " | " + error + " | " + State().lastRuntimeError + " | " + output;
        g_scrFastPaths = true;
      }
      EXPECT_EQ(traces[1], traces[0]) << body << " fill " << fill;
      (traces[0].find("value stack overflow") != std::string::npos ? failed : passed)++;
    }
    // The fills cover both sides of the stack's end.
    EXPECT_GT(failed, 0) << body;
    EXPECT_GT(passed, 0) << body;
  }
}

TEST_F(InterpTest, FusedSequencesActAsTheirSingleOpcodes) {
  // Each program runs with the fast paths on and off, normally and in developer mode (where the
  // report names the failing opcode's position): everything observable must match. The
  // sequences: a local with a constant and a compare and conditional jump or an int operation; a
  // callee's first parameter and argument check; a push or a sum that returns; loop latches;
  // element stores and sums over locals.
  // A callee of 80 parameters that calls itself with one argument: its frames use up every local
  // slot in the middle of a run of parameters.
  std::string wide = "wide:\n";
  for (int i = 0; i < 80; i++) wide += "  NewParamLocal w" + std::to_string(i) + "\n";
  wide += "  CheckNoExtraArgs\n  PushCallMark\n  PushLocal 79\n  PushByte 1\n  Add\n  Call wide\n  Return\n";
  // A caller with 32 locals and a callee making locals of the same names: neighbouring frames'
  // locals share buckets, so some of the callee's are guests in chains whose home is the
  // caller's. Each is looked up by name while absent (remembered in the finds), made, and looked
  // up again: the second lookup must find it.
  std::string guests = "guests:\n  CheckNoExtraArgs\n";
  for (int i = 0; i < 32; i++) guests += "  PushByte 1\n  NewLocal g" + std::to_string(i) + "\n  StoreLocal0\n";
  guests += "  PushCallMark\n  Call guestprobe\n  Return\nguestprobe:\n  CheckNoExtraArgs\n  PushZero\n";
  for (int i = 0; i < 32; i++) {
    const std::string g = "g" + std::to_string(i);
    guests += "  PushNamedLocal " + g + "\n  Pop\n  PushByte 1\n  NewLocal " + g +
              "\n  StoreLocal0\n  PushNamedLocal " + g + "\n  Add\n";
  }
  guests += "  Return\n";
  wide += guests;
  // Callers of wide that make 46 or 47 locals first: with main's one, wide's frames of 80 use up the
  // last local slot at a frame's first parameter, or at its last one.
  for (int n = 46; n <= 47; n++) {
    wide += "widefrom" + std::to_string(n) + ":\n  CheckNoExtraArgs\n";
    for (int i = 0; i < n; i++) wide += "  PushByte 1\n  NewLocal f" + std::to_string(i) + "\n  StoreLocal0\n";
    wide += "  PushCallMark\n  PushByte 1\n  Call wide\n  Return\n";
  }
  const std::string callees =
      R"(
dec:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Less
  JumpIfFalse dec_more
  PushLocal0
  Return
dec_more:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call dec
  PushLocal0
  Add
  Return
one:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  Return
spare:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushLocal0
  Return
none:
  CheckNoExtraArgs
  PushByte 1
  Return
latch:
  NewParamLocal n
  CheckNoExtraArgs
  NewLocal i
  PushZero
  StoreLocal0
latch_top:
  PushLocal0
  PushByte 5
  Less
  JumpIfFalse latch_done
  RefLocal 1
  Increment
  StoreRef
  RefLocal0
  Increment
  StoreRef
  LoopBack latch_top
latch_done:
  PushLocal 1
  Return
down:
  NewParamLocal n
  CheckNoExtraArgs
down_top:
  PushLocal0
  PushZero
  Greater
  JumpIfFalse down_done
  RefLocal0
  Decrement
  StoreRef
  LoopBack down_top
down_done:
  PushLocal0
  Return
elems:
  NewParamLocal v
  CheckNoExtraArgs
  NewLocal a
  NewLocal s
  NewLocal i
  PushZero
  StoreLocal 1
  PushZero
  StoreLocal0
fill:
  PushLocal0
  PushByte 4
  Less
  JumpIfFalse filled
  PushLocal 3
  PushLocal0
  RefLocalElement 2
  StoreRef
  RefLocal0
  Increment
  StoreRef
  LoopBack fill
filled:
  PushZero
  StoreLocal0
sum:
  PushLocal0
  PushByte 4
  Less
  JumpIfFalse summed
  PushLocal 1
  PushLocal0
  PushLocalElement 2
  Add
  StoreLocal 1
  RefLocal0
  Increment
  StoreRef
  LoopBack sum
summed:
  PushLocal 1
  Return
deep:
  NewParamLocal n
  CheckNoExtraArgs
  PushCallMark
  PushLocal0
  PushByte 1
  Add
  Call deep
  Return
fibdeep:
  NewParamLocal n
  CheckNoExtraArgs
  PushCallMark
  PushLocal0
  PushByte 1
  Add
  Call one
  PushCallMark
  PushLocal0
  PushByte 1
  Add
  Call fibdeep
  Add
  Return
half:
  NewParamLocal n
  CheckNoExtraArgs
  PushFloat 0.5
  Return
other:
  NewParamLocal m
  CheckNoExtraArgs
  PushLocal0
  Return
fibrec:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Less
  JumpIfFalse fibrec_more
  PushLocal0
  CallBuiltin1 record
  Pop
  PushLocal0
  Return
fibrec_more:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call fibrec
  PushCallMark
  PushLocal0
  PushByte 2
  Subtract
  Call fibrec
  Add
  Return
skeys:
  NewParamLocal v
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  PushLocal 2
  PushString "x"
  RefLocalElement 1
  StoreRef
  PushString "x"
  PushLocalElement 1
  PushString "y"
  RefLocalElement 1
  StoreRef
  PushLocal 1
  StoreLocal0
  PushString "w"
  PushString "x"
  RefLocalElement0
  StoreRef
  PushString "y"
  PushLocalElement 1
  PushString "x"
  PushLocalElement 1
  Add
  PushString "x"
  PushLocalElement 0
  Add
  Return
leftover:
  NewParamLocal n
  CheckNoExtraArgs
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call one
  PushCallMark
  PushLocal0
  PushByte 2
  Subtract
  Call one
  Return
pair:
  NewParamLocal a
  NewParamLocal b
  CheckNoExtraArgs
  PushLocal 1
  PushLocal0
  Subtract
  Return
noret:
  NewParamLocal n
  CheckNoExtraArgs
  End
popper:
  NewParamLocal n
  CheckNoExtraArgs
  Pop
  End
dropsum:
  NewParamLocal n
  CheckNoExtraArgs
  Pop
  PushLocal0
  PushByte 1
  Add
  Return
droplocal:
  NewParamLocal n
  CheckNoExtraArgs
  Pop
  PushLocal0
  Return
dropadd:
  NewParamLocal n
  CheckNoExtraArgs
  Pop
  PushByte 3
  PushByte 4
  Add
  Return
storeout:
  NewParamLocal n
  CheckNoExtraArgs
  PushCallMark
  PushByte 9
  Call one
  StoreLocal 1
  PushLocal0
  Return
dropthread:
  CheckNoExtraArgs
  PushCallMark
  PushByte 1
  Call dropsum
  PushCallMark
  PushByte 1
  Call dropadd
  PushCallMark
  PushByte 1
  Call droplocal
  End
)" + wide +
      std::string(kScrFibProgram) + kScrGrowAndStrungProgram +
      // element loops: v stored into a 600 times and summed counting down; keys from `from` up to
      // 8388609 or down to -8290310; a[0..299] = i, a[hole] removed, then summed
      "eloop:\n  NewParamLocal v\n  CheckNoExtraArgs\n  NewLocal a\n  NewLocal s\n  NewLocal i\n  PushZero\n"
      "  StoreLocal 1\n" +
      ScrCountedLoop("eloop_fill", 0, "PushZero", "Less", "PushInt 600", "Increment",
                     "  PushLocal 3\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
      ScrCountedLoop("eloop_sum", 0, "PushInt 599", "GreaterEqual", "PushZero", "Decrement",
                     "  PushLocal 1\n  PushLocal0\n  PushLocalElement 2\n  Add\n  StoreLocal 1\n") +
      "  PushLocal 1\n  Return\n"
      "bigkeys:\n  NewParamLocal from\n  CheckNoExtraArgs\n  NewLocal a\n  NewLocal i\n" +
      ScrCountedLoop("bigkeys_fill", 0, "PushLocal 2", "Less", "PushInt 8388610", "Increment",
                     "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
      "  PushLocal 1\n  Size\n  Return\n"
      "lowkeys:\n  NewParamLocal from\n  CheckNoExtraArgs\n  NewLocal a\n  NewLocal i\n" +
      ScrCountedLoop("lowkeys_fill", 0, "PushLocal 2", "GreaterEqual", "PushInt -8290310", "Decrement",
                     "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
      "  PushLocal 1\n  Size\n  Return\n"
      "holes:\n  NewParamLocal hole\n  CheckNoExtraArgs\n  NewLocal a\n  NewLocal s\n  NewLocal i\n  PushZero\n"
      "  StoreLocal 1\n" +
      ScrCountedLoop("holes_fill", 0, "PushZero", "Less", "PushInt 300", "Increment",
                     "  PushLocal0\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
      "  PushUndefined\n  PushLocal 3\n  RefLocalElement 2\n  StoreRef\n" +
      ScrCountedLoop("holes_sum", 0, "PushZero", "Less", "PushInt 300", "Increment",
                     "  PushLocal 1\n  PushLocal0\n  PushLocalElement 2\n  Add\n  StoreLocal 1\n") +
      "  PushLocal 1\n  Return\n";
  // Two calls in a row: the second may take the first callee's frame again.
  const auto twice = [](const char *first, const char *second, const char *after) {
    return std::string("PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call ") + first +
           "\n PushCallMark\n PushLocal0\n PushByte 2\n Subtract\n Call " + second + "\n " + after;
  };
  const std::string twiceOne = twice("one", "one", "Add\n Return");
  const std::string twiceHalf = twice("half", "half", "Add\n Return");
  const std::string twiceNone = twice("one", "none", "Add\n Return");
  const std::string twiceFar = twice("one", "@99999", "Add\n Return");
  const std::string twiceOther = twice("one", "other", "Add\n Return");
  const std::string twiceThenString = twice("one", "one", "PushString \"x\"\n Subtract\n Return");
  const std::string twiceThenFloat = twice("one", "one", "PushFloat 0.5\n Add\n Add\n Return");
  // Frames taken from returned ones: their callees' other steps, or what they leave on the stack.
  const std::string fibThenLeftover = twice("fib", "leftover", "Add\n Return");
  const std::string fibThenFibRec = twice("fib", "fibrec", "Add\n Return");
  const std::string fibThenGrow = twice("fib", "grow", "Add\n Return");
  const std::string fibThenStrung = twice("fib", "strung", "Add\n Return");
  const std::string eString = "0" + std::string(600, 'e');
  // x[2][5] = CELL, a new local k = K (x is local 1 from there on), then x[2][5] read and TAIL.
  const auto cellThen = [](const std::string &cell, const std::string &k, const std::string &tail) {
    return "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n " + cell +
           "\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n NewLocal k\n " + k +
           "\n StoreLocal0\n PushByte 5\n PushByte 2\n PushLocalElement 1\n PushElement\n " + tail;
  };
  const std::string sizeOfXCompared =
      "NewLocal i\n PushByte 1\n StoreLocal0\n PushLocal0\n PushLocal 1\n Size\n Less\n JumpIfFalse no\n"
      " PushByte 1\n Return";
  const std::string cellMinusK = cellThen("PushByte 7", "PushByte 3", "PushLocal0\n Subtract\n Return");
  const std::string cellTimesKOperand = cellThen("PushByte 7", "PushByte 3", "PushLocal 0\n Multiply\n Return");
  const std::string cellModuloZero = cellThen("PushByte 7", "PushZero", "PushLocal0\n Modulo\n Return");
  const std::string cellPlusFloat = cellThen("PushByte 7", "PushFloat 1.5", "PushLocal0\n Add\n Return");
  const std::string cellDividedByK = cellThen("PushByte 7", "PushByte 2", "PushLocal0\n Divide\n Return");
  const std::string stringCellPlusK = cellThen("PushString \"s\"", "PushByte 3", "PushLocal0\n Add\n Return");
  const std::string cellPlusArray = cellThen("PushByte 7", "PushByte 3", "PushLocal 1\n Add\n Return");
  const std::string missingCellPlusK = cellThen("PushByte 7", "PushByte 3",
                                                "Pop\n PushByte 6\n PushByte 2\n PushLocalElement 1\n PushElement\n"
                                                " PushLocal0\n Add\n Return");
  const std::string cellXorKStored =
      cellThen("PushByte 7", "PushByte 3", "PushLocal0\n BitXor\n StoreLocal0\n PushLocal0\n Return");
  const std::string cellPlusKTwice =
      cellThen("PushByte 7", "PushByte 3", "PushLocal0\n Add\n PushLocal0\n Add\n Return");
  const struct {
    const char *value;  // stored in local 0 of main first
    const char *body;
    const char *expect;  // the result, or the last error when it is not ""
  } cases[] = {
      // compares: every operator, each constant form, both ways of the jump
      // the other constant forms, and sizes: arrays held and temporary, and the family's cases
      {"PushInt 70000", "PushLocal0\n PushUShort 60000\n Less\n JumpIfFalse no", "no"},
      {"PushInt 70000", "PushLocal0\n PushNegUShort 60000\n Subtract\n Return", "130000"},
      {"PushInt 70000", "PushLocal0\n PushUShort 1023\n BitAnd\n Return", "368"},
      {"PushByte 1", "PushLocal0\n PushUShort 65535\n Add\n Return", "65536"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushUShort 40000\n Multiply\n Add\n Return", "200003"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushNegUShort 40000\n Multiply\n Add\n Return", "-199997"},
      {"PushByte 5", "PushLocal0\n PushUShort 300\n Add\n StoreLocal0\n PushLocal0\n Return", "305"},
      {"PushByte 3", "PushLocal0\n PushNegByte 2\n Multiply\n Return", "-6"},
      // a local's int operation with a constant, then combined with the int below it
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Add\n Return", "13"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Subtract\n Return", "-7"},
      {"PushByte 5", "PushByte 12\n PushLocal0\n PushByte 1\n Add\n BitAnd\n Return", "4"},
      {"PushByte 5", "PushByte 12\n PushLocal0\n PushByte 5\n Subtract\n Modulo\n Return", "divide by 0"},
      {"PushByte 5", "PushByte 12\n PushLocal0\n PushByte 2\n Add\n Modulo\n Return", "5"},
      {"PushByte 1", "PushInt 2147483647\n PushLocal0\n PushByte 1\n Multiply\n Add\n Return", "-2147483648"},
      {"PushByte 5", "PushFloat 0.5\n PushLocal0\n PushByte 2\n Multiply\n Add\n Return", "10.5"},
      {"PushByte 5", "PushString \"s\"\n PushLocal0\n PushByte 2\n Multiply\n Add\n Return", "s10"},
      {"PushByte 5", "PushLocal0\n PushByte 2\n Multiply\n Add\n Return", "bad byte code"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Add\n StoreLocal0\n PushLocal0\n Return", "13"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Add\n StoreLocal 1\n PushLocal0\n Return",
       "bad byte code"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Less\n JumpIfFalse no", "yes"},
      {"PushByte 5", "PushByte 3\n PushLocal0\n PushByte 2\n Multiply\n Add\n PushByte 1\n Add\n Return", "14"},
      {"PushNegByte 3", "PushLocal0\n PushNegByte 2\n GreaterEqual\n JumpIfFalse no", "no"},
      {"PushNewArray",
       "PushByte 7\n PushByte 4\n RefLocalElement0\n StoreRef\n PushLocal0\n Size\n PushLocal0\n Size\n Add\n Return",
       "2"},
      // a new element's store with its key alone on the stack: the store's own error, nothing made
      {"PushNewArray", "PushByte 4\n RefLocalElement0\n StoreRef\n PushLocal0\n Size\n Return", "bad byte code"},
      {"PushNewArray", "PushByte 4\n RefLocalElement 0\n StoreRef\n PushLocal0\n Size\n Return", "bad byte code"},
      {"PushByte 1", "PushNewArray\n Size\n Return", "0"},
      {"PushLevel", "PushLocal0\n Size\n Return", "1"},
      {"PushString \"abc\"", "PushLocal0\n Size\n Return", "3"},
      {"PushFloat 1", "PushLocal0\n Size\n Return", "size cannot be applied to float"},
      // fields that exist, of level, self and a local's object; absent ones, undefined stores and
      // objects without fields take the family handlers
      {"PushLevel",
       "PushByte 4\n SelectLocalObject 0\n RefField f\n StoreRef\n SelectLocalObject 0\n PushField f\n Return", "4"},
      {"PushLevel", "SelectLocalObject 0\n PushField g\n Return", "undefined"},
      // a local that holds no field object: the family handler's error, named and repaired as its own
      // (the field registers move to the scratch object, so the store after it misses the level)
      {"PushByte 1",
       "SelectLevel\n SelectLocalObject 0\n PushByte 5\n RefField g\n StoreRef\n PushLevelField g\n Return",
       "int is not a field object"},
      {"PushNewArray",
       "SelectLevel\n SelectLocalObject 0\n PushByte 5\n RefField g\n StoreRef\n PushLevelField g\n Return",
       "array is not a field object"},
      {"PushByte 5", "PushLocal0\n StoreSelfField f\n PushByte 6\n StoreSelfField f\n PushSelfField f\n Return", "6"},
      // a self field changed by an int local and stored back at once, and by an operation that
      // raises (the error names the operation's position)
      {"PushByte 3",
       "PushByte 5\n StoreSelfField f\n PushSelfField f\n PushLocal0\n Add\n StoreSelfField f\n PushSelfField f\n"
       " Return",
       "8"},
      {"PushByte 0",
       "PushByte 5\n StoreSelfField f\n PushSelfField f\n PushLocal0\n Modulo\n StoreSelfField f\n PushSelfField f\n"
       " Return",
       "divide by 0"},
      // a field's store changing its value's type either way (an int over an int changes only the value)
      {"PushString \"s\"", "PushLocal0\n StoreSelfField f\n PushByte 6\n StoreSelfField f\n PushSelfField f\n Return",
       "6"},
      {"PushByte 5", "PushLocal0\n StoreSelfField f\n PushString \"t\"\n StoreSelfField f\n PushSelfField f\n Return",
       "t"},
      {"PushByte 5", "PushLocal0\n StoreLevelField f\n PushFloat 1.5\n StoreLevelField f\n PushLevelField f\n Return",
       "1.5"},
      {"PushFloat 1.5",
       "PushLocal0\n StoreLevelField f\n PushByte 6\n StoreLevelField f\n PushLevelField f\n PushByte 1\n Add\n Return",
       "7"},
      {"PushByte 5",
       "PushLocal0\n StoreLevelField f\n RefSelfField f\n Increment\n StoreRef\n RefLevelField f\n Increment\n"
       " StoreRef\n PushLevelField f\n Return",
       "7"},
      // a field's reference counting it up in place: an int wraps, a count down and other values
      // take the single handlers, and the registers stay on the field for a store after it
      {"PushInt 2147483647",
       "PushLocal0\n StoreLevelField f\n RefLevelField f\n Increment\n StoreRef\n PushLevelField f\n Return",
       "-2147483648"},
      {"PushByte 5",
       "PushLocal0\n StoreLevelField f\n RefLevelField f\n Decrement\n StoreRef\n PushLevelField f\n Return", "4"},
      {"PushFloat 1.5",
       "PushLocal0\n StoreLevelField f\n RefLevelField f\n Increment\n StoreRef\n PushLevelField f\n Return",
       "++ must be applied to an int (applied to float)"},
      {"PushString \"s\"",
       "PushLocal0\n StoreLevelField f\n RefLevelField f\n Increment\n StoreRef\n PushLevelField f\n Return",
       "++ must be applied to an int (applied to string)"},
      {"PushLevel",
       "PushByte 5\n StoreLevelField f\n SelectLocalObject 0\n RefField f\n Increment\n StoreRef\n SelectLocalObject 0\n"
       " RefField f\n Increment\n StoreRef\n PushLevelField f\n Return",
       "7"},
      {"PushByte 5",
       "PushLocal0\n StoreLevelField f\n PushLocal0\n StoreLevelField g\n RefLevelField f\n Increment\n StoreRef\n"
       " PushByte 9\n StoreRef\n PushLevelField f\n PushLevelField g\n Add\n Return",
       "14"},
      {"PushString \"s\"",
       "PushLocal0\n StoreSelfField f\n PushString \"t\"\n StoreSelfField f\n PushSelfField f\n PushLocal0\n Add\n Return",
       "ts"},
      {"PushByte 5", "PushLocal0\n StoreSelfField f\n PushUndefined\n StoreSelfField f\n PushSelfField f\n Return",
       "undefined"},
      {"PushNewArray", "SelectLocalObject 0\n PushField f\n Return", "array is not a field object"},
      {"PushByte 3", "SelectLocalObject 0\n PushField f\n Return", "int is not a field object"},
      {"PushLevel",
       "PushNewArray\n StoreLevelField a\n PushByte 1\n SelectLocalObject 0\n RefField a\n StoreRef\n"
       " PushLevelField a\n Return",
       "1"},
      // a level field stored again, with undefined, and between a reference and its store (which
      // keeps the referenced field)
      {"PushByte 5", "PushLocal0\n StoreLevelField f\n PushByte 6\n StoreLevelField f\n PushLevelField f\n Return",
       "6"},
      {"PushByte 5", "PushLocal0\n StoreLevelField f\n PushUndefined\n StoreLevelField f\n PushLevelField f\n Return",
       "undefined"},
      {"PushByte 5",
       "PushLocal0\n StoreLevelField f\n PushLocal0\n StoreLevelField g\n PushByte 7\n RefLevelField g\n PushByte 1\n"
       " StoreLevelField f\n StoreRef\n PushLevelField f\n PushByte 10\n Multiply\n PushLevelField g\n Add\n Return",
       "17"},
      {"PushByte 5", "PushLocal0\n StoreLevelField f\n StoreLevelField f\n Return", "bad byte code"},
      // a local and a constant with an int operation: each operator, wrapping, the remainders the
      // family handler keeps, and locals that are no int
      {"PushInt 2147483647", "PushLocal0\n PushByte 1\n Add\n Return", "-2147483648"},
      {"PushByte 5", "PushLocal0\n PushInt 7\n Subtract\n Return", "-2"},
      {"PushInt 65536", "PushLocal0\n PushInt 65536\n Multiply\n Return", "0"},
      {"PushByte 6", "PushLocal0\n PushByte 3\n BitAnd\n Return", "2"},
      {"PushByte 6", "PushLocal0\n PushByte 3\n BitOr\n Return", "7"},
      {"PushByte 6", "PushLocal0\n PushByte 3\n BitXor\n Return", "5"},
      {"PushNegByte 7", "PushLocal0\n PushByte 3\n Modulo\n Return", "-1"},
      {"PushByte 7", "PushLocal0\n PushZero\n Modulo\n Return", "divide by 0"},
      {"PushByte 7", "PushLocal0\n PushByte 0\n Modulo\n Return", "divide by 0"},
      {"PushByte 7", "PushLocal0\n PushByte 0\n Modulo\n StoreLocal0\n PushLocal0\n Return", "divide by 0"},
      {"PushByte 5", "PushLocal0\n PushUShort 300\n Multiply\n StoreLocal0\n PushLocal0\n Return", "1500"},
      {"PushInt -2147483648", "PushLocal0\n PushInt -1\n Modulo\n Return", "0"},
      {"PushFloat 7.5", "PushLocal0\n PushByte 2\n Subtract\n Return", "5.5"},
      {"PushString \"s\"", "PushLocal0\n PushByte 2\n Add\n Return", "s2"},
      {"PushString \"s\"", "PushLocal0\n PushByte 2\n BitAnd\n Return",
       "pair 's' and '2' has unmatching types 'string' and 'int'"},
      {"PushByte 9", "PushLocal0\n PushByte 4\n Modulo\n PushLocal0\n PushByte 4\n ShiftLeft\n Add\n Return", "145"},
      // int results stored straight into a local: both store forms, over an int, a string and a
      // shared array, a float result, and a local the frame lacks
      {"PushByte 6", "PushLocal0\n PushLocal0\n Multiply\n StoreLocal0\n PushLocal0\n Return", "36"},
      {"PushString \"s\"", "NewLocal y\n PushByte 2\n PushByte 3\n Add\n StoreLocal 1\n PushLocal 1\n Return", "5"},
      {"PushByte 6",
       "NewLocal y\n PushLocal 1\n PushByte 4\n Subtract\n StoreLocal0\n PushLocal0\n PushLocal 1\n Add\n Return", "8"},
      {"PushByte 6", "PushLocal0\n PushByte 4\n BitAnd\n StoreLocal0\n PushLocal0\n Return", "4"},
      {"PushNewArray",
       "NewLocal y\n PushLocal 1\n StoreLocal0\n PushByte 1\n PushByte 2\n Add\n StoreLocal0\n PushLocal 1\n Size\n"
       " PushLocal0\n Add\n Return",
       "3"},
      {"PushFloat 1.5", "PushLocal0\n PushByte 1\n Add\n StoreLocal0\n PushLocal0\n Return", "2.5"},
      {"PushByte 6", "PushLocal0\n PushByte 1\n Add\n StoreLocal 5\n PushLocal0\n Return", "bad byte code"},
      {"PushByte 6", "PushByte 1\n PushLocal0\n PushByte 2\n Multiply\n Add\n StoreLocal 5\n PushLocal0\n Return",
       "bad byte code"},
      {"PushByte 6", "PushLocal0\n PushLocal0\n Add\n StoreLocal 3\n PushLocal0\n Return", "bad byte code"},
      // a new local taking the value just computed: ints, a shared array written after, a string,
      // nothing to store, and a store into another local after the new one
      {"PushByte 6",
       "PushLocal0\n PushByte 4\n Add\n NewLocal y\n StoreLocal0\n PushLocal0\n PushLocal 1\n Multiply\n Return", "60"},
      {"PushNewArray",
       "PushLocal0\n NewLocal y\n StoreLocal0\n PushByte 1\n PushZero\n RefLocalElement0\n StoreRef\n"
       " PushLocal 1\n Size\n PushLocal0\n Size\n PushByte 10\n Multiply\n Add\n Return",
       "10"},
      {"PushString \"s\"", "PushLocal0\n PushString \"t\"\n Add\n NewLocal y\n StoreLocal0\n PushLocal0\n Return",
       "st"},
      {"PushByte 1", "NewLocal y\n StoreLocal0\n PushLocal0\n Return", "bad byte code"},
      {"PushByte 6",
       "PushLocal0\n PushLocal0\n Multiply\n NewLocal y\n StoreLocal0\n PushLocal0\n PushLocal 1\n Subtract\n Return",
       "30"},
      {"PushByte 6",
       "PushByte 2\n PushByte 3\n Add\n NewLocal y\n StoreLocal0\n PushLocal0\n PushLocal 1\n Add\n Return", "11"},
      {"PushByte 6", "PushLocal0\n PushByte 3\n BitAnd\n NewLocal y\n PushLocal 1\n Return", "6"},
      // a new local that is a guest in a chain where its absence was remembered
      {"PushByte 1", "PushCallMark\n Call guests\n Return", "32"},
      {"PushByte 1", "PushByte 3\n NewLocal y\n StoreLocal 1\n PushLocal 1\n Return", "3"},
      // a local's plain store: over another type, with no value on the stack and into a local the
      // frame lacks, in both forms (the errors name the store's position)
      {"PushByte 1", "PushString \"s\"\n StoreLocal0\n PushLocal0\n Return", "s"},
      {"PushByte 1", "NewLocal y\n PushString \"s\"\n StoreLocal 1\n PushLocal 1\n Return", "s"},
      {"PushByte 1", "StoreLocal0\n Return", "bad byte code"},
      {"PushByte 1", "StoreLocal 0\n Return", "bad byte code"},
      {"PushByte 1", "PushString \"s\"\n StoreLocal 1\n Return", "bad byte code"},
      // two int locals with what follows: each operator, wrapping, the remainders the family
      // handler keeps, a store, compares with their jump both ways and outside the program, and
      // locals that are no int
      {"PushInt 2147483647", "NewLocal y\n PushByte 1\n StoreLocal0\n PushLocal 1\n PushLocal0\n Add\n Return",
       "-2147483648"},
      {"PushByte 5", "NewLocal y\n PushByte 7\n StoreLocal0\n PushLocal 1\n PushLocal0\n Subtract\n Return", "-2"},
      {"PushInt 65536", "PushLocal0\n PushLocal0\n Multiply\n Return", "0"},
      {"PushByte 6",
       "NewLocal y\n PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocal0\n BitAnd\n PushLocal 1\n PushLocal0\n"
       " BitOr\n PushLocal 1\n PushLocal0\n BitXor\n Multiply\n Multiply\n Return",
       "70"},
      {"PushNegByte 7", "NewLocal y\n PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocal0\n Modulo\n Return", "-1"},
      {"PushByte 7", "NewLocal y\n PushZero\n StoreLocal0\n PushLocal 1\n PushLocal0\n Modulo\n Return", "divide by 0"},
      {"PushInt -2147483648", "NewLocal y\n PushNegByte 1\n StoreLocal0\n PushLocal 1\n PushLocal0\n Modulo\n Return",
       "0"},
      {"PushByte 9", "NewLocal y\n PushByte 4\n StoreLocal0\n PushLocal 1\n PushLocal0\n ShiftLeft\n Return", "144"},
      {"PushByte 9",
       "NewLocal y\n PushByte 4\n StoreLocal0\n PushLocal 1\n PushLocal0\n Add\n StoreLocal 1\n PushLocal 1\n"
       " PushLocal0\n Add\n Return",
       "17"},
      {"PushByte 9", "NewLocal y\n PushByte 4\n StoreLocal0\n PushLocal0\n PushLocal 1\n Less\n JumpIfFalse no", "yes"},
      {"PushByte 9", "NewLocal y\n PushByte 4\n StoreLocal0\n PushLocal 1\n PushLocal0\n LessEqual\n JumpIfFalse no",
       "no"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n Equal\n JumpIfFalse no", "yes"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n NotEqual\n JumpIfFalse no", "no"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n Greater\n Return", "0"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n Equal\n JumpIfFalse +60000", "yes"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n NotEqual\n JumpIfFalse +60000", "bad byte code"},
      {"PushFloat 1.5", "PushLocal0\n PushLocal0\n Add\n Return", "3"},
      {"PushByte 2", "NewLocal y\n PushFloat 0.5\n StoreLocal0\n PushLocal 1\n PushLocal0\n Less\n JumpIfFalse no",
       "no"},
      {"PushString \"s\"", "NewLocal y\n PushByte 1\n StoreLocal0\n PushLocal 1\n PushLocal0\n Add\n Return", "s1"},
      {"PushByte 2", "NewLocal y\n PushLocal 1\n PushLocal0\n Add\n Return",
       "pair '2' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushByte 2", "PushLocal0\n PushLocal 4\n Add\n Return", "bad byte code"},
      {"PushByte 2", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n PushByte 1\n Add\n Return", "-6"},
      {"PushFloat 2", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n Return", "-7"},
      // a result stored into a local at once: an int over an int (both store forms, from a sum's
      // return and from a local's), over a float, other results over an int, a local the frame
      // lacks (also where the slot below it is the caller's int local), a return that leaves a
      // value behind, and returns below the caller's base
      {"PushByte 2", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n StoreLocal0\n PushLocal0\n Return", "-7"},
      {"PushFloat 2", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n StoreLocal0\n PushLocal0\n Return", "-7"},
      {"PushByte 2",
       "NewLocal y\n PushByte 4\n StoreLocal0\n PushCallMark\n PushByte 9\n Call one\n StoreLocal 1\n PushLocal 1\n"
       " PushLocal0\n Add\n Return",
       "13"},
      {"PushString \"s\"",
       "NewLocal y\n PushByte 4\n StoreLocal0\n PushCallMark\n PushByte 9\n Call one\n StoreLocal 1\n PushLocal 1\n"
       " PushLocal0\n Add\n Return",
       "13"},
      {"PushByte 2", "PushCallMark\n PushString \"t\"\n Call one\n StoreLocal0\n PushLocal0\n Return", "t"},
      {"PushByte 2", "PushCallMark\n PushByte 1\n Call half\n StoreLocal0\n PushLocal0\n Return", "0.5"},
      {"PushNewArray", "PushCallMark\n PushByte 9\n Call one\n StoreLocal0\n PushLocal0\n Return", "9"},
      {"PushByte 2", "PushCallMark\n PushByte 9\n Call one\n StoreLocal 1\n PushLocal0\n Return", "bad byte code"},
      {"PushByte 2", "PushCallMark\n PushByte 5\n Call storeout\n Return", "bad byte code"},
      {"PushByte 2", "PushCallMark\n PushByte 5\n Call leftover\n StoreLocal0\n PushLocal0\n Return", "3"},
      {"PushByte 2", "PushCallMark\n PushByte 5\n Call dropsum\n StoreLocal0\n PushLocal0\n Return", "bad byte code"},
      {"PushByte 2", "PushCallMark\n PushByte 5\n Call droplocal\n StoreLocal 0\n PushLocal0\n Return",
       "bad byte code"},
      // two ints of the stack: the bit operations and the remainder, and their other operands
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 5\n Add\n BitAnd\n Return", "0"},
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 2\n Subtract\n BitXor\n Return", "6"},
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 7\n Subtract\n BitOr\n Return", "13"},
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 7\n Subtract\n Modulo\n Return", "2"},
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 12\n Subtract\n Modulo\n Return", "divide by 0"},
      {"PushByte 12", "PushLocal0\n PushLocal0\n PushByte 13\n Subtract\n Modulo\n Return", "0"},
      {"PushFloat 1.5", "PushLocal0\n PushLocal0\n BitOr\n Return",
       "pair '1.5' and '1.5' has unmatching types 'float' and 'float'"},
      {"PushByte 5", "PushLocal0\n PushByte 9\n Less\n JumpIfFalse no", "yes"},
      {"PushByte 9", "PushLocal0\n PushByte 9\n Less\n JumpIfFalse no", "no"},
      {"PushByte 9", "PushLocal0\n PushByte 9\n LessEqual\n JumpIfFalse no", "yes"},
      {"PushByte 9", "PushLocal0\n PushZero\n Greater\n JumpIfFalse no", "yes"},
      {"PushNegByte 1", "PushLocal0\n PushZero\n GreaterEqual\n JumpIfFalse no", "no"},
      {"PushInt 70000", "PushLocal0\n PushInt 70000\n Equal\n JumpIfFalse no", "yes"},
      {"PushInt -70000", "PushLocal0\n PushInt 70000\n NotEqual\n JumpIfFalse no", "yes"},
      {"PushByte 3", "PushLocal 0\n PushByte 4\n Less\n JumpIfFalse no", "yes"},
      // zero compared with the int below and jumped on: each compare both ways round, taken and
      // not, and what the single handlers take (no int below, nothing below, a jump out of the
      // program, a plain jump after the zero, a compare that no jump tests)
      {"PushInt -1", "PushLocal0\n Nop\n PushZero\n Less\n JumpIfFalse no", "yes"},
      {"PushByte 1", "PushLocal0\n Nop\n PushZero\n Less\n JumpIfFalse no", "no"},
      {"PushInt -1", "PushLocal0\n Nop\n PushZero\n Greater\n JumpIfFalse no", "no"},
      {"PushByte 1", "PushLocal0\n Nop\n PushZero\n Greater\n JumpIfFalse no", "yes"},
      {"PushZero", "PushLocal0\n Nop\n PushZero\n LessEqual\n JumpIfFalse no", "yes"},
      {"PushInt -5", "PushLocal0\n PushByte 4\n Add\n PushZero\n LessEqual\n JumpIfFalse no", "yes"},
      {"PushInt -3", "PushLocal0\n PushByte 4\n Add\n PushZero\n LessEqual\n JumpIfFalse no", "no"},
      {"PushInt -1", "PushLocal0\n Nop\n PushZero\n GreaterEqual\n JumpIfFalse no", "no"},
      {"PushZero", "PushLocal0\n Nop\n PushZero\n GreaterEqual\n JumpIfFalse no", "yes"},
      {"PushZero", "PushLocal0\n Nop\n PushZero\n Equal\n JumpIfFalse no", "yes"},
      {"PushInt -2147483648", "PushLocal0\n Nop\n PushZero\n Equal\n JumpIfFalse no", "no"},
      {"PushByte 7", "PushLocal0\n Nop\n PushZero\n NotEqual\n JumpIfFalse no", "yes"},
      {"PushFloat 0.5", "PushLocal0\n Nop\n PushZero\n Greater\n JumpIfFalse no", "yes"},
      {"PushString \"a\"", "PushLocal0\n Nop\n PushZero\n Equal\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushUndefined", "PushLocal0\n Nop\n PushZero\n Less\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushByte 1", "PushZero\n Less\n JumpIfFalse no", "bad byte code"},
      {"PushByte 1", "PushLocal0\n Nop\n PushZero\n Less\n JumpIfFalse +60000", "bad byte code"},
      {"PushByte 1", "PushLocal0\n Nop\n PushZero\n Greater\n JumpIfFalse +60000", "yes"},
      {"PushByte 3",
       "PushLocal0\n Nop\n PushZero\n Jump z_j\n Return\nz_j:\n Add\n PushByte 3\n Equal\n JumpIfFalse no", "yes"},
      {"PushByte 3", "PushLocal0\n Nop\n PushZero\n Less\n Return", "0"},
      // not ints: the single handlers
      {"PushFloat 1.5", "PushLocal0\n PushByte 2\n Less\n JumpIfFalse no", "yes"},
      {"PushString \"a\"", "PushLocal0\n PushByte 2\n Equal\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushString \"a\"", "PushLocal0\n PushByte 2\n Less\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushUndefined", "PushLocal0\n PushByte 2\n Less\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushByte 1", "PushLocal0\n PushFloat 2\n Less\n JumpIfFalse no", "yes"},
      // jumps into the program and out of it
      {"PushByte 1", "Jump sw_j\n PushString \"a\"\n Return\nsw_j:", "yes"},
      {"PushByte 1", "Jump +100000", "bad byte code"},
      {"PushByte 1", "Jump -100000", "bad byte code"},
      // switches: int and string keys, the first of equal keys, the default only as the last
      // entry, no match, keys out of range and of other types, a case taken outside the program
      // and a table that is not inside it
      {"PushByte 3",
       "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 4:sw_a 3:no 3:sw_a default:sw_a\nsw_a:\n"
       " PushString \"a\"\n Return",
       "no"},
      {"PushByte 9",
       "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no default:sw_a\nsw_a:\n PushString \"a\"\n Return", "a"},
      {"PushByte 9", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable default:no 3:no", "yes"},
      {"PushZero", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable default:no 3:no\nsw_a:\n PushString \"a\"\n Return",
       "a"},
      {"PushString \"go\"",
       "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:sw_a \"go\":no\nsw_a:\n PushString \"a\"\n Return", "no"},
      {"PushString \"stop\"", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable \"go\":no", "yes"},
      {"PushString \"3\"", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no", "yes"},
      {"PushInt 8388608", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no", "switch index 8388608 out of range"},
      {"PushFloat 3", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no", "cannot switch on float"},
      {"PushUndefined", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no", "cannot switch on undefined"},
      {"PushByte 3", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 4:no 3:@99999", "bad byte code"},
      {"PushByte 4", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 4:no 3:@99999", "no"},
      {"PushByte 9", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 4:no default:@99999", "bad byte code"},
      {"PushString \"go\"", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable \"stop\":no \"go\":@99999", "bad byte code"},
      {"PushInt -8388609", "PushLocal0\n Switch sw_t\nsw_t:\n SwitchTable 3:no", "switch index -8388609 out of range"},
      {"PushByte 3", "PushLocal0\n Switch +0\n .u16 9000", "bad byte code"},
      {"PushString \"go\"", "PushLocal0\n Switch -100000", "bad byte code"},
      // the jump outside the program: an error only when taken, at the jump
      {"PushByte 9", "PushLocal0\n PushByte 2\n Less\n JumpIfFalse +60000", "bad byte code"},
      {"PushByte 1", "PushLocal0\n PushByte 2\n Less\n JumpIfFalse +60000\n Jump no", "no"},
      {"PushByte 9", "PushLocal0\n PushLocal0\n Less\n JumpIfFalse +60000", "bad byte code"},
      {"PushByte 9", "PushLocal0\n PushLocal 0\n GreaterEqual\n JumpIfFalse +60000\n Jump no", "no"},
      // other opcodes after the push
      {"PushByte 1", "PushLocal0\n PushByte 2\n Less\n JumpIfTrue no", "no"},
      {"PushByte 1", "PushLocal0\n PushByte 2\n Less\n Pop", "yes"},
      // calls
      {"PushByte 6", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call dec\n Return", "15"},
      {"PushByte 6", "PushCallMark\n PushLocal 0\n PushInt 4\n Add\n Call one\n Return", "10"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n PushZero\n Subtract\n Call one\n Return", "6"},
      {"PushFloat 6", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call one\n Return", "5"},
      {"PushString \"s\"", "PushCallMark\n PushLocal0\n PushByte 1\n Add\n Call one\n Return", "s1"},
      {"PushString \"s\"", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call one\n Return",
       "pair 's' and '1' has unmatching types 'string' and 'int'"},
      {"PushVector 1 2 3", "PushCallMark\n PushLocal0\n PushByte 1\n Add\n Call one\n Return",
       "pair '(1, 2, 3)' and '1' has unmatching types 'vector' and 'int'"},
      // a call with nothing on the stack, not even its marker: the first parameter has no argument
      // above the base, whether a run of parameters would follow it or not
      {"PushByte 6", "Call one\n Return", "bad byte code"},
      {"PushByte 6", "Call pair\n Return", "bad byte code"},
      // a called function's local returned at once keeps its own reference (one too few releases
      // the made string too often), with a copy of it left below it released
      {"PushString \"s\"", "PushCallMark\n PushLocal0\n PushByte 1\n Add\n Call spare\n Return", "s1"},
      {"PushString \"s\"", "PushCallMark\n PushLocal0\n PushByte 1\n Add\n Call spare\n PushLocal0\n Add\n Return",
       "s1s"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call none\n Return",
       "function called with too many parameters"},
      // a function of one parameter given one or two more: its own check after the parameter
      {"PushByte 6", "PushCallMark\n PushByte 9\n PushLocal0\n Call one\n Return",
       "function called with too many parameters"},
      {"PushByte 6", "PushCallMark\n PushString \"s\"\n PushByte 9\n PushLocal0\n Call one\n Return",
       "function called with too many parameters"},
      // a function of two parameters given three: the check after the run of the parameters
      {"PushByte 6", "PushCallMark\n PushByte 7\n PushByte 9\n PushLocal0\n Call pair\n Return",
       "function called with too many parameters"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Call @99999\n Return", "bad byte code"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n PushByte 1\n Subtract\n Multiply\n Return",
       "pair 'precodepos' and '5' has unmatching types 'precodepos' and 'int'"},
      {"PushByte 0", "PushCallMark\n PushLocal0\n PushByte 1\n Add\n Call deep\n Return",
       "script stack overflow (too many embedded function calls)"},
      {"PushByte 0", "PushCallMark\n PushLocal0\n Call wide\n Return", "bad byte code"},
      {"PushByte 0", "PushCallMark\n Call widefrom46\n Return", "bad byte code"},
      {"PushByte 0", "PushCallMark\n Call widefrom47\n Return", "bad byte code"},
      // a local returned at once marks no position: the caller's failing step right after it must
      // name its own (an element reference reports its container's operand)
      {"PushByte 6",
       "PushCallMark\n PushLocal0\n Call one\n PushByte 1\n RefLocalElement0\n StoreRef\n PushLocal0\n Return",
       "int is not an array"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call one\n PushLocalElement 0\n Return",
       "int is not an array, string, or vector"},
      // a call whose undefined result is dropped at once; a callee that took the caller's marker
      // leaves nothing for the drop, whose handler refuses it
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call noret\n Pop\n PushLocal0\n Return", "6"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call noret\n Return", "undefined"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call popper\n Pop\n PushLocal0\n Return", "bad byte code"},
      // callees that took the caller's marker and return a value: nothing of their own is left for
      // the result but the thread's base, which holds its starter's top value when the thread was
      // started with no arguments (an array there would be overwritten by an int and released as an
      // object): the return refuses it
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call dropsum\n Return", "bad byte code"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call droplocal\n Return", "bad byte code"},
      {"PushByte 6", "PushCallMark\n PushLocal0\n Call dropadd\n Return", "bad byte code"},
      {"PushByte 6", "PushByte 40\n PushByte 50\n Thread dropthread 0\n Pop\n Add\n Return", "bad byte code"},
      {"PushNewArray", "PushLocal0\n Thread dropthread 0\n Pop\n Size\n Return", "bad byte code"},
      // two int locals' result returned: the caller's slot holds an int (a float added after it
      // makes a float), and a thread's end takes it through the family handler
      {"PushByte 6", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n PushFloat 0.5\n Add\n Return", "-2.5"},
      {"PushByte 6", "PushCallMark\n PushByte 9\n PushLocal0\n Call pair\n PushString \"x\"\n Add\n Return", "-3x"},
      {"PushByte 6", "PushByte 40\n PushByte 9\n PushLocal0\n Thread pair 2\n Pop\n Return", "40"},
      // loop latches: ints in place, anything else through the single handlers
      {"PushByte 7", "PushCallMark\n PushLocal0\n Call latch\n Return", "12"},
      {"PushFloat 7", "PushCallMark\n PushLocal0\n Call latch\n Return",
       "++ must be applied to an int (applied to float)"},
      {"PushByte 7", "PushCallMark\n PushLocal0\n Call down\n Return", "0"},
      {"PushString \"d\"", "PushCallMark\n PushLocal0\n Call down\n Return",
       "-- must be applied to an int (applied to string)"},
      // element stores and sums over locals
      {"PushByte 3", "PushCallMark\n PushLocal0\n Call elems\n Return", "12"},
      {"PushFloat 0.5", "PushCallMark\n PushLocal0\n Call elems\n Return", "2"},
      {"PushString \"e\"", "PushCallMark\n PushLocal0\n Call elems\n Return", "0eeee"},
      {"PushUndefined", "PushCallMark\n PushLocal0\n Call elems\n Return",
       "pair 'undefined' and 'undefined' has unmatching types 'undefined' and 'undefined'"},
      // counted loops over one element store or sum, and each way they end
      {"PushByte 3", "PushCallMark\n PushLocal0\n Call eloop\n Return", "1800"},
      {"PushFloat 0.5", "PushCallMark\n PushLocal0\n Call eloop\n Return", "300"},
      {"PushString \"e\"", "PushCallMark\n PushLocal0\n Call eloop\n Return", eString.c_str()},
      {"PushUndefined", "PushCallMark\n PushLocal0\n Call eloop\n Return",
       "pair 'undefined' and 'undefined' has unmatching types 'undefined' and 'undefined'"},
      {"PushInt 8388600", "PushCallMark\n PushLocal0\n Call bigkeys\n Return", "array index 8388609 out of range"},
      {"PushInt -8290300", "PushCallMark\n PushLocal0\n Call lowkeys\n Return", "array index -8290310 out of range"},
      {"PushInt -8290300", "PushCallMark\n PushLocal0\n Call bigkeys\n Return",
       "exceeded maximum number of script variables"},
      {"PushInt 150", "PushCallMark\n PushLocal0\n Call holes\n Return",
       "pair 'undefined' and '299' has unmatching types 'undefined' and 'int'"},
      {"PushInt 300", "PushCallMark\n PushLocal0\n Call holes\n Return", "44850"},
      // string keys: made, found, missing, shared arrays copied before a write, other key types
      {"PushByte 3", "PushCallMark\n PushLocal0\n Call skeys\n Return", "6w"},
      {"PushString \"s\"", "PushCallMark\n PushLocal0\n Call skeys\n Return", "ssw"},
      {"PushUndefined", "PushCallMark\n PushLocal0\n Call skeys\n Return",
       "pair 'undefined' and 'w' has unmatching types 'undefined' and 'string'"},
      {"PushNewArray",
       "PushByte 4\n PushString \"k\"\n RefLocalElement0\n StoreRef\n PushString \"k\"\n PushLocalElement 0\n"
       " PushString \"m\"\n PushLocalElement 0\n Add\n Return",
       "pair '4' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushNewArray",
       "PushByte 4\n PushString \"k\"\n RefLocalElement0\n StoreRef\n PushUndefined\n PushString \"k\"\n"
       " RefLocalElement0\n StoreRef\n PushLocal0\n Size\n Return",
       "0"},
      {"PushNewArray", "PushByte 4\n PushIString \"k\"\n RefLocalElement0\n StoreRef\n PushLocal0\n Size\n Return",
       "localized string is not an array index"},
      {"PushNewArray", "PushIString \"k\"\n PushLocalElement 0\n Return", "localized string is not an array index"},
      // strings compared for equality, of one kind and of others
      {"PushString \"idle\"", "PushLocal0\n PushString \"idle\"\n Equal\n JumpIfFalse no", "yes"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"move\"\n Equal\n JumpIfFalse no", "no"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"move\"\n NotEqual\n JumpIfFalse no", "yes"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"idle\"\n NotEqual\n Return", "0"},
      {"PushIString \"idle\"", "PushLocal0\n PushIString \"idle\"\n Equal\n Return", "1"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"idle\"\n NotEqual\n JumpIfFalse no", "no"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"idle\"\n Equal\n JumpIfFalse +60000\n PushLocal0\n Return",
       "idle"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"move\"\n Equal\n JumpIfFalse +60000", "bad byte code"},
      {"PushString \"idle\"", "PushLocal0\n PushString \"idle\"\n Equal\n JumpIfTrue no", "no"},
      {"PushString \"id\"\n PushString \"le\"\n Add",
       "PushLocal0\n PushString \"idle\"\n Equal\n JumpIfFalse no\n PushLocal0\n"
       " Return",
       "idle"},
      {"PushIString \"idle\"", "PushLocal0\n PushString \"idle\"\n Equal\n JumpIfFalse no",
       "cannot cast undefined to bool"},
      {"PushByte 3", "PushLocal0\n PushString \"3\"\n NotEqual\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushUndefined", "PushLocal0\n PushString \"a\"\n Equal\n JumpIfFalse no", "cannot cast undefined to bool"},
      {"PushIString \"idle\"", "PushLocal0\n PushString \"idle\"\n Equal\n Return",
       "pair 'idle' and 'idle' has unmatching types 'localized string' and 'string'"},
      {"PushString \"3\"", "PushLocal0\n PushByte 3\n NotEqual\n Return",
       "pair '3' and '3' has unmatching types 'string' and 'int'"},
      {"PushString \"a\"", "PushLocal0\n PushString \"a\"\n Less\n Return",
       "pair 'a' and 'a' has unmatching types 'string' and 'string'"},
      // recursion, and returns followed by each kind of step
      {"PushByte 12", "PushCallMark\n PushLocal0\n Call fib\n Return", "144"},
      {"PushByte 6", twiceOne.c_str(), "9"},
      {"PushByte 6", twiceHalf.c_str(), "1"},
      {"PushByte 6", twiceNone.c_str(), "function called with too many parameters"},
      {"PushByte 6", twiceFar.c_str(), "bad byte code"},
      {"PushByte 6", twiceOther.c_str(), "9"},
      {"PushByte 6", twiceThenString.c_str(), "pair '4' and 'x' has unmatching types 'int' and 'string'"},
      {"PushByte 6", twiceThenFloat.c_str(), "9.5"},
      {"PushFloat 6", twiceOne.c_str(), "9"},
      {"PushByte 9", "PushCallMark\n PushLocal0\n Call fibrec\n Return", "34"},
      {"PushByte 9", fibThenFibRec.c_str(), "34"},
      {"PushByte 6", fibThenLeftover.c_str(), "7"},
      {"PushByte 6", fibThenGrow.c_str(), "9"},
      {"PushByte 6", fibThenStrung.c_str(), "5s"},
      // the overflow, then the sums of the levels below it meet its undefined result
      {"PushByte 0", "PushCallMark\n PushLocal0\n Call fibdeep\n Return",
       "pair '1' and 'undefined' has unmatching types 'int' and 'undefined'"},
      // elements of arrays on the stack (a[2][k]): read, written in place, made, missing, of a
      // temporary or shared array, under other keys and of what is no array
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 7\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n Return",
       "7"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 6\n PushByte 2\n PushLocalElement 0\n PushElement\n Return",
       "undefined"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 6\n PushByte 2\n PushLocalElement 0\n PushElement\n PushByte 2\n"
       " PushLocalElement 0\n Size\n Return",
       "0"},
      // an inner element's reference entered from its row's, then the store: undefined removes the
      // element, a row another value holds is copied first, and keys alone on the stack underflow
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n RefLocalElement0\n"
       " RefElement\n StoreRef\n PushUndefined\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 2\n PushLocalElement 0\n Size\n Return",
       "0"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement 0\n StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n RefLocalElement 0\n"
       " RefElement\n StoreRef\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushByte 7\n PushByte 5\n PushByte 2\n"
       " RefLocalElement 0\n RefElement\n StoreRef\n PushElement\n PushByte 5\n PushByte 2\n PushLocalElement 0\n"
       " PushElement\n Add\n Return",
       "16"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n RefLocalElement0\n"
       " RefElement\n StoreRef\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n PushLocal0\n Return",
       "bad byte code"},
      {"PushByte 1", "PushZero\n PushNewArray\n PushElement\n Return", "undefined"},
      {"PushByte 1", "PushInt 8388608\n PushNewArray\n PushElement\n Return", "array index 8388608 out of range"},
      {"PushByte 1", "PushInt -8290307\n PushNewArray\n PushElement\n Return", "array index -8290307 out of range"},
      {"PushByte 1", "PushZero\n PushLevel\n PushElement\n Return", "struct is not an array"},
      {"PushByte 1", "PushString \"k\"\n PushNewArray\n PushElement\n Return", "undefined"},
      {"PushByte 1", "PushFloat 1\n PushNewArray\n PushElement\n Return", "float is not an array index"},
      {"PushByte 1", "PushZero\n PushString \"ab\"\n PushElement\n Return", "a"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n"
       " PushZero\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 2\n PushLocalElement 0\n PushByte 3\n RefLocalElement0\n StoreRef\n"
       " PushByte 1\n PushByte 5\n PushByte 3\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n Return",
       "0"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n"
       " PushZero\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 2\n PushLocalElement 0\n PushByte 3\n RefLocalElement0\n StoreRef\n"
       " PushByte 1\n PushByte 5\n PushByte 3\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushByte 5\n PushByte 3\n PushLocalElement 0\n PushElement\n Return",
       "1"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 1\n PushInt 8388608\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushLocal0\n Return",
       "array index 8388608 out of range"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 1\n PushString \"k\"\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n"
       " PushString \"k\"\n PushByte 2\n PushLocalElement 0\n PushElement\n Return",
       "1"},
      {"PushNewArray",
       "PushByte 4\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 1\n PushByte 5\n PushByte 2\n"
       " RefLocalElement0\n RefElement\n StoreRef\n PushLocal0\n Return",
       "int is not an array"},
      {"PushNewArray",
       "PushString \"ab\"\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 1\n PushZero\n"
       " PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n PushLocal0\n Return",
       "string characters cannot be individually changed"},
      {"PushByte 1", "PushByte 5\n PushElement\n Return", "bad byte code"},
      // an element of an array held in a local's element, read at once (the row below the key)
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 7\n PushByte 5\n PushByte 2\n"
       " RefLocalElement0\n RefElement\n StoreRef\n PushByte 3\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n"
       " Add\n Return",
       "10"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 2\n PushLocalElement 0\n PushElement\n"
       " Return",
       "bad byte code"},
      // a local compared with the size of what is no array or string
      {"PushUndefined", sizeOfXCompared.c_str(), "cannot cast undefined to bool"},
      {"PushLevel", sizeOfXCompared.c_str(), "no"},
      {"PushByte 4", sizeOfXCompared.c_str(), "cannot cast undefined to bool"},
      // a row read for its element again: of another array under the same key, after the row was
      // replaced (the old one still held below), and after the row was removed
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 7\n PushByte 5\n PushByte 2\n RefLocalElement0\n"
       " RefElement\n StoreRef\n NewLocal k\n PushNewArray\n StoreLocal0\n PushNewArray\n PushByte 2\n RefLocalElement0\n"
       " StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n RefLocalElement0\n RefElement\n StoreRef\n PushByte 5\n"
       " PushByte 2\n PushLocalElement 1\n PushElement\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n"
       " PushByte 3\n Multiply\n Add\n Return",
       "34"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 7\n PushByte 5\n PushByte 2\n RefLocalElement0\n"
       " RefElement\n StoreRef\n PushByte 2\n PushLocalElement 0\n PushByte 5\n PushByte 2\n PushLocalElement 0\n"
       " PushElement\n PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 9\n PushByte 5\n PushByte 2\n"
       " RefLocalElement0\n RefElement\n StoreRef\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n"
       " PushByte 3\n Multiply\n Add\n Return",
       "34"},
      {"PushNewArray",
       "PushNewArray\n PushByte 2\n RefLocalElement0\n StoreRef\n PushByte 7\n PushByte 5\n PushByte 2\n RefLocalElement0\n"
       " RefElement\n StoreRef\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n Pop\n PushByte 2\n"
       " RefLocal0\n ClearElement\n PushByte 5\n PushByte 2\n PushLocalElement 0\n PushElement\n Return",
       "undefined is not an array, string, or vector"},
      // an int local taken at once by an operation on the inner element just read: the element is
      // the left operand; other operations, values, a zero divisor and a missing element run apart
      {"PushNewArray", cellMinusK.c_str(), "4"},
      {"PushNewArray", cellTimesKOperand.c_str(), "21"},
      {"PushNewArray", cellModuloZero.c_str(), "divide by 0"},
      {"PushNewArray", cellPlusFloat.c_str(), "8.5"},
      {"PushNewArray", cellDividedByK.c_str(), "3.5"},
      {"PushNewArray", stringCellPlusK.c_str(), "s3"},
      {"PushNewArray", cellPlusArray.c_str(), "pair '7' and 'array' has unmatching types 'int' and 'object'"},
      {"PushNewArray", missingCellPlusK.c_str(), "pair 'undefined' and '3' has unmatching types 'undefined' and 'int'"},
      {"PushNewArray", cellXorKStored.c_str(), "4"},
      {"PushNewArray", cellPlusKTwice.c_str(), "13"},
      {"PushNewArray",
       "PushLevel\n PushByte 2\n RefLocalElement0\n StoreRef\n PushZero\n PushByte 2\n PushLocalElement 0\n"
       " PushElement\n Return",
       "struct is not an array"},
      // an element reference that its family handler takes, from each way in: after an int local's
      // key push, an int operation's value and key, a second local's key, a string key, a local the
      // frame lacks, a key out of range and a shared array (the errors name the reference's position);
      // and an operation's key in a local the frame lacks (the error names the key's push)
      {"PushByte 6", "NewLocal k\n PushZero\n StoreLocal0\n PushByte 1\n PushLocal0\n RefLocalElement 1\n StoreRef",
       "int is not an array"},
      {"PushByte 6", "PushByte 1\n PushLocal0\n RefLocalElement0\n StoreRef", "int is not an array"},
      {"PushByte 6",
       "NewLocal k\n PushByte 3\n StoreLocal0\n PushLocal0\n PushUShort 300\n BitAnd\n PushLocal0\n"
       " RefLocalElement 1\n StoreRef",
       "int is not an array"},
      {"PushByte 6", "PushLocal0\n PushUShort 300\n BitAnd\n PushLocal0\n RefLocalElement0\n StoreRef",
       "int is not an array"},
      {"PushByte 6", "PushLocal0\n PushUShort 300\n BitAnd\n PushLocal 5\n RefLocalElement0\n StoreRef",
       "bad byte code"},
      {"PushByte 6", "NewLocal k\n PushByte 2\n StoreLocal0\n PushLocal0\n PushLocal0\n RefLocalElement 1\n StoreRef",
       "int is not an array"},
      {"PushByte 6", "PushByte 1\n PushString \"k\"\n RefLocalElement0\n StoreRef", "int is not an array"},
      {"PushByte 6", "PushByte 1\n PushString \"k\"\n RefLocalElement 0\n StoreRef", "int is not an array"},
      {"PushNewArray", "PushByte 1\n PushByte 2\n RefLocalElement 5\n StoreRef", "bad byte code"},
      {"PushNewArray", "PushByte 1\n PushString \"k\"\n RefLocalElement 5\n StoreRef", "bad byte code"},
      {"PushNewArray", "PushByte 1\n PushInt 8388608\n RefLocalElement0\n StoreRef\n PushLocal0\n Size\n Return",
       "array index 8388608 out of range"},
      {"PushNewArray", "PushByte 1\n PushFloat 1.5\n RefLocalElement0\n StoreRef\n PushLocal0\n Size\n Return",
       "float is not an array index"},
      {"PushNewArray",
       "NewLocal y\n PushLocal 1\n StoreLocal0\n PushByte 1\n PushByte 2\n RefLocalElement 1\n StoreRef\n"
       " PushLocal0\n Size\n PushLocal 1\n Size\n Add\n Return",
       "1"},
  };
  const std::string tail = "\n PushString \"pass\"\n Return\nno:\n PushString \"no\"\n Return\n";
  for (const auto &c : cases) {
    const std::string program = callees + "main:\n CheckNoExtraArgs\n NewLocal x\n " + c.value + "\n StoreLocal0\n " +
                                c.body + "\n PushString \"yes\"\n Return\n" + tail;
    run_trace_t traces[2][2];
    // The guests program meets its guests where neighbouring frames take neighbouring ids: it runs
    // over object ids handed out in order.
    const bool guests = c.body == std::string("PushCallMark\n Call guests\n Return");
    const ScrStoreLayoutScope layout(guests ? 1 : g_scrObjectIdStride, g_scrObjectKeySpread);
    for (int developer = 0; developer < 2; developer++) {
      for (int fast = 0; fast < 2; fast++) {
        Fresh();
        Log().clear();
        g_scrFastPaths = fast != 0;
        scrDebugSwitches[kInst].developer = developer;
        asm_.Load(program);
        run_trace_t &r = traces[developer][fast];
        std::string engineError;
        r.output =
            vkfixture::CaptureOutput([&] { engineError = EngineError([&] { r.result = RunForDebugString(); }); });
        if (!engineError.empty()) r.result = "engine error: " + engineError;
        r.error = State().lastRuntimeError;
        r.errorPos = State().lastRuntimeErrorPos;
        r.errorLevel = State().lastRuntimeErrorLevel;
        r.depth = Scr_StackDepth(kInst);
        r.log = Log();
        g_scrFastPaths = true;
        scrDebugSwitches[kInst].developer = 0;
      }
      EXPECT_EQ(traces[developer][1], traces[developer][0]) << c.value << " / " << c.body << " developer " << developer;
    }
    const run_trace_t &plain = traces[0][1];
    if (strncmp(c.expect, "bad byte code", 13) == 0) {
      EXPECT_NE(plain.error.find(c.expect), std::string::npos) << c.body << ": " << plain;
    } else if (plain.error.empty()) {
      EXPECT_EQ(plain.result, c.expect) << c.body << ": " << plain;
    } else {
      EXPECT_EQ(plain.error, c.expect) << c.body << ": " << plain;
    }
  }
}

TEST_F(InterpTest, StringLocalKeysActAsPushedKeys) {
  // A string local used as the key of an element of a local array (t[k]) is looked up without the
  // push's own reference: the results, errors, stack and every count of the key (logged by
  // "keyrefs" as the program goes) must be those of the single opcodes. Locals: u 0, k 1, t 2; k
  // holds "key", made at run time, so that its counts are the program's alone.
  asm_.AddFunction("keyrefs",
                   [] { Log().push_back(std::to_string(Scr_StringRefCount(Scr_FindString("key", kInst), kInst))); });
  const std::string set5 = "PushByte 5\n PushLocal 1\n RefLocalElement 2\n StoreRef\n CallBuiltin0 keyrefs\n Pop\n ";
  const std::string refs = "CallBuiltin0 keyrefs\n Pop\n ";
  const BodyCase cases[] = {
      // read and changed in place, read missing, changed by ++ and removed
      {set5 + "PushLocal 1\n PushLocalElement 2\n PushByte 1\n Add\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" +
           refs + "PushLocal 1\n PushLocalElement 2\n Return",
       "6"},
      {"PushLocal 1\n PushLocalElement 2\n Return", "undefined"},
      {set5 + "PushLocal 1\n RefLocalElement 2\n Increment\n StoreRef\n" + refs +
           "PushLocal 1\n PushLocalElement 2\n Return",
       "6"},
      {set5 + "PushUndefined\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" + refs + "PushLocal 2\n Size\n Return",
       "0"},
      // a change stored over the element at once only when both are ints: an int over the key's
      // own text (released), a float over an int, and a store with nothing to store
      {"PushLocal 1\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" + refs +
           "PushByte 3\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" + refs +
           "PushLocal 1\n PushLocalElement 2\n Return",
       "3"},
      {set5 + "PushFloat 0.5\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 1\n PushLocalElement 2\n Return",
       "0.5"},
      {set5 + "PushLocal 1\n RefLocalElement 2\n StoreRef\n PushZero\n Return", "bad byte code at 41: stack underflow"},
      // an array shared with another local is copied before the change
      {set5 + "PushLocal 2\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" + refs +
           "PushLocal 1\n PushLocalElement 0\n PushLocal 1\n PushLocalElement 2\n Subtract\n Return",
       "-2"},
      // the array in local 0 (the short form of the change)
      {"PushNewArray\n StoreLocal0\n PushByte 3\n PushLocal 1\n RefLocalElement0\n StoreRef\n PushByte 4\n PushLocal 1\n"
       " RefLocalElement0\n StoreRef\n" +
           refs + "PushLocal 1\n PushLocalElement 0\n Return",
       "4"},
      // the key replaced by the element it found, and an element that is the key's own text
      {"PushString \"z\"\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 1\n PushLocalElement 2\n StoreLocal 1\n" +
           refs + "PushLocal 1\n Return",
       "z"},
      {"PushLocal 1\n PushLocal 1\n RefLocalElement 2\n StoreRef\n" + refs +
           "PushLocal 1\n PushLocalElement 2\n"
           " PushLocal 1\n PushLocalElement 2\n Add\n Return",
       "keykey"},
      // an int local taken at once by an operation on the element read: the element on the left,
      // other values, a zero divisor and a missing element run apart
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Subtract\n Return", "2"},
      {set5 +
           "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal 0\n Multiply\n PushLocal0\n Add\n"
           " Return",
       "18"},
      {set5 + "PushFloat 0.5\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n Return", "5.5"},
      {set5 + "PushZero\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Modulo\n Return",
       "divide by 0"},
      {"PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n Return",
       "pair 'undefined' and '3' has unmatching types 'undefined' and 'int'"},
      // an element of another type than int before an int local's operation
      {"PushFloat 0.5\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushByte 3\n StoreLocal0\n PushLocal 1\n"
       " PushLocalElement 2\n PushLocal0\n Add\n Return",
       "3.5"},
      {"PushString \"s\"\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushByte 3\n StoreLocal0\n PushLocal 1\n"
       " PushLocalElement 2\n PushLocal0\n Add\n Return",
       "s3"},
      // a second int local and its operation after the first's (`t[ k ] + i + r`): in order, with
      // a value below, the wrap, the result stored, a third left to its own opcodes, and a second
      // of another type, a zero divisor and a local the frame lacks run apart
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Subtract\n PushLocal0\n"
              " Subtract\n Return",
       "-1"},
      {set5 + "PushByte 3\n StoreLocal0\n PushByte 1\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n"
              " PushLocal0\n Multiply\n Add\n Return",
       "25"},
      {"PushInt 2147483647\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushByte 1\n StoreLocal0\n PushLocal 1\n"
       " PushLocalElement 2\n PushLocal0\n Add\n PushLocal0\n Add\n Return",
       "-2147483647"},
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n PushLocal0\n Add\n"
              " StoreLocal0\n PushLocal0\n Return",
       "11"},
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n PushLocal0\n Add\n"
              " PushLocal0\n BitXor\n Return",
       "8"},
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n PushLocal1\n Add\n"
              " Return",
       "8key"},
      {set5 + "PushZero\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n PushLocal0\n Modulo\n"
              " Return",
       "divide by 0"},
      {set5 + "PushByte 3\n StoreLocal0\n PushLocal 1\n PushLocalElement 2\n PushLocal0\n Add\n PushLocal5\n Add\n"
              " Return",
       "bad byte code at 46: local variable index"},
      // what is no array, and keys of other kinds
      {"PushLevel\n StoreLocal 2\n PushLocal 1\n PushLocalElement 2\n Return", "struct is not an array"},
      {"PushByte 1\n StoreLocal 2\n PushByte 1\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 2\n Return",
       "int is not an array"},
      {"PushString \"ab\"\n StoreLocal 2\n PushLocal 1\n PushLocalElement 2\n Return", "string is not a string index"},
      {"PushIString \"other\"\n StoreLocal 1\n PushLocal 1\n PushLocalElement 2\n Return",
       "localized string is not an array index"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal t\n NewLocal k\n NewLocal u\n PushNewArray\n"
                                " StoreLocal 2\n PushString \"ke\"\n PushString \"y\"\n Add\n StoreLocal 1\n" +
                                refs + c.body + "\n";
    const run_trace_t fast = ExpectSameOnBothPaths(program, c.expect, c.body);
    ASSERT_FALSE(fast.log.empty()) << c.body;
    EXPECT_EQ(fast.log[0], "1") << c.body;  // the local alone holds the key at first
  }
}

TEST_F(InterpTest, StringComparesOnTheStackReleaseBothStrings) {
  // Two strings on the stack compared for == or != (perhaps jumped on) drop both references as the
  // operator does: a string the compare holds last is freed, one a local holds keeps its count.
  // "counts" logs the count of "key" (held by local 0) and whether "kez" (made on the stack only)
  // still exists.
  asm_.AddFunction("counts", [] {
    Log().push_back(std::to_string(Scr_StringRefCount(Scr_FindString("key", kInst), kInst)) +
                    (Scr_FindString("kez", kInst) ? " kez" : ""));
  });
  const std::string kez = "PushString \"ke\"\n PushString \"z\"\n Add\n ";
  const std::string counts = "CallBuiltin0 counts\n Pop\n ";
  const struct {
    std::string body;
    const char *expect;  // the result, or the error when there is one
  } cases[] = {
      {"PushLocal0\n PushLocal0\n Equal\n " + counts + "Return", "1"},
      {"PushLocal0\n PushLocal0\n NotEqual\n " + counts + "Return", "0"},
      {"PushString \"ke\"\n PushString \"y\"\n Add\n PushLocal0\n Equal\n " + counts + "Return", "1"},
      {kez + kez + "NotEqual\n " + counts + "Return", "0"},
      {kez + "PushLocal0\n Equal\n " + counts + "Return", "0"},
      {kez + kez + "Equal\n JumpIfFalse no\n " + counts + "PushByte 1\n Return\nno:\n " + counts +
           "PushByte 2\n Return",
       "1"},
      {kez + "PushLocal0\n NotEqual\n JumpIfFalse no\n " + counts + "PushByte 1\n Return\nno:\n " + counts +
           "PushByte 2\n Return",
       "1"},
      {kez + "PushLocal0\n Less\n " + counts + "Return",
       "pair 'kez' and 'key' has unmatching types 'string' and 'string'"},
  };
  for (const auto &c : cases) {
    const std::string program =
        "main:\n CheckNoExtraArgs\n NewLocal k\n PushString \"ke\"\n PushString \"y\"\n Add\n StoreLocal0\n" + c.body +
        "\n";
    const run_trace_t fast = ExpectSameOnBothPaths(program, c.expect, c.body);
    ASSERT_EQ(fast.log.size(), 1u) << c.body << ": " << fast;
    EXPECT_EQ(fast.log[0], "1") << c.body;  // the local alone holds "key", and "kez" is gone
  }
}

TEST_F(InterpTest, IntLocalKeysActAsPushedKeys) {
  // An int local used as the key of an element of a local array (a[i]) enters the element's
  // handler without a dispatch of its own: the results, errors and stack must be those of the
  // single opcodes, through both forms of the push and all three element opcodes. Locals: u 0,
  // k 1, t 2; k holds 4 unless a case sets it.
  const std::string set5 = "PushByte 5\n PushLocal 1\n RefLocalElement 2\n StoreRef\n ";
  const BodyCase cases[] = {
      // read and changed in place, read missing, changed by ++ and removed
      {set5 + "PushLocal1\n PushLocalElement 2\n PushByte 1\n Add\n PushLocal 1\n RefLocalElement 2\n StoreRef\n"
              "PushLocal 1\n PushLocalElement 2\n Return",
       "6"},
      {"PushLocal 1\n PushLocalElement 2\n Return", "undefined"},
      {set5 + "PushLocal1\n RefLocalElement 2\n Increment\n StoreRef\n PushLocal1\n PushLocalElement 2\n Return", "6"},
      {set5 + "PushUndefined\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 2\n Size\n Return", "0"},
      // an element read then added to, the sum stored in a local
      {set5 + "PushByte 2\n PushLocal1\n PushLocalElement 2\n Add\n StoreLocal 0\n PushLocal0\n Return", "7"},
      // an array shared with another local is copied before the change
      {set5 + "PushLocal 2\n StoreLocal0\n PushByte 7\n PushLocal 1\n RefLocalElement 2\n StoreRef\n"
              "PushLocal 1\n PushLocalElement 0\n PushLocal 1\n PushLocalElement 2\n Subtract\n Return",
       "-2"},
      // the array in local 0 (the short form of the change), and an element of a nested array
      {"PushNewArray\n StoreLocal0\n PushByte 3\n PushLocal 1\n RefLocalElement0\n StoreRef\n PushByte 4\n PushLocal1\n"
       " RefLocalElement0\n StoreRef\n PushLocal 1\n PushLocalElement 0\n Return",
       "4"},
      {"PushNewArray\n PushLocal1\n RefLocalElement 2\n StoreRef\n PushByte 9\n PushLocal1\n PushLocal1\n"
       " RefLocalElement 2\n RefElement\n StoreRef\n PushLocal1\n PushLocal1\n PushLocalElement 2\n PushElement\n Return",
       "9"},
      // keys at and past the ends of the range, and negative ones
      {"PushInt 8388607\n StoreLocal 1\n" + set5 + "PushLocal1\n PushLocalElement 2\n Return", "5"},
      {"PushInt 8388608\n StoreLocal 1\n" + set5 + "PushLocal1\n PushLocalElement 2\n Return",
       "array index 8388608 out of range"},
      {"PushInt -8290306\n StoreLocal 1\n" + set5 + "PushLocal1\n PushLocalElement 2\n Return", "5"},
      {"PushInt -8290307\n StoreLocal 1\n" + set5 + "PushLocal1\n PushLocalElement 2\n Return",
       "array index -8290307 out of range"},
      {"PushNegByte 1\n StoreLocal 1\n" + set5 + "PushLocal1\n PushLocalElement 2\n Return", "5"},
      // what is no array, and a local that is not set
      {"PushLevel\n StoreLocal 2\n PushLocal 1\n PushLocalElement 2\n Return", "struct is not an array"},
      {"PushByte 1\n StoreLocal 2\n PushByte 1\n PushLocal 1\n RefLocalElement 2\n StoreRef\n PushLocal 2\n Return",
       "int is not an array"},
      {"PushByte 1\n StoreLocal 1\n PushString \"ab\"\n StoreLocal 2\n PushLocal 1\n PushLocalElement 2\n Return", "b"},
      {"PushString \"ab\"\n StoreLocal 2\n PushLocal 1\n PushLocalElement 2\n Return", "string index 4 out of range"},
      {"PushLocal 1\n PushLocalElement 0\n Return", "undefined is not an array, string, or vector"},
      {"PushByte 1\n PushLocal 1\n RefLocalElement0\n StoreRef\n PushLocal 1\n PushLocalElement 0\n Return", "1"},
      // the long form's change while local 0 holds an array too, and naming a local the frame lacks
      {"PushNewArray\n StoreLocal0\n" + set5 + "PushLocal 1\n PushLocalElement 2\n PushLocal0\n Size\n Add\n Return",
       "5"},
      {"PushByte 1\n PushLocal 1\n RefLocalElement 9\n StoreRef\n PushLocal 2\n Size\n Return",
       "bad byte code at 21: local variable index"},
      {"PushLocal 1\n PushLocalElement 9\n Return", "bad byte code at 19: local variable index"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal t\n NewLocal k\n NewLocal u\n PushNewArray\n"
                                " StoreLocal 2\n PushByte 4\n StoreLocal 1\n" +
                                c.body + "\n";
    ExpectSameOnBothPaths(program, c.expect, c.body);
  }
}

TEST_F(InterpTest, NestedElementsWrittenBackActAsTheirOpcodes) {
  // g[x][y] = g[x][y] + r: the inner element read and changed by a local is written back at once
  // when the reference's keys and array are the read's; the results, errors, stack and registers
  // must be those of the single opcodes. Locals: g 0, o 1 (2), q 2 (4), p 3 (5), r 4 (3), y 5 (5),
  // x 6 (2), h 7; g[2][5] is 7, g[2][3] 40, g[4][5] 50 and h[2][5] 100. The cells are recorded
  // after each case, then the value below the change (77) is returned.
  const auto cell = [](const std::string &array, int outer, int inner) {
    return "PushByte " + std::to_string(inner) + "\n PushByte " + std::to_string(outer) + "\n PushLocalElement " +
           array + "\n PushElement\n";
  };
  const auto set = [&](const std::string &array, int outer, int inner, int value) {
    return "PushByte " + std::to_string(value) + "\n PushByte " + std::to_string(inner) + "\n PushByte " +
           std::to_string(outer) + "\n RefLocalElement " + array + "\n RefElement\n StoreRef\n ";
  };
  const auto row = [](const std::string &array, int outer) {
    return "PushNewArray\n PushByte " + std::to_string(outer) + "\n RefLocalElement " + array + "\n StoreRef\n ";
  };
  const std::string setup = "PushNewArray\n StoreLocal0\n PushNewArray\n StoreLocal 7\n " + row("0", 2) + row("0", 4) +
                            row("7", 2) + set("0", 2, 5, 7) + set("0", 2, 3, 40) + set("0", 4, 5, 50) +
                            set("7", 2, 5, 100) +
                            "PushByte 2\n StoreLocal 6\n PushByte 5\n StoreLocal 5\n PushByte 3\n StoreLocal 4\n"
                            " PushByte 5\n StoreLocal 3\n PushByte 4\n StoreLocal 2\n PushByte 2\n StoreLocal 1\n"
                            " PushByte 77\n ";
  const auto record = [](const std::string &read) { return read + " CallBuiltin1 record\n Pop\n "; };
  const std::string cells =
      record(cell("0", 2, 5)) + record(cell("0", 2, 3)) + record(cell("0", 4, 5)) + record(cell("7", 2, 5)) + "Return";
  // The read g[x][y] changed by r (the operation given), and a reference with its store.
  const auto readThen = [](const char *op) {
    return std::string("PushLocal5\n PushLocal 6\n PushLocalElement 0\n PushElement\n PushLocal 4\n ") + op + "\n ";
  };
  const std::string read = readThen("Add");
  const auto writeBack = [](const char *inner, const char *outer, const char *ref) {
    return std::string(inner) + "\n " + outer + "\n " + ref + "\n RefElement\n StoreRef\n ";
  };
  const std::string same = writeBack("PushLocal5", "PushLocal 6", "RefLocalElement0");
  const struct {
    std::string body;
    const char *log;     // the recorded cells
    const char *expect;  // the result, or the error when there is one
  } cases[] = {
      // the read's keys and array, through each form of the pushes and of the reference
      {read + same + cells, "10,40,50,100", "77"},
      {read + writeBack("PushLocal 5", "PushLocal 6", "RefLocalElement 0") + cells, "10,40,50,100", "77"},
      {readThen("Subtract") + same + cells, "4,40,50,100", "77"},
      {readThen("Multiply") + same + cells, "21,40,50,100", "77"},
      // other locals holding the same keys
      {read + writeBack("PushLocal3", "PushLocal1", "RefLocalElement0") + cells, "10,40,50,100", "77"},
      // another inner key, another outer key, another array: the sum goes there
      {read + writeBack("PushLocal4", "PushLocal 6", "RefLocalElement0") + cells, "7,10,50,100", "77"},
      {read + writeBack("PushLocal5", "PushLocal2", "RefLocalElement0") + cells, "7,40,10,100", "77"},
      {read + writeBack("PushLocal5", "PushLocal 6", "RefLocalElement 7") + cells, "7,40,50,10", "77"},
      // keys of other types with the same value: a string names another element, a float none
      {"PushString \"5\"\n StoreLocal 3\n " + read + writeBack("PushLocal3", "PushLocal1", "RefLocalElement0") +
           record("PushString \"5\"\n PushByte 2\n PushLocalElement 0\n PushElement\n") + cells,
       "10,7,40,50,100", "77"},
      {"PushFloat 2\n StoreLocal 1\n " + read + writeBack("PushLocal5", "PushLocal1", "RefLocalElement0") + cells,
       "7,40,50,100", "float is not an array index"},
      // floats whose bits are the keys' (2 and 5)
      {"PushFloat 2.8026e-45\n StoreLocal 1\n " + read + writeBack("PushLocal5", "PushLocal1", "RefLocalElement0") +
           cells,
       "7,40,50,100", "float is not an array index"},
      {"PushFloat 7.00649e-45\n StoreLocal 3\n " + read + writeBack("PushLocal3", "PushLocal 6", "RefLocalElement0") +
           cells,
       "7,40,50,100", "float is not an array index"},
      // the array another local holds, and the row another local or another element holds, are
      // copied before the change: the other holder keeps 7
      {"PushLocal0\n StoreLocal 7\n " + read + same + cells, "10,40,50,7", "77"},
      {"PushByte 2\n PushLocalElement 0\n StoreLocal 7\n " + read + same + record("PushByte 5\n PushLocalElement 7\n") +
           "Return",
       "7", "77"},
      {"PushByte 2\n PushLocalElement 0\n PushByte 4\n RefLocalElement0\n StoreRef\n " + read + same + cells,
       "10,40,7,100", "77"},
      // the element stays in the registers: a second store goes to it
      {read + same + "PushByte 9\n StoreRef\n " + cells, "9,40,50,100", "77"},
      // a reference followed by another step is left to the single opcodes
      {read + "PushLocal5\n PushLocal 6\n RefLocalElement0\n RefElement\n Increment\n StoreRef\n " + cells,
       "8,40,50,100", "10"},
      {read + "PushLocal5\n PushLocal 6\n RefLocalElement0\n StoreRef\n " +
           record("PushByte 2\n PushLocalElement 0\n") + "Return",
       "5", "10"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal h\n NewLocal x\n NewLocal y\n NewLocal r\n"
                                " NewLocal p\n NewLocal q\n NewLocal o\n NewLocal g\n " +
                                setup + c.body + "\n";
    const run_trace_t fast = ExpectSameOnBothPaths(program, c.expect, c.body);
    std::string log;
    for (const std::string &entry : fast.log) log += (log.empty() ? "" : ",") + entry;
    EXPECT_EQ(log, c.log) << c.body << ": " << fast;
  }
}

}  // namespace

namespace {

// A call site's decoded sequence is kept between runs: a patched call target is followed (the
// second call takes the first callee's returned frame, so it relies on what was decoded of its
// callee), and two call sites that share a slot of the kept sequences each call their own callee.
TEST_F(InterpTest, RememberedSwitchCasesFollowPatchesAndSharedSlots) {
  // Entry n of the table at a label: after the table's opcode and its case count.
  const auto entry = [&](const char *table, int n) { return asm_.Handle(table) + 3 + 8 * (uint32_t)n; };
  // A switch entered with the local's push and one after a sum, each run again after each patch
  // of its table (a case remembered across a patch gives the old one): a case's target, a case's
  // key, a key that now takes the default.
  for (const char *push : {"PushLocal0\n", "PushLocal0\n PushZero\n Add\n"}) {
    const std::string program = std::string("main:\n CheckNoExtraArgs\n NewLocal k\n PushByte 3\n StoreLocal0\n ") +
                                push +
                                " Switch t\na:\n PushByte 1\n Return\nb:\n PushByte 2\n Return\nt:\n"
                                " SwitchTable 4:a 3:a default:b\n";
    int results[2][4];
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(push) + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load(program);
      results[fast][0] = RunForInt();
      Scr_PatchProgramWord(kInst, entry("t", 1) + 4, asm_.Handle("b"));
      results[fast][1] = RunForInt();
      Scr_PatchProgramWord(kInst, entry("t", 0), Scr_IntegerKeyName(3));
      results[fast][2] = RunForInt();
      Scr_PatchProgramWord(kInst, entry("t", 0), Scr_IntegerKeyName(5));
      Scr_PatchProgramWord(kInst, entry("t", 1), Scr_IntegerKeyName(6));
      results[fast][3] = RunForInt();
      EXPECT_STREQ(State().lastRuntimeError, "");
      g_scrFastPaths = true;
    }
    for (int run = 0; run < 4; run++) {
      EXPECT_EQ(results[1][run], results[0][run]) << push << " run " << run;
      if (run) {
        EXPECT_NE(results[0][run], results[0][run - 1]) << push << " run " << run;
      }
    }
  }

  // Keys k = i & 0x303 for i from 0 to 599 (0 .. 3 in turn, then 256 .. 259, then 512 .. 515)
  // through two switches, the cases taken folded into s. Keys 3, 259 and 515 of a switch take one
  // slot of the remembered cases. The second switch's operand lies a multiple of the slots' count
  // after the first's (both switches' keys take the same slots, in turn) or half of it further
  // (each switch's own slots: a key finds the one before it that shared its slot).
  const auto shared = [&](int pad) {
    std::string nops;
    for (int i = 0; i < pad; i++) nops += "  Nop\n";
    return R"(
main:
  CheckNoExtraArgs
  NewLocal s
  PushZero
  StoreLocal0
  NewLocal k
  NewLocal i
  PushZero
  StoreLocal0
top:
  PushLocal0
  PushInt 600
  Less
  JumpIfFalse done
  PushLocal0
  PushUShort 771
  BitAnd
  StoreLocal 1
  PushLocal1
first:
  Switch t1
a1:
  PushByte 1
  Jump j1
b1:
  PushByte 2
  Jump j1
d1:
  PushByte 3
  Jump j1
t1:
  SwitchTable 3:a1 259:b1 515:a1 default:d1
j1:
  PushLocal 2
  PushByte 7
  Multiply
  Add
  StoreLocal 2
)" + nops + R"(
  PushLocal1
  PushZero
  Add
second:
  Switch t2
a2:
  PushByte 4
  Jump j2
b2:
  PushByte 5
  Jump j2
t2:
  SwitchTable 259:a2 3:b2 4:a2
  PushByte 6
j2:
  PushLocal 2
  PushByte 7
  Multiply
  Add
  StoreLocal 2
  RefLocal0
  Increment
  StoreRef
  LoopBack top
done:
  PushLocal 2
  Return
)";
  };
  for (const uint32_t apart : {0u, SCR_SWITCH_FIND_SLOTS / 2}) {
    Fresh();
    asm_.Load(shared(0));
    const int pad = (int)((asm_.Handle("first") - asm_.Handle("second") + apart) & (SCR_SWITCH_FIND_SLOTS - 1));
    int results[2];
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::to_string(apart) + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load(shared(pad));
      ASSERT_EQ((asm_.Handle("second") - asm_.Handle("first")) % SCR_SWITCH_FIND_SLOTS, apart);
      results[fast] = RunForInt();
      EXPECT_STREQ(State().lastRuntimeError, "");
      g_scrFastPaths = true;
    }
    EXPECT_EQ(results[1], results[0]) << apart;
  }
}

TEST_F(InterpTest, KeptCallSitesFollowPatchesAndSharedSlots) {
  const std::string callees = R"(
one:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  Return
other:
  NewParamLocal m
  CheckNoExtraArgs
  PushLocal0
  Return
twice:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushLocal0
  Add
  Return
)";
  const std::string patched = callees + R"(
main:
  CheckNoExtraArgs
  NewLocal x
  PushByte 7
  StoreLocal0
  PushCallMark
  PushLocal0
  PushByte 1
  Add
  Call one
  PushCallMark
  PushLocal0
  PushByte 2
  Add
site:
  Call one
  Add
  Return
)";
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    g_scrFastPaths = fast;
    asm_.Load(patched);
    EXPECT_EQ(RunForInt(), 8 + 9);
    Scr_PatchProgramWord(kInst, asm_.Handle("site") + 1, asm_.Handle("twice"));
    EXPECT_EQ(RunForInt(), 8 + 18);
    Scr_PatchProgramWord(kInst, asm_.Handle("site") + 1, asm_.Handle("other"));
    EXPECT_EQ(RunForInt(), 8 + 9);
    EXPECT_STREQ(State().lastRuntimeError, "");
    g_scrFastPaths = true;
  }

  // Two sites whose positions differ by a multiple of the table's size, called in turn.
  const auto shared = [&](int pad) {
    std::string nops;
    for (int i = 0; i < pad; i++) nops += "  Nop\n";
    return callees + R"(
main:
  CheckNoExtraArgs
  NewLocal i
  NewLocal sum
  PushZero
  StoreLocal 1
  PushZero
  StoreLocal0
top:
  PushLocal0
  PushByte 10
  Less
  JumpIfFalse done
  PushLocal 1
  PushCallMark
siteA:
  PushLocal0
  PushByte 1
  Add
  Call one
  Add
  StoreLocal 1
)" + nops + R"(
  PushLocal 1
  PushCallMark
siteB:
  PushLocal0
  PushByte 3
  Subtract
  Call other
  Add
  StoreLocal 1
  RefLocal0
  Increment
  StoreRef
  LoopBack top
done:
  PushLocal 1
  Return
)";
  };
  asm_.Load(shared(0));
  const uint32_t apart = asm_.Handle("siteB") - asm_.Handle("siteA");
  const int pad = (int)((256 - apart % 256) % 256);
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    g_scrFastPaths = fast;
    asm_.Load(shared(pad));
    ASSERT_EQ((asm_.Handle("siteB") - asm_.Handle("siteA")) % 256, 0u);
    EXPECT_EQ(RunForInt(), 55 + 45 - 30);  // the sums of i + 1 and i - 3 over 0..9
    EXPECT_EQ(RunForInt(), 55 + 45 - 30);
    EXPECT_STREQ(State().lastRuntimeError, "");
    g_scrFastPaths = true;
  }
}

// The operation and key pushes' records have 65535 slots: any further such push runs as a plain push,
// and a patch of one that has a slot records it again in that slot when none is left.
TEST_F(InterpTest, OperationAndKeyPushesPastTheirSlotsRunAsPlainPushes) {
  constexpr uint32_t kSlots = 0xffff;
  // Locals a, b (arrays) and i = 3: `a[ i ] = i | 1000`, then `b[ i ] = i & 1000` until every slot is
  // taken, then `b[ i ] = i ^ 1001`; a[ i ] + b[ i ] is returned.
  std::string program =
      "main:\n CheckNoExtraArgs\n NewLocal a\n PushByte 5\n PushZero\n RefLocalElement0\n StoreRef\n"
      " NewLocal b\n PushByte 5\n PushZero\n RefLocalElement0\n StoreRef\n NewLocal i\n PushByte 3\n StoreLocal0\n"
      " PushLocal0\nfirst:\n PushUShort 1000\n BitOr\n PushLocal0\n RefLocalElement 2\n StoreRef\n";
  for (uint32_t n = 1; n < kSlots; n++)
    program += " PushLocal0\n PushUShort 1000\n BitAnd\n PushLocal0\n RefLocalElement 1\n StoreRef\n";
  program += " PushLocal0\nlast:\n PushUShort 1001\n BitXor\n PushLocal0\n RefLocalElement 1\n StoreRef\n"
             " PushLocal0\n PushLocalElement 2\n PushLocal0\n PushLocalElement 1\n Add\n Return\n";
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths" : "general paths");
    Fresh();
    g_scrFastPaths = fast;
    asm_.Load(program);
    const uint32_t first = asm_.Handle("first"), last = asm_.Handle("last");
    EXPECT_EQ((int)Scr_PushFormAt(kInst, first), (int)SCR_PUSH_FORM_INT_OP_KEY);
    EXPECT_EQ((int)Scr_PushFormAt(kInst, last), (int)SCR_PUSH_FORM_NONE);
    EXPECT_EQ(RunForDebugString(), "2005");  // 1003 + 1002
    // The first one's constant becomes 7, then 12: each time its own slot takes the new record.
    const struct {
      uint32_t constant;
      const char *result;
    } patches[] = {{7, "1009"}, {12, "1017"}};  // 3 | 7 + 1002, 3 | 12 + 1002
    for (const auto &c : patches) {
      Scr_PatchProgramWord(kInst, first + 1, c.constant | (uint32_t)OP_BitOr << 16 | (uint32_t)OP_PushLocal0 << 24);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, first), (int)SCR_PUSH_FORM_INT_OP_KEY);
      EXPECT_EQ(RunForDebugString(), c.result);
    }
    EXPECT_STREQ(State().lastRuntimeError, "");
    g_scrFastPaths = true;
  }
}

TEST_F(InterpTest, ElementSumsStoredInALocalActAsTheirOpcodes) {
  // A local array's element added to the value below it and the sum stored in a local
  // (`s = s + a[i]`) goes to the local at once when the element, the value below and the local are
  // ints; every other mix takes the single opcodes. Locals: u 0, k 1, t 2; k holds 4, u holds 2.
  // The cases leave a 1 below and add the local to it after the store, so that a stack left one
  // slot off shows in the result.
  const std::string set = "PushLocal 1\n RefLocalElement 2\n StoreRef\n PushByte 1\n ";
  const std::string sum = "PushLocal0\n PushLocal1\n PushLocalElement 2\n Add\n StoreLocal ";
  const std::string onto = "PushLocal1\n PushLocalElement 2\n Add\n StoreLocal 0\n PushLocal0\n Add\n Return";
  const BodyCase cases[] = {
      {"PushByte 5\n " + set + sum + "0\n PushLocal0\n Add\n Return", "8"},
      // into another local, over a string and over an array it releases
      {"PushByte 5\n " + set + sum + "1\n PushLocal 1\n Add\n Return", "8"},
      {"PushByte 5\n " + set + "PushString \"s\"\n StoreLocal0\n PushByte 4\n " + onto, "10"},
      {"PushByte 5\n " + set + "PushNewArray\n StoreLocal0\n PushByte 4\n " + onto, "10"},
      // the value below, or the element, of another type
      {"PushByte 5\n " + set + "PushString \"x\"\n " + onto, "1x5"},
      {"PushByte 5\n " + set + "PushFloat 0.5\n " + onto, "6.5"},
      {"PushFloat 1.5\n " + set + sum + "0\n PushLocal0\n Add\n Return", "4.5"},
      {"PushString \"e\"\n " + set + sum + "0\n PushLocal0\n Add\n Return", "12e"},
      {sum + "0\n PushLocal0\n Return", "pair '2' and 'undefined' has unmatching types 'int' and 'undefined'"},
      // no value below the element, a local the frame lacks, and a sum not stored
      {"PushByte 5\n PushLocal 1\n RefLocalElement 2\n StoreRef\n " + onto, "bad byte code at 30: stack underflow"},
      {"PushByte 5\n " + set + sum + "9\n PushLocal0\n Return", "bad byte code at 34: local variable index"},
      {"PushByte 5\n " + set + "PushLocal0\n PushLocal1\n PushLocalElement 2\n Add\n Add\n Return", "8"},
      // a string key
      {"PushByte 5\n PushString \"k\"\n RefLocalElement 2\n StoreRef\n PushByte 1\n PushLocal0\n"
       " PushString \"k\"\n PushLocalElement 2\n Add\n StoreLocal 0\n PushLocal0\n Add\n Return",
       "8"},
      // the key in a local: a string, a float, an int out of range (the read's error, then the add's
      // with the undefined it leaves), pushed by the long opcode; the array's local holding an int or
      // missing; a sum that wraps
      {"PushByte 5\n PushString \"k\"\n RefLocalElement 2\n StoreRef\n PushString \"k\"\n StoreLocal 1\n PushByte 1\n " +
           sum + "0\n PushLocal0\n Add\n Return",
       "8"},
      {"PushFloat 1.5\n StoreLocal 1\n PushByte 1\n " + sum + "0\n PushLocal0\n Add\n Return",
       "pair '1' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushInt 8388608\n StoreLocal 1\n PushByte 1\n " + sum + "0\n PushLocal0\n Add\n Return",
       "pair '1' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushByte 5\n " + set +
           "PushLocal0\n PushLocal 1\n PushLocalElement 2\n Add\n StoreLocal 0\n PushLocal0\n Add\n Return",
       "8"},
      {"PushByte 9\n StoreLocal 2\n PushByte 1\n " + sum + "0\n PushLocal0\n Add\n Return",
       "pair '1' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushByte 1\n PushLocal0\n PushLocal1\n PushLocalElement 9\n Add\n StoreLocal 0\n PushLocal0\n Return",
       "bad byte code at 24: local variable index"},
      {"PushByte 5\n " + set + "PushInt 2147483647\n StoreLocal0\n " + sum + "0\n PushLocal0\n Add\n Return",
       "-2147483643"},
      // keys 262,141 apart share a bucket: the one missing while the other is at home, the second
      // one made there (a guest), and the one at home read with a guest after it
      {"PushByte 5\n " + set + "PushInt 262145\n StoreLocal 1\n " + sum + "0\n PushLocal0\n Add\n Return",
       "pair '1' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {"PushByte 5\n " + set + "PushInt 262145\n StoreLocal 1\n PushByte 7\n " + set + sum +
           "0\n PushLocal0\n Add\n Return",
       "10"},
      {"PushByte 5\n " + set + "PushInt 262145\n StoreLocal 1\n PushByte 7\n " + set + "PushByte 4\n StoreLocal 1\n " +
           sum + "0\n PushLocal0\n Add\n Return",
       "8"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal t\n NewLocal k\n NewLocal u\n PushNewArray\n"
                                " StoreLocal 2\n PushByte 4\n StoreLocal 1\n PushByte 2\n StoreLocal0\n" +
                                c.body + "\n";
    ExpectSameOnBothPaths(program, c.expect, c.body);
  }
}

TEST_F(InterpTest, ElementReadsTellAnotherArraysGuestFromTheirOwnElement) {
  // a[5] is made and removed; b[5] then joins b[262146]'s chain (keys 262,141 apart share a bucket)
  // as a guest in the id a[5] freed, which is a[5]'s home bucket. A read of a[5] finds that slot
  // holding a guest under the same name and must still find no element. Locals: e 0, k 1, a 2, b 3.
  const std::string program =
      "main:\n CheckNoExtraArgs\n NewLocal b\n NewLocal a\n NewLocal k\n NewLocal e\n PushNewArray\n"
      " StoreLocal 3\n PushNewArray\n StoreLocal 2\n PushByte 1\n PushInt 262146\n RefLocalElement 3\n StoreRef\n"
      " PushByte 5\n PushByte 5\n RefLocalElement 2\n StoreRef\n PushUndefined\n PushByte 5\n"
      " RefLocalElement 2\n StoreRef\n PushByte 7\n PushByte 5\n RefLocalElement 3\n StoreRef\n PushByte 5\n"
      " StoreLocal 1\n";
  const BodyCase cases[] = {
      // stored into a local, read from the array pushed on the stack, read inside a nested array,
      {"PushLocal1\n PushLocalElement 2\n StoreLocal0\n PushLocal0\n Return", "undefined"},
      {"PushLocal1\n PushLocal 2\n PushElement\n Return", "undefined"},
      {"PushLocal 2\n PushByte 0\n RefLocalElement 3\n StoreRef\n PushLocal1\n PushByte 0\n PushLocalElement 3\n"
       " PushElement\n Return",
       "undefined"},
      // added to an int local and stored there
      {"PushByte 2\n StoreLocal0\n PushLocal0\n PushLocal1\n PushLocalElement 2\n Add\n StoreLocal 0\n PushLocal0\n"
       " Return",
       "pair '2' and 'undefined' has unmatching types 'int' and 'undefined'"},
      // b's guest itself
      {"PushLocal1\n PushLocalElement 3\n StoreLocal0\n PushLocal0\n Return", "7"},
  };
  for (const auto &c : cases) ExpectSameOnBothPaths(program + c.body + "\n", c.expect, c.body);
}

TEST_F(InterpTest, ConstantStepResultsStoredInALocalActAsTheirOpcodes) {
  // An int local's operation with a constant (`k * 3`), perhaps then combined with the value below
  // (`u + k * 3`), stored at once into a local goes there without the stack when the local is an
  // int; into any other local, and everything else, as the single opcodes. Locals: w 0, u 1, k 2;
  // w holds "s", u 2, k 4. The cases leave a 1 below and add the stored local to it, so that a
  // stack left one slot off shows in the result.
  const std::string add = "\n PushLocal0\n Add\n Return";
  const BodyCase cases[] = {
      {"PushByte 2\n StoreLocal0\n PushByte 1\n PushLocal 2\n PushByte 3\n Multiply\n StoreLocal 0" + add, "13"},
      {"PushByte 2\n StoreLocal0\n PushByte 1\n PushLocal 2\n PushByte 3\n Multiply\n StoreLocal0" + add, "13"},
      {"PushByte 1\n PushLocal 2\n PushByte 3\n Multiply\n StoreLocal 0" + add, "13"},
      {"PushNewArray\n StoreLocal0\n PushByte 1\n PushLocal 2\n PushUShort 300\n BitAnd\n StoreLocal 0" + add, "5"},
      {"PushByte 1\n PushLocal 2\n PushByte 3\n Modulo\n StoreLocal 0" + add, "2"},
      {"PushByte 1\n PushLocal 2\n PushByte 0\n Modulo\n StoreLocal 0\n PushLocal0\n Return", "divide by 0"},
      {"PushByte 1\n PushLocal 2\n PushByte 3\n Multiply\n StoreLocal 9" + add,
       "bad byte code at 29: local variable index"},
      // combined with the value below
      {"PushByte 2\n StoreLocal0\n PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 3\n Multiply\n Add\n"
       " StoreLocal 0\n PushLocal0\n Add\n Return",
       "15"},
      {"PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 3\n Multiply\n Add\n StoreLocal 0" + add, "15"},
      {"PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 3\n Multiply\n Subtract\n StoreLocal0" + add, "-9"},
      {"PushByte 1\n PushFloat 0.5\n PushLocal 2\n PushByte 3\n Multiply\n Add\n StoreLocal 0" + add, "13.5"},
      {"PushByte 1\n PushString \"x\"\n PushLocal 2\n PushByte 3\n Multiply\n Add\n StoreLocal 0" + add, "1x12"},
      {"PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 0\n Multiply\n Modulo\n StoreLocal 0\n PushLocal0\n Return",
       "divide by 0"},
      {"PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 3\n Multiply\n Add\n StoreLocal 9" + add,
       "bad byte code at 32: local variable index"},
      {"PushByte 1\n PushLocal 1\n PushLocal 2\n PushByte 3\n Multiply\n Add\n Add\n Return", "15"},
      {"PushLocal 2\n PushByte 3\n Multiply\n Add\n StoreLocal 0" + add, "bad byte code at 27: stack underflow"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal k\n NewLocal u\n NewLocal w\n PushByte 4\n"
                                " StoreLocal 2\n PushByte 2\n StoreLocal 1\n PushString \"s\"\n StoreLocal0\n" +
                                c.body + "\n";
    ExpectSameOnBothPaths(program, c.expect, c.body);
  }
}

TEST_F(InterpTest, LocalsHoldingNoObjectSelectedForAFieldRaiseAsOnTheGeneralPath) {
  // A selected local's field is read, referenced or stored as an object's whose id is never 0:
  // a local that holds no object (0, undefined, another int, a string, an array) must raise the
  // select's own error, and the steps after it see an undefined field, as on the general path.
  const struct {
    const char *value;  // the local's value, pushed before it is stored ("" for none)
    const char *error;  // the select's
  } values[] = {
      {"PushZero", "int is not a field object"},       {"", "undefined is not a field object"},
      {"PushByte 5", "int is not a field object"},     {"PushString \"s\"", "string is not a field object"},
      {"PushNewArray", "array is not a field object"},
  };
  const struct {
    const char *body;
    const char *later;  // the last error when a later step raises one too ("": the select's)
  } uses[] = {
      {"SelectLocalObject 0\n PushField f\n Return", ""},
      {"PushByte 1\n SelectLocalObject 0\n RefField f\n StoreRef\n PushByte 2\n Return", ""},
      {"SelectLocalObject 0\n RefField f\n Increment\n StoreRef\n PushByte 2\n Return",
       "++ must be applied to an int (applied to undefined)"},
      {"SelectLocalObject 0\n PushField f\n PushZero\n LessEqual\n JumpIfFalse 2\n PushByte 3\n Return",
       "cannot cast undefined to bool"},
  };
  for (const auto &v : values) {
    for (const auto &u : uses) {
      const std::string body = std::string(v.value) + (*v.value ? "\n StoreLocal0\n " : "") + u.body;
      ExpectSameOnBothPaths("main:\n CheckNoExtraArgs\n NewLocal e\n " + body + "\n", *u.later ? u.later : v.error,
                            body);
    }
  }
}

TEST_F(InterpTest, SelfFieldsWrittenBackActAsTheirOpcodes) {
  // An int field of self changed by an int local and stored back into the same field
  // (`self.f = self.f + k`) changes the field at once; every other mix takes the single opcodes.
  // Self is level; locals: k 0 (3), w 1 ("s"); fields f 10 and g 20, the last store g's. The
  // cases read f after the store, and some leave a 1 below, so that a stack left one slot off or
  // a store into another field shows in the result.
  const std::string back = "\n StoreSelfField f\n PushSelfField f\n Return";
  const std::string op = "PushSelfField f\n PushLocal0\n ";
  const BodyCase cases[] = {
      {op + "Add" + back, "13"},
      {"PushSelfField f\n PushLocal 0\n Subtract" + back, "7"},
      {op + "Multiply" + back, "30"},
      {op + "BitXor" + back, "9"},
      {op + "Modulo" + back, "1"},
      {"PushZero\n StoreLocal0\n " + op + "Modulo" + back, "divide by 0"},
      {"PushInt 2147483647\n StoreSelfField f\n " + op + "Add" + back, "-2147483646"},
      {"PushByte 1\n " + op + "Add\n StoreSelfField f\n PushSelfField f\n Add\n Return", "14"},
      // another field stored, a compare, an operation not stored, and a store after the step that
      // relies on the field registers
      {op + "Add\n StoreSelfField g\n PushSelfField g\n PushSelfField f\n Add\n Return", "23"},
      {op + "Less" + back, "0"},
      {op + "Add\n Return", "13"},
      {op + "Add\n StoreSelfField f\n PushByte 9\n StoreRef\n PushSelfField f\n PushSelfField g\n Add\n Return", "29"},
      // a local or a field of another type, and a local the frame lacks
      {"PushSelfField f\n PushLocal 1\n Add" + back, "10s"},
      {"PushFloat 1.5\n StoreSelfField f\n " + op + "Add" + back, "4.5"},
      {"PushString \"t\"\n StoreSelfField f\n " + op + "Add" + back, "t3"},
      {"PushSelfField f\n PushLocal 9\n Add" + back, "bad byte code at 28: local variable index"},
      // in a method without locals, whose caller's int local lies where its local 0 would
      {"PushCallMark\n PushLevel\n CallOn m\n Return\nm:\n CheckNoExtraArgs\n " + op + "Add" + back,
       "bad byte code at 37: local variable index"},
  };
  for (const auto &c : cases) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal w\n NewLocal k\n PushString \"s\"\n StoreLocal 1\n"
                                " PushByte 3\n StoreLocal0\n PushByte 10\n StoreSelfField f\n PushByte 20\n"
                                " StoreSelfField g\n" +
                                c.body + "\n";
    ExpectSameOnBothPaths(program, c.expect, c.body);
  }
}

TEST_F(InterpTest, ThirdIntLocalsAfterTwoActAsTheirOpcodes) {
  // Two int locals' operation, then a third local's short push and another operation (`a * b + c`),
  // run as one step when the third is an int and the operation cannot raise; every other mix, and a
  // long push, takes the single opcodes. Locals: z 0, g 1, c 2, b 3, a 4, u 5; z holds 0, g 0.5,
  // c 5, b 7, a 6, u nothing. The cases leave a 1 below and add the result to it, so that a stack
  // left one slot off shows.
  const std::string locals = "NewLocal u\n NewLocal a\n NewLocal b\n NewLocal c\n NewLocal g\n NewLocal z\n";
  const std::string set = "PushByte 6\n StoreLocal 4\n PushByte 7\n StoreLocal 3\n PushByte 5\n StoreLocal 2\n"
                          " PushFloat 0.5\n StoreLocal 1\n PushZero\n StoreLocal0\n";
  const std::string two = "PushByte 1\n PushLocal 4\n PushLocal 3\n Multiply\n PushLocal";
  const BodyCase cases[] = {
      {locals + set + two + "2\n Add\n Add\n Return", "48"},
      {locals + set + two + "2\n Subtract\n Add\n Return", "38"},
      {locals + set + two + "2\n Multiply\n Add\n Return", "211"},
      {locals + set + two + "2\n BitAnd\n Add\n Return", "1"},
      {locals + set + two + "2\n BitOr\n Add\n Return", "48"},
      {locals + set + two + "2\n BitXor\n Add\n Return", "48"},
      {locals + set + two + "2\n Modulo\n Add\n Return", "3"},
      {locals + set + "PushInt 2147483647\n StoreLocal 4\n " + two + "2\n Add\n Add\n Return", "2147483647"},
      // the third of another type, missing, a divisor of 0, and a local the frame lacks
      {locals + set + two + "1\n Add\n Add\n Return", "43.5"},
      {locals + set + two + "5\n Add\n Return", "pair '42' and 'undefined' has unmatching types 'int' and 'undefined'"},
      {locals + set + two + "0\n Modulo\n Return", "divide by 0"},
      {"NewLocal a\n NewLocal b\n PushByte 6\n StoreLocal 1\n PushByte 7\n StoreLocal0\n PushByte 1\n PushLocal 1\n"
       " PushLocal0\n Multiply\n PushLocal5\n Add\n Add\n Return",
       "bad byte code at 20: local variable index"},
      // the result stored, returned and compared; other operations, and the long push
      {locals + set + two + "2\n Add\n StoreLocal 0\n PushLocal0\n Add\n Return", "48"},
      {locals + set + "PushLocal 4\n PushLocal 3\n Multiply\n PushLocal2\n Add\n Return", "47"},
      {locals + set + two + "2\n Less\n JumpIfFalse ge\n PushByte 9\n Return\nge:\n PushByte 8\n Add\n Return", "9"},
      {locals + set + two + "2\n Divide\n Add\n Return", "9.4"},
      {locals + set + two + "2\n ShiftRight\n Add\n Return", "2"},
      {locals + set + two + "2\n Return", "5"},
      {locals + set + two + " 2\n Add\n Add\n Return", "48"},
  };
  for (const auto &c : cases) ExpectSameOnBothPaths("main:\n CheckNoExtraArgs\n " + c.body + "\n", c.expect, c.body);
}

}  // namespace

namespace {

// The script's int result of a fused operation's opcode (wrapping, as 32-bit two's complement), or
// the error its handler raises.
std::string IntOperationResult(const std::string &op, int32_t a, int32_t b) {
  const uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
  if (op == "Add") return std::to_string((int32_t)(ua + ub));
  if (op == "Subtract") return std::to_string((int32_t)(ua - ub));
  if (op == "Multiply") return std::to_string((int32_t)(ua * ub));
  if (op == "BitAnd") return std::to_string(a & b);
  if (op == "BitOr") return std::to_string(a | b);
  if (op == "BitXor") return std::to_string(a ^ b);
  if (b == 0) return "divide by 0";
  return std::to_string(b == -1 ? 0 : a % b);
}

bool IntCompareResult(const std::string &op, int32_t a, int32_t b) {
  if (op == "Equal") return a == b;
  if (op == "NotEqual") return a != b;
  if (op == "Less") return a < b;
  if (op == "Greater") return a > b;
  if (op == "LessEqual") return a <= b;
  return a >= b;
}

// The shortest push of an int constant, or with `wide` always OP_PushInt (each records its own form).
std::string IntConstantPush(int32_t k, bool wide) {
  if (wide) return "PushInt " + std::to_string(k);
  if (k == 0) return "PushZero";
  if (k > 0 && k < 256) return "PushByte " + std::to_string(k);
  if (k < 0 && k > -256) return "PushNegByte " + std::to_string(-(int64_t)k);
  if (k > 0 && k < 65536) return "PushUShort " + std::to_string(k);
  if (k < 0 && k > -65536) return "PushNegUShort " + std::to_string(-(int64_t)k);
  return "PushInt " + std::to_string(k);
}

TEST_F(InterpTest, FusedIntStepsTellEveryOperationApart) {
  // Each fused int step tells the operations and compares apart by their opcodes: every one, at
  // every such step, against its opcode's own result (wrapped to 32 bits), with the fast paths on
  // and off. A step that takes one opcode for another, or drops a wrap, shows here.
  const char *const operations[] = {"Add", "Subtract", "Multiply", "BitAnd", "BitOr", "BitXor", "Modulo"};
  const char *const compares[] = {"Equal", "NotEqual", "Less", "Greater", "LessEqual", "GreaterEqual"};
  const struct {
    int32_t a, k;
  } pairs[] = {{7, 3},       {-7, 3}, {7, -1}, {2147483647, 1}, {INT32_MIN, -1}, {65536, 65536}, {-2147483647, 300},
               {300, 65535}, {0, 0},  {5, 5}};
  const int32_t below = 1000003;  // the value below, or the third local
  const auto push = [](int32_t v) { return " PushInt " + std::to_string(v) + "\n"; };
  const auto set = [&](int32_t v, const char *store) { return push(v) + " " + store + "\n"; };
  const std::string jump = "\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return";
  for (const auto &p : pairs) {
    const std::string oneLocal = "NewLocal a\n" + set(p.a, "StoreLocal0");
    const std::string twoLocals = "NewLocal a\n NewLocal k\n" + set(p.a, "StoreLocal 1") + set(p.k, "StoreLocal0");
    const std::string threeLocals = "NewLocal c\n NewLocal a\n NewLocal k\n" + set(below, "StoreLocal 2") +
                                    set(p.a, "StoreLocal 1") + set(p.k, "StoreLocal0");
    for (const std::string op : operations) {
      const std::string r = IntOperationResult(op, p.a, p.k);
      const bool raises = r == "divide by 0";
      std::vector<std::pair<std::string, std::string>> cases;  // body, expected
      for (const bool wide : {false, true}) {
        const std::string k = IntConstantPush(p.k, wide);
        cases.push_back({oneLocal + " PushLocal0\n " + k + "\n " + op + "\n Return", r});
        cases.push_back({oneLocal + " PushLocal0\n " + k + "\n " + op + "\n StoreLocal0\n PushLocal0\n Return", r});
      }
      cases.push_back({twoLocals + " PushLocal 1\n PushLocal0\n " + op + "\n Return", r});
      cases.push_back({twoLocals + " PushLocal 1\n PushLocal0\n " + op + "\n StoreLocal0\n PushLocal0\n Return", r});
      if (!raises) {
        const int32_t v = std::stoi(r);
        for (const std::string op2 : operations) {
          // The sum below taken with the result (`s + i * 2`), and the result with a third local.
          const std::string k = IntConstantPush(p.k, false);
          const std::string rb = IntOperationResult(op2, below, v);
          cases.push_back({oneLocal + push(below) + " PushLocal0\n " + k + "\n " + op + "\n " + op2 + "\n Return", rb});
          cases.push_back({oneLocal + push(below) + " PushLocal0\n " + k + "\n " + op + "\n " + op2 +
                               "\n StoreLocal0\n PushLocal0\n Return",
                           rb});
          cases.push_back({threeLocals + " PushLocal 1\n PushLocal0\n " + op + "\n PushLocal2\n " + op2 + "\n Return",
                           IntOperationResult(op2, v, below)});
        }
      }
      for (const auto &[body, expect] : cases)
        ExpectSameOnBothPaths("main:\n CheckNoExtraArgs\n " + body + "\n", expect, body);
    }
    for (const std::string cmp : compares) {
      const std::string r = IntCompareResult(cmp, p.a, p.k) ? "1" : "2";
      for (const bool wide : {false, true}) {
        const std::string body = oneLocal + " PushLocal0\n " + IntConstantPush(p.k, wide) + "\n " + cmp + jump;
        ExpectSameOnBothPaths("main:\n CheckNoExtraArgs\n " + body + "\n", r, body);
      }
      const std::string body = twoLocals + " PushLocal 1\n PushLocal0\n " + cmp + jump;
      ExpectSameOnBothPaths("main:\n CheckNoExtraArgs\n " + body + "\n", r, body);
    }
  }
}

TEST_F(InterpTest, ByteOperationRecordsNameTheirOperation) {
  // A local's operation with a byte has a record for each operation and for what follows it, and
  // runs the operation the record names: every operation in every such record, by bytes and values
  // that wrap at 32 bits, against its opcode's own result with the fast paths on and off. A record
  // that names another operation, or a step that jumps to another's, shows here.
  const struct {
    const char *name;
    uint8_t op;
  } operations[] = {{"Add", OP_Add},       {"Subtract", OP_Subtract}, {"Multiply", OP_Multiply}, {"Modulo", OP_Modulo},
                    {"BitAnd", OP_BitAnd}, {"BitOr", OP_BitOr},       {"BitXor", OP_BitXor}};
  const int32_t values[] = {7, -7, 2147483647, INT32_MIN, 1 << 30};
  const int32_t bytes[] = {3, 255};
  const int32_t below = -1000003;
  const std::string tail[] = {"\n Return", "\n StoreLocal0\n PushLocal0\n Return"};
  const auto check = [&](const std::string &body, scr_push_form_t form, const std::string &expect) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal a\n " + body + "\n";
    ExpectSameOnBothPaths(program, expect, body);
    Fresh();
    asm_.Load(program);
    EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at")), (int)form) << body;
  };
  for (const int32_t a : values) {
    const std::string local = "PushInt " + std::to_string(a) + "\n StoreLocal0\n";
    for (const int32_t b : bytes) {
      const std::string k = " PushByte " + std::to_string(b) + "\n ";
      for (const auto &o : operations) {
        const std::string r = IntOperationResult(o.name, a, b);
        const std::string head = local + " PushLocal0\nat:\n" + k + o.name;
        check(head + tail[0], ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, o.op), r);
        check(head + tail[1], ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_STORE, o.op), r);
        for (const auto &o2 : operations) {
          const std::string withBelow =
              local + " PushInt " + std::to_string(below) + "\n PushLocal0\nat:\n" + k + o.name + "\n " + o2.name;
          const std::string rb = IntOperationResult(o2.name, below, std::stoi(r));
          check(withBelow + tail[0], ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW, o.op), rb);
          check(withBelow + tail[1], ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW_STORE, o.op), rb);
        }
      }
    }
    // % by a byte 0 has no such record: its handler raises, where the single opcodes do (then the
    // operation below raises on the undefined result).
    const std::string zero = local + " PushLocal0\nat:\n PushByte 0\n Modulo";
    const std::string zeroBelow = local + " PushByte 9\n PushLocal0\nat:\n PushByte 0\n Modulo\n Add";
    for (const std::string &t : tail) {
      check(zero + t, SCR_PUSH_FORM_NONE, "divide by 0");
      check(zeroBelow + t, SCR_PUSH_FORM_NONE, "pair '9' and 'undefined' has unmatching types 'int' and 'undefined'");
    }
  }

  // A patch of the operation or of its byte records the push again.
  const struct {
    uint32_t word;  // at `at`: the byte's push, its byte, the operation, the return
    scr_push_form_t form;
    const char *result;
  } patches[] = {
      {(uint32_t)OP_PushByte | 2u << 8 | (uint32_t)OP_Subtract << 16 | (uint32_t)OP_Return << 24,
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, OP_Subtract), "5"},
      {(uint32_t)OP_PushByte | 2u << 8 | (uint32_t)OP_BitXor << 16 | (uint32_t)OP_Return << 24,
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, OP_BitXor), "5"},
      {(uint32_t)OP_PushByte | 0u << 8 | (uint32_t)OP_Modulo << 16 | (uint32_t)OP_Return << 24, SCR_PUSH_FORM_NONE,
       "divide by 0"},
      {(uint32_t)OP_PushByte | 4u << 8 | (uint32_t)OP_Modulo << 16 | (uint32_t)OP_Return << 24,
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, OP_Modulo), "3"},
  };
  for (const auto &p : patches) {
    std::string errorPos[2];
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(p.result) + (fast ? " (fast paths)" : " (general paths)"));
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n NewLocal a\n PushByte 7\n StoreLocal0\n PushLocal0\nat:\n PushByte 2\n"
                " Add\n Return\n");
      const uint32_t at = asm_.Handle("at");
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)SCR_PUSH_FORM_BYTE_OP);
      EXPECT_EQ(RunForDebugString(), "9");
      Scr_PatchProgramWord(kInst, at, p.word);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)p.form);
      std::string got;
      vkfixture::CaptureOutput([&] { EngineError([&] { got = RunForDebugString(); }); });
      EXPECT_EQ(*State().lastRuntimeError ? std::string(State().lastRuntimeError) : got, p.result);
      errorPos[fast] = std::to_string(State().lastRuntimeErrorPos);
      g_scrFastPaths = true;
    }
    EXPECT_EQ(errorPos[1], errorPos[0]) << p.result;
  }
}

TEST_F(InterpTest, TwoLocalRecordsNameTheirOperation) {
  // A local's push before another's and an int operation has a record for each operation and for what
  // follows it (a store into a local, a return, anything else), a compare and its jump records of
  // their own: each runs what its record names, against the opcodes' own result with the fast paths on
  // and off. Operands that are no ints, a % its handler raises on or refuses, and a local the frame
  // lacks run the handlers. Locals: a (1) and b (0), the second push b's.
  const struct {
    const char *name;
    uint8_t op;
  } operations[] = {{"Add", OP_Add},       {"Subtract", OP_Subtract}, {"Multiply", OP_Multiply}, {"Modulo", OP_Modulo},
                    {"BitAnd", OP_BitAnd}, {"BitOr", OP_BitOr},       {"BitXor", OP_BitXor}};
  const char *const compares[] = {"Equal", "NotEqual", "Less", "Greater", "LessEqual", "GreaterEqual"};
  const struct {
    int32_t a, b;
  } pairs[] = {{7, 3}, {-7, 3}, {2147483647, 2}, {INT32_MIN, -1}, {1 << 30, 0}, {-1000003, 65537}, {5, 5}};
  const auto locals = [](const std::string &a, const std::string &b) {
    return "NewLocal a\n NewLocal b\n " + a + "\n StoreLocal 1\n " + b + "\n StoreLocal0\n PushLocal 1\nat:\n ";
  };
  const auto check = [&](const std::string &body, scr_push_form_t form, const std::string &expect) {
    const std::string program = "main:\n CheckNoExtraArgs\n " + body + "\n";
    ExpectSameOnBothPaths(program, expect, body);
    Fresh();
    asm_.Load(program);
    EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at")), (int)form) << body;
  };
  const std::string jump = "\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return";
  for (const auto &p : pairs) {
    const std::string head = locals("PushInt " + std::to_string(p.a), "PushInt " + std::to_string(p.b));
    for (const char *second : {"PushLocal0", "PushLocal 0"}) {
      for (const auto &o : operations) {
        const std::string r = IntOperationResult(o.name, p.a, p.b);
        const bool raises = r == "divide by 0";
        const std::string body = head + second + "\n " + o.name;
        check(body + "\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, o.op), r);
        check(body + "\n StoreLocal0\n PushLocal0\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_STORE, o.op), r);
        check(body + "\n StoreLocal 1\n PushLocal 1\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_STORE, o.op), r);
        // The result left for what follows: a byte, or a third local's operation (after a % by 0, the
        // handler's undefined result).
        const auto undefinedWith = [](int32_t v) {
          return "pair 'undefined' and '" + std::to_string(v) + "' has unmatching types 'undefined' and 'int'";
        };
        check(body + "\n PushByte 1\n Add\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP, o.op),
              raises ? undefinedWith(1) : IntOperationResult("Add", std::stoi(r), 1));
        check(body + "\n PushLocal 1\n BitXor\n Return", ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP, o.op),
              raises ? undefinedWith(p.a) : IntOperationResult("BitXor", std::stoi(r), p.a));
      }
      for (const char *cmp : compares) {
        const scr_push_form_t form =
            std::string(cmp) == "Less" ? SCR_PUSH_FORM_LOCAL_LESS_JUMP : SCR_PUSH_FORM_LOCAL_COMPARE_JUMP;
        check(head + second + "\n " + cmp + jump, form, IntCompareResult(cmp, p.a, p.b) ? "1" : "2");
      }
    }
  }
  // A string on either side: the handlers' concatenation and compare.
  check(locals("PushString \"s\"", "PushByte 3") + "PushLocal0\n Add\n Return",
        ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Add), "s3");
  check(locals("PushByte 3", "PushString \"s\"") + "PushLocal0\n Add\n StoreLocal 1\n PushLocal 1\n Return",
        ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_STORE, OP_Add), "3s");
  check(locals("PushString \"s\"", "PushString \"s\"") + "PushLocal0\n Equal" + jump, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,
        "1");
  // An int result stored over a string (released) and a third local that is no int.
  check(locals("PushByte 3", "PushString \"s\"") + "PushLocal 1\n Multiply\n StoreLocal0\n PushLocal0\n Return",
        ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_STORE, OP_Multiply), "9");
  check(locals("PushByte 3", "PushString \"s\"") + "PushLocal 1\n Multiply\n PushLocal0\n Add\n Return",
        ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP, OP_Multiply), "9s");
  // An element stored at once into a local, among these forms: a key that is no int nor string is
  // the handler's error, on both paths.
  check("NewLocal a\n NewLocal f\n PushNewArray\n StoreLocal 1\n PushFloat 0.5\n StoreLocal0\n PushLocal0\nat:\n"
        " PushLocalElement 1\n StoreLocal0\n PushLocal0\n Return",
        SCR_PUSH_FORM_ELEMENT_STORE, "float is not an array index");
  // A second local or a store the frame lacks: the handlers' errors, at the same positions on both paths.
  for (const std::string &tail : {std::string("PushLocal 9\n Add\n Return"), std::string("PushLocal 9\n Less") + jump,
                                  std::string("PushLocal0\n Add\n StoreLocal 9\n PushLocal0\n Return")}) {
    const std::string body = locals("PushByte 3", "PushByte 4") + tail;
    std::string errors[2];
    for (const bool fast : {true, false}) {
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n " + body + "\n");
      vkfixture::CaptureOutput([&] { EngineError([&] { RunForDebugString(); }); });
      errors[fast] = std::string(State().lastRuntimeError) + " @ " + std::to_string(State().lastRuntimeErrorPos);
      g_scrFastPaths = true;
    }
    EXPECT_NE(errors[1].substr(0, 3), " @ ") << body;
    EXPECT_EQ(errors[1], errors[0]) << body;
  }

  // A patch of the operation or of what follows it records the push again.
  const struct {
    uint32_t word;  // at `at`: the second push, the operation, then two bytes
    scr_push_form_t form;
    const char *result;
  } patches[] = {
      {(uint32_t)OP_PushLocal0 | (uint32_t)OP_Subtract << 8 | (uint32_t)OP_Return << 16 | (uint32_t)OP_Nop << 24,
       ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Subtract), "5"},
      {(uint32_t)OP_PushLocal0 | (uint32_t)OP_Modulo << 8 | (uint32_t)OP_StoreLocal0 << 16 |
           (uint32_t)OP_PushLocal0 << 24,
       ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_STORE, OP_Modulo), "1"},
      {(uint32_t)OP_PushLocal0 | (uint32_t)OP_BitXor << 8 | (uint32_t)OP_PushLocal0 << 16 | (uint32_t)OP_Add << 24,
       ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP, OP_BitXor), "7"},
  };
  for (const auto &p : patches) {
    SCOPED_TRACE(p.result);
    for (const bool fast : {true, false}) {
      Fresh();
      g_scrFastPaths = fast;
      asm_.Load("main:\n CheckNoExtraArgs\n " + locals("PushByte 7", "PushByte 2") +
                "PushLocal0\n Add\n Return\n Nop\n Return\n Add\n Return\n");
      const uint32_t at = asm_.Handle("at");
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Add));
      EXPECT_EQ(RunForDebugString(), "9");
      Scr_PatchProgramWord(kInst, at, p.word);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, at), (int)p.form);
      EXPECT_EQ(RunForDebugString(), p.result);
      g_scrFastPaths = true;
    }
  }
}

}  // namespace

TEST_F(InterpTest, FusedFormsActAsTheirOpcodesFromEveryLocalPush) {
  // The fused forms that every local push shares, taken from each push opcode (@ in a body): the short pushes
  // of locals 0 to 5, the long push of a low and of a high local. Locals: x0 to x6 (the pushed one
  // among them), a 7 (an array: a["k"] 5, a[0] 5, a[1] 6) and y 8; the pushed local holds 3 or "k",
  // y 1 or "s". A push that jumped with another local, or left the stack one slot off, shows in the
  // result.
  struct FormCase {
    const char *value, *y;
    std::string body;  // the push, then "at:" and what follows it
    scr_push_form_t form;
    const char *result;
  };
  const std::string kThen = "\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return";  // a compare's jump
  const FormCase cases[] = {
      // a string or an int local as a local array's key, read and written
      {"PushString \"k\"", "PushByte 1", "@\nat:\n PushLocalElement 7\n Return", SCR_PUSH_FORM_STRING_KEY, "5"},
      {"PushString \"k\"", "PushByte 1",
       "PushByte 9\n @\nat:\n RefLocalElement 7\n StoreRef\n PushString \"k\"\n PushLocalElement 7\n Return",
       SCR_PUSH_FORM_STRING_KEY, "9"},
      {"PushByte 1", "PushByte 1", "@\nat:\n PushLocalElement 7\n Return", SCR_PUSH_FORM_STRING_KEY, "6"},
      // a second local: an operation, an element under it as its key, a compare and its jump
      {"PushByte 3", "PushByte 1", "@\nat:\n PushLocal 8\n Subtract\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, OP_Subtract), "2"},
      {"PushByte 3", "PushByte 1", "@\nat:\n PushLocal 8\n PushLocalElement 7\n Add\n Return",
       SCR_PUSH_FORM_SECOND_LOCAL, "9"},
      {"PushByte 3", "PushByte 1", "@\nat:\n PushLocal 8\n Greater" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "1"},
      // every compare with a second local, either way, with a negative side; the second not an int
      // (the compare's own result or error) and the first not an int
      {"PushByte 3", "PushByte 1", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "2"},
      {"PushByte 3", "PushByte 4", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "1"},
      {"PushByte 3", "PushNegByte 4", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "2"},
      {"PushNegByte 5", "PushNegByte 4", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "1"},
      {"PushByte 3", "PushByte 4", "@\nat:\n PushLocal 8\n Greater" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "2"},
      {"PushByte 3", "PushByte 3", "@\nat:\n PushLocal 8\n Equal" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "1"},
      {"PushByte 3", "PushByte 4", "@\nat:\n PushLocal 8\n Equal" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "2"},
      {"PushByte 3", "PushByte 3", "@\nat:\n PushLocal 8\n NotEqual" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "2"},
      {"PushByte 3", "PushByte 3", "@\nat:\n PushLocal 8\n LessEqual" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "1"},
      {"PushByte 3", "PushByte 2", "@\nat:\n PushLocal 8\n LessEqual" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP, "2"},
      {"PushByte 3", "PushByte 3", "@\nat:\n PushLocal 8\n GreaterEqual" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,
       "1"},
      {"PushByte 3", "PushByte 4", "@\nat:\n PushLocal 8\n GreaterEqual" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,
       "2"},
      {"PushByte 3", "PushFloat 3.5", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "1"},
      {"PushByte 3", "PushString \"s\"", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP,
       "cannot cast undefined to bool"},
      {"PushByte 3", "PushString \"s\"", "@\nat:\n PushLocal 8\n Equal" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,
       "cannot cast undefined to bool"},
      {"PushString \"k\"", "PushString \"k\"", "@\nat:\n PushLocal 8\n Equal" + kThen, SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,
       "1"},
      {"PushFloat 0.5", "PushByte 1", "@\nat:\n PushLocal 8\n Less" + kThen, SCR_PUSH_FORM_LOCAL_LESS_JUMP, "1"},
      // a compare with the size of the array
      {"PushByte 3", "PushByte 1",
       "@\nat:\n PushLocal 7\n Size\n Less\n JumpIfFalse no\n PushByte 1\n Return\nno:\n PushByte 2\n Return",
       SCR_PUSH_FORM_SIZE_COMPARE_JUMP, "2"},
      // a byte's operation stored into a local that holds a string (its old value released), alone
      // and with the value below
      {"PushByte 3", "PushString \"s\"", "@\nat:\n PushByte 2\n Multiply\n StoreLocal 8\n PushLocal 8\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_STORE, OP_Multiply), "6"},
      {"PushByte 3", "PushString \"s\"",
       "PushByte 1\n @\nat:\n PushByte 2\n Multiply\n Add\n StoreLocal 8\n PushLocal 8\n Return",
       ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_BELOW_STORE, OP_Multiply), "7"},
  };
  const struct {
    int local;
    const char *push;
  } pushes[] = {{0, "PushLocal0"}, {1, "PushLocal1"}, {2, "PushLocal2"},  {3, "PushLocal3"},
                {4, "PushLocal4"}, {5, "PushLocal5"}, {2, "PushLocal 2"}, {6, "PushLocal 6"}};
  for (const auto &p : pushes) {
    for (const auto &c : cases) {
      std::string body = c.body;
      body.replace(body.find('@'), 1, p.push);
      const std::string program = "main:\n CheckNoExtraArgs\n NewLocal y\n NewLocal a\n NewLocal x6\n NewLocal x5\n"
                                  " NewLocal x4\n NewLocal x3\n NewLocal x2\n NewLocal x1\n NewLocal x0\n"
                                  " PushNewArray\n StoreLocal 7\n PushByte 5\n PushString \"k\"\n RefLocalElement 7\n"
                                  " StoreRef\n PushByte 5\n PushZero\n RefLocalElement 7\n StoreRef\n PushByte 6\n"
                                  " PushByte 1\n RefLocalElement 7\n StoreRef\n " +
                                  std::string(c.y) + "\n StoreLocal 8\n " + c.value + "\n StoreLocal " +
                                  std::to_string(p.local) + "\n " + body + "\n";
      const std::string label = std::string(p.push) + ": " + body;
      ExpectSameOnBothPaths(program, c.result, label);
      Fresh();
      asm_.Load(program);
      EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at")), (int)c.form) << label;
    }
  }
  // A compare with a second local past the frame's locals: the second push raises its error, at its
  // own position (which the first push's length moves). In a callee, whose slot below is the caller's
  // int local: a missing index check would compare with it.
  for (const char *push : {"PushLocal0", "PushLocal 0"}) {
    const std::string program = "main:\n CheckNoExtraArgs\n NewLocal c\n PushByte 7\n StoreLocal0\n PushCallMark\n"
                                " PushByte 3\n Call f\n Return\n"
                                "f:\n NewParamLocal n\n CheckNoExtraArgs\n " +
                                std::string(push) + "\nat:\n PushLocal 1\n Less" + kThen + "\n";
    run_trace_t traces[2];
    RunOnBothPaths(program, traces);
    EXPECT_EQ(traces[1], traces[0]) << push;
    EXPECT_NE(traces[1].error.find("local variable index"), std::string::npos) << push << ": " << traces[1];
    Fresh();
    asm_.Load(program);
    EXPECT_EQ((int)Scr_PushFormAt(kInst, asm_.Handle("at")), (int)SCR_PUSH_FORM_LOCAL_LESS_JUMP) << push;
  }
}
