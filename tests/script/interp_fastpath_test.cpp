// The interpreter's own handlers for its hottest opcodes against the general ones: the same
// results, reference counts and errors whichever path an opcode takes.
#include "fixtures/fs_fixture.h"
#include "interp_fixture.h"

namespace {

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

}  // namespace
