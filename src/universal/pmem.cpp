// The physical-memory block: committed once, used as two stacks growing towards each other,
// stack 0 up from the bottom and stack 1 down from the top.
#include <cstring>

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/mem.h"
#include "universal/mem_virtual.h"

physical_memory_t g_physicalMemory;
// Bytes the latest PMem_Alloc request lacked. Zero or less means it fitted, with that much room
// left between the stacks.
int64_t g_physicalMemoryShortfall;

namespace {
constexpr double MB = 1048576.0;

// Both stack numbers index a two-element array, so a bad one has to stop here.
physical_memory_prim_t &PMem_Stack(int stack, const char *caller) {
  if (stack != PHYS_ALLOC_LOW && stack != PHYS_ALLOC_HIGH) Com_Error(ERR_FATAL, "%s: bad stack %d", caller, stack);
  return g_physicalMemory.prim[stack];
}
}  // namespace

void PMem_Init() {
  // A set buffer marks the block as ready. PMem_BeginAlloc and PMem_Alloc both call this, so
  // repeated calls must leave the stacks alone.
  if (g_physicalMemory.buf) return;
  void *block = Mem_Reserve(PMEM_SIZE);
  if (!block || !Mem_Commit(block, PMEM_SIZE)) Sys_OutOfMemError(__FILE_NAME__, __LINE__);
  g_physicalMemory.name = "main";
  g_physicalMemory.buf = static_cast<uint8_t *>(block);
  g_physicalMemory.size = PMEM_SIZE;
  memset(g_physicalMemory.prim, 0, sizeof(g_physicalMemory.prim));
  g_physicalMemory.prim[PHYS_ALLOC_LOW].pos = 0;
  g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos = PMEM_SIZE;
}

// Opens a scope: it takes no memory but records the current position, to which PMem_Free later
// returns. The name is kept as a pointer and has to stay valid while the scope is listed.
void PMem_BeginAlloc(const char *name, int stack) {
  PMem_Init();
  physical_memory_prim_t &prim = PMem_Stack(stack, "PMem_BeginAlloc");
  if (prim.allocListCount >= PMEM_MAX_ALLOCATIONS) {
    Com_Error(ERR_FATAL, "PMem_BeginAlloc: more than %i allocations on stack %i opening '%s'", PMEM_MAX_ALLOCATIONS,
              stack, name);
  }
  // Released: the database thread waits on $init's close and reads what it opened.
  __atomic_store_n(&prim.allocName, name, __ATOMIC_RELEASE);
  prim.allocList[prim.allocListCount].name = name;
  prim.allocList[prim.allocListCount].pos = prim.pos;
  ++prim.allocListCount;
}

// Only marks the stack as having no open scope. The list entry and its memory remain until
// PMem_Free.
void PMem_EndAlloc(const char *name, int stack) {
  (void)name;
  __atomic_store_n(&PMem_Stack(stack, "PMem_EndAlloc").allocName, static_cast<const char *>(nullptr), __ATOMIC_RELEASE);
}

// Both directions work out the new position, record the shortfall and move the stack only if the
// request fits. Low requests round the start up and then add the size; high ones subtract the size
// and then round down. With the high stack at 1000, 10 bytes aligned to 64 start at 960, since 990
// rounds down to 960.
void *PMem_Alloc(size_t size, size_t alignment, int stack) {
  PMem_Init();
  physical_memory_prim_t &prim = PMem_Stack(stack, "PMem_Alloc");
  // An alignment beyond the block behaves like any larger one and keeps the arithmetic small.
  const uint64_t align = !alignment ? 1 : alignment > PMEM_SIZE ? PMEM_SIZE + 1 : alignment;
  // Positions live inside the block, so 64-bit signed arithmetic cannot wrap for any size.
  const int64_t request = size > PMEM_SIZE ? static_cast<int64_t>(PMEM_SIZE) + 1 : static_cast<int64_t>(size);
  if (stack == PHYS_ALLOC_LOW) {
    const int64_t start = static_cast<int64_t>(Mem_RoundUp(prim.pos, align));
    const int64_t end = start + request;
    const int64_t shortfall = end - static_cast<int64_t>(PMem_StackPos(PHYS_ALLOC_HIGH));
    // Stored before the check, so the value is also there when the request fails.
    __atomic_store_n(&g_physicalMemoryShortfall, shortfall, __ATOMIC_RELAXED);
    if (shortfall > 0) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "Need %i more bytes of '%s' physical ram for alloc to succeed\n",
                     static_cast<int>(shortfall), g_physicalMemory.name);
      Sys_OutOfMemError(__FILE_NAME__, __LINE__);
    }
    __atomic_store_n(&prim.pos, static_cast<size_t>(end), __ATOMIC_RELAXED);
    return g_physicalMemory.buf + start;
  }
  const int64_t below = static_cast<int64_t>(prim.pos) - request;
  const int64_t a = static_cast<int64_t>(align);
  // Integer division truncates towards zero, so a negative start needs its own form to round
  // downwards: -10 with alignment 64 becomes -64. That keeps the shortfall correct for requests
  // larger than the space below.
  const int64_t start = below >= 0 ? below / a * a : -((-below + a - 1) / a * a);
  const int64_t shortfall = static_cast<int64_t>(PMem_StackPos(PHYS_ALLOC_LOW)) - start;
  __atomic_store_n(&g_physicalMemoryShortfall, shortfall, __ATOMIC_RELAXED);
  if (shortfall > 0) Sys_OutOfMemError(__FILE_NAME__, __LINE__);
  __atomic_store_n(&prim.pos, static_cast<size_t>(start), __ATOMIC_RELAXED);
  return g_physicalMemory.buf + start;
}

