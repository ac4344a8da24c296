// Animation records by name with the default "void", and animation lists.
#include "fixtures/drop_error.h"
#include "xanim_fixture.h"

namespace {

// Before each test this fixture writes four clips of 4 frames: the plain "void" and "once", the
// looping "void_loop" and "cycle". "void" is what a failed lookup falls back on, and "void_loop"
// stands in where a missing clip sits below a looping sync root.
class AnimLists : public LooseContent {
 protected:
  static uint16_t Name(const char *text) { return Scr_InternString(text, SCRIPTINSTANCE_SERVER, 0); }
  void SetUp() override {
    LooseContent::SetUp();
    modelwriter::Anim stand;
    stand.frameCount = 4;
    fixtures::WriteAnim("void", stand);
    modelwriter::Anim loop = stand;
    loop.looping = true;
    fixtures::WriteAnim("void_loop", loop);
    fixtures::WriteAnim("once", stand);
    fixtures::WriteAnim("cycle", loop);
    // Has to be on before a list is created: with it off, XAnimCreateAnims leaves the list's name
    // and debugNames null, and the tests that expect "root" or "flat" would fail.
    g_anim_debugNames = true;
  }
  void TearDown() override {
    // The flag is a global, so it is put back for the tests that follow.
    g_anim_debugNames = false;
    LooseContent::TearDown();
  }
  // A root blend node over the given primitives (loaded first, as builders do).
  xanim_list_t *Flat(const std::vector<std::string> &names, uint16_t rootFlags) {
    // One entry more than there are names: the root takes entry 0 and the primitives 1 to n, so
    // two names make a list of 3.
    xanim_list_t *list = XAnimCreateAnims("flat", static_cast<int>(names.size()) + 1, XModelHunkAlloc);
    XAnimBlend(list, 0, "root", 1, static_cast<int>(names.size()), rootFlags);
    for (size_t i = 0; i < names.size(); ++i) {
      // XAnimCreate only looks a record up and drops with "Cannot find xanim" if the name was
      // never loaded, so the load comes first.
      XAnimFindData(names[i].c_str(), XModelHunkAlloc);
      XAnimCreate(list, static_cast<int>(i) + 1, names[i].c_str());
    }
    return list;
  }
};

TEST_F(AnimLists, MissingAnimationIsOneWarnedDefaultCopy) {
  XAnimRecord *first = nullptr, *second = nullptr;
  // Two messages in order: the loader reports the absent file, then the lookup says which default
  // it took.
  EXPECT_EQ(Printed([&] { first = XAnimFindData("gone", XModelHunkAlloc); }),
            "^1ERROR: xanim 'gone' not found\n^3WARNING: Couldn't find xanim 'gone', using default xanim 'void' "
            "instead\n");
  // The default copy is kept under the missing name, so a second lookup finds it, prints nothing
  // and returns the same record.
  EXPECT_EQ(Printed([&] { second = XAnimFindData("gone", XModelHunkAlloc); }), "");
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->isDefault, 1);
  EXPECT_STREQ(first->name, "gone");
  // Making the default also loaded "void" under its own name. Only the copy carries isDefault.
  XAnimRecord *base = XAnimFindDataLoose("void");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->isDefault, 0);
  // The same pointer, not equal contents: the copy shares the notetrack array of "void".
  EXPECT_EQ(first->notetracks, base->notetracks);
  // The copy holds its own reference on the shared names.
  EXPECT_GE(Scr_StringRefCount(base->notetracks[0].name, SCRIPTINSTANCE_SERVER), 2u);

  xanim_list_t *list = Flat({"gone", "once"}, 0);
  // The mark comes from the record's isDefault, so entry 2, a clip that was found, shows its bare
  // name.
  EXPECT_STREQ(XAnimGetAnimDebugName(1, list), "^3gone (missing)");
  EXPECT_STREQ(XAnimGetAnimDebugName(2, list), "once");
  EXPECT_STREQ(XAnimGetAnimDebugName(0, list), "root");
  EXPECT_STREQ(list->name, "flat");
  EXPECT_EQ(list->entries[2].parent, 0);
  EXPECT_FALSE(XAnimIsLooping(list, 2));
}

