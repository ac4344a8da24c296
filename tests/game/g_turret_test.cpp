// Turrets: creation from map keys and the weapon, the drop errors, the rest pitch from the tag
// traces and the drift back to it, mounting and the view clamp, the server pitch clamp and its
// excess, firing (fire time, the rate perk, single shots, loop and stop sounds), leaving with the
// stance restored, who may use a turret, and the choice of the user's pose.
#include "game/g_turret.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "fixtures/turret_fixture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// WithSounds stores the addresses of these two in a weapon definition, so they have static storage
// and outlive the test body that hands them over.
snd_alias_list_t kLoop = {"fixture_turret_loop", nullptr, 0};
snd_alias_list_t kStop = {"fixture_turret_stop", nullptr, 0};

// Holds a room with turret weapons and drives the gun by hand. Turret() spawns a gun, Player()
// makes a grounded client, and UserFrame() runs one user frame and then moves the clock. No test
// of this class runs the game's own frame loop, so a think happens just where a test calls it and
// level.time stands still between calls.
class Turrets : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_turret_room");
    weapons_.emplace(true);
    fixtures::WriteTurretWeapons(*weapons_);
    fixtures::WriteModel("turret_fixture", fixtures::TurretModel());
    // The bare model has neither the butt tag, so no rest pitch is found, nor the flash tag, so a
    // shot fails. The model on the next line still has a flash tag but no tag_weapon, which lets
    // the gun fire while the user's pose is skipped.
    fixtures::WriteModel("turret_bare", fixtures::TurretModel(false, false, false));
    fixtures::WriteModel("turret_noweapon", fixtures::TurretModel(true, false, true));
    G_InitScriptConstStrings();
    G_SetupWeaponDef();
    G_InitConstConfigstrings();
    SV_InitConfigstrings();
    // Registered only while the pointer is null, so a dvar set up by an earlier test in the same
    // process is not registered again.
    if (!gameDvars.g_turretServerPitchMax) G_RegisterDvars();
    if (!perk_weapRateMultiplier) BG_RegisterPerkDvars();
    // The sound tests read the loop sound and the stop event from the turret entity, so the server
    // has to be the one that plays them.
    Dvar_SetBoolByName("g_UseServerTurretSound", true);
    level.time = 1000;
    level.maxclients = 4;
    // While this is 1, a weapon that is named for the first time can still be registered.
    // BadTurretsFailTheLevel sets it to 0 to reach the "not precached" error and puts it back.
    level.initializing = 1;
    G_ClearTurrets();
    level.spawnVar = {};
  }
  void TearDown() override {
    level.initializing = 0;
    level.spawnVar = {};
    // Player() points entities at g_clients by hand, so the links are cut here before the base
    // fixture takes the world down.
    for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) g_entities[i].client = nullptr;
    // The turrets' animated models live in the script memory the next test starts afresh.
    for (int i = 0; i < GENTITY_COUNT; ++i) Com_SafeServerDObjFree(i);
    SV_ClearConfigstrings();
    weapons_.reset();
    GameWorldTest::TearDown();
  }

  // The map keys of the entity being spawned.
  void SpawnKeys(const std::vector<std::pair<std::string, std::string>> &keys) {
    // The spawn variables hold bare c_str() pointers, so the strings are copied into a member
    // first. A caller's temporary list would be gone by the time the turret reads its keys. The
    // next call replaces the strings, which is why level.spawnVar is emptied and refilled with
    // them.
    keyText_ = keys;
    level.spawnVar = {};
    // This marks the keys as readable even when the list is empty. With it at 0 the turret takes
    // its values from the weapon alone.
    level.spawnVar.spawnVarsValid = 1;
    for (const auto &[key, value] : keyText_) {
      level.spawnVar.spawnVars[level.spawnVar.numSpawnVars][0] = key.c_str();
      level.spawnVar.spawnVars[level.spawnVar.numSpawnVars][1] = value.c_str();
      ++level.spawnVar.numSpawnVars;
    }
  }
  // The gun stands at the world origin, so a player's position in these tests is also his offset
  // from the gun. With yaw 0 the gun faces +x and (-60, 0) is behind it; with yaw 90 the place
  // behind it is (0, -60). Errors of the spawn pass straight through, so callers who expect one
  // wrap the call in DropError.
  gentity *Turret(const char *weapon = "fixture_mg_turret_mp", const char *model = "turret_fixture", float yaw = 0.0f) {
    gentity *ent = G_Spawn();
    const float origin[3] = {0, 0, 0};
    const float angles[3] = {0, yaw, 0};
    G_SetOrigin(ent, origin);
    G_SetAngle(ent, angles);
    G_SetModel(ent, model);
    G_SpawnTurret(ent, weapon);
    return ent;
  }
  // Gives the turret weapons their sound aliases (the least sound system loads none from files).
  void WithSounds(const char *weapon) {
    // Call this before Turret(): the turret record has its loop and stop sounds right after the
    // spawn, so aliases set later would come too late for that gun.
    weapon_def_t *def = BG_GetWeaponDef(G_GetWeaponIndexForName(weapon));
    def->loopFireSound = &kLoop;
    def->stopFireSound = &kStop;
  }
  // Clears the whole client, so calling it again for the same slot in a loop gives a fresh user
  // with no stance, perk, event or view lock left over from the case before.
  gentity *Player(int n, float x, float y, float yaw = 0.0f) {
    gentity *ent = &g_entities[n];
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    ent->s.eType = ET_PLAYER;
    gclient_t *client = ent->client;
    client->connected = CON_CONNECTED;
    client->sess.sessionState = SESS_STATE_PLAYING;
    snprintf(client->name, sizeof(client->name), "gunner%d", n);
    // A player in the air is refused by G_IsTurretUsable, so standing on the world is the default
    // and the test of that rule overrides it.
    client->ps.groundEntityNum = ENTITY_WORLD;
    client->ps.viewangles[1] = yaw;
    client->ps.viewHeightCurrent = 60;
    const float origin[3] = {x, y, 0};
    G_SetOrigin(ent, origin);
    // The position is kept both in the entity and in the player state. Both are set, or the two
    // would disagree about where he stands.
    Vec3Copy(origin, client->ps.origin);
    return ent;
  }
  int Num(const gentity *ent) { return static_cast<int>(ent - g_entities); }
  // One frame of the user on the turret with the attack button as given.
  void UserFrame(gentity *turret, gentity *user, bool attack) {
    user->client->buttons = attack ? BUTTON_ATTACK : 0;
    G_TurretUserFrame(turret);
    // The clock moves after the frame, so a check that follows sees a time 50 ms later than the
    // one the turret worked with.
    level.time += 50;
  }
  std::vector<int> Events(const gentity *ent) {
    std::vector<int> events;
    // A client's events are read from his player state, those of a turret from its entity state.
    // Both have four slots.
    for (int i = 0; i < 4; ++i) events.push_back(ent->client ? ent->client->ps.events[i] : ent->s.events[i]);
    return events;
  }
  // Looks through all four slots whatever their age, so an event from an earlier frame still
  // counts. A test that needs a new one has to clear the slots first, as the fire time test does.
  bool HasEvent(const gentity *ent, int event) {
    for (int e : Events(ent))
      if (e == event) return true;
    return false;
  }

  // Optional so that its lifetime can be set by hand: the weapon files are made after the world is
  // loaded and dropped before the base fixture's teardown.
  std::optional<fixtures::WeaponFiles> weapons_;
  std::vector<std::pair<std::string, std::string>> keyText_;
};

