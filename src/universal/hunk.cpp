// The hunk: one reservation allocated from both ends, permanent memory next to each end and
// temporary memory above it; pages are committed as the marks advance and decommitted as they
// retreat. Also user hunks, the file-data table and two small memory operations.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/fault_inject.h"
#include "universal/mem.h"
#include "universal/mem_virtual.h"

// Hands out memory from one address range whose ends grow towards each other, and keeps a hashed
// table of named records that may live in it. The marks in g_hunk are byte counts, the low ones
// from the base and the high ones from the top, and an allocation must keep lowTemp plus highTemp
// within the size. Hunk_Init has to run first, though low temporary memory falls back to the heap
// until then. User hunks are independent of these marks: each is a chain of separately reserved
// blocks that is released as a whole.
hunk_state_t g_hunk;
// Null until Hunk_InitDebugMemory creates it and again after Hunk_ShutdownDebugMemory; it always
// points to the first block of the chain, not to the block being filled.
hunk_user_t *g_debugUser;

namespace {
constexpr uint64_t MB = 1024 * 1024;

// Precedes every temporary low block. The end mark tells whether the block is the newest.
struct hunk_temp_header_t {
  // HUNK_TEMP_MAGIC while the block is live, HUNK_TEMP_FREED_MAGIC once freed, so freeing a block
  // twice ends in the bad magic error.
  uint32_t magic;
  uint32_t size;  // bytes the block advanced the low temporary mark, alignment and header included
  uint32_t end;   // low temporary mark just after the block
  uint32_t reserved;
};
// Headers start at multiples of 16 from the base, so a 16-byte header keeps the data behind it on
// such a multiple too. Hunk_FreeTempMemory tests for exactly that.
static_assert(sizeof(hunk_temp_header_t) == 16);

int AsMB(uint64_t bytes) { return static_cast<int>(bytes / MB); }

// Sizes come in as int; a negative one is a huge request that fails the limit check.
uint64_t RequestSize(int size) { return static_cast<uint32_t>(size); }
uint64_t RequestAlignment(int alignment) { return alignment > 0 ? static_cast<uint64_t>(alignment) : 1; }

// The callers go straight on to use g_hunk.base, so they rely on Com_Error not returning.
void Hunk_RequireInit(const char *caller) {
  if (!g_hunk.base) Com_Error(ERR_FATAL, "%s: the hunk is not initialized", caller);
}

// Commits only the pages between the old committed end and the new one. If pages were 4096 bytes,
// a mark of 5000 would need 8192, and with 4096 already committed just the second page would be
// added.
void Hunk_CommitLow(uint64_t mark) {
  const uint64_t need = Mem_RoundUp(mark, MEM_PAGE_SIZE);
  if (need <= g_hunk.lowCommitted) return;
  if (!Mem_Commit(g_hunk.base + g_hunk.lowCommitted, need - g_hunk.lowCommitted))
    Sys_OutOfMemError(__FILE_NAME__, __LINE__);
  g_hunk.lowCommitted = need;
}

// Mirror of Hunk_CommitLow: the committed range ends at the top of the hunk, so the added pages
// lie below the ones already held and the commit starts at size - need.
void Hunk_CommitHigh(uint64_t mark) {
  const uint64_t need = Mem_RoundUp(mark, MEM_PAGE_SIZE);
  if (need <= g_hunk.highCommitted) return;
  if (!Mem_Commit(g_hunk.base + g_hunk.size - need, need - g_hunk.highCommitted))
    Sys_OutOfMemError(__FILE_NAME__, __LINE__);
  g_hunk.highCommitted = need;
}

// The two committed ranges may share the page where the marks meet; a side only decommits
// pages that the other side does not hold.
void Hunk_DecommitLow(uint64_t mark) {
  const uint64_t keep = Mem_RoundUp(mark, MEM_PAGE_SIZE);
  if (keep >= g_hunk.lowCommitted) return;
  const uint64_t otherStart = g_hunk.size - g_hunk.highCommitted;
  // With a size of 100 pages, 60 committed low and 41 committed high, the high side starts at page
  // 59. Lowering the low side to 50 pages then decommits pages 50 to 58 and leaves page 59 to the
  // high side.
  const uint64_t end = g_hunk.lowCommitted < otherStart ? g_hunk.lowCommitted : otherStart;
  if (end > keep) Mem_Decommit(g_hunk.base + keep, end - keep);
  g_hunk.lowCommitted = keep;
}

void Hunk_DecommitHigh(uint64_t mark) {
  const uint64_t keep = Mem_RoundUp(mark, MEM_PAGE_SIZE);
  if (keep >= g_hunk.highCommitted) return;
  uint64_t start = g_hunk.size - g_hunk.highCommitted;
  // Pages below lowCommitted still belong to the low side, so the range to decommit starts above
  // them.
  if (start < g_hunk.lowCommitted) start = g_hunk.lowCommitted;
  const uint64_t end = g_hunk.size - keep;
  if (end > start) Mem_Decommit(g_hunk.base + start, end - start);
  g_hunk.highCommitted = keep;
}

// ---- File data ----------------------------------------------------------------------------------

constexpr int FILE_DATA_BUCKETS = 1024;
constexpr int FILE_DATA_XANIM_LIST = 2;
constexpr int FILE_DATA_XMODEL_STRINGS = 4;
constexpr int FILE_DATA_XANIM_STRINGS = 6;
constexpr int FILE_DATA_XMODEL = 5;
// Equal to FILE_DATA_XANIM_STRINGS. The two are told apart by where they are used:
// Hunk_ReleaseFileData reads 6 as that one, Hunk_EnumFileData as this one. A new type number has
// to be checked against both switches.
constexpr int FILE_DATA_MATERIAL = 6;
constexpr int FILE_DATA_TECHSET = 7;
constexpr int FILE_DATA_IMAGE = 8;

// One entry of a bucket's singly linked chain. The record is allocated longer than its declared
// size to hold the whole name, so it must not be copied by assignment or measured with sizeof.
struct file_data_t {
  void *data;
  file_data_t *next;
  // Holds 0 to 255; Hunk_AddFileData narrows its int argument to fit.
  uint8_t type;
  char name[1];  // NUL-terminated, stored inline
};
file_data_t *g_fileDataBuckets[FILE_DATA_BUCKETS];

// Gives up what the data refers to, not the record's own storage. The first three hooks are called
// without a check, so they must be set before a record of their type is dropped; only
// xmodelReleaseBuffers may be null.
void Hunk_ReleaseFileData(file_data_t *record) {
  switch (record->type) {
    case FILE_DATA_XANIM_LIST:
      com_hooks.xanimClearList(record->data);
      break;
    case FILE_DATA_XMODEL_STRINGS:
      com_hooks.xmodelReleaseStrings(record->data);
      break;
    case FILE_DATA_XANIM_STRINGS:
      com_hooks.xanimReleaseStrings(record->data);
      break;
    case FILE_DATA_XMODEL:
      if (com_hooks.xmodelReleaseBuffers) com_hooks.xmodelReleaseBuffers(record->data);
      break;
    default:
      break;
  }
}

// Drops the records whose own storage lies in [start, end); where their data points plays no part.
// The storage must still be readable, since the chain links and the data pointer are read from it.
void Hunk_ClearFileDataRange(const uint8_t *start, const uint8_t *end) {
  for (file_data_t *&head : g_fileDataBuckets) {
    file_data_t **link = &head;
    while (*link) {
      file_data_t *record = *link;
      const uint8_t *storage = reinterpret_cast<const uint8_t *>(record);
      if (storage >= start && storage < end) {
        *link = record->next;
        // The record is already out of its chain when the hook runs.
        Hunk_ReleaseFileData(record);
      } else {
        // Advances only past a record that stays. After a removal the link already refers to the
        // next record, which must be tested as well.
        link = &record->next;
      }
    }
  }
}

// ---- Commands -------------------------------------------------------------------------------------

cmd_function_s g_meminfoCmd;
cmd_function_s g_pmeminfoCmd;

void Com_Meminfo_f() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i bytes total hunk\n", static_cast<int>(g_hunk.size));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i low permanent\n", static_cast<int>(g_hunk.lowPermanent));
  // The temporary figures are whole marks that include the permanent bytes beneath them, and they
  // are printed only when they differ from the permanent ones. The total at the end adds up the
  // permanent marks alone.
  if (g_hunk.lowTemp != g_hunk.lowPermanent)
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i low temp\n", static_cast<int>(g_hunk.lowTemp));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i high permanent\n", static_cast<int>(g_hunk.highPermanent));
  if (g_hunk.highTemp != g_hunk.highPermanent)
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i high temp\n", static_cast<int>(g_hunk.highTemp));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%8i total hunk in use\n",
             static_cast<int>(g_hunk.highPermanent + g_hunk.lowPermanent));
  if (Dvar_GetBoolByName("useFastFile")) PMem_PrintInfo();
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
}

