// The browser lists as the menus use them and the server cache file: index rules of the record
// operations, the info string, the sort comparison with its tie orders, favourites, and the cache
// file written and read field by field (with the files the reader refuses).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// A failed parse is recorded as a test failure, but the function still returns an address and the
// test goes on.
net_address_t Adr(const std::string &text) {
  net_address_t a{};
  EXPECT_TRUE(NET_StringToAdr(text.c_str(), &a)) << text;
  return a;
}

// The given fields are written after CL_InitServerInfo, which resets the record and would wipe
// them. Texts are cut to their field, so a host name keeps at most 31 characters.
server_info_t Server(const std::string &address, const char *host, int ping, const char *gameType = "dm",
                     int clients = 0) {
  server_info_t s{};
  CL_InitServerInfo(&s, Adr(address));
  I_strncpyz(s.hostName, host, sizeof(s.hostName));
  I_strncpyz(s.gameType, gameType, sizeof(s.gameType));
  s.ping = static_cast<int16_t>(ping);
  s.clients = static_cast<uint8_t>(clients);
  return s;
}

// Writes byte by byte, lowest first, as the cache file stores its words. 3542528 is 0x00360E00 and
// becomes 00 0e 36 00, whatever the byte order of the machine.
void PutLE32(std::vector<uint8_t> &file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The tests work on the global clBrowser, so it is reset before and after each one. The file
// sandbox is created only by tests that call StartFiles; box_ stays null in the others.
class ServerLists : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    ResetClientRecords();
    CL_ResetServerBrowser();
  }
  void TearDown() override {
    CL_ResetServerBrowser();
    if (box_) {
      box_->Stop();
      box_.reset();
    }
  }
  void StartFiles() {
    box_ = std::make_unique<vkfixture::FsSandbox>();
    box_->WriteBaseArchive();
    box_->Start();
  }
  // Searches the whole sandbox, so the tests do not depend on the folder the cache is put in. An
  // empty result means there is no such file.
  std::string CachePath() {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(box_->root))
      if (entry.path().filename() == "servercache.dat") return entry.path().string();
    return "";
  }
  // The order CL_CompareServers gives the records of a source.
  std::vector<std::string> Sorted(int source, int key, int reverse) {
    std::vector<int> rows;
    for (int i = 0; i < CL_GetServerCountForSource(source); ++i) rows.push_back(i);
    // A stable sort keeps records that compare equal in their list order, so an expected order
    // cannot vary from run to run.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return CL_CompareServers(source, key, reverse, a, b) < 0; });
    std::vector<std::string> out;
    for (int i : rows) out.push_back(CL_GetServerRecord(i, source)->hostName);
    return out;
  }
  // Fills the list from record 0 and sets the count to match; records past it keep what they held.
  void Favorites(const std::vector<server_info_t> &servers) {
    for (size_t i = 0; i < servers.size(); ++i) clBrowser.favoriteServers[i] = servers[i];
    clBrowser.numFavoriteServers = static_cast<int>(servers.size());
  }
  std::unique_ptr<vkfixture::FsSandbox> box_;
};

