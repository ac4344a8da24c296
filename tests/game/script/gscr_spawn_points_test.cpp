// Spawn-point, influencer and point-test built-ins through the interpreter, on a room with spawn
// points of two teams: their errors, the list and its order, base weights, the sorted points of a
// team and of a player, the visibility test, influencer creation and upkeep, placing a point on
// the ground, and the results of the point tests, the sort and the 4-by-4 transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixtures/level_flow_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

using fixtures::ScriptCase;

// Runs small script snippets through the interpreter and checks two things: what each snippet logs
// or raises, and what it leaves in g_spawnSystem. The kCases table pairs a named snippet with its
// expected log and expected error; the fixture starts the whole table once per test, and the tests
// then pick cases by name through RunCase or Run. Cases share state within a test, both in
// g_spawnSystem and in script fields such as level.inf, so the order of calls in a test matters. A
// new case with an expected error joins ErrorsOfEveryBuiltIn by itself, while one without an error
// runs only if a test names it.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Script functions the cases call. The elements vectors() returns are (0, 0, 0), (1, 0, 0) and so
// on, so vectors( 257 ) is one over a limit of 256, and vectors( 16 ) has the right size for a
// matrix but the wrong contents, which gets past the size check to the check of the elements.
// logall() logs once per element, and the expected text in the table joins those logs with a bar;
// an empty array logs nothing.
const char kHelpers[] = R"(
spawns( team )
{
	return getentarray( "mp_team_spawn_" + team, "classname" );
}

vectors( count )
{
	a = [];
	for ( i = 0; i < count; i++ )
		a[ i ] = ( i, 0, 0 );
	return a;
}

logall( a )
{
	for ( i = 0; i < a.size; i++ )
		log( a[ i ] );
}
)";

