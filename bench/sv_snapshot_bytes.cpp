// Bytes per snapshot in steady play: 64 players in play on the demo map, each running along its own
// circle and acknowledging every message, their snapshots coded by the server's own step; against
// zlib (level 6) of the same states written raw (player state, entity states, client states).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "players_in_play.h"
#include "server/server.h"

namespace {

// The states of a frame as they lie in memory, one after the other.
void RawStates(const client_frame_t &f, std::vector<uint8_t> *raw) {
  raw->clear();
  const auto *ps = reinterpret_cast<const uint8_t *>(&f.ps);
  raw->insert(raw->end(), ps, ps + sizeof(f.ps));
  for (int e = 0; e < f.num_entities; ++e) {
    const auto *p =
        reinterpret_cast<const uint8_t *>(&svs.snapshotEntities[(f.first_entity + e) % svs.numSnapshotEntities].s);
    raw->insert(raw->end(), p, p + sizeof(entity_state_t));
  }
  for (int c = 0; c < f.num_clients; ++c) {
    const auto *p = reinterpret_cast<const uint8_t *>(&svs.snapshotClients[(f.first_client + c) % svs.numSnapshotClients]);
    raw->insert(raw->end(), p, p + sizeof(client_state_t));
  }
}

double Mean(const std::vector<int> &v) {
  double sum = 0;
  for (int x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

int Percentile99(std::vector<int> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() * 99 / 100];
}

void BM_BytesPerSnapshot(benchmark::State &state) {
  if (!vkbench::StartServerWithPlayers()) {
    state.SkipWithError("the server or its players did not start");
    return;
  }
  // Into steady play: the players run their circles for a while.
  for (int i = 0; i < 200; ++i) vkbench::StepPlayers(false);
  std::vector<int> coded, zipped;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> zbuf(compressBound(MAX_MSGLEN * 4));
  int entities = 0;
  for (auto _ : state) {
    vkbench::StepPlayers(false);
    for (int i = 0; i < vkbench::kPlayersInPlay; ++i) {
      const sv_client_t &cl = svs.clients[i];
      if (cl.state != CS_ACTIVE) continue;
      const client_frame_t &sent = cl.frames[(cl.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1)];
      RawStates(sent, &raw);
      uLongf zsize = static_cast<uLongf>(zbuf.size());
      if (compress2(zbuf.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        state.SkipWithError("zlib failed");
        return;
      }
      coded.push_back(sent.messageSize);
      zipped.push_back(static_cast<int>(zsize));
      entities += sent.num_entities;
    }
  }
  state.counters["players"] = vkbench::ActivePlayers();
  state.counters["entities_per_snapshot"] = coded.empty() ? 0 : static_cast<double>(entities) / coded.size();
  state.counters["coded_mean"] = Mean(coded);
  state.counters["coded_p99"] = Percentile99(coded);
  state.counters["zlib_mean"] = Mean(zipped);
  state.counters["zlib_p99"] = Percentile99(zipped);
  state.counters["ratio"] = Mean(zipped) > 0 ? Mean(coded) / Mean(zipped) : 0;
}
BENCHMARK(BM_BytesPerSnapshot)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
