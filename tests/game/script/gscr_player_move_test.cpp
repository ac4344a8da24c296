// The player methods that move, turn, read input and restrict a player, through the interpreter:
// the set-origin toggle, buttons collected by the client think, ground and vehicle tests, the
// movement and spectating switches, talking, ids, and the location selector's packed word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;
using fixtures::ClearReliableCommands;
using fixtures::LastReliableCommand;
using fixtures::SetServerClient;

// Runs short script snippets with a player as self and compares what they log, the error they
// raise and what they leave in the player's client. The snippets are loaded together as one
// program in SetUp; a test then picks one by name, presets client or level fields, runs it and
// reads the fields back. Log and error come back as a pair, with the logged values joined by "|".
// A snippet that logs but has an empty expected text here depends on state that its test sets
// first. Client state carries over between runs inside one test, so the order of the steps matters
// there.
const ScriptCase kCases[] = {
    {"setorigin", "self setorigin( ( 10, 20, 30 ) ); log( self.origin );", "(10 20 31)", ""},
    {"angles", "self setplayerangles( ( 10, 90, 0 ) ); a = self getplayerangles(); log( int( a[ 1 ] + 0.5 ) );", "90",
     ""},
    {"buttons",
     "log( self usebuttonpressed() ); log( self attackbuttonpressed() ); log( self adsbuttonpressed() ); "
     "log( self meleebuttonpressed() ); log( self fragbuttonpressed() ); "
     "log( self secondaryoffhandbuttonpressed() );",
     "", ""},  // checked below against the client's buttons
    {"button pressed", "log( self buttonpressed( \"BUTTON_A\" ) ); log( self buttonpressed() );", "0|0", ""},
    {"ads", "log( self playerads() );", "0.5f", ""},
    {"on ground", "log( self isonground() );", "", ""},
    {"in vehicle", "log( self isinvehicle() ); log( isdefined( self getvehicleoccupied() ) );", "", ""},
    {"ping", "self pingplayer();", "", ""},
    {"freeze", "self freezecontrols( true );", "", ""},
    {"unfreeze", "self freezecontrols( false );", "", ""},
    {"no jump", "self allowjump( false ); self allowsprint( false );", "", ""},
    {"jump", "self allowjump( true ); self allowsprint( true );", "", ""},
    {"spectate freelook off", "self allowspectateteam( \"freelook\", false );", "", ""},
    {"spectate freelook on", "self allowspectateteam( \"freelook\", true );", "", ""},
    {"spectate teams off",
     "self allowspectateteam( \"axis\", false ); self allowspectateteam( \"allies\", false ); "
     "self allowspectateteam( \"none\", false );",
     "", ""},
    {"spectate bad team", "self allowspectateteam( \"Axis\", false );", "",
     "team must be \"axis\", \"allies\", \"none\", or \"freelook\""},
    {"enter time", "self setentertime( 5000 );", "", ""},
    {"talking", "log( self istalking() );", "", ""},
    {"guid usage", "self getguid( 1 );", "", "USAGE: self getGuid()\n"},
    {"guid", "log( self getguid() );", "", ""},
    {"xuid", "log( self getxuid() ); log( self getxuid( 1 ) );", "0|0", ""},
    {"xuid usage", "self getxuid( 1, 2 );", "", "USAGE: self getXuid()\n"},
    {"precache selector", "precachelocationselector( \"map_artillery_selector\" );", "", ""},
    {"selector", "self beginlocationselection( \"map_artillery_selector\" );", "", ""},
    {"selector radius", "self beginlocationselection( \"map_artillery_selector\", 2000 );", "", ""},
    {"selector half", "self beginlocationselection( \"MAP_ARTILLERY_SELECTOR\", 500 );", "", ""},
    {"selector far", "self beginlocationselection( \"map_artillery_selector\", 1000000 );", "", ""},
    {"selector none", "self beginlocationselection( \"\" );", "", ""},
    {"selector zero", "self beginlocationselection( \"map_artillery_selector\", 0 );", "",
     "Radius of location selector must be greater than zero\n"},
    {"selector unknown", "self beginlocationselection( \"nosuch\" );", "", "Location selector 'nosuch' was not precached\n"},
    {"end selector", "self endlocationselection();", "", ""},
    {"not a player", "self setorigin( ( 0, 0, 0 ) );", "", "", true},
};

class PlayerMove : public fixtures::ScriptCaseTest {
 protected:
  // The client pointer is taken last, once the base fixture and the script program are up and
  // player_ can be followed.
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)});
    client_ = player_->client;
  }
  // Gives the logged text first and the error text second. An empty second half means that the
  // snippet ran without an error.
  std::pair<std::string, std::string> RunCase(const char *name) { return Run(Find(name), player_); }
  // Returns the packed word as the call left it. The error check is an EXPECT, so a failing case
  // is reported under its name and the word is still compared.
  int SelectorWord(const char *name) {
    EXPECT_EQ(RunCase(name).second, "") << name;
    return client_->ps.locationSelectionInfo;
  }
  // Points into the player's own client: tests write input state through it and read the effects
  // of the script calls from it.
  gclient_t *client_ = nullptr;
};

