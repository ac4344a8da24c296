// Byte code of small functions: constant pushes, folding, merges, calls, locals and statements.
#include "compiler_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Each test starts from a freshly reset instance, so byte positions such as @1 can be written down
// as fixed numbers, independent of what an earlier test compiled.
class CompilerEmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTestResetInstance(kInst);
    // Resets the instance's debug switches to their defaults, so a setting left by an earlier test
    // cannot reach these compiles.
    scrDebugSwitches[kInst] = {};
  }
};

// The statements of a function body without parameters, paired with the listing expected for it.
struct body_case_t {
  const char *body;
  const char *code;
};

// Compares the listing from CheckNoExtraArgs onwards, without the End that opens whole compiled
// scripts below. EXPECT_EQ lets the rest of the table run after a mismatch, and the message names
// the failing body.
void ExpectBodies(const std::vector<body_case_t> &cases) {
  for (const body_case_t &c : cases) EXPECT_EQ(ScrBody(kInst, c.body), c.code) << c.body;
}

// The cases sit on both sides of each width limit: zero has its own opcode, 255 still fits
// PushByte, 256 needs PushUShort and 65536 needs PushInt. Small negatives store their magnitude,
// so -255 is PushNegByte 255, while -65536 falls through to PushInt with its sign. The booleans
// have no opcode of their own: true is PushByte 1 and false is PushZero.
TEST_F(CompilerEmitTest, ConstantPushes) {
  ExpectBodies({
      {"x = 0;", "CheckNoExtraArgs; PushZero; NewLocal x; StoreLocal0; End"},
      {"x = 255;", "CheckNoExtraArgs; PushByte 255; NewLocal x; StoreLocal0; End"},
      {"x = 256;", "CheckNoExtraArgs; PushUShort 256; NewLocal x; StoreLocal0; End"},
      {"x = 65535;", "CheckNoExtraArgs; PushUShort 65535; NewLocal x; StoreLocal0; End"},
      {"x = 65536;", "CheckNoExtraArgs; PushInt 65536; NewLocal x; StoreLocal0; End"},
      {"x = -1;", "CheckNoExtraArgs; PushNegByte 1; NewLocal x; StoreLocal0; End"},
      {"x = -255;", "CheckNoExtraArgs; PushNegByte 255; NewLocal x; StoreLocal0; End"},
      {"x = -256;", "CheckNoExtraArgs; PushNegUShort 256; NewLocal x; StoreLocal0; End"},
      {"x = -65535;", "CheckNoExtraArgs; PushNegUShort 65535; NewLocal x; StoreLocal0; End"},
      {"x = -65536;", "CheckNoExtraArgs; PushInt -65536; NewLocal x; StoreLocal0; End"},
      {"x = 2147483647;", "CheckNoExtraArgs; PushInt 2147483647; NewLocal x; StoreLocal0; End"},
      {"x = 1.5;", "CheckNoExtraArgs; PushFloat 1.5; NewLocal x; StoreLocal0; End"},
      {"x = -1.5;", "CheckNoExtraArgs; PushFloat -1.5; NewLocal x; StoreLocal0; End"},
      {"x = \"Ab\";", "CheckNoExtraArgs; PushString \"Ab\"; NewLocal x; StoreLocal0; End"},
      {"x = &\"LOC\";", "CheckNoExtraArgs; PushIString \"LOC\"; NewLocal x; StoreLocal0; End"},
      {"x = undefined;", "CheckNoExtraArgs; PushUndefined; NewLocal x; StoreLocal0; End"},
      {"x = true; y = false;",
       "CheckNoExtraArgs; PushByte 1; NewLocal x; StoreLocal0; PushZero; NewLocal y; StoreLocal0; End"},
  });
}

