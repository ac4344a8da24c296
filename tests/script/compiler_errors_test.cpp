// Compile errors with their exact texts, the limits, block analysis, built-ins, includes and
// developer code.
#include "compiler_test_util.h"

namespace {

// All tests here work on the server instance. BuiltinTableLimitAndServerLookups depends on that
// choice, since once its lookups are removed it expects the server game's own built-ins to be
// found.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The handlers have empty bodies because the scripts are only compiled, not run. What matters is
// their addresses, which BuiltinCalls compares with the entries of the instance's table.
void BuiltinPrint() {}
void BuiltinDevOnly() {}
void MethodShow(scr_entref_t) {}

// Resolves names for the compiler. The flag is written before each return, so the caller gets a
// defined value even for an unknown name. The null result is what turns a call such as g() into
// "unknown function".
scr_function_t LookupFunction(const char **name, int *developerOnly) {
  *developerOnly = 0;
  if (!strcmp(*name, "print")) return BuiltinPrint;
  if (!strcmp(*name, "devprint")) {
    *developerOnly = 1;
    return BuiltinDevOnly;
  }
  return nullptr;
}
// Methods have a lookup of their own, so "show" is found only when it is called on an object, as
// in "self show( 1, 2 )".
scr_method_t LookupMethod(const char **name, int *developerOnly) {
  *developerOnly = 0;
  return !strcmp(*name, "show") ? MethodShow : nullptr;
}

// Gives each test a reset instance, the few built-ins above and an empty set of script sources. A
// test compiles text through ScrCompile and then checks the error, the code listing or the state
// left in the instance.
class CompilerErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTestResetInstance(kInst);
    // Developer script starts off. Tests that need it on set the switch themselves, usually
    // halfway through, so the order of the checks inside a test matters.
    scrDebugSwitches[kInst] = {};
    Scr_SetBuiltinLookups(kInst, LookupFunction, LookupMethod);
    // Table indexes appear as operands in the expected listings, so the table must start empty:
    // print gets index 0 only if it is the first built-in compiled.
    Scr_ClearBuiltins(kInst);
    // Sources are found by name, so an entry kept from another test, such as "lib/util", could
    // satisfy an #include that is meant to fail.
    ScrTestSources().clear();
  }
  // The lookups and the switches are held per instance outside the fixture object, so they are put
  // back here for tests of other fixtures that use the same instance.
  void TearDown() override {
    Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
    scrDebugSwitches[kInst] = {};
  }
  // Compiles the text as a complete script and gives back only the error. An empty string means
  // that the script was accepted.
  std::string Error(const std::string &source) { return ScrCompile(kInst, source).error; }
};

