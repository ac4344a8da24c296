// Fault sweeps over map loading: every read of the map file (loose or in an archive) and every
// hunk allocation of the common and collision maps is made to fail in turn.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cm_map_load.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/fault_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/map_fixture.h"

using faultfix::outcome_t;

namespace {

constexpr const char *kPacked = "maps/mp/fault_packed.d3dbsp";
constexpr const char *kLoose = "maps/mp/fault_loose.d3dbsp";

class MapFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void SetUp() override {
    const std::vector<uint8_t> image = mapwriter::BuildMap(fixtures::SmallWorld());
    const std::string bytes(image.begin(), image.end());
    // Stored: the archived map is read from the disk in several parts.
    files_.emplace(std::vector<vkfixture::ZipMember>{{kPacked, bytes, false}},
                   std::vector<std::pair<std::string, std::string>>{{kLoose, bytes}});
  }
  void TearDown() override {
    Unload();
    files_.reset();
  }
  // What the level shutdown after an error does for the maps.
  static void Unload() {
    CM_Unload();
    comWorld = com_map_t{};
    Com_CleanupBsp();
    Hunk_ClearTempMemory();
    Hunk_ClearTempMemoryHigh();
  }

  std::optional<faultfix::FaultFiles> files_;
};

TEST_F(MapFaults, EveryFailedReadOrAllocationIsAnErrorThatLeavesNoHalfMap) {
  struct Case {
    const char *label;
    fault_site_t site;
    const char *path;
    com_error_level_t level;
    std::string message;  // the start of the text
    int minHits;
  } cases[] = {
      {"archived map read", FAULT_FS_ARCHIVE_READ, kPacked, ERR_DROP, std::string("EXE_ERR_COULDNT_LOAD\x15") + kPacked,
       3},
      // A loose file's read error is fatal by the file system's own rule.
      {"loose map read", FAULT_FS_READ, kLoose, ERR_FATAL,
       "\x15"
       "FS_Read: -1 bytes read",
       1},
      {"map hunk allocation", FAULT_HUNK_ALLOC, kLoose, ERR_DROP, "Hunk_Alloc", 10},
  };
  for (const Case &c : cases) {
    faultfix::sweep_t sweep;
    sweep.label = c.label;
    sweep.site = c.site;
    sweep.load = [&c] {
      Com_LoadBsp(c.path);
      Com_LoadWorldFromBsp(c.path);
      uint32_t checksum;
      CM_LoadMap(c.path, &checksum);
      EXPECT_EQ(comWorld.inUse, 1);
      EXPECT_EQ(cm.inUse, 1);
      EXPECT_EQ(cm.numBrushes, 8);
    };
    sweep.unload = Unload;
    sweep.checkFailure = [&c](int n, const outcome_t &failure) {
      EXPECT_EQ(failure.level, c.level) << c.label << " hit " << n << ": " << failure.message;
      EXPECT_EQ(failure.message.rfind(c.message, 0), 0u) << c.label << " hit " << n << ": " << failure.message;
      EXPECT_EQ(cm.inUse, 0) << c.label << " hit " << n << ": a half-loaded map claims to be in use";
      EXPECT_EQ(vkfixture::OpenFileHandles(), "") << c.label << " hit " << n << ": left open";
      EXPECT_EQ(g_hunk.lowTemp, g_hunk.lowPermanent) << c.label << " hit " << n << ": temporary memory held";
      EXPECT_EQ(g_hunk.highTemp, g_hunk.highPermanent) << c.label << " hit " << n << ": temporary memory held";
    };
    EXPECT_GE(faultfix::Sweep(sweep), c.minHits) << c.label;
  }
}

}  // namespace
