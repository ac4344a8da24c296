// The browser's refresh over a client that answers late: the start per source, the pump until the
// pings are in, the client's count followed, the status view's requests, the owner-draws and their
// keys, and the mods of the per-user folder.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"

using namespace menutest;

namespace {

// Runs the browser's refresh, status view, owner-draws and mod list against a fake client. The
// hooks set up by the fixture read four vectors of records, one per source, and a few globals that
// say whether pings are still out and whether a status reply is whole. A test changes those
// globals between two pumps to play a late answer. Times are plain arguments, so nothing waits on
// a real clock. All this state outlives a test, so SetUp resets it before each one and TearDown
// takes the hooks and commands away again.
struct server_t {
  std::string info;
  int ping;
  int visible;
};
std::vector<server_t> g_list[4];
std::vector<std::string> g_commands;
int g_pingResets;
bool g_pingsOutstanding;
std::string g_statusText;
bool g_statusComplete;
int g_statusRequests;
// Cmd_AddCommand is given the addresses of these records, so they have static storage instead of
// living in the fixture object, which goes away after each test.
cmd_function_s g_records[2];

// An unknown source counts 0, and At relies on that: with a count of 0 its index test fails for
// every index, so it never indexes g_list out of range.
int Count(int source) { return source >= 0 && source < 4 ? static_cast<int>(g_list[source].size()) : 0; }
server_t *At(int source, int index) {
  return index >= 0 && index < Count(source) ? &g_list[source][static_cast<size_t>(index)] : nullptr;
}

// Joins the arguments with single spaces, so a test can compare the whole command line, such as
// "globalservers 0 100 full empty", as one string.
void RecordCommand() {
  std::string line = Cmd_GetArg(0);
  for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
  g_commands.push_back(line);
}

// The string files name their references by their file: exe.str holds the EXE_ ones.
constexpr char kExeStrings[] =
    "REFERENCE NETSOURCE\nLANG_ENGLISH \"Source: &&1\"\n"
    "REFERENCE LAN\nLANG_ENGLISH \"Local\"\n"
    "REFERENCE INTERNET\nLANG_ENGLISH \"Internet\"\n"
    "REFERENCE SERVERFILTER\nLANG_ENGLISH \"Filter: &&1\"\n"
    "REFERENCE ALL\nLANG_ENGLISH \"All\"\n"
    "REFERENCE GETTINGINFOFORSERVERS\nLANG_ENGLISH \"Getting info for &&1 servers\"\n"
    "REFERENCE REFRESHTIME\nLANG_ENGLISH \"Refreshed &&1\"\n"
    "ENDMARKER\n";
constexpr char kPlatformStrings[] = "REFERENCE NOT_ONLINE\nLANG_ENGLISH \"Not online\"\nENDMARKER\n";

class BrowserRefresh : public MenuTest {
 protected:
  // The order matters: platform.str is in place before the base set-up runs, while exe.str is
  // replaced after it. The strings are then loaded again, as the base set-up could not have seen
  // the new exe.str.
  void SetUp() override {
    const std::string strings = box_.base + "/main/english/localizedstrings/";
    vkfixture::WriteFile(strings + "platform.str", kPlatformStrings);
    MenuTest::SetUp();
    // The menu tests' own EXE_ strings, and the browser's.
    std::string exe = kStrings;
    // Cuts the base text at its last end marker so the added references come before the only one
    // left. kStrings must hold a marker: without one rfind gives npos and resize throws.
    exe.resize(exe.rfind("ENDMARKER"));
    vkfixture::WriteFile(strings + "exe.str", exe + kExeStrings);
    Loc_LoadLanguageStrings(Loc_CurrentLanguage());
    for (auto &list : g_list) list.clear();
    g_commands.clear();
    g_pingResets = 0;
    g_pingsOutstanding = false;
    g_statusText.clear();
    g_statusComplete = false;
    g_statusRequests = 0;
    const char *names[2] = {"localservers", "globalservers"};
    for (int i = 0; i < 2; ++i) {
      // A command of the same name may already be registered, so it is removed first and
      // RecordCommand is the one that runs.
      if (Cmd_FindCommand(names[i])) Cmd_RemoveCommand(names[i]);
      Cmd_AddCommand(names[i], RecordCommand, &g_records[i]);
    }
    uiServerSource = {};
    uiServerSource.count = Count;
    uiServerSource.info = [](int source, int index, char *buffer, int size) {
      snprintf(buffer, static_cast<size_t>(size), "%s", At(source, index) ? At(source, index)->info.c_str() : "");
    };
    // The ping and visible hooks take the index first and the source second, the reverse of count
    // and info. All are ints, so a swapped pair compiles and reads the wrong record.
    uiServerSource.ping = [](int index, int source) { return At(source, index) ? At(source, index)->ping : 0; };
    uiServerSource.visible = [](int index, int source) { return At(source, index) ? At(source, index)->visible : 0; };
    uiServerSource.setVisible = [](int index, int source, int visible) {
      if (At(source, index)) At(source, index)->visible = visible;
    };
    // Compares the whole info strings and ignores the sort key and direction. As the records begin
    // with hostname, that orders them by name. Both indices must be in range, since the result of
    // At is used directly.
    uiServerSource.compare = [](int source, int, int, int a, int b) { return At(source, a)->info.compare(At(source, b)->info); };
    uiServerSource.resetPings = [](int) { ++g_pingResets; };
    uiServerSource.updatePings = [](int) { return g_pingsOutstanding; };
    // A call without an address or buffer is not counted as a request. Any other call is counted
    // even when the reply is not whole yet, which lets a test tell a repeated request from a
    // skipped one.
    uiServerSource.requestStatus = [](const char *address, char *buffer, int size) {
      if (!address || !buffer) return 0;
      ++g_statusRequests;
      if (!g_statusComplete) return 0;
      snprintf(buffer, static_cast<size_t>(size), "%s", g_statusText.c_str());
      return 1;
    };
    uiServerList.count = 0;
    uiServerList.sortKey = 10;
    uiServerList.refreshActive = false;
    uiServerList.nextRebuildTime = uiServerList.nextRefreshTime = 0;
    uiServerStatus = {};
    UI_ClearFeederLists();
    Dvar_SetIntByName("ui_netSource", 0);
  }
  void TearDown() override {
    Cmd_RemoveCommand("localservers");
    Cmd_RemoveCommand("globalservers");
    uiServerSource = {};
    uiServerList.count = 0;
    uiServerList.refreshActive = false;
    UI_ClearFeederLists();
    MenuTest::TearDown();
  }
  // Turns a null answer into "<null>", because a std::string must not be built from a null pointer
  // and the tests also check for draws that have no text.
  static std::string Draw(int ownerDraw, int realTime = 0) {
    const char *text = UI_BrowserOwnerDrawText(ownerDraw, realTime, nullptr);
    return text ? text : "<null>";
  }
};

TEST_F(BrowserRefresh, ALocalRefreshWaitsForServersAndPingsThenStops) {
  UI_ServerList_StartRefresh(0, true, 1000);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"localservers"}));
  EXPECT_TRUE(uiServerList.refreshActive);
  EXPECT_EQ(g_pingResets, 1);
  EXPECT_NE(std::string(Dvar_GetStringByName("ui_lastServerRefresh_0")), "");

  // No servers yet: the pump waits, and the list stays empty.
  UI_ServerList_Pump(1500);
  EXPECT_TRUE(uiServerList.refreshActive);
  EXPECT_EQ(uiServerList.count, 0);

  // Two servers answer the scan (found after the start: not yet marked); one ping is still out.
  g_list[0] = {{"\\hostname\\a\\clients\\2\\addr\\1.1.1.1:28960", 30, 0}, {"\\hostname\\b\\clients\\3\\addr\\1.1.1.2:28960", 40, 0}};
  // Both records already carry a ping, so it is the updatePings hook, answering true here, that
  // must keep the refresh running at 2100.
  g_pingsOutstanding = true;
  UI_ServerList_Pump(2100);
  EXPECT_TRUE(uiServerList.refreshActive);

  g_pingsOutstanding = false;
  // The capture starts before the last pump because the summary is printed when the refresh stops.
  // Its 5 players are the 2 and 3 clients of the two records.
  PrintCapture capture;
  UI_ServerList_Pump(4200);
  EXPECT_FALSE(uiServerList.refreshActive);
  EXPECT_EQ(uiServerList.count, 2);
  EXPECT_NE(capture.Text().find("2 servers listed in browser with 5 players.\n"), std::string::npos);
}

