// The menu expression language: statements compiled from menu text held in memory, evaluated
// through the operator table and the functions, with what they print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/print_capture.h"
#include "ui/ui_expr.h"
#include "ui/ui_precomp.h"
#include "ui_text_files.h"

namespace {

// Checks the menu expression language from text to printed value. A test hands text to Compile,
// which leaves the statement, the token after it and the printed messages in the fixture's fields;
// Eval adds parentheses, goes through Compile and then evaluates. Both overwrite printed_, so it
// must be checked before the next call, and after Eval it holds the evaluation's output, not the
// compiler's. ExprFunctionsTest further down builds on this fixture and fills the emptied services
// with fakes, so the functions have a client and a game to read.
class ExprTest : public testing::Test {
 protected:
  // The client's and client game's services start empty: a client started by an earlier test
  // would otherwise answer the functions.
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    UI_RegisterMenuDvars();
    // The service tables are globals shared by the whole test process, so they are copied before
    // being emptied and TearDown puts the copies back.
    savedClient_ = uiClient;
    savedCGame_ = uiCGame;
    uiClient = ui_client_services_t{};
    uiCGame = ui_cgame_services_t{};
  }
  void TearDown() override {
    // Releases the entries of the last compiled statement; earlier ones were released by the
    // Compile that replaced them.
    Expr_FreeStatement(&statement_);
    uiClient = savedClient_;
    uiCGame = savedCGame_;
  }

  // Compiles `text` (what follows a keyword in a menu file); the source's next token is kept.
  int Compile(const std::string &text) {
    // Frees the previous statement first, so a test can compile many texts in a row without
    // leaking entries. On the first call the statement is still empty, so freeing an empty
    // statement has to work.
    Expr_FreeStatement(&statement_);
    // Has to stay in scope while the source is loaded and read, since it supplies the text of
    // "expr.menu".
    ui_test::MemoryFiles memory({{"expr.menu", text}});
    PrintCapture capture;
    const int handle = Precomp_LoadSourceHandle("expr.menu", nullptr);
    EXPECT_NE(0, handle);
    const int ok = Expr_CompileStatement(handle, &statement_);
    precomp_token_t token;
    // Reads one token past the statement to show where the compiler stopped: "( 1 ) rest" leaves
    // "rest", and a source that is used up leaves an empty text. It must happen before the handle
    // is freed.
    rest_ = Precomp_ReadTokenHandle(handle, &token) ? token.text : "";
    Precomp_FreeSourceHandle(handle);
    printed_ = capture.Text();
    return ok;
  }

  // "Type text" of the value `( text )` gives, or "none".
  std::string Eval(const std::string &text) {
    // The added ")" closes the outermost group, which ends the statement. The check does not stop
    // the test, so a text that fails to compile still goes on to evaluation and usually shows up
    // as a second mismatch.
    EXPECT_EQ(1, Compile("( " + text + " )")) << text;
    PrintCapture capture;
    expr_value_t value;
    // Stays "none" when evaluation fails, which keeps a failure distinct from a valid empty text,
    // written "String " with nothing after the space.
    std::string out = "none";
    if (Expr_Evaluate(0, &statement_, &value))
      out = std::string(Expr_TypeName(value.type)) + " " + Expr_ValueToText(value);
    // Replaces what Compile stored, so compiler warnings are visible only to tests that call
    // Compile directly.
    printed_ = capture.Text();
    return out;
  }

  // Writes the stored entries in order with one space between them: operators by name, texts in
  // single quotes, other operands as their integer value. "1 + 2" gives back "1 + 2".
  std::string Entries() const {
    std::string out;
    for (int i = 0; i < statement_.numEntries; ++i) {
      const expression_entry_t *e = statement_.entries[i];
      if (!out.empty()) out += ' ';
      if (e->type == EXPR_ENTRY_OPERATOR)
        out += Expr_OperatorName(e->dataType);
      else if (e->dataType == EXPR_STRING)
        out += std::string("'") + e->operand.string + "'";
      else
        out += std::to_string(e->operand.value);
    }
    return out;
  }

  // Owns its entries. A test that copies the struct elsewhere must reset this one, or the same
  // entries would be freed twice.
  expression_statement_t statement_{};
  std::string printed_;
  std::string rest_;
  ui_client_services_t savedClient_{};
  ui_cgame_services_t savedCGame_{};
};

// One expression and its outcome. The text goes to Eval without its outer parentheses, and each
// message is searched for as a part of the printed output, not compared as a whole.
struct EvalCase {
  const char *text;
  const char *result;
  std::vector<std::string> messages;  // each printed
};

