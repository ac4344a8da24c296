#include <map>
#include <string>

#include "scr_asm.h"
#include "scr_shared.h"
#include "script_test_util.h"

namespace {

// A stand-in game record table: native fields by index; field 2 holds an array.
struct FakeGame {
  std::map<int, int> written;  // entnum * 100 + field -> int
  unsigned int arrayField = 0;
  bool freshArray = false;  // hand out a new array that nobody else holds
  int reads = 0;
};
FakeGame *g_game;

bool ReadField(scr_instance_t inst, int, int entnum, int fieldIndex, int, scr_value_t *out) {
  g_game->reads++;
  if (fieldIndex == 5) Scr_Error("field 5 is frozen", inst, false);
  // A reader that writes its answer and then declines it: the read is undefined.
  if (fieldIndex == 6) {
    *out = ScrInt(66);
    return false;
  }
  if (fieldIndex == 2) {
    if (g_game->freshArray) {
      *out = ScrObject(Scr_AllocArray(inst));
      return true;
    }
    if (!g_game->arrayField) return false;
    Scr_AddRefToObject(inst, g_game->arrayField);
    *out = ScrObject(g_game->arrayField);
    return true;
  }
  auto it = g_game->written.find(entnum * 100 + fieldIndex);
  *out = ScrInt(it == g_game->written.end() ? 1000 + fieldIndex : it->second);
  return true;
}

bool WriteField(scr_instance_t inst, int, int entnum, int fieldIndex, int, const scr_value_t *value) {
  if (fieldIndex == 5) Scr_Error("field 5 is frozen", inst, false);
  if (fieldIndex == 2 || value->type != SCR_TYPE_INT) return false;
  g_game->written[entnum * 100 + fieldIndex] = value->u.intValue;
  return true;
}

class EntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_game = &game_;
    for (scr_instance_t inst : {SCRIPTINSTANCE_SERVER, SCRIPTINSTANCE_CLIENT}) {
      ScrTestResetInstance(inst);
      Scr_Inst(inst).varsActive = true;
      Scr_InitClassArrays(inst, CLASS_NUM_ENTITY);
      Scr_SetNativeFieldHandlers(inst, CLASS_NUM_ENTITY, ReadField, WriteField);
      Scr_AddClassField(CLASS_NUM_ENTITY, inst, "health", 1);
      Scr_AddClassField(CLASS_NUM_ENTITY, inst, "targets", 2);
    }
  }
  static unsigned int Name(const char *text) { return Scr_CanonicalNameOfText(text, kInst); }
  static constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
  FakeGame game_;
};

TEST_F(EntityTest, ObjectsAreMadeOnDemandAndDroppedWhenUnused) {
  unsigned int e = Scr_GetEntityObjectId(5, kInst, CLASS_NUM_ENTITY, 0);
  EXPECT_EQ(Scr_GetEntityObjectId(5, kInst, CLASS_NUM_ENTITY, 0), e);
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, e), (unsigned)SCR_TYPE_ENTITY);
  EXPECT_EQ(Scr_ObjectInfo(kInst, e), 5u);
  Scr_AddRefToObject(kInst, e);     // a script holds it...
  Scr_RemoveRefToObject(kInst, e);  // ...and drops it
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, e));
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 5), 0u);
  unsigned int again = Scr_GetEntityObjectId(5, kInst, CLASS_NUM_ENTITY, 0);
  EXPECT_TRUE(Scr_IsObjectInUse(kInst, again));
  // With a script field it stays.
  Scr_AddRefToObject(kInst, again);
  Scr_SetVariableValue(kInst, ScrInt(1), Scr_GetVariable(kInst, again, Name("mine")));
  Scr_RemoveRefToObject(kInst, again);
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 5), again);
}

TEST_F(EntityTest, ClientKeysCarryTheLocalClient) {
  scr_instance_t client = SCRIPTINSTANCE_CLIENT;
  unsigned int e1 = Scr_GetEntityObjectId(5, client, CLASS_NUM_ENTITY, 1);
  unsigned int e0 = Scr_GetEntityObjectId(5, client, CLASS_NUM_ENTITY, 0);
  EXPECT_NE(e0, e1);
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, client, 1541), e1);
  scr_entref_t ref = Scr_GetEntityIdRef(client, e1);
  EXPECT_EQ(ref.entnum, 5);
  EXPECT_EQ(ref.client, 1);
  EXPECT_EQ(ref.classnum, CLASS_NUM_ENTITY);
  Scr_AddRefToObject(client, e1);
  Scr_RemoveRefToObject(client, e1);
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, client, 1541), 0u);
}

