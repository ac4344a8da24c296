// The displayed server list over the client's records: the browser filters, favourites that are
// silent and then answer, the status view's lines and limits, the refresh-time text and favourites.
#include <ctime>
#include <string>
#include <vector>

#include <cstring>
#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"

using namespace menutest;

namespace {

// Checks how the client's server records become the rows the browser shows, and how a status reply
// and a new favourite become text. SetUp installs kSource, whose hooks read g_servers and g_saved.
// A list test adds records, sets ui_netSource and any filters, calls UI_ServerList_Rebuild and
// reads the rows back as host names. The rows hold indices into the current source's records, so
// the source given to Listed or HostName must match that dvar. The list, the hooks and the dvars
// are shared by the whole process, which is why tests put back the filters they change.
constexpr int kLocal = 0, kFavourites = 2;

// A small server table per source, as the client keeps it.
struct fake_server_t {
  std::string info;
  int ping;
  int visible;
};
std::vector<fake_server_t> g_servers[4];
std::vector<std::string> g_saved;

const fake_server_t *Server(int source, int index) {
  if (source < 0 || source > 3 || index < 0 || index >= static_cast<int>(g_servers[source].size())) return nullptr;
  return &g_servers[source][index];
}
// Returns a copy, so two names can be compared in one expression whatever buffer Info_ValueForKey
// answers from. An index out of range gives an empty name.
std::string HostName(int source, int index) {
  const fake_server_t *s = Server(source, index);
  return s ? Info_ValueForKey(s->info.c_str(), "hostname") : "";
}

// The hooks are matched to the struct's members by position alone, and several share the same int
// parameters, so a changed order can compile and still answer the wrong question. The ping,
// visible and setVisible hooks take the index before the source.
const ui_server_source_t kSource = {
    [](int source) { return source >= 0 && source < 4 ? static_cast<int>(g_servers[source].size()) : 0; },
    [](int source, int index, char *buffer, int size) {
      const fake_server_t *s = Server(source, index);
      snprintf(buffer, static_cast<size_t>(size), "%s", s ? s->info.c_str() : "");
    },
    [](int index, int source) { return Server(source, index) ? Server(source, index)->ping : 0; },
    [](int index, int source) { return Server(source, index) ? Server(source, index)->visible : 0; },
    [](int index, int source, int visible) {
      if (Server(source, index)) g_servers[source][index].visible = visible;
    },
    [](int source, int, int direction, int a, int b) {
      // Orders by host name whatever the sort key is, so the expected lists below are simply
      // alphabetical. A non-zero direction turns the order round.
      const int order = HostName(source, a).compare(HostName(source, b));
      return direction ? -order : order;
    },
    [](int, const char *address, const char *) {
      // Only the address decides whether a favourite is already saved; the name is ignored. The
      // answers are 0 for a duplicate, -2 for an address without a colon and 1 when it is added.
      for (const std::string &saved : g_saved)
        if (saved == address) return 0;
      if (!strchr(address, ':')) return -2;
      g_saved.push_back(address);
      return 1;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class BrowserTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    for (auto &list : g_servers) list.clear();
    g_saved.clear();
    uiServerSource = kSource;
    uiServerList.count = 0;
    uiServerList.selected = -1;
    uiServerList.sortKey = 2;
    uiServerList.sortDirection = 0;
    uiServerList.refreshActive = false;
    uiArenas = {};
    Dvar_SetIntByName("ui_netSource", kLocal);
  }
  void TearDown() override {
    uiServerSource = {};
    uiServerList.count = 0;
    MenuTest::TearDown();
  }
  // Records start out visible. The returned reference points into the vector, so the next Add to
  // the same source may invalidate it.
  static fake_server_t &Add(int source, const std::string &info, int ping) {
    g_servers[source].push_back({info, ping, 1});
    return g_servers[source].back();
  }
  static std::vector<std::string> Listed(int source) {
    std::vector<std::string> names;
    for (int i = 0; i < uiServerList.count; ++i) names.push_back(HostName(source, uiServerList.rows[i]));
    return names;
  }
};

TEST_F(BrowserTest, FiltersHideTheirServers) {
  Add(kLocal, "\\hostname\\empty\\clients\\0\\sv_maxclients\\18", 40);
  Add(kLocal, "\\hostname\\full\\clients\\18\\sv_maxclients\\18", 40);
  Add(kLocal, "\\hostname\\locked\\clients\\3\\sv_maxclients\\18\\pswrd\\1", 40);
  Add(kLocal, "\\hostname\\open\\clients\\3\\sv_maxclients\\18\\hw\\2\\pure\\1", 40);
  Add(kLocal, "\\hostname\\silent\\clients\\3", 0);
  // Has a ping, hw 2 and pure 1, so it would pass the pure and dedicated cases below. Its zero
  // address alone keeps it out of every expected list.
  Add(kLocal, "\\hostname\\zero\\addr\\000.000.000.000:28960\\clients\\3\\hw\\2\\pure\\1", 40);
  struct filter_case_t {
    const char *dvar;
    int value;
    std::vector<std::string> listed;
  } cases[] = {
      {nullptr, 0, {"empty", "full", "locked", "open"}},
      {"ui_browserShowEmpty", 0, {"full", "locked", "open"}},
      {"ui_browserShowFull", 0, {"empty", "locked", "open"}},
      {"ui_browserShowPassword", -1, {"empty", "full", "locked", "open"}},
      {"ui_browserShowPassword", 1, {"locked"}},
      {"ui_browserShowPassword", 0, {"empty", "full", "open"}},
      {"ui_browserShowPure", 1, {"open"}},
      {"ui_browserShowDedicated", 1, {"open"}},
  };
  // Each case changes one filter and puts it back, so the cases don't add up. The password filter
  // has three states: -1 lists both kinds, 1 only the locked server and 0 only those without a
  // password.
  for (const filter_case_t &c : cases) {
    std::string saved;
    if (c.dvar) {
      // Saved and restored as text, which works for each filter whatever type its dvar has.
      saved = Dvar_GetStringByName(c.dvar);
      Dvar_SetFromStringByName(c.dvar, std::to_string(c.value).c_str());
    }
    UI_ServerList_Rebuild(1, 0);
    EXPECT_EQ(c.listed, Listed(kLocal)) << (c.dvar ? c.dvar : "none") << " " << c.value;
    if (c.dvar) Dvar_SetFromStringByName(c.dvar, saved.c_str());
  }
  // Players count over every answered server examined, hidden ones too.
  EXPECT_EQ(0 + 18 + 3 + 3 + 3, uiServerList.players);
}

TEST_F(BrowserTest, ASilentFavouriteIsListedAndMovesWhenItAnswers) {
  Dvar_SetIntByName("ui_netSource", kFavourites);
  Add(kFavourites, "\\hostname\\bravo\\clients\\2", 30);
  // A ping of 0 hides a server on the local source, as the filter test shows, but a favourite
  // stays listed.
  Add(kFavourites, "\\hostname\\zulu", 0);
  UI_ServerList_Rebuild(1, 0);
  EXPECT_EQ((std::vector<std::string>{"bravo", "zulu"}), Listed(kFavourites));
  // It answers with a name that sorts first: its old row goes and it takes its sorted place.
  g_servers[kFavourites][1] = {"\\hostname\\alpha\\clients\\1", 20, 1};
  // The record changed in place and keeps index 1. Two names in the result show that its old row
  // was taken out; otherwise the server would be listed twice.
  UI_ServerList_Rebuild(2, 0);
  EXPECT_EQ((std::vector<std::string>{"alpha", "bravo"}), Listed(kFavourites));
}

TEST_F(BrowserTest, FriendsRowsKeepTheirFriendPastTheHundredthRow) {
  constexpr int kFriends = 3;
  Dvar_SetIntByName("ui_netSource", kFriends);
  // Each server holds friends 0 and 2: two rows per server, 240 rows in all.
  for (int i = 0; i < 120; ++i) {
    char info[96];
    // The friends value 5 is binary 101, so bits 0 and 2 are set. The number in the name is padded
    // to three digits so that text order is also number order, which puts host119 on the last row.
    snprintf(info, sizeof(info), "\\hostname\\host%03d\\clients\\1\\friends\\5", i);
    Add(kFriends, info, 30);
  }
  UI_ServerList_Rebuild(1, 0);
  ASSERT_EQ(240, uiServerList.count);
  int perFriend[3] = {};
  for (int row = 0; row < uiServerList.count; ++row) {
    // Stops the test before a friend number of 3 or more could index past the end of perFriend.
    ASSERT_LT(uiServerList.friendOfRow[row], 3) << row;
    ++perFriend[uiServerList.friendOfRow[row]];
  }
  EXPECT_EQ(120, perFriend[0]);
  EXPECT_EQ(0, perFriend[1]);
  EXPECT_EQ(120, perFriend[2]);
  EXPECT_EQ("host119", HostName(kFriends, uiServerList.rows[239]));
}

// Each server's answer says how many players it has, any int: the total is held at the int
// range's ends instead of overflowing.
TEST_F(BrowserTest, PlayerTotalsOfAnyCountsAreHeldAtTheIntsEnds) {
  // The limit applies after each addition, not to the final sum, so the order of the clients
  // matters. In the second case the total stays at -2147483648 after the -1, and adding 5 gives
  // -2147483643; limiting only the exact sum would give -2147483644. In the third case the total
  // is held at 2147483647 before the last value brings it to -1.
  const struct {
    std::vector<const char *> clients;
    int total;
  } cases[] = {
      {{"2147483647", "1"}, 2147483647},
      {{"-2147483648", "-1", "5"}, -2147483643},
      {{"2147483647", "2147483647", "-2147483648"}, -1},
      {{"7", "-3"}, 4},
  };
  for (const auto &c : cases) {
    // Records of the case before would still be counted, so the source is emptied first.
    g_servers[kLocal].clear();
    for (const char *clients : c.clients) Add(kLocal, std::string("\\hostname\\h\\clients\\") + clients, 40);
    UI_ServerList_Rebuild(1, 0);
    EXPECT_EQ(c.total, uiServerList.players) << c.clients[0];
  }
}

TEST_F(BrowserTest, StopRefreshSummarises) {
  Add(kLocal, "\\hostname\\a\\clients\\4", 40);
  Add(kLocal, "\\hostname\\b\\clients\\0", 40);
  // Copied into a string before the dvar changes, since the returned pointer may not keep the old
  // value.
  const std::string saved = Dvar_GetStringByName("ui_browserShowEmpty");
  Dvar_SetBoolByName("ui_browserShowEmpty", false);
  UI_ServerList_Rebuild(1, 0);
  // Set by hand so that there is a refresh to stop. The capture begins after the rebuild, so the
  // exact comparison covers only what stopping prints: server a with 4 players, and the filtered
  // b.
  uiServerList.refreshActive = true;
  PrintCapture capture;
  UI_ServerList_StopRefresh();
  EXPECT_EQ("1 servers listed in browser with 4 players.\n"
            "1 servers not listed (filtered out by game browser settings)\n",
            capture.Text());
  Dvar_SetFromStringByName("ui_browserShowEmpty", saved.c_str());
}

TEST_F(BrowserTest, StatusLinesKeysPlayersAndLimits) {
  // The same struct is filled twice, so the second build has to start its line count again instead
  // of adding to the first.
  static ui_server_status_t status;
  const std::string longValue(200, 'v');
  UI_ServerStatus_BuildLines("10.0.0.1:28960",
                             ("\\g_gametype\\dm\\sv_hostname\\" + longValue + "\\pswrd\\1\\\\12 40 \"Bot one\"\\3 999 Two\\\\").c_str(),
                             &status);
  // One line for the address, three for the settings, two for the blank line and the player
  // header, and two for the players: 8 in all.
  ASSERT_EQ(1 + 3 + 2 + 2, status.lineCount);
  auto line = [&](int i) {
    return std::vector<std::string>{status.lines[i][0], status.lines[i][1], status.lines[i][2], status.lines[i][3]};
  };
  // The game type comes first in the reply but last among these lines, so known settings are put
  // in a fixed order. The 200-character name is cut to leave room for the terminator in its
  // column.
  EXPECT_EQ((std::vector<std::string>{"@EXE_SV_INFO_SERVERNAME", "", "", longValue.substr(0, UI_STATUS_COLUMN - 1)}), line(0));
  EXPECT_EQ((std::vector<std::string>{"@EXE_SV_INFO_ADDRESS", "", "", "10.0.0.1:28960"}), line(1));
  EXPECT_EQ((std::vector<std::string>{"@EXE_SV_INFO_PASSWORD", "", "", "@EXE_YES"}), line(2));
  EXPECT_EQ((std::vector<std::string>{"@EXE_SV_INFO_GAMETYPE", "", "", "dm"}), line(3));
  EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), line(4));
  EXPECT_EQ((std::vector<std::string>{"@EXE_SV_INFO_NUM", "@EXE_SV_INFO_SCORE", "@EXE_SV_INFO_PING", "@EXE_SV_INFO_NAME"}),
            line(5));
  // The number is the player's place in the reply, counted from 0; the score, ping and name
  // follow. Quotes are kept when the reply has them, and a name without them is accepted too.
  EXPECT_EQ((std::vector<std::string>{"0", "12", "40", "\"Bot one\""}), line(6));
  EXPECT_EQ((std::vector<std::string>{"1", "3", "999", "Two"}), line(7));

  std::string many;
  for (int i = 0; i < 130; ++i) many += "\\key" + std::to_string(i) + "\\" + std::to_string(i);
  many += "\\\\1 2 player\\\\";
  UI_ServerStatus_BuildLines("10.0.0.1:28960", many.c_str(), &status);
  EXPECT_EQ(UI_MAX_STATUS_LINES, status.lineCount);
  // The address takes one line and key0 to key126 take 127, so the table is full at 128 lines and
  // the last three keys are dropped. No line is left for the player header either.
  EXPECT_EQ("key126", std::string(status.lines[UI_MAX_STATUS_LINES - 1][0]));
  for (int i = 0; i < status.lineCount; ++i) EXPECT_STRNE("@EXE_SV_INFO_NUM", status.lines[i][0]);
}

