// Player methods through the interpreter: the prologue, weapons and ammunition, the command texts
// of messages, menus, client dvars, sounds, scores, client systems, rank and perks, and damage,
// death, last stand, revive and clones.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "fixtures/model_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;

// A row holds a name, a script body, the logged values joined with "|" and the expected script
// error. A row may fill both columns, as "offhand class" does: "flash" is logged before the second
// call is refused. The numbers rest on the test's setup, a rifle with 10 rounds in the clip and 45
// in stock: 45 of 90 gives the 0.5f in "fractions". "clip-only stock" later leaves that stock at
// 90, so the two rows cannot trade places.
const ScriptCase kWeaponCases[] = {
    {"current weapon", "log( self getcurrentweapon() ); log( self getcurrentoffhand() );", "rifle_mp|none", ""},
    {"has weapon", "log( self hasweapon( \"rifle_mp\" ) ); log( self hasweapon( \"nosuch_mp\" ) );", "1|0", ""},
    {"switch unknown", "self switchtoweapon( \"nosuch_mp\" );", "", "unknown weapon 'nosuch_mp'"},
    {"switch owned", "log( self switchtoweapon( \"rifle_mp\" ) ); log( self switchtoweapon( \"pistol_mp\" ) );", "1|0",
     ""},
    {"fractions", "log( self getfractionmaxammo( \"pistol_mp\" ) ); log( self getfractionmaxammo( \"rifle_mp\" ) );",
     "1f|0.5f", ""},
    {"clip",
     "self setweaponammoclip( \"rifle_mp\", -5 ); log( self getweaponammoclip( \"rifle_mp\" ) ); "
     "self setweaponammoclip( \"rifle_mp\", 99 ); log( self getweaponammoclip( \"rifle_mp\" ) );",
     "0|30", ""},
    {"clip-only stock",
     "self setweaponammostock( \"pistol_mp\", 5 ); log( self getweaponammostock( \"pistol_mp\" ) ); "
     "self setweaponammostock( \"rifle_mp\", 500 ); log( self getweaponammostock( \"rifle_mp\" ) );",
     "5|90", ""},
    {"offhand class",
     "self setoffhandsecondaryclass( \"flash\" ); log( self getoffhandsecondaryclass() ); "
     "self setoffhandsecondaryclass( \"frag\" );",
     "flash", "Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n"},
    {"action slot", "self setactionslot( 1, \"\" ); self setactionslot( 5, \"weapon\" );", "",
     "Invalid slot (5) given, expecting 1 - 4\n"},
    {"action slot weapon", "self setactionslot( 2, \"weapon\", \"nosuch_mp\" );", "",
     "Unknown weapon name \"nosuch_mp\".\n"},
    {"spread", "self setspreadoverride( 63 ); self setspreadoverride( 64 );", "",
     "setspreadoverride: spread must be < 64"},
    {"spread reset", "self resetspreadoverride( 1 );", "", "USAGE: <player> resetspreadoverride()\n"},
    {"weapons list",
     "l = self getweaponslist(); log( l.size ); log( l[ 0 ] ); log( self getweaponslistprimaries().size );",
     "1|rifle_mp|1", ""},
    {"none is not valid", "self anyammoforweaponmodes( \"none\" );", "", "Weapon name \"none\" is not valid.\n"},
    {"any ammo", "log( self anyammoforweaponmodes( \"rifle_mp\" ) );", "1", ""},
    {"ads", "self allowads( false ); self allowads();", "", "USAGE: <player> allowads( <boolean> )\n"},
    {"view model", "self setviewmodel( \"\" );", "", "usage: setviewmodel(<model name>)"},
};

