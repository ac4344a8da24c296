// The periphery built-ins through the interpreter: value tests and dvars, entity sounds, weapon
// queries, traces, music/ambience/fog/vision and depth of field, radius damage and explosions,
// and the player and entity state methods; each with its stated texts and edge cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/script_cases.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::ScriptCase;

// The newest temporary entity of an event, null for none.
gentity *TempEvent(int event) {
  // Scans from the last slot down, so the highest slot wins. The event number is stored in eType
  // on top of ET_FIRST_EVENT, and slots not in use are skipped because they may still hold an old
  // type.
  for (int i = GENTITY_COUNT - 1; i >= 0; --i)
    if (g_entities[i].inuse && g_entities[i].s.eType == ET_FIRST_EVENT + event) return &g_entities[i];
  return nullptr;
}

// Adds one for each slot in use that carries the event. The tests use it to show that a rejected
// call left no event entity behind.
int CountEvents(int event) {
  int n = 0;
  for (const gentity &e : g_entities) n += e.inuse && e.s.eType == ET_FIRST_EVENT + event;
  return n;
}

// Frees the entities whose type lies in the event range and leaves ordinary ones alone. Tests call
// it before each case, so that TempEvent and CountEvents see just what that case made.
void FreeEvents() {
  for (gentity &e : g_entities)
    if (e.inuse && e.s.eType >= ET_FIRST_EVENT) G_FreeEntity(&e);
}

// Copies the bits of one 4-byte word of the event's data into a float. A plain assignment would
// convert the stored integer's value instead of reinterpreting its bits.
float WordFloat(const gentity *e, int word) {
  float f;
  memcpy(&f, &e->s.lerp.u.anonymous.data[word], sizeof(f));
  return f;
}

// A plain entity at slot 90 (the slots before it in use too), for the texts that name it.
gentity *PlainEntity() {
  // The pointer difference is the slot number of the entity just spawned. The loop goes on until a
  // spawn lands at slot 90 or above; the expected texts "entity 90 is not a player" rest on that
  // slot being in use.
  while (G_Spawn() - g_entities < 90) {
  }
  return &g_entities[90];
}

// The mask has one bit per client, 32 to a word: client 40 is bit 8 of word 1. A set bit keeps the
// entity from that client, so a clear bit means the client receives it.
bool ClientBitClear(const gentity *e, int n) { return !(e->clientMask[n >> 5] & (1 << (n & 31))); }

// Weapon files of the cases: a rifle with an alternate mode, a grenade, a bomb and a clip of one.
std::vector<vkfixture::ZipMember> Weapons() {
  using fixtures::RifleKeys;
  using fixtures::WeaponFileText;
  // The weapon files share the rifle's keys and differ in the ones listed. Several of these values
  // are the answers the weapon cases expect: riflegl_mp as the other mode, a clip of 1 and a
  // starting stock of 2. Change them together with kWeaponCases.
  return {
      {"weapons/mp/rifle_mp", WeaponFileText(RifleKeys({{"altWeapon", "riflegl_mp"}, {"boltAction", "1"}}))},
      {"weapons/mp/riflegl_mp",
       WeaponFileText(RifleKeys({{"inventoryType", "altmode"}, {"fireType", "Single Shot"}, {"clipSize", "1"},
                                 {"ammoName", "gl_ammo"}, {"clipName", "gl_clip"}, {"weaponType", "projectile"},
                                 {"projectileSpeed", "1000"}}))},
      {"weapons/mp/frag_mp", WeaponFileText(RifleKeys({{"weaponType", "grenade"}, {"weaponClass", "grenade"},
                                                        {"inventoryType", "offhand"}, {"timedDetonation", "1"},
                                                        {"ammoName", "frag"}, {"clipName", "frag"},
                                                        {"clipOnly", "1"}, {"startAmmo", "2"}}))},
  };
}

// ---- value tests, dvars and time ----
const ScriptCase kValueCases[] = {
    {"isdefined", "log( isdefined( undefined ) ); log( isdefined( 0 ) ); log( isdefined( self ) );", "0|1|1", ""},
    {"isstring", "log( isstring( \"a\" ) ); log( isstring( &\"MP_PLUS\" ) ); log( isstring( 5 ) );", "1|0|0", ""},
    {"isstring none", "isstring();", "", "parameter 1 does not exist"},
    {"isalive", "log( isalive( self ) ); log( isalive( 5 ) ); self.health = 0; log( isalive( self ) );", "1|0|0",
     ""},
    {"isalive none", "isalive();", "", "parameter 1 does not exist"},
    {"no such dvar",
     "log( getdvar( \"p44_nosuch\" ) ); log( getdvarint( \"p44_nosuch\" ) ); log( getdvarfloat( \"p44_nosuch\" ) );",
     "|0|0f", ""},
    {"new dvar", "setdvar( \"p44_new\", \"abc\" ); log( getdvar( \"P44_NEW\" ) );", "abc", ""},
    {"number dvar", "setdvar( \"p44_half\", 0.5 ); log( getdvarint( \"p44_half\" ) ); log( getdvarfloat( \"p44_half\" ) );",
     "0|0.5f", ""},
    {"bad name", "setdvar( \"bad-name\", 1 );", "", "Dvar bad-name has an invalid dvar name"},
    {"value missing", "setdvar( \"p44_x\" );", "", "parameter 2 does not exist"},
    {"localized", "setdvar( \"p44_loc\", &\"MP_PLUS\" ); setdvar( \"p44_loc2\", &\"MP_PLUS\", 5, 1 );", "", ""},
    {"server info not int", "setdvar( \"p44_si\", \"v\", \"yes\" );", "", "type string is not an int"},
    {"secret", "setdvar( \"rcon_password\", \"x\" );", "",
     "Dvar rcon_password holds a secret and cannot be set by script"},
    {"secret new", "setdvar( \"g_password\", \"x\" );", "", "Dvar g_password holds a secret and cannot be set by script"},
    {"read only", "setdvar( \"g_fogStartDistReadOnly\", 12 ); log( getdvarint( \"g_fogStartDistReadOnly\" ) );",
     "12", ""},
    {"time", "log( gettime() );", "45000", ""},
    {"entbynum",
     "/# log( getentbynum( 1 ) ); log( isdefined( getentbynum( 1023 ) ) ); log( isdefined( getentbynum( 5000 ) ) ); #/",
     "ent1|0|0", ""},
};

// The developer-only getentbynum is compiled with developer script code on.
class ValueBuiltins : public fixtures::ScriptCaseTest {
 protected:
  void TearDown() override {
    // The switch is a global that outlives the fixture, so it is cleared here to keep later tests
    // from compiling developer blocks.
    scrDebugSwitches[SCRIPTINSTANCE_SERVER].developerScript = 0;
    ScriptCaseTest::TearDown();
  }
};

