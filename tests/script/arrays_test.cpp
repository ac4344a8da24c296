/*
 * Checks script arrays at the level of the variable store: sharing and copy on write, element
 * reads and their errors, clearing, key listing, and whole copies compared slot by slot. A test
 * starts from a reset server instance with one struct, frame_, whose fields stand in for the
 * script variables that hold arrays. Writing takes the variable's array for writing, then makes
 * the index in it, then stores; reading evaluates the variable and then the index. Calls expected
 * to fail run under ScrRunCatching, which yields the error text. Teardown drops frame_ and demands
 * that no object is left in use, so an object reference taken by hand must be released or handed
 * to a call that consumes it.
 */
#include <cstring>
#include <functional>
#include <vector>

#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class ArraysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTestResetInstance(kInst);
    frame_ = Scr_AllocStruct(kInst);
  }
  void TearDown() override {
    // Dropping the frame frees its fields and the arrays they hold, so it has to come before the
    // scan. Ids start at 1; lookups use 0 for "not found".
    Scr_RemoveRefToObject(kInst, frame_);
    for (unsigned int id = 1; id <= SCR_OBJECT_ID_MAX; id++)
      EXPECT_FALSE(Scr_IsObjectInUse(kInst, id)) << "leaked " << id;
  }
  unsigned int Var(unsigned int name) { return Scr_GetVariableId(kInst, frame_, name); }
  // Afterwards both variables hold the same array. Nothing is copied until one of them asks for
  // its array for writing.
  void Assign(unsigned int to, unsigned int from) {
    Scr_SetVariableValue(kInst, Scr_EvalVariable(kInst, from), Scr_VariableIndex(kInst, to));
  }
  void SetElement(unsigned int var, int key, int value) {
    // The array must be taken for writing before the index is looked up: for a shared array this
    // call gives the variable its own copy, and an index id from the old array would change the
    // other holder.
    unsigned int arr = Scr_GetArrayForWrite(kInst, var);
    Scr_SetVariableValue(kInst, ScrInt(value), Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, key, arr)));
  }
  // Scr_EvalElement leaves its result in the index argument, which is why index is returned. A
  // string result carries a reference that the caller must release.
  scr_value_t Element(unsigned int var, scr_value_t index) {
    scr_value_t container = Scr_EvalVariable(kInst, var);
    Scr_EvalElement(kInst, &index, &container);
    return index;
  }
  // The lambda captures both operands by reference, so the checks below see what the failed call
  // left in them. Both must be undefined, meaning the call gave up the operands itself; callers
  // therefore pass fresh strings, vectors or objects and never free them.
  std::string ElementError(scr_value_t container, scr_value_t index) {
    std::string error = ScrRunCatching(kInst, [&] {
      try {
        Scr_EvalElement(kInst, &index, &container);
      } catch (...) {
        // The position is cleared together with the error before ScrRunCatching returns, so it is
        // read here and the exception passed on for its text.
        pos_ = Scr_GetErrorPos(kInst);
        throw;
      }
    });
    EXPECT_EQ(index.type, (unsigned)SCR_TYPE_UNDEFINED);
    EXPECT_EQ(container.type, (unsigned)SCR_TYPE_UNDEFINED);
    return error;
  }
  unsigned int frame_ = 0;
  int pos_ = 0;
};

TEST_F(ArraysTest, CopyOnWrite) {
  unsigned int a = Var(1), b = Var(2);
  SetElement(a, 0, 1);
  Assign(b, a);
  SetElement(b, 0, 5);
  EXPECT_EQ(Element(a, ScrInt(0)).u.intValue, 1);
  EXPECT_EQ(Element(b, ScrInt(0)).u.intValue, 5);
  // The write through b left a as the single holder of the first array, so this id must survive
  // the next write to a.
  unsigned int arrayA = Scr_GetArrayForWrite(kInst, a);
  SetElement(a, 0, 7);
  EXPECT_EQ(Scr_GetArrayForWrite(kInst, a), arrayA);  // single holder again: changed in place
  EXPECT_EQ(Element(a, ScrInt(0)).u.intValue, 7);
  EXPECT_EQ(Element(b, ScrInt(0)).u.intValue, 5);
}

