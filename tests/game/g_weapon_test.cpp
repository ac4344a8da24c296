// Weapon firing on the server at a game start with test weapons: the heat of overheating weapons,
// a projectile's push-back, a fire event of a type without a firing path, the weapon commands;
// bullets through bodies and through thin walls of several surfaces, their impact events and the
// seeded spread.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_combat_local.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "server/server_public.h"
#include "server/sv_snapshot.h"

namespace {

// Each test starts a game on a small room with cross walls, using weapons written as text files,
// then calls the server's firing code directly from entity 0 and reads back what the shot left
// behind. Two traces of a shot are read. One is the argument array the script's damage callback
// keeps in a level field, which holds only the latest hit. The other is the set of impact event
// entities, which the reader frees. Because the last hit persists, a test that expects a miss
// first damages a marker player, and a test that counts events first drains the old ones.
class Firing : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    using fixtures::RifleKeys;
    using fixtures::WeaponFileText;
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts({
        {"weapons/mp/fixture_hot_mp",
         WeaponFileText(RifleKeys(
             {{"overheatWeapon", "1"}, {"overheatRate", "50"}, {"cooldownRate", "20"}, {"overheatEndVal", "30"}}))},
        {"weapons/mp/fixture_cool_mp",
         WeaponFileText(RifleKeys(
             {{"overheatWeapon", "1"}, {"overheatRate", "50"}, {"cooldownRate", "20"}, {"coolWhileFiring", "1"}}))},
        {"weapons/mp/fixture_rocket_mp",
         WeaponFileText(RifleKeys(
             {{"weaponType", "projectile"}, {"weaponClass", "rocketlauncher"}, {"projectileSpeed", "1000"}}))},
        {"weapons/mp/fixture_binoculars_mp", WeaponFileText(RifleKeys({{"weaponType", "binoculars"}}))},
        {"weapons/mp/fixture_pistol_mp", WeaponFileText(RifleKeys({{"damage", "50"},
                                                                   {"minDamage", "30"},
                                                                   {"maxDamageRange", "1000"},
                                                                   {"minDamageRange", "2000"},
                                                                   {"locNone", "1"}}))},
        {"weapons/mp/fixture_rifle_mp",
         WeaponFileText(RifleKeys({{"damage", "40"}, {"minDamage", "40"}, {"rifleBullet", "1"}, {"locNone", "1"}}))},
        {"weapons/mp/fixture_pen_rifle_mp", WeaponFileText(RifleKeys({{"damage", "40"},
                                                                      {"minDamage", "40"},
                                                                      {"rifleBullet", "1"},
                                                                      {"penetrateType", "small"},
                                                                      {"locNone", "1"}}))},
        {"weapons/mp/fixture_shotgun_mp", WeaponFileText(RifleKeys({{"weaponClass", "spread"},
                                                                    {"shotCount", "8"},
                                                                    {"damage", "20"},
                                                                    {"minDamage", "10"},
                                                                    {"maxDamageRange", "200"},
                                                                    {"minDamageRange", "1000"}}))},
        // Small bullets get through 6 units of wood, 7 of concrete and 1 of metal.
        {"info/bullet_penetration_mp", "BULLET_PEN_TABLE\\small_wood\\6\\small_concrete\\7\\small_metal\\1"},
    });
    // The walled room has to join the member list before StartFiles takes it, since LoadMap then
    // looks the map up by this name.
    members.push_back(MapMember("mp_gstest", WalledRoom()));
    StartFiles(members);
    bg_penetrationTableLoaded = false;  // this test's table, not one an earlier game start read
    LoadMap("mp_gstest");
    ASSERT_EQ(StartGame(), "");
    // The weapon indices are looked up with the initializing flag raised, and it is lowered again
    // before a test fires, so the tests run as in a started game.
    level.initializing = 1;
    hot_ = G_GetWeaponIndexForName("fixture_hot_mp");
    cool_ = G_GetWeaponIndexForName("fixture_cool_mp");
    rocket_ = G_GetWeaponIndexForName("fixture_rocket_mp");
    binoculars_ = G_GetWeaponIndexForName("fixture_binoculars_mp");
    pistol_ = G_GetWeaponIndexForName("fixture_pistol_mp");
    rifle_ = G_GetWeaponIndexForName("fixture_rifle_mp");
    penRifle_ = G_GetWeaponIndexForName("fixture_pen_rifle_mp");
    shotgun_ = G_GetWeaponIndexForName("fixture_shotgun_mp");
    level.initializing = 0;
    ASSERT_GT(penRifle_, 0);
    ASSERT_GT(shotgun_, 0);
    // The server's bullet dvars, as a running server has them.
    Dvar_RegisterInt("penetrationCount", 5, 0, 5, DVAR_NOFLAG, "Penetrations");
    Dvar_RegisterBool("sv_clientSideBullets", true, DVAR_NOFLAG, "Clients draw bullets");
    // Registering a dvar that already exists keeps its current value, so both are also set
    // outright; otherwise a value changed by an earlier test could carry over into this one.
    Dvar_SetIntByName("penetrationCount", 5);
    Dvar_SetBoolByName("sv_clientSideBullets", true);
    ASSERT_GT(hot_, 0);
    ASSERT_GT(cool_, 0);
    ASSERT_GT(rocket_, 0);
    ASSERT_GT(binoculars_, 0);
    ASSERT_GT(pistol_, 0);
    ASSERT_GT(rifle_, 0);
    player_ = &g_entities[0];
    g_clients[0] = {};
    player_->client = &g_clients[0];
    G_InitGentity(player_);
    // The client pointer is set again after G_InitGentity, so it holds whatever the initialisation
    // does to the entity's fields. Target does the same.
    player_->client = &g_clients[0];
    player_->client->connected = CON_CONNECTED;
  }

  void TearDown() override {
    // Slots 0 to 7 point into g_clients and into Target's static placeholder bytes. They are
    // cleared before the base teardown so that it does not follow a placeholder as if it were a
    // real sentient.
    for (int n = 0; n < kTargets; ++n) g_entities[n].client = nullptr, g_entities[n].sentient = nullptr;
    GameStartTest::TearDown();
  }

  // Thin walls across rows of the room (the wall's row y, its x span and its surface type). Traces
  // stop 1/8 unit short of a face, so a bullet finds a wall a quarter unit thicker: 1.75 counts as 2.
  struct Wall {
    // y is the middle of a wall 40 units wide, and x1 - x0 is the thickness a bullet flying along
    // +x has to get through.
    float y, x0, x1;
    int surfaceType;
  };
  // These are surface type numbers as the penetration table and the impact events use them.
  // WalledRoom shifts them left by 20 bits to make a material's surface flags, so concrete's 5
  // becomes 0x500000.
  static constexpr int SURF_CONCRETE = 5, SURF_METAL = 13, SURF_WOOD = 21;
  // Rows lie 80 apart and a wall reaches 20 to either side of its row, so a straight shot down one
  // row clears its neighbours: the wall at -100 covers -120 to -80, the next -200 to -160. The row
  // at -420 has two walls, for the test of damage lost twice.
  static constexpr Wall kWalls[] = {
      {-100, 100, 101.75f, SURF_WOOD}, {-180, 100, 101.75f, SURF_CONCRETE}, {-260, 100, 100.5f, SURF_METAL},
      {-340, 100, 110, SURF_WOOD},     {-420, 100, 101.75f, SURF_WOOD},     {-420, 200, 201.75f, SURF_WOOD},
  };
  static mapwriter::MapDescription WalledRoom() {
    mapwriter::MapDescription d = fixtures::GameStartRoom();
    for (int type : {SURF_CONCRETE, SURF_METAL, SURF_WOOD})
      d.materials.push_back({"wall" + std::to_string(type), type << 20, 1});
    for (const Wall &w : kWalls) {
      // The numbers follow the order in which the loop above appends the materials: concrete,
      // metal, wood. They hold only while GameStartRoom brings exactly one material of its own, at
      // index 0; another one there would give the walls the wrong surfaces.
      const int material = w.surfaceType == SURF_CONCRETE ? 1 : w.surfaceType == SURF_METAL ? 2 : 3;
      d.world.push_back({{w.x0, w.y - 20, 0}, {w.x1, w.y + 20, 128}, material, {}});
    }
    return d;
  }

  // A straight shot of the weapon along +x from (0, y, 40).
  void Shoot(int weapon, float y, float spread = 0.0f, int gameTime = -1) {
    weapon_aim_t aim{};
    aim.weapDef = BG_GetWeaponDef(weapon);
    Vec3Set(aim.forward, 1, 0, 0);
    // With forward +x and up +z, right is forward x up, which is -y. A spread shot offsets its
    // direction along right and up, so the axes have to agree.
    Vec3Set(aim.right, 0, -1, 0);
    Vec3Set(aim.up, 0, 0, 1);
    Vec3Set(aim.muzzle, 0, y, 40);
    // A negative gameTime, the default, means the present level time, for which no player is
    // rewound. Tests of the spread pass their own time, because the pattern depends on it.
    Bullet_Fire(player_, spread, &aim, player_, gameTime < 0 ? level.time : gameTime);
  }

  // A damage callback of a marker player, so that a shot that hits nobody leaves it last.
  void MarkCallbacks() {
    // The marker takes the last target slot, 7, and stands at x = -400, behind shots fired along
    // +x from x = 0. One point of damage makes LastHit read "ent7 1", which the tests take to mean
    // that the shot reached nobody.
    gentity *marker = Target(kTargets - 1, -400, -480, TEAM_AXIS);
    const float dir[3] = {1, 0, 0};
    G_Damage(marker, player_, player_, dir, marker->currentOrigin, 1, 0, 1, 0, 0, 0);
  }

  // The bullet impact events made since the last call, freed as they are read.
  static std::vector<entity_state_t> TakeImpactEvents() {
    std::vector<entity_state_t> events;
    // The scan starts past the client slots and runs in order of entity number. An event entity
    // carries its event in eType, offset by ET_FIRST_EVENT, so other entities and other events are
    // left in place.
    for (int n = CLIENT_SLOT_COUNT; n < ENTITYNUM_WORLD; ++n) {
      gentity *ent = &g_entities[n];
      if (!ent->inuse || ent->s.eType != static_cast<int>(ET_FIRST_EVENT) + EV_BULLET_HIT) continue;
      // The state is copied out before the entity is freed, so the caller's list stays valid after
      // the slot is cleared or used again.
      events.push_back(ent->s);
      G_FreeEntity(ent);
    }
    return events;
  }

  // Owned weapons are a bit set of 32-bit words: weapon 37 is bit 5 of word 1. This grants
  // ownership only, no ammunition.
  void Give(int weapon) { player_->client->ps.weapons[weapon >> 5] |= 1 << (weapon & 31); }

  // A living player standing at (x, y), linked, with a sentient (what rifle bullets pass through).
  static constexpr int kTargets = 8;
  gentity *Target(int n, float x, float y, int team) {
    // Sixteen static bytes per slot stand in for a sentient so that the pointer is not null. They
    // hold no real sentient data, so a test must not call code that reads its fields.
    static char sentients[kTargets][16];
    gentity *ent = &g_entities[n];
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    ent->client = &g_clients[n];
    ent->client->connected = CON_CONNECTED;
    ent->client->sess.sessionTeam = team;
    ent->s.eType = ET_PLAYER;
    ent->sentient = reinterpret_cast<sentient_t *>(sentients[n]);
    Vec3Set(ent->currentOrigin, x, y, 0);
    Vec3Set(ent->mins, -15, -15, 0);
    // The box starts at the feet and is 30 wide and 70 tall, so a shot at height 40 meets it. Its
    // near face is 15 in front of the origin: a target at x = 300 is hit at 285.
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    ent->canDamage = 1;
    // Linking works out the absolute box from origin, mins and maxs and enters the entity for
    // traces, so it comes after those fields and the contents are set.
    SV_LinkEntity(ent);
    return ent;
  }

  // The damage and self of the last player-damage callback.
  static std::string LastHit() {
    // The script's callback stores its arguments as an array: index 0 is the player hit, index 3
    // the damage. An empty string means that no callback has run or that an entry is missing;
    // otherwise the result reads like "ent2 20".
    const scr_value_t args = LevelField("args");
    if (args.type != SCR_TYPE_OBJECT) return "";
    const unsigned int self = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 0);
    const unsigned int damage = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 3);
    if (!self || !damage) return "";
    const scr_value_t who = Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, self);
    const int entnum = Scr_GetEntityIdRef(SCRIPTINSTANCE_SERVER, who.u.pointerValue).entnum;
    return "ent" + std::to_string(entnum) + " " +
           std::to_string(Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, damage).u.intValue);
  }
  // The damage flags of the last player-damage callback.
  static int LastFlags() {
    const scr_value_t args = LevelField("args");
    if (args.type != SCR_TYPE_OBJECT) return -1;
    // Index 4 of the same argument array holds the damage flags. The result is -1 when there is no
    // callback or no such entry, which keeps it apart from a hit with flags 0.
    const unsigned int flags = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 4);
    return flags ? Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, flags).u.intValue : -1;
  }

  int hot_ = 0, cool_ = 0, rocket_ = 0, binoculars_ = 0, pistol_ = 0, rifle_ = 0, penRifle_ = 0, shotgun_ = 0;
  gentity *player_ = nullptr;
};

