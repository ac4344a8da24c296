// The use button and cursor hints on the items map: the crosshair tie-break between items, a
// vehicle over an item, use triggers of another team or restricted to another player, the
// throw-back rules with and without friendly fire, the spawn delay, tap and hold, a turret's use
// and drop hints, and the last-stand case.
#include "game/g_use.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures/items_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

using fixtures::RifleKeys;
// Where the tests stand: the map's brush triggers have their origin, and so the centre of their
// absolute boxes, at the world origin, out of reach from here.
constexpr float kX = -300.0f, kY = -300.0f;
using fixtures::WeaponFileText;

std::string GrenadeFile() {
  return WeaponFileText(RifleKeys({{"weaponType", "grenade"},
                                   {"weaponClass", "grenade"},
                                   {"inventoryType", "offhand"},
                                   {"offhandClass", "Frag Grenade"},
                                   {"ammoName", "fixture_frag"},
                                   {"clipName", "fixture_frag"},
                                   {"clipSize", "1"},
                                   {"fireTime", "0.5"},
                                   {"holdFireTime", "0.3"},
                                   {"fuseTime", "2"},
                                   {"projectileSpeed", "300"}}));
}

class UseHints : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    StartItems({{"weapons/mp/frag_grenade_mp", GrenadeFile()},
                {"weapons/mp/frag_grenade_short_mp", GrenadeFile()},
                {"weapons/mp/fixture_other_grenade_mp", GrenadeFile()},
                {"weapons/mp/fixture_hint_turret_mp",
                 WeaponFileText(RifleKeys({{"weaponClass", "turret"},
                                           {"ammoName", "fixture_belt"},
                                           {"clipName", "fixture_belt"},
                                           {"rightArc", "45"},
                                           {"leftArc", "45"},
                                           {"useHintString", "USE_THE_GUN"},
                                           {"dropHintString", "DROP_THE_GUN"}}))}});
    rifle_ = Weapon("fixture_rifle_mp");
    smg_ = Weapon("fixture_smg_mp");
    frag_ = Weapon("frag_grenade_mp");
    Weapon("frag_grenade_short_mp");
    Weapon("fixture_other_grenade_mp");
    Weapon("fixture_hint_turret_mp");
    ASSERT_GT(rifle_, 0);
    ASSERT_GT(frag_, 0);
    level.time += 10000;
  }
  // A player standing at (x, y) looking along the yaw, spawned long ago.
  gentity *Looking(int n, float x, float y, float yaw, int team = TEAM_ALLIES) {
    gentity *ent = Player(n, kX + x, kY + y);
    ent->client->sess.sessionTeam = team;
    ent->client->ps.viewangles[1] = yaw;
    ent->client->ps.groundEntityNum = ENTITYNUM_WORLD;
    ent->client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    ent->client->lastSpawnTime = level.time - 100000;
    return ent;
  }
  gentity *Item(int weapon, float x, float y, float z) {
    const float origin[3] = {kX + x, kY + y, z}, zero[3] = {0, 0, 0};
    return LaunchItem(weapon, origin, zero, zero, 64);
  }
  gentity *Grenade(int weapon, gentity *thrower, float x, float y, float z) {
    gentity *ent = G_Spawn();
    ent->s.eType = ET_MISSILE;
    ent->s.weapon = weapon;
    ent->contents = 0x200000;
    Vec3Set(ent->mins, -1, -1, -1);
    Vec3Set(ent->maxs, 1, 1, 1);
    const float origin[3] = {kX + x, kY + y, z};
    G_SetOrigin(ent, origin);
    EntHandle_SetEnt(&ent->parent, thrower);
    ent->nextthink = level.time + 1500;
    SV_LinkEntity(ent);
    return ent;
  }
  // One command's buttons through the client's bookkeeping, then the use code; 50 ms pass.
  static void Command(gentity *player, int buttons) {
    gclient_t *client = player->client;
    client->oldbuttons = client->buttons;
    if (!client->useHeld) client->oldbuttons &= ~0x28;
    client->buttons = buttons;
    if (!(buttons & 0x28)) client->useHeld = 0;
    client->buttonsPressed = client->buttons & ~client->oldbuttons;
    G_UpdateCursorHint(player);
    G_UpdateUseButton(player);
    level.time += 50;
  }
  static bool Owns(const gentity *player, int weapon) { return BG_PlayerHasWeapon(weapon, &player->client->ps); }
  static int Hint(const gentity *player) { return player->client->ps.cursorHint; }
  static int HintEntity(const gentity *player) { return player->client->ps.cursorHintEntIndex; }

  int rifle_ = 0, smg_ = 0, frag_ = 0;
};