TEST_F(BrowserRefresh, TheInternetRefreshAsksTheMasterAndAPingRefreshOnlyResetsPings) {
  Dvar_SetIntByName("ui_netSource", 1);
  UI_ServerList_StartRefresh(0, true, 0);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"globalservers 0 100 full empty"}));
  // Asking the master puts the next refresh 5000 after the start time. The ping refresh further
  // down adds only 1000: started at 100, it is due at 1100.
  EXPECT_EQ(uiServerList.nextRefreshTime, 5000);
  Dvar_RegisterString("debug_protocol", "", 0, "test");
  Dvar_SetStringByName("debug_protocol", "7");
  // Recorded commands pile up, so the list is emptied before each start whose commands are
  // compared as a whole.
  g_commands.clear();
  UI_ServerList_StartRefresh(0, true, 0);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"globalservers 0 7 full empty"}));

  g_commands.clear();
  g_pingResets = 0;
  UI_ServerList_StartRefresh(0, false, 100);
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(g_pingResets, 1);
  EXPECT_EQ(uiServerList.nextRefreshTime, 1100);
}

TEST_F(BrowserRefresh, AChangedSourceCountDropsTheSelectionAndRebuilds) {
  g_list[0] = {{"\\hostname\\a\\addr\\1.1.1.1:28960", 30, 1}};
  UI_ServerList_Rebuild(1, 0);
  ASSERT_EQ(uiServerList.count, 1);
  uiFeederLists.selectedServer = 0;
  UI_ServerList_SyncSourceCount(0);  // same count: nothing
  EXPECT_EQ(uiFeederLists.selectedServer, 0);
  // The count goes from 1 to 2. A selection is a row index, and the rebuild may put another server
  // on that row, so the selection is dropped to -1 instead of being kept.
  g_list[0].push_back({"\\hostname\\b\\addr\\1.1.1.2:28960", 30, 1});
  UI_ServerList_SyncSourceCount(0);
  EXPECT_EQ(uiFeederLists.selectedServer, -1);
  EXPECT_EQ(uiServerList.count, 2);
}

