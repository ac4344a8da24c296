// Delta coding of 64 entity states against their baselines: one client's snapshot entities.
#include <benchmark/benchmark.h>

#include <vector>

#include "net_snapshot_data.h"

namespace {

void BM_DeltaEncode64Entities(benchmark::State &state) {
  static netbench::EntityFrame frame;
  netbench::BuildEntities(&frame);
  std::vector<uint8_t> buffer(MAX_MSGLEN);
  msg_t msg;
  for (auto _ : state) {
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    benchmark::DoNotOptimize(netbench::WriteEntities(&msg, frame, 100000));
  }
  state.counters["ns_per_entity"] = benchmark::Counter(64.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = msg.cursize;
}
BENCHMARK(BM_DeltaEncode64Entities);

void BM_DeltaDecode64Entities(benchmark::State &state) {
  static netbench::EntityFrame frame;
  netbench::BuildEntities(&frame);
  std::vector<uint8_t> buffer(MAX_MSGLEN);
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  const int length = netbench::WriteEntities(&msg, frame, 100000);
  static entity_state_t out[64];
  for (auto _ : state) {
    MSG_InitReadOnly(&msg, buffer.data(), length);
    MSG_BeginReading(&msg);
    msg.lastEntityNum = -1;
    for (int i = 0; i < 64; ++i) {
      const int number = MSG_ReadEntityIndex(&msg, GENTITYNUM_BITS);
      MSG_ReadDeltaEntity(&msg, 100000, &frame.baselines[i], &out[i], number);
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_entity"] = benchmark::Counter(64.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeltaDecode64Entities);

// The whole per-client snapshot body: entity deltas, then Huffman coding from the fifth byte on.
void BM_SnapshotEncodeAndCompress(benchmark::State &state) {
  static netbench::EntityFrame frame;
  netbench::BuildEntities(&frame);
  std::vector<uint8_t> buffer(MAX_MSGLEN), packed(MAX_MSGLEN * 2);
  msg_t msg;
  for (auto _ : state) {
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteLong(&msg, 1);
    netbench::WriteEntities(&msg, frame, 100000);
    benchmark::DoNotOptimize(MSG_HuffmanCompress(msg.cursize - 4, buffer.data() + 4, packed.data()));
  }
}
BENCHMARK(BM_SnapshotEncodeAndCompress);

}  // namespace
