// Damage and death through a test game type: its damage callbacks keep self and every parameter
// by position, and a watcher (started through the last-stand callback, which damage never runs)
// logs the "damage", "death" and "flashbang" notifies an entity hears. The room has a low wall so
// radius damage meets cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/model_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

using Values = std::vector<std::string>;
// Every script value the fixture reads or interns belongs to this server instance, the one
// GameStartTest runs its scripts on.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// The first three constants are means of death for G_Damage. Script hears them as MOD_MELEE,
// MOD_RIFLE_BULLET and MOD_GRENADE_SPLASH, and the expected texts below depend on those pairs.
constexpr int kMelee = 7;
constexpr int kRifleBullet = 2;
constexpr int kGrenadeSplash = 4;
// Hit locations, numbered as G_Damage takes them. In SetUp's rifle they match the keys locHead,
// locGun and locTorsoUpper.
constexpr int kHead = 2;
constexpr int kGun = 18;
constexpr int kTorsoUpper = 4;

// Each recording callback hands self and its parameters to record(), which keeps just the latest
// call in level.args and counts calls in level.bycount. Callbacks with fewer than 13 parameters
// leave the last elements undefined. The three watcher threads loop forever, so one Watch call per
// entity is enough; a second would log every notify twice.
const char kCallbacks[] = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) { record( "PlayerDamage", self, a, b, c, d, e, f, g, h, i, j ); }
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) { record( "PlayerKilled", self, a, b, c, d, e, f, g, h, i ); }
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) { record( "ActorDamage", self, a, b, c, d, e, f, g, h, i, j ); }
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) { record( "VehicleDamage", self, a, b, c, d, e, f, g, h, i, j, k, l, m ); }
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) { record( "VehicleRadiusDamage", self, a, b, c, d, e, f, g, h, i, j, k, l, m ); }
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) { self thread onDamage(); self thread onDeath(); self thread onFlash(); }

record( name, self_, a, b, c, d, e, f, g, h, i, j, k, l, m )
{
	level.callback = name;
	if ( !isdefined( level.bycount ) )
		level.bycount = 0;
	level.bycount++;
	level.args = [];
	level.args[ 0 ] = self_;
	level.args[ 1 ] = a;
	level.args[ 2 ] = b;
	level.args[ 3 ] = c;
	level.args[ 4 ] = d;
	level.args[ 5 ] = e;
	level.args[ 6 ] = f;
	level.args[ 7 ] = g;
	level.args[ 8 ] = h;
	level.args[ 9 ] = i;
	level.args[ 10 ] = j;
	level.args[ 11 ] = k;
	level.args[ 12 ] = l;
	level.args[ 13 ] = m;
}

onDamage()
{
	for ( ;; )
	{
		self waittill( "damage", amount, attacker, dir, point, mod, model, tag, part, flags );
		log( "damage " + amount + " " + attacker.classname + " " + dir + " " + point + " " + mod + " [" + model + "][" + tag + "][" + part + "] " + flags );
	}
}

onDeath()
{
	for ( ;; )
	{
		self waittill( "death", attacker );
		log( "death " + attacker.classname );
	}
}

onFlash()
{
	for ( ;; )
	{
		self waittill( "flashbang", scale, facing, attacker, team );
		log( "flashbang " + scale + " " + facing + " " + isdefined( attacker ) + " " + team );
	}
}

log( text )
{
	if ( !isdefined( level.all ) )
		level.all = [];
	level.all[ level.all.size ] = text;
}
)";

// The room with a wall 40 high across x 150..160, between an explosion at x 100 and a player at
// x 200.
mapwriter::MapDescription CoverRoom() {
  mapwriter::MapDescription d = fixtures::GameStartRoom();
  // The wall also runs from y -100 to 100, so a straight line along y 0 has to pass over its top
  // at z 40 to reach the far side.
  d.world.push_back({{150, -100, 0}, {160, 100, 40}, 0, {}});
  return d;
}

