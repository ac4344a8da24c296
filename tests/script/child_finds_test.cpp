// Remembered chain lookups must never outlive the ids they name: children in long shared chains
// are looked for, made, found, moved and removed in every order, and every find agrees with a plain walk of
// the chain and with the contents each child was given.
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "script/scr_threads.h"
#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr unsigned int kHash = 262141;

class ChildFindsTest : public ::testing::Test {
 protected:
  void SetUp() override { ScrTestResetInstance(kInst); }
  void TearDown() override {
    g_scrFastPaths = true;
    for (unsigned int p : parents_)
      if (Scr_IsObjectInUse(kInst, p)) Scr_RemoveRefToObject(kInst, p);
  }

  // A name of parent p whose home bucket is `bucket`, the k-th of its kind: a name at or above the
  // notify list's, which the hash spreads by its parent.
  static unsigned int NameInBucket(unsigned int p, unsigned int bucket, unsigned int k) {
    unsigned int name = (bucket - 1 + kHash - (uint64_t)p * SCR_CHILD_SPREAD % kHash) % kHash;
    if (name < SCR_NAME_NOTIFY_LIST) name += kHash;
    return name + k * kHash;
  }

  // Every child the model holds is found, twice (the second time from what the first remembered),
  // under an id whose contents are the child's own, as a plain walk of its chain finds it; every
  // name the model dropped is absent.
  void ExpectFinds(const char *step) {
    // The finds the element reads kept for the reference after them (noted at the step before)
    // name their child still, or nothing.
    scr_instance_state_t &s = Scr_Inst(kInst);
    for (unsigned int kind = 0; kind < SCR_READ_KINDS; kind++) {
      const scr_element_read_t r = s.lastElementRead[kind];
      const unsigned int id = Scr_ElementReadFind(s, kind, r.array, r.name);
      if (!id) continue;
      ASSERT_TRUE(children_.count({r.array, r.name})) << step << " read of name " << r.name;
      ASSERT_EQ(id, Scr_FindChildInline(Scr_Vars(kInst), r.name, Scr_ChildBucket(r.array, r.name)))
          << step << " read of name " << r.name;
    }
    for (const auto &[key, cont] : children_) {
      const auto [p, name] = key;
      const unsigned int bucket = Scr_ChildBucket(p, name);
      for (int pass = 0; pass < 2; pass++) {
        const unsigned int id = Scr_FindChildVariable(kInst, name, bucket);
        ASSERT_EQ(id, Scr_FindChildInline(Scr_Vars(kInst), name, bucket)) << step << " name " << name;
        ASSERT_NE(id, 0u) << step << " name " << name;
        ASSERT_EQ(Scr_VariableIndex(kInst, id), cont) << step << " name " << name;
        ASSERT_EQ(Scr_FindVariable(kInst, p, name), cont) << step;
      }
    }
    for (const auto *absent : {&gone_, &candidates_})
      for (const auto &[p, name] : *absent) {
        if (children_.count({p, name})) continue;
        for (int pass = 0; pass < 2; pass++)
          ASSERT_EQ(Scr_FindChildVariable(kInst, name, Scr_ChildBucket(p, name)), 0u) << step << " name " << name;
      }
    // The id of each parent's newest child, which the interpreter's own insert links the next child
    // after, is the one a plain walk of its chain names: at home, just after the home child, further
    // down a chain other parents' children joined later; found from the home bucket or along the
    // child's own chain.
    const scr_variable_t *vars = Scr_Vars(kInst);
    for (unsigned int p : parents_) {
      if (!Scr_IsObjectInUse(kInst, p)) continue;
      const unsigned int last = vars[SCR_OBJECT_BASE + p].prevSibling;
      if (!last) continue;
      const unsigned int id = Scr_GetVarIdFromIndex(kInst, p, last);
      ASSERT_EQ(Scr_LastChildIdInline(kInst, vars, p, last), id) << step << " parent " << p;
      ASSERT_EQ(Scr_LastChildIdByChainInline(kInst, vars, p, last), id) << step << " parent " << p;
    }
    // Two children, a different pair at each step, are read for the next step to check.
    if (children_.empty()) return;
    for (unsigned int kind = 0; kind < SCR_READ_KINDS; kind++) {
      auto it = children_.begin();
      std::advance(it, (reads_++ * 7) % children_.size());
      const auto [p, name] = it->first;
      Scr_NoteElementRead(s, kind, p, name, Scr_FindChildInline(Scr_Vars(kInst), name, Scr_ChildBucket(p, name)));
    }
  }

