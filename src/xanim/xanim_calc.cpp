// Pose arithmetic of the animation evaluation and the bone-matrix helpers of the skeleton.
#include <bit>
#include <cmath>

#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"
#include "xanim/xanim_simd.h"

namespace {
bool InSet(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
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

// The passes over bone sets take four bones at a time: their weights, lengths, reciprocal square
// roots and divisions side by side, one bone per lane, then each bone's record scaled as the
// scalar steps above do (the same operations in each lane; a lane whose test fails keeps its
// record untouched).
using Four = const int (&)[4];

// Whether the four bits from `lead` down are all set (four bones in a row in one word).
[[gnu::always_inline]] inline bool FourInRow(uint32_t bits, int lead) {
  return lead <= 28 && (bits << lead) >> 28 == 0xFu;
}

// The bits of (bits << lead) >> 28 in reverse order (lane i: bit i of the result).
[[gnu::always_inline]] inline int LanesOfRow(uint32_t bits, int lead) {
  static constexpr uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  return kReversed[(bits << lead) >> 28];
}

// Calls f for each four bones of the set, lowest first; a short last four repeats its first bone
// (f reads all four records before it writes any, so a repeat writes the same bytes again). Four
// bones in a row are handed over as constants apart from the first, so f's records lie at fixed
// offsets from one address (each bone's lane does what it does in any four: the grouping does not
// change a bit).
template <typename F>
[[gnu::always_inline]] inline void ForEachFour(const uint32_t *bones, F f) {
  int lanes[4], taken = 0;
  for (int word = 0; word < 4; ++word) {
    for (uint32_t bits = bones[word]; bits;) {
      const int lead = std::countl_zero(bits);
      if (!taken && FourInRow(bits, lead)) {
        const int b = word * 32 + lead;
        const int row[4] = {b, b + 1, b + 2, b + 3};
        f(row);
        bits &= ~(0xF0000000u >> lead);
        continue;
      }
      bits &= ~(0x80000000u >> lead);
      lanes[taken++] = word * 32 + lead;
      if (taken == 4) {
        f(lanes);
        taken = 0;
      }
    }
  }
  if (!taken) return;
  for (int i = taken; i < 4; ++i) lanes[i] = lanes[0];
  f(lanes);
}

// ForEachFour also telling which of the four bones are in `with` (lane i: bit i; a repeated lane
// copies its first bone's bit).
template <typename F>
[[gnu::always_inline]] inline void ForEachFourWith(const uint32_t *bones, const uint32_t *with, F f) {
  int lanes[4], taken = 0, in = 0;
  for (int word = 0; word < 4; ++word) {
    const uint32_t withWord = with[word];
    for (uint32_t bits = bones[word]; bits;) {
      const int lead = std::countl_zero(bits);
      if (!taken && FourInRow(bits, lead)) {
        const int b = word * 32 + lead;
        const int row[4] = {b, b + 1, b + 2, b + 3};
        f(row, LanesOfRow(withWord, lead));
        bits &= ~(0xF0000000u >> lead);
        continue;
      }
      bits &= ~(0x80000000u >> lead);
      in |= static_cast<int>((withWord << lead) >> 31) << taken;
      lanes[taken++] = word * 32 + lead;
      if (taken == 4) {
        f(lanes, in);
        taken = in = 0;
      }
    }
  }
  if (!taken) return;
  for (int i = taken; i < 4; ++i) lanes[i] = lanes[0], in |= (in & 1) << i;
  f(lanes, in);
}

// f(lane, broadcast of lane i of v) for each lane not in skipLanes.
template <typename F>
[[gnu::always_inline]] inline void EachLane(__m128 v, int skipLanes, F f) {
  if (!(skipLanes & 1)) f(0, xsimd::Broadcast<0>(v));
  if (!(skipLanes & 2)) f(1, xsimd::Broadcast<1>(v));
  if (!(skipLanes & 4)) f(2, xsimd::Broadcast<2>(v));
  if (!(skipLanes & 8)) f(3, xsimd::Broadcast<3>(v));
}

struct Records4 {
  __m128 q[4], t[4];
  Records4(const dobj_anim_mat_t *mats, Four bones) {
    for (int i = 0; i < 4; ++i) q[i] = xsimd::LoadQuat(mats[bones[i]]), t[i] = xsimd::LoadTrans(mats[bones[i]]);
  }
  __m128 Weights() const { return xsimd::Lanes3(t[0], t[1], t[2], t[3]); }
  __m128 LengthsSquared() const {
    __m128 x = q[0], y = q[1], z = q[2], w = q[3];
    _MM_TRANSPOSE4_PS(x, y, z, w);
    return xsimd::LengthsSquared(x, y, z, w);
  }
};

// 0 W in the translation lanes and -0 in the weight lane: what a cleared layer record adds.
inline __m128 NoneOf(float weight) {
  return xsimd::WithLane3(_mm_mul_ps(_mm_setzero_ps(), _mm_set1_ps(weight)), _mm_set1_ps(-0.0f));
}

// The pads of a pass's four records: a layer's 0 W for the bones that take it, -0 (which leaves
// every value as it is) for the others. Without kPad nothing is added.
template <bool kPad>
struct Pad {
  const __m128 *choice;  // -0, then 0 W
  int take;              // lane i: bit i
  __m128 operator()(int i, __m128 t) const {
    if constexpr (kPad) return _mm_add_ps(t, choice[(take >> i) & 1]);
    else return t;
  }
};

// Runs pass(four, Pad) over each four bones of `bones`.
template <typename F>
inline void ForEachPadded(const uint32_t *bones, const xloose::LayerPad *pad, F pass) {
  if (!pad) return ForEachFour(bones, [&](Four four) { pass(four, Pad<false>{nullptr, 0}); });
  const __m128 choice[2] = {_mm_set1_ps(-0.0f), NoneOf(pad->weight)};
  ForEachFourWith(bones, pad->bones, [&](Four four, int take) { pass(four, Pad<true>{choice, take}); });
}

template <bool kPad>
inline void NormalizeFour(dobj_anim_mat_t *out, Four bones, const Pad<kPad> &pad) {
  const Records4 r(out, bones);
  const __m128 s = r.Weights();
  const int zero = xsimd::ZeroLanes(s);
  EachLane(_mm_div_ps(_mm_set1_ps(1), s), kPad ? 0 : zero, [&](int i, __m128 inv) {
    if (kPad && (zero & (1 << i))) {
      xsimd::StoreTrans(out[bones[i]], pad(i, r.t[i]));
      return;
    }
    xsimd::StoreQuat(out[bones[i]], _mm_mul_ps(r.q[i], inv));
    xsimd::StoreTrans(out[bones[i]], pad(i, xsimd::WithLane3(_mm_mul_ps(r.t[i], inv), r.t[i])));
  });
}

// Lanes of a where mask is set, of b elsewhere.
[[gnu::always_inline]] inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The pads of four records as their x, y and z lanes: a layer's 0 W for the lanes that take it,
// -0 for the others (the weight lanes add -0 always).
template <bool kPad>
inline __m128 PadLanes(const Pad<kPad> &pad) {
  if constexpr (kPad) {
    const __m128 take = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(pad.take), _mm_setr_epi32(1, 2, 4, 8)), _mm_setr_epi32(1, 2, 4, 8)));
    return Select(take, xsimd::Broadcast<0>(pad.choice[1]), pad.choice[0]);
  } else {
    return _mm_set1_ps(-0.0f);
  }
}