// Fixture that starts a real map and game, then builds players and boxes by hand. Recorded() and
// Logged() each return what is new since their own last read, so a test that skips a read finds
// the leftovers in its next one.
class Damage : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    // The rifle's multipliers are chosen to tell the rounding rules apart: 40 to the head gives
    // 120, 40 to the torso stays 40, and 3 to the gun gives 1.5, which ends as 1.
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts(
        {{"maps/mp/gametypes/_callbacksetup.gsc", kCallbacks},
         {"weapons/mp/fixture_rifle_mp", fixtures::WeaponFileText(fixtures::RifleKeys(
                                             {{"locHead", "3"}, {"locTorsoUpper", "1"}, {"locGun", "0.5"}}))}});
    members.push_back(MapMember("mp_gstest", CoverRoom()));
    // The rig's files go into the same archive as the map, so Animate can later load the model by
    // the name "rig".
    for (const auto &[path, bytes] : modelwriter::ModelFiles("rig", fixtures::ThreeBoneRig("rig")))
      members.push_back({path, std::string(bytes.begin(), bytes.end())});
    StartFiles(members);
    LoadMap("mp_gstest");
    ASSERT_EQ(StartGame(), "");
    level.initializing = 1;
    rifle_ = G_GetWeaponIndexForName("fixture_rifle_mp");
    level.initializing = 0;
    // Index 0 must be ruled out, because the tests pass weapon 0 to get the table's multipliers. A
    // rifle at 0 would make the two kinds of case the same.
    ASSERT_GT(rifle_, 0);
  }

  void TearDown() override {
    for (int n : animated_) Com_SafeServerDObjFree(n);
    // These fields may point at 16-byte static buffers rather than real actors or vehicles, so
    // they are cleared before the base class takes the game down.
    for (gentity &ent : g_entities) ent.actor = nullptr, ent.vehicle = nullptr;
    // The tests put players in slots 0 to 2 alone; a test that uses a higher slot must widen this
    // loop.
    for (int n = 0; n < 3; ++n) g_entities[n].client = nullptr;
    GameStartTest::TearDown();
  }

  // A connected, living player in slot n at the origin, linked.
  gentity *Player(int n, float x, float y, int team = TEAM_FREE) {
    gentity *ent = &g_entities[n];
    // The whole client is reset, so calling Player again on the same slot drops what an earlier
    // case left there, such as noclip, pm_type or view angles.
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    // The client pointer is set on both sides of G_InitGentity, so the player has it during the
    // call and after it, whether or not the call clears the field.
    ent->client = &g_clients[n];
    ent->classname = Scr_InternString("player", kInst, 0);
    gclient_t *client = ent->client;
    client->connected = CON_CONNECTED;
    client->sess.sessionTeam = team;
    client->ps.viewHeightCurrent = 60.0f;
    Vec3Set(client->ps.origin, x, y, 0.0f);
    Vec3Set(ent->currentOrigin, x, y, 0.0f);
    // The box is 30 wide and 70 high and stands on the origin, so the origin is at the player's
    // feet. Distances worked out in the radius and flashbang tests start from that point.
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    ent->canDamage = 1;
    ent->health = 100;
    // Linking comes last because it places the entity by the origin, bounds and contents set
    // above. A later change to those needs another link before traces see it.
    SV_LinkEntity(ent);
    return ent;
  }

  // A plain damageable box entity at the point, linked.
  gentity *Box(float x, float y, float z, int health = 100) {
    // Unlike a player, a box takes whatever slot G_Spawn gives it. Its origin is its centre, so a
    // box at z 16 reaches from 8 to 24.
    gentity *ent = G_Spawn();
    ent->classname = Scr_InternString("script_origin", kInst, 0);
    Vec3Set(ent->currentOrigin, x, y, z);
    Vec3Set(ent->mins, -8, -8, -8);
    Vec3Set(ent->maxs, 8, 8, 8);
    ent->contents = 1;
    ent->canDamage = 1;
    ent->health = health;
    SV_LinkEntity(ent);
    return ent;
  }

  // The entity gets an animated model (a player dies only with one).
  void Animate(gentity *ent) {
    const int n = static_cast<int>(ent - g_entities);
    const dobj_model_entry_t entry{XModelFindOrLoad("rig", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
    // The object is filed under the entity number. A failed assertion here leaves this helper but
    // not the calling test.
    ASSERT_NE(Com_ServerDObjCreate(n, &entry, 1, nullptr), nullptr);
    // A test may animate the same slot several times, so a number can be listed more than once and
    // TearDown then frees it as often.
    animated_.push_back(n);
  }

  // The arguments are dummies, since the callback ignores them and just starts the three listener
  // threads on the entity. It has to run before the hit, because a notify sent with no thread
  // waiting is lost.
  static void Watch(gentity *ent) { GScr_RunPlayerLastStandCallback(ent, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0); }

  static std::string Text(scr_value_t v) { return fixtures::ScriptValueText(v, false); }

  // The last callback and its self and parameters (count of them); cleared after reading.
  std::vector<std::string> Recorded(int count) {
    // The counter tells a new call from an old one, even when both have equal parameters. Before
    // the first call level.bycount is undefined and counts as 0, which matches the initial calls_.
    // With nothing new the result is one empty string, so tests can check element 0 without
    // testing the size. If several calls came since the last read, just the last is seen.
    const scr_value_t calls = LevelField("bycount");
    const int now = calls.type == SCR_TYPE_INT ? calls.u.intValue : 0;
    if (now == calls_) return {""};
    calls_ = now;
    std::vector<std::string> out{StringOf(LevelField("callback"))};
    const scr_value_t args = LevelField("args");
    if (args.type == SCR_TYPE_OBJECT)
      for (int i = 0; i <= count; ++i) {
        // Element 0 of level.args is self, so the loop runs to count inclusive. With the name in
        // front the result has count + 2 entries: Recorded(10) returns 12.
        const unsigned int index = Scr_FindArrayIndex(kInst, args.u.pointerValue, i);
        out.push_back(index ? Text(Scr_GetVariableValue(kInst, index)) : "undefined");
      }
    return out;
  }

  // The notifies heard since the last call (level.all; level.bycount counts the callbacks: names the
  // fixture keeps for tests).
  std::vector<std::string> Logged() {
    // The notifies wake the waiting threads, but the log lines exist only once those threads have
    // run, so they are run here before level.all is read.
    Scr_RunDueThreadsProfiled(kInst);
    std::vector<std::string> out;
    const scr_value_t log = LevelField("all");
    if (log.type != SCR_TYPE_OBJECT) return out;
    // The script never empties level.all, so the walk starts at 0 and skips the seen_ entries
    // already returned. After a first read of one line seen_ is 1, and the next read begins at
    // element 1.
    for (int i = 0;; ++i) {
      const unsigned int index = Scr_FindArrayIndex(kInst, log.u.pointerValue, i);
      if (!index) break;
      if (i >= seen_) out.push_back(StringOf(Scr_GetVariableValue(kInst, index)));
    }
    seen_ += static_cast<int>(out.size());
    return out;
  }

  // One hit can send both "damage" and "death", each heard by its own thread. Sorting keeps the
  // tests from depending on which thread logs first.
  static Values Sorted(Values v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  // Builds the same text that ScriptValueText gives for an entity, from its index in g_entities.
  static std::string Ent(const gentity *ent) { return "ent" + std::to_string(ent - g_entities); }

  int rifle_ = 0;
  int seen_ = 0;
  int calls_ = 0;
  std::vector<int> animated_;
};

TEST_F(Damage, APlayerHitGoesToTheCallbackScaledByHitLocation) {
  gentity *victim = Player(0, 0, 0);
  gentity *shooter = Player(1, 100, 0);
  const float point[3] = {1, 2, 3};
  const float dir[3] = {1, 0, 0};
  struct Case {
    const char *what;
    int damage, meansOfDeath, weapon, hitLoc;
    const char *expected;
  } cases[] = {
      {"a bullet weapon's own multiplier", 40, kRifleBullet, rifle_, kHead, "120"},
      {"its own torso multiplier", 40, kRifleBullet, rifle_, kTorsoUpper, "40"},
      {"the table's multiplier without a bullet weapon", 40, kGrenadeSplash, 0, kHead, "60"},
      {"the gun by a non-bullet weapon keeps one point", 40, kGrenadeSplash, 0, kGun, "1"},
      {"melee ignores the multipliers", 40, kMelee, rifle_, kHead, "40"},
      {"a fraction truncated", 3, kRifleBullet, rifle_, kGun, "1"},
      // A script's damage at the int's end is past it as a float: it was converted undefined, and
      // as the int's least it hurt for 1.
      {"the int's end by a multiplier of one", INT_MAX, kRifleBullet, rifle_, kTorsoUpper, "2147483647"},
      {"the int's end by a head shot", INT_MAX, kRifleBullet, rifle_, kHead, "2147483647"},
  };
  // The table gives the gun a multiplier of 0, yet the hit still reports one point: scaling may
  // shrink a player's damage but does not cancel it. The head shot with INT_MAX would be three
  // times the int's range and is held at its end.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_Damage(victim, shooter, shooter, dir, point, c.damage, 0x8, c.meansOfDeath, c.weapon, c.hitLoc, 0, 0, 25);
    // Positions in the result: 1 is self, 2 the inflictor, 3 the attacker, 4 the damage, 5 the
    // flags, 6 the means of death, 7 the weapon, 8 the point, 9 the direction, 10 the hit location
    // and 11 the time offset.
    const Values got = Recorded(10);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0], "PlayerDamage");
    EXPECT_EQ(got[1], Ent(victim));
    EXPECT_EQ(got[4], c.expected);
    EXPECT_EQ(got[11], "25");
  }
  // Weapon -1 comes from the inflictor: the shooter's weapon in hand.
  shooter->client->ps.weapon = rifle_;
  G_Damage(victim, shooter, shooter, dir, point, 10, 0x8, kRifleBullet, -1, kHead, 0, 0, 0);
  EXPECT_EQ(Recorded(10), (Values{"PlayerDamage", Ent(victim), Ent(shooter), Ent(shooter), "30", "8",
                                  "MOD_RIFLE_BULLET", "fixture_rifle_mp", "(1 2 3)", "(1 0 0)", "head", "0"}));
  EXPECT_EQ(victim->health, 100) << "the callback, not the game, applies a player's damage";
}

