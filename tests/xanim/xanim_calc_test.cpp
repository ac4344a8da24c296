// Pose arithmetic of the evaluation and the bone-matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"

namespace {

dobj_anim_mat_t Pose(float x, float y, float z, float w, float tx = 0, float ty = 0, float tz = 0, float s = 1) {
  return dobj_anim_mat_t{{x, y, z, w}, {tx, ty, tz}, s};
}
float Deg(float d) { return d * 3.14159265f / 180; }
// The rotation angle of a quaternion of any length, in degrees.
float AngleOf(const float *q) {
  return 2 * std::atan2(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), q[3]) * 180 / 3.14159265f;
}

TEST(PoseArithmetic, ReciprocalSquareRootIsCloseAndDeterministic) {
  for (float x : {0.25f, 1.0f, 2.0f, 4.0f, 1000.0f}) EXPECT_NEAR(XAnimRsqrt(x) * std::sqrt(x), 1.0f, 2e-3) << x;
  EXPECT_EQ(XAnimRsqrt(4), XAnimRsqrt(4));
}

TEST(PoseArithmetic, TwoOpposedContributorsGiveTheBaseDirectionAndAverageOffset) {
  const uint32_t skip[4] = {};
  dobj_anim_mat_t out{};
  const dobj_anim_mat_t a = Pose(0, 0, std::sin(Deg(15)), std::cos(Deg(15)), 2, 0, 0);
  const dobj_anim_mat_t b = Pose(0, 0, -std::sin(Deg(15)), std::cos(Deg(15)), 4, 0, 0);
  XAnimAddWeighted(&a, 0.5f, 1, skip, &out);
  XAnimAddWeighted(&b, 0.5f, 1, skip, &out);
  XAnimNormalize(1, skip, &out);
  EXPECT_NEAR(out.quat[2], 0, 1e-6);
  EXPECT_GT(out.quat[3], 0);
  EXPECT_NEAR(out.trans[0], 3, 1e-5);
  EXPECT_NEAR(out.transWeight, 1, 1e-6);
}

TEST(PoseArithmetic, HalfWeightAdditiveTurnsAboutHalfway) {
  const uint32_t skip[4] = {};
  dobj_anim_mat_t base = Pose(0, 0, 0, 1, 1, 1, 1);
  const dobj_anim_mat_t turn = Pose(std::sin(Deg(20)), 0, 0, std::cos(Deg(20)), 2, 0, 0);
  XAnimApplyAdditive(&turn, &base, 0.5f, 1, skip);
  EXPECT_NEAR(AngleOf(base.quat), 20, 0.5);
  EXPECT_NEAR(base.trans[0], 2, 1e-6);  // translation adds with the weight; its weight stays
  EXPECT_EQ(base.transWeight, 1);
}

TEST(PoseArithmetic, ScaleToWeightAndSkippedBones) {
  uint32_t skip[4] = {0x80000000u >> 1, 0, 0, 0};  // bone 1
  dobj_anim_mat_t poses[2] = {Pose(0, 0, 3, 4, 2, 4, 6, 2), Pose(0, 0, 3, 4, 2, 4, 6, 2)};
  XAnimScaleToWeight(poses, 0.5f, 2, skip);
  EXPECT_NEAR(std::sqrt(poses[0].quat[2] * poses[0].quat[2] + poses[0].quat[3] * poses[0].quat[3]), 0.5f, 1e-3);
  EXPECT_NEAR(poses[0].trans[0], 0.5f, 1e-6);
  EXPECT_EQ(poses[0].transWeight, 0.5f);
  EXPECT_EQ(poses[1].quat[3], 4);
  EXPECT_EQ(poses[1].transWeight, 2);
}

