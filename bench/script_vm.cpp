// The script interpreter against Lua 5.4 on the same small programs, measured in the same run:
// recursive fib(27), a 10-million-step counting loop, string concatenation in a loop, array fill
// and sum, and short-lived threads. Compare each BM_Scr_* with its BM_Lua_* twin.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/script/scr_asm.h"
#include "../tests/script/scr_shared.h"
#include "script/scr_local.h"
#include "script/script_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kCount = 10000000;
constexpr int kConcat = 1000000;
// The variable store holds at most 262,141 children, so the array holds 250,000 elements and is
// filled and summed 4 times: 1,000,000 element writes and reads.
constexpr int kElements = 250000;
constexpr int kArrayPasses = 4;
constexpr int kThreads = 100000;

const std::string kProgram = std::string(kScrFibProgram) + R"(
fib27:
  CheckNoExtraArgs
  PushCallMark
  PushByte 27
  Call fib
  Return

count:
  CheckNoExtraArgs
  NewLocal i
  PushZero
  StoreLocal0
count_top:
  PushLocal0
  PushInt )" + std::to_string(kCount) +
                             R"(
  Less
  JumpIfFalse count_done
  RefLocal0
  Increment
  StoreRef
  LoopBack count_top
count_done:
  PushLocal0
  Return

concat:
  CheckNoExtraArgs
  NewLocal s
  NewLocal i
  PushZero
  StoreLocal0
concat_top:
  PushLocal0
  PushInt )" + std::to_string(kConcat) +
                             R"(
  Less
  JumpIfFalse concat_done
  PushString "name_"
  PushLocal0
  Add
  StoreLocal 1
  RefLocal0
  Increment
  StoreRef
  LoopBack concat_top
concat_done:
  PushLocal 1
  Return

arrays:
  CheckNoExtraArgs
  NewLocal a
  NewLocal sum
  NewLocal pass
  NewLocal i
  PushZero
  StoreLocal 2
  PushZero
  StoreLocal 1
pass_top:
  PushLocal 1
  PushByte )" + std::to_string(kArrayPasses) +
                             R"(
  Less
  JumpIfFalse arrays_done
  PushNewArray
  StoreLocal 3
  PushZero
  StoreLocal0
fill_top:
  PushLocal0
  PushInt )" + std::to_string(kElements) +
                             R"(
  Less
  JumpIfFalse fill_done
  PushLocal0
  PushLocal0
  RefLocalElement 3
  StoreRef
  RefLocal0
  Increment
  StoreRef
  LoopBack fill_top
fill_done:
  PushZero
  StoreLocal0
sum_top:
  PushLocal0
  PushInt )" + std::to_string(kElements) +
                             R"(
  Less
  JumpIfFalse sum_done
  PushLocal 2
  PushLocal0
  PushLocalElement 3
  Add
  StoreLocal 2
  RefLocal0
  Increment
  StoreRef
  LoopBack sum_top
sum_done:
  RefLocal 1
  Increment
  StoreRef
  LoopBack pass_top
arrays_done:
  PushLocal 2
  Return

child:
  NewParamLocal x
  CheckNoExtraArgs
  PushLocal0
  Return
threads:
  CheckNoExtraArgs
  NewLocal i
  PushZero
  StoreLocal0
threads_top:
  PushLocal0
  PushInt )" + std::to_string(kThreads) +
                             R"(
  Less
  JumpIfFalse threads_done
  PushLocal0
  Thread child 1
  Pop
  RefLocal0
  Increment
  StoreRef
  LoopBack threads_top
threads_done:
  PushLocal0
  Return
)";

const char *const kLuaProgram = R"(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function fib27() return fib(27) end
function count()
  local i = 0
  while i < )"
                                "10000000"
                                R"( do i = i + 1 end
  return i
end
function concat()
  local s
  for i = 0, )"
                                "999999"
                                R"( do s = "name_" .. i end
  return s
