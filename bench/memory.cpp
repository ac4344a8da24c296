// Hunk temporary memory and the zeroed heap against malloc/free; CRC-32 (against zlib's own
// call), MD4 and memory files over 64 MB.
#include <benchmark/benchmark.h>

#include <zlib.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "universal/universal_public.h"

namespace {
// Times the allocators on single blocks, each freed at once, and the checksums, MD4 and memory
// files on buffers of this size, 67,108,864 bytes. The hunk benchmarks must call StartCore first.
// The two data sets are generated on first use and then shared read-only, so the project's CRC and
// zlib's see the same bytes. Generation falls outside the timed loops.
constexpr size_t BIG = 64 << 20;

// Benchmark functions can be entered more than once, so the flag keeps the core from being started
// again.
void StartCore() {
  static bool started;
  if (started) return;
  started = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  Cmd_Init();
  Hunk_Init();
  // An alignment of 1 keeps the odd size. With pages of 4 KB, 1000 + 1024 is still inside the
  // first page, while a block of 8192 bytes has to reach into others.
  Hunk_AllocLowAlign(1000, 1);  // temporary memory then starts inside a page, as it does in play
}

const std::vector<uint8_t> &Data() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(BIG);
    uint32_t x = 1;
    for (auto &b : bytes) {
      x = x * 214013 + 2531011;
      // Takes bits 16 to 23, which vary better than the generator's low bits.
      b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
  }();
  return data;
}

// Typical saved state: about half of it runs of zeros between records of varied bytes.
const std::vector<uint8_t> &HalfZeroData() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(BIG);
    uint32_t x = 7;
    size_t at = 0;
    while (at < bytes.size()) {
      x = x * 214013 + 2531011;
      // Runs are 64 to 1,087 bytes long. Length and kind come from separate bits of the same step,
      // and bit 27 makes about half of the runs zeros.
      const size_t run = 64 + ((x >> 16) & 0x3ff);
      const bool zeros = (x >> 27) & 1;
      // The second test cuts the last run off at the end of the buffer.
      for (size_t i = 0; i < run && at < bytes.size(); ++i, ++at) {
        x = x * 214013 + 2531011;
        bytes[at] = zeros ? 0 : static_cast<uint8_t>(x >> 16);
      }
    }
    return bytes;
  }();
  return data;
}

void BM_HunkTempAllocFree(benchmark::State &state) {
  StartCore();
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    void *block = Hunk_AllocateTempMemory(size);
    benchmark::DoNotOptimize(block);
    // Freed before the next request, so each iteration starts from the same mark.
    Hunk_FreeTempMemory(block);
  }
}
BENCHMARK(BM_HunkTempAllocFree)->Arg(64)->Arg(1024);

// Each pair commits and decommits a page: the price of returning pages as soon as marks retreat.
void BM_HunkTempAllocFreeCrossingPages(benchmark::State &state) {
  StartCore();
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    void *block = Hunk_AllocateTempMemory(size);
    benchmark::DoNotOptimize(block);
    Hunk_FreeTempMemory(block);
  }
}
BENCHMARK(BM_HunkTempAllocFreeCrossingPages)->Arg(8192);

void BM_MallocFree(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *block = malloc(size);
    benchmark::DoNotOptimize(block);
    free(block);
  }
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(1024)->Arg(8192);

// These blocks come back zeroed, so the cost can grow with the size; the malloc benchmark neither
// clears nor touches its blocks.
void BM_ZMallocFree(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    void *block = Z_Malloc(size);
    benchmark::DoNotOptimize(block);
    Z_Free(block);
  }
}
BENCHMARK(BM_ZMallocFree)->Arg(64)->Arg(1024)->Arg(8192);

void BM_Crc32(benchmark::State &state) {
  const auto &data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(Com_Crc32(0, data.data(), static_cast<int>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32Reference(benchmark::State &state) {
  const auto &data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibCrc32Reference)->Unit(benchmark::kMillisecond);

void BM_Md4(benchmark::State &state) {
  const auto &data = Data();
  for (auto _ : state) {
    // A new context each time, so every digest covers the whole buffer from the initial state.
    md4_context_t context;
    uint8_t digest[16];
    MD4Init(&context);
    MD4Update(&context, data.data(), data.size());
    MD4Final(digest, &context);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Md4)->Unit(benchmark::kMillisecond);

// Writes 64 MB of state with zero-run coding in records of 4 KB, then reads it back.
void BM_MemFileZeroRunsWriteRead(benchmark::State &state) {
  const auto &data = HalfZeroData();
  // Leaves 1/64 of the data and 1,024 bytes more for what the coding adds where it saves nothing:
  // 68,158,464 bytes, which still fits an int.
  std::vector<uint8_t> buffer(BIG + BIG / 64 + 1024);
  std::vector<uint8_t> back(BIG);
  auto file = std::make_unique<memfile_t>();
  constexpr int RECORD = 4096;
  for (auto _ : state) {
    MemFile_InitForWriting(file.get(), static_cast<int>(buffer.size()), buffer.data(), true, false, true);
    // The size is a multiple of 4096, so there are exactly 16,384 records and the last one does
    // not run past the end.
    for (size_t at = 0; at < data.size(); at += RECORD) MemFile_WriteData(file.get(), data.data() + at, RECORD);
    // The segment is closed before bytesUsed is read, since that count becomes the reader's
    // length.
    MemFile_EndSegment(file.get());
    state.counters["coded_MB"] = file->bytesUsed / 1048576.0;
    // The flags match those used for writing, as the reader has to undo the same coding.
    MemFile_InitForReading(file.get(), file->bytesUsed, buffer.data(), true, false, true);
    for (size_t at = 0; at < back.size(); at += RECORD) MemFile_ReadData(file.get(), back.data() + at, RECORD);
    benchmark::DoNotOptimize(back.data());
  }
  // Compared after the loop, so the check is not timed; it sees the last iteration's result.
  if (memcmp(back.data(), data.data(), data.size())) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MemFileZeroRunsWriteRead)->Unit(benchmark::kMillisecond);
}  // namespace
