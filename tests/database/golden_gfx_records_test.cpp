// Golden byte images of the renderer's resource records: images, materials with their technique
// sets, light definitions and fonts, written field by field from the format, loaded through the
// reader and compared with the writer's bytes.
#include <cstring>

#include "database/golden_fixture.h"
#include "gfx/gfx_public.h"
#include "zonewriter/zone_writer_gfx.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kMaterial = 6, kImage = 8, kLightDef = 18, kFont = 20;

class GoldenGfxTest : public GoldenTest {
 protected:
  void SetUp() override {
    GoldenTest::SetUp();
    rendererDeviceExists = 1;
    rendererShaderPath = 0;
    waterDetailShift = 0;
  }
  void TearDown() override {
    GoldenTest::TearDown();
    rendererDeviceExists = 0;
  }
};

// An image record without a load definition: map type, texture 0, name.
void PlainImage(Bytes &g, const char *name) {
  const size_t r = g.Mark();
  g.U8(3);                    // 0 map type: two-dimensional
  g.To(r, 4).U32(kNull);      // 4 texture: none
  g.To(r, 32).U32(kFollows);  // 32 name
  g.Text(name);               // name (walked first)
}
std::shared_ptr<ImageDesc> WriterImage(const std::string &name) {
  auto image = std::make_shared<ImageDesc>();
  image->name = name;
  image->hasLoadDef = false;
  return image;
}
}  // namespace

