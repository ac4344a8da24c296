// Animation queries, tags, parts, local coordinates, aiming points and primary lights through the
// interpreter, on project-made content: a tree file and animations with notetracks and root motion,
// a rigged script_model and a primary light of the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/model_fixture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "modelwriter/modelwriter.h"
#include "script/script_public.h"

namespace {

using fixtures::ScriptCase;

constexpr float kPi = 3.14159265f;

// ---- animations -------------------------------------------------------------------------------

const char kTree[] = R"(p44_walk
p44_turn
p44_still
p44_norate
p44_blend
{
	p44_left
	p44_right
}
)";

// Every entry the cases name, so that the tree keeps them all.
const char kAnimScript[] = R"(
#using_animtree( "p44" );
anims() { return list7( %p44_walk, %p44_turn, %p44_still, %p44_norate, %p44_blend, %p44_left, %p44_right ); }
list7( a, b, c, d, e, f, g ) { r = []; r[ 0 ] = a; r[ 1 ] = b; r[ 2 ] = c; r[ 3 ] = d; r[ 4 ] = e; r[ 5 ] = f; r[ 6 ] = g; return r; }
)";

// A row holds the case's name, the script it runs, the values it logs joined by '|', and the
// script error it must raise, empty when it must raise none. Floats are logged with a trailing f
// and ints without, so 1f and 1 are different results. Values with no exact decimal form are
// scaled by 1000 and rounded in the script, so a notetrack time of 0.3333 is logged as 333. In the
// row for a start time of no number, squaring 1e6 three times gives 1e12, 1e24 and 1e48, and the
// last is past the range of a float and becomes infinity.
const ScriptCase kAnimCases[] = {
    {"length", "log( getanimlength( %p44_walk ) ); log( getanimlength( %p44_still ) );", "1f|0.1f", ""},
    {"length without a rate", "log( getanimlength( %p44_norate ) );", "0f", ""},
    {"length of a blend", "getanimlength( %p44_blend );", "", "non-primitive animation has no concept of length"},
    {"length of an int", "getanimlength( 5 );", "", "type int is not an anim"},
    {"has notetrack",
     "log( animhasnotetrack( %p44_walk, \"footstep\" ) ); log( animhasnotetrack( %p44_walk, \"nosuch\" ) ); "
     "log( animhasnotetrack( %p44_blend, \"footstep\" ) );",
     "1|0|0", ""},
    {"notetrack times",
     "t = getnotetracktimes( %p44_walk, \"footstep\" ); log( t.size ); log( int( t[ 0 ] * 1000 + 0.5 ) ); "
     "log( int( t[ 1 ] * 1000 + 0.5 ) ); log( getnotetracktimes( %p44_walk, \"nosuch\" ).size );",
     "2|333|667|0", ""},
    {"find",
     "log( getanimlength( findanimbyname( \"p44\", \"p44_walk\" ) ) ); log( isdefined( findanimbyname( \"p44\", \"\" ) ) ); "
     "log( isdefined( findanimbyname( \"\", \"p44_walk\" ) ) );",
     "1f|0|0", ""},
    {"find another case", "findanimbyname( \"p44\", \"P44_WALK\" );", "",
     "Couldn't find anim P44_WALK in animtree p44\n"},
    {"find another tree case", "findanimbyname( \"P44\", \"p44_walk\" );", "", "Couldn't find animtree P44\n"},
    {"find missing", "findanimbyname( \"p44\", \"p44_run\" );", "", "Couldn't find anim p44_run in animtree p44\n"},
    {"loaded",
     "a = getatrloaded(); found = 0; for ( i = 0; i < a.size; i++ ) if ( a[ i ] == \"p44\" ) found++; log( found );",
     "1", ""},
    {"move delta",
     "log( getmovedelta( %p44_walk ) ); log( getmovedelta( %p44_walk, 0, 1 ) ); log( getmovedelta( %p44_walk, 0.5 ) ); "
     "log( getmovedelta( %p44_still ) );",
     "(100 0 0)|(100 0 0)|(50 0 0)|(0 0 0)", ""},
    {"move delta end", "getmovedelta( %p44_walk, 0, 1.5 );", "", "end time must be between 0 and 1"},
    {"move delta start", "getmovedelta( %p44_walk, -0.5 );", "", "start time must be between 0 and 1"},
    // Infinity less itself is no number, which lies between no two times.
    {"move delta start of no number",
     "b = 1000000.0; b = b * b; b = b * b; b = b * b; getmovedelta( %p44_walk, b - b );", "",
     "start time must be between 0 and 1"},
    {"angle delta",
     "log( int( getangledelta( %p44_turn ) + 0.5 ) ); log( int( getangledelta( %p44_turn, 0, 0.5 ) + 0.5 ) ); "
     "log( getangledelta( %p44_still ) );",
     "90|45|0f", ""},
};

