// Animation trees: goal weights, blending, times, notetracks, restarts, sync groups, display.
#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures/drop_error.h"
#include "xanim_fixture.h"

namespace {

// List entries of the test list.
enum : int { kRoot, kWalk, kClip, kJumble, kGroup, kUpper, kGroupWalk, kGroupRun, kUpperClip, kEntries };

class AnimTrees : public LooseContent {
 protected:
  void SetUp() override {
    LooseContent::SetUp();
    DObjInitEmptyDupParts();
    XAnimInit();
    g_anim_debugNames = true;
    fixtures::WriteModel("rig", fixtures::ThreeBoneRig("rig"));
    modelwriter::Anim stand;
    stand.frameCount = 4;
    fixtures::WriteAnim("void", stand);
    modelwriter::Anim voidLoop = stand;
    voidLoop.looping = true;
    fixtures::WriteAnim("void_loop", voidLoop);
    // A looping walk of 10 key frames: notetracks at 0.2 and 0.7.
    modelwriter::Anim walk;
    walk.frameCount = 10;
    walk.looping = true;
    walk.notetracks = {{"left", 2}, {"right", 7}};
    modelwriter::AnimBone knee, gone;
    knee.name = "j_knee";
    gone.name = "j_gone";
    walk.bones = {knee, gone};
    fixtures::WriteAnim("walk", walk);
    modelwriter::Anim run = walk;
    run.fps = 60;
    run.notetracks = {{"runstep", 5}};
    fixtures::WriteAnim("run", run);
    // Non-looping, a notetrack on its last frame.
    modelwriter::Anim clip;
    clip.frameCount = 5;
    clip.notetracks = {{"hit", 4}};
    fixtures::WriteAnim("clip", clip);
    // Notetracks out of time order (0.8, then 0.2).
    modelwriter::Anim jumble;
    jumble.frameCount = 11;
    jumble.notetracks = {{"late", 8}, {"early", 2}};
    fixtures::WriteAnim("jumble", jumble);

    list_ = XAnimCreateAnims("tree", kEntries, XModelHunkAlloc);
    for (const char *name : {"walk", "run", "clip", "jumble"}) XAnimFindData(name, XModelHunkAlloc);
    XAnimBlend(list_, kRoot, "root", kWalk, 5, 0);
    XAnimCreate(list_, kWalk, "walk");
    XAnimCreate(list_, kClip, "clip");
    XAnimCreate(list_, kJumble, "jumble");
    XAnimBlend(list_, kGroup, "group", kGroupWalk, 2, XANIM_FLAG_LOOPSYNC);
    XAnimBlend(list_, kUpper, "upper", kUpperClip, 1, 0);
    XAnimCreate(list_, kGroupWalk, "walk");
    XAnimCreate(list_, kGroupRun, "run");
    XAnimCreate(list_, kUpperClip, "clip");
    XAnimSetupSyncNodes(list_, 0);
    tree_ = XAnimAllocTree(list_);
    dobj_model_entry_t entry{Load("rig"), 0, 0};
    DObjCreate(&obj_, tree_, &entry, 1, 0);
  }
  void TearDown() override {
    XAnimReleaseTree(tree_);
    DObjFree(&obj_);
    EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 1);
    g_anim_debugNames = false;
    LooseContent::TearDown();
  }
  uint16_t Node(int anim) const { return tree_->root ? XAnimFindInfo_r(tree_, anim, tree_->root) : 0; }
  xanim_info_t &Info(int anim) { return g_xanimInfo[Node(anim)]; }
  float Freq(int anim) const { return list_->entries[anim].parts->frequency; }
  // Sets the weight at once.
  void Play(int anim, float weight = 1) { XAnimSetGoalWeight(anim, &obj_, weight, 0, 1, 0, 0, false); }
  struct Hit {
    std::string name;
    float fraction;
  };
  static std::vector<Hit> Hits() {
    int count = 0;
    const xanim_notetrack_hit_t *hits = XAnimGetNotetrackHits(&count);
    std::vector<Hit> out;
    for (int i = 0; i < count; ++i) out.push_back({hits[i].name, hits[i].fraction});
    return out;
  }
  static std::vector<std::string> HitNames() {
    std::vector<std::string> names;
    for (const Hit &h : Hits()) names.push_back(h.name);
    return names;
  }
  int NodesOf(int anim) const {
    int count = 0;
    for (uint16_t c = g_xanimInfo[tree_->root].firstChild; c; c = g_xanimInfo[c].nextSibling)
      count += g_xanimInfo[c].animIndex == anim;
    return count;
  }

