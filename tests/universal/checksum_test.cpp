/*
 * Checks MD4 and CRC-32 results against known values and against the same input fed in different
 * ways. Md4 runs init, updates and final in that order on a fresh context, then Hex turns the
 * digest into text the tests can compare. Neither the piece size nor the split point may change a
 * result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "universal/universal_public.h"

namespace {
std::string Hex(const uint8_t digest[16]) {
  std::string text;
  char byte[3];
  for (int i = 0; i < 16; ++i) {
    snprintf(byte, sizeof(byte), "%02x", digest[i]);
    text += byte;
  }
  return text;
}

std::string Md4(const std::string &input, size_t piece) {
  md4_context_t context;
  MD4Init(&context);
  // A piece of 0 would never advance on non-empty input. Empty input skips the loop, so final
  // follows init directly.
  for (size_t at = 0; at < input.size(); at += piece)
    MD4Update(&context, input.data() + at, std::min(piece, input.size() - at));
  uint8_t digest[16];
  MD4Final(digest, &context);
  return Hex(digest);
}
}  // namespace

TEST(Md4, TestSuiteOfRfc1320WholeAndInPieces) {
  const struct {
    const char *input;
    const char *digest;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto &c : cases) {
    // 1000 exceeds the longest input, 80 characters, so it goes in whole; 64 cuts that one into 64
    // and 16, and 7 straddles MD4's 64-byte block edge.
    for (size_t piece : {size_t{1000}, size_t{1}, size_t{7}, size_t{64}})
      EXPECT_EQ(Md4(c.input, piece), c.digest) << '"' << c.input << "\" in pieces of " << piece;
  }
}

TEST(Md4, FinalClearsTheWholeContext) {
  md4_context_t context;
  MD4Init(&context);
  MD4Update(&context, "abc", 3);
  uint8_t digest[16];
  MD4Final(digest, &context);
  const md4_context_t zero{};
  EXPECT_EQ(memcmp(&context, &zero, sizeof(context)), 0);
}

TEST(Md4, BlockChecksumKeyDigestsTheKeyLittleEndianThenTheData) {
  uint8_t digest[16];
  Com_BlockChecksumKey("payload", 7, 0x04030201u, digest);
  EXPECT_EQ(Hex(digest), Md4(std::string("\x01\x02\x03\x04", 4) + "payload", 1000));
  // With no data the digest still covers the key's four zero bytes, so it differs from that of "".
  Com_BlockChecksumKey(nullptr, 0, 0, digest);
  EXPECT_EQ(Hex(digest), Md4(std::string(4, '\0'), 1000));
}

TEST(Crc32, PublishedValuesEmptyInputAndChaining) {
  EXPECT_EQ(Com_Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Com_Crc32(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  EXPECT_EQ(Com_Crc32(0, "", 0), 0u);
  EXPECT_EQ(Com_Crc32(0x12345678u, "abc", 0), 0x12345678u);
  const char *text = "The quick brown fox jumps over the lazy dog";
  // Splits 0 and 43 leave one half empty, which must pass the running value through unchanged.
  for (int split = 0; split <= 43; ++split)
    EXPECT_EQ(Com_Crc32(Com_Crc32(0, text, split), text + split, 43 - split), 0x414FA339u) << split;
}