end
function arrays()
  local sum = 0
  for pass = 1, 4 do
    local a = {}
    for i = 0, 249999 do a[i] = i end
    for i = 0, 249999 do sum = sum + a[i] end
  end
  return sum
end
local function child(x) return x end
function threads()
  local create, resume = coroutine.create, coroutine.resume
  for i = 0, 99999 do resume(create(child), i) end
  return 100000
end
)";

ScrAsm *g_asm;

void SetupScript() {
  if (g_asm) return;
  ScrTestFreshInstance(kInst);
  g_asm = new ScrAsm(kInst);
  g_asm->Load(kProgram);
}

lua_State *Lua() {
  static lua_State *L = [] {
    lua_State *state = luaL_newstate();
    luaL_openlibs(state);
    if (luaL_dostring(state, kLuaProgram) != LUA_OK) {
      fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
      abort();
    }
    return state;
  }();
  return L;
}

void RunScript(benchmark::State &state, const char *label) {
  SetupScript();
  const uint32_t handle = g_asm->Handle(label);
  for (auto _ : state) {
    Scr_ExecThreadForResult(kInst, handle);
    benchmark::DoNotOptimize(Scr_StackTop(kInst)->u.intValue);
    Scr_ReleaseParams(kInst);
  }
  if (Scr_Inst(kInst).lastRuntimeError[0]) state.SkipWithError(Scr_Inst(kInst).lastRuntimeError);
}

void RunLua(benchmark::State &state, const char *name) {
  lua_State *L = Lua();
  for (auto _ : state) {
    lua_getglobal(L, name);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
}

// The same program with the interpreter's fast paths off: what each fast path gains, in one run.
void RunScriptGeneral(benchmark::State &state, const char *label) {
  g_scrFastPaths = false;
  RunScript(state, label);
  g_scrFastPaths = true;
}

void BM_Scr_Fib27(benchmark::State &state) { RunScript(state, "fib27"); }
void BM_ScrGeneral_Fib27(benchmark::State &state) { RunScriptGeneral(state, "fib27"); }
void BM_ScrGeneral_ArrayFillSum(benchmark::State &state) { RunScriptGeneral(state, "arrays"); }
void BM_ScrGeneral_Threads(benchmark::State &state) { RunScriptGeneral(state, "threads"); }
void BM_ScrGeneral_CountingLoop(benchmark::State &state) { RunScriptGeneral(state, "count"); }
void BM_Lua_Fib27(benchmark::State &state) { RunLua(state, "fib27"); }
void BM_Scr_CountingLoop(benchmark::State &state) { RunScript(state, "count"); }
void BM_Lua_CountingLoop(benchmark::State &state) { RunLua(state, "count"); }
void BM_Scr_StringConcat(benchmark::State &state) { RunScript(state, "concat"); }
void BM_Lua_StringConcat(benchmark::State &state) { RunLua(state, "concat"); }
// The store's memory: its table and the instance state around it are all it takes (nothing grows
// with the array or the threads).
void ReportStoreBytes(benchmark::State &state) {
  state.counters["store_bytes"] = benchmark::Counter((double)sizeof(scr_instance_state_t));
}
void BM_Scr_ArrayFillSum(benchmark::State &state) {
  RunScript(state, "arrays");
  ReportStoreBytes(state);
}
void BM_Lua_ArrayFillSum(benchmark::State &state) { RunLua(state, "arrays"); }
void BM_Scr_Threads(benchmark::State &state) {
  RunScript(state, "threads");
  ReportStoreBytes(state);
}
void BM_Lua_Threads(benchmark::State &state) { RunLua(state, "threads"); }

}  // namespace

BENCHMARK(BM_Scr_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scr_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scr_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scr_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scr_Threads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Threads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrGeneral_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrGeneral_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrGeneral_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrGeneral_Threads)->Unit(benchmark::kMillisecond);
