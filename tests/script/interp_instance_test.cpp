// Threads started by the game and the instance state between maps: thread ids, the frame limit
// of a thread start, the game variable's pruning, and reset.
#include "fixtures/fs_fixture.h"
#include "interp_fixture.h"

namespace {

using vkfixture::CaptureOutput;

// Runs small assembled programs and direct engine calls against a fresh server instance and checks
// what they leave behind: recorded values, stack depth, object types and array contents. ArrayIn
// and Put build arrays by hand for the pruning tests, while programs report through the "record"
// built-in, whose log the tests compare. The restart test needs its order: threads are freed, the
// instance is reset, and root objects are allocated again before the next program runs. The entity
// test plays the game's side itself, with handlers that share g_health and g_writes.
unsigned int ArrayIn(unsigned int parent, unsigned int key) {
  unsigned int a = Scr_AllocArray(InterpTest::kInst);
  Scr_SetVariableValue(InterpTest::kInst, ScrObject(a),
                       Scr_VariableIndex(InterpTest::kInst, Scr_GetVariableId(InterpTest::kInst, parent, key)));
  return a;
}
// The element takes over the reference that value carries, so storing one object in two elements
// needs an added reference in between. A missing index is created.
void Put(unsigned int parent, int index, scr_value_t value) {
  Scr_SetVariableValue(InterpTest::kInst, value,
                       Scr_VariableIndex(InterpTest::kInst, Scr_GetArrayIndexId(InterpTest::kInst, index, parent)));
}

TEST_F(InterpTest, ExecThreadArgumentsSelfAndThreadIds) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  asm_.Load(R"(
main:
  NewParamLocal a
  NewParamLocal b
  CheckNoExtraArgs
  PushLocal1
  CallBuiltin1 record
  Pop
  PushLocal0
  CallBuiltin1 record
  Pop
  PushSelf
  CallBuiltin1 record
  Pop
  PushByte 1
  Return
)");
  Scr_PushString(kInst, "second");  // last argument first
  Scr_PushInt(kInst, 1);
  uint16_t id = Scr_ExecThread(kInst, asm_.Handle("main"), 2);
  // Locals count from the newest, so PushLocal1 is a and PushLocal0 is b. The 1 was pushed last
  // and is therefore the first argument. Without an entity the thread's self is a struct.
  EXPECT_EQ(Log(), (std::vector<std::string>{"1", "second", "struct"}));
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  // The thread has ended; the caller's reference keeps its object until released.
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, id), (unsigned)SCR_TYPE_REMOVED_THREAD);
  Scr_FreeThread(kInst, id);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, id));

  Log().clear();
  // With no arguments passed, both parameters are filled with undefined, and self is now entity 3.
  uint16_t ent = Scr_ExecEntThread(kInst, 3, asm_.Handle("main"), 0, 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"undefined", "undefined", "entity"}));
  Scr_FreeThread(kInst, ent);
  // The entity's object went with the thread's self.
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 3), 0u);
}

TEST_F(InterpTest, AThreadStartedTooDeepIsReportedAndSkipped) {
  asm_.AddFunction("spawn", [] {
    Scr_PushString(kInst, "argument");
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, 0, 1));
  });
  // depth(n) recurses n times, then calls spawn; the spawned thread records its argument.
  asm_.Load(R"(
spawned:
  NewParamLocal a
  CheckNoExtraArgs
  PushLocal0
  CallBuiltin1 record
  Return
depth:
  NewParamLocal n
  CheckNoExtraArgs
  PushLocal0
  JumpIfTrue deeper
  CallBuiltin0 spawn
  Return
deeper:
  PushCallMark
  PushLocal0
  PushByte 1
  Subtract
  Call depth
  Return
shallow:
  CheckNoExtraArgs
  PushCallMark
  PushByte 27
  Call depth
  Return
deep:
  CheckNoExtraArgs
  PushCallMark
  PushByte 28
  Call depth                    ; spawn runs with 30 frames in use
  Return
)");
  // The spawn built-in starts its thread at code position 0, so spawned must stay the first
  // function of the program.
  ASSERT_EQ(asm_.Handle("spawned"), 0u);
  // depth(27) uses 28 frames, for n from 27 down to 0, and shallow adds one: spawn runs with 29 in
  // use and its thread still starts. deep uses one frame more, which is enough for the start to be
  // refused.
  RunForResult("shallow");
  EXPECT_EQ(Log(), std::vector<std::string>{"argument"});
  EXPECT_STREQ(State().lastRuntimeError, "");
  Log().clear();
  RunForResult("deep");
  EXPECT_TRUE(Log().empty());
  EXPECT_STREQ(State().lastRuntimeError, "script stack overflow (too many embedded function calls)");
  // The refused start still consumes its parameter: nothing stays on the stack, and the string is
  // gone from the string table because no holder is left.
  EXPECT_EQ(Scr_StackDepth(kInst), 0);
  EXPECT_EQ(Scr_FindString("argument", kInst), 0);
}