TEST_F(ArraysTest, StructsAreShared) {
  unsigned int a = Var(1), b = Var(2);
  unsigned int s = Scr_GetStructInVariable(kInst, a);
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, s), (unsigned)SCR_TYPE_STRUCT);
  Assign(b, a);
  // Field 33 is written through b and read back through a: asking for the struct in b must give
  // the shared one, not a copy as an array would.
  Scr_SetVariableValue(kInst, ScrInt(9), Scr_GetVariable(kInst, Scr_GetStructInVariable(kInst, b), 33));
  scr_value_t v = Scr_GetObjectFieldValue(kInst, Scr_GetStructInVariable(kInst, a), 33);
  EXPECT_EQ(v.u.intValue, 9);
  // Var(3) starts without a value; both ways of taking its array must end at the same id.
  EXPECT_EQ(Scr_GetArrayInVariable(kInst, Var(3)), Scr_GetArrayForWrite(kInst, Var(3)));
}

TEST_F(ArraysTest, DeepCopySharesStructsAndCopiesNestedArrays) {
  unsigned int a = Var(1), b = Var(2);
  unsigned int outer = Scr_GetArrayForWrite(kInst, a);
  // The source becomes { 0: array { 0: 11 }, 1: struct }. Copying it must make a new inner array
  // at once, while slot 1 goes on naming the same struct.
  unsigned int innerVar = Scr_GetArrayIndexId(kInst, 0, outer);
  SetElement(innerVar, 0, 11);
  unsigned int s = Scr_GetStructInVariable(kInst, Scr_GetArrayIndexId(kInst, 1, outer));
  Assign(b, a);
  unsigned int copy = Scr_GetArrayForWrite(kInst, b);
  EXPECT_NE(copy, outer);
  // Scr_GetVariableValue hands out a counted reference, released below. The direct reads of .value
  // take none and need no release.
  scr_value_t inner = Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, copy, 0));
  EXPECT_NE(inner.u.pointerValue, Scr_Vars(kInst)[Scr_FindArrayIndex(kInst, outer, 0)].value);
  Scr_RemoveRefToObject(kInst, inner.u.pointerValue);
  EXPECT_EQ(Scr_Vars(kInst)[Scr_FindArrayIndex(kInst, copy, 1)].value, s);
}

// Arrays nested as deep as the objects allow, copied when a second holder changes its array, on a
// stack far smaller than the nesting would take a frame a level: the copy holds the same leaf
// under new arrays at every level and the source is unchanged.
TEST_F(ArraysTest, DeeplyNestedArraysAreCopiedOnASmallStack) {
  constexpr int kDepth = 16000;
  const unsigned int a = Var(1), b = Var(2);
  unsigned int level = a;
  // Each turn puts an array in the current variable and steps to its element 0. After 16000 turns
  // level is an empty variable, and the store of 42 makes one more array there, so the chain is
  // 16001 arrays long.
  for (int i = 0; i < kDepth; i++) level = Scr_GetArrayIndexId(kInst, 0, Scr_GetArrayForWrite(kInst, level));
  SetElement(level, 0, 42);
  Assign(b, a);
  // Writing key 1 through b forces the copy. 256 KiB over 16000 levels is about 16 bytes a level,
  // too little for a nested call each. Key 1 lands in the copy's top array alone, giving it two
  // elements while the source keeps one.
  ScrRunOnSmallStack(256 * 1024, [&] { SetElement(b, 1, 5); });
  unsigned int source = Scr_GetArrayInVariable(kInst, a), copy = Scr_GetArrayInVariable(kInst, b);
  EXPECT_EQ(Scr_FindArrayIndex(kInst, source, 1), 0u);
  EXPECT_EQ(Scr_GetArraySize(kInst, copy), 2u);
  const scr_variable_t *vars = Scr_Vars(kInst);
  // Walks both chains in step by raw ids, without taking references. Any level where the ids are
  // equal would be an array still shared between source and copy.
  for (int i = 0; i < kDepth; i++) {
    ASSERT_NE(source, copy) << "level " << i;
    ASSERT_EQ(Scr_GetArraySize(kInst, source), 1u) << "level " << i;
    const unsigned int s = Scr_FindArrayIndex(kInst, source, 0), c = Scr_FindArrayIndex(kInst, copy, 0);
    ASSERT_TRUE(s && c) << "level " << i;
    ASSERT_EQ(Scr_VariableType(kInst, c), (unsigned)SCR_TYPE_OBJECT) << "level " << i;
    source = vars[s].value;
    copy = vars[c].value;
  }
  EXPECT_NE(source, copy);
  EXPECT_EQ(Element(level, ScrInt(0)).u.intValue, 42);
  const unsigned int leaf = Scr_FindArrayIndex(kInst, copy, 0);
  ASSERT_NE(leaf, 0u);
  EXPECT_EQ(Scr_GetVariableValue(kInst, leaf).u.intValue, 42);
  // Freed on the test's own stack: a free nests a bounded number of frees in its own frames, a
  // depth the address checker's frames take more than the small stack for.
  Scr_SetVariableValue(kInst, scr_value_t{{0}, SCR_TYPE_UNDEFINED}, Scr_VariableIndex(kInst, a));
  Scr_SetVariableValue(kInst, scr_value_t{{0}, SCR_TYPE_UNDEFINED}, Scr_VariableIndex(kInst, b));
}