// A hard landing takes its share of the most health, a tenth more for a full fall; a script's most
// health near the int's end takes the int's end (the fall's damage past it converted undefined, and
// as the int's least reached no callback).
TEST_F(Damage, AHardLandingHurtsByItsShareOfTheMostHealth) {
  // The event's parameter is a percentage of the most health: 50 of 100 gives 50, while 100 gives
  // 100 and a tenth more, 110. INT_MAX becomes 2147483648 as a float, so its half is 1073741824,
  // one more than integer division would give.
  const struct {
    const char *what;
    int maxHealth, parm;
    const char *expected;
  } cases[] = {
      {"half a fall", 100, 50, "50"},
      {"a full fall", 100, 100, "110"},
      {"half a fall of the int's most", INT_MAX, 50, "1073741824"},
      {"a full fall of the int's most", INT_MAX, 100, "2147483647"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *victim = Player(0, 0, 0);
    player_state_t &ps = victim->client->ps;
    ps.otherFlags |= 0x4;  // in the world, as a frame's end leaves a player: the think keeps him a player
    victim->client->maxhealth = c.maxHealth;
    ps.stats[STAT_MAX_HEALTH] = c.maxHealth;
    // Events sit in a ring of four slots picked by the low two bits of the sequence. Event and
    // parameter are written to the current slot before the sequence moves on, so the think finds
    // exactly one new event.
    ps.events[ps.eventSequence & 3] = 130;
    ps.eventParms[ps.eventSequence & 3] = c.parm;
    ps.eventSequence = (ps.eventSequence + 1) & 0xff;
    // Time advances in each case and the command carries the new time, so the think never gets a
    // command as old as the one before.
    level.time += 50;
    usercmd_t cmd{};
    cmd.serverTime = level.time;
    ClientThink_real(victim, &cmd);
    const Values got = Recorded(10);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0], "PlayerDamage");
    EXPECT_EQ(got[4], c.expected);
    EXPECT_EQ(got[6], "MOD_FALLING");
  }
}

