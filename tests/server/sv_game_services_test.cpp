// The server's services to the game: the configstring change protocol on loading and active
// clients, key ranges, the game end time, skeleton memory, map and client queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "xanim/xanim_public.h"

using ::testing::HasSubstr;

namespace {

class GameServices : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestFreshCommandsAndDvars();
    Scr_InitStrings(SCRIPTINSTANCE_SERVER);
    sv_maxclients = Dvar_RegisterInt("sv_maxclients", 4, 1, 64, DVAR_NOFLAG, "clients");
    G_InitConstConfigstrings();
    for (uint16_t &slot : sv.configstrings) slot = 0;
    SV_InitConfigstrings();
    for (sv_client_t &c : svs.clients) {
      c.state = CS_FREE;
      c.reliableSequence = c.reliableAcknowledge = c.reliableSent = 0;
      c.bIsTestClient = 0;
      c.dropReason = nullptr;
      c.netchan.remoteAddress = net_address_t{};
    }
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[1].state = CS_CLIENTLOADING;
    svs.clients[2].state = CS_CONNECTED;
    sv.state = SS_GAME;
    sv_restarting = 0;
  }
  // The slots made active here go too: a later case's first bot (address 0, port 0) would find one
  // as a reconnect of itself.
  void TearDown() override {
    sv.state = SS_DEAD;
    for (sv_client_t &c : svs.clients) c.state = CS_FREE;
  }
  static std::vector<std::string> Queue(int clientNum) {
    const sv_client_t *c = &svs.clients[clientNum];
    std::vector<std::string> out;
    for (int n = c->reliableAcknowledge + 1; n <= c->reliableSequence; ++n)
      out.push_back(c->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)].text);
    return out;
  }
  static std::string Configstring(int index) {
    char text[MAX_STRING_CHARS];
    SV_GetConfigstring(index, text, sizeof(text));
    return text;
  }
  static void Acknowledge() {
    for (sv_client_t &c : svs.clients) c.reliableAcknowledge = c.reliableSent = c.reliableSequence;
  }
};

TEST_F(GameServices, ConfigstringChangesGoToLoadingAndActiveClientsWhileAGameRuns) {
  SV_SetConfigstring(CS_MOTD, "Welcome");
  EXPECT_EQ(Configstring(CS_MOTD), "Welcome");
  EXPECT_EQ(Queue(0), std::vector<std::string>{"d 10 Welcome"});
  EXPECT_EQ(Queue(1), std::vector<std::string>{"d 10 Welcome"});
  EXPECT_TRUE(Queue(2).empty());  // connected, not yet loading

  // The same text again sends nothing.
  Acknowledge();
  SV_SetConfigstring(CS_MOTD, "Welcome");
  EXPECT_TRUE(Queue(0).empty());

  // Outside a running game the change is stored but not sent; a restart in place sends it.
  sv.state = SS_LOADING;
  SV_SetConfigstring(CS_MOTD, "Loading");
  EXPECT_EQ(Configstring(CS_MOTD), "Loading");
  EXPECT_TRUE(Queue(0).empty());
  sv_restarting = 1;
  SV_SetConfigstring(CS_MOTD, "Restarting");
  EXPECT_EQ(Queue(0), std::vector<std::string>{"d 10 Restarting"});
  sv_restarting = 0;

  // A null text is the empty one; slots from the ambient track on are held lower-cased.
  sv.state = SS_GAME;
  Acknowledge();
  SV_SetConfigstring(CS_MOTD, nullptr);
  EXPECT_EQ(Queue(0), std::vector<std::string>{"d 10 "});
  SV_SetConfigstring(CS_MODELS + 3, "Body_Model");
  EXPECT_EQ(Configstring(CS_MODELS + 3), "body_model");
  EXPECT_EQ(Configstring(CS_MESSAGE + 1), "");  // an unset slot reads empty
}