// A missing animation's name from a tree file may pass the formatting buffer with its mark: it is
// shown cut to the room the mark leaves.
TEST_F(AnimLists, AMissingAnimationsLongNameIsShownCut) {
  const std::string name(1100, 'g');
  xanim_list_t *list = nullptr;
  // Printed is here only to catch the messages about the missing clip; their text is not checked.
  Printed([&] { list = Flat({name, "once"}, 0); });
  ASSERT_TRUE(list);
  // The mark takes 2 characters in front and 10 behind. With 1011 of the 1100 name characters that
  // makes 1023, or 1024 with the NUL.
  EXPECT_EQ(std::string(XAnimGetAnimDebugName(1, list)), "^3" + name.substr(0, 1011) + " (missing)");
}

TEST_F(AnimLists, DisplayNamesWithoutDebugNames) {
  g_anim_debugNames = false;
  // Nine entries, of which only 0, 7 and 8 are filled: the root's two children start at index 7,
  // so the index shown for the blend node can't be mistaken for a small default.
  xanim_list_t *list = XAnimCreateAnims("plain", 9, XModelHunkAlloc);
  EXPECT_EQ(list->name, nullptr);
  EXPECT_EQ(list->debugNames, nullptr);
  XAnimBlend(list, 0, "root", 7, 2, 0);
  XAnimBlend(list, 7, "node", 0, 0, 0);
  XAnimFindData("once", XModelHunkAlloc);
  XAnimCreate(list, 8, "once");
  // Without debug names a blend node has only its index to show, while a primitive still has its
  // record's name.
  EXPECT_STREQ(XAnimGetAnimDebugName(7, list), "7");
  EXPECT_STREQ(XAnimGetAnimDebugName(8, list), "once");
}

TEST_F(AnimLists, ListErrors) {
  // Additive below an additive grandparent, even with a plain parent between.
  {
    // The chain is 0, 1, 2, 3, built from the top because each XAnimBlend is checked against the
    // ancestors already in place. Entry 4 exists only to give node 3 a child index within the
    // list.
    xanim_list_t *list = XAnimCreateAnims("add", 5, XModelHunkAlloc);
    XAnimBlend(list, 0, "root", 1, 1, 0);
    XAnimBlend(list, 1, "a", 2, 1, XANIM_FLAG_ADDITIVE);
    XAnimBlend(list, 2, "b", 3, 1, 0);
    // The "\x15" stands in a literal of its own because a hex escape takes in every hex digit
    // after it: joined to "Do", the D would become part of the escape.
    EXPECT_EQ(DropError([&] { XAnimBlend(list, 3, "c", 4, 1, XANIM_FLAG_ADDITIVE); }), "\x15"
                                                                                       "Do not nest additives");
  }
  EXPECT_EQ(DropError([] { XAnimCreate(XAnimCreateAnims("x", 2, XModelHunkAlloc), 1, "never_loaded"); }),
            "\x15"
            "Cannot find xanim 'never_loaded'");
  // A sync root that loops over a non-looping primitive.
  xanim_list_t *mixed = Flat({"cycle", "once"}, XANIM_FLAG_LOOPSYNC);
  // "cycle" agrees with the looping root, so the error has to name the second child. The mismatch
  // is found here, not while the list is built.
  EXPECT_EQ(DropError([&] { XAnimSetupSyncNodes(mixed, 0); }),
            "\x15"
            "animation 'once' in 'flat' cannot be sync looping and nonlooping");
  xanim_list_t *mixed2 = Flat({"once", "cycle"}, XANIM_FLAG_NONLOOPSYNC);
  EXPECT_EQ(DropError([&] { XAnimSetupSyncNodes(mixed2, 0); }),
            "\x15"
            "animation 'cycle' in 'flat' cannot be sync nonlooping and looping");
  // Flat accepts both flags together; the conflict is reported by XAnimSetupSyncNodes, in a
  // message that names neither clip nor list.
  xanim_list_t *both = Flat({"cycle"}, XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC);
  EXPECT_EQ(DropError([&] { XAnimSetupSyncNodes(both, 0); }), "\x15"
                                                              "animation cannot be sync looping and sync nonlooping");
  // A blend node below a sync root that says so again.
  xanim_list_t *nested = XAnimCreateAnims("nested", 4, XModelHunkAlloc);
  XAnimBlend(nested, 0, "root", 1, 1, XANIM_FLAG_LOOPSYNC);
  // The inner flag is the opposite of the root's, yet the expected error is the one for a
  // duplicate: a second sync flag on the path is refused whatever its kind.
  XAnimBlend(nested, 1, "inner", 2, 1, XANIM_FLAG_NONLOOPSYNC);
  XAnimBlend(nested, 2, "leaf_parent", 3, 1, 0);
  XAnimFindData("cycle", XModelHunkAlloc);
  XAnimCreate(nested, 3, "cycle");
  EXPECT_EQ(DropError([&] { XAnimSetupSyncNodes(nested, 0); }),
            "\x15"
            "duplicate speci"
            "fication of animation sync in 'nested', 2 nodes above 'inner'");
}