TEST_F(Damage, APlayerWhoCannotBeHurtGetsNoCallback) {
  gentity *victim = Player(0, 0, 0);
  struct Case {
    const char *what;
    // Each case spoils one condition on an otherwise hurtable player. The lambdas capture nothing,
    // which lets them convert to this plain function pointer.
    void (*set)(gentity *);
    int damage;
  } cases[] = {
      {"no damage taken", [](gentity *e) { e->canDamage = 0; }, 10},
      {"below one point", [](gentity *) {}, 0},
      {"noclip", [](gentity *e) { e->client->noclip = 1; }, 10},
      {"ufo", [](gentity *e) { e->client->ufo = 1; }, 10},
      {"connecting", [](gentity *e) { e->client->connected = CON_CONNECTING; }, 10},
      {"dead", [](gentity *e) { e->client->ps.pm_type = 8; }, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh player each time undoes the previous case's change; otherwise one blocked case would
    // hide whether the next one blocks by itself.
    victim = Player(0, 0, 0);
    c.set(victim);
    // Zero damage gives a player no callback at all, while a plain entity hit for 0 loses one
    // point, as a later test shows.
    G_Damage(victim, nullptr, nullptr, nullptr, nullptr, c.damage, 0, 0, 0, 0, 0);
    EXPECT_EQ(Recorded(0)[0], "");
  }
}

TEST_F(Damage, ActorsAndVehiclesGoToTheirCallbacks) {
  // The buffers stand for an actor and a vehicle whose contents these paths do not need; what
  // matters is that the pointers are not null.
  static char actorRecord[16], vehicleRecord[16];
  gentity *actor = Box(0, 0, 16);
  actor->actor = reinterpret_cast<actor_t *>(actorRecord);
  gentity *vehicle = Box(0, 100, 16);
  vehicle->vehicle = reinterpret_cast<scr_vehicle_t *>(vehicleRecord);
  gentity *attacker = Box(0, -100, 16);
  // With weapon -1 an inflictor that is no player supplies the weapon from its entity state, so
  // the rifle's head multiplier turns 10 into 30.
  attacker->s.weapon = rifle_;
  const float dir[3] = {0, 0, -1};
  G_Damage(actor, attacker, attacker, dir, nullptr, 10, 2, kRifleBullet, -1, kHead, 0, 0, 5);
  EXPECT_EQ(Recorded(10), (Values{"ActorDamage", Ent(actor), Ent(attacker), Ent(attacker), "30", "2",
                                  "MOD_RIFLE_BULLET", "fixture_rifle_mp", "undefined", "(0 0 -1)", "head", "5"}));
  // No multiplier for vehicles; model index and part name passed on.
  const uint16_t part = Scr_InternString("tag_wheel", kInst, 0);
  // There is no inflictor here, yet weapon -1 still resolves to the rifle, which the attacker
  // carries.
  G_Damage(vehicle, nullptr, attacker, dir, nullptr, 10, 2, kRifleBullet, -1, kHead, 2, part, 7);
  EXPECT_EQ(Recorded(13),
            (Values{"VehicleDamage", Ent(vehicle), "undefined", Ent(attacker), "10", "2", "MOD_RIFLE_BULLET",
                    "fixture_rifle_mp", "undefined", "(0 0 -1)", "head", "0", "7", "2", std::to_string(part)}));
  vehicle->health = 0;
  G_Damage(vehicle, nullptr, attacker, dir, nullptr, 10, 2, kRifleBullet, -1, kHead, 0, 0, 0);
  EXPECT_EQ(Recorded(0)[0], "") << "a wrecked vehicle takes no more damage";
  EXPECT_EQ(actor->health, 100);
}

TEST_F(Damage, APlainEntityLosesHealthAndHearsDamageAndDeath) {
  gentity *ent = Box(0, 0, 16);
  Watch(ent);
  const float dir[3] = {0, 0, -4};
  const float point[3] = {1, 2, 3};
  G_Damage(ent, nullptr, nullptr, dir, point, 30, 0x4, kRifleBullet, 0, 0, 0);
  EXPECT_EQ(ent->health, 70);
  EXPECT_EQ(Logged(), (Values{"damage 30 worldspawn (0, 0, -4) (1, 2, 3) MOD_RIFLE_BULLET [][][] 4"}));
  // A missing direction and point are zero vectors, never a null read.
  G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 0, 0, kMelee, 0, 0, 0);
  EXPECT_EQ(ent->health, 69) << "damage below one point is one";
  EXPECT_EQ(Logged(), (Values{"damage 1 worldspawn (0, 0, 0) (0, 0, 0) MOD_MELEE [][][] 0"}));
  // 69 less 5000 would be -4931, so the floor applies. The notify still reports the full 5000, not
  // the health actually lost.
  G_Damage(ent, nullptr, nullptr, dir, nullptr, 5000, 0, 15, 0, 0, 0);
  EXPECT_EQ(ent->health, -999) << "health stops at -999";
  EXPECT_EQ(Sorted(Logged()),
            (Values{"damage 5000 worldspawn (0, 0, -4) (0, 0, 0) MOD_EXPLOSIVE [][][] 0", "death worldspawn"}));
}

