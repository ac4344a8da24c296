// HUD elements through the interpreter: the creation functions, every field's write and read rule,
// every method's errors and rounding, "death" on destroy; and the per-frame copy into the player
// states: team, squad and client filters, the 31 cap per array in pool order, the followed
// spectator and the kill-cam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

// Each row has a name, the script to run, the values it logs joined by "|", and the error that
// ends it. A last true runs the row on a plain entity instead of the player. A row may log first
// and fail later: "fade sixty" logs ok for 60 and then fails on 60.5. Rows with nothing to log and
// no error are mostly there for the tests below, which run them by name and then look into
// g_hudelems.
const fixtures::ScriptCase kCases[] = {
    // Creation.
    {"team", "e = newteamhudelem( \"axis\" ); log( e.archived );", "1", ""},
    {"bad team", "newteamhudelem( \"red\" );", "", "team \"red\" should be \"allies\", \"axis\", or \"spectator\""},
    {"squad usage", "newsquadhudelem( \"allies\" );", "", "Usage : newsquadhudelem( team, squadID )"},
    {"squad zero", "newsquadhudelem( \"allies\", 0 );", "",
     "0 is not a valid squad number, player does not belong to any squad."},
    {"debug", "newdebughudelem();", "", "Debug hudelems are not built into this exe"},
    {"not a client", "newclienthudelem( self );", "", "not a client", true},
    {"score keeps its type", "e = newscorehudelem( self ); e setvalue( 5 ); log( e.x );", "0f", ""},
    // Fields.
    {"align", "e = newhudelem(); e.aligny = \"bottom\"; e.alignx = \"RIGHT\"; log( e.alignx ); log( e.aligny );",
     "right|bottom", ""},
    {"screen align",
     "e = newhudelem(); e.horzalign = \"center_safearea\"; e.vertalign = \"alignto480\"; "
     "log( e.horzalign ); log( e.vertalign );",
     "center_safearea|alignto480", ""},
    {"font", "e = newhudelem(); e.font = \"BigFixed\"; log( e.font );", "bigfixed", ""},
    {"bad font", "e = newhudelem(); e.font = \"huge\";", "",
     "\"huge\" is not a valid value for hudelem field \"font\"\nShould be one of: default bigfixed smallfixed "
     "objective big small"},
    {"font scale", "e = newhudelem(); e.fontscale = 1.5; log( e.fontscale ); e.fontscale = 0;", "1.5f",
     "font scale was 0; should be > 0"},
    {"color", "e = newhudelem(); e.color = ( 2, -1, 0.5 ); e.alpha = 0.25; log( e.alpha );", "0.25098f", ""},
    {"color no number", "e = newhudelem(); n = huge() * 0; e.color = ( n, 1, n ); e.alpha = n; log( e.alpha );", "0f",
     ""},
    {"style",
     "e = newhudelem(); e.fontstyle3d = \"SHADOWED\"; log( e.fontstyle3d ); e.fontstyle3d = "
     "\"shadowedmore\"; log( e.fontstyle3d ); e.fontstyle3d = \"bold\";",
     "shadowed|shadowedmore", "unknown text style 'bold', should be normal, shadowed, or shadowedmore"},
    {"flags",
     "e = newhudelem(); e.foreground = 7; e.hidewheninmenu = 1; e.hidewheninmenu = 0; "
     "e.font3duseglowcolor = 1; log( e.foreground ); log( e.hidewheninmenu );",
     "1|0", ""},
    {"glow", "e = newhudelem(); e.glowcolor = ( 0, 1, 0 ); e.glowalpha = 1; log( e.glowalpha );", "1f", ""},
    {"label", "e = newhudelem(); e.label = &\"HUD_LABEL\"; log( e.label > 0 );", "1", ""},
    // Methods.
    {"not a hud element", "self settext( \"x\" );", "", "not a hud element", true},
    {"timer up zero", "e = newhudelem(); e settimerup( 0 ); log( \"ok\" );", "ok", ""},
    {"timer zero", "e = newhudelem(); e settimer( 0 );", "", "time 0 should be > 0"},
    {"tenths up zero", "e = newhudelem(); e settenthstimerup( 0 );", "", "time 0 should be > 0"},
    {"timer usage", "e = newhudelem(); e settimer();", "", "USAGE: <hudelem> setTimer(time_in_seconds);\n"},
    {"clock up zero",
     "e = newhudelem(); e setclockup( 0, 5, \"white\" ); log( \"ok\" ); e setclockup( 1, 0, "
     "\"white\" );",
     "ok", "duration 0 should be > 0"},
    {"clock usage", "e = newhudelem(); e setclock( 1, 2 );", "",
     "USAGE: <hudelem> setClock(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n"},
    {"clock height", "e = newhudelem(); e setclock( 1, 2, \"white\", 4, -2 );", "", "height -2 < 0"},
    {"fade sixty", "e = newhudelem(); e fadeovertime( 60 ); log( \"ok\" ); e fadeovertime( 60.5 );", "ok",
     "fade time 60.5 > 60"},
    {"fade zero", "e = newhudelem(); e fadeovertime( 0 );", "", "fade time 0 <= 0"},
    {"scale usage", "e = newhudelem(); e scaleovertime( 1 );", "",
     "hudelem scaleOverTime(time_in_seconds, new_width, new_height)"},
    {"move time", "e = newhudelem(); e moveovertime( -1 );", "", "move time -1 <= 0"},
    {"shader usage", "e = newhudelem(); e setshader( \"white\", 2 );", "",
     "USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);"},
    {"shader width", "e = newhudelem(); e setshader( \"white\", -1, 5 );", "", "width -1 < 0"},
    {"pulse usage", "e = newhudelem(); e setpulsefx( 1, 2 );", "",
     "USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n"},
    {"pulse times", "e = newhudelem(); e setpulsefx( 0, 1, 2 ); log( \"ok\" ); e setpulsefx( -1, 1, 2 );", "ok",
     "Time (-1) must be greater than zero."},
    {"no text", "e = newhudelem(); e clearalltextafterhudelem();", "",
     "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem."},
    {"wargame usage", "e = newhudelem(); e setwargamedata( 1, 2 );", "",
     "USAGE: <hudelem> setWarGameData( momentumProgress, momentumMultiplier, momentumBlitzkriegTime );"},
    {"reset keeps the owner", "e = newclienthudelem( self ); e.x = 5; e reset(); log( e.x ); log( e.archived );",
     "0f|1", ""},
    {"timer rounding", "e = newhudelem(); e settimer( 1.0001 );", "", ""},
    {"timer far", "e = newhudelem(); e settimer( 1000000 );", "", ""},
    {"clock far", "e = newhudelem(); e setclock( 1000000, 1000000, \"white\" );", "", ""},
    {"fade rounding", "e = newhudelem(); e fadeovertime( 0.0026 ); f = newhudelem(); f fadeovertime( 0.0024 );", "",
     ""},
    {"pulse ids",
     "e = newclienthudelem( self ); for ( i = 0; i < 33; i++ ) e setpulsefx( 1, 1, 1 ); "
     "a = newhudelem(); a setpulsefx( 1, 1, 1 ); a setpulsefx( 1, 1, 1 );",
     "", ""},
    {"text", "e = newhudelem(); e setshader( \"white\", 4, 4 ); e settext( &\"HUD_SCORE\", 5 );", "", ""},
    {"bad name strings",
     "e = newhudelem(); e settext( &\"HUD_A\" ); e setmapnamestring( \"mp_nowhere\" ); "
     "e setgametypestring( \"nosuchtype\" ); e setplayernamestring( 3 ); log( \"ok\" );",
     "ok", ""},
    {"map name", "e = newhudelem(); e setmapnamestring( \"mp_cases\" );", "", ""},
    {"game type name", "e = newhudelem(); e setgametypestring( \"gstest\" );", "", ""},
    {"player name", "e = newhudelem(); e setplayernamestring( self );", "", ""},
    // A waiting thread resumes when the frame's threads run, after the destroying thread goes on.
    {"destroy wakes death", "e = newhudelem(); e thread onDeath(); e destroy(); log( \"destroyed\" );",
     "destroyed|dead", ""},
    {"new", "newhudelem();", "", ""},
    {"new score", "newscorehudelem( self );", "", ""},
};

