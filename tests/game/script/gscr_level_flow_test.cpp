// Level-flow, team, score and vote built-ins through the interpreter: the level-change request
// rules, the vote configstrings' order, the winner key written once, team scores, radar, name
// modes, server-info dvars, the minimap's north-yaw check, and the refused names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/level_flow_fixture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

using fixtures::ScriptCase;

// Two configstring indices the tests read by number: 19 holds the game info text with the winner
// key, and 1343 holds what setminimap writes.
constexpr int kGameInfo = 19;
constexpr int kMinimap = 1343;

// A row holds its name, the script body, the logged values joined by '|', the error text, then
// optionally whether self is a plain entity and which command must be sent last. "score", for
// example, must log "7|0", raise no error and end with the command "H 7". The tests pick rows by
// name, and the skip list below compares names too, so renaming a row means changing it there as
// well.
const ScriptCase kCases[] = {
    {"restart twice", "map_restart( 1 ); map_restart();", "", "map_restart already called"},
    {"map then exit", "map( \"mp_cases\" ); exitlevel();", "", "exitlevel already called"},
    {"map twice", "map( \"mp_cases\", 1 ); map( \"mp_cases\" );", "", "map already called"},
    {"map missing", "map( \"mp_nothere\" ); map();", "", ""},
    {"map semicolon", "map( \"mp_cases;quit\" );", "",
     "map name \"mp_cases;quit\" holds a character a console command cannot carry"},
    {"map quote", "map( \"mp_\\\"cases\" );", "",
     "map name \"mp_\"cases\" holds a character a console command cannot carry"},
    {"map line break", "map( \"mp_cases\\nquit\" );", "",
     "map name \"mp_cases\nquit\" holds a character a console command cannot carry"},
    {"exit then restart", "exitlevel( 1 ); map_restart();", "", "exitlevel already called"},
    {"dvar new", "makedvarserverinfo( \"scr_flow\", \"a\\\"b\" );", "", ""},
    {"dvar existing", "makedvarserverinfo( \"scr_flow\", \"zzz\" );", "", ""},
    {"dvar no value", "makedvarserverinfo( \"scr_flow2\" );", "", "parameter 2 does not exist"},
    {"dvar backslash", "makedvarserverinfo( \"scr\\\\flow\", \"1\" );", "", "Dvar scr\\flow has an invalid dvar name"},
    {"vote string", "setvotestring( \"kick bob\" );", "", ""},
    {"vote time", "setvotetime( 25000 );", "", ""},
    {"vote yes", "setvoteyescount( 3 );", "", ""},
    {"vote no", "setvotenocount( 2 );", "", ""},
    {"vote empty", "setvotetime();", "", ""},
    {"isplayer",
     "log( isplayer( self ) ); log( isplayer( 1 ) ); log( isplayernumber( 63 ) ); log( isplayernumber( 64 ) );",
     "1|0|1|0", ""},
    {"isplayer none", "isplayer();", "", "parameter 1 does not exist"},
    {"isplayer plain", "log( isplayer( self ) );", "0", "", true},
    {"winner team", "setwinningteam( \"axis\" ); setwinningteam( \"axis\" );", "", ""},
    {"winner player", "setwinningplayer( self );", "", ""},
    {"winner bad", "setwinningteam( \"red\" );", "", "Illegal team string 'red'. Must be allies, axis, or none."},
    {"score", "setteamscore( \"allies\", 7 ); log( getteamscore( \"allies\" ) ); log( getteamscore( \"axis\" ) );",
     "7|0", "", false, "H 7"},
    {"score axis", "setteamscore( \"axis\", 4 );", "", "", false, "G 4"},
    {"score none", "getteamscore( \"none\" );", "", "Illegal team string 'none'. Must be allies, or axis."},
    {"alive", "log( getteamplayersalive( \"allies\" ) ); log( getteamplayersalive( \"axis\" ) );", "1|0", ""},
    {"radar", "setteamradar( \"none\", 5 ); log( getteamradar( \"none\" ) ); log( getteamradar( \"axis\" ) );", "1|0",
     ""},
    {"radar bad", "setteamradar( \"free\", 1 );", "", "Illegal team string 'free'. Must be allies, axis, or none."},
    {"name mode bad", "setclientnamemode( \"sometimes\" );", "", "Unknown mode"},
    {"names auto", "setclientnamemode( \"auto_change\" ); updateclientnames();", "",
     "Only works in [manual_change] mode"},
    {"names manual", "setclientnamemode( \"manual_change\" ); updateclientnames();", "", ""},
    {"print all", "allclientsprint( \"MP_HELLO\" );", "", "", false, "e \"MP_HELLO\""},
    {"print one", "clientprint( self, \"MP_HI\" );", "", "", false, "e \"MP_HI\""},
    {"announce", "announcement( \"plain\" );", "", "", false, "c \"\x15plain\" 2"},
    {"announce one", "clientannouncement( self, \"to you\" );", "", "", false, "c \"\x15to you\" 2"},
    {"exists", "log( mapexists( \"mp_cases\" ) ); log( mapexists( \"mp_nothere\" ) );", "1|0", ""},
    {"game type", "log( isvalidgametype( \"GSTEST\" ) ); log( isvalidgametype( \"nope\" ) );", "1|0", ""},
    {"map center count", "setmapcenter();", "", "Expected 1 argument to setMapCenter()"},
    {"map center", "setmapcenter( ( 1.5, -2, 300 ) );", "", ""},
    {"end time count", "setgameendtime( 1, 2 );", "", "Expected 1 argument to setGameEndTime()"},
    {"minimap count", "setminimap( \"m\", 0, 0, 1 );", "", "Expecting 5 arguments"},
    {"minimap", "setminimap( \"compass_map\", 0.0, 100.0, 200.0, -100.0 );", "", ""},
    {"minimap west", "setminimap( \"m\", 0.0, 100.0, -200.0, -100.0 );", "",
     "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of "
     "the northyaw"},
    {"north yaw", "log( getnorthyaw() );", "90f", ""},
    {"zeros", "log( getassignedteam( self ) ); log( issplitscreen() );", "0|0", ""},
};

