// Least physical-memory stacks for the asset database: heap blocks per named allocation.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "universal/com_error.h"
#include "universal/mem.h"

namespace {
// One named allocation and the heap blocks it owns. Ending it only clears open; the blocks stay
// until PMem_Free removes the entry.
struct LeastAlloc {
  std::string name;
  std::vector<void *> blocks;
  bool open = true;
};
// Guards both lists in g_allocs; each function here that touches them holds it for its whole body.
std::mutex g_lock;
std::vector<LeastAlloc> g_allocs[PHYS_ALLOC_COUNT];
}  // namespace

void PMem_Init() {}

void PMem_BeginAlloc(const char *name, int stack) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_allocs[stack].push_back({name, {}, true});
}

// Closes the newest entry of the stack whatever name is passed.
void PMem_EndAlloc(const char *, int stack) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_allocs[stack].empty()) g_allocs[stack].back().open = false;
}

void *PMem_Alloc(uint32_t size, uint32_t alignment, int stack) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Rounds up to a multiple of the alignment, as aligned_alloc wants: 100 bytes at alignment 64
  // take 128. A size of zero still takes one alignment unit.
  const size_t rounded = (static_cast<size_t>(size) + alignment - 1) / alignment * alignment;
  void *block = aligned_alloc(alignment, rounded ? rounded : alignment);
  if (!block) Sys_OutOfMemError(__FILE__, __LINE__);
  memset(block, 0, rounded ? rounded : alignment);
  // With no entry on the stack, a nameless one is made to own the block.
  if (g_allocs[stack].empty()) g_allocs[stack].push_back({"", {}, true});
  g_allocs[stack].back().blocks.push_back(block);
  return block;
}

void PMem_Free(const char *name, int stack) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &allocs = g_allocs[stack];
  for (auto it = allocs.begin(); it != allocs.end(); ++it) {
    // Only the oldest entry of that name is freed; an unknown name changes nothing.
    if (it->name == name) {
      for (void *block : it->blocks) free(block);
      allocs.erase(it);
      return;
    }
  }
}

bool PMem_IsAllocOpen(const char *name) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (const auto &allocs : g_allocs)
    for (const LeastAlloc &a : allocs)
      if (a.open && a.name == name) return true;
  return false;
}
