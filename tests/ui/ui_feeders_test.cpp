// The game's feeders over their least lists: server cells from info strings (with the hardware
// icons and the level shot), status lines, the friends lists and their selection dvars, the feeders
// without rows, the selection follow-up and the row colours.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

using namespace menutest;

namespace {

class FeederTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    UI_ClearFeederLists();
    CL_LeastFeeders_Clear();
    CL_LeastFeeders_Install();
    // The local source, as in a process of its own: an earlier case may leave the friends source,
    // whose rows show their friend instead of the map.
    if (Dvar_FindVar("ui_netSource")) Dvar_SetIntByName("ui_netSource", 0);
    menu_ = AddMenu("browser");
    item_ = AddItem(menu_, "list", ITEM_TYPE_LISTBOX, {0, 0, 200, 82, 0, 0});
    box_.elementHeight = 16;
    item_->typeData.listBox = &box_;
  }
  void TearDown() override {
    UI_ClearFeederLists();
    CL_LeastFeeders_Clear();
    uiArenas.mapCount = 0;
    MenuTest::TearDown();
  }
  std::string Text(float feeder, int row, int column, std::string *material = nullptr) {
    material_t *m = reinterpret_cast<material_t *>(1);
    const std::string text = UI_Feeder_GetItemText(0, item_, feeder, row, column, &m);
    if (material) *material = m ? m->name : "";
    else EXPECT_EQ(nullptr, m);
    return text;
  }
  static void SetInt(const char *name, int value) {
    if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
    else Dvar_RegisterInt(name, value, INT32_MIN, INT32_MAX, 0, "test");
  }
  menu_def_t *menu_ = nullptr;
  item_def_t *item_ = nullptr;
  listbox_def_t box_{};
};

const char kServer[] =
    "\\hostname\\A host name that runs well past its thirty-seven letters\\addr\\10.0.0.2:28960"
    "\\mapname\\MP_Crash\\clients\\5\\sv_maxclients\\18\\gametype\\war\\pswrd\\1\\hw\\2\\voice\\1\\pure\\0"
    "\\mod\\0\\ping\\0";

}  // namespace

TEST_F(FeederTest, ServerCellsFromTheInfoString) {
  CL_LeastFeeders_AddServer(kServer, false);
  CL_LeastFeeders_AddServer("\\hostname\\Answered\\ping\\64\\gametype\\\\mod\\1\\hw\\4", true);
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_SERVERS));
  struct cell_case_t {
    int row, column;
    const char *text;
  };
  const cell_case_t cases[] = {
      {0, 0, "X"},  {0, 2, "10.0.0.2:28960"},  // not answered: the address
      {0, 3, "MP_Crash"}, {0, 4, "5 (18)"}, {0, 5, "war"}, {0, 6, "X"}, {0, 7, ""}, {0, 8, "X"},
      {0, 10, "..."},  // no answer yet
      {1, 0, ""},   {1, 2, "Answered"}, {1, 5, "?"}, {1, 8, ""}, {1, 10, "64"}, {0, 9, ""}, {2, 2, ""},
  };
  for (const cell_case_t &c : cases) EXPECT_EQ(c.text, Text(FEEDER_SERVERS, c.row, c.column)) << c.row << " " << c.column;
  // A remote host name is cut to its column's 37 letters.
  CL_LeastFeeders_Clear();
  CL_LeastFeeders_AddServer(kServer, true);
  EXPECT_EQ(std::string("A host name that runs well past its thirty-seven letters").substr(0, 37),
            Text(FEEDER_SERVERS, 0, 2));
  EXPECT_EQ(0, UI_Feeder_GetCount(0, 2.5f));
  EXPECT_EQ("", Text(2.5f, 0, 2));
}