  xanim_list_t *list_ = nullptr;
  xanim_tree_t *tree_ = nullptr;
  DObj obj_{};
};

TEST_F(AnimTrees, TinyGoalWeightsMakeNoNodeAndFadeExistingOnes) {
  XAnimSetGoalWeight(kWalk, &obj_, 0.0005f, 0.2f, 1, 0, 0, false);
  EXPECT_EQ(tree_->root, 0);
  XAnimSetGoalWeight(kWalk, &obj_, 1, 0.5f, 1, 0, 0, false);
  ASSERT_TRUE(Node(kWalk));
  EXPECT_FLOAT_EQ(Info(kWalk).weight, 0.001f);  // a blend starts at a thousandth of the goal
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.5f);
  XAnimUpdateTree(&obj_, 0.25f, 0);
  EXPECT_NEAR(XAnimGetWeight(tree_, kWalk), 0.5005f, 1e-5);
  XAnimSetGoalWeight(kWalk, &obj_, 0.0005f, 0.2f, 1, 0, 0, false);
  EXPECT_EQ(Info(kWalk).goalWeight, 0);
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.2f);
  XAnimUpdateTree(&obj_, 0.1f, 0);
  EXPECT_NEAR(XAnimGetWeight(tree_, kWalk), 0.25025f, 1e-5);
  XAnimUpdateTree(&obj_, 0.1f, 0);
  EXPECT_EQ(Node(kWalk), 0);                              // faded out and freed
  EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 2);  // the root stays
}

TEST_F(AnimTrees, ClearsKeepTheShorterBlendUnlessForcedAndExclusiveGoals) {
  Play(kWalk);
  XAnimClearTreeGoalWeights(kWalk, &obj_, 0.2f);
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.2f);
  XAnimClearTreeGoalWeights(kWalk, &obj_, 0.5f);  // already clear: the minimum holds
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.2f);
  XAnimClearTreeGoalWeights(kWalk, &obj_, 0.1f);
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.1f);

  Play(kWalk);
  Play(kClip, 0.5f);
  XAnimSetGoalWeightExclusive(&obj_, kJumble, 0, false);
  // m = the largest sibling weight (1): siblings fade over 0.2 s, the new node blends in over 0.2 s.
  EXPECT_FLOAT_EQ(Info(kWalk).goalTime, 0.2f);
  EXPECT_FLOAT_EQ(Info(kClip).goalTime, 0.2f);
  EXPECT_EQ(Info(kClip).goalWeight, 0);
  EXPECT_EQ(Info(kJumble).goalWeight, 1);
  EXPECT_FLOAT_EQ(Info(kJumble).goalTime, 0.2f);

  // A complete goal: the ancestors below the root take weight 1 and clear their siblings at once.
  XAnimSetCompleteGoalWeight(kUpperClip, &obj_);
  EXPECT_EQ(XAnimGetWeight(tree_, kUpperClip), 1);
  EXPECT_EQ(XAnimGetWeight(tree_, kUpper), 1);
  for (int anim : {kWalk, kClip, kJumble}) EXPECT_EQ(XAnimGetWeight(tree_, anim), 0) << anim;
  XAnimUpdateTree(&obj_, 0.05f, 0);
  for (int anim : {kWalk, kClip, kJumble}) EXPECT_EQ(Node(anim), 0) << anim;
}