void Com_PMeminfo_f() {}

// ---- User hunks -------------------------------------------------------------------------------------

constexpr size_t USER_HUNK_MAX_ALIGNMENT = 1 << 22;

// The block's header occupies its start, so allocation begins after it, at the next multiple of
// 32.
uint8_t *UserHunk_FirstPos(hunk_user_t *block) {
  return reinterpret_cast<uint8_t *>(block) + Mem_RoundUp(sizeof(hunk_user_t), 32);
}

void UserHunk_ReleaseBlock(hunk_user_t *block) {
  // The length is worked out from the header before the call, because the header goes away with
  // the block.
  Mem_Release(block, static_cast<size_t>(block->end - reinterpret_cast<uint8_t *>(block)));
}

// The blocks chained after a user hunk's first one; the caller resets or releases the first.
void UserHunk_ReleaseFollowingBlocks(hunk_user_t *hunk) {
  hunk_user_t *block = hunk->next;
  while (block) {
    // The link must be read first, since it lies inside the block about to be released.
    hunk_user_t *next = block->next;
    UserHunk_ReleaseBlock(block);
    block = next;
  }
}
}  // namespace

// ---- Hunk ----------------------------------------------------------------------------------------------

uint64_t Hunk_SizeFor(bool useFastFile, bool reflectionProbeGenerate) {
  uint64_t size = useFastFile ? 0xA00000 : 0xA000000;
  if (reflectionProbeGenerate) size = 0x12C00000;
  return size;
}