TEST_F(BrowserTest, RefreshTimeText) {
  struct tm when{};
  // The tm fields count years from 1900 and months from 0, so these values mean January 2009.
  when.tm_year = 2009 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 3;
  when.tm_hour = 9;
  when.tm_min = 5;
  char text[64];
  UI_FormatRefreshTime(when, text, sizeof(text));
  // The month is looked up by the same key the formatter is expected to use, so the test does not
  // depend on the loaded language. The minute 5 is padded to 05, while the hour has no leading
  // zero.
  EXPECT_EQ(std::string(UI_TranslateString("EXE_MONTH_ABV_JANUARY")) + " 3, 2009   9:05", text);
}

TEST_F(BrowserTest, FavouriteMessages) {
  struct favourite_case_t {
    const char *name, *address, *message;
  } cases[] = {
      {"", "10.0.0.1:28960", "EXE_FAVORITENAMEEMPTY"},
      {"home", "", "EXE_FAVORITEADDRESSEMPTY"},
      {"home", "10.0.0.1:28960", "EXE_FAVORITEADDED"},
      {"again", "10.0.0.1:28960", "EXE_FAVORITEINLIST"},
  };
  // The cases depend on their order: the third saves the address that the fourth then finds under
  // another name. The function returns the bare key, while the dvar gets it with an @ in front.
  for (const favourite_case_t &c : cases) {
    EXPECT_STREQ(c.message, UI_AddFavorite(c.name, c.address)) << c.name << " " << c.address;
    EXPECT_EQ(std::string("@") + c.message, Dvar_GetStringByName("ui_favorite_message"));
  }
  // Only one address was saved, so the empty name, the empty address and the duplicate added
  // nothing.
  EXPECT_EQ(1u, g_saved.size());
  EXPECT_STREQ("EXE_BADSERVERADDRESS", UI_AddFavorite("home", "nowhere"));
}

}  // namespace

