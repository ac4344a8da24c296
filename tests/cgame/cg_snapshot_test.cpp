// Snapshot processing over the client's snapshot rings: interpolation and transitions, inactive and
// restarting snapshots, time going backwards, lost snapshots, entity re-application and events,
// client infos and renames, the kill cam, the flash-bang tests, view angles on a follow or seat
// change, the menu a server asked for, dogs, damage feedback, predicted items, and numbers out of
// range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_test_support.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/print_capture.h"
#include "ui/ui_public.h"

using ::testing::HasSubstr;
using ::testing::Not;
using cgtest::ClientState;
using cgtest::Entity;

namespace {

class Snapshots : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    ASSERT_EQ(Start(), "");
  }
  const cgame_glob_t &cg() { return cgArray[0]; }
  centity_t &Cent(int n) { return cg_entitiesArray[0][n]; }
};

TEST_F(Snapshots, InterpolationAndTransitionsFollowTheTime) {
  // A first snapshot at 1000 is installed at 1000; then the next ones arrive and the frame runs at
  // the given time.
  struct Case {
    const char *what;
    std::vector<int> next;
    int time;
    int snapTime;
    int nextTime;
    float interpolation;
    int timeAfter;
  };
  const Case cases[] = {
      {"one snapshot", {}, 1000, 1000, 1000, 0, 1000},
      {"between two", {1050}, 1025, 1000, 1050, 0.5f, 1025},
      {"equal server times", {1000}, 1000, 1000, 1000, 0, 1000},
      {"reaching the next one", {1050}, 1050, 1050, 1050, 1.0f, 1050},
      {"an early time transitions, then is clamped", {1050}, 900, 1050, 1050, 0, 1050},
  };
  for (const Case &c : cases) {
    vkfixture::ClientRecordsReset();
    ASSERT_EQ(Start(), "");
    Push(1000);
    ProcessAt(1000);
    for (int t : c.next) Push(t);
    ProcessAt(c.time);
    ASSERT_NE(cg().snap, nullptr) << c.what;
    EXPECT_EQ(cg().snap->serverTime, c.snapTime) << c.what;
    EXPECT_EQ(cg().nextSnap->serverTime, c.nextTime) << c.what;
    EXPECT_FLOAT_EQ(cg().frameInterpolation, c.interpolation) << c.what;
    EXPECT_EQ(cg().time, c.timeAfter) << c.what;
  }
}

TEST_F(Snapshots, AnInactiveSnapshotIsSkippedAndAServerCountChangeRestarts) {
  Push(1000, {}, {}, 2);
  ProcessAt(1000);
  EXPECT_EQ(cg().snap, nullptr);
  Push(1050);
  ProcessAt(1000);
  ASSERT_NE(cg().snap, nullptr);
  EXPECT_EQ(cg().snap->serverTime, 1050);
  // The value-4 bit flips: the sequence starts over from the new snapshot and its time.
  Push(1100, {}, {}, 4);
  ProcessAt(1060);
  EXPECT_EQ(cg().snap->serverTime, 1100);
  EXPECT_EQ(cg().time, 1100);
}

TEST_F(Snapshots, ServerTimeGoingBackwardsIsADropError) {
  Push(1000);
  ProcessAt(1000);
  Push(1100);
  ProcessAt(1100);
  Push(1050);
  EXPECT_EQ(cgtest::ErrorOf([&] { ProcessAt(1100); }), "1:\x15" "CG_ProcessSnapshots: Server time went backwards");
  // The newest number going backwards too.
  vkfixture::ClientSetNewestSnapshotNumber(1);
  EXPECT_EQ(cgtest::ErrorOf([&] { ProcessAt(1100); }), "1:\x15" "CG_ProcessSnapshots: n < cgameGlob->latestSnapshotNum");
}