// Health and damage near the int's ends (a script's, a weapon file's): the health is held, so a
// dead entity stays dead and a demigod keeps one point.
TEST_F(Damage, HealthAndDamageAtTheIntsEndsDoNotWrap) {
  // Without the limits these subtractions leave the int's range: -999 less INT_MAX is -2147484646,
  // and INT_MIN less 1 is also too low. Wrapped round, either would bring a dead entity back with
  // huge health.
  const struct {
    const char *what;
    int flags, health, damage, healthAfter;
  } cases[] = {
      {"dead stays dead", 0, -999, INT_MAX, -999},
      {"a script's least health", 0, INT_MIN, 1, -999},
      {"demigod below none", FL_DEMIGOD, -999, INT_MAX, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = Box(0, 0, 16, 100);
    ent->health = c.health;
    ent->flags = c.flags;
    G_Damage(ent, nullptr, nullptr, nullptr, nullptr, c.damage, 0, 0, 0, 0, 0);
    EXPECT_EQ(ent->health, c.healthAfter);
    G_FreeEntity(ent);
  }
}

TEST_F(Damage, GodAndDemigodFlagsAndNoDamageFlag) {
  struct Case {
    const char *what;
    int flags, canDamage, health, damage, healthAfter;
    // A demigod's damage is cut to what leaves one point, and the notify reports the cut value: 50
    // against 30 health is heard as 29, and against 1 health as 0. God mode and canDamage 0 send
    // no notify at all.
    Values heard;
  } cases[] = {
      {"god takes nothing", FL_GOD, 1, 50, 20, 50, {}},
      {"demigod stops at one",
       FL_DEMIGOD,
       1,
       30,
       50,
       1,
       {"damage 29 worldspawn (0, 0, 0) (0, 0, 0) MOD_UNKNOWN [][][] 0"}},
      {"demigod at one keeps it",
       FL_DEMIGOD,
       1,
       1,
       50,
       1,
       {"damage 0 worldspawn (0, 0, 0) (0, 0, 0) MOD_UNKNOWN [][][] 0"}},
      {"no damage taken", 0, 0, 50, 20, 50, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *ent = Box(0, 0, 16, c.health);
    ent->flags = c.flags;
    ent->canDamage = static_cast<uint8_t>(c.canDamage);
    Watch(ent);
    G_Damage(ent, nullptr, nullptr, nullptr, nullptr, c.damage, 0, 0, 0, 0, 0);
    EXPECT_EQ(ent->health, c.healthAfter);
    EXPECT_EQ(Logged(), c.heard);
    // Freed so that the next case's box does not share the spot with this one. The listener
    // threads belong to the entity, so every new box needs its own Watch.
    G_FreeEntity(ent);
  }
}

TEST_F(Damage, TheHitLocationScaleReadsTheWeaponOrTheTable) {
  // The rifle answers from its own keys and weapon 0 from the table. These are the factors behind
  // the results of the player hit test, such as 40 by 1.5 giving 60.
  EXPECT_EQ(G_HitLocationDamageScale(rifle_, kHead), 3.0f);
  EXPECT_EQ(G_HitLocationDamageScale(rifle_, kGun), 0.5f);
  EXPECT_EQ(G_HitLocationDamageScale(0, kHead), 1.5f);
  EXPECT_EQ(G_HitLocationDamageScale(0, kGun), 0.0f);
  EXPECT_EQ(G_HitLocationDamageScale(0, kTorsoUpper), 1.0f);
}

TEST_F(Damage, TheWeaponOfAnEntity) {
  gentity *player = Player(0, 0, 0);
  gentity *turret = Box(0, 50, 16);
  turret->s.weapon = 5;
  // Each step adds state without removing the earlier one, so the test also fixes the order of
  // precedence: a turret in use comes before a held grenade, and that before the weapon in hand.
  player_state_t &ps = player->client->ps;
  ps.weapon = rifle_;
  ps.offHandIndex = 9;
  ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
  EXPECT_EQ(G_WeaponOfEntity(player), rifle_);
  ps.weapFlags = 0x2;
  EXPECT_EQ(G_WeaponOfEntity(player), 9) << "a held grenade";
  ps.eFlags = 0x300;
  ps.viewlocked_entNum = static_cast<int>(turret - g_entities);
  EXPECT_EQ(G_WeaponOfEntity(player), 5) << "a turret's weapon";
  EXPECT_EQ(G_WeaponOfEntity(turret), 5);
}

TEST_F(Damage, RadiusDamageBehindCover) {
  const float origin[3] = {100, 0, 30};
  gentity *attacker = Player(1, -300, 0, TEAM_AXIS);
  gentity *victim = Player(0, 200, 0, TEAM_ALLIES);
  // Two of five points (the high ones) clear the 40 high wall: two thirds of the points.
  EXPECT_FLOAT_EQ(G_CanRadiusDamage(victim, nullptr, origin, -1.0f, nullptr, 0x802013), 2 * 0.33333334f);
  // The return value says whether an enemy was hit; the attacker and the victim are on different
  // teams here. The attacker stands 400 away, outside the radius of 256, and so does not replace
  // the victim's record with his own.
  EXPECT_EQ(G_RadiusDamage(origin, attacker, attacker, 200, 100, 256, -1.0f, nullptr, nullptr, kGrenadeSplash, 0), 1);
  // 104.4 away of 256: 100 + 100 × (1 − 104.4/256) = 159.2; two thirds truncated.
  const Values got = Recorded(11);
  // Eleven parameters are asked of a callback that has ten, so the last entry is "undefined" and
  // the size is 13.
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[0], "PlayerDamage");
  // The distance runs to the player's origin at his feet, the root of 100² + 30², not to the near
  // side of his box. Cover then scales the points: 159.2 by two thirds is 106.1.
  EXPECT_EQ(got[4], "106");
  EXPECT_EQ(got[5], "5");
  EXPECT_EQ(got[8], "(100 0 30)");
  // The victim's origin less the blast's is (100, 0, -30), and the added 24 makes the height -6.
  // The vector is passed on without being normalized.
  EXPECT_EQ(got[9], "(100 0 -6)") << "toward the victim, 24 up";
  // Any other entity behind the same wall but with its top above it takes the full points.
  gentity *box = Box(200, 0, 38);
  EXPECT_EQ(G_CanRadiusDamage(box, nullptr, origin, -1.0f, nullptr, 0x802013), 1.0f);
  gentity *hidden = Box(180, 0, 8);
  EXPECT_EQ(G_CanRadiusDamage(hidden, nullptr, origin, -1.0f, nullptr, 0x802013), 0.0f);
  // In the open every point of a player is clear.
  gentity *open = Player(0, 0, 100);
  EXPECT_EQ(G_CanRadiusDamage(open, nullptr, origin, -1.0f, nullptr, 0x802013), 1.0f);
  // The cone: pointing away skips every point.
  const float away[3] = {0, -1, 0};
  // From the blast the player lies toward (-0.71, 0.71), which gives -0.71 against the cone's
  // direction, below the bound of 0.5. The -1 in the other calls leaves the cone open.
  EXPECT_EQ(G_CanRadiusDamage(open, nullptr, origin, 0.5f, away, 0x802013), 0.0f);
}

TEST_F(Damage, RadiusDamageRules) {
  const float origin[3] = {-200, 0, 30};
  // The attacker stands about 488 from the blast, beyond the largest radius used here, so no
  // record can come from him hurting himself.
  gentity *attacker = Player(1, -480, 400, TEAM_AXIS);
  gentity *friendPlayer = Player(0, -200, 100, TEAM_AXIS);
  // No attacker: nothing at all.
  EXPECT_EQ(G_RadiusDamage(origin, nullptr, nullptr, 200, 100, 256, -1.0f, nullptr, nullptr, kGrenadeSplash, 0), 0);
  EXPECT_EQ(Recorded(0)[0], "");
  // A team mate is hurt but does not count as an enemy hit.
  EXPECT_EQ(G_RadiusDamage(origin, attacker, attacker, 200, 100, 256, -1.0f, nullptr, nullptr, kGrenadeSplash, 0), 0);
  EXPECT_EQ(Recorded(0)[1], Ent(friendPlayer));
  // Out of reach.
  EXPECT_EQ(G_RadiusDamage(origin, attacker, attacker, 200, 100, 50, -1.0f, nullptr, nullptr, kGrenadeSplash, 0), 0);
  EXPECT_EQ(Recorded(0)[0], "");
  // The ignored entity, and players while they ignore radius damage.
  G_RadiusDamage(origin, attacker, attacker, 200, 100, 256, -1.0f, nullptr, friendPlayer, kGrenadeSplash, 0);
  EXPECT_EQ(Recorded(0)[0], "");
  level.playersIgnoreRadiusDamage = 1;
  G_RadiusDamage(origin, attacker, attacker, 200, 100, 256, -1.0f, nullptr, nullptr, kGrenadeSplash, 0);
  // Reset right after the one blast it is meant for, since the blasts that follow rely on radius
  // damage working again.
  level.playersIgnoreRadiusDamage = 0;
  EXPECT_EQ(Recorded(0)[0], "");
  // A vehicle gets the radius callback and nothing else.
  static char vehicleRecord[16];
  // Takes the team mate out of the coming blasts. Recorded keeps only the last call, so his
  // callback could otherwise hide the vehicle's.
  friendPlayer->canDamage = 0;
  gentity *vehicle = Box(-200, -50, 30);
  vehicle->vehicle = reinterpret_cast<scr_vehicle_t *>(vehicleRecord);
  G_RadiusDamage(origin, attacker, attacker, 200, 100, 100, -1.0f, nullptr, nullptr, kGrenadeSplash, 0);
  // The vehicle is 50 from the blast with a radius of 100: 100 + 100 × (1 − 50/100) = 150. The
  // script also gets the inner and outer damage, the radius and the cone, so it can work out its
  // own result.
  EXPECT_EQ(Recorded(13),
            (Values{"VehicleRadiusDamage", Ent(vehicle), Ent(attacker), Ent(attacker), "150", "200f", "100f", "5",
                    "MOD_GRENADE_SPLASH", "none", "(-200 0 30)", "100f", "-1f", "undefined", "0"}));
  EXPECT_EQ(vehicle->health, 100);
  // A radius below one acts as one.
  gentity *box = Box(-200, 0, 30);
  vehicle->canDamage = 0;
  // The blast is at the box's own centre, so the distance is 0 and the full inner damage of 50
  // applies. With the radius left at 0 the share of the distance would be 0 divided by 0.
  G_RadiusDamage(box->currentOrigin, attacker, attacker, 50, 10, 0.0f, -1.0f, nullptr, nullptr, kGrenadeSplash, 0);
  EXPECT_EQ(box->health, 50);
}

// A script's radius damages may be any float: the points are converted within the int's range, so
// a huge blast kills, and a huge negative one or one that is no number hurts nothing (a conversion past the range was
// undefined, and on this machine gave the int's least: no damage at all).
TEST_F(Damage, HugeRadiusDamagesAreHeldAtTheIntsEnds) {
  gentity *attacker = Player(1, -480, 400, TEAM_AXIS);
  struct Case {
    const char *what;
    float damage;
    bool killed;
    const char *vehiclePoints;
  } cases[] = {
      {"past the int", 1e20f, true, "2147483647"},
      {"no number", NAN, false, "0"},
      {"below the int", -1e20f, false, "-2147483648"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *box = Box(600, 0, 30);
    const float origin[3] = {600, 0, 40};
    // Inner and outer damage are equal, so for the finite cases the distance drops out of the
    // formula and the points depend on the conversion alone.
    G_RadiusDamage(origin, attacker, attacker, c.damage, c.damage, 64, -1.0f, nullptr, nullptr, kGrenadeSplash, 0);
    EXPECT_EQ(box->health <= 0, c.killed) << box->health;
    // A killed box may already have been freed by its death, hence the check. It must be gone
    // before the vehicle takes the same place.
    if (box->inuse) G_FreeEntity(box);
    static char vehicleRecord[16];
    gentity *vehicle = Box(600, 0, 30);
    vehicle->vehicle = reinterpret_cast<scr_vehicle_t *>(vehicleRecord);
    G_RadiusDamage(origin, attacker, attacker, c.damage, c.damage, 64, -1.0f, nullptr, nullptr, kGrenadeSplash, 0);
    const Values got = Recorded(13);
    ASSERT_GT(got.size(), 4u);
    // The vehicle's callback receives the converted points as they are, even negative ones, which
    // makes the limits visible; the box shows merely whether it died.
    EXPECT_EQ(got[4], c.vehiclePoints);
    // The buffer is no real vehicle, so the pointer is dropped before the entity is freed.
    vehicle->vehicle = nullptr;
    G_FreeEntity(vehicle);
  }
}

TEST_F(Damage, ADestructibleBelowItsThresholdLosesNothingButHearsTheHit) {
  static char record[16];
  gentity *ent = Box(0, 0, 16, 150);
  ent->destructible = reinterpret_cast<destructible_t *>(record);
  Watch(ent);
  G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 40, 0, kRifleBullet, 0, 0, 0);
  EXPECT_EQ(ent->health, 150);
  EXPECT_EQ(Logged(), (Values{"damage 0 worldspawn (0, 0, 0) (0, 0, 0) MOD_RIFLE_BULLET [][][] 0"}));
  // The bullet was heard as a hit for 0, but melee sends no notify. The splash after it, with flag
  // 1, takes its 40 from the untouched 150.
  G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 40, 0, kMelee, 0, 0, 0);
  EXPECT_EQ(Logged(), Values{}) << "melee does nothing to a destructible";
  G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 40, 1, kGrenadeSplash, 0, 0, 0);
  EXPECT_EQ(ent->health, 110) << "radius damage reaches the entity itself";
  EXPECT_EQ(Logged(), (Values{"damage 40 worldspawn (0, 0, 0) (0, 0, 0) MOD_GRENADE_SPLASH [][][] 1"}));
  // TearDown clears the actor and vehicle pointers but not this one, so the test takes its buffer
  // back itself.
  ent->destructible = nullptr;
}