TEST_F(BrowserTest, TheFriendSortOrdersTheFriendsSourceByName) {
  static const char *const kNames[3] = {"carol", "Alice", "bob"};
  // The name source stays set after the test's end unless it is cleared, hence the null call on
  // the last line. The names are static so that the lambda can use them without a capture.
  UI_SetFriendNameSource([](int index) { return index >= 0 && index < 3 ? kNames[index] : ""; });
  // Friend bits: server a has friends 0 and 2, server b friend 1.
  Add(3, "\\hostname\\a\\clients\\1\\friends\\5", 30);
  Add(3, "\\hostname\\b\\clients\\1\\friends\\2", 30);
  Dvar_SetIntByName("ui_netSource", 3);
  UI_ServerList_Rebuild(1, 0);
  ASSERT_EQ(uiServerList.count, 3);
  auto friends = [] {
    std::string order;
    for (int row = 0; row < uiServerList.count; ++row) order += kNames[uiServerList.friendOfRow[row]][0];
    return order;
  };
  // UI_RunGameScript takes the address of its cursor, so each run gets a fresh pointer to the
  // start of its text.
  auto run = [](const char *text) {
    const char *cursor = text;
    UI_RunGameScript(&cursor, 0, text);
  };
  // Starts from another key, so the first "ServerSort 11" is a change of key and sorts upwards.
  // Giving the same key again turns the direction round each time.
  uiServerList.sortKey = 2;
  run("ServerSort 11");
  EXPECT_EQ(friends(), "Abc");  // ignoring case, rows keep their servers
  // Alice is friend 1, the bit set in b's value of 2, so her row must still point to server b
  // after the sort.
  EXPECT_EQ(HostName(3, uiServerList.rows[0]), "b");
  run("ServerSort 11");
  EXPECT_EQ(friends(), "cbA");
  run("ServerSort 11");
  EXPECT_EQ(friends(), "Abc");

  // On another source the friend key orders nothing.
  Add(1, "\\hostname\\z\\clients\\1", 30);
  Add(1, "\\hostname\\y\\clients\\1", 30);
  Dvar_SetIntByName("ui_netSource", 1);
  // The key is 11 after the runs above. Setting it back makes the next command a change of key
  // again, so an unchanged list is not just the result of a turned direction.
  uiServerList.sortKey = 2;
  UI_ServerList_Rebuild(1, 0);
  const std::vector<std::string> before = Listed(1);
  run("ServerSort 11");
  EXPECT_EQ(Listed(1), before);
  UI_SetFriendNameSource(nullptr);
}