// A copy into a new array made with the fast paths on and again off, each from the same store,
// leaves the same store right after it: every slot (ids, links, the free list's links and its
// first id's), the free count, the strings' blocks, and the elements later lookups find (the copy's
// keys were looked up, and missed, before it). The sources: int elements whose copies take their
// free home buckets, more of them, whose first copies join the chains of the source's last elements
// as guests, the same broken by counted values, a nested array and string keys, a copy whose
// buckets lie away from the source's, and a second copy of a copy.
TEST_F(ArraysTest, CopiesLeaveTheSameStoreWithFastPathsOnAndOff) {
  // Takes an array id rather than a variable, so no copy on write is involved, and stores a value
  // of any type despite its name.
  auto setInt = [](unsigned int arr, int key, scr_value_t value) {
    Scr_SetVariableValue(kInst, value, Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, key, arr)));
  };
  // Fills keys from up to but not including to, each with three times its key: ints(arr, 0, 60)
  // stores 0 to 177.
  auto ints = [&](unsigned int arr, int from, int to) {
    for (int k = from; k < to; k++) setInt(arr, k, ScrInt(k * 3));
  };
  struct copy_case_t {
    const char *name;
    // Runs once for each setting on a freshly reset store. It must make the same calls in the same
    // order both times, or slot ids would differ before the copy starts.
    std::function<void(unsigned int)> fill;
    int spacers;      // arrays made between the source and the copy: the copy's buckets move away
    bool copyOfCopy;  // the copy copied again
  };
  const copy_case_t cases[] = {
      {"int elements", [&](unsigned int arr) { ints(arr, 0, 60); }, 0, false},
      {"int elements, copied twice", [&](unsigned int arr) { ints(arr, 0, 40); }, 0, true},
      {"int elements, the copy's first buckets the source's last ones", [&](unsigned int arr) { ints(arr, 0, 100); }, 0,
       false},
      {"int elements and counted values",
       [&](unsigned int arr) {
         ints(arr, 0, 10);
         setInt(arr, 10, ScrString(kInst, "text"));
         ints(arr, 11, 20);
         setInt(arr, 20, ScrVector(kInst, 1, 2, 3));
         setInt(arr, 21, ScrString(kInst, "text"));
         ints(arr, 22, 30);
         setInt(arr, 30, ScrFloat(0.5f));
       },
       0, false},
      {"int elements around a nested array and string keys",
       [&](unsigned int arr) {
         ints(arr, 0, 12);
         const unsigned int inner = Scr_AllocArray(kInst);
         // The inner array's one reference passes to element 12, so it is not released here. The
         // string key below differs: its interned reference is dropped by hand once the element
         // exists.
         ints(inner, 0, 5);
         setInt(arr, 12, ScrObject(inner));
         ints(arr, 13, 20);
         scr_string_t key = Scr_InternString("name", kInst, 0);
         Scr_SetVariableValue(kInst, ScrInt(4), Scr_GetVariable(kInst, arr, key));
         Scr_RemoveRefToString(key, kInst);
         ints(arr, 20, 30);
       },
       0, false},
      {"int elements copied away from the source's buckets", [&](unsigned int arr) { ints(arr, 0, 50); }, 70, false},
      {"int elements, the copy's buckets among another array's elements, and that array as an element",
       [&](unsigned int arr) {
         ints(arr, 0, 30);
         const unsigned int other = Scr_AllocArray(kInst);
         ints(other, 0, 30);
         // Key 40 goes in before keys 30 to 39, so the order of the elements differs from the
         // order of their keys.
         setInt(arr, 40, ScrObject(other));
         ints(arr, 30, 40);
       },
       1, false},
  };
  struct snapshot_t {
    std::vector<scr_variable_t> vars;
    unsigned int childFree = 0;
    std::vector<mt_node_t> nodes;
    std::vector<unsigned int> found;  // the copy's elements by key, found after it was made
  };
  // Keys 0 to 63 are looked up. The case with 100 elements goes beyond that; its keys 64 to 99 are
  // covered by the slot comparison alone.
  constexpr int kKeys = 64;
  const size_t count = sizeof(Scr_Inst(kInst).variables) / sizeof(scr_variable_t);
  for (const copy_case_t &c : cases) {
    SCOPED_TRACE(c.name);
    snapshot_t snaps[2];
    for (int fast = 0; fast < 2; fast++) {
      Scr_RemoveRefToObject(kInst, frame_);
      ScrTestResetInstance(kInst);
      // TearDown releases whatever frame_ names, so the struct made after the reset must replace
      // the old id.
      frame_ = Scr_AllocStruct(kInst);
      const unsigned int source = Scr_AllocArray(kInst);
      c.fill(source);
      std::vector<unsigned int> spacers;
      for (int i = 0; i < c.spacers; i++) spacers.push_back(Scr_AllocArray(kInst));
      unsigned int copy = Scr_AllocArray(kInst);
      // The copy's keys looked up while it is empty: where a chain of the source's holds the
      // bucket, each absence is remembered, and each new element must end its own.
      for (int k = 0; k < kKeys; k++) EXPECT_EQ(Scr_FindArrayIndex(kInst, copy, k), 0u);
      // Switched only now, when source, spacers and missed lookups are in place, so that the two
      // runs differ in nothing but the copying.
      g_scrFastPaths = fast != 0;
      Scr_CopyArray(kInst, source, copy);
      unsigned int second = 0;
      if (c.copyOfCopy) {
        second = Scr_AllocArray(kInst);
        Scr_CopyArray(kInst, copy, second);
      }
      g_scrFastPaths = true;
      const scr_variable_t *vars = Scr_Vars(kInst);
      // The snapshot has to precede the lookups below, since a missed lookup can itself leave a
      // mark in the store.
      snaps[fast].vars.assign(vars, vars + count);
      snaps[fast].childFree = Scr_Inst(kInst).childFree;
      snaps[fast].nodes.assign(g_scrMemTree[kInst].nodes, g_scrMemTree[kInst].nodes + MT_NODE_COUNT);
      for (int k = 0; k < kKeys; k++) snaps[fast].found.push_back(Scr_FindArrayIndex(kInst, copy, k));
      if (second) Scr_RemoveRefToObject(kInst, second);
      Scr_RemoveRefToObject(kInst, copy);
      for (unsigned int id : spacers) Scr_RemoveRefToObject(kInst, id);
      Scr_RemoveRefToObject(kInst, source);
    }
    // Keeps the value count when no slot differs; otherwise the failure names the first differing
    // slot instead of printing whole stores.
    size_t firstDiff = count;
    for (size_t i = 0; i < count && firstDiff == count; i++)
      if (memcmp(&snaps[0].vars[i], &snaps[1].vars[i], sizeof(scr_variable_t)) != 0) firstDiff = i;
    EXPECT_EQ(firstDiff, count) << "first differing slot";
    EXPECT_EQ(snaps[0].childFree, snaps[1].childFree);
    EXPECT_EQ(memcmp(snaps[0].nodes.data(), snaps[1].nodes.data(), MT_NODE_COUNT * sizeof(mt_node_t)), 0);
    EXPECT_EQ(snaps[0].found, snaps[1].found);
  }
}

