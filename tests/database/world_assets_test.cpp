// The renderer's world: plain and run-time arrays, cells and portals, references, vertex buffers.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "gfx/gfx_public.h"
#include "zonewriter/zone_writer_world.h"

using namespace zonewriter;

namespace {
// Asset type number that Content and Load put on the world record. The lookups ask for
// ASSET_TYPE_GFX_MAP, so the two have to stay equal.
constexpr int kGfxMap = 17;

// Builds a world from a GfxMapDesc, sends it through the zone writer and the loader, and gives the
// tests the loaded record to inspect. The device flag and the list of device records are global,
// so SetUp empties the list and TearDown lowers the flag; a test that wants vertex buffers raises
// the flag itself before loading.
class WorldTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    R_ClearDeviceRecords();
  }
  void TearDown() override {
    rendererDeviceExists = 0;
    DatabaseTest::TearDown();
  }
  // Counts up from first, one per byte, so a block that lands at a wrong offset differs from what
  // was written. Values wrap modulo 256; Bytes(88, 100) runs from 100 to 187 and Bytes(40, 1) ends
  // with 40.
  static std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
  }
  static std::shared_ptr<ImageDesc> Image(const std::string &name) {
    auto image = std::make_shared<ImageDesc>();
    image->name = name;
    image->hasLoadDef = false;
    return image;
  }
  static std::shared_ptr<XModelDesc> Model(const std::string &name) {
    auto model = std::make_shared<XModelDesc>();
    model->name = name;
    return model;
  }
  static std::shared_ptr<MaterialDesc> Material(const std::string &name) {
    auto material = std::make_shared<MaterialDesc>();
    material->name = name;
    return material;
  }
  // Returns the zone content before it is put in a container, for tests that count or compare
  // bytes.
  static std::vector<uint8_t> Content(const GfxMapDesc &map) {
    ZoneWriter w;
    w.AddAsset(kGfxMap, [map](StreamWriter &s) { WriteGfxMap(s, map); });
    return w.BuildContent();
  }
  // Writes the same single asset as Content, but in full file form, and gives back the loader's
  // error text; an empty string means the zone loaded. Follow it with UnloadDirect, also after a
  // refused load.
  std::string Load(const GfxMapDesc &map) {
    ZoneWriter w;
    w.AddAsset(kGfxMap, [map](StreamWriter &s) { WriteGfxMap(s, map); });
    return LoadDirect(w.Build());
  }
  // Looks up one fixed name, so a map that a test calls "n" has to be fetched by that test itself.
  static const gfx_map_t *World() {
    return DB_FindXAssetHeader(ASSET_TYPE_GFX_MAP, "maps/mp/w.d3dbsp", false, 0).gfxMap;
  }
  static bool AllZero(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
      if (b[i]) return false;
    return true;
  }
};
}  // namespace