// Four records as component lanes: the rotations' x, y, z and w, the translations' x, y, z and
// weight. The passes worked this way do each lane's scalar operations, and where a lane's test
// fails it takes the value it keeps (selects instead of branches).
struct Columns4 {
  __m128 x, y, z, w, tx, ty, tz, s;
  Columns4(const dobj_anim_mat_t *mats, Four bones) {
    x = xsimd::LoadQuat(mats[bones[0]]), y = xsimd::LoadQuat(mats[bones[1]]), z = xsimd::LoadQuat(mats[bones[2]]);
    w = xsimd::LoadQuat(mats[bones[3]]);
    tx = xsimd::LoadTrans(mats[bones[0]]), ty = xsimd::LoadTrans(mats[bones[1]]);
    tz = xsimd::LoadTrans(mats[bones[2]]), s = xsimd::LoadTrans(mats[bones[3]]);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _MM_TRANSPOSE4_PS(tx, ty, tz, s);
  }
  // Stores all four (a repeated bone gets the same bytes again).
  void Store(dobj_anim_mat_t *mats, Four bones) const {
    __m128 q0 = x, q1 = y, q2 = z, q3 = w, t0 = tx, t1 = ty, t2 = tz, t3 = s;
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    xsimd::StoreQuat(mats[bones[0]], q0), xsimd::StoreTrans(mats[bones[0]], t0);
    xsimd::StoreQuat(mats[bones[1]], q1), xsimd::StoreTrans(mats[bones[1]], t1);
    xsimd::StoreQuat(mats[bones[2]], q2), xsimd::StoreTrans(mats[bones[2]], t2);
    xsimd::StoreQuat(mats[bones[3]], q3), xsimd::StoreTrans(mats[bones[3]], t3);
  }
  __m128 LengthsSquared() const { return xsimd::LengthsSquared(x, y, z, w); }
  // The translations plus the pads (the weights would add -0, which leaves every value, as the
  // translations without a pad do).
  template <bool kPad>
  void AddPads(const Pad<kPad> &pad);
};

