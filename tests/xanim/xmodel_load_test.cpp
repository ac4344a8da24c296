// Loose model files: the xmodel, parts, surfaces and pieces readers and the model cache.
#include <cmath>
#include <cstring>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "xanim/xanim_loose.h"
#include "xanim_fixture.h"

using modelwriter::Model;

namespace {
using LooseModels = LooseContent;

// The model is written and read back through the real loader, so each expected number below
// follows from the fixture's three bones, three surfaces and one collision surface. Changing that
// fixture changes these numbers.
TEST_F(LooseModels, ThreeBoneRigGivesItsRecord) {
  fixtures::WriteModel("rig", fixtures::ThreeBoneRig());
  XModel *m = nullptr;
  EXPECT_EQ(Printed([&] { m = Load("rig"); }), "");
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->name, "rig");
  EXPECT_EQ(m->isDefault, 0);
  ASSERT_EQ(m->numBones, 3);
  EXPECT_EQ(m->numRootBones, 1);
  EXPECT_STREQ(Str(m->boneNames[0]), "tag_origin");
  EXPECT_STREQ(Str(m->boneNames[2]), "j_knee");
  // A parent is stored as the distance back to it, and only for bones after the roots. Entry 0
  // belongs to bone 1 (1 - 1 = bone 0) and entry 1 to bone 2 (2 - 1 = bone 1).
  EXPECT_EQ(m->parentOffsets[0], 1);
  EXPECT_EQ(m->parentOffsets[1], 1);
  EXPECT_EQ(m->boneHitClasses[2], 2);
  // Rotation (0, 0, 23170): w rebuilt by rounding.
  EXPECT_EQ(m->localRotations[4 + 2], 23170);
  // Rotations also skip the root, four numbers a bone, so the knee starts at 4. Its w is
  // sqrt(32767² - 23170²), about 23169.54, which rounds to 23170; cutting the fraction off would
  // give 23169.
  EXPECT_EQ(m->localRotations[4 + 3], 23170);
  EXPECT_EQ(m->localRotations[3], 32767);
  // Offsets 12 bytes apart.
  EXPECT_EQ(m->localOffsets[2], 10.0f);
  // Three floats a bone, root left out: index 2 is the hip's z and index 3 the knee's x.
  EXPECT_EQ(m->localOffsets[3], 20.0f);
  // Base pose: the knee sits 20 along x from the hip, 10 up.
  const dobj_anim_mat_t &root = m->basePose[0], &knee = m->basePose[2];
  EXPECT_EQ(root.quat[3], 1.0f);
  // The weight is 2 divided by the quaternion's squared length, exactly 2 for the root's unit
  // rotation.
  EXPECT_EQ(root.transWeight, 2.0f);
  EXPECT_FLOAT_EQ(m->basePose[1].trans[2], 10.0f);
  EXPECT_FLOAT_EQ(knee.trans[0], 20.0f);
  EXPECT_FLOAT_EQ(knee.trans[2], 10.0f);
  EXPECT_NEAR(knee.quat[2], 23170 / 32767.0f, 1e-6f);
  // The knee's x and y are 0, so z and w make up the whole squared length. Stored in 16-bit steps
  // it comes out slightly above 1, so the weight is slightly below 2 and has to be computed rather
  // than written as 2.
  const float q2 = knee.quat[2] * knee.quat[2] + knee.quat[3] * knee.quat[3];
  EXPECT_FLOAT_EQ(knee.transWeight, 2.0f / q2);

  // LODs: one present; every distance of 0 reads as 1000000.
  EXPECT_EQ(m->numLods, 1);
  for (const XModelLod &lod : m->lods) EXPECT_EQ(lod.dist, 1000000.0f);
  EXPECT_EQ(m->lods[0].numSurfaces, 3);
  // Bone i owns bit 0x80000000 >> i, counted from the top. Bones 0, 1 and 2 give 0x80000000 +
  // 0x40000000 + 0x20000000 = 0xE0000000.
  EXPECT_EQ(m->lods[0].partBits[0], 0xE0000000u);
  ASSERT_EQ(m->numSurfaces, 3);
  EXPECT_STREQ(m->materials[0]->name, "mc/$default3d");
  EXPECT_STREQ(m->materials[1]->name, "mc/mtl_hip");
  // The two bases count different things although both are 24: surface 1 starts after one box of
  // 24 vertices, surface 2 after two boxes of 12 triangles each.
  EXPECT_EQ(m->surfaces[1].baseVertIndex, 24);
  EXPECT_EQ(m->surfaces[2].baseTriIndex, 24);
  EXPECT_EQ(m->hasDeformedSurfaces, 0);

