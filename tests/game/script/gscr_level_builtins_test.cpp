// Precache, effect, game-log, obituary, telefrag and name-list built-ins through the interpreter:
// the precache window, effect ids and their entities and events, and every stated error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;

// Cases run while the level initialises (the precache window is open).
const ScriptCase kInitCases[] = {
    {"empty model", "precachemodel( \"\" );", "", "Model name string is empty"},
    {"empty shader", "precacheshader( \"\" );", "", "Shader name string is empty"},
    {"shader", "precacheshader( \"UI_Arrow\" );", "", ""},
    {"empty string", "precachestring( &\"\" );", "", ""},
    {"unknown item", "precacheitem( \"none\" );", "", "unknown item 'none'"},
    {"fx folder", "loadfx( \"fx/smoke\" );", "", "effect name should start after the 'fx' folder."},
    {"load fx", "log( loadfx( \"explosions/small\" ) );", "1", ""},
};

// Cases run after the first wait.
const ScriptCase kCases[] = {
    {"late model", "precachemodel( \"m\" );", "",
     "precacheModel must be called before any wait statements in the gametype or level script\n"},
    {"late item", "precacheitem( \"m\" );", "",
     "precacheItem must be called before any wait statements in the gametype or level script\n"},
    {"late shock", "precacheshellshock( \"m\" );", "",
     "precacheShellShock must be called before any wait statements in the gametype or level script\n"},
    {"loaded fx", "log( loadfx( \"explosions/small\" ) );", "1", ""},
    {"late fx", "loadfx( \"explosions/big\" );", "",
     "loadFx must be called before any wait statements in the level script, or on an already loaded effect\n"},
    {"playfx count", "playfx( 1 );", "", "Incorrect number of parameters"},
    {"playfx", "playfx( 1, ( 10, 20, 30 ) );", "", ""},
    {"playfx forward", "playfx( 1, ( 0, 0, 0 ), ( 0, 0, 0 ) );", "",
     "playFx called with (0 0 0) forward direction (effect = explosions/small)\n"},
    {"playfx same", "playfx( 1, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 2, 0, 0 ) );", "",
     "forward and up vectors are the same direction or exact opposite directions (effect = explosions/small)\n"},
    {"on tag id", "playfxontag( 196, self, \"tag_origin\" );", "", "effect id 196 is invalid\n"},
    {"on tag no model", "playfxontag( 1, self, \"tag_origin\" );", "", "cannot play fx on entity with no model", true},
    {"on tag quote", "playfxontag( 1, self, \"ta\\\"g\" );", "", "cannot use \" characters in tag names\n"},
    {"looped repeat", "playloopedfx( 1, 0.0004, ( 0, 0, 0 ) );", "", "playLoopedFx called with repeat < 0.001 seconds"},
    {"looped", "level.args[ 0 ] = playloopedfx( 1, 0.0006, ( 1.5, 0, 0 ), 500 );", nullptr, ""},
    {"spawnfx", "level.args[ 0 ] = spawnfx( 1, ( 10.7, -3.2, 5 ) );", nullptr, ""},
    {"spawnfx up", "spawnfx( 1, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 0 ) );", "",
     "spawnFx called with (0 0 0) up direction (effect = explosions/small)\n"},
    {"triggerfx", "e = spawnfx( 1, ( 0, 0, 0 ) ); triggerfx( e, 12.5 ); level.args[ 0 ] = e;", nullptr, ""},
    {"triggerfx other", "triggerfx( self );", "", "entity wasn't created with 'newFx'"},
    {"grenade", "grenadeexplosioneffect( ( 0, 0, 10 ) );", "", ""},
    {"log", "s = \"\"; for ( i = 0; i < 500; i++ ) s = s + \"x\"; logprint( \"100%s \", s, s, s );", "", ""},
    {"obituary means", "obituary( self, self, \"rifle_mp\", \"MOD_HEAD_SHOT\" );", "", ""},
    {"obituary weapon", "obituary( self, undefined, \"defaultweapon_mp\", \"MOD_RIFLE_BULLET\" );", "", ""},
    {"obituary count", "obituary( self );", "", "parameter 2 does not exist"},
    {"telefrag",
     "log( positionwouldtelefrag( self.origin ) ); log( positionwouldtelefrag( self.origin + ( 200, 0, 0 ) ) );", "1|0",
     ""},
    {"world", "log( worldentnumber() );", "1022", ""},
    {"icons",
     "for ( i = 0; i < 8; i++ ) precachestatusicon( \"icon\" + i ); precachestatusicon( \"icon0\" ); "
     "log( \"again\" ); precachestatusicon( \"icon8\" );",
     "again", "Too many player status icons precached. Max allowed is 8"},
    {"menu", "precachemenu( \"team\" ); precachemenu( \"class\" );", "", ""},
};

