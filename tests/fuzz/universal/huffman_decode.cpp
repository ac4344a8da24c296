// Huffman decoding of any input into a bounded output, and the round trip of the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "universal/universal_public.h"

// Sends stdout to /dev/null once, then decodes each input as it stands under an output limit,
// compresses and decodes it again, and aborts on a count outside the limit or a changed byte.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const int length = static_cast<int>(size);
  // Ranges from 0 to three times the length: ten bytes starting with 5 give 85 % 31 = 23.
  const int limit = length ? data[0] * 17 % (length * 3 + 1) : 0;
  std::vector<uint8_t> out(static_cast<size_t>(limit) + 1);
  const int produced = MSG_HuffmanDecompress(data, length, out.data(), limit);
  if (produced < 0 || produced > limit) abort();

  std::vector<uint8_t> packed(size * 11 / 8 + 2);
  const int packedSize = MSG_HuffmanCompress(length, data, packed.data());
  std::vector<uint8_t> back(size + 8);
  const int n = MSG_HuffmanDecompress(packed.data(), packedSize, back.data(), static_cast<int>(back.size()));
  if (n < length || memcmp(back.data(), data, size) != 0) abort();
  return 0;
}
