// The game's menu commands as menu scripts run them: starting a server and its rotation, votes by
// client number, the browser's sort, join and favourites, menus on a dvar, leaving and quitting.
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_frame_fixture.h"
#include "ui/ui_gamescript.h"

using namespace menutest;

namespace {

// Console commands the dispatcher queues, recorded as they run.
std::vector<std::string> g_ran;
// Cmd_AddCommand is handed a pointer to one of these, so they sit in static storage and outlive
// the fixture. SetUp indexes them in step with kRecorded: 11 names against 12 records, so the
// array has to grow before the list passes 12.
cmd_function_s g_records[12];
const char *const kRecorded[] = {"callvote", "map",  "connect",      "disconnect",  "vid_restart",      "quit",
                                 "localservers", "globalservers", "muteplayer", "unmuteplayer", "startSingleplayer"};

// One handler serves every name in kRecorded, because argument 0 is the command's own name. The
// arguments are joined by single spaces, so a vote comes out as one entry such as "callvote
// clientkick 5".
void Record() {
  std::string line = Cmd_GetArg(0);
  for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
  g_ran.push_back(line);
}

// One row of the fake server list. info holds the backslash-separated key and value pairs the
// browser reads, such as hostname, addr and mapname.
struct server_t {
  std::string info;
  int ping;
};
// Indexed by source number, the same number ui_netSource holds: the cases below use 0 for the
// local source and 2 for the favourites.
std::vector<server_t> g_list[4];
std::vector<std::string> g_favourites;

// A source outside 0 to 3 counts as empty. The info and ping callbacks test their index against
// this count first, so a bad source fails there before g_list is indexed.
int Count(int source) { return source >= 0 && source < 4 ? static_cast<int>(g_list[source].size()) : 0; }

class GameScript : public UiFrameTest {
 protected:
  // Commands are swapped for recording ones before leftover buffer text is run, so that text
  // cannot start a real map or quit. The lists are emptied only after that.
  void SetUp() override {
    UiFrameTest::SetUp();
    g_ran.clear();
    added_.clear();
    // Commands another case left behind give way to the recording ones.
    for (int i = 0; i < static_cast<int>(std::size(kRecorded)); ++i) {
      if (Cmd_FindCommand(kRecorded[i])) Cmd_RemoveCommand(kRecorded[i]);
      Cmd_AddCommand(kRecorded[i], Record, &g_records[i]);
      added_.push_back(kRecorded[i]);
    }
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    for (auto &list : g_list) list.clear();
    g_favourites.clear();
    uiServerSource = {};
    uiServerSource.count = Count;
    // A row outside the list gives an empty string, and longer text is cut to the caller's buffer
    // size.
    uiServerSource.info = [](int source, int index, char *buffer, int size) {
      snprintf(buffer, static_cast<size_t>(size), "%s",
               index >= 0 && index < Count(source) ? g_list[source][static_cast<size_t>(index)].info.c_str() : "");
    };
    // The index comes before the source here, the reverse of info's order.
    uiServerSource.ping = [](int index, int source) {
      return index >= 0 && index < Count(source) ? g_list[source][static_cast<size_t>(index)].ping : 0;
    };
    uiServerSource.visible = [](int, int) { return 1; };
    uiServerSource.setVisible = [](int, int, int) {};
    // The sort key is ignored: whole info strings are compared, so rows beginning with hostname
    // order by that name whichever column is asked for. A nonzero direction negates the result.
    // Both indexes must be rows of the list, as nothing checks them here.
    uiServerSource.compare = [](int source, int, int direction, int a, int b) {
      const int order = g_list[source][static_cast<size_t>(a)].info.compare(g_list[source][static_cast<size_t>(b)].info);
      return direction ? -order : order;
    };
    uiServerSource.addSaved = [](int, const char *address, const char *) {
      g_favourites.push_back(address);
      return 1;
    };
    // Erases every equal entry, so an address added twice goes at once; addSaved appends without
    // looking for duplicates.
    uiServerSource.removeSaved = [](int, const char *address) {
      std::erase(g_favourites, std::string(address));
    };
    uiServerList.count = 0;
    uiServerList.sortKey = 10;
    uiServerList.sortDirection = 0;
    uiServerList.refreshActive = false;
    UI_ClearFeederLists();
    Dvar_SetIntByName("ui_netSource", 0);

    // Three game types and three maps.
    uiArenas = {};
    // The order matters: ui_netGametype is set to 1 below, which is why the cases expect "tdm".
    const char *const types[] = {"dm", "tdm", "sd"};
    for (const char *t : types) {
      ui_gametype_info_t &g = uiArenas.gameTypes[uiArenas.gameTypeCount++];
      snprintf(g.name, sizeof(g.name), "%s", t);
      snprintf(g.displayName, sizeof(g.displayName), "%s_NAME", t);
    }
    const char *const maps[] = {"mp_a", "mp_b", "mp_c"};
    for (const char *m : maps) {
      ui_map_info_t &map = uiArenas.maps[uiArenas.mapCount++];
      snprintf(map.mapLoadName, sizeof(map.mapLoadName), "%s", m);
      // Every bit is set, so no map is ruled out for a game type.
      map.typeBits = 0xffffffffu;
    }
    if (!Dvar_FindVar("ui_netGametype")) Dvar_RegisterInt("ui_netGametype", 0, 0, 30, 0, "Game type");
    // A UI start of an earlier case narrowed the range to its own game-type table.
    const_cast<dvar_t *>(Dvar_FindVar("ui_netGametype"))->domain.integer.max = uiArenas.gameTypeCount - 1;
    // Set after the range above is put back to 0 to 2.
    Dvar_SetIntByName("ui_netGametype", 1);
    Dvar_SetIntByName("ui_currentNetMap", 0);
    uiInfoArray.localClientNum = 0;
  }
  // Queued text runs while the recording commands still exist; only then are they removed and the
  // fixture's own teardown run.
  void TearDown() override {
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    for (const char *name : added_) Cmd_RemoveCommand(name);
    uiServerSource = {};
    uiArenas = {};
    uiServerList.count = 0;
    UI_ClearFeederLists();
    UiFrameTest::TearDown();
  }
  // Item_RunScript needs an item; the fixture's menu holds one.
  void RunOn(const char *script) {
    // The menu and its item are made on the first script of a case and reused, so a case can run
    // many scripts without adding more menus.
    if (!item_) {
      menu_def_t *menu = AddMenu("gs");
      item_ = AddItem(menu, "button", ITEM_TYPE_BUTTON);
    }
    std::string text = std::string("uiScript ") + script;
    Item_RunScript(&uiInfoArray, item_, text.c_str());
  }
  // Runs whatever is queued, then swaps the record out. Each call therefore returns just the
  // commands since the previous call, and an empty result means that nothing ran in between.
  static std::vector<std::string> Ran() {
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    std::vector<std::string> out;
    out.swap(g_ran);
    return out;
  }
  // Looks through the stack of open menus by exact name; a menu that exists but is not open gives
  // false.
  static bool IsOpen(const char *name) {
    for (int i = 0; i < uiInfoArray.openMenuCount; ++i)
      if (!strcmp(uiInfoArray.menuStack[i]->window.name, name)) return true;
    return false;
  }
  // A listed server of the local source, selected.
  static void ListAndSelect(const std::string &info) {
    // The rebuild has to follow the push, or the new server has no row to select. Row 0 is this
    // server only if the source was empty before, so a case calls this once.
    g_list[0].push_back({info, 30});
    UI_ServerList_Rebuild(1, 0);
    uiFeederLists.selectedServer = 0;
  }

