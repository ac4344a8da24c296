// The menu expression language: the compiler from precompiler tokens to statement entries, the
// two-stack evaluator, the operator table and the value conversions.
#include "ui/ui_expr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/ui_lexer.h"
#include "ui/ui_local.h"
#include "ui/ui_precomp.h"

namespace {

// Unary minus exists only on the evaluator's operator stack: the compiled form keeps "-", and the
// evaluator tells a negation from a subtraction by what came before it.
constexpr int EOP_NEGATE = EOP_COUNT;

// One row of the operator table, which is indexed by the EOP number itself. A smaller precedence
// binds tighter.
struct op_info_t {
  const char *name;
  int precedence;
};

// The rows must stand in the order of the EOP numbers below EOP_FIRST_FUNCTION, since lookups use
// the number as the index. The bitwise "&" (17) and "|" (18) are looser than "==" (16), so "a & 4
// == 4" groups as "a & (4 == 4)".
const op_info_t kOperators[EOP_COUNT] = {
    {"NOOP", 2147483647}, {")", 0},   {"*", 11},  {"/", 11},  {"%", 11}, {"+", 13},  {"-", 13},  {"!", 9},
    {"<", 15},            {"<=", 15}, {">", 15},  {">=", 15}, {"==", 16}, {"!=", 16}, {"&&", 25}, {"||", 25},
    {"(", 99},            {",", 80},  {"&", 17},  {"|", 18},  {"~", 9},   {"<<", 14}, {">>", 14},
};

// Functions share one precedence, 5, tighter than every binary operator. An unknown number gets
// the loosest value, the same as NOOP.
int Precedence(int op) {
  if (op == EOP_NEGATE) return 9;
  if (op >= EOP_FIRST_FUNCTION && op <= EOP_LAST_FUNCTION) return 5;
  if (op >= 0 && op < EOP_FIRST_FUNCTION) return kOperators[op].precedence;
  return 2147483647;
}

bool IsFunction(int op) { return op >= EOP_FIRST_FUNCTION && op <= EOP_LAST_FUNCTION; }

// Operators written before their operand: they never reduce what is pending when they arrive.
bool IsPrefix(int op) { return op == EOP_NOT || op == EOP_BITWISENOT || op == EOP_NEGATE || IsFunction(op); }

// Compares without regard to case and takes the first match. The search starts at 1, so the word
// "NOOP" in a menu is not taken for an operator, and 0 never comes back as a result. Gives -1 when
// nothing matches.
int FindToken(const char *text) {
  for (int op = 1; op < EOP_COUNT; ++op)
    if (!I_stricmp(text, Expr_OperatorName(op))) return op;
  return -1;
}

// ---- Conversions ------------------------------------------------------------------------------

int TextToInt(const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); }
// Reads the leading number and ignores what follows, giving 0 when there is none. Unlike TextToInt
// it also reads fractions, exponents and hexadecimal.
double TextToDouble(const char *text) { return strtod(text, nullptr); }
// A NaN has no integer value, so it is turned into 0 before the conversion.
int FloatToInt(float value) { return std::isnan(value) ? 0 : static_cast<int>(Lex_TruncToU32(value)); }
// Nearest integer, a half rounding up (the remainder's rule for floats).
int RoundToInt(float value) {
  // The half is added in double, so a large float does not lose it to rounding. 2.5 becomes 3 and
  // -2.5 becomes -2.
  return std::isnan(value) ? 0 : static_cast<int>(Lex_TruncToU32(std::floor(static_cast<double>(value) + 0.5)));
}

// Only for Int and Float: a String would have its pointer read as an integer. Double holds every
// 32-bit integer and every float exactly, so mixed comparisons lose nothing.
double NumberOf(const expr_value_t &v) { return v.type == EXPR_FLOAT ? v.u.floatVal : v.u.intVal; }

// A number and a text: true when not 0, or when not empty.
bool Truth(const expr_value_t &v) {
  // Here the text "0" is true, because only its length counts, not the number it spells.
  if (v.type == EXPR_STRING) return v.u.string && v.u.string[0];
  if (v.type == EXPR_FLOAT) return v.u.floatVal != 0.0f;
  return v.u.intVal != 0;
}

// The bitwise operators read their operands through the public conversion, so a text there counts
// as the integer it starts with.
int AsInt(const expr_value_t &v) { return Expr_ValueToInt(v); }

// Keeps the low 32 bits of a 64-bit result, so arithmetic wraps instead of overflowing: 2147483647
// + 1 gives -2147483648.
int WrapInt(int64_t value) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// ---- The operator table -----------------------------------------------------------------------

struct op_row_t {
  // One operator with the exact pair of operand types it accepts.
  int op;
  int left;
  int right;
};

// Short names that keep the table below readable; they stand for the value types.
constexpr int I = EXPR_INT, F = EXPR_FLOAT, S = EXPR_STRING;