// Points of the shape tests: each case logs one result per point.
const ScriptCase kCases[] = {
    // Errors of the spawn-point list and its queries.
    {"team bad", "addspawnpoints( \"red\", spawns( \"allies\" ) );", "",
     "team \"red\" should be \"allies\", \"axis\", or \"free\""},
    {"second team bad", "getsortedspawnpoints( \"allies\", \"spectator\" );", "",
     "team \"spectator\" should be \"allies\", \"axis\", or \"free\""},
    {"not entities", "a = []; a[ 0 ] = 1; addspawnpoints( \"allies\", a );", "",
     "contents of spawnpoints array must be entities"},
    {"spawns not array", "addspawnpoints( \"allies\", 5 );", "", "Parameter 'int' must be an array"},
    {"variation count", "setspawnpointrandomvariation();", "", "USAGE: setspawnpointrandomvariation( <variation> )\n"},
    {"base weight count", "setspawnpointsbaseweight( 4, ( 0, 0, 0 ), 45 );", "",
     "USAGE: setspawnpointsbaseweight( <team mask>, <objective position>, <angle>, <score> )\n"},
    {"sorted not player", "getsortedspawnpoints( \"allies\", \"allies\", self );", "",
     "getsortedspawnpoints: Entity must be a player", true},
    {"visible count", "isspawnpointvisible( ( 0, 0, 0 ), ( 0, 0, 0 ), \"axis\" );", "",
     "USAGE: isspawnpointvisible( <point>, <angle>, <team>, <ignore player> )\n"},
    {"visible no player", "isspawnpointvisible( ( 0, 0, 0 ), ( 0, 0, 0 ), \"axis\", undefined );", "",
     "USAGE: isspawnpointvisible() ignore player is not a valid entity\n"},
    {"visible bad team", "isspawnpointvisible( ( 0, 0, 0 ), ( 0, 0, 0 ), \"none\", self );", "",
     "team \"none\" should be \"allies\", \"axis\", or \"free\""},
    // Errors of the influencers.
    {"sphere count", "addsphereinfluencer( 0, ( 0, 0, 0 ), 10.0, 1.0 );", "",
     "USAGE: addsphereinfluencer( <type>, <origin>, <radius>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n"},
    {"sphere type", "addsphereinfluencer( 7, ( 0, 0, 0 ), 10.0, 1.0, 0 );", "",
     "USAGE: addsphereinfluencer type must be a value from 0 to 6\n"},
    {"sphere curve", "addsphereinfluencer( 0, ( 0, 0, 0 ), 10.0, 1.0, 0, 4 );", "",
     "USAGE: addsphereinfluencer curve must be a value from 0 to 3\n"},
    {"sphere dog on player", "addsphereinfluencer( 3, ( 0, 0, 0 ), 10.0, 1.0, 0, 0, 0, self );", "",
     "USAGE: addsphereinfluencer type DOG can only be called on dogs\n"},
    {"sphere player alone", "addsphereinfluencer( 1, ( 0, 0, 0 ), 10.0, 1.0, 0 );", "",
     "USAGE: addsphereinfluencer type PLAYER can only be called on players\n"},
    {"sphere weapon alone", "addsphereinfluencer( 2, ( 0, 0, 0 ), 10.0, 1.0, 0 );", "",
     "USAGE: addsphereinfluencer type WEAPON can only be called on players\n"},
    {"sphere squad alone", "addsphereinfluencer( 5, ( 0, 0, 0 ), 10.0, 1.0, 0 );", "",
     "USAGE: addsphereinfluencer type SQUAD can only be called on players\n"},
    {"cylinder count", "addcylinderinfluencer( 0, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 1 ), 10.0, 20.0, 1.0 );", "",
     "USAGE: addcylinderinfluencer( <type>, <origin>, <forward>, <up>, <radius>, <axis length>, <score>, <team "
     "mask>, <curve>, <timeout>, <entity> )\n"},
    {"cylinder type", "addcylinderinfluencer( -1, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 1 ), 10.0, 20.0, 1.0, 0 );", "",
     "USAGE: addcylinderinfluencer type must be a value from 0 to 6\n"},
    {"cylinder curve", "addcylinderinfluencer( 0, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 1 ), 10.0, 20.0, 1.0, 0, -1 );", "",
     "USAGE: addcylinderinfluencer curve must be a value from 0 to 3\n"},
    {"cylinder vehicle", "addcylinderinfluencer( 4, ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 1 ), 10.0, 20.0, 1.0, 0 );", "",
     "USAGE: addcylinderinfluencer type VEHICLE can only be called on vehicles\n"},
    {"remove count", "removeinfluencer();", "", "USAGE: removeinfluencer(<influencer id> )\n"},
    {"remove free", "removeinfluencer( 455 );", "", "Trying to remove influencer that does not exist\n"},
    {"remove outside", "removeinfluencer( 456 );", "", "Trying to remove influencer that does not exist\n"},
    {"remove negative", "removeinfluencer( -1 );", "", "Trying to remove influencer that does not exist\n"},
    {"enable count", "enableinfluencer( 0 );", "", "USAGE: enableinfluencer(<influencer id>, <enable> )\n"},
    {"enable free", "enableinfluencer( 455, 1 );", "", "Trying to enable influencer that does not exist\n"},
    {"mask count", "setinfluencerteammask( 0 );", "", "USAGE: setinfluencerteammask( <influencer id>, <team mask> )\n"},
    {"mask free", "setinfluencerteammask( 455, 2 );", "",
     "Trying to set influencer team mask on an influencer that does not exist\n"},
    // Errors of the point tests.
    {"points not array", "collisiontestpointsinsphere( 1, ( 0, 0, 0 ), 5.0 );", "", "Parameter 'int' must be an array"},
    {"points alone", "collisiontestpointsinsphere( vectors( 1 ) );", "", "parameter 2 does not exist"},
    {"origin not vector", "collisiontestpointsinsphere( vectors( 1 ), 1, 5.0 );", "",
     "Parameter 'int' must be a vector (3D point origin)"},
    {"sphere int radius", "collisiontestpointsinsphere( vectors( 1 ), ( 0, 0, 0 ), 5 );", "",
     "Parameter 'int' must be a floating point value (sphere radius)"},
    {"too many points", "collisiontestpointsinsphere( vectors( 257 ), ( 0, 0, 0 ), 5.0 );", "",
     "contents of vector array are too large (must be <= 256) (spawn points)"},
    {"not vectors", "a = vectors( 2 ); a[ 2 ] = \"x\"; collisiontestpointsinsphere( a, ( 0, 0, 0 ), 5.0 );", "",
     "contents of array must be vectors (spawn points)"},
    {"cylinder int height", "collisiontestpointsincylinder( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2, ( 0, 0, 1 ) );", "",
     "Parameter 'int' must be a floating point value (cylinder height)"},
    {"cylinder axis", "collisiontestpointsincylinder( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, 1 );", "",
     "Parameter 'int' must be a vector value (cylinder height unit vector)"},
    {"pill int radius", "collisiontestpointsinpill( vectors( 1 ), ( 0, 0, 0 ), 1, 2.0, ( 0, 0, 1 ), ( 1, 0, 0 ) );", "",
     "Parameter 'int' must be a floating point value (cylinder radius)"},
    {"pill radial", "collisiontestpointsinpill( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, ( 0, 0, 1 ), \"x\" );", "",
     "Parameter 'string' must be a vector value (cylinder radial vector)"},
    {"cone int radius", "collisiontestpointsincone( vectors( 1 ), ( 0, 0, 0 ), 1, 2.0, ( 0, 0, 1 ), ( 1, 0, 0 ) );", "",
     "Parameter 'int' must be a floating point value (cone radius)"},
    {"cone int height", "collisiontestpointsincone( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2, ( 0, 0, 1 ), ( 1, 0, 0 ) );", "",
     "Parameter 'int' must be a floating point value (cone height)"},
    {"cone axis", "collisiontestpointsincone( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, 0.5, ( 1, 0, 0 ) );", "",
     "Parameter 'float' must be a vector value (cone height unit vector)"},
    {"cone radial", "collisiontestpointsincone( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, ( 0, 0, 1 ), 3 );", "",
     "Parameter 'int' must be a vector value (cone radial vector)"},
    {"box int width", "collisiontestpointsinbox( vectors( 1 ), ( 0, 0, 0 ), 1, 2.0, 3.0, ( 1, 0, 0 ), ( 0, 0, 1 ) );",
     "", "Parameter 'int' must be a floating point value (box width)"},
    {"box int length", "collisiontestpointsinbox( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2, 3.0, ( 1, 0, 0 ), ( 0, 0, 1 ) );",
     "", "Parameter 'int' must be a floating point value (box length)"},
    {"box int depth", "collisiontestpointsinbox( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, 3, ( 1, 0, 0 ), ( 0, 0, 1 ) );",
     "", "Parameter 'int' must be a floating point value (box depth)"},
    {"box forward", "collisiontestpointsinbox( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, 3.0, 1, ( 0, 0, 1 ) );", "",
     "Parameter 'int' must be a vector (forward)"},
    {"box up", "collisiontestpointsinbox( vectors( 1 ), ( 0, 0, 0 ), 1.0, 2.0, 3.0, ( 1, 0, 0 ), 1 );", "",
     "Parameter 'int' must be a vector (up)"},
    {"sort not array", "qsortscoredspawnpointsascending( ( 0, 0, 0 ) );", "", "Parameter 'vector' must be an array"},
    {"sort too many", "qsortscoredspawnpointsascending( vectors( 257 ) );", "",
     "contents of vector array are too large (must be <= 256) (scored spawn points)"},
    {"matrix size", "matrix4x4transformpoints( vectors( 15 ), vectors( 1 ) );", "",
     "first parameter passed to Matrix4x4TransformPoints must be float[16]"},
    {"matrix not array", "matrix4x4transformpoints( 1, vectors( 1 ) );", "",
     "first parameter passed to Matrix4x4TransformPoints must be float[16]"},
    {"matrix not numbers", "m = vectors( 16 ); matrix4x4transformpoints( m, vectors( 1 ) );", "",
     "contents of transformation matrix array must be numbers"},
    {"matrix points not array", "m = []; for ( i = 0; i < 16; i++ ) m[ i ] = 0; matrix4x4transformpoints( m, 1 );", "",
     "Parameter 'int' must be an array"},
    {"matrix too many", "m = []; for ( i = 0; i < 16; i++ ) m[ i ] = 0; matrix4x4transformpoints( m, vectors( 129 ) );",
     "", "contents of vector array are too large (must be <= 128) (debug geometry points)"},

    // Results of the point tests (strict comparisons: a point on a surface is outside).
    {"sphere",
     "a = []; a[ 0 ] = ( 0, 0, 0 ); a[ 1 ] = ( 3, 0, 0 ); a[ 2 ] = ( 5, 0, 0 ); a[ 3 ] = ( 0, 0, -6 );"
     "logall( collisiontestpointsinsphere( a, ( 0, 0, 0 ), 5.0 ) );",
     "(1 0 0)|(1 9 9)|(0 0 0)|(0 0 0)", ""},
    {"cylinder",
     "a = []; a[ 0 ] = ( 1, 0, 5 ); a[ 1 ] = ( 0, 0, 11 ); a[ 2 ] = ( 3, 0, 5 ); a[ 3 ] = ( 1, 0, -1 );"
     "a[ 4 ] = ( 0, 2, 5 );"
     "logall( collisiontestpointsincylinder( a, ( 0, 0, 0 ), 2.0, 10.0, ( 0, 0, 1 ) ) );",
     "(1 26 1)|(0 0 0)|(0 0 0)|(0 0 0)|(0 0 0)", ""},
    {"cylinder long axis",
     "a = []; a[ 0 ] = ( 1, 0, 9 ); a[ 1 ] = ( 1, 0, 19 );"
     "logall( collisiontestpointsincylinder( a, ( 0, 0, 0 ), 2.0, 10.0, ( 0, 0, 2 ) ) );",
     "(1 82 1)|(0 0 0)", ""},
    {"pill",
     "a = []; a[ 0 ] = ( 0, 1.5, -1 ); a[ 1 ] = ( 1, 0, 11 ); a[ 2 ] = ( 0, 0, -3 ); a[ 3 ] = ( 1, 1, 5 );"
     "logall( collisiontestpointsinpill( a, ( 0, 0, 0 ), 2.0, 10.0, ( 0, 0, 1 ), ( 2, 0, 0 ) ) );",
     "(1 3.25 0)|(1 122 1)|(0 0 0)|(1 27 1)", ""},
    {"cone",
     "a = []; a[ 0 ] = ( 1, 0, 2 ); a[ 1 ] = ( 4, 0, 2 ); a[ 2 ] = ( 3, 0, 5 ); a[ 3 ] = ( 0, 0, -1 );"
     "logall( collisiontestpointsincone( a, ( 0, 0, 0 ), 5.0, 10.0, ( 0, 0, 1 ), ( 1, 0, 0 ) ) );",
     "(1 5 1)|(0 0 0)|(0 0 0)|(0 0 0)", ""},
    {"box",
     "a = []; a[ 0 ] = ( 4, 2, 1 ); a[ 1 ] = ( 4, 3, 1 ); a[ 2 ] = ( 0, 0, 2 ); a[ 3 ] = ( -4, -2.9, -1.9 );"
     "logall( collisiontestpointsinbox( a, ( 0, 0, 0 ), 10.0, 4.0, 6.0, ( 1, 0, 0 ), ( 0, 0, 1 ) ) );",
     "(1 21 0)|(0 0 0)|(0 0 0)|(1 28.02 0)", ""},
    {"box axes",
     // The axes need not be unit vectors: the same cube with longer ones.
     "a = []; a[ 0 ] = ( 4.9, 4.9, 4.9 );"
     "logall( collisiontestpointsinbox( a, ( 0, 0, 0 ), 10.0, 10.0, 10.0, ( 1, 0, 0 ), ( 0, 0, 1 ) ) );"
     "logall( collisiontestpointsinbox( a, ( 0, 0, 0 ), 10.0, 10.0, 10.0, ( 2, 0, 0 ), ( 0, 0, 3 ) ) );",
     "(1 72.03 0)|(1 72.03 0)", ""},
    {"sort",
     "a = []; a[ 0 ] = ( 0, 5, 0 ); a[ 1 ] = ( 0, 1, 0 ); a[ 2 ] = ( 7, 3, 7 );"
     "logall( qsortscoredspawnpointsascending( a ) ); log( qsortscoredspawnpointsascending( [] ).size );",
     "(0 1 0)|(7 3 7)|(0 5 0)|0", ""},
    {"matrix",
     "m = []; for ( i = 0; i < 16; i++ ) m[ i ] = 0; m[ 0 ] = 1; m[ 5 ] = 1.0; m[ 10 ] = 1; m[ 15 ] = 1; m[ 3 ] = 7;"
     "a = []; a[ 0 ] = ( 1, 2, 3 ); a[ 1 ] = ( -1, 0, 0 ); logall( matrix4x4transformpoints( m, a ) );"
     "r = []; for ( i = 0; i < 16; i++ ) r[ i ] = 99; r[ 0 ] = 0; r[ 1 ] = 1; r[ 2 ] = 0; r[ 3 ] = 0;"
     "r[ 4 ] = -1; r[ 5 ] = 0; r[ 6 ] = 0; r[ 7 ] = 0; r[ 8 ] = 0; r[ 9 ] = 0; r[ 10 ] = 1; r[ 11 ] = 0.5;"
     "logall( matrix4x4transformpoints( r, a ) );",
     "(8 2 3)|(6 0 0)|(-2 1 3.5)|(0 -1 0.5)", ""},

    // The spawn-point list, weights, sorting and visibility.
    {"add both", "addspawnpoints( \"allies\", spawns( \"allies\" ) ); addspawnpoints( \"axis\", spawns( \"axis\" ) );",
     "", ""},
    {"add allies as free", "addspawnpoints( \"free\", spawns( \"allies\" ) );", "", ""},
    {"add many", "addspawnpoints( \"free\", getentarray( \"mp_many\", \"classname\" ) );", "",
     "Adding to many spawn points to spawnpoint system.  Max: 200\n"},
    {"clear", "clearspawnpoints();", "", ""},
    {"variation", "setspawnpointrandomvariation( 0.25 );", "", ""},
    {"clear weights", "clearspawnpointsbaseweight( 0 );", "", ""},
    {"clear axis weights", "clearspawnpointsbaseweight( 2 );", "", ""},
    {"weights", "setspawnpointsbaseweight( 4, ( 1000, -100, 51 ), 45, 50.0 );", "", ""},
    {"sorted allies",
     "p = getsortedspawnpoints( \"allies\", \"allies\" ); log( p.size ); for ( i = 0; i < p.size; i++ ) "
     "log( p[ i ].origin );",
     "3|(0 0 60)|(-300 -100 16)|(200 300 16)", ""},
    {"sorted allies for player",
     "p = getsortedspawnpoints( \"allies\", \"allies\", self ); for ( i = 0; i < p.size; i++ ) log( p[ i ].origin );",
     "(0 0 60)|(-300 -100 16)|(200 300 16)", ""},
    {"sorted free", "log( getsortedspawnpoints( \"free\", \"free\" ).size );", "0", ""},
    {"influence near", "level.near = addsphereinfluencer( 0, ( 0, 0, 0 ), 200.0, 10.0, 4 );", "", ""},
    {"influence friend", "level.friend = addsphereinfluencer( 1, ( 200, 300, 51 ), 100.0, 100.0, 4, 0, 0, self );", "",
     ""},
    {"visible", "log( isspawnpointvisible( ( -300, 200, 0 ), ( 0, 0, 0 ), \"axis\", self ) );", "1", "", true},
    {"visible ignoring", "log( isspawnpointvisible( ( -300, 200, 0 ), ( 0, 0, 0 ), \"axis\", self ) );", "0", ""},
    {"visible other team", "log( isspawnpointvisible( ( -300, 200, 0 ), ( 0, 0, 0 ), \"allies\", self ) );", "0", "",
     true},
    {"hidden behind", "log( isspawnpointvisible( ( -300, 200, 0 ), ( 0, 180, 0 ), \"axis\", self ) );", "0", "", true},
    {"seen behind", "log( isspawnpointvisible( ( -300, 200, 0 ), ( 0, 180, 0 ), \"axis\", self ) );", "1", "", true},

    // Influencers and their slots.
    {"sphere missile",
     "level.inf = addsphereinfluencer( 0, ( 1, 2, 3 ), 10.0, -5.0, 0, 2, 1.5, self ); "
     "log( level.inf );",
     "0", ""},
    {"sphere short timeout", "log( addsphereinfluencer( 6, ( 1, 2, 3 ), 10.0, 1.0, 3, 1, 0.0005 ) );", "1", ""},
    {"sphere trigger", "log( isdefined( addsphereinfluencer( 0, ( 1, 2, 3 ), 10.0, 1.0, 0, 0, 0, self ) ) );", "0", ""},
    {"cylinder influencer",
     "log( addcylinderinfluencer( 0, ( 10, 0, 0 ), ( 1, 0, 0 ), ( 0, 0, 1 ), 16.0, 64.0, 3.0, 6 ) );", "2", ""},
    {"disable", "enableinfluencer( level.inf, 0 );", "", ""},
    {"enable", "enableinfluencer( level.inf, 5 );", "", ""},
    {"mask", "setinfluencerteammask( level.inf, 4 );", "", ""},
    {"remove", "removeinfluencer( level.inf );", "", ""},
    {"remove again", "removeinfluencer( level.inf );", "", "Trying to remove influencer that does not exist\n"},

    // The developer built-in, kept in developer code.
    {"side switch", "/# setdebugsideswitch( 1 ); #/", "", ""},
    {"side switch off", "/# setdebugsideswitch( 0 ); #/", "", ""},
    {"side switch count", "/# setdebugsideswitch(); #/", "", "USAGE: setdebugsideswitch( <enabled> )\n"},

    // Placing a point on the ground.
    {"place", "self placespawnpoint();", "", "", true},
};