TEST_F(Snapshots, ALostSnapshotIsADroppedLagometerSample) {
  const int before = lagometer.snapshotCount;
  Push(1000);
  Push(1050);
  vkfixture::ClientLoseNewestSnapshot();
  Push(1100);
  ProcessAt(1000);
  ProcessAt(1060);
  ASSERT_EQ(lagometer.snapshotCount, before + 3);
  EXPECT_EQ(lagometer.snapshotSamples[(before + 0) & (LAGOMETER_SAMPLES - 1)], 50);
  EXPECT_EQ(lagometer.snapshotSamples[(before + 1) & (LAGOMETER_SAMPLES - 1)], -1);
  EXPECT_EQ(lagometer.snapshotSamples[(before + 2) & (LAGOMETER_SAMPLES - 1)], 50);
  EXPECT_EQ(cg().nextSnap->serverTime, 1100);
}

// A server (or a demo) can jump its message numbers to the int's end: the client game warns and
// reads on from a thousand behind, each a dropped sample, instead of asking for every number.
TEST_F(Snapshots, AJumpToTheIntsEndReadsOnFromAThousandBehind) {
  Push(1000);
  ProcessAt(1000);
  vkfixture::ClientLoseNewestSnapshot();
  vkfixture::ClientSetNewestSnapshotNumber(INT_MAX - 1);
  Push(1050);
  const int before = lagometer.snapshotCount;
  PrintCapture capture;
  ProcessAt(1060);
  EXPECT_THAT(capture.Text(), HasSubstr("WARNING: CG_ReadNextSnapshot: way out of range, 2147483647 > 1\n"));
  ASSERT_EQ(lagometer.snapshotCount, before + 1000);
  EXPECT_EQ(lagometer.snapshotSamples[(before + 998) & (LAGOMETER_SAMPLES - 1)], -1);
  EXPECT_EQ(lagometer.snapshotSamples[(before + 999) & (LAGOMETER_SAMPLES - 1)], 50);
  EXPECT_EQ(cgsArray[0].processedSnapshotNum, INT_MAX);
  EXPECT_EQ(cg().nextSnap->serverTime, 1050);
}

// A demo's server command numbers jump to the int's end: the commands the client no longer holds are
// skipped at once, the held ones run (skipping all 2^31 one by one took seconds).
TEST_F(Snapshots, ADemosCommandNumberJumpSkipsTheCommandsNoLongerHeldAtOnce) {
  cgArray[0].demoPlayback = true;
  Push(1000);
  ProcessAt(1000);
  Push(1050);
  vkfixture::ClientSetDemoServerCommands(INT_MAX);
  ProcessAt(1060);
  EXPECT_EQ(cgsArray[0].serverCommandSequence, INT_MAX);
  EXPECT_EQ(cg().nextSnap->serverTime, 1050);
}

TEST_F(Snapshots, StayingEntitiesAreReappliedOnlyWhenTheirToggleBitFlipsButEventsAlwaysRun) {
  struct Case {
    int eFlags;
    bool reapplied;
  };
  const Case steps[] = {{0, false}, {0x2, true}, {0x2, false}, {0, true}, {0x4, false}};
  entity_state_t e = Entity(100);
  Push(1000, {e});
  ProcessAt(1000);
  int time = 1000;
  for (const Case &c : steps) {
    Cent(100).lastNotifiedOrigin[0] = 0;
    const int events = cg_leastCounts.eventChecks;
    e.lerp.eFlags = c.eFlags;
    time += 50;
    Push(time, {e});
    ProcessAt(time);
    EXPECT_EQ(Cent(100).lastNotifiedOrigin[0] == 131072.0f, c.reapplied) << c.eFlags;
    EXPECT_EQ(cg_leastCounts.eventChecks, events + 1) << c.eFlags;
  }
}