  // Made by the general routine or by the interpreter's own (for a name known to be absent).
  void Make(unsigned int p, unsigned int name, bool inlined = false) {
    const unsigned int cont = inlined ? Scr_NewVariableInline(kInst, p, name) : Scr_GetVariable(kInst, p, name);
    Scr_SetVariableValue(kInst, ScrInt((int)name), cont);
    children_[{p, name}] = cont;
  }
  void Remove(unsigned int p, unsigned int name) {
    Scr_RemoveVariable(kInst, name, p);
    children_.erase({p, name});
    gone_.push_back({p, name});
  }

  std::vector<unsigned int> parents_;
  std::map<std::pair<unsigned int, unsigned int>, unsigned int> children_;  // (parent, name) -> contents
  std::vector<std::pair<unsigned int, unsigned int>> gone_;
  std::vector<std::pair<unsigned int, unsigned int>> candidates_;  // names that may be made
  unsigned int reads_ = 0;

  // Random makes, moves and removals over four parents sharing three neighbouring buckets, each
  // followed by ExpectFinds. With `frameEnds`, fast paths on only, one parent's children go half
  // the time through the frame end's one-pass free (the interpreter's, which runs only so) instead of
  // the general removal.
  void RunSharedChains(bool frameEnds);
};

TEST_F(ChildFindsTest, FindsFollowEveryMoveAndRemovalInSharedChains) { RunSharedChains(false); }

// A frame end frees guests and children alone in their chains in one pass: no remembered find may
// name a freed id afterwards (one the next child made reuses at once), nor miss a child made later
// in a bucket it emptied.
TEST_F(ChildFindsTest, FrameEndsLeaveNoFindOfAFreedChild) { RunSharedChains(true); }

void ChildFindsTest::RunSharedChains(bool frameEnds) {
  for (const bool fast : {true, false}) {
    if (frameEnds && !fast) continue;
    SCOPED_TRACE(fast ? "fast paths on" : "fast paths off");
    g_scrFastPaths = fast;
    for (unsigned int p : parents_)
      if (Scr_IsObjectInUse(kInst, p)) Scr_RemoveRefToObject(kInst, p);
    parents_.clear();
    children_.clear();
    gone_.clear();
    candidates_.clear();
    for (int i = 0; i < 4; i++) parents_.push_back(Scr_AllocStruct(kInst));
    // Three buckets shared by every parent, the first two next to each other, so that making a
    // child can move a guest of the neighbouring chain.
    const unsigned int base = parents_[0] + 5000;
    const unsigned int buckets[] = {base, base + 1, base + 40};
    std::vector<std::pair<unsigned int, unsigned int>> &names = candidates_;
    for (unsigned int p : parents_)
      for (unsigned int b : buckets)
        for (unsigned int k = 0; k < 3; k++) names.push_back({p, NameInBucket(p, b, k)});
    std::mt19937 rng(1234);
    for (int step = 0; step < 600; step++) {
      const auto [p, name] = names[rng() % names.size()];
      const unsigned int action = rng() % 10;
      if (action < 6) {
        if (children_.count({p, name}))
          Remove(p, name);
        else
          Make(p, name, rng() % 2);
      } else if (action < 8) {
        // A child whose home bucket is the id another child holds now: that child moves away.
        const auto it = std::next(children_.begin(), children_.empty() ? 0 : rng() % children_.size());
        if (it == children_.end()) continue;
        const unsigned int id = Scr_FindVariableId(kInst, it->first.first, it->first.second);
        const unsigned int q = parents_[rng() % parents_.size()];
        const unsigned int n = NameInBucket(q, id, 3 + rng() % 2);
        if (!children_.count({q, n})) Make(q, n, rng() % 2);
      } else if (action == 8) {
        // All of one parent's children go at once.
        const unsigned int q = parents_[rng() % parents_.size()];
        if (frameEnds && rng() % 2)
          Scr_EndFrameChildrenInline(kInst, Scr_Inst(kInst), q);
        else
          Scr_RemoveAllChildren(kInst, q);
        for (auto it = children_.begin(); it != children_.end();) {
          if (it->first.first == q) {
            gone_.push_back(it->first);
            it = children_.erase(it);
          } else {
            ++it;
          }
        }
      } else {
        ExpectFinds("before the next step");
      }
      ExpectFinds(("step " + std::to_string(step)).c_str());
      if (HasFatalFailure()) return;
    }
  }
}

