// The player's script fields through the interpreter: each field's write rule, read form and
// refusal, the read-only error, icons that were not precached, and the side effects on the
// player state and the entity.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

// Where a row logs and then fails, the log shows the value accepted before the refused write. The
// limits are probed just outside: client 64 and entity 1024 are refused, -1 is taken. Archive time
// is kept in whole milliseconds, so 1.9999 becomes 1999 and reads back as 1.999. "HEAD_A" finds
// the icon "head_a", so case does not matter there.
const fixtures::ScriptCase kCases[] = {
    {"name", "log( self.name );", "[AB]Pat", ""},
    {"name is read-only", "self.name = \"x\";", "", "player field name is read-only"},
    {"session team", "self.sessionteam = \"axis\"; log( self.sessionteam ); self.sessionteam = \"red\";", "axis",
     "'red' is an illegal sessionteam string. Must be allies, axis, none, or spectator."},
    {"max health", "self.maxhealth = 0; log( self.maxhealth );", "1", ""},
    {"head icon team",
     "self.headiconteam = \"spectator\"; log( self.headiconteam ); self.headiconteam = \"axis\"; "
     "log( self.headiconteam ); self.headiconteam = \"blue\";",
     "spectator|axis", "'blue' is an illegal head icon team string. Must be none, allies, axis, or spectator."},
    {"kill-cam entity", "self.killcamentity = -1; log( self.killcamentity ); self.killcamentity = 1024;", "-1",
     "killcamentity can only be set to -1, or a valid entity number"},
    {"spectator client", "self.spectatorclient = -1; log( self.spectatorclient ); self.spectatorclient = 64;", "-1",
     "spectatorclient can only be set to -1, or a valid client number"},
    // Past about 11 days the time is held there.
    {"archive time held", "self.archivetime = 100000.0 * 100000.0; log( self.archivetime );", "1e+06f", ""},
    {"archive time", "self.archivetime = 1.9999; log( self.archivetime );", "1.999f", ""},
    {"plain ints",
     "self.psoffsettime = 17; self.kills = 3; self.deaths = 4; self.assists = 5; self.hasradar = 1; "
     "log( self.psoffsettime ); log( self.kills + self.deaths + self.assists ); log( self.hasradar );",
     "17|12|1", ""},
    {"score", "self.score = 40; log( self.score );", "40", ""},
    {"session state", "self.sessionstate = \"intermission\"; log( self.sessionstate ); self.sessionstate = \"gone\";",
     "intermission", "'gone' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission."},
    {"status icon",
     "self.statusicon = \"icon_b\"; log( self.statusicon ); self.statusicon = \"\"; log( self.statusicon ); "
     "self.statusicon = \"icon_x\";",
     "icon_b|", "Status icon 'icon_x' was not precached\n"},
    {"head icon", "self.headicon = \"HEAD_A\"; log( self.headicon ); self.headicon = \"head_z\";", "head_a",
     "Head icon 'head_z' was not precached\n"},
    {"flags", "log( self.usingturret ); log( self.usingvehicle ); log( self.vehicleposition ); self.usingturret = 1;",
     "1|0|0", "player field usingturret is read-only"},
    {"pers", "self.pers = 1;", "", "player field pers is read-only"},
};

class PlayerFields : public fixtures::ScriptCaseTest {
 protected:
  // The name and clan give the "[AB]Pat" that the "name" row reads. The icons stand in
  // configstrings as if precached; "icon_b" is in the second slot, so finding it takes a search
  // past the first.
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)});
    gclient_t *client = player_->client;
    strcpy(client->name, "Pat");
    strcpy(client->clanAbbrev, "AB");
    SV_SetConfigstring(CS_STATUS_ICONS, "icon_a");
    SV_SetConfigstring(CS_STATUS_ICONS + 1, "icon_b");
    SV_SetConfigstring(CS_HEAD_ICONS, "head_a");
  }
};

TEST_F(PlayerFields, EachFieldWritesReadsAndRefusesAsItsRuleSays) {
  gclient_t *client = player_->client;
  // Scripts cannot write usingturret, so the state it reads is set here; the "flags" row then logs
  // 1 for it.
  client->ps.eFlags |= 0x200;  // on a turret
  // The health starts above the maximum of 1 that the "max health" row sets, so that the lowering
  // can be seen.
  client->ps.stats[STAT_HEALTH] = 100;
  // The checks below read what the rows leave behind on one player, so their order in the table
  // counts: "archive time" comes after "archive time held" and leaves 1999. A refused write, such
  // as the team "red", keeps the earlier value.
  RunAll(G_Spawn(), [] {});
  EXPECT_EQ(client->sess.sessionTeam, TEAM_AXIS);
  EXPECT_EQ(client->maxhealth, 1);
  EXPECT_EQ(client->ps.stats[STAT_HEALTH], 1) << "a higher health is lowered to the new maximum";
  EXPECT_EQ(client->ps.stats[STAT_MAX_HEALTH], 1);
  EXPECT_EQ(player_->health, 1);
  EXPECT_EQ(player_->s.iHeadIconTeam, TEAM_AXIS);
  EXPECT_EQ(client->sess.archiveTime, 1999);
  // The empty string cleared the icon to 0, and the refused "icon_x" did not change that.
  EXPECT_EQ(client->sess.statusIcon, 0);
  // Icon numbers start at 1, as 0 means no icon: "head_a" in the first slot is number 1.
  EXPECT_EQ(player_->s.iHeadIcon, 1);
  EXPECT_EQ(client->sess.sessionState, SESS_STATE_INTERMISSION);
}

TEST_F(PlayerFields, IntermissionTogglesTheFlagEachTimeAndANameWithoutClanReadsPlain) {
  gclient_t *client = player_->client;
  // This undoes the clan from SetUp; with an empty clan the brackets go too.
  client->clanAbbrev[0] = 0;
  const int flags = client->ps.eFlags;
  Run(Find("session state"), player_);
  // The bit is flipped on each write, even when the state is already intermission, so the second
  // run below brings the old flags back.
  EXPECT_EQ(client->ps.eFlags, flags ^ 0x2);
  Run(Find("session state"), player_);
  EXPECT_EQ(client->ps.eFlags, flags);
  EXPECT_EQ(Run(Find("name"), player_).first, "Pat");
}

}  // namespace
