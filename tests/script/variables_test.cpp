#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ScrTestResetInstance(kInst); }
  // The home bucket as the hash defines it, for an object's id `parent`.
  static unsigned int Bucket(unsigned int parent, unsigned int name) {
    if (name < SCR_OBJECT_KEY_BASE) return (parent + name) % 262141 + 1;
    const uint64_t spread = name < SCR_NAME_NOTIFY_LIST ? g_scrObjectKeySpread : SCR_CHILD_SPREAD;
    return (unsigned int)((name + parent * spread) % 262141 + 1);
  }
  // The k-th name at or above the notify list's whose home bucket under `parent` is `bucket`.
  static unsigned int SpreadNameInBucket(unsigned int parent, unsigned int bucket, unsigned int k) {
    unsigned int name = (unsigned int)((bucket - 1 + 262141 - (uint64_t)parent * SCR_CHILD_SPREAD % 262141) % 262141);
    if (name < SCR_NAME_NOTIFY_LIST) name += 262141;
    return name + k * 262141;
  }
  static void SetInt(unsigned int index, int value) { Scr_SetVariableValue(kInst, ScrInt(value), index); }
  static int IntAt(unsigned int index) { return (int)Scr_Vars(kInst)[index].value; }
};

TEST_F(VariablesTest, HomeBucketMatchesTheModulusForEverySum) {
  // The remainder without a division, for every sum of a name and an object's spread id, then sums
  // past them up to the unsigned wrap.
  for (unsigned int x = 0; x < (1u << 25) + 4096; x++) ASSERT_EQ(Scr_ChildBucketOfSum(x), x % 262141 + 1) << x;
  for (unsigned int x : {0xffffffffu, 0xfffffffeu, 0x80000000u, 0x7fffffffu})
    EXPECT_EQ(Scr_ChildBucketOfSum(x), x % 262141 + 1) << x;
  // Every object's id with names on both sides of the notify list's, and the ends of the int keys.
  const unsigned int names[] = {0,
                                1,
                                0xffff,
                                SCR_OBJECT_KEY_BASE,
                                SCR_NAME_NOTIFY_LIST - 1,
                                SCR_NAME_NOTIFY_LIST,
                                SCR_NAME_SAVED_STACK,
                                Scr_IntegerKeyName(0),
                                Scr_IntegerKeyName(SCR_ARRAY_INDEX_MAX),
                                0xffffff};
  for (unsigned int p = 0; p <= SCR_OBJECT_END; p++)
    for (unsigned int name : names) ASSERT_EQ(Scr_ChildBucket(p, name), Bucket(p, name)) << p << " " << name;
}

TEST_F(VariablesTest, ElementsOfNeighbouringArraysTakeBucketsOfTheirOwn) {
  // Rows of a nested array: neighbouring ids with the same int keys. By a plain sum of id and
  // name, 64 rows of 64 keys would share 127 buckets, and most lookups would walk a long chain.
  std::set<unsigned int> buckets;
  for (unsigned int p = 500; p < 564; p++)
    for (int key = 0; key < 64; key++) buckets.insert(Scr_ChildBucket(p, Scr_IntegerKeyName(key)));
  EXPECT_EQ(buckets.size(), 64u * 64u);
}

TEST_F(VariablesTest, ThreadListsOfNeighbouringIdsTakeBucketsOfTheirOwn) {
  // The time, event and owner lists, keyed by thread ids: lists and threads alike take object ids
  // one stride apart as a fresh store hands them out. By a plain sum of id and key, the keys of
  // every two such lists would share buckets, and most waits and wakes would make or walk a guest.
  std::set<unsigned int> buckets;
  const unsigned int stride = g_scrObjectIdStride;
  for (unsigned int list = 1; list < 1 + 8 * stride; list += stride)
    for (unsigned int thread = 1; thread < 1 + 1000 * stride; thread += stride)
      buckets.insert(Scr_ChildBucket(list, SCR_OBJECT_KEY_BASE + thread));
  EXPECT_EQ(buckets.size(), 8u * 1000u);
}