// The movement lets go of the offhand grenade with an event of the player state; the server's
// run of the player's events throws it: a grenade of that weapon, the player's, on its way.
TEST_F(UseHints, AnOffhandUseEventThrowsThePlayersGrenade) {
  gentity *player = Looking(2, 0, 0, 0);
  player->client->ps.offHandIndex = frag_;
  Give(player, frag_, 1, 0);
  const auto grenades = [&] {
    int n = 0;
    for (int i = 0; i < level.num_entities; ++i) {
      const gentity &e = g_entities[i];
      n += e.inuse && e.s.eType == ET_MISSILE && e.s.weapon == frag_ && EntHandle_GetEnt(&e.parent) == player;
    }
    return n;
  };
  usercmd_t cmd{};
  cmd.serverTime = level.time;
  ClientThink_real(player, &cmd);
  ASSERT_EQ(grenades(), 0);
  G_AddEvent(player, EV_USE_OFFHAND, 0);
  cmd.serverTime = level.time + 50;
  ClientThink_real(player, &cmd);
  EXPECT_EQ(grenades(), 1);
  // Run once: the next move throws nothing more.
  cmd.serverTime = level.time + 100;
  ClientThink_real(player, &cmd);
  EXPECT_EQ(grenades(), 1);
}

TEST_F(UseHints, TheItemNearerTheCrosshairWins) {
  gentity *player = Looking(0, 0, 0, 0);
  // Both 80 from the eye (0, 0, 60): one 10 degrees off the view, one 30.
  const float r = 80.0f;
  gentity *off = Item(smg_, r * std::cos(0.5236f), -r * std::sin(0.5236f), 60);
  gentity *near = Item(rifle_, r * std::cos(0.1745f), r * std::sin(0.1745f), 60);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), rifle_ + 6);
  EXPECT_EQ(HintEntity(player), near->s.number);
  EXPECT_NE(near->flags & FL_HINT_REFERENCED, 0);
  // An item whose weapon the player owns shows no hint: the next one does.
  Give(player, rifle_, 10, 10);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), smg_ + 6);
  EXPECT_EQ(HintEntity(player), off->s.number);
  // Beyond 128 units nothing.
  G_FreeEntity(off);
  G_FreeEntity(near);
  Item(smg_, 200, 0, 60);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), 0);
}

TEST_F(UseHints, AVehicleWinsOverAnItemAtTheSamePlace) {
  gentity *player = Looking(0, 0, 0, 0);
  gentity *item = Item(rifle_, 80, 0, 60);
  gentity *vehicle = G_Spawn();
  vehicle->s.eType = ET_VEHICLE;
  vehicle->contents = 0x200000;
  Vec3Set(vehicle->mins, -4, -4, -4);
  Vec3Set(vehicle->maxs, 4, 4, 4);
  const float at[3] = {kX + 80, kY, 60};
  G_SetOrigin(vehicle, at);
  SV_LinkEntity(vehicle);
  static use_list_entry_t list[1024];
  ASSERT_EQ(G_GetUsableEntities(player, list), 2);
  EXPECT_EQ(list[0].ent, vehicle);
  EXPECT_EQ(list[1].ent, item);
  EXPECT_NEAR(list[1].score - list[0].score, 512.0f, 1.0f);
  // No seat to take (vehicles offer none yet): the item's hint shows.
  G_UpdateCursorHint(player);
  EXPECT_EQ(HintEntity(player), item->s.number);
}