template <bool kPad>
void Columns4::AddPads(const Pad<kPad> &pad) {
  if constexpr (kPad) {
    const __m128 padXyz = PadLanes(pad);
    tx = _mm_add_ps(tx, padXyz), ty = _mm_add_ps(ty, padXyz), tz = _mm_add_ps(tz, padXyz);
  }
}

// ScaleFour and then NormalizeFour in one step. A scaled record's weight is `weight` itself, so
// the normalize's reciprocal is the same for every lane (inv = 1 / weight, as the lanes divide).
template <bool kPad>
inline void ScaleNormalizeFour(dobj_anim_mat_t *out, float weight, __m128 inv, Four bones, const Pad<kPad> &pad) {
  Columns4 r(out, bones);
  const __m128 zero = _mm_setzero_ps(), W = _mm_set1_ps(weight), len2 = r.LengthsSquared();
  const __m128 rotated = _mm_cmpneq_ps(len2, zero), weighted = _mm_cmpneq_ps(r.s, zero);
  const __m128 k = _mm_mul_ps(W, xsimd::Rsqrt(len2)), kt = _mm_div_ps(W, r.s);
  // A zero weight stays zero (as does a scale to zero): the normalize leaves those records, which
  // are multiplied by one instead (what the blend wrote is an operation's result or a cleared
  // zero, never a signalling NaN, so that gives back every value).
  const __m128 by = Select(_mm_and_ps(_mm_cmpneq_ps(W, zero), weighted), inv, _mm_set1_ps(1));
  for (__m128 *v : {&r.x, &r.y, &r.z, &r.w}) *v = _mm_mul_ps(Select(rotated, _mm_mul_ps(*v, k), *v), by);
  for (__m128 *v : {&r.tx, &r.ty, &r.tz}) *v = _mm_mul_ps(Select(weighted, _mm_mul_ps(*v, kt), *v), by);
  r.s = Select(weighted, W, r.s);
  r.AddPads(pad);
  r.Store(out, bones);
}

inline void ScaleFour(dobj_anim_mat_t *out, float weight, Four bones) {
  const Records4 r(out, bones);
  const __m128 w = _mm_set1_ps(weight), len2 = r.LengthsSquared(), s = r.Weights();
  EachLane(_mm_mul_ps(w, xsimd::Rsqrt(len2)), xsimd::ZeroLanes(len2),
           [&](int i, __m128 k) { xsimd::StoreQuat(out[bones[i]], _mm_mul_ps(r.q[i], k)); });
  EachLane(_mm_div_ps(w, s), xsimd::ZeroLanes(s), [&](int i, __m128 k) {
    xsimd::StoreTrans(out[bones[i]], xsimd::WithLane3(_mm_mul_ps(r.t[i], k), w));
  });
}

inline void AddWeightedFour(const dobj_anim_mat_t *from, float weight, dobj_anim_mat_t *into, Four bones) {
  const Records4 f(from, bones), m(into, bones);
  const __m128 w = _mm_set1_ps(weight), len2 = f.LengthsSquared(), s = f.Weights();
  EachLane(_mm_mul_ps(w, xsimd::Rsqrt(len2)), xsimd::ZeroLanes(len2), [&](int i, __m128 k) {
    xsimd::StoreQuat(into[bones[i]], _mm_add_ps(m.q[i], _mm_mul_ps(f.q[i], k)));
  });
  EachLane(_mm_div_ps(w, s), xsimd::ZeroLanes(s), [&](int i, __m128 k) {
    xsimd::StoreTrans(into[bones[i]], _mm_add_ps(m.t[i], xsimd::WithLane3(_mm_mul_ps(f.t[i], k), w)));
  });
}