// Starts a room with its script for each test and keeps two entities to run cases on: the player,
// and an entity with no client for cases that need a valid entity which is not the player. The
// helpers read the engine's global tables directly, so a test can check state that the script
// itself has no way to return.
class SpawnPoints : public fixtures::ScriptCaseTest {
 protected:
  // The base set-up comes first because the rest builds on it, and the room is chosen before the
  // cases start. The entity is spawned and the player's type changed only after the start, when
  // the level exists to hold them.
  void SetUp() override {
    ScriptCaseTest::SetUp();
    map_ = fixtures::SpawnRoom();
    // Developer script has to be on for this table: the side-switch cases sit inside developer
    // blocks, which otherwise do nothing, so neither their effect nor their usage error would
    // show.
    StartWithCases({std::begin(kCases), std::end(kCases)}, kHelpers, {},
                   [] { scrDebugSwitches[kInst].developerScript = 1; });
    // Serves as self for the cases whose last field is true, unless a test passes its own entity.
    // It gives "sorted not player" an entity to reject, and gives the visibility cases someone to
    // ignore other than the real player.
    plain_ = G_Spawn();
    // The influencer built-ins decide by this type. With a type that cannot carry influencers,
    // "sphere dog on player" would end silently instead of raising its error, and the "influence
    // friend" case needs a real player too.
    player_->s.eType = ET_PLAYER;  // a spawned player, not the spectator the bot begins as
  }
  // Runs one case by name and compares both its log and its error, so a case that expects no error
  // also fails on an unexpected one. Use Run directly where the expected result differs from the
  // table's.
  void RunCase(const char *name, gentity *self = nullptr) {
    const ScriptCase &c = cases_[Find(name)];
    // An entity passed by the test wins over the case's own flag; without one, the flag picks the
    // plain entity, and otherwise the player is self. "place" has the flag set, for example, yet
    // runs on the spawn point it is given.
    const auto [logged, error] = Run(Find(name), self ? self : (c.onPlainEntity ? plain_ : player_));
    EXPECT_EQ(logged, c.logged) << name;
    EXPECT_EQ(error, c.error) << name;
  }
  // The map's spawn point at an origin.
  static gentity *SpawnAt(float x, float y) {
    // Exact comparison of floats works here because the map's origins are whole numbers. Height is
    // left out of the match, and the first 14 characters of the class name cover "mp_team_spawn_"
    // without the team, so points of either team are found. The class name is tested for zero
    // before it is turned into text.
    for (int i = 0; i < GENTITY_COUNT; ++i) {
      gentity &ent = g_entities[i];
      if (ent.inuse && ent.currentOrigin[0] == x && ent.currentOrigin[1] == y && ent.classname &&
          !strncmp(Scr_StringIdToText(ent.classname, kInst), "mp_team_spawn_", 14))
        return &ent;
    }
    // Records the failure with the coordinates that were not found. The caller still gets null, so
    // it must assert on the result before using it.
    ADD_FAILURE() << x << " " << y;
    return nullptr;
  }
  // Counts over the whole table, not only the sorted list, so a slot that was taken but never
  // listed would still show up.
  static int InfluencersInUse() {
    int count = 0;
    // The flag is added as a number, which gives a count as long as it is 0 or 1.
    for (const spawn_influencer_t &inf : g_spawnSystem.influencers) count += inf.inUse;
    return count;
  }
  // The sorted list holds slot numbers, not influencers, and only its first sortedCount entries
  // are meaningful. It is separate from the inUse flag, so taking or removing an influencer must
  // update both.
  static bool InSortedList(int slot) {
    for (int i = 0; i < g_spawnSystem.sortedCount; ++i)
      if (g_spawnSystem.sortedInfluencers[i] == slot) return true;
    return false;
  }
  // The developer switch is global and would otherwise stay on for whichever test runs next in the
  // process. It is cleared before the base class takes the level down.
  void TearDown() override {
    scrDebugSwitches[kInst].developerScript = 0;
    ScriptCaseTest::TearDown();
  }
  gentity *plain_ = nullptr;
};