// The friends source shows whose server a row is instead of its map.
TEST_F(FeederTest, FriendsSourceShowsTheFriendOfEachRow) {
  for (int i = 0; i < 3; ++i) CL_LeastFeeders_AddServer(kServer, true);
  uiFeederLists.friends = {{"ann", false, false, {}}, {"bob", false, false, {}}};
  uiServerList.friendOfRow[0] = 1;
  uiServerList.friendOfRow[1] = 0;
  uiServerList.friendOfRow[2] = 7;  // a friend the list no longer holds
  SetInt("ui_netSource", 3);
  EXPECT_EQ("bob", Text(FEEDER_SERVERS, 0, 3));
  EXPECT_EQ("ann", Text(FEEDER_SERVERS, 1, 3));
  EXPECT_EQ("", Text(FEEDER_SERVERS, 2, 3));
  EXPECT_EQ("5 (18)", Text(FEEDER_SERVERS, 0, 4));  // the other columns stay the server's
  SetInt("ui_netSource", 1);
  EXPECT_EQ("MP_Crash", Text(FEEDER_SERVERS, 0, 3));
  SetInt("ui_netSource", 0);
  memset(uiServerList.friendOfRow, 0, 3);
}

TEST_F(FeederTest, HardwareIconsByTheHwValue) {
  struct icon_case_t {
    const char *hw;
    const char *material;
  };
  const icon_case_t cases[] = {
      {"0", "server_hardware_unknown"},         {"1", "server_hardware_linux_dedicated"},
      {"2", "server_hardware_win_dedicated"},   {"3", "server_hardware_mac_dedicated"},
      {"4", ""},                                {"5", ""},
      {"6", "server_hardware_win_listen"},      {"7", "server_hardware_mac_listen"},
      {"8", ""},                                {"9", ""},
      {"10", ""},                               {"-1", ""},
  };
  for (const icon_case_t &c : cases) {
    CL_LeastFeeders_Clear();
    CL_LeastFeeders_AddServer((std::string("\\hw\\") + c.hw).c_str(), true);
    std::string material;
    EXPECT_EQ("", Text(FEEDER_SERVERS, 0, 1, &material));
    EXPECT_EQ(c.material, material) << c.hw;
  }
}

TEST_F(FeederTest, SelectedServerRegistersOnlyPlainLevelShots) {
  struct shot_case_t {
    const char *map;
    const char *shot;
  };
  const shot_case_t cases[] = {
      {"MP_Crash", "levelshots/mp_crash"},
      {"mp_backlot2", "levelshots/mp_backlot2"},
      {"../../config", "$default"},
      {"mp_crash/x", "$default"},
      {"", "$default"},
  };
  for (const shot_case_t &c : cases) {
    CL_LeastFeeders_Clear();
    CL_LeastFeeders_AddServer((std::string("\\mapname\\") + c.map).c_str(), true);
    UI_Feeder_Select(0, FEEDER_SERVERS, 0);
    EXPECT_EQ(0, uiFeederLists.selectedServer);
    ASSERT_NE(nullptr, uiFeederLists.levelShot);
    EXPECT_STREQ(c.shot, uiFeederLists.levelShot->name) << c.map;
  }
  // Without rows a selection changes nothing.
  CL_LeastFeeders_Clear();
  UI_Feeder_Select(0, FEEDER_SERVERS, 3);
  EXPECT_EQ(0, uiFeederLists.selectedServer);
}

TEST_F(FeederTest, ServerSelectionKeepsItsPlaceOnScreen) {
  for (int i = 0; i < 20; ++i) CL_LeastFeeders_AddServer("\\hostname\\s", true);
  item_->special = FEEDER_SERVERS;
  box_.startPos[0] = 4;
  box_.endPos[0] = 8;
  item_->cursorPos[0] = 6;
  uiFeederLists.selectedServer = 9;  // the list re-sorted: the selection moved 3 down
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(9, item_->cursorPos[0]);
  EXPECT_EQ(7, box_.startPos[0]);
  EXPECT_EQ(11, box_.endPos[0]);
  uiFeederLists.selectedServer = 19;
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(15, box_.startPos[0]);  // at most the list's maximum start
  // A selection the list dropped leaves no row highlighted, whatever row the cursor was on.
  uiFeederLists.selectedServer = -1;
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(-1, item_->cursorPos[0]);
  CL_LeastFeeders_Clear();
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(-1, item_->cursorPos[0]);
}