// The last column is the exact client command the script call must produce. In "iprintln" the
// literal is split after \x15 because a hex escape takes in every hex digit that follows, so a
// joined 5 would become part of the escape. Indices such as the 3 in "t 3" and the 1 in "E 2 1
// 1.5" come from configstrings the test sets; "TEAM" and "Shock_A" show that these lookups ignore
// case, and an unknown shock gives 0 instead of an error.
const ScriptCase kMessageCases[] = {
    {"iprintln", "self iprintln( &\"MP_REF\", 5 );", "", "", false,
     "f \"MP_REF\x15"
     "5\""},
    {"dvar quotes", "self setclientdvar( \"cg_x\", \"a\\\"b\\\"c\" );", "", "", false, "v cg_x \"a'b'c\""},
    {"dvar name", "self setclientdvar( \"bad-name\", 1 );", "", "Dvar bad-name has an invalid dvar name"},
    {"dvar count", "self setclientdvar( \"cg_x\" );", "", "parameter 2 does not exist"},
    {"dvars odd", "self setclientdvars( \"a\", 1, \"b\" );", "",
     "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, "
     "etc.)\n"},
    {"dvars none", "self setclientdvars();", "", "", false, "v"},
    {"dvars pairs", "self setclientdvars( \"a\", 1, \"b\", \"x y\" );", "", "", false, "v a \"1\" b \"x y\""},
    {"dvar too long",
     "s = \"\"; for ( i = 0; i < 1100; i++ ) s = s + \"x\"; self setclientdvars( \"a\", s, \"b\", s );", "",
     "setclientdvars: the client dvar command would be longer than 1023 characters", false, ""},
    {"menu", "log( self openmenu( \"team\" ) );", "1", "", false, "t 3"},
    {"menu no mouse", "self openmenunomouse( \"TEAM\" );", "", "", false, "t 3 1"},
    {"menu missing", "self openmenu( \"class\" );", "", "Menu 'class' was not precached\n"},
    {"close", "self closemenu();", "", "", false, "u"},
    {"close in game", "self closeingamemenu();", "", "", false, "L"},
    {"reverb", "self setreverb( \"snd_enveffectsprio_level\", \"hall\" );", "", "", false, "r 1 \"hall\" 1 0.5 0"},
    {"reverb priority", "self setreverb( \"loud\", \"hall\" );", "",
     "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n"},
    {"deactivate reverb", "self deactivatereverb( \"snd_enveffectsprio_shellshock\" );", "", "", false, "D 2 0"},
    {"channel volumes", "self setchannelvolumes( \"snd_busvolprio_pain\", \"nosuchshock\" );", "", "", false,
     "E 2 0 0"},
    {"channel volumes shock", "self setchannelvolumes( \"snd_busvolprio_pain\", \"Shock_A\", 1.5 );", "", "", false,
     "E 2 1 1.5"},
    {"deactivate channels", "self deactivatechannelvolumes( \"snd_busvolprio_shellshock\", 2 );", "", "", false,
     "F 3 2"},
    {"client system", "self clientsyssetstate( 0, \"a b\" );", "", "", false, "9 0 \\s\\a!b"},
    {"client system bounds", "self clientsyssetstate( 9, \"x\" );", "",
     "ClientSysSetState - state index (9) out of bounds (0 - 8)"},
    {"client system unregistered", "self clientsyssetstate( 1, \"x\" );", "",
     "ClientSysSetState - state index (1) unregistered.  Use ClientSysRegister first."},
    {"scores", "self updatescores();", "", "", false, "G 7"},
    {"dm scores alone", "self updatedmscores();", "", "", false, "I 1 0"},
    {"rank", "self setrank( 255, 255 ); self setrank( 256 );", "",
     "'256' is an illegal rank value.  Must be less than 256.\n"},
    {"rank checked first", "self setrank( 5, 300 );", "",
     "'300' is an illegal prestige value.  Must be less than 256.\n"},
    {"perks",
     "self setperk( \"specialty_pistoldeath\" ); log( self hasperk( \"specialty_pistoldeath\" ) ); "
     "self clearperks(); log( self hasperk( \"specialty_pistoldeath\" ) ); self setperk( \"nope\" );",
     "1|0", "Unknown perk: nope\n"},
};

// Script functions shared by the damage rows. hurt passes no inflictor, attacker or point, so a
// row varies just the damage and the direction. watchDamage hears a single notify and ends, so a
// row must thread it before calling hurt; if the hit sends no notify, the thread goes on waiting
// into later runs.
const char kDamageHelpers[] = R"(
hurt( damage, dir )
{
	self finishplayerdamage( undefined, undefined, damage, 0, "MOD_RIFLE_BULLET", "rifle_mp", undefined, dir, "torso_upper", 0 );
}

watchDamage()
{
	self waittill( "damage", amount );
	log( "damage " + amount );
}
)";

// Many rows leave the output columns empty because the tests look rows up by name and then check
// the player's fields. In "hit" the health is logged before the amount, since the watcher thread
// resumes after the calling script has gone on: "70|damage 30". The clone rows put the body in
// level.args, where the test can read it back.
const ScriptCase kDamageCases[] = {
    {"zero", "self thread watchDamage(); self hurt( 0, ( 1, 0, 0 ) ); log( self.health );", "100", ""},
    {"hit", "self thread watchDamage(); self hurt( 30, ( 1, 0, 0 ) ); log( self.health );", "70|damage 30", ""},
    {"100", "self hurt( 100, ( 1, 0, 0 ) );", "", ""},
    {"300", "self hurt( 300, ( 1, 0, 0 ) );", "", ""},
    {"40", "self hurt( 40, ( 1, 0, 0 ) );", "", ""},
    {"50", "self hurt( 50, ( 1, 0, 0 ) );", "", ""},
    {"the int's greatest", "self hurt( 2147483647, ( 1, 0, 0 ) );", "", ""},
    {"behind", "self hurt( 1, ( 1, 0, 0 ) );", "", ""},
    {"front", "self hurt( 1, ( -1, 0, 0 ) );", "", ""},
    {"left", "self hurt( 1, ( 0, 1, 0 ) );", "", ""},
    {"right", "self hurt( 1, ( 0, -1, 0 ) );", "", ""},
    {"no dir", "self hurt( 10, undefined );", "", ""},
    {"suicide", "self suicide();", "", ""},
    {"revive", "self revive(); log( self.health );", "100", ""},
    {"clone", "c = self cloneplayer( 5000 ); level.args[ 0 ] = c;", "", ""},
    {"clone for ever", "c = self cloneplayer( 2147483647 ); level.args[ 0 ] = c;", "", ""},
};