// Some results worth tracing: "/" gives a Float even for two Ints, so 7 / 2 is 3.5; dividing by 0
// gives 0.0, while 7 % 0 gives back the left side. "1 || 1 && 0" is 1 || (1 && 0) = 1, where
// grouping to the left would give 0; "0 && 0 || 1" is 0 && (0 || 1) = 0, where grouping to the
// left would give 1. "!" binds tighter than "+", so ! 0 + 1 is 1 + 1 = 2. A shift count wraps at
// 32, so 1 << 33 shifts by 1. Integer overflow wraps round, as in 2147483647 + 1.
const std::vector<EvalCase> kEvalCases = {
    {"1 + 2 * 3", "Int 7", {}},
    {"7 / 2", "Float 3.500000", {}},
    {"7 / 0", "Float 0.000000", {}},
    {"7 % 0", "Int 7", {}},
    {"-7 % 2", "Int -1", {}},
    // Equal precedence groups to the left.
    {"5 - 3 + 1", "Int 3", {}},
    {"10 - 4 - 3", "Int 3", {}},
    {"8 / 2 * 2", "Float 8.000000", {}},
    {"8 / 2 / 2", "Float 2.000000", {}},
    {"12 % 5 * 2", "Int 4", {}},
    // "&&" and "||" share one precedence and group to the right: 1 || (1 && 0), (1 && 0) || 1.
    {"1 || 1 && 0", "Int 1", {}},
    {"0 && 0 || 1", "Int 0", {}},
    {"1 || 0 && 0 || 0", "Int 1", {}},
    // A minus at the start or after an operator negates.
    {"-5", "Int -5", {}},
    {"2 * -5", "Int -10", {}},
    {"2 - -5", "Int 7", {}},
    {"- ( 2 + 3 ) * 2", "Int -10", {}},
    {"-2.5 + 1", "Float -1.500000", {}},
    {"- \"a\"", "none", {"trying to negate a string: a"}},
    // Texts and numbers.
    {"\"3\" + 4", "String 34", {}},
    {"\"3\" * 4", "Int 12", {}},
    {"\"2.5\" * 2", "Float 5.000000", {}},
    {"\"abc\" == \"ABC\"", "Int 1", {}},
    {"\"abc\" != \"abd\"", "Int 1", {}},
    {"\"a\" + \"b\" + \"c\"", "String abc", {}},
    {"\"abc\" < 3", "Int 1", {}},
    {"\"1\" && \"0\"", "Int 0", {}},
    // Groups and "!".
    {"!( 0 )", "Int 1", {}},
    {"!( 1 ) && !( 0 )", "Int 0", {}},
    {"!( 0 ) && !( 0 )", "Int 1", {}},
    {"! 2.5", "Int 0", {}},
    {"! 0 + 1", "Int 2", {}},
    {"( 1 + 2 ) * 3", "Int 9", {}},
    {"! \"a\"", "Int 0", {"You cannot ! a 'String' (a)"}},
    // Bits.
    {"~0", "Int -1", {}},
    {"~ 2.9", "Int -3", {}},
    {"~ \"a\"", "Int 0", {"You cannot ~ a 'String' (a)"}},
    {"1 << 33", "Int 2", {}},
    {"-8 >> 1", "Int -4", {}},
    {"1 << 31", "Int -2147483648", {}},
    // No integer operation traps.
    {"( -2147483647 - 1 ) % -1", "Int 0", {}},
    {"-2147483648 % -1", "Int 0", {}},
    {"( -2147483647 - 1 ) / -1", "Float 2147483648.000000", {}},
    {"( -2147483647 - 1 ) * -1", "Int -2147483648", {}},
    {"2147483647 + 1", "Int -2147483648", {}},
    {"- ( -2147483647 - 1 )", "Int -2147483648", {}},
    // Functions.
    {"min( 3, 1, 2 )", "Float 1.000000", {}},
    {"max( 3, 1, 2.5 )", "Float 3.000000", {}},
    {"min( 5 )", "Float 5.000000", {}},
    {"max( )", "Float 0.000000", {"Expected at least 1 parameter to max()"}},
    {"1 + max( )", "Float 1.000000", {"Expected at least 1 parameter to max()"}},
    {"min( 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 )", "Float 0.000000", {"No function takes 11 parameters"}},
    {"sin( 0 )", "Float 0.000000", {}},
    {"cos( 0 ) * 2", "Float 2.000000", {}},
    {"int( 3.7 )", "Int 3", {}},
    {"int( -3.7 )", "Int -3", {}},
    {"int( \"12abc\" )", "Int 12", {}},
    {"float( 3 )", "Float 3.000000", {}},
    {"string( 5 ) + string( 2.5 )", "String 52.500000", {}},
    {"sin( 1, 2 )", "none",
     {"expected to find one operand but instead found 2", "stray operands in expression"}},
    {"sin( )", "Float 0.000000", {"missing parameter inside function or parenthesis"}},
    {"dvarint( 5 )", "Int 0", {"Must use a string as the name of a dvar, not a Int"}},
    {"dvarstring( 2.5 )", "String ", {"Must use a string as the name of a dvar, not a Float"}},
    {"dvarint( \"no_such_dvar\" )", "Int 0", {}},
    {"dvarstring( \"no_such_dvar\" )", "String ", {}},
    // The end checks and the recoveries.
    {"1 2", "none", {"stray operands in expression"}},
    {"1 , 2", "none", {"More than one operand in expression result"}},
    {"1 +", "none", {"missing parameter inside function or parenthesis", "stray operands in expression"}},
    {"", "none", {}},
};

TEST_F(ExprTest, EveryCase) {
  for (const EvalCase &c : kEvalCases) {
    EXPECT_EQ(c.result, Eval(c.text)) << c.text << "\n" << printed_;
    for (const std::string &m : c.messages) EXPECT_NE(std::string::npos, printed_.find(m)) << c.text << ": " << m;
    // An empty message list is a check of its own here: the expression must evaluate without
    // printing anything.
    if (c.messages.empty()) {
      EXPECT_EQ("", printed_) << c.text;
    }
  }
}