// Both weapons heat by 50 and cool by 20 a second, so the outcome depends on which is in hand, on
// its firing state and on coolWhileFiring. The rows set the heat before one update and give the
// heat after it, so they do not depend on each other.
TEST_F(Firing, OverheatWeaponsHeatWhileFiredAndCoolOtherwise) {
  player_state_t &ps = player_->client->ps;
  Give(hot_);
  Give(cool_);
  struct Case {
    const char *what;
    int weapon, weaponState;
    float hotBefore, coolBefore;
    int hotOverheat;
    float hotAfter, coolAfter;
    int hotOverheatAfter;
  } cases[] = {
      // 100 ms: +5 firing, -2 cooling.
      {"the fired one heats, the other cools", 0, 5, 10, 10, 0, 15, 8, 0},
      {"heat stops at 100 and overheats", 0, 5, 97, 0, 0, 100, 0, 1},
      {"not fired: both cool, never below 0", 0, 0, 50, 1, 1, 48, 0, 1},
      {"cooled to the end value: overheating ends", 0, 0, 32, 0, 1, 30, 0, 0},
      {"cooling while fired: heats and cools", 1, 5, 0, 10, 0, 0, 13, 0},
  };
  // Traced: 97 + 5 is cut to 100 and sets the overheat flag. 50 - 2 = 48 is still above the end
  // value 30, so the flag stays; 32 - 2 = 30 reaches it and clears the flag. The weapon that cools
  // while firing goes from 10 to 10 + 5 - 2 = 13.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ps.weapon = c.weapon == 0 ? hot_ : cool_;
    ps.weaponstate = c.weaponState;
    ps.heatpercent[hot_] = c.hotBefore;
    ps.heatpercent[cool_] = c.coolBefore;
    ps.overheat[hot_] = static_cast<uint8_t>(c.hotOverheat);
    // The update covers the time since the previous frame, so this makes each case last exactly
    // 100 ms.
    level.previousTime = level.time - 100;
    G_UpdateWeaponHeat(player_);
    EXPECT_FLOAT_EQ(ps.heatpercent[hot_], c.hotAfter);
    EXPECT_FLOAT_EQ(ps.heatpercent[cool_], c.coolAfter);
    EXPECT_EQ(ps.overheat[hot_], c.hotOverheatAfter);
  }
  // A weapon not owned is left alone.
  ps.weapons[hot_ >> 5] &= ~(1 << (hot_ & 31));
  // The hot weapon's ownership bit is now gone and the other weapon is in hand. Were ownership
  // ignored, the 100 ms still pending would cool it from 50 to 48.
  ps.heatpercent[hot_] = 50;
  ps.weapon = cool_;
  G_UpdateWeaponHeat(player_);
  EXPECT_FLOAT_EQ(ps.heatpercent[hot_], 50);
}

