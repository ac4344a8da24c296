// The streamed header check and the pack-index check and search over fuzzed bytes: the first byte
// picks the form (a header region validated as a looping or a one-shot stream with a file length
// from the input, or a pack index: a 20-byte header, then 12-byte entries, searched for hashes the
// input names); the rest is the data.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fixtures/core_setup.h"
#include "sound/snd_local.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > (1 << 20)) return 0;
  const int pick = data[0] % 2;
  if (pick == 0) {
    uint32_t length;
    memcpy(&length, data + 1, sizeof(length));
    std::vector<uint8_t> header(data + 5, data + size);
    header.resize(SND_STREAM_HEADER_SIZE);
    static snd_stream_header_record_t record;
    record = snd_stream_header_record_t{};
    record.looping = length & 1;
    SND_ValidateStreamHeader(header.data(), &record, "fuzz.wav", length);
    // A valid header's data end is where the data starts plus its size.
    if (record.headerValid && !record.error &&
        record.dataEnd != SND_StreamPrivField(record, 28) + static_cast<uint32_t>(SND_STREAM_HEADER_SIZE))
      __builtin_trap();
    return 0;
  }
  if (size < 21) return 0;
  pack_index_t index{};
  index.name = "fuzz.pak";
  memcpy(index.header, data + 1, sizeof(index.header));
  // The entries that are there; an index claiming more is one the loader would not have made.
  const size_t available = (size - 21) / sizeof(pack_index_entry_t);
  std::vector<pack_index_entry_t> entries(available);
  if (available) memcpy(entries.data(), data + 21, available * sizeof(pack_index_entry_t));
  uint32_t count = SND_ReadU32(index.header + 8);
  if (count > available) return 0;
  index.entries = entries.empty() ? nullptr : entries.data();
  if (!SND_IsPackIndexSound(&index)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const pack_index_entry_t *found = SND_SearchPackIndex(&index, entries[i].hash);
    if (!found || found->hash != entries[i].hash) __builtin_trap();
  }
  const pack_index_entry_t *none = SND_SearchPackIndex(&index, count ? entries[0].hash - 1 : 7);
  if (none && none->hash != (count ? entries[0].hash - 1 : 7)) __builtin_trap();
  return 0;
}
