// Bit-field writes and reads of a message, in bytes of message per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "universal/universal_public.h"

namespace {

constexpr int kFields = 4096;

void BM_MsgWriteBits(benchmark::State &state) {
  // The widest registered field, 32 bits, takes 4 bytes, so 4096 fields need 16384 bytes and the
  // other 64 are spare. A wider field would need a larger buffer.
  std::vector<uint8_t> buffer(kFields * 4 + 64);
  const int width = static_cast<int>(state.range(0));
  msg_t msg;
  for (auto _ : state) {
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    for (int i = 0; i < kFields; ++i) MSG_WriteBits(&msg, i * 2654435761u, width);
    benchmark::DoNotOptimize(msg.cursize);
  }
  // Every iteration starts the message again and writes the same fields, so the size left by the
  // last one holds for each.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * msg.cursize);
}
BENCHMARK(BM_MsgWriteBits)->Arg(1)->Arg(5)->Arg(8)->Arg(13)->Arg(32);

void BM_MsgReadBits(benchmark::State &state) {
  std::vector<uint8_t> buffer(kFields * 4 + 64);
  const int width = static_cast<int>(state.range(0));
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  for (int i = 0; i < kFields; ++i) MSG_WriteBits(&msg, i * 2654435761u, width);
  // Kept apart from msg, which the timed loop sets up anew; it bounds the reads and gives the
  // bytes counted per iteration.
  const int length = msg.cursize;
  int sum = 0;
  for (auto _ : state) {
    // Goes back to the first field, or the second iteration would start where the first ended. The
    // reads must match the writes above in width and number.
    MSG_InitReadOnly(&msg, buffer.data(), length);
    MSG_BeginReading(&msg);
    for (int i = 0; i < kFields; ++i) sum += MSG_ReadBits(&msg, width);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_MsgReadBits)->Arg(1)->Arg(5)->Arg(8)->Arg(13)->Arg(32);

// The mix of the delta coding: single bits, small fields and whole bytes interleaved.
void BM_MsgMixedFields(benchmark::State &state) {
  // A round writes 1 + 5 + 8 = 14 bits, so 8 bytes per round leave ample room.
  std::vector<uint8_t> buffer(kFields * 8 + 64);
  msg_t msg;
  for (auto _ : state) {
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    for (int i = 0; i < kFields; ++i) {
      MSG_WriteBit1(&msg);
      MSG_WriteBits(&msg, i, 5);
      MSG_WriteByte(&msg, i);
    }
    benchmark::DoNotOptimize(msg.cursize);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * msg.cursize);
}
BENCHMARK(BM_MsgMixedFields);

}  // namespace
