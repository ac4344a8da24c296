// Feeds arbitrary bytes to the zone loader as a fast file: it must end in success or a level-1
// error, never a crash, a hang or an endless wait.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialized = [] {
    Sys_InitMainThread();
    Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    DB_InitXAssets();
    return true;
  }();
  (void)initialized;
  static const std::string path = "/tmp/vk_zone_fuzz_" + std::to_string(getpid()) + ".ff";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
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
  }
  PMem_EndAlloc(g_zones[slot].name, 0);
  Sys_LockWrite(&g_dbHashLock);
  DB_UnloadXAssetsForZone(slot, false);
  Sys_UnlockWrite(&g_dbHashLock);
  PMem_Free(g_zones[slot].name, 0);
  return 0;
}
