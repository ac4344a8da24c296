// Animations, models, physics presets and physics constraint sets.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_model.h"

using namespace zonewriter;

namespace {
// Builds small zones in memory, loads them and checks what the asset database then holds. A round
// trip fills desc structs, gives a ZoneWriter the script strings and a callback that writes the
// asset, passes Build() to LoadDirect, finds the records by type and name, and ends with
// UnloadDirect. Descs that hold the same shared_ptr stand for shared data, which shows after
// loading as equal pointers. Other tests compare the written bytes with an image laid out by hand,
// or write broken records that the loader must refuse.
constexpr int kXAnim = 4, kXModel = 5;

// Names in loaded records are script string ids, so tests compare the text behind an id and do not
// depend on its number.
const char *ScrText(uint16_t id) { return Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER); }
}  // namespace

// Frame indices are stored as bytes up to 255 frames and as 16-bit values from 256, so the loop
// runs once on each side of that limit with the same data.
TEST_F(DatabaseTest, AnimationsRoundTripWithIndexWidthsByFrameCount) {
  for (uint16_t frameCount : {255, 256}) {
    const bool wide = frameCount > 255;
    XAnimDesc a;
    a.name = "anim_" + std::to_string(frameCount);
    a.frameCount = frameCount;
    a.names = std::vector<std::string>{"tag_origin", "j_spine"};
    a.notify = std::vector<std::pair<std::string, float>>{{"end", 1.0f}};
    DeltaTransDesc trans;
    trans.size = 2;
    trans.minsAndFrameSize = {1, 2, 3, 4, 5, 6};
    // 300 and, further down, 513 do not fit a byte, so the two widths give different results: 300
    // stays 300 when wide and becomes 44 when narrow, while 513 becomes 1.
    trans.indices = {0, 300, 2};
    // Three indices go with 18 bytes of frame data, six per index; the check on byte 17 therefore
    // reads the very last one.
    trans.frames = std::vector<uint8_t>(18, 0xEE);
    DeltaQuatDesc quat;  // size 0: only its two values
    quat.frame0 = {7, -7};
    a.deltaPart = DeltaPartDesc{trans, quat};
    a.byteData = std::vector<uint8_t>{1, 2, 3};
    a.shortData = std::vector<uint16_t>{4};
    a.intData = std::vector<int32_t>{5, 6};
    a.indices = std::vector<uint16_t>{1, 513};
    ZoneWriter w;
    // Bone and notetrack names are stored as indices into the zone's script strings, so each name
    // used in the desc is added here.
    for (const char *s : {"tag_origin", "j_spine", "end"}) w.AddScriptString(s);
    w.AddAsset(kXAnim, [a](StreamWriter &s) { WriteXAnim(s, a); });
    ASSERT_EQ(LoadDirect(w.Build()), "");
    const XAnimRecord *anim = DB_FindXAssetHeader(ASSET_TYPE_XANIM, a.name.c_str(), false, 0).xanim;
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->lastFrame, frameCount);
    ASSERT_EQ(anim->numBones, 2);
    EXPECT_STREQ(ScrText(anim->boneNames[1]), "j_spine");
    EXPECT_STREQ(ScrText(anim->notetracks[0].name), "end");
    EXPECT_EQ(anim->notetracks[0].time, 1.0f);
    const XAnimDeltaTrans *t = anim->deltaPart->trans;
    ASSERT_TRUE(t);
    // The six floats split into three minimums and three sizes: the third value, 3, is mins[2] and
    // the fourth, 4, is size[0].
    EXPECT_EQ(t->mins[2], 3.0f);
    EXPECT_EQ(t->size[0], 4.0f);
    // frames has no type of its own width, so a reader must pick the cast from the frame count, as
    // this branch does; the wrong cast would read a different element.
    if (wide) EXPECT_EQ(static_cast<const uint16_t *>(t->frames)[1], 300);
    else EXPECT_EQ(static_cast<const uint8_t *>(t->frames)[1], 300 & 0xFF);
    EXPECT_EQ(static_cast<const uint8_t *>(t->values)[17], 0xEE);
    // Three indices take 3 bytes when narrow and 6 when wide, neither a multiple of 4, so the
    // alignment of the values has to be provided for and is checked in both rounds.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->values) % 4, 0u);
    EXPECT_EQ(anim->deltaPart->quat->frame0[1], -7);
    EXPECT_EQ(anim->keyBytes[2], 3);
    EXPECT_EQ(anim->keyShorts[0], 4);
    // The integer data is reached through transRanges, hence the cast back to plain 32-bit values.
    EXPECT_EQ(reinterpret_cast<const int32_t *>(anim->transRanges)[1], 6);
    if (wide) EXPECT_EQ(anim->bigFrameLists[1], 513);
    else EXPECT_EQ(reinterpret_cast<const uint8_t *>(anim->bigFrameLists)[1], 513 & 0xFF);
    // Unloading inside the loop lets the second round start without the first round's zone.
    UnloadDirect();
  }
}

