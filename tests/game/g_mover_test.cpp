// Movers on the movers' map: riders carried and turned, crushing against stopping, items left
// behind; physics entities on the physics' least schedule; the corpse slots.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/game_start_fixture.h"
#include "fixtures/model_fixture.h"
#include "fixtures/mover_map.h"
#include "fixtures/print_capture.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "physics/physics_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Lets a vector be written inside a call, as in V(0, 90, 0).v. The array dies with the temporary
// at the end of the full expression, so a callee must copy it, as Linear does, and not keep the
// pointer.
struct V {
  V(float x, float y, float z) : v{x, y, z} {}
  vec3_t v;
};

// Tests start the real game on a small map, find its movers by targetname, give them a trajectory
// and step time by hand. Positions are then compared with what the trajectory gives for the
// elapsed time.
class Movers : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts();
    members.push_back(MapMember("mp_movers", fixtures::MoverRoom()));
    // Derived fixtures add their files here, before StartFiles takes the list; files added later
    // would not be in it. The call reaches the override because SetUp runs after construction.
    AddFiles(&members);
    StartFiles(members);
    LoadMap("mp_movers");
    ASSERT_EQ(StartGame(), "");
    level.initializing = 0;
    Phys_LeastSetSchedule({0.0f, -1, false});
    // Brings the physics clock up to the game's time, so that the first step of a test advances it
    // by one frame and not by the whole time since zero.
    Phys_RunToTime(level.time);
  }

  void TearDown() override {
    g_entities[0].client = nullptr;
    GameStartTest::TearDown();
  }
  virtual void AddFiles(std::vector<vkfixture::ZipMember> *) {}

  static gentity *Named(const char *targetname) {
    // The lookup gives 0 for a string that was never interned. Without the test of name, that 0
    // would match the first live entity that has no targetname. A null result therefore means the
    // map has no such entity.
    const scr_string_t name = Scr_FindString(targetname, kInst);
    for (gentity &ent : g_entities)
      if (ent.inuse && name && ent.targetname == name) return &ent;
    return nullptr;
  }

  // A living player in slot 0 standing at the point.
  static gentity *Player(float x, float y, float z, int ground) {
    gentity *ent = &g_entities[0];
    g_clients[0] = {};
    // The client pointer is set on both sides of G_InitGentity, so the lines after it can use
    // ent->client whatever that call does to the field. The cleared client is neither connected
    // nor playing until a test says so.
    ent->client = &g_clients[0];
    G_InitGentity(ent);
    ent->client = &g_clients[0];
    ent->s.eType = ET_PLAYER;
    ent->classname = Scr_InternString("player", kInst, 0);
    Vec3Set(ent->client->ps.origin, x, y, z);
    Vec3Copy(ent->client->ps.origin, ent->currentOrigin);
    ent->client->ps.groundEntityNum = ground;
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    // Linking comes last because it places the entity in the world by its origin, bounds and
    // contents. A change to any of these afterwards needs another link before traces can see it.
    SV_LinkEntity(ent);
    return ent;
  }

  // A box entity that movers push (its item-physics byte set), damageable.
  static gentity *Crate(float x, float y, float z, int eType = ET_GENERAL) {
    gentity *ent = G_Spawn();
    ent->s.eType = eType;
    // Only the general type gets the flag. Missiles and items made here go without it, so how a
    // mover treats them rests on their type and ground entity.
    ent->physicsObject = eType == ET_GENERAL;
    const vec3_t at = {x, y, z};
    G_SetOrigin(ent, at);
    Vec3Set(ent->mins, -16, -16, 0);
    Vec3Set(ent->maxs, 16, 16, 32);
    ent->contents = eType == ET_ITEM ? 0x8000 : 0x2000000;
    ent->canDamage = 1;
    ent->health = 100;
    SV_LinkEntity(ent);
    return ent;
  }

  // Runs the mover for frames of 50 ms: the push alone, without the script mover's phases.
  static void Run(gentity *mover, int frames) {
    mover->handler = ENT_HANDLER_NULL;
    for (int i = 0; i < frames; ++i) {
      level.previousTime = level.time;
      level.time += 50;
      G_RunMover(mover);
    }
  }

  // The crusher swings 100 units toward the east wall and back each second.
  static void SineTowardTheWall(gentity *crusher) {
    trajectory_t &tr = crusher->s.lerp.pos;
    tr.trType = TR_SINE;
    tr.trTime = level.time;
    tr.trDuration = 1000;
    Vec3Copy(fixtures::kCrusherOrigin, tr.trBase);
    Vec3Set(tr.trDelta, 100, 0, 0);
  }

  // delta is a speed per second and duration only says when the motion ends: 800 for 100 ms
  // travels 80 units, 400 for 250 ms would travel 100. The base is copied, so the mover's own
  // current origin or angles may be passed.
  static void Linear(trajectory_t &tr, const float *base, const float *delta, int duration) {
    tr.trType = TR_LINEAR_STOP;
    tr.trTime = level.time;
    tr.trDuration = duration;
    Vec3Copy(base, tr.trBase);
    Vec3Copy(delta, tr.trDelta);
  }
};

