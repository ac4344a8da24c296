// Melee: one trace when the fan has no size, five and the two edges otherwise (drawn with
// melee_debug), the knife's and the bayonet's reach from the player's eye, the extra damage roll,
// the corner and edge traces, and the blood and hit events with their team and hardcore rules.
#include "game/g_melee.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <set>

#include "bgame/bgame_public.h"
#include "client/client_public.h"
#include "fixtures/items_fixture.h"
#include "fixtures/periphery_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

XModel kKnifeModel{};

class Melee : public fixtures::PeripheryTest {
 protected:
  void SetUp() override {
    PeripheryTest::SetUp();
    weapons_.emplace(true);
    weapons_->Weapon("fixture_knife_mp", fixtures::RifleKeys({{"meleeDamage", "50"}}));
    weapons_->Weapon("fixture_bayonet_mp", fixtures::RifleKeys({{"meleeDamage", "60"}, {"bayonet", "1"}}));
    level.initializing = 1;
    G_SetupWeaponDef();
    knife_ = G_GetWeaponIndexForName("fixture_knife_mp");
    bayonet_ = G_GetWeaponIndexForName("fixture_bayonet_mp");
    ASSERT_GT(knife_, 0);
    ASSERT_GT(bayonet_, 0);
    if (!Dvar_FindVar("scr_hardcore")) Dvar_RegisterInt("scr_hardcore", 0, 0, 1, 0, "hardcore");
    Dvar_SetIntByName("scr_hardcore", 0);
    attacker_ = Player(0, 1, knife_);
  }
  void TearDown() override {
    Dvar_SetBoolByName("melee_debug", false);
    level.initializing = 0;
    weapons_.reset();
    PeripheryTest::TearDown();
  }
  // A player standing at the origin looking along +x with the weapon, eye 60 up.
  gentity *Player(int n, int team, int weapon) {
    gentity *ent = ActiveClient(n, team);
    G_InitGentity(ent);
    ent->s.eType = ET_PLAYER;
    ent->s.weapon = weapon;
    player_state_t &ps = ent->client->ps;
    ps.weapon = weapon;
    ps.viewHeightCurrent = 60;
    ps.groundEntityNum = ENTITYNUM_WORLD;
    const float origin[3] = {0, 0, 0};
    G_SetOrigin(ent, origin);
    Vec3Copy(origin, ps.origin);
    return ent;
  }
  // The aim of a swing from (0, 0, 60) along +x.
  weapon_aim_t Aim(int weapon) const {
    weapon_aim_t aim{};
    Vec3Set(aim.muzzle, 0, 0, 60);
    Vec3Set(aim.forward, 1, 0, 0);
    Vec3Set(aim.right, 0, -1, 0);
    Vec3Set(aim.up, 0, 0, 1);
    aim.weapDef = BG_GetWeaponDef(weapon);
    return aim;
  }
  // A box that can be hurt, relative to the eye.
  gentity *Target(float x, float y, float z, const float *half, int health = 10000) {
    const float origin[3] = {x, y, 60 + z};
    const float mins[3] = {-half[0], -half[1], -half[2]};
    gentity *ent = SpawnBox(origin, mins, half, 0x2000000);
    ent->canDamage = 1;
    ent->health = health;
    return ent;
  }
  static int Number(const gentity *ent) { return static_cast<int>(ent - g_entities); }
  // The temporary event entity of that melee event, or null.
  static const gentity *EventEntity(int event) {
    for (int i = MAX_CLIENTS; i < GENTITY_COUNT; ++i)
      if (g_entities[i].inuse && g_entities[i].s.eType == ET_FIRST_EVENT + event) return &g_entities[i];
    return nullptr;
  }
  static bool HasEvent(const gentity *player, int event, int *parm = nullptr) {
    const player_state_t &ps = player->client->ps;
    for (int i = 0; i < 4; ++i)
      if (ps.events[i] == event) {
        if (parm) *parm = ps.eventParms[i];
        return true;
      }
    return false;
  }

  std::optional<fixtures::WeaponFiles> weapons_;
  int knife_ = 0, bayonet_ = 0;
  gentity *attacker_ = nullptr;
};