TEST_F(FeederTest, StatusLinesTranslateReferences) {
  uiFeederLists.statusLines = {{"@EXE_YES", "plain", "@", "3"}, {"short"}};
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_SERVERSTATUS));
  EXPECT_EQ("Yes", Text(FEEDER_SERVERSTATUS, 0, 0));
  EXPECT_EQ("plain", Text(FEEDER_SERVERSTATUS, 0, 1));
  EXPECT_EQ("3", Text(FEEDER_SERVERSTATUS, 0, 3));
  EXPECT_EQ("", Text(FEEDER_SERVERSTATUS, 0, 4));
  EXPECT_EQ("", Text(FEEDER_SERVERSTATUS, 1, 2));  // a line with fewer columns
  EXPECT_EQ("", Text(FEEDER_SERVERSTATUS, 5, 0));
  UI_Feeder_Select(0, FEEDER_SERVERSTATUS, 1);  // nothing happens
}

TEST_F(FeederTest, FeedersWithoutRows) {
  uiFeederLists.mods = {{"m", ""}};
  uiFeederLists.profiles = {"p"};
  CL_LeastFeeders_AddServer("\\hostname\\s", true);
  const float empty[] = {29, 39, 45, 2.5f, 9.5f, 50, 51, 53, 54, 56, 57, 58, 59, 60, 61, 1000};
  for (float feeder : empty) {
    EXPECT_EQ(0, UI_Feeder_GetCount(0, feeder)) << feeder;
    EXPECT_EQ("", Text(feeder, 0, 0)) << feeder;
  }
}

TEST_F(FeederTest, FriendsRowsAndTheirSelection) {
  uiFeederLists.friends = {{"ann", true, false, {}}, {"bob", false, true, {}}, {"cid", false, true, {}}};
  uiFeederLists.friends[1].columns[3] = "online";
  uiFeederLists.friends[2].columns[0] = "cid invites";
  uiFeederLists.sentRequests = {"dee", "eve"};
  uiFeederLists.receivedRequests = {"fay"};
  EXPECT_EQ(5, UI_Feeder_GetCount(0, FEEDER_FRIENDS));
  UI_Feeder_Select(0, FEEDER_FRIENDS, 7);  // past the 5 rows
  EXPECT_EQ(0, Dvar_GetIntByName("ui_friendSelectedInd"));
  UI_Feeder_Select(0, FEEDER_FRIENDS, 4);  // a sent request is a row too
  EXPECT_EQ(4, Dvar_GetIntByName("ui_friendSelectedInd"));
  EXPECT_EQ("ann", Text(FEEDER_FRIENDS, 0, 0));
  EXPECT_EQ("online", Text(FEEDER_FRIENDS, 1, 3));
  EXPECT_EQ("eve", Text(FEEDER_FRIENDS, 4, 0));
  EXPECT_EQ("", Text(FEEDER_FRIENDS, 4, 1));
  // The invited mark shows on the invitation screen only.
  Dvar_SetBool(Dvar_RegisterBool("ui_inviteScreen", true, 0, "test"), true);
  std::string material;
  EXPECT_EQ("", Text(FEEDER_FRIENDS, 0, 1, &material));
  EXPECT_EQ("menu_icon_invite_small", material);
  EXPECT_EQ("", Text(FEEDER_FRIENDS, 1, 1, &material));
  EXPECT_EQ("", material);
  // Received requests and invitations.
  EXPECT_EQ(1, UI_Feeder_GetCount(0, FEEDER_PENDINGFRIENDS));
  EXPECT_EQ("fay", Text(FEEDER_PENDINGFRIENDS, 0, 0));
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_INVITES));
  EXPECT_EQ("cid invites", Text(FEEDER_INVITES, 1, 0));
  UI_Feeder_Select(0, FEEDER_INVITES, 1);
  EXPECT_EQ(1, Dvar_GetIntByName("ui_inviteSelectedInd"));
  UI_Feeder_Select(0, FEEDER_PENDINGFRIENDS, -3);
  EXPECT_EQ(0, Dvar_GetIntByName("ui_friendPendingSelectedInd"));
}