// Goes through the table and runs each case that expects an error, all in one level. Since the
// cases follow one another without a reset, the two checks at the end cover all of them: a single
// failed call that left a point or an influencer behind would show.
TEST_F(SpawnPoints, ErrorsOfEveryBuiltIn) {
  for (const ScriptCase &c : kCases) {
    // Two error cases are left to other tests because they need preparation: "add many" needs 201
    // entities of its class, and "remove again" needs level.inf to hold the number of an
    // influencer already removed.
    if (!*c.error || !strcmp(c.name, "add many") || !strcmp(c.name, "remove again")) continue;
    RunCase(c.name);
  }
  EXPECT_EQ(g_spawnSystem.pointCount, 0) << "a bad team adds nothing";
  EXPECT_EQ(InfluencersInUse(), 0) << "no failed influencer takes a slot";
}

// Shape results are (inside, squared distance from the origin, a third value that depends on the
// shape), or all zeros outside. The point (1, 0, 5) in the cylinder gives 1 and 25 + 1 = 26. The
// cone is widest at its origin: with radius 5 and height 10 its radius at height 2 is 4, so (1, 0,
// 2) is inside and (4, 0, 2), on the surface, is not.
TEST_F(SpawnPoints, PointTestResults) {
  // The box is centred on its origin, with width along forward, length along up and depth
  // sideways: sizes 10, 4, 6 reach 5, 2 and 3, so (4, 3, 1) and (0, 0, 2) lie on faces and count
  // as outside. The sort orders by the middle component. The matrix takes its translation from
  // elements 3, 7 and 11 but reads the rotation by columns, x being m0 * x + m4 * y + m8 * z + m3,
  // which turns (1, 2, 3) into (-2, 1, 3.5) in the second example; elements 12 to 15, set to 99
  // there, have no effect.
  for (const char *name :
       {"sphere", "cylinder", "cylinder long axis", "pill", "cone", "box", "box axes", "sort", "matrix"})
    RunCase(name);
}

