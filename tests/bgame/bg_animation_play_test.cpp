// Playing the player animation script: conditions from the player state, the first matching item,
// the command by client number, timers and toggles with force and continue, a "both" command
// clearing the torso, dead players, and event commands.
#include <gtest/gtest.h>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"

namespace {

using fixtures::AnimIndex;

constexpr const char *kPlayScript = R"(animations
state COMBAT
{
  run
  {
    WEAPONCLASS RIFLE AND SMG
    {
      legs pb_run_fast torso pt_stand_aim
      legs pb_run_pistol torso pt_crouch_aim
    }
    default
    {
      both pb_walk sound run_breath
    }
  }
  idle
  {
    default
    {
      both pb_stand_idle
    }
  }
}
events
DEATH
{
  default
  {
    both pb_death_a
  }
}
JUMP
{
  default
  {
    legs pb_jump
  }
}
)";

class AnimPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::WriteSnippetContent(files_);
    files_.Script(kPlayScript);
    block_ = files_.NewBlock(false);
    ASSERT_EQ(files_.Load(block_), "");
  }
  void SetClass(int clientNum, int weaponClass) { BG_SetConditionBit(clientNum, weaponClass, ANIM_COND_WEAPONCLASS); }
  fixtures::AnimScriptFiles files_;
  anim_script_data_t *block_ = nullptr;
};

TEST_F(AnimPlay, ConditionsPickTheItemAndTheClientPicksTheCommand) {
  for (int client : {0, 1, 2}) SetClass(client, WEAPCLASS_SMG);
  SetClass(3, WEAPCLASS_PISTOL);
  const int runFast = AnimIndex("pb_run_fast"), runPistol = AnimIndex("pb_run_pistol");
  const struct {
    int client;
    int legs, torso;
  } cases[] = {
      {0, runFast, AnimIndex("pt_stand_aim")},
      {1, runPistol, AnimIndex("pt_crouch_aim")},
      {2, runFast, AnimIndex("pt_stand_aim")},
      {3, AnimIndex("pb_walk"), 0},  // the default item: "both" clears the torso
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.client);
    for (int round = 0; round < 2; ++round) {  // the same command every time
      player_state_t ps = {};
      ps.clientNum = c.client;
      ps.torsoAnim = AnimIndex("pt_stand_aim") == c.torso ? AnimIndex("pt_crouch_aim") : AnimIndex("pt_stand_aim");
      EXPECT_EQ(BG_AnimScriptAnimation(&ps, ANIM_MT_RUN, false), 1);
      EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, c.legs);
      EXPECT_EQ(ps.torsoAnim & ~ANIM_TOGGLEBIT, c.torso);
      EXPECT_EQ(ps.legsTimer, 0);  // movement animations set no timer
      EXPECT_EQ(BG_GetConditionLowestBit(&block_->clientInfo[c.client]), ANIM_MT_RUN);
    }
  }
  EXPECT_EQ(fixtures::AnimScriptFiles::soundsPlayed.size(), 2u);  // client 3, twice
  EXPECT_EQ(fixtures::AnimScriptFiles::soundsPlayed[0].first, 3);
}

