// Loose animation files: reading the tracks and packing them into the record's streams.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "script/script_public.h"
#include "xanim/xanim_loose.h"

using namespace xloose;

namespace {
// Loads an animation from "xanim/<name>" in one forward pass and returns a record whose data lives
// in allocator memory. The version is checked first, then the header, the optional root motion,
// the bone tracks and the notetracks are read in file order through one bounds-checked cursor.
// Bone tracks wait in temporary vectors until everything has parsed, and are then sorted by group
// and packed into the record's flat streams, from which the track table is built. Bad data throws
// from any depth; the entry point catches it, drops the script strings interned so far and returns
// null.
constexpr int XANIM_VERSION = 17;
constexpr int XANIM_MAX_BONES = 128;
constexpr int XANIM_MAX_NOTETRACKS = 254;
// Wide frame lists up to this length sit whole in keyShorts; from 65 keys on a coarse table
// replaces them there. XAnimFindKeyShort switches forms at the same count, so the two must change
// together.
constexpr int INLINE_FRAME_LIST = 64;

// A track as read: frames and keys (rotation: 4 int16 per key in x, y, z, w; translation: the
// constant or mins, size and three values per key).
struct RotRead {
  int kind = 0;  // rotation group 0..4
  // Empty for a lone key, which needs no frame number.
  std::vector<uint16_t> frames;
  std::vector<std::array<int16_t, 4>> keys;
};
struct TransRead {
  int kind = 8;  // translation group 5..8
  bool small = false;
  std::vector<uint16_t> frames;
  float constant[3] = {};
  float mins[3] = {}, size[3] = {};
  std::vector<std::array<uint16_t, 3>> keys;
};
struct BoneRead {
  uint16_t name = 0;
  RotRead rot;
  TransRead trans;
  // The bone's place after the sort by rotation group; the translation stream refers to bones by
  // this number, not by file order.
  int recordIndex = 0;
};

struct AnimHeader {
  int keyFrames;  // F
  int lastFrame;
  bool wide;  // 16-bit frame numbers
};

// Files leave out w, so it is rebuilt from unit length at scale 32767 (1073676289 is 32767
// squared). With x, y and z all 0, w is 32767; when the sum reaches the limit or passes it through
// rounding, w is 0 rather than the root of a negative number. The sum needs 64 bits because three
// squares can exceed 32-bit range.
void XAnimRebuildW(std::array<int16_t, 4> &q, bool zOnly) {
  const int64_t s = zOnly ? int64_t{q[2]} * q[2] : int64_t{q[0]} * q[0] + int64_t{q[1]} * q[1] + int64_t{q[2]} * q[2];
  q[3] = s < 1073676289 ? static_cast<int16_t>(std::floor(std::sqrt(static_cast<double>(1073676289 - s)) + 0.5)) : 0;
}

// A quaternion and its negation are the same rotation, so this changes the sign without changing
// the pose.
void Negate(std::array<int16_t, 4> &q) {
  for (int16_t &v : q) v = static_cast<int16_t>(-v);
}

// The first key (negated by the flip bit) and every key against the one before it keep to one
// hemisphere.
void ApplyContinuity(std::vector<std::array<int16_t, 4>> &keys, bool flip) {
  if (keys.empty()) return;
  if (flip) Negate(keys[0]);
  // Each key is compared with its predecessor as already adjusted, so a sign change carries down
  // the track. With the flip bit and two keys of (0, 0, 0, 32767), the first gets w -32767, the
  // dot product turns negative and the second is negated too.
  for (size_t i = 1; i < keys.size(); ++i) {
    int64_t dot = 0;
    for (int k = 0; k < 4; ++k) dot += int64_t{keys[i][k]} * keys[i - 1][k];
    if (dot < 0) Negate(keys[i]);
  }
}

std::vector<uint16_t> ReadFrameList(Cursor &c, int n, const AnimHeader &h) {
  std::vector<uint16_t> frames(n);
  // A track with a key on every frame stores no list: with 30 key frames and n = 30, the frames
  // are 0 to 29 and no bytes are consumed. Trying to read a list here would put the cursor out of
  // step with all that follows.
  if (n >= h.keyFrames) {
    if (n > h.keyFrames) Refuse("keys beyond the last frame");
    for (int i = 0; i < n; ++i) frames[i] = static_cast<uint16_t>(i);
    return frames;
  }
  for (int i = 0; i < n; ++i) {
    frames[i] = h.wide ? c.U16() : c.U8();
    // This bound is also what lets CopyFrames and XAnimCopyFrameIndices narrow frame numbers to
    // bytes when the animation is not wide.
    if (frames[i] > h.lastFrame) Refuse("key beyond the last frame");
  }
  return frames;
}

// Reads one rotation track: count, frame list for two or more keys, then z alone (simple) or x, y,
// z per key. The resulting kind tells XAnimPack which components to store and where.
void XAnimReadBoneRot(Cursor &c, const AnimHeader &h, bool simple, bool flip, RotRead &r) {
  const int n = c.I16();
  if (n < 0) Refuse("negative key count");
  if (n == 0) {
    r.kind = 0;
    return;
  }
  if (n >= 2) r.frames = ReadFrameList(c, n, h);
  // Checked for all keys at once, so truncated data is refused before the key array is sized.
  c.Need(uint64_t{simple ? 2u : 6u} * n);
  r.keys.resize(n);
  for (auto &q : r.keys) {
    q = {0, 0, 0, 0};
    if (simple) {
      q[2] = c.I16();
    } else {
      q[0] = c.I16();
      q[1] = c.I16();
      q[2] = c.I16();
    }
    XAnimRebuildW(q, simple);
  }
  if (n == 1) {
    if (flip) Negate(r.keys[0]);
    r.kind = simple ? 3 : 4;
  } else {
    ApplyContinuity(r.keys, flip);
    r.kind = simple ? 1 : 2;
  }
}

void XAnimReadBoneTrans(Cursor &c, const AnimHeader &h, TransRead &t) {
  // Unlike the rotation count this one is unsigned, so there is no negative case to refuse.
  const int n = c.U16();
  if (n == 0) {
    t.kind = 8;
    return;
  }
  if (n == 1) {
    c.Floats(t.constant, 3);
    t.kind = 7;
    return;
  }
  t.frames = ReadFrameList(c, n, h);
  // The width flag lies between the frame list and the ranges. Only the value 1 selects byte keys;
  // every other value means 16-bit keys.
  t.small = c.U8() == 1;
  c.Floats(t.mins, 3);
  c.Floats(t.size, 3);
  c.Need(uint64_t{t.small ? 3u : 6u} * n);
  t.keys.resize(n);
  for (auto &k : t.keys)
    for (uint16_t &v : k) v = t.small ? c.U8() : c.U16();
  t.kind = t.small ? 5 : 6;
}

// The result is untyped: whoever reads it must use the same wide setting to know whether it holds
// bytes or shorts.
void *CopyFrames(xanim_alloc_t alloc, const std::vector<uint16_t> &frames, bool wide) {
  if (wide) {
    uint16_t *out = static_cast<uint16_t *>(alloc(static_cast<int>(2 * frames.size())));
    std::copy(frames.begin(), frames.end(), out);
    return out;
  }
  uint8_t *out = static_cast<uint8_t *>(alloc(static_cast<int>(frames.size())));
  for (size_t i = 0; i < frames.size(); ++i) out[i] = static_cast<uint8_t>(frames[i]);
  return out;
}

// Root rotation uses the simple form without a flip, so only z and w carry information and only
// they are kept. Null means the file has no rotation keys.
XAnimDeltaQuat *XAnimReadDeltaRot(Cursor &c, const AnimHeader &h, xanim_alloc_t alloc) {
  RotRead r;
  XAnimReadBoneRot(c, h, true, false, r);
  if (r.keys.empty()) return nullptr;
  XAnimDeltaQuat *q = static_cast<XAnimDeltaQuat *>(alloc(sizeof(XAnimDeltaQuat)));
  // Stored as count minus one, so 0 marks the single-key form, whose value sits in frame0 with no
  // arrays allocated.
  q->lastKey = static_cast<uint16_t>(r.keys.size() - 1);
  if (r.keys.size() == 1) {
    q->frame0[0] = r.keys[0][2];
    q->frame0[1] = r.keys[0][3];
    return q;
  }
  q->values = static_cast<int16_t *>(alloc(static_cast<int>(4 * r.keys.size())));
  for (size_t i = 0; i < r.keys.size(); ++i) {
    q->values[2 * i] = r.keys[i][2];
    q->values[2 * i + 1] = r.keys[i][3];
  }
  q->frames = CopyFrames(alloc, r.frames, h.wide);
  return q;
}

XAnimDeltaTrans *XAnimReadDeltaTrans(Cursor &c, const AnimHeader &h, xanim_alloc_t alloc) {
  TransRead t;
  XAnimReadBoneTrans(c, h, t);
  if (t.kind == 8) return nullptr;
  XAnimDeltaTrans *d = static_cast<XAnimDeltaTrans *>(alloc(sizeof(XAnimDeltaTrans)));
  if (t.kind == 7) {
    memcpy(d->frame0, t.constant, sizeof(d->frame0));
    return d;
  }
  d->lastKey = static_cast<uint16_t>(t.keys.size() - 1);
  d->smallTrans = t.small ? 1 : 0;
  memcpy(d->mins, t.mins, sizeof(d->mins));
  memcpy(d->size, t.size, sizeof(d->size));
  const size_t count = 3 * t.keys.size();
  if (t.small) {
    uint8_t *values = static_cast<uint8_t *>(alloc(static_cast<int>(count)));
    // Flattens the triples: i = 7 is component 1 of key 2.
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(t.keys[i / 3][i % 3]);
    d->values = values;
  } else {
    uint16_t *values = static_cast<uint16_t *>(alloc(static_cast<int>(2 * count)));
    for (size_t i = 0; i < count; ++i) values[i] = t.keys[i / 3][i % 3];
    d->values = values;
  }
  d->frames = CopyFrames(alloc, t.frames, h.wide);
  return d;
}

// Sizes of the streams, counted in one pass and filled in a second.
struct Streams {
  // Holds each bone's record index in translation order, mixed with the frame lists of animations
  // that are not wide.
  std::vector<uint8_t> keyBytes;
  // Holds last-key numbers, short or coarse wide frame lists and the constant rotations, in the
  // order XAnimPack appends them.
  std::vector<uint16_t> keyShorts;
  std::vector<float> transRanges;
  std::vector<int16_t> keyValues16;
  std::vector<uint8_t> keyValues8;
  std::vector<uint16_t> bigFrameLists;
};

void XAnimCopyFrameIndices(Streams &s, const std::vector<uint16_t> &frames, bool wide) {
  const size_t n = frames.size();
  if (!wide) {
    for (uint16_t f : frames) s.keyBytes.push_back(static_cast<uint8_t>(f));
  } else if (n <= INLINE_FRAME_LIST) {
    s.keyShorts.insert(s.keyShorts.end(), frames.begin(), frames.end());
  } else {
    s.bigFrameLists.insert(s.bigFrameLists.end(), frames.begin(), frames.end());
    // Takes every 256th frame, then the last one. For n = 600 that is frames[0], [256], [512] and
    // [599]. Using n - 2 keeps the last key from appearing twice: n = 257 gives one coarse entry,
    // frames[0], followed by frames[256].
    const size_t coarse = ((n - 2) >> 8) + 1;
    for (size_t i = 0; i < coarse; ++i) s.keyShorts.push_back(frames[i << 8]);
    s.keyShorts.push_back(frames[n - 1]);
  }
}

template <typename T>
T *Store(xanim_alloc_t alloc, const std::vector<T> &v) {
  if (v.empty()) return nullptr;
  T *out = static_cast<T *>(alloc(static_cast<int>(sizeof(T) * v.size())));
  std::copy(v.begin(), v.end(), out);
  return out;
}

uint16_t Count16(size_t n) {
  // Runs before the streams are copied, so a count that would not fit its 16-bit field is refused
  // instead of being cut short.
  if (n > 0xFFFF) Refuse("streams too long");
  return static_cast<uint16_t>(n);
}

// Packs the tracks without any offsets: a reader finds its place by walking the groups in order
// with boneCounts and the last-key numbers. The order of the pushes below is therefore the format
// itself.
void XAnimPack(XAnimRecord *anim, std::vector<BoneRead> &bones, const AnimHeader &h, xanim_alloc_t alloc) {
  const int count = static_cast<int>(bones.size());
  std::vector<int> rotOrder(count), transOrder;
  for (int i = 0; i < count; ++i) rotOrder[i] = i;
  // The stable sort keeps file order within a group. Rotation kinds 2, 0, 1 give the order 1, 2,
  // 0, so file bone 0 becomes record bone 2.
  std::stable_sort(rotOrder.begin(), rotOrder.end(),
                   [&](int a, int b) { return bones[a].rot.kind < bones[b].rot.kind; });
  anim->boneNames = static_cast<uint16_t *>(alloc(2 * count));
  for (int r = 0; r < count; ++r) {
    BoneRead &b = bones[rotOrder[r]];
    b.recordIndex = r;
    anim->boneNames[r] = b.name;
    ++anim->boneCounts[b.rot.kind];
  }
  transOrder = rotOrder;  // ties by record order
  std::stable_sort(transOrder.begin(), transOrder.end(),
                   [&](int a, int b) { return bones[a].trans.kind < bones[b].trans.kind; });
  // Every bone is counted twice, once in a rotation group (0 to 4) and once in a translation group
  // (5 to 8).
  for (int i : transOrder) ++anim->boneCounts[bones[i].trans.kind];

  Streams s;
  // Rotations: groups 1 and 2 (entries and their frame lists), then 3 and 4.
  for (int i : rotOrder) {
    const RotRead &r = bones[i].rot;
    if (r.kind != 1 && r.kind != 2) continue;
    // The last-key number goes before the frames because it tells a reader the list's length and,
    // in wide animations, its form.
    s.keyShorts.push_back(static_cast<uint16_t>(r.keys.size() - 1));
    XAnimCopyFrameIndices(s, r.frames, h.wide);
    for (const auto &q : r.keys) {
      if (r.kind == 2) {
        s.keyValues16.push_back(q[0]);
        s.keyValues16.push_back(q[1]);
      }
      s.keyValues16.push_back(q[2]);
      s.keyValues16.push_back(q[3]);
    }
  }
  for (int i : rotOrder) {
    const RotRead &r = bones[i].rot;
    if (r.kind == 3) {
      // Constant rotations go into keyShorts, not keyValues16, and need no key count since the
      // group implies a single key.
      s.keyShorts.push_back(static_cast<uint16_t>(r.keys[0][2]));
      s.keyShorts.push_back(static_cast<uint16_t>(r.keys[0][3]));
    }
    if (r.kind == 4)
      for (int16_t v : r.keys[0]) s.keyShorts.push_back(static_cast<uint16_t>(v));
  }
  // Translations: groups 5 to 8 in translation order.
  for (int i : transOrder) {
    const TransRead &t = bones[i].trans;
    // Written for every bone, even those of group 8 without translation, and before the bone's own
    // frame bytes. The bone limit of 128 keeps the index within a byte.
    s.keyBytes.push_back(static_cast<uint8_t>(bones[i].recordIndex));
    if (t.kind == 5 || t.kind == 6) {
      s.keyShorts.push_back(static_cast<uint16_t>(t.keys.size() - 1));
      XAnimCopyFrameIndices(s, t.frames, h.wide);
      s.transRanges.insert(s.transRanges.end(), t.mins, t.mins + 3);
      s.transRanges.insert(s.transRanges.end(), t.size, t.size + 3);
      for (const auto &k : t.keys)
        for (uint16_t v : k) {
          if (t.kind == 5) s.keyValues8.push_back(static_cast<uint8_t>(v));
          else s.keyValues16.push_back(static_cast<int16_t>(v));
        }
    } else if (t.kind == 7) {
      s.transRanges.insert(s.transRanges.end(), t.constant, t.constant + 3);
    }
  }
  anim->keyByteCount = Count16(s.keyBytes.size());
  anim->keyShortCount = Count16(s.keyShorts.size());
  anim->transRangeCount = Count16(s.transRanges.size());
  anim->keyValue8Count = Count16(s.keyValues8.size());
  anim->keyValue16Count = static_cast<uint32_t>(s.keyValues16.size());
  anim->bigFrameCount = static_cast<uint32_t>(s.bigFrameLists.size());
  anim->reservedCount = 0;
  anim->reserved = nullptr;
  anim->keyBytes = Store(alloc, s.keyBytes);
  anim->keyShorts = Store(alloc, s.keyShorts);
  anim->transRanges = Store(alloc, s.transRanges);
  anim->keyValues16 = Store(alloc, s.keyValues16);
  anim->keyValues8 = Store(alloc, s.keyValues8);
  anim->bigFrameLists = Store(alloc, s.bigFrameLists);
}

// Needs anim->lastFrame to be set already, since file frame numbers become fractions of the
// animation's length.
void XAnimReadNotetracks(Cursor &c, XAnimRecord *anim, xanim_alloc_t alloc, std::vector<uint16_t> &interned) {
  const int count = c.U8();
  // One more entry is appended below, so 254 from the file makes 255, the most the 8-bit count can
  // hold.
  if (count > XANIM_MAX_NOTETRACKS) Refuse("more than 254 notetracks");
  anim->notetracks = static_cast<XAnimNotetrack *>(alloc(static_cast<int>(sizeof(XAnimNotetrack) * (count + 1))));
  for (int i = 0; i < count; ++i) {
    const char *name = c.String(SIZE_MAX);
    const uint16_t frame = c.U16();
    XAnimNotetrack &n = anim->notetracks[i];
    n.name = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, name, 0, static_cast<unsigned>(strlen(name) + 1));
    interned.push_back(n.name);
    // Frame 15 with a last frame of 30 becomes 0.5; a single-frame animation gives 0 instead of
    // dividing by zero.
    n.time = anim->lastFrame ? static_cast<float>(frame) / anim->lastFrame : 0.0f;
  }
  XAnimNotetrack &end = anim->notetracks[count];
  // The size 4 includes the terminating NUL, like the strlen + 1 used for names from the file.
  end.name = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, "end", 0, 4);
  interned.push_back(end.name);
  end.time = 1.0f;
  anim->notetrackCount = static_cast<uint8_t>(count + 1);
}