// Elements under string and object keys (each key holding a reference) made in chains neighbouring
// arrays share, removed and made again, leave the same store and the same key references with fast
// paths on (the new child linked after an id found where it lies as a rule) and off. Object keys
// take the plain sum of id and key, under which neighbouring arrays share their buckets.
TEST_F(ChildFindsTest, CountedKeysLeaveTheGeneralStore) {
  const struct {
    const char *name;
    int arrays, keys, steps;
  } cases[] = {
      {"object keys of neighbouring arrays", 4, 8, 400},
      {"many keys, few arrays", 2, 24, 600},
  };
  struct snapshot_t {
    std::vector<scr_variable_t> vars;
    std::vector<unsigned int> keyRefs;
    unsigned int childFree;
  };
  auto run = [](const auto &c, bool fast) {
    ScrTestResetInstance(kInst);
    g_scrFastPaths = fast;
    const ScrStoreLayoutScope layout(g_scrObjectIdStride, 1);
    std::vector<unsigned int> arrays, objects;
    std::vector<scr_string_t> strings;
    for (int i = 0; i < c.arrays; i++) arrays.push_back(Scr_AllocArray(kInst));
    for (int i = 0; i < c.keys; i++) {
      objects.push_back(Scr_AllocStruct(kInst));
      strings.push_back(Scr_InternString(("key" + std::to_string(i)).c_str(), kInst, 0));
    }
    std::mt19937 rng(77);
    for (int step = 0; step < c.steps; step++) {
      const unsigned int a = arrays[rng() % arrays.size()];
      const unsigned int k = rng() % objects.size();
      const bool objectKey = rng() % 2;
      const unsigned int name = objectKey ? SCR_OBJECT_KEY_BASE + objects[k] : strings[k];
      if (rng() % 3 == 0) {
        Scr_SafeRemoveVariable(kInst, name, a);
      } else if (!Scr_FindVariable(kInst, a, name)) {
        const unsigned int cont =
            objectKey ? Scr_NewObjectKeyVariable(kInst, objects[k], a) : Scr_NewVariable(kInst, a, name);
        Scr_SetVariableValue(kInst, ScrInt(step), cont);
      }
    }
    snapshot_t snap;
    const scr_variable_t *vars = Scr_Vars(kInst);
    snap.vars.assign(vars, vars + SCR_VARIABLE_COUNT);
    for (unsigned int o : objects) snap.keyRefs.push_back(Scr_ObjectRefCount(kInst, o));
    for (scr_string_t str : strings) snap.keyRefs.push_back(Scr_StringRefCount(str, kInst));
    snap.childFree = Scr_Inst(kInst).childFree;
    for (unsigned int a : arrays) Scr_RemoveRefToObject(kInst, a);
    for (unsigned int o : objects) snap.keyRefs.push_back(Scr_ObjectRefCount(kInst, o));  // none left
    for (unsigned int o : objects) Scr_RemoveRefToObject(kInst, o);
    for (scr_string_t str : strings) Scr_RemoveRefToString(str, kInst);
    g_scrFastPaths = true;
    return snap;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const snapshot_t fast = run(c, true), general = run(c, false);
    EXPECT_EQ(memcmp(fast.vars.data(), general.vars.data(), sizeof(scr_variable_t) * SCR_VARIABLE_COUNT), 0);
    EXPECT_EQ(fast.keyRefs, general.keyRefs);
    EXPECT_EQ(fast.childFree, general.childFree);
  }
}

