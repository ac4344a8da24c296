// Animation evaluation: sampling key streams, blending, additive layers, undriven bones, the
// calculation buffer.
#include <cmath>
#include <set>
#include <vector>

#include "xanim_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;
int16_t Q(float v) { return static_cast<int16_t>(std::lround(v * 32767)); }
float Deg(float d) { return d * kPi / 180; }
// The rotation angle of a quaternion of any length, in degrees.
float AngleOf(const float *q) {
  return 2 * std::atan2(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), q[3]) * 180 / kPi;
}

// A bone turned by a constant angle about z (full rotation kind) with a constant translation.
modelwriter::AnimBone Turned(const std::string &bone, float degrees, std::array<float, 3> trans = {0, 0, 0},
                             bool simple = false) {
  modelwriter::AnimBone b;
  b.name = bone;
  b.simple = simple;
  b.rot.keys = {{0, 0, Q(std::sin(Deg(degrees / 2)))}};
  b.trans.count = 1;
  b.trans.constant = trans;
  return b;
}

modelwriter::Anim Clip(std::vector<modelwriter::AnimBone> bones, uint16_t frames = 11, bool looping = false) {
  modelwriter::Anim a;
  a.frameCount = frames;
  a.looping = looping;
  a.bones = std::move(bones);
  return a;
}

class AnimEval : public RigContent {
 protected:
  void TearDown() override {
    RigContent::TearDown();
    EXPECT_EQ(XAnimFreeInfoCount(), XANIM_INFO_COUNT - 1);
  }
  void FlatList(std::vector<const char *> anims) { list_ = FlatAnimList("eval", anims); }
  void Instance(const char *model = "rig") {
    tree_ = XAnimAllocTree(list_);
    dobj_model_entry_t entry{Load(model), 0, 0};
    DObjCreate(&obj_, tree_, &entry, 1, 0);
    mats_.assign(128, dobj_anim_mat_t{});
    obj_.boneMats = mats_.data();
  }
  // 128 bones: a chain of 127 and a one-bone model hung from its last bone.
  void FullInstance() {
    fixtures::WriteModel("chain", fixtures::BoneChain(1, 126, "chain", "c"));
    fixtures::WriteModel("tail", fixtures::BoneChain(1, 0, "tail", "c127_"));
    tree_ = XAnimAllocTree(list_);
    const dobj_model_entry_t entries[] = {{Load("chain"), 0, 0},
                                          {Load("tail"), Scr_InternString("c126", SCRIPTINSTANCE_SERVER, 0), 0}};
    DObjCreate(&obj_, tree_, entries, 2, 0);
    mats_.assign(128, dobj_anim_mat_t{});
    obj_.boneMats = mats_.data();
  }
  void Play(int anim, float weight = 1) { XAnimSetGoalWeight(anim, &obj_, weight, 0, 1, 0, 0, false); }
  // Local poses of every bone.
  void Evaluate() {
    const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    DObjCalcAnim(&obj_, all);
  }
  const dobj_anim_mat_t &Bone(int b) const { return mats_[b]; }

  std::vector<dobj_anim_mat_t> mats_;
};

TEST_F(AnimEval, OneWeightedChildNeedsNoNormalizationAndUndrivenBonesKeepTheBase) {
  Anim("turn", Clip({Turned("j_hip", 60, {1, 2, 3}), Turned("j_gone", 10)}));
  FlatList({"turn"});
  Instance();
  Play(1);
  Evaluate();
  EXPECT_NEAR(Bone(1).quat[2], std::sin(Deg(30)), 1e-4);
  EXPECT_NEAR(Bone(1).quat[3], std::cos(Deg(30)), 1e-4);
  EXPECT_FLOAT_EQ(Bone(1).trans[0], 1);
  EXPECT_FLOAT_EQ(Bone(1).trans[2], 3);
  EXPECT_FLOAT_EQ(Bone(1).transWeight, 1);
  // The root has the identity, the knee its base rotation; neither carries a translation.
  const dobj_anim_mat_t root = {{0, 0, 0, 1}, {0, 0, 0}, 0};
  EXPECT_EQ(memcmp(&Bone(0), &root, sizeof(root)), 0);
  EXPECT_NEAR(Bone(2).quat[2], 23170 / 32767.0f, 1e-6);
  EXPECT_NEAR(Bone(2).quat[3], 23170 / 32767.0f, 1e-4);
  EXPECT_EQ(Bone(2).trans[0], 0);
  EXPECT_EQ(Bone(2).transWeight, 0);
  uint32_t done[4];
  memcpy(done, obj_.animDoneBits, sizeof(done));
  EXPECT_EQ(done[0], ~0u);
}