// Every row of the operator table over Int 1 or Float 2.5 on the left and Int 2 or Float 2.5 on the
// right (Int-Int, Int-Float, Float-Int, Float-Float), and the rows with texts.
TEST_F(ExprTest, EveryOperatorRow) {
  // The four results follow the order of the operand pairs listed below the table, so the two must
  // be changed together.
  struct Row {
    const char *op;
    const char *results[4];
  };
  // "%" and the bit operators turn a Float into an integer differently: "%" rounds, so 2.5 % 2 is
  // 3 % 2 = 1, while "&" and "|" cut the fraction, so 1 | 2.5 is 1 | 2 = 3.
  const Row numeric[] = {
      {"==", {"Int 0", "Int 0", "Int 0", "Int 1"}},
      {"!=", {"Int 1", "Int 1", "Int 1", "Int 0"}},
      {"<", {"Int 1", "Int 1", "Int 0", "Int 0"}},
      {"<=", {"Int 1", "Int 1", "Int 0", "Int 1"}},
      {">", {"Int 0", "Int 0", "Int 1", "Int 0"}},
      {">=", {"Int 0", "Int 0", "Int 1", "Int 1"}},
      {"+", {"Int 3", "Float 3.500000", "Float 4.500000", "Float 5.000000"}},
      {"-", {"Int -1", "Float -1.500000", "Float 0.500000", "Float 0.000000"}},
      {"*", {"Int 2", "Float 2.500000", "Float 5.000000", "Float 6.250000"}},
      {"/", {"Float 0.500000", "Float 0.400000", "Float 1.250000", "Float 1.000000"}},
      {"%", {"Int 1", "Int 1", "Int 1", "Int 0"}},  // 2.5 rounds to 3
      {"&&", {"Int 1", "Int 1", "Int 1", "Int 1"}},
      {"||", {"Int 1", "Int 1", "Int 1", "Int 1"}},
      {"&", {"Int 0", "Int 0", "Int 2", "Int 2"}},
      {"|", {"Int 3", "Int 3", "Int 2", "Int 2"}},
  };
  // Left and right operand for each result column; a Row's results[p] belongs to pairs[p].
  const char *pairs[4][2] = {{"1", "2"}, {"1", "2.5"}, {"2.5", "2"}, {"2.5", "2.5"}};
  for (const Row &row : numeric)
    for (int p = 0; p < 4; ++p) {
      const std::string text = std::string(pairs[p][0]) + " " + row.op + " " + pairs[p][1];
      EXPECT_EQ(row.results[p], Eval(text)) << text;
      EXPECT_EQ("", printed_) << text;
    }
  // Next to a number, "&&" and "||" take a text as true when it is not empty, so "a" && 1 is 1
  // although "a" holds no number. The bit operators read the text as a number: "4" | 2.5 is 4 | 2
  // = 6.
  const EvalCase texts[] = {
      {"\"a\" == \"A\"", "Int 1", {}},     {"\"a\" != \"A\"", "Int 0", {}},
      {"\"a\" + \"b\"", "String ab", {}},  {"\"a\" + 1", "String a1", {}},
      {"1 + \"a\"", "String 1a", {}},      {"\"a\" + 1.5", "String a1.500000", {}},
      {"1.5 + \"a\"", "String 1.500000a", {}},
      {"\"\" && 1", "Int 0", {}},          {"\"a\" && 1", "Int 1", {}},
      {"1 && \"\"", "Int 0", {}},          {"\"a\" && 2.5", "Int 1", {}},
      {"2.5 && \"\"", "Int 0", {}},        {"\"\" || 0", "Int 0", {}},
      {"0 || \"a\"", "Int 1", {}},         {"\"\" || 2.5", "Int 1", {}},
      {"2.5 || \"\"", "Int 1", {}},        {"\"6\" & 3", "Int 2", {}},
      {"3 & \"6\"", "Int 2", {}},          {"\"6\" & 2.5", "Int 2", {}},
      {"2.5 & \"7\"", "Int 2", {}},        {"\"4\" | 1", "Int 5", {}},
      {"1 | \"4\"", "Int 5", {}},          {"\"4\" | 2.5", "Int 6", {}},
      {"2.5 | \"4\"", "Int 6", {}},
  };
  // Compares results only; the message lists of these rows are empty and are not checked.
  for (const EvalCase &c : texts) EXPECT_EQ(c.result, Eval(c.text)) << c.text;
}

TEST_F(ExprTest, JoinedTextsAreCutTo255Characters) {
  const std::string a(300, 'a');
  EXPECT_EQ("String " + std::string(255, 'a'), Eval("\"" + a + "\" + \"b\""));
  // With 254 characters on the left there is room for one more, so "bcd" contributes just its "b".
  EXPECT_EQ("String " + std::string(254, 'a') + "b",
            Eval("\"" + std::string(254, 'a') + "\" + \"bcd\""));
}

TEST_F(ExprTest, ConversionsToTruthFloatIntAndText) {
  // One value and its four readings; the text also labels the row when a check fails.
  struct Conv {
    expr_value_t value;
    bool truth;
    float f;
    int i;
    const char *text;
  };
  // Truth follows the integer part: 0.7 counts as 0 and is false, -2.9 counts as -2 and is true,
  // and the text "0.7" behaves like the number. A text gives its leading number, so "12abc" reads
  // as 12.
  const Conv cases[] = {
      {Expr_Int(0), false, 0.0f, 0, "0"},
      {Expr_Int(-3), true, -3.0f, -3, "-3"},
      {Expr_Float(0.7f), false, 0.7f, 0, "0.700000"},
      {Expr_Float(-2.9f), true, -2.9f, -2, "-2.900000"},
      {Expr_String("12abc"), true, 12.0f, 12, "12abc"},
      {Expr_String("0.7"), false, 0.7f, 0, "0.7"},
      {Expr_String(""), false, 0.0f, 0, ""},
  };
  for (const Conv &c : cases) {
    EXPECT_EQ(c.truth, Expr_ValueToBool(c.value)) << c.text;
    EXPECT_FLOAT_EQ(c.f, Expr_ValueToFloat(c.value)) << c.text;
    EXPECT_EQ(c.i, Expr_ValueToInt(c.value)) << c.text;
    EXPECT_STREQ(c.text, Expr_ValueToText(c.value));
  }
  EXPECT_STREQ("Int", Expr_TypeName(0));
  EXPECT_STREQ("Float", Expr_TypeName(1));
  EXPECT_STREQ("String", Expr_TypeName(2));
  EXPECT_STREQ("", Expr_TypeName(3));
  // Numbers written as text go round a ring of 16 buffers.
  const char *first = Expr_ValueToText(Expr_Int(1));
  // Fifteen more conversions fill the other buffers of the ring, so the first text still stands.
  for (int i = 0; i < 15; ++i) Expr_ValueToText(Expr_Int(2));
  EXPECT_STREQ("1", first);
  // The sixteenth conversion after the first lands in the same buffer, and the old pointer now
  // reads "3". A caller must use or copy a number's text before sixteen more are made.
  Expr_ValueToText(Expr_Int(3));
  EXPECT_STREQ("3", first);
}

