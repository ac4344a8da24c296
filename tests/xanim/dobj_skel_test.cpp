// Skeletons: model-space composition, duplicates of melded models, bone controllers, base poses of
// later models, and client-side requests from several threads under the instance's spin lock.
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "fixtures/skel_memory.h"
#include "xanim/dobj_skel_simd.h"
#include "xanim_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;
using Vec = std::array<float, 3>;
int16_t Q(float v) { return static_cast<int16_t>(std::lround(v * 32767)); }
float Deg(float d) { return d * kPi / 180; }

// v turned by the entry's rotation (its axis rows, scaled by its weight).
Vec Turn(const dobj_anim_mat_t &m, const Vec &v) {
  float inverse[4][3];
  AnimMatToInverseMatrix43(&m, inverse);  // its 3x3 part is the transposed rotation
  Vec out{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) out[j] += v[i] * inverse[j][i];
  return out;
}
// v turned about the unit axis k by degrees.
Vec TurnAbout(const Vec &k, float degrees, const Vec &v) {
  const float c = std::cos(Deg(degrees)), s = std::sin(Deg(degrees));
  const Vec cross{k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  Vec out;
  for (int i = 0; i < 3; ++i) out[i] = v[i] * c + cross[i] * s + k[i] * dot * (1 - c);
  return out;
}
void ExpectVec(const Vec &a, const Vec &b, float tolerance, const char *what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}
Vec TransOf(const dobj_anim_mat_t &m) { return {m.trans[0], m.trans[1], m.trans[2]}; }

modelwriter::AnimBone Rotated(const std::string &bone, const Vec &axis, float degrees) {
  modelwriter::AnimBone b;
  b.name = bone;
  const float s = std::sin(Deg(degrees / 2));
  b.rot.keys = {{Q(axis[0] * s), Q(axis[1] * s), Q(axis[2] * s)}};
  return b;
}

class Skeletons : public LooseContent {
 protected:
  void SetUp() override {
    LooseContent::SetUp();
    StartAnimations();
    fixtures::WriteModel("rig", fixtures::ThreeBoneRig("rig"));
    modelwriter::Model legs = fixtures::ThreeBoneRig("legs");
    legs.bones[2].name = "j_extra";  // melds onto the rig's root and hip
    fixtures::WriteModel("legs", legs);
    fixtures::WriteModel("gun", fixtures::BoneChain(1, 1, "gun", "gun_"));
    fixtures::WriteModel("arm", fixtures::BoneChain(1, 5, "arm", "b"));
    // Turns the hip 50 degrees about y and the arm's root 90 degrees about x.
    modelwriter::Anim pose;
    pose.frameCount = 2;
    pose.bones = {Rotated("j_hip", {0, 1, 0}, 50), Rotated("b0", {1, 0, 0}, 90)};
    fixtures::WriteAnim("pose", pose);
    XAnimFindData("pose", XModelHunkAlloc);
    list_ = XAnimCreateAnims("skel", 2, XModelHunkAlloc);
    XAnimBlend(list_, 0, "root", 1, 1, 0);
    XAnimCreate(list_, 1, "pose");
  }
  void TearDown() override {
    if (tree_) XAnimReleaseTree(tree_);
    DObjFree(&obj_);
    LooseContent::TearDown();
  }
  // An instance of the models (each entry: model name and the bone it hangs from, or null),
  // optionally playing the pose.
  void Create(std::vector<std::pair<const char *, const char *>> models, bool animated) {
    std::vector<dobj_model_entry_t> entries;
    for (const auto &[name, attach] : models)
      entries.push_back({Load(name), attach ? Scr_InternString(attach, SCRIPTINSTANCE_SERVER, 0) : uint16_t{0}, 0});
    if (animated) tree_ = XAnimAllocTree(list_);
    DObjCreate(&obj_, tree_, entries.data(), static_cast<int>(entries.size()), 0);
    if (animated) XAnimSetGoalWeight(1, &obj_, 1, 0, 1, 0, 0, false);
    memory_.Prepare(&obj_);
  }
  // The wide rig: the bush (Bush) with the arm on n17 and the gun on b4.
  void CreateBushRig();
  void Want(int bone, uint32_t *set) const { DObjGetHierarchyBits(bone, &obj_, set); }
  void Compute(int bone) {
    uint32_t set[4];
    Want(bone, set);
    DObjCalcSkel(&obj_, set);
  }
  void ComputeAll() {
    uint32_t set[4] = {};
    DObjCompleteHierarchyBits(&obj_, set);
    for (int b = 0; b < obj_.boneCount; ++b) set[b >> 5] |= 0x80000000u >> (b & 31);
    DObjCalcSkel(&obj_, set);
  }
  const dobj_anim_mat_t &M(int bone) const { return obj_.boneMats[bone]; }

  fixtures::SkelMemory memory_{4};
  xanim_list_t *list_ = nullptr;
  xanim_tree_t *tree_ = nullptr;
  DObj obj_{};
};

TEST_F(Skeletons, TheBasePoseComposesToTheModelsOwnAndNothingIsComputedTwice) {
  Create({{"rig", nullptr}}, false);
  ComputeAll();
  const XModel *rig = obj_.models[0];
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(M(b).quat[i], rig->basePose[b].quat[i], 1e-5) << b;
    ExpectVec(TransOf(M(b)), TransOf(rig->basePose[b]), 1e-4, "base translation");
    EXPECT_NEAR(M(b).transWeight, rig->basePose[b].transWeight, 1e-4);
  }
  // A marked entry survives every later request of the generation.
  obj_.boneMats[2].trans[0] = 999;
  Compute(2);
  ComputeAll();
  EXPECT_EQ(M(2).trans[0], 999);
  // A new generation computes again.
  memory_.NextGeneration();
  memory_.Prepare(&obj_);
  Compute(2);
  EXPECT_NEAR(M(2).trans[0], 20, 1e-4);
  EXPECT_EQ(obj_.skelDoneBits[0], 0xE0000000u);
}

