#pragma once
// A record's key streams decoded once into per-track tables: where each keyed track's frame list,
// values and ranges start, with every stream bound checked when the table is built. Sampling then
// walks the tables instead of the streams, and searches each distinct frame list once per sample.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/database_public.h"

namespace xtracks {

constexpr int kInlineFrameList = 64;  // 16-bit frame lists of more keys are coarse tables
// Distinct frame lists a table may hold (a well-formed record has at most 256 keyed tracks); a
// record with more is sampled from its streams.
constexpr int kMaxTimelines = 256;

// Read positions in the record's six streams, with their ends: a record whose counts do not match
// its streams stops being sampled instead of being read past.
struct Streams {
  const uint8_t *bytes, *bytesEnd;
  const uint16_t *shorts, *shortsEnd;
  const float *ranges, *rangesEnd;
  const int16_t *values16, *values16End;
  const uint8_t *values8, *values8End;
  const uint16_t *big, *bigEnd;

  explicit Streams(const XAnimRecord *r)
      : bytes(r->keyBytes),
        bytesEnd(r->keyBytes ? r->keyBytes + r->keyByteCount : nullptr),
        shorts(r->keyShorts),
        shortsEnd(r->keyShorts ? r->keyShorts + r->keyShortCount : nullptr),
        ranges(r->transRanges),
        rangesEnd(r->transRanges ? r->transRanges + r->transRangeCount : nullptr),
        values16(r->keyValues16),
        values16End(r->keyValues16 ? r->keyValues16 + r->keyValue16Count : nullptr),
        values8(r->keyValues8),
        values8End(r->keyValues8 ? r->keyValues8 + r->keyValue8Count : nullptr),
        big(r->bigFrameLists),
        bigEnd(r->bigFrameLists ? r->bigFrameLists + r->bigFrameCount : nullptr) {}

  template <typename T>
  static const T *Take(const T *&at, const T *end, size_t count) {
    if (!at || static_cast<size_t>(end - at) < count) return nullptr;
    const T *p = at;
    at += count;
    return p;
  }
  // A keyed track's key count from the short stream (-1 when it has run out).
  int LastKey() { return !shorts || shorts == shortsEnd ? -1 : *shorts++; }
};

// One keyed track's frame list: 8-bit frames, 16-bit frames, or a coarse table with every frame.
struct FrameList {
  const uint8_t *bytes = nullptr;
  const uint16_t *shorts = nullptr, *big = nullptr;
};

// Steps past the frame list of a track with lastKey + 1 keys; false when the streams run out (or
// the track has fewer than two keys).
inline bool TakeFrameList(Streams &s, bool wide, int lastKey, FrameList *list) {
  if (lastKey < 1) return false;
  const size_t keys = static_cast<size_t>(lastKey) + 1;
  if (!wide) return (list->bytes = Streams::Take(s.bytes, s.bytesEnd, keys)) != nullptr;
  if (keys <= kInlineFrameList) return (list->shorts = Streams::Take(s.shorts, s.shortsEnd, keys)) != nullptr;
  if (!(list->shorts = Streams::Take(s.shorts, s.shortsEnd, ((keys - 2) >> 8) + 2))) return false;
  return (list->big = Streams::Take(s.big, s.bigEnd, keys)) != nullptr;
}

// What a table was built from, as bytes of the record: sampling uses a table only while its record
// still holds them. The record's bytes from kImageStart, 16 at a time, with a mask of the bytes that
// belong to those fields (the stream pointers and counts, the bone counts, the last frame), so a
// table is checked against its record without a branch per field.
constexpr size_t kImageStart = offsetof(XAnimRecord, keyByteCount);
constexpr size_t kImageChunks = (offsetof(XAnimRecord, bigFrameLists) + sizeof(void *) - kImageStart + 15) / 16;
static_assert(kImageStart + 16 * kImageChunks <= sizeof(XAnimRecord));
constexpr std::array<uint8_t, 16 * kImageChunks> SignatureMask() {
  std::array<uint8_t, 16 * kImageChunks> mask{};
  const size_t fields[][2] = {
      {offsetof(XAnimRecord, keyBytes), sizeof(void *)},       {offsetof(XAnimRecord, keyShorts), sizeof(void *)},
      {offsetof(XAnimRecord, transRanges), sizeof(void *)},    {offsetof(XAnimRecord, keyValues16), sizeof(void *)},
      {offsetof(XAnimRecord, keyValues8), sizeof(void *)},     {offsetof(XAnimRecord, bigFrameLists), sizeof(void *)},
      {offsetof(XAnimRecord, keyByteCount), 2},                {offsetof(XAnimRecord, keyShortCount), 2},
      {offsetof(XAnimRecord, transRangeCount), 2},             {offsetof(XAnimRecord, keyValue16Count), 4},
      {offsetof(XAnimRecord, keyValue8Count), 2},              {offsetof(XAnimRecord, bigFrameCount), 4},
      {offsetof(XAnimRecord, boneCounts), XANIM_BONE_GROUPS}, {offsetof(XAnimRecord, numBones), 1},
      {offsetof(XAnimRecord, lastFrame), 2},
  };
  for (const auto &[at, size] : fields)
    for (size_t i = 0; i < size; ++i) mask[at - kImageStart + i] = 0xFF;
  return mask;
}
// The counts and pointers above are the record's, at the sizes the mask takes.
static_assert(sizeof(XAnimRecord::keyByteCount) == 2 && sizeof(XAnimRecord::keyShortCount) == 2 &&
              sizeof(XAnimRecord::transRangeCount) == 2 && sizeof(XAnimRecord::keyValue16Count) == 4 &&
              sizeof(XAnimRecord::keyValue8Count) == 2 && sizeof(XAnimRecord::bigFrameCount) == 4 &&
              sizeof(XAnimRecord::lastFrame) == 2 && sizeof(XAnimRecord::numBones) == 1);

alignas(16) inline constexpr std::array<uint8_t, 16 * kImageChunks> kSignatureMask = SignatureMask();

struct alignas(16) SignatureImage {
  uint8_t bytes[16 * kImageChunks];
};

inline SignatureImage ImageOf(const XAnimRecord *r) {
  SignatureImage image;
  memcpy(image.bytes, reinterpret_cast<const uint8_t *>(r) + kImageStart, sizeof(image.bytes));
  for (size_t i = 0; i < sizeof(image.bytes); ++i) image.bytes[i] &= kSignatureMask[i];
  return image;
}

// True when the record's fields of the mask hold what the image was taken from.
inline bool StillMatches(const SignatureImage &image, const XAnimRecord *r) {
  const uint8_t *at = reinterpret_cast<const uint8_t *>(r) + kImageStart;
  __m128i diff = _mm_setzero_si128();
  for (size_t i = 0; i < kImageChunks; ++i) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
    const __m128i then = _mm_load_si128(reinterpret_cast<const __m128i *>(image.bytes + 16 * i));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(kSignatureMask.data() + 16 * i));
    diff = _mm_or_si128(diff, _mm_and_si128(_mm_xor_si128(now, then), mask));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
}

