// The arena infos and the map and game-type tables: info blocks and their limits, zone arenas of
// user maps, game types from loose scripts, active maps and the stepping of the game type.
#include <climits>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_arenas.h"

using namespace menutest;

namespace {

// Exercises the arena and game-type code through the shared uiArenas tables. A test either queues
// files, mounts them as an archive and calls a loader, or fills the tables directly; it then
// checks counts, info strings and the ui_ dvars. Game types have to be in the table before the
// maps are built, because a map's gametype text becomes bits numbered by position in that table.
// The tables and dvars outlive a test, so the fixture resets them around each one.
bool g_zoneExists;
// Ignores the zone name and answers with the flag, so one assignment makes the zones under test
// present or missing.
bool ZoneCheck(const char *) { return g_zoneExists; }

// Adds empty arena tables, a controllable zone check and wide-ranged game-type dvars to the menu
// fixture.
class ArenaTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Hunk_Init();
    UI_ClearArenas();
    uiArenas.gameTypeCount = 0;
    // Set for each test, since a test may leave it false.
    g_zoneExists = true;
    UI_SetUserMapZoneCheck(ZoneCheck);
    for (const char *name : {"ui_netGametype", "ui_gametype", "ui_currentNetMap", "ui_currentMap", "ui_joinGametype"}) {
      if (!Dvar_FindVar(name)) Dvar_RegisterInt(name, 0, 0, 1000, 0, "test");
      // The start-up registers some with a range of one game type: the tables here have more.
      dvar_t *dvar = Dvar_FindVar(name);
      if (dvar->type == DVAR_TYPE_INT) dvar->domain.integer.max = 1000;
      // Zeroed only after the range is widened; dvars persist between tests, so an earlier
      // selection would otherwise carry over.
      Dvar_SetIntByName(name, 0);
    }
  }
  // Undoes SetUp in reverse: the tables are emptied before the hunk is cleared, and the base
  // fixture goes last.
  void TearDown() override {
    UI_SetUserMapZoneCheck(nullptr);
    UI_ClearArenas();
    uiArenas.gameTypeCount = 0;
    Hunk_Clear();
    MenuTest::TearDown();
  }
  // Only queues the file. Nothing can be read from it until Mount packs the queue, so every Write
  // comes before Mount.
  void Write(const std::string &path, const std::string &text) { members_.push_back({path, text}); }
  // The written files become an archive of the search path.
  void Mount() {
    // The whole queue goes into one archive, and the search path is started afterwards so that it
    // picks the archive up.
    box_.WriteBaseArchive(members_, "vk_01.vkd");
    box_.StartSearchPathOnly();
    Dvar_SetBoolByName("useFastFile", false);
  }
  std::vector<vkfixture::ZipMember> members_;
  // Game types named in order (their display names are "<name> shown").
  void GameTypes(const std::vector<std::string> &names) {
    // Replaces any earlier list. A name's position is its game type number and its bit in a map's
    // typeBits: with dm, war, sd, the type sd is number 2 and bit value 4.
    uiArenas.gameTypeCount = 0;
    for (const std::string &name : names) {
      ui_gametype_info_t &type = uiArenas.gameTypes[uiArenas.gameTypeCount++];
      type = {};
      snprintf(type.name, sizeof(type.name), "%s", name.c_str());
      snprintf(type.displayName, sizeof(type.displayName), "%s shown", name.c_str());
    }
  }
};

TEST_F(ArenaTest, InfoBlocksGiveKeysAndValues) {
  const char *infos[UI_MAX_ARENAS];
  PrintCapture capture;
  // The second block's map key has no value on its line, so it reads as <NULL> instead of taking
  // the next line's key. Quotes keep "dm war" together as one value.
  ASSERT_EQ(2, UI_ParseInfos("{\n map mp_a\n longname MPUI_A\n}\n{\n map\n gametype \"dm war\"\n}\n", 8, infos));
  EXPECT_EQ("\\map\\mp_a\\longname\\MPUI_A", std::string(infos[0]));
  EXPECT_EQ("\\map\\<NULL>\\gametype\\dm war", std::string(infos[1]));
  EXPECT_EQ("", capture.Text());

  // Run with a limit of one info. An unclosed block still counts, giving 1, while text that does
  // not start with a brace gives 0.
  struct bad_case_t {
    const char *text;
    int count;
    const char *message;
  } cases[] = {
      {"map mp_a", 0, "Missing { in info file\n"},
      {"{ map mp_a\n", 1, "Unexpected end of info file\n"},
      {"{ map mp_a }\n{ map mp_b }\n", 1, "Max infos exceeded\n"},
  };
  for (const bad_case_t &c : cases) {
    // A fresh capture per case, so a message from the previous case cannot satisfy this one.
    PrintCapture bad;
    EXPECT_EQ(c.count, UI_ParseInfos(c.text, 1, infos)) << c.text;
    EXPECT_NE(std::string::npos, bad.Text().find(c.message)) << c.text;
  }
}