TEST_F(Damage, AFlashbangTellsPlayersInReachByDistanceAndFacing) {
  gentity *near = Player(0, 20, -80);  // clear of the door in the middle of the room
  gentity *far = Player(1, 300, 0);
  Watch(near);
  Watch(far);
  near->client->ps.viewangles[1] = 45.0f;  // facing the blast
  far->client->ps.viewangles[1] = 0.0f;    // facing away
  const float origin[3] = {100, 0, 60};
  G_FlashbangBlast(origin, 400, 150, nullptr, TEAM_AXIS);
  // Sorting puts the far player first, as "0.7647" comes before "1". His scale falls off between
  // the two radii: 1 − (208.8 − 150) / 250 = 0.7648, cut off in the text compared. The near player
  // is about 128 away, within 150, and keeps 1.
  const Values heard = Sorted(Logged());
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].substr(0, 16), "flashbang 0.7647") << "208.8 away of 150 to 400";
  // After the scale come the facing of 0, the attacker, undefined because the blast was given
  // none, and the team.
  EXPECT_NE(heard[0].find(" 0 axis"), std::string::npos);
  EXPECT_EQ(heard[1].substr(0, 16), "flashbang 1 0.99") << "within the inner radius";
}

TEST_F(Damage, MeansOfDeathAndTeamNames) {
  EXPECT_EQ(Scr_StringIdToText(G_MeansOfDeathString(19), kInst), std::string("MOD_DROWN"));
  // Numbers outside the list on either side give string id 0, no string, instead of reading past
  // the table.
  EXPECT_EQ(G_MeansOfDeathString(20), 0);
  EXPECT_EQ(G_MeansOfDeathString(-1), 0);
}

