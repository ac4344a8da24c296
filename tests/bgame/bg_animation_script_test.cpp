// The player animation script: every parse error with its line, condition lists and defines,
// vehicle loops, "#IF" level names, command parameters and sounds, the animation records built
// from the player tree, and both blocks of one process.
#include <gtest/gtest.h>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/drop_error.h"
#include "script/script_public.h"

namespace {

using fixtures::AnimIndex;

class AnimScript : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::WriteSnippetContent(files_); }
  // Loads the script into a fresh block of the side; "" or the error.
  std::string Load(const std::string &script, bool server = false, const char *level = "mp_fixture") {
    files_.Script(script);
    block_ = files_.NewBlock(server);
    return files_.Load(block_, level);
  }
  const anim_script_t &Anims(int movetype) const { return block_->scriptAnims[ANIM_ST_COMBAT][movetype]; }
  const anim_script_t &Event(int event) const { return block_->scriptEvents[event]; }
  static uint64_t Mask(const anim_script_cond_t &c) { return BG_ConditionMask(c.value); }
  const player_anim_t &Anim(const char *name) const {
    const int index = AnimIndex(name);
    EXPECT_GE(index, 0) << name;
    return block_->animations[index < 0 ? 0 : index];
  }

  fixtures::AnimScriptFiles files_;
  anim_script_data_t *block_ = nullptr;
};

TEST_F(AnimScript, EveryParseErrorNamesTheFileAndLine) {
  for (const fixtures::ScriptSnippet &s : fixtures::ParseErrorSnippets()) {
    SCOPED_TRACE(s.script);
    std::string error = Load(s.script);
    if (!error.empty() && error[0] == '\x15') error.erase(0, 1);
    EXPECT_EQ(error, s.error);
  }
}
}  // namespace

namespace {

constexpr const char *kFullScript = R"(// Defines first: a define named like a value shadows it.
set WEAPONCLASS guns = RIFLE AND SMG
set WEAPONCLASS PISTOL = RIFLE
#IF level_name mp_alpha mp_beta
set MOVETYPE moving = RUN AND WALK
#END_IF
animations
/* a comment block
   over lines */
state COMBAT
{
  idle
  {
    WEAPONCLASS all MINUS GRENADE
    {
      both pb_stand_idle blendtime 90
    }
    WEAPONCLASS NOT ITEM, CROUCHING
    {
      legs pb_crouch_idle torso pt_crouch_aim duration 700 sound step_crouch
    }
    WEAPONCLASS guns
    {
      both pb_stand_idle
    }
    WEAPONCLASS PISTOL
    {
      both pb_stand_idle
    }
    MOVETYPE none
    {
      both pb_stand_idle
    }
    MOVETYPE
    {
      both pb_stand_idle
    }
    default
    {
      sound idle_breath
    }
  }
  run
  {
    STRAFING LEFT
    {
      legs pb_strafe_left
    }
    PLAYERANIMTYPE pistol
    {
      legs pb_run_pistol torso pt_stand_aim attach tag_weapon_left throw_grenade turn_to_turret
    }
    default
    {
      both pb_run_fast
      both pb_long turretanim
    }
  }
  idlecr
  {
    default
    {
      legs pb_crouch_idle
    }
  }
  climbup
  {
    default
    {
      both pb_climb_up
    }
  }
}
canned_animations
state COMBAT
{
  walk
  {
    default
    {
      legs pb_walk
    }
  }
}
statechanges
statechange COMBAT COMBAT
{
  default
  {
    torso pt_stand_aim
  }
}
events
FIREWEAPON
{
  EVENT burst
  {
    torso pb_fire_rifle
  }
}
RELOAD
{
  default
  {
    torso pb_reload_rifle
  }
}
DEATH
{
  default
  {
    both pb_death_a
    both pb_death_b
  }
}
FIREWEAPON
{
  default
  {
    torso pb_fire_rifle sound shot
  }
}
)";