// The z of 30 comes back as 31 in the script, in the trajectory base and in the player state. The
// position is absolute, so a second identical call gives 31 again and not 32.
TEST_F(PlayerMove, SetOriginPutsThePlayerAUnitAboveAndTogglesTheFlag) {
  const int flags = client_->ps.eFlags;
  EXPECT_EQ(RunCase("setorigin"), std::make_pair(std::string("(10 20 31)"), std::string()));
  // Compared with the flag's value before the call, because bit 0x2 carries no fixed meaning of
  // its own: only its change matters.
  EXPECT_EQ(client_->ps.eFlags & 0x2, (flags & 0x2) ^ 0x2);
  EXPECT_EQ(player_->s.lerp.pos.trBase[2], 31.0f);
  EXPECT_TRUE(player_->linked);
  // The same origin again: the bit flips back although the player has not moved, so the toggle
  // follows the call and not the distance.
  EXPECT_EQ(RunCase("setorigin").second, "");
  EXPECT_EQ(client_->ps.eFlags & 0x2, flags & 0x2);
  EXPECT_EQ(client_->ps.origin[2], 31.0f);
}

// The body pitch starts at 30 and must end at 0, not at the requested 10, which belongs to the
// view. The snippet adds 0.5 before truncating, so a yaw that comes back as 89.99 still logs as
// 90.
TEST_F(PlayerMove, SetPlayerAnglesTurnsTheViewAndLevelsTheBody) {
  player_->currentAngles[0] = 30.0f;
  EXPECT_EQ(RunCase("angles"), std::make_pair(std::string("90"), std::string()));
  EXPECT_EQ(player_->currentAngles[0], 0.0f);
}

// The six logged digits stand for use, attack, ads, melee, frag and secondary offhand, in that
// order.
TEST_F(PlayerMove, ButtonsCountWhenHeldOrCollectedByTheThink) {
  client_->buttons = 0;
  client_->latchedButtons = 0;
  EXPECT_EQ(RunCase("buttons").first, "0|0|0|0|0|0");
  // Use is either of its bits; a collected press counts after the button is up again.
  client_->latchedButtons = 0x8;
  EXPECT_EQ(RunCase("buttons").first, "1|0|0|0|0|0");
  client_->latchedButtons = 0;
  // The latched bits are empty here, so these presses count purely as held ones. Use has to answer
  // to 0x20 this time, having answered to 0x8 above.
  client_->buttons = 0x20 | 0x1 | 0x800 | 0x4 | 0x4000 | 0x8000;
  EXPECT_EQ(RunCase("buttons").first, "1|1|1|1|1|1");
  client_->buttons = 0;
  EXPECT_EQ(RunCase("button pressed").first, "0|0");
}

TEST_F(PlayerMove, StateQueries) {
  client_->ps.fWeaponPosFrac = 0.5f;
  EXPECT_EQ(RunCase("ads").first, "0.5f");
  client_->ps.groundEntityNum = ENTITY_NONE;
  // Clears the turret bits and the vehicle bit, so that the missing ground entity alone decides
  // the first answer.
  client_->ps.eFlags &= ~(0x300 | 0x4000);
  EXPECT_EQ(RunCase("on ground").first, "0");
  client_->ps.eFlags |= 0x100;  // on a turret, even in the air
  EXPECT_EQ(RunCase("on ground").first, "1");
  // With the turret bits gone again, the 1 below can come only from standing on the world entity.
  client_->ps.eFlags &= ~0x300;
  client_->ps.groundEntityNum = ENTITY_WORLD;
  EXPECT_EQ(RunCase("on ground").first, "1");

  EXPECT_EQ(RunCase("in vehicle"), std::make_pair(std::string("0|0"), std::string()));
  // The vehicle bit without an owner is an inconsistent state: isinvehicle goes by the bit and
  // gives 1, while getvehicleoccupied gives undefined and reports the message. The second value is
  // still logged, so the report does not cut the snippet short.
  client_->ps.eFlags |= 0x4000;
  EXPECT_EQ(RunCase("in vehicle"),
            std::make_pair(std::string("1|0"), std::string("Player bot1 is attached to a vehicle but has no owner")));
  // A bare spawned entity is enough as the owner; the query does not ask for a real vehicle here.
  gentity *vehicle = G_Spawn();
  EntHandle_SetEnt(&player_->ownerNum, vehicle);
  EXPECT_EQ(RunCase("in vehicle"), std::make_pair(std::string("1|1"), std::string()));
  EntHandle_SetEnt(&player_->ownerNum, nullptr);
  client_->ps.eFlags &= ~0x4000;
}

