#pragma once
// Memory: zeroed heap blocks, the support-library arena, physical-memory stacks, the hunk,
// user hunks, the file-data table and memory files.
#include "universal/com_types.h"

// ---- Zeroed heap blocks ----------------------------------------------------------------------

// A zeroed heap block; failure is fatal. Released with Z_Free (the runtime's free).
void *Z_Malloc(int size, const char *name = nullptr, int type = 0);
void Z_Free(void *ptr, int type = 0);
// Reserved and committed read/write pages, or null; given back with Z_VirtualFree.
void *Z_VirtualAlloc(int size, const char *name = nullptr);
void Z_VirtualFree(void *ptr, int size);
// Zeroed read/write memory of `size` bytes rounded up to whole huge pages, starting on a huge-page
// boundary and advised for huge pages before anything touches them (some systems give them only
// when asked), or null. Kept for the process's life: for large blocks walked every frame.
void *Z_HugePageAlloc(size_t size);

// zlib's allocation hooks: every z_stream of the engine sets zalloc/zfree to these.
void *Z_ZlibAlloc(void *opaque, unsigned int items, unsigned int size);
void Z_ZlibFree(void *opaque, void *ptr);

// ---- Support-library hooks -------------------------------------------------------------------

enum tl_alloc_flags_t : unsigned int { TL_ALLOC_MAY_FAIL = 2 };

struct tl_hooks_t {
  void *(*memAlloc)(size_t size, size_t alignment, unsigned int flags);
  void (*fatalMessage)(const char *text);
};

void Sys_InitTLSupport();
void TL_SetHooks(const tl_hooks_t *hooks);
void *TL_MemAlloc(size_t size, size_t alignment, unsigned int flags);
// Monotonic high-resolution counter in nanoseconds; any thread.
int64_t TL_GetPerformanceCounter();

// ---- Hunk ------------------------------------------------------------------------------------

// The hunk's marks are byte counts measured from their own end of the reservation.
struct hunk_state_t {
  uint8_t *base;  // null before Hunk_Init
  uint64_t size;
  uint64_t lowPermanent;
  uint64_t lowTemp;
  uint64_t highPermanent;
  uint64_t highTemp;
  uint64_t lowCommitted;   // bytes committed from the bottom (whole pages)
  uint64_t highCommitted;  // bytes committed from the top (whole pages)
};
extern hunk_state_t g_hunk;

constexpr uint32_t HUNK_TEMP_MAGIC = 0x89537892;
constexpr uint32_t HUNK_TEMP_FREED_MAGIC = 0x89537893;

// The hunk size chosen by Hunk_Init for the given settings.
uint64_t Hunk_SizeFor(bool useFastFile, bool reflectionProbeGenerate);

void Hunk_Init();
void Hunk_Clear();
// Whether the memory lies inside the main hunk.
bool Hunk_DataOnHunk(const void *data);
void *Hunk_AllocAlign(int size, int alignment);
void *Hunk_AllocLowAlign(int size, int alignment);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory();
void *Hunk_AllocateTempMemoryHigh(int size);
void Hunk_ClearTempMemoryHigh();
// Decommits pages above the current marks that are still committed.
void Hunk_ReleaseIdlePages();

// A separately reserved arena that chains further blocks when full. The first block's header
// is the handle.
struct hunk_user_t {
  hunk_user_t *current;  // block allocations now come from (meaningful in the first block)
  hunk_user_t *next;     // next block in the chain
  size_t reserveSize;    // reserve size per block
  uint8_t *end;          // end of this block
  uint8_t *pos;          // allocation position
  uint8_t *committedEnd;
  const char *name;
  uint8_t fatalWhenFull;
  uint8_t flag1;
  uint8_t flag2;
  int tag;
};

hunk_user_t *Hunk_UserCreate(size_t reserveSize, const char *name, bool fatalWhenFull, bool flag1, bool flag2, int tag);
void *Hunk_UserAlloc(hunk_user_t *hunk, size_t size, size_t alignment);
void Hunk_UserDestroy(hunk_user_t *hunk);
char *Hunk_CopyString(const char *text, hunk_user_t *hunk);

extern hunk_user_t *g_debugUser;
void Hunk_InitDebugMemory();
void Hunk_ResetDebugMemory();
void Hunk_ShutdownDebugMemory();

// File data loaded from loose files (types numbered as the asset types).
typedef void *(*hunk_file_data_alloc_t)(int size);
typedef void (*hunk_file_data_callback_t)(void *data, void *userData);
void *Hunk_FindFileData(const char *name, int type);
const char *Hunk_AddFileData(const char *name, int type, void *data, hunk_file_data_alloc_t alloc);
void Hunk_SetFileData(const char *name, void *data);
void Hunk_EnumFileData(int type, hunk_file_data_callback_t callback, void *userData);
// Drops the records stored between the low and the high permanent marks.
void Hunk_ClearFileData();

void Com_TouchMemory();

// ---- Physical-memory stacks ------------------------------------------------------------------

constexpr size_t PMEM_SIZE = 0xD200000;
constexpr int PMEM_MAX_ALLOCATIONS = 32;

enum pmem_stack_t : int { PHYS_ALLOC_LOW = 0, PHYS_ALLOC_HIGH = 1, PHYS_ALLOC_COUNT = 2 };

struct physical_memory_allocation_t {
  const char *name;  // null once freed
  size_t pos;        // stack position when it was opened
};

struct physical_memory_prim_t {
  const char *allocName;  // allocation now open, or null
  int allocListCount;
  size_t pos;
  physical_memory_allocation_t allocList[PMEM_MAX_ALLOCATIONS];
};

struct physical_memory_t {
  const char *name;
  uint8_t *buf;
  physical_memory_prim_t prim[PHYS_ALLOC_COUNT];
  size_t size;
};
extern physical_memory_t g_physicalMemory;
// Bytes missing for the last PMem_Alloc (positive when it failed), for the callers' messages.
extern int64_t g_physicalMemoryShortfall;

void PMem_Init();
// Opening and closing a named allocation (more than the table holds is fatal).
void PMem_BeginAlloc(const char *name, int stack);
void PMem_EndAlloc(const char *name, int stack);
void *PMem_Alloc(size_t size, size_t alignment, int stack);
void PMem_Free(const char *name, int stack);
void PMem_PrintInfo();
// True while an allocation of that name is open on either stack.
bool PMem_IsAllocOpen(const char *name);
// During start-up the two stacks have two owners at once (the main thread's $init on the high
// stack, the database thread's zones on the low one), and each reads the other's position: the
// positions are read and written atomically.
inline size_t PMem_StackPos(int stack) { return __atomic_load_n(&g_physicalMemory.prim[stack].pos, __ATOMIC_RELAXED); }
// Bytes left between the two stacks.
inline size_t PMem_FreeBytes() { return PMem_StackPos(PHYS_ALLOC_HIGH) - PMem_StackPos(PHYS_ALLOC_LOW); }

#include "universal/memfile.h"
