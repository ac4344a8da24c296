// The map and game-type tables from a fast file (the arena raw file, the game-type list and texts),
// the owner-draws that show them (205, 245, 253 and 283 with its two string tables) and the
// loading name of a map.
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_parse.h"
#include "ui/ui_public.h"

using zonewriter::StringTableDesc;
using zonewriter::ZoneWriter;

namespace {

std::string Draw(int ownerDraw) {
  const char *text = UI_ArenaOwnerDrawText(ownerDraw);
  return text ? text : "<null>";
}

void BuildZone(ZoneWriter &w, bool tables) {
  w.AddRawFile("mp/trhafnmaps.arena",
               "{\n map \"mp_demo\"\n longname \"MPUI_DEMO\"\n loadname \"MPUI_DEMO_LOAD\"\n gametype \"dm\"\n}\n"
               "{\n map \"mp_other\"\n longname \"MPUI_OTHER\"\n}\n");
  w.AddRawFile("maps/mp/gametypes/_gametypes.txt", "dm\ntdm\n");
  w.AddRawFile("maps/mp/gametypes/dm.txt", "\"MPUI_DM\" \"MPUI_DM_DESC\"\n");
  w.AddLocalize("MPUI_GAMETYPE_ON_MAP", "&&1 on &&2");
  w.AddLocalize("MPUI_DEMO", "Demo");
  w.AddLocalize("MPUI_DEMO_LOAD", "Loading the demo");
  w.AddLocalize("MPUI_DM", "Deathmatch");
  w.AddLocalize("EXE_ALL", "All");
  if (!tables) return;
  StringTableDesc maps;
  maps.name = "mp/mapsTable.csv";
  maps.columns = 4;
  maps.rows = 1;
  maps.cells = {std::string("mp_demo"), std::string("x"), std::string("y"), std::string("MPUI_DEMO")};
  w.AddStringTable(maps);
  StringTableDesc types;
  types.name = "mp/gametypesTable.csv";
  types.columns = 2;
  types.rows = 1;
  types.cells = {std::string("dm"), std::string("MPUI_DM")};
  w.AddStringTable(types);
}

class ArenaZone : public DatabaseTest {
 protected:
  void Start(bool tables) {
    ZoneWriter w;
    BuildZone(w, tables);
    ASSERT_EQ("", LoadDirect(w.Build()));
    Dvar_RegisterBool("useFastFile", true, 0, "test");
    Loc_RegisterDvars();  // translations on, read from the zone's entries
    // The menus' own dvars, as later cases of the process expect them.
    UI_RegisterMenuDvars();
    Dvar_RegisterInt("ui_netGametype", 0, 0, 30, DVAR_ARCHIVE, "Game type");
    Dvar_RegisterString("ui_mapname", "mp_demo", DVAR_EXTERNAL, "External Dvar");
    Dvar_SetStringByName("ui_mapname", "mp_demo");
    // The level-shot names are interned in the hunk.
    Hunk_Init();
    UI_ClearMenuParseState();
    hunk_ = true;
    uiArenas = {};
    UI_LoadGameTypes();
    UI_LoadArenas();
  }
  void TearDown() override {
    uiArenas = {};
    UI_ClearArenas();
    UI_SetMapZoneCheck(nullptr);
    if (hunk_) {
      UI_ClearMenuParseState();
      Hunk_Clear();
    }
    UnloadDirect();
    DatabaseTest::TearDown();
  }
  bool hunk_ = false;
};

TEST_F(ArenaZone, TablesComeFromTheFastFile) {
  Start(true);
  ASSERT_EQ(uiArenas.gameTypeCount, 2);
  EXPECT_STREQ(uiArenas.gameTypes[0].displayName, "MPUI_DM");
  EXPECT_STREQ(uiArenas.gameTypes[0].description, "MPUI_DM_DESC");
  EXPECT_STREQ(uiArenas.gameTypes[1].displayName, "tdm");  // no text: its name
  EXPECT_EQ(uiArenas.joinGameTypeCount, 3);
  ASSERT_EQ(uiArenas.mapCount, 2);
  EXPECT_EQ(uiArenas.maps[0].typeBits, 1u);
  EXPECT_EQ(uiArenas.maps[1].typeBits, 0xffffffffu);  // no game type: every one
}

TEST_F(ArenaZone, GameTypeOwnerDraws) {
  Start(true);
  struct draw_case_t {
    int ownerDraw;
    const char *dvar;
    int value;
    const char *text;
  } cases[] = {
      {205, "ui_gametype", 0, "Deathmatch"},  {205, "ui_gametype", 9, "All"},
      {245, "ui_netGametype", 0, "Deathmatch"}, {245, "ui_netGametype", 1, "tdm"},
      {253, "ui_joinGametype", 0, "All"},      {253, "ui_joinGametype", 1, "Deathmatch"},
  };
  for (const draw_case_t &c : cases) {
    Dvar_SetIntByName(c.dvar, c.value);
    EXPECT_EQ(Draw(c.ownerDraw), c.text) << c.ownerDraw << " " << c.value;
  }
  // The selected game type's range follows the table; an index at the join count is no row.
  EXPECT_EQ(Dvar_FindVar("ui_netGametype")->domain.integer.max, 1);
  Dvar_SetIntByName("ui_joinGametype", 3);
  EXPECT_EQ(Draw(253), "All");
  EXPECT_EQ(Dvar_GetIntByName("ui_joinGametype"), 0);
  // 205's width is measured on the untranslated name.
  Dvar_SetIntByName("ui_gametype", 0);
  char width[64];
  EXPECT_EQ(UI_ArenaOwnerDrawWidthText(205, width, sizeof(width)), 1);
  EXPECT_STREQ(width, "MPUI_DM");
  EXPECT_EQ(Draw(250), "<null>");
}

TEST_F(ArenaZone, GameTypeOnMapReadsBothTables) {
  Start(true);
  Dvar_SetIntByName("ui_gametype", 0);
  EXPECT_EQ(Draw(283), "Deathmatch on Demo");
  // No row for the map: its half is empty.
  Dvar_SetStringByName("ui_mapname", "mp_nowhere");
  EXPECT_EQ(Draw(283), "Deathmatch on ");
}

TEST_F(ArenaZone, AMissingTableIsAnErrorAndAnEmptyText) {
  Start(false);
  PrintCapture capture;
  EXPECT_EQ(Draw(283), " on ");
  EXPECT_NE(capture.Text().find("Unable to find the lookup table in the fastfile, aborting lookup\n"), std::string::npos);
}

TEST_F(ArenaZone, LoadingNamesFollowTheMapsZone) {
  Start(true);
  static bool exists;
  UI_SetMapZoneCheck([](const char *name) { return exists && std::string(name) == "mp_demo"; });
  exists = true;
  EXPECT_STREQ(UI_GetMapLoadingName("MP_DEMO"), "Loading the demo");
  exists = false;
  EXPECT_STREQ(UI_GetMapLoadingName("mp_demo"), "MPUI_DEMO_LOAD");
  EXPECT_STREQ(UI_GetMapLoadingName("mp_unknown"), "mp_unknown");
  // The default check asks the file system for the zone: none is there.
  UI_SetMapZoneCheck(nullptr);
  EXPECT_STREQ(UI_GetMapLoadingName("mp_demo"), "MPUI_DEMO_LOAD");
}

TEST_F(ArenaZone, ActiveMapsAndTheirPositions) {
  Start(true);
  Dvar_SetIntByName("ui_netGametype", 1);  // tdm: only the map without a game-type list
  EXPECT_EQ(UI_CountActiveMaps(), 1);
  int index = -1;
  EXPECT_STREQ(UI_GetActiveMapName(0, &index), "MPUI_OTHER");
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(UI_GetActiveMapName(1, &index), "");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(UI_GetActiveMapPosition(1), 0);
  EXPECT_EQ(UI_GetActiveMapPosition(0), 0);  // not active
}

}  // namespace
