// Skeletons: local poses composed into model space (attachments, duplicate bones, root-frame
// controllers), the bone controllers, the base-pose skeleton and the instance's spin lock.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>

#include <immintrin.h>

#include "script/script_public.h"
#include "xanim/dobj_skel_simd.h"
#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"
#include "xanim/xanim_simd.h"

namespace {

constexpr int kDupHeader = 16;

bool InSet(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
void AddToSet(uint32_t *set, int bone) { set[bone >> 5] |= 0x80000000u >> (bone & 31); }

// The bone's local pose (rotation L, translation offset v) under the parent entry P, four lanes at
// a time with the scalar arithmetic's bits (xanim_simd.h).
[[gnu::always_inline]] inline void Compose(const dobj_anim_mat_t &P, const float *v, const dobj_anim_mat_t *rootFrame,
                                           dobj_anim_mat_t &mat) {
  using namespace xsimd;
  const __m128 pq = LoadQuat(P);
  __m128 q;
  if (rootFrame) {
    // The local rotation turns about the axes of bone 0: Q L conj(Q), then the parent's rotation.
    const float *Q = rootFrame->quat;
    const float conj[4] = {-Q[0], -Q[1], -Q[2], Q[3]};
    float ql[4], qlq[4];
    xloose::QuatMultiply(Q, mat.quat, ql);
    xloose::QuatMultiply(ql, conj, qlq);
    q = QuatMultiply(_mm_loadu_ps(qlq), pq);
  } else {
    q = QuatMultiply(pq, LoadQuat(mat));
  }
  // P applied to v: v along the columns of the parent's rotation scaled by its weight s, each
  // column (1 or -0) + a product + a product, with xx = (s x) x and so on as in the scalar form.
  const __m128 sq = _mm_mul_ps(pq, _mm_set1_ps(P.transWeight));
  auto column = [&](__m128 one, __m128 b, __m128 c) { return _mm_add_ps(_mm_add_ps(one, b), c); };
  const __m128 col0 = column(_mm_setr_ps(1, -0.0f, -0.0f, -0.0f),
                             _mm_mul_ps(Shuffle<1, 0, 0, 0>(sq), _mm_xor_ps(Shuffle<1, 1, 2, 3>(pq), Signs(1, 0, 0, 0))),
                             _mm_mul_ps(Shuffle<2, 3, 3, 3>(sq), _mm_xor_ps(Shuffle<2, 2, 1, 3>(pq), Signs(1, 0, 1, 0))));
  const __m128 col1 = column(_mm_setr_ps(-0.0f, 1, -0.0f, -0.0f),
                             _mm_mul_ps(Shuffle<0, 0, 1, 3>(sq), _mm_xor_ps(Shuffle<1, 0, 2, 3>(pq), Signs(0, 1, 0, 0))),
                             _mm_mul_ps(Shuffle<3, 2, 3, 3>(sq), _mm_xor_ps(Shuffle<2, 2, 0, 3>(pq), Signs(1, 1, 0, 0))));
  const __m128 col2 = column(_mm_setr_ps(-0.0f, -0.0f, 1, -0.0f),
                             _mm_mul_ps(Shuffle<0, 1, 0, 3>(sq), _mm_xor_ps(Shuffle<2, 2, 0, 3>(pq), Signs(0, 0, 1, 0))),
                             _mm_mul_ps(Shuffle<3, 3, 1, 3>(sq), _mm_xor_ps(Shuffle<1, 0, 1, 3>(pq), Signs(0, 1, 1, 0))));
  __m128 t = _mm_add_ps(LoadTrans(P), _mm_mul_ps(_mm_set1_ps(v[0]), col0));
  t = _mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(v[1]), col1));
  t = _mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(v[2]), col2));
  // transWeight = 2 / |q|^2 into lane 3: one store each for the entry's halves, which the children
  // load whole (a load spanning several smaller stores would wait for them to retire).
  const float len2 = LengthSquared(q);
  if (len2 == 0) q = WithLane3(q, _mm_set1_ps(1));
  StoreQuat(mat, q);
  StoreTrans(mat, WithLane3(t, _mm_set1_ps(len2 == 0 ? 2 : 2 / len2)));
}

