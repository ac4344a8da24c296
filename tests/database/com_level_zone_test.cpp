// The level loaders of the engine core: which zones they load, with which flags.
#include "fixtures/db_fixture.h"
#include "host/host_public.h"

using zonewriter::ZoneWriter;

namespace {
std::vector<uint8_t> ZoneWithText(const char *reference, const char *text) {
  ZoneWriter w;
  w.AddLocalize(reference, text);
  return w.Build();
}

int ZoneFlags(const char *name) {
  for (const xzone_t &zone : g_zones)
    if (zone.name[0] && !strcmp(zone.name, name)) return zone.flags;
  return -1;
}

bool HasText(const char *reference) {
  return DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, reference, false, 0).localize;
}
}  // namespace

TEST_F(DatabaseTest, LoadingZoneOfAMapIsItsLoadZone) {
  WriteZone("mp_vktest_load", ZoneWithText("LOADING_TIP", "Wait"));
  Com_LoadMapLoadingZone("mp_vktest");
  DB_WaitAndSyncXAssets();  // the caller waits, as the loading screen does
  EXPECT_TRUE(DB_IsZoneLoaded("mp_vktest_load"));
  EXPECT_EQ(ZoneFlags("mp_vktest_load"), 0x20);
  EXPECT_TRUE(HasText("loading_tip"));
}

TEST_F(DatabaseTest, LevelZoneLoadsTheLocalizedZoneThenTheMapsZone) {
  WriteZone("localized_mp_vktest", ZoneWithText("MAP_NAME", "Test map"));
  WriteZone("mp_vktest", ZoneWithText("MAP_RULES", "None"));
  Com_LoadLevelZone("mp_vktest");
  DB_WaitAndSyncXAssets();  // the caller waits, as the loading screen does
  EXPECT_TRUE(DB_IsZoneLoaded("localized_mp_vktest"));
  EXPECT_EQ(ZoneFlags("mp_vktest"), 0x10);
  EXPECT_TRUE(HasText("map_name"));
  EXPECT_TRUE(HasText("map_rules"));
}