// Starts a game with two weapons and a spawned player for the script cases. Start is not part of
// SetUp here, because each test brings its own table; the weapon indices and the client state are
// valid after that call.
class PlayerMethods : public fixtures::ScriptCaseTest {
 protected:
  // Takes the table as a half-open range, with extra holding script functions the cases may call.
  // The game must be running before the weapon indices can be looked up, and the player is spawned
  // last, so a test's own weapon and ammunition changes belong after this call.
  void Start(const ScriptCase *begin, const ScriptCase *end, const std::string &extra = "") {
    // Start ammunition of 60 is more than one 30-round clip, so giving the rifle shows the split:
    // 30 rounds in the clip and 30 in stock.
    const std::string rifle = fixtures::WeaponFileText(fixtures::RifleKeys({{"startAmmo", "60"}}));
    // The pistol has ammunition and clip names of its own, which keeps its counts apart from the
    // rifle's. It is clip-only with 8 rounds, to exercise the branch where a weapon has no
    // separate stock.
    const std::string pistol = fixtures::WeaponFileText(fixtures::RifleKeys({{"inventoryType", "primary"},
                                                                             {"weaponClass", "pistol"},
                                                                             {"ammoName", "pistol_ammo"},
                                                                             {"clipName", "pistol_ammo"},
                                                                             {"clipOnly", "1"},
                                                                             {"clipSize", "8"},
                                                                             {"maxAmmo", "8"}}));
    std::vector<vkfixture::ZipMember> members = {{"weapons/mp/rifle_mp", rifle}, {"weapons/mp/pistol_mp", pistol}};
    // The model has to be among the game's files from the start, since the give test later assigns
    // "fixture_gun" as one of the pistol's gun models.
    for (const auto &[path, bytes] : modelwriter::ModelFiles("fixture_gun", fixtures::ThreeBoneRig("fixture_gun_lod0")))
      members.push_back({path, std::string(bytes.begin(), bytes.end())});
    StartWithCases({begin, end}, extra, members);
    // The index lookups run with level.initializing set, and the flag goes back to 0 before a
    // script method is called. An index of 0 counts as a failed lookup in the asserts below.
    level.initializing = 1;
    rifle_ = G_GetWeaponIndexForName("rifle_mp");
    pistol_ = G_GetWeaponIndexForName("pistol_mp");
    level.initializing = 0;
    ASSERT_GT(rifle_, 0);
    ASSERT_GT(pistol_, 0);
    // Client slot 1 is the player's: the tests clear and read the reliable commands of the same
    // number.
    fixtures::SetServerClientActive(1);
    gclient_t *client = player_->client;
    // Set ahead of ClientSpawn, so that the spawn already finds a playing client.
    client->sess.sessionState = SESS_STATE_PLAYING;
    const float zero[3] = {0, 0, 0};
    ClientSpawn(player_, zero, zero);
  }

  // Writes the weapon state directly, without the script method's start ammunition, caps or client
  // command, so a test can set counts no weapon file allows. Counts are replaced, not added to.
  void Give(int weapon, int clip, int stock) {
    player_state_t &ps = player_->client->ps;
    // The owned weapons are a bit set in 32-bit words: weapon 33 would be bit 1 of word 1.
    ps.weapons[weapon >> 5] |= 1 << (weapon & 31);
    const weapon_def_t *wd = BG_GetWeaponDef(weapon);
    // Clip and stock are indexed through the definition, not by weapon number, so weapons that
    // share an ammunition name share the count.
    ps.ammoclip[wd->clipIndex] = clip;
    ps.ammo[wd->ammoIndex] = stock;
  }

  int rifle_ = 0;
  int pistol_ = 0;
};