  // Bounds of the LOD-0 vertices.
  EXPECT_EQ(m->mins[0], -2.0f);
  EXPECT_EQ(m->maxs[0], 22.0f);
  EXPECT_EQ(m->mins[2], -1.0f);
  EXPECT_EQ(m->maxs[2], 12.0f);
  EXPECT_EQ(m->radius, 40.0f);

  // Collision: bounds grown by 0.001, contents bits 0x4 and 0x20000000 cleared.
  ASSERT_EQ(m->numCollSurfaces, 1);
  EXPECT_EQ(m->collSurfaces[0].numTris, 12);
  EXPECT_FLOAT_EQ(m->collSurfaces[0].mins[0], 17.999f);
  EXPECT_FLOAT_EQ(m->collSurfaces[0].maxs[2], 12.001f);
  EXPECT_EQ(m->collSurfaces[0].contents, 1);
  EXPECT_EQ(m->contents, 1);
  EXPECT_EQ(m->collSurfaces[0].boneIndex, 2);
  EXPECT_EQ(m->collisionLod, 0);

  // Volumes: centre and squared radius.
  EXPECT_EQ(m->boneVolumes[1].center[0], 0.0f);
  EXPECT_EQ(m->boneVolumes[1].radiusSquared, 48.0f);

  // Memory: the record, parts (names 6, record 28, parents 2, pose 96, rotations and offsets 48,
  // classes 3), surfaces record 20 + 3 * 64, 72 packed vertices and 3 volumes.
  EXPECT_EQ(m->memUsage, 228 + 183 + 212 + 72 * 32 + 120);
}

TEST_F(LooseModels, SharedPartsAndSurfacesArePaidOnce) {
  fixtures::WriteModel("rig_a", fixtures::ThreeBoneRig("shared"));
  fixtures::WriteModel("rig_b", fixtures::ThreeBoneRig("shared"));
  // The order matters for the memory check below: the first model loaded bears the cost of the
  // shared parts and surfaces, the second finds them cached.
  XModel *a = Load("rig_a");
  XModel *b = Load("rig_b");
  ASSERT_TRUE(a && b && a != b);
  EXPECT_EQ(a->boneNames, b->boneNames);
  EXPECT_EQ(a->basePose, b->basePose);
  EXPECT_EQ(a->surfaces[0].verts, b->surfaces[0].verts);
  // Only the model's own record and its three bone volumes remain to be paid, 348 bytes in all.
  // The volumes are therefore kept per model, even when the skeleton is shared.
  EXPECT_EQ(b->memUsage, 228 + 120);
  // A second request is the same record.
  EXPECT_EQ(Load("rig_a"), a);
}

