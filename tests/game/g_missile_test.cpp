// Missiles and grenades at a game start with test weapons in a room with a deep and a shallow pool:
// launches and fuses, flight, bounce and rest, impacts and their events, fuse explosions, leaving
// the world, guidance, attractors and their script functions, and a grenade thrown by a player
// through the real game frame. Watchers started through the last-stand callback log the notifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/model_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/g_frame_steps.h"
#include "game/g_missile_local.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

using Values = std::vector<std::string>;
using fixtures::WeaponKeys;
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The last-stand callback doubles as a door from C++ into script: its third argument arrives as
// op's code, the first as ent, the sixth as the vector v and the eighth as the number n. Code 0
// starts the watchers as threads on self, 1 to 5 call the attractor functions. Watchers with a for
// loop report each notify, the others only the first. Texts are appended to level.all, whose
// indexes run from 0 without gaps, and Logged relies on that.
const char kCallbacks[] = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) {}
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) { self op( c, a, f, h ); }

op( code, ent, v, n )
{
	level.opresult = undefined;
	if ( code == 0 )
	{
		self thread onDamage();
		self thread onDeath();
		self thread onExplode();
		self thread onFire();
		self thread onLauncherFire();
		self thread onDanger();
		self thread onImpact();
		self thread onSticky();
		self thread onFlash();
		self thread onStuck();
		return;
	}
	if ( code == 1 )
		level.opresult = missile_createattractorent( ent, v[ 0 ], v[ 1 ] );
	if ( code == 2 )
		level.opresult = missile_createattractororigin( ent.origin, v[ 0 ], v[ 1 ] );
	if ( code == 3 )
		level.opresult = missile_createrepulsorent( ent, v[ 0 ], v[ 1 ] );
	if ( code == 4 )
		level.opresult = missile_createrepulsororigin( ent.origin, v[ 0 ], v[ 1 ] );
	if ( code == 5 )
	{
		missile_deleteattractor( n );
		level.opresult = "deleted";
	}
	if ( !isdefined( level.opresult ) )
		level.opresult = "none";
	log( "" + level.opresult );
}

onDamage()
{
	for ( ;; )
	{
		self waittill( "damage", amount, attacker );
		log( "damage " + amount );
	}
}

onDeath()
{
	self waittill( "death", owner );
	if ( isdefined( owner ) )
		log( "death owner" );
	else
		log( "death" );
}

onExplode()
{
	self waittill( "explode", position );
	log( "explode " + position );
}

onFire()
{
	for ( ;; )
	{
		self waittill( "grenade_fire", grenade, name );
		log( "grenade_fire " + name );
	}
}

onLauncherFire()
{
	for ( ;; )
	{
		self waittill( "grenade_launcher_fire", grenade, name );
		log( "grenade_launcher_fire " + name );
	}
}

onDanger()
{
	for ( ;; )
	{
		self waittill( "grenade danger", grenade, parent, name );
		log( "grenade danger " + name );
	}
}

onImpact()
{
	for ( ;; )
	{
		self waittill( "projectile_impact", name, position, radius );
		log( "projectile_impact " + name + " " + radius );
	}
}

onFlash()
{
	self waittill( "flashbang", scale, facing, attacker, team );
	log( "flashbang " + scale );
}

onStuck()
{
	self waittill( "stuck_to_player" );
	log( "stuck_to_player" );
}

onSticky()
{
	self waittill( "sticky_grenade", grenade );
	log( "sticky_grenade" );
}

log( text )
{
	if ( !isdefined( level.all ) )
		level.all = [];
	level.all[ level.all.size ] = text;
}
)";

// Builds a thrown weapon's keys: grenade defaults, then extra, then the rifle fixture's keys
// around both. Radius 256, the bounce factors and the missing timedDetonation are defaults the
// tests count on; a weapon is timed only where its entry adds that key.
WeaponKeys GrenadeKeys(const WeaponKeys &extra) {
  WeaponKeys keys = {{"weaponType", "grenade"},
                     {"weaponClass", "grenade"},
                     {"inventoryType", "offhand"},
                     {"fireType", "Single Shot"},
                     {"offhandClass", "Frag Grenade"},
                     {"projExplosionType", "grenade"},
                     {"projectileSpeed", "400"},
                     {"projectileSpeedUp", "150"},
                     {"explosionRadius", "256"},
                     {"explosionInnerDamage", "200"},
                     {"explosionOuterDamage", "40"},
                     {"fuseTime", "3.5"},
                     {"aifuseTime", "2.5"},
                     {"rotate", "1"},
                     {"parallelDefaultBounce", "0.6"},
                     {"perpendicularDefaultBounce", "0.3"},
                     {"damageConeAngle", "180"}};
  // Extra pairs go in after the defaults, so a key named twice has its override later in the list.
  // The flash weapon, for example, lists explosionInnerDamage 200 first and then 0, and its test
  // expects no damage.
  for (const auto &kv : extra) keys.push_back(kv);
  return fixtures::RifleKeys(keys);
}

// Builds a launched weapon's keys. Many expected numbers below rest on these: speed 1000 moves a
// rocket 50 units in a 50 ms frame, damage 50 takes a pane from 1000 to 950, lifetime 20 becomes a
// 20000 ms fuse, and radius 200 is printed in the projectile_impact text. Changing a default means
// working those tests out anew.
WeaponKeys RocketKeys(const WeaponKeys &extra) {
  WeaponKeys keys = {{"weaponType", "projectile"},
                     {"weaponClass", "rocketlauncher"},
                     {"projExplosionType", "rocket"},
                     {"projImpactExplode", "1"},
                     {"projectileSpeed", "1000"},
                     {"projectileLifetime", "20"},
                     {"damage", "50"},
                     {"explosionRadius", "200"},
                     {"explosionInnerDamage", "100"},
                     {"explosionOuterDamage", "20"},
                     {"damageConeAngle", "180"}};
  // Appended last for the same reason as in GrenadeKeys: a repeated key must follow the default it
  // replaces.
  for (const auto &kv : extra) keys.push_back(kv);
  return fixtures::RifleKeys(keys);
}

// The room without its door, a deep pool (water 0..200 over x, y 200..500), a shallow one (water
// 0..40 over x 200..500, y -500..-200) and a glass pane across y -150..-50 at x 410.
mapwriter::MapDescription PoolRoom() {
  // Brushes name their material by index, 1 for the water and 2 for the glass. That holds while
  // GameStartRoom supplies exactly one material, so the order of the push_back calls below
  // matters.
  mapwriter::MapDescription d = fixtures::GameStartRoom();
  d.submodels.clear();
  // The entity goes together with the submodel it used. Left in place, it would name a submodel
  // that is now the pane.
  d.entities.erase(d.entities.begin() + 1);
  d.materials.push_back({"water", 20 << SURF_TYPE_SHIFT, BG_CONTENTS_WATER});
  d.world.push_back({{200, 200, 0}, {500, 500, 200}, 1, {}});
  d.world.push_back({{200, -500, 0}, {500, -200, 40}, 1, {}});
  d.materials.push_back({"glass", 9 << SURF_TYPE_SHIFT, 1});
  // The list was emptied above, so this pane is the first submodel and the entity below reaches it
  // as *1. It is 4 units thick and lies across a rocket's way along x at y -100, between x 300 and
  // the wall.
  d.submodels = {{{{{410, -150, 0}, {414, -50, 200}, 2, {}}}}};
  d.entities.push_back({{{"classname", "script_brushmodel"}, {"model", "*1"}, {"targetname", "pane"}}});
  return d;
}

