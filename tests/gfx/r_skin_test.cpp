/*
 * Checks the skinning of packed vertices, from packing a normal and building one bone matrix up to
 * running a whole job. Pose and Vertex make single inputs; WeightedRig and RigidRig fill a Rig
 * from a seeded generator. The same rig then goes through the scalar and the SIMD functions, which
 * must agree byte for byte. Smaller hand-made surfaces pin the weight ends, the cached normals,
 * clamping and the stop at a surface's last vertex.
 */
#include "gfx/r_skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
// The quaternion need not have unit length: transWeight carries 2 / |q|^2, which makes up for it.
// For (0, 0, 0, 1) it is 2, for (0, 0, 0, 2) it is 0.5. A zero quaternion would divide by zero, so
// callers must not pass one.
dobj_anim_mat_t Pose(const float *q, const float *t) {
  dobj_anim_mat_t m{};
  float len2 = 0;
  for (int i = 0; i < 4; ++i) m.quat[i] = q[i], len2 += q[i] * q[i];
  for (int i = 0; i < 3; ++i) m.trans[i] = t[i];
  m.transWeight = 2.0f / len2;
  return m;
}
dobj_anim_mat_t Identity() {
  const float q[4] = {0, 0, 0, 1}, t[3] = {0, 0, 0};
  return Pose(q, t);
}
GfxPackedVertex Vertex(float x, float y, float z, uint32_t normal, uint32_t tangent) {
  GfxPackedVertex v{};
  v.xyz[0] = x, v.xyz[1] = y, v.xyz[2] = z;
  v.binormalSign = -1.0f;
  v.color[0] = 1, v.color[1] = 2, v.color[2] = 3, v.color[3] = 4;
  v.texCoord = 0x12345678u;
  v.normal = normal;
  v.tangent = tangent;
  return v;
}
}  // namespace

TEST(RSkin, PackedUnitVectorsRoundTripAndClamp) {
  const float up[3] = {0, 0, 1};
  const uint32_t packed = R_PackUnitVec(up);
  // A component c is stored as c * 127 + 127, so 0 gives 127 and 1 gives 254, with x in the lowest
  // byte. The top byte is 63 in both vectors tested here.
  EXPECT_EQ(packed, 127u | (127u << 8) | (254u << 16) | (63u << 24));
  float back[3];
  R_UnpackUnitVec(packed, back);
  EXPECT_FLOAT_EQ(back[0], 0.0f);
  EXPECT_FLOAT_EQ(back[2], 1.0f);
  // Out of range components clamp instead of wrapping.
  const float wild[3] = {-3.0f, 3.0f, -1.0f};
  // -3 would come to -254 and 3 to 508, which are held at 0 and 255; -1 lands on 0 without
  // clamping.
  EXPECT_EQ(R_PackUnitVec(wild), 0u | (255u << 8) | (0u << 16) | (63u << 24));

  // Under an identity matrix the normal and every copied field survive unchanged.
  gfx_skin_matrix_t identity;
  const dobj_anim_mat_t id = Identity();
  R_BuildSkinMatrix(id, id, &identity);
  const GfxPackedVertex in = Vertex(1, 2, 3, packed, packed);
  GfxPackedVertex out{};
  R_SkinVertex(identity, &out, in);
  EXPECT_EQ(memcmp(&in, &out, sizeof(in)), 0);
}