TEST_F(EntityTest, ClassFieldIndices) {
  EXPECT_EQ(
      Scr_FindClassFieldIndex(Scr_StringIdToText(Scr_FindString("health", kInst), kInst), kInst, CLASS_NUM_ENTITY), 1);
  Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "health", 1);  // registered again: still one pair
  EXPECT_EQ(Scr_GetArraySize(kInst, Scr_GetClassFieldMap(kInst, CLASS_NUM_ENTITY)), 4u);
  scr_string_t other = Scr_InternString("notafield", kInst, 0);
  EXPECT_EQ(Scr_FindClassFieldIndex(Scr_StringIdToText(other, kInst), kInst, CLASS_NUM_ENTITY), -1);
}

TEST_F(EntityTest, NativeFieldsRouteThroughTheGame) {
  unsigned int e = Scr_GetEntityObjectId(3, kInst, CLASS_NUM_ENTITY, 0);
  scr_value_t health = Scr_GetObjectFieldValue(kInst, e, Name("health"));
  EXPECT_EQ(health.u.intValue, 1001);
  scr_value_t v = ScrInt(55);
  Scr_SetEntityFieldValue(kInst, e, Name("health"), &v);
  EXPECT_EQ(game_.written[301], 55);
  EXPECT_EQ(Scr_FindVariable(kInst, e, Name("health")), 0u);        // no script field made
  EXPECT_EQ(Scr_GetFieldVariableId(kInst, Name("health"), e), 0u);  // pending native field
  EXPECT_EQ(Scr_EvalVariable(kInst, 0).u.intValue, 55);
  scr_value_t s = ScrString(kInst, "script");
  Scr_SetEntityFieldValue(kInst, e, Name("custom"), &s);  // not native: a script field
  scr_value_t custom = Scr_GetObjectFieldValue(kInst, e, Name("custom"));
  EXPECT_STREQ(Scr_StringIdToText((scr_string_t)custom.u.stringValue, kInst), "script");
  Scr_ReleaseValue(kInst, &custom);
  Scr_ClearObjectField(kInst, e, Name("custom"));
  EXPECT_EQ(Scr_FindVariable(kInst, e, Name("custom")), 0u);
  EXPECT_EQ(Scr_GetObjectFieldValue(kInst, e, Name("unknown")).type, (unsigned)SCR_TYPE_UNDEFINED);
}

// A name's field index is remembered between accesses; it follows every change of the field map,
// and two names that share a remembered slot each keep their own answer.
TEST_F(EntityTest, NativeFieldIndicesFollowTheFieldMap) {
  unsigned int e = Scr_GetEntityObjectId(4, kInst, CLASS_NUM_ENTITY, 0);
  auto read = [&](const char *field) { return Scr_GetObjectFieldValue(kInst, e, Name(field)); };
  EXPECT_EQ(read("armor").type, (unsigned)SCR_TYPE_UNDEFINED);
  Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "armor", 3);
  EXPECT_EQ(read("armor").u.intValue, 1003);
  Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "armor", 4);
  EXPECT_EQ(read("armor").u.intValue, 1004);
  scr_value_t v = ScrInt(7);
  Scr_SetEntityFieldValue(kInst, e, Name("armor"), &v);
  EXPECT_EQ(game_.written[404], 7);

  // A name in the same remembered slot as "health", which is no native field.
  const unsigned int healthKey = Scr_IntegerKeyName((int)Name("health"));
  std::string other;
  for (int i = 0; other.empty() && i < 10000; i++) {
    std::string candidate = "slotmate" + std::to_string(i);
    if ((Scr_IntegerKeyName((int)Name(candidate.c_str())) ^ healthKey) % SCR_FIELD_MEMO_SIZE == 0) other = candidate;
  }
  ASSERT_FALSE(other.empty());
  for (int turn = 0; turn < 2; turn++) {
    EXPECT_EQ(read("health").u.intValue, 1001);
    EXPECT_EQ(read(other.c_str()).type, (unsigned)SCR_TYPE_UNDEFINED);
  }

  // A new field map knows only what is registered in it.
  Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
  EXPECT_EQ(read("armor").type, (unsigned)SCR_TYPE_UNDEFINED);
  EXPECT_EQ(read("health").type, (unsigned)SCR_TYPE_UNDEFINED);
}

