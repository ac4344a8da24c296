// Hit traces of instances: hit volumes with classes and priorities, and collision surfaces, with
// the skeleton computed for exactly the bones each bone-set query names (as the server's clip
// does); every other entry is poisoned, so a trace reading one fails.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "xanim_fixture.h"

namespace {

using Vec = std::array<float, 3>;

// Bones of the instance body + gun (+ legs): body 0..6, gun 7..8, legs 9..11 (or 7..9 without gun).
class HitTraces : public LooseContent {
 protected:
  void SetUp() override {
    LooseContent::SetUp();
    StartAnimations();
    fixtures::WriteModel("hitbody", fixtures::HitBody());
    fixtures::WriteModel("hitgun", fixtures::HitGun());
    fixtures::WriteModel("hitlegs", fixtures::HitLegs());
    priorities_.fill(2);
  }
  void TearDown() override {
    DObjFree(&obj_);
    LooseContent::TearDown();
  }
  void Create(bool gun, bool legs = false) {
    std::vector<dobj_model_entry_t> entries = {{Load("hitbody"), 0, 0}};
    if (gun) entries.push_back({Load("hitgun"), Scr_InternString("hand", SCRIPTINSTANCE_SERVER, 0), 0});
    if (legs) entries.push_back({Load("hitlegs"), 0, 0});
    DObjCreate(&obj_, nullptr, entries.data(), static_cast<int>(entries.size()), 1);
  }
  // The skeleton of just the set, everything else poisoned.
  void Pose(const uint32_t *set) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    mats_.assign(128, dobj_anim_mat_t{{nan, nan, nan, nan}, {nan, nan, nan}, nan});
    obj_.boneMats = mats_.data();
    memset(obj_.animDoneBits, 0, sizeof(obj_.animDoneBits));
    memset(obj_.skelDoneBits, 0, sizeof(obj_.skelDoneBits));
    DObjCalcSkel(&obj_, set);
  }
  DObjTrace_s Volumes(const Vec &start, const Vec &end, float fraction = 1) {
    uint32_t set[4];
    DObjGetTraceBones(&obj_, set);
    Pose(set);
    DObjTrace_s t{};
    t.fraction = fraction;
    DObjTraceLine(&obj_, start.data(), end.data(), priorities_.data(), &t);
    return t;
  }
  DObjTrace_s Surfaces(const Vec &start, const Vec &end, int mask, bool pose = true) {
    uint32_t set[4];
    DObjGetSurfaceTraceBones(&obj_, mask, set);
    if (pose) Pose(set);
    DObjTrace_s t{};
    t.fraction = 1;
    DObjTraceLineSurfaces(&t, &obj_, start.data(), end.data(), mask);
    return t;
  }
  // Segments aimed through every posed bone and segments anywhere around the instance: wherever
  // the reach test passes the instance over, the posed trace hits nothing. pose runs on the fresh
  // skeleton before the test, as the clip's bone controllers do. Returns how many it passed over.
  int CheckReach(const char *what, const std::function<void(const uint32_t *)> &pose) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> around(-400, 400), unit(-1, 1);
    uint32_t set[4];
    DObjGetTraceBones(&obj_, set);
    auto fresh = [&] {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      mats_.assign(128, dobj_anim_mat_t{{nan, nan, nan, nan}, {nan, nan, nan}, nan});
      obj_.boneMats = mats_.data();
      memset(obj_.animDoneBits, 0, sizeof(obj_.animDoneBits));
      memset(obj_.skelDoneBits, 0, sizeof(obj_.skelDoneBits));
      pose(set);
    };
    fresh();
    DObjCalcSkel(&obj_, set);
    std::vector<Vec> targets;
    for (int b = 0; b < obj_.boneCount; ++b)
      if (Has(set, b)) targets.push_back({mats_[b].trans[0], mats_[b].trans[1], mats_[b].trans[2]});
    int passed = 0, hits = 0;
    for (int n = 0; n < 3000; ++n) {
      Vec a, e;
      if (n % 2) {
        const Vec &c = targets[n / 2 % targets.size()];
        const Vec dir = {unit(rng), unit(rng), unit(rng)};
        const float reach = 20 + 200 * (unit(rng) + 1);
        for (int k = 0; k < 3; ++k) a[k] = c[k] + dir[k] * reach, e[k] = c[k] - dir[k] * reach * (unit(rng) + 1.2f);
      } else {
        a = {around(rng), around(rng), around(rng)};
        e = {around(rng), around(rng), around(rng)};
      }
      fresh();
      const bool out = DObjHitVolumesOutOfReach(&obj_, set, a.data(), e.data());
      DObjCalcSkel(&obj_, set);
      DObjTrace_s t{};
      t.fraction = 1;
      DObjTraceLine(&obj_, a.data(), e.data(), priorities_.data(), &t);
      hits += t.partName != 0;
      if (!out) continue;
      ++passed;
      EXPECT_EQ(Part(t), "(none)") << what << ": segment " << n;
    }
    EXPECT_GT(hits, 300) << what;
    return passed;
  }
  static std::string Part(const DObjTrace_s &t) { return t.partName ? Str(t.partName) : "(none)"; }
  static bool Has(const uint32_t *set, int b) { return (set[b >> 5] & (0x80000000u >> (b & 31))) != 0; }

  DObj obj_{};
  std::vector<dobj_anim_mat_t> mats_;
  std::array<uint8_t, 256> priorities_{};
};

