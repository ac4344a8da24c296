// Light-grid log files from any bytes: the load keeps whole records only, each point once, and
// writes back exactly the points it holds.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

#include "gfx/r_light_grid_log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  R_LightGridLog_Free();
  const uint32_t read = R_LightGridLog_LoadBytes(data, size);
  if (size % 6 != 0 && read != 0) abort();
  std::set<std::tuple<int, int, int>> expected;
  for (uint32_t i = 0; i < read; ++i) {
    const uint8_t *p = data + 6 * i;
    expected.insert({p[0] | (p[1] << 8), p[2] | (p[3] << 8), p[4] | (p[5] << 8)});
  }
  if (R_LightGridLog_Count() != expected.size()) abort();
  const std::vector<uint8_t> out = R_LightGridLog_Bytes();
  if (out.size() != 6 * expected.size()) abort();
  for (size_t i = 0; i < out.size(); i += 6)
    if (!expected.count({out[i] | (out[i + 1] << 8), out[i + 2] | (out[i + 3] << 8), out[i + 4] | (out[i + 5] << 8)}))
      abort();
  return 0;
}
