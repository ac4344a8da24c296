// The script runtime's small-block allocator: a buddy system over 65,536 nodes of 12 bytes per
// instance, with one radix-and-heap ordered free tree per size class.
#include <cstring>

#include "script/scr_local.h"
#include "universal/universal_public.h"

scr_memory_tree_t g_scrMemTree[SCRIPT_INSTANCE_MAX];

namespace {

// Address of each instance's node array, as the string code turns node indices into addresses.
mt_node_t *g_mtNodeBase[SCRIPT_INSTANCE_MAX];

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMtFaultsAreFatal = true;
#else
constexpr bool kMtFaultsAreFatal = false;
#endif

inline int MT_BlockPriority(scr_instance_t inst, unsigned int block) {
  return MT_BlockPriorityInline(g_scrMemTree[inst], block);
}

void MT_BuildByteTables(scr_instance_t inst) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  for (int v = 0; v < 256; v++) {
    int tz = 0;
    if (v == 0) {
      tz = 8;
    } else {
      while (!(v & (1 << tz))) tz++;
    }
    int pop = 0, len = 0;
    for (int b = 0; b < 8; b++) {
      if (v & (1 << b)) {
        pop++;
        len = b + 1;
      }
    }
    mt.lowZeroBits[v] = (uint8_t)tz;
    mt.setBits[v] = (uint8_t)pop;
    mt.bitLength[v] = (uint8_t)len;
  }
}

void MT_InsertTreeBlock(scr_instance_t inst, unsigned int block, int size) {
  mt_node_t *nodes = g_scrMemTree[inst].nodes;
  uint16_t *pos = &g_scrMemTree[inst].classes[size].freeRoot;
  unsigned int s = 0, t = 65536;
  int priority = MT_BlockPriority(inst, block);
  for (;;) {
    unsigned int cur = *pos;
    if (!cur) {
      *pos = (uint16_t)block;
      nodes[block].child0 = 0;
      nodes[block].child1 = 0;
      return;
    }
    if (MT_BlockPriority(inst, cur) < priority) {
      // The new block takes this place; every block below on the way moves down one level.
      nodes[block].child0 = nodes[cur].child0;
      nodes[block].child1 = nodes[cur].child1;
      *pos = (uint16_t)block;
      unsigned int parent = block;
      unsigned int displaced = cur;
      for (;;) {
        t >>= 1;
        uint16_t *childPos;
        if (displaced < s) {
          s -= t;
          childPos = &nodes[parent].child0;
        } else {
          s += t;
          childPos = &nodes[parent].child1;
        }
        unsigned int next = *childPos;
        *childPos = (uint16_t)displaced;
        if (!next) {
          nodes[displaced].child0 = 0;
          nodes[displaced].child1 = 0;
          return;
        }
        nodes[displaced].child0 = nodes[next].child0;
        nodes[displaced].child1 = nodes[next].child1;
        parent = displaced;
        displaced = next;
      }
    }
    t >>= 1;
    if (block < s) {
      s -= t;
      pos = &nodes[cur].child0;
    } else {
      s += t;
      pos = &nodes[cur].child1;
    }
  }
}

// A freed block of a class first waits outside the class's tree, with at most one other: a free
// is mostly followed by an allocation of the same class, which takes a waiting block back without
// walking the tree twice, and a loop that replaces a value by a new one of its size frees two
// blocks of a class (the operand made on the way and the value replaced) before it takes two. Of
// three, the one of the lowest priority goes into the tree, as the allocations take the highest
// first; all go in when the trees are read. No two blocks have the same priority, so a class's
// tree is a function of the blocks in it, and every block chosen and every tree read is the same
// as if each free block had gone into its tree at once. Only the links move in the tree: the rest
// of a free block's first node keeps what its last user wrote.
SCR_INLINE void MT_InsertFreeBlock(scr_instance_t inst, unsigned int block, int size) {
  if (g_scrFastPaths) {
    scr_memory_tree_t &mt = g_scrMemTree[inst];
    const uint32_t waiting = mt.classes[size].pending;
    mt.nodes[block].child0 = 0;  // as a block leaving a tree is left
    mt.nodes[block].child1 = 0;
    if (!waiting) {
      mt.classes[size].pending = block;
      return;
    }
    const unsigned int first = waiting & 0xffff, second = waiting >> 16;
    const int priority = MT_BlockPriority(inst, block);
    if (priority > MT_BlockPriority(inst, first)) {
      mt.classes[size].pending = block | first << 16;
      if (!second) return;
      block = second;
    } else if (!second) {
      mt.classes[size].pending = waiting | block << 16;
      return;
    } else if (priority > MT_BlockPriority(inst, second)) {
      mt.classes[size].pending = first | block << 16;
      block = second;
    }
  }
  MT_InsertTreeBlock(inst, block, size);
}