TEST_F(FeederTest, FriendsSelectionFollowUp) {
  uiFeederLists.friends = {{"ann", false, false, {}}, {"bob", false, false, {}}};
  struct follow_case_t {
    float feeder;
    const char *dvar;
    int value, cursor;
  };
  const follow_case_t cases[] = {
      {FEEDER_FRIENDS, "ui_friendSelectedInd", 1, 1},
      {FEEDER_FRIENDS, "ui_friendSelectedInd", -4, 0},
      {FEEDER_PENDINGFRIENDS, "ui_friendPendingSelectedInd", 2, 2},
      {FEEDER_INVITES, "ui_inviteSelectedInd", -1, 0},
  };
  for (const follow_case_t &c : cases) {
    item_->special = c.feeder;
    SetInt(c.dvar, c.value);
    item_->cursorPos[0] = 9;
    UI_Feeder_UpdateSelection(item_, 0);
    EXPECT_EQ(c.cursor, item_->cursorPos[0]) << c.dvar;
  }
  // Asking for a text while the selection is -1 first selects row 0.
  SetInt("ui_friendSelectedInd", -1);
  Text(FEEDER_FRIENDS, 1, 0);
  EXPECT_EQ(0, Dvar_GetIntByName("ui_friendSelectedInd"));
}

TEST_F(FeederTest, MapsPlayersModsAndProfiles) {
  // Maps 3 and 7 of the table play the current game type (another case may have left its dvar
  // read-only at another value).
  SetInt("ui_netGametype", 1);
  const int type = Dvar_GetIntByName("ui_netGametype");
  ASSERT_TRUE(type >= 0 && type < 31);
  uiArenas.mapCount = 8;
  for (int i = 0; i < 8; ++i) {
    uiArenas.maps[i] = {};
    snprintf(uiArenas.maps[i].mapName, sizeof(uiArenas.maps[i].mapName), "Map %d", i);
    uiArenas.maps[i].typeBits = i == 3 || i == 7 ? 1u << type : 1u << (type + 1);
  }
  uiArenas.maps[7].levelShotName = "loadscreen_seven";
  uiArenas.maps[7].levelShotInGameName = "loadscreen_seven_ig";
  SetInt("ui_currentMap", 0);
  SetInt("ui_currentNetMap", 0);
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_MAPS));
  EXPECT_EQ("Map 7", Text(FEEDER_MAPS, 1, 0));
  EXPECT_EQ("", Text(FEEDER_MAPS, 2, 0));
  UI_Feeder_Select(0, FEEDER_MAPS, 1);
  EXPECT_EQ(7, Dvar_GetIntByName("ui_currentMap"));
  EXPECT_EQ(7, Dvar_GetIntByName("ui_currentNetMap"));
  item_->special = FEEDER_MAPS;
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(1, item_->cursorPos[0]);
  SetInt("ui_currentNetMap", 5);  // not an active map
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(0, item_->cursorPos[0]);
  // The rows' pictures are the maps' level shots (the default one without a name).
  ASSERT_NE(nullptr, UI_Feeder_MapPicture(1));
  EXPECT_STREQ("loadscreen_seven", UI_Feeder_MapPicture(1)->name);
  ASSERT_NE(nullptr, UI_Feeder_MapPicture(0));
  EXPECT_STREQ("$default", UI_Feeder_MapPicture(0)->name);
  EXPECT_EQ(nullptr, UI_Feeder_MapPicture(2));
  uiArenas.mapCount = 0;

  uiFeederLists.playerNames = {"one", "two"};
  uiFeederLists.playerClients = {4, 9};
  uiFeederLists.lastPlayerListBuild = Sys_Milliseconds();  // built just now: kept as set
  CL_LeastFeeders_SetMuted(9, true);
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_PLAYER_LIST));
  EXPECT_EQ("two", Text(FEEDER_PLAYER_LIST, 1, 0));
  EXPECT_EQ("two", Text(FEEDER_MUTELIST, 1, 1));
  EXPECT_EQ("MP_MUTED", Text(FEEDER_MUTELIST, 1, 0));  // no translation in this fixture
  EXPECT_EQ("", Text(FEEDER_MUTELIST, 0, 0));
  UI_Feeder_Select(0, FEEDER_MUTELIST, 1);
  EXPECT_EQ(1, uiFeederLists.selectedPlayer);

  uiFeederLists.mods = {{"folder", ""}, {"other", "Described"}};
  EXPECT_EQ("folder", Text(FEEDER_MODS, 0, 0));
  EXPECT_EQ("Described", Text(FEEDER_MODS, 1, 0));
  UI_Feeder_Select(0, FEEDER_MODS, 1);
  EXPECT_EQ(1, uiFeederLists.selectedMod);

  uiFeederLists.profiles = {"alpha", "beta"};
  UI_Feeder_Select(0, FEEDER_PLAYERPROFILES, 1);
  EXPECT_STREQ("beta", Dvar_GetVariantStringByName("ui_playerProfileSelected"));
  UI_Feeder_Select(0, FEEDER_PLAYERPROFILES, 2);  // not a row: unchanged
  EXPECT_STREQ("beta", Dvar_GetVariantStringByName("ui_playerProfileSelected"));
}