// Each model here breaks at one stage of loading. The stages run in the order xmodel, parts,
// surfaces, and the first failure ends the load, so a case must supply valid files for the stages
// before the one it tests.
TEST_F(LooseModels, LoaderReportsExactly) {
  const Model rig = fixtures::ThreeBoneRig("lod_ok");
  fixtures::WriteModel("good", rig);
  fixtures::WriteFileBytes("xmodel/empty", {});
  Model old = rig;
  old.version = 24;
  fixtures::WriteFileBytes("xmodel/old", modelwriter::WriteXModelFile(old));
  Model noParts = rig;
  // The name in LOD 0 picks both the parts file and the surfaces file, not the model's own name.
  // Neither exists here, yet only the parts are reported because they are read first.
  noParts.lods[0].surfsName = "missing_parts";
  fixtures::WriteFileBytes("xmodel/no_parts", modelwriter::WriteXModelFile(noParts));
  Model oldParts = rig;
  oldParts.lods[0].surfsName = "old_parts";
  oldParts.partsVersion = 3;
  fixtures::WriteModel("old_parts", oldParts);
  fixtures::WriteFileBytes("xmodelparts/empty_parts", {});
  Model emptyParts = rig;
  emptyParts.lods[0].surfsName = "empty_parts";
  fixtures::WriteFileBytes("xmodel/empty_parts", modelwriter::WriteXModelFile(emptyParts));
  Model noSurfs = rig;
  noSurfs.lods[0].surfsName = "no_surfs";
  fixtures::WriteFileBytes("xmodel/no_surfs", modelwriter::WriteXModelFile(noSurfs));
  // The parts are written so that the load gets past them and fails on the absent surfaces file.
  fixtures::WriteFileBytes("xmodelparts/no_surfs", modelwriter::WriteXModelParts(noSurfs));
  Model oldSurfs = rig;
  oldSurfs.lods[0].surfsName = "old_surfs";
  oldSurfs.surfsVersion = 7;
  fixtures::WriteModel("old_surfs", oldSurfs);
  // The xmodel file lists 4 surfaces, the surfaces file 3.
  Model conflict = rig;
  conflict.lods[0].surfsName = "conflict";
  fixtures::WriteModel("conflict", conflict);
  // The extra surface is added after all files were written with three, and only the xmodel file
  // is then rewritten. Adding it earlier would make the files agree and there would be no
  // conflict.
  conflict.lods[0].surfaces.push_back(conflict.lods[0].surfaces[0]);
  fixtures::WriteFileBytes("xmodel/conflict", modelwriter::WriteXModelFile(conflict));
  // One root and 127 children make 128 bones, one more than the limit.
  Model tooMany = fixtures::BoneChain(1, 127, "too_many");
  fixtures::WriteModel("too_many", tooMany);

  // The limit applies to the whole path: "xmodel/" takes 7 characters, so 56 more make 63 and
  // pass, while 57 make 64 and are refused. The report shows the path cut to 63 characters, hence
  // 56 letters in the expected text.
  const std::string name56(56, 'n'), name57(57, 'n');
  struct Case {
    std::string name, printed;
  };
  const Case cases[] = {
      {"XMODEL\\good", "^1ERROR: Remove xmodel prefix from model name 'XMODEL\\good'\n"},
      {"xModel/good", "^1ERROR: Remove xmodel prefix from model name 'xModel/good'\n"},
      {name57, "^1ERROR: filename 'xmodel/" + std::string(56, 'n') + "' too long\n"},
      {name56, "^1ERROR: xmodel '" + name56 + "' not found\n"},
      {"empty", "^1ERROR: xmodel 'empty' has 0 length\n"},
      {"old", "^1ERROR: xmodel 'old' out of date (version 24, expecting 25).\n"},
      {"no_parts",
       "^1ERROR: xmodelparts 'missing_parts' not found\n^1ERROR: Cannot find xmodelparts 'missing_parts'.\n"},
      {"old_parts",
       "^1ERROR: xmodelparts 'old_parts' out of date (version 3, expecting 25).\n^1ERROR: Cannot find xmodelparts "
       "'old_parts'.\n"},
      {"empty_parts",
       "^1ERROR: xmodelparts 'empty_parts' has 0 length\n^1ERROR: Cannot find xmodelparts 'empty_parts'.\n"},
      {"no_surfs", "^1ERROR: xmodelsurf 'no_surfs' not found\n^1ERROR: Cannot find 'xmodelsurfs 'no_surfs'.\n"},
      {"old_surfs",
       "^1ERROR: xmodelsurfs 'old_surfs' out of date (version 7, expecting 25).\n^1ERROR: Cannot find 'xmodelsurfs "
       "'old_surfs'.\n"},
      {"conflict", "^1ERROR: File conflict (between non-vkd and vkd file) on xmodelsurfs 'conflict' for xmodel "
                   "'conflict'.\nRename the export file to fix.\n^1ERROR: Cannot find 'xmodelsurfs 'conflict'.\n"},
      {"too_many",
       "^1ERROR: xmodel 'too_many' has more than 127 bones\n^1ERROR: Cannot find xmodelparts 'too_many'.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is called directly, past the cache. It returns null instead of a default model,
    // and the cache's closing "Cannot find xmodel" line is absent from the expected texts.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(XModelReadFile(c.name.c_str(), XModelHunkAlloc, XModelHunkAlloc), nullptr); }),
              c.printed);
  }
  // A name whose seventh character is an underscore is a name, not a prefix.
  fixtures::WriteModel("xmodel_ok", rig);
  EXPECT_TRUE(XModelReadFile("xmodel_ok", XModelHunkAlloc, XModelHunkAlloc));
}