// With the reach set without bound, an entity placed billions of units off is gathered too: its
// score lies past the int range, and the sort still puts it after the near one.
TEST_F(UseHints, AFarVehicleOfAnUnboundedReachSortsAfterTheNearOne) {
  Dvar_SetFloatByName("player_throwbackOuterRadius", 1e30f);
  Dvar_SetFloatByName("vehicle_useRadius", 1e30f);
  gentity *player = Looking(0, 0, 0, 0);
  auto vehicleAt = [](float x) {
    gentity *vehicle = G_Spawn();
    vehicle->s.eType = ET_VEHICLE;
    vehicle->contents = 0x200000;
    Vec3Set(vehicle->mins, -4, -4, -4);
    Vec3Set(vehicle->maxs, 4, 4, 4);
    const float at[3] = {x, kY, 60};
    G_SetOrigin(vehicle, at);
    SV_LinkEntity(vehicle);
    return vehicle;
  };
  gentity *near = vehicleAt(kX + 80);
  gentity *far = vehicleAt(3e9f);
  static use_list_entry_t list[1024];
  const int usable = G_GetUsableEntities(player, list);
  Dvar_SetFloatByName("player_throwbackOuterRadius", 160.0f);
  Dvar_SetFloatByName("vehicle_useRadius", 256.0f);
  // The far one is not in sight: only the near one is usable.
  ASSERT_EQ(usable, 1);
  EXPECT_EQ(list[0].ent, near);
  EXPECT_EQ(list[1].ent, far);
}

TEST_F(UseHints, UseTriggersOfAnotherTeamOrPlayerShowNothing) {
  gentity *trigger = ByTargetname("use_a");
  ASSERT_NE(trigger, nullptr);
  // Moved with its brush so that its box centres 60 ahead of the player.
  const float origin[3] = {kX, kY + 60, 30};
  G_SetOrigin(trigger, origin);
  SV_LinkEntity(trigger);
  gentity *player = Looking(0, 0, 0, 90, TEAM_ALLIES);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), trigger->s.un3);
  EXPECT_EQ(player->client->ps.cursorHintString, trigger->s.un1.value);
  EXPECT_EQ(HintEntity(player), trigger->s.number);
  const struct {
    const char *what;
    int team;
    int restriction;
    bool shown;
  } cases[] = {
      {"another team", TEAM_AXIS, ENTITYNUM_NONE, false},
      {"the player's team", TEAM_ALLIES, ENTITYNUM_NONE, true},
      {"restricted to another player", 0, 5, false},
      {"restricted to this player", 0, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    trigger->reviveTeam = static_cast<uint8_t>(c.team);
    trigger->useRestriction = c.restriction;
    G_UpdateCursorHint(player);
    EXPECT_EQ(Hint(player) != 0, c.shown);
  }
}

TEST_F(UseHints, GrenadesAreThrownBackByTheRules) {
  gentity *player = Looking(0, 0, 0, 0, TEAM_ALLIES);
  gentity *mate = Looking(1, 300, 300, 0, TEAM_ALLIES);
  gentity *enemy = Looking(2, -300, 300, 0, TEAM_AXIS);
  Dvar_SetIntByName("scr_team_fftype", 0);
  const struct {
    const char *what;
    gentity *thrower;
    int fftype;
    bool shown;
  } cases[] = {
      {"an enemy's", enemy, 0, true},
      {"a team mate's", mate, 0, false},
      {"a team mate's with friendly fire", mate, 1, true},
      {"his own", player, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetIntByName("scr_team_fftype", c.fftype);
    gentity *grenade = Grenade(frag_, c.thrower, 40, 0, 10);
    G_UpdateCursorHint(player);
    EXPECT_EQ(Hint(player) == frag_ + 6, c.shown);
    if (c.shown) {
      EXPECT_EQ(player->client->ps.throwBackGrenadeTimeLeft, 1500);
    }
    G_FreeEntity(grenade);
  }
  Dvar_SetIntByName("scr_team_fftype", 0);
  // The short fuse counts; other grenades, fast ones and ones beyond the inner radius do not.
  gentity *shortFuse = Grenade(Weapon("frag_grenade_short_mp"), enemy, 40, 0, 10);
  G_UpdateCursorHint(player);
  EXPECT_NE(Hint(player), 0);
  G_FreeEntity(shortFuse);
  gentity *other = Grenade(Weapon("fixture_other_grenade_mp"), enemy, 40, 0, 10);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), 0);
  G_FreeEntity(other);
  gentity *fast = Grenade(frag_, enemy, 40, 0, 10);
  Vec3Set(fast->s.lerp.pos.trDelta, 100, 0, 0);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), 0);
  G_FreeEntity(fast);
  gentity *far = Grenade(frag_, enemy, 120, 0, 10);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), 0);
  G_FreeEntity(far);
}

