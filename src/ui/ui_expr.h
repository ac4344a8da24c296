#pragma once
// The menu expression language: "visible when" conditions and the "exp" expressions of menus and
// items, compiled from precompiler tokens into a flat list of operators and operands and evaluated
// every frame on two fixed stacks.
#include "ui/ui_public.h"

constexpr int MAX_TOKENS_PER_STATEMENT = 200;
constexpr int EXPR_MAX_OPERATORS = 60;
constexpr int EXPR_MAX_OPERANDS = 60;
constexpr int EXPR_MAX_LIST_VALUES = 10;
constexpr int EXPR_TEXT_SIZE = 256;
constexpr int EXPR_TEXT_RING = 16;

enum expr_value_type_t : int { EXPR_INT = 0, EXPR_FLOAT = 1, EXPR_STRING = 2 };

// Entry kinds of a compiled statement (the entry's `type`).
constexpr int EXPR_ENTRY_OPERATOR = 0;
constexpr int EXPR_ENTRY_OPERAND = 1;

enum expr_op_t : int {
  EOP_NOOP = 0,
  EOP_RIGHTPAREN = 1,
  EOP_MULTIPLY = 2,
  EOP_DIVIDE = 3,
  EOP_MODULUS = 4,
  EOP_ADD = 5,
  EOP_SUBTRACT = 6,
  EOP_NOT = 7,
  EOP_LESS = 8,
  EOP_LESSEQUAL = 9,
  EOP_GREATER = 10,
  EOP_GREATEREQUAL = 11,
  EOP_EQUALS = 12,
  EOP_NOTEQUAL = 13,
  EOP_AND = 14,
  EOP_OR = 15,
  EOP_LEFTPAREN = 16,
  EOP_COMMA = 17,
  EOP_BITWISEAND = 18,
  EOP_BITWISEOR = 19,
  EOP_BITWISENOT = 20,
  EOP_BITSHIFTLEFT = 21,
  EOP_BITSHIFTRIGHT = 22,
  EOP_FIRST_FUNCTION = 23,
  EOP_SIN = 23,
  EOP_COS = 24,
  EOP_MIN = 25,
  EOP_MAX = 26,
  EOP_MILLISECONDS = 27,
  EOP_DVARINT = 28,
  EOP_DVARBOOL = 29,
  EOP_DVARFLOAT = 30,
  EOP_DVARSTRING = 31,
  EOP_INT = 65,
  EOP_STRING = 66,
  EOP_FLOAT = 67,
  EOP_LAST_FUNCTION = 96,
  EOP_COUNT = 97,
};

struct expr_value_t {
  int type;
  union {
    int intVal;
    float floatVal;
    const char *string;
  } u;
};

// A list of values: ordinary operands hold one, "," joins lists into argument lists.
struct expr_operand_t {
  int count;
  expr_value_t values[EXPR_MAX_LIST_VALUES];
};

// How a function takes its argument.
enum expr_arg_kind_t : int { EXPR_ARG_NONE = 0, EXPR_ARG_SINGLE = 1, EXPR_ARG_LIST = 2 };

struct expr_function_t {
  const char *name;
  expr_arg_kind_t arg;
  // Null for a function that lands later: it gives Int 0 and says so once.
  expr_value_t (*call)(int localClientNum, const expr_operand_t *args);
};

// The token name of an id ("" outside 0..96) and its precedence (lower binds tighter).
const char *Expr_OperatorName(int op);
int Expr_OperatorPrecedence(int op);
// The row of a function id (23..96), or null.
const expr_function_t *Expr_Function(int op);

int Expr_CompileStatement(int handle, expression_statement_t *statement);
void Expr_FreeStatement(expression_statement_t *statement);
bool Expr_Evaluate(int localClientNum, const expression_statement_t *statement, expr_value_t *result);
const char *Expr_EvaluateToText(int localClientNum, const expression_statement_t *statement);

bool Expr_ValueToBool(const expr_value_t &value);
float Expr_ValueToFloat(const expr_value_t &value);
int Expr_ValueToInt(const expr_value_t &value);
const char *Expr_ValueToText(const expr_value_t &value);
const char *Expr_TypeName(int type);
// The next buffer of the ring of 16 texts that numbers are written into.
char *Expr_NextTextBuffer();

inline expr_value_t Expr_Int(int v) {
  expr_value_t value{};
  value.type = EXPR_INT;
  value.u.intVal = v;
  return value;
}
inline expr_value_t Expr_Float(float v) {
  expr_value_t value{};
  value.type = EXPR_FLOAT;
  value.u.floatVal = v;
  return value;
}
inline expr_value_t Expr_String(const char *v) {
  expr_value_t value{};
  value.type = EXPR_STRING;
  value.u.string = v;
  return value;
}

// The menu services' evaluators over the language (a context's local client).
bool UI_ExprEvaluateBool(ui_context_t *context, const expression_statement_t *statement, bool *result);
bool UI_ExprEvaluateNumber(ui_context_t *context, const expression_statement_t *statement, float *result);
bool UI_ExprEvaluateText(ui_context_t *context, const expression_statement_t *statement, const char **result);
