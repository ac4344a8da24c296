// Fault sweeps over the fast-file loader: every stream read and every block allocation of a zone
// is made to fail in turn; each ends in the zone's drop error and the zone then loads again.
#include <random>

#include "database/db_fixture.h"
#include "fixtures/fault_fixture.h"

using faultfix::outcome_t;
using zonewriter::ZoneWriter;

namespace {

// A zone of several assets, one of them large and incompressible so that the file takes
// several stream reads.
std::vector<uint8_t> FaultZone() {
  ZoneWriter w;
  w.AddScriptString("tag_origin");
  w.AddLocalize("FAULT_TEXT", "text");
  std::mt19937 rng(7);
  std::string noise(700000, ' ');
  for (char &c : noise) c = static_cast<char>('!' + rng() % 90);
  w.AddRawFile("fault/large.raw", noise);
  w.AddRawFile("fault/small.cfg", "set a 1\n");
  return w.Build();
}

TEST_F(DatabaseTest, EveryFailedZoneReadOrAllocationIsTheZonesDropError) {
  const std::vector<uint8_t> zone = FaultZone();
  size_t pmemLow = 0, pmemHigh = 0;
  struct Case {
    const char *label;
    fault_site_t site;
    const char *message;
    int minHits;
  } cases[] = {
      {"stream read", FAULT_DB_READ, "Read error of file 'direct'", 3},
      {"block allocation", FAULT_DB_ZONE_ALLOC, "Could not allocate ", 2},
  };
  for (const Case &c : cases) {
    faultfix::sweep_t sweep;
    sweep.label = c.label;
    sweep.site = c.site;
    sweep.load = [&] {
      PMem_Init();
      pmemLow = g_physicalMemory.prim[PHYS_ALLOC_LOW].pos;
      pmemHigh = g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos;
      const std::string error = LoadDirect(zone);
      if (!error.empty()) Com_Error(ERR_DROP, "%s", error.c_str());
      const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "fault/large.raw", false, 0).rawfile;
      ASSERT_TRUE(raw);
      EXPECT_EQ(raw->len, 700000);
    };
    sweep.unload = [&] { UnloadDirect(); };
    sweep.checkFailure = [&](int n, const outcome_t &failure) {
      EXPECT_EQ(failure.level, ERR_DROP);
      EXPECT_EQ(failure.message.rfind(c.message, 0), 0u) << c.label << " hit " << n << ": " << failure.message;
      EXPECT_NE(failure.message.find("direct"), std::string::npos) << failure.message;
      EXPECT_FALSE(PMem_IsAllocOpen("direct")) << c.label << " hit " << n;
    };
    sweep.checkClean = [&](int n) {
      // Nothing of the zone stays registered, and its memory went back to the stack.
      EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "fault/large.raw", false, 0).data, nullptr)
          << c.label << " hit " << n;
      EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "FAULT_TEXT", false, 0).data, nullptr)
          << c.label << " hit " << n;
      EXPECT_EQ(g_physicalMemory.prim[PHYS_ALLOC_LOW].pos, pmemLow) << c.label << " hit " << n;
      EXPECT_EQ(g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos, pmemHigh) << c.label << " hit " << n;
    };
    EXPECT_GE(faultfix::Sweep(sweep), c.minHits) << c.label;
  }
}

}  // namespace
