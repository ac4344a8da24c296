// Least form of the stream memory: the buffers are reserved at start-up so that zones loaded later on
// the same stack sit below them; the streaming work that reads into them comes later.
#include "sound/snd_local.h"

namespace {
snd_stream_memory_t g_streamMemory;
const uint8_t *g_streamMemoryBlock;
}  // namespace

void SND_InitStreamMemory() {
  PMem_Init();
  // Once per process: a second start-up (a sound restart) keeps the buffers it has.
  if (g_streamMemory.windows && g_streamMemoryBlock == g_physicalMemory.buf) return;
  // Each size is rounded up to its alignment; the worst case of the alignments counts too, so the
  // check never passes a request that PMem_Alloc would refuse.
  const size_t records = (SND_STREAM_RECORD_BYTES + 127) / 128 * 128;
  const size_t windowRecords = (SND_STREAM_WINDOW_RECORD_BYTES + 127) / 128 * 128;
  const size_t need = SND_STREAM_WINDOW_BYTES + 4095 + records + 127 + windowRecords + 127;
  const size_t high = g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos, low = g_physicalMemory.prim[PHYS_ALLOC_LOW].pos;
  if (high < low || high - low < need) Sys_OutOfMemError("universal\\physicalmemory", 1000);
  g_streamMemory.windows = static_cast<uint8_t *>(PMem_Alloc(SND_STREAM_WINDOW_BYTES, 4096, PHYS_ALLOC_HIGH));
  g_streamMemory.streamRecords = static_cast<uint8_t *>(PMem_Alloc(records, 128, PHYS_ALLOC_HIGH));
  g_streamMemory.windowRecords =
      static_cast<uint8_t *>(PMem_Alloc(windowRecords, 128, PHYS_ALLOC_HIGH));
  g_streamMemoryBlock = g_physicalMemory.buf;
}

const snd_stream_memory_t &SND_StreamMemory() { return g_streamMemory; }
