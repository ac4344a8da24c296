// Player profiles: plain names only, selecting (the same one in any case, a missing one, the
// placeholder's carry-over), creating, deleting the folder tree without leaving the profiles folder,
// and the file "profiles/active.txt" at start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "client/cl_stats.h"
#include "client/client_test_support.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// The registered lambda captures nothing, so it can count only through a variable of static
// storage. SetUp zeroes it for each test.
int g_disconnects;
// Handed to Cmd_AddCommand by address; static storage keeps it valid until TearDown removes the
// command.
cmd_function_s g_disconnectCmd;

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    box_.WriteBaseArchive();
    box_.Start();
    g_disconnects = 0;
    Cmd_AddCommand("disconnect", [] { ++g_disconnects; }, &g_disconnectCmd);
    CL_InitStats();
    // An empty value means no profile is chosen. Profile_GetPath raises an error on it, and
    // deleting the active profile returns to it.
    Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
  }
  void TearDown() override {
    CL_ClearStats();
    Cmd_RemoveCommand("disconnect");
    box_.Stop();
  }
  // Ends in a slash, so names are appended directly.
  std::string Profiles_() const { return box_.user + "/players/profiles/"; }
  // The profile folder comes into being as the parent of keep.txt; a folder is all a profile needs
  // to be found.
  void MakeProfile(const std::string &name) { vkfixture::WriteFile(Profiles_() + name + "/keep.txt", "x"); }
  // Writes the dvar directly and so goes round Profile_SetActive: no disconnect, no active.txt and
  // no stats read. The internal source is what lets it change a DVAR_ROM dvar.
  static void SetProfile(const char *name) {
    Dvar_SetFromStringFromSource(Dvar_FindVar("com_playerProfile"), name, DVAR_SOURCE_INTERNAL);
  }
  static std::string Active() { return Dvar_GetStringByName("com_playerProfile"); }

  vkfixture::FsSandbox box_;
};