TEST_F(PlayerMove, SwitchesAndTimes) {
  level.time = 12000;
  EXPECT_EQ(RunCase("ping").second, "");
  EXPECT_TRUE(client_->ps.eFlags & 0x400000);
  // The ping lasts 3000 ms from the current level time: 12000 + 3000 = 15000.
  EXPECT_EQ(client_->pingPlayerTime, 15000);
  EXPECT_EQ(RunCase("freeze").second, "");
  EXPECT_EQ(client_->freezeControls, 1);
  EXPECT_EQ(RunCase("unfreeze").second, "");
  EXPECT_EQ(client_->freezeControls, 0);
  EXPECT_EQ(RunCase("no jump").second, "");
  // The two bits are prohibitions: forbidding jump and sprint sets both, allowing them clears
  // both.
  EXPECT_EQ(client_->ps.pm_flags & 0xC0000, 0xC0000);
  EXPECT_EQ(RunCase("jump").second, "");
  EXPECT_EQ(client_->ps.pm_flags & 0xC0000, 0);
  EXPECT_EQ(RunCase("enter time").second, "");
  EXPECT_EQ(client_->enterTime, 5000);

  // Starts from an empty mask so that whole values can be compared. A set bit denies a mode: 0x10
  // is freelook, and the three team names together fill 0x7.
  client_->spectatingMask = 0;
  EXPECT_EQ(RunCase("spectate freelook off").second, "");
  EXPECT_EQ(client_->spectatingMask, 0x10);
  EXPECT_EQ(RunCase("spectate freelook on").second, "");
  EXPECT_EQ(client_->spectatingMask, 0);
  EXPECT_EQ(RunCase("spectate teams off").second, "");
  EXPECT_EQ(client_->spectatingMask, 0x7);
  EXPECT_NE(RunCase("spectate bad team").second, "");
  // Team names are matched by exact case, so "Axis" is refused and the mask keeps its earlier
  // value.
  EXPECT_EQ(client_->spectatingMask, 0x7);
}

TEST_F(PlayerMove, TalkingLastsTheDvarsDuration) {
  level.time = 20000;
  const int duration = Dvar_GetIntByName("g_voiceChatTalkingDuration");
  // With a duration above 1, the row for duration - 1 stays distinct from the row for 0.
  ASSERT_GT(duration, 1);
  const struct {
    int since;
    const char *talking;
  } kTimes[] = {{0, "1"}, {duration - 1, "1"}, {duration, "0"}, {-1, "0"}};
  // The player talks while 0 <= since < duration. At exactly the duration it is over, and a voice
  // time 1 ms ahead of the level time (since = -1) does not count either.
  for (const auto &t : kTimes) {
    client_->lastVoiceTime = level.time - t.since;
    EXPECT_EQ(RunCase("talking").first, t.talking) << t.since;
  }
}

TEST_F(PlayerMove, IdsOfTheConnection) {
  char guid[32];
  snprintf(guid, sizeof(guid), "%d", SV_GetGuid(1));
  EXPECT_EQ(RunCase("guid"), std::make_pair(std::string(guid), std::string()));
}

TEST_F(PlayerMove, TheLocationSelectorWordPacksIndexAndRadius) {
  // The selector is registered while the level counts as initializing; the flag is dropped again
  // before selections are made.
  level.initializing = 1;
  ASSERT_EQ(RunCase("precache selector").second, "");
  level.initializing = 0;
  // Without a radius: 0.15 of the minimap, 9 in 64ths.
  EXPECT_EQ(SelectorWord("selector"), 1 | 9 << 2);
  // Radius 2000 on a map height of 2000 is the whole map, 63, giving 1 | 252 = 253. Radius 500 is
  // 0.25, and 15.75 rounds to 16. That case also spells the selector in capitals and still finds
  // index 1.
  level.minimapSize[1] = 2000.0f;
  EXPECT_EQ(SelectorWord("selector radius"), 1 | 63 << 2);
  EXPECT_EQ(SelectorWord("selector half"), 1 | 16 << 2);  // 0.25 * 63 rounded
  EXPECT_EQ(SelectorWord("selector far"), 1 | 63 << 2);   // clamped to the whole map
  // Without a minimap height a world distance counts in thousandths.
  level.minimapSize[1] = 0.0f;
  // 500 thousandths is 0.5 of the scale, and 31.5 rounds to 32, so the word is 1 | 128 = 129.
  EXPECT_EQ(SelectorWord("selector half"), 1 | 32 << 2);
  // The index bits are 0 here, but the default radius of 9 is still packed, giving 36.
  EXPECT_EQ(SelectorWord("selector none"), 9 << 2);
  EXPECT_EQ(SelectorWord("end selector"), 0);
  // A recognisable value, so that a refused call which wrote the word before checking its
  // arguments would show.
  client_->ps.locationSelectionInfo = 5;
  EXPECT_EQ(RunCase("selector zero").second, "Radius of location selector must be greater than zero\n");
  EXPECT_EQ(RunCase("selector unknown").second, "Location selector 'nosuch' was not precached\n");
  EXPECT_EQ(client_->ps.locationSelectionInfo, 5) << "a refused call changes nothing";
}

TEST_F(PlayerMove, TheMethodsNeedAPlayer) {
  // Goes through Run directly, since RunCase would pass the player as self. The entity's number in
  // the message is its offset in g_entities.
  gentity *plain = G_Spawn();
  char expected[64];
  snprintf(expected, sizeof(expected), "entity %i is not a player", static_cast<int>(plain - g_entities));
  EXPECT_EQ(Run(Find("not a player"), plain).second, expected);
}

}  // namespace
