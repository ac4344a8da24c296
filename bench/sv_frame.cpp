// One server step on the demo map with 64 players in play: their user commands (each runs along a
// fixed circle), the game frame and 64 snapshots built, coded and sent. Against the same step
// with every client asking for full snapshots, in the same run. Each also runs with the datagrams
// ending at the socket call: on this host they go through the loopback device, whose delivery (and
// the unreachable-port answer of the discard port) runs inside the send call and is no work of the
// server's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include "players_in_play.h"
#include "server/server.h"

namespace {

bool g_transmit = true;

}  // namespace

// The engine's datagrams pass here (this definition comes before the C library's).
extern "C" ssize_t sendto(int fd, const void *data, size_t length, int flags, const sockaddr *to, socklen_t toLength) {
  using send_t = ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t);
  static const send_t real = reinterpret_cast<send_t>(dlsym(RTLD_NEXT, "sendto"));
  if (!g_transmit) return static_cast<ssize_t>(length);
  return real(fd, data, length, flags, to, toLength);
}

namespace {

using vkbench::g_stepTimes;
using vkbench::StepPlayers;

void Run(benchmark::State &state, bool full, bool transmit) {
  g_transmit = true;
  if (!vkbench::StartServerWithPlayers()) {
    state.SkipWithError("the server or its players did not start");
    return;
  }
  // Steady play: once, enough steps that the snapshot rings and the archive's 32 MiB have been
  // written through (their first writes fault pages in); then a few of this kind.
  static bool warm = false;
  for (int i = 0; !warm && i < 3000; ++i) StepPlayers(false);
  warm = true;
  g_transmit = transmit;
  for (int i = 0; i < 40; ++i) StepPlayers(full);
  g_stepTimes.commandsMs = g_stepTimes.frameMs = 0;
  int bytes = 0, messages = 0, entities = 0;
  for (auto _ : state) {
    StepPlayers(full);
    for (int i = 0; i < vkbench::kPlayersInPlay; ++i) {
      const sv_client_t &cl = svs.clients[i];
      const client_frame_t &sent = cl.frames[(cl.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1)];
      bytes += sent.messageSize;
      entities += sent.num_entities;
      ++messages;
    }
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["players"] = vkbench::ActivePlayers();
  state.counters["entities_per_snapshot"] = messages ? static_cast<double>(entities) / messages : 0;
  state.counters["commands_ms"] = g_stepTimes.commandsMs / steps;
  state.counters["server_frame_ms"] = g_stepTimes.frameMs / steps;
  state.counters["bytes_per_message"] = messages ? static_cast<double>(bytes) / messages : 0;
}

void BM_ServerStepDeltaSnapshots(benchmark::State &state) { Run(state, false, true); }
void BM_ServerStepFullSnapshots(benchmark::State &state) { Run(state, true, true); }
void BM_ServerStepDeltaSnapshotsUntransmitted(benchmark::State &state) { Run(state, false, false); }
void BM_ServerStepFullSnapshotsUntransmitted(benchmark::State &state) { Run(state, true, false); }

BENCHMARK(BM_ServerStepDeltaSnapshots)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_ServerStepFullSnapshots)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_ServerStepDeltaSnapshotsUntransmitted)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_ServerStepFullSnapshotsUntransmitted)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