// The passes over bone sets (four bones side by side) against the passes over every bone past a
// skip set (one bone at a time, the scalar form): the same bytes in every record.
TEST(PoseArithmetic, SetPassesGiveTheBytesOfTheScalarPasses) {
  constexpr int kCount = 128;
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
  };
  auto records = [&](float scale) {
    std::vector<dobj_anim_mat_t> r(kCount);
    for (auto &m : r) {
      for (float &q : m.quat) q = next() * scale;
      for (float &t : m.trans) t = next() * 20;
      m.transWeight = next() * 2;
    }
    // Zero rotations and weights, negative zeros, and a rotation whose length squared underflows.
    for (int b : {0, 5, 33, 70}) memset(r[b].quat, 0, sizeof(r[b].quat));
    for (int b : {1, 5, 34, 71}) r[b].transWeight = 0;
    r[2] = dobj_anim_mat_t{{-0.0f, 0, -0.0f, -0.0f}, {-0.0f, 1, 0}, -0.0f};
    r[3].quat[0] = 1e-30f, r[3].quat[1] = r[3].quat[2] = r[3].quat[3] = 0;
    // Weights of exactly one: four side by side and one among others.
    for (int b : {8, 9, 10, 11, 13}) r[b].transWeight = 1;
    return r;
  };
  const struct {
    const char *what;
    uint32_t set[4];
  } sets[] = {
      {"one bone", {0x20000000u, 0, 0, 0}},
      {"three bones across words", {0x80000000u, 0x00000001u, 0, 0x40000000u}},
      {"the zero records and their neighbours", {0xF8000000u, 0x40000000u, 0x30000000u, 0}},
      {"every bone but 127", {~0u, ~0u, ~0u, ~1u}},
      {"the weights of one and their neighbours", {0x00FF0000u, 0, 0, 0}},
      {"every other bone", {0xAAAAAAAAu, 0x55555555u, 0xAAAAAAAAu, 0x55555554u}},
      // Four bones in a row of one word go together; three do not.
      {"three bones in a row", {0x0E000000u, 0, 0, 0}},
      {"rows of four at a word's ends, three, then four after them", {0xF000000Fu, 0xE0000000u, 0x0F000000u, 0}},
  };
  for (const auto &c : sets) {
    uint32_t skip[4];
    for (int i = 0; i < 4; ++i) skip[i] = ~c.set[i];
    for (float scale : {1.0f, 0.01f, 40.0f}) {
      const std::vector<dobj_anim_mat_t> from = records(scale), into = records(scale * 2);
      auto expectSame = [&](const std::vector<dobj_anim_mat_t> &a, const std::vector<dobj_anim_mat_t> &b,
                            const char *pass) {
        for (int bone = 0; bone < kCount; ++bone)
          EXPECT_EQ(memcmp(&a[bone], &b[bone], sizeof(dobj_anim_mat_t)), 0)
              << pass << ", " << c.what << ", scale " << scale << ", bone " << bone;
      };
      std::vector<dobj_anim_mat_t> bySet = into, byBone = into;
      xloose::XAnimNormalizeBones(c.set, bySet.data(), nullptr);
      XAnimNormalize(kCount, skip, byBone.data());
      expectSame(bySet, byBone, "normalize");
      bySet = byBone = into;
      xloose::XAnimScaleBonesToWeight(bySet.data(), 0.7f, c.set);
      XAnimScaleToWeight(byBone.data(), 0.7f, kCount, skip);
      expectSame(bySet, byBone, "scale to weight");
      for (float weight : {0.7f, 0.0f}) {
        bySet = byBone = into;
        xloose::XAnimScaleNormalizeBones(bySet.data(), weight, c.set, nullptr);
        XAnimScaleToWeight(byBone.data(), weight, kCount, skip);
        XAnimNormalize(kCount, skip, byBone.data());
        expectSame(bySet, byBone, "scale to weight and normalize");
      }
      // The passes that pad the bones outside a layer with its translation step, against the
      // scalar passes and then the additive step of cleared records over those bones alone.
      const uint32_t thirds[4] = {0x24924924u, 0x92492492u, 0x49249249u, 0x24924924u};
      const std::vector<dobj_anim_mat_t> zeros(kCount);
      for (float w : {0.6f, -0.6f, 0.0f}) {
        const xloose::LayerPad pad{{thirds[0], thirds[1], thirds[2], thirds[3]}, w};
        uint32_t padSkip[4];
        for (int i = 0; i < 4; ++i) padSkip[i] = ~(c.set[i] & thirds[i]);
        std::vector<dobj_anim_mat_t> start = into;
        for (int b : {2, 12, 13, 14, 15, 40}) start[b].trans[0] = start[b].trans[2] = -0.0f;
        bySet = byBone = start;
        xloose::XAnimNormalizeBones(c.set, bySet.data(), &pad);
        XAnimNormalize(kCount, skip, byBone.data());
        XAnimApplyAdditive(zeros.data(), byBone.data(), w, kCount, padSkip);
        expectSame(bySet, byBone, "normalize, padded");
        bySet = byBone = start;
        xloose::XAnimScaleNormalizeBones(bySet.data(), 0.7f, c.set, &pad);
        XAnimScaleToWeight(byBone.data(), 0.7f, kCount, skip);
        XAnimNormalize(kCount, skip, byBone.data());
        XAnimApplyAdditive(zeros.data(), byBone.data(), w, kCount, padSkip);
        expectSame(bySet, byBone, "scale to weight and normalize, padded");
        bySet = byBone = start;
        xloose::XAnimAddWeightedNormalizeBones(from.data(), 0.3f, c.set, bySet.data(), &pad);
        XAnimAddWeighted(from.data(), 0.3f, kCount, skip, byBone.data());
        XAnimNormalize(kCount, skip, byBone.data());
        XAnimApplyAdditive(zeros.data(), byBone.data(), w, kCount, padSkip);
        expectSame(bySet, byBone, "weighted add and normalize, padded");
        // Onto cleared records, with weights whose sum 0 + weight is zero or negative.
        for (float weight : {0.3f, 0.0f, -0.0f, -0.3f}) {
          bySet = byBone = zeros;
          xloose::XAnimAddWeightedNormalizeClearedBones(start.data(), weight, c.set, bySet.data(), &pad);
          XAnimAddWeighted(start.data(), weight, kCount, skip, byBone.data());
          XAnimNormalize(kCount, skip, byBone.data());
          XAnimApplyAdditive(zeros.data(), byBone.data(), w, kCount, padSkip);
          expectSame(bySet, byBone, "weighted add and normalize onto cleared records, padded");
        }
        // The layer's own bones alone.
        bySet = byBone = start;
        xloose::XAnimApplyAdditiveLayerBones(from.data(), bySet.data(), w, c.set);
        XAnimApplyAdditive(from.data(), byBone.data(), w, kCount, skip);
        expectSame(bySet, byBone, "the layer's bones");
      }
      bySet = byBone = into;
      xloose::XAnimAddWeightedBones(from.data(), 0.3f, c.set, bySet.data());
      XAnimAddWeighted(from.data(), 0.3f, kCount, skip, byBone.data());
      expectSame(bySet, byBone, "weighted add");
      // The fused weighted add and normalize against the two passes, with a record whose weights
      // sum to exactly zero (left as the add made it).
      bySet = byBone = into;
      bySet[6].transWeight = byBone[6].transWeight = -0.3f;
      xloose::XAnimAddWeightedNormalizeBones(from.data(), 0.3f, c.set, bySet.data(), nullptr);
      XAnimAddWeighted(from.data(), 0.3f, kCount, skip, byBone.data());
      XAnimNormalize(kCount, skip, byBone.data());
      expectSame(bySet, byBone, "weighted add and normalize");
      bySet = byBone = into;
      xloose::XAnimApplyAdditiveBones(from.data(), bySet.data(), 0.6f, c.set, kCount, skip);
      XAnimApplyAdditive(from.data(), byBone.data(), 0.6f, kCount, skip);
      expectSame(bySet, byBone, "additive");
      // An instance of 45 bones: nothing at or past its count changes.
      const uint32_t below45[4] = {c.set[0], c.set[1] & 0xFFF80000u, 0, 0};
      bySet = byBone = into;
      xloose::XAnimApplyAdditiveBones(from.data(), bySet.data(), 0.6f, below45, 45, skip);
      XAnimApplyAdditive(from.data(), byBone.data(), 0.6f, 45, skip);
      expectSame(bySet, byBone, "additive below 45");
      // Reading only the layer's records: from's others (left as they were) count as zero records.
      std::vector<dobj_anim_mat_t> cleared = from;
      for (int bone = 0; bone < kCount; ++bone)
        if (!(c.set[bone >> 5] & (0x80000000u >> (bone & 31)))) cleared[bone] = dobj_anim_mat_t{};
      const uint32_t none[4] = {};
      for (float w : {0.6f, -0.6f}) {
        bySet = byBone = into;
        bySet[7].trans[1] = byBone[7].trans[1] = -0.0f;
        xloose::XAnimApplyAdditiveLayer(from.data(), bySet.data(), w, c.set, 45, none);
        xloose::XAnimApplyAdditiveBones(cleared.data(), byBone.data(), w, c.set, 45, none);
        expectSame(bySet, byBone, "additive layer");
      }
    }
  }
}