TEST_F(Movers, ARotatingPlatformCarriesItsRiderAndTurnsHisView) {
  gentity *spinner = Named("spinner");
  ASSERT_NE(spinner, nullptr);
  // The platform turns about (200, 0), so the rider starts 40 units east of the centre. A quarter
  // turn takes the offset (40, 0) to (0, 40), which puts him at (200, 40). It happens in 20 turns
  // of 4.5 degrees, hence the tolerance of 0.05.
  gentity *player = Player(240, 0, 16, spinner->s.number);
  Linear(spinner->s.lerp.apos, spinner->currentAngles, V(0, 90, 0).v, 1000);
  Run(spinner, 20);
  EXPECT_NEAR(spinner->currentAngles[1], 90.0f, 1e-3f);
  EXPECT_NEAR(player->client->ps.origin[0], 200.0f, 0.05f);
  EXPECT_NEAR(player->client->ps.origin[1], 40.0f, 0.05f);
  EXPECT_FLOAT_EQ(player->client->ps.origin[2], 16.0f);
  EXPECT_NEAR(player->client->ps.delta_angles[1], 90.0f, 1e-3f) << "his view turns with the platform";
  EXPECT_EQ(player->client->ps.groundEntityNum, spinner->s.number) << "he still stands on it";
}

TEST_F(Movers, AMissileLyingOnATurningPlatformTurnsWithIt) {
  gentity *spinner = Named("spinner");
  gentity *missile = Crate(240, 0, 16, ET_MISSILE);
  Vec3Set(missile->mins, -2, -2, 0);
  Vec3Set(missile->maxs, 2, 2, 4);
  // The ground entity is what ties the missile to the platform. The rest normal is a direction, so
  // it turns from (1, 0, 0) to (0, 1, 0) without being moved about the centre as the origin is.
  missile->s.groundEntityNum = spinner->s.number;
  Vec3Set(missile->missile.restNormal, 1, 0, 0);
  // The bounds were changed after Crate had linked the entity, so it is linked again with the
  // smaller box.
  SV_LinkEntity(missile);
  Linear(spinner->s.lerp.apos, spinner->currentAngles, V(0, 90, 0).v, 1000);
  Run(spinner, 20);
  EXPECT_NEAR(missile->currentOrigin[0], 200.0f, 0.05f);
  EXPECT_NEAR(missile->currentOrigin[1], 40.0f, 0.05f);
  EXPECT_NEAR(missile->currentAngles[1], 90.0f, 1e-3f);
  EXPECT_NEAR(missile->missile.restNormal[0], 0.0f, 1e-4f);
  EXPECT_NEAR(missile->missile.restNormal[1], 1.0f, 1e-4f);
}

TEST_F(Movers, APlatformCarriesWhatLiesOnItAndLeavesTheRestAlone) {
  gentity *platform = Named("platform");
  gentity *rider = Crate(0, 200, 16);
  rider->s.groundEntityNum = platform->s.number;
  gentity *bystander = Crate(0, 300, 0);
  Linear(platform->s.lerp.pos, platform->currentOrigin, V(0, 0, 64).v, 1000);
  Run(platform, 20);
  EXPECT_FLOAT_EQ(platform->currentOrigin[2], 64.0f);
  EXPECT_FLOAT_EQ(rider->currentOrigin[2], 80.0f);
  // The trajectory's base has to rise with the origin, from 16 to 80. If it stayed at 16, the next
  // evaluation of the trajectory would drop the rider back to where he started.
  EXPECT_FLOAT_EQ(rider->s.lerp.pos.trBase[2], 80.0f);
  EXPECT_FLOAT_EQ(bystander->currentOrigin[2], 0.0f);
}