// The push is 64 units a second against the view direction, with any upward part dropped. A
// negative pitch looks up, so at -90 the push is straight down; at +90 it would be straight up and
// comes out as zero.
TEST_F(Firing, AProjectilePushesTheShooterBackButNeverUp) {
  player_state_t &ps = player_->client->ps;
  // FireWeapon is steered here through the entity state's weapon, not through the player state's
  // weapon in hand.
  player_->s.weapon = rocket_;
  struct Case {
    const char *what;
    float pitch;
    float velocity[3];
  } cases[] = {
      {"level: backwards only", 0, {-64, 0, 0}},
      {"straight up: pushed down", -90, {0, 0, -64}},
      {"straight down: no lift", 90, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The velocity is cleared so that each case measures the push of a single shot.
    Vec3Clear(ps.velocity);
    Vec3Set(ps.viewangles, c.pitch, 0, 0);
    FireWeapon(player_, level.time);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ps.velocity[i], c.velocity[i], 0.001f);
  }
}

TEST_F(Firing, AFireEventOfATypeWithoutAFiringPathIsAWarningAndNoShot) {
  player_->s.weapon = binoculars_;
  PrintCapture capture;
  FireWeapon(player_, level.time);  // a drop error would leave through the error's jump
  EXPECT_NE(capture.Text().find("Unknown weapon type 3 for fixture_binoculars_mp"), std::string::npos);
}