int16_t HalfSin(float degrees) { return static_cast<int16_t>(std::lround(std::sin(degrees * kPi / 360) * 32767)); }

// The archive path is xanim/ and the bare name without an extension. The name has to match the
// entry in kTree, since the tree refers to its animations by name.
vkfixture::ZipMember AnimMember(const std::string &name, const modelwriter::Anim &anim) {
  const modelwriter::Bytes bytes = modelwriter::WriteXAnimFile(anim);
  return {"xanim/" + name, std::string(bytes.begin(), bytes.end())};
}

// Builds the tree file and one animation file for each leaf of kTree. p44_blend gets no file,
// because it is a node that only groups p44_left and p44_right, and the cases rely on that: its
// length is an error and it has no notetracks.
std::vector<vkfixture::ZipMember> AnimContent() {
  std::vector<vkfixture::ZipMember> members = {{"animtrees/p44.atr", kTree}};
  // 30 frames after the first at 30 per second: one second, two footsteps, 100 units along x.
  modelwriter::Anim walk;
  // The length comes from the intervals, not the frames: 31 frames make 30 intervals, which last
  // one second at 30 per second. With 30 frames the expected 1f and the footstep times would all
  // shift.
  walk.frameCount = 31;
  walk.delta = true;
  // Notetracks are placed by frame, while scripts read them as fractions of the animation: 10 / 30
  // and 20 / 30 give the 333 and 667 the notetrack case expects.
  walk.notetracks = {{"footstep", 10}, {"footstep", 20}, {"land", 30}};
  walk.deltaTrans.count = 31;
  walk.deltaTrans.small = false;
  // The size is the distance one key step stands for, so key k lies at k * 100 / 30 units: key 30
  // at 100 and key 15 at 50, the value expected for a delta from 0.5 to the end. The y and z keys
  // are all 0, so their size of 1 moves nothing.
  walk.deltaTrans.size = {100.0f / 30.0f, 1, 1};
  for (int k = 0; k < 31; ++k) walk.deltaTrans.keys.push_back({static_cast<uint16_t>(k), 0, 0});
  members.push_back(AnimMember("p44_walk", walk));
  // A quarter turn about z over the animation.
  modelwriter::Anim turn;
  turn.frameCount = 11;
  turn.delta = true;
  // Ten equal steps of 9 degrees: key 5, at half the time, is 45 degrees and key 10 is 90,
  // matching the two angle deltas in kAnimCases. The rotation sits in the third component, which
  // is the z axis.
  for (int k = 0; k < 11; ++k) turn.deltaRot.keys.push_back({0, 0, HalfSin(90.0f * k / 10)});
  members.push_back(AnimMember("p44_turn", turn));
  modelwriter::Anim still;
  // Three intervals at 30 per second give the expected length of 0.1f. Having no delta track, it
  // must also report zero movement and zero turn.
  still.frameCount = 4;
  members.push_back(AnimMember("p44_still", still));
  modelwriter::Anim norate;
  // A rate of 0 leaves nothing to divide the frames by; the length is expected to be 0f, not an
  // infinity or an error.
  norate.fps = 0;
  members.push_back(AnimMember("p44_norate", norate));
  // The blend's two children reuse the still animation, because no case reads their contents; they
  // are there so that the names in the tree and in kAnimScript have animations behind them.
  members.push_back(AnimMember("p44_left", still));
  members.push_back(AnimMember("p44_right", still));
  return members;
}

