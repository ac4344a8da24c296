// The player's stats: the file "mpdata" of the active profile (fresh stats for a missing or wrongly
// sized file, the backup written beside it and taken when the file fails its check, the damaged
// file moved aside), the accessors and their limits, the commands and the version check.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_stats.h"
#include "client/client_test_support.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the player's stats against a sandboxed file system with the profile Alpha active, so that
// tests can plant, damage and compare real files. A test writes a file made by FileOf, or lets
// CL_ReadPlayerStats make a fresh one, then checks the accessors, the printed text and the bytes
// on disk. The loaded stats live in the global clStats, which TearDown clears. Stats must be read
// before one can be set, and a changed stat reaches the disk only with a later write.
class Stats : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    box_.WriteBaseArchive();
    box_.Start();
    CL_InitStats();
    // Registration gives only the empty default. The name is set separately, from the internal
    // source, and has to match the Alpha in Folder or the tests would look in the wrong place.
    Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
    Dvar_SetFromStringFromSource(Dvar_FindVar("com_playerProfile"), "Alpha", DVAR_SOURCE_INTERNAL);
    // Makes the profile folder exist. The name holds no ".corrupt", so CorruptFiles passes over
    // it.
    vkfixture::WriteFile(Folder() + "keep.txt", "x");
    // A playing demo blocks CL_SetPlayerStat, so the flag must be down before a test sets
    // anything.
    clientConnections[0].demoplaying = 0;
  }
  void TearDown() override {
    CL_ClearStats();
    // A mod folder read last, such as mods/fine, must not carry over into the next test.
    clStats.gameFolder[0] = 0;
    box_.Stop();
  }
  std::string Folder() const { return box_.user + "/players/profiles/Alpha/"; }
  std::string File() const { return Folder() + "mpdata"; }
  std::string Backup() const { return Folder() + "mpdatabk0000"; }
  static std::string Run(const char *line) {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, line);
    return capture.Text();
  }
  // A sealed file of a record whose stat 2301 is `experience`, with a right or wrong record check.
  static std::string FileOf(int experience, bool goodCrc = true, const char *gameFolder = "") {
    // The record starts with its four-byte check, then one byte for each of the stats 0 to 1999,
    // then four bytes, lowest first, for each stat from 2000 on. Stat 2301 therefore starts at 4 +
    // 2000 + 4 * 301 = 3208.
    uint8_t record[STATS_RECORD_BYTES] = {};
    // Stat 299 is the version; 10 is the expected one, so these files cause no mismatch.
    record[4 + 299] = 10;
    const uint32_t xp = static_cast<uint32_t>(experience);
    for (int i = 0; i < 4; ++i) record[4 + 2000 + 4 * 301 + i] = static_cast<uint8_t>(xp >> (8 * i));
    // Taken once the stats are in place. A bad check differs in its lowest bit, and the file is
    // sealed around it afterwards, so the record check is wrong inside an otherwise properly built
    // file.
    uint32_t crc = CL_StatsRecordCrc(record) ^ (goodCrc ? 0u : 1u);
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(crc >> (8 * i));
    std::vector<uint8_t> image(STATS_FILE_BYTES);
    CL_BuildStatsFile(image.data(), record, gameFolder);
    return std::string(image.begin(), image.end());
  }
  // A folder that can't be opened gives an empty list.
  std::vector<std::string> CorruptFiles() const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(Folder().c_str())) {
      while (const dirent *e = readdir(dir))
        if (strstr(e->d_name, ".corrupt")) names.push_back(e->d_name);
      closedir(dir);
    }
    return names;
  }

  vkfixture::FsSandbox box_;
};