// The newest temporary entity of an event.
const gentity *TempEvent(int event) {
  // A temporary entity carries its event in the entity type, offset by ET_FIRST_EVENT. The scan
  // runs from the highest slot down, so of several matches the one in the highest slot is
  // returned; with no match the result is null, which the callers check first.
  for (int i = GENTITY_COUNT - 1; i >= 0; --i)
    if (g_entities[i].inuse && g_entities[i].s.eType == ET_FIRST_EVENT + event) return &g_entities[i];
  return nullptr;
}

// Runs the initialising rows during SetUp and leaves the later ones to the tests, which then find
// a level past its precache window, with effect 1 loaded and a living player at the origin.
class LevelBuiltins : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // Both tables go into one script at the start, since Find and Run work only on rows that were
    // compiled with it.
    std::vector<ScriptCase> all(std::begin(kCases), std::end(kCases));
    all.insert(all.end(), std::begin(kInitCases), std::end(kInitCases));
    // The log dvars are set as part of the start, so that the game's log goes to the file that the
    // log test reads back.
    StartWithCases(all, "", {}, [] {
      Dvar_SetCommand("g_log", "cases.log");
      Dvar_SetCommand("g_logSync", "1");
    });
    level.initializing = 1;
    // The rows leave state that later ones rely on: "load fx" gives explosions/small the id 1,
    // which the playfx, looped and spawnfx rows pass as a number.
    for (const ScriptCase &c : kInitCases) {
      const auto [logged, error] = Run(Find(c.name), player_);
      EXPECT_EQ(logged, c.logged) << c.name;
      EXPECT_EQ(error, c.error) << c.name;
    }
    // Closes the window, and from here on the "late" rows must fail. "loaded fx" still works
    // because its effect is already registered.
    level.initializing = 0;
    // The telefrag rows need a living player at a known place, so the player is set to playing and
    // spawned at the origin.
    player_->client->sess.sessionState = SESS_STATE_PLAYING;
    const float origin[3] = {0, 0, 0};
    ClientSpawn(player_, origin, origin);
    SV_LinkEntity(player_);  // the frame links a spawned player
  }
  // The entity the case stored in level.args[ 0 ].
  static const gentity *Stored() {
    const scr_value_t args = LevelField("args");
    if (args.type != SCR_TYPE_OBJECT) return nullptr;
    const unsigned int slot = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 0);
    if (!slot) return nullptr;
    const scr_value_t v = Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, slot);
    if (v.type != SCR_TYPE_OBJECT) return nullptr;
    const scr_entref_t ref = Scr_GetEntityIdRef(SCRIPTINSTANCE_SERVER, v.u.pointerValue);
    return &g_entities[ref.entnum];
  }
};