// Type pairs that run without conversion. A pair left out, such as a text with a number under "=="
// or two texts under "&&", goes through TextToNumber in ApplyBinary and is looked up again. Each
// operator here has all four Int and Float pairs, so that second lookup succeeds. A new binary
// operator needs those four too, plus a case in ApplyRow.
const op_row_t kRows[] = {
    {EOP_EQUALS, S, S},         {EOP_NOTEQUAL, S, S},       {EOP_EQUALS, I, I},         {EOP_EQUALS, I, F},
    {EOP_EQUALS, F, I},         {EOP_EQUALS, F, F},         {EOP_NOTEQUAL, I, I},       {EOP_NOTEQUAL, I, F},
    {EOP_NOTEQUAL, F, I},       {EOP_NOTEQUAL, F, F},       {EOP_LESS, I, I},           {EOP_LESS, I, F},
    {EOP_LESS, F, I},           {EOP_LESS, F, F},           {EOP_LESSEQUAL, I, I},      {EOP_LESSEQUAL, I, F},
    {EOP_LESSEQUAL, F, I},      {EOP_LESSEQUAL, F, F},      {EOP_GREATER, I, I},        {EOP_GREATER, I, F},
    {EOP_GREATER, F, I},        {EOP_GREATER, F, F},        {EOP_GREATEREQUAL, I, I},   {EOP_GREATEREQUAL, I, F},
    {EOP_GREATEREQUAL, F, I},   {EOP_GREATEREQUAL, F, F},   {EOP_ADD, I, I},            {EOP_ADD, I, F},
    {EOP_ADD, F, I},            {EOP_ADD, S, S},            {EOP_ADD, S, I},            {EOP_ADD, I, S},
    {EOP_ADD, S, F},            {EOP_ADD, F, S},            {EOP_ADD, F, F},            {EOP_MULTIPLY, I, I},
    {EOP_MULTIPLY, I, F},       {EOP_MULTIPLY, F, I},       {EOP_MULTIPLY, F, F},       {EOP_SUBTRACT, I, I},
    {EOP_SUBTRACT, I, F},       {EOP_SUBTRACT, F, I},       {EOP_SUBTRACT, F, F},       {EOP_DIVIDE, I, I},
    {EOP_DIVIDE, I, F},         {EOP_DIVIDE, F, I},         {EOP_DIVIDE, F, F},         {EOP_MODULUS, I, I},
    {EOP_MODULUS, I, F},        {EOP_MODULUS, F, I},        {EOP_MODULUS, F, F},        {EOP_AND, I, I},
    {EOP_AND, F, I},            {EOP_AND, I, F},            {EOP_AND, S, I},            {EOP_AND, I, S},
    {EOP_AND, S, F},            {EOP_AND, F, S},            {EOP_AND, F, F},            {EOP_OR, I, I},
    {EOP_OR, F, I},             {EOP_OR, I, F},             {EOP_OR, S, I},             {EOP_OR, I, S},
    {EOP_OR, S, F},             {EOP_OR, F, S},             {EOP_OR, F, F},             {EOP_BITWISEAND, I, I},
    {EOP_BITWISEAND, F, I},     {EOP_BITWISEAND, I, F},     {EOP_BITWISEAND, S, I},     {EOP_BITWISEAND, I, S},
    {EOP_BITWISEAND, S, F},     {EOP_BITWISEAND, F, S},     {EOP_BITWISEAND, F, F},     {EOP_BITWISEOR, I, I},
    {EOP_BITWISEOR, F, I},      {EOP_BITWISEOR, I, F},      {EOP_BITWISEOR, S, I},      {EOP_BITWISEOR, I, S},
    {EOP_BITWISEOR, S, F},      {EOP_BITWISEOR, F, S},      {EOP_BITWISEOR, F, F},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Adding or removing a row means changing this number as well; the row count also sizes the join
// buffers.
static_assert(kRowCount == 83);

// Each joining row writes into a buffer of its own.
char g_rowText[kRowCount][EXPR_TEXT_SIZE];

// The index it returns names both the operation and, for "+" on texts, the buffer that receives
// the join.
int FindRow(int op, int left, int right) {
  for (int i = 0; i < kRowCount; ++i)
    if (kRows[i].op == op && kRows[i].left == left && kRows[i].right == right) return i;
  return -1;
}

// Writes one side of a join as text, cut to fit and always terminated. Floats get six decimals, so
// "a" + 1.5 gives "a1.500000".
void JoinPart(const expr_value_t &v, char *out) {
  if (v.type == EXPR_STRING)
    snprintf(out, EXPR_TEXT_SIZE, "%s", v.u.string ? v.u.string : "");
  else if (v.type == EXPR_FLOAT)
    snprintf(out, EXPR_TEXT_SIZE, "%f", static_cast<double>(v.u.floatVal));
  else
    snprintf(out, EXPR_TEXT_SIZE, "%i", v.u.intVal);
}

// Expects operands whose types already match the row, as ApplyBinary ensures. Two Ints stay in
// integer arithmetic for "+", "-" and "*"; a Float on either side makes the result a Float.
expr_value_t ApplyRow(int row, const expr_value_t &l, const expr_value_t &r) {
  const int op = kRows[row].op;
  const bool ints = l.type == EXPR_INT && r.type == EXPR_INT;
  switch (op) {
    case EOP_EQUALS:
    case EOP_NOTEQUAL: {
      bool equal;
      // Testing the left side is enough, because the only equality row with a String has one on
      // both sides. Texts are compared without regard to case.
      if (l.type == EXPR_STRING)
        equal = !I_stricmp(l.u.string ? l.u.string : "", r.u.string ? r.u.string : "");
      else
        equal = ints ? l.u.intVal == r.u.intVal : NumberOf(l) == NumberOf(r);
      // For "!=" the right-hand comparison is false, which inverts the answer: equal operands give
      // 0 and different ones give 1.
      return Expr_Int(equal == (op == EOP_EQUALS));
    }
    case EOP_LESS:
      return Expr_Int(ints ? l.u.intVal < r.u.intVal : NumberOf(l) < NumberOf(r));
    case EOP_LESSEQUAL:
      return Expr_Int(ints ? l.u.intVal <= r.u.intVal : NumberOf(l) <= NumberOf(r));
    case EOP_GREATER:
      return Expr_Int(ints ? l.u.intVal > r.u.intVal : NumberOf(l) > NumberOf(r));
    case EOP_GREATEREQUAL:
      return Expr_Int(ints ? l.u.intVal >= r.u.intVal : NumberOf(l) >= NumberOf(r));
    case EOP_ADD:
      if (l.type == EXPR_STRING || r.type == EXPR_STRING) {
        // The parts are cut first; the join goes through a local copy, since a part may be this
        // row's own buffer from an earlier join.
        char left[EXPR_TEXT_SIZE], right[EXPR_TEXT_SIZE];
        JoinPart(l, left);
        JoinPart(r, right);
        const size_t leftLength = strlen(left);
        // The left part is at most EXPR_TEXT_SIZE - 1 long, so this subtraction cannot go below
        // zero. The right part is cut to the room that remains, leaving one byte for the
        // terminator.
        const size_t rightLength = std::min(strlen(right), EXPR_TEXT_SIZE - 1 - leftLength);
        memcpy(g_rowText[row], left, leftLength);
        memcpy(g_rowText[row] + leftLength, right, rightLength);
        g_rowText[row][leftLength + rightLength] = 0;
        // The value points into the row's buffer and is not a copy, so its text lasts only until
        // the same row joins again.
        return Expr_String(g_rowText[row]);
      }
      // Widening one operand makes the whole sum 64-bit, so the overflow is handled by WrapInt.
      if (ints) return Expr_Int(WrapInt(static_cast<int64_t>(l.u.intVal) + r.u.intVal));
      return Expr_Float(static_cast<float>(NumberOf(l) + NumberOf(r)));
    case EOP_SUBTRACT:
      if (ints) return Expr_Int(WrapInt(static_cast<int64_t>(l.u.intVal) - r.u.intVal));
      return Expr_Float(static_cast<float>(NumberOf(l) - NumberOf(r)));
    case EOP_MULTIPLY:
      if (ints) return Expr_Int(WrapInt(static_cast<int64_t>(l.u.intVal) * r.u.intVal));
      return Expr_Float(static_cast<float>(NumberOf(l) * NumberOf(r)));
    case EOP_DIVIDE: {
      // Division always gives a Float, even for two Ints: 7 / 2 is 3.5 and 4 / 2 is 2.0. The
      // divisor is narrowed before the zero test, so the value tested is the value divided by.
      // Dividing by zero gives 0.
      const float right = static_cast<float>(NumberOf(r));
      return Expr_Float(right == 0.0f ? 0.0f : static_cast<float>(NumberOf(l) / right));
    }
    case EOP_MODULUS: {
      // Floats are rounded to whole numbers before the remainder is taken: 7.5 % 2 becomes 8 % 2,
      // which is 0. A zero divisor gives back the rounded left side, and otherwise the sign
      // follows the left side, so -7 % 3 is -1.
      const int left = l.type == EXPR_FLOAT ? RoundToInt(l.u.floatVal) : l.u.intVal;
      const int right = r.type == EXPR_FLOAT ? RoundToInt(r.u.floatVal) : r.u.intVal;
      if (right == 0) return Expr_Int(left);
      if (right == -1) return Expr_Int(0);  // INT_MIN % -1 would trap
      return Expr_Int(left % right);
    }
    case EOP_AND:
      // Both operands were worked out before this point, so the right side of "&&" or "||" is
      // evaluated even when the left side decides the answer.
      return Expr_Int(Truth(l) && Truth(r));
    case EOP_OR:
      return Expr_Int(Truth(l) || Truth(r));
    case EOP_BITWISEAND:
      return Expr_Int(AsInt(l) & AsInt(r));
    case EOP_BITWISEOR:
      return Expr_Int(AsInt(l) | AsInt(r));
    default:
      return Expr_Int(0);
  }
}

// A text that reads as a number: Int when atoi and atof agree, else Float.
expr_value_t TextToNumber(const expr_value_t &v) {
  if (v.type != EXPR_STRING) return v;
  const char *text = v.u.string ? v.u.string : "";
  const double d = TextToDouble(text);
  const int i = TextToInt(text);
  // "12" gives Int 12, "2.0" gives Int 2, and "1.5" gives Float 1.5 because 1 differs from 1.5. A
  // text without a number, such as "abc", gives Int 0.
  if (static_cast<double>(i) == d) return Expr_Int(i);
  return Expr_Float(Lex_NarrowToFloat(d));
}

// Expr_Evaluate reads this once per run. Any value but 0 logs operations and their results; above
// 1, each operator is logged as it is taken up.
int DebugLevel() { return Dvar_GetIntByName("uiscript_debug"); }

// ---- The evaluator ----------------------------------------------------------------------------

struct pending_op_t {
  int op;
  // Lets ApplyFunction tell "f()" from "f(1)": in "1 + f()" the count is 1 both at the push and at
  // the call, so the 1 is not mistaken for an argument.
  int operandDepth;  // operands present when it was pushed (a function's arguments come above)
};

// The working state of one evaluation. Operators wait on one stack until something looser arrives,
// while operands and results pile up on the other. An operand is a list of values, so that "," can
// gather arguments; a plain value is a list of one.
struct eval_state_t {
  int localClientNum;
  int debug;
  pending_op_t ops[EXPR_MAX_OPERATORS];
  int opCount;
  expr_operand_t operands[EXPR_MAX_OPERANDS];
  int operandCount;
  // Set only when one of the two stacks is full, and it ends the evaluation. Other errors are
  // printed and the evaluation goes on.
  bool failed;
};

// Every operand and result enters the stack here, so this one check guards the array's limit.
bool PushList(eval_state_t *s, const expr_operand_t &list) {
  if (s->operandCount >= EXPR_MAX_OPERANDS) {
    Com_PrintError(CON_CHANNEL_UI, "Invalid expression - too many operands\n");
    s->failed = true;
    return false;
  }
  s->operands[s->operandCount++] = list;
  return true;
}

void PushValue(eval_state_t *s, const expr_value_t &value) {
  expr_operand_t list{};
  list.count = 1;
  list.values[0] = value;
  PushList(s, list);
}

// Throws away the whole operand stack, so operators still pending find a value to work on.
void MissingParameter(eval_state_t *s) {
  Com_PrintError(CON_CHANNEL_UI, "Error: Invalid operation - missing parameter inside function or parenthesis\n");
  // Evaluation goes on over one fresh Int 0.
  s->operands[0] = {};
  s->operands[0].count = 1;
  s->operands[0].values[0] = Expr_Int(0);
  s->operandCount = 1;
}

// One value; false (and Int 0) when the stack is empty or the top is a list.
bool PopValue(eval_state_t *s, expr_value_t *out) {
  *out = Expr_Int(0);
  if (s->operandCount <= 0) {
    MissingParameter(s);
    return false;
  }
  const expr_operand_t &top = s->operands[s->operandCount - 1];
  // A list is left on the stack, not popped, so the count of operands is unchanged after this
  // failure.
  if (top.count != 1) {
    Com_PrintError(CON_CHANNEL_UI,
                   "Error: Invalid operand count - expected to find one operand but instead found %i\n", top.count);
    return false;
  }
  *out = top.values[0];
  --s->operandCount;
  return true;
}

// Takes the top operand whatever its count, which lets "," build on an earlier ",".
void PopList(eval_state_t *s, expr_operand_t *out) {
  if (s->operandCount <= 0) {
    MissingParameter(s);
    *out = {};
    out->count = 1;
    out->values[0] = Expr_Int(0);
    return;
  }
  *out = s->operands[--s->operandCount];
}

void ApplyBinary(eval_state_t *s, int op, const expr_value_t &left, const expr_value_t &right) {
  // The exact pair is tried first, and only a miss converts. So "a" == "A" compares as text, while
  // "10" < "9" has no text row, becomes 10 < 9 and gives 0. Likewise "0" && 1 is true, since a
  // text beside a number counts by its length, but "0" && "1" converts both and gives 0.
  int row = FindRow(op, left.type, right.type);
  expr_value_t l = left, r = right;
  if (row < 0) {
    l = TextToNumber(left);
    r = TextToNumber(right);
    row = FindRow(op, l.type, r.type);
  }
  if (row < 0) {
    // The message shows the operands as they were before conversion. Each number shown takes its
    // own buffer from the text ring, so two in one call do not overwrite each other.
    Com_PrintError(CON_CHANNEL_UI, "Error: You cannot %s a '%s' (%s) and a '%s' (%s)\n", Expr_OperatorName(op),
                   Expr_TypeName(left.type), Expr_ValueToText(left), Expr_TypeName(right.type),
                   Expr_ValueToText(right));
    PushValue(s, Expr_Int(0));
    return;
  }
  if (s->debug)
    Com_Printf(CON_CHANNEL_UI, "running %s on a %s (%s) and a %s (%s)\n", Expr_OperatorName(op), Expr_TypeName(l.type),
               Expr_ValueToText(l), Expr_TypeName(r.type), Expr_ValueToText(r));
  const expr_value_t result = ApplyRow(row, l, r);
  if (s->debug) Com_Printf(CON_CHANNEL_UI, "result is a %s (%s)\n", Expr_TypeName(result.type), Expr_ValueToText(result));
  PushValue(s, result);
}

// Runs when the ")" that closes the call is applied, or at the end of the statement. By then the
// arguments have been folded into a single operand above operandDepth.
void ApplyFunction(eval_state_t *s, const pending_op_t &pending) {
  const expr_function_t *function = Expr_Function(pending.op);
  expr_operand_t args{};
  // Without this test a call lacking arguments would take an operand that belongs to the
  // expression around it.
  const bool given = s->operandCount > pending.operandDepth;
  if (function->arg == EXPR_ARG_SINGLE) {
    args.count = 1;
    if (given)
      PopValue(s, &args.values[0]);
    else {
      Com_PrintError(CON_CHANNEL_UI,
                     "Error: Invalid operation - missing parameter inside function or parenthesis\n");
      args.values[0] = Expr_Int(0);
    }
  } else if (function->arg == EXPR_ARG_LIST && given) {
    PopList(s, &args);
  }
  // Tested after the arguments were popped, so an unavailable function leaves the stack just as an
  // available one would: arguments gone, one value pushed.
  if (!function->call) {
    // One flag per function for the life of the program, because menus are evaluated again and
    // again and would flood the console.
    static bool said[EOP_COUNT];
    if (!said[pending.op]) {
      said[pending.op] = true;
      Com_Printf(CON_CHANNEL_UI, "The menu expression function %s is not available yet; it gives 0\n",
                 function->name);
    }
    PushValue(s, Expr_Int(0));
    return;
  }
  PushValue(s, function->call(s->localClientNum, &args));
}

// Declared ahead because the ")" case applies further operators through it, and it in turn calls
// ApplyOperator.
void ApplyTop(eval_state_t *s);

void ApplyOperator(eval_state_t *s, const pending_op_t &pending) {
  const int op = pending.op;
  if (s->debug > 1) Com_Printf(CON_CHANNEL_UI, "evaluating %s\n", Expr_OperatorName(op));
  expr_value_t left, right;
  switch (op) {
    // A "(" can still be pending at the end of a statement, because the compiler does not store
    // the outermost ")". Applying it changes nothing.
    case EOP_NOOP:
    case EOP_LEFTPAREN:
      return;
    case EOP_RIGHTPAREN:
      // Works off everything inside the parentheses, down to the opener. The opener is a "(" or a
      // function, since the compiler stores no "(" after a function's name. In "(1 + 2 * 3)" this
      // applies "*", then "+", then stops at "(".
      for (;;) {
        if (s->opCount <= 0) {
          Com_PrintError(CON_CHANNEL_UI, "Error: found ')' but couldn't find what it was closing\n");
          return;
        }
        // Read before ApplyTop, which removes the entry from the stack.
        const int closing = s->ops[s->opCount - 1].op;
        ApplyTop(s);
        if (s->failed || closing == EOP_LEFTPAREN || IsFunction(closing)) return;
      }
    case EOP_SUBTRACT:
    case EOP_NEGATE:
      if (!PopValue(s, &right)) return;
      // A subtraction with nothing left beneath its right operand is treated as a negation.
      if (op == EOP_NEGATE || s->operandCount == 0) {
        if (right.type == EXPR_STRING) {
          Com_PrintError(CON_CHANNEL_UI, "Error: trying to negate a string: %s\n", right.u.string);
          return;
        }
        // The Int branch negates in 64 bits and wraps, so the smallest integer stays itself
        // instead of overflowing.
        if (right.type == EXPR_FLOAT)
          PushValue(s, Expr_Float(-right.u.floatVal));
        else
          PushValue(s, Expr_Int(WrapInt(-static_cast<int64_t>(right.u.intVal))));
        return;
      }
      PopValue(s, &left);
      ApplyBinary(s, op, left, right);
      return;
    case EOP_NOT:
      PopValue(s, &right);
      if (right.type == EXPR_STRING) {
        Com_PrintError(CON_CHANNEL_UI, "Error: You cannot ! a '%s' (%s)\n", "String", right.u.string);
        PushValue(s, Expr_Int(0));
      } else if (right.type == EXPR_FLOAT) {
        PushValue(s, Expr_Int(right.u.floatVal == 0.0f));
      } else {
        PushValue(s, Expr_Int(right.u.intVal == 0));
      }
      return;
    case EOP_BITWISENOT: {
      PopValue(s, &right);
      if (right.type == EXPR_STRING) {
        Com_PrintError(CON_CHANNEL_UI, "Error: You cannot ~ a '%s' (%s)\n", "String", right.u.string);
        PushValue(s, Expr_Int(0));
        return;
      }
      const int value = Expr_ValueToInt(right);
      if (s->debug) Com_Printf(CON_CHANNEL_UI, "~%i = %i\n", value, ~value);
      PushValue(s, Expr_Int(~value));
      return;
    }
    case EOP_BITSHIFTLEFT:
    case EOP_BITSHIFTRIGHT: {
      PopValue(s, &right);
      PopValue(s, &left);
      const int l = Expr_ValueToInt(left), r = Expr_ValueToInt(right);
      // Only the low five bits of the count are used, keeping it within 0 to 31, since shifting a
      // 32-bit value further is undefined: a count of 33 shifts by 1. The left shift runs on an
      // unsigned value, so bits may move into the sign.
      const int shift = static_cast<int>(static_cast<uint32_t>(r) & 31);
      const int result = op == EOP_BITSHIFTLEFT ? static_cast<int>(static_cast<uint32_t>(l) << shift) : l >> shift;
      if (s->debug) Com_Printf(CON_CHANNEL_UI, op == EOP_BITSHIFTLEFT ? "%i << %i = %i\n" : "%i >> %i = %i\n", l, r, result);
      PushValue(s, Expr_Int(result));
      return;
    }
    case EOP_COMMA: {
      expr_operand_t l, r;
      // The right list was pushed last, so it comes off first. Its values are then added after the
      // left ones, which keeps the written order: (1, 2) and 3 become (1, 2, 3).
      PopList(s, &r);
      PopList(s, &l);
      const int total = l.count + r.count;
      // Checked before copying, because a list has room for no more than EXPR_MAX_LIST_VALUES.
      // When there are too many, a single Int 0 replaces both lists.
      if (total > EXPR_MAX_LIST_VALUES) {
        Com_PrintError(CON_CHANNEL_UI, "UI Script error: No function takes %i parameters\n", total);
        PushValue(s, Expr_Int(0));
        return;
      }
      for (int i = 0; i < r.count; ++i) l.values[l.count + i] = r.values[i];
      l.count = total;
      PushList(s, l);
      return;
    }
    default:
      if (IsFunction(op)) {
        ApplyFunction(s, pending);
        return;
      }
      // The remaining binary operators share this path; the right operand is on top because it was
      // pushed last.
      PopValue(s, &right);
      PopValue(s, &left);
      ApplyBinary(s, op, left, right);
      return;
  }
}

void ApplyTop(eval_state_t *s) {
  // Removed from the stack before it is applied, so that a ")" finds the operators it encloses on
  // top.
  const pending_op_t pending = s->ops[--s->opCount];
  ApplyOperator(s, pending);
}

// Applies what binds at least as tightly as the arriving operator: equal precedence groups to
// the left, except "&&" and "||", which share one precedence and group to the right as menus
// written for them expect. A "(" waits for its ")", and a function for the ")" that closes its call.
void Reduce(eval_state_t *s, int arriving) {
  if (IsPrefix(arriving)) return;
  while (s->opCount > 0 && !s->failed) {
    const int top = s->ops[s->opCount - 1].op;
    // Precedence alone would not hold "(" back against NOOP, which is looser still.
    if (top == EOP_LEFTPAREN) return;
    // Functions bind tighter than "+", so without this line "f(1 + 2)" would call f with 1 as soon
    // as "+" arrived. A ")" passes this test but stops at the next one, as 5 is more than 0; the
    // call happens when that ")" is itself applied.
    if (IsFunction(top) && arriving != EOP_RIGHTPAREN) return;
    // In "2 + 3 * 4" the arriving "*" (11) finds "+" (13) and leaves it waiting. In "8 - 3 - 2"
    // the precedences are equal, so 8 - 3 is applied first and the result is 3.
    if (Precedence(top) > Precedence(arriving)) return;
    // "0 && 1 || 1" therefore groups as 0 && (1 || 1) and gives 0; grouping to the left would give
    // 1.
    if (Precedence(top) == Precedence(arriving) && (arriving == EOP_AND || arriving == EOP_OR)) return;
    ApplyTop(s);
  }
}

bool PushOperator(eval_state_t *s, int op) {
  if (s->opCount >= EXPR_MAX_OPERATORS) {
    Com_PrintError(CON_CHANNEL_UI, "Invalid expression - operators are nested too deeply\n");
    s->failed = true;
    return false;
  }
  s->ops[s->opCount++] = {op, s->operandCount};
  return true;
}

// A String value borrows the entry's text, so the statement must outlive it. For numbers the
// stored 32 bits are copied unconverted, as the compiler wrote them, whether they hold an Int or a
// Float.
expr_value_t EntryValue(const expression_entry_t &entry) {
  if (entry.dataType == EXPR_STRING) return Expr_String(entry.operand.string ? entry.operand.string : "");
  expr_value_t value{};
  value.type = entry.dataType == EXPR_FLOAT ? EXPR_FLOAT : EXPR_INT;
  memcpy(&value.u.intVal, &entry.operand.value, sizeof(uint32_t));
  return value;
}

// Expressions evaluated inside expressions: menuisopen() asks for a menu's visibility, which its own
// expression decides, so a menu asking after itself (or two asking after each other) would nest
// without end.
constexpr int EXPR_MAX_NESTING = 32;
// Global because a nested evaluation starts from inside a menu function, which receives no
// evaluator state through which a depth could be passed.
ui_nesting_t g_nesting;

// Buffers for numbers shown as text, handed out in turn. A text stays valid until EXPR_TEXT_RING
// more have been requested.
char g_textRing[EXPR_TEXT_RING][EXPR_TEXT_SIZE];
int g_textRingNext;
// Holds the answer of Expr_EvaluateToText until that function next succeeds in evaluating
// something.
char g_resultText[EXPR_TEXT_SIZE];

}  // namespace

