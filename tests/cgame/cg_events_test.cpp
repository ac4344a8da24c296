// Entity events on a started client game: which events of a snapshot are new, what each plays
// (the surface aliases by table index, landings, effects, explosions under water) and the errors of
// bad events.
#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "cg_test_aliases.h"
#include "cg_test_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_view.h"
#include "effects/effects_public.h"
#include "fixtures/cg_events_map.h"
#include "fixtures/print_capture.h"
#include "sound/sound_public.h"

using ::testing::HasSubstr;

namespace {

using cgtest::AddTestAlias;
using cgtest::FindTestAlias;

constexpr int kLocalPlayer = 0;
constexpr int kOtherPlayer = 3;

class EntityEvents : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    // The map is written before Start(), and the pool in it is what the grenade test explodes in.
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::EventsMap());
    cgtest::TestAliases().clear();
    // Each movement table gets a default and a glass alias only. Surface 9 therefore finds its own
    // sound, and a parameter outside the surface range shows up as "_default".
    for (const char *table : cg_movementTableNames) {
      AddTestAlias(std::string(table) + "_default");
      AddTestAlias(std::string(table) + "_glass");
    }
    for (const char *name : cg_singleSoundNames) AddTestAlias(name);
    // The grenade has a default and a water alias but none for glass, so an explosion on surface 9
    // has to fall back to the default.
    for (const char *name : {"land_damage", "land_damage_plr", "grenade_explode_default", "grenade_explode_water"})
      AddTestAlias(name);
    // The lookup is replaced before CG_RegisterSounds(), so the registered sounds are the test
    // aliases. TearDown() puts the real lookup back, since the pointer is global and outlives the
    // test.
    cg_findAliasList = FindTestAlias;
    ASSERT_EQ(Start(), "");
    CG_RegisterSounds();
    cgame_glob_t &cg = cgArray[0];
    // The tests set bobCycle and otherFlags through nextSnap, so it must point at a real snapshot
    // before an event is played.
    cg.nextSnap = &cg.activeSnapshots[0];
    cg.nextSnap->ps.clientNum = kLocalPlayer;
    cg.predictedPlayerState.clientNum = kLocalPlayer;
    cg.time = 5000;
    // Whatever starting and registering left in the logs, shakes and event state is wiped, so the
    // tests can compare whole logs instead of searching them.
    cg_soundLog.clear();
    cg_playedEvents.clear();
    for (cg_shake_t &shake : cg_views[0].shakes) shake = cg_shake_t{};
    cg_views[0].landChange = 0;
    cg_eventState[0] = cg_event_state_t{};
  }
  void TearDown() override {
    cg_findAliasList = SND_FindAliasList;
    ClientGameTest::TearDown();
  }
  static std::vector<std::string> Sounds() {
    std::vector<std::string> names;
    for (const cg_sound_log_entry_t &e : cg_soundLog) names.push_back(e.alias);
    return names;
  }
  static std::vector<int> Played() {
    std::vector<int> events;
    for (const cg_played_event_t &e : cg_playedEvents) events.push_back(e.event);
    return events;
  }
  static entity_state_t PlayerEvent(int clientNum, int parm = 0) {
    entity_state_t es = cgtest::Entity(clientNum, ET_PLAYER);
    es.clientNum = clientNum;
    es.eventParm = parm;
    Vec3Set(es.lerp.pos.trBase, 10, 20, 30);
    return es;
  }
  // Plays one event directly, without the check for new events in CG_CheckEvents(). The state is
  // passed by value, so the caller's copy stays as it was.
  static void Play(entity_state_t es, int event) { CG_EntityEvent(0, &es, event); }
  // A client entity whose ring holds a silent event with its slot as parameter in each slot.
  static void CheckRing(int old, int sequence) {
    centity_t &cent = cg_entitiesArray[0][40];
    cent = centity_t{};
    // The events to play are those from old up to sequence - 1. From 10 to 17 that is seven, 10 to
    // 16, but the ring has four slots, so only 13 to 16 can still be read, from slots 1, 2, 3 and
    // 0.
    cent.previousEventSequence = old;
    cent.nextState = cgtest::Entity(40);
    cent.nextState.eventSequence = sequence;
    for (int slot = 0; slot < 4; ++slot) cent.nextState.events[slot] = EV_EMPTYCLIP;
    // With the slot number as parameter, PlayedParms() shows which slots were played and in which
    // order.
    for (int slot = 0; slot < 4; ++slot) cent.nextState.eventParms[slot] = slot;
    CG_CheckEvents(0, &cent);
    EXPECT_EQ(cent.previousEventSequence, sequence);
  }
  static std::vector<int> PlayedParms() {
    std::vector<int> parms;
    for (const cg_played_event_t &e : cg_playedEvents) parms.push_back(e.parm);
    return parms;
  }
};