TEST_F(ArenaTest, TheArenaListStopsAt128) {
  std::string text;
  // One block more than the table holds: the extra one is dropped with a warning and the rest are
  // kept.
  for (int i = 0; i < UI_MAX_ARENAS + 1; ++i) text += "{\nmap mp_" + std::to_string(i) + "\n}\n";
  Write("mp/many.arena", text);
  Mount();
  PrintCapture capture;
  UI_LoadArenas();
  EXPECT_EQ(UI_MAX_ARENAS, uiArenas.arenaCount);
  EXPECT_EQ(UI_MAX_ARENAS, uiArenas.mapCount);
  EXPECT_NE(std::string::npos, capture.Text().find("Max infos exceeded\n"));
}

TEST_F(ArenaTest, UserMapZonesBecomeArenas) {
  const char *infos[UI_MAX_ARENAS];
  uiArenas.arenaCount = UI_ParseInfos("{\nmap mp_named\nlongname mp_named\nloadname mp_named\n}\n", 8, infos);
  for (int i = 0; i < uiArenas.arenaCount; ++i) uiArenas.arenaInfos[i] = infos[i];
  const char *names[] = {"mp_test", "mp_test_load", "mp_named", "zz_other", "ui_mp", "mp"};
  // Of the six names only mp_test is added. mp_test_load is a load zone, mp_named already has an
  // arena, and the last three do not start with "mp_". The count goes from 1 to 2.
  UI_AddZoneArenas(names, 6, false);
  ASSERT_EQ(2, uiArenas.arenaCount);
  EXPECT_EQ("map\\mp_test\\longname\\mp_test\\loadname\\mp_test\\gametype\\dm tdm sd sab dom koth twar war sur ctf",
            std::string(uiArenas.arenaInfos[1]));
  g_zoneExists = false;
  const char *missing[] = {"mp_gone"};
  UI_AddZoneArenas(missing, 1, false);
  EXPECT_EQ(2, uiArenas.arenaCount);
  // With the last argument true the names carry a .ff ending, which is cut off for the map name.
  // mp_modmap is added even though g_zoneExists is still false, and mod.ff adds nothing.
  const char *modZones[] = {"mp_modmap.ff", "mod.ff"};
  UI_AddZoneArenas(modZones, 2, true);
  ASSERT_EQ(3, uiArenas.arenaCount);
  EXPECT_EQ("mp_modmap", std::string(Info_ValueForKey(uiArenas.arenaInfos[2], "map")));
}

TEST_F(ArenaTest, MapTableAndActiveMaps) {
  GameTypes({"dm", "war", "sd"});
  Write("mp/maps.arena",
        "{\nmap mp_all\nlongname MPUI_ALL\nloadname MPUI_ALL_LOAD\n}\n"
        "{\nmap mp_dm\nlongname MPUI_DM\ngametype \"DM unknown\"\n}\n"
        "{\nmap \"mp_x +quit\"\nlongname MPUI_BAD\n}\n"
        "{\nmap mp_war\ngametype \"war sd\"\n}\n");
  Mount();
  PrintCapture capture;
  UI_LoadArenas();
  ASSERT_EQ(3, uiArenas.mapCount);  // the map whose name is not plain is skipped
  EXPECT_NE(std::string::npos, capture.Text().find("mp_x +quit"));
  const ui_map_info_t &all = uiArenas.maps[0];
  EXPECT_EQ("MPUI_ALL", std::string(all.mapName));
  EXPECT_EQ("MPUI_ALL_LOAD", std::string(all.loadName));
  EXPECT_EQ("loadscreen_mp_all", std::string(all.levelShotName));
  EXPECT_EQ("loadscreen_mp_all_ig", std::string(all.levelShotInGameName));
  // No gametype key means the map suits every type, so all bits are set.
  EXPECT_EQ(0xFFFFFFFFu, all.typeBits);
  // "DM" matches dm whatever its case, giving bit 0; "unknown" is not in the table and adds no
  // bit.
  EXPECT_EQ(1u, uiArenas.maps[1].typeBits);
  // war is number 1 and sd number 2, so the bits are 2 + 4 = 6.
  EXPECT_EQ(6u, uiArenas.maps[2].typeBits);

  struct active_case_t {
    int type, count, first;
  } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
  // mp_all counts for each type. Type 0 adds mp_dm, types 1 and 2 add mp_war, so each has two maps
  // and the first is always map 0.
  for (const active_case_t &c : cases) {
    Dvar_SetIntByName("ui_netGametype", c.type);
    EXPECT_EQ(c.count, UI_CountActiveMaps()) << c.type;
    EXPECT_TRUE(UI_SelectFirstActiveMap());
    EXPECT_EQ(c.first, Dvar_GetIntByName("ui_currentNetMap"));
  }
  EXPECT_EQ("mp_unknown", std::string(UI_GetMapDisplayName("mp_unknown")));
  EXPECT_EQ("war shown", std::string(UI_GetGameTypeDisplayName("WAR")));
  // koth is not in this table, so the name itself comes back, as for the unknown map above.
  EXPECT_EQ("koth", std::string(UI_GetGameTypeDisplayName("koth")));
}