// Each source holds one mistake and must give exactly the paired text. The pairs also fix the
// borders: case index 8388608 is refused while 8388607 is accepted below, and -8290307 is refused
// while -8290306 is accepted.
TEST_F(CompilerErrorsTest, ExpressionAndStatementErrors) {
  struct {
    const char *source, *error;
  } cases[] = {
      {"f() { x = ( 1, \"a\", 3 ); }", "type string is not a float"},
      {"f() { x = 1 / 0; }", "divide by 0"},
      {"f() { x = 1 % 0; }", "divide by 0"},
      {"f() { x = ( 1, 2 ); }", "expression list must have 1 or 3 parameters"},
      {"f() { x = (); }", "expression list must have 1 or 3 parameters"},
      {"f() { x = game.x; }", "not an object"},
      {"f() { x = 1.x; }", "not an object"},
      {"f() { x = \"s\".x; }", "not an object"},
      {"f() { x = %run; }", "#using_animtree was not specified"},
      {"f() { x = #animtree; }", "#using_animtree was not specified"},
      {"f() { x = level breakon( 1 ); }", "illegal function name"},
      {"f() { y = x; }", "uninitialised variable 'x'"},
      {"f() { x++; }", "uninitialised variable 'x'"},
      {"f() { x += 1; }", "uninitialised variable 'x'"},
      {"f( c ) { if ( c ) x = 1; y = x; }", "uninitialised variable 'x'"},
      {"f( c ) { while ( c ) { x = 1; } y = x; }", "uninitialised variable 'x'"},
      {"f( c ) { if ( c ) { return; } else { return; } x = 1; }", "unreachable code"},
      {"f() { return; x = 1; }", "unreachable code"},
      {"f( c ) { switch ( c ) { case 1: return; default: return; } x = 1; }", "unreachable code"},
      {"f() { g()[ 0 ] = 1; } g() {}", "not an lvalue"},
      {"f() { x = self.self; }", "self field can only be used in the script debugger"},
      {"f() { x = $y; }", "$ can only be used in the script debugger"},
      {"f() { $y = 1; }", "$ and self field can only be used in the script debugger"},
      {"f() { while ( 0 ) {} }", "conditional expression cannot be always false"},
      {"f() { for ( ; 0 ; ) {} }", "conditional expression cannot be always false"},
      {"f() { break; }", "illegal break statement"},
      {"f() { continue; }", "illegal continue statement"},
      {"f() { while ( 1 ) { break; break; } }", "illegal break statement"},
      {"f( x ) { switch ( x ) { case 1: continue; } }", "illegal continue statement"},
      {"f( x ) { switch ( x ) { case 1: a = 1; break; b = 2; } }", "missing case statement"},
      {"f( x ) { switch ( x ) { a = 1; case 1: break; } }", "missing case statement"},
      {"f( x ) { switch ( x ) { case 1.5: break; } }", "case expression must be an int or string"},
      {"f( x ) { switch ( x ) { case x: break; } }", "case expression must be an int or string"},
      {"f( x ) { switch ( x ) { case 8388608: break; } }", "case index 8388608 out of range"},
      {"f( x ) { switch ( x ) { case -8290307: break; } }", "case index -8290307 out of range"},
      {"f( x ) { switch ( x ) { case 1: break; case 1: break; } }", "duplicate case expression"},
      {"f( x ) { switch ( x ) { default: break; default: break; } }", "duplicate case expression"},
      {"f() { case 1: }", "illegal case statement"},
      {"f() { default: }", "illegal default statement"},
      {"f() { /# /# #/ #/ }", "cannot recurse /#"},
      {"/# f() { /# #/ } #/", "cannot recurse /#"},
      {"/# /# #/", "cannot recurse /#"},
      {"#/", "#/ has no matching /#"},
      {"/# f() {}", "/# has no matching #/"},
      {"/# #using_animtree( \"t\" ); #/", "cannot put #using_animtree inside /# ... #/ comment"},
      {"f() {} f() {}", "function 'f' already defined"},
      {"f() { g(); }", "unknown function"},
      {"f() { x = ::g; }", "unknown function"},
      {"f() { x = print( 1 ); y = devprint(); }",
       "return value of developer command can not be accessed if not in a /# ... #/ comment"},
  };
  // The source is printed on failure because many rows share the same error text and could not be
  // told apart by it.
  for (const auto &c : cases) EXPECT_EQ(Error(c.source), c.error) << c.source;
  // Accepted neighbours of the cases above.
  const char *fine[] = {
      "f( x ) { switch ( x ) { case -8290306: case 8388607: break; } }",
      "f( c ) { if ( c ) { x = 1; } else { x = 2; } y = x; }",
      "f() { while ( 1 ) { x = 1; break; } y = x; }",
      "f() { a[ 0 ] = 5; }",
      "f() { x = ( level ).x; }",
      "f() { while ( \"s\" ) { break; } }",
      "f() { while ( 1 ) { switch ( 1 ) { case 1: continue; } } }",
      "f() { for ( i = 0 ; ; i++ ) { if ( i ) break; } }",
  };
  // These show where a rule stops. In "while ( 1 ) { x = 1; break; }" the only way out comes after
  // the store, so x exists behind the loop; with "while ( c )" the body may be skipped, and the
  // same read is an error.
  for (const char *s : fine) EXPECT_EQ(Error(s), "") << s;
}

