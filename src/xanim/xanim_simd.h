#pragma once
// Four-lane pose arithmetic (SSE2, the x86-64 baseline). Every lane performs exactly the float
// operations of the scalar expressions it replaces, in the same order: a - b is written as
// a + (-b) and a lone term x as (-0 + x), both exact, so client and server poses keep their bits.
#include <emmintrin.h>

#include "xanim/xanim_public.h"

namespace xsimd {

template <int a, int b, int c, int d>
[[gnu::always_inline]] inline __m128 Shuffle(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a));
}

// Lanes whose sign flips (xor with -0): a product with a negated operand is the negated product.
[[gnu::always_inline]] inline __m128 Signs(bool s0, bool s1, bool s2, bool s3) {
  return _mm_setr_ps(s0 ? -0.0f : 0.0f, s1 ? -0.0f : 0.0f, s2 ? -0.0f : 0.0f, s3 ? -0.0f : 0.0f);
}

// The Hamilton product a x b (a applied last), lane for lane the scalar QuatMultiply.
[[gnu::always_inline]] inline __m128 QuatMultiply(__m128 a, __m128 b) {
  __m128 r = _mm_mul_ps(Shuffle<3, 3, 3, 3>(a), b);
  r = _mm_add_ps(r, _mm_mul_ps(Shuffle<0, 0, 0, 0>(a), _mm_xor_ps(Shuffle<3, 2, 1, 0>(b), Signs(0, 1, 0, 1))));
  r = _mm_add_ps(r, _mm_mul_ps(Shuffle<1, 1, 1, 1>(a), _mm_xor_ps(Shuffle<2, 3, 0, 1>(b), Signs(0, 0, 1, 1))));
  return _mm_add_ps(r, _mm_mul_ps(Shuffle<2, 2, 2, 2>(a), _mm_xor_ps(Shuffle<1, 0, 3, 2>(b), Signs(1, 0, 0, 1))));
}

// ((q0 q0 + q1 q1) + q2 q2) + q3 q3, the scalar order.
[[gnu::always_inline]] inline float LengthSquared(__m128 q) {
  const __m128 sq = _mm_mul_ps(q, q);
  __m128 sum = _mm_add_ss(sq, Shuffle<1, 1, 1, 1>(sq));
  sum = _mm_add_ss(sum, _mm_movehl_ps(sq, sq));
  return _mm_cvtss_f32(_mm_add_ss(sum, Shuffle<3, 3, 3, 3>(sq)));
}

[[gnu::always_inline]] inline __m128 LoadQuat(const dobj_anim_mat_t &m) { return _mm_loadu_ps(m.quat); }
// Translation in lanes 0-2, transWeight in lane 3.
[[gnu::always_inline]] inline __m128 LoadTrans(const dobj_anim_mat_t &m) { return _mm_loadu_ps(m.trans); }
[[gnu::always_inline]] inline void StoreQuat(dobj_anim_mat_t &m, __m128 q) { _mm_storeu_ps(m.quat, q); }
[[gnu::always_inline]] inline void StoreTrans(dobj_anim_mat_t &m, __m128 t) { _mm_storeu_ps(m.trans, t); }

// Lanes 0-2 of a with lane 3 of b.
[[gnu::always_inline]] inline __m128 WithLane3(__m128 a, __m128 b) {
  const __m128 low3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return _mm_or_ps(_mm_and_ps(low3, a), _mm_andnot_ps(low3, b));
}

// Lane i of v in every lane.
template <int i>
[[gnu::always_inline]] inline __m128 Broadcast(__m128 v) {
  return Shuffle<i, i, i, i>(v);
}

// Lane 3 of each of a, b, c, d (the translation weights of four records' second halves).
[[gnu::always_inline]] inline __m128 Lanes3(__m128 a, __m128 b, __m128 c, __m128 d) {
  return _mm_movehl_ps(_mm_unpackhi_ps(c, d), _mm_unpackhi_ps(a, b));
}

// |q|^2 of four quaternions given as their x, y, z and w lanes, in the order of LengthSquared.
[[gnu::always_inline]] inline __m128 LengthsSquared(__m128 x, __m128 y, __m128 z, __m128 w) {
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)), _mm_mul_ps(w, w));
}

// XAnimRsqrt in each lane: the bit-trick estimate and one Newton step, y (1.5 - (x / 2) y y).
[[gnu::always_inline]] inline __m128 Rsqrt(__m128 x) {
  const __m128 half = _mm_mul_ps(x, _mm_set1_ps(0.5f));
  const __m128 y = _mm_castsi128_ps(
      _mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srli_epi32(_mm_castps_si128(x), 1)));
  return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(half, y), y)));
}

// The four low 16-bit lanes of v as floats, their signs kept.
[[gnu::always_inline]] inline __m128 WidenLowShorts(__m128i v) {
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// Lanes where v is zero, as the bits of a mask (lane i: bit i).
[[gnu::always_inline]] inline int ZeroLanes(__m128 v) { return _mm_movemask_ps(_mm_cmpeq_ps(v, _mm_setzero_ps())); }

}  // namespace xsimd