const uint8_t *DupParts(const DObj *obj) {
  if (!obj->dupPartsId || obj->dupPartsSize <= kDupHeader + 1) return nullptr;
  return reinterpret_cast<const uint8_t *>(Scr_StringIdToText(obj->dupPartsId, SCRIPTINSTANCE_SERVER));
}

// The bones of set that are not duplicates (duplicates copy their sources instead).
void WithoutDuplicates(const DObj *obj, const uint32_t *set, uint32_t *out) {
  const uint8_t *dup = DupParts(obj);
  for (int i = 0; i < 4; ++i) {
    uint32_t duplicates = 0;
    if (dup) memcpy(&duplicates, dup + 4 * i, 4);
    out[i] = set[i] & ~duplicates;
  }
}

// The inverse-kinematics pass of model 0: before its local poses are composed (optimised) or
// after (plain), over the bones computed in the call.
struct ik_pass_t {
  DObj *obj;
  int entityNum;
  bool before;
  uint32_t compute[4];
};

// The parents' rotations and translations by component (lane i: lane i's parent), read from
// their entries when asked for.
struct stored_parents_t {
  const dobj_anim_mat_t &p0, &p1, &p2, &p3;
  [[gnu::always_inline]] void Rotations(__m128 &x, __m128 &y, __m128 &z, __m128 &w) const {
    x = xsimd::LoadQuat(p0), y = xsimd::LoadQuat(p1), z = xsimd::LoadQuat(p2), w = xsimd::LoadQuat(p3);
    _MM_TRANSPOSE4_PS(x, y, z, w);
  }
  // The translations and the weights.
  [[gnu::always_inline]] void Translations(__m128 &x, __m128 &y, __m128 &z, __m128 &s) const {
    x = xsimd::LoadTrans(p0), y = xsimd::LoadTrans(p1), z = xsimd::LoadTrans(p2), s = xsimd::LoadTrans(p3);
    _MM_TRANSPOSE4_PS(x, y, z, s);
  }
};

// A group's results by component, which the next group may take its parents from.
struct group_rows_t {
  __m128 qx, qy, qz, qw, tx, ty, tz, weight;
  [[gnu::always_inline]] void Rotations(__m128 &x, __m128 &y, __m128 &z, __m128 &w) const {
    x = qx, y = qy, z = qz, w = qw;
  }
  [[gnu::always_inline]] void Translations(__m128 &x, __m128 &y, __m128 &z, __m128 &s) const {
    x = tx, y = ty, z = tz, s = weight;
  }
};