// The crusher drives a crate against the east wall: what it does with the crate depends on its
// trajectory and flag.
TEST_F(Movers, ACrateAgainstTheWallIsCrushedOrStopsTheMover) {
  // In the linear rows one frame's move is 800 * 0.05 = 40 units, more than the room between the
  // crate, whose east face is at 486, and the wall. The crate cannot be pushed clear, and the row
  // says who gives way.
  struct Case {
    const char *what;
    bool sine;
    int flags;
    bool crushed;
    bool moverGoesOn;
  } cases[] = {
      {"an ordinary mover stops for the frame", false, 0, false, false},
      {"a crushing mover kills and stops", false, FL_MOVER_CRUSH, true, false},
      {"a sine mover kills and goes on", true, 0, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *crusher = Named("crusher");
    // All rows share the one crusher, so it goes back to its start and is linked there before the
    // new trajectory is set.
    G_SetOrigin(crusher, fixtures::kCrusherOrigin);
    SV_LinkEntity(crusher);
    crusher->flags = c.flags;
    gentity *crate = Crate(470, -300, 0);
    if (c.sine) SineTowardTheWall(crusher);
    else Linear(crusher->s.lerp.pos, fixtures::kCrusherOrigin, V(800, 0, 0).v, 1000);
    const int startTime = crusher->s.lerp.pos.trTime;
    Run(crusher, 4);
    EXPECT_EQ(crate->health <= 0, c.crushed) << crate->health;
    vec3_t expected;
    // Works for blocked and free movers alike, because a blocked mover has its start time moved
    // forward. Otherwise 200 ms at 800 per second would place it at 560, beyond the crate, while
    // it really stands short of it.
    BG_EvaluateTrajectory(&crusher->s.lerp.pos, level.time, expected);
    EXPECT_FLOAT_EQ(crusher->currentOrigin[0], expected[0]) << "it stands at its trajectory's place";
    if (c.moverGoesOn) {
      EXPECT_EQ(crusher->s.lerp.pos.trTime, startTime);
    } else {
      EXPECT_GT(crusher->s.lerp.pos.trTime, startTime) << "its time stood still while blocked";
      EXPECT_LT(crusher->currentOrigin[0] + crusher->maxs[0], crate->currentOrigin[0] + crate->mins[0] + 0.01f)
          << "it stopped short of the crate";
    }
    // The crate goes, dead or alive, so that the next row's crate is the only thing between the
    // crusher and the wall.
    G_FreeEntity(crate);
    crusher->s.lerp.pos.trType = TR_STATIONARY;
  }
}

// A player pinned by a sine mover goes to the game type's damage callback as a crush.
TEST_F(Movers, ASineMoverCrushesAPinnedPlayerThroughTheDamageCallback) {
  gentity *crusher = Named("crusher");
  gentity *player = Player(490, -300, 0.25f, ENTITYNUM_WORLD);
  // Player() leaves the client cleared, so the connection, session state, health and damage flag
  // are filled in to make him someone who can be hurt.
  player->client->connected = CON_CONNECTED;
  player->canDamage = 1;
  player->health = 100;
  player->client->sess.sessionState = SESS_STATE_PLAYING;
  SineTowardTheWall(crusher);
  const trajectory_t &tr = crusher->s.lerp.pos;
  Run(crusher, 4);
  EXPECT_EQ(StringOf(LevelField("callback")), "PlayerDamage");
  // The callback's script stores its name and its arguments in level fields, which is how the test
  // sees the call. The arguments are indexed from 0, so 1 is the inflictor, 3 the damage and 5 the
  // means of death.
  const scr_value_t args = LevelField("args");
  ASSERT_EQ(args.type, SCR_TYPE_OBJECT);
  const auto arg = [&](int i) {
    return fixtures::ScriptValueText(Scr_GetVariableValue(kInst, Scr_FindArrayIndex(kInst, args.u.pointerValue, i)),
                                     false);
  };
  EXPECT_EQ(arg(1), "ent" + std::to_string(crusher->s.number)) << "the mover is the inflictor";
  EXPECT_EQ(arg(3), "99999");
  EXPECT_EQ(arg(5), "MOD_CRUSH");
  vec3_t expected;
  BG_EvaluateTrajectory(&tr, level.time, expected);
  EXPECT_FLOAT_EQ(crusher->currentOrigin[0], expected[0]) << "and goes on";
}

// A player beside a mover is pushed along when his way is clear (he stands a little above the
// floor, as movement leaves him).
TEST_F(Movers, APlayerInTheWayIsPushedAside) {
  gentity *crusher = Named("crusher");
  // The crusher moves 20 units a frame, from -300 to -280 and then -260. The player ends 20
  // further on, at -210, so he was pushed in one frame only, and by the whole move of that frame,
  // not just the overlap. The push is straight, so his view is not turned.
  gentity *player = Player(400, -230, 0.25f, ENTITYNUM_WORLD);
  Linear(crusher->s.lerp.pos, fixtures::kCrusherOrigin, V(0, 400, 0).v, 250);
  Run(crusher, 2);
  EXPECT_FLOAT_EQ(crusher->currentOrigin[1], -260.0f);
  EXPECT_NEAR(player->client->ps.origin[1], -210.0f, 1e-3f);
  EXPECT_EQ(player->client->ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_FLOAT_EQ(player->client->ps.delta_angles[1], 0.0f);
}

TEST_F(Movers, AnItemThatCannotBePushedStaysBehind) {
  gentity *crusher = Named("crusher");
  gentity *item = Crate(470, -300, 0, ET_ITEM);
  Vec3Set(item->mins, -8, -8, 0);
  Vec3Set(item->maxs, 8, 8, 16);
  SV_LinkEntity(item);
  // The two frames use up the full 100 ms, so an unblocked crusher ends at 400 + 80 = 480. That is
  // past the item's own x of 470, so it has passed into the item rather than carrying it along.
  Linear(crusher->s.lerp.pos, fixtures::kCrusherOrigin, V(800, 0, 0).v, 100);
  Run(crusher, 2);
  EXPECT_FLOAT_EQ(crusher->currentOrigin[0], 480.0f) << "the item does not block the mover";
  EXPECT_FLOAT_EQ(item->currentOrigin[0], 470.0f);
}

TEST_F(Movers, TheTestOfAPlaceReportsWhatBlocksIt) {
  gentity *crate = Crate(0, -200, 0);
  const vec3_t clear = {0, -200, 0}, inWall = {500, -200, 0}, inCrusher = {400, -300, 0};
  // The result is the number of the blocking entity: ENTITYNUM_NONE for a free place,
  // ENTITYNUM_WORLD for the map itself, or a mover's own number.
  EXPECT_EQ(G_TestEntityPosition(crate, clear, clear), ENTITYNUM_NONE);
  EXPECT_EQ(G_TestEntityPosition(crate, inWall, inWall), ENTITYNUM_WORLD);
  EXPECT_EQ(G_TestEntityPosition(crate, inCrusher, inCrusher), Named("crusher")->s.number);
  crate->clipmask = 1;
  crate->contents = 0x4000000;
  // This is the place the world blocked above, so the different answer comes from the two fields
  // just changed.
  EXPECT_EQ(G_TestEntityPosition(crate, inWall, inWall), ENTITYNUM_NONE) << "a corpse never blocks";
}

// ---- physics entities ----

class PhysicsEntities : public Movers {
 protected:
  // Only the trajectory type is switched here. The physics object is made by the first G_RunMover
  // after it, which is why the tests step one frame before they look at physObj.
  gentity *Launched() {
    gentity *ent = Named("platform");
    ent->s.lerp.pos.trType = TR_PHYSICS;
    Vec3Copy(ent->currentOrigin, ent->s.lerp.pos.trBase);
    ent->s.lerp.apos.trType = TR_PHYSICS;
    return ent;
  }
  // Physics runs to the new time before the mover does, so the mover picks up the body's position
  // for this frame and not the one before. Unlike Run, it leaves the entity's handler as it was.
  void Step(gentity *ent, int frames) {
    for (int i = 0; i < frames; ++i) {
      level.previousTime = level.time;
      level.time += 50;
      Phys_RunToTime(level.time);
      G_RunMover(ent);
    }
  }
};

TEST_F(PhysicsEntities, ABodyFollowsItsObjectUntilItSleeps) {
  // The schedule reads as fall speed per second, milliseconds until sleep (-1 for never) and
  // whether creation fails. The first step makes the body at 0, four more bring it to -100 * 0.2 =
  // -20, and two more reach 300 ms and -30, where it sleeps.
  Phys_LeastSetSchedule({100.0f, 300, false});
  gentity *ent = Launched();
  Step(ent, 1);
  EXPECT_GT(ent->physObj, 0);
  EXPECT_EQ(Phys_LeastBodyCount(), 1);
  Step(ent, 4);
  EXPECT_NEAR(ent->currentOrigin[2], -20.0f, 1e-3f);
  Step(ent, 2);
  EXPECT_EQ(ent->physObj, 0) << "asleep: released";
  // The body must be gone as well as the entity's handle to it; physObj back at 0 alone would not
  // show that the physics side let go.
  EXPECT_EQ(Phys_LeastBodyCount(), 0);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_NEAR(ent->s.lerp.pos.trBase[2], -30.0f, 1e-3f);
  EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(PhysicsEntities, ABodyFallingOutOfTheWorldStopsWhereItIs) {
  // The fall is 5000 units a frame. After the step that makes the body, two frames reach -10000,
  // which is still allowed, and the third reaches -15000 and ends it.
  Phys_LeastSetSchedule({100000.0f, -1, false});
  gentity *ent = Launched();
  Step(ent, 1);
  ASSERT_GT(ent->physObj, 0);
  Step(ent, 2);
  EXPECT_GT(ent->physObj, 0) << "at the limit it still falls";
  Step(ent, 1);
  EXPECT_EQ(ent->physObj, 0);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_LT(ent->currentOrigin[2], -10000.0f);
  EXPECT_FLOAT_EQ(ent->s.lerp.pos.trBase[2], ent->currentOrigin[2]) << "it keeps its last position";
  const float z = ent->currentOrigin[2];
  // Two more frames show that the entity stays put and that no new body is started for it.
  Step(ent, 2);
  EXPECT_FLOAT_EQ(ent->currentOrigin[2], z);
}

TEST_F(PhysicsEntities, AFailedObjectOrAMissingPresetLeavesTheEntityStill) {
  Phys_LeastSetSchedule({100.0f, -1, true});
  gentity *ent = Launched();
  {
    // The block ends this capture before the second one starts further down, so each message is
    // looked for in its own text.
    PrintCapture capture;
    Step(ent, 1);
    EXPECT_NE(capture.Text().find("Failed to create physics object for 'script_brushmodel'.\n"), std::string::npos);
  }
  // physObj has three kinds of value: above 0 a live body, 0 none, and -1 a failed attempt. The
  // failure also makes the trajectory stationary.
  EXPECT_EQ(ent->physObj, -1);
  EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
  // Creation is set to succeed again, so the second failure comes from the missing preset and not
  // from the schedule.
  Phys_LeastSetSchedule({100.0f, -1, false});
  gentity *origin = G_Spawn();
  origin->classname = scr_const.script_origin;
  origin->s.eType = ET_SCRIPTMOVER;
  origin->s.lerp.pos.trType = TR_PHYSICS;
  PrintCapture capture;
  Step(origin, 1);
  EXPECT_NE(capture.Text().find("Failed to create physics object for 'script_origin'.  No physics preset.\n"),
            std::string::npos);
  EXPECT_EQ(origin->physObj, -1);
}

// ---- corpses ----

class Corpses : public Movers {
 protected:
  // A rig and a death clip whose root travels 100 units along x in 10 frames at 30 per second.
  void AddFiles(std::vector<vkfixture::ZipMember> *members) override {
    for (const auto &[path, bytes] : modelwriter::ModelFiles("rig", fixtures::ThreeBoneRig("rig")))
      members->push_back({path, std::string(bytes.begin(), bytes.end())});
    modelwriter::Anim slide;
    slide.frameCount = 10;
    slide.delta = true;
    // The count depends on the frame count and the delta flag, so both are set first. The keys run
    // from 0 to keys - 1 and are scaled by 100 / (keys - 1), so the last one lands on 100 however
    // many there are. With 11 keys, for instance, each step would be 10 units.
    const int keys = modelwriter::KeyFrameCount(slide);
    slide.deltaTrans.count = keys;
    slide.deltaTrans.small = false;
    slide.deltaTrans.size = {100.0f / static_cast<float>(keys - 1), 1, 1};
    for (int k = 0; k < keys; ++k) slide.deltaTrans.keys.push_back({static_cast<uint16_t>(k), 0, 0});
    const std::vector<uint8_t> bytes = modelwriter::WriteXAnimFile(slide);
    members->push_back({"xanim/slide", std::string(bytes.begin(), bytes.end())});
  }

  void TearDown() override {
    // A null tree_ means the test never called Animate. Otherwise the model object goes first,
    // since it still uses the tree.
    if (tree_) {
      Com_SafeServerDObjFree(animated_);
      XAnimReleaseTree(tree_);
    }
    Movers::TearDown();
  }

  // The corpse plays the clip.
  void Animate(gentity *ent) {
    DObjInitEmptyDupParts();
    XAnimInit();
    xanim_list_t *list = XAnimCreateAnims("corpsetree", 2, XModelHunkAlloc);
    ASSERT_TRUE(XAnimFindData("slide", XModelHunkAlloc));
    // Node 0 is a blend with one child, node 1, which holds the clip. The goal weight is later set
    // on node 1. The tree and entity number are stored before the object is created, so TearDown
    // can release the tree even if that creation fails.
    XAnimBlend(list, 0, "root", 1, 1, 0);
    XAnimCreate(list, 1, "slide");
    tree_ = XAnimAllocTree(list);
    animated_ = ent->s.number;
    const dobj_model_entry_t entry{XModelFindOrLoad("rig", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
    ASSERT_NE(Com_ServerDObjCreate(animated_, &entry, 1, tree_), nullptr);
    XAnimSetGoalWeight(1, Com_GetServerDObj(animated_), 1, 0, 1, 0, 0, false);
  }

  xanim_tree_t *tree_ = nullptr;
  int animated_ = 0;

  static gentity *Corpse(float x, int createTime) {
    // The slot is fetched first because a full table frees a corpse to make room. Fetching does
    // not claim it: the slot is taken only once entityNum is written, so two fetches in a row may
    // give the same one.
    const int slot = G_GetCorpseSlot();
    gentity *ent = G_Spawn();
    ent->s.eType = ET_PLAYER_CORPSE;
    const vec3_t at = {x, 0, 0};
    G_SetOrigin(ent, at);
    g_corpseSlots[slot].entityNum = ent->s.number;
    g_corpseSlots[slot].createTime = createTime;
    g_corpseSlots[slot].falling = 0;
    return ent;
  }
};

TEST_F(Corpses, TheNinthCorpseFreesTheOneFarthestFromTheFirstPlayer) {
  Player(0, 0, 0, ENTITYNUM_WORLD);
  int numbers[MAX_CORPSES];
  // The farthest from the player at 0 is 450, in slot 3, ahead of -300 in slot 1. Slot 3 is not
  // the oldest, since the creation times are 0 to 7, so distance and not age must have chosen it.
  const float places[MAX_CORPSES] = {10, -300, 20, 450, -30, 40, 100, -5};
  for (int i = 0; i < MAX_CORPSES; ++i) numbers[i] = Corpse(places[i], i)->s.number;
  PrintCapture capture;
  const int slot = G_GetCorpseSlot();
  EXPECT_EQ(slot, 3);
  EXPECT_FALSE(g_entities[numbers[3]].inuse);
  EXPECT_EQ(g_corpseSlots[3].entityNum, -1);
  char line[128];
  // The numbers are the slot, the entity, its creation time (also 3 here) and the current time.
  snprintf(line, sizeof(line), "Freeing Corpse Entity 3 entnum %i 3 %i\n", numbers[3], level.time);
  EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
  for (int i = 0; i < MAX_CORPSES; ++i)
    if (i != 3) {
      EXPECT_TRUE(g_entities[numbers[i]].inuse);
    }
}

TEST_F(Corpses, WithoutAPlayerTheOldestCorpseGoes) {
  int numbers[MAX_CORPSES];
  // The smallest time is 20, at index 5. The places run from 0 to 70, so a choice by distance from
  // the origin would have taken an end of the row instead.
  const int times[MAX_CORPSES] = {50, 40, 70, 30, 80, 20, 90, 60};
  for (int i = 0; i < MAX_CORPSES; ++i) numbers[i] = Corpse(static_cast<float>(i * 10), times[i])->s.number;
  EXPECT_EQ(G_GetCorpseSlot(), 5);
  EXPECT_FALSE(g_entities[numbers[5]].inuse);
}

TEST_F(Corpses, FreeingACorpseReleasesItsSlot) {
  gentity *corpse = Corpse(0, 7);
  const int number = corpse->s.number;
  PrintCapture capture;
  // Here the entity is freed directly and not through a full table. The slot still has to return
  // to -1, or it would go on pointing at an entity number that may be given to something else.
  G_FreeEntity(corpse);
  char line[128];
  snprintf(line, sizeof(line), "Freeing Corpse 0 entnum %i 7 %i\n", number, level.time);
  EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
  EXPECT_EQ(g_corpseSlots[0].entityNum, -1);
}

TEST_F(Corpses, AFallingCorpseSettlesOnTheFloor) {
  gentity *corpse = Corpse(0, 0);
  const vec3_t high = {0, -200, 100};
  G_SetOrigin(corpse, high);
  Vec3Set(corpse->mins, -16, -16, 0);
  Vec3Set(corpse->maxs, 16, 16, 16);
  corpse->clipmask = 1;
  corpse->s.lerp.pos.trType = TR_GRAVITY;
  corpse->s.lerp.pos.trTime = level.time;
  g_corpseSlots[0].falling = 1;
  // The limit of 20 frames, one second, turns a corpse that never lands into a failed check on
  // falling instead of an endless loop.
  for (int i = 0; i < 20 && g_corpseSlots[0].falling; ++i) {
    level.previousTime = level.time;
    level.time += 50;
    G_RunCorpse(corpse);
  }
  EXPECT_EQ(g_corpseSlots[0].falling, 0);
  EXPECT_NEAR(corpse->currentOrigin[2], 0.0f, 0.2f);
  EXPECT_EQ(corpse->s.lerp.pos.trType, TR_INTERPOLATE);
  EXPECT_EQ(corpse->s.groundEntityNum, ENTITYNUM_WORLD);
}

// A corpse on the platform follows its clip's travel, slides off the edge, falls and settles on
// the floor below.
TEST_F(Corpses, ACorpseFollowsItsRootMotionOffAnEdgeAndSettles) {
  gentity *corpse = Corpse(0, 0);
  // The corpse's rear edge is 8 behind its origin and the platform ends at x 64, so support is
  // lost once the origin passes 72. It starts at 40 and the clip travels 100, so it leaves the
  // edge before the clip's full travel is used.
  const vec3_t onPlatform = {40, 200, 16};
  G_SetOrigin(corpse, onPlatform);
  Vec3Set(corpse->mins, -8, -8, 0);
  Vec3Set(corpse->maxs, 8, 8, 8);
  corpse->clipmask = 1;
  corpse->s.lerp.pos.trType = TR_INTERPOLATE;
  SV_LinkEntity(corpse);
  Animate(corpse);
  bool fell = false;
  for (int i = 0; i < 40; ++i) {
    level.previousTime = level.time;
    level.time += 50;
    level.frameTime = 50;
    // As the game frame does: the weight pass starts the step, the time pass ends it.
    XAnimUpdateWeightsOnly(Com_GetServerDObj(animated_), 0.05f);
    G_RunNotetrackThreads(corpse);
    G_RunCorpse(corpse);
    // The flag fell keeps these checks to the first falling frame, when the corpse is still at
    // platform height. Later frames would fail the height check as it drops.
    if (g_corpseSlots[0].falling && !fell) {
      fell = true;
      EXPECT_GT(corpse->currentOrigin[0] + corpse->mins[0], 64.0f) << "past the platform's edge";
      EXPECT_NEAR(corpse->currentOrigin[2], 16.0f, 0.2f);
      EXPECT_EQ(corpse->s.lerp.pos.trType, TR_GRAVITY);
      EXPECT_GT(corpse->s.lerp.pos.trDelta[0], 1.0f) << "its travel carries on as velocity";
    }
  }
  EXPECT_TRUE(fell);
  EXPECT_EQ(g_corpseSlots[0].falling, 0);
  EXPECT_NEAR(corpse->currentOrigin[2], 0.0f, 0.2f) << "settled on the floor";
  EXPECT_GT(corpse->currentOrigin[0], 72.0f);
  // 140 is the start at 40 plus the clip's 100 units, so the velocity taken over at the edge may
  // not carry the corpse beyond the clip's own travel.
  EXPECT_LE(corpse->currentOrigin[0], 140.0f + 0.01f) << "no farther than the clip and the throw take it";
}

}  // namespace