// The product in huge() is beyond the range of a float and becomes infinity; a row multiplies it
// by 0 to get a value that is not a number. onDeath() runs as a thread on the element and must be
// waiting before destroy is called, or it would miss the notify.
const char kHelpers[] = R"(
huge()
{
	return 100000000000000000000.0 * 100000000000000000000.0;
}

onDeath()
{
	self waittill( "death" );
	log( "dead" );
}
)";

// Starts a game whose script holds all the rows, so a test can pick one with Find, run it on the
// player and read the element it left in the pool.
class HudElems : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)}, kHelpers);
    // Materials are precached while the level initialises.
    level.initializing = 1;
    // "white" is the one material that the rows use in shader and clock calls. It is registered
    // here because the rows run with the window closed again.
    G_MaterialIndex("white");
    level.initializing = 0;
    // The rows for setgametypestring need this list: "gstest" has to be known and "nosuchtype"
    // must not be.
    GScr_LoadGameTypeListFromFolder();
  }

  // A type of 0 marks a free slot, so counting the other types gives the number of elements in
  // use.
  static int InUse() {
    int n = 0;
    for (const hud_elem_t &e : g_hudelems) n += e.elem.type != 0;
    return n;
  }
};

TEST_F(HudElems, EveryCaseLogsItsValuesAndEndsWithItsError) {
  // Most rows leave their element allocated, so the clean-up passed here frees the whole pool. The
  // spawned entity is the plain one for rows that need a caller that is no client.
  RunAll(G_Spawn(), [] { GHud_FreeAllElems(); });
}

