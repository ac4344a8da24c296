// Pose arithmetic of the animation evaluation and the bone-matrix helpers of the skeleton.
#include <bit>
#include <cmath>

#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"

namespace {
bool Skipped(const uint32_t *skip, int bone) { return (skip[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
float LengthSquared(const float *q) { return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]; }
}  // namespace

float XAnimRsqrt(float x) {
  const float half = x * 0.5f;
  const float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
  return y * (1.5f - half * y * y);
}

void XAnimNormalize(int count, const uint32_t *skip, dobj_anim_mat_t *out) {
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b) || out[b].transWeight == 0) continue;
    const float inv = 1 / out[b].transWeight;
    for (float &q : out[b].quat) q *= inv;
    for (float &t : out[b].trans) t *= inv;
  }
}

void XAnimScaleToWeight(dobj_anim_mat_t *out, float weight, int count, const uint32_t *skip) {
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b)) continue;
    dobj_anim_mat_t &m = out[b];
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
}

void XAnimAddWeighted(const dobj_anim_mat_t *from, float weight, int count, const uint32_t *skip,
                      dobj_anim_mat_t *into) {
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b)) continue;
    const dobj_anim_mat_t &f = from[b];
    dobj_anim_mat_t &m = into[b];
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
}

void XAnimApplyAdditive(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, int count,
                        const uint32_t *skip) {
  for (int b = 0; b < count; ++b) {
    if (Skipped(skip, b)) continue;
    const dobj_anim_mat_t &f = from[b];
    dobj_anim_mat_t &m = into[b];
    const float len2 = LengthSquared(f.quat);
    if (len2 != 0) {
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
    for (int i = 0; i < 3; ++i) m.trans[i] += f.trans[i] * weight;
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
