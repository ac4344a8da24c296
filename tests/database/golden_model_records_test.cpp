// Golden byte images of animations, models and physics constraint sets, written field by field
// from the format, loaded through the reader and compared with the writer's bytes.
#include <cstring>

#include "database/golden_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_model.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kPhysConstraints = 2, kXAnim = 4, kXModel = 5;

std::string ScriptText(uint16_t id) {
  const char *text = Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER);
  return text ? text : "";
}
}  // namespace

TEST_F(GoldenTest, AnimationOfMoreThan255FramesUsesWideIndicesEverywhere) {
  const std::vector<std::string> strings = {"", "tag_a", "hit"};
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);            // 0 name
  g.U16(1);                   // 4 byteCount
  g.U16(0);                   // 6 shortCount
  g.U16(0);                   // 8 intCount
  g.U16(0);                   // 10 byteCount2
  g.U16(0);                   // 12 intCount2
  g.U16(256);                 // 14 frameCount: above 255, so 16-bit frame indices
  g.To(r, 27).U8(1);          // 27 nameCount
  g.U8(1);                    // 28 notifyCount
  g.To(r, 32).U32(0);         // 32 shortCount2
  g.U32(2);                   // 36 indexCount
  g.To(r, 48).U32(kFollows);  // 48 names
  g.U32(kFollows);            // 52 byteData
  g.U32(kNull);               // 56 shortData
  g.U32(kNull);               // 60 intData
  g.U32(kNull);               // 64 shortData2
  g.U32(kNull);               // 68 byteData2
  g.U32(kNull);               // 72 intData2
  g.U32(kFollows);            // 76 indices
  g.U32(kFollows);            // 80 notify
  g.U32(kFollows);            // 84 deltaPart
  g.Text("run");              // name
  g.U16(1);                   // names[0]: script string 1
  g.U16(2).U16(0).F32(0.5f);  // notify[0]: name (script string 2), time
  g.U32(kFollows);            // deltaPart: 0 trans
  g.U32(kFollows);            // 4 quat
  g.U16(1).U8(0).U8(0);       // trans header: size 1, smallTrans 0, spare
  g.F32(-1).F32(-2).F32(-3);  // mins
  g.F32(1).F32(2).F32(3);     // frameSize
  g.U32(kFollows);            // frames
  g.U16(0).U16(300);          // size + 1 frame indices, 16 bits, unaligned
  g.Fill(12, 0xF0);           // frames: (size + 1) * 6 bytes, aligned to 4
  g.U16(0).U16(0);            // quat header: size 0, spare
  g.U16(7).U16(0xFFF9);       // frame0: two 16-bit values
  g.U8(0x11);                 // byteData
  g.U16(5).U16(600);          // indices: 16 bits
  ASSERT_TRUE(Load({{kXAnim, kFollows}}, strings, g));
  const XAnimRecord *a = DB_FindXAssetHeader(ASSET_TYPE_XANIM, "run", false, 0).xanim;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->lastFrame, 256);
  EXPECT_EQ(a->keyByteCount, 1);
  EXPECT_EQ(a->bigFrameCount, 2u);
  ASSERT_TRUE(a->boneNames && a->notetracks && a->deltaPart);
  EXPECT_EQ(ScriptText(a->boneNames[0]), "tag_a");
  EXPECT_EQ(ScriptText(a->notetracks[0].name), "hit");
  EXPECT_EQ(a->notetracks[0].time, 0.5f);
  const XAnimDeltaTrans *t = a->deltaPart->trans;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->lastKey, 1);
  EXPECT_EQ(t->mins[2], -3.0f);
  EXPECT_EQ(t->size[0], 1.0f);
  EXPECT_EQ(static_cast<const uint16_t *>(t->frames)[1], 300);
  ASSERT_TRUE(t->values);
  EXPECT_EQ(static_cast<const uint8_t *>(t->values)[11], 0xF0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t->values) % 4, 0u);
  const XAnimDeltaQuat *q = a->deltaPart->quat;
  ASSERT_TRUE(q);
  EXPECT_EQ(q->frame0[1], -7);
  EXPECT_EQ(a->keyBytes[0], 0x11);
  EXPECT_FALSE(a->keyShorts);
  EXPECT_EQ(a->bigFrameLists[1], 600);

  XAnimDesc d;
  d.name = "run";
  d.frameCount = 256;
  d.names = std::vector<std::string>{"tag_a"};
  d.notify = std::vector<std::pair<std::string, float>>{{"hit", 0.5f}};
  DeltaTransDesc trans;
  trans.size = 1;
  trans.minsAndFrameSize = {-1, -2, -3, 1, 2, 3};
  trans.indices = {0, 300};
  trans.frames.assign(12, 0xF0);
  DeltaQuatDesc quat;
  quat.frame0 = {7, -7};
  d.deltaPart = DeltaPartDesc{trans, quat};
  d.byteData = std::vector<uint8_t>{0x11};
  d.indices = std::vector<uint16_t>{5, 600};
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kXAnim, [d](StreamWriter &s) { WriteXAnim(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, strings), g.data));
}