TEST_F(UseHints, TapAndHoldPickUpAfterTheSpawnDelay) {
  gentity *player = Looking(0, 0, 0, 0);
  Item(rifle_, 60, 0, 60);
  // Right after spawning a tap does nothing.
  player->client->lastSpawnTime = level.time;
  Command(player, 0);
  ASSERT_EQ(Hint(player), rifle_ + 6);
  Command(player, 0x20);
  Command(player, 0);
  EXPECT_FALSE(Owns(player, rifle_));
  // After the delay a quick tap takes it.
  level.time += 1000;
  Command(player, 0x20);
  EXPECT_FALSE(Owns(player, rifle_)) << "not on the press";
  Command(player, 0);
  EXPECT_TRUE(Owns(player, rifle_));

  // Holding acts once g_useholdtime (250 ms) has passed, with activate as with use.
  Item(smg_, 60, 0, 60);
  Command(player, 0);
  ASSERT_EQ(Hint(player), smg_ + 6);
  Command(player, 0x08);
  for (int i = 0; i < 4; ++i) {
    Command(player, 0x08);
    EXPECT_FALSE(Owns(player, smg_)) << i;
  }
  Command(player, 0x08);
  EXPECT_TRUE(Owns(player, smg_));
}

TEST_F(UseHints, TurretsShowTheirHintsAndAPressLeavesThem) {
  gentity *player = Looking(0, 0, 0, 0);
  gentity *turret = G_Spawn();
  const float at[3] = {kX + 50, kY, 30}, angles[3] = {0, 0, 0};
  G_SetOrigin(turret, at);
  G_SetAngle(turret, angles);
  G_SpawnTurret(turret, "fixture_hint_turret_mp");
  const weapon_def_t *wd = BG_GetWeaponDef(turret->s.weapon);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), turret->s.weapon + 6);
  EXPECT_EQ(player->client->ps.cursorHintString, wd->useHintStringIndex);
  EXPECT_EQ(HintEntity(player), turret->s.number);
  // A tap mounts it; on it the drop hint shows; the next press asks to leave.
  Command(player, 0x20);
  Command(player, 0);
  ASSERT_EQ(player->turretActive, 1);
  G_UpdateCursorHint(player);
  EXPECT_EQ(Hint(player), turret->s.weapon + 6);
  EXPECT_EQ(player->client->ps.cursorHintString, wd->dropHintStringIndex);
  EXPECT_EQ(HintEntity(player), ENTITYNUM_NONE);
  Command(player, 0x20);
  EXPECT_EQ(player->turretActive, 2);
}

TEST_F(UseHints, LastStandAndBlockedStatesShowNoHint) {
  gentity *player = Looking(0, 0, 0, 0);
  Item(rifle_, 60, 0, 60);
  const struct {
    const char *what;
    void (*change)(gentity *);
    int entity;
  } cases[] = {
      {"in last stand", [](gentity *p) { p->client->ps.pm_type = PM_LASTSTAND; }, ENTITYNUM_NONE},
      {"where the weapon mounts", [](gentity *p) { p->client->ps.mountAvailable = 1; }, ENTITYNUM_NONE},
      {"dead", [](gentity *p) { p->health = 0; }, -2},
      {"controls frozen", [](gentity *p) { p->client->freezeControls = 1; }, -2},
      {"in a vehicle", [](gentity *p) { p->client->ps.eFlags |= 0x4000; }, -2},
      {"a blocking weapon state", [](gentity *p) { p->client->ps.weaponstate = 17; }, -2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *fresh = Looking(0, 0, 0, 0);
    fresh->client->ps.cursorHintEntIndex = -2;
    c.change(fresh);
    G_UpdateCursorHint(fresh);
    EXPECT_EQ(Hint(fresh), 0);
    EXPECT_EQ(HintEntity(fresh), c.entity);
  }
  (void)player;
}

}  // namespace