const char *Expr_OperatorName(int op) {
  if (op == EOP_NEGATE) return "-";
  // EOP_NEGATE lies past the table and is answered above; functions take their names from their
  // own table, and an unknown number gives an empty text.
  if (op >= 0 && op < EOP_FIRST_FUNCTION) return kOperators[op].name;
  if (const expr_function_t *function = Expr_Function(op)) return function->name;
  return "";
}

int Expr_OperatorPrecedence(int op) { return Precedence(op); }

const char *Expr_TypeName(int type) {
  switch (type) {
    case EXPR_INT:
      return "Int";
    case EXPR_FLOAT:
      return "Float";
    case EXPR_STRING:
      return "String";
    default:
      return "";
  }
}

// Goes through the integer value, unlike "&&" and "||": the text "0.5" reads as 0 and is false
// here.
bool Expr_ValueToBool(const expr_value_t &value) { return Expr_ValueToInt(value) != 0; }

float Expr_ValueToFloat(const expr_value_t &value) {
  if (value.type == EXPR_FLOAT) return value.u.floatVal;
  if (value.type == EXPR_STRING) return Lex_NarrowToFloat(TextToDouble(value.u.string ? value.u.string : ""));
  return static_cast<float>(value.u.intVal);
}

int Expr_ValueToInt(const expr_value_t &value) {
  if (value.type == EXPR_FLOAT) return FloatToInt(value.u.floatVal);
  if (value.type == EXPR_STRING) return TextToInt(value.u.string ? value.u.string : "");
  return value.u.intVal;
}