TEST_F(CompilerErrorsTest, PendingConstantAndStackLimits) {
  // 33 constants pending at once: the left operand of each "+" waits for its right side.
  std::string deep = "1";
  // Each round wraps the text in one more addition, so after 32 rounds 32 left operands wait for
  // the innermost 1.
  for (int i = 0; i < 32; i++) deep = "1 + ( " + deep + " )";
  EXPECT_EQ(Error("f( a ) { x = " + deep + "; }"), "");
  std::string tooDeep = "a";
  // One level more than the accepted text. The innermost operand is the parameter a, which has no
  // constant value, so all 33 left operands are still waiting when it is reached.
  for (int i = 0; i < 33; i++) tooDeep = "1 + ( " + tooDeep + " )";
  EXPECT_EQ(Error("f( a ) { x = " + tooDeep + "; }"), "VALUE_STACK_SIZE exceeded");

  // A call reached with 63 values below it holds 64 after it: 32 * 64 reaches 2048.
  std::string args;
  // Arguments are pushed last first, so h(), written as the first argument, is called on top of
  // all the others. The number of "a" arguments therefore sets the depth at which that call
  // happens.
  for (int i = 0; i < 60; i++) args += ", a";
  EXPECT_EQ(Error("h() {} f( a ) { f( h()" + args + " ); }"), "");
  // Two more arguments than the accepted call are enough to reach the limit. That f declares a
  // single parameter plays no part, as the call with 61 arguments compiled.
  EXPECT_EQ(Error("h() {} f( a ) { f( h()" + args + ", a, a ); }"), "function exceeds operand stack size");
}

// Parameters and locals share one limit: 32 of each make 64, which is accepted, and w would be the
// 65th.
TEST_F(CompilerErrorsTest, LocalVariableLimit) {
  std::string params, body;
  for (int i = 0; i < 32; i++) params += (i ? ", p" : "p") + std::to_string(i);
  for (int i = 0; i < 32; i++) body += "v" + std::to_string(i) + " = 1; ";
  EXPECT_EQ(Error("f( " + params + " ) { " + body + "}"), "");
  ScrCompileResult r = ScrCompile(kInst, "f( " + params + " ) { " + body + "w = 1; }");
  EXPECT_FALSE(r.ok);
  // Only the name of the limit is looked for, so the rest of the message may change without
  // breaking the test.
  EXPECT_NE(r.error.find("LOCAL_VAR_STACK_SIZE exceeded"), std::string::npos) << r.error;
}

// Without a default, a value such as 3 matches no case and reaches "y = x" with x never created.
// With a default each path stores x first, so the read is accepted.
TEST_F(CompilerErrorsTest, SwitchWithoutDefaultKeepsCaseLocals) {
  EXPECT_EQ(Error("f( c ) { switch ( c ) { case 1: x = 1; break; case 2: x = 2; break; } y = x; }"),
            "uninitialised variable 'x'");
  EXPECT_EQ(Error("f( c ) { switch ( c ) { case 1: x = 1; break; default: x = 2; break; } y = x; }"), "");
}