TEST_F(GoldenTest, ModelBonesSurfaceMaterialPresetAndCollisionGeometry) {
  // Block "virtual": the script strings 0..17, the asset array 20..27, "mdl" 28..31, then the
  // bone arrays, the surface and its data, the material member 248..251 and "mm", the bone data
  // 256..335, "pp" 336..338 and the collision geometry list at 340..359.
  const std::vector<std::string> strings = {"", "b0", "b1"};
  Bytes g;
  size_t r = g.Mark();
  g.U32(kFollows);                // 0 name
  g.U8(2);                        // 4 numBones
  g.U8(1);                        // 5 numRootBones
  g.U8(1);                        // 6 numSurfaces
  g.To(r, 8).U32(kFollows);       // 8 boneNames
  g.U32(kFollows);                // 12 boneParents
  g.U32(kFollows);                // 16 boneQuats
  g.U32(kFollows);                // 20 boneOffsets
  g.U32(kFollows);                // 24 boneClasses
  g.U32(kFollows);                // 28 basePose
  g.U32(kFollows);                // 32 surfaces
  g.U32(kFollows);                // 36 materials
  g.To(r, 152).U32(kNull);        // 152 collisionSurfaces
  g.U32(0);                       // 156 numCollisionSurfaces
  g.To(r, 164).U32(kFollows);     // 164 boneData
  g.To(r, 212).U32(kFollows);     // 212 physPreset
  g.U32(kFollows);                // 216 collisionGeoms
  g.U32(Code(kVirtual, 340));     // 220 collisionGeoms2: the list read for 216
  g.U32(kNull);                   // 224 physConstraints
  g.Text("mdl");                  // name
  g.U16(1).U16(2);                // boneNames: script strings 1 and 2
  g.U8(1);                        // boneParents: numBones - numRootBones bytes, the bone before
  g.Zeros(8);                     // boneQuats
  g.Zeros(16);                    // boneOffsets
  g.Zeros(2);                     // boneClasses: numBones bytes
  g.Zeros(64);                    // basePose: numBones * 32
  r = g.Mark();                   // surfaces[0]
  g.To(r, 2).U16(1);              // 2 vertCount
  g.U16(1);                       // 4 triCount
  g.To(r, 12).U32(kFollows);      // 12 triIndices
  g.U16(1).U16(0).U16(0).U16(0);  // 16..22 blendCount1..4
  g.U32(kFollows);                // 24 blendData
  g.U32(kFollows);                // 28 verts
  g.To(r, 36).U32(0);             // 36 rigidListCount
  g.U32(kFollows);                // 40 rigidLists: set, none follow
  g.To(r, 64);
  g.U16(0x55);                // blendData: c1 + 3 c2 + 5 c3 + 7 c4 = 1 entry
  g.Fill(32, 0x66);           // verts (aligned to 16)
  g.U16(0).U16(0).U16(0);     // triIndices (aligned to 16)
  g.U32(kFollows);            // materials[0]
  NamedRecord(g, 112, "mm");  // the material
  g.Zeros(80);                // boneData: numBones * 40
  r = g.Mark();               // the physics preset
  g.U32(kFollows);            // 0 name
  g.F32(1);                   // 4 mass
  g.To(r, 48);
  g.Text("pp");
  r = g.Mark();     // collision geometry list (at 340)
  g.U32(1);         // 0 count
  g.U32(kFollows);  // 4 geoms
  g.To(r, 20);
  r = g.Mark();     // geoms[0]
  g.U32(kFollows);  // 0 brush
  g.To(r, 68);
  r = g.Mark();               // the brush
  g.F32(-1).F32(-1).F32(-1);  // 0 mins
  g.U32(0);                   // 12 contents
  g.F32(1).F32(1).F32(1);     // 16 maxs
  g.U32(1);                   // 28 numSides
  g.U32(kFollows);            // 32 sides
  g.To(r, 48).U32(kFollows);  // 48 baseAdjacentSide
  g.To(r, 72).U32(1);         // 72 numVerts
  g.U32(kFollows);            // 76 verts
  g.U32(2);                   // 80 totalEdgeCount
  g.U32(kFollows);            // 84 planes
  g.To(r, 96);
  g.U32(kFollows).U32(0).U32(0);  // sides[0]: 0 plane follows
  g.Fill(20, 0x01);               // that plane
  g.U8(4).U8(5);                  // baseAdjacentSide: totalEdgeCount bytes
  g.F32(9).F32(8).F32(7);         // verts
  g.Fill(20, 0x02);               // planes: numSides * 20
  ASSERT_TRUE(Load({{kXModel, kFollows}}, strings, g));
  const XModel *m = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "mdl", false, 0).model;
  ASSERT_TRUE(m);
  EXPECT_EQ(m->numBones, 2);
  EXPECT_EQ(m->numRootBones, 1);
  ASSERT_TRUE(m->boneNames);
  EXPECT_EQ(ScriptText(m->boneNames[1]), "b1");
  EXPECT_TRUE(m->parentOffsets && m->localRotations && m->localOffsets && m->boneHitClasses && m->basePose &&
              m->boneVolumes);
  ASSERT_TRUE(m->surfaces);
  const XSurface &s = m->surfaces[0];
  EXPECT_EQ(s.vertCount, 1);
  EXPECT_EQ(s.blendInfo.blendData[0], 0x55);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.verts) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(s.verts)[31], 0x66);
  EXPECT_TRUE(s.rigidLists);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.triIndices) % 16, 0u);
  ASSERT_TRUE(m->materials && m->materials[0]);
  EXPECT_STREQ(m->materials[0]->name, "mm");
  EXPECT_FALSE(m->collSurfaces);
  ASSERT_TRUE(m->physPreset);
  EXPECT_STREQ(m->physPreset->name, "pp");
  const collision_geom_list_t *list = m->physCollmap;
  ASSERT_TRUE(list && list->count == 1);
  EXPECT_EQ(m->collmap, list);
  const collision_brush_t *b = list->geoms[0].brush;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->numSides, 1u);
  EXPECT_EQ(b->sides[0].plane[19], 0x01);
  EXPECT_EQ(b->baseAdjacentSide[1], 5);
  EXPECT_EQ(b->verts[2], 7.0f);
  EXPECT_EQ(b->planes[0], 0x02);
  EXPECT_FALSE(m->physConstraints);

  // The writer cannot know where the list lands before the record is written, so it writes the
  // same list a second time for 220 (-1) instead of the offset code: compare decoded results.
  XModelDesc d;
  d.name = "mdl";
  d.numBones = 2;
  d.numRootBones = 1;
  d.boneNames = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"b0", "b1"});
  SurfaceDesc surface;
  surface.vertCount = 1;
  surface.triCount = 1;
  surface.blendCount = {1, 0, 0, 0};
  surface.blendData = {0x55};
  surface.verts.assign(32, 0x66);
  surface.triIndices = {0, 0, 0};
  d.surfaces = {surface};
  auto mm = std::make_shared<MaterialDesc>();
  mm->name = "mm";
  d.materials = {Ref(mm)};
  d.physPreset = Ref(std::make_shared<PhysPresetDesc>(PhysPresetDesc{"pp", 1, std::nullopt}));
  auto brush = std::make_shared<BrushDesc>();
  brush->mins = {-1, -1, -1};
  brush->maxs = {1, 1, 1};
  std::array<uint8_t, 20> sidePlane;
  sidePlane.fill(0x01);
  brush->sidePlanes = {sidePlane};
  brush->edges = {4, 5};
  brush->verts = {9, 8, 7};
  brush->planes.assign(20, 0x02);
  d.collisionGeoms = std::make_shared<GeomListDesc>(GeomListDesc{{brush}});
  d.collisionGeoms2 = d.collisionGeoms;
  ZoneWriter w;
  for (const std::string &str : strings) w.AddScriptString(str);
  w.AddAsset(kXModel, [d](StreamWriter &s) { WriteXModel(s, d); });
  const std::vector<uint8_t> written = WriterData(w, 1, strings);
  // Everything up to the end of the first list's data is the golden image's.
  std::vector<uint8_t> goldenUpTo220 = g.data;
  memcpy(goldenUpTo220.data() + 220, &kFollows, 4);
  ASSERT_GE(written.size(), goldenUpTo220.size());
  EXPECT_TRUE(SameBytes(std::vector<uint8_t>(written.begin(), written.begin() + goldenUpTo220.size()), goldenUpTo220));
  ASSERT_TRUE(LoadWriter(w));
  m = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "mdl", false, 0).model;
  ASSERT_TRUE(m && m->physCollmap && m->collmap);
  EXPECT_EQ(m->collmap->count, 1u);
  EXPECT_EQ(m->collmap->geoms[0].brush->baseAdjacentSide[1], 5);
}