// A menu whose visibility asks whether it is open (or two open menus that ask after each other)
// evaluated its expression inside itself without end and overflowed the stack: past a bound on
// expressions nested in expressions the innermost fails, which hides its menu.
TEST_F(ExprTest, MenusWhoseVisibilityAsksForItselfEndHidden) {
  // A null second text means a single menu; otherwise two menus ask after each other.
  struct Case {
    const char *first, *second;
  } cases[] = {{"( menuisopen( \"self\" ) )", nullptr},
               {"( menuisopen( \"two\" ) )", "( menuisopen( \"one\" ) )"},
               {"( 1 || menuisopen( \"self\" ) )", nullptr},
               {"( menuisopen( \"self\" ) || menuisopen( \"self\" ) )", nullptr}};
  // Visibility through this evaluator, whatever an earlier case installed.
  const ui_menu_services_t saved = uiMenuServices;
  uiMenuServices.evaluateBool = UI_ExprEvaluateBool;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    menu_def_t menus[2]{};
    expression_statement_t statements[2]{};
    // The names must match those the expressions ask for, or menuisopen would not find the menu
    // and nothing would nest.
    menus[0].window.name = c.second ? "one" : "self";
    menus[1].window.name = "two";
    const char *texts[2] = {c.first, c.second};
    const int count = c.second ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(1, Compile(texts[i]));
      // Moves the entries out of the fixture: the struct is copied and the fixture's copy emptied,
      // so the next Compile does not free entries this menu still uses.
      statements[i] = statement_;
      statement_ = {};
      // A further copy that shares the same entries, so they are released once, through
      // statements[i], and not through the menu.
      menus[i].visibleExp = statements[i];
      menus[i].window.dynamicFlags[0] = WINDOW_VISIBLE;
      // Puts the menu on the stack of open menus, which menuisopen needs for the expression to
      // lead back to the menu being tested.
      uiInfoArray.menuStack[i] = &menus[i];
    }
    uiInfoArray.openMenuCount = count;
    PrintCapture capture;
    const bool shown = Menu_IsVisible(&uiInfoArray, &menus[0]);
    // The menu stack points at local menus that go away with this pass of the loop, so the count
    // returns to 0 before they do.
    uiInfoArray.openMenuCount = 0;
    // Comes after the visibility check, which evaluates these entries.
    for (int i = 0; i < count; ++i) Expr_FreeStatement(&statements[i]);
    // "1 ||" still evaluates its right side, but the result no longer hangs on it.
    EXPECT_EQ(shown, strstr(c.first, "1 ||") != nullptr);
  }
  // The menu services are not among the tables TearDown restores, so the test puts them back
  // itself.
  uiMenuServices = saved;
}

TEST_F(ExprTest, DvarFunctionsReadValuesAsText) {
  Dvar_RegisterInt("ui_x", 3, 0, 10, 0, "");
  Dvar_RegisterFloat("ui_f", 0.7f, 0, 1, 0, "");
  Dvar_RegisterString("ui_s", "hello", 0, "");
  EXPECT_EQ("Int 3", Eval("dvarint( \"ui_x\" )"));
  // Dvar names match whatever their case: "UI_X" finds ui_x, and 3 == 3 gives 1.
  EXPECT_EQ("Int 1", Eval("dvarint( \"UI_X\" ) == 3"));
  // Follows the integer part as truth does elsewhere: 0.7 becomes 0, so the result is Int 0.
  EXPECT_EQ("Int 0", Eval("dvarbool( \"ui_f\" )"));
  EXPECT_EQ("Float 0.700000", Eval("dvarfloat( \"ui_f\" )"));
  EXPECT_EQ("String 3", Eval("dvarstring( \"ui_x\" )"));
  EXPECT_EQ("String hello", Eval("dvarstring( \"ui_s\" )"));
  // An unquoted name is a text too.
  EXPECT_EQ("String hello", Eval("dvarstring( ui_s )"));
  // "hello" has no leading number, so it reads as 0 and no message is expected.
  EXPECT_EQ("Int 0", Eval("dvarint( \"ui_s\" )"));
}

TEST_F(ExprTest, FunctionsWithoutTheirStateGiveZeroQuietly) {
  // Without the client's stats, its key catchers or fast files the functions give their defaults.
  EXPECT_EQ("Int 1", Eval("stat( 5 ) == 0"));
  // The comparison above gives 1 because stat falls back to 0; this makes sure the missing client
  // is not reported either.
  EXPECT_EQ("", printed_);
  EXPECT_EQ("Int 0", Eval("stat( 7 )"));
  EXPECT_EQ("", printed_);
  // Adding 3 shows that the default is a usable Int 0 and not a failed evaluation.
  EXPECT_EQ("Int 3", Eval("ui_active( ) + 3"));
  EXPECT_EQ("String ", Eval("tablelookup( \"t\", 1, \"x\", 2 )"));
  // Every id from 23 to 96 has its row, named as the tokens are.
  for (int op = EOP_FIRST_FUNCTION; op <= EOP_LAST_FUNCTION; ++op) {
    // Stops the test at a missing row, naming the id.
    ASSERT_NE(nullptr, Expr_Function(op)) << op;
    EXPECT_EQ(5, Expr_OperatorPrecedence(op));
  }
  // Spot checks at the start, the middle and the end of the table: a row added or dropped in
  // between would shift the later names away from their ids.
  EXPECT_STREQ("sin", Expr_OperatorName(23));
  EXPECT_STREQ("dvarstring", Expr_OperatorName(31));
  EXPECT_STREQ("int", Expr_OperatorName(65));
  EXPECT_STREQ("float", Expr_OperatorName(67));
  EXPECT_STREQ("anynewmappacks", Expr_OperatorName(96));
  // One past the last function id gives null.
  EXPECT_EQ(nullptr, Expr_Function(97));
}

