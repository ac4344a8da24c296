// Decoding a record's key streams into its track tables, once when the record is made. The walk
// is the stream sampler's own, step for step, so a table ends exactly where sampling the streams
// would stop.
#include "xanim/xanim_tracks.h"

#include <cstring>
#include <vector>

#include "xanim/xanim_public.h"

namespace xtracks {

namespace {

// The byte length of the list that SameFrames compares, using the counts TakeFrameList reads: a
// coarse list of 300 keys has ((300 - 2) >> 8) + 2 = 3 entries, so 6 bytes. A timeline has at
// least two keys, so keys - 2 cannot wrap.
size_t FrameBytes(const Timeline &t) {
  const size_t keys = static_cast<size_t>(t.lastKey) + 1;
  return t.list.bytes ? keys : 2 * (t.list.big ? ((keys - 2) >> 8) + 2 : keys);
}

bool SameFrames(const Timeline &a, const Timeline &b) {
  // Shape comes first: with equal key counts and the same kind of list, FrameBytes(a) is the
  // length of both lists and neither memcmp reads past its end.
  if (a.lastKey != b.lastKey || !a.list.bytes != !b.list.bytes || !a.list.big != !b.list.big) return false;
  const void *fa = a.list.bytes ? static_cast<const void *>(a.list.bytes) : a.list.shorts;
  const void *fb = b.list.bytes ? static_cast<const void *>(b.list.bytes) : b.list.shorts;
  if (memcmp(fa, fb, FrameBytes(a)) != 0) return false;
  return !a.list.big || memcmp(a.list.big, b.list.big, 2 * (static_cast<size_t>(a.lastKey) + 1)) == 0;
}

// Reads one record's streams. Walk has to run first; InRange, Exclusive and PairTracks work on
// what it gathered. The constant pointers lead into the record's own streams, not to copies, so
// they last only as long as those do.
struct Builder {
  const XAnimRecord *rec;
  Streams s;
  bool wide;
  std::vector<Timeline> timelines;
  std::vector<KeyedTrack> rotations, translations;
  uint16_t counts[XANIM_BONE_GROUPS] = {};
  const uint16_t *constRotations = nullptr;
  const uint8_t *constIndex = nullptr, *noneIndex = nullptr;
  const float *constValues = nullptr;
  bool complete = false;

  // Up to lastFrame 255 a frame number fits a byte; from 256 on the frame lists are 16-bit and
  // come from the short stream.
  explicit Builder(const XAnimRecord *r) : rec(r), s(r), wide(r->lastFrame >= 256) {}

  // The next track's frame list as a timeline index; false when the streams run out.
  bool TakeTimeline(uint16_t *index) {
    Timeline t{};
    const int lastKey = s.LastKey();
    // Also turns away a last key of -1 or 0, so the narrowing below keeps the value.
    if (!TakeFrameList(s, wide, lastKey, &t.list)) return false;
    t.lastKey = static_cast<uint16_t>(lastKey);
    // Only an 8-bit list with lastFrame + 1 keys can be the identity: with lastFrame 3, the list 0
    // 1 2 3 is, while 0 1 3 fails on its key count.
    t.identity = t.list.bytes && lastKey == rec->lastFrame;
    for (int k = 0; t.identity && k <= lastKey; ++k) t.identity = t.list.bytes[k] == k;
    // A repeated list reuses the earlier index. The streams have already moved past the duplicate,
    // so the next track still starts in the right place.
    for (size_t i = 0; i < timelines.size(); ++i) {
      if (SameFrames(timelines[i], t)) {
        *index = static_cast<uint16_t>(i);
        return true;
      }
    }
    *index = static_cast<uint16_t>(timelines.size());
    timelines.push_back(t);
    return true;
  }

