// Golden byte image of the renderer's world, written field by field from the format, loaded
// through the reader and compared with the writer's bytes.
#include "database/golden_fixture.h"
#include "gfx/gfx_public.h"
#include "zonewriter/zone_writer_gfx.h"
#include "zonewriter/zone_writer_world.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kGfxMap = 17;
}  // namespace

TEST_F(GoldenTest, WorldNamesImagesLightCellsPortalsRegionsSurfacesAndRunTimeArrays) {
  rendererDeviceExists = 0;  // no vertex buffers: the walk leaves `vb` alone
  // Block "virtual": the asset array 0..7, "w" 8..9, "w2" 10..12, the indices 14..17, the sky
  // image's alias slot 20..23.
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);                    // 0 name
  g.U32(kFollows);                    // 4 secondName
  g.U32(1);                           // 8 planeCount
  g.U32(0);                           // 12 nodeCount
  g.U32(2);                           // 16 indexCount
  g.U32(kFollows);                    // 20 indices
  g.U32(1);                           // 24 surfaceCount
  g.To(r, 40).U32(kFollowsWithSlot);  // 40 skyImage, with an alias slot
  g.U32(0);                           // 44 plain
  g.U32(kNull);                       // 48 thirdName
  g.U32(1);                           // 52 vertexCount
  g.U32(kFollows);                    // 56 vertexData.data
  g.U32(0x5151);                      // 60 vertexData.vb: a stream value, kept without a device
  g.To(r, 216).U32(kFollows);         // 216 light
  g.To(r, 232).U32(0);                // 232 lightCountBase
  g.U32(1);                           // 236 primaryLightCount: a run-time span of 0
  g.To(r, 244).U32(1);                // 244 probeCount
  g.U32(kFollows);                    // 248 reflectionProbes
  g.U32(kFollows);                    // 252 run time: probeCount * 4 bytes in block "runtime"
  g.To(r, 264).U32(1);                // 264 cellCount (the cell block)
  g.U32(kFollows);                    // 268 planes
  g.To(r, 284).U32(kFollows);         // 284 cells
  g.To(r, 580).U32(kFollows);         // 580 run time: span * 32768 bytes, none here
  g.To(r, 600).U32(kFollows);         // 600 lightRegions
  g.To(r, 680).U32(kFollows);         // 680 surfaces (the draw block's 76)
  g.To(r, 780).U32(0x13);             // 780 byte block size: 16 bytes once the four low bits are cleared
  g.U32(kFollows);                    // 784 its bytes
  g.To(r, 800);
  g.Text("w");
  g.Text("w2");
  g.U16(7).U16(9);  // indices
  {
    const size_t i = g.Mark();  // the sky image
    g.U8(3);                    // 0 map type
    g.To(i, 32).U32(kFollows);  // 32 name (4 texture: 0)
    g.Text("sky");
  }
  {
    const size_t l = g.Mark();            // light (64)
    g.To(l, 60).U32(kFollows);            // 60 def
    g.U32(kFollows).U32(kNull).Zeros(8);  // the light definition: name, no image
    g.Text("ld");
  }
  g.Zeros(12).U32(Code(kVirtual, 20));  // reflectionProbes[0]: 12 image = the sky's slot
  g.Fill(20, 0x21);                     // planes: planeCount * 20
  {
    const size_t c = g.Mark();  // cells[0] (56)
    g.To(c, 32).U32(1);         // 32 portal count
    g.U32(kFollows);            // 36 portals
    g.To(c, 56);
    const size_t p = g.Mark();  // its portal (68)
    g.To(p, 32).U32(kFollows);  // 32 cell: a whole cell follows
    g.U32(kFollows);            // 36 vertices
    g.U8(1);                    // 40 vertex count
    g.To(p, 68);
    const size_t inner = g.Mark();  // the portal's cell
    g.To(inner, 48).U8(2);          // 48 byte count
    g.To(inner, 52).U32(kFollows);  // 52 bytes
    g.U8(0xB1).U8(0xB2);            // its bytes (unaligned)
    g.F32(1).F32(2).F32(3);         // the portal's vertex (aligned to 4)
  }
  g.Fill(44, 0x44);        // vertexData: vertexCount * 44
  g.U32(1).U32(kFollows);  // lightRegions[0]: 0 hull count, 4 hulls
  {
    const size_t h = g.Mark();  // its hull (80)
    g.To(h, 72).U32(1);         // 72 count
    g.U32(kFollows);            // 76 data
    g.Fill(20, 0x55);           // 20 bytes each
  }
  {
    const size_t s = g.Mark();  // surfaces[0] (52)
    g.To(s, 20).U32(kFollows);  // 20 material
    g.To(s, 52);
    NamedRecord(g, 112, "sm");  // the material
  }
  g.Fill(16, 0x66);  // the byte block's bytes
  ASSERT_TRUE(Load({{kGfxMap, kFollows}}, {}, g));
  const gfx_map_t *w = DB_FindXAssetHeader(ASSET_TYPE_GFX_MAP, "w", false, 0).gfxMap;
  ASSERT_TRUE(w);
  EXPECT_STREQ(w->secondName, "w2");
  EXPECT_FALSE(w->thirdName);
  const uint16_t *indices = static_cast<const uint16_t *>(w->member[20 / 4]);
  ASSERT_TRUE(indices);
  EXPECT_EQ(indices[1], 9);
  ASSERT_TRUE(w->skyImage);
  EXPECT_STREQ(w->skyImage->name, "sky");
  ASSERT_TRUE(w->light && w->light->def);
  EXPECT_STREQ(w->light->def->name, "ld");
  ASSERT_TRUE(w->reflectionProbes);
  EXPECT_EQ(w->reflectionProbes[0].image, w->skyImage);
  EXPECT_TRUE(w->member[252 / 4]);
  EXPECT_TRUE(w->member[580 / 4]);
  ASSERT_TRUE(w->cells && w->cells[0].portals);
  EXPECT_EQ(w->cells[0].portalCount, 1u);
  const gfx_portal_t &portal = w->cells[0].portals[0];
  ASSERT_TRUE(portal.cell && portal.cell->bytes);
  EXPECT_EQ(portal.cell->byteCount, 2);
  EXPECT_EQ(portal.cell->bytes[1], 0xB2);
  ASSERT_TRUE(portal.vertices);
  EXPECT_EQ(portal.vertices[2], 3.0f);
  ASSERT_TRUE(w->vertexData.data);
  EXPECT_EQ(w->vertexData.data[43], 0x44);
  EXPECT_FALSE(w->vertexData.vb);
  uint32_t vbField;
  memcpy(&vbField, w->raw + 60, 4);
  EXPECT_EQ(vbField, 0x5151u);
  ASSERT_TRUE(w->lightRegions && w->lightRegions[0].hulls);
  EXPECT_EQ(w->lightRegions[0].hulls[0].data[19], 0x55);
  ASSERT_TRUE(w->surfaces && w->surfaces[0].material);
  EXPECT_STREQ(w->surfaces[0].material->name, "sm");
  const uint8_t *bytes = static_cast<const uint8_t *>(w->member[784 / 4]);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes[15], 0x66);
  EXPECT_FALSE(w->worldMaterialC);

  auto sky = std::make_shared<ImageDesc>();
  sky->name = "sky";
  sky->hasLoadDef = false;
  GfxMapDesc d;
  d.name = "w";
  d.secondName = "w2";
  d.fields = {{8, 1}, {24, 1}, {60, 0x5151}, {236, 1}, {264, 1}, {780, 3}};
  d.plain[20] = {7, 0, 9, 0};
  d.plain[56] = std::vector<uint8_t>(44, 0x44);
  d.plain[784] = std::vector<uint8_t>(16, 0x66);
  d.runtime = {252, 580};
  d.skyImage = Ref(sky, true);
  d.light = std::make_shared<GfxLightDesc>();
  d.light->def = Ref(std::make_shared<LightDefDesc>(LightDefDesc{"ld", {}}));
  d.reflectionProbes = std::vector<AssetRef<ImageDesc>>{Ref(sky, true)};
  d.planes = std::make_shared<std::vector<uint8_t>>(20, 0x21);
  auto inner = std::make_shared<GfxCellDesc>();
  inner->bytes = std::vector<uint8_t>{0xB1, 0xB2};
  auto cell = std::make_shared<GfxCellDesc>();
  cell->portals = std::vector<GfxPortalDesc>{{inner, std::vector<float>{1, 2, 3}}};
  d.cells = std::vector<std::shared_ptr<GfxCellDesc>>{cell};
  GfxLightRegionDesc region;
  region.hulls = std::vector<std::optional<std::vector<uint8_t>>>{std::vector<uint8_t>(20, 0x55)};
  d.lightRegions = std::vector<GfxLightRegionDesc>{region};
  auto sm = std::make_shared<MaterialDesc>();
  sm->name = "sm";
  d.surfaces = std::vector<AssetRef<MaterialDesc>>{Ref(sm)};
  ZoneWriter zw;
  zw.AddAsset(kGfxMap, [d](StreamWriter &s) { WriteGfxMap(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(zw, 1, {}), g.data));
}