TEST_F(Firing, TheWeaponCommandsGoToOneClientOrAll) {
  fixtures::ResetServerClients();
  // Four slots exist but only 0 and 1 hold active clients. The first command names client 1, so
  // client 0 must stay empty; the second uses -1, which reaches both.
  Dvar_SetIntByName("sv_maxclients", 4);
  fixtures::SetServerClient(0, "\\name\\a", true);
  fixtures::SetServerClient(1, "\\name\\b", true);
  fixtures::SetServerClientActive(0);
  fixtures::SetServerClientActive(1);
  G_SendSelectWeaponCommand(7, 1);
  EXPECT_EQ(fixtures::LastReliableCommand(1), "a 7");
  EXPECT_EQ(fixtures::LastReliableCommand(0), "");
  G_SendOffhandWeaponCommand(12, -1);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "C 12");
  EXPECT_EQ(fixtures::LastReliableCommand(1), "C 12");
  fixtures::ClearReliableCommands(0);
  // Slot 4 is the first one past sv_maxclients, and -2 lies below the -1 that means everyone.
  // Client 0's commands were cleared just before, so a bad slot treated as a broadcast would show
  // there.
  G_SendSelectWeaponCommand(3, 4);
  G_SendSelectWeaponCommand(3, -2);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "") << "slots outside the server send nothing";
  fixtures::ResetServerClients();
}

// The damage of a shot scaled by scale that hits at distance along x.
int DamageAtDistance(const weapon_def_t *def, float distance, float scale) {
  // The shot's start stays at the origin from the zero initialisation, so the x of the hit point
  // is the distance travelled.
  bullet_shot_t shot{};
  shot.damageScale = scale;
  bullet_hit_t hit{};
  Vec3Set(hit.hitPoint, distance, 0, 0);
  return Bullet_DamageAtDistance(def, &hit, &shot);
}

// Damage is 50 up to 1000 units and 30 from 2000 on, with a straight line between: 1500 is halfway
// and gives 40. The shot's scale applies to that result, so 0.5 makes it 20. The row at 1000 pins
// the near edge to full damage.
TEST_F(Firing, BulletDamageFallsOffBetweenItsRanges) {
  const weapon_def_t *pistol = BG_GetWeaponDef(pistol_);
  struct Case {
    float distance, scale;
    int damage;
  } cases[] = {{900, 1, 50}, {1500, 1, 40}, {2500, 1, 30}, {1000, 1, 50}, {1500, 0.5f, 20}};
  for (const Case &c : cases) EXPECT_EQ(DamageAtDistance(pistol, c.distance, c.scale), c.damage) << c.distance;
}

TEST_F(Firing, BulletDamageAtTheIntsEndStaysThere) {
  // A weapon file's damage near the int's end is 2^31 as a float, one past the int range.
  weapon_def_t *pistol = BG_GetWeaponDef(pistol_);
  // The test writes straight into the loaded weapon definition, so the old values are kept and put
  // back at the end.
  const int savedDamage = pistol->damage, savedMinDamage = pistol->minDamage;
  pistol->damage = INT_MAX;
  pistol->minDamage = INT_MAX - 100;
  // Floats just below 2^31 are 128 apart. INT_MAX rounds up to 2^31, which no int holds, so the
  // result has to be capped. INT_MAX - 100 rounds to 2147483520. Halfway between lies a tie that
  // rounds to 2^31, so it is capped too, while half of it is exactly 2^30 and needs no cap.
  struct Case {
    float distance, scale;
    int damage;
  } cases[] = {{900, 1, INT_MAX},
               {1500, 1, INT_MAX},
               {1500, 0.5f, 1 << 30},
               {2500, 1, 2147483520}};  // the float nearest the least damage
  for (const Case &c : cases) EXPECT_EQ(DamageAtDistance(pistol, c.distance, c.scale), c.damage) << c.distance;
  pistol->damage = savedDamage;
  pistol->minDamage = savedMinDamage;
}

// What a shot leaves to be seen: the last player-damage callback and its flags, the impact events,
// the first trace of the bullet while the players stand rewound, and every player's link after.
struct ShotOutcome {
  std::string lastHit;
  int lastFlags = 0;
  std::vector<std::string> events;
  std::vector<std::string> traces;
  std::vector<std::string> links;
  bool operator==(const ShotOutcome &) const = default;
};

std::string Floats(const float *v, int n) {
  // std::to_string writes six decimals, so two outcomes count as equal when their values agree to
  // that many places.
  std::string out;
  for (int i = 0; i < n; ++i) out += std::to_string(v[i]) + (i + 1 < n ? " " : "");
  return out;
}