TEST_F(Skeletons, AnimatedBonesComposeUnderTheirParents) {
  Create({{"rig", nullptr}}, true);
  Compute(2);
  // The hip turned 50 degrees about y; the knee keeps its base 90 degrees about z below it.
  const Vec x{1, 0, 0};
  ExpectVec(Turn(M(1), x), {std::cos(Deg(50)), 0, -std::sin(Deg(50))}, 1e-4, "hip x axis");
  ExpectVec(Turn(M(2), x), Turn(M(1), {0, 1, 0}), 1e-4, "knee x axis");
  ExpectVec(TransOf(M(2)), {20 * std::cos(Deg(50)), 0, 10 - 20 * std::sin(Deg(50))}, 1e-3, "knee origin");
}

TEST_F(Skeletons, DuplicatesCarryTheirSourcesEntries) {
  Create({{"rig", nullptr}, {"legs", nullptr}}, true);
  ASSERT_EQ(obj_.boneCount, 6);
  // Only the melded hip (bone 4) asked for: its hierarchy holds its source, bone 1.
  Compute(4);
  EXPECT_EQ(memcmp(&M(4), &M(1), sizeof(dobj_anim_mat_t)), 0);
  // The melded model's own bone hangs from the duplicate exactly as the rig's knee from the hip.
  Compute(5);
  Compute(2);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(M(5).quat[i], M(2).quat[i], 1e-6);
  ExpectVec(TransOf(M(5)), TransOf(M(2)), 1e-5, "melded bone");
}

TEST_F(Skeletons, RootFrameControllersTurnAboutTheAxesOfBoneZero) {
  Create({{"arm", nullptr}}, true);
  uint32_t set[4];
  Want(5, set);
  const float yaw[3] = {0, 90, 0};
  DObjSetBoneRootAngles(5, &obj_, set, yaw);
  DObjCalcSkel(&obj_, set);
  // Bone 0 is turned 90 degrees about x: its vertical axis is the model's -y.
  const Vec up = Turn(M(0), {0, 0, 1});
  ExpectVec(up, {0, -1, 0}, 1e-4, "bone 0 up");
  for (const Vec &v : {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}})
    ExpectVec(Turn(M(5), v), TurnAbout(up, 90, Turn(M(4), v)), 1e-4, "root-frame turn");
  ExpectVec(TransOf(M(5)), {5, 0, 0}, 1e-4, "translation unchanged by the controller");

  // A local controller on the same bone turns about its parent's axes instead.
  memory_.NextGeneration();
  memory_.Prepare(&obj_);
  Want(5, set);
  const float zero[3] = {0, 0, 0};
  DObjSetBoneLocalPose(yaw, 5, &obj_, set, zero);
  DObjCalcSkel(&obj_, set);
  const Vec parentUp = Turn(M(4), {0, 0, 1});
  ExpectVec(Turn(M(5), {1, 0, 0}), TurnAbout(parentUp, 90, Turn(M(4), {1, 0, 0})), 1e-4, "local turn");
}