char *Expr_NextTextBuffer() {
  char *out = g_textRing[g_textRingNext];
  g_textRingNext = (g_textRingNext + 1) % EXPR_TEXT_RING;
  return out;
}

// A String gives back its own pointer and uses no ring buffer, so how long the result lasts
// depends on where that text lives.
const char *Expr_ValueToText(const expr_value_t &value) {
  if (value.type == EXPR_STRING) return value.u.string ? value.u.string : "";
  char *out = Expr_NextTextBuffer();
  if (value.type == EXPR_FLOAT)
    snprintf(out, EXPR_TEXT_SIZE, "%f", static_cast<double>(value.u.floatVal));
  else
    snprintf(out, EXPR_TEXT_SIZE, "%i", value.u.intVal);
  return out;
}

// Frees the entries, their texts and the array, but not the statement itself. The fields are
// cleared afterwards, so freeing again does nothing and the statement can be compiled anew.
void Expr_FreeStatement(expression_statement_t *statement) {
  if (!statement) return;
  if (statement->entries) {
    for (int i = 0; i < statement->numEntries; ++i) {
      expression_entry_t *entry = statement->entries[i];
      if (!entry) continue;
      // Both tests are needed: in an operator entry dataType holds an operator number, which may
      // equal EXPR_STRING, and number operands keep their bits where a text keeps its pointer.
      if (entry->type == EXPR_ENTRY_OPERAND && entry->dataType == EXPR_STRING)
        Z_Free(const_cast<char *>(entry->operand.string));
      Z_Free(entry);
    }
    Z_Free(statement->entries);
  }
  statement->entries = nullptr;
  statement->numEntries = 0;
}

