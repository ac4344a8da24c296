// Hand-written parser of the script grammar: the productions, precedences and error texts of the
// language, building the parse tree in the node hunk of the instance.
#include <cstring>

#include "script/scr_compile_services.h"
#include "script/scr_parsetree.h"
#include "script/scr_scanner.h"

namespace {

// The grammar's parser stack holds at most 10000 entries; nesting deeper than this is refused with
// the same texts as a stack overflow would be. Recursion here and in the compiler stays bounded.
constexpr int kMaxDepth = 2500;

// Thrown by SyntaxError and caught only in ScriptParse, so the productions carry no error results:
// one throw unwinds them all. Nodes already built stay in the hunk, but the root is set back to 0.
struct parse_abort_t {};

// A scanned token together with the error position read right after it. The position has to be
// saved per token, because scanning further ahead would otherwise replace it before an error is
// reported.
struct lookahead_t {
  scr_scan_token_t tok;
  int errorPos;  // the scanner's error position once this token was matched
};

// The state shared by all productions: the instance, a queue of scanned tokens with buf[0] the
// next one, and the current nesting depth. There is one copy for the whole file, so parses cannot
// overlap.
struct parser_t {
  scr_instance_t inst;
  // Four entries are enough because the furthest look is PeekKind(3) in ParsePrimaryBase. A
  // production that needs to look further must enlarge this array first, as Peek does not check
  // the bound.
  lookahead_t buf[4];
  int count;
  int depth;
};

parser_t g_p;

// Scans only as many tokens as are needed to reach entry n, so the scanner runs ahead of the
// parser by at most the lookahead asked for. The reference points into the queue, and Take shifts
// the entries, so copy the token before taking it.
const lookahead_t &Peek(int n = 0) {
  while (g_p.count <= n) {
    lookahead_t &l = g_p.buf[g_p.count++];
    l.tok = Scr_ScanToken();
    l.errorPos = Scr_ScanErrorPos();
  }
  return g_p.buf[n];
}
scr_token_t PeekKind(int n = 0) { return Peek(n).tok.kind; }

// Removes the front token and moves the rest down one place. Peek comes first so that the queue
// holds at least one token even when nobody has looked ahead.
scr_scan_token_t Take() {
  Peek();
  scr_scan_token_t t = g_p.buf[0].tok;
  for (int i = 1; i < g_p.count; i++) g_p.buf[i - 1] = g_p.buf[i];
  g_p.count--;
  return t;
}

// Reports at the next untaken token, so whether a caller takes a token before or after its check
// decides where the error lands. A BAD token gets no text here, but the parse is still aborted.
[[noreturn]] void SyntaxError() {
  const lookahead_t &l = Peek();
  if (l.tok.kind == SCR_TOKEN_END) {
    Scr_CompileError(g_p.inst, l.errorPos, "unexpected end of file found");
  } else if (l.tok.kind != SCR_TOKEN_BAD) {
    Scr_CompileError(g_p.inst, l.errorPos, "bad syntax");
  }
  throw parse_abort_t{};
}

// On a mismatch the token is left in the queue, which makes SyntaxError report the offending token
// itself and not the one after it.
scr_scan_token_t Expect(scr_token_t kind) {
  if (PeekKind() != kind) SyntaxError();
  return Take();
}

// Holds n levels of depth for as long as the object lives. Loops that build left-deep trees raise
// g_p.depth and n_ together, so the destructor gives back exactly what was added, also during
// unwinding.
struct depth_guard_t {
  explicit depth_guard_t(int n = 1) : n_(n) {
    g_p.depth += n_;
    // A throw from here skips this guard's destructor, so its levels stay in g_p.depth. That has
    // no lasting effect, as the whole parse ends and ScriptParse clears g_p at the start of the
    // next one.
    if (g_p.depth > kMaxDepth) SyntaxError();
  }
  ~depth_guard_t() { g_p.depth -= n_; }
  int n_;
};

// Names pass through here on their way into the tree, so spellings that differ only in case give
// the same name. String literals do not: their token value is stored as it is.
node_word_t Lower(uint32_t id) { return Scr_LowercaseCompileName(static_cast<scr_string_t>(id)); }
node_word_t P(int pos) { return static_cast<node_word_t>(pos); }

// A parsed piece and its position.
struct item_t {
  scr_node_t node;
  int pos;
};

// The grammar is mutually recursive (expressions hold calls, calls hold expressions, statements
// hold lists of statements), so these are declared ahead of their bodies.
item_t ParseExpression();
item_t ParsePrimary();
scr_node_t ParseStatement();
scr_node_t ParseListItem();

// "(" expression ")".
item_t ParseParenExpression() {
  Expect(SCR_TOKEN_LPAREN);
  item_t e = ParseExpression();
  Expect(SCR_TOKEN_RPAREN);
  return e;
}

// Tells "return;" from "return x;". The list has to match what ParseUnary and ParsePrimaryBase
// accept as a first token: one missing here would end the return early and then fail at the
// expected semicolon.
bool StartsExpression(scr_token_t k) {
  switch (k) {
    case SCR_TOKEN_LPAREN:
    case SCR_TOKEN_INTEGER:
    case SCR_TOKEN_FLOAT:
    case SCR_TOKEN_MINUS:
    case SCR_TOKEN_STRING:
    case SCR_TOKEN_ISTRING:
    case SCR_TOKEN_NAME:
    case SCR_TOKEN_PATH:
    case SCR_TOKEN_UNDEFINED:
    case SCR_TOKEN_SELF:
    case SCR_TOKEN_LEVEL:
    case SCR_TOKEN_GAME:
    case SCR_TOKEN_ANIM:
    case SCR_TOKEN_FALSE:
    case SCR_TOKEN_TRUE:
    case SCR_TOKEN_ANIMTREE:
    case SCR_TOKEN_SCOPE:
    case SCR_TOKEN_LBRACKET:
    case SCR_TOKEN_MOD:
    case SCR_TOKEN_DOLLAR:
    case SCR_TOKEN_THREAD:
    case SCR_TOKEN_NOT:
    case SCR_TOKEN_COMPLEMENT:
      return true;
    default:
      return false;
  }
}

// file-name: NAME or PATH, lower-cased.
node_word_t ParseFileName() {
  scr_token_t k = PeekKind();
  if (k != SCR_TOKEN_NAME && k != SCR_TOKEN_PATH) SyntaxError();
  return Lower(Take().value);
}

// One or more expressions separated by commas, each handed to add as an {expression, pos} record.
template <typename Add>
void ParseExpressionItems(Add add) {
  // At least one expression is required, and a trailing comma is an error, because ParseExpression
  // runs again after each comma taken.
  for (;;) {
    item_t e = ParseExpression();
    add(node2(e.node, P(e.pos)));
    if (PeekKind() != SCR_TOKEN_COMMA) break;
    Take();
  }
}

// One or more expressions as a prepend list of {expression, pos}.
scr_node_t ParseExpressionPrependList() {
  // Prepending stores the items in reverse: "a, b, c" gives header, c, b, a. The header starts as
  // 0, so the first expression parsed gets next 0 and ends the list.
  scr_node_t header = node0();
  ParseExpressionItems([header](scr_node_t item) { prepend_node(item, header); });
  return header;
}

// argument-list as a prepend list of {expression, pos}; "( )" gives the empty header.
scr_node_t ParseArguments() {
  if (PeekKind() == SCR_TOKEN_RPAREN) return node0();
  return ParseExpressionPrependList();
}

item_t Function(scr_node_t fn, int pos) { return {node3(NODE_FUNCTION, fn, P(pos)), pos}; }

// A far function after its file name and "::": the function's name; pos is where it is reported.
item_t ParseFarFunction(node_word_t file, int pos) {
  // Called with "::" already taken. Each far function reference adds one to the instance's
  // counter, to which ScriptParse also adds one for each include.
  scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
  g_scrFarFunctionCount[g_p.inst]++;
  return Function(node4(NODE_FAR_FUNCTION, file, Lower(name.value), P(pos)), pos);
}

// call-target: function-name or "[[" expression "]]".
item_t ParseCallTarget() {
  scr_token_t k = PeekKind();
  // Each bracket is a token of its own, so both pairs are matched one by one. The expression
  // inside gives the function pointer to call.
  if (k == SCR_TOKEN_LBRACKET) {
    Take();
    Expect(SCR_TOKEN_LBRACKET);
    item_t e = ParseExpression();
    Expect(SCR_TOKEN_RBRACKET);
    Expect(SCR_TOKEN_RBRACKET);
    return {node3(NODE_FUNCTION_POINTER, e.node, P(e.pos)), e.pos};
  }
  // The second token decides: a name followed by "::" is a file name and falls through to the far
  // form below, while any other name is a function of this script.
  if (k == SCR_TOKEN_NAME && PeekKind(1) != SCR_TOKEN_SCOPE) {
    scr_scan_token_t name = Take();
    return Function(node3(NODE_LOCAL_FUNCTION, Lower(name.value), P(name.pos)), name.pos);
  }
  if (k == SCR_TOKEN_NAME || k == SCR_TOKEN_PATH) {
    // The position is read before the file name is taken, so a far call is reported at its file
    // name. A far function used as a value is reported at "::" instead, see ParsePrimaryBase.
    const int filePos = Peek().tok.pos;
    node_word_t file = ParseFileName();
    Expect(SCR_TOKEN_SCOPE);
    return ParseFarFunction(file, filePos);
  }
  SyntaxError();
}

// [ "thread" ] call-target "(" arguments ")"; object is 0 for a call without one.
item_t ParseCall(scr_node_t object, int objectPos) {
  scr_node_t head;
  if (PeekKind() == SCR_TOKEN_THREAD) {
    const int threadPos = Take().pos;
    item_t target = ParseCallTarget();
    head = node4(NODE_CALL_THREAD, target.node, P(threadPos), P(target.pos));
  } else {
    item_t target = ParseCallTarget();
    head = node3(NODE_CALL_NORMAL, target.node, P(target.pos));
  }
  const int parenPos = Expect(SCR_TOKEN_LPAREN).pos;
  scr_node_t args = ParseArguments();
  Expect(SCR_TOKEN_RPAREN);
  // Zero can stand for "no object" because the node hunk never hands out index 0.
  scr_node_t call = object ? node6(NODE_METHOD, object, head, args, P(objectPos), P(parenPos))
                           : node4(NODE_CALL, head, args, P(parenPos));
  return {node2(NODE_CALL_EXPRESSION, call), parenPos};
}

// Wraps a variable form in NODE_VARIABLE. IsVariable looks for this wrapper to decide what may be
// assigned to, so each assignable form must be built through here.
item_t Variable(scr_node_t variable, int pos) { return {node3(NODE_VARIABLE, variable, P(pos)), pos}; }

// Parses a primary without its postfix forms and chooses by the first token, looking up to three
// tokens further for names. SyntaxError does not return, so the default case needs no result.
item_t ParsePrimaryBase() {
  const scr_scan_token_t t = Peek().tok;
  switch (t.kind) {
    // A parenthesized expression and a list such as "(1, 2, 3)" give the same node kind; only the
    // number of items differs. "()" is accepted too and gives an empty list.
    case SCR_TOKEN_LPAREN: {
      depth_guard_t guard;
      Take();
      scr_node_t args = ParseArguments();
      Expect(SCR_TOKEN_RPAREN);
      return {node3(NODE_EXPRESSION_LIST, args, P(t.pos)), t.pos};
    }
    case SCR_TOKEN_INTEGER:
      Take();
      return {node3(NODE_INTEGER, t.value, P(t.pos)), t.pos};
    case SCR_TOKEN_FLOAT:
      Take();
      return {node3(NODE_FLOAT, t.value, P(t.pos)), t.pos};
    case SCR_TOKEN_MINUS: {
      Take();
      scr_token_t k = PeekKind();
      // A leading minus belongs to a literal only: "-5" becomes NODE_MINUS_INTEGER with value 5,
      // while "-x" is a syntax error. In "a - 5" the minus never gets here, as ParseBinary takes
      // it as an operator.
      if (k != SCR_TOKEN_INTEGER && k != SCR_TOKEN_FLOAT) SyntaxError();
      scr_scan_token_t n = Take();
      return {node3(k == SCR_TOKEN_INTEGER ? NODE_MINUS_INTEGER : NODE_MINUS_FLOAT, n.value, P(t.pos)), t.pos};
    }
    case SCR_TOKEN_STRING:
      Take();
      return {node3(NODE_STRING, t.value, P(t.pos)), t.pos};
    case SCR_TOKEN_ISTRING:
      Take();
      return {node3(NODE_ISTRING, t.value, P(t.pos)), t.pos};
    case SCR_TOKEN_UNDEFINED:
      Take();
      return {node2(NODE_UNDEFINED, P(t.pos)), t.pos};
    case SCR_TOKEN_SELF:
      Take();
      return {node2(NODE_SELF, P(t.pos)), t.pos};
    case SCR_TOKEN_LEVEL:
      Take();
      return {node2(NODE_LEVEL, P(t.pos)), t.pos};
    case SCR_TOKEN_GAME:
      Take();
      return {node2(NODE_GAME, P(t.pos)), t.pos};
    case SCR_TOKEN_ANIM:
      Take();
      return {node2(NODE_ANIM, P(t.pos)), t.pos};
    case SCR_TOKEN_FALSE:
      Take();
      return {node2(NODE_FALSE, P(t.pos)), t.pos};
    case SCR_TOKEN_TRUE:
      Take();
      return {node2(NODE_TRUE, P(t.pos)), t.pos};
    case SCR_TOKEN_ANIMTREE:
      Take();
      return {node2(NODE_ANIMTREE, P(t.pos)), t.pos};
    case SCR_TOKEN_LBRACKET:
      // "[]" is the empty array. Any other opening bracket at the start of a primary has to begin
      // a "[[ pointer ]]( )" call, and ParseCallTarget refuses it if the second bracket is absent.
      if (PeekKind(1) == SCR_TOKEN_RBRACKET) {
        Take();
        Take();
        return {node2(NODE_EMPTY_ARRAY, P(t.pos)), t.pos};
      }
      return ParseCall(0, 0);
    case SCR_TOKEN_MOD: {
      Take();
      scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
      return {node3(NODE_ANIMATION, Lower(name.value), P(name.pos)), name.pos};
    }
    case SCR_TOKEN_SCOPE: {
      Take();
      scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
      return Function(node3(NODE_LOCAL_FUNCTION, Lower(name.value), P(t.pos)), t.pos);
    }
    case SCR_TOKEN_DOLLAR: {
      Take();
      scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
      return Variable(node3(NODE_DEBUGGER_VARIABLE, Lower(name.value), P(t.pos)), t.pos);
    }
    case SCR_TOKEN_THREAD:
      return ParseCall(0, 0);
    case SCR_TOKEN_NAME:
    case SCR_TOKEN_PATH: {
      const scr_token_t next = PeekKind(1);
      if (next == SCR_TOKEN_LPAREN && t.kind == SCR_TOKEN_NAME) return ParseCall(0, 0);
      if (next == SCR_TOKEN_SCOPE) {
        // With "::" ahead, the fourth token separates a call from a reference: "file::f(" goes to
        // ParseCall, while "file::f" alone becomes a function value. No token has been taken yet,
        // so ParseCall can read it all from the start.
        if (PeekKind(2) == SCR_TOKEN_NAME && PeekKind(3) == SCR_TOKEN_LPAREN) return ParseCall(0, 0);
        node_word_t file = ParseFileName();
        const int scopePos = Take().pos;
        return ParseFarFunction(file, scopePos);
      }
      // A path means something only before "::". It is taken first, so the error is reported at
      // the token that follows it.
      if (t.kind == SCR_TOKEN_PATH) {
        Take();
        SyntaxError();
      }
      Take();
      return Variable(node3(NODE_LOCAL_VARIABLE, Lower(t.value), P(t.pos)), t.pos);
    }
    default:
      SyntaxError();
  }
}

// A primary with its postfix forms: fields, elements, ".size", "breakon" and method calls.
item_t ParsePrimary() {
  depth_guard_t guard;
  item_t p = ParsePrimaryBase();
  int chain = 0;
  for (;;) {
    // Left-deep chains count towards the depth bound as nesting does.
    if (++chain > 1) {
      g_p.depth++;
      guard.n_++;
      if (g_p.depth > kMaxDepth) SyntaxError();
    }
    const scr_scan_token_t t = Peek().tok;
    switch (t.kind) {
      case SCR_TOKEN_SIZE:
        Take();
        p = {node3(NODE_SIZE, p.node, P(p.pos)), t.pos};
        continue;
      case SCR_TOKEN_DOT: {
        Take();
        if (PeekKind() == SCR_TOKEN_SELF) {
          const int selfPos = Take().pos;
          p = Variable(node3(NODE_SELF_FIELD, p.node, P(p.pos)), selfPos);
          continue;
        }
        scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
        p = Variable(node4(NODE_FIELD_VARIABLE, p.node, Lower(name.value), P(p.pos)), name.pos);
        continue;
      }
      case SCR_TOKEN_LBRACKET: {
        // Two opening brackets start a call through a pointer on the object, as in "self [[f]]()".
        // The third token is checked because in "a[[]]" the inner pair is an empty array used as
        // the index.
        if (PeekKind(1) == SCR_TOKEN_LBRACKET && PeekKind(2) != SCR_TOKEN_RBRACKET) {
          p = ParseCall(p.node, p.pos);
          continue;
        }
        Take();
        item_t index = ParseExpression();
        Expect(SCR_TOKEN_RBRACKET);
        p = Variable(node5(NODE_ARRAY_VARIABLE, p.node, index.node, P(p.pos), P(index.pos)), t.pos);
        continue;
      }
      case SCR_TOKEN_BREAKON: {
        Take();
        item_t e = ParseParenExpression();
        p = {node4(NODE_BREAKON, p.node, e.node, P(t.pos)), t.pos};
        continue;
      }
      // A name, path or "thread" right after a primary starts a method call on it, as in "self
      // f()". The loop then goes on, so the call's result can itself be the object of another
      // postfix form.
      case SCR_TOKEN_NAME:
      case SCR_TOKEN_PATH:
      case SCR_TOKEN_THREAD:
        p = ParseCall(p.node, p.pos);
        continue;
      default:
        return p;
    }
  }
}

// Returns 0 for a token that is no binary operator; higher numbers bind tighter. Or and And leave
// the opcode untouched, since they get node kinds of their own in ParseBinary.
int Precedence(scr_token_t k, uint32_t *opcode) {
  switch (k) {
    case SCR_TOKEN_OR:
      return 1;
    case SCR_TOKEN_AND:
      return 2;
    case SCR_TOKEN_BIT_OR:
      *opcode = OP_BitOr;
      return 3;
    case SCR_TOKEN_BIT_EX_OR:
      *opcode = OP_BitXor;
      return 4;
    case SCR_TOKEN_BIT_AND:
      *opcode = OP_BitAnd;
      return 5;
    case SCR_TOKEN_EQUALITY:
      *opcode = OP_Equal;
      return 6;
    case SCR_TOKEN_INEQUALITY:
      *opcode = OP_NotEqual;
      return 6;
    case SCR_TOKEN_LESS:
      *opcode = OP_Less;
      return 7;
    case SCR_TOKEN_GREATER:
      *opcode = OP_Greater;
      return 7;
    case SCR_TOKEN_LESS_EQUAL:
      *opcode = OP_LessEqual;
      return 7;
    case SCR_TOKEN_GREATER_EQUAL:
      *opcode = OP_GreaterEqual;
      return 7;
    case SCR_TOKEN_SHIFT_LEFT:
      *opcode = OP_ShiftLeft;
      return 8;
    case SCR_TOKEN_SHIFT_RIGHT:
      *opcode = OP_ShiftRight;
      return 8;
    case SCR_TOKEN_PLUS:
      *opcode = OP_Add;
      return 9;
    case SCR_TOKEN_MINUS:
      *opcode = OP_Subtract;
      return 9;
    case SCR_TOKEN_MULTIPLY:
      *opcode = OP_Multiply;
      return 10;
    case SCR_TOKEN_DIVIDE:
      *opcode = OP_Divide;
      return 10;
    case SCR_TOKEN_MOD:
      *opcode = OP_Modulo;
      return 10;
    default:
      return 0;
  }
}

item_t ParseUnary() {
  depth_guard_t guard;
  const scr_scan_token_t t = Peek().tok;
  // The operand is parsed by ParseUnary and not by ParseExpression, so these operators bind
  // tighter than any binary one: "!a == b" is "(!a) == b". Repeated forms such as "!!a" recurse
  // here.
  if (t.kind == SCR_TOKEN_NOT || t.kind == SCR_TOKEN_COMPLEMENT) {
    Take();
    item_t operand = ParseUnary();
    return {node3(t.kind == SCR_TOKEN_NOT ? NODE_BOOL_NOT : NODE_BOOL_COMPLEMENT, operand.node, P(operand.pos)), t.pos};
  }
  item_t p = ParsePrimary();
  return {node3(NODE_PRIMITIVE_EXPRESSION, p.node, P(p.pos)), p.pos};
}

// Precedence climbing: takes operators of at least minPrec and leaves weaker ones to the caller.
// In "a + b * c" the right side of + is parsed with minimum 10, so it takes * (10) first and the
// sum gets the finished product.
item_t ParseBinary(int minPrec) {
  item_t left = ParseUnary();
  // Starts with no levels; each operator below adds one, because every operator makes the tree on
  // the left one level deeper.
  depth_guard_t chain(0);
  for (;;) {
    uint32_t opcode = 0;
    const scr_scan_token_t t = Peek().tok;
    const int prec = Precedence(t.kind, &opcode);
    if (!prec || prec < minPrec) return left;
    Take();
    g_p.depth++;
    chain.n_++;
    if (g_p.depth > kMaxDepth) SyntaxError();
    // The + 1 makes operators of equal rank group to the left. In "a - b - c" the right side is
    // parsed with minimum 10, stops at the second minus (9), and the loop builds (a - b) - c.
    item_t right = ParseBinary(prec + 1);
    if (t.kind == SCR_TOKEN_OR || t.kind == SCR_TOKEN_AND) {
      left = {node6(t.kind == SCR_TOKEN_OR ? NODE_BOOL_OR : NODE_BOOL_AND, left.node, right.node, P(left.pos),
                    P(right.pos), P(t.pos)),
              t.pos};
    } else {
      left = {node5(NODE_BINARY, left.node, right.node, opcode, P(t.pos)), t.pos};
    }
  }
}

item_t ParseExpression() { return ParseBinary(1); }

// Strips the NODE_VARIABLE wrapper: word 1 is the inner variable node that assignments store. When
// the result is false, *variable is left as it was.
bool IsVariable(scr_node_t primary, scr_node_t *variable) {
  if (Scr_NodeKind(g_p.inst, primary) != NODE_VARIABLE) return false;
  *variable = Scr_NodeWord(g_p.inst, primary, 1);
  return true;
}

// Must cover the same ten tokens as the compound assignment cases in ParseCallOrSimple. A token
// listed there but not here would store opcode 0 in its node.
uint32_t CompoundOpcode(scr_token_t k) {
  switch (k) {
    case SCR_TOKEN_ASSIGN_BIT_OR:
      return OP_BitOr;
    case SCR_TOKEN_ASSIGN_BIT_EX_OR:
      return OP_BitXor;
    case SCR_TOKEN_ASSIGN_BIT_AND:
      return OP_BitAnd;
    case SCR_TOKEN_ASSIGN_SHIFT_LEFT:
      return OP_ShiftLeft;
    case SCR_TOKEN_ASSIGN_SHIFT_RIGHT:
      return OP_ShiftRight;
    case SCR_TOKEN_ASSIGN_ADD:
      return OP_Add;
    case SCR_TOKEN_ASSIGN_SUB:
      return OP_Subtract;
    case SCR_TOKEN_ASSIGN_MULT:
      return OP_Multiply;
    case SCR_TOKEN_ASSIGN_DIV:
      return OP_Divide;
    case SCR_TOKEN_ASSIGN_MOD:
      return OP_Modulo;
    default:
      return 0;
  }
}

// call-or-simple: a call, an assignment, return, wait and the notify family.
scr_node_t ParseCallOrSimple() {
  const scr_scan_token_t t = Peek().tok;
  switch (t.kind) {
    case SCR_TOKEN_RETURN: {
      Take();
      // A return without a value becomes NODE_END and not a NODE_RETURN with an empty operand.
      if (!StartsExpression(PeekKind())) return node2(NODE_END, P(t.pos));
      item_t e = ParseExpression();
      return node3(NODE_RETURN, e.node, P(t.pos));
    }
    case SCR_TOKEN_WAIT: {
      Take();
      item_t e = ParseExpression();
      return node4(NODE_WAIT, e.node, P(e.pos), P(t.pos));
    }
    case SCR_TOKEN_WAITTILLFRAMEEND:
      Take();
      return node2(NODE_WAITTILLFRAMEEND, P(t.pos));
    case SCR_TOKEN_BREAK:
      Take();
      return node2(NODE_BREAK, P(t.pos));
    case SCR_TOKEN_CONTINUE:
      Take();
      return node2(NODE_CONTINUE, P(t.pos));
    case SCR_TOKEN_BREAKPOINT:
      Take();
      return node2(NODE_BREAKPOINT, P(t.pos));
    case SCR_TOKEN_PROF_BEGIN:
    case SCR_TOKEN_PROF_END: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      scr_scan_token_t s = Expect(SCR_TOKEN_STRING);
      Expect(SCR_TOKEN_RPAREN);
      return node3(t.kind == SCR_TOKEN_PROF_BEGIN ? NODE_PROF_BEGIN : NODE_PROF_END, s.value, P(t.pos));
    }
    default:
      break;
  }
  // The remaining forms all begin with a primary. ParsePrimary stops at the first token that is no
  // postfix form, and that token selects the kind of statement.
  item_t p = ParsePrimary();
  const scr_scan_token_t op = Peek().tok;
  scr_node_t variable = 0;
  switch (op.kind) {
    case SCR_TOKEN_ASSIGN: {
      // Checked before the operator is taken, so that "f() = 1" is reported at the "=". The
      // increment and compound forms keep the same order.
      if (!IsVariable(p.node, &variable)) SyntaxError();
      Take();
      item_t e = ParseExpression();
      return node5(NODE_ASSIGNMENT, variable, e.node, P(op.pos), P(e.pos));
    }
    case SCR_TOKEN_INC:
    case SCR_TOKEN_DEC:
      if (!IsVariable(p.node, &variable)) SyntaxError();
      Take();
      return node3(op.kind == SCR_TOKEN_INC ? NODE_INCREMENT : NODE_DECREMENT, variable, P(p.pos));
    case SCR_TOKEN_ASSIGN_BIT_OR:
    case SCR_TOKEN_ASSIGN_BIT_EX_OR:
    case SCR_TOKEN_ASSIGN_BIT_AND:
    case SCR_TOKEN_ASSIGN_SHIFT_LEFT:
    case SCR_TOKEN_ASSIGN_SHIFT_RIGHT:
    case SCR_TOKEN_ASSIGN_ADD:
    case SCR_TOKEN_ASSIGN_SUB:
    case SCR_TOKEN_ASSIGN_MULT:
    case SCR_TOKEN_ASSIGN_DIV:
    case SCR_TOKEN_ASSIGN_MOD: {
      if (!IsVariable(p.node, &variable)) SyntaxError();
      Take();
      item_t e = ParseExpression();
      return node5(NODE_BINARY_EQUALS, variable, e.node, CompoundOpcode(op.kind), P(op.pos));
    }
    case SCR_TOKEN_WAITTILL: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      item_t e = ParseExpression();
      // The first entry holds an expression and the following ones hold plain names, so
      // "waittill(x, a, b)" stores x, a, b after the list's placeholder item. Readers must tell
      // them apart by place, as the records have the same shape.
      scr_node_t list = linked_list(node0());
      append_node(list, node2(e.node, P(e.pos)));
      while (PeekKind() == SCR_TOKEN_COMMA) {
        Take();
        scr_scan_token_t name = Expect(SCR_TOKEN_NAME);
        append_node(list, node2(Lower(name.value), P(name.pos)));
      }
      Expect(SCR_TOKEN_RPAREN);
      return node5(NODE_WAITTILL, p.node, list, P(p.pos), P(op.pos));
    }
    case SCR_TOKEN_WAITTILLMATCH: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      scr_node_t list = linked_list(node0());
      // Appended, so the expressions keep their source order, unlike the arguments of notify and
      // of calls, which are stored last first.
      ParseExpressionItems([list](scr_node_t item) { append_node(list, item); });
      Expect(SCR_TOKEN_RPAREN);
      return node5(NODE_WAITTILLMATCH, p.node, list, P(p.pos), P(op.pos));
    }
    case SCR_TOKEN_NOTIFY: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      scr_node_t header = ParseExpressionPrependList();
      Expect(SCR_TOKEN_RPAREN);
      return node5(NODE_NOTIFY, p.node, header, P(p.pos), P(op.pos));
    }
    case SCR_TOKEN_ENDON: {
      Take();
      item_t e = ParseParenExpression();
      return node5(NODE_ENDON, p.node, e.node, P(p.pos), P(e.pos));
    }
    default:
      // An expression standing alone is a statement only if it is a call: "f();" passes and "a;"
      // is a syntax error. The call node is taken out of its NODE_CALL_EXPRESSION wrapper and
      // stored directly.
      if (Scr_NodeKind(g_p.inst, p.node) != NODE_CALL_EXPRESSION) SyntaxError();
      return node2(NODE_CALL_STATEMENT, Scr_NodeWord(g_p.inst, p.node, 1));
  }
}