void Hunk_Init() {
  if (com_hooks.fileSystemLoadStack() != 0)
    Com_Error(ERR_FATAL, "\x15Hunk initialization failed. File system load stack not zero");
  // Runs before the size is chosen because that choice reads r_reflectionProbeGenerate.
  com_hooks.registerReflectionProbeDvars();
  const uint64_t size =
      Hunk_SizeFor(Dvar_GetBoolByName("useFastFile"), Dvar_GetBoolByName("r_reflectionProbeGenerate"));
  // Reserved once; a later start with other settings (tests, a restart) replaces the reservation.
  if (g_hunk.base && g_hunk.size != size) {
    Mem_Release(g_hunk.base, g_hunk.size);
    g_hunk.base = nullptr;
  }
  if (!g_hunk.base) {
    g_hunk.base = static_cast<uint8_t *>(Mem_Reserve(size));
    if (!g_hunk.base) Sys_OutOfMemError(__FILE_NAME__, __LINE__);
    g_hunk.size = size;
    g_hunk.lowCommitted = g_hunk.highCommitted = 0;
  }
  // All four marks go to zero before Hunk_ClearFileData, which derives its range from the
  // permanent marks and so covers the entire hunk here.
  g_hunk.lowPermanent = g_hunk.lowTemp = g_hunk.highPermanent = g_hunk.highTemp = 0;
  Hunk_ClearFileData();
  Mem_Decommit(g_hunk.base, g_hunk.size);
  g_hunk.lowCommitted = g_hunk.highCommitted = 0;
  // Hunk_Init may run again, so a command that is already known is not added a second time with
  // the same static record.
  if (!Cmd_FindCommand("meminfo")) Cmd_AddCommand("meminfo", Com_Meminfo_f, &g_meminfoCmd);
  if (!Cmd_FindCommand("pmeminfo")) Cmd_AddCommand("pmeminfo", Com_PMeminfo_f, &g_pmeminfoCmd);
}

