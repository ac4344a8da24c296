/*
 * Checks how archives are identified by checksum and how a client's files are compared with lists
 * sent by a server. The fixture mounts two archives, vk_00 and vk_01, and tests derive expected
 * text from their live checksums instead of fixed numbers. Pure lists restrict which archives may
 * be used, while the referenced lists are stored first and then read by the compare functions.
 * Those lists and the game folder variable are global, so TearDown empties them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using vkfixture::CaptureOutput;
using vkfixture::FsSandbox;
using vkfixture::WriteFile;
using vkfixture::WriteZip;

namespace {
// Returns the first match in search order, or null. Folder entries have no archive and are
// skipped; the name is compared with case.
const vkd_t *ArchiveNamed(const char *baseName) {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !strcmp(sp->archive->baseName, baseName)) return sp->archive;
  return nullptr;
}

// Reads a file only for its side effect of marking the containing archive as referenced. A failed
// read is ignored and leaves nothing to free.
void Touch(const char *qpath) {
  void *buf = nullptr;
  if (FS_ReadFile(qpath, &buf) >= 0) FS_FreeFile(buf);
}

class FsPure : public testing::Test {
 protected:
  // Both archives must be on disk before Start, since that is when they are mounted.
  void SetUp() override {
    box_.WriteBaseArchive({{"maps/mp/a.d3dbsp", "map a"}});
    WriteZip(box_.base + "/main/vk_01.vkd", {{"maps/mp/b.d3dbsp", "map b"}});
    box_.Start();
  }
  void TearDown() override {
    FS_PureServerSetLoadedVkds("", "");
    FS_SetServerReferencedVkds("", "");
    FS_SetServerReferencedFastFiles("", "");
    Dvar_SetString(fs_gameDirVar, "");
  }
  FsSandbox box_;
};
}  // namespace

TEST_F(FsPure, ClientChecksumText) {
  // The feed goes into the pure checksums, so the archive is looked up after this restart. With
  // nothing referenced, the text ends in the feed itself.
  FS_Restart(0, 5);
  EXPECT_STREQ(FS_ReferencedVkdPureChecksums(), "@ 5 ");
  Touch("maps/mp/a.d3dbsp");
  const vkd_t *a = ArchiveNamed("vk_00");
  ASSERT_NE(a, nullptr);
  const int p = a->pureChecksum;
  // The last number is the feed xored with the pure checksum and then with 1, equal to the single
  // referenced archive. If p were 12, 5 ^ 12 = 9 and 9 ^ 1 = 8, giving "@ 12 8 ".
  EXPECT_EQ(std::string(FS_ReferencedVkdPureChecksums()),
            "@ " + std::to_string(p) + " " + std::to_string((5 ^ p) ^ 1) + " ");
  // The pure checksum continues the member CRCs from the feed.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("map a"), 5));
  uint8_t all[12];
  // The sandbox puts two members of its own ahead of the map, and the order matters because the
  // checksum runs over the CRCs in sequence.
  const uint32_t crcs[3] = {static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("// present\n"), 11)),
                            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("// defaults\n"), 12)), crc};
  // Lays out the CRCs as little-endian bytes whatever the host order: i = 6 takes crcs[1] shifted
  // right by 16.
  for (int i = 0; i < 12; ++i) all[i] = static_cast<uint8_t>(crcs[i / 4] >> (8 * (i % 4)));
  // Both checksums cover the same 12 bytes and differ only in the starting value, the feed 5 or 0.
  // The casts compare bit patterns, as the stored fields are signed.
  EXPECT_EQ(static_cast<uint32_t>(p), static_cast<uint32_t>(crc32(5, all, 12)));
  EXPECT_EQ(static_cast<uint32_t>(a->checksum), static_cast<uint32_t>(crc32(0, all, 12)));
  // Puts the feed back to 0, which TearDown does not do.
  FS_Restart(0, 0);
}

TEST_F(FsPure, LoadedListsNameEveryPlainArchiveInSearchOrder) {
  const char *sums = nullptr, *names = nullptr;
  FS_LoadedVkdChecksumsAndNames(&sums, &names);
  const vkd_t *a = ArchiveNamed("vk_00");
  const vkd_t *b = ArchiveNamed("vk_01");
  // vk_01 is searched before vk_00, so it comes first. The checksum text ends in a space, the name
  // text does not.
  EXPECT_EQ(std::string(sums), std::to_string(b->checksum) + " " + std::to_string(a->checksum) + " ");
  EXPECT_STREQ(names, "vk_01 vk_00");
  EXPECT_EQ(std::string(FS_LoadedVkdPureChecksums()),
            std::to_string(b->pureChecksum) + " " + std::to_string(a->pureChecksum) + " ");
}

TEST_F(FsPure, InstallingPureLists) {
  const vkd_t *a = ArchiveNamed("vk_00");
  const vkd_t *b = ArchiveNamed("vk_01");
  const std::string sums = std::to_string(a->checksum) + " " + std::to_string(b->checksum);
  std::string out = CaptureOutput([&] { EXPECT_EQ(FS_PureServerSetLoadedVkds(sums.c_str(), "vk_00 vk_01"), 0); });
  EXPECT_EQ(FS_PureListCount(), 2);
  EXPECT_TRUE(FS_VkdIsPure(a));
  // Names are compared without case, so VK_00 still counts as the same list.
  EXPECT_EQ(FS_PureServerSetLoadedVkds(sums.c_str(), "VK_00 vk_01"), 0);  // unchanged
  EXPECT_EQ(FS_PureListCount(), 2);
  out = CaptureOutput([&] { FS_DisplayPath(true); });
  EXPECT_NE(out.find("vk_00.vkd (3 files)\n    on the pure list\n"), std::string::npos);

  Touch("maps/mp/b.d3dbsp");  // references vk_01
  // The new list drops vk_01, which has just been read from, and the call reports that with 1
  // instead of 0.
  EXPECT_EQ(FS_PureServerSetLoadedVkds(std::to_string(a->checksum).c_str(), "vk_00"), 1);
  EXPECT_EQ(FS_PureListCount(), 1);
  EXPECT_FALSE(FS_VkdIsPure(b));
  out = CaptureOutput([&] { FS_DisplayPath(true); });
  EXPECT_NE(out.find("vk_01.vkd (1 files)\n    not on the pure list\n"), std::string::npos);

  out = CaptureOutput([] { EXPECT_EQ(FS_PureServerSetLoadedVkds("", ""), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(FS_PureListCount(), 0);

  // A plain EXPECT_THROW could not inspect the error level, so the exception is caught by hand.
  try {
    FS_PureServerSetLoadedVkds("1 2", "one");
    FAIL();
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_STREQ(Com_GetErrorMessage(), "vkd sum/name mismatch");
  }
  EXPECT_EQ(FS_PureListCount(), 0);
}

TEST_F(FsPure, ParsingReferencedListsIsBoundedToTheArrays) {
  int sums[32];
  const char *names[32] = {};
  std::string sumText, nameText;
  // Offers 40 pairs to arrays of 32. Sums start at -3 to cover negative numbers, and the last name
  // kept is zone31.
  for (int i = 0; i < 40; ++i) {
    sumText += std::to_string(i - 3) + " ";
    nameText += "zone" + std::to_string(i) + " ";
  }
  int count = FS_ParseChecksumNameLists(sumText.c_str(), nameText.c_str(), sums, names, 32);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(sums[0], -3);
  EXPECT_STREQ(names[31], "zone31");
  FS_ReleaseStringList(&count, names, 32);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(FS_ParseChecksumNameLists("", nullptr, sums, names, 32), 0);
  // Sums are parsed before the counts are compared, so the array is already filled when the
  // mismatch throws.
  EXPECT_THROW(FS_ParseChecksumNameLists("x7 -2", nullptr, sums, names, 32), com_error_exception_t);
  EXPECT_EQ(sums[0], 0);  // a token without digits reads as 0
  EXPECT_EQ(sums[1], -2);
  EXPECT_THROW(FS_ParseChecksumNameLists("1 2", "a", sums, names, 32), com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "file sum/name mismatch");
}

TEST(FsPureNames, BaseAndServerOnlyArchives) {
  struct Case {
    const char *name;
    bool base;
  };
  // Numbers up to 31 are base archives and 32 is the first that is not. The folder must be main,
  // with case and slash direction ignored.
  const Case cases[] = {
      {"main/vk_07", true},
      {"MAIN\\VK_31", true},
      {"main/vk_32", false},
      {"mods/x/vk_00", false},
      {"main/localized_english_vk07", true},
      {"main/localized_english_vk32", false},
      {"mods/localized_english_vk07", false},
  };
  for (const Case &c : cases) EXPECT_EQ(FS_IsBaseVkd(c.name), c.base) << c.name;
  EXPECT_TRUE(FS_IsServerOnlyVkd("mods/x/Z_SVR_Data"));
  EXPECT_FALSE(FS_IsServerOnlyVkd("mods/x/z_data"));
}

TEST_F(FsPure, ComparingTheServersArchives) {
  const vkd_t *a = ArchiveNamed("vk_00");
  char out[1024];
  // Present archives are found by checksum alone.
  FS_SetServerReferencedVkds(std::to_string(a->checksum).c_str(), "main/vk_00");
  // The result is 0 when nothing is missing, 1 when the missing files can be downloaded and 2 when
  // one cannot.
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), false), 0);
  // With fs_game empty any missing archive cannot be downloaded.
  FS_SetServerReferencedVkds("99", "mods/x/z");
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), false), 2);
  EXPECT_STREQ(out, "mods/x/z.vkd");

  Dvar_SetString(fs_gameDirVar, "mods/x");
  WriteFile(box_.user + "/mods/x/z.vkd", "stale");
  // The second archive is just as absent, but _svr_ in its name marks it as server only, so it is
  // not requested.
  FS_SetServerReferencedVkds("99 98", "mods/x/z mods/x/y_svr_only");
  std::string printed = CaptureOutput([&] { EXPECT_EQ(FS_CompareVkds(out, sizeof(out), false), 1); });
  EXPECT_STREQ(out, "mods/x/z.vkd (local file exists with wrong checksum)\n");
  EXPECT_EQ(printed, "Need vkds: mods/x/z.vkd (local file exists with wrong checksum)\n\n");
  // In this mode the text is built from pairs, @remote@local, without the remark about the stale
  // file.
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), true), 1);
  EXPECT_STREQ(out, "@mods/x/z.vkd@mods/x/z.vkd");

  // A base archive is never offered for download, even with a game folder set.
  FS_SetServerReferencedVkds("97", "main/vk_05");
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), true), 2);
  EXPECT_STREQ(out, "main/vk_05.vkd");
  // The path starts in the game folder but climbs out through its parent steps, so it is refused
  // like a base archive.
  FS_SetServerReferencedVkds("96", "mods/x/../../../etc/evil");
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), true), 2);

  FS_SetServerReferencedVkds("95", "usermaps");
  EXPECT_THROW(FS_CompareVkds(out, sizeof(out), true), com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                      "Invalid VKD info from server: usermaps");

  // Written after Start, so it was not mounted then. Its checksum is not 94, so the archive is
  // still reported as needed.
  WriteZip(box_.user + "/usermaps/mp_new/mp_new.vkd", {{"maps/mp/mp_new.d3dbsp", "new"}});
  FS_SetServerReferencedVkds("94", "usermaps/mp_new/mp_new");
  EXPECT_EQ(FS_CompareVkds(out, sizeof(out), true), 1);
  EXPECT_NE(ArchiveNamed("mp_new"), nullptr);  // the map folder's archives were added
}

TEST_F(FsPure, ComparingTheServersFastFiles) {
  char out[1024];
  // Stands in for the zone lookup: fast files are compared by size, and 0 means the file is
  // absent. Class 2 is asked for usermaps names, class 0 for common_mp.
  FS_SetZoneSizeFunction([](const char *shortName, int zoneClass) {
    if (zoneClass == 2 && !strcmp(shortName, "mp_have")) return 100;
    if (zoneClass == 0 && !strcmp(shortName, "common_mp")) return 500;
    return 0;
  });
  Dvar_SetString(fs_gameDirVar, "mods/x");
  FS_SetServerReferencedFastFiles("500 100 7 9", "common_mp usermaps/mp_have mods/x/mod usermaps/mp_new_load");
  EXPECT_EQ(FS_CompareFastFiles(out, sizeof(out), false), 1);
  // The first two sizes match and drop out. For the map, the _load suffix is removed to get the
  // folder, so mp_new_load lands in mp_new.
  EXPECT_STREQ(out, "mods/x/mod.ff\nusermaps/mp_new/mp_new_load.ff\n");
  EXPECT_EQ(FS_CompareFastFiles(out, sizeof(out), true), 1);
  EXPECT_STREQ(out, "@mods/x/mod.ff@mods/x/mod.ff@usermaps/mp_new/mp_new_load.ff@usermaps/mp_new/mp_new_load.ff");
  FS_SetServerReferencedFastFiles("501", "common_mp");
  EXPECT_EQ(FS_CompareFastFiles(out, sizeof(out), true), 2);
  EXPECT_STREQ(out, "common_mp.ff");

  FS_SetServerReferencedVkds("93", "mods/x/z");
  FS_SetServerReferencedFastFiles("501", "common_mp");
  char need[1024];
  // Archives alone would give 1 and fast files give 2. The result that cannot be downloaded wins,
  // and only its text is returned.
  EXPECT_EQ(FS_NeedFiles(true, need), 2);
  EXPECT_STREQ(need, "common_mp.ff");
  FS_SetServerReferencedFastFiles("", "");
  EXPECT_EQ(FS_NeedFiles(true, need), 1);
  EXPECT_STREQ(need, "@mods/x/z.vkd@mods/x/z.vkd");
  // The size function is global and TearDown does not reset it.
  FS_SetZoneSizeFunction(nullptr);
}