  std::vector<const char *> added_;
  item_def_t *item_ = nullptr;
};

TEST_F(GameScript, StartServerIgnoresCaseAndTrimsTheRotationToTheSelectedMap) {
  Dvar_RegisterString("sv_mapRotation", "", 0, "test");
  Dvar_RegisterInt("ui_dedicated", 0, 0, 2, 0, "test");
  // left is what should remain in sv_mapRotationCurrent after the start.
  struct rotation_case_t {
    const char *word;
    int map;
    const char *rotation, *left;
  } cases[] = {
      {"StartServer", 0, "gametype tdm map mp_a map mp_b", "map mp_b"},
      {"STARTSERVER", 0, "gametype tdm map mp_a map mp_b", "map mp_b"},
      {"startserver", 2, "gametype tdm map mp_a map mp_b", ""},
  };
  for (const rotation_case_t &c : cases) {
    Dvar_SetStringByName("sv_mapRotation", c.rotation);
    Dvar_SetIntByName("ui_currentNetMap", c.map);
    RunOn(c.word);
    // With map 0 the words up to and including "map mp_a" are used up, leaving "map mp_b". Map 2
    // is mp_c, which the rotation lacks, so the whole text is used up and nothing remains.
    EXPECT_STREQ(Dvar_GetStringByName("sv_mapRotationCurrent"), c.left) << c.word;
    EXPECT_STREQ(Dvar_GetStringByName("g_gametype"), "tdm");
    const std::vector<std::string> expected = {std::string("map ") + uiArenas.maps[c.map].mapLoadName};
    EXPECT_EQ(Ran(), expected) << c.word;
  }
  // An index equal to the count is no map: nothing starts, and a pending invitation stays.
  auto invites = [] {
    int pending = 0;
    for (const ui_feeder_friend_t &f : uiFeederLists.friends) pending += f.gameInvite ? 1 : 0;
    return pending;
  };
  uiFeederLists.friends.resize(3);
  // The first and the last friend are marked with an unmarked one between, so clearing has to walk
  // the whole list.
  uiFeederLists.friends[0].gameInvite = uiFeederLists.friends[2].gameInvite = true;
  Dvar_SetIntByName("ui_currentNetMap", 3);
  RunOn("StartServer");
  EXPECT_TRUE(Ran().empty());
  EXPECT_EQ(invites(), 2);
  // A server that starts clears the invitations.
  Dvar_SetIntByName("ui_currentNetMap", 0);
  RunOn("StartServer");
  EXPECT_EQ(Ran().size(), 1u);
  EXPECT_EQ(invites(), 0);
  // Clearing resets the flags and leaves the friends themselves listed.
  EXPECT_EQ(uiFeederLists.friends.size(), 3u);
}

TEST_F(GameScript, UnknownWordsPrintAndTheSilentOnesDoNothing) {
  {
    // The capture has its own block, so its text covers this one script.
    PrintCapture capture;
    RunOn("noSuchCommand");
    EXPECT_NE(capture.Text().find("unknown UI script noSuchCommand in block:\nuiScript noSuchCommand\n"),
              std::string::npos);
  }
  // An unknown word after "update" is silent, unlike an unknown command.
  for (const char *script : {"update ui_nothingLikeThis", "openPopupmenuProfileCreateCallback"}) {
    PrintCapture capture;
    RunOn(script);
    EXPECT_EQ(capture.Text(), "") << script;
    EXPECT_TRUE(Ran().empty()) << script;
  }
}

TEST_F(GameScript, VotesNamePlayersByClientNumberAndMapsOnlyWhenPlain) {
  // A name with a quote and a separator never reaches the command buffer.
  uiFeederLists.playerNames = {"bob", "x\"; quit ; \""};
  uiFeederLists.playerClients = {3, 5};
  // Row 1 maps to client number 5 through playerClients, so the votes below carry 5 and neither
  // the row nor the name.
  uiFeederLists.selectedPlayer = 1;
  RunOn("voteKick");
  RunOn("voteTempBan");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"callvote clientkick 5", "callvote tempBanClient 5"}));
  uiFeederLists.selectedPlayer = 2;  // past the list
  RunOn("voteKick");
  EXPECT_TRUE(Ran().empty());

  Dvar_SetIntByName("ui_currentNetMap", 1);
  RunOn("voteMap");
  RunOn("voteGame");
  RunOn("voteTypeMap");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"callvote map mp_b", "callvote g_gametype tdm", "callvote typemap tdm mp_b"}));
  // A semicolon separates commands in the buffer: unchecked, this name would queue a vote and then
  // "quit". Both are recorded, so the empty result below shows that neither was queued.
  snprintf(uiArenas.maps[1].mapLoadName, sizeof(uiArenas.maps[1].mapLoadName), "a;quit");
  {
    PrintCapture capture;
    RunOn("voteMap");
    EXPECT_NE(capture.Text().find("not a plain name"), std::string::npos);
  }
  EXPECT_TRUE(Ran().empty());
}