TEST_F(FeederTest, RowColours) {
  const float fore[4] = {0.9f, 0.8f, 0.7f, 1}, disable[4] = {0.2f, 0.2f, 0.2f, 1};
  memcpy(item_->window.foreColor, fore, sizeof(fore));
  memcpy(box_.disableColor, disable, sizeof(disable));
  struct colour_case_t {
    bool focus, selected;
    float feeder;
    float red;
  };
  const colour_case_t cases[] = {
      {false, false, FEEDER_MODS, 0.2f}, {false, true, FEEDER_MODS, 0.2f}, {false, true, 30, 0.9f},
      {false, false, 30, 0.2f},          {true, false, FEEDER_MODS, 0.9f},
  };
  for (const colour_case_t &c : cases) {
    item_->special = c.feeder;
    if (c.focus) item_->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
    else item_->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
    float color[4] = {0.5f, 0.5f, 0.5f, 1};
    UI_Feeder_GetRowColor(&uiInfoArray, color, item_, 0, c.selected);
    EXPECT_FLOAT_EQ(c.red, color[0]) << c.focus << c.selected << c.feeder;
  }
  // Not a list box: the error, the colour left alone.
  item_def_t *text = AddItem(menu_, "text", ITEM_TYPE_TEXT);
  float color[4] = {0.5f, 0.5f, 0.5f, 1};
  UI_Feeder_GetRowColor(&uiInfoArray, color, text, 0, true);
  EXPECT_FLOAT_EQ(0.5f, color[0]);
}

namespace {

// The client's names as the player list reads them.
const char *g_serverInfo = "";
std::vector<std::string> g_names(64);

}  // namespace

TEST_F(FeederTest, PlayerListRebuiltFromTheClientEveryThreeSeconds) {
  g_serverInfo = "\\sv_maxclients\\4";
  g_names.assign(64, "");
  g_names[1] = "^1Red^7Name\x01";
  g_names[3] = std::string(40, 'x');
  g_names[5] = "beyond the server's clients";
  uiClient.serverInfoString = [] { return g_serverInfo; };
  uiClient.clientNameWithClan = [](int client, char *buffer, int size) {
    snprintf(buffer, static_cast<size_t>(size), "%s", g_names[static_cast<size_t>(client)].c_str());
    return !g_names[static_cast<size_t>(client)].empty();
  };
  ASSERT_EQ(2, UI_Feeder_GetCount(0, FEEDER_PLAYER_LIST));
  EXPECT_EQ("RedName", Text(FEEDER_PLAYER_LIST, 0, 0));
  EXPECT_EQ(std::string(31, 'x'), Text(FEEDER_PLAYER_LIST, 1, 0));
  EXPECT_EQ((std::vector<int>{1, 3}), uiFeederLists.playerClients);
  // Within three seconds of the build the list stays as it was.
  g_names[0] = "newcomer";
  EXPECT_EQ(2, UI_Feeder_GetCount(0, FEEDER_MUTELIST));
  uiFeederLists.lastPlayerListBuild -= 3000;
  EXPECT_EQ(3, UI_Feeder_GetCount(0, FEEDER_MUTELIST));
  EXPECT_EQ("newcomer", Text(FEEDER_MUTELIST, 0, 1));
}