TEST(RSkin, SkinMatrixUndoesTheBasePose) {
  // A bone whose base pose is a quarter turn about z at (10, 0, 0): posed where it rests, points
  // stay where they are; posed at the identity, a bind-space point comes out at its bone-local spot.
  const float s = std::sqrt(0.5f);
  const float q[4] = {0, 0, s, s}, t[3] = {10, 0, 0};
  const dobj_anim_mat_t base = Pose(q, t);
  gfx_skin_matrix_t rest;
  R_BuildSkinMatrix(base, base, &rest);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(rest.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << c;
  gfx_skin_matrix_t toIdentity;
  // The order is pose, then base pose. Swapped, the point below would come out at (9, 10, 0).
  R_BuildSkinMatrix(Identity(), base, &toIdentity);
  const GfxPackedVertex in = Vertex(10, 1, 0, 0x3F7F7F7Fu, 0x3F7F7F7Fu);
  GfxPackedVertex out{};
  R_SkinVertex(toIdentity, &out, in);
  // Bind-space (10, 1, 0) is local (1, 0, 0) of the bone (its local x maps to world y).
  EXPECT_NEAR(out.xyz[0], 1.0f, 1e-5f);
  EXPECT_NEAR(out.xyz[1], 0.0f, 1e-5f);
  EXPECT_NEAR(out.xyz[2], 0.0f, 1e-5f);
}

namespace {
// The surface keeps raw pointers into verts, blend and lists, so it is filled in after those
// vectors stop growing. A copied rig would still point into the original's arrays.
struct Rig {
  std::vector<GfxPackedVertex> verts;
  std::vector<uint16_t> blend;
  std::vector<XRigidVertList> lists;
  XSurface surface{};
  std::vector<gfx_skin_matrix_t> matrices;
};

uint32_t RandomPacked(std::mt19937 &rng) {
  std::uniform_real_distribution<float> d(-1, 1);
  float v[3] = {d(rng), d(rng), d(rng)};
  // The added 1e-3 keeps an all-zero draw from dividing by zero.
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-3f;
  for (float &c : v) c /= len;
  return R_PackUnitVec(v);
}

void RandomMatrices(std::mt19937 &rng, Rig &rig, int bones) {
  std::uniform_real_distribution<float> d(-1, 1), t(-50, 50);
  rig.matrices.resize(bones);
  for (int b = 0; b < bones; ++b) {
    // Adding 2 puts w between 1 and 3, so the quaternion cannot be zero and Pose can divide by its
    // squared length.
    const float q1[4] = {d(rng), d(rng), d(rng), d(rng) + 2}, t1[3] = {t(rng), t(rng), t(rng)};
    const float q2[4] = {d(rng), d(rng), d(rng), d(rng) + 2}, t2[3] = {t(rng), t(rng), t(rng)};
    R_BuildSkinMatrix(Pose(q1, t1), Pose(q2, t2), &rig.matrices[b]);
  }
}

// A weighted surface with 1..4 influences per vertex class, `per` vertices each.
void WeightedRig(std::mt19937 &rng, Rig &rig, int bones, int per) {
  // Weights are in steps of 1/65,536. A four-bone vertex draws three of them, at most 60,000
  // together, so a positive share is left for its first bone.
  std::uniform_int_distribution<int> bone(0, bones - 1), weight(0, 20000);
  std::uniform_real_distribution<float> p(-100, 100);
  RandomMatrices(rng, rig, bones);
  for (int k = 0; k < 4; ++k) {
    rig.surface.blendInfo.counts[k] = static_cast<int16_t>(per);
    for (int i = 0; i < per; ++i) {
      rig.verts.push_back(Vertex(p(rng), p(rng), p(rng), RandomPacked(rng), RandomPacked(rng)));
      // A vertex takes 1 + 2k entries: its first bone, then a bone and a weight for each further
      // influence. Bones are byte offsets in steps of 64, the size of a 4 x 4 float matrix, so
      // bone 3 is 192.
      rig.blend.push_back(static_cast<uint16_t>(bone(rng) * 64));
      for (int w = 0; w < k; ++w) {
        rig.blend.push_back(static_cast<uint16_t>(bone(rng) * 64));
        rig.blend.push_back(static_cast<uint16_t>(weight(rng)));
      }
    }
  }
  rig.surface.deformed = 1;
  rig.surface.vertCount = static_cast<uint16_t>(rig.verts.size());
  rig.surface.verts = rig.verts.data();
  rig.surface.blendInfo.blendData = rig.blend.data();
}

void RigidRig(std::mt19937 &rng, Rig &rig, int bones, int groups, int per) {
  std::uniform_real_distribution<float> p(-100, 100);
  RandomMatrices(rng, rig, bones);
  for (int g = 0; g < groups; ++g) {
    // Runs lie back to back in verts, so a list's vertices start where the previous counts end.
    // The bone wraps when there are more groups than bones; 5 bones and 4 groups give offsets 0,
    // 64, 128 and 192.
    rig.lists.push_back({static_cast<uint16_t>((g % bones) * 64), static_cast<uint16_t>(per), 0, 0, nullptr});
    for (int i = 0; i < per; ++i) rig.verts.push_back(Vertex(p(rng), p(rng), p(rng), RandomPacked(rng), RandomPacked(rng)));
  }
  rig.surface.vertCount = static_cast<uint16_t>(rig.verts.size());
  rig.surface.verts = rig.verts.data();
  rig.surface.numRigidLists = groups;
  rig.surface.rigidLists = rig.lists.data();
}
}  // namespace

TEST(RSkin, TwoInfluencesAtTheWeightEnds) {
  std::mt19937 rng(7);
  Rig rig;
  RandomMatrices(rng, rig, 2);
  const GfxPackedVertex v = Vertex(3, -4, 5, RandomPacked(rng), RandomPacked(rng));
  GfxPackedVertex first{}, second{};
  R_SkinVertex(rig.matrices[0], &first, v);
  R_SkinVertex(rig.matrices[1], &second, v);
  // Weight 0 must reproduce the first bone exactly. At 65,535 the second bone is still 1/65,536
  // short of full weight; the two positions lie at most about 361 units apart, so the miss stays
  // below 0.006, inside the tolerance of 0.01.
  struct Case {
    uint16_t weight;
    const GfxPackedVertex *expect;
    float tolerance;
  } cases[] = {{0, &first, 0.0f}, {65535, &second, 1e-2f}};  // 65,536 does not fit the 16-bit stream
  for (const Case &c : cases) {
    uint16_t blend[3] = {0, 64, c.weight};
    GfxPackedVertex verts[1] = {v};
    XSurface surface{};
    surface.deformed = 1;
    surface.vertCount = 1;
    surface.verts = verts;
    surface.blendInfo.counts[1] = 1;
    surface.blendInfo.blendData = blend;
    for (bool simd : {false, true}) {
      GfxPackedVertex out{};
      if (simd)
        R_SkinXSurfaceSimd(rig.matrices.data(), &out, &surface, nullptr, nullptr);
      else
        R_SkinXSurface(&surface, rig.matrices.data(), &out);
      for (int i = 0; i < 3; ++i) {
        if (c.tolerance == 0)
          EXPECT_EQ(out.xyz[i], c.expect->xyz[i]) << c.weight << " simd " << simd;
        else
          EXPECT_NEAR(out.xyz[i], c.expect->xyz[i], c.tolerance) << c.weight << " simd " << simd;
      }
      // The normal follows the first bone alone.
      EXPECT_EQ(out.normal, first.normal);
      EXPECT_EQ(out.tangent, first.tangent);
    }
  }
}

TEST(RSkin, SimdAndScalarGiveIdenticalVerticesOnRandomRigs) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 20; ++trial) {
    Rig weighted, rigid;
    WeightedRig(rng, weighted, 12, 17);
    RigidRig(rng, rigid, 5, 4, 9);
    for (Rig *rig : {&weighted, &rigid}) {
      std::vector<GfxPackedVertex> scalar(rig->verts.size()), simd(rig->verts.size());
      if (rig->surface.deformed)
        R_SkinXSurface(&rig->surface, rig->matrices.data(), scalar.data());
      else
        R_SkinXSurfaceRigid(&rig->surface, rig->matrices.data(), scalar.data());
      R_SkinXSurfaceSimd(rig->matrices.data(), simd.data(), &rig->surface, nullptr, nullptr);
      // Equality is by bytes, not within a tolerance: a change to the order of the floating-point
      // steps in one form has to be matched in the other.
      ASSERT_EQ(memcmp(scalar.data(), simd.data(), scalar.size() * sizeof(GfxPackedVertex)), 0) << trial;
    }
  }
}