// Tests the address range only: free space inside the reservation counts as on the hunk, while the
// byte just past the end does not. Without a reservation the answer is false.
bool Hunk_DataOnHunk(const void *data) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  return g_hunk.base && p >= g_hunk.base && p < g_hunk.base + g_hunk.size;
}

void Hunk_Clear() {
  if (!g_hunk.base) return;
  g_hunk.lowPermanent = g_hunk.lowTemp = g_hunk.highPermanent = g_hunk.highTemp = 0;
  // Must come after the marks are zeroed, so that records in permanent memory are dropped too, and
  // before the decommit, because the records themselves live in these pages.
  Hunk_ClearFileData();
  Mem_Decommit(g_hunk.base, g_hunk.size);
  g_hunk.lowCommitted = g_hunk.highCommitted = 0;
}

// Allocates downwards from the permanent mark, so any high temporary memory is given up and may be
// overwritten. Alignment applies to the distance from the top: with highPermanent 100, size 50 and
// alignment 16, 150 becomes 160, the block starts 160 bytes below the top and the 10 spare bytes
// follow it.
void *Hunk_AllocAlign(int size, int alignment) {
  Hunk_RequireInit("Hunk_AllocAlign");
  const uint64_t bytes = RequestSize(size);
  const uint64_t newHigh = Mem_RoundUp(g_hunk.highPermanent + bytes, RequestAlignment(alignment));
  // Exact contact between the two sides is allowed. The sums are 64-bit, so even the largest int
  // request cannot wrap past this test.
  if (newHigh + g_hunk.lowTemp > g_hunk.size || Fault_Hit(FAULT_HUNK_ALLOC)) {
    Com_Error(ERR_DROP, "Hunk_AllocAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
              AsMB(g_hunk.size), AsMB(g_hunk.lowTemp), AsMB(newHigh));
  }
  const uint64_t oldHighTemp = g_hunk.highTemp;
  g_hunk.highPermanent = g_hunk.highTemp = newHigh;
  Hunk_CommitHigh(newHigh);
  // A former temporary mark may have reached further down than the new permanent one; the pages
  // between them are no longer needed.
  if (oldHighTemp > newHigh) Hunk_DecommitHigh(newHigh);
  uint8_t *block = g_hunk.base + g_hunk.size - newHigh;
  // The space may hold leftovers of temporary memory, so it is zeroed explicitly.
  memset(block, 0, bytes);
  return block;
}

// Permanent low memory goes above any temporary low memory still in use, so that a block read
// into temporary memory survives a permanent allocation made while it is alive.
void *Hunk_AllocLowAlign(int size, int alignment) {
  Hunk_RequireInit("Hunk_AllocLowAlign");
  const uint64_t bytes = RequestSize(size);
  // With lowTemp at 1000, a request for 100 bytes aligned to 32 starts at 1024 and moves both low
  // marks to 1124. Temporary blocks below that point are now beneath permanent memory and their
  // space can no longer be reclaimed one by one.
  const uint64_t offset = Mem_RoundUp(g_hunk.lowTemp, RequestAlignment(alignment));
  const uint64_t newLow = offset + bytes;
  if (newLow + g_hunk.highTemp > g_hunk.size || Fault_Hit(FAULT_HUNK_ALLOC)) {
    Com_Error(ERR_DROP, "Hunk_AllocLowAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
              AsMB(g_hunk.size), AsMB(newLow), AsMB(g_hunk.highTemp));
  }
  g_hunk.lowPermanent = g_hunk.lowTemp = newLow;
  Hunk_CommitLow(newLow);
  uint8_t *block = g_hunk.base + offset;
  memset(block, 0, bytes);
  return block;
}

