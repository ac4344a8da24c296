// Impact-effect tables: the line reader's bounds and errors, folder order and map overrides, the
// flesh fallback, missing entries, and the tables the project ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cg_test_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_impact_tables.h"
#include "effects/effects_public.h"
#include "fixtures/print_capture.h"

namespace {

// A table naming every kind on every target, "fx/<kind>_<target>"; skip leaves lines out.
std::string CompleteTable(const std::function<bool(int kind, int target)> &skip = {}) {
  // The reader skips lines starting with '#', so this heading adds no entry.
  std::string text = "# every kind on every surface and flesh type\n";
  for (int k = 0; k < CG_IMPACT_KINDS; ++k)
    for (int t = 0; t < CG_IMPACT_TARGETS; ++t) {
      // The default skip is an empty std::function, and calling one throws, hence the test before
      // the call.
      if (skip && skip(k, t)) continue;
      // Targets are numbered with the surfaces first and the flesh types after them, so a flesh
      // type's name index is the target less CG_IMPACT_SURFACES. kHeadFatal, for example, gives
      // index 3.
      const char *target = t < CG_IMPACT_SURFACES ? cg_surfaceNames[t] : cg_impactFleshNames[t - CG_IMPACT_SURFACES];
      // The effect name repeats the kind and target, so an entry stored in the wrong place shows
      // up in the name that comes back.
      text += std::string(cg_impactKindNames[k]) + "," + target + ",fx/" + cg_impactKindNames[k] + "_" + target + "\n";
    }
  return text;
}

std::string EntryName(const impact_fx_t *record, int kind, int target) {
  // A null effect means that nothing is played. It is turned into an empty string so that
  // comparisons need no null check of their own.
  const fx_t *fx = record->table[kind].effects[target];
  return fx ? FX_GetEffectName(fx) : "";
}

// Positions in cg_surfaceNames. kFlesh is the plain "flesh" surface, which the flesh types fall
// back to; it is not one of those types.
constexpr int kMetal = 13, kGlass = 9, kFlesh = 7;
constexpr int kHeadFatal = CG_IMPACT_SURFACES + 3;

// Gives each test an empty name table for the line reader and an fx folder without the common
// table, so that the tests write the files they need themselves.
class ImpactTables : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    // Left in place, this file would be read along with the tests' own and could fill the gaps
    // they leave on purpose. Removing a file that does not exist is no error.
    std::filesystem::remove(fixtures::GamePath("fx/impacts_common.csv"));
    table_ = std::make_unique<cg_impact_name_table_t>();
    *table_ = cg_impact_name_table_t{};
  }
  // Reads text into table_ and returns the error, or null. The table is not cleared here, so a
  // test that wants a fresh start resets it first.
  const char *Parse(const std::string &text) {
    Com_BeginParseSession("fx/test.csv");
    Com_SetCSV(true);
    const char *error = CG_ParseImpactEffectTable(text.c_str(), table_.get(), "fx/test.csv");
    // Reached after an error as well, so a failed read does not leave its session open for the
    // next one.
    Com_EndParseSession();
    return error;
  }
  std::unique_ptr<cg_impact_name_table_t> table_;
};

TEST_F(ImpactTables, TheLineReaderChecksEveryColumnAndBoundsTheName) {
  // One length on each side of the limit: 63 characters is the longest name accepted, 64 the
  // shortest refused.
  const std::string name63(63, 'n'), name64(64, 'n');
  // Kept in a named string because its case stores only the c_str() pointer, which must stay valid
  // through the loop.
  const std::string longError = "effect filename '" + name64 +
                                "' in third column of file 'fx/test.csv' is longer than 63 characters";
  // The accepted texts cover empty input, comments, an empty first column, surplus columns and
  // names in other letter case. The refused ones cover each column, including a line that ends
  // early with and without a newline.
  struct Case {
    std::string text;
    const char *error;  // null: read whole
  } cases[] = {
      {"", nullptr},
      {"\n\n# comment,with,commas\n,ignored,line\n", nullptr},
      {"BULLET_SMALL_NORMAL,Metal,fx/a,extra,columns\n", nullptr},
      {"bullet_small_normal,metal," + name63 + "\n", nullptr},
      {"bullet_small_normal,metal," + name64 + "\n", longError.c_str()},
      {"bullet_huge,metal,fx/a\n", "unknown effect type 'bullet_huge' in first column of file 'fx/test.csv'"},
      {"bullet_small_normal\n", "missing surface/flesh type in second column of file 'fx/test.csv'"},
      {"bullet_small_normal", "missing surface/flesh type in second column of file 'fx/test.csv'"},
      {"bullet_small_normal,lava,fx/a\n", "unknown surface/flesh type 'lava' in second column of file 'fx/test.csv'"},
      {"bullet_small_normal,,fx/a\n", "unknown surface/flesh type '' in second column of file 'fx/test.csv'"},
  };
  for (const Case &c : cases) {
    *table_ = cg_impact_name_table_t{};
    const char *error = Parse(c.text);
    if (c.error) {
      ASSERT_NE(error, nullptr) << c.text;
      EXPECT_STREQ(error, c.error) << c.text;
    } else {
      EXPECT_EQ(error, nullptr) << c.text << ": " << error;
    }
  }
  // The long name was refused before anything was written; the 63-character one fills the field.
  *table_ = cg_impact_name_table_t{};
  // This text has no final newline, so it also shows that a last line ended by the end of the text
  // is stored.
  ASSERT_EQ(Parse("bullet_small_normal,metal," + name63), nullptr);
  EXPECT_EQ(std::string(table_->names[0][kMetal]), name63);
  *table_ = cg_impact_name_table_t{};
  ASSERT_NE(Parse("bullet_small_normal,metal," + name64), nullptr);
  // Both the flag and the name must be untouched. A flag set on its own would make the entry count
  // as given with no effect.
  EXPECT_FALSE(table_->given[0][kMetal]);
  EXPECT_EQ(table_->names[0][kMetal][0], '\0');
}