TEST_F(ValueBuiltins, TestsDvarsAndTime) {
  // The getentbynum case sits between /# and #/, which the compiler keeps with developer script
  // on. The switch is therefore set in the start callback rather than after the scripts are
  // loaded.
  StartWithCases({std::begin(kValueCases), std::end(kValueCases)}, "", {},
                 [] { scrDebugSwitches[SCRIPTINSTANCE_SERVER].developerScript = 1; });
  // The dvar is registered if nothing has done so yet, then given a known value. The "secret" case
  // tries to set it to "x", and the check after the run looks for "hidden".
  if (!Dvar_FindVar("rcon_password")) Dvar_RegisterString("rcon_password", "hidden", DVAR_NOFLAG, "secret");
  Dvar_SetStringByName("rcon_password", "hidden");
  // The isalive case logs 1 for the player first and sets his health to 0 itself, so he has to
  // start with some health.
  player_->health = 100;
  level.time = 45000;
  gentity *plain = G_Spawn();
  RunAll(plain, [] {});
  EXPECT_STREQ(Dvar_GetStringByName("rcon_password"), "hidden");
  // The expression is false both when g_password does not exist and when it exists without the
  // external flag. A g_password registered by the game itself therefore passes; one created by a
  // script's setdvar does not.
  EXPECT_EQ(Dvar_FindVar("g_password") != nullptr && Dvar_FindVar("g_password")->flags & DVAR_EXTERNAL, false)
      << "no secret dvar is planted by script";
  // The case created this dvar in lower case and read it back as P44_NEW, which shows that names
  // match without regard to case. Its type, flag and description are those given to a dvar born
  // from a script call.
  const dvar_t *made = Dvar_FindVar("p44_new");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type, DVAR_TYPE_STRING);
  EXPECT_TRUE(made->flags & DVAR_EXTERNAL);
  EXPECT_STREQ(made->description, "External Dvar");
  EXPECT_STREQ(Dvar_GetStringByName("p44_loc"), "MP_PLUS") << "a lone reference has no marker byte";
  // The reference's extra arguments 5 and 1 are each led by a byte of value 0x15. The literal is
  // split because a hex escape takes in every hex digit after it: "\x155" would be read as one
  // escape, not as the byte and a 5.
  EXPECT_STREQ(Dvar_GetStringByName("p44_loc2"), "MP_PLUS\x15" "5\x15" "1");
  ASSERT_NE(Dvar_FindVar("p44_loc2"), nullptr);
  ASSERT_NE(Dvar_FindVar("p44_loc"), nullptr);
  // The call that passed an argument after the value gets the script info flag; the one with just
  // a name and a value does not.
  EXPECT_TRUE(Dvar_FindVar("p44_loc2")->flags & DVAR_SCRIPTINFO);
  EXPECT_FALSE(Dvar_FindVar("p44_loc")->flags & DVAR_SCRIPTINFO);
  EXPECT_EQ(Dvar_FindVar("p44_si"), nullptr) << "a failing call creates nothing";
}

// ---- entity sounds ----
const ScriptCase kSoundCases[] = {
    {"playsound", "self playsound( \"s_one\" );", "", ""},
    {"playsound two", "self playsound( \"s_one\", \"s_two\" );", "",
     "playsound has 2 parameters.  There should be exactly one."},
    {"master two", "self playsoundasmaster( \"s_one\", 2 );", "",
     "playsoundasmaster has 2 parameters.  There should be exactly one."},
    {"team bad", "self playsoundtoteam( \"s_one\", \"spectator\" );", "",
     "Illegal team string 'spectator'. Must be allies, or axis."},
    {"team except not player", "self playsoundtoteam( \"s_one\", \"allies\", self );", "",
     "entity 90 is not a player", true},
    {"team", "self playsoundtoteam( \"s_team\", \"allies\", player( 1 ) );", "", ""},
    {"chatter", "self playbattlechattertoteam( \"s_a\", \"s_b\", \"axis\" );", "", ""},
    {"to player", "self playsoundtoplayer( \"s_me\", player( 2 ) );", "", ""},
    {"to non player", "self playsoundtoplayer( \"s_me\", self );", "", "entity 90 is not a player", true},
    {"loop 32", "self playloopsound( \"s_loop\", 32 );", "", ""},
    {"loop 32.5", "self playloopsound( \"s_loop\", 32.5 );", "",
     "playloopsound: invalid fade value 32.500000. it must be between 0 and 32 seconds."},
    {"stop fade", "self stoploopsound( 2 );", "", ""},
    {"stop fade bad", "self stoploopsound( -1 );", "",
     "stoploopsound: invalid fade value -1.000000. it must be between 0 and 32 seconds."},
    {"stop", "self stoploopsound();", "", ""},
    {"exists", "log( soundexists( \"s_one\" ) );", "0", ""},
};

class SoundBuiltins : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // The players in entity order: 1, 2, 3.
    StartWithCases({std::begin(kSoundCases), std::end(kSoundCases)},
                   "player( n ) { a = getentarray( \"player\", \"classname\" ); return a[ n ]; }\n");
    // Two bots join the player of slot 1. ClientConnect returns null when it accepts a client and
    // a text when it refuses, and a client begins after it has connected.
    for (int n : {2, 3}) {
      fixtures::SetServerClient(n, ("\\name\\bot" + std::to_string(n)).c_str(), false);
      ASSERT_EQ(ClientConnect(n, 0), nullptr);
      ClientBegin(n);
    }
    // The script's player( n ) finds players by classname, so the three entities must carry it.
    // Its array counts from 0: player( 1 ) is entity 2 and player( 2 ) is entity 3.
    for (int n : {1, 2, 3}) Scr_SetStringSlot(SCRIPTINSTANCE_SERVER, scr_const.player, &g_entities[n].classname);
    // Two allies and one axis player let the team case tell three outcomes apart: entity 1 hears
    // the sound, entity 2 is the exception, and entity 3 is on the other team.
    g_entities[1].client->sess.sessionTeam = TEAM_ALLIES;
    g_entities[2].client->sess.sessionTeam = TEAM_ALLIES;
    g_entities[3].client->sess.sessionTeam = TEAM_AXIS;
    // Spawned after the bots have joined, because this fills the slots up to 90.
    plain_ = PlainEntity();
  }
  // The extra bots leave their slots before the game shuts down.
  void TearDown() override {
    fixtures::ResetServerClients();
    ScriptCaseTest::TearDown();
  }
  int Alias(const char *name) {
    // Gives the number that events and loop sounds carry in place of the alias name, so the checks
    // need not know the order in which names were registered.
    return G_FindConfigstringIndex(name, CS_SOUND_ALIASES, MAX_SOUND_ALIASES, 0, nullptr);
  }
  gentity *plain_ = nullptr;
};