// Each random shot is fired twice with the same aim and game time: once rewinding players without
// regard to the shot's path, as the reference, and once moving only those the path can reach.
// Hits, flags, impact events, the first trace and the players' links afterwards must agree, while
// the second way must move fewer players in total.
TEST_F(Firing, ShotsGiveTheSameHitsMovingOnlyThePlayersTheyCanReach) {
  Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_NOFLAG, "Server frames per second");
  Dvar_SetIntByName("sv_fps", 20);
  Dvar_SetBoolByName("sv_clientSideBullets", false);
  Dvar_SetFromStringByName("scr_team_fftype", "0");
  Dvar_SetBoolByName("g_antilag", true);
  player_->client->sess.sessionTeam = TEAM_ALLIES;
  // These are globals that outlive the test, so they are saved here and restored at the end.
  const bool savedCulls = g_antilagCulls;
  const int savedState = sv.state;
  const int savedMaxClients = level.maxclients;
  sv.state = SS_GAME;
  SV_AllocSnapshotRings();
  // Players are entities 0 to 6, with 0 the shooter. Entity 7 is the marker, which is counted in
  // maxclients but does not walk and is not aimed at.
  constexpr int kPlayers = kTargets - 1;  // the last is the damage marker
  level.maxclients = kTargets;
  // The fixed seed repeats the same walk and the same shots on each run with a given standard
  // library, so a failing shot number can be reproduced.
  std::mt19937 rng(39);
  auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int n = 0; n < kTargets; ++n) {
    fixtures::SetServerClient(n, "\\name\\p", false);
    fixtures::SetServerClientActive(n);
    svs.clients[n].gameEntity = &g_entities[n];
  }
  // Players about the room in front of the walls, walking at random; the archive keeps each frame.
  for (int n = 1; n < kPlayers; ++n) Target(n, uniform(150, 450), uniform(-460, 180), n & 1 ? TEAM_AXIS : TEAM_ALLIES);
  level.time = svs.time = 20000;
  // Ten frames of 50 ms are archived, at times 20000 to 20450, and the clocks end at 20500. The
  // game times picked for the shots below fall inside that history.
  for (int frame = 0; frame < 10; ++frame) {
    for (int n = 0; n < kPlayers; ++n) {
      gentity *ent = &g_entities[n];
      gclient_t *gc = ent->client;
      // The shooter stands still. The others drift by up to 12 units an axis each frame and are
      // linked again, so their past positions differ from the present ones and a rewind really
      // moves them.
      if (n) {
        ent->currentOrigin[0] += uniform(-12, 12);
        ent->currentOrigin[1] += uniform(-12, 12);
        SV_UnlinkEntity(ent);
        SV_LinkEntity(ent);
      }
      // The player state is brought in line with the entity's origin and the frame's time before
      // the frame is archived.
      Vec3Copy(ent->currentOrigin, gc->ps.origin);
      gc->ps.otherFlags |= 0x4;
      gc->ps.commandTime = svs.time;
    }
    SV_ArchiveSnapshot();
    level.time = svs.time += 50;
  }
  const int weapons[] = {penRifle_, rifle_, pistol_, shotgun_};
  int rewound = 0, culled = 0;
  auto shoot = [&](bool culls, int weapon, const weapon_aim_t &aim, float spread, int gameTime) {
    g_antilagCulls = culls;
    // The marker's hit replaces the last callback and the old events are drained, so what is read
    // after firing belongs to this shot alone.
    MarkCallbacks();
    TakeImpactEvents();
    ShotOutcome out;
    Bullet_Fire(player_, spread, &aim, player_, gameTime);
    out.lastHit = LastHit();
    out.lastFlags = LastFlags();
    for (const entity_state_t &e : TakeImpactEvents())
      out.events.push_back(Floats(e.lerp.pos.trBase, 3) + " " + std::to_string(e.eventParm) + " " +
                           std::to_string(e.surfType) + " " + std::to_string(e.groundEntityNum) + " " +
                           std::to_string(e.un1.value));
    // The bullet's first trace with the players where the shot put them.
    antilag_corridor_t corridor{};
    Vec3Copy(aim.muzzle, corridor.start);
    Vec3Mad(aim.muzzle, 8192.0f, aim.forward, corridor.end);
    antilag_saved_t store;
    // Bullet_Fire has finished with its own rewind by now, so the players are rewound again for
    // the same game time to look at the trace itself. The overload with a corridor gets the
    // bullet's path and may leave out players away from it.
    if (culls) G_RewindClientsForShot(gameTime, &corridor, &store);
    else G_RewindClientsForShot(gameTime, &store);
    // Moves are added to one counter or the other, summed over the whole test, for the comparison
    // at the end.
    for (int n = 0; n < kPlayers; ++n) (culls ? culled : rewound) += store.moved[n] != 0;
    bullet_shot_t shot{};
    // Entity 0 is the shooter, so the trace must not stop at his own body.
    shot.passEntNum = 0;
    Vec3Copy(aim.muzzle, shot.start);
    Vec3Copy(corridor.end, shot.end);
    Vec3Copy(aim.forward, shot.dir);
    bullet_hit_t hit;
    const bool any = Bullet_TraceSegment(&hit, &shot, BG_GetWeaponDef(weapon), player_, 0);
    out.traces.push_back(std::to_string(any) + " " + std::to_string(hit.trace.fraction) + " " +
                         std::to_string(hit.trace.hitId) + " " + Floats(hit.trace.normal, 3) + " " +
                         std::to_string(hit.trace.surfaceFlags) + " " + Floats(hit.hitPoint, 3));
    // The players go back to the present before their links are recorded. The next shot also
    // relies on this, since both ways have to start from the same positions.
    G_RestoreRewoundClients(&store);
    for (int n = 0; n < kTargets; ++n) {
      // Origin, absolute box, link state, area node and clusters are all compared, so a restore
      // that puts the origin right but leaves a stale link is caught.
      const gentity *ent = &g_entities[n];
      const sv_entity_t &sv_ent = sv.svEntities[n];
      std::string clusters;
      for (int c = 0; c < sv_ent.numClusters; ++c) clusters += std::to_string(sv_ent.clusternums[c]) + ",";
      out.links.push_back(Floats(ent->currentOrigin, 3) + " " + Floats(ent->absmin, 3) + " " + Floats(ent->absmax, 3) +
                          " " + std::to_string(ent->linked) + " " + std::to_string(sv_ent.link.areaNode != 0) + " " +
                          Floats(sv_ent.link.linkMins, 3) + " " + Floats(sv_ent.link.linkMaxs, 3) + " " + clusters);
    }
    return out;
  };
  // Weapon, aim and spread repeat every 4, 5 and 3 shots. As 60 is their least common multiple,
  // each combination comes up exactly once.
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE(k);
    const int weapon = weapons[k % 4];
    // From the room's west side towards a player, or anywhere.
    const gentity *target = &g_entities[1 + static_cast<int>(rng() % (kPlayers - 1))];
    weapon_aim_t aim{};
    aim.weapDef = BG_GetWeaponDef(weapon);
    Vec3Set(aim.muzzle, uniform(-50, 50), uniform(-450, 150), uniform(10, 60));
    float to[3];
    Vec3Set(to, target->currentOrigin[0] + uniform(-40, 40), target->currentOrigin[1] + uniform(-40, 40),
            uniform(0, 70));
    // One shot in five aims at a random point instead of near a player, which gives paths likely
    // to miss and so players the corridor can leave out.
    if (k % 5 == 4) Vec3Set(to, uniform(100, 500), uniform(-480, 200), uniform(0, 100));
    Vec3Sub(to, aim.muzzle, aim.forward);
    Vec3Normalize(aim.forward);
    // World up only serves to find right. Up is then worked out again from right and forward, so
    // the three axes are perpendicular even for a shot aimed up or down.
    Vec3Set(aim.up, 0, 0, 1);
    Vec3Cross(aim.forward, aim.up, aim.right);
    Vec3Normalize(aim.right);
    Vec3Cross(aim.right, aim.forward, aim.up);
    const float spread = k % 3 ? uniform(0, 4) : 0.0f;
    // The shot lies 60 to 399 ms back, inside the span of 51 to 400 ms in which shots are rewound.
    const int gameTime = level.time - static_cast<int>(60 + rng() % 340);
    // Both calls get the same game time, which also seeds the spread, so a spread shot sends the
    // same bullets both times.
    const ShotOutcome reference = shoot(false, weapon, aim, spread, gameTime);
    const ShotOutcome culledShot = shoot(true, weapon, aim, spread, gameTime);
    EXPECT_EQ(culledShot.lastHit, reference.lastHit);
    EXPECT_EQ(culledShot.lastFlags, reference.lastFlags);
    EXPECT_EQ(culledShot.events, reference.events);
    EXPECT_EQ(culledShot.traces, reference.traces);
    EXPECT_EQ(culledShot.links, reference.links);
  }
  EXPECT_GT(rewound, culled) << "shots leave alone players they cannot reach";
  EXPECT_GT(culled, 0) << "and move those they can";
  g_antilagCulls = savedCulls;
  level.maxclients = savedMaxClients;
  sv.state = static_cast<decltype(sv.state)>(savedState);
  fixtures::ResetServerClients();
}