TEST_F(Stats, AMissingOrWronglySizedFileGivesFreshStatsWrittenAtOnce) {
  // -1 stands for no file at all; the others are empty, one byte short and one byte long.
  const int sizes[] = {-1, 0, STATS_FILE_BYTES - 1, STATS_FILE_BYTES + 1};
  for (int size : sizes) {
    vkfixture::RemoveTree(File());
    // The round before left a good backup, which would hide a backup that was not written this
    // time.
    vkfixture::RemoveTree(Backup());
    if (size >= 0) vkfixture::WriteFile(File(), std::string(static_cast<size_t>(size), 'x'));
    CL_ClearStats();
    PrintCapture capture;
    CL_ReadPlayerStats("");
    const std::string printed = capture.Text();
    EXPECT_THAT(printed, HasSubstr("No stats found, zeroing out stats buffer\n")) << size;
    EXPECT_THAT(printed, HasSubstr("Successfully wrote stats data\n")) << size;
    EXPECT_THAT(printed, HasSubstr("Successfully wrote backup stats data\n")) << size;
    EXPECT_TRUE(CL_PlayerStatsObtained());
    EXPECT_FALSE(clStats.modified);
    EXPECT_EQ(vkfixture::ReadWholeFile(File()).size(), static_cast<size_t>(STATS_FILE_BYTES)) << size;
    EXPECT_EQ(vkfixture::ReadWholeFile(Backup()), vkfixture::ReadWholeFile(File()));
  }
  // The defaults of fresh stats: version, the classes with their copies, the unlocks.
  struct Expect {
    int index;
    int value;
  };
  // Class values appear twice, 1000 apart: 201 and 1201 are both 20, 305 and 1305 both 173.
  const Expect defaults[] = {{299, 10},  {200, 100}, {201, 20},  {1201, 20}, {205, 184}, {305, 173},
                             {1305, 173}, {231, 70},  {335, 172}, {242, 1},   {184, 1},   {172, 1},
                             {300, 0},   {3000, 9},  {3002, 9},  {3100, 1},  {3060, 3},  {3020, 1},
                             {3104, 1},  {3001, 1},  {2301, 0}};
  for (const Expect &e : defaults) EXPECT_EQ(CL_GetPlayerStat(0, e.index), e.value) << e.index;
  EXPECT_STREQ(Dvar_GetStringByName("customclass1"), "CLASS_SLOT1");
  EXPECT_STREQ(Dvar_GetStringByName("prestigeclass5"), "CLASS_PRESTIGE5");
}

TEST_F(Stats, WrittenStatsReadBackForTheirGameFolder) {
  CL_ReadPlayerStats("");
  CL_SetPlayerStat(2301, 123456);
  // 200 has to come back as 200, which shows that byte stats are unsigned; a signed byte would
  // give -56.
  CL_SetPlayerStat(17, 200);
  CL_WritePlayerStats();
  // Forgets the values in memory, so the next read can only get them from the disk.
  CL_ClearStats();
  CL_ReadPlayerStats("");
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 123456);
  EXPECT_EQ(CL_GetPlayerStat(0, 17), 200);
  // The same file claimed by another game folder does not verify.
  uint8_t image[STATS_FILE_BYTES];
  const std::string bytes = vkfixture::ReadWholeFile(File());
  memcpy(image, bytes.data(), sizeof(image));
  EXPECT_FALSE(CL_VerifyStatsFile(image, STATS_FILE_BYTES, "mods/x"));
  EXPECT_TRUE(CL_VerifyStatsFile(image, STATS_FILE_BYTES, ""));
  // A mod's stats lie in its own sub-folder and carry its name (either separator matches).
  vkfixture::WriteFile(Folder() + "mods/x/mpdata", FileOf(42, true, "mods\\X"));
  // Reads without clearing first: the mod's 42 must replace the 123456 still loaded.
  CL_ReadPlayerStats("mods/x");
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 42);
  EXPECT_STREQ(clStats.gameFolder, "mods/x");
}

TEST_F(Stats, AFailedCheckRecoversFromTheBackup) {
  const std::string backup = FileOf(777);
  vkfixture::WriteFile(Backup(), backup);
  std::string damaged = FileOf(1);
  // Flips one bit after sealing, so the file keeps its right size but fails its check.
  damaged[5000] ^= 0x40;
  vkfixture::WriteFile(File(), damaged);
  EXPECT_EQ(ErrorOf([] { CL_ReadPlayerStats(""); }), "");
  EXPECT_EQ(CL_GetPlayerStat(0, 2301), 777);
  // The backup is used up: its bytes now stand in the main file, and the damaged file is not kept
  // aside.
  EXPECT_FALSE(vkfixture::FileExists(Backup()));
  EXPECT_EQ(vkfixture::ReadWholeFile(File()), backup);
  EXPECT_TRUE(CorruptFiles().empty());
}

