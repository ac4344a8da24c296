#pragma once
// Set-up shared by the interpreter tests: a fresh server instance with its root objects, byte
// code from the assembler, and runners that start a function as the game does.
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "scr_asm.h"
#include "script_test_util.h"
#include "universal/universal_public.h"

// What one run of a program left: its result (or the engine error), the script error, its position
// and level, the output, the stack's depth and what "record" logged.
struct run_trace_t {
  std::string result, error, output;
  int errorPos = 0, errorLevel = 0, depth = 0;
  std::vector<std::string> log;
  bool operator==(const run_trace_t &o) const {
    return result == o.result && error == o.error && output == o.output && errorPos == o.errorPos &&
           errorLevel == o.errorLevel && depth == o.depth && log == o.log;
  }
};

inline std::ostream &operator<<(std::ostream &os, const run_trace_t &r) {
  return os << "result '" << r.result << "' error '" << r.error << "' at " << r.errorPos << " level " << r.errorLevel
            << " depth " << r.depth << " records " << r.log.size() << "\n"
            << r.output;
}

class InterpTest : public ::testing::Test {
 public:
  static constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
  // What the "record" built-in saw, as debug strings.
  static std::vector<std::string> &Log() {
    static std::vector<std::string> log;
    return log;
  }

 protected:
  void SetUp() override {
    Fresh();
    Log().clear();
    asm_.AddFunction("record", [] { Log().push_back(Scr_GetDebugString(kInst, 0)); });
  }
  void TearDown() override {
    Com_ResetErrorState();
    scrDebugSwitches[kInst] = scr_debug_switches_t{};
  }

  static void Fresh() {
    scrDebugSwitches[kInst] = scr_debug_switches_t{};
    ScrTestFreshInstance(kInst);
    Scr_ClearCanonicalNames(kInst);
    Scr_ResetLoopTimer(kInst);
    scr_instance_state_t &s = Scr_Inst(kInst);
    s.mapStart = false;
    s.lastRuntimeError[0] = 0;
    s.lastRuntimeErrorLevel = -1;
  }

  // Runs the function at `label` for its result (without arguments) and returns it; the result's
  // own reference is the caller's.
  scr_value_t RunForResult(const std::string &label = "main") {
    Scr_ExecThreadForResult(kInst, asm_.Handle(label));
    scr_value_t v = *Scr_StackTop(kInst);
    Scr_AddRefToValue(kInst, v.type, v.u);
    Scr_ReleaseParams(kInst);
    return v;
  }
  int RunForInt(const std::string &label = "main") {
    scr_value_t v = RunForResult(label);
    EXPECT_EQ(v.type, (unsigned)SCR_TYPE_INT) << Scr_TypeName(v.type);
    return v.u.intValue;
  }
  std::string RunForDebugString(const std::string &label = "main") {
    scr_value_t v = RunForResult(label);
    Scr_ToDebugString(kInst, &v);
    std::string text = Scr_StringIdToText((scr_string_t)v.u.stringValue, kInst);
    Scr_ReleaseValue(kInst, &v);
    return text;
  }

  // Runs fn under a recovery point and returns the engine error's message ("" when none).
  static std::string EngineError(const std::function<void()> &fn) {
    std::string message;
    try {
      RecoveryPoint point;
      fn();
    } catch (const com_error_exception_t &) {
      message = Com_GetErrorMessage();
      Com_ResetErrorState();
    }
    return message;
  }

  static const scr_instance_state_t &State() { return Scr_Inst(kInst); }

  // The program run from a fresh instance on the general paths (traces[0]) and with fast paths on
  // (traces[1]).
  void RunOnBothPaths(const std::string &program, run_trace_t traces[2]) {
    for (int fast = 0; fast < 2; fast++) {
      Fresh();
      Log().clear();
      g_scrFastPaths = fast != 0;
      asm_.Load(program);
      run_trace_t &r = traces[fast];
      std::string engineError;
      r.output = vkfixture::CaptureOutput([&] { engineError = EngineError([&] { r.result = RunForDebugString(); }); });
      if (!engineError.empty()) r.result = "engine error: " + engineError;
      r.error = State().lastRuntimeError;
      r.errorPos = State().lastRuntimeErrorPos;
      r.depth = Scr_StackDepth(kInst);
      r.log = Log();
      g_scrFastPaths = true;
    }
  }

  // The program run on both paths, which must leave the same trace; the fast path's result, or its
  // error when it raised one, must be expect. The fast path's trace is returned for further checks.
  run_trace_t ExpectSameOnBothPaths(const std::string &program, const std::string &expect, const std::string &label) {
    run_trace_t traces[2];
    RunOnBothPaths(program, traces);
    EXPECT_EQ(traces[1], traces[0]) << label;
    EXPECT_EQ(traces[1].error.empty() ? traces[1].result : traces[1].error, expect) << label << ": " << traces[1];
    return traces[1];
  }

  ScrAsm asm_{kInst};
};