TEST_F(ChildFindsTest, AnEpochComingRoundAgainFindsNothingStale) {
  const unsigned int p = Scr_AllocStruct(kInst);
  parents_.push_back(p);
  const unsigned int b = Scr_ChildBucket(p, 10);
  Make(p, NameInBucket(p, b, 0));
  Make(p, NameInBucket(p, b, 1));
  Make(p, NameInBucket(p, b, 2));
  Scr_Inst(kInst).childEpoch = 1;
  ExpectFinds("remembered in epoch 1");  // the guests' finds are remembered under epoch 1
  Remove(p, NameInBucket(p, b, 1));
  const unsigned int perRemoval = Scr_Inst(kInst).childEpoch - 1;
  ASSERT_GT(perRemoval, 0u);
  ExpectFinds("after a removal");
  // Four billion epochs later the counter comes round to 1 again with the next guest's removal.
  Scr_Inst(kInst).childEpoch = 0xffffffffu - (perRemoval - 1);
  Remove(p, NameInBucket(p, b, 2));
  EXPECT_EQ(Scr_Inst(kInst).childEpoch, 1u);
  ExpectFinds("after the wrap");
}

// A thread list's new guest (a waiting thread filed under its key in a bucket another parent's
// child holds) ends a remembered absence of its key: the key looked up before it was made is found
// after, in the same store with fast paths on and off.
TEST_F(ChildFindsTest, AThreadListGuestEndsTheRememberedAbsenceOfItsKey) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths on" : "fast paths off");
    ScrTestResetInstance(kInst);
    g_scrFastPaths = fast;
    const unsigned int list = Scr_AllocArray(kInst), thread = Scr_AllocStruct(kInst), other = Scr_AllocStruct(kInst);
    const unsigned int key = SCR_OBJECT_KEY_BASE + thread, bucket = Scr_ChildBucket(list, key);
    Scr_SetVariableValue(kInst, ScrInt(1), Scr_GetVariable(kInst, other, NameInBucket(other, bucket, 0)));
    for (int pass = 0; pass < 2; pass++) ASSERT_EQ(Scr_FindVariable(kInst, list, key), 0u);
    const unsigned int cont = Scr_NewThreadKeyChild(kInst, SCR_THREAD_LIST_EVENT, list, thread, SCR_TYPE_INT, 7);
    ASSERT_NE(Scr_FindChildInline(Scr_Vars(kInst), key, bucket), bucket) << "made as a guest";
    for (int pass = 0; pass < 2; pass++) EXPECT_EQ(Scr_FindVariable(kInst, list, key), cont);
    EXPECT_EQ(Scr_GetVariableValue(kInst, cont).u.intValue, 7);
    EXPECT_EQ(Scr_ObjectRefCount(kInst, thread), 1u) << "the key holds its object";
    for (const unsigned int id : {list, thread, other}) Scr_RemoveRefToObject(kInst, id);
  }
  g_scrFastPaths = true;
}

