#pragma once
// Helpers for asset-database tests: a temporary installation with zone folders, and loading a
// fast file directly on the calling thread (so its errors can be inspected).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_writer.h"

class DatabaseTest : public ::testing::Test {
 protected:
  static inline int s_tempCounter = 0;
  std::filesystem::path root;

  void SetUp() override {
    Sys_InitMainThread();
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    root = std::filesystem::temp_directory_path() /
           ("vkdb_" + std::to_string(getpid()) + "_" + std::to_string(s_tempCounter++));
    std::filesystem::create_directories(root / "zone" / "english");
    Dvar_SetStringByName("fs_basepath", root.c_str());
    Dvar_SetStringByName("fs_localAppData", (root / "appdata").c_str());
    Dvar_SetStringByName("fs_game", "");
    DB_InitXAssets();
    for (xzone_t &zone : g_zones) zone = xzone_t{};
  }

  void TearDown() override {
    DB_ShutdownXAssets();
    for (xzone_t &zone : g_zones) zone = xzone_t{};
    std::filesystem::remove_all(root);
  }

  void WriteZone(const std::string &name, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen((root / "zone" / "english" / (name + ".ff")).c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  // Loads bytes as zone `slot` on this thread; returns the error text ("" on success).
  std::string LoadDirect(const std::vector<uint8_t> &bytes, int slot = 20, const char *name = "direct",
                         int flags = 16) {
    const std::string path = (root / "direct.ff").string();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    const int fd = open(path.c_str(), O_RDONLY);
    snprintf(g_zones[slot].name, sizeof(g_zones[slot].name), "%s", name);
    g_zones[slot].flags = flags;
    g_zoneIndex = slot;
    g_isSyncLoad = true;
    directMem_.push_back(std::make_unique<xzone_memory_t>());
    // Zones of these flags sit on the high stack, the others on the low one.
    const int stack = flags == 8 || flags == 1 || flags == 32 ? 1 : 0;
    stacks_[slot] = stack;
    PMem_BeginAlloc(g_zones[slot].name, stack);
    std::string error;
    try {
      RecoveryPoint recovery;
      DB_SetLoadStream(fd, g_zones[slot].name, directMem_.back().get(), stack, static_cast<int>(bytes.size()));
      DB_LoadXFile();
    } catch (const com_error_exception_t &) {
      error = Com_GetErrorMessage();
      Com_ResetErrorState();
      DB_CloseXFile();
    }
    PMem_EndAlloc(g_zones[slot].name, stack);
    g_isSyncLoad = false;
    g_zoneIndex = 0;
    return error;
  }

  // Loads bytes that must fail as this zone's corrupt-file error, then unloads what they left.
  void ExpectCorruptZone(const std::vector<uint8_t> &bytes, const std::string &label = "") {
    const std::string error = LoadDirect(bytes);
    EXPECT_NE(error.find("Fastfile for zone 'direct' appears corrupt or unreadable"), std::string::npos)
        << label << ": " << error;
    UnloadDirect();
  }

  // Removes what LoadDirect registered for a slot.
  void UnloadDirect(int slot = 20) {
    Sys_LockWrite(&g_dbHashLock);
    DB_UnloadXAssetsForZone(slot, false);
    DB_SweepUnreferencedAssets();  // releases the zone's script strings
    Sys_UnlockWrite(&g_dbHashLock);
    PMem_Free(g_zones[slot].name, stacks_[slot]);
    g_zones[slot] = xzone_t{};
  }

 private:
  std::vector<std::unique_ptr<xzone_memory_t>> directMem_;
  int stacks_[XZONE_SLOT_COUNT] = {};
};