TEST(BoneMatrices, HalfAngleQuaternions) {
  const struct {
    float angles[3];
    float quat[4];
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{0, 90, 0}, {0, 0, 0.7071068f, 0.7071068f}},
      {{90, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}},
      {{0, 0, 90}, {0.7071068f, 0, 0, 0.7071068f}},
  };
  for (const auto &c : cases) {
    float q[4];
    AnglesToQuatHalfAngle(c.angles, q);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.quat[i], 1e-6) << c.angles[0] << " " << c.angles[1] << " " << i;
  }
}

TEST(BoneMatrices, ZeroQuaternionAndInverse) {
  dobj_anim_mat_t zero = Pose(0, 0, 0, 0);
  DObjSetTransWeight(&zero);
  EXPECT_EQ(zero.quat[3], 1);
  EXPECT_EQ(zero.transWeight, 2);

  // 90 degrees about z, not unit length, at (1, 2, 3).
  dobj_anim_mat_t bone = Pose(0, 0, 2, 2, 1, 2, 3);
  DObjSetTransWeight(&bone);
  EXPECT_FLOAT_EQ(bone.transWeight, 0.25f);
  const float point[3] = {1, 5, 3};  // three units along the bone's x axis (model y)
  float local[3];
  DObjTransformPointToBone(&bone, point, local);
  EXPECT_NEAR(local[0], 3, 1e-5);
  EXPECT_NEAR(local[1], 0, 1e-5);
  EXPECT_NEAR(local[2], 0, 1e-5);
  float inv[4][3];
  AnimMatToInverseMatrix43(&bone, inv);
  for (int i = 0; i < 3; ++i) {
    const float v = point[0] * inv[0][i] + point[1] * inv[1][i] + point[2] * inv[2][i] + inv[3][i];
    EXPECT_NEAR(v, local[i], 1e-5) << i;
  }
}

}  // namespace