TEST_F(EntityTest, SharedNativeArraysAreCopiedForScripts) {
  game_.arrayField = Scr_AllocArray(kInst);
  Scr_SetVariableValue(kInst, ScrInt(4), Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, 0, game_.arrayField)));
  unsigned int e = Scr_GetEntityObjectId(3, kInst, CLASS_NUM_ENTITY, 0);
  scr_value_t got = Scr_GetObjectFieldValue(kInst, e, Name("targets"));
  EXPECT_NE(got.u.pointerValue, game_.arrayField);
  EXPECT_EQ(Scr_GetArraySize(kInst, got.u.pointerValue), 1u);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, game_.arrayField), 0u);
  Scr_ReleaseValue(kInst, &got);
  // Changing an element through the native field: the game's own array is changed in place.
  Scr_GetFieldVariableId(kInst, Name("targets"), e);
  EXPECT_EQ(Scr_GetArrayForWrite(kInst, 0), game_.arrayField);
  Scr_RemoveRefToObject(kInst, game_.arrayField);
  // An array that nobody but the reader holds is read-only, and is released.
  game_.freshArray = true;
  auto objectsInUse = [] {
    int n = 0;
    for (unsigned int id = 1; id <= SCR_OBJECT_ID_MAX; id++) n += Scr_IsObjectInUse(kInst, id);
    return n;
  };
  int before = objectsInUse();
  Scr_GetFieldVariableId(kInst, Name("targets"), e);
  EXPECT_EQ(ScrRunCatching(kInst, [] { Scr_GetArrayForWrite(kInst, 0); }), "read-only array cannot be changed");
  EXPECT_EQ(objectsInUse(), before);
}

TEST_F(EntityTest, FreedRecordsLeaveRemovedEntities) {
  unsigned int holder = Scr_AllocStruct(kInst);
  unsigned int e = Scr_GetEntityObjectId(7, kInst, CLASS_NUM_ENTITY, 0);
  Scr_AddRefToObject(kInst, e);
  Scr_SetVariableValue(kInst, ScrObject(e), Scr_GetVariable(kInst, holder, 1));
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 7);
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, e), (unsigned)SCR_TYPE_REMOVED_ENTITY);
  EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, 7), 0u);
  int reads = game_.reads;
  EXPECT_EQ(Scr_GetObjectFieldValue(kInst, e, Name("health")).type, (unsigned)SCR_TYPE_UNDEFINED);
  EXPECT_EQ(game_.reads, reads);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_GetFieldVariableId(kInst, Name("x"), e); }),
            "cannot set field of removed entity");
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 8);  // never had an object: nothing
  Scr_FreeRemovedEntities(kInst);
  EXPECT_TRUE(Scr_IsObjectInUse(kInst, e));  // the holder still has it
  Scr_RemoveRefToObject(kInst, holder);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, e));
}

TEST_F(EntityTest, CopyObjectFieldsSkipsTheNotifyList) {
  unsigned int a = Scr_AllocStruct(kInst), b = Scr_AllocStruct(kInst);
  Scr_SetVariableValue(kInst, ScrInt(1), Scr_GetVariable(kInst, a, 10));
  Scr_SetVariableValue(kInst, ScrString(kInst, "two"), Scr_GetVariable(kInst, a, 11));
  Scr_SetVariableValue(kInst, ScrObject(Scr_AllocArray(kInst)), Scr_GetVariable(kInst, a, SCR_NAME_NOTIFY_LIST));
  Scr_SetVariableValue(kInst, ScrFloat(3), Scr_GetVariable(kInst, b, 10));
  Scr_CopyObjectFields(a, b);
  EXPECT_EQ(Scr_VariableType(kInst, Scr_FindVariable(kInst, b, 10)), (unsigned)SCR_TYPE_INT);
  EXPECT_EQ(Scr_Vars(kInst)[Scr_FindVariable(kInst, b, 10)].value, 1u);
  EXPECT_NE(Scr_FindVariable(kInst, b, 11), 0u);
  EXPECT_EQ(Scr_FindVariable(kInst, b, SCR_NAME_NOTIFY_LIST), 0u);
  Scr_RemoveRefToObject(kInst, a);
  Scr_RemoveRefToObject(kInst, b);
  EXPECT_EQ(Scr_FindString("two", kInst), 0);
}

