// The math, vector, random and string built-ins through the interpreter: results, the stated
// edge cases and every error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

using fixtures::ScriptCase;

// Runs script bodies through the interpreter and compares the values they log, joined by '|', and
// the error that ends them. Floats are logged with a trailing f and vectors in parentheses, so a
// row also pins the result's type: int( 7 ) gives 7 but abs( -3 ) gives 3f. Values logged before a
// failing call still count, as in "randomfloatrange equal", which logs 2f and then fails. The rows
// "axes", "combine" and "draws" carry no expected log; the loop over the table passes them by, and
// two separate tests work out or parse their results.
const ScriptCase kCases[] = {
    {"randomint one", "for ( i = 0; i < 20; i++ ) if ( randomint( 1 ) != 0 ) log( \"not zero\" );", "", ""},
    {"randomint zero", "randomint( 0 );", "", "RandomInt parm must be positive integer.\n"},
    {"randomintrange equal", "randomintrange( 5, 5 );", "", "RandomIntRange range must be positive integer.\n"},
    // A range wider than the int's stays within its ends.
    {"randomintrange wide",
     "for ( i = 0; i < 50; i++ ) { r = randomintrange( -2000000000, 2000000000 ); "
     "if ( r < -2000000000 || r >= 2000000000 ) log( r ); }",
     "", ""},
    {"randomfloatrange equal", "log( randomfloatrange( 2, 2 ) ); randomfloatrange( 3, 2 );", "2f",
     "Scr_RandomFloatRange range must be positive float.\n"},
    {"trig",
     "log( sin( 90 ) ); log( cos( 0 ) ); log( int( tan( 45 ) * 1000 + 0.5 ) ); log( asin( 1 ) ); log( atan( 1 ) );",
     "1f|1f|1000|90f|45f", ""},
    {"asin range", "asin( 1.5 );", "", "1.5 out of range"},
    {"acos range", "acos( -2 );", "", "-2 out of range"},
    {"int", "log( int( \"42abc\" ) ); log( int( -2.7 ) ); log( int( 7 ) ); log( int( \"x\" ) ); int( ( 1, 2, 3 ) );",
     "42|-2|7|0", "cannot cast vector to int"},
    // Floats past the int range are held at its ends.
    {"int range", "log( int( 100000.0 * 100000.0 ) ); log( int( -100000.0 * 100000.0 ) );", "2147483647|-2147483648",
     ""},
    {"int missing", "int();", "", "parameter 1 does not exist"},
    {"rounding",
     "log( floor( -1.5 ) ); log( ceil( 1.2 ) ); log( abs( -3 ) ); log( sqrt( 16 ) ); log( min( 2, 1 ) ); "
     "log( max( 2, 1 ) );",
     "-2f|2f|3f|4f|1f|2f", ""},
    {"distances",
     "log( distance( ( 0, 0, 0 ), ( 3, 4, 12 ) ) ); log( distance2d( ( 0, 0, 0 ), ( 3, 4, 12 ) ) ); "
     "log( distancesquared( ( 1, 0, 0 ), ( 0, 0, 0 ) ) ); log( length( ( 0, 3, 4 ) ) ); "
     "log( lengthsquared( ( 0, 3, 4 ) ) );",
     "13f|5f|1f|5f|25f", ""},
    {"closer",
     "log( closer( ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 2, 0 ) ) ); log( closer( ( 0, 0, 0 ), ( 1, 0, 0 ), ( 0, 1, 0 ) ) );",
     "1|0", ""},
    {"vectors",
     "log( vectordot( ( 1, 2, 3 ), ( 4, 5, 6 ) ) ); log( vectorcross( ( 1, 0, 0 ), ( 0, 1, 0 ) ) ); "
     "log( vectornormalize( ( 0, 0, 5 ) ) ); log( vectornormalize( ( 0, 0, 0 ) ) ); "
     "log( vectorlerp( ( 0, 0, 0 ), ( 10, 0, 0 ), 0.25 ) );",
     "32f|(0 0 1)|(0 0 1)|(0 0 0)|(2.5 0 0)", ""},
    {"normalize count", "vectornormalize( ( 1, 0, 0 ), 2 );", "", "wrong number of arguments to vectornormalize!"},
    {"angles count", "vectortoangles();", "", "wrong number of arguments to vectortoangle!"},
    {"lerp count", "vectorlerp( ( 1, 0, 0 ), ( 1, 0, 0 ) );", "", "wrong number of arguments to vectorlerp"},
    {"line",
     "log( vectorfromlinetopoint( ( 0, 0, 0 ), ( 10, 0, 0 ), ( 5, 3, 0 ) ) ); "
     "vectorfromlinetopoint( ( 1, 1, 1 ), ( 1, 1, 1 ), ( 0, 0, 0 ) );",
     "(0 3 0)", "The two points on the line must be different from each other"},
    {"segment",
     "log( pointonsegmentnearesttopoint( ( 0, 0, 0 ), ( 10, 0, 0 ), ( -5, 3, 0 ) ) ); "
     "log( pointonsegmentnearesttopoint( ( 0, 0, 0 ), ( 10, 0, 0 ), ( 15, 3, 0 ) ) ); "
     "log( pointonsegmentnearesttopoint( ( 0, 0, 0 ), ( 10, 0, 0 ), ( 4, 3, 0 ) ) ); "
     "pointonsegmentnearesttopoint( ( 0, 0, 0 ), ( 0, 0, 0 ), ( 4, 3, 0 ) );",
     "(0 0 0)|(10 0 0)|(4 0 0)", "Line segment must not have zero length"},
    {"axes",
     "log( anglestoforward( ( 0, 90, 0 ) ) ); log( anglestoup( ( 0, 0, 0 ) ) ); log( anglestoright( ( 0, 0, 0 ) ) );",
     "", ""},  // compared below with tolerance
    {"clamps",
     "log( angleclamp180( 190 ) ); log( angleclamp180( 180 ) ); log( absangleclamp180( -90 ) ); "
     "log( angleclamp180( -190 ) );",
     "-170f|180f|90f|170f", ""},
    {"combine", "log( combineangles( ( 0, 30, 0 ), ( 0, 45, 0 ) ) );", "", ""},
    {"substr",
     "log( issubstr( \"abcde\", \"cd\" ) ); log( issubstr( \"abcde\", \"\" ) ); log( issubstr( \"abc\", \"x\" ) ); "
     "log( getsubstr( \"abcde\", 2 ) ); log( getsubstr( \"abcde\", 1, 3 ) ); log( getsubstr( \"abcde\", -3, 2 ) ); "
     "log( getsubstr( \"abcde\", 9 ) ); log( getsubstr( \"abcde\", 3, 1 ) );",
     "1|1|0|cde|bc|ab||", ""},
    {"tolower", "log( tolower( \"MiXeD 12_\" ) );", "mixed 12_", ""},
    {"draws", "log( randomint( 1000 ) ); log( randomintrange( 10, 20 ) ); log( randomfloat( 2 ) );", "", ""},
    {"strtok",
     "t = strtok( \"red,,blue,\", \",\" ); log( t.size ); log( t[ 0 ] ); log( t[ 1 ] ); "
     "log( strtok( \"\", \",\" ).size ); log( strtok( \"a b;c\", \" ;\" ).size );",
     "2|red|blue|0|3", ""},
};