// The four bones of a group side by side (every parent final): lane i of each vector is bone i,
// and each lane performs the float operations of Compose (the scalar form) in its order. mats
// points at the model's first bone, so the local indexes address the entries directly; the
// results by component go to out when given.
template <class Parents>
[[gnu::always_inline]] inline void ComposeFourFrom(dobj_anim_mat_t *mats, const XModelBoneGroup &group,
                                                   const Parents &parents, group_rows_t *out) {
  using namespace xsimd;
  dobj_anim_mat_t &m0 = mats[group.bones[0]], &m1 = mats[group.bones[1]], &m2 = mats[group.bones[2]],
                  &m3 = mats[group.bones[3]];
  auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
  auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
  auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
  __m128 px, py, pz, pw;
  parents.Rotations(px, py, pz, pw);
  // The rotation first (the parent's times the local one) and its weight 2 / |q|^2, a zero
  // quaternion getting w = 1 and weight 2; the rotations are stored before the translation is
  // worked out, which keeps the live values within the registers.
  __m128 weight;
  {
    __m128 lx = LoadQuat(m0), ly = LoadQuat(m1), lz = LoadQuat(m2), lw = LoadQuat(m3);
    _MM_TRANSPOSE4_PS(lx, ly, lz, lw);
    __m128 qx = sub(add(add(mul(pw, lx), mul(px, lw)), mul(py, lz)), mul(pz, ly));
    __m128 qy = add(add(sub(mul(pw, ly), mul(px, lz)), mul(py, lw)), mul(pz, lx));
    __m128 qz = add(sub(add(mul(pw, lz), mul(px, ly)), mul(py, lx)), mul(pz, lw));
    __m128 qw = sub(sub(sub(mul(pw, lw), mul(px, lx)), mul(py, ly)), mul(pz, lz));
    const __m128 len2 = add(add(add(mul(qx, qx), mul(qy, qy)), mul(qz, qz)), mul(qw, qw));
    weight = _mm_div_ps(_mm_set1_ps(2), len2);
    // Zero lengths are rare: on the usual path the stored rotation, which the next groups read,
    // does not wait for the length and the selects.
    const __m128 zero = _mm_cmpeq_ps(len2, _mm_setzero_ps());
    if (__builtin_expect(_mm_movemask_ps(zero) != 0, 0)) {
      qw = _mm_or_ps(_mm_and_ps(zero, _mm_set1_ps(1)), _mm_andnot_ps(zero, qw));
      weight = _mm_or_ps(_mm_and_ps(zero, _mm_set1_ps(2)), _mm_andnot_ps(zero, weight));
    }
    if (out) out->qx = qx, out->qy = qy, out->qz = qz, out->qw = qw;
    _MM_TRANSPOSE4_PS(qx, qy, qz, qw);
    StoreQuat(m0, qx), StoreQuat(m1, qy), StoreQuat(m2, qz), StoreQuat(m3, qw);
  }
  // The parent's rotation matrix from its quaternion scaled by its weight: xy = (s x) y and so on,
  // applied to v = local translation offset + base offset, after the parent's translation.
  __m128 tx, ty, tz, ps;
  parents.Translations(tx, ty, tz, ps);
  __m128 vx = LoadTrans(m0), vy = LoadTrans(m1), vz = LoadTrans(m2), vw = LoadTrans(m3);
  _MM_TRANSPOSE4_PS(vx, vy, vz, vw);
  vx = add(vx, _mm_loadu_ps(group.offsets[0]));
  vy = add(vy, _mm_loadu_ps(group.offsets[1]));
  vz = add(vz, _mm_loadu_ps(group.offsets[2]));
  const __m128 sx = mul(ps, px), sy = mul(ps, py), sz = mul(ps, pz), sw = mul(ps, pw), one = _mm_set1_ps(1);
  const __m128 xx = mul(sx, px), yy = mul(sy, py), zz = mul(sz, pz), xy = mul(sx, py), xz = mul(sx, pz),
               yz = mul(sy, pz), wx = mul(sw, px), wy = mul(sw, py), wz = mul(sw, pz);
  tx = add(add(add(tx, mul(vx, sub(sub(one, yy), zz))), mul(vy, sub(xy, wz))), mul(vz, add(xz, wy)));
  ty = add(add(add(ty, mul(vx, add(xy, wz))), mul(vy, sub(sub(one, xx), zz))), mul(vz, sub(yz, wx)));
  tz = add(add(add(tz, mul(vx, sub(xz, wy))), mul(vy, add(yz, wx))), mul(vz, sub(sub(one, xx), yy)));
  if (out) out->tx = tx, out->ty = ty, out->tz = tz, out->weight = weight;
  _MM_TRANSPOSE4_PS(tx, ty, tz, weight);
  StoreTrans(m0, tx), StoreTrans(m1, ty), StoreTrans(m2, tz), StoreTrans(m3, weight);
}

[[gnu::always_inline]] inline void ComposeFour(dobj_anim_mat_t *mats, const XModelBoneGroup &group) {
  const stored_parents_t parents{mats[group.parents[0]], mats[group.parents[1]], mats[group.parents[2]],
                                 mats[group.parents[3]]};
  ComposeFourFrom(mats, group, parents, nullptr);
}