TEST_F(AnimScript, ConditionListsAndDefines) {
  ASSERT_EQ(Load(kFullScript), "");
  const anim_script_t &idle = Anims(ANIM_MT_IDLE);
  ASSERT_EQ(idle.count, 7);
  const uint64_t allClasses = ~0ull;
  const uint64_t rifle = 1ull << WEAPCLASS_RIFLE, smg = 1ull << WEAPCLASS_SMG;
  EXPECT_EQ(Mask(idle.items[0]->conditions[0]), allClasses & ~(1ull << WEAPCLASS_GRENADE));
  // NOT reads as MINUS; the comma ends the list and a flag follows.
  ASSERT_EQ(idle.items[1]->numConditions, 2);
  EXPECT_EQ(Mask(idle.items[1]->conditions[0]), allClasses & ~(1ull << WEAPCLASS_ITEM));
  EXPECT_EQ(idle.items[1]->conditions[1].index, ANIM_COND_CROUCHING);
  EXPECT_EQ(idle.items[1]->conditions[1].value[0], 1u);
  EXPECT_EQ(Mask(idle.items[2]->conditions[0]), rifle | smg);
  EXPECT_EQ(Mask(idle.items[3]->conditions[0]), rifle);  // the define shadows the value name
  EXPECT_EQ(Mask(idle.items[4]->conditions[0]), 1u);     // "none" is bit 0
  EXPECT_EQ(Mask(idle.items[5]->conditions[0]), 0u);     // nothing: never matches
  EXPECT_EQ(idle.items[6]->numConditions, 0);            // "default"
  // The level's name decided the block of defines: "moving" is unknown on this level.
  EXPECT_NE(Load("set MOVETYPE m = moving\n", false, "mp/mp_alpha").find("unknown token 'moving'"), std::string::npos);
  EXPECT_EQ(Load(kFullScript, false, "mp/mp_beta"), "");
  EXPECT_EQ(Load(std::string(kFullScript) + "defines\nset MOVETYPE again = moving\n", false, "mp_beta"), "");
  EXPECT_NE(Load(std::string(kFullScript) + "defines\nset MOVETYPE again = moving\n", false, "mp_gamma")
                .find("unknown token 'moving'"),
            std::string::npos);
}

TEST_F(AnimScript, CommandsParametersAndSounds) {
  ASSERT_EQ(Load(kFullScript), "");
  const anim_script_item_t *crouch = Anims(ANIM_MT_IDLE).items[1];
  ASSERT_EQ(crouch->numCommands, 1);
  const anim_script_command_t &c = crouch->commands[0];
  EXPECT_EQ(c.bodyPart[0], ANIM_BP_LEGS);
  EXPECT_EQ(c.bodyPart[1], ANIM_BP_TORSO);
  EXPECT_EQ(c.animIndex[0], AnimIndex("pb_crouch_idle"));
  EXPECT_EQ(c.animIndex[1], AnimIndex("pt_crouch_aim"));
  EXPECT_EQ(c.animDuration[0], 2000);  // 60 frames at 30
  EXPECT_EQ(c.animDuration[1], 700);   // "duration"
  ASSERT_GT(c.soundAlias, 0);
  EXPECT_EQ(fixtures::AnimScriptFiles::soundAliases[c.soundAlias - 1], "step_crouch");
  // A line of only a sound has no body part.
  const anim_script_command_t &breath = Anims(ANIM_MT_IDLE).items[6]->commands[0];
  EXPECT_LT(breath.bodyPart[0], 1);
  EXPECT_EQ(fixtures::AnimScriptFiles::soundAliases[breath.soundAlias - 1], "idle_breath");
  const anim_script_command_t &pistol = Anims(ANIM_MT_RUN).items[1]->commands[0];
  EXPECT_EQ(pistol.flags, ANIMCMD_THROW_GRENADE | ANIMCMD_TURN_TO_TURRET);
  EXPECT_STREQ(Scr_StringIdToText(pistol.tagName, SCRIPTINSTANCE_SERVER), "tag_weapon_left");
  // Canned animations and state changes have their own scripts.
  EXPECT_EQ(block_->scriptCannedAnims[0][ANIM_MT_WALK].count, 1);
  EXPECT_EQ(Anims(ANIM_MT_WALK).count, 0);
  EXPECT_EQ(block_->scriptStateChange[0][0].count, 1);
  // Event scripts: a later block of one event adds items; EVENT conditions hold the word's hash.
  ASSERT_EQ(Event(ANIM_EVENT_FIREWEAPON).count, 2);
  EXPECT_EQ(Event(ANIM_EVENT_FIREWEAPON).items[0]->conditions[0].value[0],
            static_cast<uint32_t>(BG_StringHash("burst")));
  EXPECT_EQ(BG_GetItemConditionValue(Event(ANIM_EVENT_FIREWEAPON).items[0], ANIM_COND_EVENT), BG_StringHash("BURST"));
  EXPECT_EQ(BG_GetItemConditionValue(Event(ANIM_EVENT_FIREWEAPON).items[1], ANIM_COND_EVENT), -1);
  EXPECT_EQ(Event(ANIM_EVENT_DEATH).items[0]->numCommands, 2);
}