// Starts a real game with the test weapons and gives the tests three tools: makers of players,
// boxes and bodies; a clock that runs one missile at a time (Step, Fly); and a script log (Watch,
// Op, Logged). Level time, the entity table and the weapon definitions are global, so a test that
// changes a definition puts it back, and loops free their entities before the next case.
class Missiles : public fixtures::GameStartTest {
 protected:
  // Order matters here: the weapon files, the map and the body model must be in the member list
  // before StartFiles, the map must be loaded before the game starts, and weapon indexes exist
  // only after that.
  void SetUp() override {
    GameStartTest::SetUp();
    using fixtures::WeaponFileText;
    // Each weapon differs from its neighbours in the one or two keys a test needs. The c4 and glue
    // weapons, for instance, both stick to all and differ only in hasDetonator, which decides
    // whether the grenade stays on an actor.
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts({
        {"maps/mp/gametypes/_callbacksetup.gsc", kCallbacks},
        {"weapons/mp/fixture_frag_mp", WeaponFileText(GrenadeKeys({{"timedDetonation", "1"}}))},
        {"weapons/mp/fixture_sticky_mp",
         WeaponFileText(GrenadeKeys({{"offhandClass", "None"}, {"stickiness", "Stick to ground"}}))},
        {"weapons/mp/fixture_flash_mp", WeaponFileText(GrenadeKeys({{"offhandClass", "Flash Grenade"},
                                                                    {"projExplosionType", "flashbang"},
                                                                    {"timedDetonation", "1"},
                                                                    {"explosionInnerDamage", "0"},
                                                                    {"explosionOuterDamage", "0"},
                                                                    {"explosionRadius", "800"},
                                                                    {"explosionRadiusMin", "300"}}))},
        {"weapons/mp/fixture_c4_mp",
         WeaponFileText(
             GrenadeKeys({{"offhandClass", "None"}, {"stickiness", "Stick to all"}, {"hasDetonator", "1"}}))},
        {"weapons/mp/fixture_glue_mp",
         WeaponFileText(GrenadeKeys({{"offhandClass", "None"}, {"stickiness", "Stick to all"}}))},
        {"weapons/mp/fixture_ballistic_mp", WeaponFileText(RocketKeys({{"guidedMissileType", "Ballistic"}}))},
        {"weapons/mp/fixture_gl_mp", WeaponFileText(GrenadeKeys({{"projectileActivateDist", "300"}}))},
        {"weapons/mp/fixture_smoke_mp",
         WeaponFileText(GrenadeKeys(
             {{"offhandClass", "Smoke Grenade"}, {"projExplosionType", "smoke"}, {"timedDetonation", "1"}}))},
        {"weapons/mp/fixture_molotov_mp",
         WeaponFileText(
             GrenadeKeys({{"offhandClass", "None"}, {"projExplosionType", "fire"}, {"projImpactExplode", "1"}}))},
        {"weapons/mp/fixture_rocket_mp", WeaponFileText(RocketKeys({}))},
        {"weapons/mp/fixture_launcher_mp", WeaponFileText(RocketKeys({{"projectileActivateDist", "300"}}))},
        {"weapons/mp/fixture_sidewinder_mp",
         WeaponFileText(RocketKeys({{"guidedMissileType", "Sidewinder"}, {"maxSteeringAccel", "2000"}}))},
        {"weapons/mp/fixture_hellfire_mp",
         WeaponFileText(RocketKeys({{"guidedMissileType", "Hellfire"}, {"maxSteeringAccel", "2000"}}))},
        {"weapons/mp/fixture_javelin_mp",
         WeaponFileText(RocketKeys({{"guidedMissileType", "Javelin"}, {"projIgnitionDelay", "200"}}))},
        {"weapons/mp/fixture_numb_mp",
         WeaponFileText(RocketKeys({{"guidedMissileType", "Sidewinder"}, {"maxSteeringAccel", "0"}}))},
        {"weapons/mp/fixture_still_mp", WeaponFileText(RocketKeys({{"guidedMissileType", "Hellfire"},
                                                                   {"maxSteeringAccel", "2000"},
                                                                   {"destabilizeDistance", "100"},
                                                                   {"destabilizationRateTime", "0.1"}}))},
        {"weapons/mp/fixture_unstable_mp", WeaponFileText(RocketKeys({{"destabilizeDistance", "100"},
                                                                      {"destabilizationRateTime", "0.1"},
                                                                      {"destabilizationCurvatureMax", "30"}}))},
    });
    members.push_back(MapMember("mp_gstest", PoolRoom()));
    for (const auto &[path, bytes] : modelwriter::ModelFiles("hitbody", fixtures::HitBody()))
      members.push_back({path, std::string(bytes.begin(), bytes.end())});
    StartFiles(members);
    LoadMap("mp_gstest");
    ASSERT_EQ(StartGame(), "");
    // The weapon names are looked up with the level marked as initializing, and the mark is
    // cleared afterwards so the tests run as in a game under way.
    level.initializing = 1;
    for (const char *name :
         {"fixture_frag_mp", "fixture_sticky_mp", "fixture_gl_mp", "fixture_flash_mp", "fixture_c4_mp",
          "fixture_glue_mp", "fixture_ballistic_mp", "fixture_smoke_mp", "fixture_molotov_mp", "fixture_rocket_mp",
          "fixture_launcher_mp", "fixture_sidewinder_mp", "fixture_hellfire_mp", "fixture_javelin_mp",
          "fixture_numb_mp", "fixture_still_mp", "fixture_unstable_mp"}) {
      const int index = G_GetWeaponIndexForName(name);
      // Index 0 counts as not found, so a weapon file that fails to load stops the setup here with
      // its name instead of failing later in some launch.
      ASSERT_GT(index, 0) << name;
      weapons_[name] = index;
    }
    level.initializing = 0;
    // Two client slots, 0 and 1, the numbers the tests pass to Player.
    level.maxclients = 2;
  }

  // The model instances made by Body and by the sticking test are freed by entity number while the
  // game still stands, and the client pointers are cut, before the base class takes the game down.
  void TearDown() override {
    for (int n : animated_) Com_SafeServerDObjFree(n);
    for (int n = 0; n < CLIENT_SLOT_COUNT; ++n) g_entities[n].client = nullptr;
    GameStartTest::TearDown();
  }

  // Uses at, so a misspelt name throws; operator[] would quietly add the name with index 0.
  int W(const std::string &name) { return weapons_.at(name); }

  // A connected, living player in slot n, linked.
  gentity *Player(int n, float x, float y) {
    gentity *ent = &g_entities[n];
    // Clearing the slot's client first means a second Player call for the same slot starts without
    // the cooking time or view angles of the previous case.
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    // The pointer is set once more after G_InitGentity, so the entity has its client whatever that
    // call leaves in the field.
    ent->client = &g_clients[n];
    ent->classname = Scr_InternString("player", kInst, 0);
    gclient_t *client = ent->client;
    client->connected = CON_CONNECTED;
    client->ps.viewHeightCurrent = 60.0f;
    // In a cleared state this field would be 0, which is the entity number of the player in slot
    // 0, so no owner has to be written explicitly.
    client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    client->ps.clientNum = n;
    ent->s.clientNum = n;
    // The position is kept twice, in the player state and in the entity, and both must agree. The
    // feet are at z 0 and the eye at 60, so thrown grenades in these tests mostly start at z 60.
    Vec3Set(client->ps.origin, x, y, 0.0f);
    Vec3Set(ent->currentOrigin, x, y, 0.0f);
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    ent->canDamage = 1;
    ent->health = 100;
    // Linking comes last because it enters the entity into the world by the origin, bounds and
    // contents set above; a later change to them needs another link, as Body does.
    SV_LinkEntity(ent);
    return ent;
  }

  // A plain damageable box entity (half size h) at the point, linked.
  static gentity *Box(float x, float y, float z, float h = 8.0f) {
    // The box reaches h to each side of the point, so its top is at z + h: a platform at z 40 with
    // h 32 has its top at 72. Health starts at 1000, which the damage checks compare against, and
    // 1000 is enough to outlive the blasts used here.
    gentity *ent = G_Spawn();
    ent->classname = Scr_InternString("script_origin", kInst, 0);
    Vec3Set(ent->currentOrigin, x, y, z);
    Vec3Set(ent->mins, -h, -h, -h);
    Vec3Set(ent->maxs, h, h, h);
    ent->contents = 1;
    ent->canDamage = 1;
    ent->health = 1000;
    SV_LinkEntity(ent);
    return ent;
  }

  // Sends code 0, which starts the watcher threads on ent. Call it before the event of interest,
  // since a notify sent earlier is not heard. Calling it twice on one entity starts a second set
  // and logs each message twice, so tests that do so ask with Has instead of comparing the whole
  // list.
  static void Watch(gentity *ent) {
    const float zero[3] = {0, 0, 0};
    GScr_RunPlayerLastStandCallback(ent, nullptr, nullptr, 0, 0, 0, zero, 0, 0);
  }

  // Runs a script op of the callbacks (1-4 create with strength and maxDist, 5 delete the slot);
  // the value it returned, "none" after a script error.
  std::string Op(int code, gentity *ent, float strength, float maxDist, int slot = 0) {
    // Strength and maxDist travel in the damage direction vector and the slot in the last
    // argument, where the script reads them as v[0], v[1] and n.
    const float v[3] = {strength, maxDist, 0};
    GScr_RunPlayerLastStandCallback(ent, ent, nullptr, code, 0, 0, v, 0, slot);
    // Fetching the result also consumes messages from watchers that were still waiting, because
    // Logged moves its mark past them. Read those first if a test needs them.
    const Values logged = Logged();
    return logged.empty() ? "none" : logged.back();
  }

  // The notifies logged since the last call.
  Values Logged() {
    // A notify only makes waiting threads due. They have to run here first, or their lines would
    // turn up in the next call.
    Scr_RunDueThreadsProfiled(kInst);
    Values out;
    const scr_value_t log = LevelField("all");
    // level.all does not exist until the first message, so an undefined field means an empty log.
    if (log.type != SCR_TYPE_OBJECT) return out;
    // Walks the script array from index 0 to the first missing index and returns only entries from
    // seen_ on. With 3 entries already handed out and 5 in the array, it returns entries 3 and 4
    // and raises seen_ to 5.
    for (int i = 0;; ++i) {
      const unsigned int index = Scr_FindArrayIndex(kInst, log.u.pointerValue, i);
      if (!index) break;
      if (i >= seen_) out.push_back(StringOf(Scr_GetVariableValue(kInst, index)));
    }
    seen_ += static_cast<int>(out.size());
    return out;
  }