// A thread list's child removed by its inline removal, in each of the chain's shapes it takes: alone
// in its home bucket, a guest behind another guest (where its find is remembered), and a home child
// whose guest (another parent's child) takes its id. Every key was looked up before, so the removal
// must forget what was remembered: afterwards the removed key is absent and the other parent's
// children are found with their contents, fast paths on and off.
TEST_F(ChildFindsTest, ThreadListRemovalsForgetTheRememberedFinds) {
  enum shape_t { kAlone, kGuest, kHomeWithGuest };
  for (const shape_t shape : {kAlone, kGuest, kHomeWithGuest}) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << (fast ? ", fast paths on" : ", fast paths off"));
      ScrTestResetInstance(kInst);
      g_scrFastPaths = fast;
      const unsigned int list = Scr_AllocArray(kInst), thread = Scr_AllocStruct(kInst), other = Scr_AllocStruct(kInst);
      const unsigned int key = SCR_OBJECT_KEY_BASE + thread, bucket = Scr_ChildBucket(list, key);
      const unsigned int otherName = NameInBucket(other, bucket, 0), secondName = NameInBucket(other, bucket, 1);
      if (shape == kGuest) Scr_SetVariableValue(kInst, ScrInt(5), Scr_GetVariable(kInst, other, otherName));
      Scr_NewThreadKeyChild(kInst, SCR_THREAD_LIST_EVENT, list, thread, SCR_TYPE_INT, 7);
      if (shape == kHomeWithGuest) Scr_SetVariableValue(kInst, ScrInt(5), Scr_GetVariable(kInst, other, otherName));
      // A new guest joins right after the home child: the key's own guest moves one further.
      if (shape == kGuest) Scr_SetVariableValue(kInst, ScrInt(6), Scr_GetVariable(kInst, other, secondName));
      const unsigned int id = Scr_FindChildInline(Scr_Vars(kInst), key, bucket);
      ASSERT_EQ(id == bucket, shape != kGuest) << "made in the shape meant";
      for (int pass = 0; pass < 2; pass++) {
        ASSERT_NE(Scr_FindVariable(kInst, list, key), 0u);
        if (shape != kAlone) {
          ASSERT_NE(Scr_FindVariable(kInst, other, otherName), 0u);
        }
      }
      if (fast) {
        ASSERT_TRUE(Scr_TryRemoveThreadKeyChild(kInst, list, id)) << "the inline removal takes this shape";
      } else {
        Scr_RemoveVariable(kInst, key, list);
      }
      for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(Scr_FindVariable(kInst, list, key), 0u);
        if (shape == kAlone) continue;
        const unsigned int cont = Scr_FindVariable(kInst, other, otherName);
        ASSERT_NE(cont, 0u);
        EXPECT_EQ(Scr_GetVariableValue(kInst, cont).u.intValue, 5);
        if (shape != kGuest) continue;
        const unsigned int second = Scr_FindVariable(kInst, other, secondName);
        ASSERT_NE(second, 0u);
        EXPECT_EQ(Scr_GetVariableValue(kInst, second).u.intValue, 6);
      }
      EXPECT_EQ(Scr_GetArraySize(kInst, list), 0u);
      EXPECT_EQ(Scr_ObjectRefCount(kInst, thread), 0u) << "the key's reference went with the child";
      for (const unsigned int o : {list, thread, other}) Scr_RemoveRefToObject(kInst, o);
    }
  }
  g_scrFastPaths = true;
}