TEST_F(Damage, PlayerDieRunsTheDeathOfAPlayer) {
  gentity *victim = Player(0, 0, -100);
  gentity *killer = Player(1, 0, 100);
  gentity *spectator = Player(2, 200, 200);
  spectator->client->sess.sessionState = SESS_STATE_SPECTATOR;
  // The spectator follows client 0, the victim, so that the death has a follower to release.
  spectator->client->sess.followClient = 0;
  Watch(victim);
  const float dir[3] = {0, 1, 0};
  // Without an animated model nothing happens.
  player_die(victim, killer, killer, 100, kRifleBullet, rifle_, dir, kHead, 0);
  EXPECT_EQ(victim->client->ps.pm_type, 0);
  EXPECT_EQ(Recorded(0)[0], "");
  Animate(victim);
  // The roll and the sound are set to nonzero values first; otherwise the checks that death clears
  // them would pass without any work done.
  victim->currentAngles[2] = 10.0f;
  victim->s.loopSound = 3;
  player_die(victim, killer, killer, 100, kRifleBullet, rifle_, dir, kHead, 40);
  EXPECT_EQ(Recorded(9), (Values{"PlayerKilled", Ent(victim), Ent(killer), Ent(killer), "100", "MOD_RIFLE_BULLET",
                                 "fixture_rifle_mp", "(0 1 0)", "head", "40", "-1"}));
  EXPECT_EQ(Sorted(Logged()), (Values{"death player"}));
  const player_state_t &ps = victim->client->ps;
  EXPECT_EQ(ps.pm_type, 8);
  EXPECT_EQ(ps.stats[0], 0);
  EXPECT_EQ(ps.stats[1], 90) << "the dead look toward the killer";
  EXPECT_EQ(victim->contents, 0x4000000);
  EXPECT_EQ(victim->maxs[2], 30.0f);
  EXPECT_EQ(victim->currentAngles[2], 0.0f);
  EXPECT_EQ(victim->s.loopSound, 0);
  EXPECT_EQ(victim->health, 0);
  EXPECT_EQ(victim->handler, ENT_HANDLER_CLIENT_DEAD);
  EXPECT_EQ(spectator->client->sess.followClient, -1) << "followers stop following";
  // Dead already: nothing more.
  player_die(victim, killer, killer, 100, kRifleBullet, rifle_, dir, kHead, 40);
  EXPECT_EQ(Recorded(0)[0], "");
}

