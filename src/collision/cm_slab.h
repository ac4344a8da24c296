#pragma once
// CM_TraceBox with the three axes side by side and no branch between the faces: the server's fast
// trace walks test each entity their group tests let through with it.
#if defined(__SSE2__)
#include <emmintrin.h>

#include "collision/collision_public.h"

struct cm_slab_t {
  __m128 start, end;  // seen from the start: negated on the axes run downward
  __m128 from;        // the start as it is
  __m128 invDelta;
  __m128 down;  // all bits on the axes run downward
  __m128 flip;  // the sign bit on those axes
};

// In registers: the members are read as whole vectors right after.
inline void CM_SetupSlab(cm_slab_t *slab, const TraceExtents &e) {
  const __m128 start = _mm_setr_ps(e.start[0], e.start[1], e.start[2], 0.0f);
  const __m128 end = _mm_setr_ps(e.end[0], e.end[1], e.end[2], 0.0f);
  slab->down = _mm_cmplt_ps(end, start);
  slab->flip = _mm_and_ps(slab->down, _mm_set1_ps(-0.0f));
  slab->start = _mm_xor_ps(start, slab->flip);
  slab->end = _mm_xor_ps(end, slab->flip);
  slab->from = start;
  slab->invDelta = _mm_setr_ps(e.invDelta[0], e.invDelta[1], e.invDelta[2], 0.0f);
}

// CM_CalcTraceInvDelta on each lane: a zero difference is divided as 1 and its reciprocal cleared.
inline __m128 CM_InvDelta(__m128 start, __m128 end) {
  const __m128 d = _mm_sub_ps(start, end);
  const __m128 zero = _mm_cmpeq_ps(d, _mm_setzero_ps());
  const __m128 one = _mm_set1_ps(1.0f);
  return _mm_andnot_ps(zero, _mm_div_ps(one, _mm_or_ps(_mm_andnot_ps(zero, d), _mm_and_ps(zero, one))));
}

// The length of the segment start..end as the collision world's trace record has it (the squares
// summed in axis order).
inline float CM_SegmentLength(__m128 start, __m128 end) {
  const __m128 delta = _mm_sub_ps(end, start), sq = _mm_mul_ps(delta, delta);
  const __m128 lengthSq = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1))),
                                     _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_cvtss_f32(_mm_sqrt_ss(lengthSq));
}

// The same from the segment's start, end and invDelta as vectors (fourth lanes 0).
inline void CM_SetupSlab(cm_slab_t *slab, __m128 start, __m128 end, __m128 invDelta) {
  slab->down = _mm_cmplt_ps(end, start);
  slab->flip = _mm_and_ps(slab->down, _mm_set1_ps(-0.0f));
  slab->start = _mm_xor_ps(start, slab->flip);
  slab->end = _mm_xor_ps(end, slab->flip);
  slab->from = start;
  slab->invDelta = invDelta;
}

// CM_TraceBox(&e, lo, hi, fraction) for the box in the first three lanes of lo and hi, e the
// extents the slab was set up from: the same differences and products decide (a face the segment
// lies wholly outside, an entry at or past the fraction or past an exit, an exit at or before the
// start, which do not hang on the order of the faces). Times or a fraction that are no number go to
// that test itself, whose outcome then does hang on the order.
inline bool CM_SlabMisses(const cm_slab_t &slab, const TraceExtents &e, __m128 lo, __m128 hi, float fraction) {
  const __m128 swap = _mm_and_ps(slab.down, _mm_xor_ps(lo, hi));
  const __m128 nearFace = _mm_xor_ps(lo, swap), farFace = _mm_xor_ps(hi, swap);
  const __m128 tNear = _mm_mul_ps(slab.invDelta, _mm_sub_ps(slab.from, nearFace));
  const __m128 tFar = _mm_mul_ps(slab.invDelta, _mm_sub_ps(slab.from, farFace));
  const __m128 nearSeen = _mm_xor_ps(nearFace, slab.flip), farSeen = _mm_xor_ps(farFace, slab.flip);
  const __m128 outside = _mm_or_ps(_mm_cmpgt_ps(slab.start, farSeen), _mm_cmplt_ps(slab.end, nearSeen));
  const int bad = _mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(tNear, tNear), _mm_cmpunord_ps(tFar, tFar)));
  if ((bad & 7) || fraction != fraction) {
    alignas(16) float mins[4], maxs[4];
    _mm_store_ps(mins, lo);
    _mm_store_ps(maxs, hi);
    return CM_TraceBox(&e, mins, maxs, fraction);
  }
  const __m128 axes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 enters = _mm_and_ps(axes, _mm_cmplt_ps(slab.start, nearSeen));
  const __m128 leaves = _mm_and_ps(axes, _mm_cmpgt_ps(slab.end, farSeen));
  const __m128 inf = _mm_set1_ps(__builtin_inff()), minusInf = _mm_set1_ps(-__builtin_inff());
  __m128 enter = _mm_or_ps(_mm_and_ps(enters, tNear), _mm_andnot_ps(enters, minusInf));
  __m128 leave = _mm_or_ps(_mm_and_ps(leaves, tFar), _mm_andnot_ps(leaves, inf));
  enter = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(1, 0, 3, 2)));
  enter = _mm_max_ss(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(2, 3, 0, 1)));
  leave = _mm_min_ps(leave, _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(1, 0, 3, 2)));
  leave = _mm_min_ss(leave, _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128 f = _mm_set_ss(fraction);
  const __m128 late = _mm_or_ps(_mm_cmpge_ss(enter, f), _mm_cmpge_ss(enter, leave));
  const __m128 early = _mm_cmple_ss(leave, _mm_setzero_ps());
  return ((_mm_movemask_ps(outside) & 7) | (_mm_movemask_ps(_mm_or_ps(late, early)) & 1)) != 0;
}
#endif
