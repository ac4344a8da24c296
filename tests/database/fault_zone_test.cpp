// Fault sweeps over the fast-file loader: every stream read and every block allocation of a zone
// is made to fail in turn; each ends in the zone's drop error and the zone then loads again.
#include <random>
#include <set>

#include "fixtures/db_fixture.h"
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
  zonewriter::StringTableDesc table;  // its cells become a native array
  table.name = "fault/table.csv";
  table.columns = 2;
  table.rows = 2;
  table.cells = {std::string("a"), std::string("b"), std::string("c"), std::nullopt};
  w.AddStringTable(table);
  return w.Build();
}

TEST_F(DatabaseTest, EveryFailedZoneReadOrAllocationIsTheZonesDropError) {
  const std::vector<uint8_t> zone = FaultZone();
  size_t pmemLow = 0, pmemHigh = 0;
  struct Case {
    const char *label;
    fault_site_t site;
    std::vector<std::string> messages;  // the start of one of these
    int minHits;
  } cases[] = {
      {"stream read", FAULT_DB_READ, {"Read error of file 'direct'"}, 3},
      {"zone allocation",
       FAULT_DB_ZONE_ALLOC,
       {"Could not allocate ", "Fastfile for zone 'direct' appears corrupt or unreadable (native records"},
       3},
  };
  for (const Case &c : cases) {
    std::set<std::string> seen;  // every kind of failure comes up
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
      bool known = false;
      for (const std::string &m : c.messages) {
        if (failure.message.rfind(m, 0) != 0) continue;
        known = true;
        seen.insert(m);
      }
      EXPECT_TRUE(known) << c.label << " hit " << n << ": " << failure.message;
      EXPECT_NE(failure.message.find("direct"), std::string::npos) << failure.message;
      EXPECT_FALSE(PMem_IsAllocOpen("direct")) << c.label << " hit " << n;
    };
    sweep.checkClean = [&](int n) {
      // Nothing of the zone stays registered, and its memory went back to the stack.
      EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "fault/large.raw", false, 0).data, nullptr)
          << c.label << " hit " << n;
      EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "FAULT_TEXT", false, 0).data, nullptr)
          << c.label << " hit " << n;
      EXPECT_TRUE(DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, "fault/table.csv")) << c.label << " hit " << n;
      EXPECT_EQ(g_physicalMemory.prim[PHYS_ALLOC_LOW].pos, pmemLow) << c.label << " hit " << n;
      EXPECT_EQ(g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos, pmemHigh) << c.label << " hit " << n;
    };
    EXPECT_GE(faultfix::Sweep(sweep), c.minHits) << c.label;
    EXPECT_EQ(seen.size(), c.messages.size()) << c.label;
  }
}

}  // namespace

namespace {

// A string table's cells become a native array sized by the table's counts: one that the zone's
// stack cannot hold is the zone's error, never the allocator's out-of-memory exit.
TEST_F(DatabaseTest, ANativeArrayBeyondTheStackIsTheZonesError) {
  ZoneWriter w;
  zonewriter::StringTableDesc table;
  table.name = "fault/wide.csv";
  table.columns = 1024;
  table.rows = 1024;
  table.cells.assign(1024 * 1024, std::nullopt);  // 4 MB of codes, 8 MB of native pointers
  w.AddStringTable(table);
  const std::vector<uint8_t> zone = w.Build();

  // Leave the zone room for its blocks but not for the native array.
  static const char *const kReserve = "fault_reserve";
  PMem_Init();
  const size_t gap = g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos - g_physicalMemory.prim[PHYS_ALLOC_LOW].pos;
  PMem_BeginAlloc(kReserve, PHYS_ALLOC_HIGH);
  PMem_Alloc(gap - 7 * 1048576, 4096, PHYS_ALLOC_HIGH);
  PMem_EndAlloc(kReserve, PHYS_ALLOC_HIGH);
  EXPECT_EQ(LoadDirect(zone),
            "Fastfile for zone 'direct' appears corrupt or unreadable (native records exceed the zone's memory).");
  UnloadDirect();
  PMem_Free(kReserve, PHYS_ALLOC_HIGH);
  EXPECT_EQ(LoadDirect(zone), "");  // with the stack free again it loads
  EXPECT_FALSE(DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, "fault/wide.csv"));
  UnloadDirect();
}

}  // namespace