// Blocks form a stack and are not zeroed. With lowTemp at 100, a 20-byte request puts its header
// at 112 and its data at 128, and raises the mark to 148.
void *Hunk_AllocateTempMemory(int size) {
  if (!g_hunk.base) return Z_Malloc(size);
  const uint64_t bytes = RequestSize(size);
  const uint64_t offset = Mem_RoundUp(g_hunk.lowTemp, 16);
  const uint64_t newLow = offset + sizeof(hunk_temp_header_t) + bytes;
  if (newLow + g_hunk.highTemp > g_hunk.size || Fault_Hit(FAULT_HUNK_ALLOC)) {
    Com_Error(ERR_DROP,
              "Hunk_AllocateTempMemory: failed on %i bytes (total %i MB, low %i MB, high %i MB), needs %i more hunk "
              "bytes",
              static_cast<int>(bytes + sizeof(hunk_temp_header_t)), AsMB(g_hunk.size), AsMB(newLow),
              AsMB(g_hunk.highTemp), static_cast<int>(newLow + g_hunk.highTemp - g_hunk.size));
  }
  Hunk_CommitLow(newLow);
  hunk_temp_header_t *header = reinterpret_cast<hunk_temp_header_t *>(g_hunk.base + offset);
  header->magic = HUNK_TEMP_MAGIC;
  // Measured from the old mark, not from the header, so that freeing the block also takes back the
  // alignment gap: 148 - 48 returns to 100 in the example above.
  header->size = static_cast<uint32_t>(newLow - g_hunk.lowTemp);
  header->end = static_cast<uint32_t>(newLow);
  header->reserved = 0;
  g_hunk.lowTemp = newLow;
  return header + 1;
}

// Blocks above the permanent mark must be freed newest first. A buffer obtained before Hunk_Init
// came from the heap and must also be freed before it, since afterwards its address fails the
// range check.
void Hunk_FreeTempMemory(void *buf) {
  if (!g_hunk.base) {
    free(buf);
    return;
  }
  // Only a pointer inside the live low temporary range can carry a header worth reading.
  const uint8_t *data = static_cast<const uint8_t *>(buf);
  // The upper bound is inclusive because a zero-byte block's data pointer equals the mark itself.
  const bool inRange = data >= g_hunk.base + sizeof(hunk_temp_header_t) && data <= g_hunk.base + g_hunk.lowTemp &&
                       (data - g_hunk.base) % 16 == 0;
  hunk_temp_header_t *header = inRange ? reinterpret_cast<hunk_temp_header_t *>(buf) - 1 : nullptr;
  if (!header || header->magic != HUNK_TEMP_MAGIC) Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
  if (header->end != g_hunk.lowTemp) {
    // A block under permanent memory stays where it is until the hunk is cleared.
    if (header->end <= g_hunk.lowPermanent) {
      header->magic = HUNK_TEMP_FREED_MAGIC;
      return;
    }
    Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: not the newest temporary block");
  }
  header->magic = HUNK_TEMP_FREED_MAGIC;
  const uint64_t lowered = g_hunk.lowTemp - header->size;
  // A zero-byte permanent allocation with alignment 1 can raise lowPermanent to this block's end
  // without moving lowTemp. The block then still looks like the newest, and the clamp keeps the
  // mark from dropping below permanent memory.
  g_hunk.lowTemp = lowered > g_hunk.lowPermanent ? lowered : g_hunk.lowPermanent;
  Hunk_DecommitLow(g_hunk.lowTemp);
}

// Discards all low temporary blocks above the permanent mark at once, without visiting their
// headers; none of them may be passed to Hunk_FreeTempMemory afterwards.
void Hunk_ClearTempMemory() {
  if (!g_hunk.base) return;
  g_hunk.lowTemp = g_hunk.lowPermanent;
  Hunk_DecommitLow(g_hunk.lowTemp);
}

// These blocks have no header and cannot be freed singly: they go together in
// Hunk_ClearTempMemoryHigh or with the next Hunk_AllocAlign. The contents are not zeroed, and
// unlike the low variant there is no heap fallback.
void *Hunk_AllocateTempMemoryHigh(int size) {
  Hunk_RequireInit("Hunk_AllocateTempMemoryHigh");
  const uint64_t newHigh = Mem_RoundUp(g_hunk.highTemp + RequestSize(size), 16);
  if (newHigh + g_hunk.lowTemp > g_hunk.size || Fault_Hit(FAULT_HUNK_ALLOC)) {
    Com_Error(ERR_DROP, "Hunk_AllocateTempMemoryHigh: failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
              AsMB(g_hunk.size), AsMB(g_hunk.lowTemp), AsMB(newHigh));
  }
  Hunk_CommitHigh(newHigh);
  g_hunk.highTemp = newHigh;
  return g_hunk.base + g_hunk.size - newHigh;
}