// Runs the rows in table order on one level, so precached names add up; the checks after the loop
// read the result of all of them.
TEST_F(LevelBuiltins, EveryCaseGivesItsResultAndError) {
  gentity *plain = G_Spawn();
  for (const ScriptCase &c : kCases) {
    // "on tag quote" needs a model to get past the model check and reach the error about the tag
    // name. For the other rows the model is 0 again.
    player_->model = strcmp(c.name, "on tag quote") ? 0 : 1;
    const auto [logged, error] = Run(Find(c.name), c.onPlainEntity ? plain : player_);
    // Rows that store an entity have no fixed text to compare, so their logged value is null and
    // only the error is checked.
    if (c.logged) {
      EXPECT_EQ(logged, c.logged) << c.name;
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(Configstring(CS_SERVER_MATERIALS + 1), "ui_arrow") << "material names are lower-cased";
  EXPECT_EQ(Configstring(CS_EFFECT_NAMES + 1), "explosions/small");
  EXPECT_EQ(Configstring(CS_SCRIPT_MENUS), "team");
  // Menu indices start at 0, so "class", the second one, is 1, and the lookup ignores case.
  EXPECT_EQ(GScr_GetMenuIndex("CLASS"), 1);
  // Status icons count from 1, which leaves 0 for no icon: icon0 is 1 and icon7 is 8, the last
  // that fits.
  EXPECT_EQ(GScr_GetStatusIconIndex(""), 0);
  EXPECT_EQ(GScr_GetStatusIconIndex("icon7"), 8);
}

// Runs single rows and looks at the entity each one made, either through its event type or through
// the reference the row stored.
TEST_F(LevelBuiltins, EffectEntitiesAndEvents) {
  Run(Find("playfx"), player_);
  const gentity *fx = TempEvent(EV_PLAY_FX);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->s.eventParm, 1);
  // A pitch of 270 degrees is the same as -90, and negative pitch looks up.
  EXPECT_EQ(fx->s.lerp.apos.trBase[0], 270.0f) << "no forward points straight up";

  Run(Find("looped"), player_);
  const gentity *looped = Stored();
  ASSERT_NE(looped, nullptr);
  EXPECT_EQ(looped->s.eType, ET_LOOP_FX);
  // The neighbouring row with 0.0004 seconds would round to 0 ms, and a period of 0 is refused
  // with an error.
  EXPECT_EQ(looped->s.lerp.u.loopFx.period, 1) << "0.6 ms rounds to 1";
  EXPECT_EQ(looped->s.lerp.u.loopFx.cullDist, 500.0f);
  EXPECT_EQ(looped->currentOrigin[0], 1.5f) << "a looped effect keeps its origin";

  Run(Find("spawnfx"), player_);
  const gentity *spawned = Stored();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(spawned->s.eType, ET_FX);
  // The origin is cut toward zero: 10.7 gives 10, and -3.2 gives -3 where rounding down would give
  // -4.
  EXPECT_EQ(spawned->currentOrigin[0], 10.0f);
  EXPECT_EQ(spawned->currentOrigin[1], -3.0f);
  EXPECT_EQ(spawned->currentOrigin[2], 5.0f);
  EXPECT_EQ(spawned->s.time2, 0) << "not started";
  EXPECT_TRUE(spawned->svFlags & SVF_SEND_ALL);

  // The level time is far from the 12.5 seconds that the row passes, so a start time wrongly added
  // to it would show as 52500.
  level.time = 40000;
  Run(Find("triggerfx"), player_);
  EXPECT_EQ(Stored()->s.time2, 12500) << "the start time is absolute";

  Run(Find("grenade"), player_);
  const gentity *grenade = TempEvent(EV_GRENADE_EXPLODE);
  ASSERT_NE(grenade, nullptr);
  EXPECT_EQ(grenade->s.eventParm, 5) << "the table's straight-up entry";
  // The row explodes at height 10; the event is placed one unit higher.
  EXPECT_EQ(grenade->currentOrigin[2], 11.0f);
}

// One event field carries either the means of death or a weapon index, and weaponModel tells
// which: 0 for the means, 1 for the weapon.
TEST_F(LevelBuiltins, ObituariesNameTheMeansOrTheWeapon) {
  Run(Find("obituary means"), player_);
  const gentity *ev = TempEvent(EV_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->s.weaponModel, 0);
  EXPECT_EQ(ev->s.attackerEntityNum, 1);
  EXPECT_TRUE(ev->svFlags & SVF_SEND_ALL);
  const int headShot = ev->s.eventParm;
  // Takes the first event out of use by hand, so that the next search can't return it again in
  // place of the weapon's event.
  const_cast<gentity *>(ev)->inuse = 0;
  Run(Find("obituary weapon"), player_);
  ev = TempEvent(EV_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->s.weaponModel, 1);
  EXPECT_EQ(ev->s.eventParm, G_GetWeaponIndexForName("defaultweapon_mp"));
  // This is the number that the "world" row logs as worldentnumber().
  EXPECT_EQ(ev->s.attackerEntityNum, 1022) << "no attacker entity: the world";
  EXPECT_NE(headShot, ev->s.eventParm);
}

// The row tests the player's own place and a point 200 units away. A living player gives "1|0";
// once dead, the player no longer blocks the first point either.
TEST_F(LevelBuiltins, ADeadPlayerDoesNotTelefrag) {
  player_->client->ps.pm_type = PM_DEAD;
  EXPECT_EQ(Run(Find("telefrag"), player_).first, "0|0");
}

// A parked vehicle where the point would land telefrags like a living player; a plain solid
// entity of the same contents does not.
TEST_F(LevelBuiltins, AParkedVehicleTelefragsAndAPlainEntityDoesNot) {
  // The player is made dead, so that an entity's own effect is all that can turn a result to 1.
  player_->client->ps.pm_type = PM_DEAD;
  gentity *parked = G_Spawn();
  Vec3Set(parked->mins, -40, -40, 0);
  Vec3Set(parked->maxs, 40, 40, 60);
  // The row's second point is 200 units along x from the player, so the vehicle's box stands
  // around that point and clear of the first.
  const float place[3] = {player_->currentOrigin[0] + 200, player_->currentOrigin[1], player_->currentOrigin[2]};
  G_SetOrigin(parked, place);
  parked->contents = 0x800000;
  parked->s.eType = ET_VEHICLE;
  SV_LinkEntity(parked);
  EXPECT_EQ(Run(Find("telefrag"), player_).first, "0|1");
  // Only the entity type changes; box, place and contents stay the same, so the type alone decides
  // the result. It is linked again after the change.
  parked->s.eType = ET_GENERAL;
  SV_LinkEntity(parked);
  EXPECT_EQ(Run(Find("telefrag"), player_).first, "0|0");
  G_FreeEntity(parked);
}

// The row passes a text with a percent sign and then the same 500 characters three times, so that
// the joined line has to stop between two arguments.
TEST_F(LevelBuiltins, LogPrintJoinsBelowTheLimitAndKeepsPercentSigns) {
  Run(Find("log"), player_);
  // The game is stopped before the file is read, so the log is closed and complete.
  StopGame(1);
  std::string text;
  // The log is searched for by name anywhere below the sandbox root, so the test doesn't depend on
  // the folder the game writes to.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(box_.root))
    if (entry.path().filename() == "cases.log") {
      std::ifstream in(entry.path());
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  const size_t at = text.find("100%s ");
  ASSERT_NE(at, std::string::npos) << text;
  // The line has no newline of its own: the next log line follows it directly.
  EXPECT_EQ(text.substr(at, 1006), "100%s " + std::string(1000, 'x'));
  // With the third argument the line would have 1506 characters. An argument that doesn't fit is
  // dropped whole, so no part of it follows.
  EXPECT_NE(text[at + 1006], 'x') << "the third 500 would reach 1024: it and the rest are left out";
}

}  // namespace
