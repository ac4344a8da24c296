#pragma once
// The constant-expression evaluator of menu numbers written as "( 640 - 2 * 20 )": a two-stack
// operator-precedence machine fed values and operators by the menu parser. It knows no tokens and
// prints nothing: a failure comes back carrying its text.
#include <cstdint>

constexpr int CONST_EXPR_STACK = 1024;

enum const_expr_type_t : int { CONST_EXPR_FLOAT = 0, CONST_EXPR_INT = 1 };

enum const_expr_op_t : int {
  CEOP_OPEN = 0,
  CEOP_CLOSE,
  CEOP_COLON,
  CEOP_QUESTION,
  CEOP_ADD,
  CEOP_SUB,
  CEOP_PLUS,
  CEOP_MINUS,
  CEOP_MUL,
  CEOP_DIV,
  CEOP_MOD,
  CEOP_SHL,
  CEOP_SHR,
  CEOP_BITNOT,
  CEOP_BITAND,
  CEOP_BITOR,
  CEOP_BITXOR,
  CEOP_NOT,
  CEOP_AND,
  CEOP_OR,
  CEOP_EQ,
  CEOP_NE,
  CEOP_LT,
  CEOP_LE,
  CEOP_GT,
  CEOP_GE,
  CEOP_COUNT,
};

struct const_expr_value_t {
  int type;
  double floatValue;  // type 0
  int intValue;       // type 1
};

// The outcome of a push or of the finish: accepted (1), refused without a message (0), or failed
// with `error` set. The finish's value is in `value` when it succeeds.
struct const_expr_result_t {
  int accepted;
  const char *error;
  const_expr_value_t value;
};

// One evaluation; zero the counters (or the whole record) before each.
struct const_expr_t {
  int operators[CONST_EXPR_STACK];
  const_expr_value_t values[CONST_EXPR_STACK];
  int operatorCount;
  int valueCount;
  int parenDepth;
  uint8_t expectOperand;
};

void ConstExpr_Reset(const_expr_t *state);
// 1 and the id when the text begins with an operator (its first two characters decide).
int ConstExpr_ParseOperator(const char *text, int *id);
const_expr_result_t ConstExpr_PushInt(const_expr_t *state, int value);
const_expr_result_t ConstExpr_PushFloat(const_expr_t *state, double value);
const_expr_result_t ConstExpr_PushOperator(const_expr_t *state, int id);
int ConstExpr_IsIncomplete(const const_expr_t *state);
const_expr_result_t ConstExpr_Finish(const_expr_t *state);
