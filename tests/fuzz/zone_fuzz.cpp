// Feeds arbitrary bytes to the zone loader: it must end in success or a level-1 error, never a
// crash, a hang or an endless wait. An input whose first byte is even is the whole file; one whose
// first byte is odd is the inflated content, which the target wraps in a valid container so that
// the fuzzer reaches the stream walk behind zlib.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialized = [] {
    Sys_InitMainThread();
    Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    DB_InitXAssets();
    return true;
  }();
  (void)initialized;
  static const std::string path = "/tmp/vk_zone_fuzz_" + std::to_string(getpid()) + ".ff";
  std::vector<uint8_t> file;
  if (size && (data[0] & 1)) {
    file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
    const std::vector<uint8_t> stream = zonewriter::Deflate(std::vector<uint8_t>(data + 1, data + size), 1);
    file.insert(file.end(), stream.begin(), stream.end());
  } else {
    file.assign(data, data + size);
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  size = file.size();
  const int slot = 1;
  snprintf(g_zones[slot].name, sizeof(g_zones[slot].name), "fuzz");
  g_zoneIndex = slot;
  g_isSyncLoad = true;
  xzone_memory_t mem{};
  PMem_BeginAlloc(g_zones[slot].name, 0);
  try {
    DB_SetLoadStream(open(path.c_str(), O_RDONLY), g_zones[slot].name, &mem, 0, static_cast<int>(size));
    DB_LoadXFile();
  } catch (const com_error_exception_t &) {
    DB_CloseXFile();
    Com_ResetErrorState();
  }
  PMem_EndAlloc(g_zones[slot].name, 0);
  Sys_LockWrite(&g_dbHashLock);
  DB_UnloadXAssetsForZone(slot, false);
  DB_SweepUnreferencedAssets();  // releases the zone's script strings
  Sys_UnlockWrite(&g_dbHashLock);
  PMem_Free(g_zones[slot].name, 0);
  return 0;
}