TEST_F(ArraysTest, ElementReads) {
  EXPECT_EQ(ElementError(ScrVector(kInst, 1, 2, 3), ScrInt(3)), "vector index 3 out of range");
  EXPECT_EQ(ElementError(ScrString(kInst, ""), ScrInt(0)), "string index 0 out of range");
  EXPECT_EQ(ElementError(ScrString(kInst, "abc"), ScrFloat(0)), "float is not a string index");
  EXPECT_EQ(ElementError(ScrVector(kInst, 1, 2, 3), ScrString(kInst, "x")), "string is not a vector index");
  EXPECT_EQ(ElementError(ScrInt(4), ScrInt(0)), "int is not an array, string, or vector");
  // Errors about the container itself are expected at position 1. Check pos_ right after the call,
  // as the next failing one overwrites it.
  EXPECT_EQ(pos_, 1);
  unsigned int s = Scr_AllocStruct(kInst);
  EXPECT_EQ(ElementError(ScrObject(s), ScrInt(0)), "struct is not an array");
  EXPECT_EQ(pos_, 1);
  // Integer keys run from -8290306 to 8388607. This and the next line go one past each end; the
  // stores further down use the ends themselves.
  EXPECT_EQ(ElementError(ScrObject(Scr_AllocArray(kInst)), ScrInt(8388608)), "array index 8388608 out of range");
  EXPECT_EQ(ElementError(ScrObject(Scr_AllocArray(kInst)), ScrInt(-8290307)), "array index -8290307 out of range");
  EXPECT_EQ(ElementError(ScrObject(Scr_AllocArray(kInst)), ScrFloat(1)), "float is not an array index");

  scr_value_t ch = ScrInt(1), str = ScrString(kInst, "abc");
  Scr_EvalElement(kInst, &ch, &str);
  EXPECT_STREQ(Scr_StringIdToText((scr_string_t)ch.u.stringValue, kInst), "b");
  Scr_ReleaseValue(kInst, &ch);
  scr_value_t y = ScrInt(1), vec = ScrVector(kInst, 1, 2, 3);
  Scr_EvalElement(kInst, &y, &vec);
  EXPECT_EQ(y.type, (unsigned)SCR_TYPE_FLOAT);
  EXPECT_EQ(y.u.floatValue, 2.0f);

  unsigned int a = Var(1);
  SetElement(a, 8388607, 1);
  SetElement(a, -8290306, 2);
  EXPECT_EQ(Element(a, ScrInt(8388607)).u.intValue, 1);
  EXPECT_EQ(Element(a, ScrInt(-8290306)).u.intValue, 2);
  EXPECT_EQ(Element(a, ScrInt(5)).type, (unsigned)SCR_TYPE_UNDEFINED);  // absent: not created
  EXPECT_EQ(Scr_GetArraySize(kInst, Scr_GetArrayForWrite(kInst, a)), 2u);
}

