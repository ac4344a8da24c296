// A zone's water texture: the record the zone wrote is a water map of its own. Bound by the back
// end at a new time it is rebuilt from its own grids into its own image, level by level, as a
// loose material's water map is; the image's shape decides which levels it takes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_water.h"
#include "gfx/r_water_maps.h"
#include "zonewriter/zone_writer_gfx.h"

namespace {
using zonewriter::ImageDesc;
using zonewriter::MaterialDesc;
using zonewriter::TextureDesc;
using zonewriter::WaterDesc;

constexpr int kGrid = 8;

// The zone's water image: a dynamic L8 texture of `side` texels with `levels` levels (1 makes it
// one without mipmaps).
std::shared_ptr<ImageDesc> WaterImage(int side, int levels) {
  auto image = std::make_shared<ImageDesc>();
  image->name = "zone_water_img";
  image->byte30 = IMAGE_TRACK_WATER;
  image->defHeader = {static_cast<uint8_t>(levels), 0, static_cast<uint8_t>(side), 0, static_cast<uint8_t>(side), 0,
                      1, 0, R_FMT_L8, 0, 0, 0};
  return image;
}

// An 8 x 8 wave grid whose every cell moves: amplitudes and frequencies of their own.
std::shared_ptr<WaterDesc> Waves(std::shared_ptr<ImageDesc> image) {
  auto water = std::make_shared<WaterDesc>();
  water->gridM = water->gridN = kGrid;
  for (int i = 0; i < kGrid * kGrid; ++i) {
    water->complexGrid.push_back(static_cast<float>(1 + i % 7) * 3.0f);
    water->complexGrid.push_back(static_cast<float>(1 + i % 5) * -2.0f);
    water->scalarGrid.push_back(0.5f + 0.25f * static_cast<float>(i % 11));
  }
  water->image = zonewriter::Ref(std::move(image), true);
  return water;
}

class ZoneWater : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    rendererDeviceExists = 1;
    waterDetailShift = 0;
    savedDevice = imageGlobals.device;
    R_ResetImageGlobals();
    imageGlobals.device = &textures;
    R_ClearZoneWaterSlots();
    Dvar_RegisterBool("r_drawWater", true, 0, "Enable water animation");
    Dvar_RegisterInt("r_picmip_water", 0, 0, 1, 0, "Picmip level of water maps.");
  }
  void TearDown() override {
    if (loaded) UnloadDirect();
    R_ClearZoneWaterSlots();
    R_ResetImageGlobals();
    imageGlobals.device = savedDevice;
    rendererDeviceExists = 0;
    DatabaseTest::TearDown();
  }
  // Loads a zone holding the material "zone_pool" whose one texture is the water record.
  material_water_t *LoadPool(std::shared_ptr<WaterDesc> water) {
    auto material = std::make_shared<MaterialDesc>();
    material->name = "zone_pool";
    material->textures = std::make_shared<std::vector<TextureDesc>>();
    material->textures->push_back(TextureDesc{TEXTURE_SEMANTIC_WATER_MAP, {}, std::move(water)});
    zonewriter::ZoneWriter w;
    w.AddAsset(ASSET_TYPE_MATERIAL, [material](zonewriter::StreamWriter &s) { WriteMaterial(s, *material); });
    EXPECT_EQ(LoadDirect(w.Build()), "");
    loaded = true;
    const material_t *m = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "zone_pool", false, 0).material;
    if (!m || m->textureCount != 1) return nullptr;
    return m->textureTable[0].u.water;
  }
  void Unload() {
    UnloadDirect();
    loaded = false;
    R_ClearZoneWaterSlots();
  }
  const r_recording_texture_device_t::texture_t *Texture(const material_water_t *water) {
    const gfx_image_t *image = Image_FromRecord(water->image);
    return image ? textures.Find(image->texture) : nullptr;
  }
  // What the rebuild makes of the record's grids at a time, level by level (8, 4, 2, 1).
  static std::vector<std::vector<uint8_t>> Rebuilt(const material_water_t *water, float time) {
    static std::vector<std::vector<uint8_t>> levels;
    levels.clear();
    const water_map_t direct = {time, reinterpret_cast<const fft_complex_t *>(water->complexGrid), water->scalarGrid,
                                water->gridM, water->gridN, nullptr};
    R_UpdateWaterImage(&direct, [](void *, int, const uint8_t *bytes, int size) {
      levels.emplace_back(bytes, bytes + size * size);
    }, nullptr);
    return levels;
  }
  static std::vector<uint8_t> Level(const r_recording_texture_device_t::texture_t *t, int level) {
    auto it = t->data.find({0, level});
    return it == t->data.end() ? std::vector<uint8_t>() : it->second;
  }
  static int Locks(const r_recording_texture_device_t::texture_t *t) {
    int n = 0;
    for (const auto &entry : t->locks) n += entry.second;
    return n;
  }
  r_recording_texture_device_t textures;
  r_texture_device_t *savedDevice = nullptr;
  bool loaded = false;
};