class AnimQueries : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // A running server builds the game scripts' trees (into its own list).
    StartWithCases({std::begin(kAnimCases), std::end(kAnimCases)}, kAnimScript, AnimContent(),
                   [] { Dvar_SetBoolByName("sv_running", true); });
  }
  // The dvar is a global that outlives the fixture, so it is put back to false, after the base
  // class has finished its own teardown, to keep later tests from starting with it on.
  void TearDown() override {
    ScriptCaseTest::TearDown();
    Dvar_SetBoolByName("sv_running", false);
  }
};

TEST_F(AnimQueries, EveryCaseGivesItsResultsAndError) {
  // These cases only query animations and leave no state behind, so none depends on the one before
  // it.
  RunAll(player_, [] {});
}

// ---- tags, parts and lights ---------------------------------------------------------------------

const ScriptCase kTagCases[] = {
    {"tag origin",
     "e = getent( \"rigged\", \"targetname\" ); log( e gettagorigin( \"j_hip\" ) ); "
     "log( e gettagorigin( \"J_HIP\" ) );",
     "(100 0 10)|(100 0 10)", ""},
    {"knee",
     "e = getent( \"rigged\", \"targetname\" ); log( e gettagorigin( \"j_knee\" ) ); "
     "log( e gettagangles( \"j_knee\" ) );",
     "", ""},  // compared with a tolerance below
    {"tag missing", "getent( \"rigged\", \"targetname\" ) gettagorigin( \"nosuch\" );", "",
     "tag 'nosuch' does not exist in model 'p44rig' (or any attached submodels)"},
    {"tag long",
     "s = \"\"; for ( i = 0; i < 1100; i++ ) s = s + \"x\"; getent( \"rigged\", \"targetname\" ) gettagorigin( s );",
     "", ""},  // compared below
    {"tag without model", "getent( \"door\", \"targetname\" ) gettagorigin( \"tag_origin\" );", "",
     "entity has no model defined (classname 'script_brushmodel')"},
    {"move rigged",
     "e = getent( \"rigged\", \"targetname\" ); e.origin = ( 200, 0, 0 ); log( e gettagorigin( \"j_hip\" ) );",
     "(200 0 10)", ""},
    {"parts",
     "log( getnumparts( \"p44rig\" ) ); log( getpartname( \"p44rig\", 0 ) ); log( getpartname( \"p44rig\", 2 ) );",
     "3|tag_origin|j_knee", ""},
    {"part out of range", "getpartname( \"p44rig\", 3 );", "", "index out of range (0 - 2)"},
    {"part negative", "getpartname( \"p44rig\", -1 );", "", "index out of range (0 - 2)"},
    {"local to world",
     "e = getent( \"rigged\", \"targetname\" ); log( e localtoworldcoords( ( 10, 0, 0 ) ) ); "
     "log( e localtoworldcoords( ( 0, 10, 5 ) ) );",
     "", ""},
    {"shoot at", "log( self getshootatpos() ); log( getent( \"rigged\", \"targetname\" ) getshootatpos() );", "", ""},
    {"not a turret", "getent( \"rigged\", \"targetname\" ) setrightarc( 10 );", "", "entity is not a turret"},
    {"not a spawner", "getent( \"rigged\", \"targetname\" ) spawnactor();", "",
     "dospawn can only be called on actor spawners\nattempted to call dospawn on entity with name 'rigged' of type "
     "'script_model' at (100 0 0)\n"},
    {"light missing", "log( isdefined( getent( \"badlamp\", \"targetname\" ) ) );", "0", ""},
    {"not a light", "getent( \"rigged\", \"targetname\" ) getlightcolor();", "",
     "Function can only be called on a 'light' entity; actual classname is 'script_model'\n"},
    {"light colour",
     "l = getent( \"lamp\", \"targetname\" ); log( l getlightcolor() ); l setlightcolor( ( 0, 1, 2 ) ); "
     "log( l getlightcolor() ); log( l getlightexponent() );",
     "(1 0 0)|(0 1 1)|0", ""},
    {"light intensity",
     "l = getent( \"lamp\", \"targetname\" ); log( l getlightintensity() ); l setlightintensity( -0.0005 ); "
     "log( l getlightintensity() ); l setlightintensity( 3 ); log( l getlightintensity() ); l setlightintensity( -1 );",
     "2f|0f|3f", "intensity must be >= 0"},
    {"light radius",
     "l = getent( \"lamp\", \"targetname\" ); log( l getlightradius() ); l setlightradius( 300 ); "
     "log( l getlightradius() ); l setlightradius( 0 ); log( l getlightradius() ); l setlightradius( 600 );",
     "300f|300f|0f", "radius must be less than the bsp radius (300)"},
    {"light radius negative", "getent( \"lamp\", \"targetname\" ) setlightradius( -5 );", "", "radius must be >= 0"},
    {"fov too wide", "getent( \"lamp\", \"targetname\" ) setlightfovrange( 130 );", "",
     "outer fov must be in the range of 1 to 120"},
    {"fov too narrow", "getent( \"lamp\", \"targetname\" ) setlightfovrange( 0.5 );", "",
     "outer fov must be in the range of 1 to 120"},
    {"fov wider than compiled", "getent( \"lamp\", \"targetname\" ) setlightfovrange( 100 );", "",
     "outer fov cannot be larger than the fov when the map was compiled"},
    {"fov sixty",
     "l = getent( \"lamp\", \"targetname\" ); l setlightfovrange( 60 ); log( int( l getlightfovouter() * 1000 + 0.5 ) ); "
     "log( int( l getlightfovinner() * 1000 + 0.5 ) );",
     "1047|1047", ""},
    {"fov with inner",
     "l = getent( \"lamp\", \"targetname\" ); l setlightfovrange( 80, 20 ); "
     "log( int( l getlightfovouter() * 1000 + 0.5 ) ); log( int( l getlightfovinner() * 1000 + 0.5 ) );",
     "1396|349", ""},
    {"fov inner too wide", "getent( \"lamp\", \"targetname\" ) setlightfovrange( 80, 90 );", "",
     "inner fov must be in the range of 0 to outer fov"},
    {"fov no number", "getent( \"lamp\", \"targetname\" ) setlightfovrange( sqrt( -1 ) );", "",
     "outer fov must be in the range of 1 to 120"},
    {"fov inner no number", "getent( \"lamp\", \"targetname\" ) setlightfovrange( 80, sqrt( -1 ) );", "",
     "inner fov must be in the range of 0 to outer fov"},
    {"colour no number",
     "l = getent( \"lamp\", \"targetname\" ); l setlightcolor( ( sqrt( -1 ), 1, 0 ) ); log( l getlightcolor() );",
     "(0 1 0)", ""},
    {"exponent",
     "l = getent( \"lamp\", \"targetname\" ); l setlightexponent( 50 ); log( l getlightexponent() ); "
     "l setlightexponent( 101 );",
     "50", "exponent must be in the range from 0 to 100"},
};