TEST_F(PlayerMethods, WeaponMethodsReadAndChangeTheWeaponState) {
  Start(std::begin(kWeaponCases), std::end(kWeaponCases));
  // An entity without a client, used to show that a player method refuses it.
  gentity *plain = G_Spawn();
  player_state_t &ps = player_->client->ps;
  Give(rifle_, 10, 45);
  ps.weapon = rifle_;
  RunAll(plain, [] {});
  // The same script that works on the player must stop in the prologue with the entity's number,
  // which is its offset in g_entities.
  EXPECT_EQ(Run(Find("current weapon"), plain).second,
            "entity " + std::to_string(plain - g_entities) + " is not a player");
  // Values left behind by the table: "flash" stored 1, and the refused "frag" did not overwrite
  // it. In the same way the spread stays 63 after 64 is refused.
  EXPECT_EQ(ps.offhandSecondary, 1);
  EXPECT_EQ(ps.spreadOverride, 63);
  EXPECT_EQ(ps.spreadOverrideState, 2) << "an extra parameter to the reset changes nothing";
  // Set by allowads( false ); the following call without a parameter raises an error and leaves
  // the bit alone.
  EXPECT_TRUE(ps.weapFlags & 0x20) << "aiming down the sights is not allowed";

  // A dead player's current weapon reads "none"; weapon state 21 throws but holds nothing back.
  player_->client->sess.sessionState = SESS_STATE_DEAD;
  // The weapon is still in the player state; the session state alone turns the answer into "none".
  EXPECT_EQ(Run(Find("current weapon"), player_).first, "none|none");
  player_->client->sess.sessionState = SESS_STATE_PLAYING;
}

TEST_F(PlayerMethods, AnyAmmoCountsHugeCountsWhole) {
  const ScriptCase cases[] = {{"any ammo", "log( self anyammoforweaponmodes( \"rifle_mp\" ) );", "", ""}};
  Start(std::begin(cases), std::end(cases));
  // A weapon file's caps may lie near the int's end: four counts of 2^30 sum to 2^32, which an int
  // wrapped round to none.
  BG_GetWeaponDef(rifle_)->altWeaponIndex = pistol_;
  // The pistol's counts enter the sum through the alternate weapon link set above, which makes
  // four counts: clip and stock of both weapons.
  Give(rifle_, 1 << 30, 1 << 30);
  Give(pistol_, 1 << 30, 1 << 30);
  EXPECT_EQ(Run(0, player_).first, "1");
  // Four times INT_MAX is 2^33 - 4, which 32 bits would keep as -4, so a test for a positive sum
  // would fail in another way than with the zero above.
  Give(rifle_, INT_MAX, INT_MAX);
  Give(pistol_, INT_MAX, INT_MAX);
  EXPECT_EQ(Run(0, player_).first, "1");
  // The opposite case: with four empty counts the answer has to be 0, so a method that always said
  // yes would not pass.
  Give(rifle_, 0, 0);
  Give(pistol_, 0, 0);
  EXPECT_EQ(Run(0, player_).first, "0");
  // The link is undone because it was written into the weapon's definition, not into the player.
  BG_GetWeaponDef(rifle_)->altWeaponIndex = 0;
}

TEST_F(PlayerMethods, MaxAmmoFillsAStockFromTheIntsLeast) {
  const ScriptCase cases[] = {{"max ammo", "self givemaxammo( \"rifle_mp\" );", "", ""}};
  Start(std::begin(cases), std::end(cases));
  player_state_t &ps = player_->client->ps;
  const weapon_def_t *wd = BG_GetWeaponDef(rifle_);
  // The stock is 50 short of its cap of 90 and is filled up to it; the 30 rounds in the clip do
  // not count towards the cap.
  Give(rifle_, 30, 40);
  Run(0, player_);
  EXPECT_EQ(ps.ammo[wd->ammoIndex], 90);
  // A cheat's amount may leave a stock anywhere in the int range: the 90 missing from the int's
  // least passed the int, and its wrapped difference added nothing.
  Give(rifle_, 30, INT_MIN);
  // 90 minus INT_MIN is 2^31 + 90, more than an int holds. Held at INT_MAX, the addition gives
  // -2147483648 + 2147483647 = -1.
  Run(0, player_);
  EXPECT_EQ(ps.ammo[wd->ammoIndex], -1) << "as many rounds as one int carries";
}

TEST_F(PlayerMethods, GrenadeStatesAndTheSwitchCommand) {
  const ScriptCase cases[] = {
      {"grenade", "log( self isthrowinggrenade() ); log( self hasagrenadepulledback() );", "", ""},
      {"switch", "self switchtoweapon( \"rifle_mp\" );", "", ""},
  };
  Start(std::begin(cases), std::end(cases));
  // Ownership is what matters here: the switch command is sent although the rifle has no rounds at
  // all.
  Give(rifle_, 0, 0);
  player_state_t &ps = player_->client->ps;
  // In state 21 the throw is under way but nothing is held back; in state 18 both questions are
  // answered with 1. The pair tells the two methods apart.
  ps.weaponstate = 21;
  EXPECT_EQ(Run(0, player_).first, "1|0");
  ps.weaponstate = 18;
  EXPECT_EQ(Run(0, player_).first, "1|1");
  // Emptied first, so that the command read afterwards can only come from the switch.
  fixtures::ClearReliableCommands(1);
  Run(1, player_);
  EXPECT_EQ(fixtures::LastReliableCommand(1), "a " + std::to_string(rifle_));
}