// Every waiting block into its tree, before the trees are read.
void MT_SettleFreeBlocks(scr_instance_t inst) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  for (int k = 0; k <= 16; k++) {
    const uint32_t waiting = mt.classes[k].pending;
    if (!waiting) continue;
    mt.classes[k].pending = 0;
    MT_InsertTreeBlock(inst, waiting & 0xffff, k);
    if (waiting >> 16) MT_InsertTreeBlock(inst, waiting >> 16, k);
  }
}

// Removes the block held at pos, filling its place from its children down to a leaf.
void MT_RemoveAt(scr_instance_t inst, uint16_t *pos) {
  mt_node_t *nodes = g_scrMemTree[inst].nodes;
  const unsigned int top = *pos;
  struct {
    uint16_t child0, child1;
  } removed{nodes[top].child0, nodes[top].child1};
  for (;;) {
    unsigned int l = removed.child0, r = removed.child1;
    unsigned int promoted;
    if (!l) {
      if (!r) {
        *pos = 0;
        // A block out of the trees keeps no links, wherever it was: the same bytes whether it
        // went into its tree or waited outside.
        nodes[top].child0 = 0;
        nodes[top].child1 = 0;
        return;
      }
      promoted = r;
    } else if (!r || MT_BlockPriority(inst, l) >= MT_BlockPriority(inst, r)) {
      promoted = l;
    } else {
      promoted = r;
    }
    const decltype(removed) former{nodes[promoted].child0, nodes[promoted].child1};
    nodes[promoted].child0 = removed.child0;
    nodes[promoted].child1 = removed.child1;
    *pos = (uint16_t)promoted;
    pos = promoted == l ? &nodes[promoted].child0 : &nodes[promoted].child1;
    removed = former;
  }
}

SCR_INLINE bool MT_TakeFreeBlock(scr_instance_t inst, unsigned int block, int size) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  const uint32_t waiting = mt.classes[size].pending;
  if (block && (waiting & 0xffff) == block) {  // node 0 is never a block, and 0 marks none waiting
    mt.classes[size].pending = waiting >> 16;
    return true;
  }
  // A block in use is in no free tree and does not wait (allocClass marks the first node of each).
  if (g_scrFastPaths && mt.allocClass[block]) return false;
  if (block && (waiting >> 16) == block) {
    mt.classes[size].pending = waiting & 0xffff;
    return true;
  }
  mt_node_t *nodes = mt.nodes;
  uint16_t *pos = &g_scrMemTree[inst].classes[size].freeRoot;
  unsigned int s = 0, t = 65536;
  for (;;) {
    unsigned int cur = *pos;
    if (!cur) return false;
    if (cur == block) break;
    if (s == block) return false;
    t >>= 1;
    if (block < s) {
      s -= t;
      pos = &nodes[cur].child0;
    } else {
      s += t;
      pos = &nodes[cur].child1;
    }
  }
  MT_RemoveAt(inst, pos);
  return true;
}

// The class's free block of the highest priority, taken out (the class has one).
SCR_INLINE unsigned int MT_PopBestFreeBlock(scr_instance_t inst, int size) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  const uint32_t waiting = mt.classes[size].pending;
  const unsigned int best = waiting & 0xffff, root = mt.classes[size].freeRoot;
  if (best && (!root || MT_BlockPriority(inst, best) > MT_BlockPriority(inst, root))) {
    mt.classes[size].pending = waiting >> 16;
    return best;
  }
  MT_RemoveAt(inst, &mt.classes[size].freeRoot);
  return root;
}

