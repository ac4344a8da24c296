// The node hunk: 64 KB blocks of 32-bit words, chained as they fill. A node is named by its word
// index (block number * words per block + offset); index 0 is never handed out, so it means none.
#include "script/scr_parsetree.h"

#include <memory>
#include <vector>

#include "universal/universal_public.h"

// Raised by the parser for each include and each far function reference. Nothing in the hunk code
// resets it.
int g_scrFarFunctionCount[SCRIPT_INSTANCE_MAX];
// A view of each hunk's block table and its size, kept outside node_hunk_t for the inline
// accessors. Publish is the only writer.
node_word_t **g_scrNodeBlocks[SCRIPT_INSTANCE_MAX];
uint32_t g_scrNodeBlockCount[SCRIPT_INSTANCE_MAX];

namespace {

constexpr uint32_t kBlockWords = SCR_NODE_BLOCK_WORDS;

// The unique_ptr entries own the blocks and raw mirrors them in the same order. Growing either
// vector does not move the blocks, so a word pointer stays valid until the hunk is initialized
// again or shut down.
struct node_hunk_t {
  bool active = false;
  std::vector<std::unique_ptr<node_word_t[]>> blocks;
  std::vector<node_word_t *> raw;  // the same blocks, for the inline accessor
  uint32_t used = 0;               // words used in the last block
};

node_hunk_t g_nodeHunks[SCRIPT_INSTANCE_MAX];
// The instance that new nodes go to. Scr_InitAllocNode sets it, and the node builders take no
// instance of their own.
scr_instance_t g_parseInstance = SCRIPTINSTANCE_SERVER;

// Has to follow each change to raw: push_back may move the vector's storage, which would leave the
// published pointer dangling.
void Publish(scr_instance_t inst) {
  node_hunk_t &h = g_nodeHunks[inst];
  g_scrNodeBlocks[inst] = h.raw.data();
  g_scrNodeBlockCount[inst] = static_cast<uint32_t>(h.raw.size());
}

// Hands out count words in a row, never split across two blocks, so a node can be read through one
// pointer. When the rest of a block is too short, those words are left unused and a new block
// starts.
scr_node_t AllocWords(uint32_t count) {
  node_hunk_t &h = g_nodeHunks[g_parseInstance];
  if (!h.active)
    Com_Error(ERR_DROP, "\x15"
                        "node hunk used before Scr_InitAllocNode");
  if (h.blocks.empty() || h.used + count > kBlockWords) {
    h.blocks.push_back(std::make_unique<node_word_t[]>(kBlockWords));
    h.raw.push_back(h.blocks.back().get());
    Publish(g_parseInstance);
    // Word 0 of the first block stays unused so that no node has the index 0.
    h.used = h.blocks.size() == 1 ? 1 : 0;
  }
  // The first node of a hunk gets index 1, and the first node of the second block gets index
  // kBlockWords. Dividing by kBlockWords gives back the block, and the remainder gives the offset.
  const uint32_t index = static_cast<uint32_t>(h.blocks.size() - 1) * kBlockWords + h.used;
  h.used += count;
  return index;
}

}  // namespace

// Empties the hunk and makes it the current one, so node indices from an earlier parse of this
// instance become invalid. The first block is allocated only with the first node.
void Scr_InitAllocNode(scr_instance_t inst) {
  node_hunk_t &h = g_nodeHunks[inst];
  h.blocks.clear();
  h.raw.clear();
  h.used = 0;
  h.active = true;
  g_parseInstance = inst;
  Publish(inst);
}

// Frees the blocks and publishes an empty table. With active false, a later allocation for this
// instance raises the error in AllocWords until Scr_InitAllocNode runs again.
void Scr_ShutdownAllocNode(scr_instance_t inst) {
  node_hunk_t &h = g_nodeHunks[inst];
  h.blocks.clear();
  h.blocks.shrink_to_fit();
  h.raw.clear();
  h.raw.shrink_to_fit();
  h.used = 0;
  h.active = false;
  Publish(inst);
}

int Scr_NodeHunkBlockCount(scr_instance_t inst) { return static_cast<int>(g_nodeHunks[inst].blocks.size()); }
scr_instance_t Scr_ParseInstance() { return g_parseInstance; }

void Scr_BadNode(scr_node_t node) {
  Com_Error(ERR_DROP,
            "\x15"
            "bad parse node %u",
            node);
}

namespace {
// Copies the words in order into a new node. Nothing marks a node's length, so readers must know
// it from the kind in word 0, or from context where a node has no kind.
scr_node_t Make(std::initializer_list<node_word_t> words) {
  scr_node_t n = AllocWords(static_cast<uint32_t>(words.size()));
  node_word_t *w = Scr_NodeWords(g_parseInstance, n);
  for (node_word_t v : words) *w++ = v;
  return n;
}
}  // namespace