TEST_F(VariablesTest, AFreshStoreHandsOutEveryObjectIdOnceAndNestedFramesApart) {
  // The object free list of a fresh store is a ring through every id, each once; frames nested
  // one in another (each the list's first id) take ids g_scrObjectIdStride apart, and a returning
  // frame's id is the next call's.
  const scr_variable_t *vars = Scr_Vars(kInst);
  std::vector<bool> seen(SCR_OBJECT_END, false);
  unsigned int prev = 0, count = 0;
  for (unsigned int id = vars[SCR_OBJECT_BASE].value; id; prev = id, id = vars[SCR_OBJECT_BASE + id].value) {
    ASSERT_LT(id, SCR_OBJECT_END - SCR_OBJECT_BASE);
    ASSERT_FALSE(seen[id]) << id;
    ASSERT_EQ(vars[SCR_OBJECT_BASE + id].nextSibling, prev) << id;
    seen[id] = true;
    count++;
  }
  EXPECT_EQ(count, SCR_OBJECT_END - SCR_OBJECT_BASE - 1);
  EXPECT_EQ(vars[SCR_OBJECT_BASE].nextSibling, prev);
  EXPECT_GT(g_scrObjectIdStride, 8u);
  const unsigned int a = Scr_AllocObject(kInst), b = Scr_AllocObject(kInst), c = Scr_AllocObject(kInst);
  EXPECT_EQ(b - a, g_scrObjectIdStride);
  EXPECT_EQ(c - b, g_scrObjectIdStride);
  Scr_RemoveRefToObject(kInst, c);
  EXPECT_EQ(Scr_AllocObject(kInst), c);
}

TEST_F(VariablesTest, StructLifeCycle) {
  unsigned int freeBefore = Scr_Inst(kInst).childFree;
  unsigned int s = Scr_AllocStruct(kInst);
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, s), (unsigned)SCR_TYPE_STRUCT);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, s), 0u);
  for (int i = 1; i <= 10; i++) SetInt(Scr_GetVariable(kInst, s, i), i * 100);
  EXPECT_EQ(Scr_GetVariable(kInst, s, 3), Scr_FindVariable(kInst, s, 3));  // found, not made again
  EXPECT_EQ(IntAt(Scr_FindVariable(kInst, s, 7)), 700);
  Scr_RemoveVariable(kInst, 7, s);
  EXPECT_EQ(Scr_FindVariable(kInst, s, 7), 0u);
  Scr_SafeRemoveVariable(kInst, 7, s);  // absent: nothing
  std::vector<unsigned int> names;
  for (unsigned int id = Scr_FirstChild(s, kInst); id; id = Scr_NextSibling(kInst, id))
    names.push_back(Scr_VariableName(kInst, Scr_VariableIndex(kInst, id)));
  EXPECT_EQ(names, (std::vector<unsigned int>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
  Scr_RemoveLastChild(kInst, s);
  EXPECT_EQ(Scr_FindVariable(kInst, s, 10), 0u);
  Scr_AddRefToObject(kInst, s);
  Scr_RemoveRefToObject(kInst, s);
  EXPECT_TRUE(Scr_IsObjectInUse(kInst, s));
  Scr_RemoveRefToObject(kInst, s);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, s));
  EXPECT_EQ(Scr_Inst(kInst).childFree, freeBefore);
}

TEST_F(VariablesTest, NestedObjectsAreFreedByTheirHolders) {
  unsigned int outer = Scr_AllocStruct(kInst);
  unsigned int inner = Scr_AllocStruct(kInst);
  Scr_SetVariableValue(kInst, ScrObject(inner), Scr_GetVariable(kInst, outer, 1));
  Scr_SetVariableValue(kInst, ScrString(kInst, "held"), Scr_GetVariable(kInst, inner, 2));
  Scr_RemoveRefToObject(kInst, outer);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, outer));
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, inner));
  EXPECT_EQ(Scr_FindString("held", kInst), 0);
}