TEST_F(BrowserRefresh, TheStatusViewAsksUntilTheReplyIsWhole) {
  g_list[0] = {{"\\hostname\\a\\addr\\1.1.1.1:28960", 30, 1}};
  UI_ServerList_Rebuild(1, 0);
  uiFeederLists.selectedServer = 0;
  snprintf(uiServerStatus.address, sizeof(uiServerStatus.address), "1.1.1.1:28960");
  UI_ServerStatus_Pump(true, 100);
  // The request at 100 gets no whole reply, so the next one is set for 100 + 500 = 600. The pump
  // at 300 comes too early and leaves the request count at 1.
  EXPECT_EQ(uiServerStatus.nextRequestTime, 600);
  EXPECT_TRUE(uiFeederLists.statusLines.empty());
  UI_ServerStatus_Pump(false, 300);  // not due yet
  EXPECT_EQ(g_statusRequests, 1);
  g_statusComplete = true;
  // As the client keeps it: the settings (here past 1024 characters), one backslash, then each
  // player ended by a backslash.
  g_statusText = "\\sv_hostname\\Box\\mapname\\mp_demo\\sv_motd\\" + std::string(1500, 'm') +
                 "\\0 48 \"bot1\"\\-1 50 \"bot2\"\\\\";
  // Pumped exactly at the due time, which already counts as due. The whole reply then sets the
  // next request time to 0 and the asking ends.
  UI_ServerStatus_Pump(false, 600);
  EXPECT_EQ(uiServerStatus.nextRequestTime, 0);
  ASSERT_GE(uiFeederLists.statusLines.size(), 6u);
  EXPECT_EQ(uiFeederLists.statusLines[0][0], "@EXE_SV_INFO_SERVERNAME");
  EXPECT_EQ(uiFeederLists.statusLines[0][3], "Box");
  // The players stand after the 1500-character value, so a reply cut at 1024 characters would lose
  // them. They are numbered from 0 in the order they come, which makes bot2 number 1, and the name
  // keeps its quotes.
  const auto &last = uiFeederLists.statusLines.back();
  EXPECT_EQ(last[0], "1");
  EXPECT_EQ(last[3], "\"bot2\"");
}