TEST_F(AnimScript, AnimationRecords) {
  ASSERT_EQ(Load(kFullScript), "");
  const xanim_list_t *list = block_->animList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(block_->numAnimations, static_cast<int>(list->size));
  EXPECT_STREQ(block_->animations[0].name, "root");
  EXPECT_EQ(block_->animations[0].flags, ANIMFL_UNUSED | ANIMFL_BLENDNODE);
  // The body-part nodes: blend nodes of the list that no command names.
  for (uint16_t node : {block_->torsoAnim, block_->legsAnim, block_->turningAnim}) {
    ASSERT_GT(node, 0);
    ASSERT_LT(node, list->size);
    EXPECT_EQ(list->entries[node].primitive, 0);
    EXPECT_EQ(block_->animations[node].flags, ANIMFL_UNUSED);
  }
  EXPECT_NE(block_->torsoAnim, block_->legsAnim);

  const player_anim_t &run = Anim("pb_run_fast");  // 15 frames at 30, 100 units
  EXPECT_EQ(run.duration, 500);
  EXPECT_NEAR(run.moveSpeed, 200.0f, 0.5f);
  EXPECT_EQ(run.flags & ANIMFL_LOOPING, ANIMFL_LOOPING);
  EXPECT_EQ(run.movetypes, 1ull << ANIM_MT_RUN);
  EXPECT_EQ(run.initialLerp, -1);
  EXPECT_EQ(run.nameHash, BG_StringHash("pb_run_fast"));
  EXPECT_EQ(Anim("pb_long").duration, 99966);  // 2999 frame steps at 30
  EXPECT_EQ(Anim("pb_long").flags & (ANIMFL_LONG_DURATION | ANIMFL_TURRETANIM),
            ANIMFL_LONG_DURATION | ANIMFL_TURRETANIM);
  EXPECT_EQ(AnimIndex("pb_short"), -1);  // in the tree file, named by no command: pruned
  const player_anim_t &idle = Anim("pb_stand_idle");
  EXPECT_EQ(idle.initialLerp, 90);
  EXPECT_EQ(idle.moveSpeed, 0.0f);
  EXPECT_EQ(idle.movetypes, 1ull << ANIM_MT_IDLE);
  // Torso parts never add their movetype.
  EXPECT_EQ(Anim("pt_crouch_aim").movetypes, 0u);
  EXPECT_EQ(Anim("pb_strafe_left").flags & (ANIMFL_STRAFE_LEFT | ANIMFL_STRAFE_RIGHT), ANIMFL_STRAFE_LEFT);
  EXPECT_EQ(Anim("pb_climb_up").flags & ANIMFL_LADDERANIM, ANIMFL_LADDERANIM);
  EXPECT_EQ(Anim("pb_fire_rifle").flags & ANIMFL_FIREANIM, ANIMFL_FIREANIM);
  EXPECT_EQ(Anim("pb_fire_rifle").initialLerp, 30);
  EXPECT_EQ(Anim("pb_death_b").flags & ANIMFL_DEATHANIM, ANIMFL_DEATHANIM);
  EXPECT_EQ(Anim("pb_death_a").flags & ANIMFL_LOOPING, 0);
  EXPECT_TRUE(BG_IsCrouchingAnim(AnimIndex("pb_crouch_idle") | ANIM_TOGGLEBIT));
  EXPECT_FALSE(BG_IsProneAnim(AnimIndex("pb_crouch_idle")));
  EXPECT_EQ(Anim("pb_reload_rifle").restart, 1);  // the client's block
  EXPECT_EQ(BG_GetAnimationForIndex(AnimIndex("pb_walk") | ANIM_TOGGLEBIT), &Anim("pb_walk"));
  EXPECT_NE(DropError([&] {
              BG_GetAnimationForIndex(block_->numAnimations);
            }).find("BG_GetAnimationForIndex: index out of bounds"),
            std::string::npos);
}

