/*
 * Builds small graphs of script objects by hand in the variable table and checks what frame
 * cleanup leaves behind, then covers the pending error message and the startup of an instance. The
 * frame tests write threads, child frames and notify tokens straight into their slots, so they
 * must supply the references that the cleanup releases. Reference counts here leave out the first
 * holder: a new object reads 0 and is still in use. The error tests share the instance's pending
 * message and flags, and those that set them clear them again at the end.
 */
#include <cstring>

#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTestResetInstance(kInst);
    Scr_Inst(kInst).levelId = Scr_AllocStruct(kInst);
  }
  // Allocates an object and overwrites its whole status word with the given type and name. The
  // name's meaning depends on the type: the caller's id for a child frame, the event string for a
  // notify token. No reference is added for info, so the caller adds one or gives up its own.
  static unsigned int MakeObject(unsigned int type, unsigned int name, unsigned int info) {
    unsigned int id = Scr_AllocObject(kInst);
    scr_variable_t &v = Scr_Vars(kInst)[SCR_OBJECT_BASE + id];
    v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
    v.objectInfo = info;
    return id;
  }
  // Stores a new array under the name in parent. The variable takes over the array's only
  // reference, so the returned id is good only while parent keeps that entry.
  static unsigned int ArrayIn(unsigned int parent, unsigned int name) {
    unsigned int a = Scr_AllocArray(kInst);
    Scr_SetVariableValue(kInst, ScrObject(a), Scr_GetVariable(kInst, parent, name));
    return a;
  }
};

TEST_F(FramesTest, CallerAndRootFrames) {
  unsigned int root = MakeObject(SCR_TYPE_THREAD, 0, 0);
  unsigned int child = MakeObject(SCR_TYPE_CHILD_FRAME, root, 0);
  unsigned int grandchild = MakeObject(SCR_TYPE_CHILD_FRAME, child, 0);
  // The walk follows the name bits: grandchild names child, child names root, and root has name 0,
  // which means no caller.
  EXPECT_EQ(Scr_GetCallerFrame(kInst, grandchild), child);
  EXPECT_EQ(Scr_GetCallerFrame(kInst, root), 0u);
  EXPECT_EQ(Scr_GetThreadRootFrame(kInst, grandchild), root);
  unsigned int self = Scr_AllocStruct(kInst);
  // The struct's only reference passes to the frame, so resetting the frame's self has to free it.
  Scr_Vars(kInst)[SCR_OBJECT_BASE + child].objectInfo = self;
  Scr_SetVariableValue(kInst, ScrInt(1), Scr_GetVariable(kInst, child, 3));
  Scr_ResetFrameSelf(kInst, child);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, self));
  EXPECT_EQ(Scr_ObjectInfo(kInst, child), Scr_Inst(kInst).levelId);
  // The frame now holds the level as its self, one reference beyond the one from levelId.
  EXPECT_EQ(Scr_ObjectRefCount(kInst, Scr_Inst(kInst).levelId), 1u);
  EXPECT_EQ(Scr_FirstChild(child, kInst), 0u);
}

TEST_F(FramesTest, EndingAFrameCancelsItsEndonRegistrations) {
  scr_instance_state_t &s = Scr_Inst(kInst);
  s.ownerArrayId = Scr_AllocArray(kInst);
  unsigned int level = s.levelId;
  // Pays for the frame's info field, and ending the frame gives it back.
  Scr_AddRefToObject(kInst, level);
  unsigned int frame = MakeObject(SCR_TYPE_THREAD, 0, level);
  Scr_SetVariableValue(kInst, ScrInt(5), Scr_GetVariable(kInst, frame, 1));  // a local variable
  unsigned int listened = Scr_AllocStruct(kInst);
  scr_string_t event = Scr_InternString("death", kInst, 0);  // the token's hold
  Scr_AddRefToObject(kInst, frame);
  unsigned int token = MakeObject(SCR_TYPE_NOTIFY_THREAD, event, frame);
  // The object's notify list: event entry keyed by the event, registration keyed by the token.
  unsigned int list = ArrayIn(listened, SCR_NAME_NOTIFY_LIST);
  unsigned int entry = ArrayIn(list, event);
  Scr_GetObjectKeyVariable(kInst, token, entry);
  // The owner list: the frame's entry holds the listened object under the token's key.
  unsigned int owner = ArrayIn(s.ownerArrayId, SCR_OBJECT_KEY_BASE + frame);
  // This reference belongs to the owner entry. The test keeps the one from the allocation, so the
  // object outlives the cleanup.
  Scr_AddRefToObject(kInst, listened);
  Scr_SetVariableValue(kInst, ScrObject(listened), Scr_GetObjectKeyVariable(kInst, token, owner));
  Scr_RemoveRefToObject(kInst, token);  // held by the two keys now

  // Both keys on the token must go for it to be freed: the owner list leads from the frame to the
  // listened object, whose notify list holds the registration.
  Scr_EndFrameObject(kInst, frame);
  // The frame's slot is still there because the test holds a reference, but it is marked as
  // removed and has lost its local variable.
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, frame), (unsigned)SCR_TYPE_REMOVED_THREAD);
  EXPECT_EQ(Scr_FirstChild(frame, kInst), 0u);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, token));
  // The death entry was the only one, so the emptied notify list is removed as well.
  EXPECT_EQ(Scr_FindVariable(kInst, listened, SCR_NAME_NOTIFY_LIST), 0u);
  EXPECT_EQ(Scr_FindVariable(kInst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + frame), 0u);
  EXPECT_EQ(Scr_FindString("death", kInst), 0);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, level), 0u);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, listened), 0u);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, frame), 0u);
}

