/*
 * Checks that sealing a stats record hides its body under a key derived from the time and the seal
 * settings, and that unsealing restores it or refuses. Each test fills a record, seals it, usually
 * at a fixed time so that the result is repeatable, and then opens, alters or compares the bytes.
 * Sealing and unsealing work in place, so the tests keep copies of the state they compare with
 * later.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "universal/universal_public.h"

namespace {

std::vector<uint8_t> FilledRecord() {
  std::vector<uint8_t> record(STATS_RECORD_SIZE);
  // The step of 7 is odd, so each run of 256 bytes holds every value once, and a shifted or
  // swapped body shows. Bytes outside the body stay zero.
  for (int i = 0; i < STATS_BODY_SIZE; ++i) record[STATS_BODY_OFFSET + i] = static_cast<uint8_t>(i * 7 + 3);
  return record;
}

TEST(StatsSeal, RoundTripRestoresDigestAndBody) {
  std::vector<uint8_t> record = FilledRecord();
  const std::vector<uint8_t> plain = record;
  Com_StatsSealAtTime(record.data(), 123456);
  EXPECT_EQ(memcmp(record.data(), "vkm0", 4), 0);
  // The time is stored in clear, lowest byte first, because the key cannot be derived without it.
  EXPECT_EQ(record[4] | record[5] << 8 | record[6] << 16 | record[7] << 24, 123456);
  EXPECT_NE(memcmp(record.data() + STATS_BODY_OFFSET, plain.data() + STATS_BODY_OFFSET, STATS_BODY_SIZE), 0);

  // Deciphering with the key of the record's own time gives back the body and the stored digest.
  uint32_t key[4];
  Com_StatsDeriveKey(123456, key);
  std::vector<uint32_t> words(STATS_SEALED_WORDS);
  // Copied into real 32-bit words, since the cipher works on words and the record is only a byte
  // array.
  memcpy(words.data(), record.data() + STATS_SEALED_OFFSET, words.size() * 4);
  Com_StatsDecrypt(words.data(), key);
  std::vector<uint8_t> opened = record;
  memcpy(opened.data() + STATS_SEALED_OFFSET, words.data(), words.size() * 4);
  EXPECT_EQ(memcmp(opened.data() + STATS_BODY_OFFSET, plain.data() + STATS_BODY_OFFSET, STATS_BODY_SIZE), 0);

  ASSERT_TRUE(Com_StatsUnseal(record.data()));
  // Compares the whole record: the header must stay as sealed, and the rest must equal the
  // separate deciphering above.
  EXPECT_EQ(record, opened);
}

TEST(StatsSeal, DifferentTimesGiveDifferentBytes) {
  std::vector<uint8_t> a = FilledRecord(), b = FilledRecord();
  Com_StatsSealAtTime(a.data(), 1000);
  Com_StatsSealAtTime(b.data(), 1001);
  int same = 0;
  for (int i = STATS_SEALED_OFFSET; i < STATS_RECORD_SIZE; ++i) same += a[i] == b[i];
  EXPECT_LT(same, 100);  // chance agreement only (about 1 in 256 bytes)
  std::vector<uint8_t> c = FilledRecord();
  // This variant takes no time from the caller, so only its round trip can be checked.
  Com_StatsSeal(c.data());
  EXPECT_TRUE(Com_StatsUnseal(c.data()));
}

TEST(StatsSeal, TamperedRecordIsRefusedAndLeftUnchanged) {
  // One flipped bit in the mark, the time, the digest, the body and the last byte. The time case
  // turns 777 into 776, which gives another key.
  struct {
    int offset;
    uint8_t flip;
  } cases[] = {{0, 0x01},
               {4, 0x01},
               {STATS_DIGEST_OFFSET + 3, 0x80},
               {STATS_BODY_OFFSET + 4000, 0x10},
               {STATS_RECORD_SIZE - 1, 0x01}};
  for (const auto &c : cases) {
    std::vector<uint8_t> record = FilledRecord();
    Com_StatsSealAtTime(record.data(), 777);
    record[c.offset] ^= c.flip;
    const std::vector<uint8_t> tampered = record;
    EXPECT_FALSE(Com_StatsUnseal(record.data())) << c.offset;
    // A refused record must keep its sealed bytes, so a failed attempt may not leave half-opened
    // data behind.
    EXPECT_EQ(record, tampered) << c.offset;
  }
}

TEST(StatsSeal, KeyComesFromTheSettings) {
  Com_StatsSealRegisterDvars();
  EXPECT_EQ(strlen(Dvar_GetStringByName("stats_sealText")), 34u);
  uint32_t before[4], after[4];
  Com_StatsDeriveKey(42, before);
  const int seed = Dvar_GetIntByName("stats_sealSeed");
  std::vector<uint8_t> record = FilledRecord();
  Com_StatsSealAtTime(record.data(), 42);
  Dvar_SetIntByName("stats_sealSeed", seed + 1);
  // Same time as before, so only the changed seed can account for a different key.
  Com_StatsDeriveKey(42, after);
  EXPECT_NE(memcmp(before, after, sizeof(before)), 0);
  std::vector<uint8_t> copy = record;
  EXPECT_FALSE(Com_StatsUnseal(copy.data()));  // a record sealed under other settings does not open
  Dvar_SetIntByName("stats_sealSeed", seed);
  EXPECT_TRUE(Com_StatsUnseal(record.data()));
}

}  // namespace