TEST_F(AnimTrees, FadingBlendNodesGoAfterTheirChildren) {
  Play(kGroup);
  Play(kGroupWalk);
  XAnimSetGoalWeight(kGroupRun, &obj_, 1, 0.3f, 1, 0, 0, false);
  XAnimClearTreeGoalWeights(kGroup, &obj_, 0.2f);
  const float before = Info(kGroupRun).goalTime;
  EXPECT_FLOAT_EQ(before, 0.2f);
  XAnimUpdateTree(&obj_, 0.1f, 0);
  EXPECT_TRUE(Node(kGroup));
  EXPECT_TRUE(Node(kGroupWalk));
  XAnimUpdateTree(&obj_, 0.1f, 0);
  EXPECT_EQ(Node(kGroup), 0);
  EXPECT_EQ(Node(kGroupWalk), 0);
  EXPECT_EQ(Node(kGroupRun), 0);
  EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 2);
}

TEST_F(AnimTrees, PoolExhaustionIsADropError) {
  Play(kWalk);
  std::string error = "<none>";
  int made = 0;
  while (error == "<none>" && made < XANIM_INFO_COUNT) {
    error = DropError([&] { XAnimCreateInfo(&obj_, kClip); });
    ++made;
  }
  EXPECT_EQ(error, "\x15"
                   "exceeded maximum number of anim info");
  EXPECT_EQ(XAnimFreeInfoCount(), 0);
  EXPECT_EQ(made, XANIM_INFO_COUNT - 2);  // node 0 heads the list; the root and the walk hold two
}

TEST_F(AnimTrees, BoneMapsNameInstanceBonesAndMissingOnes) {
  Play(kWalk);
  const uint16_t map = Info(kWalk).boneMap;
  ASSERT_NE(map, 0);
  const auto *bytes = reinterpret_cast<const uint8_t *>(Scr_StringIdToText(map, SCRIPTINSTANCE_SERVER));
  uint32_t bits[4];
  memcpy(bits, bytes, sizeof(bits));
  EXPECT_EQ(bits[0], 0x80000000u >> 2);  // j_knee is instance bone 2
  EXPECT_EQ(bits[1] | bits[2] | bits[3], 0u);
  EXPECT_EQ(bytes[16], 2);
  EXPECT_EQ(bytes[17], 2);
  EXPECT_EQ(bytes[18], XANIM_UNUSED_BONE);
  // Shared by every node of the same animation on the same bones.
  Play(kGroup);
  Play(kGroupWalk);
  EXPECT_EQ(Info(kGroupWalk).boneMap, map);
}

TEST_F(AnimTrees, NonLoopingClipStopsThenEndsAndRepeatsItsEnd) {
  Play(kClip);
  const float dt = 1.5f / Freq(kClip);
  XAnimUpdateTree(&obj_, dt, 2);
  EXPECT_FLOAT_EQ(XAnimGetTime(tree_, kClip), 0.9999999f);
  EXPECT_TRUE(Hits().empty());  // "hit" lies on the last frame
  EXPECT_FALSE(XAnimHasFinished(tree_, kClip));
  XAnimUpdateTree(&obj_, dt, 2);
  EXPECT_EQ(XAnimGetTime(tree_, kClip), 1.0f);
  EXPECT_EQ(HitNames(), (std::vector<std::string>{"hit", "end"}));
  EXPECT_TRUE(XAnimHasFinished(tree_, kClip));
  for (int i = 0; i < 2; ++i) {
    XAnimUpdateTree(&obj_, dt, 2);
    ASSERT_EQ(Hits().size(), 1u);
    EXPECT_EQ(Hits()[0].name, "end");
    EXPECT_EQ(Hits()[0].fraction, 1.0f);
  }
  // A fading clip collects nothing.
  XAnimClearTreeGoalWeights(kClip, &obj_, 1);
  XAnimUpdateTree(&obj_, dt, 2);
  EXPECT_TRUE(Hits().empty());
}

