// The constant-expression evaluator. Integer arithmetic is defined for every input: sums,
// differences, products and negation wrap around, shift counts are taken modulo 32, and
// INT_MIN / -1 and INT_MIN % -1 give INT_MIN and 0.
#include "ui/ui_const_expr.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "ui/ui_lexer.h"

namespace {

struct op_info_t {
  // A higher number binds tighter.
  int precedence;
  // Decides ties: when set, an equal operator already on the stack stays there and the newer one
  // is applied first, as "- - 2" needs.
  bool groupsRight;
  int values;  // further values the operator will consume (the completeness test)
};

// Indexed by const_expr_op_t, so the rows must keep the enum's order and a new operator needs its
// row at the same place. The 99 of "(" makes each arriving operator stop at it in
// ConstExpr_PushOperator, where it is handled apart.
constexpr op_info_t kOps[CEOP_COUNT] = {
    {99, false, 1},  {0, false, -1}, {3, true, 2},   {2, true, 0},   {11, false, 1}, {11, false, 1}, {13, true, 0},
    {13, true, 0},   {12, false, 1}, {12, false, 1}, {12, false, 1}, {10, false, 1}, {10, false, 1}, {13, true, 0},
    {7, false, 1},   {5, false, 1},  {6, false, 1},  {13, true, 0},  {2, false, 1},  {1, false, 1},  {8, false, 1},
    {8, false, 1},   {9, false, 1},  {9, false, 1},  {9, false, 1},  {9, false, 1},
};

constexpr const char *kOverflow = "evaluation stack overflow - expression is too complex";
constexpr const char *kMissingOperand = "missing operand (for example, 'a + ' or ' / b')";
constexpr const char *kDivideByZero = "divide by zero";

const_expr_result_t Accepted() { return {1, nullptr, {}}; }
// Without a text, so that a caller can tell a token that does not fit here from a real error.
const_expr_result_t Refused() { return {0, nullptr, {}}; }
const_expr_result_t Failed(const char *text) { return {0, text, {}}; }

const_expr_value_t Int(int v) { return {CONST_EXPR_INT, 0.0, v}; }
const_expr_value_t Float(double v) { return {CONST_EXPR_FLOAT, v, 0}; }

int Wrap(uint32_t v) { return static_cast<int>(v); }
double AsFloat(const const_expr_value_t &v) { return v.type == CONST_EXPR_INT ? v.intValue : v.floatValue; }
int AsInt(const const_expr_value_t &v) {
  return v.type == CONST_EXPR_INT ? v.intValue : static_cast<int>(Lex_TruncToU32(v.floatValue));
}
bool IsZero(const const_expr_value_t &v) { return v.type == CONST_EXPR_INT ? v.intValue == 0 : v.floatValue == 0.0; }

// Binary operators on two values brought to a common type.
const char *ApplyBinary(int op, const_expr_value_t a, const_expr_value_t b, const_expr_value_t *out) {
  const bool ints = a.type == CONST_EXPR_INT && b.type == CONST_EXPR_INT;
  // Unsigned copies make overflow wrap; signed overflow would be undefined. They are used only
  // when both operands are integers.
  const uint32_t ua = static_cast<uint32_t>(a.intValue), ub = static_cast<uint32_t>(b.intValue);
  const double fa = AsFloat(a), fb = AsFloat(b);
  switch (op) {
    case CEOP_ADD: *out = ints ? Int(Wrap(ua + ub)) : Float(fa + fb); return nullptr;
    case CEOP_SUB: *out = ints ? Int(Wrap(ua - ub)) : Float(fa - fb); return nullptr;
    case CEOP_MUL: *out = ints ? Int(Wrap(ua * ub)) : Float(fa * fb); return nullptr;
    case CEOP_DIV:
      if (IsZero(b)) return kDivideByZero;
      // The integer branch picks out INT_MIN / -1 because the quotient 2147483648 does not fit an
      // int.
      if (!ints) *out = Float(fa / fb);
      else *out = Int(a.intValue == INT_MIN && b.intValue == -1 ? INT_MIN : a.intValue / b.intValue);
      return nullptr;
    case CEOP_MOD:
      if (IsZero(b)) return kDivideByZero;
      // The float remainder rounds the quotient down and so takes the divisor's sign, while the
      // integer one takes the dividend's: -7.0 % 3.0 is -7 + 3 * 3 = 2, but -7 % 3 is -1.
      if (!ints) *out = Float(fa - std::floor(fa / fb) * fb);
      else *out = Int(b.intValue == -1 ? 0 : a.intValue % b.intValue);
      return nullptr;
    // For floats a shift is a multiplication by a power of two: 1.5 << 2 gives 6. For integers a
    // count of 33 shifts by 1.
    case CEOP_SHL: *out = ints ? Int(Wrap(ua << (ub & 31))) : Float(fa * std::pow(2.0, fb)); return nullptr;
    case CEOP_SHR: *out = ints ? Int(a.intValue >> (ub & 31)) : Float(fa * std::pow(2.0, -fb)); return nullptr;
    // Comparisons give the integer 0 or 1 even for float operands.
    case CEOP_EQ: *out = Int(ints ? a.intValue == b.intValue : fa == fb); return nullptr;
    case CEOP_NE: *out = Int(ints ? a.intValue != b.intValue : fa != fb); return nullptr;
    case CEOP_LT: *out = Int(ints ? a.intValue < b.intValue : fa < fb); return nullptr;
    case CEOP_LE: *out = Int(ints ? a.intValue <= b.intValue : fa <= fb); return nullptr;
    case CEOP_GT: *out = Int(ints ? a.intValue > b.intValue : fa > fb); return nullptr;
    case CEOP_GE: *out = Int(ints ? a.intValue >= b.intValue : fa >= fb); return nullptr;
    // The bit operators convert float operands to integers first, so their result is an integer
    // too.
    case CEOP_BITAND: *out = Int(AsInt(a) & AsInt(b)); return nullptr;
    case CEOP_BITOR: *out = Int(AsInt(a) | AsInt(b)); return nullptr;
    case CEOP_BITXOR: *out = Int(AsInt(a) ^ AsInt(b)); return nullptr;
    // Both sides have been evaluated by now, so nothing is short-circuited: "0 && 1 / 0" still
    // fails with the division.
    case CEOP_AND: *out = Int(!IsZero(a) && !IsZero(b)); return nullptr;
    case CEOP_OR: *out = Int(!IsZero(a) || !IsZero(b)); return nullptr;
    default: return kMissingOperand;
  }
}

// Pops the top operator and applies it; a failure text or null.
const char *ApplyTop(const_expr_t *s) {
  // The operator is gone even when applying it fails, so an evaluation can't be continued after an
  // error.
  const int op = s->operators[--s->operatorCount];
  if (op == CEOP_OPEN) return nullptr;
  // A ":" removes its own "?" when applied, so a "?" that gets here itself never had one.
  if (op == CEOP_QUESTION) return "found '?' with no following ':' in expression of type 'a ? b : c'";
  if (s->valueCount == 0) return kMissingOperand;
  const_expr_value_t *top = &s->values[s->valueCount - 1];
  switch (op) {
    case CEOP_PLUS: return nullptr;
    case CEOP_MINUS:
      if (top->type == CONST_EXPR_INT) top->intValue = Wrap(0u - static_cast<uint32_t>(top->intValue));
      else top->floatValue = -top->floatValue;
      return nullptr;
    case CEOP_BITNOT: *top = Int(~AsInt(*top)); return nullptr;
    case CEOP_NOT: *top = Int(IsZero(*top)); return nullptr;
    // The condition and the two results are the top three values; one value replaces them. Both
    // results were evaluated beforehand, so an error in the branch not taken still counts.
    case CEOP_COLON: {
      if (s->valueCount < 3) return kMissingOperand;
      const_expr_value_t *v = &s->values[s->valueCount - 3];
      const_expr_value_t yes = v[1], no = v[2];
      // Mixed results both become floats, so the type does not depend on the condition: "1 ? 2 :
      // 3.5" gives 2.0.
      if (yes.type != no.type) {
        yes = Float(AsFloat(yes));
        no = Float(AsFloat(no));
      }
      v[0] = IsZero(v[0]) ? no : yes;
      s->valueCount -= 2;
      if (s->operatorCount > 0 && s->operators[s->operatorCount - 1] == CEOP_QUESTION) s->operatorCount--;
      return nullptr;
    }
    default: {
      if (s->valueCount < 2) return kMissingOperand;
      // Copied, because the result is written over the left operand's slot.
      const_expr_value_t a = s->values[s->valueCount - 2], b = s->values[s->valueCount - 1];
      if (a.type != b.type) {
        a = Float(AsFloat(a));
        b = Float(AsFloat(b));
      }
      const char *error = ApplyBinary(op, a, b, &s->values[s->valueCount - 2]);
      if (error) return error;
      s->valueCount--;
      return nullptr;
    }
  }
}

const_expr_result_t PushValue(const_expr_t *s, const_expr_value_t v) {
  // Two values in a row, as in "2 3", are refused. The first value needs no flag, since an empty
  // value stack accepts it.
  if (s->valueCount > 0 && !s->expectOperand) return Refused();
  if (s->valueCount >= CONST_EXPR_STACK) return Failed(kOverflow);
  s->values[s->valueCount++] = v;
  s->expectOperand = 0;
  return Accepted();
}

}  // namespace