// Turns tokens into entries in written order; grouping is left to the evaluator. Reading ends at a
// ";", at the ")" that balances the first "(", or at the end of the input. Returns 0, with the
// statement freed, for an unknown token or too many tokens. On entry, entries must be null or an
// array from an earlier compile.
int Expr_CompileStatement(int handle, expression_statement_t *statement) {
  statement->numEntries = 0;
  if (!statement->entries)
    statement->entries = static_cast<expression_entry_t **>(
        Z_Malloc(static_cast<int>(MAX_TOKENS_PER_STATEMENT * sizeof(expression_entry_t *))));
  int depth = 0;
  precomp_token_t token;
  while (Precomp_ReadTokenHandle(handle, &token)) {
    // A quoted ";" is an ordinary text and does not end the statement.
    if (!strcmp(token.text, ";") && token.type != TT_STRING) return 1;
    // Each token stores at most one entry, so a single check per token keeps the array within
    // bounds.
    if (statement->numEntries >= MAX_TOKENS_PER_STATEMENT) {
      Com_PrintError(CON_CHANNEL_SYSTEM,
                     "Need to increment MAX_TOKENS_PER_STATEMENT - this statement has more than %i tokens\n",
                     MAX_TOKENS_PER_STATEMENT);
      Expr_FreeStatement(statement);
      return 0;
    }
    const expression_entry_t *previous =
        statement->numEntries > 0 ? statement->entries[statement->numEntries - 1] : nullptr;
    auto store = [&](int type, int dataType) {
      auto *entry = static_cast<expression_entry_t *>(Z_Malloc(sizeof(expression_entry_t)));
      entry->type = type;
      entry->dataType = dataType;
      statement->entries[statement->numEntries++] = entry;
      return entry;
    };
    // Quoted text is never looked up, so "+" in quotes stays a text operand.
    const int op = token.type == TT_STRING ? -1 : FindToken(token.text);
    if (op == EOP_LEFTPAREN) {
      ++depth;
      // The function's name serves as the opener, so its "(" is not stored. It has still been
      // counted in depth, which keeps its ")" matched.
      if (previous && previous->type == EXPR_ENTRY_OPERATOR && IsFunction(previous->dataType)) continue;
      if (previous && previous->type == EXPR_ENTRY_OPERAND)
        Com_PrintError(CON_CHANNEL_SYSTEM, "Probably UI Expression error: %s(...\n",
                       Expr_ValueToText(EntryValue(*previous)));
      store(EXPR_ENTRY_OPERATOR, op);
      continue;
    }
    if (op == EOP_RIGHTPAREN) {
      --depth;
      if (depth < 0) {
        Com_PrintError(CON_CHANNEL_SYSTEM,
                       "UI Expression error: Found a right parenthesis that doesn't match any left parenthesis\n");
        return 1;
      }
      // The outermost ")" ends the statement and is not stored; the evaluator finishes pending
      // operators anyway. From "(1 + 2) * 3" only "(", 1, "+" and 2 are kept, and "* 3" stays
      // unread, so a whole expression needs parentheses around it.
      if (depth == 0) return 1;
      store(EXPR_ENTRY_OPERATOR, op);
      continue;
    }
    if (op > 0) {
      store(EXPR_ENTRY_OPERATOR, op);
      continue;
    }
    if (token.type == TT_STRING || token.type == TT_NAME) {
      // An unquoted name that is no operator or function becomes a text as well. It is copied
      // because the token is overwritten by the next read.
      const size_t length = strlen(token.text);
      auto *text = static_cast<char *>(Z_Malloc(static_cast<int>(length + 1)));
      memcpy(text, token.text, length + 1);
      store(EXPR_ENTRY_OPERAND, EXPR_STRING)->operand.string = text;
      continue;
    }
    if (token.type == TT_NUMBER) {
      const float f = token.floatValue;
      // A number is kept as Int when its integer reading equals its float reading, and otherwise
      // as the raw bits of the float, which EntryValue copies back.
      const bool isInt = static_cast<float>(token.intValue) == f;
      expression_entry_t *entry = store(EXPR_ENTRY_OPERAND, isInt ? EXPR_INT : EXPR_FLOAT);
      if (isInt)
        entry->operand.value = static_cast<uint32_t>(token.intValue);
      else
        memcpy(&entry->operand.value, &f, sizeof(f));
      continue;
    }
    Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: Unknown token '%s'\n", token.text);
    Expr_FreeStatement(statement);
    return 0;
  }
  return 1;
}