// Constant operands are combined at compile time, with precedence kept: 1 + 2 * 3 becomes one
// PushByte 7. Dividing two integers gives a float, so 7 / 2 is 3.5 and not 3. The unary operators
// ! and ~ stay as run-time instructions even on a constant.
TEST_F(CompilerEmitTest, FoldingAndVectors) {
  ExpectBodies({
      {"x = 1 + 2 * 3;", "CheckNoExtraArgs; PushByte 7; NewLocal x; StoreLocal0; End"},
      {"x = \"a\" + \"b\";", "CheckNoExtraArgs; PushString \"ab\"; NewLocal x; StoreLocal0; End"},
      {"x = 7 / 2;", "CheckNoExtraArgs; PushFloat 3.5; NewLocal x; StoreLocal0; End"},
      {"x = ( 1, 2, 3 );", "CheckNoExtraArgs; PushVector (1, 2, 3); NewLocal x; StoreLocal0; End"},
      {"x = ( 1, 2, 3 ) + ( 1, 1, 1 );", "CheckNoExtraArgs; PushVector (2, 3, 4); NewLocal x; StoreLocal0; End"},
      {"x = ( ( 4 ) );", "CheckNoExtraArgs; PushByte 4; NewLocal x; StoreLocal0; End"},
      {"x = !1;", "CheckNoExtraArgs; PushByte 1; Not; NewLocal x; StoreLocal0; End"},
      {"x = ~1;", "CheckNoExtraArgs; PushByte 1; Complement; NewLocal x; StoreLocal0; End"},
  });
}

// Vector components are pushed last to first, and a single non-constant one makes the whole vector
// run-time code. For || and &&, the jump distance covers both the right operand and its ToBool: in
// a && 1 that is two bytes for PushByte 1 and one for ToBool, hence 3. Once x exists, a is no
// longer local 0, so x[ 1 ] = a reads it with PushLocal1.
TEST_F(CompilerEmitTest, CodeExpressions) {
  // a is a parameter (local 0 before other locals are made).
  struct {
    const char *body, *code;
  } cases[] = {
      {"x = a + 2 * 3;", "PushLocal0; PushByte 6; Add; NewLocal x; StoreLocal0; End"},
      {"x = 2 - a;", "PushByte 2; PushLocal0; Subtract; NewLocal x; StoreLocal0; End"},
      {"x = ( a, 2, 3 );", "PushByte 3; PushByte 2; PushLocal0; MakeVector; NewLocal x; StoreLocal0; End"},
      {"x = ( 1, a, 3 );", "PushByte 3; PushLocal0; PushByte 1; MakeVector; NewLocal x; StoreLocal0; End"},
      {"x = a || a;", "PushLocal0; JumpIfTrueKeep 2; PushLocal0; ToBool; NewLocal x; StoreLocal0; End"},
      {"x = a && 1;", "PushLocal0; JumpIfFalseKeep 3; PushByte 1; ToBool; NewLocal x; StoreLocal0; End"},
      {"x = a[ 0 ];", "PushZero; PushLocalElement 0; NewLocal x; StoreLocal0; End"},
      {"x = a.size;", "PushLocal0; Size; NewLocal x; StoreLocal0; End"},
      {"x = a.b;", "SelectLocalObject 0; PushField b; NewLocal x; StoreLocal0; End"},
      {"x = level.b;", "PushLevelField b; NewLocal x; StoreLocal0; End"},
      {"x = self.b;", "PushSelfField b; NewLocal x; StoreLocal0; End"},
      {"x = anim.b;", "PushAnimField b; NewLocal x; StoreLocal0; End"},
      {"x = ( level ).b;", "PushLevelField b; NewLocal x; StoreLocal0; End"},
      {"x = []; x[ 1 ] = a;",
       "PushNewArray; NewLocal x; StoreLocal0; PushLocal1; PushByte 1; RefLocalElement0; StoreRef; End"},
      {"level.x = 1;", "PushByte 1; StoreLevelField x; End"},
      {"self.x = a;", "PushLocal0; StoreSelfField x; End"},
      {"a.x = 1;", "PushByte 1; SelectLocalObject 0; RefField x; StoreRef; End"},
      {"a.x = undefined;", "SelectLocalObject 0; ClearField x; End"},
      {"a[ 2 ] = undefined;", "PushByte 2; RefLocal0; ClearElement; End"},
      {"a = undefined;", "PushUndefined; StoreLocal0; End"},
      {"game[ \"k\" ] = 1;", "PushByte 1; PushString \"k\"; RefGame; RefElement; StoreRef; End"},
      {"x = game[ \"k\" ];", "PushString \"k\"; PushGame; PushElement; NewLocal x; StoreLocal0; End"},
      {"a += 2;", "PushLocal0; PushByte 2; Add; StoreLocal0; End"},
      {"a++;", "RefLocal0; Increment; StoreRef; End"},
      {"a--;", "RefLocal0; Decrement; StoreRef; End"},
  };
  for (const auto &c : cases) {
    ScrCompileResult r = ScrCompile(kInst, std::string("f( a ) { ") + c.body + " }");
    // The listing is only worth comparing after a successful compile. This assertion ends the test
    // at the first body that fails to compile, unlike the comparison after it, which lets the loop
    // go on.
    ASSERT_TRUE(r.ok) << c.body << ": " << r.error;
    EXPECT_EQ(r.code, std::string("End; NewParamLocal a; CheckNoExtraArgs; ") + c.code) << c.body;
  }
}