TEST_F(GameScript, ServerSortTwiceRestoresTheDirection) {
  g_list[0] = {{"\\hostname\\b\\addr\\1.2.3.4:28960", 30}, {"\\hostname\\a\\addr\\1.2.3.5:28960", 30}};
  UI_ServerList_Rebuild(1, 0);
  // The checks below read rows[0] and expect a swap, which needs both rows listed.
  ASSERT_EQ(uiServerList.count, 2);
  RunOn("ServerSort 4");
  EXPECT_EQ(uiServerList.sortKey, 4);
  // Taken after the first sort, because key 4 differs from the 10 set in SetUp and that call
  // changes the key. The repeats keep the key and only flip the direction.
  const int direction = uiServerList.sortDirection;
  const int first = uiServerList.rows[0];
  RunOn("ServerSort 4");
  EXPECT_NE(uiServerList.sortDirection, direction);
  EXPECT_NE(uiServerList.rows[0], first);
  RunOn("ServerSort 4");
  EXPECT_EQ(uiServerList.sortDirection, direction);
  EXPECT_EQ(uiServerList.rows[0], first);
}

TEST_F(GameScript, JoinServerConnectsToTheSelectedRow) {
  Dvar_RegisterString("ui_mapname", "", 0, "test");
  RunOn("JoinServer");  // nothing selected
  EXPECT_TRUE(Ran().empty());
  // The addr value becomes the argument of "connect", and the mapname value is copied to
  // ui_mapname.
  ListAndSelect("\\hostname\\one\\addr\\10.0.0.7:28961\\mapname\\mp_demo");
  RunOn("JoinServer");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"connect 10.0.0.7:28961"}));
  EXPECT_STREQ(Dvar_GetStringByName("ui_mapname"), "mp_demo");
}