TEST_F(GoldenGfxTest, ImageLoadDefinitionAndItsAliasSlot) {
  // Block "virtual": the asset array at 0..15, "a" at 16, the texture's alias slot at 20..23.
  Bytes g;
  size_t r = g.Mark();
  g.U8(3);                           // 0 map type
  g.To(r, 4).U32(kFollowsWithSlot);  // 4 texture: a load definition, with an alias slot
  g.To(r, 32).U32(kFollows);         // 32 name
  g.Text("a");                       // name
  g.Zeros(12).U32(4);                // load definition header: resourceSize (at 12) 4
  g.U8(9).U8(8).U8(7).U8(6);         // texture data, in block "temp"
  r = g.Mark();
  g.U8(3);                             // second image: map type
  g.To(r, 4).U32(Code(kVirtual, 20));  // 4 texture: the first image's slot
  g.To(r, 32).U32(kFollows);           // 32 name
  g.Text("b");
  ASSERT_TRUE(Load({{kImage, kFollows}, {kImage, kFollows}}, {}, g));
  const image_t *a = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "a", false, 0).image;
  const image_t *b = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "b", false, 0).image;
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->raw[0], 3);
  EXPECT_TRUE(a->texture);
  EXPECT_EQ(b->texture, a->texture);

  ZoneWriter w;
  auto ia = std::make_shared<ImageDesc>();
  ia->name = "a";
  ia->textureSlot = true;
  ia->textureData = {9, 8, 7, 6};
  auto ib = std::make_shared<ImageDesc>();
  ib->name = "b";
  ib->textureOf = ia;
  w.AddAsset(kImage, [ia](StreamWriter &s) { WriteImage(s, *ia); });
  w.AddAsset(kImage, [ib](StreamWriter &s) { WriteImage(s, *ib); });
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenGfxTest, MaterialsTechniqueSetTexturesAndSharedTables) {
  // Block "virtual" positions: the asset array 0..15; "m1" 16..18; the technique set's alias
  // slot 20..23; "ts" 24..26; the technique 28..35 and its pass 36..55; the vertex shader 56..71,
  // "vs" 72..74, its program 76..79; the argument 80..87 and its literal 88..103; "t" 104..105;
  // the texture table 108..123; "im" 124..126; the constants 128..159 (align 16); the state bits
  // 160..167; "m2" from 168.
  Bytes g;
  size_t r = g.Mark();
  g.U32(kFollows);                        // 0 name
  g.To(r, 91).U8(1);                      // 91 textureCount
  g.U8(1);                                // 92 constantCount
  g.U8(1);                                // 93 stateBitsCount
  g.To(r, 96).U32(kFollowsWithSlot);      // 96 techniqueSet, with an alias slot
  g.U32(kFollows);                        // 100 textureTable
  g.U32(kFollows);                        // 104 constantTable
  g.U32(kFollows);                        // 108 stateBitsTable
  g.Text("m1");                           // name
  r = g.Mark();                           // technique set (248)
  g.U32(kFollows);                        // 0 name
  g.U32(0x77);                            // 4 a plain word
  g.U32(kNull);                           // 8 remappedTechniqueSet
  g.U32(kFollows);                        // 12 techniques[0]
  g.To(r, 248);                           // techniques[1..58]: 0
  g.Text("ts");                           // name
  g.U32(kFollows);                        // technique: 0 name (walked last)
  g.U16(0x10);                            // 4 flags
  g.U16(1);                               // 6 passCount
  g.U32(kNull);                           // pass 0: 0 vertexDecl
  g.U32(kFollows);                        // 4 vertexShader
  g.U32(kNull);                           // 8 pixelShader
  g.U8(1).U8(0).U8(0).U8(0);              // 12..14 the argument counts, 15 plain
  g.U32(kFollows);                        // 16 args
  g.U32(kFollows);                        // vertex shader: 0 name
  g.U32(kNull);                           // 4 prog
  g.U32(kFollows);                        // 8 program
  g.U16(1);                               // 12 programSize (words)
  g.U16(0);                               // 14 shader path
  g.Text("vs");                           // its name
  g.U32(0xC0DE);                          // its program (aligned to 4)
  g.U16(1).U16(3).U32(kFollows);          // args[0]: type 1, dest 3, literalConst follows
  g.F32(1).F32(2).F32(3).F32(4);          // the literal
  g.Text("t");                            // the technique's name
  g.Zeros(7).U8(2).U32(0).U32(kFollows);  // texture entry: 7 semantic 2, 12 image follows
  PlainImage(g, "im");                    // the entry's image
  g.Fill(32, 5);                          // constant (aligned to 16)
  g.Fill(8, 6);                           // state bits
  r = g.Mark();                           // second material
  g.U32(kFollows);                        // 0 name
  g.To(r, 91).U8(1);                      // 91 textureCount
  g.To(r, 96).U32(Code(kVirtual, 20));    // 96 techniqueSet: the first one's alias slot
  g.U32(Code(kVirtual, 108));             // 100 textureTable: the first one's table
  g.To(r, 112);                           // 104, 108: no tables
  g.Text("m2");
  ASSERT_TRUE(Load({{kMaterial, kFollows}, {kMaterial, kFollows}}, {}, g));
  const material_t *m1 = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "m1", false, 0).material;
  const material_t *m2 = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "m2", false, 0).material;
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(m1->textureCount, 1);
  EXPECT_EQ(m1->constantCount, 1);
  EXPECT_EQ(m1->stateBitsCount, 1);
  const techset_t *ts = m1->techniqueSet;
  ASSERT_TRUE(ts);
  EXPECT_STREQ(ts->name, "ts");
  EXPECT_EQ(ts->worldVertFormat, 0x77u);
  EXPECT_EQ(ts->remappedTechniqueSet, ts);
  EXPECT_FALSE(ts->techniques[1]);
  const material_technique_t *t = ts->techniques[0];
  ASSERT_TRUE(t);
  EXPECT_STREQ(t->name, "t");
  EXPECT_EQ(t->flags, 0x10);
  ASSERT_EQ(t->passCount, 1);
  const material_pass_t &pass = t->passes[0];
  EXPECT_FALSE(pass.vertexDecl);
  EXPECT_FALSE(pass.pixelShader);
  ASSERT_TRUE(pass.vertexShader);
  EXPECT_STREQ(pass.vertexShader->name, "vs");
  EXPECT_EQ(pass.vertexShader->programSize, 1);
  EXPECT_EQ(pass.vertexShader->program[0], 0xC0DEu);
  EXPECT_TRUE(pass.vertexShader->prog);
  EXPECT_EQ(pass.perPrimArgCount, 1);
  ASSERT_TRUE(pass.args);
  EXPECT_EQ(pass.args[0].dest, 3);
  EXPECT_EQ(pass.args[0].u.literalConst[3], 4.0f);
  ASSERT_TRUE(m1->textureTable);
  EXPECT_EQ(m1->textureTable[0].semantic, 2);
  ASSERT_TRUE(m1->textureTable[0].u.image);
  EXPECT_STREQ(m1->textureTable[0].u.image->name, "im");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m1->constantTable) % 16, 0u);
  EXPECT_EQ(m1->constantTable[31], 5);
  EXPECT_EQ(m1->stateBitsTable[7], 6);
  EXPECT_EQ(m2->techniqueSet, ts);
  EXPECT_EQ(m2->textureTable, m1->textureTable);
  EXPECT_FALSE(m2->constantTable);

  auto vs = std::make_shared<ShaderDesc>(ShaderDesc{"vs", {0xC0DE}, true, 0});
  PassDesc p;
  p.vertexShader = vs;
  p.perPrimArgCount = 1;
  p.args = {ShaderArgDesc{1, 3, 0, std::make_shared<std::array<float, 4>>(std::array<float, 4>{1, 2, 3, 4})}};
  auto technique = std::make_shared<TechniqueDesc>(TechniqueDesc{"t", 0x10, {p}});
  auto techset = std::make_shared<TechsetDesc>();
  techset->name = "ts";
  techset->worldVertFormat = 0x77;
  techset->techniques[0] = technique;
  auto textures = std::make_shared<std::vector<TextureDesc>>();
  textures->push_back(TextureDesc{2, Ref(WriterImage("im")), nullptr});
  MaterialDesc d1;
  d1.name = "m1";
  d1.techniqueSet = Ref(techset, true);
  d1.textures = textures;
  d1.constants = std::vector<uint8_t>(32, 5);
  d1.stateBits = std::vector<uint8_t>(8, 6);
  MaterialDesc d2;
  d2.name = "m2";
  d2.techniqueSet = Ref(techset, true);
  d2.textures = textures;
  ZoneWriter w;
  w.AddAsset(kMaterial, [d1](StreamWriter &s) { WriteMaterial(s, d1); });
  w.AddAsset(kMaterial, [d2](StreamWriter &s) { WriteMaterial(s, d2); });
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenGfxTest, LightDefinitionNameThenImage) {
  Bytes g;
  g.U32(kFollows);  // 0 name
  g.U32(kFollows);  // 4 image
  g.Zeros(8);       // 8..15 plain
  g.Text("ld");
  PlainImage(g, "li");
  ASSERT_TRUE(Load({{kLightDef, kFollows}}, {}, g));
  const light_def_t *l = DB_FindXAssetHeader(ASSET_TYPE_LIGHT_DEF, "ld", false, 0).lightDef;
  ASSERT_TRUE(l && l->image);
  EXPECT_STREQ(l->image->name, "li");
  EXPECT_EQ(l->image, DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "li", false, 0).image);

  ZoneWriter w;
  LightDefDesc d{"ld", Ref(WriterImage("li"))};
  w.AddAsset(kLightDef, [d](StreamWriter &s) { WriteLightDef(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenGfxTest, FontMaterialsThenGlyphs) {
  Bytes g;
  g.U32(kFollows);  // 0 name
  g.I32(16);        // 4 pixelHeight
  g.I32(1);         // 8 glyphCount
  g.U32(kFollows);  // 12 material
  g.U32(kNull);     // 16 glowMaterial
  g.U32(kFollows);  // 20 glyphs
  g.Text("f");
  NamedRecord(g, 112, "fm");  // the material
  g.Fill(24, 0x3C);           // glyph 0 (aligned to 4)
  ASSERT_TRUE(Load({{kFont, kFollows}}, {}, g));
  const font_t *f = DB_FindXAssetHeader(ASSET_TYPE_FONT, "f", false, 0).font;
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pixelHeight, 16);
  EXPECT_EQ(f->glyphCount, 1);
  ASSERT_TRUE(f->material);
  EXPECT_STREQ(f->material->name, "fm");
  EXPECT_FALSE(f->material->techniqueSet);
  EXPECT_FALSE(f->glowMaterial);
  ASSERT_TRUE(f->glyphs);
  EXPECT_EQ(f->glyphs[23], 0x3C);

  ZoneWriter w;
  auto fm = std::make_shared<MaterialDesc>();
  fm->name = "fm";
  FontDesc d;
  d.name = "f";
  d.material = Ref(fm);
  d.glyphs = std::vector<uint8_t>(24, 0x3C);
  w.AddAsset(kFont, [d](StreamWriter &s) { WriteFont(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenGfxTest, WaterIsReducedOnceAndSharedByOffsetCode) {
  // Block "virtual": the asset array 0..15, "w1" 16..18, its texture table 20..35, the water
  // 36..103, its grids 104..615 and 616..871, "w2" 872..874, the second table 876..891.
  waterDetailShift = 1;
  Bytes g;
  for (const char *name : {"w1", "w2"}) {
    const bool first = name[1] == '1';
    const size_t r = g.Mark();
    g.U32(kFollows);             // 0 name
    g.To(r, 91).U8(1);           // 91 textureCount
    g.To(r, 100).U32(kFollows);  // 100 textureTable
    g.To(r, 112);
    g.Text(name);
    g.Zeros(7).U8(11).U32(0);                      // texture entry: 7 semantic 11 (water)
    g.U32(first ? kFollows : Code(kVirtual, 36));  // 12 water: here, or the first one's
    if (!first) break;
    const size_t w = g.Mark();                                              // the water (68)
    g.To(w, 4).U32(kFollows);                                               // 4 complexGrid
    g.U32(kFollows);                                                        // 8 scalarGrid
    g.I32(16);                                                              // 12 gridM
    g.I32(4);                                                               // 16 gridN
    g.To(w, 64).U32(kNull);                                                 // 64 image
    for (int i = 0; i < 16 * 4; ++i) g.F32(static_cast<float>(i)).F32(-1);  // complexGrid
    for (int i = 0; i < 16 * 4; ++i) g.F32(0.5f);                           // scalarGrid
  }
  ASSERT_TRUE(Load({{kMaterial, kFollows}, {kMaterial, kFollows}}, {}, g));
  const material_t *m1 = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "w1", false, 0).material;
  const material_t *m2 = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "w2", false, 0).material;
  ASSERT_TRUE(m1 && m2 && m1->textureTable && m2->textureTable);
  const material_water_t *water = m1->textureTable[0].u.water;
  ASSERT_TRUE(water);
  EXPECT_EQ(m2->textureTable[0].u.water, water);
  // 16 >> 1 = 8 once, not 4: the offset-coded second use does not reduce it again; 4 >> 1
  // would be 2, and 4 is the least.
  EXPECT_EQ(water->gridM, 8);
  EXPECT_EQ(water->gridN, 4);
  EXPECT_EQ(water->complexGrid[0], 0.0f);
  EXPECT_EQ(water->scalarGrid[63], 0.5f);

  auto shared = std::make_shared<WaterDesc>();
  shared->gridM = 16;
  shared->gridN = 4;
  for (int i = 0; i < 16 * 4; ++i) shared->complexGrid.insert(shared->complexGrid.end(), {float(i), -1.0f});
  shared->scalarGrid.assign(16 * 4, 0.5f);
  ZoneWriter w;
  for (const char *name : {"w1", "w2"}) {
    MaterialDesc d;
    d.name = name;
    d.textures = std::make_shared<std::vector<TextureDesc>>();
    d.textures->push_back(TextureDesc{11, {}, shared});
    w.AddAsset(kMaterial, [d](StreamWriter &s) { WriteMaterial(s, d); });
  }
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenGfxTest, TechniqueSetWithoutTechniquesIsItsImageAndName) {
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);  // 0 name
  g.To(r, 248);     // 4 plain, 8 remapped, 12..244 the 59 techniques: all 0
  g.Text("empty");
  ASSERT_TRUE(Load({{7, kFollows}}, {}, g));
  const techset_t *t = DB_FindXAssetHeader(ASSET_TYPE_TECHSET, "empty", false, 0).techset;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->remappedTechniqueSet, t);
  for (const material_technique_t *technique : t->techniques) EXPECT_FALSE(technique);

  TechsetDesc d;
  d.name = "empty";
  ZoneWriter w;
  w.AddAsset(7, [d](StreamWriter &s) { WriteTechset(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenGfxTest, ImageLoadDefinitionsByDataSizeAndKind) {
  struct Case {
    const char *what;
    uint8_t mapType, byte30;
    uint32_t resourceSize;
    bool texture;  // whether the renderer builds a texture from the definition
  };
  const Case cases[] = {
      {"volume data", 4, 0, 8, true},
      {"no data, an empty texture", 3, 5, 0, true},
      {"no data, from the image file", 3, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes g;
    const size_t r = g.Mark();
    g.U8(c.mapType);            // 0 map type
    g.To(r, 4).U32(kFollows);   // 4 texture: a load definition follows
    g.To(r, 30).U8(c.byte30);   // 30 plain byte the renderer reads
    g.To(r, 32).U32(kFollows);  // 32 name
    g.Text("img");
    g.Zeros(12).U32(c.resourceSize);  // load definition header: 12 resourceSize
    g.Fill(c.resourceSize, 0x77);     // the data: exactly resourceSize bytes (none for 0)
    ASSERT_TRUE(Load({{kImage, kFollows}}, {}, g));
    const image_t *image = DB_FindXAssetHeader(ASSET_TYPE_IMAGE, "img", false, 0).image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->raw[0], c.mapType);
    EXPECT_EQ(image->raw[30], c.byte30);
    EXPECT_EQ(image->texture != nullptr, c.texture);

    ZoneWriter w;
    auto desc = std::make_shared<ImageDesc>();
    desc->name = "img";
    desc->mapType = c.mapType;
    desc->byte30 = c.byte30;
    desc->textureData.assign(c.resourceSize, 0x77);
    w.AddAsset(kImage, [desc](StreamWriter &s) { WriteImage(s, *desc); });
    EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
  }
}