// The rifle rows build on one another: the first gives it, the second finds it owned and adds no
// rounds to the stock of 30, "drop" takes it away, and "drop unowned" then returns undefined.
// Reordering them changes the expected values.
TEST_F(PlayerMethods, GiveWeaponAddsStartAmmoAndDropItemReturnsTheItem) {
  const ScriptCase cases[] = {
      {"give",
       "self giveweapon( \"rifle_mp\" ); log( self hasweapon( \"rifle_mp\" ) ); "
       "log( self getweaponammoclip( \"rifle_mp\" ) ); log( self getweaponammostock( \"rifle_mp\" ) );",
       "1|30|30", "", false, "J \"1\""},
      {"give owned", "self giveweapon( \"rifle_mp\" ); log( self getweaponammostock( \"rifle_mp\" ) );", "30", "",
       false, ""},
      {"give unknown", "self giveweapon( \"nosuch_mp\" );", "", "", false, ""},
      {"give model 16", "self giveweapon( \"pistol_mp\", 16 );", "", ""},
      {"give model 3", "self giveweapon( \"pistol_mp\", 3 );", "", ""},
      {"give model 2", "self giveweapon( \"pistol_mp\", 2 );", "", ""},
      {"drop unknown", "log( isdefined( self dropitem( \"nosuch_mp\" ) ) );", "0", ""},
      {"drop", "d = self dropitem( \"rifle_mp\" ); log( d.classname ); log( self hasweapon( \"rifle_mp\" ) );",
       "weapon_rifle_mp|0", ""},
      {"drop unowned", "log( isdefined( self dropitem( \"rifle_mp\" ) ) );", "0", ""},
  };
  Start(std::begin(cases), std::end(cases));
  player_state_t &ps = player_->client->ps;
  // Both weapons are taken away first, so that the rows start from a player who owns neither.
  BG_TakePlayerWeapon(&ps, rifle_, true);
  BG_TakePlayerWeapon(&ps, pistol_, true);
  // A gun-model index of 16 or more, or one the weapon has no entry for, gives model 0. Weapon files
  // do not load their models yet: the pistol's fourth gun model is set here.
  level.initializing = 1;
  BG_GetWeaponDef(pistol_)->gunModel[3] = g_cachedModels[G_ModelIndex("fixture_gun")];
  level.initializing = 0;
  ASSERT_TRUE(BG_GetWeaponDef(pistol_)->gunModel[3]);
  // Model 3 is the entry filled in above; 16 is past the range, and 2 is within it but has no
  // model, so both fall back to 0.
  const std::pair<const char *, int> models[] = {{"give model 16", 0}, {"give model 3", 3}, {"give model 2", 0}};
  for (const auto &[name, model] : models) {
    // A 9 is none of the expected results, so a 0 read back proves that the method wrote the
    // field.
    ps.weaponModels[pistol_] = 9;
    EXPECT_EQ(Run(Find(name), player_).second, "") << name;
    EXPECT_TRUE(BG_PlayerHasWeapon(pistol_, &ps)) << name;
    EXPECT_EQ(ps.weaponModels[pistol_], model) << name;
    // Taken again so that the next round gives a weapon the player does not own.
    BG_TakePlayerWeapon(&ps, pistol_, true);
  }
  RunAll(G_Spawn(), [] {});
  EXPECT_EQ(ps.weaponModels[pistol_], 0) << "given again with model 2";
}

TEST_F(PlayerMethods, MessageMethodsSendTheirCommandsExactly) {
  Start(std::begin(kMessageCases), std::end(kMessageCases));
  // The names the cases use must be in the configstrings before they run: "team" at offset 3 is
  // what yields "t 3", and "shock_a" at offset 1 the second number of "E 2 1 1.5".
  SV_SetConfigstring(CS_SCRIPT_MENUS + 3, "team");
  SV_SetConfigstring(CS_SHELLSHOCKS + 1, "shock_a");
  SV_SetConfigstring(1332, "sys");
  // The score that "updatescores" reports as "G 7".
  level.teamScores[1] = 7;
  // A menu is opened for a connected client; the next test shows the refusal while the client is
  // still connecting.
  player_->client->connected = CON_CONNECTED;
  RunAll(G_Spawn(), [] {});
  // Two refused calls follow the accepted 255, 255: rank 256, and rank 5 with prestige 300. Had
  // the second stored its rank before checking the prestige, this would read 5.
  EXPECT_EQ(player_->client->sess.cs.rank, 255);
  EXPECT_EQ(player_->client->sess.cs.prestige, 255) << "a refused prestige leaves the rank as it was";
  EXPECT_EQ(player_->client->sess.cs.perks, 0);
}