TEST_F(SpawnPoints, TheListIsOrderedByXAndTeamsShareAPoint) {
  RunCase("add both");
  // A reference, so the later checks see what each further case does to the list.
  const spawn_system_t &sys = g_spawnSystem;
  // Asserted rather than expected, because the checks below index the first and the last of the
  // six points.
  ASSERT_EQ(sys.pointCount, 6);
  // Equal x values are allowed; the order between such points is not checked.
  for (int i = 1; i < sys.pointCount; ++i) EXPECT_LE(sys.points[i - 1].origin[0], sys.points[i].origin[0]) << i;
  EXPECT_EQ(sys.points[0].origin[0], -300.0f);
  // The map point stands at height 16 and the list keeps 16 + 35 = 51. The entity's own origin
  // does not change, which is why the sorted cases still log 16.
  EXPECT_EQ(sys.points[0].origin[2], 51.0f) << "raised by 35";
  EXPECT_EQ(sys.points[0].teamMask, 4) << "allies";
  EXPECT_EQ(sys.points[5].teamMask, 2) << "axis";
  RunCase("add allies as free");
  EXPECT_EQ(sys.pointCount, 6) << "a listed entity only gains the team";
  // A team's mask bit is 1 shifted by its index: free 1, axis 2, allies 4. Adding the same
  // entities for a second team joins the bits, here to 5, instead of listing the points twice.
  EXPECT_EQ(sys.points[0].teamMask, 4 | 1);
  RunCase("clear");
  EXPECT_EQ(sys.pointCount, 0);
}