TEST_F(ServerLists, IndexRulesDifferBySource) {
  clBrowser.numLocalServers = 2;
  clBrowser.numGlobalServers = 3;
  clBrowser.numFavoriteServers = 1;
  clBrowser.numFriendServers = 1;
  // Both records are placed past their list's count. The favourite must still be found and the
  // internet server must not.
  clBrowser.favoriteServers[127] = Server("10.0.0.127:28960", "Last favourite", 44);
  clBrowser.globalServers[5] = Server("10.0.0.5:28960", "Beyond", 9);
  struct row_t {
    int source, index;
    bool record, address;
  };
  // Local and favourite servers are reached through the whole array of 128, whatever the count.
  // Internet servers stop at the count, so with 3 of them index 2 is valid and 3 is not. Friends
  // give an address and an info string but no record. Source 4 is unknown and gives nothing.
  const row_t rows[] = {
      {AS_LOCAL, 127, true, true},      {AS_LOCAL, 128, false, false},    {AS_LOCAL, -1, false, false},
      {AS_GLOBAL, 2, true, true},       {AS_GLOBAL, 3, false, false},     {AS_GLOBAL, 20000, false, false},
      {AS_FAVORITES, 127, true, true},  {AS_FRIENDS, 1, false, true},     {AS_FRIENDS, 127, false, true},
      {AS_FRIENDS, 128, false, false},  {4, 0, false, false},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(std::to_string(row.source) + "/" + std::to_string(row.index));
    EXPECT_EQ(CL_GetServerRecord(row.index, row.source) != nullptr, row.record);
    // Starts non-empty, so an empty result shows that the function cleared the buffer and did not
    // simply leave it alone.
    char text[MAX_INFO_STRING] = "x";
    CL_GetServerInfoString(row.source, row.index, text, sizeof(text));
    EXPECT_EQ(text[0] != 0, row.address);
    char address[64] = "x";
    CL_GetServerAddressForList(row.index, row.source, address, sizeof(address));
    EXPECT_EQ(address[0] != 0, row.address);
  }
  EXPECT_EQ(CL_GetServerPing(127, AS_FAVORITES), 44);
  // The record does hold a ping of 9, but it lies past the count and is reported as -1.
  EXPECT_EQ(CL_GetServerPing(5, AS_GLOBAL), -1);
  EXPECT_EQ(CL_GetServerCountForSource(AS_GLOBAL), 3);
  EXPECT_EQ(CL_GetServerCountForSource(9), 0);
  char text[MAX_INFO_STRING];
  CL_GetServerInfoString(AS_FAVORITES, 127, text, sizeof(text));
  EXPECT_STREQ(Info_ValueForKey(text, "hostname"), "Last favourite");
  EXPECT_STREQ(Info_ValueForKey(text, "addr"), "10.0.0.127:28960");
  EXPECT_STREQ(Info_ValueForKey(text, "ping"), "44");
  // The buffer still holds the favourite's info string from above; a bad index must replace it
  // with an empty text.
  CL_GetServerInfoString(AS_GLOBAL, 20000, text, sizeof(text));
  EXPECT_STREQ(text, "");
}

TEST_F(ServerLists, InfoStringHoldsEveryKeyInOrderWithSignedValues) {
  server_info_t s = Server("10.1.1.1:28961", "Host", -1, "sd", 7);
  // The field is signed, so -1 must come out as -1 and not as 255.
  s.consoleDisabled = -1;
  s.friendlyFire = 2;
  s.hw = 6;
  // Has bits above the lowest 32. The info string shows just the low part, 5.
  s.friendMask = 0x100000005ull;
  clBrowser.favoriteServers[0] = s;
  clBrowser.numFavoriteServers = 1;
  char text[MAX_INFO_STRING];
  CL_GetServerInfoString(AS_FAVORITES, 0, text, sizeof(text));
  EXPECT_STREQ(text,
               // Empty texts leave their keys out, as an info string does.
               "\\hostname\\Host\\clients\\7\\sv_maxclients\\0\\ping\\-1\\minping\\0\\maxping\\0\\"
               "gametype\\sd\\nettype\\0\\addr\\10.1.1.1:28961\\pswrd\\0\\con_disabled\\-1\\pure\\0\\"
               "sv_allowAnonymous\\0\\ff\\2\\kc\\0\\hc\\0\\hw\\6\\mod\\0\\voice\\0\\friends\\5");
}

TEST_F(ServerLists, VisibilityAndPingResetCoverTheWholeArrayOrTheCountedRecords) {
  clBrowser.numGlobalServers = 2;
  // Index -1 stands for the whole list. The local count is 0 here, yet record 127 is changed; for
  // internet servers the two counted records change and record 2 does not.
  CL_SetServerVisibility(-1, AS_LOCAL, 1);
  EXPECT_EQ(CL_IsServerVisible(127, AS_LOCAL), 1);
  CL_SetServerVisibility(-1, AS_GLOBAL, 1);
  EXPECT_EQ(clBrowser.globalServers[1].visible, 1);
  EXPECT_EQ(clBrowser.globalServers[2].visible, 0);
  CL_SetServerVisibility(1, AS_GLOBAL, 0);
  EXPECT_EQ(CL_IsServerVisible(1, AS_GLOBAL), 0);
  EXPECT_EQ(CL_IsServerVisible(2, AS_GLOBAL), 0);
  clBrowser.pingsSent = 9;
  // Record 100 lies far past the friend count of 0, so the reset must run over the whole array. A
  // ping of -1 and a send time of 0 mark a server as not pinged.
  clBrowser.friendServers[100].ping = 5;
  clBrowser.friendServers[100].pingSendTime = 77;
  CL_ResetServerPings(AS_FRIENDS);
  EXPECT_EQ(clBrowser.pingsSent, 0);
  EXPECT_EQ(clBrowser.friendServers[100].ping, -1);
  EXPECT_EQ(clBrowser.friendServers[100].pingSendTime, 0);
}