TEST_F(PlayerMethods, AConnectingClientGetsNoMenu) {
  Start(std::begin(kMessageCases), std::end(kMessageCases));
  SV_SetConfigstring(CS_SCRIPT_MENUS + 3, "team");
  player_->client->connected = CON_CONNECTING;
  // Clearing the commands makes the empty string below meaningful: the refusal returns 0 to the
  // script, raises no error, and sends nothing.
  fixtures::ClearReliableCommands(1);
  EXPECT_EQ(Run(Find("menu"), player_).first, "0");
  EXPECT_EQ(fixtures::LastReliableCommand(1), "");
}

// Starts the game in SetUp with the damage table, so its tests do not call Start. Each begins with
// a living player of 100 health on the ground.
class PlayerDamage : public PlayerMethods {
 protected:
  // The base SetUp has to come before Start, and Reset after it, because Reset writes through the
  // client that Start spawned.
  void SetUp() override {
    PlayerMethods::SetUp();
    Start(std::begin(kDamageCases), std::end(kDamageCases), kDamageHelpers);
    Reset(100);
  }
  // Restores what a hit usually changes, between hits in one test. It leaves lastStand, perks,
  // waterLevel, damageTimer and damage_blood alone, so a test that depends on one of them sets it
  // itself. The maximum stays 100 even when a larger health is asked for.
  void Reset(int health) {
    player_->health = health;
    player_->flags = 0;
    player_->client->maxhealth = 100;
    player_->s.groundEntityNum = 0;  // standing on the world
    player_state_t &ps = player_->client->ps;
    ps.pm_time = 0;
    ps.pm_flags = 0;
    ps.pm_type = PM_NORMAL;
    Vec3Clear(ps.velocity);
  }
  player_state_t &Ps() { return player_->client->ps; }
};

TEST_F(PlayerDamage, ZeroDoesNothingAHitHurtsAndNotifies) {
  // The watcher is not woken: no "damage" line appears, so a hit of 0 sends no notify, and the
  // health stays 100.
  EXPECT_EQ(Run(Find("zero"), player_), (std::pair<std::string, std::string>{"100", ""}));
  // The watcher of the zero hit still waits: it hears this hit too.
  EXPECT_EQ(Run(Find("hit"), player_), (std::pair<std::string, std::string>{"70|damage 30|damage 30", ""}));
  // The health is kept in two places, the entity and the player state's stats, and a hit has to
  // update both.
  EXPECT_EQ(Ps().stats[STAT_HEALTH], 70);
  EXPECT_EQ(player_->client->damage_blood, 30);
  EXPECT_EQ(player_->client->damage_fromWorld, 0);
  // Without a direction the damage counts as coming from the world, and the flinch takes the value
  // 0.
  Run(Find("no dir"), player_);
  EXPECT_EQ(player_->client->damage_fromWorld, 1);
  EXPECT_EQ(Ps().flinchYawAnim, 0);
}

// The hits travel along +x, so the push shows in velocity[0], and it must be there exactly when
// pm_time is set. The row with pm_flags 0x1 gets neither, although its 40 points exceed the 30
// that push the player in the 0x2 row.
TEST_F(PlayerDamage, KnockbackByStance) {
  const struct {
    const char *hit;
    int pmFlags;
    int pmTime;
  } cases[] = {{"100", 0, 60}, {"300", 0, 120}, {"40", 0x1, 0}, {"hit", 0x2, 50}};
  for (const auto &c : cases) {
    // Health of 1000 lets the player survive even the 300-point hit, so the push measured is that
    // of a living player.
    Reset(1000);
    Ps().pm_flags = c.pmFlags;
    Run(Find(c.hit), player_);
    EXPECT_EQ(Ps().pm_time, c.pmTime) << c.hit;
    EXPECT_EQ(Ps().velocity[0] > 0.0f, c.pmTime > 0) << c.hit;
  }
  // In the air a living player gets no push.
  Reset(1000);
  // The same 100 points gave a pm_time of 60 on the ground, so the 0 here comes from the missing
  // ground entity.
  player_->s.groundEntityNum = ENTITYNUM_NONE;
  Run(Find("100"), player_);
  EXPECT_EQ(Ps().pm_time, 0);
}