TEST_F(HitTraces, TheBoneSetHoldsQualifyingVisibleVolumesAndTheirAncestors) {
  Create(true);
  uint32_t set[4];
  DObjGetTraceBones(&obj_, set);
  for (int b : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_TRUE(Has(set, b)) << b;
  EXPECT_FALSE(Has(set, 4)) << "radius squared 3.9";
  // With the legs melded on: the set made at creation (nothing hidden) is the one walked afresh
  // when a bone outside it is hidden.
  DObjFree(&obj_);
  Create(true, true);
  uint32_t kept[4], walked[4];
  DObjGetTraceBones(&obj_, kept);
  obj_.hiddenParts[0] = 0x80000000u >> 4;
  DObjGetTraceBones(&obj_, walked);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kept[i], walked[i]) << i;
  for (int b : {9, 10, 11}) EXPECT_TRUE(Has(kept, b)) << b;
  obj_.hiddenParts[0] = 0;
  DObjFree(&obj_);
  Create(true);
  DObjGetTraceBones(&obj_, set);
  // Hidden: the hand leaves, the arm stays as the gun's ancestor... unless the gun is switched off.
  obj_.hiddenParts[0] = 0x80000000u >> 6;
  DObjGetTraceBones(&obj_, set);
  EXPECT_TRUE(Has(set, 6)) << "ancestor of the gun";
  obj_.noCollisionModels = 0x2;
  DObjGetTraceBones(&obj_, set);
  EXPECT_FALSE(Has(set, 6));
  EXPECT_FALSE(Has(set, 8));
  EXPECT_TRUE(Has(set, 5));
}

struct VolumeCase {
  const char *what;
  std::vector<std::pair<int, uint8_t>> priorities;  // class, priority
  Vec start, end;
  const char *part;
  float fraction;
  int group;
  Vec normal;
};