  // Every group in stream order; returns at the first entry the streams cannot hold.
  void Walk() {
    // Group 0 has no stream data, so its count is taken as it stands.
    counts[0] = rec->boneCounts[0];
    for (int group = 1; group <= 2; ++group) {
      const size_t comps = group == 1 ? 2 : 4;
      // The group count goes up in the loop step, which a return skips: a track cut off halfway is
      // not counted.
      for (int n = 0; n < rec->boneCounts[group]; ++n, ++counts[group]) {
        KeyedTrack track{};
        if (!TakeTimeline(&track.timeline)) return;
        // Components per key times keys: a track with last key 9 takes 20 shorts in group 1 and 40
        // in group 2.
        const int16_t *v = Streams::Take(s.values16, s.values16End, comps * (timelines[track.timeline].lastKey + 1u));
        if (!v) return;
        track.values = static_cast<uint32_t>(v - rec->keyValues16);
        rotations.push_back(track);
      }
    }
    // Taken only now because the key counts and 16-bit frame lists of groups 1 and 2 come earlier
    // in the same stream. The constant entries lie back to back, so their start is enough.
    constRotations = s.shorts;
    for (int group = 3; group <= 4; ++group) {
      const size_t comps = group == 3 ? 2 : 4;
      for (int n = 0; n < rec->boneCounts[group]; ++n, ++counts[group])
        if (!Streams::Take(s.shorts, s.shortsEnd, comps)) return;
    }
    for (int group = 5; group <= 6; ++group) {
      for (int n = 0; n < rec->boneCounts[group]; ++n, ++counts[group]) {
        KeyedTrack track{};
        // The bone index precedes the track's frame list, and 8-bit lists share this stream, so it
        // must be read before TakeTimeline.
        const uint8_t *index = Streams::Take(s.bytes, s.bytesEnd, 1);
        if (!index) return;
        track.index = *index;
        track.small = group == 5;
        if (!TakeTimeline(&track.timeline)) return;
        const float *range = Streams::Take(s.ranges, s.rangesEnd, 6);
        if (!range) return;
        track.range = static_cast<uint32_t>(range - rec->transRanges);
        const size_t values = 3 * (timelines[track.timeline].lastKey + 1u);
        if (group == 5) {
          const uint8_t *v = Streams::Take(s.values8, s.values8End, values);
          if (!v) return;
          track.values = static_cast<uint32_t>(v - rec->keyValues8);
        } else {
          const int16_t *v = Streams::Take(s.values16, s.values16End, values);
          if (!v) return;
          track.values = static_cast<uint32_t>(v - rec->keyValues16);
        }
        translations.push_back(track);
      }
    }
    const int constant = rec->boneCounts[7], none = rec->boneCounts[8];
    constIndex = Streams::Take(s.bytes, s.bytesEnd, static_cast<size_t>(constant));
    constValues = Streams::Take(s.ranges, s.rangesEnd, 3 * static_cast<size_t>(constant));
    // With no constant bones a null result is harmless, as Take gives null for an absent stream
    // even when asked for nothing. Otherwise the group is held whole or not at all.
    if (constant && (!constIndex || !constValues)) return;
    counts[7] = static_cast<uint16_t>(constant);
    if (!none) {
      complete = true;
      return;
    }
    if (!(noneIndex = Streams::Take(s.bytes, s.bytesEnd, static_cast<size_t>(none)))) return;
    counts[8] = static_cast<uint16_t>(none);
    complete = true;
  }

  bool InRange() const {
    // The n-th rotation entry belongs to record bone n, so the total of groups 0 to 4 bounds the
    // highest position. It sums the entries held, not those the record declares.
    int positions = 0;
    for (int g = 0; g <= 4; ++g) positions += counts[g];
    bool in = positions <= rec->numBones;
    for (const KeyedTrack &t : translations) in = in && t.index < rec->numBones;
    for (int n = 0; n < counts[7]; ++n) in = in && constIndex[n] < rec->numBones;
    for (int n = 0; n < counts[8]; ++n) in = in && noneIndex[n] < rec->numBones;
    return in;
  }