TEST_F(Snapshots, AnFxEntityKeepsItsEventSequenceOthersTakeTheirs) {
  entity_state_t fx = Entity(200, ET_FX);
  entity_state_t mover = Entity(201, ET_SCRIPTMOVER);
  fx.eventSequence = mover.eventSequence = 9;
  Cent(200).previousEventSequence = Cent(201).previousEventSequence = 3;
  cg_playedEvents.clear();
  Push(1000, {fx, mover});
  ProcessAt(1000);
  // The FX entity kept 3, so the events after it (the ring's last four) play; the mover took 9 and
  // plays none. Both have seen 9 afterwards.
  int fxEvents = 0, moverEvents = 0;
  for (const cg_played_event_t &played : cg_playedEvents) {
    fxEvents += played.entityNum == 200;
    moverEvents += played.entityNum == 201;
  }
  EXPECT_EQ(fxEvents, 4);
  EXPECT_EQ(moverEvents, 0);
  EXPECT_EQ(Cent(200).previousEventSequence, 9);
  EXPECT_EQ(Cent(201).previousEventSequence, 9);
  // An entity that left is reset, an FX entity loses its effect: the running instance is killed.
  FX_LeastResetInstances();
  const fx_t *effect = FX_RegisterEffect("misc/leaving_effect");
  const fx_effect_handle_t handle = FX_SpawnEffect(0, effect, 1000, Cent(200).pose.origin, nullptr, 200, FX_NONE, FX_NONE,
                                                   FX_NONE);
  ASSERT_TRUE(FX_IsEffectHandleValid(0, handle));
  Cent(200).pose.fx.effectHandle = handle;
  Push(1050, {mover});
  ProcessAt(1050);
  EXPECT_EQ(Cent(200).pose.fx.effectHandle, 0);
  EXPECT_FALSE(Cent(200).flags & CENT_VALID);
  EXPECT_FALSE(FX_IsEffectHandleValid(0, handle));
  ASSERT_FALSE(FX_LeastInstanceCalls().empty());
  EXPECT_EQ(FX_LeastInstanceCalls().back().kind, 'k');
  FX_LeastResetInstances();
}

// An entity that stays in the snapshots plays the events each new state adds, once each: the
// events are read from the state just installed, not from the one it replaces.
TEST_F(Snapshots, AStayingEntityPlaysTheEventsEachNewStateAdds) {
  for (const int type : {ET_SCRIPTMOVER, ET_PLAYER}) {
    SCOPED_TRACE(type);
    const int number = type == ET_PLAYER ? 5 : 202;
    entity_state_t e = Entity(number, type);
    e.clientNum = type == ET_PLAYER ? number : 0;
    e.eventSequence = 253;
    for (int &event : e.events) event = EV_EMPTYCLIP;
    int time = 1000 + 1000 * (type == ET_PLAYER);
    Push(time, {e});
    ProcessAt(time);
    const struct {
      int sequence;
      std::vector<int> parms;
    } steps[] = {{255, {253, 254}}, {255, {}}, {1, {255, 0}}, {2, {1}}};  // the counter wraps
    int count = 253;
    for (const auto &step : steps) {
      for (; count != step.sequence; count = (count + 1) & 0xff) e.eventParms[count & 3] = count;
      e.eventSequence = step.sequence;
      e.lerp.pos.trBase[0] += 1;  // it moves a little as it goes
      cg_playedEvents.clear();
      time += 50;
      Push(time, {e});
      ProcessAt(time);
      std::vector<int> parms;
      for (const cg_played_event_t &played : cg_playedEvents)
        if (played.entityNum == number) parms.push_back(played.parm);
      EXPECT_EQ(parms, step.parms) << "sequence " << step.sequence;
    }
  }
}

TEST_F(Snapshots, ClientInfosTakeTheClientStatesAndRenamesAreAnnounced) {
  strings_[CS_MODELS + 3] = "body_cg";
  cgtest::SetConfigStrings(strings_);
  client_state_t a = ClientState(4, "");
  a.modelindex = 3;
  a.team = 2;
  a.rank = 7;
  Push(1000, {}, {a});
  PrintCapture first;
  ProcessAt(1000);
  const cg_client_info_t &ci = cg().animScriptData.clientInfo[4];
  EXPECT_EQ(ci.infoValid, 1);
  EXPECT_EQ(ci.team, 2);
  EXPECT_EQ(ci.oldTeam, 2);
  EXPECT_EQ(ci.rank, 7);
  EXPECT_STREQ(ci.model, "body_cg");
  EXPECT_EQ(ci.modelsChanged, 1);
  snprintf(a.name, sizeof(a.name), "Newcomer");
  a.team = 1;
  Push(1050, {}, {a});
  ProcessAt(1050);
  // From an empty name: no message.
  EXPECT_THAT(first.Text(), Not(HasSubstr("^7 ")));
  EXPECT_STREQ(ci.name, "Newcomer");
  EXPECT_EQ(ci.oldTeam, 2);
  snprintf(a.name, sizeof(a.name), "Renamed");
  Push(1100, {}, {a});
  PrintCapture second;
  ProcessAt(1100);
  EXPECT_THAT(second.Text(), HasSubstr("Newcomer^7 "));
  EXPECT_THAT(second.Text(), HasSubstr(" Renamed"));
  // A client missing from the next snapshot is cleared when the current one passes.
  Push(1150);
  ProcessAt(1150);
  ProcessAt(1150);
  EXPECT_EQ(ci.infoValid, 0);
}

