// Delta coding of 64 entity states against their baselines: one client's snapshot entities.
#include <benchmark/benchmark.h>

#include <cstring>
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

// The whole per-client snapshot body: the player-state delta, entity deltas, then Huffman coding
// from the fifth byte on. Run with --benchmark_repetitions: the spread between repetitions is
// reported beside the coefficient of variation; the states are fixed, so every process codes the
// same message.
void BM_SnapshotEncodeAndCompress(benchmark::State &state) {
  static netbench::EntityFrame frame;
  netbench::BuildEntities(&frame);
  static player_state_t psFrom, psTo;
  memset(&psFrom, 0, sizeof(psFrom));
  psFrom.commandTime = 99950;
  psFrom.pm_type = 1;
  psFrom.origin[0] = 812.0f;
  psFrom.origin[1] = -340.5f;
  psFrom.origin[2] = 64.125f;
  psFrom.gravity = 800;
  psFrom.speed = 190;
  psFrom.groundEntityNum = ENTITYNUM_WORLD;
  psFrom.legsAnim = 17;
  psFrom.torsoAnim = 33;
  psTo = psFrom;
  psTo.commandTime = 100000;
  psTo.origin[0] += 9.5f;
  psTo.origin[1] -= 3.25f;
  psTo.velocity[0] = 190.0f;
  psTo.velocity[1] = -65.0f;
  psTo.bobCycle = 12;
  psTo.weaponTime = 40;
  psTo.legsAnim = 18;
  msg_ps_context_t context{};
  std::vector<uint8_t> buffer(MAX_MSGLEN), packed(MAX_MSGLEN * 2);
  msg_t msg;
  for (auto _ : state) {
    MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteLong(&msg, 1);
    MSG_WriteDeltaPlayerState(&msg, 100000, &context, &psFrom, &psTo);
    netbench::WriteEntities(&msg, frame, 100000);
    benchmark::DoNotOptimize(MSG_HuffmanCompress(msg.cursize - 4, buffer.data() + 4, packed.data()));
  }
  state.counters["bytes"] = msg.cursize;
}
// The spread between repetitions: how far the slowest lies above the fastest, in percent.
BENCHMARK(BM_SnapshotEncodeAndCompress)
    ->ComputeStatistics(
        "spread",
        [](const std::vector<double> &v) {
          double lo = v[0], hi = v[0];
          for (double d : v) lo = d < lo ? d : lo, hi = d > hi ? d : hi;
          return lo > 0 ? hi / lo - 1.0 : 0.0;
        },
        benchmark::StatisticUnit::kPercentage);

}  // namespace
