// The entry points driven from C++ as a game module drives them: map start, callback threads,
// entity threads, notifications from the game, the per-frame runners, the AI's step back in time,
// map end and restart; and a long run that must leave nothing behind.
#include <string>

#include "waits_fixture.h"

namespace {

class EntryTest : public WaitTest {};

constexpr const char *kGame = R"(
; main: the level's callback; spawns nothing itself, waits for the game to say "begin".
main:
  CheckNoExtraArgs
  PushString "begin"
  PushLevel
  Waittill
  DropArgs
  PushString "main began"
  CallBuiltin1 tick
  Pop
  End
; player(name): loops on damage to self until killed.
player:
  NewParamLocal name
  CheckNoExtraArgs
  NewLocal amount
  PushString "killed"
  PushSelf
  Endon
loop:
  PushString "damage"
  PushSelf
  Waittill
  BindWaittillParam 0
  DropArgs
  PushLocal1
  CallBuiltin1 tick
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  LoopBack loop
; state(): an animation-state thread started by the AI.
state:
  NewParamLocal s
  CheckNoExtraArgs
  PushLocal0
  CallBuiltin1 tick
  Pop
  PushZero
  Wait
  PushString "state after wait 0"
  CallBuiltin1 tick
  Pop
  End
answer:
  CheckNoExtraArgs
  PushByte 42
  Return
)";

TEST_F(EntryTest, AGameModuleDrivesTheThreads) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  asm_.Load(kGame);
  const scr_string_t damage = Scr_FindString("damage", kInst);
  const scr_string_t killed = Scr_FindString("killed", kInst);
  const census_t start = Census();

  // Map start.
  EXPECT_TRUE(Scr_IsSystemActive());
  EXPECT_EQ(Scr_GetScriptTime(kInst), 0u);
  uint16_t mainThread = Scr_ExecThread(kInst, asm_.Handle("main"), 0);
  Scr_PushString(kInst, "p1");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 1, asm_.Handle("player"), 1, 0));
  Scr_PushString(kInst, "p2");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 2, asm_.Handle("player"), 1, 0));
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, mainThread), (unsigned)SCR_TYPE_NOTIFY_THREAD);
  Scr_RunFrameThreads(kInst);

  // A frame: damage arrives; the game runs the due threads again so that they react this tick.
  Scr_PushInt(kInst, 30);
  Scr_NotifyEntityNum(kInst, 2, CLASS_NUM_ENTITY, damage, 1);
  Scr_PushInt(kInst, 5);
  Scr_NotifyEntityNum(kInst, 1, CLASS_NUM_ENTITY, damage, 1);
  Scr_RunDueThreads(kInst);
  EXPECT_EQ(Log(), (std::vector<std::string>{"p1@1", "5", "p2@1", "30"}));
  Scr_RunFrameThreads(kInst);

  // The AI changes an actor's state: one tick back, due threads, the new thread, then the frame.
  Log().clear();
  Scr_SetScriptTime(kInst, Scr_GetScriptTime(kInst) - 1);
  Scr_RunDueThreads(kInst);
  Scr_PushString(kInst, "combat");
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 1, asm_.Handle("state"), 1, 0));
  Scr_RunFrameThreads(kInst);
  EXPECT_EQ(Log(), (std::vector<std::string>{"combat@1", "state after wait 0@1"}));
  EXPECT_EQ(Scr_GetScriptTime(kInst), 2u);

  // A callback run for its result.
  Scr_ExecThreadForResult(kInst, asm_.Handle("answer"));
  EXPECT_EQ(Scr_GetNumParam(kInst), 1);
  EXPECT_EQ(Scr_GetInt(kInst, 0), 42);
  Scr_ReleaseParams(kInst);

  // "killed" ends p1's loop; freeing entity 2 ends p2's thread, which waits on it.
  Log().clear();
  Scr_NotifyEntityNum(kInst, 1, CLASS_NUM_ENTITY, killed, 0);
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 2);
  Scr_RunFrameThreads(kInst);
  Scr_PushInt(kInst, 1);
  Scr_NotifyEntityNum(kInst, 1, CLASS_NUM_ENTITY, damage, 1);
  Scr_RunFrameThreads(kInst);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 1), 0u);
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 2), 0u);
  EXPECT_GE(Scr_GetThreadProfileMs(kInst), 0);

  // Map end with the main thread still waiting; its id is still the game's to release.
  Scr_AllocGameVariable(kInst);
  Scr_FreeAllThreads(kInst, false);
  EXPECT_FALSE(Scr_IsSystemActive());
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, mainThread), (unsigned)SCR_TYPE_REMOVED_THREAD);
  Scr_FreeThread(kInst, mainThread);
  EXPECT_NE(Scr_GetGameVariable(kInst), 0u);
  Scr_ResetGameVariable(kInst, true);
  Scr_AllocRootObjects(kInst);
  EXPECT_EQ(Scr_GetScriptTime(kInst), 0u);
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_EQ(Census(), start);
}

// 100,000 threads across 1,000 frames: each waits for an event with arguments, keeps locals, an
// array and an endon, and then waits a frame inside a call; every tenth frame kills the waiters.
TEST_F(EntryTest, LongRunLeavesNothingBehind) {
  asm_.Load(R"(
helper:
  NewParamLocal v
  CheckNoExtraArgs
  PushVector 1 2 3
  PushLocal0
  PushFloat 0.05
  Wait
  Pop
  Pop
  End
worker:
  NewParamLocal id
  NewParamLocal tag
  CheckNoExtraArgs
  NewLocal got
  NewLocal arr
  PushNewArray
  StoreLocal0
  PushString "die"
  PushLevel
  Endon
  PushString "go"
  PushLevel
  Waittill
  BindWaittillParam 1
  DropArgs
  PushLocal1
  PushZero
  RefLocalElement0
  StoreRef
  PushLocal2
  PushByte 1
  RefLocalElement0
  StoreRef
  PushCallMark
  PushLocal0
  Call helper
  Pop
  End
notify:
  NewParamLocal ev
  NewParamLocal a1
  CheckNoExtraArgs
  PushArgsMark
  PushLocal0
  PushLocal1
  PushLevel
  Notify
  End
)");
  const census_t start = Census();
  const uint32_t handle = asm_.Handle("worker");
  const uint32_t notify = asm_.Handle("notify");
  int started = 0;
  for (int frame = 0; frame < 1000; frame++) {
    for (int i = 0; i < 100; i++, started++) {
      const std::string tag = "tag" + std::to_string(frame % 13);
      Scr_PushString(kInst, tag.c_str());
      Scr_PushInt(kInst, started);
      Scr_FreeThread(kInst, Scr_ExecThread(kInst, handle, 2));
    }
    const std::string payload = "payload" + std::to_string(frame);
    Scr_PushString(kInst, payload.c_str());
    Scr_PushString(kInst, frame % 10 == 9 ? "die" : "go");
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, notify, 2));
    Scr_RunFrameThreads(kInst);
    ASSERT_EQ(Scr_StackDepth(kInst), 0);
  }
  EXPECT_EQ(started, 100000);
  Frames(2);
  EXPECT_EQ(TimeListTicks(), 0u);
  EXPECT_EQ(Scr_FirstChild(State().ownerArrayId, kInst), 0u);
  EXPECT_EQ(Census(), start);
}

}  // namespace