// The weighted add and then the normalize of the same four bones in one step: each lane does the
// two passes' operations in their order, the sums kept in registers instead of stored and read back.
template <bool kPad>
inline void AddWeightedNormalizeFour(const dobj_anim_mat_t *from, float weight, dobj_anim_mat_t *into, Four bones,
                                     const Pad<kPad> &pad) {
  const Records4 f(from, bones), m(into, bones);
  const __m128 w = _mm_set1_ps(weight), len2 = f.LengthsSquared(), s = f.Weights();
  __m128 q[4] = {m.q[0], m.q[1], m.q[2], m.q[3]}, t[4] = {m.t[0], m.t[1], m.t[2], m.t[3]};
  EachLane(_mm_mul_ps(w, xsimd::Rsqrt(len2)), xsimd::ZeroLanes(len2),
           [&](int i, __m128 k) { q[i] = _mm_add_ps(m.q[i], _mm_mul_ps(f.q[i], k)); });
  EachLane(_mm_div_ps(w, s), xsimd::ZeroLanes(s),
           [&](int i, __m128 k) { t[i] = _mm_add_ps(m.t[i], xsimd::WithLane3(_mm_mul_ps(f.t[i], k), w)); });
  const __m128 sum = xsimd::Lanes3(t[0], t[1], t[2], t[3]);
  const int zero = xsimd::ZeroLanes(sum);
  EachLane(_mm_div_ps(_mm_set1_ps(1), sum), 0, [&](int i, __m128 inv) {
    if (zero & (1 << i)) {
      xsimd::StoreQuat(into[bones[i]], q[i]);
      xsimd::StoreTrans(into[bones[i]], pad(i, t[i]));
    } else {
      xsimd::StoreQuat(into[bones[i]], _mm_mul_ps(q[i], inv));
      xsimd::StoreTrans(into[bones[i]], pad(i, xsimd::WithLane3(_mm_mul_ps(t[i], inv), t[i])));
    }
  });
}

// AddWeightedNormalizeFour onto cleared records (all +0), worked on the four records' components
// side by side (each lane the scalar order; a lane whose test fails takes the value it would keep):
// the sums start from 0 without reading the records, and a lane that adds its weight holds
// 0 + weight, so one reciprocal (inv) serves them all.
template <bool kPad>
inline void AddWeightedNormalizeClearedFour(const dobj_anim_mat_t *from, float weight, __m128 inv, __m128 normalizes,
                                            dobj_anim_mat_t *into, Four bones, const Pad<kPad> &pad) {
  Columns4 f(from, bones);
  const __m128 zero = _mm_setzero_ps(), W = _mm_set1_ps(weight), len2 = f.LengthsSquared();
  const __m128 rotated = _mm_cmpneq_ps(len2, zero), weighted = _mm_cmpneq_ps(f.s, zero);
  // An unrotated lane's components all square to zero, so they are finite and a zero k turns
  // each into a zero, which 0 + makes +0: what the unrotated lane keeps.
  const __m128 k = _mm_and_ps(rotated, _mm_mul_ps(W, xsimd::Rsqrt(len2))), kt = _mm_div_ps(W, f.s);
  // A lane that added no weight holds a zero weight, which the normalize leaves: it is multiplied
  // by one instead, which gives back every value an operation or the zero mask made (never a
  // signalling NaN).
  const __m128 by = Select(_mm_and_ps(normalizes, weighted), inv, _mm_set1_ps(1));
  for (__m128 *v : {&f.x, &f.y, &f.z, &f.w}) *v = _mm_mul_ps(_mm_add_ps(zero, _mm_mul_ps(*v, k)), by);
  for (__m128 *v : {&f.tx, &f.ty, &f.tz})
    *v = _mm_mul_ps(_mm_and_ps(weighted, _mm_add_ps(zero, _mm_mul_ps(*v, kt))), by);
  f.s = _mm_and_ps(weighted, _mm_add_ps(zero, W));
  f.AddPads(pad);
  f.Store(into, bones);
}

