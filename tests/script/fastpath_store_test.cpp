// The interpreter's and the store's fast paths against their general paths: each small program
// runs with the fast paths on and again forced off, and the whole variable store, the free
// counts, the usage report, the log and the last error must come out the same.
#include <cstring>
#include <memory>

#include "fixtures/fs_fixture.h"
#include "waits_fixture.h"

namespace {

using vkfixture::CaptureOutput;

// A loop over local 0 from 0 to `count`, running `body` each time.
std::string Loop(const std::string &tag, int count, const std::string &body) {
  return ScrCountedLoop(tag, 0, "PushZero", "Less", "PushInt " + std::to_string(count), "Increment", body);
}

// Loop bodies: a[k] = v, and m = s + a[k], over locals.
std::string StoreElement(int v, int k, int a) {
  return "  PushLocal " + std::to_string(v) + "\n  PushLocal " + std::to_string(k) + "\n  RefLocalElement " +
         std::to_string(a) + "\n  StoreRef\n";
}
// a[i] = i op k, the constant pushed by kPush, with i local 0 and the array local a.
std::string OpIntoElement(const std::string &kPush, const std::string &op, int a = 1) {
  return "  PushLocal0\n  " + kPush + "\n  " + op + "\n  PushLocal0\n  RefLocalElement " + std::to_string(a) +
         "\n  StoreRef\n";
}
std::string SumElement(int s, int k, int a, int m) {
  return "  PushLocal " + std::to_string(s) + "\n  PushLocal " + std::to_string(k) + "\n  PushLocalElement " +
         std::to_string(a) + "\n  Add\n  StoreLocal " + std::to_string(m) + "\n";
}

// Locals of the array programs (the newest local is local 0): i 0, a 1, b 2, s 3, v 4; a is a new
// array, s is 0. They end by recording s and a's elements in order.
const std::string kArrayMain =
    "main:\n  CheckNoExtraArgs\n  NewLocal v\n  NewLocal s\n  NewLocal b\n  NewLocal a\n  NewLocal i\n"
    "  PushNewArray\n  StoreLocal 1\n  PushZero\n  StoreLocal 3\n";
const std::string kArrayEnd = "  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  PushLocal 1\n  CallBuiltin1 keys\n  Pop\n  End\n";
std::string Fill(const std::string &tag, int from, int to, int v = 0) {
  return ScrCountedLoop(tag, 0, "PushInt " + std::to_string(from), "Less", "PushInt " + std::to_string(to), "Increment",
                     StoreElement(v, 0, 1));
}
std::string Sum(const std::string &tag, int from, int to, int array = 1) {
  return ScrCountedLoop(tag, 0, "PushInt " + std::to_string(from), "Less", "PushInt " + std::to_string(to), "Increment",
                     SumElement(3, 0, array, 3));
}

// The key pair of cell i of 8 x 8 rows, as an element opcode takes them: i & 7 below i >> 3, and
// transposed.
const std::string kCell = "  PushLocal0\n  PushByte 7\n  BitAnd\n  PushLocal0\n  PushByte 3\n  ShiftRight\n";
const std::string kCellTransposed = "  PushLocal0\n  PushByte 3\n  ShiftRight\n  PushLocal0\n  PushByte 7\n  BitAnd\n";

// row[k] = local v, the row in local 1.
std::string StoreElement(int v, int k) {
  return "  PushLocal " + std::to_string(v) + "\n  PushInt " + std::to_string(k) +
         "\n  RefLocalElement 1\n  StoreRef\n";
}
// row[k] = the value PUSH pushes.
std::string PushedElement(const std::string &push, int k) {
  return "  " + push + "\n  PushByte " + std::to_string(k) + "\n  RefLocalElement 1\n  StoreRef\n";
}
// local = row[k], k through local 0.
std::string LocalOfElement(int k, int local) {
  return "  PushByte " + std::to_string(k) + "\n  StoreLocal0\n  PushLocal0\n  PushLocalElement 1\n  StoreLocal " +
         std::to_string(local) + "\n";
}
// main's opening for the frame cases: locals s0 .. s<structs - 1>, structs made one after another,
// each given fields g1 to g3 (10 k + j in struct k's gj), so that a frame made next meets its locals'
// buckets in chains of those fields.
std::string MainWithStructFields(int structs) {
  std::string p = "main:\n  CheckNoExtraArgs\n";
  for (int k = 0; k < structs; k++) p += "  NewLocal s" + std::to_string(k) + "\n";
  for (int k = 0; k < structs; k++) p += "  CallBuiltin0 newstruct\n  StoreLocal " + std::to_string(k) + "\n";
  for (int k = 0; k < structs; k++)
    for (int j = 1; j <= 3; j++)
      p += "  PushByte " + std::to_string(10 * k + j) + "\n  SelectLocalObject " + std::to_string(k) +
           "\n  RefField g" + std::to_string(j) + "\n  StoreRef\n";
  return p;
}

// row[0] .. row[14] = i, the row in local 1 and i in local 0.
const std::string kRowFill = []() {
  std::string fill;
  for (int y = 0; y < 15; y++) fill += StoreElement(0, y);
  return fill;
}();

const std::string kHelpers = std::string(kScrFibProgram) + kScrGrowAndStrungProgram + R"(
secwaiter:
  NewParamLocal t
  CheckNoExtraArgs
  PushLocal0
  Wait
  PushLocal0
  CallBuiltin1 record
  Pop
  End
waiter:
  NewParamLocal x
  CheckNoExtraArgs
  NewLocal y
  PushLocal0
  StoreLocal 1
  PushFloat 0.05
  Wait
  PushLocal 1
  CallBuiltin1 record
  Pop
  End
vecwaiter:
  NewParamLocal x
  CheckNoExtraArgs
  NewLocal a
  NewLocal b
  NewLocal c
  NewLocal d
  PushVector 1 2 3
  PushVector 1 1 3
  Add
  StoreLocal 3
  PushVector 1 2 3
  PushVector 1 1 2
  Add
  StoreLocal 2
  PushVector 1 2 3
  PushVector 1 1 1
  Add
  StoreLocal 1
  PushVector 1 2 3
  PushVector 1 1 0
  Add
  StoreLocal0
  PushZero
  StoreLocal 3
  PushZero
  StoreLocal 1
  PushFloat 0.05
  Wait
  PushLocal 4
  CallBuiltin1 record
  Pop
  End
ender:
  NewParamLocal x
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  PushFloat 0.1
  Wait
  PushLocal0
  CallBuiltin1 record
  Pop
  End
endonleaf:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  PushByte 2
  Less
  JumpIfFalse endonleaf_more
  PushString "stop"
  PushLevel
  Endon
  PushLocal0
  Return
endonleaf_more:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call endonleaf
  PushCallMark
  PushLocal0
  PushByte 2
  Subtract
  Call endonleaf
  Add
  Return
hearer:
  NewParamLocal x
  CheckNoExtraArgs
  NewLocal v
hearer_top:
  PushString "ping"
  PushLevel
  Waittill
  BindWaittillParam 0
  DropArgs
  PushLocal0
  PushLocal 1
  Add
  CallBuiltin1 record
  Pop
  Jump hearer_top
matcher:
  CheckNoExtraArgs
  PushByte 3
  PushString "ping"
  PushLevel
  WaittillMatch 1
  DropArgs
  PushString "matched"
  CallBuiltin1 record
  Pop
  End
pingend:
  CheckNoExtraArgs
  PushString "ping"
  PushLevel
  Endon
  PushFloat 1
  Wait
  PushString "not ended"
  CallBuiltin1 record
  Pop
  End
pinger:
  CheckNoExtraArgs
  NewLocal i
  PushByte 1
  StoreLocal0
pinger_top:
  PushLocal0
  PushByte 5
  Less
  JumpIfFalse pinger_done
  PushFloat 0.05
  Wait
  PushArgsMark
  PushLocal0
  PushString "ping"
  PushLevel
  Notify
  RefLocal0
  Increment
  StoreRef
  Jump pinger_top
pinger_done:
  End
stophearer:
  NewParamLocal x
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
stophearer_top:
  PushString "ping"
  PushLevel
  Waittill
  DropArgs
  PushLocal0
  CallBuiltin1 record
  Pop
  Jump stophearer_top
stopleaf:
  CheckNoExtraArgs
  PushFloat 0.1
  Wait
  PushString "leaf not ended"
  CallBuiltin1 record
  Pop
  End
stopdeep:
  NewParamLocal x
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
  PushCallMark
  Call stopleaf
  Pop
  PushString "deep not ended"
  CallBuiltin1 record
  Pop
  End
stopinner:
  CheckNoExtraArgs
  PushString "stop"
  PushLevel
  Endon
stopinner_top:
  PushString "ping"
  PushSelf
  Waittill
  DropArgs
  Jump stopinner_top
stopouter:
  NewParamLocal x
  CheckNoExtraArgs
  PushCallMark
  Call stopinner
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  End
stopper:
  CheckNoExtraArgs
  PushFloat 0.05
  Wait
  PushArgsMark
  PushString "stop"
  PushLevel
  Notify
  End
)";

struct store_snapshot_t {
  std::unique_ptr<scr_variable_t[]> vars;
  size_t count = 0;
  unsigned int childFree = 0, standaloneUsed = 0;
  std::string report, error;
  std::vector<std::string> log;
  std::vector<int> freeBlocks;
  std::unique_ptr<mt_node_t[]> memoryNodes;  // strings' reference counts and texts, vectors, saved stacks
};

class FastPathStoreTest : public WaitTest {
 protected:
  void TearDown() override {
    g_scrFastPaths = true;
    WaitTest::TearDown();
  }

  store_snapshot_t RunAndSnapshot(const std::string &program, bool fast, int frames) {
    Fresh();
    Log().clear();
    // The built-ins go into the instance's table once per test: added again for every run, a table
    // of many cases would fill it.
    if (!builtinsAdded_) AddBuiltins();
    g_scrFastPaths = fast;
    Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
    asm_.Load(kHelpers + program);
    Start("main");
    Frames(frames);
    store_snapshot_t snap;
    snap.report = CaptureOutput([] { Scr_DumpScriptThreads(kInst); });
    const scr_instance_state_t &s = State();
    snap.count = sizeof(s.variables) / sizeof(s.variables[0]);
    snap.vars.reset(new scr_variable_t[snap.count]);
    memcpy(snap.vars.get(), s.variables, sizeof(s.variables));
    snap.childFree = s.childFree;
    snap.standaloneUsed = s.standaloneUsed;
    snap.error = s.lastRuntimeError;
    snap.log = Log();
    snap.freeBlocks = ScrFreeBlockCounts(kInst);
    snap.memoryNodes.reset(new mt_node_t[MT_NODE_COUNT]);
    memcpy(snap.memoryNodes.get(), g_scrMemTree[kInst].nodes, sizeof(g_scrMemTree[kInst].nodes));
    g_scrFastPaths = true;
    return snap;
  }