TEST_F(GameScript, FavouritesAddDeleteAndNotOnAListenServer) {
  ListAndSelect("\\hostname\\one\\addr\\10.0.0.7:28961");
  RunOn("addFavorite");
  EXPECT_EQ(g_favourites, (std::vector<std::string>{"10.0.0.7:28961"}));
  EXPECT_STREQ(Dvar_GetStringByName("ui_favorite_message"), "@EXE_FAVORITEADDED");

  Dvar_RegisterBool("sv_running", false, 0, "test");
  Dvar_SetBoolByName("sv_running", true);
  {
    PrintCapture capture;
    RunOn("createFavoriteIngame");
    EXPECT_NE(capture.Text().find("CreateFavoriteIngame not available for listen servers\n"), std::string::npos);
  }
  EXPECT_STREQ(Dvar_GetStringByName("ui_favorite_message"), "@EXE_BADSERVERADDRESS");
  EXPECT_EQ(g_favourites.size(), 1u);
  // Dvars outlast a case, as the game type's range in SetUp shows, so a true left here would reach
  // later ones.
  Dvar_SetBoolByName("sv_running", false);

  // deleteFavorite acts on the favourites source only.
  g_list[2].push_back({"\\hostname\\one\\addr\\10.0.0.7:28961", 0});
  // The source is still 0, so nothing is deleted although the selected row has the saved address.
  RunOn("deleteFavorite");
  EXPECT_EQ(g_favourites.size(), 1u);
  Dvar_SetIntByName("ui_netSource", 2);
  UI_ServerList_Rebuild(1, 0);
  uiFeederLists.selectedServer = 0;
  RunOn("deleteFavorite");
  EXPECT_TRUE(g_favourites.empty());
}

TEST_F(GameScript, MenusOnADvarCompareIgnoringCase) {
  menu_def_t *target = AddMenu("target");
  (void)target;
  Dvar_RegisterString("ui_testWord", "Yes", 0, "test");
  Dvar_SetStringByName("ui_testWord", "Yes");
  // "Yes" equals "yes" when case is ignored, so the "Not" form does not act and the menu stays
  // shut. The plain form then opens it, and the closing pair repeats the pattern: "Not" leaves it
  // open, plain closes it.
  RunOn("openMenuOnDvarNot ui_testWord yes target");
  EXPECT_FALSE(IsOpen("target"));
  RunOn("openMenuOnDvar ui_testWord YES target");
  EXPECT_TRUE(IsOpen("target"));
  RunOn("closeMenuOnDvarNot ui_testWord yes target");
  EXPECT_TRUE(IsOpen("target"));
  RunOn("closeMenuOnDvar ui_testWord yes target");
  EXPECT_FALSE(IsOpen("target"));
  PrintCapture capture;
  // Two separate failures: a name that no dvar has, and no name at all. Each has its own message.
  RunOn("openMenuOnDvar ui_noSuchDvar 1 target");
  RunOn("openMenuOnDvar");
  const std::string text = capture.Text();
  EXPECT_NE(text.find("openMenuOnDvar: cannot find dvar ui_noSuchDvar\n"), std::string::npos);
  EXPECT_NE(text.find("openMenuOnDvar: invalid dvar name.\n"), std::string::npos);
}