TEST_F(VariablesTest, AChainOfObjectsEachHoldingTheNextIsFreedWholeAtAnyLength) {
  // Each link holds the next in field 1, a string in field 2 and, on every third link, a struct of
  // its own holding a string: the lengths reach past the depth where frees stop nesting, up to
  // nearly every object id.
  for (const int length : {2, 255, 256, 257, 600, 32000}) {
    SCOPED_TRACE(length);
    ScrTestResetInstance(kInst);
    const unsigned int childFree = Scr_Inst(kInst).childFree;
    std::vector<unsigned int> links(static_cast<size_t>(length));
    for (unsigned int &link : links) link = Scr_AllocStruct(kInst);
    for (size_t i = 0; i < links.size(); ++i) {
      if (i + 1 < links.size())
        Scr_SetVariableValue(kInst, ScrObject(links[i + 1]), Scr_GetVariable(kInst, links[i], 1));
      Scr_SetVariableValue(kInst, ScrString(kInst, "link"), Scr_GetVariable(kInst, links[i], 2));
      if (i % 3 == 0 && length < 30000) {
        const unsigned int side = Scr_AllocStruct(kInst);
        Scr_SetVariableValue(kInst, ScrString(kInst, "side"), Scr_GetVariable(kInst, side, 1));
        Scr_SetVariableValue(kInst, ScrObject(side), Scr_GetVariable(kInst, links[i], 3));
      }
    }
    Scr_RemoveRefToObject(kInst, links[0]);
    for (const unsigned int link : links) ASSERT_FALSE(Scr_IsObjectInUse(kInst, link)) << link;
    EXPECT_EQ(Scr_FindString("link", kInst), 0);
    EXPECT_EQ(Scr_FindString("side", kInst), 0);
    EXPECT_EQ(Scr_Inst(kInst).childFree, childFree);
    EXPECT_TRUE(Scr_Inst(kInst).pendingFrees.empty());
    EXPECT_EQ(Scr_Inst(kInst).freeDepth, 0);
    // A short chain frees innermost first, as it always did: the outermost id is the next made.
    if (length < 256) {
      EXPECT_EQ(Scr_AllocStruct(kInst), links[0]);
    }
  }
}

TEST_F(VariablesTest, ChildInABucketHeldByAGuestTakesTheBucketId) {
  unsigned int p = Scr_AllocStruct(kInst);
  unsigned int n1 = 10;
  unsigned int b = Bucket(p, n1);
  unsigned int n2 = SpreadNameInBucket(p, b, 0);  // same bucket
  unsigned int a = Scr_NewChildVariable(kInst, p, n1, b);
  EXPECT_EQ(a, b);
  unsigned int g = Scr_NewChildVariable(kInst, p, n2, b);  // guest in another id
  EXPECT_NE(g, b);
  SetInt(Scr_VariableIndex(kInst, g), 222);
  unsigned int gIndex = Scr_VariableIndex(kInst, g);
  // A child whose home bucket is the guest's id.
  unsigned int n3 = SpreadNameInBucket(p, g, 0);
  ASSERT_EQ(Bucket(p, n3), g);
  unsigned int c = Scr_NewChildVariable(kInst, p, n3, g);
  EXPECT_EQ(c, g);
  unsigned int gNew = Scr_FindVariableId(kInst, p, n2);
  EXPECT_NE(gNew, 0u);
  EXPECT_NE(gNew, g);
  EXPECT_EQ(Scr_VariableIndex(kInst, gNew), gIndex);  // its contents never moved
  EXPECT_EQ(IntAt(gIndex), 222);
  std::vector<unsigned int> order;
  for (unsigned int id = Scr_FirstChild(p, kInst); id; id = Scr_NextSibling(kInst, id))
    order.push_back(Scr_VariableName(kInst, Scr_VariableIndex(kInst, id)));
  EXPECT_EQ(order, (std::vector<unsigned int>{n1, n2, n3}));
  Scr_RemoveRefToObject(kInst, p);
}