// With size 0 a translation carries just its one frame of three floats, and a rotation just its
// two 16-bit values. The expected bytes are built by hand, so a mistake that the writer and the
// loader share would still show up.
TEST_F(DatabaseTest, DeltaPartOfSizeZeroConsumesItsStatedBytes) {
  XAnimDesc a;
  a.name = "d";
  a.deltaPart = DeltaPartDesc{DeltaTransDesc{}, DeltaQuatDesc{}};
  a.deltaPart->trans->frame0 = {1, 2, 3};
  ZoneWriter w;
  w.AddAsset(kXAnim, [a](StreamWriter &s) { WriteXAnim(s, a); });
  std::vector<uint8_t> expected(88, 0);
  // 0xFFFFFFFF in a pointer slot means that the data follows inline: here the name, and at offset
  // 84 the delta part.
  Put32(expected, 0, 0xFFFFFFFFu);
  Put16(expected, 14, 1);
  Put32(expected, 84, 0xFFFFFFFFu);
  expected.push_back('d');
  expected.push_back(0);
  std::vector<uint8_t> part(8, 0);
  // The delta part is two pointer slots, both inline, so the translation follows first and the
  // rotation after it.
  Put32(part, 0, 0xFFFFFFFFu);
  Put32(part, 4, 0xFFFFFFFFu);
  expected.insert(expected.end(), part.begin(), part.end());
  std::vector<uint8_t> trans(16, 0);  // 4 + 12
  const float f[3] = {1, 2, 3};
  memcpy(trans.data() + 4, f, 12);
  expected.insert(expected.end(), trans.begin(), trans.end());
  expected.resize(expected.size() + 8, 0);  // 4 + 4
  // The whole asset comes to 88 + 2 + 8 + 16 + 8 = 122 bytes; comparing all of them also catches
  // padding or stray data between the pieces.
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  UnloadDirect();
}