std::atomic<bool> g_composeAvx{xskel::HaveAvx()};

// The groups of a model whose non-root bones are all computed, in order (each group's parents
// roots or in earlier groups; the roots final), in AVX's three-operand forms and without fused
// multiply-adds, so every lane rounds as in ComposeFour. A group whose parents all belong to the
// previous group takes their rows from that group's results, kept in registers, rather than
// loading and transposing what it has just stored: the chain of parents sets the time.
__attribute__((target("avx"))) void ComposeRunAvx(dobj_anim_mat_t *mats, const XModelBoneGroup *group,
                                                  const XModelBoneGroup *end) {
  group_rows_t rows{};
  for (; group != end; ++group) {
    const XModelBoneGroup &g = *group;
    group_rows_t parents;
    if (g.chained) {
      uint32_t laneBytes;
      memcpy(&laneBytes, g.previousLanes, 4);
      const __m128i lanes = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(laneBytes)));
      parents = {_mm_permutevar_ps(rows.qx, lanes), _mm_permutevar_ps(rows.qy, lanes),
                 _mm_permutevar_ps(rows.qz, lanes), _mm_permutevar_ps(rows.qw, lanes),
                 _mm_permutevar_ps(rows.tx, lanes), _mm_permutevar_ps(rows.ty, lanes),
                 _mm_permutevar_ps(rows.tz, lanes), _mm_permutevar_ps(rows.weight, lanes)};
    } else {
      const stored_parents_t stored{mats[g.parents[0]], mats[g.parents[1]], mats[g.parents[2]], mats[g.parents[3]]};
      stored.Rotations(parents.qx, parents.qy, parents.qz, parents.qw);
      stored.Translations(parents.tx, parents.ty, parents.tz, parents.weight);
    }
    ComposeFourFrom(mats, g, parents, &rows);
  }
}

// SetTransWeight with whole-half stores (the children load the entry's halves whole).
inline void SetWeight(dobj_anim_mat_t &mat) {
  using namespace xsimd;
  __m128 q = LoadQuat(mat);
  const float len2 = LengthSquared(q);
  if (len2 == 0) q = WithLane3(q, _mm_set1_ps(1));
  StoreQuat(mat, q);
  StoreTrans(mat, WithLane3(LoadTrans(mat), _mm_set1_ps(len2 == 0 ? 2 : 2 / len2)));
}

// One bone: an unattached root takes its weight, any other bone its parent's entry.
inline void ComposeOne(const DObj *obj, int m, const XModel *model, int first, dobj_anim_mat_t *mats, int bone,
                       const uint32_t *rootFrameBones) {
  dobj_anim_mat_t &mat = mats[bone];
  const int local = bone - first;
  const dobj_anim_mat_t *rootFrame = rootFrameBones && InSet(rootFrameBones, bone) ? &mats[0] : nullptr;
  if (local < model->numRootBones) {
    const uint8_t attach = DObjAttachments(obj)[m];
    if (attach == DOBJ_UNATTACHED) {
      SetWeight(mat);
    } else {
      const float v[3] = {mat.trans[0], mat.trans[1], mat.trans[2]};
      Compose(mats[attach], v, rootFrame, mat);
    }
    return;
  }
  const int child = local - model->numRootBones;
  const float *offset = model->localOffsets + 3 * child;
  const float v[3] = {mat.trans[0] + offset[0], mat.trans[1] + offset[1], mat.trans[2] + offset[2]};
  Compose(mats[bone - model->parentOffsets[child]], v, rootFrame, mat);
}