TEST_F(HitTraces, PrioritiesDistanceAndBorrowedClasses) {
  const VolumeCase cases[] = {
      {"nearest of equal priorities", {}, {-58, 0, 70}, {42, 0, 70}, "torso", 0.5f, 12, {-1, 0, 0}},
      {"a higher priority wins farther on", {{15, 3}}, {-58, 0, 70}, {42, 0, 70}, "arm", 0.84f, 15, {-1, 0, 0}},
      {"priority 0 is never hit", {{12, 0}}, {-58, 0, 70}, {42, 0, 70}, "arm", 0.84f, 15, {-1, 0, 0}},
      {"a box entered from above", {}, {0, 0, 120}, {0, 0, 80}, "head", 0.5f, 13, {0, 0, 1}},
      {"radius squared 3.9 is never hit", {}, {-50, 0, 84}, {50, 0, 84}, "(none)", 1, 0, {0, 0, 0}},
      {"a bone borrowing from its parent", {{13, 1}}, {0, 0, 120}, {0, 0, 80}, "head", 0.5f, 12, {0, 0, 1}},
      {"borrowed class of priority 0", {{13, 1}, {12, 0}}, {0, 0, 120}, {0, 0, 80}, "(none)", 1, 0, {0, 0, 0}},
      {"unattached root borrows class 0", {{10, 1}}, {-10, 1, 1}, {10, 1, 1}, "tag_origin", 0.4f, 0, {-1, 0, 0}},
      {"class 0 of priority 0", {{10, 1}, {0, 0}}, {-10, 1, 1}, {10, 1, 1}, "(none)", 1, 0, {0, 0, 0}},
      {"inside heading to the axis", {}, {5, 0, 70}, {1, 0, 70}, "torso", 0, 12, {1, 0, 0}},
      {"inside heading away", {}, {1, 0, 70}, {5, 0, 70}, "(none)", 1, 0, {0, 0, 0}},
      {"inside the sphere, beside the box", {}, {-20, 9.5f, 79}, {20, 9.5f, 79}, "(none)", 1, 0, {0, 0, 0}},
  };
  Create(false);
  for (const VolumeCase &c : cases) {
    priorities_.fill(2);
    for (auto [cls, p] : c.priorities) priorities_[cls] = p;
    const DObjTrace_s t = Volumes(c.start, c.end);
    EXPECT_EQ(Part(t), c.part) << c.what;
    EXPECT_NEAR(t.fraction, c.fraction, 1e-5) << c.what;
    EXPECT_EQ(t.partGroup, c.group) << c.what;
    EXPECT_EQ(t.surfaceFlags, 0) << c.what;
    EXPECT_EQ(t.localBoneIndex, t.partName ? t.localBoneIndex : 254) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.normal[k], c.normal[k], 1e-4) << c.what << " normal " << k;
  }
}

TEST_F(HitTraces, AttachedAndMeldedBonesBorrowThroughAttachmentsAndDuplicates) {
  Create(true, true);
  // The barrel borrows from the gun's root, which borrows from the hand it hangs on.
  priorities_[21] = 1;
  priorities_[20] = 1;
  DObjTrace_s t = Volumes({40, -20, 80}, {40, 20, 80});
  EXPECT_EQ(Part(t), "barrel");
  EXPECT_EQ(t.modelIndex, 1);
  EXPECT_EQ(t.localBoneIndex, 1);
  EXPECT_EQ(t.partGroup, 16);
  EXPECT_NEAR(t.fraction, 0.45f, 1e-5);
  // The gun's root hangs turned with the hand: the barrel's faces are turned too, but the normal
  // still faces the segment.
  EXPECT_NEAR(t.normal[1], -1, 1e-4);
  // The shin borrows from the legs' pelvis, a duplicate that borrows from the body's pelvis.
  priorities_[32] = 1;
  priorities_[31] = 1;
  t = Volumes({20, 0, 20}, {-20, 0, 20});
  EXPECT_EQ(Part(t), "shin");
  EXPECT_EQ(t.modelIndex, 2);
  EXPECT_EQ(t.localBoneIndex, 2);
  EXPECT_EQ(t.partGroup, 11);
  priorities_[11] = 0;
  EXPECT_EQ(Part(Volumes({20, 0, 20}, {-20, 0, 20})), "(none)");
  priorities_[32] = 5;
  EXPECT_EQ(Volumes({20, 0, 20}, {-20, 0, 20}).partGroup, 32);
}

TEST_F(HitTraces, LimitsZeroLengthHiddenBonesAndCollisionSwitches) {
  Create(true);
  // A hit whose entry equals the current fraction is not taken; a hair later it is.
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70}, 0.5f)), "(none)");
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70}, 0.5001f)), "torso");
  // Zero length: cleared, fraction unchanged.
  DObjTrace_s t = Volumes({0, 0, 70}, {0, 0, 70}, 0.7f);
  EXPECT_EQ(t.fraction, 0.7f);
  EXPECT_EQ(t.localBoneIndex, 254);
  EXPECT_EQ(t.partName, 0);
  // Hidden torso: the segment goes on to the arm.
  obj_.hiddenParts[0] = 0x80000000u >> 2;
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70})), "arm");
  obj_.hiddenParts[0] = 0;
  // The gun switched off: its barrel is never hit; the body still is. With every model off the
  // trace stops at once.
  obj_.noCollisionModels = 0x2;
  EXPECT_EQ(Part(Volumes({40, -20, 80}, {40, 20, 80})), "(none)");
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70})), "torso");
  obj_.noCollisionModels = 0x3;
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70})), "(none)");
  // Without skeleton matrices nothing is hit.
  obj_.noCollisionModels = 0;
  obj_.boneMats = nullptr;
  t.fraction = 1;
  DObjTraceLine(&obj_, Vec{-58, 0, 70}.data(), Vec{42, 0, 70}.data(), priorities_.data(), &t);
  EXPECT_EQ(t.fraction, 1);
}