TEST_F(AnimPlay, TimersTogglesForceAndContinue) {
  player_state_t ps = {};
  const int run = AnimIndex("pb_walk");
  const int duration = block_->animations[run].duration + 50;
  // A legs start returns the duration; the toggle bit flips on every start.
  EXPECT_EQ(BG_PlayAnim(&ps, run, ANIM_BP_LEGS, 0, true, false, false), duration);
  EXPECT_EQ(ps.legsAnim, run | ANIM_TOGGLEBIT);
  EXPECT_EQ(ps.legsTimer, duration);
  EXPECT_EQ(ps.legsAnimDuration, duration);
  // Held by its timer: neither restarted nor toggled, unless forced.
  EXPECT_EQ(BG_PlayAnim(&ps, run, ANIM_BP_LEGS, 0, true, true, false), -1);
  EXPECT_EQ(ps.legsAnim, run | ANIM_TOGGLEBIT);
  EXPECT_EQ(BG_PlayAnim(&ps, run, ANIM_BP_LEGS, 0, true, false, true), duration);
  EXPECT_EQ(ps.legsAnim, run);
  // Continuing the same looping animation only refreshes its timer.
  ps.legsTimer = 10;
  EXPECT_EQ(BG_PlayAnim(&ps, run, ANIM_BP_LEGS, 777, true, true, false), -1);
  EXPECT_EQ(ps.legsTimer, 777);
  EXPECT_EQ(ps.legsAnim, run);
  // A torso start never counts as started.
  EXPECT_EQ(BG_PlayAnim(&ps, AnimIndex("pt_stand_aim"), ANIM_BP_TORSO, 0, true, false, false), -1);
  EXPECT_EQ(ps.torsoAnim & ~ANIM_TOGGLEBIT, AnimIndex("pt_stand_aim"));
  EXPECT_EQ(BG_PlayAnim(&ps, run, 7, 0, true, false, true), -1);
  // A legs-and-torso command counts as started by its legs and returns the torso's duration.
  anim_script_command_t command = {};
  command.bodyPart[0] = ANIM_BP_LEGS;
  command.bodyPart[1] = ANIM_BP_TORSO;
  command.animIndex[0] = static_cast<uint16_t>(AnimIndex("pb_jump"));
  command.animIndex[1] = static_cast<uint16_t>(AnimIndex("pt_crouch_aim"));
  command.animDuration[0] = 300;
  command.animDuration[1] = 400;
  player_state_t fresh = {};
  EXPECT_EQ(BG_ExecuteAnimScriptCommand(&fresh, &command, false, false, true), 450);
  EXPECT_EQ(fresh.legsTimer, 350);
  EXPECT_EQ(fresh.torsoTimer, 450);
  fresh.legsTimer = 100;  // the legs are held: not started, though the torso could start
  fresh.torsoTimer = 0;
  EXPECT_EQ(BG_ExecuteAnimScriptCommand(&fresh, &command, false, false, true), -1);
}

TEST_F(AnimPlay, DeadPlayersGetOnlyDeath) {
  player_state_t ps = {};
  ps.clientNum = 5;
  EXPECT_EQ(BG_AnimScriptEvent(&ps, ANIM_EVENT_JUMP, false, false),
            block_->animations[AnimIndex("pb_jump")].duration + 50);
  EXPECT_EQ(ps.legsTimer, block_->animations[AnimIndex("pb_jump")].duration + 50);
  ps.pm_type = PM_DEAD;
  ps.legsTimer = 0;
  EXPECT_EQ(BG_AnimScriptEventCommand(ANIM_EVENT_JUMP, &ps), nullptr);
  EXPECT_EQ(BG_AnimScriptEvent(&ps, ANIM_EVENT_JUMP, false, true), -1);
  EXPECT_EQ(BG_AnimScriptAnimation(&ps, ANIM_MT_IDLE, true), -1);
  EXPECT_GT(BG_AnimScriptEvent(&ps, ANIM_EVENT_DEATH, false, true), 0);
  EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_death_a"));
  EXPECT_EQ(ps.torsoAnim & ~ANIM_TOGGLEBIT, 0);
  // An event without a script has no command.
  ps.pm_type = PM_NORMAL;
  EXPECT_EQ(BG_AnimScriptEvent(&ps, ANIM_EVENT_PAIN, false, true), -1);
}

TEST_F(AnimPlay, EvaluatingConditions) {
  cg_client_info_t ci = {};
  anim_script_item_t item = {};
  item.numConditions = 2;
  item.conditions[0] = {ANIM_COND_WEAPONCLASS, {(1u << WEAPCLASS_RIFLE) | (1u << WEAPCLASS_SMG), 0}};
  item.conditions[1] = {ANIM_COND_STRAFING, {2, 0}};
  ci.conditionValues[ANIM_COND_WEAPONCLASS][0] = 1u << WEAPCLASS_SMG;
  ci.conditionValues[ANIM_COND_STRAFING][0] = 2;
  EXPECT_TRUE(BG_EvaluateConditions(&item, &ci));
  ci.conditionValues[ANIM_COND_STRAFING][0] = 1;
  EXPECT_FALSE(BG_EvaluateConditions(&item, &ci));
  ci.conditionValues[ANIM_COND_STRAFING][0] = 2;
  ci.conditionValues[ANIM_COND_WEAPONCLASS][0] = 1u << WEAPCLASS_PISTOL;
  EXPECT_FALSE(BG_EvaluateConditions(&item, &ci));
  // Masks share a bit in either word.
  item.numConditions = 1;
  item.conditions[0] = {ANIM_COND_PLAYERANIMTYPE, {0, 1u << 3}};
  ci.conditionValues[ANIM_COND_PLAYERANIMTYPE][1] = 1u << 3;
  EXPECT_TRUE(BG_EvaluateConditions(&item, &ci));
  item.numConditions = 0;
  EXPECT_TRUE(BG_EvaluateConditions(&item, &ci));
}

}  // namespace