TEST_F(FramesTest, MapEndClearsStructCycles) {
  unsigned int a = Scr_AllocStruct(kInst), b = Scr_AllocStruct(kInst);
  // Each struct gets a second reference for the field that points to it. Once the test drops its
  // own two, a and b are held only by each other, which counting alone cannot free.
  Scr_AddRefToObject(kInst, b);
  Scr_SetVariableValue(kInst, ScrObject(b), Scr_GetVariable(kInst, a, 1));
  Scr_AddRefToObject(kInst, a);
  Scr_SetVariableValue(kInst, ScrObject(a), Scr_GetVariable(kInst, b, 1));
  Scr_RemoveRefToObject(kInst, a);
  Scr_RemoveRefToObject(kInst, b);
  EXPECT_TRUE(Scr_IsObjectInUse(kInst, a));  // kept alive by the cycle
  Scr_FreeStructsAndRemovedEntities(kInst);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, a));
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, b));
}

TEST(ScriptErrorsTest, FirstMessageIsKeptAndCut) {
  ScrTestResetInstance(kInst);
  // With a load pass open, a non-terminal error is stored and the call returns; without a running
  // script it would be fatal.
  Scr_Inst(kInst).loadPassOpen = true;
  std::string longText(2000, 'm');
  Scr_Error(longText.c_str(), kInst, false);
  Scr_Error("second", kInst, false);
  // The 2000 characters are cut to 1023. Had the second message replaced the first, the length
  // would be 6.
  EXPECT_EQ(strlen(Scr_GetPendingError(kInst)), 1023u);
  Scr_Inst(kInst).loadPassOpen = false;
  Scr_ClearPendingError(kInst);
}

TEST(ScriptErrorsDeathTest, ErrorWithoutARunningScriptIsFatal) {
  ScrTestResetInstance(kInst);
  EXPECT_DEATH(Scr_Error("no script is running", kInst, false), "no script is running");
}

TEST(ScriptErrorsDeathTest, TerminalErrorDuringNotifyIsFatal) {
  ScrTestResetInstance(kInst);
  Scr_Inst(kInst).inNotify = true;
  // The terminal flag makes the error fatal even during a notify. The death check runs the call in
  // a child process, so no message is pending here afterwards and the next one is kept as the
  // first.
  EXPECT_DEATH(Scr_Error("terminal", kInst, true), "terminal");
  Scr_Error("quiet", kInst, false);  // returns: the delivery inspects the message
  EXPECT_STREQ(Scr_GetPendingError(kInst), "quiet");
  Scr_Inst(kInst).inNotify = false;
  Scr_ClearPendingError(kInst);
}

TEST(ScriptStartupTest, InstanceAndStringPools) {
  Scr_InitStringPools(SCRIPTINSTANCE_CLIENT);
  EXPECT_TRUE(scrStringPoolsReady[SCRIPTINSTANCE_CLIENT].load());
  Scr_InitVariables(SCRIPTINSTANCE_CLIENT);
  Scr_InitInstance(SCRIPTINSTANCE_CLIENT);
  EXPECT_EQ(Scr_StackDepth(SCRIPTINSTANCE_CLIENT), 0);
  // An empty stack still has a readable top: at depth 0 it is a code position entry that marks the
  // bottom.
  EXPECT_EQ(Scr_StackTop(SCRIPTINSTANCE_CLIENT)->type, (unsigned)SCR_TYPE_CODEPOS);
  unsigned int holder = Scr_Inst(SCRIPTINSTANCE_CLIENT).fieldHolderId;
  EXPECT_NE(holder, 0u);
  // The holder was made by the instance startup, and the test frees it itself.
  Scr_FreeStandaloneVariable(SCRIPTINSTANCE_CLIENT, holder);
}

}  // namespace