// The direction is the way the damage travels, not where it comes from. With a view yaw of 0 the
// player faces +x, so a hit along ( 1, 0, 0 ) strikes from behind and gives 0, and ( -1, 0, 0 )
// strikes the front and gives 1.
TEST_F(PlayerDamage, FlinchDirections) {
  const struct {
    const char *hit;
    int flinch;
  } cases[] = {{"behind", 0}, {"front", 1}, {"left", 2}, {"right", 3}};
  for (const auto &c : cases) {
    Reset(100);
    Ps().viewangles[1] = 0.0f;
    Run(Find(c.hit), player_);
    EXPECT_EQ(Ps().flinchYawAnim, c.flinch) << c.hit;
  }
}

TEST_F(PlayerDamage, FlinchOfAViewYawPastTheInt) {
  // A script's angles stay in the view until the next move: a yaw past the int's range flinches as
  // its whole turns folded away, and one that is no number as a hit from behind.
  for (const char *hit : {"behind", "front", "left", "right"}) {
    Reset(100);
    // The plain yaw of 120 supplies the reference for each direction, so the test does not depend
    // on where the borders between the four flinches lie.
    Ps().viewangles[1] = 120.0f;
    Run(Find(hit), player_);
    const int folded = Ps().flinchYawAnim;
    Reset(100);
    // 3000000000 is 8333333 turns of 360 plus 120. It is above the int's 2147483647 and a float
    // holds it exactly, so the comparison loses nothing to rounding.
    Ps().viewangles[1] = 3000000000.0f;  // 120 degrees past whole turns
    Run(Find(hit), player_);
    EXPECT_EQ(Ps().flinchYawAnim, folded) << hit;
    // Neither value can be folded into a turn, so the result must be 0 whichever way the hit
    // travels.
    for (float yaw : {INFINITY, NAN}) {
      Reset(100);
      Ps().viewangles[1] = yaw;
      Run(Find(hit), player_);
      EXPECT_EQ(Ps().flinchYawAnim, 0) << hit << " " << yaw;
    }
  }
}

TEST_F(PlayerDamage, CannotBeKilledLastStandAndWater) {
  Reset(10);
  // With this flag, 10 - 50 does not go to -40 but stops at 1.
  player_->flags = FL_DEMIGOD;
  Run(Find("50"), player_);
  EXPECT_EQ(player_->health, 1) << "damage stops at 1";

  const int perk = BG_GetPerkIndexForName("specialty_pistoldeath");
  // Reset also clears the flag from the part above, which would otherwise hold the health at 1.
  // The perk and dry ground together lead to last stand: 20 - 50 = -30 is kept as the health.
  Reset(20);
  Ps().perks = 1 << perk;
  Ps().waterLevel = 0;
  Run(Find("50"), player_);
  EXPECT_TRUE(player_->client->lastStand);
  EXPECT_EQ(player_->health, -30) << "last stand keeps the health";
  // No Reset between these hits: they depend on the time since last stand began. At 100 ms the
  // health goes from -30 up to 1; at 700 ms the next 50 points are taken from that 1, giving -49.
  level.time += 100;
  Run(Find("50"), player_);
  EXPECT_EQ(player_->health, 1) << "within 500 ms a hit only sets the health to 1";
  level.time += 600;
  Run(Find("50"), player_);
  EXPECT_EQ(player_->health, -49) << "after it the hit kills";

  Reset(20);
  // Reset does not end last stand, so it is cleared by hand; otherwise the check below would see
  // the earlier one.
  player_->client->lastStand = 0;
  Ps().perks = 1 << perk;
  Ps().waterLevel = 1;
  Run(Find("50"), player_);
  EXPECT_FALSE(player_->client->lastStand) << "in water the player dies at once";
  EXPECT_EQ(player_->health, -30);

  Reset(100);
  Ps().pm_type = PM_DEAD;
  // Capturing starts before the hit because the refusal is a printed message; the health of 100
  // shows that the hit was dropped.
  PrintCapture capture;
  Run(Find("50"), player_);
  EXPECT_NE(capture.Text().find("Trying to do damage to a client that is already dead"), std::string::npos);
  EXPECT_EQ(player_->health, 100);
}