// Starts one level with the whole table loaded and makes player_ a living allies player on client
// 1. Tests run rows through RunCase, which checks the log, the error and the last command, and
// hands back what was sent so that a test can look further. Level state carries over from one row
// to the next within a test, so tests reset the fields they depend on.
class LevelFlow : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // The table is loaded whole and in order, so the index Find returns serves both for cases_ and
    // for Run.
    StartWithCases({std::begin(kCases), std::end(kCases)});
    // Slot 1 belongs to player_, and it is the client whose reliable commands RunCase collects.
    fixtures::SetServerClientActive(1);
    // The "north yaw" row reads this text back as 90f, and the minimap rows measure their corners
    // in the frame it gives.
    SV_SetConfigstring(CS_NORTHYAW, "90");
    GScr_LoadGameTypeListFromFolder();  // the server loads it before the game starts
    // Team and health together make the "alive" row log "1|0": one living allies player and no
    // axis player.
    player_->client->sess.sessionTeam = TEAM_ALLIES;
    player_->health = 100;
    fixtures::SetServerInGame(true);
  }
  // Undoes SetUp in reverse: the in-game state is switched off before the base class takes the
  // level down.
  void TearDown() override {
    fixtures::SetServerInGame(false);
    ScriptCaseTest::TearDown();
  }
  // Runs the named row and returns the reliable commands sent to client 1 while it ran. A null
  // self stands for player_.
  std::vector<std::string> RunCase(const char *name, gentity *self = nullptr) {
    const ScriptCase &c = cases_[Find(name)];
    // Marked before the run, so commands left from setup or an earlier row are not counted as this
    // row's.
    const int sequence = fixtures::MarkReliableCommandsSent(1);
    const auto [logged, error] = Run(Find(name), self ? self : player_);
    EXPECT_EQ(logged, c.logged) << name;
    EXPECT_EQ(error, c.error) << name;
    std::vector<std::string> sent = fixtures::ReliableCommandsSince(1, sequence);
    // A row without a command leaves the sent list unchecked here. Where there is one, only the
    // last command sent is compared, so others may come before it.
    if (c.command) {
      EXPECT_FALSE(sent.empty()) << name;
      // EXPECT_FALSE records a failure but carries on, and back() on an empty vector is undefined,
      // hence the second test.
      if (!sent.empty()) {
        EXPECT_EQ(sent.back(), c.command) << name;
      }
    }
    return sent;
  }
  // The configstring commands among the ones sent.
  static std::vector<std::string> Configstrings(const std::vector<std::string> &sent) {
    std::vector<std::string> out;
    // rfind with position 0 matches at the start only: "d 14 kick bob" is kept and "H 7" is not.
    for (const std::string &s : sent)
      if (s.rfind("d ", 0) == 0) out.push_back(s);
    return out;
  }
};