TEST_F(ArenaTest, NoActiveMapLeavesTheSelectionEmpty) {
  GameTypes({"dm", "war"});
  Write("mp/maps.arena", "{\nmap mp_dm\ngametype dm\n}\n{\nmap mp_dm2\ngametype dm\n}\n");
  Mount();
  UI_LoadArenas();
  Dvar_SetIntByName("ui_netGametype", 1);
  Dvar_SetIntByName("ui_currentNetMap", 1);
  Dvar_SetStringByName("ui_netGametypeName", "war");
  EXPECT_EQ(0, UI_CountActiveMaps());
  PrintCapture capture;
  EXPECT_FALSE(UI_SelectFirstActiveMap());
  EXPECT_NE(std::string::npos, capture.Text().find("No active maps found for gametype 'war'."));
  // A failed selection leaves the dvar as it was, at 1.
  EXPECT_EQ(1, Dvar_GetIntByName("ui_currentNetMap"));
}

TEST_F(ArenaTest, GameTypesFromScriptsStopAt31) {
  // One script too many. The two-digit numbers make name order and number order agree. Only gt00
  // gets a .txt, so the others fall back to defaults.
  for (int i = 0; i < UI_MAX_GAMETYPES + 1; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "gt%02d", i);
    Write(std::string("maps/mp/gametypes/") + name + ".gsc", "main() {}\n");
    if (i == 0) Write(std::string("maps/mp/gametypes/") + name + ".txt", "MPUI_GT_ZERO \"ignored here\"\n");
  }
  Write("maps/mp/gametypes/_util.gsc", "main() {}\n");
  Write("maps/mp/gametypes/bad;name.gsc", "main() {}\n");
  Mount();
  PrintCapture capture;
  UI_LoadGameTypes();
  // The dvar's range follows the table: its greatest value is the last valid index.
  EXPECT_EQ(UI_MAX_GAMETYPES - 1, Dvar_FindVar("ui_netGametype")->domain.integer.max);
  const std::string printed = capture.Text();
  ASSERT_EQ(UI_MAX_GAMETYPES, uiArenas.gameTypeCount);
  // The join list has "All" in front, so it is one longer and game type n sits at n + 1.
  EXPECT_EQ(UI_MAX_GAMETYPES + 1, uiArenas.joinGameTypeCount);
  EXPECT_EQ("All", std::string(uiArenas.joinGameTypes[0].name));
  EXPECT_EQ("", std::string(uiArenas.joinGameTypes[0].displayName));
  EXPECT_NE(std::string::npos, printed.find("Too many game type scripts found! Only loading the first 31\n"));
  EXPECT_NE(std::string::npos, printed.find("menu file not found: maps/mp/gametypes/gt01.txt, using default\n"));
  for (int i = 0; i < uiArenas.gameTypeCount; ++i) {
    EXPECT_NE('_', uiArenas.gameTypes[i].name[0]);
    EXPECT_EQ(nullptr, strchr(uiArenas.gameTypes[i].name, ';'));
  }
  EXPECT_EQ("gt00", std::string(uiArenas.gameTypes[0].name));
  EXPECT_EQ("MPUI_GT_ZERO", std::string(uiArenas.gameTypes[0].displayName));
  // The quoted text on the same line as the display name is not taken as the description.
  EXPECT_EQ("", std::string(uiArenas.gameTypes[0].description));
  EXPECT_EQ("gt01", std::string(uiArenas.gameTypes[1].displayName));
  EXPECT_EQ("MPUI_GT_ZERO", std::string(uiArenas.joinGameTypes[1].displayName));
}

