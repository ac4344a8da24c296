// Animated model instances built from loose models.
#include <cstring>
#include <memory>
#include <random>

#include "fixtures/drop_error.h"
#include "xanim_fixture.h"

namespace {

// Builds instances from small models written to loose files and checks how entries become one
// numbered list of bones and what the later queries make of it. SetUp writes the models, Entry
// turns a model and an optional bone name into a creation entry, and Create replaces the fixture's
// one instance with a new one. Bones are numbered through the entries in order, so a model's first
// bone is the sum of the bone counts before it, and most expected indices and bit masks rest on
// that sum. TearDown frees whatever instance the test left.
class Instances : public LooseContent {
 protected:
  void SetUp() override {
    LooseContent::SetUp();
    // Has to come before the first Create, because an instance without duplicate bones takes the
    // shared g_dobjEmptyDupParts as its record.
    DObjInitEmptyDupParts();
    fixtures::WriteModel("rig", fixtures::ThreeBoneRig("rig"));
    // A gun: its own root and a barrel, to hang from the knee.
    modelwriter::Model gun = fixtures::BoneChain(1, 1, "gun", "gun_");
    gun.radius = 5;
    // Long along x only, so the bounds test can see from the extents that the gun is turned where
    // it hangs.
    gun.collSurfaces = {modelwriter::CollBox({0, 0, 0}, {10, 1, 1}, 1)};
    fixtures::WriteModel("gun", gun);
    // Melds onto the rig: its root and hip exist there, "j_extra" does not.
    modelwriter::Model legs = fixtures::ThreeBoneRig("legs");
    legs.bones[2].name = "j_extra";
    fixtures::WriteModel("legs", legs);
    modelwriter::Model stray = fixtures::BoneChain(1, 0, "stray", "stray_");
    fixtures::WriteModel("stray", stray);
  }
  void TearDown() override {
    // Also runs after tests that freed the instance themselves, so freeing an already empty record
    // has to be harmless. It comes before the base class takes its content down.
    DObjFree(&obj_);
    LooseContent::TearDown();
  }
  static uint16_t Name(const char *text) { return Scr_InternString(text, SCRIPTINSTANCE_SERVER, 0); }
  // Without an attach name the entry carries string 0, which asks for a meld by the name of the
  // model's root bone instead of an attachment.
  static dobj_model_entry_t Entry(const char *model, const char *attach = nullptr, bool noCollision = false) {
    return dobj_model_entry_t{Load(model), attach ? Name(attach) : uint16_t{0}, noCollision ? uint8_t{1} : uint8_t{0}};
  }
  // Frees the previous instance first, so a test may call it repeatedly. There is no animation
  // tree, and the owner number 9 is what later tests look for.
  void Create(std::vector<dobj_model_entry_t> entries) {
    DObjFree(&obj_);
    DObjCreate(&obj_, nullptr, entries.data(), static_cast<int>(entries.size()), 9);
  }
  // A fresh zeroed record (the instance is not copyable: its spin lock is an atomic).
  void ResetInstance() {
    std::destroy_at(&obj_);
    std::construct_at(&obj_);
  }
  // Value-initialized, because the first Create calls DObjFree on it before anything has been
  // built.
  DObj obj_{};
};

TEST_F(Instances, BoneAndModelLimits) {
  fixtures::WriteModel("big", fixtures::BoneChain(1, 126, "big", "big_"));
  fixtures::WriteModel("one", fixtures::BoneChain(1, 0, "one", "one_"));
  fixtures::WriteModel("two", fixtures::BoneChain(2, 0, "two", "two_"));
  // 1 + 126 bones and one more make exactly 128, the largest count accepted; with "two" in its
  // place the sum is 129.
  Create({Entry("big"), Entry("one")});
  EXPECT_EQ(obj_.boneCount, 128);
  EXPECT_EQ(obj_.modelCount, 2);
  std::string printed;
  std::string error;
  // DropError sits inside Printed so that one failing call yields both the error text and the bone
  // listing printed with it.
  printed = Printed([&] { error = DropError([&] { Create({Entry("big"), Entry("two")}); }); });
  EXPECT_EQ(error, "\x15"
                   "dobj for xmodel 'big' has more than 128 bones (see console for details)");
  EXPECT_NE(printed.find("Model 'big':\nBone 0: 'big_0'\n"), std::string::npos);
  EXPECT_NE(printed.find("Model 'two':\nBone 127: 'two_0'\nBone 128: 'two_1'\n"), std::string::npos);
  // Creation was abandoned by the error, so the next DObjFree, the one inside Create, is given an
  // empty record.
  ResetInstance();
  // Collision switches are bits of one word: a 33rd model is refused naming model 0.
  std::vector<dobj_model_entry_t> many(33, Entry("stray"));
  // "stray" has a single bone, so 33 of them stay far below 128 bones and only the model limit can
  // be what refuses them.
  Printed([&] { error = DropError([&] { Create(many); }); });
  EXPECT_EQ(error, "\x15"
                   "dobj for xmodel 'stray' has more than 32 models (see console for details)");
  ResetInstance();
}

TEST_F(Instances, AttachmentMeldingAndTheirReports) {
  std::string printed = Printed([&] {
    // Bones by entry: rig 0 to 2, gun 3 and 4, legs 5 to 7, stray 8, second gun 9 and 10.
    Create({Entry("rig"), Entry("gun", "j_knee", true), Entry("legs"), Entry("stray"), Entry("gun", "nope")});
  });
  // Both failures are only warnings, printed in entry order; the models concerned still join the
  // instance, as the counts below show.
  EXPECT_EQ(printed,
            "^3WARNING: Attempting to meld model, but root part 'stray_0' of model 'stray' not found in model 'rig' "
            "or any of its descendants\n^3WARNING: Part 'nope' not found in model 'rig' or any of its descendants\n");
  ASSERT_EQ(obj_.modelCount, 5);
  EXPECT_EQ(obj_.boneCount, 3 + 2 + 3 + 1 + 2);
  const uint8_t *attach = DObjAttachments(&obj_);
  EXPECT_EQ(attach[0], DOBJ_UNATTACHED);
  EXPECT_EQ(attach[1], 2);
  EXPECT_EQ(attach[2], DOBJ_UNATTACHED);
  // An attachment bone that was not found leaves the model unattached, the same value a melded
  // model has.
  EXPECT_EQ(attach[4], DOBJ_UNATTACHED);
  EXPECT_EQ(obj_.noCollisionModels, 0x2u);
  EXPECT_EQ(obj_.ownerNum, 9);
  EXPECT_EQ(obj_.localClientNum, -1);
  // Legs bones 5 and 6 duplicate the rig's 0 and 1.
  EXPECT_EQ(obj_.dupPartsSize, 16 + 2 * 2 + 1);
  EXPECT_NE(obj_.dupPartsId, g_dobjEmptyDupParts);
  printed = Printed([&] { DObjPrintInfo(&obj_); });
  EXPECT_NE(printed.find("\nModels:\n0: 'rig'\n3: 'gun'\n5: 'legs'\n8: 'stray'\n9: 'gun'\n"), std::string::npos);
  EXPECT_NE(printed.find("Bone 7: 'j_extra'\n"), std::string::npos);
  EXPECT_NE(printed.find("\nPart duplicates:\n5 ('tag_origin') -> 0 ('tag_origin')\n6 ('j_hip') -> 1 ('j_hip')\n\n"),
            std::string::npos);
  // The creation list comes back with the attachment names.
  int count;
  xanim_tree_t *tree;
  uint16_t owner;
  dobj_model_entry_t entries[32];
  DObjGetCreateParams(&obj_, &count, &tree, &owner, entries);
  EXPECT_EQ(count, 5);
  EXPECT_STREQ(Str(entries[1].attachBone), "j_knee");
  EXPECT_EQ(entries[1].ignoreCollision, 1);
  // The name "nope" was not kept, so the failed attachment comes back as no attachment.
  EXPECT_EQ(entries[4].attachBone, 0);
}

TEST_F(Instances, AMeldOfEveryBoneKeepsItsWholeRecord) {
  // 127 bones of one name meld onto the one bone of model 0: 127 pairs, 17 + 254 bytes.
  modelwriter::Model one = fixtures::BoneChain(1, 0, "meld_one", "x");
  one.bones[0].name = "x";
  modelwriter::Model many = fixtures::BoneChain(1, 126, "meld_many");
  for (auto &bone : many.bones) bone.name = "x";
  fixtures::WriteModel("meld_one", one);
  fixtures::WriteModel("meld_many", many);
  Create({Entry("meld_one"), Entry("meld_many")});
  EXPECT_EQ(obj_.boneCount, 128);
  EXPECT_EQ(obj_.dupPartsSize, 17 + 2 * 127);
  // The record is 271 bytes long. A length cut to eight bits would read 15, so the string's own
  // length is checked as well as the size field.
  EXPECT_EQ(Scr_StringLength(obj_.dupPartsId, SCRIPTINSTANCE_SERVER) + 1, 17u + 2 * 127);
  uint32_t bits[4];
  DObjGetHierarchyBits(127, &obj_, bits);  // a duplicate continues at its source, bone 0
  EXPECT_EQ(bits[0], 0x80000000u);
  // Bone 127 is the lowest bit of the last word: 127 >> 5 is 3 and 0x80000000 >> 31 is 1.
  EXPECT_EQ(bits[3], 1u);
}

TEST_F(Instances, TheSharedEmptyRecordKeepsItsCount) {
  const unsigned before = Scr_StringRefCount(g_dobjEmptyDupParts, SCRIPTINSTANCE_SERVER);
  Create({Entry("rig"), Entry("gun", "j_knee")});
  EXPECT_EQ(obj_.dupPartsId, g_dobjEmptyDupParts);
  EXPECT_EQ(obj_.dupPartsSize, 17);
  DObjFree(&obj_);
  // Compared with the count before creation, so a reference left behind and one released too often
  // both show.
  EXPECT_EQ(Scr_StringRefCount(g_dobjEmptyDupParts, SCRIPTINSTANCE_SERVER), before);
  EXPECT_EQ(obj_.dupPartsId, 0);
  EXPECT_EQ(obj_.modelCount, 0);
  EXPECT_EQ(Printed([&] { DObjPrintInfo(nullptr); }), "No Dobj\n");
}

TEST_F(Instances, BoneLookupsAndTheirCaches) {
  Create({Entry("rig"), Entry("gun", "j_knee")});
  uint8_t cache = BONE_INDEX_UNSET;
  EXPECT_TRUE(DObjGetBoneIndex(&obj_, Name("gun_1"), &cache));
  EXPECT_EQ(cache, 4);
  cache = BONE_INDEX_NONE;  // known missing: no search
  EXPECT_FALSE(DObjGetBoneIndex(&obj_, Name("gun_1"), &cache));
  cache = 1;  // a stale index of another name
  EXPECT_TRUE(DObjGetBoneIndex(&obj_, Name("j_knee"), &cache));
  EXPECT_EQ(cache, 2);
  cache = BONE_INDEX_UNSET;
  EXPECT_FALSE(DObjGetBoneIndex(&obj_, Name("nowhere"), &cache));
  // The failed search is remembered in the cache, so the next lookup takes the known missing path
  // tested above.
  EXPECT_EQ(cache, BONE_INDEX_NONE);
  cache = BONE_INDEX_UNSET;
  // The model name matches regardless of case, and the index returned counts through the whole
  // instance: the gun's root is 3, not 0.
  EXPECT_TRUE(DObjGetModelBoneIndex(&obj_, "GUN", Name("gun_0"), &cache));
  EXPECT_EQ(cache, 3);
  cache = BONE_INDEX_UNSET;
  EXPECT_FALSE(DObjGetModelBoneIndex(&obj_, "rig", Name("gun_0"), &cache));
  uint8_t index;
  EXPECT_TRUE(DObjGetRootModelBoneIndex(&obj_, Name("j_hip"), &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(DObjGetRootModelBoneIndex(&obj_, Name("gun_0"), &index));
  EXPECT_EQ(index, BONE_INDEX_NONE);
  int model;
  EXPECT_TRUE(DObjFindModelWithBone(&obj_, Name("gun_1"), &model));
  EXPECT_EQ(model, 1);
  EXPECT_STREQ(DObjGetBoneName(&obj_, 4), "gun_1");
  EXPECT_EQ(DObjGetBoneName(&obj_, 5), nullptr);
  // The parent is counted within the bone's own model: instance bone 3 is bone 0 of the gun.
  EXPECT_EQ(DObjGetBoneParentLocal(&obj_, 4), 0);
  int children[4];
  ASSERT_EQ(DObjGetBoneChildren(&obj_, 1, children), 1);
  EXPECT_EQ(children[0], 2);
  EXPECT_EQ(DObjGetBoneChildren(&obj_, 3, children), 1);  // the gun's root has its barrel
  XModelBoneVolume *volumes[5];
  DObjGetBoneInfo(&obj_, volumes);
  EXPECT_EQ(volumes[2]->maxs[0], 3.0f);
}

TEST_F(Instances, HierarchySetsFollowParentsDuplicatesAndAttachments) {
  Create({Entry("rig"), Entry("gun", "j_knee"), Entry("legs")});
  uint32_t bits[4];
  DObjGetHierarchyBits(4, &obj_, bits);  // gun barrel -> gun root -> knee -> hip -> origin
  EXPECT_EQ(bits[0], 0xF8000000u);
  DObjGetHierarchyBits(7, &obj_, bits);  // j_extra -> legs' hip (a duplicate of 1) -> 0
  EXPECT_EQ(bits[0], (0x80000000u >> 7) | (0x80000000u >> 6) | 0xC0000000u);
  // An index past the 128 bones clears the set, which still held the previous result.
  DObjGetHierarchyBits(200, &obj_, bits);
  EXPECT_EQ(bits[0], 0u);
  uint32_t set[4] = {0x80000000u >> 4, 0, 0, 0};
  DObjCompleteHierarchyBits(&obj_, set);
  EXPECT_EQ(set[0], 0xF8000000u);
}

TEST_F(Instances, ACompletedSetIsTheUnionOfItsBonesHierarchies) {
  // Over every word of the set: a branching model under the knee, a gun on one of its bones, a
  // melded model with duplicates and a chain hanging from the gun reaching past bone 96.
  modelwriter::Model tree = fixtures::BoneChain(1, 59, "tree", "t");
  // Makes a binary tree, so t40 climbs through t19, t9, t4 and t1 to t0 and most other bones stay
  // out of its hierarchy.
  for (int i = 1; i < 60; ++i) tree.bones[i].parent = (i - 1) / 2;
  fixtures::WriteModel("tree", tree);
  fixtures::WriteModel("tail", fixtures::BoneChain(1, 40, "tail", "tail_"));
  // 3 + 60 + 2 + 3 + 41 gives 109 bones; the tail takes 68 to 108 and so reaches the fourth word
  // of the set.
  Create({Entry("rig"), Entry("tree", "j_knee"), Entry("gun", "t40"), Entry("legs"), Entry("tail", "gun_1")});
  ASSERT_GT(obj_.boneCount, 100);
  // The slow reference answer: the hierarchy of each bone in the set is asked for singly and the
  // results are joined.
  const auto unionOf = [&](const uint32_t *set, uint32_t *out) {
    memset(out, 0, 16);
    for (int b = 0; b < 128; ++b)
      if (set[b >> 5] & (0x80000000u >> (b & 31))) {
        uint32_t one[4];
        DObjGetHierarchyBits(b, &obj_, one);
        for (int w = 0; w < 4; ++w) out[w] |= one[w];
      }
    out[0] |= 0x80000000u;
  };
  // The fixed seed repeats the same sets on each run, so the round number in a failure is enough
  // to find its set again.
  std::mt19937 rng(23);
  for (int round = 0; round < 400; ++round) {
    uint32_t set[4] = {};
    if (round < obj_.boneCount) {
      set[round >> 5] = 0x80000000u >> (round & 31);  // each bone alone first
    } else if (round < obj_.boneCount + 2) {
      // Two rounds of dense sets: first all 109 bones, then all but the last.
      for (int b = 0; b < obj_.boneCount - (round - obj_.boneCount); ++b) set[b >> 5] |= 0x80000000u >> (b & 31);
    } else {
      const int count = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < count; ++k) {
        // The same bone may be drawn twice, so a set can hold fewer bones than count.
        const int b = static_cast<int>(rng() % obj_.boneCount);
        set[b >> 5] |= 0x80000000u >> (b & 31);
      }
    }
    uint32_t want[4], got[4];
    unionOf(set, want);
    memcpy(got, set, 16);
    DObjCompleteHierarchyBits(&obj_, got);
    ASSERT_EQ(0, memcmp(got, want, 16)) << "round " << round;
  }
}

TEST_F(Instances, RadiusBoundsAndLevelsOfDetail) {
  fixtures::WriteModel("scope", [] {
    modelwriter::Model m = fixtures::BoneChain(1, 0, "scope", "scope_");
    m.radius = 100;
    m.collSurfaces = {modelwriter::CollBox({0, 0, 0}, {50, 50, 50}, 0)};
    return m;
  }());
  Create({Entry("rig"), Entry("gun", "j_knee"), Entry("scope", "gun_1")});
  // The gun adds the knee's distance; the scope hangs from a bone of model 1 and adds nothing.
  EXPECT_FLOAT_EQ(obj_.radius, 40.0f);
  float mins[3], maxs[3];
  DObjGetBounds(&obj_, mins, maxs);
  // The rig's box, then the gun's collision box turned 90 degrees about z at the knee (20, 0, 10).
  EXPECT_FLOAT_EQ(mins[0], -4.0f);
  EXPECT_NEAR(maxs[1], 10.001f, 1e-4f);  // the gun's x became y
  EXPECT_NEAR(maxs[2], 12.0f, 1e-4f);
  EXPECT_NEAR(maxs[0], 22.0f, 1e-4f);
  // The scope's box reaches 50 units, so this would fail if it were counted in the bounds.
  EXPECT_LT(maxs[2], 50.0f);
  DObjGetRootModelBounds(&obj_, mins, maxs);
  EXPECT_EQ(maxs[0], 22.0f);
  EXPECT_TRUE(DObjHasContents(&obj_, 1));
  EXPECT_FALSE(DObjHasContents(&obj_, 2));
  EXPECT_FALSE(DObjHasDefaultModel(&obj_));

  int lods[3];
  const float near[3] = {0, 0, 0};
  DObjSelectLods(near, &obj_, 1.0f, lods);
  EXPECT_EQ(lods[0], 0);
  uint32_t bits[4];
  EXPECT_EQ(DObjGetLodPartBits(&obj_, lods, bits), 3 + 1 + 1);
  // Bone 4, the gun's barrel, is absent, which is why the count is 5 although the instance has 6
  // bones.
  EXPECT_EQ(bits[0], 0xE0000000u | (0x80000000u >> 3) | (0x80000000u >> 5));
  const float far[3] = {2000000, 0, 0};
  DObjSelectLods(far, &obj_, 1.0f, lods);
  EXPECT_EQ(lods[0], -1);
  // With no level of detail selected, no model contributes bones and the set is empty.
  EXPECT_EQ(DObjGetLodPartBits(&obj_, lods, bits), 0);
}

TEST_F(Instances, ArchiveAcrossAZoneReload) {
  Create({Entry("rig"), Entry("gun", "j_knee", true), Entry("legs")});
  obj_.flags = DOBJ_FLAG_SERVER | DOBJ_FLAG_LOCAL_PLAYER | 0x80;
  // Creation leaves -1 here, so finding 0 afterwards proves the value was carried over and not
  // merely set up anew.
  obj_.localClientNum = 0;
  obj_.hiddenParts[0] = 0x10;
  XModel **block = obj_.models;
  DObjArchive(&obj_);
  EXPECT_EQ(obj_.models, nullptr);
  EXPECT_EQ(obj_.modelCount, 0);
  // The model block stays allocated at the same address while archived; only the live fields look
  // empty.
  EXPECT_EQ(obj_.archive.models, block);
  DObjUnarchive(&obj_);
  ASSERT_EQ(obj_.modelCount, 3);
  EXPECT_STREQ(obj_.models[1]->name, "gun");
  EXPECT_EQ(DObjAttachments(&obj_)[1], 2);
  EXPECT_EQ(obj_.noCollisionModels, 0x2u);
  // Of the flags set above, 0x80 does not survive the round trip.
  EXPECT_EQ(obj_.flags, DOBJ_FLAG_SERVER | DOBJ_FLAG_LOCAL_PLAYER);
  EXPECT_EQ(obj_.hiddenParts[0], 0x10u);
  EXPECT_EQ(obj_.localClientNum, 0);
  EXPECT_EQ(obj_.ownerNum, 9);
  EXPECT_EQ(obj_.dupPartsSize, 16 + 4 + 1);
}

}  // namespace