TEST_F(SoundBuiltins, EventsMasksAndLoops) {
  // A fractional origin shows the rounding of the event's place: 10.5 becomes 10 in the
  // "playsound" case below.
  player_->currentOrigin[0] = 10.5f;
  // The cases share one player and run in table order. The loop cases build on each other: "loop
  // 32" starts the sound, "loop 32.5" must leave it as it is, and the stop cases then end it.
  for (const ScriptCase &c : kSoundCases) {
    FreeEvents();
    const auto [logged, error] = Run(Find(c.name), c.onPlainEntity ? plain_ : player_);
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    const std::string name = c.name;
    if (name == "playsound") {
      const gentity *ev = TempEvent(EV_SOUND_ALIAS);
      ASSERT_NE(ev, nullptr);
      EXPECT_EQ(ev->s.eventParm, Alias("s_one"));
      EXPECT_TRUE(ev->svFlags & SVF_SEND_ALL);
      EXPECT_EQ(ev->currentOrigin[0], 10.0f);
      // A mask of zero holds back none of the first 32 clients, so the sound goes out to everybody
      // in that word.
      EXPECT_EQ(ev->clientMask[0], 0);
    } else if (name == "playsound two" || name == "master two" || name == "team bad" ||
               name == "team except not player" || name == "to non player") {
      // Both kinds are counted because "master two" would leave the as-master event, while the
      // other rows here would leave the plain one.
      EXPECT_EQ(CountEvents(EV_SOUND_ALIAS) + CountEvents(EV_SOUND_ALIAS_AS_MASTER), 0)
          << name << ": a wrong call leaves no event entity";
    } else if (name == "team") {
      const gentity *ev = TempEvent(EV_SOUND_ALIAS);
      ASSERT_NE(ev, nullptr);
      EXPECT_TRUE(ClientBitClear(ev, 1)) << "the other ally hears it";
      EXPECT_FALSE(ClientBitClear(ev, 2)) << "the excepted player does not";
      EXPECT_FALSE(ClientBitClear(ev, 3)) << "the axis player does not";
      // No client sits in slot 40, which falls in the mask's second word. Its bit is set too, so
      // the team mask covers the slots without a player.
      EXPECT_FALSE(ClientBitClear(ev, 40));
    } else if (name == "chatter") {
      const gentity *ev = TempEvent(EV_SOUND_BATTLECHAT_ALIAS);
      ASSERT_NE(ev, nullptr);
      // A battle chatter event carries two aliases: the first in eventParm and the second in
      // un1.value. The sound goes to the axis, so client 3 is let through and client 1 is held
      // back.
      EXPECT_EQ(ev->s.eventParm, Alias("s_a"));
      EXPECT_EQ(ev->s.un1.value, Alias("s_b"));
      EXPECT_TRUE(ClientBitClear(ev, 3));
      EXPECT_FALSE(ClientBitClear(ev, 1));
    } else if (name == "to player") {
      const gentity *ev = TempEvent(EV_SOUND_ALIAS);
      ASSERT_NE(ev, nullptr);
      // player( 2 ) is entity 3, so the first word has every bit set but bit 3. The -1 in the next
      // word is all bits set.
      EXPECT_EQ(ev->clientMask[0], ~(1 << 3));
      EXPECT_EQ(ev->clientMask[1], -1);
    } else if (name == "loop 32") {
      // One integer holds both parts of a loop sound: the alias in the low 16 bits and the fade in
      // milliseconds in the high 16. The longest fade, 32 seconds, is 32000 and still fits a
      // signed 16-bit value, which ends at 32767.
      EXPECT_EQ(player_->s.loopSound & 0xffff, Alias("s_loop"));
      EXPECT_EQ(player_->s.loopSound >> 16, 32000);
      EXPECT_EQ(player_->broadcastTime, -1);
    } else if (name == "loop 32.5") {
      EXPECT_EQ(player_->s.loopSound >> 16, 32000) << "a failing call changes nothing";
    } else if (name == "stop fade") {
      EXPECT_EQ(player_->s.loopSound & 0xffff, Alias("s_loop")) << "the alias stays for the fade";
      // A stop with a fade is stored as a negative time: 2 seconds become -2000 in the high half.
      // The cast to 16 bits keeps the sign readable whatever the width of the shifted value.
      EXPECT_EQ(static_cast<int16_t>(player_->s.loopSound >> 16), -2000);
      EXPECT_EQ(player_->broadcastTime, level.time + 300);
    } else if (name == "stop") {
      // Without a fade time both halves are cleared at once, alias and fade together.
      EXPECT_EQ(player_->s.loopSound, 0);
    }
  }
}

// ---- weapon queries ----
const ScriptCase kWeaponCases[] = {
    {"fire time", "log( weaponfiretime( \"rifle_mp\" ) ); log( weaponfiretime( \"nosuch_mp\" ) );", "0.1f|0f", ""},
    {"flags",
     "log( isweaponcliponly( \"frag_mp\" ) ); log( isweapondetonationtimed( \"frag_mp\" ) ); "
     "log( isweaponcliponly( \"nosuch_mp\" ) ); log( weaponisboltaction( \"rifle_mp\" ) );",
     "1|1|0|1", ""},
    {"clip", "log( weaponclipsize( \"rifle_mp\" ) ); log( weaponclipsize( \"riflegl_mp\" ) );", "15|1", ""},
    {"semi auto", "log( weaponissemiauto( \"rifle_mp\" ) ); log( weaponissemiauto( \"riflegl_mp\" ) );", "0|1", ""},
    {"type", "log( weapontype( \"frag_mp\" ) ); log( weapontype( \"riflegl_mp\" ) );", "grenade|projectile", ""},
    {"type none", "weapontype( \"none\" );", "", "Weapon name \"none\" is not valid.\n"},
    {"type unknown", "weapontype( \"late_mp\" );", "",
     "Unknown weapon name \"late_mp\": script may need to call PreCacheItem(\"late_mp\") during level init.\n"},
    {"class", "log( weaponclass( \"rifle_mp\" ) ); log( weaponclass( \"none\" ) ); log( weaponclass( \"frag_mp\" ) );",
     "rifle|none|grenade", ""},
    {"mountable", "log( weaponmountable( \"rifle_mp\" ) ); log( weaponmountable( \"nosuch_mp\" ) );", "0|0", ""},
    {"inventory", "log( weaponinventorytype( \"frag_mp\" ) ); log( weaponinventorytype( \"riflegl_mp\" ) );",
     "offhand|altmode", ""},
    {"ammo", "log( weaponstartammo( \"frag_mp\" ) ); log( weaponmaxammo( \"rifle_mp\" ) );", "2|90", ""},
    {"ammo unknown", "weaponmaxammo( \"nosuch_mp\" );", "",
     "Unknown weapon name \"nosuch_mp\": script may need to call PreCacheItem(\"nosuch_mp\") during level init.\n"},
    {"alt", "log( weaponaltweaponname( \"rifle_mp\" ) ); log( weaponaltweaponname( \"frag_mp\" ) );", "riflegl_mp|none",
     ""},
    {"model", "log( getweaponmodel( \"nosuch_mp\" ) ); log( getweaponmodel( \"none\" ) );", "|", ""},
    {"ammo count", "log( self getammocount( \"rifle_mp\" ) ); log( self getammocount( \"nosuch_mp\" ) );", "37|0", ""},
    {"ammo count plain", "self getammocount( \"rifle_mp\" );", "", "entity 90 is not a player", true},
};

class WeaponQueries : public fixtures::ScriptCaseTest {};

TEST_F(WeaponQueries, AnswersAndBadNames) {
  StartWithCases({std::begin(kWeaponCases), std::end(kWeaponCases)}, "", Weapons());
  // Weapons are registered by name while the level is initializing. Once the flag is off again, a
  // name that was not registered gives the "Unknown weapon name" text that the late_mp and
  // nosuch_mp rows expect.
  level.initializing = 1;
  const int rifle = G_GetWeaponIndexForName("rifle_mp");
  ASSERT_GT(G_GetWeaponIndexForName("frag_mp"), 0);
  level.initializing = 0;
  ASSERT_GT(rifle, 0);
  const weapon_def_t *wd = BG_GetWeaponDef(rifle);
  // The ammo count is clip plus stock: 7 + 30 gives the 37 of the table. The two arrays have
  // separate indices, clipIndex for the one and ammoIndex for the other.
  player_->client->ps.ammoclip[wd->clipIndex] = 7;
  player_->client->ps.ammo[wd->ammoIndex] = 30;
  // The "clip" row is written for this multiplier: it expects 15 for the rifle, and 1 for
  // riflegl_mp, whose single round is not halved away.
  Dvar_SetFloatByName("player_clipSizeMultiplier", 0.5f);
  gentity *plain = PlainEntity();
  RunAll(plain, [] {});
  // A hundredth of either clip is less than one round, so both answers are expected to be raised
  // to 1.
  Dvar_SetFloatByName("player_clipSizeMultiplier", 0.01f);
  EXPECT_EQ(Run(Find("clip"), player_).first, "1|1") << "at least one round";
  // Dvars keep their value beyond a run, so the multiplier goes back to 1.
  Dvar_SetFloatByName("player_clipSizeMultiplier", 1.0f);
  // A clip and a stock near the int's ends are summed whole and held there.
  struct {
    // In the first two rows the sum passes the upper end and is held at 2147483647; in the third
    // it passes the lower end. The last row, INT_MAX + INT_MIN, is exactly -1, which shows that
    // the limits apply to the sum and not to its parts. The 0 after the bar is the answer for the
    // unknown weapon.
    int clip, stock;
    const char *logged;
  } const ends[] = {{7, INT_MAX, "2147483647|0"},
                    {INT_MAX, INT_MAX, "2147483647|0"},
                    {-7, INT_MIN, "-2147483648|0"},
                    {INT_MAX, INT_MIN, "-1|0"}};
  for (const auto &end : ends) {
    player_->client->ps.ammoclip[wd->clipIndex] = end.clip;
    player_->client->ps.ammo[wd->ammoIndex] = end.stock;
    EXPECT_EQ(Run(Find("ammo count"), player_).first, end.logged) << end.clip << " " << end.stock;
  }
}

