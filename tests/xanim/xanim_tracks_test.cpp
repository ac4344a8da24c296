// Track tables decoded at load: sampling through them gives the bits of sampling the streams, for
// every track kind, frame-list form, time, weight and skipped bone, and for damaged records.
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "xanim/xanim_tracks.h"
#include "xanim_fixture.h"

namespace {

// The fields a table is built from, compared one by one: the masked byte check must agree with it.
struct Signature {
  const void *streams[6];
  uint32_t counts[6];
  uint8_t boneCounts[XANIM_BONE_GROUPS];
  uint8_t numBones;
  uint16_t lastFrame;
  bool operator==(const Signature &) const = default;
};
inline Signature SignatureOf(const XAnimRecord *r) {
  Signature s{{r->keyBytes, r->keyShorts, r->transRanges, r->keyValues16, r->keyValues8, r->bigFrameLists},
              {r->keyByteCount, r->keyShortCount, r->transRangeCount, r->keyValue16Count, r->keyValue8Count,
               r->bigFrameCount},
              {},
              r->numBones,
              r->lastFrame};
  memcpy(s.boneCounts, r->boneCounts, sizeof(s.boneCounts));
  return s;
}

int16_t Q(float v) { return static_cast<int16_t>(std::lround(v * 32767)); }

// Keys at irregular frames (shared by the tracks given the same seed), values swinging by seed.
modelwriter::AnimBone Keyed(const std::string &name, int frames, int keys, int seed, bool simple, int trans) {
  modelwriter::AnimBone b;
  b.name = name;
  b.simple = simple;
  for (int k = 0; k < keys; ++k) {
    const uint16_t frame = static_cast<uint16_t>(k + 1 == keys ? frames - 1 : (k * (frames - 1)) / (keys - 1));
    b.rot.frames.push_back(frame);
    const float angle = 0.7f * std::sin(0.37f * static_cast<float>(k + seed));
    std::array<int16_t, 3> q{};
    q[2] = Q(std::sin(angle / 2));
    if (!simple) q[seed % 2] = Q(0.3f * std::cos(angle + static_cast<float>(seed)));
    b.rot.keys.push_back(q);
  }
  if (trans == 1) {  // constant, with a negative zero
    b.trans.count = 1;
    b.trans.constant = {-0.0f, 2.5f, static_cast<float>(-seed)};
  } else if (trans >= 2) {  // keyed, 8-bit (2) or 16-bit (3)
    b.trans.count = keys;
    b.trans.frames = b.rot.frames;
    b.trans.small = trans == 2;
    b.trans.mins = {-1, 0, -0.0f};
    b.trans.size = {0.01f, 0.02f, 0.0f};
    const uint16_t top = trans == 2 ? 255 : 65535;
    for (int k = 0; k < keys; ++k)
      b.trans.keys.push_back({static_cast<uint16_t>(k * 37 % top), static_cast<uint16_t>(top - k), 0});
  }
  return b;
}

// A bone turned by a constant rotation.
modelwriter::AnimBone Constant(const std::string &name, bool simple) {
  modelwriter::AnimBone b;
  b.name = name;
  b.simple = simple;
  b.rot.keys = {{simple ? int16_t{0} : Q(0.2f), 0, Q(-0.4f)}};
  return b;
}

modelwriter::Anim Clip(std::vector<modelwriter::AnimBone> bones, uint16_t frames) {
  modelwriter::Anim a;
  a.frameCount = frames;
  a.bones = std::move(bones);
  return a;
}

class TrackTables : public RigContent {
 protected:
  void Instance() {
    tree_ = XAnimAllocTree(list_);
    dobj_model_entry_t entry{Load("rig"), 0, 0};
    DObjCreate(&obj_, tree_, &entry, 1, 0);
  }
  // Every record of the list sampled through its tables (or, tables off, from copies of the
  // records without tables) at the given times and weights, with the given bones skipped.
  std::vector<dobj_anim_mat_t> Evaluate(const std::vector<std::pair<float, float>> &timeAndWeight, uint32_t skip0,
                                        bool tables) {
    std::vector<XAnimRecord> copies(list_->size);
    std::vector<XAnimRecord *> originals(list_->size);
    for (uint32_t i = 1; i < list_->size; ++i) {
      originals[i] = list_->entries[i].parts;
      if (tables) continue;
      copies[i] = *originals[i];
      copies[i].tracks = nullptr;
      list_->entries[i].parts = &copies[i];
    }
    for (size_t i = 0; i < timeAndWeight.size(); ++i) {
      XAnimSetGoalWeight(static_cast<int>(i) + 1, &obj_, timeAndWeight[i].second, 0, 1, 0, 0, false);
      XAnimSetTime(tree_, static_cast<int>(i) + 1, timeAndWeight[i].first);
    }
    std::vector<dobj_anim_mat_t> out(3);
    for (int b = 0; b < 3; ++b) out[b] = dobj_anim_mat_t{{0.5f + b, -1, 2, 3}, {4, 5, 6}, 7};
    XAnimCalcBuffer buffer;
    memset(buffer.animated, 0, sizeof(buffer.animated));
    const uint32_t skip[4] = {skip0 | 0xFFFFFFFFu >> 3, ~0u, ~0u, ~0u};
    memcpy(buffer.skip, skip, sizeof(skip));
    uint32_t written[4];
    XAnimCalc(&obj_, tree_->root, 1, true, false, &buffer, 0, out.data(), written);
    for (uint32_t i = 1; i < list_->size; ++i) list_->entries[i].parts = originals[i];
    return out;
  }
};

TEST_F(TrackTables, SamplingThroughTheTablesGivesTheBitsOfTheStreams) {
  // Narrow records (8-bit frames) and wide ones (16-bit frames, inline lists and coarse tables of
  // more than 64 keys); rotations keyed and constant, simple and full; translations keyed in both
  // sizes, constant (with a negative zero) and absent; shared and distinct frame lists; a bone the
  // rig lacks; a record naming one bone twice (its tracks add up).
  Anim("narrow", Clip({Keyed("tag_origin", 30, 7, 1, false, 2), Keyed("j_hip", 30, 7, 1, true, 0),
                       Keyed("j_knee", 30, 12, 2, false, 1), Keyed("j_missing", 30, 5, 3, false, 3)},
                      30));
  Anim("wide", Clip({Keyed("tag_origin", 400, 40, 4, true, 3), Keyed("j_hip", 400, 90, 5, false, 2),
                     Keyed("j_knee", 400, 300, 6, false, 0)},
                    400));
  Anim("still", Clip({Constant("tag_origin", false), Constant("j_hip", true), Keyed("j_knee", 12, 2, 7, false, 1)},
                     12));
  Anim("twice", Clip({Keyed("j_hip", 20, 4, 8, false, 2), Keyed("j_hip", 20, 6, 9, true, 1)}, 20));
  // One bone of three, simple keyed rotation and no translation: the others are cleared around it.
  Anim("hip", Clip({Keyed("j_hip", 16, 5, 10, true, 0)}, 16));
  // A looping clip keyed on every frame (no frame lists in the file): frames 0..16; one bone
  // without rotation.
  modelwriter::Anim loop = Clip({Keyed("j_knee", 17, 17, 11, false, 2), Keyed("j_hip", 17, 17, 12, true, 0)}, 16);
  loop.looping = true;
  modelwriter::AnimBone unturned;  // no rotation: the record adds its weight to w alone
  unturned.name = "tag_origin";
  unturned.trans.count = 1;
  unturned.trans.constant = {1, -0.0f, 2};
  loop.bones.push_back(unturned);
  for (modelwriter::AnimBone &b : loop.bones) b.rot.frames.clear(), b.trans.frames.clear();
  Anim("loop", loop);
  list_ = FlatAnimList("tracks", {"narrow", "wide", "still", "twice", "hip", "loop"});
  Instance();
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(list_->entries[i].parts->tracks) << i;
  ASSERT_EQ(list_->entries[6].parts->tracks->timelineCount, 1);
  EXPECT_TRUE(list_->entries[6].parts->tracks->timelines[0].identity);
  EXPECT_FALSE(list_->entries[1].parts->tracks->timelines[0].identity);
  EXPECT_TRUE(list_->entries[1].parts->tracks->exclusive);
  EXPECT_FALSE(list_->entries[4].parts->tracks->exclusive);
  // The shared frame lists are searched once.
  EXPECT_EQ(list_->entries[1].parts->tracks->timelineCount, 3);

  const struct {
    std::vector<std::pair<float, float>> timeAndWeight;  // per record, weight 0: not played
    uint32_t skip0;
  } cases[] = {
      {{{0.3f, 1}, {0, 0}, {0, 0}, {0, 0}}, 0},  // one contributor: written, not added
      {{{0.3f, 0.6f}, {0.55f, 0.4f}, {0, 0}, {0, 0}}, 0},
      {{{0, 0.2f}, {0.999f, 0.5f}, {0.5f, 0.3f}, {0.25f, 0.7f}}, 0},
      {{{1, 0.5f}, {1, 0.5f}, {1, 1}, {1, 1}}, 0},  // the last frame
      {{{0.71f, 1}, {0.13f, 0.9f}, {0.9f, 0.1f}, {0.4f, 1}}, 0x40000000u},
      {{{0, 0}, {0.62f, 1}, {0, 0}, {0.8f, 0.3f}}, 0x80000000u},
      {{{0, 0}, {0, 0}, {0, 0}, {0.6f, 1}}, 0},  // a record with a bone twice first
      {{{0, 0}, {0, 0}, {0.5f, 1}, {0.3f, 0.5f}}, 0},  // one frame list, every bone mapped
      {{{0, 0}, {0, 0}, {0.5f, 1}, {0, 0}}, 0x20000000u},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.4f, 1}}, 0},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.4f, 1}}, 0x80000000u},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.37f, 1}}, 0},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.5f, 0.5f}}, 0},  // exactly on frame 8
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.2f, 0.5f}, {0.9999f, 0.5f}}, 0},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}, 0x40000000u},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::vector<dobj_anim_mat_t> streams = Evaluate(cases[i].timeAndWeight, cases[i].skip0, false);
    const std::vector<dobj_anim_mat_t> tables = Evaluate(cases[i].timeAndWeight, cases[i].skip0, true);
    EXPECT_EQ(memcmp(streams.data(), tables.data(), sizeof(dobj_anim_mat_t) * 3), 0) << "case " << i;
  }
}