// Goes one past the limit with entities of its own, since the map has only a few points. The class
// name is one that only these entities carry, so the script finds exactly 201.
TEST_F(SpawnPoints, TheListHoldsTwoHundred) {
  for (int i = 0; i < 201; ++i) {
    gentity *ent = G_Spawn();
    // The class name is a script string, so it is interned and stored through the slot function
    // rather than assigned as text. getentarray finds the entities by this field.
    Scr_SetStringSlot(kInst, Scr_InternString("mp_many", kInst, 0), &ent->classname);
    // Lays the points out in rows of 20, ten units apart, so no two share a place: number 19 is at
    // (190, 0), number 20 at (0, 10) and the last, number 200, at (0, 100).
    const float origin[3] = {static_cast<float>(i % 20) * 10.0f, static_cast<float>(i / 20) * 10.0f, 16.0f};
    G_SetOrigin(ent, origin);
  }
  RunCase("add many");
  // The error comes at the point that no longer fits; those added before it stay in the list.
  EXPECT_EQ(g_spawnSystem.pointCount, 200);
}

// Each step prepares the next: all weights are first made non-zero, then one team's are cleared,
// then all of them, and only then are new ones set, so that every change can be told from a value
// that was already there.
TEST_F(SpawnPoints, WeightsVariationAndClears) {
  RunCase("add both");
  // Not const, unlike in the test above, because the weights are written directly below.
  spawn_system_t &sys = g_spawnSystem;
  RunCase("variation");
  EXPECT_EQ(sys.randomVariation, 0.25f);
  // Fills all three team weights of each point with 3, since a clear could not be seen on weights
  // that are already 0.
  for (int i = 0; i < sys.pointCount; ++i)
    sys.points[i].baseWeight[0] = sys.points[i].baseWeight[1] = sys.points[i].baseWeight[2] = 3.0f;
  // The mask is 2, the axis bit, so only the weight at index 1 may change.
  RunCase("clear axis weights");
  for (int i = 0; i < sys.pointCount; ++i) {
    EXPECT_EQ(sys.points[i].baseWeight[1], 0.0f) << i;
    EXPECT_EQ(sys.points[i].baseWeight[2], 3.0f) << i;
  }
  RunCase("clear weights");
  for (int i = 0; i < sys.pointCount; ++i)
    for (float w : sys.points[i].baseWeight) EXPECT_EQ(w, 0.0f) << "a mask of 0 clears all three";
  // Gives the allies 50 on points that face (1000, -100, 51) within 45 degrees. From (200, 300)
  // the objective lies at about -27 degrees; that point faces 45, which makes a difference of
  // about 72, so it gets nothing. The height of 51 is that of a ground point after it is raised.
  RunCase("weights");
  for (int i = 0; i < sys.pointCount; ++i) {
    const spawn_point_t &p = sys.points[i];
    // Every point that faces it, of either list: all but (200, 300) at 45 and (300, 100) at 180.
    const bool facing = p.origin[0] != 200.0f && p.origin[0] != 300.0f;
    EXPECT_EQ(p.baseWeight[2], facing ? 50.0f : 0.0f) << p.origin[0];
    EXPECT_EQ(p.baseWeight[1], 0.0f) << "only the allies of the mask";
  }
}

