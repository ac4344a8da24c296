// Animation evaluation: the walk over the tree's weighted nodes, sampling the packed key streams of
// primitives, blending and additive layers into one local pose per bone. Allocates nothing: every
// temporary comes from the calculation buffer on the stack of DObjCalcAnim. Only reads the tree, so
// worker threads may evaluate while the main thread does not update it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "script/script_public.h"
#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"
#include "xanim/xanim_simd.h"
#include "xanim/xanim_tracks.h"

namespace {

constexpr float kRotScale = 1.0f / 32767.0f;

bool InSet(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
void AddToSet(uint32_t *set, int bone) { set[bone >> 5] |= 0x80000000u >> (bone & 31); }

// From the key guess k, halves toward the side that holds the integer frame; stays inside the
// list whatever the frames hold.
template <typename T>
inline int SearchKey(const T *frames, int frame, int k, int lastKey) {
  if (frames[k] > frame || frames[k + 1] <= frame) {
    int lo = 0, hi = lastKey - 1;
    for (;;) {
      if (frames[k] > frame) hi = k - 1;
      else if (frames[k + 1] <= frame) lo = k + 1;
      else break;
      if (lo > hi) break;
      k = (lo + hi) >> 1;
    }
  }
  return k;
}

inline int GuessKey(int lastKey, float t) {
  const int k = static_cast<int>(lastKey * t);
  return k < 0 ? 0 : k >= lastKey ? lastKey - 1 : k;
}

inline float FractionBetween(float position, int from, int to) {
  const float d = static_cast<float>(to) - static_cast<float>(from);
  return d > 0 ? (position - from) / d : 0.0f;
}

// Key search over lastKey + 1 frames: starts at the key the time t (0..1) is proportional to, then
// halves toward the side that holds the integer frame.
template <typename T>
inline int FindKey(const T *frames, float position, float t, int lastKey, float *fraction) {
  const int k = SearchKey(frames, static_cast<int>(position), GuessKey(lastKey, t), lastKey);
  *fraction = FractionBetween(position, frames[k], frames[k + 1]);
  return k;
}

// The tracks of one record mostly share their key count and key frames: the guess and the
// fraction of the previous track are reused when those are the same (the same values result).
struct KeyMemo {
  int lastKey = -1, guess = 0;
  int from = 0, to = -1;
  float fraction = 0;
};

template <typename T>
inline int FindKeyMemo(const T *frames, float position, float t, int lastKey, KeyMemo &memo, float *fraction) {
  if (lastKey != memo.lastKey) {
    memo.lastKey = lastKey;
    memo.guess = GuessKey(lastKey, t);
  }
  const int k = SearchKey(frames, static_cast<int>(position), memo.guess, lastKey);
  const int from = frames[k], to = frames[k + 1];
  if (from != memo.from || to != memo.to) {
    memo.from = from, memo.to = to;
    memo.fraction = FractionBetween(position, from, to);
  }
  *fraction = memo.fraction;
  return k;
}

// The time a position stands for within a list (for the first guess).
template <typename T>
float TimeOf(const T *frames, float position, int lastKey) {
  const float first = frames[0], span = static_cast<float>(frames[lastKey]) - first;
  return span > 0 ? (position - first) / span : 0.0f;
}

template <typename T>
int FindKeyCoarse(const T *frames, const uint16_t *bigFrames, float position, float t, int lastKey, float *fraction) {
  if (!bigFrames) return FindKey(frames, position, t, lastKey, fraction);
  // The coarse table holds the frames of keys 0, 256, 512, ... and of the last key.
  const int lastBlock = ((lastKey - 1) >> 8) + 1;
  float unused;
  const int block = FindKey(frames, position, TimeOf(frames, position, lastBlock), lastBlock, &unused);
  const int first = block << 8;
  const uint16_t *inBlock = bigFrames + first;
  const int last = std::min(256, lastKey - first);
  return first + FindKey(inBlock, position, TimeOf(inBlock, position, last), last, fraction);
}

using xtracks::Streams;

enum class Mode { kLast, kByte, kShort };

// The last kComps components of a rotation between the keys at k0 and k0 + kComps: each lane
// computes (a to + c from) / 32767 added to the sum, the scalar form's steps. kFresh: the sum is
// known to hold zeros (0 + x, not x, keeps the bits of a negative zero's sum).
template <int kComps, bool kFresh = false>
inline void AddKeyedRotation(float *q, const int16_t *k0, float a, float c) {
  const __m128 va = _mm_set1_ps(a), vc = _mm_set1_ps(c), scale = _mm_set1_ps(kRotScale);
  if constexpr (kComps == 4) {
    // Both keys' 8 values in one load, widened with their signs.
    const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i *>(k0));
    const __m128 from = xsimd::WidenLowShorts(keys);
    const __m128 to = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(keys, keys), 16));
    const __m128 delta = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(va, to), _mm_mul_ps(vc, from)), scale);
    _mm_storeu_ps(q, _mm_add_ps(kFresh ? _mm_setzero_ps() : _mm_loadu_ps(q), delta));
  } else {
    static_assert(kComps == 2);
    // z and w of both keys (4 values) in lanes 0-3; the sum's two components in lanes 2-3.
    const __m128i keys = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k0));
    const __m128 both = xsimd::WidenLowShorts(keys);
    const __m128 from = xsimd::Shuffle<0, 1, 0, 1>(both), to = xsimd::Shuffle<2, 3, 2, 3>(both);
    const __m128 delta = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(va, to), _mm_mul_ps(vc, from)), scale);
    const __m128 sum =
        kFresh ? _mm_setzero_ps() : _mm_loadh_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(q));
    _mm_storeh_pi(reinterpret_cast<__m64 *>(q), _mm_add_ps(sum, delta));
  }
}