// Index 0 of the arcs is pitch and index 1 is yaw, with right and up negative. So rightarc 45
// becomes arcmin[1] = -45 and toparc 50 becomes arcmin[0] = -50, while leftarc and bottomarc go
// into arcmax with their sign kept. The weapon's own arcs are right 30, left 40, top 15 and bottom
// 25.
TEST_F(Turrets, ArcsComeFromTheMapKeysElseFromTheWeapon) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> keys;
    // False leaves level.spawnVar zeroed, so the spawn sees no keys at all, as opposed to keys
    // that lack an arc.
    bool readingKeys;
    float yawMin, yawMax, pitchMin, pitchMax;
    int dmg;
    float spread;
  } cases[] = {
      {"map keys; a negative left arc is raised to 0",
       {{"rightarc", "45"},
        {"leftarc", "-10"},
        {"toparc", "50"},
        {"bottomarc", "20"},
        {"damage", "7"},
        {"playerSpread", "0.5"}},
       true,
       -45,
       0,
       -50,
       20,
       7,
       0.5f},
      {"absent keys fall back to the weapon", {{"rightarc", "10"}}, true, -10, 40, -15, 25, 40, 2.0f},
      {"negative damage and spread are raised to 0",
       {{"damage", "-5"}, {"playerSpread", "-1"}},
       true,
       -30,
       40,
       -15,
       25,
       0,
       0.0f},
      {"no map keys: the weapon's", {}, false, -30, 40, -15, 25, 40, 2.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearTurrets();
    if (c.readingKeys) SpawnKeys(c.keys);
    else level.spawnVar = {};
    gentity *turret = Turret();
    const turret_info_t *info = turret->turret;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->inUse, 1);
    EXPECT_FLOAT_EQ(info->arcmin[1], c.yawMin);
    EXPECT_FLOAT_EQ(info->arcmax[1], c.yawMax);
    EXPECT_FLOAT_EQ(info->arcmin[0], c.pitchMin);
    EXPECT_FLOAT_EQ(info->arcmax[0], c.pitchMax);
    EXPECT_EQ(turret->dmg, c.dmg);
    EXPECT_FLOAT_EQ(info->playerSpread, c.spread);
    // The value before the first think. G_TurretInitThink replaces it if the butt trace meets
    // something, and a gun without a butt tag keeps it.
    EXPECT_FLOAT_EQ(info->dropPitch, -90);
    // -1 says that no user's stance is being held; mounting stores 0, 1 or 2 here and leaving sets
    // it back to -1.
    EXPECT_EQ(info->prevStance, -1);
    EXPECT_EQ(info->flags, 3);
    EXPECT_EQ(turret->health, 100);
    EXPECT_EQ(turret->s.eType, ET_MG42);
    EXPECT_EQ(turret->contents, 0x200004);
    EXPECT_EQ(turret->clipmask, 1);
    EXPECT_FLOAT_EQ(turret->maxs[2], 56);
    // The first think, 50 ms after the spawn, goes to the init handler. It looks for the rest
    // pitch once and then hands over to ENT_HANDLER_TURRET.
    EXPECT_EQ(turret->handler, ENT_HANDLER_TURRET_INIT);
    EXPECT_EQ(turret->nextthink, level.time + 50);
    EXPECT_EQ(turret->s.lerp.apos.trType, 3);
    EXPECT_TRUE(turret->flags & FL_SUPPORTS_LINKTO);
    G_FreeEntity(turret);
  }
}