TEST_F(Skeletons, ControllersActOnlyOnWantedUnposedBones) {
  Create({{"arm", nullptr}}, true);
  uint32_t set[4];
  Want(2, set);
  const float yaw[3] = {0, 45, 0};
  const float offset[3] = {0, 0, 3};
  DObjSetBoneLocalPose(yaw, 4, &obj_, set, offset);  // not wanted
  DObjSetBoneRootAngles(254, &obj_, set, yaw);       // not a bone
  EXPECT_EQ(obj_.animDoneBits[0], 0u);
  DObjSetBoneLocalPose(yaw, 2, &obj_, set, offset);
  DObjSetBoneLocalPose(nullptr, 2, &obj_, set, nullptr);  // already posed: ignored
  DObjCalcSkel(&obj_, set);
  // Bone 2 sits 1 along bone 1's x plus the offset, turned 45 degrees about bone 1's vertical.
  ExpectVec(TransOf(M(2)), {2, -3, 0}, 1e-4, "controlled bone origin");  // bone 1's z is the model's -y
  ExpectVec(Turn(M(2), {1, 0, 0}), TurnAbout(Turn(M(1), {0, 0, 1}), 45, Turn(M(1), {1, 0, 0})), 1e-4,
            "controlled bone axis");
  // Without matrices nothing is written.
  DObjClearSkeleton(&obj_);
  DObjSetBoneLocalPose(yaw, 2, &obj_, set, offset);
  EXPECT_EQ(obj_.animDoneBits[0], 0u);
}

TEST_F(Skeletons, AZeroLocalQuaternionBecomesTheIdentityWithWeightTwo) {
  Create({{"rig", nullptr}}, false);
  DObjWriteBoneLocalPose(0, &obj_, nullptr, nullptr);
  memset(obj_.boneMats[0].quat, 0, sizeof(obj_.boneMats[0].quat));
  Compute(2);
  EXPECT_EQ(M(0).quat[3], 1);
  EXPECT_EQ(M(0).transWeight, 2);
  ExpectVec(TransOf(M(2)), {20, 0, 10}, 1e-4, "child of the identity");
}

TEST_F(Skeletons, BaseMatricesOfLaterModelsGoThroughTheSkeleton) {
  Create({{"rig", nullptr}, {"gun", "j_knee"}, {"legs", nullptr}}, false);
  ASSERT_EQ(obj_.boneCount, 8);
  dobj_anim_mat_t base;
  DObjGetBoneBaseMatrix(&base, &obj_, 4);  // the gun's barrel: 1 along the knee's x
  ExpectVec(TransOf(base), {20, 1, 10}, 1e-4, "barrel origin");
  DObjGetBoneBaseMatrix(&base, &obj_, 3);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(base.quat[i], obj_.models[0]->basePose[2].quat[i], 1e-5);
  // Every bone's base matrix is the skeleton of the unanimated instance.
  ComputeAll();
  for (int b = 0; b < obj_.boneCount; ++b) {
    DObjGetBoneBaseMatrix(&base, &obj_, b);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(base.quat[i], M(b).quat[i], 1e-5) << b;
    ExpectVec(TransOf(base), TransOf(M(b)), 1e-4, "base vs skeleton");
  }
}