void Hunk_ClearTempMemoryHigh() {
  if (!g_hunk.base) return;
  g_hunk.highTemp = g_hunk.highPermanent;
  Hunk_DecommitHigh(g_hunk.highTemp);
}

// Moves no mark, so everything allocated on either side stays in place.
void Hunk_ReleaseIdlePages() {
  if (!g_hunk.base) return;
  Hunk_DecommitLow(g_hunk.lowTemp);
  Hunk_DecommitHigh(g_hunk.highTemp);
}

// ---- User hunks -------------------------------------------------------------------------------------------

hunk_user_t *Hunk_UserCreateAt(size_t reserveSize, const char *name, bool fatalWhenFull, bool flag1, bool flag2,
                               int tag, const char *fileName, int line) {
  // A block spans at least one page, and only its first page is committed here; Hunk_UserAlloc
  // commits the rest as the position advances.
  const size_t size = Mem_RoundUp(reserveSize < MEM_PAGE_SIZE ? MEM_PAGE_SIZE : reserveSize, MEM_PAGE_SIZE);
  void *address = Mem_Reserve(size);
  if (!address || !Mem_Commit(address, MEM_PAGE_SIZE)) {
    Mem_Release(address, size);
    Sys_OutOfMemError(fileName, line);
  }
  hunk_user_t *hunk = static_cast<hunk_user_t *>(address);
  hunk->current = hunk;
  hunk->next = nullptr;
  hunk->reserveSize = reserveSize;
  hunk->end = static_cast<uint8_t *>(address) + size;
  hunk->pos = UserHunk_FirstPos(hunk);
  hunk->committedEnd =
      static_cast<uint8_t *>(address) + Mem_RoundUp(hunk->pos - static_cast<uint8_t *>(address), MEM_PAGE_SIZE);
  // Only the pointer is kept, and later blocks of the chain reuse it, so the text must outlive the
  // hunk.
  hunk->name = name;
  hunk->fatalWhenFull = fatalWhenFull;
  hunk->flag1 = flag1;
  hunk->flag2 = flag2;
  hunk->tag = tag;
  return hunk;
}

hunk_user_t *Hunk_UserCreate(size_t reserveSize, const char *name, bool fatalWhenFull, bool flag1, bool flag2,
                             int tag) {
  return Hunk_UserCreateAt(reserveSize, name, fatalWhenFull, flag1, flag2, tag, __FILE_NAME__, __LINE__);
}