// Gives back everything allocated on the stack since the scope was opened. Names are matched by
// pointer, not by text, so the caller must pass the same pointer it opened the scope with. A null
// or unlisted name changes nothing.
void PMem_Free(const char *name, int stack) {
  Com_Printf(CON_CHANNEL_SYSTEM, "PMem_Free( %s, %d )\n", name ? name : "", stack);
  physical_memory_prim_t &prim = PMem_Stack(stack, "PMem_Free");
  int index = 0;
  while (index < prim.allocListCount && prim.allocList[index].name != name) ++index;
  if (index == prim.allocListCount || !name) return;
  prim.allocList[index].name = nullptr;
  // Scopes must be freed in the reverse order of opening, because moving the position back past a
  // newer scope would release that one's memory too.
  if (index != prim.allocListCount - 1) Com_Error(ERR_FATAL, "free does not match allocation");
  while (prim.allocListCount > 0 && !prim.allocList[prim.allocListCount - 1].name) {
    --prim.allocListCount;
    __atomic_store_n(&prim.pos, prim.allocList[prim.allocListCount].pos, __ATOMIC_RELAXED);
  }
}

// Lists the block from its top address down: the high stack oldest first, the free middle, then
// the low stack newest first. A scope's size is the distance from its recorded position to that of
// the next scope, or to the stack's current position for the newest.
void PMem_PrintInfo() {
  const physical_memory_prim_t &high = g_physicalMemory.prim[PHYS_ALLOC_HIGH];
  const physical_memory_prim_t &low = g_physicalMemory.prim[PHYS_ALLOC_LOW];
  for (int i = 0; i < high.allocListCount; ++i) {
    const size_t below = i + 1 < high.allocListCount ? high.allocList[i + 1].pos : PMem_StackPos(PHYS_ALLOC_HIGH);
    Com_Printf(CON_CHANNEL_SYSTEM, "%-18.18s %5.1f\n", high.allocList[i].name ? high.allocList[i].name : "",
               static_cast<double>(high.allocList[i].pos - below) / MB);
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "free physical      %5.1f\n", static_cast<double>(PMem_FreeBytes()) / MB);
  for (int i = low.allocListCount - 1; i >= 0; --i) {
    const size_t above = i + 1 < low.allocListCount ? low.allocList[i + 1].pos : PMem_StackPos(PHYS_ALLOC_LOW);
    Com_Printf(CON_CHANNEL_SYSTEM, "%-18.18s %5.1f\n", low.allocList[i].name ? low.allocList[i].name : "",
               static_cast<double>(above - low.allocList[i].pos) / MB);
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "------------------------\n");
}

// Compares by text, unlike PMem_Free. Each stack holds one open name, so only the scope opened
// last on it can be found, and only until PMem_EndAlloc.
bool PMem_IsAllocOpen(const char *name) {
  for (const physical_memory_prim_t &prim : g_physicalMemory.prim) {
    // Pairs with the releasing stores in PMem_BeginAlloc and PMem_EndAlloc: a thread that sees a
    // scope closed also sees what was written before the close.
    const char *open = __atomic_load_n(&prim.allocName, __ATOMIC_ACQUIRE);
    if (open && !strcmp(open, name)) return true;
  }
  return false;
}
