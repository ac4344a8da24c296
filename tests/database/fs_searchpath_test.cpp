/*
 * Builds throwaway game folders on disk, runs file system calls on them and checks the resulting
 * search path together with the exact warnings and errors. A typical case writes archives and
 * loose files into a sandbox, starts it, then walks the global fs_searchpaths list or captures
 * what a console command prints. The files have to exist before startup, because startup scans the
 * folders and reports badly named archives. Fatal and drop errors arrive as com_error_exception_t,
 * with their text read through Com_GetErrorMessage. The search path, fs_gamedir and the dvars are
 * global, so a value one case leaves behind can reach the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using vkfixture::CaptureOutput;
using vkfixture::FsSandbox;
using vkfixture::WriteFile;
using vkfixture::WriteZip;
using vkfixture::ZipMember;

namespace {
// The search path as "archive:<osPath>" and "folder:<root>/<name>" lines, in search order.
std::vector<std::string> SearchPathLines(const std::string &strip) {
  std::vector<std::string> lines;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    // An entry holds either an archive or a folder, so a null archive means that folder can be
    // read.
    std::string text = sp->archive ? std::string("archive:") + sp->archive->osPath
                                   : std::string("folder:") + sp->folder->path + "/" + sp->folder->gamedir;
    // Only the first occurrence of the root is cut out. An entry under a different root keeps its
    // full path, which is why a caller with two roots has to strip the second one itself.
    const size_t at = text.find(strip);
    if (at != std::string::npos) text.erase(at, strip.size());
    if (sp->localized) text += " [" + std::string(Loc_GetLanguageName(sp->language)) + "]";
    lines.push_back(text);
  }
  return lines;
}

// Compares the base name exactly, including case and without the extension, and returns the first
// match in search order. Null means the archive was not added, which the tests use to prove a
// rejection.
const vkd_t *FindArchive(const char *baseName) {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !strcmp(sp->archive->baseName, baseName)) return sp->archive;
  return nullptr;
}
}  // namespace

TEST(FsSearchPath, DefaultOrderPutsArchivesBeforeTheirFolderAndLocalizedEntriesLast) {
  FsSandbox box;
  box.WriteBaseArchive();
  // Sorts after vk_00 and therefore ends up in front of it, so a file present in both is taken
  // from vk_01.
  WriteZip(box.base + "/main/vk_01.vkd", {{"a.txt", "a"}});
  WriteZip(box.base + "/main/localized_english_vk00.vkd", {{"localizedstrings/x.str", "x"}});
  WriteFile(box.base + "/main/english/readme.txt", "x");
  WriteFile(box.base + "/main/french/CVS/Entries", "x");  // holds only CVS: not added
  box.Start();
  const std::vector<std::string> expected = {
      "archive:/main/vk_01.vkd",
      "archive:/main/vk_00.vkd",
      "folder:/main",
      "folder:/main_shared",
      "folder:/players",
      "archive:/main/localized_english_vk00.vkd [english]",
      "folder:/main/english [english]",
  };
  // The players folder lies under box.user, not box.base. SearchPathLines removes one root only,
  // so the loop below removes the user root from the lines that still have it.
  std::vector<std::string> lines = SearchPathLines(box.base);
  for (std::string &line : lines) {
    const size_t at = line.find(box.user);
    if (at != std::string::npos) line.erase(at, box.user.size());
  }
  EXPECT_EQ(lines, expected);
  EXPECT_STREQ(fs_gamedir, "main");
  // Two files in the base archive, one in vk_01 and one in the localized archive make 4. Loose
  // files such as readme.txt are not counted.
  EXPECT_EQ(FS_TotalVkdFileCount(), 4);
}

TEST(FsSearchPath, PathCommandPrintsTheSearchPathInUse) {
  FsSandbox box;
  box.WriteBaseArchive();
  // French is not the current language, so this archive is loaded but not in use: "path" leaves it
  // out and "fullpath" lists it.
  WriteZip(box.base + "/main/localized_french_vk00.vkd", {{"f.txt", "f"}});
  WriteFile(box.base + "/main/english/e.txt", "e");
  box.Start();
  const std::string out = CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "path"); });
  // The whole output is compared, so the order of entries, the file counts and the indented line
  // after a localized entry are all fixed here. The players folder is the one entry that comes
  // from the user root.
  const std::string expected = "Current language: english\nCurrent search path:\n" + box.base +
                               "/main/vk_00.vkd (2 files)\n" + box.base + "/main\n" + box.base + "/main_shared\n" +
                               box.user + "/players\n" + box.base +
                               "/main/english\n    localized assets game folder for english\n\nFile Handles:\n";
  EXPECT_EQ(out, expected);
  const std::string full = CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "fullpath"); });
  EXPECT_NE(full.find("localized_french_vk00.vkd (1 files)\n    localized assets vkd file for french\n"),
            std::string::npos);
}

TEST(FsSearchPath, ArchiveNamingRules) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteZip(box.base + "/main/Localized_english_vk00.vkd", {{"a.txt", "a"}});  // capital L: not localized
  WriteZip(box.base + "/main/localized_klingon_vk00.vkd", {{"a.txt", "a"}});
  // Nothing stands between the two underscores, so the language name is empty. That gives a
  // different message from klingon, which is a name but not a known language.
  WriteZip(box.base + "/main/localized__vk00.vkd", {{"a.txt", "a"}});
  WriteZip(box.base + "/main/other.vkd", {{"a.txt", "a"}});
  WriteZip(box.base + "/main/english/vk_00.vkd", {{"e.txt", "e"}});  // a plain archive in a localized folder
  WriteZip(box.base + "/main/broken.vkd", {});
  // The name follows the rules, so this one is turned away for its content alone.
  WriteFile(box.base + "/main/vk_99.vkd", "not a zip archive");
  // The naming warnings are printed while the search path is built, so the capture has to surround
  // the start itself.
  const std::string out = CaptureOutput([&] { box.Start(); });
  EXPECT_NE(out.find("WARNING: Invalid VKD Localized_english_vk00.vkd in \\main.\n"), std::string::npos);
  EXPECT_NE(out.find("WARNING: Invalid VKD other.vkd in \\main.\n"), std::string::npos);
  EXPECT_NE(out.find("WARNING: Localized assets vkd file " + box.base +
                     "/main/localized_klingon_vk00.vkd has invalid name (bad language name specified). Proper naming "
                     "convention is: localized_[language]_vkd#.vkd\n"),
            std::string::npos);
  EXPECT_NE(out.find("has invalid name (no language specified)"), std::string::npos);
  EXPECT_EQ(FindArchive("vk_99"), nullptr);
  EXPECT_EQ(FindArchive("Localized_english_vk00"), nullptr);
  // The archive is looked for by its full path because its base name, vk_00, is also that of the
  // archive in main.
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (sp->archive && std::string(sp->archive->osPath).find("/english/vk_00.vkd") != std::string::npos) {
      EXPECT_FALSE(sp->localized);
      // The game folder of an archive is the folder it was found in, here the language folder,
      // even though the entry does not count as localized.
      EXPECT_STREQ(sp->archive->gamedir, "main/english");
    }
  }
}

TEST(FsSearchPath, LocalizedArchivesSortEnglishFirstAndBeforePlainArchives) {
  FsSandbox box;
  box.WriteBaseArchive();
  // Written in the order German, French, English, and with the higher number on the English one,
  // so neither creation order nor the trailing digits can produce the expected result.
  for (const char *name : {"localized_german_vk00.vkd", "localized_french_vk00.vkd", "localized_english_vk01.vkd"})
    WriteZip(box.base + "/main/" + name, {{"a.txt", "a"}});
  box.Start();
  // Each archive goes in front of the previous one of its group, so the search order is the
  // reverse of the sorted order.
  std::vector<std::string> archives;
  // Folder entries are skipped, which leaves the order of the archives among themselves.
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive) archives.push_back(sp->archive->baseName);
  const std::vector<std::string> expected = {"vk_00", "localized_german_vk00", "localized_french_vk00",
                                             "localized_english_vk01"};
  EXPECT_EQ(archives, expected);
}

TEST(FsSearchPath, AddingAFolderTwiceAddsItOnceWithItsWarnings) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteFile(box.base + "/extra/english/x.txt", "x");
  box.Start();
  const auto countFolders = [] {
    int n = 0;
    // rfind with position 0 is a prefix test, so "extra" and "extra/english" both count.
    for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
      if (sp->folder && std::string(sp->folder->gamedir).rfind("extra", 0) == 0) ++n;
    return n;
  };
  FS_AddSearchFolder(box.base.c_str(), "extra", false, 0);
  // A non-localized call adds just the folder itself. The english folder inside it is on disk but
  // stays out until the localized call below.
  EXPECT_EQ(countFolders(), 1);
  // The repeated call has to be silent as well as without effect, hence both the empty output and
  // the unchanged count.
  std::string out = CaptureOutput([&] { FS_AddSearchFolder(box.base.c_str(), "extra", false, 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(countFolders(), 1);
  FS_AddSearchFolder(box.base.c_str(), "extra", true, LANGUAGE_ENGLISH);
  EXPECT_EQ(countFolders(), 2);
  // The non-localized "extra/english" name is the same folder as the localized one.
  out = CaptureOutput([&] { FS_AddSearchFolder(box.base.c_str(), "extra/english", false, 0); });
  EXPECT_EQ(out, "WARNING: game folder " + box.base +
                     "/extra/english added as both localized & non-localized. Using folder as localized\n");
  EXPECT_EQ(countFolders(), 2);
}

// A name's chain ignores case, the kind of slash and the extension, and is one of the table's.
TEST(FsSearchPath, HashOfFileNames) {
  // With a size of 1 the only valid chain is 0, so the range check below is at its tightest there.
  for (int size : {1, 64, 1024, 2048}) {
    EXPECT_EQ(FS_HashFileName("main/a.cfg", size), FS_HashFileName("MAIN\\A.txt", size)) << size;
    // The hash stops before the extension, so a name without one lands in the same chain as the
    // name with it.
    EXPECT_EQ(FS_HashFileName("x.cfg", size), FS_HashFileName("X", size)) << size;
    for (const char *name : {"", "a", "main/a.cfg", "maps/mp/some_long_map_name.d3dbsp"}) {
      const int chain = FS_HashFileName(name, size);
      EXPECT_GE(chain, 0) << name;
      EXPECT_LT(chain, size) << name;
    }
  }
}

TEST(FsSearchPath, HashChainCountsFollowTheEntryCount) {
  FsSandbox box;
  struct Case {
    int entries;
    int chains;
  };
  // The count is the smallest power of two above the number of entries, up to 2048. So 1023
  // entries give 1024 chains, 1024 entries already need 2048, and 5000 stay at 2048.
  const Case cases[] = {{0, 1}, {1, 2}, {1023, 1024}, {1024, 2048}, {5000, 2048}};
  for (const Case &c : cases) {
    EXPECT_EQ(FS_VkdHashSize(c.entries), c.chains) << c.entries;
    if (!c.entries) continue;  // the zip reader does not open an archive without members
    std::vector<ZipMember> members;
    for (int i = 0; i < c.entries; ++i) members.push_back({"f" + std::to_string(i) + ".txt", "", false});
    const std::string path = box.root + "/h" + std::to_string(c.entries) + ".vkd";
    ASSERT_TRUE(WriteZip(path, members));
    // Loading directly does not put the archive on the search path, so the test owns it and has to
    // free it with FS_FreeVkd.
    vkd_t *archive = FS_LoadVkdFile(path.c_str(), "h.vkd");
    ASSERT_NE(archive, nullptr) << c.entries;
    EXPECT_EQ(archive->hashSize, c.chains) << c.entries;
    EXPECT_EQ(archive->fileCount, c.entries);
    // The base name comes from the second argument, not from the path, whose file is called
    // h1.vkd, h1023.vkd and so on.
    EXPECT_STREQ(archive->baseName, "h");
    // The member was written as f0.txt. Finding it in capitals shows that the chain and the name
    // comparison both ignore case.
    EXPECT_NE(FS_FindVkdEntry(archive, "F0.TXT"), nullptr);
    FS_FreeVkd(archive);
  }
}

TEST(FsSearchPath, ArchiveChecksumIsTheCrcOfTheMemberCrcs) {
  FsSandbox box;
  const std::string empty = box.root + "/empty.vkd";
  // An empty file and a folder entry add no CRC to the list, and the CRC of zero bytes with a
  // start value of 0 is 0. That is why both checksums below are 0.
  ASSERT_TRUE(WriteZip(empty, {{"a.txt", ""}, {"b/", ""}}));
  vkd_t *archive = FS_LoadVkdFile(empty.c_str(), "empty.VKD");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->checksum, 0);
  EXPECT_EQ(archive->pureChecksum, 0);
  // The extension is removed whatever its case, here from "empty.VKD".
  EXPECT_STREQ(archive->baseName, "empty");
  FS_FreeVkd(archive);

  const std::string full = box.root + "/full.vkd";
  // The empty member sits between the other two, so counting its CRC would put four extra bytes in
  // the middle of the data and change both sums.
  ASSERT_TRUE(WriteZip(full, {{"one.txt", "first"}, {"zero.txt", ""}, {"two.txt", "second"}}));
  uint8_t bytes[8];
  const uint32_t crcs[2] = {static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("first"), 5)),
                            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("second"), 6))};
  // Lays the two CRCs out in little-endian order whatever the host. Bytes 0 to 3 are crcs[0] from
  // the lowest byte up; byte 5 is crcs[1] shifted right by 8.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(crcs[i / 4] >> (8 * (i % 4)));
  // The feed is the start value of the pure checksum only, so it has to be set before the load
  // that computes it. It goes back to 0 before the assertion, because a failing ASSERT leaves the
  // function at once.
  fs_checksumFeed = 77;
  archive = FS_LoadVkdFile(full.c_str(), "full.vkd");
  fs_checksumFeed = 0;
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(archive->checksum), static_cast<uint32_t>(crc32(0, bytes, 8)));
  EXPECT_EQ(static_cast<uint32_t>(archive->pureChecksum), static_cast<uint32_t>(crc32(77, bytes, 8)));
  FS_FreeVkd(archive);
}

TEST(FsSearchPath, BuildOSPathLengthLimit) {
  char out[MAX_OSPATH];
  const std::string base(100, 'b'), game(100, 'g');
  // 100 + 1 + 100 + 1 + 53 is 255 characters, or 256 with the terminator, and still fits. One more
  // q is one too many.
  const std::string fits(53, 'q'), tooLong(54, 'q');
  EXPECT_TRUE(FS_BuildOSPath(base.c_str(), game.c_str(), fits.c_str(), out));
  EXPECT_EQ(std::string(out), base + "/" + game + "/" + fits);
  // With the last argument true, a path that is too long gives false and an empty buffer. The
  // buffer still held the path from the call above, so the empty string shows it was cleared.
  EXPECT_FALSE(FS_BuildOSPath(base.c_str(), game.c_str(), tooLong.c_str(), out, true));
  EXPECT_STREQ(out, "");
  try {
    // With the last argument false, the same path raises a fatal error instead of returning.
    FS_BuildOSPath(base.c_str(), game.c_str(), tooLong.c_str(), out, false);
    FAIL() << "expected a fatal error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // as one string, the F of FS_BuildOSPath would become part of the escape.
    EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                        "FS_BuildOSPath: os path length exceeded\n");
  }
  // A run of slashes of either kind becomes one forward slash.
  EXPECT_TRUE(FS_BuildOSPath("/r", "g", "a\\\\b//c", out));
  EXPECT_STREQ(out, "/r/g/a/b/c");
}

TEST(FsSearchPath, CreatePathRefusesParentReferences) {
  FsSandbox box;
  const std::string refused = box.root + "/x/../y/file.txt";
  // The result is true when the path is refused and false when the folders were made, the reverse
  // of what FS_BuildOSPath does.
  std::string out = CaptureOutput([&] { EXPECT_TRUE(FS_CreatePath(refused.c_str())); });
  EXPECT_EQ(out, "WARNING: refusing to create relative path \"" + refused + "\"\n");
  // The whole path is checked before anything is made, so even the folder in front of the ".."
  // does not exist.
  EXPECT_FALSE(vkfixture::FileExists(box.root + "/x"));
  // Makes the folders leading to the file but not the file: the part after the last slash is left
  // alone.
  EXPECT_FALSE(FS_CreatePath((box.root + "/p/q/file.txt").c_str()));
  EXPECT_TRUE(vkfixture::FileExists(box.root + "/p/q"));
  EXPECT_FALSE(vkfixture::FileExists(box.root + "/p/q/file.txt"));
}

TEST(FsSearchPath, RequiredFilesAndArchives) {
  {
    FsSandbox box;  // no archive at all in main
    try {
      box.Start();
      FAIL() << "expected a fatal error";
    } catch (const com_error_exception_t &e) {
      EXPECT_EQ(e.level, ERR_FATAL);
      EXPECT_STREQ(Com_GetErrorMessage(), "No VKD files found in /main");
    }
  }
  {
    FsSandbox box;
    // default_mp.cfg is present and fileSysCheck.cfg exists but has no content, which counts as
    // not loaded.
    WriteZip(box.base + "/main/vk_00.vkd", {{"default_mp.cfg", "x"}, {"fileSysCheck.cfg", ""}});
    try {
      box.Start();
      FAIL() << "expected a fatal error";
    } catch (const com_error_exception_t &e) {
      EXPECT_EQ(e.level, ERR_FATAL);
      EXPECT_STREQ(Com_GetErrorMessage(),
                   "Couldn't load fileSysCheck.cfg.  Make sure Tarnhold is run from the correct folder.");
    }
  }
}

TEST(FsSearchPath, RestartFallsBackToTheLastValidFolder) {
  FsSandbox box;
  box.WriteBaseArchive();
  box.Start();
  FsSandbox other;  // a base folder without default_mp.cfg
  // fileSysCheck.cfg has content here, so the check that fails is the one for default_mp.cfg.
  WriteZip(other.base + "/main/vk_00.vkd", {{"fileSysCheck.cfg", "x"}});
  Dvar_SetString(fs_basepath, other.base.c_str());
  Dvar_SetString(fs_homepath, other.base.c_str());
  try {
    // A folder that was valid earlier is there to go back to, so the error is a drop and not the
    // fatal one of a first start.
    FS_Restart(0, 0);
    FAIL() << "expected a drop error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_STREQ(Com_GetErrorMessage(), "Invalid game folder\n");
  }
  // FS_Restart has already put the old base path back by the time the error reaches this code.
  EXPECT_EQ(std::string(fs_basepath->current.string), box.base);
  Dvar_SetString(fs_homepath, box.base.c_str());
  bool baseArchive = false;
  // The search path has to be rebuilt from the old folder too, so the archive is compared by full
  // path: the other folder has a vk_00.vkd as well.
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    baseArchive = baseArchive || (sp->archive && sp->archive->osPath == box.base + "/main/vk_00.vkd");
  EXPECT_TRUE(baseArchive);
}

TEST(FsSearchPath, ModFolderIsCheckedAndAdded) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteFile(box.user + "/mods/mine/mod.txt", "mod");
  box.StartSearchPathOnly();
  Dvar_SetString(fs_gameDirVar, "mods/mine");
  // The new fs_game value is picked up when the search path is built, so the file system is shut
  // down and started again.
  FS_Shutdown();
  FS_Startup("main");
  EXPECT_STREQ(fs_gamedir, "mods/mine");
  const std::vector<std::string> lines = SearchPathLines(box.user);
  // The lines below index the first three entries, so a shorter list has to end the test here.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "folder:/mods/mine");
  EXPECT_EQ(lines[1], "folder:/usermaps");
  EXPECT_EQ(lines[2], "folder:/mods");

  // Only one folder directly under mods is accepted. The values break that with a parent
  // reference, a climb out of mods, an absolute path, a second level, an empty name and a missing
  // mods prefix.
  for (const char *bad : {"../outside", "mods/../..", "/etc", "mods/a/b", "mods/", "maps"}) {
    FS_Shutdown();
    Dvar_SetString(fs_gameDirVar, bad);
    const std::string out = CaptureOutput([] { FS_Startup("main"); });
    EXPECT_NE(out.find("WARNING: fs_game"), std::string::npos) << bad;
    // A refused value is cleared, not kept, and the start goes on with main as the game folder.
    EXPECT_STREQ(fs_gameDirVar->current.string, "") << bad;
    EXPECT_STREQ(fs_gamedir, "main") << bad;
  }
}

TEST(FsSearchPath, TouchFileUsage) {
  FsSandbox box;
  box.WriteBaseArchive();
  box.Start();
  EXPECT_EQ(CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "touchFile"); }), "Usage: touchFile <file>\n");
  // A file that is found produces no output at all.
  EXPECT_EQ(CaptureOutput([] { Cmd_ExecuteSingleCommand(0, 0, "touchFile default_mp.cfg"); }), "");
}

TEST(FsSearchPath, UserDataFolderFollowsXdg) {
  char out[256];
  const std::string probe = vkfixture::MakeTempDir("xdg_probe");
  setenv("XDG_DATA_HOME", probe.c_str(), 1);
  FS_GetUserDataFolder(FS_FOLDER_LOCAL_APPDATA, out);
  EXPECT_EQ(std::string(out), probe + "/Corvane/TrhAfn");
  vkfixture::RemoveTree(probe);
}

TEST(FsSearchPath, UserDataFolderOverTheLimitIsRefusedWhole) {
  const std::string top = "/tmp/vk_xdg_long_" + std::to_string(getpid());
  // A base of `length` characters: the top folder, then folders of 100 characters.
  auto baseOf = [&](size_t length) {
    // Folders of at most 100 characters keep each name within what file systems accept. From a top
    // of 20 characters to a length of 400, three rounds add 101 each to reach 323, and the last
    // adds a slash and 76 characters.
    std::string base = top;
    while (base.size() + 1 < length) base += "/" + std::string(std::min<size_t>(100, length - base.size() - 1), 'x');
    return base.substr(0, length);
  };
  // This suffix is 15 characters long, so the first case below lands exactly on the limit, the
  // second goes one over, and the 400 of the third is longer than the whole output buffer.
  const size_t suffix = strlen("/Corvane/TrhAfn");
  struct Case {
    size_t baseLength;
    bool fits;
  } cases[] = {{FS_USER_DATA_FOLDER_MAX - suffix, true}, {FS_USER_DATA_FOLDER_MAX - suffix + 1, false}, {400, false}};
  for (const Case &c : cases) {
    const std::string base = baseOf(c.baseLength);
    // The loop in baseOf needs room for a slash and a character, so a base one short of the length
    // cannot be filled up. This check stops the test in that case.
    ASSERT_EQ(base.size(), c.baseLength);
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    char out[256];
    // Filled with a value that has no terminator, so the empty string expected on refusal can only
    // come from the call.
    memset(out, 'z', sizeof(out));
    EXPECT_EQ(FS_GetUserDataFolder(FS_FOLDER_LOCAL_APPDATA, out), c.fits) << c.baseLength;
    if (c.fits) {
      EXPECT_EQ(std::string(out), base + "/Corvane/TrhAfn");
      EXPECT_TRUE(std::filesystem::is_directory(base)) << "the shell folder is created";
    } else {
      EXPECT_STREQ(out, "") << "refused, never cut to some other folder";
      EXPECT_FALSE(std::filesystem::exists(base));
    }
    // All cases share the top folder, so it is removed each time; otherwise folders left by one
    // case could satisfy or break the next one's existence check.
    vkfixture::RemoveTree(top);
  }
  unsetenv("XDG_DATA_HOME");
}

TEST(FsSearchPath, DevelopmentFoldersAndIgnoredLocalizedEntries) {
  FsSandbox box;
  WriteFile(box.base + "/main/fileSysCheck.cfg", "x");
  WriteFile(box.base + "/main/maps/mp/dev.d3dbsp", "dev map");
  WriteFile(box.base + "/raw/raw.txt", "raw");
  WriteFile(box.base + "/main/english/e.txt", "e");
  box.ResetDvars();
  Dvar_SetBool(fs_usedevdir, true);
  // The test calls FS_Startup itself in place of box.Start, so it has to set the sandbox's flag by
  // hand.
  box.started = true;
  std::string out = CaptureOutput([] { FS_Startup("main"); });
  // With fs_usedevdir on, a main folder without archives is only reported, while a normal start
  // raises a fatal error for it.
  EXPECT_NE(out.find("ERROR: No VKD files found in /main, please fix before shipping the game\n"), std::string::npos);
  std::vector<std::string> folders;
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    // No archive exists in this sandbox, so every entry must be a folder. The lines below read
    // through the pointer, hence ASSERT.
    ASSERT_NE(sp->folder, nullptr);
    EXPECT_EQ(sp->mainFolder, 0);
    EXPECT_EQ(sp->looseAllowed, 1);
    if (!sp->localized) folders.emplace_back(sp->folder->gamedir);
  }
  const std::vector<std::string> expected = {"main",       "main_shared", "players",      "raw",
                                             "raw_shared", "devraw",      "devraw_shared"};
  EXPECT_EQ(folders, expected);
  void *buf = nullptr;
  // The result is the length of "dev map", 7 characters. The buffer belongs to the caller until
  // FS_FreeFile.
  ASSERT_EQ(FS_ReadFile("maps/mp/dev.d3dbsp", &buf), 7);
  FS_FreeFile(buf);
  // With a null handle the call only tells whether the file can be found: 1 if so, -1 if not.
  EXPECT_EQ(FS_FOpenFileRead("raw.txt", nullptr), 1);

  Dvar_SetInt(loc_language, LANGUAGE_ENGLISH);
  EXPECT_EQ(FS_FOpenFileRead("e.txt", nullptr), 1);
  // Takes effect on the next lookup, without a restart: the same file that was just found is now
  // -1.
  Dvar_SetBool(fs_ignoreLocalized, true);
  EXPECT_EQ(FS_FOpenFileRead("e.txt", nullptr), -1);
  out = CaptureOutput([] { FS_DisplayPath(true); });
  EXPECT_NE(out.find("    localized assets are being ignored\n"), std::string::npos);
  EXPECT_EQ(out.find("main/english"), std::string::npos);
  Dvar_SetBool(fs_ignoreLocalized, false);
  Dvar_SetBool(fs_usedevdir, false);
}

// Archives that cannot be opened (empty, garbage, truncated, not a regular file) are reported once
// each with their path, left out of the search path and of the file count, and never block.
TEST(FsSearchPath, UnreadableArchivesAreReportedAndLeftOutOfTheCounts) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteZip(box.base + "/main/vk_10.vkd", {{"good.txt", "good"}, {"more.txt", std::string(5000, 'm')}});
  // The bytes of a good archive are kept so that a cut-off copy can be made from them.
  const std::string good = vkfixture::ReadWholeFile(box.base + "/main/vk_10.vkd");
  WriteFile(box.base + "/main/vk_20.vkd", "");
  WriteFile(box.base + "/main/vk_21.vkd", "not a zip archive at all");
  // A zip file keeps its directory of members at the end, so the first half has valid data but no
  // directory to open it by.
  WriteFile(box.base + "/main/vk_22.vkd", good.substr(0, good.size() / 2));
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a loader
  // that simply opened it would hang the test.
  ASSERT_EQ(mkfifo((box.base + "/main/vk_23.vkd").c_str(), 0600), 0);
  std::filesystem::create_directories(box.base + "/main/vk_24.vkd");
  const std::string out = CaptureOutput([&] { box.Start(); });
  for (const char *name : {"vk_20", "vk_21", "vk_22", "vk_23"}) {
    const std::string warning = std::string("WARNING: Couldn't open archive ") + box.base + "/main/" + name +
                                ".vkd: not a readable .vkd file, left out\n";
    const size_t at = out.find(warning);
    EXPECT_NE(at, std::string::npos) << name << "\n" << out;
    // Searching again from just behind the first hit shows the warning is not repeated.
    EXPECT_EQ(out.find(warning, at + 1), std::string::npos) << "reported once: " << name;
    EXPECT_EQ(FindArchive(name), nullptr) << name;
  }
  ASSERT_NE(FindArchive("vk_10"), nullptr);
  const int expected = FindArchive("vk_00")->fileCount + FindArchive("vk_10")->fileCount;
  // Each readable archive has two members, so the total is 4. The summary line printed during
  // startup has to give the same number.
  EXPECT_EQ(FS_TotalVkdFileCount(), expected);
  EXPECT_NE(out.find(std::to_string(expected) + " files in vkd files\n"), std::string::npos) << out;
}
