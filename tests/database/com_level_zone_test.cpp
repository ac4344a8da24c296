// The level loaders of the engine core: which zones they load, with which flags.
#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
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

// A map's name comes from the server: a load zone name too long for a zone is a warning and loads
// nothing (cut at the zone's length it lost its "_load" and became a required zone, whose absence
// ended the database thread and the process); one that just fits still loads.
TEST_F(DatabaseTest, LoadingZoneOfALongMapNameFitsOrIsMissing) {
  const std::string fits(58, 'm');     // its load zone is 63 characters, the longest a zone has
  const std::string tooLong(59, 'm');  // 64
  WriteZone(fits + "_load", ZoneWithText("LOADING_TIP", "Wait"));
  WriteZone(tooLong + "_loa", ZoneWithText("CUT_TIP", "Cut"));  // what the cut name would open
  {
    PrintCapture capture;
    Com_LoadMapLoadingZone(tooLong.c_str());
    DB_WaitAndSyncXAssets();
    EXPECT_NE(capture.Text().find("WARNING: Could not find zone '" + tooLong + "_load'"), std::string::npos)
        << capture.Text();
  }
  EXPECT_EQ(DB_GetLoadedZoneCount(), 0);
  EXPECT_FALSE(HasText("cut_tip"));
  Com_LoadMapLoadingZone(fits.c_str());
  DB_WaitAndSyncXAssets();
  EXPECT_TRUE(DB_IsZoneLoaded((fits + "_load").c_str()));
  EXPECT_TRUE(HasText("loading_tip"));
}

// A required zone's name too long for a zone is the caller's error, raised on its own thread.
TEST_F(DatabaseTest, RequiredZoneNameTooLongIsTheCallersError) {
  const std::string name(64, 'z');
  const xzone_info_t info{name.c_str(), 0x10, 0};
  try {
    RecoveryPoint recovery;
    DB_QueueZones(&info, 1);
    ADD_FAILURE() << "expected the missing-zone error";
  } catch (const com_error_exception_t &) {
    EXPECT_EQ(std::string(Com_GetErrorMessage()), "ERROR: Could not find zone '" + name + "'\n");
    Com_ResetErrorState();
  }
  EXPECT_EQ(DB_GetLoadedZoneCount(), 0);
}
