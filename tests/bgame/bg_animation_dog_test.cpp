// Dog animations: the shared list, each row of the state table, the toggle re-run, the states that
// change nothing, and states past the table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

DObj *g_dog;
DObj *DogDObj(int, int) { return g_dog; }

int FloatWord(float f) {
  int w;
  memcpy(&w, &f, sizeof(w));
  return w;
}

class DogAnims : public ::testing::Test {
 protected:
  void SetUp() override {
    // A few real animations drive weights; every other name becomes a default copy.
    files_.Anims({{"german_shepherd_idle", 30, true},
                  {"german_shepherd_run", 20, true},
                  {"german_shepherd_run_lean_L", 20, true},
                  {"german_shepherd_run_lean_R", 20, true},
                  {"german_shepard_pain_hit_back", 20},
                  {"german_shepherd_death_front", 40}});
    g_dogAnims = nullptr;
    Dog_CreateAnims(XModelHunkAlloc);
    block_ = files_.NewBlock(true);
    block_->getEntityDObj = DogDObj;
    block_->dogAnimNotify = Scr_InternString("dog_anim", SCRIPTINSTANCE_SERVER, 0);
    dog_.animTree = XAnimAllocTree(g_dogAnims);
    instance_ = std::make_unique<fixtures::OneBoneDObj>(7, dog_.animTree);
    g_dog = instance_->obj;
    es_.number = 7;
  }
  void TearDown() override {
    instance_.reset();
    g_dog = nullptr;
    g_dogAnims = nullptr;
  }
  void Send(int state) {
    es_.un2.anim.legsAnim = state;
    Dog_UpdateAnimState(&dog_, 0, &es_);
  }
  float Goal(int anim) const {
    const xanim_tree_t *tree = dog_.animTree;
    const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
    return node ? g_xanimInfo[node].goalWeight : 0.0f;
  }
  fixtures::AnimScriptFiles files_;
  anim_script_data_t *block_ = nullptr;
  dog_anim_record_t dog_ = {};
  entity_state_t es_ = {};
  std::unique_ptr<fixtures::OneBoneDObj> instance_;
};

TEST_F(DogAnims, TheList) {
  ASSERT_NE(g_dogAnims, nullptr);
  EXPECT_EQ(g_dogAnims->size, 66u);
  const xanim_list_t *first = g_dogAnims;
  Dog_CreateAnims(XModelHunkAlloc);  // built once
  EXPECT_EQ(g_dogAnims, first);
  EXPECT_EQ(g_dogAnims->entries[0].primitive, 0);
  EXPECT_EQ(g_dogAnims->entries[0].numAnims, 48);
  EXPECT_EQ(g_dogAnims->entries[41].blend.firstChild, 50);
  EXPECT_EQ(g_dogAnims->entries[41].blend.flags & XANIM_FLAG_LOOPSYNC, XANIM_FLAG_LOOPSYNC);
  EXPECT_EQ(g_dogAnims->entries[45].blend.flags, XANIM_FLAG_ADDITIVE);
  EXPECT_STREQ(g_dogAnims->entries[50].parts->name, "german_shepherd_run");
  EXPECT_FALSE(XAnimIsDefault(g_dogAnims->entries[50].parts));
  EXPECT_TRUE(XAnimIsDefault(g_dogAnims->entries[27].parts));  // no content: a default copy
  EXPECT_EQ(g_dogAnims->entries[14].parts, g_dogAnims->entries[17].parts);
}

TEST_F(DogAnims, EachStatePlaysItsAnimation) {
  const struct {
    int state;
    int anim;
  } cases[] = {{2, 49},  {3, 3},   {4, 2},   {5, 8},   {8, 7},   {12, 11}, {14, 1},  {15, 53},
               {17, 55}, {18, 4},  {19, 18}, {22, 21}, {23, 14}, {26, 17}, {27, 22}, {30, 25},
               {31, 26}, {32, 53}, {34, 55}, {35, 5},  {36, 56}, {37, 57}, {38, 56}, {39, 32},
               {40, 29}, {41, 30}, {42, 31}, {43, 27}, {44, 28}, {45, 33}, {50, 38}, {51, 50}};
  int toggle = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    toggle ^= DOG_ANIM_TOGGLEBIT;
    Send(c.state | toggle);
    EXPECT_EQ(dog_.lastState, c.state | toggle);
    EXPECT_EQ(dog_.initialised, 1);
    EXPECT_FLOAT_EQ(Goal(c.anim), 1.0f);
  }
}

TEST_F(DogAnims, RunningBlendsLeanAndLooks) {
  es_.un2.anim.torsoAnim = FloatWord(0.975f);  // leaning right
  es_.un2.anim.fTorsoPitch = FloatWord(0.5f);  // looking up
  es_.un2.anim.fWaistPitch = FloatWord(-0.25f);
  Send(1);
  EXPECT_NEAR(Goal(52), 0.5f, 1e-4f);
  EXPECT_NEAR(Goal(50), 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(Goal(46), 0.5f);
  EXPECT_FLOAT_EQ(Goal(45), 0.0f);
  EXPECT_FLOAT_EQ(Goal(47), 0.25f);
  // Staying in the state runs the blend every frame.
  es_.un2.anim.torsoAnim = FloatWord(-0.3f);  // raised to a full left lean weight
  Send(1);
  EXPECT_FLOAT_EQ(Goal(51), 1.0f);
  // (The exclusive goal on the run node that follows gives its children without a goal weight
  // a full one, so only the weights set above 0 are the blend's.)
}

TEST_F(DogAnims, ToggleReRunsNoOpStatesAndStatesPastTheTable) {
  Send(19);
  EXPECT_FLOAT_EQ(Goal(18), 1.0f);
  Send(2);
  EXPECT_FLOAT_EQ(Goal(18), 0.0f);
  dog_.lastState = 19;  // as if 19 was sent again without the change in between
  Send(19);
  EXPECT_FLOAT_EQ(Goal(18), 0.0f);  // unchanged: state 19 does nothing while it lasts
  Send(19 | DOG_ANIM_TOGGLEBIT);
  EXPECT_FLOAT_EQ(Goal(18), 1.0f);  // the toggle alone counts as a change
  for (int state : {0, 13}) {
    Send(state);
    EXPECT_EQ(dog_.lastState, 19 | DOG_ANIM_TOGGLEBIT);
  }
  for (int state : {52, 63, 63 | DOG_ANIM_TOGGLEBIT}) {
    Send(state);
    EXPECT_EQ(dog_.lastState, 19 | DOG_ANIM_TOGGLEBIT);
  }
  // A re-created model object (a tree without nodes) replays the current state's change.
  XAnimFreeInfo(dog_.animTree, dog_.animTree->root);
  ASSERT_EQ(dog_.animTree->root, 0);
  Send(19 | DOG_ANIM_TOGGLEBIT);
  EXPECT_FLOAT_EQ(Goal(18), 1.0f);
}

TEST_F(DogAnims, DeathSetToEnd) {
  Send(27);
  Dog_SetToEnd(0, &es_, &dog_);
  EXPECT_FLOAT_EQ(XAnimGetTime(dog_.animTree, 22), 1.0f);
}

}  // namespace
