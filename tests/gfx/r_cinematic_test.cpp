// The cinematic arena, the name rule and the open order with its "default" fallback, on files served
// by the file system.
#include <gtest/gtest.h>

#include "fixtures/cinema_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_cinematic.h"

namespace {

// The tests drive a cinematic from a name to decoded planes. A name is checked, turned into a path
// and read from the served archive into a bump arena, and the video is opened on those bytes. A
// name that fails is tried again as "default" before the opener gives up. The arena is the shared
// state: blocks are taken from it in order and given back all at once by a reset, so a video is
// closed before its arena is reset or shut down.
TEST(CinematicArena, ExhaustionGivesNullAndTheReadBufferNeedsRoom) {
  cinematic_arena_t arena;
  R_Cinematic_ArenaInit(&arena, CINEMATIC_IO_RESERVE + 64);
  // Blocks start on 16-byte steps: the 3-byte block ends at 3, so the next one begins at 16.
  void *first = R_Cinematic_ArenaAlloc(&arena, 3);
  void *second = R_Cinematic_ArenaAlloc(&arena, 16);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(second) % 16);
  EXPECT_EQ(16, static_cast<uint8_t *>(second) - static_cast<uint8_t *>(first));
  size_t ioSize = 0;
  std::string reason;
  ASSERT_TRUE(R_Cinematic_IoSize(&arena, &ioSize, &reason)) << reason;
  // With 32 bytes in use out of reserve + 64, reserve + 32 are free, which leaves 32 for the read
  // buffer.
  EXPECT_EQ(R_Cinematic_ArenaFreeBytes(&arena) - CINEMATIC_IO_RESERVE, ioSize);
  EXPECT_EQ(nullptr, R_Cinematic_ArenaAlloc(&arena, CINEMATIC_IO_RESERVE + 64));
  // A check that added this size to the used bytes would wrap round and seem to fit.
  EXPECT_EQ(nullptr, R_Cinematic_ArenaAlloc(&arena, SIZE_MAX));
  // A block that leaves exactly the reserve leaves no read buffer.
  ASSERT_NE(nullptr, R_Cinematic_ArenaAlloc(&arena, R_Cinematic_ArenaFreeBytes(&arena) - CINEMATIC_IO_RESERVE));
  // Free bytes less the reserve is now 0, and a read buffer of no size counts as a failure. The
  // reason gives the free bytes, here the reserve itself.
  EXPECT_FALSE(R_Cinematic_IoSize(&arena, &ioSize, &reason));
  EXPECT_EQ("No room for the read buffer (" + std::to_string(CINEMATIC_IO_RESERVE) + " bytes free)", reason);
  // Reset gives back every block at once but keeps the memory. Shutdown also clears the base,
  // after which even one byte is refused.
  R_Cinematic_ArenaReset(&arena);
  EXPECT_EQ(arena.size, R_Cinematic_ArenaFreeBytes(&arena));
  R_Cinematic_ArenaShutdown(&arena);
  EXPECT_EQ(nullptr, arena.base);
  EXPECT_EQ(nullptr, R_Cinematic_ArenaAlloc(&arena, 1));
}

TEST(CinematicNames, LettersDigitsAndUnderscoreOnly) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Slashes, backslashes and dots are refused, so a name cannot lead out of the video folder or
  // bring its own extension. The last two cases put the length limit at 255 characters.
  const Case cases[] = {{"intro", true},
                        {"sp_level08_load", true},
                        {"A1_b", true},
                        {"", false},
                        {"../intro", false},
                        {"video/intro", false},
                        {"a\\b", false},
                        {"in tro", false},
                        {"intro.vkv", false},
                        {std::string(255, 'a'), true},
                        {std::string(256, 'a'), false}};
  for (const Case &c : cases) EXPECT_EQ(c.valid, R_Cinematic_NameValid(c.name.c_str())) << c.name;
  EXPECT_EQ("video/intro.vkv", R_Cinematic_VideoPath("intro"));
}

struct CinematicOpen : testing::Test {
  void SetUp() override { SpineTestInitCore(); }
  // The archive is written before the file system starts, and a test calls this before it opens
  // anything.
  void Serve(const std::vector<vkfixture::ZipMember> &members) {
    sandbox.WriteBaseArchive(members);
    sandbox.Start();
  }
  // The width is what tells one video from another once it is open.
  static vkfixture::ZipMember Video(const std::string &path, uint32_t width) {
    const std::vector<uint8_t> bytes = cinema_fixture::FileBytes(cinema_fixture::PatternVideo(width, 8, 2, false));
    return {path, std::string(bytes.begin(), bytes.end())};
  }
  vkfixture::FsSandbox sandbox;
};