// One keyed track's frame list: steps past it and finds the key pair around the position (the
// last pair with fraction 1 in the last-frame mode). False when the streams run out.
template <Mode kMode>
inline bool TakeKeys(Streams &s, bool wide, int lastKey, float position, float t, KeyMemo &memo, int *key,
                     float *fraction) {
  xtracks::FrameList list;
  if (!xtracks::TakeFrameList(s, wide, lastKey, &list)) return false;
  if constexpr (kMode == Mode::kLast) {
    *key = lastKey - 1;
    *fraction = 1.0f;
  } else if constexpr (kMode == Mode::kByte) {
    *key = FindKeyMemo(list.bytes, position, t, lastKey, memo, fraction);
  } else if (!list.big) {
    *key = FindKeyMemo(list.shorts, position, t, lastKey, memo, fraction);
  } else {
    *key = FindKeyCoarse(list.shorts, list.big, position, t, lastKey, fraction);
  }
  return true;
}

template <Mode kMode>
void SampleStreams(const XAnimRecord *rec, const uint8_t *map, float t, float w, const uint32_t *skip,
                  dobj_anim_mat_t *out) {
  const float position = t * rec->lastFrame;
  const bool wide = rec->lastFrame >= 256;
  const int boneCount = map[16];
  const uint8_t *bones = map + 17;
  Streams s(rec);
  KeyMemo memo;
  int r = 0;  // rotation entries name their bone by position
  auto bone = [&](int index) { return index < boneCount ? bones[index] : XANIM_UNUSED_BONE; };

  for (int end = r + rec->boneCounts[0]; r < end; ++r) {
    const int b = bone(r);
    if (!InSet(skip, b)) out[b].quat[3] += w;
  }
  for (int group = 1; group <= 2; ++group) {
    const int comps = group == 1 ? 2 : 4;
    for (int end = r + rec->boneCounts[group]; r < end; ++r) {
      const int lastKey = s.LastKey();
      int k;
      float frac;
      if (!TakeKeys<kMode>(s, wide, lastKey, position, t, memo, &k, &frac)) return;
      const int16_t *v = Streams::Take(s.values16, s.values16End, static_cast<size_t>(comps) * (lastKey + 1));
      if (!v) return;
      const int b = bone(r);
      if (InSet(skip, b)) continue;
      const float a = frac * w, c = w - a;
      if (comps == 2) AddKeyedRotation<2>(out[b].quat + 2, v + 2 * k, a, c);
      else AddKeyedRotation<4>(out[b].quat, v + 4 * k, a, c);
    }
  }
  for (int group = 3; group <= 4; ++group) {
    const int comps = group == 3 ? 2 : 4;
    for (int end = r + rec->boneCounts[group]; r < end; ++r) {
      const uint16_t *v = Streams::Take(s.shorts, s.shortsEnd, static_cast<size_t>(comps));
      if (!v) return;
      const int b = bone(r);
      if (InSet(skip, b)) continue;
      float *q = out[b].quat + (4 - comps);
      const float ws = w * kRotScale;
      for (int i = 0; i < comps; ++i) q[i] += ws * static_cast<int16_t>(v[i]);
    }
  }
  for (int group = 5; group <= 6; ++group) {
    for (int n = rec->boneCounts[group]; n > 0; --n) {
      const uint8_t *index = Streams::Take(s.bytes, s.bytesEnd, 1);
      if (!index) return;
      const int b = bone(*index);
      const bool skipped = InSet(skip, b);
      const int lastKey = s.LastKey();
      int k;
      float frac;
      if (!TakeKeys<kMode>(s, wide, lastKey, position, t, memo, &k, &frac)) return;
      const float *range = Streams::Take(s.ranges, s.rangesEnd, 6);
      if (!range) return;
      const size_t values = 3 * (static_cast<size_t>(lastKey) + 1);
      float p[3], q[3];
      if (group == 5) {
        const uint8_t *v = Streams::Take(s.values8, s.values8End, values);
        if (!v) return;
        for (int i = 0; i < 3; ++i) p[i] = v[3 * k + i], q[i] = v[3 * k + 3 + i];
      } else {
        const int16_t *v = Streams::Take(s.values16, s.values16End, values);
        if (!v) return;
        for (int i = 0; i < 3; ++i)
          p[i] = static_cast<uint16_t>(v[3 * k + i]), q[i] = static_cast<uint16_t>(v[3 * k + 3 + i]);
      }
      if (skipped) continue;
      for (int i = 0; i < 3; ++i) out[b].trans[i] += w * (range[i] + range[3 + i] * (p[i] + (q[i] - p[i]) * frac));
      out[b].transWeight += w;
    }
  }
  // Constant and absent translations: their bone indexes (and vectors) taken at once.
  const int constant = rec->boneCounts[7], none = rec->boneCounts[8];
  const uint8_t *index = Streams::Take(s.bytes, s.bytesEnd, static_cast<size_t>(constant));
  const float *v = Streams::Take(s.ranges, s.rangesEnd, 3 * static_cast<size_t>(constant));
  if (constant && (!index || !v)) return;
  for (int n = 0; n < constant; ++n, v += 3) {
    const int b = bone(index[n]);
    if (InSet(skip, b)) continue;
    for (int i = 0; i < 3; ++i) out[b].trans[i] += w * v[i];
    out[b].transWeight += w;
  }
  if (!none || !(index = Streams::Take(s.bytes, s.bytesEnd, static_cast<size_t>(none)))) return;
  for (int n = 0; n < none; ++n) {
    const int b = bone(index[n]);
    if (!InSet(skip, b)) out[b].transWeight += w;
  }
}