TEST_F(Snapshots, ANewKillcamEntityIsHeldExceptTheOneThatStartsTheKillcam) {
  player_state_t ps{};
  ps.deltaTime = 1;
  ps.killCamEntity = 40;
  entity_state_t e40 = Entity(40), e41 = Entity(41, ET_HELICOPTER);
  Push(1000);
  ProcessAt(1000);
  Push(1050, {e40, e41}, {}, 0, &ps);
  ProcessAt(1000);
  EXPECT_EQ(cg().killcam.active, 1);
  EXPECT_EQ(cg().killcam.lastEntity, 40);
  EXPECT_EQ(cg().killcam.kind, 2);
  EXPECT_EQ(cg().killcam.holdUntil, 0);
  ps.killCamEntity = 41;
  ProcessAt(1050);
  Push(1100, {e40, e41}, {}, 0, &ps);
  ProcessAt(1050);
  EXPECT_EQ(cg().killcam.kind, 1);
  EXPECT_EQ(cg().killcam.holdUntil, 1050 + 300);
  ps.deltaTime = 0;
  ProcessAt(1100);
  Push(1150, {e40, e41}, {}, 0, &ps);
  ProcessAt(1100);
  EXPECT_EQ(cg().killcam.active, 0);
}

TEST_F(Snapshots, AKillcamEntityNearTheIntsEndIsHeldToTheEnd) {
  // The server's times may near the int's end: the hold still lies ahead.
  const int base = INT_MAX - 250;
  player_state_t ps{};
  ps.deltaTime = 1;
  ps.killCamEntity = 40;
  entity_state_t e40 = Entity(40), e41 = Entity(41, ET_HELICOPTER);
  Push(base);
  ProcessAt(base);
  Push(base + 50, {e40, e41}, {}, 0, &ps);
  ProcessAt(base);
  ps.killCamEntity = 41;
  ProcessAt(base + 50);
  Push(base + 100, {e40, e41}, {}, 0, &ps);
  ProcessAt(base + 50);
  EXPECT_EQ(cg().killcam.kind, 1);
  EXPECT_EQ(cg().killcam.holdUntil, INT_MAX);
}

TEST_F(Snapshots, AFlashBangStartedNearTheIntsEndStillBlinds) {
  // A server's state may carry a shock's start near the int's end.
  shellshock_params_t flash{};
  flash.screenType = 1;
  cgame_glob_t &glob = cgArray[0];
  const shellshock_params_t *saved = glob.shellshockParams;
  const int savedTime = glob.time;
  glob.shellshockParams = &flash;
  glob.shellshockStartTime = INT_MAX - 100;
  glob.shellshockDuration = 1000;
  glob.time = INT_MAX - 50;
  EXPECT_TRUE(CG_IsFlashbangBlinding(0));
  glob.shellshockStartTime = INT_MAX - 2000;
  EXPECT_FALSE(CG_IsFlashbangBlinding(0)) << "ended";
  glob.shellshockParams = saved;
  glob.time = savedTime;
}

TEST_F(Snapshots, TheStrongFlashOverlayNeedsARatioAndNoShades) {
  struct Case {
    int perks;
    float ratio;
    bool strong;
  };
  const Case cases[] = {{0, 0.5f, true}, {0, 0.25f, true}, {0, 0.2f, false}, {1 << 24, 1.0f, false}};
  int time = 1000;
  for (const Case &c : cases) {
    player_state_t ps{};
    ps.perks = c.perks;
    ps.visionSetLerpRatio = c.ratio;
    Push(time, {}, {}, 0, &ps);
    ProcessAt(time);
    ProcessAt(time);
    EXPECT_EQ(CG_IsFlashbangOverlayStrong(0), c.strong) << c.perks << " " << c.ratio;
    time += 50;
  }
}