TEST_F(ZoneWater, AZoneRecordIsRebuiltFromItsOwnGridsForTheTimeItIsBoundAt) {
  material_water_t *water = LoadPool(Waves(WaterImage(kGrid, 4)));
  ASSERT_NE(water, nullptr);
  ASSERT_EQ(R_WaterMapOfRecord(water), nullptr) << "no loose water map stands for it";
  const auto *texture = Texture(water);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->width, kGrid);

  EXPECT_TRUE(R_BindWaterTexture(water, 1.5f));
  const auto first = Rebuilt(water, 1.5f);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_NE(std::count(first[0].begin(), first[0].end(), 0), kGrid * kGrid) << "the waves show";
  for (int level = 0; level < 4; ++level) EXPECT_EQ(Level(texture, level), first[level]) << level;
  const int afterFirst = Locks(texture);
  EXPECT_FALSE(R_BindWaterTexture(water, 1.5f)) << "the same time";
  EXPECT_EQ(Locks(texture), afterFirst);
  EXPECT_TRUE(R_BindWaterTexture(water, 2.25f));
  const auto second = Rebuilt(water, 2.25f);
  EXPECT_NE(second[0], first[0]) << "the waves moved";
  EXPECT_EQ(Level(texture, 0), second[0]);

  // With water drawing off the time is still stored: on again, the same time waits for a change.
  Dvar_SetBoolByName("r_drawWater", false);
  EXPECT_FALSE(R_BindWaterTexture(water, 3.0f));
  Dvar_SetBoolByName("r_drawWater", true);
  const int whileOff = Locks(texture);
  EXPECT_FALSE(R_BindWaterTexture(water, 3.0f));
  EXPECT_EQ(Locks(texture), whileOff);
  EXPECT_TRUE(R_BindWaterTexture(water, 4.0f));
  EXPECT_EQ(Level(texture, 0), Rebuilt(water, 4.0f)[0]);
}

