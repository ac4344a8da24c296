// Golden byte images of sound alias lists, effects, impact-effect tables and destructible
// definitions, written field by field from the format, loaded through the reader and compared
// with the writer's bytes.
#include <cstring>

#include "database/golden_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_destructible.h"
#include "zonewriter/zone_writer_fx.h"
#include "zonewriter/zone_writer_model.h"
#include "zonewriter/zone_writer_sound.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kDestructible = 3, kSound = 9, kFx = 26, kImpactFx = 27;

std::shared_ptr<XModelDesc> Model(const std::string &name) {
  auto m = std::make_shared<XModelDesc>();
  m->name = name;
  m->boneArrays = false;  // a bare model record: every member 0
  return m;
}
}  // namespace

TEST_F(GoldenTest, SoundAliasListsLoadedAndStreamedFilesAndSharedAliases) {
  // Block "virtual": the asset array 0..15, "s1" 16..18, the aliases from 20.
  Bytes g;
  g.U32(kFollows);  // 0 aliasName
  g.U32(kFollows);  // 4 head
  g.U32(2);         // 8 count
  g.Text("s1");
  size_t r = g.Mark();       // aliases[0]
  g.U32(kFollows);           // 0 aliasName
  g.To(r, 8).U32(kFollows);  // 8 subtitle
  g.U32(kNull);              // 12 secondaryAliasName
  g.U32(kNull);              // 16 chainAliasName
  g.U32(kFollows);           // 20 soundFile
  g.To(r, 184);
  r = g.Mark();               // aliases[1]
  g.U32(kFollows);            // 0 aliasName
  g.To(r, 20).U32(kFollows);  // 20 soundFile
  g.To(r, 184);
  g.Text("a0");  // aliases[0]: its strings, then its sound file
  g.Text("sub");
  g.U8(1).Zeros(3);  // sound file: 0 type 1 (loaded)
  g.U32(kFollows);   // 4 loadedSound
  g.Zeros(12);
  g.U32(kFollows).U32(kFollows).U32(2);  // the loaded sound: name, data, dataSize
  g.Text("ls");
  g.U8(0xAA).U8(0xBB);  // its data
  g.Text("a1");         // aliases[1]
  g.U8(2).Zeros(3);     // sound file: 0 type 2 (streamed)
  g.U32(0);             // 4 streamed: a plain word
  g.U32(kFollows);      // 8 dir
  g.U32(kFollows);      // 12 name
  g.U32(kFollows);      // 16 primed
  g.Text("dir");
  g.Text("f.wav");
  g.U32(kFollows).U32(kFollows).U32(3);  // primed data: name, data, dataSize
  g.Text("pr");
  g.U8(1).U8(2).U8(3);        // its data, in block "large" at a 2048-byte boundary
  g.U32(kFollows);            // second list: 0 aliasName
  g.U32(Code(kVirtual, 20));  // 4 head: the first list's aliases
  g.U32(2);                   // 8 count
  g.Text("s2");
  ASSERT_TRUE(Load({{kSound, kFollows}, {kSound, kFollows}}, {}, g));
  const snd_alias_list_t *s1 = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "s1", false, 0).sound;
  const snd_alias_list_t *s2 = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "s2", false, 0).sound;
  ASSERT_TRUE(s1 && s2 && s1->head);
  EXPECT_EQ(s1->count, 2);
  EXPECT_EQ(s2->head, s1->head);
  const snd_alias_t &a0 = s1->head[0];
  EXPECT_STREQ(a0.aliasName, "a0");
  EXPECT_STREQ(a0.subtitle, "sub");
  EXPECT_FALSE(a0.secondaryAliasName);
  ASSERT_TRUE(a0.soundFile);
  EXPECT_EQ(a0.soundFile->type, 1);
  ASSERT_TRUE(a0.soundFile->u.loadedSound);
  EXPECT_EQ(a0.soundFile->u.loadedSound, DB_FindXAssetHeader(ASSET_TYPE_LOADED_SOUND, "ls", false, 0).loadedSound);
  EXPECT_EQ(a0.soundFile->u.loadedSound->data[1], 0xBB);
  const snd_alias_t &a1 = s1->head[1];
  ASSERT_TRUE(a1.soundFile);
  EXPECT_EQ(a1.soundFile->type, 2);
  EXPECT_STREQ(a1.soundFile->u.streamed.dir, "dir");
  EXPECT_STREQ(a1.soundFile->u.streamed.name, "f.wav");
  const snd_stream_data_t *primed = a1.soundFile->u.streamed.primed;
  ASSERT_TRUE(primed && primed->data);
  EXPECT_STREQ(primed->name, "pr");
  EXPECT_EQ(primed->dataSize, 3u);
  EXPECT_EQ(primed->data[2], 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(primed->data) % 2048, 0u);

  auto aliases = std::make_shared<std::vector<AliasDesc>>(2);
  (*aliases)[0].name = "a0";
  (*aliases)[0].subtitle = "sub";
  (*aliases)[0].file = std::make_shared<SoundFileDesc>();
  (*aliases)[0].file->loaded = Ref(std::make_shared<LoadedSoundDesc>(LoadedSoundDesc{"ls", {0xAA, 0xBB}, true}));
  (*aliases)[1].name = "a1";
  (*aliases)[1].file = std::make_shared<SoundFileDesc>();
  (*aliases)[1].file->type = 2;
  (*aliases)[1].file->dir = "dir";
  (*aliases)[1].file->name = "f.wav";
  (*aliases)[1].file->primed = std::make_shared<StreamDataDesc>(StreamDataDesc{"pr", {1, 2, 3}, true});
  SoundDesc d1{"s1", aliases}, d2{"s2", aliases};
  ZoneWriter w;
  w.AddAsset(kSound, [d1](StreamWriter &s) { WriteSound(s, d1); });
  w.AddAsset(kSound, [d2](StreamWriter &s) { WriteSound(s, d2); });
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenTest, EffectElementsByVisualKindNamedEffectsAndTrail) {
  Bytes g;
  NamedRecord(g, 36, "fx_other");  // an effect named by the next one (no elements)
  size_t r = g.Mark();             // the effect
  g.U32(kFollows);                 // 0 name
  g.To(r, 16).I32(3);              // 16 loopingElemCount
  g.I32(0);                        // 20 oneShotElemCount
  g.I32(0);                        // 24 emittedElemCount
  g.To(r, 32).U32(kFollows);       // 32 elemDefs
  g.Text("fx");
  r = g.Mark();                // elemDefs[0]: a model, its only visual in the member itself
  g.To(r, 180).U8(6);          // 180 elemType: model
  g.U8(1);                     // 181 visualCount
  g.U8(0);                     // 182 velSampleCount
  g.U8(0);                     // 183 angleSampleCount
  g.U32(kFollows);             // 184 velSamples
  g.U32(kFollows);             // 188 angleSamples
  g.U32(kFollows);             // 192 visuals: the model
  g.To(r, 220).U32(kFollows);  // 220 effectOnImpact (by name)
  g.U32(kNull);                // 224 effectOnDeath
  g.U32(kNull);                // 228 effectEmitted
  g.To(r, 248).U32(kFollows);  // 248 trailDef
  g.To(r, 256);
  r = g.Mark();                                 // elemDefs[1]: two materials in an out-of-line array
  g.To(r, 180).U8(0);                           // 180 elemType: a sprite (materials)
  g.U8(2);                                      // 181 visualCount
  g.U8(1);                                      // 182 velSampleCount
  g.U8(0);                                      // 183 angleSampleCount
  g.U32(kFollows).U32(kFollows).U32(kFollows);  // 184, 188, 192
  g.To(r, 256);
  r = g.Mark();         // elemDefs[2]: a decal without visuals
  g.To(r, 180).U8(10);  // 180 elemType: decal
  g.U8(3);              // 181 visualCount (not looked at: the member is 0)
  g.U8(0).U8(0);
  g.U32(kFollows).U32(kFollows).U32(kNull);  // 184, 188, 192
  g.To(r, 256);
  g.Fill(96, 1);                // [0] velSamples: velSampleCount + 1
  g.Fill(48, 2);                // [0] angleSamples
  NamedRecord(g, 228, "vm");    // [0] the visual: a model record
  g.Text("fx_other");           // [0] effectOnImpact
  r = g.Mark();                 // [0] trail
  g.To(r, 12).U32(1);           // 12 vertCount
  g.U32(kFollows);              // 16 verts
  g.U32(2);                     // 20 indCount
  g.U32(kFollows);              // 24 inds
  g.Fill(20, 0x30);             // verts
  g.U16(7).U16(8);              // inds
  g.Fill(192, 1);               // [1] velSamples: 2 of them
  g.Fill(48, 2);                // [1] angleSamples
  g.U32(kFollows).U32(kNull);   // [1] visuals: a material, then none
  NamedRecord(g, 112, "vmat");  // the material
  g.Fill(96, 1);                // [2] velSamples
  g.Fill(48, 2);                // [2] angleSamples
  ASSERT_TRUE(Load({{kFx, kFollows}, {kFx, kFollows}}, {}, g));
  const fx_t *other = DB_FindXAssetHeader(ASSET_TYPE_FX, "fx_other", false, 0).fx;
  const fx_t *fx = DB_FindXAssetHeader(ASSET_TYPE_FX, "fx", false, 0).fx;
  ASSERT_TRUE(other && fx && fx->elemDefs);
  EXPECT_EQ(fx->loopingElemCount, 3);
  const fx_elem_def_t &e0 = fx->elemDefs[0];
  EXPECT_EQ(e0.elemType, 6);
  ASSERT_TRUE(e0.visuals.instance.model);
  EXPECT_STREQ(e0.visuals.instance.model->name, "vm");
  EXPECT_EQ(e0.effectOnImpact, other);
  EXPECT_FALSE(e0.effectOnDeath);
  ASSERT_TRUE(e0.trailDef);
  EXPECT_EQ(e0.trailDef->vertCount, 1u);
  EXPECT_EQ(e0.trailDef->inds[1], 8);
  EXPECT_EQ(e0.velSamples[95], 1);
  const fx_elem_def_t &e1 = fx->elemDefs[1];
  ASSERT_TRUE(e1.visuals.array);
  ASSERT_TRUE(e1.visuals.array[0].material);
  EXPECT_STREQ(e1.visuals.array[0].material->name, "vmat");
  EXPECT_FALSE(e1.visuals.array[1].material);
  EXPECT_EQ(e1.velSamples[191], 1);
  EXPECT_FALSE(e1.trailDef);
  EXPECT_FALSE(fx->elemDefs[2].visuals.markArray);

  FxDesc otherDesc{"fx_other", {}};
  FxElemDesc m;
  m.elemType = 6;
  m.visuals = {FxVisualDesc{{}, Ref(Model("vm")), std::nullopt}};
  m.effectOnImpact = "fx_other";
  m.trail = FxTrailDesc{std::vector<uint8_t>(20, 0x30), {7, 8}};
  FxElemDesc sprite;
  sprite.velSampleCount = 1;
  auto vmat = std::make_shared<MaterialDesc>();
  vmat->name = "vmat";
  sprite.visuals = {FxVisualDesc{Ref(vmat), {}, std::nullopt}, FxVisualDesc{}};
  FxElemDesc decal;
  decal.elemType = 10;
  decal.marks.resize(3);
  decal.hasVisuals = false;
  FxDesc fxDesc{"fx", {m, sprite, decal}};
  ZoneWriter w;
  w.AddAsset(kFx, [otherDesc](StreamWriter &s) { WriteFx(s, otherDesc); });
  w.AddAsset(kFx, [fxDesc](StreamWriter &s) { WriteFx(s, fxDesc); });
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenTest, ImpactEffectTableSharesAnEffectThroughItsAliasSlot) {
  // Block "virtual": the asset array 0..7, "imp" 8..11, the table 12..2251, the alias slot of
  // its first effect 2252..2255.
  Bytes g;
  g.U32(kFollows);  // 0 name
  g.U32(kFollows);  // 4 table
  g.Text("imp");
  const size_t t = g.Mark();                         // 16 entries of 35 effects
  g.U32(kFollowsWithSlot);                           // entries[0].effects[0], with an alias slot
  g.To(t, 3 * 140 + 136).U32(Code(kVirtual, 2252));  // entries[3].effects[34]: the same effect
  g.To(t, 2240);
  NamedRecord(g, 36, "ifx");  // the effect
  ASSERT_TRUE(Load({{kImpactFx, kFollows}}, {}, g));
  const impact_fx_t *imp = DB_FindXAssetHeader(ASSET_TYPE_IMPACT_FX, "imp", false, 0).impactFx;
  ASSERT_TRUE(imp && imp->table);
  const fx_t *ifx = DB_FindXAssetHeader(ASSET_TYPE_FX, "ifx", false, 0).fx;
  ASSERT_TRUE(ifx);
  EXPECT_EQ(imp->table[0].effects[0], ifx);
  EXPECT_EQ(imp->table[3].effects[34], ifx);
  EXPECT_FALSE(imp->table[3].effects[33]);
  EXPECT_FALSE(imp->table[15].effects[34]);

  auto fx = std::make_shared<FxDesc>(FxDesc{"ifx", {}});
  ImpactFxDesc d{"imp", std::vector<AssetRef<FxDesc>>(3 * 35 + 35)};
  d.effects[0] = Ref(fx, true);
  d.effects[3 * 35 + 34] = Ref(fx, true);
  // The writer fills in the second reference's code once the first has reserved the slot: the
  // bytes are the golden ones.
  ZoneWriter w;
  w.AddAsset(kImpactFx, [d](StreamWriter &s) { WriteImpactFx(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
  ASSERT_TRUE(LoadWriter(w));
  imp = DB_FindXAssetHeader(ASSET_TYPE_IMPACT_FX, "imp", false, 0).impactFx;
  ifx = DB_FindXAssetHeader(ASSET_TYPE_FX, "ifx", false, 0).fx;
  ASSERT_TRUE(imp && imp->table && ifx);
  EXPECT_EQ(imp->table[0].effects[0], ifx);
  EXPECT_EQ(imp->table[3].effects[34], ifx);
}

TEST_F(GoldenTest, DestructiblePieceStagesStubsAndScriptStrings) {
  // Block "virtual": the script strings 0..19, the asset array 20..35, "snd" 36..39, "d" 40..41,
  // the pristine model's alias slot 44..47, "pm" 48..50, the piece 52..299, the break sound's
  // name stub 300..303.
  const std::vector<std::string> strings = {"", "tag", "lbl"};
  Bytes g;
  g.U32(kFollows).U32(kNull).U32(0);  // the sound alias list "snd": name, no aliases
  g.Text("snd");
  g.U32(kFollows);          // 0 name
  g.U32(kFollowsWithSlot);  // 4 pristineModel, with an alias slot
  g.I32(1);                 // 8 numPieces
  g.U32(kFollows);          // 12 pieces
  g.I32(0);                 // 16 clientOnly
  g.Text("d");
  NamedRecord(g, 228, "pm");              // the pristine model
  const size_t p = g.Mark();              // pieces[0]; stages[0] at 0:
  g.U32(Code(kVirtual, 44));              //   0 model: the pristine model's slot
  g.F32(10);                              //   4 breakHealth
  g.U32(0);                               //   8 explosiveDamageOnly
  g.U32(kNull);                           //   12 breakEffect
  g.U32(kFollows);                        //   16 breakSound: a name stub follows
  g.U32(kFollows);                        //   20 breakNotify
  g.To(p, 200).U32(kFollows);             // 200 attachBone (stages 1..4 all 0)
  g.U16(1);                               // 204 attachBoneName: script string 1
  g.To(p, 232).U32(Code(kVirtual, 300));  // 232 damageSound: the break sound's stub
  g.To(p, 244).U16(2);                    // 244 pieceLabel: script string 2
  g.To(p, 248);
  g.U32(kFollows);  // the stub: 0 name
  g.Text("snd");
  g.Text("brk");  // breakNotify
  g.Text("tag");  // attachBone
  ASSERT_TRUE(Load({{kSound, kFollows}, {kDestructible, kFollows}}, strings, g));
  const DestructibleDef *d = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, "d", false, 0).destructibleDef;
  const snd_alias_list_t *snd = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "snd", false, 0).sound;
  ASSERT_TRUE(d && snd && d->pieces);
  EXPECT_EQ(d->numPieces, 1);
  ASSERT_TRUE(d->pristineModel);
  EXPECT_STREQ(d->pristineModel->name, "pm");
  const destructible_piece_t &piece = d->pieces[0];
  EXPECT_EQ(piece.stages[0].model, d->pristineModel);
  float health;
  memcpy(&health, piece.stages[0].raw + 4, 4);
  EXPECT_EQ(health, 10.0f);
  EXPECT_EQ(piece.stages[0].breakSound, snd);
  EXPECT_STREQ(piece.stages[0].breakNotify, "brk");
  EXPECT_FALSE(piece.stages[0].loopSound);
  EXPECT_FALSE(piece.stages[4].model);
  EXPECT_STREQ(piece.attachBone, "tag");
  EXPECT_STREQ(Scr_StringIdToText(piece.attachBoneName, SCRIPTINSTANCE_SERVER), "tag");
  EXPECT_STREQ(Scr_StringIdToText(piece.pieceLabel, SCRIPTINSTANCE_SERVER), "lbl");
  EXPECT_EQ(piece.damageSound, snd);
  EXPECT_FALSE(piece.burnSound);
  EXPECT_FALSE(piece.physConstraint);

  auto pm = Model("pm");
  DestructibleDesc def;
  def.name = "d";
  def.pristineModel = Ref(pm, true);
  DestructiblePieceDesc piece0;
  piece0.stages[0].model = Ref(pm, true);
  piece0.stages[0].breakHealth = 10;
  piece0.stages[0].breakSound = std::make_shared<std::string>("snd");
  piece0.stages[0].breakNotify = "brk";
  piece0.attachBone = "tag";
  piece0.attachBoneName = "tag";
  piece0.pieceLabel = "lbl";
  piece0.damageSound = piece0.stages[0].breakSound;
  def.pieces = {piece0};
  SoundDesc sound{"snd", nullptr};
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kSound, [sound](StreamWriter &s) { WriteSound(s, sound); });
  w.AddAsset(kDestructible, [def](StreamWriter &s) { WriteDestructible(s, def); });
  // The writer codes the piece's members before it writes the first stub, so `damageSound`
  // gets a stub of its own (-1) instead of the first one's offset code: a different valid
  // coding. Compare up to that member, and what the writer's zone decodes to.
  const std::vector<uint8_t> written = WriterData(w, 2, strings);
  const size_t member = p + 232;
  ASSERT_GT(written.size(), member + 4);
  EXPECT_TRUE(SameBytes(std::vector<uint8_t>(written.begin(), written.begin() + member),
                        std::vector<uint8_t>(g.data.begin(), g.data.begin() + member)));
  ASSERT_TRUE(LoadWriter(w));
  d = DB_FindXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, "d", false, 0).destructibleDef;
  snd = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "snd", false, 0).sound;
  ASSERT_TRUE(d && snd && d->numPieces == 1);
  EXPECT_EQ(d->pieces[0].stages[0].breakSound, snd);
  EXPECT_EQ(d->pieces[0].damageSound, snd);
  EXPECT_EQ(d->pieces[0].stages[0].model, d->pristineModel);
  EXPECT_STREQ(Scr_StringIdToText(d->pieces[0].pieceLabel, SCRIPTINSTANCE_SERVER), "lbl");
}