TEST_F(ExprTest, VisibleWhenCompilesToSixEntriesAndStopsAtTheFinalParenthesis) {
  ASSERT_EQ(1, Compile("( dvarint ( \"ui_x\" ) == 1 ) rest"));
  // The six entries are "(", dvarint, 'ui_x', ")", "==" and 1. The "(" after the function name
  // gets no entry of its own, and neither does the ")" that ends the statement.
  EXPECT_EQ("( dvarint 'ui_x' ) == 1", Entries());
  EXPECT_EQ("rest", rest_);
  // Registered after compiling and still found, because the dvar's value is read on evaluation.
  Dvar_RegisterInt("ui_x", 1, 0, 10, 0, "");
  expr_value_t value;
  ASSERT_TRUE(Expr_Evaluate(0, &statement_, &value));
  EXPECT_EQ(EXPR_INT, value.type);
  EXPECT_EQ(1, value.u.intVal);
}

TEST_F(ExprTest, CompileEndsAndFails) {
  // A ";" outside parentheses ends the statement and is consumed, so the next token is "rest". The
  // end of the source ends a statement too, as the compile of plain "1 + 2" below shows.
  EXPECT_EQ(1, Compile("1 + 2 ; rest"));
  EXPECT_EQ("1 + 2", Entries());
  EXPECT_EQ("rest", rest_);
  EXPECT_EQ(1, Compile("1 + 2"));
  EXPECT_EQ(3, statement_.numEntries);
  // Numbers: Int when the integer and float values agree.
  EXPECT_EQ(1, Compile("3.0 2.5"));
  EXPECT_EQ(EXPR_INT, statement_.entries[0]->dataType);
  EXPECT_EQ(EXPR_FLOAT, statement_.entries[1]->dataType);
  // A ")" without its "(" ends the statement with a message.
  EXPECT_EQ(1, Compile("1 ) rest"));
  EXPECT_NE(std::string::npos, printed_.find("Found a right parenthesis that doesn't match any left parenthesis"));
  EXPECT_EQ("rest", rest_);
  // An operand directly followed by "(" only draws a warning, and the statement still compiles.
  EXPECT_EQ(1, Compile("( 5 ( 3 ) )"));
  EXPECT_NE(std::string::npos, printed_.find("Probably UI Expression error: 5(...\n")) << printed_;
  EXPECT_EQ(0, Compile("( 1 + { )"));
  EXPECT_NE(std::string::npos, printed_.find("ERROR: Unknown token '{'\n")) << printed_;
  // A failed compile leaves an empty statement, without the entries read before the error.
  EXPECT_EQ(0, statement_.numEntries);
  EXPECT_EQ(nullptr, statement_.entries);
  // 200 entries fit; anything after them fails, the closing ")" too.
  std::string text = "( 1";
  // "( 1" makes 2 entries and each " + 1" adds 2, so 98 rounds give 2 + 196 = 198. The closing ")"
  // is not stored, and the count stays at 198.
  for (int i = 0; i < 98; ++i) text += " + 1";
  EXPECT_EQ(1, Compile(text + " )"));
  EXPECT_EQ(198, statement_.numEntries);
  // Two more entries reach exactly 200, and the end of the source ends the statement without
  // needing another.
  EXPECT_EQ(1, Compile(text + " + 1"));
  EXPECT_EQ(200, statement_.numEntries);
  // The same 200 entries followed by ")" fail: the limit is tested on the next token, before it is
  // known to be the closing one.
  EXPECT_EQ(0, Compile(text + " + 1 )"));
  EXPECT_NE(std::string::npos,
            printed_.find("Need to increment MAX_TOKENS_PER_STATEMENT - this statement has more than 200 tokens\n"));
  EXPECT_EQ(nullptr, statement_.entries);
}

TEST_F(ExprTest, StacksOverflowWithTheirMessages) {
  std::string operands = "1";
  // Makes 61 operands with no operators to use them up, so they pile up on the operand stack until
  // it is full.
  for (int i = 0; i < 60; ++i) operands += " 1";
  EXPECT_EQ("none", Eval(operands));
  EXPECT_NE(std::string::npos, printed_.find("Invalid expression - too many operands")) << printed_;
  std::string deep;
  // Opens 61 groups, and Eval's own pair makes 62 levels, all open before the first operand is
  // reached.
  for (int i = 0; i < 61; ++i) deep += "( ";
  deep += "1";
  for (int i = 0; i < 61; ++i) deep += " )";
  EXPECT_EQ("none", Eval(deep));
  EXPECT_NE(std::string::npos, printed_.find("Invalid expression - operators are nested too deeply")) << printed_;
  // A float too large for an integer converts without trapping.
  EXPECT_NE("none", Eval("int( 2147483647 * 1000.5 ) + ( 2147483647 * 1000.5 ) % 7"));
}

