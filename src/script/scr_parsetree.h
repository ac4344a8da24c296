#pragma once
// The parse tree of one script file: small fixed-size nodes of 32-bit words in a per-instance node
// hunk. A node is named by a 32-bit index into that hunk (0 is no node), never by an address, so
// the words that hold other nodes, lists and block records stay 32 bits wide.
#include <cstdint>

#include "script/script_public.h"

typedef uint32_t node_word_t;
// Index of a node, a list header or a list item in the node hunk; 0 is empty.
typedef uint32_t scr_node_t;

enum scr_node_kind_t : uint32_t {
  NODE_EMPTY = 0,
  NODE_ASSIGNMENT = 2,
  NODE_LOCAL_VARIABLE = 5,
  NODE_PRIMITIVE_EXPRESSION = 8,
  NODE_INTEGER = 9,
  NODE_FLOAT = 10,
  NODE_MINUS_INTEGER = 11,
  NODE_MINUS_FLOAT = 12,
  NODE_STRING = 13,
  NODE_ISTRING = 14,
  NODE_ARRAY_VARIABLE = 15,
  NODE_FIELD_VARIABLE = 17,
  NODE_VARIABLE = 19,
  NODE_FUNCTION = 20,
  NODE_CALL_EXPRESSION = 21,
  NODE_LOCAL_FUNCTION = 22,
  NODE_FAR_FUNCTION = 23,
  NODE_FUNCTION_POINTER = 24,
  NODE_CALL = 25,
  NODE_METHOD = 26,
  NODE_CALL_STATEMENT = 27,
  NODE_CALL_NORMAL = 28,
  NODE_RETURN = 29,
  NODE_END = 30,
  NODE_WAIT = 31,
  NODE_CALL_THREAD = 32,
  NODE_UNDEFINED = 33,
  NODE_SELF = 34,
  NODE_LEVEL = 36,
  NODE_GAME = 37,
  NODE_ANIM = 38,
  NODE_IF = 39,
  NODE_IF_ELSE = 40,
  NODE_WHILE = 41,
  NODE_FOR = 42,
  NODE_INCREMENT = 43,
  NODE_DECREMENT = 44,
  NODE_BINARY_EQUALS = 45,
  NODE_STATEMENT_LIST = 46,
  NODE_DEVELOPER_STATEMENT_LIST = 47,
  NODE_EXPRESSION_LIST = 48,
  NODE_BOOL_OR = 49,
  NODE_BOOL_AND = 50,
  NODE_BINARY = 51,
  NODE_BOOL_NOT = 52,
  NODE_BOOL_COMPLEMENT = 53,
  NODE_SIZE = 54,
  NODE_SELF_FIELD = 55,
  NODE_WAITTILL = 57,
  NODE_WAITTILLMATCH = 58,
  NODE_WAITTILLFRAMEEND = 59,
  NODE_NOTIFY = 60,
  NODE_ENDON = 61,
  NODE_SWITCH = 62,
  NODE_CASE = 63,
  NODE_DEFAULT = 64,
  NODE_BREAK = 65,
  NODE_CONTINUE = 66,
  NODE_EXPRESSION = 67,
  NODE_EMPTY_ARRAY = 68,
  NODE_ANIMATION = 69,
  NODE_THREAD = 70,
  NODE_BEGIN_DEVELOPER_THREAD = 71,
  NODE_END_DEVELOPER_THREAD = 72,
  NODE_USING_ANIMTREE = 73,
  NODE_FALSE = 74,
  NODE_TRUE = 75,
  NODE_ANIMTREE = 76,
  NODE_BREAKON = 77,
  NODE_BREAKPOINT = 78,
  NODE_PROF_BEGIN = 79,
  NODE_PROF_END = 80,
  NODE_DEBUGGER_VARIABLE = 82,
  NODE_INCLUDE = 88,
};

// NODE_BINARY and NODE_BINARY_EQUALS hold the opcode of their operator, OP_BitOr .. OP_Modulo in the
// order "|" "^" "&" "==" "!=" "<" ">" "<=" ">=" "<<" ">>" "+" "-" "*" "/" "%".