TEST_F(Firing, ShotsAreRewoundOnlyWithinTheWindow) {
  Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_NOFLAG, "Server frames per second");
  Dvar_SetIntByName("sv_fps", 20);
  ASSERT_EQ(Dvar_GetIntByName("sv_fps"), 20);
  level.time = 10000;
  struct Case {
    int back;
    bool rewound;
  } cases[] = {{450, false}, {401, false}, {400, true}, {100, true}, {51, true}, {50, false}, {40, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.back);
    EXPECT_EQ(G_AntilagRewinds(level.time - c.back), c.rewound);
  }
}

TEST_F(Firing, RifleBulletsPassBodiesAtHalfDamagePistolBulletsStop) {
  level.time = 10000;
  // Both targets stand on one line, and LastHit keeps only the latest callback. "ent2 20"
  // therefore means that the bullet went through the first body and on, at half of 40, while
  // "ent1" means that it stopped there.
  Target(1, 200, 200, TEAM_AXIS);  // a row clear of the door in the middle of the room
  Target(2, 400, 200, TEAM_AXIS);
  struct Case {
    const char *what;
    int weapon, shooterTeam, fftype;
    const char *lastHit;
  } cases[] = {
      {"a rifle bullet hits the second at half damage", 0, TEAM_ALLIES, 0, "ent2 20"},
      {"a pistol bullet stops at the first", 1, TEAM_ALLIES, 0, "ent1 50"},
      {"a team mate stops a rifle bullet", 0, TEAM_AXIS, 0, "ent1 40"},
      {"unless friendly fire is set otherwise", 0, TEAM_AXIS, 1, "ent2 20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetFromStringByName("scr_team_fftype", std::to_string(c.fftype).c_str());
    player_->client->sess.sessionTeam = c.shooterTeam;
    weapon_aim_t aim{};
    aim.weapDef = BG_GetWeaponDef(c.weapon == 0 ? rifle_ : pistol_);
    Vec3Set(aim.forward, 1, 0, 0);
    Vec3Set(aim.right, 0, -1, 0);
    Vec3Set(aim.up, 0, 0, 1);
    Vec3Set(aim.muzzle, 0, 200, 40);
    Bullet_Fire(player_, 0.0f, &aim, player_, level.time);
    EXPECT_EQ(LastHit(), c.lastHit);
  }
}

TEST_F(Firing, PenetratingBulletsLoseDamageByTheThicknessOfEachSurface) {
  level.time = 10000;
  player_->client->sess.sessionTeam = TEAM_ALLIES;
  // The share lost is thickness over depth, taken from the full 40 and then truncated. Wood: 40 x
  // (1 - 2/6) = 26. Concrete: 40 x (1 - 2/7) = 28. Two wood walls: 40 x (1 - 4/6) = 13. With the
  // perk the depth is 12: 40 x (1 - 2/12) = 33. Metal loses 1/1, so nothing is left.
  struct Case {
    const char *what;
    float row;
    int weapon;  // 0 the penetrating rifle, 1 the plain rifle
    int count, perks, enabled;
    const char *lastHit;
  } cases[] = {
      {"2 of 6 units of wood: two thirds", -100, 0, 5, 0, 1, "ent1 26"},
      {"2 of 7 units of concrete", -180, 0, 5, 0, 1, "ent2 28"},
      {"metal counts at least one unit thick: all of it", -260, 0, 5, 0, 1, "ent7 1"},
      {"10 units of wood are too thick", -340, 0, 5, 0, 1, "ent7 1"},
      {"two wood walls cost a third each", -420, 0, 5, 0, 1, "ent5 13"},
      {"the perk doubles the depth", -100, 0, 5, 1 << 6, 1, "ent1 33"},
      {"penetrationCount 0 stops at the wall", -100, 0, 0, 0, 1, "ent7 1"},
      {"a weapon without penetration stops at the wall", -100, 1, 5, 0, 1, "ent7 1"},
      {"penetration switched off stops at the wall", -100, 0, 5, 0, 0, "ent7 1"},
  };
  // One target stands behind the wall of each row. Being 30 wide in rows 80 apart, none reaches
  // into the path of another row's shot.
  Target(1, 300, -100, TEAM_AXIS);
  Target(2, 300, -180, TEAM_AXIS);
  Target(3, 300, -260, TEAM_AXIS);
  Target(4, 300, -340, TEAM_AXIS);
  Target(5, 300, -420, TEAM_AXIS);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The dvars and the perks are set afresh for each row, so a case that switches penetration off
    // does not affect the next.
    Dvar_SetIntByName("penetrationCount", c.count);
    Dvar_SetBoolByName("bullet_penetrationEnabled", c.enabled != 0);
    player_->client->ps.perks = c.perks;
    // Without the marker, a shot stopped by its wall would leave the previous case's hit to be
    // read.
    MarkCallbacks();
    Shoot(c.weapon == 0 ? penRifle_ : rifle_, c.row);
    EXPECT_EQ(LastHit(), c.lastHit);
    if (std::string(c.lastHit) != "ent7 1") {
      EXPECT_EQ(LastFlags(), 0x8) << "a hit after a penetration is flagged";
    }
  }
}