TEST_F(TrackTables, EveryPairOfTrackKindsOfABoneGivesTheBitsOfTheStreams) {
  // Records naming each rig bone once, whose bones pair their rotation and translation kinds in
  // many ways: a bone's translation keyed on other frames than its rotation, two constant
  // translations in one record, no rotation, constants with negative zeros.
  auto bone = [](const char *name, int rotation, int translation, int seed) {
    modelwriter::AnimBone b = Keyed(name, 24, 5 + seed % 3, seed, rotation == 1 || rotation == 3, 0);
    if (rotation == 0) b.rot.keys.clear(), b.rot.frames.clear();
    if (rotation >= 3) b = Constant(name, rotation == 3), b.rot.keys[0][1] = static_cast<int16_t>(seed * 900);
    if (translation == 2) {
      b.trans.count = 1;
      b.trans.constant = {0.25f * static_cast<float>(seed), -0.0f, -3};
    } else if (translation <= 1) {
      b.trans.count = 4;
      b.trans.frames = {0, static_cast<uint16_t>(3 + seed % 11), 17, 23};
      b.trans.small = translation == 0;
      b.trans.mins = {-2, 0.5f, -0.0f};
      b.trans.size = {0.03f, -0.01f, 0.0f};
      const uint16_t top = translation == 0 ? 255 : 65535;
      for (int k = 0; k < 4; ++k)
        b.trans.keys.push_back({static_cast<uint16_t>(top - 40 * k), static_cast<uint16_t>(k * 61 % top), 7});
    }
    return b;
  };
  // rotation kinds: 0 none, 1 keyed about z, 2 keyed, 3 constant about z, 4 constant; translation
  // kinds: 0 8-bit keys, 1 16-bit keys, 2 constant, 3 none.
  const int kinds[][3][2] = {
      {{2, 1}, {1, 2}, {4, 2}}, {{0, 0}, {3, 3}, {2, 3}}, {{1, 0}, {4, 1}, {0, 2}},
      {{3, 2}, {2, 0}, {1, 3}}, {{0, 3}, {3, 1}, {4, 0}}, {{4, 3}, {0, 1}, {3, 0}},
      {{1, 1}, {2, 2}, {0, 0}},
  };
  const char *names[] = {"pairs0", "pairs1", "pairs2", "pairs3", "pairs4", "pairs5", "pairs6"};
  for (int r = 0; r < 7; ++r) {
    Anim(names[r], Clip({bone("tag_origin", kinds[r][0][0], kinds[r][0][1], 3 * r + 1),
                         bone("j_hip", kinds[r][1][0], kinds[r][1][1], 3 * r + 2),
                         bone("j_knee", kinds[r][2][0], kinds[r][2][1], 3 * r + 3)},
                        24));
  }
  list_ = FlatAnimList("pairs", std::vector<const char *>(std::begin(names), std::end(names)));
  Instance();
  for (int i = 1; i <= 7; ++i) {
    const xtracks::Table *table = list_->entries[i].parts->tracks;
    ASSERT_TRUE(table && table->exclusive) << i;
    EXPECT_EQ(table->runCount, 3) << i;
  }
  // Each record alone (written whole), first of two (written, then added to) and second (added).
  for (int r = 0; r < 7; ++r) {
    for (const auto &[t, w, other] : {std::tuple{0.37f, 1.0f, -1}, {0.0f, 0.6f, (r + 1) % 7}, {1.0f, 0.3f, (r + 4) % 7},
                                      {0.8125f, 0.45f, (r + 6) % 7}}) {
      std::vector<std::pair<float, float>> timeAndWeight(7, {0.0f, 0.0f});
      timeAndWeight[r] = {t, w};
      if (other >= 0) timeAndWeight[other] = {0.55f, 0.7f};
      const std::vector<dobj_anim_mat_t> streams = Evaluate(timeAndWeight, 0, false);
      const std::vector<dobj_anim_mat_t> tables = Evaluate(timeAndWeight, 0, true);
      EXPECT_EQ(memcmp(streams.data(), tables.data(), sizeof(dobj_anim_mat_t) * 3), 0)
          << "record " << r << " at " << t << " with " << other;
    }
  }
}