TEST_F(Turrets, BadTurretsFailTheLevel) {
  EXPECT_EQ(DropError([&] { Turret(""); }), "bad weaponinfo '' specified for turret");
  // Outside a script call (a map's turret) the script errors fail the level with their texts.
  EXPECT_EQ(DropError([&] { Turret("fixture_rifle_mp"); }),
            "G_SpawnTurret: weapon 'fixture_rifle_mp' isn't a turret. This usually indicates that the weapon failed to "
            "load.");
  BG_GetWeaponIndexForName("fixture_single_turret_mp", nullptr);  // loaded, never registered
  // From here a weapon can no longer be registered on demand, and two errors come apart: one that
  // is loaded but not registered is "not precached", and one that was never loaded is "bad
  // weaponinfo". With initializing at 1 a missing weapon becomes the default weapon and fails for
  // not being a turret.
  level.initializing = 0;
  EXPECT_EQ(DropError([&] { Turret("fixture_single_turret_mp"); }), "turret 'fixture_single_turret_mp' not precached");
  EXPECT_EQ(DropError([&] { Turret("fixture_never_loaded_mp"); }),
            "bad weaponinfo 'fixture_never_loaded_mp' specified for turret");
  level.initializing = 1;
  // A missing weapon file is the default weapon under the name given, which may be as long as a map
  // key: the errors show its first 512 characters (the whole overran the formatting buffer).
  const std::string longName(1000, 'w');
  const std::string shown(512, 'w');
  EXPECT_EQ(
      DropError([&] { Turret(longName.c_str()); }),
      "G_SpawnTurret: weapon '" + shown + "' isn't a turret. This usually indicates that the weapon failed to load.");
  // A turret weapon of a long name (as a fast file's asset may carry) not precached.
  const std::string longTurret(1010, 't');
  weapon_def_t *loaded = BG_GetWeaponDef(BG_GetWeaponIndexForName(longTurret.c_str(), nullptr));
  // The class is patched so that the weapon gets past the "isn't a turret" check and reaches the
  // precache check behind it.
  loaded->weaponClass = WEAPCLASS_TURRET;
  level.initializing = 0;
  EXPECT_EQ(DropError([&] { Turret(longTurret.c_str()); }), "turret '" + std::string(512, 't') + "' not precached");
  level.initializing = 1;
  SpawnKeys({{"classname", "misc_turret"}});
  EXPECT_EQ(DropError([&] { SP_turret(G_Spawn()); }), "no weaponinfo specified for turret");
  // The records are cleared so that the count starts from none: 32 turrets then fit and the next
  // one fails. The keys go too, or the spawns would read the classname list set above.
  G_ClearTurrets();
  level.spawnVar = {};
  for (int i = 0; i < MAX_TURRETS; ++i) Turret();
  EXPECT_EQ(DropError([&] { Turret(); }), "G_SpawnTurret: max number of turrets (32) exceeded");
}

TEST_F(Turrets, AMapTurretSpawnsFromItsWeaponinfoKey) {
  // The single shot weapon is named by the key alone, and rightarc goes through the same arc rules
  // as in a direct spawn: 20 becomes -20.
  SpawnKeys({{"weaponinfo", "fixture_single_turret_mp"}, {"rightarc", "20"}});
  gentity *ent = G_Spawn();
  G_SetModel(ent, "turret_fixture");
  SP_turret(ent);
  ASSERT_NE(ent->turret, nullptr);
  EXPECT_EQ(ent->s.weapon, G_GetWeaponIndexForName("fixture_single_turret_mp"));
  EXPECT_EQ(ent->turret->stance, 2);
  EXPECT_FLOAT_EQ(ent->turret->arcmin[1], -20);
}

TEST_F(Turrets, TheRestPitchIsTheFirstPitchWhoseButtTraceHitsTheLedgeBehind) {
  // A ledge behind the gun whose top lies 8 units below the butt.
  const float ledgeOrigin[3] = {-20, 0, 0};
  const float mins[3] = {-10, -16, 0};
  const float maxs[3] = {10, 16, 32};
  gentity *turret = Turret();
  // The box must be in the world before the think below, because the traces run there. It spans x
  // -30 to -10 with its top at z 32. A negative pitch lifts the muzzle and lowers the butt, so the
  // search ends at a negative angle.
  SpawnBox(ledgeOrigin, mins, maxs, fixtures::CONTENTS_SOLID);
  G_TurretInitThink(turret);
  EXPECT_EQ(turret->handler, ENT_HANDLER_TURRET);
  EXPECT_FLOAT_EQ(turret->turret->dropPitch, -24);
  EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[0], 0);  // the gun itself was not moved

  // Without a butt tag the rest pitch is not computed.
  gentity *bare = Turret("fixture_mg_turret_mp", "turret_bare");
  G_TurretInitThink(bare);
  EXPECT_FLOAT_EQ(bare->turret->dropPitch, -90);

  // Nobody on it: the gun drifts 10 degrees a frame back to rest, the excess folded in first.
  float *gun = turret->s.lerp.u.turret.gunAngles;
  // Pitch 10, yaw 25 and an excess of 340, which is -20 once unwrapped.
  Vec3Set(gun, 10, 25, 340);
  G_TurretThink(turret);
  EXPECT_NEAR(gun[0], -20, 1e-4f);  // 10 + (-20) = -10, then 10 toward -24
  EXPECT_NEAR(gun[1], 15, 1e-4f);
  EXPECT_FLOAT_EQ(gun[2], 0);
  G_TurretThink(turret);
  // The step is capped at the target: from -20 just 4 of the 10 degrees are left to reach -24. The
  // yaw does the same on the next think, going from 5 to 0 and not to -5.
  EXPECT_NEAR(gun[0], -24, 1e-4f);
  EXPECT_NEAR(gun[1], 5, 1e-4f);
  G_TurretThink(turret);
  EXPECT_FLOAT_EQ(gun[1], 0);
}