TEST_F(InterpTest, GameVariableKeepsOnlyPlainDataAcrossARestart) {
  Scr_AllocGameVariable(kInst);
  const unsigned int game = Scr_GetGameVariable(kInst);
  unsigned int top = Scr_AllocArray(kInst);
  // The game variable takes over the only reference to top, so top lives exactly as long as the
  // game variable holds it.
  Scr_SetVariableValue(kInst, ScrObject(top), Scr_VariableIndex(kInst, game));
  Put(top, 0, ScrInt(1));
  Put(top, 1, ScrFloat(2.5f));
  Put(top, 2, ScrString(kInst, "kept"));
  Put(top, 3, ScrVector(kInst, 1, 2, 3));
  // Scr_IntegerKeyName(4) is the key that index 4 is stored under, so the later lookup by index 4
  // finds this array.
  unsigned int nested = ArrayIn(top, Scr_IntegerKeyName(4));
  Put(nested, 0, ScrInt(7));
  Put(nested, 1, ScrObject(Scr_AllocStruct(kInst)));
  Put(top, 5, ScrObject(Scr_AllocStruct(kInst)));
  // Pruning goes by the value's type, so a zero payload is enough here and for the animation
  // below.
  scr_value_t function{{0}, SCR_TYPE_FUNCTION};
  Put(top, 6, function);
  scr_value_t anim{{0}, SCR_TYPE_ANIMATION};
  Put(top, 7, anim);

  // The false flag asks for a restart, which prunes the game variable and keeps it; true, used
  // further down, drops it as well.
  Scr_FreeAllThreads(kInst, false);
  EXPECT_EQ(Scr_GetLevelObject(kInst), 0u);
  Scr_ResetInstance(kInst);
  ASSERT_EQ(Scr_GetGameVariable(kInst), game);
  // Of the eight elements, the struct at 5, the function at 6 and the animation at 7 are removed,
  // leaving 0 to 4. The nested array loses its struct in the same way and keeps only the 7.
  EXPECT_EQ(Scr_GetArraySize(kInst, top), 5u);
  for (int i = 0; i <= 4; i++) EXPECT_NE(Scr_FindArrayIndex(kInst, top, i), 0u) << i;
  EXPECT_EQ(Scr_FindArrayIndex(kInst, top, 5), 0u);
  EXPECT_EQ(Scr_GetArraySize(kInst, nested), 1u);
  EXPECT_STREQ(Scr_StringIdToText(Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, top, 2)).u.stringValue, kInst),
               "kept");

  // A second map runs with the same holder and game variable.
  Scr_AllocRootObjects(kInst);
  asm_.Load("main:\n CheckNoExtraArgs\n PushGame\n Size\n Return\n");
  EXPECT_EQ(RunForInt(), 5);
  Scr_FreeAllThreads(kInst, false);
  Scr_ResetInstance(kInst);
  EXPECT_EQ(Scr_GetGameVariable(kInst), game);
  // At a full map change the game variable goes.
  Scr_AllocRootObjects(kInst);
  Scr_FreeAllThreads(kInst, true);
  EXPECT_EQ(Scr_GetGameVariable(kInst), 0u);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, top));
  Scr_ShutdownInstanceVariables(kInst);
  EXPECT_EQ(State().fieldHolderId, 0u);
}

TEST_F(InterpTest, PruneGameArrayRules) {
  // The result tells whether the object itself may stay: level is no array and is refused, while
  // an array is accepted even when empty.
  EXPECT_FALSE(Scr_PruneGameArray(kInst, Scr_GetLevelObject(kInst)));
  unsigned int a = Scr_AllocArray(kInst);
  EXPECT_TRUE(Scr_PruneGameArray(kInst, a));
  Put(a, 0, ScrObject(Scr_AllocStruct(kInst)));
  unsigned int inner = ArrayIn(a, Scr_IntegerKeyName(1));
  scr_value_t function{{0}, SCR_TYPE_FUNCTION};
  Put(inner, 0, function);
  Put(inner, 1, ScrInt(3));
  EXPECT_TRUE(Scr_PruneGameArray(kInst, a));
  // The struct at 0 is gone, but inner stays at 1 because it is an array, keeping only its
  // integer.
  EXPECT_EQ(Scr_GetArraySize(kInst, a), 1u);
  EXPECT_EQ(Scr_GetArraySize(kInst, inner), 1u);
  Scr_RemoveRefToObject(kInst, a);
}