TEST_F(GoldenTest, PhysicsConstraintsScriptStringsBonesAndMaterial) {
  const std::vector<std::string> strings = {"", "c1", "c2"};
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);                 // 0 name
  g.To(r, 8);                      // constraints[0] at 8:
  g.U16(1);                        //   0 scrName1
  g.U16(0).U32(3);                 //   4 type
  g.To(r, 8 + 16).U16(2);          //   16 scrName2
  g.U16(0).U32(kFollows);          //   20 bone1_name
  g.To(r, 8 + 32).U16(0);          //   32 scrName3
  g.U16(0).U32(kNull);             //   36 bone2_name
  g.To(r, 8 + 140).U32(kFollows);  //   140 material
  g.To(r, 2440);                   // constraints[1..15]: all 0
  g.Text("pc");                    // name
  g.Text("tag_a");                 // bone1_name
  NamedRecord(g, 112, "rope");     // the material
  ASSERT_TRUE(Load({{kPhysConstraints, kFollows}}, strings, g));
  const phys_constraints_t *p = DB_FindXAssetHeader(ASSET_TYPE_PHYSCONSTRAINTS, "pc", false, 0).physConstraints;
  ASSERT_TRUE(p);
  const phys_constraint_t &c = p->constraints[0];
  EXPECT_EQ(ScriptText(c.scrName1), "c1");
  EXPECT_EQ(ScriptText(c.scrName2), "c2");
  EXPECT_EQ(c.scrName3, 0);
  EXPECT_EQ(c.type, 3);
  EXPECT_STREQ(c.bone1_name, "tag_a");
  EXPECT_FALSE(c.bone2_name);
  ASSERT_TRUE(c.material);
  EXPECT_STREQ(c.material->name, "rope");
  EXPECT_FALSE(p->constraints[15].material);

  PhysConstraintsDesc d;
  d.name = "pc";
  d.constraints[0].scrName1 = "c1";
  d.constraints[0].scrName2 = "c2";
  d.constraints[0].type = 3;
  d.constraints[0].bone1 = "tag_a";
  auto rope = std::make_shared<MaterialDesc>();
  rope->name = "rope";
  d.constraints[0].material = Ref(rope);
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kPhysConstraints, [d](StreamWriter &s) { WritePhysConstraints(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, strings), g.data));
}

