// Safe entity and sentient handles: every handle that points at an entity (or sentient) owns a
// node of one fixed pool, linked into a ring per target, so that freeing the target clears them all.
#include <cstring>

#include "game/game_public.h"
#include "universal/universal_public.h"

sentient_t g_sentients[SENTIENT_COUNT];

namespace {

struct ent_handle_node_t {
  ent_handle_t *handle;  // the handle that owns the node
  uint16_t next;
  uint16_t prev;
};

ent_handle_node_t g_nodes[ENT_HANDLE_COUNT];  // node 0 is never used
uint16_t g_freeHead;
uint16_t g_entityListHeads[GENTITY_COUNT];
uint16_t g_sentientListHeads[SENTIENT_COUNT];

uint16_t AllocNode(ent_handle_t *handle) {
  const uint16_t index = g_freeHead;
  if (!index)
    Com_Error(ERR_DROP, "\x15"
                        "ENT_HANDLE_COUNT exceeded - increase size");
  g_freeHead = g_nodes[index].next;
  g_nodes[index] = {handle, 0, 0};
  return index;
}

void InsertNode(uint16_t *head, uint16_t index) {
  ent_handle_node_t &node = g_nodes[index];
  if (!*head) {
    node.next = node.prev = index;
    *head = index;
    return;
  }
  ent_handle_node_t &first = g_nodes[*head];
  node.prev = *head;
  node.next = first.next;
  g_nodes[first.next].prev = index;
  first.next = index;
}

void RemoveNode(uint16_t *head, uint16_t index) {
  ent_handle_node_t &node = g_nodes[index];
  if (*head == index) *head = node.next == index ? 0 : node.next;
  g_nodes[node.prev].next = node.next;
  g_nodes[node.next].prev = node.prev;
  node = {nullptr, g_freeHead, 0};
  g_freeHead = index;
}

// Clears every handle of a ring and returns the whole ring to the free list.
void FreeList(uint16_t *head) {
  const uint16_t first = *head;
  if (!first) return;
  *head = 0;
  uint16_t index = first;
  do {
    ent_handle_node_t &node = g_nodes[index];
    *node.handle = {0, 0};
    node.handle = nullptr;
    index = node.next;
  } while (index != first);
  // Splice the ring into the free list: the node before the first now leads to the old head.
  const uint16_t last = g_nodes[first].prev;
  g_nodes[last].next = g_freeHead;
  g_freeHead = first;
}

void SetHandle(ent_handle_t *handle, uint16_t *heads, int targetIndex) {
  if (handle->number) {
    if (targetIndex >= 0 && handle->number == targetIndex + 1) return;
    RemoveNode(&heads[handle->number - 1], handle->link);
  }
  if (targetIndex < 0) {
    *handle = {0, 0};
    return;
  }
  const uint16_t index = AllocNode(handle);
  InsertNode(&heads[targetIndex], index);
  handle->number = static_cast<uint16_t>(targetIndex + 1);
  handle->link = index;
}

}  // namespace

void EntHandle_InitPool() {
  memset(g_nodes, 0, sizeof(g_nodes));
  for (int i = 1; i < ENT_HANDLE_COUNT - 1; ++i) g_nodes[i].next = static_cast<uint16_t>(i + 1);
  g_nodes[ENT_HANDLE_COUNT - 1].next = 0;
  g_freeHead = 1;
  memset(g_entityListHeads, 0, sizeof(g_entityListHeads));
  memset(g_sentientListHeads, 0, sizeof(g_sentientListHeads));
}

void EntHandle_SetEnt(ent_handle_t *handle, gentity *ent) {
  SetHandle(handle, g_entityListHeads, ent ? static_cast<int>(ent - g_entities) : -1);
}

gentity *EntHandle_GetEnt(const ent_handle_t *handle) {
  return handle->number ? &g_entities[handle->number - 1] : nullptr;
}

bool EntHandle_IsDefined(const ent_handle_t *handle) { return handle->number != 0; }

void EntHandle_FreeEntityList(int entityNumber) { FreeList(&g_entityListHeads[entityNumber]); }

int EntHandle_FreeNodeCount() {
  int count = 0;
  for (uint16_t i = g_freeHead; i; i = g_nodes[i].next) ++count;
  return count;
}

void SentientHandle_SetSentient(sentient_handle_t *handle, sentient_t *sentient) {
  SetHandle(handle, g_sentientListHeads, sentient ? static_cast<int>(sentient - g_sentients) : -1);
}

sentient_t *SentientHandle_GetSentient(const sentient_handle_t *handle) {
  return handle->number ? &g_sentients[handle->number - 1] : nullptr;
}

void SentientHandle_FreeSentientList(int sentientIndex) { FreeList(&g_sentientListHeads[sentientIndex]); }
