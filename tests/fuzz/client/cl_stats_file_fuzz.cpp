// The stats file's reader: an input is either a file image as read from disk (it must be refused
// unless it is a sealed image, and an image that passes reseals to the same bytes), or the body of a
// record and game folder that are sealed here and must read back whole.
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/cl_stats.h"
#include "fixtures/core_setup.h"
#include "universal/universal_public.h"

namespace {

uint32_t Little32(const uint8_t *in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void CheckRawImage(const uint8_t *data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  const char *folders[] = {"", "mods/x"};
  for (const char *folder : folders) {
    std::vector<uint8_t> copy = image;
    if (!CL_VerifyStatsFile(copy.data(), static_cast<int>(copy.size()), folder)) {
      // A refused image is left as it was.
      if (copy != image) __builtin_trap();
      continue;
    }
    if (size != static_cast<size_t>(STATS_FILE_BYTES)) __builtin_trap();
    std::vector<uint8_t> resealed = copy;
    Com_StatsSealAtTime(resealed.data(), Little32(image.data() + 4));
    if (resealed != image) __builtin_trap();
  }
}

void CheckSealedBody(const uint8_t *data, size_t size) {
  uint8_t record[STATS_RECORD_BYTES] = {};
  memcpy(record, data, size < sizeof(record) ? size : sizeof(record));
  char folder[STATS_FILE_FOLDER_BYTES] = {};
  if (size > sizeof(record)) {
    const size_t rest = size - sizeof(record);
    memcpy(folder, data + sizeof(record), rest < sizeof(folder) - 1 ? rest : sizeof(folder) - 1);
  }
  std::vector<uint8_t> image(STATS_FILE_BYTES);
  CL_BuildStatsFile(image.data(), record, folder);
  if (!CL_VerifyStatsFile(image.data(), STATS_FILE_BYTES, folder)) __builtin_trap();
  if (memcmp(image.data() + STATS_FILE_RECORD_OFFSET, record, sizeof(record)) != 0) __builtin_trap();
  // One changed byte anywhere after the header is refused.
  const size_t at = 8 + (size ? data[0] * 33u + size : 0) % (STATS_FILE_BYTES - 8);
  std::vector<uint8_t> sealed(STATS_FILE_BYTES);
  CL_BuildStatsFile(sealed.data(), record, folder);
  sealed[at] ^= 0x01;
  if (CL_VerifyStatsFile(sealed.data(), STATS_FILE_BYTES, folder)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  Com_StatsSealRegisterDvars();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size && (data[0] & 1)) CheckSealedBody(data + 1, size - 1);
  else CheckRawImage(data, size);
  return 0;
}