TEST_F(ArraysTest, ChangingWhatIsNoArray) {
  struct Case {
    scr_value_t value;
    const char *error;
  } cases[] = {
      {ScrString(kInst, "text"), "string characters cannot be individually changed"},
      {ScrVector(kInst, 1, 2, 3), "vector components cannot be individually changed"},
      {ScrInt(3), "int is not an array"},
      {ScrObject(Scr_AllocStruct(kInst)), "struct is not an array"},
  };
  for (Case &c : cases) {
    // Made anew each turn because the loop ends by removing variable 40, which also releases the
    // value stored in it.
    unsigned int v = Var(40);
    Scr_SetVariableValue(kInst, c.value, Scr_VariableIndex(kInst, v));
    std::string error = ScrRunCatching(kInst, [&] { Scr_GetArrayForWrite(kInst, v); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Scr_GetErrorPos(kInst), 0);  // cleared with the error
    Scr_RemoveVariable(kInst, 40, frame_);
  }
  // This variable never gets a value. Clearing reports that as an error, whereas SetElement would
  // put a new array there.
  unsigned int u = Var(41);
  scr_value_t index = ScrInt(0);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_ClearElement(kInst, &index, u); }), "undefined is not an array");
}

TEST_F(ArraysTest, ClearElement) {
  unsigned int a = Var(1);
  SetElement(a, 3, 30);
  scr_string_t key = Scr_InternString("k", kInst, 0);
  unsigned int arr = Scr_GetArrayForWrite(kInst, a);
  Scr_SetVariableValue(kInst, ScrInt(1), Scr_GetVariable(kInst, arr, key));
  scr_value_t i3 = ScrInt(3);
  Scr_ClearElement(kInst, &i3, a);
  scr_value_t ks{{0}, SCR_TYPE_STRING};
  // ks takes over the reference from interning. Clearing must give up both that one and the
  // element's, since the string is expected to be gone afterwards.
  ks.u.stringValue = key;
  Scr_ClearElement(kInst, &ks, a);
  EXPECT_EQ(Scr_GetArraySize(kInst, arr), 0u);
  EXPECT_EQ(Scr_FindString("k", kInst), 0);
  scr_value_t far = ScrInt(9000000);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_ClearElement(kInst, &far, a); }), "array index 9000000 out of range");
}