TEST_F(TrackTables, ATableMatchesItsRecordWhileEveryFieldItWasBuiltFromHolds) {
  Anim("keys", Clip({Keyed("j_knee", 11, 3, 1, false, 3), Keyed("j_hip", 11, 4, 2, true, 2)}, 11));
  list_ = FlatAnimList("tracks", {"keys"});
  const XAnimRecord good = *list_->entries[1].parts;
  ASSERT_TRUE(good.tracks);
  static uint16_t otherShorts[4];
  const struct {
    const char *what;
    void (*change)(XAnimRecord &r);
    bool matches;
  } cases[] = {
      {"nothing", [](XAnimRecord &) {}, true},
      {"frame bytes", [](XAnimRecord &r) { ++r.keyBytes; }, false},
      {"short stream", [](XAnimRecord &r) { r.keyShorts = otherShorts; }, false},
      {"ranges", [](XAnimRecord &r) { r.transRanges = nullptr; }, false},
      {"16-bit values", [](XAnimRecord &r) { ++r.keyValues16; }, false},
      {"8-bit values", [](XAnimRecord &r) { r.keyValues8 += 3; }, false},
      {"big frame lists", [](XAnimRecord &r) { r.bigFrameLists = otherShorts; }, false},
      {"frame byte count", [](XAnimRecord &r) { r.keyByteCount ^= 0x100; }, false},
      {"short count", [](XAnimRecord &r) { --r.keyShortCount; }, false},
      {"range count", [](XAnimRecord &r) { r.transRangeCount ^= 0x8000; }, false},
      {"16-bit value count", [](XAnimRecord &r) { r.keyValue16Count ^= 0x10000; }, false},
      {"8-bit value count", [](XAnimRecord &r) { ++r.keyValue8Count; }, false},
      {"big frame count", [](XAnimRecord &r) { r.bigFrameCount ^= 0x80000000u; }, false},
      {"first group", [](XAnimRecord &r) { ++r.boneCounts[0]; }, false},
      {"last group", [](XAnimRecord &r) { r.boneCounts[8] ^= 0x40; }, false},
      {"bones", [](XAnimRecord &r) { ++r.numBones; }, false},
      {"last frame", [](XAnimRecord &r) { r.lastFrame ^= 0x200; }, false},
      // Fields the table does not depend on.
      {"name", [](XAnimRecord &r) { r.name = "other"; }, true},
      {"looping", [](XAnimRecord &r) { r.looping ^= 1; }, true},
      {"notetracks", [](XAnimRecord &r) { r.notetrackCount += 2, r.notetracks = nullptr; }, true},
      {"frame rate", [](XAnimRecord &r) { r.framerate *= 2, r.frequency *= 2; }, true},
      {"bone names", [](XAnimRecord &r) { r.boneNames = otherShorts; }, true},
      {"reserved", [](XAnimRecord &r) { ++r.reservedCount, r.reserved = otherShorts; }, true},
      {"default and kind", [](XAnimRecord &r) { r.isDefault ^= 1, r.kind ^= 3, r.hasDelta ^= 1; }, true},
  };
  for (const auto &c : cases) {
    XAnimRecord copy = good;
    c.change(copy);
    EXPECT_EQ(xtracks::StillMatches(good.tracks->image, &copy), c.matches) << c.what;
    EXPECT_EQ(SignatureOf(&good) == SignatureOf(&copy), c.matches) << c.what;
  }
}