TEST_F(CompilerErrorsTest, BuiltinCalls) {
  ScrCompileResult r =
      ScrCompile(kInst, "f( a ) { print( a ); x = print(); self show( 1, 2 ); print( 1, 2, 3, 4, 5, 6 ); }");
  ASSERT_TRUE(r.ok) << r.error;
  // How to read the listing: the digit in CallBuiltin1 or CallMethod2 is the argument count and
  // the operand is the table index, 0 for print and 1 for show. With six arguments the count
  // becomes an operand too, as in "CallBuiltin 6 0". A result nobody uses is popped, while that of
  // "x = print()" is stored instead. StoreLocal0 means the newest local, which is why a is
  // PushLocal0 before x exists.
  EXPECT_EQ(r.code,
            "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; CallBuiltin1 0; Pop; CallBuiltin0 0; NewLocal x; "
            "StoreLocal0; PushByte 2; PushByte 1; PushSelf; CallMethod2 1; Pop; PushByte 6; PushByte 5; PushByte 4; "
            "PushByte 3; PushByte 2; PushByte 1; CallBuiltin 6 0; Pop; End");
  // A script function of the file wins over the built-in of the same name.
  r = ScrCompile(kInst, "print( a ) {} f() { print( 1 ); }");
  // "Call @1" is the position of the script's own print, right behind the End that opens the code.
  EXPECT_EQ(
      r.code,
      "End; NewParamLocal a; CheckNoExtraArgs; End; CheckNoExtraArgs; PushCallMark; PushByte 1; Call @1; Pop; End");
  // One defined only in an included file is not: the built-in was chosen before the include merged.
  ScrTestSources()["inc"] = "print( a ) {}";
  r = ScrCompile(kInst, "#include inc; f() { print( 1 ); }");
  // The first 48 characters end just before the table index, so the check covers the choice of
  // CallBuiltin1 and leaves out the index and the included file's code behind it.
  EXPECT_EQ(r.code.substr(0, 48), "End; CheckNoExtraArgs; PushByte 1; CallBuiltin1 ");
  // 255 arguments are accepted, 256 refused.
  std::string args;
  for (int i = 0; i < 255; i++) args += (i ? ", 1" : "1");
  EXPECT_EQ(Error("f() { print( " + args + " ); }"), "");
  EXPECT_EQ(Error("f() { print( " + args + ", 1 ); }"), "parameter count exceeds 256");
  // A developer-only built-in called as a statement leaves no code with developer_script off.
  r = ScrCompile(kInst, "f() { devprint( 1 ); }");
  // Not even the argument is compiled: there is no PushByte 1 between the entry check and the
  // final End.
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; End");
  // Stays on for the rest of this test; TearDown clears it.
  scrDebugSwitches[kInst].developerScript = 1;
  r = ScrCompile(kInst, "f() { devprint( 1 ); }");
  // The table lives as long as the instance's scripts: print and show came first.
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; PushByte 1; CallBuiltin1 2; Pop; End");
  // Entries are numbered by first use, not by the lookup's order. A function fills the function
  // member of its entry and a method the method member.
  EXPECT_EQ(Scr_Inst(kInst).builtins[0].function, &BuiltinPrint);
  EXPECT_EQ(Scr_Inst(kInst).builtins[1].method, &MethodShow);
  EXPECT_EQ(Scr_Inst(kInst).builtins[2].function, &BuiltinDevOnly);
}

// 1025 distinct handlers for the table limit.
template <int N>
void Numbered() {}
// Expands the sequence 0 to 1024 into a list in which element n is the address of Numbered<n>, so
// that index and handler always agree.
template <int... N>
std::vector<scr_function_t> NumberedTable(std::integer_sequence<int, N...>) {
  return {&Numbered<N>...};
}
// The table is built on the first call and shared afterwards, because LookupNumbered comes here
// for each name it resolves.
const std::vector<scr_function_t> &ManyHandlers() {
  static const std::vector<scr_function_t> handlers = NumberedTable(std::make_integer_sequence<int, 1025>{});
  return handlers;
}
// Maps "b" followed by a number to the handler of that number, so "b17" gives Numbered<17>. The
// range check keeps the index inside the 1025 handlers.
scr_function_t LookupNumbered(const char **name, int *developerOnly) {
  *developerOnly = 0;
  if ((*name)[0] != 'b') return nullptr;
  const int n = atoi(*name + 1);
  return n >= 0 && n < 1025 ? ManyHandlers()[n] : nullptr;
}

TEST_F(CompilerErrorsTest, BuiltinTableLimitAndServerLookups) {
  Scr_SetBuiltinLookups(kInst, LookupNumbered, LookupMethod);
  std::string body;
  for (int i = 0; i < 1024; i++) body += "b" + std::to_string(i) + "(); ";
  EXPECT_EQ(Error("f() { " + body + "}"), "");
  // The 1024 names b0 to b1023 each took an entry of their own, which fills the table exactly.
  EXPECT_EQ(Scr_Inst(kInst).builtinCount, 1024u);
  // The table is not cleared between the two compiles. The first 1024 calls find their entries
  // again, and only b1024 asks for a new one.
  ScrCompileResult r = ScrCompile(kInst, "f() { " + body + "b1024(); }");
  EXPECT_NE(r.error.find("SCR_FUNC_TABLE_SIZE exceeded"), std::string::npos) << r.error;

  // Without lookups of its own the server instance asks the server game's tables.
  Scr_SetBuiltinLookups(kInst, nullptr, nullptr);
  // Removes the 1024 entries of the first half. Without this there would be no room for isdefined,
  // which is expected at index 0.
  Scr_ClearBuiltins(kInst);
  r = ScrCompile(kInst, "f( a ) { x = isdefined( a ); }");
  EXPECT_EQ(r.code, "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; CallBuiltin1 0; NewLocal x; StoreLocal0; End");
  // The developer-only flag must come through from the server game's tables too: println may not
  // be used for its value in normal code.
  EXPECT_EQ(Error("f() { x = println( 1 ); }"),
            "return value of developer command can not be accessed if not in a /# ... #/ comment");
}