TEST_F(AnimEval, TwoOpposedPrimitivesGiveTheBaseDirectionAndTheAverageOffset) {
  Anim("left", Clip({Turned("j_knee", 30, {2, 0, 0}, true)}));
  Anim("right", Clip({Turned("j_knee", -30, {4, 0, 0}, true)}));
  FlatList({"left", "right"});
  Instance();
  Play(1, 0.5f);
  Play(2, 0.5f);
  Evaluate();
  EXPECT_NEAR(Bone(2).quat[2], 0, 1e-6);
  EXPECT_GT(Bone(2).quat[3], 0.9f);
  EXPECT_NEAR(Bone(2).trans[0], 3, 1e-5);
  EXPECT_NEAR(Bone(2).transWeight, 1, 1e-6);
}

TEST_F(AnimEval, HalfWeightAdditiveTurnsAboutHalfway) {
  modelwriter::AnimBone turnX;
  turnX.name = "j_hip";
  turnX.rot.keys = {{Q(std::sin(Deg(20))), 0, 0}};
  Anim("base", Clip({Turned("j_hip", 0, {1, 1, 1})}));
  Anim("addturn", Clip({turnX}));
  // root: base, layer (additive): addturn.
  list_ = XAnimCreateAnims("eval", 4, XModelHunkAlloc);
  XAnimBlend(list_, 0, "root", 1, 2, 0);
  XAnimCreate(list_, 1, "base");
  XAnimBlend(list_, 2, "layer", 3, 1, XANIM_FLAG_ADDITIVE);
  XAnimCreate(list_, 3, "addturn");
  Instance();
  Play(1);
  Play(2, 0.5f);
  Play(3);
  Evaluate();
  EXPECT_NEAR(AngleOf(Bone(1).quat), 20, 0.5);
  EXPECT_NEAR(Bone(1).quat[1], 0, 1e-6);  // about x only
  EXPECT_FLOAT_EQ(Bone(1).trans[1], 1);   // the layer has no translation: the base's stays
  // Without a weighted base the layer is not applied: the bone falls back to its base pose.
  Play(1, 0);
  obj_.animDoneBits[0] = 0;
  Evaluate();
  EXPECT_EQ(Bone(1).quat[0], 0);
  EXPECT_EQ(Bone(1).quat[3], 1);
}

TEST_F(AnimEval, TheLastBoneOfAFullInstanceIsNeverAnimated) {
  Anim("tail", Clip({Turned("c126", 90), Turned("c127_0", 90)}));
  FlatList({"tail"});
  FullInstance();
  ASSERT_EQ(obj_.boneCount, 128);
  Play(1);
  Evaluate();
  EXPECT_NEAR(Bone(126).quat[2], std::sin(Deg(45)), 1e-4);
  EXPECT_EQ(Bone(127).quat[2], 0);
  EXPECT_EQ(Bone(127).quat[3], 1);
}