TEST_F(ServerLists, SortKeysWithTheirTieOrders) {
  // Two servers share ping 50 and differ in game type, and three share 4 players; the ties in the
  // table come from these.
  Favorites({Server("10.0.0.1:1", "a-slow", 90, "dm", 4), Server("10.0.0.2:1", "b-fast", 20, "dm", 8),
             Server("10.0.0.3:1", "c-same-dm", 50, "dm", 4), Server("10.0.0.4:1", "d-same-sd", 50, "sd", 4)});
  struct row_t {
    int key, reverse;
    std::vector<std::string> order;
  };
  // Key 10 is the ping, 4 the players and 5 the game type. With key 4 the three servers with 4
  // players stay in order of ping (50, 50, 90) in both directions. With key 5 reversed, "sd" comes
  // first, then the "dm" servers by rising ping: 20, 50, 90.
  const row_t rows[] = {
      // Ping reversed: the highest first, and the ties' game types and names run backwards too.
      {10, 1, {"a-slow", "d-same-sd", "c-same-dm", "b-fast"}},
      {10, 0, {"b-fast", "c-same-dm", "d-same-sd", "a-slow"}},
      // Players reversed: the most first, equal counts by ascending ping.
      {4, 1, {"b-fast", "c-same-dm", "d-same-sd", "a-slow"}},
      {4, 0, {"c-same-dm", "d-same-sd", "a-slow", "b-fast"}},
      {5, 1, {"d-same-sd", "b-fast", "c-same-dm", "a-slow"}},
  };
  for (const row_t &row : rows)
    EXPECT_EQ(Sorted(AS_FAVORITES, row.key, row.reverse), row.order) << row.key << "/" << row.reverse;
  // An unknown key makes any two rows equal.
  EXPECT_EQ(CL_CompareServers(AS_FAVORITES, 9, 0, 0, 1), 0);
  // The internet list is empty, so neither row has a record; the comparison gives 0 and does not
  // read them.
  EXPECT_EQ(CL_CompareServers(AS_GLOBAL, 10, 0, 0, 1), 0);
}

TEST_F(ServerLists, HostNamesEqualUpToPunctuationAndCaseThenByTheWholeName) {
  // Without punctuation, blanks and case both names read "myserver". The whole names then decide,
  // so different names do not compare as equal and their order stays fixed.
  EXPECT_EQ(CL_CompareHostNames("My Server!", "my-server"), I_stricmp("My Server!", "my-server"));
  EXPECT_NE(CL_CompareHostNames("My Server!", "my-server"), 0);
  EXPECT_LT(CL_CompareHostNames("^1alpha", "Beta"), 0);
  EXPECT_GT(CL_CompareHostNames("zz", "A.A.A"), 0);
  EXPECT_EQ(CL_CompareHostNames("Same", "Same"), 0);
}

TEST_F(ServerLists, HwSortsZeroLast) {
  std::vector<server_info_t> servers = {Server("10.0.0.1:1", "zero", 10), Server("10.0.0.2:1", "six", 10),
                                        Server("10.0.0.3:1", "two", 10)};
  // The three pings are equal, so the order comes from hw alone. Zero is the smallest value but
  // goes behind 2 and 6.
  servers[0].hw = 0;
  servers[1].hw = 6;
  servers[2].hw = 2;
  Favorites(servers);
  EXPECT_EQ(Sorted(AS_FAVORITES, 1, 0), (std::vector<std::string>{"two", "six", "zero"}));
}

