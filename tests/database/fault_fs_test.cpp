// Fault sweeps over the file system's readers: every read of a loose file or an archive, and every
// temporary allocation of a whole-file read, is made to fail in turn.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>

#include "database/database_public.h"
#include "database/fs_local.h"
#include "fixtures/fault_fixture.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using faultfix::outcome_t;
using vkfixture::FsSandbox;

namespace {

// Text that does not compress, long enough for many reads of the archive file.
std::string NoiseText(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text(size, ' ');
  for (char &c : text) c = static_cast<char>('!' + rng() % 90);
  return text;
}

class FsFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    packed_ = NoiseText(150000, 1);
    stored_ = NoiseText(70000, 2);
    loose_ = NoiseText(40000, 3);
    files_.emplace(
        std::vector<vkfixture::ZipMember>{{"fault/packed.txt", packed_, true}, {"fault/stored.txt", stored_, false}},
        std::vector<std::pair<std::string, std::string>>{{"fault/loose.txt", loose_}});
  }
  void TearDown() override { files_.reset(); }

  // Reads a whole file and compares it; a missing file is this test's own drop error.
  static std::function<void()> ReadWhole(const char *qpath, const std::string &expected) {
    return [qpath, &expected] {
      void *buffer = nullptr;
      const int len = FS_ReadFile(qpath, &buffer);
      if (len < 0) Com_Error(ERR_DROP, "absent: %s", qpath);
      const std::string text(static_cast<const char *>(buffer), static_cast<size_t>(len));
      FS_FreeFile(buffer);
      EXPECT_EQ(text.size(), expected.size());
      EXPECT_TRUE(text == expected) << qpath << " read back different bytes";
    };
  }

  // Nothing of a failed read is held: no handle, no buffer, no claimed archive reader.
  static void ExpectNothingHeld(const char *label, int n) {
    EXPECT_EQ(vkfixture::OpenFileHandles(), "") << label << " hit " << n << ": left open";
    EXPECT_EQ(FS_LoadStack(), 0) << label << " hit " << n;
    EXPECT_EQ(g_hunk.lowTemp, g_hunk.lowPermanent) << label << " hit " << n << ": temporary memory held";
  }

  std::optional<faultfix::FaultFiles> files_;
  std::string packed_, stored_, loose_;
};

TEST_F(FsFaults, EveryFailedReadIsAnErrorThatLeavesNothingHeld) {
  struct Case {
    const char *label;
    fault_site_t site;
    const char *qpath;
    const std::string *expected;
    com_error_level_t level;
    std::vector<std::string> messages;  // any of these
    int minHits;
  } cases[] = {
      // A member that cannot be read is a drop error naming it; one whose header cannot be read
      // is absent (the walk goes on), which the callers report as a missing file.
      {"compressed member",
       FAULT_FS_ARCHIVE_READ,
       "fault/packed.txt",
       &packed_,
       ERR_DROP,
       {"Read error of file 'fault/packed.txt'", "absent: fault/packed.txt"},
       3},
      {"stored member",
       FAULT_FS_ARCHIVE_READ,
       "fault/stored.txt",
       &stored_,
       ERR_DROP,
       {"Read error of file 'fault/stored.txt'", "absent: fault/stored.txt"},
       2},
      // A loose file's read error is fatal by the file system's own rule.
      {"loose file",
       FAULT_FS_READ,
       "fault/loose.txt",
       &loose_,
       ERR_FATAL,
       {"\x15"
        "FS_Read: -1 bytes read"},
       1},
      {"buffer of a member",
       FAULT_HUNK_ALLOC,
       "fault/packed.txt",
       &packed_,
       ERR_DROP,
       {"Hunk_AllocateTempMemory: failed on"},
       1},
      {"buffer of a loose file",
       FAULT_HUNK_ALLOC,
       "fault/loose.txt",
       &loose_,
       ERR_DROP,
       {"Hunk_AllocateTempMemory: failed on"},
       1},
  };
  for (const Case &c : cases) {
    faultfix::sweep_t sweep;
    sweep.label = c.label;
    sweep.site = c.site;
    sweep.load = ReadWhole(c.qpath, *c.expected);
    sweep.checkFailure = [&c](int n, const outcome_t &failure) {
      EXPECT_EQ(failure.level, c.level) << c.label << " hit " << n << ": " << failure.message;
      bool known = false;
      for (const std::string &m : c.messages) known = known || failure.message.rfind(m, 0) == 0;
      EXPECT_TRUE(known) << c.label << " hit " << n << ": " << failure.message;
      ExpectNothingHeld(c.label, n);
    };
    const int hits = faultfix::Sweep(sweep);
    EXPECT_GE(hits, c.minHits) << c.label;
  }
}

}  // namespace

namespace {

// An archive whose directory cannot be read is skipped whole, never indexed in part: a part would
// hide files and give the archive a checksum of its own.
TEST(FsArchiveFaults, AnArchiveWhoseDirectoryFailsIsSkippedWhole) {
  Sys_InitMainThread();
  FsSandbox box;
  std::vector<vkfixture::ZipMember> members;
  for (int i = 0; i < 40; ++i)
    members.push_back({"fault/m" + std::to_string(i) + ".txt", "member " + std::to_string(i)});
  box.WriteBaseArchive();
  box.WriteBaseArchive(members, "vk_01.vkd");
  const auto indexed = [] {
    std::map<std::string, std::pair<int, int32_t>> out;  // base name -> entries, checksum
    for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
      if (sp->archive) out[sp->archive->baseName] = {sp->archive->fileCount, sp->archive->checksum};
    return out;
  };
  faultfix::DisarmGuard guard;
  Fault_Count(FAULT_FS_ARCHIVE_READ);
  box.StartSearchPathOnly();
  const int hits = Fault_Hits(FAULT_FS_ARCHIVE_READ);
  Fault_DisarmAll();
  const auto whole = indexed();
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole.at("vk_01").first, 42);
  box.Stop();
  EXPECT_GE(hits, 4);
  int skipped = 0;
  for (int n = 1; n <= hits; ++n) {
    Fault_Arm(FAULT_FS_ARCHIVE_READ, n);
    const outcome_t outcome = faultfix::Run([&] { box.StartSearchPathOnly(); });
    Fault_DisarmAll();
    EXPECT_FALSE(outcome.failed) << "hit " << n << ": " << outcome.message;
    for (const auto &[name, archive] : indexed()) {
      EXPECT_EQ(archive, whole.at(name)) << "hit " << n << ": " << name << " was indexed in part";
    }
    // Some reads are retried another way by the zip reader (the search for the directory's end).
    if (indexed().size() < 2) ++skipped;
    box.Stop();
    box.StartSearchPathOnly();
    EXPECT_EQ(indexed(), whole) << "hit " << n;
    box.Stop();
  }
  EXPECT_GT(skipped, 0);
}

}  // namespace
