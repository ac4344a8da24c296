// Triggers on the items map: every class's volume, contents and handler row, one-shot removal
// through the delete script, the two hurt intervals, damage thresholds, accumulation and
// means-of-death filters (a bullet crossing the brush included), shared hint-string slots, the
// invalid-brush texts and the drop errors of missing keys and exhausted hint-string slots.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/items_fixture.h"
#include "fixtures/print_capture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Fires the triggers of a loaded items map by touch, damage, use and bullet segments, then looks
// at what each one did. Repeating triggers leave entries in the level's pending trigger list,
// which the tests empty before a step and count after it, while one-shot triggers reach the
// waiting level script directly. Damage triggers count through their health, which starts at 32000
// and drops by the damage taken until they fire. The spawn functions are also called by hand on
// new entities, with keys placed in the level's spawn variables, to reach their error texts.
constexpr int kRifleBullet = 2;
constexpr int kMelee = 7;

// The level script hears the one-shot triggers.
const char kLevelScript[] = R"(
main()
{
	level.startOrder = "gametype";
	level.callback = "";
	thread hear( "multi_once" );
	thread hear( "once" );
}
hear( name )
{
	t = getent( name, "targetname" );
	t waittill( "trigger", who );
	level.callback = level.callback + " " + name + ":" + who getentitynumber();
}
)";

// Starts the items map with the level script above, so its two threads are already waiting on the
// one-shot triggers when a test body begins. The helpers find map triggers by name, make something
// that can be hurt and count queued notifications.
class Triggers : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    StartItems({{"maps/mp/gametypes/gstest.gsc", kLevelScript}});
  }

  // A missing name is reported as a failure but null is still returned, so a test that wants to
  // stop there has to assert on the result.
  gentity *Trig(const char *name) {
    gentity *ent = ByTargetname(name);
    EXPECT_NE(ent, nullptr) << name;
    return ent;
  }

  // A damageable box toucher (damage-trigger contents kind) standing at the point.
  gentity *Box(float x, float y, int health = 1000) {
    gentity *ent = G_Spawn();
    Vec3Set(ent->currentOrigin, x, y, 0);
    Vec3Set(ent->mins, -8, -8, 0);
    Vec3Set(ent->maxs, 8, 8, 16);
    ent->contents = 1;
    ent->canDamage = 1;
    ent->health = health;
    // Linked last, when origin, bounds and contents are in place, because the link files the box
    // in the world by them.
    SV_LinkEntity(ent);
    return ent;
  }

  // The queued trigger notifications of an entity.
  static int Queued(const gentity *ent) {
    int n = 0;
    // Each comparison adds 1 for an entry that carries this entity's number and 0 for another's.
    for (int i = 0; i < level.pendingTriggerListSize; ++i) n += level.pendingTriggerList[i].entnum == ent->s.number;
    return n;
  }
};