TEST_F(ImpactTables, EmptyOrMissingThirdColumnIsGivenAsNoEffectAndLaterLinesReplace) {
  // Mixes "\r\n" and "\n" endings. A carriage return taken into the name would break the
  // comparisons with "" and "fx/b" below.
  ASSERT_EQ(Parse("grenade_bounce,glass,\r\ngrenade_bounce,metal\nbullet_small_normal,metal,fx/a\n"
                  "bullet_small_normal,METAL,fx/b\r\nbullet_large_normal,flesh_head_fatal,\"fx/q,uoted\"\n"),
            nullptr);
  // The given flag tells an entry deliberately left without an effect from one that no line
  // mentions; the name is empty in both.
  EXPECT_TRUE(table_->given[CG_IMPACT_GRENADE_BOUNCE][kGlass]);
  EXPECT_STREQ(table_->names[CG_IMPACT_GRENADE_BOUNCE][kGlass], "");
  EXPECT_TRUE(table_->given[CG_IMPACT_GRENADE_BOUNCE][kMetal]);
  // "METAL" and "metal" are the same target, so the second line replaces fx/a.
  EXPECT_STREQ(table_->names[CG_IMPACT_BULLET_SMALL_NORMAL][kMetal], "fx/b");
  // The quotes keep the comma inside the name instead of starting a fourth column.
  EXPECT_STREQ(table_->names[CG_IMPACT_BULLET_LARGE_NORMAL][kHeadFatal], "fx/q,uoted");
  // Entries read before an error stay.
  *table_ = cg_impact_name_table_t{};
  // The first line is stored, the second stops the reader at its unknown kind, and the third is
  // never reached although it is valid.
  ASSERT_NE(Parse("bullet_ap_normal,wood,fx/w\nnope,wood,fx/x\nbullet_ap_exit,wood,fx/y\n"), nullptr);
  // 21 is the index of "wood", the surface named in these lines.
  EXPECT_STREQ(table_->names[CG_IMPACT_BULLET_AP_NORMAL][21], "fx/w");
  EXPECT_FALSE(table_->given[CG_IMPACT_BULLET_AP_EXIT][21]);
}

TEST_F(ImpactTables, ACompleteTableResolvesWithTheFleshFallbackAndMapOverrides) {
  // No flesh types for large bullets: they take the kind's flesh entry, silently. Grenade bounces
  // on glass play nothing without counting as missing.
  cgtest::WriteGameFile("fx/common.csv", CompleteTable([](int k, int t) {
                          // Leaves out only the flesh types; the plain flesh surface stays, as the
                          // fallback needs it. The line appended after the table replaces its
                          // grenade bounce on glass with no effect.
                          return k == CG_IMPACT_BULLET_LARGE_NORMAL && t >= CG_IMPACT_SURFACES;
                        }) + "grenade_bounce,glass,\n");
  cgtest::WriteGameFile("fx/maps/cgtest/metal.csv", "bullet_small_normal,metal,fx/cgtest_metal\n");
  // A folder of a different map. Its effect must not appear when "cgtest" is registered.
  cgtest::WriteGameFile("fx/maps/other/metal.csv", "bullet_small_normal,metal,fx/other_metal\n");
  PrintCapture capture;
  const impact_fx_t *record = CG_RegisterImpactEffects("cgtest");
  ASSERT_NE(record, nullptr) << capture.Text();
  EXPECT_EQ(capture.Text().find("no entry"), std::string::npos) << capture.Text();
  EXPECT_STREQ(record->name, "");
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_SMALL_NORMAL, kMetal), "fx/cgtest_metal");
  // Only the entry named by the map's file changes; the neighbouring kind keeps the common effect.
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_SMALL_EXIT, kMetal), "fx/bullet_small_exit_metal");
  EXPECT_EQ(record->table[CG_IMPACT_GRENADE_BOUNCE].effects[kGlass], nullptr);
  for (int f = CG_IMPACT_SURFACES; f < CG_IMPACT_TARGETS; ++f)
    EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_LARGE_NORMAL, f), "fx/bullet_large_normal_flesh");
  // The fallback applies only where an entry is missing: small bullets name their own flesh types
  // and keep them.
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_SMALL_NORMAL, kHeadFatal), "fx/bullet_small_normal_flesh_head_fatal");
  // Without a map the common entry stays.
  const impact_fx_t *plain = CG_RegisterImpactEffects(nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(EntryName(plain, CG_IMPACT_BULLET_SMALL_NORMAL, kMetal), "fx/bullet_small_normal_metal");
}