TEST_F(Profiles, OnlyPlainNamesAreProfileNames) {
  struct Case {
    std::string name;
    bool plain;
  };
  // The length limit lies between 127 and 128 characters. Both kinds of slash, a space and a colon
  // disqualify a name, and so do "." and "..", although dots inside a name are allowed.
  const Case cases[] = {
      {"Alpha", true},  {"a.b-c_d", true},  {"$$$", true},   {std::string(127, 'n'), true},
      {"", false},      {".", false},       {"..", false},   {std::string(128, 'n'), false},
      {"a/b", false},   {"..\\x", false},   {"a b", false},  {"x:y", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Profile_IsPlainName(c.name.c_str()), c.plain) << c.name;
  // A name that is not plain is no profile even when such a path exists.
  vkfixture::WriteFile(box_.user + "/players/escape/keep.txt", "x");
  // From the profiles folder this path leads to players/escape, which was just made, so the
  // refusal comes from the name and not from a missing folder.
  EXPECT_FALSE(Profile_Exists("../escape"));
  EXPECT_FALSE(Profile_Create("../escape2"));
  EXPECT_FALSE(vkfixture::FileExists(box_.user + "/players/escape2"));
}

TEST_F(Profiles, SelectingTheActiveOneInAnyCaseOrAMissingOneChangesNothing) {
  MakeProfile("Alpha");
  SetProfile("Alpha");
  // "ALPHA" matches the active profile without regard to case, and "Nobody" has no folder. Both
  // calls must return before the disconnect and before active.txt is written.
  Profile_SetActive(0, "ALPHA");
  Profile_SetActive(0, "Nobody");
  EXPECT_EQ(g_disconnects, 0);
  EXPECT_FALSE(vkfixture::FileExists(Profiles_() + "active.txt"));
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(Profiles, LeavingThePlaceholderCarriesItsFilesAndSaveGameOver) {
  MakeProfile("Alpha");
  vkfixture::WriteFile(Profiles_() + "$$$/config_mp.cfg", "set carried 1\n");
  vkfixture::WriteFile(Profiles_() + "$$$/save/s1.svg", "save data");
  SetProfile("$$$");
  // The "$$$" part of the value is what the switch rewrites: "profiles/$$$/save/s1.svg" becomes
  // "profiles/Alpha/save/s1.svg".
  Dvar_RegisterString("sv_lastSaveGame", "profiles/$$$/save/s1.svg", DVAR_EXTERNAL, "External Dvar");
  Profile_SetActive(0, "Alpha");
  EXPECT_EQ(g_disconnects, 1);
  EXPECT_EQ(Active(), "Alpha");
  // The file holds the bare name, with no line end.
  EXPECT_EQ(vkfixture::ReadWholeFile(Profiles_() + "active.txt"), "Alpha");
  EXPECT_EQ(vkfixture::ReadWholeFile(Profiles_() + "Alpha/config_mp.cfg"), "set carried 1\n");
  EXPECT_EQ(vkfixture::ReadWholeFile(Profiles_() + "Alpha/save/s1.svg"), "save data");
  EXPECT_STREQ(Dvar_GetStringByName("sv_lastSaveGame"), "profiles/Alpha/save/s1.svg");
  // The placeholder's value without "$$$" is made and stays empty.
  EXPECT_STREQ(Dvar_GetStringByName("sv_lastSaveCommitedToDevice"), "");
  // The profile's configuration ran, and its stats were read (fresh ones here, written at once).
  EXPECT_TRUE(Dvar_GetBoolByName("carried"));
  EXPECT_TRUE(CL_PlayerStatsObtained());
  EXPECT_TRUE(vkfixture::FileExists(Profiles_() + "Alpha/mpdata"));
}

TEST_F(Profiles, CreatingAnExistingProfileSucceedsWithItsNotice) {
  EXPECT_TRUE(Profile_Create("Beta"));
  struct stat st;
  // Asks the file system directly, so the check does not lean on the profile functions under test.
  EXPECT_EQ(stat((Profiles_() + "Beta").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  PrintCapture capture;
  // The lower-case name finds the folder "Beta"; the call counts as success, and the notice
  // repeats the spelling that was asked for.
  EXPECT_TRUE(Profile_Create("beta"));
  EXPECT_THAT(capture.Text(), HasSubstr("Profile 'beta' already exists\n"));
}

TEST_F(Profiles, DeletingRemovesTheTreeButNeverWhatItsLinksPointAt) {
  MakeProfile("Alpha");
  MakeProfile("Beta");
  vkfixture::WriteFile(Profiles_() + "Alpha/deep/er/file", "y");
  const std::string outside = box_.user + "/outside";
  vkfixture::WriteFile(outside + "/precious", "keep");
  // One link leads to a folder and the other to a file deeper down. A deletion that followed
  // either would remove "precious"; the links themselves have to go, or Alpha's folder could not
  // be removed.
  ASSERT_EQ(symlink(outside.c_str(), (Profiles_() + "Alpha/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/precious").c_str(), (Profiles_() + "Alpha/deep/filelink").c_str()), 0);
  SetProfile("Beta");
  // The name is matched to the folder "Alpha" without regard to case. Beta is active, so the
  // active profile must stay as it is.
  EXPECT_TRUE(Profile_Delete("alpha"));
  EXPECT_FALSE(vkfixture::FileExists(Profiles_() + "Alpha"));
  EXPECT_EQ(vkfixture::ReadWholeFile(outside + "/precious"), "keep");
  EXPECT_EQ(Active(), "Beta");
  EXPECT_FALSE(Profile_Delete("Alpha"));
  // Deleting the active profile empties com_playerProfile, while the profiles folder stays even
  // with no profile left in it.
  EXPECT_TRUE(Profile_Delete("Beta"));
  EXPECT_EQ(Active(), "");
  EXPECT_TRUE(vkfixture::FileExists(Profiles_()));
}

// The last choice names a profile that no longer exists once that profile goes; another's stays.
TEST_F(Profiles, DeletingTheChosenProfileForgetsTheChoice) {
  for (const char *name : {"Alpha", "Beta"}) ASSERT_TRUE(Profile_Create(name));
  // The choice is put straight into the file, so the test rests on what active.txt says.
  vkfixture::WriteFile(Profiles_() + "active.txt", "Alpha");
  EXPECT_TRUE(Profile_Delete("Beta"));
  EXPECT_EQ(vkfixture::ReadWholeFile(Profiles_() + "active.txt"), "Alpha");
  // The deleted name is compared with the file's text without regard to case: "alpha" clears the
  // choice "Alpha". The file is removed, not emptied.
  EXPECT_TRUE(Profile_Delete("alpha"));
  EXPECT_FALSE(vkfixture::FileExists(Profiles_() + "active.txt"));
  EXPECT_TRUE(vkfixture::FileExists(Profiles_()));
}

TEST_F(Profiles, TheTreeDeletionStaysStrictlyInsideItsFolder) {
  const std::string inside = box_.user + "/players/profiles";
  vkfixture::WriteFile(inside + "/A/f", "x");
  vkfixture::WriteFile(box_.user + "/players/other/f", "x");
  // The root itself is refused, as a deletion must lie strictly below it.
  EXPECT_FALSE(Sys_DeleteFolderTree(inside.c_str(), inside.c_str()));
  // This path begins with the root's text yet leads to players/other, so comparing prefixes alone
  // would let it through.
  EXPECT_FALSE(Sys_DeleteFolderTree((inside + "/../other").c_str(), inside.c_str()));
  EXPECT_FALSE(Sys_DeleteFolderTree((box_.user + "/players/other").c_str(), inside.c_str()));
  EXPECT_TRUE(vkfixture::FileExists(box_.user + "/players/other/f"));
  // A trailing slash on a folder inside the root is accepted.
  EXPECT_TRUE(Sys_DeleteFolderTree((inside + "/A/").c_str(), inside.c_str()));
  EXPECT_FALSE(vkfixture::FileExists(inside + "/A"));
}

TEST_F(Profiles, PathsNeedAProfileAndReportWhenTheyDoNotFit) {
  char path[64];
  // The result is the length without the terminator: 9 for "profiles/", 6 for "Alpha/" and 6 for
  // "mpdata" make 21.
  EXPECT_EQ(Profile_FormatPathFor(path, sizeof(path), "Alpha", "%s", "mpdata"), 21);
  EXPECT_STREQ(path, "profiles/Alpha/mpdata");
  char small[12];
  // On overflow the result is the buffer size, 12, not the 21 characters needed. The buffer keeps
  // the first 11 characters and a terminator, so a result equal to the size means the path was
  // cut.
  EXPECT_EQ(Profile_FormatPathFor(small, sizeof(small), "Alpha", "%s", "mpdata"), 12);
  EXPECT_STREQ(small, "profiles/Al");
  // No profile is set yet, so asking for the active profile's path raises an error; ErrorOf puts
  // the error code before the text.
  EXPECT_EQ(ErrorOf([&] { Profile_GetPath(path, sizeof(path), "x"); }),
            "0:Tried to use a player profile before it was set.  This is probably a menu bug.\n");
  SetProfile("Alpha");
  // 15 characters for "profiles/Alpha/", 7 for "mods/x/" and 6 for "mpdata" make 28.
  EXPECT_EQ(Profile_GetPath(path, sizeof(path), "%s/%s", "mods/x", "mpdata"), 28);
  EXPECT_STREQ(path, "profiles/Alpha/mods/x/mpdata");
}

TEST_F(Profiles, TheStartTakesTheFirstWordOfActiveTxtWhenThatProfileExists) {
  struct Case {
    const char *text;
    bool makeFolder;
    const char *active;
  };
  // Leading blanks are skipped and the line end closes the word, so the first row gives "Alpha". A
  // missing folder, an empty file and a name that is not plain all fall back to the placeholder.
  const Case cases[] = {
      {"  Alpha\r\nignored", true, "Alpha"},
      {"Alpha", false, "$$$"},
      {"", true, "$$$"},
      {"../../etc", true, "$$$"},
  };
  for (const Case &c : cases) {
    // Without this the first row's Alpha folder would still be there for the second row, which
    // needs it missing.
    vkfixture::RemoveTree(Profiles_());
    if (c.makeFolder) MakeProfile("Alpha");
    vkfixture::WriteFile(Profiles_() + "active.txt", c.text);
    // The previous row's start left a profile selected; each row has to begin with none.
    SetProfile("");
    Profile_Init(0);
    EXPECT_EQ(Active(), c.active) << c.text;
    // Unlike Profile_SetActive, the start does not read the stats.
    EXPECT_FALSE(CL_PlayerStatsObtained());
  }
}

}  // namespace

namespace {
// A player who never chose a profile, and a dedicated server, keep their settings in the
// placeholder's configuration: the start runs it.
TEST_F(Profiles, WithoutAChosenProfileTheStartRunsThePlaceholdersConfiguration) {
  vkfixture::RemoveTree(Profiles_());
  // With the folder tree just removed there is no active.txt, so the placeholder is chosen. The
  // dvar profile_probe gets its value from this line alone, which shows that the file ran.
  vkfixture::WriteFile(Profiles_() + "$$$/config_mp.cfg", "set profile_probe kept\n");
  SetProfile("");
  Profile_Init(0);
  EXPECT_EQ(Active(), "$$$");
  EXPECT_STREQ(Dvar_GetStringByName("profile_probe"), "kept");
}
}  // namespace