TEST_F(Damage, PlayerDieCreditsATurretsOwnerAndKeepsALinkedPlayerLinked) {
  gentity *owner = Player(1, 0, 100);
  gentity *turret = Box(100, -100, 16);
  turret->s.eType = ET_MG42;
  // The owner is held through an entity handle, not a plain pointer. player_die follows it from
  // the turret, so the script sees ent1 as the attacker although the turret was passed.
  EntHandle_SetEnt(&turret->ownerNum, owner);
  struct Case {
    const char *what;
    int pmType, otherFlags, pmTypeAfter;
    gentity *attacker;
    const char *credited;
    // The yaw shows which entity the body faces: the owner lies straight along y from the victim
    // and gives 90, the turret along x gives 0. Without an attacker the turret, as inflictor, sets
    // it.
    int deadYaw;
  } cases[] = {
      {"a turret is credited to its owner", 0, 0, 8, turret, "ent1", 90},
      {"a linked player stays linked in death", 1, 0, 9, owner, "ent1", 90},
      {"last stand dies", 6, 0, 8, owner, "ent1", 90},
      {"no attacker: the inflictor's direction", 0, 0, 8, nullptr, "undefined", 0},
      {"a spectator's copy does not die", 0, 0x2, 0, owner, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *victim = Player(0, 0, -100);
    victim->client->ps.pm_type = c.pmType;
    victim->client->ps.otherFlags = c.otherFlags;
    Animate(victim);
    player_die(victim, turret, c.attacker, 50, kRifleBullet, rifle_, nullptr, 0, 0);
    EXPECT_EQ(victim->client->ps.pm_type, c.pmTypeAfter);
    const Values got = Recorded(9);
    // An empty name marks the case in which no death may happen, so there is no record to look
    // into and the remaining checks are skipped.
    if (!c.credited[0]) {
      EXPECT_EQ(got[0], "");
      continue;
    }
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[3], c.credited);
    // The owner stands at yaw 90 from the victim, the turret (the inflictor) at yaw 0.
    EXPECT_EQ(victim->client->ps.stats[1], c.deadYaw);
    EntHandle_SetEnt(&turret->ownerNum, owner);
  }
  // The handle is released before the fixture clears the entities, so the turret does not go on
  // referring to the owner.
  EntHandle_SetEnt(&turret->ownerNum, nullptr);
}

}  // namespace