// Takes the first block of the chain, whose current field leads to the block being filled. The
// returned memory stays valid until the whole hunk is destroyed or, for the debug hunk, reset.
void *Hunk_UserAlloc(hunk_user_t *hunk, size_t size, size_t alignment) {
  // Bounded so that no rounding or block size below can wrap.
  if (alignment > USER_HUNK_MAX_ALIGNMENT) Com_Error(ERR_FATAL, "Hunk_UserAlloc: alignment %zu too large", alignment);
  if (size > SIZE_MAX / 4) Sys_OutOfMemError(__FILE_NAME__, __LINE__);
  const uint64_t align = alignment ? alignment : 1;
  hunk_user_t *block = hunk->current;
  // The address itself is rounded, not the offset in the block, because an alignment may be larger
  // than that of the block's start.
  uint64_t offset = Mem_RoundUp(reinterpret_cast<uintptr_t>(block->pos), align);
  // The position is compared with the end first, so the subtraction cannot wrap. A fresh block has
  // room for header, alignment and size, so the loop body runs at most once; the tail of the old
  // block stays unused.
  while (offset > reinterpret_cast<uintptr_t>(block->end) || size > reinterpret_cast<uintptr_t>(block->end) - offset) {
    if (hunk->fatalWhenFull) Com_Error(ERR_FATAL, "Hunk_UserAlloc: out of memory");
    // A request larger than a block gets a block sized to fit it.
    uint64_t reserve = hunk->reserveSize;
    const uint64_t fit = Mem_RoundUp(sizeof(hunk_user_t), 32) + align + size;
    if (fit > reserve) reserve = Mem_RoundUp(fit, MEM_PAGE_SIZE);
    hunk_user_t *fresh = Hunk_UserCreateAt(static_cast<size_t>(reserve), hunk->name, false, hunk->flag1, hunk->flag2,
                                           hunk->tag, __FILE_NAME__, __LINE__);
    // An oversized block would otherwise record its own larger size; the chain keeps the usual
    // one.
    fresh->reserveSize = hunk->reserveSize;
    block->next = fresh;
    hunk->current = fresh;
    block = fresh;
    offset = Mem_RoundUp(reinterpret_cast<uintptr_t>(block->pos), align);
  }
  block->pos = reinterpret_cast<uint8_t *>(offset + size);
  if (block->pos > block->committedEnd) {
    // Up to the next page boundary after the position, but never past the block.
    uint8_t *blockStart = reinterpret_cast<uint8_t *>(block);
    // If pages were 4096 bytes, a position of 5000 would commit up to 8192, and one of exactly
    // 8192 would commit up to 12288. That extra page may lie past the block, hence the clamp
    // below.
    uint64_t committed = Mem_RoundDown(block->pos - blockStart, MEM_PAGE_SIZE) + MEM_PAGE_SIZE;
    const uint64_t blockSize = block->end - blockStart;
    if (committed > blockSize) committed = blockSize;
    if (!Mem_Commit(block->committedEnd, blockStart + committed - block->committedEnd))
      Sys_OutOfMemError(__FILE_NAME__, __LINE__);
    block->committedEnd = blockStart + committed;
  }
  return reinterpret_cast<void *>(offset);
}

void Hunk_UserDestroy(hunk_user_t *hunk) {
  if (!hunk) return;
  // The chain hangs off the first block's header, so that block has to go last.
  UserHunk_ReleaseFollowingBlocks(hunk);
  UserHunk_ReleaseBlock(hunk);
}

char *Hunk_CopyString(const char *text, hunk_user_t *hunk) {
  const size_t length = strlen(text) + 1;
  // Alignment 1 packs strings without gaps; the length includes the terminator.
  char *copy = static_cast<char *>(Hunk_UserAlloc(hunk, length, 1));
  memcpy(copy, text, length);
  return copy;
}

void Hunk_InitDebugMemory() {
  // Reserves 32 MB once and ignores further calls. As it is not fatal when full, the hunk grows by
  // further blocks instead.
  if (!g_debugUser) g_debugUser = Hunk_UserCreate(0x2000000, "Hunk_InitDebugMemory", false, true, false, 0);
}

void Hunk_ResetDebugMemory() {
  hunk_user_t *hunk = g_debugUser;
  if (!hunk) return;
  UserHunk_ReleaseFollowingBlocks(hunk);
  hunk->next = nullptr;
  hunk->current = hunk;
  uint8_t *firstPageEnd = reinterpret_cast<uint8_t *>(hunk) + MEM_PAGE_SIZE;
  // The first page stays committed because it holds the hunk's own header; its remaining bytes are
  // cleared by hand below.
  if (hunk->committedEnd > firstPageEnd) Mem_Decommit(firstPageEnd, hunk->committedEnd - firstPageEnd);
  hunk->committedEnd = firstPageEnd;
  hunk->pos = UserHunk_FirstPos(hunk);
  memset(hunk->pos, 0, firstPageEnd - hunk->pos);
}

void Hunk_ShutdownDebugMemory() {
  Hunk_UserDestroy(g_debugUser);
  // Cleared so that a later Hunk_InitDebugMemory creates a new hunk; destroying a null one does
  // nothing.
  g_debugUser = nullptr;
}

// ---- File data ----------------------------------------------------------------------------------------------

void *Hunk_FindFileData(const char *name, int type) {
  for (file_data_t *record = g_fileDataBuckets[FS_HashFileName(name, FILE_DATA_BUCKETS)]; record;
       record = record->next) {
    if (record->type == type && !strcasecmp(record->name, name)) return record->data;
  }
  return nullptr;
}