TEST_F(Stats, ADamagedFileMovesAsideWithFreshStatsAndAnError) {
  struct Case {
    const char *what;
    std::string file;
    bool withBackup;
  };
  std::string badProof = FileOf(5);
  badProof[12] ^= 1;
  // The first case has a usable backup holding 777's counterpart, 9, yet it is not taken: a wrong
  // record check goes straight to fresh stats.
  const Case cases[] = {
      {"a wrong record check, even with a backup", FileOf(5, false), true},
      {"a failed check without a backup", badProof, false},
      {"a wrong magic without a backup", "XXXX" + FileOf(5).substr(4), false},
  };
  for (const Case &c : cases) {
    // Also removes the file moved aside in the round before, which would make the count below 2.
    vkfixture::RemoveTree(Folder());
    vkfixture::WriteFile(File(), c.file);
    if (c.withBackup) vkfixture::WriteFile(Backup(), FileOf(9));
    CL_ClearStats();
    // ErrorOf gives the error's number, a colon and its text, or an empty string when none was
    // raised.
    EXPECT_EQ(ErrorOf([] { CL_ReadPlayerStats(""); }), "1:PLATFORM_STATSREADERROR") << c.what;
    const std::vector<std::string> aside = CorruptFiles();
    ASSERT_EQ(aside.size(), 1u) << c.what;
    // rfind from position 0 matches only at the start, so this tests the prefix.
    EXPECT_EQ(aside[0].rfind("mpdata", 0), 0u);
    EXPECT_EQ(vkfixture::ReadWholeFile(Folder() + aside[0]), c.file);
    // Fresh stats stand in the file's place.
    EXPECT_TRUE(CL_PlayerStatsObtained());
    EXPECT_EQ(CL_GetPlayerStat(0, 2301), 0);
    EXPECT_EQ(CL_GetPlayerStat(0, 299), 10);
    EXPECT_EQ(vkfixture::ReadWholeFile(File()).size(), static_cast<size_t>(STATS_FILE_BYTES));
  }
}

TEST_F(Stats, StatGetReadsEveryIndexAndZeroOutside) {
  EXPECT_THAT(Run("statGet 2000"), HasSubstr("Stat 2000: 0\n"));  // nothing obtained yet
  CL_ReadPlayerStats("");
  // 2000 is the first four-byte stat and may be negative; 1999 is the last single-byte one.
  CL_SetPlayerStat(2000, -5);
  CL_SetPlayerStat(1999, 7);
  struct Case {
    const char *line;
    const char *printed;
  };
  const Case cases[] = {
      {"statGet 2000", "Stat 2000: -5\n"}, {"statGet 1999", "Stat 1999: 7\n"}, {"statGet 3498", "Stat 3498: 0\n"},
      {"statGet -1", "Stat -1: 0\n"},      {"statGet", "statget usage: statget <index>\n"},
  };
  for (const Case &c : cases) EXPECT_THAT(Run(c.line), HasSubstr(c.printed)) << c.line;
}

TEST_F(Stats, SettingAStatKeepsItsWidthAndLimits) {
  EXPECT_THAT(Run("set x 1"), Not(HasSubstr("Tried")));
  {
    PrintCapture capture;
    CL_SetPlayerStat(10, 1);
    EXPECT_THAT(capture.Text(), HasSubstr("Tried to set stat index 10 before we have obtained player stats\n"));
  }
  CL_ReadPlayerStats("");
  struct Case {
    int index;
    int value;
    const char *error;
  };
  // Byte stats take 0 to 255 and raise an error beyond that, four-byte stats take the whole int
  // range, and an index outside 0 to 3497 is ignored without an error.
  const Case cases[] = {
      {299, 256, "2:Trying to set index 299 (which is a byte value) to invalid value 256"},
      {0, -1, "2:Trying to set index 0 (which is a byte value) to invalid value -1"},
      {1999, 255, ""},
      {2301, INT_MAX, ""},
      {2301, INT_MIN, ""},
      {3497, 12345678, ""},
      {3498, 5, ""},
      {-3, 5, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ErrorOf([&] { CL_SetPlayerStat(c.index, c.value); }), c.error) << c.index;
    // Only accepted values at valid indexes can be read back; 3498 is checked after the loop.
    if (!c.error[0] && c.index >= 0 && c.index <= STATS_LAST_INDEX) {
      EXPECT_EQ(CL_GetPlayerStat(0, c.index), c.value) << c.index;
    }
  }
  EXPECT_EQ(CL_GetPlayerStat(0, 3498), 0);
  // A demo playing changes nothing.
  clientConnections[0].demoplaying = 1;
  CL_SetPlayerStat(1999, 3);
  clientConnections[0].demoplaying = 0;
  // 255 is what the table above left in stat 1999.
  EXPECT_EQ(CL_GetPlayerStat(0, 1999), 255);
}