// The composition as it was first written, one scalar expression per component: the vector form
// must give the same bits (client and server compute the same poses).
void ReferenceCompose(const dobj_anim_mat_t &P, const float *v, const dobj_anim_mat_t *rootFrame,
                      dobj_anim_mat_t &mat) {
  auto multiply = [](const float *a, const float *b, float *out) {
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
  };
  float q[4];
  if (rootFrame) {
    const float *Q = rootFrame->quat;
    const float conj[4] = {-Q[0], -Q[1], -Q[2], Q[3]};
    float ql[4], qlq[4];
    multiply(Q, mat.quat, ql);
    multiply(ql, conj, qlq);
    multiply(qlq, P.quat, q);
  } else {
    multiply(P.quat, mat.quat, q);
  }
  const float x = P.quat[0], y = P.quat[1], z = P.quat[2], w = P.quat[3], s = P.transWeight;
  const float xx = s * x * x, yy = s * y * y, zz = s * z * z, xy = s * x * y, xz = s * x * z, yz = s * y * z,
              wx = s * w * x, wy = s * w * y, wz = s * w * z;
  mat.trans[0] = P.trans[0] + v[0] * (1 - yy - zz) + v[1] * (xy - wz) + v[2] * (xz + wy);
  mat.trans[1] = P.trans[1] + v[0] * (xy + wz) + v[1] * (1 - xx - zz) + v[2] * (yz - wx);
  mat.trans[2] = P.trans[2] + v[0] * (xz - wy) + v[1] * (yz + wx) + v[2] * (1 - xx - yy);
  memcpy(mat.quat, q, sizeof(q));
  DObjSetTransWeight(&mat);
}

// Every bone of the instance composed in ascending order (no duplicates, no inverse kinematics).
void ReferenceSkeleton(const DObj &obj, dobj_anim_mat_t *mats) {
  const uint8_t *attach = DObjAttachments(&obj);
  int first = 0;
  for (int m = 0; m < obj.modelCount; first += obj.models[m]->numBones, ++m) {
    const XModel *model = obj.models[m];
    for (int local = 0; local < model->numBones; ++local) {
      const int bone = first + local;
      dobj_anim_mat_t &mat = mats[bone];
      const bool rootFrame = (obj.rootFrameBones[bone >> 5] & (0x80000000u >> (bone & 31))) != 0;
      if (local < model->numRootBones) {
        const float v[3] = {mat.trans[0], mat.trans[1], mat.trans[2]};
        if (attach[m] == DOBJ_UNATTACHED) DObjSetTransWeight(&mat);
        else ReferenceCompose(mats[attach[m]], v, rootFrame ? &mats[0] : nullptr, mat);
        continue;
      }
      const int child = local - model->numRootBones;
      const float *o = model->localOffsets + 3 * child;
      const float v[3] = {mat.trans[0] + o[0], mat.trans[1] + o[1], mat.trans[2] + o[2]};
      ReferenceCompose(mats[bone - model->parentOffsets[child]], v, rootFrame ? &mats[0] : nullptr, mat);
    }
  }
}

// Random local poses: quaternions of about the scale (unnormalized sums), offsets and weights.
std::vector<dobj_anim_mat_t> RandomPoses(int count, float scale, uint32_t &seed) {
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
  };
  std::vector<dobj_anim_mat_t> local(count);
  for (auto &m : local) {
    for (float &q : m.quat) q = next() * scale;
    for (float &t : m.trans) t = next() * 10;
    m.transWeight = next();
  }
  return local;
}

// The local poses composed in a new generation (the hierarchies of the bones in asked first, then
// every bone) give the bytes of the scalar form in every entry.
void ExpectScalarBytes(DObj &obj, fixtures::SkelMemory &memory, const std::vector<dobj_anim_mat_t> &local,
                       const uint32_t (&rootFrame)[4], const std::vector<int> &asked, const char *what) {
  uint32_t all[4] = {};
  for (int b = 0; b < obj.boneCount; ++b) all[b >> 5] |= 0x80000000u >> (b & 31);
  memory.NextGeneration();
  memory.Prepare(&obj);
  memcpy(obj.boneMats, local.data(), sizeof(dobj_anim_mat_t) * local.size());
  memcpy(obj.rootFrameBones, rootFrame, sizeof(rootFrame));
  memcpy(obj.animDoneBits, all, sizeof(all));  // the poses above are the local poses
  for (int bone : asked) {
    uint32_t set[4];
    DObjGetHierarchyBits(bone, &obj, set);
    DObjCalcSkel(&obj, set);
  }
  DObjCalcSkel(&obj, all);
  std::vector<dobj_anim_mat_t> expected = local;
  ReferenceSkeleton(obj, expected.data());
  for (int b = 0; b < obj.boneCount; ++b)
    EXPECT_EQ(memcmp(&expected[b], &obj.boneMats[b], sizeof(dobj_anim_mat_t)), 0) << what << " bone " << b;
}