// ---- traces ----
const ScriptCase kTraceCases[] = {
    {"open", "t = bullettrace( ( 0, 300, 50 ), ( 0, 300, 150 ), 0, undefined ); log( t[ \"fraction\" ] ); "
             "log( t[ \"position\" ] ); log( isdefined( t[ \"entity\" ] ) ); log( t[ \"normal\" ] ); "
             "log( t[ \"surfacetype\" ] );",
     "1f|(0 300 150)|0|(0 0 1)|none", ""},
    {"floor", "t = bullettrace( ( 0, 300, 50 ), ( 0, 300, -50 ), 1, self ); log( t[ \"fraction\" ] ); "
              "log( t[ \"position\" ] ); log( isdefined( t[ \"entity\" ] ) ); log( t[ \"normal\" ] ); "
              "log( t[ \"surfacetype\" ] );",
     "0.49875f|(0 300 0.125)|0|(0 0 1)|default", ""},
    {"keys", "t = bullettrace( ( 0, 300, 50 ), ( 0, 300, 150 ), 0, undefined ); log( t.size );",
     "5", ""},
    {"three", "bullettrace( ( 0, 0, 0 ), ( 1, 1, 1 ), 0 );", "", "parameter 4 does not exist"},
    {"passed",
     "log( bullettracepassed( ( 0, 300, 50 ), ( 0, 300, 150 ), 0, undefined ) ); "
     "log( bullettracepassed( ( 0, 300, 50 ), ( 0, 300, -50 ), 0, undefined ) ); "
     "log( sighttracepassed( ( 0, 300, 50 ), ( 0, 300, 150 ), 0, undefined ) ); "
     "log( sighttracepassed( ( 0, 300, 50 ), ( 0, 300, -50 ), 0, undefined ) );",
     "1|0|1|0", ""},
    {"sight three", "sighttracepassed( ( 0, 0, 0 ), ( 1, 1, 1 ), 0 );", "", "parameter 4 does not exist"},
    {"physics", "log( physicstrace( ( 0, 300, 50 ), ( 0, 300, -50 ) ) ); "
                "log( playerphysicstrace( ( 0, 300, 150 ), ( 0, 300, -50 ) ) ); "
                "log( physicstrace( ( 0, 300, -8 ), ( 0, 300, -4 ) ) );",
     "(0 300 0.125)|(0 300 0.125)|(0 300 -8)", ""},
};

class TraceBuiltins : public fixtures::ScriptCaseTest {};