// The image's shape decides what it takes: one made smaller by r_picmip_water takes the grid's
// smaller levels, one without mipmaps only its top level (the failed level is not locked again),
// one larger than the grid nothing (the reason printed once).
TEST_F(ZoneWater, TheImageTakesTheRebuiltLevelsOfItsOwnSizes) {
  struct Case {
    const char *what;
    int picmip, side, levels;
    std::map<int, int> imageLevelFromGridLevel;  // image level -> rebuilt level
    const char *printedOnce;
  } cases[] = {
      {"a full image", 0, 8, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, nullptr},
      {"made smaller by r_picmip_water", 1, 8, 4, {{0, 1}, {1, 2}, {2, 3}}, nullptr},
      {"no mipmaps", 0, 8, 1, {{0, 0}}, "couldn't lock level 1"},
      {"larger than the grid", 0, 16, 5, {}, "does not fit its 8 x 8 wave grid"},
  };
  for (const Case &c : cases) {
    Dvar_SetIntByName("r_picmip_water", c.picmip);
    material_water_t *water = LoadPool(Waves(WaterImage(c.side, c.levels)));
    ASSERT_NE(water, nullptr) << c.what;
    const auto *texture = Texture(water);
    ASSERT_NE(texture, nullptr) << c.what;
    std::string printed;
    for (float time : {1.0f, 2.0f}) {
      PrintCapture capture;
      R_BindWaterTexture(water, time);
      printed += capture.Text();
      const auto rebuilt = Rebuilt(water, time);
      for (int level = 0; level < texture->levels; ++level) {
        auto it = c.imageLevelFromGridLevel.find(level);
        EXPECT_EQ(Level(texture, level), it == c.imageLevelFromGridLevel.end() ? std::vector<uint8_t>() : rebuilt[it->second])
            << c.what << ": image level " << level << " at " << time;
      }
    }
    if (c.printedOnce) {
      const size_t at = printed.find(c.printedOnce);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << printed;
      EXPECT_EQ(printed.find(c.printedOnce, at + 1), std::string::npos) << c.what << " printed twice: " << printed;
    } else {
      EXPECT_EQ(printed, "") << c.what;
    }
    Unload();
  }
}

// Records without a grid the rebuild takes or without an image are left alone; past sixteen
// records the next is refused with one error until a map load lets the slots go.
TEST_F(ZoneWater, BadRecordsAreLeftAloneAndTheSlotsAreBounded) {
  static float complexGrid[2 * 64 * 64];
  static float scalarGrid[64 * 64];
  image_t image{};
  const auto Record = [&](int m, int n, bool withImage) {
    material_water_t r{};
    r.complexGrid = complexGrid;
    r.scalarGrid = scalarGrid;
    r.gridM = m;
    r.gridN = n;
    r.image = withImage ? &image : nullptr;
    return r;
  };
  // Water drawing off: the binds only store their times.
  Dvar_SetBoolByName("r_drawWater", false);
  material_water_t bad[] = {Record(8, 8, false), Record(8, 4, true), Record(6, 6, true), Record(128, 128, true),
                            Record(0, 0, true)};
  for (material_water_t &r : bad) EXPECT_FALSE(R_BindWaterTexture(&r, 1.0f)) << r.gridM << " x " << r.gridN;
  Dvar_SetBoolByName("r_drawWater", true);
  for (material_water_t &r : bad) EXPECT_FALSE(R_BindWaterTexture(&r, 2.0f)) << r.gridM << " x " << r.gridN;

  std::vector<material_water_t> records(MAX_ZONE_WATER_RECORDS + 2, Record(8, 8, true));
  Dvar_SetBoolByName("r_drawWater", false);
  for (int i = 0; i < MAX_ZONE_WATER_RECORDS; ++i) EXPECT_GE(R_ZoneWaterSlot(&records[i]), 0) << i;
  EXPECT_EQ(R_ZoneWaterSlot(&records[3]), R_ZoneWaterSlot(&records[3])) << "a record keeps its slot";
  PrintCapture capture;
  EXPECT_EQ(R_ZoneWaterSlot(&records[MAX_ZONE_WATER_RECORDS]), -1);
  EXPECT_EQ(R_ZoneWaterSlot(&records[MAX_ZONE_WATER_RECORDS + 1]), -1);
  const std::string text = capture.Text();
  const std::string error = "map uses more than 16 waterMap textures";
  EXPECT_NE(text.find(error), std::string::npos) << text;
  EXPECT_EQ(text.find(error, text.find(error) + 1), std::string::npos) << "once: " << text;
  R_ClearZoneWaterSlots();
  EXPECT_GE(R_ZoneWaterSlot(&records[MAX_ZONE_WATER_RECORDS]), 0) << "after a map load";
}
}  // namespace
