// Huffman coding of a 1400-byte snapshot-like message body.
#include <benchmark/benchmark.h>

#include <vector>

#include "net_snapshot_data.h"

namespace {

// Times the Huffman coder both ways on one snapshot message. Compression packs the same message
// anew in each iteration, while decompression packs it once before the clock starts and then only
// unpacks. Both rates count unpacked bytes, so the two figures can be compared directly.
void BM_HuffmanCompress(benchmark::State &state) {
  const std::vector<uint8_t> message = netbench::SnapshotMessage();
  std::vector<uint8_t> packed(message.size() * 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(MSG_HuffmanCompress(static_cast<int>(message.size()), message.data(), packed.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}
BENCHMARK(BM_HuffmanCompress);

void BM_HuffmanDecompress(benchmark::State &state) {
  const std::vector<uint8_t> message = netbench::SnapshotMessage();
  std::vector<uint8_t> packed(message.size() * 2);
  // The returned length, not the size of the buffer, is what the decoder must be given: packed is
  // twice the message's size and its tail holds no code.
  const int packedSize = MSG_HuffmanCompress(static_cast<int>(message.size()), message.data(), packed.data());
  std::vector<uint8_t> out(MAX_MSGLEN);
  int produced = 0;
  for (auto _ : state) {
    produced = MSG_HuffmanDecompress(packed.data(), packedSize, out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(produced);
  }
  state.counters["packed_bytes"] = packedSize;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * produced);
}
BENCHMARK(BM_HuffmanDecompress);

}  // namespace