// Builds the scores up so that the order is certain. With the weights alone, (0, 0) and (-300,
// -100) both have 50 and (200, 300) has 0; the influencer around the room's centre then breaks the
// tie in favour of (0, 0). The points must be added first, because the weights are stored in the
// listed points.
TEST_F(SpawnPoints, SortedPointsForATeamAndAPlayer) {
  RunCase("add both");
  RunCase("clear weights");
  RunCase("weights");
  RunCase("influence near");  // lifts the point in the air above the others
  RunCase("sorted allies");
  RunCase("sorted free");
  // A friend's influencer on the player lifts the point at (200, 300) for the team, not for him.
  RunCase("influence friend");
  const ScriptCase &team = cases_[Find("sorted allies")];
  // Calls Run, not RunCase, because the same script now has to give another order than the
  // table's. The new influencer is worth 100 and centred on the raised point at (200, 300, 51),
  // which beats the 50 of the base weights.
  EXPECT_EQ(Run(Find("sorted allies"), player_).first, "3|(200 300 16)|(0 0 60)|(-300 -100 16)") << team.name;
  RunCase("sorted allies for player");
  // The team array is indexed like the base weights, so 2 is the allies.
  EXPECT_EQ(g_spawnSystem.teams[2].lastScoredPlayer, 1);
  RunCase("sorted not player");
}

// The cases differ in one condition at a time: who is ignored, which team is asked about, which
// way the point faces, and which way the player looks. "visible" and "visible ignoring" run the
// same script; in the second, self is the player, who is then ignored, and nobody is left to see
// the point.
TEST_F(SpawnPoints, VisibilityOfAPoint) {
  gclient_t *client = player_->client;
  // State and team must be set before the first case: the player counts here as a playing member
  // of the axis, the team that most of the cases ask about.
  client->sess.sessionState = SESS_STATE_PLAYING;
  client->sess.sessionTeam = TEAM_AXIS;
  // The point tested is at (-300, 200), so the player is 200 units from it along x. An angle of 0
  // makes the point face him, and 180 makes it face away.
  const float there[3] = {-100.0f, 200.0f, 0.0f};
  G_SetOrigin(player_, there);
  // Moving an entity changes only its origin; linking puts it at the new place in the world that
  // traces and area queries look at.
  SV_LinkEntity(player_);
  RunCase("visible");  // the player stands in front of the point, in clear sight
  RunCase("visible ignoring");
  RunCase("visible other team");
  RunCase("hidden behind");  // the point faces away and the player looks away from it too
  // Index 1 is the yaw, so the player now looks along negative x, towards the point. "hidden
  // behind" and "seen behind" have the same script, and only this angle makes their results
  // differ.
  client->ps.viewangles[1] = 180.0f;
  RunCase("seen behind");  // facing the point, he sees it behind its back
}

// Follows one slot through its life: taken, disabled, enabled, given another mask, removed and
// taken again. "sphere missile" must come first, as it stores the slot number in level.inf, which
// the later cases use.
TEST_F(SpawnPoints, InfluencerSlots) {
  gentity *grenade = G_Spawn();
  // A missile is one of the kinds that can carry an influencer; the type must be set before the
  // case runs.
  grenade->s.eType = ET_MISSILE;
  RunCase("sphere missile", grenade);
  // Refers to the slot itself, not to a copy, so it shows each later change, including the removal
  // and the second use.
  const spawn_influencer_t &inf = g_spawnSystem.influencers[0];
  EXPECT_TRUE(inf.inUse);
  EXPECT_TRUE(inf.active);
  EXPECT_EQ(inf.type, 0);
  EXPECT_EQ(inf.radius, 10.0f);
  EXPECT_EQ(inf.score, -5.0f);
  EXPECT_EQ(inf.teamMask, 7) << "a mask of 0 means every team";
  EXPECT_EQ(inf.curve, 2);
  EXPECT_EQ(inf.expireTime, level.time + 1500) << "seconds become whole milliseconds";
  // The stored number is the entity's index plus one, which leaves 0 to mean that there is no
  // entity.
  EXPECT_EQ(inf.entity.number, grenade - g_entities + 1);
  RunCase("sphere short timeout");
  // 0.0005 seconds is half a millisecond and is cut to 0, the value that stands for no expiry.
  EXPECT_EQ(g_spawnSystem.influencers[1].expireTime, 0) << "a timeout under a millisecond is none";
  EXPECT_EQ(g_spawnSystem.influencers[1].teamMask, 3);
  EXPECT_EQ(g_spawnSystem.influencers[1].curve, 1);
  gentity *trigger = G_Spawn();
  trigger->s.eType = ET_GENERAL;
  // The script logs whether the result is defined, and expects 0: the call returns nothing and
  // raises no error.
  RunCase("sphere trigger", trigger);
  EXPECT_EQ(InfluencersInUse(), 2) << "an entity of another kind creates nothing";
  RunCase("cylinder influencer");
  const spawn_influencer_t &cylinder = g_spawnSystem.influencers[2];
  // The shape field is what marks this influencer as a cylinder.
  EXPECT_EQ(cylinder.shape, 1);
  EXPECT_EQ(cylinder.length, 64.0f);
  EXPECT_EQ(cylinder.radius, 16.0f);
  EXPECT_EQ(cylinder.teamMask, 6);
  EXPECT_EQ(cylinder.up[2], 1.0f);

  RunCase("disable");
  EXPECT_FALSE(inf.active);
  RunCase("enable");
  EXPECT_EQ(inf.active, 1) << "any non-zero enables";
  RunCase("mask");
  EXPECT_EQ(inf.teamMask, 4);
  // Shows that the slot is listed before the removal; without this, its absence afterwards would
  // prove nothing.
  ASSERT_TRUE(InSortedList(0));
  RunCase("remove");
  EXPECT_FALSE(inf.inUse);
  EXPECT_FALSE(InSortedList(0));
  EXPECT_EQ(inf.entity.number, 0) << "a freed slot lets go of its entity";
  // level.inf still holds 0, so the script asks for a slot that has just been freed and must get
  // the error.
  RunCase("remove again");
  // The slot is taken again, cleanly, by the next influencer.
  RunCase("sphere missile", grenade);
  EXPECT_TRUE(InSortedList(0));
  // The entity goes while its influencer still has its 1.5 seconds to run. The slot stays in use
  // and only the link to the entity is cleared, so a later entity at the same index does not
  // inherit it.
  G_FreeEntity(grenade);
  EXPECT_EQ(InfluencersInUse(), 3) << "one that has yet to expire stays where it was";
  EXPECT_EQ(g_spawnSystem.influencers[0].entity.number, 0);
}