TEST_F(AnimTrees, LoopingWrapCollectsInOrderWithRisingFractions) {
  Play(kWalk);
  XAnimSetTime(tree_, kWalk, 0.5f);
  XAnimUpdateTree(&obj_, 0.8f / Freq(kWalk), 2);
  EXPECT_NEAR(XAnimGetTime(tree_, kWalk), 0.3f, 1e-5);
  const std::vector<Hit> hits = Hits();
  ASSERT_EQ(hits.size(), 3u);
  const struct {
    const char *name;
    float fraction;
  } expected[] = {{"right", 0.25f}, {"end", 0.625f}, {"left", 0.875f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hits[i].name, expected[i].name) << i;
    EXPECT_NEAR(hits[i].fraction, expected[i].fraction, 1e-4) << i;
  }
  EXPECT_TRUE(XAnimHasFinished(tree_, kWalk));
  XAnimUpdateTree(&obj_, 0.1f / Freq(kWalk), 2);
  EXPECT_TRUE(Hits().empty());
  EXPECT_FALSE(XAnimHasFinished(tree_, kWalk));
}

// A long frame or a high rate steps a looping clip over many cycles at once: each whole cycle counts
// in the 16-bit count, and past 2^24 cycles, where floats hold no fraction, the time is the clip's
// start. Taking them off one at a time never ended there. A count that wrapped below the old one
// reads as a node already further on, so the clip stays.
TEST_F(AnimTrees, LoopingStepsOfManyCyclesCountThemAndEnd) {
  const struct {
    float cycles;
    float time;
    int16_t cycle;
  } cases[] = {
      {3.25f, 0.75f, 3},  {70000.0f, 0.5f, 70000 - 65536}, {16778216.0f, 0.0f, 1000},  // 2^24 + 1000
      {1.0e8f, 0.5f, 0},   // 1e8 cycles wrap the count to -7936
      {3.0e38f, 0.5f, 0},  // a multiple of 2^16 cycles
  };
  for (const auto &c : cases) {
    Play(kWalk);
    XAnimSetTime(tree_, kWalk, 0.5f);
    XAnimUpdateTree(&obj_, c.cycles / Freq(kWalk), 2);
    EXPECT_NEAR(XAnimGetTime(tree_, kWalk), c.time, 1e-3) << c.cycles;
    EXPECT_NEAR(Info(kWalk).cycle, c.cycle, 2) << c.cycles;
    EXPECT_EQ(XAnimHasFinished(tree_, kWalk), c.cycle != 0) << c.cycles;
  }
  // An endless step (an endless frame) ends as well.
  XAnimSetTime(tree_, kWalk, 0.5f);
  XAnimUpdateTree(&obj_, std::numeric_limits<float>::infinity(), 0);
  EXPECT_EQ(XAnimGetTime(tree_, kWalk), 0.5f);
}

TEST_F(AnimTrees, AStepThatIsNotANumberMovesNothing) {
  // A fast file's frequency may be any float: a NaN, or an infinite one at a rate of 0.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct { float frequency, rate; } cases[] = {{nan, 1}, {inf, 0}};
  for (const auto &c : cases) {
    for (int anim : {kWalk, kGroupWalk, kGroupRun}) list_->entries[anim].parts->frequency = c.frequency;
    XAnimSetGoalWeight(kWalk, &obj_, 1, 0, c.rate, 0, 0, false);
    XAnimSetGoalWeight(kGroup, &obj_, 1, 0, c.rate, 0, 0, false);
    Play(kGroupWalk);
    Play(kGroupRun);
    XAnimSetTime(tree_, kWalk, 0.5f);
    XAnimSetTime(tree_, kGroup, 0.25f);
    XAnimUpdateTree(&obj_, 0.1f, 3);
    EXPECT_EQ(XAnimGetTime(tree_, kWalk), 0.5f) << c.frequency;
    EXPECT_EQ(XAnimGetTime(tree_, kGroup), 0.25f) << c.frequency;
    EXPECT_EQ(XAnimAdvanceTreeToNotify(&obj_, 0.1f, true), 0) << c.frequency;
    EXPECT_EQ(XAnimGetTime(tree_, kWalk), 0.5f) << c.frequency;
  }
}