// The constant rotation's last kComps components, weighted by ws (the weight over 32767); kFresh:
// the sum is known to hold zeros (0 + x is written).
template <int kComps, bool kFresh>
[[gnu::always_inline]] inline void AddConstantRotation(float *quat, const uint16_t *v, float ws) {
  // The components widened with their signs, each lane ws * v added to the sum's component.
  const __m128 vws = _mm_set1_ps(ws);
  if constexpr (kComps == 4) {
    const __m128i keys = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v));
    const __m128 values = xsimd::WidenLowShorts(keys);
    _mm_storeu_ps(quat, _mm_add_ps(kFresh ? _mm_setzero_ps() : _mm_loadu_ps(quat), _mm_mul_ps(vws, values)));
  } else {
    static_assert(kComps == 2);
    int32_t both;
    memcpy(&both, v, 4);
    const __m128i keys = _mm_cvtsi32_si128(both);
    // z and w in lanes 2-3, the lanes the sum's two components are loaded into.
    const __m128 values = xsimd::Shuffle<0, 1, 0, 1>(xsimd::WidenLowShorts(keys));
    const __m128 sum =
        kFresh ? _mm_setzero_ps() : _mm_loadh_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(quat + 2));
    _mm_storeh_pi(reinterpret_cast<__m64 *>(quat + 2), _mm_add_ps(sum, _mm_mul_ps(vws, values)));
  }
}

// A keyed translation between keys at values (8-bit keys when kSmall) and the next, in the range.
template <bool kSmall, bool kFresh, typename T>
// Each of lanes 0-2 does the scalar w (min + size (p + (q - p) r)) of its axis, lane 3 adds w to
// the weight; every load stays inside the two keys' six values and the track's six range floats.
[[gnu::always_inline]] inline void AddKeyedTranslation(dobj_anim_mat_t &m, const T *values, const float *range,
                                                       float fraction, float w) {
  const __m128i zero = _mm_setzero_si128();
  __m128i from, to;  // keys' values 0-3 and 2-5, widened without sign
  if constexpr (kSmall) {
    int32_t low, high;
    memcpy(&low, values, 4);
    memcpy(&high, values + 2, 4);
    from = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(low), zero), zero);
    to = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(high), zero), zero);
  } else {
    from = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values)), zero);
    to = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + 2)), zero);
  }
  const __m128 p = _mm_cvtepi32_ps(from), q = xsimd::Shuffle<1, 2, 3, 3>(_mm_cvtepi32_ps(to));
  const __m128 mins = _mm_loadu_ps(range), size = xsimd::Shuffle<1, 2, 3, 3>(_mm_loadu_ps(range + 2));
  const __m128 lerp = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(q, p), _mm_set1_ps(fraction)));
  const __m128 vw = _mm_set1_ps(w);
  const __m128 delta = xsimd::WithLane3(_mm_mul_ps(vw, _mm_add_ps(mins, _mm_mul_ps(size, lerp))), vw);
  xsimd::StoreTrans(m, _mm_add_ps(kFresh ? _mm_setzero_ps() : xsimd::LoadTrans(m), delta));
}

template <bool kFresh>
[[gnu::always_inline]] inline void AddConstantTranslation(dobj_anim_mat_t &m, const float *c, float w) {
  // The vector's three floats alone (the last vector ends its stream), w * c per axis, w in lane 3.
  const __m128 v = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(c)), _mm_load_ss(c + 2));
  const __m128 vw = _mm_set1_ps(w);
  xsimd::StoreTrans(m, _mm_add_ps(kFresh ? _mm_setzero_ps() : xsimd::LoadTrans(m), xsimd::WithLane3(_mm_mul_ps(vw, v), vw)));
}

// The key pair of one frame list at the sampled time and the weights of its two keys.
struct KeyAt {
  int key;
  float fraction, a, c;
};

// The key pairs of the table's frame lists at time t, with the weights of their keys.
template <Mode kMode>
void FindTimelines(const XAnimRecord *rec, const xtracks::Table &table, float t, float w, KeyAt *at) {
  const float position = t * rec->lastFrame;
  for (int i = 0; i < table.timelineCount; ++i) {
    const xtracks::Timeline &line = table.timelines[i];
    int k;
    float fraction;
    if constexpr (kMode == Mode::kLast) {
      k = line.lastKey - 1;
      fraction = 1.0f;
    } else if constexpr (kMode == Mode::kByte) {
      if (line.identity) {
        // The search's answer for frames 0..lastKey (the guess is the frame, or the clamp at
        // an end), and its fraction without the exact division by 1.
        k = std::clamp(static_cast<int>(position), 0, line.lastKey - 1);
        fraction = position - static_cast<float>(k);
      } else {
        k = FindKey(line.list.bytes, position, t, line.lastKey, &fraction);
      }
    } else if (!line.list.big) {
      k = FindKey(line.list.shorts, position, t, line.lastKey, &fraction);
    } else {
      k = FindKeyCoarse(line.list.shorts, line.list.big, position, t, line.lastKey, &fraction);
    }
    const float a = fraction * w;
    at[i] = KeyAt{k, fraction, a, w - a};
  }
}

