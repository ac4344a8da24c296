// The stat methods, the leaderboard rows and the trigger claims through the interpreter: byte and
// int ranges, the two stats that hold nothing, the refusals under impure scripts and
// developer_script, the stat command the client gets, and claims by two players and by team.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;
using fixtures::ClearReliableCommands;
using fixtures::LastReliableCommand;
using fixtures::SetServerClient;

// Checks the stat, leaderboard and trigger-claim builtins with script bodies that carry their
// expected log and error; a row may also ask to run on a plain entity, or name the command its
// client should get. The fixture starts the game, joins a second player and makes the entities
// that the bodies find by targetname. One test runs the whole table, and the others replay rows by
// name as a chosen entity and then read what is left in the server's stat copies or on the
// trigger. That state carries over between rows of one test, so the order of the calls matters.
const ScriptCase kCases[] = {
    {"byte and int", "self setstat( 1999, 200 ); log( self getstat( 1999 ) ); self setstat( 2000, 70000 ); "
                     "log( self getstat( 2000 ) ); self setstat( 3000, -7 ); log( self getstat( 3000 ) );",
     "200|70000|-7", ""},
    {"holds nothing", "log( self getstat( 3498 ) ); self setstat( 3499, 5 ); log( self getstat( 3499 ) );", "0|0", ""},
    {"past the end", "self getstat( 3500 );", "", "getstat: invalid index 3500"},
    {"negative index", "self getstat( -1 );", "", "getstat: invalid index -1"},
    {"byte value", "self setstat( 10, 300 );", "", "setstat: index 10 is a byte value, and you're trying to set it to 300"},
    {"negative byte", "self setstat( 10, -1 );", "", "setstat: index 10 is a byte value, and you're trying to set it to -1"},
    {"int stat stored", "self setstat( 2500, 300 ); log( self getstat( 2500 ) );", "300", "", false, "N 2500 300"},
    {"set index", "self setstat( 3500, 1 );", "", "setstat: invalid index 3500"},
    {"set count", "self setstat( 5 );", "", "setstat: takes 2 arguments, got 1.\n"},
    {"set too many", "self setstat( 5, 1, 2 );", "", "setstat: takes 2 arguments, got 3.\n"},
    {"get on plain", "self getstat( 0 );", "", "getstat: entity must be a player entity", true},
    {"set on plain", "self setstat( 0, 1 );", "", "setstat: entity must be a player entity", true},
    {"leaderboards", "self removeplayerfromstatslb(); self setstatlbbyname( \"kills\", 3, 4 ); log( 1 );", "1", ""},
    {"remove on plain", "self removeplayerfromstatslb();", "",
     "RemovePlayerFromStatsLB: entity must be a player entity", true},
    {"lb name on plain", "self setstatlbbyname();", "", "SetStatLBByName: entity must be a player entity", true},
    {"claim", "self clientclaimtrigger( getent( \"usetrig\", \"targetname\" ) );", "", ""},
    {"release", "self clientreleasetrigger( getent( \"usetrig\", \"targetname\" ) );", "", ""},
    {"claim radius", "self clientclaimtrigger( getent( \"radiustrig\", \"targetname\" ) );", "", ""},
    {"claim wrong type", "self clientclaimtrigger( getent( \"origin\", \"targetname\" ) );", "",
     "clientclaimtrigger: trigger entity must be of type trigger_use or trigger_use_touch or trigger_radius"},
    {"release wrong type", "self clientreleasetrigger( getent( \"origin\", \"targetname\" ) );", "",
     "clientreleasetrigger: trigger entity must be of type trigger_use or trigger_use_touch or trigger_radius"},
    {"claim by plain", "self clientclaimtrigger( getent( \"usetrig\", \"targetname\" ) );", "",
     "clientclaimtrigger: claimer must be a client.", true},
    {"release by plain", "self clientreleasetrigger( getent( \"usetrig\", \"targetname\" ) );", "",
     "clientreleasetrigger: releaser must be a client.", true},
    {"team of player", "self setteamfortrigger( \"axis\" );", "",
     "setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch"},
    {"release claimed of player", "self releaseclaimedtrigger();", "",
     "releaseclaimedtrigger: trigger entity must be of type trigger_use or trigger_use_touch"},
    {"team axis", "getent( \"usetrig\", \"targetname\" ) setteamfortrigger( \"axis\" );", "", ""},
    {"team allies", "getent( \"usetrig\", \"targetname\" ) setteamfortrigger( \"allies\" );", "", ""},
    {"team none", "getent( \"usetrig\", \"targetname\" ) setteamfortrigger( \"none\" );", "", ""},
    {"team case", "getent( \"usetrig\", \"targetname\" ) setteamfortrigger( \"Allies\" );", "",
     "setteamfortrigger: invalid team used must be allies, axis or none"},
    {"release claimed", "getent( \"usetrig\", \"targetname\" ) releaseclaimedtrigger();", "", ""},
};