TEST_F(Snapshots, NumbersOutOfRangeSkipTheirRecordAndTheSnapshotGoesOn) {
  Dvar_SetIntByName("developer", 1);
  struct Case {
    const char *what;
    std::vector<entity_state_t> entities;
    std::vector<client_state_t> clientStates;
    int psClientNum;
    int killCam;
    const char *print;
  };
  entity_state_t corpse = Entity(80, ET_PLAYER_CORPSE);
  entity_state_t corpseOfNobody = Entity(65, ET_PLAYER_CORPSE);
  corpseOfNobody.clientNum = 99;
  entity_state_t actorCorpse = Entity(72, ET_ACTOR_CORPSE);
  actorCorpse.lerp.u.actor.index.actorNum = 16;
  entity_state_t actor = Entity(120, ET_ACTOR);
  actor.lerp.u.actor.index.actorNum = -1;
  client_state_t badModel = ClientState(2, "Bad");
  badModel.modelindex = 600;
  client_state_t badTag = ClientState(3, "Tag");
  badTag.attachTagIndex[2] = -1;
  const Case cases[] = {
      {"entity number", {Entity(1024)}, {}, 0, 1023, "entity 1024 skipped"},
      {"client number", {}, {ClientState(64, "x")}, 0, 1023, "client state of client 64 skipped"},
      {"negative client number", {}, {ClientState(-1, "x")}, 0, 1023, "client state of client -1 skipped"},
      {"player state", {}, {}, 70, 1023, "player state of client 70 skipped"},
      {"corpse slot", {corpse}, {}, 0, 1023, "corpse 80 of client 0 skipped"},
      {"corpse client", {corpseOfNobody}, {}, 0, 1023, "corpse 65 of client 99 skipped"},
      {"actor corpse", {actorCorpse}, {}, 0, 1023, "actor corpse 72 of actor 16 skipped"},
      {"actor", {actor}, {}, 0, 1023, "actor -1 of entity 120 skipped"},
      {"model index", {}, {badModel}, 0, 1023, "client state of client 2 names no model"},
      {"tag index", {}, {badTag}, 0, 1023, "client state of client 3 names no model"},
      {"kill-cam entity", {}, {}, 0, 4096, "kill-cam entity 4096 skipped"},
  };
  int time = 1000;
  for (const Case &c : cases) {
    std::vector<entity_state_t> entities = c.entities;
    entities.push_back(Entity(300));  // a good entity after the bad record
    player_state_t ps{};
    ps.clientNum = c.psClientNum;
    ps.killCamEntity = c.killCam;
    ps.deltaTime = c.killCam != 1023;
    Cent(300).lastNotifiedOrigin[0] = 0;
    Cent(300).flags = 0;
    Push(time, entities, c.clientStates, 0, &ps);
    PrintCapture capture;
    EXPECT_EQ(cgtest::ErrorOf([&] { ProcessAt(time); }), "") << c.what;
    EXPECT_THAT(capture.Text(), HasSubstr(c.print)) << c.what;
    EXPECT_TRUE(Cent(300).flags & CENT_VALID) << c.what;
    time += 50;
    ProcessAt(time);
  }
}

TEST_F(Snapshots, ViewAnglesStartAgainWhenFollowingBeginsOrTheFollowedSeatChanges) {
  struct Case {
    const char *what;
    int otherFlags[2];
    int eFlags[2];
    int vehiclePos[2];
    bool zeroed;
    bool tween;
  };
  const Case cases[] = {
      {"following begins", {0, 2}, {0, 0}, {0, 0}, true, false},
      {"following goes on", {2, 2}, {0, 0}, {0, 0}, false, false},
      {"the followed player enters a vehicle", {2, 2}, {0, 0x4000}, {0, 0}, true, false},
      {"the followed player changes seats", {2, 2}, {0x4000, 0x4000}, {0, 1}, true, true},
      {"the own player changes seats", {0, 0}, {0x4000, 0x4000}, {0, 1}, false, false},
  };
  for (const Case &c : cases) {
    vkfixture::ClientRecordsReset();
    ASSERT_EQ(Start(), "");
    player_state_t ps[2]{};
    for (int i = 0; i < 2; ++i) {
      ps[i].otherFlags = c.otherFlags[i];
      ps[i].eFlags = c.eFlags[i];
      ps[i].vehiclePos = c.vehiclePos[i];
    }
    Push(1000, {}, {}, 0, &ps[0]);
    ProcessAt(1000);
    float *angles = vkfixture::ClientViewAngles();
    angles[0] = 10;
    angles[1] = 20;
    angles[2] = 30;
    Push(1050, {}, {}, 0, &ps[1]);
    ProcessAt(1025);
    EXPECT_EQ(angles[1] == 0 && angles[0] == 0 && angles[2] == 0, c.zeroed) << c.what;
    EXPECT_EQ(cg().cameraTweenDuration, c.tween ? 0.6f : 0.0f) << c.what;
    if (c.tween) {
      EXPECT_EQ(cg().cameraTweenStart, 1025) << c.what;
    }
  }
}

