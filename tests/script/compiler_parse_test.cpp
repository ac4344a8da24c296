// Scanner and parser: token forms, syntax errors with their texts, and the shape of the tree.
#include "compiler_test_util.h"
#include "script/scr_parsetree.h"
#include "script/scr_scanner.h"

namespace {

// The instance is also needed to read results, as string ids and tree nodes are looked up in it.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class CompilerParseTest : public ::testing::Test {
 protected:
  // Only the instance is reset here; AcceptedForms fills in the script sources it needs by itself.
  void SetUp() override { ScrTestResetInstance(kInst); }

  // Tokens of a text (after the "+"), as kind names with values: N:name I:1 F:1.5 S:text IS:text P:path.
  std::string Scan(const std::string &text) {
    // The source is given in two parts, the "+" and then the text. The "+" comes out as the first
    // token and is thrown away before the loop.
    Scr_SetSourceInput("+", text.c_str());
    Scr_ScanBegin(kInst);
    std::string out;
    scr_scan_token_t t = Scr_ScanToken();  // the "+"
    for (;;) {
      t = Scr_ScanToken();
      // The end token is not written, so a text whose last comment is never closed simply ends
      // after the tokens before it.
      if (t.kind == SCR_TOKEN_END) break;
      if (!out.empty()) out += " ";
      char buf[64];
      switch (t.kind) {
        case SCR_TOKEN_NAME:
          out += std::string("N:") + Scr_StringIdToText(t.value, kInst);
          break;
        case SCR_TOKEN_PATH:
          out += std::string("P:") + Scr_StringIdToText(t.value, kInst);
          break;
        case SCR_TOKEN_STRING:
          out += std::string("S:") + Scr_StringIdToText(t.value, kInst);
          break;
        case SCR_TOKEN_ISTRING:
          out += std::string("IS:") + Scr_StringIdToText(t.value, kInst);
          break;
        case SCR_TOKEN_INTEGER:
          // The value is shown as a signed 32-bit number. 99999999999 keeps only its low 32 bits,
          // which gives 1215752191.
          snprintf(buf, sizeof(buf), "I:%d", static_cast<int>(t.value));
          out += buf;
          break;
        case SCR_TOKEN_FLOAT: {
          float f;
          // A float token carries the bits of the float in its integer value, so they are copied
          // rather than converted.
          memcpy(&f, &t.value, 4);
          snprintf(buf, sizeof(buf), "F:%g", f);
          out += buf;
          break;
        }
        case SCR_TOKEN_DOT:
          out += ".";
          break;
        case SCR_TOKEN_SIZE:
          out += ".size";
          break;
        case SCR_TOKEN_BIT_AND:
          out += "&";
          break;
        case SCR_TOKEN_MINUS:
          out += "-";
          break;
        case SCR_TOKEN_SCOPE:
          out += "::";
          break;
        case SCR_TOKEN_INCLUDE:
          out += "#include";
          break;
        case SCR_TOKEN_DEV_BEGIN:
          out += "/#";
          break;
        case SCR_TOKEN_DEV_END:
          out += "#/";
          break;
        case SCR_TOKEN_RETURN:
          out += "return";
          break;
        case SCR_TOKEN_ASSIGN_SHIFT_LEFT:
          out += "<<=";
          break;
        case SCR_TOKEN_AND:
          out += "&&";
          break;
        default:
          // A kind without a spelling above is shown by its number, so an unexpected token makes
          // the comparison fail instead of disappearing.
          snprintf(buf, sizeof(buf), "#%d", t.kind);
          out += buf;
          break;
      }
    }
    Scr_ScanEnd();
    return out;
  }
};