TEST_F(AnimEval, UndrivenBonesOfEveryModelAndWordKeepTheirOwnBase) {
  // Two roots and 98 children with distinct base rotations, then a two-root model of 28 bones
  // hung from the last: undriven bones in all four words of the set, both models' roots among them.
  auto turned = [](modelwriter::Model m) {
    for (size_t i = 0; i < m.bones.size(); ++i)
      if (m.bones[i].parent >= 0) m.bones[i].rotation = {static_cast<int16_t>(100 + i), 0, static_cast<int16_t>(7 * i)};
    return m;
  };
  fixtures::WriteModel("first", turned(fixtures::BoneChain(2, 98, "first", "f")));
  fixtures::WriteModel("second", turned(fixtures::BoneChain(2, 26, "second", "s")));
  // Driven: one bone in each of the first three words, one of the second model's children.
  Anim("some", Clip({Turned("f1", 10), Turned("f33", 20), Turned("f70", 30), Turned("s5", 40)}));
  FlatList({"some"});
  tree_ = XAnimAllocTree(list_);
  const dobj_model_entry_t entries[] = {{Load("first"), 0, 0},
                                        {Load("second"), Scr_InternString("f99", SCRIPTINSTANCE_SERVER, 0), 0}};
  DObjCreate(&obj_, tree_, entries, 2, 0);
  ASSERT_EQ(obj_.boneCount, 128);
  mats_.assign(128, dobj_anim_mat_t{{9, 9, 9, 9}, {9, 9, 9}, 9});
  obj_.boneMats = mats_.data();
  Play(1);
  Evaluate();
  const std::set<int> driven = {1, 33, 70, 100 + 5};
  int bone = 0;
  for (const XModel *model : {entries[0].model, entries[1].model}) {
    for (int k = 0; k < model->numBones; ++k, ++bone) {
      if (driven.count(bone)) {
        EXPECT_EQ(Bone(bone).transWeight, 1) << bone;
        continue;
      }
      dobj_anim_mat_t base = {{0, 0, 0, 1}, {0, 0, 0}, 0};
      if (k >= model->numRootBones) {
        const int16_t *q = model->localRotations + 4 * (k - model->numRootBones);
        for (int i = 0; i < 4; ++i) base.quat[i] = q[i] * (1.0f / 32767);
      }
      EXPECT_EQ(memcmp(&Bone(bone), &base, sizeof(base)), 0) << bone;
    }
  }
  EXPECT_EQ(bone, 128);
}

TEST_F(AnimEval, UndrivenBonesKeepBaseRotationsOfEitherSign) {
  // Base rotations with negative and extreme components (the shorts widened with their signs).
  modelwriter::Model m = fixtures::BoneChain(1, 6, "signs", "g");
  const int16_t parts[][3] = {{-1, 0, 0}, {-32767, 0, 0}, {0, -12345, 77}, {-5, 6, -7}, {32767, 0, 0}, {0, 0, -2}};
  for (size_t i = 1; i < m.bones.size(); ++i) m.bones[i].rotation = {parts[i - 1][0], parts[i - 1][1], parts[i - 1][2]};
  fixtures::WriteModel("signs", m);
  Anim("one", Clip({Turned("g3", 10)}));
  FlatList({"one"});
  tree_ = XAnimAllocTree(list_);
  const dobj_model_entry_t entry{Load("signs"), 0, 0};
  DObjCreate(&obj_, tree_, &entry, 1, 0);
  mats_.assign(128, dobj_anim_mat_t{{9, 9, 9, 9}, {9, 9, 9}, 9});
  obj_.boneMats = mats_.data();
  Play(1);
  Evaluate();
  const XModel *model = entry.model;
  for (int k = model->numRootBones; k < model->numBones; ++k) {
    if (k == 3) continue;  // g3, driven
    dobj_anim_mat_t base = {{0, 0, 0, 0}, {0, 0, 0}, 0};
    const int16_t *q = model->localRotations + 4 * (k - model->numRootBones);
    for (int i = 0; i < 4; ++i) base.quat[i] = q[i] * (1.0f / 32767);
    EXPECT_EQ(memcmp(&Bone(k), &base, sizeof(base)), 0) << k;
  }
}

