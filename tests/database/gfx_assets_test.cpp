// Materials, technique sets, images, light definitions and fonts: write-then-load round trips,
// hand-checked byte layouts and the edge cases of their stream layouts.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "gfx/gfx_public.h"
#include "zonewriter/zone_writer_gfx.h"

using namespace zonewriter;

namespace {
// Type numbers passed to the zone writer, which say how the loader has to read each asset's bytes.
constexpr int kImage = 8, kMaterial = 6, kTechset = 7, kLightDef = 18, kFont = 20;

// Runs each case with a renderer device switched on and an empty list of device records, so a test
// can count exactly the device objects that its own zone caused to be made.
class GfxAssetTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    rendererDeviceExists = 1;
    waterDetailShift = 0;
    // Shaders written for another path than this one are loaded without a device object.
    rendererShaderPath = 0;
    R_ClearDeviceRecords();
  }
  void TearDown() override {
    // The base class tears down while the device flag is still 1; the flag is cleared only after
    // that.
    DatabaseTest::TearDown();
    rendererDeviceExists = 0;
    waterDetailShift = 0;
  }
  int CountCalls(const std::string &call) {
    int n = 0;
    for (const r_device_record_t &r : R_DeviceRecords()) n += r.call == call;
    return n;
  }
};

// Makes an image whose pixel data is dataBytes long, which is also the size the device record
// shows. The map type selects the kind of texture: 3 gives a flat one, 4 a volume and 5 a cube.
std::shared_ptr<ImageDesc> MakeImage(const std::string &name, size_t dataBytes, uint8_t mapType = 3) {
  auto image = std::make_shared<ImageDesc>();
  image->name = name;
  image->mapType = mapType;
  image->textureData.assign(dataBytes, 0x5A);
  return image;
}
}  // namespace