  static bool Has(const Values &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

  // One server frame of 50 ms for one missile; the events it raised are added to events.
  static void Step(gentity *ent, std::vector<int> *events = nullptr) {
    // The old time is saved before the clock moves, so the missile sees a frame of exactly 50 ms.
    // Only this missile runs; other entities stay as they are, unlike under G_RunFrame.
    level.previousTime = level.time;
    level.time += 50;
    ++level.framenum;
    // Events sit in a ring of four slots while the sequence number counts in a byte. Going from
    // 254 to 1 therefore reads numbers 254, 255 and 0, which are slots 2, 3 and 0. More than four
    // events in one step would overwrite the earliest. A missile freed during the step reports
    // none.
    const int before = ent->s.eventSequence;
    G_RunMissile(ent);
    if (events && ent->inuse)
      for (int seq = before; seq != ent->s.eventSequence; seq = (seq + 1) & 0xFF)
        events->push_back(ent->s.events[seq & 3]);
  }

  // Steps until the missile is no longer flying (or the frames run out).
  static void Fly(gentity *ent, std::vector<int> *events, int frames = 200) {
    // Two hundred frames are ten seconds of level time. A missile that explodes on impact turns
    // into a general entity and ends the loop with its last event at the back of the list; one
    // that is freed ends it through inuse.
    for (int i = 0; i < frames && ent->inuse && ent->s.eType == ET_MISSILE; ++i) Step(ent, events);
  }

  // The first in-use general entity (not the missile) carrying the event.
  static gentity *EventEntity(int event, const gentity *except = nullptr) {
    // Looks at all four event slots, so an entity is found by an older event too. Tests that loop
    // over cases free the entity they found, or the next case would find it again.
    for (int i = FIRST_GENERAL_ENTITY; i < level.num_entities; ++i) {
      gentity *e = &g_entities[i];
      if (!e->inuse || e == except || e->s.eType != ET_GENERAL) continue;
      for (int k = 0; k < 4; ++k)
        if (e->s.events[k] == event) return e;
    }
    return nullptr;
  }

  // Launches with no added velocity and no target. The owner may be null, which also means no
  // splash damage on impact.
  gentity *Rocket(const char *weapon, gentity *owner, const float *start, const float *dir) {
    return G_FireRocket(start, dir, W(weapon), owner, nullptr, nullptr, nullptr);
  }

  // A standing body with hit volumes at the point (traces that are located hit its bones).
  gentity *Body(float x, float y) {
    // Starts as a Box and is then given a standing body's bounds and a model with bones. It is
    // linked again at the end because Box linked it with the old bounds. Its number is kept so
    // TearDown can free the model instance.
    gentity *ent = Box(x, y, 0);
    Vec3Set(ent->mins, -16, -16, 0);
    Vec3Set(ent->maxs, 16, 16, 100);
    ent->contents = 0x2000000;
    ent->svFlags = SVF_HITBOX_RADIUS;
    const dobj_model_entry_t entry{XModelFindOrLoad("hitbody", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
    EXPECT_NE(Com_ServerDObjCreate(ent->s.number, &entry, 1, nullptr), nullptr);
    animated_.push_back(ent->s.number);
    SV_LinkEntity(ent);
    return ent;
  }

  // Weapon index by file name, filled once in SetUp.
  std::map<std::string, int> weapons_;
  // Entity numbers that own a server model instance; whoever creates one must add its number here.
  std::vector<int> animated_;
  // How many entries of the script log were already returned by Logged.
  int seen_ = 0;
};

// ---- launches and fuses ---------------------------------------------------------------------------------

TEST_F(Missiles, AGrenadeTakesItsFuseFromTheThrow) {
  struct Case {
    const char *what;
    const char *weapon;
    bool byPlayer;
    int cooked;
    int fuse;
    int expectedFuse;
  } cases[] = {
      {"a cooked timed grenade goes off when its cooking ends", "fixture_frag_mp", true, 2000, 3500, 2000},
      {"a timed grenade not cooked takes the fuse", "fixture_frag_mp", true, 0, 3500, 3500},
      {"an untimed grenade flies with the default fuse", "fixture_sticky_mp", true, 1500, 3500, 30000},
      {"a fuse of 90000 is cut to 60000", "fixture_frag_mp", false, 0, 90000, 60000},
      {"an activation distance without a fuse gets the default", "fixture_gl_mp", false, 0, 0, 30000},
  };
  // The fuse depends on who throws: for the player the remaining cooking time counts, for the box
  // only the fuse argument does. Both are made once and reused, as only grenadeTimeLeft changes
  // between cases.
  gentity *player = Player(0, -300, 0);
  gentity *thrower = Box(-300, 100, 50);
  const float start[3] = {-300, 0, 60};
  const float velocity[3] = {100.7f, 0, 200};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case because the throw clears it, even for the untimed weapon, whose 1500
    // ms are dropped in favour of 30000.
    player->client->ps.grenadeTimeLeft = c.cooked;
    gentity *grenade = G_FireGrenade(c.byPlayer ? player : thrower, start, velocity, W(c.weapon), 3, 1, c.fuse);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(grenade->nextthink - level.time, c.expectedFuse);
    if (c.byPlayer) {
      EXPECT_EQ(player->client->ps.grenadeTimeLeft, 0) << "the cook time is cleared";
    }
    // 100.7 loses its fraction on launch.
    EXPECT_EQ(grenade->s.lerp.pos.trDelta[0], 100.0f) << "whole units per second";
    G_FreeEntity(grenade);
  }
}

TEST_F(Missiles, AFuseEndingPastTheIntRangeIsCutToTheLongest) {
  struct Case {
    const char *what;
    bool byPlayer;
    int cooked;
    int fuse;
  } cases[] = {
      {"a weapon file's fuse of two thousand million ms", false, 0, 2000000000},
      {"a fuse at the int's end", false, 0, INT_MAX},
      {"a cooking left at the int's end", true, INT_MAX, 3500},
  };
  gentity *player = Player(0, -300, 0);
  gentity *thrower = Box(-300, 100, 50);
  const float start[3] = {-300, 0, 60};
  const float velocity[3] = {100, 0, 200};
  // The level time runs on across maps towards the restart at 0x70000000.
  level.time = 0x70000000 - 50;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    player->client->ps.grenadeTimeLeft = c.cooked;
    gentity *grenade =
        G_FireGrenade(c.byPlayer ? player : thrower, start, velocity, W("fixture_frag_mp"), 3, 1, c.fuse);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(grenade->nextthink, level.time + 60000) << "the longest fuse, not one wrapped round behind the clock";
    G_FreeEntity(grenade);
  }
}

TEST_F(Missiles, ALifetimePastTheIntRangeInMsIsCutToTheLongest) {
  // The definition is changed in place because a weapon file cannot easily carry an infinity or a
  // NaN. It is the one all rockets of this weapon use, hence the saved value.
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(W("fixture_rocket_mp")));
  const float saved = def->projectileLifetime;
  struct Case {
    const char *what;
    float seconds;
    int expected;
  } cases[] = {
      {"twenty seconds", 20.0f, 20000},
      {"just over the longest", 60.0005f, 60000},
      {"ten million seconds", 1e7f, 60000},
      {"an infinite lifetime", INFINITY, 60000},
      {"no number", NAN, 60000},
  };
  const float start[3] = {0, 0, 100};
  const float dir[3] = {1, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The first two values bracket the limit: 20 s gives 20000 ms, while 60.0005 s would be a
    // little over 60000. Ten million seconds is 1e10 ms, more than an int holds, and a NaN fails
    // each ordinary comparison, so neither may reach a plain conversion to int.
    def->projectileLifetime = c.seconds;
    gentity *rocket = Rocket("fixture_rocket_mp", nullptr, start, dir);
    EXPECT_EQ(rocket->nextthink - level.time, c.expected);
    G_FreeEntity(rocket);
  }
  def->projectileLifetime = saved;
}