// The checks read slot 0, so the pool is emptied after each row; otherwise the next row's element
// would land in a later slot and the check would see the old one.
TEST_F(HudElems, FieldWritesLandInTheirBits) {
  Run(Find("align"), player_);
  // Both alignments share one integer, two bits apart. "right" and "bottom" are each 2, which
  // gives 8 + 2 = 10.
  EXPECT_EQ(g_hudelems[0].elem.alignOrg, (2 << 2) | 2);
  GHud_FreeAllElems();
  Run(Find("screen align"), player_);
  // The screen alignments need three bits each: 7 in the upper field and 6 in the lower make 62.
  EXPECT_EQ(g_hudelems[0].elem.alignScreen, (7 << 3) | 6);
  GHud_FreeAllElems();
  // A component that is no number is dark.
  const struct {
    const char *script;
    int bytes[4];
  } colors[] = {{"color", {255, 0, 128, 64}}, {"color no number", {0, 255, 0, 0}}};
  // Components are clamped to 0..1, scaled by 255 and rounded: 2 gives 255, -1 gives 0, 0.5 gives
  // 127.5 and so 128, and 0.25 gives 63.75 and so 64. That is why the row reads its alpha back as
  // 64 / 255 = 0.25098 and not as 0.25.
  for (const auto &c : colors) {
    SCOPED_TRACE(c.script);
    Run(Find(c.script), player_);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_hudelems[0].elem.color.bytes[k], c.bytes[k]) << k;
    GHud_FreeAllElems();
  }
  Run(Find("style"), player_);
  // The row writes "shadowed", then "shadowedmore", then the unknown "bold". One bit is left: the
  // second style replaced the first, and the failed write changed nothing.
  EXPECT_EQ(g_hudelems[0].elem.flags, 0x10);
  GHud_FreeAllElems();
  Run(Find("flags"), player_);
  // Two bits remain, for foreground and the glow colour. Foreground was written as 7 and reads
  // back as 1, and hidewheninmenu was set and cleared again, so it leaves no bit.
  EXPECT_EQ(g_hudelems[0].elem.flags, 0x21);
  GHud_FreeAllElems();
  Run(Find("score keeps its type"), player_);
  // setvalue stores the number but leaves the score type in place; clientNum 1 is the player that
  // the row passed as owner.
  EXPECT_EQ(g_hudelems[0].elem.type, 7);
  EXPECT_EQ(g_hudelems[0].elem.value, 5.0f);
  EXPECT_EQ(g_hudelems[0].clientNum, 1);
  GHud_FreeAllElems();
  // The row sets x to 5 before the reset and logs 0 after it, so the fields do go back to their
  // defaults while the owning client stays.
  Run(Find("reset keeps the owner"), player_);
  EXPECT_EQ(g_hudelems[0].clientNum, 1);
  EXPECT_EQ(g_hudelems[0].elem.type, 1);
  // As a signed integer, -1 has every bit set: all four colour bytes are 255, which is opaque
  // white.
  EXPECT_EQ(g_hudelems[0].elem.color.rgba, -1);
  EXPECT_EQ(g_hudelems[0].elem.targetEntNum, ENTITYNUM_NONE);
}