TEST_F(GameServices, LongConfigstringsGoInPiecesNoneAfterTheFirstStartingWithASpace) {
  // N = 1020 minus the digits of the index: 1018 for index 10, 1016 for 1350.
  const int n = 1018;
  const struct {
    const char *what;
    std::string text;
    std::vector<std::pair<char, int>> pieces;  // letter, length
  } cases[] = {
      {"exactly N", std::string(n, 'a'), {{'d', n}}},
      {"N + 1", std::string(n + 1, 'b'), {{'x', n}, {'z', 1}}},
      {"three pieces", std::string(2 * n + 5, 'c'), {{'x', n}, {'y', n}, {'z', 5}}},
      {"a cut before a run of spaces comes earlier",
       std::string(n - 2, 'e') + "     " + std::string(10, 'f'),
       {{'x', n - 3}, {'z', 16}}},
  };
  for (const auto &c : cases) {
    Acknowledge();
    SV_SetConfigstring(CS_MOTD, c.text.c_str());
    const std::vector<std::string> queue = Queue(0);
    ASSERT_EQ(queue.size(), c.pieces.size()) << c.what;
    std::string joined;
    for (size_t i = 0; i < queue.size(); ++i) {
      const std::string prefix = std::string(1, c.pieces[i].first) + " 10 ";
      ASSERT_EQ(queue[i].substr(0, prefix.size()), prefix) << c.what;
      const std::string piece = queue[i].substr(prefix.size());
      EXPECT_EQ(static_cast<int>(piece.size()), c.pieces[i].second) << c.what;
      if (i > 0) {
        EXPECT_NE(piece[0], ' ') << c.what;
      }
      joined += piece;
    }
    EXPECT_EQ(joined, c.text) << c.what;
    EXPECT_EQ(Queue(1), queue) << c.what;
  }
}

TEST_F(GameServices, BadIndicesAndAllSpaceTextsAreDropErrors) {
  EXPECT_EQ(DropError([] { SV_SetConfigstring(-1, "x"); }), "SV_SetConfigstring: bad index -1\n");
  EXPECT_EQ(DropError([] { SV_SetConfigstring(MAX_CONFIGSTRINGS, "x"); }), "SV_SetConfigstring: bad index 3056\n");
  const std::string spaces = "a" + std::string(3000, ' ');
  EXPECT_EQ(DropError([&] { SV_SetConfigstring(CS_MOTD, spaces.c_str()); }),
            "SV_SetConfigstring: big config string with 1018 empty spaces");
  // Nothing was sent for it.
  for (const std::string &cmd : Queue(0)) EXPECT_NE(cmd[0], 'x');
}

TEST_F(GameServices, AnUnsetTableStoresNothing) {
  SV_ClearConfigstrings();
  SV_SetConfigstring(CS_MOTD, "x");
  EXPECT_EQ(SV_GetConfigstringConst(CS_MOTD), 0);
  EXPECT_TRUE(Queue(0).empty());
  EXPECT_EQ(Configstring(CS_MOTD), "");
}

TEST_F(GameServices, GetConfigstringCutsToTheBuffer) {
  SV_SetConfigstring(CS_MOTD, "abcdef");
  char small[4];
  SV_GetConfigstring(CS_MOTD, small, sizeof(small));
  EXPECT_STREQ(small, "abc");
}

TEST_F(GameServices, KeyValuePairsTakeFreeUnreservedSlotsAndOverflowDrops) {
  // A constant name goes to its fixed slot, other keys to the first free unreserved one.
  SV_SetConfigValueForKey(CS_TRHINFO, MAX_TRHINFO, "friction", "5.5");
  EXPECT_EQ(Configstring(38), "friction");
  EXPECT_EQ(Configstring(38 + MAX_TRHINFO), "5.5");
  SV_SetConfigValueForKey(CS_TRHINFO, MAX_TRHINFO, "scr_custom", "1");
  EXPECT_EQ(Configstring(111), "scr_custom");  // 21 .. 110 are reserved
  EXPECT_EQ(Configstring(111 + MAX_TRHINFO), "1");
  // The same key again keeps its slot.
  SV_SetConfigValueForKey(CS_TRHINFO, MAX_TRHINFO, "scr_custom", "2");
  EXPECT_EQ(Configstring(111 + MAX_TRHINFO), "2");
  EXPECT_EQ(Configstring(112), "");

  // 38 free slots remain (111 .. 148); the 129th distinct key in all overflows.
  for (int i = 1; i < 38; ++i) SV_SetConfigValueForKey(CS_TRHINFO, MAX_TRHINFO, va("key%i", i), "v");
  std::string printed;
  std::string error;
  {
    PrintCapture capture;
    error = DropError([] { SV_SetConfigValueForKey(CS_TRHINFO, MAX_TRHINFO, "one_too_many", "v"); });
    printed = capture.Text();
  }
  EXPECT_EQ(error, "SV_SetConfigValueForKey: overflow");
  EXPECT_THAT(printed, HasSubstr("Overflow at config string start value of 21: key values printed below\n"));
  EXPECT_THAT(printed, HasSubstr(va("111: %i ( scr_custom )\n", SV_GetConfigstringConst(111))));
  EXPECT_THAT(printed, HasSubstr(va("21: %i (  )\n", SV_GetConfigstringConst(21))));
}