// statement-list up to (not including) the closing token.
scr_node_t ParseStatementList(scr_token_t end) {
  scr_node_t list = linked_list(node0());
  while (PeekKind() != end) append_node(list, ParseListItem());
  return list;
}

// Accepts what is valid in a list but not as a lone statement: labels and an empty ";". The body
// of an if or a loop goes through ParseStatement, so "while (x);" is refused.
scr_node_t ParseListItem() {
  const scr_scan_token_t t = Peek().tok;
  switch (t.kind) {
    case SCR_TOKEN_SEMICOLON:
      Take();
      return node1(NODE_EMPTY);
    case SCR_TOKEN_CASE: {
      Take();
      // A case value is a primary, not a full expression: "case -1:" works because the sign is
      // part of the literal, but "case 1 + 2:" fails at the plus. The statements after a label are
      // its siblings in the list, not its children.
      item_t value = ParsePrimary();
      Expect(SCR_TOKEN_COLON);
      return node4(NODE_CASE, value.node, P(t.pos), 0);
    }
    case SCR_TOKEN_DEFAULT:
      Take();
      Expect(SCR_TOKEN_COLON);
      return node3(NODE_DEFAULT, P(t.pos), 0);
    default:
      return ParseStatement();
  }
}

scr_node_t ParseStatement() {
  // Counted here because statements nest without a list as well, as in "if (a) if (b) ...".
  depth_guard_t guard;
  const scr_scan_token_t t = Peek().tok;
  switch (t.kind) {
    case SCR_TOKEN_LBRACE: {
      Take();
      scr_node_t list = ParseStatementList(SCR_TOKEN_RBRACE);
      const int closePos = Take().pos;
      return node4(NODE_STATEMENT_LIST, list, P(t.pos), P(closePos));
    }
    case SCR_TOKEN_IF: {
      Take();
      item_t cond = ParseParenExpression();
      scr_node_t then = ParseStatement();
      // An else goes to the nearest if: in "if (a) if (b) x(); else y();" the inner ParseStatement
      // sees the else first and takes it. The final zero word of the node is not filled by the
      // parser.
      if (PeekKind() != SCR_TOKEN_ELSE) return node5(NODE_IF, cond.node, then, P(cond.pos), 0);
      const int elsePos = Take().pos;
      scr_node_t otherwise = ParseStatement();
      return node8(cond.node, then, otherwise, P(cond.pos), P(elsePos), 0, 0);
    }
    case SCR_TOKEN_WHILE: {
      Take();
      item_t cond = ParseParenExpression();
      scr_node_t body = ParseStatement();
      return node6(NODE_WHILE, cond.node, body, P(cond.pos), P(t.pos), 0);
    }
    case SCR_TOKEN_FOR: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      // ParseListItem also consumes the semicolon after the first clause, and turns an empty
      // clause into NODE_EMPTY.
      scr_node_t init = ParseListItem();
      // Used only when the condition is empty, where there is no expression to take a position
      // from; it is then the error position saved with the second semicolon.
      int condPos = Peek().errorPos;
      scr_node_t cond;
      if (PeekKind() == SCR_TOKEN_SEMICOLON) {
        cond = node1(NODE_EMPTY);
      } else {
        item_t e = ParseExpression();
        condPos = e.pos;
        cond = node2(NODE_EXPRESSION, e.node);
      }
      Expect(SCR_TOKEN_SEMICOLON);
      scr_node_t step = PeekKind() == SCR_TOKEN_RPAREN ? node1(NODE_EMPTY) : ParseCallOrSimple();
      Expect(SCR_TOKEN_RPAREN);
      scr_node_t body = ParseStatement();
      return node9(init, cond, step, body, P(condPos), P(t.pos), 0, 0);
    }
    case SCR_TOKEN_SWITCH: {
      Take();
      item_t e = ParseParenExpression();
      // The braces are required, and the body is one flat list in which the labels stand between
      // the statements.
      Expect(SCR_TOKEN_LBRACE);
      scr_node_t list = ParseStatementList(SCR_TOKEN_RBRACE);
      Take();
      return node4(NODE_SWITCH, e.node, list, P(e.pos));
    }
    // Inside a function the developer block becomes a nested list. At file level ParseDefinition
    // gives separate begin and end markers instead.
    case SCR_TOKEN_DEV_BEGIN: {
      Take();
      scr_node_t list = ParseStatementList(SCR_TOKEN_DEV_END);
      Take();
      return node4(NODE_DEVELOPER_STATEMENT_LIST, list, P(t.pos), 0);
    }
    default: {
      scr_node_t s = ParseCallOrSimple();
      Expect(SCR_TOKEN_SEMICOLON);
      return s;
    }
  }
}