TEST_F(Triggers, EveryClassHasItsVolumeContentsAndHandlerRow) {
  struct Case {
    const char *name;
    int handler, contents, svFlags, spawnflags;
  } cases[] = {
      {"multi", ENT_HANDLER_TRIGGER, 0x40000000, 0x01, 0},
      {"multi_once", ENT_HANDLER_TRIGGER, 0x40000000, 0x01, 0x10},
      {"once", ENT_HANDLER_TRIGGER, 0x40000000, 0x01, 0x10},
      {"hurt", ENT_HANDLER_TRIGGER_HURT, 0x405C0008, 0x01, 0},
      {"hurt_off", ENT_HANDLER_TRIGGER_HURT_OFF, 0x405C0008, 0x01, 1},
      {"dmg_threshold", ENT_HANDLER_TRIGGER_DAMAGE, 0x405C0008, 0x01, 0},
      {"use_a", ENT_HANDLER_TRIGGER_USE_SHARED, 0x200000, 0x01, 0},
      {"use_b", ENT_HANDLER_TRIGGER_USE_SHARED, 0x200000, 0x01, 0},
      {"lookat", ENT_HANDLER_NULL, 0x20000000, 0x01, 0},
      {"radius", ENT_HANDLER_TRIGGER, 0x40200000, 0x21, 0},
      {"disk", ENT_HANDLER_TRIGGER, 0x40000000, 0x41, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const gentity *ent = Trig(c.name);
    ASSERT_NE(ent, nullptr);
    EXPECT_EQ(ent->handler, c.handler);
    EXPECT_EQ(ent->contents, c.contents);
    EXPECT_EQ(ent->svFlags, c.svFlags);
    EXPECT_EQ(ent->spawnflags, c.spawnflags);
    EXPECT_TRUE(ent->linked);
    // The radius and disk rows, with 0x21 and 0x41, have no brush and skip this check.
    if (c.svFlags == 0x01) {
      // Both bits of 0x21 have to be set; other flags may be present as well.
      EXPECT_EQ(ent->s.lerp.eFlags & 0x21, 0x21) << "a brush trigger without a model";
    }
  }
  const gentity *hurt = Trig("hurt");
  EXPECT_EQ(hurt->dmg, 7);
  EXPECT_EQ(Trig("hurt_slow")->dmg, 5) << "no dmg key: 5";
  EXPECT_EQ(Trig("dmg_threshold")->threshold, 50);
  EXPECT_EQ(Trig("dmg_accum")->accumulate, 100);
  // The full health that accumulated damage is measured from: at 31940 the trigger has taken 60.
  EXPECT_EQ(Trig("dmg_accum")->health, 32000);
  const gentity *radius = Trig("radius");
  EXPECT_EQ(std::string(vtos(radius->mins)), "(-32 -32 0)");
  EXPECT_EQ(std::string(vtos(radius->maxs)), "(32 32 64)");
  EXPECT_EQ(radius->s.un1.value, 255);
  EXPECT_EQ(radius->useRestriction, 1023);
  const gentity *disk = Trig("disk");
  // The disk is bounded sideways only in practice, as it reaches 100000 units up and down.
  EXPECT_EQ(std::string(vtos(disk->mins)), "(-96 -96 -100000)");
  EXPECT_EQ(std::string(vtos(disk->maxs)), "(96 96 100000)");
  const gentity *multi = Trig("multi");
  EXPECT_EQ(std::string(vtos(multi->mins)), "(-401 -401 -1)") << "the brush's box";
}

TEST_F(Triggers, OneShotTriggersAreRemovedByTheDeleteScriptAfterFiring) {
  gentity *multi = Trig("multi");
  gentity *multiOnce = Trig("multi_once");
  gentity *once = Trig("once");
  for (gentity *trigger : {multi, multiOnce, once}) {
    // The middle of the trigger's box in x and y, at height 0, so the player surely overlaps it.
    const float inside[3] = {(trigger->mins[0] + trigger->maxs[0]) / 2, (trigger->mins[1] + trigger->maxs[1]) / 2, 0};
    // The same client 0 is used for each trigger, which is why the script's records end in ":0".
    gentity *player = Player(0, inside[0], inside[1]);
    level.pendingTriggerListSize = 0;
    G_TouchTriggers(player);
    EXPECT_EQ(Queued(trigger), trigger == multi ? 1 : 0) << "one-shot triggers are told at once";
  }
  // The script's answer and the removals are checked only after the due threads have run.
  Scr_RunDueThreadsProfiled(SCRIPTINSTANCE_SERVER);
  const std::string heard = StringOf(LevelField("callback"));
  EXPECT_NE(heard.find(" multi_once:0"), std::string::npos) << heard;
  // The leading space matters: " once:0" is not found inside " multi_once:0", so each trigger has
  // to have been heard itself. The separate searches also leave the order of the two open.
  EXPECT_NE(heard.find(" once:0"), std::string::npos) << heard;
  EXPECT_TRUE(multi->inuse);
  EXPECT_FALSE(multiOnce->inuse) << "\"wait\" \"-1\"";
  EXPECT_FALSE(once->inuse);
}

TEST_F(Triggers, HurtTriggersHurtEveryFrameOrOncePerSecond) {
  struct Case {
    const char *name;
    // Twenty frames of 50 ms make one second: a hit each frame gives 20, one hit per second gives
    // 1, and the trigger that starts off gives 0.
    int expectedHits;
  } cases[] = {{"hurt", 20}, {"hurt_slow", 1}, {"hurt_off", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gentity *trigger = Trig(c.name);
    // The box's 1000 health outlasts the harshest case, 20 hits of 7 = 140.
    gentity *box = Box((trigger->mins[0] + trigger->maxs[0]) / 2, (trigger->mins[1] + trigger->maxs[1]) / 2);
    for (int frame = 0; frame < 20; ++frame) {
      // The clock moves before the touch, so each touch falls in a frame of its own and the
      // once-per-second trigger can tell them apart.
      level.time += 50;
      G_TouchTriggers(box);
    }
    // Hits are worked back from lost health: 140 / 7 = 20 for the first trigger, 5 / 5 = 1 for the
    // slow one. The fallback of 5 keeps a trigger with zero dmg from dividing by zero.
    EXPECT_EQ((1000 - box->health) / (trigger->dmg ? trigger->dmg : 5), c.expectedHits);
    // Each trigger gets a new box, so health lost to one is not counted for the next.
    G_FreeEntity(box);
  }
  // Use switches a hurt trigger on and off.
  gentity *off = Trig("hurt_off");
  // Called through the entity's current handler row, as the use function belongs to the handler
  // and not to the entity.
  G_GetEntityHandler(off)->use(off, nullptr, nullptr);
  EXPECT_EQ(off->handler, ENT_HANDLER_TRIGGER_HURT);
}

TEST_F(Triggers, DamageTriggersHonourThresholdAccumulationAndFilters) {
  gentity *threshold = Trig("dmg_threshold");
  gentity *accum = Trig("dmg_accum");
  gentity *noMelee = Trig("dmg_nomelee");
  gentity *attacker = Box(0, 0);
  struct Case {
    const char *what;
    gentity *trigger;
    int damage, meansOfDeath, expectQueued;
  } cases[] = {
      {"below the threshold", threshold, 40, kRifleBullet, 0},
      {"at least the threshold", threshold, 60, kRifleBullet, 1},
      {"first hit below the sum", accum, 60, kRifleBullet, 0},
      {"second hit passes the sum", accum, 60, kRifleBullet, 1},
      {"melee filtered", noMelee, 60, kMelee, 0},
      {"a bullet passes the melee filter", noMelee, 60, kRifleBullet, 1},
  };
  // The order of the cases matters: the two accumulation rows share one trigger, whose health
  // carries the first 60 over. The second brings the sum to 120, past the 100 it asks for.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so a count of 1 can only come from this damage.
    level.pendingTriggerListSize = 0;
    G_Damage(c.trigger, attacker, attacker, nullptr, nullptr, c.damage, 0, c.meansOfDeath, -1, 0, 0);
    EXPECT_EQ(Queued(c.trigger), c.expectQueued);
    // Firing by damage does not use these triggers up.
    EXPECT_TRUE(c.trigger->inuse);
  }
  EXPECT_EQ(threshold->health, 32000) << "without accumulation it never dies";
  EXPECT_EQ(accum->health, 32000) << "reset when it fires";
  // A bullet passing through the brush fires it too (the melee filter does not stop bullets).
  level.pendingTriggerListSize = 0;
  // The segment runs along y through the middle of the brush, at z 50.
  const float start[3] = {(noMelee->mins[0] + noMelee->maxs[0]) / 2, -500, 50};
  const float end[3] = {start[0], 500, 50};
  G_CheckHitTriggerDamage(attacker, start, end, 30, kRifleBullet);
  EXPECT_EQ(Queued(noMelee), 1);
  G_CheckHitTriggerDamage(attacker, start, end, 30, kMelee);
  // The list is not emptied between these calls, so a count that stays at 1 means nothing was
  // added.
  EXPECT_EQ(Queued(noMelee), 1) << "melee through it is filtered";
  // The same path raised to z 200, clear of the brush.
  const float miss[3] = {start[0], -500, 200};
  const float missEnd[3] = {start[0], 500, 200};
  G_CheckHitTriggerDamage(attacker, miss, missEnd, 30, kRifleBullet);
  EXPECT_EQ(Queued(noMelee), 1) << "a segment above the brush";
}

// Bullets' damage adds up past the int's end against a map's huge accumulation: the sum is held, so
// the trigger fires rather than wrapping round to full health.
TEST_F(Triggers, DamageNearTheIntsEndAccumulatesWithoutWrapping) {
  gentity *accum = Trig("dmg_accum");
  gentity *attacker = Box(0, 0);
  // The largest int, 2147483647, is the hardest sum to reach without overflowing on the way.
  accum->accumulate = INT_MAX;
  // Centred in x and z on this trigger's own brush, so the segment along y has to cross it.
  const float start[3] = {(accum->mins[0] + accum->maxs[0]) / 2, -500, (accum->mins[2] + accum->maxs[2]) / 2};
  const float end[3] = {start[0], 500, start[2]};
  level.pendingTriggerListSize = 0;
  // One hit of 1500000000 is below 2147483647; two would make 3000000000, more than an int holds.
  // The held sum stops at 2147483647, which equals the accumulation and fires.
  G_CheckHitTriggerDamage(attacker, start, end, 1500000000, kRifleBullet);
  EXPECT_EQ(Queued(accum), 0) << "short of the sum";
  G_CheckHitTriggerDamage(attacker, start, end, 1500000000, kRifleBullet);
  EXPECT_EQ(Queued(accum), 1);
  EXPECT_EQ(accum->health, 32000) << "reset when it fires";
}

// A use counts as one past the accumulation, which a map may set to the int's largest: the use is
// held there and, as any use, fires nothing (the sum overflowed to the int's least, short of any
// threshold).
TEST_F(Triggers, AUseOfAHugeAccumulationIsHeld) {
  gentity *accum = Trig("dmg_accum");
  gentity *user = Box(0, 0);
  accum->accumulate = INT_MAX;
  // A low threshold that the held use passes easily, while an amount wrapped to a negative number
  // would fall short of it and skip the reset checked at the end.
  accum->threshold = 5;
  // Only 10 has been taken so far, far from the accumulation, so the first use must change
  // nothing.
  accum->health = 31990;
  level.pendingTriggerListSize = 0;
  G_GetEntityHandler(accum)->use(accum, user, user);
  EXPECT_EQ(Queued(accum), 0);
  EXPECT_EQ(accum->health, 31990) << "short of the accumulation";
  // Now the damage taken, 32000 minus health, is exactly INT_MAX and the accumulation is met. The
  // health itself is -2147451647, which still fits an int.
  accum->health = 32000 - INT_MAX;
  G_GetEntityHandler(accum)->use(accum, user, user);
  // Even with the accumulation met, a use queues no notification; only the health shows that it
  // got through.
  EXPECT_EQ(Queued(accum), 0);
  EXPECT_EQ(accum->health, 32000) << "the held use passes the threshold and resets the health";
}

TEST_F(Triggers, UseTriggersShareHintStringSlotsAndReadCursorHints) {
  const gentity *a = Trig("use_a");
  const gentity *a2 = Trig("use_a2");
  const gentity *b = Trig("use_b");
  // Equal texts share one slot, and the slot number is the offset from CS_USE_TRIG_STRINGS at
  // which the text is stored.
  EXPECT_EQ(a->s.un1.value, a2->s.un1.value);
  EXPECT_NE(a->s.un1.value, b->s.un1.value);
  EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + a->s.un1.value), "HINT_A");
  EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + b->s.un1.value), "HINT_B");
  EXPECT_EQ(a->s.un3, 1) << "\"hint_noicon\" in any case";
  EXPECT_EQ(a2->s.un3, 3) << "the default";
  // The 33rd different text is a drop error.
  int slot = -1;
  // Stops at the first refusal. The map's own hints already hold some of the 32 slots, so 40 new
  // texts are more than enough to run out, and the refused call leaves the slot at -1.
  for (int i = 0; i < 40 && G_GetHintStringIndex(&slot, ("text" + std::to_string(i)).c_str());) ++i;
  EXPECT_EQ(slot, -1);
  // A hand-made set of spawn keys with one pair, cleared first so that no earlier key is read
  // along with it.
  level.spawnVar = {};
  level.spawnVar.spawnVarsValid = 1;
  level.spawnVar.numSpawnVars = 1;
  level.spawnVar.spawnVars[0][0] = "hintstring";
  level.spawnVar.spawnVars[0][1] = "one more";
  gentity *use = G_Spawn();
  // Borrows the brush model of a working trigger: with an invalid one the spawn would end in the
  // brush-model text and not in the hint-string error.
  use->s.index = Trig("use_b")->s.index;
  EXPECT_EQ(
      DropError([&] { SP_trigger_use(use); }),
      "\x15Too many different hintstring key values on trigger_use entities. Max allowed is 32 different strings");
  // The keys are cleared again so that they do not reach a later spawn.
  level.spawnVar = {};
}