TEST_F(ServerLists, SavedServersAddOnceAndRemoveByAddress) {
  StartFiles();
  // The results are 1 for added, 0 for an address already in the list, -1 for a source that cannot
  // save or a full list, and -2 for an address that cannot be resolved.
  EXPECT_EQ(CL_AddSavedServer(AS_FAVORITES, "10.0.0.7:28960", "Seven"), 1);
  // Known servers are recognised by address alone: the new name "Again" neither adds a record nor
  // renames the old one.
  EXPECT_EQ(CL_AddSavedServer(AS_FAVORITES, "10.0.0.7:28960", "Again"), 0);
  EXPECT_EQ(CL_AddSavedServer(AS_FAVORITES, "10.0.0.8:28960", "Eight"), 1);
  EXPECT_EQ(CL_AddSavedServer(AS_LOCAL, "10.0.0.9:28960", "Local"), -1);
  EXPECT_EQ(CL_AddSavedServer(AS_FAVORITES, "no.such.host.invalid", "Bad"), -2);
  ASSERT_EQ(clBrowser.numFavoriteServers, 2);
  EXPECT_STREQ(clBrowser.favoriteServers[0].hostName, "Seven");
  EXPECT_EQ(clBrowser.favoriteServers[0].visible, 1);
  // No write was asked for here: adding a server saves the cache file by itself.
  EXPECT_FALSE(CachePath().empty());
  PrintCapture capture;
  EXPECT_EQ(CL_AddSavedServer(AS_FRIENDS, "10.0.0.9:28960", "Friend"), 1);
  EXPECT_EQ(CL_AddSavedServer(AS_FRIENDS, "10.0.0.3:28960", "Friend"), 1);
  // The server ending in .9 was added before the one ending in .3, so the friend list is put in
  // address order on adding.
  EXPECT_LT(CL_CompareServerAddresses(&clBrowser.friendServers[0], &clBrowser.friendServers[1]), 0);
  CL_RemoveSavedServer(AS_FRIENDS, "10.0.0.9:28960");
  EXPECT_THAT(capture.Text(), HasSubstr("adding friend server 10.0.0.9:28960\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("removing friend server 10.0.0.9:28960\n"));
  EXPECT_EQ(clBrowser.numFriendServers, 1);
  CL_RemoveSavedServer(AS_FAVORITES, "10.0.0.7:28960");
  ASSERT_EQ(clBrowser.numFavoriteServers, 1);
  // Removing the first record moves the next one down, so the list has no gap.
  EXPECT_STREQ(clBrowser.favoriteServers[0].hostName, "Eight");
  // Raising the count is enough to make the list full, as no record behind it is needed for the
  // refusal. It is put back afterwards.
  clBrowser.numFavoriteServers = MAX_OTHER_SERVERS;
  EXPECT_EQ(CL_AddSavedServer(AS_FAVORITES, "10.0.0.99:28960", "Full"), -1);
  clBrowser.numFavoriteServers = 1;
}

TEST_F(ServerLists, CacheFileRoundTripsWithItsExactSizeAndDropsStaleAndDuplicateServers) {
  StartFiles();
  clBrowser.globalServers[0] = Server("10.0.0.3:28960", "Three", 30);
  clBrowser.globalServers[1] = Server("10.0.0.1:28960", "One", 10);
  clBrowser.globalServers[2] = Server("10.0.0.1:28960", "One again", 11);
  clBrowser.globalServers[3] = Server("10.0.0.2:28960", "Stale", 12);
  // An age of 3 drops the server from the file, while the age of 2 below is still kept.
  clBrowser.globalServers[3].refreshAge = 3;
  clBrowser.globalServers[4] = Server("10.0.0.4:28960", "Aged", 12);
  clBrowser.globalServers[4].refreshAge = 2;
  clBrowser.numGlobalServers = 5;
  CL_SortServersByAddress(clBrowser.globalServers, 5);
  // The text has 32 characters and the field holds 31 and a terminator, so the final "r" is lost.
  server_info_t favourite = Server("10.9.9.9:28961", "Favourite with a name of 31 char", 5, "koth", 3);
  // The highest and the lowest bit are set, so the mask survives only if all 64 bits are stored.
  favourite.friendMask = 0x8000000000000001ull;
  favourite.minPing = -7;
  favourite.pingSendTime = 123456;
  Favorites({favourite, Server("10.9.9.8:28960", "Second", 6)});
  CL_WriteServerCache();
  const std::string path = CachePath();
  ASSERT_FALSE(path.empty());
  // A 16-byte header, 20000 internet records and 128 favourites of 176 bytes each: 16 + 3520000 +
  // 22528. The arrays are written whole, so the size does not depend on the counts.
  EXPECT_EQ(std::filesystem::file_size(path), 3542544u);
  const std::string bytes = vkfixture::ReadWholeFile(path);
  // Four words, lowest byte first: version 1, 3 internet servers, 2 favourites and the block size
  // 3542528. The count is 3 and not 5 because the stale record and the duplicate are gone. The
  // length is given since the text contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x01\0\0\0\x03\0\0\0\x02\0\0\0\0\x0e\x36\0", 16));
  // Record 0 of the favourites: type 4, the IP, the port in network order, the host name at 53.
  const size_t fav = 16 + 3520000;
  // Port 28961 is 0x7121, so 71 comes before 21, unlike the header's words.
  EXPECT_EQ(bytes.substr(fav, 10), std::string("\x04\0\0\0\x0a\x09\x09\x09\x71\x21", 10));
  EXPECT_EQ(bytes.substr(fav + 53, 32), std::string("Favourite with a name of 31 cha\0", 32));

  server_info_t written[3];
  // Writing the cache also closed the gaps in the list in memory, so its first three records are
  // what the file should give back. They are copied before the reset wipes them.
  memcpy(written, clBrowser.globalServers, sizeof(written));
  CL_ResetServerBrowser();
  CL_ReadServerCache();
  ASSERT_EQ(clBrowser.numGlobalServers, 3);
  ASSERT_EQ(clBrowser.numFavoriteServers, 2);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(clBrowser.globalServers[i].hostName);
  EXPECT_EQ(names[1], "Three");
  EXPECT_EQ(names[2], "Aged");
  EXPECT_TRUE(names[0] == "One" || names[0] == "One again");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&written[i], &clBrowser.globalServers[i], sizeof(server_info_t)), 0);
  const server_info_t &f = clBrowser.favoriteServers[0];
  EXPECT_TRUE(NET_CompareAdr(f.adr, favourite.adr));
  EXPECT_STREQ(f.hostName, "Favourite with a name of 31 cha");
  EXPECT_STREQ(f.gameType, "koth");
  EXPECT_EQ(f.friendMask, favourite.friendMask);
  EXPECT_EQ(f.minPing, -7);
  EXPECT_EQ(f.pingSendTime, 123456);
  EXPECT_EQ(f.clients, 3);
}