TEST_F(AnimEval, KeyedTracksSampleBetweenTheirKeys) {
  // Ten frames with keys at 0, 4 and 10; 8-bit translations of half a unit per step.
  modelwriter::AnimBone knee;
  knee.name = "j_knee";
  knee.simple = true;
  knee.rot.frames = {0, 4, 10};
  knee.rot.keys = {{0, 0, 0}, {0, 0, 8000}, {0, 0, 16000}};
  knee.trans.count = 3;
  knee.trans.frames = {0, 4, 10};
  knee.trans.small = true;
  knee.trans.size = {0.5f, 0, 0};
  knee.trans.mins = {1, 0, 0};
  knee.trans.keys = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
  Anim("keys", Clip({knee}, 11));
  // A looping walk of 10 frames: 11 keys, the last at the last frame.
  modelwriter::AnimBone hip;
  hip.name = "j_hip";
  hip.simple = true;
  for (int i = 0; i <= 10; ++i) hip.rot.keys.push_back({0, 0, static_cast<int16_t>(1000 * i)});
  Anim("loop", Clip({hip}, 10, true));
  FlatList({"keys", "loop"});
  Instance();
  const float w1 = std::sqrt(32767.0f * 32767 - 8000.0f * 8000), w2 = std::sqrt(32767.0f * 32767 - 16000.0f * 16000);
  const struct {
    float time;
    float z, w, x;  // expected knee quaternion z, w (unscaled) and translation x
  } cases[] = {
      {0.0f, 0, 32767, 1},
      {0.2f, 4000, (32767 + w1) / 2, 1 + 25},
      {0.7f, 12000, (w1 + w2) / 2, 1 + 75},
      {1.0f, 16000, w2, 1 + 100},  // the last-frame variant
  };
  Play(1);
  for (const auto &c : cases) {
    XAnimSetTime(tree_, 1, c.time);
    obj_.animDoneBits[0] = 0;
    Evaluate();
    EXPECT_NEAR(Bone(2).quat[2], c.z / 32767, 1e-4) << c.time;
    EXPECT_NEAR(Bone(2).quat[3], c.w / 32767, 1e-3) << c.time;
    EXPECT_NEAR(Bone(2).trans[0], c.x, 1e-4) << c.time;
  }
  Play(1, 0);
  Play(2);
  XAnimSetTime(tree_, 2, 0.99f);
  obj_.animDoneBits[0] = 0;
  Evaluate();
  EXPECT_NEAR(Bone(1).quat[2], (0.1f * 9000 + 0.9f * 10000) / 32767, 1e-4);
}

TEST_F(AnimEval, CoarseTablesOfLongTracksFindTheirKeys) {
  // 600 frames (16-bit frame numbers), 300 keys two frames apart and the last at frame 599: the
  // record keeps a coarse table of the frames of keys 0, 256 and 299.
  modelwriter::AnimBone hip;
  hip.name = "j_hip";
  hip.simple = true;
  for (int i = 0; i < 300; ++i) {
    hip.rot.frames.push_back(static_cast<uint16_t>(i < 299 ? 2 * i : 599));
    hip.rot.keys.push_back({0, 0, static_cast<int16_t>(100 * i)});
  }
  Anim("long", Clip({hip}, 600));
  FlatList({"long"});
  Instance();
  const XAnimRecord *rec = list_->entries[1].parts;
  ASSERT_EQ(rec->lastFrame, 599);
  ASSERT_EQ(rec->bigFrameCount, 300u);
  Play(1);
  const struct {
    float position;
    int key;
    float fraction;
  } cases[] = {{0, 0, 0}, {511, 255, 0.5f}, {513.5f, 256, 0.75f}, {598, 298, 2 / 3.0f}, {3, 1, 0.5f}};
  for (const auto &c : cases) {
    float fraction = -1;
    EXPECT_EQ(XAnimFindKeyShort(rec->keyShorts + 1, rec->bigFrameLists, c.position, 299, &fraction), c.key)
        << c.position;
    EXPECT_NEAR(fraction, c.fraction, 1e-4) << c.position;
    XAnimSetTime(tree_, 1, c.position / 599);
    obj_.animDoneBits[0] = 0;
    Evaluate();
    EXPECT_NEAR(Bone(1).quat[2] * 32767, 100 * (c.key + c.fraction), 0.1) << c.position;
  }
}

TEST(KeySearch, StaysInsideItsListWhateverTheFramesHold) {
  const uint8_t ascending[] = {0, 1, 2, 5, 9, 10};
  const uint8_t jumbled[] = {0, 9, 3, 8, 1, 10};
  const uint8_t flat[] = {0, 0, 0, 0};
  const struct {
    const uint8_t *frames;
    int lastKey;
    float position;
    int key;
  } cases[] = {{ascending, 5, 0, 0}, {ascending, 5, 4.5f, 2}, {ascending, 5, 9.9f, 4}, {ascending, 5, 1, 1},
               {jumbled, 5, 5, -1},  {jumbled, 5, 9.5f, -1},  {flat, 3, 0, -1},        {ascending, 5, 20, 4}};
  for (const auto &c : cases) {
    float fraction;
    const int key = XAnimFindKeyByte(c.frames, c.position, c.lastKey, &fraction);
    EXPECT_GE(key, 0);
    EXPECT_LT(key, c.lastKey);
    if (c.key >= 0) {
      EXPECT_EQ(key, c.key) << c.position;
    }
    EXPECT_TRUE(std::isfinite(fraction));
  }
}