// Making a local shifts the index of the earlier ones by one, so the same variable is addressed
// differently as the function goes on. After a to g are made, a has six newer locals and is read
// with PushLocal 6; once x is made too, a[ 0 ] reads it as local 7.
TEST_F(CompilerEmitTest, LocalsAreCountedFromTheNewest) {
  ExpectBodies({
      {"x = 1; y = x; z = x;",
       "CheckNoExtraArgs; PushByte 1; NewLocal x; StoreLocal0; PushLocal0; NewLocal y; StoreLocal0; PushLocal1; "
       "NewLocal z; StoreLocal0; End"},
      {"a = 1; b = 2; c = 3; d = 4; e = 5; f = 6; g = 7; x = a; x = a[ 0 ];",
       "CheckNoExtraArgs; PushByte 1; NewLocal a; StoreLocal0; PushByte 2; NewLocal b; StoreLocal0; PushByte 3; "
       "NewLocal c; StoreLocal0; PushByte 4; NewLocal d; StoreLocal0; PushByte 5; NewLocal e; StoreLocal0; "
       "PushByte 6; NewLocal f; StoreLocal0; PushByte 7; NewLocal g; StoreLocal0; PushLocal 6; NewLocal x; "
       "StoreLocal0; PushZero; PushLocalElement 7; StoreLocal0; End"},
  });
}

TEST_F(CompilerEmitTest, SmallFunctionsSpelledOut) {
  ScrCompileResult r = ScrCompile(kInst, "f( a ) { if ( a ) return 1; return 2; }");
  EXPECT_EQ(r.code,
            "End; NewParamLocal a; CheckNoExtraArgs; PushLocal0; JumpIfFalse 3; PushByte 1; Return; PushByte 2; "
            "Return; End");
  // The raw bytes pin the encoding that the listing hides. The jump distance takes two bytes, low
  // byte first, and counts from the byte after them: 3 skips PushByte 1 (two bytes) and Return
  // (one), landing on PushByte 2.
  EXPECT_EQ(r.bytes,
            (std::vector<uint8_t>{OP_End, OP_NewParamLocal, 1, 0, OP_CheckNoExtraArgs, OP_PushLocal0, OP_JumpIfFalse, 3,
                                  0, OP_PushByte, 1, OP_Return, OP_PushByte, 2, OP_Return, OP_End}));
  r = ScrCompile(kInst, "f( a, b ) { }");
  EXPECT_EQ(r.code, "End; NewParamLocal a; NewParamLocal b; CheckNoExtraArgs; End");

  // The script calls itself, so the target is known to be @1, just after the leading End. A call
  // without arguments or a named object needs no mark, and its unused result is dropped by Pop.
  r = ScrCompile(kInst, "f() { f(); }");
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; CallNoArgs @1; Pop; End");
  r = ScrCompile(kInst, "f() { thread f(); }");
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; Thread @1 0; Pop; End");
  r = ScrCompile(kInst, "f() { self f(); }");
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; CallNoArgs @1; Pop; End");
  // An explicit self compiles to the same Call as no object at all, whereas level is pushed after
  // the arguments and selects CallOn.
  r = ScrCompile(kInst, "f() { self f( 1 ); level f( 1 ); }");
  EXPECT_EQ(r.code,
            "End; CheckNoExtraArgs; PushCallMark; PushByte 1; Call @1; Pop; PushCallMark; PushByte 1; PushLevel; "
            "CallOn @1; Pop; End");
  // Thread starts carry their argument count as an operand instead of pushing a call mark.
  // Arguments are pushed last to first, so 2 comes before 1.
  r = ScrCompile(kInst, "f() { self thread f( 1, 2 ); level thread f(); }");
  EXPECT_EQ(r.code,
            "End; CheckNoExtraArgs; PushByte 2; PushByte 1; Thread @1 2; Pop; PushLevel; ThreadOn @1 0; Pop; End");
  // The function pointer is pushed last, above the arguments and the object. The @40 is the byte
  // where g starts, so changing the size of an instruction in f changes this number.
  r = ScrCompile(kInst,
                 "f() { x = ::g; [[ x ]]( 1 ); level [[ x ]](); thread [[ x ]](); level thread [[ x ]]( 2 ); } g() {}");
  EXPECT_EQ(r.code,
            "End; CheckNoExtraArgs; PushFunction @40; NewLocal x; StoreLocal0; PushCallMark; PushByte 1; PushLocal0; "
            "CallPointer; Pop; PushCallMark; PushLevel; PushLocal0; CallOnPointer; Pop; PushLocal0; ThreadPointer 0; "
            "Pop; PushByte 2; PushLevel; PushLocal0; ThreadOnPointer 1; Pop; End; CheckNoExtraArgs; End");
}