TEST_F(EntityEvents, TableOfEvents) {
  // An empty optional means the case doesn't check that result, while an empty list demands that
  // nothing was played. landChange has no such way out: a case that leaves it out asserts that it
  // stays 0.
  struct Case {
    const char *what;
    std::function<void()> run;
    std::optional<std::vector<std::string>> sounds;  // the aliases asked for, in order
    std::optional<std::vector<int>> parms;           // the parameters of the events played
    float landChange = 0;
    const char *print = nullptr;
  };
  // The bob cycle is set inside the returned function because the loop zeroes it before each run.
  // The captures are copies, as the parameters are gone by the time the function is called.
  auto footstepWithBob = [](int bobCycle, int event) {
    return [=] {
      cgArray[0].nextSnap->ps.bobCycle = bobCycle;
      Play(PlayerEvent(kOtherPlayer, 9), event);
    };
  };
  // The local player's entity is used because the land change belongs to the view of client 0.
  auto painful = [](int parm) { return [=] { Play(PlayerEvent(kLocalPlayer, parm), EV_LANDING_PAIN_DEFAULT); }; };
  const Case cases[] = {
      {"a sequence jump of 7 plays the last four", [] { CheckRing(10, 17); }, std::nullopt,
       std::vector<int>{13 & 3, 14 & 3, 15 & 3, 16 & 3}},
      {"254 then 2 plays 254, 255, 0, 1", [] { CheckRing(254, 2); }, std::nullopt, std::vector<int>{2, 3, 0, 1}},
      {"an event entity in two snapshots fires once",
       [] {
         centity_t &cent = cg_entitiesArray[0][50];
         cent = centity_t{};
         // The event travels in the entity's type, as 20 plus its number. The second check sees
         // the same state again and must add nothing, so a single parameter 0 is expected.
         cent.nextState = cgtest::Entity(50, 20 + EV_EMPTYCLIP);
         CG_CheckEvents(0, &cent);
         CG_CheckEvents(0, &cent);
       },
       std::nullopt, std::vector<int>{0}},
      {"a footstep with bit 6 of bobCycle is dropped, gear rattle too", footstepWithBob(64, EV_FOOTSTEP_WALK),
       std::vector<std::string>{}, std::nullopt},
      {"a footstep below bit 6 plays with its rattle", footstepWithBob(63, EV_FOOTSTEP_WALK),
       std::vector<std::string>{"step_walk_glass", "gear_rattle_walk"}, std::nullopt},
      {"a jump is never dropped", footstepWithBob(64, EV_JUMP),
       std::vector<std::string>{"step_run_glass", "gear_rattle_run"}, std::nullopt},
      {"painful landing 0 gives k 21", painful(0), std::vector<std::string>{"land_default", "land_damage"},
       std::nullopt, -21},
      {"painful landing 8 gives k 23", painful(8), std::nullopt, std::nullopt, -23},
      {"painful landing 9 gives the most, 24", painful(9), std::nullopt, std::nullopt, -24},
      {"painful landing 50 stays at 24", painful(50), std::nullopt, std::nullopt, -24},
      {"a quiet footstep on glass uses entry 40",
       [] {
         // Bit 9 of the perks selects the quiet tables. It is cleared again below because the loop
         // over the cases doesn't reset perks.
         cgArray[0].animScriptData.clientInfo[kOtherPlayer].perks = 1 << 9;
         Play(PlayerEvent(kOtherPlayer, 9), EV_FOOTSTEP_WALK);
         cgArray[0].animScriptData.clientInfo[kOtherPlayer].perks = 0;
         // The tables lie one after another with 31 surfaces each (0 to 30), so entry 40 counted
         // from the start of the walking table is 31 + 9: glass in the table after it.
         EXPECT_EQ((&cg_mediaSounds.movement[CG_SND_STEP_WALK][0])[40], FindTestAlias("qstep_walk_glass"));
       },
       std::vector<std::string>{"qstep_walk_glass", "qgear_rattle_walk"}, std::nullopt},
      {"a surface parameter outside 0..30 takes the default surface",
       [] {
         Play(PlayerEvent(kOtherPlayer, 31), EV_FOOTSTEP_WALK);
         Play(PlayerEvent(kOtherPlayer, -1), EV_JUMP);
       },
       std::vector<std::string>{"step_walk_default", "gear_rattle_walk", "step_run_default", "gear_rattle_run"},
       std::nullopt},
      {"effect id 196 prints the error", [] { Play(PlayerEvent(kOtherPlayer, 196), EV_PLAY_FX); },
       std::vector<std::string>{}, std::nullopt, 0, "CG_PlayFx called with invalid effect id 196"},
      {"an effect on a tag outside the 256 entries plays nothing",
       [] {
         // The effect log isn't cleared between cases, so the count is compared with its value
         // before the events.
         const int before = fx_leastLog.count;
         for (int parm : {256, -1, INT_MAX, INT_MIN}) Play(PlayerEvent(kOtherPlayer, parm), EV_PLAY_FX_ON_TAG);
         EXPECT_EQ(fx_leastLog.count, before);
       },
       std::vector<std::string>{}, std::nullopt},
      {"a forced prone for another player's entity changes nothing",
       [] {
         Dvar_SetIntByName("developer", 1);
         Play(PlayerEvent(kOtherPlayer), EV_STANCE_FORCE_PRONE);
         Dvar_SetIntByName("developer", 0);
       },
       std::vector<std::string>{}, std::nullopt, 0,
       "Event EV_STANCE_FORCE_PRONE just for client 3 was sent to other clients"},
  };
  // Each case starts from cleared logs, event state, land change and bob cycle, so its result
  // doesn't depend on the cases before it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cg_soundLog.clear();
    cg_playedEvents.clear();
    cg_eventState[0] = cg_event_state_t{};
    cg_views[0].landChange = 0;
    cgArray[0].nextSnap->ps.bobCycle = 0;
    PrintCapture capture;
    c.run();
    if (c.sounds) {
      EXPECT_EQ(Sounds(), *c.sounds);
    }
    if (c.parms) {
      EXPECT_EQ(PlayedParms(), *c.parms);
    }
    EXPECT_FLOAT_EQ(cg_views[0].landChange, c.landChange);
    if (c.print) {
      EXPECT_THAT(capture.Text(), HasSubstr(c.print));
    }
  }
}