TEST_F(AnimEval, ANestingPastTheBufferWarnsAndKeepsThePartialPose) {
  // 128 bones: six temporary arrays fill the 768 records. Each level blends a turn with the next
  // level, which needs a temporary array; the seventh level cannot have one.
  Anim("plus", Clip({Turned("c1", 40)}));
  Anim("minus", Clip({Turned("c1", -80)}));
  constexpr int kLevels = 8;
  list_ = XAnimCreateAnims("deep", 2 * kLevels + 2, XModelHunkAlloc);
  // Entry 2k is a blend of (2k + 1: "plus", 2k + 2: the next level); the last level plays "minus".
  for (int k = 0; k < kLevels; ++k) {
    XAnimBlend(list_, 2 * k, "level", 2 * k + 1, 2, 0);
    XAnimCreate(list_, 2 * k + 1, "plus");
  }
  XAnimBlend(list_, 2 * kLevels, "last", 2 * kLevels + 1, 1, 0);
  XAnimCreate(list_, 2 * kLevels + 1, "minus");
  FullInstance();
  for (int e = 1; e <= 2 * kLevels + 1; ++e) Play(e, 0.5f);
  const std::string printed = Printed([&] { Evaluate(); });
  EXPECT_EQ(printed, "^3max calculation buffer exceeded\n");
  // The levels past the buffer contribute nothing: only "plus" is left.
  EXPECT_NEAR(AngleOf(Bone(1).quat), 40, 0.02);

  // On an instance of four bones the same tree fits and blends the opposite turn in.
  fixtures::WriteModel("short", fixtures::BoneChain(1, 3, "short", "c"));
  DObjFree(&obj_);
  dobj_model_entry_t entry{Load("short"), 0, 0};
  DObjCreate(&obj_, tree_, &entry, 1, 0);
  obj_.boneMats = mats_.data();
  EXPECT_EQ(Printed([&] { Evaluate(); }), "");
  // Each level halves the distance to the opposite turn: 40 - 120 / 2^8 degrees.
  EXPECT_NEAR(AngleOf(Bone(1).quat), 40 - 120 / 256.0f, 0.02);
}

// Records come from files (loose or fast files) whose counts are not checked against their streams:
// sampling one whose counts promise more than its streams hold stops instead of reading past them.
TEST_F(AnimEval, RecordsWhoseCountsPassTheirStreamsAreNotReadPast) {
  modelwriter::AnimBone knee;
  knee.name = "j_knee";
  knee.rot.frames = {0, 4, 10};
  knee.rot.keys = {{0, 0, 0}, {0, 0, 8000}, {0, 0, 16000}};
  knee.trans.count = 3;
  knee.trans.frames = {0, 4, 10};
  knee.trans.keys = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
  Anim("keys", Clip({knee, Turned("j_hip", 20, {1, 0, 0})}, 11));
  FlatList({"keys"});
  Instance();
  Play(1);
  XAnimSetTime(tree_, 1, 0.5f);
  XAnimRecord *original = list_->entries[1].parts;
  const XAnimRecord good = *original;
  const struct {
    const char *what;
    void (*damage)(XAnimRecord &r);
  } cases[] = {
      {"short stream", [](XAnimRecord &r) { r.keyShortCount = 1; }},
      {"rotation values", [](XAnimRecord &r) { r.keyValue16Count = 3; }},
      {"frame bytes", [](XAnimRecord &r) { r.keyByteCount = 2; }},
      {"ranges", [](XAnimRecord &r) { r.transRangeCount = 2; }},
      {"8-bit values", [](XAnimRecord &r) { r.keyValue8Count = 4; }},
      {"more bones than named", [](XAnimRecord &r) { r.boneCounts[0] = 200; }},
      {"no streams", [](XAnimRecord &r) { r.keyShorts = nullptr, r.keyBytes = nullptr; }},
  };
  for (const auto &c : cases) {
    XAnimRecord damaged = good;
    c.damage(damaged);
    list_->entries[1].parts = &damaged;
    obj_.animDoneBits[0] = 0;
    Evaluate();
    for (int b = 0; b < 3; ++b) EXPECT_TRUE(std::isfinite(Bone(b).quat[3])) << c.what;
  }
  list_->entries[1].parts = original;
  obj_.animDoneBits[0] = 0;
  Evaluate();
  EXPECT_NEAR(Bone(2).quat[2] * 32767, 8000 + 8000 / 6.0f, 1);  // frame 5 of keys at 4 and 10
}