TEST_F(Firing, ADepthThatIsNoNumberGetsThroughNothing) {
  // The table's wood depth as a file's "nan" reads, or an infinite one times no perk multiplier.
  level.time = 10000;
  // This is a reference into the global table, in the row of the weapon's penetrate type, so the
  // assignment changes what the bullet code reads and the old depth is put back at the end.
  float &wood = bg_penetrationDepthTable[BG_GetWeaponDef(penRifle_)->penetrateType][SURF_WOOD];
  const float saved = wood;
  // Ordered comparisons with NaN are false, so a plain check for a wall thicker than the depth
  // would not stop the bullet. The test pins that such a depth counts as no penetration.
  wood = NAN;
  Target(1, 300, -100, TEAM_AXIS);
  Dvar_SetBoolByName("sv_clientSideBullets", false);
  TakeImpactEvents();
  MarkCallbacks();
  Shoot(penRifle_, -100);
  EXPECT_EQ(LastHit(), "ent7 1") << "the player behind the wall is not hit";
  EXPECT_EQ(TakeImpactEvents().size(), 1u) << "the wall's entry, no exit";
  Dvar_SetBoolByName("sv_clientSideBullets", true);
  wood = saved;
}

TEST_F(Firing, ImpactEventsMarkEntryAndExitWhenClientsDoNotDrawBullets) {
  level.time = 10000;
  Target(1, 300, -100, TEAM_AXIS);
  TakeImpactEvents();
  Shoot(penRifle_, -100);
  EXPECT_TRUE(TakeImpactEvents().empty()) << "clients draw their own impacts";

  Dvar_SetBoolByName("sv_clientSideBullets", false);
  Shoot(penRifle_, -100);
  const std::vector<entity_state_t> events = TakeImpactEvents();
  ASSERT_EQ(events.size(), 2u) << "the wall's entry and exit; none on the player";
  const float back[3] = {-1, 0, 0}, ahead[3] = {1, 0, 0};
  const entity_state_t *entry = nullptr, *exit = nullptr;
  // Bit 0x4 of the event's value marks an exit hole. The conditional picks which pointer to
  // assign, and both point into the events vector, which must stay unchanged while they are used.
  for (const entity_state_t &e : events) (e.un1.value & 0x4 ? exit : entry) = &e;
  ASSERT_TRUE(entry && exit);
  // The event carries the surface normal packed into one byte, so the expected direction is packed
  // the same way before comparing. An entry hole faces back towards the shooter.
  EXPECT_EQ(entry->eventParm, DirectionToByte(back));
  EXPECT_EQ(entry->surfType, SURF_WOOD);
  EXPECT_EQ(entry->weapon, penRifle_);
  EXPECT_EQ(entry->otherEntityNum, 0);
  EXPECT_EQ(entry->groundEntityNum, ENTITYNUM_NONE);
  float start[3];
  // The first three floats of the event's lerp union hold the point where the bullet's trace
  // began: the muzzle for the entry.
  std::memcpy(start, &entry->lerp.u, sizeof(start));
  EXPECT_FLOAT_EQ(start[0], 0);
  EXPECT_FLOAT_EQ(start[1], -100);
  EXPECT_NEAR(entry->lerp.pos.trBase[0], 100, 1);
  EXPECT_EQ(exit->eventParm, DirectionToByte(ahead)) << "the exit hole faces the way the bullet went";
  EXPECT_EQ(exit->surfType, SURF_WOOD);
  EXPECT_NEAR(exit->lerp.pos.trBase[0], 101.75f, 1);
  std::memcpy(start, &exit->lerp.u, sizeof(start));
  // The exit is found by tracing backwards from where the bullet went on to, here the front of the
  // target's box: 300 - 15 = 285.
  EXPECT_NEAR(start[0], 285, 1) << "the exit's trace ran back from the player";
  Dvar_SetBoolByName("sv_clientSideBullets", true);
}