// Fills the pool directly, without scripts, to reach the state in which both the allocator and the
// creation functions have to fail.
TEST_F(HudElems, ThePoolHolds1024Elements) {
  for (int i = 0; i < MAX_HUD_ELEMENTS; ++i) ASSERT_NE(GHud_AllocElem(ENTITYNUM_NONE, 0), nullptr);
  EXPECT_EQ(GHud_AllocElem(ENTITYNUM_NONE, 0), nullptr);
  EXPECT_EQ(InUse(), 1024);
  // The creation functions then fail with the pool's error.
  EXPECT_EQ(Run(Find("new"), player_).second, "out of hudelems");
  EXPECT_EQ(Run(Find("new score"), player_).second, "out of hudelems");
  // With the rest of the pool in use, the freed slot 5 is the only one that the next allocation
  // can return.
  GHud_FreeElem(&g_hudelems[5]);
  EXPECT_EQ(GHud_AllocElem(1, 0), &g_hudelems[5]);
}

// Both rows ask for 1000000 seconds, which is 1000000000 ms. Added to a level time of 1000 that
// fits an int. Added to 0x70000000 (1879048192) it would be 2879048192, past the largest int of
// 2147483647, so the end time is held there instead of wrapping to a negative time.
TEST_F(HudElems, ATimersEndPastTheIntRangeIsHeldAtItsEnd) {
  // The level time runs on across maps until the server restarts the map at 0x70000000.
  const struct {
    const char *name;
    int levelTime;
    int expected;
  } cases[] = {
      {"timer far", 1000, 1000 + 1000000000},
      {"timer far", 0x70000000, INT32_MAX},
      {"clock far", 1000, 1000 + 1000000000},
      {"clock far", 0x70000000, INT32_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.levelTime));
    level.time = c.levelTime;
    EXPECT_EQ(Run(Find(c.name), player_).second, "");
    EXPECT_EQ(g_hudelems[0].elem.time, c.expected);
    GHud_FreeAllElems();
  }
  // level is a global, so the far time must not stay behind for the teardown and the tests that
  // follow.
  level.time = 1000;
}