// The evaluation as it was written first: every pass over every bone not skipped. The evaluation
// now passes only over the bones each subtree wrote; both must give the same bits.
void ReferenceCalc(const DObj *obj, uint16_t node, float weight, bool clear, bool inner, XAnimCalcBuffer *buffer,
                   int used, dobj_anim_mat_t *out) {
  const xanim_info_t &info = g_xanimInfo[node];
  auto clearAll = [&] {
    for (int b = 0; b < obj->boneCount; ++b)
      if (!(buffer->skip[b >> 5] & (0x80000000u >> (b & 31)))) out[b] = dobj_anim_mat_t{};
  };
  uint32_t written[4];
  if (obj->animTree->anims->entries[info.animIndex].primitive) {
    if (clear) clearAll();
    XAnimCalcLeaf(buffer, node, obj->animTree, weight, out, written);
    return;
  }
  auto additiveNode = [](uint16_t c) { return (g_xanimInfo[c].flags & XANIM_FLAG_ADDITIVE) != 0; };
  uint16_t first = 0, additive = 0;
  int contributors = 0;
  for (uint16_t c = info.firstChild; c; c = g_xanimInfo[c].nextSibling) {
    if (g_xanimInfo[c].weight == 0) continue;
    if (additiveNode(c)) {
      additive = c;
      break;
    }
    if (!contributors++) first = c;
  }
  if (!contributors) {
    if (clear) clearAll();
    return;
  }
  const int count = obj->boneCount;
  auto takeTemp = [&]() -> dobj_anim_mat_t * {
    if (used + count > XANIM_CALC_BUFFER_MATS) return nullptr;
    used += count;
    return buffer->mats + used - count;
  };
  dobj_anim_mat_t *temp = nullptr;
  if (contributors == 1) {
    ReferenceCalc(obj, first, weight, clear, inner, buffer, used, out);
  } else {
    dobj_anim_mat_t *target = out;
    if (!clear && !(target = temp = takeTemp())) return;
    bool firstOne = true;
    for (uint16_t c = first; c != additive; c = g_xanimInfo[c].nextSibling) {
      if (g_xanimInfo[c].weight == 0) continue;
      ReferenceCalc(obj, c, g_xanimInfo[c].weight, firstOne, true, buffer, used, target);
      firstOne = false;
    }
    if (!inner) XAnimNormalize(count, buffer->skip, out);
    else if (clear) XAnimScaleToWeight(out, weight, count, buffer->skip);
    else XAnimAddWeighted(temp, weight, count, buffer->skip, out);
  }
  if (!additive) return;
  if (!temp && !(temp = takeTemp())) return;
  bool firstOne = true;
  for (uint16_t c = additive; c; c = g_xanimInfo[c].nextSibling) {
    if (g_xanimInfo[c].weight == 0) continue;
    ReferenceCalc(obj, c, g_xanimInfo[c].weight, firstOne, true, buffer, used, temp);
    firstOne = false;
  }
  XAnimApplyAdditive(temp, out, weight, count, buffer->skip);
}