// Adds a rigged model, a lamp and a lamp with an unusable light number to the common start room.
// Much of kTagCases is worked out from the numbers here, so a change to an origin, angle, radius
// or cone has to be followed there and in the tests below.
mapwriter::MapDescription LitRoom() {
  mapwriter::MapDescription d = fixtures::GameStartRoom();
  // The yaw of 90 turns the entity's x axis onto world y, which makes a mixed-up axis visible: the
  // local point (10, 0, 0) comes out at (100, 10, 0). The hip lies straight above the origin, so
  // the yaw leaves it at (100, 0, 10).
  d.entities.push_back({{{"classname", "script_model"},
                         {"model", "p44rig"},
                         {"targetname", "rigged"},
                         {"origin", "100 0 0"},
                         {"angles", "0 90 0"}}});
  d.entities.push_back({{{"classname", "light"}, {"pl#", "2"}, {"spawnflags", "16"}, {"targetname", "lamp"}}});
  // No light of the map has the number 9, so no entity may come of this; the case "light missing"
  // looks for it and expects undefined.
  d.entities.push_back({{{"classname", "light"}, {"pl#", "9"}, {"spawnflags", "16"}, {"targetname", "badlamp"}}});
  mapwriter::PrimaryLight light;
  // A component above 1 shows how colour and intensity are separated: scripts read the colour as
  // (1 0 0) and the intensity as 2.
  light.colour = {2, 0, 0};
  light.origin = {0, 0, 200};
  light.direction = {0, 0, 1};
  // The radius compiled into the map is also the ceiling for setlightradius, so 300 is accepted
  // again and 600 refused.
  light.radius = 300;
  // The cosine is of half the cone's angle. This limits setlightfovrange: 80 fits within 90, while
  // 100 is within the general range of 1 to 120 but still refused.
  light.outerCos = std::cos(45.0f * kPi / 180.0f);  // a 90-degree cone
  light.innerCos = std::cos(30.0f * kPi / 180.0f);
  light.name = "lamp";
  d.lights.push_back(light);
  return d;
}