TEST_F(LooseModels, MissingModelIsOneCachedDefault) {
  XModel *first = nullptr, *second = nullptr;
  EXPECT_EQ(Printed([&] { first = Load("nowhere"); }),
            "^1ERROR: xmodel 'nowhere' not found\n^1ERROR: Cannot find xmodel 'nowhere'.\n");
  // The failure is cached under the requested name, so the second request neither reads nor
  // reports again.
  EXPECT_EQ(Printed([&] { second = Load("nowhere"); }), "");
  ASSERT_EQ(first, second);
  // The record does not carry the name that was asked for; XModelIsDefault or isDefault tells a
  // caller that the load failed.
  EXPECT_STREQ(first->name, "DEFAULT");
  EXPECT_TRUE(XModelIsDefault(first));
  EXPECT_EQ(first->numBones, 1);
  EXPECT_EQ(first->numRootBones, 1);
  EXPECT_EQ(first->numLods, 1);
  EXPECT_EQ(first->numSurfaces, 0);
  EXPECT_STREQ(first->materials[0]->name, "mc/$default");
  EXPECT_EQ(first->boneVolumes[0].mins[0], -16.0f);
  EXPECT_EQ(first->boneVolumes[0].radiusSquared, 0.0f);
  EXPECT_EQ(first->basePose[0].quat[3], 1.0f);
  // Another missing name gets its own record sharing the static arrays.
  XModel *other = Load("elsewhere");
  EXPECT_NE(other, first);
  // Because the array is the same one, a write through one default model would show in the other.
  EXPECT_EQ(other->boneVolumes, first->boneVolumes);
}

TEST_F(LooseModels, BoneLimitsOfThePartsFile) {
  // One root and 126 children are exactly 127 bones, the most that is accepted; the last has index
  // 126.
  fixtures::WriteModel("limit_ok", fixtures::BoneChain(1, 126, "limit_ok"));
  fixtures::WriteModel("limit_bad", fixtures::BoneChain(1, 127, "limit_bad"));
  XModel *ok = Load("limit_ok");
  EXPECT_EQ(ok->numBones, 127);
  EXPECT_EQ(ok->isDefault, 0);
  EXPECT_STREQ(Str(ok->boneNames[126]), "b126");
  // Translations add up along the chain of parents, so the last bone ends 126 from the root.
  EXPECT_EQ(ok->basePose[126].trans[0], 126.0f);
  EXPECT_EQ(Load("limit_bad")->isDefault, 1);
}