// Loads the whole table before each test, so a test can run any row by its index or look it up by
// name with Find.
class MathAndStrings : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // Keeps the table's order, which lets the loop below use one index for both cases_ and Run.
    StartWithCases({std::begin(kCases), std::end(kCases)});
  }
};

TEST_F(MathAndStrings, EveryCaseGivesItsResultsAndError) {
  // Cases whose vectors are compared with a tolerance are checked on their own below.
  for (size_t i = 0; i < cases_.size(); ++i) {
    const ScriptCase &c = cases_[i];
    // These three do log values, so comparing them with their empty expected text would fail. A
    // new row that needs a tolerance or a seed must be added here and given its own check.
    if (!strcmp(c.name, "axes") || !strcmp(c.name, "combine") || !strcmp(c.name, "draws")) continue;
    const auto [logged, error] = Run(i, player_);
    // EXPECT lets the loop go on after a mismatch, and the row's name in the message tells which
    // one failed.
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Repeats the generator's arithmetic beside the script and compares the text of three draws. It
// holds only if each built-in takes exactly one draw from com_randomSeed, in the order the script
// calls them.
TEST_F(MathAndStrings, RandomDrawsComeFromTheSharedState) {
  uint32_t state = 12345;
  const auto next = [&state] {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From 12345 the first
    // state is 2644521496.
    state = state * 214013u + 2531011u;
    // Keeps the top 15 bits, so a draw lies in 0 to 32767; the first state gives 20176.
    return static_cast<int64_t>(state >> 17);
  };
  // The declarators are evaluated from left to right, so a, b and c match randomint,
  // randomintrange and randomfloat in the script.
  const int64_t a = next(), b = next(), c = next();
  char expected[64];
  // A draw is scaled by the width of its range and divided by 32768, so the upper end is never
  // reached. For randomint( 1000 ) the first draw gives 20176 * 1000 >> 15 = 615; the second is
  // scaled by 10 and moved up by 10, and the third becomes a float below 2.
  snprintf(expected, sizeof(expected), "%d|%d|%gf", static_cast<int>((a * 1000) >> 15),
           static_cast<int>(10 + ((10 * b) >> 15)), static_cast<float>(c) * 2.0f * (1.0f / 32768.0f));
  // Seeded right before the run, so no other draw can come between the seed and the script.
  com_randomSeed = 12345;
  EXPECT_EQ(Run(Find("draws"), player_).first, expected);
}

// Reads the logged vectors back as numbers, because sines and cosines of angles such as 90 degrees
// leave tiny remainders where an exact text would need a 0.
TEST_F(MathAndStrings, AxesAndCombinedAngles) {
  const auto [axes, axesError] = Run(Find("axes"), player_);
  EXPECT_EQ(axesError, "");
  // forward of yaw 90 is +y; up of no rotation is +z; right of no rotation is -y.
  float v[3][3];
  // sscanf returns how many numbers it stored. Anything but 9 means v is partly unset, so ASSERT
  // ends the test before it is compared.
  ASSERT_EQ(sscanf(axes.c_str(), "(%f %f %f)|(%f %f %f)|(%f %f %f)", &v[0][0], &v[0][1], &v[0][2], &v[1][0], &v[1][1],
                   &v[1][2], &v[2][0], &v[2][1], &v[2][2]),
            9)
      << axes;
  // The rows follow the script's log order: forward, up, right.
  const float expected[3][3] = {{0, 1, 0}, {0, 0, 1}, {0, -1, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[i][j], expected[i][j], 1e-5f) << axes;
  const auto [combined, combineError] = Run(Find("combine"), player_);
  EXPECT_EQ(combineError, "");
  float a[3];
  ASSERT_EQ(sscanf(combined.c_str(), "(%f %f %f)", &a[0], &a[1], &a[2]), 3) << combined;
  // Index 1 is the yaw: 30 and 45 give 75.
  EXPECT_NEAR(a[1], 75.0f, 1e-3f) << "two yaws add";
}

}  // namespace