// The record through its decoded tables with the key pairs found: the same steps and float
// operations as the stream walk. kFresh: out holds zeros where the record writes and the record
// writes each bone's rotation and translation once (an exclusive table), so each sum is 0 + x
// without reading out. kAll: every entry names a mapped bone that is not skipped. kOne: the
// record has one frame list.
template <bool kFresh, bool kAll, bool kOne>
void ApplyTable(const XAnimRecord *rec, const xtracks::Table &table, const uint8_t *map, const KeyAt *at, float w,
                const uint32_t *skip, dobj_anim_mat_t *out) {
  const int boneCount = map[16];
  const uint8_t *bones = map + 17;
  auto bone = [&](int index) { return kAll || index < boneCount ? bones[index] : XANIM_UNUSED_BONE; };
  auto skipped = [&](int b) { return !kAll && InSet(skip, b); };
  const KeyAt one = kOne ? at[0] : KeyAt{};
  auto keyOf = [&](const xtracks::KeyedTrack *track) -> const KeyAt & { return kOne ? one : at[track->timeline]; };
  // The table's and record's fields in locals: stores to out could otherwise be taken to change them.
  uint16_t counts[XANIM_BONE_GROUPS];
  memcpy(counts, table.counts, sizeof(counts));
  const int16_t *values16 = rec->keyValues16;
  const uint8_t *values8 = rec->keyValues8;
  const float *ranges = rec->transRanges;
  const uint8_t *constIndex = table.constIndex, *noneIndex = table.noneIndex;
  // Zeros with 0 + w last: a fresh record of a group-0 rotation, or of an absent translation.
  const __m128 lone = _mm_add_ps(_mm_setzero_ps(), _mm_setr_ps(0, 0, 0, w));

  int r = 0;  // rotation entries name their bone by position
  for (int end = counts[0]; r < end; ++r) {
    const int b = bone(r);
    if (skipped(b)) continue;
    if constexpr (kFresh) xsimd::StoreQuat(out[b], lone);
    else out[b].quat[3] += w;
  }
  const xtracks::KeyedTrack *track = table.rotations;
  for (int n = counts[1]; n > 0; --n, ++r, ++track) {
    const int b = bone(r);
    if (skipped(b)) continue;
    const KeyAt &k = keyOf(track);
    AddKeyedRotation<2, kFresh>(out[b].quat + 2, values16 + track->values + 2 * k.key, k.a, k.c);
  }
  for (int n = counts[2]; n > 0; --n, ++r, ++track) {
    const int b = bone(r);
    if (skipped(b)) continue;
    const KeyAt &k = keyOf(track);
    AddKeyedRotation<4, kFresh>(out[b].quat, values16 + track->values + 4 * k.key, k.a, k.c);
  }
  const uint16_t *v = table.constRotations;
  const float ws = w * kRotScale;
  for (int n = counts[3]; n > 0; --n, ++r, v += 2)
    if (const int b = bone(r); !skipped(b)) AddConstantRotation<2, kFresh>(out[b].quat, v, ws);
  for (int n = counts[4]; n > 0; --n, ++r, v += 4)
    if (const int b = bone(r); !skipped(b)) AddConstantRotation<4, kFresh>(out[b].quat, v, ws);
  track = table.translations;
  for (int n = counts[5] + counts[6]; n > 0; --n, ++track) {
    const int b = bone(track->index);
    if (skipped(b)) continue;
    const KeyAt &k = keyOf(track);
    const float *range = ranges + track->range;
    if (track->small)
      AddKeyedTranslation<true, kFresh>(out[b], values8 + track->values + 3 * k.key, range, k.fraction, w);
    else
      AddKeyedTranslation<false, kFresh>(out[b], values16 + track->values + 3 * k.key, range, k.fraction, w);
  }
  const float *c = table.constValues;
  for (int n = 0; n < counts[7]; ++n, c += 3)
    if (const int b = bone(constIndex[n]); !skipped(b)) AddConstantTranslation<kFresh>(out[b], c, w);
  for (int n = 0; n < counts[8]; ++n) {
    const int b = bone(noneIndex[n]);
    if (skipped(b)) continue;
    if constexpr (kFresh) xsimd::StoreTrans(out[b], lone);
    else out[b].transWeight += w;
  }
}

template <bool kFresh, bool kAll>
void ApplyTable(const XAnimRecord *rec, const xtracks::Table &table, const uint8_t *map, const KeyAt *at, float w,
                const uint32_t *skip, dobj_anim_mat_t *out) {
  if (table.timelineCount == 1) ApplyTable<kFresh, kAll, true>(rec, table, map, at, w, skip, out);
  else ApplyTable<kFresh, kAll, false>(rec, table, map, at, w, skip, out);
}

// What every run of an exclusive table reads, in locals of the run's loop.
struct RunInput {
  const uint8_t *bones;  // the map's instance bones
  const KeyAt *at;
  float w;
  const int16_t *values16;
  const uint8_t *values8;
  const float *ranges;
  const uint16_t *constRotations;
  const float *constValues;
  dobj_anim_mat_t *out;
};