TEST_F(Skeletons, TheCompositionGivesTheBitsOfTheScalarForm) {
  Create({{"arm", nullptr}, {"gun", "b3"}}, false);
  ASSERT_EQ(obj_.boneCount, 8);
  uint32_t seed = 12345;
  const struct {
    const char *what;
    uint32_t rootFrame0;
    float scale;  // of the local quaternions (unnormalized sums)
  } cases[] = {
      {"unit-ish poses", 0, 1},
      {"long sums", 0, 3.5f},
      {"short sums with root-frame bones", 0x0C000000u, 0.02f},
      {"root frame on the attached root", 0x01000000u, 1},
  };
  for (const auto &c : cases) {
    std::vector<dobj_anim_mat_t> local = RandomPoses(obj_.boneCount, c.scale, seed);
    // A zero rotation, negative zeros and an exact identity.
    memset(local[2].quat, 0, sizeof(local[2].quat));
    local[3] = dobj_anim_mat_t{{-0.0f, 0.0f, -0.0f, 1}, {-0.0f, -0.0f, 0}, 0};
    local[5] = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 0}, 0};
    ExpectScalarBytes(obj_, memory_, local, {c.rootFrame0, 0, 0, 0}, {}, c.what);
  }
}

// Groups of the bones of hierarchies given as parent offsets (one per non-root bone).
std::vector<std::array<int, 4>> GroupsOf(int roots, const std::vector<uint8_t> &offsets) {
  std::vector<float> baseOffsets(3 * offsets.size());
  for (size_t i = 0; i < baseOffsets.size(); ++i) baseOffsets[i] = static_cast<float>(i);
  XModelBoneGroup marker;
  memset(&marker, 0xEE, sizeof(marker));
  std::vector<XModelBoneGroup> out(offsets.size() + 1, marker);
  const int count = XModelGroupBones(roots + static_cast<int>(offsets.size()), roots, offsets.data(),
                                     baseOffsets.data(), out.data());
  std::vector<std::array<int, 4>> groups(count);
  for (int g = 0; g < count; ++g) {
    for (int i = 0; i < 4; ++i) {
      const int bone = out[g].bones[i], child = bone - roots;
      groups[g][i] = bone;
      EXPECT_EQ(out[g].parents[i], bone - offsets[child]) << "group " << g << " lane " << i;
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(out[g].offsets[axis][i], baseOffsets[3 * child + axis]);
    }
  }
  EXPECT_EQ(memcmp(&out[count], &marker, sizeof(marker)), 0) << "nothing written past the groups";
  return groups;
}