TEST_F(ArraysTest, KeysListFromLastToFirst) {
  unsigned int a = Var(1);
  SetElement(a, 5, 0);
  unsigned int arr = Scr_GetArrayForWrite(kInst, a);
  scr_string_t key = Scr_InternString("name", kInst, 0);
  Scr_SetVariableValue(kInst, ScrInt(0), Scr_GetVariable(kInst, arr, key));
  Scr_RemoveRefToString(key, kInst);
  SetElement(a, 2, 0);
  int depth = Scr_StackDepth(kInst);
  // Keys were added as 5, "name", 2, so the pushed array must read 0: 2, 1: "name", 2: 5.
  Scr_PushArrayKeys(kInst, arr);
  ASSERT_EQ(Scr_StackDepth(kInst), depth + 1);
  unsigned int keys = Scr_StackTop(kInst)->u.pointerValue;
  ASSERT_EQ(Scr_GetArraySize(kInst, keys), 3u);
  scr_value_t k0 = Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, keys, 0));
  scr_value_t k1 = Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, keys, 1));
  scr_value_t k2 = Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, keys, 2));
  EXPECT_EQ(k0.type, (unsigned)SCR_TYPE_INT);
  EXPECT_EQ(k0.u.intValue, 2);
  EXPECT_EQ(k1.type, (unsigned)SCR_TYPE_STRING);
  EXPECT_EQ(k1.u.stringValue, key);
  EXPECT_EQ(k2.u.intValue, 5);
  // Only the string key came with a reference to return; the two ints hold none.
  Scr_ReleaseValue(kInst, &k1);
  Scr_PopValue(kInst);
  Scr_Inst(kInst).resultCount = 0;
}

TEST_F(ArraysTest, FieldObjects) {
  unsigned int v = Var(1);
  scr_value_t arr = ScrObject(Scr_AllocArray(kInst));
  // The refused array is not freed here, so the failing call must release it or the teardown scan
  // would report a leak.
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_StoreFieldObject(&arr, kInst, v); }), "array is not a field object");
  scr_value_t i = ScrInt(1);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_StoreFieldObject(&i, kInst, v); }), "int is not a field object");
  unsigned int s = Scr_AllocStruct(kInst);
  scr_value_t sv = ScrObject(s);
  EXPECT_EQ(Scr_StoreFieldObject(&sv, kInst, v), s);
  // On success the struct's reference moved into v. Overwriting v with a new array drops the last
  // one, so the struct must be gone.
  Scr_SetNewArray(kInst, v);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, s));
}

}  // namespace