TEST_F(AnimEval, PassesOverTheWrittenBonesGiveTheBitsOfPassesOverEveryBone) {
  // Subtrees drive different bones: a hip clip and a knee clip in an inner blend with its own
  // additive layer on the hip, a second knee clip beside it, and an additive layer on the knee
  // and the root.
  modelwriter::AnimBone hipX;
  hipX.name = "j_hip";
  hipX.rot.keys = {{Q(std::sin(Deg(10))), 0, 0}};
  modelwriter::AnimBone rootY = Turned("tag_origin", 14, {0.5f, 0, 0});
  rootY.rot.keys = {{0, Q(std::sin(Deg(7))), 0}};
  Anim("hip_a", Clip({Turned("j_hip", 40, {1, 2, 3})}));
  Anim("knee_a", Clip({Turned("j_knee", -25, {0, 1, 0})}));
  Anim("knee_b", Clip({Turned("j_knee", 35, {0, 0, 2})}));
  Anim("add_hip", Clip({hipX}));
  Anim("add_knee", Clip({Turned("j_knee", 12, {0.25f, 0, 0}), rootY}));
  list_ = XAnimCreateAnims("eval", 9, XModelHunkAlloc);
  XAnimBlend(list_, 0, "root", 1, 3, 0);
  XAnimBlend(list_, 1, "mix", 4, 3, 0);
  XAnimCreate(list_, 2, "knee_b");
  XAnimBlend(list_, 3, "layer", 7, 1, XANIM_FLAG_ADDITIVE);
  XAnimCreate(list_, 4, "hip_a");
  XAnimCreate(list_, 5, "knee_a");
  XAnimBlend(list_, 6, "inner", 8, 1, XANIM_FLAG_ADDITIVE);
  XAnimCreate(list_, 7, "add_knee");
  XAnimCreate(list_, 8, "add_hip");
  Instance();
  const struct {
    std::vector<std::pair<int, float>> weights;
    uint32_t skip0;  // bones the evaluation must leave alone (controllers, unwanted)
  } cases[] = {
      {{{1, 0.7f}, {2, 0.45f}, {3, 0.6f}, {4, 0.3f}, {5, 0.9f}, {6, 0.8f}, {7, 1}, {8, 1}}, 0},
      {{{1, 0.7f}, {2, 0.45f}, {3, 0.6f}, {4, 0.3f}, {5, 0.9f}, {6, 0.8f}, {7, 1}, {8, 1}}, 0x80000000u},
      {{{1, 1}, {2, 0}, {3, 0.35f}, {4, 0.5f}, {5, 0.5f}, {6, 0.25f}, {7, 1}, {8, 1}}, 0x40000000u},
      {{{1, 0.2f}, {2, 0.3f}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {7, 1}, {8, 1}}, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (const auto &[anim, weight] : cases[i].weights) Play(anim, weight);
    dobj_anim_mat_t expected[3], got[3];
    for (dobj_anim_mat_t *out : {expected, got}) {
      // Records the evaluation leaves alone keep what they held.
      for (int b = 0; b < 3; ++b) out[b] = dobj_anim_mat_t{{0.5f + b, -1, 2, 3}, {4, 5, 6}, 7};
      XAnimCalcBuffer buffer;
      memset(buffer.animated, 0, sizeof(buffer.animated));
      const uint32_t skip[4] = {cases[i].skip0 | 0xFFFFFFFFu >> 3, ~0u, ~0u, ~0u};
      memcpy(buffer.skip, skip, sizeof(skip));
      if (out == expected) {
        ReferenceCalc(&obj_, tree_->root, 1, true, false, &buffer, 0, out);
      } else {
        uint32_t written[4];
        XAnimCalc(&obj_, tree_->root, 1, true, false, &buffer, 0, out, written);
      }
    }
    EXPECT_EQ(memcmp(expected, got, sizeof(got)), 0) << "case " << i;
    // Skipped bones kept their records; the others were evaluated.
    for (int b = 0; b < 3; ++b) {
      const bool skipped = (cases[i].skip0 & (0x80000000u >> b)) != 0;
      EXPECT_EQ(got[b].quat[0] == 0.5f + b, skipped) << "case " << i << " bone " << b;
    }
  }
}

}  // namespace