// A distinct frame list of lastKey + 1 keys.
struct Timeline {
  FrameList list;
  uint16_t lastKey;
  // 8-bit frames 0, 1, ..., lastFrame: the key is the frame itself.
  bool identity;
};

struct KeyedTrack {
  uint32_t values;    // first value of the track in keyValues16 (or keyValues8 for small translations)
  uint32_t range;     // translations: first of the six range floats
  uint16_t timeline;  // index of its frame list
  uint8_t index;      // translations: the record bone
  uint8_t small;      // translations: 8-bit values
};

// Kinds of a record bone's tracks in an exclusive table: the rotation's group (0-4) and the
// translation's group less 5 (0-3).
constexpr int kRotationKinds = 5, kTranslationKinds = 4;

// A record bone of an exclusive table with both its tracks, so one pass writes its whole record.
struct BoneTracks {
  uint32_t rotation;     // keyed: first value in keyValues16; constant: first component in constRotations
  uint32_t translation;  // keyed: first value (keyValues8 or keyValues16); constant: first float in constValues
  uint32_t range;        // keyed translation: first of the six range floats
  uint8_t bone;          // the record bone
  uint8_t rotationTimeline, translationTimeline;
  uint8_t unused;
};

// Consecutive bones of one kind pair.
struct BoneRun {
  uint8_t rotation, translation;
  uint16_t count;
};

struct Table {
  SignatureImage image;  // the same fields as record bytes (StillMatches)
  // Entries held per group, in stream order: where the streams end inside a group, that group
  // holds the entries before the end and every later group none (sampling stops there).
  uint16_t counts[XANIM_BONE_GROUPS];
  // Well-formed and every record bone (names all different) has exactly one rotation entry and one
  // translation entry: a first contributor can write its records instead of adding to zeros.
  bool exclusive;
  // Every rotation position and translation index is below the record's bone count.
  bool inRange;
  uint16_t timelineCount;
  const Timeline *timelines;
  const KeyedTrack *rotations;  // groups 1 then 2
  const uint16_t *constRotations;  // groups 3 (z, w) then 4 (x, y, z, w)
  const KeyedTrack *translations;  // groups 5 and 6 in stream order
  const uint8_t *constIndex;       // group 7 record bones and their vectors
  const float *constValues;
  const uint8_t *noneIndex;  // group 8 record bones
  // Exclusive tables: every record bone once, ordered by kind pair (runs), so each run's bones
  // are sampled by one loop without a test of kind per bone.
  uint8_t runCount;
  BoneRun runs[kRotationKinds * kTranslationKinds];
  const BoneTracks *bones;
};

// The table of a record (from the allocator), or null when the record is better sampled from its
// streams (more distinct frame lists than kMaxTimelines).
const Table *BuildTable(const XAnimRecord *record, xanim_alloc_t alloc);

}  // namespace xtracks