TEST_F(Missiles, AVelocityPastTheIntRangeKeepsItsWholeUnits) {
  // A script's bomb, a weapon file's grenade speed or a rocket's added velocity may pass the int
  // range: those values are whole already, and keep their sign.
  const float start[3] = {0, 0, 100};
  const float dir[3] = {1, 0, 0};
  // The first two components lie beyond an int's range, so dropping their fraction by way of an
  // int would ruin them. The third still has a fraction and shows that ordinary values are cut,
  // 300.5 to 300.
  const float velocity[3] = {3e9f, -5e9f, 300.5f};
  struct Case {
    const char *what;
    // The three launch functions take their arguments in different orders. Lambdas without
    // captures convert to this one pointer type, so a single loop can check them all.
    gentity *(*launch)(const float *start, const float *dir, const float *velocity, int weapon);
    const char *weapon;
    float expected[3];
  } cases[] = {
      {"a launched bomb",
       [](const float *from, const float *d, const float *v, int weapon) {
         return G_LaunchMissile(nullptr, weapon, from, d, v, nullptr);
       },
       "fixture_ballistic_mp",
       {3e9f, -5e9f, 300}},
      {"a grenade",
       [](const float *from, const float *, const float *v, int weapon) {
         return G_FireGrenade(&g_entities[ENTITYNUM_WORLD], from, v, weapon, 0, 0, 3500);
       },
       "fixture_frag_mp",
       {3e9f, -5e9f, 300}},
      {"a rocket with an added velocity",
       [](const float *from, const float *d, const float *v, int weapon) {
         return G_FireRocket(from, d, weapon, nullptr, v, nullptr, nullptr);
       },
       "fixture_rocket_mp",
       {3e9f + 1000.0f, -5e9f, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *missile = c.launch(start, dir, velocity, W(c.weapon));
    ASSERT_NE(missile, nullptr);
    // The comparison is exact. For the rocket, the weapon's 1000 along x is added to 3e9; floats
    // of that size are 256 apart, so the sum is 3000001024, and the expected value is rounded the
    // same way because it is the same float sum.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(missile->s.lerp.pos.trDelta[i], c.expected[i]) << i;
    G_FreeEntity(missile);
  }
}

TEST_F(Missiles, APlayerDyingWithACookedGrenadeDropsItLive) {
  gentity *player = Player(0, -300, 0);
  // The dropped grenade takes its weapon from the player state, and the 1500 ms left of the
  // cooking become its fuse in place of the weapon's own 3500.
  player->client->ps.weapon = W("fixture_frag_mp");
  player->client->ps.grenadeTimeLeft = 1500;
  G_DropLiveGrenadesOnDeath(player, 0);
  gentity *grenade = G_FindEntityByClassname(scr_const.grenade);
  ASSERT_NE(grenade, nullptr);
  EXPECT_EQ(grenade->s.weapon, W("fixture_frag_mp"));
  EXPECT_EQ(grenade->nextthink, level.time + 1500) << "what was left of the cooking";
  EXPECT_EQ(grenade->currentOrigin[2], 40.0f);
  // Clearing the cooking time marks the grenade as gone from the player's hand.
  EXPECT_EQ(player->client->ps.grenadeTimeLeft, 0);
}

TEST_F(Missiles, AFragGrenadeCanBeThrownBackAndTellsItsThrower) {
  gentity *player = Player(0, -300, 0);
  // The watchers go on the thrower before the launch, because the fire notifies are sent to the
  // thrower during G_FireGrenade itself.
  Watch(player);
  const float start[3] = {-300, 0, 60};
  const float velocity[3] = {800, 0, 0};
  gentity *grenade = G_FireGrenade(player, start, velocity, W("fixture_frag_mp"), 3, 0, 3500);
  EXPECT_EQ(grenade->s.eType, ET_MISSILE);
  EXPECT_EQ(grenade->s.lerp.eFlags, EF_MISSILE_BOUNCE);
  EXPECT_EQ(grenade->contents, 0x202100);
  EXPECT_EQ(grenade->maxs[0], 1.0f);
  EXPECT_EQ(grenade->s.clientNum, 64);
  // The index packs two values: the fifth launch argument, here 3, above the low byte and the
  // weapon index in it.
  EXPECT_EQ(grenade->s.index, (3 << 8) + W("fixture_frag_mp"));
  EXPECT_EQ(grenade->svFlags, SVF_HITBOX_RADIUS);
  EXPECT_EQ(grenade->handler, ENT_HANDLER_GRENADE);
  EXPECT_EQ(grenade->s.attackerEntityNum, 0);
  EXPECT_EQ(grenade->s.lerp.u.missile.launchTime, level.time + 38) << "85 - 800 x 35 / 600, truncated";
  EXPECT_EQ(EntHandle_GetEnt(&grenade->parent), player);
  EXPECT_EQ(grenade->s.groundEntityNum, ENTITYNUM_NONE) << "in the air";
  // Reading the log here empties it, so the check after the second launch sees the launcher's
  // message alone. The weapon with an activation distance reports under the launcher's name, the
  // frag grenade under the plain one.
  EXPECT_EQ(Logged(), (Values{"grenade_fire fixture_frag_mp"}));
  gentity *launched = G_FireGrenade(player, start, velocity, W("fixture_gl_mp"), 0, 0, 3500);
  EXPECT_EQ(launched->contents, 0x202100);
  EXPECT_EQ(Logged(), (Values{"grenade_launcher_fire fixture_gl_mp"}));
}

// ---- flight, bounce and rest ---------------------------------------------------------------------------

TEST_F(Missiles, AGrenadeBouncesAndComesToRestByItsStickiness) {
  struct Case {
    const char *what;
    const char *weapon;
    bool bouncesFirst;
    bool keepsFuse;
  } cases[] = {
      {"a timed grenade that does not stick bounces, rests and keeps its fuse", "fixture_frag_mp", true, true},
      {"an untimed ground-sticking grenade rests where it lands and keeps no fuse", "fixture_sticky_mp", false, false},
  };
  gentity *player = Player(0, -300, -300);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The player is watched again in each round, so by the second one each notify is logged twice.
    // The check below only asks whether the message is there.
    Watch(player);
    const float start[3] = {-300, -300, 60};
    const float velocity[3] = {150, 0, -300};
    gentity *grenade = G_FireGrenade(player, start, velocity, W(c.weapon), 0, 1, 3500);
    // The absolute time of the fuse is noted at launch. The timed grenade must still have exactly
    // this time at rest, while the untimed one must have 0, no think at all.
    const int fuse = grenade->nextthink;
    std::vector<int> events;
    int frames = 0;
    // Stops at the frame in which the grenade comes to rest. A hundred frames is longer than the
    // 3.5 s fuse, so a timed grenade has to settle before it goes off.
    for (; frames < 100 && grenade->s.lerp.pos.trType != TR_STATIONARY; ++frames) Step(grenade, &events);
    ASSERT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::all_of(events.begin(), events.end(), [](int e) { return e == EV_GRENADE_BOUNCE; }));
    // Coming to rest raises a bounce event as well, so one event means it stayed where it first
    // touched, and more than one means it bounced before that.
    EXPECT_EQ(events.size() > 1, c.bouncesFirst) << events.size() << " bounce events";
    EXPECT_EQ(grenade->s.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(grenade->missile.restNormal[2], 1.0f);
    EXPECT_NEAR(grenade->currentOrigin[2], 1.5f, 0.2f) << "settled onto the floor";
    EXPECT_NEAR(AngleWrap180(grenade->currentAngles[0]), 0.0f, 0.01f) << "lying flat";
    EXPECT_EQ(grenade->s.lerp.apos.trType, TR_STATIONARY);
    EXPECT_EQ(grenade->nextthink, c.keepsFuse ? fuse : 0);
    EXPECT_TRUE(Has(Logged(), "grenade danger " + std::string(c.weapon))) << "the player is within its radius";
    G_FreeEntity(grenade);
    // Discards what freeing the grenade may have logged, so the next case starts with an empty
    // log.
    Logged();
  }
}

TEST_F(Missiles, ARestingGrenadeFallsWhenItsSupportIsRemoved) {
  // Centre 40 and half size 32 put the top at 72. The grenade rests 1.5 above a surface, which
  // gives the 73.5 expected below, as it gives 1.5 on the floor.
  gentity *platform = Box(-300, 300, 40, 32);
  platform->canDamage = 0;
  gentity *thrower = Box(-100, 100, 50);
  const float start[3] = {-300, 300, 100};
  const float still[3] = {0, 0, 0};
  // The ground-sticking weapon is used because it gives up its fuse when it comes to rest, so it
  // cannot go off while the test waits for the second landing.
  gentity *grenade = G_FireGrenade(thrower, start, still, W("fixture_sticky_mp"), 0, 0, 3500);
  for (int i = 0; i < 40 && grenade->s.lerp.pos.trType != TR_STATIONARY; ++i) Step(grenade);
  ASSERT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(grenade->s.groundEntityNum, platform->s.number);
  EXPECT_NEAR(grenade->currentOrigin[2], 73.5f, 0.2f);
  G_FreeEntity(platform);
  EXPECT_EQ(grenade->s.groundEntityNum, ENTITYNUM_NONE) << "freeing the support clears the reference";
  // One step is enough: a stationary grenade with no ground entity is set falling again on its
  // next run.
  Step(grenade);
  EXPECT_EQ(grenade->s.lerp.pos.trType, TR_GRAVITY) << "it falls on the next frame";
  for (int i = 0; i < 40 && grenade->s.lerp.pos.trType != TR_STATIONARY; ++i) Step(grenade);
  EXPECT_NEAR(grenade->currentOrigin[2], 1.5f, 0.2f) << "down on the floor";
}

TEST_F(Missiles, WhatAGrenadeMayRestOnDependsOnItsStickiness) {
  struct Case {
    const char *what;
    const char *weapon;
    bool actor;  // else a player
    bool rests;
    bool told;  // "sticky_grenade"
  } cases[] = {
      {"a ground-sticking grenade bounces off a player", "fixture_sticky_mp", false, false, false},
      {"a sticking grenade with a detonator bounces off an actor, who is told", "fixture_c4_mp", true, false, true},
      {"a sticking grenade without one stays on the actor", "fixture_glue_mp", true, true, true},
  };
  gentity *thrower = Box(-450, -450, 50);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *target = c.actor ? Box(-200, 200, 20, 16) : Player(1, -200, 200);
    // The type is what makes the box an actor for the grenade's rules; its size and health stay
    // those of a box.
    if (c.actor) target->s.eType = ET_ACTOR;
    Watch(target);
    // The top is 20 + 16 for the actor's box and the upper bound of 70 for the player. The grenade
    // starts 40 above it and covers at least 20 units a frame, so it arrives within a few steps.
    const float top = c.actor ? 36.0f : 70.0f;
    const float start[3] = {-200, 200, top + 40};
    const float down[3] = {0, 0, -400};
    gentity *grenade = G_FireGrenade(thrower, start, down, W(c.weapon), 0, 0, 3500);
    std::vector<int> events;
    // Stops at the first contact, so the checks below describe that moment and not a later landing
    // on the floor.
    for (int i = 0; i < 20 && events.empty(); ++i) Step(grenade, &events);
    ASSERT_FALSE(events.empty()) << "it hit the top";
    // Both a grenade that stays and one that goes on raise the bounce event; only the trajectory
    // and the ground entity tell them apart.
    EXPECT_EQ(events[0], EV_GRENADE_BOUNCE);
    EXPECT_EQ(grenade->s.lerp.pos.trType == TR_STATIONARY, c.rests);
    EXPECT_EQ(grenade->s.groundEntityNum == target->s.number, c.rests);
    EXPECT_EQ(Has(Logged(), "sticky_grenade"), c.told);
    G_FreeEntity(grenade);
    // A player's entity loses its client before it is freed; the next Player call for the slot
    // sets everything up anew.
    if (c.actor) G_FreeEntity(target);
    else target->client = nullptr, G_FreeEntity(target);
  }
}