TEST_F(VariablesTest, RemovingTheHomeMemberKeepsTheNextFindable) {
  unsigned int p = Scr_AllocStruct(kInst);
  unsigned int n1 = 77;
  unsigned int b = Bucket(p, n1);
  unsigned int n2 = SpreadNameInBucket(p, b, 0), n3 = SpreadNameInBucket(p, b, 1);
  Scr_NewChildVariable(kInst, p, n1, b);
  unsigned int second = Scr_NewChildVariable(kInst, p, n2, b);
  Scr_NewChildVariable(kInst, p, n3, b);
  SetInt(Scr_VariableIndex(kInst, second), 5);
  Scr_RemoveVariable(kInst, n1, p);
  unsigned int found2 = Scr_FindVariableId(kInst, p, n2);
  unsigned int found3 = Scr_FindVariableId(kInst, p, n3);
  EXPECT_TRUE(found2 == b || found3 == b);
  EXPECT_NE(found2, 0u);
  EXPECT_NE(found3, 0u);
  EXPECT_EQ(IntAt(Scr_VariableIndex(kInst, found2)), 5);
  Scr_RemoveRefToObject(kInst, p);
}

TEST_F(VariablesTest, ArrayStringKeysHoldTheirStrings) {
  unsigned int a = Scr_AllocArray(kInst);
  scr_string_t key = Scr_InternString("key", kInst, 0);
  SetInt(Scr_GetVariable(kInst, a, key), 1);
  Scr_RemoveRefToString(key, kInst);  // the element's key holds it now
  EXPECT_EQ(Scr_FindString("key", kInst), key);
  EXPECT_EQ(Scr_GetArraySize(kInst, a), 1u);
  SetInt(Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, -5, a)), 2);
  EXPECT_EQ(Scr_GetArraySize(kInst, a), 2u);
  Scr_RemoveVariable(kInst, key, a);
  EXPECT_EQ(Scr_FindString("key", kInst), 0);
  EXPECT_EQ(Scr_GetArraySize(kInst, a), 1u);
  Scr_RemoveRefToObject(kInst, a);
}

TEST_F(VariablesTest, ObjectKeysHoldTheirObjects) {
  unsigned int a = Scr_AllocArray(kInst);
  unsigned int s = Scr_AllocStruct(kInst);
  Scr_GetObjectKeyVariable(kInst, s, a);
  EXPECT_EQ(Scr_ObjectRefCount(kInst, s), 1u);
  Scr_RemoveRefToObject(kInst, s);
  EXPECT_TRUE(Scr_IsObjectInUse(kInst, s));
  Scr_RemoveRefToObject(kInst, a);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, s));
}

TEST_F(VariablesTest, VectorsCountAndConstantsSurvive) {
  float v[3] = {1, 2, 3};
  uint32_t c = Scr_AllocConstVector(kInst, v);
  for (int i = 0; i < 100; i++) Scr_RemoveRefToVector(kInst, c);
  EXPECT_EQ(Scr_VectorFloats(kInst, c)[2], 3.0f);
  std::vector<int> reset = ScrFreeBlockCounts(kInst);
  uint32_t m = Scr_AllocVectorFrom(kInst, v);
  Scr_AddRefToVector(kInst, m);
  EXPECT_EQ(Scr_VectorRefCount(kInst, m), 1u);
  Scr_RemoveRefToVector(kInst, m);
  Scr_RemoveRefToVector(kInst, m);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
}