TEST(RSkin, NormalCacheIsWrittenAndReadBack) {
  std::mt19937 rng(99);
  Rig rig;
  WeightedRig(rng, rig, 4, 3);
  const size_t n = rig.verts.size();
  std::vector<GfxPackedVertex> computed(n), cached(n);
  // Two words per vertex, normal then tangent, hence 2 * n. Without a previous array the normals
  // are computed and stored; with one they are taken from it.
  std::vector<uint32_t> write(2 * n, 0), again(2 * n, 0);
  R_SkinXSurfaceSimd(rig.matrices.data(), computed.data(), &rig.surface, write.data(), nullptr);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(write[2 * i], computed[i].normal);
    EXPECT_EQ(write[2 * i + 1], computed[i].tangent);
  }
  // Reading: normals come from the previous half (here made different), positions are computed.
  std::vector<uint32_t> previous(2 * n, 0x3F7F7F7Fu);
  R_SkinXSurfaceSimd(rig.matrices.data(), cached.data(), &rig.surface, again.data(), previous.data());
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(cached[i].normal, 0x3F7F7F7Fu);
    // Values read back are also written on, so the array filled now can serve as the previous one
    // next time.
    EXPECT_EQ(again[2 * i], 0x3F7F7F7Fu);
    EXPECT_EQ(memcmp(cached[i].xyz, computed[i].xyz, sizeof(float) * 3), 0);
  }
}