// Byte code reading and writing an entity's native and script fields: the same results, errors
// and game writes with the interpreter's fast paths on and off. A store the game declines makes a
// script field, which later reads find first; a store the game refuses with an error drops the
// value and the thread goes on.
TEST_F(EntityTest, ByteCodeFieldsOfAnEntity) {
  const char *const prologue = R"(
main:
  CheckNoExtraArgs
  NewLocal e
  CallBuiltin0 ent
  StoreLocal0
)";
  struct program_case_t {
    const char *name;
    const char *body;
    const char *result;
    int written;  // the game's health of the entity afterwards (0: never written)
    const char *error;
  };
  const program_case_t cases[] = {
      {"native and script fields", R"(
  SelectLocalObject 0
  PushField health
  PushByte 5
  Add
  SelectLocalObject 0
  RefField health
  StoreRef
  SelectLocalObject 0
  RefField health
  Increment
  StoreRef
  PushString "x"
  SelectLocalObject 0
  RefField custom
  StoreRef
  SelectLocalObject 0
  PushField custom
  SelectLocalObject 0
  PushField health
  Add
  SelectLocalObject 0
  PushField unknown
  CallBuiltin1 ent
  Pop
  Return
)",
       "x1007", 1007, ""},
      {"a declined store makes a script field", R"(
  PushString "s"
  SelectLocalObject 0
  RefField health
  StoreRef
  SelectLocalObject 0
  PushField health
  PushByte 3
  SelectLocalObject 0
  RefField health
  StoreRef
  SelectLocalObject 0
  PushField health
  Add
  Return
)",
       "s3", 0, ""},
      // a script field made mid-loop under a native field's name: the reads and stores after it
      // take the script field, the ones before it the game's
      {"a script field made mid-loop hides the native one", R"(
  NewLocal acc
  NewLocal i
  PushString ""
  StoreLocal 1
  PushZero
  StoreLocal0
loop:
  PushLocal0
  PushByte 4
  Less
  JumpIfFalse done
  PushLocal0
  PushByte 2
  Equal
  JumpIfFalse read
  PushString "s"
  SelectLocalObject 2
  RefField health
  StoreRef
read:
  PushLocal1
  SelectLocalObject 2
  PushField health
  Add
  StoreLocal 1
  PushByte 9
  SelectLocalObject 2
  RefField health
  StoreRef
  RefLocal 0
  Increment
  StoreRef
  LoopBack loop
done:
  PushLocal1
  Return
)",
       "10019s9", 9, ""},
      // a store taken by the game and one it declines, each between two values an operation
      // takes: both leave the stack below the stored value as it was
      {"a store takes only its value from the stack", R"(
  PushString "a"
  PushByte 9
  SelectLocalObject 0
  RefField health
  StoreRef
  PushString "b"
  Add
  PushString "s"
  SelectLocalObject 0
  RefField health
  StoreRef
  PushString "c"
  Add
  Return
)",
       "abc", 9, ""},
      {"a declined read is undefined", R"(
  SelectLocalObject 0
  PushField scribbled
  CallBuiltin1 ent
  Pop
  PushString "u"
  Return
)",
       "u", 0, ""},
      {"a refused store drops its value", R"(
  PushString "kept"
  PushString "dropped"
  SelectLocalObject 0
  RefField frozen
  StoreRef
  Return
)",
       "kept", 0, "field 5 is frozen"},
      // a read the game refuses with an error, after the object's selection or after a push; the
      // read's slot, left undefined, is the top ("?")
      {"a refused read raises", R"(
  PushString "kept"
  SelectLocalObject 0
  PushField frozen
  Return
)",
       "?", 0, "field 5 is frozen"},
      {"a refused read after a push raises", R"(
  PushString "kept"
  SelectLocalObject 0
  PushByte 1
  PushField frozen
  Return
)",
       "?", 0, "field 5 is frozen"},
      {"a removed entity's script field is read but not set", R"(
  PushString "s"
  SelectLocalObject 0
  RefField custom
  StoreRef
  CallBuiltin0 free
  Pop
  PushString "t"
  SelectLocalObject 0
  RefField custom
  StoreRef
  SelectLocalObject 0
  PushField custom
  Return
)",
       "s", 0, "cannot set field of removed entity"},
  };
  for (const program_case_t &c : cases) {
    std::string results[2], errors[2];
    int written[2], reads[2], errorPos[2];
    for (int fast = 0; fast < 2; fast++) {
      FakeGame game;
      g_game = &game;
      ScrTestFreshInstance(kInst);
      // The last error is the instance's record across resets: an earlier test's must not count.
      Scr_Inst(kInst).lastRuntimeError[0] = 0;
      Scr_Inst(kInst).lastRuntimeErrorPos = -1;
      Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
      Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadField, WriteField);
      Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "health", 1);
      Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "frozen", 5);
      Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "scribbled", 6);
      Scr_ClearBuiltins(kInst);
      g_scrFastPaths = fast != 0;
      ScrAsm asm_(kInst);
      // With no parameter the entity; with one (that must be undefined) nothing.
      asm_.AddFunction("ent", [] {
        if (Scr_GetNumParam(kInst) == 0) Scr_PushObject(kInst, Scr_GetEntityObjectId(3, kInst, CLASS_NUM_ENTITY, 0));
        else EXPECT_EQ(Scr_GetType(kInst, 0), (unsigned)SCR_TYPE_UNDEFINED);
      });
      asm_.AddFunction("free", [] { Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 3); });
      asm_.Load(std::string(prologue) + c.body);
      Scr_ExecThreadForResult(kInst, asm_.Handle("main"));
      scr_value_t v = *Scr_StackTop(kInst);
      results[fast] = v.type == SCR_TYPE_STRING ? Scr_StringIdToText((scr_string_t)v.u.stringValue, kInst) : "?";
      Scr_ReleaseParams(kInst);
      written[fast] = game.written[301];
      reads[fast] = game.reads;
      errors[fast] = Scr_Inst(kInst).lastRuntimeError;
      errorPos[fast] = Scr_Inst(kInst).lastRuntimeErrorPos;
      g_scrFastPaths = true;
    }
    EXPECT_EQ(results[1], c.result) << c.name;
    EXPECT_EQ(results[0], results[1]) << c.name;
    EXPECT_EQ(written[1], c.written) << c.name;
    EXPECT_EQ(written[0], written[1]) << c.name;
    EXPECT_EQ(reads[0], reads[1]) << c.name;
    EXPECT_EQ(errors[1], c.error) << c.name;
    EXPECT_EQ(errors[0], errors[1]) << c.name;
    EXPECT_EQ(errorPos[0], errorPos[1]) << c.name;
  }
  g_game = &game_;
}