// A file stores only x, y and z; w is the rounded root of 32767² - x² - y² - z², and 0 where that
// is negative.
TEST_F(LooseModels, RotationsRebuildWInSixtyFourBits) {
  struct Case {
    int16_t x, y, z, w;
  };
  // Three times 32768² is 3221225472, which overflows a signed 32-bit sum and could turn the
  // negative remainder positive. In the last case the root is about 23170.54, so rounding gives
  // 23171 where truncation would give 23170.
  const Case cases[] = {
      {0, 0, 0, 32767}, {32767, 0, 0, 0}, {-32768, -32768, -32768, 0}, {0, 0, 23170, 23170}, {0, 0, 23169, 23171}};
  for (const Case &c : cases) {
    uint8_t bytes[6];
    memcpy(bytes, &c.x, 2);
    memcpy(bytes + 2, &c.y, 2);
    memcpy(bytes + 4, &c.z, 2);
    xloose::Cursor cursor(bytes, sizeof(bytes));
    int16_t q[4];
    XModelReadQuat(cursor, q);
    EXPECT_EQ(q[3], c.w) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(LooseModels, KeepOffsetsZeroClearsOffsetsButNotThePose) {
  Model m = fixtures::ThreeBoneRig("drop_offsets");
  m.keepOffsets = 0;
  fixtures::WriteModel("drop_offsets", m);
  XModel *model = Load("drop_offsets");
  EXPECT_EQ(model->localOffsets[2], 0.0f);
  EXPECT_EQ(model->localOffsets[3], 0.0f);
  // The pose is built from the offsets in the file, not from the cleared ones. Clearing them
  // before the pose is built would put the knee at 0.
  EXPECT_FLOAT_EQ(model->basePose[2].trans[0], 20.0f);
}

TEST_F(LooseModels, CachedSurfacesOfAnotherCountAreAConflict) {
  // The first reader caches a record of 3 surfaces; a later model expecting 4 reads past it no
  // more: it gets the file-conflict report and the default model.
  Model rig = fixtures::ThreeBoneRig("cached_surfs");
  fixtures::WriteModel("three", rig);
  // This load has to come first: it puts the record of three surfaces into the cache that the
  // second model then meets.
  ASSERT_EQ(Load("three")->isDefault, 0);
  rig.lods[0].surfaces.push_back(rig.lods[0].surfaces[0]);
  fixtures::WriteFileBytes("xmodel/four", modelwriter::WriteXModelFile(rig));
  XModel *four = nullptr;
  // No "Cannot find 'xmodelsurfs" line appears, unlike a conflict found while reading the file:
  // the cached surfaces are found, and the count is compared afterwards.
  EXPECT_EQ(Printed([&] { four = Load("four"); }),
            "^1ERROR: File conflict (between non-vkd and vkd file) on xmodelsurfs 'cached_surfs' for xmodel "
            "'four'.\nRename the export file to fix.\n^1ERROR: Cannot find xmodel 'four'.\n");
  EXPECT_EQ(four->isDefault, 1);
}

TEST_F(LooseModels, DedicatedServerKeepsNoSurfaces) {
  // Set before the load, since the loader decides then whether to keep surfaces.
  Dvar_SetIntByName("dedicated", 1);
  fixtures::WriteModel("dedicated", fixtures::ThreeBoneRig("dedicated"));
  XModel *m = Load("dedicated");
  EXPECT_EQ(m->isDefault, 0);
  EXPECT_EQ(m->numSurfaces, 0);
  EXPECT_EQ(m->surfaces, nullptr);
  EXPECT_EQ(m->materials, nullptr);
  // The LOD keeps the count from the model file although the model holds no surfaces, so it must
  // not be used to index the null array. The part bits and bounds come from surface data and stay
  // 0.
  EXPECT_EQ(m->lods[0].numSurfaces, 3);
  EXPECT_EQ(m->lods[0].partBits[0], 0u);
  EXPECT_EQ(m->mins[0], 0.0f);
  EXPECT_EQ(m->maxs[0], 0.0f);
  EXPECT_EQ(m->numCollSurfaces, 1);
  EXPECT_EQ(m->numBones, 3);
  EXPECT_EQ(m->boneVolumes[2].maxs[0], 3.0f);
}

TEST_F(LooseModels, MalformedFilesAreRefusedNamingTheFile) {
  struct Files {
    Model rig;
    modelwriter::Bytes model, parts, surfs;
  };
  struct Case {
    const char *what;
    // A case either damages the bytes directly or edits the rig and rebuilds just the file under
    // test. The lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*spoil)(Files &f);
    std::string printed;  // %s: the files' name
  };
  const Case cases[] = {
      {"model truncated", [](Files &f) { f.model.resize(40); }, "^1ERROR: xmodel '%s' is malformed (truncated)\n"},
      {"collision bone",
       [](Files &f) {
         f.rig.collSurfaces[0].bone = 3;
         f.model = modelwriter::WriteXModelFile(f.rig);
       },
       "^1ERROR: xmodel '%s' is malformed (collision surface bone out of range)\n"},
      {"parts unterminated", [](Files &f) { f.parts.resize(6 + 2 * 19 + 5); },
       "^1ERROR: xmodelparts '%s' is malformed (unterminated string)\n^1ERROR: Cannot find xmodelparts '%s'.\n"},
      {"parent order",
       [](Files &f) {
         // A bone naming itself as parent is the smallest breach of the rule that parents come
         // first, which lets poses be built in one forward pass.
         f.rig.bones[2].parent = 2;
         f.parts = modelwriter::WriteXModelParts(f.rig);
       },
       "^1ERROR: xmodelparts '%s' is malformed (parent does not precede its bone)\n^1ERROR: Cannot find "
       "xmodelparts '%s'.\n"},
      {"surface index",
       [](Files &f) {
         // A box has vertices 0 to 23, so 24 is the first index out of range.
         f.rig.lods[0].surfaces[0].tris[0][1] = 24;
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodelsurfs '%s' is malformed (vertex index out of range)\n^1ERROR: Cannot find 'xmodelsurfs "
       "'%s'.\n"},
      {"weights",
       [](Files &f) {
         f.rig.lods[0].surfaces[0] = fixtures::WeightedSurface();
         f.rig.lods[0].surfaces[0].verts[3].weights.push_back({1, 1});
         f.rig.lods[0].surfaces[0].verts[3].weights.push_back({1, 1});  // four extra weights
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodelsurfs '%s' is malformed (more than three extra weights)\n^1ERROR: Cannot find 'xmodelsurfs "
       "'%s'.\n"},
      {"weight total",
       [](Files &f) {
         f.rig.lods[0].surfaces[0] = fixtures::WeightedSurface();
         f.rig.lods[0].surfaces[0].extraWeightTotal = 2;  // three are given
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodelsurfs '%s' is malformed (more weights than the stated total)\n^1ERROR: Cannot find "
       "'xmodelsurfs '%s'.\n"},
      {"unused vertex",
       [](Files &f) {
         f.rig.lods[0].surfaces[0].tris.resize(10);  // the last face's vertices are used by none
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodelsurfs '%s' is malformed (vertex used by no triangle)\n^1ERROR: Cannot find 'xmodelsurfs "
       "'%s'.\n"},
      // The rig has 3 bones: a surface naming bone 3 by its one run, a vertex's extra weight or
      // the second of two rigid runs would have the renderer read past the model's pose.
      {"surface run bone",
       [](Files &f) {
         // The report names the xmodel, not its surfaces: a bone index can only be judged against
         // the model's bone count.
         f.rig.lods[0].surfaces[2] = modelwriter::BoxSurface({18, -2, 8}, {22, 2, 12}, 3);
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodel '%s' is malformed (surface bone out of range)\n"},
      {"surface weight bone",
       [](Files &f) {
         f.rig.lods[0].surfaces[0] = fixtures::WeightedSurface();
         f.rig.lods[0].surfaces[0].verts[1].weights = {{3, 0x4000}};
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodel '%s' is malformed (surface bone out of range)\n"},
      {"second rigid run bone",
       [](Files &f) {
         // The two runs of 12 cover all 24 vertices and the first is valid, so a check of the
         // first run alone would miss bone 3.
         f.rig.lods[0].surfaces[1].runs = {{12, 1}, {12, 3}};
         for (modelwriter::Vertex &v : f.rig.lods[0].surfaces[1].verts) v.bone = 1;
         f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
       },
       "^1ERROR: xmodel '%s' is malformed (surface bone out of range)\n"},
      {"surfaces truncated", [](Files &f) { f.surfs.resize(f.surfs.size() - 3); },
       "^1ERROR: xmodelsurfs '%s' is malformed (truncated)\n^1ERROR: Cannot find 'xmodelsurfs '%s'.\n"},
      {"vertex count past the end",
       [](Files &f) {
         f.surfs[7] = 0xFF;
         f.surfs[8] = 0xFF;
       },
       "^1ERROR: xmodelsurfs '%s' is malformed (truncated)\n^1ERROR: Cannot find 'xmodelsurfs '%s'.\n"},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name for each case keeps parts or surfaces cached by an earlier case from standing
    // in for the spoiled file.
    const std::string name = "mal" + std::to_string(index++);
    Files f{fixtures::ThreeBoneRig(name), {}, {}, {}};
    f.model = modelwriter::WriteXModelFile(f.rig);
    f.parts = modelwriter::WriteXModelParts(f.rig);
    f.surfs = modelwriter::WriteXModelSurfs(f.rig.lods[0]);
    // Spoiling comes after all three files were built from the good rig, so the other two stay
    // valid and the failure can only come from the changed one.
    c.spoil(f);
    fixtures::WriteFileBytes("xmodel/" + name, f.model);
    fixtures::WriteFileBytes("xmodelparts/" + name, f.parts);
    fixtures::WriteFileBytes("xmodelsurfs/" + name, f.surfs);
    std::string expected = c.printed;
    for (size_t at; (at = expected.find("%s")) != std::string::npos;) expected.replace(at, 2, name);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(XModelReadFile(name.c_str(), XModelHunkAlloc, XModelHunkAlloc), nullptr); }),
              expected);
    // A refused file must still give back its loaded buffer, on every error path.
    EXPECT_EQ(FS_LoadStack(), 0);
  }
}

TEST_F(LooseModels, PiecesListTheirModels) {
  fixtures::WriteModel("piece_a", fixtures::ThreeBoneRig("piece_a"));
  fixtures::WriteFileBytes("xmodelpieces/crate_pieces",
                           modelwriter::WriteXModelPieces({{"piece_a", {1, 2, 3}}, {"piece_missing", {4, 5, 6}}}));
  XModelPieces *pieces = nullptr;
  const std::string printed = Printed([&] { pieces = XModelPiecesFindOrLoad("crate_pieces"); });
  ASSERT_TRUE(pieces);
  // A missing piece does not fail the list: it is reported and its slot gets the default model.
  EXPECT_EQ(printed, "^1ERROR: xmodel 'piece_missing' not found\n^1ERROR: Cannot find xmodel 'piece_missing'.\n");
  EXPECT_STREQ(pieces->name, "crate_pieces");
  ASSERT_EQ(pieces->numPieces, 2);
  EXPECT_STREQ(pieces->pieces[0].model->name, "piece_a");
  EXPECT_EQ(pieces->pieces[0].offset[2], 3.0f);
  EXPECT_EQ(pieces->pieces[1].model->isDefault, 1);
  EXPECT_EQ(XModelPiecesFindOrLoad("crate_pieces"), pieces);

  fixtures::WriteFileBytes("xmodelpieces/old", modelwriter::WriteXModelPieces({}, 2));
  fixtures::WriteFileBytes("xmodelpieces/long", modelwriter::WriteXModelPieces({{std::string(64, 'p'), {}}}));
  // A list that cannot be read yields null, with no default in its place, so callers have to
  // check. One piece name of 64 characters is enough to refuse the whole list.
  EXPECT_EQ(Printed([] { EXPECT_EQ(XModelPiecesFindOrLoad("old"), nullptr); }),
            "^1ERROR: xmodelpieces 'old' out of date (version 2, expecting 1).\n^1ERROR: Cannot find xmodel pieces "
            "'old'.\n");
  EXPECT_EQ(Printed([] { EXPECT_EQ(XModelPiecesFindOrLoad("long"), nullptr); }),
            "^1ERROR: piecename '" + std::string(64, 'p') + "' too long\n^1ERROR: Cannot find xmodel pieces 'long'.\n");
  EXPECT_EQ(Printed([] { EXPECT_EQ(XModelPiecesFindOrLoad("none"), nullptr); }),
            "^1ERROR: xmodelpieces 'none' not found\n^1ERROR: Cannot find xmodel pieces 'none'.\n");
}

}  // namespace