TEST_F(CompilerErrorsTest, DeveloperCode) {
  // With developer_script off a developer block adds no code and creates none of its locals...
  ScrCompileResult r = ScrCompile(kInst, "f() { x = 1; /# y = x; z = 2; #/ }");
  // Neither y nor z has a NewLocal here, though both statements of the block were checked.
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; PushByte 1; NewLocal x; StoreLocal0; End");
  // ...but its errors still refuse the script, as do those of developer functions.
  EXPECT_EQ(Error("f() { /# y = x; #/ }"), "uninitialised variable 'x'");
  EXPECT_EQ(Error("/# g() { y = x; } #/"), "uninitialised variable 'x'");
  r = ScrCompile(kInst, "/# g() { y = 1; } #/ f() {}");
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; End");
  // A normal function calling a developer function: unknown when off, refused when on.
  EXPECT_EQ(Error("/# g() {} #/ f() { g(); }"), "unknown function");
  // From here on developer blocks are compiled into the code, which changes both the error for g()
  // and the listing for the same kind of script.
  scrDebugSwitches[kInst].developerScript = 1;
  EXPECT_EQ(Error("/# g() {} #/ f() { g(); }"), "normal script cannot reference a function in a /# ... #/ comment");
  r = ScrCompile(kInst, "f() { x = 1; /# y = x; #/ }");
  // Inside the block PushLocal0 still means x; once y is created StoreLocal0 means y. DropLocals 1
  // then removes y at the end of the block, so that local numbers behind it are the same as
  // without the block.
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; PushByte 1; NewLocal x; StoreLocal0; PushLocal0; NewLocal y; StoreLocal0; "
                    "DropLocals 1; End");
  r = ScrCompile(kInst, "f() { prof_begin( \"a\" ); prof_end( \"a\" ); }");
  // Both calls become instructions of their own. No string is pushed and no built-in is called.
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; ProfileBegin 0; ProfileEnd 0; End");
}

TEST_F(CompilerErrorsTest, DeveloperListsAfterTheLastStatement) {
  // Dropped developer lists do not follow a statement: the one before them is the last, which ends
  // its branches; a developer script keeps them. A long run of them takes no longer than its length.
  struct {
    // The value given to developerScript before the row is compiled.
    int developer;
    const char *source, *code;
  } cases[] = {
      {0, "f( a ) { if ( a ) x = 1; /##/ }",
       "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 7; PushByte 1; NewLocal x; StoreLocal0; "
       "End; End"},
      {0, "f( a ) { /##/ if ( a ) x = 1; /##/ x = 2; /##/ }",
       "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 8; PushByte 1; NewLocal x; StoreLocal0; "
       "DropLocals 1; PushByte 2; NewLocal x; StoreLocal0; End"},
      {0, "f( a ) { { if ( a ) x = 1; /##/ } /##/ }",
       "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 7; PushByte 1; NewLocal x; StoreLocal0; "
       "End; End"},
      {0, "f( a ) { /##/ }", "End; NewParamLocal a; CheckNoExtraArgs; End"},
      {1, "f( a ) { if ( a ) x = 1; /##/ }",
       "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 8; PushByte 1; NewLocal x; StoreLocal0; "
       "DropLocals 1; End"},
      {1, "f( a ) { if ( a ) x = 1; else x = 2; /##/ }",
       "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 11; PushByte 1; NewLocal x; StoreLocal0; "
       "Jump 6; PushByte 2; NewLocal x; StoreLocal0; End"},
  };
  // 300000 empty blocks of four characters make a run of 1.2 million characters. Work that grew
  // with the square of the number of blocks would show as a test that hardly ends.
  std::string run;
  for (int i = 0; i < 300000; i++) run += "/##/";
  // Jump operands count the bytes skipped behind the jump. In the first row PushByte, NewLocal,
  // StoreLocal0 and End take 2 + 3 + 1 + 1 = 7. With developer script on, the two-byte DropLocals
  // replaces that End, which gives 8. In the row with else, 11 is six bytes of body plus the five
  // of the Jump.
  for (const auto &c : cases) {
    scrDebugSwitches[kInst].developerScript = c.developer;
    ScrCompileResult r = ScrCompile(kInst, c.source);
    EXPECT_EQ(r.code, c.code) << c.source;
    std::string source = c.source;
    // The search goes on behind the inserted run. Starting again at the same place would find the
    // first block of the run itself, and the loop would never end.
    for (size_t at = source.find("/##/"); at != std::string::npos; at = source.find("/##/", at + run.size()))
      source.replace(at, 4, run);
    r = ScrCompile(kInst, source);
    // Any number of empty blocks must give the same code as one, so the listing of the short
    // source is used again.
    EXPECT_EQ(r.code, c.code) << c.source;
  }
}