// The bones of one run of an exclusive table whose bones are all sampled, each record written in
// one visit: the same float operations as the group loops of ApplyTable (a bone's rotation and
// translation are distinct components, each written once by the record, so the order of bones and
// of its two tracks does not change a bit). kFresh: the records are written as 0 + x, whole.
template <int kRotation, int kTranslation, bool kFresh, bool kOne>
void ApplyRun(const RunInput &in, const xtracks::BoneTracks *e, int count) {
  const uint8_t *bones = in.bones;
  const KeyAt one = kOne ? in.at[0] : KeyAt{};
  const KeyAt *at = in.at;
  const float w = in.w;
  const int16_t *values16 = in.values16;
  const uint8_t *values8 = in.values8;
  const float *ranges = in.ranges;
  const uint16_t *constRotations = in.constRotations;
  const float *constValues = in.constValues;
  dobj_anim_mat_t *out = in.out;
  const __m128 lone = _mm_add_ps(_mm_setzero_ps(), _mm_setr_ps(0, 0, 0, w));
  const float ws = w * kRotScale;
  for (const xtracks::BoneTracks *end = e + count; e != end; ++e) {
    dobj_anim_mat_t &m = out[bones[e->bone]];
    // The two-component kinds turn about one axis: a fresh record's other two are zero.
    if constexpr (kFresh && (kRotation == 1 || kRotation == 3)) m.quat[0] = m.quat[1] = 0;
    if constexpr (kRotation == 0) {
      if constexpr (kFresh) xsimd::StoreQuat(m, lone);
      else m.quat[3] += w;
    } else if constexpr (kRotation == 1 || kRotation == 2) {
      const KeyAt &k = kOne ? one : at[e->rotationTimeline];
      if constexpr (kRotation == 1) {
        AddKeyedRotation<2, kFresh>(m.quat + 2, values16 + e->rotation + 2 * k.key, k.a, k.c);
      } else {
        AddKeyedRotation<4, kFresh>(m.quat, values16 + e->rotation + 4 * k.key, k.a, k.c);
      }
    } else {
      constexpr int kComps = kRotation == 3 ? 2 : 4;
      AddConstantRotation<kComps, kFresh>(m.quat, constRotations + e->rotation, ws);
    }
    if constexpr (kTranslation <= 1) {
      const KeyAt &k = kOne ? one : at[e->translationTimeline];
      const float *range = ranges + e->range;
      if constexpr (kTranslation == 0)
        AddKeyedTranslation<true, kFresh>(m, values8 + e->translation + 3 * k.key, range, k.fraction, w);
      else
        AddKeyedTranslation<false, kFresh>(m, values16 + e->translation + 3 * k.key, range, k.fraction, w);
    } else if constexpr (kTranslation == 2) {
      AddConstantTranslation<kFresh>(m, constValues + e->translation, w);
    } else {
      if constexpr (kFresh) xsimd::StoreTrans(m, lone);
      else m.transWeight += w;
    }
  }
}

using RunFn = void (*)(const RunInput &, const xtracks::BoneTracks *, int);

template <bool kFresh, bool kOne, size_t... kPair>
constexpr std::array<RunFn, sizeof...(kPair)> RunFunctions(std::index_sequence<kPair...>) {
  return {&ApplyRun<static_cast<int>(kPair / xtracks::kTranslationKinds),
                    static_cast<int>(kPair % xtracks::kTranslationKinds), kFresh, kOne>...};
}

// The runs of an exclusive table whose every bone is sampled (AllBonesSampled).
template <bool kFresh, bool kOne>
void ApplyRuns(const XAnimRecord *rec, const xtracks::Table &table, const uint8_t *map, const KeyAt *at, float w,
               dobj_anim_mat_t *out) {
  static constexpr auto kRuns = RunFunctions<kFresh, kOne>(
      std::make_index_sequence<xtracks::kRotationKinds * xtracks::kTranslationKinds>());
  const RunInput in{map + 17, at, w, rec->keyValues16, rec->keyValues8, rec->transRanges,
                    table.constRotations, table.constValues, out};
  const xtracks::BoneTracks *e = table.bones;
  for (int i = 0; i < table.runCount; ++i) {
    const xtracks::BoneRun run = table.runs[i];
    kRuns[run.rotation * xtracks::kTranslationKinds + run.translation](in, e, run.count);
    e += run.count;
  }
}

template <bool kFresh>
void ApplyRuns(const XAnimRecord *rec, const xtracks::Table &table, const uint8_t *map, const KeyAt *at, float w,
               dobj_anim_mat_t *out) {
  if (table.timelineCount == 1) ApplyRuns<kFresh, true>(rec, table, map, at, w, out);
  else ApplyRuns<kFresh, false>(rec, table, map, at, w, out);
}

// True when every entry of the table names a bone of the map that is not skipped (no bone left
// unmapped, none past the map's count).
bool AllBonesSampled(const XAnimRecord *rec, const xtracks::Table &table, const uint8_t *map, const uint32_t *skip) {
  if (!table.inRange || map[16] != rec->numBones) return false;
  uint32_t driven[4];
  memcpy(driven, map, sizeof(driven));
  for (int i = 0; i < 4; ++i)
    if (driven[i] & skip[i]) return false;
  return !memchr(map + 17, XANIM_UNUSED_BONE, rec->numBones);
}

// Zeros the records of the bones below count that are neither skipped nor driven, in runs.
void ClearBonesBut(dobj_anim_mat_t *out, int count, const uint32_t *skip, const uint32_t *driven) {
  for (int i = 0; i < 4; ++i) {
    uint32_t bits = ~(skip[i] | driven[i]) & xloose::BonesBelow(count, i);
    while (bits) {
      const int lead = std::countl_zero(bits);
      const int run = std::countl_one(bits << lead);
      // Two 16-byte stores a record: short runs, where a string fill's start-up would dominate.
      const __m128 zeros = _mm_setzero_ps();
      for (dobj_anim_mat_t *m = out + 32 * i + lead, *end = m + run; m != end; ++m) {
        xsimd::StoreQuat(*m, zeros);
        xsimd::StoreTrans(*m, zeros);
      }
      bits &= lead + run >= 32 ? 0u : 0xFFFFFFFFu >> (lead + run);
    }
  }
}

// The instance and buffer of a clear before the record's sampling.
struct ClearFor {
  const DObj *obj;
  const XAnimCalcBuffer *buffer;
  bool drivenOnly;  // only the records the sampling writes are read afterwards
};