TEST(BoneGroups, FourIndependentBonesAGroupDeepestChainFirst) {
  using Groups = std::vector<std::array<int, 4>>;
  // A star: eight children of the root fill two groups.
  EXPECT_EQ(GroupsOf(1, {1, 2, 3, 4, 5, 6, 7, 8}), (Groups{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  // A chain: one bone a group, the rest of the group repeating it.
  EXPECT_EQ(GroupsOf(1, {1, 1, 1}), (Groups{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}));
  // A chain of four under the root (bones 1-4) and three leaves (5-7): the chain's head goes first
  // and the leaves fill its group, so the skeleton takes no more steps than the chain is long.
  EXPECT_EQ(GroupsOf(1, {1, 1, 1, 1, 5, 6, 7}), (Groups{{1, 5, 6, 7}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}}));
  // Two roots; a child waits for its parent's group even when there is room beside it.
  EXPECT_EQ(GroupsOf(2, {2, 2, 1, 3, 5}), (Groups{{2, 3, 6, 2}, {4, 5, 4, 4}}));
  // Parent offsets that do not lead to an earlier bone: no groups (bone by bone, as read).
  EXPECT_TRUE(GroupsOf(1, {1, 0, 1}).empty());
  EXPECT_TRUE(GroupsOf(1, {1, 3}).empty());
  EXPECT_TRUE(GroupsOf(3, {}).empty());
}

// A wide rig of 2 roots and 58 children (chains and fans, parents drawn at random).
modelwriter::Model Bush() {
  modelwriter::Model m;
  uint32_t seed = 777;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 60; ++i) {
    modelwriter::Bone b;
    b.name = "n" + std::to_string(i);
    b.parent = i < 2 ? -1 : next() % 3 == 0 ? i - 1 : static_cast<int>(next() % i);
    b.offset = {static_cast<float>(next() % 9) - 4, static_cast<float>(next() % 7) - 3, 2.5f};
    b.rotation = {static_cast<int16_t>(next() % 9000), 0, static_cast<int16_t>(next() % 5000)};
    m.bones.push_back(b);
  }
  m.lods[0].surfsName = "bush";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

void Skeletons::CreateBushRig() {
  fixtures::WriteModel("bush", Bush());
  Create({{"bush", nullptr}, {"arm", "n17"}, {"gun", "b4"}}, false);
}

TEST_F(Skeletons, WideRigsComposedInGroupsGiveTheBitsOfTheScalarForm) {
  CreateBushRig();
  ASSERT_EQ(obj_.boneCount, 68);
  // Every child bone in exactly one group, its parent a root or in an earlier group.
  const XModel *bush = obj_.models[0];
  ASSERT_GT(bush->numBoneGroups, 0);
  EXPECT_LE(bush->numBoneGroups, 20);  // 58 children: at least 15 groups, and few short ones
  std::vector<int> groupOf(bush->numBones, -1);
  for (int g = 0; g < bush->numBoneGroups; ++g) {
    for (int i = 0; i < 4; ++i) {
      const int bone = bush->boneGroups[g].bones[i];
      ASSERT_GE(bone, bush->numRootBones);
      ASSERT_LT(bone, bush->numBones);
      if (i && bone == bush->boneGroups[g].bones[0]) continue;
      EXPECT_EQ(groupOf[bone], -1) << "bone " << bone << " twice";
      groupOf[bone] = g;
      const int parent = bone - bush->parentOffsets[bone - bush->numRootBones];
      if (parent >= bush->numRootBones) {
        EXPECT_LT(groupOf[parent], g) << "bone " << bone;
      }
    }
  }
  for (int b = bush->numRootBones; b < bush->numBones; ++b) EXPECT_GE(groupOf[b], 0) << "bone " << b;

  uint32_t seed = 4242;
  const struct {
    const char *what;
    uint32_t rootFrame[4];
    std::vector<int> asked;  // bones whose hierarchies are asked for before the whole
    float scale;
  } cases[] = {
      {"every bone at once", {}, {}, 1},
      {"long sums with root-frame bones in some groups", {0x0F00F00Fu, 0x00000F00u}, {}, 3.5f},
      {"hierarchies one by one, then the rest", {}, {41, 7, 59, 23, 64, 30}, 0.5f},
      {"partial groups and root-frame bones", {0x30000003u, 0x80000000u}, {12, 50, 66}, 1},
  };
  for (const auto &c : cases) {
    std::vector<dobj_anim_mat_t> local = RandomPoses(obj_.boneCount, c.scale, seed);
    // Zero rotations (one of them a parent), negative zeros and an exact identity.
    for (int b : {3, 20, 33}) memset(local[b].quat, 0, sizeof(local[b].quat));
    local[9] = dobj_anim_mat_t{{-0.0f, 0.0f, -0.0f, 1}, {-0.0f, -0.0f, 0}, 0};
    local[45] = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 0}, 0};
    ExpectScalarBytes(obj_, memory_, local, c.rootFrame, c.asked, c.what);
  }
}