TEST_F(Melee, AFanWithoutSizeTracesOneLine) {
  ListenServer();
  Dvar_SetBoolByName("melee_debug", true);
  const weapon_aim_t aim = Aim(knife_);
  trace_t tr;
  float point[3];
  EXPECT_FALSE(G_MeleeTrace(&aim, attacker_, 50, 64, 0, 0, &tr, point));
  ASSERT_EQ(clDebug.svLines.num, 1);
  EXPECT_EQ(clDebug.svLines.lines[0].duration, 200);
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[0].color[0], 1.0f);  // red: a miss
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[0].end[0], 64.0f);

  ClearDebugLists();
  EXPECT_FALSE(G_MeleeTrace(&aim, attacker_, 50, 64, 10, 10, &tr, point));
  ASSERT_EQ(clDebug.svLines.num, 7) << "five rays and two edges";
  const debug_line_t &edge = clDebug.svLines.lines[5];
  EXPECT_FLOAT_EQ(edge.start[1], -10.0f);  // from (1, 1) ...
  EXPECT_FLOAT_EQ(edge.end[1], 10.0f);     // ... to (-1, 1)
  EXPECT_FLOAT_EQ(edge.start[2], 70.0f);
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[6].start[2], 50.0f);

  // A hit stops the fan and is drawn in another colour up to the hit point.
  ClearDebugLists();
  const float half[3] = {4, 4, 4};
  Target(40, 0, 0, half);
  EXPECT_TRUE(G_MeleeTrace(&aim, attacker_, 50, 64, 10, 10, &tr, point));
  ASSERT_EQ(clDebug.svLines.num, 1);
  EXPECT_FLOAT_EQ(clDebug.svLines.lines[0].color[0], 0.0f);
  EXPECT_NEAR(point[0], 36.0f, 0.2f);
  EXPECT_NEAR(clDebug.svLines.lines[0].end[0], 36.0f, 0.2f);
}

TEST_F(Melee, TheKnifeReaches64AndTheBayonet85) {
  const float half[3] = {2, 8, 8};
  gentity *target = Target(72, 0, 0, half);  // the near face 70 units from the eye
  G_PlayerMelee(attacker_, level.time);
  EXPECT_EQ(target->health, 10000) << "out of the knife's reach";
  gentity *soldier = Player(1, 1, bayonet_);
  G_PlayerMelee(soldier, level.time);
  EXPECT_LE(target->health, 10000 - 60);
  EXPECT_GE(target->health, 10000 - 64);

  // A player on a turret does not swing.
  const int before = target->health;
  soldier->turretActive = 1;
  G_PlayerMelee(soldier, level.time);
  EXPECT_EQ(target->health, before);
}

TEST_F(Melee, AHitRollsZeroToFourExtraDamage) {
  const float half[3] = {4, 8, 8};
  gentity *target = Target(30, 0, 0, half);
  const weapon_aim_t aim = Aim(knife_);
  std::set<int> seen;
  for (int seed = 0; seed < 200; ++seed) {
    Com_SRand(seed);
    const int before = target->health;
    ASSERT_EQ(G_MeleeHit(&aim, attacker_, 64, 10, 10), target);
    seen.insert(before - target->health);
  }
  EXPECT_EQ(seen, (std::set<int>{50, 51, 52, 53, 54}));
}

TEST_F(Melee, AMeleeDamageAtTheIntsEndKeepsItThroughTheRoll) {
  // A weapon file's melee damage is any int; the roll on top of it must not wrap it round.
  weapon_def_t *def = BG_GetWeaponDef(knife_);
  const int saved = def->meleeDamage;
  def->meleeDamage = INT_MAX - 1;
  const float half[3] = {4, 8, 8};
  gentity *target = Target(30, 0, 0, half);
  const weapon_aim_t aim = Aim(knife_);
  for (int seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    Com_SRand(seed);
    target->health = 10000;
    ASSERT_EQ(G_MeleeHit(&aim, attacker_, 64, 10, 10), target);
    EXPECT_LE(target->health, 0) << "a deadly blow, not a scratch";
  }
  def->meleeDamage = saved;
}

TEST_F(Melee, CornerAndEdgeTracesCatchTargetsOffTheCrosshair) {
  const weapon_aim_t aim = Aim(knife_);
  trace_t tr;
  float point[3];
  // Beside the crosshair, up and to the right: only the (1, 1) ray reaches it.
  const float side[3] = {5, 3, 3};
  gentity *beside = Target(60, -9, 9, side);
  ASSERT_TRUE(G_MeleeTrace(&aim, attacker_, 50, 64, 10, 10, &tr, point));
  EXPECT_EQ(tr.hitId, Number(beside));
  EXPECT_LT(point[1], -5.0f);
  G_FreeEntity(beside);

  // A thin post at the far end between the corner rays, above the centre ray: the upper edge.
  const float post[3] = {0.5f, 1, 3};
  gentity *thin = Target(63.8f, 0, 10, post);
  ASSERT_TRUE(G_MeleeTrace(&aim, attacker_, 50, 64, 10, 10, &tr, point));
  EXPECT_EQ(tr.hitId, Number(thin));
  EXPECT_NEAR(point[2], 70.0f, 1e-3f);
  // The centre ray alone misses it.
  EXPECT_FALSE(G_MeleeTrace(&aim, attacker_, 50, 64, 0, 0, &tr, point));
}