// The entity pointers refer to slots of the game's own entity array. The fixture doesn't own them,
// and they are set anew in SetUp after the game has started.
class StatsAndClaims : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)});
    // The server's slot needs its userinfo before the game side connects it. ClientConnect returns
    // null when it accepts the client, and ClientBegin then puts it in the game. The same number 2
    // runs through all three calls and makes g_entities[2] the second player.
    SetServerClient(2, "\\name\\bot2", false);
    ASSERT_EQ(ClientConnect(2, 0), nullptr);
    ClientBegin(2);
    second_ = &g_entities[2];
    // The server's stat copies outlive a game start.
    for (int index : {1999, 2000, 2500, 3000}) {
      // These are the indexes that rows store to successfully: 1999 is the last byte stat, and the
      // other three hold ints, as 70000 and -7 show. If 300 were left in 2500 by an earlier test,
      // "int stat stored" would change nothing and its expected command would never be sent.
      SV_SetClientStat(1, index, 0);
      SV_SetClientStat(2, index, 0);
    }
    // Use triggers as their spawn functions leave them: unclaimed, for every team.
    useTrigger_ = Entity("trigger_use", "usetrig");
    radiusTrigger_ = Entity("trigger_radius", "radiustrig");
    // The field holds the claimer's entity number, so a plain zero would read as a claim by entity
    // 0. ENTITY_NONE is the value that marks the trigger as free.
    for (gentity *trigger : {useTrigger_, radiusTrigger_}) trigger->useRestriction = ENTITY_NONE;
    // A target that getent can find but whose classname isn't a trigger's, for the "wrong type"
    // rows.
    Entity("script_origin", "origin");
    // An entity without a client, which the stat methods and the claims must refuse as self.
    plain_ = G_Spawn();
  }
  // Bypasses the spawn functions, so the entity has just these two names and the defaults of
  // G_Spawn. The classname decides whether a claim accepts it, and the targetname lets the script
  // find it.
  static gentity *Entity(const char *classname, const char *targetname) {
    gentity *ent = G_Spawn();
    Scr_SetStringSlotFromText(classname, &ent->classname);
    Scr_SetStringSlotFromText(targetname, &ent->targetname);
    return ent;
  }
  // The caller picks self, and the row's own plain-entity flag plays no part here. The result
  // pairs the logged text with the error; an empty second part means that the script ran through.
  std::pair<std::string, std::string> RunAs(const char *name, gentity *self) { return Run(Find(name), self); }

  gentity *second_ = nullptr;
  gentity *useTrigger_ = nullptr;
  gentity *radiusTrigger_ = nullptr;
  gentity *plain_ = nullptr;
};

TEST_F(StatsAndClaims, EveryCaseGivesItsResultsAndError) {
  // The rows flagged for a plain entity get plain_ as self. All share one game: "claim" leaves the
  // trigger with the player until "release", the row after it, lets go.
  RunAll(plain_, [] {});
}

TEST_F(StatsAndClaims, StatsAreTheServersCopyAndAChangeIsSentOnce) {
  EXPECT_EQ(RunAs("int stat stored", player_).second, "");
  EXPECT_EQ(SV_GetClientStat(1, 2500), 300);
  // Drops the command sent by the first run, so that an empty answer below proves the second run
  // sent none.
  ClearReliableCommands(1);
  // The same value again is not news to the client.
  EXPECT_EQ(RunAs("int stat stored", player_).second, "");
  EXPECT_EQ(LastReliableCommand(1), "");
  // The other player's stats are its own.
  EXPECT_EQ(SV_GetClientStat(2, 2500), 0);
}

TEST_F(StatsAndClaims, ADisconnectedPlayerHasNoStatsToRead) {
  // Only the connection state changes; the client stays in place. The row stops at its first
  // getstat, though its index is one that reads 0 without error for a connected player.
  player_->client->connected = CON_DISCONNECTED;
  EXPECT_EQ(RunAs("holds nothing", player_).second, "getstat: called on a disconnected player");
  player_->client->connected = CON_CONNECTED;
}