const char *Hunk_AddFileData(const char *name, int type, void *data, hunk_file_data_alloc_t alloc) {
  const size_t length = strlen(name);
  // Callers' allocators may align to less than a pointer: the record is placed aligned inside.
  constexpr size_t slack = alignof(file_data_t) - 1;
  // On a 64-bit build the name starts at offset 17 and the slack is 7, so a two-letter name asks
  // for 17 + 2 + 1 + 7 = 27 bytes, enough wherever the aligned record starts.
  void *storage = alloc(static_cast<int>(offsetof(file_data_t, name) + length + 1 + slack));
  file_data_t *record =
      reinterpret_cast<file_data_t *>(Mem_RoundUp(reinterpret_cast<uintptr_t>(storage), alignof(file_data_t)));
  record->data = data;
  record->type = static_cast<uint8_t>(type);
  memcpy(record->name, name, length + 1);
  file_data_t *&head = g_fileDataBuckets[FS_HashFileName(name, FILE_DATA_BUCKETS)];
  // Duplicates are not looked for: a new record goes to the front and hides an older one of the
  // same name and type from Hunk_FindFileData.
  record->next = head;
  head = record;
  return record->name;
}

// Replaces the data of the newest matching FILE_DATA_XMODEL record; the old data is not released,
// and an unknown name changes nothing.
void Hunk_SetFileData(const char *name, void *data) {
  for (file_data_t *record = g_fileDataBuckets[FS_HashFileName(name, FILE_DATA_BUCKETS)]; record;
       record = record->next) {
    if (record->type == FILE_DATA_XMODEL && !strcasecmp(record->name, name)) {
      record->data = data;
      return;
    }
  }
}

void Hunk_EnumFileData(int type, hunk_file_data_callback_t callback, void *userData) {
  switch (type) {
    case FILE_DATA_XMODEL:
      for (file_data_t *head : g_fileDataBuckets) {
        for (file_data_t *record = head; record; record = record->next) {
          // The link is read after the callback returns, so the callback must not drop or
          // overwrite the record it was given.
          if (record->type == FILE_DATA_XMODEL) callback(record->data, userData);
        }
      }
      break;
    case FILE_DATA_MATERIAL:
      com_hooks.enumMaterials(callback, userData);
      break;
    case FILE_DATA_TECHSET:
      com_hooks.enumTechsets(callback, userData);
      break;
    case FILE_DATA_IMAGE:
      com_hooks.enumImages(callback, userData);
      break;
    default:
      break;
  }
}

void Hunk_ClearFileData() {
  if (!g_hunk.base) return;
  // Covers all that lies between the two permanent marks, so records in permanent memory survive
  // unless the caller lowered the marks first, as Hunk_Clear does. Records stored outside the hunk
  // are not affected.
  Hunk_ClearFileDataRange(g_hunk.base + g_hunk.lowPermanent, g_hunk.base + g_hunk.size - g_hunk.highPermanent);
}

// ---- Small operations ----------------------------------------------------------------------------------------

void Com_TouchMemory() {
  const int start = Sys_Milliseconds();
  uint32_t sum = 0;
  if (g_hunk.base) {
    // The volatile reads, together with the printed sum, keep the compiler from dropping loops
    // whose only purpose is to touch the permanent pages.
    const volatile uint8_t *base = g_hunk.base;
    for (uint64_t offset = 0; offset + 4 <= g_hunk.lowPermanent; offset += 256)
      sum += *reinterpret_cast<const volatile uint32_t *>(base + offset);
    // The high permanent mark may be unaligned, so the start is rounded up for 4-byte reads: an
    // offset of 699 becomes 700.
    for (uint64_t offset = Mem_RoundUp(g_hunk.size - g_hunk.highPermanent, 4); offset + 4 <= g_hunk.size; offset += 256)
      sum += *reinterpret_cast<const volatile uint32_t *>(base + offset);
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "Com_TouchMemory: %i msec. Using sum: %d\n", Sys_Milliseconds() - start,
             static_cast<int>(sum));
}