namespace {

// Two blends of primitives beside each other under the root and an additive layer after them,
// each case run by the evaluation and by ReferenceCalc: the root finishing its first blend's
// bones as that blend scales them, a first primitive into a temporary that clears nothing, and
// the layer's translation step done as the root normalizes each bone.
TEST_F(AnimEval, SiblingBlendsUnderALayerGiveTheBitsOfPassesOverEveryBone) {
  // Negative zeros in the translations: the layer's step turns a -0 it pads into +0, and keeps a
  // -0 it adds to a -0, so a bone padded or not where it should be shows.
  Anim("hip_a", Clip({Turned("tag_origin", 6, {-0.0f, 2, 0}), Turned("j_hip", 40, {1, -0.0f, 3})}));
  Anim("hip_b", Clip({Turned("tag_origin", -4, {-0.0f, 0, 1}), Turned("j_hip", -20, {0, -0.0f, 0})}));
  Anim("hip_knee", Clip({Turned("j_hip", 10, {2, 0, 0}), Turned("j_knee", 5, {-0.0f, 1, 0})}));
  Anim("knee_a", Clip({Turned("j_knee", -25, {-0.0f, 1, 0})}));
  Anim("knee_b", Clip({Turned("j_knee", 35, {-0.0f, 0, 2})}));
  Anim("knee_tag", Clip({Turned("j_knee", 15, {0, 0, 1}), Turned("tag_origin", 5, {0, 0, -0.0f})}));
  Anim("add_knee", Clip({Turned("j_knee", 12, {0.25f, -0.0f, 0})}));
  Anim("add_tag", Clip({Turned("tag_origin", 7, {-0.0f, 0.5f, 0})}));
  Anim("add_hip", Clip({Turned("j_hip", -8, {0, -0.0f, 0})}));
  list_ = XAnimCreateAnims("eval", 13, XModelHunkAlloc);
  XAnimBlend(list_, 0, "root", 1, 3, 0);
  XAnimBlend(list_, 1, "legs", 4, 3, 0);
  XAnimBlend(list_, 2, "torso", 7, 3, 0);
  XAnimBlend(list_, 3, "layer", 10, 3, XANIM_FLAG_ADDITIVE);
  XAnimCreate(list_, 4, "hip_a");
  XAnimCreate(list_, 5, "hip_b");
  XAnimCreate(list_, 6, "hip_knee");
  XAnimCreate(list_, 7, "knee_a");
  XAnimCreate(list_, 8, "knee_b");
  XAnimCreate(list_, 9, "knee_tag");
  XAnimCreate(list_, 10, "add_knee");
  XAnimCreate(list_, 11, "add_tag");
  XAnimCreate(list_, 12, "add_hip");
  Instance();
  using Weights = std::vector<std::pair<int, float>>;
  const Weights base = {{1, 0.7f}, {2, 0.8f}, {3, 0.5f}, {4, 0.6f}, {5, 0.4f}, {6, 0},
                        {7, 0.5f}, {8, 0.5f}, {9, 0},    {10, 1},   {11, 0},   {12, 0}};
  const struct {
    const char *what;
    Weights changes;
  } cases[] = {
      {"disjoint blends, a layer on the second's bone", {}},
      {"a layer on a bone of the first and one of the second", {{12, 0.6f}}},
      {"a layer on one of the first blend's two bones", {{10, 0}, {11, 0.9f}}},
      {"the first blend drives a bone of the second", {{6, 0.3f}}},
      {"the second blend's later child drives a bone its first does not", {{9, 0.3f}}},
      {"a layer of three primitives", {{11, 0.7f}, {12, 0.4f}}},
      {"no layer", {{3, 0}}},
      {"one blend under the layer", {{2, 0}}},
      {"the first blend of one weighted primitive", {{5, 0}}},
  };
  for (const auto &c : cases) {
    for (const auto &[anim, weight] : base) Play(anim, weight);
    for (const auto &[anim, weight] : c.changes) Play(anim, weight);
    for (float rootWeight : {1.0f, 0.5f, -0.5f, -0.0f}) {
      for (uint32_t skip0 : {0u, 0x40000000u, 0x20000000u}) {
        // From the buffer's start; with room for two temporaries only; with none.
        for (int used : {0, XANIM_CALC_BUFFER_MATS - 6, XANIM_CALC_BUFFER_MATS - 2}) {
          dobj_anim_mat_t expected[3], got[3];
          for (dobj_anim_mat_t *out : {expected, got}) {
            for (int b = 0; b < 3; ++b) out[b] = dobj_anim_mat_t{{0.5f + b, -1, 2, 3}, {4, 5, 6}, 7};
            XAnimCalcBuffer buffer;
            memset(buffer.animated, 0, sizeof(buffer.animated));
            // Garbage in the buffer: only records a pass wrote may be read back.
            for (auto &m : buffer.mats) m = dobj_anim_mat_t{{9, -9, 9, -9}, {-0.0f, 3, -3}, 5};
            const uint32_t skip[4] = {skip0 | 0xFFFFFFFFu >> 3, ~0u, ~0u, ~0u};
            memcpy(buffer.skip, skip, sizeof(skip));
            if (out == expected) {
              ReferenceCalc(&obj_, tree_->root, rootWeight, true, false, &buffer, used, out);
            } else {
              uint32_t written[4];
              XAnimCalc(&obj_, tree_->root, rootWeight, true, false, &buffer, used, out, written);
            }
          }
          EXPECT_EQ(memcmp(expected, got, sizeof(got)), 0)
              << c.what << ", root weight " << rootWeight << ", skip " << skip0 << ", used " << used;
        }
      }
    }
  }
}

}  // namespace