// The additive rotation of four bones, all in lanes: A = (W q.xyz, (1 - k) + W q.w) with
// k = |q| W, then into x A in the order of QuatMultiply.
inline void AdditiveRotationFour(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, Four bones) {
  __m128 fx = xsimd::LoadQuat(from[bones[0]]), fy = xsimd::LoadQuat(from[bones[1]]),
         fz = xsimd::LoadQuat(from[bones[2]]), fw = xsimd::LoadQuat(from[bones[3]]);
  _MM_TRANSPOSE4_PS(fx, fy, fz, fw);
  __m128 x = xsimd::LoadQuat(into[bones[0]]), y = xsimd::LoadQuat(into[bones[1]]), z = xsimd::LoadQuat(into[bones[2]]),
         w = xsimd::LoadQuat(into[bones[3]]);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 len2 = xsimd::LengthsSquared(fx, fy, fz, fw), W = _mm_set1_ps(weight);
  const int skipLanes = xsimd::ZeroLanes(len2);
  if (skipLanes == 15) return;
  const __m128 k = _mm_mul_ps(_mm_sqrt_ps(len2), W);
  const __m128 ax = _mm_mul_ps(W, fx), ay = _mm_mul_ps(W, fy), az = _mm_mul_ps(W, fz);
  const __m128 aw = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1), k), _mm_mul_ps(W, fw));
  auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
  __m128 rx = _mm_sub_ps(_mm_add_ps(_mm_add_ps(mul(w, ax), mul(x, aw)), mul(y, az)), mul(z, ay));
  __m128 ry = _mm_add_ps(_mm_add_ps(_mm_sub_ps(mul(w, ay), mul(x, az)), mul(y, aw)), mul(z, ax));
  __m128 rz = _mm_add_ps(_mm_sub_ps(_mm_add_ps(mul(w, az), mul(x, ay)), mul(y, ax)), mul(z, aw));
  __m128 rw = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(mul(w, aw), mul(x, ax)), mul(y, ay)), mul(z, az));
  _MM_TRANSPOSE4_PS(rx, ry, rz, rw);
  const __m128 result[4] = {rx, ry, rz, rw};
  for (int i = 0; i < 4; ++i)
    if (!(skipLanes & (1 << i))) xsimd::StoreQuat(into[bones[i]], result[i]);
}

// The additive step of four layer bones in column form: AdditiveRotationFour's rotation (a lane
// whose additive rotation is zero keeps its own) and the translation plus W times the layer's.
[[gnu::always_inline]] inline void AdditiveLayerFour(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                                     Four bones) {
  const Columns4 f(from, bones);
  Columns4 m(into, bones);
  const __m128 len2 = f.LengthsSquared(), W = _mm_set1_ps(weight);
  const __m128 rotated = _mm_cmpneq_ps(len2, _mm_setzero_ps());
  const __m128 k = _mm_mul_ps(_mm_sqrt_ps(len2), W);
  const __m128 ax = _mm_mul_ps(W, f.x), ay = _mm_mul_ps(W, f.y), az = _mm_mul_ps(W, f.z);
  const __m128 aw = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1), k), _mm_mul_ps(W, f.w));
  auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
  const __m128 x = m.x, y = m.y, z = m.z, w = m.w;
  m.x = Select(rotated, _mm_sub_ps(_mm_add_ps(_mm_add_ps(mul(w, ax), mul(x, aw)), mul(y, az)), mul(z, ay)), x);
  m.y = Select(rotated, _mm_add_ps(_mm_add_ps(_mm_sub_ps(mul(w, ay), mul(x, az)), mul(y, aw)), mul(z, ax)), y);
  m.z = Select(rotated, _mm_add_ps(_mm_sub_ps(_mm_add_ps(mul(w, az), mul(x, ay)), mul(y, ax)), mul(z, aw)), z);
  m.w = Select(rotated, _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(mul(w, aw), mul(x, ax)), mul(y, ay)), mul(z, az)), w);
  m.tx = _mm_add_ps(m.tx, mul(f.tx, W)), m.ty = _mm_add_ps(m.ty, mul(f.ty, W)), m.tz = _mm_add_ps(m.tz, mul(f.tz, W));
  m.Store(into, bones);
}

}  // namespace

void XAnimNormalize(int count, const uint32_t *skip, dobj_anim_mat_t *out) {
  for (int b = 0; b < count; ++b)
    if (!InSet(skip, b)) NormalizeOne(out[b]);
}

void XAnimScaleToWeight(dobj_anim_mat_t *out, float weight, int count, const uint32_t *skip) {
  for (int b = 0; b < count; ++b)
    if (!InSet(skip, b)) ScaleOne(out[b], weight);
}

void XAnimAddWeighted(const dobj_anim_mat_t *from, float weight, int count, const uint32_t *skip,
                      dobj_anim_mat_t *into) {
  for (int b = 0; b < count; ++b)
    if (!InSet(skip, b)) AddWeightedOne(from[b], weight, into[b]);
}