std::vector<vkfixture::ZipMember> RigContent() {
  std::vector<vkfixture::ZipMember> members;
  for (const auto &[path, bytes] : modelwriter::ModelFiles("p44rig", fixtures::ThreeBoneRig("p44rig")))
    members.push_back({path, std::string(bytes.begin(), bytes.end())});
  return members;
}

class TagsAndLights : public fixtures::ScriptCaseTest {
 protected:
  // The map has to be replaced before StartWithCases, and the entities can be looked up only after
  // it, once the map's entities have been spawned.
  void SetUp() override {
    ScriptCaseTest::SetUp();
    map_ = LitRoom();
    StartWithCases({std::begin(kTagCases), std::end(kTagCases)}, "", RigContent(), [] {
      if (!Dvar_FindVar("g_client_side_lights"))
        Dvar_RegisterBool("g_client_side_lights", true, DVAR_NOFLAG, "Server-side primary lights");
      // Set even when the dvar was found, since an existing one may hold false.
      Dvar_SetBoolByName("g_client_side_lights", true);
    });
    rigged_ = Named("rigged");
    lamp_ = Named("lamp");
  }
  // Returns the first entity in use with this targetname, or null when there is none. A targetname
  // is a string id in which 0 means no name, so it is tested before being turned into text. The
  // pointer leads into g_entities itself, so tests can change the live entity through it.
  static gentity *Named(const char *name) {
    for (gentity &ent : g_entities)
      if (ent.inuse && ent.targetname && !strcmp(Scr_StringIdToText(ent.targetname, SCRIPTINSTANCE_SERVER), name))
        return &ent;
    return nullptr;
  }
  // Reads count vectors from logged text such as "(100 20 10)|(90 0 5)" into out, which needs room
  // for that many rows. The results go through a parameter because ASSERT_EQ can be used only in a
  // function that returns void.
  static void Vectors(const std::string &text, float (*out)[3], int count) {
    int read = 0;
    const char *p = text.c_str();
    for (int i = 0; i < count; ++i) {
      // sscanf writes %n only once the closing bracket has matched, and does not count it in its
      // result. Starting from 0 keeps p in place on malformed text, so the following reads fail
      // too and the count at the end shows it.
      int used = 0;
      read += sscanf(p, "(%f %f %f)%n", &out[i][0], &out[i][1], &out[i][2], &used) == 3 ? 1 : 0;
      p += used;
      if (*p == '|') ++p;
    }
    ASSERT_EQ(read, count) << text;
  }
  // The first string is what the script logged, the second its error.
  std::pair<std::string, std::string> RunCase(const char *name) { return Run(Find(name), player_); }
  gentity *rigged_ = nullptr;
  gentity *lamp_ = nullptr;
};