scr_node_t ParseDefinition() {
  const scr_scan_token_t t = Peek().tok;
  switch (t.kind) {
    case SCR_TOKEN_NAME: {
      Take();
      const node_word_t name = Lower(t.value);
      Expect(SCR_TOKEN_LPAREN);
      scr_node_t params = linked_list(node0());
      // The test allows an empty parameter list. After a comma Expect demands another name, so
      // "f(a, )" is an error.
      if (PeekKind() == SCR_TOKEN_NAME) {
        for (;;) {
          scr_scan_token_t p = Expect(SCR_TOKEN_NAME);
          append_node(params, node2(Lower(p.value), P(p.pos)));
          if (PeekKind() != SCR_TOKEN_COMMA) break;
          Take();
        }
      }
      Expect(SCR_TOKEN_RPAREN);
      Expect(SCR_TOKEN_LBRACE);
      scr_node_t body = ParseStatementList(SCR_TOKEN_RBRACE);
      const int closePos = Take().pos;
      return node7(name, params, body, P(t.pos), P(closePos), 0);
    }
    case SCR_TOKEN_USING_ANIMTREE: {
      Take();
      Expect(SCR_TOKEN_LPAREN);
      scr_scan_token_t s = Expect(SCR_TOKEN_STRING);
      Expect(SCR_TOKEN_RPAREN);
      Expect(SCR_TOKEN_SEMICOLON);
      return node4(NODE_USING_ANIMTREE, s.value, P(t.pos), P(s.pos));
    }
    // The two markers are added to the definition list as separate entries, with the definitions
    // between them as siblings.
    case SCR_TOKEN_DEV_BEGIN:
      Take();
      return node2(NODE_BEGIN_DEVELOPER_THREAD, P(t.pos));
    case SCR_TOKEN_DEV_END:
      Take();
      return node2(NODE_END_DEVELOPER_THREAD, P(t.pos));
    default:
      SyntaxError();
  }
}

}  // namespace