// Runs the rows that have no logged result of their own and checks what each method wrote. The
// level time is fixed at 1000 first, because start and end times are stored as absolute times.
TEST_F(HudElems, MethodResultsLandInTheElement) {
  level.time = 1000;
  Run(Find("timer rounding"), player_);
  EXPECT_EQ(g_hudelems[0].elem.type, 9);
  // 1.0001 seconds are 1000.1 ms, rounded up to 1001 and added to the level time: 2001.
  EXPECT_EQ(g_hudelems[0].elem.time, 1000 + 1001) << "timers round up";
  GHud_FreeAllElems();
  Run(Find("fade rounding"), player_);
  // The row makes two elements, in slots 0 and 1: 0.0026 seconds are 2.6 ms and give 3, 0.0024
  // seconds are 2.4 ms and give 2.
  EXPECT_EQ(g_hudelems[0].elem.fadeTime, 3) << "fades round to nearest";
  EXPECT_EQ(g_hudelems[1].elem.fadeTime, 2);
  EXPECT_EQ(g_hudelems[0].elem.fadeStartTime, 1000);
  GHud_FreeAllElems();
  Run(Find("pulse ids"), player_);
  EXPECT_EQ(g_hudelems[0].elem.soundID, 2) << "33 pulses: 1..31, then 1 and 2";
  // Two pulses on a fresh counter end at 2. Had they gone on from the client's counter, they would
  // have ended at 4.
  EXPECT_EQ(g_hudelems[1].elem.soundID, 2) << "every-client elements share their own counter";
  GHud_FreeAllElems();
  Run(Find("text"), player_);
  EXPECT_EQ(g_hudelems[0].elem.type, 1);
  // The row first gives the element a 4 by 4 shader, so a width of 0 shows that settext started
  // from a cleared element.
  EXPECT_EQ(g_hudelems[0].elem.width, 0) << "the element is cleared";
  // The config string is the key, the character 0x15 and the argument. The literal is split
  // because a hex escape takes in every hex digit that follows: unsplit, the 5 would become part
  // of the escape.
  EXPECT_EQ(Configstring(CS_LOCALIZED_STRINGS + g_hudelems[0].elem.text), "HUD_SCORE\x15"
                                                                          "5");
  GHud_FreeAllElems();
  {
    PrintCapture capture;
    // These mistakes are only printed and the script runs on to its last log. The row sets a text
    // first, so that type 1 is there to be kept.
    EXPECT_EQ(Run(Find("bad name strings"), player_).second, "");
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Invalid map name passed to hudelem setmapnamestring(), map not found\n"), std::string::npos);
    EXPECT_NE(text.find("Invalid gametype 'nosuchtype'\n"), std::string::npos);
    EXPECT_NE(text.find("Invalid entity passed to hudelem setplayernamestring()\n"), std::string::npos);
    EXPECT_EQ(g_hudelems[0].elem.type, 1) << "bad name strings change nothing";
  }
  GHud_FreeAllElems();
  Run(Find("map name"), player_);
  EXPECT_EQ(g_hudelems[0].elem.type, 4);
  // The map name goes into the first of these config strings, 17; the game type below then takes
  // 18.
  EXPECT_EQ(Configstring(17), "mp_cases");
  GHud_FreeAllElems();
  Run(Find("game type name"), player_);
  EXPECT_EQ(g_hudelems[0].elem.type, 5);
  // The element carries the index of the config string, not the text, and value is a float.
  EXPECT_EQ(g_hudelems[0].elem.value, 18.0f);
  EXPECT_EQ(Configstring(18), "gstest");
  GHud_FreeAllElems();
  Run(Find("player name"), player_);
  EXPECT_EQ(g_hudelems[0].elem.type, 3);
  // For a player name the value is the client number, which is 1 for the test's player.
  EXPECT_EQ(g_hudelems[0].elem.value, 1.0f);
}

// ---- distribution -------------------------------------------------------------------------------

class HudDistribution : public HudElems {
 protected:
  // Allocates straight from the pool, without a script. A squad other than 0 selects the squad
  // allocator, and clientNum is then ignored. archived decides between the two arrays of the
  // player state, and x serves as a label by which the copies are recognised.
  hud_elem_t *Make(int clientNum, int team, int squad, int archived, float x) {
    hud_elem_t *e = squad ? GHud_AllocSquadElem(team, squad) : GHud_AllocElem(clientNum, team);
    e->archived = archived;
    e->elem.x = x;
    return e;
  }
  // Stops at the first entry of type 0, as the copies fill an array from the front without gaps.
  // Entries behind such a gap are not reported.
  static std::vector<float> Xs(const hudelem_t *array) {
    std::vector<float> xs;
    for (int i = 0; i < MAX_HUDELEMS && array[i].type; ++i) xs.push_back(array[i].x);
    return xs;
  }
};

