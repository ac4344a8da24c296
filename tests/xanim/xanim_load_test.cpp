// Loose animation files: the header, the tracks and the packed streams of the record.
#include <cstring>

#include "xanim_fixture.h"

using modelwriter::Anim;
using modelwriter::AnimBone;

namespace {

// Tests here call XAnimLoadFile directly instead of XAnimFindData, so a bad file gives null rather
// than a copy of the default, and a name can be rewritten and loaded again with other contents.
class LooseAnims : public LooseContent {
 protected:
  XAnimRecord *LoadAnim(const std::string &name, const Anim &a) {
    fixtures::WriteAnim(name, a);
    return XAnimLoadFile(name.c_str(), XModelHunkAlloc);
  }
  // Has neither rotation nor translation keys; tests add what they need.
  static AnimBone Named(const std::string &name, bool flip, bool simple) {
    AnimBone b;
    b.name = name;
    b.flip = flip;
    b.simple = simple;
    return b;
  }
  // Puts one rotation key on each of the frames 0 to keys - 1 and leaves the translation empty.
  // Since z is 10 times the key index, a value found in a stream tells which key it came from.
  static AnimBone Keyed(const std::string &name, int keys, bool simple = false) {
    AnimBone b;
    b.name = name;
    b.simple = simple;
    for (int i = 0; i < keys; ++i) {
      // Three components only, as the loader works out w. A simple bone keeps just z and w in the
      // record, so its x is 0 here.
      b.rot.keys.push_back({static_cast<int16_t>(simple ? 0 : 100), 0, static_cast<int16_t>(10 * i)});
      b.rot.frames.push_back(static_cast<uint16_t>(i));
    }
    return b;
  }
};

TEST_F(LooseAnims, FrameCountsAndFrameModes) {
  struct Case {
    uint16_t frames;
    bool looping;
    int lastFrame;
  };
  // A looping clip gets one frame more to close the loop: 10 frames end at 10 when looping and at
  // 9 when not. The last two cases both end at frame 0.
  for (const Case &c : {Case{10, true, 10}, Case{10, false, 9}, Case{1, false, 0}, Case{0, true, 0}}) {
    Anim a;
    a.frameCount = c.frames;
    a.looping = c.looping;
    a.fps = 20;
    XAnimRecord *r = LoadAnim("count", a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastFrame, c.lastFrame);
    EXPECT_EQ(r->looping, c.looping ? 1 : 0);
    EXPECT_EQ(r->framerate, 20.0f);
    // Cycles per second: 20 / 10 = 2 for the looping clip. When the last frame is 0 the expected
    // value is 0, not a division by zero.
    EXPECT_FLOAT_EQ(r->frequency, c.lastFrame ? 20.0f / c.lastFrame : 0.0f);
    EXPECT_EQ(r->numBones, 0);
    Hunk_ClearFileData();
  }
  // lastFrame 255 keeps byte frame lists, 256 takes 16-bit ones.
  for (int frames : {256, 257}) {
    Anim a;
    a.frameCount = static_cast<uint16_t>(frames);
    a.bones = {Keyed("j", 3)};
    XAnimRecord *r = LoadAnim("mode", a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastFrame, frames - 1);
    if (frames == 256) {
      ASSERT_EQ(r->keyByteCount, 3 + 1);  // frame list, then the translation entry's bone index
      EXPECT_EQ(r->keyBytes[2], 2);
      EXPECT_EQ(r->keyShortCount, 1);  // key count - 1
    } else {
      EXPECT_EQ(r->keyByteCount, 1);
      // The shorts are 2, 0, 1, 2: the key count less one, then the frames. Only the frame list
      // moved to 16 bits; the bone index is still a byte.
      ASSERT_EQ(r->keyShortCount, 1 + 3);
      EXPECT_EQ(r->keyShorts[3], 2);
    }
  }
  Anim zero;
  zero.fps = 0;
  EXPECT_EQ(LoadAnim("zero_rate", zero)->frequency, 0.0f);
}

TEST_F(LooseAnims, FrameListsInlineCoarseAndImplicit) {
  // 300 frames (16-bit): 64 keys stay inline, 65 and 258 go whole to the big lists.
  Anim a;
  a.frameCount = 300;
  a.bones = {Keyed("a", 64), Keyed("b", 65), Keyed("c", 258)};
  XAnimRecord *r = LoadAnim("lists", a);
  ASSERT_TRUE(r);
  // The 64 keys of "a" are not counted, which shows that 64 is the largest inline list. "b" fills
  // indices 0 to 64 and "c" 65 to 322.
  ASSERT_EQ(r->bigFrameCount, 65u + 258u);
  EXPECT_EQ(r->bigFrameLists[64], 64);
  EXPECT_EQ(r->bigFrameLists[65 + 257], 257);
  // keyShorts: a (1 + 64), b (1 + 2: frames of keys 0 and 64), c (1 + 3: keys 0, 256, 257),
  // then the translation entries (none keyed).
  ASSERT_EQ(r->keyShortCount, 65 + 3 + 4);
  // Each rotation track begins with its key count less one, so "a" starts at index 0 with 63, "b"
  // at 65 with 64 and "c" at 68 with 257.
  EXPECT_EQ(r->keyShorts[0], 63);
  EXPECT_EQ(r->keyShorts[64], 63);
  EXPECT_EQ(r->keyShorts[65], 64);
  EXPECT_EQ(r->keyShorts[66], 0);
  EXPECT_EQ(r->keyShorts[67], 64);
  // The coarse table holds the frames of keys 0 and 256, then that of the last key, 257. For "b"
  // the last key, 64, follows key 0 directly.
  EXPECT_EQ(r->keyShorts[68], 257);
  EXPECT_EQ(r->keyShorts[69], 0);
  EXPECT_EQ(r->keyShorts[70], 256);
  EXPECT_EQ(r->keyShorts[71], 257);

  // A track with as many keys as key frames stores no list: its frames are 0 .. F - 1.
  Anim full;
  full.frameCount = 4;
  AnimBone b = Keyed("j", 4);
  // Frame 9 lies past the last frame, 3, so the load would be refused if these values reached the
  // file.
  b.rot.frames = {9, 9, 9, 9};  // not written
  full.bones = {b};
  r = LoadAnim("implicit", full);
  ASSERT_TRUE(r);
  // The implicit list is still written out in the record: bytes 0 to 3 hold the frames and the
  // fifth is the bone index of the translation entry.
  ASSERT_EQ(r->keyByteCount, 4 + 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r->keyBytes[i], i);
}

TEST_F(LooseAnims, GroupsOrderBonesAndStreams) {
  Anim a;
  a.frameCount = 5;
  AnimBone none = Named("none", false, true);                       // simple without keys: group 0
  AnimBone zKeyed = Keyed("z_keyed", 2, true);                      // group 1
  AnimBone full1 = Keyed("full_1", 2), full2 = Keyed("full_2", 2);  // group 2, file order kept
  AnimBone zConst = Named("z_const", false, true);                  // group 3
  // With z at full scale nothing is left for w, hence the pair 32767, 0 in the shorts below.
  zConst.rot.keys = {{0, 0, 32767}};
  AnimBone fullConst = Named("full_const", true, false);  // group 4, flipped
  fullConst.rot.keys = {{1000, 0, 0}};
  full2.trans.count = 3;  // keyed 8-bit: group 5
  full2.trans.small = true;
  full2.trans.frames = {0, 2, 4};
  full2.trans.mins = {1, 2, 3};
  full2.trans.size = {0.5f, 0.5f, 0.5f};
  full2.trans.keys = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  none.trans.count = 3;  // keyed 16-bit: group 6
  none.trans.small = false;
  none.trans.frames = {0, 1, 4};
  none.trans.keys = {{100, 200, 300}, {400, 500, 600}, {700, 800, 900}};
  zKeyed.trans.count = 1;  // constant: group 7
  zKeyed.trans.constant = {7, 8, 9};
  // File order differs from group order on purpose, and full_2 comes before full_1 to show that
  // bones of one group are not sorted by name.
  a.bones = {fullConst, full2, zConst, none, zKeyed, full1};
  XAnimRecord *r = LoadAnim("groups", a);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->numBones, 6);
  const char *order[] = {"none", "z_keyed", "full_2", "full_1", "z_const", "full_const"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(Str(r->boneNames[i]), order[i]) << i;
  // Every bone is counted twice, once by rotation in groups 0 to 4 and once by translation in
  // groups 5 to 8, so each half adds up to the 6 bones.
  const uint8_t counts[9] = {1, 1, 2, 1, 1, 1, 1, 1, 3};
  for (int g = 0; g < 9; ++g) EXPECT_EQ(r->boneCounts[g], counts[g]) << g;
  // keyBytes: frame lists of groups 1 and 2 (z_keyed, full_2, full_1), then translation entries:
  // full_2 (index 2 and its frames), none (index 0), z_keyed (1), then full_1, z_const, full_const.
  const uint8_t bytes[] = {0, 1, 0, 1, 0, 1, 2, 0, 2, 4, 0, 0, 1, 4, 1, 3, 4, 5};
  // That is 6 + 4 + 4 + 1 + 3 = 18 bytes. The bone indices refer to the sorted order checked
  // above, not to the order in the file.
  ASSERT_EQ(r->keyByteCount, sizeof(bytes));
  for (size_t i = 0; i < sizeof(bytes); ++i) EXPECT_EQ(r->keyBytes[i], bytes[i]) << i;
  // keyShorts: counts - 1 of groups 1 and 2, constant z_const (z, w), constant full_const
  // negated, then the keyed translations' counts - 1.
  const int16_t shorts[] = {1, 1, 1, 32767, 0, -1000, 0, 0, -32752, 2, 2};
  ASSERT_EQ(r->keyShortCount, std::size(shorts));
  for (size_t i = 0; i < std::size(shorts); ++i) EXPECT_EQ(static_cast<int16_t>(r->keyShorts[i]), shorts[i]) << i;
  // keyValues16: z_keyed (z, w) x 2, full_2 and full_1 (x, y, z, w) x 2, then none's 16-bit values.
  ASSERT_EQ(r->keyValue16Count, 4u + 8u + 8u + 9u);
  // z_keyed takes indices 0 to 3, full_2 4 to 11, full_1 12 to 19 and the translation of "none" 20
  // to 28. So index 2 is the z of z_keyed's second key, and 20 the first x of "none".
  EXPECT_EQ(r->keyValues16[0], 0);
  EXPECT_EQ(r->keyValues16[1], 32767);
  EXPECT_EQ(r->keyValues16[2], 10);
  EXPECT_EQ(r->keyValues16[4], 100);
  EXPECT_EQ(r->keyValues16[20], 100);
  EXPECT_EQ(static_cast<uint16_t>(r->keyValues16[28]), 900);
  ASSERT_EQ(r->keyValue8Count, 9);
  EXPECT_EQ(r->keyValues8[8], 9);
  // transRanges: full_2's mins and size, none's, then z_keyed's constant.
  ASSERT_EQ(r->transRangeCount, 6 + 6 + 3);
  EXPECT_EQ(r->transRanges[0], 1.0f);
  EXPECT_EQ(r->transRanges[3], 0.5f);
  EXPECT_EQ(r->transRanges[14], 9.0f);
  EXPECT_EQ(r->reservedCount, 0);
  EXPECT_EQ(r->reserved, nullptr);
}

TEST_F(LooseAnims, RotationsRebuildWAndKeepOneHemisphere) {
  Anim a;
  a.frameCount = 3;
  AnimBone z = Named("z", false, true);
  // Chosen so that the third key, with its rebuilt positive w, falls in the opposite hemisphere
  // from the second.
  z.rot.keys = {{0, 0, 0}, {0, 0, 32767}, {0, 0, -30000}};
  z.rot.frames = {0, 1, 2};
  AnimBone flip = Named("flip", true, true);
  flip.rot.keys = {{0, 0, 100}, {0, 0, 200}};
  flip.rot.frames = {0, 2};
  a.bones = {z, flip};
  XAnimRecord *r = LoadAnim("hemisphere", a);
  ASSERT_TRUE(r);
  // z: (0, 32767), (32767, 0), then (-30000, w) dots negative against (32767, 0): negated.
  const int16_t *v = r->keyValues16;
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 32767);
  EXPECT_EQ(v[2], 32767);
  EXPECT_EQ(v[3], 0);
  // The dot product is -30000 * 32767 + w * 0, below zero, so both parts change sign. The rotation
  // is the same, but blending from the previous key takes the short way.
  EXPECT_EQ(v[4], 30000);
  EXPECT_LT(v[5], 0);
  // flip: the first key negated, the second follows it.
  EXPECT_EQ(v[6], -100);
  EXPECT_EQ(v[7], -32767);
  // As rebuilt, (200, w) with a positive w dots negative against (-100, -32767), so it is negated
  // too.
  EXPECT_EQ(v[8], -200);
  EXPECT_LT(v[9], 0);
}

