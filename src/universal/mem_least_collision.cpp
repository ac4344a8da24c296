// Least forms of the temporary high hunk, user hunks and CRC-32 for the map loaders; the memory
// work replaces this file with the real hunk.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "universal/com_error.h"
#include "universal/mem.h"

namespace {
// Sole record of the blocks handed out since the last clear, which is how the clear finds them.
std::vector<void *> g_tempHigh;
}  // namespace

void *Hunk_AllocateTempMemoryHigh(int size) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
  void *block = aligned_alloc(16, (static_cast<size_t>(size) + 15) & ~size_t{15});
  if (!block) Sys_OutOfMemError(__FILE__, __LINE__);
  g_tempHigh.push_back(block);
  return block;
}

// Frees every temporary block at once, so pointers obtained before the call must no longer be
// used.
void Hunk_ClearTempMemoryHigh() {
  for (void *block : g_tempHigh) free(block);
  g_tempHigh.clear();
}

// The header is a heap block of its own, apart from the storage at base; used is an offset into
// that storage.
struct hunk_user_t {
  size_t reserve;
  size_t used;
  bool fixed;
  char *base;
  hunk_user_t *next;
  const char *name;
};

// Both the header and the storage come from calloc, so next starts null and freshly allocated
// arena memory reads as zero.
hunk_user_t *Hunk_UserCreate(int maxSize, const char *name, bool fixed, bool, bool, int) {
  hunk_user_t *user = static_cast<hunk_user_t *>(calloc(1, sizeof(hunk_user_t)));
  if (!user) Sys_OutOfMemError(__FILE__, __LINE__);
  user->reserve = static_cast<size_t>(maxSize);
  user->fixed = fixed;
  user->name = name;
  user->base = static_cast<char *>(calloc(1, user->reserve));
  if (!user->base) Sys_OutOfMemError(__FILE__, __LINE__);
  user->used = 64;  // the header's place in the real arena
  return user;
}

// Allocates from the last block in the chain only; space left in earlier blocks is not tried
// again.
void *Hunk_UserAlloc(hunk_user_t *user, int size, int alignment) {
  hunk_user_t *block = user;
  while (block->next) block = block->next;
  // Rounding by mask needs a power-of-two alignment: used 70 with alignment 16 gives offset 80.
  size_t offset = (block->used + alignment - 1) & ~static_cast<size_t>(alignment - 1);
  if (offset + static_cast<size_t>(size) > block->reserve) {
    if (user->fixed) Com_Error(ERR_FATAL, "Hunk_UserAlloc: out of memory");
    // The chained block's own fixed value has no effect, because the test above reads it from the
    // first block.
    hunk_user_t *next = Hunk_UserCreate(static_cast<int>(user->reserve), user->name, false, false, false, 0);
    block->next = next;
    block = next;
    offset = (block->used + alignment - 1) & ~static_cast<size_t>(alignment - 1);
  }
  block->used = offset + static_cast<size_t>(size);
  return block->base + offset;
}

void Hunk_UserDestroy(hunk_user_t *user) {
  while (user) {
    // The link lives in the header about to be freed, so it is read first. A null arena skips the
    // loop.
    hunk_user_t *next = user->next;
    free(user->base);
    free(user);
    user = next;
  }
}

char *Hunk_CopyString(hunk_user_t *user, const char *text) {
  const size_t len = strlen(text) + 1;
  char *copy = static_cast<char *>(Hunk_UserAlloc(user, static_cast<int>(len), 1));
  memcpy(copy, text, len);
  return copy;
}

uint32_t Com_Crc32(uint32_t crc, const void *data, size_t length) {
  // zlib's CRC-32 is the same reflected CRC of polynomial 0xEDB88320.
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef *>(data), static_cast<uInt>(length)));
}
