/*
 * Tests the network message buffer by writing fields, switching the same bytes to reading and
 * comparing values, sizes and the overflow flag. Bit fields collect in an open byte, the slot,
 * while whole-byte fields are appended behind it, so both kinds can be mixed freely. Reads must
 * follow the order and widths of the writes, because the tests find no field markers in the data.
 * Failures are reported through the overflowed flag and through -1 results, not by exceptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "universal/universal_public.h"

namespace {

// Storage and message in one object. The message works on the data member, so a copied Buffer
// would still refer to the original's bytes. The size argument limits only what the message may
// use; the array stays at 2048.
struct Buffer {
  uint8_t data[2048] = {};
  msg_t msg{};
  explicit Buffer(int size = 2048) { MSG_Init(&msg, data, size); }
  void StartReading() {
    // Only the cursize bytes written so far become readable, so a read beyond them overflows even
    // though the array is larger.
    MSG_InitReadOnly(&msg, data, msg.cursize);
    MSG_BeginReading(&msg);
  }
};

// Total bits minus the unused ones in the open slot. After a single bit, cursize is 1 and the low
// three bits of bit are 1, which gives 8 - 7 = 1. A value of 0 there means no slot is partly
// filled.
int BitsUsed(const msg_t &m) { return m.cursize * 8 - ((m.bit & 7) ? 8 - (m.bit & 7) : 0); }

}  // namespace

TEST(MsgBits, BitFieldsShareTheirSlotAcrossByteFields) {
  Buffer b;
  MSG_WriteBits(&b.msg, 0x5, 3);
  MSG_WriteByte(&b.msg, 0xAB);
  MSG_WriteBits(&b.msg, 0x2D, 6);  // 101101
  ASSERT_EQ(b.msg.cursize, 3);
  // The 3-bit value fills bits 0 to 2 and the low five bits of 0x2D go above it: 0x5 | 0x0D << 3 =
  // 0x6D. The sixth bit opens a new slot behind the 0xAB byte.
  EXPECT_EQ(b.data[0], 0x5 | ((0x2D & 0x1F) << 3));
  EXPECT_EQ(b.data[1], 0xAB);
  EXPECT_EQ(b.data[2], 0x2D >> 5);
  b.StartReading();
  EXPECT_EQ(MSG_ReadBits(&b.msg, 3), 0x5);
  EXPECT_EQ(MSG_ReadByte(&b.msg), 0xAB);
  EXPECT_EQ(MSG_ReadBits(&b.msg, 6), 0x2D);
  EXPECT_FALSE(b.msg.overflowed);
}

TEST(MsgBits, WidthsAndValuesRoundTrip) {
  Buffer b;
  uint32_t x = 1;
  for (int n = 1; n <= 32; ++n) {
    x = x * 214013 + 2531011;
    // The full 32-bit value is passed although only the low n bits are to be sent; the writer has
    // to drop the rest.
    MSG_WriteBits(&b.msg, static_cast<int>(x), n);
    MSG_WriteShort(&b.msg, n);
  }
  b.StartReading();
  x = 1;
  for (int n = 1; n <= 32; ++n) {
    x = x * 214013 + 2531011;
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask.
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    EXPECT_EQ(static_cast<uint32_t>(MSG_ReadBits(&b.msg, n)), x & mask) << n;
    EXPECT_EQ(MSG_ReadShort(&b.msg), n);
  }
  EXPECT_FALSE(b.msg.overflowed);
}

TEST(MsgBits, WriteBitsNeedsFourFreeBytesButSingleBitsUseTheOpenSlot) {
  Buffer b(4);
  MSG_WriteByte(&b.msg, 1);
  // One bit would fit, but MSG_WriteBits asks for four free bytes whatever the width.
  MSG_WriteBits(&b.msg, 1, 1);  // three bytes free: refused whole
  EXPECT_TRUE(b.msg.overflowed);
  EXPECT_EQ(b.msg.cursize, 1);

  Buffer c(2);
  MSG_WriteBit1(&c.msg);  // takes the first slot
  MSG_WriteByte(&c.msg, 7);
  ASSERT_EQ(c.msg.cursize, 2);
  MSG_WriteBit1(&c.msg);  // no bytes free, but the slot has room
  EXPECT_FALSE(c.msg.overflowed);
  EXPECT_EQ(c.data[0], 0x3);
  // Six more bits fill the slot: two are taken already, so the next bit needs a third byte in a
  // two-byte buffer.
  for (int i = 0; i < 6; ++i) MSG_WriteBit0(&c.msg);
  EXPECT_FALSE(c.msg.overflowed);
  MSG_WriteBit1(&c.msg);  // needs a new slot
  EXPECT_TRUE(c.msg.overflowed);
}

TEST(MsgBytes, ReadsPastTheEndSetOverflowAndConsumeNothing) {
  uint8_t data[3] = {1, 2, 3};
  msg_t m{};
  MSG_InitReadOnly(&m, data, 3);
  MSG_BeginReading(&m);
  EXPECT_EQ(MSG_ReadShort(&m), 0x0201);
  // A short needs two bytes and one is left. The result is -1 and readcount stays at 2, so that
  // last byte is still there for MSG_ReadByte below, even with the overflow flag set.
  EXPECT_EQ(MSG_ReadShort(&m), -1);
  EXPECT_TRUE(m.overflowed);
  EXPECT_EQ(m.readcount, 2);
  EXPECT_EQ(MSG_ReadLong(&m), -1);
  EXPECT_EQ(MSG_ReadByte(&m), 3);
  EXPECT_EQ(MSG_ReadByte(&m), -1);
  EXPECT_EQ(MSG_ReadBits(&m, 4), -1);
  EXPECT_EQ(MSG_ReadBit(&m), -1);
  uint8_t out[4] = {};
  MSG_ReadData(&m, out, 4);
  // A block that cannot be read in full is filled with 0xFF, not partly copied.
  for (uint8_t c : out) EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(m.readcount, 3);
}

TEST(MsgBytes, SplitBlockReadsLikeOneBuffer) {
  Buffer whole;
  MSG_WriteBits(&whole.msg, 0x3, 2);
  MSG_WriteLong(&whole.msg, 0x12345678);
  MSG_WriteString(&whole.msg, "split");
  MSG_WriteBits(&whole.msg, 0x1F, 5);
  MSG_WriteShort(&whole.msg, -2);
  const int total = whole.msg.cursize;
  // Each possible cut is tried, including an empty first or second part, so fields are divided
  // between the blocks. The 5-bit field also returns to the slot in byte 0 after later bytes have
  // been read.
  for (int cut = 0; cut <= total; ++cut) {
    msg_t m{};
    MSG_InitReadOnlySplit(&m, whole.data, cut, whole.data + cut, total - cut);
    MSG_BeginReading(&m);
    EXPECT_EQ(MSG_ReadBits(&m, 2), 0x3);
    EXPECT_EQ(MSG_ReadLong(&m), 0x12345678);
    char s[16];
    MSG_ReadStringBuffer(&m, s, sizeof(s));
    EXPECT_STREQ(s, "split");
    EXPECT_EQ(MSG_ReadBits(&m, 5), 0x1F);
    EXPECT_EQ(MSG_ReadShort(&m), -2);
    EXPECT_FALSE(m.overflowed) << cut;
  }
}

TEST(MsgStrings, ApostropheLimitsAndTruncation) {
  Buffer b;
  MSG_WriteString(&b.msg, "it\x92s");
  // With its terminator this is 1025 bytes: too long for MSG_WriteString, which sends an empty
  // string instead, but fine for MSG_WriteBigString.
  const std::string longText(1024, 'x');
  MSG_WriteString(&b.msg, longText.c_str());
  MSG_WriteBigString(&b.msg, longText.c_str());
  MSG_WriteString(&b.msg, "100%");
  MSG_WriteString(&b.msg, "line\nrest");
  b.StartReading();
  char s[MAX_STRING_CHARS];
  MSG_ReadStringBuffer(&b.msg, s, sizeof(s));
  EXPECT_STREQ(s, "it's");
  MSG_ReadStringBuffer(&b.msg, s, sizeof(s));
  EXPECT_STREQ(s, "");
  EXPECT_EQ(strlen(MSG_ReadBigString(&b.msg)), 1024u);
  // A percent sign arrives as a dot, so received text cannot act as a format string.
  EXPECT_STREQ(MSG_ReadBigString(&b.msg), "100.");
  MSG_ReadStringLine(&b.msg, s);
  EXPECT_STREQ(s, "line");
  MSG_ReadStringLine(&b.msg, s);
  EXPECT_STREQ(s, "rest");
  EXPECT_FALSE(b.msg.overflowed);
  // A short buffer keeps size - 1 characters and the rest of the string is consumed.
  Buffer c;
  MSG_WriteString(&c.msg, "abcdef");
  MSG_WriteByte(&c.msg, 9);
  c.StartReading();
  char small[4];
  MSG_ReadStringBuffer(&c.msg, small, sizeof(small));
  EXPECT_STREQ(small, "abc");
  // Reading 9 proves that the unread characters d, e and f and the terminator were skipped.
  EXPECT_EQ(MSG_ReadByte(&c.msg), 9);
  // A string that does not fit is not written at all.
  Buffer d(4);
  // Four characters and the terminator need five bytes, one more than the buffer has.
  MSG_WriteString(&d.msg, "four");
  EXPECT_TRUE(d.msg.overflowed);
  EXPECT_EQ(d.msg.cursize, 0);
}

TEST(MsgStrings, UnterminatedStringReadsAsEndedAtTheEnd) {
  uint8_t data[3] = {'a', 'b', 'c'};
  msg_t m{};
  MSG_InitReadOnly(&m, data, 3);
  MSG_BeginReading(&m);
  char s[8];
  MSG_ReadStringBuffer(&m, s, sizeof(s));
  // The characters read before the end are kept and terminated; the missing terminator shows only
  // in the overflow flag.
  EXPECT_STREQ(s, "abc");
  EXPECT_TRUE(m.overflowed);
}

TEST(MsgEntityIndex, CostsOfTheThreeForms) {
  Buffer b;
  // Starting at -1 makes entity 0 the direct successor, which costs a single bit, as do 1 and 2.
  // The jump from 2 to 20 is too far for the short delta and costs 12, two bits more than the
  // 10-bit number.
  b.msg.lastEntityNum = -1;
  const struct {
    int number;
    int bits;
  } writes[] = {{0, 1}, {1, 1}, {2, 1}, {20, 12}};
  for (const auto &w : writes) {
    const int before = BitsUsed(b.msg);
    MSG_WriteEntityIndex(&b.msg, w.number, 10);
    EXPECT_EQ(BitsUsed(b.msg) - before, w.bits) << w.number;
  }
  Buffer c;
  c.msg.lastEntityNum = 0;
  // A step of 5 costs 6 bits. The step from 2 to 17 below costs the same and is 15, the largest
  // value four bits can hold.
  MSG_WriteEntityIndex(&c.msg, 5, 10);
  EXPECT_EQ(BitsUsed(c.msg), 6);
  c.msg.lastEntityNum = 2;
  MSG_WriteEntityIndex(&c.msg, 17, 10);
  EXPECT_EQ(BitsUsed(c.msg), 12);
  MSG_WriteEntityIndex(&c.msg, 40, 6);
  EXPECT_EQ(BitsUsed(c.msg), 12 + 7);

  b.StartReading();
  // Numbers are coded relative to lastEntityNum, so the reader must start from the value the
  // writer started from.
  b.msg.lastEntityNum = -1;
  for (const auto &w : writes) EXPECT_EQ(MSG_ReadEntityIndex(&b.msg, 10), w.number);
  EXPECT_FALSE(b.msg.overflowed);
}

TEST(MsgEntityIndex, NumbersPastTheListAreRefused) {
  Buffer b;
  b.msg.lastEntityNum = 1020;
  // 1020 + 15 = 1035, while a 10-bit index ends at 1023. The writer lets it through and the reader
  // has to refuse it.
  MSG_WriteEntityIndex(&b.msg, 1020 + 15, 10);  // the delta form reaches past 1023
  b.StartReading();
  b.msg.lastEntityNum = 1020;
  MSG_ReadEntityIndex(&b.msg, 10);
  EXPECT_TRUE(b.msg.overflowed);
}

TEST(MsgReliable, CopyCleansAndTruncates) {
  char out[MAX_STRING_CHARS];
  MSG_CopyReliableCommand("say 50% \x92ok\x92", out);
  EXPECT_STREQ(out, "say 50. 'ok'");
  const std::string longText(2000, 'y');
  MSG_CopyReliableCommand(longText.c_str(), out);
  // 1023 characters and the terminator fill out exactly; the function gets no size, so the
  // destination must hold MAX_STRING_CHARS.
  EXPECT_EQ(strlen(out), 1023u);
  MSG_CopyReliableCommand("", out);
  EXPECT_STREQ(out, "");
}

TEST(MsgBytes, Angle16Truncates) {
  Buffer b;
  MSG_WriteAngle16(&b.msg, 90.0f);
  MSG_WriteAngle16(&b.msg, -1.0f);
  b.StartReading();
  // A full turn is 65536 steps, so 90 degrees is 16384. One degree is about 182.04 steps, and -1
  // gives -182 because the fraction is cut toward zero; rounding down would give -183.
  EXPECT_EQ(MSG_ReadShort(&b.msg), 16384);
  EXPECT_EQ(MSG_ReadShort(&b.msg), -182);
}