TEST_F(LevelFlow, CasesGiveTheirResultsAndErrors) {
  // An entity that is not a player, for the "isplayer plain" row, which must log 0.
  gentity *plain = G_Spawn();
  // The level-change cases have their own test; the rest run in one level.
  const char *skip[] = {"restart twice", "map then exit", "map twice", "exit then restart"};
  // Rows run in table order and share state: "dvar existing" finds scr_flow because "dvar new" has
  // already made it. A level-change row would leave its request pending and make later ones fail.
  for (const ScriptCase &c : kCases) {
    bool skipped = false;
    for (const char *s : skip) skipped = skipped || !strcmp(s, c.name);
    if (!skipped) RunCase(c.name, c.onPlainEntity ? plain : player_);
  }
}

// Follows levelChangeRequest: 0 is no request, 1 a restart, 2 a map change and 3 an exit. The
// first accepted request stays, and a second call ends in an error.
TEST_F(LevelFlow, LevelChangeRequestsAreMadeOnce) {
  RunCase("restart twice");
  EXPECT_EQ(level.levelChangeRequest, 1);
  EXPECT_EQ(level.keepPersistentOnChange, 1) << "the first call's value stays";
  // Cleared by hand, since a pending request refuses the next call. "map missing" calls map twice
  // without an error only because the unknown map leaves this at 0.
  level.levelChangeRequest = 0;
  RunCase("map missing");
  EXPECT_EQ(level.levelChangeRequest, 0) << "a missing map does nothing";
  RunCase("map semicolon");
  EXPECT_EQ(level.levelChangeRequest, 0);
  RunCase("map twice");
  EXPECT_EQ(level.levelChangeRequest, 2);
  EXPECT_EQ(level.keepPersistentOnChange, 1);
  level.levelChangeRequest = 0;
  RunCase("map then exit");
  EXPECT_EQ(level.levelChangeRequest, 2);
  level.levelChangeRequest = 0;
  // A score is planted so that the 0 checked below shows that the exit cleared it, not that it was
  // never set.
  level.teamScores[0] = 5;
  RunCase("exit then restart");
  EXPECT_EQ(level.levelChangeRequest, 3);
  EXPECT_EQ(level.teamScores[0], 0) << "the level was exited at once";
}

TEST_F(LevelFlow, ServerInfoDvarsFromScript) {
  RunCase("dvar new");
  const dvar_t *dvar = Dvar_FindVar("scr_flow");
  ASSERT_NE(dvar, nullptr);
  EXPECT_STREQ(Dvar_GetStringByName("scr_flow"), "a'b") << "a double quote becomes a single one";
  // Both bits of the mask, 0x4000 and 0x100, must be set; comparing with the mask itself ignores
  // the dvar's other flags.
  EXPECT_EQ(dvar->flags & 0x4100, 0x4100);
  // Takes away the server-info bit that creation set, so the check after "dvar existing" can pass
  // only if the second call sets it again.
  const_cast<dvar_t *>(dvar)->flags &= ~0x100;
  RunCase("dvar existing");
  EXPECT_STREQ(Dvar_GetStringByName("scr_flow"), "a'b") << "an existing dvar keeps its value";
  EXPECT_TRUE(dvar->flags & 0x100) << "an existing dvar is made server info";
  RunCase("dvar backslash");
  // The refused name must not leave a dvar behind.
  EXPECT_EQ(Dvar_FindVar("scr\\flow"), nullptr);
}

TEST_F(LevelFlow, VoteConfigstringsInOrder) {
  // The three values differ from each other and from the script's 25000, 3 and 2, so each written
  // text shows whether it came from a field or from the parameter.
  level.voteTime = 9;
  level.voteYes = 8;
  level.voteNo = 7;
  // Each setter writes its own slot from the parameter, then the later ones from the level's fields.
  struct {
    const char *name;
    // Order counts here: the vote string in slot 14 goes out before the time in slot 13.
    std::vector<std::string> written;
  } const setters[] = {
      {"vote string", {"d 14 kick bob", "d 13 9", "d 15 8", "d 16 7"}},
      {"vote time", {"d 13 25000", "d 15 8", "d 16 7"}},
      {"vote yes", {"d 15 3", "d 16 7"}},
      {"vote no", {"d 16 2"}},
  };
  for (const auto &setter : setters) {
    // A configstring set to its own text is not sent again: start each from other texts.
    for (int index = CS_VOTE_TIME; index <= CS_VOTE_NO; ++index) SV_SetConfigstring(index, "x");
    // The "x" texts were set before RunCase marks its sequence, so they do not show up in this
    // list.
    EXPECT_EQ(Configstrings(RunCase(setter.name)), setter.written) << setter.name;
  }
  EXPECT_EQ(level.voteTime, 9) << "the level fields are not changed";
  EXPECT_EQ(level.voteYes, 8);
  EXPECT_EQ(level.voteNo, 7);
  SV_SetConfigstring(CS_VOTE_TIME, "x");
  EXPECT_TRUE(Configstrings(RunCase("vote empty")).empty()) << "no parameter writes nothing";
  EXPECT_EQ(Configstring(CS_VOTE_TIME), "x");
}

