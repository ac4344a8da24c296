// Round trips: scripts compiled from source and run on the interpreter give the expected results.
#include "compiler_test_util.h"
#include "interp_fixture.h"
#include "script/scr_threads.h"

namespace {

// One log shared by Record and the tests. Record is passed as a plain function pointer and cannot
// carry state, so the log is static and outlives a test.
std::vector<std::string> &Recorded() {
  static std::vector<std::string> log;
  return log;
}
// Logs argument 0 only: record( "two", 2 ) adds "two" and nothing for the 2.
void Record() { Recorded().push_back(Scr_GetDebugString(InterpTest::kInst, 0)); }

scr_function_t Lookup(const char **name, int *developerOnly) {
  *developerOnly = 0;
  // Any other name gives null, so record is the one builtin function this lookup offers to the
  // scripts.
  return !strcmp(*name, "record") ? &Record : nullptr;
}
scr_method_t NoMethods(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}

class CompilerRoundTripTest : public InterpTest {
 protected:
  // The log and the source map are statics kept between tests, so they are emptied here; otherwise
  // a file such as "lib" would stay visible to a later test.
  void SetUp() override {
    InterpTest::SetUp();
    Recorded().clear();
    ScrTestSources().clear();
    Scr_SetBuiltinLookups(kInst, Lookup, NoMethods);
  }
  void TearDown() override {
    // Removed before the base class tears down, in reverse of SetUp.
    Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
    InterpTest::TearDown();
  }

  // Compiles the source, loads its code as the program and runs main() for its result. With
  // frames, main's result is dropped, that many frames run, and result() gives the value.
  std::string Run(const std::string &source, int frames = -1) {
    // Both handles are asked for, but the one of result is used only when frames is not negative,
    // so a source without result() can be run.
    ScrCompileResult r = ScrCompile(kInst, source, {"main", "result"});
    // Failures come back as text, so the caller's comparison fails and shows the message in place
    // of the result.
    if (!r.ok) return "compile error: " + r.error;
    Scr_SetProgram(kInst, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    std::string error = EngineError([&] { Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(r.handles["main"])); });
    if (!error.empty()) return "engine error: " + error;
    // frames = 0 also takes this path: result() then runs straight after main(). main's result is
    // released first, so that the stack top read below is the value of result().
    if (frames >= 0) {
      Scr_ReleaseParams(kInst);
      for (int i = 0; i < frames; i++) Scr_RunFrameThreads(kInst);
      error = EngineError([&] { Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(r.handles["result"])); });
      if (!error.empty()) return "engine error: " + error;
    }
    scr_value_t v = *Scr_StackTop(kInst);
    // The extra reference keeps the value alive once Scr_ReleaseParams gives up the stack's own.
    // Scr_ToDebugString then turns v into a string in place, and its text is copied out before v
    // is released.
    Scr_AddRefToValue(kInst, v.type, v.u);
    Scr_ReleaseParams(kInst);
    Scr_ToDebugString(kInst, &v);
    std::string text = Scr_StringIdToText(static_cast<scr_string_t>(v.u.stringValue), kInst);
    Scr_ReleaseValue(kInst, &v);
    return text;
  }
};

