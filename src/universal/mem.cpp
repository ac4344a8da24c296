#include "universal/mem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/mem_virtual.h"
#include "universal/threads.h"

// Under the leak checker, reserved ranges are scanned for pointers like the heap: the hunk and the
// physical-memory stacks hold the only pointers to many heap blocks (menu expressions, for one),
// which would otherwise read as leaks. Unreadable (uncommitted) pages are skipped by the checker.
#if defined(__SANITIZE_ADDRESS__)
#define VK_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VK_LEAK_CHECKER 1
#endif
#endif
#ifdef VK_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>

#include <mutex>
#include <utility>
#include <vector>

namespace {
// The checker ends the program on releasing a range it was never given, so a release takes the
// size that its reservation registered, whatever size the caller names.
// Never destroyed: ranges are released from other objects' destructors at exit too.
struct root_regions_t {
  std::mutex lock;
  std::vector<std::pair<void *, size_t>> ranges;
};
root_regions_t &RootRegions() {
  static root_regions_t *regions = new root_regions_t;
  return *regions;
}

void RegisterRootRegion(void *address, size_t size) {
  root_regions_t &regions = RootRegions();
  std::lock_guard<std::mutex> hold(regions.lock);
  __lsan_register_root_region(address, size);
  regions.ranges.emplace_back(address, size);
}

void UnregisterRootRegion(void *address) {
  root_regions_t &regions = RootRegions();
  std::lock_guard<std::mutex> hold(regions.lock);
  for (auto it = regions.ranges.begin(); it != regions.ranges.end(); ++it) {
    if (it->first != address) continue;
    __lsan_unregister_root_region(it->first, it->second);
    regions.ranges.erase(it);
    return;
  }
}
}  // namespace
#endif

// ---- Address space -----------------------------------------------------------------------------

void *Mem_Reserve(size_t size) {
  if (!size) return nullptr;
  void *address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address == MAP_FAILED) return nullptr;
#ifdef VK_LEAK_CHECKER
  RegisterRootRegion(address, size);
#endif
  return address;
}

bool Mem_Commit(void *address, size_t size) { return !size || mprotect(address, size, PROT_READ | PROT_WRITE) == 0; }

void Mem_Decommit(void *address, size_t size) {
  if (!size) return;
  madvise(address, size, MADV_DONTNEED);
  mprotect(address, size, PROT_NONE);
}

void Mem_Release(void *address, size_t size) {
  if (!address || !size) return;
#ifdef VK_LEAK_CHECKER
  UnregisterRootRegion(address);
#endif
  munmap(address, size);
}

// ---- Zeroed heap blocks --------------------------------------------------------------------------

// Sizes are taken in 64 bits so that items * size cannot wrap.
static void *Z_MallocInternal(uint64_t size) {
  void *block = size <= PTRDIFF_MAX ? calloc(1, size ? static_cast<size_t>(size) : 1) : nullptr;
  if (!block) {
    Com_PrintError(CON_CHANNEL_SYSTEM, "Failed to Z_Malloc %i bytes\n", static_cast<int>(size));
    Sys_OutOfMemError(__FILE_NAME__, 533);
  }
  return block;
}

void *Z_Malloc(int size, const char *name, int type) {
  (void)name;
  (void)type;
  return Z_MallocInternal(static_cast<uint32_t>(size));
}

void Z_Free(void *ptr, int type) {
  (void)type;
  free(ptr);
}

void *Z_VirtualAlloc(int size, const char *name) {
  (void)name;
  const size_t bytes = static_cast<uint32_t>(size);
  void *address = Mem_Reserve(bytes);
  if (!address) return nullptr;
  if (!Mem_Commit(address, bytes)) {
    Mem_Release(address, bytes);
    return nullptr;
  }
  return address;
}

void Z_VirtualFree(void *ptr, int size) { Mem_Release(ptr, static_cast<uint32_t>(size)); }

void *Z_HugePageAlloc(size_t size) {
  constexpr size_t huge = size_t{2} << 20;
  if (size > SIZE_MAX - 2 * huge) return nullptr;
  const size_t bytes = (size + huge - 1) / huge * huge;
  // A huge page's room to spare lets the block start on a huge-page boundary.
  void *mapped = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  void *block = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(mapped) + huge - 1) & ~uintptr_t{huge - 1});
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

void *Z_ZlibAlloc(void *opaque, unsigned int items, unsigned int size) {
  (void)opaque;
  return Z_MallocInternal(static_cast<uint64_t>(items) * size);
}

void Z_ZlibFree(void *opaque, void *ptr) {
  (void)opaque;
  free(ptr);
}

// ---- Support-library arena and hooks ---------------------------------------------------------------

namespace {
tl_hooks_t g_tlHooks;
hunk_user_t *g_tlArena;

void *TL_ArenaAlloc(size_t size, size_t alignment, unsigned int flags) {
  (void)flags;
  CriticalSectionGuard lock(CRITSECT_TL_ALLOC);
  return Hunk_UserAlloc(g_tlArena, size, alignment);
}

void TL_IgnoreFatalMessage(const char *text) { (void)text; }
}  // namespace

void Sys_InitTLSupport() {
  g_tlArena = Hunk_UserCreateAt(0x700000, "TL_MemAlloc support", true, false, false, 39, __FILE_NAME__, 391);
  const tl_hooks_t hooks = {TL_ArenaAlloc, TL_IgnoreFatalMessage};
  TL_SetHooks(&hooks);
}

void TL_SetHooks(const tl_hooks_t *hooks) { g_tlHooks = *hooks; }

void *TL_MemAlloc(size_t size, size_t alignment, unsigned int flags) {
  void *block;
  if (g_tlHooks.memAlloc) {
    block = g_tlHooks.memAlloc(size, alignment, flags);
  } else {
    block = nullptr;
    const size_t align = alignment < sizeof(void *) ? sizeof(void *) : alignment;
    if (posix_memalign(&block, align, size ? size : 1) != 0) block = nullptr;
  }
  if (!block && size && !(flags & TL_ALLOC_MAY_FAIL)) {
    char text[512];
    snprintf(text, sizeof(text), "Memory allocation failed. %d bytes, %d align", static_cast<int>(size),
             static_cast<int>(alignment));
    if (g_tlHooks.fatalMessage) g_tlHooks.fatalMessage(text);
  }
  return block;
}

int64_t TL_GetPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
