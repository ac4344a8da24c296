#pragma once
// Pieces shared by the script tests, the script fuzz targets and the script benchmarks, so it
// includes no test framework: instance set-up and the byte code programs they all run.
#include <string>

#include "script/scr_local.h"
#include "script/script_public.h"

// Fresh strings and variables for one instance.
inline void ScrTestResetInstance(scr_instance_t inst) {
  Scr_InitStrings(inst);
  Scr_InitVariables(inst);
}

// Blocks of the instance's memory tree in use (strings and vectors live there): what a leak of
// either shows in.
inline int ScrTestMemoryTreeBlocksInUse(scr_instance_t inst) {
  int n = 0;
  for (int node = 1; node < MT_NODE_COUNT; node++) n += g_scrMemTree[inst].allocClass[node] != 0;
  return n;
}

// The store's layout for a scope: how far apart a fresh store hands out object ids and the
// multiplier of an object key's bucket (1 and 1: ids in order and the plain sum, where neighbouring
// objects' children and thread lists' keys share buckets). Both come back when the scope ends,
// however it ends.
class ScrStoreLayoutScope {
 public:
  ScrStoreLayoutScope(unsigned int idStride, unsigned int objectKeySpread)
      : keptStride_(g_scrObjectIdStride), keptSpread_(g_scrObjectKeySpread) {
    g_scrObjectIdStride = idStride;
    g_scrObjectKeySpread = objectKeySpread;
  }
  ~ScrStoreLayoutScope() {
    g_scrObjectIdStride = keptStride_;
    g_scrObjectKeySpread = keptSpread_;
  }
  ScrStoreLayoutScope(const ScrStoreLayoutScope &) = delete;
  ScrStoreLayoutScope &operator=(const ScrStoreLayoutScope &) = delete;

 private:
  unsigned int keptStride_, keptSpread_;
};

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

// A counted loop as `for` compiles it: local n starts at `from` (a push), and while it compares
// true (`compare`) with the constant `limit` (a push), `body` runs and `step` (Increment or
// Decrement) moves it. Local 0 takes the one-byte opcodes. Labels are made unique by `tag`.
inline std::string ScrCountedLoop(const std::string &tag, int n, const std::string &from, const std::string &compare,
                                  const std::string &limit, const std::string &step, const std::string &body) {
  const std::string local = n ? " " + std::to_string(n) + "\n" : "0\n";
  return "  " + from + "\n  StoreLocal" + local + tag + "_top:\n  PushLocal" + local + "  " + limit + "\n  " + compare +
         "\n  JumpIfFalse " + tag + "_done\n" + body + "  RefLocal" + local + "  " + step + "\n  StoreRef\n  LoopBack " +
         tag + "_top\n" + tag + "_done:\n";
}