TEST_F(GfxAssetTest, MaterialWithTechniqueSetTexturesAndTablesRoundTrips) {
  auto vs = std::make_shared<ShaderDesc>(ShaderDesc{"vs_main", {1, 2, 3}, true, 0});
  auto ps = std::make_shared<ShaderDesc>(ShaderDesc{"ps_main", {4, 5}, true, 0});
  // The last value is the shader path. With rendererShaderPath at 0, this shader is loaded but not
  // created.
  auto psOtherPath = std::make_shared<ShaderDesc>(ShaderDesc{"ps_other", {6}, true, 1});
  auto decl = std::make_shared<VertexDeclDesc>();
  decl->raw[4] = 9;
  auto literal = std::make_shared<std::array<float, 4>>(std::array<float, 4>{1, 2, 3, 4});
  PassDesc pass;
  pass.vertexDecl = decl;
  pass.vertexShader = vs;
  pass.pixelShader = ps;
  // One argument of each of the two kinds, matching the two entries in args. The second pass sets
  // the counts to 0 together with clearing the list, so the two stay in step.
  pass.perPrimArgCount = 1;
  pass.stableArgCount = 1;
  pass.args = {ShaderArgDesc{1, 3, 0, literal}, ShaderArgDesc{5, 6, 0x12345678u, nullptr}};
  auto lit = std::make_shared<TechniqueDesc>(TechniqueDesc{"lit", 0x10, {pass}});
  // A second technique shares the first one's declaration and vertex shader by offset code.
  PassDesc pass2 = pass;
  pass2.pixelShader = psOtherPath;
  pass2.perPrimArgCount = 0;
  pass2.stableArgCount = 0;
  pass2.args.clear();
  auto depth = std::make_shared<TechniqueDesc>(TechniqueDesc{"depth", 0, {pass2}});
  auto techset = std::make_shared<TechsetDesc>();
  techset->name = "mc_lit";
  // Slots 0 and 5 are filled and those between them are not, so the test also sees that empty
  // slots stay null and do not shift the later one.
  techset->techniques[0] = lit;
  techset->techniques[5] = depth;

  auto material = std::make_shared<MaterialDesc>();
  material->name = "mc/wall";
  material->techniqueSet = Ref(techset);
  material->textures = std::make_shared<std::vector<TextureDesc>>();
  material->textures->push_back(TextureDesc{2, Ref(MakeImage("wall_col", 64)), nullptr});
  // 32 bytes for each constant, so 64 bytes give the constantCount of 2 checked below.
  material->constants = std::vector<uint8_t>(64, 7);
  material->stateBits = std::vector<uint8_t>(8, 3);
  material->raw[40] = 0xAB;

  ZoneWriter w;
  w.AddAsset(kMaterial, [material](StreamWriter &s) { WriteMaterial(s, *material); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  const material_t *m = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "mc/wall", false, 0).material;
  ASSERT_TRUE(m);
  EXPECT_EQ(m->raw[40], 0xAB);
  ASSERT_EQ(m->textureCount, 1);
  ASSERT_TRUE(m->textureTable[0].u.image);
  EXPECT_STREQ(m->textureTable[0].u.image->name, "wall_col");
  // The image written inside the material must be the registered asset, not a second copy.
  EXPECT_EQ(m->textureTable[0].u.image, DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "wall_col", false, 0).image);
  EXPECT_TRUE(m->textureTable[0].u.image->texture);
  ASSERT_EQ(m->constantCount, 2);
  // The loaded table is placed on a 16-byte boundary, whatever its position in the stream.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->constantTable) % 16, 0u);
  EXPECT_EQ(m->constantTable[63], 7);
  EXPECT_EQ(m->stateBitsTable[7], 3);

  const techset_t *t = m->techniqueSet;
  ASSERT_TRUE(t);
  EXPECT_STREQ(t->name, "mc_lit");
  EXPECT_EQ(t->remappedTechniqueSet, t);  // its own remapped variant until the renderer remaps it
  ASSERT_TRUE(t->techniques[0] && t->techniques[5]);
  EXPECT_FALSE(t->techniques[1]);
  const material_technique_t *t0 = t->techniques[0];
  EXPECT_STREQ(t0->name, "lit");
  EXPECT_EQ(t0->flags, 0x10);
  ASSERT_EQ(t0->passCount, 1);
  const material_pass_t &p0 = t0->passes[0];
  EXPECT_EQ(p0.vertexDecl->raw[4], 9);
  // The writer set only byte 4 of the declaration. Byte 2 becomes 1 during loading.
  EXPECT_EQ(p0.vertexDecl->raw[2], 1);  // declarations created
  EXPECT_TRUE(p0.vertexDecl->declarations[16]);
  EXPECT_STREQ(p0.vertexShader->name, "vs_main");
  EXPECT_EQ(p0.vertexShader->program[2], 3u);
  EXPECT_TRUE(p0.vertexShader->prog);
  EXPECT_EQ(p0.args[0].u.literalConst[3], 4.0f);
  EXPECT_EQ(p0.args[1].u.value, 0x12345678u);
  const material_pass_t &p5 = t->techniques[5]->passes[0];
  // Equal addresses show that the offset codes led back to what the first technique had already
  // loaded.
  EXPECT_EQ(p5.vertexShader, p0.vertexShader);
  EXPECT_EQ(p5.vertexDecl, p0.vertexDecl);
  EXPECT_FALSE(p5.pixelShader->prog);  // built for another shader path
  // The shared shader and declaration were created once.
  EXPECT_EQ(CountCalls("vertex shader"), 1);
  // Two pixel shaders were loaded, but only the one for path 0 was created.
  EXPECT_EQ(CountCalls("pixel shader"), 1);
  // One declaration in the zone becomes 17 device objects, the last of them at index 16. Being
  // shared by two passes does not double that.
  EXPECT_EQ(CountCalls("vertex decl"), 17);
  ASSERT_EQ(CountCalls("texture"), 1);
  for (const r_device_record_t &r : R_DeviceRecords())
    if (r.call == "texture") {
      EXPECT_EQ(r.size, 64u);
      EXPECT_EQ(r.kind, 2);
      EXPECT_EQ(r.name, "wall_col");
    }

  // Unloading gives the device objects back (image and technique-set release hooks).
  const int live = R_LiveDeviceObjectCount();
  // One texture, one vertex and one pixel shader, and 17 declarations.
  EXPECT_EQ(live, 1 + 2 + 17);
  UnloadDirect();
  EXPECT_EQ(R_LiveDeviceObjectCount(), 17);  // declarations belong to the renderer's own lists
}

