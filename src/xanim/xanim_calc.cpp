// Pose arithmetic of the animation evaluation and the bone-matrix helpers of the skeleton.
#include <bit>
#include <cmath>

#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"
#include "xanim/xanim_simd.h"

namespace {
bool Skipped(const uint32_t *skip, int bone) { return (skip[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
float LengthSquared(const float *q) { return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]; }
}  // namespace

float XAnimRsqrt(float x) {
  const float half = x * 0.5f;
  const float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
  return y * (1.5f - half * y * y);
}

namespace {

// One bone of each pass; the passes over all bones and over bone sets share them.
inline void NormalizeOne(dobj_anim_mat_t &m) {
  if (m.transWeight == 0) return;
  const float inv = 1 / m.transWeight;
  for (float &q : m.quat) q *= inv;
  for (float &t : m.trans) t *= inv;
}

inline void ScaleOne(dobj_anim_mat_t &m, float weight) {
  const float len2 = LengthSquared(m.quat);
  if (len2 != 0) {
    const float k = weight * XAnimRsqrt(len2);
    for (float &q : m.quat) q *= k;
  }
  if (m.transWeight != 0) {
    const float k = weight / m.transWeight;
    for (float &t : m.trans) t *= k;
    m.transWeight = weight;
  }
}

inline void AddWeightedOne(const dobj_anim_mat_t &f, float weight, dobj_anim_mat_t &m) {
  const float len2 = LengthSquared(f.quat);
  if (len2 != 0) {
    const float k = weight * XAnimRsqrt(len2);
    for (int i = 0; i < 4; ++i) m.quat[i] += f.quat[i] * k;
  }
  if (f.transWeight != 0) {
    const float k = weight / f.transWeight;
    for (int i = 0; i < 3; ++i) m.trans[i] += f.trans[i] * k;
    m.transWeight += weight;
  }
}

inline void AdditiveRotationOne(const dobj_anim_mat_t &f, dobj_anim_mat_t &m, float weight) {
  const float len2 = LengthSquared(f.quat);
  if (len2 == 0) return;
  // A straight blend from the identity toward the additive rotation, applied after the pose.
  // With n = |q| and u = q / n, k u = (n W) (q / n) = W q: only 1 - k needs the length.
  const float k = std::sqrt(len2) * weight;
  const float ax = weight * f.quat[0], ay = weight * f.quat[1], az = weight * f.quat[2];
  const float aw = 1 - k + weight * f.quat[3];
  const float x = m.quat[0], y = m.quat[1], z = m.quat[2], w = m.quat[3];
  m.quat[0] = w * ax + x * aw + y * az - z * ay;
  m.quat[1] = w * ay - x * az + y * aw + z * ax;
  m.quat[2] = w * az + x * ay - y * ax + z * aw;
  m.quat[3] = w * aw - x * ax - y * ay - z * az;
}

inline void AdditiveTranslationOne(const dobj_anim_mat_t &f, dobj_anim_mat_t &m, float weight) {
  for (int i = 0; i < 3; ++i) m.trans[i] += f.trans[i] * weight;
}

// The same steps four lanes at a time for the passes over bone sets (xanim_simd.h keeps the bits;
// the passes over every bone above stay scalar).
inline void NormalizeOne4(dobj_anim_mat_t &m) {
  if (m.transWeight == 0) return;
  const __m128 inv = _mm_set1_ps(1 / m.transWeight);
  xsimd::StoreQuat(m, _mm_mul_ps(xsimd::LoadQuat(m), inv));
  const __m128 t = xsimd::LoadTrans(m);
  xsimd::StoreTrans(m, xsimd::WithLane3(_mm_mul_ps(t, inv), t));
}

inline void ScaleOne4(dobj_anim_mat_t &m, float weight) {
  const __m128 q = xsimd::LoadQuat(m);
  const float len2 = xsimd::LengthSquared(q);
  if (len2 != 0) xsimd::StoreQuat(m, _mm_mul_ps(q, _mm_set1_ps(weight * XAnimRsqrt(len2))));
  if (m.transWeight != 0) {
    const __m128 t = _mm_mul_ps(xsimd::LoadTrans(m), _mm_set1_ps(weight / m.transWeight));
    xsimd::StoreTrans(m, xsimd::WithLane3(t, _mm_set1_ps(weight)));
  }
}

inline void AddWeightedOne4(const dobj_anim_mat_t &f, float weight, dobj_anim_mat_t &m) {
  const __m128 q = xsimd::LoadQuat(f);
  const float len2 = xsimd::LengthSquared(q);
  if (len2 != 0) {
    const __m128 k = _mm_set1_ps(weight * XAnimRsqrt(len2));
    xsimd::StoreQuat(m, _mm_add_ps(xsimd::LoadQuat(m), _mm_mul_ps(q, k)));
  }
  if (f.transWeight != 0) {
    const __m128 t = _mm_mul_ps(xsimd::LoadTrans(f), _mm_set1_ps(weight / f.transWeight));
    xsimd::StoreTrans(m, _mm_add_ps(xsimd::LoadTrans(m), xsimd::WithLane3(t, _mm_set1_ps(weight))));
  }
}

inline void AdditiveRotationOne4(const dobj_anim_mat_t &f, dobj_anim_mat_t &m, float weight) {
  const __m128 q = xsimd::LoadQuat(f);
  const float len2 = xsimd::LengthSquared(q);
  if (len2 == 0) return;
  const float k = std::sqrt(len2) * weight;
  // (W q.x, W q.y, W q.z, (1 - k) + W q.w): -0 + W q is exactly W q.
  const __m128 a = _mm_add_ps(_mm_setr_ps(-0.0f, -0.0f, -0.0f, 1 - k), _mm_mul_ps(_mm_set1_ps(weight), q));
  xsimd::StoreQuat(m, xsimd::QuatMultiply(xsimd::LoadQuat(m), a));
}

// Calls f for each bone of the set, lowest first.
template <typename F>
inline void ForEachBone(const uint32_t *bones, F f) {
  for (int word = 0; word < 4; ++word) {
    for (uint32_t bits = bones[word]; bits;) {
      const int lead = std::countl_zero(bits);
      bits &= ~(0x80000000u >> lead);
      f(word * 32 + lead);
    }
  }
}

}  // namespace

void XAnimNormalize(int count, const uint32_t *skip, dobj_anim_mat_t *out) {
  for (int b = 0; b < count; ++b)
    if (!Skipped(skip, b)) NormalizeOne(out[b]);
}

void XAnimScaleToWeight(dobj_anim_mat_t *out, float weight, int count, const uint32_t *skip) {
  for (int b = 0; b < count; ++b)
    if (!Skipped(skip, b)) ScaleOne(out[b], weight);
}

void XAnimAddWeighted(const dobj_anim_mat_t *from, float weight, int count, const uint32_t *skip,
                      dobj_anim_mat_t *into) {
  for (int b = 0; b < count; ++b)
    if (!Skipped(skip, b)) AddWeightedOne(from[b], weight, into[b]);
}

void XAnimApplyAdditive(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, int count,
                        const uint32_t *skip) {
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b)) continue;
    AdditiveRotationOne(from[b], into[b], weight);
    AdditiveTranslationOne(from[b], into[b], weight);
  }
}