// Rotations of zero length in some lanes of a group and not in others: exact zeros, negative
// zeros, and sums whose squares underflow to zero (the length is zero though no component is),
// alone and as parents, every bone at once and hierarchy by hierarchy.
TEST_F(Skeletons, ZeroLengthRotationsInPartOfAGroupGiveTheBitsOfTheScalarForm) {
  CreateBushRig();
  ASSERT_EQ(obj_.boneCount, 68);
  const XModel *bush = obj_.models[0];
  ASSERT_GT(bush->numBoneGroups, 3);
  uint32_t seed = 99;
  for (int lanes = 1; lanes < 16; ++lanes) {
    std::vector<dobj_anim_mat_t> local = RandomPoses(obj_.boneCount, 1, seed);
    // The lanes of the mask in the first groups; each kind in turn.
    for (int g = 0; g < 4; ++g) {
      for (int lane = 0; lane < 4; ++lane) {
        if (!(lanes & (1 << lane))) continue;
        float *q = local[bush->boneGroups[g].bones[lane]].quat;
        switch ((g + lane) % 3) {
          case 0: q[0] = q[1] = q[2] = q[3] = 0; break;
          case 1: q[0] = -0.0f, q[1] = 0, q[2] = -0.0f, q[3] = -0.0f; break;
          default: for (int i = 0; i < 4; ++i) q[i] *= 1e-24f; break;  // squares below the smallest float
        }
      }
    }
    const std::vector<int> asked = lanes % 2 ? std::vector<int>{} : std::vector<int>{31, 5, 60};
    ExpectScalarBytes(obj_, memory_, local, {}, asked, ("lanes " + std::to_string(lanes)).c_str());
  }
}