TEST_F(VariablesTest, FieldObjectsAndFieldIds) {
  unsigned int holder = Scr_AllocStruct(kInst);
  unsigned int arr = Scr_AllocArray(kInst);
  unsigned int index = Scr_GetVariable(kInst, holder, 1);
  SetInt(index, 3);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_GetFieldObject(kInst, index); }), "int is not a field object");
  Scr_SetVariableValue(kInst, ScrObject(arr), index);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_GetFieldObject(kInst, index); }), "array is not a field object");
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_GetFieldVariableId(kInst, 4, arr); }), "cannot set field of array");
  unsigned int s = Scr_AllocStruct(kInst);
  Scr_SetVariableValue(kInst, ScrObject(s), index);
  EXPECT_EQ(Scr_GetFieldObject(kInst, index), s);
  unsigned int f = Scr_GetFieldVariableId(kInst, 9, s);
  EXPECT_EQ(Scr_GetFieldVariableId(kInst, 9, s), f);
  scr_value_t v = Scr_GetObjectFieldValue(kInst, s, 10);
  EXPECT_EQ(v.type, (unsigned)SCR_TYPE_UNDEFINED);
  Scr_RemoveRefToObject(kInst, holder);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, s));
}

TEST_F(VariablesTest, StandaloneVariables) {
  unsigned int id = Scr_AllocChildVariable(kInst);
  unsigned int s = Scr_AllocStruct(kInst);
  Scr_SetVariableValue(kInst, ScrObject(s), Scr_VariableIndex(kInst, id));
  scr_value_t v = Scr_EvalVariable(kInst, id);
  EXPECT_EQ(v.u.pointerValue, s);
  Scr_RemoveRefToValue(kInst, v.type, v.u);
  Scr_FreeStandaloneVariable(kInst, id);
  EXPECT_FALSE(Scr_IsObjectInUse(kInst, s));
}

TEST_F(VariablesTest, ChildIdsRunOut) {
  unsigned int holder = Scr_AllocChildVariable(kInst);  // takes one id of the pool
  (void)holder;
  unsigned int s = Scr_AllocStruct(kInst);
  for (unsigned int n = 0; n < 262140; n++) Scr_NewVariable(kInst, s, n);
  std::string error = ScrRunCatching(kInst, [&] { Scr_NewVariable(kInst, s, 999999); });
  EXPECT_EQ(error, "exceeded maximum number of script variables");
  Scr_RemoveRefToObject(kInst, s);
  EXPECT_EQ(Scr_Inst(kInst).childFree, 262141u);
}

TEST_F(VariablesTest, ObjectIdsRunOut) {
  for (unsigned int i = 0; i < 32765; i++) Scr_AllocStruct(kInst);
  EXPECT_EQ(ScrRunCatching(kInst, [] { Scr_AllocStruct(kInst); }), "exceeded maximum number of script variables");
}

TEST_F(VariablesTest, ObjectReferenceOverflowIsTerminal) {
  unsigned int s = Scr_AllocStruct(kInst);
  for (int i = 0; i < 0xffff; i++) Scr_AddRefToObject(kInst, s);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_AddRefToObject(kInst, s); }),
            "exceeded maximum number of references to a script object");
  EXPECT_EQ(Scr_ObjectRefCount(kInst, s), 0xffffu);
}

// The inline add and drop read the count in place: at the counts around its limits each leaves the
// object's value word and status as the full routine does, and the add at the limit fails alike.
TEST_F(VariablesTest, InlineObjectCountStepsActAsTheFullRoutines) {
  scr_variable_t *vars = Scr_Vars(kInst);
  for (unsigned int count : {0u, 1u, 2u, 0xfffeu, 0xffffu}) {
    SCOPED_TRACE(count);
    const unsigned int a = Scr_AllocStruct(kInst), b = Scr_AllocStruct(kInst);
    for (unsigned int i = 0; i < count; i++) {
      Scr_AddRefToObject(kInst, a);
      Scr_AddRefToObject(kInst, b);
    }
    const scr_variable_t &va = vars[SCR_OBJECT_BASE + a], &vb = vars[SCR_OBJECT_BASE + b];
    EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_AddRefToObjectInline(kInst, vars, a); }),
              ScrRunCatching(kInst, [&] { Scr_AddRefToObject(kInst, b); }));
    EXPECT_EQ(va.value, vb.value);
    EXPECT_EQ(va.status, vb.status);
    // Two drops, short of the last reference (whose free both take the full routine for).
    for (unsigned int drop = 0; drop < 2 && drop <= count; drop++) {
      Scr_RemoveRefToObjectInline(kInst, vars, a);
      Scr_RemoveRefToObject(kInst, b);
      EXPECT_EQ(va.value, vb.value);
      EXPECT_EQ(va.status, vb.status);
    }
  }
}