// Loads two models that use nearly every optional part, then checks shared pointers, alignment and
// the marking of dependent assets.
TEST_F(DatabaseTest, ModelsWithSurfacesCollisionAndPhysicsRoundTrip) {
  auto preset = std::make_shared<PhysPresetDesc>(PhysPresetDesc{"default", 2.5f, std::string("phys_")});
  auto constraints = std::make_shared<PhysConstraintsDesc>();
  // The preset and the constraint set are both called "default"; this works because lookups go by
  // asset type as well as by name.
  constraints->name = "default";
  constraints->constraints[0].scrName1 = "c1";
  constraints->constraints[0].type = 4;
  constraints->constraints[0].bone1 = "j_a";
  // Slots 0 and 3 are filled and those between left alone, which shows that a slot's position is
  // kept.
  constraints->constraints[3].bone2 = "j_b";
  auto brush = std::make_shared<BrushDesc>();
  std::array<uint8_t, 20> plane{};
  plane[0] = 0x11;
  brush->sidePlanes = {plane, plane};
  brush->edges = {1, 2, 3};
  brush->verts = {0, 0, 0, 1, 1, 1};
  brush->planes = std::vector<uint8_t>(40, 0x22);
  auto geoms = std::make_shared<GeomListDesc>(GeomListDesc{{brush}});
  // 32 bytes of nodes load as a node count of 2, so a node takes 16 bytes.
  auto tree = std::make_shared<SurfaceTreeDesc>(SurfaceTreeDesc{std::vector<uint8_t>(32, 5), {1, 2, 3}});
  SurfaceDesc surface;
  surface.vertCount = 2;
  surface.triCount = 1;
  // The counts are vertices by number of bones. A one-bone vertex takes one entry of blend data
  // and a two-bone vertex three, so {1, 1, 0, 0} needs 1 + 3 = 4 entries.
  surface.blendCount = {1, 1, 0, 0};
  surface.blendData = {9, 9, 9, 9};
  surface.verts = std::vector<uint8_t>(64, 8);
  surface.rigidTrees = {tree};
  surface.triIndices = {0, 1, 0};
  auto model = std::make_shared<XModelDesc>();
  model->name = "void";
  model->numBones = 3;
  model->numRootBones = 1;
  model->boneNames = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"tag_origin", "j_a", "j_b"});
  SurfaceDesc surface2 = surface;  // its rigid list shares the first surface's tree
  model->surfaces = {surface, surface2};
  auto material = std::make_shared<MaterialDesc>();
  material->name = "mtl_model";
  // One material per surface; both slots name the same desc and must load as the same pointer.
  model->materials = {Ref(material, true), Ref(material, true)};
  model->collisionSurfaces = {std::vector<uint8_t>(96, 4)};
  model->physPreset = Ref(preset);
  model->collisionGeoms = geoms;
  model->physConstraints = Ref(constraints);
  // A second model shares the bone names and the collision geometry by offset code.
  auto second = std::make_shared<XModelDesc>();
  second->name = "second";
  second->numBones = 3;
  second->numRootBones = 3;  // no child bones: zero bytes, members still set
  second->boneNames = model->boneNames;
  second->collisionGeoms = geoms;
  second->collisionGeoms2 = geoms;

  ZoneWriter w;
  // Besides the bones, "c1" is needed because scrName1 is a script string, whereas bone1 and bone2
  // load as ordinary text.
  for (const char *s : {"", "tag_origin", "j_a", "j_b", "c1"}) w.AddScriptString(s);
  w.AddAsset(kXModel, [model](StreamWriter &s) { WriteXModel(s, *model); });
  w.AddAsset(kXModel, [second](StreamWriter &s) { WriteXModel(s, *second); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  const XModel *m = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "void", false, 0).model;
  const XModel *m2 = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "second", false, 0).model;
  ASSERT_TRUE(m && m2);
  EXPECT_STREQ(ScrText(m->boneNames[2]), "j_b");
  EXPECT_EQ(m2->boneNames, m->boneNames);
  ASSERT_TRUE(m->parentOffsets && m->localRotations && m->localOffsets && m->basePose && m->boneVolumes);
  ASSERT_EQ(m->numSurfaces, 2);
  const XSurface &s = m->surfaces[0];
  EXPECT_EQ(s.blendInfo.blendData[3], 9);
  // Vertices and triangle indices must start on 16-byte boundaries, whatever the length of the
  // data before them.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.verts) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.triIndices) % 16, 0u);
  ASSERT_EQ(s.numRigidLists, 1);
  // The second surface has its own rigid list, but the collision tree behind it must be the same
  // object and not a second one.
  EXPECT_EQ(m->surfaces[1].rigidLists[0].collisionTree, s.rigidLists[0].collisionTree);
  EXPECT_EQ(s.rigidLists[0].collisionTree->leafs[2], 3);
  EXPECT_EQ(s.rigidLists[0].collisionTree->nodeCount, 2u);
  EXPECT_STREQ(m->materials[0]->name, "mtl_model");
  EXPECT_EQ(m->materials[1], m->materials[0]);
  ASSERT_EQ(m->numCollSurfaces, 1);
  EXPECT_EQ(m->collSurfaces[0].numTris, 2);
  ASSERT_TRUE(m->physPreset);
  EXPECT_EQ(m->physPreset->mass, 2.5f);
  EXPECT_STREQ(m->physPreset->sndAliasPrefix, "phys_");
  const collision_geom_list_t *g = m->physCollmap;
  ASSERT_TRUE(g && g->count == 1);
  const collision_brush_t *b = g->geoms[0].brush;
  ASSERT_EQ(b->numSides, 2u);
  EXPECT_EQ(b->sides[1].plane[0], 0x11);
  EXPECT_EQ(b->baseAdjacentSide[2], 3);
  EXPECT_EQ(b->verts[5], 1.0f);
  EXPECT_EQ(b->planes[39], 0x22);
  EXPECT_EQ(m2->physCollmap, g);
  EXPECT_EQ(m2->collmap, g);
  ASSERT_TRUE(m2->parentOffsets);  // coded -1 with no child bones: set, nothing read
  const phys_constraints_t *c = m->physConstraints;
  ASSERT_TRUE(c);
  EXPECT_STREQ(ScrText(c->constraints[0].scrName1), "c1");
  EXPECT_EQ(c->constraints[0].scrName2, 0);
  EXPECT_EQ(c->constraints[0].type, 4);
  EXPECT_STREQ(c->constraints[0].bone1_name, "j_a");
  EXPECT_STREQ(c->constraints[3].bone2_name, "j_b");

  // Marking a model reaches its materials, preset and constraints.
  Sys_LockWrite(&g_dbHashLock);
  // The flags are cleared first, so a set flag afterwards can come only from Mark_XAsset. The hash
  // lock is held from here until the last flag is read.
  DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "mtl_model")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_PHYSPRESET, "default")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_PHYSCONSTRAINTS, "default")->inUse = 0;
  xasset_t asset{ASSET_TYPE_XMODEL, {}};
  asset.header.model = const_cast<XModel *>(m);
  Mark_XAsset(&asset);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "mtl_model")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_PHYSPRESET, "default")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_PHYSCONSTRAINTS, "default")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