TEST_F(GfxAssetTest, ByteLayoutsOfTechniqueSetAndImageAreAsStated) {
  // A technique set whose technique pointers are all 0: its 248-byte image and its name.
  {
    auto techset = std::make_shared<TechsetDesc>();
    techset->name = "empty";
    ZoneWriter w;
    w.AddAsset(kTechset, [techset](StreamWriter &s) { WriteTechset(s, *techset); });
    std::vector<uint8_t> expected(248, 0);
    Put32(expected, 0, 0xFFFFFFFFu);
    for (char c : std::string("empty")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(AssetData(w, 1), expected);
    ASSERT_EQ(LoadDirect(w.Build()), "");
    const techset_t *t = DB_FindXAssetHeader(ASSET_TYPE_TECHSET, "empty", false, 0).techset;
    ASSERT_TRUE(t);
    for (const material_technique_t *technique : t->techniques) EXPECT_FALSE(technique);
    UnloadDirect();
  }
  // An image whose load definition has resourceSize 0: 36-byte image, name, then 16 bytes.
  {
    auto image = MakeImage("$empty", 0);
    // The image has no pixel data, so the kind of its empty texture depends on this byte.
    image->byte30 = 5;
    ZoneWriter w;
    w.AddAsset(kImage, [image](StreamWriter &s) { WriteImage(s, *image); });
    std::vector<uint8_t> expected(36, 0);
    expected[0] = 3;
    expected[30] = 5;
    // Both pointers are marked as following in the stream: the name comes first, then the 16-byte
    // load definition, all zero here because there is no pixel data.
    Put32(expected, 4, 0xFFFFFFFFu);
    Put32(expected, 32, 0xFFFFFFFFu);
    for (char c : std::string("$empty")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    expected.resize(expected.size() + 16, 0);
    EXPECT_EQ(AssetData(w, 1), expected);
    ASSERT_EQ(LoadDirect(w.Build()), "");
    ASSERT_EQ(CountCalls("texture"), 1);  // an empty two-dimensional texture (byte 30 is 5)
    EXPECT_EQ(R_DeviceRecords()[0].size, 0u);
    UnloadDirect();
  }
  // A font: image, name, material reference and glyphs at a 4-byte boundary.
  {
    auto font = std::make_shared<FontDesc>();
    font->name = "f";
    font->glyphs = std::vector<uint8_t>(24, 1);
    ZoneWriter w;
    w.AddAsset(kFont, [font](StreamWriter &s) { WriteFont(s, *font); });
    // The 24 bytes of the font itself: name at 0, glyph count at 8, glyphs at 20. No material is
    // set, so its reference stays 0 and adds nothing to the stream.
    std::vector<uint8_t> expected(24, 0);
    Put32(expected, 0, 0xFFFFFFFFu);
    Put32(expected, 4, 16);
    Put32(expected, 8, 1);
    Put32(expected, 20, 0xFFFFFFFFu);
    expected.push_back('f');
    expected.push_back(0);
    expected.resize(expected.size() + 24, 1);  // aligning moves only the position: no padding
    EXPECT_EQ(AssetData(w, 1), expected);
    ASSERT_EQ(LoadDirect(w.Build()), "");
    const font_t *f = DB_FindXAssetHeader(ASSET_TYPE_FONT, "f", false, 0).font;
    ASSERT_TRUE(f);
    EXPECT_EQ(f->glyphCount, 1);
    // In the stream the glyphs start right after the two bytes of the name, at 26, which is no
    // multiple of 4. The loaded copy is aligned all the same.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f->glyphs) % 4, 0u);
    UnloadDirect();
  }
}

TEST_F(GfxAssetTest, WaterIsReducedOnceAndSharedByOffsetCode) {
  // A shift of 1 halves each side of the water grid, so 8 by 8 becomes 4 by 4.
  waterDetailShift = 1;
  auto water = std::make_shared<WaterDesc>();
  water->gridM = 8;
  water->gridN = 8;
  // Every value gives its own index, with the second half of each pair negated, so a reduced entry
  // shows which original entry it came from.
  for (int i = 0; i < 64; ++i) {
    water->complexGrid.push_back(static_cast<float>(i));
    water->complexGrid.push_back(-static_cast<float>(i));
    water->scalarGrid.push_back(static_cast<float>(i));
  }
  water->image = Ref(MakeImage("water_img", 4), true);
  auto textures = std::make_shared<std::vector<TextureDesc>>();
  textures->push_back(TextureDesc{11, {}, water});
  auto a = std::make_shared<MaterialDesc>();
  a->name = "water_a";
  a->textures = textures;
  // The second material has its own table whose water entry is an offset code of the first.
  auto b = std::make_shared<MaterialDesc>();
  b->name = "water_b";
  b->textures = std::make_shared<std::vector<TextureDesc>>();
  // The same shared object as in the first material, so the writer emits a reference to it and no
  // second copy.
  b->textures->push_back(TextureDesc{11, {}, water});
  b->textures->push_back(TextureDesc{2, water->image, nullptr});  // the image through its alias slot
  ZoneWriter w;
  w.AddAsset(kMaterial, [a](StreamWriter &s) { WriteMaterial(s, *a); });
  w.AddAsset(kMaterial, [b](StreamWriter &s) { WriteMaterial(s, *b); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const material_t *ma = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "water_a", false, 0).material;
  const material_t *mb = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "water_b", false, 0).material;
  ASSERT_TRUE(ma && mb);
  const material_water_t *wa = ma->textureTable[0].u.water;
  ASSERT_TRUE(wa);
  EXPECT_EQ(mb->textureTable[0].u.water, wa);
  // Two materials reach this water, but it must be reduced only once. A second reduction would
  // leave sides of 2.
  EXPECT_EQ(wa->gridM, 4);
  EXPECT_EQ(wa->gridN, 4);
  // Row 1, column 1 of the reduced grid is row 2, column 2 of the original.
  EXPECT_EQ(wa->complexGrid[(1 * 4 + 1) * 2], 18.0f);
  // Row 3, column 3 comes from row 6, column 6, and 6 * 8 + 6 is 54. The + 1 picks the negated
  // half of the pair.
  EXPECT_EQ(wa->complexGrid[(3 * 4 + 3) * 2 + 1], -54.0f);
  EXPECT_EQ(wa->scalarGrid[63], 63.0f);  // left alone
  EXPECT_EQ(mb->textureTable[1].u.image, wa->image);
  EXPECT_STREQ(wa->image->name, "water_img");
  UnloadDirect();
}

TEST_F(GfxAssetTest, ImagesLightDefsAndTextureAliasSlots) {
  auto first = MakeImage("cube", 32, 5);
  // Gives the texture a slot of its own that a later image can refer to, which the second image
  // does through textureOf.
  first->textureSlot = true;
  auto second = std::make_shared<ImageDesc>();
  second->name = "cube_again";
  second->textureOf = first;
  auto light = std::make_shared<LightDefDesc>(LightDefDesc{"light_point", Ref(MakeImage("falloff", 8, 4))});
  ZoneWriter w;
  w.AddAsset(kImage, [first](StreamWriter &s) { WriteImage(s, *first); });
  w.AddAsset(kImage, [second](StreamWriter &s) { WriteImage(s, *second); });
  w.AddAsset(kLightDef, [light](StreamWriter &s) { WriteLightDef(s, *light); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const image_t *a = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "cube", false, 0).image;
  const image_t *b = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "cube_again", false, 0).image;
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->texture);
  EXPECT_EQ(b->texture, a->texture);
  const light_def_t *l = DB_FindXAssetHeader(ASSET_TYPE_LIGHT_DEF, "light_point", false, 0).lightDef;
  ASSERT_TRUE(l && l->image);
  EXPECT_STREQ(l->image->name, "falloff");
  // Three images are loaded but only two textures made: "cube_again" takes over the texture of
  // "cube".
  ASSERT_EQ(CountCalls("texture"), 2);
  EXPECT_EQ(R_DeviceRecords()[0].kind, 6);  // map type 5: a cube
  EXPECT_EQ(R_DeviceRecords()[1].kind, 3);  // map type 4: a volume
  UnloadDirect();
}

TEST_F(GfxAssetTest, WithoutDeviceNothingIsCreated) {
  // SetUp switched the device on, so it has to be switched off before the load. The image is still
  // registered then; it just has no texture.
  rendererDeviceExists = 0;
  auto image = MakeImage("nodev", 16);
  ZoneWriter w;
  w.AddAsset(kImage, [image](StreamWriter &s) { WriteImage(s, *image); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const image_t *a = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "nodev", false, 0).image;
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->texture);
  EXPECT_TRUE(R_DeviceRecords().empty());
  UnloadDirect();
}

TEST_F(GfxAssetTest, CorruptCountsAndCodesAreZoneErrors) {
  struct Case {
    const char *what;
    // These write raw bytes to the stream, since the regular writers keep counts and data
    // consistent.
    std::function<void(StreamWriter &)> write;
  };
  const Case cases[] = {
      {"technique with more passes than the block holds",
       [](StreamWriter &s) {
         // The technique set's first technique is marked as following, and its 8-byte header
         // claims 0xFFFF passes with no pass data behind it.
         Record r(248);
         r.U32(12, kCodeInline);
         s.Data(r.bytes.data(), 248);
         s.Push(kVirtualBlock);
         Record header(8);
         header.U16(6, 0xFFFF);
         s.Data(header.bytes.data(), 8);
         s.Pop();
       }},
      {"texture table offset code to nothing built",
       [](StreamWriter &s) {
         // The material claims one texture at byte 91 and points its table at the start of the
         // virtual block, where no table has been built at that moment. The 32 bytes come only
         // afterwards.
         Record r(112);
         r.U8(91, 1);
         r.U32(100, OffsetCode(kVirtualBlock, 0));
         s.Data(r.bytes.data(), 112);
         s.Push(kVirtualBlock);
         s.Data(std::vector<uint8_t>(32).data(), 32);
         s.Pop();
       }},
      {"technique offset code beyond what was loaded",
       [](StreamWriter &s) {
         Record r(248);
         // The offset is 1 MiB into a block to which this zone has added next to nothing.
         r.U32(12, OffsetCode(kVirtualBlock, 0x100000));
         s.Data(r.bytes.data(), 248);
       }},
      {"alias slot of a texture read as an image asset",
       [](StreamWriter &s) {
         // The image reference of the light definition points at a place that never received an
         // image, so it must not be followed as one.
         Record r(16);
         r.U32(4, OffsetCode(kVirtualBlock, 0));
         s.Data(r.bytes.data(), 16);
         s.Push(kVirtualBlock);
         s.Data(std::vector<uint8_t>{1, 0, 0, 0}.data(), 4);
         s.Pop();
       }},
  };
  // Matched to the cases by position, so a new case needs its type at the same index.
  const int types[] = {kTechset, kMaterial, kTechset, kLightDef};
  int i = 0;
  for (const Case &c : cases) {
    // A new writer for each case keeps the bad bytes of one out of the next.
    ZoneWriter w;
    w.AddAsset(types[i++], c.write);
    ExpectCorruptZone(w.Build(), c.what);
  }
}

TEST_F(GfxAssetTest, MarkReachesTechniqueSetsImagesAndFontMaterials) {
  auto material = std::make_shared<MaterialDesc>();
  material->name = "font_mat";
  auto techset = std::make_shared<TechsetDesc>();
  techset->name = "ts";
  material->techniqueSet = Ref(techset);
  material->textures = std::make_shared<std::vector<TextureDesc>>();
  material->textures->push_back(TextureDesc{0, Ref(MakeImage("font_img", 4)), nullptr});
  auto font = std::make_shared<FontDesc>();
  font->name = "fonts/test";
  font->material = Ref(material);
  ZoneWriter w;
  w.AddAsset(kFont, [font](StreamWriter &s) { WriteFont(s, *font); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  Sys_LockWrite(&g_dbHashLock);
  // The flags are cleared first so that those read below can only have been set by the marking.
  for (const char *name : {"font_mat"}) DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, name)->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_TECHSET, "ts")->inUse = 0;
  DB_FindXAssetEntry(ASSET_TYPE_IMAGE, "font_img")->inUse = 0;
  xasset_t asset{ASSET_TYPE_FONT, DB_FindXAssetEntry(ASSET_TYPE_FONT, "fonts/test")->asset.header};
  // Only the font is handed over. The material is reached through the font, and the technique set
  // and the image through the material, so a break at the material would show in all three checks.
  Mark_XAsset(&asset);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "font_mat")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_TECHSET, "ts")->inUse);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_IMAGE, "font_img")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}