// The walk's hard shapes: arrays nested as deep as the objects allow, each level holding a function
// beside its nested array, pruned on a stack far smaller than a frame a level would take; one
// array held twice at each of forty levels (a walk of every path would not end); and a removal that
// gives the child the walk stands on a new id: the nested array's function is its chain's home
// child, and the game array's element holding that array is the chain's guest.
TEST_F(InterpTest, PruneGameArrayWalksDeepSharedAndRenumberedArrays) {
  const scr_value_t function{{0}, SCR_TYPE_FUNCTION};
  {
    constexpr int kDepth = 30000;
    const unsigned int top = Scr_AllocArray(kInst);
    unsigned int level = top;
    for (int i = 0; i < kDepth; i++) {
      Put(level, 0, function);
      level = ArrayIn(level, Scr_IntegerKeyName(1));
    }
    Put(level, 0, function);
    bool kept = false;
    // 256 KiB over 30,001 arrays is less than 9 bytes for each, so a walk that recursed once per
    // level would overflow this stack.
    ScrRunOnSmallStack(256 * 1024, [&] { kept = Scr_PruneGameArray(kInst, top); });
    EXPECT_TRUE(kept);
    level = top;
    for (int i = 0; i <= kDepth; i++) {
      ASSERT_EQ(Scr_FindArrayIndex(kInst, level, 0), 0u) << "level " << i;
      // The innermost array held only the function, so there is no nested element to follow from
      // it.
      if (i == kDepth) break;
      const unsigned int nested = Scr_FindArrayIndex(kInst, level, 1);
      ASSERT_NE(nested, 0u) << "level " << i;
      level = Scr_GetVariableValue(kInst, nested).u.pointerValue;
      Scr_RemoveRefToObject(kInst, level);  // the read's reference
    }
    EXPECT_EQ(Scr_GetArraySize(kInst, level), 0u);
    Scr_RemoveRefToObject(kInst, top);
  }
  {
    const unsigned int top = Scr_AllocArray(kInst);
    unsigned int shared = Scr_AllocArray(kInst);
    Put(shared, 0, function);
    // Each pair doubles the number of paths: 40 levels give 2^40 ways down to the innermost array,
    // though only 41 arrays exist below top.
    for (int i = 0; i < 40; i++) {
      const unsigned int pair = Scr_AllocArray(kInst);
      Put(pair, 0, ScrObject(shared));
      // The first element took the reference from the allocation; the second needs its own.
      Scr_AddRefToObject(kInst, shared);
      Put(pair, 1, ScrObject(shared));
      shared = pair;
    }
    Put(top, 0, ScrObject(shared));
    EXPECT_TRUE(Scr_PruneGameArray(kInst, top));
    unsigned int level = shared;
    for (int i = 0; i < 40; i++) {
      const unsigned int nested = Scr_FindArrayIndex(kInst, level, 1);
      ASSERT_NE(nested, 0u) << "level " << i;
      level = Scr_GetVariableValue(kInst, nested).u.pointerValue;
      Scr_RemoveRefToObject(kInst, level);
    }
    EXPECT_EQ(Scr_GetArraySize(kInst, level), 0u);
    Scr_RemoveRefToObject(kInst, top);
  }
  {
    const unsigned int game = Scr_AllocArray(kInst), nested = Scr_AllocArray(kInst);
    Put(game, 0, function);
    Put(nested, 0, function);
    const unsigned int home = Scr_IntElementBucket(nested, Scr_IntegerKeyName(0));
    // Key 0 already holds the function, so the search starts at 1. It stops at a key whose bucket
    // is the one where the nested array's function sits, which forces the new element to be a
    // guest in that chain.
    int key = 1;
    while (Scr_IntElementBucket(game, Scr_IntegerKeyName(key)) != home) key++;
    Put(game, key, ScrObject(nested));
    ASSERT_EQ(Scr_StatusState(Scr_Vars(kInst)[Scr_FindArrayIndex(kInst, game, key)].status), (unsigned)SCR_SLOT_GUEST)
        << "the element holding the nested array is its chain's guest";
    EXPECT_TRUE(Scr_PruneGameArray(kInst, game));
    EXPECT_EQ(Scr_FindArrayIndex(kInst, game, 0), 0u);
    // The element is looked up by key again, since removing the home child can move it to another
    // id.
    EXPECT_NE(Scr_FindArrayIndex(kInst, game, key), 0u);
    EXPECT_EQ(Scr_GetArraySize(kInst, game), 1u);
    EXPECT_EQ(Scr_GetArraySize(kInst, nested), 0u);
    Scr_RemoveRefToObject(kInst, game);
  }
}

