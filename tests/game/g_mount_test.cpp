// Weapon mounting on the mounting map: the ledge heights pick the standing, crouching and prone
// turret weapons (open ground: prone), a thin ledge pulls the turret back, the deployed turret is
// used and freed when its user leaves; weapons that cannot mount, and players that may not, are
// refused with a warning and nothing else; nearby players on turrets or deploying block mounting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/periphery_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_melee.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Each test puts a player in slot 0 with a mount spot already chosen, calls the mounting code
// directly, and looks through the entity array for the turret it left. No game frame runs, so the
// results come from that one call.
class Mounting : public fixtures::PeripheryTest {
 protected:
  mapwriter::MapDescription Map() const override { return fixtures::MountingMap(); }
  // The weapon files have to be written before the weapon definitions are set up and looked up by
  // name. Both lookups run while level.initializing is set, and it is cleared before a test body
  // starts. Index 0 stands for no weapon, hence the checks for greater than 0.
  void SetUp() override {
    PeripheryTest::SetUp();
    weapons_.emplace(true);
    fixtures::WriteMountingWeapons(*weapons_);
    G_SetupWeaponDef();
    G_InitConstConfigstrings();
    SV_InitConfigstrings();
    G_ClearTurrets();
    level.initializing = 1;
    bipod_ = G_GetWeaponIndexForName("fixture_bipod_mp");
    broken_ = G_GetWeaponIndexForName("fixture_bipod_broken_mp");
    level.initializing = 0;
    ASSERT_GT(bipod_, 0);
    ASSERT_GT(broken_, 0);
  }
  void TearDown() override {
    // The loop covers every entity slot rather than one known turret, so a test that fails halfway
    // leaves no server model object for the next one.
    for (int i = 0; i < GENTITY_COUNT; ++i) Com_SafeServerDObjFree(i);
    SV_ClearConfigstrings();
    weapons_.reset();
    PeripheryTest::TearDown();
  }
  // A standing player at (x, y) facing east with the weapon, the mount spot at (mx, y, mz).
  gentity *Player(float x, float y, float mx, float mz, int weapon) {
    // Slot 0 is reused on every call, and clearing ps stops a velocity, ground entity or weapon
    // from an earlier case leaking into the next. Fields outside ps, such as turretActive and
    // lastStand, are not reset by that line.
    gentity *ent = ActiveClient(0, 1);
    G_InitGentity(ent);
    ent->s.eType = ET_PLAYER;
    player_state_t &ps = ent->client->ps;
    ps = {};
    ps.clientNum = 0;
    ps.weapon = weapon;
    ps.viewHeightCurrent = 60;
    ps.groundEntityNum = ENTITYNUM_WORLD;
    Vec3Set(ps.origin, x, y, 0);
    Vec3Set(ps.mountPos, mx, y, mz);
    ps.mountYaw = 0;
    ps.mountAvailable = 1;
    G_SetOrigin(ent, ps.origin);
    return ent;
  }
  // Returns the first live entity with the deployed turret's classname, or null. The null result
  // matters as much as the pointer: the refusal tests use it to prove that nothing was spawned.
  static gentity *Deployed() {
    for (int i = 0; i < GENTITY_COUNT; ++i)
      if (g_entities[i].inuse && g_entities[i].classname == scr_const.deployed_turret) return &g_entities[i];
    return nullptr;
  }
  static std::string WeaponName(const gentity *ent) { return BG_GetWeaponDef(ent->s.weapon)->internalName; }

  std::optional<fixtures::WeaponFiles> weapons_;
  int bipod_ = 0, broken_ = 0;
};

