// The game-type list, from the game-type scripts folder and from the list's raw file of a fast
// file, and its lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "game/script/game_script_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Turns the loaded list into "name=displayName" strings, so that one comparison checks the count,
// the order and both fields. Only the first gameTypeCount entries are read, so whatever an earlier
// load left in later slots doesn't count.
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (int i = 0; i < g_scrData.gametype.gameTypeCount; ++i)
    out.push_back(std::string(g_scrData.gametype.list[i].name) + "=" + g_scrData.gametype.list[i].displayName);
  return out;
}

// Runs the folder loader against an archive that each test fills itself. The sandbox is stopped in
// TearDown, so the next test starts with its own files.
class GameTypeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestInitCommandsAndDvars();
  }
  void TearDown() override { box_.Stop(); }
  // The archive has to be complete before the sandbox starts. The capture opens after the start,
  // so the returned text holds what the list load printed and none of the start's own output.
  std::string Load(const std::vector<vkfixture::ZipMember> &files) {
    box_.WriteBaseArchive(files);
    box_.Start();
    PrintCapture capture;
    GScr_LoadGameTypeListFromFolder();
    return capture.Text();
  }
  vkfixture::FsSandbox box_;
};

TEST_F(GameTypeFolder, ScriptsAreListedWithTheFirstTokenOfTheirDescription) {
  const std::string printed = Load({{"maps/mp/gametypes/_callbacksetup.gsc", "main() {}"},
                                    {"maps/mp/gametypes/ctf.gsc", "main() {}"},
                                    {"maps/mp/gametypes/ctf.txt", "\"Capture the Flag\" ignored words"},
                                    {"maps/mp/gametypes/Koth.GSC", "main() {}"},
                                    {"maps/mp/gametypes/Koth.txt", "Hill"}});
  // The script whose name begins with an underscore is in the folder but not in the list. Names
  // are lower-cased ("Koth.GSC" gives "koth"), while display names keep their case.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ctf=Capture the Flag", "koth=Hill"}));
  EXPECT_THAT(printed, Not(HasSubstr("WARNING")));
  // Found under any mix of cases; names not listed give null.
  EXPECT_STREQ(GScr_FindGameTypeDisplayName("KOTH"), "Hill");
  EXPECT_STREQ(GScr_FindGameTypeDisplayName("Ctf"), "Capture the Flag");
  EXPECT_EQ(GScr_FindGameTypeDisplayName("_callbacksetup"), nullptr);
  EXPECT_EQ(GScr_FindGameTypeDisplayName("dm"), nullptr);
}

// The two sizes sit on either side of the limit: 1023 bytes are still read, 1024 are refused. In
// each failing case the game type stays listed, with its own name as display name.
TEST_F(GameTypeFolder, DescriptionsThatCannotBeReadFallBackToTheNameWithAWarning) {
  const std::string printed = Load({{"maps/mp/gametypes/big.gsc", "main() {}"},
                                    {"maps/mp/gametypes/big.txt", std::string(1024, 'b')},
                                    {"maps/mp/gametypes/edge.gsc", "main() {}"},
                                    {"maps/mp/gametypes/edge.txt", std::string(1023, 'e')},
                                    {"maps/mp/gametypes/empty.gsc", "main() {}"},
                                    {"maps/mp/gametypes/empty.txt", ""},
                                    {"maps/mp/gametypes/none.gsc", "main() {}"}});
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "big=big");
  EXPECT_EQ(names[1], "edge=" + std::string(63, 'e'));  // read, and cut to 63
  EXPECT_EQ(names[2], "empty=empty");
  EXPECT_EQ(names[3], "none=none");
  EXPECT_THAT(printed, HasSubstr("WARNING: GameType description file maps/mp/gametypes/big.txt is too big to load.\n"));
  // An empty description gives the same warning as a missing one; only the oversized file has its
  // own text.
  EXPECT_THAT(printed, HasSubstr("WARNING: Could not load GameType description file maps/mp/gametypes/empty.txt for "
                                 "gametype empty\n"));
  EXPECT_THAT(printed, HasSubstr("WARNING: Could not load GameType description file maps/mp/gametypes/none.txt for "
                                 "gametype none\n"));
  // The refused and the empty description must have been closed too: an empty string here means
  // that no handle is left open.
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
}