TEST(RSkin, JobSkipsHiddenAndRigidRecordsAndBuildsOnlyMaskedBones) {
  std::mt19937 rng(5);
  Rig rig;
  RigidRig(rng, rig, 1, 1, 4);
  // Bone 1 of the instance is the model's bone 0; its pose is a translation of (0, 0, 10).
  const float q[4] = {0, 0, 0, 1}, up[3] = {0, 0, 10}, zero[3] = {0, 0, 0};
  dobj_anim_mat_t poses[2] = {Pose(q, zero), Pose(q, up)};
  dobj_anim_mat_t basePose[1] = {Pose(q, zero)};
  // Offsets in the surface count from the model's own bones, not the instance's: 0 here ends up
  // using poses[1], as the + 10 in z below shows.
  rig.lists[0].boneOffset = 0;  // the model's bone 0
  alignas(16) uint8_t buffer[4 * 32 * 2] = {};
  gfx_model_surf_t surfs[3] = {};
  // kind holds either one of these markers or the byte offset of the output in the buffer. The two
  // marked records keep a null surface, so they have no vertices to skin.
  surfs[0].kind = GFX_SKIN_ENTRY_HIDDEN;
  surfs[1].kind = GFX_SKIN_ENTRY_RIGID;
  surfs[1].info = {basePose, 1, 1, 0};
  surfs[2].kind = 4 * 32;  // the second half of the buffer
  surfs[2].surface = &rig.surface;
  surfs[2].info = {basePose, 1, 1, 0};
  surfs[2].previousOffset = -1;
  // The mask counts bones from the top bit: 0x40000000 is bit 30, so it names bone 1 and leaves
  // out bone 0.
  gfx_skin_job_t job{surfs, 3, poses, {0x40000000u, 0, 0, 0}};
  for (bool simd : {false, true}) {
    // Cleared for each form, so what the scalar pass wrote cannot satisfy the checks of the SIMD
    // pass.
    memset(buffer, 0, sizeof(buffer));
    gfx_skin_target_t target{buffer, nullptr, nullptr, simd, false};
    R_SkinXModelJob(job, target);
    const GfxPackedVertex *out = reinterpret_cast<const GfxPackedVertex *>(buffer + 4 * 32);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(out[i].xyz[0], rig.verts[i].xyz[0]);
      EXPECT_FLOAT_EQ(out[i].xyz[2], rig.verts[i].xyz[2] + 10);
    }
    for (int i = 0; i < 4 * 32; ++i) ASSERT_EQ(buffer[i], 0) << "the first half is not written";
  }
}