TEST_F(EntityEvents, EffectIdsPlayUpTo195) {
  // 195 is the highest id that plays; the table of events above shows 196 giving the error.
  cgsArray[0].fxs[195] = FX_RegisterEffect("misc/test_effect_195");
  const int before = fx_leastLog.count;
  Play(PlayerEvent(kOtherPlayer, 195), EV_PLAY_FX);
  // This must stop the test on failure, because the next lines read the entry at index before.
  ASSERT_EQ(fx_leastLog.count, before + 1);
  EXPECT_EQ(fx_leastLog.plays[before].def, cgsArray[0].fxs[195]);
  EXPECT_FLOAT_EQ(fx_leastLog.plays[before].origin[2], 30);
}

// A server can send a bad effect id in every event: each distinct id is printed once a map, and
// only the first few ids at all.
TEST_F(EntityEvents, AnInvalidEffectIdIsPrintedOncePerIdAMap) {
  const auto count = [](const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  {
    PrintCapture capture;
    // The two ids alternate, so remembering only the last printed id would not be enough to pass.
    for (int i = 0; i < 3; ++i) {
      Play(PlayerEvent(kOtherPlayer, 196), EV_PLAY_FX);
      Play(PlayerEvent(kOtherPlayer, 0), EV_PLAY_FX);
    }
    const std::string text = capture.Text();
    // The newline in the searched text ends the number, so a longer id that begins with the same
    // digits isn't counted.
    EXPECT_EQ(count(text, "invalid effect id 196\n"), 1) << text;
    EXPECT_EQ(count(text, "invalid effect id 0\n"), 1) << text;
  }
  {
    // A flood of distinct ids: a bounded number of lines in all (two of them taken above).
    PrintCapture capture;
    // The ids start at 1000 to stay clear of 0 and 196, which have been printed already and would
    // not count as new.
    for (int id = 1000; id < 3000; ++id) Play(PlayerEvent(kOtherPlayer, id), EV_PLAY_FX);
    EXPECT_EQ(count(capture.Text(), "invalid effect id"), cg_print_bound_t::kValues - 2);
  }
  {
    // The next map prints them again; valid ids never take a place.
    CG_ResetEventPrints(0);
    cgsArray[0].fxs[5] = FX_RegisterEffect("misc/test_effect_5");
    PrintCapture capture;
    for (int i = 0; i < 40; ++i) Play(PlayerEvent(kOtherPlayer, 5), EV_PLAY_FX);
    Play(PlayerEvent(kOtherPlayer, 196), EV_PLAY_FX);
    EXPECT_EQ(count(capture.Text(), "invalid effect id 196\n"), 1);
  }
}

// The explosion at height 10 lies 54 under the surface, which puts the surface at 64. The sound is
// expected 36 below that, at 28, and with the water alias although the state names surface 9.
TEST_F(EntityEvents, GrenadeBelowTheWaterSurfacePlaysBelowItWithTheWaterSurface) {
  entity_state_t es = cgtest::Entity(60, ET_GENERAL);
  Vec3Set(es.lerp.pos.trBase, 300, 300, 10);  // inside the pool, 54 under its surface
  es.surfType = 9;
  es.eventParm = 0;
  weapon_def_t *weapon = BG_GetWeaponDef(0);
  // The weapon definition is shared, so the radius is put back right after the event, before an
  // assertion can leave the test.
  const int radius = weapon->explosionRadius;
  weapon->explosionRadius = 256;
  CG_EntityEvent(0, &es, EV_GRENADE_EXPLODE);
  weapon->explosionRadius = radius;
  ASSERT_EQ(cg_soundLog.size(), 1u);
  // The camera shake is asked for at the explosion's point.
  const cg_shake_t &shake = cg_views[0].shakes[0];
  ASSERT_GT(shake.duration, 0);
  // A single explosion takes one shake slot; the second must stay unused.
  EXPECT_EQ(cg_views[0].shakes[1].duration, 0);
  EXPECT_FLOAT_EQ(shake.origin[2], cg_soundLog[0].origin[2]);
  // The shake reaches three times the explosion radius: 3 * 256 = 768.
  EXPECT_FLOAT_EQ(shake.radius, 768);
  EXPECT_STREQ(cg_soundLog[0].alias, "grenade_explode_water");
  // The surface as the world's trace finds it, within its clip distance.
  EXPECT_NEAR(cg_soundLog[0].origin[2], fixtures::kEventsPoolSurface - 36.0f, 0.25f);
  // The sound isn't tied to the grenade's own entity, 60.
  EXPECT_EQ(cg_soundLog[0].entityNum, 1022);
  // Out of the water it is the state's surface at the point itself.
  cg_soundLog.clear();
  Vec3Set(es.lerp.pos.trBase, -100, -100, 10);
  CG_EntityEvent(0, &es, EV_GRENADE_EXPLODE);
  ASSERT_EQ(cg_soundLog.size(), 1u);
  EXPECT_STREQ(cg_soundLog[0].alias, "grenade_explode_default");  // no glass alias of the table: its default
  EXPECT_FLOAT_EQ(cg_soundLog[0].origin[2], 10);
}

// A smoke grenade's start and the client's clock are both the server's and may lie anywhere in the
// int range: one that went off 200 ms or more before is seen without its sound, whatever the gap.
TEST_F(EntityEvents, ALateSmokeGrenadeIsSilentWhateverItsStartTime) {
  AddTestAlias("smoke_pop");
  weapon_def_t *weapon = BG_GetWeaponDef(0);
  // The whole definition is kept and restored at the end. The loop uses EXPECT rather than ASSERT,
  // so a failing case still reaches the restore.
  const weapon_def_t saved = *weapon;
  weapon->projExplosionEffect = const_cast<fx_t *>(FX_RegisterEffect("misc/test_smoke"));
  weapon->projExplosionSound = FindTestAlias("smoke_pop");
  // A start of 4900 at 5000 is 100 ms late and heard; 4800 is exactly 200 ms late and silent. The
  // other rows have gaps too wide for an int: 5000 - INT_MIN would wrap to a negative number and
  // pass for a start in the future, and -5000 - INT_MAX would wrap to a positive one and silence a
  // grenade that should be heard.
  struct Case {
    int start, now;
    bool heard;
  } cases[] = {{4900, 5000, true},     {4800, 5000, false},       {INT_MIN, 5000, false},
               {INT_MAX, -5000, true}, {INT_MIN, INT_MAX, false}, {INT_MAX, INT_MIN, true}};
  for (const Case &c : cases) {
    cgArray[0].time = c.now;
    entity_state_t es = cgtest::Entity(61, ET_GENERAL);
    es.lerp.eFlags = 0x4000;
    es.lerp.u.anonymous.data[0] = c.start;
    cg_soundLog.clear();
    PrintCapture capture;
    CG_EntityEvent(0, &es, EV_CUSTOM_EXPLODE);
    // The search is by name, so other sounds of the same event don't affect the result.
    const bool heard = std::any_of(cg_soundLog.begin(), cg_soundLog.end(),
                                   [](const cg_sound_log_entry_t &s) { return !strcmp(s.alias, "smoke_pop"); });
    EXPECT_EQ(heard, c.heard) << c.start << " at " << c.now;
  }
  *weapon = saved;
}

TEST_F(EntityEvents, BadEventsAndEntityNumbersEndInClearErrorsOrNothing) {
  entity_state_t es = PlayerEvent(kOtherPlayer);
  // A number outside the event range is reported as a number. An event inside the range that can't
  // be played this way, such as EV_BULLET, is reported by its quoted name.
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, EV_MAX_EVENTS); }), "1:Unknown event: 175");
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, -3); }), "1:Unknown event: -3");
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, EV_BULLET); }), "1:Unknown event: 'EV_BULLET'");
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, EV_FOOTPRINT); }), "1:Unknown event: 'EV_FOOTPRINT'");
  // Entity numbers an event carries are checked before they index.
  for (int other : {-1, 1536, 0x7fffffff}) {
    // The bad number goes into both otherEntityNum and trTime, so an event that takes an entity
    // number from either field is covered.
    es.otherEntityNum = other;
    es.lerp.pos.trTime = other;
    for (int event : {EV_TANNING, EV_STOP_BURNING, EV_MELEE_HIT, EV_MELEE_MISS, EV_BLOOD_IMPACTS})
      EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, event); }), "") << event << " " << other;
  }
  // Server sounds name only the sound configstrings: a parameter past them plays nothing, nor does
  // a battle chat's follow-up take a slot for it.
  cg_soundLog.clear();
  // The slots are emptied first, so a used slot found after the loop can only come from these
  // events.
  CG_ClearBattleChat();
  es.un1.value = 7;
  // 256 is the first parameter past the sounds. The values near INT_MAX would overflow if a base
  // index were added before the range check.
  for (int parm : {256, 5000, -2, INT_MAX - 100, INT_MAX}) {
    es.eventParm = parm;
    for (int event : {EV_SOUND_ALIAS, EV_SOUND_ALIAS_AS_MASTER, EV_SOUND_BATTLECHAT_ALIAS, EV_STOP_SOUND_ALIAS})
      EXPECT_EQ(cgtest::ErrorOf([&] { CG_EntityEvent(0, &es, event); }), "") << event << " " << parm;
  }
  EXPECT_TRUE(cg_soundLog.empty());
  for (const cg_battlechat_slot_t &slot : cg_battleChat) EXPECT_EQ(slot.state, 0);
  es.un1.value = 0;
  // Sound entity numbers keep the entity in the low 30 bits.
  cg_soundLog.clear();
  entity_state_t wide = PlayerEvent(kOtherPlayer, 9);
  // Bit 30 is set in this number and must be lost: 0x7fff002a becomes 0x3fff002a.
  wide.number = 0x7fff0000 | 42;
  CG_EntityEvent(0, &wide, EV_FOOTSTEP_RUN);
  ASSERT_FALSE(cg_soundLog.empty());
  EXPECT_EQ(cg_soundLog[0].entityNum, (0x7fff0000 | 42) & 0x3fffffff);
  EXPECT_EQ(CG_SoundEntityNum(0, 1022), 1022);
  // With this flag the sound entity number gets its top bit set, 5 becoming 0x80000005. The
  // comparison is unsigned because that value is negative as an int.
  cgArray[0].predictedPlayerState.otherFlags = 0x2;
  EXPECT_EQ(static_cast<uint32_t>(CG_SoundEntityNum(0, 5)), 0x80000005u);
}