// The arrays keep their old contents; they are read only below the counters.
void ConstExpr_Reset(const_expr_t *state) {
  state->operatorCount = 0;
  state->valueCount = 0;
  state->parenDepth = 0;
  state->expectOperand = 0;
}

// Gives 1 for two-character operators as well, not their length. Signs come back as CEOP_ADD or
// CEOP_SUB; ConstExpr_PushOperator decides from the context whether they are unary.
int ConstExpr_ParseOperator(const char *text, int *id) {
  // The second character is read only if the first isn't the terminator, so an empty text is
  // accepted and gives 0.
  const char c = text[0], n = c ? text[1] : 0;
  switch (c) {
    case '!': *id = n == '=' ? CEOP_NE : CEOP_NOT; return 1;
    case '%': *id = CEOP_MOD; return 1;
    case '&': *id = n == '&' ? CEOP_AND : CEOP_BITAND; return 1;
    case '(': *id = CEOP_OPEN; return 1;
    case ')': *id = CEOP_CLOSE; return 1;
    case '*': *id = CEOP_MUL; return 1;
    case '+': *id = CEOP_ADD; return 1;
    case '-': *id = CEOP_SUB; return 1;
    case '/': *id = CEOP_DIV; return 1;
    case ':': *id = CEOP_COLON; return 1;
    case '<': *id = n == '<' ? CEOP_SHL : n == '=' ? CEOP_LE : CEOP_LT; return 1;
    case '=':
      if (n != '=') return 0;
      *id = CEOP_EQ;
      return 1;
    case '>': *id = n == '>' ? CEOP_SHR : n == '=' ? CEOP_GE : CEOP_GT; return 1;
    case '?': *id = CEOP_QUESTION; return 1;
    case '^': *id = CEOP_BITXOR; return 1;
    case '|': *id = n == '|' ? CEOP_OR : CEOP_BITOR; return 1;
    case '~': *id = CEOP_BITNOT; return 1;
    default: return 0;
  }
}