TEST_F(StatsAndClaims, SetStatIsRefusedUnderImpureScriptsAndDeveloperScript) {
  // The mark belongs to the server's script instance and would outlast this step, so it is taken
  // off again before the developer_script part.
  Scr_SetImpureScriptsLoaded(SCRIPTINSTANCE_SERVER, true);
  EXPECT_EQ(RunAs("int stat stored", player_).second, "setstat: impure scripts loaded.");
  Scr_SetImpureScriptsLoaded(SCRIPTINSTANCE_SERVER, false);
  // SetUp zeroed this stat, so 0 shows that the refusal came before anything was stored.
  EXPECT_EQ(SV_GetClientStat(1, 2500), 0);

  // Registered only when nothing has done so yet, so the two sets below find a dvar to change.
  if (!Dvar_FindVar("developer_script")) Dvar_RegisterBool("developer_script", false, DVAR_NOFLAG, "test");
  Dvar_SetBoolByName("developer_script", true);
  {
    // Lives for this block alone and collects the prints of both refused calls.
    PrintCapture capture;
    // Refused quietly: the warning, no error, nothing stored (the count is not even checked).
    EXPECT_EQ(RunAs("set count", player_).second, "");
    EXPECT_EQ(RunAs("int stat stored", player_).second, "");
    EXPECT_NE(capture.Text().find("setstat: developer_script must be false.\n"), std::string::npos) << capture.Text();
  }
  // Dvars are global, so the setting is put back for the tests that follow.
  Dvar_SetBoolByName("developer_script", false);
  EXPECT_EQ(SV_GetClientStat(1, 2500), 0);
}

TEST_F(StatsAndClaims, AClaimedTriggerStaysWithItsFirstClaimer) {
  EXPECT_EQ(useTrigger_->useRestriction, ENTITY_NONE);
  EXPECT_EQ(RunAs("claim", player_).second, "");
  // The claim is stored as the claimer's entity number, here slot 1. Over the test the field goes
  // from none to 1, back to none, to 2 and to none again.
  EXPECT_EQ(useTrigger_->useRestriction, 1);
  // The second player's claim and release leave it with the first.
  EXPECT_EQ(RunAs("claim", second_).second, "");
  EXPECT_EQ(useTrigger_->useRestriction, 1);
  EXPECT_EQ(RunAs("release", second_).second, "");
  EXPECT_EQ(useTrigger_->useRestriction, 1);
  // Claiming again is harmless; the holder's release frees it for the other.
  EXPECT_EQ(RunAs("claim", player_).second, "");
  EXPECT_EQ(useTrigger_->useRestriction, 1);
  EXPECT_EQ(RunAs("release", player_).second, "");
  EXPECT_EQ(useTrigger_->useRestriction, ENTITY_NONE);
  EXPECT_EQ(RunAs("claim", second_).second, "");
  EXPECT_EQ(useTrigger_->useRestriction, 2);
  // The trigger itself lets go of any claim.
  EXPECT_EQ(RunAs("release claimed", plain_).second, "");
  // The release works on the trigger and asks for no claimer, so it clears the second player's
  // claim although self is plain_.
  EXPECT_EQ(useTrigger_->useRestriction, ENTITY_NONE);
  // A radius trigger can be claimed as well.
  EXPECT_EQ(RunAs("claim radius", second_).second, "");
  // Claim and release accept trigger_radius, whereas setteamfortrigger and releaseclaimedtrigger
  // list only the two use types in their errors.
  EXPECT_EQ(radiusTrigger_->useRestriction, 2);
}

TEST_F(StatsAndClaims, TheTeamByteTakesTheTeamsNumber) {
  // The bodies call the method on the trigger they look up, so self has no influence and plain_
  // will do.
  EXPECT_EQ(RunAs("team axis", plain_).second, "");
  EXPECT_EQ(useTrigger_->reviveTeam, TEAM_AXIS);
  EXPECT_EQ(RunAs("team allies", plain_).second, "");
  EXPECT_EQ(useTrigger_->reviveTeam, TEAM_ALLIES);
  // A refused name changes nothing.
  EXPECT_NE(RunAs("team case", plain_).second, "");
  // Team names are matched with regard to case: "Allies" is an error, and the value set by
  // "allies" stays.
  EXPECT_EQ(useTrigger_->reviveTeam, TEAM_ALLIES);
  EXPECT_EQ(RunAs("team none", plain_).second, "");
  // "none" is stored as TEAM_FREE, which opens the trigger to every team again.
  EXPECT_EQ(useTrigger_->reviveTeam, TEAM_FREE);
}

}  // namespace