// A model naming bones outside itself is refused: walks up the hierarchy step back by a parent
// offset (0 never ends one), and the renderer looks a surface's bones up in the model's own pose.
TEST_F(DatabaseTest, ModelsNamingBonesOutsideThemselvesAreZoneErrors) {
  auto material = std::make_shared<MaterialDesc>();
  material->name = "mtl_bones";
  struct Case {
    const char *what;
    // One offset per child bone: with three bones and one root, the entries belong to bones 1 and
    // 2, and the parent is the bone's number minus its offset. {1, 2} gives both parent 0, {1, 0}
    // makes bone 2 its own parent, and {1, 3} leads to bone -1.
    std::vector<uint8_t> parents;
    // Surface data gives bones as their number times 64, so 2 * 64 is the last bone of a
    // three-bone model and 3 * 64 the first one past it.
    uint16_t rigidBone;
    std::array<uint16_t, 4> blendCount;
    std::vector<uint16_t> blendData;
    const char *refusal;  // the corrupt file's detail, or "" for a model that loads
  };
  // The first row uses the highest valid bone and must load, so a check that is too strict by one
  // fails as well. Each later row breaks one rule.
  const Case cases[] = {
      {"bones within the model", {1, 2}, 2 * 64, {1, 1, 0, 0}, {2 * 64, 0, 2 * 64, 0x8000}, ""},
      {"a parent offset of 0", {1, 0}, 0, {0, 0, 0, 0}, {}, "bone parents"},
      {"a parent before the first bone", {1, 3}, 0, {0, 0, 0, 0}, {}, "bone parents"},
      {"a rigid run's bone past the model's", {1, 2}, 3 * 64, {0, 0, 0, 0}, {}, "surface bones"},
      {"a vertex's bone past the model's", {1, 2}, 0, {1, 0, 0, 0}, {3 * 64}, "surface bones"},
      {"a vertex's second bone past the model's", {1, 2}, 0, {0, 1, 0, 0}, {64, 3 * 64, 0x8000}, "surface bones"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto model = std::make_shared<XModelDesc>();
    model->name = "bones";
    model->numBones = 3;
    model->numRootBones = 1;
    model->boneNames = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"tag_origin", "j_a", "j_b"});
    model->boneData = BoneArraysDesc{};
    model->boneData->parents = c.parents;
    SurfaceDesc surface;
    surface.vertCount = 1;
    surface.triCount = 1;
    surface.triIndices = {0, 0, 0};
    surface.verts = std::vector<uint8_t>(32, 0);
    surface.rigidLists = {{c.rigidBone, 1, 0, 1}};
    surface.blendCount = c.blendCount;
    surface.blendData = c.blendData;
    model->surfaces = {surface};
    model->materials = {Ref(material, true)};
    ZoneWriter w;
    for (const char *name : {"", "tag_origin", "j_a", "j_b"}) w.AddScriptString(name);
    w.AddAsset(kXModel, [model](StreamWriter &s) { WriteXModel(s, *model); });
    // The error is kept and the zone unloaded before any check, so one case leaves nothing behind
    // for the next, whether it loaded or not.
    const std::string error = LoadDirect(w.Build());
    UnloadDirect();
    if (!*c.refusal) EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(std::string("appears corrupt or unreadable (") + c.refusal + ")"), std::string::npos)
          << error;
  }
}

