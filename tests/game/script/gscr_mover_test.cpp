// The script movers' methods, run from a level of the movers' map: the exact phases and values of
// timed moves and turns, when "movedone" and "rotatedone" are heard, the time checks and the
// spawn settings. A test game type's actor damage callback runs case n of a table on self.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/mover_map.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

// Builds a level whose damage callback threads a numbered script case on an entity, then steps the
// game in 50 ms frames and compares trajectories, angles and contents with values worked out by
// hand. Run starts a case and returns the script's error; Frame moves the clock; NotifiedAt and
// Heard read the texts that the script's log function appends to level.args. seen_ records how far
// that array has been read, so texts must be asked for in the order they were logged, or seen_ set
// back first. The numbers passed to Run are positions in kCases, so a row put in the middle shifts
// the later ones.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The scripts each test runs on its mover, by number.
const char *const kCases[] = {
    /* 0 */ "self moveto( ( -100, 0, 0 ), 2 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 1 */ "self movex( 100, 2, 0.5, 0.5 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 2 */ "self movex( 100, 1, 1 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 3 */ "self movez( 50, 2, 1, 1 ); log( \"accepted\" );",
    /* 4 */ "self movez( 50, 2, 1.5, 1 ); log( \"accepted\" );",
    /* 5 */ "self movey( 10, 0.0001 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 6 */ "self movey( 10, 0 ); log( \"accepted\" );",
    /* 7 */ "self movey( 10, 1, -1 ); log( \"accepted\" );",
    /* 8 */ "self movey( 10, 1, 0, -1 ); log( \"accepted\" );",
    /* 9 */ "self rotateto( ( 0, 190, 0 ), 1 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 10 */ "self rotateyaw( 720, 1 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 11 */ "self rotatevelocity( ( 0, 90, 0 ), 4 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 12 */ "self movegravity( ( 0, 0, 400 ), 1 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 13 */ "self vibrate( ( 0, 1, 0 ), 5, 0.25, 1 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 14 */ "self vibrate( ( 0, 1, 0 ), 5, 0, 1 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 15 */ "self vibrate( ( 0, 1, 0 ), 5, 1 ); log( \"accepted\" );",
    /* 16 */ "self notsolid(); log( self.classname ); self solid();",
    /* 17 */ "self physicslaunch(); self physicslaunch( ( 1, 2, 3 ), ( 0, 0, 10 ) );",
    /* 18 */ "self devaddyaw( 1, \"two\", ( 3, 3, 3 ) ); log( \"accepted\" );",
    /* 19 */ "self moveto( ( 0, 0, 0 ), 1 ); log( \"accepted\" );",
    /* 20 */ "self movex( 100, 1, 0.5, 0.4995 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 21 */ "self movex( 100, 1, 0, 0.9996 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 22 */ "self movex( 100, 1, 0.9996, 0.0004 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 23 */ "self setcandamage( 1 ); log( \"accepted\" );",
    /* 24 */ "self setcandamage(); log( \"accepted\" );",
    /* 25 */
    "self thread waitFor( \"movedone\" ); self thread waitFor( \"rotatedone\" ); self movez( 32, 1 ); self rotateyaw( 90, 1 );",
    /* 26 */ "self moveto( ( -100, 0, 0 ), 1000000 ); self waittill( \"movedone\" ); log( \"movedone\" );",
    /* 27 */ "self vibrate( ( 0, 1, 0 ), 5, 1, 1000000 ); self waittill( \"rotatedone\" ); log( \"rotatedone\" );",
    /* 28 */ "self rotatevelocity( ( 0, 90, 0 ), 1000000 ); log( \"accepted\" );",
    /* 29 */ "self rotatevelocity( ( 0, 90, 0 ), 1000000, 999999 ); log( \"accepted\" );",
};

// Writes the game type script as text: a fixed part with the callbacks and helpers, then the body
// of run, built from the table. The damage callback hands on its third parameter, c, as the case
// number, and threads run so that a case may wait without holding up its caller.
std::string CallbackScript() {
  std::string s = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) {}
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) { self thread run( c ); }
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) {}

waitFor( name )
{
	self waittill( name );
	log( name );
}

log( text )
{
	if ( !isdefined( level.args ) )
		level.args = [];
	level.args[ level.args.size ] = text;
}

run( n )
{
)";
  // Row i becomes "if ( n == i ) { ... }", so a row's position decides its number; the numbers
  // written beside the rows are only labels.
  for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    s += "\tif ( n == " + std::to_string(i) + " ) { " + kCases[i] + " }\n";
  return s + "}\n";
}

class ScriptMovers : public fixtures::GameStartTest {
 protected:
  // The scripts and the map go into one list before StartFiles, and the map is loaded before the
  // game starts. The last Frame runs the level once, so the tests begin on a level that is already
  // running.
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members =
        fixtures::GameStartScripts({{"maps/mp/gametypes/_callbacksetup.gsc", CallbackScript()}});
    members.push_back(MapMember("mp_movers", fixtures::MoverRoom()));
    StartFiles(members);
    LoadMap("mp_movers");
    ASSERT_EQ(StartGame(), "");
    Frame();
  }

  // Returns the first entity in use with this targetname, or null. A name the script strings don't
  // hold comes back as 0; without the test on name it would match an entity whose targetname is 0.
  static gentity *Named(const char *targetname) {
    const scr_string_t name = Scr_FindString(targetname, kInst);
    for (gentity &ent : g_entities)
      if (ent.inuse && name && ent.targetname == name) return &ent;
    return nullptr;
  }

  // Runs case n on the entity; the script's error text, "" for none.
  static std::string Run(gentity *ent, int n) {
    // Cleared first, or the error of an earlier case would be returned for this one.
    fixtures::ClearLastScriptError();
    const vec3_t zero = {0, 0, 0};
    // n goes in the damage place, which the script callback receives as c; the null and zero
    // arguments are not read by the case.
    GScr_RunActorDamageCallback(ent, nullptr, nullptr, n, 0, 0, 0, zero, zero, 0, 0);
    return fixtures::LastScriptError();
  }

  // One step is 50 ms, so a move of 2000 ms takes 40 calls, and the end times expected below are
  // multiples of 50 from the start.
  void Frame() { G_RunFrame(level.time + 50); }

  // Frames until the script logs the text (at most the limit): the level time of the frame whose
  // mover run finished the trajectory and notified, -1 never. The notified thread resumes at the
  // next frame's thread run, so the text must be logged by then.
  int NotifiedAt(const trajectory_t &tr, const std::string &text, int limitMs) {
    // The limit must reach at least one frame past the expected end, because the text is logged a
    // frame after the trajectory stops. tr is a reference to the entity's live trajectory, so its
    // type is read afresh after each frame.
    const int end = level.time + limitMs;
    int doneAt = -1;
    while (level.time < end) {
      Frame();
      // Heard is asked before doneAt is set, so a text logged in the very frame that ends the
      // motion fails the check. In case 0 the trajectory is stationary at start + 2000, the text
      // is found at start + 2050, and start + 2000 is returned.
      if (Heard(text)) {
        EXPECT_NE(doneAt, -1) << "heard before the trajectory ended";
        EXPECT_EQ(level.time, doneAt + 50) << "heard at the next thread run";
        return doneAt;
      }
      if (doneAt < 0 && tr.trType == TR_STATIONARY) doneAt = level.time;
    }
    return -1;
  }

  // Searches the log from the first unread entry. Entries passed over count as read even when they
  // don't match, so a failed search uses up what was logged so far.
  bool Heard(const std::string &text) {
    const scr_value_t log = LevelField("args");
    // level.args is not an object until the script's first log call creates the array, so nothing
    // has been heard yet.
    if (log.type != SCR_TYPE_OBJECT) return false;
    for (int i = seen_;; ++i) {
      const unsigned int index = Scr_FindArrayIndex(kInst, log.u.pointerValue, i);
      // Index 0 means the array has no element i, which is the end of the log; seen_ then stands
      // at the place the next text will take.
      if (!index) return false;
      // Advanced before the comparison, so a matching entry is used up too: a second "movedone"
      // must be logged before Heard finds one again.
      ++seen_;
      if (StringOf(Scr_GetVariableValue(kInst, index)) == text) return true;
    }
  }

  int seen_ = 0;
};

TEST_F(ScriptMovers, AConstantSpeedMoveEndsExactlyAtItsPointWithMovedone) {
  gentity *door = Named("door");
  const int start = level.time;
  ASSERT_EQ(Run(door, 0), "");
  // With no acceleration or deceleration time the move is a single linear phase, so its duration
  // is the full 2 s.
  EXPECT_EQ(door->s.lerp.pos.trType, TR_LINEAR_STOP);
  EXPECT_EQ(door->s.lerp.pos.trDuration, 2000);
  EXPECT_EQ(NotifiedAt(door->s.lerp.pos, "movedone", 3000), start + 2000);
  EXPECT_FLOAT_EQ(door->currentOrigin[0], -100.0f);
  EXPECT_EQ(door->currentOrigin[1], 0.0f);
  EXPECT_EQ(door->s.lerp.pos.trType, TR_STATIONARY);
}

TEST_F(ScriptMovers, AnAcceleratedMoveHasItsThreePhases) {
  gentity *door = Named("door");
  const float x0 = door->currentOrigin[0];
  const int start = level.time;
  ASSERT_EQ(Run(door, 1), "");
  // The top speed follows from the distance: half a second of speeding up and of slowing down each
  // cover 0.25 s worth of it, and 1 s runs at full speed, so v = 100 / (0.25 + 1 + 0.25) = 66.67.
  EXPECT_NEAR(door->mover.moveSpeed, 100.0f * 2.0f / 3.0f, 1e-3f);
  // Speeding up covers 66.67 * 0.25 = 16.67 units, and the constant part 66.67 more, so slowing
  // down starts at 83.33.
  EXPECT_NEAR(door->mover.moveAccelEnd[0] - x0, 16.6667f, 1e-3f);
  EXPECT_NEAR(door->mover.moveDecelStart[0] - x0, 83.3333f, 1e-3f);
  EXPECT_EQ(door->s.lerp.pos.trType, TR_ACCELERATE);
  // trDuration is that of the phase now running, 500 ms, not of the whole 2000 ms move.
  EXPECT_EQ(door->s.lerp.pos.trDuration, 500);
  while (level.time < start + 500) Frame();
  // The frame that reaches the end of a phase already sets up the next one, while the origin
  // stands exactly at the border between them.
  EXPECT_EQ(door->s.lerp.pos.trType, TR_LINEAR_STOP);
  EXPECT_NEAR(door->currentOrigin[0] - x0, 16.6667f, 1e-3f);
  while (level.time < start + 1500) Frame();
  EXPECT_EQ(door->s.lerp.pos.trType, TR_DECELERATE);
  EXPECT_NEAR(door->currentOrigin[0] - x0, 83.3333f, 1e-2f);
  EXPECT_EQ(NotifiedAt(door->s.lerp.pos, "movedone", 1000), start + 2000);
  EXPECT_FLOAT_EQ(door->currentOrigin[0], x0 + 100.0f);
}

TEST_F(ScriptMovers, AMoveThatOnlyAcceleratesStopsDeadAtItsPoint) {
  gentity *door = Named("door");
  const float x0 = door->currentOrigin[0];
  const int start = level.time;
  ASSERT_EQ(Run(door, 2), "");
  // Acceleration takes the whole second, so no time is left for the other two phases and the move
  // goes from speeding up straight to stationary.
  EXPECT_EQ(door->s.lerp.pos.trType, TR_ACCELERATE);
  EXPECT_EQ(NotifiedAt(door->s.lerp.pos, "movedone", 2000), start + 1000);
  EXPECT_FLOAT_EQ(door->currentOrigin[0], x0 + 100.0f);
}

// Phases that truncate to 0 ms never divide by their duration: they last 1 ms or give way to the
// next phase, and the move ends exactly at its point.
TEST_F(ScriptMovers, PhasesShorterThanAMillisecondEndAtThePoint) {
  // Case 5 lasts 0.1 ms in all. Case 20 leaves 0.5 ms at constant speed between 500 and 499.5 ms,
  // case 21 leaves 0.4 ms before a deceleration of 999.6 ms, and case 22 has a deceleration of 0.4
  // ms.
  for (int n : {5, 20, 21, 22}) {
    SCOPED_TRACE(kCases[n]);
    gentity *door = Named("door");
    // The door is not put back between cases, so each one is measured from where the last one
    // ended.
    const vec3_t before = {door->currentOrigin[0], door->currentOrigin[1], door->currentOrigin[2]};
    ASSERT_EQ(Run(door, n), "");
    EXPECT_GT(door->s.lerp.pos.trDuration, 0);
    // A speed or acceleration got by dividing by a duration of 0 would show up here as infinite or
    // not a number.
    for (float c : door->s.lerp.pos.trDelta) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NE(NotifiedAt(door->s.lerp.pos, "movedone", 1500), -1);
    // Case 5 moves 10 along y; the others move 100 along x.
    const float dx = n == 5 ? 0.0f : 100.0f, dy = n == 5 ? 10.0f : 0.0f;
    EXPECT_FLOAT_EQ(door->currentOrigin[0], before[0] + dx);
    EXPECT_FLOAT_EQ(door->currentOrigin[1], before[1] + dy);
  }
}

// The failing rows each break one rule on times or arguments; case 4, for instance, asks for 1.5 +
// 1 = 2.5 s of phases in a move of 2 s.
TEST_F(ScriptMovers, TheTimeChecks) {
  gentity *door = Named("door");
  struct Case {
    int n;
    const char *error;
  } cases[] = {
      {3, ""},
      {4, "accel time plus decel time is greater than total time"},
      {6, "total time must be positive"},
      {7, "accel time must be nonnegative"},
      {8, "decel time must be nonnegative"},
      {15, "illegal call to vibrate()\n"},
      {24, "illegal call to setcandamage()\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(kCases[c.n]);
    // Set back by hand because case 3 carries valid times and may leave the door moving, which
    // would spoil the check in the rows after it.
    door->s.lerp.pos.trType = TR_STATIONARY;
    const std::string error = Run(door, c.n);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (*c.error) {
      EXPECT_EQ(door->s.lerp.pos.trType, TR_STATIONARY) << "nothing moves";
    }
  }
}

// moveto checks the class of its entity and names the entity's number in the error, while
// setcandamage does its work on the same spawn point.
TEST_F(ScriptMovers, AnEntityOfAnotherClassIsRefused) {
  gentity *spawn = FindByClass("mp_dm_spawn");
  ASSERT_NE(spawn, nullptr);
  const std::string error = Run(spawn, 19);
  EXPECT_NE(error.find("entity " + std::to_string(spawn->s.number) +
                       " is not a script_brushmodel, script_model, script_origin, or light"),
            std::string::npos)
      << error;
  EXPECT_EQ(Run(spawn, 23), "") << "setcandamage takes any entity";
  EXPECT_EQ(spawn->canDamage, 1);
}

// rotateto picks the nearer way round: 190 from 0 is reached by turning -170. rotateyaw keeps its
// full 720, and rotatevelocity aims at 90 * 4 = 360. After the turn the yaw is brought into 0 up
// to but not including 360, giving 190, 0 and 0.
TEST_F(ScriptMovers, TurnsTakeTheShortWayAndEndNormalised) {
  struct Case {
    int n;
    float trajectoryGoal;
    int durationMs;
    float yawAfter;
  } cases[] = {
      {9, -170.0f, 1000, 190.0f},
      {10, 720.0f, 1000, 0.0f},
      {11, 360.0f, 4000, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(kCases[c.n]);
    gentity *spinner = Named("spinner");
    // The goals in the table count from 0, and the spinner still holds the last row's angles, so
    // both the current angles and the trajectory's base are cleared.
    Vec3Clear(spinner->currentAngles);
    Vec3Clear(spinner->s.lerp.apos.trBase);
    const int start = level.time;
    ASSERT_EQ(Run(spinner, c.n), "");
    EXPECT_FLOAT_EQ(spinner->mover.rotateGoal[1], c.trajectoryGoal);
    EXPECT_EQ(NotifiedAt(spinner->s.lerp.apos, "rotatedone", c.durationMs + 500), start + c.durationMs);
    EXPECT_NEAR(spinner->currentAngles[1], c.yawAfter, 1e-3f);
    EXPECT_GE(spinner->currentAngles[1], 0.0f);
    EXPECT_LT(spinner->currentAngles[1], 360.0f);
  }
}

// A move and a turn that end in the same frame each notify: the reached operation can run twice
// in one mover run.
TEST_F(ScriptMovers, AMoveAndATurnEndingTogetherBothNotify) {
  // Case 25 starts its two waiting threads before the motions, so each is already listening when
  // its notify comes.
  gentity *platform = Named("platform");
  const int start = level.time;
  ASSERT_EQ(Run(platform, 25), "");
  while (level.time < start + 1000) Frame();
  EXPECT_EQ(platform->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(platform->s.lerp.apos.trType, TR_STATIONARY);
  // The notifies were sent in the last frame; the waiting threads resume and log in this one.
  Frame();
  EXPECT_TRUE(Heard("movedone"));
  // The two texts may have been logged in either order, and the first search may have passed over
  // "rotatedone", so reading starts again from the beginning.
  seen_ = 0;
  EXPECT_TRUE(Heard("rotatedone"));
  EXPECT_FLOAT_EQ(platform->currentOrigin[2], 32.0f);
  EXPECT_FLOAT_EQ(platform->currentAngles[1], 90.0f);
}

TEST_F(ScriptMovers, AThrowRisesFallsAndStaysWhereTheTimeEnds) {
  gentity *prop = Named("prop");
  // Marker values that the throw must not overwrite: it is given a velocity and a time, not a
  // goal.
  Vec3Set(prop->mover.moveGoal, 7, 8, 9);
  const float z0 = prop->currentOrigin[2];
  const int start = level.time;
  ASSERT_EQ(Run(prop, 12), "");
  while (level.time < start + 500) Frame();
  // Height is 400 * t - 400 * t * t: at half a second 200 - 100 = 100 above the start, and at one
  // second 400 - 400 = 0, back at the start.
  EXPECT_NEAR(prop->currentOrigin[2], z0 + 400 * 0.5f - 400 * 0.25f, 1e-2f);
  EXPECT_EQ(NotifiedAt(prop->s.lerp.pos, "movedone", 1000), start + 1000);
  EXPECT_NEAR(prop->currentOrigin[2], z0, 1e-2f);
  EXPECT_EQ(prop->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(prop->mover.moveGoal[0], 7.0f) << "the move fields keep their values";
}

TEST_F(ScriptMovers, AMotionWhoseEndPassesTheIntRangeRunsOn) {
  const struct {
    int n;
    const char *mover;
    bool rotates;
    const char *done;
  } cases[] = {{26, "door", false, "movedone"}, {27, "spinner", true, "rotatedone"}};
  // The clock starts at 1879047692 and the motion lasts 1000000000 ms, so its end, 2879047692,
  // lies beyond the largest int, 2147483647. Wrapped round it would be negative, long past, and
  // the motion would finish in the first frame.
  for (const auto &c : cases) {
    SCOPED_TRACE(kCases[c.n]);
    // The level time runs on across maps until the server restarts the map at 0x70000000; a
    // script's times reach a thousand million ms.
    level.time = 0x70000000 - 500;
    gentity *mover = Named(c.mover);
    const trajectory_t &tr = c.rotates ? mover->s.lerp.apos : mover->s.lerp.pos;
    ASSERT_EQ(Run(mover, c.n), "");
    // Eight frames are 400 ms, which keeps the clock below 0x70000000.
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_NE(tr.trType, TR_STATIONARY);
    EXPECT_FALSE(Heard(c.done));
  }
}

TEST_F(ScriptMovers, ARotationWhoseEndPassesTheIntRangeAimsAtWhereTheClocksEndFindsIt) {
  const struct {
    int n;
    bool accelerates;
  } cases[] = {{28, false}, {29, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(kCases[c.n]);
    level.time = 0x70000000 - 500;
    gentity *spinner = Named("spinner");
    ASSERT_EQ(Run(spinner, c.n), "");
    const trajectory_t &tr = spinner->s.lerp.apos;
    float atEnd[3];
    // From the start to the largest int there are 268435955 ms. At 90 degrees a second that is
    // about 24 million degrees; in the accelerating case, which is still gaining speed by then,
    // about 3.2 million.
    BG_EvaluateTrajectory(&tr, INT32_MAX, atEnd);
    // While the turn accelerates, the aim is the end of that phase, kept in rotateAccelEnd; a turn
    // at constant speed keeps it in rotateGoal.
    const float *aim = c.accelerates ? spinner->mover.rotateAccelEnd : spinner->mover.rotateGoal;
    EXPECT_GT(atEnd[1], 1.0e6f);
    // Compared exactly: the stored aim must be the very value the trajectory gives at the last
    // millisecond of the clock.
    EXPECT_EQ(aim[1], atEnd[1]);
  }
}

// The third argument is the period and the fourth the time: case 13 ends after 1000 + 250 ms, case
// 14, with no period, after 1000.
TEST_F(ScriptMovers, VibrationEndsAtTheStartAnglesAfterTimePlusPeriod) {
  struct Case {
    int n;
    int endMs;
  } cases[] = {{13, 1250}, {14, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(kCases[c.n]);
    gentity *spinner = Named("spinner");
    // A yaw other than 0 tells a return to the start angles from a mere reset to zero.
    Vec3Set(spinner->currentAngles, 0, 30, 0);
    Vec3Copy(spinner->currentAngles, spinner->s.lerp.apos.trBase);
    const int start = level.time;
    ASSERT_EQ(Run(spinner, c.n), "");
    EXPECT_EQ(spinner->s.lerp.apos.trType, TR_SINE);
    bool swung = false;
    int doneAt = -1;
    // Stepped here rather than through NotifiedAt because the roll has to be looked at in each
    // frame to see whether it swings.
    while (level.time < start + 2000 && doneAt < 0) {
      Frame();
      if (std::fabs(spinner->currentAngles[2]) > 0.1f) swung = true;
      if (spinner->s.lerp.apos.trType == TR_STATIONARY) doneAt = level.time;
    }
    EXPECT_EQ(doneAt, start + c.endMs);
    Frame();
    EXPECT_TRUE(Heard("rotatedone"));
    EXPECT_EQ(swung, c.n == 13) << "a period of 0 holds the angles";
    EXPECT_NEAR(spinner->currentAngles[0], 0.0f, 1e-4f);
    EXPECT_NEAR(spinner->currentAngles[1], 30.0f, 1e-4f);
    EXPECT_NEAR(spinner->currentAngles[2], 0.0f, 1e-4f);
  }
}

// Case 16 makes the entity not solid and then solid again without waiting, so the contents seen
// here are those solid() gives back, which differ between a model and a brush model.
TEST_F(ScriptMovers, SolidityByClass) {
  struct Case {
    const char *name;
    int solidContents;
  } cases[] = {{"prop", 0x2080}, {"door", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gentity *ent = Named(c.name);
    ASSERT_EQ(Run(ent, 16), "");
    EXPECT_EQ(ent->contents, c.solidContents);
    EXPECT_EQ(ent->s.lerp.eFlags & 1, 0);
  }
  gentity *pivot = Named("pivot");
  ASSERT_EQ(Run(pivot, 16), "");
  EXPECT_EQ(pivot->contents, 0) << "a script_origin stays as it is";
}

TEST_F(ScriptMovers, ALaunchHandsTheEntityToPhysicsAndCountsRelaunches) {
  gentity *prop = Named("prop");
  ASSERT_EQ(Run(prop, 17), "");
  EXPECT_EQ(prop->s.lerp.pos.trType, TR_PHYSICS);
  EXPECT_EQ(prop->s.lerp.apos.trType, TR_PHYSICS);
  // The duration serves as the count of relaunches: the first call, without arguments, leaves it
  // at 0 and the second raises it to 1. The speeds checked below are also the second call's.
  EXPECT_EQ(prop->s.lerp.pos.trDuration, 1);
  EXPECT_EQ(prop->s.lerp.pos.trDelta[1], 2.0f);
  EXPECT_EQ(prop->s.lerp.apos.trDelta[2], 10.0f);
}

TEST_F(ScriptMovers, DeveloperAddsDoNothing) {
  gentity *spinner = Named("spinner");
  ASSERT_EQ(Run(spinner, 18), "");
  // The text shows that the script ran on past the call, although its arguments are a number, a
  // string and a vector.
  EXPECT_TRUE(Heard("accepted"));
  EXPECT_EQ(spinner->s.lerp.apos.trType, TR_STATIONARY);
}

TEST_F(ScriptMovers, SpawnSettingsByClass) {
  gentity *door = Named("door"), *prop = Named("prop"), *pivot = Named("pivot");
  EXPECT_EQ(door->s.eType, ET_SCRIPTMOVER);
  EXPECT_EQ(door->handler, ENT_HANDLER_SCRIPT_BRUSHMODEL);
  EXPECT_EQ(door->contents, 1);
  EXPECT_EQ(prop->handler, ENT_HANDLER_SCRIPT_MODEL);
  EXPECT_EQ(prop->contents, 0x2080);
  EXPECT_EQ(prop->svFlags, SVF_HITBOX_RADIUS);
  EXPECT_EQ(pivot->svFlags, SVF_NOT_SENT);
  EXPECT_EQ(pivot->contents, 0);
  for (gentity *ent : {door, prop, pivot}) {
    EXPECT_TRUE(ent->s.lerp.eFlags & 0x10);
    EXPECT_TRUE(ent->flags & FL_SUPPORTS_LINKTO);
  }
  const char *name = "moveto";
  const char *const original = name;
  std::string copy = "rotatevelocity";
  const char *asked = copy.c_str();
  // The lookup takes the address of the name pointer and, on a match, points it at the table's own
  // string. The name is asked from a separate buffer here so that the two addresses are sure to
  // differ.
  EXPECT_NE(Scr_GetMoverMethod(&asked), nullptr);
  EXPECT_STREQ(asked, "rotatevelocity");
  EXPECT_NE(asked, copy.c_str()) << "the table's own text";
  EXPECT_NE(Scr_GetMoverMethod(&name), nullptr);
  // Equal string literals may share one address, so the pointer may be unchanged here; the text
  // must be the same either way.
  EXPECT_EQ(name == original || !strcmp(name, "moveto"), true);
  const char *upper = "MoveTo";
  EXPECT_EQ(Scr_GetMoverMethod(&upper), nullptr) << "names compare exactly";
}

}  // namespace