TEST_F(ArenaTest, SteppingTheGameTypes) {
  GameTypes({"t0", "t1", "t2", "t3", "t4"});
  struct step_case_t {
    int key;
    std::vector<int> values;
  } cases[] = {{UI_STEP_KEY_MOUSE1, {3, 4, 1}}, {UI_STEP_KEY_ENTER, {3, 4, 1}}, {UI_STEP_KEY_MOUSE2, {1, 4, 3}}};
  // Types 0 and 2 are passed over. Forward from 1 gives 3, 4, then wraps to 1; backward from 3
  // gives 1, 4, 3.
  for (const step_case_t &c : cases) {
    Dvar_SetIntByName("ui_gametype", c.key == UI_STEP_KEY_MOUSE2 ? 3 : 1);
    for (int expected : c.values) {
      EXPECT_TRUE(UI_CycleGameType(c.key));
      EXPECT_EQ(expected, Dvar_GetIntByName("ui_gametype")) << c.key;
    }
  }

  // The dvars may hold the int's greatest, as the start-up registers them: a step on from it wraps
  // to the first as from the end.
  for (const char *name : {"ui_gametype", "ui_joinGametype"}) Dvar_FindVar(name)->domain.integer.max = INT_MAX;
  Dvar_SetIntByName("ui_gametype", 2147483647);
  EXPECT_TRUE(UI_CycleGameType(UI_STEP_KEY_MOUSE1));
  EXPECT_EQ(1, Dvar_GetIntByName("ui_gametype"));
  Dvar_SetIntByName("ui_gametype", 2147483647);
  EXPECT_TRUE(UI_CycleGameType(UI_STEP_KEY_MOUSE2));
  // A step back from beyond the table just subtracts one; it is not pulled into the table's range.
  EXPECT_EQ(2147483646, Dvar_GetIntByName("ui_gametype"));
  uiArenas.joinGameTypeCount = 3;  // set here: the step of no join types changes nothing
  Dvar_SetIntByName("ui_joinGametype", 2147483647);
  EXPECT_TRUE(UI_CycleJoinGameType(UI_STEP_KEY_MOUSE1));
  // The join list wraps to 0, its "All" entry, where ui_gametype wraps to 1.
  EXPECT_EQ(0, Dvar_GetIntByName("ui_joinGametype"));

  Dvar_SetIntByName("ui_netGametype", 4);
  // This stepping passes over no type at the ends: 4 goes on to 0 and 0 goes back to 4. The type's
  // name is written to ui_netGametypeName along with the number.
  UI_CycleNetGameType(UI_STEP_KEY_MOUSE1);
  EXPECT_EQ(0, Dvar_GetIntByName("ui_netGametype"));
  EXPECT_EQ("t0", std::string(Dvar_GetStringByName("ui_netGametypeName")));
  UI_CycleNetGameType(UI_STEP_KEY_MOUSE2);
  EXPECT_EQ(4, Dvar_GetIntByName("ui_netGametype"));
  EXPECT_EQ("t4", std::string(Dvar_GetStringByName("ui_netGametypeName")));
}

}  // namespace

TEST_F(ArenaTest, LevelShotsAreRegisteredOnceAndFollowTheGame) {
  GameTypes({"dm"});
  static const char *const kInfos[] = {"\\map\\mp_a\\longname\\A", "\\map\\mp_b\\longname\\B"};
  uiArenas.arenaCount = 2;
  for (int i = 0; i < 2; ++i) uiArenas.arenaInfos[i] = kInfos[i];
  // The infos were put in by hand, so the map table has to be built explicitly; UI_LoadArenas
  // fills it in the other tests.
  UI_BuildMapTable();
  ASSERT_EQ(uiArenas.mapCount, 2);
  if (!Dvar_FindVar("cl_ingame")) Dvar_RegisterBool("cl_ingame", false, 0, "test");
  Dvar_SetBoolByName("cl_ingame", false);
  // Material keeps one record per name and the fixture's registerMaterial goes through it, so
  // equal pointers mean equal material names.
  EXPECT_EQ(UI_GetMapLevelShot(1), Material("loadscreen_mp_b"));
  EXPECT_EQ(UI_GetMapLevelShot(7), Material("loadscreen_mp_a"));   // outside the table: map 0
  EXPECT_EQ(UI_GetMapLevelShot(-1), Material("loadscreen_mp_a"));
  Dvar_SetBoolByName("cl_ingame", true);
  EXPECT_EQ(UI_GetMapLevelShot(1), Material("loadscreen_mp_b_ig"));
  Dvar_SetBoolByName("cl_ingame", false);
  UI_ClearArenas();
  EXPECT_EQ(UI_GetMapLevelShot(0), Material("$default"));  // no maps at all
}