// Fills one world with many kinds of member, loads it and follows the pointers. The keys of plain,
// fields and runtime are byte offsets in the world record; the loaded side finds the same pointer
// at member[offset / 4], since a member takes four bytes.
TEST_F(WorldTest, EveryMemberKindRoundTrips) {
  rendererDeviceExists = 1;
  GfxMapDesc map;
  map.name = "maps/mp/w.d3dbsp";
  map.secondName = "w";
  map.thirdName = "w_third";
  map.plain[20] = Bytes(6, 1);  // three indices
  map.plain[36] = Bytes(8, 10);
  map.skyImage = Ref(Image("sky"), true);
  map.worldImage = map.skyImage;  // by the slot the sky reserved
  auto lightDef = std::make_shared<LightDefDesc>();
  lightDef->name = "light_def";
  lightDef->image = Ref(Image("light_image"));
  map.light = std::make_shared<GfxLightDesc>(GfxLightDesc{Ref(lightDef)});
  map.reflectionProbes = std::vector<AssetRef<ImageDesc>>{Ref(Image("probe0")), {}};
  // The loader gives these members memory, but the zone carries no bytes for them. Their sizes
  // come from counts elsewhere in the record, so changing a count such as the number of cells
  // changes these arrays too.
  map.runtime = {252, 276, 352, 356, 568, 572, 576, 580, 584, 588, 592, 644,
                 656, 668, 692, 696, 720, 724, 728, 740, 732, 744, 736, 748};
  map.plain[260] = Bytes(32, 3);
  map.planes = std::make_shared<std::vector<uint8_t>>(Bytes(40, 50));
  map.plain[272] = Bytes(4, 7);
  auto indices = std::make_shared<std::vector<uint16_t>>(std::vector<uint16_t>{4, 5, 6});
  // inner is not put in map.cells, so a portal has to carry it: cell 0's second portal does, and
  // cell 1's portal must then refer back to the same cell.
  auto inner = std::make_shared<GfxCellDesc>();
  inner->words = std::vector<uint32_t>{77};
  auto cell0 = std::make_shared<GfxCellDesc>(), cell1 = std::make_shared<GfxCellDesc>();
  cell0->trees = std::vector<GfxCellTreeDesc>{{indices}};
  cell0->portals = std::vector<GfxPortalDesc>{{cell1, std::vector<float>{1, 2, 3, 4, 5, 6}}, {inner, {}}};
  cell0->bytes = std::vector<uint8_t>{9, 8, 7};
  cell1->trees = std::vector<GfxCellTreeDesc>{{indices}, {nullptr}};  // the first shares cell 0's indices
  cell1->portals = std::vector<GfxPortalDesc>{{inner, {}}};           // the cell read by cell 0's portal
  map.cells = std::vector<std::shared_ptr<GfxCellDesc>>{cell0, cell1};
  map.lightmaps =
      std::vector<std::pair<AssetRef<ImageDesc>, AssetRef<ImageDesc>>>{{Ref(Image("lm0")), Ref(Image("lm0b"))}};
  // The bounds are 16 bits wide but set as 32-bit words, so a word also covers its neighbour. The
  // words at 310 and 312 overlap in maxs[1], and the one at 312 has to land last for the 7 to
  // stay.
  map.fields[296 + 8 + 2] = 3u;  // mins[1] = 3 (mins[2] 0)
  map.fields[296 + 14] = 0u;     // maxs[0..1] = 0, 7 below
  map.fields[296 + 16] = 7u;     // maxs[1] = 7, maxs[2] = 0
  map.fields[296 + 20] = 1u;     // rowAxis 1: 7 - 3 + 1 rows
  // Two bytes per row: the bounds 3 and 7 on axis 1 give 5 rows, so 10 bytes. This length must
  // follow when the bounds or the axis change.
  map.plain[324] = Bytes(10, 20);
  map.plain[332] = Bytes(3, 30);
  map.plain[340] = Bytes(8, 40);
  map.plain[348] = Bytes(168, 0);
  map.plain[364] = Bytes(56, 60);
  map.materialEntries = std::vector<AssetRef<MaterialDesc>>{Ref(Material("entry0"))};
  map.plain[56] = Bytes(88, 100);  // two vertices
  map.plain[68] = Bytes(5, 200);
  map.worldMaterialA = Ref(Material("matA"));
  map.fields[232] = 1;  // lightCountBase: span 2 - 1 - 1 = 0
  map.fields[712] = 3;
  map.fields[716] = 2;
  map.groups = std::vector<GfxGroupDesc>{{std::vector<uint16_t>{1, 2}, {}}, {{}, std::vector<uint16_t>{3}}};
  // The first region has two hulls, one with 40 bytes (two entries of 20) and one without data;
  // the second region has no hulls. The checks below tell these forms apart by counts and null
  // pointers.
  map.lightRegions =
      std::vector<GfxLightRegionDesc>{{std::vector<std::optional<std::vector<uint8_t>>>{Bytes(40, 1), {}}}, {}};
  map.fields[608] = 2;  // draw block countB
  map.fields[636] = 1;
  map.fields[640] = 5;
  map.plain[672] = Bytes(4, 80);
  map.surfaces = std::vector<AssetRef<MaterialDesc>>{Ref(Material("surf0")), {}};
  map.fields[240] = 1;
  map.plain[684] = Bytes(32, 90);
  map.staticModels = std::vector<AssetRef<XModelDesc>>{Ref(Model("tree"))};
  map.plain[676] = Bytes(28, 5);
  map.fields[704] = 2;
  map.fields[708] = 1;
  map.plain[756] = Bytes(24, 1);
  map.plain[764] = Bytes(12, 2);
  map.plain[772] = Bytes(4, 3);
  map.fields[780] = 5;  // low bits are not part of the size
  map.plain[784] = Bytes(32, 4);
  map.worldMaterialC = Ref(Material("matC"));
  ASSERT_EQ(Load(map), "");
  const gfx_map_t *world = World();
  ASSERT_TRUE(world);
  EXPECT_STREQ(world->secondName, "w");
  EXPECT_STREQ(world->thirdName, "w_third");
  EXPECT_EQ(memcmp(world->member[20 / 4], Bytes(6, 1).data(), 6), 0);
  ASSERT_TRUE(world->skyImage);
  EXPECT_STREQ(world->skyImage->name, "sky");
  EXPECT_EQ(world->worldImage, world->skyImage);
  ASSERT_TRUE(world->light && world->light->def);
  EXPECT_STREQ(world->light->def->name, "light_def");
  EXPECT_STREQ(world->reflectionProbes[0].image->name, "probe0");
  EXPECT_FALSE(world->reflectionProbes[1].image);
  EXPECT_TRUE(AllZero(world->member[252 / 4], 8));
  EXPECT_EQ(memcmp(world->member[268 / 4], Bytes(40, 50).data(), 40), 0);
  ASSERT_TRUE(world->cells);
  const gfx_cell_t &c0 = world->cells[0], &c1 = world->cells[1];
  // Compares addresses, not contents: a copy of cell 1 holding the same data would fail here.
  EXPECT_EQ(c0.portals[0].cell, &world->cells[1]);
  EXPECT_EQ(c0.portals[0].vertexCount, 2);
  EXPECT_EQ(c0.portals[0].vertices[5], 6.0f);
  const gfx_cell_t *read = c0.portals[1].cell;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->wordCount, 1u);
  EXPECT_EQ(read->words[0], 77u);
  EXPECT_EQ(c1.portals[0].cell, read);
  EXPECT_EQ(c1.trees[0].indices, c0.trees[0].indices);
  EXPECT_EQ(c0.trees[0].indices[2], 6);
  EXPECT_FALSE(c1.trees[1].indices);
  EXPECT_EQ(c0.byteCount, 3);
  EXPECT_EQ(c0.bytes[2], 7);
  EXPECT_STREQ(world->lightmaps[0].secondary->name, "lm0b");
  EXPECT_EQ(memcmp(world->member[324 / 4], Bytes(10, 20).data(), 10), 0);
  EXPECT_EQ(memcmp(world->member[348 / 4], Bytes(168, 0).data(), 168), 0);
  EXPECT_STREQ(world->materialEntries[0].material->name, "entry0");
  EXPECT_STREQ(world->worldMaterialA->name, "matA");
  EXPECT_FALSE(world->worldMaterialB);
  // 2 cells: one word of bits per row.
  EXPECT_TRUE(AllZero(world->member[568 / 4], 2 * 4));
  // The light span is 0, yet the pointers must not be null: an array of no elements still counts
  // as present.
  EXPECT_TRUE(world->member[580 / 4] && world->member[584 / 4] && world->member[588 / 4]);
  EXPECT_EQ(world->groups[0].countA, 2);
  EXPECT_EQ(world->groups[1].b[0], 3);
  EXPECT_FALSE(world->groups[1].a);
  ASSERT_EQ(world->lightRegions[0].hullCount, 2u);
  EXPECT_EQ(world->lightRegions[0].hulls[0].count, 2u);
  EXPECT_EQ(world->lightRegions[0].hulls[0].data[39], 40);
  EXPECT_FALSE(world->lightRegions[0].hulls[1].data);
  EXPECT_FALSE(world->lightRegions[1].hulls);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(world->member[668 / 4]) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(world->member[696 / 4]) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(world->member[728 / 4]) % 16, 0u);
  EXPECT_STREQ(world->surfaces[0].material->name, "surf0");
  EXPECT_FALSE(world->surfaces[1].material);
  EXPECT_STREQ(world->staticModels[0].model->name, "tree");
  EXPECT_EQ(memcmp(world->member[784 / 4], Bytes(32, 4).data(), 32), 0);
  EXPECT_STREQ(world->worldMaterialC->name, "matC");
  // Both vertex arrays went to the device, copied whole.
  ASSERT_TRUE(world->vertexData.vb && world->vertexData2.vb);
  const std::vector<uint8_t> *vertices = R_VertexBufferContents(world->vertexData.vb);
  ASSERT_TRUE(vertices);
  EXPECT_EQ(*vertices, Bytes(88, 100));
  EXPECT_EQ(*R_VertexBufferContents(world->vertexData2.vb), Bytes(5, 200));
  // Two created buffers must show two unlocks; a missing one would mean that a buffer stayed
  // locked after its vertices were copied.
  int buffers = 0, unlocks = 0;
  for (const r_device_record_t &r : R_DeviceRecords()) {
    buffers += r.call == "vertex buffer";
    unlocks += r.call == "unlock";
  }
  EXPECT_EQ(buffers, 2);
  EXPECT_EQ(unlocks, 2);

  Sys_LockWrite(&g_dbHashLock);
  const std::pair<xasset_type_t, const char *> marked[] = {
      {ASSET_TYPE_IMAGE, "sky"},       {ASSET_TYPE_IMAGE, "light_image"}, {ASSET_TYPE_LIGHT_DEF, "light_def"},
      {ASSET_TYPE_IMAGE, "probe0"},    {ASSET_TYPE_IMAGE, "lm0"},         {ASSET_TYPE_IMAGE, "lm0b"},
      {ASSET_TYPE_MATERIAL, "entry0"}, {ASSET_TYPE_MATERIAL, "matA"},     {ASSET_TYPE_MATERIAL, "surf0"},
      {ASSET_TYPE_XMODEL, "tree"},     {ASSET_TYPE_MATERIAL, "matC"},
  };
  // The flags are cleared by hand first, so a flag found set afterwards comes from Mark_XAsset.
  // light_image hangs off the light definition and not off the world itself, so its flag shows
  // that marking goes on through referenced assets.
  for (const auto &[type, name] : marked) DB_FindXAssetEntry(type, name)->inUse = 0;
  xasset_t asset{ASSET_TYPE_GFX_MAP, {}};
  asset.header.gfxMap = const_cast<gfx_map_t *>(world);
  Mark_XAsset(&asset);
  // EXPECT lets the loop finish and the lock be released; an ASSERT that failed here would return
  // with the write lock still held.
  for (const auto &[type, name] : marked) EXPECT_TRUE(DB_FindXAssetEntry(type, name)->inUse) << name;
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