TEST_F(CompilerEmitTest, ForwardReferencesAreLinked) {
  ScrCompileResult r = ScrCompile(kInst, "f() { x = g( 1 ); } g( a ) { return a; }", {"f", "g"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.handles["f"], 1);
  // The call in f is emitted before g has a position. Byte 0 is the leading End and f takes bytes
  // 1 to 14: one for CheckNoExtraArgs, one for PushCallMark, two for PushByte, five for Call with
  // its address, three for NewLocal, one for StoreLocal0 and one for End. So g starts at 15, and
  // the Call must name that same byte.
  EXPECT_EQ(r.handles["g"], 15);
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; PushCallMark; PushByte 1; Call @15; NewLocal x; StoreLocal0; End; "
                    "NewParamLocal a; CheckNoExtraArgs; PushLocal0; Return; End");
  // Names are case-insensitive.
  r = ScrCompile(kInst, "Foo() { FOO(); }", {"foo"});
  EXPECT_EQ(r.code, "End; CheckNoExtraArgs; CallNoArgs @1; Pop; End");
}

// Both waittill parameters bind as local 0 because each is bound right after it is made. Values
// for waittillmatch are pushed in written order, those for notify in reverse. LoopBack counts
// backwards from its own end: in while ( 1 ), PushByte 1, Wait and LoopBack take 2 + 1 + 3 = 6
// bytes, with no test of the constant condition. The profiling calls and breakpoint emit nothing
// here.
TEST_F(CompilerEmitTest, Statements) {
  ExpectBodies({
      {"wait 0.05;", "CheckNoExtraArgs; PushFloat 0.05; Wait; End"},
      {"waittillframeend;", "CheckNoExtraArgs; WaittillFrameEnd; End"},
      {"self waittill( \"e\", a, b );",
       "CheckNoExtraArgs; PushString \"e\"; PushSelf; Waittill; NewLocal a; BindWaittillParam 0; NewLocal b; "
       "BindWaittillParam 0; DropArgs; End"},
      {"self waittillmatch( \"e\", \"n\", 2 );",
       "CheckNoExtraArgs; PushString \"n\"; PushByte 2; PushString \"e\"; PushSelf; WaittillMatch 2; DropArgs; End"},
      {"level notify( \"e\", 1, 2 );",
       "CheckNoExtraArgs; PushArgsMark; PushByte 2; PushByte 1; PushString \"e\"; PushLevel; Notify; End"},
      {"self endon( \"e\" );", "CheckNoExtraArgs; PushString \"e\"; PushSelf; Endon; End"},
      {"while ( 1 ) { wait 1; }", "CheckNoExtraArgs; PushByte 1; Wait; LoopBack 6; End"},
      {"for ( ;; ) { break; }", "CheckNoExtraArgs; Jump 3; LoopBack 8; End"},
      {"return;", "CheckNoExtraArgs; End; End"},
      {"prof_begin( \"x\" ); prof_end( \"x\" ); breakpoint;", "CheckNoExtraArgs; End"},
  });
}