TEST_F(Stats, AnUnchangedValueWritesNothing) {
  CL_ReadPlayerStats("");
  const std::string before = vkfixture::ReadWholeFile(File());
  // Sets one byte stat and one four-byte stat to the value each already has, as the two kinds are
  // stored differently.
  CL_SetPlayerStat(200, CL_GetPlayerStat(0, 200));
  CL_SetPlayerStat(2326, CL_GetPlayerStat(0, 2326));
  EXPECT_FALSE(clStats.modified);
  EXPECT_THAT(Run("uploadStats"), Not(HasSubstr("Successfully wrote")));
  EXPECT_EQ(vkfixture::ReadWholeFile(File()), before);
  CL_SetPlayerStat(2326, 3);
  EXPECT_THAT(Run("uploadStats"), HasSubstr("Successfully wrote stats data\n"));
  EXPECT_NE(vkfixture::ReadWholeFile(File()), before);
}

TEST_F(Stats, AVersionMismatchResetsOnlyWhenChecked) {
  // Built by hand because FileOf fixes the version at 10. Stat 17 is the marker: 99 means the
  // stats were kept, 0 that they were reset.
  uint8_t record[STATS_RECORD_BYTES] = {};
  record[4 + 299] = 7;
  record[4 + 17] = 99;
  const uint32_t crc = CL_StatsRecordCrc(record);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(crc >> (8 * i));
  std::vector<uint8_t> image(STATS_FILE_BYTES);
  CL_BuildStatsFile(image.data(), record, "");
  const std::string file(image.begin(), image.end());

  vkfixture::WriteFile(File(), file);
  PrintCapture capture;
  CL_ReadPlayerStats("");
  EXPECT_THAT(capture.Text(), HasSubstr("Stats had a version of 7 but we expected a version of 10\n"));
  EXPECT_EQ(CL_GetPlayerStat(0, 17), 99);

  // Puts the version 7 file back, so the second read starts from the same bytes whatever the first
  // one left.
  vkfixture::WriteFile(File(), file);
  Dvar_SetBoolByName("stats_version_check", true);
  // Emptied first, so that the text found below can only come from this read.
  Com_SetErrorMessage("");
  CL_ReadPlayerStats("");
  EXPECT_EQ(CL_GetPlayerStat(0, 17), 0);
  EXPECT_EQ(CL_GetPlayerStat(0, 299), 10);
  EXPECT_THAT(std::string(Dvar_GetStringByName("com_errorMessage")), HasSubstr("RESETCUSTOMCLASSES"));
  Com_SetErrorMessage("");
}

TEST_F(Stats, OnlyAModFolderNamesStatsBelowTheProfile) {
  // "mods/../.." begins like a mod folder, so looking at the prefix alone would let it through.
  for (const char *folder : {"../../escape", "mods/../..", "/abs", "other"}) {
    PrintCapture capture;
    CL_ReadPlayerStats(folder);
    EXPECT_THAT(capture.Text(), HasSubstr("refused")) << folder;
    EXPECT_FALSE(CL_PlayerStatsObtained()) << folder;
  }
  // From players/profiles/Alpha, "../../escape" would lead to players/escape.
  EXPECT_FALSE(vkfixture::FileExists(box_.user + "/players/escape"));
  EXPECT_FALSE(vkfixture::FileExists(box_.user + "/escape"));
  CL_ReadPlayerStats("mods/fine");
  EXPECT_TRUE(vkfixture::FileExists(Folder() + "mods/fine/mpdata"));
}

TEST_F(Stats, WithoutAProfileNothingIsReadOrWritten) {
  Dvar_SetFromStringFromSource(Dvar_FindVar("com_playerProfile"), "", DVAR_SOURCE_INTERNAL);
  CL_ReadPlayerStats("");
  // Without a profile not even fresh stats are made in memory, unlike with a missing file.
  EXPECT_FALSE(CL_PlayerStatsObtained());
  EXPECT_FALSE(vkfixture::FileExists(File()));
}

}  // namespace