TEST_F(CompilerErrorsTest, IncludesAndFarReferences) {
  // Sources are stored with a forward slash, while the scripts name them with a backslash; both
  // must lead to the same file.
  ScrTestSources()["lib/util"] = "helper( a ) { return a; } other() {}";
  ScrCompileResult r = ScrCompile(kInst, "#include lib\\util; f() { x = helper( 1 ); y = lib\\util::other(); }", {"f"});
  ASSERT_TRUE(r.ok) << r.error;
  // The included file's code follows; both references point into it.
  EXPECT_EQ(r.code,
            "End; CheckNoExtraArgs; PushCallMark; PushByte 1; Call @25; NewLocal x; StoreLocal0; CallNoArgs @32; "
            "NewLocal y; StoreLocal0; End; End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; Return; End; "
            "CheckNoExtraArgs; End");
  // 'test' is the name under which ScrCompile loads the text passed to it, which is also how
  // "ping" can include it below.
  EXPECT_EQ(Error("#include lib\\util; helper() {}"), "function 'helper' already defined in 'test'");
  EXPECT_EQ(Error("#include lib\\util; #include lib\\util;"), "Duplicate #include");
  EXPECT_EQ(Error("#include missing;"), "Could not find script 'missing'");
  EXPECT_EQ(Error("f() { lib\\util::nothere(); }"), "unknown function");
  // A far reference to an already linked file is resolved at once.
  ScrTestSources()["b"] = "g() { lib\\util::other(); }";
  EXPECT_EQ(Error("#include b; f() { lib\\util::other(); }"), "");
  // Files that include each other load once each.
  ScrTestSources()["ping"] = "#include test; ping() { return pong(); }";
  // The files need each other: f calls ping() from the included file, and ping() calls pong() back
  // in this one. Loading must end although each includes the other.
  r = ScrCompile(kInst, "#include ping; pong() { return 1; } f() { return ping(); }", {"f", "pong"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_GT(r.handles["f"], 0);
  // Two files may define the same name unless one includes the other.
  ScrTestSources()["c"] = "f() {}";
  // Without an #include, c::f stays a function of its own file and does not clash with the f that
  // calls it.
  EXPECT_EQ(Error("f() { c::f(); }"), "");
}

TEST_F(CompilerErrorsTest, SwitchAndMatchLimits) {
  std::string cases;
  for (int i = 0; i < 512; i++) cases += "case " + std::to_string(i) + ": break; ";
  EXPECT_EQ(Error("f( x ) { switch ( x ) { " + cases + "} }"), "");
  // The 512 cases above each end in a break and just fit; one more of the same kind goes over the
  // limit.
  ScrCompileResult r = ScrCompile(kInst, "f( x ) { switch ( x ) { " + cases + "case 9999: break; } }");
  EXPECT_NE(r.error.find("MAX_SWITCH_CASES exceeded"), std::string::npos) << r.error;
  // Labels that fall through are not exits; a table of 65536 entries does not fit its count.
  std::string labels;
  for (int i = 0; i < 65536; i++) labels += "case " + std::to_string(i) + ":";
  // A single break closes all 65536 labels, so MAX_SWITCH_CASES is not reached and the size of the
  // table is what refuses the script.
  EXPECT_EQ(Error("f( x ) { switch ( x ) { " + labels + " break; } }"), "switch has more than 65535 cases");
  std::string matches;
  for (int i = 0; i < 256; i++) matches += ", 1";
  // Each ", 1" is three characters long, so cutting off the last three leaves 255 match values,
  // the largest accepted number.
  EXPECT_EQ(Error("f() { self waittillmatch( \"e\"" + matches.substr(0, matches.size() - 3) + " ); }"), "");
  EXPECT_EQ(Error("f() { self waittillmatch( \"e\"" + matches + " ); }"),
            "waittillmatch has more than 255 match values");
}

TEST_F(CompilerErrorsTest, EndlessLoopWithoutBreak) {
  // The loop has nothing to run, so LoopBack jumps to itself: the distance 3 is the length of the
  // instruction.
  EXPECT_EQ(ScrBody(kInst, "while ( 1 ) {}"), "CheckNoExtraArgs; LoopBack 3; End");
  // Statements behind an endless loop are accepted, unlike those behind a return, which give
  // "unreachable code".
  EXPECT_EQ(Error("f() { while ( 1 ) { while ( 1 ) { wait 1; } break; } }"), "");
  EXPECT_EQ(Error("f() { x = 1; while ( 1 ) { wait 1; } y = x; }"), "");
}

TEST_F(CompilerErrorsTest, OversizedJumpIsRefused) {
  std::string body;
  // The statement is repeated until the body is longer than 65535 bytes. The if has to jump
  // forward over it and the while has to jump back as well.
  for (int i = 0; i < 9000; i++) body += "level.x = 100000;";
  EXPECT_EQ(Error("f( c ) { if ( c ) { " + body + " } }"), "jump distance exceeds 65535 bytes");
  EXPECT_EQ(Error("f( c ) { while ( c ) { " + body + " } }"), "jump distance exceeds 65535 bytes");
  // One statement is 17 characters long, so this keeps 100 whole statements, a body short enough
  // for the jump.
  EXPECT_EQ(Error("f( c ) { if ( c ) { " + body.substr(0, 17 * 100) + " } }"), "");
}

TEST_F(CompilerErrorsTest, AFailedCompileKeepsNothingOnceTheScriptsAreFreed) {
  // Each fails in a different place: the scanner, the parser, the compiler with names, strings,
  // fields, constants and vectors in hand, an include, and the link.
  ScrTestSources()["zzlib/bad"] = "g() { zzbadname = \"zzbadtext\"; y = zzundefined; }";
  ScrTestSources()["zzlib/good"] = "g() { return \"zzgoodtext\"; }";
  // Names and texts begin with "zz" so that nothing else holds them. If one is still found after
  // the scripts are freed, the failed compile kept it.
  const char *sources[] = {
      "f() { zzname = 1; zzname = 2; x = ; }",
      "f() { zzname = \"zzunterminated; }",
      "f() { a = \"zzs\" + \"zzt\"; b = ( 1, 2, 3 ); c = a.zzfield; d = b; y = x; }",
      "f() { x = ( 1, \"zzs\", 3 ); }",
      "f() { x = \"zza\" - \"zzb\"; }",
      "f() { x = ( 1, 2, 3 ) + ( \"zzv\", 2, 3 ); }",
      "f() { x = ( ( 1, 2, 3 ), 2, 3 ); }",
      "f() { switch ( level.zzkey ) { case \"zzc\": break; case \"zzc\": break; } }",
      "f() { zzlocal = 1; level.zzfield = zzlocal; thread zzunknown( \"zzarg\" ); }",
      "f() { zzlib\\good::g(); zzlib\\good::zznothere(); }",
      "#include zzlib\\bad; f() { zzname = 1; }",
      "#include zzmissing; f() { zzname = 1; }",
      "f() { zzname = 1; } f() { zzname = 2; }",
      "f() { /# switch ( level.zzkey ) { case \"zzc\": zzname = \"zzs\"; break; } #/ y = x; }",
  };
  // One successful load comes first, so that whatever stays allocated after a first load is
  // already part of the count that later rounds are compared with.
  ScrCompile(kInst, "f() { x = 1; }");
  Scr_FreeScripts(kInst);
  const int before = ScrTestMemoryTreeBlocksInUse(kInst);
  for (const char *source : sources) {
    // Each source is compiled three times, so a failure must also leave the instance fit for the
    // next load, and a block lost in a later round is noticed as well.
    for (int round = 0; round < 3; round++) {
      ScrCompileResult r = ScrCompile(kInst, source);
      EXPECT_FALSE(r.ok) << source;
      Scr_FreeScripts(kInst);
      EXPECT_EQ(ScrTestMemoryTreeBlocksInUse(kInst), before) << source << " (" << r.error << "), round " << round;
      // An id of 0 means that the string is not in the table. This catches a kept name even when
      // the block count happens to agree.
      EXPECT_EQ(Scr_FindString("zzname", kInst), 0) << source;
    }
  }
  // A load that goes through keeps nothing either, with or without developer code. The target of a
  // compound assignment is compiled twice: its names, calls and folded constants once took the
  // tree's references twice (ScrCompile checks that every one was handed on exactly once).
  const char *compiled[] = {
      "#include zzlib\\good; f() { a = \"zzs\" + \"zzt\" + 1; b = ( 1, 2, 3 ); level.zzfield = a; "
      "/# switch ( a ) { case \"zzc\": c = b; break; } #/ g(); }",
      "f() { level.zza[\"zzx\" + \"zzy\"] += 1; level.zza[zzg()] -= 1; zzg().zzs *= 2; level.zza[::zzg] |= 1; "
      "level.zza[level zzg( \"zzq\" )]++; level.zza[print( 1 )] += 1; level.zza[( 1, 2, 3 ) + ( 1, 2, 3 )] += 1; } "
      "zzg( a ) { return \"zzg\"; }",
      "#include zzlib\\good; f() { level.zza[zzlib\\good::g()] += 1; /# level.zza[zzlib\\good::g()] += 1; #/ }",
  };
  for (const char *source : compiled) {
    // Both settings are needed because developer code takes names and strings while it is checked,
    // even when it adds no code.
    for (int developer = 0; developer < 2; developer++) {
      scrDebugSwitches[kInst].developerScript = developer;
      ScrCompileResult r = ScrCompile(kInst, source);
      EXPECT_TRUE(r.ok) << r.error;
      Scr_FreeScripts(kInst);
      EXPECT_EQ(ScrTestMemoryTreeBlocksInUse(kInst), before) << source << ", developer " << developer;
    }
  }
}

// Counts that a compile which went through left are a fault of the compiler's own bookkeeping:
// they are forgotten (a leak, and tests see them) rather than released over a holder's reference.
TEST_F(CompilerErrorsTest, CountsLeftByAFileThatCompiledAreForgottenNotReleased) {
  Scr_BeginLoadScripts(kInst);
  const scr_string_t id = Scr_InternString("zzheld", kInst, 0);
  // Records a count that no compile will hand on, which stands for the bookkeeping having gone
  // wrong.
  Scr_CompileRefTaken(kInst, id);
  EXPECT_FALSE(Scr_CompileRefsSettled(kInst));
  Scr_SettleCompileRefs(kInst);
  // Settling must not hide the difference: the count is still open afterwards.
  EXPECT_FALSE(Scr_CompileRefsSettled(kInst));
  Scr_EndLoadScripts(kInst);
  // The one reference left is that of Scr_InternString above. Had the open count been released,
  // the string would have lost it while this test still holds the id.
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  Scr_RemoveRefToString(id, kInst);
  // The next pass starts settled.
  Scr_BeginLoadScripts(kInst);
  EXPECT_TRUE(Scr_CompileRefsSettled(kInst));
  Scr_EndLoadScripts(kInst);
}

}  // namespace