TEST_F(CompilerEmitTest, LoopsCreateTheirLocalsFirst) {
  ScrCompileResult r = ScrCompile(kInst, "f( n ) { for ( i = 0; i < n; i++ ) { v = i; } }");
  ASSERT_TRUE(r.ok) << r.error;
  // NewLocal v stands before the condition, and LoopBack 15 returns to PushLocal1 just after it,
  // so v is made once however often the body runs. That also fixes the indices for the whole loop:
  // v is 0, i is 1 and n is 2 in every pass.
  EXPECT_EQ(r.code,
            "End; NewParamLocal n; CheckNoExtraArgs; PushZero; NewLocal i; StoreLocal0; NewLocal v; PushLocal1; "
            "PushLocal2; Less; JumpIfFalse 9; PushLocal1; StoreLocal0; RefLocal 1; Increment; StoreRef; LoopBack 15; "
            "End");
  r = ScrCompile(kInst, "f( c ) { while ( c ) { x = 1; } }");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.code,
            "End; NewParamLocal c; CheckNoExtraArgs; NewLocal x; PushLocal1; JumpIfFalse 6; PushByte 1; StoreLocal0; "
            "LoopBack 10; End");
}

TEST_F(CompilerEmitTest, IfElse) {
  ScrCompileResult r = ScrCompile(kInst, "f( c ) { if ( c ) x = 1; else x = 2; y = x; }");
  ASSERT_TRUE(r.ok) << r.error;
  // Both branches make x, so after they merge x is local 0 whichever one ran. JumpIfFalse 11 skips
  // the six bytes that set x and the five of the Jump; Jump 6 then skips the same six bytes of the
  // else branch.
  EXPECT_EQ(r.code,
            "End; NewParamLocal c; CheckNoExtraArgs; PushLocal0; JumpIfFalse 11; PushByte 1; NewLocal x; StoreLocal0; "
            "Jump 6; PushByte 2; NewLocal x; StoreLocal0; PushLocal0; NewLocal y; StoreLocal0; End");
  // The last statement ends its branches with End instead of jumping.
  r = ScrCompile(kInst, "f( c ) { if ( c ) x = 1; else x = 2; }");
  // The five End instructions fill the five bytes a Jump would take, so the distance in
  // JumpIfFalse stays 11 as in the case above.
  EXPECT_EQ(r.code,
            "End; NewParamLocal c; CheckNoExtraArgs; PushLocal0; JumpIfFalse 11; PushByte 1; NewLocal x; StoreLocal0; "
            "End; End; End; End; End; PushByte 2; NewLocal x; StoreLocal0; End; End");
  r = ScrCompile(kInst, "f( c ) { if ( !c ) return; }");
  // The negation is absorbed into the jump, which becomes JumpIfTrue with no Not before it. It
  // skips two End bytes, the return's and the branch's own, and lands on the function's final End.
  EXPECT_EQ(r.code, "End; NewParamLocal c; CheckNoExtraArgs; PushLocal0; JumpIfTrue 2; End; End; End");
}

TEST_F(CompilerEmitTest, SwitchTableOrder) {
  ScrCompileResult r = ScrCompile(kInst, "f( x ) { switch ( x ) { case 3: break; case 1: break; default: break; } }");
  ASSERT_TRUE(r.ok) << r.error;
  // An integer label is stored as a 24-bit key offset by 0x800000, so 3 becomes 8388611 and 1
  // becomes 8388609. The integer 0 would be 8388608, which keeps it apart from the 0 under which
  // the default entry is listed last.
  const uint32_t key3 = (3u - 0x800000u) & 0xffffff, key1 = (1u - 0x800000u) & 0xffffff;
  // Table entries hold absolute positions: the three breaks are five-byte jumps at 11, 16 and 21.
  // Their distances fall by five each, 37, 32 and 27, because all three end at byte 53, the End
  // after the table.
  EXPECT_EQ(r.code, "End; NewParamLocal x; CheckNoExtraArgs; PushLocal0; Switch 16; Jump 37; Jump 32; Jump 27; "
                    "SwitchTable 3 [" +
                        std::to_string(key3) + " @11] [" + std::to_string(key1) + " @16] [0 @21]; End");
  r = ScrCompile(kInst, "f( x ) { switch ( x ) { case \"b\": case -5: y = 1; } }");
  ASSERT_TRUE(r.ok) << r.error;
  // Two labels on one statement still take an entry each, and no entry is added when there is no
  // default. Only the count is compared, so the keys and their order are left open here.
  EXPECT_NE(r.code.find("SwitchTable 2 ["), std::string::npos) << r.code;
}

}  // namespace