TEST_F(Turrets, MountingLocksTheViewAndClampsItToTheArcs) {
  SpawnKeys({{"rightarc", "45"}, {"leftarc", "30"}, {"toparc", "50"}, {"bottomarc", "20"}});
  gentity *turret = Turret("fixture_mg_turret_mp", "turret_fixture", 90);
  // The gun faces +y here, so the user stands at y -60 to be behind it.
  gentity *player = Player(0, 0, -60, 90);
  player->client->ps.viewangles[0] = -70;  // beyond the top arc
  player->client->ps.viewangles[1] = 150;  // 60 left of the turret: beyond the left arc
  G_TurretUse(turret, player, player);
  const player_state_t &ps = player->client->ps;
  EXPECT_EQ(turret->turretActive, 1);
  EXPECT_EQ(player->turretActive, 1);
  EXPECT_EQ(EntHandle_GetEnt(&turret->ownerNum), player);
  EXPECT_TRUE(player->flags & FL_OWNS_TURRET);
  EXPECT_EQ(ps.viewlocked, 1);
  EXPECT_EQ(ps.viewlocked_entNum, Num(turret));
  EXPECT_EQ(ps.eFlags & 0x300, 0x300);
  // Raised by the mount and used up by the first user frame, which flips a bit in eFlags once.
  EXPECT_TRUE(turret->turret->flags & TURRET_FLAG_SNAP_ANGLES);
  // The link is stored in both directions: the turret names its user, entity 0, and the user names
  // the turret.
  EXPECT_EQ(turret->s.otherEntityNum, 0);
  EXPECT_EQ(player->s.otherEntityNum, Num(turret));
  // The view is turned into angles relative to the gun and then cut to the arcs: pitch -70 stops
  // at -50, and yaw 150 - 90 = 60 stops at 30.
  EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[0], -50);
  EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[1], 30);
  // The range is half the span of the two arcs, (50 + 20) / 2 = 35 for pitch and (45 + 30) / 2 =
  // 37.5 for yaw. The base below is the middle of the span in world angles: 20 - 35 = -15, wrapped
  // to 345, and 90 + 30 - 37.5 = 82.5.
  EXPECT_FLOAT_EQ(ps.viewAngleClampRange[0], 35);
  EXPECT_FLOAT_EQ(ps.viewAngleClampRange[1], 37.5f);
  EXPECT_FLOAT_EQ(ps.viewAngleClampBase[0], AngleWrap360(20 - 35));
  EXPECT_FLOAT_EQ(ps.viewAngleClampBase[1], 90 + 30 - 37.5f);
  EXPECT_FLOAT_EQ(turret->turret->userOrigin[1], -60);
}

TEST_F(Turrets, TheTurretsStanceDecidesTheMountFlags) {
  struct Case {
    const char *weapon;
    int pmFlags;
    int eFlags;
    // The stance to go back to on leaving: 0 standing, 1 crouched, 2 prone. It follows the user's
    // movement flags, while the first two rows show that the mount flags stay the same when just
    // his stance differs.
    int prevStance;
  } cases[] = {
      {"fixture_mg_turret_mp", 0, 0x300, 0},
      {"fixture_mg_turret_mp", PMF_DUCKED, 0x300, 1},
      {"fixture_single_turret_mp", PMF_PRONE, 0x100, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.weapon);
    G_ClearTurrets();
    gentity *turret = Turret(c.weapon);
    gentity *player = Player(0, -60, 0);
    player->client->ps.pm_flags = c.pmFlags;
    G_TurretUse(turret, player, player);
    EXPECT_EQ(player->client->ps.eFlags & 0x300, c.eFlags);
    EXPECT_EQ(turret->turret->prevStance, c.prevStance);
  }
}

TEST_F(Turrets, TheServerClampsThePitchAndKeepsTheExcessForTheFlash) {
  SpawnKeys({{"toparc", "50"}, {"rightarc", "45"}, {"leftarc", "45"}});
  gentity *turret = Turret();
  gentity *player = Player(0, -60, 0);
  G_TurretUse(turret, player, player);
  // 30 up lies inside the top arc of 50, so the server's pitch limit alone does the cutting: -10
  // goes to the gun and the remaining -20 is kept as 340.
  player->client->ps.viewangles[0] = -30;  // 30 up
  player->client->ps.viewangles[1] = -60;  // beyond the right arc
  // Read after the mount and before the first frame. The bit flips on that frame and must not flip
  // back on the second, so both later checks compare with this value.
  const int toggle = turret->s.lerp.eFlags & 0x2;
  UserFrame(turret, player, false);
  const float *gun = turret->s.lerp.u.turret.gunAngles;
  EXPECT_FLOAT_EQ(gun[0], -10);  // g_turretServerPitchMax 10
  EXPECT_FLOAT_EQ(gun[2], 340);  // -20 wrapped into 0..360
  EXPECT_FLOAT_EQ(gun[1], -45);
  EXPECT_NE(turret->s.lerp.eFlags & 0x2, toggle);  // snapped once after mounting
  EXPECT_FALSE(turret->turret->flags & TURRET_FLAG_SNAP_ANGLES);
  UserFrame(turret, player, false);
  EXPECT_NE(turret->s.lerp.eFlags & 0x2, toggle);
  player->client->ps.viewangles[0] = 30;  // down, past g_turretServerPitchMin 15
  UserFrame(turret, player, false);
  EXPECT_FLOAT_EQ(gun[0], 15);
  // Held pitch and excess add up to what the view asks for: 15 + 15 = 30.
  EXPECT_FLOAT_EQ(gun[2], 15);
}

