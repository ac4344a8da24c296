// The constant-expression evaluator fed as the menu parser feeds it: values and operators.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>

#include "ui/ui_const_expr.h"

namespace {

// Checks the constant-expression evaluator from text to result. Feed splits a case at its blanks,
// pushes each number or operator into a freshly reset state, and asks for the result once nothing
// is left to push. Its Outcome tells an item that was not accepted from input that stops too early
// and from a reported error. The table test compares outcome, type, value and message for each
// row, while the other tests call the operator parser and the stacks directly, resetting the state
// between expressions.
enum class Outcome { Value, Refused, Incomplete, Failed };

// Type and value are compared only for a Value row and the message only for a Failed one, so
// Refused and Incomplete rows give just the text and the outcome.
struct ExprCase {
  const char *expr;  // blank-separated; a number with "." is a float
  Outcome outcome;
  int type = CONST_EXPR_INT;
  double value = 0;
  const char *error = nullptr;
};

// Feeds the items; the outcome and, for a value, the result.
Outcome Feed(const char *expr, const_expr_value_t *result, std::string *error) {
  auto state = std::make_unique<const_expr_t>();
  ConstExpr_Reset(state.get());
  std::istringstream in(expr);
  std::string item;
  while (in >> item) {
    const_expr_result_t r;
    int id;
    // A number must begin with a digit, so a minus sign is always an operator of its own: "- 7" is
    // two items. The "." alone makes a float, which is why the table writes 1.0e300 and not 1e300.
    if (item[0] >= '0' && item[0] <= '9') {
      if (item.find('.') != std::string::npos) r = ConstExpr_PushFloat(state.get(), std::stod(item));
      else r = ConstExpr_PushInt(state.get(), static_cast<int>(std::stoll(item)));
    } else {
      EXPECT_EQ(1, ConstExpr_ParseOperator(item.c_str(), &id)) << item;
      r = ConstExpr_PushOperator(state.get(), id);
    }
    // The error is looked at before the accepted flag, so a push that reports a message counts as
    // Failed and not as Refused.
    if (r.error) {
      *error = r.error;
      return Outcome::Failed;
    }
    if (!r.accepted) return Outcome::Refused;
  }
  // This must come before ConstExpr_Finish, which answers an unfinished expression with an error:
  // a lone "(" gives "missing ')'" there, and the row would count as Failed.
  if (ConstExpr_IsIncomplete(state.get())) return Outcome::Incomplete;
  const const_expr_result_t r = ConstExpr_Finish(state.get());
  if (r.error) {
    *error = r.error;
    return Outcome::Failed;
  }
  *result = r.value;
  return Outcome::Value;
}

constexpr int F = CONST_EXPR_FLOAT, I = CONST_EXPR_INT;

// Some rows pin down rules that differ from C. "1 || 0 ? 5 : 6" is 1, since || takes the whole
// choice as its right side, while && binds tighter and gives 6. The float remainder follows the
// divisor's sign (-7.0 % 3.0 is -7 + 9 = 2.0), the integer one the dividend's (-1). Shift counts
// keep their low five bits: 33 shifts by 1, -1 by 31. One float arm makes the choice a float, even
// when the integer arm is taken.
const ExprCase kCases[] = {
    {"7", Outcome::Value, I, 7},
    {"1 + 2 * 3", Outcome::Value, I, 7},
    {"10 - 4 - 3", Outcome::Value, I, 3},
    {"2 - - 3", Outcome::Value, I, 5},
    {"7 / 2", Outcome::Value, I, 3},
    {"7.0 / 2", Outcome::Value, F, 3.5},
    {"1 / 0", Outcome::Failed, I, 0, "divide by zero"},
    {"1.0 / 0.0", Outcome::Failed, I, 0, "divide by zero"},
    {"1 % 0", Outcome::Failed, I, 0, "divide by zero"},
    {"- 7 % 3", Outcome::Value, I, -1},
    {"- 7.0 % 3.0", Outcome::Value, F, 2.0},
    {"1 << 33", Outcome::Value, I, 2},
    {"2.0 << 3", Outcome::Value, F, 16.0},
    {"32.0 >> 2", Outcome::Value, F, 8.0},
    {"- 8 >> 1", Outcome::Value, I, -4},
    {"1 ? 2 : 3", Outcome::Value, I, 2},
    {"0 ? 2 : 3.5", Outcome::Value, F, 3.5},
    {"1 ? 2 : 3.5", Outcome::Value, F, 2.0},
    {"1 || 0 ? 5 : 6", Outcome::Value, I, 1},
    {"1 && 0 ? 5 : 6", Outcome::Value, I, 6},
    {"1 2", Outcome::Refused},
    {"1 +", Outcome::Incomplete},
    {"2.0 > 1.0", Outcome::Value, I, 1},
    {"( 640 - 2 * 20 )", Outcome::Value, I, 600},
    {"( 1 + 2 ) * 3", Outcome::Value, I, 9},
    {"2 ( 3 )", Outcome::Refused},
    {")", Outcome::Refused},
    {"1 : 2", Outcome::Refused},
    {"( 1 : 2 )", Outcome::Failed, I, 0, "found ':' without preceding '?' in expression of type 'a ? b : c'"},
    {"1 ? 2", Outcome::Incomplete},
    {"( 1", Outcome::Incomplete},
    {"~ 5.7", Outcome::Value, I, -6},
    {"! 0.0", Outcome::Value, I, 1},
    {"6.9 & 3", Outcome::Value, I, 2},
    {"- 2.5", Outcome::Value, F, -2.5},
    {"+ 4", Outcome::Value, I, 4},
    {"1 != 1 || 2 <= 2", Outcome::Value, I, 1},
    {"5 ^ 1 | 8", Outcome::Value, I, 12},
    // Integer arithmetic is defined for every input.
    {"2147483647 + 1", Outcome::Value, I, INT_MIN},
    {"65536 * 65536", Outcome::Value, I, 0},
    {"( - 2147483647 - 1 ) / - 1", Outcome::Value, I, INT_MIN},
    {"( - 2147483647 - 1 ) % - 1", Outcome::Value, I, 0},
    {"- ( - 2147483647 - 1 )", Outcome::Value, I, INT_MIN},
    {"1 << - 1", Outcome::Value, I, INT_MIN},
    {"1 << 31 << 1", Outcome::Value, I, 0},
    {"1.0e300 & 1", Outcome::Value, I, 0},
};

TEST(ConstExpr, EveryCase) {
  for (const ExprCase &c : kCases) {
    SCOPED_TRACE(c.expr);
    const_expr_value_t v{};
    std::string error;
    const Outcome got = Feed(c.expr, &v, &error);
    // A wrong outcome ends the whole test here, as the value and message checks below would mean
    // nothing; a wrong type or value lets the later rows run.
    ASSERT_EQ(static_cast<int>(c.outcome), static_cast<int>(got)) << error;
    if (c.outcome == Outcome::Failed) {
      EXPECT_EQ(c.error, error);
    }
    if (c.outcome != Outcome::Value) continue;
    EXPECT_EQ(c.type, v.type);
    if (v.type == I) {
      // The table holds every expected value as a double, which represents each 32-bit integer
      // exactly, INT_MIN included.
      EXPECT_EQ(static_cast<int>(c.value), v.intValue);
    } else {
      EXPECT_DOUBLE_EQ(c.value, v.floatValue);
    }
  }
}

// The row "<<=" yields CEOP_SHL: the first two characters decide and the third is ignored. Where
// both a two-character and a one-character operator fit, as with "<=" and "<", the longer one
// wins.
TEST(ConstExpr, ParseOperatorLooksAtTwoCharacters) {
  struct {
    const char *text;
    int id;
  } rows[] = {{"!=", CEOP_NE}, {"!", CEOP_NOT},   {"%", CEOP_MOD},    {"&&", CEOP_AND}, {"&", CEOP_BITAND},
              {"(", CEOP_OPEN}, {")", CEOP_CLOSE}, {"*", CEOP_MUL},    {"+", CEOP_ADD},  {"-", CEOP_SUB},
              {"/", CEOP_DIV},  {":", CEOP_COLON}, {"<<", CEOP_SHL},   {"<=", CEOP_LE},  {"<", CEOP_LT},
              {"==", CEOP_EQ},  {">>", CEOP_SHR},  {">=", CEOP_GE},    {">", CEOP_GT},   {"?", CEOP_QUESTION},
              {"^", CEOP_BITXOR}, {"||", CEOP_OR}, {"|", CEOP_BITOR},  {"~", CEOP_BITNOT}, {"<<=", CEOP_SHL}};
  for (const auto &row : rows) {
    // Set anew for each row, so a call that leaves the id unwritten shows up as -1.
    int id = -1;
    EXPECT_EQ(1, ConstExpr_ParseOperator(row.text, &id)) << row.text;
    EXPECT_EQ(row.id, id) << row.text;
  }
  int id;
  // A single "=" is no operator although "==" is, and the empty text is turned down like any
  // unknown character.
  EXPECT_EQ(0, ConstExpr_ParseOperator("=", &id));
  EXPECT_EQ(0, ConstExpr_ParseOperator("a", &id));
  EXPECT_EQ(0, ConstExpr_ParseOperator("", &id));
}

TEST(ConstExpr, StacksOverflowWithAMessage) {
  auto state = std::make_unique<const_expr_t>();
  ConstExpr_Reset(state.get());
  const_expr_result_t r{};
  int pushed = 0;
  // Open parentheses may follow one another and none is closed here, so the stack only grows. The
  // limit of 2000 ends the loop should no overflow be reported.
  for (; pushed < 2000; pushed++) {
    r = ConstExpr_PushOperator(state.get(), CEOP_OPEN);
    if (r.error || !r.accepted) break;
  }
  // The push that overflows leaves the loop before the increment, so the count is of accepted
  // pushes only, and r still holds the failing result.
  EXPECT_EQ(CONST_EXPR_STACK, pushed);
  EXPECT_STREQ("evaluation stack overflow - expression is too complex", r.error);

  ConstExpr_Reset(state.get());
  // The comma operator makes the push happen before ConstExpr_Finish receives the state.
  EXPECT_STREQ("missing ')'", ConstExpr_Finish((ConstExpr_PushOperator(state.get(), CEOP_OPEN), state.get())).error);
  ConstExpr_Reset(state.get());
  ConstExpr_PushInt(state.get(), 1);
  ConstExpr_PushOperator(state.get(), CEOP_QUESTION);
  ConstExpr_PushInt(state.get(), 2);
  // Finish is called without asking ConstExpr_IsIncomplete first; Feed would have stopped at "1 ?
  // 2" as Incomplete and never seen this message.
  EXPECT_STREQ("found '?' with no following ':' in expression of type 'a ? b : c'", ConstExpr_Finish(state.get()).error);
  ConstExpr_Reset(state.get());
  EXPECT_STREQ("missing operand (for example, 'a + ' or ' / b')", ConstExpr_Finish(state.get()).error);
}

}  // namespace