// Parses a whole script into a root of two words without a kind, {includes, definitions}.
// Scr_InitAllocNode must have been called last for this same instance, because nodes are made in
// the hunk's current instance but read back through inst. On a syntax error the root is 0.
void ScriptParse(scr_instance_t inst, scr_node_t *root) {
  *root = 0;
  // Drops tokens and depth left over from an aborted parse; otherwise the new script would begin
  // with tokens of the old one.
  g_p = parser_t{};
  g_p.inst = inst;
  Scr_ScanBegin(inst);
  // Ends the scan on both the normal and the aborted path. It is declared outside the try block,
  // so it runs after the handler.
  struct scan_end_t {
    ~scan_end_t() { Scr_ScanEnd(); }
  } scanEnd;
  try {
    // The token stream has to open with a PLUS token, which is taken and leaves no trace in the
    // tree.
    Expect(SCR_TOKEN_PLUS);
    scr_node_t includes = linked_list(node0());
    // Includes are accepted only ahead of the first definition; a later one reaches
    // ParseDefinition, which has no case for it.
    while (PeekKind() == SCR_TOKEN_INCLUDE) {
      const int pos = Take().pos;
      node_word_t file = ParseFileName();
      Expect(SCR_TOKEN_SEMICOLON);
      g_scrFarFunctionCount[inst]++;
      append_node(includes, node3(NODE_INCLUDE, file, P(pos)));
    }
    scr_node_t definitions = linked_list(node0());
    while (PeekKind() != SCR_TOKEN_END) append_node(definitions, ParseDefinition());
    *root = node2(includes, definitions);
  } catch (const parse_abort_t &) {
    *root = 0;
  }
}
