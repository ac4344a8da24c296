// The rank tables of a fast file: the rank of an experience (the next rank begins at column 7),
// a rank's text, the refusal without fast files, and the prestige reset's rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/cl_stats.h"
#include "client/client_test_support.h"
#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// Ranks 0 to 65. The last row ends at experience 6600.
constexpr int kRanks = 66;

// Rank r holds experience 100 r up to 100 (r + 1); column 14 names it.
std::vector<uint8_t> RankZone() {
  zonewriter::StringTableDesc ranks;
  ranks.name = "mp/rankTable.csv";
  ranks.columns = 15;
  ranks.rows = kRanks;
  for (int r = 0; r < kRanks; ++r)
    for (int column = 0; column < 15; ++column) {
      // Columns 0, 2, 7 and 14 carry the rank, its first experience, the next rank's first
      // experience and its text. Rank 3 gets "3", "300", "400" and "RANK_3"; the other columns are
      // filled with "-".
      std::optional<std::string> cell;
      if (column == 0) cell = std::to_string(r);
      else if (column == 2) cell = std::to_string(100 * r);
      else if (column == 7) cell = std::to_string(100 * (r + 1));
      else if (column == 14) cell = "RANK_" + std::to_string(r);
      else cell = std::string("-");
      // Cells go in row by row, so the column loop has to be the inner one.
      ranks.cells.push_back(cell);
    }
  zonewriter::ZoneWriter w;
  w.AddStringTable(ranks);
  zonewriter::StringTableDesc fallback;
  fallback.name = "mp/defaultStringTable.csv";
  w.AddStringTable(fallback);
  return w.Build();
}

class Ranks : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Registered here only if it does not exist yet, since an earlier test in the same process may
    // have done so.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    ASSERT_EQ(LoadDirect(RankZone()), "");
    Dvar_SetBoolByName("useFastFile", true);
    CL_InitStats();
    CL_ClearStats();
    // Marks the stats as read without any stats file, so the tests can set and get them directly.
    clStats.obtained = true;
    clientConnections[0].demoplaying = 0;
  }
  void TearDown() override {
    CL_ClearStats();
    // Switched off again before the zone is unloaded, undoing SetUp in reverse.
    Dvar_SetBoolByName("useFastFile", false);
    UnloadDirect();
    DatabaseTest::TearDown();
  }
  static std::string Run(const char *line) {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, line);
    return capture.Text();
  }
};

TEST_F(Ranks, TheNextRankBeginsAtColumnSeven) {
  struct Case {
    int experience;
    int rank;
  };
  // The rank changes exactly at a multiple of 100: 3299 is still 32 and 3300 is 33. Experience
  // past the table's end, such as 1 << 30, stays at the last rank, 65.
  const Case cases[] = {{0, 0}, {99, 0}, {100, 1}, {101, 1}, {3299, 32}, {3300, 33}, {6400, 64}, {6599, 65},
                        {1 << 30, 65}};
  for (const Case &c : cases) EXPECT_EQ(CL_GetRankForXp(c.experience), c.rank) << c.experience;
  EXPECT_STREQ(CL_GetRankTableEntry(3), "RANK_3");
  // The last row is 65, so 66 is the first rank without one; its text is empty, not null.
  EXPECT_STREQ(CL_GetRankTableEntry(kRanks), "");
}

TEST_F(Ranks, WithoutFastFilesTheTablesAreAnError) {
  Dvar_SetBoolByName("useFastFile", false);
  EXPECT_EQ(ErrorOf([] { CL_GetRankForXp(5); }), "1:Trying to use a string table with fast file loading disabled.");
}

TEST_F(Ranks, PrestigeResetNeedsRankSixtyFourAndStopsAtTen) {
  // An extra argument gives the usage text and ends the command.
  EXPECT_THAT(Run("prestigeReset now"), HasSubstr("prestigeReset usage: prestigeReset\n"));
  // Stat 2301 holds the experience. 6399 is the last value of rank 63, one short of the rank a
  // reset needs.
  CL_SetPlayerStat(2301, 6399);
  EXPECT_THAT(Run("prestigeReset"), HasSubstr("prestigeReset not enough experience\n"));
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 6399);

  CL_SetPlayerStat(2301, 6400);
  // Stat 2326 holds the prestige. At 10 the command must refuse although the experience is now
  // enough.
  CL_SetPlayerStat(2326, 10);
  CL_SetPlayerStat(17, 5);
  // Cleared after the stats are set up, so that a raised flag below could come only from the
  // refused command.
  clStats.modified = false;
  EXPECT_THAT(Run("prestigeReset"), HasSubstr("prestigeReset max prestige\n"));
  EXPECT_EQ(CL_GetPlayerStat(0, 2326), 10);
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 6400);
  EXPECT_EQ(CL_GetPlayerStat(0, 17), 5);
  EXPECT_FALSE(clStats.modified);

  CL_SetPlayerStat(2326, 3);
  CL_SetPlayerStat(256, 4);
  CL_SetPlayerStat(259, 6);
  // The prestige rises from 3 to 4 and the experience returns to 0. Other stats do not all go to
  // zero: 259 keeps its 6, while 200 and 3000 get the starting values 100 and 9.
  Run("prestigeReset");
  EXPECT_EQ(CL_GetPlayerStat(0, 2326), 4);
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 0);
  EXPECT_EQ(CL_GetPlayerStat(0, 17), 0);
  EXPECT_EQ(CL_GetPlayerStat(0, 256), 0);
  EXPECT_EQ(CL_GetPlayerStat(0, 259), 6);  // kept by a prestige reset
  EXPECT_EQ(CL_GetPlayerStat(0, 200), 100);
  EXPECT_EQ(CL_GetPlayerStat(0, 3000), 9);
  EXPECT_TRUE(clStats.modified);
}

}  // namespace