TEST_F(Turrets, FireTimeFollowsTheWeaponAndTheRatePerk) {
  WithSounds("fixture_mg_turret_mp");
  gentity *turret = Turret();
  gentity *player = Player(0, -60, 0);
  G_TurretUse(turret, player, player);
  struct Case {
    const char *what;
    bool perk;
    int fireTime;
    // The loop time that a shot sets. Without the perk it is three fire times, 3 * 100 = 300; with
    // the perk it is a single fire time of 75.
    int soundTime;
  } cases[] = {
      {"plain", false, 100, 300},
      {"with the rate perk", true, 75, 75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int bit = BG_GetPerkIndexForName("specialty_rof");
    player->client->ps.perks = c.perk ? (1 << bit) : 0;
    // Without this reset the 100 ms left from the first case would hold back the shot of the
    // second.
    turret->turret->fireTime = 0;
    turret->turret->soundTime = 0;
    // HasEvent does not tell old events from new ones, so the first case's shot would pass for the
    // second's.
    turret->s.events[0] = turret->s.events[1] = turret->s.events[2] = turret->s.events[3] = 0;
    player->client->buttons = BUTTON_ATTACK;
    G_TurretUserFrame(turret);
    EXPECT_EQ(turret->turret->fireTime, c.fireTime);
    EXPECT_TRUE(HasEvent(turret, EV_FIRE_WEAPON_MG42));
    EXPECT_TRUE(turret->s.lerp.eFlags & EF_FIRING);
    // The lock is 1 after mounting and goes to 2 with a shot.
    EXPECT_EQ(player->client->ps.viewlocked, 2);
    // The firing sound step of the same frame already ran once.
    EXPECT_EQ(turret->turret->soundTime, c.soundTime - 50);
    EXPECT_NE(turret->s.loopSound, 0);
  }
  // Held down the automatic weapon fires again once its fire time ran out (75 ms: two frames).
  int shots = 0;
  for (int frame = 0; frame < 4; ++frame) {
    // Dropped by hand so that a frame counts just its own shot. The perk case above left 75 ms:
    // the first frame brings it to 25, the second runs it out and fires, and frames three and four
    // repeat this, which makes two shots.
    turret->s.lerp.eFlags &= ~EF_FIRING;
    UserFrame(turret, player, true);
    shots += (turret->s.lerp.eFlags & EF_FIRING) ? 1 : 0;
  }
  EXPECT_EQ(shots, 2);
}

TEST_F(Turrets, ASingleShotTurretFiresOncePerPress) {
  gentity *turret = Turret("fixture_single_turret_mp");
  gentity *player = Player(0, -60, 0);
  G_TurretUse(turret, player, player);
  std::string fired;
  // The single false in the ninth place is the release. The fire time has long run out during the
  // hold, so what blocks frames two to eight is the trigger that was not let go.
  const bool presses[] = {true, true, true, true, true, true, true, true, false, true, true};
  for (bool attack : presses) {
    UserFrame(turret, player, attack);
    fired += (turret->s.lerp.eFlags & EF_FIRING) ? 'x' : '.';
  }
  // Held for eight frames: one shot; released, the next press fires at once (the fire time ran out).
  EXPECT_EQ(fired, "x........x.");
}

TEST_F(Turrets, TheLoopSoundPlaysWhileTheShotLastsThenTheStopSound) {
  WithSounds("fixture_mg_turret_mp");
  gentity *turret = Turret();
  const int loop = turret->turret->loopFireSound;
  const int stop = turret->turret->stopFireSound;
  // A sound index of 0 would make the comparison in the loop below true for a silent gun, so both
  // must be real before the test goes on.
  ASSERT_NE(loop, 0);
  ASSERT_NE(stop, 0);
  gentity *player = Player(0, -60, 0);
  G_TurretUse(turret, player, player);
  UserFrame(turret, player, true);  // fires: 300 ms of loop
  std::string loops;
  for (int frame = 0; frame < 7; ++frame) {
    // Read before the frame runs. The shot's own frame leaves 250 ms, five idle frames take that
    // to 0, and the sixth finds the time gone and ends the loop: six L and a dot.
    loops += turret->s.loopSound == loop ? 'L' : '.';
    UserFrame(turret, player, false);
  }
  EXPECT_EQ(loops, "LLLLLL.");
  EXPECT_TRUE(HasEvent(turret, EV_SOUND_ALIAS));
  // EV_SOUND_ALIAS does not say which sound was played. The parameter in the same slot has to be
  // the stop sound.
  bool stopParm = false;
  for (int i = 0; i < 4; ++i)
    stopParm = stopParm || (turret->s.events[i] == EV_SOUND_ALIAS && turret->s.eventParms[i] == stop);
  EXPECT_TRUE(stopParm);
}

TEST_F(Turrets, LeavingRestoresTheStanceTheUserMountedIn) {
  struct Case {
    const char *what;
    int pmFlags;
    int event;
    int viewHeight;
  } cases[] = {
      {"prone", PMF_PRONE, EV_STANCE_FORCE_PRONE, 11},
      {"crouched", PMF_DUCKED, EV_STANCE_FORCE_CROUCH, 40},
      {"standing", 0, EV_STANCE_FORCE_STAND, 60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearTurrets();
    gentity *turret = Turret();
    gentity *player = Player(0, -60, 0);
    player->client->ps.pm_flags = c.pmFlags;
    G_TurretUse(turret, player, player);
    // With the movement flags cleared, the stance can come back only from what the turret stored
    // at the mount.
    player->client->ps.pm_flags = 0;  // the movement stood him up on the gun
    // Moved off the spot he mounted from, so that the return to -60 can be seen.
    player->client->ps.origin[0] = -40;
    std::string printed = fixtures::Printed([&] { G_ClientStopUsingTurret(turret); });
    const player_state_t &ps = player->client->ps;
    EXPECT_EQ(ps.pm_flags & (PMF_PRONE | PMF_DUCKED), c.pmFlags);
    EXPECT_EQ(ps.viewHeightTarget, c.viewHeight);
    EXPECT_TRUE(HasEvent(player, c.event));
    EXPECT_EQ(ps.eFlags & 0x300, 0);
    EXPECT_EQ(ps.viewlocked, 0);
    EXPECT_EQ(ps.viewlocked_entNum, ENTITY_NONE);
    EXPECT_EQ(player->turretActive, 0);
    EXPECT_EQ(turret->turretActive, 0);
    EXPECT_FALSE(EntHandle_IsDefined(&turret->ownerNum));
    EXPECT_FLOAT_EQ(ps.origin[0], -60);  // back where he mounted, one unit up
    EXPECT_FLOAT_EQ(ps.origin[2], 1);
    EXPECT_EQ(turret->turret->prevStance, -1);
    EXPECT_NE(printed.find("G_ClientStopUsingTurret: Player 0 gunner0 is unlinking from turret.\n"), std::string::npos);
  }
}

TEST_F(Turrets, AUserWhoDiesOrIsInLastStandIsTakenOff) {
  for (int which = 0; which < 2; ++which) {
    G_ClearTurrets();
    gentity *turret = Turret();
    gentity *player = Player(0, -60, 0);
    G_TurretUse(turret, player, player);
    // The first round ends his life and the second puts him in last stand. Attack is held in both,
    // and the user frame has to take him off without a shot.
    if (which == 0) player->client->sess.sessionState = SESS_STATE_DEAD;
    else player->client->ps.pm_type = PM_LASTSTAND;
    UserFrame(turret, player, true);
    EXPECT_EQ(player->turretActive, 0) << which;
    EXPECT_EQ(player->client->ps.eFlags & 0x300, 0) << which;
    EXPECT_EQ(turret->s.lerp.eFlags & EF_FIRING, 0) << which;
  }
  // Freeing a used turret takes the user off and frees the record.
  gentity *turret = Turret();
  gentity *player = Player(1, -60, 0);
  G_TurretUse(turret, player, player);
  // Taken before the free, since the record is read through it afterwards to see that it was given
  // back.
  turret_info_t *info = turret->turret;
  G_FreeEntity(turret);
  EXPECT_EQ(info->inUse, 0);
  EXPECT_EQ(player->turretActive, 0);
  EXPECT_EQ(player->client->ps.viewlocked_entNum, ENTITY_NONE);
}

TEST_F(Turrets, OnlyAGroundedPlayerBehindTheGunWithoutACookedGrenadeMayUseIt) {
  // The arcs decide how far to the side a user may stand. At (-60, 50) he is about 40 degrees off
  // the line behind the gun, inside 45; at (0, 60) he is 90 degrees off, and in front of the gun
  // he is 180 off.
  SpawnKeys({{"rightarc", "45"}, {"leftarc", "45"}});
  gentity *turret = Turret();
  struct Case {
    const char *what;
    float x, y;
    int grenadeTimeLeft;
    int ground;
    bool usable;
  } cases[] = {
      {"behind the gun", -60, 0, 0, ENTITY_WORLD, true},
      {"behind, near the arc's edge", -60, 50, 0, ENTITY_WORLD, true},
      {"beside the gun, outside the arc", 0, 60, 0, ENTITY_WORLD, false},
      {"in front of the gun", 60, 0, 0, ENTITY_WORLD, false},
      {"holding a cooked grenade", -60, 0, 1500, ENTITY_WORLD, false},
      {"in the air", -60, 0, 0, ENTITY_NONE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *player = Player(0, c.x, c.y);
    player->client->ps.grenadeTimeLeft = c.grenadeTimeLeft;
    player->client->ps.groundEntityNum = c.ground;
    EXPECT_EQ(G_IsTurretUsable(turret, player), c.usable);
  }
  gentity *user = Player(1, -60, 0);
  G_TurretUse(turret, user, user);
  // The same spot passes in the first row above, so the refusal comes from the gun being in use.
  EXPECT_FALSE(G_IsTurretUsable(turret, Player(0, -60, 0)));  // taken
}

TEST_F(Turrets, FiringWithoutAFlashTagFailsTheLevel) {
  gentity *turret = Turret("fixture_mg_turret_mp", "turret_bare");
  gentity *player = Player(0, -60, 0);
  // Mounting works without the tag; the error comes from the shot in the frame below.
  G_TurretUse(turret, player, player);
  player->client->buttons = BUTTON_ATTACK;
  const std::string error = DropError([&] { G_TurretUserFrame(turret); });
  EXPECT_EQ(error,
            "Couldn't find tag_flash on turret (entity " + std::to_string(Num(turret)) + ", classname 'noclass').\n");
}

TEST_F(Turrets, AMissingWeaponTagSkipsThePoseWithAWarning) {
  gentity *turret = Turret("fixture_mg_turret_mp", "turret_noweapon");
  gentity *player = Player(0, -60, 0);
  G_TurretUse(turret, player, player);
  anim_script_data_t *data = G_GetAnimScriptData();
  ASSERT_NE(data, nullptr);
  player_anim_t anim = {};
  // The pose is worked out for a user whose legs play an animation with this flag, so it is set to
  // reach the tag lookup.
  anim.flags = ANIMFL_TURRETANIM;
  cg_client_info_t saved = data->clientInfo[0];
  data->clientInfo[0].infoValid = 1;
  data->clientInfo[0].legs.animation = &anim;
  const std::string printed = fixtures::Printed([&] { UserFrame(turret, player, true); });
  // The entry points at the local anim, so the saved one goes back before that variable goes out
  // of scope.
  data->clientInfo[0] = saved;
  EXPECT_NE(printed.find("WARNING: aborting player positioning on turret since 'tag_weapon' does not exist\n"),
            std::string::npos);
  EXPECT_TRUE(turret->s.lerp.eFlags & EF_FIRING);  // he still aims and fires
}

TEST_F(Turrets, ThePoseColumnAndRowFollowTheGunYawAndTheHeight) {
  struct ColumnCase {
    const char *what;
    // The yaw is placed between the right arc (column 0) and the left arc (last column). With 45
    // on both sides and 5 columns, a column is 90 / 4 = 22.5 degrees wide, so yaw 11.25 lies at
    // 56.25 / 22.5 = 2.5 and columns 2 and 3 share it equally.
    float right, left, yaw;
    int columns;
    bool fixed;
    int low, high;
    float lowWeight, highWeight;
  } columns[] = {
      {"full right", 45, 45, -45, 5, false, 0, 1, 1, 0},
      {"straight ahead", 45, 45, 0, 5, false, 2, 3, 1, 0},
      {"between two columns", 45, 45, 11.25f, 5, false, 2, 3, 0.5f, 0.5f},
      {"full left", 45, 45, 45, 5, false, 4, 4, 1, 0},
      {"beyond the arc is clamped", 45, 45, 90, 5, false, 4, 4, 1, 0},
      {"both arcs 0: the middle column", 0, 0, 0, 5, false, 2, 3, 1, 0},
      {"a fixed pose: the middle column", 45, 45, 30, 4, true, 2, 3, 1, 0},
  };
  for (const ColumnCase &c : columns) {
    SCOPED_TRACE(c.what);
    turret_pose_choice_t choice = {};
    G_TurretPoseColumns(c.right, c.left, c.yaw, c.columns, c.fixed, &choice);
    EXPECT_EQ(choice.column[0], c.low);
    EXPECT_NEAR(choice.columnWeight[0], c.lowWeight, 1e-5f);
    // A second column without weight adds nothing to the pose, so its index is left unchecked.
    if (c.highWeight > 0) {
      EXPECT_EQ(choice.column[1], c.high);
    }
    EXPECT_NEAR(choice.columnWeight[1], c.highWeight, 1e-5f);
  }
  const float heights[] = {30, 10, -10};  // top row first
  struct RowCase {
    float height;
    int top, bottom;
    float topWeight, bottomWeight;
  } rows[] = {
      {40, 0, 0, 1, 0},  // above the top row
      {20, 0, 1, 0.5f, 0.5f}, {15, 0, 1, 0.25f, 0.75f},
      {0, 1, 2, 0.5f, 0.5f},  {-20, 2, 2, 1, 0},  // below the bottom row
  };
  // The height is weighed between its two neighbouring rows: 15 lies between 30 and 10, so the top
  // row gets (15 - 10) / 20 = 0.25 and the lower one 0.75. Outside the table both indices name the
  // end row and the first takes all the weight.
  for (const RowCase &r : rows) {
    SCOPED_TRACE(r.height);
    turret_pose_choice_t choice = {};
    G_TurretPoseRows(heights, 3, r.height, &choice);
    EXPECT_EQ(choice.row[0], r.top);
    EXPECT_EQ(choice.row[1], r.bottom);
    EXPECT_NEAR(choice.rowWeight[0], r.topWeight, 1e-5f);
    EXPECT_NEAR(choice.rowWeight[1], r.bottomWeight, 1e-5f);
  }
}

TEST_F(Turrets, ADamageBeyondTheIntRangeIsHeldAtItsEnds) {
  weapon_def_t *def = BG_GetWeaponDef(G_GetWeaponIndexForName("fixture_mg_turret_mp"));
  const int weaponDamage = def->damage;
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> keys;
    int weaponDamage;
    int dmg;
  } cases[] = {
      {"a map key past the int's end", {{"damage", "1e12"}}, 40, INT_MAX},
      {"a map key past the int's least", {{"damage", "-1e12"}}, 40, 0},
      {"a map key that is no number", {{"damage", "nan"}}, 40, 0},
      // As a float the int's end rounds up past it.
      {"the weapon's damage at the int's end", {}, INT_MAX, INT_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearTurrets();
    SpawnKeys(c.keys);
    // Set before the spawn, because that is when the turret copies its damage. The empty key list
    // in the last row makes it fall back to this value.
    def->damage = c.weaponDamage;
    gentity *turret = Turret();
    EXPECT_EQ(turret->dmg, c.dmg);
    G_FreeEntity(turret);
  }
  // The definition is shared by all turrets of this weapon, so the old damage is put back.
  def->damage = weaponDamage;
}

TEST_F(Turrets, AFireTimeAtTheIntsEndsKeepsTheLoopSoundAndTheNextShot) {
  WithSounds("fixture_mg_turret_mp");
  weapon_def_t *def = BG_GetWeaponDef(G_GetWeaponIndexForName("fixture_mg_turret_mp"));
  const int fireTime = def->fireTime;
  struct Case {
    const char *what;
    // Three times 1000000000 is 3000000000, above the int limit of 2147483647, so the loop time
    // has to be held at the end of the range. The least value is already below 0, so nothing
    // delays the next shot and the gun fires on all four frames, with no loop time to play.
    int fireTime;
    bool looping;       // the loop sound plays after the first shot
    const char *fired;  // held down for four frames
  } cases[] = {
      // Three fire times of loop passed the int's end.
      {"a fire time of a thousand million ms", 1000000000, true, "x..."},
      // Its count down passed the int's least.
      {"a fire time at the int's least", INT_MIN, false, "xxxx"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearTurrets();
    def->fireTime = c.fireTime;
    gentity *turret = Turret();
    gentity *player = Player(0, -60, 0);
    G_TurretUse(turret, player, player);
    std::string fired;
    for (int frame = 0; frame < 4; ++frame) {
      UserFrame(turret, player, true);
      fired += (turret->s.lerp.eFlags & EF_FIRING) ? 'x' : '.';
      if (frame == 0) {
        EXPECT_EQ(turret->s.loopSound == turret->turret->loopFireSound, c.looping);
      }
    }
    EXPECT_EQ(fired, c.fired);
    // The user is taken off first, then the turret is freed, so the next case starts with no link
    // between them.
    G_ClientStopUsingTurret(turret);
    G_FreeEntity(turret);
  }
  def->fireTime = fireTime;
}

TEST_F(Turrets, ADeployedWeaponsClipPaysForTheShotsAndOneWithoutAClipTouchesNoAmmo) {
  // Written before the loop looks the weapon up by name. Unlimited ammo is what leaves it with a
  // clipIndex of -1.
  weapons_->Weapon("fixture_unlimited_mp", fixtures::RifleKeys({{"unlimitedAmmo", "1"}}));
  struct Case {
    const char *weapon;
    int clip;  // after one shot; -1: the weapon has no clip slot
  } cases[] = {
      {"fixture_rifle_mp", 9},
      {"fixture_unlimited_mp", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.weapon);
    G_ClearTurrets();
    const int weapon = G_GetWeaponIndexForName(c.weapon);
    ASSERT_GT(weapon, 0);
    const weapon_def_t *def = BG_GetWeaponDef(weapon);
    gentity *turret = Turret();
    gentity *player = Player(0, -60, 0);
    player_state_t &ps = player->client->ps;
    // Set after Player(), which clears the client, and before the mount and the shot, which find
    // the weapon already deployed.
    ps.weapon = weapon;
    ps.weaponstate = 27;  // deployed
    // Stock and clips get different amounts in all their slots, so a shot paid from a wrong slot
    // or from the wrong array shows up below.
    for (int &ammo : ps.ammo) ammo = 5;
    for (int &clip : ps.ammoclip) clip = 10;
    G_TurretUse(turret, player, player);
    UserFrame(turret, player, true);
    ASSERT_TRUE(turret->s.lerp.eFlags & EF_FIRING);
    if (c.clip >= 0) {
      ASSERT_GE(def->clipIndex, 0);
      EXPECT_EQ(ps.ammoclip[def->clipIndex], c.clip);
    } else {
      EXPECT_EQ(def->clipIndex, -1);
    }
    // No other slot pays; the stock before the clips (where a slot of -1 lands) least of all.
    for (int i = 0; i < MAX_WEAPONS; ++i) {
      EXPECT_EQ(ps.ammo[i], 5) << i;
      if (i != def->clipIndex) {
        EXPECT_EQ(ps.ammoclip[i], 10) << i;
      }
    }
    G_ClientStopUsingTurret(turret);
    G_FreeEntity(turret);
  }
}

// A half span that is not a number, is infinite or comes out negative cannot limit a view. The
// axis then gets the full 180 on both sides, and the other axis must keep its normal clamp.
TEST_F(Turrets, ArcsThatFoldToNoSpanLeaveTheViewFree) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> keys;
    int axis;  // 0 pitch, 1 yaw: the one left free
  } cases[] = {
      {"a right arc that is no number", {{"rightarc", "nan"}}, 1},
      {"an infinite left arc", {{"leftarc", "inf"}}, 1},
      {"an infinite bottom arc", {{"bottomarc", "inf"}}, 0},
      // Past float's whole degrees the fold leaves a negative half span.
      {"a huge right arc", {{"rightarc", "1e30"}}, 1},
      {"a right arc of a million million", {{"rightarc", "1e12"}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_ClearTurrets();
    SpawnKeys(c.keys);
    gentity *turret = Turret("fixture_mg_turret_mp", "turret_fixture", 90);
    gentity *player = Player(0, 0, -60, 90);
    G_TurretUse(turret, player, player);
    const player_state_t &ps = player->client->ps;
    EXPECT_FLOAT_EQ(ps.viewAngleClampRange[c.axis], 180);  // 180 and more: no clamp
    // The free axis is centred on 90 for yaw, the way the turret and the player both face, and on
    // 0 for pitch.
    EXPECT_FLOAT_EQ(ps.viewAngleClampBase[c.axis], c.axis == 1 ? 90 : 0);
    // The other axis keeps the weapon's arcs (right 30, left 40, top 15, bottom 25).
    const int other = 1 - c.axis;
    // Half the weapon's spans: (30 + 40) / 2 = 35 for yaw and (15 + 25) / 2 = 20 for pitch.
    EXPECT_FLOAT_EQ(ps.viewAngleClampRange[other], other == 1 ? 35 : 20);
    G_ClientStopUsingTurret(turret);
    G_FreeEntity(turret);
  }
}

}  // namespace
