// The impact record of the demo map written into a fast file from the shipped tables: the fast-file
// path finds the same effect on every kind and target as the tables name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cg_test_support.h"
#include "cgame/cg_impact_tables.h"
#include "effects/effects_public.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_fx.h"

namespace {

constexpr int kImpactFxAsset = 27;

// The effect names of the shipped common table with the demo map's table over it, flesh types
// taken from the kind's flesh entry where the tables give none.
std::vector<std::string> DemoMapEffectNames() {
  auto table = std::make_unique<cg_impact_name_table_t>();
  *table = cg_impact_name_table_t{};
  for (const char *path : {"content/main/fx/impacts_common.csv", "content/main/fx/maps/mp/mp_demo/impacts_mp_demo.csv"}) {
    const std::string text = cgtest::ReadSourceFile(path);
    Com_BeginParseSession(path);
    Com_SetCSV(true);
    const char *error = CG_ParseImpactEffectTable(text.c_str(), table.get(), path);
    Com_EndParseSession();
    EXPECT_EQ(error, nullptr) << path << ": " << error;
  }
  constexpr int kFlesh = 7;
  std::vector<std::string> names(CG_IMPACT_KINDS * CG_IMPACT_TARGETS);
  for (int k = 0; k < CG_IMPACT_KINDS; ++k)
    for (int t = 0; t < CG_IMPACT_TARGETS; ++t) {
      const int from = table->given[k][t] || t < CG_IMPACT_SURFACES ? t : kFlesh;
      EXPECT_TRUE(table->given[k][from]) << cg_impactKindNames[k] << " " << t;
      names[k * CG_IMPACT_TARGETS + t] = table->names[k][from];
    }
  return names;
}

class ImpactFastFile : public DatabaseTest {};

TEST_F(ImpactFastFile, TheWrittenRecordHoldsTheTablesEffects) {
  const std::vector<std::string> names = DemoMapEffectNames();
  const zonewriter::ImpactFxDesc impact = zonewriter::ImpactFxFromNames("", names);
  zonewriter::ZoneWriter w;
  w.AddAsset(kImpactFxAsset, [impact](zonewriter::StreamWriter &s) { zonewriter::WriteImpactFx(s, impact); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const impact_fx_t *record = CG_FindImpactEffects();
  ASSERT_TRUE(record && record->table);
  EXPECT_STREQ(record->name, "");
  int empty = 0;
  for (int k = 0; k < CG_IMPACT_KINDS; ++k)
    for (int t = 0; t < CG_IMPACT_TARGETS; ++t) {
      const std::string &expected = names[k * CG_IMPACT_TARGETS + t];
      const fx_t *fx = record->table[k].effects[t];
      if (expected.empty()) {
        ++empty;
        EXPECT_EQ(fx, nullptr) << k << " " << t;
        continue;
      }
      ASSERT_NE(fx, nullptr) << k << " " << t;
      EXPECT_EQ(std::string(FX_GetEffectName(fx)), expected) << k << " " << t;
    }
  EXPECT_GT(empty, 0) << "the tables leave some entries playing nothing (grenade bounces on glass)";
  // The map's own line replaced the common one.
  constexpr int kMetal = 13;
  EXPECT_EQ(std::string(FX_GetEffectName(record->table[CG_IMPACT_BULLET_SMALL_NORMAL].effects[kMetal])),
            "impacts/small_metal_sheet");
  UnloadDirect();
}

}  // namespace