void xloose::XAnimNormalizeBones(const uint32_t *bones, dobj_anim_mat_t *out) {
  ForEachBone(bones, [&](int b) { NormalizeOne4(out[b]); });
}

void xloose::XAnimScaleBonesToWeight(dobj_anim_mat_t *out, float weight, const uint32_t *bones) {
  ForEachBone(bones, [&](int b) { ScaleOne4(out[b], weight); });
}

void xloose::XAnimAddWeightedBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                   dobj_anim_mat_t *into) {
  ForEachBone(bones, [&](int b) { AddWeightedOne4(from[b], weight, into[b]); });
}

void xloose::XAnimApplyAdditiveBones(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                     const uint32_t *rotated, int count, const uint32_t *skip) {
  ForEachBone(rotated, [&](int b) { AdditiveRotationOne4(from[b], into[b], weight); });
  // translation += W from.translation; the weight lane adds -0, which leaves it as it is.
  const __m128 w = _mm_set1_ps(weight), keep = _mm_set1_ps(-0.0f);
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b)) continue;
    const __m128 add = xsimd::WithLane3(_mm_mul_ps(xsimd::LoadTrans(from[b]), w), keep);
    xsimd::StoreTrans(into[b], _mm_add_ps(xsimd::LoadTrans(into[b]), add));
  }
}

void AnglesToQuatHalfAngle(const float *angles, float *quat) {
  constexpr float kHalfDegree = 0.008726646f;
  const float p = angles[0] * kHalfDegree, y = angles[1] * kHalfDegree, r = angles[2] * kHalfDegree;
  const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
              cr = std::cos(r);
  quat[0] = sr * cp * cy - cr * sp * sy;
  quat[1] = sr * cp * sy + cr * sp * cy;
  quat[2] = cr * cp * sy - sr * sp * cy;
  quat[3] = cr * cp * cy + sr * sp * sy;
}

void DObjSetTransWeight(dobj_anim_mat_t *mat) { xloose::SetTransWeight(mat); }

void AnimMatToInverseMatrix43(const dobj_anim_mat_t *mat, float (*out)[3]) {
  float axis[3][3];
  xloose::DObjAnimMatToAxis(*mat, axis);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = axis[j][i];
  for (int i = 0; i < 3; ++i)
    out[3][i] = -(mat->trans[0] * axis[i][0] + mat->trans[1] * axis[i][1] + mat->trans[2] * axis[i][2]);
}

void DObjTransformPointToBone(const dobj_anim_mat_t *mat, const float *point, float *out) {
  float axis[3][3];
  xloose::DObjAnimMatToAxis(*mat, axis);
  const float d[3] = {point[0] - mat->trans[0], point[1] - mat->trans[1], point[2] - mat->trans[2]};
  for (int i = 0; i < 3; ++i) out[i] = d[0] * axis[i][0] + d[1] * axis[i][1] + d[2] * axis[i][2];
}