// clear (or null): out is to be cleared first (every bone not skipped to zeros).
template <Mode kMode>
void SampleRecord(const XAnimRecord *rec, const uint8_t *map, float t, float w, const uint32_t *skip,
                  const ClearFor *clear, dobj_anim_mat_t *out) {
  // A table describes the streams it was built from; a record changed since is walked.
  const xtracks::Table *table = rec->tracks;
  if (!table || !xtracks::StillMatches(table->image, rec)) {
    if (clear) XAnimClearBones(out, clear->obj, clear->buffer);
    SampleStreams<kMode>(rec, map, t, w, skip, out);
    return;
  }
  KeyAt at[xtracks::kMaxTimelines];
  FindTimelines<kMode>(rec, *table, t, w, at);
  const bool all = AllBonesSampled(rec, *table, map, skip);
  if (clear && table->exclusive && all) {
    // The record writes whole records of the bones it drives: only the others are cleared.
    uint32_t driven[4];
    memcpy(driven, map, sizeof(driven));
    if (!clear->drivenOnly) ClearBonesBut(out, clear->obj->boneCount, skip, driven);
    ApplyRuns<true>(rec, *table, map, at, w, out);
    return;
  }
  if (clear) XAnimClearBones(out, clear->obj, clear->buffer);
  if (clear && table->exclusive) ApplyTable<true, false>(rec, *table, map, at, w, skip, out);
  else if (all && table->exclusive) ApplyRuns<false>(rec, *table, map, at, w, out);
  else if (all) ApplyTable<false, true>(rec, *table, map, at, w, skip, out);
  else ApplyTable<false, false>(rec, *table, map, at, w, skip, out);
}

// A temporary array of boneCount records from the buffer, or null (with the warning) when it would
// pass the buffer's end.
dobj_anim_mat_t *TakeTemp(XAnimCalcBuffer *buffer, int *used, int boneCount) {
  if (*used + boneCount > XANIM_CALC_BUFFER_MATS) {
    Com_PrintWarning(CON_CHANNEL_ANIM, "max calculation buffer exceeded\n");
    return nullptr;
  }
  dobj_anim_mat_t *mats = buffer->mats + *used;
  *used += boneCount;
  return mats;
}

bool IsAdditive(uint16_t node) { return (g_xanimInfo[node].flags & XANIM_FLAG_ADDITIVE) != 0; }

}  // namespace

int XAnimFindKeyByte(const uint8_t *frames, float position, int lastKey, float *fraction) {
  return FindKey(frames, position, TimeOf(frames, position, lastKey), lastKey, fraction);
}

int XAnimFindKeyShort(const uint16_t *frames, const uint16_t *bigFrames, float position, int lastKey, float *fraction) {
  return FindKeyCoarse(frames, bigFrames, position,
                       TimeOf(frames, position, bigFrames ? ((lastKey - 1) >> 8) + 1 : lastKey), lastKey, fraction);
}

void XAnimClearBones(dobj_anim_mat_t *out, const DObj *obj, const XAnimCalcBuffer *buffer) {
  // Nothing skipped below the bone count (every bone wanted, none posed by a controller): one fill.
  uint32_t skipped = 0;
  for (int i = 0; i < 4; ++i) skipped |= buffer->skip[i] & xloose::BonesBelow(obj->boneCount, i);
  if (!skipped) {
    memset(static_cast<void *>(out), 0, sizeof(dobj_anim_mat_t) * obj->boneCount);
    return;
  }
  constexpr uint32_t kNone[4] = {};
  ClearBonesBut(out, obj->boneCount, buffer->skip, kNone);
}

namespace {

// clear (or null): out is cleared for the leaf first.
void CalcLeaf(XAnimCalcBuffer *buffer, uint16_t node, const xanim_tree_t *tree, float weight, const ClearFor *clear,
              dobj_anim_mat_t *out, uint32_t *written) {
  memset(written, 0, 4 * sizeof(uint32_t));
  const xanim_info_t &info = g_xanimInfo[node];
  const XAnimRecord *rec = tree->anims->entries[info.animIndex].parts;
  if (!rec || !info.boneMap) {
    if (clear) XAnimClearBones(out, clear->obj, clear->buffer);
    return;
  }
  const uint8_t *map = reinterpret_cast<const uint8_t *>(Scr_StringIdToText(info.boneMap, SCRIPTINSTANCE_SERVER));
  // The map's set holds every bone its records name but 127 (always skipped).
  uint32_t driven[4];
  memcpy(driven, map, sizeof(driven));
  for (int i = 0; i < 4; ++i) {
    written[i] = driven[i] & ~buffer->skip[i];
    buffer->animated[i] |= written[i];
  }
  const float t = info.time;
  if (t == 1.0f || rec->lastFrame == 0) SampleRecord<Mode::kLast>(rec, map, 1, weight, buffer->skip, clear, out);
  else if (rec->lastFrame < 256) SampleRecord<Mode::kByte>(rec, map, t, weight, buffer->skip, clear, out);
  else SampleRecord<Mode::kShort>(rec, map, t, weight, buffer->skip, clear, out);
}

}  // namespace

void XAnimCalcLeaf(XAnimCalcBuffer *buffer, uint16_t node, const xanim_tree_t *tree, float weight, dobj_anim_mat_t *out,
                   uint32_t *written) {
  CalcLeaf(buffer, node, tree, weight, nullptr, out, written);
}