TEST_F(ExprTest, DebugPrintsEveryOperator) {
  // Level 2 adds an "evaluating" line for each operator, "(" included, to the "running" and
  // "result" lines that level 1 already prints.
  Dvar_SetIntByName("uiscript_debug", 2);
  EXPECT_EQ("Int 3", Eval("1 + 2"));
  EXPECT_NE(std::string::npos, printed_.find("evaluating +\n")) << printed_;
  EXPECT_NE(std::string::npos, printed_.find("evaluating (\n")) << printed_;
  EXPECT_NE(std::string::npos, printed_.find("running + on a Int (1) and a Int (2)\n")) << printed_;
  EXPECT_NE(std::string::npos, printed_.find("result is a Int (3)\n")) << printed_;
  // "~" and the shifts report in a form of their own, operands and result on one line.
  EXPECT_EQ("Int -2", Eval("~1"));
  EXPECT_NE(std::string::npos, printed_.find("~1 = -2\n")) << printed_;
  EXPECT_EQ("Int 4", Eval("1 << 2"));
  EXPECT_NE(std::string::npos, printed_.find("1 << 2 = 4\n")) << printed_;
  Dvar_SetIntByName("uiscript_debug", 1);
  Eval("1 + 2");
  EXPECT_EQ(std::string::npos, printed_.find("evaluating")) << printed_;
  EXPECT_NE(std::string::npos, printed_.find("running +")) << printed_;
}

TEST_F(ExprTest, EvaluateToTextWritesTheResult) {
  ASSERT_EQ(1, Compile("( 7 / 2 )"));
  EXPECT_STREQ("3.500000", Expr_EvaluateToText(0, &statement_));
  ASSERT_EQ(1, Compile("( 1 2 )"));
  {
    // Catches the message about stray operands, so it stays out of the test's output and out of
    // the capture made further down.
    PrintCapture quiet;
    EXPECT_STREQ("", Expr_EvaluateToText(0, &statement_));
  }
  // The text compiles at its full 300 characters; the cut to 255 comes when the result is written
  // out.
  ASSERT_EQ(1, Compile("( \"" + std::string(300, 'x') + "\" )"));
  PrintCapture capture;
  EXPECT_EQ(std::string(255, 'x'), Expr_EvaluateToText(0, &statement_));
  EXPECT_NE(std::string::npos,
            capture.Text().find("Warning: Expression result string has been truncated, longer than 256 characters: xxx"));
}

}  // namespace

namespace {

// The functions over the client, the client game and the HUD, whose reads the tests set.
struct fake_state_t {
  // What the fake services answer. Tests change fields between Eval calls, and the next evaluation
  // sees the new values.
  client_ui_state_t ui{};
  bool statsFetched = true;
  bool cgameRunning = false;
  int localTeam = 0;
  int locationSelection = 0;
  int otherFlags = 0;
  int pmType = 0;
  int clientNum = 3;
  // Packs the leader bit 0x1000 and, in bits 6 to 11, a client number that is compared with
  // clientNum.
  int squadWord = 0;
  int invitation = 0;
  // Runs in step with squadInUse: entry i of both describes one slot of the squad list.
  int squadIds[64]{};
  bool squadInUse[64]{};
  // Indexed as the HUD functions ask: 0 for the dpad, 1 for the weapon, 2 for the compass.
  float fades[3] = {0.25f, 0.5f, 0.75f};
};
// Global because the fake services are lambdas without captures and can reach the test's values in
// no other way.
fake_state_t g_fake;

class ExprFunctionsTest : public ExprTest {
 protected:
  void SetUp() override {
    // Has to come first: the base SetUp empties both service tables and would wipe out fakes
    // installed before it. Its TearDown, inherited here, later restores the real ones.
    ExprTest::SetUp();
    g_fake = fake_state_t{};
    uiClient.uiState = [](int) { return &g_fake.ui; };
    uiClient.statsFetched = [](int) { return g_fake.statsFetched; };
    // Byte stats read their index's low byte, the 32-bit ones their index times 1000.
    uiClient.getPlayerStat = [](int, int index) { return index < 2000 ? index & 0xff : index * 1000; };
    uiClient.refreshSquadDvars = [](int) { return g_fake.squadWord; };
    uiClient.squadInvitationId = [](int) { return g_fake.invitation; };
    uiClient.squadListEntry = [](int i, int *id, bool *inUse) {
      *id = g_fake.squadIds[i];
      *inUse = g_fake.squadInUse[i];
    };
    // Binds key 200 to "+attack" and nothing to other commands, returning the number of keys
    // found.
    uiClient.findKeysBoundToCommand = [](int, const char *command, int keys[2], bool) {
      keys[0] = strcmp(command, "+attack") ? -1 : 200;
      return keys[0] < 0 ? 0 : 1;
    };
    uiClient.keyNumberToName = [](int, bool) { return "MOUSE1"; };
    uiCGame.isRunning = [](int) { return g_fake.cgameRunning; };
    uiCGame.localTeam = [](int) { return g_fake.localTeam; };
    // The team is used directly as an index, so localTeam has to stay within 0 to 3.
    uiCGame.teamName = [](int team) {
      static const char *const names[] = {"TEAM_FREE", "TEAM_AXIS", "TEAM_ALLIES", "TEAM_SPECTATOR"};
      return names[team];
    };
    uiCGame.teamScore = [](int, int team) { return team * 10; };
    uiCGame.locationSelection = [](int) { return g_fake.locationSelection; };
    uiCGame.otherFlags = [](int) { return g_fake.otherFlags; };
    uiCGame.pmType = [](int) { return g_fake.pmType; };
    uiCGame.localClientNumber = [](int) { return g_fake.clientNum; };
    // By rank, rows 1 and 2 exist with scores 100 and 200; by client, only client 3 has a row,
    // with score 7. Slot 0 of the result is the score and slot 3 the ping. Rank 0 never matters,
    // because scoreatrank rejects it with a message first.
    uiCGame.scoreRow = [](int, int key, bool byRank, int out[4]) {
      if (byRank ? key > 2 : key != 3) return false;
      out[0] = byRank ? 100 * key : 7;
      out[1] = 2;
      out[2] = 5;
      out[3] = 48;
      return true;
    };
    uiCGame.hudFade = [](int, int which) { return g_fake.fades[which]; };
    // Slots count from 0 here and from 1 in menu text: actionslotusable( 1 ) asks for slot 0 and
    // gets 1.
    uiCGame.actionSlotUsable = [](int, int slot) { return slot == 0; };
    uiCGame.secondsLeft = [](int) { return 42; };
    uiCGame.gameType = [](int) { return "war"; };
  }
};

}  // namespace