// Walks the entries once, pushing operands and reducing before each operator is pushed, then
// applies what is left. Returns true only when exactly one value remains; otherwise *result is not
// written.
bool Expr_Evaluate(int localClientNum, const expression_statement_t *statement, expr_value_t *result) {
  const ui_nested_run_t nested(g_nesting, EXPR_MAX_NESTING);
  if (nested.metHere())
    Com_PrintError(CON_CHANNEL_UI,
                   "Error: expressions nested more than %i deep (a menu's visibility asks after itself)\n",
                   EXPR_MAX_NESTING);
  if (nested.refused()) return false;
  // Each evaluation has its own stacks, so a nested one cannot disturb the one that called it.
  // Only the counts and flags need setting, because slots above the counts are not read.
  eval_state_t s;
  s.localClientNum = localClientNum;
  s.debug = DebugLevel();
  s.opCount = 0;
  s.operandCount = 0;
  s.failed = false;
  bool afterOperand = false;  // what came before decides whether a "-" negates
  for (int i = 0; i < statement->numEntries && !s.failed; ++i) {
    const expression_entry_t *entry = statement->entries[i];
    if (!entry) continue;
    if (entry->type != EXPR_ENTRY_OPERATOR) {
      PushValue(&s, EntryValue(*entry));
      afterOperand = true;
      continue;
    }
    int op = entry->dataType;
    // A number outside the operator range becomes NOOP. This also keeps a stored entry from naming
    // EOP_NEGATE, which only the next line may choose.
    if (op < 0 || op >= EOP_COUNT) op = EOP_NOOP;
    // In "3 - -2" the first "-" follows an operand and subtracts, while the second follows an
    // operator and negates, giving 5.
    if (op == EOP_SUBTRACT && !afterOperand) op = EOP_NEGATE;
    // A "(" starts a new group and must not apply what waits before it: in "2 * (3 + 4)" the "*"
    // would run with only the 2 present.
    if (op != EOP_LEFTPAREN) Reduce(&s, op);
    if (s.failed) break;
    PushOperator(&s, op);
    // After a ")" a value stands to the left, so a following "-" subtracts; after any other
    // operator it negates.
    afterOperand = op == EOP_RIGHTPAREN;
  }
  while (!s.failed && s.opCount > 0) ApplyTop(&s);
  if (s.failed) return false;
  // Two operands with no operator between them, as in "1 2", end up here.
  if (s.operandCount > 1) {
    Com_PrintError(CON_CHANNEL_UI, "Error: stray operands in expression\n");
    return false;
  }
  // An empty statement leaves nothing on the stack and fails without a message.
  if (s.operandCount == 0) return false;
  // A "," outside a function call, as in "(1, 2)", leaves a list that is no single result.
  if (s.operands[0].count != 1) {
    Com_PrintError(CON_CHANNEL_UI, "Error: More than one operand in expression result\n");
    return false;
  }
  *result = s.operands[0].values[0];
  return true;
}