const_expr_result_t ConstExpr_PushInt(const_expr_t *state, int value) { return PushValue(state, Int(value)); }
const_expr_result_t ConstExpr_PushFloat(const_expr_t *state, double value) { return PushValue(state, Float(value)); }

const_expr_result_t ConstExpr_PushOperator(const_expr_t *s, int id) {
  if (id < 0 || id >= CEOP_COUNT) return Refused();
  // True when the last thing pushed was a value or a closed group, the place where a binary
  // operator may follow.
  const bool valueLast = s->valueCount > 0 && !s->expectOperand;
  if (id == CEOP_CLOSE && s->parenDepth == 0) return Refused();
  if (id == CEOP_OPEN) {
    if (valueLast) return Refused();
    s->parenDepth++;
  }
  // A sign with no value before it is unary: in "4 - -2" the second one becomes CEOP_MINUS. This
  // must come before the precedence lookup, as the unary forms bind tighter.
  if ((id == CEOP_ADD || id == CEOP_SUB) && (s->valueCount == 0 || s->expectOperand))
    id = id == CEOP_ADD ? CEOP_PLUS : CEOP_MINUS;
  const int precedence = kOps[id].precedence;
  // Applies what is stacked as long as it binds tighter, or equally and groups left. In "2 * 3 +
  // 4" the "+" (11) finds "*" (12) and leaves 6 first; in "8 - 4 - 2" the tie makes 8 - 4 come
  // first.
  while (s->operatorCount > 0) {
    const int top = s->operators[s->operatorCount - 1];
    const int topPrecedence = kOps[top].precedence;
    if (!(topPrecedence > precedence || (topPrecedence == precedence && !kOps[top].groupsRight))) break;
    // An open parenthesis shields the operators below it. Only ")" removes it, after applying all
    // that stood above, and the group then counts as a value.
    if (top == CEOP_OPEN) {
      if (id != CEOP_CLOSE) break;
      s->operatorCount--;
      s->parenDepth--;
      s->expectOperand = 0;
      return Accepted();
    }
    if (const char *error = ApplyTop(s)) return Failed(error);
  }
  if (id == CEOP_CLOSE) return Refused();  // a ")" is never stored
  // The loop has already applied the operators of the middle operand, so the matching "?" must be
  // on top. Outside parentheses a stray ":" is refused without a text; inside it is an error.
  if (id == CEOP_COLON && (s->operatorCount == 0 || s->operators[s->operatorCount - 1] != CEOP_QUESTION)) {
    if (s->parenDepth == 0) return Refused();
    return Failed("found ':' without preceding '?' in expression of type 'a ? b : c'");
  }
  if (s->operatorCount >= CONST_EXPR_STACK) return Failed(kOverflow);
  s->operators[s->operatorCount++] = id;
  s->expectOperand = 1;
  return Accepted();
}

// Compares the values held with those the stacked operators will need to leave exactly one. "640
// -" needs 2 and has 1; "640 - 2" has both. An open parenthesis adds one more, so an unclosed
// group stays incomplete.
int ConstExpr_IsIncomplete(const const_expr_t *s) {
  int expected = 1;
  for (int i = 0; i < s->operatorCount; i++) expected += kOps[s->operators[i]].values;
  return s->valueCount != expected;
}

const_expr_result_t ConstExpr_Finish(const_expr_t *s) {
  // Checked before the operators are applied, because ApplyTop would drop a leftover "(" silently.
  if (s->parenDepth != 0) return Failed("missing ')'");
  // What is left binds tighter towards the top: for "1 + 2 * 3" the product is applied first, then
  // the sum, giving 7. This uses up the state, so reset it before another expression.
  while (s->operatorCount > 0)
    if (const char *error = ApplyTop(s)) return Failed(error);
  if (s->valueCount > 1) return Failed("extra operand (for example, 'a b +')");
  if (s->valueCount == 0) return Failed(kMissingOperand);
  const_expr_result_t result = Accepted();
  result.value = s->values[0];
  return result;
}