// A second class's handlers keep their own record, apart from the first class's.
bool ReadHudField(scr_instance_t, int, int entnum, int fieldIndex, int, scr_value_t *out) {
  auto it = g_game->written.find(entnum * 100 + 50 + fieldIndex);
  *out = ScrInt(it == g_game->written.end() ? 2000 + fieldIndex : it->second);
  return true;
}

bool WriteHudField(scr_instance_t, int, int entnum, int fieldIndex, int, const scr_value_t *value) {
  if (value->type != SCR_TYPE_INT) return false;
  g_game->written[entnum * 100 + 50 + fieldIndex] = value->u.intValue;
  return true;
}

// An entity of a class other than the first reads and stores a name that both classes have through
// its own class's field index and handlers, with fast paths on and off.
TEST_F(EntityTest, FieldsOfAnotherClassGoThroughThatClass) {
  const char *const source = R"(
main:
  CheckNoExtraArgs
  NewLocal e
  CallBuiltin0 hud
  StoreLocal0
  SelectLocalObject 0
  PushField health
  PushByte 5
  Add
  SelectLocalObject 0
  RefField health
  StoreRef
  SelectLocalObject 0
  PushField health
  SelectLocalObject 0
  PushField armor
  Add
  Return
)";
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "fast paths on" : "fast paths off");
    FakeGame game;
    g_game = &game;
    ScrTestFreshInstance(kInst);
    // The last error is the instance's record across resets: an earlier test's must not count.
    Scr_Inst(kInst).lastRuntimeError[0] = 0;
    Scr_InitClassArrays(kInst, CLASS_NUM_ENTITY);
    Scr_InitClassArrays(kInst, CLASS_NUM_HUDELEM);
    Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadField, WriteField);
    Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_HUDELEM, ReadHudField, WriteHudField);
    Scr_AddClassField(CLASS_NUM_ENTITY, kInst, "health", 1);
    Scr_AddClassField(CLASS_NUM_HUDELEM, kInst, "armor", 1);
    Scr_AddClassField(CLASS_NUM_HUDELEM, kInst, "health", 4);
    Scr_ClearBuiltins(kInst);
    g_scrFastPaths = fast != 0;
    ScrAsm asm_(kInst);
    asm_.AddFunction("hud", [] { Scr_PushObject(kInst, Scr_GetEntityObjectId(3, kInst, CLASS_NUM_HUDELEM, 0)); });
    asm_.Load(source);
    Scr_ExecThreadForResult(kInst, asm_.Handle("main"));
    const scr_value_t v = *Scr_StackTop(kInst);
    EXPECT_EQ(v.type, (unsigned)SCR_TYPE_INT);
    EXPECT_EQ(v.u.intValue, 2004 + 5 + 2001);
    Scr_ReleaseParams(kInst);
    EXPECT_EQ(game.written, (std::map<int, int>{{354, 2009}}));
    EXPECT_STREQ(Scr_Inst(kInst).lastRuntimeError, "");
    g_scrFastPaths = true;
  }
  g_game = &game_;
}

}  // namespace