// A guest whose id is a new child's home bucket moves to the first free id: its chain's link and
// both of its siblings' links follow it, so that its parent's children are walked in order either
// way and every child keeps its name and value, fast paths on and off.
TEST_F(ChildFindsTest, AGuestMovedOutOfANewChildsBucketKeepsItsLinks) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast paths on" : "fast paths off");
    ScrTestResetInstance(kInst);
    g_scrFastPaths = fast;
    const unsigned int a = Scr_AllocStruct(kInst), b = Scr_AllocStruct(kInst), c = Scr_AllocStruct(kInst);
    const unsigned int home = 1000 + a;
    // Each child is new: made by the inline insert with fast paths on, by the general one with them off.
    const auto set = [fast](unsigned int parent, unsigned int name, int value) {
      Scr_SetVariableValue(kInst, ScrInt(value),
                           fast ? Scr_NewVariableInline(kInst, parent, name) : Scr_GetVariable(kInst, parent, name));
    };
    const unsigned int x = NameInBucket(a, home, 0), y = NameInBucket(b, home, 0);
    set(a, x, 10);
    const unsigned int bNames[3] = {NameInBucket(b, home + 50, 0), y, NameInBucket(b, home + 60, 0)};
    for (int i = 0; i < 3; i++) set(b, bNames[i], i + 1);
    const unsigned int held = Scr_FindChildInline(Scr_Vars(kInst), y, home);
    ASSERT_NE(held, home) << "y is a guest";
    const unsigned int z = NameInBucket(c, held, 0);
    set(c, z, 4);
    const scr_variable_t *vars = Scr_Vars(kInst);
    EXPECT_EQ(Scr_FindChildInline(vars, z, held), held) << "z takes its home bucket";
    EXPECT_EQ(Scr_FirstChild(c, kInst), held);
    EXPECT_EQ(Scr_NextSibling(kInst, held), 0u) << "z is c's one child";
    const unsigned int moved = Scr_FindChildInline(vars, y, home);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, held);
    const auto nameOf = [&](unsigned int id) { return Scr_StatusName(vars[vars[SCR_CHILD_BASE + id].storage].status); };
    const auto valueOf = [&](unsigned int id) {
      return Scr_GetVariableValue(kInst, vars[SCR_CHILD_BASE + id].storage).u.intValue;
    };
    unsigned int id = Scr_FirstChild(b, kInst);
    for (int i = 0; i < 3; i++, id = Scr_NextSibling(kInst, id)) {
      ASSERT_NE(id, 0u) << "child " << i;
      EXPECT_EQ(nameOf(id), bNames[i]);
      EXPECT_EQ(valueOf(id), i + 1);
    }
    EXPECT_EQ(id, 0u);
    id = Scr_LastChild(b, kInst);
    for (int i = 2; i >= 0; i--, id = Scr_PrevSibling(kInst, id)) {
      ASSERT_NE(id, 0u) << "child " << i;
      EXPECT_EQ(nameOf(id), bNames[i]);
    }
    EXPECT_EQ(id, 0u);
    const unsigned int xc = Scr_FindVariable(kInst, a, x), zc = Scr_FindVariable(kInst, c, z);
    ASSERT_NE(xc, 0u);
    ASSERT_NE(zc, 0u);
    EXPECT_EQ(Scr_GetVariableValue(kInst, xc).u.intValue, 10);
    EXPECT_EQ(Scr_GetVariableValue(kInst, zc).u.intValue, 4);
    for (const unsigned int o : {a, b, c}) Scr_RemoveRefToObject(kInst, o);
  }
  g_scrFastPaths = true;
}