// The device flag stays down, so the single 44-byte vertex is reached through data and vb stays
// null. The raw word at 60 is checked apart from vb and must still hold the number from the
// stream.
TEST_F(WorldTest, WithoutADeviceNoBufferIsMadeAndTheBufferFieldKeepsItsStreamValue) {
  GfxMapDesc map;
  map.name = "maps/mp/w.d3dbsp";
  map.plain[56] = Bytes(44, 1);
  map.fields[60] = 0x1234;
  ASSERT_EQ(Load(map), "");
  const gfx_map_t *world = World();
  ASSERT_TRUE(world && world->vertexData.data);
  EXPECT_FALSE(world->vertexData.vb);
  uint32_t stored;
  memcpy(&stored, world->raw + 60, 4);
  EXPECT_EQ(stored, 0x1234u);
  EXPECT_TRUE(R_DeviceRecords().empty());
  UnloadDirect();
}

// Unloading the world gives its vertex buffer back to the device, so map changes leak nothing.
TEST_F(WorldTest, UnloadReleasesTheVertexBuffer) {
  rendererDeviceExists = 1;
  // The count is taken relative to the start, because it is global and other device objects may
  // already be alive.
  const int before = R_LiveDeviceObjectCount();
  GfxMapDesc map;
  map.name = "maps/mp/w.d3dbsp";
  map.plain[56] = Bytes(44, 1);
  ASSERT_EQ(Load(map), "");
  const gfx_map_t *world = World();
  ASSERT_TRUE(world && world->vertexData.vb);
  EXPECT_EQ(R_LiveDeviceObjectCount(), before + 1);
  UnloadDirect();
  EXPECT_EQ(R_LiveDeviceObjectCount(), before);
  int released = 0;
  for (const r_device_record_t &r : R_DeviceRecords()) released += r.call == "release vertex buffer";
  EXPECT_EQ(released, 1);
}