namespace {

// The bones a subtree's primitives drive (its written bones, unless a temporary buffer runs out).
void AddDriven(const DObj *obj, uint16_t node, const uint32_t *skip, uint32_t *bones) {
  const xanim_info_t &info = g_xanimInfo[node];
  const xanim_entry_t &entry = obj->animTree->anims->entries[info.animIndex];
  if (!entry.primitive) {
    for (uint16_t c = info.firstChild; c; c = g_xanimInfo[c].nextSibling)
      if (g_xanimInfo[c].weight != 0) AddDriven(obj, c, skip, bones);
    return;
  }
  if (!entry.parts || !info.boneMap) return;
  uint32_t driven[4];
  memcpy(driven, Scr_StringIdToText(info.boneMap, SCRIPTINSTANCE_SERVER), sizeof(driven));
  for (int i = 0; i < 4; ++i) bones[i] |= driven[i] & ~skip[i];
}

bool IsPrimitive(const DObj *obj, uint16_t node) {
  return obj->animTree->anims->entries[g_xanimInfo[node].animIndex].primitive != 0;
}

// Whether the subtree's evaluation (clearing first or adding) takes no temporary buffer: every
// blend on the way has no additive layer, and one weighted child or, clearing, children that
// take none themselves. Such a subtree writes exactly the bones AddDriven gives.
bool TakesNoTemp(const DObj *obj, uint16_t node, bool clear) {
  if (IsPrimitive(obj, node)) return true;
  bool firstOne = true;
  for (uint16_t c = g_xanimInfo[node].firstChild; c; c = g_xanimInfo[c].nextSibling) {
    if (g_xanimInfo[c].weight == 0) continue;
    if (IsAdditive(c)) return false;
    if (!firstOne && !clear) return false;
    if (!TakesNoTemp(obj, c, firstOne && clear)) return false;
    firstOne = false;
  }
  return true;
}

// What the caller does to a call's bones right after it: it normalizes those of `bones` the call
// writes, then pads them (pad may be null). The call's last pass may do it itself.
struct Finish {
  uint32_t bones[4];
  uint32_t cleared[4];  // bones whose records hold zeros before the call
  const xloose::LayerPad *pad;
};

// finish (or null): see Finish; true when the call did it for the bones it wrote. sparse: with
// clear, only the records this call writes are read afterwards (the others may stay as they were).
bool Calc(const DObj *obj, uint16_t node, float weight, bool clear, bool inner, XAnimCalcBuffer *buffer, int used,
          dobj_anim_mat_t *out, uint32_t *written, const Finish *finish, bool sparse) {
  memset(written, 0, 4 * sizeof(uint32_t));
  const xanim_tree_t *tree = obj->animTree;
  const xanim_info_t &info = g_xanimInfo[node];
  if (IsPrimitive(obj, node)) {
    const ClearFor clearFor{obj, buffer, sparse};
    CalcLeaf(buffer, node, tree, weight, clear ? &clearFor : nullptr, out, written);
    return false;
  }
  // Contributors: the weighted children before the first weighted additive one; that one and the
  // weighted children after it are added on top.
  uint16_t first = 0, last = 0, additive = 0;
  int contributors = 0;
  for (uint16_t c = info.firstChild; c; c = g_xanimInfo[c].nextSibling) {
    if (g_xanimInfo[c].weight == 0) continue;
    if (IsAdditive(c)) {
      additive = c;
      break;
    }
    if (!contributors++) first = c;
    last = c;
  }
  if (!contributors) {
    if (clear) XAnimClearBones(out, obj, buffer);
    return false;
  }
  // A finish after this call follows its own last pass only when no additive layer comes between.
  if (additive) finish = nullptr;
  bool finished = false;
  const int boneCount = obj->boneCount;
  uint32_t child[4];
  dobj_anim_mat_t *temp = nullptr;
  // The root pads the bones outside a layer of weighted primitives as it normalizes them (the
  // layer's translation step), when the layer's buffer is sure to be there.
  const bool root = !inner && clear;
  xloose::LayerPad pad{};
  bool padded = false;
  if (root && contributors > 1 && additive && used + boneCount <= XANIM_CALC_BUFFER_MATS && !std::isnan(weight)) {
    padded = true;
    uint32_t layer[4] = {};
    bool firstOne = true;
    for (uint16_t c = additive; c; c = g_xanimInfo[c].nextSibling) {
      if (g_xanimInfo[c].weight == 0) continue;
      if (!(padded = TakesNoTemp(obj, c, firstOne))) break;
      AddDriven(obj, c, buffer->skip, layer);
      firstOne = false;
    }
    for (int i = 0; i < 4; ++i) pad.bones[i] = ~layer[i];
    pad.weight = weight;
  }
  if (contributors == 1) {
    finished = Calc(obj, first, weight, clear, inner, buffer, used, out, written, finish, sparse && !additive);
  } else {
    dobj_anim_mat_t *target = out;
    if (!clear && !(target = temp = TakeTemp(buffer, &used, boneCount))) return false;
    // The bones later contributors drive: the root's normalize of the first one's other bones
    // follows its pass, and a first primitive into a temporary clears no record the others read.
    uint32_t later[4] = {};
    const bool firstFinish = root && !IsPrimitive(obj, first);
    const bool firstSparse = !clear && IsPrimitive(obj, first);
    if (firstFinish || firstSparse)
      for (uint16_t c = g_xanimInfo[first].nextSibling; c != additive; c = g_xanimInfo[c].nextSibling)
        if (g_xanimInfo[c].weight != 0) AddDriven(obj, c, buffer->skip, later);
    bool sparseFirst = false;
    if (firstSparse) {
      uint32_t own[4] = {};
      AddDriven(obj, first, buffer->skip, own);
      sparseFirst = !((later[0] & ~own[0]) | (later[1] & ~own[1]) | (later[2] & ~own[2]) | (later[3] & ~own[3]));
    }
    const xloose::LayerPad *rootPad = padded ? &pad : nullptr;
    const Finish atFirst{{~later[0], ~later[1], ~later[2], ~later[3]}, {}, rootPad};
    Finish atLast{{~0u, ~0u, ~0u, ~0u}, {}, rootPad};
    uint32_t normalized[4] = {};
    bool firstOne = true;
    for (uint16_t c = first; c != additive; c = g_xanimInfo[c].nextSibling) {
      if (g_xanimInfo[c].weight == 0) continue;
      const Finish *f = !root ? nullptr : c == last ? &atLast : c == first && firstFinish ? &atFirst : nullptr;
      // The bones no earlier contributor wrote hold the first one's cleared records.
      if (f == &atLast)
        for (int i = 0; i < 4; ++i) atLast.cleared[i] = ~written[i];
      if (Calc(obj, c, g_xanimInfo[c].weight, firstOne, true, buffer, used, target, child, f, firstOne && sparseFirst))
        for (int i = 0; i < 4; ++i) normalized[i] |= child[i] & f->bones[i];
      for (int i = 0; i < 4; ++i) written[i] |= child[i];
      firstOne = false;
    }
    // Only the bones the children wrote: the others hold zero records, which the passes leave.
    if (!inner) {
      uint32_t rest[4];
      for (int i = 0; i < 4; ++i) rest[i] = written[i] & ~normalized[i];
      xloose::XAnimNormalizeBones(rest, out, rootPad);
    } else if (clear) {
      if (finish) {
        uint32_t done[4], rest[4];
        for (int i = 0; i < 4; ++i) done[i] = written[i] & finish->bones[i], rest[i] = written[i] & ~done[i];
        xloose::XAnimScaleBonesToWeight(out, weight, rest);
        xloose::XAnimScaleNormalizeBones(out, weight, done, finish->pad);
        finished = true;
      } else {
        xloose::XAnimScaleBonesToWeight(out, weight, written);
      }
    } else if (finish) {
      uint32_t done[4], rest[4], onto[4], onCleared[4];
      for (int i = 0; i < 4; ++i) {
        done[i] = written[i] & finish->bones[i], rest[i] = written[i] & ~done[i];
        onCleared[i] = done[i] & finish->cleared[i], onto[i] = done[i] & ~onCleared[i];
      }
      xloose::XAnimAddWeightedBones(temp, weight, rest, out);
      xloose::XAnimAddWeightedNormalizeBones(temp, weight, onto, out, finish->pad);
      xloose::XAnimAddWeightedNormalizeClearedBones(temp, weight, onCleared, out, finish->pad);
      finished = true;
    } else {
      xloose::XAnimAddWeightedBones(temp, weight, written, out);
    }
  }
  if (!additive) return finished;
  if (!temp && !(temp = TakeTemp(buffer, &used, boneCount))) return false;
  // A layer of one weighted child reads back only the records that child writes.
  int layers = 0;
  for (uint16_t c = additive; c; c = g_xanimInfo[c].nextSibling) layers += g_xanimInfo[c].weight != 0;
  bool firstOne = true;
  uint32_t layer[4] = {};
  for (uint16_t c = additive; c; c = g_xanimInfo[c].nextSibling) {
    if (g_xanimInfo[c].weight == 0) continue;
    Calc(obj, c, g_xanimInfo[c].weight, firstOne, true, buffer, used, temp, child, nullptr, layers == 1);
    for (int i = 0; i < 4; ++i) layer[i] |= child[i];
    firstOne = false;
  }
  if (padded) xloose::XAnimApplyAdditiveLayerBones(temp, out, weight, layer);
  else xloose::XAnimApplyAdditiveLayer(temp, out, weight, layer, boneCount, buffer->skip);
  for (int i = 0; i < 4; ++i) written[i] |= layer[i];
  return false;
}

}  // namespace