TEST_F(CinematicOpen, MissingNamesFallBackToDefaultThenToNothing) {
  // The broken file is found and read but holds no video, so it fails later than a missing one and
  // with another reason.
  Serve({Video("video/intro.vkv", 16), Video("video/default.vkv", 24), {"video/broken.vkv", std::string(64, 'x')}});
  cinematic_arena_t arena;
  R_Cinematic_ArenaInit(&arena, 1 << 20);
  struct Case {
    const char *name;
    uint32_t width;  // 0: nothing plays
    const char *warning;
  };
  const Case cases[] = {
      {"intro", 16, ""},
      {"INTRO", 16, ""},  // game paths ignore case
      {"missing", 24, "R_Cinematic_Open 'missing' failed: Open failed; trying default.\n"},
      {"broken", 24, "R_Cinematic_Open 'broken' failed: Open: not a video file; trying default.\n"},
      {"../video/intro", 24, "R_Cinematic_Open '../video/intro' failed: Bad video name; trying default.\n"},
  };
  for (const Case &c : cases) {
    PrintCapture capture;
    cinema_t *video = R_Cinematic_OpenFromMemory(&arena, c.name);
    ASSERT_NE(nullptr, video) << c.name;
    EXPECT_EQ(c.width, Cinema_PlanesDesc(video).width) << c.name;
    // An empty warning is found in any text, so the quiet cases need the check that follows.
    EXPECT_NE(std::string::npos, capture.Text().find(c.warning)) << c.name << ": " << capture.Text();
    if (!*c.warning) {
      EXPECT_EQ(std::string::npos, capture.Text().find("failed")) << capture.Text();
    }
    // The video was opened on arena memory, so it is closed before the reset lets the next case
    // write over it.
    Cinema_Close(video);
    R_Cinematic_ArenaReset(&arena);
  }
  R_Cinematic_ArenaShutdown(&arena);
}

TEST_F(CinematicOpen, NoDefaultPlaysNothingAndGivesTheArenaBack) {
  Serve({Video("video/intro.vkv", 16)});
  cinematic_arena_t arena;
  R_Cinematic_ArenaInit(&arena, 1 << 20);
  // A block taken beforehand shows that a failed open goes back to the earlier mark and not to an
  // empty arena.
  ASSERT_NE(nullptr, R_Cinematic_ArenaAlloc(&arena, 100));
  const size_t used = arena.used;
  PrintCapture capture;
  EXPECT_EQ(nullptr, R_Cinematic_OpenFromMemory(&arena, "missing"));
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'missing' failed: Open failed; trying default.\n"));
  EXPECT_NE(std::string::npos,
            capture.Text().find("R_Cinematic_Open 'default' failed: Open failed; not playing movie.\n"));
  EXPECT_EQ(used, arena.used);
  R_Cinematic_ArenaShutdown(&arena);
}

TEST_F(CinematicOpen, MemoryPlaybackRefusesAFileLargerThanTheArena) {
  const vkfixture::ZipMember big = Video("video/big.vkv", 64);
  Serve({big});
  cinematic_arena_t arena;
  // One byte short of the file: the read is refused before anything is taken from the arena.
  R_Cinematic_ArenaInit(&arena, big.data.size() - 1);
  uint8_t *bytes = nullptr;
  size_t size = 0;
  std::string reason;
  EXPECT_FALSE(R_Cinematic_ReadIntoArena(&arena, "video/big.vkv", &bytes, &size, &reason));
  EXPECT_EQ("Cinematic too big (" + std::to_string(big.data.size()) + " > " + std::to_string(big.data.size() - 1) + ")",
            reason);
  EXPECT_EQ(0u, arena.used);
  R_Cinematic_ArenaShutdown(&arena);
  // An arena of exactly the file's size is enough, as a whole-file read keeps no reserve for a
  // read buffer.
  R_Cinematic_ArenaInit(&arena, big.data.size());
  ASSERT_TRUE(R_Cinematic_ReadIntoArena(&arena, "video/big.vkv", &bytes, &size, &reason)) << reason;
  EXPECT_EQ(big.data.size(), size);
  EXPECT_EQ(0, std::memcmp(big.data.data(), bytes, size));
  R_Cinematic_ArenaShutdown(&arena);
}

}  // namespace

namespace {

// The installation's "default" video is what a missing name plays: it opens and decodes to the end.
TEST(CinematicContent, DefaultVideoPlays) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  Dvar_SetInt(com_dedicated, 1);
  FS_InitFilesystem();
  cinematic_arena_t arena;
  R_Cinematic_ArenaInit(&arena);
  cinema_t *video = R_Cinematic_OpenFromMemory(&arena, "default");
  ASSERT_NE(nullptr, video);
  const cinema_planes_desc_t d = Cinema_PlanesDesc(video);
  EXPECT_EQ(64u, d.width);
  EXPECT_EQ(36u, d.height);
  std::vector<uint8_t> y(d.width * d.height), cr(d.chromaWidth * d.chromaHeight), cb(cr.size());
  // Rows are packed, so each pitch is the plane's width. The fourth plane has no buffer and a
  // pitch of 0.
  const cinema_plane_targets_t t{y.data(), cr.data(), cb.data(), nullptr, d.width, d.chromaWidth, d.chromaWidth, 0};
  for (uint32_t f = 0; f < Cinema_FrameCount(video); ++f, Cinema_NextFrame(video))
    ASSERT_TRUE(Cinema_DecodeFrame(video, t)) << Cinema_ErrorText(video);
  // The buffers are reused for each frame, so after the loop they hold the last one, index count -
  // 1.
  EXPECT_EQ(vkvwriter::Pattern(64, 36, Cinema_FrameCount(video) - 1, false).y, y);
  Cinema_Close(video);
  R_Cinematic_ArenaShutdown(&arena);
}

}  // namespace