TEST_F(TagsAndLights, EveryCaseGivesItsResultsAndError) {
  const float home[3] = {100, 0, 0};
  // The cases share one server and run in table order, and the lamp keeps what they set. "light
  // colour", for one, expects the map's own (1 0 0) first, so it must come before any other case
  // that sets the colour.
  for (size_t i = 0; i < cases_.size(); ++i) {
    const ScriptCase &c = cases_[i];
    // Those compared with a tolerance are checked on their own.
    if (!strcmp(c.name, "knee") || !strcmp(c.name, "local to world") || !strcmp(c.name, "shoot at") ||
        !strcmp(c.name, "tag long"))
      continue;
    const auto [logged, error] = Run(i, player_);
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // "move rigged" leaves the entity at x = 200, while later cases expect it at its start; the
    // error of "not a spawner" even contains (100 0 0).
    G_SetOrigin(rigged_, home);
  }
}

// A script's long tag name shows its first 512 characters: the whole one overran the formatting
// buffer, which dropped the server instead of raising the script error.
TEST_F(TagsAndLights, ALongMissingTagIsAScriptError) {
  EXPECT_EQ(RunCase("tag long").second,
            "tag '" + std::string(512, 'x') + "' does not exist in model 'p44rig' (or any attached submodels)");
}

TEST_F(TagsAndLights, TheMapsPrimaryLightBecomesALightEntity) {
  // An assertion and not an expectation, because the lines below dereference the pointer.
  ASSERT_TRUE(lamp_);
  EXPECT_EQ(lamp_->s.eType, ET_PRIMARY_LIGHT);
  EXPECT_EQ(lamp_->s.index, 2);
  // The light entity in LitRoom has no origin key, so the height of 200 can only come from the
  // map's light. The bounds below likewise come from its radius.
  EXPECT_EQ(lamp_->currentOrigin[2], 200.0f);
  EXPECT_EQ(lamp_->maxs[0], 300.0f);
  EXPECT_TRUE(lamp_->linked);
  EXPECT_NEAR(lamp_->s.lerp.u.primaryLight.cosHalfFovOuter, std::cos(45.0f * kPi / 180.0f), 1e-6f);
}

TEST_F(TagsAndLights, AFailedLightSetterChangesNothing) {
  const auto before = lamp_->s.lerp.u.primaryLight;
  // The outer angle of 80 is valid here and only the inner 90 is wrong, so a setter that stored
  // the outer angle before checking the inner one would be caught by the comparison at the end.
  EXPECT_NE(RunCase("fov inner too wide").second, "");
  EXPECT_NE(RunCase("fov wider than compiled").second, "");
  EXPECT_NE(RunCase("light radius negative").second, "");
  // An angle that is no number is refused as one out of range, before it reaches the clients.
  EXPECT_NE(RunCase("fov no number").second, "");
  // Again a valid outer angle of 80 precedes the bad inner one. Every comparison with a value that
  // is no number is false, so a check that only asks whether it is too small or too large would
  // let it through.
  EXPECT_NE(RunCase("fov inner no number").second, "");
  EXPECT_EQ(memcmp(&before, &lamp_->s.lerp.u.primaryLight, sizeof(before)), 0);
}