// Each program is judged by the text of its result. 7 % 2 + 7 / 2 gives 4.5, so dividing two
// integers keeps the fraction; ( 5 << 2 ) | ( 5 & 1 ) ^ 8 is 20 | 9 = 29, so ^ binds tighter than
// |.
TEST_F(CompilerRoundTripTest, ResultsOfCompiledPrograms) {
  // In the switch that builds a string, case 1 has no break and runs on into case 2, which gives
  // abccd. In the row that stores b in a[ 2 ], b[ 5 ] stays 7 after a[ 2 ][ 5 ] = 1, and a[ 2 ]
  // keeps size 1 after b[ 6 ] = 3: 700 + 10 + 1 = 711.
  struct {
    const char *source, *result;
  } cases[] = {
      {"main() { return 1 + 2 * 3; }", "7"},
      {"main() { a = 7; b = 2; return a % b + a / b; }", "4.5"},
      {"main() { a = 5; return ( a << 2 ) | ( a & 1 ) ^ 8; }", "29"},
      {"main() { a = 3; b = 4; return ( a < b ) + ( a >= b ) * 10 + ( a != b ) * 100; }", "101"},
      {"main() { a = 0; b = 2; return ( a && b ) + ( a || b ) * 10 + !a * 100 + ~a; }", "109"},
      {"main() { a = \"x\"; return a + 1 + \"y\"; }", "x1y"},
      {"main() { x = 2; v = ( x, 2, 3 ) + ( 1, 1, 1 ); return v; }", "(3, 3, 4)"},
      {"main() { s = 0; for ( i = 0; i < 10; i++ ) s += i; return s; }", "45"},
      {"main() { s = 0; i = 0; while ( 1 ) { i++; if ( i > 10 ) break; if ( i % 2 ) continue; s += i; } return s; }",
       "30"},
      {"main() { r = \"\"; for ( i = 0; i < 4; i++ ) { switch ( i ) { case 0: r += \"a\"; break; case 1: r += \"b\"; "
       "case 2: r += \"c\"; break; default: r += \"d\"; } } return r; }",
       "abccd"},
      {"main( c ) { switch ( 1 ) { case 1: x = 1; break; default: x = 2; break; } y = x; z = 3; return x + z; }", "4"},
      {"main() { return g( 2 ) * 10 + g( 1 ); } g( c ) { switch ( c ) { case 1: return 1; case 2: x = 2; break; "
       "default: return 3; } return x; }",
       "21"},
      {"main() { s = 0; while ( 1 ) { t = 5; if ( t ) { u = t; s = u; break; } } return s; }", "5"},
      {"main() { switch ( \"k\" ) { case \"j\": return 1; case \"k\": return 2; } return 3; }", "2"},
      {"main() { switch ( 9 ) { case 1: return 1; } return 3; }", "3"},
      {"main() { return fib( 15 ); } fib( n ) { if ( n < 2 ) return n; return fib( n - 1 ) + fib( n - 2 ); }", "610"},
      {"main() { a = []; a[ 0 ] = 5; a[ 1 ] = 6; a[ 2 ] = undefined; return a.size * 10 + a[ 1 ]; }", "26"},
      {"main() { level.x = 3; level.x += 4; level.y = undefined; return level.x; }", "7"},
      {"main() { level.n = 0; thread t(); level thread t(); return level.n; } t() { level.n++; }", "2"},
      {"main() { f = ::dbl; return [[ f ]]( 4 ) + level [[ f ]]( 1 ); } dbl( x ) { return x * 2; }", "10"},
      {"main() { level.v = 2; return level get(); } get() { return self.v; }", "2"},
      {"main() { s = \"\"; for ( i = 0; i < 3; i++ ) { for ( j = 0; j < 2; j++ ) { s += i + j; } } return s; }",
       "011223"},
      {"main() { if ( \"s\" == \"s\" ) return \"yes\"; return \"no\"; }", "yes"},
      {"main( a, b ) { return isdef( a ) + isdef( b ); } isdef( v ) { return !( v == undefined ); }", "0"},
      {"main() { x = 1; if ( x ) { y = 2; z = y; } else { z = 3; } return z; }", "2"},
      {"main() { a[ 0 ][ 1 ] = 4; return a[ 0 ][ 1 ]; }", "4"},
      {"main() { s = \"abc\"; return s[ 1 ] + s.size; }", "b3"},
      // Locals created in branches, loops and cases, dropped and kept as the paths require.
      {"main() { a = 1; if ( a ) { b = 2; c = b + a; } d = 4; return a + d; }", "5"},
      {"main() { s = 0; for ( i = 0; i < 3; i++ ) { t = i * 2; if ( t > 1 ) { u = t; s += u; } } return s; }", "6"},
      {"main() { r = 0; i = 0; while ( i < 5 ) { i++; if ( i == 3 ) continue; r += i; } return r; }", "12"},
      {"main() { r = 0; for ( i = 0; i < 4; i++ ) { if ( i % 2 ) { q = i; r += q; continue; } r += 10; } return r; }",
       "24"},
      {"main() { while ( 1 ) { a = 1; b = 2; if ( a ) { c = 3; break; } } return 7; }", "7"},
      {"main() { x = 0; for ( ;; ) { y = x; x++; if ( x > 3 ) break; } return x + y; }", "7"},
      {"main() { s = \"\"; for ( i = 0; i < 3; i++ ) { switch ( i ) { case 0: a = \"x\"; s += a; break; case 1: "
       "b = \"y\"; s += b; break; default: c = \"z\"; s += c; } } return s; }",
       "xyz"},
      {"main() { a = 1; b = add( a, 2 ); c = add( b, b ); return c; } add( x, y ) { z = x + y; return z; }", "6"},
      {"main() { level.r = 0; thread add2( 3, 4 ); return level.r; } add2( a, b ) { level.r = a + b; }", "7"},
      {"main() { x = 1; /# x = 2; #/ return x; }", "1"},
      {"main() { return cls( 5 ) + cls( 50 ) + cls( 500 ); } cls( n ) { if ( n < 10 ) r = 1; else if ( n < 100 ) "
       "r = 20; else r = 300; return r; }",
       "321"},
      {"main() { a = []; for ( i = 0; i < 5; i++ ) a[ a.size ] = i * i; s = 0; for ( i = 0; i < a.size; i++ ) "
       "s += a[ i ]; return s; }",
       "30"},
      {"main() { level.v = 3; return level mul( 4 ); } mul( k ) { return self.v * k; }", "12"},
      // a nested array shared by two elements, or by an element and a local, is copied when one changes
      {"main() { a = []; a[ 2 ] = []; a[ 2 ][ 5 ] = 7; a[ 3 ] = a[ 2 ]; a[ 3 ][ 5 ] = 1; a[ 3 ][ 5 ] += 1; "
       "return a[ 2 ][ 5 ] * 10 + a[ 3 ][ 5 ]; }",
       "72"},
      {"main() { a = []; b = []; b[ 5 ] = 7; a[ 2 ] = b; a[ 2 ][ 5 ] = 1; b[ 6 ] = 3; return b[ 5 ] * 100 + "
       "a[ 2 ][ 5 ] * 10 + a[ 2 ].size; }",
       "711"},
      {"main() { x = 10; x -= 3; x *= 2; x /= 7; x += 0.5; return x; }", "2.5"},
      {"main() { a = \"a\"; b = 1; return ( a == \"a\" ) + ( a != \"b\" ) * 2 + ( b < 2 ) * 4 + ( b > 2 ) * 8; }", "7"},
      {"main() { p1 = 1; p2 = 2; p3 = 3; p4 = 4; p5 = 5; p6 = 6; p7 = 7; p8 = 8; return p1 * 10 + p8 + p7; }", "25"},
      {"main() { s = 0; for ( i = 0; i < 3; i++ ) { if ( i ) { } w = i; s += w; } return s; }", "3"},
      {"main() { s = 0; i = 0; while ( i < 3 ) { i++; if ( i == 2 ) { k = 5; continue; } w = i; s += w; } return s; }",
       "4"},
  };
  for (const auto &c : cases) {
    Fresh();
    // A mismatch does not stop the loop, so one run shows every failing row with its source.
    EXPECT_EQ(Run(c.source), c.result) << c.source;
  }
}