// Gives an empty text when the evaluation fails. The result is a shared buffer, so a caller that
// keeps it longer must copy it.
const char *Expr_EvaluateToText(int localClientNum, const expression_statement_t *statement) {
  expr_value_t value;
  if (!Expr_Evaluate(localClientNum, statement, &value)) return "";
  int length;
  if (value.type == EXPR_STRING)
    length = snprintf(g_resultText, sizeof(g_resultText), "%s", value.u.string ? value.u.string : "");
  else if (value.type == EXPR_FLOAT)
    length = snprintf(g_resultText, sizeof(g_resultText), "%f", static_cast<double>(value.u.floatVal));
  else
    length = snprintf(g_resultText, sizeof(g_resultText), "%i", value.u.intVal);
  // snprintf returns the length the full text would have had, so a value at or above the buffer
  // size means it was cut.
  if (length >= EXPR_TEXT_SIZE) {
    static int lastWarning = -1;
    const int now = Sys_Milliseconds();
    // Warns at most once every 5000 milliseconds for all expressions together; -1 means no warning
    // has been given yet.
    if (lastWarning < 0 || now - lastWarning >= 5000) {
      lastWarning = now;
      Com_PrintWarning(CON_CHANNEL_UI,
                       "Warning: Expression result string has been truncated, longer than %d characters: %s...\n",
                       EXPR_TEXT_SIZE, g_resultText);
    }
  }
  return g_resultText;
}

// On failure *result keeps the caller's value, so a default can be set beforehand. The number and
// text forms below do the same.
bool UI_ExprEvaluateBool(ui_context_t *context, const expression_statement_t *statement, bool *result) {
  expr_value_t value;
  if (!Expr_Evaluate(context->localClientNum, statement, &value)) return false;
  *result = Expr_ValueToBool(value);
  return true;
}

bool UI_ExprEvaluateNumber(ui_context_t *context, const expression_statement_t *statement, float *result) {
  expr_value_t value;
  if (!Expr_Evaluate(context->localClientNum, statement, &value)) return false;
  *result = Expr_ValueToFloat(value);
  return true;
}

// The text is not copied. It may lie in the statement, in a join buffer or in the text ring, so
// use it before freeing the statement or evaluating further expressions.
bool UI_ExprEvaluateText(ui_context_t *context, const expression_statement_t *statement, const char **result) {
  expr_value_t value;
  if (!Expr_Evaluate(context->localClientNum, statement, &value)) return false;
  *result = Expr_ValueToText(value);
  return true;
}