TEST_F(VariablesTest, VectorReferenceOverflowIsTerminal) {
  float v[3] = {1, 2, 3};
  uint32_t vec = Scr_AllocVectorFrom(kInst, v);
  for (int i = 0; i < 0xffff; i++) Scr_AddRefToVector(kInst, vec);
  EXPECT_EQ(ScrRunCatching(kInst, [&] { Scr_AddRefToVector(kInst, vec); }),
            "exceeded maximum number of references to a script vector");
  EXPECT_EQ(Scr_VectorRefCount(kInst, vec), 0xffffu);
  EXPECT_EQ(Scr_VectorFloats(kInst, vec)[1], 2.0f);  // the constant flag byte is untouched
  for (int i = 0; i < 0xffff; i++) Scr_RemoveRefToVector(kInst, vec);
  EXPECT_EQ(Scr_VectorRefCount(kInst, vec), 0u);
  Scr_RemoveRefToVector(kInst, vec);
}

// A freed child's id goes last on the free list when a guest named below the notify list's had it
// (a home child with guests gives its bucket to one and is freed under that guest's id), else to
// the front: by a removal by name and by a removal of all children, with fast paths on and off. The
// removal of all takes the last child first, so a guest made after its home child is out of the
// chain by the home child's turn, which then goes under its own id.
TEST_F(VariablesTest, FreedChildIdsTakeTheirEndOfTheFreeList) {
  struct Freed {
    unsigned int parent, name, id;
  };
  const auto first = [] { return Scr_Vars(kInst)[Scr_Vars(kInst)[SCR_CHILD_BASE].storage].value; };
  const auto last = [] { return Scr_Vars(kInst)[SCR_CHILD_BASE].nextSibling; };
  constexpr unsigned int kField = 10;  // a name below the notify list's
  // Each makes a parent's children and tells the one to free, its name and the id it is freed under.
  const struct {
    const char *what;
    Freed (*make)(unsigned int p, unsigned int q);
    bool atEnd, atEndOfAll;
  } cases[] = {
      {"a field alone at home",
       [](unsigned int p, unsigned int) {
         return Freed{p, kField, Scr_GetVariableId(kInst, p, kField)};
       },
       false, false},
      {"a field at home with a guest",
       [](unsigned int p, unsigned int) {
         const unsigned int b = Scr_GetVariableId(kInst, p, kField);
         const unsigned int g = Scr_GetVariableId(kInst, p, SpreadNameInBucket(p, b, 0));
         return Freed{p, kField, g};
       },
       true, false},
      {"a field as a guest in another struct's chain",
       [](unsigned int p, unsigned int q) {
         // The higher id's field shares its bucket with a field of the lower's further on.
         const unsigned int hi = std::max(p, q), lo = std::min(p, q), name = hi - lo + kField;
         Scr_GetVariableId(kInst, hi, kField);
         return Freed{lo, name, Scr_GetVariableId(kInst, lo, name)};
       },
       true, true},
      {"a spread name as a guest",
       [](unsigned int p, unsigned int) {
         const unsigned int b = Scr_GetVariableId(kInst, p, kField);
         const unsigned int n = SpreadNameInBucket(p, b, 0);
         return Freed{p, n, Scr_GetVariableId(kInst, p, n)};
       },
       false, false},
      {"a spread name at home with a guest",
       [](unsigned int p, unsigned int) {
         const unsigned int n = SpreadNameInBucket(p, Bucket(p, kField), 0);
         Scr_GetVariableId(kInst, p, n);
         const unsigned int g = Scr_GetVariableId(kInst, p, SpreadNameInBucket(p, Bucket(p, kField), 1));
         return Freed{p, n, g};
       },
       false, false},
  };
  for (const auto &c : cases)
    for (bool all : {false, true})
      for (bool fast : {false, true}) {
        ScrTestResetInstance(kInst);
        g_scrFastPaths = fast;
        const unsigned int p = Scr_AllocStruct(kInst), q = Scr_AllocStruct(kInst);
        const Freed f = c.make(p, q);
        ASSERT_LT(std::max(p, q) - std::min(p, q) + kField, SCR_OBJECT_KEY_BASE) << "a field's name";
        const unsigned int id = Scr_FindVariableId(kInst, f.parent, f.name);
        // The removal of all frees the parent's first child last, under the id it has then.
        if (all && Scr_FirstChild(f.parent, kInst) != id) continue;
        if (all) Scr_RemoveAllChildren(kInst, f.parent);
        else Scr_RemoveVariable(kInst, f.name, f.parent);
        EXPECT_EQ((all ? c.atEndOfAll : c.atEnd) ? last() : first(), all ? id : f.id)
            << c.what << (all ? ", all" : "") << ", fast paths " << fast;
      }
  g_scrFastPaths = true;
}