void XAnimApplyAdditive(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, int count,
                        const uint32_t *skip) {
  for (int b = 0; b < count; ++b) {
    if (InSet(skip, b)) continue;
    AdditiveRotationOne(from[b], into[b], weight);
    AdditiveTranslationOne(from[b], into[b], weight);
  }
}

void xloose::XAnimNormalizeBones(const uint32_t *bones, dobj_anim_mat_t *out, const LayerPad *pad) {
  ForEachPadded(bones, pad, [&](Four four, const auto &p) { NormalizeFour(out, four, p); });
}

void xloose::XAnimScaleNormalizeBones(dobj_anim_mat_t *out, float weight, const uint32_t *bones, const LayerPad *pad) {
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1), _mm_set1_ps(weight));
  ForEachPadded(bones, pad, [&](Four four, const auto &p) { ScaleNormalizeFour(out, weight, inv, four, p); });
}

void xloose::XAnimScaleBonesToWeight(dobj_anim_mat_t *out, float weight, const uint32_t *bones) {
  ForEachFour(bones, [&](Four four) { ScaleFour(out, weight, four); });
}

void xloose::XAnimAddWeightedBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                   dobj_anim_mat_t *into) {
  ForEachFour(bones, [&](Four four) { AddWeightedFour(from, weight, into, four); });
}

void xloose::XAnimAddWeightedNormalizeBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                            dobj_anim_mat_t *into, const LayerPad *pad) {
  ForEachPadded(bones, pad, [&](Four four, const auto &p) { AddWeightedNormalizeFour(from, weight, into, four, p); });
}

void xloose::XAnimAddWeightedNormalizeClearedBones(const dobj_anim_mat_t *from, float weight, const uint32_t *bones,
                                                   dobj_anim_mat_t *into, const LayerPad *pad) {
  const __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_set1_ps(weight));
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1), sum);
  const __m128 normalizes = _mm_cmpneq_ps(sum, _mm_setzero_ps());
  ForEachPadded(bones, pad, [&](Four four, const auto &p) {
    AddWeightedNormalizeClearedFour(from, weight, inv, normalizes, into, four, p);
  });
}

namespace {

// translation += W from.translation over every bone below count not in skip; the weight lane adds
// -0, which leaves it as it is. With `layer`, bones outside it are read as zero records: they add
// 0 W (the bits a cleared record would give) without reading from.
template <bool kLayerOnly>
void AdditiveTranslation(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight, const uint32_t *layer,
                         int count, const uint32_t *skip) {
  const __m128 w = _mm_set1_ps(weight), keep = _mm_set1_ps(-0.0f);
  const __m128 none = NoneOf(weight);
  for (int word = 0; word < 4 && 32 * word < count; ++word) {
    uint32_t bits = ~skip[word] & xloose::BonesBelow(count, word);
    for (; bits; bits &= bits - 1) {
      // Lowest bit first: bone 31 - its index, so the records are visited from the word's end.
      const int low = std::countr_zero(bits), b = 32 * word + 31 - low;
      const __m128 add = !kLayerOnly || (layer[word] >> low) & 1
                             ? xsimd::WithLane3(_mm_mul_ps(xsimd::LoadTrans(from[b]), w), keep)
                             : none;
      xsimd::StoreTrans(into[b], _mm_add_ps(xsimd::LoadTrans(into[b]), add));
    }
  }
}

}  // namespace

void xloose::XAnimApplyAdditiveBones(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                     const uint32_t *rotated, int count, const uint32_t *skip) {
  ForEachFour(rotated, [&](Four four) { AdditiveRotationFour(from, into, weight, four); });
  AdditiveTranslation<false>(from, into, weight, nullptr, count, skip);
}

void xloose::XAnimApplyAdditiveLayer(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                     const uint32_t *layer, int count, const uint32_t *skip) {
  ForEachFour(layer, [&](Four four) { AdditiveRotationFour(from, into, weight, four); });
  AdditiveTranslation<true>(from, into, weight, layer, count, skip);
}

void xloose::XAnimApplyAdditiveLayerBones(const dobj_anim_mat_t *from, dobj_anim_mat_t *into, float weight,
                                          const uint32_t *layer) {
  ForEachFour(layer, [&](Four four) { AdditiveLayerFour(from, into, weight, four); });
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