TEST_F(ExprFunctionsTest, FunctionsTable) {
  Dvar_RegisterInt("ui_i", 12, 0, 100, 0, "");
  Dvar_RegisterFloat("ui_f7", 0.7f, 0, 1, 0, "");
  g_fake.localTeam = 3;  // a spectator
  // The stat rows trace the fake: 1999 & 0xff is 207, and 2000 is the first index read as 32 bits,
  // giving 2000000. Indices outside 0 to 3497 give 0. secondsastime rounds to the nearest minute,
  // so 150 seconds are 3m and 29 seconds are 0m, while 90060 = 86400 + 3600 + 60 is 1d 1h 1m.
  // secondsascountdown pads the minutes to two places, hence the extra space before 1:15.
  const std::vector<EvalCase> cases = {
      {"dvarint( \"ui_missing\" )", "Int 0", {}},
      {"dvarbool( \"ui_f7\" )", "Int 0", {}},
      {"dvarstring( \"ui_i\" )", "String 12", {}},
      {"stat( 1999 )", "Int 207", {}},
      {"stat( 2000 )", "Int 2000000", {}},
      {"stat( 3497 )", "Int 3497000", {}},
      {"stat( 3498 )", "Int 0", {}},
      {"stat( -1 )", "Int 0", {}},
      {"statrangeanybitsset( 10, 5, 1 )", "Int 0", {"minStat 10 was greater than maxStat 5"}},
      {"statrangeanybitsset( 10, 15 )", "Int 0", {"Expected 3 params to function StatRangeAnyBitsSet, found 2"}},
      {"statrangeanybitsset( 10, 15, 4 )", "Int 1", {}},  // stat 12 holds 4
      {"statrangeanybitsset( 16, 17, 8 )", "Int 0", {}},
      {"secondsastime( 150 )", "String 0d 0h 3m", {}},
      {"secondsastime( 29 )", "String 0d 0h 0m", {}},
      {"secondsastime( 90060 )", "String 1d 1h 1m", {}},
      {"secondsascountdown( 75 )", "String  1:15", {}},
      {"secondsascountdown( 605 )", "String 10:05", {}},
      {"secondsascountdown( -1 )", "String ", {}},
      {"otherteam( \"name\" )", "String TEAM_SPECTATOR", {}},
      {"team( \"score\" )", "Int 30", {}},
      {"marinesfield( \"name\" )", "String TEAM_ALLIES", {}},
      {"opforfield( \"name\" )", "String TEAM_AXIS", {}},
      {"opforfield( \"colour\" )", "Int 0", {"ERROR: Unknown team field 'colour'"}},
      {"team( 4 )", "String ", {"Must use a string as the name of a team parameter, not a Int"}},
      {"min( 5 )", "Float 5.000000", {}},
      {"max( 2, 9.5, -1 )", "Float 9.500000", {}},
      {"player( \"score\" )", "Int 7", {}},
      {"player( \"PING\" )", "Int 48", {}},
      {"player( \"height\" )", "Int 0", {"ERROR: Unknown player field 'height'"}},
      {"player( 1 )", "String ", {"Must use a string as the name of a player field, not a Int"}},
      {"scoreatrank( 2 )", "Int 200", {}},
      {"scoreatrank( 3 )", "Int 0", {}},
      {"scoreatrank( 0 )", "Int 0", {"rank must be > 0: 0"}},
      {"scoreatrank( \"1\" )", "Int 0", {"Must use an integer for the rank: String"}},
      {"keybinding( \"+attack\" )", "String MOUSE1", {}},
      {"keybinding( 3 )", "String ", {"Must use a string as KeyBinding() parameter, not a Int"}},
      {"actionslotusable( 1 )", "Int 1", {}},
      {"actionslotusable( 2 )", "Int 0", {}},
      {"actionslotusable( 5 )", "Int 0", {"slot ID should be in range (1,4) not 5"}},
      {"gamemsgwndactive( 4 )", "Int 0", {"gameMsgWndActive was passed an invalid window index"}},
      {"menuisopen( 1 )", "Int 0", {"Must use a string as the name of a menu, not a Int"}},
      {"timeleft( )", "Int 0", {}},  // not yet in a game
      {"isartillery( )", "Int 1", {}},
      {"spectatingclient( )", "Int 0", {}},
      {"isintermission( )", "Int 0", {}},
      {"splitscreennum( )", "Int 1", {}},
      {"inlobby( )", "Int 0", {}},
      {"partymissingmappackerror( )", "String ", {}},
      {"hudfade( \"scoreboard\" )", "Float 0.000000", {}},  // the client game is not running
  };
  for (const EvalCase &c : cases) {
    EXPECT_EQ(c.result, Eval(c.text)) << c.text;
    // Checks that the listed messages appear; unlike EveryCase, it does not demand silence from
    // rows without any.
    for (const std::string &m : c.messages) EXPECT_NE(std::string::npos, printed_.find(m)) << c.text << ": " << printed_;
  }
}

