#pragma once
// Set-up shared by the tests of waits and notifications: the interpreter fixture plus a built-in
// that logs a text with the script time, frame stepping, and a census of the instance's variables,
// strings and memory-tree blocks for leak checks.
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "script/scr_threads.h"

class WaitTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // tick(text): logs "text@time".
    asm_.AddFunction("tick", [] {
      Log().push_back(std::string(Scr_GetDebugString(kInst, 0)) + "@" + std::to_string(Scr_GetScriptTime(kInst)));
    });
  }

  // The client instance reset, for a case of its own, to what the game sets before its scripts load.
  static void ResetClientInstance() {
    constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;
    ScrTestResetInstance(kClient);
    Scr_Inst(kClient).varsActive = false;
    Scr_Inst(kClient).gameId = 0;
    Scr_ResetInstance(kClient);
    Scr_AllocRootObjects(kClient);
  }

  struct census_t {
    unsigned int objects = 0;
    unsigned int children = 0;
    std::vector<int> freeBlocks;
    bool operator==(const census_t &o) const {
      return objects == o.objects && children == o.children && freeBlocks == o.freeBlocks;
    }
  };
  static census_t Census(scr_instance_t inst = kInst) {
    census_t c;
    const scr_variable_t *vars = Scr_Vars(inst);
    for (unsigned int slot = SCR_OBJECT_BASE + 1; slot < SCR_OBJECT_END; slot++) {
      if (Scr_StatusState(vars[slot].status) != SCR_SLOT_FREE) c.objects++;
    }
    c.children = SCR_CHILD_END - SCR_CHILD_BASE - 1 - Scr_Inst(inst).childFree;
    c.freeBlocks = ScrFreeBlockCounts(inst);
    return c;
  }

  // Starts the function as the game does and drops the thread id at once.
  static void Start(const ScrAsm &a, const std::string &label, int args = 0, scr_instance_t inst = kInst) {
    Scr_FreeThread(inst, Scr_ExecThread(inst, a.Handle(label), args));
  }
  void Start(const std::string &label, int args = 0) { Start(asm_, label, args); }
  static void Frames(int n, scr_instance_t inst = kInst) {
    for (int i = 0; i < n; i++) Scr_RunFrameThreads(inst);
  }
  // The root objects' children that the threads left: the time list's ticks, the owner list.
  static unsigned int TimeListTicks() {
    unsigned int n = 0;
    for (unsigned int c = Scr_FirstChild(State().timeArrayId, kInst); c; c = Scr_NextSibling(kInst, c)) n++;
    return n;
  }
};