// The run-time arrays take nothing of the stream; a span of 0 lights gives empty arrays.
TEST_F(WorldTest, RunTimeArraysConsumeNothingAndASpanOfZeroIsEmpty) {
  GfxMapDesc map;
  map.name = "n";
  // The span is the word at 236 less the word at 232 less 1: 5 - 4 - 1 = 0. The 9 at 712 sizes the
  // array at 572 instead, six bytes per entry, hence the 54 zero bytes checked below.
  map.fields[232] = 4;
  map.fields[236] = 5;
  map.fields[712] = 9;
  map.runtime = {580, 584, 588, 572};
  // 36 header, 16 script strings, 8 asset list, 800 image, 2 name.
  EXPECT_EQ(Content(map).size(), 36u + 16 + 8 + 800 + 2);
  ASSERT_EQ(Load(map), "");
  const gfx_map_t *world = DB_FindXAssetHeader(ASSET_TYPE_GFX_MAP, "n", false, 0).gfxMap;
  ASSERT_TRUE(world);
  for (size_t offset : {580, 584, 588}) EXPECT_TRUE(world->member[offset / 4]) << offset;
  EXPECT_EQ(world->member[580 / 4], world->member[584 / 4]);  // nothing between them
  EXPECT_TRUE(AllZero(world->member[572 / 4], 54));
  UnloadDirect();
}