TEST_F(AnimTrees, OutOfOrderNotetracksAreWalkedInListOrder) {
  Play(kJumble);
  XAnimSetTime(tree_, kJumble, 0.1f);
  XAnimUpdateTree(&obj_, 0.8f / Freq(kJumble), 2);
  // From the next notetrack in time ("early", listed last) to the end of the list: "late" is
  // listed before it and so not reached.
  EXPECT_EQ(HitNames(), (std::vector<std::string>{"early"}));
}

TEST_F(AnimTrees, RestartCrossFadesAFreshCopy) {
  Play(kWalk);
  XAnimUpdateTree(&obj_, 0.4f / Freq(kWalk), 0);
  EXPECT_NEAR(XAnimGetTime(tree_, kWalk), 0.4f, 1e-5);
  XAnimSetGoalWeight(kWalk, &obj_, 1, 0.3f, 1, 0, 0, true);
  EXPECT_EQ(NodesOf(kWalk), 2);
  EXPECT_EQ(XAnimGetTime(tree_, kWalk), 0);
  for (int i = 0; i < 5; ++i) XAnimUpdateTree(&obj_, 0.05f, 0);
  EXPECT_EQ(NodesOf(kWalk), 2);  // the old one still fades
  XAnimUpdateTree(&obj_, 0.05f, 0);
  XAnimUpdateTree(&obj_, 0.01f, 0);
  EXPECT_EQ(NodesOf(kWalk), 1);
  EXPECT_EQ(XAnimGetWeight(tree_, kWalk), 1);
  // Without a blend time the node is rewound in place.
  XAnimSetGoalWeight(kWalk, &obj_, 1, 0, 1, 0, 0, true);
  EXPECT_EQ(NodesOf(kWalk), 1);
  EXPECT_EQ(XAnimGetTime(tree_, kWalk), 0);
}

TEST_F(AnimTrees, SyncGroupsRunOnTheGroupsTimeAndFadingMembersAreSilent) {
  Play(kGroup);
  Play(kGroupWalk);
  Play(kGroupRun);
  const float average = (Freq(kGroupWalk) + Freq(kGroupRun)) / 2;
  EXPECT_FLOAT_EQ(Freq(kGroupRun), 2 * Freq(kGroupWalk));
  XAnimUpdateTree(&obj_, 0.3f / average, 2);
  for (int anim : {kGroup, kGroupWalk, kGroupRun}) EXPECT_NEAR(XAnimGetTime(tree_, anim), 0.3f, 1e-5) << anim;
  EXPECT_EQ(HitNames(), (std::vector<std::string>{"left"}));
  // The run fades: it keeps following the group but collects nothing.
  XAnimClearTreeGoalWeights(kGroupRun, &obj_, 10);
  XAnimUpdateTree(&obj_, 0.3f / average, 2);
  EXPECT_EQ(HitNames(), (std::vector<std::string>{}));
  const float time = XAnimGetTime(tree_, kGroup);
  EXPECT_EQ(XAnimGetTime(tree_, kGroupRun), time);
  EXPECT_EQ(XAnimGetTime(tree_, kGroupWalk), time);
  // The wrap: the walk's notetracks and its "end", and the group's own "end".
  XAnimUpdateTree(&obj_, 0.1f, 2);
  EXPECT_EQ(HitNames(), (std::vector<std::string>{"right", "end", "end"}));
}