TEST_F(AnimLists, SyncGroupsMarkTheirMembers) {
  xanim_list_t *list = XAnimCreateAnims("sync", 5, XModelHunkAlloc);
  XAnimBlend(list, 0, "root", 1, 1, 0);
  XAnimBlend(list, 1, "group", 2, 2, XANIM_FLAG_LOOPSYNC);
  XAnimFindData("cycle", XModelHunkAlloc);
  // No such file, so this becomes a copy of the non-looping "void", which would clash with a
  // looping group if it were treated like "once" in ListErrors.
  XAnimFindData("missing_walk", XModelHunkAlloc);
  XAnimCreate(list, 2, "cycle");
  XAnimBlend(list, 3, "sub", 4, 1, 0);
  XAnimCreate(list, 4, "missing_walk");
  XAnimSetupSyncNodes(list, 0);
  // The node that asked for syncing is also marked as the sync root. "sub", created with no flags,
  // takes over the looping flag alone.
  EXPECT_EQ(list->entries[1].blend.flags, XANIM_FLAG_LOOPSYNC | XANIM_FLAG_SYNCROOT);
  EXPECT_EQ(list->entries[3].blend.flags, XANIM_FLAG_LOOPSYNC);
  EXPECT_TRUE(XAnimIsLooping(list, 3));
  // The missing, non-looping stand-in silently plays "void_loop".
  EXPECT_EQ(list->entries[4].parts, XAnimFindDataLoose("void_loop"));
}

TEST_F(AnimLists, NotetrackTimesGoIntoTheScriptArray) {
  modelwriter::Anim steps;
  // Five frames without looping end at frame 4, so the "step" notes at 1 and 3 become times 0.25
  // and 0.75.
  steps.frameCount = 5;
  steps.notetracks = {{"step", 1}, {"other", 2}, {"step", 3}};
  fixtures::WriteAnim("steps", steps);
  xanim_list_t *list = Flat({"steps"}, 0);
  const scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  Scr_InitVariables(inst);
  Scr_ResetInstance(inst);
  Scr_AllocRootObjects(inst);
  // Taken before the array is pushed, to show later that the calls add to that array and leave
  // nothing else on the stack.
  const int depth = Scr_StackDepth(inst);
  Scr_PushNewArray(inst);
  XAnimGetNotetrackTimes(list, 1, Name("step"));
  // "end" is not among the notes written above; the loader adds it at time 1.
  XAnimGetNotetrackTimes(list, 1, Name("end"));
  XAnimGetNotetrackTimes(list, 0, Name("step"));  // a blend node adds nothing
  ASSERT_EQ(Scr_StackDepth(inst), depth + 1);
  const unsigned int array = Scr_StackTop(inst)->u.pointerValue;
  ASSERT_EQ(Scr_GetArraySize(inst, array), 3u);
  // Quarters are exact in binary, so the floats can be compared with EXPECT_EQ. "other" at 0.5
  // must not appear.
  const float expected[] = {0.25f, 0.75f, 1.0f};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Scr_GetVariableValue(inst, Scr_FindArrayIndex(inst, array, i)).u.floatValue, expected[i]) << i;
  Scr_PopValue(inst);
}

TEST_F(AnimLists, WithoutVoidTheLookupFails) {
  // Removed before this test's first lookup, so the fallback for "nothing" finds no file either
  // and drops instead of returning a record.
  std::remove(fixtures::GamePath("xanim/void").c_str());
  EXPECT_EQ(DropError([] { XAnimFindData("nothing", XModelHunkAlloc); }), "\x15"
                                                                          "Cannot find xanim 'void'.");
}

}  // namespace
