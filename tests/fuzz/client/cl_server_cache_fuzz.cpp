// The server cache file's reader: each input is laid over a well-formed file image (a header with
// the right version and block size, records of listed servers), so that most inputs pass the
// header and reach the records' fields; the lists it leaves must stay within their arrays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "universal/universal_public.h"

namespace {

std::vector<uint8_t> g_image;

void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  g_image.resize(static_cast<size_t>(SERVER_CACHE_BYTES));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::fill(g_image.begin(), g_image.end(), 0);
  uint8_t *p = g_image.data();
  Put32(p, SERVER_CACHE_VERSION);
  Put32(p + 12, SERVER_CACHE_BLOCKS);
  // The input: its first bytes pick where it lands (header, an internet record, a favourite),
  // the rest is copied there.
  if (size < 3) return 0;
  const size_t slot = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) % 20128;
  const size_t at = data[2] & 1 ? 0 : 16 + slot * SERVER_CACHE_RECORD;
  const size_t n = std::min(size - 3, g_image.size() - at);
  memcpy(p + at, data + 3, n);
  const int length = (data[2] & 2) ? static_cast<int>(g_image.size()) - static_cast<int>(data[2] >> 2)
                                   : static_cast<int>(g_image.size());
  if (CL_DecodeServerCache(p, length)) {
    if (CL_GetServerCountForSource(AS_GLOBAL) > MAX_GLOBAL_SERVERS ||
        CL_GetServerCountForSource(AS_FAVORITES) > MAX_OTHER_SERVERS)
      abort();
    char info[MAX_INFO_STRING];
    for (int i = 0; i < CL_GetServerCountForSource(AS_GLOBAL) && i < 64; ++i)
      CL_GetServerInfoString(AS_GLOBAL, i, info, sizeof(info));
    for (int i = 0; i < MAX_OTHER_SERVERS; ++i) CL_GetServerInfoString(AS_FAVORITES, i, info, sizeof(info));
  }
  return 0;
}