TEST_F(GameServices, TheGameEndTimeMovesOnlyBeyondHalfASecond) {
  SV_SetGameEndTime(100000);
  EXPECT_EQ(Configstring(CS_GAME_ENDTIME), "100000");
  Acknowledge();
  SV_SetGameEndTime(100500);
  SV_SetGameEndTime(99500);
  EXPECT_EQ(Configstring(CS_GAME_ENDTIME), "100000");
  EXPECT_TRUE(Queue(0).empty());
  SV_SetGameEndTime(100501);
  EXPECT_EQ(Configstring(CS_GAME_ENDTIME), "100501");
  EXPECT_EQ(Queue(0), std::vector<std::string>{"d 11 100501"});
}

TEST_F(GameServices, AGameEndTimeAcrossTheIntRangeMoves) {
  const struct {
    int from, to;
  } cases[] = {{5000, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {-1000, INT32_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    SV_SetGameEndTime(c.from);
    ASSERT_EQ(Configstring(CS_GAME_ENDTIME), std::to_string(c.from));
    SV_SetGameEndTime(c.to);
    EXPECT_EQ(Configstring(CS_GAME_ENDTIME), std::to_string(c.to));
  }
}

TEST_F(GameServices, ClientNumbersOutOfRange) {
  svs.clients[1].guid = 1234;
  svs.clients[1].netchan.remoteAddress.type = NA_LOOPBACK;
  svs.clients[3].netchan.remoteAddress.type = NA_IP;
  strcpy(svs.clients[1].userinfo, "\\name\\x");
  strcpy(svs.clients[1].name, "x");
  EXPECT_EQ(SV_GetGuid(1), 1234);
  EXPECT_EQ(SV_GetGuid(-1), 0);
  EXPECT_EQ(SV_GetGuid(4), 0);  // sv_maxclients is 4
  EXPECT_EQ(SV_IsLocalClient(1), 1);
  EXPECT_EQ(SV_IsLocalClient(3), 0);
  EXPECT_EQ(SV_IsLocalClient(64), 0);
  SV_SetUserinfo(1);
  EXPECT_STREQ(svs.clients[1].userinfo, "");
  EXPECT_STREQ(svs.clients[1].name, "");
  EXPECT_EQ(DropError([] { SV_SetUserinfo(4); }), "SV_SetUserinfo: bad index 4\n");
  EXPECT_EQ(DropError([] { SV_SetUserinfo(-1); }), "SV_SetUserinfo: bad index -1\n");

  // A server command to one client, to all with -1, to nobody outside the range.
  SV_GameSendServerCommand(0, SV_CMD_RELIABLE, "e \"one\"");
  SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, "e \"all\"");
  SV_GameSendServerCommand(4, SV_CMD_RELIABLE, "e \"none\"");
  SV_GameSendServerCommand(-2, SV_CMD_RELIABLE, "e \"none\"");
  EXPECT_EQ(Queue(0), (std::vector<std::string>{"e \"one\"", "e \"all\""}));
  EXPECT_EQ(Queue(1), std::vector<std::string>{"e \"all\""});
}

TEST_F(GameServices, SkeletonMemoryWrapsWithOneWarningPerStampAndRefusesOversizeRequests) {
  SV_ResetSkeletonCache();
  const int stamp = sv.skelTimeStamp;
  void *first = SV_AllocSkelMemory(1);
  void *second = SV_AllocSkelMemory(20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_EQ(static_cast<char *>(second) - static_cast<char *>(first), 16);  // rounded up to 16
  EXPECT_EQ(sv.skelMemPos, 48);

  std::string printed;
  {
    PrintCapture capture;
    // Fill the arena, then wrap twice under the same frame's stamp.
    EXPECT_NE(SV_AllocSkelMemory(SV_SKEL_MEMORY_USED - 48), nullptr);
    EXPECT_EQ(SV_AllocSkelMemory(16), first);  // wrapped to the start
    EXPECT_NE(sv.skelTimeStamp, stamp);
    EXPECT_NE(SV_AllocSkelMemory(SV_SKEL_MEMORY_USED - 16), nullptr);
    EXPECT_EQ(SV_AllocSkelMemory(16), first);
    printed = capture.Text();
  }
  size_t count = 0;
  for (size_t at = 0; (at = printed.find("WARNING: SV_SKEL_MEMORY_SIZE exceeded\n", at)) != std::string::npos; ++at)
    ++count;
  EXPECT_EQ(count, 1u);
  // The next frame's stamp warns again.
  SV_ResetSkeletonCache();
  {
    PrintCapture capture;
    SV_AllocSkelMemory(SV_SKEL_MEMORY_USED);
    SV_AllocSkelMemory(16);
    EXPECT_THAT(capture.Text(), HasSubstr("WARNING: SV_SKEL_MEMORY_SIZE exceeded\n"));
  }
  // A request larger than the arena is refused.
  {
    PrintCapture capture;
    const int pos = sv.skelMemPos;
    EXPECT_EQ(SV_AllocSkelMemory(SV_SKEL_MEMORY_USED + 1), nullptr);
    EXPECT_EQ(SV_AllocSkelMemory(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(sv.skelMemPos, pos);
    EXPECT_THAT(capture.Text(), HasSubstr("exceeds the skeleton memory"));
  }
  // The stamp never becomes 0.
  sv.skelTimeStamp = -1;
  SV_ResetSkeletonCache();
  EXPECT_EQ(sv.skelTimeStamp, 1);
}

TEST_F(GameServices, ModelInstancesGetFreshSkeletonsWhenTheirStampIsStale) {
  DObj obj{};
  obj.boneCount = 40;
  SV_ResetSkeletonCache();
  EXPECT_EQ(SV_DObjCreateSkelForBone(&obj, 3), 0);  // no skeleton yet
  ASSERT_NE(obj.boneMats, nullptr);
  EXPECT_EQ(obj.skelStamp, sv.skelTimeStamp);
  EXPECT_EQ(sv.skelMemPos, 32 * 40);
  // Bone 3 is bit 0x80000000 >> 3 of the first word.
  obj.skelDoneBits[0] = 0x80000000u >> 3;
  EXPECT_EQ(SV_DObjCreateSkelForBone(&obj, 3), 1);
  EXPECT_EQ(SV_DObjCreateSkelForBone(&obj, 4), 0);
  const uint32_t both[4] = {(0x80000000u >> 3) | (0x80000000u >> 4), 0, 0, 0};
  const uint32_t one[4] = {0x80000000u >> 3, 0, 0, 0};
  EXPECT_EQ(SV_DObjCreateSkelForBones(&obj, one), 1);
  EXPECT_EQ(SV_DObjCreateSkelForBones(&obj, both), 0);
  // A new frame makes the skeleton stale: its calculated bones are forgotten.
  SV_ResetSkeletonCache();
  EXPECT_EQ(SV_DObjCreateSkelForBones(&obj, one), 0);
  EXPECT_EQ(obj.skelDoneBits[0], 0u);
  EXPECT_EQ(obj.skelStamp, sv.skelTimeStamp);
}

TEST(GameServicesFiles, MapExistsFindsAMapInsideTheBaseArchive) {
  Sys_InitMainThread();
  SpineTestFreshCommandsAndDvars();
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive({{"maps/mp/mp_archived.d3dbsp", "IBSP"}, {"maps/mp/gametypes/war.gsc", "main(){}"}});
  sandbox.Start();
  EXPECT_EQ(SV_MapExists("mp_archived"), 1);
  EXPECT_EQ(SV_MapExists("maps/mp/mp_archived.d3dbsp"), 1);
  EXPECT_EQ(SV_MapExists("MP_Archived"), 1);
  EXPECT_EQ(SV_MapExists("mp_missing"), 0);
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");  // opened and closed at once

  // The game type: a listed one in lower case, an unlisted one becomes "dm". Without fast files the
  // list comes from the game-type scripts folder.
  Dvar_SetBoolByName("useFastFile", false);
  const struct {
    const char *value;
    const char *result;
  } cases[] = {{"WAR", "war"}, {"nosuch", "dm"}};
  for (const auto &c : cases) {
    Dvar_SetCommand("g_gametype", c.value);
    std::string printed;
    {
      PrintCapture capture;
      SV_InitGameType();
      printed = capture.Text();
    }
    EXPECT_STREQ(sv_gametype->current.string, c.result) << c.value;
    if (!strcmp(c.result, "dm")) {
      EXPECT_THAT(printed, HasSubstr("g_gametype nosuch is not a valid gametype, defaulting to dm\n"));
    }
  }
  sandbox.Stop();
}

}  // namespace