TEST_F(Missiles, AStickingGrenadeGoesWithThePlayerOnTheBoneItHit) {
  gentity *player = Player(1, 450, 100);
  player->svFlags = SVF_HITBOX_RADIUS;
  const dobj_model_entry_t entry{XModelFindOrLoad("hitbody", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
  // The instance is made under number 1, the entity number of client slot 1, so that traces
  // against the player can hit single bones.
  ASSERT_NE(Com_ServerDObjCreate(1, &entry, 1, nullptr), nullptr);
  animated_.push_back(1);
  SV_LinkEntity(player);
  gentity *thrower = Box(-450, -450, 50);
  const float start[3] = {400, 100, 70};
  const float toward[3] = {400, 0, 0};
  gentity *grenade = G_FireGrenade(thrower, start, toward, W("fixture_glue_mp"), 0, 0, 3500);
  // The grenade is watched, not the player, since the stuck_to_player notify is sent to the
  // grenade.
  Watch(grenade);
  // Being linked is the sign of success here: tagInfo is null until the grenade is attached to a
  // parent, and then names the parent and the bone.
  for (int i = 0; i < 10 && !grenade->tagInfo; ++i) Step(grenade);
  ASSERT_NE(grenade->tagInfo, nullptr) << "linked to the player";
  EXPECT_EQ(grenade->tagInfo->parent, player);
  EXPECT_EQ(std::string(Scr_StringIdToText(grenade->tagInfo->name, kInst)), "torso");
  EXPECT_TRUE(grenade->flags & FL_SUPPORTS_LINKTO);
  EXPECT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_TRUE(Has(Logged(), "stuck_to_player"));
  player->client = nullptr;
}

TEST_F(Missiles, AGrenadeSinksSlowlyInWater) {
  gentity *thrower = Box(-450, -450, 50);
  const float start[3] = {350, 350, 240};
  const float down[3] = {0, 0, -300};
  gentity *grenade = G_FireGrenade(thrower, start, down, W("fixture_frag_mp"), 0, 0, 3500);
  // At 300 down it falls at least 15 units a frame, so from 240 it has passed the surface at 200
  // before the fourth step ends.
  for (int i = 0; i < 4; ++i) Step(grenade);
  ASSERT_LT(grenade->currentOrigin[2], 200.0f) << "under the surface";
  float velocity[3];
  for (int i = 0; i < 4; ++i) Step(grenade);
  BG_EvaluateTrajectoryDelta(&grenade->s.lerp.pos, level.time, velocity);
  // Left in the air it would by now fall faster than its starting 300. Halved each frame, 300
  // becomes 150, 75 and 37.5, with a little gravity added each time, so the bound of 60 parts the
  // two clearly.
  EXPECT_GT(velocity[2], -60.0f) << "the water halves its speed each frame";
  EXPECT_LT(velocity[2], 0.0f);
}

TEST_F(Missiles, AMissileLaunchedWithAVelocityKeepsIt) {
  const float start[3] = {0, 0, 100};
  const float dir[3] = {1, 0, 0};
  const float velocity[3] = {300.5f, 0, 300};
  // The weapon's guidance type chooses the trajectories: the ballistic one follows gravity while
  // rolling at a steady rate, the guided one is placed frame by frame, and the plain rocket falls
  // like the ballistic one because it was given a velocity of its own.
  gentity *bomb = G_LaunchMissile(nullptr, W("fixture_ballistic_mp"), start, dir, velocity, nullptr);
  EXPECT_EQ(bomb->s.lerp.pos.trType, TR_GRAVITY) << "a ballistic missile keeps its arc";
  EXPECT_EQ(bomb->s.lerp.pos.trDelta[0], 300.0f);
  EXPECT_EQ(bomb->s.lerp.pos.trDelta[2], 300.0f);
  EXPECT_EQ(bomb->s.lerp.apos.trType, TR_LINEAR);
  EXPECT_EQ(bomb->s.lerp.apos.trDelta[2], 75.0f) << "rolling at 75 degrees per second";
  gentity *guided = G_LaunchMissile(nullptr, W("fixture_sidewinder_mp"), start, dir, velocity, nullptr);
  EXPECT_EQ(guided->s.lerp.pos.trType, TR_INTERPOLATE);
  EXPECT_EQ(guided->s.lerp.apos.trType, TR_INTERPOLATE);
  gentity *plain = G_LaunchMissile(nullptr, W("fixture_rocket_mp"), start, dir, velocity, nullptr);
  EXPECT_EQ(plain->s.lerp.pos.trType, TR_GRAVITY);
  EXPECT_EQ(plain->handler, ENT_HANDLER_ROCKET);
  EXPECT_TRUE(plain->linked);
}

TEST_F(Missiles, AMissileLeavingTheWorldOrWithoutAFinitePositionIsRemoved) {
  struct Case {
    const char *what;
    float origin[3];
    float delta[3];
  } cases[] = {
      {"outside the world's box", {40000, 0, 100}, {1000, 0, 0}},
      {"a next position that is not finite", {0, 0, 100}, {INFINITY, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const float dir[3] = {1, 0, 0};
    gentity *rocket = Rocket("fixture_rocket_mp", nullptr, c.origin, dir);
    // The velocity is replaced after the launch, which would otherwise derive it from the
    // direction and the weapon's speed. With an infinite x the next position is infinite as well.
    Vec3Copy(c.delta, rocket->s.lerp.pos.trDelta);
    // The waiting death watcher gives the proof that the missile was freed with its notify, not
    // merely marked as unused.
    Watch(rocket);
    const std::string printed = fixtures::Printed([&] { Step(rocket); });
    EXPECT_FALSE(rocket->inuse);
    EXPECT_NE(printed.find("Removing missile at position  ("), std::string::npos) << printed;
    EXPECT_TRUE(Has(Logged(), "death"));
  }
}

// ---- impacts -------------------------------------------------------------------------------------------

TEST_F(Missiles, ImpactsRaiseTheirExplosionOrDudEvents) {
  struct Case {
    const char *what;
    const char *weapon;
    float start[3];
    float dir[3];
    int event;
  } cases[] = {
      {"a rocket on a wall", "fixture_rocket_mp", {300, 0, 100}, {1, 0, 0}, EV_ROCKET_EXPLODE},
      {"a projectile short of its activation distance is a dud",
       "fixture_launcher_mp",
       {300, 0, 100},
       {1, 0, 0},
       EV_DUD_EXPLODE},
      {"a rocket exploding 200 below the surface shows nothing",
       "fixture_rocket_mp",
       {350, 350, 250},
       {0, 0, -1},
       EV_DUD_EXPLODE},
      {"a rocket in shallow water explodes at the surface",
       "fixture_rocket_mp",
       {350, -350, 250},
       {0, 0, -1},
       EV_ROCKET_EXPLODE},
  };
  // The shooter stands in a far corner, out of reach of the blasts, and serves only as the
  // rockets' parent.
  gentity *shooter = Box(-400, -400, 50);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *rocket = Rocket(c.weapon, shooter, c.start, c.dir);
    std::vector<int> events;
    Fly(rocket, &events);
    // A rocket that exploded is not freed at once. It stays as a general entity that is not drawn,
    // so its event can still be sent, and is marked to go afterwards.
    ASSERT_TRUE(rocket->inuse);
    EXPECT_EQ(rocket->s.eType, ET_GENERAL);
    EXPECT_TRUE(rocket->freeAfterEvent);
    EXPECT_TRUE(rocket->s.lerp.eFlags & EF_MISSILE_NODRAW);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    // The launcher needs 300 units of flight but the wall is only a little over 200 from x 300.
    // The travelled distance is then set far below zero, so no further flight can arm it.
    if (std::string(c.weapon) == "fixture_launcher_mp") {
      EXPECT_LT(rocket->missile.travelled, -1e9f) << "it stays a dud";
    }
    // Only the shallow pool case has a negative y. Its water is 40 deep, so the explosion is
    // lifted from the bottom to z 40; the pool 200 deep gives a dud instead.
    if (c.start[1] < 0) {
      EXPECT_NEAR(rocket->currentOrigin[2], 40.0f, 0.5f) << "at the water surface";
    }
    // The two shots straight down are the ones into water.
    if (c.dir[2] < 0) {
      // Entering the water splashed.
      bool splashed = false;
      for (int i = FIRST_GENERAL_ENTITY; i < level.num_entities; ++i) {
        const gentity &e = g_entities[i];
        // The splash is a temporary entity whose type itself carries the event number, so
        // EventEntity, which looks at general entities, would pass it over. The water surface and
        // the rocket's number separate it from other bounces.
        splashed |= e.inuse && e.s.eType == static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_GRENADE_BOUNCE) &&
                    e.s.surfType == SURF_TYPE_WATER && e.s.otherEntityNum == rocket->s.number;
      }
      EXPECT_TRUE(splashed);
    }
    G_FreeEntity(rocket);
  }
}

TEST_F(Missiles, ARocketOnABodyPartLeavesNoMarks) {
  gentity *body = Body(450, 100);
  const float start[3] = {300, 100, 70};
  const float dir[3] = {1, 0, 0};
  gentity *rocket = Rocket("fixture_rocket_mp", Box(-400, -400, 50), start, dir);
  std::vector<int> events;
  Fly(rocket, &events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), EV_ROCKET_EXPLODE_NOMARKS);
  // The body stands at x 450 with its bounds starting at 434, and the wall lies beyond 500, so an
  // x below 450 can only be a hit on the front of the body.
  EXPECT_LT(rocket->currentOrigin[0], 450.0f) << "on the torso, not the wall";
  EXPECT_LT(body->health, 1000);
}

TEST_F(Missiles, ARocketBreaksThroughGlassThatTakesDamage) {
  gentity *pane = FindByClass("script_brushmodel");
  ASSERT_NE(pane, nullptr);
  // The pane of the map is made breakable here; whether it takes damage decides if the rocket
  // passes through.
  pane->canDamage = 1;
  pane->health = 1000;
  const float start[3] = {300, -100, 100};
  const float dir[3] = {1, 0, 0};
  // Without a parent: no splash from the wall behind to muddle the pane's health.
  gentity *rocket = Rocket("fixture_rocket_mp", nullptr, start, dir);
  std::vector<int> events;
  Fly(rocket, &events);
  EXPECT_EQ(pane->health, 950) << "the impact damage of the pane alone";
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), EV_ROCKET_EXPLODE);
  EXPECT_GT(rocket->currentOrigin[0], 500.0f) << "on the wall behind the pane";
  EXPECT_NE(pane->contents, 0) << "the pane keeps its contents";
}