TEST_F(CompilerRoundTripTest, BuiltinsNotifyAndIncludes) {
  EXPECT_EQ(Run("main() { record( 1 ); record( \"two\", 2 ); return 0; }"), "0");
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"1", "two"}));
  Fresh();
  // w() runs up to its waittill as soon as it is started, so it is already waiting when main
  // notifies; a = 5 and b = 6 make 56. The value goes through a level field because result()
  // cannot see w's locals.
  EXPECT_EQ(Run("main() { thread w(); level notify( \"go\", 5, 6 ); } result() { return level.got; } "
                "w() { level waittill( \"go\", a, b ); level.got = a * 10 + b; }",
                1),
            "56");
  Fresh();
  // One notify of "e" out of three counts: "x" does not match, the first "y" raises level.n to 1,
  // "end" stops w(), and the last "y" finds no waiter. Without the endon the result would be 2.
  EXPECT_EQ(Run("main() { level.n = 0; thread w(); thread d(); } "
                "d() { wait 0.05; level notify( \"e\", \"x\" ); wait 0.05; level notify( \"e\", \"y\" ); wait 0.05; "
                "level notify( \"end\" ); wait 0.05; level notify( \"e\", \"y\" ); } "
                "result() { return level.n; } "
                "w() { level endon( \"end\" ); for ( ;; ) { level waittillmatch( \"e\", \"y\" ); level.n++; } }",
                10),
            "1");
  Fresh();
  // The local i must survive each wait: the three passes add 0, 1 and 2.
  EXPECT_EQ(Run("main() { level.t = 0; thread w(); } result() { return level.t; } "
                "w() { for ( i = 0; i < 3; i++ ) { wait 0.05; level.t += i; } }",
                10),
            "3");
  Fresh();
  // The key must equal the name after #include. ScrCompile stores only the file it is asked to
  // compile, so "lib" has to be in the map before the compile.
  ScrTestSources()["lib"] = "twice( x ) { return x * 2; }";
  EXPECT_EQ(Run("#include lib; main() { return twice( 21 ); }"), "42");
}

}  // namespace