// The time the browser is given in the next test, moved on by hand so that no real waiting is
// needed.
int g_clock = 0;
int TestClock() { return g_clock; }

TEST_F(ServerLists, AnInternetServerUnseenForThreeSearchesLeavesTheFile) {
  StartFiles();
  CL_SetBrowserClock(TestClock);
  clBrowser.globalServers[0] = Server("10.0.0.1:28960", "Old", 1);
  clBrowser.globalServers[1] = Server("10.0.0.2:28960", "Fresh", 1);
  for (int search = 0; search < 3; ++search) {
    // Moves the clock on by 20000 per search, so no two searches happen at the same time.
    g_clock = 20000 * (search + 1);
    // Both stand in the list as a cache read leaves them; only the fresh one is listed again.
    clBrowser.numGlobalServers = 2;
    // The command reads its arguments from the tokenized string, so this has to come first, and
    // the matching end call after it.
    Cmd_TokenizeString("globalservers 0 100 full");
    CL_GlobalServersCommand();
    Cmd_EndTokenizedString();
    EXPECT_EQ(clBrowser.globalServers[0].refreshAge, search + 1);
    // Stands in for the server being listed again: the reset puts its age back to 0, so it does
    // not grow from search to search.
    CL_InitServerInfo(&clBrowser.globalServers[1], clBrowser.globalServers[1].adr);
  }
  // Takes the test clock out again, so later tests do not run on it.
  CL_SetBrowserClock(nullptr);
  clBrowser.numGlobalServers = 2;
  CL_WriteServerCache();
  CL_ResetServerBrowser();
  CL_ReadServerCache();
  ASSERT_EQ(clBrowser.numGlobalServers, 1);
  EXPECT_TRUE(NET_CompareAdr(clBrowser.globalServers[0].adr, Adr("10.0.0.2:28960")));
}