TEST_F(InterpTest, GameLevelAndFieldsThroughByteCode) {
  Scr_AllocGameVariable(kInst);
  asm_.Load(R"(
main:
  CheckNoExtraArgs
  PushByte 4
  RefGame
  StoreRef                      ; game := 4
  PushByte 6
  StoreLevelField six
  PushByte 1
  StoreAnimField one
  PushNewArray
  StoreLevelField list
  PushString "x"
  PushByte 3
  SelectLevel
  RefField list
  RefElement
  StoreRef                      ; level.list[3] = "x"
  PushByte 3
  PushLevelField list
  PushElement
  CallBuiltin1 record
  Pop
  SelectLevel
  ClearField six
  PushLevelField six
  CallBuiltin1 record
  Pop
  PushGame
  PushAnimField one
  Add
  Return
)");
  // PushGame gives the 4 stored through the reference and the anim field gives 1. Each StoreRef
  // takes the value that was pushed before its reference was formed.
  EXPECT_EQ(RunForInt(), 5);
  EXPECT_EQ(Log(), (std::vector<std::string>{"x", "undefined"}));
}

TEST_F(InterpTest, AbortLeavesTheInterpreter) {
  asm_.Load("main:\n Abort\n PushString \"never\"\n CallBuiltin1 record\n End\n");
  // The frame gets level as its self, so level is given a reference for it beforehand.
  Scr_AddRefToObject(kInst, Scr_GetLevelObject(kInst));
  uint32_t thread = Scr_AllocFrameObject(kInst, SCR_TYPE_THREAD, 0, Scr_GetLevelObject(kInst));
  EXPECT_EQ(Scr_StartThread(kInst, thread, asm_.Handle("main"), 0), 0u);
  EXPECT_TRUE(Log().empty());
  Fresh();  // the aborted thread's frame stays behind
}

}  // namespace

namespace {

// The native field's value as the game would hold it; g_writes lists what the writer received,
// integers as text and other values by type name.
int g_health;
std::vector<std::string> g_writes;

// Returning false means the field was not supplied; only field 0 of entity 2 is.
bool ReadHealth(scr_instance_t, int, int entnum, int fieldIndex, int, scr_value_t *out) {
  if (fieldIndex != 0 || entnum != 2) return false;
  out->type = SCR_TYPE_INT;
  out->u.intValue = g_health;
  return true;
}
bool WriteHealth(scr_instance_t, int, int, int fieldIndex, int, const scr_value_t *value) {
  if (fieldIndex != 0) return false;
  // A value of another type is logged and reported as handled, but g_health keeps its number. That
  // is why the program can clear the field and still read 51 at its end.
  if (value->type != SCR_TYPE_INT) {
    g_writes.push_back(Scr_TypeName(value->type));
    return true;
  }
  g_health = value->u.intValue;
  g_writes.push_back(std::to_string(g_health));
  return true;
}

TEST_F(InterpTest, EntityNativeAndScriptFields) {
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  // The 0 is the field index that both handlers check for.
  Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "health", 0);
  Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadHealth, WriteHealth);
  g_health = 0;
  g_writes.clear();
  asm_.Load(R"(
onself:
  CheckNoExtraArgs
  PushByte 9
  StoreSelfField tag             ; a script field of the entity
  PushSelfField health
  PushByte 1
  Add
  Return
main:
  CheckNoExtraArgs
  PushByte 50
  PushEntityObject 0 2
  SelectFieldObject
  RefField health
  StoreRef                       ; the game's writer gets 50
  PushEntityObject 0 2
  SelectFieldObject
  RefField health
  Increment
  StoreRef                       ; read 50 through the reader, write 51
  PushByte 7
  PushEntityObject 0 2
  SelectFieldObject
  RefField custom
  StoreRef                       ; not a native field: a script field
  PushEntityObject 0 2
  SelectFieldObject
  PushField custom
  CallBuiltin1 record
  Pop
  PushEntityObject 0 2
  ThreadOn onself 0
  CallBuiltin1 record
  Pop
  PushEntityObject 0 2
  SelectFieldObject
  PushField tag
  CallBuiltin1 record
  Pop
  PushEntityObject 0 2
  SelectFieldObject
  ClearField health              ; the writer gets undefined
  PushEntityObject 0 2
  SelectFieldObject
  PushField health
  Return
)");
  // Held by the test, so that the entity's object and its script fields stay between statements.
  Scr_AddRefToObject(kInst, Scr_GetEntityObjectId(2, kInst, CLASS_NUM_ENTITY, 0));
  EXPECT_EQ(RunForInt(), 51);
  EXPECT_EQ(g_writes, (std::vector<std::string>{"50", "51", "undefined"}));
  // 7 comes from the script field custom, 52 from onself adding 1 to the health of 51, and 9 from
  // the tag that onself stored on the entity.
  EXPECT_EQ(Log(), (std::vector<std::string>{"7", "52", "9"}));
}

}  // namespace