// A rig of 2 roots and four parallel chains of 14 (a comb): after the first, every group's
// parents are the bones of the group before.
modelwriter::Model Comb() {
  modelwriter::Model m;
  for (int i = 0; i < 58; ++i) {
    modelwriter::Bone b;
    b.name = "c" + std::to_string(i);
    b.parent = i < 2 ? -1 : i < 6 ? i % 2 : i - 4;
    b.offset = {static_cast<float>(i % 5) - 2, 1.5f, static_cast<float>(i % 3)};
    b.rotation = {static_cast<int16_t>(i * 300), static_cast<int16_t>(i * 77), 0};
    m.bones.push_back(b);
  }
  m.lods[0].surfsName = "comb";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

// A group says it is chained exactly when every lane's parent is a bone of the group before, and
// names that bone's lane there.
void ExpectChainsOf(const XModel *model) {
  for (int g = 0; g < model->numBoneGroups; ++g) {
    const XModelBoneGroup &group = model->boneGroups[g];
    bool every = g > 0;
    for (int lane = 0; lane < 4; ++lane) {
      bool found = false;
      for (int before = 0; g > 0 && before < 4; ++before)
        found = found || model->boneGroups[g - 1].bones[before] == group.parents[lane];
      every = every && found;
      if (group.chained) {
        EXPECT_EQ(model->boneGroups[g - 1].bones[group.previousLanes[lane]], group.parents[lane])
            << "group " << g << " lane " << lane;
      }
    }
    EXPECT_EQ(group.chained != 0, every) << "group " << g;
  }
}

TEST(BoneGroups, ChainedGroupsNameTheirParentsLanesInTheGroupBefore) {
  std::vector<uint8_t> comb(56), fan(40), chain(30);
  for (int i = 0; i < 56; ++i) comb[i] = static_cast<uint8_t>(i < 4 ? 2 + i - i % 2 : 4);
  for (int i = 0; i < 40; ++i) fan[i] = static_cast<uint8_t>(i < 8 ? 1 + i : 8);
  for (int i = 0; i < 30; ++i) chain[i] = 1;
  for (const auto *offsets : {&comb, &fan, &chain}) {
    const int roots = offsets == &comb ? 2 : 1;
    std::vector<float> base(3 * offsets->size(), 1.0f);
    std::vector<XModelBoneGroup> groups(offsets->size());
    XModel model{};
    model.numRootBones = static_cast<uint8_t>(roots);
    model.numBones = static_cast<uint8_t>(roots + offsets->size());
    model.numBoneGroups = XModelGroupBones(model.numBones, roots, offsets->data(), base.data(), groups.data());
    model.boneGroups = groups.data();
    ASSERT_GT(model.numBoneGroups, 1);
    ExpectChainsOf(&model);
    int chained = 0;
    for (int g = 0; g < model.numBoneGroups; ++g) chained += groups[g].chained;
    // The comb's and the chain's groups after the first all take their parents from the one before;
    // the fan's first groups do not.
    if (offsets != &fan) EXPECT_EQ(chained, model.numBoneGroups - 1);
    else EXPECT_LT(chained, model.numBoneGroups - 1);
  }
}

// The AVX form (where the processor has it) and the SSE2 form each give the bytes of the scalar
// form: rigs of chained groups and of scattered ones, an attached model, partial requests,
// zero-length rotations in some lanes.
TEST_F(Skeletons, BothCompositionFormsGiveTheBitsOfTheScalarForm) {
  fixtures::WriteModel("bush", Bush());
  fixtures::WriteModel("comb", Comb());
  Create({{"arm", nullptr}, {"comb", "b3"}, {"bush", "c40"}}, false);
  ASSERT_EQ(obj_.boneCount, 6 + 58 + 60);
  int chained = 0;
  for (int m = 1; m < 3; ++m) {
    ExpectChainsOf(obj_.models[m]);
    for (int g = 0; g < obj_.models[m]->numBoneGroups; ++g) chained += obj_.models[m]->boneGroups[g].chained;
  }
  ASSERT_GE(chained, 12);
  const bool was = xskel::UseAvx(true);
  for (const bool avx : {false, true}) {
    if (avx && !xskel::HaveAvx()) {
      printf("no AVX on this processor: the SSE2 form only\n");
      continue;
    }
    xskel::UseAvx(avx);
    uint32_t seed = avx ? 31 : 17;
    const struct {
      const char *what;
      uint32_t rootFrame[4];
      std::vector<int> asked;
      float scale;
    } cases[] = {
        {"every bone at once", {}, {}, 1},
        {"long sums", {}, {}, 3.5f},
        {"short sums, hierarchies first", {}, {70, 12, 100, 33}, 0.02f},
        {"root-frame bones", {0x00F00000u, 0x0000F000u, 0x0F000000u}, {}, 1},
    };
    for (const auto &c : cases) {
      std::vector<dobj_anim_mat_t> local = RandomPoses(obj_.boneCount, c.scale, seed);
      // Zero-length rotations in some lanes of the comb's groups: exact zeros, negative zeros,
      // squares that underflow; one of each is a parent.
      for (int b : {9, 20, 35}) memset(local[b].quat, 0, sizeof(local[b].quat));
      for (int b : {14, 41}) local[b].quat[0] = -0.0f, local[b].quat[1] = local[b].quat[2] = local[b].quat[3] = 0;
      for (int b : {26, 50})
        for (float &q : local[b].quat) q *= 1e-24f;
      ExpectScalarBytes(obj_, memory_, local, c.rootFrame, c.asked,
                        (std::string(avx ? "AVX: " : "SSE2: ") + c.what).c_str());
    }
  }
  xskel::UseAvx(was);
}

// Client-side requests as the client game and the renderer's workers make them: under the spin
// lock, the owner's memory step, the done test, the hierarchy, a controller, the skeleton.
TEST_F(Skeletons, WorkerThreadsAskingForOneInstanceAtOnce) {
  Create({{"rig", nullptr}, {"gun", "j_knee"}, {"legs", nullptr}}, true);
  const float yaw[3] = {0, 30, 0};
  auto request = [&](int bone, dobj_anim_mat_t *out) {
    DObjLockSkel(&obj_);
    memory_.Prepare(&obj_);
    if (!(obj_.skelDoneBits[bone >> 5] & (0x80000000u >> (bone & 31)))) {
      uint32_t set[4];
      DObjGetHierarchyBits(bone, &obj_, set);
      DObjSetBoneLocalPose(yaw, 1, &obj_, set, nullptr);
      DObjCalcSkel(&obj_, set);
    }
    *out = obj_.boneMats[bone];
    DObjUnlockSkel(&obj_);
  };
  std::vector<dobj_anim_mat_t> expected(obj_.boneCount);
  for (int b = 0; b < obj_.boneCount; ++b) request(b, &expected[b]);

  constexpr int kThreads = 4, kRequests = 400;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        const int bone = (i * 5 + t * 3) % obj_.boneCount;
        dobj_anim_mat_t got;
        request(bone, &got);
        if (memcmp(&got, &expected[bone], sizeof(got)) != 0) ++mismatches;
      }
    });
  }
  // New generations start while the workers ask.
  for (int g = 0; g < 20; ++g) {
    memory_.NextGeneration();
    std::this_thread::yield();
  }
  for (std::thread &w : workers) w.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(obj_.skelLock.load(), 0u);
}

}  // namespace