TEST_F(HitTraces, SurfaceTracesByMaskHiddenBonesAndSwitches) {
  Create(true);
  uint32_t set[4];
  DObjGetSurfaceTraceBones(&obj_, 1, set);
  for (int b : {0, 1, 2, 5, 6, 7, 8}) EXPECT_TRUE(Has(set, b)) << b;
  EXPECT_FALSE(Has(set, 3)) << "the head's contents are 2";
  DObjTrace_s t = Surfaces({-50, 0, 70}, {50, 0, 70}, 1);
  EXPECT_EQ(Part(t), "torso");
  EXPECT_NEAR(t.fraction, 0.42f, 2e-3);  // the surface trace stops a little short of the face
  EXPECT_EQ(t.modelIndex, 0);
  EXPECT_EQ(t.localBoneIndex, 2);
  EXPECT_EQ(t.partGroup, 0);
  EXPECT_NEAR(t.normal[0], -1, 1e-4);
  EXPECT_EQ(Part(Surfaces({0, 0, 120}, {0, 0, 50}, 2)), "head");
  EXPECT_EQ(Part(Surfaces({0, 0, 120}, {0, 0, 50}, 1)), "torso");
  // The gun's barrel: switches off hit volumes only.
  obj_.noCollisionModels = 0x2;
  t = Surfaces({40, -20, 80}, {40, 20, 80}, 1);
  EXPECT_EQ(Part(t), "barrel");
  EXPECT_EQ(t.modelIndex, 1);
  // Hidden bones: no surface of theirs, and out of the set unless an ancestor (the torso carries
  // the arm and the gun).
  obj_.hiddenParts[0] = (0x80000000u >> 2) | (0x80000000u >> 3);
  DObjGetSurfaceTraceBones(&obj_, 2, set);
  EXPECT_FALSE(Has(set, 3));
  DObjGetSurfaceTraceBones(&obj_, 1, set);
  EXPECT_TRUE(Has(set, 2));
  EXPECT_EQ(Part(Surfaces({-50, 0, 70}, {50, 0, 70}, 1)), "(none)");
  EXPECT_EQ(Part(Surfaces({0, 0, 120}, {0, 0, 50}, 2)), "(none)");
  // No matrices: no hit, fraction unchanged, normal zero.
  obj_.hiddenParts[0] = 0;
  obj_.boneMats = nullptr;
  t = Surfaces({-50, 0, 70}, {50, 0, 70}, 1, false);
  EXPECT_EQ(t.fraction, 1);
  EXPECT_EQ(t.localBoneIndex, 254);
  EXPECT_EQ(t.normal[0], 0);
}

TEST_F(HitTraces, ThirtyTwoModelsStopOnlyWhenEveryModelIsOff) {
  std::vector<dobj_model_entry_t> entries = {{Load("hitbody"), 0, 0}};
  const uint16_t hand = Scr_InternString("hand", SCRIPTINSTANCE_SERVER, 0);
  for (int i = 1; i < 32; ++i) {
    const std::string name = "hitbit" + std::to_string(i);
    fixtures::WriteModel(name, fixtures::BoneChain(1, 0, name, name + "_"));
    entries.push_back({Load(name.c_str()), hand, 0});
  }
  DObjCreate(&obj_, nullptr, entries.data(), 32, 1);
  obj_.noCollisionModels = 0xFFFFFFFEu;
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70})), "torso");
  obj_.noCollisionModels = 0xFFFFFFFFu;
  EXPECT_EQ(Part(Volumes({-58, 0, 70}, {42, 0, 70})), "(none)");
}

struct ControllerPose {
  const char *what;
  std::vector<std::tuple<int, Vec, Vec>> bones;  // bone, angles, translation
};