TEST_F(Melee, BloodAndHitEventsFollowTheTarget) {
  BG_GetWeaponDef(knife_)->knifeModel = &kKnifeModel;
  const weapon_aim_t aim = Aim(knife_);
  const struct {
    const char *what;
    int team;
    int hardcore;
    bool blood;
  } cases[] = {
      {"an enemy bleeds", 2, 0, true},
      {"a team mate does not", 1, 0, false},
      {"in hardcore a team mate does", 1, 1, true},
      {"a player without a team does", 0, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    attacker_->client->ps.eventSequence = 0;
    memset(attacker_->client->ps.events, 0, sizeof(attacker_->client->ps.events));
    Dvar_SetIntByName("scr_hardcore", c.hardcore);
    gentity *victim = Player(1, c.team, knife_);
    const float origin[3] = {30, 0, 0};
    G_SetOrigin(victim, origin);
    Vec3Set(victim->mins, -15, -15, 0);
    Vec3Set(victim->maxs, 15, 15, 70);
    victim->contents = 0x2000000;
    victim->canDamage = 0;  // no damage callback in this test
    SV_LinkEntity(victim);
    ASSERT_EQ(G_MeleeHit(&aim, attacker_, 64, 10, 10), victim);
    int kind = -1;
    EXPECT_EQ(HasEvent(attacker_, EV_MELEE_BLOOD, &kind), c.blood);
    if (c.blood) {
      EXPECT_EQ(kind, 1) << "a knife";
    }
    const gentity *hit = EventEntity(EV_MELEE_HIT);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->s.otherEntityNum, 1);
    EXPECT_EQ(hit->s.eventParm, 1) << "a player's knife";
    EXPECT_EQ(hit->s.weapon, knife_);
    EXPECT_NEAR(hit->currentOrigin[0], 15.0f, 1.0f);
    G_FreeEntity(const_cast<gentity *>(hit));
    SV_UnlinkEntity(victim);
    victim->inuse = 0;
  }

  // A box is no living thing: no blood, a miss event; the bayonet's kind is 2.
  attacker_->client->ps.weapon = attacker_->s.weapon = bayonet_;
  memset(attacker_->client->ps.events, 0, sizeof(attacker_->client->ps.events));
  const float half[3] = {4, 8, 8};
  gentity *box = Target(30, 0, 0, half);
  const weapon_aim_t bayonetAim = Aim(bayonet_);
  ASSERT_EQ(G_MeleeHit(&bayonetAim, attacker_, 85, 10, 10), box);
  EXPECT_FALSE(HasEvent(attacker_, EV_MELEE_BLOOD));
  const gentity *miss = EventEntity(EV_MELEE_MISS);
  ASSERT_NE(miss, nullptr);
  EXPECT_EQ(miss->s.otherEntityNum, Number(box));
  EXPECT_EQ(miss->s.eventParm, 0);
  EXPECT_LE(box->health, 10000 - 60);

  // The world: the event names it, nothing is damaged.
  G_FreeEntity(const_cast<gentity *>(miss));
  G_FreeEntity(box);
  weapon_aim_t wall = bayonetAim;
  Vec3Set(wall.muzzle, 500, 0, 60);
  EXPECT_EQ(G_MeleeHit(&wall, attacker_, 85, 10, 10), &g_entities[ENTITYNUM_WORLD]);
  miss = EventEntity(EV_MELEE_MISS);
  ASSERT_NE(miss, nullptr);
  EXPECT_EQ(miss->s.otherEntityNum, ENTITYNUM_WORLD);
  // Nothing in reach: nothing happens.
  Vec3Set(wall.muzzle, 0, 0, 60);
  EXPECT_EQ(G_MeleeHit(&wall, attacker_, 85, 10, 10), nullptr);
}

}  // namespace

namespace {

// On the items map: only the first trace of the fan tells the damage triggers it crosses.
class MeleeTriggers : public fixtures::ItemsTest {
 protected:
  static int Queued(const gentity *ent) {
    int n = 0;
    for (int i = 0; i < level.pendingTriggerListSize; ++i) n += level.pendingTriggerList[i].entnum == ent->s.number;
    return n;
  }
};

TEST_F(MeleeTriggers, ADamageTriggerAlongTheFirstTraceIsTold) {
  StartItems();
  const int rifle = Weapon("fixture_rifle_mp");
  ASSERT_GT(rifle, 0);
  BG_GetWeaponDef(rifle)->meleeDamage = 60;
  gentity *threshold = ByTargetname("dmg_threshold");  // x -400 .. -300, y 300 .. 400, threshold 50
  gentity *noMelee = ByTargetname("dmg_nomelee");
  ASSERT_NE(threshold, nullptr);
  ASSERT_NE(noMelee, nullptr);
  const struct {
    const char *what;
    float x;
    int queued;
  } cases[] = {
      {"the centre ray crosses it", -350, 1},
      {"only corner rays cross it", -295, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    level.pendingTriggerListSize = 0;
    gentity *player = Player(0, c.x, 250);
    player->client->ps.weapon = rifle;
    player->client->ps.viewangles[1] = 90;
    G_PlayerMelee(player, level.time);
    EXPECT_EQ(Queued(threshold), c.queued);
  }
  // A trigger that filters melee is not told.
  level.pendingTriggerListSize = 0;
  const float x = (noMelee->mins[0] + noMelee->maxs[0]) / 2, y = noMelee->mins[1] - 50;
  gentity *player = Player(0, x, y);
  player->client->ps.weapon = rifle;
  player->client->ps.viewangles[1] = 90;
  G_PlayerMelee(player, level.time);
  EXPECT_EQ(Queued(noMelee), 0);
}

}  // namespace