TEST_F(LevelFlow, WinnerIsWrittenOnceAndScoresAreSent) {
  std::vector<std::string> sent = Configstrings(RunCase("winner team"));
  // The row sets axis twice, so one command proves the repeat was dropped. ASSERT stops the test
  // before sent[0] is read from an empty list.
  ASSERT_EQ(sent.size(), 1u) << "the same winner writes nothing";
  EXPECT_NE(sent[0].find("\\winner\\-1"), std::string::npos) << sent[0];
  sent = Configstrings(RunCase("winner player"));
  ASSERT_EQ(sent.size(), 1u);
  // player_ is entity 1, so the key holds 2, while the axis win above is stored as -1.
  EXPECT_NE(Configstring(kGameInfo).find("\\winner\\2"), std::string::npos) << "entity number + 1";
  // Cleared first, so the 1 checked below must come from this row's setteamscore.
  level.teamScoresChanged = 0;
  RunCase("score");
  EXPECT_EQ(level.teamScores[0], 7);
  EXPECT_EQ(level.teamScoresChanged, 1);
  RunCase("score axis");
  EXPECT_EQ(level.teamScores[1], 4);
}

TEST_F(LevelFlow, TeamsAliveRadarAndNames) {
  RunCase("alive");
  player_->health = 0;
  const ScriptCase &alive = cases_[Find("alive")];
  // Calls Run directly, because RunCase would compare with the row's own "1|0".
  EXPECT_EQ(Run(Find("alive"), player_).first, "0|0") << alive.name << ": a dead player is not counted";
  RunCase("radar");
  // The script passes 5 for "none". Slot 0 here is "none", whereas slot 0 of teamScores is allies.
  EXPECT_EQ(level.teamHasRadar[0], 1) << "any non-zero int is stored as 1";

  // This first run puts the level in manual mode; the name requested next is then applied by the
  // updateclientnames call of the second run.
  RunCase("names manual");
  strcpy(player_->client->requestedName, "newname");
  RunCase("names manual");
  EXPECT_STREQ(player_->client->name, "newname");
  EXPECT_STREQ(g_clientPublic[1].name, "newname") << "the change is applied";
  EXPECT_EQ(level.manualNameChange, 1);
}

TEST_F(LevelFlow, MinimapNeedsTheCornersInTheNorthYawFrame) {
  RunCase("north yaw");
  // A north yaw of 90: the width runs along +x and the height along -y.
  RunCase("minimap");
  // The corners (0, 100) and (200, -100) lie 200 apart along +x and 200 along -y, so both sizes
  // are positive and the map is accepted. The tolerance allows for rounding in the turn by the
  // yaw.
  EXPECT_NEAR(level.minimapSize[0], 200.0f, 1e-3f);
  EXPECT_NEAR(level.minimapSize[1], 200.0f, 1e-3f);
  EXPECT_EQ(level.minimapCorner[0], 0.0f);
  EXPECT_EQ(level.minimapCorner[1], 100.0f);
  EXPECT_EQ(Configstring(kMinimap), "\"compass_map\" 0.000000 100.000000 200.000000 -100.000000");
  // 3 is a marker that no row passes as a corner. "minimap west" puts the lower-right x at -200,
  // left of the upper-left 0, so the width is negative and the call must fail before storing
  // anything.
  level.minimapCorner[0] = 3.0f;
  RunCase("minimap west");
  EXPECT_EQ(level.minimapCorner[0], 3.0f) << "the corner is not stored";

  RunCase("map center");
  // The vector is written without trailing zeros, unlike the minimap's six decimals.
  EXPECT_EQ(Configstring(12), "1.5 -2 300");
}

}  // namespace