  // One rotation and one translation entry for each record bone, and no name twice.
  bool Exclusive() const {
    const int bones = rec->numBones;
    int rotations = 0, translations = 0;
    for (int g = 0; g <= 4; ++g) rotations += rec->boneCounts[g];
    for (int g = 5; g <= 8; ++g) translations += rec->boneCounts[g];
    if (!complete || rotations != bones || translations != bones || (bones && !rec->boneNames)) return false;
    // Since the translation total equals the bone count, marking each index once without a repeat
    // proves that no bone is left out. 256 flags cover any 8-bit index.
    bool seen[256] = {};
    auto mark = [&](int index) { return index < bones && !seen[index] && (seen[index] = true); };
    for (const KeyedTrack &t : this->translations)
      if (!mark(t.index)) return false;
    for (int n = 0; n < counts[7]; ++n)
      if (!mark(constIndex[n])) return false;
    for (int n = 0; n < counts[8]; ++n)
      if (!mark(noneIndex[n])) return false;
    for (int i = 0; i < bones; ++i)
      for (int j = 0; j < i; ++j)
        if (rec->boneNames[i] == rec->boneNames[j]) return false;
    return true;
  }
};

// An exclusive table's record bones with both their tracks, ordered by kind pair (stable).
std::vector<BoneTracks> PairTracks(const Builder &b, std::vector<BoneRun> *runs) {
  const int bones = b.rec->numBones;
  std::vector<BoneTracks> tracks(static_cast<size_t>(bones));
  std::vector<uint8_t> rotationKind(tracks.size()), translationKind(tracks.size());
  // Runs on across the groups: the position of a rotation entry is its bone number.
  int r = 0;
  size_t keyed = 0;
  uint32_t constant = 0;
  for (int group = 0; group <= 4; ++group) {
    for (int n = 0; n < b.counts[group]; ++n, ++r) {
      BoneTracks &t = tracks[static_cast<size_t>(r)];
      t.bone = static_cast<uint8_t>(r);
      rotationKind[static_cast<size_t>(r)] = static_cast<uint8_t>(group);
      if (group == 1 || group == 2) {
        t.rotation = b.rotations[keyed].values;
        // Fits a byte because BuildTable has already turned away more than 256 timelines.
        t.rotationTimeline = static_cast<uint8_t>(b.rotations[keyed++].timeline);
      } else if (group >= 3) {
        // Offset in 16-bit components: after three group 3 entries the first group 4 entry starts
        // at 6.
        t.rotation = constant;
        constant += group == 3 ? 2 : 4;
      }
    }
  }
  for (const KeyedTrack &k : b.translations) {
    BoneTracks &t = tracks[k.index];
    translationKind[k.index] = k.small ? 0 : 1;
    t.translation = k.values;
    t.range = k.range;
    t.translationTimeline = static_cast<uint8_t>(k.timeline);
  }
  for (int n = 0; n < b.counts[7]; ++n) {
    translationKind[b.constIndex[n]] = 2;
    tracks[b.constIndex[n]].translation = 3 * static_cast<uint32_t>(n);
  }
  for (int n = 0; n < b.counts[8]; ++n) translationKind[b.noneIndex[n]] = 3;
  // One pass per kind pair keeps bones of a pair in ascending order. Pairs without bones add no
  // run, so there are at most 5 * 4 = 20 runs, the size of the table's array.
  std::vector<BoneTracks> ordered;
  for (int rk = 0; rk < kRotationKinds; ++rk) {
    for (int tk = 0; tk < kTranslationKinds; ++tk) {
      const size_t before = ordered.size();
      for (size_t i = 0; i < tracks.size(); ++i)
        if (rotationKind[i] == rk && translationKind[i] == tk) ordered.push_back(tracks[i]);
      if (ordered.size() > before)
        runs->push_back(BoneRun{static_cast<uint8_t>(rk), static_cast<uint8_t>(tk),
                                static_cast<uint16_t>(ordered.size() - before)});
    }
  }
  return ordered;
}

// Rounds the position up to 16 bytes, then steps past count elements: 0x1009 becomes 0x1010. A
// count of 0 yields an aligned pointer and takes no room.
template <typename T>
T *Place(uint8_t *&at, size_t count) {
  at = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(at) + 15) & ~uintptr_t{15});
  T *p = reinterpret_cast<T *>(at);
  at += sizeof(T) * count;
  return p;
}

}  // namespace

// Sizes everything first, then lays the table and its arrays out in one allocation. The returned
// pointer may lie up to 15 bytes past the one alloc gave.
const Table *BuildTable(const XAnimRecord *record, xanim_alloc_t alloc) {
  Builder b(record);
  b.Walk();
  if (b.timelines.size() > static_cast<size_t>(kMaxTimelines)) return nullptr;
  const bool exclusive = b.Exclusive();
  std::vector<BoneRun> runs;
  const std::vector<BoneTracks> paired = exclusive ? PairTracks(b, &runs) : std::vector<BoneTracks>{};
  // The five Place calls can each skip up to 15 bytes, 75 in all; the 15 + 16 * 5 = 95 spare bytes
  // cover that. Another array needs its size and padding added here.
  const size_t bytes = 15 + 16 * 5 + sizeof(Table) + sizeof(Timeline) * b.timelines.size() +
                       sizeof(KeyedTrack) * (b.rotations.size() + b.translations.size()) +
                       sizeof(BoneTracks) * paired.size();
  uint8_t *at = static_cast<uint8_t *>(alloc(static_cast<int>(bytes)));
  Table *table = Place<Table>(at, 1);
  Timeline *timelines = Place<Timeline>(at, b.timelines.size());
  KeyedTrack *rotations = Place<KeyedTrack>(at, b.rotations.size());
  KeyedTrack *translations = Place<KeyedTrack>(at, b.translations.size());
  std::copy(b.timelines.begin(), b.timelines.end(), timelines);
  std::copy(b.rotations.begin(), b.rotations.end(), rotations);
  std::copy(b.translations.begin(), b.translations.end(), translations);
  BoneTracks *bones = Place<BoneTracks>(at, paired.size());
  std::copy(paired.begin(), paired.end(), bones);
  // Sampling compares this image with the record, so a later change to a masked field makes the
  // table stale.
  table->image = ImageOf(record);
  memcpy(table->counts, b.counts, sizeof(b.counts));
  table->exclusive = exclusive;
  table->inRange = b.InRange();
  table->timelineCount = static_cast<uint16_t>(b.timelines.size());
  table->timelines = timelines;
  table->rotations = rotations;
  table->constRotations = b.constRotations;
  table->translations = translations;
  table->constIndex = b.constIndex;
  table->constValues = b.constValues;
  table->noneIndex = b.noneIndex;
  table->runCount = static_cast<uint8_t>(runs.size());
  memset(table->runs, 0, sizeof(table->runs));
  std::copy(runs.begin(), runs.end(), table->runs);
  table->bones = bones;
  return table;
}

}  // namespace xtracks

void XAnimBuildTrackTable(XAnimRecord *record, xanim_alloc_t alloc) { record->tracks = xtracks::BuildTable(record, alloc); }
