/*
 * Checks how file listings are built from search paths that mix one archive with loose files on
 * disk. The fixture writes both and then starts the file system, so tests can compare exact names
 * and order with known content. Several tests use a helper that copies the names and frees the
 * array, while the buffer, console command and disk scan tests call their entry points directly.
 * The pure list is global and decides which sources are visible, so the fixture clears it
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using vkfixture::CaptureOutput;
using vkfixture::FileExists;
using vkfixture::FsSandbox;
using vkfixture::WriteFile;
using vkfixture::WriteZip;

namespace {
// Copies the names into strings before freeing the list, so callers can compare by value. A null
// list skips the terminator check.
std::vector<std::string> List(const char *path, const char *extension, bool allowLoose = false,
                              const char *filter = nullptr) {
  int count = 0;
  const char **names = FS_ListFilteredFiles(fs_searchpaths, path, extension, filter, allowLoose, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(names[i]);
  if (names) {
    EXPECT_EQ(names[count], nullptr);
  }
  FS_FreeFileList(names);
  return out;
}

class FsList : public testing::Test {
 protected:
  // Content has to exist before Start, which opens the search paths. The names collide on purpose:
  // loose A.d3dbsp differs from the archived a.d3dbsp only in case.
  void SetUp() override {
    box_.WriteBaseArchive({{"maps/mp/a.d3dbsp", "a"},
                           {"maps/mp/sub/", ""},
                           {"maps/mp/sub/deep.d3dbsp", "deep"},
                           {"maps/mp/notes.txt", "n"},
                           {"cfg", "named like the extension"},
                           {"x.cfg", "x"}});
    WriteFile(box_.base + "/main/maps/mp/A.d3dbsp", "loose duplicate");
    WriteFile(box_.base + "/main/maps/mp/d.d3dbsp", "d");
    WriteFile(box_.base + "/main/maps/mp/disksub/e.d3dbsp", "e");
    box_.Start();
  }
  // The pure list outlives the sandbox; left set, it would hide loose files from the next test.
  void TearDown() override { FS_PureServerSetLoadedVkds("", ""); }
  FsSandbox box_;
};
}  // namespace

TEST_F(FsList, ExtensionListingStaysInTheFolderAndDropsDuplicates) {
  EXPECT_EQ(List("maps/mp", "d3dbsp"), (std::vector<std::string>{"a.d3dbsp", "d.d3dbsp"}));
  EXPECT_EQ(List("maps/mp/", "d3dbsp"), (std::vector<std::string>{"a.d3dbsp", "d.d3dbsp"}));
  // The member cfg is left out because an extension only counts after a dot. The first two names
  // come from the sandbox, not from SetUp.
  EXPECT_EQ(List("", "cfg"), (std::vector<std::string>{"filesyscheck.cfg", "default_mp.cfg", "x.cfg"}));
  // A slash as the extension asks for subfolders: sub comes from the archive's folder entry,
  // disksub from disk.
  EXPECT_EQ(List("maps/mp", "/"), (std::vector<std::string>{"sub", "disksub"}));
  EXPECT_TRUE(List("../maps", "d3dbsp").empty());
  EXPECT_TRUE(List("nothing/here", "").empty());
}

TEST_F(FsList, PureListsHideLooseFilesAndImpureArchives) {
  const vkd_t *archive = nullptr;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive) archive = sp->archive;
  // With this archive on the list, d.d3dbsp drops out because it exists only on disk; allowLoose
  // brings it back.
  FS_PureServerSetLoadedVkds(std::to_string(archive->checksum).c_str(), "vk_00");
  EXPECT_EQ(List("maps/mp", "d3dbsp"), (std::vector<std::string>{"a.d3dbsp"}));
  EXPECT_EQ(List("maps/mp", "d3dbsp", true), (std::vector<std::string>{"a.d3dbsp", "d.d3dbsp"}));
  FS_PureServerSetLoadedVkds("1", "other");
  EXPECT_TRUE(List("maps/mp", "d3dbsp").empty());
}

TEST_F(FsList, FilteredListingAndTheFdirCommand) {
  // The filter is matched against whole paths. The loose disksub/e.d3dbsp would also match but is
  // not listed, and fdir leaves out d.d3dbsp likewise.
  EXPECT_EQ(List("", "", false, "*sub*"), (std::vector<std::string>{"maps/mp/sub/", "maps/mp/sub/deep.d3dbsp"}));
  const std::string out = CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "fdir *.d3dbsp"); });
  EXPECT_EQ(out, "---------------\nmaps/mp/a.d3dbsp\nmaps/mp/sub/deep.d3dbsp\n2 files listed\n");
  EXPECT_EQ(CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "fdir"); }).rfind("usage: fdir <filter>\n", 0), 0u);
}

TEST_F(FsList, DirCommand) {
  EXPECT_EQ(CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "dir maps/mp d3dbsp"); }),
            "Directory of maps/mp d3dbsp\n---------------\na.d3dbsp\nd.d3dbsp\n");
  EXPECT_EQ(CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "dir"); }), "usage: dir <directory> [extension]\n");
}

TEST_F(FsList, FileListIntoABuffer) {
  char buf[64];
  EXPECT_EQ(FS_GetFileList("maps/mp", "d3dbsp", false, buf, sizeof(buf)), 2);
  // Names are packed with their terminators, 9 + 9 = 18 bytes. The explicit length keeps the
  // embedded zeros in the comparison.
  EXPECT_EQ(std::string(buf, 18), std::string("a.d3dbsp\0d.d3dbsp\0", 18));
  EXPECT_EQ(FS_GetFileList("maps/mp", "d3dbsp", false, buf, 10), 0);  // "a.d3dbsp" needs 8 + 2 bytes
  EXPECT_EQ(buf[0], 0);
  // The space needed must be below the size, not equal to it: 10 fails against 10 and passes
  // against 11.
  EXPECT_EQ(FS_GetFileList("maps/mp", "d3dbsp", false, buf, 11), 1);
}

TEST_F(FsList, ModList) {
  WriteFile(box_.user + "/mods/alpha/description.txt", "The alpha mod, with a description longer than forty-eight");
  WriteFile(box_.user + "/mods/beta/readme.txt", "x");
  char buf[256];
  // The result holds pairs of strings, folder name then description, so 2 counts mods rather than
  // strings.
  ASSERT_EQ(FS_GetFileList("$MODLIST", "", false, buf, sizeof(buf)), 2);
  const char *p = buf;
  EXPECT_STREQ(p, "alpha");
  p += strlen(p) + 1;
  // Descriptions are cut to 48 characters; beta has no description.txt and gets an empty one.
  EXPECT_STREQ(p, "The alpha mod, with a description longer than fo");
  p += strlen(p) + 1;
  EXPECT_STREQ(p, "beta");
  p += strlen(p) + 1;
  EXPECT_STREQ(p, "");
  // Name and description of alpha take 6 + 49 = 55 bytes, so 20 bytes hold no complete entry.
  EXPECT_EQ(FS_GetModList(buf, 20), 0);
}

TEST(FsListNames, MapBaseNameAndReturnPath) {
  EXPECT_STREQ(FS_GetMapBaseName("maps/mp/mp_x.d3dbsp"), "mp_x");
  EXPECT_STREQ(FS_GetMapBaseName("mp_50%.d3dbsp"), "mp_50_");
  EXPECT_STREQ(FS_GetMapBaseName("MAPS/MP/plain"), "plain");
  EXPECT_EQ(strlen(FS_GetMapBaseName(std::string(300, 'm').c_str())), 63u);
  char folder[256];
  int depth = 0;
  // The result is the index of the last slash, 3 here, or -1 without one. Depth counts slashes but
  // ignores a trailing one, so a/b/ has depth 1.
  EXPECT_EQ(FS_ReturnPath("a/b/c.txt", folder, &depth), 3);
  EXPECT_STREQ(folder, "a/b");
  EXPECT_EQ(depth, 2);
  FS_ReturnPath("a/b/", folder, &depth);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(FS_ReturnPath("plain", folder, &depth), -1);
  EXPECT_EQ(depth, 0);
}

TEST(FsListDisk, ScanningFolders) {
  const std::string root = vkfixture::MakeTempDir("scan");
  WriteFile(root + "/b.VKD", "");
  WriteFile(root + "/a.vkd", "");
  WriteFile(root + "/c.txt", "");
  WriteFile(root + "/sub/x.txt", "");
  WriteFile(root + "/CVS/Entries", "");
  int count = 0;
  // The extension matches in either case and the names come back sorted, although b.VKD was
  // written first.
  const char **names = Sys_ListFiles(root.c_str(), "vkd", nullptr, &count, false);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "a.vkd");
  EXPECT_STREQ(names[1], "b.VKD");
  FS_FreeFileList(names);
  names = Sys_ListFiles(root.c_str(), "/", nullptr, &count, false);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "sub");
  FS_FreeFileList(names);
  // Filtered names carry a leading backslash, both when matched and in the result.
  names = Sys_ListFiles(root.c_str(), nullptr, "\\c*", &count, false);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "\\c.txt");
  FS_FreeFileList(names);
  EXPECT_EQ(Sys_ListFiles((root + "/none").c_str(), "", nullptr, &count, false), nullptr);
  EXPECT_EQ(count, 0);

  // Created only now because the folder listing above expects sub alone. A folder holding nothing
  // but CVS counts as empty.
  const std::string cvsOnly = root + "/cvsonly";
  WriteFile(cvsOnly + "/CVS/Root", "");
  EXPECT_FALSE(Sys_DirectoryHasContent(cvsOnly.c_str()));
  EXPECT_TRUE(Sys_DirectoryHasContent(root.c_str()));

  const std::string tree = root + "/tree";
  WriteFile(tree + "/one/locked.txt", "");
  // POSIX checks the folder's permissions on deletion, not the file's, so the refusal depends on
  // the function respecting the read-only mode itself.
  chmod((tree + "/one/locked.txt").c_str(), 0444);
  EXPECT_FALSE(Sys_RemoveDirectoryTree(tree.c_str()));
  EXPECT_TRUE(FileExists(tree + "/one/locked.txt"));
  chmod((tree + "/one/locked.txt").c_str(), 0644);
  EXPECT_TRUE(Sys_RemoveDirectoryTree((tree + "/").c_str()));
  EXPECT_FALSE(FileExists(tree));
  vkfixture::RemoveTree(root);

  EXPECT_NE(std::string(Sys_ExeFolder()), "");
  EXPECT_EQ(std::string(Sys_ExeFolder()).find_last_of('/') != std::string::npos, true);
}

TEST_F(FsList, PhysicsFilesComeFromTheBaseAndDevelopmentFolders) {
  WriteZip(box_.base + "/main/vk_01.vkd", {{"physic/crate.phys", "c"}});
  WriteFile(box_.user + "/players/physic/fake.phys", "f");
  // The archive was written after Start, so a restart is needed before its members can be listed.
  FS_Restart(0, 0);
  int count = 0;
  const char **names = FS_ListPhysicFiles(&count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "crate.phys");
  FS_FreeFileList(names);
}
