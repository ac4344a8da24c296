// The game's console commands: the entity listing, the IP filter list written back into
// `g_banIPs` (slot reuse, the full list, bad addresses, a part longer than the parser's room),
// its rebuild at game start, and say only on a dedicated server.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/periphery_fixture.h"
#include "fixtures/print_capture.h"
#include "game/g_dvars.h"
#include "game/g_svcmds.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

class GameConsole : public fixtures::PeripheryTest {
 protected:
  void SetUp() override {
    PeripheryTest::SetUp();
    Dvar_SetStringByName("g_banIPs", "");
    G_ProcessIPBans();
  }
  static std::string Bans() { return Dvar_GetStringByName("g_banIPs"); }
};

TEST_F(GameConsole, FiltersAreParsedIntoMaskAndCompare) {
  const struct {
    const char *text;
    bool ok;
    uint8_t mask[4];
    uint8_t compare[4];
  } cases[] = {
      {"10", true, {255, 0, 0, 0}, {10, 0, 0, 0}},
      {"192.168", true, {255, 255, 0, 0}, {192, 168, 0, 0}},
      {"10.0.0.1", true, {255, 0, 0, 255}, {10, 0, 0, 1}},
      {"1:2-3 4", true, {255, 255, 255, 255}, {1, 2, 3, 4}},  // any character separates parts
      {"266.1", true, {255, 255, 0, 0}, {10, 1, 0, 0}},       // only the low byte counts
      {"256.1", true, {0, 255, 0, 0}, {0, 1, 0, 0}},          // a low byte of 0 matches anything
      {"abc", false, {}, {}},
      {"10.", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ipFilter_t f;
    EXPECT_EQ(StringToFilter(c.text, &f), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(0, memcmp(f.mask, c.mask, 4));
    EXPECT_EQ(0, memcmp(f.compare, c.compare, 4));
  }
}

TEST_F(GameConsole, APartLongerThanTheParserRoomIsABadAddress) {
  const std::string part(300, '7');
  const std::string text = "10." + part;
  ipFilter_t f;
  std::string out = Console(("addip " + text).c_str());
  EXPECT_NE(out.find("Bad filter address: " + part), std::string::npos) << out;
  EXPECT_EQ(Bans(), "");
  EXPECT_FALSE(StringToFilter(text.c_str(), &f));
  // 127 digits still fit.
  EXPECT_TRUE(StringToFilter(("10." + std::string(127, '0')).c_str(), &f));
  EXPECT_FALSE(StringToFilter(("10." + std::string(128, '0')).c_str(), &f));
}

TEST_F(GameConsole, AddRemoveAndListWriteTheDvarBack) {
  bool handled = false;
  EXPECT_EQ(Console("addip 10", &handled), "");
  EXPECT_TRUE(handled);
  EXPECT_EQ(Bans(), "10.0.0.0 ");
  Console("addip 10.0.0.1");
  EXPECT_EQ(Bans(), "10.0.0.0 10.0.0.1 ");
  EXPECT_EQ(Console("removeip 10.0.0.2"), "Didn't find 10.0.0.2.\n");
  EXPECT_EQ(Console("removeip 10.0.0.1"), "Removed.\n");
  EXPECT_EQ(Bans(), "10.0.0.0 ");
  EXPECT_EQ(Console("removeip 10"), "Removed.\n");
  EXPECT_EQ(Bans(), "");
  EXPECT_EQ(Console("addip"), "Usage:  addip <ip-mask>\n");
  EXPECT_EQ(Console("removeip"), "Usage:  sv removeip <ip-mask>\n");
  EXPECT_NE(Console("addip x.1").find("Bad filter address: x.1\n"), std::string::npos);
  EXPECT_EQ(Bans(), "");
  // listip queues the dvar's name at the front of the command buffer, which prints it.
  Console("addip 1.2.3.4");
  EXPECT_EQ(Console("listip", &handled), "");
  EXPECT_TRUE(handled);
  PrintCapture capture;
  Cbuf_Execute(0, 0);
  EXPECT_NE(capture.Text().find("1.2.3.4"), std::string::npos);
}

TEST_F(GameConsole, FreedSlotsAreReusedAndTheListHasAFixedSize) {
  Console("addip 1.1.1.1");
  Console("addip 2.2.2.2");
  Console("addip 3.3.3.3");
  Console("removeip 2.2.2.2");
  Console("addip 4.4.4.4");
  EXPECT_EQ(g_ipFilters.count, 3);
  EXPECT_EQ(Bans(), "1.1.1.1 4.4.4.4 3.3.3.3 ");
  // A bad address frees the slot it took.
  Console("addip bad");
  EXPECT_EQ(g_ipFilters.count, 4);
  EXPECT_TRUE(G_IsIPFilterFree(g_ipFilters.filters[3]));
  Console("addip 5.5.5.5");
  EXPECT_EQ(g_ipFilters.count, 4);

  while (g_ipFilters.count < IP_FILTER_LIMIT) AddIP("9.9.9.9");
  const std::string before = Bans();
  EXPECT_EQ(Console("addip 8.8.8.8"), "IP filter list is full\n");
  EXPECT_EQ(Bans().size(), before.size());
}

TEST_F(GameConsole, TheListIsRebuiltFromTheDvar) {
  Dvar_SetStringByName("g_banIPs", "  10.1   bad 172.16.0.9 ");
  G_ProcessIPBans();
  // The bad word's slot is freed and taken by the next word.
  EXPECT_EQ(Bans(), "10.1.0.0 172.16.0.9 ");
  EXPECT_EQ(g_ipFilters.count, 2);
  // Only the first 1023 characters count.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "10.20.30." + std::to_string(100 + i) + " ";  // 13 characters each
  Dvar_SetStringByName("g_banIPs", many.c_str());
  G_ProcessIPBans();
  // 78 whole words, then "10.20.30." cut at the limit: a bad address whose slot stays free.
  EXPECT_EQ(g_ipFilters.count, 79);
  EXPECT_TRUE(G_IsIPFilterFree(g_ipFilters.filters[78]));
  EXPECT_EQ(g_ipFilters.filters[77].compare[3], 177);
  EXPECT_EQ(Dvar_FindVar("g_banIPs")->flags & DVAR_ARCHIVE, DVAR_ARCHIVE);
}

TEST_F(GameConsole, EntityListNamesTypesAndClasses) {
  level.num_entities = 100;
  g_entities[0].inuse = 1;  // slot 0 is never listed
  gentity &a = g_entities[80];
  a = {};
  a.inuse = 1;
  a.s.eType = ET_ITEM;
  a.classname = Scr_InternString("weapon_frag", SCRIPTINSTANCE_SERVER, 0);
  gentity &b = g_entities[81];
  b = {};
  b.inuse = 1;
  b.s.eType = ET_MG42;
  gentity &c = g_entities[120];  // beyond num_entities
  c = {};
  c.inuse = 1;
  EXPECT_EQ(Console("EntityList"), " 80: 'ET_ITEM', 'weapon_frag'\n 81: 'ET_MG42'\n");
}

TEST_F(GameConsole, SayIsAnsweredOnlyOnADedicatedServer) {
  ActiveClient(0, 1);
  ActiveClient(1, 2);
  bool handled = true;
  Console("say hello all", &handled);
  EXPECT_FALSE(handled);
  EXPECT_TRUE(Queued(0).empty());
  SetDedicated(1);
  Console("say hello all", &handled);
  EXPECT_TRUE(handled);
  for (int n : {0, 1}) EXPECT_EQ(Queued(n), std::vector<std::string>{"e \"GAME_SERVER\x15: hello all\""});
  Console("status", &handled);
  EXPECT_FALSE(handled);
}

}  // namespace
