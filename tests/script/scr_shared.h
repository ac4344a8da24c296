#pragma once
// Pieces shared by the script tests, the script fuzz targets and the script benchmarks, so it
// includes no test framework: instance set-up and the byte code programs they all run.
#include "script/scr_local.h"
#include "script/script_public.h"

// Fresh strings and variables for one instance.
inline void ScrTestResetInstance(scr_instance_t inst) {
  Scr_InitStrings(inst);
  Scr_InitVariables(inst);
}

// A fresh instance with its root objects, as at a level start: no game variable, no live fields.
inline void ScrTestFreshInstance(scr_instance_t inst) {
  ScrTestResetInstance(inst);
  scr_instance_state_t &s = Scr_Inst(inst);
  s.varsActive = false;
  s.gameId = 0;
  Scr_ResetInstance(inst);
  Scr_AllocRootObjects(inst);
}

// Callees that go on with steps beyond a parameter test after their argument check: a second
// local, and a string stored into the parameter.
inline constexpr const char *kScrGrowAndStrungProgram = R"(
grow:
  NewParamLocal n
  CheckNoExtraArgs
  NewLocal y
  PushLocal 1
  StoreLocal0
  PushLocal0
  Return
strung:
  NewParamLocal n
  CheckNoExtraArgs
  PushString "s"
  StoreLocal0
  PushLocal0
  Return
)";

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
inline constexpr const char *kScrFibProgram = R"(
fib:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Less
  JumpIfFalse recurse
  PushLocal0
  Return
recurse:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call fib
  PushCallMark
  PushLocal0
  PushByte 2
  Subtract
  Call fib
  Add
  Return
)";