TEST_F(EntityEvents, ViewOwnerHearsThePlayerTables) {
  // This flag brings in the "_plr" aliases. Without it, the painful landing of the same client in
  // the table of events plays plain "land_default".
  cgArray[0].nextSnap->ps.otherFlags = 0x4;
  Play(PlayerEvent(kLocalPlayer, 9), EV_FOOTSTEP_SPRINT);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"step_sprint_plr_glass", "gear_rattle_plr_sprint"}));
  // A landing of the own client sets the land change from its parameter.
  cg_soundLog.clear();
  // An ordinary landing uses its parameter directly, so 12 gives -12; a painful one with parameter
  // 0 already gives -21.
  Play(PlayerEvent(kLocalPlayer, 12), EV_LANDING_GLASS);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"land_plr_glass"}));
  EXPECT_FLOAT_EQ(cg_views[0].landChange, -12);
  EXPECT_EQ(cg_views[0].landTime, 5000);
}

TEST_F(EntityEvents, APainfulLandingUnderAHugeFallHeightSettingGivesTheMostKick) {
  ASSERT_NE(Dvar_FindVar("bg_fallDamageMaxHeight"), nullptr);
  const float kept = Dvar_FindVar("bg_fallDamageMaxHeight")->current.value;
  // The second height is close to the largest float, so arithmetic that scales it up can reach
  // infinity. The kick must still come out at its limit of 24.
  for (float height : {1e30f, 3.4e38f}) {
    Dvar_SetFloatByName("bg_fallDamageMaxHeight", height);
    // Reset for each height, or the -24 left by the first could hide a second landing that changed
    // nothing.
    cg_views[0].landChange = 0;
    Play(PlayerEvent(kLocalPlayer, 200), EV_LANDING_PAIN_DEFAULT);
    EXPECT_FLOAT_EQ(cg_views[0].landChange, -24) << height;
  }
  Dvar_SetFloatByName("bg_fallDamageMaxHeight", kept);
}

}  // namespace