TEST_F(LooseAnims, NotetracksEndWithEnd) {
  Anim a;
  a.frameCount = 5;
  XAnimRecord *r = LoadAnim("no_notes", a);
  // A clip without notes still has one, the "end" that the loader adds.
  ASSERT_EQ(r->notetrackCount, 1);
  EXPECT_STREQ(Str(r->notetracks[0].name), "end");
  EXPECT_EQ(r->notetracks[0].time, 1.0f);
  a.notetracks = {{"fire", 1}, {"last", 4}};
  r = LoadAnim("notes", a);
  ASSERT_EQ(r->notetrackCount, 3);
  EXPECT_STREQ(Str(r->notetracks[0].name), "fire");
  // Times are fractions of the last frame, 4: frame 1 gives 0.25 and frame 4 gives 1.
  EXPECT_EQ(r->notetracks[0].time, 0.25f);
  EXPECT_STREQ(Str(r->notetracks[1].name), "last");
  EXPECT_EQ(r->notetracks[1].time, 1.0f);
  // "end" stays behind "last", although that note also falls at time 1.
  EXPECT_STREQ(Str(r->notetracks[2].name), "end");
}

TEST_F(LooseAnims, DeltaPartConstantAndKeyed) {
  Anim a;
  a.frameCount = 3;
  a.delta = true;
  a.deltaRot.keys = {{0, 0, 1000}};
  a.deltaTrans.count = 1;
  a.deltaTrans.constant = {1, 2, 3};
  XAnimRecord *r = LoadAnim("delta_const", a);
  ASSERT_TRUE(r && r->deltaPart);
  EXPECT_EQ(r->hasDelta, 1);
  ASSERT_TRUE(r->deltaPart->quat);
  // A lastKey of 0 means a single constant value, held in frame0. The rotation is kept as z and w,
  // with w rebuilt to 32752 from z = 1000.
  EXPECT_EQ(r->deltaPart->quat->lastKey, 0);
  EXPECT_EQ(r->deltaPart->quat->frame0[0], 1000);
  EXPECT_EQ(r->deltaPart->quat->frame0[1], 32752);
  EXPECT_EQ(r->deltaPart->trans->frame0[2], 3.0f);

  // Without rotation keys the delta part must have a null quat while its translation is still
  // there, so the two have to be checked separately.
  a.deltaRot.keys = {};
  a.deltaTrans.count = 2;
  a.deltaTrans.small = true;
  a.deltaTrans.frames = {0, 2};
  a.deltaTrans.mins = {0, 0, 0};
  a.deltaTrans.size = {1, 1, 1};
  a.deltaTrans.keys = {{0, 0, 0}, {10, 20, 30}};
  r = LoadAnim("delta_keyed", a);
  ASSERT_TRUE(r && r->deltaPart);
  EXPECT_EQ(r->deltaPart->quat, nullptr);
  const XAnimDeltaTrans *t = r->deltaPart->trans;
  EXPECT_EQ(t->lastKey, 1);
  EXPECT_EQ(t->smallTrans, 1);
  // The last frame is 2, so the frame list is in bytes; it would be 16-bit above 255.
  EXPECT_EQ(static_cast<const uint8_t *>(t->frames)[1], 2);
  // Values lie as x, y, z for each key, so the z of key 1 is at 1 * 3 + 2 = 5.
  EXPECT_EQ(static_cast<const uint8_t *>(t->values)[5], 30);
}