// Writes raw 228-byte model images, because the bad counts are easiest to place directly by
// offset. Slots that a case does not set stay zero.
TEST_F(DatabaseTest, CorruptModelCountsAreZoneErrors) {
  struct Case {
    const char *what;
    std::function<void(StreamWriter &)> write;
  };
  const Case cases[] = {
      {"more root bones than bones",
       [](StreamWriter &s) {
         Record r(228);
         // One bone with two roots would give 1 - 2 = -1 child bones, a negative length for the
         // arrays sized by child bones.
         r.U8(4, 1);
         r.U8(5, 2);
         s.Data(r.bytes.data(), 228);
       }},
      {"collision surfaces beyond the block",
       [](StreamWriter &s) {
         Record r(228);
         r.U32(152, kCodeInline);
         // 0x7FFFFFFF is the largest positive signed count, so testing for a negative number would
         // not stop it; the size has to be held against the block.
         r.U32(156, 0x7FFFFFFF);
         s.Data(r.bytes.data(), 228);
       }},
      {"a level naming surfaces past the model's own",
       [](StreamWriter &s) {
         Record r(228);
         r.U8(6, 2);     // two surfaces
         r.U16(44, 2);   // level 0: two surfaces
         // Level 0 starts at surface 1 and takes two, so it ends at 1 + 2 = 3 while the model has
         // only 2. Start and count are each in range alone; only their sum is not.
         r.U16(46, 1);   // from the second
         r.U16(196, 1);  // one level
         s.Data(r.bytes.data(), 228);
       }},
      {"bone name index beyond the script strings",
       [](StreamWriter &s) {
         Record r(228);
         r.U8(4, 1);
         r.U32(8, kCodeInline);
         s.Data(r.bytes.data(), 228);
         // The bone names belong to the virtual block, so it is pushed for the two bytes and
         // popped again to leave the block stack as it was.
         s.Push(kVirtualBlock);
         // The zone is built without any script strings, so index 50 has nothing to refer to.
         const uint16_t index = 50;
         s.Data(&index, 2);
         s.Pop();
       }},
  };
  for (const Case &c : cases) {
    ZoneWriter w;
    w.AddAsset(kXModel, c.write);
    ExpectCorruptZone(w.Build(), c.what);
  }
}