int MT_CountSubtree(scr_instance_t inst, unsigned int block) {
  if (!block) return 0;
  const mt_node_t &n = g_scrMemTree[inst].nodes[block];
  return 1 + MT_CountSubtree(inst, n.child0) + MT_CountSubtree(inst, n.child1);
}

void MT_ReportFailure(scr_instance_t inst, const char *where, int numBytes) {
  MT_PrintFreeBlocks(inst);
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%s: failed memory allocation of %d bytes for script usage\n", where, numBytes);
  Scr_DumpScriptThreads(inst);
}

void MT_Fault(scr_instance_t inst, const char *what, unsigned int nodeNum, int numBytes) {
  if (kMtFaultsAreFatal) {
    Sys_Error("script memory tree %d: %s of node %u (%d bytes)", (int)inst, what, nodeNum, numBytes);
  }
  // Release builds keep the tree intact and leave the block alone.
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "script memory tree %d: %s of node %u (%d bytes) ignored\n", (int)inst, what,
                 nodeNum, numBytes);
}

}  // namespace

void MT_Reset(scr_instance_t inst) {
  CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  g_mtNodeBase[inst] = mt.nodes;
  MT_BuildByteTables(inst);
  memset(mt.classes, 0, sizeof(mt.classes));
  memset(mt.allocClass, 0, sizeof(mt.allocClass));
  // The block at 1 << k, whose buddy node 0 is, never looks for it in a tree (fast paths on).
  mt.allocClass[0] = 0xff;
  mt.nodes[0].child0 = 0;
  mt.nodes[0].child1 = 0;
  for (int k = 0; k < 16; k++) MT_InsertTreeBlock(inst, 1u << k, k);
}

namespace {
// MT_GetSize inline: the size class is the bit length of the node count less one.
inline int MT_SizeClass(int numBytes, scr_instance_t inst) {
  if (__builtin_expect(numBytes > MT_MAX_ALLOC, 0)) return MT_GetSize(numBytes, inst);
  return MT_SizeClassOf(numBytes);
}
}  // namespace

int MT_GetSize(int numBytes, scr_instance_t inst) {
  if (numBytes > MT_MAX_ALLOC) {
    MT_ReportFailure(inst, "MT_GetSize: max allocation exceeded", numBytes);
    Scr_Error("failed memory allocation for script usage", inst, true);
    return 0;
  }
  const scr_memory_tree_t &mt = g_scrMemTree[inst];
  int m = (numBytes + 11) / 12;
  if (m <= 1) return 0;
  if (m <= 256) return mt.bitLength[m - 1];
  return mt.bitLength[(m - 1) >> 8] + 8;
}

namespace {
// The best free block of the size class, split down to it, or 0 when none is left (inline in both
// callers, as the allocation of every vector and string goes through it); the caller
// holds the tree's lock.
SCR_INLINE unsigned int MT_TakeBlock(scr_instance_t inst, int size) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  for (int i = size; i <= 16; i++) {
    if (!mt.classes[i].freeRoot && !mt.classes[i].pending) continue;
    const unsigned int r = MT_PopBestFreeBlock(inst, i);
    for (int j = i - 1; j >= size; j--) MT_InsertFreeBlock(inst, r + (1u << j), j);
    mt.allocClass[r] = (uint8_t)(size + 1);
    return r;
  }
  return 0;
}

uint16_t MT_AllocFailed(scr_instance_t inst, int numBytes) {
  MT_ReportFailure(inst, "MT_AllocIndex", numBytes);
  Scr_RecordErrorMessage(inst, "failed memory allocation for script usage");
  Scr_Inst(inst).terminalError = true;
  Scr_ThrowError(inst);
  return 0;
}