TEST_F(GameScript, QuitLeaveAndCloseInGame) {
  // Leave ends with this menu open, so it has to exist beforehand.
  AddMenu("main");
  AddMenu("ingame");
  Dvar_RegisterInt("cl_paused", 0, 0, 1, 0, "test");
  RunOn("Quit");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"quit"}));

  Menu_OpenByName(&uiInfoArray, "ingame");
  RunOn("Leave");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"disconnect"}));
  EXPECT_TRUE(IsOpen("main"));
  EXPECT_FALSE(IsOpen("ingame"));

  Dvar_SetIntByName("cl_paused", 1);
  // Earlier steps may have counted releases already, so only the difference is checked.
  const int releasedBefore = released_;
  RunOn("closeingame");
  // The count covers every menu, so "main", opened by Leave, has to be closed as well.
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  EXPECT_EQ(Dvar_GetIntByName("cl_paused"), 0);
  EXPECT_EQ(released_, releasedBefore + 1);
}

TEST_F(GameScript, UpdateRatesAndNames) {
  Dvar_RegisterInt("rate", 25000, 0, 100000, 0, "test");
  // The rates sit on both sides of each limit. From 5000 up: 30 packets, duplication 1. From 4000
  // to 4999: 15 and 2. Below 4000: 15 and 1.
  struct rate_case_t {
    int rate, packets, dup;
  } cases[] = {{25000, 30, 1}, {5000, 30, 1}, {4999, 15, 2}, {4000, 15, 2}, {3999, 15, 1}};
  for (const rate_case_t &c : cases) {
    Dvar_SetIntByName("rate", c.rate);
    RunOn("update ui_setRate");
    EXPECT_EQ(atoi(Dvar_GetStringByName("cl_maxpackets")), c.packets) << c.rate;
    EXPECT_EQ(atoi(Dvar_GetStringByName("cl_packetdup")), c.dup) << c.rate;
  }
  // "name" is the player's: what it held before is put back.
  if (!Dvar_FindVar("name")) Dvar_RegisterString("name", "Player", 0, "name");
  const std::string saved = Dvar_GetStringByName("name");
  Dvar_SetCommand("ui_Name", "Player One");
  RunOn("update ui_SetName");
  EXPECT_STREQ(Dvar_GetStringByName("name"), "Player One");
  // Emptied first, so "Other" can only have come from the copy out of "name".
  Dvar_SetStringByName("ui_Name", "");
  Dvar_SetStringByName("name", "Other");
  RunOn("update ui_GetName");
  EXPECT_STREQ(Dvar_GetStringByName("ui_Name"), "Other");
  Dvar_SetStringByName("name", saved.c_str());
}

TEST_F(GameScript, PopMapRotationTakesOneWordAtATime) {
  Dvar_RegisterString("sv_mapRotationCurrent", "", 0, "test");
  Dvar_SetStringByName("sv_mapRotationCurrent", "map mp_a");
  char word[64];
  // Each call moves the first word into the buffer and writes the rest back without the space
  // between: "map mp_a" becomes "mp_a", then an empty string. On an empty rotation the call
  // returns false.
  EXPECT_TRUE(UI_PopMapRotation(word, sizeof(word)));
  EXPECT_STREQ(word, "map");
  EXPECT_STREQ(Dvar_GetStringByName("sv_mapRotationCurrent"), "mp_a");
  EXPECT_TRUE(UI_PopMapRotation(word, sizeof(word)));
  EXPECT_STREQ(word, "mp_a");
  EXPECT_STREQ(Dvar_GetStringByName("sv_mapRotationCurrent"), "");
  EXPECT_FALSE(UI_PopMapRotation(word, sizeof(word)));
}

// A language number the languages lack steps on to an available one, whatever int the dvar
// holds: the int's greatest overflowed the step.
TEST_F(GameScript, AnUnavailableLanguageStepsOnFromAnyInt) {
  Dvar_RegisterString("ui_language", "", 0, "test");
  // Returns the dvar's text after the update, which is the language settled on and not the one
  // asked for.
  auto chosen = [](const char *language) {
    Dvar_SetStringByName("ui_language", language);
    UI_UpdateLanguageChanged();
    return std::string(Dvar_GetVariantStringByName("ui_language"));
  };
  // 22 and the int's greatest are both 7 past a multiple of 15: they step on alike.
  const std::string fromSeven = chosen("22");
  // The result depends on which languages are available, so either an available number or the
  // fallback "0" passes.
  EXPECT_TRUE(Loc_IsLanguageAvailable(atoi(fromSeven.c_str())) || fromSeven == "0") << fromSeven;
  EXPECT_EQ(chosen("2147483647"), fromSeven);
  // 2147483640 is 15 times 143165576, so it leaves remainder 0 just as 15 does and the two start
  // from the same place.
  EXPECT_EQ(chosen("2147483640"), chosen("15"));
  // A negative number does not step on from a remainder; it gives 0.
  EXPECT_EQ(chosen("-2147483648"), "0");
}

}  // namespace