// One zero word. It serves as the empty header of a prepend list and as the value of the
// placeholder item in linked_list.
scr_node_t node0() { return Make({0}); }
scr_node_t node1(node_word_t w0) { return Make({w0}); }
scr_node_t node2(node_word_t w0, node_word_t w1) { return Make({w0, w1}); }
scr_node_t node3(node_word_t w0, node_word_t w1, node_word_t w2) { return Make({w0, w1, w2}); }
scr_node_t node4(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3) { return Make({w0, w1, w2, w3}); }
scr_node_t node5(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4) {
  return Make({w0, w1, w2, w3, w4});
}
scr_node_t node6(node_word_t w0, node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5) {
  return Make({w0, w1, w2, w3, w4, w5});
}
// This and the next two helpers write the kind themselves, so callers pass only the words after it
// and the parameters start at w1.
scr_node_t node7(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6) {
  return Make({NODE_THREAD, w1, w2, w3, w4, w5, w6});
}
scr_node_t node8(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6,
                 node_word_t w7) {
  return Make({NODE_IF_ELSE, w1, w2, w3, w4, w5, w6, w7});
}
scr_node_t node9(node_word_t w1, node_word_t w2, node_word_t w3, node_word_t w4, node_word_t w5, node_word_t w6,
                 node_word_t w7, node_word_t w8) {
  return Make({NODE_FOR, w1, w2, w3, w4, w5, w6, w7, w8});
}

// The header is {first item, last item} and each item is {value, next}. The parser passes node0()
// as the value, so its lists begin with a placeholder item that holds no real entry and are never
// without an item.
scr_node_t linked_list(node_word_t value) {
  scr_node_t item = Make({value, 0});
  return Make({item, item});
}

// Adds at the end without walking the list, since the header holds the last item. After A and B
// are appended, the chain is placeholder, A, B, 0 and header[1] is B.
scr_node_t append_node(scr_node_t list, node_word_t value) {
  scr_node_t item = Make({value, 0});
  node_word_t *header = Scr_NodeWords(g_parseInstance, list);
  // Must come before the header is updated; the other way round the new item would be linked to
  // itself and the old chain would lose its tail.
  Scr_NodeWords(g_parseInstance, header[1])[1] = item;
  header[1] = item;
  return list;
}

scr_node_t prepend_node(node_word_t value, scr_node_t header) {
  node_word_t *h = Scr_NodeWords(g_parseInstance, header);
  // The old head is copied into the new item before the header is changed, so the rest of the list
  // stays reachable. Here the header is a single word, unlike the pair used by append_node.
  scr_node_t item = Make({value, h[0]});
  Scr_NodeWords(g_parseInstance, header)[0] = item;
  return header;
}

const char *Scr_NodeKindName(uint32_t kind) {
  switch (kind) {
// Each entry expands to a case that returns the constant's own spelling, so the text cannot drift
// from the name. A kind without an entry comes back as "NODE_?".
#define K(n) \
  case n:    \
    return #n;
    K(NODE_EMPTY)
    K(NODE_ASSIGNMENT) K(NODE_LOCAL_VARIABLE) K(NODE_PRIMITIVE_EXPRESSION) K(NODE_INTEGER) K(NODE_FLOAT)
        K(NODE_MINUS_INTEGER) K(NODE_MINUS_FLOAT) K(NODE_STRING) K(NODE_ISTRING) K(NODE_ARRAY_VARIABLE)
            K(NODE_FIELD_VARIABLE) K(NODE_VARIABLE) K(NODE_FUNCTION) K(NODE_CALL_EXPRESSION) K(NODE_LOCAL_FUNCTION)
                K(NODE_FAR_FUNCTION) K(NODE_FUNCTION_POINTER) K(NODE_CALL) K(NODE_METHOD) K(NODE_CALL_STATEMENT)
                    K(NODE_CALL_NORMAL) K(NODE_RETURN) K(NODE_END) K(NODE_WAIT) K(NODE_CALL_THREAD) K(NODE_UNDEFINED)
                        K(NODE_SELF) K(NODE_LEVEL) K(NODE_GAME) K(NODE_ANIM) K(NODE_IF) K(NODE_IF_ELSE) K(NODE_WHILE)
                            K(NODE_FOR) K(NODE_INCREMENT) K(NODE_DECREMENT) K(NODE_BINARY_EQUALS) K(NODE_STATEMENT_LIST)
                                K(NODE_DEVELOPER_STATEMENT_LIST) K(NODE_EXPRESSION_LIST) K(NODE_BOOL_OR)
                                    K(NODE_BOOL_AND) K(NODE_BINARY) K(NODE_BOOL_NOT) K(NODE_BOOL_COMPLEMENT)
                                        K(NODE_SIZE) K(NODE_SELF_FIELD) K(NODE_WAITTILL) K(NODE_WAITTILLMATCH)
                                            K(NODE_WAITTILLFRAMEEND) K(NODE_NOTIFY) K(NODE_ENDON) K(NODE_SWITCH)
                                                K(NODE_CASE) K(NODE_DEFAULT) K(NODE_BREAK) K(NODE_CONTINUE)
                                                    K(NODE_EXPRESSION) K(NODE_EMPTY_ARRAY) K(NODE_ANIMATION)
                                                        K(NODE_THREAD) K(NODE_BEGIN_DEVELOPER_THREAD)
                                                            K(NODE_END_DEVELOPER_THREAD) K(NODE_USING_ANIMTREE)
                                                                K(NODE_FALSE) K(NODE_TRUE) K(NODE_ANIMTREE)
                                                                    K(NODE_BREAKON) K(NODE_BREAKPOINT)
                                                                        K(NODE_PROF_BEGIN) K(NODE_PROF_END)
                                                                            K(NODE_DEBUGGER_VARIABLE) K(NODE_INCLUDE)
#undef K
                                                                                default : return "NODE_?";
  }
}