TEST_F(GoldenTest, AnimationOf255FramesUsesByteIndicesAndSmallTranslationsAreUnaligned) {
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);            // 0 name
  g.To(r, 14).U16(255);       // 14 frameCount: 255, so 8-bit frame indices
  g.To(r, 36).U32(3);         // 36 indexCount
  g.To(r, 76).U32(kFollows);  // 76 indices
  g.U32(kNull);               // 80 notify
  g.U32(kFollows);            // 84 deltaPart
  g.Text("walk");
  g.U32(kFollows).U32(kFollows);  // deltaPart: trans, quat
  g.U16(2).U8(1).U8(0);           // trans header: size 2, smallTrans 1
  g.Zeros(24);                    // mins, frameSize
  g.U32(kFollows);                // frames
  g.U8(0).U8(1).U8(2);            // size + 1 indices of 8 bits
  g.Fill(9, 0x3E);                // frames: (size + 1) * 3 bytes, unaligned with smallTrans
  g.U16(1).U16(0);                // quat header: size 1
  g.U32(kFollows);                // frames
  g.U8(4).U8(5);                  // size + 1 indices of 8 bits
  g.Fill(8, 0x7C);                // frames: (size + 1) * 4 bytes, aligned to 4
  g.U8(10).U8(20).U8(30);         // indices: 8 bits, unaligned
  ASSERT_TRUE(Load({{kXAnim, kFollows}}, {}, g));
  const XAnimRecord *a = DB_FindXAssetHeader(ASSET_TYPE_XANIM, "walk", false, 0).xanim;
  ASSERT_TRUE(a && a->deltaPart && a->deltaPart->trans && a->deltaPart->quat);
  const XAnimDeltaTrans *t = a->deltaPart->trans;
  EXPECT_EQ(t->smallTrans, 1);
  EXPECT_EQ(static_cast<const uint8_t *>(t->frames)[2], 2);
  ASSERT_TRUE(t->values);
  EXPECT_EQ(t->values, static_cast<const uint8_t *>(t->frames) + 3);  // no alignment before them
  EXPECT_EQ(static_cast<const uint8_t *>(t->values)[8], 0x3E);
  const XAnimDeltaQuat *q = a->deltaPart->quat;
  EXPECT_EQ(q->lastKey, 1);
  EXPECT_EQ(static_cast<const uint8_t *>(q->frames)[1], 5);
  ASSERT_TRUE(q->values);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q->values) % 4, 0u);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(q->values)[7], 0x7C);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(a->bigFrameLists)[2], 30);

  XAnimDesc d;
  d.name = "walk";
  d.frameCount = 255;
  DeltaTransDesc trans;
  trans.size = 2;
  trans.smallTrans = true;
  trans.indices = {0, 1, 2};
  trans.frames.assign(9, 0x3E);
  DeltaQuatDesc quat;
  quat.size = 1;
  quat.indices = {4, 5};
  quat.frames.assign(8, 0x7C);
  d.deltaPart = DeltaPartDesc{trans, quat};
  d.indices = std::vector<uint16_t>{10, 20, 30};
  ZoneWriter w;
  w.AddAsset(kXAnim, [d](StreamWriter &s) { WriteXAnim(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, ModelOfOnlyRootBonesSetsItsChildArraysAndReadsNothingForThem) {
  const std::vector<std::string> strings = {"", "root"};
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);             // 0 name
  g.U8(1).U8(1).U8(0);         // 4 numBones, 5 numRootBones, 6 numSurfaces
  g.To(r, 8).U32(kFollows);    // 8 boneNames
  g.U32(kFollows);             // 12 boneParents: numBones - numRootBones = 0 entries
  g.U32(kFollows);             // 16 boneQuats: 0
  g.U32(kFollows);             // 20 boneOffsets: 0
  g.U32(kFollows);             // 24 boneClasses: numBones
  g.U32(kFollows);             // 28 basePose: numBones
  g.To(r, 164).U32(kFollows);  // 164 boneData: numBones
  g.To(r, 228);
  g.Text("root_only");
  g.U16(1);          // boneNames
  g.U8(0x0C);        // boneClasses
  g.Fill(32, 0x0B);  // basePose
  g.Fill(40, 0x0D);  // boneData
  ASSERT_TRUE(Load({{kXModel, kFollows}}, strings, g));
  const XModel *m = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "root_only", false, 0).model;
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->parentOffsets && m->localRotations && m->localOffsets);
  EXPECT_EQ(ScriptText(m->boneNames[0]), "root");
  EXPECT_EQ(m->boneHitClasses[0], 0x0C);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(m->basePose)[31], 0x0B);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(m->boneVolumes)[39], 0x0D);
  EXPECT_FALSE(m->surfaces);

  // The writer fills the bone arrays with zeros: compare with those golden bytes zeroed.
  XModelDesc d;
  d.name = "root_only";
  d.numBones = d.numRootBones = 1;
  d.boneNames = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"root"});
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kXModel, [d](StreamWriter &s) { WriteXModel(s, d); });
  std::vector<uint8_t> zeroed = g.data;
  std::fill(zeroed.end() - 73, zeroed.end(), 0);
  EXPECT_TRUE(SameBytes(WriterData(w, 1, strings), zeroed));
}