// Random creation and removal over colliding names against a model of every parent's children.
TEST_F(VariablesTest, RandomChildrenMatchAModel) {
  std::vector<unsigned int> parents;
  for (int i = 0; i < 6; i++) parents.push_back(Scr_AllocStruct(kInst));
  std::map<unsigned int, std::vector<std::pair<unsigned int, int>>> model;
  uint32_t x = 99;
  auto rnd = [&x](unsigned int n) {
    x = x * 214013 + 2531011;
    return ((x >> 16) & 0x7fff) % n;
  };
  auto nameOf = [&](unsigned int k) { return (k % 40) + 262141 * (k / 40); };
  for (int step = 0; step < 20000; step++) {
    unsigned int p = parents[rnd((unsigned)parents.size())];
    auto &children = model[p];
    unsigned int op = rnd(100);
    if (op < 60) {
      unsigned int name = nameOf(rnd(160));
      bool exists = false;
      for (auto &c : children) exists |= c.first == name;
      int value = (int)rnd(30000);
      SetInt(Scr_GetVariable(kInst, p, name), value);
      if (exists) {
        for (auto &c : children)
          if (c.first == name) c.second = value;
      } else {
        children.push_back({name, value});
      }
    } else if (op < 98) {
      if (children.empty()) continue;
      size_t i = rnd((unsigned)children.size());
      Scr_RemoveVariable(kInst, children[i].first, p);
      children.erase(children.begin() + (long)i);
    } else {
      Scr_RemoveAllChildren(kInst, p);
      children.clear();
    }
    if (step % 500 != 0) continue;
    for (unsigned int q : parents) {
      const auto &expected = model[q];
      std::vector<std::pair<unsigned int, int>> seen;
      for (unsigned int id = Scr_FirstChild(q, kInst); id; id = Scr_NextSibling(kInst, id)) {
        unsigned int index = Scr_VariableIndex(kInst, id);
        seen.push_back({Scr_VariableName(kInst, index), IntAt(index)});
      }
      ASSERT_EQ(seen, expected) << "step " << step;
      for (auto &c : expected) ASSERT_EQ(IntAt(Scr_FindVariable(kInst, q, c.first)), c.second);
      std::vector<unsigned int> backwards;
      for (unsigned int id = Scr_LastChild(q, kInst); id; id = Scr_PrevSibling(kInst, id))
        backwards.push_back(Scr_VariableName(kInst, Scr_VariableIndex(kInst, id)));
      ASSERT_EQ(backwards.size(), expected.size());
      for (size_t i = 0; i < backwards.size(); i++) ASSERT_EQ(backwards[i], expected[expected.size() - 1 - i].first);
    }
  }
  for (unsigned int p : parents) Scr_RemoveRefToObject(kInst, p);
  EXPECT_EQ(Scr_Inst(kInst).childFree, 262141u);
}

}  // namespace