// The pairs show how little separates two readings: only a capital E starts an exponent, ".size"
// is one token only without a space behind the dot, and "&" joins a string only when it touches
// the quote.
TEST_F(CompilerParseTest, TokenForms) {
  struct {
    const char *text, *tokens;
  } cases[] = {
      {"1e5", "I:1 N:e5"},
      {"1E5", "F:100000"},
      {"1E+2 1E-1", "F:100 F:0.1"},
      {".5", "F:0.5"},
      {"1.", "I:1 ."},
      {"1.25", "F:1.25"},
      {"a.size", "N:a .size"},
      {"a.b.size", "N:a . N:b .size"},
      {"a. size", "N:a . N:size"},
      {"&\"loc\"", "IS:loc"},
      {"& \"loc\"", "& S:loc"},
      {"&&\"x\"", "&& S:x"},
      {"\"a\\qb\"", "S:aqb"},
      {"\"t\\n\\t\"", "S:t\n\t"},
      {"-1", "- I:1"},
      {"maps\\mp\\gametypes::f", "P:maps\\mp\\gametypes :: N:f"},
      {"returnx return Return", "N:returnx return N:Return"},
      {"#include /# #/ <<=", "#include /# #/ <<="},
      {"a /* comment */ b // rest\nc", "N:a N:b N:c"},
      {"a /* never closed", "N:a"},
      {"0x10", "I:0 N:x10"},
      {"99999999999", "I:1215752191"},
      // Out of the float's range: infinity past its largest, zero below its least, whatever the
      // exponent's sign.
      {"1E39 1E-46", "F:inf F:0"},
      {"0.00000000000000000000000000000000000000000000000001", "F:0"},
      {"100000000000000000000000000000000000000000000000000000000E-10", "F:inf"},
      {"0.000000000000000000000000000000000000000000000000000000001E5", "F:0"},
      {"000000000000000000000000000000000000000000000000000000001.5E-50", "F:0"},
      {"1E99999999999999999999999 1.0E-99999999999999999999999", "F:inf F:0"},
  };
  for (const auto &c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST_F(CompilerParseTest, StringLengthLimit) {
  std::string ok(8191, 'a');
  EXPECT_EQ(Scan("\"" + ok + "\""), "S:" + ok);
  ScrCompileResult r = ScrCompile(kInst, "f() { x = \"" + std::string(8192, 'b') + "\"; }");
  // The report's buffer keeps the start of the text.
  EXPECT_EQ(r.error.rfind("max string length exceeded: \"bbbbbbbb", 0), 0u);
  // The error points at the opening quote, offset 10 in the source, and not at the character that
  // went over the limit.
  EXPECT_EQ(r.errorPos, 10);
}

// Positions are offsets from 0 to the token that could not be accepted. In "f() { x = -y; }" that
// is the y at 11, because a minus sign may stand before a number but not before a name.
TEST_F(CompilerParseTest, SyntaxErrors) {
  struct {
    const char *source, *error;
    int pos;
  } cases[] = {
      {"f() { x = -y; }", "bad syntax", 11},
      {"f() { if ( a ) ; }", "bad syntax", 15},
      {"f() { x = 1; ", "unexpected end of file found", 12},
      {"f() { x = 'a'; }", "bad token '''", 10},
      {"f() { x = a # b; }", "bad token '#'", 12},
      {"f() { x = \"open; }", "bad token '\"'", 10},
      {"f() { a\\ b(); }", "bad token '\\'", 7},
      {"f() { level = 1; }", "bad syntax", 12},
      {"f() { 1 = x; }", "bad syntax", 8},
      {"f() { x; }", "bad syntax", 7},
      {"f() { f(a,); }", "bad syntax", 10},
      {"f() {} #include a;", "bad syntax", 7},
      {"f() { (a) = 1; }", "bad syntax", 10},
  };
  for (const auto &c : cases) {
    // The complete compile is used rather than the parser alone, so the text and the position are
    // checked as a caller of ScrCompile gets them.
    ScrCompileResult r = ScrCompile(kInst, c.source);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
    EXPECT_EQ(r.errorPos, c.pos) << c.source;
  }
}

TEST_F(CompilerParseTest, AcceptedForms) {
  const char *sources[] = {
      "f() { x = 0 - y; }",
      "f() { x = -1; y = -1.5; }",
      "f() { for ( ; ; ) {} }",
      "f() { for ( i = 0 ; ; i++ ) {} }",
      "f() { if ( a ) { } }",
      "f( a, b ) { self thread g( a ) ; level.x = a[ 0 ][ 1 ].y.size; }",
      "f() { [[ a ]]( 1 ); self [[ a ]](); thread [[ a ]](); x = ::f; y = other::g; }",
      "#include maps\\mp\\a; #include b; #using_animtree( \"t\" ); f() {}",
      "/# f() {} #/",
      "f() { /# x = 1; #/ }",
      "f() { x = []; x = %run; x = #animtree; }",
      "f() { self waittill( \"e\", a, b ); self waittillmatch( \"e\", 1, 2 ); self notify( \"e\", 1 ); self endon( \"e\" ); }",
      "f() { switch ( x ) { case 1: case \"a\": default: break; } }",
      "F() {} g() { return; } h() { return F(); }",
  };
  for (const char *s : sources) {
    // Every file named by the sources must exist, or the load could stop at a missing include.
    ScrTestSources()["other"] = "g() {}";
    ScrTestSources()["maps/mp/a"] = "";
    ScrTestSources()["b"] = "";
    ScrCompileResult r = ScrCompile(kInst, s);
    // Parsing succeeds: any error left is one of the compiler's, never a syntax error.
    EXPECT_NE(r.error, "bad syntax") << s;
    EXPECT_NE(r.error, "unexpected end of file found") << s;
  }
}

// The tree of a parse, walked directly.
class ParseTreeTest : public CompilerParseTest {
 protected:
  // Parses without compiling. The result stays 0 when no tree was made, which is why the tests
  // assert the root before they walk it. The nodes are read until TearDown gives them back.
  scr_node_t Parse(const std::string &source) {
    Scr_InitAllocNode(kInst);
    Scr_SetSourceInput("+", source.c_str());
    scr_node_t root = 0;
    ScriptParse(kInst, &root);
    return root;
  }
  void TearDown() override { Scr_ShutdownAllocNode(kInst); }
  // Reads one word of a node. Depending on the node's kind the word is another node, a string id,
  // a source position or an operator token.
  scr_node_t W(scr_node_t n, int i) { return Scr_NodeWord(kInst, n, i); }
  // The first statement of the first function.
  scr_node_t FirstStatement(scr_node_t root) {
    // Word 1 of the root is the list of functions. Lists begin with a dummy item, which
    // Scr_AppendListFirst steps over.
    scr_node_t thread = Scr_ListItemValue(kInst, Scr_AppendListFirst(kInst, W(root, 1)));
    return Scr_ListItemValue(kInst, Scr_AppendListFirst(kInst, W(thread, 3)));
  }
  // Valid only when the first statement is an assignment, whose word 2 is the expression on the
  // right.
  scr_node_t Rhs(scr_node_t root) { return W(FirstStatement(root), 2); }
  // Writes an expression with full parentheses so that the grouping can be compared as text.
  // Binary operators appear as their token number: "a + b * c" becomes "(a 113 (b 115 c))", where
  // 113 is the plus and 115 the star.
  std::string Shape(scr_node_t expr) {
    switch (Scr_NodeKind(kInst, expr)) {
      case NODE_BINARY:
        return "(" + Shape(W(expr, 1)) + " " + std::to_string(W(expr, 3)) + " " + Shape(W(expr, 2)) + ")";
      case NODE_BOOL_OR:
        return "(" + Shape(W(expr, 1)) + " || " + Shape(W(expr, 2)) + ")";
      case NODE_BOOL_AND:
        return "(" + Shape(W(expr, 1)) + " && " + Shape(W(expr, 2)) + ")";
      case NODE_BOOL_NOT:
        return "!" + Shape(W(expr, 1));
      case NODE_PRIMITIVE_EXPRESSION: {
        scr_node_t p = W(expr, 1);
        // A variable is reached through two nodes: word 1 of the variable is its name node, and
        // word 1 of that is the string id.
        if (Scr_NodeKind(kInst, p) == NODE_VARIABLE) return Scr_StringIdToText(W(W(p, 1), 1), kInst);
        return Scr_NodeKindName(Scr_NodeKind(kInst, p));
      }
      default:
        return Scr_NodeKindName(Scr_NodeKind(kInst, expr));
    }
  }
};

TEST_F(ParseTreeTest, EmptyFileHasDummyItems) {
  scr_node_t root = Parse("");
  ASSERT_NE(root, 0u);
  for (int i = 0; i < 2; i++) {
    scr_node_t list = W(root, i);
    scr_node_t head = W(list, 0);
    // Word 0 of a list is its first item and word 1 its last. In an empty list both are the dummy.
    EXPECT_EQ(head, W(list, 1));
    EXPECT_EQ(Scr_NodeKind(kInst, Scr_ListItemValue(kInst, head)), NODE_EMPTY);
    EXPECT_EQ(Scr_ListItemNext(kInst, head), 0u);
  }
}

TEST_F(ParseTreeTest, Precedence) {
  struct {
    const char *expr, *shape;
  } cases[] = {
      {"!a == b", "(!a 105 b)"},
      {"a - b - c", "((a 114 b) 114 c)"},
      {"a || b && c", "(a || (b && c))"},
      {"a + b * c", "(a 113 (b 115 c))"},
      {"a | b ^ c & d", "(a 102 (b 103 (c 104 d)))"},
      {"a < b == c", "((a 107 b) 105 c)"},
      {"a << b + c", "(a 111 (b 113 c))"},
      {"!a + b", "(!a 113 b)"},
  };
  for (const auto &c : cases) {
    // The expression is placed on the right of an assignment because the grammar takes no bare
    // expression as a statement. Parsing needs no defined variables, so a, b and c can be used
    // freely.
    scr_node_t root = Parse(std::string("f() { x = ") + c.expr + "; }");
    ASSERT_NE(root, 0u) << c.expr;
    EXPECT_EQ(Shape(Rhs(root)), c.shape) << c.expr;
  }
}

TEST_F(ParseTreeTest, ListsAndNames) {
  // Arguments a, b, c are kept last first; no arguments give an empty header.
  scr_node_t root = Parse("f() { g( a, b, c ); G(); }");
  ASSERT_NE(root, 0u);
  scr_node_t call = W(FirstStatement(root), 1);
  ASSERT_EQ(Scr_NodeKind(kInst, call), NODE_CALL);
  std::string order;
  // Each argument was put in front of the earlier ones, so following the list gives c, b, a. The
  // words inside lead from the argument's expression down to the string id of its variable.
  for (scr_node_t it = Scr_PrependListFirst(kInst, W(call, 2)); it; it = Scr_ListItemNext(kInst, it))
    order += Scr_StringIdToText(W(W(W(W(Scr_ListItemValue(kInst, it), 0), 1), 1), 1), kInst);
  EXPECT_EQ(order, "cba");
  EXPECT_EQ(W(call, 3), 7u);  // the "("
  scr_node_t thread = Scr_ListItemValue(kInst, Scr_AppendListFirst(kInst, W(root, 1)));
  scr_node_t second = Scr_ListItemValue(kInst, Scr_ListItemNext(kInst, Scr_AppendListFirst(kInst, W(thread, 3))));
  scr_node_t call2 = W(second, 1);
  // An empty argument list has no dummy item, unlike the lists of functions and statements, so its
  // first item is 0.
  EXPECT_EQ(Scr_PrependListFirst(kInst, W(call2, 2)), 0u);
  // The function name was lower-cased.
  scr_node_t fn = W(W(W(call2, 1), 1), 1);
  EXPECT_STREQ(Scr_StringIdToText(W(fn, 1), kInst), "g");

  root = Parse("f() { self waittill( \"e\", X, y ); }");
  ASSERT_NE(root, 0u);
  scr_node_t list = W(FirstStatement(root), 2);
  // Word 0 is read directly here in order to see the dummy that Scr_AppendListFirst would step
  // over.
  scr_node_t item = W(list, 0);
  EXPECT_EQ(Scr_NodeKind(kInst, Scr_ListItemValue(kInst, item)), NODE_EMPTY);
  item = Scr_ListItemNext(kInst, item);
  // The event is kept as an expression, while the variables behind it are kept as plain names,
  // since waittill stores into them. They are lower-cased like other names, so X is found as x.
  EXPECT_EQ(Scr_NodeKind(kInst, W(Scr_ListItemValue(kInst, item), 0)), NODE_PRIMITIVE_EXPRESSION);
  item = Scr_ListItemNext(kInst, item);
  EXPECT_STREQ(Scr_StringIdToText(W(Scr_ListItemValue(kInst, item), 0), kInst), "x");
  item = Scr_ListItemNext(kInst, item);
  EXPECT_STREQ(Scr_StringIdToText(W(Scr_ListItemValue(kInst, item), 0), kInst), "y");
  EXPECT_EQ(Scr_ListItemNext(kInst, item), 0u);
}

TEST_F(ParseTreeTest, ManyFunctionsChainBlocks) {
  std::string source;
  // 600 functions with two statements each need more nodes than one block holds. The tree must
  // still come out whole when allocation moves on to a further block.
  for (int i = 0; i < 600; i++) source += "f" + std::to_string(i) + "( a ) { x = a + 1; g( x, a ); }\n";
  ASSERT_NE(Parse(source), 0u);
  EXPECT_GT(Scr_NodeHunkBlockCount(kInst), 1);
}

TEST_F(ParseTreeTest, DeepNestingIsRefusedNotCrashed) {
  // 20000 open parentheses must end in an ordinary syntax error and not use up the stack.
  std::string deep = "f() { x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; }";
  ScrCompileResult r = ScrCompile(kInst, deep);
  EXPECT_EQ(r.error, "bad syntax");
  std::string chain = "f() { x = 1";
  // No parentheses are needed to get a deep tree: additions group to the left, so each "+ a" puts
  // the whole chain before it one level further down.
  for (int i = 0; i < 20000; i++) chain += " + a";
  chain += "; }";
  r = ScrCompile(kInst, chain);
  EXPECT_EQ(r.error, "bad syntax");
}

}  // namespace