// A portal coded -1 reads its 56-byte cell right there, then that cell's own arrays.
TEST_F(WorldTest, PortalCellByteLayout) {
  GfxMapDesc map;
  map.name = "n";
  auto inner = std::make_shared<GfxCellDesc>();
  inner->bytes = std::vector<uint8_t>{0xAB};
  auto outer = std::make_shared<GfxCellDesc>();
  outer->portals = std::vector<GfxPortalDesc>{{inner, std::vector<float>{1, 2, 3}}};
  map.cells = std::vector<std::shared_ptr<GfxCellDesc>>{outer};
  const std::vector<uint8_t> content = Content(map);
  // Builds the stream by hand in reading order: world, name, outer cell, portal, inner cell, the
  // inner cell's byte, and last the portal's vertex. The nested cell and its arrays come before
  // the vertices of the portal that leads to it.
  std::vector<uint8_t> expected(800, 0);
  Put32(expected, 0, kCodeInline);
  Put32(expected, 264, 1);
  Put32(expected, 284, kCodeInline);
  expected.insert(expected.end(), {'n', 0});
  std::vector<uint8_t> cell(56, 0);
  Put32(cell, 32, 1);
  Put32(cell, 36, kCodeInline);
  expected.insert(expected.end(), cell.begin(), cell.end());
  std::vector<uint8_t> portal(68, 0);
  Put32(portal, 32, kCodeInline);
  Put32(portal, 36, kCodeInline);
  portal[40] = 1;
  expected.insert(expected.end(), portal.begin(), portal.end());
  std::vector<uint8_t> innerCell(56, 0);
  innerCell[48] = 1;
  Put32(innerCell, 52, kCodeInline);
  expected.insert(expected.end(), innerCell.begin(), innerCell.end());
  expected.push_back(0xAB);
  const float vertex[3] = {1, 2, 3};
  const uint8_t *v = reinterpret_cast<const uint8_t *>(vertex);
  expected.insert(expected.end(), v, v + 12);
  // Skips the header, script strings and asset list. In the remaining bytes the vertex starts at
  // 800 + 2 + 56 + 68 + 56 + 1 = 983, which is not a multiple of 4, so the alignment check below
  // has something to prove.
  EXPECT_EQ(std::vector<uint8_t>(content.begin() + 36 + 16 + 8, content.end()), expected);
  ASSERT_EQ(Load(map), "");
  const gfx_map_t *world = DB_FindXAssetHeader(ASSET_TYPE_GFX_MAP, "n", false, 0).gfxMap;
  ASSERT_TRUE(world && world->cells[0].portals[0].cell);
  EXPECT_EQ(world->cells[0].portals[0].cell->bytes[0], 0xAB);
  EXPECT_EQ(world->cells[0].portals[0].vertices[2], 3.0f);
  // The vertices follow the inner cell's byte unaligned in the stream, aligned in memory.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(world->cells[0].portals[0].vertices) % 4, 0u);
  UnloadDirect();
}

