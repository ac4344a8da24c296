// Root motion: delta parts sampled at a time and between times, and blended over a tree.
#include <cmath>
#include <vector>

#include "xanim_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;
int16_t HalfSin(float degrees) { return static_cast<int16_t>(std::lround(std::sin(degrees * kPi / 360) * 32767)); }

// An animation of frameCount frames whose origin moves along x at `speed` units per loop (keys on
// every frame) and turns about z linearly up to `turn` degrees.
modelwriter::Anim Walk(uint16_t frames, bool looping, float travel, float turn = 0) {
  modelwriter::Anim a;
  a.frameCount = frames;
  a.looping = looping;
  a.delta = true;
  const int keys = modelwriter::KeyFrameCount(a);
  a.deltaTrans.count = keys;
  a.deltaTrans.small = false;
  a.deltaTrans.size = {travel / (keys - 1), 1, 1};
  for (int k = 0; k < keys; ++k) a.deltaTrans.keys.push_back({static_cast<uint16_t>(k), 0, 0});
  if (turn != 0) {
    for (int k = 0; k < keys; ++k) a.deltaRot.keys.push_back({0, 0, HalfSin(turn * k / (keys - 1))});
  }
  return a;
}

class RootMotion : public RigContent {
 protected:
  void FlatList(std::vector<const char *> anims) {
    list_ = FlatAnimList("delta", anims);
    tree_ = XAnimAllocTree(list_);
    dobj_model_entry_t entry{Load("rig"), 0, 0};
    DObjCreate(&obj_, tree_, &entry, 1, 0);
  }
  // Plays an entry with a weight over a step from time0 to time1.
  void Step(int anim, float weight, float time0, float time1) {
    XAnimSetGoalWeight(anim, &obj_, weight, 0, 1, 0, 0, false);
    xanim_info_t &n = g_xanimInfo[XAnimFindInfo_r(tree_, anim, tree_->root)];
    n.weight = n.goalWeight = weight;
    n.oldTime = time0;
    n.time = time1;
    g_xanimInfo[tree_->root].weight = 1;
  }

  float rot_[2] = {9, 9};
  float trans_[3] = {9, 9, 9};
};

TEST_F(RootMotion, RecordsWithoutDeltaPartsGiveTheIdentity) {
  modelwriter::Anim still;
  still.frameCount = 10;
  Anim("still", still);
  FlatList({"still"});
  XAnimGetAbsDelta(list_, 1, rot_, trans_, 0.5f);
  EXPECT_EQ(rot_[0], 0);
  EXPECT_EQ(rot_[1], 1);
  EXPECT_EQ(trans_[0], 0);
  XAnimGetRelDelta(list_, 0, rot_, trans_, 0, 1);  // a blend node has no delta either
  EXPECT_EQ(rot_[1], 1);
  Step(1, 1, 0.2f, 0.6f);
  XAnimCalcRootDelta(&obj_, trans_, rot_, false);
  EXPECT_EQ(rot_[0], 0);
  EXPECT_EQ(rot_[1], 1);
  EXPECT_EQ(trans_[0], 0);
  EXPECT_EQ(trans_[2], 0);
  XAnimCalcAbsDelta(&obj_, 1, trans_, rot_);
  EXPECT_EQ(rot_[1], 1);
  EXPECT_EQ(trans_[1], 0);
}

TEST_F(RootMotion, AbsolutePosesSampleBetweenKeysAndTakeTheLastKeyAtTheEnd) {
  Anim("walk", Walk(10, false, 100, 90));
  FlatList({"walk"});
  struct Case {
    float time, x, degrees;
  };
  for (const Case &c : {Case{0, 0, 0}, Case{0.25f, 25, 22.5f}, Case{0.55f, 55, 49.5f}, Case{1, 100, 90}}) {
    XAnimGetAbsDelta(list_, 1, rot_, trans_, c.time);
    EXPECT_NEAR(trans_[0], c.x, 1e-3) << c.time;
    // Keys are blended component by component: the angle is close to, not exactly, linear.
    EXPECT_NEAR(2 * std::atan2(rot_[0], rot_[1]) * 180 / kPi, c.degrees, 0.2f) << c.time;
  }
  // The raw sample is in key units.
  float raw[2], t[3];
  XAnimGetDeltaAt(XAnimFindData("walk", XModelHunkAlloc), 1, raw, t);
  EXPECT_EQ(raw[0], HalfSin(90));
}

TEST_F(RootMotion, AWrappingLoopTravelsForwardByTheStep) {
  Anim("loop", Walk(10, true, 100));
  FlatList({"loop"});
  XAnimGetRelDelta(list_, 1, rot_, trans_, 0.95f, 0.05f);
  EXPECT_NEAR(trans_[0], 10, 1e-3);
  EXPECT_NEAR(rot_[1], 1, 1e-6);
  Step(1, 1, 0.95f, 0.05f);
  XAnimCalcRootDelta(&obj_, trans_, rot_, false);
  EXPECT_NEAR(trans_[0], 10, 1e-3);
  // Not wrapping: the plain difference.
  Step(1, 1, 0.25f, 0.75f);
  XAnimCalcRootDelta(&obj_, trans_, rot_, false);
  EXPECT_NEAR(trans_[0], 50, 1e-3);
}

TEST_F(RootMotion, ATurningWalkReportsInItsStartFrameAloneAndInItsEndFrameInATree) {
  Anim("turnwalk", Walk(10, false, 100, 90));
  FlatList({"turnwalk"});
  XAnimGetRelDelta(list_, 1, rot_, trans_, 0, 1);
  // Started facing +x: the travel stays along x in that frame.
  EXPECT_NEAR(trans_[0], 100, 1e-2);
  EXPECT_NEAR(trans_[1], 0, 1e-2);
  EXPECT_NEAR(2 * std::atan2(rot_[0], rot_[1]) * 180 / kPi, 90, 0.1f);
  Step(1, 1, 0, 1);
  XAnimCalcRootDelta(&obj_, trans_, rot_, false);
  // Facing +y at the end: the same travel seen from there points along -y.
  EXPECT_NEAR(trans_[0], 0, 1e-2);
  EXPECT_NEAR(trans_[1], -100, 1e-2);
}

TEST_F(RootMotion, EquallyWeightedSpeedsBlendToTheirMean) {
  Anim("slow", Walk(10, true, 100));
  Anim("fast", Walk(10, true, 200));
  FlatList({"slow", "fast"});
  Step(1, 0.5f, 0.1f, 0.6f);
  Step(2, 0.5f, 0.1f, 0.6f);
  XAnimCalcRootDelta(&obj_, trans_, rot_, false);
  EXPECT_NEAR(trans_[0], 75, 1e-2);  // half a loop of 150 units
  EXPECT_NEAR(rot_[0], 0, 1e-6);
  // Goal weights instead: only the fast one is wanted.
  g_xanimInfo[XAnimFindInfo_r(tree_, 1, tree_->root)].goalWeight = 0;
  XAnimCalcRootDelta(&obj_, trans_, rot_, true);
  EXPECT_NEAR(trans_[0], 100, 1e-2);
  // The absolute pose of the pair at their times, by goal weights again.
  g_xanimInfo[XAnimFindInfo_r(tree_, 1, tree_->root)].goalWeight = 0.5f;
  XAnimCalcAbsDelta(&obj_, 0, trans_, rot_);
  EXPECT_NEAR(trans_[0], 0.6f * 150, 1e-2);
  EXPECT_NEAR(rot_[1], 1, 1e-5);
}

}  // namespace