TEST_F(GameTypeFolder, OnlyTheFirst32AreListed) {
  std::vector<vkfixture::ZipMember> files;
  for (int i = 0; i < 40; ++i) {
    char name[64];
    // The two-digit number makes name order equal to the order of adding, so the first 32 are gt00
    // to gt31 either way. Without the zero, gt10 would sort before gt2.
    snprintf(name, sizeof(name), "maps/mp/gametypes/gt%02d.gsc", i);
    files.push_back({name, "main() {}"});
    snprintf(name, sizeof(name), "maps/mp/gametypes/gt%02d.txt", i);
    files.push_back({name, "x"});
  }
  const std::string printed = Load(files);
  ASSERT_EQ(g_scrData.gametype.gameTypeCount, MAX_GAMETYPES);
  EXPECT_STREQ(g_scrData.gametype.list[0].name, "gt00");
  EXPECT_STREQ(g_scrData.gametype.list[31].name, "gt31");
  EXPECT_THAT(printed, HasSubstr("Too many game type scripts found! Only loading the first 32\n"));
}

class GameTypeRawFile : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Dvars outlive a test, so the dvar is registered only when no earlier test has done so.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void TearDown() override {
    // Later tests read loose files again, so the switch goes back before the zone is unloaded.
    Dvar_SetBoolByName("useFastFile", false);
    UnloadDirect();
    DatabaseTest::TearDown();
  }
};

TEST_F(GameTypeRawFile, TheListAndTheDescriptionsComeFromTheRawFiles) {
  zonewriter::ZoneWriter w;
  // The three lines end or start differently on purpose: a carriage return, upper case and
  // surrounding spaces must all give a plain name.
  w.AddRawFile("maps/mp/gametypes/_gametypes.txt", "dm\r\nSAB\n  koth  \n");
  w.AddRawFile("maps/mp/gametypes/dm.txt", "\"Free-for-all\" rest");
  w.AddRawFile("maps/mp/gametypes/SAB.txt", std::string(1024, 's'));
  ASSERT_EQ(LoadDirect(w.Build()), "");
  Dvar_SetBoolByName("useFastFile", true);
  std::string printed;
  {
    PrintCapture capture;
    GScr_LoadGameTypeListFromRawFile();
    printed = capture.Text();
  }
  // The list holds "sab" in lower case, but the path in the warning below keeps the "SAB" of the
  // list file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"dm=Free-for-all", "sab=sab", "koth=koth"}));
  EXPECT_THAT(printed, HasSubstr("WARNING: GameType description file maps/mp/gametypes/SAB.txt is too big to load.\n"));
  EXPECT_THAT(printed, HasSubstr("WARNING: Could not load GameType description file maps/mp/gametypes/koth.txt for "
                                 "gametype koth\n"));
  // The server's check at map start reads the same list.
  EXPECT_TRUE(GScr_IsGameType("Sab"));
  EXPECT_FALSE(GScr_IsGameType("tdm"));
}

// A list token may be as long as the parser's (1023 characters): its description path is the first
// 127 characters, as its buffer held before, instead of overrunning the formatting buffer.
TEST_F(GameTypeRawFile, ALongListTokenLooksForItsCutPath) {
  // The folder part of the path has 18 characters, so the cut at 127 leaves 109 of the 1023
  // letters and no ".txt" ending.
  const std::string token(1023, 't');
  zonewriter::ZoneWriter w;
  w.AddRawFile("maps/mp/gametypes/_gametypes.txt", token + "\n");
  ASSERT_EQ(LoadDirect(w.Build()), "");
  Dvar_SetBoolByName("useFastFile", true);
  PrintCapture capture;
  GScr_LoadGameTypeListFromRawFile();
  EXPECT_THAT(capture.Text(), HasSubstr("WARNING: Could not load GameType description file " +
                                        ("maps/mp/gametypes/" + token).substr(0, 127) + " for gametype "));
  // The token still makes one entry, although its description was not found.
  ASSERT_EQ(Names().size(), 1u);
}

}  // namespace