// Dropping a reference through the interpreter's inline release leaves every kind of object as
// the store's own routine leaves its twin: counts, types and the class array's entries.
TEST_F(EntityTest, InlineReleaseActsAsTheStoreRoutine) {
  enum Kind { kStruct, kArray, kBareEntity, kEntityWithField };
  struct Row {
    Kind kind;
    unsigned int count;  // the references beyond the first before the release
  };
  const Row rows[] = {{kStruct, 1}, {kArray, 1}, {kBareEntity, 1}, {kEntityWithField, 1},
                      {kStruct, 2}, {kArray, 3}, {kBareEntity, 2}, {kEntityWithField, 2}};
  int entnum = 10;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << ", count " << row.count);
    const bool entity = row.kind == kBareEntity || row.kind == kEntityWithField;
    unsigned int ids[2];
    int nums[2];
    for (int side = 0; side < 2; side++) {
      nums[side] = entnum++;
      unsigned int id = 0;
      switch (row.kind) {
        case kStruct: id = Scr_AllocStruct(kInst); break;
        case kArray: id = Scr_AllocArray(kInst); break;
        case kBareEntity:
        case kEntityWithField:
          id = Scr_GetEntityObjectId(nums[side], kInst, CLASS_NUM_ENTITY, 0);
          if (row.kind == kEntityWithField)
            Scr_SetVariableValue(kInst, ScrInt(5), Scr_GetVariable(kInst, id, Name("mine")));
          break;
      }
      // A new struct or array comes with its first reference; an entity's is its class array's.
      for (unsigned int r = 0; r < row.count; r++) Scr_AddRefToObject(kInst, id);
      ids[side] = id;
    }
    Scr_RemoveRefToObjectInline(kInst, Scr_Vars(kInst), ids[0]);
    Scr_RemoveRefToObject(kInst, ids[1]);
    const bool dropped = row.kind == kBareEntity && row.count == 1;
    for (int side = 0; side < 2; side++) {
      if (dropped) {
        // Only the class array held it besides: it goes, and is made again on demand.
        EXPECT_FALSE(Scr_IsObjectInUse(kInst, ids[side]));
        EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, nums[side]), 0u);
        continue;
      }
      EXPECT_TRUE(Scr_IsObjectInUse(kInst, ids[side]));
      EXPECT_EQ(Scr_ObjectRefCount(kInst, ids[side]), row.count - 1);
      if (entity) {
        EXPECT_EQ(Scr_GetObjectTypeById(kInst, ids[side]), (unsigned)SCR_TYPE_ENTITY);
        EXPECT_EQ(Scr_FindEntityObjectId(CLASS_NUM_ENTITY, kInst, nums[side]), ids[side]);
      }
    }
    // The references still held go: only an entity with fields of its own stays.
    for (int side = 0; side < 2 && !dropped; side++) {
      for (unsigned int r = entity ? 1 : 0; r < row.count; r++) Scr_RemoveRefToObject(kInst, ids[side]);
      EXPECT_EQ(Scr_IsObjectInUse(kInst, ids[side]), row.kind == kEntityWithField);
    }
  }
}