// The non-root bones of compute in the model's groups: a group whose four bones are all computed
// and none turns in the root frame goes side by side, the others bone by bone (a group's bones
// never depend on each other, so any order within it gives the same entries).
void ComposeGroups(const XModel *model, int first, dobj_anim_mat_t *mats, const uint32_t *compute,
                   const uint32_t *rootFrameBones, const DObj *obj, int m) {
  uint32_t together[4];
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    together[i] = compute[i] & ~(rootFrameBones ? rootFrameBones[i] : 0u);
    // The model's non-root bones in this word.
    const int from = std::clamp(first + model->numRootBones - 32 * i, 0, 32);
    const int to = std::clamp(first + model->numBones - 32 * i, 0, 32);
    const uint32_t bones = (to >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> to)) & (from >= 32 ? 0u : 0xFFFFFFFFu >> from);
    all = all && (together[i] & bones) == bones;
  }
  const XModelBoneGroup *group = model->boneGroups, *end = group + model->numBoneGroups;
  dobj_anim_mat_t *const modelMats = mats + first;
  if (all) {
    if (g_composeAvx.load(std::memory_order_relaxed)) ComposeRunAvx(modelMats, group, end);
    else for (; group != end; ++group) ComposeFour(modelMats, *group);
    return;
  }
  for (; group != end; ++group) {
    bool four = true;
    for (int i = 0; i < 4; ++i) four = four && InSet(together, first + group->bones[i]);
    if (four) {
      ComposeFour(modelMats, *group);
      continue;
    }
    for (int i = 0; i < 4 && (i == 0 || group->bones[i] != group->bones[0]); ++i)
      if (InSet(compute, first + group->bones[i]))
        ComposeOne(obj, m, model, first, mats, first + group->bones[i], rootFrameBones);
  }
}

// Composes the bones of compute model by model, parents before their children; duplicates of
// the bones in copySet take their sources' entries when their model is reached.
void ComposeBones(const DObj *obj, dobj_anim_mat_t *mats, const uint32_t *compute, const uint32_t *copySet,
                  const uint32_t *rootFrameBones, const ik_pass_t *ik = nullptr) {
  const uint8_t *pairs = DupParts(obj);
  if (pairs) pairs += kDupHeader;
  int first = 0;
  for (int m = 0; m < obj->modelCount; first += obj->models[m]->numBones, ++m) {
    const XModel *model = obj->models[m];
    const int end = first + model->numBones;
    for (; pairs && pairs[0] && pairs[0] - 1 < end; pairs += 2) {
      const int dup = pairs[0] - 1, src = pairs[1] - 1;
      if (InSet(copySet, dup)) mats[dup] = mats[src];
    }
    if (ik && m == 0 && ik->before) IK_CalcActiveSkeleton(ik->entityNum, ik->obj, 1, ik->compute);
    // Without groups, bones are visited by scanning the set's words, highest bit (lowest bone)
    // first; with them only the roots are, the other bones following the groups.
    const int scanEnd = model->boneGroups && end <= DOBJ_MAX_PARTS ? first + model->numRootBones : end;
    for (int word = first >> 5; word < 4 && word * 32 < scanEnd; ++word) {
      for (uint32_t bits = compute[word]; bits;) {
        const int bone = word * 32 + std::countl_zero(bits);
        if (bone >= scanEnd) break;
        bits &= ~(0x80000000u >> (bone & 31));
        if (bone >= first) ComposeOne(obj, m, model, first, mats, bone, rootFrameBones);
      }
    }
    if (scanEnd != end) ComposeGroups(model, first, mats, compute, rootFrameBones, obj, m);
    if (ik && m == 0 && !ik->before) IK_CalcActiveSkeleton(ik->entityNum, ik->obj, 0, ik->compute);
  }
}

bool AnyRootFrameBoneFrom32(const DObj *obj) {
  return obj->rootFrameBones[1] || obj->rootFrameBones[2] || obj->rootFrameBones[3];
}

// A local pose from angles (identity when null) and a translation offset (zero when null).
void WritePose(dobj_anim_mat_t &mat, const float *angles, const float *translation) {
  if (angles) AnglesToQuatHalfAngle(angles, mat.quat);
  else mat.quat[0] = mat.quat[1] = mat.quat[2] = 0, mat.quat[3] = 1;
  for (int i = 0; i < 3; ++i) mat.trans[i] = translation ? translation[i] : 0.0f;
  mat.transWeight = 0;
}