namespace {

// The client's squad lists as the squad feeders read them: 0 players by squad, 1 members, 2 squads.
struct fake_squad_row_t {
  std::string text;
  int clientNum, squadID, leader;
};
std::vector<fake_squad_row_t> g_squadLists[3];
std::vector<int> g_builds;  // list * 1000 + squad id, per build
std::vector<bool> g_headers;  // shown rows of the squad list boxes: true for a header
int g_highlightClient = -1, g_highlightSquad = -1;
int g_playerSquad = 0;
bool g_inviteHeld = false;

void InstallFakeSquads() {
  for (auto &list : g_squadLists) list.clear();
  g_builds.clear();
  g_headers.clear();
  g_highlightClient = g_highlightSquad = -1;
  g_playerSquad = 0;
  g_inviteHeld = false;
  uiClient.buildSquadList = [](int, int list, int squad) { g_builds.push_back(list * 1000 + squad); };
  uiClient.squadListRow = [](int list, int row, ui_squad_row_t *out) {
    if (list < 0 || list > 2 || row < 0 || row >= static_cast<int>(g_squadLists[list].size())) return false;
    const fake_squad_row_t &r = g_squadLists[list][static_cast<size_t>(row)];
    *out = {r.text.c_str(), r.clientNum, r.squadID, r.leader};
    return true;
  };
  uiClient.squadListCount = [](int list) { return static_cast<int>(g_squadLists[list].size()); };
  uiClient.squadMemberInviteTest = [](int row) { return row == 1; };
  uiClient.squadInviteTest = [](int row) { return row == 0; };
  uiClient.isClientInSquad = [](int client) { return client == 7; };
  uiClient.hasSquadInvite = [](int) { return g_inviteHeld; };
  uiClient.squadListRowIsMember = [](int row) {
    return row >= 0 && row < static_cast<int>(g_headers.size()) && !g_headers[static_cast<size_t>(row)];
  };
  uiClient.squadIndexForListRow = [](int row) {
    int index = 0;
    for (int i = 0; i <= row && i < static_cast<int>(g_headers.size()); ++i) index += g_headers[static_cast<size_t>(i)];
    return index;
  };
  uiClient.rankText = [](int rank) { return rank == 4 ? "Sergeant" : "?"; };
  uiClient.rankIcon = [](int rank, int prestige) {
    return UI_RegisterMaterial(rank == 4 && prestige == 1 ? "rank_sgt_p1" : "rank_other", 3);
  };
  uiClient.clientRank = [](int client, int *rank, int *prestige) {
    *rank = 4;
    *prestige = 1;
    return client == 7;
  };
  uiClient.setHighlightedSquadMember = [](int client, int squad) {
    g_highlightClient = client;
    g_highlightSquad = squad;
  };
  uiClient.refreshSquadDvars = [](int) { return g_playerSquad; };
}

}  // namespace