TEST_F(HudDistribution, TeamSquadAndClientFiltersPickTheElements) {
  gclient_t *client = player_->client;
  client->sess.sessionTeam = TEAM_AXIS;
  // The player is client 1. Each element fails or passes one filter, and x numbers them in pool
  // order, so the lists below show both the choice and the order.
  Make(ENTITYNUM_NONE, TEAM_ALLIES, 0, 1, 1);  // other team
  Make(ENTITYNUM_NONE, TEAM_AXIS, 0, 1, 2);    // own team
  Make(ENTITYNUM_NONE, 0, 0, 1, 3);            // everyone
  Make(2, 0, 0, 1, 4);                         // another client
  Make(1, 0, 0, 0, 5);                         // this client, current array
  Make(ENTITYNUM_NONE, TEAM_AXIS, 7, 1, 6);    // a squad the client is not in
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  EXPECT_EQ(Xs(client->ps.hudElemsA), (std::vector<float>{2, 3}));
  EXPECT_EQ(Xs(client->ps.hudElemsB), (std::vector<float>{5}));

  // A destroyed element is gone at the next rebuild, and the slots after the copied ones clear.
  GHud_FreeElem(&g_hudelems[1]);
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  EXPECT_EQ(Xs(client->ps.hudElemsA), (std::vector<float>{3}));
  // The element labelled 3 moved from index 1 to the front. Without the clearing, its old copy
  // would still be at index 1 and be drawn twice.
  EXPECT_EQ(client->ps.hudElemsA[1].type, 0);
}

TEST_F(HudDistribution, EachArrayTakesTheFirst31InPoolOrder) {
  // One more than fits: labels 0 to 30 are copied and 31 is dropped. The current element made
  // after them still gets through, because each array has its own limit.
  for (int i = 0; i < 32; ++i) Make(1, 0, 0, 1, static_cast<float>(i));
  Make(1, 0, 0, 0, 100);
  gclient_t *client = player_->client;
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  const std::vector<float> archived = Xs(client->ps.hudElemsA);
  ASSERT_EQ(archived.size(), 31u);
  EXPECT_EQ(archived.back(), 30.0f);
  EXPECT_EQ(Xs(client->ps.hudElemsB), (std::vector<float>{100}));
  // Only the asked array is rebuilt.
  GHud_FreeAllElems();
  // The pool is empty by now, yet the archived array keeps its 31 old copies, since only the
  // current one was asked for.
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_CURRENT);
  EXPECT_EQ(Xs(client->ps.hudElemsA).size(), 31u);
  EXPECT_TRUE(Xs(client->ps.hudElemsB).empty());
}

TEST_F(HudDistribution, AFollowingSpectatorRebuildsOnlyItsCurrentArrayAndTheKillCamClearsTheOther) {
  gclient_t *client = player_->client;
  Make(1, 0, 0, 1, 1);
  Make(1, 0, 0, 0, 2);
  // Stands in for the array taken over from the followed player. The pool's element has x 1 and
  // this copy has 9, so a rebuild would show up as a 1.
  client->ps.hudElemsA[0] = g_hudelems[0].elem;
  client->ps.hudElemsA[0].x = 9;  // the followed player's copy
  client->sess.sessionState = SESS_STATE_SPECTATOR;
  client->sess.followClient = 2;
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  EXPECT_EQ(Xs(client->ps.hudElemsA), (std::vector<float>{9}));
  EXPECT_EQ(Xs(client->ps.hudElemsB), (std::vector<float>{2}));
  // With an archive time and a kill-cam entity set, the same call empties the archived array
  // instead of leaving the copy alone.
  client->sess.archiveTime = 500;
  client->sess.killCamEntity = 2;
  GHud_ArchiveToClient(player_, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  EXPECT_TRUE(Xs(client->ps.hudElemsA).empty());
  // Puts the session back to a playing client that follows nobody before the teardown runs.
  client->sess.followClient = -1;
  client->sess.sessionState = SESS_STATE_PLAYING;
}

// Only the elements owned by the leaving client go; the one shown to everyone stays, or the other
// players would lose it.
TEST_F(HudDistribution, ADisconnectingClientsElementsAreFreed) {
  Make(1, 0, 0, 1, 1);
  Make(ENTITYNUM_NONE, 0, 0, 1, 2);
  ClientDisconnect(1);
  EXPECT_EQ(g_hudelems[0].elem.type, 0);
  EXPECT_NE(g_hudelems[1].elem.type, 0);
}

}  // namespace