TEST_F(Firing, TheSpreadOfASpreadWeaponComesFromTheGameTime) {
  // The level time stays at 10000 while the game time passed to the shot varies, so a changed
  // pattern can only come from the argument. Row 300 has none of the added walls, so the bullets
  // reach the far side of the room.
  level.time = 10000;
  Dvar_SetBoolByName("sv_clientSideBullets", false);
  TakeImpactEvents();
  // The impact points on the room's far wall, bullet by bullet.
  auto pattern = [&](int gameTime) {
    Shoot(shotgun_, 300, 4.0f, gameTime);
    std::vector<std::pair<float, float>> points;
    for (const entity_state_t &e : TakeImpactEvents()) points.emplace_back(e.lerp.pos.trBase[1], e.lerp.pos.trBase[2]);
    return points;
  };
  const auto first = pattern(9990);
  ASSERT_EQ(first.size(), 8u);
  // A set drops duplicates, so a size of 8 means that no two bullets struck the same point.
  const std::set<std::pair<float, float>> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), 8u) << "eight directions";
  for (const auto &[y, z] : first) {
    EXPECT_NEAR(y, 300, 36);  // tan 4 degrees x 512 units
    EXPECT_NEAR(z, 40, 36);
  }
  EXPECT_EQ(pattern(9990), first) << "the same game time, the same pattern";
  EXPECT_NE(pattern(9991), first);
  Dvar_SetBoolByName("sv_clientSideBullets", true);
}

TEST_F(Firing, ThePlayersCurrentWeaponIsItsSeatsItsTurretsOrTheOneInHand) {
  // The same entity stands for the vehicle and the turret. The player state reaches it through
  // viewlocked_entNum, and its weapon differs from the one in hand and the offhand one, so each
  // source can be told apart.
  gentity *mount = &g_entities[5];
  mount->s.weapon = rocket_;
  struct Case {
    const char *what;
    int eFlags, vehiclePos, viewlocked, weapFlags, throwBackOwner;
    int expected;  // 0 rifle, 1 the mount's weapon, 2 the offhand, 3 none, 4 the frag grenade's index
  } cases[] = {
      {"on foot: the weapon in hand", 0, 0, 0, 0, ENTITYNUM_NONE, 0},
      {"the driver's seat: the vehicle's weapon", 0x4000, 0, 0, 0, ENTITYNUM_NONE, 1},
      {"a gunner seat without vehicle definitions: the weapon in hand", 0x4000, 2, 0, 0, ENTITYNUM_NONE, 0},
      {"on a turret, locked: the turret's weapon", 0x100, 0, 1, 0, ENTITYNUM_NONE, 1},
      {"on a turret, not locked: the weapon in hand", 0x100, 0, 0, 0, ENTITYNUM_NONE, 0},
      {"a grenade in hand", 0, 0, 0, 0x2, ENTITYNUM_NONE, 2},
      {"a grenade thrown back", 0, 0, 0, 0x2, 3, 4},
  };
  player_state_t ps{};
  ps.weapon = rifle_;
  ps.offHandIndex = pistol_;
  ps.viewlocked_entNum = 5;
  // Each case writes all five deciding fields, so nothing carries over from the one before. The
  // grenade thrown back differs from the grenade in hand only in having an owner, and that turns
  // the answer from the offhand weapon to the frag grenade.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ps.eFlags = c.eFlags;
    ps.vehiclePos = c.vehiclePos;
    ps.viewlocked = c.viewlocked;
    ps.weapFlags = c.weapFlags;
    ps.throwBackGrenadeOwner = c.throwBackOwner;
    const int expected[] = {rifle_, rocket_, pistol_, 0, BG_FindWeaponIndexForName("frag_grenade_mp")};
    EXPECT_EQ(G_GetPlayerCurrentWeapon(&ps, 0), expected[c.expected]);
  }
  // The seat lookup is also checked on its own: the driver's seat gives the mount's weapon, and
  // without the vehicle flag the result is 0, although viewlocked_entNum still names the mount.
  ps.eFlags = 0x4000;
  ps.vehiclePos = 0;
  EXPECT_EQ(G_GetVehicleSeatWeapon(&ps), rocket_);
  ps.eFlags = 0;
  EXPECT_EQ(G_GetVehicleSeatWeapon(&ps), 0) << "not in a vehicle";
}

TEST_F(Firing, AFlameFromAnEntityWithoutAClientMarksItFiring) {
  // A spawned entity has no client, so the firing mark has to go into its entity state flags.
  gentity *turret = G_Spawn();
  weapon_aim_t aim{};
  aim.weapDef = BG_GetWeaponDef(rifle_);
  Vec3Set(aim.forward, 1, 0, 0);
  Vec3Set(aim.right, 0, -1, 0);
  Vec3Set(aim.up, 0, 0, 1);
  // The stream update runs first, while the flag is still clear. After G_FireFlameThrower has set
  // it, the check could not tell whether the update leaves it alone.
  G_UpdatePlayerFlameStream(&aim, turret);
  EXPECT_EQ(turret->s.lerp.eFlags & 0x40, 0) << "the per-frame feed leaves the flag alone";
  G_FireFlameThrower(&aim, turret);
  EXPECT_EQ(turret->s.lerp.eFlags & 0x40, 0x40);
  G_FreeEntity(turret);
}

}  // namespace