TEST_F(FeederTest, SquadFeedersReadTheClientsLists) {
  InstallFakeSquads();
  g_squadLists[0] = {{"leader", 7, 0x1000 | 1, 7}, {"member", 8, 1, 7}};
  g_squadLists[1] = {{"leader", 7, 0x1000 | 1, 7}, {"member", 8, 1, 7}};
  g_squadLists[2] = {{"Squad Alpha", 7, 1, 7}, {"Squad Bravo", 9, 2 | 0x2000, 9}};
  SetInt("squad_selected", 0x1041);
  EXPECT_EQ(2, UI_Feeder_GetCount(0, 50));
  EXPECT_EQ(2, UI_Feeder_GetCount(0, 51));
  EXPECT_EQ(2, UI_Feeder_GetCount(0, 54));
  EXPECT_EQ(2, UI_Feeder_GetCount(0, 61));
  EXPECT_EQ(0, UI_Feeder_GetCount(0, 55));
  EXPECT_EQ(0, UI_Feeder_GetCount(0, 50.5f));
  struct cell_case_t {
    float feeder;
    int row, column;
    const char *text, *picture;
  };
  const cell_case_t cases[] = {
      {50, 1, 0, "member", ""},
      {51, 0, 0, "Sergeant", ""},
      {51, 1, 0, "", ""},  // rank unknown
      {51, 0, 1, "", "rank_sgt_p1"},
      {51, 0, 2, "leader", ""},
      {51, 1, 3, "", "Menu_icon_invite_small"},
      {51, 0, 3, "", ""},
      {51, 0, 4, "", "ui_host"},
      {51, 1, 4, "", ""},
      {51, 0, 5, "", ""},
      {52, 1, 0, "Squad Bravo", ""},
      {53, 0, 0, "Squad Alpha", ""},
      {54, 0, 0, "Squad Alpha", ""},
      {54, 0, 1, "", "menu_icon_invite_small"},
      {54, 1, 1, "", ""},
      {54, 1, 2, "", "specialty_locked"},
      {54, 0, 2, "", ""},
      {54, 0, 3, "", ""},
      {56, 0, 0, "", "rank_sgt_p1"},
      {56, 0, 2, "Sergeant", ""},
      {57, 0, 0, "", ""},
      {58, 1, 0, "", "specialty_locked"},
      {58, 1, 1, "MPUI_LOCKED", ""},
      {58, 0, 1, "", ""},
      {59, 1, 0, "", "Menu_icon_invite_small"},
      {60, 0, 0, "", "menu_icon_invite_small"},
      {61, 0, 0, "", "ui_host"},
      {61, 1, 0, "", ""},
      {54, 2, 0, "", ""},
  };
  for (const cell_case_t &c : cases) {
    std::string picture;
    EXPECT_EQ(c.text, Text(c.feeder, c.row, c.column, &picture)) << c.feeder << " " << c.row << " " << c.column;
    EXPECT_EQ(c.picture, picture) << c.feeder << " " << c.row << " " << c.column;
  }
  // Columns a squad list does not have are named on the console.
  {
    PrintCapture prints;
    Text(51, 0, 9);
    Text(54, 0, 4);
    EXPECT_NE(std::string::npos, prints.Text().find("FEEDER_INGAME_SQUAD_MEMBERS_FULL does not have column 9.\n"));
    EXPECT_NE(std::string::npos, prints.Text().find("FEEDER_INGAME_SQUAD_NAMES_FULL does not have column 4.\n"));
  }

  // Row 0 builds the list: 51 the members of the selected squad, 52 and 53 the squad list.
  g_builds.clear();
  Text(51, 0, 2);
  Text(51, 1, 2);
  Text(53, 0, 0);
  std::string icon;
  Text(56, 0, 0, &icon);
  EXPECT_EQ((std::vector<int>{1000 + 0x1041, 2000, 0}), g_builds);

  // The row under the cursor: 50 and 51 record the highlighted member, 52 the highlighted squad.
  item_->cursorPos[0] = 1;
  Text(50, 1, 0);
  EXPECT_EQ(8, g_highlightClient);
  EXPECT_EQ(1, g_highlightSquad);
  Text(52, 1, 0);
  EXPECT_EQ(1, Dvar_GetIntByName("squad_highlighted"));
  // Selecting a row of 54 highlights it when it is a squad, else row 0.
  UI_Feeder_Select(0, 54, 1);
  EXPECT_EQ(1, Dvar_GetIntByName("squad_highlighted"));
  UI_Feeder_Select(0, 54, 5);
  EXPECT_EQ(0, Dvar_GetIntByName("squad_highlighted"));
}