void ReadAnim(Cursor &c, XAnimRecord *anim, xanim_alloc_t alloc, std::vector<uint16_t> &interned) {
  const int frameCount = c.U16();
  const int boneCount = c.I16();
  const uint8_t flags = c.U8();
  anim->kind = c.U8();
  const int fps = c.I16();
  if (boneCount < 0 || boneCount > XANIM_MAX_BONES) Refuse("bone count out of range");
  anim->looping = flags & 1;
  anim->hasDelta = (flags & 2) ? 1 : 0;
  AnimHeader h;
  // A looping animation has one key frame more than the file's count: 30 gives frames 0 to 30,
  // where a non-looping one gives 0 to 29.
  h.keyFrames = anim->looping ? frameCount + 1 : frameCount;
  if (h.keyFrames == 0) Refuse("no frames");
  h.lastFrame = h.keyFrames - 1;
  // With 256 key frames the highest number is 255 and still fits a byte; 257 is the first count
  // that does not.
  h.wide = h.keyFrames >= 257;
  anim->numBones = static_cast<uint8_t>(boneCount);
  anim->lastFrame = static_cast<uint16_t>(h.lastFrame);
  anim->framerate = static_cast<float>(fps);
  // Cycles per second: 30 frames per second over a last frame of 60 gives 0.5.
  anim->frequency = h.lastFrame ? anim->framerate / h.lastFrame : 0.0f;

  if (anim->hasDelta) {
    anim->deltaPart = static_cast<XAnimDeltaRecord *>(alloc(sizeof(XAnimDeltaRecord)));
    anim->deltaPart->quat = XAnimReadDeltaRot(c, h, alloc);
    anim->deltaPart->trans = XAnimReadDeltaTrans(c, h, alloc);
  }
  std::vector<BoneRead> bones(boneCount);
  if (boneCount) {
    // One bit per bone, rounded up to whole bytes: 10 bones take 2 bytes in each of the two masks,
    // flip first and then simple.
    const int bitBytes = (boneCount + 7) / 8;
    c.Need(2ull * bitBytes);
    const uint8_t *flip = c.Pos();
    const uint8_t *simple = flip + bitBytes;
    c.Skip(2ull * bitBytes);
    for (BoneRead &b : bones) {
      const char *name = c.String(SIZE_MAX);
      b.name = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, name, 0, static_cast<unsigned>(strlen(name) + 1));
      // Recorded right after interning, so that a refusal at any later read still releases this
      // reference.
      interned.push_back(b.name);
    }
    for (int i = 0; i < boneCount; ++i) {
      // Bits count from the lowest of each byte: bone 10 is bit 2 of byte 1.
      const bool isSimple = simple[i >> 3] >> (i & 7) & 1;
      const bool isFlip = flip[i >> 3] >> (i & 7) & 1;
      XAnimReadBoneRot(c, h, isSimple, isFlip, bones[i].rot);
      XAnimReadBoneTrans(c, h, bones[i].trans);
    }
  }
  XAnimReadNotetracks(c, anim, alloc, interned);
  // Comes last, so the streams are built only from a file that parsed to its end. Without bones,
  // the stream fields and boneCounts are not touched.
  if (boneCount) XAnimPack(anim, bones, h, alloc);
}
}  // namespace

