/*
 * Checks the fixed Huffman code on two levels: the table of code lengths and bits, and the byte
 * streams that the compressor writes and the decompressor reads. Compress and Decompress wrap the
 * raw-pointer calls: they size the output buffer first and then shrink it to the returned byte
 * count. A stream carries no length of its own, so decoding runs on into the padding of the last
 * byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "universal/universal_public.h"

namespace {

std::string CodeString(int symbol) {
  std::string s;
  const uint32_t bits = Huff_CodeBits(symbol);
  // Bits are taken lowest first, which is stream order: symbol 0 has length 3 and value 1 and
  // reads "100".
  for (int i = 0; i < Huff_CodeLength(symbol); ++i) s += ((bits >> i) & 1) ? '1' : '0';
  return s;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t> &in) {
  // No code is longer than 11 bits, and the 2 covers rounding up to a whole byte: three input
  // bytes get 33 / 8 + 2 = 6.
  std::vector<uint8_t> out(in.size() * 11 / 8 + 2);
  out.resize(static_cast<size_t>(MSG_HuffmanCompress(static_cast<int>(in.size()), in.data(), out.data())));
  return out;
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t> &in, int limit) {
  std::vector<uint8_t> out(static_cast<size_t>(limit));
  out.resize(static_cast<size_t>(MSG_HuffmanDecompress(in.data(), static_cast<int>(in.size()), out.data(), limit)));
  return out;
}

}  // namespace

TEST(Huffman, CodeLengthHistogramMatchesTheFixedCode) {
  int histogram[16] = {};
  // The expected counts add up to 257, the 256 byte values plus symbol 256. These lengths fill the
  // code space completely, so no bit pattern is left without a symbol.
  for (int s = 0; s < HUFFMAN_SYMBOLS; ++s) ++histogram[Huff_CodeLength(s)];
  EXPECT_EQ(histogram[3], 1);
  EXPECT_EQ(histogram[5], 2);
  EXPECT_EQ(histogram[6], 8);
  EXPECT_EQ(histogram[7], 15);
  EXPECT_EQ(histogram[8], 69);
  EXPECT_EQ(histogram[9], 147);
  EXPECT_EQ(histogram[10], 13);
  EXPECT_EQ(histogram[11], 2);
  EXPECT_EQ(Huff_CodeLength(213), 11);
  EXPECT_EQ(Huff_CodeLength(256), 11);
}

TEST(Huffman, CheckCodes) {
  const struct {
    int symbol;
    const char *code;
  } cases[] = {
      {0, "100"},           {1, "10100"},       {32, "010100"},     {255, "011100"},
      {155, "011010000"},   {205, "011001111"}, {228, "101111100"}, {231, "101111101"},
      {256, "10111101100"}, {6, "00000"},       {77, "111111111"},
  };
  for (const auto &c : cases) EXPECT_EQ(CodeString(c.symbol), c.code) << "symbol " << c.symbol;
}

TEST(Huffman, CheckEncodings) {
  EXPECT_EQ(Compress({'a', 'b', 'c'}), (std::vector<uint8_t>{0x58, 0x47, 0x5B, 0x02}));
  EXPECT_EQ(Compress({0}), (std::vector<uint8_t>{0x01}));
  EXPECT_EQ(Compress({0, 0, 0, 0}), (std::vector<uint8_t>{0x49, 0x02}));
  EXPECT_TRUE(Compress({}).empty());
  EXPECT_TRUE(Decompress({}, 16).empty());
  // The five padding bits after byte 0's code are the code of byte 6.
  EXPECT_EQ(Decompress({0x01}, 16), (std::vector<uint8_t>{0, 6}));
}

TEST(Huffman, RoundTripsEveryByteAndStopsAtTheOutputLimit) {
  std::vector<uint8_t> data;
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 214013 + 2531011;
    data.push_back(static_cast<uint8_t>(i < 256 ? i : (x >> 16)));
  }
  const std::vector<uint8_t> packed = Compress(data);
  // Padding is at most 7 bits and the shortest code is 3, so at most two extra bytes can appear;
  // the limit leaves room to see them.
  const std::vector<uint8_t> unpacked = Decompress(packed, static_cast<int>(data.size()) * 3);
  ASSERT_GE(unpacked.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), unpacked.begin()));
  // Only the padding of the last byte may decode into extra bytes.
  EXPECT_LE(unpacked.size() - data.size(), 2u);
  EXPECT_EQ(Decompress(packed, 100).size(), 100u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, Decompress(packed, 100).begin()));
}

TEST(Huffman, ExtraSymbolDecodesAsZero) {
  // Symbol 256's code followed by zero padding: 10111101100 then 00000 (byte 6).
  const uint8_t in[2] = {0xBD, 0x01};
  uint8_t out[8];
  const int n = MSG_HuffmanDecompress(in, 2, out, sizeof(out));
  ASSERT_GE(n, 1);
  EXPECT_EQ(out[0], 0);
}