TEST_F(AnimScript, AnAnimationOfATinyFrameRateHasTheLongestDuration) {
  // A fast file's frame rate may be any float: a tiny one gives a length past the int's end.
  ASSERT_EQ(Load(kFullScript), "");
  const int index = AnimIndex("pb_long");
  ASSERT_GT(index, 0);
  XAnimRecord *record = block_->animList->entries[index].parts;
  ASSERT_NE(record, nullptr);
  const float rate = record->framerate;
  record->framerate = 1e-30f;
  const std::string error = Load(kFullScript);
  record->framerate = rate;
  ASSERT_EQ(error, "");
  ASSERT_EQ(block_->animList->entries[AnimIndex("pb_long")].parts, record);
  EXPECT_EQ(Anim("pb_long").duration, 1000000000);
  EXPECT_EQ(Anim("pb_long").flags & ANIMFL_LONG_DURATION, ANIMFL_LONG_DURATION);
}

TEST_F(AnimScript, BothBlocksLoadAndOnlyTheClientRestartsReloads) {
  ASSERT_EQ(Load(kFullScript, false), "");
  anim_script_data_t *client = block_;
  ASSERT_EQ(Load(kFullScript, true), "");
  anim_script_data_t *server = block_;
  EXPECT_EQ(client->numAnimations, server->numAnimations);
  EXPECT_EQ(client->numScriptItems, server->numScriptItems);
  globalScriptData = client;
  EXPECT_EQ(client->animations[AnimIndex("pb_reload_rifle")].restart, 1);
  globalScriptData = server;
  EXPECT_EQ(server->animations[AnimIndex("pb_reload_rifle")].restart, 0);
  // Both passes of one load take items from the same array: the collecting pass's and the final's.
  EXPECT_EQ(client->numScriptItems % 2, 0);
}

TEST_F(AnimScript, VehicleLoops) {
  ASSERT_EQ(Load(fixtures::kTwoVehicleLoop), "");
  const anim_script_t &idle = Anims(ANIM_MT_IDLE);
  ASSERT_EQ(idle.count, 3);
  EXPECT_EQ(idle.items[0]->commands[0].animIndex[0], AnimIndex("pb_drive_jeep"));
  EXPECT_EQ(idle.items[1]->commands[0].animIndex[0], AnimIndex("pb_drive_tank_a"));
  EXPECT_EQ(BG_GetItemConditionValue(idle.items[0], ANIM_COND_VEHICLE_NAME), 0);
  EXPECT_EQ(BG_GetItemConditionValue(idle.items[1], ANIM_COND_VEHICLE_NAME), 1);
  // The DRIVER item is kept for the jeep only; the other item for both.
  const anim_script_t &entry = Event(ANIM_EVENT_VEHICLE_ENTRY);
  ASSERT_EQ(entry.count, 3);
  EXPECT_EQ(entry.items[0]->commands[0].animIndex[0], AnimIndex("pb_drive_jeep"));
  EXPECT_EQ(BG_GetItemConditionValue(entry.items[1], ANIM_COND_VEHICLE_NAME), 0);
  EXPECT_EQ(BG_GetItemConditionValue(entry.items[2], ANIM_COND_VEHICLE_NAME), 1);
  EXPECT_EQ(entry.items[2]->commands[0].animIndex[0], AnimIndex("pb_jump"));
  const uint16_t jeep = Scr_InternString("JEEP", SCRIPTINSTANCE_SERVER, 0);
  EXPECT_EQ(BG_VehicleIndexForScriptString(jeep), 0);
  EXPECT_EQ(BG_VehicleIndexForScriptString(Scr_InternString("boat", SCRIPTINSTANCE_SERVER, 0)), -1);
}

TEST_F(AnimScript, MissingFilesAndTree) {
  files_.Text("mp/playeranim.script", "");
  EXPECT_EQ(Load("animations\n"), "");
  files_.Text("animtrees/multiplayer.atr", "");
  // An empty tree keeps the three body-part nodes, so it still loads; a script naming a missing
  // animation does not.
  EXPECT_NE(Load(kFullScript).find("not defined in anim tree 'multiplayer'"), std::string::npos);
}

}  // namespace