TEST_F(ExprFunctionsTest, GameStateReadsFollowTheClientAndTheHud) {
  g_fake.cgameRunning = true;
  // The scoreboard's fade is 1 once the client game runs; the other three come from the fake's
  // fades, and their names match in any case, as "WEAPON" shows. An unknown name gives 0 and a
  // message.
  EXPECT_EQ("Float 1.000000", Eval("hudfade( \"scoreboard\" )"));
  EXPECT_EQ("Float 0.250000", Eval("hudfade( \"dpad\" )"));
  EXPECT_EQ("Float 0.500000", Eval("hudfade( \"WEAPON\" )"));
  EXPECT_EQ("Float 0.750000", Eval("hudfade( \"compass\" )"));
  EXPECT_EQ("Float 0.000000", Eval("hudfade( \"health\" )"));
  EXPECT_NE(std::string::npos, printed_.find("Argument to HudFade() must be")) << printed_;
  // With the connection state at its default the table above got 0 from timeleft; in state 9 the
  // client game's 42 seconds come through.
  g_fake.ui.connectionState = 9;
  EXPECT_EQ("Int 42", Eval("timeleft( )"));
  EXPECT_EQ("String war", Eval("gametype( )"));
  g_fake.ui.keyCatchers = 0x10;
  EXPECT_EQ("Int 1", Eval("ui_active( )"));
  // The same stat gave 207 in the table; until the stats are fetched it reads as 0.
  g_fake.statsFetched = false;
  EXPECT_EQ("Int 0", Eval("stat( 1999 )"));
  g_fake.otherFlags = 0x8;
  EXPECT_EQ("Int 1", Eval("spectatingclient( )"));
  g_fake.pmType = 5;
  EXPECT_EQ("Int 1", Eval("isintermission( )"));
  // Any selection other than the right one turns isartillery off: it was 1 in the table with the
  // value 0 and is 0 with 3, while selecting_location becomes 1.
  g_fake.locationSelection = 3;
  EXPECT_EQ("Int 0", Eval("isartillery( )"));
  EXPECT_EQ("Int 1", Eval("selecting_location( )"));
  // The squad leader: bit 0x1000 and bits 6 to 11 naming the local player.
  g_fake.squadWord = 0x1000 | (3 << 6);
  EXPECT_EQ("Int 1", Eval("issquadleader( )"));
  // The leader bit is still set but the word now names client 4, so the local player is not the
  // leader. getsquadid returns the whole word, 4096 + 256 = 4352.
  g_fake.squadWord = 0x1000 | (4 << 6);
  EXPECT_EQ("Int 0", Eval("issquadleader( )"));
  EXPECT_EQ(std::string("Int ") + std::to_string(0x1000 | (4 << 6)), Eval("getsquadid( )"));
}

TEST_F(ExprFunctionsTest, SquadInvitationSentOnlyOnAMatch) {
  g_fake.invitation = 77;
  // The ids run from 0 to 63, so none equals 77, and with each slot in use nothing but the list's
  // size ends the search.
  for (int i = 0; i < 64; ++i) {
    g_fake.squadInUse[i] = true;
    g_fake.squadIds[i] = i;
  }
  // All 64 in use and none matching: not sent.
  EXPECT_EQ("Int 0", Eval("squadinvitesent( )"));
  // Puts the match in the last slot, which shows that the search reaches index 63.
  g_fake.squadIds[63] = 77;
  EXPECT_EQ("Int 1", Eval("squadinvitesent( )"));
  // An unused slot ends the search: it stops at 10 and never gets to the match at 63.
  g_fake.squadInUse[10] = false;  // the list ends before the match
  EXPECT_EQ("Int 0", Eval("squadinvitesent( )"));
}

TEST_F(ExprFunctionsTest, DebugOutputUnderTheDvar) {
  Dvar_SetIntByName("uiscript_debug", 1);
  Eval("secondsastime( 150 )");
  EXPECT_NE(std::string::npos, printed_.find("secondsToTime() = 0d 0h 3m")) << printed_;
  Eval("stat( 12 )");
  EXPECT_NE(std::string::npos, printed_.find("stat( 12 ) = 12")) << printed_;
  Eval("statrangeanybitsset( 10, 15, 4 )");
  EXPECT_NE(std::string::npos, printed_.find("statRangeAnyBitsSet( 10, 15, 4 ) = 1")) << printed_;
  // Each Eval starts a fresh capture, so the check below sees the second call alone and not the
  // line printed while the dvar was 1.
  Dvar_SetIntByName("uiscript_debug", 0);
  Eval("secondsastime( 150 )");
  EXPECT_EQ(std::string::npos, printed_.find("secondsToTime")) << printed_;
}

// A float local variable reads as an Int as int() converts it: a menu script may store a float
// past the int range, whose conversion was undefined.
TEST_F(ExprFunctionsTest, FloatLocalVariablesReadAsIntLikeTheIntFunction) {
  // A null expected text leaves just the comparison with int(), as for 1e20. -3e9 wraps by 2 to
  // the power of 32: -3000000000 + 4294967296 = 1294967296.
  const struct {
    const char *name;
    float value;
    const char *expected;
  } cases[] = {
      {"lv_half", 2.75f, "Int 2"},
      {"lv_minus", -2.75f, "Int -2"},
      {"lv_big", 1e20f, nullptr},
      {"lv_low", -3e9f, "Int 1294967296"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    UI_SetLocalVarFloat(&uiInfoArray, UI_GetOrCreateLocalVar(&uiInfoArray, c.name), c.value);
    const std::string read = Eval(std::string("localvarint( \"") + c.name + "\" )");
    // Both ways of reading must agree. The first result is kept as a string of its own, since this
    // Eval compiles over the fixture's statement.
    EXPECT_EQ(Eval(std::string("int( localvarfloat( \"") + c.name + "\" ) )"), read);
    if (c.expected) {
      EXPECT_EQ(c.expected, read);
    }
  }
  // The variables live in the global uiInfoArray, which TearDown leaves alone, so they are removed
  // here before another test can see them.
  UI_ClearLocalVars(&uiInfoArray);
}