void XAnimCalc(const DObj *obj, uint16_t node, float weight, bool clear, bool inner, XAnimCalcBuffer *buffer, int used,
               dobj_anim_mat_t *out, uint32_t *written) {
  Calc(obj, node, weight, clear, inner, buffer, used, out, written, nullptr, false);
}

void DObjCalcAnim(DObj *obj, const uint32_t *wanted) {
  if (!obj->boneMats) return;
  uint32_t skip[4];
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    skip[i] = ~wanted[i] | obj->animDoneBits[i];
    // Bones past the instance's count are never touched.
    skip[i] |= ~xloose::BonesBelow(obj->boneCount, i);
    all = all && skip[i] == 0xFFFFFFFFu;
  }
  if (all) return;
  for (int i = 0; i < 4; ++i) obj->animDoneBits[i] |= wanted[i];
  XAnimCalcBuffer buffer;
  memcpy(buffer.skip, skip, sizeof(skip));
  memcpy(buffer.animated, skip, sizeof(skip));
  const xanim_tree_t *tree = obj->animTree;
  if (tree && tree->root) {
    // Every animation bone the instance lacks maps to bone 127: it is never driven.
    AddToSet(buffer.skip, XANIM_UNUSED_BONE);
    uint32_t written[4];
    XAnimCalc(obj, tree->root, 1.0f, true, false, &buffer, 0, obj->boneMats, written);
  }
  // Undriven bones keep the base pose; the composition adds the base offsets.
  // Only the set bits of the undriven bones are visited, lowest first, each found in its model.
  int m = 0, base = 0;
  for (int word = 0; word < 4; ++word) {
    for (uint32_t bits = ~buffer.animated[word]; bits;) {
      const int lead = std::countl_zero(bits);
      bits &= ~(0x80000000u >> lead);
      const int bone = 32 * word + lead;
      while (m < obj->modelCount && bone >= base + obj->models[m]->numBones) base += obj->models[m++]->numBones;
      if (m == obj->modelCount) return;
      const XModel *model = obj->models[m];
      const int k = bone - base;
      dobj_anim_mat_t &mat = obj->boneMats[bone];
      xsimd::StoreTrans(mat, _mm_setzero_ps());
      if (k < model->numRootBones) {
        xsimd::StoreQuat(mat, _mm_setr_ps(0, 0, 0, 1));
      } else {
        // The base rotation's four shorts, widened with their signs, each times the scale.
        const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(model->localRotations + 4 * (k - model->numRootBones)));
        const __m128 values = xsimd::WidenLowShorts(q);
        xsimd::StoreQuat(mat, _mm_mul_ps(values, _mm_set1_ps(kRotScale)));
      }
    }
  }
}