TEST_F(AnimTrees, DisplayShowsEveryNodeKind) {
  char buffer[2048];
  DObj bare{};
  XAnimDisplay(&bare, "> ", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "> NO TREE\n");
  XAnimDisplay(&obj_, "> ", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "> NO TREE CHILDREN\n");
  Play(kWalk);
  const uint16_t notify = Scr_InternString("walking", SCRIPTINSTANCE_SERVER, 0);
  XAnimSetGoalWeight(kGroup, &obj_, 0.5f, 0.5f, 1, notify, 0, false);
  Play(kGroupWalk);
  XAnimSetGoalWeight(kUpper, &obj_, 1, 0, 1, 0, 0, false);
  XAnimSetGoalWeight(kUpperClip, &obj_, 1, 0, 1, notify, 0, false);
  XAnimClearTreeGoalWeights(kUpper, &obj_, 1);
  XAnimSetTime(tree_, kWalk, 0.25f);
  XAnimDisplay(&obj_, "> ", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "> root: (weight) 1.00 -> 1.00\n"
                       " walk: (weight) 1.00 -> 1.00, (rate) 1.00, (time) 0.25 -> 0.25, (realtimedelta) 0.00\n"
                       " ^4group: (weight) 0.00 -> 0.50, (rate) 1.00, (time) 0.00 -> 0.00, 'walking'\n"
                       "  walk: (weight) 1.00 -> 1.00, (rate) 1.00, (time) 0.00 -> 0.00, (realtimedelta) 0.00\n"
                       " ^1upper: (weight) 1.00 -> 0.00\n"
                       "  ^1clip: (weight) 1.00 -> 0.00, (rate) 1.00, (time) 0.00 -> 0.00, (realtimedelta) 0.00\n"
                       "\n");
}

TEST_F(AnimTrees, CloneCopiesNodesAndStates) {
  Play(kWalk);
  XAnimSetTime(tree_, kWalk, 0.4f);
  xanim_tree_t *copy = XAnimAllocTree(list_);
  XAnimCloneAnimTree(copy, tree_);
  EXPECT_FLOAT_EQ(XAnimGetTime(copy, kWalk), 0.4f);
  EXPECT_EQ(g_xanimInfo[XAnimFindInfo_r(copy, kWalk, copy->root)].boneMap, Info(kWalk).boneMap);
  XAnimReleaseTree(copy);
}

// The notetrack list holds 512 hits: further ones of that update are dropped, nothing written
// past it.
TEST_F(AnimTrees, NotetrackListDropsHitsPastItsSize) {
  modelwriter::Anim many;
  many.frameCount = 251;
  for (uint16_t i = 0; i < 250; ++i) many.notetracks.push_back({"n" + std::to_string(i), i});
  fixtures::WriteAnim("many", many);
  XAnimFindData("many", XModelHunkAlloc);
  xanim_list_t *list = XAnimCreateAnims("many", 4, XModelHunkAlloc);
  XAnimBlend(list, 0, "root", 1, 3, 0);
  for (int i = 1; i <= 3; ++i) XAnimCreate(list, i, "many");
  xanim_tree_t *tree = XAnimAllocTree(list);
  DObj obj{};
  dobj_model_entry_t entry{Load("rig"), 0, 0};
  DObjCreate(&obj, tree, &entry, 1, 0);
  for (int i = 1; i <= 3; ++i) XAnimSetGoalWeight(i, &obj, 1, 0, 1, 0, static_cast<uint16_t>(i), false);
  XAnimUpdateTree(&obj, 2 / list->entries[1].parts->frequency, 2);
  int count = 0;
  const xanim_notetrack_hit_t *hits = XAnimGetNotetrackHits(&count);
  EXPECT_EQ(count, XANIM_MAX_NOTETRACK_HITS);
  for (int i = 1; i < count; ++i) EXPECT_LE(hits[i - 1].fraction, hits[i].fraction);
  XAnimReleaseTree(tree);
  DObjFree(&obj);
}

}  // namespace