TEST_F(TagsAndLights, KneeAnglesLocalPointsAndAimingPoints) {
  float v[2][3];
  Vectors(RunCase("knee").first, v, 2);
  EXPECT_NEAR(v[0][0], 100.0f, 1e-3f);
  // The knee is 20 units from the hip along the model's x axis, which the entity's yaw turns onto
  // world y.
  EXPECT_NEAR(v[0][1], 20.0f, 1e-3f);
  EXPECT_NEAR(v[0][2], 10.0f, 1e-3f);
  // Yaws of 180 and -180 are the same direction and rounding may give either, hence the absolute
  // value.
  EXPECT_NEAR(std::fabs(v[1][1]), 180.0f, 1e-2f) << "the knee's quarter turn on the entity's";
  Vectors(RunCase("local to world").first, v, 2);
  // With a yaw of 90, local (x, y, z) becomes (100 - y, x, z): (10, 0, 0) gives (100, 10, 0), and
  // (0, 10, 5) gives (90, 0, 5).
  const float expected[2][3] = {{100, 10, 0}, {90, 0, 5}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[i][j], expected[i][j], 1e-3f) << i << j;
  Vectors(RunCase("shoot at").first, v, 2);
  float eye[3], centre[3];
  // The expected points are taken from the game's own functions, so the test holds whatever the
  // player's position and the model's bounds: a player aims at the view origin, another entity at
  // its centroid.
  G_GetPlayerViewOrigin(&player_->client->ps, eye);
  G_EntityCentroid(rigged_, centre);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(v[0][j], eye[j], 1e-3f);
    EXPECT_NEAR(v[1][j], centre[j], 1e-3f);
  }
}

TEST_F(TagsAndLights, TheTagMatrixIsComputedOncePerEntityTagAndFrame) {
  // The counter keeps running, so the test compares differences from a starting value and not
  // absolute counts.
  const int before = GScr_TagMatrixComputations();
  EXPECT_EQ(RunCase("tag origin").second, "");  // asks twice, "J_HIP" being "j_hip"
  EXPECT_EQ(GScr_TagMatrixComputations(), before + 1);
  EXPECT_EQ(RunCase("tag origin").second, "");
  // The second run is in the same frame with the entity unchanged, so neither of its two requests
  // may compute the matrix again.
  EXPECT_EQ(GScr_TagMatrixComputations(), before + 1);
  // Whatever changes the matrix within the frame makes it be computed again: a move, new
  // attachments, the slot freed and used again.
  EXPECT_EQ(RunCase("move rigged").first, "(200 0 10)");
  EXPECT_EQ(GScr_TagMatrixComputations(), before + 2);
  const float home[3] = {100, 0, 0};
  G_SetOrigin(rigged_, home);
  EXPECT_EQ(RunCase("tag origin").first, "(100 0 10)|(100 0 10)");
  // Taken after a run at the home position, so that the matrix is already stored and each later
  // increase belongs to the one change made just before it.
  const int moved = GScr_TagMatrixComputations();
  // Only the tag name changes and no model is attached, so the hip stays where it was; the counter
  // alone shows that the stored matrix was discarded.
  rigged_->attachTagNames[0] = scr_const.tag_origin;
  EXPECT_EQ(RunCase("tag origin").first, "(100 0 10)|(100 0 10)");
  EXPECT_EQ(GScr_TagMatrixComputations(), moved + 1);
  // Stands in for the slot being freed and used again. Everything else about the entity is the
  // same, so the use count alone must make the stored matrix stale.
  ++rigged_->useCount;
  EXPECT_EQ(RunCase("tag origin").first, "(100 0 10)|(100 0 10)");
  EXPECT_EQ(GScr_TagMatrixComputations(), moved + 2);
  // A new frame computes it afresh.
  level.time += 50;
  EXPECT_EQ(RunCase("tag origin").second, "");
  EXPECT_EQ(GScr_TagMatrixComputations(), moved + 3);
}

TEST_F(TagsAndLights, TheDeveloperRowIsBound) { EXPECT_FALSE(GScr_IsBuiltinPlaceholder("getentnum", true)); }

}  // namespace
