/*
 * Tests the memory file, a buffer written and read in segments either raw, zero-run coded or zlib
 * compressed, along with the zeroed allocators. Data written or staged is closed with
 * MemFile_EndSegment and then read back by initialising the same memfile_t for reading with the
 * same mode flags. Two of the init flags pick the coding; the one before them decides whether a
 * failure raises an error or only prints and marks the file corrupted. The helpers at the top
 * build the inputs and the expected coded bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mem_test_util.h"

namespace {
using bytes_t = std::vector<uint8_t>;

// Each pair is a count of 8-byte units and the byte that fills them, so {2, 0} gives 16 zero
// bytes. Eight bytes is the step in which the zero-run coding works.
bytes_t Units(std::initializer_list<std::pair<int, uint8_t>> runs) {
  bytes_t data;
  for (auto [units, value] : runs) data.insert(data.end(), static_cast<size_t>(units) * 8, value);
  return data;
}

// Zero-run coding of one write, as it lands in the buffer after the length field.
bytes_t ZeroRunCode(const bytes_t &data) {
  static uint8_t buffer[1 << 16];
  auto file = std::make_unique<memfile_t>();
  MemFile_InitForWriting(file.get(), sizeof(buffer), buffer, false, false, true);
  MemFile_WriteData(file.get(), data.data(), static_cast<int>(data.size()));
  // The first four bytes are the segment's length field and bytesUsed counts from the start of the
  // buffer, so this range is the coded data alone.
  return bytes_t(buffer + 4, buffer + file->bytesUsed);
}

// Appends the literal bytes after the control bytes, the order in which the coder emits them.
bytes_t Controls(std::initializer_list<int> head, const bytes_t &literal = {}) {
  bytes_t out;
  for (int c : head) out.push_back(static_cast<uint8_t>(c));
  out.insert(out.end(), literal.begin(), literal.end());
  return out;
}

bytes_t Concat(bytes_t a, const bytes_t &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Typical state: runs of zeros between records of varied bytes.
bytes_t TypicalData(size_t size, uint32_t seed) {
  bytes_t data(size);
  uint32_t x = seed;
  size_t at = 0;
  while (at < size) {
    // A fixed generator whose unsigned arithmetic wraps, so a given seed produces the same data on
    // each run.
    x = x * 214013 + 2531011;
    // Runs last 8 to 1031 bytes and need not be a multiple of 8, so zeros also start and end in
    // the middle of a unit.
    const size_t run = 8 + ((x >> 16) & 0x3ff);
    const bool zeros = (x >> 27) & 1;
    for (size_t i = 0; i < run && at < size; ++i, ++at) {
      x = x * 214013 + 2531011;
      data[at] = zeros ? 0 : static_cast<uint8_t>(x >> 16);
    }
  }
  return data;
}
}  // namespace

TEST(MemFile, ZeroRunCodingExamples) {
  // A control byte up to 127 announces that many literal units. 128 plus n stands for n zero
  // units, at most 126, because 255 marks a tail of under 8 bytes preceded by its count. So 16
  // zeros and one literal unit give 130, 1 and the 8 bytes, while 127 zero units need 254 and then
  // 129.
  const bytes_t ones = Units({{1, 1}});
  const struct {
    const char *what;
    bytes_t data, coded;
  } cases[] = {
      {"16 zero bytes then 8 of 1s", Units({{2, 0}, {1, 1}}), Controls({130, 1}, ones)},
      {"3 bytes", bytes_t{5, 6, 7}, Controls({255, 3}, {5, 6, 7})},
      {"127 non-zero units", Units({{127, 9}}), Controls({127}, Units({{127, 9}}))},
      {"128 non-zero units", Units({{128, 9}}),
       Concat(Controls({127}, Units({{127, 9}})), Controls({1}, Units({{1, 9}})))},
      {"126 zero units", Units({{126, 0}}), Controls({254})},
      {"127 zero units", Units({{127, 0}}), Controls({254, 129})},
      {"literal, zeros, tail", Concat(Units({{1, 2}, {3, 0}}), {0, 0}),
       Concat(Controls({1}, Units({{1, 2}})), Controls({131, 255, 2, 0, 0}))},
      {"unit with one non-zero byte", bytes_t{0, 0, 0, 0, 0, 0, 0, 1}, Controls({1}, {0, 0, 0, 0, 0, 0, 0, 1})},
      {"nothing", bytes_t{}, bytes_t{}},
  };
  for (const auto &c : cases) EXPECT_EQ(ZeroRunCode(c.data), c.coded) << c.what;
}

TEST(MemFile, RoundTripsInEveryModeWithStagingAndSegments) {
  const bytes_t data = TypicalData(200000, 7);
  const struct {
    const char *what;
    bool compress, zeroRuns;
  } modes[] = {{"raw", false, false}, {"zero runs", false, true}, {"zlib", true, false}};
  for (const auto &mode : modes) {
    bytes_t buffer(400000);
    auto file = std::make_unique<memfile_t>();
    MemFile_InitForWriting(file.get(), static_cast<int>(buffer.size()), buffer.data(), true, mode.compress,
                           mode.zeroRuns);
    // Small staged pieces, large direct writes, and a second segment.
    size_t at = 0;
    // The sizes fall on and off the 8-byte grid: 1 and 7 complete a unit, 13 leaves one open, and
    // 40000 is far larger than its neighbours.
    for (int piece : {1, 7, 8, 13, 4000, 40000, 3}) {
      MemFile_StageData(file.get(), data.data() + at, piece);
      at += static_cast<size_t>(piece);
    }
    // A direct write right after staging. The 44032 staged bytes must reach the buffer first, or
    // the data comes back in the wrong order.
    MemFile_WriteData(file.get(), data.data() + at, 50000);
    at += 50000;
    MemFile_EndSegment(file.get());
    const int firstSegment = file->bytesUsed;
    MemFile_WriteData(file.get(), data.data() + at, static_cast<int>(data.size() - at));
    MemFile_EndSegment(file.get());
    ASSERT_FALSE(MemFile_IsCorrupted(file.get())) << mode.what;
    // The length field is little-endian and holds the offset where the first segment ends, counted
    // from the start of the buffer. It must not change when the second segment is added.
    EXPECT_EQ(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24, firstSegment) << mode.what;
    if (mode.compress || mode.zeroRuns) {
      EXPECT_LT(file->bytesUsed, 200000) << mode.what;
    }

    // Read back from an exactly sized copy, in pieces that differ from the writes.
    bytes_t copy(buffer.begin(), buffer.begin() + file->bytesUsed);
    MemFile_InitForReading(file.get(), static_cast<int>(copy.size()), copy.data(), true, mode.compress, mode.zeroRuns);
    bytes_t back(data.size());
    for (size_t read = 0; read < back.size();) {
      // The first reads are 1 byte and then 7920 bytes. The added 1 keeps the loop moving, and the
      // minimum stops it at the end of the data. No call marks the step into the second segment;
      // the reader has to cross it by itself.
      const size_t piece = std::min<size_t>(back.size() - read, 1 + (read * 7919) % 30011);
      MemFile_ReadData(file.get(), back.data() + read, static_cast<int>(piece));
      read += piece;
    }
    MemFile_Shutdown(file.get());
    EXPECT_FALSE(MemFile_IsCorrupted(file.get())) << mode.what;
    EXPECT_TRUE(back == data) << mode.what;
  }
}

TEST(MemFile, OverrunsCorruptInsteadOfWritingOutside) {
  const bytes_t data = TypicalData(5000, 3);
  const struct { bool compress, zeroRuns; } modes[] = {{false, false}, {false, true}, {true, false}};
  for (const auto &mode : modes) {
    // The file is told about 1000 bytes only. The 16 bytes behind them keep the 0xCD pattern
    // unless a write runs over the end.
    bytes_t buffer(1000 + 16, 0xCD);
    auto file = std::make_unique<memfile_t>();
    MemFile_InitForWriting(file.get(), 1000, buffer.data(), false, mode.compress, mode.zeroRuns);
    ::testing::internal::CaptureStdout();
    MemFile_WriteData(file.get(), data.data(), static_cast<int>(data.size()));
    // Ending a segment on a file that has already overrun must also stay inside the buffer.
    MemFile_EndSegment(file.get());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(MemFile_IsCorrupted(file.get()));
    EXPECT_NE(printed.find(mode.compress ? "" : "Trying to write corrupted file"), std::string::npos) << printed;
    for (int i = 1000; i < 1016; ++i) ASSERT_EQ(buffer[i], 0xCD) << i;
    MemFile_Shutdown(file.get());
  }
  // With errors raised the overrun is a level 1 error.
  bytes_t buffer(64);
  auto file = std::make_unique<memfile_t>();
  // The same overrun with the error flag set: 100 bytes cannot fit into 64, and the write throws
  // instead of printing.
  MemFile_InitForWriting(file.get(), 64, buffer.data(), true, false, false);
  ExpectComError(ERR_DROP, "Trying to write corrupted file", [&] { MemFile_WriteData(file.get(), data.data(), 100); });
  EXPECT_TRUE(MemFile_IsCorrupted(file.get()));
}

TEST(MemFile, ZlibSegmentEndWithoutRoomIsOutOfMemory) {
  const bytes_t data = TypicalData(1000, 5);
  bytes_t buffer(40);
  auto file = std::make_unique<memfile_t>();
  MemFile_InitForWriting(file.get(), 40, buffer.data(), true, true, false);
  // Staging 1000 bytes for a 40-byte buffer does not fail yet. The shortage shows when the segment
  // end has to flush the compressor's output, which is why only that call is expected to throw.
  MemFile_StageData(file.get(), data.data(), 1000);
  ExpectComError(ERR_DROP, "MemFile_EndSegment: Out of memory", [&] { MemFile_EndSegment(file.get()); });
  EXPECT_TRUE(MemFile_IsCorrupted(file.get()));
}

TEST(MemFile, ReadingPastTheEndAndCorruptedFiles) {
  uint8_t buffer[64];
  auto file = std::make_unique<memfile_t>();
  MemFile_InitForWriting(file.get(), sizeof(buffer), buffer, false, false, true);
  // Codes to 18 bytes, namely 2, sixteen 3s and 130, behind the four-byte length. It decodes to 32
  // bytes, so a read of 40 asks for 8 too many.
  const bytes_t data = Units({{2, 3}, {2, 0}});
  MemFile_WriteData(file.get(), data.data(), static_cast<int>(data.size()));
  MemFile_EndSegment(file.get());

  // Asking for more than was written stops at the end of the segment.
  MemFile_InitForReading(file.get(), file->bytesUsed, buffer, true, false, true);
  uint8_t out[40];
  ExpectComError(ERR_DROP, "Trying to read corrupted file", [&] { MemFile_ReadData(file.get(), out, 40); });
  EXPECT_TRUE(MemFile_IsCorrupted(file.get()));
  // A corrupted file leaves the destination untouched.
  memset(out, 0x77, sizeof(out));
  MemFile_ReadData(file.get(), out, 8);
  for (uint8_t b : out) ASSERT_EQ(b, 0x77);

  // A truncated copy or a damaged length field is corrupted, never read beyond the buffer.
  for (int size : {0, 3, 6}) {
    ::testing::internal::CaptureStdout();
    // Sizes 0 and 3 cannot even hold the length field. Size 6 holds it, but the segment it
    // describes ends beyond the buffer.
    MemFile_InitForReading(file.get(), size, buffer, false, false, true);
    MemFile_ReadData(file.get(), out, 8);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Trying to read corrupted file"), std::string::npos);
    EXPECT_TRUE(MemFile_IsCorrupted(file.get())) << size;
  }
  // The length field reads as 65535 in a 16-byte buffer. The read of 4 bytes would fit, yet the
  // file counts as corrupted because the length is checked against the buffer size.
  uint8_t damaged[16] = {0xFF, 0xFF, 0, 0, 1};
  MemFile_InitForReading(file.get(), sizeof(damaged), damaged, false, false, false);
  ::testing::internal::CaptureStdout();
  MemFile_ReadData(file.get(), out, 4);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(MemFile_IsCorrupted(file.get()));
}

TEST(MemFile, ArchiveDataWritesAndReadsTheSameRecord) {
  // Two 4-byte fields and 12 characters leave no padding, and the initialiser zeroes the rest of
  // name, so memcmp compares only defined bytes.
  struct record_t {
    int a;
    float b;
    char name[12];
  } written = {42, 1.5f, "fog"}, read{};
  uint8_t buffer[256];
  auto file = std::make_unique<memfile_t>();
  MemFile_InitForWriting(file.get(), sizeof(buffer), buffer, true, false, true);
  MemFile_ArchiveData(file.get(), &written, sizeof(written));
  MemFile_EndSegment(file.get());
  MemFile_InitForReading(file.get(), file->bytesUsed, buffer, true, false, true);
  // The same call now fills the record instead of saving it. The direction comes from the last
  // init, which lets one routine serve for both saving and loading.
  MemFile_ArchiveData(file.get(), &read, sizeof(read));
  EXPECT_EQ(memcmp(&written, &read, sizeof(read)), 0);
}

TEST(ZlibHooks, AllocateZeroedAndFailFatally) {
  // The arguments are a count and an element size, so this asks for 1000 bytes.
  uint8_t *block = static_cast<uint8_t *>(Z_ZlibAlloc(nullptr, 10, 100));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0);
  Z_ZlibFree(nullptr, block);
  // The failure ends the process, so it runs in a child. Death tests match standard error only,
  // hence the redirect. In 32 bits the product of the two sizes would wrap to 1 and the allocation
  // would succeed.
  EXPECT_EXIT(
      {
        PrintToStderr();
        Z_ZlibAlloc(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu);  // 64-bit product: no wrap to a small block
      },
      ExitedNonZero, "Failed to Z_Malloc");
}

TEST(ZeroedHeap, ZMallocAndVirtualAlloc) {
  uint8_t *block = static_cast<uint8_t *>(Z_Malloc(4096));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0);
  Z_Free(block);
  // A request for zero bytes must still give something that Z_Free accepts.
  Z_Free(Z_Malloc(0));
  uint8_t *pages = static_cast<uint8_t *>(Z_VirtualAlloc(0x30000));
  ASSERT_NE(pages, nullptr);
  // Writing the last byte shows that the whole range is usable, not just its first page.
  pages[0x30000 - 1] = 1;
  Z_VirtualFree(pages, 0x30000);
  EXPECT_EQ(Z_VirtualAlloc(0), nullptr);
}