TEST_F(ServerLists, BadCacheFilesLeaveBothListsEmpty) {
  // Builds a file image in memory that the reader accepts, with one record in each list and zeros
  // elsewhere. Each row below then spoils a single thing in it.
  std::vector<uint8_t> good(static_cast<size_t>(SERVER_CACHE_BYTES));
  PutLE32(good, 0, 1);
  PutLE32(good, 4, 1);
  PutLE32(good, 8, 1);
  PutLE32(good, 12, 3542528);
  const size_t firstGlobal = 16, firstFavourite = 16 + 3520000;
  for (size_t at : {firstGlobal, firstFavourite}) {
    good[at] = NA_IP;
    good[at + 4] = 10;
    good[at + 9] = 1;
  }
  // If this image were refused, the refusals below would prove nothing.
  ASSERT_TRUE(CL_DecodeServerCache(good.data(), static_cast<int>(good.size())));
  EXPECT_EQ(clBrowser.numGlobalServers, 1);
  EXPECT_EQ(clBrowser.numFavoriteServers, 1);
  struct row_t {
    const char *what;
    size_t at;
    uint32_t value;
    // True writes the value as a 32-bit word; false fills a text field up to and including the
    // given byte.
    bool word;
  };
  // Counts one past the arrays' sizes of 20000 and 128 are refused, and 0xffffffff is read as -1.
  // The checks also reach records beyond the count of 1: favourite 5 with an unknown address type,
  // and internet record 19999 with an unterminated game type. The text fields start at 53 and 141
  // and are 32 and 16 bytes long.
  const row_t rows[] = {
      {"version 2", 0, 2, true},
      {"internet count 20001", 4, 20001, true},
      {"favourite count 129", 8, 129, true},
      {"negative count", 8, 0xffffffffu, true},
      {"block size", 12, 3542527, true},
      {"counted record of no server address type", firstGlobal, NA_BOT, true},
      {"record of an unknown address type", firstFavourite + 176 * 5, 77, true},
      {"host name without terminator", firstFavourite + 53 + 31, 'x', false},
      {"game type without terminator", firstGlobal + 176 * 19999 + 141 + 15, 'x', false},
  };
  for (const row_t &row : rows) {
    std::vector<uint8_t> bad = good;
    if (row.word) PutLE32(bad, row.at, row.value);
    else bad[row.at] = static_cast<uint8_t>(row.value);
    if (!row.word) {
      // Fill the whole text field so that no terminator remains.
      const size_t fieldEnd = row.at + 1;
      const size_t fieldStart = row.at == firstFavourite + 53 + 31 ? firstFavourite + 53 : firstGlobal + 176 * 19999 + 141;
      memset(bad.data() + fieldStart, 'x', fieldEnd - fieldStart);
    }
    // Set to non-zero counts, so the zeros expected below show that the refusal clears both lists.
    clBrowser.numGlobalServers = 5;
    clBrowser.numFavoriteServers = 5;
    EXPECT_FALSE(CL_DecodeServerCache(bad.data(), static_cast<int>(bad.size()))) << row.what;
    EXPECT_EQ(clBrowser.numGlobalServers, 0) << row.what;
    EXPECT_EQ(clBrowser.numFavoriteServers, 0) << row.what;
  }
  // A good image that is one byte short is refused, since the size has to match exactly.
  EXPECT_FALSE(CL_DecodeServerCache(good.data(), static_cast<int>(good.size()) - 1));
}

TEST_F(ServerLists, ShortOrMissingCacheFilesOnDiskAreIgnored) {
  StartFiles();
  clBrowser.numGlobalServers = 4;
  clBrowser.numFavoriteServers = 2;
  // No cache file exists yet; reading still empties the lists that were set above.
  CL_ReadServerCache();
  EXPECT_EQ(clBrowser.numGlobalServers, 0);
  EXPECT_EQ(clBrowser.numFavoriteServers, 0);
  CL_WriteServerCache();
  const std::string path = CachePath();
  ASSERT_FALSE(path.empty());
  std::string bytes = vkfixture::ReadWholeFile(path);
  // One byte is missing at the end, while the header is still correct.
  vkfixture::WriteFile(path, bytes.substr(0, bytes.size() - 1));
  clBrowser.numFavoriteServers = 2;
  CL_ReadServerCache();
  EXPECT_EQ(clBrowser.numFavoriteServers, 0);
  // The full length is written back with version 2, so the version is the one thing wrong this
  // time.
  bytes[0] = 2;
  vkfixture::WriteFile(path, bytes);
  clBrowser.numFavoriteServers = 2;
  CL_ReadServerCache();
  EXPECT_EQ(clBrowser.numFavoriteServers, 0);
}

}  // namespace