  void AddBuiltins() {
    builtinsAdded_ = true;
    // The elements of an array in its order, as foreach and getarraykeys walk them: key=value.
    asm_.AddFunction("keys", [] {
      std::string keys;
      const unsigned int arrayId = Scr_GetObject(kInst, 0);
      for (unsigned int id = Scr_FirstChild(arrayId, kInst); id; id = Scr_NextSibling(kInst, id)) {
        const unsigned int index = Scr_VariableIndex(kInst, id);
        const unsigned int name = Scr_VariableName(kInst, index);
        keys += name >= SCR_NAME_NOTIFY_LIST ? std::to_string((int)name - 8388608)
                                             : std::string("\"") + Scr_StringIdToText((scr_string_t)name, kInst) + "\"";
        scr_value_t value = Scr_GetVariableValue(kInst, index);
        Scr_ToDebugString(kInst, &value);
        keys += std::string("=") + Scr_StringIdToText((scr_string_t)value.u.stringValue, kInst) + " ";
        Scr_ReleaseValue(kInst, &value);
      }
      Log().push_back(keys);
    });
    // grow(a, k): a[k] = 1, made by the store's general routine.
    asm_.AddFunction("grow", [] {
      const unsigned int arrayId = Scr_GetObject(kInst, 0);
      const unsigned int name = Scr_IntegerKeyName(Scr_GetInt(kInst, 1));
      Scr_SetVariableValue(kInst, scr_value_t{{1}, SCR_TYPE_INT}, Scr_NewVariable(kInst, arrayId, name));
    });
    // exhaust(a): elements of a made by the store's general routine until no free child is left
    // beyond those the standalone values keep; logged with whether locals or fields made as guests
    // are alive then (their parents' ends free them into a free list that held only those).
    asm_.AddFunction("exhaust", [] {
      const unsigned int arrayId = Scr_GetObject(kInst, 0);
      const scr_instance_state_t &s = Scr_Inst(kInst);
      for (int k = 0; s.childFree > s.standaloneUsed; k++) Scr_NewVariable(kInst, arrayId, Scr_IntegerKeyName(k));
      bool guests = false;
      for (unsigned int id = 1; id < SCR_CHILD_END - SCR_CHILD_BASE; id++) {
        const uint32_t status = s.variables[s.variables[SCR_CHILD_BASE + id].storage].status;
        guests |= Scr_StatusState(status) == SCR_SLOT_GUEST && Scr_StatusName(status) < SCR_NAME_NOTIFY_LIST;
      }
      if (s.childFree == s.standaloneUsed) Log().push_back(guests ? "full, with guests" : "full");
    });
    asm_.AddFunction("newstruct", [] {
      const unsigned int id = Scr_AllocStruct(kInst);
      Scr_PushObject(kInst, id);
      Scr_RemoveRefToObject(kInst, id);
    });
  }
  bool builtinsAdded_ = false;
};