TEST_F(FeederTest, SquadNamesSelectionFollowsThePlayersSquad) {
  InstallFakeSquads();
  g_squadLists[2] = {{"Squad Alpha", 7, 1, 7}, {"Squad Bravo", 9, 2 | 0x2000, 9}};
  item_->special = 54;
  g_playerSquad = 2 | 0x2000;
  // The reset flag moves the cursor to the player's squad and is cleared.
  Dvar_RegisterString("ui_reset_squad_index", "1", 0, "test");
  item_->cursorPos[0] = 0;
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(1, item_->cursorPos[0]);
  EXPECT_FALSE(Dvar_GetBoolByName("ui_reset_squad_index"));
  // Without the flag: a selection naming no squad (with its lock bit toggled) moves the cursor.
  item_->cursorPos[0] = 0;
  SetInt("squad_selected", 5);
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(1, item_->cursorPos[0]);
  item_->cursorPos[0] = 0;
  SetInt("squad_selected", 2);  // Bravo with its lock bit toggled: kept
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(0, item_->cursorPos[0]);
  // While the member list is up, the locked selection is published unless an invitation is held.
  g_squadLists[1] = {{"member", 9, 2 | 0x2000, 9}};
  SetInt("squad_selected", 2 | 0x2000);
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(2 + 0x4000, atoi(Dvar_GetVariantStringByName("squad_selected_locked")));
  g_inviteHeld = true;
  UI_Feeder_UpdateSelection(item_, 0);
  EXPECT_EQ(0, atoi(Dvar_GetVariantStringByName("squad_selected_locked")));
}

// The selection is a setting: one near the int's end with the lock bit is published held there.
TEST_F(FeederTest, ALockedSelectionNearTheIntsEndIsPublishedHeldThere) {
  InstallFakeSquads();
  g_squadLists[1] = {{"member", 9, 2 | 0x2000, 9}};
  item_->special = 54;
  const struct {
    int selected;
    long long published;
  } cases[] = {{INT_MAX, INT_MAX}, {0x7fffe000, INT_MAX}, {0x7fff2000, 0x7fff4000}};
  for (const auto &c : cases) {
    SetInt("squad_selected", c.selected);
    UI_Feeder_UpdateSelection(item_, 0);
    EXPECT_EQ(c.published, atoll(Dvar_GetVariantStringByName("squad_selected_locked"))) << c.selected;
  }
}

TEST_F(FeederTest, SquadListBoxesSkipTheirHeaderRows) {
  constexpr int kMouse1 = 200;
  InstallFakeSquads();
  // Shown rows: header, member, member, header, member.
  g_headers = {true, false, false, true, false};
  g_squadLists[0] = {{"a1", 1, 1, 1}, {"a2", 2, 1, 1}, {"b1", 3, 2, 3}};
  item_->special = 50;
  item_->window.dynamicFlags[0] = WINDOW_HASFOCUS;
  uiInfoArray.isCursorVisible = 1;
  uiInfoArray.cursorX = 100;
  uiInfoArray.cursorY = 40;
  box_.startPos[0] = 0;
  box_.endPos[0] = 4;
  item_->cursorPos[0] = 0;
  ListBox_ResetClickTime();
  // A click on a header row changes nothing; one on shown row 4 selects list row 2.
  box_.mousePos = 3;
  EXPECT_TRUE(ListBox_HandleKey(&uiInfoArray, item_, kMouse1, true));
  EXPECT_EQ(0, item_->cursorPos[0]);
  box_.mousePos = 4;
  uiInfoArray.realTime += 1000;
  ListBox_HandleKey(&uiInfoArray, item_, kMouse1, true);
  EXPECT_EQ(2, item_->cursorPos[0]);
}