// Runs one script, which asks for influencer type 3, on an entity that changes its kind each time.
// There are three outcomes: an actor gets the influencer, a player or script mover raises an
// error, and an item is passed over without one.
TEST_F(SpawnPoints, InfluencerEntityKinds) {
  struct {
    const char *name;
    int eType;
    const char *error;
  } const kinds[] = {
      {"sphere dog on player", ET_PLAYER, "USAGE: addsphereinfluencer type DOG can only be called on dogs\n"},
      {"sphere dog on player", ET_ACTOR, ""},
      {"sphere dog on player", ET_SCRIPTMOVER, "USAGE: addsphereinfluencer type DOG can only be called on dogs\n"},
      {"sphere dog on player", ET_ITEM, ""},  // not a kind that carries influencers: nothing, silently
  };
  gentity *ent = G_Spawn();
  int created = 0;
  for (const auto &k : kinds) {
    ent->s.eType = k.eType;
    // Taken afresh in each round, because the actor's influencer stays in its slot for the rounds
    // after it.
    const int before = InfluencersInUse();
    // Uses Run because the table lists the error for this case, while here the expected error
    // depends on the kind.
    const auto [logged, error] = Run(Find(k.name), ent);
    EXPECT_EQ(error, k.error) << k.eType;
    created += InfluencersInUse() - before;
  }
  EXPECT_EQ(created, 1) << "only the actor";
}

// The built-in has no result, so the dvar it sets is read instead. Both values are tried in turn,
// so a switch that could only be turned on would fail.
TEST_F(SpawnPoints, DebugSideSwitch) {
  RunCase("side switch");
  EXPECT_TRUE(Dvar_GetBoolByName("spawnsystem_debug_sideswitched"));
  RunCase("side switch off");
  EXPECT_FALSE(Dvar_GetBoolByName("spawnsystem_debug_sideswitched"));
}

// Tries a point above the floor and one inside a wall. Placing reports a blocked point by printing
// a warning, not by a script error, so the printed text is captured, and RunCase expects an empty
// error for both.
TEST_F(SpawnPoints, PlacingPointsOnTheGround) {
  gentity *floating = SpawnAt(0.0f, 0.0f);
  ASSERT_NE(floating, nullptr);
  // The flag is cleared first, so that finding it set afterwards shows that placing the point did
  // it.
  g_entities[ENTITY_WORLD].flags &= ~FL_GROUND_REFERENCED;
  {
    // Kept in its own block so that this capture has ended before the one for the wall begins.
    PrintCapture capture;
    RunCase("place", floating);
    EXPECT_EQ(capture.Text().find("in solid"), std::string::npos);
  }
  // The point starts at height 60; the tolerance allows for the small gap that a trace leaves
  // above a surface.
  EXPECT_NEAR(floating->currentOrigin[2], 0.0f, 0.2f) << "dropped onto the floor";
  EXPECT_EQ(floating->currentOrigin[0], 0.0f);
  // The entity's position is held twice, as its current origin and as the base of its trajectory.
  // Both must move together, and the trajectory must be stationary, or the point would not stay
  // where it was put.
  EXPECT_EQ(floating->s.lerp.pos.trBase[2], floating->currentOrigin[2]);
  EXPECT_EQ(floating->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(floating->s.groundEntityNum, ENTITY_WORLD);
  EXPECT_TRUE(g_entities[ENTITY_WORLD].flags & FL_GROUND_REFERENCED);

  gentity *wall = SpawnAt(505.0f, 0.0f);
  ASSERT_NE(wall, nullptr);
  PrintCapture capture;
  RunCase("place", wall);
  // Looks for the whole warning, with the entity's index and its origin at height 16, but only as
  // part of the captured text, as other lines may be printed too.
  EXPECT_NE(capture.Text().find(va("WARNING: Spawn point entity %i is in solid at (505, 0, 16)\n",
                                   static_cast<int>(wall - g_entities))),
            std::string::npos)
      << capture.Text();
}

}  // namespace