TEST_F(TraceBuiltins, ResultsKeysAndCounts) {
  // The floor rows go from z 50 to -50 and stop 0.125 above the floor at 0. The fraction is
  // therefore (50 - 0.125) / 100 = 0.49875. The last physics trace starts below the floor at -8
  // and answers with its own start point.
  StartWithCases({std::begin(kTraceCases), std::end(kTraceCases)});
  for (const ScriptCase &c : kTraceCases) {
    const auto [logged, error] = Run(Find(c.name), player_);
    // A row may leave the logged text null to have this comparison skipped.
    if (c.logged) {
      EXPECT_EQ(logged, c.logged) << c.name;
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// ---- music, ambience, fog, vision and depth of field ----
const ScriptCase kFogCases[] = {
    {"music", "musicplay( \"m_theme\" );", "", "", false, "o m_theme 1"},
    {"music stop tiny", "musicstop( 0.0004 );", "", "", false, "p 0"},
    {"music stop", "musicstop( 1.5 );", "", "", false, "p 1500"},
    {"music stop negative", "musicstop( -0.001 );", "", "musicStop: fade time must be >= 0\n"},
    {"music stop usage", "musicstop( 1, 2 );", "", "USAGE: musicStop([fadetime]);\n"},
    {"fade", "soundfade( 0.5 );", "", "", false, "q 0.500000 0\n"},
    {"fade time", "soundfade( 1, 2.9999 );", "", "", false, "q 1.000000 2999\n"},
    {"ambient", "ambientplay( \"a\", 2 );", "", ""},
    {"ambient stop", "ambientstop();", "", ""},
    {"ambient far", "ambientplay( \"a\", 1000000 );", "", ""},
    {"ambient stop far", "ambientstop( 1000000 );", "", ""},
    {"ambient empty", "ambientplay( \"\" );", "",
     "ambientPlay: alias name cannot be the empty string... use stop or fade version\n"},
    {"ambient negative", "ambientplay( \"a\", -1 );", "", "ambientPlay: fade time must be >= 0\n"},
    {"ambient usage", "ambientplay();", "", "USAGE: ambientPlay(alias_name, <fadetime>);\n"},
    {"ambient stop usage", "ambientstop( 1, 2 );", "", "USAGE: ambientStop(<fadetime>);\n"},
    {"ambient stop negative", "ambientstop( -2 );", "", "ambientStop: fade time must be >= 0\n"},
    {"exp fog", "setexpfog( 100, 400, 0.5, 0.25, 1, 2 );", "", ""},
    {"exp fog count", "setexpfog( 100, 400, 0.5, 0.25, 1 );", "",
     "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, "
     "<transition time>)\n"},
    {"exp fog start", "setexpfog( -1, 400, 0.5, 0.25, 1, 2 );", "",
     "setExpFog: startDist must be greater or equal to 0"},
    {"exp fog half", "setexpfog( 1, 0, 0.5, 0.25, 1, 2 );", "", "setExpFog: halfwayDist must be greater than 0"},
    {"exp fog color", "setexpfog( 7, 9, 1.5, 0.25, 1, 2 );", "",
     "setExpFog: red/green/blue color components must be in the range [0, 1]"},
    {"exp fog time", "setexpfog( 7, 9, 0.5, 0.25, 1, -2 );", "", "setExpFog: transition time must be >= 0 seconds"},
    {"vol fog low", "setvolfog( 0, 100, 0.5, 10, 0, 0, 0, 0 );", "", ""},
    {"vol fog", "setvolfog( 0, 100, 2, 10, 0, 0, 0, 0 );", "", ""},
    {"vol fog height", "setvolfog( 0, 100, -2, 10, 0, 0, 0, 0 );", "",
     "setVolFog: halfwayHeight must be greater or equal to 0"},
    {"vol fog count", "setvolfog( 0, 100 );", "",
     "Incorrect number of parameters\nUSAGE: setVolFog(<startDist>, <halfwayDist>, <halfwayHeight>, <baseHeight>, "
     "<red>, <green>, <blue>, <transition time>)\n"},
    {"cull", "setculldist( 2500.5 );", "", ""},
    {"cull count", "setculldist();", "", "Incorrect number of parameters\n"},
    {"naked", "visionsetnaked( \"mp_dusk\" );", "", ""},
    {"night", "visionsetnight( \"mp_night\", 2.5 );", "", ""},
    {"naked usage", "visionsetnaked();", "", "USAGE: VisionSetNaked( <visionset name>, <transition time> )\n"},
    {"night usage", "visionsetnight( \"a\", 1, 2 );", "",
     "USAGE: VisionSetNight( <visionset name>, <transition time> )\n"},
    {"dof near off", "self setdepthoffield( 10, 5, 100, 200, 6, 2 );", "", ""},
    {"dof far before near", "self setdepthoffield( 1, 5, 3, 200, 6, 2 );", "",
     "far start must be >= near end, or far depth of field should be disabled with far start >= far end or far "
     "blur == 0"},
    {"dof count", "self setdepthoffield( 1, 5 );", "", "Incorrect number of parameters\n"},
    {"dof near blur", "self setdepthoffield( 1, 5, 10, 20, 11, 2 );", "", "near blur should be between 4 and 10"},
    {"dof far blur", "self setdepthoffield( 1, 5, 10, 20, 6, 7 );", "", "far blur should be >= 0 and <= near blur"},
    {"dof negative", "self setdepthoffield( 1, 5, -10, 20, 6, 2 );", "", "far start must be >= 0"},
    {"dof plain", "self setdepthoffield( 1, 5, 10, 20, 6, 2 );", "", "entity 90 is not a player", true},
    {"viewmodel dof", "self setviewmodeldepthoffield( 8, 8 );", "", ""},
    {"viewmodel dof negative", "self setviewmodeldepthoffield( 8, -1 );", "", "end must be >= 0"},
    {"lerp", "self visionsetlerpratio( 1.5 );", "", ""},
    {"lerp plain", "self visionsetlerpratio( 0.5 );", "", "USAGE: Must be called on a client\n", true},
};

class FogBuiltins : public fixtures::ScriptCaseTest {};

TEST_F(FogBuiltins, AnAmbientFadesEndPastTheIntRangeIsHeldAtItsEnd) {
  StartWithCases({std::begin(kFogCases), std::end(kFogCases)});
  // The level time runs on across maps until the server restarts the map at 0x70000000.
  const struct {
    const char *name;
    int levelTime;
    const char *expected;
  } cases[] = {
      {"ambient far", 60000, "n\\a\\t\\1000060000"},
      {"ambient far", 0x70000000, "n\\a\\t\\2147483647"},
      {"ambient stop far", 60000, "t\\1000060000"},
      {"ambient stop far", 0x70000000, "t\\2147483647"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.levelTime));
    // The configstring holds the time at which the fade ends, not its length, so the level time
    // must be set before the script call.
    level.time = c.levelTime;
    EXPECT_EQ(Run(Find(c.name), player_).second, "");
    EXPECT_EQ(Configstring(CS_AMBIENT), c.expected);
  }
  level.time = 60000;
}

TEST_F(FogBuiltins, TextsConfigstringsAndErrors) {
  StartWithCases({std::begin(kFogCases), std::end(kFogCases)});
  // Commands are read back from client 1, so that client has to be active before a case sends one.
  fixtures::SetServerClientActive(1);
  gentity *plain = PlainEntity();
  level.time = 60000;
  auto check = [&](const char *name) {
    const ScriptCase &c = cases_[Find(name)];
    // Commands left from the previous case are cleared first; otherwise a case that sent nothing
    // could pass on the command of the one before.
    fixtures::ClearReliableCommands(1);
    const auto [logged, error] = Run(Find(name), c.onPlainEntity ? plain : player_);
    EXPECT_EQ(error, c.error) << name;
    if (c.command) {
      // Times are cut to whole milliseconds, not rounded: 2.9999 seconds is sent as 2999 and
      // 0.0004 as 0.
      EXPECT_EQ(fixtures::LastReliableCommand(1), c.command) << name;
    }
  };
  // The first pass over the table checks errors and commands. The checks below run single cases
  // again, because several cases write the same configstring and the last one would hide the
  // others.
  for (const ScriptCase &c : kFogCases) check(c.name);

  check("ambient");
  // The two-second fade from level time 60000 ends at 62000. The stop below has no fade time, so
  // it carries the level time itself.
  EXPECT_EQ(Configstring(CS_AMBIENT), "n\\a\\t\\62000");
  check("ambient stop");
  EXPECT_EQ(Configstring(CS_AMBIENT), "t\\60000");

  check("exp fog");
  // The second number is one over the halfway distance: 1 / 400 = 0.0025. The two zeros are the
  // places that volumetric fog fills with its height values, and the transition of 2 seconds ends
  // the text as 2000.
  EXPECT_EQ(Configstring(CS_FOGVARS), "100 0.0025 0 0 0.5 0.25 1 2000");
  EXPECT_EQ(Dvar_GetFloatByName("g_fogStartDistReadOnly"), 100.0f);
  EXPECT_EQ(Dvar_GetFloatByName("g_fogHalfDistReadOnly"), 400.0f);
  // The color and time rows pass a start of 7 and a halfway distance of 9, both valid by
  // themselves. Had the call stored them before checking the later arguments, the two dvars would
  // show it.
  for (const char *bad : {"exp fog color", "exp fog time", "exp fog start", "exp fog half"}) {
    check(bad);
    EXPECT_EQ(Configstring(CS_FOGVARS), "100 0.0025 0 0 0.5 0.25 1 2000") << bad;
    EXPECT_EQ(Dvar_GetFloatByName("g_fogStartDistReadOnly"), 100.0f) << bad << ": checked before the dvars change";
    EXPECT_EQ(Dvar_GetFloatByName("g_fogHalfDistReadOnly"), 400.0f) << bad;
  }
  check("vol fog low");
  // A halfway height of 0 is allowed and is written as 0, since it has no reciprocal. The next
  // case passes 2 and gets 1 / 2 = 0.5, while the distance of 100 gives 0.01 in both.
  EXPECT_EQ(Configstring(CS_FOGVARS), "0 0.01 0 10 0 0 0 0");
  check("vol fog");
  EXPECT_EQ(Configstring(CS_FOGVARS), "0 0.01 0.5 10 0 0 0 0");
  EXPECT_EQ(Dvar_GetFloatByName("g_fogStartDistReadOnly"), 100.0f) << "volumetric fog leaves the record alone";
  check("cull");
  EXPECT_EQ(Configstring(6), "2500.5");
  check("naked");
  // Without a transition time the change takes 1000 ms. The night case passes 2.5 seconds and gets
  // 2500.
  EXPECT_EQ(Configstring(1344), "\"mp_dusk\" 1000");
  check("night");
  EXPECT_EQ(Configstring(1345), "\"mp_night\" 2500");

  // This is a reference to the live player state, so the checks below see what the latest case
  // left there.
  const player_state_t &ps = player_->client->ps;
  check("dof near off");
  // The near start of 10 lies beyond the near end of 5, which turns the near blur range off: both
  // are stored as 0 while the far values are kept as given.
  EXPECT_EQ(ps.dofNearStart, 0.0f);
  EXPECT_EQ(ps.dofNearEnd, 0.0f);
  EXPECT_EQ(ps.dofFarStart, 100.0f);
  EXPECT_EQ(ps.dofFarEnd, 200.0f);
  EXPECT_EQ(ps.dofNearBlur, 6.0f);
  EXPECT_EQ(ps.dofFarBlur, 2.0f);
  // Far start 3 is less than near end 5. The far range is really in use, with 3 below 200 and a
  // blur of 2, so the overlap is an error and the values of the case before must remain.
  check("dof far before near");
  EXPECT_EQ(ps.dofFarStart, 100.0f) << "a failing call changes nothing";
  check("viewmodel dof");
  // Start and end are both 8, an empty range, which is stored as 0 and 0 like the near range
  // above.
  EXPECT_EQ(ps.dofViewmodelStart, 0.0f);
  EXPECT_EQ(ps.dofViewmodelEnd, 0.0f);
  check("lerp");
  // The script passed 1.5, so the ratio is held at 1.
  EXPECT_EQ(ps.visionSetLerpRatio, 1.0f);
}

}  // namespace

namespace {

// ---- radius damage, explosions and sight cones ----
const ScriptCase kExplosionCases[] = {
    {"sphere", "physicsexplosionsphere( ( 10, 20, 30 ), 100, 50, 2.5 );", "", ""},
    {"sphere inner out", "physicsexplosionsphere( ( 0, 0, 0 ), 100, 200, 1 );", "",
     "Inner radius is outside the outer radius"},
    {"sphere negative", "physicsexplosioncylinder( ( 0, 0, 0 ), 100, -1, 1 );", "", "Radius is negative"},
    {"sphere float outer", "physicsexplosionsphere( ( 0, 0, 0 ), 100.5, 50, 1 );", "", "type float is not an int"},
    {"sphere count", "physicsexplosionsphere( ( 0, 0, 0 ), 100, 50 );", "", "Incorrect number of parameters"},
    {"jolt zero", "physicsjolt( ( 0, 0, 0 ), 100, 50, ( 0, 0, 0 ) );", "", ""},
    {"earthquake", "earthquake( 0.3, 2, ( 1, 2, 3 ), 500 );", "", ""},
    {"earthquake duration", "earthquake( 0.3, 0.0004, ( 1, 2, 3 ), 500 );", "", "duration must be greater than 0"},
    {"earthquake scale", "earthquake( 0, 1, ( 1, 2, 3 ), 500 );", "", "Scale must be greater than 0"},
    {"earthquake radius", "earthquake( 1, 1, ( 1, 2, 3 ), 0 );", "", "Radius must be greater than 0"},
    {"earthquake entity", "earthquake( 1, 1, ( 1, 2, 3 ), 10, 5 );", "", "not an entity"},
    {"dynent count", "createdynentandlaunch( \"m\", ( 0, 0, 0 ) );", "",
     "CreateDynEntAndLaunch called with invalid params. CreateDynEntAndLaunch( <model>, <pos>, <angles>, <hitpos>, "
     "<force>, <fx> )"},
    {"radius world", "radiusdamage( ( 0, 0, 40 ), 100, 80, 20 );", "", ""},
    {"radius method", "self radiusdamage( self.origin + ( 0, 0, 40 ), 100, 80, 20 );", "", ""},
    {"ignore players", "setplayerignoreradiusdamage( 1 ); radiusdamage( ( 0, 0, 40 ), 100, 80, 20 ); "
                       "setplayerignoreradiusdamage( 0 );",
     "", ""},
    {"bad means", "radiusdamage( ( 0, 0, 40 ), 100, 80, 20, undefined, \"MOD_NOSUCH\" );", "", nullptr},
    {"cone", "log( self damageconetrace( ( 0, 300, 40 ) ) ); log( self sightconetrace( ( 0, 300, 40 ), undefined ) );",
     "1f|1f", ""},
    {"cone away", "log( self damageconetrace( ( 0, 300, 40 ), undefined, ( 0, 1, 0 ) ) );", "0f", ""},
    {"sight near side", "log( self playersighttrace( self.origin + ( 49, 5, 60 ), 0, 0 ) );", "0", ""},
    {"sight behind", "log( self playersighttrace( self.origin + ( -300, 0, 60 ), 100000, 0 ) );", "-1", ""},
    {"bomb grenade", "self launchbomb( \"frag_mp\", ( 0, 0, 100 ), ( 0, 0, -10 ) );", "",
     "LaunchBomb only support bullet, bomb, gas and projectile weapons\n"},
    {"bomb name", "self launchbomb( \"\", ( 0, 0, 100 ), ( 0, 0, -10 ) );", "", "Invalid weapon name"},
    {"bomb unknown", "self launchbomb( \"nosuch_mp\", ( 0, 0, 100 ), ( 0, 0, -10 ) );", "",
     "Invalid weapon name nosuch_mp"},
    {"bomb count", "self launchbomb( \"rifle_mp\" );", "", "illegal call to LaunchBomb(<weapon>, <position>, <velocity>)"},
    {"bomb plain", "self launchbomb( \"rifle_mp\", ( 0, 0, 0 ), ( 0, 0, 1 ) );", "",
     "LaunchBomb: entity must be a player entity", true},
    {"dud plain", "self makegrenadedud();", "", "MakeGrenadeDud: entity must be a grenade entity", true},
    {"detonate plain", "self detonate();", "", "entity is not a grenade", true},
};

class ExplosionBuiltins : public fixtures::ScriptCaseTest {};

TEST_F(ExplosionBuiltins, EventsDamageAndCones) {
  StartWithCases({std::begin(kExplosionCases), std::end(kExplosionCases)}, "", Weapons());
  // Both weapons are registered during the initializing phase. This lets "bomb grenade" get as far
  // as the check on the weapon's type, instead of failing on the name as nosuch_mp does.
  level.initializing = 1;
  ASSERT_GT(G_GetWeaponIndexForName("frag_mp"), 0);
  ASSERT_GT(G_GetWeaponIndexForName("rifle_mp"), 0);
  level.initializing = 0;
  player_->client->sess.sessionState = SESS_STATE_PLAYING;
  // The cone cases aim at (0, 300, 40), a point in the body of a player standing here. With zero
  // angles he faces along +x, so the "sight behind" point, 300 back along x, is out of his view.
  const float origin[3] = {0, 300, 0}, angles[3] = {0, 0, 0};
  ClientSpawn(player_, origin, angles);
  // Traces find an entity by the place it is linked at, so he is linked after being put at the new
  // origin.
  SV_LinkEntity(player_);
  gentity *plain = PlainEntity();
  for (const ScriptCase &c : kExplosionCases) {
    FreeEvents();
    // Health is refilled before each case, so that damage or a death in one case cannot change the
    // next.
    player_->health = 100;
    const auto [logged, error] = Run(Find(c.name), c.onPlainEntity ? plain : player_);
    EXPECT_EQ(logged, c.logged) << c.name;
    // A null error text in a row means that the call must fail, but with a text that is left open.
    // The "bad means" row uses this.
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name;
    } else {
      EXPECT_NE(error, "") << c.name;
    }
    const std::string name = c.name;
    if (name == "sphere") {
      const gentity *ev = TempEvent(EV_PHYS_EXPLOSION_SPHERE);
      ASSERT_NE(ev, nullptr);
      // The outer radius travels as the event's integer parameter, which goes with the error for
      // an outer radius of 100.5. The inner radius and the strength follow as floats in words 0
      // and 1.
      EXPECT_EQ(ev->s.eventParm, 100);
      EXPECT_EQ(WordFloat(ev, 0), 50.0f);
      EXPECT_EQ(WordFloat(ev, 1), 2.5f);
    } else if (name.rfind("sphere ", 0) == 0) {
      // The prefix with its space picks the failing rows and leaves out "sphere" itself. One of
      // these rows calls the cylinder built-in, so events of both kinds are counted.
      EXPECT_EQ(CountEvents(EV_PHYS_EXPLOSION_SPHERE) + CountEvents(EV_PHYS_EXPLOSION_CYLINDER), 0) << name;
    } else if (name == "jolt zero") {
      const gentity *ev = TempEvent(EV_PHYS_EXPLOSION_JOLT);
      ASSERT_NE(ev, nullptr);
      // The value is the smallest normal float. A jolt with a zero vector is sent with this tiny
      // first part, so the vector is not entirely zero.
      EXPECT_EQ(WordFloat(ev, 1), 1.1754944e-38f);
      EXPECT_EQ(WordFloat(ev, 2), 0.0f);
      EXPECT_EQ(WordFloat(ev, 3), 0.0f);
    } else if (name == "earthquake") {
      const gentity *ev = TempEvent(EV_EARTHQUAKE);
      ASSERT_NE(ev, nullptr);
      // Scale and radius are floats in words 0 and 1, but word 2 is an integer in milliseconds: 2
      // seconds become 2000. It is therefore read directly and not through WordFloat.
      EXPECT_EQ(WordFloat(ev, 0), 0.3f);
      EXPECT_EQ(WordFloat(ev, 1), 500.0f);
      EXPECT_EQ(ev->s.lerp.u.anonymous.data[2], 2000);
    } else if (name == "earthquake duration") {
      // 0.0004 seconds is above zero as a float but comes to 0 whole milliseconds, so the duration
      // is refused and no event is made.
      EXPECT_EQ(CountEvents(EV_EARTHQUAKE), 0);
    } else if (name == "radius method") {
      // The blast is centered 40 units above the player's own origin, well inside its radius of
      // 100, so full health here comes from leaving him out and not from distance.
      EXPECT_EQ(player_->health, 100) << "the method's entity is never damaged by its own call";
    } else if (name == "ignore players") {
      EXPECT_EQ(player_->health, 100);
      EXPECT_EQ(level.playersIgnoreRadiusDamage, 0) << "the switch is on only during the call";
    }
  }
  EXPECT_EQ(level.playerRadiusDamageSetting, 0);
}

// ---- player and entity state methods ----
const ScriptCase kStateCases[] = {
    {"burn", "self setburn( 2.5 );", "", "", false, "W 2500"},
    {"burn negative", "self setburn( -1 );", "", "Time must be positive", false, ""},
    // Past about 11 days a time is held there, so that the client's time plus it stays in range.
    {"burn held", "self setburn( 100000.0 * 100000.0 );", "", "", false, "W 1000000000"},
    {"burn plain", "self setburn( 1 );", "", "setburn() called on an invalid client entity.\n", true},
    {"electrified", "self setelectrified( 0.25 );", "", "", false, "( 250"},
    {"transported", "self settransported( 1 );", "", "", false, ") 1000"},
    {"revive",
     "self needsrevive( 5 ); log( self isinsecondchance() ); self needsrevive( 0 ); "
     "log( self isinsecondchance() );",
     "1|0", ""},
    {"revive plain", "self needsrevive( 1 );", "", "entity 90 is not a player", true},
    {"poison", "self startpoisoning(); log( self ispoisoned() ); self stoppoisoning(); log( self ispoisoned() );",
     "1|0", ""},
    {"poison plain", "self startpoisoning();", "", "USAGE: Must be called on a client\n", true},
    {"flared", "log( self isflared() ); self visionsetlerpratio( 0.5 ); log( self isflared() );", "0|1", ""},
    {"shock", "self shellshock( \"frag_grenade_mp\", 60 );", "", ""},
    {"shock long", "self shellshock( \"frag_grenade_mp\", 61 );", "", "duration 61 should be >= 0 and <= 60"},
    {"shock unknown", "self shellshock( \"nosuch\", 1 );", "", "shellshock 'nosuch' was not precached\n"},
    {"shock usage", "self shellshock( \"frag_grenade_mp\" );", "",
     "USAGE: <player> shellshock(<shellshockname>, <duration>)\n"},
    {"stop shock usage", "self stopshellshock( 1 );", "", "USAGE: <player> stopshellshock()\n"},
    {"stop shock", "self stopshellshock();", "", ""},
    {"kick", "self viewkick( 50, self.origin + ( 10, 0, 0 ) );", "", ""},
    {"kick usage", "self viewkick( 50 );", "", "USAGE: <player> viewkick <force 0-127> <source position>\n"},
    {"kick past the int", "self viewkick( 2147483647, self.origin );", "", ""},
    {"ragdoll", "self startragdoll(); log( self isragdoll() );", "1", "", true},
    {"team", "log( self getteam() );", "spectator", ""},
    {"team plain", "log( isdefined( self getteam() ) );", "0", "", true},
    {"ladder", "log( self isonladder() ); log( self ismantling() );", "1|0", ""},
    {"water", "log( self depthinwater() ); log( self depthofplayerinwater() );", "0f|0", ""},
    {"shoot up", "self shootup( 100 );", "", "", true},
    {"corpse", "self getcorpseanim();", "", "Only valid on player corpses", true},
    {"item", "self itemweaponsetammo( 200, 30 );", "", "Entity is not an item.", true},
};

class StateMethods : public fixtures::ScriptCaseTest {};

TEST_F(StateMethods, FieldsCommandsAndErrors) {
  StartWithCases({std::begin(kStateCases), std::end(kStateCases)});
  // The burn and similar rows compare the command sent to client 1, which has to be active to be
  // sent any.
  fixtures::SetServerClientActive(1);
  level.initializing = 1;
  // The name is registered in upper case and the script asks for it in lower case, which the index
  // check further down relies on. "nosuch" is left unregistered and gives the "was not precached"
  // text.
  G_FindConfigstringIndex("FRAG_GRENADE_MP", CS_SHELLSHOCKS, MAX_SHELLSHOCKS, 1, nullptr);
  level.initializing = 0;
  gentity *plain = PlainEntity();
  // The rows read this state back: "spectator" for the team and 1 for the ladder. It has to be in
  // place before the table runs.
  player_->client->sess.sessionTeam = TEAM_SPECTATOR;
  player_->s.eType = ET_PLAYER;
  player_->client->ps.pm_flags = PMF_LADDER;
  player_->health = 100;
  level.time = 5000;
  plain->s.lerp.pos.trType = TR_GRAVITY;
  RunAll(plain, [] {});
  // The table's own ragdoll row has already changed these trajectories, so both are set anew
  // before the case runs again and the resulting types are checked.
  plain->s.lerp.pos.trType = TR_GRAVITY;
  plain->s.lerp.apos.trType = TR_STATIONARY;
  EXPECT_EQ(Run(Find("ragdoll"), plain).first, "1");
  EXPECT_EQ(plain->s.lerp.pos.trType, 11) << "a gravity trajectory becomes the gravity ragdoll";
  EXPECT_EQ(plain->s.lerp.apos.trType, 10) << "a stationary one the plain ragdoll";

  const player_state_t &ps = player_->client->ps;
  // The table's last shock row stopped the effect, so the shock is started once more. Its 60
  // seconds are stored as 60000 ms, with the level time of 5000 as the start.
  Run(Find("shock"), player_);
  EXPECT_EQ(ps.shellshockIndex, 1) << "names match without regard to case";
  EXPECT_EQ(ps.shellshockDuration, 60000);
  EXPECT_EQ(ps.shellshockTime, 5000);
  EXPECT_TRUE(ps.pm_flags & PMF_SHELLSHOCKED);
  Run(Find("stop shock"), player_);
  // Index 0 stands for no shock, which is why the one registered name got index 1.
  EXPECT_EQ(ps.shellshockIndex, 0);
  EXPECT_FALSE(ps.pm_flags & PMF_SHELLSHOCKED);

  // The kick is the force taken as a percentage of the most health. With 100 the two are equal, so
  // a force of 50 is expected as 50, and the largest int must come through unchanged even though
  // its product with 100 needs more than 32 bits.
  player_->client->maxhealth = 100;
  Run(Find("kick"), player_);
  EXPECT_EQ(player_->client->damage_blood, 50);
  // The direction runs from the source to the player: a source 10 units along +x gives -10.
  EXPECT_EQ(player_->client->damage_from[0], -10.0f);
  // The force times the most health is figured in 64 bits: it overflowed to a kick of none.
  Run(Find("kick past the int"), player_);
  EXPECT_EQ(player_->client->damage_blood, INT32_MAX);

  // A height other than zero shows that the launch starts where the entity is. The call sets the
  // upward speed to 100 and the start time to the level time, and leaves the current origin as it
  // was.
  plain->currentOrigin[2] = 10.0f;
  Run(Find("shoot up"), plain);
  EXPECT_EQ(plain->s.lerp.pos.trType, TR_GRAVITY);
  EXPECT_EQ(plain->s.lerp.pos.trDelta[2], 100.0f);
  EXPECT_EQ(plain->s.lerp.pos.trTime, 5000);
  EXPECT_EQ(plain->currentOrigin[2], 10.0f);

  // A weapon item: the clip is capped by the weapon's clip size, the reserve is taken as given.
  level.initializing = 1;
  const int weapon = G_GetWeaponIndexForName("defaultweapon_mp");
  level.initializing = 0;
  ASSERT_GT(weapon, 0);
  // The entity is turned into a weapon item by hand: its type, the weapon as its index, and that
  // weapon in the first ammo slot with no rounds. The second slot holds no weapon.
  plain->s.eType = ET_ITEM;
  plain->s.index = weapon;
  plain->itemAmmo[0] = {0, 0, weapon};
  plain->itemAmmo[1] = {};
  EXPECT_EQ(Run(Find("item"), plain).second, "");
  // The script asked for 200 rounds in the clip, so the expected number comes from the weapon's
  // own clip size and not from the call.
  EXPECT_EQ(plain->itemAmmo[0].clip, BG_GetClipSize(BG_GetWeaponDef(weapon)));
  EXPECT_EQ(plain->itemAmmo[0].ammo, 30);
  EXPECT_EQ(plain->itemAmmo[1].ammo, 0) << "an empty slot is left alone";
  // Setting the type gets the entity past the "Only valid on player corpses" check. No corpse slot
  // names entity 90, so the call fails on the lookup that follows, with another text.
  plain->s.eType = ET_PLAYER_CORPSE;
  EXPECT_EQ(Run(Find("corpse"), plain).second, "no corpse record holds entity 90");
}

// A clone of the player takes a copy of his client info into its corpse slot; its animation is
// the copied tree's number with the legs animation, toggle bit dropped.
const ScriptCase kCorpseCases[] = {
    {"clone", "level.body = self cloneplayer( 1000 );", "", ""},
    {"anim",
     "a = level.body getcorpseanim(); log( a == findanimbyname( \"multiplayer\", \"legs\" ) ); "
     "log( a == findanimbyname( \"multiplayer\", \"turning\" ) );",
     "1|0", ""},
    {"anim of the other", "log( level.body getcorpseanim() == findanimbyname( \"multiplayer\", \"turning\" ) );",
     "1", ""},
};

class CorpseAnim : public fixtures::ScriptCaseTest {
 protected:
  void TearDown() override {
    ScriptCaseTest::TearDown();
    // The dvar outlives the fixture. It is turned off after the base class has shut the game down,
    // so the shutdown still runs in the state the game was started in.
    Dvar_SetBoolByName("sv_running", false);
  }
};

TEST_F(CorpseAnim, TheCloneCopiesTheClientInfoAndAnswersItsAnimation) {
  // A running server builds the trees into its own list; the corpse's body plays the copied
  // animations from the animation info pool.
  StartWithCases({std::begin(kCorpseCases), std::end(kCorpseCases)}, "", {}, [] {
    // Both steps belong in the start callback, since the trees are built while the game starts:
    // the dvar decides which list they go into.
    Dvar_SetBoolByName("sv_running", true);
    XAnimInitInfoPool();
  });
  fixtures::SetServerClientActive(1);
  anim_script_data_t *data = G_GetAnimScriptData();
  ASSERT_NE(data->animList, nullptr) << "the player animation script was loaded";
  cg_client_info_t &ci = data->clientInfo[player_->s.number];
  ASSERT_NE(ci.animTree, nullptr) << "every client slot has its tree";
  EXPECT_EQ(ci.animTree->anims, data->animList);
  // Separate trees matter because a corpse and its player go on animating apart from each other. A
  // shared tree would let one overwrite the other's pose.
  for (const corpse_slot_t &slot : g_corpseSlots) {
    ASSERT_NE(slot.clientInfo.animTree, nullptr) << "every corpse slot has its own tree";
    EXPECT_NE(slot.clientInfo.animTree, ci.animTree);
  }
  // The end of the player's frame fills his client info from his body.
  level.initializing = 1;
  // The model name is registered while the level is initializing. G_UpdateClientInfo then turns
  // the index back into the name that the client info is expected to hold.
  player_->model = static_cast<uint16_t>(G_ModelIndex("body_test"));
  level.initializing = 0;
  G_UpdateClientInfo(player_);
  EXPECT_EQ(ci.infoValid, 1);
  EXPECT_STREQ(ci.model, "body_test");

  // The entries of the player tree, which the running server built into its list.
  auto entryOf = [](const char *name) {
    // Searches the trees from number 1, and the entries of each until a null name ends it. The
    // result is the entry's place within its own tree, or -1 when no tree has the name. The
    // assertions ask for more than 0, so a match at entry 0 is refused too.
    for (int tree = 1; tree <= Scr_GetAnimTreeCount(SCRIPTINSTANCE_SERVER, 1); ++tree)
      for (int e = 0; const char *entry = Scr_GetAnimTreeEntryName(SCRIPTINSTANCE_SERVER, 1, tree, e); ++e)
        if (!strcmp(entry, name)) return e;
    return -1;
  };
  ASSERT_GT(entryOf("legs"), 0);
  ASSERT_GT(entryOf("turning"), 0);
  // The toggle bit is added on purpose: the corpse must answer with the bare entry number, or the
  // comparison with findanimbyname would fail.
  player_->s.un2.anim.legsAnim = entryOf("legs") | ANIM_TOGGLEBIT;
  // A value set after the client info was filled, so finding it in the corpse slot shows that the
  // copy was taken at the time of the clone.
  ci.lean = 0.25f;
  ASSERT_EQ(Run(Find("clone"), player_).second, "");
  const int slot = player_->client->ps.corpseIndex;
  ASSERT_GE(slot, 0);
  const cg_client_info_t &copy = g_corpseSlots[slot].clientInfo;
  EXPECT_EQ(copy.infoValid, 1);
  EXPECT_STREQ(copy.model, "body_test");
  EXPECT_EQ(copy.lean, 0.25f) << "a copy of the player's client info";
  EXPECT_NE(copy.animTree, ci.animTree) << "the slot keeps its own tree";
  EXPECT_EQ(copy.animTree->anims, data->animList);
  // The script logs 1 for a match with "legs" and 0 for "turning", so the answer is checked
  // against a right and a wrong animation.
  EXPECT_EQ(Run(Find("anim"), player_), (std::pair<std::string, std::string>{"1|0", ""}));

  // The answer is the corpse's own legs animation, not the player's after him.
  const int body = g_corpseSlots[slot].entityNum;
  // The player and his corpse are now given different animations. An answer taken from the player,
  // or one kept from the moment of the clone, would not equal "turning".
  player_->s.un2.anim.legsAnim = 0;
  g_entities[body].s.un2.anim.legsAnim = entryOf("turning");
  EXPECT_EQ(Run(Find("anim of the other"), player_), (std::pair<std::string, std::string>{"1", ""}));
}

}  // namespace