TEST_F(FastPathStoreTest, ProgramsLeaveTheSameStoreWithFastPathsOnAndOff) {
  const struct {
    const char *name;
    std::string program;
    int frames;
    size_t logged;  // records the program makes: it ran as far as meant
  } cases[] = {
      {"frames whose guest locals are not next to their chain's home in its ring",
       // Structs made one after another with fields g1 to g3: the callee's frame, made next, finds
       // its locals' buckets in chains of two and three of their fields, and each local joins one
       // as a guest just after its home, so that its chain's ring returns to it only after the
       // older guests. Frames of one and of two locals end so; main still waits with the structs
       // when the store is compared, so that no later walk passes the chains first. It runs first:
       // a ring broken by a wrong unlink would keep a later case's walk going for ever.
       [] {
         constexpr int kStructs = 6;
         std::string p =
             "one:\n  NewParamLocal g0\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
             "two:\n  NewParamLocal g0\n  NewParamLocal g1\n  CheckNoExtraArgs\n  PushLocal 1\n  PushLocal0\n"
             "  Add\n  Return\n"
             "made:\n  NewParamLocal g1\n  CheckNoExtraArgs\n  NewLocal g0\n  PushLocal 1\n  PushByte 3\n"
             "  Multiply\n  StoreLocal0\n  PushLocal0\n  PushLocal 1\n  Subtract\n  Return\n";
         p += MainWithStructFields(kStructs);
         for (int v = 1; v <= 3; v++) {
           const std::string n = std::to_string(v);
           p += "  PushCallMark\n  PushByte " + n + "\n  Call one\n  CallBuiltin1 record\n  Pop\n";
           p += "  PushCallMark\n  PushByte " + n + "\n  PushByte 2" + n;
           p += "\n  Call two\n  CallBuiltin1 record\n  Pop\n";
           p += "  PushCallMark\n  PushByte 4" + n + "\n  Call made\n  CallBuiltin1 record\n  Pop\n";
         }
         return p + "  PushFloat 0.05\n  Wait\n  End\n";
       }(),
       0, 9},
      {"calls",
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 12\n  Call fib\n  CallBuiltin1 record\n  Pop\n  End\n", 0,
       1},
      {"recursion keeping results in locals",
       // A frame's later locals take the buckets of its callee's first local: they share chains.
       "fibl:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushByte 2\n  Less\n  JumpIfFalse fibl_more\n"
       "  PushLocal0\n  Return\n"
       "fibl_more:\n  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fibl\n  NewLocal a\n  StoreLocal0\n"
       "  PushCallMark\n  PushLocal 1\n  PushByte 2\n  Subtract\n  Call fibl\n  NewLocal b\n  StoreLocal0\n"
       "  PushLocal 1\n  PushLocal0\n  Add\n  Return\n"
       "fibs:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushByte 2\n  Less\n  JumpIfFalse fibs_more\n"
       "  PushLocal0\n  Return\n"
       "fibs_more:\n  NewLocal s\n  PushString \"x\"\n  StoreLocal0\n  PushCallMark\n  PushLocal 1\n  PushByte 1\n"
       "  Subtract\n  Call fibs\n  NewLocal a\n  StoreLocal0\n  PushCallMark\n  PushLocal 2\n  PushByte 2\n  Subtract\n"
       "  Call fibl\n  NewLocal b\n  StoreLocal0\n  PushLocal 1\n  PushLocal0\n  Add\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 12\n  Call fibl\n  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushByte 11\n  Call fibs\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 2},
      {"recursion with two parameters",
       // A frame's second parameter meets buckets whose ids are free with their slots held elsewhere.
       "fibp:\n  NewParamLocal n\n  NewParamLocal limit\n  CheckNoExtraArgs\n  PushLocal 1\n  PushLocal0\n  Less\n"
       "  JumpIfFalse fibp_more\n  PushLocal 1\n  Return\n"
       "fibp_more:\n  PushCallMark\n  PushLocal0\n  PushLocal 1\n  PushByte 1\n  Subtract\n  Call fibp\n"
       "  PushCallMark\n  PushLocal0\n  PushLocal 1\n  PushByte 2\n  Subtract\n  Call fibp\n  Add\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 2\n  PushByte 14\n  Call fibp\n  CallBuiltin1 record\n"
       "  Pop\n  End\n",
       0, 1},
      {"calls with two parameters",
       // The second parameter is made in the step after the first: with its argument missing, with
       // counted values, on an object's call, with an argument too many, and in a frame still waiting
       // when the store is compared. Called with no argument, the first parameter is missing too, and
       // both are made undefined, in a frame that ends and in one still waiting.
       "show2:\n  NewParamLocal a\n  NewParamLocal b\n  CheckNoExtraArgs\n  PushLocal 1\n  CallBuiltin1 record\n"
       "  Pop\n  PushLocal0\n  CallBuiltin1 record\n  Pop\n  End\n"
       "wait2:\n  NewParamLocal a\n  NewParamLocal b\n  CheckNoExtraArgs\n  PushFloat 0.05\n  Wait\n  End\n"
       "main:\n  CheckNoExtraArgs\n"
       "  PushCallMark\n  PushByte 5\n  Call show2\n  Pop\n"
       "  PushCallMark\n  PushString \"arg\"\n  PushVector 1 2 3\n  Call show2\n  Pop\n"
       "  PushCallMark\n  PushNewArray\n  PushString \"arg\"\n  PushLevel\n  CallOn show2\n  Pop\n"
       "  PushCallMark\n  PushByte 3\n  PushByte 2\n  PushByte 1\n  Call show2\n  Pop\n"
       "  PushCallMark\n  Call show2\n  Pop\n"
       "  PushCallMark\n  Call wait2\n  Pop\n"
       "  PushCallMark\n  PushByte 2\n  PushString \"w\"\n  Call wait2\n  Pop\n  End\n",
       0, 10},
      {"calls with three and four parameters",
       // mix4's parameters mostly find their buckets free; rec3's frames, nested twelve deep, meet
       // buckets that their callers' locals hold, so its run of parameters breaks off and starts
       // again. show3 gets fewer arguments than it has parameters, counted values, and too many;
       // show4 gets one fewer, so its run makes two parameters before it stops at the missing one;
       // wait3's frame, whose parameters' ids lie behind an array's freed elements on the free list,
       // is still waiting when the store is compared.
       "mix4:\n  NewParamLocal a\n  NewParamLocal b\n  NewParamLocal c\n  NewParamLocal d\n  CheckNoExtraArgs\n"
       "  PushLocal 3\n  PushLocal 2\n  Multiply\n  PushLocal 1\n  Add\n  PushLocal0\n  Subtract\n  Return\n"
       "rec3:\n  NewParamLocal n\n  NewParamLocal x\n  NewParamLocal y\n  CheckNoExtraArgs\n  PushLocal 2\n"
       "  PushByte 2\n  Less\n  JumpIfFalse rec3_more\n  PushLocal 1\n  Return\n"
       "rec3_more:\n  PushCallMark\n  PushLocal 1\n  PushLocal0\n  PushLocal 2\n  PushByte 1\n  Subtract\n"
       "  Call rec3\n  PushCallMark\n  PushLocal0\n  PushLocal 1\n  PushByte 1\n  Add\n  PushLocal 2\n"
       "  PushByte 2\n  Subtract\n  Call rec3\n  Add\n  Return\n"
       "show3:\n  NewParamLocal a\n  NewParamLocal b\n  NewParamLocal c\n  CheckNoExtraArgs\n  PushLocal 2\n"
       "  CallBuiltin1 record\n  Pop\n  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  PushLocal0\n"
       "  CallBuiltin1 record\n  Pop\n  End\n"
       "show4:\n  NewParamLocal a\n  NewParamLocal b\n  NewParamLocal c\n  NewParamLocal d\n  CheckNoExtraArgs\n"
       "  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  PushLocal 1\n"
       "  CallBuiltin1 record\n  Pop\n  PushLocal0\n  CallBuiltin1 record\n  Pop\n  End\n"
       "wait3:\n  NewParamLocal a\n  NewParamLocal b\n  NewParamLocal c\n  CheckNoExtraArgs\n  PushFloat 0.05\n"
       "  Wait\n  End\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal s\n  NewLocal i\n  PushZero\n  StoreLocal 1\n" +
           Loop("mix", 40,
                "  PushCallMark\n  PushLocal0\n  PushByte 7\n  BitAnd\n  PushLocal 1\n  PushByte 3\n"
                "  PushLocal0\n  PushByte 255\n  BitAnd\n  Call mix4\n  StoreLocal 1\n") +
           "  PushLocal 1\n  CallBuiltin1 record\n  Pop\n"
           "  PushCallMark\n  PushByte 3\n  PushByte 1\n  PushByte 12\n  Call rec3\n  CallBuiltin1 record\n  Pop\n"
           "  PushCallMark\n  PushByte 5\n  Call show3\n  Pop\n"
           "  PushCallMark\n  PushByte 6\n  PushByte 5\n  Call show3\n  Pop\n"
           "  PushCallMark\n  PushVector 1 2 3\n  PushNewArray\n  PushString \"arg\"\n  PushLevel\n  CallOn show3\n"
           "  Pop\n"
           "  PushCallMark\n  PushByte 4\n  PushByte 3\n  PushByte 2\n  PushByte 1\n  Call show3\n  Pop\n"
           "  PushCallMark\n  PushString \"c\"\n  PushVector 4 5 6\n  PushByte 1\n  Call show4\n  Pop\n"
           "  PushNewArray\n  StoreLocal 1\n  PushByte 9\n  PushZero\n  RefLocalElement 1\n  StoreRef\n  PushByte 9\n"
           "  PushByte 1\n  RefLocalElement 1\n  StoreRef\n  PushUndefined\n  StoreLocal 1\n"
           "  PushCallMark\n  PushByte 3\n  PushByte 2\n  PushByte 1\n  Call wait3\n  Pop\n  End\n",
       0, 18},
      {"results stored into locals at once",
       // The result of a sum's return and of a local's return stored over an int in a loop, then
       // other kinds stored over one another, so that the old value's release runs after a return
       // (a string, an array held by nothing else), in both store forms; last, a result returned
       // after a wait, into a caller whose record the resume remade.
       "one:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
       "inc:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushByte 1\n  Add\n  Return\n"
       "waitone:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushFloat 0.05\n  Wait\n  PushLocal0\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal s\n  NewLocal i\n  PushZero\n  StoreLocal 1\n" +
           Loop("inc", 30,
                "  PushCallMark\n  PushLocal 1\n  Call inc\n  StoreLocal 1\n  PushCallMark\n  PushLocal 1\n"
                "  Call one\n  StoreLocal 1\n") +
           "  PushLocal 1\n  CallBuiltin1 record\n  Pop\n"
           "  PushCallMark\n  PushString \"t\"\n  Call one\n  StoreLocal 1\n"
           "  PushCallMark\n  PushNewArray\n  Call one\n  StoreLocal 1\n"
           "  PushByte 9\n  PushZero\n  RefLocalElement 1\n  StoreRef\n"
           "  PushCallMark\n  PushByte 4\n  Call one\n  StoreLocal 1\n"
           "  PushCallMark\n  PushByte 7\n  Call inc\n  StoreLocal0\n"
           "  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  PushLocal0\n  CallBuiltin1 record\n  Pop\n"
           "  PushCallMark\n  PushVector 1 2 3\n  Call one\n  StoreLocal0\n"
           "  PushLocal0\n  CallBuiltin1 record\n  Pop\n"
           "  PushCallMark\n  PushByte 8\n  Call waitone\n  StoreLocal 1\n  PushLocal 1\n  CallBuiltin1 record\n"
           "  Pop\n  End\n",
       4, 5},
      {"sizes of a held array and of temporary ones",
       "main:\n  CheckNoExtraArgs\n  NewLocal a\n  PushNewArray\n  StoreLocal0\n  PushByte 3\n  PushByte 9\n"
       "  RefLocalElement0\n  StoreRef\n  PushLocal0\n  Size\n  CallBuiltin1 record\n  Pop\n  PushNewArray\n  Size\n"
       "  CallBuiltin1 record\n  Pop\n  PushLocal0\n  PushNewArray\n  StoreLocal0\n  Size\n  CallBuiltin1 record\n"
       "  Pop\n  End\n",
       0, 3},
      {"locals of every kind",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal s\n  NewLocal v\n  NewLocal o\n  PushString \"abc\"\n"
       "  StoreLocal 1\n  PushVector 1 2 3\n  StoreLocal 2\n  PushLevel\n  StoreLocal 3\n  PushFloat 2.5\n"
       "  StoreLocal0\n  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"int results stored over locals of every kind",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal s\n  NewLocal v\n  NewLocal o\n  PushString \"abc\"\n"
       "  StoreLocal 1\n  PushVector 1 2 3\n  StoreLocal 2\n  PushNewArray\n  StoreLocal 3\n  PushByte 5\n  StoreLocal0\n"
       "  PushLocal0\n  PushByte 2\n  Multiply\n  StoreLocal 1\n  PushLocal0\n  PushLocal 1\n  Add\n  StoreLocal 2\n"
       "  PushLocal 2\n  PushByte 1\n  Subtract\n  StoreLocal 3\n  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"int element sums stored over locals of every kind",
       // `x = i + a[ i ]` into a local holding a string, a vector, a float, an array and an int.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal s\n  NewLocal v\n  NewLocal f\n  NewLocal o\n"
       "  NewLocal a\n  PushNewArray\n  StoreLocal0\n  PushByte 5\n  StoreLocal 5\n  PushByte 7\n  PushLocal 5\n"
       "  RefLocalElement0\n  StoreRef\n  PushString \"abc\"\n  StoreLocal 4\n  PushVector 1 2 3\n  StoreLocal 3\n"
       "  PushFloat 2.5\n  StoreLocal 2\n  PushNewArray\n  StoreLocal 1\n" +
           [] {
             std::string sums;
             for (const char *target : {"4", "3", "2", "1", "5"})
               sums += std::string("  PushLocal 5\n  PushLocal 5\n  PushLocalElement 0\n  Add\n  StoreLocal ") +
                       target + "\n";
             return sums;
           }() +
           "  PushLocal 4\n  CallBuiltin1 record\n  Pop\n  PushLocal 5\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 2},
      {"int arrays",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  NewLocal sum\n  PushNewArray\n  StoreLocal 1\n"
       "  PushZero\n  StoreLocal 2\n" +
           Loop("fill", 300, "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
           Loop("sum", 300, "  PushLocal 2\n  PushLocal0\n  PushLocalElement 1\n  Add\n  StoreLocal 2\n") +
           "  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"int arrays summed by loops whose tests compare with the array's size and with a byte",
       // The count ups land on their tests: i <= 9 and i != 45 (from 30, the counter itself added)
       // run with the count up, i < a.size (a held array) as the head's own push.
       kArrayMain + Fill("fill", 0, 40) +
           ScrCountedLoop("size", 0, "PushZero", "Less", "PushLocal 1\n  Size", "Increment", SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("byte", 0, "PushZero", "LessEqual", "PushByte 9", "Increment", SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("far", 0, "PushByte 30", "NotEqual", "PushByte 45", "Increment",
                          "  PushLocal 3\n  PushLocal0\n  Add\n  StoreLocal 3\n") +
           kArrayEnd,
       0, 2},
      {"int arrays summed by loops whose tests compare with a byte, a 16-bit, a negative bound and a local",
       // i < 12, i < 30 as a 16-bit bound (from 20) and i < -2 (from -9): the count ups run the test
       // at the latch, the last out of line; i < v (v 25, from 10) too; i >= 20 (from 39) and i > 300 (from 40 + 300
       // less one each turn) run with their count downs.
       kArrayMain + Fill("fill", 0, 40) + "  PushByte 25\n  StoreLocal 4\n" +
           ScrCountedLoop("local", 0, "PushByte 10", "Less", "PushLocal 4", "Increment", SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("down", 0, "PushByte 39", "GreaterEqual", "PushByte 20", "Decrement",
                          SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("downshort", 0, "PushUShort 340", "Greater", "PushUShort 300", "Decrement",
                          "  PushLocal 3\n  PushLocal0\n  Add\n  StoreLocal 3\n") +
           ScrCountedLoop("byte", 0, "PushZero", "Less", "PushByte 12", "Increment", SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("short", 0, "PushByte 20", "Less", "PushUShort 30", "Increment", SumElement(3, 0, 1, 3)) +
           ScrCountedLoop("neg", 0, "PushNegByte 9", "Less", "PushNegByte 2", "Increment",
                          "  PushLocal 3\n  PushLocal0\n  Add\n  StoreLocal 3\n") +
           kArrayEnd,
       0, 2},
      {"int arrays filled by operations with 16- and 32-bit constants under 16- and 32-bit bounds",
       // a[ i ] = i & 1023 (i < 300) and a[ i ] = i + 100000 (i from 69900 to PushInt 70000): each body's
       // operation and key in one step, each loop's head compare on entry, then summed.
       kArrayMain +
           ScrCountedLoop("and", 0, "PushZero", "Less", "PushUShort 300", "Increment",
                          OpIntoElement("PushUShort 1023", "BitAnd")) +
           ScrCountedLoop("add", 0, "PushInt 69900", "Less", "PushInt 70000", "Increment",
                          OpIntoElement("PushInt 100000", "Add")) +
           Sum("sum", 0, 300) + Sum("far", 69900, 70000) + kArrayEnd,
       0, 2},
      {"int arrays filled by operations with 16-bit constants over elements, guests, shared arrays and local 0",
       // a[ i ] = i & 1023 new, then a[ i ] = i | 1024 half over them; b[ i ] = i ^ 4096 a second array
       // whose keys meet a's buckets; b = a, then b[ i ] = i - 2000 under new keys, the first copying a; and
       // an array in local 0 (its one-byte reference) filled in a callee, whose keys are recorded.
       kArrayMain +
           ScrCountedLoop("and", 0, "PushZero", "Less", "PushUShort 100", "Increment",
                          OpIntoElement("PushUShort 1023", "BitAnd")) +
           ScrCountedLoop("or", 0, "PushByte 50", "Less", "PushUShort 150", "Increment",
                          OpIntoElement("PushUShort 1024", "BitOr")) +
           "  PushNewArray\n  StoreLocal 2\n" +
           ScrCountedLoop("xor", 0, "PushZero", "Less", "PushUShort 200", "Increment",
                          OpIntoElement("PushUShort 4096", "BitXor", 2)) +
           "  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n  PushLocal 1\n  StoreLocal 2\n" +
           ScrCountedLoop("shared", 0, "PushUShort 150", "Less", "PushUShort 170", "Increment",
                          OpIntoElement("PushUShort 2000", "Subtract", 2)) +
           "  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n  PushCallMark\n  Call zero\n  Pop\n" + Sum("sum", 0, 150) +
           kArrayEnd + "zero:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  PushNewArray\n  StoreLocal0\n" +
           ScrCountedLoop(
               "zero", 1, "PushZero", "Less", "PushUShort 300", "Increment",
               "  PushLocal 1\n  PushUShort 1023\n  BitAnd\n  PushLocal 1\n  RefLocalElement0\n  StoreRef\n") +
           "  PushLocal0\n  CallBuiltin1 keys\n  Pop\n  PushUndefined\n  Return\n",
       0, 5},
      {"int arrays filled by an operation's step into buckets whose ids hold another id's slot",
       // Keys 262141 apart share a bucket: the second thousand are guests in free ids, and the later
       // homes that meet a guest's id move it, so that ids and slots are swapped. Once the array is
       // released, a[ i ] = i & 1023 under the same keys meets free ids whose slots are not their own.
       kArrayMain + Fill("home", 0, 1000) + Fill("guest", 262141, 263141) + Fill("more", 1000, 8000) +
           "  PushNewArray\n  StoreLocal 1\n" +
           ScrCountedLoop("and", 0, "PushZero", "Less", "PushUShort 8000", "Increment",
                          OpIntoElement("PushUShort 1023", "BitAnd")) +
           Sum("sum", 0, 8000) + kArrayEnd,
       0, 2},
      {"int arrays filled by more count ups than the loop tables have slots",
       // Each fill loop's test is its latch's: the first ones by their slots' bounds, the last
       // ones, past the slots, by their heads' constants; then one loop sums them all.
       [] {
         std::string p = kArrayMain;
         const int loops = (int)SCR_LOOP_BOUND_SLOTS + 3;
         for (int l = 0; l < loops; l++) p += Fill("fill" + std::to_string(l), 3 * l, 3 * l + 3);
         return p + Sum("sum", 0, 3 * loops) + kArrayEnd;
       }(),
       0, 2},
      {"arrays whose elements share hash chains",
       // Two arrays made one after the other with overlapping int keys fill neighbouring buckets.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  NewLocal b\n  NewLocal c\n  PushNewArray\n"
       "  StoreLocal 1\n  PushNewArray\n  StoreLocal 2\n  PushNewArray\n  StoreLocal 3\n" +
           Loop(
               "fill", 400,
               "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n  PushLocal0\n  PushLocal0\n"
               "  RefLocalElement 2\n  StoreRef\n  PushString \"e\"\n  PushLocal0\n  RefLocalElement 3\n  StoreRef\n") +
           "  PushUndefined\n  StoreLocal 2\n  End\n",
       0, 0},
      {"int arrays freed with other keys and values among their elements",
       // The free's run of ints at home stops at a string key holding an int, a float and a
       // string, each between two runs of int elements; a second array's fill makes guests.
       kArrayMain + Fill("ints", 0, 40) + "  PushByte 5\n  PushString \"k\"\n  RefLocalElement 1\n  StoreRef\n" +
           Fill("more", 40, 80) + "  PushFloat 2.5\n  PushInt 80\n  RefLocalElement 1\n  StoreRef\n" +
           Fill("afterfloat", 81, 120) + "  PushString \"s\"\n  PushInt 120\n  RefLocalElement 1\n  StoreRef\n" +
           Fill("last", 121, 160) + "  PushNewArray\n  StoreLocal 2\n" +
           ScrCountedLoop("both", 0, "PushInt 160", "Less", "PushInt 360", "Increment",
                          "  PushLocal0\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n  PushLocal0\n  PushLocal0\n"
                          "  RefLocalElement 2\n  StoreRef\n") +
           "  PushUndefined\n  StoreLocal 1\n  PushUndefined\n  StoreLocal 2\n  End\n",
       0, 0},
      {"int arrays freed in runs of one to six ints, after a string key and alone",
       // The free takes its run of ints a few at a time: runs of every length up to six end at each
       // place in a turn, at a string key's element or at the array's first element.
       [] {
         std::string program = kArrayMain;
         for (int n = 1; n <= 6; n++) {
           const std::string tag = std::to_string(n);
           program += "  PushByte 7\n  PushString \"k\"\n  RefLocalElement 1\n  StoreRef\n" +
                      Fill("afterkey" + tag, 0, n) + "  PushNewArray\n  StoreLocal 1\n" + Fill("alone" + tag, 0, n) +
                      "  PushNewArray\n  StoreLocal 1\n";
         }
         return program + Fill("kept", 0, 4) + kArrayEnd;
       }(),
       0, 2},
      {"copies freed while their elements are guests in the original's chains",
       // Each b[i] = i copies the array b shares with a; the copy's elements join the chains of a's
       // neighbouring keys, and the copy before it is freed as b takes the new one.
       kArrayMain + Fill("fill", 0, 60) +
           Loop("copy", 30,
                "  PushLocal 1\n  StoreLocal 2\n  PushLocal0\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
           "  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n  PushUndefined\n  StoreLocal 2\n" + kArrayEnd,
       0, 3},
      {"copies of arrays holding strings, vectors and floats",
       kArrayMain + "  PushString \"text\"\n  StoreLocal 4\n" + Fill("strings", 0, 8, 4) +
           "  PushVector 1 2 3\n  StoreLocal 4\n" + Fill("vectors", 8, 12, 4) + "  PushFloat 0.5\n  StoreLocal 4\n" +
           Fill("floats", 12, 14, 4) +
           "  PushLocal 1\n  StoreLocal 2\n  PushZero\n  PushZero\n  RefLocalElement 2\n  StoreRef\n"
           "  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n  PushUndefined\n  StoreLocal 4\n" +
           kArrayEnd,
       0, 3},
      {"rows of a nested array read and summed by int keys",
       // b holds rows 0..7 of eight elements each; s sums b[i >> 3][i & 7] and one missing element.
       kArrayMain + Loop("rows", 8, "  PushNewArray\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
           Loop("cells", 64,
                "  PushLocal0\n  PushLocal0\n  PushByte 7\n  BitAnd\n  PushLocal0\n  PushByte 3\n  ShiftRight\n"
                "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           Loop("sum", 64,
                "  PushLocal 3\n  PushLocal0\n  PushByte 7\n  BitAnd\n  PushLocal0\n  PushByte 3\n  ShiftRight\n"
                "  PushLocalElement 2\n  PushElement\n  Add\n  StoreLocal 3\n") +
           "  PushByte 11\n  PushByte 3\n  PushLocalElement 2\n  PushElement\n  StoreLocal 4\n  PushLocal 2\n"
           "  StoreLocal 1\n" +
           kArrayEnd,
       0, 2},
      {"rows made one after the other, filled by new keys, met again, grown elsewhere and past a removal",
       // Each row's new elements join the chains of the row before it: new keys above the row's
       // others are made without a walk. A key below them, the same keys again, a key made after a
       // removal and a key a built-in makes must each be found, not made twice.
       kArrayMain + "  PushNewArray\n  StoreLocal 2\n" +
           Loop("rows", 8,
                "  PushNewArray\n  StoreLocal 1\n" + kRowFill + StoreElement(0, -1) + kRowFill +
                    "  PushUndefined\n  PushByte 3\n  RefLocalElement 1\n  StoreRef\n" + StoreElement(0, 4999) +
                    StoreElement(0, 4999) + StoreElement(0, 5000) + StoreElement(0, 5000) + StoreElement(0, 15) +
                    "  PushLocal 1\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
           Loop("grown", 8,
                "  PushNewArray\n  StoreLocal 1\n" + kRowFill +
                    "  PushByte 15\n  PushLocal 1\n  CallBuiltin2 grow\n  Pop\n" + StoreElement(0, 15) +
                    StoreElement(0, 16) + "  PushLocal 1\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
           "  PushByte 5\n  PushLocalElement 2\n  StoreLocal 1\n" + kArrayEnd,
       0, 2},
      {"elements read and then changed: the same, another, after a removal and after new elements",
       // b[x][y] = b[x][y] + i, b[y][x] = b[x][y] + 1, and the same element changed after it was
       // removed or after new elements of a, whose ids come from the chains b's rows share; a[k] =
       // a[k] + 1 under string keys in a local, also after a[k] was removed.
       kArrayMain + Loop("rows", 8, "  PushNewArray\n  PushLocal0\n  RefLocalElement 2\n  StoreRef\n") +
           Loop("cells", 64, "  PushLocal0\n" + kCell + "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           Loop("same", 64,
                kCell + "  PushLocalElement 2\n  PushElement\n  PushLocal0\n  Add\n" + kCell +
                    "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           Loop("other", 64,
                kCell + "  PushLocalElement 2\n  PushElement\n  PushByte 1\n  Add\n" + kCellTransposed +
                    "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           Loop("cleared", 64,
                kCell + "  PushLocalElement 2\n  PushElement\n  StoreLocal 4\n" + kCell +
                    "  RefLocalElement 2\n  ClearElement\n  PushLocal 4\n  PushByte 2\n  Add\n" + kCell +
                    "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           Loop("grown", 64,
                kCell +
                    "  PushLocalElement 2\n  PushElement\n  StoreLocal 4\n  PushLocal0\n  PushLocal 3\n"
                    "  RefLocalElement 1\n  StoreRef\n  PushLocal 3\n  PushByte 1\n  Add\n  StoreLocal 3\n"
                    "  PushLocal0\n  PushLocal 3\n  RefLocalElement 1\n  StoreRef\n  PushLocal 3\n  PushByte 5\n"
                    "  Add\n  StoreLocal 3\n  PushLocal 4\n  PushByte 3\n  Add\n" +
                    kCell + "  RefLocalElement 2\n  RefElement\n  StoreRef\n") +
           "  PushZero\n  StoreLocal 3\n" +
           Loop("sum", 64, "  PushLocal 3\n" + kCell + "  PushLocalElement 2\n  PushElement\n  Add\n  StoreLocal 3\n") +
           "  PushUndefined\n  StoreLocal 2\n  PushNewArray\n  StoreLocal 1\n" +
           Loop("keys", 4, "  PushZero\n  PushString \"k\"\n  PushLocal0\n  Add\n  RefLocalElement 1\n  StoreRef\n") +
           Loop("keyed", 24,
                "  PushString \"k\"\n  PushLocal0\n  PushByte 3\n  BitAnd\n  Add\n  StoreLocal 4\n  PushLocal 4\n"
                "  PushLocalElement 1\n  PushByte 1\n  Add\n  PushLocal 4\n  RefLocalElement 1\n  StoreRef\n"
                "  PushLocal 4\n  PushLocalElement 1\n  StoreLocal 2\n  PushLocal 4\n  RefLocal 1\n  ClearElement\n"
                "  PushLocal 2\n  PushLocal0\n  Add\n  PushLocal 4\n  RefLocalElement 1\n  StoreRef\n") +
           "  PushUndefined\n  StoreLocal 2\n" + kArrayEnd,
       0, 2},
      {"arrays under string keys",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  PushNewArray\n  StoreLocal 1\n  PushByte 1\n"
       "  PushString \"k1\"\n  RefLocalElement 1\n  StoreRef\n  PushByte 2\n  PushString \"k2\"\n  RefLocalElement 1\n"
       "  StoreRef\n  End\n",
       0, 0},
      {"elements under string keys made, read, missed and removed in loops",
       // Keys built at run time ("k" + i & 7), so that each is held only while it is used.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal a\n  NewLocal s\n  PushNewArray\n  StoreLocal 1\n"
       "  PushZero\n  StoreLocal 2\n" +
           Loop("fill", 40,
                "  PushLocal0\n  PushString \"k\"\n  PushLocal0\n  PushByte 7\n  BitAnd\n  Add\n"
                "  RefLocalElement 1\n  StoreRef\n") +
           Loop("sum", 40,
                "  PushLocal 2\n  PushString \"k\"\n  PushLocal0\n  PushByte 15\n  BitAnd\n  Add\n"
                "  PushLocalElement 1\n  PushLocal 2\n  PushLocal0\n  StoreLocal 2\n  Pop\n  Pop\n  Pop\n") +
           "  PushUndefined\n  PushString \"k3\"\n  RefLocalElement 1\n  StoreRef\n"
           "  PushLocal 1\n  CallBuiltin1 keys\n  Pop\n  End\n",
       0, 1},
      {"strings made in a loop and compared",
       // Each key is built and held only by the compare, which releases it.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal n\n  PushZero\n  StoreLocal 1\n" +
           Loop("cmp", 60,
                "  PushString \"k\"\n  PushLocal0\n  PushByte 3\n  BitAnd\n  Add\n  PushString \"k1\"\n  Equal\n"
                "  PushString \"k\"\n  PushLocal0\n  PushByte 7\n  BitAnd\n  Add\n  PushString \"k2\"\n  NotEqual\n"
                "  Add\n  PushLocal 1\n  Add\n  StoreLocal 1\n") +
           "  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"string locals compared with constants in waiting threads",
       // Each compare of a local with a string runs with its jump; the slots above the stack's top
       // then keep what they held, so a wait just after it, and each thread's end, must not take
       // them in. The local's string is made at run time and held only by the local.
       "strcmp:\n  NewParamLocal x\n  CheckNoExtraArgs\n  NewLocal n\n  NewLocal st\n  NewLocal i\n  PushZero\n"
       "  StoreLocal 2\n" +
           Loop("cmp", 8,
                "  PushString \"k\"\n  PushLocal0\n  PushByte 3\n  BitAnd\n  Add\n  StoreLocal 1\n  PushLocal 1\n"
                "  PushString \"k1\"\n  Equal\n  JumpIfFalse cmp_ne\n  PushFloat 0.05\n  Wait\ncmp_ne:\n  PushLocal 1\n"
                "  PushString \"k2\"\n  NotEqual\n  JumpIfFalse cmp_next\n  PushLocal 2\n  PushByte 1\n  Add\n"
                "  StoreLocal 2\ncmp_next:\n") +
           "  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  End\n"
           "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("spawn", 3, "  PushLocal0\n  Thread strcmp 1\n  Pop\n") + "  End\n",
       4, 3},
      {"locals switched on: strings made in the loop, ints in and out of the table",
       // Each key string is held only by its local, which the next one replaces.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  NewLocal k\n  NewLocal n\n  PushZero\n  StoreLocal 2\n" +
           Loop("sw", 12,
                "  PushString \"k\"\n  PushLocal0\n  PushByte 3\n  BitAnd\n  Add\n  StoreLocal 1\n  PushLocal 1\n"
                "  Switch swk_t\nswk_t:\n  SwitchTable \"k1\":swk_one default:swk_end\nswk_one:\n  PushLocal 2\n"
                "  PushByte 1\n  Add\n  StoreLocal 2\nswk_end:\n  PushLocal0\n  Switch swi_t\nswi_t:\n"
                "  SwitchTable 2:swi_two 5:swi_two\n  Jump swi_end\nswi_two:\n  PushLocal 2\n  PushByte 10\n  Add\n"
                "  StoreLocal 2\nswi_end:\n") +
           "  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"string and int locals switched on in waiting threads",
       // The switch on a local runs with its push; the value's slot above the stack's top then keeps
       // what it held (a string made just before), so a wait in a case, and each thread's end, must
       // not take it in.
       "swwait:\n  NewParamLocal x\n  CheckNoExtraArgs\n  NewLocal n\n  NewLocal k\n  NewLocal i\n  PushZero\n"
       "  StoreLocal 2\n" +
           Loop("sw", 8,
                "  PushString \"k\"\n  PushLocal0\n  PushByte 3\n  BitAnd\n  Add\n  StoreLocal 1\n  PushLocal 1\n"
                "  Switch sws_t\nsws_t:\n  SwitchTable \"k1\":sws_one default:sws_end\nsws_one:\n  PushFloat 0.05\n"
                "  Wait\nsws_end:\n  PushLocal0\n  Switch swi_t\nswi_t:\n  SwitchTable 2:swi_two\n  Jump swi_end\n"
                "swi_two:\n  PushLocal 2\n  PushByte 1\n  Add\n  StoreLocal 2\n  PushFloat 0.05\n  Wait\nswi_end:\n") +
           "  PushLocal 2\n  CallBuiltin1 record\n  Pop\n  End\n"
           "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("spawn", 3, "  PushLocal0\n  Thread swwait 1\n  Pop\n") + "  End\n",
       7, 3},
      {"threads that wait",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 50, "  PushLocal0\n  Thread waiter 1\n  Pop\n") +
           "  End\n",
       1, 0},
      {"waiting threads whose body locals meet buckets the general insert takes",
       // Many frames at once, each with two parameters and two locals made in its body (one bound
       // by the store after it, one left undefined): some body locals find their bucket's id at
       // home elsewhere with its own slot free, and take the general insert under their own name.
       "bodywait:\n  NewParamLocal id\n  NewParamLocal tag\n  CheckNoExtraArgs\n  NewLocal got\n  NewLocal arr\n"
       "  PushNewArray\n  StoreLocal0\n  PushLocal2\n  PushZero\n  RefLocalElement0\n  StoreRef\n"
       "  PushFloat 0.05\n  Wait\n  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  End\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal j\n  NewLocal i\n" +
           ScrCountedLoop("round", 1, "PushZero", "Less", "PushInt 40", "Increment",
                          Loop("spawn", 100, "  PushLocal0\n  PushLocal 1\n  Thread bodywait 2\n  Pop\n") +
                              "  PushFloat 0.05\n  Wait\n") +
           "  End\n",
       45, 4000},
      {"threads that wait and finish",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 50, "  PushLocal0\n  Thread waiter 1\n  Pop\n") +
           "  End\n",
       4, 50},
      {"waits of seconds at half a tick, just below it, below one tick, at the limit and past it",
       // Each thread is filed under its tick (or not at all: past the limit it records at once).
       [] {
         std::string main = "main:\n  CheckNoExtraArgs\n";
         for (const char *seconds :
              {"0.025", "0.024999998", "0.075", "0.0001", "0", "0.125", "419430.4", "838860.7", "838860.75"})
           main += std::string("  PushFloat ") + seconds + "\n  Thread secwaiter 1\n  Pop\n";
         return main + "  End\n";
       }(),
       4, 7},
      {"waits whose stack blocks share a size class with vectors freed before them",
       // Two vectors whose buddies are held are freed: the newer waits outside its class's tree,
       // which holds the other, of a higher priority (made first); the wait takes that one.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 6, "  PushLocal0\n  Thread vecwaiter 1\n  Pop\n") +
           "  End\n",
       4, 6},
      {"threads resumed at a level field",
       // A resumed thread's first opcode is met outside the dispatch: a level field read there,
       // present and absent, and the sum stored back; half the threads run on another object
       // that has a field of that name too.
       "lw:\n  NewParamLocal x\n  CheckNoExtraArgs\n  PushFloat 0.05\n  Wait\n  PushLevelField lwt\n  PushLocal0\n"
       "  Add\n  StoreLevelField lwt\n  PushFloat 0.05\n  Wait\n  PushLevelField lwnone\n  CallBuiltin1 record\n"
       "  Pop\n  PushFloat 0.05\n  Wait\n  PushLevelField lwt\n  CallBuiltin1 record\n  Pop\n  End\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushByte 100\n  StoreLevelField lwt\n  PushByte 7\n"
       "  StoreAnimField lwt\n" +
           Loop("spawn", 5, "  PushLocal0\n  Thread lw 1\n  Pop\n  PushLocal0\n  PushAnim\n  ThreadOn lw 1\n  Pop\n") +
           "  End\n",
       4, 20},
      {"endon ends waiting threads",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" + Loop("spawn", 20, "  PushLocal0\n  Thread ender 1\n  Pop\n") +
           "  Thread stopper 0\n  Pop\n  End\n",
       4, 0},  // the notify ends them before they record
      {"an endon ends threads waiting for events, for ticks and in callees, among listeners it leaves",
       // Listeners on level and anim, threads waiting a tick in a callee and functions waiting for an
       // event on their self end at the stop; the event's and the owners' entries keep the other
       // listeners, which go on hearing the pings, and the outer callers record after the stop.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("stops", 3,
                "  PushLocal0\n  Thread stophearer 1\n  Pop\n  PushLocal0\n  PushAnim\n  ThreadOn stophearer 1\n"
                "  Pop\n  PushLocal0\n  Thread stopdeep 1\n  Pop\n  PushLocal0\n  PushAnim\n  ThreadOn stopouter 1\n"
                "  Pop\n  PushLocal0\n  Thread stopouter 1\n  Pop\n  PushLocal0\n  Thread ender 1\n  Pop\n") +
           Loop("keep", 2,
                "  PushLocal0\n  Thread hearer 1\n  Pop\n  PushLocal0\n  PushAnim\n  ThreadOn hearer 1\n  Pop\n") +
           "  Thread stopper 0\n  Pop\n  Thread pinger 0\n  Pop\n  End\n",
       7, 28},  // four pings to the four listeners, the first to the six ended ones, six callers after the stop
      {"listeners of one event on two owners, woken again and again, among a match and an endon",
       // Each delivery wakes listeners whose self is level and anim by turns, skips the match until
       // its value comes, and meets the endon in the middle of the list the first time.
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("hear", 3,
                "  PushLocal0\n  Thread hearer 1\n  Pop\n  PushLocal0\n  PushAnim\n  ThreadOn hearer 1\n  Pop\n") +
           "  Thread pingend 0\n  Pop\n  Thread matcher 0\n  Pop\n" +
           Loop("more", 2,
                "  PushLocal0\n  PushAnim\n  ThreadOn hearer 1\n  Pop\n  PushLocal0\n  Thread hearer 1\n  Pop\n") +
           "  Thread pinger 0\n  Pop\n  End\n",
       7, 41},
      {"frames whose locals mix counted and uncounted values",
       // The last locals go in one step, the rest through the full removal from the string on.
       "mixed:\n  NewParamLocal n\n  CheckNoExtraArgs\n  NewLocal s\n  NewLocal a\n  NewLocal f\n  NewLocal k\n"
       "  PushString \"text\"\n  StoreLocal 1\n  PushNewArray\n  StoreLocal 2\n  PushLocal0\n  PushLocal0\n"
       "  RefLocalElement 2\n  StoreRef\n  PushFloat 0.5\n  StoreLocal 3\n  PushLocal0\n  StoreLocal 4\n"
       "  PushLocal 4\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("calls", 40, "  PushCallMark\n  PushLocal0\n  Call mixed\n  CallBuiltin1 record\n  Pop\n") + "  End\n",
       0, 40},
      {"frames of one local and of four that end holding each kind of value",
       // The frame's end tells the locals it frees at once by their state and type: each kind of
       // value is the one local, and in turn each of four, the others ints. A counted one left
       // unreleased there shows in its count or its memory.
       [] {
         // A vector and a string made here (a constant's counts nothing), and a constant string.
         const char *const kinds[] = {"PushUndefined",
                                      "PushByte 7",
                                      "PushFloat 0.5",
                                      "PushString \"k\"",
                                      "PushString \"k\"\n  PushByte 1\n  Add",
                                      "PushVector 1 2 3\n  PushVector 1 1 1\n  Add",
                                      "PushNewArray",
                                      "PushLevel"};
         std::string p = "keep1:\n  NewParamLocal a\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
                         "keep4:\n  NewParamLocal a\n  NewParamLocal b\n  NewParamLocal c\n  NewParamLocal d\n"
                         "  CheckNoExtraArgs\n  PushLocal 2\n  Return\n"
                         "main:\n  CheckNoExtraArgs\n";
         for (const char *kind : kinds) {
           p += "  PushCallMark\n  " + std::string(kind) + "\n  Call keep1\n  CallBuiltin1 record\n  Pop\n";
           for (int at = 0; at < 4; at++) {
             p += "  PushCallMark\n";
             for (int j = 0; j < 4; j++) p += j == at ? "  " + std::string(kind) + "\n" : "  PushByte 1\n";
             p += "  Call keep4\n  CallBuiltin1 record\n  Pop\n";
           }
         }
         return p + "  End\n";
       }(),
       0, 40},
      // Recursion, and returns into steps that touch no variable followed by each other kind of step.
      {"recursion",
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 16\n  Call fib\n  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushByte 9\n  Call fib\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 2},
      {"returns followed by a built-in, another callee and a method call",
       "other:\n  NewParamLocal m\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
       "pair:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n"
       "  Call fib\n  PushLocal0\n  CallBuiltin1 record\n  Pop\n  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 3\n  Subtract\n  Call other\n  Add\n  Add\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("calls", 6,
                "  PushCallMark\n  PushLocal0\n  PushByte 8\n  Add\n  Call pair\n  CallBuiltin1 record\n  Pop\n"
                "  PushCallMark\n  PushLocal0\n  PushNewArray\n  CallOn pair\n  CallBuiltin1 record\n  Pop\n") +
           "  End\n",
       0, 24},
      {"calls that end without a return",
       // The result is undefined; values a function leaves above its marker are released.
       "noret:\n  NewParamLocal n\n  CheckNoExtraArgs\n  NewLocal s\n  PushString \"x\"\n  StoreLocal0\n"
       "  PushLocal 1\n  CallBuiltin1 record\n  Pop\n  End\n"
       "leftover:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushString \"kept\"\n  PushLocal0\n  End\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n" +
           Loop("calls", 5,
                "  PushCallMark\n  PushLocal0\n  Call noret\n  CallBuiltin1 record\n  Pop\n  PushCallMark\n"
                "  PushLocal0\n  Call leftover\n  CallBuiltin1 record\n  Pop\n") +
           "  End\n",
       0, 15},
      {"method calls on objects and on values that are none",
       // The object's reference moves into the frame as its self; a call on an int is the call's
       // error, and the thread goes on after it.
       "meth:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushSelf\n  CallBuiltin1 record\n  Pop\n  PushLocal0\n"
       "  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 4\n  PushLevel\n  CallOn meth\n  CallBuiltin1 record\n"
       "  Pop\n  PushCallMark\n  PushByte 5\n  PushByte 7\n  CallOn meth\n  Pop\n  PushCallMark\n  PushByte 6\n"
       "  PushNewArray\n  CallOn meth\n  CallBuiltin1 record\n  Pop\n  End\n",
       0, 4},
      {"returns followed by an error and a thread",
       "leaf:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushByte 1\n  Less\n  JumpIfFalse leaf_more\n"
       "  PushZero\n  PushLocalElement 0\n  Return\n"
       "leaf_more:\n  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call leaf\n  PushCallMark\n"
       "  PushLocal0\n  PushByte 2\n  Subtract\n  Call fib\n  PushLocal0\n  Thread waiter 1\n  Pop\n  Add\n"
       "  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 7\n  Call leaf\n  CallBuiltin1 record\n  Pop\n  End\n",
       1, 1},
      {"returns to callers whose records were remade: after a wait, in a started thread, ended by an endon",
       // napper waits inside two nested calls, so the resume rebuilds every caller's record before
       // the returns; napcaller also runs as a thread started from a callee; stopper's callee ends
       // its caller by an endon and returns into it.
       "napper:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushFloat 0.05\n  Wait\n  PushLocal0\n  PushByte 1\n"
       "  Add\n  Return\n"
       "napcaller:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushCallMark\n  PushLocal0\n  Call napper\n"
       "  PushCallMark\n  PushLocal0\n  Call napper\n  Add\n  CallBuiltin1 record\n  Pop\n  PushLocal0\n  Return\n"
       "starter:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  Thread napcaller 1\n  Pop\n  PushCallMark\n"
       "  PushLocal0\n  Call napcaller\n  Return\n"
       "halting:\n  CheckNoExtraArgs\n  PushArgsMark\n  PushString \"halt\"\n  PushLevel\n  Notify\n  PushByte 7\n"
       "  Return\n"
       "halter:\n  CheckNoExtraArgs\n  PushString \"halt\"\n  PushLevel\n  Endon\n  PushCallMark\n  Call halting\n"
       "  CallBuiltin1 record\n  Pop\n  End\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 3\n  Call starter\n  CallBuiltin1 record\n  Pop\n"
       "  Thread halter 0\n  Pop\n  PushCallMark\n  Call halting\n  CallBuiltin1 record\n  Pop\n  End\n",
       4, 4},
      {"recursion while an endon is registered",
       "main:\n  CheckNoExtraArgs\n  PushString \"stop\"\n  PushLevel\n  Endon\n  PushCallMark\n  PushByte 11\n"
       "  Call fib\n  CallBuiltin1 record\n  Pop\n  PushFloat 0.05\n  Wait\n  End\n",
       0, 1},
      {"returns from frames that end holding an array, an endon of their own and a self nothing else holds",
       // Each frame's end frees its array local through the full removal and drops its endon and
       // its self before its object goes back to the free list, which takes it as childless and in use.
       "holder:\n  NewParamLocal n\n  CheckNoExtraArgs\n  NewLocal a\n  PushNewArray\n  StoreLocal0\n  PushLocal 1\n"
       "  PushZero\n  RefLocalElement0\n  StoreRef\n  PushString \"stop\"\n  PushLevel\n  Endon\n  PushLocal 1\n"
       "  PushByte 1\n  Less\n  JumpIfFalse holder_more\n  PushLocal 1\n  Return\n"
       "holder_more:\n  PushCallMark\n  PushLocal 1\n  PushByte 1\n  Subtract\n  PushNewArray\n  CallOn holder\n"
       "  PushCallMark\n  PushLocal 1\n  PushByte 2\n  Subtract\n  Call holder\n  Add\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushByte 7\n  PushNewArray\n  CallOn holder\n"
       "  CallBuiltin1 record\n  Pop\n  End\n",
       0, 1},
      {"string results of a sum and of a local, kept on the caller's stack across a wait",
       // Each return leaves the slot above the caller's top unwritten (a string's copy there is not
       // counted): the stack's save, the sum and the pop after it count only what lies up to the top.
       "strsum:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  PushString \"t\"\n  Add\n  Return\n"
       "strkeep:\n  NewParamLocal n\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  PushCallMark\n  PushString \"s\"\n  Call strsum\n  PushCallMark\n"
       "  PushString \"k\"\n  Call strkeep\n  PushFloat 0.05\n  Wait\n  Add\n  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushString \"u\"\n  Call strsum\n  Pop\n  End\n",
       4, 1},
      // Frames taken from returned ones that go on with other steps: a new local, a string
      // local, an endon in a callee below them.
      {"taken frames that make a local, hold a string or sit above an endon",
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushByte 9\n  StoreLocal0\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call grow\n  CallBuiltin1 record\n  Pop\n"
       "  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call strung\n  CallBuiltin1 record\n  Pop\n"
       "  CallBuiltin1 record\n  Pop\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 1\n  Subtract\n  Call fib\n"
       "  PushCallMark\n  PushLocal0\n  PushByte 2\n  Subtract\n  Call endonleaf\n  CallBuiltin1 record\n"
       "  Pop\n  CallBuiltin1 record\n  Pop\n  PushFloat 0.05\n  Wait\n  End\n",
       0, 6},
      {"errors inside frames",
       "bad:\n  NewParamLocal x\n  CheckNoExtraArgs\n  NewLocal y\n  PushByte 3\n  StoreLocal0\n  PushZero\n"
       "  PushLocalElement 0\n  Return\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal i\n  PushCallMark\n  PushByte 1\n  Call bad\n  CallBuiltin1 record\n  Pop\n"
       "  End\n",
       0, 1},
      // Counted loops over one element store or sum: each case leaves them in another way.
      {"element loops that grow, overwrite and sum past clock reads",
       kArrayMain + Fill("fill", 0, 700) + "  PushByte 7\n  StoreLocal 4\n" + Fill("again", 0, 700, 4) +
           Sum("sum", 0, 700) + kArrayEnd,
       0, 2},
      {"negative keys, the array in local 0 and the key in another local than the counter",
       "main:\n  CheckNoExtraArgs\n  NewLocal s\n  NewLocal k\n  NewLocal i\n  NewLocal a\n  PushZero\n"
       "  StoreLocal 3\n" +
           ScrCountedLoop("fill", 1, "PushInt -300", "LessEqual", "PushInt 300", "Increment",
                          "  PushLocal 1\n  PushLocal 1\n  RefLocalElement0\n  StoreRef\n") +
           ScrCountedLoop("sum", 2, "PushInt 300", "GreaterEqual", "PushInt -300", "Decrement",
                          SumElement(3, 2, 0, 3)) +
           "  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  PushLocal0\n  CallBuiltin1 keys\n  Pop\n  End\n",
       0, 2},
      {"keys that run out of range", kArrayMain + Fill("fill", 8388600, 8388610) + kArrayEnd, 0, 2},
      {"other compares and a count down",
       kArrayMain +
           ScrCountedLoop("down", 0, "PushInt 400", "Greater", "PushZero", "Decrement", StoreElement(0, 0, 1)) +
           ScrCountedLoop("sum", 0, "PushByte 1", "NotEqual", "PushInt 401", "Increment", SumElement(3, 0, 1, 3)) +
           kArrayEnd,
       0, 2},
      {"string keys, removed elements and a refill",
       kArrayMain + "  PushByte 1\n  PushString \"k1\"\n  RefLocalElement 1\n  StoreRef\n" + Fill("fill", 0, 300) +
           "  PushByte 2\n  PushString \"k2\"\n  RefLocalElement 1\n  StoreRef\n" +
           Fill("remove", 100, 200, 4) +  // v is undefined: the elements go
           Fill("refill", 0, 300) + Sum("sum", 0, 300) + kArrayEnd,
       0, 2},
      {"copy on write of an array the loop writes",
       kArrayMain + Fill("fill", 0, 200) + "  PushLocal 1\n  StoreLocal 2\n  PushByte 5\n  StoreLocal 4\n" +
           Fill("write", 0, 200, 4) + Sum("suma", 0, 200) + "  PushLocal 3\n  CallBuiltin1 record\n  Pop\n" +
           "  PushZero\n  StoreLocal 3\n" + Sum("sumb", 0, 200, 2) + "  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n" +
           kArrayEnd,
       0, 4},
      {"arrays freed while another holds them, and arrays of mixed values freed",
       kArrayMain + "  PushNewArray\n  StoreLocal 2\n  PushLocal 2\n  PushZero\n  RefLocalElement 1\n  StoreRef\n" +
           ScrCountedLoop("fillb", 0, "PushZero", "Less", "PushInt 300", "Increment", StoreElement(0, 0, 2)) +
           Fill("filla", 1, 300) + "  PushString \"x\"\n  PushInt 150\n  RefLocalElement 1\n  StoreRef\n" +
           "  PushUndefined\n  StoreLocal 1\n" + Sum("sum", 0, 300, 2) +
           "  PushLocal 3\n  CallBuiltin1 record\n  Pop\n  PushLocal 2\n  CallBuiltin1 keys\n  Pop\n"
           "  PushUndefined\n  StoreLocal 2\n  End\n",
       0, 2},
      {"values of other kinds stored and summed",
       kArrayMain + "  PushFloat 0.25\n  StoreLocal 4\n" + Fill("floats", 0, 100, 4) +
           "  PushString \"t\"\n  StoreLocal 4\n" + Fill("strings", 50, 150, 4) + "  PushByte 3\n  StoreLocal 4\n" +
           Fill("ints", 0, 300, 4) + "  PushFloat 1.5\n  PushInt 250\n  RefLocalElement 1\n  StoreRef\n" +
           Sum("sum", 0, 300) + kArrayEnd,
       0, 2},
      {"fields whose buckets hold fields of neighbouring structs",
       // Structs made one after another with fields named in order: field j of struct k shares its
       // bucket with field j - 1 of struct k + 1 and j - 2 of struct k + 2, which join its chain as
       // its first and second guests. Each is set, stepped and read as a selected field, and
       // read and stored through self in a method.
       [] {
         constexpr int kStructs = 6, kFields = 6;
         const auto field = [](int j) { return " f" + std::to_string(j) + "\n"; };
         const auto select = [](int k) { return "  SelectLocalObject " + std::to_string(k) + "\n"; };
         std::string p = "meth:\n  CheckNoExtraArgs\n";
         for (int j = 0; j < kFields; j++)
           p += "  PushSelfField" + field(j) + "  PushByte 1\n  Add\n  StoreSelfField" + field(j);
         p += "  PushZero\n";
         for (int j = 0; j < kFields; j++) p += "  PushSelfField" + field(j) + "  Add\n";
         p += "  Return\nmain:\n  CheckNoExtraArgs\n";
         for (int k = 0; k < kStructs; k++) p += "  NewLocal s" + std::to_string(k) + "\n";
         for (int k = 0; k < kStructs; k++) p += "  CallBuiltin0 newstruct\n  StoreLocal " + std::to_string(k) + "\n";
         for (int k = 0; k < kStructs; k++)
           for (int j = 0; j < kFields; j++)
             p += "  PushByte " + std::to_string(10 * k + j) + "\n" + select(k) + "  RefField" + field(j) +
                  "  StoreRef\n";
         for (int k = 0; k < kStructs; k++)
           for (int j = k % 2; j < kFields; j += 2)
             p += select(k) + "  RefField" + field(j) + "  Increment\n  StoreRef\n";
         for (int k = 0; k < kStructs; k++)
           p += "  PushCallMark\n  PushLocal " + std::to_string(k) + "\n  CallOn meth\n  CallBuiltin1 record\n  Pop\n";
         for (int k = 0; k < kStructs; k++) {
           p += "  PushZero\n";
           for (int j = 0; j < kFields; j++)
             p +=
                 select(k) + "  PushField" + field(j) + "  PushByte " + std::to_string(j + 1) + "\n  Multiply\n  Add\n";
           p += "  CallBuiltin1 record\n  Pop\n";
         }
         return p + "  End\n";
       }(),
       0, 12},
      {"frames of one local: home, guest in a chain of fields, counted, and heading a chain",
       // Structs made one after another with fields g1 to g3: the callee's frame, made next, has
       // its one local's bucket in a chain of their fields, where it is a guest (named g0 or g1).
       // Each looks its local up by name (remembered), and a later frame of the same id looks the
       // same name up while it has another local, made with the freed id: the lookup must find
       // nothing, and returns a sum over a string it leaves below it. The one local also holds a
       // string and an array, and a field set by a method whose one local is home joins that
       // local's chain.
       [] {
         constexpr int kStructs = 6;
         std::string p =
             "probe:\n  NewParamLocal g0\n  CheckNoExtraArgs\n  PushNamedLocal g0\n  CallBuiltin1 record\n  Pop\n"
             "  PushLocal0\n  Return\n"
             "reprobe:\n  NewParamLocal g1\n  CheckNoExtraArgs\n  PushNamedLocal g0\n  CallBuiltin1 record\n  Pop\n"
             "  PushString \"under\"\n  PushLocal0\n  PushByte 1\n  Add\n  Return\n"
             "keep:\n  NewParamLocal g2\n  CheckNoExtraArgs\n  PushLocal0\n  Return\n"
             "setter:\n  NewParamLocal g0\n  CheckNoExtraArgs\n  PushLocal0\n  StoreSelfField g1\n  End\n";
         p += MainWithStructFields(kStructs);
         for (int v = 1; v <= 3; v++) {
           const std::string n = std::to_string(v);
           p += "  PushCallMark\n  PushByte " + n + "\n  Call probe\n  CallBuiltin1 record\n  Pop\n";
           p += "  PushCallMark\n  PushByte " + n + "0\n  Call reprobe\n  CallBuiltin1 record\n  Pop\n";
         }
         p += "  PushCallMark\n  PushString \"kept\"\n  Call keep\n  CallBuiltin1 record\n  Pop\n"
              "  PushCallMark\n  PushNewArray\n  Call keep\n  Pop\n"
              "  PushCallMark\n  PushByte 7\n  Call keep\n  CallBuiltin1 record\n  Pop\n"
              "  CallBuiltin0 newstruct\n  PushCallMark\n  PushByte 5\n  CallOn setter\n  Pop\n";
         return p + "  End\n";
       }(),
       0, 14},
      {"frames whose int local is freed before an array local that is a guest in a chain of fields",
       // As above, the callee's first local (an array, freed last) lands in a chain of the structs'
       // fields under some of the names g0 to g3, and its int local after it is freed first: the
       // walk stops at the guest with one local freed and leaves the rest to the full removal. Each
       // call is made twice, the second over the ids the first freed.
       [] {
         std::string p;
         for (int v = 0; v <= 3; v++) {
           const std::string n = std::to_string(v);
           p += "two" + n + ":\n  NewParamLocal g" + n + "\n  CheckNoExtraArgs\n  NewLocal t\n  PushByte " + n +
                "\n  StoreLocal0\n  End\n";
         }
         p += MainWithStructFields(6);
         for (int v = 0; v <= 3; v++)
           for (int again = 0; again < 2; again++)
             p += "  PushCallMark\n  PushNewArray\n  Call two" + std::to_string(v) + "\n  Pop\n";
         return p + "  End\n";
       }(),
       0, 0},
      {"frames that end into a full store",
       // deep's frames, four nested, share buckets when object ids are handed out in order: some
       // locals are guests. The deepest fills the store; each frame's end then frees its locals
       // into a free list of one id, and the array's elements go last.
       "deep:\n  NewParamLocal n\n  NewParamLocal arr\n  CheckNoExtraArgs\n  NewLocal a\n  PushByte 1\n"
       "  StoreLocal0\n  NewLocal b\n  PushByte 2\n  StoreLocal0\n  PushLocal 3\n  JumpIfFalse deep_bottom\n"
       "  PushCallMark\n  PushLocal 2\n  PushLocal 3\n  PushByte 1\n  Subtract\n  Call deep\n  Pop\n  End\n"
       "deep_bottom:\n  PushLocal 2\n  CallBuiltin1 exhaust\n  Pop\n  End\n"
       "main:\n  CheckNoExtraArgs\n  NewLocal arr\n  PushNewArray\n  StoreLocal0\n  PushCallMark\n  PushLocal0\n"
       "  PushByte 4\n  Call deep\n  Pop\n  PushUndefined\n  StoreLocal0\n  End\n",
       0, 1},
      {"a sum that meets a missing element",
       kArrayMain + Fill("fill", 0, 300) + "  PushUndefined\n  PushInt 200\n  RefLocalElement 1\n  StoreRef\n" +
           Sum("sum", 0, 300) + kArrayEnd,
       0, 2},
      {"locals given elements of a local array",
       // Structs, a removed one and an int, read past the end into two locals (`v = a[ i ]`), then
       // into a local holding a struct's last reference, into the newest local under another key,
       // under a string key, and into the key's own local.
       kArrayMain +
           ScrCountedLoop("mk", 0, "PushZero", "Less", "PushByte 8", "Increment",
                          "  CallBuiltin0 newstruct\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
           "  PushUndefined\n  PushByte 4\n  RefLocalElement 1\n  StoreRef\n"
           "  PushByte 9\n  PushByte 9\n  RefLocalElement 1\n  StoreRef\n" +
           ScrCountedLoop("rd", 0, "PushZero", "Less", "PushByte 11", "Increment",
                          "  PushLocal0\n  PushLocalElement 1\n  StoreLocal 4\n"
                          "  PushLocal0\n  PushLocalElement 1\n  StoreLocal 2\n") +
           "  PushByte 7\n  StoreLocal 4\n  PushLocal 4\n  PushLocalElement 1\n  StoreLocal 2\n"
           "  PushUndefined\n  PushByte 7\n  RefLocalElement 1\n  StoreRef\n"
           "  PushByte 2\n  StoreLocal 4\n  PushLocal 4\n  PushLocalElement 1\n  StoreLocal 2\n"
           "  PushLocal 4\n  PushLocalElement 1\n  StoreLocal0\n"
           "  PushString \"k\"\n  StoreLocal 4\n  PushLocal 4\n  PushLocalElement 1\n  StoreLocal 3\n"
           "  PushByte 9\n  StoreLocal 4\n  PushLocal 4\n  PushLocalElement 1\n  StoreLocal 4\n"
           "  PushLocal 4\n  CallBuiltin1 record\n  Pop\n" +
           kArrayEnd,
       0, 3},
      {"locals given elements over values of the same type",
       // Fresh strings, floats, vectors (sums: constants hold no count), ints and structs, each read into locals
       // holding one of the same type (and into one holding that very value), then over a local holding the last
       // reference of a string, a vector and a struct, which are freed.
       kArrayMain +
           ScrCountedLoop("mk", 0, "PushZero", "Less", "PushByte 8", "Increment",
                          "  PushString \"e\"\n  PushLocal0\n  Add\n  PushLocal0\n  RefLocalElement 1\n  StoreRef\n") +
           PushedElement("PushFloat 0.5", 8) + PushedElement("PushFloat 1.5", 9) +
           PushedElement("PushVector 1 2 3\n  PushVector 0 0 1\n  Add", 10) +
           PushedElement("PushVector 4 5 6\n  PushVector 0 0 1\n  Add", 11) + PushedElement("PushByte 5", 12) +
           PushedElement("PushByte 6", 13) + PushedElement("CallBuiltin0 newstruct", 14) +
           ScrCountedLoop("rd", 0, "PushZero", "Less", "PushByte 15", "Increment",
                          "  PushLocal0\n  PushLocalElement 1\n  StoreLocal 4\n"
                          "  PushLocal0\n  PushLocalElement 1\n  StoreLocal 2\n"
                          "  PushLocal0\n  PushLocalElement 1\n  StoreLocal 2\n") +
           LocalOfElement(3, 4) + PushedElement("PushByte 0", 3) + LocalOfElement(4, 4) + LocalOfElement(10, 4) +
           PushedElement("PushByte 0", 10) + LocalOfElement(11, 4) + PushedElement("CallBuiltin0 newstruct", 15) +
           PushedElement("PushByte 0", 14) + LocalOfElement(15, 2) +
           "  PushLocal 4\n  CallBuiltin1 record\n  Pop\n  PushLocal 2\n  CallBuiltin1 record\n  Pop\n" + kArrayEnd,
       0, 4},
  };
  // Each program runs over object ids handed out as a fresh store does, and in order with object
  // keys' buckets at the plain sum of id and key: where neighbouring objects' children share buckets
  // and thread lists share their keys' (the second) the programs meet guests of every kind.
  for (const auto &c : cases)
    for (const unsigned int stride : {g_scrObjectIdStride, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (stride == 1 ? ", object ids in order" : ""));
      store_snapshot_t fast, general;
      {
        const ScrStoreLayoutScope layout(stride, stride == 1 ? 1 : g_scrObjectKeySpread);
        fast = RunAndSnapshot(c.program, true, c.frames);
        general = RunAndSnapshot(c.program, false, c.frames);
      }
      if (stride == 1 && c.name == std::string("frames that end into a full store")) {
        EXPECT_EQ(fast.log, std::vector<std::string>{"full, with guests"});
      }
      ASSERT_EQ(fast.count, general.count);
      size_t firstDiff = fast.count;
      for (size_t i = 0; i < fast.count && firstDiff == fast.count; i++)
        if (memcmp(&fast.vars[i], &general.vars[i], sizeof(scr_variable_t)) != 0) firstDiff = i;
      EXPECT_EQ(firstDiff, fast.count) << "first differing slot";
      EXPECT_EQ(fast.childFree, general.childFree);
      EXPECT_EQ(fast.standaloneUsed, general.standaloneUsed);
      EXPECT_EQ(fast.report, general.report);
      EXPECT_EQ(fast.error, general.error);
      EXPECT_EQ(fast.log, general.log);
      EXPECT_EQ(fast.log.size(), c.logged);
      EXPECT_EQ(fast.freeBlocks, general.freeBlocks);
      size_t firstNodeDiff = MT_NODE_COUNT;
      for (size_t i = 0; i < (size_t)MT_NODE_COUNT && firstNodeDiff == (size_t)MT_NODE_COUNT; i++)
        if (memcmp(&fast.memoryNodes[i], &general.memoryNodes[i], sizeof(mt_node_t)) != 0) firstNodeDiff = i;
      EXPECT_EQ(firstNodeDiff, (size_t)MT_NODE_COUNT) << "first differing memory node";
      // A frame's new local is made on a free child's slot without writing its objectInfo: no
      // child's slot, free or in use, holds anything there.
      size_t firstInfo = fast.count;
      for (size_t i = SCR_CHILD_BASE; i < fast.count && firstInfo == fast.count; i++)
        if (fast.vars[i].objectInfo != 0) firstInfo = i;
      EXPECT_EQ(firstInfo, fast.count) << "first child slot with an objectInfo";
      // It keeps the slot's hashNext and prevSibling too: a free child's slot names there the id
      // whose contents it is, and no previous sibling.
      for (const store_snapshot_t *snap : {&fast, &general}) {
        size_t firstUnnamed = snap->count;
        for (size_t i = SCR_CHILD_BASE; i < snap->count && firstUnnamed == snap->count; i++) {
          const scr_variable_t &v = snap->vars[i];
          if (Scr_StatusState(v.status) == SCR_SLOT_FREE &&
              (snap->vars[SCR_CHILD_BASE + v.hashNext].storage != i || v.prevSibling != 0))
            firstUnnamed = i;
        }
        EXPECT_EQ(firstUnnamed, snap->count) << "first free child slot with another id or a sibling";
        // A returning frame's object goes back to the free list with its hashNext as it is: an
        // object's slot, free or in use, names its own id there.
        size_t firstObject = snap->count;
        for (size_t id = 0; SCR_OBJECT_BASE + id < SCR_OBJECT_END && firstObject == snap->count; id++)
          if (snap->vars[SCR_OBJECT_BASE + id].hashNext != id) firstObject = id;
        EXPECT_EQ(firstObject, snap->count) << "first object whose slot does not name it";
        // A called frame's first parameter is linked as its only child without reading the new
        // object's last-child link: a free object's slot holds none.
        size_t firstLinked = snap->count;
        for (size_t id = 1; SCR_OBJECT_BASE + id < SCR_OBJECT_END && firstLinked == snap->count; id++) {
          const scr_variable_t &v = snap->vars[SCR_OBJECT_BASE + id];
          if (Scr_StatusState(v.status) == SCR_SLOT_FREE && v.prevSibling != 0) firstLinked = id;
        }
        EXPECT_EQ(firstLinked, snap->count) << "first free object with a last child";
        // The child free list is a ring through every free id, in both directions: each id's
        // previous link names the one before it, and the head's the last.
        const auto nextFree = [&](unsigned int id) {
          return snap->vars[snap->vars[SCR_CHILD_BASE + id].storage].value;
        };
        unsigned int prevFree = 0, onList = 0, firstBroken = 0;
        for (unsigned int id = nextFree(0); id && onList <= snap->childFree;
             prevFree = id, id = nextFree(id), onList++) {
          const uint32_t status = snap->vars[snap->vars[SCR_CHILD_BASE + id].storage].status;
          if (snap->vars[SCR_CHILD_BASE + id].nextSibling != prevFree || Scr_StatusState(status) != SCR_SLOT_FREE) {
            firstBroken = id;
            break;
          }
        }
        EXPECT_EQ(firstBroken, 0u) << "first free id whose links or state are wrong";
        EXPECT_EQ(onList, snap->childFree) << "ids on the child free list";
        EXPECT_EQ(snap->vars[SCR_CHILD_BASE].nextSibling, prevFree) << "the free list's last id";
      }
    }
}

}  // namespace