TEST_F(WorldTest, CorruptCountsAndCodesAreZoneErrors) {
  struct Case {
    const char *what;
    std::function<void(GfxMapDesc &)> build;
  };
  const Case cases[] = {
      {"light grid row axis out of range",
       [](GfxMapDesc &m) {
         // mins and maxs have three components, so axis 3 would index past them.
         m.fields[316] = 3;
         m.plain[324] = {};
       }},
      {"light grid maxs below mins",
       [](GfxMapDesc &m) {
         // On row axis 0 this gives 0 - 5 + 1 = -4 rows.
         m.fields[304] = 5;
         m.plain[324] = {};
       }},
      {"primary lights below the base with a light array",
       [](GfxMapDesc &m) {
         // The span becomes 1 - 3 - 1 = -3, while the inline code at 580 announces an array of
         // that length.
         m.fields[232] = 3;
         m.fields[236] = 1;
         m.fields[580] = kCodeInline;
       }},
      {"cell bits beyond the run-time block",
       [](GfxMapDesc &m) {
         m.fields[264] = 0x7FFFFFF0;
         m.runtime = {568};
       }},
      {"negative cell count for the cell bits",
       [](GfxMapDesc &m) {
         m.fields[264] = 0x80000000u;
         m.runtime = {568};
       }},
      {"cells beyond the block",
       [](GfxMapDesc &m) {
         // 0x10000000 cells of 56 bytes make 0x380000000 bytes, which does not fit in 32 bits.
         m.fields[264] = 0x10000000u;
         m.fields[284] = kCodeInline;
       }},
      {"run-time block product overflow",
       [](GfxMapDesc &m) {
         // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits, so an unchecked product would
         // look like an empty array.
         m.fields[264] = 0x10000;
         m.fields[704] = 0x10000;
         m.runtime = {720};
       }},
      {"shared planes not yet loaded",
       [](GfxMapDesc &m) {
         m.fields[8] = 1;
         m.fields[268] = OffsetCode(4, 0x10000);
       }},
  };
  for (const Case &c : cases) {
    GfxMapDesc map;
    map.name = "n";
    c.build(map);
    const std::string error = Load(map);
    EXPECT_NE(error.find("appears corrupt or unreadable"), std::string::npos) << c.what << ": " << error;
    UnloadDirect();
  }
}

// A chain of portals, each carrying the next cell, deeper than any real world nests.
TEST_F(WorldTest, PortalChainsAreBounded) {
  GfxMapDesc map;
  map.name = "n";
  auto first = std::make_shared<GfxCellDesc>();
  GfxCellDesc *at = first.get();
  // Each new cell is owned by the portal of the cell before it, so the bare pointer at stays valid
  // when next goes out of scope. first owns the whole chain.
  for (int i = 0; i < 400; ++i) {
    auto next = std::make_shared<GfxCellDesc>();
    at->portals = std::vector<GfxPortalDesc>{{next, {}}};
    at = next.get();
  }
  map.cells = std::vector<std::shared_ptr<GfxCellDesc>>{first};
  const std::string error = Load(map);
  EXPECT_NE(error.find("nested too deep"), std::string::npos) << error;
  UnloadDirect();
}