// An array filled in key order takes neighbouring buckets one after another. A guest that must move
// out of the next key's bucket goes where no later key wants it: moved to the next free id of the
// sweep's side, it stood in the way of the next key again, and moved at every key after. Either end
// of the free list can be that side: its front holds the ids an array just freed, in key order (an
// array filled again over a bucket another parent's child holds, whose element joins as a guest in
// the front's id), and its end the ids never used, from the top down (an array filled downwards
// from the top id over a field's guest, which took the end's id). Fast paths on and off.
TEST_F(ChildFindsTest, AGuestInTheWayOfAnArrayFilledInOrderMovesOnce) {
  constexpr int kKeys = 300, kHeldKey = 100;
  struct Case {
    const char *what;
    bool downwards;
  };
  const Case cases[] = {{"upwards over a held bucket, from the ids an array freed", false},
                        {"downwards from the top id, over a field's guest", true}};
  for (const Case &c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (fast ? ", fast paths on" : ", fast paths off"));
      ScrTestResetInstance(kInst);
      g_scrFastPaths = fast;
      const auto set = [fast](unsigned int parent, unsigned int name, int value) {
        Scr_SetVariableValue(kInst, ScrInt(value),
                             fast ? Scr_NewVariableInline(kInst, parent, name) : Scr_GetVariable(kInst, parent, name));
      };
      const scr_variable_t *vars = Scr_Vars(kInst);
      const unsigned int st = Scr_AllocStruct(kInst), other = Scr_AllocStruct(kInst);
      unsigned int arr = Scr_AllocArray(kInst);
      int firstKey = 0, step = 1;
      // The child whose id is watched, by parent and name.
      unsigned int watchedParent = 0, watchedName = 0;
      if (!c.downwards) {
        for (int k = 0; k < kKeys; k++) set(arr, Scr_IntegerKeyName(k), k);
        const unsigned int held = Scr_IntElementBucket(arr, Scr_IntegerKeyName(kHeldKey));
        const unsigned int freed = arr;
        Scr_RemoveRefToObject(kInst, arr);
        ASSERT_EQ(Scr_FreeListNext(vars, SCR_CHILD_BASE, 0), Scr_IntElementBucket(freed, Scr_IntegerKeyName(0)))
            << "the freed elements' ids head the free list, in key order";
        set(st, NameInBucket(st, held, 0), -1);
        arr = Scr_AllocArray(kInst);
        ASSERT_EQ(arr, freed) << "the array's id comes back";
        watchedParent = arr;
        watchedName = Scr_IntegerKeyName(kHeldKey);
      } else {
        // A field's guest in the top id: its bucket is held by another struct's field.
        const unsigned int top = vars[SCR_CHILD_BASE].nextSibling;
        const unsigned int bucket = 5000;
        set(other, bucket - other - 1, -1);
        set(st, bucket - st - 1, -2);
        ASSERT_EQ(Scr_FindVariableId(kInst, st, bucket - st - 1), top) << "the guest takes the end's id";
        // The array's keys, downwards from the one whose bucket is that id.
        firstKey =
            (int)((top - 1 + kHash - (Scr_IntegerKeyName(0) + (uint64_t)arr * SCR_CHILD_SPREAD) % kHash) % kHash);
        ASSERT_EQ(Scr_IntElementBucket(arr, Scr_IntegerKeyName(firstKey)), top);
        step = -1;
        watchedParent = st;
        watchedName = bucket - st - 1;
      }
      int moves = 0;
      unsigned int watched = 0;
      for (int n = 0; n < kKeys; n++) {
        const int k = firstKey + step * n;
        set(arr, Scr_IntegerKeyName(k), k);
        const unsigned int id = Scr_FindVariableId(kInst, watchedParent, watchedName);
        if (!id) {
          ASSERT_EQ(watched, 0u) << "key " << k << ": the watched child went";
          continue;  // the held key's element is still to come
        }
        if (watched && id != watched) moves++;
        watched = id;
      }
      EXPECT_LE(moves, 1) << "the guest moved at each key";
      EXPECT_EQ(Scr_GetArraySize(kInst, arr), (unsigned int)kKeys);
      for (int n = 0; n < kKeys; n++) {
        const int k = firstKey + step * n;
        const unsigned int v = Scr_FindVariable(kInst, arr, Scr_IntegerKeyName(k));
        ASSERT_NE(v, 0u) << "key " << k;
        EXPECT_EQ(Scr_GetVariableValue(kInst, v).u.intValue, k);
      }
      for (const unsigned int o : {arr, st, other}) Scr_RemoveRefToObject(kInst, o);
    }
  }
  g_scrFastPaths = true;
}

}  // namespace