TEST_F(Missiles, SplashDamageNeedsAParentAndTellsIt) {
  struct Case {
    const char *what;
    bool parent;
  } cases[] = {{"with a parent: splash and projectile_impact", true}, {"without a parent: only the impact", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *shooter = Box(-400, -400, 50);
    // The projectile_impact notify goes to the parent, so the shooter is the one to watch. In the
    // case without a parent nobody is told.
    Watch(shooter);
    // The box spans y 52 to 68, beside the flight path at y 0, so the rocket cannot hit it
    // directly. It is well within the radius of 200 from the impact on the wall, so lost health
    // can only come from splash.
    gentity *near = Box(480, 60, 100);
    Watch(near);
    const float start[3] = {300, 0, 100};
    const float dir[3] = {1, 0, 0};
    gentity *rocket = Rocket("fixture_rocket_mp", c.parent ? shooter : nullptr, start, dir);
    Fly(rocket, nullptr);
    const Values logged = Logged();
    EXPECT_EQ(near->health < 1000, c.parent) << near->health;
    EXPECT_EQ(Has(logged, "projectile_impact fixture_rocket_mp 200"), c.parent);
    G_FreeEntity(rocket);
    G_FreeEntity(near);
    G_FreeEntity(shooter);
  }
}

TEST_F(Missiles, AMolotovFloatsInWaterAndBurnsOnTheFloor) {
  struct Case {
    const char *what;
    float x, y;
    int event;
    bool hurts;
  } cases[] = {
      {"in the deep pool it floats and deals no splash", 350, 350, EV_MOLOTOV_FLOAT, false},
      {"on the floor it bursts into fire", -300, 300, EV_FIRE_EXPLODE, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *thrower = Box(-450, -450, 50);
    // Both cases fall from the same height: 40 above the deep pool's surface, and onto bare floor
    // on the other side of the room. What the molotov meets first decides the event.
    const float start[3] = {c.x, c.y, 240};
    const float velocity[3] = {0, 0, -400};
    gentity *molotov = G_FireGrenade(thrower, start, velocity, W("fixture_molotov_mp"), 0, 0, 3500);
    std::vector<int> events;
    Fly(molotov, &events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    G_FreeEntity(molotov);
    G_FreeEntity(thrower);
  }
}

// ---- fuse explosions -----------------------------------------------------------------------------------

TEST_F(Missiles, AFuseExplosionDealsRadiusDamageWithOrWithoutAnOwner) {
  struct Case {
    const char *what;
    bool parent;
  } cases[] = {{"thrown by an entity", true}, {"with no owner left", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *thrower = Box(-450, -450, 50);
    // The target is 50 units along x from the grenade, well inside the radius of 256, while the
    // thrower is outside it.
    gentity *target = Box(-250, 0, 20);
    Watch(target);
    const float start[3] = {-300, 0, 2};
    const float still[3] = {0, 0, 0};
    gentity *grenade = G_FireGrenade(thrower, start, still, W("fixture_frag_mp"), 0, 0, 500);
    // The owner is taken away after a normal launch by clearing both handles to it, which leaves
    // the grenade as it would be once its thrower is gone.
    if (!c.parent) {
      EntHandle_SetEnt(&grenade->parent, nullptr);
      EntHandle_SetEnt(&grenade->ownerNum, nullptr);
    }
    Watch(grenade);
    // A fuse of 500 ms runs out after 10 steps; the limit of 20 leaves room.
    for (int i = 0; i < 20 && grenade->inuse; ++i) Step(grenade);
    EXPECT_FALSE(grenade->inuse) << "freed once it went off";
    // Unlike a rocket on impact, a grenade whose fuse runs out is freed at once, so the explosion
    // is carried by another entity that is sent to everyone.
    gentity *evt = EventEntity(EV_GRENADE_EXPLODE);
    ASSERT_NE(evt, nullptr);
    EXPECT_EQ(evt->svFlags, SVF_SEND_ALL);
    EXPECT_TRUE(evt->freeAfterEvent);
    // The log is read once and kept, because a second call would return nothing. The explode text
    // ends with a position, so only its beginning is compared.
    const Values logged = Logged();
    EXPECT_LT(target->health, 1000);
    EXPECT_TRUE(
        std::any_of(logged.begin(), logged.end(), [](const std::string &s) { return s.rfind("explode (", 0) == 0; }));
    EXPECT_TRUE(Has(logged, "death"));
    G_FreeEntity(evt);
    G_FreeEntity(target);
    G_FreeEntity(thrower);
  }
}

TEST_F(Missiles, AFlashBangWithoutDamageStillBlinds) {
  gentity *player = Player(0, -300, 0);
  Watch(player);
  gentity *thrower = Box(-450, -450, 50);
  const float start[3] = {-200, 0, 2};
  const float still[3] = {0, 0, 0};
  // The player is 100 units away, inside the inner radius of 300, where the effect is not
  // weakened. The weapon's damage is 0, which must not keep the blinding from being worked out.
  gentity *flash = G_FireGrenade(thrower, start, still, W("fixture_flash_mp"), 0, 0, 200);
  for (int i = 0; i < 10 && flash->inuse; ++i) Step(flash);
  EXPECT_FALSE(flash->inuse);
  EXPECT_NE(EventEntity(EV_FLASHBANG_EXPLODE), nullptr);
  EXPECT_TRUE(Has(Logged(), "flashbang 1")) << "within the inner radius: full scale";
  EXPECT_EQ(player->health, 100);
}

TEST_F(Missiles, ASmokeGrenadeWhoseFuseRunsOutInTheAirPopsAfterLanding) {
  gentity *thrower = Box(-450, -450, 50);
  const float start[3] = {-300, 0, 10};
  const float up[3] = {0, 0, 500};
  // The fuse of 100 ms is over after two steps, while the grenade is still climbing at close to
  // 500 units per second.
  gentity *smoke = G_FireGrenade(thrower, start, up, W("fixture_smoke_mp"), 0, 0, 100);
  for (int i = 0; i < 4; ++i) Step(smoke);
  ASSERT_TRUE(smoke->inuse);
  EXPECT_EQ(smoke->s.eType, ET_MISSILE) << "still in the air after its fuse";
  // The think is put off by 1 ms, so it comes due in the next frame and is repeated until the
  // grenade has landed.
  EXPECT_EQ(smoke->nextthink, level.time + 1) << "asks again the next frame";
  EXPECT_EQ(EventEntity(EV_CUSTOM_EXPLODE), nullptr);
  // With an explosion effect the smoke lasts: the effect entity stays 61 s.
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(W("fixture_smoke_mp")));
  // The buffer only supplies an address that is not null, enough to make the weapon count as
  // having an effect. The pointer is reset as soon as the loop ends, so nothing later meets it.
  static char effect[16];
  def->projExplosionEffect = reinterpret_cast<fx_t *>(effect);
  int popped = 0;
  const std::string printed = fixtures::Printed([&] {
    for (int i = 0; i < 60 && smoke->inuse; ++i) {
      Step(smoke);
      // After the loop this holds the time of the step that freed the grenade, the moment of the
      // explosion. The effect's end and the printed start time are both measured from it.
      popped = level.time;
    }
  });
  def->projExplosionEffect = nullptr;
  EXPECT_FALSE(smoke->inuse);
  gentity *evt = EventEntity(EV_CUSTOM_EXPLODE);
  ASSERT_NE(evt, nullptr) << "it popped once it landed";
  EXPECT_EQ(evt->s.time2, popped + 61000);
  EXPECT_EQ(evt->s.lerp.eFlags & (EF_TIMED_FREE | 0x10), EF_TIMED_FREE | 0x10);
  EXPECT_EQ(evt->handler, ENT_HANDLER_TIMED_EFFECT);
  // The entity must outlive its event: it is released by time, 61 s later, and not once the event
  // was sent.
  EXPECT_FALSE(evt->freeAfterEvent);
  EXPECT_NE(printed.find("Sending smoke grenade that starts at " + std::to_string(popped)), std::string::npos)
      << printed;
}

// ---- guidance ------------------------------------------------------------------------------------------

class Guidance : public Missiles {
 protected:
  // A rocket of the weapon at (0, 0, 100) flying +x at 1000 once its launch is past.
  gentity *Flying(const char *weapon, gentity *target) {
    // The launch time is moved a second back and the velocity set by hand, so each guidance test
    // starts from full speed along x whatever the launch itself did. There is no owner.
    const float start[3] = {0, 0, 100};
    const float dir[3] = {1, 0, 0};
    gentity *rocket = G_FireRocket(start, dir, W(weapon), nullptr, nullptr, target, nullptr);
    rocket->s.lerp.u.missile.launchTime = level.time - 1000;
    Vec3Set(rocket->s.lerp.pos.trDelta, 1000, 0, 0);
    return rocket;
  }

  // Asks only for the next position, without the collision and event work of Step, so targets and
  // walls cannot end the flight. A failed ASSERT leaves this helper alone; the test goes on after
  // it.
  static void Advance(gentity *rocket, float *out) {
    level.previousTime = level.time;
    level.time += 50;
    ASSERT_TRUE(G_MissileNextPosition(rocket, out));
  }
};

TEST_F(Guidance, ASidewinderSteersByTheArcThroughItsTarget) {
  struct Case {
    const char *what;
    float target[3];
    float delta[3];
  } cases[] = {
      {"on the heading: no lateral acceleration", {1000, 0, 100}, {1000, 0, 0}},
      {"exactly behind: a full turn to the left", {-1000, 0, 100}, {1000, 100, 0}},
      {"inside the minimum radius: no steering yet", {100, 100, 100}, {1000, 0, 0}},
      {"on an arc wide enough: 2 v^2 / R toward it", {2000, -1000, 100}, {1000, -40, 0}},
  };
  // At 2000 for 0.05 s the velocity changes by at most 100, the full turn of the second case. The
  // last target is 2000 ahead and 1000 aside: its arc has radius 5000000 / 2000 = 2500, so 2 x
  // 1000000 / 2500 = 800, and 800 x 0.05 = 40. For the target at 100, 100 the arc's radius is only
  // 100, tighter than v^2 / a = 500.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *target = Box(c.target[0], c.target[1], c.target[2]);
    gentity *rocket = Flying("fixture_sidewinder_mp", target);
    float next[3];
    Advance(rocket, next);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rocket->s.lerp.pos.trDelta[i], c.delta[i], 0.01f) << i;
    EXPECT_NEAR(next[0], c.delta[0] * 0.05f, 0.01f) << "one fixed step";
    G_FreeEntity(rocket);
    G_FreeEntity(target);
  }
}

TEST_F(Guidance, ARocketWhoseTargetIsFreedFliesOnUnguided) {
  gentity *target = Box(2000, -1000, 100);
  gentity *rocket = Flying("fixture_sidewinder_mp", target);
  // Freeing the target empties the rocket's handle to it, so the guidance finds no target instead
  // of an entity slot that may be reused.
  G_FreeEntity(target);
  EXPECT_EQ(EntHandle_GetEnt(&rocket->missileTarget), nullptr);
  float next[3];
  Advance(rocket, next);
  EXPECT_EQ(rocket->s.lerp.pos.trDelta[1], 0.0f);
  EXPECT_NEAR(next[0], 50.0f, 0.01f);
}

TEST_F(Guidance, AHellfireClimbsNoSteeperThanItsSlopeThenPursues) {
  // The target lies 4000 below the rocket, yet the rocket first climbs. That makes the limit on
  // the climb visible, since pursuit would only point down.
  gentity *target = Box(6000, 0, -3900);
  gentity *rocket = Flying("fixture_hellfire_mp", target);
  float next[3], highest = 0;
  int frames = 0;
  // trDuration is 0 while climbing and 1 once the rocket pursues. The upward speed grows by 50 a
  // frame and reaches the limit of 500, half of 1000, in ten frames; the eleventh makes the
  // switch.
  for (; frames < 40 && rocket->s.lerp.pos.trDuration == 0; ++frames) {
    Advance(rocket, next);
    highest = std::max(highest, rocket->s.lerp.pos.trDelta[2]);
  }
  EXPECT_EQ(rocket->s.lerp.pos.trDuration, 1) << "terminal pursuit";
  EXPECT_LE(highest, 0.5f * 1000.0f + 0.01f) << "missileHellfireMaxSlope x horizontal speed";
  EXPECT_NEAR(highest, 500.0f, 0.01f);
  EXPECT_EQ(frames, 11) << "1000 per second up, 50 per frame, then the switch";
}

TEST_F(Guidance, AJavelinEndsItsClimbByAngleOrDistance) {
  struct Case {
    const char *what;
    float targetX;
    int stage;
  } cases[] = {
      {"within 400 units horizontally", 300, 2},
      {"its line to the target within 85 degrees of vertical", 5000, 2},
      {"far away it keeps climbing", 20000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *target = Box(c.targetX, 0, 0);
    gentity *rocket = Flying("fixture_javelin_mp", target);
    // The rocket is put straight into its climb at height 500, both as trajectory base and as
    // current position. From there the line to x 5000 is 84.3 degrees from the vertical, inside
    // the limit of 85, and the line to x 20000 is 88.6 degrees, outside it.
    rocket->missile.javelinStage = 1;
    rocket->s.lerp.pos.trType = TR_INTERPOLATE;
    Vec3Set(rocket->s.lerp.pos.trBase, 0, 0, 500);
    Vec3Set(rocket->currentOrigin, 0, 0, 500);
    float next[3];
    Advance(rocket, next);
    EXPECT_EQ(rocket->missile.javelinStage, c.stage);
    G_FreeEntity(rocket);
    G_FreeEntity(target);
  }
}

TEST_F(Guidance, AJavelinIgnitesAfterItsDelayOnlyWithATarget) {
  struct Case {
    const char *what;
    bool target;
    int frames;
    int stage;
  } cases[] = {
      {"before the ignition delay it coasts", true, 3, 0},
      {"after it the climb begins", true, 5, 1},
      {"without a target it never ignites", false, 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *target = Box(3000, 0, 0);
    const float start[3] = {-400, 0, 50};
    const float dir[3] = {1, 0, 0};
    gentity *rocket =
        G_FireRocket(start, dir, W("fixture_javelin_mp"), nullptr, nullptr, c.target ? target : nullptr, nullptr);
    EXPECT_EQ(rocket->s.lerp.pos.trType, TR_GRAVITY) << "the soft launch";
    // The delay is 200 ms: three frames are 150 ms and still before it, five are 250 ms and past
    // it. Eight frames without a target are 400 ms, so there the delay is not what holds the
    // ignition back.
    for (int i = 0; i < c.frames; ++i) Step(rocket);
    ASSERT_EQ(rocket->s.eType, ET_MISSILE) << "still flying";
    EXPECT_EQ(rocket->missile.javelinStage, c.stage);
    EXPECT_EQ(rocket->s.lerp.pos.trType, c.stage ? TR_INTERPOLATE : TR_GRAVITY);
    G_FreeEntity(rocket);
    G_FreeEntity(target);
  }
}

TEST_F(Guidance, AJavelinHittingDuringItsSoftLaunchIsADud) {
  const float start[3] = {-300, 0, 30};
  const float dir[3] = {0, 0, -1};
  // Fired at the floor from 30 units up and without a target, it cannot ignite before it lands, so
  // it ends in the dud impact event and not in an explosion.
  gentity *rocket = G_FireRocket(start, dir, W("fixture_javelin_mp"), nullptr, nullptr, nullptr, nullptr);
  std::vector<int> events;
  Fly(rocket, &events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), EV_DUD_IMPACT);
  EXPECT_EQ(rocket->s.eType, ET_GENERAL);
}

TEST_F(Guidance, AJavelinTurningFortyDegreesSlerpsAndDoesNotAccelerate) {
  // A turn value of 40 is a dot of 1 - 2 x 40 / 180 between heading and aim.
  const float dot = 1.0f - 80.0f / 180.0f;
  // The dot is 0.556 and the angle 56.25 degrees. The target is placed exactly 1000 units from the
  // rocket at that angle below its heading.
  const float angle = std::acos(dot);
  gentity *target = Box(1000 * std::cos(angle), 0, 1000 - 1000 * std::sin(angle));
  gentity *rocket = Flying("fixture_javelin_mp", target);
  rocket->missile.javelinStage = 2;
  rocket->s.lerp.pos.trType = TR_INTERPOLATE;
  Vec3Set(rocket->s.lerp.pos.trBase, 0, 0, 1000);
  Vec3Set(rocket->currentOrigin, 0, 0, 1000);
  float next[3];
  Advance(rocket, next);
  const float *delta = rocket->s.lerp.pos.trDelta;
  // The factor is 1 - 0.222 x 0.05, so the speed falls from 1000 to about 988.9. Any acceleration
  // in this step would lift it out of the tolerance.
  EXPECT_NEAR(Vec3Length(delta), 1000.0f * (1.0f - 40.0f / 180.0f * 0.05f), 0.05f) << "only the turn's slowing";
  float dir[3];
  Vec3NormalizeTo(delta, dir);
  // 60 / 800 is 0.075, and 0.075 x 56.25 is a turn of about 4.2 degrees in one step, downward
  // toward the target.
  EXPECT_NEAR(std::acos(dir[0]) * M_RAD2DEG, 0.075f * angle * M_RAD2DEG, 0.3f) << "60 / 800 of the turn";
  EXPECT_LT(dir[2], 0.0f);
}

TEST_F(Guidance, NothingToDivideByFliesUnsteered) {
  struct Case {
    const char *what;
    const char *weapon;
  } cases[] = {{"a steering acceleration of 0", "fixture_numb_mp"}, {"a projectile speed of 0", "fixture_still_mp"}};
  // The weapon files refuse a projectile speed of 0; definitions from elsewhere may carry one.
  weapon_def_t *still = const_cast<weapon_def_t *>(BG_GetWeaponDef(W("fixture_still_mp")));
  // This weapon also has a destabilize distance of 100, so a speed of 0 would be the divisor for
  // its wobble time as well as for its steering. The definition gets its 1000 back at the end.
  still->projectileSpeed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *target = Box(1000, 500, 300);
    gentity *rocket = Flying(c.weapon, target);
    float next[3];
    for (int i = 0; i < 3; ++i) Advance(rocket, next);
    EXPECT_TRUE(std::isfinite(next[0]) && std::isfinite(next[1]) && std::isfinite(next[2]));
    EXPECT_EQ(rocket->s.lerp.pos.trDelta[1], 0.0f);
    EXPECT_EQ(rocket->s.lerp.pos.trDelta[2], 0.0f);
    EXPECT_EQ(rocket->missile.destabilizeTime, 0.0f) << "no distance over no speed";
    // After the bare guidance steps one full frame is run, where a position that is not finite
    // would have the rocket removed.
    Step(rocket);
    EXPECT_TRUE(rocket->inuse);
    G_FreeEntity(rocket);
    G_FreeEntity(target);
  }
  still->projectileSpeed = 1000;
}

// ---- destabilization and attractors ----------------------------------------------------------------

class Attractors : public Guidance {
 protected:
  void SetUp() override {
    Guidance::SetUp();
    // The table is global and not tied to the rockets, so each test starts with all slots free.
    G_ClearMissileAttractors();
  }

  // An unstable rocket already wobbling, with no wobble left this step.
  gentity *Wobbling() {
    // Prepares a rocket for G_MissileDestabilize alone: the wobble is on, its drift is zero and
    // the next change is 100 s away, so no random turn mixes into what the attractors do.
    gentity *rocket = Flying("fixture_unstable_mp", nullptr);
    rocket->flags |= FL_MISSILE_DESTABILIZING;
    Vec3Clear(rocket->missile.drift);
    rocket->s.lerp.pos.trTime = level.time;
    rocket->missile.destabilizeTime = 100000;
    return rocket;
  }

  static void Slot(int n, bool attractor, float x, float y, float z, float strength, float maxDist) {
    // Writes the entry directly, without the script functions. With no entity number, the stored
    // origin is the one that counts.
    missileAttractors[n] = {1, static_cast<uint8_t>(attractor ? 1 : 0), ENTITYNUM_NONE, {x, y, z}, strength, maxDist};
  }
};

TEST_F(Attractors, PullAndPushOnlyAheadAndInReach) {
  struct Case {
    const char *what;
    bool attractor;
    float at[3];
    float maxDist;
    int yDir, zDir;  // sign of the change
  } cases[] = {
      {"an attractor ahead pulls toward it", true, {500, 100, 100}, 2000, 1, 0},
      {"an attractor behind does nothing", true, {-500, 100, 100}, 2000, 0, 0},
      {"an attractor out of reach does nothing", true, {500, 100, 100}, 300, 0, 0},
      {"a repulsor on the flight path pushes up", false, {500, 0, 100}, 2000, 0, 1},
      {"a repulsor below pushes up too", false, {500, 0, 0}, 2000, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearMissileAttractors();
    // Slot 3 stands behind three free slots, so a search that stopped at the first free one would
    // miss it.
    Slot(3, c.attractor, c.at[0], c.at[1], c.at[2], 1000, c.maxDist);
    gentity *rocket = Wobbling();
    G_MissileDestabilize(rocket);
    const float *delta = rocket->s.lerp.pos.trDelta;
    EXPECT_NEAR(Vec3Length(delta), 1000.0f, 0.01f);
    // The two comparisons subtract to 1, 0 or -1, the sign of the change with a small dead zone,
    // which matches yDir and zDir. The length check above shows that only the direction changes.
    EXPECT_EQ((delta[1] > 0.001f) - (delta[1] < -0.001f), c.yDir) << delta[1];
    EXPECT_EQ((delta[2] > 0.001f) - (delta[2] < -0.001f), c.zDir) << delta[2];
    G_FreeEntity(rocket);
  }
  // The full strength fraction: (1 - 500 / 2000) x 1000 up, one fixed step of it.
  G_ClearMissileAttractors();
  Slot(0, false, 500, 0, 100, 1000, 2000);
  gentity *rocket = Wobbling();
  G_MissileDestabilize(rocket);
  // At distance 500 the push is 750, and 750 x 0.05 is 37.5 upward. Scaling the velocity back to a
  // length of 1000 leaves about 37.47.
  EXPECT_NEAR(rocket->s.lerp.pos.trDelta[2], 1000.0f * 37.5f / std::sqrt(1000.0f * 1000.0f + 37.5f * 37.5f), 0.01f);
}

TEST_F(Attractors, AnUnstableRocketStartsToWobbleAfterItsDistance) {
  const float start[3] = {-400, 0, 100};
  const float dir[3] = {1, 0, 0};
  gentity *rocket = G_FireRocket(start, dir, W("fixture_unstable_mp"), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rocket->missile.destabilizeTime, 100.0f) << "100 units at 1000 per second";
  EXPECT_FALSE(rocket->flags & FL_MISSILE_STABLE);
  // Each step is 50 ms. The first ends before the 100 ms are over and the third is past them, so
  // the flag is not checked at the very edge after the second.
  Step(rocket);
  EXPECT_FALSE(rocket->flags & FL_MISSILE_DESTABILIZING) << "not before 100 ms";
  Step(rocket);
  Step(rocket);
  EXPECT_TRUE(rocket->flags & FL_MISSILE_DESTABILIZING);
  // Each drift component is drawn from -30 up to but not including 30, the weapon's maximum
  // curvature.
  for (float d : rocket->missile.drift) {
    EXPECT_GE(d, -30.0f);
    EXPECT_LT(d, 30.0f);
  }
  EXPECT_EQ(rocket->s.lerp.pos.trType, TR_INTERPOLATE);
  EXPECT_NEAR(Vec3Length(rocket->s.lerp.pos.trDelta), 1000.0f, 0.01f);
  // A plain rocket is stable.
  gentity *plain = G_FireRocket(start, dir, W("fixture_rocket_mp"), nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(plain->flags & FL_MISSILE_STABLE);
}

TEST_F(Attractors, AWobbleTimePastTheIntRangeInMsIsLongNotOver) {
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(W("fixture_unstable_mp")));
  const int savedDistance = def->destabilizeDistance;
  const float savedRate = def->destabilizationRateTime;
  const float start[3] = {-400, 0, 100};
  const float dir[3] = {1, 0, 0};
  // A weapon file's distance over the speed: more ms than the int range holds.
  def->destabilizeDistance = INT_MAX;
  gentity *rocket = G_FireRocket(start, dir, W("fixture_unstable_mp"), nullptr, nullptr, nullptr, nullptr);
  // If the long time wrapped to a negative number, it would count as over and the wobble would
  // start within these steps.
  for (int i = 0; i < 3; ++i) Step(rocket);
  EXPECT_FALSE(rocket->flags & FL_MISSILE_DESTABILIZING) << "not yet";
  G_FreeEntity(rocket);

  // Its rate time: the first wobble's turn lasts, drawn once.
  def->destabilizeDistance = savedDistance;
  def->destabilizationRateTime = 1e30f;
  rocket = G_FireRocket(start, dir, W("fixture_unstable_mp"), nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) Step(rocket);
  ASSERT_TRUE(rocket->flags & FL_MISSILE_DESTABILIZING);
  // The first drift is copied, since a rate time taken as over would draw another in the next
  // steps. Equality in all three components shows that it was drawn once.
  const float drift[3] = {rocket->missile.drift[0], rocket->missile.drift[1], rocket->missile.drift[2]};
  for (int i = 0; i < 3; ++i) Step(rocket);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rocket->missile.drift[i], drift[i]) << i;
  G_FreeEntity(rocket);
  def->destabilizationRateTime = savedRate;
}

TEST_F(Attractors, TheScriptFunctionsFillAndFreeTheTable) {
  gentity *ent = Box(0, 0, 50);
  // Each creation returns its slot number. Codes 2 and 4 store the entity's position once, so
  // slots 0 and 1 have no entity; codes 1 and 3 store its number, so slots 2 and 3 follow it and
  // go when it is freed.
  EXPECT_EQ(Op(2, ent, 100, 500), "0");
  EXPECT_EQ(Op(4, ent, 100, 500), "1");
  EXPECT_EQ(Op(1, ent, 100, 500), "2");
  EXPECT_EQ(Op(3, ent, 100, 500), "3");
  EXPECT_TRUE(ent->flags & FL_MISSILE_ATTRACTOR);
  EXPECT_EQ(missileAttractors[1].attractor, 0);
  EXPECT_EQ(missileAttractors[2].entityNum, ent->s.number);
  EXPECT_EQ(missileAttractors[0].entityNum, ENTITYNUM_NONE);
  EXPECT_EQ(missileAttractors[0].origin[2], 50.0f);
  // Freeing the entity frees the slots that follow it.
  G_FreeEntity(ent);
  EXPECT_TRUE(missileAttractors[0].inUse && missileAttractors[1].inUse);
  EXPECT_FALSE(missileAttractors[2].inUse || missileAttractors[3].inUse);
  gentity *other = Box(0, 0, 60);
  EXPECT_EQ(Op(2, other, 100, 500), "2") << "the lowest free slot";

  struct Case {
    const char *what;
    int code;
    float maxDist;
    int slot;
    const char *error;
  } errors[] = {
      {"maxDist zero", 2, 0, 0, "maxDist must be greater than zero"},
      {"deleting slot 32", 5, 1, 32, "Invalid attractor or repulsor"},
      {"deleting slot -1", 5, 1, -1, "Invalid attractor or repulsor"},
  };
  for (const Case &c : errors) {
    SCOPED_TRACE(c.what);
    Op(c.code, other, 100, c.maxDist, c.slot);
    EXPECT_NE(fixtures::LastScriptError().find(c.error), std::string::npos) << fixtures::LastScriptError();
  }
  EXPECT_EQ(Op(5, other, 0, 0, 20), "deleted") << "deleting a free slot is allowed";
  EXPECT_EQ(Op(5, other, 0, 0, 1), "deleted");
  EXPECT_FALSE(missileAttractors[1].inUse);
  // At this point slots 0 and 2 are taken. The loop goes upward and creates one entry per free
  // slot, so each answer must be the index it has just reached. Afterwards all 32 are in use and
  // the next creation fails with a script error.
  for (int i = 0; i < MISSILE_ATTRACTOR_COUNT; ++i)
    if (!missileAttractors[i].inUse) {
      EXPECT_EQ(Op(2, other, 1, 1), std::to_string(i));
    }
  EXPECT_EQ(Op(2, other, 1, 1), "none") << "the 33rd";
  EXPECT_NE(fixtures::LastScriptError().find("Ran out of attractor/repulsors.  Max allowed: 32"), std::string::npos)
      << fixtures::LastScriptError();
}

// ---- the real frame ------------------------------------------------------------------------------------

TEST_F(Missiles, APlayersGrenadeFliesBouncesAndExplodesOnTheFrame) {
  gentity *player = Player(0, -300, 0);
  player->client->ps.weapon = W("fixture_frag_mp");
  // A negative pitch looks upward, so the grenade rises above the eye height of 60 before it
  // falls.
  Vec3Set(player->client->ps.viewangles, -10, 0, 0);
  gentity *crate = Box(-20, 60, 8);
  player->s.weapon = W("fixture_frag_mp");
  const int firstFree = level.num_entities;
  // Fires through the weapon code a player uses, so speed, fuse and direction come from the weapon
  // file and the view, not from arguments of the test.
  FireWeapon(player, level.time);
  gentity *grenade = G_FindEntityByClassname(scr_const.grenade);
  ASSERT_NE(grenade, nullptr) << firstFree;
  const int number = grenade->s.number;
  bool bounced = false, flew = false;
  float highest = grenade->currentOrigin[2];
  // A hundred frames are 5 s, longer than the fuse of 3.5 s. The slot number and type are checked
  // each round because the frame runs the whole world and may free the grenade or give it a new
  // role.
  for (int i = 0; i < 100 && grenade->inuse && grenade->s.number == number && grenade->s.eType == ET_MISSILE; ++i) {
    const int before = grenade->s.eventSequence;
    G_RunFrame(level.time + 50);
    // The events of a freed entity mean nothing, so the loop ends before reading them.
    if (!grenade->inuse) break;
    for (int seq = before; seq != grenade->s.eventSequence; seq = (seq + 1) & 0xFF)
      bounced |= grenade->s.events[seq & 3] == EV_GRENADE_BOUNCE;
    highest = std::max(highest, grenade->currentOrigin[2]);
    flew |= grenade->currentOrigin[0] > -200.0f;
  }
  EXPECT_TRUE(flew);
  EXPECT_GT(highest, 60.0f) << "thrown upward first";
  EXPECT_TRUE(bounced);
  EXPECT_FALSE(grenade->inuse && grenade->s.eType == ET_MISSILE) << "gone off";
  EXPECT_LT(crate->health, 1000) << "the crate beside its path took the blast";
  EXPECT_NE(EventEntity(EV_GRENADE_EXPLODE), nullptr);
}

}  // namespace