// Returns the block to the tree, merged with its free buddies, or the fault that leaves it alone;
// the caller holds the tree's lock.
SCR_INLINE const char *MT_ReturnBlock(scr_instance_t inst, int size, unsigned int nodeNum) {
  scr_memory_tree_t &mt = g_scrMemTree[inst];
  if (nodeNum == 0 || nodeNum >= (unsigned int)MT_NODE_COUNT || (nodeNum & ((1u << size) - 1)) != 0)
    return "free of a misplaced block";
  if (mt.allocClass[nodeNum] == 0) return "free of a block not allocated";
  if (mt.allocClass[nodeNum] != size + 1) return "free with the wrong size";
  mt.allocClass[nodeNum] = 0;
  // A buddy in use (the most frequent) is in no tree and does not wait: no merge.
  if (g_scrFastPaths && size < 16 && mt.allocClass[nodeNum ^ (1u << size)]) {
    MT_InsertFreeBlock(inst, nodeNum, size);
    return nullptr;
  }
  while (size < 16) {
    if (!MT_TakeFreeBlock(inst, nodeNum ^ (1u << size), size)) break;
    nodeNum &= ~(1u << size);
    size++;
  }
  MT_InsertFreeBlock(inst, nodeNum, size);
  return nullptr;
}
}  // namespace

uint16_t MT_AllocIndex(scr_instance_t inst, int numBytes) {
  const int size = MT_SizeClass(numBytes, inst);
  unsigned int r;
  {
    CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
    r = MT_TakeBlock(inst, size);
  }
  return r ? (uint16_t)r : MT_AllocFailed(inst, numBytes);
}

uint16_t MT_AllocIndexHeld(scr_instance_t inst, int numBytes) {
  const unsigned int r = MT_TakeBlock(inst, MT_SizeClass(numBytes, inst));
  return r ? (uint16_t)r : MT_AllocFailed(inst, numBytes);
}

void MT_FreeIndex(int numBytes, scr_instance_t inst, unsigned int nodeNum) {
  const int size = MT_SizeClass(numBytes, inst);
  const char *fault;
  {
    CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
    fault = MT_ReturnBlock(inst, size, nodeNum);
  }
  if (fault) MT_Fault(inst, fault, nodeNum, numBytes);
}

void MT_FreeIndexHeld(scr_instance_t inst, unsigned int nodeNum, int numBytes) {
  if (const char *fault = MT_ReturnBlock(inst, MT_SizeClass(numBytes, inst), nodeNum))
    MT_Fault(inst, fault, nodeNum, numBytes);
}

void MT_FreeIndex(scr_instance_t inst, unsigned int nodeNum, int numBytes) { MT_FreeIndex(numBytes, inst, nodeNum); }

void MT_FreePointer(void *p, int numBytes, scr_instance_t inst) {
  ptrdiff_t offset = reinterpret_cast<char *>(p) - reinterpret_cast<char *>(g_mtNodeBase[inst]);
  MT_FreeIndex(numBytes, inst, (unsigned int)(offset / MT_NODE_SIZE));
}

void *MT_NodeAddress(scr_instance_t inst, unsigned int nodeNum) { return &g_scrMemTree[inst].nodes[nodeNum]; }

void MT_PrintFreeBlocks(scr_instance_t inst) {
  const scr_memory_tree_t &mt = g_scrMemTree[inst];
  {
    CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
    MT_SettleFreeBlocks(inst);
  }
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "********************************\n");
  for (int i = 0; i <= 16; i++) {
    int count = MT_CountSubtree(inst, mt.classes[i].freeRoot);
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%d subtree has %d * %d = %d free buckets\n", i, count, 1 << i, count << i);
  }
  for (int i = 0; i < 3; i++) Com_Printf(CON_CHANNEL_PARSERSCRIPT, "********************************\n");
}

namespace {
void MT_Collect(scr_instance_t inst, unsigned int block, uint16_t *out, int max, int *count) {
  if (!block) return;
  if (*count < max) out[*count] = (uint16_t)block;
  (*count)++;
  MT_Collect(inst, g_scrMemTree[inst].nodes[block].child0, out, max, count);
  MT_Collect(inst, g_scrMemTree[inst].nodes[block].child1, out, max, count);
}
}  // namespace
int MT_ListFreeBlocks(scr_instance_t inst, int size, uint16_t *out, int max) {
  CriticalSectionGuard lock(CRITSECT_MEMORY_TREE);
  MT_SettleFreeBlocks(inst);
  int count = 0;
  MT_Collect(inst, g_scrMemTree[inst].classes[size].freeRoot, out, max, &count);
  return count;
}