TEST_F(TrackTables, ATableOfADamagedRecordStopsWhereTheStreamsStop) {
  Anim("keys", Clip({Keyed("j_knee", 11, 3, 1, false, 3), Keyed("j_hip", 11, 4, 2, true, 2),
                     Keyed("tag_origin", 11, 3, 3, false, 1)},
                    11));
  list_ = FlatAnimList("tracks", {"keys"});
  Instance();
  XAnimRecord *original = list_->entries[1].parts;
  const XAnimRecord good = *original;
  const struct {
    const char *what;
    void (*damage)(XAnimRecord &r);
  } cases[] = {
      {"short stream", [](XAnimRecord &r) { r.keyShortCount = 3; }},
      {"rotation values", [](XAnimRecord &r) { r.keyValue16Count = 13; }},
      {"frame bytes", [](XAnimRecord &r) { r.keyByteCount = 6; }},
      {"ranges", [](XAnimRecord &r) { r.transRangeCount = 8; }},
      {"8-bit values", [](XAnimRecord &r) { r.keyValue8Count = 4; }},
      {"16-bit translation values", [](XAnimRecord &r) { r.keyValue16Count -= 2; }},
      {"more bones than named", [](XAnimRecord &r) { r.boneCounts[0] = 200; }},
      {"absent translations", [](XAnimRecord &r) { r.boneCounts[8] = 3; }},
      {"no streams", [](XAnimRecord &r) { r.keyShorts = nullptr, r.keyBytes = nullptr; }},
  };
  for (const auto &c : cases) {
    XAnimRecord damaged = good;
    c.damage(damaged);
    damaged.tracks = nullptr;
    list_->entries[1].parts = &damaged;
    const std::vector<dobj_anim_mat_t> streams = Evaluate({{0.45f, 1}}, 0, true);
    XAnimBuildTrackTable(&damaged, XModelHunkAlloc);
    ASSERT_TRUE(damaged.tracks) << c.what;
    EXPECT_FALSE(damaged.tracks->exclusive) << c.what;
    const std::vector<dobj_anim_mat_t> tables = Evaluate({{0.45f, 1}}, 0, true);
    EXPECT_EQ(memcmp(streams.data(), tables.data(), sizeof(dobj_anim_mat_t) * 3), 0) << c.what;
  }
  // A table no longer matching its record's streams is not used: the record is walked.
  XAnimRecord changed = good;
  changed.keyValue16Count = 13;
  list_->entries[1].parts = &changed;
  const std::vector<dobj_anim_mat_t> stale = Evaluate({{0.45f, 1}}, 0, true);
  changed.tracks = nullptr;
  const std::vector<dobj_anim_mat_t> walked = Evaluate({{0.45f, 1}}, 0, true);
  EXPECT_EQ(memcmp(stale.data(), walked.data(), sizeof(dobj_anim_mat_t) * 3), 0);
  list_->entries[1].parts = original;
}

}  // namespace