// Whether a controller acts on the bone: wanted, not yet posed, and memory to write into.
bool ControllerActs(int bone, const DObj *obj, const uint32_t *wanted) {
  return obj->boneMats && bone >= 0 && bone < obj->boneCount && InSet(wanted, bone) && !InSet(obj->animDoneBits, bone);
}

}  // namespace

bool xskel::HaveAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

bool xskel::UseAvx(bool on) { return g_composeAvx.exchange(on && HaveAvx()); }

void DObjCalcSkel(DObj *obj, const uint32_t *wanted) {
  uint32_t pending[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    pending[i] = wanted[i] & ~obj->skelDoneBits[i];
    any = any || pending[i];
  }
  if (!any || !obj->boneMats) return;
  DObjCalcAnim(obj, wanted);
  for (int i = 0; i < 4; ++i) obj->skelDoneBits[i] |= wanted[i];
  uint32_t compute[4];
  WithoutDuplicates(obj, pending, compute);
  // Only duplicates asked for in this call are copied: the others' sources may not be computed.
  if (!obj->ownerNum || !IK_IsActiveForDObj(obj)) {
    ComposeBones(obj, obj->boneMats, compute, pending, obj->rootFrameBones);
    return;
  }
  ik_pass_t ik{obj, obj->ownerNum - 1, IK_IsOptimizationEnabled() && !AnyRootFrameBoneFrom32(obj), {}};
  memcpy(ik.compute, compute, sizeof(compute));
  ComposeBones(obj, obj->boneMats, compute, pending, obj->rootFrameBones, &ik);
}

void DObjSetBoneLocalPose(const float *angles, int bone, DObj *obj, const uint32_t *wanted, const float *translation) {
  if (!ControllerActs(bone, obj, wanted)) return;
  AddToSet(obj->animDoneBits, bone);
  WritePose(obj->boneMats[bone], angles, translation);
}

void DObjSetBoneRootAngles(int bone, DObj *obj, const uint32_t *wanted, const float *angles) {
  if (bone >= BONE_INDEX_UNSET || !ControllerActs(bone, obj, wanted)) return;
  AddToSet(obj->animDoneBits, bone);
  AddToSet(obj->rootFrameBones, bone);
  WritePose(obj->boneMats[bone], angles, nullptr);
}

void DObjWriteBoneLocalPose(int bone, DObj *obj, const float *translation, const float *angles) {
  if (!obj->boneMats || bone < 0 || bone >= obj->boneCount) return;
  AddToSet(obj->animDoneBits, bone);
  WritePose(obj->boneMats[bone], angles, translation);
}

void DObjCalcBasePose(const uint32_t *set, dobj_anim_mat_t *out, const DObj *obj) {
  int bone = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    const XModel *model = obj->models[m];
    for (int k = 0; k < model->numBones; ++k, ++bone) {
      dobj_anim_mat_t &mat = out[bone];
      if (k < model->numRootBones) {
        mat = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 0}, 2};
      } else if (InSet(set, bone)) {
        const int16_t *q = model->localRotations + 4 * (k - model->numRootBones);
        constexpr float kScale = 1.0f / 32767.0f;
        mat = dobj_anim_mat_t{{q[0] * kScale, q[1] * kScale, q[2] * kScale, q[3] * kScale}, {0, 0, 0}, 0};
      }
    }
  }
  uint32_t compute[4];
  WithoutDuplicates(obj, set, compute);
  ComposeBones(obj, out, compute, set, nullptr);
}

void DObjLockSkel(DObj *obj) {
  for (;;) {
    while (obj->skelLock.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#else
      std::this_thread::yield();
#endif
    }
    uint32_t expected = 0;
    if (obj->skelLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  }
}

void DObjUnlockSkel(DObj *obj) { obj->skelLock.store(0, std::memory_order_release); }