TEST_F(LooseAnims, LoaderReportsExactly) {
  Anim old;
  old.version = 16;
  fixtures::WriteAnim("old", old);
  fixtures::WriteFileBytes("xanim/empty", {});
  Anim noFrames;
  noFrames.frameCount = 0;
  fixtures::WriteAnim("no_frames", noFrames);
  Anim many;
  for (int i = 0; i < 129; ++i) many.bones.push_back(Named("b" + std::to_string(i), false, false));
  fixtures::WriteAnim("many_bones", many);
  Anim notes;
  // One note more than the 254 allowed, not counting the "end" that the loader would add.
  for (int i = 0; i < 255; ++i) notes.notetracks.push_back({"n", 0});
  fixtures::WriteAnim("many_notes", notes);
  Anim beyond;
  beyond.frameCount = 3;
  beyond.bones = {Keyed("j", 2)};
  // The last of 3 frames is 2, so a key at frame 7 is out of range. Two keys on three frames also
  // make sure that the list is written and not implied.
  beyond.bones[0].rot.frames = {0, 7};
  fixtures::WriteAnim("beyond", beyond);
  Anim truncated;
  truncated.bones = {Keyed("j", 2)};
  modelwriter::Bytes cut = modelwriter::WriteXAnimFile(truncated);
  // Only the tail is cut, so the header still reads well and the load fails later, when the data
  // runs out.
  cut.resize(cut.size() - 4);
  fixtures::WriteFileBytes("xanim/cut", cut);
  // With the 6 characters of "xanim/" and the NUL this needs 65 bytes, one more than the 64 that a
  // 57-character name fills. The message shows the path cut to what fits.
  const std::string name58(58, 'a');
  struct Case {
    std::string name, printed;
  };
  const Case cases[] = {
      {name58, "^1ERROR: filename 'xanim/" + std::string(57, 'a') + "' too long\n"},
      {"missing", "^1ERROR: xanim 'missing' not found\n"},
      {"empty", "^1ERROR: xanim 'empty' has 0 length\n"},
      {"old", "^1ERROR: xanim 'old' out of date (version 16, expecting 17)\n"},
      {"no_frames", "^1ERROR: xanim 'no_frames' is malformed (no frames)\n"},
      {"many_bones", "^1ERROR: xanim 'many_bones' is malformed (bone count out of range)\n"},
      {"many_notes", "^1ERROR: xanim 'many_notes' is malformed (more than 254 notetracks)\n"},
      {"beyond", "^1ERROR: xanim 'beyond' is malformed (key beyond the last frame)\n"},
      {"cut", "^1ERROR: xanim 'cut' is malformed (truncated)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The inner check wants null for each bad file, the outer one exactly this message and no
    // other output.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(XAnimLoadFile(c.name.c_str(), XModelHunkAlloc), nullptr); }), c.printed);
    // Every way out of the loader has to give back what it took from the file load stack, the
    // early errors included.
    EXPECT_EQ(FS_LoadStack(), 0);
  }
  // 57 characters fit with "xanim/" and the NUL.
  EXPECT_EQ(Printed([&] { XAnimLoadFile(std::string(57, 'a').c_str(), XModelHunkAlloc); }),
            "^1ERROR: xanim '" + std::string(57, 'a') + "' not found\n");
}

}  // namespace