TEST_F(Snapshots, AMenuTheServerAskedForOpensOnceItIsLoaded) {
  cgArray[0].pendingMenu = {};
  snprintf(cgArray[0].pendingMenu.name, sizeof(cgArray[0].pendingMenu.name), "class_select");
  Push(1000);
  ProcessAt(1000);
  // Not loaded yet: the request waits for the next snapshot.
  EXPECT_STREQ(cg().pendingMenu.name, "class_select");
  menu_def_t menu{};
  menu.window.name = "class_select";
  menu.cursorItem[0] = -1;
  const int loaded = uiInfoArray.menuCount;
  ASSERT_TRUE(UI_AddLoadedMenu(&uiInfoArray, &menu));
  Push(1050);
  ProcessAt(1025);
  EXPECT_STREQ(cg().pendingMenu.name, "");
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, &menu));
  Menu_CloseAll(&uiInfoArray);
  uiInfoArray.menuCount = loaded;
}

TEST_F(Snapshots, DogsRefreshTheirRecordAndTheirScriptEntityHearsANewEnemy) {
  entity_state_t dog = Entity(130, ET_ACTOR);
  dog.lerp.u.actor.index.actorNum = 3;
  dog.lerp.u.actor.enemy = 5;
  const int refreshes = cg_leastCounts.actorRefreshes;
  cgArray[0].actors[3].dirty = 0;
  Push(1000, {dog, Entity(131)});
  ProcessAt(1000);
  // The new dog's state marks its record for a rebuild and refreshes it; the snapshot refreshes it again.
  EXPECT_EQ(cgArray[0].actors[3].dirty, 1);
  EXPECT_EQ(cg_leastCounts.actorRefreshes, refreshes + 2);
  struct Step {
    bool scriptEntity;
    int enemy;
    bool notified;
  };
  // The dog stays without re-application: its current state is the one of the snapshot before.
  const Step steps[] = {{false, 6, false}, {true, 6, false}, {true, 7, true}};
  int time = 1000;
  for (const Step &step : steps) {
    Cent(130).flags = step.scriptEntity ? CENT_SCRIPT_ENTITY : 0;
    dog.lerp.u.actor.enemy = step.enemy;
    const int notifies = cg_leastCounts.scriptNotifies;
    time += 50;
    Push(time, {dog});
    ProcessAt(time);
    EXPECT_EQ(cg_leastCounts.scriptNotifies, notifies + (step.notified ? 1 : 0)) << step.enemy;
  }
  EXPECT_EQ(cg_leastCounts.actorRefreshes, refreshes + 5);
}