TEST_F(Mounting, LedgeHeightsPickTheStanceAndTheTurretIsUsedThenFreed) {
  // In the first two rows the turret stands 8 beyond the mount spot and 4 above it: x 40 gives 48,
  // z 46 gives 50. On open ground it is 4 + 8 ahead, so x is 52, and z drops to 0. On the thin
  // ledge the 8 shrinks to 8 * 3 / 7, about 3.43, so x is about 43.43.
  const struct {
    const char *what;
    float y, mountX, mountZ;
    const char *weapon;
    int stance;
    float x, z;
  } cases[] = {
      {"a ledge 50 above the feet", -200, 40, 46, "fixture_bipod_stand_mp", 0, 48, 50},
      {"a ledge 30 above the feet", 0, 40, 26, "fixture_bipod_crouch_mp", 1, 48, 30},
      {"open ground: 4 ahead and the back-off", 200, 40, 4, "fixture_bipod_prone_mp", 2, 52, 0},
      {"a ledge 4 deep pulls the turret back", -400, 40, 46, "fixture_bipod_stand_mp", 0, 40 + 8.0f * 3.0f / 7.0f, 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *player = Player(0, c.y, c.mountX, c.mountZ, bipod_);
    G_MountWeapon(player);
    gentity *turret = Deployed();
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(WeaponName(turret), c.weapon);
    EXPECT_EQ(turret->s.eType, ET_MG42);
    EXPECT_EQ(turret->turret->stance, c.stance);
    EXPECT_NEAR(turret->currentOrigin[0], c.x, 0.2f);
    EXPECT_NEAR(turret->currentOrigin[1], c.y, 1e-3f);
    EXPECT_NEAR(turret->currentOrigin[2], c.z, 0.2f);
    EXPECT_FLOAT_EQ(turret->currentAngles[1], 0.0f);
    // The player is on it.
    EXPECT_EQ(player->turretActive, 1);
    EXPECT_EQ(turret->turretActive, 1);
    EXPECT_EQ(player->client->ps.viewlocked_entNum, turret->s.number);
    // The link has to hold from both sides: the player's view is locked to the turret's number,
    // and the turret's owner handle resolves back to the player.
    EXPECT_EQ(EntHandle_GetEnt(&turret->ownerNum), player);
    // Leaving frees the deployed turret.
    G_ClientStopUsingTurret(turret);
    EXPECT_EQ(player->turretActive, 0);
    EXPECT_EQ(Deployed(), nullptr);
    // The pointer can still be read after the free because it points into g_entities, where only
    // the slot's state changes. The empty slot also lets the next row's search find its own
    // turret.
    EXPECT_FALSE(turret->inuse);
  }
}

TEST_F(Mounting, TheMountFollowsTheMountYaw) {
  gentity *player = Player(0, 0, 40, 26, bipod_);
  // Facing north from (70, -100): the 30-high ledge's south face is at y = -40.
  Vec3Set(player->client->ps.origin, 70, -100, 0);
  G_SetOrigin(player, player->client->ps.origin);
  Vec3Set(player->client->ps.mountPos, 70, -40, 26);
  player->client->ps.mountYaw = 90;
  G_MountWeapon(player);
  gentity *turret = Deployed();
  ASSERT_NE(turret, nullptr);
  EXPECT_EQ(WeaponName(turret), "fixture_bipod_crouch_mp");
  EXPECT_NEAR(turret->currentOrigin[0], 70.0f, 0.2f);
  EXPECT_NEAR(turret->currentOrigin[1], -32.0f, 0.2f);
  EXPECT_FLOAT_EQ(turret->currentAngles[1], 90.0f);
  EXPECT_FLOAT_EQ(turret->s.lerp.apos.trBase[1], 90.0f);
}

TEST_F(Mounting, WeaponsThatCannotMountAreRefusedWithAWarning) {
  for (float y : {-200.0f, 0.0f}) {  // standing: a rifle, not a turret; crouching: none named
    SCOPED_TRACE(y);
    // The y value also picks the mount height: -200 gives 46, which asks for the standing weapon,
    // and 0 gives 26, which asks for the crouching one. The warning names the weapon held, so the
    // text is the same for both.
    gentity *player = Player(0, y, 40, y ? 46 : 26, broken_);
    const std::string printed = fixtures::Printed([&] { G_MountWeapon(player); });
    EXPECT_NE(printed.find("WARNING: 'fixture_bipod_broken_mp' can not be mounted"), std::string::npos) << printed;
    EXPECT_EQ(Deployed(), nullptr);
    EXPECT_EQ(player->turretActive, 0);
  }
}

TEST_F(Mounting, PlayersThatMayNotMountGetNothing) {
  // Each row spoils one condition of a setup that mounts in the ledge test (y -200, spot at 40 and
  // 46), so a refusal can come only from that change.
  const struct {
    const char *what;
    void (*change)(gentity *);
  } cases[] = {
      {"in the air", [](gentity *p) { p->client->ps.groundEntityNum = ENTITYNUM_NONE; }},
      {"falling", [](gentity *p) { p->client->ps.velocity[2] = -10; }},
      {"in last stand", [](gentity *p) { p->client->lastStand = 1; }},
      {"on a turret", [](gentity *p) { p->turretActive = 1; }},
      {"a weapon that does not mount", [](gentity *p) { p->client->ps.weapon = 0; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *player = Player(0, -200, 40, 46, bipod_);
    c.change(player);
    G_MountWeapon(player);
    EXPECT_EQ(Deployed(), nullptr);
    // These two fields lie outside ps, so they are put back by hand and cannot make the next row
    // pass for the wrong reason.
    player->client->lastStand = 0;
    player->turretActive = 0;
  }
}

TEST_F(Mounting, NearbyPlayersOnTurretsOrDeployingBlockMounting) {
  gentity *player = Player(0, 0, 40, 26, bipod_);
  gentity *other = ActiveClient(1, 1);
  other->client->ps = {};
  Vec3Set(other->client->ps.origin, 100, 0, 0);
  // A connected player 100 units away does not block by being near. Each state below is then set
  // alone and undone before the next, which shows that any one of them is enough.
  EXPECT_FALSE(G_IsMountBlockedByNearbyPlayer(player));
  other->turretActive = 1;
  EXPECT_TRUE(G_IsMountBlockedByNearbyPlayer(player));
  other->turretActive = 0;
  other->client->ps.pm_flags = 0x800;
  EXPECT_TRUE(G_IsMountBlockedByNearbyPlayer(player));
  other->client->ps.pm_flags = 0;
  other->client->ps.weaponstate = 26;
  EXPECT_TRUE(G_IsMountBlockedByNearbyPlayer(player));
  // The weapon state that blocked a moment ago is still set here and in the last check, so the
  // answer changes because of the distance first and the lost connection afterwards.
  Vec3Set(other->client->ps.origin, 129, 0, 0);  // beyond 128 units
  EXPECT_FALSE(G_IsMountBlockedByNearbyPlayer(player));
  Vec3Set(other->client->ps.origin, 128, 0, 0);
  other->client->connected = CON_DISCONNECTED;
  EXPECT_FALSE(G_IsMountBlockedByNearbyPlayer(player));
}

}  // namespace