TEST_F(Triggers, AnInvalidBrushModelKillsTheTriggerWithItsText) {
  struct Case {
    void (*spawn)(gentity *);
    const char *text;
  } cases[] = {
      {SP_trigger_multiple, "Killing trigger at (1.000000 2.000000 3.000000) because the brush model is invalid.\n"},
      {SP_trigger_hurt, "Killing trigger at (1.000000 2.000000 3.000000) because the brush model is invalid.\n"},
      {SP_trigger_lookat,
       "Killing trigger_lookat at (1.000000 2.000000 3.000000) because the brush model is invalid.\n"},
      {SP_trigger_use,
       "Killing trigger_use_shared at (1.000000 2.000000 3.000000) because the brush model is invalid.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    gentity *ent = G_Spawn();
    Vec3Set(ent->currentOrigin, 1, 2, 3);
    // A model number that does not give a valid brush model; the origin set above is what the text
    // prints.
    ent->s.index = 900;
    // Made anew for each case, so the text found was printed by this spawn and not by an earlier
    // one.
    PrintCapture capture;
    c.spawn(ent);
    EXPECT_NE(capture.Text().find(c.text), std::string::npos);
    // The entity is freed as well as reported.
    EXPECT_FALSE(ent->inuse);
  }
}

TEST_F(Triggers, ARadiusTriggerWithoutRadiusOrHeightIsADropError) {
  struct Case {
    void (*spawn)(gentity *);
    const char *key, *value, *error;
  } cases[] = {
      {SP_trigger_radius, "height", "10", "radius not specified for trigger_radius at (1 2 3)"},
      {SP_trigger_radius, "radius", "10", "height not specified for trigger_radius at (1 2 3)"},
      {SP_trigger_disk, "height", "10", "radius not specified for trigger_radius at (1 2 3)"},
  };
  // Each row supplies one of the two needed keys, and the error names the other. The disk reports
  // a missing radius under the trigger_radius name too.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    level.spawnVar = {};
    level.spawnVar.spawnVarsValid = 1;
    level.spawnVar.numSpawnVars = 1;
    level.spawnVar.spawnVars[0][0] = c.key;
    level.spawnVar.spawnVars[0][1] = c.value;
    gentity *ent = G_Spawn();
    Vec3Set(ent->currentOrigin, 1, 2, 3);
    // The error leaves the spawn function early, so the whole text is compared and nothing is read
    // from the entity afterwards.
    EXPECT_EQ(DropError([&] { c.spawn(ent); }), c.error);
  }
  level.spawnVar = {};
}

}  // namespace