TEST_F(BrowserRefresh, OwnerDrawTextsAndKeys) {
  // The text is built from two entries: the local source's name fills the &&1 of "Source: &&1".
  EXPECT_EQ(Draw(220), "Source: Local");
  EXPECT_EQ(Draw(222), "Filter: All");
  Dvar_RegisterString("ui_lastServerRefresh_0", "Jan 3, 2009   9:05", DVAR_EXTERNAL, "test");
  Dvar_SetStringByName("ui_lastServerRefresh_0", "Jan 3, 2009   9:05");
  EXPECT_EQ(Draw(247), "Refreshed Jan 3, 2009   9:05");
  char width[64];
  // The width text is the bare time, without the "Refreshed" that the drawn text puts before it.
  EXPECT_EQ(UI_BrowserOwnerDrawWidthText(247, width, sizeof(width)), 1);
  EXPECT_STREQ(width, "Jan 3, 2009   9:05");

  // While a refresh runs: servers pinged of the source's count, pulsing.
  g_list[0] = {{"\\hostname\\a", 30, 1}, {"\\hostname\\b", 0, 1}, {"\\hostname\\c", 0, 1}};
  // The flag is set by hand, so no command runs and no time is stamped. Of the pings 30, 0 and 0
  // only the first counts as answered, which gives 1/3.
  uiServerList.refreshActive = true;
  bool pulse = false;
  EXPECT_STREQ(UI_BrowserOwnerDrawText(247, 0, &pulse), "Getting info for 1/3 servers");
  EXPECT_TRUE(pulse);
  // Source 1 has no records here, so there is no count to show and the text depends on
  // qn_loggedin: waiting for the master at 1, not online at 0.
  Dvar_SetIntByName("ui_netSource", 1);
  Dvar_SetCommand("qn_loggedin", "1");
  EXPECT_EQ(Draw(247), "EXE_WAITINGFORMASTERSERVERRESPONSE");  // no translation in this file
  Dvar_SetCommand("qn_loggedin", "0");
  EXPECT_EQ(Draw(247), "Not online");
  uiServerList.refreshActive = false;

  Dvar_RegisterInt("sv_privateClients", 0, 0, 64, 0, "test");
  Dvar_SetIntByName("sv_privateClients", 4);
  EXPECT_EQ(Draw(273), "3");
  EXPECT_EQ(Draw(221), "<null>");

  // The colour pulses towards 0.8 of itself.
  const float white[4] = {1, 1, 1, 1};
  float out[4];
  UI_PulseColor(white, 0, out);
  // At time 0 the pulse stands halfway between the full colour and 0.8 of it: (1 + 0.8) / 2 = 0.9.
  EXPECT_NEAR(out[0], 0.9f, 1e-5f);

  // 220 steps the source with wrap-around; a non-internet source starts a refresh.
  Dvar_SetIntByName("ui_netSource", 3);
  g_commands.clear();
  // Key 200 steps forward, from 3 round to 0, and key 201 steps back, from 0 round to 3. Any other
  // key is refused.
  EXPECT_TRUE(UI_BrowserOwnerDrawKey(220, 200, 0));
  EXPECT_EQ(Dvar_GetIntByName("ui_netSource"), 0);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"localservers"}));
  EXPECT_TRUE(UI_BrowserOwnerDrawKey(220, 201, 0));
  EXPECT_EQ(Dvar_GetIntByName("ui_netSource"), 3);
  EXPECT_FALSE(UI_BrowserOwnerDrawKey(220, 'a', 0));
  // The return value does not tell whether the key was used: the source moves from 3 to 0 although
  // the answer is 0.
  EXPECT_EQ(UI_OwnerDraw_HandleKey(220, 200), 0);  // acts, answers 0
  EXPECT_EQ(Dvar_GetIntByName("ui_netSource"), 0);
}

TEST_F(BrowserRefresh, ModsComeFromThePerUserFolderWithoutMaps) {
  const std::string mods = std::string(Dvar_GetStringByName("fs_localAppData")) + "/mods";
  vkfixture::WriteFile(mods + "/alpha/description.txt", "Alpha mod");
  vkfixture::WriteFile(mods + "/beta/mod.ff", "x");
  // This folder holds the same file as beta, so it can only be the folder's name that keeps it out
  // of the list. The alpha folder shows that a mod is listed without a mod.ff.
  vkfixture::WriteFile(mods + "/mp_usermap/mod.ff", "x");
  UI_LoadMods();
  ASSERT_EQ(uiFeederLists.mods.size(), 2u);
  std::vector<std::string> folders;
  for (const ui_feeder_mod_t &mod : uiFeederLists.mods) folders.push_back(mod.folder);
  // Sorted first, because the order in which a folder's entries are found is not something to rely
  // on.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"alpha", "beta"}));
  for (const ui_feeder_mod_t &mod : uiFeederLists.mods) {
    if (mod.folder == "alpha") {
      EXPECT_EQ(mod.description, "Alpha mod");
    }
  }
  EXPECT_EQ(UI_Feeder_GetCount(0, FEEDER_MODS), 2);
}

TEST_F(BrowserRefresh, TheFeedersReadTheDisplayedList) {
  // The second record would sort first by name, but its ping of 0 keeps it off the list, so
  // display row 0 is "b".
  g_list[0] = {{"\\hostname\\b\\addr\\1.1.1.2:28960", 30, 1}, {"\\hostname\\a\\addr\\1.1.1.1:28960", 0, 1}};
  UI_ServerList_Rebuild(1, 0);
  ASSERT_EQ(UI_ServerList_DisplayCount(), 1);  // the silent one is not listed
  bool answered = false;
  const char *info = UI_ServerList_DisplayInfo(0, &answered);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "b");
  EXPECT_TRUE(answered);
  // Display indices run over the listed rows, not the client's records: 1 is past the end although
  // the source holds two servers.
  EXPECT_EQ(UI_ServerList_DisplayInfo(1, &answered), nullptr);
}

}  // namespace