namespace {

TEST(AnimConditions, FromThePlayerState) {
  fixtures::AnimScriptFiles files;  // anim types: none default autorifle pistol grenade briefcase revivee
  files.weapons.Weapon(
      "cond_smg_mp",
      fixtures::RifleKeys(
          {{"weaponClass", "smg"}, {"playerAnimType", "pistol"}, {"bayonet", "1"}, {"ammoName", "cond_ammo"}}));
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
  const int smg = BG_GetWeaponIndexForName("cond_smg_mp", nullptr);
  ASSERT_GT(smg, 0);
  anim_script_data_t *block = files.NewBlock(true);
  const cg_client_info_t &ci = block->clientInfo[6];
  player_move_t pm;
  BG_ClearPlayerMoveState(&pm);
  player_state_t ps = {};
  pm.ps = &ps;
  pm.side = BG_SIDE_SERVER;
  ps.clientNum = 6;
  ps.weapon = smg;
  ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
  BG_UpdateConditionsFromPlayerState(&pm);
  auto value = [&](int condition) { return ci.conditionValues[condition][0]; };
  EXPECT_EQ(BG_ConditionMask(ci.conditionValues[ANIM_COND_PLAYERANIMTYPE]), 1ull << 3);  // pistol
  EXPECT_EQ(BG_ConditionMask(ci.conditionValues[ANIM_COND_WEAPONCLASS]), 1ull << WEAPCLASS_SMG);
  EXPECT_EQ(value(ANIM_COND_ATTACHMENT), 1u);
  for (int c : {ANIM_COND_WEAPON_POSITION, ANIM_COND_MOUNTED, ANIM_COND_UNDERHAND, ANIM_COND_FIRING, ANIM_COND_PERK})
    EXPECT_EQ(value(c), 0u) << c;
  EXPECT_EQ(value(ANIM_COND_VEHICLE_NAME), 255u);
  // Aiming, on a turret, looking down, firing, in last stand.
  ps.pm_flags = PMF_SIGHT_AIMING;
  ps.eFlags = 0x100;
  ps.viewangles[0] = 10;
  pm.cmd.buttons = BUTTON_ATTACK;
  ps.pm_type = PM_LASTSTAND;
  BG_UpdateConditionsFromPlayerState(&pm);
  for (int c : {ANIM_COND_WEAPON_POSITION, ANIM_COND_MOUNTED, ANIM_COND_UNDERHAND, ANIM_COND_FIRING, ANIM_COND_PERK})
    EXPECT_EQ(value(c), 1u) << c;
  EXPECT_EQ(BG_ConditionMask(ci.conditionValues[ANIM_COND_PLAYERANIMTYPE]), 1ull << 3);
  // A player waiting for revival plays the "revivee" type, whatever the weapon.
  ps.pm_type = PM_LASTSTAND_LINKED;
  BG_UpdateConditionsFromPlayerState(&pm);
  EXPECT_EQ(BG_ConditionMask(ci.conditionValues[ANIM_COND_PLAYERANIMTYPE]), 1ull << bg_reviveeAnimType);
  EXPECT_EQ(bg_reviveeAnimType, 6);
  // Exactly one value: the previous weapon's class is gone.
  ps.pm_type = PM_NORMAL;
  ps.weapon = 0;
  BG_UpdateConditionsFromPlayerState(&pm);
  EXPECT_EQ(BG_ConditionMask(ci.conditionValues[ANIM_COND_WEAPONCLASS]), 1ull << BG_GetWeaponDef(0)->weaponClass);
}

}  // namespace