TEST_F(Snapshots, DamageFeedbackRunsOnlyForAPlayerStateThatIsNotPredicted) {
  struct Case {
    const char *what;
    int otherFlags;
    bool noPredict;
    bool demo;
    int damageEvent;
    int damageCount;
    bool feedback;
  };
  const Case cases[] = {
      {"predicted", 0, false, false, 1, 30, false},
      {"following", 2, false, false, 1, 30, true},
      {"following, no new damage", 2, false, false, 0, 30, false},
      {"following, no damage count", 2, false, false, 1, 0, false},
      {"prediction off", 0, true, false, 1, 30, true},
      {"demo playback", 0, false, true, 1, 30, true},
  };
  for (const Case &c : cases) {
    vkfixture::ClientRecordsReset();
    ASSERT_EQ(Start(), "");
    Dvar_SetBoolByName("cg_nopredict", c.noPredict);
    cgArray[0].demoPlayback = c.demo;
    player_state_t ps{};
    ps.otherFlags = c.otherFlags;
    Push(1000, {}, {}, 0, &ps);
    ProcessAt(1000);
    ps.damageEvent = c.damageEvent;
    ps.damageCount = c.damageCount;
    ps.damageYaw = 64;
    ps.damagePitch = 200;
    cgFrameArray[0].damageTime = 0;
    Push(1050, {}, {}, 0, &ps);
    ProcessAt(1025);
    // Feedback kicks the view for half a second from the frame's time.
    EXPECT_EQ(cgFrameArray[0].damageTime, c.feedback ? cg().time + 500 : 0) << c.what;
  }
  Dvar_SetBoolByName("cg_nopredict", false);
  cgArray[0].demoPlayback = 0;
}

TEST_F(Snapshots, ThePredictedItemsAreTheItemsOfTheNextSnapshot) {
  Push(1000, {Entity(100, ET_ITEM), Entity(101), Entity(102, ET_ITEM), Entity(1030, ET_ITEM)});
  ProcessAt(1000);
  ASSERT_EQ(cg().predictedItemCount, 2);
  EXPECT_EQ(cg().predictedItems[0], &Cent(100));
  EXPECT_EQ(cg().predictedItems[1], &Cent(102));
  EXPECT_EQ(cg().predictedItemsClient, 0);
  // A list built for another local client is built again for this one.
  cgArray[0].predictedItemsClient = -1;
  cgArray[0].predictedItemCount = 0;
  ProcessAt(1000);
  EXPECT_EQ(cg().predictedItemCount, 2);
  // A snapshot without items empties it; clearing the next snapshot too.
  Push(1050, {Entity(101)});
  ProcessAt(1025);
  EXPECT_EQ(cg().predictedItemCount, 0);
  Push(1100, {Entity(100, ET_ITEM)});
  ProcessAt(1075);
  EXPECT_EQ(cg().predictedItemCount, 1);
  CG_SetNextSnap(0, nullptr);
  EXPECT_EQ(cg().predictedItemCount, 0);
}

TEST_F(Snapshots, AClientThatLeavesGivesUpItsAnimationNodesAndAFreshCorpseClonesThem) {
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[4];
  fixtures::OneBoneDObj body(900, ci.animTree);
  ASSERT_NE(body.obj, nullptr);
  const int freeNodes = XAnimFreeInfoCount();
  client_state_t four = ClientState(4, "Four");
  Push(1000, {}, {four});
  ProcessAt(1000);
  XAnimEnsureInfo(body.obj, cgArray[0].animScriptData.legsAnim);
  ASSERT_NE(ci.animTree->root, 0);
  ASSERT_LT(XAnimFreeInfoCount(), freeNodes);
  const int withPlayer = XAnimFreeInfoCount();
  // The player's body becomes a corpse: a fresh clone takes the player's pose into its own tree.
  entity_state_t corpse = Entity(64, ET_PLAYER_CORPSE);
  corpse.clientNum = 4;
  corpse.lerp.eFlags = 0x10;
  Push(1050, {corpse}, {four});
  ProcessAt(1050);
  xanim_tree_t *corpseTree = cgsArray[0].corpseInfo[0].animTree;
  ASSERT_NE(corpseTree, nullptr);
  EXPECT_NE(corpseTree, ci.animTree);
  EXPECT_NE(corpseTree->root, 0);
  EXPECT_LT(XAnimFreeInfoCount(), withPlayer);
  const int withCorpse = XAnimFreeInfoCount();
  // The player leaves; the corpse stays with its nodes.
  Push(1100, {corpse}, {});
  ProcessAt(1100);
  EXPECT_EQ(ci.animTree->root, 0);
  EXPECT_EQ(ci.infoValid, 0);
  EXPECT_EQ(XAnimFreeInfoCount(), withCorpse + (freeNodes - withPlayer));
  EXPECT_NE(corpseTree->root, 0);
}

}  // namespace