// A hit slows the player by player_dmgtimer_timePerPoint per point, up to player_dmgtimer_maxTime
// (a float setting, whose bits were read as an int cap of about a billion: the slow went past what
// the player state's 10-bit field carries). A script's damage may reach the int's end: the slow it
// gives is held at its most, and a player in last stand (health below 0) dies of it (the health's
// sum overflowed, and the slow's conversion was undefined: on this machine the int's least).
TEST_F(PlayerDamage, AHitsSlowIsCappedAndTheIntsGreatestKills) {
  Reset(100);
  // Cleared by hand, as Reset leaves it, so that the value read back belongs to this hit: 30
  // points at 100 ms make 3000, held at 750.
  Ps().damageTimer = 0;
  Run(Find("hit"), player_);
  EXPECT_EQ(Ps().damageTimer, 750) << "30 points of 100 ms, capped";
  EXPECT_EQ(Ps().damageDuration, 750);
  Reset(100);
  Ps().damageTimer = 0;
  Run(Find("the int's greatest"), player_);
  EXPECT_EQ(Ps().damageTimer, 750);
  // 100 - 2147483647 still fits an int, but the health of a killed player is not allowed below
  // -999.
  EXPECT_EQ(player_->health, -999);

  const int perk = BG_GetPerkIndexForName("specialty_pistoldeath");
  Reset(20);
  player_->client->lastStand = 0;
  Ps().perks = 1 << perk;
  Ps().waterLevel = 0;
  // Brings the player to last stand at -30, the health from which the next hit passes the int: -30
  // - 2147483647 is below INT_MIN.
  Run(Find("50"), player_);
  ASSERT_TRUE(player_->client->lastStand);
  ASSERT_EQ(player_->health, -30);
  // Past the 500 ms in which a hit would only set the health to 1.
  level.time += 600;
  Run(Find("the int's greatest"), player_);
  EXPECT_EQ(player_->health, -999) << "the hit kills";
}

TEST_F(PlayerDamage, ReviveRestoresAndACloneIsCapped) {
  Reset(20);
  player_->client->lastStand = 1;
  player_->client->damage_blood = 40;
  // The 100 is the maximum health from Reset; the 20 the player had plays no part. Last stand and
  // the gathered damage are cleared along with it.
  EXPECT_EQ(Run(Find("revive"), player_).first, "100");
  EXPECT_FALSE(player_->client->lastStand);
  EXPECT_EQ(player_->client->damage_blood, 0);

  // The cap has to be set before the clone is made, as the body takes its velocity from the player
  // then. It holds x and y to 80 in either direction, while z keeps its 300.
  Dvar_SetFloatByName("g_clonePlayerMaxVelocity", 80.0f);
  Ps().velocity[0] = 500.0f;
  Ps().velocity[1] = -500.0f;
  Ps().velocity[2] = 300.0f;
  Run(Find("clone"), player_);
  const scr_value_t clone = fixtures::GameStartTest::LevelField("args");
  ASSERT_EQ(clone.type, SCR_TYPE_OBJECT);
  gentity *body = nullptr;
  // The body is found by type, from the clone ring's first entity on. That is unambiguous because
  // this test makes a single clone.
  for (int i = PLAYER_CLONE_RING_FIRST; i < GENTITY_COUNT && !body; ++i)
    if (g_entities[i].inuse && g_entities[i].s.eType == ET_PLAYER_CORPSE) body = &g_entities[i];
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->s.lerp.pos.trDelta[0], 80.0f);
  EXPECT_EQ(body->s.lerp.pos.trDelta[1], -80.0f) << "capped both ways";
  EXPECT_EQ(body->s.lerp.pos.trDelta[2], 300.0f);
  EXPECT_EQ(body->nextthink, level.time + 5000);
  EXPECT_EQ(body->contents, 0x4004000);
  // The player state keeps the index of the body's corpse slot, and the slot names the entity, so
  // the link can be followed from player to body.
  ASSERT_GE(Ps().corpseIndex, 0);
  EXPECT_EQ(g_corpseSlots[Ps().corpseIndex].entityNum, body->s.number) << "the body holds a corpse slot";
  EXPECT_EQ(g_corpseSlots[Ps().corpseIndex].falling, 1);
}

// Both sums pass the int's end: 1000 + 2147483647 by 1000, and 0x70000000 + 2147483647 by far
// more. The think time is held at INT32_MAX; a wrapped, negative time would already lie in the
// past.
TEST_F(PlayerDamage, ACloneOfAnIntsDurationStaysUntilTheClocksEnd) {
  const struct {
    int levelTime;
    int expected;
  } cases[] = {{1000, INT32_MAX}, {0x70000000, INT32_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.levelTime);
    level.time = c.levelTime;
    // The previous round's body is freed first, or the search below could find it instead of the
    // new one.
    for (int i = PLAYER_CLONE_RING_FIRST; i < GENTITY_COUNT; ++i)
      if (g_entities[i].inuse && g_entities[i].s.eType == ET_PLAYER_CORPSE) G_FreeEntity(&g_entities[i]);
    EXPECT_EQ(Run(Find("clone for ever"), player_).second, "");
    gentity *body = nullptr;
    for (int i = PLAYER_CLONE_RING_FIRST; i < GENTITY_COUNT && !body; ++i)
      if (g_entities[i].inuse && g_entities[i].s.eType == ET_PLAYER_CORPSE) body = &g_entities[i];
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->nextthink, c.expected);
  }
}

}  // namespace