XAnimRecord *XAnimLoadFile(const char *name, xanim_alloc_t alloc) {
  char path[64];
  if (!FormatLoosePath(path, "xanim", name)) return nullptr;
  FileBuffer file;
  const int length = file.Read(path);
  if (length < 0) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: xanim '%s' not found\n", name);
    return nullptr;
  }
  if (length == 0) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: xanim '%s' has 0 length\n", name);
    return nullptr;
  }
  Cursor c(file.Data(), file.Size());
  // Declared outside the try block so the handler can still reach the ids. On success the
  // references stay with the record.
  std::vector<uint16_t> interned;
  try {
    const int version = c.I16();
    if (version != XANIM_VERSION) {
      Com_PrintError(CON_CHANNEL_ANIM, "ERROR: xanim '%s' out of date (version %d, expecting %d)\n", name, version,
                     XANIM_VERSION);
      return nullptr;
    }
    // The allocator must return zeroed memory: boneCounts is only ever incremented, and deltaPart
    // is not written when the animation has no delta.
    XAnimRecord *anim = static_cast<XAnimRecord *>(alloc(sizeof(XAnimRecord)));
    ReadAnim(c, anim, alloc, interned);
    // Must follow ReadAnim, because it decodes the streams that XAnimPack has just stored.
    XAnimBuildTrackTable(anim, alloc);
    return anim;
  } catch (const Malformed &e) {
    for (uint16_t id : interned) Scr_RemoveRefToString(id, SCRIPTINSTANCE_SERVER);
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: xanim '%s' is malformed (%s)\n", name, e.what);
    return nullptr;
  }
}