TEST_F(HitTraces, TheReachTestNeverPassesOverAHitUnderControllersAttachmentsAndDuplicates) {
  const ControllerPose poses[] = {
      {"base pose", {}},
      {"turned limbs", {{1, {30, 40, 0}, {0, 0, 0}}, {5, {0, 90, 45}, {0, 0, 0}}, {6, {60, 0, 0}, {0, 0, 0}}}},
      {"a hand carried far out", {{6, {0, 0, 0}, {0, -90, 30}}}},
      {"the root moved and turned", {{0, {0, 45, 0}, {70, -20, 5}}, {7, {10, 0, 80}, {0, 0, 0}}}},
      {"the legs' own shin moved", {{11, {0, 0, 0}, {60, 60, 0}}}},
  };
  Create(true, true);
  for (const ControllerPose &p : poses) {
    const int passed = CheckReach(p.what, [&](const uint32_t *set) {
      for (const auto &[bone, angles, translation] : p.bones)
        DObjSetBoneLocalPose(angles.data(), bone, &obj_, set, translation.data());
    });
    // Segments anywhere around the instance mostly pass it by.
    EXPECT_GT(passed, 500) << p.what;
  }
}

TEST_F(HitTraces, TheReachTestReadsTheAnimationsAndStandsBackWhenItCannotTell) {
  // An animation that carries the hand far out and turns the pelvis.
  modelwriter::Anim far;
  far.frameCount = 2;
  modelwriter::AnimBone hand, pelvis;
  hand.name = "hand";
  hand.trans.count = 1;
  hand.trans.constant = {0, -90, 30};
  pelvis.name = "pelvis";
  pelvis.rot.keys = {{0, 16000, 0}};
  far.bones = {hand, pelvis};
  LoadAnimFile("reach_far", far);
  xanim_list_t *list = FlatAnimList("reach", {"reach_far"});
  xanim_tree_t *tree = XAnimAllocTree(list);
  std::vector<dobj_model_entry_t> entries = {{Load("hitbody"), 0, 0}};
  DObjCreate(&obj_, tree, entries.data(), 1, 1);
  XAnimSetGoalWeight(1, &obj_, 1, 0, 1, 0, 0, false);
  EXPECT_GT(CheckReach("animated", [](const uint32_t *) {}), 500);
  // The hand stands where the animation put it: a segment through it is hit and never passed over.
  uint32_t set[4];
  DObjGetTraceBones(&obj_, set);
  Pose(set);
  const Vec hand6 = {mats_[6].trans[0], mats_[6].trans[1], mats_[6].trans[2]};
  EXPECT_GT(std::hypot(hand6[0], hand6[1]), 60);
  const Vec a = {hand6[0], hand6[1], hand6[2] + 50}, e = {hand6[0], hand6[1], hand6[2] - 50};
  // Already posed bones, and an instance without matrices: it cannot tell.
  EXPECT_FALSE(DObjHitVolumesOutOfReach(&obj_, set, Vec{500, 500, 0}.data(), Vec{500, 600, 0}.data()));
  obj_.boneMats = nullptr;
  EXPECT_FALSE(DObjHitVolumesOutOfReach(&obj_, set, Vec{500, 500, 0}.data(), Vec{500, 600, 0}.data()));
  mats_.assign(128, dobj_anim_mat_t{});
  obj_.boneMats = mats_.data();
  memset(obj_.animDoneBits, 0, sizeof(obj_.animDoneBits));
  memset(obj_.skelDoneBits, 0, sizeof(obj_.skelDoneBits));
  EXPECT_FALSE(DObjHitVolumesOutOfReach(&obj_, set, a.data(), e.data()));
  EXPECT_TRUE(DObjHitVolumesOutOfReach(&obj_, set, Vec{500, 500, 0}.data(), Vec{500, 600, 0}.data()));
  // The test sampled the animations; the skeleton calculation finds them done.
  DObjCalcSkel(&obj_, set);
  EXPECT_NEAR(mats_[6].trans[0], hand6[0], 1e-4);
  EXPECT_NEAR(mats_[6].trans[1], hand6[1], 1e-4);
  DObjTrace_s t{};
  t.fraction = 1;
  DObjTraceLine(&obj_, a.data(), e.data(), priorities_.data(), &t);
  EXPECT_EQ(Part(t), "hand");
  DObjFree(&obj_);  // again in TearDown: a freed instance holds nothing
  XAnimReleaseTree(tree);
}

}  // namespace