// ---------------------------------------------------------------- node hunk
// Creates the instance's node hunk (64 KB blocks, chained when full) and makes the instance the
// one that nodes are allocated for.
void Scr_InitAllocNode(scr_instance_t inst);
// Destroys the instance's node hunk; every node index of it becomes invalid. Safe to call twice.
void Scr_ShutdownAllocNode(scr_instance_t inst);
// Number of 64 KB blocks the instance's node hunk uses.
int Scr_NodeHunkBlockCount(scr_instance_t inst);
// The instance whose node hunk the constructors below allocate from.
scr_instance_t Scr_ParseInstance();

// The blocks of each instance's node hunk (read by the inline accessor below).
constexpr uint32_t SCR_NODE_BLOCK_WORDS = 65536 / sizeof(node_word_t);
extern node_word_t **g_scrNodeBlocks[SCRIPT_INSTANCE_MAX];
extern uint32_t g_scrNodeBlockCount[SCRIPT_INSTANCE_MAX];
[[noreturn]] void Scr_BadNode(scr_node_t node);

// Words of a node of the instance's hunk; valid until the hunk is destroyed.
inline node_word_t *Scr_NodeWords(scr_instance_t inst, scr_node_t node) {
  const uint32_t block = node / SCR_NODE_BLOCK_WORDS;
  if (!node || block >= g_scrNodeBlockCount[inst]) [[unlikely]]
    Scr_BadNode(node);
  return g_scrNodeBlocks[inst][block] + node % SCR_NODE_BLOCK_WORDS;
}
inline node_word_t Scr_NodeWord(scr_instance_t inst, scr_node_t node, int i) { return Scr_NodeWords(inst, node)[i]; }
inline scr_node_kind_t Scr_NodeKind(scr_instance_t inst, scr_node_t node) {
  return static_cast<scr_node_kind_t>(Scr_NodeWords(inst, node)[0]);
}
inline int Scr_NodePos(scr_instance_t inst, scr_node_t node, int i) {
  return static_cast<int>(Scr_NodeWords(inst, node)[i]);
}

// Constructors (current parse instance). node0 is the empty node, also the header of an empty
// prepend list; nodeN makes a node of N words; node7, node8 and node9 write the kinds of
// NODE_THREAD, NODE_IF_ELSE and NODE_FOR themselves.
scr_node_t node0();
scr_node_t node1(node_word_t w0);
scr_node_t node2(node_word_t w0, node_word_t w1);
scr_node_t node3(node_word_t w0, node_word_t w1, node_word_t w2);
scr_node_t node4(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3);
scr_node_t node5(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4);
scr_node_t node6(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5);
scr_node_t node7(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6);
scr_node_t node8(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6,
                 node_word_t w7);
scr_node_t node9(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6,
                 node_word_t w7, node_word_t w8);

// Append list: header {head item, tail item}, items {value, next}; starts with the item of value.
scr_node_t linked_list(node_word_t value);
scr_node_t append_node(scr_node_t list, node_word_t value);
// Prepend list: header {head item}; the new item goes first.
scr_node_t prepend_node(node_word_t value, scr_node_t header);

// Walking lists. An append list's first real item is the head's next (the head is the dummy); a
// prepend list's first item is its head.
inline scr_node_t Scr_AppendListFirst(scr_instance_t inst, scr_node_t list) {
  return Scr_NodeWord(inst, Scr_NodeWord(inst, list, 0), 1);
}
inline scr_node_t Scr_PrependListFirst(scr_instance_t inst, scr_node_t header) { return Scr_NodeWord(inst, header, 0); }
inline scr_node_t Scr_ListItemValue(scr_instance_t inst, scr_node_t item) { return Scr_NodeWord(inst, item, 0); }
inline scr_node_t Scr_ListItemNext(scr_instance_t inst, scr_node_t item) { return Scr_NodeWord(inst, item, 1); }

// ---------------------------------------------------------------- parsing
// The root record of a parsed file: {include list, definition list}.
struct scr_parse_root_t {
  scr_node_t includes;
  scr_node_t definitions;
};

// Far references of the file being parsed: one per "#include" and per file-qualified function
// name or reference. The loader clears it before parsing.
extern int g_scrFarFunctionCount[SCRIPT_INSTANCE_MAX];

// Parses the text that the source reader hands out ("+" and then the file) into the instance's
// node hunk. On success *root holds the root record's node (words: include list, definition list);
// after a syntax error it is 0 (errors are compile errors, which normally do not return).
void ScriptParse(scr_instance_t inst, scr_node_t *root);

// The name of a node kind ("NODE_IF"), for reports and tests.
const char *Scr_NodeKindName(uint32_t kind);