// Splits the tables over three files: a.csv lacks physics impacts, B.csv gives two of them and
// then fails, and c.csv would supply the rest if it were read.
TEST_F(ImpactTables, AFolderErrorStopsTheFolderAndMissingEntriesFailTheRecord) {
  // Files are read in case-insensitive order: "B.csv" breaks before "c.csv" is read.
  cgtest::WriteGameFile("fx/a.csv", CompleteTable([](int k, int) { return k == CG_IMPACT_PHYSICS; }));
  cgtest::WriteGameFile("fx/B.csv", "physics_impact,default,fx/p\nphysics_impact,flesh,fx/pf\nphysics_bounce,default,fx/p\n");
  cgtest::WriteGameFile("fx/c.csv", CompleteTable());
  PrintCapture capture;
  EXPECT_EQ(CG_RegisterImpactEffects(nullptr), nullptr);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("ERROR: unknown effect type 'physics_bounce' in first column of file 'fx/B.csv'"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("on surface/flesh type 'default'"), std::string::npos) << "read before the error";
  EXPECT_NE(text.find("no entry for effect type 'physics_impact' on surface/flesh type 'bark'"), std::string::npos);
  EXPECT_EQ(text.find("on surface/flesh type 'flesh_body_fatal'"), std::string::npos)
      << "flesh types fall back to the flesh entry before they count";
  // Only physics impacts are missing. "default" and "flesh" came from B.csv and the flesh types
  // borrow from the latter, so the 29 are the remaining surfaces.
  EXPECT_NE(text.find("ERROR: 29 missing entries in effect CSV files (see console for details)"), std::string::npos);
  // The map's folder can still complete what the common one left out.
  std::filesystem::remove(fixtures::GamePath("fx/c.csv"));
  std::string physics;
  // Writes a line for each surface that B.csv did not give. The third column is empty, which is
  // enough: an entry given as no effect is not missing.
  for (int t = 0; t < CG_IMPACT_SURFACES; ++t)
    if (t != 0 && t != kFlesh) physics += std::string("physics_impact,") + cg_surfaceNames[t] + ",\n";
  cgtest::WriteGameFile("fx/maps/cgtest/physics.csv", physics);
  // B.csv is still there and still breaks off at its third line, so an error in a file does not by
  // itself refuse the record. What counts is whether entries are missing in the end.
  EXPECT_NE(CG_RegisterImpactEffects("cgtest"), nullptr);
}

TEST_F(ImpactTables, AMissingEntryFailsTheMediaRegistration) {
  // A single hole in an otherwise full table. Glass is an ordinary surface, so no flesh fallback
  // can fill it.
  cgtest::WriteGameFile("fx/common.csv", CompleteTable([](int k, int t) { return k == 3 && t == kGlass; }));
  PrintCapture capture;
  // The literal is split after \x15 because a hex escape takes in every hex digit that follows,
  // and the "E" of "Error" is one.
  EXPECT_EQ(Start(), "1:\x15" "Error reading CSV files in the fx directory to identify impact effects");
  EXPECT_NE(capture.Text().find("no entry for effect type 'bullet_large_normal' on surface/flesh type 'glass'"),
            std::string::npos);
}

TEST_F(ImpactTables, TheShippedTablesAreCompleteAndTheDemoMapOverridesMetal) {
  // The client game's start registers them; the demo map's table stands in as this map's.
  cgtest::WriteGameFile("fx/impacts_common.csv", cgtest::ReadSourceFile("content/main/fx/impacts_common.csv"));
  // Here the map's folder lies under maps/mp, unlike in the tests that pass "cgtest" to the
  // registration themselves.
  cgtest::WriteGameFile("fx/maps/mp/cgtest/impacts_mp_demo.csv",
                        cgtest::ReadSourceFile("content/main/fx/maps/mp/mp_demo/impacts_mp_demo.csv"));
  PrintCapture capture;
  ASSERT_EQ(Start(), "") << capture.Text();
  // Fetches the record that Start registered for client 0 instead of registering another one.
  const impact_fx_t *record = CG_GetImpactEffects(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(capture.Text().find("no entry"), std::string::npos);
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_SMALL_NORMAL, kMetal), "impacts/small_metal_sheet");
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_LARGE_NORMAL, kMetal), "impacts/large_metal");
  // Together with the absence of "no entry" above, this shows that the shipped tables give glass
  // explicitly as no effect.
  EXPECT_EQ(record->table[CG_IMPACT_GRENADE_BOUNCE].effects[kGlass], nullptr);
  EXPECT_EQ(EntryName(record, CG_IMPACT_BULLET_SMALL_EXIT, kFlesh), "impacts/flesh_hit_body");
}

}  // namespace