TEST(RSkin, BothFormsClampNormalsThatLeaveTheUnitRange) {
  // A bone matrix scaled by 3 pushes normals out of -1..1: both forms clamp to the same bytes.
  gfx_skin_matrix_t scaled{};
  // 0.6 becomes about 1.8, which would pack to about 355 and is held at 255; -0.6 goes the other
  // way, to 0. The z part, about 0.3, stays in range.
  for (int i = 0; i < 3; ++i) scaled.m[i][i] = 3.0f;
  scaled.m[3][3] = 1.0f;
  const float n[3] = {0.6f, -0.6f, 0.1f};
  GfxPackedVertex verts[1] = {Vertex(1, 2, 3, R_PackUnitVec(n), R_PackUnitVec(n))};
  XRigidVertList list{0, 1, 0, 0, nullptr};
  XSurface surface{};
  surface.vertCount = 1;
  surface.verts = verts;
  surface.numRigidLists = 1;
  surface.rigidLists = &list;
  GfxPackedVertex scalar{}, simd{};
  R_SkinXSurfaceRigid(&surface, &scaled, &scalar);
  R_SkinXSurfaceSimd(&scaled, &simd, &surface, nullptr, nullptr);
  EXPECT_EQ(scalar.normal & 0xFF, 255u);
  EXPECT_EQ((scalar.normal >> 8) & 0xFF, 0u);
  EXPECT_EQ(memcmp(&scalar, &simd, sizeof(scalar)), 0);
}

// Blend counts or rigid runs adding up past the surface's vertices skin only its own vertices: its
// output has room for no more.
TEST(RSkin, RunsPastTheSurfacesVerticesStopAtItsLastVertex) {
  gfx_skin_matrix_t matrices[1];
  const dobj_anim_mat_t identity = Identity();
  R_BuildSkinMatrix(identity, identity, &matrices[0]);
  // Both arrays hold four vertices although the surface owns two, so a run that went too far would
  // stay inside them and show up as a changed 0xAB byte.
  GfxPackedVertex verts[4];
  for (int i = 0; i < 4; ++i) verts[i] = Vertex(static_cast<float>(i + 1), 0, 0, 0x3F7F7FFE, 0x3F7FFE7F);
  uint16_t blend[6] = {0, 0, 0, 0, 0, 0};  // three one-bone vertices, one two-bone vertex
  XRigidVertList lists[2] = {{0, 3, 0, 0, nullptr}, {0, 1, 0, 0, nullptr}};
  for (const bool deformed : {false, true})
    for (const bool simd : {false, true}) {
      SCOPED_TRACE(std::string(deformed ? "deformed" : "rigid") + (simd ? " simd" : " scalar"));
      XSurface surface{};
      surface.deformed = deformed;
      // Either layout asks for 3 + 1 vertices. The first run has to stop partway, after its second
      // vertex, and the run behind it must write nothing.
      surface.vertCount = 2;
      surface.verts = verts;
      surface.blendInfo.counts[0] = 3;
      surface.blendInfo.counts[1] = 1;
      surface.blendInfo.blendData = blend;
      surface.numRigidLists = 2;
      surface.rigidLists = lists;
      GfxPackedVertex out[4];
      memset(out, 0xAB, sizeof(out));
      GfxPackedVertex untouched;
      memset(&untouched, 0xAB, sizeof(untouched));
      if (simd) R_SkinXSurfaceSimd(matrices, out, &surface, nullptr, nullptr);
      else if (deformed) R_SkinXSurface(&surface, matrices, out);
      else R_SkinXSurfaceRigid(&surface, matrices, out);
      EXPECT_EQ(out[0].xyz[0], 1.0f);
      EXPECT_EQ(out[1].xyz[0], 2.0f);
      for (int i = 2; i < 4; ++i) EXPECT_EQ(memcmp(&out[i], &untouched, sizeof(untouched)), 0) << "vertex " << i;
    }
}
